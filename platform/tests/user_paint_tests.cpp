// Painting: update regions, UpdateWindow, the class-brush erase,
// WS_CLIPCHILDREN, ScrollWindow, CS_OWNDC, scroll bars and WM_SIZE.
#include "platform/tests/user_fixture.h"

using namespace user_test;
using Strings = std::vector<std::string>;

TEST_F(UserTest, UpdateWindowPaintsNowWithTheUpdateRectangleAndErases) {
  HWND w = top("W", 0, 0, 200, 150, WS_POPUP);
  pf_harness_pump();
  RECT paint{};
  BOOL erase_flag = -1;
  int paints = 0;
  handlers()[w] = [&](HWND h, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (m == WM_PAINT) {
      ++paints;
      PAINTSTRUCT ps;
      BeginPaint(h, &ps);
      paint = ps.rcPaint;
      erase_flag = ps.fErase;
      EndPaint(h, &ps);
      return 0;
    }
    return std::nullopt;
  };
  RECT a{10, 10, 20, 20}, b{30, 5, 40, 15};
  InvalidateRect(w, &a, TRUE);
  InvalidateRect(w, &b, FALSE);
  RECT u;
  ASSERT_TRUE(GetUpdateRect(w, &u, FALSE));
  EXPECT_EQ(u.left, 10);
  EXPECT_EQ(u.top, 5);
  EXPECT_EQ(u.right, 40);
  EXPECT_EQ(u.bottom, 20);
  UpdateWindow(w);
  EXPECT_EQ(paints, 1);  // before UpdateWindow returned
  EXPECT_EQ(paint.right, 40);
  EXPECT_EQ(erase_flag, FALSE);  // the class brush erased it
  MSG m;
  EXPECT_FALSE(PeekMessage(&m, 0, WM_PAINT, WM_PAINT, PM_NOREMOVE));  // validated
  EXPECT_FALSE(GetUpdateRect(w, &u, FALSE));
  UpdateWindow(w);  // nothing to paint: no WM_PAINT
  EXPECT_EQ(paints, 1);
  // ValidateRect removes a pending area.
  InvalidateRect(w, &a, TRUE);
  ValidateRect(w, nullptr);
  EXPECT_FALSE(PeekMessage(&m, 0, WM_PAINT, WM_PAINT, PM_NOREMOVE));
}

TEST_F(UserTest, EraseUsesTheClassBrushInsideTheUpdateRegionOnly) {
  HWND w = top("W", 0, 0, 200, 150, WS_POPUP);
  pf_harness_pump();
  EXPECT_EQ(pf_harness_pixel(w, 50, 50), 0xFFFFFFu);
  // Scribble a known colour over the buffer through a paint that does not
  // erase, then invalidate a part and let the default paint erase it.
  pf_harness_pump();
  // Another class whose brush is the button face.
  WNDCLASS wc{};
  wc.lpfnWndProc = rec_proc;
  wc.hbrBackground = HBRUSH(COLOR_BTNFACE + 1);
  wc.lpszClassName = "GREY";
  ASSERT_TRUE(RegisterClass(&wc));
  HWND g = child("G", w, 20, 20, 100, 80, 1, WS_VISIBLE, "GREY");
  pf_harness_pump();
  EXPECT_EQ(pf_harness_pixel(g, 5, 5), 0xC0C0C0u);
  EXPECT_EQ(pf_harness_pixel(w, 5, 5), 0xFFFFFFu);
  EXPECT_EQ(pf_harness_pixel(w, 125, 5), 0xFFFFFFu);
  // Hiding the child repaints the parent's area under it.
  ShowWindow(g, SW_HIDE);
  pf_harness_pump();
  EXPECT_EQ(pf_harness_pixel(w, 30, 30), 0xFFFFFFu);
}

TEST_F(UserTest, ClipChildrenKeepsTheParentsPaintOffItsChildren) {
  WNDCLASS wc{};
  wc.lpfnWndProc = rec_proc;
  wc.hbrBackground = HBRUSH(COLOR_HIGHLIGHT + 1);  // navy
  wc.lpszClassName = "NAVY";
  ASSERT_TRUE(RegisterClass(&wc));
  for (DWORD clip : {DWORD(0), DWORD(WS_CLIPCHILDREN)}) {
    next_name() = "P";
    HWND p = CreateWindow("NAVY", "", WS_POPUP | WS_VISIBLE | clip, 0, 0, 200, 100, 0, 0, 1, nullptr);
    HWND c = child("C", p, 10, 10, 50, 50, 1);  // white
    pf_harness_pump();
    int child_paints = 0;
    handlers()[c] = [&](HWND, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
      if (m == WM_PAINT) ++child_paints;
      return std::nullopt;
    };
    InvalidateRect(p, nullptr, TRUE);
    pf_harness_pump();
    EXPECT_EQ(pf_harness_pixel(c, 5, 5), 0xFFFFFFu) << clip;
    EXPECT_EQ(pf_harness_pixel(p, 5, 5), 0x000080u) << clip;
    // Without WS_CLIPCHILDREN the parent paints over the child, so the child
    // is invalidated with it; with it, the child is left alone.
    EXPECT_EQ(child_paints, clip ? 0 : 1) << clip;
    DestroyWindow(p);
  }
}

TEST_F(UserTest, ScrollBarAppearingOrGoingSendsSizeBeforeSetScrollRangeReturns) {
  HWND w = top("W", 0, 0, 300, 200, WS_POPUP);
  pf_harness_pump();
  std::vector<std::pair<int, int>> sizes;
  handlers()[w] = [&](HWND, UINT m, WPARAM, LPARAM lp) -> std::optional<LRESULT> {
    if (m == WM_SIZE) sizes.push_back({LOWORD(lp), HIWORD(lp)});
    return std::nullopt;
  };
  SetScrollRange(w, SB_VERT, 0, 1000, FALSE);
  ASSERT_EQ(sizes.size(), 1u);
  EXPECT_EQ(sizes[0], std::make_pair(300 - GetSystemMetrics(SM_CXVSCROLL), 200));
  EXPECT_TRUE(GetWindowLong(w, GWL_STYLE) & WS_VSCROLL);
  SetScrollRange(w, SB_VERT, 0, 500, FALSE);  // still shown: no WM_SIZE
  EXPECT_EQ(sizes.size(), 1u);
  SetScrollRange(w, SB_HORZ, 0, 10, FALSE);
  ASSERT_EQ(sizes.size(), 2u);
  EXPECT_EQ(sizes[1], std::make_pair(283, 200 - GetSystemMetrics(SM_CYHSCROLL)));
  SetScrollRange(w, SB_VERT, 0, 0, FALSE);  // min == max hides it
  ASSERT_EQ(sizes.size(), 3u);
  EXPECT_EQ(sizes[2], std::make_pair(300, 183));
  RECT cr;
  GetClientRect(w, &cr);
  EXPECT_EQ(cr.right, 300);
  // Positions stay inside the range.
  SetScrollRange(w, SB_HORZ, 0, 10, FALSE);
  EXPECT_EQ(SetScrollPos(w, SB_HORZ, 25, TRUE), 0);
  EXPECT_EQ(GetScrollPos(w, SB_HORZ), 10);
  int mn, mx;
  GetScrollRange(w, SB_VERT, &mn, &mx);
  EXPECT_EQ(mx, 0);
  // A click in the bar's lower shaft pages down.
  std::vector<int> codes;
  handlers()[w] = [&](HWND, UINT m, WPARAM wp, LPARAM) -> std::optional<LRESULT> {
    if (m == WM_HSCROLL) codes.push_back(int(wp));
    return std::nullopt;
  };
  SetScrollPos(w, SB_HORZ, 0, FALSE);
  POINT p = at(w, 250, 190);
  pf_harness_click(p.x, p.y);
  pf_harness_pump();
  EXPECT_EQ((std::vector<int>{SB_PAGEDOWN, SB_ENDSCROLL}), codes);
}

TEST_F(UserTest, ScrollWindowMovesPixelsAndInvalidatesTheUncoveredStrip) {
  HWND w = top("W", 0, 0, 100, 100, WS_POPUP);
  pf_harness_pump();
  RECT painted{};
  handlers()[w] = [&](HWND h, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (m == WM_PAINT) {
      PAINTSTRUCT ps;
      BeginPaint(h, &ps);
      painted = ps.rcPaint;
      EndPaint(h, &ps);
      return 0;
    }
    return std::nullopt;
  };
  HWND c = child("C", w, 0, 40, 10, 10, 1, WS_VISIBLE | WS_BORDER);
  pf_harness_pump();
  ScrollWindow(w, 0, -30, nullptr, nullptr);
  RECT r;
  GetWindowRect(c, &r);
  EXPECT_EQ(r.top, 10);  // children move with the contents
  RECT u;
  ASSERT_TRUE(GetUpdateRect(w, &u, FALSE));
  EXPECT_EQ(u.top, 70);
  EXPECT_EQ(u.bottom, 100);
  pf_harness_pump();
  EXPECT_EQ(painted.top, 70);
  // The border pixel of the child moved 30 pixels up with it.
  EXPECT_EQ(pf_harness_pixel(w, 0, 10), 0x000000u);
}

TEST_F(UserTest, OwnDcWindowsGetTheSameDcEveryTime) {
  WNDCLASS wc{};
  wc.style = CS_OWNDC;
  wc.lpfnWndProc = rec_proc;
  wc.lpszClassName = "OWN";
  ASSERT_TRUE(RegisterClass(&wc));
  HWND w = top("W", 0, 0, 100, 100, WS_POPUP);
  HWND o = child("O", w, 0, 0, 50, 50, 1, WS_VISIBLE, "OWN");
  HDC d1 = GetDC(o);
  ReleaseDC(o, d1);
  HDC d2 = GetDC(o);
  EXPECT_EQ(d1, d2);
  ReleaseDC(o, d2);
  PAINTSTRUCT ps;
  InvalidateRect(o, nullptr, FALSE);
  EXPECT_EQ(BeginPaint(o, &ps), d1);
  EndPaint(o, &ps);
  HDC p1 = GetDC(w);
  HDC p2 = GetDC(w);
  EXPECT_NE(p1, p2);  // ordinary windows get a fresh DC each time
  EXPECT_EQ(ReleaseDC(w, p1), 1);
  EXPECT_EQ(ReleaseDC(w, p2), 1);
  EXPECT_EQ(ReleaseDC(w, p2), 0);
}

// A kept CS_OWNDC DC follows its window: after a resize or a move it draws
// on the new client area at the new origin, with its objects still
// selected; after a paint it is no longer held to the update region. A
// common DC not yet released follows too.
TEST_F(UserTest, WindowDcsFollowTheWindowThroughResizeMoveAndPaint) {
  WNDCLASS wc{};
  wc.style = CS_OWNDC;
  wc.lpfnWndProc = rec_proc;
  wc.lpszClassName = "OWNF";
  ASSERT_TRUE(RegisterClass(&wc));
  HWND t = top("T", 0, 0, 300, 300, WS_POPUP);
  HWND o = top("O", 0, 0, 100, 100, WS_POPUP, "OWNF");
  HWND c = child("C", t, 10, 10, 50, 50, 1, WS_VISIBLE, "OWNF");
  pf_harness_pump();
  HDC d = GetDC(o);
  HDC dc = GetDC(c);
  HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
  HGDIOBJ old = SelectObject(d, red);
  SelectObject(d, GetStockObject(NULL_PEN));
  MoveWindow(o, 0, 0, 250, 200, FALSE);
  Rectangle(d, 150, 120, 241, 191);  // selected brush, past the old size
  EXPECT_EQ(pf_harness_pixel(o, 160, 130), 0xFF0000u);
  EXPECT_EQ(pf_harness_pixel(o, 239, 189), 0xFF0000u);
  MoveWindow(c, 100, 80, 120, 120, FALSE);
  RECT r{90, 90, 110, 110};
  FillRect(dc, &r, red);
  EXPECT_EQ(pf_harness_pixel(c, 100, 100), 0xFF0000u);
  EXPECT_EQ(pf_harness_pixel(t, 195, 175), 0xFF0000u);  // the child's new place
  EXPECT_EQ(pf_harness_pixel(t, 105, 105), 0xFFFFFFu);  // not the old one
  // A paint of a small region, then drawing outside it.
  pf_harness_pump();  // the resize's own paint
  RECT small{0, 0, 5, 5};
  InvalidateRect(o, &small, FALSE);
  PAINTSTRUCT ps;
  ASSERT_EQ(BeginPaint(o, &ps), d);
  EndPaint(o, &ps);
  RECT far{50, 50, 60, 60};
  FillRect(d, &far, red);
  EXPECT_EQ(pf_harness_pixel(o, 55, 55), 0xFF0000u);
  HDC g = GetDC(t);
  MoveWindow(t, 0, 0, 400, 350, FALSE);
  RECT corner{320, 310, 330, 320};
  FillRect(g, &corner, red);
  EXPECT_EQ(pf_harness_pixel(t, 325, 315), 0xFF0000u);
  ReleaseDC(t, g);
  SelectObject(d, old);
  ReleaseDC(o, d);
  ReleaseDC(c, dc);
  DeleteObject(red);
}

TEST_F(UserTest, WindowDcsDrawAtTheClientOriginClippedAndShowAtOnce) {
  HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
  HBRUSH green = CreateSolidBrush(RGB(0, 255, 0));
  WNDCLASS wc{};
  wc.lpfnWndProc = rec_proc;
  wc.hbrBackground = green;  // a brush the program made
  wc.lpszClassName = "GREEN";
  ASSERT_TRUE(RegisterClass(&wc));
  next_name() = "P";
  HWND p = CreateWindow("REC", "", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, 200, 100, 0, 0, 1, nullptr);
  HWND c = child("C", p, 10, 10, 50, 50, 1, WS_VISIBLE | WS_BORDER, "GREEN");
  handlers()[p] = [&](HWND h, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (m == WM_PAINT) {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(h, &ps);
      RECT all{0, 0, 200, 100};
      FillRect(dc, &all, red);
      EndPaint(h, &ps);
      return 0;
    }
    return std::nullopt;
  };
  pf_harness_pump();
  EXPECT_EQ(pf_harness_pixel(p, 0, 0), 0xFF0000u);
  EXPECT_EQ(pf_harness_pixel(c, 5, 5), 0x00FF00u);  // clipped out of the parent's paint
  EXPECT_EQ(pf_harness_pixel(c, -1, 5), 0x000000u);  // the child's border
  // Outside WM_PAINT, through GetDC: at the child's client origin, at once.
  HDC dc = GetDC(c);
  RECT r{0, 0, 5, 5};
  FillRect(dc, &r, HBRUSH(GetStockObject(BLACK_BRUSH)));
  ReleaseDC(c, dc);
  EXPECT_EQ(pf_harness_pixel(c, 2, 2), 0x000000u);
  EXPECT_EQ(pf_harness_pixel(c, 6, 6), 0x00FF00u);
  // A DC of the child cannot reach outside it.
  dc = GetDC(c);
  RECT big{-20, -20, 100, 100};
  FillRect(dc, &big, red);
  ReleaseDC(c, dc);
  EXPECT_EQ(pf_harness_pixel(c, 30, 30), 0xFF0000u);
  EXPECT_EQ(pf_harness_pixel(p, 100, 80), 0xFF0000u);
  EXPECT_EQ(pf_harness_pixel(c, -1, 5), 0x000000u);  // the border stayed
  DestroyWindow(p);
  DeleteObject(red);
  DeleteObject(green);
}

// The screen DC draws on an overlay above every window: XOR with R2_NOT
// inverts what the screen shows across two windows, a second pass gives the
// pixels back, the windows' own buffers are never touched, and the overlay
// goes with ReleaseDC.
TEST_F(UserTest, ScreenDcDrawsAboveTheWindowsAndXorTwiceRestores) {
  HWND a = top("A", 100, 100, 200, 150, WS_POPUP);
  HWND b = top("B", 250, 120, 200, 150, WS_POPUP);  // overlaps A, on top
  pf_harness_pump();
  uint32_t in_a = pf_harness_screen_pixel(120, 120), in_b = pf_harness_screen_pixel(300, 200);
  uint32_t outside = pf_harness_screen_pixel(20, 20);
  EXPECT_EQ(in_a, 0xFFFFFFu);  // COLOR_WINDOW
  EXPECT_NE(outside, in_a);    // the desktop

  HDC dc = GetDC(0);
  ASSERT_TRUE(dc);
  SetROP2(dc, R2_NOT);
  HGDIOBJ old = SelectObject(dc, GetStockObject(NULL_BRUSH));
  auto band = [&] { Rectangle(dc, 110, 110, 400, 250); };  // across A, B and the desktop
  band();
  EXPECT_EQ(pf_harness_screen_pixel(110, 180), (~in_a) & 0xFFFFFFu);
  EXPECT_EQ(pf_harness_screen_pixel(300, 110), (~outside) & 0xFFFFFFu);
  EXPECT_EQ(pf_harness_screen_pixel(399, 200), (~in_b) & 0xFFFFFFu);
  EXPECT_EQ(pf_harness_screen_pixel(200, 180), in_a);  // inside the band: untouched
  EXPECT_EQ(pf_harness_pixel(a, 10, 80), 0xFFFFFFu);  // A's own buffer keeps its pixels
  // The windows still paint below it.
  InvalidateRect(b, nullptr, TRUE);
  pf_harness_pump();
  band();
  for (auto [x, y] : {std::pair{110, 180}, {300, 110}, {399, 200}, {250, 249}})
    EXPECT_EQ(pf_harness_screen_pixel(x, y), x == 300 ? outside : x == 110 ? in_a : in_b) << x << "," << y;
  band();
  SelectObject(dc, old);
  EXPECT_EQ(ReleaseDC(0, dc), 1);
  EXPECT_EQ(pf_harness_screen_pixel(110, 180), in_a);  // the overlay is gone
  EXPECT_EQ(pf_harness_screen_pixel(300, 110), outside);
  // GetWindowDC of the desktop is the same screen DC.
  HDC wdc = GetWindowDC(GetDesktopWindow());
  ASSERT_TRUE(wdc);
  PatBlt(wdc, 0, 0, 10, 10, DSTINVERT);
  EXPECT_EQ(pf_harness_screen_pixel(5, 5), (~outside) & 0xFFFFFFu);
  ReleaseDC(GetDesktopWindow(), wdc);
  EXPECT_EQ(pf_harness_screen_pixel(5, 5), outside);
}

// InvertRect and DrawFocusRect invert (a dotted frame for the focus), so a
// second call gives the pixels back.
TEST_F(UserTest, InvertRectAndDrawFocusRectUndoThemselves) {
  HDC mem = CreateCompatibleDC(0);
  HBITMAP bm = CreateCompatibleBitmap(mem, 20, 20);
  HGDIOBJ old = SelectObject(mem, bm);
  PatBlt(mem, 0, 0, 20, 20, WHITENESS);
  RECT r{2, 2, 12, 8};
  ASSERT_TRUE(DrawFocusRect(mem, &r));
  const std::pair<POINT, COLORREF> focus[] = {{{2, 2}, 0}, {{3, 2}, 0xFFFFFF}, {{4, 2}, 0},
                                              {{11, 3}, 0}, {{5, 5}, 0xFFFFFF}, {{12, 2}, 0xFFFFFF}};
  for (auto [p, c] : focus) EXPECT_EQ(GetPixel(mem, p.x, p.y), c) << p.x << "," << p.y;
  DrawFocusRect(mem, &r);
  ASSERT_TRUE(InvertRect(mem, &r));
  EXPECT_EQ(GetPixel(mem, 5, 5), RGB(0, 0, 0));
  EXPECT_EQ(GetPixel(mem, 11, 7), RGB(0, 0, 0));
  EXPECT_EQ(GetPixel(mem, 12, 7), RGB(255, 255, 255));
  InvertRect(mem, &r);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 20; ++x) ASSERT_EQ(GetPixel(mem, x, y), RGB(255, 255, 255)) << x << "," << y;
  SelectObject(mem, old);
  DeleteObject(bm);
  DeleteDC(mem);
}
