// The progress dialog driven by fake operations inside scopes: bars that
// advance between steps without the main loop, the greyed desktop menus,
// the arithmetic of steps and ends, the layout for one bar and without
// Cancel, the remembered position, Cancel by click and by Escape raising
// out of the running call with everything given back, and calls made when
// no dialog is open.
#include <string>
#include <vector>

#include "base/scope.h"
#include "framework/fw_item.h"
#include "framework/fw_progress.h"
#include "framework/tests/dialogs/dlg_fixture.h"
#include "platform/user_menu.h"

using namespace dlg_test;

namespace {

constexpr uint32_t GREY = 0xC0C0C0;

class ProgressTest : public DialogTest {
 protected:
  void SetUp() override {
    DialogTest::SetUp();
    scope_module_init();
    progress_forget_position();
    desktop();
    pf_harness_pump();
  }
  void TearDown() override {
    while (scope_depth() > 0) scope_abort();
    progress_call(PROGRESS_FORGET);
    scope_module_term();
    DialogTest::TearDown();
  }

  // Runs op inside a scope as a long operation does: on an error the scope
  // is aborted, then the progress state forgotten; the code is returned.
  static err_code operation(const std::function<void()> &op) {
    scope_open(nullptr, nullptr);
    err_code code = err_protect(op);
    if (code) {
      scope_abort();
      progress_call(PROGRESS_FORGET);
    } else {
      scope_close();
    }
    return code;
  }

  static HWND progress_dialog() {
    HWND w = fw_find_kind(FW_KIND_DIALOG);
    if (!w) return 0;
    fw_record_lock r(fw_get_record(w));
    return r->template_id == PROGRESS_DIALOG ? w : 0;
  }
  // The filled width of a bar in pixels: the grey run along its middle row.
  static int filled_pixels(int16_t bar_id) { return filled_pixels_of(progress_dialog(), bar_id); }
  static int filled_pixels_of(HWND dlg, int16_t bar_id) {
    HWND bar = GetDlgItem(dlg, bar_id);
    RECT r{};
    GetClientRect(bar, &r);
    int n = 0;
    for (int x = 0; x < r.right; ++x)
      if (pf_harness_pixel(bar, x, r.bottom / 2) == GREY) ++n;
    return n;
  }
  static std::vector<bool> menus_greyed() {
    std::vector<bool> out;
    HMENU bar = GetMenu(fw_desktop);
    for (int i = 0, n = GetMenuItemCount(bar); i < n; ++i)
      out.push_back(GetMenuState(bar, UINT(i), MF_BYPOSITION) & MF_GRAYED);
    return out;
  }
  static RECT client_rect_of(HWND dlg, int16_t id) {
    RECT r{};
    GetWindowRect(GetDlgItem(dlg, id), &r);
    POINT a{r.left, r.top}, b{r.right, r.bottom};
    ScreenToClient(dlg, &a);
    ScreenToClient(dlg, &b);
    return RECT{a.x, a.y, b.x, b.y};
  }
};

TEST_F(ProgressTest, BarsAdvanceBetweenStepsWithoutTheMainLoop) {
  std::vector<int> filled;
  std::vector<bool> greyed_while_open;
  std::string png = png_path("progress_dialog");
  err_code code = operation([&] {
    progress_call(PROGRESS_OPEN, 3, 1);
    progress_call(PROGRESS_CAPTION, "Dumping the data base");
    progress_call(PROGRESS_LABEL, 0, "Relations");
    progress_call(PROGRESS_LABEL, 1, "Occurrences");
    progress_call(PROGRESS_LABEL, 2, "Links");
    greyed_while_open = menus_greyed();
    progress_call(PROGRESS_BEGIN, 100, 1);
    for (int i = 0; i < 4; ++i) {
      for (int k = 0; k < 20; ++k) progress_call(PROGRESS_STEP, 1);
      filled.push_back(filled_pixels(3));
    }
    progress_call(PROGRESS_BEGIN, 10, 1);
    for (int k = 0; k < 5; ++k) progress_call(PROGRESS_STEP, 1);
    progress_call(PROGRESS_BEGIN, 40, 1);
    for (int k = 0; k < 10; ++k) progress_call(PROGRESS_STEP, 1);
    EXPECT_TRUE(pf_harness_save_screen_png(png.c_str()));
    EXPECT_GT(filled_pixels(5), 0);
    EXPECT_GT(filled_pixels(7), 0);
    progress_call(PROGRESS_CLOSE);
  });
  EXPECT_EQ(code, 0);
  ASSERT_EQ(filled.size(), 4u);
  for (size_t i = 1; i < filled.size(); ++i) EXPECT_GT(filled[i], filled[i - 1]) << i;
  EXPECT_GT(filled[0], 0);
  for (bool g : greyed_while_open) EXPECT_TRUE(g);
  EXPECT_FALSE(greyed_while_open.empty());
  for (bool g : menus_greyed()) EXPECT_FALSE(g);
  EXPECT_EQ(progress_dialog(), 0);
  EXPECT_EQ(fw_modal_depth, 0);
}

// A total of 0 counts as 1; a step whose edge would reach the end draws
// nothing, and the end fills the rest.
TEST_F(ProgressTest, StepsThatReachTheEndWaitForTheEnd) {
  err_code code = operation([&] {
    progress_call(PROGRESS_OPEN, 2, 0);
    progress_call(PROGRESS_BEGIN, 0, 0);
    progress_call(PROGRESS_STEP, 1);  // a whole bar: reaches the end
    EXPECT_EQ(filled_pixels(3), 0);
    progress_call(PROGRESS_END);
    int full = filled_pixels(3);
    EXPECT_GT(full, 100);
    progress_call(PROGRESS_BEGIN, 10, 0);
    progress_call(PROGRESS_STEP, 5);
    int half = filled_pixels(5);
    EXPECT_GT(half, full / 3);
    EXPECT_LT(half, full * 2 / 3);
    progress_call(PROGRESS_STEP, 5);  // the end: nothing drawn
    EXPECT_EQ(filled_pixels(5), half);
    progress_call(PROGRESS_END);
    EXPECT_GT(filled_pixels(5), half);
    progress_call(PROGRESS_CLOSE);
  });
  EXPECT_EQ(code, 0);
}

// One bar spans its label's place; without Cancel the dialog ends as far
// below the last bar as the first bar is below the top; with Cancel, the
// button sits below the last shown bar.
TEST_F(ProgressTest, TheDialogFitsTheRowsItShows) {
  struct kase {
    int bars, cancel;
  } cases[] = {{1, 0}, {3, 0}, {3, 1}, {7, 1}};
  for (const kase &k : cases) {
    err_code code = operation([&] {
      progress_call(PROGRESS_OPEN, k.bars, k.cancel);
      HWND dlg = progress_dialog();
      ASSERT_NE(dlg, 0);
      RECT cr{};
      GetClientRect(dlg, &cr);
      int16_t last_bar = int16_t(k.bars == 1 ? 3 : 2 * k.bars + 1);
      RECT first = client_rect_of(dlg, 3), last = client_rect_of(dlg, last_bar);
      EXPECT_EQ(dlg_is_item_shown(dlg, 2), k.cancel) << k.bars;
      if (k.cancel) {
        RECT c = client_rect_of(dlg, 2);
        EXPECT_GT(c.top, last.bottom) << k.bars;
        EXPECT_LT(c.top - last.bottom, 40) << k.bars;
        EXPECT_EQ(cr.bottom - c.bottom, first.top) << k.bars;
      } else {
        EXPECT_EQ(cr.bottom - last.bottom, first.top) << k.bars;
      }
      for (int row = k.bars; row < 7; ++row) {
        EXPECT_EQ(dlg_is_item_shown(dlg, int16_t(2 * row + 3)), 0) << row;
        EXPECT_EQ(dlg_is_item_shown(dlg, row == 0 ? 1 : int16_t(2 * row + 2)), 0) << row;
      }
      if (k.bars == 1) {
        RECT label = client_rect_of(dlg, 1);
        EXPECT_EQ(first.left, label.left);
        EXPECT_EQ(dlg_is_item_shown(dlg, 1), 0);
        progress_call(PROGRESS_BEGIN, 10, 0);
        progress_call(PROGRESS_STEP, 5);
        int half = filled_pixels(3);
        EXPECT_GT(half, (first.right - first.left) / 3);
      }
      progress_call(PROGRESS_CLOSE);
    });
    EXPECT_EQ(code, 0) << k.bars;
  }
}

TEST_F(ProgressTest, ASecondDialogOpensWhereTheFirstWasLeft) {
  RECT first{}, second{}, third{};
  operation([&] {
    progress_call(PROGRESS_OPEN, 2, 1);
    GetWindowRect(progress_dialog(), &first);
    progress_call(PROGRESS_CLOSE);
    progress_call(PROGRESS_OPEN, 2, 1);
    GetWindowRect(progress_dialog(), &second);
    // The user moves it.
    SetWindowPos(progress_dialog(), 0, 123, 87, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    progress_call(PROGRESS_CLOSE);
    progress_call(PROGRESS_OPEN, 5, 0);
    GetWindowRect(progress_dialog(), &third);
    progress_call(PROGRESS_CLOSE);
  });
  EXPECT_EQ(second.left, first.left);
  EXPECT_EQ(second.top, first.top);
  EXPECT_EQ(third.left, 123);
  EXPECT_EQ(third.top, 87);
}

// A long operation cancelled by a click on Cancel, and by Escape: the
// error reaches the operation from inside the running call; its scope
// releases dialog and state; the menus come back; nothing is left pressed,
// captured or counted; the next dialog opens where the first was.
TEST_F(ProgressTest, CancelRaisesOutOfTheRunningCall) {
  for (int by_key = 0; by_key < 2; ++by_key) {
    int steps_done = 0;
    RECT where{};
    HWND dlg = 0, cancel = 0;
    err_code code = operation([&] {
      progress_call(PROGRESS_OPEN, 1, 1);
      dlg = progress_dialog();
      GetWindowRect(dlg, &where);
      cancel = GetDlgItem(dlg, 2);
      progress_call(PROGRESS_BEGIN, 1000, 1);
      for (int i = 0; i < 1000; ++i) {
        if (i == 300) {
          if (by_key) {
            pf_harness_key(VK_ESCAPE);
          } else {
            RECT r{};
            GetWindowRect(cancel, &r);
            pf_harness_click((r.left + r.right) / 2, (r.top + r.bottom) / 2);
          }
        }
        progress_call(PROGRESS_STEP, 1);
        ++steps_done;
      }
      progress_call(PROGRESS_CLOSE);
    });
    EXPECT_EQ(code, PROGRESS_ERR_CANCELLED) << by_key;
    EXPECT_GE(steps_done, 300) << by_key;
    EXPECT_LT(steps_done, 340) << by_key;
    EXPECT_FALSE(IsWindow(dlg)) << by_key;
    EXPECT_EQ(progress_dialog(), 0);
    for (bool g : menus_greyed()) EXPECT_FALSE(g);
    EXPECT_EQ(GetCapture(), 0);
    EXPECT_EQ(fw_modal_depth, 0);
    EXPECT_EQ(fw_send_depth, 0);
    EXPECT_EQ(scope_depth(), 0);
    // The next dialog opens normally, where the cancelled one was, and
    // runs to its end.
    RECT again{};
    err_code next = operation([&] {
      progress_call(PROGRESS_OPEN, 1, 1);
      HWND d = progress_dialog();
      GetWindowRect(d, &again);
      EXPECT_EQ(SendMessage(GetDlgItem(d, 2), BM_GETSTATE, 0, 0) & BST_PUSHED, 0);
      progress_call(PROGRESS_BEGIN, 10, 0);
      progress_call(PROGRESS_STEP, 5);
      EXPECT_GT(filled_pixels(3), 0);
      progress_call(PROGRESS_CLOSE);
    });
    EXPECT_EQ(next, 0);
    EXPECT_EQ(again.left, where.left);
    EXPECT_EQ(again.top, where.top);
  }
}

// The forget code may come before the scope's abort; and every code but
// the opening one does nothing without an open dialog (an operation that
// steps or closes after a cancel).
TEST_F(ProgressTest, CallsWithoutAnOpenDialogDoNothing) {
  scope_open(nullptr, nullptr);
  progress_call(PROGRESS_OPEN, 2, 1);
  HWND dlg = progress_dialog();
  progress_call(PROGRESS_BEGIN, 10, 1);
  progress_call(PROGRESS_FORGET);
  for (bool g : menus_greyed()) EXPECT_FALSE(g);
  EXPECT_TRUE(IsWindow(dlg));  // the scope still holds it
  EXPECT_EQ(scope_abort(), 1);
  EXPECT_FALSE(IsWindow(dlg));
  for (int16_t code : {PROGRESS_STEP, PROGRESS_END, PROGRESS_CLOSE, PROGRESS_REPAINT, PROGRESS_LABEL,
                       PROGRESS_CAPTION, PROGRESS_BEGIN, PROGRESS_FORGET}) {
    err_code e = err_protect([&] {
      if (code == PROGRESS_LABEL)
        progress_call(code, 0, "late");
      else if (code == PROGRESS_CAPTION)
        progress_call(code, "late");
      else
        progress_call(code, 1, 1);
    });
    EXPECT_EQ(e, 0) << code;
  }
  EXPECT_EQ(fw_modal_depth, 0);
}

// A bar of the caller's own dialog.
TEST_F(ProgressTest, ASingleBarInADialogOfTheCallers) {
  static int draws;
  draws = 0;
  fw_handler handler = [](HWND dlg, fm_message *msg) -> int16_t {
    if (msg->code == FM_ITEM_DESSINE && msg->item_dessine.item == 3) {
      ++draws;
      progress_bar_call(PROGRESS_REPAINT);
      return 1;
    }
    return 0;
  };
  err_code code = operation([&] {
    HWND dlg = 0;
    fw_open_dialog(&dlg, 0, PROGRESS_DIALOG, FW_MODE_MODELESS, handler, 0, 0);
    progress_bar_call(PROGRESS_OPEN, dlg, 3, 20);
    EXPECT_GT(draws, 0);
    EXPECT_EQ(filled_pixels_of(dlg, 3), 0);
    for (int i = 0; i < 10; ++i) progress_bar_call(PROGRESS_STEP, 1);
    int half = filled_pixels_of(dlg, 3);
    EXPECT_GT(half, 0);
    progress_bar_call(PROGRESS_RESCALE, 10);  // the amount so far stays
    progress_bar_call(PROGRESS_STEP, 1);
    progress_bar_call(PROGRESS_END);
    EXPECT_GT(filled_pixels_of(dlg, 3), half);
    progress_bar_call(PROGRESS_CLOSE);
    progress_bar_call(PROGRESS_STEP, 1);  // no state: nothing
    fw_close_window(dlg);
  });
  EXPECT_EQ(code, 0);
}

}  // namespace
