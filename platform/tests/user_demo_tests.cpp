// A small scene drawn headless and saved as user_demo.png in the working
// directory (the build directory under CTest) for a person to look at: a
// frame with a caption, a grey child and a child with both scroll bars.
#include "platform/tests/user_fixture.h"

using namespace user_test;

TEST_F(UserTest, DemoSceneIsDrawnAndSaved) {
  HWND frame = top("Frame", 40, 40, 600, 400, WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN);
  WNDCLASS wc{};
  wc.lpfnWndProc = rec_proc;
  wc.hbrBackground = HBRUSH(COLOR_BTNFACE + 1);
  wc.lpszClassName = "GREYBOX";
  ASSERT_TRUE(RegisterClass(&wc));
  HWND grey = child("Grey", frame, 10, 10, 200, 100, 1, WS_VISIBLE | WS_BORDER, "GREYBOX");
  HWND list = child("List", frame, 230, 10, 300, 250, 2, WS_VISIBLE | WS_BORDER | WS_VSCROLL | WS_HSCROLL);
  SetScrollRange(list, SB_VERT, 0, 100, FALSE);
  SetScrollPos(list, SB_VERT, 30, TRUE);
  for (HWND h : {frame, grey, list})
    handlers()[h] = [](HWND w, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
      if (m != WM_PAINT) return std::nullopt;
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(w, &ps);
      RECT mark{4, 4, 24, 14};
      FillRect(dc, &mark, HBRUSH(GetStockObject(GRAY_BRUSH)));
      EndPaint(w, &ps);
      return 0;
    };
  InvalidateRect(frame, nullptr, TRUE);
  pf_harness_pump();
  // The caption is drawn active, the children keep their borders.
  EXPECT_EQ(pf_harness_pixel(list, -1, 100), 0x000000u);
  EXPECT_EQ(pf_harness_pixel(grey, 150, 80), 0xC0C0C0u);
  EXPECT_EQ(pf_harness_pixel(grey, 5, 5), 0x808080u);
  EXPECT_TRUE(pf_harness_save_png(frame, "user_demo.png"));
}
