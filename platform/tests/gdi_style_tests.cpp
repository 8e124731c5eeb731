// GDI pen styles, hatched brushes and clip regions: the pixel runs of the
// four dash styles, their continuation along outlines, the hatch patterns
// with both background modes, and clipping and filling by regions that are
// not rectangles.
#include <gtest/gtest.h>

#include <string>

#include "platform/gdi.h"
#include "platform/tests/gdi_fixture.h"

namespace gdi_test {
namespace {

// Runs of characters: each pair is a count and a character.
std::string runs(std::initializer_list<std::pair<int, char>> parts) {
  std::string s;
  for (auto [n, c] : parts) s += std::string(size_t(n), c);
  return s;
}

class GdiStyleTest : public GdiTest {
 protected:
  void SetUp() override {
    GdiTest::SetUp();
    wide_ = make_dc(64, 16, &wide_bm_, &wide_old_);
  }
  void TearDown() override {
    free_dc(wide_, wide_bm_, wide_old_);
    GdiTest::TearDown();
  }
  void clear() {
    RECT r{0, 0, 64, 16};
    FillRect(wide_, &r, HBRUSH(GetStockObject(WHITE_BRUSH)));
  }
  HDC wide_ = 0;
  HBITMAP wide_bm_ = 0;
  HGDIOBJ wide_old_ = 0;
};

TEST_F(GdiStyleTest, DashStylesDrawTheirRunsAndGapsByBackgroundMode) {
  struct {
    int style;
    int width;
    std::string opaque;  // 60 pixels of a LineTo from x 0 to 60, red background
  } cases[] = {
      {PS_DASH, 1, runs({{18, '#'}, {6, 'r'}, {18, '#'}, {6, 'r'}, {12, '#'}})},
      {PS_DOT, 1, runs({{3, '#'}, {3, 'r'}, {3, '#'}, {3, 'r'}, {3, '#'}, {3, 'r'}, {3, '#'}, {3, 'r'},
                        {3, '#'}, {3, 'r'}, {3, '#'}, {3, 'r'}, {3, '#'}, {3, 'r'}, {3, '#'}, {3, 'r'},
                        {3, '#'}, {3, 'r'}, {3, '#'}, {3, 'r'}})},
      {PS_DASHDOT, 1, runs({{9, '#'}, {6, 'r'}, {3, '#'}, {6, 'r'}, {9, '#'}, {6, 'r'}, {3, '#'}, {6, 'r'},
                            {9, '#'}, {3, 'r'}})},
      {PS_DASHDOTDOT, 1, runs({{9, '#'}, {3, 'r'}, {3, '#'}, {3, 'r'}, {3, '#'}, {3, 'r'},
                               {9, '#'}, {3, 'r'}, {3, '#'}, {3, 'r'}, {3, '#'}, {3, 'r'},
                               {9, '#'}, {3, 'r'}})},
      // Wider pens draw every style solid (only the middle row is checked).
      {PS_DASH, 3, runs({{60, '#'}})},
      {PS_INSIDEFRAME, 1, runs({{60, '#'}})},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.style * 10 + c.width);
    HPEN pen = CreatePen(c.style, c.width, RGB(0, 0, 0));
    HGDIOBJ old = SelectObject(wide_, pen);
    SetBkColor(wide_, RGB(255, 0, 0));
    for (int mode : {OPAQUE, TRANSPARENT}) {
      clear();
      SetBkMode(wide_, mode);
      MoveTo(wide_, 0, 5);
      LineTo(wide_, 60, 5);
      std::string want = c.opaque;
      if (mode == TRANSPARENT)
        for (char &ch : want)
          if (ch == 'r') ch = '.';
      EXPECT_EQ(row(wide_, 5, 0, 59), want);
      if (c.width == 1) {
        EXPECT_EQ(row(wide_, 5, 60, 63), "....");
      }
    }
    SelectObject(wide_, old);
    DeleteObject(pen);
  }
}

TEST_F(GdiStyleTest, StyleRunsOnAlongPolylinesAndOutlinesAndRestartsAtEachLineTo) {
  HPEN pen = CreatePen(PS_DOT, 0, RGB(0, 0, 0));
  HGDIOBJ old_pen = SelectObject(wide_, pen);
  HGDIOBJ old_brush = SelectObject(wide_, GetStockObject(NULL_BRUSH));
  SetBkMode(wide_, TRANSPARENT);
  const std::string dots30 = "###...###...###...###...###...";
  // Two segments of one Polyline: the pattern carries on at the corner.
  POINT pts[] = {{0, 1}, {10, 1}, {30, 1}};
  Polyline(wide_, pts, 3);
  EXPECT_EQ(row(wide_, 1, 0, 29), dots30);
  // Two LineTo calls: the second starts the pattern afresh at x 10.
  MoveTo(wide_, 0, 3);
  LineTo(wide_, 10, 3);
  LineTo(wide_, 30, 3);
  EXPECT_EQ(row(wide_, 3, 0, 29), "###...###." "###...###...###...##");
  // A rectangle's outline runs clockwise from its top-left corner: the top
  // edge takes steps 0..29, the right edge 29.. downward.
  clear();
  Rectangle(wide_, 0, 0, 30, 10);
  EXPECT_EQ(row(wide_, 0, 0, 29), dots30);
  std::string right;
  for (int y = 0; y < 10; ++y) right += code(GetPixel(wide_, 29, y));
  EXPECT_EQ(right, ".###...###");
  SelectObject(wide_, old_brush);
  SelectObject(wide_, old_pen);
  DeleteObject(pen);
}

TEST_F(GdiStyleTest, HatchesFollowTheirPatternsOnTheDeviceGrid) {
  struct {
    int style;
    int y;
    std::string opaque;  // x 0..15 of row y, red background
  } cases[] = {
      {HS_HORIZONTAL, 0, std::string(16, '#')},
      {HS_HORIZONTAL, 3, std::string(16, 'r')},
      {HS_VERTICAL, 3, "#rrrrrrr#rrrrrrr"},
      {HS_FDIAGONAL, 2, "rr#rrrrrrr#rrrrr"},
      {HS_BDIAGONAL, 2, "rrrrr#rrrrrrr#rr"},
      {HS_CROSS, 8, std::string(16, '#')},
      {HS_CROSS, 9, "#rrrrrrr#rrrrrrr"},
      {HS_DIAGCROSS, 1, "r#rrrr#rr#rrrr#r"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.style * 100 + c.y);
    HBRUSH b = CreateHatchBrush(c.style, RGB(0, 0, 0));
    SetBkColor(wide_, RGB(255, 0, 0));
    for (int mode : {OPAQUE, TRANSPARENT}) {
      clear();
      SetBkMode(wide_, mode);
      RECT r{0, 0, 16, 16};
      FillRect(wide_, &r, b);
      std::string want = c.opaque;
      if (mode == TRANSPARENT)
        for (char &ch : want)
          if (ch == 'r') ch = '.';
      EXPECT_EQ(row(wide_, c.y, 0, 15), want);
    }
    DeleteObject(b);
  }
  // The pattern stays on the device grid whatever the shape's origin, and a
  // shape's hatch is the brush's: a rectangle from (3, 3) hatched vertically.
  clear();
  HBRUSH v = CreateHatchBrush(HS_VERTICAL, RGB(0, 0, 255));
  HGDIOBJ old_brush = SelectObject(wide_, v);
  HGDIOBJ old_pen = SelectObject(wide_, GetStockObject(NULL_PEN));
  SetBkMode(wide_, TRANSPARENT);
  Rectangle(wide_, 3, 3, 20, 8);
  EXPECT_EQ(row(wide_, 4, 0, 19), "........b.......b...");
  SelectObject(wide_, old_pen);
  SelectObject(wide_, old_brush);
  DeleteObject(v);
  EXPECT_EQ(CreateHatchBrush(6, 0), HBRUSH(0));
}

TEST_F(GdiStyleTest, ClipRegionsOfEveryShapeClipDrawing) {
  // An elliptic clip lets through exactly the pixels Ellipse covers.
  HDC ref = 0;
  HBITMAP ref_bm = 0;
  HGDIOBJ ref_old = 0;
  ref = make_dc(64, 16, &ref_bm, &ref_old);
  HGDIOBJ old_brush = SelectObject(ref, GetStockObject(BLACK_BRUSH));
  Ellipse(ref, 2, 1, 30, 13);
  SelectObject(ref, old_brush);
  HRGN ell = CreateEllipticRgn(2, 1, 30, 13);
  EXPECT_EQ(SelectClipRgn(wide_, ell), COMPLEXREGION);
  RECT all{0, 0, 64, 16};
  FillRect(wide_, &all, HBRUSH(GetStockObject(BLACK_BRUSH)));
  EXPECT_TRUE(same_pixels(wide_, ref, 64, 16));
  EXPECT_EQ(SelectClipRgn(wide_, 0), SIMPLEREGION);

  // A rectangle minus that ellipse: drawing reaches the corners only.
  clear();
  HRGN box = CreateRectRgn(0, 0, 32, 14);
  HRGN diff = CreateRectRgn(0, 0, 0, 0);
  EXPECT_EQ(CombineRgn(diff, box, ell, RGN_DIFF), COMPLEXREGION);
  EXPECT_TRUE(PtInRegion(diff, 0, 0));
  EXPECT_FALSE(PtInRegion(diff, 16, 7));
  EXPECT_FALSE(PtInRegion(diff, 32, 0));  // right edge exclusive
  RECT rb;
  EXPECT_EQ(GetRgnBox(diff, &rb), COMPLEXREGION);
  EXPECT_EQ(rb.left, 0);
  EXPECT_EQ(rb.right, 32);
  EXPECT_EQ(rb.bottom, 14);
  SelectClipRgn(wide_, diff);
  MoveTo(wide_, 0, 7);
  LineTo(wide_, 40, 7);
  EXPECT_EQ(row(wide_, 7, 0, 33), "##............................##..");
  SelectClipRgn(wide_, 0);

  // ALTERNATE leaves the centre of a five-pointed star out, WINDING fills it.
  POINT star[] = {{16, 0}, {26, 15}, {6, 5}, {26, 5}, {6, 15}};
  HRGN alt = CreatePolygonRgn(star, 5, ALTERNATE);
  HRGN wind = CreatePolygonRgn(star, 5, WINDING);
  EXPECT_FALSE(PtInRegion(alt, 16, 8));
  EXPECT_TRUE(PtInRegion(wind, 16, 8));
  EXPECT_TRUE(PtInRegion(alt, 16, 3));
  EXPECT_FALSE(EqualRgn(alt, wind));
  // FillRgn paints the region's pixels; OffsetRgn moves them.
  clear();
  OffsetRgn(wind, 30, 0);
  FillRgn(wide_, wind, HBRUSH(GetStockObject(BLACK_BRUSH)));
  EXPECT_EQ(code(GetPixel(wide_, 46, 8)), '#');
  EXPECT_EQ(code(GetPixel(wide_, 16, 8)), '.');
  HRGN xor_rgn = CreateRectRgn(0, 0, 0, 0);
  EXPECT_EQ(CombineRgn(xor_rgn, box, box, RGN_XOR), NULLREGION);
  for (HRGN r : {ell, box, diff, alt, wind, xor_rgn}) EXPECT_TRUE(DeleteObject(r));
  free_dc(ref, ref_bm, ref_old);
}

TEST_F(GdiStyleTest, StylesAndHatchesSurviveAMetafile) {
  // The same drawing directly and through a recorded metafile.
  auto draw = [](HDC dc) {
    HPEN pen = CreatePen(PS_DASHDOT, 1, RGB(0, 0, 255));
    HBRUSH brush = CreateHatchBrush(HS_DIAGCROSS, RGB(255, 0, 0));
    HGDIOBJ old_pen = SelectObject(dc, pen), old_brush = SelectObject(dc, brush);
    SetBkMode(dc, TRANSPARENT);
    Rectangle(dc, 2, 2, 60, 14);
    MoveTo(dc, 0, 15);
    LineTo(dc, 64, 15);
    SelectObject(dc, old_pen);
    SelectObject(dc, old_brush);
    DeleteObject(pen);
    DeleteObject(brush);
  };
  draw(wide_);
  HDC played = 0;
  HBITMAP played_bm = 0;
  HGDIOBJ played_old = 0;
  played = make_dc(64, 16, &played_bm, &played_old);
  HDC rec = CreateMetaFile(nullptr);
  draw(rec);
  HMETAFILE mf = CloseMetaFile(rec);
  ASSERT_NE(mf, HMETAFILE(0));
  EXPECT_TRUE(PlayMetaFile(played, mf));
  EXPECT_TRUE(DeleteMetaFile(mf));
  EXPECT_TRUE(same_pixels(wide_, played, 64, 16));
  EXPECT_EQ(code(GetPixel(played, 9, 15)), '.');  // a gap of the dash-dot
  free_dc(played, played_bm, played_old);
}

TEST(GdiAnsi, AnsiNextAndPrevStepOneByteAndStopAtTheEnds) {
  char text[] = "a\xE9z";
  EXPECT_EQ(AnsiNext(text), text + 1);
  EXPECT_EQ(AnsiNext(text + 3), text + 3);  // on the NUL
  EXPECT_EQ(AnsiPrev(text, text + 2), text + 1);
  EXPECT_EQ(AnsiPrev(text, text), text);
}

}  // namespace
}  // namespace gdi_test
