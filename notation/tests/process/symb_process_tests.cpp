// Process symbols through their graphic method: drawn as the model's
// process shape with the name in its zone, the redrawn extent, re-fit to
// the texts with the 500 x 500 minimum, and the method reached through
// function number 203.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "base/gfx_dc.h"
#include "base/gfx_draw.h"
#include "db/schema_lookup.h"
#include "notation/symb_db.h"
#include "notation/symb_process.h"
#include "notation/symb_shape.h"
#include "notation/symb_zone_draw.h"
#include "notation/tests/common/symb_fixture.h"
#include "platform/gdi.h"

namespace {

using namespace symb_test;

class ProcessTest : public SymbTest {
 protected:
  void SetUp() override {
    SymbTest::SetUp();
    ASSERT_EQ(commit([&] {
                m_ = make_model();
                bd_call_ajouter(&proc_, rel("processus"));
                uint32_t nom = att("processus", "nom");
                set(proc_, nom, bd_value_text(type_of(nom), "Take orders"));
                bd_call_ajouter(&graphic_, rel("rep_graphique"));
                set_surf(geo_rect{0, -3000, 3000, 0});
                bd_call_ajouter(&rep_, rel("rg_proc"));
                set(rep_, att("rg_proc", "le_processus"), proc_);
                set(rep_, att("rg_proc", "le_rep_graphique"), graphic_);
              }),
              0);
    ctxh_ = diag_context_find(&m_.diagram);
    ASSERT_NE(ctxh_, 0u);
    mm_lock(ctxh_, 1);  // the method is given its context pinned
  }
  void TearDown() override {
    if (ctxh_) mm_unlock(ctxh_, 1);
    SymbTest::TearDown();
  }
  void set_surf(geo_rect r) {
    uint32_t a = att("rep_graphique", "surf");
    bd_value v = bd_value_null(type_of(a));
    v.null1 = 0;
    std::memcpy(v.data1, &r, sizeof r);
    set(graphic_, a, v);
  }
  geo_rect surf() {
    bd_value v = get(graphic_, att("rep_graphique", "surf"));
    geo_rect r{};
    std::memcpy(&r, v.data1, sizeof r);
    return r;
  }
  diag_context *c() { return ctx(ctxh_); }

  symb_model m_;
  bd_value proc_, graphic_, rep_;
  mm_handle ctxh_ = 0;
};

TEST_F(ProcessTest, DrawnAsTheModelsShapeWithItsName) {
  const int W = 144, H = 144;  // 6 x 6 cells of 24 pixels (635 units)
  HDC mem = CreateCompatibleDC(0);
  HBITMAP bm = CreateCompatibleBitmap(mem, W, H);
  HGDIOBJ old = SelectObject(mem, bm);
  RECT all{0, 0, W, H};
  FillRect(mem, &all, HBRUSH(GetStockObject(WHITE_BRUSH)));
  SelectObject(mem, old);
  DeleteDC(mem);
  int32_t dc = 0;
  gfx_dc_open(&dc, GFX_KIND_BITMAP, uintptr_t(bm));
  geo_rect win{0, -6 * 635, 6 * 635, 0};
  gfx_set_window(dc, &win);
  geo_rect r{635, -5 * 635, 5 * 635, -635};
  gfx_color black = gfx_color_black, fill{0xFFFF, 0xFFFF, 0xC000}, text = gfx_color_black;
  int16_t plain = 0;
  diag_action_draw q{DIAG_ACT_DRAW, uint32_t(dc), &r, &black, &fill, &text, &plain, c()};
  uint32_t comp = rel("rg_proc");
  EXPECT_EQ(diag_call_method(comp, &rep_, reinterpret_cast<diag_action *>(&q)), 1);
  HDC d = gfx_dc_lock(dc)->device;
  // Yourdon-DeMarco: an ellipse, so the rectangle's corners stay white and
  // the centre row holds the fill and the name's black pixels.
  EXPECT_EQ(GetPixel(d, 26, 26), RGB(255, 255, 255));
  EXPECT_EQ(GetPixel(d, 72, 40), RGB(255, 255, 192));
  int text_px = 0;
  for (int y = 24; y < 120; ++y)
    for (int x = 24; x < 120; ++x) text_px += GetPixel(d, x, y) == RGB(0, 0, 0);
  EXPECT_GT(text_px, 150) << "outline and name";
  gfx_dc_close(&dc);
  const char *stress = std::getenv("ZAV_MM_STRESS");
  EXPECT_TRUE(pf_gdi_save_png(bm, stress && *stress ? "notation_process_stress.png" : "notation_process.png"));
  DeleteObject(bm);
}

TEST_F(ProcessTest, GrowAndRefitWithTheMinimumSize) {
  uint32_t comp = rel("rg_proc");
  geo_rect g{0, 0, 10, 10};
  diag_action_grow grow{DIAG_ACT_GROW, &g, c()};
  EXPECT_EQ(diag_call_method(comp, nullptr, reinterpret_cast<diag_action *>(&grow)), 1);
  EXPECT_EQ(g.x_min, -1000);
  EXPECT_EQ(g.y_max, 1010);
  // The fit of "Take orders" in an ellipse, from the text rectangle's
  // corner; then the stored surf.
  diag_action_rep fit{DIAG_ACT_FIT, &rep_, c()};
  geo_rect want;
  {
    mm_handle s = symb_prefs_handle(c());
    int32_t n = 0;
    mm_handle zones = symb_zone_array(s, SYMB_CONCEPT_PROCESS, &n);
    geo_rect from = surf();
    symb_fit_zones(c()->dc, c(), &from, 0, SHAPE_ELLIPSE, &rep_, &proc_, 1, zones, 0, &want);
    symb_apply_min_size(&want);
  }
  ASSERT_EQ(commit([&] { diag_call_method(comp, &rep_, reinterpret_cast<diag_action *>(&fit)); }), 0);
  geo_rect got = surf();
  EXPECT_EQ(got.x_min, want.x_min);
  EXPECT_EQ(got.y_min, want.y_min);
  EXPECT_EQ(got.x_max, want.x_max);
  EXPECT_EQ(got.y_max, want.y_max);
  EXPECT_GE(got.x_max - got.x_min, 500);
  // A fit of 300 x 200 becomes 500 x 500 on the same centre.
  geo_rect small{1000, 1000, 1300, 1200};
  symb_apply_min_size(&small);
  EXPECT_EQ(small.x_min, 900);
  EXPECT_EQ(small.x_max, 1400);
  EXPECT_EQ(small.y_min, 850);
  EXPECT_EQ(small.y_max, 1350);
}

}  // namespace
