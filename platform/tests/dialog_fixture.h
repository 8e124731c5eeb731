// Test helpers for dialogs and controls: a builder of Windows 3.x binary
// DIALOG templates, a dialog procedure that logs and delegates to a
// per-test handler, a parent window that logs WM_COMMAND, and a pump that
// runs messages through IsDialogMessage.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/harness.h"
#include "platform/user.h"

namespace dlg_test {

// Builds a template byte by byte.
struct tmpl {
  std::vector<uint8_t> b;
  size_t count_at = 4;
  void u8(int v) { b.push_back(uint8_t(v)); }
  void u16(int v) {
    u8(v & 0xFF);
    u8((v >> 8) & 0xFF);
  }
  void u32(DWORD v) {
    u16(int(v & 0xFFFF));
    u16(int(v >> 16));
  }
  void str(const char *s) {
    for (; *s; ++s) u8(uint8_t(*s));
    u8(0);
  }
  tmpl(DWORD style, int x, int y, int cx, int cy, const char *caption = "", const char *cls = "",
       int point = 8, const char *face = "Helv") {
    u32(style | (face ? DS_SETFONT : 0));
    u8(0);
    u16(x);
    u16(y);
    u16(cx);
    u16(cy);
    u8(0);  // no menu
    str(cls);
    str(caption);
    if (face) {
      u16(point);
      str(face);
    }
  }
  // An item of a predefined class (0x80 Button ... 0x85 ComboBox).
  tmpl &item(int ord, int id, DWORD style, const char *text, int x, int y, int cx, int cy) {
    head(id, style, x, y, cx, cy);
    u8(ord);
    str(text);
    u8(0);
    return *this;
  }
  // An item of a named class with an ordinal text (0xFF + 16-bit number).
  tmpl &item_named(const char *cls, int id, DWORD style, int ordinal, int x, int y, int cx,
                   int cy) {
    head(id, style, x, y, cx, cy);
    str(cls);
    u8(0xFF);
    u16(ordinal);
    u8(0);
    return *this;
  }
  void head(int id, DWORD style, int x, int y, int cx, int cy) {
    ++b[count_at];
    u16(x);
    u16(y);
    u16(cx);
    u16(cy);
    u16(id);
    u32(style | WS_CHILD | WS_VISIBLE);
  }
  const void *data() const { return b.data(); }
};

using handler = std::function<std::optional<BOOL>(HWND, UINT, WPARAM, LPARAM)>;

inline std::vector<std::string> &log() {
  static std::vector<std::string> v;
  return v;
}
inline handler &dlg_handler() {
  static handler h;
  return h;
}

// Logs WM_SETFONT, WM_MEASUREITEM, WM_INITDIALOG and WM_COMMAND ("name id
// code" with the control's id), then asks the test's handler.
inline BOOL test_dlg_proc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
  switch (m) {
    case WM_SETFONT: log().push_back("setfont"); break;
    case WM_MEASUREITEM: log().push_back("measure " + std::to_string(wp)); break;
    case WM_INITDIALOG: log().push_back("init"); break;
    case WM_COMMAND:
      log().push_back("command " + std::to_string(int(wp)) + " " +
                      std::to_string(HIWORD(lp)) + (LOWORD(lp) ? "" : " nul"));
      break;
    default: break;
  }
  if (dlg_handler()) {
    handler copy = dlg_handler();
    if (auto r = copy(h, m, wp, lp)) return *r;
  }
  return m == WM_INITDIALOG ? TRUE : FALSE;
}

// Takes and handles every queued message, through IsDialogMessage for dlg.
inline void pump(HWND dlg) {
  MSG msg;
  for (int n = 0; n < 10000 && PeekMessage(&msg, 0, 0, 0, PM_REMOVE); ++n) {
    if (dlg && IsWindow(dlg) && IsDialogMessage(dlg, &msg)) continue;
    TranslateMessage(&msg);
    DispatchMessage(&msg);
  }
}

inline LRESULT parent_proc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
  if (m == WM_COMMAND)
    log().push_back("command " + std::to_string(int(wp)) + " " + std::to_string(HIWORD(lp)));
  if (m == WM_MEASUREITEM) {
    auto *mi = reinterpret_cast<MEASUREITEMSTRUCT *>(lp);
    mi->itemHeight = 20;
    log().push_back("measure " + std::to_string(wp));
    return TRUE;
  }
  if (m == WM_DRAWITEM) {
    auto *di = reinterpret_cast<DRAWITEMSTRUCT *>(lp);
    log().push_back("draw " + std::to_string(int(di->itemID)) + " data " +
                    std::to_string(di->itemData) +
                    ((di->itemState & ODS_SELECTED) ? " selected" : ""));
    return TRUE;
  }
  return DefWindowProc(h, m, wp, lp);
}

class DialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pf_harness_reset();
    pf_classes_reset();
    log().clear();
    dlg_handler() = nullptr;
    WNDCLASS wc{};
    wc.lpfnWndProc = parent_proc;
    wc.hbrBackground = HBRUSH(COLOR_WINDOW + 1);
    wc.lpszClassName = "PARENT";
    ASSERT_TRUE(RegisterClass(&wc));
  }
  void TearDown() override {
    dlg_handler() = nullptr;
    pf_harness_on_idle(nullptr);
    pf_harness_reset();
    pf_classes_reset();
  }
  HWND parent_window(int w = 400, int h = 300) {
    HWND p = CreateWindow("PARENT", "Parent", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 20, 20, w, h, 0,
                          0, 1, nullptr);
    EXPECT_TRUE(p);
    pf_harness_pump();
    return p;
  }
  // Position of something in the log, -1 when absent.
  static int at(const std::string &s) {
    for (size_t i = 0; i < log().size(); ++i)
      if (log()[i] == s) return int(i);
    return -1;
  }
};

}  // namespace dlg_test
