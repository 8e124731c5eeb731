// The grid dialog, typed into: spacings shown in the display unit, a
// spacing above 60 cm shown back as 60 at once (also one too large for any
// integer), signs and commas refused, spacings below 0.5 cm raised at OK,
// inches converted, Cancel writing nothing.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "base/mm.h"
#include "platform/harness.h"
#include "platform/user.h"
#include "presentation/diag_box.h"
#include "presentation/tests/common/diag_fixture.h"

namespace {

using diag_test::DiagTest;

// Scripts a modal dialog from inside its own message loop. diag_grid_dialog returns only once the
// dialog is closed, so a test first hands its steps to on_idle and then makes the call. The steps
// run while the call is in progress, store what the fields show in the test's locals, and the
// checks follow after the return. The helpers look up the active window each time, so they work
// only from a step, while the dialog is active.
class GridDialogTest : public DiagTest {
 protected:
  void SetUp() override {
    DiagTest::SetUp();
    desk_ = desktop();
  }
  void TearDown() override {
    // The idle callback captures this, so it must be gone before the fixture is.
    pf_harness_on_idle(nullptr);
    DiagTest::TearDown();
  }
  // Runs the steps one per idle of the dialog's modal loop; when they are
  // used up the dialog is closed once, so that a stuck dialog ends the test.
  void on_idle(std::vector<std::function<void()>> steps) {
    steps_ = std::move(steps);
    next_ = 0;
    stuck_ = false;
    pf_harness_on_idle([this] {
      if (next_ < steps_.size()) {
        // The index moves on before the step runs, so an idle reached from within a step takes the
        // next step and not the same one again.
        steps_[next_++]();
        return true;
      }
      if (stuck_) return false;
      stuck_ = true;
      if (HWND w = GetActiveWindow()) PostMessage(w, WM_CLOSE, 0, 0);
      return true;
    });
  }
  static HWND dlg() { return GetActiveWindow(); }
  static std::string text(int16_t id) {
    char buf[64] = {};
    GetWindowText(GetDlgItem(dlg(), id), buf, sizeof buf);
    return buf;
  }
  static void type_into(int16_t id, const char *t) {
    HWND edit = GetDlgItem(dlg(), id);
    SetFocus(edit);
    // The range covers the whole text, so the typed characters replace it instead of being added.
    SendMessage(edit, EM_SETSEL, 0, MAKELONG(0, 0x7FFF));
    pf_harness_type(t);
  }
  static void click(int16_t id) {
    RECT r{};
    GetWindowRect(GetDlgItem(dlg(), id), &r);
    // Moves the clock on so that two clicks in a row do not count as a double click.
    pf_harness_advance(1000);
    pf_harness_click(r.left + 4, (r.top + r.bottom) / 2);
  }

  HWND desk_ = 0;
  std::vector<std::function<void()>> steps_;
  size_t next_ = 0;
  bool stuck_ = false;
};

TEST_F(GridDialogTest, TypedSpacingsAreLimitedConvertedAndRaisedAtOk) {
  int32_t spacing[2] = {1000, 2500};
  int16_t shown = 0, active = 1;
  std::string opened_x, opened_y, unit, after_700, after_huge, after_comma;
  int16_t answer = 0;
  // What one step types is read back in the next, after the dialog has had an idle to handle the
  // keys.
  on_idle({[&] {
             opened_x = text(5);
             opened_y = text(6);
             unit = text(10);
             type_into(5, "700");
           },
           [&] {
             after_700 = text(5);
             type_into(6, "1e30");
           },
           [&] {
             after_huge = text(6);
             type_into(6, "0,2-");
           },
           [&] {
             after_comma = text(6);
             type_into(6, "0.2");
           },
           [&] { click(11); },
           [&] {
             pf_harness_save_screen_png(mm_stress_flags() ? "diagram_grid_dialog.stress.png"
                                                          : "diagram_grid_dialog.png");
             click(1);
           }});
  ASSERT_EQ(err_protect([&] { answer = diag_grid_dialog(desk_, spacing, &shown, &active, DIAG_UNIT_CM); }), 0);
  EXPECT_FALSE(stuck_) << "the dialog closed at OK";
  EXPECT_EQ(opened_x, "1");
  EXPECT_EQ(opened_y, "2.5");
  EXPECT_EQ(unit, "Unit (CM)");
  EXPECT_EQ(after_700, "60") << "700 cm is shown back as 60";
  EXPECT_EQ(after_huge, "60") << "a number beyond any integer too";
  EXPECT_EQ(after_comma, "02") << "the comma and the sign are refused";
  EXPECT_EQ(answer, 1);
  // Stored spacings are thousandths of a centimetre: the limit of 60 gives 60000, while 0.2 gives
  // 200, under the minimum of 500.
  EXPECT_EQ(spacing[0], 60000);
  EXPECT_EQ(spacing[1], 500) << "0.2 cm raised to 0.5 cm";
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(active, 1);
}

TEST_F(GridDialogTest, InchesBelowTheMinimumAndCancel) {
  // One inch is 2540 units, so both fields open at 1, and 2.5 typed gives 6350.
  int32_t spacing[2] = {2540, 2540};
  int16_t shown = 1, active = 0;
  std::string unit, opened;
  on_idle({[&] {
             unit = text(10);
             opened = text(5);
             type_into(5, "2.5");
           },
           [&] { type_into(6, ".1"); },
           [&] { click(1); }});
  ASSERT_EQ(diag_grid_dialog(desk_, spacing, &shown, &active, DIAG_UNIT_INCH), 1);
  EXPECT_EQ(unit, "Unit (Inch)");
  EXPECT_EQ(opened, "1");
  EXPECT_EQ(spacing[0], 6350) << "2.5 in";
  EXPECT_EQ(spacing[1], 500) << "0.1 in (254) raised to 500";
  // Cancel writes nothing.
  int32_t keep[2] = {1234, 5678};
  // Registering again restarts the script at its first step. The typed 3 would be stored as 3000,
  // so an unchanged 1234 shows that nothing was written.
  on_idle({[&] { type_into(5, "3"); }, [&] { click(2); }});
  ASSERT_EQ(diag_grid_dialog(desk_, keep, &shown, &active, DIAG_UNIT_CM), 0);
  EXPECT_EQ(keep[0], 1234);
  EXPECT_EQ(keep[1], 5678);
}

}  // namespace
