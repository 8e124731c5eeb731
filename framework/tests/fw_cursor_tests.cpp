// Cursors: system and program cursors by id, the current cursor, the drag
// bitmap (the cursor's top-left quarter on white) and pointer moves to world
// points.
#include "framework/fw_cursor.h"
#include "framework/fw_cursor_drag.h"
#include "framework/tests/fw_item_fixture.h"
#include "platform/gdi.h"
#include "platform/user.h"

using namespace fw_item_test;

namespace {

// Checks the cursor calls against what the platform reports by itself: handles loaded directly,
// pixels read back from bitmaps, and the pointer's position. Bitmaps are read row by row into a
// vector, so pixel (x, y) sits at y * width + x. A bitmap must be selected out of any other device
// context before it is read here. The base fixture supplies the program's cursor resources and the
// window with its drawing context.
class CursorTest : public ItemTest {
 protected:
  // The pixels of a bitmap as 0x00BBGGRR rows.
  static std::vector<COLORREF> pixels(HBITMAP b, int w, int h) {
    HDC mem = CreateCompatibleDC(0);
    HGDIOBJ old = SelectObject(mem, b);
    std::vector<COLORREF> v;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) v.push_back(GetPixel(mem, x, y) & 0xFFFFFF);
    SelectObject(mem, old);
    DeleteDC(mem);
    return v;
  }
};

TEST_F(CursorTest, SystemAndProgramCursorsByIdAndTheCurrentOne) {
  struct { int16_t id; HCURSOR want; } cases[] = {
      {int16_t(0x8000), LoadCursor(0, IDC_ARROW)}, {int16_t(0x8001), LoadCursor(0, IDC_IBEAM)},
      {int16_t(0x8002), LoadCursor(0, IDC_WAIT)},  {int16_t(0x8003), 0},
      {129, LoadCursor(PF_PROGRAM_INSTANCE, MAKEINTRESOURCE(129))}, {130, 0},
  };
  // Without cursor 129 in the resources, its row would compare 0 with 0 and prove nothing.
  ASSERT_TRUE(cases[4].want);
  for (auto &c : cases) {
    // Starts nonzero so that the rows expecting 0 show that a failed load clears the handle.
    HCURSOR h = 1;
    cursor_load(&h, c.id);
    EXPECT_EQ(h, c.want) << c.id;
  }
  HCURSOR wait = 0, now = 0;
  cursor_load(&wait, CURSOR_SYSTEM_WAIT);
  cursor_set(&wait);
  EXPECT_EQ(cursor_get(&now), wait);
  EXPECT_EQ(now, wait);
}

TEST_F(CursorTest, TheDragBitmapKeepsTheTopLeftQuarterOnWhite) {
  ASSERT_EQ(GetSystemMetrics(SM_CXCURSOR), 32);
  HCURSOR square = 0;
  cursor_load(&square, 129);
  HBITMAP b = 0;
  cursor_drag_bitmap(&b, square);
  BITMAP info{};
  GetObject(b, sizeof info, &info);
  EXPECT_EQ(info.bmWidth, 16);
  EXPECT_EQ(info.bmHeight, 16);
  std::vector<COLORREF> px = pixels(b, 16, 16);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x)
      EXPECT_EQ(px[size_t(y * 16 + x)], (x < 8 && y < 8) ? 0x000000u : 0xFFFFFFu) << x << "," << y;
  // The next call overwrites b, so the first bitmap is released here.
  DeleteObject(b);

  // The system arrow: the top-left quarter of the arrow drawn on white.
  HCURSOR arrow = 0;
  cursor_load(&arrow, CURSOR_SYSTEM_ARROW);
  cursor_drag_bitmap(&b, arrow);
  HDC mem = CreateCompatibleDC(0);
  HBITMAP whole = CreateCompatibleBitmap(mem, 32, 32);
  HGDIOBJ old = SelectObject(mem, whole);
  PatBlt(mem, 0, 0, 32, 32, WHITENESS);
  DrawIcon(mem, 0, 0, arrow);
  SelectObject(mem, old);
  DeleteDC(mem);
  std::vector<COLORREF> all = pixels(whole, 32, 32), quarter = pixels(b, 16, 16);
  bool dark = false;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      // The row lengths differ: pixel (3, 2) is index 35 in the quarter but 67 in the whole.
      EXPECT_EQ(quarter[size_t(y * 16 + x)], all[size_t(y * 32 + x)]);
      dark = dark || quarter[size_t(y * 16 + x)] == 0;
    }
  // Two blank bitmaps would also match, so at least one black pixel is required.
  EXPECT_TRUE(dark);
  DeleteObject(whole);
  DeleteObject(b);
}

TEST_F(CursorTest, ThePointerMovesToAWorldPointOfTheWindow) {
  HWND w = document(300, 200, 100, 50);
  RECT c;
  GetClientRect(w, &c);
  // At 96 pixels an inch, with the client 200 high, the pointer lands at (196, 154).
  geo_point inch{2540, 2540};  // one inch right of and above the bottom-left corner
  cursor_move_to(w, &inch);
  POINT p{};
  GetCursorPos(&p);
  EXPECT_EQ(p.x, 100 + 96);
  EXPECT_EQ(p.y, 50 + c.bottom - 96);
}

}  // namespace
