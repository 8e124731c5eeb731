// A fixture for the shell and window procedure tests: a fresh harness with
// the test resources, the memory manager, the graphics layer and the
// framework module started, the framework's window classes registered as
// the program registers them, and a recording handler for the framework
// windows the tests open (log lines "name:FM_CODE", scripted answers per
// name and code, a hook). At the end every framework window is closed and
// every memory handle must be given back.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "base/gfx.h"
#include "base/mm.h"
#include "base/tab.h"
#include "framework/fw_message.h"
#include "framework/fw_record.h"
#include "framework/fw_registry.h"
#include "framework/fw_shell.h"
#include "framework/wndproc.h"
#include "platform/harness.h"
#include "platform/kernel.h"
#include "platform/user.h"

const pf_resource_set *framework_test_resources();

namespace fw_shell_test {

struct recorder {
  std::vector<std::string> log;
  std::map<HWND, std::string> names;
  std::string next_name;  // given to the window whose FM_CREER comes next
  std::map<std::pair<std::string, int16_t>, int16_t> answers;
  std::function<int16_t(HWND, fm_message *)> hook;  // nonzero result: answered
};

inline recorder &rec() {
  static recorder r;
  return r;
}

inline std::string name_of(HWND h) {
  auto it = rec().names.find(h);
  return it == rec().names.end() ? "?" : it->second;
}

// Logs the message; FM_FERMER closes the window unless an answer of 0 is
// scripted for it.
inline int16_t handler(HWND hwnd, fm_message *msg) {
  recorder &r = rec();
  if (msg->code == FM_CREER && !r.next_name.empty()) {
    r.names[hwnd] = r.next_name;
    r.next_name.clear();
  }
  std::string line = name_of(hwnd) + ":" + fm_code_descriptor(msg->code)->name;
  if (msg->code == FM_ACTION || msg->code == FM_MENU) line += " " + std::to_string(msg->action.action);
  r.log.push_back(line);
  if (r.hook) {
    int16_t got = r.hook(hwnd, msg);
    if (got) return got;
  }
  auto it = r.answers.find({name_of(hwnd), msg->code});
  if (it != r.answers.end()) return it->second;
  if (msg->code == FM_FERMER) {
    fw_close_window(hwnd);
    return 1;
  }
  return 0;
}

class ShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pf_harness_reset();
    pf_resources_set(framework_test_resources());
    mm_module_init();
    handles_ = mm_stats_get().live_handles;
    gfx_init();
    fw_module_init();
    fw_main_loop_reset();
    rec() = recorder{};
    struct row {
      const char *name;
      WNDPROC proc;
      UINT style;
      LPCSTR menu;
    } rows[] = {{"DESKTOP", DESKTOPWNDPROC, 0, MAKEINTRESOURCE(1)},
                {"FENETRE", FENETREWNDPROC, CS_OWNDC, nullptr},
                {"DESSIN", PROCDESSIN, 0, nullptr},
                {"POPUP", PROCPOPUP, 0, nullptr}};
    for (const row &r : rows) {
      WNDCLASS wc{};
      wc.style = CS_DBLCLKS | r.style;
      wc.lpfnWndProc = r.proc;
      wc.cbWndExtra = 4;
      wc.hInstance = PF_PROGRAM_INSTANCE;
      wc.hCursor = LoadCursor(0, IDC_ARROW);
      wc.hbrBackground = HBRUSH(GetStockObject(WHITE_BRUSH));
      wc.lpszMenuName = r.menu;
      wc.lpszClassName = r.name;
      ASSERT_TRUE(RegisterClass(&wc));
    }
  }

  void TearDown() override {
    rec().hook = nullptr;
    pf_harness_on_idle(nullptr);
    rec().answers.clear();
    if (fw_desktop) fw_close_desktop(fw_desktop);
    // Windows a test left open without a desktop.
    while (HWND w = first_registered()) fw_destroy_window(w);
    pf_harness_pump();
    fw_module_term();
    gfx_term();
    EXPECT_EQ(mm_stats_get().live_handles, handles_) << "handles leaked";
    mm_module_term();
    pf_harness_reset();
    pf_classes_reset();
    pf_resources_clear();
    rec() = recorder{};
  }

  static HWND first_registered() {
    if (!fw_registry || tab_count(fw_registry) == 0) return 0;
    HWND w = 0;
    tab_read(fw_registry, 0, &w, 1);
    return w;
  }

  HWND desktop(fw_handler h = handler) {
    rec().next_name = "desk";
    HWND d = 0;
    fw_create_desktop(&d, h, 0, 0);
    return d;
  }
  HWND document(const std::string &name) {
    rec().next_name = name;
    HWND w = 0;
    fw_create_document(&w, fw_desktop, handler, 0, 0);
    return w;
  }
  HWND dialog(const std::string &name, int16_t mode, int16_t id = 7300) {
    rec().next_name = name;
    HWND w = 0;
    fw_open_dialog(&w, 0, id, mode, handler, 0, 0);
    return w;
  }

  // The log since the last call, then cleared.
  std::vector<std::string> take_log() {
    std::vector<std::string> l = std::move(rec().log);
    rec().log.clear();
    return l;
  }
  // Log lines of one code.
  std::vector<std::string> lines_with(const std::string &code) {
    std::vector<std::string> out;
    for (const std::string &l : rec().log)
      if (l.find(code) != std::string::npos) out.push_back(l);
    return out;
  }

  uint64_t handles_ = 0;
};

using log_t = std::vector<std::string>;

}  // namespace fw_shell_test
