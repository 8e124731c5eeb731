// Palette, surface and casier controls in DIALOG 7401: creation from their
// window texts, clicks, disabled cells, selection marks, the surface's
// dragged rectangle, the casier's drawing requests, and empty grids.
#include <string>
#include <vector>

#include "base/err.h"
#include "base/gfx_dc.h"
#include "base/gfx_draw.h"
#include "base/gfx_text.h"
#include "framework/fw_grid.h"
#include "framework/tests/lists/fw_list_fixture.h"

using namespace fw_list_test;

class GridTest : public ListTest {
 protected:
  void SetUp() override {
    ListTest::SetUp();
    desktop();
    dlg = dialog("grids", FW_MODE_MODELESS, 7401);
    SetActiveWindow(dlg);
    pf_harness_pump();
    received().clear();
  }
  HWND control(int id) { return GetDlgItem(dlg, id); }
  SIZE size_of(int id) {
    RECT r;
    GetWindowRect(control(id), &r);
    return SIZE{r.right - r.left, r.bottom - r.top};
  }
  void click(int id, int x, int y) {
    pf_harness_advance(2000);  // never a double click
    pf_harness_click_client(control(id), x, y);
    pf_harness_pump();
  }
  // The pixel at a control's client point.
  uint32_t pixel(int id, int x, int y) { return pf_harness_pixel(control(id), x, y); }

  HWND dlg = 0;
};

// A pitch of 24: 16-pixel images (half the 32-pixel cursor) with 4-pixel
// margins.
constexpr int P = 24;

TEST_F(GridTest, PaletteTitlesLayTheToolsOutByColumn) {
  struct kase {
    int id;
    int columns, rows;
    int x, y;        // a click
    int16_t tool;    // 0: nothing sent
  } cases[] = {
      {20, 2, 8, P + 12, 12, 2008},       // the top of the second column
      {20, 2, 8, 12, P + 12, 2001},
      {20, 2, 8, P + 12, 7 * P + 12, 2015},
      {21, 1, 2, 12, P + 12, 9003},       // one column of two
      {25, 2, 2, P + 12, P + 12, 0},      // an empty cell
      {20, 2, 8, 2 * P + 0, 12, 0},       // on the grid's right edge
  };
  for (const kase &c : cases) {
    SCOPED_TRACE(std::to_string(c.id) + " " + std::to_string(c.tool));
    SIZE s = size_of(c.id);
    EXPECT_EQ(s.cx, c.columns * P + 1);
    EXPECT_EQ(s.cy, c.rows * P + 1);
    received().clear();
    click(c.id, c.x, c.y);
    auto got = of_code(FM_PALETTE);
    if (!c.tool) {
      EXPECT_TRUE(got.empty());
      continue;
    }
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].palette.item, c.id);
    EXPECT_EQ(got[0].palette.action, 0);
    EXPECT_EQ(got[0].palette.no_curs, c.tool);
    EXPECT_EQ(got[0].palette.curseur, LoadCursor(PF_PROGRAM_INSTANCE, MAKEINTRESOURCE(c.tool)));
    EXPECT_NE(got[0].palette.curseur, HCURSOR(0));
  }
  // A double click reports action 1.
  received().clear();
  pf_harness_advance(2000);
  pf_harness_click_client(control(20), 12, 12);
  pf_harness_click_client(control(20), 12, 12);
  pf_harness_pump();
  auto got = of_code(FM_PALETTE);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[1].palette.action, 1);
  int16_t v = 0;
  grid_get_cell_value(dlg, 20, 2000, &v);
  EXPECT_EQ(HCURSOR(v), got[0].palette.curseur);
}

TEST_F(GridTest, ADisabledCellLooksGreyedAndSendsNothing) {
  // Tools 2003 and 2007 show the ring; at (12, 7) of the image it is black.
  int x = 4 + 12, y3 = 3 * P + 4 + 7, y7 = 7 * P + 4 + 7;
  EXPECT_EQ(pixel(20, x, y3), 0x000000u);
  EXPECT_EQ(pixel(20, 4 + 1, 3 * P + 4 + 1), 0xFFFFFFu);
  grid_enable_cell(dlg, 20, 2003, 0);
  EXPECT_EQ(grid_is_cell_enabled(dlg, 20, 2003), 0);
  EXPECT_EQ(grid_is_cell_enabled(dlg, 20, 2007), 1);
  pf_harness_pump();
  EXPECT_EQ(pixel(20, x, y3), 0xC0C0C0u) << "the black of the image shows light grey";
  EXPECT_EQ(pixel(20, 4 + 1, 3 * P + 4 + 1), 0xFFFFFFu) << "its white stays white";
  EXPECT_EQ(pixel(20, x, y7), 0x000000u);
  received().clear();
  click(20, 12, 3 * P + 12);
  EXPECT_TRUE(of_code(FM_PALETTE).empty());
  // Enabling again draws it as it was; an unchanged state invalidates nothing.
  grid_enable_cell(dlg, 20, 2003, 1);
  pf_harness_pump();
  EXPECT_EQ(pixel(20, x, y3), 0x000000u);
  grid_enable_cell(dlg, 20, 2003, 1);
  RECT u;
  EXPECT_FALSE(GetUpdateRect(control(20), &u, FALSE));
  click(20, 12, 3 * P + 12);
  EXPECT_EQ(of_code(FM_PALETTE).size(), 1u);
}

TEST_F(GridTest, MarksInvertTheCellOrARing) {
  // Cell 2004 (column 0, row 4) is a square tool: its corner (2, 2 inside
  // the cell) is white, its ring pixel (1, 1 inside) too.
  auto look = [&](int index) {
    int cx = (index / 8) * P, cy = (index % 8) * P;
    uint32_t ring = pixel(20, cx + 1, cy + 12), inside = pixel(20, cx + 2, cy + 2);
    if (ring == 0xFFFFFF && inside == 0xFFFFFF) return std::string("none");
    if (ring == 0x000000 && inside == 0x000000) return std::string("primary");
    if (ring == 0x000000 && inside == 0xFFFFFF) return std::string("secondary");
    return std::string("?");
  };
  auto sel = [&](int16_t kind) {
    int16_t v = 0;
    grid_get_selection(dlg, 20, kind, &v);
    return v;
  };
  EXPECT_EQ(look(4), "none");
  grid_set_selection(dlg, 20, GRID_PRIMARY, 2004);
  EXPECT_EQ(look(4), "primary");
  grid_set_selection(dlg, 20, GRID_SECONDARY, 2005);
  EXPECT_EQ(look(5), "secondary");
  // The secondary on the primary cell changes nothing visible.
  grid_set_selection(dlg, 20, GRID_SECONDARY, 2004);
  EXPECT_EQ(look(4), "primary");
  EXPECT_EQ(look(5), "none");
  // The primary elsewhere shows the secondary on the old cell.
  grid_set_selection(dlg, 20, GRID_PRIMARY, 2012);
  EXPECT_EQ(look(4), "secondary");
  EXPECT_EQ(look(12), "primary");
  EXPECT_EQ(sel(GRID_PRIMARY), 2012);
  EXPECT_EQ(sel(GRID_SECONDARY), 2004);
  EXPECT_EQ(sel(GRID_PREVIOUS), 2004);
  // Repainting draws the same marks.
  InvalidateRect(control(20), nullptr, TRUE);
  pf_harness_pump();
  EXPECT_EQ(look(4), "secondary");
  EXPECT_EQ(look(12), "primary");
  // None: the marks go.
  grid_set_selection(dlg, 20, GRID_PRIMARY, 0);
  grid_set_selection(dlg, 20, GRID_SECONDARY, 0);
  EXPECT_EQ(look(4), "none");
  EXPECT_EQ(look(12), "none");
  EXPECT_EQ(sel(GRID_PREVIOUS), 2012);
  grid_set_selection(dlg, 20, GRID_PREVIOUS, 2001);
  EXPECT_EQ(sel(GRID_PREVIOUS), 2001);
  EXPECT_EQ(look(1), "none");
}

TEST_F(GridTest, UnknownCellsAndControlsRaise) {
  int16_t v = 0;
  struct kase {
    const char *name;
    std::function<void()> call;
    err_code code;
  } cases[] = {
      {"selection", [&] { grid_set_selection(dlg, 20, 1, 1234); }, 0x086F},
      {"enable", [&] { grid_enable_cell(dlg, 20, 1999, 0); }, 0x086F},
      {"value", [&] { grid_get_cell_value(dlg, 21, 2000, &v); }, 0x086F},
      {"enabled", [&] { grid_is_cell_enabled(dlg, 25, 2003); }, 0x086F},
      {"control", [&] { grid_set_selection(dlg, 99, 1, 2000); }, 0x08C9},
      {"none", [&] { grid_set_selection(dlg, 20, 1, 0); }, 0},
  };
  for (const kase &c : cases) EXPECT_EQ(err_protect(c.call), c.code) << c.name;
}

// The surface: empty until set up (a click does nothing), then a rectangle
// dragged out from the top-left cell within [minimum, size].
TEST_F(GridTest, SurfaceDragClampsAndTheHandlerMayRefuse) {
  HWND s = control(22);
  click(22, 10, 10);  // an empty surface: no division by its zero cell size
  EXPECT_TRUE(of_code(FM_SURFACE).empty());
  EXPECT_EQ(GetCapture(), HWND(0));
  int32_t cell[2] = {1000, 1000}, a[2] = {1, 1}, b[2] = {1, 1}, total[2] = {4000, 3000};
  grid_set_surface(dlg, 22, cell, a, b, total);
  pf_harness_pump();
  RECT cr;
  GetClientRect(s, &cr);
  int w = (cr.right - 1) / 4, h = (cr.bottom - 1) / 3;
  EXPECT_EQ(pixel(22, 2, 2), 0x000000u) << "the chosen 1 x 1 is inverted";
  EXPECT_EQ(pixel(22, w + 2, 2), 0xFFFFFFu);
  POINT from{5, 5}, far{cr.right + 200, cr.bottom + 200};
  ClientToScreen(s, &from);
  ClientToScreen(s, &far);
  pf_harness_advance(2000);
  pf_harness_mouse_down(from.x, from.y);
  pf_harness_mouse_move(far.x, far.y);
  pf_harness_mouse_up(far.x, far.y);
  pf_harness_pump();
  auto got = of_code(FM_SURFACE);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].surface.item, 22);
  EXPECT_EQ(got[0].surface.nb_page.x, 4);
  EXPECT_EQ(got[0].surface.nb_page.y, 3);
  int32_t pair[2] = {0, 0};
  grid_get_pair(dlg, 22, 2, pair);
  EXPECT_EQ(pair[0], 4);
  EXPECT_EQ(pair[1], 3);
  EXPECT_EQ(pixel(22, 4 * w - 2, 3 * h - 2), 0x000000u);
  EXPECT_EQ(GetCapture(), HWND(0));
  // A handler answering 1 keeps the old rectangle.
  received().clear();
  answer() = [](HWND, fm_message *m) -> int16_t { return m->code == FM_SURFACE ? 1 : 0; };
  pf_harness_advance(2000);
  POINT near{w + 3, h + 3};
  ClientToScreen(s, &near);
  pf_harness_mouse_down(near.x, near.y);
  pf_harness_mouse_up(near.x, near.y);
  pf_harness_pump();
  EXPECT_EQ(of_code(FM_SURFACE).size(), 2u) << "offered at the press and again at the release";
  grid_get_pair(dlg, 22, 2, pair);
  EXPECT_EQ(pair[0], 4);
  EXPECT_EQ(pair[1], 3);
  EXPECT_EQ(pixel(22, 4 * w - 2, 3 * h - 2), 0x000000u);
  // Pair A is the minimum; writing it does not invalidate.
  answer() = nullptr;
  int32_t min[2] = {3, 2};
  grid_set_pair(dlg, 22, 1, min);
  RECT u;
  EXPECT_FALSE(GetUpdateRect(s, &u, FALSE));
  received().clear();
  pf_harness_advance(2000);
  click(22, 2, 2);
  got = of_code(FM_SURFACE);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].surface.nb_page.x, 3);
  EXPECT_EQ(got[0].surface.nb_page.y, 2);
}

// Grids without columns, rows or cell size draw nothing and ignore the mouse.
TEST_F(GridTest, EmptyGridsIgnoreTheMouse) {
  int32_t zero[2] = {0, 1000}, a[2] = {1, 1}, b[2] = {1, 1}, total[2] = {4000, 3000};
  grid_set_surface(dlg, 22, zero, a, b, total);
  click(22, 10, 10);
  EXPECT_TRUE(of_code(FM_SURFACE).empty());
  EXPECT_EQ(GetCapture(), HWND(0));
  grid_set_layout(dlg, 23, 0, 0, nullptr, 1);  // keeps 4 x 4
  click(23, 5, 5);
  EXPECT_EQ(of_code(FM_CASIER_ACTION).size(), 1u);
  int32_t no_size[2] = {0, 0};
  grid_set_layout(dlg, 23, 2, 2, no_size, 1);  // zero world cells: 2 pixels each
  EXPECT_EQ(size_of(23).cx, 2 * 2 + 1);
  grid_set_layout(dlg, 24, 3, 0, nullptr, 1);
  SIZE before = size_of(24);
  EXPECT_EQ(before.cy, 3 * ((before.cy - 1) / 3) + 1);
  // A casier laid out with no client area to share has no cells.
  SetWindowPos(control(24), 0, 0, 0, 1, 1, SWP_NOMOVE | SWP_NOZORDER);
  grid_set_layout(dlg, 24, 3, 3, nullptr, 1);
  pf_harness_pump();
  received().clear();
  InvalidateRect(control(24), nullptr, TRUE);
  click(24, 0, 0);
  pf_harness_pump();
  EXPECT_TRUE(of_code(FM_CASIER_ACTION).empty());
  EXPECT_TRUE(of_code(FM_CASIER_DESSINE).empty());
  geo_rect r{1, 1, 1, 1};
  grid_get_cell_rect(dlg, 24, 0, &r);
  EXPECT_EQ(r.x_max, 0);
}

TEST_F(GridTest, CasierNumbersGiveTheirGrids) {
  struct kase {
    int id;
    int columns, rows;
  } cases[] = {{23, 4, 4}, {24, 1, 1}};
  for (const kase &c : cases) {
    SCOPED_TRACE(c.id);
    RECT cr;
    GetClientRect(control(c.id), &cr);
    int w = (cr.right - 1) / c.columns, h = (cr.bottom - 1) / c.rows;
    EXPECT_EQ(cr.right, c.columns * w + 1) << "resized to its total size plus one";
    EXPECT_EQ(pixel(c.id, 0, h / 2), 0x000000u) << "grid lines";
    EXPECT_EQ(pixel(c.id, c.columns * w, h / 2), 0x000000u);
    // The last cell: column c - 1, row r - 1.
    received().clear();
    click(c.id, c.columns * w - 3, c.rows * h - 3);
    auto got = of_code(FM_CASIER_ACTION);
    ASSERT_EQ(got.size(), 1u);
    int index = (c.columns - 1) * c.rows + c.rows - 1;
    EXPECT_EQ(got[0].casier_action.item, c.id);
    EXPECT_EQ(got[0].casier_action.casier, index);
    EXPECT_EQ(got[0].casier_action.action, 0);
    geo_rect r{};
    grid_get_cell_rect(dlg, int16_t(c.id), int16_t(index), &r);
    EXPECT_EQ(got[0].casier_action.rect.x_min, r.x_min);
    EXPECT_EQ(got[0].casier_action.rect.y_max, r.y_max);
    // The rectangle of the inner pixels, in the dialog's world units.
    POINT in{(c.columns - 1) * w + 1, (c.rows - 1) * h + 1};
    ClientToScreen(control(c.id), &in);
    ScreenToClient(dlg, &in);
    int32_t ctx = 0;
    fw_get_context(dlg, &ctx);
    geo_point corner{};
    {
      gfx_dc_lock l(ctx);
      gfx_point_from_device(l.dc, &corner, int16_t(in.x), int16_t(in.y));
    }
    EXPECT_EQ(r.x_min, corner.x);
    EXPECT_EQ(r.y_max, corner.y);
    EXPECT_GT(r.x_max, r.x_min);
  }
}

TEST_F(GridTest, CasierAsksToDrawTheCellsOfTheUpdateRegion) {
  HWND c = control(23);
  RECT cr;
  GetClientRect(c, &cr);
  int w = (cr.right - 1) / 4, h = (cr.bottom - 1) / 4;
  std::vector<int> asked;
  answer() = [&](HWND, fm_message *m) -> int16_t {
    if (m->code == FM_CASIER_DESSINE) asked.push_back(m->casier_dessine.casier);
    return 0;
  };
  RECT two{2, 2, w - 2, 2 * h - 2};  // column 0, rows 0 and 1
  InvalidateRect(c, &two, TRUE);
  pf_harness_pump();
  EXPECT_EQ(asked, (std::vector<int>{0, 1}));
  asked.clear();
  RECT corner{3 * w + 2, 3 * h + 2, 3 * w + 4, 3 * h + 4};
  InvalidateRect(c, &corner, TRUE);
  pf_harness_pump();
  EXPECT_EQ(asked, (std::vector<int>{15}));
  asked.clear();
  InvalidateRect(c, nullptr, TRUE);
  pf_harness_pump();
  EXPECT_EQ(asked.size(), 16u);
}

// The screenshot: a palette with a primary and a secondary mark and a
// disabled cell, a surface with its chosen rectangle, casiers drawn by the
// handler.
TEST_F(GridTest, Screenshot) {
  answer() = [&](HWND, fm_message *m) -> int16_t {
    if (m->code != FM_CASIER_DESSINE) return 0;
    int32_t ctx = 0;
    fw_get_context(dlg, &ctx);
    std::string t = std::to_string(m->casier_dessine.casier);
    gfx_move_to(ctx, m->casier_dessine.rect.x_min + 100, m->casier_dessine.rect.y_min + 100);
    gfx_text_out(ctx, t.c_str(), int16_t(t.size()));
    return 0;
  };
  grid_set_selection(dlg, 20, GRID_PRIMARY, 2002);
  grid_set_selection(dlg, 20, GRID_SECONDARY, 2009);
  grid_enable_cell(dlg, 20, 2005, 0);
  int32_t cell[2] = {1000, 1000}, a[2] = {1, 1}, b[2] = {3, 2}, total[2] = {4000, 3000};
  grid_set_surface(dlg, 22, cell, a, b, total);
  InvalidateRect(dlg, nullptr, TRUE);
  pf_harness_pump();
  EXPECT_TRUE(pf_harness_save_png(dlg, shot("fw_grid_palette").c_str()));
}
