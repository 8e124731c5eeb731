// The resource compiler's images: PNG sources (or any format Qt's image
// reader knows) decoded with Qt Gui, and the CURSOR, ICON and BITMAP
// layouts built from their pixels (see rc.h).
#include <QByteArray>
#include <QImage>

#include "tools/rc/rc.h"

namespace {

void put16(std::vector<uint8_t> &b, uint32_t v) {
  b.push_back(uint8_t(v & 0xFF));
  b.push_back(uint8_t((v >> 8) & 0xFF));
}
// The low word goes first and put16 writes its low byte first, so 0x11223344 becomes the bytes 44
// 33 22 11.
void put32(std::vector<uint8_t> &b, uint32_t v) {
  put16(b, v & 0xFFFF);
  put16(b, v >> 16);
}

// A BITMAPINFOHEADER without a colour table.
void info_header(std::vector<uint8_t> &b, int w, int h, int bits) {
  put32(b, 40);
  put32(b, uint32_t(w));
  put32(b, uint32_t(h));
  put16(b, 1);
  put16(b, uint32_t(bits));
  for (int i = 0; i < 6; ++i) put32(b, 0);  // BI_RGB, size, resolutions, colours
}

uint32_t px(const rc_image &img, int x, int y) { return img.argb[size_t(y) * size_t(img.width) + size_t(x)]; }

}  // namespace

bool rc_image_decode(const std::vector<uint8_t> &bytes, rc_image *out, std::string *err) {
  QImage img;
  if (!img.loadFromData(QByteArray(reinterpret_cast<const char *>(bytes.data()), qsizetype(bytes.size())))) {
    *err = "not an image Qt can read (PNG expected)";
    return false;
  }
  if (img.width() > 1024 || img.height() > 1024) {
    *err = "the image is larger than 1024 x 1024 pixels";
    return false;
  }
  // After this each pixel is one 0xAARRGGBB value with colours not premultiplied by alpha, which
  // px, the blending and the mask test rely on.
  img = img.convertToFormat(QImage::Format_ARGB32);
  out->width = img.width();
  out->height = img.height();
  out->argb.resize(size_t(img.width()) * size_t(img.height()));
  for (int y = 0; y < img.height(); ++y) {
    // constScanLine reads the row without detaching QImage's shared data, and y * width places it
    // in the packed array that px indexes.
    auto *row = reinterpret_cast<const uint32_t *>(img.constScanLine(y));
    std::copy(row, row + img.width(), out->argb.begin() + std::ptrdiff_t(y) * img.width());
  }
  return true;
}

std::vector<uint8_t> rc_bitmap_bytes(const rc_image &img) {
  std::vector<uint8_t> b;
  info_header(b, img.width, img.height, 24);
  // Rows are padded to a multiple of 4 bytes: width 5 needs 15 bytes and takes 16.
  size_t row = (size_t(img.width) * 3 + 3) & ~size_t(3);
  // The header's positive height means bottom-up rows, so the last image row is written first.
  for (int y = img.height - 1; y >= 0; --y) {
    size_t start = b.size();
    for (int x = 0; x < img.width; ++x) {
      uint32_t p = px(img, x, y);
      // Alpha 0 gives 255 and alpha 255 keeps the colour. The 127 rounds to nearest: c = 0 with a
      // = 128 gives 32512 / 255 = 127.
      uint32_t a = p >> 24;
      // Transparent parts become white, as over a page.
      auto blend = [a](uint32_t c) { return uint8_t((c * a + 255 * (255 - a) + 127) / 255); };
      b.push_back(blend(p & 0xFF));
      b.push_back(blend((p >> 8) & 0xFF));
      b.push_back(blend((p >> 16) & 0xFF));
    }
    b.resize(start + row, 0);
  }
  return b;
}

std::vector<uint8_t> rc_icon_bytes(const rc_image &img) {
  std::vector<uint8_t> b;
  // The height is doubled because it counts the colour rows and the mask rows that follow them.
  info_header(b, img.width, img.height * 2, 32);
  for (int y = img.height - 1; y >= 0; --y)
    for (int x = 0; x < img.width; ++x) put32(b, px(img, x, y));
  // A mask row has one bit per pixel, padded to 32 bits: width 33 takes 8 bytes.
  size_t row = ((size_t(img.width) + 31) / 32) * 4;
  for (int y = img.height - 1; y >= 0; --y) {
    // A set bit marks a pixel with alpha below 128, leftmost pixel in the top bit: x = 10 sets
    // 0x20 in byte 1.
    std::vector<uint8_t> bits(row, 0);
    for (int x = 0; x < img.width; ++x)
      if ((px(img, x, y) >> 24) < 128) bits[size_t(x) / 8] |= uint8_t(0x80 >> (x % 8));
    b.insert(b.end(), bits.begin(), bits.end());
  }
  return b;
}

std::vector<uint8_t> rc_cursor_bytes(const rc_image &img, uint16_t hot_x, uint16_t hot_y) {
  std::vector<uint8_t> b;
  put16(b, hot_x);
  put16(b, hot_y);
  std::vector<uint8_t> icon = rc_icon_bytes(img);
  b.insert(b.end(), icon.begin(), icon.end());
  return b;
}
