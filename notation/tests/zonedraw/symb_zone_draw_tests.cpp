// Zone texts laid out and fitted with a fixed-advance face ("Courier New"
// in the concept fonts), expectations computed from one advance: empty
// zones, wrapping to about half a long text but never below its widest
// word, the column taking a third, emphasised spacing, and the 500 units
// drawing reserves for an empty first zone only.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/gfx_font.h"
#include "base/gfx_text.h"
#include "base/gfx_dc.h"
#include "base/gfx_draw.h"
#include "base/tab.h"
#include "platform/gdi.h"
#include "notation/symb_db.h"
#include "notation/symb_zone_draw.h"
#include "notation/tests/common/symb_fixture.h"

namespace {

using namespace symb_test;

class ZoneDrawTest : public SymbTest {
 protected:
  void SetUp() override {
    SymbTest::SetUp();
    ASSERT_EQ(commit([&] {
                m_ = make_model();
                bd_call_ajouter(&proc_, rel("processus"));
              }),
              0);
    ctxh_ = diag_context_find(&m_.diagram);
    ASSERT_NE(ctxh_, 0u);
    dc_ = ctx(ctxh_)->dc;
    ASSERT_NE(dc_, 0u);
    // Every concept font becomes Courier New 10.
    diag_context *c = ctx(ctxh_);
    for (int i = 0; i < c->doc->font_count; ++i) {
      gfx_font &f = diag_context_fonts(c)[i];
      std::memset(&f, 0, sizeof f);
      std::strcpy(f.face, "Courier New");
      f.size = 10;
    }
    gfx_font f = diag_context_fonts(c)[0];
    gfx_set_font(int32_t(dc_), &f);
    int32_t w1 = 0, w2 = 0, h = 0;
    gfx_text_extent(int32_t(dc_), "a", 1, &w1, &h);
    gfx_text_extent(int32_t(dc_), "aa", 2, &w2, &h);
    advance_ = w2 - w1;
    extra_ = w1 - advance_;
    line_ = h;
    ASSERT_GT(advance_, 0);
  }
  // Drawing code is given its context pinned for the call (painting holds
  // it so): the address stays while the call allocates.
  diag_context *pinned() {
    if (!pins_++) mm_lock(ctxh_, 1);
    return ctx(ctxh_);
  }
  void TearDown() override {
    if (pins_) mm_unlock(ctxh_, 1);
    for (mm_handle a : arrays_) symb_zone_array_free(a);
    SymbTest::TearDown();
  }
  // The extent of n characters of the face (fixed advance: any n
  // characters measure the same).
  int32_t extent(int n) {
    gfx_font f = diag_context_fonts(ctx(ctxh_))[0];
    gfx_set_font(int32_t(dc_), &f);
    std::string s(size_t(n), 'a');
    int32_t w = 0, h = 0;
    gfx_text_extent(int32_t(dc_), s.c_str(), int16_t(n), &w, &h);
    return w;
  }

  // A zone array of the given zones (each a list of descriptor attributes),
  // all active, centred.
  mm_handle array(const std::vector<std::vector<uint32_t>> &zones, int16_t justification = 0) {
    mm_handle a = mm_alloc(1, uint32_t(zones.size() * sizeof(symb_zone_entry)));
    for (size_t i = 0; i < zones.size(); ++i) {
      symb_zone_entry e{};
      e.formatter = symb_format_flow;
      e.zone = bd_value_occ(0);
      e.active = 1;
      e.justification = justification;
      e.kind = SYMB_CONCEPT_PROCESS;
      e.number = int16_t(i + 1);
      tab_create(&e.descriptors, 0, uint16_t(sizeof(symb_descriptor_entry)), 1024, 4);
      for (uint32_t attr : zones[i]) {
        symb_descriptor_entry d{attr, 0, 0, 0};
        tab_insert(e.descriptors, -1, &d, 1);
      }
      static_cast<symb_zone_entry *>(mm_deref(a, 1))[i] = e;
    }
    arrays_.push_back(a);
    return a;
  }
  void name(const char *text, const char *attr = "nom") {
    ASSERT_EQ(commit([&] {
                uint32_t a = att("processus", attr);
                set(proc_, a, bd_value_text(type_of(a), text));
              }),
              0);
  }
  geo_rect fit(mm_handle zones, int16_t emphasised = 0, int16_t column = 0) {
    geo_rect surface{0, -5000, 5000, 0}, out{};
    symb_fit_zones(dc_, pinned(), &surface, emphasised, SHAPE_RECT, &proc_, &proc_, 0, zones, column, &out);
    EXPECT_EQ(out.x_min, 0) << "the text rectangle's top left corner stays";
    EXPECT_EQ(out.y_max, 0);
    return out;
  }

  symb_model m_;
  bd_value proc_;
  mm_handle ctxh_ = 0;
  uint32_t dc_ = 0;
  int32_t advance_ = 0, extra_ = 0, line_ = 0;
  std::vector<mm_handle> arrays_;
  int pins_ = 0;
};

// Three active zones without text: 3 x (54 + 27) + 500 for the empty zones
// at index 0 and 2; emphasised, 3 x (81 + 54) + 1000 + 2 x 54.
TEST_F(ZoneDrawTest, EmptyZonesHaveTheirFixedHeights) {
  uint32_t nom = att("processus", "nom");
  mm_handle z = array({{nom}, {nom}, {nom}});
  geo_rect r = fit(z);
  EXPECT_EQ(r.y_max - r.y_min - 200, 1243);
  EXPECT_EQ(r.x_max - r.x_min, 200);
  r = fit(z, 1);
  EXPECT_EQ(r.y_max - r.y_min - 200, 3 * 135 + 1000 + 108);
  // Drawing reserves the 500 only for an empty zone 1.
  std::vector<symb_zone_entry> e(3);
  std::memcpy(e.data(), mm_deref(z, 0), sizeof(symb_zone_entry) * 3);
  for (int i : {0, 1}) {
    geo_rect t{0, -5000, 4000, 0};
    int32_t first = 0;
    symb_zone_draw_text(dc_, pinned(), &proc_, &e[size_t(i)], &t, "", 0, &first);
    EXPECT_EQ(t.y_max, i == 0 ? -500 : 0);
    EXPECT_EQ(first, i == 0 ? 500 : 0);
  }
}

// A long text wraps to about half its width, but never below its widest
// word.
TEST_F(ZoneDrawTest, LongTextsWrapToHalfButNotBelowTheWidestWord) {
  mm_handle z = array({{att("processus", "nom")}});
  name("aaaa bbbb cccc dddd eeee ffff");
  geo_rect r = fit(z);
  EXPECT_EQ(r.x_max - r.x_min - 200, extent(29) / 2);
  EXPECT_GE(r.y_max - r.y_min - 200 - 81, 2 * line_) << "the text takes several lines";
  name("a bbbbbbbbbbbbbbbbbbbb c");
  r = fit(z);
  EXPECT_EQ(r.x_max - r.x_min - 200, extent(21)) << "the widest word with its space";
  EXPECT_EQ(r.y_max - r.y_min - 200 - 81, 3 * line_);
  // Left-aligned texts indent their continuation lines: a widest word that
  // is not the first one needs 200 more.
  mm_handle left = array({{att("processus", "nom")}}, 1);
  r = fit(left);
  EXPECT_EQ(r.x_max - r.x_min - 200, extent(21) + 200);
}

// In the column arrangement a short first zone takes a third of the width.
TEST_F(ZoneDrawTest, TheColumnTakesAThird) {
  mm_handle z = array({{att("processus", "alias")}, {att("processus", "nom")}});
  name("A1", "alias");
  name("aaaa bbbb cccc dddd eeee ffff");
  geo_rect r = fit(z, 0, 1);
  int32_t w = extent(29) / 2;
  EXPECT_EQ(r.x_max - r.x_min - 200, w + w / 2 + 81);
  geo_rect rows = fit(z, 0, 0);
  EXPECT_EQ(rows.x_max - rows.x_min - 200, w);
}

// Drawn in rows into a 96-dpi bitmap: the texts stay inside the text
// rectangle, separators run across the shape below the zones that have
// one, and the last zone sits at the bottom. Saved as notation_zones.png.
TEST_F(ZoneDrawTest, RowsAndColumnDrawnInsideTheShape) {
  uint32_t nom = att("processus", "nom"), alias = att("processus", "alias"), code = att("processus", "nom_code");
  name("Check the order", "nom");
  name("P1", "alias");
  name("Resources", "nom_code");
  mm_handle z = array({{alias}, {nom}, {code}});
  // Separators after zones 1 and 2.
  for (int i : {0, 1}) static_cast<symb_zone_entry *>(mm_deref(z, 1))[i].separator = 1;
  const int W = 480, H = 200;  // pixels, two symbols side by side
  HDC mem = CreateCompatibleDC(0);
  HBITMAP bm = CreateCompatibleBitmap(mem, W, H);
  HGDIOBJ old = SelectObject(mem, bm);
  RECT all{0, 0, W, H};
  FillRect(mem, &all, HBRUSH(GetStockObject(WHITE_BRUSH)));
  SelectObject(mem, old);
  DeleteDC(mem);
  int32_t dc = 0;
  gfx_dc_open(&dc, GFX_KIND_BITMAP, uintptr_t(bm));
  // 635 units are 24 pixels.
  geo_rect win{0, -H * 635 / 24, W * 635 / 24, 0};
  gfx_set_window(dc, &win);
  gfx_color black = gfx_color_black, white = gfx_color_white;
  int16_t plain = 0;
  geo_rect rows{300, -5000, 5900, -300}, cols{6500, -5000, 12400, -300};
  for (int k = 0; k < 2; ++k) {
    geo_rect *r = k ? &cols : &rows;
    diag_action_draw q{DIAG_ACT_DRAW, uint32_t(dc), r, &black, &white, &black, &plain, pinned()};
    gfx_push_state(dc);
    shape_draw(&q, SHAPE_ROUND_RECT, nullptr);
    if (k) symb_draw_zones_column(&q, SHAPE_ROUND_RECT, &proc_, &proc_, 0, z);
    else symb_draw_zones_rows(&q, SHAPE_ROUND_RECT, &proc_, &proc_, 0, z);
    gfx_pop_state(dc);
  }
  // Pixels: black ones only inside the two symbols.
  HDC d = gfx_dc_lock(dc)->device;
  int stray = 0, inside = 0;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      if (GetPixel(d, x, y) != RGB(0, 0, 0)) continue;
      geo_point p;
      gfx_point_from_device(gfx_dc_lock(dc).dc, &p, int16_t(x), int16_t(y));
      bool in = (p.x >= rows.x_min - 30 && p.x <= rows.x_max + 30 && p.y >= rows.y_min - 30 && p.y <= rows.y_max + 30) ||
                (p.x >= cols.x_min - 30 && p.x <= cols.x_max + 30 && p.y >= cols.y_min - 30 && p.y <= cols.y_max + 30);
      in ? ++inside : ++stray;
    }
  EXPECT_EQ(stray, 0);
  EXPECT_GT(inside, 500) << "outlines, texts and separators";
  // The column's vertical separator: black at a third of the text width,
  // halfway down.
  geo_rect t;
  shape_text_rect(SHAPE_ROUND_RECT, &cols, &t);
  int16_t sx, sy;
  geo_point mid{t.x_min + (t.x_max - t.x_min) / 3 - 27, (cols.y_min + cols.y_max) / 2};
  gfx_point_to_device(gfx_dc_lock(dc).dc, &mid, &sx, &sy);
  bool found = false;
  for (int dx = -2; dx <= 2; ++dx) found |= GetPixel(d, sx + dx, sy) == RGB(0, 0, 0);
  EXPECT_TRUE(found) << "the column's separator";
  gfx_dc_close(&dc);
  const char *stress = std::getenv("ZAV_MM_STRESS");
  EXPECT_TRUE(pf_gdi_save_png(bm, stress && *stress ? "notation_zones_stress.png" : "notation_zones.png"));
  DeleteObject(bm);
}

}  // namespace
