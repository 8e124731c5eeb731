// A fixture for the tests of the framework's own dialogs (file, font and
// progress dialogs, the file error box): the shell fixture with the
// program's resources added over the test resources, so that the dialogs
// are the ones the program shows, and a way to act on a modal dialog while
// it waits for the user.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "framework/tests/fw_shell_fixture.h"
#include "platform/harness.h"
#include "platform/kernel.h"
#include "platform/testmode.h"

const pf_resource_set *zav_app_resources();

namespace dlg_test {

using namespace fw_shell_test;

// The directory the test program started in, taken before any test
// changes directory.
inline const std::string &start_directory() {
  static const std::string dir = [] {
    char buf[4096] = {};
    return std::string(getcwd(buf, sizeof buf) ? buf : ".");
  }();
  return dir;
}
inline const bool g_start_directory_taken = !start_directory().empty();

class DialogTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    pf_resources_add(zav_app_resources());
    pf_msgbox_log_clear();
  }
  void TearDown() override {
    steps_.clear();
    ShellTest::TearDown();
  }

  // Runs the steps one by one each time the program waits for the user
  // (a modal loop idle); a step returns after injecting input. When the
  // steps are used up, the active window is closed once (a stuck dialog
  // then ends the test instead of hanging it) and stuck_ is set.
  void on_idle(std::vector<std::function<void()>> steps) {
    steps_ = std::move(steps);
    next_ = 0;
    stuck_ = false;
    pf_harness_on_idle([this] {
      if (next_ < steps_.size()) {
        steps_[next_++]();
        return true;
      }
      if (stuck_) return false;
      stuck_ = true;
      if (HWND w = GetActiveWindow()) PostMessage(w, WM_CLOSE, 0, 0);
      return true;
    });
  }

  // An absolute path in the directory the test started in (the build
  // directory), apart for the stress run, which runs beside the other.
  static std::string png_path(const std::string &name) {
    const std::string &start = start_directory();
    const char *stress = std::getenv("ZAV_MM_STRESS");
    return start + "/" + name + (stress && *stress ? "_stress" : "") + ".png";
  }

  std::vector<std::function<void()>> steps_;
  size_t next_ = 0;
  bool stuck_ = false;
};

}  // namespace dlg_test
