// A shown diagram for the free text, title block and clipboard tests: its
// context and window, transactions, the representations in drawing order
// and the text of a free text.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/harness.h"
#include "presentation/diag_context.h"
#include "presentation/diag_method.h"
#include "presentation/diag_query.h"
#include "presentation/tests/common/diag_model.h"

namespace diag_test {

// Gives drawing tests a live diagram and a way to read back what they did to it. open() must come
// first, since it fills the diagram, context and window that the other helpers use. Tests then
// change the model inside tx() and call reps() again to see the result.
inline diag_context *ctx_at(mm_handle h) { return static_cast<diag_context *>(mm_deref(h, 0)); }

struct rep_row {
  bd_value rep, role;
  geo_rect surf;
  bool selected;
};

class DrawingTest : public ModelTest {
 protected:
  void open() {
    diagram_ = make_model(true);
    ctx_ = diag_context_find(&diagram_);
    ASSERT_NE(ctx_, 0u);
    // Queued messages run before the window is read from the context.
    pf_harness_pump();
    window_ = ctx_at(ctx_)->window;
    ASSERT_NE(window_, HWND(0));
  }
  void tx(const std::function<void()> &f) {
    ASSERT_EQ(err_protect([&] {
                bd_tx_begin();
                f();
                bd_tx_end();
              }),
              0);
  }
  // Returns a snapshot: rows taken before a later change keep their old rectangle and selection.
  std::vector<rep_row> reps() {
    std::vector<rep_row> out;
    geo_rect all{-1000000, -1000000, 1000000, 1000000};
    bd_value ctx = diag_ctx_value(ctx_), d = diagram_, area = diag_rect_value(all);
    bd_value rep, surf, outlined, colour, back, text, role;
    qp_cursor_guard cur(qp_open(diag_query(DIAG_Q_DRAW), &ctx, &d, &area, &rep, &surf, &outlined, &colour, &back,
                                &text, &role));
    // Each next() refills the same bound variables, so the row is copied out before the following
    // step.
    while (cur.next())
      out.push_back({rep, role, diag_rect_of(&surf), flag_of(slot_get(rep, DIAG_A_REP_EST_SELECT)) != 0});
    return out;
  }
  static std::string text_of(const bd_value &role) {
    bd_value r = role, obj, text, font;
    qp_run_once(creation_query(11), &r, &obj, &text, &font);
    if (text.null1 || !text.h1()) return "";
    const char *s = static_cast<const char *>(mm_deref(text.h1(), 0));
    // The block's size bounds the scan, so text lacking a terminator still ends inside it.
    return std::string(s, strnlen(s, mm_size(text.h1())));
  }
  geo_point view_centre() {
    geo_rect v;
    diag_view_rect(ctx_, &v);
    // Half the extent is added to the minimum, so odd sizes round towards it: -5..0 gives -5 + 2 =
    // -3.
    return {v.x_min + (v.x_max - v.x_min) / 2, v.y_min + (v.y_max - v.y_min) / 2};
  }

  bd_value diagram_;
  mm_handle ctx_ = 0;
  HWND window_ = 0;
};

}  // namespace diag_test
