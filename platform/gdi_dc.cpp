// Device contexts: the DC table, memory DCs, information contexts, DCs over
// window buffers, the device capabilities, SaveDC/RestoreDC, the drawing
// state setters, clipping and the mapping from logical to device units.
#include <QGuiApplication>
#include <QScreen>

#include <cmath>
#include <cstring>

#include "platform/gdi.h"
#include "platform/gdi_internal.h"
#include "platform/handles.h"
#include "platform/pf_internal.h"
#include "platform/testmode.h"

namespace pf {

namespace {

// The table is built on first use and takes ownership of each gdi_dc added to it. The rest of the
// code passes HDCs around and looks the pointer up again, testing it for null.
handle_table<gdi_dc> &dcs() {
  static handle_table<gdi_dc> table;
  return table;
}

// Every object of the state counts one hold more (delta 1) or less (-1).
void hold_state(const dc_state &st, int delta) {
  gdi_hold(st.pen, delta);
  gdi_hold(st.brush, delta);
  gdi_hold(st.font, delta);
  gdi_hold(st.bitmap, delta);
}

// The new DC takes a hold on each object of its starting state, which pf_gdi_free_dc later gives
// back. Only a memory DC starts with a bitmap; the other kinds have 0 in that slot.
HDC new_dc(dc_kind kind) {
  auto dc = std::make_unique<gdi_dc>();
  dc->kind = kind;
  dc->st.pen = GetStockObject(BLACK_PEN);
  dc->st.brush = GetStockObject(WHITE_BRUSH);
  dc->st.font = GetStockObject(SYSTEM_FONT);
  dc->st.bitmap = kind == DC_MEMORY ? default_bitmap() : 0;
  hold_state(dc->st, 1);
  return dcs().add(std::move(dc));
}

// a * b / c rounded half away from zero, in 64 bits (c != 0).
int64_t mul_div(int64_t a, int64_t b, int64_t c) {
  // Adding half the divisor before dividing does the rounding, and working on absolute values
  // makes it symmetric: 5 * 1 / 2 gives (5 + 1) / 2 = 3, and -5 * 1 / 2 gives -3.
  int64_t n = a * b;
  bool neg = (n < 0) != (c < 0);
  int64_t q = (std::llabs(n) + std::llabs(c) / 2) / std::llabs(c);
  return neg ? -q : q;
}

// Device coordinates are 16-bit, as on Windows 3.x.
int clamp_int(int64_t v) { return int(std::clamp<int64_t>(v, -32768, 32767)); }

// In MM_TEXT the extents are ignored and only the origins shift a point.
bool scaled_mode(int mode) { return mode != MM_TEXT; }

}  // namespace

gdi_dc *gdi_dc_of(HDC h) { return dcs().get(h); }

// Information and metafile DCs have no pixels and give null, which the drawing code takes as
// nowhere to draw. A null dc is accepted too, so a lookup's result can be passed in unchecked.
QImage *dc_image(gdi_dc *dc) {
  if (!dc) return nullptr;
  if (dc->kind == DC_WINDOW) return dc->target;
  if (dc->kind == DC_PRINTER) return printer_page(dc->printer.get());
  if (dc->kind == DC_MEMORY) {
    gdi_object *o = gdi_obj(dc->st.bitmap, GDI_BITMAP);
    return o ? o->image.get() : nullptr;
  }
  return nullptr;
}

// The result is in image pixels. base_clip is already in them, but the selected clip is relative
// to the DC's origin and must be moved: with origin (10, 20), a clip starting at (0, 0) starts at
// image pixel (10, 20). Cutting to the image's rectangle keeps raster_apply inside the scan lines.
QRegion dc_device_clip(gdi_dc *dc) {
  QImage *img = dc_image(dc);
  if (!img) return QRegion();
  QRegion r(img->rect());
  if (dc->kind == DC_WINDOW) r &= dc->base_clip;
  if (dc->st.has_clip) r &= dc->st.clip.translated(dc->origin);
  return r;
}

// The result is relative to the DC's origin, which drawing code adds later. Neither window extent
// may be 0, as both are divisors here. In MM_LOENGLISH at 96 dpi with both origins at 0, logical
// (50, 50) gives x = 50 * 96 / 100 = 48 and y = 50 * -96 / 100 = -48. Widening to 64 bits before
// the subtraction prevents overflow; the clamp comes last.
QPoint lp_to_dp(const dc_state &st, int x, int y) {
  if (!scaled_mode(st.map_mode))
    return QPoint(clamp_int(int64_t(x) - st.window_org.x() + st.viewport_org.x()),
                  clamp_int(int64_t(y) - st.window_org.y() + st.viewport_org.y()));
  return QPoint(
      clamp_int(mul_div(int64_t(x) - st.window_org.x(), st.viewport_ext.x(), st.window_ext.x()) +
                st.viewport_org.x()),
      clamp_int(mul_div(int64_t(y) - st.window_org.y(), st.viewport_ext.y(), st.window_ext.y()) +
                st.viewport_org.y()));
}

// The inverse of lp_to_dp, dividing by the viewport extents instead. Rounding means a round trip
// can lose detail: in MM_TWIPS at 96 dpi, 1 maps to device 0 and back to 0.
QPoint dp_to_lp(const dc_state &st, int x, int y) {
  if (!scaled_mode(st.map_mode))
    return QPoint(clamp_int(int64_t(x) - st.viewport_org.x() + st.window_org.x()),
                  clamp_int(int64_t(y) - st.viewport_org.y() + st.window_org.y()));
  return QPoint(
      clamp_int(mul_div(int64_t(x) - st.viewport_org.x(), st.window_ext.x(), st.viewport_ext.x()) +
                st.window_org.x()),
      clamp_int(mul_div(int64_t(y) - st.viewport_org.y(), st.window_ext.y(), st.viewport_ext.y()) +
                st.window_org.y()));
}

// Lengths ignore the origins and lose their sign. In MM_HIMETRIC at 96 dpi, a length of 100 gives
// 9600 / 2540, rounded to 4.
int lx_to_dx(const dc_state &st, int len) {
  if (!scaled_mode(st.map_mode)) return std::abs(len);
  return clamp_int(std::llabs(mul_div(len, st.viewport_ext.x(), st.window_ext.x())));
}

// The absolute value matters even for positive lengths here, since the y viewport extent is
// negative in the metric and English modes.
int ly_to_dy(const dc_state &st, int len) {
  if (!scaled_mode(st.map_mode)) return std::abs(len);
  return clamp_int(std::llabs(mul_div(len, st.viewport_ext.y(), st.window_ext.y())));
}

int screen_dpi() {
  // A fixed value makes mapped coordinates in test mode independent of the display.
  if (pf_test_mode()) return 96;
  // Qt knows its screens only once an application object exists, so this comes before the
  // primaryScreen call.
  pf_qt_app();
  QScreen *s = QGuiApplication::primaryScreen();
  // The result is at least 1 because GetDeviceCaps divides by it.
  return s ? std::max(1, int(std::lround(s->logicalDotsPerInchY()))) : 96;
}

QSize screen_size() {
  return QSize(GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
}

HDC pf_gdi_dc_over_image(QImage *image, QPoint origin, const QRegion &clip) {
  HDC h = new_dc(DC_WINDOW);
  pf_gdi_dc_retarget(h, image, origin, clip);
  return h;
}

// The DC keeps the bare image pointer, so the caller must keep the image alive until it retargets
// or releases the DC. Pens, mapping, selected clip and saved states survive a retarget.
void pf_gdi_dc_retarget(HDC h, QImage *image, QPoint origin, const QRegion &clip) {
  gdi_dc *dc = gdi_dc_of(h);
  if (!dc || dc->kind != DC_WINDOW) return;
  dc->target = image;
  dc->origin = origin;
  dc->base_clip = clip;
}

void pf_gdi_dc_release(HDC h) { DeleteDC(h); }

HDC pf_gdi_new_dc(dc_kind kind) { return new_dc(kind); }

// Removes a DC from the table, letting go of everything it holds.
void pf_gdi_free_dc(HDC h) {
  gdi_dc *dc = gdi_dc_of(h);
  if (!dc) return;
  // Each saved state has holds of its own, taken in SaveDC, so they are given back separately from
  // the current state's.
  hold_state(dc->st, -1);
  for (const dc_state &s : dc->saved) hold_state(s, -1);
  mf_rec_end(dc);
  if (dc->printer) printer_release(dc->printer.get());
  // Removal comes last because the steps above still use dc.
  dcs().remove(h);
}

}  // namespace pf

using namespace pf;

size_t pf_gdi_dc_count() { return dcs().live(); }

// The argument is not looked at: any handle, even an invalid one, gives a memory DC with the
// default bitmap.
HDC CreateCompatibleDC(HDC) { return new_dc(DC_MEMORY); }

namespace {

// A 0 here tells CreateDC and CreateIC to try the printer instead. The display gets an information
// DC, which has no pixels to draw on.
HDC display_dc(LPCSTR driver) {
  if (!driver || strcasecmp(driver, "DISPLAY") != 0) return 0;
  return new_dc(DC_INFO);
}

}  // namespace

HDC CreateDC(LPCSTR driver, LPCSTR device, LPCSTR port, const void *devmode) {
  if (HDC h = display_dc(driver)) return h;
  return printer_create_dc(driver, device, port, devmode, true);
}

HDC CreateIC(LPCSTR driver, LPCSTR device, LPCSTR port, const void *devmode) {
  if (HDC h = display_dc(driver)) return h;
  return printer_create_dc(driver, device, port, devmode, false);
}

BOOL DeleteDC(HDC h) {
  if (!gdi_dc_of(h)) return FALSE;
  pf_gdi_free_dc(h);
  return TRUE;
}

int GetDeviceCaps(HDC h, int index) {
  gdi_dc *dc = gdi_dc_of(h);
  if (!dc) return 0;
  if (dc->printer) return printer_caps(dc->printer.get(), index);
  int dpi = screen_dpi();
  QSize size = screen_size();
  switch (index) {
    case DRIVERVERSION: return 0x030A;
    case TECHNOLOGY: return dc->kind == DC_METAFILE ? DT_METAFILE : DT_RASDISPLAY;
    // Millimetres from pixels at 25.4 per inch, in integers: 1920 pixels at 96 dpi give 1920 * 254
    // / 960 = 508.
    case HORZSIZE: return size.width() * 254 / (dpi * 10);
    case VERTSIZE: return size.height() * 254 / (dpi * 10);
    case HORZRES: return size.width();
    case VERTRES: return size.height();
    case BITSPIXEL: return 32;
    case PLANES: return 1;
    case NUMBRUSHES:
    case NUMPENS:
    case NUMCOLORS: return -1;
    case NUMFONTS: return 0;
    case RASTERCAPS: return RC_BITBLT | RC_STRETCHBLT;
    case ASPECTX:
    case ASPECTY: return 10;
    // The diagonal of a 10 by 10 pixel, 14.14, cut to an integer.
    case ASPECTXY: return 14;
    case LOGPIXELSX:
    case LOGPIXELSY: return dpi;
    default: return 0;
  }
}

int SaveDC(HDC h) {
  gdi_dc *dc = gdi_dc_of(h);
  if (!dc) return 0;
  if (dc->kind == DC_METAFILE) mf_rec(dc, 0x001E, {});
  // The copy pushed below needs its own holds, so that selecting other objects later cannot
  // release those it names. The returned depth is the level RestoreDC accepts.
  hold_state(dc->st, 1);
  dc->saved.push_back(dc->st);
  return int(dc->saved.size());
}

BOOL RestoreDC(HDC h, int level) {
  gdi_dc *dc = gdi_dc_of(h);
  if (!dc) return FALSE;
  int n = int(dc->saved.size());
  // Positive levels count from 1 at the oldest save, negative ones back from the newest. With
  // three saved, level 1 gives index 0, -1 gives 2, and -4 gives -1, which is refused.
  int index = level < 0 ? n + level : level - 1;
  if (level == 0 || index < 0 || index >= n) return FALSE;
  if (dc->kind == DC_METAFILE) mf_rec(dc, 0x0127, {int16_t(level)});
  // The restored state's holds pass to the DC; the current and the dropped
  // ones let go.
  hold_state(dc->st, -1);
  for (int i = index + 1; i < n; ++i) hold_state(dc->saved[i], -1);
  dc->st = dc->saved[index];
  // The restored level goes too: restoring level 2 of 3 leaves one saved state.
  dc->saved.resize(index);
  if (gdi_object *b = gdi_obj(dc->st.bitmap, GDI_BITMAP)) b->bitmap_dc = h;
  return TRUE;
}

// The object's type picks the slot, and the previous object is returned so that the caller can
// select it back. A region becomes the clip instead, and the result is then SelectClipRgn's region
// code, not a handle.
HGDIOBJ SelectObject(HDC h, HGDIOBJ obj) {
  gdi_dc *dc = gdi_dc_of(h);
  gdi_object *o = gdi_obj(obj);
  if (!dc || !o) return 0;
  HGDIOBJ *slot = nullptr;
  switch (o->type) {
    case GDI_PEN: slot = &dc->st.pen; break;
    case GDI_BRUSH: slot = &dc->st.brush; break;
    case GDI_FONT: slot = &dc->st.font; break;
    case GDI_BITMAP:
      if (dc->kind != DC_MEMORY) return 0;
      // A bitmap that is not permanent can be in only one DC at a time; permanent ones are exempt.
      if (!o->permanent && o->bitmap_dc && o->bitmap_dc != h) return 0;
      slot = &dc->st.bitmap;
      break;
    case GDI_REGION: return HGDIOBJ(SelectClipRgn(h, obj));
    default: return 0;
  }
  // Recording comes before the early return below, so selecting the current object again is still
  // recorded.
  if (dc->kind == DC_METAFILE) mf_rec_select(dc, obj);
  HGDIOBJ old = *slot;
  if (old == obj) return old;
  gdi_hold(obj, 1);
  if (o->type == GDI_BITMAP && !o->permanent) o->bitmap_dc = h;
  *slot = obj;
  // The old object is let go only after the slot names the new one, so the DC never refers to an
  // object it does not hold.
  gdi_hold(old, -1);
  return old;
}

int SetROP2(HDC h, int rop2) {
  gdi_dc *dc = gdi_dc_of(h);
  // rop2_apply turns the code minus 1 into a four-bit truth table, so codes outside this range
  // must not reach the state.
  if (!dc || rop2 < R2_BLACK || rop2 > R2_WHITE) return 0;
  if (dc->kind == DC_METAFILE) mf_rec(dc, 0x0104, {int16_t(rop2)});
  return std::exchange(dc->st.rop2, rop2);
}

int GetROP2(HDC h) {
  gdi_dc *dc = gdi_dc_of(h);
  return dc ? dc->st.rop2 : 0;
}

COLORREF SetTextColor(HDC h, COLORREF c) {
  gdi_dc *dc = gdi_dc_of(h);
  if (!dc) return CLR_INVALID;
  // The colour is recorded as two words, low first. 0x02123456 is recorded as 0x3456 and 0x0212,
  // while the state keeps 0x123456 without the top byte.
  if (dc->kind == DC_METAFILE) mf_rec(dc, 0x0209, {int16_t(c & 0xFFFF), int16_t(c >> 16)});
  return std::exchange(dc->st.text_color, c & 0xFFFFFF);
}

COLORREF SetBkColor(HDC h, COLORREF c) {
  gdi_dc *dc = gdi_dc_of(h);
  if (!dc) return CLR_INVALID;
  if (dc->kind == DC_METAFILE) mf_rec(dc, 0x0201, {int16_t(c & 0xFFFF), int16_t(c >> 16)});
  return std::exchange(dc->st.bk_color, c & 0xFFFFFF);
}

int SetBkMode(HDC h, int mode) {
  gdi_dc *dc = gdi_dc_of(h);
  if (!dc || (mode != OPAQUE && mode != TRANSPARENT)) return 0;
  if (dc->kind == DC_METAFILE) mf_rec(dc, 0x0102, {int16_t(mode)});
  return std::exchange(dc->st.bk_mode, mode);
}

UINT SetTextAlign(HDC h, UINT align) {
  gdi_dc *dc = gdi_dc_of(h);
  if (!dc) return 0;
  if (dc->kind == DC_METAFILE) mf_rec(dc, 0x012E, {int16_t(align)});
  return std::exchange(dc->st.text_align, align);
}

int SetPolyFillMode(HDC h, int mode) {
  gdi_dc *dc = gdi_dc_of(h);
  if (!dc || (mode != ALTERNATE && mode != WINDING)) return 0;
  if (dc->kind == DC_METAFILE) mf_rec(dc, 0x0106, {int16_t(mode)});
  return std::exchange(dc->st.poly_fill, mode);
}

int SelectClipRgn(HDC h, HRGN rgn) {
  gdi_dc *dc = gdi_dc_of(h);
  if (!dc) return ERROR;
  // No region means no selected clip, unlike an empty region, which stops all drawing.
  if (!rgn) {
    dc->st.has_clip = false;
    return SIMPLEREGION;
  }
  gdi_object *o = gdi_obj(rgn, GDI_REGION);
  if (!o) return ERROR;
  dc->st.has_clip = true;
  // The region is copied, so later changes to the region object do not affect the clip. Its
  // coordinates are device units and do not go through the mapping.
  dc->st.clip = o->region;
  return dc->st.clip.isEmpty() ? NULLREGION : dc->st.clip.rectCount() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

int IntersectClipRect(HDC h, int left, int top, int right, int bottom) {
  gdi_dc *dc = gdi_dc_of(h);
  if (!dc) return ERROR;
  if (dc->kind == DC_METAFILE) {
    // Parameters are recorded in reverse order, last argument first, as in the other records here.
    mf_rec(dc, 0x0416, {int16_t(bottom), int16_t(right), int16_t(top), int16_t(left)});
    return SIMPLEREGION;
  }
  QPoint a = lp_to_dp(dc->st, left, top), b = lp_to_dp(dc->st, right, bottom);
  // The corners are sorted because a mapping with y pointing up swaps top and bottom. QRect's
  // corners are inclusive, hence the - 1: 10 to 20 in MM_TEXT covers pixels 10 to 19, and equal
  // edges give an empty clip.
  QRect r = QRect(QPoint(std::min(a.x(), b.x()), std::min(a.y(), b.y())),
                  QPoint(std::max(a.x(), b.x()) - 1, std::max(a.y(), b.y()) - 1));
  QRegion c(r);
  if (dc->st.has_clip) c &= dc->st.clip;
  dc->st.has_clip = true;
  dc->st.clip = c;
  return c.isEmpty() ? NULLREGION : c.rectCount() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

int SetMapMode(HDC h, int mode) {
  gdi_dc *dc = gdi_dc_of(h);
  if (!dc || mode < MM_TEXT || mode > MM_ANISOTROPIC) return 0;
  if (dc->kind == DC_METAFILE) mf_rec(dc, 0x0103, {int16_t(mode)});
  int old = std::exchange(dc->st.map_mode, mode);
  // Logical units per inch of the metric and English modes; y points up.
  int units = 0;
  switch (mode) {
    case MM_LOMETRIC: units = 254; break;
    case MM_HIMETRIC: units = 2540; break;
    case MM_LOENGLISH: units = 100; break;
    case MM_HIENGLISH: units = 1000; break;
    case MM_TWIPS: units = 1440; break;
    default: break;
  }
  if (units) {
    int dpi = screen_dpi();
    // One inch is this many logical units and dpi device units, so in MM_TWIPS at 96 dpi 15 units
    // make a pixel. The isotropic and anisotropic modes reach neither branch and keep the previous
    // extents until the setters change them.
    dc->st.window_ext = QPoint(units, units);
    dc->st.viewport_ext = QPoint(dpi, -dpi);
  } else if (mode == MM_TEXT) {
    dc->st.window_ext = dc->st.viewport_ext = QPoint(1, 1);
  }
  return old;
}

int GetMapMode(HDC h) {
  gdi_dc *dc = gdi_dc_of(h);
  return dc ? dc->st.map_mode : 0;
}

namespace {

// x goes in the low word and y in the high one, negatives in two's complement: (-1, 2) gives
// 0x0002FFFF.
DWORD packed(QPoint p) { return DWORD(MAKELONG(WORD(p.x()), WORD(p.y()))); }

// The four origin and extent setters: record on a metafile DC, store, and
// return the previous value. Extents change only in the two scalable modes
// and are never 0.
DWORD set_pair(HDC h, uint16_t function, QPoint dc_state::*field, bool extent, int x, int y) {
  gdi_dc *dc = gdi_dc_of(h);
  if (!dc) return 0;
  if (dc->kind == DC_METAFILE) mf_rec(dc, function, {int16_t(y), int16_t(x)});
  QPoint old = dc->st.*field;
  if (extent) {
    // A zero extent would make mul_div divide by zero in one direction of the mapping.
    if (x == 0 || y == 0) return 0;
    // A metafile DC stores extents in any mode; on other DCs a fixed mode leaves them alone and
    // returns the current pair.
    if (dc->kind != DC_METAFILE && dc->st.map_mode != MM_ISOTROPIC &&
        dc->st.map_mode != MM_ANISOTROPIC)
      return packed(old);
  }
  dc->st.*field = QPoint(x, y);
  return packed(old);
}

}  // namespace

DWORD SetWindowOrg(HDC h, int x, int y) { return set_pair(h, 0x020B, &dc_state::window_org, false, x, y); }
DWORD SetWindowExt(HDC h, int x, int y) { return set_pair(h, 0x020C, &dc_state::window_ext, true, x, y); }
DWORD SetViewportOrg(HDC h, int x, int y) { return set_pair(h, 0x020D, &dc_state::viewport_org, false, x, y); }
DWORD SetViewportExt(HDC h, int x, int y) { return set_pair(h, 0x020E, &dc_state::viewport_ext, true, x, y); }

// Points are converted in place, without the DC's origin in the image. A count of 0 or less
// changes nothing and still succeeds.
BOOL LPtoDP(HDC h, POINT *points, int count) {
  gdi_dc *dc = gdi_dc_of(h);
  if (!dc || !points) return FALSE;
  for (int i = 0; i < count; ++i) {
    QPoint d = lp_to_dp(dc->st, points[i].x, points[i].y);
    points[i] = POINT{d.x(), d.y()};
  }
  return TRUE;
}

BOOL DPtoLP(HDC h, POINT *points, int count) {
  gdi_dc *dc = gdi_dc_of(h);
  if (!dc || !points) return FALSE;
  for (int i = 0; i < count; ++i) {
    QPoint l = dp_to_lp(dc->st, points[i].x, points[i].y);
    points[i] = POINT{l.x(), l.y()};
  }
  return TRUE;
}

DWORD MoveTo(HDC h, int x, int y) {
  gdi_dc *dc = gdi_dc_of(h);
  if (!dc) return 0;
  if (dc->kind == DC_METAFILE) mf_rec(dc, 0x0214, {int16_t(y), int16_t(x)});
  // The position is kept in logical units and LineTo maps it when it draws, so a mapping change in
  // between moves the line's start.
  QPoint old = std::exchange(dc->st.pos, QPoint(x, y));
  return packed(old);
}

// An invalid handle gives 0, the same value as position (0, 0).
DWORD GetCurrentPosition(HDC h) {
  gdi_dc *dc = gdi_dc_of(h);
  return dc ? packed(dc->st.pos) : 0;
}
