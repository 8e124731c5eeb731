// Cursors and icons: system ids and the program's resources share one
// handle table, and loading the same name twice gives the same handle.
// Each has an image: a resource's is decoded from its RT_CURSOR / RT_ICON
// bytes (the layout tools/rc/rc.h describes: a hot spot for cursors, then
// a 32-bit image with its AND mask); the system cursors are drawn here and
// the system icons come from the desktop style. DrawIcon draws them. Also
// the current cursor and the pointer position (a virtual pointer in test
// mode).
#include <QApplication>
#include <QCursor>
#include <QIcon>
#include <QPainter>
#include <QPolygon>
#include <QStyle>

#include <algorithm>
#include <map>
#include <memory>
#include <utility>

#include "platform/ctl_internal.h"
#include "platform/gdi_internal.h"
#include "platform/handles.h"
#include "platform/kernel.h"
#include "platform/pf_internal.h"
#include "platform/testmode.h"
#include "platform/user.h"
#include "platform/user_internal.h"

namespace {

struct cursor_object {
  bool icon;        // an icon rather than a cursor
  uint16_t system;  // system id (IDC_ or IDI_ value), 0 for a resource
  uint16_t res_id;  // resource id for a resource cursor or icon
  QImage image;     // ARGB32 (null when it has none)
  QPoint hotspot;
};

uint32_t rd16(const uint8_t *p) { return uint32_t(p[0] | (p[1] << 8)); }
uint32_t rd32(const uint8_t *p) { return rd16(p) | (rd16(p + 2) << 16); }

// Decodes an icon image (BITMAPINFOHEADER of twice the height, 32 or 24
// bits, then the AND mask); a null image when the bytes are not one.
QImage decode_icon_image(const uint8_t *p, size_t size) {
  if (size < 40 || rd32(p) < 40) return QImage();
  int w = int(int32_t(rd32(p + 4))), h2 = int(int32_t(rd32(p + 8)));
  int bits = int(rd16(p + 14));
  if (w <= 0 || w > 1024 || h2 <= 0 || h2 > 2048 || h2 % 2 || (bits != 32 && bits != 24) || rd32(p + 16) != 0)
    return QImage();
  int h = h2 / 2;
  size_t hdr = rd32(p);
  size_t color_row = ((size_t(w) * size_t(bits) / 8) + 3) & ~size_t(3);
  size_t mask_row = ((size_t(w) + 31) / 32) * 4;
  if (size < hdr + color_row * size_t(h) + mask_row * size_t(h)) return QImage();
  const uint8_t *color = p + hdr, *mask = color + color_row * size_t(h);
  QImage img(w, h, QImage::Format_ARGB32);
  for (int y = 0; y < h; ++y) {
    const uint8_t *c = color + color_row * size_t(h - 1 - y);
    const uint8_t *m = mask + mask_row * size_t(h - 1 - y);
    auto *out = reinterpret_cast<QRgb *>(img.scanLine(y));
    for (int x = 0; x < w; ++x) {
      const uint8_t *q = c + size_t(x) * size_t(bits / 8);
      bool clear = (m[x / 8] >> (7 - x % 8)) & 1;
      int a = bits == 32 ? q[3] : 255;
      if (clear) a = 0;
      out[x] = qRgba(q[2], q[1], q[0], a);
    }
  }
  return img;
}

// The image of a system cursor, drawn at 32 x 32 with its hot spot.
QImage system_cursor_image(uint16_t id, QPoint *hot) {
  QImage img(32, 32, QImage::Format_ARGB32);
  img.fill(Qt::transparent);
  QPainter p(&img);
  p.setPen(Qt::black);
  p.setBrush(Qt::white);
  *hot = QPoint(15, 15);
  switch (id) {
    case 32512: {  // the arrow
      const QPoint arrow[] = {{0, 0}, {0, 15}, {4, 11}, {7, 18}, {9, 17}, {6, 10}, {11, 10}};
      p.drawPolygon(arrow, 7);
      *hot = QPoint(0, 0);
      break;
    }
    case 32513:  // the I-beam
      p.drawLine(12, 6, 18, 6);
      p.drawLine(15, 6, 15, 24);
      p.drawLine(12, 24, 18, 24);
      break;
    case 32514: {  // the hourglass
      const QPoint glass[] = {{8, 4}, {22, 4}, {15, 15}, {22, 26}, {8, 26}, {15, 15}};
      p.drawPolygon(glass, 6);
      break;
    }
    case 32516: {  // the up arrow
      const QPoint up[] = {{15, 2}, {22, 10}, {18, 10}, {18, 28}, {12, 28}, {12, 10}, {8, 10}};
      p.drawPolygon(up, 7);
      *hot = QPoint(15, 2);
      break;
    }
    default:  // the cross and the sizing cursors: a cross of two lines
      p.drawLine(15, 2, 15, 28);
      p.drawLine(2, 15, 28, 15);
      break;
  }
  return img;
}

QImage system_icon_image(uint16_t id) {
  pf_qt_app();
  QStyle::StandardPixmap sp = QStyle::SP_MessageBoxInformation;
  if (id == 32512) sp = QStyle::SP_DesktopIcon;
  if (id == 32513) sp = QStyle::SP_MessageBoxCritical;
  if (id == 32514) sp = QStyle::SP_MessageBoxQuestion;
  if (id == 32515) sp = QStyle::SP_MessageBoxWarning;
  int cx = GetSystemMetrics(SM_CXICON), cy = GetSystemMetrics(SM_CYICON);
  QImage img = pf::ctl_style()->standardIcon(sp).pixmap(cx, cy).toImage();
  return img.convertToFormat(QImage::Format_ARGB32).scaled(cx, cy);
}

// The image of a resource cursor or icon, from RT_CURSOR / RT_ICON.
bool load_resource_image(bool icon, HINSTANCE inst, LPCSTR name, cursor_object *obj) {
  HRSRC res = FindResource(inst, name, icon ? RT_ICON : RT_CURSOR);
  if (!res) return false;
  HGLOBAL g = LoadResource(inst, res);
  if (!g) return false;
  const auto *p = static_cast<const uint8_t *>(LockResource(g));
  size_t size = SizeofResource(inst, res);
  size_t skip = icon ? 0 : 4;
  if (p && size >= skip) {
    obj->image = decode_icon_image(p + skip, size - skip);
    if (!icon && size >= 4) obj->hotspot = QPoint(int(rd16(p)), int(rd16(p + 2)));
  }
  GlobalUnlock(g);
  FreeResource(g);
  return !obj->image.isNull();
}

pf::handle_table<cursor_object> g_cursors;
std::map<std::pair<int, uint32_t>, HANDLE> g_loaded;  // (kind, key) -> handle

HCURSOR g_current = 0;
QPoint g_virtual_pointer(0, 0);

HANDLE load(bool icon, HINSTANCE inst, LPCSTR name) {
  if (!IS_INTRESOURCE(name)) return 0;  // the system loads by number only
  uint16_t id = uint16_t(uintptr_t(name));
  uint32_t key = (inst ? 0x10000u : 0u) | id;
  auto it = g_loaded.find({icon, key});
  if (it != g_loaded.end()) return it->second;
  cursor_object obj{icon, 0, 0, {}, {}};
  if (inst == 0) {
    bool known = icon ? (id >= 32512 && id <= 32516)
                      : ((id >= 32512 && id <= 32516) || (id >= 32640 && id <= 32645));
    if (!known) return 0;
    obj.system = id;
    obj.image = icon ? system_icon_image(id) : system_cursor_image(id, &obj.hotspot);
  } else {
    if (!load_resource_image(icon, inst, name, &obj)) return 0;
    obj.res_id = id;
  }
  HANDLE h = g_cursors.add(std::make_unique<cursor_object>(obj));
  if (h) g_loaded[{icon, key}] = h;
  return h;
}

}  // namespace

HCURSOR LoadCursor(HINSTANCE inst, LPCSTR name) { return load(false, inst, name); }
HICON LoadIcon(HINSTANCE inst, LPCSTR name) { return load(true, inst, name); }

// The system id of a cursor handle (0 for a resource cursor or none).
uint16_t pf_cursor_system_id(HCURSOR h) {
  const cursor_object *c = g_cursors.get(h);
  return c ? c->system : 0;
}

const QImage *pf_cursor_image(HCURSOR h, QPoint *hotspot) {
  const cursor_object *c = g_cursors.get(h);
  if (!c || c->image.isNull()) return nullptr;
  if (hotspot) *hotspot = c->hotspot;
  return &c->image;
}

BOOL DrawIcon(HDC dc, int x, int y, HICON icon) {
  const cursor_object *c = g_cursors.get(icon);
  pf::gdi_dc *d = pf::gdi_dc_of(dc);
  if (!c || !d) return FALSE;
  if (c->image.isNull()) return TRUE;
  QPoint at = pf::lp_to_dp(d->st, x, y);
  pf::style_painter sp(dc);
  if (sp.ok()) sp.p().drawImage(at, c->image);
  return TRUE;
}

HCURSOR SetCursor(HCURSOR cursor) {
  HCURSOR old = g_current;
  if (cursor != g_current) {
    g_current = cursor;
    pf::qt_set_cursor_shape(cursor);
  }
  return old;
}

QPoint pf::cursor_pos() {
  if (pf_test_mode()) return g_virtual_pointer;
  return QCursor::pos();
}

void pf::cursor_set_pos(QPoint p) {
  QSize s = pf::desktop_size();
  p.setX(std::clamp(p.x(), 0, s.width() - 1));
  p.setY(std::clamp(p.y(), 0, s.height() - 1));
  g_virtual_pointer = p;
}

BOOL GetCursorPos(POINT *pt) {
  if (!pt) return FALSE;
  QPoint p = pf::cursor_pos();
  *pt = POINT{p.x(), p.y()};
  return TRUE;
}

BOOL SetCursorPos(int x, int y) {
  pf::cursor_set_pos(QPoint(x, y));
  if (!pf_test_mode()) QCursor::setPos(x, y);  // Qt reports the move
  else {
    pf::input_event e(pf::input_kind::mouse_move);
    e.screen = pf::cursor_pos();
    pf::input_push(e);
  }
  return TRUE;
}
