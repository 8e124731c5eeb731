// Cursors, icons and bitmaps from the program's resources (compiled from
// PNG files by the resource compiler): LoadCursor, LoadIcon, LoadBitmap,
// DrawIcon into a memory bitmap, and an icon static control.
#include <QImage>

#include "platform/gdi.h"
#include "platform/kernel.h"
#include "platform/tests/user_fixture.h"

const pf_resource_set *platform_test_resources();
const QImage *pf_cursor_image(HCURSOR h, QPoint *hotspot);

using namespace user_test;

namespace {

class ImageTest : public UserTest {
 protected:
  void SetUp() override {
    UserTest::SetUp();
    pf_resources_set(platform_test_resources());
    mem = CreateCompatibleDC(0);
    bm = CreateCompatibleBitmap(mem, 40, 40);
    old = SelectObject(mem, bm);
    PatBlt(mem, 0, 0, 40, 40, WHITENESS);
  }
  void TearDown() override {
    SelectObject(mem, old);
    DeleteObject(bm);
    DeleteDC(mem);
    pf_resources_clear();
    UserTest::TearDown();
  }
  HDC mem = 0;
  HBITMAP bm = 0;
  HGDIOBJ old = 0;
};

}  // namespace

TEST_F(ImageTest, ResourceCursorAndIconDrawTheirPixelsAndKeepTheHotSpot) {
  HCURSOR c = LoadCursor(PF_PROGRAM_INSTANCE, MAKEINTRESOURCE(129));
  ASSERT_TRUE(c);
  EXPECT_EQ(LoadCursor(PF_PROGRAM_INSTANCE, MAKEINTRESOURCE(129)), c);  // shared
  EXPECT_FALSE(LoadCursor(PF_PROGRAM_INSTANCE, MAKEINTRESOURCE(130)));
  QPoint hot;
  ASSERT_TRUE(pf_cursor_image(c, &hot));
  EXPECT_EQ(hot, QPoint(4, 5));
  HICON i = LoadIcon(PF_PROGRAM_INSTANCE, MAKEINTRESOURCE(7));
  ASSERT_TRUE(i);
  EXPECT_NE(i, c);
  for (HANDLE h : {HANDLE(c), HANDLE(i)}) {
    PatBlt(mem, 0, 0, 40, 40, WHITENESS);
    ASSERT_TRUE(DrawIcon(mem, 2, 3, h));
    EXPECT_EQ(GetPixel(mem, 2, 3), RGB(255, 0, 0));    // the red square's corner
    EXPECT_EQ(GetPixel(mem, 9, 10), RGB(255, 0, 0));   // and its far corner
    EXPECT_EQ(GetPixel(mem, 10, 10), RGB(255, 255, 255));  // transparent: untouched
    EXPECT_EQ(GetPixel(mem, 22, 13), RGB(0, 0, 255));  // the blue pixel
    EXPECT_EQ(GetPixel(mem, 1, 2), RGB(255, 255, 255));
  }
  // A system cursor has an image too: the arrow's tip at its top-left.
  PatBlt(mem, 0, 0, 40, 40, WHITENESS);
  ASSERT_TRUE(DrawIcon(mem, 0, 0, LoadCursor(0, IDC_ARROW)));
  EXPECT_EQ(GetPixel(mem, 0, 0), RGB(0, 0, 0));
  EXPECT_EQ(GetPixel(mem, 30, 30), RGB(255, 255, 255));
  EXPECT_FALSE(DrawIcon(mem, 0, 0, 0));
}

TEST_F(ImageTest, ResourceBitmapLoadsItsPixels) {
  HBITMAP b = LoadBitmap(PF_PROGRAM_INSTANCE, MAKEINTRESOURCE(400));
  ASSERT_TRUE(b);
  HDC dc = CreateCompatibleDC(0);
  HGDIOBJ o = SelectObject(dc, b);
  // Colours by (x + y) mod 5: red, green, blue, (10, 20, 30), transparent.
  const COLORREF colours[] = {RGB(255, 0, 0), RGB(0, 255, 0), RGB(0, 0, 255), RGB(10, 20, 30),
                              RGB(255, 255, 255)};
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) EXPECT_EQ(GetPixel(dc, x, y), colours[(x + y) % 5]) << x << "," << y;
  SelectObject(dc, o);
  DeleteDC(dc);
  DeleteObject(b);
}

TEST_F(ImageTest, IconStaticShowsTheProgramsIcon) {
  HWND frame = top("F", 10, 10, 200, 150, WS_POPUP);
  HWND icon = CreateWindow("Static", "#7", WS_CHILD | WS_VISIBLE | SS_ICON, 10, 10, 0, 0, frame, HMENU(1),
                           PF_PROGRAM_INSTANCE, nullptr);
  ASSERT_TRUE(icon);
  pf_harness_pump();
  EXPECT_EQ(pf_harness_pixel(icon, 0, 0), 0xFF0000u);
  EXPECT_EQ(pf_harness_pixel(icon, 20, 10), 0x0000FFu);
  EXPECT_EQ(pf_harness_pixel(icon, 30, 30), 0xFFFFFFu);  // the WM_CTLCOLOR brush shows through
}
