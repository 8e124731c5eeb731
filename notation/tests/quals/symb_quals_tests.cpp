// Qualifier zones and the qualifier bin: a new symbol's zone under it,
// sized for its icons or the bin's selection (which it takes); zones that
// follow their symbols; the icons drawn in a row; hiding and the display
// preference; the bin's cells selected by injected clicks, its refresh by
// sequence and availability; the three tools; icon numbers outside the
// table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/gfx_bitmap.h"
#include "base/gfx_dc.h"
#include "base/gfx_draw.h"
#include "base/val.h"
#include "framework/fw_shell.h"
#include "model/mod_qualifier.h"
#include "notation/symb_db.h"
#include "notation/symb_ends.h"
#include "notation/symb_place.h"
#include "notation/symb_prefs.h"
#include "notation/symb_quals.h"
#include "notation/tests/common/symb_fixture.h"
#include "platform/gdi.h"
#include "platform/harness.h"
#include "platform/user.h"
#include "presentation/diag_method.h"

namespace {

using namespace symb_test;

class QualsTest : public SymbTest {
 protected:
  void SetUp() override {
    SymbTest::SetUp();
    ASSERT_EQ(commit([&] {
                m_ = make_model();
                process_ = make_process("Take orders");
              }),
              0);
    ctxh_ = diag_context_find(&m_.diagram);
    ASSERT_NE(ctxh_, 0u);
    mm_lock(ctxh_, 1);
    // Five qualifiers: icons 0, 22, 7, 200 (outside the table) and 5 (not
    // available), in sequence 3, 1, 2, 4, 0.
    const struct {
      const char *name;
      int icon, sequence, available;
    } rows[] = {{"Control", 0, 3, 1}, {"Refused", 22, 1, 1}, {"Verification", 7, 2, 1},
                {"Broken", 200, 4, 1}, {"Decision", 5, 0, 0}};
    ASSERT_EQ(commit([&] {
                for (const auto &r : rows) {
                  bd_value q;
                  bd_call_ajouter(&q, rel("qualificatif"));
                  uint32_t nom = att("qualificatif", "nom");
                  set(q, nom, bd_value_text(type_of(nom), r.name));
                  set_number(q, att("qualificatif", "no_icon"), r.icon);
                  set_number(q, att("qualificatif", "sequence"), r.sequence);
                  set_number(q, att("qualificatif", "est_dispon"), r.available);
                  set(q, att("qualificatif", "le_repres_zelmor"), m_.presentation);
                  q_.push_back(q);
                }
              }),
              0);
  }
  void TearDown() override {
    if (bin_ && IsWindow(bin_)) fw_close_window(bin_);
    symb_qualifier_icons_free();
    if (ctxh_) mm_unlock(ctxh_, 1);
    SymbTest::TearDown();
  }
  void set_number(bd_value occ, uint32_t a, int32_t v) {
    uint32_t t = type_of(a);
    set(occ, a, bd_value_width(t) == 2 ? bd_value_u16(t, uint16_t(v)) : bd_value_u32(t, uint32_t(v)));
  }
  bd_value make_process(const char *name) {
    bd_value p;
    bd_call_ajouter(&p, rel("processus"));
    set(p, att("processus", "le_repres_zelmor"), m_.presentation);
    set(p, att("processus", "le_processus_parent"), m_.process);
    // Processes are keyed by their number in the model.
    uint32_t num = att("processus", "id_num_hier");
    bd_value v = bd_value_null(type_of(num));
    v.null1 = 0;
    str_to_hm_hierar(v.data1, "1");
    set(p, num, v);
    uint32_t nom = att("processus", "nom");
    set(p, nom, bd_value_text(type_of(nom), name));
    return p;
  }
  // A process symbol in the root diagram, in its own transaction.
  bd_value place(geo_rect r) {
    bd_value rep, element;
    EXPECT_EQ(commit([&] { symb_place_process(&process_, ctxh_, nullptr, &r, &rep, &element); }), 0);
    return rep;
  }
  geo_rect surf(const bd_value &graphic) {
    bd_value v = get(graphic, att("rep_graphique", "surf"));
    geo_rect r{};
    std::memcpy(&r, v.data1, sizeof r);
    return r;
  }
  bd_value zone_graphic(const bd_value &owner) {
    bd_value z = symb_quals_zone_of(&owner);
    return z.null1 ? bd_value{} : get(z, att("rg_quals", "le_rep_graphique"));
  }
  // The names of the object's qualifiers, sorted.
  std::string names_of(const bd_value &occ) {
    std::vector<std::string> names;
    for (const mod_qualifier_entry &e : mod_qualifier_query(&occ)) names.push_back(text(e.qualifier, att("qualificatif", "nom")));
    std::sort(names.begin(), names.end());
    std::string out;
    for (const std::string &n : names) out += n + ";";
    return out;
  }
  geo_point icon0() {
    geo_rect s{};
    gfx_bitmap_size(0, symb_qualifier_icon(0), &s);
    return geo_point{s.x_max, s.y_max};
  }
  // Opens the bin, shown, on the model.
  void open_bin() {
    ASSERT_EQ(err_protect([&] { fw_open_dialog(&bin_, desk_, SYMB_BIN_DIALOG, 4, symb_qualifier_bin_handler, 0, 0); }),
              0);
    ASSERT_NE(bin_, HWND(0));
    EXPECT_FALSE(IsWindowVisible(bin_)) << "created hidden";
    ShowWindow(bin_, SW_SHOWNOACTIVATE);
    symb_qualifier_bin_refresh(bin_, &m_.presentation, 1, nullptr, 0);
    pf_harness_pump();
  }
  // A click on the bin's cell (cells run down the columns of a 4 x 4 grid).
  void click_cell(int cell, bool shift) {
    HWND cells = GetDlgItem(bin_, SYMB_BIN_CELLS);
    RECT c;
    GetClientRect(cells, &c);
    int w = (c.right - 1) / 4, h = (c.bottom - 1) / 4;
    pf_harness_advance(2000);  // never a double click
    if (shift) pf_harness_key_down(VK_SHIFT);
    pf_harness_click_client(cells, (cell / 4) * w + w / 2, (cell % 4) * h + h / 2);
    if (shift) pf_harness_key_up(VK_SHIFT);
    pf_harness_pump();
  }
  std::string selection() {
    std::string out;
    std::vector<symb_bin_entry> sel;
    if (!symb_bin_selection(bin_, &sel)) return "hidden";
    for (const symb_bin_entry &e : sel) out += text(e.qualifier, att("qualificatif", "nom")) + ";";
    return out;
  }
  diag_context *c() { return ctx(ctxh_); }

  symb_model m_;
  bd_value process_;
  std::vector<bd_value> q_;
  mm_handle ctxh_ = 0;
  HWND bin_ = 0;
};

// A new symbol gets an empty zone 54 below it, left-aligned; moving the
// symbol carries the zone by the same distance, moving the zone alone
// leaves the symbol.
TEST_F(QualsTest, ZoneLiesUnderItsSymbolAndFollowsIt) {
  bd_value rep = place({1000, -4000, 4000, -1000});
  bd_value zg = zone_graphic(rep);
  ASSERT_FALSE(zg.null1) << "every symbol owns a zone";
  geo_rect z = surf(zg);
  EXPECT_EQ(z.y_max, -4000 - 54);
  EXPECT_EQ(z.x_min, 1000);
  EXPECT_EQ(z.x_max, 1000) << "no icon, no selection: no width";
  EXPECT_EQ(z.y_min, z.y_max);
  // Give it two icons' room, then move the symbol.
  ASSERT_EQ(commit([&] { mod_qualifier_attach(&q_[0], &rep); mod_qualifier_attach(&q_[1], &rep); }), 0);
  z = surf(zg);
  EXPECT_EQ(z.x_max - z.x_min, 2 * (icon0().x + SYMB_ICON_GAP));
  EXPECT_EQ(z.y_max - z.y_min, icon0().y);
  bd_value g = get(rep, att("rg_proc", "le_rep_graphique"));
  geo_rect moved{3000, -6000, 6000, -3000};
  ASSERT_EQ(commit([&] { set(g, att("rep_graphique", "surf"), symb_rect_value(moved)); }), 0);
  geo_rect after = surf(zg);
  EXPECT_EQ(after.x_min, z.x_min + 2000);
  EXPECT_EQ(after.y_min, z.y_min - 2000);
  EXPECT_EQ(after.x_max - after.x_min, z.x_max - z.x_min);
  geo_rect alone{0, -9000, after.x_max - after.x_min, -9000 + (after.y_max - after.y_min)};
  ASSERT_EQ(commit([&] { set(zg, att("rep_graphique", "surf"), symb_rect_value(alone)); }), 0);
  geo_rect owner = surf(g);
  EXPECT_EQ(owner.x_min, 3000);
  EXPECT_EQ(owner.y_max, -3000);
  EXPECT_EQ(surf(zg).y_min, -9000);
}

// Cells by injected clicks: without Shift a cell becomes the only
// selection, with Shift it joins it, a selected cell leaves it. A new
// symbol then takes the selection, sized for two icons of icon 0's size.
TEST_F(QualsTest, BinSelectionByClicksAndANewSymbolTakesIt) {
  open_bin();
  // Shown by sequence, the unavailable one left out: Refused, Verification,
  // Control, Broken.
  ASSERT_EQ(symb_bin.shown.size(), 4u);
  EXPECT_EQ(text(symb_bin.shown[0].qualifier, att("qualificatif", "nom")), "Refused");
  EXPECT_EQ(text(symb_bin.shown[3].qualifier, att("qualificatif", "nom")), "Broken");
  struct step {
    int cell;
    bool shift;
    const char *after;
  } steps[] = {{0, false, "Refused;"},       {1, false, "Verification;"}, {2, true, "Verification;Control;"},
               {1, true, "Control;"},        {0, true, "Control;Refused;"}, {9, false, "Control;Refused;"}};
  for (const step &s : steps) {
    SCOPED_TRACE(s.cell);
    click_cell(s.cell, s.shift);
    EXPECT_EQ(selection(), s.after);
  }
  const char *stress = std::getenv("ZAV_MM_STRESS");
  EXPECT_TRUE(pf_harness_save_png(bin_, stress && *stress ? "notation_bin_stress.png" : "notation_bin.png"));
  bd_value rep = place({1000, -4000, 4000, -1000});
  EXPECT_EQ(names_of(rep), "Control;Refused;");
  geo_rect z = surf(zone_graphic(rep));
  EXPECT_EQ(z.x_max - z.x_min, 2 * (icon0().x + SYMB_ICON_GAP));
  EXPECT_EQ(z.y_max - z.y_min, icon0().y);
  // A symbol of an object that has qualifiers keeps its own.
  bd_value second = place({6000, -4000, 9000, -1000});
  EXPECT_EQ(names_of(second), "Control;Refused;");
  // Hidden, the bin gives nothing.
  ShowWindow(bin_, SW_HIDE);
  EXPECT_EQ(selection(), "hidden");
  EXPECT_EQ(symb_bin_selection_size().x, 0);
}

// The three tools on a symbol whose object has Control, with Refused and
// Verification selected (or nothing): 2017 replaces, 2018 adds, 2019
// removes the selection or, with nothing selected, every qualifier.
TEST_F(QualsTest, ToolsReplaceAddAndRemove) {
  bd_value rep = place({1000, -4000, 4000, -1000});
  open_bin();
  struct row {
    int16_t tool;
    bool with_selection;
    const char *after;
  } rows[] = {{SYMB_TOOL_QUALS_REPLACE, true, "Refused;Verification;"},
              {SYMB_TOOL_QUALS_ADD, true, "Control;Refused;Verification;"},
              {SYMB_TOOL_QUALS_REMOVE, true, "Control;"},
              {SYMB_TOOL_QUALS_REMOVE, false, ""},
              {SYMB_TOOL_QUALS_ADD, false, "Control;"}};
  for (const row &r : rows) {
    SCOPED_TRACE(r.tool);
    ASSERT_EQ(commit([&] {
                mod_qualifiers_clear(&rep);
                mod_qualifier_attach(&q_[0], &rep);
              }),
              0);
    symb_bin.selected.clear();
    if (r.with_selection) {
      symb_bin.selected.push_back({q_[1], 22});
      symb_bin.selected.push_back({q_[2], 7});
    }
    uint32_t before = bd_ws.change_counter;
    ASSERT_EQ(commit([&] { symb_qualifier_command(&rep, 0, r.tool); }), 0);
    EXPECT_EQ(bd_ws.change_counter, before + 1);
    EXPECT_EQ(names_of(rep), r.after);
    // The zone stands for its owner.
    bd_value zone = symb_quals_zone_of(&rep);
    EXPECT_EQ(names_of(zone), r.after);
  }
  // Nothing happens while the bin is hidden.
  ShowWindow(bin_, SW_HIDE);
  symb_bin.selected.clear();
  ASSERT_EQ(commit([&] { symb_qualifier_command(&rep, 0, SYMB_TOOL_QUALS_REMOVE); }), 0);
  EXPECT_EQ(names_of(rep), "Control;");
}

// The icons in a row from the zone's left, each at its own size on the
// zone's bottom, 27 apart; an icon number outside the table draws nothing
// and takes no room. The display preference and hiding.
TEST_F(QualsTest, IconsDrawnInARowAndZonesExcludedOrHidden) {
  bd_value rep = place({1000, -4000, 4000, -1000});
  ASSERT_EQ(commit([&] {
              mod_qualifier_attach(&q_[3], &rep);  // icon 200: nothing
              mod_qualifier_attach(&q_[1], &rep);  // 22, the red cross
              mod_qualifier_attach(&q_[0], &rep);  // 0
            }),
            0);
  EXPECT_EQ(symb_qualifier_icon(200), HBITMAP(0));
  EXPECT_EQ(symb_qualifier_icon(-1), HBITMAP(0));
  EXPECT_EQ(symb_qualifier_icon_count(), 96);
  bd_value zone = symb_quals_zone_of(&rep), zg = zone_graphic(rep);
  geo_rect z = surf(zg);
  EXPECT_EQ(z.x_max - z.x_min, 2 * (icon0().x + SYMB_ICON_GAP)) << "the broken icon takes no room";
  // Draw at 96 dpi into a white bitmap whose world window starts at the zone.
  const int W = 64, H = 24;
  HDC mem = CreateCompatibleDC(0);
  HBITMAP bm = CreateCompatibleBitmap(mem, W, H);
  HGDIOBJ old = SelectObject(mem, bm);
  RECT all{0, 0, W, H};
  FillRect(mem, &all, HBRUSH(GetStockObject(WHITE_BRUSH)));
  SelectObject(mem, old);
  DeleteDC(mem);
  int32_t dc = 0;
  gfx_dc_open(&dc, GFX_KIND_BITMAP, uintptr_t(bm));
  // One pixel is 2540 / 96 units: the window maps 64 x 24 pixels.
  geo_rect win{z.x_min, z.y_min, z.x_min + W * 2540 / 96, z.y_min + H * 2540 / 96};
  gfx_set_window(dc, &win);
  gfx_color black = gfx_color_black, white{0xFFFF, 0xFFFF, 0xFFFF};
  int16_t plain = 0;
  diag_action_draw q{DIAG_ACT_DRAW, uint32_t(dc), &z, &black, &white, &black, &plain, c()};
  EXPECT_EQ(diag_call_method(rel("rg_quals"), &zone, reinterpret_cast<diag_action *>(&q)), 1);
  HDC d = gfx_dc_lock(dc)->device;
  // Icons 22 (a red cross, no black) and 0 (a black dial) in query order:
  // the first in pixels 0-15, a one-pixel gap (27 units), the second in
  // 17-32, nothing after.
  auto count = [&](int x0, int x1, COLORREF c) {
    int n = 0;
    for (int y = 0; y < H; ++y)
      for (int x = x0; x < x1; ++x) n += GetPixel(d, x, y) == c;
    return n;
  };
  std::vector<int32_t> icons;
  for (const mod_qualifier_entry &e : mod_qualifier_query(&rep))
    if (symb_qualifier_icon(e.icon)) icons.push_back(e.icon);
  ASSERT_EQ(icons.size(), 2u);
  const COLORREF red = RGB(200, 0, 0), ink = RGB(0, 0, 0);
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(icons[i]);
    int x0 = i * 17, x1 = x0 + 16;
    if (icons[i] == 22) {
      EXPECT_GT(count(x0, x1, red), 20);
      EXPECT_EQ(count(x0, x1, ink), 0);
    } else {
      EXPECT_GT(count(x0, x1, ink), 20);
    }
  }
  EXPECT_EQ(count(34, W, RGB(255, 255, 255)), (W - 34) * H) << "the icon outside the table draws nothing";
  gfx_dc_close(&dc);
  const char *stress = std::getenv("ZAV_MM_STRESS");
  EXPECT_TRUE(pf_gdi_save_png(bm, stress && *stress ? "notation_quals_stress.png" : "notation_quals.png"));
  DeleteObject(bm);

  // Excluded unless qualifiers are shown and the object has one.
  diag_action_rep ex{DIAG_ACT_EXCLUDED, &zone, c()};
  auto excluded = [&] { return diag_call_method(rel("rg_quals"), &zone, reinterpret_cast<diag_action *>(&ex)); };
  mm_handle s = symb_prefs_handle(c());
  ASSERT_NE(s, 0u);
  auto set_shown = [&](int16_t v) {
    symb_prefs_lock l(s);
    l->qualifiers_shown = v;
  };
  set_shown(1);
  EXPECT_EQ(excluded(), 0);
  set_shown(0);
  EXPECT_EQ(excluded(), 1);
  set_shown(1);
  ASSERT_EQ(commit([&] { mod_qualifiers_clear(&rep); }), 0);
  EXPECT_EQ(excluded(), 1);
  EXPECT_EQ(surf(zg).x_max, surf(zg).x_min) << "sized to nothing";

  // Hiding a selected symbol hides and deselects its zone.
  uint32_t sel = att("rep_graphique", "est_select"), hid = att("rep_graphique", "est_cache");
  ASSERT_EQ(commit([&] { set(zg, sel, bd_std_values.bool_true); }), 0);
  ASSERT_EQ(commit([&] { symb_quals_zone_visible(&rep, 1); }), 0);
  EXPECT_EQ(number(zg, sel), 0);
  EXPECT_EQ(number(zg, hid), 1);
}

// The bin follows its model's qualifiers: a changed sequence re-orders the
// cells, a qualifier made unavailable leaves them.
TEST_F(QualsTest, BinRefreshFollowsTheQualifiers) {
  open_bin();
  auto order = [&] {
    std::string out;
    for (const symb_bin_entry &e : symb_bin.shown) out += text(e.qualifier, att("qualificatif", "nom")) + ";";
    return out;
  };
  EXPECT_EQ(order(), "Refused;Verification;Control;Broken;");
  ASSERT_EQ(commit([&] { set_number(q_[0], att("qualificatif", "sequence"), 5); }), 0);
  EXPECT_EQ(order(), "Refused;Verification;Broken;Control;");
  ASSERT_EQ(commit([&] { set_number(q_[2], att("qualificatif", "est_dispon"), 0); }), 0);
  EXPECT_EQ(order(), "Refused;Broken;Control;");
  ASSERT_EQ(commit([&] { set_number(q_[4], att("qualificatif", "est_dispon"), 1); }), 0);
  EXPECT_EQ(order(), "Decision;Refused;Broken;Control;");
}

}  // namespace
