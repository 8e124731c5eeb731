// The system bitmaps that LoadBitmap(NULL, OBM_...) hands out: the menu
// arrow and check mark, the check box and radio button images, the caption
// buttons (system menu bar, minimise, maximise, restore) and the scroll bar
// arrows with their pressed forms. Each is drawn here, pixel by pixel, at
// the sizes of the classic VGA screen (96 dpi): 18 x 18 caption buttons,
// 17 x 17 scroll arrows, 16 x 16 menu marks, 13 x 13 check box cells.
#include <QImage>

#include <algorithm>
#include <cstdlib>

#include "platform/gdi.h"
#include "platform/gdi_internal.h"

namespace pf {
namespace {

constexpr QRgb kBlack = 0xFF000000u, kWhite = 0xFFFFFFFFu, kFace = 0xFFC0C0C0u, kShadow = 0xFF808080u;

// A small pixel canvas.
struct canvas {
  QImage img;
  canvas(int w, int h, QRgb fill) : img(w, h, QImage::Format_RGB32) { img.fill(fill); }
  void px(int x, int y, QRgb c) {
    if (x >= 0 && y >= 0 && x < img.width() && y < img.height()) img.setPixel(x, y, c);
  }
  // Inclusive rectangle, filled.
  void box(int x0, int y0, int x1, int y1, QRgb c) {
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) px(x, y, c);
  }
  void hline(int x0, int x1, int y, QRgb c) { box(x0, y, x1, y, c); }
  void vline(int x, int y0, int y1, QRgb c) { box(x, y0, x, y1, c); }
  // A frame one pixel wide (inclusive rectangle).
  void frame(int x0, int y0, int x1, int y1, QRgb c) {
    hline(x0, x1, y0, c);
    hline(x0, x1, y1, c);
    vline(x0, y0, y1, c);
    vline(x1, y0, y1, c);
  }
  // A solid triangle pointing dir (0 up, 1 down, 2 right, 3 left) with its
  // tip at (tx, ty) and a base 2 * half + 1 pixels long, half + 1 rows
  // from the tip.
  void triangle(int tx, int ty, int half, int dir, QRgb c) {
    for (int i = 0; i <= half; ++i) {
      switch (dir) {
        case 0: hline(tx - i, tx + i, ty + i, c); break;
        case 1: hline(tx - i, tx + i, ty - i, c); break;
        case 2: vline(tx - i, ty - i, ty + i, c); break;
        default: vline(tx + i, ty - i, ty + i, c); break;
      }
    }
  }
};

// A raised (or pressed) button face filling the canvas part x0..x1,
// y0..y1, inside a black frame when framed: white light on the top and
// left, two-pixel grey shadow on the bottom and right; pressed, a single
// grey shadow on the top and left.
void button(canvas &c, int x0, int y0, int x1, int y1, bool pressed, bool framed) {
  if (framed) {
    c.frame(x0, y0, x1, y1, kBlack);
    ++x0, ++y0, --x1, --y1;
  }
  c.box(x0, y0, x1, y1, kFace);
  if (pressed) {
    c.hline(x0, x1, y0, kShadow);
    c.vline(x0, y0, y1, kShadow);
    return;
  }
  c.hline(x0, x1 - 1, y0, kWhite);
  c.vline(x0, y0, y1 - 1, kWhite);
  c.hline(x0, x1, y1, kShadow);
  c.vline(x1, y0, y1, kShadow);
  c.hline(x0 + 1, x1, y1 - 1, kShadow);
  c.vline(x1 - 1, y0 + 1, y1, kShadow);
}

// Minimise, maximise and restore: 18 x 18 caption buttons.
QImage caption_button(int kind, bool pressed) {
  canvas c(18, 18, kFace);
  button(c, 0, 0, 17, 17, pressed, true);
  int d = pressed ? 1 : 0;
  switch (kind) {
    case 0: c.triangle(8 + d, 11 + d, 3, 1, kBlack); break;  // minimise: down
    case 1: c.triangle(8 + d, 5 + d, 3, 0, kBlack); break;   // maximise: up
    default:                                                // restore: both
      c.triangle(8 + d, 3 + d, 3, 0, kBlack);
      c.triangle(8 + d, 13 + d, 3, 1, kBlack);
      break;
  }
  return c.img;
}

// The scroll bar arrows: 17 x 17, framed, pointing dir.
QImage scroll_arrow(int dir, bool pressed) {
  canvas c(17, 17, kFace);
  button(c, 0, 0, 16, 16, pressed, true);
  int d = pressed ? 1 : 0;
  switch (dir) {
    case 0: c.triangle(8 + d, 5 + d, 3, 0, kBlack); break;
    case 1: c.triangle(8 + d, 10 + d, 3, 1, kBlack); break;
    case 2: c.triangle(10 + d, 8 + d, 3, 2, kBlack); break;
    default: c.triangle(6 + d, 8 + d, 3, 3, kBlack); break;
  }
  return c.img;
}

// The system menu boxes, side by side: a top-level window's (a long bar)
// and a document window's (a short bar), each 18 x 18.
QImage close_boxes() {
  canvas c(36, 18, kFace);
  for (int half = 0; half < 2; ++half) {
    int ox = half * 18;
    int x0 = ox + (half ? 5 : 3), x1 = ox + (half ? 12 : 14);
    c.box(x0 + 1, 8, x1 + 1, 10, kShadow);  // the bar's shadow
    c.frame(x0, 7, x1, 9, kBlack);
    c.hline(x0 + 1, x1 - 1, 8, kWhite);
  }
  return c.img;
}

// The cascading menu arrow: a black triangle pointing right, white around.
QImage menu_arrow() {
  canvas c(16, 16, kWhite);
  c.triangle(10, 7, 4, 2, kBlack);
  return c.img;
}

// The check mark: a black tick, white around.
QImage check_mark() {
  canvas c(16, 16, kWhite);
  for (int i = 0; i < 3; ++i) {  // the short stroke, down to the right
    c.box(3 + i, 7 + i, 3 + i, 9 + i, kBlack);
  }
  for (int i = 0; i < 7; ++i) {  // the long stroke, up to the right
    c.box(6 + i, 8 - i, 6 + i, 10 - i, kBlack);
  }
  return c.img;
}

// Check boxes and radio buttons, 13 x 13 cells in four columns (box,
// checked box, radio button, chosen radio button) and three rows (normal,
// pressed, greyed).
QImage check_boxes() {
  canvas c(52, 39, kWhite);
  for (int row = 0; row < 3; ++row)
    for (int col = 0; col < 4; ++col) {
      int ox = col * 13, oy = row * 13;
      QRgb inside = row == 0 ? kWhite : kFace;
      QRgb mark = row == 2 ? kShadow : kBlack;
      if (col < 2) {
        c.box(ox, oy, ox + 12, oy + 12, inside);
        c.frame(ox, oy, ox + 12, oy + 12, mark);
        if (col == 1)
          for (int i = 2; i <= 10; ++i) {  // the cross
            c.px(ox + i, oy + i, mark);
            c.px(ox + 12 - i, oy + i, mark);
          }
      } else {
        // A circle around the cell centre: a one-pixel ring (squared
        // distances 25 to 37), its inside, and the dot of the chosen one.
        for (int y = 0; y < 13; ++y)
          for (int x = 0; x < 13; ++x) {
            int dx = x - 6, dy = y - 6, r2 = dx * dx + dy * dy;
            if (r2 < 25) c.px(ox + x, oy + y, inside);
            else if (r2 <= 37) c.px(ox + x, oy + y, mark);
            if (col == 3 && r2 <= 5) c.px(ox + x, oy + y, mark);
          }
      }
    }
  return c.img;
}

}  // namespace

// The system bitmap id as a new bitmap object, or 0 for an id the system
// does not have.
HBITMAP system_bitmap(int id) {
  QImage img;
  bool mono = false;
  switch (id) {
    case OBM_MNARROW: img = menu_arrow(), mono = true; break;
    case OBM_CHECK: img = check_mark(), mono = true; break;
    case OBM_CHECKBOXES: img = check_boxes(); break;
    case OBM_CLOSE: img = close_boxes(); break;
    case OBM_REDUCE: img = caption_button(0, false); break;
    case OBM_REDUCED: img = caption_button(0, true); break;
    case OBM_ZOOM: img = caption_button(1, false); break;
    case OBM_ZOOMD: img = caption_button(1, true); break;
    case OBM_RESTORE: img = caption_button(2, false); break;
    case OBM_RESTORED: img = caption_button(2, true); break;
    case OBM_UPARROW: img = scroll_arrow(0, false); break;
    case OBM_UPARROWD: img = scroll_arrow(0, true); break;
    case OBM_DNARROW: img = scroll_arrow(1, false); break;
    case OBM_DNARROWD: img = scroll_arrow(1, true); break;
    case OBM_RGARROW: img = scroll_arrow(2, false); break;
    case OBM_RGARROWD: img = scroll_arrow(2, true); break;
    case OBM_LFARROW: img = scroll_arrow(3, false); break;
    case OBM_LFARROWD: img = scroll_arrow(3, true); break;
    default: return 0;
  }
  HBITMAP bm = CreateCompatibleBitmap(0, img.width(), img.height());
  gdi_object *o = gdi_obj(bm, GDI_BITMAP);
  if (!o) return 0;
  *o->image = img;
  o->mono = mono;
  return bm;
}

}  // namespace pf
