// Lines: the geometry of points blocks as tables of cases (axis snapping,
// orthogonal lines, loop and detour removal, the middle of a polyline,
// hits), points blocks through the data base (shared references, bounds),
// and drags and new lines in a drawing window driven by injected mouse and
// keys, checked on the resulting points and on the window's pixels.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/gfx_draw.h"
#include "base/tab.h"
#include "db/bd.h"
#include "db/schema_access.h"
#include "db/schema_lookup.h"
#include "db/schema_set.h"
#include "framework/fw_scroll.h"
#include "model/app_doc.h"
#include "platform/harness.h"
#include "platform/user.h"
#include "presentation/diag_context.h"
#include "presentation/diag_line.h"
#include "presentation/tests/common/diag_fixture.h"

namespace {

using namespace schema_col;
using diag_test::DiagTest;
using pts = std::vector<diag_point>;

std::string show(const pts &p) {
  std::string s;
  for (const diag_point &q : p) s += "(" + std::to_string(q.x) + "," + std::to_string(q.y) + ")";
  return s;
}

TEST(LineGeometry, SnapToAxisTakesTheLargerStep) {
  struct {
    diag_point prev, p, want;
  } cases[] = {
      {{0, 0}, {10, 50}, {0, 50}},     // mostly vertical
      {{0, 0}, {50, 10}, {50, 0}},     // mostly horizontal
      {{0, 0}, {30, -30}, {0, -30}},   // a tie is a vertical step
      {{100, 100}, {-300, 120}, {-300, 100}},
      {{5, 5}, {5, 5}, {5, 5}},
  };
  for (auto &c : cases) {
    diag_point p = c.p;
    diag_snap_to_axis(&c.prev, &p);
    EXPECT_EQ(p.x, c.want.x) << show({c.prev, c.p});
    EXPECT_EQ(p.y, c.want.y) << show({c.prev, c.p});
  }
}

TEST(LineGeometry, OrthogonalLinesEndOnTheRealLastPointWithOneBend) {
  const geo_point tol{100, 100};
  struct {
    pts in;
    bool tolerance;
    pts want;
  } cases[] = {
      // Two points: one bend; the last point stays where it was.
      {{{0, 0}, {1000, 400}}, false, {{0, 0}, {1000, 0}, {1000, 400}}},
      {{{0, 0}, {300, 2000}}, false, {{0, 0}, {0, 2000}, {300, 2000}}},
      // Every inner point snapped to its predecessor.
      {{{0, 0}, {1000, 50}, {1100, 900}, {3000, 1000}},
       false,
       {{0, 0}, {1000, 0}, {1000, 900}, {3000, 900}, {3000, 1000}}},
      // Already vertical: the duplicate makes an empty step that cleaning folds.
      {{{0, 0}, {0, 500}}, false, {{0, 0}, {0, 500}, {0, 500}}},
      {{{0, 0}, {0, 500}}, true, {{0, 0}, {0, 500}}},
      // One point: nothing to make orthogonal.
      {{{7, 7}}, true, {{7, 7}}},
  };
  for (auto &c : cases) {
    pts p = c.in;
    diag_points_orthogonal_vector(&p, c.tolerance ? &tol : nullptr);
    EXPECT_EQ(show(p), show(c.want)) << show(c.in);
    // The block form gives the same points and count.
    mm_module_init();
    mm_handle h = diag_points_make(c.in.data(), uint16_t(c.in.size()));
    uint16_t n = diag_points_orthogonal(h, uint16_t(c.in.size()), c.tolerance ? &tol : nullptr);
    EXPECT_EQ(n, c.want.size());
    EXPECT_EQ(diag_points_count(h), n) << "the block holds exactly the points";
    pts back(n);
    std::memcpy(back.data(), mm_deref(h, 0), n * 8u);
    EXPECT_EQ(show(back), show(c.want));
    mm_free(h, 0);
    mm_module_term();
  }
}

TEST(LineGeometry, LoopRemovalDropsWhatCameBackWithinTheTolerance) {
  const geo_point tol{100, 50};
  struct {
    pts in;
    pts want;
  } cases[] = {
      // Point 4 comes back near point 1: 2..4 go.
      {{{0, 0}, {1000, 0}, {1000, 1000}, {2000, 1000}, {1050, 30}, {3000, 0}},
       {{0, 0}, {1000, 0}, {3000, 0}}},
      // The last point comes back: it goes too.
      {{{0, 0}, {1000, 0}, {1000, 1000}, {1090, 50}}, {{0, 0}, {1000, 0}}},
      // Just outside the box (y 51 > 50): kept.
      {{{0, 0}, {1000, 0}, {1000, 1000}, {1100, 51}}, {{0, 0}, {1000, 0}, {1000, 1000}, {1100, 51}}},
      // Bounds included; the first point is never the loop's anchor.
      {{{0, 0}, {500, 500}, {0, 0}, {600, 550}}, {{0, 0}, {500, 500}}},
      // A point repeated at once (a double click) folds.
      {{{0, 0}, {800, 800}, {800, 800}}, {{0, 0}, {800, 800}}},
      {{{0, 0}, {800, 800}}, {{0, 0}, {800, 800}}},
  };
  for (auto &c : cases) {
    pts p = c.in;
    diag_points_clean_vector(&p, 0, &tol);
    EXPECT_EQ(show(p), show(c.want)) << show(c.in);
  }
}

TEST(LineGeometry, DetourRemovalShortensOverlappingParallelLegs) {
  const geo_point tol{100, 100};
  struct {
    pts in;
    pts want;
  } cases[] = {
      // Out along y 0, up, back along y 80 over the same x range: the
      // detour folds into one run at y 80.
      {{{0, 0}, {2000, 0}, {2000, 80}, {1000, 80}, {1000, 3000}},
       {{0, 80}, {1000, 80}, {1000, 3000}}},
      // The legs are 150 apart: nothing changes.
      {{{0, 0}, {2000, 0}, {2000, 150}, {1000, 150}, {1000, 3000}},
       {{0, 0}, {2000, 0}, {2000, 150}, {1000, 150}, {1000, 3000}}},
      // Within the tolerance but the extents do not overlap: kept.
      {{{0, 0}, {1000, 0}, {1000, 2000}, {3000, 2000}, {3000, 50}, {5000, 50}},
       {{0, 0}, {1000, 0}, {1000, 2000}, {3000, 2000}, {3000, 50}, {5000, 50}}},
      // The vertical pass: two vertical legs 60 apart.
      {{{0, 0}, {0, 2000}, {60, 2000}, {60, 500}, {4000, 500}},
       {{60, 0}, {60, 500}, {4000, 500}}},
      // A closed line keeps its first point.
      {{{0, 0}, {1000, 0}, {1000, 1000}, {0, 1000}, {0, 0}},
       {{0, 0}, {1000, 0}, {1000, 1000}, {0, 1000}, {0, 0}}},
  };
  for (auto &c : cases) {
    pts p = c.in;
    diag_points_clean_vector(&p, DIAG_LINE_ORTHOGONAL, &tol);
    EXPECT_EQ(show(p), show(c.want)) << show(c.in);
  }
}

TEST(LineGeometry, TheCentreBoxStandsOnTheMiddleOfTheLength) {
  struct {
    pts in;
    int32_t w, h;
    geo_rect want;
    int16_t segment;
  } cases[] = {
      {{{0, 0}, {1000, 0}}, 200, 100, {400, -50, 600, 50}, 1},       // the midpoint
      {{{0, 0}, {1000, 0}}, 201, 101, {400, -50, 601, 51}, 1},       // odd sizes: the extra unit right and up
      {{{0, 0}, {1000, 0}, {1000, 3000}}, 0, 0, {1000, 1000, 1000, 1000}, 2},  // L 4000: 1000 up the 2nd
      {{{0, 0}, {0, 0}, {0, 600}}, 0, 0, {0, 300, 0, 300}, 2},       // a zero-length segment is skipped
      // Octagonal length: (1000, 1000) is 1000 + 1000/2 - 1000/16 = 1438.
      {{{0, 0}, {1000, 1000}}, 0, 0, {500, 500, 500, 500}, 1},
      {{{-300, 40}}, 10, 10, {-305, 35, -295, 45}, 0},               // one point
      {{}, 10, 10, {-5, -5, 5, 5}, 0},                               // none: (0, 0)
  };
  for (auto &c : cases) {
    geo_rect r{};
    int16_t seg = -1;
    diag_polyline_centre_box(c.in.data(), uint16_t(c.in.size()), c.w, c.h, &r, &seg);
    EXPECT_EQ(r.x_min, c.want.x_min) << show(c.in);
    EXPECT_EQ(r.y_min, c.want.y_min) << show(c.in);
    EXPECT_EQ(r.x_max, c.want.x_max) << show(c.in);
    EXPECT_EQ(r.y_max, c.want.y_max) << show(c.in);
    EXPECT_EQ(seg, c.segment) << show(c.in);
  }
}

TEST(LineGeometry, HitsOnSegmentsPointsAndCurves) {
  fix_tables_init();
  const geo_point tol{60, 60};
  const pts line{{0, 0}, {1000, 0}, {1000, 1000}, {2000, 1000}};
  struct {
    uint16_t category;
    int16_t selected;
    geo_point click;
    int16_t hit, part;
  } segs[] = {
      {0, 0, {500, 50}, 1, 1},
      {0, 0, {1040, 500}, 1, 2},
      {0, 0, {1000, 0}, 1, 1},  // the shared corner: the first segment
      {0, 0, {500, 200}, 0, 0},
      // A curve not selected is hit near the drawn curve only: the
      // polygon's corner is far from it.
      {DIAG_LINE_CURVE, 0, {1000, 0}, 0, 0},
      // Selected, the same curve is hit on its polygon.
      {DIAG_LINE_CURVE, 1, {1000, 0}, 1, 1},
  };
  for (auto &c : segs) {
    int16_t part = 0;
    EXPECT_EQ(diag_line_hit(line.data(), 4, c.category, c.selected, &c.click, &tol, &part), c.hit)
        << c.click.x << "," << c.click.y << " cat " << c.category;
    if (c.hit) {
      EXPECT_EQ(part, c.part);
    }
  }
  // Near the drawn curve an unselected curve answers part -1.
  std::vector<geo_point> drawn;
  uint16_t n = geo_curve_generate(line.data(), 4, &drawn);
  ASSERT_GT(n, 4);
  int16_t part = 0;
  EXPECT_EQ(diag_line_hit(line.data(), 4, DIAG_LINE_CURVE, 0, &drawn[n / 2], &tol, &part), 1);
  EXPECT_EQ(part, -1);
  // Fewer than 2 points are never hit.
  EXPECT_EQ(diag_line_hit(line.data(), 1, 0, 0, &line[0], &tol, &part), 0);

  struct {
    uint16_t category;
    geo_point click;
    int16_t hit, index;
  } marks[] = {
      {0, {0, 0}, 1, 0},
      {0, {-60, -60}, 1, 0},        // the box's lower corner, edges included
      {0, {87, 87}, 1, 0},          // the box reaches tolerance + 27 up and right
      {0, {88, 0}, 0, 0},
      {0, {1010, 990}, 1, 2},
      {DIAG_LINE_FIXED_ENDS, {0, 0}, 0, 0},  // fixed ends are never picked
      {DIAG_LINE_FIXED_ENDS, {2000, 1000}, 0, 0},
      {DIAG_LINE_FIXED_ENDS, {1000, 0}, 1, 1},
  };
  for (auto &c : marks) {
    int16_t index = -1;
    EXPECT_EQ(diag_line_hit_points(line.data(), 4, c.category, &c.click, &tol, &index), c.hit)
        << c.click.x << "," << c.click.y;
    if (c.hit) {
      EXPECT_EQ(index, c.index);
    }
  }
}

TEST(LineGeometry, DragWindowsKeepEndDirectionsAndLinkNeighbours) {
  struct {
    pts in;
    uint16_t category, index;
    pts line;  // after the insertions
    uint16_t first, count, dragged;
    int16_t prev, next;
  } cases[] = {
      // A free line: the point and one neighbour each side.
      {{{0, 0}, {100, 0}, {200, 50}, {300, 0}}, 0, 2, {{0, 0}, {100, 0}, {200, 50}, {300, 0}}, 1, 3, 1,
       0, 0},
      // The second point of an orthogonal line drags a copy of the first.
      {{{0, 0}, {1000, 0}, {1000, 1000}, {2000, 1000}, {2000, 2000}},
       DIAG_LINE_ORTHOGONAL, 1,
       {{0, 0}, {0, 0}, {1000, 0}, {1000, 1000}, {2000, 1000}, {2000, 2000}}, 0, 5, 2,
       DIAG_LINK_Y, DIAG_LINK_X},
      // The second last drags a copy of the last.
      {{{0, 0}, {1000, 0}, {1000, 1000}, {2000, 1000}},
       DIAG_LINE_ORTHOGONAL, 2,
       {{0, 0}, {1000, 0}, {1000, 1000}, {2000, 1000}, {2000, 1000}}, 0, 5, 2, DIAG_LINK_X,
       DIAG_LINK_Y},
      // Point 0: no previous link.
      {{{0, 0}, {0, 1000}, {1000, 1000}}, DIAG_LINE_ORTHOGONAL, 0,
       {{0, 0}, {0, 1000}, {1000, 1000}}, 0, 3, 0, DIAG_LINK_NONE, DIAG_LINK_X},
  };
  for (auto &c : cases) {
    pts p = c.in;
    uint16_t index = c.index;
    diag_line_feedback f{};
    diag_line_drag_window(&p, c.category, &index, &f);
    EXPECT_EQ(show(p), show(c.line)) << show(c.in);
    EXPECT_EQ(f.first, c.first);
    EXPECT_EQ(f.count, c.count);
    EXPECT_EQ(f.dragged - f.points, c.dragged);
    EXPECT_EQ(f.link_prev, c.prev) << show(c.in);
    EXPECT_EQ(f.link_next, c.next) << show(c.in);
  }
}

// ---- Blocks through the data base, drags and new lines in a window ---------------

using diag_test::att;
using diag_test::rel;

pts points_of(mm_handle h) {
  pts p(diag_points_count(h));
  if (!p.empty()) std::memcpy(p.data(), mm_deref(h, 0), p.size() * 8);
  return p;
}

class LineWindowTest : public DiagTest {
 protected:
  void SetUp() override {
    DiagTest::SetUp();
    doc_.window_handler = app_model_window_handler;
    ASSERT_EQ(err_protect([&] {
                diag_install_methods(&doc_);
                doc_.desktop = desktop();
                bd_db_select(bd_call_db_create(schema_current_handle()));
                bd_tx_begin();
                diagram_ = diag_test::make_model();
                bd_tx_end();
              }),
              0);
    ctx_ = diag_context_find(&diagram_);
    ASSERT_NE(ctx_, 0u);
    auto *c = static_cast<diag_context *>(mm_deref(ctx_, 0));
    window_ = c->window;
    dc_ = int32_t(c->dc);
    ASSERT_NE(window_, HWND(0));
    pf_harness_pump();
    params_.window = window_;
    params_.dc = dc_;
    gfx_get_window(dc_, &params_.area);  // what the window shows
    params_.tolerance = geo_point{67, 67};
    // A clean white client to read the feedback's pixels on.
    RECT r;
    GetClientRect(window_, &r);
    HDC hdc = GetDC(window_);
    PatBlt(hdc, 0, 0, r.right, r.bottom, WHITENESS);
    ReleaseDC(window_, hdc);
  }
  void TearDown() override {
    EXPECT_EQ(err_protect([&] {
                // Deleting the diagram drops its context and closes its window.
                bd_tx_begin();
                bd_call_detruire(&diagram_);
                bd_tx_end();
              }),
              0);
    err_protect([&] { diag_uninstall_methods(&doc_); });
    DiagTest::TearDown();
  }

  // A world point as a screen point of the window's client.
  POINT screen(geo_point p) {
    int16_t x = 0, y = 0;
    {
      gfx_dc_lock dc(dc_);
      gfx_point_to_device(dc.dc, &p, &x, &y);
    }
    POINT s{x, y};
    ClientToScreen(window_, &s);
    return s;
  }
  // A world point at a fraction of the shown area.
  geo_point at(int fx, int fy) {
    const geo_rect &a = params_.area;
    return geo_point{a.x_min + int32_t((int64_t(a.x_max) - a.x_min) * fx / 100),
                     a.y_min + int32_t((int64_t(a.y_max) - a.y_min) * fy / 100)};
  }
  // The world point of the pixel that p falls on (what a click there reports).
  geo_point snapped(geo_point p) {
    int16_t x = 0, y = 0;
    gfx_dc_lock dc(dc_);
    gfx_point_to_device(dc.dc, &p, &x, &y);
    geo_point w{};
    gfx_point_from_device(dc.dc, &w, x, y);
    return w;
  }
  // The press that starts a tool: taken from the queue as the window's
  // click takes it (dispatched, the window's own pointer tool would run).
  void press(geo_point p) {
    POINT s = screen(p);
    pf_harness_mouse_down(s.x, s.y);
    MSG m;
    while (PeekMessage(&m, 0, 0, 0, PM_REMOVE)) {
      if (m.message == WM_LBUTTONDOWN && m.hwnd == window_) break;
      DispatchMessage(&m);
    }
  }
  void down(geo_point p) {
    POINT s = screen(p);
    pf_harness_mouse_down(s.x, s.y);
  }
  void move(geo_point p) {
    POINT s = screen(p);
    pf_harness_mouse_move(s.x, s.y);
  }
  void release(geo_point p) {
    POINT s = screen(p);
    pf_harness_mouse_up(s.x, s.y);
  }
  uint32_t pixel(geo_point p) {
    int16_t x = 0, y = 0;
    gfx_dc_lock dc(dc_);
    gfx_point_to_device(dc.dc, &p, &x, &y);
    return pf_harness_pixel(window_, x, y) & 0xFFFFFF;
  }
  // Whether the client shows only white.
  bool all_white() {
    RECT r;
    GetClientRect(window_, &r);
    for (int y = 0; y < r.bottom; y += 1)
      for (int x = 0; x < r.right; x += 1)
        if ((pf_harness_pixel(window_, x, y) & 0xFFFFFF) != 0xFFFFFF) return false;
    return true;
  }

  bd_value diagram_;
  mm_handle ctx_ = 0;
  HWND window_ = 0;
  int32_t dc_ = 0;
  diag_line_drag_params params_{};
};

TEST_F(LineWindowTest, BlocksAreSharedByReferenceAndWrittenAsPrivateCopies) {
  err_code code = err_protect([&] {
    bd_tx_begin();
    bd_value rep, role;
    bd_call_ajouter(&rep, rel("rep_graphique"));
    bd_call_ajouter(&role, rel("rg_ligne"));
    diag_test::set(role, att("rg_ligne", "le_rep_graphique"), rep);
    uint32_t a = att("rg_ligne", "les_points");
    uint16_t n = 9;
    EXPECT_EQ(diag_points_read(&role, a, &n), 0u) << "NULL: no block";
    EXPECT_EQ(n, 0);
    const pts line{{100, -200}, {3000, -200}, {3000, -5000}};
    diag_points_write(&role, a, diag_points_make(line.data(), 3));
    mm_handle h = diag_points_read(&role, a, &n);
    ASSERT_NE(h, 0u);
    EXPECT_EQ(n, 3);
    EXPECT_EQ(mm_refcount(h), 2) << "the reader holds a reference of its own";
    mm_handle mine = diag_points_unshare(h);
    EXPECT_NE(mine, h) << "a shared block is copied";
    EXPECT_EQ(mm_refcount(h), 1);
    mine = diag_points_translate(mine, 10, 20);
    EXPECT_EQ(show(points_of(mine)), "(110,-180)(3010,-180)(3010,-4980)");
    EXPECT_EQ(show(points_of(h)), show(line)) << "the stored value is untouched";
    mine = diag_points_straighten(mine);
    EXPECT_EQ(show(points_of(mine)), "(110,-180)(3010,-4980)");
    mine = diag_points_straighten(mine);
    EXPECT_EQ(diag_points_count(mine), 2) << "two points stay";
    diag_points_write(&role, a, mine);
    diag_line_store_bounds(&role, a, att("rg_ligne", "le_rep_graphique"),
                           att("rep_graphique", "surf"));
    bd_value r;
    bd_call_consulter(&rep, att("rep_graphique", "surf"), &r);
    geo_rect b{};
    std::memcpy(&b, r.data1, sizeof b);
    EXPECT_EQ(b.x_min, 110);
    EXPECT_EQ(b.y_min, -4980);
    EXPECT_EQ(b.x_max, 3010);
    EXPECT_EQ(b.y_max, -180);
    err_raise(0x7701);
  });
  EXPECT_EQ(code, 0x7701);
}

TEST_F(LineWindowTest, APointDragMovesThePointAndABelowToleranceDragChangesNothing) {
  const pts line{at(20, 30), at(50, 60), at(80, 30)};
  mm_handle h = diag_points_make(line.data(), 3);
  geo_point to = at(50, 80);
  params_.click = snapped(line[1]);
  press(line[1]);
  move(at(50, 70));
  move(to);
  release(to);
  mm_handle got = diag_line_drag_point(h, 0, 1, &params_);
  ASSERT_NE(got, 0u);
  pts p = points_of(got);
  ASSERT_EQ(p.size(), 3u);
  geo_point want = snapped(to);
  EXPECT_EQ(p[1].x, want.x);
  EXPECT_EQ(p[1].y, want.y);
  EXPECT_EQ(show({p[0], p[2]}), show({line[0], line[2]}));
  EXPECT_EQ(show(points_of(h)), show(line)) << "the line's block is only read";
  EXPECT_TRUE(all_white()) << "the feedback is gone";
  mm_free(got, 0);

  // One pixel (about 26 units) is below the tolerance of 67.
  params_.click = snapped(line[1]);
  press(line[1]);
  geo_point near{line[1].x + 27, line[1].y};
  move(near);
  release(near);
  EXPECT_EQ(diag_line_drag_point(h, 0, 1, &params_), 0u);
  // Escape cancels a real move.
  press(line[1]);
  move(to);
  pf_harness_key(VK_ESCAPE);
  release(to);
  EXPECT_EQ(diag_line_drag_point(h, 0, 1, &params_), 0u);
  pf_harness_pump();
  EXPECT_TRUE(all_white());
  mm_free(h, 0);
}

TEST_F(LineWindowTest, ASegmentDragPullsANewStepOutOfAnOrthogonalLine) {
  // A vertical run from the bottom to the top of the shown area.
  geo_point a = snapped(at(30, 20)), b = snapped(at(30, 80));
  b.x = a.x;
  const pts line{a, b};
  mm_handle h = diag_points_make(line.data(), 2);
  geo_point mid = snapped(geo_point{a.x, (a.y + b.y) / 2});
  int16_t part = 0;
  ASSERT_EQ(diag_line_hit(line.data(), 2, DIAG_LINE_ORTHOGONAL, 0, &mid, &params_.tolerance, &part), 1);
  EXPECT_EQ(part, 1);
  params_.click = mid;
  press(mid);
  geo_point to = snapped(at(60, 50));
  move(to);
  release(to);
  mm_handle got = diag_line_drag_segment(h, DIAG_LINE_ORTHOGONAL, part, &params_);
  ASSERT_NE(got, 0u);
  // The start's copy moves across, the two new points follow the drag:
  // a bump out to the right with every step horizontal or vertical.
  pts p = points_of(got);
  EXPECT_EQ(show(p), show({a, {to.x, a.y}, {to.x, mid.y}, {a.x, mid.y}, b}));
  for (size_t i = 1; i < p.size(); ++i)
    EXPECT_TRUE(p[i].x == p[i - 1].x || p[i].y == p[i - 1].y) << show(p);
  mm_free(got, 0);
  mm_free(h, 0);
}

TEST_F(LineWindowTest, TheSecondPointOfAnOrthogonalLineLeavesTheStartInItsDirection) {
  geo_point a = snapped(at(20, 50)), b = snapped(at(50, 50)), c = snapped(at(50, 80));
  b.y = a.y;
  c.x = b.x;
  const pts line{a, b, c, snapped(at(80, 80))};
  pts in = line;
  in[3].y = c.y;
  mm_handle h = diag_points_make(in.data(), 4);
  params_.click = b;
  press(b);
  geo_point to = snapped(at(60, 40));
  move(to);
  release(to);
  mm_handle got = diag_line_drag_point(h, DIAG_LINE_ORTHOGONAL, 1, &params_);
  ASSERT_NE(got, 0u);
  pts p = points_of(got);
  // a stays where it was: a copy of it takes the drag's y (the link of a
  // horizontal step), so the line leaves a by a new step to the dragged point.
  ASSERT_GE(p.size(), 3u);
  EXPECT_EQ(show({p[0], p[1], p[2]}), show({a, {a.x, to.y}, to}));
  for (size_t i = 1; i < p.size(); ++i)
    EXPECT_TRUE(p[i].x == p[i - 1].x || p[i].y == p[i - 1].y) << show(p);
  mm_free(got, 0);
  mm_free(h, 0);
}

int16_t go_on(int16_t, geo_point *, uint16_t, mm_handle table, void *data) {
  *static_cast<int *>(data) += table ? 1 : 100;
  return DIAG_TRACK_GO_ON;
}

TEST_F(LineWindowTest, ANewLineTakesAPointPerPressAndEndsAtTheDoubleClick) {
  geo_point p0 = snapped(at(10, 10)), p1 = snapped(at(40, 60)), p2 = snapped(at(70, 20));
  params_.click = p0;
  press(p0);
  release(p0);
  move(p1);
  down(p1);
  release(p1);
  move(p2);
  down(p2);
  release(p2);
  down(p2);  // the second press of a double click
  release(p2);
  int asked = 0;
  mm_handle table = 99;
  uint16_t n = 0;
  mm_handle got = 0;
  got = diag_line_track_new(window_, dc_, 0, &params_.tolerance, &params_.area, &p0, go_on, &asked,
                            &table, 0, DIAG_TRACK_FINISH, &n);
  EXPECT_EQ(table, 0u) << "the table is gone";
  ASSERT_NE(got, 0u);
  EXPECT_EQ(show(points_of(got)), show({p0, p1, p2})) << "the double click's repeat folds";
  EXPECT_EQ(n, 3);
  // Asked at the start, at each press and release, and at the double click.
  EXPECT_EQ(asked, 1 + 1 + 4 + 1);
  MSG left;
  while (PeekMessage(&left, window_, WM_LBUTTONUP, WM_LBUTTONUP, PM_REMOVE)) {
  }
  EXPECT_TRUE(all_white()) << "the rubber line is erased";
  mm_free(got, 0);

  // Escape cancels: no block, no table.
  press(p0);
  release(p0);
  move(p1);
  pf_harness_key(VK_ESCAPE);
  got = diag_line_track_new(window_, dc_, 0, &params_.tolerance, &params_.area, &p0, go_on, &asked,
                            &table, 0, DIAG_TRACK_FINISH, &n);
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(table, 0u);
  pf_harness_pump();
  EXPECT_TRUE(all_white());
}

int16_t finish_at_release(int16_t code, geo_point *, uint16_t count, mm_handle, void *) {
  return (code & FW_TRACK_LEFT_UP) && count >= 1 ? DIAG_TRACK_FINISH : DIAG_TRACK_GO_ON;
}

TEST_F(LineWindowTest, AnOrthogonalLineFinishedByItsCallbackEndsSquared) {
  geo_point p0 = snapped(at(10, 10)), p1 = snapped(at(60, 70));
  press(p0);
  move(p1);
  release(p1);
  mm_handle table = 0;
  uint16_t n = 0;
  mm_handle got = diag_line_track_new(window_, dc_, DIAG_LINE_ORTHOGONAL, &params_.tolerance,
                                      &params_.area, &p0, finish_at_release, nullptr, &table, 0,
                                      DIAG_TRACK_FINISH, &n);
  ASSERT_NE(got, 0u);
  // The release appended its snapped point; made orthogonal it joins the
  // real last point with one bend.
  pts p = points_of(got);
  ASSERT_EQ(p.size(), 3u) << show(p);
  EXPECT_EQ(show({p.front()}), show({p0}));
  for (size_t i = 1; i < p.size(); ++i)
    EXPECT_TRUE(p[i].x == p[i - 1].x || p[i].y == p[i - 1].y) << show(p);
  mm_free(got, 0);
}

TEST_F(LineWindowTest, MarksAreCrossesAndAGreyLineThatASecondCallRemoves) {
  const pts line{snapped(at(20, 50)), snapped(at(50, 50)), snapped(at(80, 50))};
  geo_point half{135, 135};  // about 5 pixels
  for (uint16_t category : {uint16_t(0), uint16_t(DIAG_LINE_FIXED_ENDS)}) {
    diag_line_draw_marks(dc_, line.data(), 3, category, &half, 0);
    // The cross's arm 3 pixels up-right of each point is black; the line grey.
    auto arm = [&](geo_point p) { return pixel(geo_point{p.x + 3 * 2540 / 96, p.y + 3 * 2540 / 96}); };
    EXPECT_EQ(arm(line[1]), 0u);
    EXPECT_EQ(arm(line[0]), category ? 0xFFFFFFu : 0u) << "fixed ends show no cross";
    EXPECT_EQ(arm(line[2]), category ? 0xFFFFFFu : 0u);
    EXPECT_EQ(pixel(geo_point{(line[0].x + line[1].x) / 2, line[0].y}), 0xC0C0C0u);
    pf_harness_save_png(window_, category ? "diagram_line_marks_fixed.png" : "diagram_line_marks.png");
    diag_line_draw_marks(dc_, line.data(), 3, category, &half, 0);
    EXPECT_TRUE(all_white()) << "the second call removes them";
  }
  // Drawn plainly in black, outlined thicker.
  gfx_color black{0, 0, 0};
  diag_line_draw(dc_, line.data(), 3, 0, &black, 1);
  geo_point side{(line[0].x + line[1].x) / 2, line[0].y + 27};
  EXPECT_EQ(pixel(side), 0u) << "an outlined line is about 3 pixels wide";
}

TEST_F(LineWindowTest, TheLineMethodDispatchesActionsOnTheStoredPoints) {
  const geo_point a = snapped(at(20, 30)), b = snapped(at(50, 30)), c = snapped(at(50, 70));
  err_code code = err_protect([&] {
    bd_tx_begin();
    bd_value role;
    bd_call_ajouter(&role, rel("rg_ligne"));
    uint32_t attr = att("rg_ligne", "les_points");
    const pts line{a, b, c};
    diag_points_write(&role, attr, diag_points_make(line.data(), 3));
    auto stored = [&] {
      uint16_t n = 0;
      mm_handle h = diag_points_read(&role, attr, &n);
      pts p = points_of(h);
      if (h) mm_free(h, 0);
      return p;
    };
    // Draw: black on white along the first segment.
    gfx_color black{0, 0, 0}, white{0xFFFF, 0xFFFF, 0xFFFF};
    geo_rect r{};
    int16_t outlined = 0, selected = 0;
    diag_action_draw draw{DIAG_ACT_DRAW, uint32_t(dc_), &r, &black, &white, &black, &outlined, nullptr};
    EXPECT_EQ(diag_line_method(&role, attr, 0, reinterpret_cast<diag_action *>(&draw)), 1);
    EXPECT_EQ(pixel(geo_point{(a.x + b.x) / 2, a.y}), 0u);
    // Hit on the second segment; a miss answers 0.
    diag_action_hit hit{};
    hit.code = DIAG_ACT_HIT;
    hit.x = c.x + 20;
    hit.y = (b.y + c.y) / 2;
    hit.tol_x = hit.tol_y = 67;
    hit.selected = &selected;
    hit.outlined = &outlined;
    hit.window = window_;
    hit.dc = uint32_t(dc_);
    hit.area = params_.area;
    EXPECT_EQ(diag_line_method(&role, attr, 0, reinterpret_cast<diag_action *>(&hit)), 1);
    EXPECT_EQ(hit.part, 2);
    hit.x = c.x + 500;
    EXPECT_EQ(diag_line_method(&role, attr, 0, reinterpret_cast<diag_action *>(&hit)), 0);
    // A point hit, then its drag through the mark (injected) writes the points.
    diag_action_mark_hit mark{};
    mark.code = DIAG_ACT_MARK_HIT;
    mark.x = c.x;
    mark.y = c.y;
    mark.tol_x = mark.tol_y = 67;
    mark.outlined = &outlined;
    mark.window = window_;
    mark.dc = uint32_t(dc_);
    mark.area = params_.area;
    EXPECT_EQ(diag_line_method(&role, attr, 0, reinterpret_cast<diag_action *>(&mark)), 1);
    EXPECT_EQ(mark.handle, 2);
    geo_point to = snapped(at(70, 70));
    press(c);
    move(to);
    release(to);
    mark.code = DIAG_ACT_MARK_DRAG;
    EXPECT_EQ(diag_line_method(&role, attr, 0, reinterpret_cast<diag_action *>(&mark)), 1);
    EXPECT_EQ(show(stored()), show({a, b, to}));
    // Translation and straightening write private copies.
    diag_action_translate tr{};
    tr.code = DIAG_ACT_TRANSLATE;
    tr.dx = 100;
    tr.dy = -200;
    EXPECT_EQ(diag_line_method(&role, attr, 0, reinterpret_cast<diag_action *>(&tr)), 1);
    EXPECT_EQ(show(stored()), show({{a.x + 100, a.y - 200}, {b.x + 100, b.y - 200}, {to.x + 100, to.y - 200}}));
    diag_action_rep st{DIAG_ACT_STRAIGHTEN, &role, nullptr};
    EXPECT_EQ(diag_line_method(&role, attr, 0, reinterpret_cast<diag_action *>(&st)), 1);
    EXPECT_EQ(stored().size(), 2u);
    // What the line answers without doing anything, and without an occurrence.
    diag_action_rep sel{DIAG_ACT_SELECT_ALL, &role, nullptr};
    EXPECT_EQ(diag_line_method(&role, attr, 0, reinterpret_cast<diag_action *>(&sel)), 1);
    diag_action_rep del{DIAG_ACT_MAY_DELETE, &role, nullptr};
    EXPECT_EQ(diag_line_method(&role, attr, 0, reinterpret_cast<diag_action *>(&del)), 0);
    EXPECT_EQ(diag_line_method(nullptr, attr, 0, reinterpret_cast<diag_action *>(&sel)), 0);
    err_raise(0x7701);
  });
  EXPECT_EQ(code, 0x7701);
}

}  // namespace
