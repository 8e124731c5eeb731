// Activation and focus: the message sequences, mouse activation (HTMENU),
// disabled windows rejecting input and losing the focus.
#include <algorithm>

#include "platform/tests/user_fixture.h"

using namespace user_test;
using Strings = std::vector<std::string>;

TEST_F(UserTest, ActivationSendsNcActivateActivateActivateAppThenFocus) {
  logged() = {WM_ACTIVATE, WM_NCACTIVATE, WM_ACTIVATEAPP, WM_SETFOCUS, WM_KILLFOCUS};
  next_name() = "A";
  HWND a = CreateWindow("REC", "A", WS_OVERLAPPEDWINDOW, 0, 0, 200, 200, 0, 0, 1, nullptr);
  next_name() = "B";
  HWND b = CreateWindow("REC", "B", WS_POPUP | WS_CAPTION, 50, 50, 100, 100, a, 0, 1, nullptr);
  log().clear();
  ShowWindow(a, SW_SHOW);  // the program had no active window
  // Every top-level window hears of it, in Z-order (B, owned by A, lies
  // above it even while hidden).
  EXPECT_EQ((Strings{"B:ACTIVATEAPP 1", "A:ACTIVATEAPP 1", "A:NCACTIVATE 1", "A:ACTIVATE 1", "A:SETFOCUS 0"}),
            log());
  log().clear();
  ShowWindow(b, SW_SHOW);
  EXPECT_EQ((Strings{"A:NCACTIVATE 0", "A:ACTIVATE 0", "B:NCACTIVATE 1", "B:ACTIVATE 1", "A:KILLFOCUS " +
                     std::to_string(b), "B:SETFOCUS " + std::to_string(a)}),
            log());
  // lParam's low word names the other window.
  LPARAM other = -1;
  handlers()[a] = [&](HWND, UINT m, WPARAM, LPARAM lp) -> std::optional<LRESULT> {
    if (m == WM_ACTIVATE) other = lp;
    return std::nullopt;
  };
  SetActiveWindow(a);
  EXPECT_EQ(LOWORD(other), b);
  EXPECT_EQ(GetActiveWindow(), a);
  EXPECT_EQ(GetFocus(), a);
  // Destroying the active window activates its owner.
  SetActiveWindow(b);
  DestroyWindow(b);
  EXPECT_EQ(GetActiveWindow(), a);
}

TEST_F(UserTest, FocusMessagesNameTheOtherWindow) {
  HWND w = top("W", 0, 0, 300, 200);
  HWND c1 = child("C1", w, 0, 0, 50, 50, 1);
  HWND c2 = child("C2", w, 60, 0, 50, 50, 2);
  logged() = {WM_SETFOCUS, WM_KILLFOCUS};
  log().clear();
  EXPECT_EQ(SetFocus(c1), w);
  EXPECT_EQ(SetFocus(c2), c1);
  EXPECT_EQ((Strings{"W:KILLFOCUS " + std::to_string(c1), "C1:SETFOCUS " + std::to_string(w),
                     "C1:KILLFOCUS " + std::to_string(c2), "C2:SETFOCUS " + std::to_string(c1)}),
            log());
  // Disabling the focused window takes the focus away; a disabled window
  // cannot take it.
  log().clear();
  EnableWindow(c2, FALSE);
  EXPECT_EQ(GetFocus(), 0);
  EXPECT_EQ((Strings{"C2:KILLFOCUS 0"}), log());
  EXPECT_EQ(SetFocus(c2), 0);
  EXPECT_EQ(GetFocus(), 0);
  EXPECT_FALSE(IsWindowEnabled(c2));
  EXPECT_TRUE(EnableWindow(c2, TRUE));  // it was disabled
}

TEST_F(UserTest, DisabledWindowsGetNoInput) {
  HWND owner = top("F", 0, 0, 400, 300);
  HWND dlg = top("D", 100, 100, 150, 100, WS_POPUP | WS_CAPTION, "REC", owner);
  HWND ctl = child("K", dlg, 10, 10, 50, 20, 1);
  pf_harness_pump();
  EnableWindow(owner, FALSE);  // as a modal loop does
  logged() = {WM_LBUTTONDOWN, WM_MOUSEACTIVATE};
  POINT p = at(owner, 5, 5);
  pf_harness_click(p.x, p.y);
  EXPECT_TRUE(pump_log().empty());
  EXPECT_EQ(GetActiveWindow(), dlg);
  EnableWindow(ctl, FALSE);  // a disabled control's clicks reach its parent
  POINT q = at(ctl, 2, 2);
  pf_harness_click(q.x, q.y);
  EXPECT_EQ((Strings{"D:LBUTTONDOWN 1"}), pump_log());
}

TEST_F(UserTest, ClickOnTheMenuBarOfAnInactiveFrameSendsMouseActivateWithHtMenu) {
  HWND frame = top("F", 0, 0, 400, 300);
  SetMenu(frame, HMENU(77));  // any menu handle gives the frame a bar
  HWND dlg = top("D", 100, 100, 150, 100, WS_POPUP | WS_CAPTION, "REC", frame);
  pf_harness_pump();
  ASSERT_EQ(GetActiveWindow(), dlg);
  LPARAM seen = 0;
  WPARAM top_arg = 0;
  handlers()[frame] = [&](HWND, UINT m, WPARAM wp, LPARAM lp) -> std::optional<LRESULT> {
    if (m == WM_MOUSEACTIVATE) {
      seen = lp;
      top_arg = wp;
    }
    return std::nullopt;
  };
  RECT wr;
  GetWindowRect(frame, &wr);
  POINT client = at(frame, 0, 0);
  int bar_y = client.y - GetSystemMetrics(SM_CYMENU) / 2;
  pf_harness_click(wr.left + 30, bar_y);
  pf_harness_pump();
  EXPECT_EQ(LOWORD(seen), HTMENU);
  EXPECT_EQ(HIWORD(seen), WM_NCLBUTTONDOWN);
  EXPECT_EQ(top_arg, WPARAM(frame));
  EXPECT_EQ(GetActiveWindow(), frame);
  // A child's WM_MOUSEACTIVATE asks the parent first (MA_NOACTIVATE keeps
  // the dialog active).
  HWND c = child("C", frame, 10, 10, 50, 50, 1);
  SetActiveWindow(dlg);
  handlers()[frame] = [&](HWND, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (m == WM_MOUSEACTIVATE) return MA_NOACTIVATE;
    return std::nullopt;
  };
  logged() = {WM_LBUTTONDOWN};
  POINT p = at(c, 1, 1);
  pf_harness_click(p.x, p.y);
  EXPECT_EQ((Strings{"C:LBUTTONDOWN 1"}), pump_log());
  EXPECT_EQ(GetActiveWindow(), dlg);
}

TEST_F(UserTest, OwnedPopupsStayAboveTheirOwnerWhenItIsActivated) {
  HWND a = top("A", 0, 0, 300, 200);
  HWND b = top("B", 50, 50, 100, 100, WS_POPUP, "REC", a);
  HWND c = top("C", 400, 0, 200, 200);
  SetActiveWindow(c);
  SetActiveWindow(b);
  // Activating the owner (a click on it, a frame taking the activation back
  // from its palette) keeps the popup it owns on top, as the user sees it.
  SetActiveWindow(a);
  EXPECT_EQ(GetActiveWindow(), a);
  EXPECT_EQ(WindowFromPoint(POINT{80, 80}), b);
  EXPECT_EQ(WindowFromPoint(POINT{20, 20}), a);
  // And a click on the popup's pixels reaches the popup.
  logged() = {WM_LBUTTONDOWN};
  log().clear();
  pf_harness_click(80, 80);
  pf_harness_pump();
  ASSERT_FALSE(log().empty());
  EXPECT_EQ(log().front().substr(0, 2), "B:");
}

// Placing an owner anywhere in the Z-order keeps the windows it owns (a
// page of a screen, and what that page owns in turn) above it, in their
// order; an owned window sent down stays just above its owner. A click on
// the page's pixels then reaches the page, never the frame under it.
TEST_F(UserTest, OwnedWindowsStayAboveTheirOwnerWhereverItIsPlaced) {
  struct kase {
    const char *name;
    std::function<void(HWND frame, HWND page, HWND box)> place;
  } cases[] = {
      {"the frame to the top without the activation",
       [](HWND f, HWND, HWND) { SetWindowPos(f, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE); }},
      {"the frame under the window above the page (an activation from outside the program)",
       [](HWND f, HWND p, HWND) {
         SetWindowPos(f, GetWindow(p, GW_HWNDPREV), 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
       }},
      {"the frame under the other window",
       [](HWND f, HWND, HWND) {
         SetWindowPos(f, GetTopWindow(0), 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
       }},
      {"the frame brought to the top", [](HWND f, HWND, HWND) { BringWindowToTop(f); }},
      {"the frame activated", [](HWND f, HWND, HWND) { SetActiveWindow(f); }},
      {"the page to the bottom",
       [](HWND, HWND p, HWND) { SetWindowPos(p, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE); }},
      {"the box to the bottom",
       [](HWND, HWND, HWND b) { SetWindowPos(b, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE); }},
  };
  for (const kase &c : cases) {
    SCOPED_TRACE(c.name);
    HWND frame = top("F", 0, 0, 500, 400);
    HWND other = top("O", 600, 0, 200, 200);
    HWND page = top("P", 100, 100, 200, 150, WS_POPUP | WS_CAPTION, "REC", frame);
    HWND box = top("B", 150, 150, 60, 40, WS_POPUP | WS_CAPTION, "REC", page);
    SetActiveWindow(other);
    SetActiveWindow(page);
    c.place(frame, page, box);
    std::vector<HWND> z;
    for (HWND h = GetTopWindow(0); h; h = GetWindow(h, GW_HWNDNEXT)) z.push_back(h);
    auto at = [&](HWND h) { return std::find(z.begin(), z.end(), h) - z.begin(); };
    EXPECT_LT(at(box), at(page));
    EXPECT_LT(at(page), at(frame));
    EXPECT_EQ(WindowFromPoint(POINT{120, 130}), page);
    EXPECT_EQ(WindowFromPoint(POINT{170, 180}), box);
    EXPECT_EQ(WindowFromPoint(POINT{20, 20}), frame);
    logged() = {WM_LBUTTONDOWN};
    log().clear();
    pf_harness_click(120, 130);
    pf_harness_pump();
    ASSERT_FALSE(log().empty());
    EXPECT_EQ(log().front().substr(0, 2), "P:");
    logged().clear();
    DestroyWindow(frame);
    DestroyWindow(other);
  }
}

// A tool window that never takes the activation (WS_EX_NOACTIVATE): shown
// with SW_SHOW or clicked, the active window stays the frame; the click
// still reaches it. Without the style the same click activates it.
TEST_F(UserTest, AWindowThatNeverActivatesLeavesTheActivationWhereItIs) {
  HWND frame = top("F", 0, 0, 400, 300);
  for (bool never : {true, false}) {
    SCOPED_TRACE(never);
    next_name() = "T";
    HWND tool = CreateWindow("REC", "T", WS_POPUP | WS_CAPTION, 450, 50, 100, 100, frame, 0, 1, nullptr);
    if (never) SetWindowLong(tool, GWL_EXSTYLE, GetWindowLong(tool, GWL_EXSTYLE) | WS_EX_NOACTIVATE);
    SetActiveWindow(frame);
    ShowWindow(tool, SW_SHOW);
    pf_harness_pump();
    EXPECT_EQ(GetActiveWindow(), never ? frame : tool);
    SetActiveWindow(frame);
    logged() = {WM_LBUTTONDOWN};
    log().clear();
    POINT p = at(tool, 5, 5);
    pf_harness_click(p.x, p.y);
    pf_harness_pump();
    ASSERT_FALSE(log().empty());
    EXPECT_EQ(log().front().substr(0, 2), "T:");
    EXPECT_EQ(GetActiveWindow(), never ? frame : tool);
    DestroyWindow(tool);
  }
}
