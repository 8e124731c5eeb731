// The Qt application's life: the program entry ends the application it ran
// under, and a later one (the test harness makes one) draws text again.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/gdi.h"
#include "platform/harness.h"
#include "platform/kernel.h"

namespace {

// Draws "Wm" in 20-pixel Arial on a white bitmap and returns its black
// pixels and its width.
int draw_text(int *width) {
  HDC mem = CreateCompatibleDC(0);
  HBITMAP bm = CreateCompatibleBitmap(mem, 60, 30);
  HGDIOBJ old_bm = SelectObject(mem, bm);
  PatBlt(mem, 0, 0, 60, 30, WHITENESS);
  LOGFONT lf{};
  lf.lfHeight = -20;
  std::strcpy(lf.lfFaceName, "Arial");
  HFONT f = CreateFontIndirect(&lf);
  HGDIOBJ old_f = SelectObject(mem, f);
  TextOut(mem, 2, 2, "Wm", 2);
  SIZE ext{0, 0};
  GetTextExtentPoint(mem, "Wm", 2, &ext);
  *width = ext.cx;
  int black = 0;
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 60; ++x) black += GetPixel(mem, x, y) == RGB(0, 0, 0);
  SelectObject(mem, old_f);
  SelectObject(mem, old_bm);
  DeleteObject(f);
  DeleteObject(bm);
  DeleteDC(mem);
  return black;
}

int g_inner_black = 0;
int text_main(HINSTANCE, HINSTANCE, LPSTR, int) {
  int w = 0;
  g_inner_black = draw_text(&w);
  return 7;
}

TEST(QtAppTest, TextDrawsUnderANewApplicationAfterTheProgramEntryEnds) {
  pf_harness_reset();
  int w0 = 0;
  int black0 = draw_text(&w0);
  ASSERT_GT(black0, 20);
  static char a0[] = "zav";
  static char *argv[] = {a0, nullptr};
  EXPECT_EQ(pf_run_winmain(1, argv, text_main), 7);
  EXPECT_EQ(g_inner_black, black0);
  pf_harness_reset();  // a new application
  int w1 = 0;
  EXPECT_EQ(draw_text(&w1), black0);
  EXPECT_EQ(w1, w0);
  pf_harness_reset();
}

}  // namespace
