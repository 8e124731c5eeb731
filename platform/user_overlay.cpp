// The screen DC: GetDC(0) and GetWindowDC(GetDesktopWindow()) draw on an
// overlay above every window, made from what the screen showed when the
// first screen DC was taken, so that XOR feedback (rubber bands, drag
// frames with R2_NOT) inverts what the user sees. The overlay shows only
// the pixels drawing changed (the windows below keep painting elsewhere)
// and goes away when the last screen DC is released. In real runs a
// frameless, input-transparent Qt window shaped to the changed pixels shows
// it; in test mode it is read back through pf_harness_screen_pixel.
#include <QBitmap>
#include <QPainter>
#include <QWidget>

#include <cstring>
#include <memory>
#include <set>

#include "platform/gdi_internal.h"
#include "platform/testmode.h"
#include "platform/user_internal.h"

namespace pf {
namespace {

class overlay_widget : public QWidget {
 public:
  overlay_widget()
      : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                             Qt::X11BypassWindowManagerHint | Qt::WindowTransparentForInput |
                             Qt::WindowDoesNotAcceptFocus) {
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_OpaquePaintEvent);
  }
  const QImage *image = nullptr;

 protected:
  void paintEvent(QPaintEvent *) override {
    if (!image) return;
    QPainter p(this);
    p.drawImage(QPoint(0, 0), *image);
  }
};

struct overlay {
  QImage snapshot;        // the screen when the overlay began
  QImage image;           // what the screen DCs drew on (kept between uses)
  uint64_t composed = 0;  // the screen generation the snapshot shows
  std::set<HDC> dcs;      // the screen DCs handed out
  QRegion shown;          // the pixels shown last (real runs)
  std::unique_ptr<overlay_widget> widget;
};

overlay g_ov;
uint64_t g_generation = 1;  // bumped by screen_touched

// What the screen shows: the desktop colour, then each visible top-level
// window's buffer from the bottom of the Z-order up.
QImage compose_screen() {
  QSize size = desktop_size();
  QImage img(size, QImage::Format_RGB32);
  COLORREF bg = GetSysColor(COLOR_BACKGROUND);
  img.fill(QColor(int(bg & 0xFF), int((bg >> 8) & 0xFF), int((bg >> 16) & 0xFF)));
  QPainter p(&img);
  std::vector<HWND> tops = top_levels();
  for (auto it = tops.rbegin(); it != tops.rend(); ++it) {
    window *w = win(*it);
    if (!w || !(w->style & WS_VISIBLE) || !w->buffer) continue;
    p.drawImage(window_origin_screen(w), *w->buffer, QRect(QPoint(0, 0), w->rect.size()));
  }
  return img;
}

// The pixels where the overlay differs from the snapshot.
QRegion changed_region() {
  if (g_ov.image.isNull()) return QRegion();
  QImage mask(g_ov.image.size(), QImage::Format_MonoLSB);
  mask.fill(0);
  bool any = false;
  for (int y = 0; y < g_ov.image.height(); ++y) {
    auto *a = reinterpret_cast<const QRgb *>(g_ov.image.constScanLine(y));
    auto *b = reinterpret_cast<const QRgb *>(g_ov.snapshot.constScanLine(y));
    for (int x = 0; x < g_ov.image.width(); ++x)
      if ((a[x] ^ b[x]) & 0xFFFFFFu) {
        mask.setPixel(x, y, 1);
        any = true;
      }
  }
  if (!any) return QRegion();
  mask.setColorCount(2);
  mask.setColor(0, qRgb(255, 255, 255));
  mask.setColor(1, qRgb(0, 0, 0));
  return QRegion(QBitmap::fromImage(mask));
}

}  // namespace

QImage screen_image() {
  QImage img = compose_screen();
  if (!g_ov.dcs.empty()) {
    // The screen DC's drawing shows over the windows where it changed them.
    QPainter p(&img);
    p.setClipRegion(changed_region());
    p.drawImage(QPoint(0, 0), g_ov.image);
  }
  return img;
}

void screen_touched() { ++g_generation; }

HDC overlay_open() {
  if (g_ov.dcs.empty()) {
    // The screen is composed again only when it may have changed, so that
    // the screen DCs taken to measure text cost little.
    if (g_ov.snapshot.isNull() || g_ov.snapshot.size() != desktop_size() || g_ov.composed != g_generation ||
        window_dcs_open()) {
      g_ov.snapshot = compose_screen();
      g_ov.composed = g_generation;
    }
    // The last use may have drawn on the image: it starts as the snapshot.
    if (g_ov.image.size() != g_ov.snapshot.size() || g_ov.image.format() != g_ov.snapshot.format())
      g_ov.image = g_ov.snapshot.copy();
    else
      std::memcpy(g_ov.image.bits(), g_ov.snapshot.constBits(), size_t(g_ov.image.sizeInBytes()));
  }
  HDC dc = pf_gdi_dc_over_image(&g_ov.image, QPoint(0, 0), QRegion(g_ov.image.rect()));
  if (dc) g_ov.dcs.insert(dc);
  return dc;
}

bool overlay_owns(HDC dc) { return g_ov.dcs.count(dc) != 0; }

void overlay_close(HDC dc) {
  if (!g_ov.dcs.erase(dc)) return;
  pf_gdi_dc_release(dc);
  if (!g_ov.dcs.empty()) return;
  // The Qt window goes with the overlay (none is left for the program's
  // exit, when Qt may already be gone).
  g_ov.widget.reset();
  g_ov.shown = QRegion();
}

void overlay_sync() {
  if (g_ov.dcs.empty() || pf_test_mode()) return;
  QRegion r = changed_region();
  if (r == g_ov.shown && (r.isEmpty() || (g_ov.widget && g_ov.widget->isVisible()))) {
    if (g_ov.widget) g_ov.widget->update();
    return;
  }
  g_ov.shown = r;
  if (r.isEmpty()) {
    if (g_ov.widget) g_ov.widget->hide();
    return;
  }
  if (!g_ov.widget) g_ov.widget = std::make_unique<overlay_widget>();
  g_ov.widget->image = &g_ov.image;
  g_ov.widget->setGeometry(QRect(QPoint(0, 0), g_ov.image.size()));
  g_ov.widget->setMask(r);
  if (!g_ov.widget->isVisible()) g_ov.widget->show();
  g_ov.widget->update();
}

bool overlay_pixel(QPoint p, uint32_t *out) {
  if (g_ov.dcs.empty()) return false;
  if (g_ov.dcs.empty() || !g_ov.image.rect().contains(p)) return false;
  QRgb a = g_ov.image.pixel(p), b = g_ov.snapshot.pixel(p);
  if (((a ^ b) & 0xFFFFFFu) == 0) return false;
  *out = a & 0xFFFFFFu;
  return true;
}

void overlay_reset() {
  for (HDC dc : std::set<HDC>(g_ov.dcs)) overlay_close(dc);
  g_ov.widget.reset();
  g_ov.snapshot = QImage();
  g_ov.image = QImage();
}

}  // namespace pf
