// GDI primitives: Windows' pixel rules for lines, rectangles, rounded
// rectangles, ellipses, arcs and polygons, every draw mode, fills and blits.
#include <gtest/gtest.h>

#include <vector>

#include "platform/gdi.h"
#include "platform/tests/gdi_fixture.h"

namespace gdi_test {
namespace {

// Nothing is selected first, so the lines come out in a new DC's default black pen on the white
// that make_dc painted.
TEST_F(GdiTest, LineToLeavesOutTheLastPixel) {
  MoveTo(dc_, 2, 1);
  LineTo(dc_, 8, 1);
  EXPECT_EQ(row(dc_, 1, 0, 9), "..######..");
  // The position still moves to the end point that was not painted, with x in the low word and y
  // in the high word. A following LineTo therefore starts on (8, 1) and paints it, so joined
  // segments have neither gaps nor doubled pixels.
  EXPECT_EQ(GetCurrentPosition(dc_), DWORD(MAKELONG(8, 1)));
  MoveTo(dc_, 3, 3);
  LineTo(dc_, 3, 3);  // zero length: nothing
  EXPECT_EQ(row(dc_, 3, 0, 9), "..........");
  MoveTo(dc_, 0, 4);
  LineTo(dc_, 4, 8);  // diagonal: (0,4)..(3,7)
  EXPECT_EQ(row(dc_, 4, 0, 5), "#.....");
  EXPECT_EQ(row(dc_, 7, 0, 5), "...#..");
  EXPECT_EQ(row(dc_, 8, 0, 5), "......");
  // Right to left leaves out the left end.
  MoveTo(dc_, 9, 10);
  LineTo(dc_, 5, 10);
  EXPECT_EQ(row(dc_, 10, 4, 10), "..####.");
}

TEST_F(GdiTest, RectangleExcludesRightAndBottomAndNullPenShrinksByOne) {
  HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
  HGDIOBJ old = SelectObject(dc_, red);
  Rectangle(dc_, 1, 1, 7, 5);
  // The right and bottom edges are exclusive: (1, 1)-(7, 5) covers x 1 to 6 and y 1 to 4. The
  // one-pixel black frame takes the border of that, which leaves x 2 to 5 and y 2 to 3 for the red
  // brush.
  EXPECT_EQ(picture(dc_, 8, 6),
            "........\n"
            ".######.\n"
            ".#rrrr#.\n"
            ".#rrrr#.\n"
            ".######.\n"
            "........\n");
  HGDIOBJ old_pen = SelectObject(dc_, GetStockObject(NULL_PEN));
  Rectangle(dc_, 9, 1, 15, 5);  // brush over [9, 13] x [1, 3]
  EXPECT_EQ(row(dc_, 1, 8, 15), ".rrrrr..");
  EXPECT_EQ(row(dc_, 3, 8, 15), ".rrrrr..");
  EXPECT_EQ(row(dc_, 4, 8, 15), "........");
  SelectObject(dc_, old_pen);
  // The brush leaves the DC before it is deleted, and it must be deleted here because TearDown
  // compares the object count with the one taken in SetUp.
  SelectObject(dc_, old);
  EXPECT_TRUE(DeleteObject(red));
}

TEST_F(GdiTest, EllipseIsRoundRectWithFullCorners) {
  HBITMAP bm2;
  HGDIOBJ old2;
  HDC other = make_dc(16, 12, &bm2, &old2);
  Ellipse(dc_, 1, 1, 14, 11);
  // The corner ellipse is as large as the shape itself, 14 - 1 = 13 wide and 11 - 1 = 10 high, so
  // no straight edge is left between the corners.
  RoundRect(other, 1, 1, 14, 11, 13, 10);
  EXPECT_TRUE(same_pixels(dc_, other, 16, 12));
  // Inside its rectangle, touching each side, symmetric, right/bottom out.
  EXPECT_EQ(code(GetPixel(dc_, 1, 5)), '#');
  EXPECT_EQ(code(GetPixel(dc_, 13, 5)), '#');
  EXPECT_EQ(code(GetPixel(dc_, 7, 1)), '#');
  EXPECT_EQ(code(GetPixel(dc_, 7, 10)), '#');
  EXPECT_EQ(code(GetPixel(dc_, 14, 5)), '.');
  EXPECT_EQ(code(GetPixel(dc_, 1, 1)), '.');
  EXPECT_EQ(code(GetPixel(dc_, 7, 5)), '.');  // white brush inside
  for (int y = 0; y < 12; ++y) {
    // Columns 1 to 13 are exactly the ellipse's width, so reversing the string compares x with 14
    // - x around the middle column 7.
    std::string r = row(dc_, y, 1, 13);
    EXPECT_EQ(r, std::string(r.rbegin(), r.rend())) << y;
  }
  // A corner of 0 is a plain rectangle.
  RoundRect(other, 1, 1, 14, 11, 0, 0);
  EXPECT_EQ(code(GetPixel(other, 1, 1)), '#');
  free_dc(other, bm2, old2);
}

TEST_F(GdiTest, ArcRunsCounterClockwise) {
  // From the right-hand point to the top: the upper right quarter only.
  Arc(dc_, 0, 0, 11, 11, 10, 5, 5, 0);
  // The box covers pixels 0 to 10 with its centre at (5, 5). Each probe lies 4 across and 3 down
  // or up from there, a distance of 5, so it sits on the curve, one probe to a quarter.
  EXPECT_EQ(code(GetPixel(dc_, 9, 2)), '#');
  EXPECT_EQ(code(GetPixel(dc_, 1, 2)), '.');
  EXPECT_EQ(code(GetPixel(dc_, 9, 8)), '.');
  EXPECT_EQ(code(GetPixel(dc_, 1, 8)), '.');
  // The other way round: three quarters, the upper right left out.
  HBITMAP bm2;
  HGDIOBJ old2;
  HDC other = make_dc(16, 12, &bm2, &old2);
  Arc(other, 0, 0, 11, 11, 5, 0, 10, 5);
  EXPECT_EQ(code(GetPixel(other, 9, 2)), '.');
  EXPECT_EQ(code(GetPixel(other, 1, 2)), '#');
  EXPECT_EQ(code(GetPixel(other, 9, 8)), '#');
  // Equal start and end: the whole ellipse, as Ellipse's outline.
  HBITMAP bm3;
  HGDIOBJ old3;
  HDC third = make_dc(16, 12, &bm3, &old3);
  Arc(third, 0, 0, 11, 11, 10, 5, 10, 5);
  HBITMAP bm4;
  HGDIOBJ old4;
  HDC fourth = make_dc(16, 12, &bm4, &old4);
  // Arc has no interior to paint, so the ellipse gets no brush and only the outlines are compared.
  SelectObject(fourth, GetStockObject(NULL_BRUSH));
  Ellipse(fourth, 0, 0, 11, 11);
  EXPECT_TRUE(same_pixels(third, fourth, 16, 12));
  free_dc(other, bm2, old2);
  free_dc(third, bm3, old3);
  free_dc(fourth, bm4, old4);
}

TEST_F(GdiTest, PolygonFillsAlternateAndPolylineLeavesOutItsEnd) {
  SelectObject(dc_, GetStockObject(NULL_PEN));
  SelectObject(dc_, GetStockObject(BLACK_BRUSH));
  // Two nested squares traced as one outline: ALTERNATE leaves a hole.
  POINT pts[] = {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}, {3, 3}, {7, 3}, {7, 7}, {3, 7}, {3, 3}};
  Polygon(dc_, pts, 10);
  // At x 3 to 6 a ray to the right crosses both the inner and the outer edge, an even count, so
  // ALTERNATE leaves those pixels white.
  EXPECT_EQ(row(dc_, 5, 0, 11), "###....###..");
  EXPECT_EQ(row(dc_, 0, 0, 11), "##########..");
  EXPECT_EQ(row(dc_, 10, 0, 11), "............");
  POINT star[] = {{2, 0}, {4, 8}, {0, 3}, {8, 3}, {0, 8}};
  HBITMAP bm2;
  HGDIOBJ old2;
  HDC other = make_dc(16, 12, &bm2, &old2);
  SelectObject(other, GetStockObject(NULL_PEN));
  SelectObject(other, GetStockObject(BLACK_BRUSH));
  Polygon(other, star, 5);  // ALTERNATE: the centre stays empty
  // From (2, 4) a ray to the right crosses two edges, near x = 3 and x = 6.4, both running
  // downwards. Two is even, so ALTERNATE leaves it empty, while WINDING counts 2, not zero, and
  // fills it. From (4, 4) only the second edge is crossed, so both modes fill it.
  EXPECT_EQ(code(GetPixel(other, 2, 4)), '.');
  EXPECT_EQ(code(GetPixel(other, 4, 4)), '#');  // a point of the star
  SetPolyFillMode(other, WINDING);
  Polygon(other, star, 5);
  EXPECT_EQ(code(GetPixel(other, 2, 4)), '#');
  SelectObject(dc_, GetStockObject(BLACK_PEN));
  SelectObject(dc_, GetStockObject(WHITE_BRUSH));
  // Polyline draws with the pen alone, so the null pen used for the stars would leave no line to
  // check.
  SelectObject(other, GetStockObject(BLACK_PEN));
  SelectObject(other, GetStockObject(WHITE_BRUSH));
  POINT line[] = {{12, 0}, {15, 0}, {15, 3}};
  Polyline(other, line, 3);
  // The first segment leaves out the corner (15, 0); it is black because the second segment starts
  // there.
  EXPECT_EQ(row(other, 0, 11, 15), ".####");
  EXPECT_EQ(code(GetPixel(other, 15, 2)), '#');
  EXPECT_EQ(code(GetPixel(other, 15, 3)), '.');
  free_dc(other, bm2, old2);
}

TEST_F(GdiTest, EveryDrawModeFollowsItsTruthTable) {
  // Each bit of the result is bit (2 * pen bit + dest bit) of the code - 1.
  const COLORREF pen_c = RGB(0xF0, 0x0F, 0xAA), dest = RGB(0x3C, 0x3C, 0x55);
  HPEN pen = CreatePen(PS_SOLID, 1, pen_c);
  HGDIOBJ old = SelectObject(dc_, pen);
  for (int rop = R2_BLACK; rop <= R2_WHITE; ++rop) {
    // The destination is set again for each mode, since the previous mode's result still occupies
    // the pixel.
    SetPixel(dc_, 0, 0, dest);
    SetROP2(dc_, rop);
    MoveTo(dc_, 0, 0);
    // The end point is left out, so this paints the single pixel (0, 0).
    LineTo(dc_, 1, 0);
    auto bits = [&](int shift) {
      unsigned p = (pen_c >> shift) & 0xFF, d = (dest >> shift) & 0xFF, r = 0;
      for (int b = 0; b < 8; ++b) {
        unsigned pb = (p >> b) & 1, db = (d >> b) & 1;
        // R2_COPYPEN is 13, and 12 is binary 1100: the result is 1 at indexes 2 and 3, wherever
        // the pen bit is 1. R2_XORPEN is 7, and 6 is binary 0110: the result is 1 where the two
        // bits differ.
        r |= ((unsigned(rop - 1) >> (2 * pb + db)) & 1u) << b;
      }
      return r;
    };
    EXPECT_EQ(GetPixel(dc_, 0, 0), RGB(bits(0), bits(8), bits(16))) << "rop " << rop;
  }
  // Spot checks by name.
  struct { int rop; COLORREF want; } named[] = {
      {R2_COPYPEN, pen_c}, {R2_XORPEN, pen_c ^ dest}, {R2_NOT, ~dest & 0xFFFFFF},
      {R2_MERGEPEN, pen_c | dest}, {R2_NOTXORPEN, ~(pen_c ^ dest) & 0xFFFFFF},
      {R2_NOTCOPYPEN, ~pen_c & 0xFFFFFF}, {R2_NOTMERGEPEN, ~(pen_c | dest) & 0xFFFFFF},
      {R2_NOP, dest}, {R2_MASKPEN, pen_c & dest},
  };
  // These expected values are worked out on whole COLORREFs. The complement also sets the unused
  // top byte, hence the 0xFFFFFF masks in the table.
  for (auto &c : named) {
    SetPixel(dc_, 0, 0, dest);
    SetROP2(dc_, c.rop);
    MoveTo(dc_, 0, 0);
    LineTo(dc_, 1, 0);
    EXPECT_EQ(GetPixel(dc_, 0, 0), c.want) << "rop " << c.rop;
  }
  SetROP2(dc_, R2_COPYPEN);
  SelectObject(dc_, old);
  EXPECT_TRUE(DeleteObject(pen));
}

TEST_F(GdiTest, XorDrawnTwiceRestoresTheImage) {
  // A busy background, then every primitive twice in XOR with a wide pen.
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 16; ++x) SetPixel(dc_, x, y, RGB(x * 16, y * 20, (x ^ y) * 16));
  HBITMAP bm2;
  HGDIOBJ old2;
  HDC copy = make_dc(16, 12, &bm2, &old2);
  BitBlt(copy, 0, 0, 16, 12, dc_, 0, 0, SRCCOPY);
  HPEN pen = CreatePen(PS_SOLID, 3, RGB(0x55, 0xAA, 0xFF));
  HBRUSH brush = CreateSolidBrush(RGB(0x12, 0x34, 0x56));
  HGDIOBJ op = SelectObject(dc_, pen), ob = SelectObject(dc_, brush);
  SetROP2(dc_, R2_XORPEN);
  POINT poly[] = {{1, 1}, {14, 3}, {6, 10}, {2, 7}};
  // Both passes must draw the same shapes with the same pen and brush. Overlaps do no harm,
  // because each pixel meets the same XOR values again in the second pass and they cancel.
  for (int pass = 0; pass < 2; ++pass) {
    MoveTo(dc_, 0, 0);
    LineTo(dc_, 15, 11);
    Rectangle(dc_, 2, 2, 12, 9);
    RoundRect(dc_, 1, 1, 15, 11, 6, 4);
    Ellipse(dc_, 0, 0, 16, 12);
    Arc(dc_, 0, 0, 16, 12, 16, 6, 0, 6);
    Polygon(dc_, poly, 4);
    Polyline(dc_, poly, 4);
    // PatBlt takes its raster operation as an argument instead of using the draw mode; PATINVERT
    // and DSTINVERT also undo themselves when repeated.
    PatBlt(dc_, 3, 3, 5, 5, PATINVERT);
    PatBlt(dc_, 4, 0, 9, 4, DSTINVERT);
  }
  EXPECT_TRUE(same_pixels(dc_, copy, 16, 12));
  SetROP2(dc_, R2_COPYPEN);
  SelectObject(dc_, op);
  SelectObject(dc_, ob);
  EXPECT_TRUE(DeleteObject(pen));
  EXPECT_TRUE(DeleteObject(brush));
  free_dc(copy, bm2, old2);
}

TEST_F(GdiTest, BlitsCopyMergeAndStretch) {
  HBITMAP bm2;
  HGDIOBJ old2;
  HDC src = make_dc(4, 2, &bm2, &old2);
  SetPixel(src, 0, 0, RGB(255, 0, 0));
  SetPixel(src, 1, 0, RGB(0, 0, 0));
  SetPixel(src, 3, 1, RGB(0, 0, 255));
  BitBlt(dc_, 2, 2, 4, 2, src, 0, 0, SRCCOPY);
  EXPECT_EQ(row(dc_, 2, 1, 6), ".r#...");
  EXPECT_EQ(row(dc_, 3, 1, 6), "....b.");
  StretchBlt(dc_, 0, 6, 8, 4, src, 0, 0, 4, 2, SRCCOPY);
  // Each source pixel becomes a 2 x 2 block, so red at (0, 0) fills x 0 to 1 and y 6 to 7, and
  // blue at (3, 1) fills x 6 to 7 and y 8 to 9.
  EXPECT_EQ(row(dc_, 6, 0, 8), "rr##.....");
  EXPECT_EQ(row(dc_, 7, 0, 8), "rr##.....");
  EXPECT_EQ(row(dc_, 9, 0, 8), "......bb.");
  // SRCPAINT: black source pixels leave the destination.
  SetPixel(dc_, 11, 0, RGB(0, 255, 0));
  SetPixel(dc_, 12, 0, RGB(0, 255, 0));
  BitBlt(dc_, 11, 0, 2, 1, src, 0, 0, SRCPAINT);
  // SRCPAINT ORs the colours, so red over green gives yellow. The colour is compared directly
  // because code() would report it only as '?'.
  EXPECT_EQ(GetPixel(dc_, 11, 0), RGB(255, 255, 0));
  EXPECT_EQ(GetPixel(dc_, 12, 0), RGB(0, 255, 0));
  // Brush and clip: PATCOPY clipped to a region.
  HRGN rgn = CreateRectRgn(12, 4, 14, 6);
  SelectClipRgn(dc_, rgn);
  EXPECT_TRUE(DeleteObject(rgn));  // the DC keeps a copy
  SelectObject(dc_, GetStockObject(BLACK_BRUSH));
  PatBlt(dc_, 10, 3, 6, 4, PATCOPY);
  // The region covers x 12 to 13 and y 4 to 5, so only those columns of the wider PatBlt show, and
  // row 3 stays white.
  EXPECT_EQ(row(dc_, 4, 10, 15), "..##..");
  EXPECT_EQ(row(dc_, 3, 10, 15), "......");
  SelectClipRgn(dc_, 0);
  SelectObject(dc_, GetStockObject(WHITE_BRUSH));
  free_dc(src, bm2, old2);
}

TEST_F(GdiTest, AnisotropicMappingScalesShapes) {
  SetMapMode(dc_, MM_ANISOTROPIC);
  SetWindowOrg(dc_, 100, 100);
  SetWindowExt(dc_, 100, 100);
  SetViewportOrg(dc_, 1, 1);
  SetViewportExt(dc_, 10, -10);  // y up
  SelectObject(dc_, GetStockObject(BLACK_BRUSH));
  SelectObject(dc_, GetStockObject(NULL_PEN));
  // World (100, 100)-(150, 50) is device (1, 1)-(6, 6).
  Rectangle(dc_, 100, 100, 150, 50);
  POINT p{150, 50};
  LPtoDP(dc_, &p, 1);
  // x is (150 - 100) * 10 / 100 + 1 = 6, and y is (50 - 100) * -10 / 100 + 1 = 6.
  EXPECT_EQ(p.x, 6);
  EXPECT_EQ(p.y, 6);
  // GetPixel takes logical coordinates, so the mapping and both origins go back to their defaults
  // before row() reads device pixels.
  SetMapMode(dc_, MM_TEXT);
  SetWindowOrg(dc_, 0, 0);
  SetViewportOrg(dc_, 0, 0);
  // Without a pen the device rectangle (1, 1)-(6, 6) loses one more pixel at the right and bottom,
  // which leaves 1 to 4 both ways.
  EXPECT_EQ(row(dc_, 1, 0, 7), ".####...");
  EXPECT_EQ(row(dc_, 4, 0, 7), ".####...");
  EXPECT_EQ(row(dc_, 5, 0, 7), "........");
  SelectObject(dc_, GetStockObject(BLACK_PEN));
  SelectObject(dc_, GetStockObject(WHITE_BRUSH));
}

}  // namespace
}  // namespace gdi_test
