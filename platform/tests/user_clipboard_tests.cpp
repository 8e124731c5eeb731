// Tests of the clipboard: the open/close protocol, formats and ownership of
// the blocks, and the exchange with the desktop's clipboard (the offscreen
// platform's in-process one) for text and pictures.
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>

#include <cstring>

#include "platform/tests/gdi_fixture.h"
#include "platform/kernel.h"
#include "platform/user.h"

namespace {

class ClipboardTest : public gdi_test::GdiTest {
 protected:
  void SetUp() override {
    GdiTest::SetUp();
    pf_clipboard_reset();
    globals_ = pf_global_count();
  }
  void TearDown() override {
    pf_clipboard_reset();
    pf_clipboard_desktop_set(false);
    EXPECT_EQ(pf_global_count(), globals_);
    GdiTest::TearDown();
  }
  static HGLOBAL block(const char *text) {
    HGLOBAL g = GlobalAlloc(GMEM_MOVEABLE, DWORD(strlen(text) + 1));
    std::memcpy(GlobalLock(g), text, strlen(text) + 1);
    GlobalUnlock(g);
    return g;
  }
  // A METAFILEPICT block for a 10 x 8 metafile: a black rectangle over its
  // left half.
  static HGLOBAL picture_block(int16_t mm, int16_t x_ext, int16_t y_ext) {
    HDC rec = CreateMetaFile(nullptr);
    SetWindowOrg(rec, 0, 0);
    SetWindowExt(rec, 10, 8);
    SelectObject(rec, GetStockObject(BLACK_BRUSH));
    Rectangle(rec, 0, 0, 5, 8);
    HGLOBAL g = GlobalAlloc(GMEM_MOVEABLE, sizeof(METAFILEPICT));
    METAFILEPICT mfp{mm, x_ext, y_ext, CloseMetaFile(rec)};
    std::memcpy(GlobalLock(g), &mfp, sizeof mfp);
    GlobalUnlock(g);
    return g;
  }
  size_t globals_ = 0;
};

TEST_F(ClipboardTest, OpenCloseProtocolAndFormatOrder) {
  HGLOBAL text = block("abc");
  EXPECT_EQ(SetClipboardData(CF_TEXT, text), 0);  // not open
  EXPECT_FALSE(EmptyClipboard());
  EXPECT_FALSE(CloseClipboard());
  ASSERT_TRUE(OpenClipboard(0x55));
  EXPECT_FALSE(OpenClipboard(0x66));
  EXPECT_TRUE(EmptyClipboard());
  EXPECT_EQ(GetClipboardOwner(), 0x55);
  EXPECT_EQ(SetClipboardData(2 /* CF_BITMAP */, text), 0);
  EXPECT_EQ(SetClipboardData(CF_TEXT, 0), 0);
  EXPECT_EQ(SetClipboardData(CF_TEXT, 0x7777), 0);  // no such block
  HGLOBAL pic = picture_block(MM_ANISOTROPIC, 1000, 800);
  EXPECT_EQ(SetClipboardData(CF_METAFILEPICT, pic), pic);
  EXPECT_EQ(SetClipboardData(CF_TEXT, text), text);
  EXPECT_EQ(EnumClipboardFormats(0), UINT(CF_METAFILEPICT));
  EXPECT_EQ(EnumClipboardFormats(CF_METAFILEPICT), UINT(CF_TEXT));
  EXPECT_EQ(EnumClipboardFormats(CF_TEXT), 0u);
  EXPECT_EQ(GetClipboardData(CF_TEXT), text);
  EXPECT_EQ(GetClipboardData(2), 0);
  EXPECT_TRUE(CloseClipboard());
  // Closed: data stays available but cannot be read or enumerated.
  EXPECT_TRUE(IsClipboardFormatAvailable(CF_TEXT));
  EXPECT_EQ(GetClipboardData(CF_TEXT), 0);
  EXPECT_EQ(EnumClipboardFormats(0), 0u);
  EXPECT_EQ(pf_clipboard_text(), "abc");
}

TEST_F(ClipboardTest, ClipboardOwnsAndFreesItsBlocksAndMetafiles) {
  size_t metafiles = pf_gdi_metafile_count();
  ASSERT_TRUE(OpenClipboard(0));
  EmptyClipboard();
  SetClipboardData(CF_TEXT, block("first"));
  SetClipboardData(CF_METAFILEPICT, picture_block(MM_ANISOTROPIC, 100, 80));
  EXPECT_EQ(pf_global_count(), globals_ + 2);
  EXPECT_EQ(pf_gdi_metafile_count(), metafiles + 1);
  // Replacing a format frees the block it held.
  HGLOBAL second = block("second");
  SetClipboardData(CF_TEXT, second);
  EXPECT_EQ(pf_global_count(), globals_ + 2);
  EXPECT_EQ(CountClipboardFormats(), 2);
  // Emptying frees the picture's metafile with its block.
  EmptyClipboard();
  EXPECT_EQ(pf_global_count(), globals_);
  EXPECT_EQ(pf_gdi_metafile_count(), metafiles);
  EXPECT_FALSE(IsClipboardFormatAvailable(CF_TEXT));
  CloseClipboard();
}

TEST_F(ClipboardTest, TextGoesToTheDesktopAsUtf8AndComesBackAs1252) {
  pf_clipboard_desktop_set(true);
  // "Grüße € – fin" with CR LF, in code page 1252.
  const std::string ansi = "Gr\xFC\xDF" "e \x80 \x96 fin\r\nx";
  pf_clipboard_set_text(0, ansi);
  QClipboard *cb = QGuiApplication::clipboard();
  EXPECT_EQ(cb->text().toStdString(), "Gr\u00FC\u00DFe \u20AC \u2013 fin\nx");
  EXPECT_EQ(pf_clipboard_text(), ansi);  // still ours: the same bytes
  // Another program's text: LF becomes CR LF, characters 1252 cannot write
  // become '?', and the in-process formats give way.
  ASSERT_TRUE(OpenClipboard(0));
  EmptyClipboard();
  SetClipboardData(CF_METAFILEPICT, picture_block(MM_ANISOTROPIC, 100, 80));
  CloseClipboard();
  cb->setText(QString::fromUtf8("\u00C9t\u00E9 \u2713\nok"));
  EXPECT_FALSE(IsClipboardFormatAvailable(CF_METAFILEPICT));  // seen while closed
  ASSERT_TRUE(OpenClipboard(0));
  EXPECT_TRUE(IsClipboardFormatAvailable(CF_TEXT));
  HANDLE g = GetClipboardData(CF_TEXT);
  ASSERT_NE(g, 0);
  EXPECT_EQ(GlobalSize(g), 10u);
  EXPECT_STREQ(static_cast<const char *>(GlobalLock(g)), "\xC9t\xE9 ?\r\nok");
  GlobalUnlock(g);
  CloseClipboard();
  // Read once, the same desktop text does not replace what we place later
  // without publishing (opened and closed with no change).
  ASSERT_TRUE(OpenClipboard(0));
  EXPECT_EQ(GetClipboardData(CF_TEXT), g);
  CloseClipboard();
}

TEST_F(ClipboardTest, TestModeKeepsTheClipboardInProcess) {
  QClipboard *cb = QGuiApplication::clipboard();
  cb->setText("outside");
  pf_clipboard_set_text(0, "inside");
  EXPECT_EQ(cb->text().toStdString(), "outside");
  EXPECT_EQ(pf_clipboard_text(), "inside");
}

TEST_F(ClipboardTest, PictureIsOfferedAsAnImage) {
  pf_clipboard_desktop_set(true);
  // 2540 x 2032 hundredths of a millimetre: 96 x 77 pixels at 96 dpi (y up
  // for MM_HIMETRIC, y down for MM_ANISOTROPIC; the rectangle spans the
  // height, so both look the same).
  for (int16_t mm : {int16_t(MM_ANISOTROPIC), int16_t(MM_HIMETRIC)}) {
    ASSERT_TRUE(OpenClipboard(0));
    EmptyClipboard();
    SetClipboardData(CF_METAFILEPICT, picture_block(mm, 2540, 2032));
    CloseClipboard();
    const QMimeData *m = QGuiApplication::clipboard()->mimeData();
    ASSERT_TRUE(m && m->hasImage()) << mm;
    QImage img = qvariant_cast<QImage>(m->imageData());
    ASSERT_EQ(img.width(), 96) << mm;
    ASSERT_EQ(img.height(), 77) << mm;
    EXPECT_EQ(img.pixel(10, 40) & 0xFFFFFF, 0x000000u) << mm;
    EXPECT_EQ(img.pixel(80, 40) & 0xFFFFFF, 0xFFFFFFu) << mm;
    // The metafile itself stays in the process, readable as before.
    ASSERT_TRUE(OpenClipboard(0));
    EXPECT_TRUE(IsClipboardFormatAvailable(CF_METAFILEPICT)) << mm;
    CloseClipboard();
  }
}

}  // namespace
