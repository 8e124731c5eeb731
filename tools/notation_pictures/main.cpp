// zav-notation-pictures: draws the tools palette's 84 symbol pictures
// (cursors 10000 to 21006: shape 1 to 12, variants 0 to 6) with the
// notation's own shape drawing, as 32 x 32 PNGs whose top-left 16 x 16
// quarter holds the picture and whose other pixels are transparent:
//
//   zav-notation-pictures DIR    writes DIR/picture_NNNNN.png
//
// Built with the program, never installed; run by hand when the shapes'
// drawing changes, and the PNGs under resources/notation/ checked in. The
// notation's tests draw the pictures again and compare them with the
// compiled cursors.
#include <QColor>
#include <QImage>

#include <cstdio>
#include <string>

#include "base/gfx.h"
#include "base/gfx_dc.h"
#include "base/gfx_draw.h"
#include "base/mm.h"
#include "notation/symb_palette.h"
#include "platform/gdi.h"
#include "platform/harness.h"
#include "platform/testmode.h"
#include "platform/user.h"

namespace {

// The picture drawn over a background of one grey: its pixels, read back.
QImage draw(symb_shape_type shape, int variant, int background) {
  HDC mem = CreateCompatibleDC(0);
  HBITMAP bm = CreateCompatibleBitmap(mem, SYMB_CURSOR_SIZE, SYMB_CURSOR_SIZE);
  HGDIOBJ old = SelectObject(mem, bm);
  RECT all{0, 0, SYMB_CURSOR_SIZE, SYMB_CURSOR_SIZE};
  HBRUSH brush = CreateSolidBrush(RGB(background, background, background));
  FillRect(mem, &all, brush);
  DeleteObject(brush);
  SelectObject(mem, old);
  DeleteDC(mem);
  int32_t dc = 0;
  gfx_dc_open(&dc, GFX_KIND_BITMAP, uintptr_t(bm));
  symb_palette_picture_window(dc);
  gfx_color white = gfx_color_white;
  symb_palette_picture_draw(dc, shape, variant, &white);
  gfx_dc_close(&dc);
  QImage out(SYMB_CURSOR_SIZE, SYMB_CURSOR_SIZE, QImage::Format_ARGB32);
  HDC read = CreateCompatibleDC(0);
  old = SelectObject(read, bm);
  for (int y = 0; y < SYMB_CURSOR_SIZE; ++y)
    for (int x = 0; x < SYMB_CURSOR_SIZE; ++x) {
      COLORREF c = GetPixel(read, x, y);
      out.setPixelColor(x, y, QColor(GetRValue(c), GetGValue(c), GetBValue(c)));
    }
  SelectObject(read, old);
  DeleteDC(read);
  DeleteObject(bm);
  return out;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: zav-notation-pictures DIR\n");
    return 2;
  }
  // The deterministic headless mode the tests draw in (96 dpi, offscreen).
  pf_test_mode_set(true);
  pf_harness_reset();
  mm_module_init();
  gfx_init();
  int written = 0;
  for (int shape = SHAPE_FIRST; shape <= SHAPE_LAST; ++shape)
    for (int v = 0; v < SYMB_PICTURE_VARIANTS; ++v) {
      // What shows through on black and on white is the background:
      // transparent. The rest is the picture.
      QImage on_white = draw(symb_shape_type(shape), v, 255), on_black = draw(symb_shape_type(shape), v, 0);
      QImage out(SYMB_CURSOR_SIZE, SYMB_CURSOR_SIZE, QImage::Format_ARGB32);
      for (int y = 0; y < SYMB_CURSOR_SIZE; ++y)
        for (int x = 0; x < SYMB_CURSOR_SIZE; ++x) {
          QColor w = on_white.pixelColor(x, y), b = on_black.pixelColor(x, y);
          out.setPixelColor(x, y, w == b ? w : QColor(255, 255, 255, 0));
        }
      int id = SYMB_PICTURE_BASE + 1000 * shape + v;
      std::string path = std::string(argv[1]) + "/picture_" + std::to_string(id) + ".png";
      if (!out.save(QString::fromStdString(path), "PNG")) {
        std::fprintf(stderr, "zav-notation-pictures: cannot write %s\n", path.c_str());
        return 1;
      }
      ++written;
    }
  gfx_term();
  mm_module_term();
  std::printf("%d pictures\n", written);
  return 0;
}
