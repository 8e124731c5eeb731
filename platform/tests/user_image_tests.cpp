// Cursors, icons and bitmaps from the program's resources (compiled from
// PNG files by the resource compiler): LoadCursor, LoadIcon, LoadBitmap,
// DrawIcon into a memory bitmap, and an icon static control.
#include <QImage>

#include <algorithm>
#include <vector>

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

// The program's drag cursor: an arrow whose tip is the hot spot, carrying
// a framed white box, transparent around both.
TEST_F(ImageTest, DragCursorIsAnArrowWithABoxAndItsTipAsHotSpot) {
  HCURSOR c = LoadCursor(PF_PROGRAM_INSTANCE, MAKEINTRESOURCE(1129));
  ASSERT_TRUE(c);
  QPoint hot;
  const QImage *img = pf_cursor_image(c, &hot);
  ASSERT_TRUE(img);
  EXPECT_EQ(img->size(), QSize(32, 32));
  EXPECT_EQ(hot, QPoint(0, 0));
  HBRUSH green = CreateSolidBrush(RGB(0, 128, 0));
  RECT all{0, 0, 40, 40};
  FillRect(mem, &all, green);
  DeleteObject(green);
  ASSERT_TRUE(DrawIcon(mem, 0, 0, c));
  EXPECT_EQ(GetPixel(mem, 0, 0), RGB(0, 0, 0));        // the tip
  EXPECT_EQ(GetPixel(mem, 2, 8), RGB(255, 255, 255));  // inside the arrow
  EXPECT_EQ(GetPixel(mem, 20, 4), RGB(0, 128, 0));     // beside it: transparent
  EXPECT_EQ(GetPixel(mem, 15, 20), RGB(0, 0, 0));      // the box's frame
  EXPECT_EQ(GetPixel(mem, 21, 25), RGB(255, 255, 255));  // and its inside
  EXPECT_EQ(GetPixel(mem, 31, 31), RGB(0, 128, 0));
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

// The system bitmaps: their sizes by GetObject, a black glyph on the face
// (the pressed forms differ from the raised ones), monochrome marks that a
// BitBlt paints in the DC's text and background colours, and 0 for an id
// the system lacks.
TEST_F(ImageTest, SystemBitmapsHaveTheirSizesAndGlyphs) {
  struct row { int id, w, h, bits, pressed; };
  const row rows[] = {
      {OBM_MNARROW, 16, 16, 1, 0},     {OBM_CHECK, 16, 16, 1, 0},
      {OBM_CHECKBOXES, 52, 39, 32, 0}, {OBM_CLOSE, 36, 18, 32, 0},
      {OBM_REDUCE, 18, 18, 32, OBM_REDUCED}, {OBM_ZOOM, 18, 18, 32, OBM_ZOOMD},
      {OBM_RESTORE, 18, 18, 32, OBM_RESTORED}, {OBM_UPARROW, 17, 17, 32, OBM_UPARROWD},
      {OBM_DNARROW, 17, 17, 32, OBM_DNARROWD}, {OBM_RGARROW, 17, 17, 32, OBM_RGARROWD},
      {OBM_LFARROW, 17, 17, 32, OBM_LFARROWD},
  };
  size_t live = pf_gdi_object_count();
  HDC dc = CreateCompatibleDC(0);
  auto pixels = [&](HBITMAP b, int w, int h) {
    std::vector<COLORREF> v;
    HGDIOBJ o = SelectObject(dc, b);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) v.push_back(GetPixel(dc, x, y));
    SelectObject(dc, o);
    return v;
  };
  for (const row &r : rows) {
    HBITMAP b = LoadBitmap(0, MAKEINTRESOURCE(r.id));
    ASSERT_TRUE(b) << r.id;
    BITMAP bm{};
    ASSERT_EQ(GetObject(b, sizeof bm, &bm), int(sizeof bm));
    EXPECT_EQ(bm.bmWidth, r.w) << r.id;
    EXPECT_EQ(bm.bmHeight, r.h) << r.id;
    EXPECT_EQ(bm.bmBitsPixel, r.bits) << r.id;
    std::vector<COLORREF> up = pixels(b, r.w, r.h);
    EXPECT_NE(std::count(up.begin(), up.end(), RGB(0, 0, 0)), 0) << r.id;
    EXPECT_GT(std::count_if(up.begin(), up.end(), [](COLORREF c) { return c != RGB(0, 0, 0); }),
              r.w * r.h / 2) << r.id;
    if (r.pressed) {
      HBITMAP d = LoadBitmap(0, MAKEINTRESOURCE(r.pressed));
      ASSERT_TRUE(d) << r.pressed;
      EXPECT_NE(pixels(d, r.w, r.h), up) << r.pressed;
      DeleteObject(d);
    }
    DeleteObject(b);
  }
  // The menu arrow points right: black at its tip row near the right,
  // nothing at the left edge; blitted, it takes the DC's colours.
  HBITMAP arrow = LoadBitmap(0, MAKEINTRESOURCE(OBM_MNARROW));
  std::vector<COLORREF> a = pixels(arrow, 16, 16);
  EXPECT_EQ(a[7 * 16 + 10], RGB(0, 0, 0));
  EXPECT_EQ(a[3 * 16 + 10], RGB(255, 255, 255));
  EXPECT_EQ(a[7 * 16 + 0], RGB(255, 255, 255));
  HGDIOBJ o = SelectObject(dc, arrow);
  SetTextColor(mem, RGB(0, 0, 255));
  SetBkColor(mem, RGB(192, 192, 192));
  BitBlt(mem, 0, 0, 16, 16, dc, 0, 0, SRCCOPY);
  EXPECT_EQ(GetPixel(mem, 10, 7), RGB(0, 0, 255));
  EXPECT_EQ(GetPixel(mem, 0, 0), RGB(192, 192, 192));
  SelectObject(dc, o);
  DeleteObject(arrow);
  DeleteDC(dc);
  EXPECT_EQ(LoadBitmap(0, MAKEINTRESOURCE(32000)), HBITMAP(0));
  EXPECT_EQ(pf_gdi_object_count(), live);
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
