// A fixture for the tests of dialog items, menus, scrolling and cursors: a
// fresh harness with the test resources, the memory manager, the graphics
// layer, the framework module and the menu map started; dialogs of DIALOG
// 7100 and plain windows made framework windows (a record with slots, a
// window drawing context, a recording handler); a desktop frame with an MDI
// client and document windows for the menu offset; a stand-in POPUP class
// whose procedure keeps the control's data block. At the end every window
// is destroyed and every memory handle must be given back.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "base/err.h"
#include "base/gfx.h"
#include "base/gfx_dc.h"
#include "base/mm.h"
#include "framework/fw_menu.h"
#include "framework/fw_message.h"
#include "framework/fw_record.h"
#include "framework/fw_registry.h"
#include "platform/harness.h"
#include "platform/kernel.h"
#include "platform/user.h"

const pf_resource_set *framework_test_resources();

namespace fw_item_test {

// What the framework windows of a test received.
struct seen {
  std::vector<fm_message> messages;
  std::function<int16_t(HWND, fm_message *)> hook;
  int actions = 0;  // EN_CHANGE / BN_CLICKED reported as user actions
  err_code raise_on_change = 0;  // raised by the dialog procedure on EN_CHANGE
};

inline seen &got() {
  static seen s;
  return s;
}

inline int16_t handler(HWND hwnd, fm_message *msg) {
  got().messages.push_back(*msg);
  return got().hook ? got().hook(hwnd, msg) : 0;
}

// The dialog procedure's rule for notifications: a change or click is a
// user action unless the framework itself is changing the control.
inline BOOL CALLBACK dialog_proc(HWND, UINT m, WPARAM, LPARAM lp) {
  if (m == WM_INITDIALOG) return TRUE;
  if (m == WM_COMMAND && HIWORD(lp) == EN_CHANGE && got().raise_on_change)
    err_raise(got().raise_on_change);
  if (m == WM_COMMAND && (HIWORD(lp) == EN_CHANGE || HIWORD(lp) == BN_CLICKED) && !fw_quiet_change)
    ++got().actions;
  return FALSE;
}

// The POPUP control as the window procedures keep it: its data block.
inline LRESULT CALLBACK popup_proc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
  if (m == WM_CREATE) menu_popup_record_create(h, 0);
  if (m == WM_DESTROY) menu_popup_record_destroy(h);
  return DefWindowProc(h, m, wp, lp);
}

inline HWND g_client = 0;
inline std::vector<int> &commands() {
  static std::vector<int> c;
  return c;
}
inline LRESULT CALLBACK frame_proc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
  if (m == WM_COMMAND) commands().push_back(int(wp));
  return DefFrameProc(h, g_client, m, wp, lp);
}

// Input injected one step each time a modal loop waits (a menu, tracking).
inline std::vector<std::function<void()>> &script() {
  static std::vector<std::function<void()>> s;
  return s;
}
inline void run_script() {
  pf_harness_on_idle([] {
    if (script().empty()) return false;
    auto step = script().front();
    script().erase(script().begin());
    step();
    return true;
  });
}
inline LRESULT CALLBACK doc_proc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
  return DefMDIChildProc(h, m, wp, lp);
}
// Called with every message of the plain windows (documents) when set.
inline std::function<void(HWND, UINT)> &plain_hook() {
  static std::function<void(HWND, UINT)> f;
  return f;
}
inline LRESULT CALLBACK plain_proc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
  if (plain_hook()) plain_hook()(h, m);
  return DefWindowProc(h, m, wp, lp);
}

class ItemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pf_harness_reset();
    pf_resources_set(framework_test_resources());
    mm_module_init();
    handles_ = mm_stats_get().live_handles;
    gfx_init();
    fw_module_init();
    menu_map_init();
    got() = seen{};
    commands().clear();
    script().clear();
    run_script();
    WNDCLASS wc{};
    wc.hbrBackground = HBRUSH(COLOR_WINDOW + 1);
    wc.cbWndExtra = 4;
    wc.lpfnWndProc = popup_proc;
    wc.lpszClassName = "POPUP";
    ASSERT_TRUE(RegisterClass(&wc));
    wc.lpfnWndProc = frame_proc;
    wc.lpszClassName = "TFRAME";
    ASSERT_TRUE(RegisterClass(&wc));
    wc.lpfnWndProc = doc_proc;
    wc.lpszClassName = "TDOC";
    ASSERT_TRUE(RegisterClass(&wc));
    wc.lpfnWndProc = plain_proc;
    wc.style = CS_DBLCLKS;
    wc.lpszClassName = "TPLAIN";
    ASSERT_TRUE(RegisterClass(&wc));
  }

  void TearDown() override {
    got().hook = nullptr;
    plain_hook() = nullptr;
    fw_select_context(0);
    for (auto &[hwnd, h] : records_) {
      int32_t dc = 0;
      {
        fw_record_lock r(h);
        dc = r->dc;
      }
      if (dc) gfx_dc_close(&dc);
    }
    for (HWND w : windows_)
      if (IsWindow(w)) DestroyWindow(w);
    for (auto &[hwnd, h] : records_) {
      fw_map_remove(fw_window_map, int16_t(hwnd));
      fw_record_free(h);
    }
    if (IsMenu(window_menu_)) DestroyMenu(window_menu_);
    fw_desktop = fw_mdi_client = 0;
    g_client = 0;
    pf_harness_on_idle(nullptr);
    script().clear();
    menu_map_term();
    fw_module_term();
    gfx_term();
    EXPECT_EQ(mm_stats_get().live_handles, handles_) << "handles leaked";
    mm_module_term();
    pf_harness_reset();
    pf_classes_reset();
    pf_resources_clear();
    got() = seen{};
  }

  // Makes hwnd a framework window of the kind: record, map entry, context.
  void attach(HWND hwnd, int16_t kind, uint16_t highest_slot) {
    mm_handle h = fw_record_create(kind, 0, 0, handler, 0, 0, highest_slot);
    fw_map_insert(fw_window_map, int16_t(hwnd), h);
    int32_t dc = 0;
    gfx_dc_open(&dc, GFX_KIND_WINDOW, hwnd);
    {
      fw_record_lock r(h);
      r->dc = dc;
    }
    records_.push_back({hwnd, h});
  }

  // DIALOG 7100 as a framework dialog with slots 0..100.
  HWND dialog() {
    HWND d = CreateDialogParam(PF_PROGRAM_INSTANCE, MAKEINTRESOURCE(7100), 0, dialog_proc, 0);
    EXPECT_TRUE(d);
    windows_.push_back(d);
    attach(d, FW_KIND_DIALOG, 100);
    pf_harness_pump();
    return d;
  }

  // A document-kind framework window with a client area of w x h and both
  // scroll bars' room, at (x, y) on the screen.
  HWND document(int w, int h, int x = 100, int y = 100) {
    HWND d = CreateWindow("TPLAIN", "doc", WS_POPUP | WS_VISIBLE, x, y, w, h, 0, 0,
                          PF_PROGRAM_INSTANCE, nullptr);
    EXPECT_TRUE(d);
    windows_.push_back(d);
    attach(d, FW_KIND_DOCUMENT, 2);
    pf_harness_pump();
    return d;
  }

  // A desktop frame with the menu bar, an MDI client and one document
  // window; fw_desktop and fw_mdi_client name them.
  HWND mdi_desktop(HMENU bar) {
    HWND frame = CreateWindow("TFRAME", "Desk", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN | WS_VISIBLE,
                              0, 0, 640, 480, 0, bar, PF_PROGRAM_INSTANCE, nullptr);
    EXPECT_TRUE(frame);
    windows_.push_back(frame);
    window_menu_ = CreatePopupMenu();
    CLIENTCREATESTRUCT ccs{window_menu_, 32512};
    g_client = CreateWindow("mdiclient", nullptr, WS_CHILD | WS_CLIPCHILDREN | WS_VISIBLE, 0, 0, 0,
                            0, frame, HMENU(1), PF_PROGRAM_INSTANCE, &ccs);
    EXPECT_TRUE(g_client);
    RECT r;
    GetClientRect(frame, &r);
    SendMessage(frame, WM_SIZE, SIZE_RESTORED, MAKELONG(r.right, r.bottom));
    fw_desktop = frame;
    fw_mdi_client = g_client;
    MDICREATESTRUCT mcs{"TDOC", "Doc", PF_PROGRAM_INSTANCE, CW_USEDEFAULT, CW_USEDEFAULT, 200, 150,
                        WS_VISIBLE, 0};
    child_ = HWND(SendMessage(g_client, WM_MDICREATE, 0, LPARAM(&mcs)));
    EXPECT_TRUE(child_);
    pf_harness_pump();
    return frame;
  }

  void maximise_child(bool on) {
    SendMessage(g_client, on ? WM_MDIMAXIMIZE : WM_MDIRESTORE, WPARAM(child_), 0);
    pf_harness_pump();
  }

  // The centre of a control in screen coordinates.
  static POINT centre(HWND control) {
    RECT r;
    GetWindowRect(control, &r);
    return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  }

  std::vector<std::pair<HWND, mm_handle>> records_;
  std::vector<HWND> windows_;
  HMENU window_menu_ = 0;
  HWND child_ = 0;
  uint64_t handles_ = 0;
};

}  // namespace fw_item_test
