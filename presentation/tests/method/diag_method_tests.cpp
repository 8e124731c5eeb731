// The generic methods' answers, the representation watchers (numbering in
// layers, flags defaulted, rectangles snapped and kept inside or growing
// the drawing during an import, default representations of new objects,
// selection marks toggled on the screen, invalidation of old and new
// areas), a line following its ends, figure outline hits, box handles and
// the grid snapping rule.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include "base/env.h"
#include "base/gfx_dc.h"
#include "base/tab.h"
#include "db/bd_watch.h"
#include "db/qp.h"
#include "db/schema_access.h"
#include "db/schema_lookup.h"
#include "platform/gdi.h"
#include "platform/harness.h"
#include "platform/user.h"
#include "presentation/diag_box.h"
#include "presentation/diag_context.h"
#include "presentation/diag_line.h"
#include "presentation/diag_method.h"
#include "presentation/diag_query.h"
#include "presentation/tests/common/diag_model.h"
#include "transfer/xfer_import.h"

namespace {

using namespace schema_col;
using diag_test::ModelTest;
using diag_test::bool_value;
using diag_test::flag_of;
using diag_test::rect_of;
using diag_test::slot_get;
using diag_test::slot_rect;
using diag_test::slot_set;

// Changes representations inside a transaction and, once it has committed, reads back attributes,
// context fields, window pixels or update areas to see what the watchers did. Questions to a
// role's method go through diag_call_method with an action struct whose code selects the question.
// MethodTest supplies the transaction helper and puts global state back; ShownTest adds a diagram
// with a window and a prepared view. The BoxTest cases need neither and call the rectangle
// arithmetic directly. World coordinates have y growing upwards and the sheet below zero, so a
// rectangle's top is its y_max, while pixels count downwards.
uint32_t rel(const char *n) { return schema_relation_by_name(n); }
diag_context *ctx_at(mm_handle h) { return static_cast<diag_context *>(mm_deref(h, 0)); }

class MethodTest : public ModelTest {
 protected:
  // The import flag and the method table are global and outlive a test, so both are put back here,
  // before the base class takes the model down. The methods are set again whether or not the test
  // replaced them, which also covers a test that stopped early.
  void TearDown() override {
    xfer_import_active = 0;
    for (auto &[name, fn] : std::vector<std::pair<const char *, diag_method>>{
             {"rg_figure", diag_rg_figure_method}, {"rg_ligne", diag_rg_ligne_method}})
      diag_set_method(rel(name), fn);
    ModelTest::TearDown();
  }
  // Runs f in a committed transaction.
  void tx(const std::function<void()> &f) {
    // An error raised in f or at the commit comes out as a nonzero code. The assertion then leaves
    // only this helper, and the calling test goes on with its next statement.
    ASSERT_EQ(err_protect([&] {
                bd_tx_begin();
                f();
                bd_tx_end();
              }),
              0);
  }
};

TEST_F(MethodTest, TheGenericMethodsAnswerTheProtocolsTests) {
  bd_value diagram = make_model(false), fig, img, text, line_role, title_role;
  tx([&] {
    make_figure(diagram, {1000, -3000, 3000, -1000}, 2, &fig);
    make_text(diagram, {1000, -6000, 3000, -5000}, "Hello", &text);
  });
  // A title block role and a line role without their objects' content.
  tx([&] {
    // The object and its representation are created first because the role's query takes both as
    // arguments. The queries get addresses, so copies of the root and the diagram are passed and
    // the fixture's own values stay out of their reach.
    bd_value root = root_, d = diagram, rep, obj, surf = slot_rect(DIAG_A_REP_SURF, {5000, -9000, 9000, -7000});
    qp_open(creation_query(8), &obj, &root);
    qp_open(creation_query(0), &rep, &root, &d, &surf);
    qp_open(creation_query(7), &title_role, &root, &rep, &obj);
    bd_value cat = bd_value_u16(sc32(diag_schema.attr[DIAG_A_IMAGE_CATEGORIE], ATTR::pmtype), 1), pic, s2 = surf;
    bd_value rep2, obj2;
    qp_open(creation_query(14), &obj2, &root, &cat);
    qp_open(creation_query(0), &rep2, &root, &d, &s2);
    qp_open(creation_query(15), &img, &root, &rep2, &obj2, &pic, &s2);
  });
  // Each row is one question to one role with the expected answer. The figure may be outlined,
  // while the picture, the text and the title block may not. The last two rows send bare numbers
  // as codes and expect 0, which is also the plain no.
  struct row {
    const char *relation;
    bd_value *role;
    int16_t code, expected;
  } rows[] = {
      {"rg_figure", &fig, DIAG_ACT_EXCLUDED, 0},     {"rg_figure", &fig, DIAG_ACT_MAY_OUTLINE, 1},
      {"rg_figure", &fig, DIAG_ACT_SELECT_ALL, 1},   {"rg_figure", &fig, DIAG_ACT_SNAPS, 0},
      {"rg_figure", &fig, DIAG_ACT_MAY_DELETE, 1},   {"rg_figure", &fig, DIAG_ACT_MAY_HIDE, 1},
      {"rg_image", &img, DIAG_ACT_MAY_OUTLINE, 0},   {"rg_image", &img, DIAG_ACT_SELECT_ALL, 1},
      {"rg_image", &img, DIAG_ACT_MAY_DELETE, 1},    {"rg_text_libre", &text, DIAG_ACT_MAY_OUTLINE, 0},
      {"rg_text_libre", &text, DIAG_ACT_EXCLUDED, 0}, {"rg_text_libre", &text, DIAG_ACT_SELECT_ALL, 1},
      {"rg_cartouche", &title_role, DIAG_ACT_MAY_OUTLINE, 0}, {"rg_cartouche", &title_role, DIAG_ACT_MAY_DELETE, 1},
      {"rg_cartouche", &title_role, DIAG_ACT_SELECT_ALL, 1},
      {"rg_figure", &fig, 20000, 0},                 {"rg_text_libre", &text, 101, 0},
  };
  for (row &r : rows) {
    SCOPED_TRACE(testing::Message() << r.relation << " action " << r.code);
    // The method receives a diag_action pointer and reads the code through it, so each specific
    // action struct has to begin with the code for this cast to work.
    diag_action_rep a{r.code, r.role, nullptr};
    EXPECT_EQ(diag_call_method(rel(r.relation), r.role, reinterpret_cast<diag_action *>(&a)), r.expected);
  }
  // rep_graphique answers only its class actions.
  diag_action a{DIAG_ACT_SELECT_ALL};
  // The same code that the roles above answer with 1 gets 0 from this relation, here asked without
  // an occurrence.
  EXPECT_EQ(diag_call_method(rel("rep_graphique"), nullptr, &a), 0);
}

TEST_F(MethodTest, LayersOrderTheDrawingBeforeCreationTime) {
  bd_value diagram = make_model(false), first, second, third;
  tx([&] {
    first = make_figure(diagram, {1000, -3000, 3000, -1000}, 1);  // layer 48
    bd_value root = root_, d = diagram, rep, obj, role, pic;
    bd_value surf = slot_rect(DIAG_A_REP_SURF, {5000, -9000, 9000, -7000});
    bd_value cat = bd_value_u16(sc32(diag_schema.attr[DIAG_A_IMAGE_CATEGORIE], ATTR::pmtype), 1);
    qp_open(creation_query(14), &obj, &root, &cat);
    qp_open(creation_query(0), &rep, &root, &d, &surf);
    qp_open(creation_query(15), &role, &root, &rep, &obj, &pic, &surf);
    second = rep;  // layer 40
  });
  tx([&] { third = make_figure(diagram, {1000, -3000, 3000, -1000}, 1); });
  // The number carries the layer in its top byte and the counter in the lower 24 bits. Layer 48
  // starts at 805306368 and layer 40 at 671088640, so sorting by the plain number puts layers
  // first and creation order second.
  auto numero = [](const bd_value &r) { return bd_rd32(slot_get(r, DIAG_A_REP_NUMERO).data1, 0); };
  EXPECT_EQ(numero(first) >> 24, 48u);
  EXPECT_EQ(numero(second) >> 24, 40u);
  // Objects and representations draw their numbers from one counter.
  uint32_t counter = bd_rd32(slot_get(diagram, DIAG_A_NO_RG).data1, 0);
  EXPECT_GT(numero(third) & 0xFFFFFF, numero(first) & 0xFFFFFF) << "the counter only grows";
  // Three objects and three representations have been numbered by now, hence at least six.
  EXPECT_GE(counter, 6u);
  // Drawing order: the picture under both figures, created first or not.
  mm_handle h = diag_context_find(&diagram);
  // The first three values are inputs: the context, the diagram and a rectangle large enough to
  // cover the whole 21590 by 27940 sheet. The others are filled for each row, and a[3] receives
  // the representation.
  bd_value a[10];
  a[0] = diag_ctx_value(h);
  a[1] = diagram;
  a[2] = diag_rect_value(geo_rect{0, -30000, 30000, 0});
  std::vector<uint32_t> order;
  ASSERT_EQ(err_protect([&] {
              // The guard owns the cursor, so an error raised while fetching still releases it on
              // the way out to err_protect.
              qp_cursor_guard c(qp_open(diag_query(DIAG_Q_DRAW), &a[0], &a[1], &a[2], &a[3], &a[4], &a[5], &a[6],
                                        &a[7], &a[8], &a[9]));
              while (c.next()) order.push_back(a[3].h1());
              c.close();
            }),
            0);
  // The second one leads although it was created after the first, because 40 is below 48. The
  // first and third share layer 48, so their counters decide.
  EXPECT_EQ(order, (std::vector<uint32_t>{second.h1(), first.h1(), third.h1()}));
  // New representations have their flags and the default style.
  EXPECT_EQ(flag_of(slot_get(first, DIAG_A_REP_EST_CACHE)), 0);
  EXPECT_FALSE(slot_get(first, DIAG_A_REP_EST_EVIDENCE).null1);
  EXPECT_FALSE(slot_get(first, DIAG_A_REP_COULEUR).null1);
}

// Snaps to the grid through action 33 of a test method that accepts it.
int16_t snapping_figure(bd_value *occ, diag_action *a) {
  // Only the snapping question is answered differently from the standard figure method, which says
  // 0. Everything else is passed on, so the figure keeps its normal behaviour.
  if (a->code == DIAG_ACT_SNAPS) return 1;
  return diag_rg_figure_method(occ, a);
}

TEST_F(MethodTest, RectanglesAreSnappedAndKeptInsideOrGrowTheDrawing) {
  bd_value diagram = make_model(false), rep, snapped, grown;
  mm_handle h = diag_context_find(&diagram);
  ASSERT_NE(h, 0u);
  // A rectangle past the right edge comes back inside at the same size.
  tx([&] { rep = make_figure(diagram, {20000, -5000, 24000, -3000}, 1); });
  // The right edge at 24000 lies 2410 beyond the sheet's 21590, so the whole rectangle moves left
  // by 2410, from 20000..24000 to 17590..21590.
  EXPECT_EQ(rect_of(slot_get(rep, DIAG_A_REP_SURF)).x_max, 21590);
  EXPECT_EQ(rect_of(slot_get(rep, DIAG_A_REP_SURF)).x_min, 21590 - 4000);
  // Larger than the drawing: limited to it.
  tx([&] { slot_set(rep, DIAG_A_REP_SURF, slot_rect(DIAG_A_REP_SURF, {-10, -40000, 30000, 10})); });
  // Shifting cannot help a rectangle that is too large in both directions, so each of the four
  // sides is limited to the sheet and the size is lost.
  geo_rect big = rect_of(slot_get(rep, DIAG_A_REP_SURF));
  EXPECT_EQ(big.x_min, 0);
  EXPECT_EQ(big.x_max, 21590);
  EXPECT_EQ(big.y_min, -27940);
  EXPECT_EQ(big.y_max, 0);
  // With the grid active and a role that snaps.
  diag_set_method(rel("rg_figure"), snapping_figure);
  ctx_at(h)->grid_active = 1;
  // The left and top edges go to the nearest multiple of 1000: 1499 to 1000 and -1499 to -1000.
  // The other two follow at the old size, so the height of 1901 puts the bottom at -2901.
  tx([&] { snapped = make_figure(diagram, {1499, -3400, 2499, -1499}, 1); });
  geo_rect s = rect_of(slot_get(snapped, DIAG_A_REP_SURF));
  EXPECT_EQ(s.x_min, 1000);
  EXPECT_EQ(s.x_max, 2000);
  EXPECT_EQ(s.y_max, -1000);
  EXPECT_EQ(s.y_min, -2901);
  // The replaced method still accepts snapping, so it is this flag that keeps the grid out of the
  // import case below.
  ctx_at(h)->grid_active = 0;
  // During an import the drawing grows by whole pages instead.
  xfer_import_active = 1;
  // The right edge at 31000 needs two pages of 21590 across, and the bottom at -60000 needs three
  // of 27940 down, since two reach only -55880.
  tx([&] { grown = make_figure(diagram, {30000, -60000, 31000, -59000}, 1); });
  EXPECT_EQ(rect_of(slot_get(grown, DIAG_A_REP_SURF)).x_min, 30000) << "left where it was";
  EXPECT_EQ(ctx_at(h)->pages[0], 2);
  EXPECT_EQ(ctx_at(h)->pages[1], 3);
  EXPECT_EQ(ctx_at(h)->drawing.x_max, 2 * 21590);
  EXPECT_EQ(ctx_at(h)->drawing.y_min, -3 * 27940);
  // The new page counts must reach the database as well as the context. They are stored in one
  // attribute as two 32-bit integers, across and then down, and are copied out of its raw bytes.
  bd_value np = slot_get(diagram, DIAG_A_NB_PAGE);
  ASSERT_FALSE(np.null1);
  int32_t pp[2];
  std::memcpy(pp, np.data1, 8);
  EXPECT_EQ(pp[0], 2);
  EXPECT_EQ(pp[1], 3);
}

TEST_F(MethodTest, ObjectsWithoutARoleGetTheirDefaultRepresentation) {
  bd_value diagram = make_model(false), fig, img;
  tx([&] {
    bd_value root = root_;
    bd_value cat = bd_value_u16(sc32(diag_schema.attr[DIAG_A_FIGURE_CATEGORIE], ATTR::pmtype), 3);
    // Only the bare objects are created, with no role or representation, so whatever the checks
    // find linked to them was added by the watchers.
    qp_open(creation_query(5), &fig, &root, &cat);
    bd_value icat = bd_value_u16(sc32(diag_schema.attr[DIAG_A_IMAGE_CATEGORIE], ATTR::pmtype), 1);
    qp_open(creation_query(14), &img, &root, &icat);
  });
  auto linked = [](const bd_value &obj, int slot) {
    // Follows the object's link to its role with the standard join. When the query gives no row,
    // the result is marked null, so callers test null1 and need no separate flag.
    bd_value o = obj, a = qp_rec_value(diag_schema.attr[slot]), out;
    if (!qp_run_once(qp_std_join, &o, &a, &out)) out.null1 = 1;
    return out;
  };
  bd_value role = linked(fig, DIAG_A_FIGURE_LE_RG_FIGURE);
  ASSERT_FALSE(role.null1) << "the figure got its representation";
  bd_value rep = slot_get(role, DIAG_A_RG_FIGURE_LE_REP_GRAPHIQUE);
  geo_rect r = rect_of(slot_get(rep, DIAG_A_REP_SURF));
  // The default is a square of 2000. Centred across the sheet at 10795, it runs from 9795 to
  // 11795.
  EXPECT_EQ(r.x_max - r.x_min, 2000);
  EXPECT_EQ(r.y_max - r.y_min, 2000);
  EXPECT_EQ((r.x_min + r.x_max) / 2, 21590 / 2) << "centred in the view (the drawing without a window)";
  EXPECT_EQ(slot_get(rep, DIAG_A_REP_LE_DIAGRAMME).h1(), diagram.h1());
  EXPECT_FALSE(slot_get(fig, DIAG_A_FIGURE_NUMERO).null1) << "numbered";
  EXPECT_TRUE(linked(img, DIAG_A_IMAGE_LE_RG_IMAGE).null1) << "images get none";
  EXPECT_FALSE(slot_get(img, DIAG_A_IMAGE_NUMERO).null1);
}

// ---- Selection marks and invalidation on the screen ------------------------------------

class ShownTest : public MethodTest {
 protected:
  // A shown diagram whose window has had its first layout (as the zoom
  // code leaves it: pick tolerance set, layout done), painted.
  void show() {
    diagram_ = make_model(true);
    h_ = diag_context_find(&diagram_);
    ASSERT_NE(h_, 0u);
    ASSERT_NE(ctx_at(h_)->window, HWND(0));
    // The tolerance must not be zero: changes in a context with zero tolerance invalidate nothing,
    // as the invalidation test checks at its end. The hit tests use the same 67.
    ctx_at(h_)->tolerance[0] = ctx_at(h_)->tolerance[1] = 67;
    ctx_at(h_)->layout_pending = 0;
    // The view at normal size on the drawing's top-left corner.
    int32_t dc = int32_t(ctx_at(h_)->dc);
    geo_rect w{};
    gfx_get_window(dc, &w);
    // Keeps the window's width and height and moves only its origin, so the scale stays as it was
    // and the world points used by the tests fall in view.
    geo_rect top_left{0, -(w.y_max - w.y_min), w.x_max - w.x_min, 0};
    gfx_set_window(dc, &top_left);
    // Lets the pending painting finish, so that later pixel and update checks see only what the
    // test itself changes.
    pf_harness_pump();
  }
  // The client pixel of a world point.
  POINT pixel(int32_t x, int32_t y) {
    // Converts with the context's own drawing transform, so expected positions follow the current
    // origin and scale and need no fixed pixel numbers.
    const gfx_dc *dc = static_cast<const gfx_dc *>(mm_deref(ctx_at(h_)->dc, 0));
    geo_point p{x, y};
    int16_t px = 0, py = 0;
    gfx_point_to_device(dc, &p, &px, &py);
    return POINT{px, py};
  }
  uint32_t at_world(int32_t x, int32_t y) {
    POINT p = pixel(x, y);
    return pf_harness_pixel(ctx_at(h_)->window, p.x, p.y);
  }
  bd_value diagram_;
  mm_handle h_ = 0;
};

TEST_F(ShownTest, SelectionMarksToggleOnTheScreenAndCancelOutInOneTransaction) {
  show();
  bd_value rep;
  tx([&] { rep = make_figure(diagram_, {2000, -6000, 6000, -2000}, 1); });
  // Sets the unselected state explicitly before the reference pixel is taken, so the comparison
  // does not depend on how a new figure starts out.
  tx([&] { slot_set(rep, DIAG_A_REP_EST_SELECT, bool_value(false)); });
  pf_harness_pump();
  uint32_t blank = at_world(2000, -2000);
  tx([&] { slot_set(rep, DIAG_A_REP_EST_SELECT, bool_value(true)); });
  // The test pumps no messages between the commit and these reads, so the marks are expected on
  // the screen without waiting for a repaint.
  EXPECT_NE(at_world(2000, -2000), blank) << "a handle at the top-left corner";
  EXPECT_NE(at_world(4000, -4000 + 2000), blank) << "the top middle handle";
  EXPECT_EQ(at_world(4000, -4000), at_world(4000, -4200)) << "nothing at the centre";
  // The stress run saves under its own name, so it does not overwrite the picture of the normal
  // run.
  pf_harness_save_png(ctx_at(h_)->window, mm_stress_flags() ? "diagram_methods_marks.stress.png"
                                                              : "diagram_methods_marks.png");
  tx([&] { slot_set(rep, DIAG_A_REP_EST_SELECT, bool_value(false)); });
  EXPECT_EQ(at_world(2000, -2000), blank) << "drawn again: removed";
  // Drawing the marks twice removes them, so an odd number of toggles would leave them on an
  // unselected figure. A change and its reverse in one transaction must therefore come out even.
  tx([&] {
    slot_set(rep, DIAG_A_REP_EST_SELECT, bool_value(true));
    slot_set(rep, DIAG_A_REP_EST_SELECT, bool_value(false));
  });
  EXPECT_EQ(at_world(2000, -2000), blank) << "selected and deselected in one transaction";
}

TEST_F(ShownTest, ChangesInvalidateTheOldAndTheNewArea) {
  show();
  bd_value rep;
  tx([&] { rep = make_figure(diagram_, {2000, -6000, 6000, -2000}, 1); });
  pf_harness_pump();
  HWND w = ctx_at(h_)->window;
  RECT u{};
  // The update area has to be empty first, or the area left by creating the figure could satisfy
  // the checks that follow.
  EXPECT_FALSE(GetUpdateRect(w, &u, FALSE)) << "painted";
  // Moved: both areas, grown by the margin and the tolerance.
  tx([&] { slot_set(rep, DIAG_A_REP_SURF, slot_rect(DIAG_A_REP_SURF, {8000, -10000, 12000, -8000})); });
  ASSERT_TRUE(GetUpdateRect(w, &u, FALSE));
  // The distance of 121 is the tolerance of 67 plus a margin of 54. GetUpdateRect gives one
  // bounding box, so it must reach from the old top-left corner to the new bottom-right one. A
  // larger box passes too, since the checks only set limits.
  POINT a = pixel(2000 - 121, -2000 + 121), b = pixel(12000 + 121, -10000 - 121);
  EXPECT_LE(u.left, a.x);
  EXPECT_LE(u.top, a.y);
  EXPECT_GE(u.right, b.x);
  EXPECT_GE(u.bottom, b.y);
  pf_harness_pump();
  // Deleted: its old area.
  tx([&] {
    bd_value r = rep;
    bd_call_detruire(&r);
  });
  // The representation no longer exists after the commit, so the area to repaint has to come from
  // its values before the deletion.
  ASSERT_TRUE(GetUpdateRect(w, &u, FALSE));
  POINT c = pixel(8000, -8000);
  EXPECT_LE(u.left, c.x);
  EXPECT_LE(u.top, c.y);
  pf_harness_pump();
  // Never shown (tolerance 0): nothing is invalidated.
  ctx_at(h_)->tolerance[0] = ctx_at(h_)->tolerance[1] = 0;
  tx([&] { rep = make_figure(diagram_, {2000, -6000, 6000, -2000}, 1); });
  EXPECT_FALSE(GetUpdateRect(w, &u, FALSE));
}

TEST_F(ShownTest, AHandleDragPastTheOppositeSideNormalisesAndStaysInsideTheSheet) {
  show();
  bd_value rep, role;
  tx([&] { rep = make_figure(diagram_, {2000, -6000, 6000, -2000}, 1, &role); });
  pf_harness_pump();
  auto screen = [&](int32_t x, int32_t y) {
    POINT p = pixel(x, y);
    // The harness takes the mouse position in screen coordinates, while pixel gives them relative
    // to the window's client area.
    ClientToScreen(ctx_at(h_)->window, &p);
    return p;
  };
  // The window's pointer tool takes the selected figure's handle and drags
  // it.
  auto drag = [&](int16_t, geo_point from, geo_point to) {
    POINT a = screen(from.x, from.y), b = screen(to.x, to.y);
    pf_harness_mouse_down(a.x, a.y);
    pf_harness_mouse_move((a.x + b.x) / 2, (a.y + b.y) / 2);
    pf_harness_mouse_move(b.x, b.y);
    pf_harness_mouse_up(b.x, b.y);
    pf_harness_pump();
    pf_harness_advance(1000);
    pf_harness_pump();
    return rect_of(slot_get(rep, DIAG_A_REP_SURF));
  };
  // World points are rounded to whole pixels on the way to the mouse, so dragged sides are
  // compared within 30 units. Sides that the drag leaves alone are compared exactly.
  auto near = [](int32_t got, int32_t want) { return std::abs(got - want) <= 30; };
  // The bottom-left handle dragged past the right side: the sides swap.
  geo_rect r = drag(3, {2000, -6000}, {8000, -7000});
  EXPECT_TRUE(near(r.x_min, 6000)) << r.x_min;
  EXPECT_TRUE(near(r.x_max, 8000)) << r.x_max;
  EXPECT_TRUE(near(r.y_min, -7000)) << r.y_min;
  EXPECT_EQ(r.y_max, -2000);
  EXPECT_LE(r.x_min, r.x_max);
  // The top-right handle dragged above the sheet: clipped to its top edge.
  r = drag(12, {r.x_max, r.y_max}, {9000, 300});
  EXPECT_EQ(r.y_max, 0) << "inside the sheet";
  EXPECT_TRUE(near(r.x_max, 9000)) << r.x_max;
}

TEST_F(ShownTest, AFreeLineAnswersThroughTheLineMethod) {
  show();
  bd_value role, rep;
  tx([&] {
    bd_value root = root_, d = diagram_, line;
    bd_value cat = bd_value_u16(sc32(diag_schema.attr[DIAG_A_LIGNE_CATEGORIE], ATTR::pmtype), 0);
    bd_value surf = slot_rect(DIAG_A_REP_SURF, {2000, -6000, 6000, -2000});
    diag_point pts[3] = {{2000, -2000}, {6000, -2000}, {6000, -6000}};
    bd_value points;
    // A value built by hand needs the attribute's domain, the null flag cleared and the handle of
    // the point block. The three points form two segments, along the top and down the right side
    // of the representation's rectangle.
    points.domain = sc32(diag_schema.attr[DIAG_A_RG_LIGNE_LES_POINTS], ATTR::pmtype);
    points.null1 = 0;
    points.set_h1(diag_points_make(pts, 3));
    qp_open(creation_query(2), &line, &root, &cat);
    qp_open(creation_query(0), &rep, &root, &d, &surf);
    qp_open(creation_query(1), &role, &root, &points, &rep, &line);
    slot_set(rep, DIAG_A_REP_EST_SELECT, bool_value(false));
  });
  pf_harness_pump();
  geo_rect b{2000, -6000, 6000, -2000};
  // Selected: the line method's marks appear on its points.
  uint32_t blank = at_world(2000, -2000) & 0xFFFFFF;
  tx([&] { slot_set(rep, DIAG_A_REP_EST_SELECT, bool_value(true)); });
  EXPECT_NE(at_world(6000, -2000) & 0xFFFFFF, blank) << "a mark on the bend";
  tx([&] { slot_set(rep, DIAG_A_REP_EST_SELECT, bool_value(false)); });
  EXPECT_EQ(at_world(6000, -2000) & 0xFFFFFF, blank);
  // Hit on a segment, not beside it.
  geo_rect r = b;
  diag_action_hit a{};
  a.code = DIAG_ACT_HIT;
  a.rect = &r;
  a.tol_x = a.tol_y = 67;
  int16_t no = 0;
  a.selected = &no;
  a.outlined = &no;
  // This point is 30 below the first segment, within the tolerance of 67. The next one is the
  // middle of the rectangle, 2000 from either segment, so being inside the bounds is not enough
  // for a hit.
  a.x = 4000;
  a.y = -2030;
  EXPECT_EQ(diag_call_method(rel("rg_ligne"), &role, reinterpret_cast<diag_action *>(&a)), 1);
  EXPECT_EQ(a.part, 1) << "the first segment";
  a.x = 4000;
  a.y = -4000;
  EXPECT_EQ(diag_call_method(rel("rg_ligne"), &role, reinterpret_cast<diag_action *>(&a)), 0);
  diag_action_rep ex{DIAG_ACT_SELECT_ALL, &role, nullptr};
  EXPECT_EQ(diag_call_method(rel("rg_ligne"), &role, reinterpret_cast<diag_action *>(&ex)), 1);
  ex.code = DIAG_ACT_MAY_OUTLINE;
  EXPECT_EQ(diag_call_method(rel("rg_ligne"), &role, reinterpret_cast<diag_action *>(&ex)), 1);
  ex.code = DIAG_ACT_EXCLUDED;
  EXPECT_EQ(diag_call_method(rel("rg_ligne"), &role, reinterpret_cast<diag_action *>(&ex)), 0);
}

// ---- A line following its ends --------------------------------------------------------

int16_t g_followed = -1;
void follow_watch(bd_watch_event *e) {
  // The callback returns nothing, so the answer goes out through a global. Each row presets it to
  // -1, which is neither answer, and so a watch that was not called shows up.
  g_followed = diag_line_follow_ends(e, diag_schema.attr[DIAG_A_RG_LIGNE_LES_POINTS], 0, 1);
}

TEST_F(MethodTest, ALineFollowsItsEndsOnlyWhenBothMovedAlikeAndItsSecondStayed) {
  bd_value diagram = make_model(false), role;
  auto block = [](std::vector<int32_t> p) {
    mm_handle h = 0;
    // The size is given in bytes: four for each integer and two integers for each point. The
    // reader below divides the block's size by four to get the integers back.
    env_handle_from_bytes(&h, p.data(), uint32_t(p.size() * 4));
    bd_value v;
    v.domain = sc32(diag_schema.attr[DIAG_A_RG_LIGNE_LES_POINTS], ATTR::pmtype);
    v.null1 = 0;
    v.set_h1(h);
    return v;
  };
  auto points = [&] {
    bd_value v = slot_get(role, DIAG_A_RG_LIGNE_LES_POINTS);
    std::vector<int32_t> out(mm_size(v.h1()) / 4);
    std::memcpy(out.data(), *mm_lock(v.h1(), 0), out.size() * 4);
    mm_unlock(v.h1(), 0);
    return out;
  };
  tx([&] {
    bd_value root = root_, d = diagram, rep, line;
    bd_value cat = bd_value_u16(sc32(diag_schema.attr[DIAG_A_LIGNE_CATEGORIE], ATTR::pmtype), 0);
    // This one-unit rectangle matches none of the points, so the bounds checked at the end must
    // have been worked out from the points.
    bd_value surf = slot_rect(DIAG_A_REP_SURF, {0, -1, 1, 0});
    bd_value pts = block({1000, -1000, 1000, -1000, 3000, -2000, 5000, -2000});
    qp_open(creation_query(2), &line, &root, &cat);
    qp_open(creation_query(0), &rep, &root, &d, &surf);
    qp_open(creation_query(1), &role, &root, &pts, &rep, &line);
  });
  uint32_t attrs[] = {diag_schema.attr[DIAG_A_RG_LIGNE_LES_POINTS]};
  bd_watch_parts parts;
  parts.attributes = attrs;
  // Created after the line, so the callback sees only the changes made by the rows. It watches the
  // points attribute alone.
  uint32_t w = bd_watch_create(0x5088, follow_watch, parts);
  // Each row starts from the points the row before left, so their order matters. In the first,
  // both ends move by (100, 50) and the second point stays, so the inner points get the same
  // shift: 1000,-1000 becomes 1100,-950 and 3000,-2000 becomes 3100,-1950. The other rows each
  // miss a condition and keep the points as written; the last moves both ends by (100, 100) but
  // has no inner points.
  struct row {
    const char *what;
    std::vector<int32_t> next;
    int16_t follows;
    std::vector<int32_t> expected;
  } rows[] = {
      {"both ends by (100, 50), the second point fixed",
       {1100, -950, 1000, -1000, 3000, -2000, 5100, -1950}, 1,
       {1100, -950, 1100, -950, 3100, -1950, 5100, -1950}},
      {"the second point moved too", {1200, -900, 1150, -950, 3100, -1950, 5200, -1900}, 0,
       {1200, -900, 1150, -950, 3100, -1950, 5200, -1900}},
      {"only one end moved", {1200, -900, 1150, -950, 3100, -1950, 5300, -1900}, 0,
       {1200, -900, 1150, -950, 3100, -1950, 5300, -1900}},
      {"a changed point count", {1300, -800, 1100, -950, 5400, -1800}, 0, {1300, -800, 1100, -950, 5400, -1800}},
      {"two points", {1400, -700, 5500, -1700}, 0, {1400, -700, 5500, -1700}},
      {"two points again, moved alike", {1500, -600, 5600, -1600}, 0, {1500, -600, 5600, -1600}},
  };
  for (row &r : rows) {
    SCOPED_TRACE(r.what);
    g_followed = -1;
    tx([&] { slot_set(role, DIAG_A_RG_LIGNE_LES_POINTS, block(r.next)); });
    EXPECT_EQ(g_followed, r.follows);
    EXPECT_EQ(points(), r.expected);
  }
  bd_watch_delete(w);
  // The representation's rectangle is the points' bounds.
  bd_value rep = slot_get(role, DIAG_A_RG_LIGNE_LE_REP_GRAPHIQUE);
  geo_rect b = rect_of(slot_get(rep, DIAG_A_REP_SURF));
  EXPECT_EQ(b.x_min, 1500);
  EXPECT_EQ(b.x_max, 5600);
  EXPECT_EQ(b.y_min, -1600);
  EXPECT_EQ(b.y_max, -600);
}

// ---- Hits, handles, snapping ----------------------------------------------------------

TEST_F(MethodTest, AFigureIsHitOnItsOutlineNotInside) {
  bd_value diagram = make_model(false), rect_role, ellipse_role;
  tx([&] {
    make_figure(diagram, {1000, -5000, 5000, -1000}, 1, &rect_role);
    make_figure(diagram, {1000, -5000, 5000, -1000}, 2, &ellipse_role);
  });
  // The rectangle travels in the action, and both roles are tested against the same one, so any
  // difference in the answers comes from the shape.
  geo_rect r{1000, -5000, 5000, -1000};
  // With a tolerance of 67, x 1060 is 60 from the left side and hits, while 1100 and 900 are 100
  // away and miss. The last row is a corner of the bounds: it lies about 2828 from the centre,
  // well outside the ellipse's radius of 2000.
  struct row {
    bd_value *role;
    int32_t x, y;
    int16_t hit;
  } rows[] = {
      {&rect_role, 1000, -3000, 1}, {&rect_role, 1060, -3000, 1}, {&rect_role, 1100, -3000, 0},
      {&rect_role, 3000, -3000, 0}, {&rect_role, 3000, -4950, 1}, {&rect_role, 900, -3000, 0},
      {&ellipse_role, 1000, -3000, 1}, {&ellipse_role, 3000, -1000, 1}, {&ellipse_role, 3000, -3000, 0},
      {&ellipse_role, 1000, -1000, 0},
  };
  for (row &x : rows) {
    SCOPED_TRACE(testing::Message() << x.x << "," << x.y);
    diag_action_hit a{};
    a.code = DIAG_ACT_HIT;
    a.x = x.x;
    a.y = x.y;
    a.rect = &r;
    a.tol_x = a.tol_y = 67;
    EXPECT_EQ(diag_call_method(rel("rg_figure"), x.role, reinterpret_cast<diag_action *>(&a)), x.hit);
  }
}

TEST(BoxTest, HandleBoxesAreWidenedInwardsAndTestedInTheirOrder) {
  geo_rect r{1000, -3000, 5000, -1000};
  const int32_t t = 67;
  // The codes add up from the sides: left 1, bottom 2, right 4, top 8, so the bottom left is 3 and
  // the top right 12. The bottom left box spans x from 933 to 1094: 67 to either side of 1000 and
  // 27 more inwards. Hence 1095 misses.
  struct row {
    int32_t x, y;
    int16_t code;
  } rows[] = {
      {1000 - 67, -3000 - 67, 3},           // bottom left, outer corner
      {1000 + 67 + 27, -3000 + 67 + 27, 3},  // its inner corner (widened by 27)
      {5000, -1000, 12},                    // top right
      {3000, -1000, 8},                     // top middle
      {3000, -3000, 2},                     // bottom middle
      {1000, -2000, 1},                     // left middle
      {5000, -2000, 4},                     // right middle
      {1000, -1000, 9},                     // top left
      {5000, -3000, 6},                     // bottom right
      {1000 + 67 + 28, -3000, 0},           // just past the bottom left box
      {3000, -2000, 0},                     // the centre has no handle
  };
  for (row &x : rows) {
    SCOPED_TRACE(testing::Message() << x.x << "," << x.y);
    diag_action_mark_hit a{};
    a.code = DIAG_ACT_MARK_HIT;
    a.rect = &r;
    a.tol_x = a.tol_y = t;
    a.x = x.x;
    a.y = x.y;
    a.handle = -1;
    int16_t hit = diag_box_hit_handles(DIAG_BOX_RECTANGLE, &a);
    // The return value tells only whether a handle was hit. Which one is written to a.handle, so
    // it is checked for hits alone.
    EXPECT_EQ(hit, x.code != 0);
    if (x.code) {
      EXPECT_EQ(a.handle, x.code);
    }
  }
  // Middle boxes start by truncating division.
  geo_rect mid = diag_handle_box(geo_rect{0, -1001, 1001, 0}, 8, 10, 10);
  // Here 954 / 2 gives 477, and the width of 47 puts the right edge at 524, so the box lies evenly
  // around the middle of 0..1001.
  EXPECT_EQ(mid.x_min, (0 - 10 + 1001 - 10 - 27) / 2);
  EXPECT_EQ(mid.x_max - mid.x_min, 2 * 10 + 27);
  // A title block shows no handles.
  diag_action_mark_hit a{};
  a.rect = &r;
  a.x = 1000;
  a.y = -1000;
  a.tol_x = a.tol_y = t;
  // The same point is the top left handle, code 9, in the table above; the flag alone turns it
  // into a miss.
  EXPECT_EQ(diag_box_hit_handles(DIAG_BOX_RECTANGLE | DIAG_BOX_NO_HANDLES, &a), 0);
}

TEST(BoxTest, SnappingRoundsToTheNearestGridLineKeepingTheSize) {
  // The left and top edges are rounded and the other two keep their distance. Halves go away from
  // zero: 1500 becomes 2000 and -1500 becomes -2000. A spacing of zero or less in one direction
  // leaves both directions unchanged. In the last row -4678 is nearest to -4750, 19 steps of 250.
  struct row {
    geo_rect in;
    int32_t gx, gy;
    geo_rect out;
  } rows[] = {
      {{1499, -3000, 2499, -1499}, 1000, 1000, {1000, -2501, 2000, -1000}},
      {{1500, -3000, 2500, -1500}, 1000, 1000, {2000, -3500, 3000, -2000}},
      {{0, -500, 100, -1}, 1000, 1000, {0, -499, 100, 0}},
      {{1234, -5678, 2234, -4678}, 0, 1000, {1234, -5678, 2234, -4678}},  // spacing 0: unchanged
      {{1234, -5678, 2234, -4678}, 1000, -5, {1234, -5678, 2234, -4678}},
      {{1234, -5678, 2234, -4678}, 500, 250, {1000, -5750, 2000, -4750}},
  };
  for (row &r : rows) {
    geo_rect g = r.in;
    diag_snap_rect(r.gx, r.gy, &g);
    EXPECT_EQ(g.x_min, r.out.x_min);
    EXPECT_EQ(g.y_min, r.out.y_min);
    EXPECT_EQ(g.x_max, r.out.x_max);
    EXPECT_EQ(g.y_max, r.out.y_max);
  }
  int32_t v = 7;
  // An inch is 2540 internal units and a centimetre 1000, so 2.5 inches give 6350.
  diag_to_internal_units(&v, 2.5, DIAG_UNIT_INCH);
  EXPECT_EQ(v, 6350);
  diag_to_internal_units(&v, 0.2, DIAG_UNIT_CM);
  EXPECT_EQ(v, 200);
  // The product is far beyond 32 bits, and converting such a double to an integer is undefined in
  // C++, so the limit has to be applied before the conversion.
  diag_to_internal_units(&v, 1e30, DIAG_UNIT_CM);
  EXPECT_EQ(v, INT32_MAX) << "saturated";
  // A known value is put back first, so that an untouched result can be told from a written one.
  v = 7;
  diag_to_internal_units(&v, 1.0, 3);
  EXPECT_EQ(v, 7) << "another unit writes nothing";
  double d = 0;
  // The way back divides by the same factors, so 6350 gives 2.5 inches again and 1500 gives 1.5
  // centimetres.
  diag_from_internal_units(&d, 6350, DIAG_UNIT_INCH);
  EXPECT_DOUBLE_EQ(d, 2.5);
  diag_from_internal_units(&d, 1500, DIAG_UNIT_CM);
  EXPECT_DOUBLE_EQ(d, 1.5);
}

}  // namespace
