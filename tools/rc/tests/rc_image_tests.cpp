// Tests of the resource compiler's images: CURSOR, ICON and BITMAP built
// from PNG files, byte by byte, and the messages for bad image sources.
#include <gtest/gtest.h>

#include <QImage>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/kernel.h"
#include "tools/rc/rc.h"

namespace {

uint32_t u16(const std::vector<uint8_t> &b, size_t at) { return uint32_t(b[at] | (b[at + 1] << 8)); }
uint32_t u32(const std::vector<uint8_t> &b, size_t at) { return u16(b, at) | (u16(b, at + 2) << 16); }

// A 3 x 2 PNG: top row red, green, transparent; bottom row blue, white,
// half-transparent black. Removed with the object.
struct png_file {
  std::string path = std::string(pf_temp_dir()) + "/rc_image_test.png";
  png_file() {
    QImage img(3, 2, QImage::Format_ARGB32);
    img.setPixel(0, 0, qRgba(255, 0, 0, 255));
    img.setPixel(1, 0, qRgba(0, 255, 0, 255));
    img.setPixel(2, 0, qRgba(0, 0, 0, 0));
    img.setPixel(0, 1, qRgba(0, 0, 255, 255));
    img.setPixel(1, 1, qRgba(255, 255, 255, 255));
    img.setPixel(2, 1, qRgba(0, 0, 0, 100));
    img.save(QString::fromStdString(path), "PNG");
  }
  ~png_file() { std::remove(path.c_str()); }
};

std::vector<rc_resource> build(const std::string &source, std::vector<std::string> *errors) {
  rc_state st;
  rc_parse_text(&st, "img.rc", source);
  std::vector<rc_resource> res;
  rc_build(&st, &res);
  *errors = st.errors;
  return res;
}

}  // namespace

TEST(rc_image, BitmapIconAndCursorHaveTheirLayouts) {
  png_file png;
  std::vector<std::string> errors;
  auto res = build("BITMAP 5 FILE \"" + png.path + "\"\nICON 6 FILE \"" + png.path + "\"\nCURSOR 7 FILE \"" +
                       png.path + "\" HOTSPOT 2, 1",
                   &errors);
  ASSERT_TRUE(errors.empty()) << errors[0];
  ASSERT_EQ(res.size(), 3u);
  // Sorted by type: the cursor (1), the bitmap (2), the icon (3).
  const auto &cur = res[0].bytes, &bmp = res[1].bytes, &ico = res[2].bytes;
  EXPECT_EQ(res[0].type, 1);
  EXPECT_EQ(res[1].type, 2);
  EXPECT_EQ(res[2].type, 3);

  // Bitmap: header, then the bottom row first, 3 bytes BGR, rows of 12 bytes.
  ASSERT_EQ(bmp.size(), 40u + 2 * 12);
  EXPECT_EQ(u32(bmp, 0), 40u);
  EXPECT_EQ(u32(bmp, 4), 3u);
  EXPECT_EQ(u32(bmp, 8), 2u);
  EXPECT_EQ(u16(bmp, 12), 1u);
  EXPECT_EQ(u16(bmp, 14), 24u);
  const std::vector<uint8_t> bottom{255, 0, 0, 255, 255, 255};  // blue, white
  EXPECT_EQ(std::vector<uint8_t>(bmp.begin() + 40, bmp.begin() + 46), bottom);
  EXPECT_EQ(bmp[46], 155);  // black at alpha 100 over white: 255 - 100
  const std::vector<uint8_t> top{0, 0, 255, 0, 255, 0, 255, 255, 255};  // red, green, clear = white
  EXPECT_EQ(std::vector<uint8_t>(bmp.begin() + 52, bmp.begin() + 61), top);

  // Icon: the height doubled, 32 bits, BGRA bottom-up, then the AND mask
  // (4 bytes a row) with the clear pixels set.
  ASSERT_EQ(ico.size(), 40u + 6 * 4 + 2 * 4);
  EXPECT_EQ(u32(ico, 8), 4u);
  EXPECT_EQ(u16(ico, 14), 32u);
  EXPECT_EQ(u32(ico, 40), 0xFF0000FFu);  // bottom-left: blue
  EXPECT_EQ(u32(ico, 40 + 12), 0xFFFF0000u);  // top-left: red
  EXPECT_EQ(ico[64], 0x20);  // bottom row: the third pixel's alpha 100 < 128
  EXPECT_EQ(ico[68], 0x20);  // top row: the third pixel is clear
  // Cursor: the hot spot, then the icon's bytes.
  EXPECT_EQ(u16(cur, 0), 2u);
  EXPECT_EQ(u16(cur, 2), 1u);
  EXPECT_EQ(std::vector<uint8_t>(cur.begin() + 4, cur.end()), ico);
}

TEST(rc_image, BadImageSourcesAreRefusedWithFileAndLine) {
  png_file png;
  std::string not_png = std::string(pf_temp_dir()) + "/rc_not_png.png";
  {
    FILE *f = std::fopen(not_png.c_str(), "wb");
    std::fputs("plain text", f);
    std::fclose(f);
  }
  const std::pair<std::string, std::string> cases[] = {
      {"\nCURSOR 1 FILE \"" + png.path + "\" HOTSPOT 3, 0",
       "img.rc:2: the hot spot 3, 0 lies outside the 3 x 2 image"},
      {"CURSOR 1 FILE \"" + png.path + "\"", "img.rc:1: expected HOTSPOT, found end of file"},
      {"BITMAP 1 FILE \"" + not_png + "\"", "img.rc:1: \"" + not_png + "\": not an image Qt can read (PNG expected)"},
      {"ICON 1 BEGIN END", "img.rc:1: expected FILE, found 'BEGIN'"},
  };
  for (auto &[source, message] : cases) {
    std::vector<std::string> errors;
    build(source, &errors);
    ASSERT_EQ(errors.size(), 1u) << source;
    EXPECT_EQ(errors[0], message) << source;
  }
  std::remove(not_png.c_str());
}
