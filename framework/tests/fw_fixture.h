// A fixture for the framework tests: a fresh harness, the memory manager and
// the framework module started, a window class whose procedure does what the
// framework's procedures do for the registry (activation noted on
// WM_ACTIVATE, unregistration on WM_DESTROY), framework windows made from
// plain windows, and a recording handler: every framework message is logged
// as "name:FM_CODE" (FM_FAMILLE with its msg), answers can be scripted per
// window and code, and a hook can look at the state during a message. At the
// end every window is destroyed and every memory handle must be given back.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "base/mm.h"
#include "framework/fw_message.h"
#include "framework/fw_record.h"
#include "framework/fw_registry.h"
#include "platform/harness.h"
#include "platform/user.h"

namespace fw_test {

struct recorder {
  std::vector<std::string> log;
  std::map<HWND, std::string> names;
  std::map<std::pair<HWND, int16_t>, int16_t> answers;
  std::function<void(HWND, fm_message *)> hook;
};

inline recorder &rec() {
  static recorder r;
  return r;
}

inline int16_t record_handler(HWND hwnd, fm_message *msg) {
  recorder &r = rec();
  std::string line = r.names[hwnd] + ":" + fm_code_descriptor(msg->code)->name;
  if (msg->code == FM_FAMILLE) line += " " + std::to_string(msg->famille.msg);
  r.log.push_back(line);
  if (r.hook) r.hook(hwnd, msg);
  auto it = r.answers.find({hwnd, msg->code});
  return it == r.answers.end() ? 0 : it->second;
}

inline LRESULT CALLBACK test_proc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
  if (m == WM_ACTIVATE && LOWORD(wp) != WA_INACTIVE && fw_is_registered(h)) fw_note_activation(h);
  if (m == WM_DESTROY && fw_is_registered(h)) fw_unregister(h);
  return DefWindowProc(h, m, wp, lp);
}

class FwTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pf_harness_reset();
    mm_module_init();
    handles_ = mm_stats_get().live_handles;
    fw_module_init();
    rec() = recorder{};
    WNDCLASS wc{};
    wc.lpfnWndProc = test_proc;
    wc.hbrBackground = HBRUSH(COLOR_WINDOW + 1);
    wc.lpszClassName = "FWTEST";
    ASSERT_TRUE(RegisterClass(&wc));
  }
  void TearDown() override {
    rec().hook = nullptr;
    pf_harness_reset();  // destroys the windows: they unregister
    for (auto [hwnd, h] : records_) {
      fw_map_remove(fw_window_map, int16_t(hwnd));
      fw_record_free(h);
    }
    fw_module_term();
    EXPECT_EQ(mm_stats_get().live_handles, handles_) << "handles leaked";
    mm_module_term();
    pf_classes_reset();
    rec() = recorder{};
  }

  // A framework window over a new system window (top-level, or a child of
  // the system parent when given): its record, map entry and registration
  // (FM_CREER, FM_FAMILLE 0 to the framework parent).
  HWND window(const std::string &name, int16_t kind, HWND parent = 0, int16_t mode = 0,
              uint16_t user_size = 0, uint16_t highest_slot = 0, HWND system_parent = 0,
              RECT r = RECT{100, 100, 400, 300}) {
    DWORD style = system_parent ? WS_CHILD | WS_VISIBLE | WS_CAPTION | WS_THICKFRAME
                                : WS_OVERLAPPEDWINDOW | WS_VISIBLE;
    HWND w = CreateWindow("FWTEST", name.c_str(), style, r.left, r.top, r.right - r.left,
                          r.bottom - r.top, system_parent, 0, 1, nullptr);
    EXPECT_TRUE(w);
    rec().names[w] = name;
    mm_handle h = fw_record_create(kind, mode, parent, record_handler, user_size, 0, highest_slot);
    fw_map_insert(fw_window_map, int16_t(w), h);
    records_.push_back({w, h});
    fw_register(w);
    return w;
  }

  // The log since the last call, then cleared.
  std::vector<std::string> take_log() {
    std::vector<std::string> l = std::move(rec().log);
    rec().log.clear();
    return l;
  }

  std::vector<std::pair<HWND, mm_handle>> records_;
  uint64_t handles_ = 0;
};

using log_t = std::vector<std::string>;

}  // namespace fw_test
