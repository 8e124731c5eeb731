// A fixture for the list, in-place editor and grid tests: the shell
// fixture (framework windows of the program's classes, a recording
// handler) with the grid classes registered too, the framework messages a
// dialog received kept whole, input steps injected one at a time while a
// nested loop waits, and small helpers for list geometry.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "framework/fw_list.h"
#include "framework/tests/fw_shell_fixture.h"
#include "platform/user_dialog.h"

namespace fw_list_test {

using namespace fw_shell_test;

// Every framework message the tests' windows received, in order.
inline std::vector<fm_message> &received() {
  static std::vector<fm_message> v;
  return v;
}
// Answers a message before the recorder's answers (nonzero: answered).
inline std::function<int16_t(HWND, fm_message *)> &answer() {
  static std::function<int16_t(HWND, fm_message *)> f;
  return f;
}

// Input injected one step each time a nested loop waits.
inline std::vector<std::function<void()>> &steps() {
  static std::vector<std::function<void()>> s;
  return s;
}

class ListTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    received().clear();
    steps().clear();
    answer() = nullptr;
    rec().hook = [](HWND h, fm_message *m) -> int16_t {
      received().push_back(*m);
      return answer() ? answer()(h, m) : 0;
    };
    pf_harness_on_idle([] {
      if (steps().empty()) return false;
      auto step = steps().front();
      steps().erase(steps().begin());
      step();
      return true;
    });
    struct row {
      const char *name;
      WNDPROC proc;
    } rows[] = {{"PALETTE", PROCPALETTE}, {"SURFACE", PROCSURFACE}, {"CASIER", PROCCASIER}};
    for (const row &r : rows) {
      WNDCLASS wc{};
      wc.style = CS_DBLCLKS;
      wc.lpfnWndProc = r.proc;
      wc.cbWndExtra = 4;
      wc.hInstance = PF_PROGRAM_INSTANCE;
      wc.hCursor = LoadCursor(0, IDC_ARROW);
      wc.hbrBackground = HBRUSH(GetStockObject(WHITE_BRUSH));
      wc.lpszClassName = r.name;
      ASSERT_TRUE(RegisterClass(&wc));
    }
  }
  void TearDown() override {
    answer() = nullptr;
    steps().clear();
    ShellTest::TearDown();
    received().clear();
  }

  // The messages of one code received so far.
  static std::vector<fm_message> of_code(int16_t code) {
    std::vector<fm_message> out;
    for (const fm_message &m : received())
      if (m.code == code) out.push_back(m);
    return out;
  }

  // DIALOG 7400 open modeless, active, over a desktop.
  HWND lists_dialog() {
    if (!fw_desktop) desktop();
    HWND d = dialog("lists", FW_MODE_MODELESS, 7400);
    SetActiveWindow(d);
    pf_harness_pump();
    received().clear();
    return d;
  }

  // Resizes the list so that its client area holds exactly `rows` rows.
  static void fit_rows(HWND list, int rows) {
    RECT wr, cr;
    GetWindowRect(list, &wr);
    GetClientRect(list, &cr);
    int h = int(SendMessage(list, LB_GETITEMHEIGHT, 0, 0));
    int extra = (wr.bottom - wr.top) - cr.bottom;
    POINT a{wr.left, wr.top};
    ScreenToClient(GetParent(list), &a);
    MoveWindow(list, a.x, a.y, wr.right - wr.left, rows * h + extra, TRUE);
    pf_harness_pump();
  }
  // Takes and handles every queued message, through IsDialogMessage for
  // the dialog (Tab, Enter, Escape as the main loop would).
  static void dialog_pump(HWND dlg) {
    MSG msg;
    for (int n = 0; n < 10000 && PeekMessage(&msg, 0, 0, 0, PM_REMOVE); ++n) {
      if (IsWindow(dlg) && IsDialogMessage(dlg, &msg)) continue;
      TranslateMessage(&msg);
      DispatchMessage(&msg);
    }
  }
  // A screenshot's file name in the working directory (the build
  // directory), the stress run's beside the normal one's.
  static std::string shot(const std::string &name) {
    const char *stress = std::getenv("ZAV_MM_STRESS");
    return name + (stress && *stress ? "_stress.png" : ".png");
  }
  static int row_height(HWND list) { return int(SendMessage(list, LB_GETITEMHEIGHT, 0, 0)); }
  // A screen point of the list's client area.
  static POINT on_list(HWND list, int x, int y) {
    POINT p{x, y};
    ClientToScreen(list, &p);
    return p;
  }
};

}  // namespace fw_list_test
