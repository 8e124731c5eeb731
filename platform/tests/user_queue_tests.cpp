// The message queue: send re-entrancy, Windows 3.x priorities, PeekMessage
// filters, TranslateMessage, double clicks, capture, key state, timers.
#include "platform/tests/user_fixture.h"

using namespace user_test;
using Strings = std::vector<std::string>;

namespace {

// The messages GetMessage returns, in order, until the queue has none of
// the listed kinds left.
std::vector<UINT> take_all(int n) {
  std::vector<UINT> out;
  MSG m;
  for (int i = 0; i < n && PeekMessage(&m, 0, 0, 0, PM_REMOVE); ++i) {
    out.push_back(m.message);
    DispatchMessage(&m);
  }
  return out;
}

}  // namespace

TEST_F(UserTest, SendIsSynchronousAndReentrant) {
  HWND a = top("A", 0, 0, 100, 100, WS_POPUP);
  HWND b = top("B", 100, 0, 100, 100, WS_POPUP);
  handlers()[a] = [&](HWND, UINT m, WPARAM wp, LPARAM) -> std::optional<LRESULT> {
    if (m == WM_USER) return SendMessage(b, WM_USER + 1, wp + 1, 0) + 1;
    if (m == WM_USER + 2) return LRESULT(wp * 100);
    return std::nullopt;
  };
  handlers()[b] = [&](HWND, UINT m, WPARAM wp, LPARAM) -> std::optional<LRESULT> {
    if (m == WM_USER + 1) return SendMessage(a, WM_USER + 2, wp + 1, 0) + 10;  // back into A
    return std::nullopt;
  };
  logged() = {WM_USER, WM_USER + 1, WM_USER + 2};
  log().clear();
  EXPECT_EQ(SendMessage(a, WM_USER, 1, 0), 311);
  EXPECT_EQ((Strings{"A:USER 1", "B:USER+1 2", "A:USER+2 3"}), log());
  EXPECT_EQ(SendMessage(999, WM_USER, 0, 0), 0);  // no window
  MSG m;
  EXPECT_FALSE(PeekMessage(&m, 0, WM_USER, WM_USER + 2, PM_NOREMOVE));  // nothing was queued
}

TEST_F(UserTest, QueueOrderIsPostedInputQuitPaintTimer) {
  HWND w = top("W", 0, 0, 200, 200);
  pf_harness_pump();
  SetFocus(w);
  SetTimer(w, 1, 10, nullptr);
  pf_harness_advance(20);  // the timer is due
  InvalidateRect(w, nullptr, TRUE);
  pf_harness_key_down('A');  // input
  PostMessage(w, WM_USER, 0, 0);
  PostQuitMessage(3);
  std::vector<UINT> got;
  MSG m;
  while (GetMessage(&m, 0, 0, 0)) {
    got.push_back(m.message);
    DispatchMessage(&m);
    if (got.size() > 10) break;
  }
  EXPECT_EQ(m.message, UINT(WM_QUIT));
  EXPECT_EQ(m.wParam, 3);
  EXPECT_EQ((std::vector<UINT>{WM_USER, WM_KEYDOWN}), got);
  // After the quit: the paint, then the timer (once, however late it is).
  pf_harness_advance(1000);
  EXPECT_EQ((std::vector<UINT>{WM_PAINT, WM_TIMER}), take_all(10));
  // A message posted while input waits still comes first.
  pf_harness_key_up('A');
  PostMessage(w, WM_USER + 1, 0, 0);
  EXPECT_EQ((std::vector<UINT>{WM_USER + 1, WM_KEYUP}), take_all(2));
}

TEST_F(UserTest, PeekMessageFiltersByWindowAndRangeAndNoRemoveKeepsIt) {
  HWND a = top("A", 0, 0, 100, 100, WS_POPUP);
  HWND b = top("B", 100, 0, 100, 100, WS_POPUP);
  pf_harness_pump();
  PostMessage(a, WM_USER, 1, 0);
  PostMessage(b, WM_USER, 2, 0);
  SetTimer(b, 5, 100, nullptr);
  pf_harness_advance(100);
  MSG m;
  // The tracking loops' form: only WM_TIMER, of one window.
  ASSERT_TRUE(PeekMessage(&m, b, WM_TIMER, WM_TIMER, PM_NOREMOVE));
  EXPECT_EQ(m.message, UINT(WM_TIMER));
  EXPECT_EQ(m.wParam, 5);
  ASSERT_TRUE(PeekMessage(&m, b, WM_TIMER, WM_TIMER, PM_REMOVE));  // still there after NOREMOVE
  EXPECT_FALSE(PeekMessage(&m, b, WM_TIMER, WM_TIMER, PM_REMOVE));  // taken: not due again yet
  EXPECT_FALSE(PeekMessage(&m, a, WM_TIMER, WM_TIMER, PM_REMOVE));
  // Window filter over posted messages: b's comes out first though posted later.
  ASSERT_TRUE(PeekMessage(&m, b, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.wParam, 2);
  ASSERT_TRUE(PeekMessage(&m, 0, 0, 0, PM_NOREMOVE));
  EXPECT_EQ(m.hwnd, a);
  ASSERT_TRUE(PeekMessage(&m, 0, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.hwnd, a);
  EXPECT_FALSE(PeekMessage(&m, 0, WM_USER, WM_USER, PM_REMOVE));
  // Range filters also apply to input.
  SetFocus(a);
  pf_harness_key_down(VK_F2);
  EXPECT_FALSE(PeekMessage(&m, 0, WM_MOUSEFIRST, WM_MOUSELAST, PM_REMOVE));
  ASSERT_TRUE(PeekMessage(&m, 0, WM_KEYFIRST, WM_KEYLAST, PM_REMOVE));
  EXPECT_EQ(m.wParam, VK_F2);
}

TEST_F(UserTest, TranslateMessageGivesCharactersAndControlCodes) {
  HWND w = top("W", 0, 0, 100, 100);
  SetFocus(w);
  pf_harness_pump();
  struct row {
    std::vector<int> mods;
    int vk;
    int ch;  // -1: no WM_CHAR
  };
  const row rows[] = {
      {{}, 'A', 'a'},           {{VK_SHIFT}, 'A', 'A'},      {{VK_CONTROL}, 'A', 1},
      {{VK_CONTROL}, 'Z', 26},  {{VK_CONTROL, VK_SHIFT}, 'C', 3}, {{}, VK_RETURN, 13},
      {{VK_CONTROL}, VK_RETURN, 10}, {{}, VK_ESCAPE, 27},    {{VK_SHIFT}, '1', '!'},
      {{}, VK_F1, -1},          {{}, VK_LEFT, -1},
  };
  for (const row &r : rows) {
    for (int m : r.mods) pf_harness_key_down(m);
    pf_harness_key(r.vk);
    for (int m : r.mods) pf_harness_key_up(m);
    log().clear();
    logged() = {WM_CHAR};
    pf_harness_pump();
    if (r.ch < 0) EXPECT_TRUE(log().empty()) << r.vk;
    else EXPECT_EQ((Strings{"W:CHAR " + std::to_string(r.ch)}), log()) << r.vk;
  }
}

TEST_F(UserTest, DoubleClicksOnlyForDblClkClassesAndInTime) {
  HWND w = top("W", 0, 0, 400, 200, WS_POPUP);
  HWND rec = child("R", w, 0, 0, 100, 100, 1);
  HWND plain = child("P", w, 200, 0, 100, 100, 2, WS_VISIBLE, "PLAIN");
  pf_harness_pump();
  logged() = {WM_LBUTTONDOWN, WM_LBUTTONDBLCLK};
  auto twice = [&](HWND h, DWORD gap) {
    POINT p = at(h, 10, 10);
    pf_harness_click(p.x, p.y);
    pf_harness_advance(gap);
    pf_harness_click(p.x, p.y);
    pf_harness_advance(1000);
    return pump_log();
  };
  EXPECT_EQ((Strings{"R:LBUTTONDOWN 1", "R:LBUTTONDBLCLK 1"}), twice(rec, 100));
  EXPECT_EQ((Strings{"P:LBUTTONDOWN 1", "P:LBUTTONDOWN 1"}), twice(plain, 100));
  EXPECT_EQ((Strings{"R:LBUTTONDOWN 1", "R:LBUTTONDOWN 1"}), twice(rec, 600));  // too slow
  // A third quick click starts a new pair.
  POINT p = at(rec, 10, 10);
  for (int i = 0; i < 3; ++i) pf_harness_click(p.x, p.y);
  EXPECT_EQ((Strings{"R:LBUTTONDOWN 1", "R:LBUTTONDBLCLK 1", "R:LBUTTONDOWN 1"}), pump_log());
}

TEST_F(UserTest, CaptureGivesClientCoordinatesOutsideTheWindow) {
  HWND w = top("W", 100, 100, 300, 300, WS_POPUP);
  HWND c = child("C", w, 50, 50, 100, 100, 1);
  HWND other = top("O", 600, 100, 100, 100, WS_POPUP);
  pf_harness_pump();
  std::vector<POINT> moves;
  handlers()[c] = [&](HWND, UINT m, WPARAM, LPARAM lp) -> std::optional<LRESULT> {
    if (m == WM_MOUSEMOVE) moves.push_back(POINT{int16_t(LOWORD(lp)), int16_t(HIWORD(lp))});
    return std::nullopt;
  };
  POINT in = at(c, 5, 5);
  pf_harness_mouse_down(in.x, in.y);
  SetCapture(c);
  pf_harness_mouse_move(in.x - 20, in.y - 30);  // left of and above the child
  pf_harness_mouse_move(650, 150);              // over another top-level window
  pf_harness_mouse_move(5, 5);                  // over no window at all
  pf_harness_mouse_up(5, 5);
  pf_harness_pump();
  ASSERT_EQ(moves.size(), 3u);
  EXPECT_EQ(moves[0].x, -15);
  EXPECT_EQ(moves[0].y, -25);
  POINT o = at(c, 0, 0);
  EXPECT_EQ(moves[1].x, 650 - o.x);
  EXPECT_EQ(moves[2].x, 5 - o.x);
  EXPECT_EQ(moves[2].y, 5 - o.y);
  EXPECT_EQ(GetCapture(), c);
  ReleaseCapture();
  moves.clear();
  logged() = {WM_MOUSEMOVE};
  pf_harness_mouse_move(650, 150);
  EXPECT_EQ((Strings{"O:MOUSEMOVE 0"}), pump_log());
  EXPECT_TRUE(moves.empty());
  (void)other;
}

TEST_F(UserTest, KeyStateIsThatOfTheMessageBeingProcessed) {
  HWND w = top("W", 0, 0, 100, 100);
  SetFocus(w);
  pf_harness_pump();
  std::vector<std::pair<int, bool>> at_message;  // (vk, shift down as seen then)
  handlers()[w] = [&](HWND, UINT m, WPARAM wp, LPARAM) -> std::optional<LRESULT> {
    if (m == WM_KEYDOWN || m == WM_KEYUP) at_message.push_back({int(wp), (GetKeyState(VK_SHIFT) & 0x8000) != 0});
    return std::nullopt;
  };
  pf_harness_key_down(VK_SHIFT);
  pf_harness_key('X');
  pf_harness_key_up(VK_SHIFT);
  pf_harness_key('Y');
  // Everything is queued; nothing is down yet as far as the program knows.
  EXPECT_FALSE(GetKeyState(VK_SHIFT) & 0x8000);
  EXPECT_TRUE(GetAsyncKeyState('Y') == 0);
  pf_harness_pump();
  ASSERT_EQ(at_message.size(), 6u);
  EXPECT_TRUE(at_message[0].second);   // shift down
  EXPECT_TRUE(at_message[1].second);   // X down, shift held
  EXPECT_TRUE(at_message[2].second);   // X up
  EXPECT_FALSE(at_message[3].second);  // shift up
  EXPECT_FALSE(at_message[4].second);  // Y
  // The mouse buttons too, and the toggle bit.
  POINT p = at(w, 3, 3);
  short during = 0;
  handlers()[w] = [&](HWND, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (m == WM_LBUTTONDOWN) during = GetKeyState(VK_LBUTTON);
    return std::nullopt;
  };
  pf_harness_click(p.x, p.y);
  pf_harness_pump();
  EXPECT_TRUE(during & 0x8000);
  EXPECT_FALSE(GetKeyState(VK_LBUTTON) & 0x8000);
  pf_harness_key(VK_CAPITAL);
  pf_harness_pump();
  EXPECT_EQ(GetKeyState(VK_CAPITAL) & 1, 1);
}

TEST_F(UserTest, TimersFollowTheFakeClockAndStayOnePending) {
  HWND w = top("W", 0, 0, 100, 100);
  pf_harness_pump();
  logged() = {WM_TIMER};
  EXPECT_EQ(SetTimer(w, 1, 250, nullptr), 1u);
  pf_harness_advance(249);
  EXPECT_TRUE(pump_log().empty());
  pf_harness_advance(1);
  EXPECT_EQ((Strings{"W:TIMER 1"}), pump_log());
  pf_harness_advance(10000);  // long overdue: one WM_TIMER, not forty
  EXPECT_EQ((Strings{"W:TIMER 1"}), pump_log());
  // Resetting the interval (250 then 150 ms, as mouse tracking does).
  SetTimer(w, 1, 150, nullptr);
  pf_harness_advance(150);
  EXPECT_EQ((Strings{"W:TIMER 1"}), pump_log());
  EXPECT_TRUE(KillTimer(w, 1));
  EXPECT_FALSE(KillTimer(w, 1));
  pf_harness_advance(1000);
  EXPECT_TRUE(pump_log().empty());
  // A timer procedure is called by DispatchMessage instead of the window.
  static int calls = 0;
  calls = 0;
  SetTimer(w, 2, 10, [](HWND, UINT, UINT id, DWORD) { calls += int(id); });
  pf_harness_advance(10);
  EXPECT_TRUE(pump_log().empty());
  EXPECT_EQ(calls, 2);
  // Timers of a destroyed window go with it.
  DestroyWindow(w);
  pf_harness_advance(100);
  EXPECT_EQ(pf_harness_pump(), 0);
}

TEST_F(UserTest, GetMessageWaitsThroughTheIdleHookAndTheClock) {
  HWND w = top("W", 0, 0, 100, 100);
  SetFocus(w);
  pf_harness_pump();
  int step = 0;
  pf_harness_on_idle([&]() {
    if (step++ == 0) {
      pf_harness_key('Q');
      return true;
    }
    return false;  // then the timer
  });
  SetTimer(w, 9, 500, nullptr);
  MSG m;
  ASSERT_TRUE(GetMessage(&m, 0, 0, 0));
  EXPECT_EQ(m.message, UINT(WM_KEYDOWN));
  DWORD t0 = pf_harness_clock();
  while (GetMessage(&m, 0, 0, 0) && m.message != WM_TIMER) DispatchMessage(&m);
  EXPECT_EQ(m.message, UINT(WM_TIMER));
  EXPECT_EQ(pf_harness_clock() - t0, 500u);
}

namespace user_test {

TEST_F(UserTest, ButtonDownOverAChildIsAnnouncedToEachAncestor) {
  HWND w = top("W", 100, 100, 300, 300, WS_POPUP);
  HWND c = child("C", w, 50, 50, 150, 150, 1);
  HWND g = child("G", c, 10, 10, 50, 50, 2);
  pf_harness_pump();
  std::vector<std::string> seen;
  auto watch = [&](const char *name) {
    return [&seen, name](HWND, UINT m, WPARAM wp, LPARAM lp) -> std::optional<LRESULT> {
      if (m == WM_PARENTNOTIFY && LOWORD(wp) != WM_CREATE && LOWORD(wp) != WM_DESTROY)
        seen.push_back(std::string(name) + " " + std::to_string(LOWORD(wp)) + " " +
                       std::to_string(int16_t(LOWORD(lp))) + "," + std::to_string(int16_t(HIWORD(lp))));
      return std::nullopt;
    };
  };
  handlers()[w] = watch("W");
  handlers()[c] = watch("C");
  POINT p = at(g, 3, 4);
  POINT in_c = at(c, 0, 0), in_w = at(w, 0, 0);
  pf_harness_mouse_down(p.x, p.y, 1);  // right button
  pf_harness_mouse_up(p.x, p.y, 1);
  pf_harness_pump();
  EXPECT_EQ(seen, (std::vector<std::string>{
                      "C " + std::to_string(WM_RBUTTONDOWN) + " " + std::to_string(p.x - in_c.x) + "," +
                          std::to_string(p.y - in_c.y),
                      "W " + std::to_string(WM_RBUTTONDOWN) + " " + std::to_string(p.x - in_w.x) + "," +
                          std::to_string(p.y - in_w.y)}));
}

// The wheel scrolls the window under the pointer that has the bar of its
// direction, or the nearest such ancestor: three lines a notch, then the
// end of the scroll; it passes over windows without the bar, and over a
// disabled child (which takes no input) to its parent.
TEST_F(UserTest, TheWheelScrollsTheNearestWindowWithTheBarThreeLinesANotch) {
  HWND w = top("W", 100, 100, 300, 300, WS_POPUP | WS_VSCROLL);
  HWND list = child("L", w, 10, 10, 100, 100, 1, WS_VISIBLE | WS_VSCROLL);
  HWND plain = child("P", w, 150, 10, 100, 100, 2);
  HWND off = child("D", w, 150, 150, 100, 100, 3, WS_VISIBLE | WS_VSCROLL | WS_DISABLED);
  pf_harness_pump();
  std::vector<std::string> seen;
  auto watch = [&](const char *name) {
    return [&seen, name](HWND, UINT m, WPARAM wp, LPARAM lp) -> std::optional<LRESULT> {
      if (m == WM_VSCROLL || m == WM_HSCROLL)
        seen.push_back(std::string(name) + (m == WM_VSCROLL ? " V" : " H") + std::to_string(LOWORD(wp)) +
                       (lp ? " lp" : ""));
      return std::nullopt;
    };
  };
  handlers()[w] = watch("W");
  handlers()[list] = watch("L");
  handlers()[plain] = watch("P");
  handlers()[off] = watch("D");
  struct turn {
    HWND over;
    int notches;
    bool horizontal;
    std::vector<std::string> want;
  };
  const std::string down = "V" + std::to_string(SB_LINEDOWN), up = "V" + std::to_string(SB_LINEUP);
  const std::string end = "V" + std::to_string(SB_ENDSCROLL);
  const turn turns[] = {
      {list, -1, false, {"L " + down, "L " + down, "L " + down, "L " + end}},
      {plain, 1, false, {"W " + up, "W " + up, "W " + up, "W " + end}},  // the parent has the bar
      {list, 1, true, {}},                                                  // nobody has a horizontal bar
      {off, -1, false, {"W " + down, "W " + down, "W " + down, "W " + end}},
  };
  for (const turn &t : turns) {
    seen.clear();
    POINT p = at(t.over, 5, 5);
    pf_harness_wheel(p.x, p.y, t.notches, t.horizontal);
    pf_harness_pump();
    EXPECT_EQ(seen, t.want) << "over " << t.over << " notches " << t.notches;
  }
}

}  // namespace user_test
