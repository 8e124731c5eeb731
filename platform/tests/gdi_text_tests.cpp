// GDI text: extents on the fixed-advance face, metrics, the opaque box of
// TextOut, alignment, tabs, EnumFonts and the OEM conversion.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/gdi.h"
#include "platform/tests/gdi_fixture.h"

namespace gdi_test {
namespace {

HFONT make_font(const char *face, int height, int weight = FW_NORMAL) {
  LOGFONT lf{};
  lf.lfHeight = int16_t(height);
  lf.lfWeight = int16_t(weight);
  std::strncpy(lf.lfFaceName, face, LF_FACESIZE - 1);
  return CreateFontIndirect(&lf);
}

class GdiTextTest : public GdiTest {
 protected:
  void SetUp() override {
    GdiTest::SetUp();
    font_ = make_font("Courier New", -10);
    old_font_ = SelectObject(dc_, font_);
  }
  void TearDown() override {
    SelectObject(dc_, old_font_);
    EXPECT_TRUE(DeleteObject(font_));
    GdiTest::TearDown();
  }
  HFONT font_ = 0;
  HGDIOBJ old_font_ = 0;
};

TEST_F(GdiTextTest, FixedAdvanceFaceMeasuresExactly) {
  int w[256];
  ASSERT_TRUE(GetCharWidth(dc_, 0, 255, w));
  int adv = w[int('M')];
  EXPECT_GT(adv, 0);
  for (int c : {int('i'), int('W'), int(' '), int('_'), 0xE9}) EXPECT_EQ(w[c], adv) << c;
  TEXTMETRIC tm;
  ASSERT_TRUE(GetTextMetrics(dc_, &tm));
  EXPECT_EQ(tm.tmHeight, tm.tmAscent + tm.tmDescent);
  EXPECT_EQ(tm.tmHeight - tm.tmInternalLeading, 10);  // the em asked for
  EXPECT_EQ(tm.tmMaxCharWidth, adv);
  EXPECT_EQ(tm.tmPitchAndFamily & TMPF_FIXED_PITCH, 0);
  EXPECT_EQ(GetTextExtent(dc_, "Hello", 5), DWORD(MAKELONG(5 * adv, tm.tmHeight)));
  EXPECT_EQ(LOWORD(GetTextExtent(dc_, "", 0)), 0);
  SIZE s;
  GetTextExtentPoint(dc_, "abc\xE9", 4, &s);
  EXPECT_EQ(s.cx, 4 * adv);
  // Tabs: every 8 average widths without stops; to the next stop with them.
  EXPECT_EQ(LOWORD(GetTabbedTextExtent(dc_, "a\tb", 3, 0, nullptr)), 9 * adv);
  int stops[] = {3 * adv, 20 * adv};
  EXPECT_EQ(LOWORD(GetTabbedTextExtent(dc_, "ab\tc\td", 6, 2, stops)), 21 * adv);
  char face[40];
  EXPECT_EQ(GetTextFace(dc_, sizeof face, face), 11);
  EXPECT_STREQ(face, "Courier New");
}

TEST_F(GdiTextTest, TextOutFillsExactlyItsExtentWhenOpaque) {
  SetBkColor(dc_, RGB(0, 0, 255));
  SetTextColor(dc_, RGB(255, 0, 0));
  DWORD ext = GetTextExtent(dc_, "ab", 2);
  int w = LOWORD(ext), h = HIWORD(ext);
  ASSERT_LT(w + 1, 16);
  ASSERT_LE(h, 12);
  TextOut(dc_, 1, 0, "ab", 2);
  int blue = 0, red = 0;
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 16; ++x) {
      char c = code(GetPixel(dc_, x, y));
      bool in = x >= 1 && x < 1 + w && y < h;
      if (!in) {
        EXPECT_EQ(c, '.') << x << "," << y;
      }
      blue += c == 'b';
      red += c == 'r';
      if (in) {
        EXPECT_TRUE(c == 'b' || c == 'r') << x << "," << y;
      }
    }
  EXPECT_GT(red, 8);  // glyphs, one bit per pixel: no blended colours
  EXPECT_GT(blue, red);
  // Transparent: only glyph pixels change; the same glyph pixels as before.
  HBITMAP bm2;
  HGDIOBJ old2;
  HDC other = make_dc(16, 12, &bm2, &old2);
  HGDIOBJ of = SelectObject(other, font_);
  SetBkMode(other, TRANSPARENT);
  SetTextColor(other, RGB(255, 0, 0));
  TextOut(other, 1, 0, "ab", 2);
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 16; ++x)
      EXPECT_EQ(code(GetPixel(other, x, y)) == 'r', code(GetPixel(dc_, x, y)) == 'r') << x << "," << y;
  // TabbedTextOut paints the tab gap with the background too.
  SetBkColor(other, RGB(0, 255, 0));
  SetBkMode(other, OPAQUE);
  int adv = LOWORD(GetTextExtent(other, "a", 1));
  int stop = adv + 2;
  LONG ext2 = TabbedTextOut(other, 0, 0, "a\t", 2, 1, &stop, 0);
  EXPECT_EQ(LOWORD(ext2), stop);
  EXPECT_EQ(DWORD(ext2), GetTabbedTextExtent(other, "a\t", 2, 1, &stop));
  EXPECT_EQ(code(GetPixel(other, stop - 1, 0)), 'g');
  EXPECT_EQ(code(GetPixel(other, stop, 0)), '.');
  SelectObject(other, of);
  free_dc(other, bm2, old2);
}

// Thin glyphs stay visible at the dialogs' sizes: the underscore, the
// hyphen and the other strokes thinner than a pixel each leave at least
// one pixel inside their cell (filled without antialiasing, a bar of less
// than a pixel's height covered no pixel centre and vanished, so that a
// coded name CUS_ORD_NUM read "CUS ORD NUM" and an edit holding "_"
// looked empty).
TEST_F(GdiTextTest, ThinGlyphsLeaveAPixel) {
  for (const char *face : {"Helv", "MS Sans Serif", "Arial", "Courier New"})
    for (int height : {-9, -11, -13, -16}) {
      HFONT f = make_font(face, height);
      HBITMAP bm;
      HGDIOBJ old;
      HDC dc = make_dc(24, 24, &bm, &old);
      HGDIOBJ of = SelectObject(dc, f);
      TEXTMETRIC tm{};
      GetTextMetrics(dc, &tm);
      for (const char *glyph : {"_", "-", ".", "|", "'", "i"}) {
        SCOPED_TRACE(std::string(face) + " " + std::to_string(height) + " '" + glyph + "'");
        RECT all{0, 0, 24, 24};
        FillRect(dc, &all, HBRUSH(GetStockObject(WHITE_BRUSH)));
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, RGB(0, 0, 0));
        TextOut(dc, 2, 2, glyph, 1);
        const int w = LOWORD(GetTextExtent(dc, glyph, 1));
        int inked = 0, outside = 0;
        for (int y = 0; y < 24; ++y)
          for (int x = 0; x < 24; ++x) {
            const bool dark = code(GetPixel(dc, x, y)) == '#';
            const bool in = x >= 2 && x < 2 + w && y >= 2 && y < 2 + tm.tmHeight;
            inked += dark && in;
            outside += dark && !in;
          }
        EXPECT_GT(inked, 0);
        EXPECT_EQ(outside, 0);
      }
      SelectObject(dc, of);
      free_dc(dc, bm, old);
      DeleteObject(f);
    }
}

TEST_F(GdiTextTest, AlignmentAndCurrentPosition) {
  TEXTMETRIC tm;
  GetTextMetrics(dc_, &tm);
  int w = LOWORD(GetTextExtent(dc_, "x", 1));
  SetBkColor(dc_, RGB(0, 0, 0));
  // Baseline and right alignment: the box ends at x and sits on the baseline.
  SetTextAlign(dc_, TA_BASELINE | TA_RIGHT);
  TextOut(dc_, 12, 10, "x", 1);
  EXPECT_EQ(code(GetPixel(dc_, 12 - w, 10 - tm.tmAscent)), '#');
  EXPECT_EQ(code(GetPixel(dc_, 12, 10 - tm.tmAscent)), '.');
  EXPECT_EQ(code(GetPixel(dc_, 12 - w, 10 - tm.tmAscent - 1)), '.');
  SetTextAlign(dc_, TA_UPDATECP);
  MoveTo(dc_, 0, 0);
  TextOut(dc_, 99, 99, "xx", 2);
  EXPECT_EQ(GetCurrentPosition(dc_), DWORD(MAKELONG(2 * w, 0)));
  SetTextAlign(dc_, 0);
}

TEST_F(GdiTextTest, FontsOfTheClassicFaces) {
  // Arial 10 points on the 96 dpi screen: em 13 pixels.
  HFONT arial = make_font("Arial", -13);
  HFONT bold = make_font("Helv", -13, FW_BOLD);
  HFONT cell = make_font("Tms Rmn", 16);  // a positive height is the cell
  HGDIOBJ old = SelectObject(dc_, arial);
  TEXTMETRIC tm;
  GetTextMetrics(dc_, &tm);
  EXPECT_EQ(tm.tmHeight - tm.tmInternalLeading, 13);
  EXPECT_NE(tm.tmPitchAndFamily & TMPF_TRUETYPE, 0);
  EXPECT_NE(tm.tmPitchAndFamily & TMPF_FIXED_PITCH, 0);  // variable pitch
  int wi, ww;
  GetCharWidth(dc_, 'i', 'i', &wi);
  GetCharWidth(dc_, 'W', 'W', &ww);
  EXPECT_LT(wi, ww);
  int plain = LOWORD(GetTextExtent(dc_, "Mmmm", 4));
  SelectObject(dc_, bold);
  GetTextMetrics(dc_, &tm);
  EXPECT_EQ(tm.tmWeight, FW_BOLD);
  EXPECT_GE(LOWORD(GetTextExtent(dc_, "Mmmm", 4)), plain);
  SelectObject(dc_, cell);
  GetTextMetrics(dc_, &tm);
  EXPECT_NEAR(tm.tmHeight, 16, 1);
  SelectObject(dc_, old);
  DeleteObject(arial);
  DeleteObject(bold);
  DeleteObject(cell);
}

struct enum_seen {
  std::vector<std::string> faces;
  std::vector<int> types;
  std::vector<int> points;
};

int record_font(const LOGFONT *lf, const TEXTMETRIC *tm, int type, LPARAM data) {
  auto *seen = reinterpret_cast<enum_seen *>(data);
  seen->faces.push_back(lf->lfFaceName);
  seen->types.push_back(type);
  seen->points.push_back(((tm->tmHeight - tm->tmInternalLeading) * 72 + 48) / 96);
  EXPECT_EQ(tm->tmDigitizedAspectX, 96);
  return 1;
}

TEST_F(GdiTextTest, EnumFontsListsFacesAndRasterSizes) {
  enum_seen all;
  EXPECT_EQ(EnumFonts(dc_, nullptr, record_font, LPARAM(&all)), 1);
  ASSERT_GE(all.faces.size(), 8u);
  EXPECT_EQ(all.faces[0], "Arial");
  EXPECT_EQ(all.types[0], TRUETYPE_FONTTYPE);
  auto helv = std::find(all.faces.begin(), all.faces.end(), "Helv");
  ASSERT_NE(helv, all.faces.end());
  EXPECT_EQ(all.types[size_t(helv - all.faces.begin())], RASTER_FONTTYPE);
  enum_seen sizes;
  EnumFonts(dc_, "Helv", record_font, LPARAM(&sizes));
  EXPECT_EQ(sizes.points, (std::vector<int>{8, 10, 12, 14, 18, 24}));
  enum_seen tt;
  EnumFonts(dc_, "Times New Roman", record_font, LPARAM(&tt));
  EXPECT_EQ(tt.faces.size(), 1u);
  enum_seen none;
  EXPECT_EQ(EnumFonts(dc_, "No Such Face", record_font, LPARAM(&none)), 0);
  EXPECT_TRUE(none.faces.empty());
}

TEST(GdiOem, AnsiToOemAndBack) {
  char buf[8];
  AnsiToOem("\xE9t\xE9", buf);  // é -> 0x82 in code page 850
  EXPECT_STREQ(buf, "\x82t\x82");
  OemToAnsi(buf, buf);
  EXPECT_STREQ(buf, "\xE9t\xE9");
  AnsiToOem("\x80", buf);  // the euro sign has no place in 850
  EXPECT_STREQ(buf, "?");
}

}  // namespace
}  // namespace gdi_test
