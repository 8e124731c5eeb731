// The shell of the screens' dialog tests: the mini schema's data base (the
// engine's fixture), the program's, the mini schema's and the screens'
// test resources, the graphics layer and the framework started, a desktop
// frame, and a queue of steps that the idle hook runs one per idle turn
// (so that a modal dialog's loop takes injected input between them).
//
//   class my_test : public screens_ui_fixture { ... };
//   steps_.push_back([&] { ...; pf_harness_key(VK_RETURN); });
//   open_the_modal_dialog();
//
// Derived fixtures call screens_ui_fixture::SetUp() / TearDown() first /
// last when they override them. At the end the desktop is closed, the
// framework stopped and the engine fixture's leak checks run.
#pragma once

#include <deque>
#include <functional>

#include "base/gfx.h"
#include "db/tests/common/bd_fixture.h"
#include "framework/fw_registry.h"
#include "framework/fw_shell.h"
#include "framework/wndproc.h"
#include "platform/harness.h"
#include "platform/kernel.h"
#include "platform/user.h"

const pf_resource_set *zav_app_resources();
const pf_resource_set *zav_mini_resources();
const pf_resource_set *screens_test_resources();

class screens_ui_fixture : public bd_fixture {
 protected:
  static int16_t desktop_handler(HWND, fm_message *) { return 0; }

  void SetUp() override {
    pf_harness_reset();
    bd_fixture::SetUp();
    if (HasFatalFailure()) return;
    pf_resources_add(zav_app_resources());
    pf_resources_add(zav_mini_resources());
    pf_resources_add(screens_test_resources());
    gfx_init();
    fw_module_init();
    fw_main_loop_reset();
    WNDCLASS wc{};
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = DESKTOPWNDPROC;
    wc.cbWndExtra = 4;
    wc.hInstance = PF_PROGRAM_INSTANCE;
    wc.hCursor = LoadCursor(0, IDC_ARROW);
    wc.hbrBackground = HBRUSH(GetStockObject(WHITE_BRUSH));
    wc.lpszMenuName = MAKEINTRESOURCE(1);
    wc.lpszClassName = "DESKTOP";
    ASSERT_TRUE(RegisterClass(&wc));
    fw_create_desktop(&desk_, desktop_handler, 0, 0);
    pf_harness_on_idle([this] {
      if (steps_.empty()) return false;
      auto step = std::move(steps_.front());
      steps_.pop_front();
      step();
      return true;
    });
  }
  void TearDown() override {
    pf_harness_on_idle(nullptr);
    if (started_) {
      if (fw_desktop) fw_close_desktop(fw_desktop);
      pf_harness_pump();
      fw_module_term();
      gfx_term();
    }
    bd_fixture::TearDown();
    pf_harness_reset();
    pf_classes_reset();
  }

  HWND desk_ = 0;
  std::deque<std::function<void()>> steps_;
};
