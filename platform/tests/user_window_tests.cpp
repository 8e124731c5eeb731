// Windows: creation messages, destruction order, window words and
// subclassing, geometry and metrics, the Z-order and WindowFromPoint,
// enumeration order, texts.
#include <cstring>

#include "platform/tests/user_fixture.h"
#include "platform/user_internal.h"

using namespace user_test;
using Strings = std::vector<std::string>;

// The window procedure can only report back through lpCreateParams, so the test passes the
// addresses of its own locals there and checks afterwards what the procedure stored in them.
TEST_F(UserTest, CreateSendsNcCreateCreateWithParamsThenSizeAndMove) {
  void *seen = nullptr;
  std::string seen_name;
  logged() = {WM_NCCREATE, WM_CREATE, WM_SIZE, WM_MOVE};
  HWND parent = top("P", 10, 10, 300, 200);
  // CreateWindow is called directly below, so the log name is set by hand; the entries read "C:"
  // although the window text is "kid".
  next_name() = "C";
  // The creation data is seen through a class of its own: lpCreateParams
  // carries two pointers where the procedure leaves what it saw.
  WNDCLASS wc{};
  // A lambda converted to a plain procedure pointer cannot capture, so it reaches seen and
  // seen_name only through the creation data.
  wc.lpfnWndProc = [](HWND h, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
    if (m == WM_CREATE) {
      auto *cs = reinterpret_cast<CREATESTRUCT *>(lp);
      *static_cast<void **>(static_cast<void **>(cs->lpCreateParams)[0]) = cs->lpCreateParams;
      *static_cast<std::string *>(static_cast<void **>(cs->lpCreateParams)[1]) = cs->lpszName;
      // Width 50 is accepted; the later call with width 51 takes this branch and makes its
      // creation fail.
      if (cs->hMenu != 7 || cs->cx != 50) return -1;
    }
    // Forwarding to rec_proc keeps the messages logged, including a WM_CREATE that was not
    // refused.
    return rec_proc(h, m, wp, lp);
  };
  wc.lpszClassName = "CS";
  ASSERT_TRUE(RegisterClass(&wc));
  // The slot order is fixed by the procedure above: slot 0 receives the lpCreateParams pointer,
  // slot 1 the window name.
  void *params[2] = {&seen, &seen_name};
  HWND c = CreateWindow("CS", "kid", WS_CHILD | WS_VISIBLE, 5, 6, 50, 40, parent, HMENU(7), 1, params);
  ASSERT_TRUE(c);
  EXPECT_EQ(seen, static_cast<void *>(params));  // lpCreateParams is the whole pointer
  EXPECT_EQ(seen_name, "kid");
  EXPECT_EQ(GetDlgCtrlID(c), 7);
  EXPECT_EQ(GetParent(c), parent);
  // Logging was switched on before the parent was made, so only the last four entries are
  // compared.
  EXPECT_EQ((Strings{"C:NCCREATE 0", "C:CREATE 0", "C:SIZE 0", "C:MOVE 0"}),
            Strings(log().end() - 4, log().end()));
  // WM_CREATE answering -1 fails the creation and leaves nothing behind.
  HWND bad = CreateWindow("CS", "kid", WS_CHILD, 0, 0, 51, 40, parent, HMENU(7), 1, params);
  EXPECT_EQ(bad, 0);
  EXPECT_EQ(CreateWindow("NOSUCH", "", 0, 0, 0, 1, 1, 0, 0, 1, nullptr), 0);
  EXPECT_EQ(CreateWindow("REC", "", WS_CHILD, 0, 0, 1, 1, 0, 0, 1, nullptr), 0);  // a child needs a parent
}

// WM_DESTROY walks the tree from the top (F, A, A1, B) and WM_NCDESTROY from the bottom (A1, A, B,
// F). The owned popup O is no child of F: it gets both of its messages before F gets its first.
TEST_F(UserTest, DestroySendsDestroyParentFirstNcDestroyChildrenFirstOwnedBeforeOwner) {
  HWND frame = top("F", 0, 0, 400, 300);
  HWND a = child("A", frame, 0, 0, 100, 100);
  child("A1", a, 0, 0, 10, 10);
  child("B", frame, 100, 0, 100, 100);
  HWND owned = top("O", 50, 50, 100, 100, WS_POPUP | WS_CAPTION, "REC", frame);
  ASSERT_EQ(GetWindow(owned, GW_OWNER), frame);
  bool valid_during_destroy = false;
  // While A handles WM_DESTROY, its own handle and its parent's must still be valid. Returning
  // nullopt leaves the message to the normal handling, so A still shows up in the log.
  handlers()[a] = [&](HWND h, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (m == WM_DESTROY) valid_during_destroy = IsWindow(h) && IsWindow(frame);
    return std::nullopt;
  };
  logged() = {WM_DESTROY, WM_NCDESTROY};
  log().clear();
  ASSERT_TRUE(DestroyWindow(frame));
  EXPECT_EQ((Strings{"O:DESTROY 0", "O:NCDESTROY 0", "F:DESTROY 0", "A:DESTROY 0", "A1:DESTROY 0",
                     "B:DESTROY 0", "A1:NCDESTROY 0", "A:NCDESTROY 0", "B:NCDESTROY 0", "F:NCDESTROY 0"}),
            log());
  EXPECT_TRUE(valid_during_destroy);
  EXPECT_FALSE(IsWindow(frame));
  EXPECT_FALSE(IsWindow(a));
  // The handle is dead by now, so a second destroy reports failure.
  EXPECT_FALSE(DestroyWindow(frame));
}

// B is destroyed by a nested call while the outer destroy of the frame is still running, so the
// outer walk must cope with a child that vanished after it began.
TEST_F(UserTest, DestroyInsideDestroyHandlerIsSafe) {
  HWND frame = top("F", 0, 0, 400, 300);
  HWND a = child("A", frame, 0, 0, 100, 100);
  HWND b = child("B", frame, 100, 0, 100, 100);
  handlers()[frame] = [&](HWND, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (m == WM_DESTROY) DestroyWindow(b);  // the program destroys a child itself
    return std::nullopt;
  };
  // Focus and capture sit on different children, so one is dropped by the outer destroy and the
  // other by the nested one.
  SetFocus(a);
  SetCapture(b);
  ASSERT_TRUE(DestroyWindow(frame));
  EXPECT_FALSE(IsWindow(b));
  EXPECT_EQ(GetFocus(), 0);
  EXPECT_EQ(GetCapture(), 0);
  EXPECT_EQ(GetActiveWindow(), 0);
}

TEST_F(UserTest, SubclassingChainsThroughCallWindowProcAndExtraBytesAreSeparateFromPointerSlots) {
  HWND w = top("W", 0, 0, 200, 100);
  // Both are static because the subclass procedure is a plain function pointer and cannot capture.
  // seen outlives the test body, hence the clear before use.
  static WNDPROC prev = nullptr;
  static std::vector<std::string> seen;
  seen.clear();
  WNDPROC sub = [](HWND h, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
    // For wParam 1 the subclass passes on 2, the class handler answers 4, and the result is
    // multiplied to 40.
    if (m == WM_USER) {
      seen.push_back("sub");
      return CallWindowProc(prev, h, m, wp + 1, lp) * 10;
    }
    return CallWindowProc(prev, h, m, wp, lp);
  };
  handlers()[w] = [&](HWND, UINT m, WPARAM wp, LPARAM) -> std::optional<LRESULT> {
    if (m == WM_USER) {
      seen.push_back("class " + std::to_string(long(wp)));
      return 4;
    }
    return std::nullopt;
  };
  // prev must be set before the next message reaches w, because sub forwards everything through
  // it.
  prev = WNDPROC(SetWindowLongPtr(w, GWL_WNDPROC, LONG_PTR(sub)));
  EXPECT_EQ(prev, &rec_proc);
  EXPECT_EQ(GetWindowLongPtr(w, GWL_WNDPROC), LONG_PTR(sub));
  EXPECT_EQ(SendMessage(w, WM_USER, 1, 0), 40);
  EXPECT_EQ((Strings{"sub", "class 2"}), seen);
  // Restoring the class procedure.
  SetWindowLongPtr(w, GWL_WNDPROC, LONG_PTR(prev));
  EXPECT_EQ(SendMessage(w, WM_USER, 1, 0), 4);

  // Offset 0 of the 4 extra bytes holds a 32-bit value; a pointer kept at
  // offset 0 lives in its own pointer-sized slot.
  EXPECT_EQ(SetWindowLong(w, 0, LONG(0x89ABCDEF)), 0);
  // The value has its top bit set, so the comparison also covers a negative LONG.
  EXPECT_EQ(GetWindowLong(w, 0), LONG(0x89ABCDEF));
  int local = 0;
  SetWindowLongPtr(w, 0, LONG_PTR(&local));
  EXPECT_EQ(GetWindowLongPtr(w, 0), LONG_PTR(&local));
  EXPECT_EQ(GetWindowLong(w, 0), LONG(0x89ABCDEF));
  // The word at offset 2 is the high half of 0x89ABCDEF, in little-endian order.
  EXPECT_EQ(GetWindowWord(w, 2), 0x89AB);
  // Past the extra bytes: nothing read or written.
  EXPECT_EQ(SetWindowLong(w, 1, 5), 0);
  // A LONG at offset 1 would need bytes 1 to 4, but the last extra byte is 3; offset 4 starts just
  // past the end.
  EXPECT_EQ(GetWindowLong(w, 1), 0);
  EXPECT_EQ(GetWindowLong(w, 4), 0);
  // GWL_STYLE reads and writes the style; visibility stays ShowWindow's.
  LONG st = GetWindowLong(w, GWL_STYLE);
  EXPECT_TRUE(st & WS_VISIBLE);
  // One write adds WS_VSCROLL and drops WS_VISIBLE; the checks below show that the first takes
  // effect while the window stays visible.
  SetWindowLong(w, GWL_STYLE, (st | WS_VSCROLL) & ~LONG(WS_VISIBLE));
  EXPECT_TRUE(GetWindowLong(w, GWL_STYLE) & WS_VSCROLL);
  EXPECT_TRUE(IsWindowVisible(w));
}

TEST_F(UserTest, GeometryAgreesWithTheMetrics) {
  HWND w = top("W", 100, 50, 400, 300, WS_OVERLAPPEDWINDOW);
  RECT wr, cr;
  GetWindowRect(w, &wr);
  GetClientRect(w, &cr);
  EXPECT_EQ(wr.left, 100);
  EXPECT_EQ(wr.bottom, 350);
  // The caption overlaps the frame by one pixel, so it takes cap - 1 = 19 rows. The client area is
  // 400 - 8 = 392 wide and 300 - 8 - 19 = 273 high, with its origin at (104, 73) on the screen.
  int f = GetSystemMetrics(SM_CXFRAME), cap = GetSystemMetrics(SM_CYCAPTION);
  EXPECT_EQ(f, 4);
  EXPECT_EQ(cap, 20);
  EXPECT_EQ(cr.right, 400 - 2 * f);
  EXPECT_EQ(cr.bottom, 300 - 2 * f - (cap - 1));
  POINT p{0, 0};
  ClientToScreen(w, &p);
  EXPECT_EQ(p.x, 104);
  EXPECT_EQ(p.y, 50 + f + cap - 1);
  // WS_BORDER takes one pixel on each side: the client origin moves in by 1 and the width falls
  // from 50 to 48.
  HWND c = child("C", w, 10, 20, 50, 30, 1, WS_VISIBLE | WS_BORDER);
  // A negative x lies outside the client area, yet it must convert both ways: (-3, 4) becomes
  // (112, 98) and comes back.
  POINT q{-3, 4};
  ClientToScreen(c, &q);
  EXPECT_EQ(q.x, p.x + 10 + 1 - 3);
  EXPECT_EQ(q.y, p.y + 20 + 1 + 4);
  ScreenToClient(c, &q);
  EXPECT_EQ(q.x, -3);
  EXPECT_EQ(q.y, 4);
  GetClientRect(c, &cr);
  EXPECT_EQ(cr.right, 48);
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1024);
  EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 768);
  GetWindowRect(GetDesktopWindow(), &wr);
  EXPECT_EQ(wr.right, 1024);
  EXPECT_EQ(wr.bottom, 768);
  EXPECT_EQ(GetSysColor(COLOR_WINDOW), 0xFFFFFFu);
  EXPECT_EQ(GetSysColor(COLOR_WINDOWTEXT), 0u);
  EXPECT_EQ(LOWORD(GetDialogBaseUnits()), 8);
  // MoveWindow sends WM_MOVE and WM_SIZE with the new client position/size.
  logged() = {WM_MOVE, WM_SIZE};
  log().clear();
  // Both position (10 to 12) and width (50 to 60) change, so both messages are due, the move
  // first.
  MoveWindow(c, 12, 20, 60, 30, TRUE);
  EXPECT_EQ((Strings{"C:MOVE 0", "C:SIZE 0"}), log());
}

TEST_F(UserTest, ZOrderDecidesWindowFromPoint) {
  HWND w = top("W", 0, 0, 400, 300, WS_POPUP);
  HWND a = child("A", w, 0, 0, 100, 100, 1);
  HWND b = child("B", w, 50, 50, 100, 100, 2);
  // Children are created below their elder siblings.
  EXPECT_EQ(GetWindow(w, GW_CHILD), a);
  EXPECT_EQ(GetWindow(a, GW_HWNDNEXT), b);
  // A covers 0 to 99 and B covers 50 to 149 on both axes, so (75, 75) lies in both and (140, 140)
  // in B alone.
  POINT overlap{75, 75}, only_b{140, 140}, none{300, 200};
  EXPECT_EQ(WindowFromPoint(overlap), a);
  EXPECT_EQ(WindowFromPoint(only_b), b);
  EXPECT_EQ(WindowFromPoint(none), w);
  // The zero position and size are ignored because of the two flags; only the order changes.
  SetWindowPos(b, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  EXPECT_EQ(WindowFromPoint(overlap), b);
  SetWindowPos(b, a, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);  // under a
  EXPECT_EQ(WindowFromPoint(overlap), a);
  // B also lies under this point but is not chosen: a disabled child ends the search among its
  // siblings. A hidden one, below, is skipped and lets B through.
  EnableWindow(a, FALSE);  // a disabled child gives its parent
  EXPECT_EQ(WindowFromPoint(overlap), w);
  EnableWindow(a, TRUE);
  ShowWindow(a, SW_HIDE);
  EXPECT_EQ(WindowFromPoint(overlap), b);
  // Top-level windows: the most recently activated is on top.
  HWND t2 = top("T2", 200, 100, 300, 300, WS_POPUP);
  // (250, 150) is inside both top-level windows, so the answer depends on their order alone.
  POINT both{250, 150};
  EXPECT_EQ(WindowFromPoint(both), t2);
  SetActiveWindow(w);
  EXPECT_EQ(WindowFromPoint(both), w);
  EXPECT_EQ(GetTopWindow(0), w);
  POINT off_screen{2000, 10};
  EXPECT_EQ(WindowFromPoint(off_screen), 0);
}

TEST_F(UserTest, EnumChildWindowsVisitsInCreationOrderDepthFirstAndStops) {
  HWND w = top("W", 0, 0, 400, 300, WS_POPUP);
  HWND a = child("A", w, 0, 0, 10, 10, 1);
  child("A1", a, 0, 0, 5, 5, 11);
  HWND b = child("B", w, 0, 0, 10, 10, 2);
  child("C", w, 0, 0, 10, 10, 3);
  SetWindowPos(b, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);  // Z-order does not matter
  static std::vector<int> ids;
  ids.clear();
  EnumChildWindows(w, [](HWND h, LPARAM) -> BOOL { ids.push_back(GetDlgCtrlID(h)); return TRUE; }, 0);
  EXPECT_EQ((std::vector<int>{1, 11, 2, 3}), ids);
  ids.clear();
  // Returning FALSE at id 11, a grandchild, must end the whole enumeration, not just the walk
  // through A's children; otherwise 2 and 3 would follow.
  EnumChildWindows(w, [](HWND h, LPARAM stop) -> BOOL {
    ids.push_back(GetDlgCtrlID(h));
    return GetDlgCtrlID(h) != int(stop);
  }, 11);
  EXPECT_EQ((std::vector<int>{1, 11}), ids);
}

TEST_F(UserTest, TextsAndClassNames) {
  HWND w = top("W", 0, 0, 100, 100, WS_POPUP);
  char buf[8];
  // The accented letter is a single byte, so the text is 12 bytes long. The 8-byte buffer holds 7
  // of them and the NUL.
  SetWindowText(w, "caf\xE9 au lait");
  EXPECT_EQ(GetWindowTextLength(w), 12);
  EXPECT_EQ(GetWindowText(w, buf, sizeof buf), 7);  // truncated, NUL-terminated
  EXPECT_STREQ(buf, "caf\xE9 au");
  // The size counts the NUL, so 3 leaves room for two characters.
  EXPECT_EQ(GetClassName(w, buf, 3), 2);
  EXPECT_STREQ(buf, "RE");
  EXPECT_EQ(GetClassName(w, buf, sizeof buf), 3);
  EXPECT_STREQ(buf, "REC");
}

TEST_F(UserTest, ShowWindowActivationAndHidingTheActiveWindow) {
  HWND a = top("A", 0, 0, 100, 100);
  EXPECT_EQ(GetActiveWindow(), a);
  next_name() = "B";
  // With WS_POPUP the window argument names an owner, not a parent, which is why hiding B can hand
  // the activation back to A.
  HWND b = CreateWindow("REC", "B", WS_POPUP | WS_CAPTION, 10, 10, 100, 100, a, 0, 1, nullptr);
  ShowWindow(b, SW_SHOWNA);
  EXPECT_TRUE(IsWindowVisible(b));
  EXPECT_EQ(GetActiveWindow(), a);  // shown without activation
  ShowWindow(b, SW_SHOW);
  EXPECT_EQ(GetActiveWindow(), b);
  ShowWindow(b, SW_HIDE);  // the owner takes the activation back
  EXPECT_EQ(GetActiveWindow(), a);
  EXPECT_FALSE(IsWindowVisible(b));
  ShowWindow(a, SW_MINIMIZE);
  EXPECT_TRUE(IsIconic(a));
  RECT cr;
  GetClientRect(a, &cr);
  EXPECT_TRUE(IsRectEmpty(&cr));
}

TEST_F(UserTest, AnErrorRaisedInCreateOrDestroyLeavesNoHalfMadeWindow) {
  HWND parent = top("P", 0, 0, 200, 200, WS_POPUP);
  WNDCLASS wc{};
  wc.lpfnWndProc = [](HWND h, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
    if (m == WM_CREATE) throw 42;  // as an error raise unwinds through it
    return DefWindowProc(h, m, wp, lp);
  };
  wc.lpszClassName = "THROWS";
  ASSERT_TRUE(RegisterClass(&wc));
  // The exception must reach the caller of CreateWindow, and the window must already be unlinked
  // from its parent by then.
  EXPECT_THROW(CreateWindow("THROWS", "", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, parent, HMENU(1), 1, nullptr),
               int);
  EXPECT_EQ(GetWindow(parent, GW_CHILD), 0);
  HWND c = child("C", parent, 0, 0, 10, 10, 2);
  child("CC", c, 0, 0, 5, 5, 3);
  // Here the throw comes halfway through a destroy: DestroyWindow passes it on but still has to
  // finish removing C and move the focus to the parent.
  handlers()[c] = [](HWND, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (m == WM_DESTROY) throw 7;
    return std::nullopt;
  };
  SetFocus(c);
  EXPECT_THROW(DestroyWindow(c), int);
  EXPECT_FALSE(IsWindow(c));
  EXPECT_EQ(GetWindow(parent, GW_CHILD), 0);
  EXPECT_EQ(GetFocus(), parent);
}

TEST_F(UserTest, TheClassCursorIsSetOverTheClientAreaAndSetCursorPosMovesThePointer) {
  WNDCLASS wc{};
  wc.lpfnWndProc = rec_proc;
  wc.hCursor = LoadCursor(0, IDC_IBEAM);
  wc.lpszClassName = "BEAM";
  ASSERT_TRUE(RegisterClass(&wc));
  HWND w = top("W", 0, 0, 300, 200, WS_POPUP);
  HWND b = child("B", w, 100, 100, 50, 50, 1, WS_VISIBLE, "BEAM");
  pf_harness_pump();
  // Starting from the arrow makes sure that an I-beam found later was set by the pointer move.
  SetCursor(LoadCursor(0, IDC_ARROW));
  POINT p = at(b, 10, 10);
  logged() = {WM_MOUSEMOVE};
  SetCursorPos(p.x, p.y);
  // The move is only queued until the pump runs, so the cursor is checked after it.
  EXPECT_EQ((std::vector<std::string>{"B:MOUSEMOVE 0"}), pump_log());
  // SetCursor returns the previous cursor, which is how the current one is read here.
  EXPECT_EQ(SetCursor(0), LoadCursor(0, IDC_IBEAM));
  POINT now;
  GetCursorPos(&now);
  EXPECT_EQ(now.x, p.x);
  EXPECT_EQ(now.y, p.y);
  EXPECT_EQ(LoadCursor(0, IDC_IBEAM), LoadCursor(0, IDC_IBEAM));  // shared
  EXPECT_NE(LoadCursor(0, IDC_IBEAM), LoadCursor(0, IDC_ARROW));
}

TEST_F(UserTest, BuiltInClassesSurviveTheResetAndProgramClassesShadowThem) {
  // The registration outlives pf_classes_reset, so the flag keeps a repeated run in the same
  // process from registering the class twice.
  static bool made = false;
  if (!made) {
    WNDCLASS wc{};
    wc.lpfnWndProc = DefWindowProc;
    wc.lpszClassName = "TestBuiltIn";
    ASSERT_TRUE(pf::register_builtin_class(wc));
    made = true;
  }
  HWND w = top("W", 0, 0, 100, 100, WS_POPUP);
  // Class lookup ignores case, while GetClassName gives back the spelling used at registration.
  HWND b = CreateWindow("testbuiltin", "", WS_CHILD, 0, 0, 10, 10, w, HMENU(1), 1, nullptr);
  ASSERT_TRUE(b);
  char name[32];
  GetClassName(b, name, sizeof name);
  EXPECT_STREQ(name, "TestBuiltIn");
  pf_classes_reset();
  WNDCLASS info;
  EXPECT_TRUE(GetClassInfo(0, "TestBuiltIn", &info));
  WNDCLASS mine{};
  mine.lpfnWndProc = rec_proc;
  mine.lpszClassName = "TestBuiltIn";
  // Registering must succeed although a built-in class has the name already; lookups then find
  // rec_proc instead of DefWindowProc.
  ASSERT_TRUE(RegisterClass(&mine));  // the program's own class of that name wins
  ASSERT_TRUE(GetClassInfo(0, "TestBuiltIn", &info));
  EXPECT_EQ(info.lpfnWndProc, &rec_proc);
}
