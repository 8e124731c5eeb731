// Clicks in a drawing window, driven by injected mouse input: the hit test
// on figures and a line whose rectangles the test lays out itself, checked
// in world units and at the pixels that show them, at normal size and
// reduced to half; selecting, Shift toggling, deselecting on empty space,
// dragging the selection, resizing through a selected box's handle under a
// covering figure, the double click's action 13, palette tools applied at
// the click point and falling back to the pointer, a figure dragged out with
// a box tool, Ctrl + arrow moves and a click beside the sheet.
#include <gtest/gtest.h>

#include "presentation/tests/click/click_fixture.h"

namespace {

using namespace click_test;
using namespace schema_col;
using diag_test::att;
using diag_test::set;
using diag_test::type_of;


// ---- The hit test -----------------------------------------------------------------

TEST_F(ClickTest, TheHitTestFindsOutlinesAndLinesTopmostFirstInWorldUnitsAndAtTheirPixels) {
  // A: rectangle; B: rectangle made later (on top), its left side along A's
  // right side; L: a polyline right of them.
  const geo_rect ra{2000, -6000, 6000, -2000}, rb{6000, -9000, 10000, -5000};
  bd_value a = add_figure(ra), b = add_figure(rb);
  bd_value l = add_line({{12000, -2000}, {16000, -2000}, {16000, -6000}});
  bd_value none;
  for (int32_t reduction : {1, 2}) {
    SCOPED_TRACE(testing::Message() << "zoom " << reduction << "/1");
    if (reduction == 2) {
      ASSERT_EQ(err_protect([&] { diag_zoom_command(ctx_, DIAG_ROLE_REDUCE); }), 0);
      pf_harness_pump();
      ASSERT_EQ(c()->zoom[0], 2);
    }
    const int32_t t = c()->tolerance[0];
    ASSERT_EQ(t, 67 * reduction) << "the pick tolerance follows the reduction";
    struct row {
      const char *what;
      int32_t x, y;
      const bd_value *expected;
    } rows[] = {
        {"on A's left side", 2000, -3000, &a},
        {"inside the tolerance left of A", 2000 - t / 2, -3000, &a},
        {"inside the tolerance right of A's left side", 2000 + t / 2, -3000, &a},
        {"beyond the tolerance left of A", 2000 - t - t / 2 - 30, -3000, &none},
        {"inside A, away from its outline", 3500, -4000, &none},
        {"on A's top side", 4000, -2000 + t / 2, &a},
        {"where A's right side and B's left side meet: B is on top", 6000, -5500, &b},
        {"on A's right side above B", 6000, -3000, &a},
        {"on B's bottom side", 8000, -9000 - t / 2, &b},
        {"inside B", 8000, -7000, &none},
        {"near L's first segment", 14000, -2000 - t / 2, &l},
        {"near L's second segment", 16000 + t / 2, -4000, &l},
        {"inside L's bounds, away from its segments", 13000, -4500, &none},
        {"on empty sheet", 18000, -11000, &none},
    };
    for (const row &r : rows) {
      SCOPED_TRACE(r.what);
      // In world units, through the hit test itself.
      bd_value rep, role;
      geo_point p{r.x, r.y};
      int16_t hit = 0;
      ASSERT_EQ(err_protect([&] { hit = diag_hit_test(ctx_, &p, &rep, &role); }), 0);
      EXPECT_EQ(hit != 0, !r.expected->null1);
      if (hit && !r.expected->null1) {
        EXPECT_TRUE(same(rep, *r.expected));
      }
      // At the pixel that shows the point: a pointer click selects exactly
      // the representation hit (empty space deselects everything).
      deselect_all();
      click(r.x, r.y);
      for (const bd_value *x : {&a, &b, &l})
        EXPECT_EQ(selected(*x), !r.expected->null1 && same(*x, *r.expected))
            << (x == &a ? "A" : x == &b ? "B" : "L");
    }
  }
  EXPECT_EQ(c()->window, window_) << "the window survived every click";
}

TEST_F(ClickTest, WithoutAWindowNothingIsHit) {
  bd_value a = add_figure({2000, -6000, 6000, -2000});
  HWND w = c()->window;
  c()->window = 0;
  bd_value rep, role;
  geo_point p{2000, -3000};
  EXPECT_EQ(diag_hit_test(ctx_, &p, &rep, &role), 0);
  c()->window = w;
  EXPECT_EQ(diag_hit_test(ctx_, &p, &rep, &role), 1);
  EXPECT_TRUE(same(rep, a));
}

// ---- The pointer tool ---------------------------------------------------------------

TEST_F(ClickTest, ClicksSelectShiftTogglesAndEmptySpaceDeselects) {
  bd_value a = add_figure({2000, -6000, 6000, -2000}), b = add_figure({8000, -6000, 12000, -2000});
  deselect_all();
  click(2000, -5000);
  EXPECT_TRUE(selected(a));
  EXPECT_FALSE(selected(b));
  EXPECT_EQ(diag_pointer.hit, 1);
  // Just outside B's top-left corner: white while B has no handles.
  POINT corner = client(8000 - 40, -2000 + 40);
  EXPECT_EQ(pf_harness_pixel(window_, corner.x, corner.y) & 0xFFFFFF, 0xFFFFFFu);
  click(12000, -5000, {VK_SHIFT});
  EXPECT_TRUE(selected(a)) << "Shift extends";
  EXPECT_TRUE(selected(b));
  // Both show their eight handles: B's corner handle covers that pixel now.
  pf_harness_pump();
  EXPECT_NE(pf_harness_pixel(window_, corner.x, corner.y) & 0xFFFFFF, 0xFFFFFFu);
  pf_harness_save_png(window_, mm_stress_flags() ? "diagram_click_selection.stress.png" : "diagram_click_selection.png");
  geo_rect before = surf(a);
  click(2000, -5000, {VK_SHIFT});
  EXPECT_FALSE(selected(a)) << "Shift on a selected one deselects it";
  EXPECT_TRUE(selected(b));
  EXPECT_EQ(surf(a).x_min, before.x_min) << "and starts no move";
  click(8000, -5000);
  EXPECT_TRUE(selected(b)) << "a click on a selected one keeps it";
  click(2000, -5000);
  EXPECT_TRUE(selected(a));
  EXPECT_FALSE(selected(b)) << "a click on another deselects the rest";
  click(15000, -10000);
  EXPECT_FALSE(selected(a)) << "empty space: the rubber band of nothing deselects";
  EXPECT_FALSE(selected(b));
  EXPECT_EQ(diag_pointer.hit, 0);
}

TEST_F(ClickTest, ManySelectedAreDeselectedWhenAnotherIsClicked) {
  std::vector<bd_value> many;
  for (int i = 0; i < 25; ++i)
    many.push_back(add_figure({1000 + (i % 5) * 2500, -2500 - (i / 5) * 2000, 3000 + (i % 5) * 2500,
                               -1000 - (i / 5) * 2000}));
  tx([&] {
    for (bd_value &r : many) {
      bd_value v = bd_value_u16(type_of(att("rep_graphique", "est_select")), 1), x = r;
      bd_call_modifier(&x, att("rep_graphique", "est_select"), &v);
    }
  });
  bd_value other = add_figure({15000, -11000, 18000, -8000});
  for (bd_value &r : many) ASSERT_TRUE(selected(r));
  deselect_all();
  tx([&] {
    for (bd_value &r : many) {
      bd_value v = bd_value_u16(type_of(att("rep_graphique", "est_select")), 1), x = r;
      bd_call_modifier(&x, att("rep_graphique", "est_select"), &v);
    }
  });
  click(15000, -9500);
  EXPECT_TRUE(selected(other));
  for (bd_value &r : many) EXPECT_FALSE(selected(r));
}

TEST_F(ClickTest, ADragMovesTheSelectionByTheMouseOffsetInWorldUnits) {
  bd_value a = add_figure({2000, -6000, 6000, -2000}), b = add_figure({8000, -6000, 12000, -2000});
  bd_value far = add_figure({2000, -14000, 6000, -10000});
  tx([&] {
    bd_value v = bd_value_u16(type_of(att("rep_graphique", "est_select")), 0), x = far;
    bd_call_modifier(&x, att("rep_graphique", "est_select"), &v);
  });
  ASSERT_TRUE(selected(a) && selected(b));
  geo_rect ra = surf(a), rb = surf(b), rf = surf(far);
  POINT from = client(2000, -5000), to = client(5000, -8000);
  geo_point wf = world_at(from), wt = world_at(to);
  drag({2000, -5000}, {5000, -8000});
  const int32_t dx = wt.x - wf.x, dy = wt.y - wf.y;
  ASSERT_NE(dx, 0);
  EXPECT_EQ(surf(a).x_min, ra.x_min + dx);
  EXPECT_EQ(surf(a).y_max, ra.y_max + dy);
  EXPECT_EQ(surf(b).x_min, rb.x_min + dx) << "the whole selection moves";
  EXPECT_EQ(surf(b).y_min, rb.y_min + dy);
  EXPECT_EQ(surf(far).x_min, rf.x_min) << "not selected: stays";
  EXPECT_TRUE(selected(a) && selected(b));
  // A press without moving beyond the tolerance moves nothing.
  ra = surf(a);
  drag({ra.x_min, -5000}, {ra.x_min + 20, -5000});
  EXPECT_EQ(surf(a).x_min, ra.x_min);
}

TEST_F(ClickTest, ASelectedBoxsHandleResizesItUnderACoveringFigure) {
  // B lies on top, its top-left corner on A's right middle handle.
  bd_value a = add_figure({2000, -6000, 6000, -2000}), b = add_figure({6000, -8000, 10000, -4000});
  tx([&] {
    bd_value v = bd_value_u16(type_of(att("rep_graphique", "est_select")), 0), x = b;
    bd_call_modifier(&x, att("rep_graphique", "est_select"), &v);
  });
  ASSERT_TRUE(selected(a));
  geo_rect rb = surf(b);
  POINT from = client(6000, -4000), to = client(8000, -4000);
  const int32_t dx = world_at(to).x - world_at(from).x;
  drag({6000, -4000}, {8000, -4000});
  EXPECT_NEAR(surf(a).x_max, 6000 + dx, 30) << "A's right side followed the handle";
  EXPECT_EQ(surf(a).x_min, 2000);
  EXPECT_EQ(surf(a).y_max, -2000);
  EXPECT_EQ(surf(b).x_min, rb.x_min) << "B did not move";
  EXPECT_TRUE(selected(a));
  EXPECT_FALSE(selected(b));
}

TEST_F(ClickTest, ARubberBandSelectsWhatLiesWhollyInsideAndShiftTogglesIt) {
  // A and the line L lie inside the band drawn from (1000, -1000) to
  // (13000, -9000); B crosses its right edge, C lies below it.
  bd_value a = add_figure({2000, -6000, 6000, -2000}), b = add_figure({11000, -6000, 15000, -3000});
  bd_value c = add_figure({2000, -14000, 6000, -10000});
  bd_value l = add_line({{7000, -3000}, {10000, -3000}, {10000, -8000}});
  tx([&] {
    bd_value v = bd_value_u16(type_of(att("rep_graphique", "est_select")), 1), x = c;
    bd_call_modifier(&x, att("rep_graphique", "est_select"), &v);
  });
  ASSERT_TRUE(selected(c) && selected(l));
  drag({1000, -1000}, {13000, -9000});
  struct row {
    const char *what;
    const bd_value *rep;
    bool a_band, shift_band;
  } rows[] = {{"A", &a, true, true}, {"L", &l, true, false}, {"B", &b, false, true}, {"C", &c, false, false}};
  for (const row &r : rows) EXPECT_EQ(selected(*r.rep), r.a_band) << r.what << " after the band";
  // The handles show on exactly A and L: just outside a corner of A and
  // beside L's end the marks are black; just outside B's and C's corners
  // the sheet is white.
  pf_harness_pump();
  auto black_at = [&](int32_t x, int32_t y) {
    POINT p = client(x, y);
    return (pf_harness_pixel(window_, p.x, p.y) & 0xFFFFFF) == 0;
  };
  EXPECT_TRUE(black_at(2000 - 40, -2000 + 40)) << "A's top-left handle";
  EXPECT_TRUE(black_at(6000 + 40, -6000 - 40)) << "A's bottom-right handle";
  EXPECT_TRUE(black_at(10000 + 54, -8000 - 54)) << "the mark of L's end";
  EXPECT_FALSE(black_at(15000 + 40, -3000 + 40)) << "B's top-right corner";
  EXPECT_FALSE(black_at(11000 - 40, -6000 - 40)) << "B's bottom-left corner";
  EXPECT_FALSE(black_at(2000 - 40, -10000 + 40)) << "C's top-left corner";
  pf_harness_save_png(window_, mm_stress_flags() ? "diagram_rubber_band.stress.png" : "diagram_rubber_band.png");
  // With Shift a band over L and B toggles each of them and keeps A.
  // (Columns: selected after the first band, after the Shift band.)
  pf_harness_key_down(VK_SHIFT);
  drag({6800, -2000}, {16000, -8600});
  pf_harness_key_up(VK_SHIFT);
  for (const row &r : rows) EXPECT_EQ(selected(*r.rep), r.shift_band) << r.what << " after Shift";
  // A band from empty space that encloses nothing deselects everything.
  drag({16000, -9000}, {18000, -11000});
  for (const row &r : rows) EXPECT_FALSE(selected(*r.rep)) << r.what << " after an empty band";
}

TEST_F(ClickTest, CtrlArrowsMoveTheSelectionAndOtherKeysGoOn) {
  bd_value a = add_figure({2000, -6000, 6000, -2000});
  ASSERT_TRUE(selected(a));
  SetFocus(window_);
  auto key = [&](std::vector<int> mods, int vk) {
    for (int m : mods) pf_harness_key_down(m);
    pf_harness_key(vk);
    for (int m : mods) pf_harness_key_up(m);
    pf_harness_pump();
  };
  geo_rect r = surf(a);
  key({VK_CONTROL}, VK_RIGHT);
  EXPECT_EQ(surf(a).x_min, r.x_min + 27);
  key({VK_CONTROL, VK_MENU}, VK_RIGHT);
  EXPECT_EQ(surf(a).x_min, r.x_min + 27 + 135);
  key({VK_CONTROL}, VK_UP);
  EXPECT_EQ(surf(a).y_max, r.y_max + 27);
  key({VK_SHIFT}, VK_RIGHT);
  EXPECT_EQ(surf(a).x_min, r.x_min + 27 + 135) << "without Ctrl nothing moves";
}

TEST_F(ClickTest, AClickBesideTheSheetBeepsAndLeavesTheSelection) {
  bd_value a = add_figure({2000, -6000, 6000, -2000});
  ASSERT_TRUE(selected(a));
  // The sheet's right edge is 2 x 21590; the view shows the grey beyond it.
  ASSERT_EQ(err_protect([&] { diag_zoom_command(ctx_, DIAG_ROLE_REDUCE_TO_FIT); }), 0);
  pf_harness_pump();
  size_t beeps = pf_beep_log().size();
  click(c()->drawing.x_max + 600, -3000);
  EXPECT_EQ(pf_beep_log().size(), beeps + 1);
  EXPECT_TRUE(selected(a));
}

// ---- Double click -------------------------------------------------------------------

TEST_F(ClickTest, ADoubleClickSendsTheSpecifyActionToTheRepresentationClicked) {
  diag_set_method(schema_relation_by_name("rg_figure"), recording_figure_method);
  bd_value role;
  add_figure({2000, -6000, 6000, -2000}, DIAG_BOX_RECTANGLE, &role);
  deselect_all();
  POINT s = screen(2000, -5000);
  pf_harness_click(s.x, s.y);
  pf_harness_click(s.x, s.y);
  pf_harness_pump();
  ASSERT_EQ(g_specified.size(), 1u);
  const diag_action_specify &a = g_specified[0];
  EXPECT_EQ(a.window, window_);
  geo_point w = world_at(client(2000, -5000));
  EXPECT_EQ(a.x, w.x);
  EXPECT_EQ(a.y, w.y);
  EXPECT_EQ(a.ctx, c());
  // On empty space: a beep, no action.
  size_t beeps = pf_beep_log().size();
  s = screen(15000, -10000);
  pf_harness_click(s.x, s.y);
  pf_harness_click(s.x, s.y);
  pf_harness_pump();
  EXPECT_EQ(g_specified.size(), 1u);
  EXPECT_GT(pf_beep_log().size(), beeps);
}

// ---- Tools from a palette --------------------------------------------------------------

class ToolTest : public ClickTest {
 protected:
  void SetUp() override {
    ClickTest::SetUp();
    // A document kind with one pane: cells 9000 (the pointer) and 9001 (a
    // box tool, code 9).
    for (auto &t : tools_) t = diag_tool{9, 0};
    tools_[DIAG_TOOL_POINTER] = {0, 9000};
    tools_[DIAG_TOOL_BOX_FIRST] = {0, 9001};
    pane_ = diag_pane_descriptor{};
    pane_.dialog = dialog_;
    pane_.palette = 1;
    pane_.handler = diag_tools_pane_handler;
    doc_.tools = tools_;
    doc_.tool_count = 15;
    doc_.panes = &pane_;
    doc_.pane_count = 1;
    c()->primary_tool = c()->secondary_tool = c()->previous_tool = tools_[0];
    ASSERT_EQ(err_protect([&] {
                diag_pane_create(doc_.desktop, &pane_);
                diag_pane_open(&pane_, window_, nullptr);
              }),
              0);
    pf_harness_pump();
    ASSERT_NE(pane_.window, HWND(0));
    diag_tool_store(ctx_, DIAG_SEL_PRIMARY, tools_[0]);
    diag_tool_store(ctx_, DIAG_SEL_SECONDARY, tools_[0]);
  }
  void TearDown() override {
    diag_pane_release(&pane_);
    doc_.panes = nullptr;
    doc_.pane_count = 0;
    ClickTest::TearDown();
  }
  // A click on a palette cell (0 to columns_ - 1), a double click with
  // twice, with the keys held.
  void cell(int index, bool twice = false, std::vector<int> keys = {}) {
    HWND grid = GetDlgItem(pane_.window, 1);
    RECT r{};
    GetClientRect(grid, &r);
    int w = (r.right - 1) / columns_;
    POINT p{index * w + w / 2, r.bottom / 2};
    ClientToScreen(grid, &p);
    for (int k : keys) pf_harness_key_down(k);
    pf_harness_click(p.x, p.y);
    pf_harness_pump();
    // The pane stays above the frame that its click activated.
    EXPECT_EQ(WindowFromPoint(p), grid);
    if (twice) pf_harness_click(p.x, p.y);
    pf_harness_pump();
    for (int k : keys) pf_harness_key_up(k);
  }
  diag_tool tools_[15];
  diag_pane_descriptor pane_{};
  uint16_t dialog_ = 9970;  // the pane: the pointer and a box tool
  int columns_ = 2;
};

TEST_F(ToolTest, APaletteToolIsAppliedAtTheClickPointOnceAndAStandingToolStays) {
  doc_.tool_action = recording_tool_action;
  cell(1);
  EXPECT_EQ(diag_tool_pair(ctx_, DIAG_SEL_PRIMARY).tool, 9001);
  click(7000, -5000);
  ASSERT_EQ(g_applied.size(), 1u);
  geo_point w = world_at(client(7000, -5000));
  EXPECT_EQ(g_applied[0].point.x, w.x) << "the click's world point";
  EXPECT_EQ(g_applied[0].point.y, w.y);
  EXPECT_EQ(g_applied[0].tool.tool, 9001);
  EXPECT_EQ(g_applied[0].keys, 0);
  click(7000, -5000);
  ASSERT_EQ(g_applied.size(), 2u);
  EXPECT_EQ(g_applied[1].tool.tool, 9000) << "one use: back to the pointer";
  // A double click on the cell makes it the standing tool.
  cell(1, true);
  click(7000, -5000);
  click(8000, -5000);
  ASSERT_EQ(g_applied.size(), 4u);
  EXPECT_EQ(g_applied[2].tool.tool, 9001);
  EXPECT_EQ(g_applied[3].tool.tool, 9001);
  // Alt applies the previous primary tool once.
  cell(0, true);
  click(7000, -5000);
  EXPECT_EQ(g_applied.back().tool.tool, 9000);
  cell(1);
  click(7000, -5000);
  click(7000, -5000, {VK_MENU});
  EXPECT_EQ(g_applied.back().tool.tool, 9001) << "Alt: the previous primary";
  EXPECT_EQ(g_applied.back().keys, 4);
  click(7000, -5000);
  EXPECT_EQ(g_applied.back().tool.tool, 9000);
}

TEST_F(ToolTest, TheBoxToolDragsOutANewSelectedFigure) {
  bd_value old = add_figure({2000, -6000, 6000, -2000});
  cell(1);
  POINT from = client(8000, -3000), to = client(12000, -7000);
  geo_point wf = world_at(from), wt = world_at(to);
  drag({8000, -3000}, {12000, -7000});
  // The new representation is the only selected one.
  bd_value d = diagram_, rep, role;
  qp_run_once(diag_query(DIAG_Q_SELECTION), &d, &rep, &role);
  ASSERT_FALSE(rep.null1);
  EXPECT_FALSE(same(rep, old));
  EXPECT_FALSE(selected(old));
  geo_rect r = surf(rep);
  EXPECT_EQ(r.x_min, wf.x);
  EXPECT_EQ(r.y_max, wf.y);
  EXPECT_EQ(r.x_max, wt.x);
  EXPECT_EQ(r.y_min, wt.y);
  EXPECT_EQ(diag_role_relation(&role), schema_relation_by_name("rg_figure"));
  EXPECT_EQ(diag_tool_pair(ctx_, DIAG_SEL_PRIMARY).tool, 9000) << "back to the pointer";
}

// A Shift click with a line tool on a free line restyles it instead of
// drawing: the line alone when it is not selected, every free line of the
// diagram when it is; to an orthogonal line its points are squared, to a
// polyline they stay.
TEST_F(ToolTest, AShiftClickWithALineToolRestylesTheFreeLineClicked) {
  tools_[DIAG_TOOL_BOX_FIRST] = {9, 0};
  bd_value a = add_line({{2000, -2000}, {6000, -5000}}), b = add_line({{8000, -2000}, {12000, -6000}});
  auto role_of = [&](const bd_value &rep) {
    bd_value r = rep, a = qp_rec_value(att("rep_graphique", "le_role")), role;
    qp_run_once(qp_std_join, &r, &a, &role);
    return role;
  };
  auto category = [&](const bd_value &rep) {
    bd_value v = diag_test::get(diag_test::get(role_of(rep), att("rg_ligne", "le_ligne")), att("ligne", "categorie"));
    return v.null1 ? -1 : int(bd_rd16(v.data1, 0));
  };
  auto points = [&](const bd_value &rep) {
    bd_value role = role_of(rep);
    uint16_t n = 0;
    mm_handle h = diag_points_read(&role, att("rg_ligne", "les_points"), &n);
    std::vector<diag_point> p(n);
    if (h) {
      std::memcpy(p.data(), mm_deref(h, 0), n * sizeof(diag_point));
      mm_free(h, 0);
    }
    return p;
  };
  auto square = [](const std::vector<diag_point> &p) {
    for (size_t i = 1; i < p.size(); ++i)
      if (p[i].x != p[i - 1].x && p[i].y != p[i - 1].y) return false;
    return p.size() >= 2;
  };
  auto lines = [&] {
    bd_value d = diagram_, rep, surf;
    int n = 0;
    qp_cursor_guard cur(qp_open(diag_query(DIAG_Q_RECTS), &d, &rep, &surf));
    while (cur.next()) ++n;
    return n;
  };
  const int before = lines();
  const std::vector<diag_point> b_points = points(b);
  struct row {
    const char *what;
    int code;          // the line tool on cell 1
    bool select_a;     // a selected before the click
    int a_category, b_category;
  } rows[] = {
      {"the orthogonal tool on a alone", DIAG_TOOL_LINE_FIRST + 1, false, 1, 0},
      {"the polyline tool on a selected: every free line", DIAG_TOOL_LINE_FIRST, true, 0, 0},
      {"the orthogonal tool on a selected: every free line", DIAG_TOOL_LINE_FIRST + 1, true, 1, 1},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.what);
    for (int code = DIAG_TOOL_LINE_FIRST; code <= DIAG_TOOL_LINE_LAST; ++code) tools_[code] = {9, 0};
    tools_[r.code] = {0, 9001};
    deselect_all();
    if (r.select_a) {
      tx([&] {
        bd_value v = bd_value_u16(type_of(att("rep_graphique", "est_select")), 1), x = a;
        bd_call_modifier(&x, att("rep_graphique", "est_select"), &v);
      });
    }
    const std::vector<diag_point> a_before = points(a);
    cell(1);
    click(2000, -2000, {VK_SHIFT});  // a's first point, on a however styled
    EXPECT_EQ(category(a), r.a_category);
    EXPECT_EQ(category(b), r.b_category);
    EXPECT_EQ(lines(), before) << "nothing drawn";
    if (r.a_category == 1) {
      EXPECT_TRUE(square(points(a))) << "a's points squared";
    } else {
      EXPECT_EQ(points(a).size(), a_before.size()) << "a polyline keeps its points";
    }
    if (r.b_category == 0) {
      EXPECT_EQ(points(b).size(), b_points.size()) << "b keeps its points";
    } else {
      EXPECT_TRUE(square(points(b))) << "b's points squared";
    }
  }
}

TEST_F(ToolTest, TheCursorFollowsTheTool) {
  EXPECT_EQ(diag_tool_cursor(&doc_, 0, 9001, fw_cursor_arrow), diag_cursor_draw) << "a box tool draws";
  EXPECT_EQ(diag_tool_cursor(&doc_, 0, 9000, fw_cursor_arrow), fw_cursor_arrow);
  cell(1);
  HCURSOR shown = 0;
  diag_tool_current(ctx_, DIAG_SEL_PRIMARY);
  cursor_get(&shown);
  EXPECT_EQ(shown, diag_cursor_draw);
  cell(0);
  diag_tool_current(ctx_, DIAG_SEL_PRIMARY);
  cursor_get(&shown);
  int16_t value = 0;
  grid_get_cell_value(pane_.window, 1, 9000, &value);
  EXPECT_EQ(shown, HCURSOR(uintptr_t(uint16_t(value)))) << "the pointer shows its cell's cursor";
  // With its pane closed the pointer shows the arrow.
  HWND pane = pane_.window;
  pane_.window = 0;
  diag_tool_current(ctx_, DIAG_SEL_PRIMARY);
  cursor_get(&shown);
  EXPECT_EQ(shown, fw_cursor_arrow);
  pane_.window = pane;
}


// ---- Zoom cells -------------------------------------------------------------------------

// A pane of three cells: the pointer, zoom out and zoom in.
class ZoomCellTest : public ToolTest {
 protected:
  ZoomCellTest() {
    dialog_ = 9973;
    columns_ = 3;
  }
  void SetUp() override {
    ToolTest::SetUp();
    tools_[DIAG_TOOL_BOX_FIRST] = {9, 0};
    tools_[DIAG_TOOL_ZOOM_OUT] = {0, 9001};
    tools_[DIAG_TOOL_ZOOM_IN] = {0, 9002};
  }
  // Then past the double-click time.
  void cell(int index, bool twice, std::vector<int> keys = {}) {
    ToolTest::cell(index, twice, keys);
    pf_harness_advance(1000);
    pf_harness_pump();
  }
  bool enabled(uint16_t tool) { return grid_is_cell_enabled(pane_.window, 1, int16_t(tool)) != 0; }
};

TEST_F(ZoomCellTest, TheZoomCellsRunTheZoomCommandsAndAreGreyWhereTheWindowCannotZoom) {
  ASSERT_EQ(c()->zoom[0], 1);
  ASSERT_GT(c()->fit[0], 2 * c()->fit[1]) << "the sheet is more than twice the window";
  struct row {
    const char *what;
    int cell;
    bool twice;
    std::vector<int> keys;
    int32_t zoom;        // numerator over 1, or 0: the fit ratio
    bool out, in;        // the zoom cells enabled
    int16_t texts;       // the texts-shown flag after
  } rows[] = {
      {"a click on zoom out reduces to half", 1, false, {}, 2, true, true, 0},
      {"Ctrl on zoom out reduces again and keeps the texts shown", 1, false, {VK_CONTROL}, 4, true, true, 1},
      {"a click on zoom in enlarges", 2, false, {}, 2, true, true, 0},
      {"a double click on zoom out reduces to fit", 1, true, {}, 0, false, true, 0},
      {"a double click on zoom in gives the normal size", 2, true, {}, 1, true, false, 1},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.what);
    cell(r.cell, r.twice, r.keys);
    if (r.zoom) {
      EXPECT_EQ(c()->zoom[0], r.zoom);
      EXPECT_EQ(c()->zoom[1], 1);
    } else {
      EXPECT_EQ(c()->zoom[0], c()->fit[0]);
      EXPECT_EQ(c()->zoom[1], c()->fit[1]);
    }
    EXPECT_EQ(enabled(9001), r.out) << "zoom out";
    EXPECT_EQ(enabled(9002), r.in) << "zoom in";
    EXPECT_EQ(c()->texts_shown, r.texts);
    EXPECT_TRUE(enabled(9000)) << "the pointer";
  }
  EXPECT_EQ(diag_tool_pair(ctx_, DIAG_SEL_PRIMARY).tool, 9000) << "the zoom cells are no tools";
}

// ---- Panes ------------------------------------------------------------------------------

// A list pane's rows: the representations' roles made by the test, each
// with its text; the number of fills.
std::vector<bd_value> g_rows;
int g_fills = 0;
void test_fill(diag_pane_state *, mm_handle table) {
  ++g_fills;
  for (size_t i = 0; i < g_rows.size(); ++i) {
    std::string text = "Row " + std::to_string(i);
    mm_handle t = mm_alloc(1, uint32_t(text.size() + 1));
    std::memcpy(mm_deref(t, 1), text.c_str(), text.size() + 1);
    diag_pane_row row{g_rows[i].h1(), t};
    tab_insert(table, -1, &row, 1);
  }
}

class PaneTest : public ToolTest {
 protected:
  void SetUp() override {
    ToolTest::SetUp();
    g_rows.clear();
    g_fills = 0;
  }
  void TearDown() override {
    diag_pane_release(&list_);
    diag_pane_release(&second_);
    ToolTest::TearDown();
  }
  geo_rect rect(HWND w, int16_t flags = 0) {
    geo_rect r{};
    fw_get_rect(w, flags, &r, nullptr);
    return r;
  }
  diag_pane_descriptor list_{}, second_{};
};

TEST_F(PaneTest, PanesArePlacedBelowTheOwnersCornerRightOfOtherPalettesAndReopenWhereTheyWere) {
  geo_rect c = rect(doc_.desktop, FW_PLACE_CLIENT), first = rect(pane_.window);
  EXPECT_NEAR(first.x_min, c.x_min + 200, 30);
  EXPECT_NEAR(first.y_max, c.y_max - 1000, 30);
  // A second palette: right of the first by 500.
  diag_pane_descriptor &second = second_;
  second = pane_;
  second.window = 0;
  second.state = 0;
  second.handler = diag_tools_pane_handler;
  ASSERT_EQ(err_protect([&] {
              diag_pane_create(doc_.desktop, &second);
              diag_pane_open(&second, window_, nullptr);
            }),
            0);
  pf_harness_pump();
  ASSERT_NE(second.window, HWND(0));
  EXPECT_NEAR(rect(second.window, FW_PLACE_CLIENT).x_min, rect(pane_.window, FW_PLACE_CLIENT).x_max + 500, 30);
  // Moved, closed, opened again: where it was.
  geo_rect moved = rect(second.window);
  moved.x_min += 1500;
  moved.x_max += 1500;
  moved.y_min -= 800;
  moved.y_max -= 800;
  fw_set_rect(second.window, FW_PLACE_RECT, 0, &moved);
  geo_rect before = rect(second.window);
  PostMessage(second.window, WM_CLOSE, 0, 0);
  pf_harness_pump();
  EXPECT_EQ(second.window, HWND(0)) << "closed";
  ASSERT_EQ(err_protect([&] { diag_pane_open(&second, window_, nullptr); }), 0);
  pf_harness_pump();
  ASSERT_NE(second.window, HWND(0));
  geo_rect after = rect(second.window);
  EXPECT_EQ(after.x_min, before.x_min);
  EXPECT_EQ(after.y_max, before.y_max);
}

TEST_F(PaneTest, TheMainToolPaletteIsOnlyHidden) {
  tools_[DIAG_TOOL_ZOOM_OUT] = {0, 7777};  // pane 0 holds the zoom cells: the main palette
  HWND w = pane_.window;
  PostMessage(w, WM_CLOSE, 0, 0);
  pf_harness_pump();
  EXPECT_EQ(pane_.window, w) << "still open";
  EXPECT_TRUE(IsWindow(w));
  EXPECT_FALSE(fw_is_shown(w));
}

TEST_F(PaneTest, AListPaneFollowsItsReferenceAndIsNotRefilledWhileHidden) {
  bd_value r1, r2;
  add_figure({2000, -6000, 6000, -2000}, DIAG_BOX_RECTANGLE, &r1);
  add_figure({8000, -6000, 12000, -2000}, DIAG_BOX_RECTANGLE, &r2);
  g_rows = {r1, r2};
  diag_pane_descriptor &list = list_;
  list.dialog = 9971;
  list.list = 1;
  list.fit = 1;
  list.fill = test_fill;
  bd_value project = c()->project, root = c()->root;
  ASSERT_EQ(err_protect([&] {
              diag_pane_create(doc_.desktop, &list);
              diag_pane_open(&list, window_, &project);
            }),
            0);
  pf_harness_pump();
  ASSERT_NE(list.window, HWND(0));
  int32_t n = 0;
  lst_get_count(list.window, 1, &n);
  EXPECT_EQ(n, 2);
  EXPECT_EQ(g_fills, 1);
  // The same reference: no refill; another: refilled.
  diag_pane_bind(list.window, window_, &project);
  EXPECT_EQ(g_fills, 1);
  g_rows.push_back(r1);
  diag_pane_bind(list.window, window_, &root);
  EXPECT_EQ(g_fills, 2);
  lst_get_count(list.window, 1, &n);
  EXPECT_EQ(n, 3);
  // Hidden: bound elsewhere without a refill, refilled when shown.
  fw_show(list.window, 0);
  diag_pane_bind(list.window, window_, &project);
  EXPECT_EQ(g_fills, 2);
  fw_show(list.window, 1);
  EXPECT_EQ(g_fills, 3);
  // Unbound (NULL): an empty list.
  bd_value none;
  diag_pane_bind(list.window, window_, &none);
  lst_get_count(list.window, 1, &n);
  EXPECT_EQ(n, 0);
  // A double click on a row opens its screen: action 13 to its role.
  diag_pane_bind(list.window, window_, &project);
  diag_set_method(schema_relation_by_name("rg_figure"), recording_figure_method);
  RECT lr{};
  HWND lw = GetDlgItem(list.window, 1);
  GetClientRect(lw, &lr);
  POINT p{lr.right / 2, 4};
  ClientToScreen(lw, &p);
  pf_harness_click(p.x, p.y);
  pf_harness_click(p.x, p.y);
  pf_harness_pump();
  pf_harness_save_png(list.window, mm_stress_flags() ? "diagram_list_pane.stress.png" : "diagram_list_pane.png");
  // Each row drew its own text: the rows' pixels differ.
  HWND lc = GetDlgItem(list.window, 1);
  RECT item0{}, item2{};
  SendMessage(lc, LB_GETITEMRECT, 1, LPARAM(&item0));
  SendMessage(lc, LB_GETITEMRECT, 2, LPARAM(&item2));
  bool differ = false;
  for (int x = item0.left; x < item0.right && !differ; ++x)
    for (int y = 0; y < item0.bottom - item0.top && !differ; ++y)
      differ = pf_harness_pixel(lc, x, item0.top + y) != pf_harness_pixel(lc, x, item2.top + y);
  EXPECT_TRUE(differ) << "rows 1 and 2 show different texts";
  ASSERT_EQ(g_specified.size(), 1u);
  EXPECT_EQ(g_specified[0].window, window_) << "the served window";
}


TEST_F(PaneTest, TheDrawingToolsPaneShowsItsEightTools) {
  diag_pane_descriptor &tools = second_;
  tools = diag_pane_descriptor{};
  tools.dialog = 9110;
  tools.palette = 1;
  tools.fit = 1;
  tools.handler = diag_tools_pane_handler;
  ASSERT_EQ(err_protect([&] {
              diag_pane_create(doc_.desktop, &tools);
              diag_pane_open(&tools, window_, nullptr);
            }),
            0);
  pf_harness_pump();
  ASSERT_NE(tools.window, HWND(0));
  for (int16_t id = 9010; id <= 9017; ++id) {
    int16_t value = 0;
    EXPECT_EQ(err_protect([&] { grid_get_cell_value(tools.window, 1, id, &value); }), 0) << id;
    EXPECT_NE(value, 0) << "cell " << id << " shows its cursor";
  }
  pf_harness_save_png(tools.window, mm_stress_flags() ? "diagram_drawing_tools.stress.png" : "diagram_drawing_tools.png");
}

}  // namespace
