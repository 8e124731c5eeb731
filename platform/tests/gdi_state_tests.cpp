// GDI objects and state: selection and deletion with the live counts,
// stock objects, SaveDC/RestoreDC, DCs over a window buffer, device caps.
#include <gtest/gtest.h>

#include <QImage>

#include "platform/gdi.h"
#include "platform/gdi_internal.h"
#include "platform/tests/gdi_fixture.h"

namespace gdi_test {
namespace {

TEST_F(GdiTest, ObjectsSelectedCannotBeDeletedAndCountsReturnToZero) {
  // Counts are compared with this baseline because the fixture's own objects are already alive.
  size_t before = pf_gdi_object_count();
  HPEN pen = CreatePen(PS_SOLID, 2, RGB(1, 2, 3));
  HBRUSH brush = CreateSolidBrush(RGB(4, 5, 6));
  LOGFONT lf{};
  lf.lfHeight = -13;
  std::strcpy(lf.lfFaceName, "Arial");
  HFONT font = CreateFontIndirect(&lf);
  EXPECT_EQ(pf_gdi_object_count(), before + 3);
  HGDIOBJ old_pen = SelectObject(dc_, pen);
  // A new DC starts with the stock black pen selected, and SelectObject hands back what it
  // replaces.
  EXPECT_EQ(old_pen, GetStockObject(BLACK_PEN));
  HGDIOBJ old_brush = SelectObject(dc_, brush), old_font = SelectObject(dc_, font);
  EXPECT_FALSE(DeleteObject(pen));
  EXPECT_FALSE(DeleteObject(font));
  LOGPEN lp{};
  // The refused deletion must have left the pen intact, so its data is read back.
  EXPECT_EQ(GetObject(pen, sizeof lp, &lp), int(sizeof lp));
  EXPECT_EQ(lp.lopnWidth.x, 2);
  EXPECT_EQ(lp.lopnColor, RGB(1, 2, 3));
  // Putting the old objects back is what releases the three new ones; until then DeleteObject
  // refuses them.
  EXPECT_EQ(SelectObject(dc_, old_pen), pen);
  SelectObject(dc_, old_brush);
  SelectObject(dc_, old_font);
  EXPECT_TRUE(DeleteObject(pen));
  EXPECT_TRUE(DeleteObject(brush));
  EXPECT_TRUE(DeleteObject(font));
  EXPECT_FALSE(DeleteObject(pen));  // gone
  EXPECT_EQ(pf_gdi_object_count(), before);
  // Stock objects stay; number 9 names none.
  EXPECT_TRUE(DeleteObject(GetStockObject(WHITE_BRUSH)));
  LOGBRUSH lb{};
  ASSERT_EQ(GetObject(GetStockObject(WHITE_BRUSH), sizeof lb, &lb), int(sizeof lb));
  EXPECT_EQ(lb.lbColor, RGB(255, 255, 255));
  EXPECT_EQ(GetStockObject(9), 0);
  GetObject(GetStockObject(LTGRAY_BRUSH), sizeof lb, &lb);
  EXPECT_EQ(lb.lbColor, RGB(192, 192, 192));
  // No GDI id can be taken for a class background's system colour + 1.
  EXPECT_GT(GetStockObject(WHITE_BRUSH), COLOR_ENDCOLORS + 1);
  HPEN first = CreatePen(PS_SOLID, 1, 0);
  // Ids of created objects lie above those of stock objects, so the two cannot be confused.
  EXPECT_GT(first, GetStockObject(SYSTEM_FIXED_FONT));
  DeleteObject(first);
  // A freed id is handed out again.
  HPEN again = CreatePen(PS_SOLID, 1, 0);
  // The pen was the first of three ids freed, and another pen was made and freed since. Getting
  // its value back therefore depends on the order in which ids are reused, not just on reuse.
  EXPECT_EQ(again, pen);
  DeleteObject(again);
}

TEST_F(GdiTest, BitmapGoesIntoOneMemoryDcAtATime) {
  HDC other = CreateCompatibleDC(0);
  EXPECT_EQ(SelectObject(other, bitmap_), 0);  // still in dc_
  BITMAP bm{};
  GetObject(bitmap_, sizeof bm, &bm);
  EXPECT_EQ(bm.bmWidth, 16);
  EXPECT_EQ(bm.bmHeight, 12);
  EXPECT_FALSE(DeleteObject(bitmap_));
  EXPECT_TRUE(DeleteDC(other));
  // A DC that is deleted lets its objects go.
  HDC third = CreateCompatibleDC(0);
  HPEN pen = CreatePen(PS_SOLID, 1, 0);
  SelectObject(third, pen);
  // The pen is now held twice, by the current state and by the saved level. DeleteDC must release
  // both or the deletion below is refused.
  SaveDC(third);
  DeleteDC(third);
  EXPECT_TRUE(DeleteObject(pen));
}

TEST_F(GdiTest, SaveDcAndRestoreDcByLevel) {
  HPEN pen = CreatePen(PS_SOLID, 1, RGB(255, 0, 0));
  // SaveDC returns the new level's number, counting from 1.
  EXPECT_EQ(SaveDC(dc_), 1);
  SelectObject(dc_, pen);
  SetROP2(dc_, R2_XORPEN);
  SetTextColor(dc_, RGB(9, 9, 9));
  SetMapMode(dc_, MM_ANISOTROPIC);
  SetWindowExt(dc_, 2, 2);
  MoveTo(dc_, 5, 5);
  EXPECT_EQ(SaveDC(dc_), 2);
  SetROP2(dc_, R2_NOT);
  SetBkMode(dc_, TRANSPARENT);
  // A negative level is relative: -1 takes back the latest save, level 2, whose draw mode was
  // R2_XORPEN.
  EXPECT_TRUE(RestoreDC(dc_, -1));
  EXPECT_EQ(GetROP2(dc_), R2_XORPEN);
  // SetBkMode returns the previous mode, so OPAQUE shows that TRANSPARENT was undone.
  EXPECT_EQ(SetBkMode(dc_, OPAQUE), OPAQUE);
  EXPECT_FALSE(DeleteObject(pen));  // selected in the current state
  // The number is 2 again because restoring a level also removes it.
  EXPECT_EQ(SaveDC(dc_), 2);
  EXPECT_TRUE(RestoreDC(dc_, 1));  // drops level 2 too
  // Level 1 was used up by the call before, so there is nothing left to restore.
  EXPECT_FALSE(RestoreDC(dc_, 1));
  EXPECT_EQ(GetROP2(dc_), R2_COPYPEN);
  EXPECT_EQ(GetMapMode(dc_), MM_TEXT);
  // Both coordinates are packed into one DWORD, so 0 means the position is back at (0, 0) from (5,
  // 5).
  EXPECT_EQ(GetCurrentPosition(dc_), 0u);
  EXPECT_EQ(SetTextColor(dc_, 0), RGB(0, 0, 0));
  // Neither the current state nor a saved level holds the pen any more.
  EXPECT_TRUE(DeleteObject(pen));
  // The restored bitmap is still the DC's.
  SetPixel(dc_, 0, 0, RGB(0, 0, 255));
  EXPECT_EQ(GetPixel(dc_, 0, 0), RGB(0, 0, 255));
}

TEST_F(GdiTest, WindowDcDrawsAtItsOriginInsideItsClip) {
  QImage buffer(20, 20, QImage::Format_RGB32);
  buffer.fill(0xFFFFFFFFu);
  QRegion clip(QRect(10, 10, 6, 6));
  // The origin and clip are both in buffer pixels: logical (0, 0) is buffer (10, 10), and the clip
  // lets x and y 10..15 through.
  HDC dc = pf::pf_gdi_dc_over_image(&buffer, QPoint(10, 10), clip);
  SelectObject(dc, GetStockObject(BLACK_BRUSH));
  // In buffer pixels this starts at 8 and runs past the far edge, so only the clip can keep (9,
  // 12) and (16, 15) white.
  Rectangle(dc, -2, -2, 20, 20);
  EXPECT_EQ(buffer.pixel(9, 12), 0xFFFFFFFFu);
  EXPECT_EQ(buffer.pixel(10, 10), 0xFF000000u);
  EXPECT_EQ(buffer.pixel(15, 15), 0xFF000000u);
  EXPECT_EQ(buffer.pixel(16, 15), 0xFFFFFFFFu);
  EXPECT_EQ(GetPixel(dc, 0, 0), RGB(0, 0, 0));
  // The same DC gets a new origin and clip, so (1, 1) is now buffer (1, 1), and (3, 3) falls
  // outside the 2 by 2 clip.
  pf::pf_gdi_dc_retarget(dc, &buffer, QPoint(0, 0), QRegion(QRect(0, 0, 2, 2)));
  SetPixel(dc, 1, 1, RGB(255, 0, 0));
  SetPixel(dc, 3, 3, RGB(255, 0, 0));
  // QImage keeps red in the high colour byte, the reverse of a COLORREF, and its alpha reads as
  // FF.
  EXPECT_EQ(buffer.pixel(1, 1), 0xFFFF0000u);
  EXPECT_EQ(buffer.pixel(3, 3), 0xFFFFFFFFu);
  pf::pf_gdi_dc_release(dc);
}

TEST_F(GdiTest, DeviceCapsOfTheTestScreen) {
  EXPECT_EQ(GetDeviceCaps(dc_, LOGPIXELSX), 96);
  EXPECT_EQ(GetDeviceCaps(dc_, LOGPIXELSY), 96);
  EXPECT_EQ(GetDeviceCaps(dc_, HORZRES), GetSystemMetrics(SM_CXSCREEN));
  // Millimetres are pixels * 25.4 / 96, kept in integers by scaling both by ten: a width of 1024
  // gives 270.
  EXPECT_EQ(GetDeviceCaps(dc_, HORZSIZE), GetSystemMetrics(SM_CXSCREEN) * 254 / 960);
  HDC ic = CreateIC("DISPLAY", nullptr, nullptr, nullptr);
  ASSERT_NE(ic, 0);
  EXPECT_EQ(GetDeviceCaps(ic, TECHNOLOGY), DT_RASDISPLAY);
  EXPECT_TRUE(Rectangle(ic, 0, 0, 5, 5));  // draws nowhere
  EXPECT_EQ(GetPixel(ic, 0, 0), CLR_INVALID);
  DeleteDC(ic);
  EXPECT_EQ(CreateIC("EPSON", nullptr, nullptr, nullptr), 0);
}

}  // namespace
}  // namespace gdi_test
