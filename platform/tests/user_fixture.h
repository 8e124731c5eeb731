// A fixture for the windowing tests: a fresh harness, one recording window
// class ("REC", CS_DBLCLKS) and one without double clicks ("PLAIN"); each
// window can get its own handler, and the messages that matter are logged
// as "name:MESSAGE wParam".
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/gdi.h"
#include "platform/harness.h"
#include "platform/user.h"

namespace user_test {

using handler = std::function<std::optional<LRESULT>(HWND, UINT, WPARAM, LPARAM)>;

inline std::vector<std::string> &log() {
  static std::vector<std::string> v;
  return v;
}
inline std::map<HWND, std::string> &names() {
  static std::map<HWND, std::string> m;
  return m;
}
inline std::map<HWND, handler> &handlers() {
  static std::map<HWND, handler> m;
  return m;
}
inline std::vector<UINT> &logged() {
  static std::vector<UINT> v;
  return v;
}
// The name given to the next window created (its WM_NCCREATE names it).
inline std::string &next_name() {
  static std::string s;
  return s;
}

inline const char *msg_name(UINT m) {
  switch (m) {
    case WM_CREATE: return "CREATE";
    case WM_NCCREATE: return "NCCREATE";
    case WM_DESTROY: return "DESTROY";
    case WM_NCDESTROY: return "NCDESTROY";
    case WM_SIZE: return "SIZE";
    case WM_MOVE: return "MOVE";
    case WM_ACTIVATE: return "ACTIVATE";
    case WM_NCACTIVATE: return "NCACTIVATE";
    case WM_ACTIVATEAPP: return "ACTIVATEAPP";
    case WM_SETFOCUS: return "SETFOCUS";
    case WM_KILLFOCUS: return "KILLFOCUS";
    case WM_MOUSEACTIVATE: return "MOUSEACTIVATE";
    case WM_PAINT: return "PAINT";
    case WM_ERASEBKGND: return "ERASEBKGND";
    case WM_TIMER: return "TIMER";
    case WM_KEYDOWN: return "KEYDOWN";
    case WM_KEYUP: return "KEYUP";
    case WM_CHAR: return "CHAR";
    case WM_LBUTTONDOWN: return "LBUTTONDOWN";
    case WM_LBUTTONUP: return "LBUTTONUP";
    case WM_LBUTTONDBLCLK: return "LBUTTONDBLCLK";
    case WM_MOUSEMOVE: return "MOUSEMOVE";
    case WM_USER: return "USER";
    case WM_USER + 1: return "USER+1";
    case WM_USER + 2: return "USER+2";
    default: return nullptr;
  }
}

inline LRESULT rec_proc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
  if (m == WM_NCCREATE && !next_name().empty()) {
    names()[h] = next_name();
    next_name().clear();
  }
  const char *n = msg_name(m);
  bool wanted = logged().empty() ? n != nullptr
                                 : std::find(logged().begin(), logged().end(), m) != logged().end();
  if (n && wanted) log().push_back(names()[h] + ":" + n + " " + std::to_string(long(wp)));
  auto it = handlers().find(h);
  std::optional<LRESULT> r;
  if (it != handlers().end() && it->second) {
    handler copy = it->second;
    r = copy(h, m, wp, lp);
  }
  if (m == WM_NCDESTROY) handlers().erase(h);  // the handle will be reused
  return r ? *r : DefWindowProc(h, m, wp, lp);
}

class UserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pf_harness_reset();
    pf_classes_reset();
    log().clear();
    names().clear();
    handlers().clear();
    logged().clear();
    for (auto [name, style] : {std::pair{"REC", UINT(CS_DBLCLKS)}, std::pair{"PLAIN", UINT(0)}}) {
      WNDCLASS wc{};
      wc.style = style;
      wc.lpfnWndProc = rec_proc;
      wc.cbWndExtra = 4;
      wc.hbrBackground = HBRUSH(COLOR_WINDOW + 1);
      wc.lpszClassName = name;
      ASSERT_TRUE(RegisterClass(&wc));
    }
  }
  void TearDown() override {
    handlers().clear();  // they capture the test's locals
    pf_harness_reset();
    pf_classes_reset();
  }

  // A visible top-level window at x, y (screen) of size w x h.
  HWND top(const std::string &name, int x, int y, int w, int h, DWORD style = WS_OVERLAPPEDWINDOW,
           const char *cls = "REC", HWND owner = 0) {
    next_name() = name;
    HWND hw = CreateWindow(cls, name.c_str(), style | WS_VISIBLE, x, y, w, h, owner, 0, 1, nullptr);
    EXPECT_TRUE(hw);
    return hw;
  }
  HWND child(const std::string &name, HWND parent, int x, int y, int w, int h, int id = 0,
             DWORD style = WS_VISIBLE, const char *cls = "REC") {
    next_name() = name;
    HWND hw = CreateWindow(cls, name.c_str(), WS_CHILD | style, x, y, w, h, parent, HMENU(id), 1, nullptr);
    EXPECT_TRUE(hw);
    return hw;
  }
  // Screen point of a client point.
  static POINT at(HWND h, int x, int y) {
    POINT p{x, y};
    ClientToScreen(h, &p);
    return p;
  }
  // Takes and dispatches every message, returning the log since the call.
  std::vector<std::string> pump_log() {
    log().clear();
    pf_harness_pump();
    return log();
  }
};

}  // namespace user_test
