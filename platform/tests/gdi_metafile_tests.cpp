// Metafiles: the records the recorder writes, byte for byte; the round trip
// through the bits (record, get bits, set bits, play) compared with drawing
// directly; playback scaled by the mapping; a demo page written as PNG.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QPdfWriter>

#include <cstring>
#include <vector>

#include "platform/gdi.h"
#include "platform/gdi_internal.h"
#include "platform/kernel.h"
#include "platform/tests/gdi_fixture.h"

namespace gdi_test {
namespace {

std::vector<uint8_t> bits_of(HGLOBAL g) {
  const uint8_t *p = static_cast<const uint8_t *>(GlobalLock(g));
  std::vector<uint8_t> v(p, p + GlobalSize(g));
  GlobalUnlock(g);
  return v;
}

uint16_t word_at(const std::vector<uint8_t> &b, size_t i) { return uint16_t(b[i] | b[i + 1] << 8); }

TEST_F(GdiTest, RecorderWritesStandardRecords) {
  HDC mf = CreateMetaFile(nullptr);
  ASSERT_NE(mf, 0);
  SetWindowOrg(mf, 0, 0);
  SetWindowExt(mf, 300, -200);
  HPEN pen = CreatePen(PS_SOLID, 2, RGB(0x11, 0x22, 0x33));
  HGDIOBJ old = SelectObject(mf, pen);
  MoveTo(mf, 1, 2);
  LineTo(mf, -3, 4);
  SelectObject(mf, old);
  DeleteObject(pen);
  HMETAFILE h = CloseMetaFile(mf);
  ASSERT_NE(h, 0);
  HGLOBAL g = GetMetaFileBits(h);
  ASSERT_NE(g, 0);
  std::vector<uint8_t> b = bits_of(g);
  // clang-format off
  const uint16_t want[] = {
      1, 9, 0x0300, 60, 0, 2, 8, 0, 0,             // header: 60 words, 2 objects, largest 8
      5, 0, 0x020B, 0, 0,                          // SetWindowOrg(y, x)
      5, 0, 0x020C, uint16_t(-200), 300,           // SetWindowExt(y, x)
      8, 0, 0x02FA, PS_SOLID, 2, 0, 0x2211, 0x33,  // CreatePenIndirect
      4, 0, 0x012D, 0,                             // SelectObject slot 0
      5, 0, 0x0214, 2, 1,                          // MoveTo(y, x)
      5, 0, 0x0213, 4, uint16_t(-3),               // LineTo(y, x)
      8, 0, 0x02FA, PS_SOLID, 0, 0, 0, 0,          // the stock black pen, slot 1
      4, 0, 0x012D, 1,
      4, 0, 0x01F0, 0,                             // DeleteObject slot 0
      3, 0, 0,                                     // end
  };
  // clang-format on
  ASSERT_EQ(b.size(), sizeof want);
  for (size_t i = 0; i < b.size() / 2; ++i) EXPECT_EQ(word_at(b, 2 * i), want[i]) << "word " << i;
  HMETAFILE back = SetMetaFileBits(g);
  ASSERT_NE(back, 0);
  EXPECT_TRUE(DeleteMetaFile(back));
  // A recording dropped unclosed forgets its objects.
  HDC lost = CreateMetaFile(nullptr);
  HBRUSH brush = CreateSolidBrush(RGB(1, 1, 1));
  HGDIOBJ ob = SelectObject(lost, brush);
  SelectObject(lost, ob);
  EXPECT_TRUE(DeleteDC(lost));
  EXPECT_TRUE(DeleteObject(brush));
  EXPECT_EQ(CreateMetaFile("picture.wmf"), 0);
  EXPECT_EQ(CloseMetaFile(dc_), 0);  // not a metafile DC
}

// The same drawing on any DC: a recording or a direct one.
void draw_scene(HDC dc, HDC bitmap_src) {
  HPEN pen = CreatePen(PS_SOLID, 1, RGB(255, 0, 0));
  HBRUSH brush = CreateSolidBrush(RGB(0, 255, 0));
  LOGFONT lf{};
  lf.lfHeight = -9;
  std::strcpy(lf.lfFaceName, "Courier New");
  HFONT font = CreateFontIndirect(&lf);
  SaveDC(dc);
  HGDIOBJ op = SelectObject(dc, pen), ob = SelectObject(dc, brush), of = SelectObject(dc, font);
  Rectangle(dc, 1, 1, 20, 12);
  RoundRect(dc, 22, 1, 38, 12, 6, 6);
  Ellipse(dc, 1, 14, 18, 28);
  Arc(dc, 20, 14, 38, 28, 38, 21, 29, 14);
  POINT tri[] = {{2, 30}, {18, 30}, {10, 38}};
  Polygon(dc, tri, 3);
  POINT zig[] = {{20, 30}, {25, 38}, {30, 30}, {35, 38}};
  Polyline(dc, zig, 4);
  SetROP2(dc, R2_XORPEN);
  MoveTo(dc, 0, 39);
  LineTo(dc, 39, 39);
  SetROP2(dc, R2_COPYPEN);
  SetTextColor(dc, RGB(0, 0, 255));
  SetBkMode(dc, TRANSPARENT);
  TextOut(dc, 2, 2, "Zav", 3);
  StretchBlt(dc, 30, 2, 8, 4, bitmap_src, 0, 0, 4, 2, SRCCOPY);
  SelectObject(dc, op);
  SelectObject(dc, ob);
  SelectObject(dc, of);
  RestoreDC(dc, -1);
  DeleteObject(pen);
  DeleteObject(brush);
  DeleteObject(font);
}

TEST_F(GdiTest, MetafileRoundTripPlaysLikeDirectDrawing) {
  HBITMAP sbm;
  HGDIOBJ sold;
  HDC src = make_dc(4, 2, &sbm, &sold);
  SetPixel(src, 0, 0, RGB(255, 0, 0));
  SetPixel(src, 3, 1, RGB(0, 0, 255));
  HBITMAP dbm, pbm;
  HGDIOBJ dold, pold;
  HDC direct = make_dc(40, 40, &dbm, &dold);
  HDC played = make_dc(40, 40, &pbm, &pold);
  draw_scene(direct, src);

  HDC mf = CreateMetaFile(nullptr);
  draw_scene(mf, src);
  HMETAFILE h = CloseMetaFile(mf);
  HGLOBAL g = GetMetaFileBits(h);
  ASSERT_NE(g, 0);
  std::vector<uint8_t> stored = bits_of(g);  // what a model file keeps
  EXPECT_EQ(word_at(stored, 6) * 2u, stored.size());
  HGLOBAL reloaded = GlobalAlloc(GMEM_MOVEABLE, DWORD(stored.size()));
  std::memcpy(GlobalLock(reloaded), stored.data(), stored.size());
  GlobalUnlock(reloaded);
  GlobalFree(g);
  HMETAFILE again = SetMetaFileBits(reloaded);
  ASSERT_NE(again, 0);
  HMETAFILE copy = CopyMetaFile(again, nullptr);
  EXPECT_TRUE(DeleteMetaFile(again));
  EXPECT_TRUE(PlayMetaFile(played, copy));
  EXPECT_TRUE(same_pixels(direct, played, 40, 40));
  EXPECT_EQ(GetROP2(played), R2_COPYPEN);
  EXPECT_TRUE(DeleteMetaFile(copy));
  free_dc(direct, dbm, dold);
  free_dc(played, pbm, pold);
  free_dc(src, sbm, sold);
}

TEST_F(GdiTest, PlaybackThroughAnisotropicMappingScales) {
  // A picture recorded in 10-unit steps plays into half-size pixels.
  HDC mf = CreateMetaFile(nullptr);
  SetWindowOrg(mf, 0, 0);
  SetWindowExt(mf, 100, 100);
  SelectObject(mf, GetStockObject(NULL_PEN));
  SelectObject(mf, GetStockObject(BLACK_BRUSH));
  Rectangle(mf, 0, 0, 60, 60);
  HMETAFILE h = CloseMetaFile(mf);
  SaveDC(dc_);
  SetMapMode(dc_, MM_ANISOTROPIC);
  SetViewportOrg(dc_, 2, 1);
  SetViewportExt(dc_, 10, 10);
  PlayMetaFile(dc_, h);
  RestoreDC(dc_, -1);
  // (0, 0)-(60, 60) is device (2, 1)-(8, 7); without a pen, [2, 6] x [1, 5].
  EXPECT_EQ(row(dc_, 1, 0, 9), "..#####...");
  EXPECT_EQ(row(dc_, 5, 0, 9), "..#####...");
  EXPECT_EQ(row(dc_, 6, 0, 9), "..........");
  EXPECT_TRUE(DeleteMetaFile(h));
  // Bits that are not a metafile are refused and stay the caller's.
  HGLOBAL junk = GlobalAlloc(GMEM_MOVEABLE, 20);
  EXPECT_EQ(SetMetaFileBits(junk), 0);
  EXPECT_EQ(GlobalFree(junk), 0);
}

TEST_F(GdiTest, DemoPageRendersToPng) {
  // A page of primitives and text for a person to look at (build artifact).
  HBITMAP bm;
  HGDIOBJ old;
  HDC page = make_dc(320, 200, &bm, &old);
  HBITMAP sbm;
  HGDIOBJ sold;
  HDC src = make_dc(4, 2, &sbm, &sold);
  SetPixel(src, 0, 0, RGB(255, 0, 0));
  SetMapMode(page, MM_ANISOTROPIC);
  SetWindowExt(page, 40, 40);
  SetViewportExt(page, 160, 160);
  draw_scene(page, src);
  SetMapMode(page, MM_TEXT);
  const char *faces[] = {"Helv", "Arial", "Tms Rmn", "Times New Roman", "Courier New"};
  int y = 4;
  for (const char *face : faces) {
    LOGFONT lf{};
    lf.lfHeight = -16;
    std::strcpy(lf.lfFaceName, face);
    HFONT f = CreateFontIndirect(&lf);
    HGDIOBJ of = SelectObject(page, f);
    std::string text = std::string(face) + ": \xC9t\xE9 \xE0 Z\xFCrich";
    TextOut(page, 170, y, text.c_str(), int(text.size()));
    y += 22;
    SelectObject(page, of);
    DeleteObject(f);
  }
  pf::gdi_dc *dc = pf::gdi_dc_of(page);
  ASSERT_NE(pf::dc_image(dc), nullptr);
  const QImage &img = *pf::dc_image(dc);
  EXPECT_TRUE(img.save("gdi_demo_page.png"));
  QPdfWriter pdf(QString("gdi_demo_page.pdf"));
  pdf.setResolution(96);
  QPainter painter(&pdf);
  painter.drawImage(QPoint(0, 0), img);
  EXPECT_TRUE(painter.end());
  free_dc(src, sbm, sold);
  free_dc(page, bm, old);
}

}  // namespace
}  // namespace gdi_test
