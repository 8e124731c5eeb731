// Dragging the selection onto a target, driven by queued mouse input: the
// merge of two representations of one object, refused onto another
// kind's, Escape leaving everything, and a drop in another drawing
// window.
#include <gtest/gtest.h>

#include <vector>

#include "base/gfx_dc.h"
#include "db/schema_lookup.h"
#include "platform/harness.h"
#include "platform/testmode.h"
#include "platform/user.h"
#include "presentation/diag_drag.h"
#include "presentation/tests/text/drawing_fixture.h"

namespace {

using diag_test::bool_value;
using diag_test::ctx_at;
using diag_test::slot_set;

uint32_t rel(const char *n) { return schema_relation_by_name(n); }

std::vector<std::pair<uint32_t, uint32_t>> g_merged;  // (target role, dragged role) handles
void record_merge(bd_value *target, bd_value *dragged) { g_merged.push_back({target->h1(), dragged->h1()}); }

class DragTest : public diag_test::DrawingTest {
 protected:
  void SetUp() override {
    DrawingTest::SetUp();
    g_merged.clear();
  }
  // The screen pixel of a world point of a context's window.
  static POINT screen_of(mm_handle ctx, geo_point p) {
    int16_t x = 0, y = 0;
    {
      gfx_dc_lock d(int32_t(ctx_at(ctx)->dc));
      gfx_point_to_device(d.dc, &p, &x, &y);
    }
    POINT pt{x, y};
    ClientToScreen(ctx_at(ctx)->window, &pt);
    return pt;
  }
  // Queues a press at from, a move halfway, a move to to and, unless
  // escape, a release there (Escape before the release otherwise).
  void queue_drag(mm_handle from_ctx, geo_point from, mm_handle to_ctx, geo_point to, bool escape = false) {
    POINT a = screen_of(from_ctx, from), b = screen_of(to_ctx, to);
    pf_harness_mouse_down(a.x, a.y);
    pf_harness_mouse_move((a.x + b.x) / 2, (a.y + b.y) / 2);
    pf_harness_mouse_move(b.x, b.y);
    if (escape) pf_harness_key(VK_ESCAPE);
    pf_harness_mouse_up(b.x, b.y);
  }
  diag_merge_entry entry() {
    // Figures count as one object through their common presentation root.
    return diag_merge_entry{rel("rg_figure"), diag_schema.attr[DIAG_A_RG_FIGURE_LE_REPRES_ZELMOR], record_merge,
                            nullptr};
  }
};

TEST_F(DragTest, ADuplicateDraggedOntoARepresentationOfItsObjectMergesOtherwiseItBeeps) {
  open();
  bd_value one, two, other;
  tx([&] {
    one = make_figure(diagram_, {1000, -5000, 5000, -1000}, 1);
    two = make_figure(diagram_, {9000, -5000, 13000, -1000}, 1);
    other = make_text(diagram_, {1000, -11000, 5000, -7000}, "Other");
    for (bd_value r : {one, two, other}) slot_set(r, DIAG_A_REP_EST_SELECT, bool_value(false));
  });
  diag_merge_entry table[] = {entry()};
  geo_point press{1000, -3000}, nothing{20000, -20000};
  ASSERT_EQ(reps().size(), 3u);
  // Onto a representation of another kind: a beep, nothing merged.
  pf_msgbox_log_clear();
  queue_drag(ctx_, {1000, -3000}, ctx_, {1000, -9000});
  ASSERT_EQ(err_protect([&] { diag_drag_onto_same_object(ctx_, &press, 0, table, 1); }), 0);
  EXPECT_TRUE(g_merged.empty());
  EXPECT_EQ(reps().size(), 3u);
  EXPECT_EQ(pf_beep_log().size(), 1u) << "refused with a beep";
  // Escape: nothing.
  queue_drag(ctx_, {1000, -3000}, ctx_, {9000, -3000}, true);
  ASSERT_EQ(err_protect([&] { diag_drag_onto_same_object(ctx_, &press, 0, table, 1); }), 0);
  EXPECT_TRUE(g_merged.empty());
  EXPECT_EQ(reps().size(), 3u);
  // Onto the other representation of its object (its left edge): merged.
  queue_drag(ctx_, {1000, -3000}, ctx_, {9000, -3000});
  ASSERT_EQ(err_protect([&] { diag_drag_onto_same_object(ctx_, &press, 0, table, 1); }), 0);
  ASSERT_EQ(g_merged.size(), 1u);
  std::vector<diag_test::rep_row> r = reps();
  ASSERT_EQ(r.size(), 2u) << "the dragged one is gone";
  for (auto &row : r) EXPECT_NE(row.rep.h1(), one.h1());
  // Pressing nothing beeps and starts no drag.
  size_t beeps = pf_beep_log().size();
  ASSERT_EQ(err_protect([&] { diag_drag_onto_same_object(ctx_, &nothing, 0, table, 1); }), 0);
  EXPECT_EQ(pf_beep_log().size(), beeps + 1);
}

struct cross_drop {
  int calls = 0;
  int16_t other_window = 0;
  mm_handle target_ctx = 0;
  geo_point point{};
};
int16_t accept_all(diag_drag_record *, void *) { return 1; }
void record_cross(diag_drag_record *d, void *user) {
  auto *c = static_cast<cross_drop *>(user);
  ++c->calls;
  c->other_window = d->other_window;
  c->target_ctx = d->target_ctx;
  c->point = d->target_point;
}

TEST_F(DragTest, ADragAcrossWindowsDropsInTheOtherDrawingWindowAtItsOwnPoint) {
  open();
  tx([&] { make_figure(diagram_, {1000, -5000, 5000, -1000}, 1); });
  bd_value second = make_diagram(true);
  pf_harness_pump();
  mm_handle ctx2 = diag_context_find(&second);
  ASSERT_NE(ctx2, 0u);
  HWND w1 = ctx_at(ctx_)->window, w2 = ctx_at(ctx2)->window;
  ASSERT_NE(w2, HWND(0));
  // Side by side.
  MoveWindow(w1, 0, 0, 300, 300, TRUE);
  MoveWindow(w2, 320, 0, 300, 300, TRUE);
  pf_harness_pump();
  cross_drop seen;
  geo_point press{1000, -3000};
  geo_point in_second{2000, -3000};
  queue_drag(ctx_, {1000, -3000}, ctx2, in_second);
  ASSERT_EQ(err_protect([&] {
              diag_drag_selection(ctx_, &press, 0, &seen, nullptr, accept_all, record_cross, 1);
            }),
            0);
  ASSERT_EQ(seen.calls, 1);
  EXPECT_EQ(seen.other_window, 1);
  EXPECT_EQ(seen.target_ctx, ctx2);
  EXPECT_NEAR(seen.point.x, in_second.x, 60) << "the drop point in the other window's world";
  EXPECT_NEAR(seen.point.y, in_second.y, 60);
}

}  // namespace
