// GDI objects: pens, brushes, fonts, bitmaps and regions in one handle
// table; creation, selection into DCs, deletion and GetObject; the region
// operations.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/codepage.h"
#include "platform/gdi.h"
#include "platform/gdi_internal.h"
#include "platform/handles.h"
#include "platform/kernel.h"

namespace pf {

// Creates, looks up, combines and deletes GDI objects, which share one handle table and are told
// apart by their type tag. The create functions clean up their input, fill a gdi_object and hand
// it to the table, which gives back the handle; later calls turn that handle into a pointer
// through gdi_obj, and a failed lookup becomes 0, FALSE or ERROR. A selection count on each
// object, kept by gdi_hold, makes DeleteObject refuse an object still in use. Bitmaps hold 32-bit
// pixels even when created as monochrome, and regions are QRegion values.
handle_table<gdi_object> &gdi_objects();

namespace {

// Only grows: deleting an object does not lower it, and the shared default bitmap is not counted
// because it bypasses add_object.
size_t g_created = 0;
HBITMAP g_default_bitmap = 0;

HGDIOBJ add_object(std::unique_ptr<gdi_object> o) {
  ++g_created;
  return gdi_objects().add(std::move(o));
}

bool is_stock(HGDIOBJ h) { return h >= PF_STOCK_BASE && h < PF_STOCK_BASE + PF_STOCK_OBJECT_COUNT; }

}  // namespace

// With type 0 an object of whatever type is accepted. The table keeps ownership, so the pointer
// must not be used once the handle is removed.
gdi_object *gdi_obj(HGDIOBJ h, int type) {
  gdi_object *o = gdi_objects().get(h);
  if (o && type && o->type != type) return nullptr;
  return o;
}

void gdi_hold(HGDIOBJ h, int delta) {
  gdi_object *o = gdi_obj(h);
  if (!o) return;
  o->selected += delta;
  // The owning DC is forgotten only when the last hold ends, since a saved state may still hold
  // the bitmap after the DC has selected another.
  if (o->type == GDI_BITMAP && o->selected == 0) o->bitmap_dc = 0;
}

HBITMAP default_bitmap() {
  // Made on first use, and made again if the stored handle no longer resolves to a bitmap.
  if (!gdi_obj(g_default_bitmap, GDI_BITMAP)) {
    auto o = std::make_unique<gdi_object>();
    o->type = GDI_BITMAP;
    o->mono = true;
    o->permanent = true;
    o->image = std::make_unique<QImage>(1, 1, QImage::Format_RGB32);
    o->image->fill(0xFFFFFFFFu);
    g_default_bitmap = gdi_objects().add(std::move(o));
  }
  return g_default_bitmap;
}

}  // namespace pf

using namespace pf;

HPEN CreatePen(int style, int width, COLORREF color) {
  LOGPEN lp{UINT(style), POINT{width, 0}, color};
  return CreatePenIndirect(&lp);
}

HPEN CreatePenIndirect(const LOGPEN *lp) {
  if (!lp) return 0;
  auto o = std::make_unique<gdi_object>();
  o->type = GDI_PEN;
  o->pen = *lp;
  // The style is unsigned here, so a negative style passed to CreatePen arrives as a huge value
  // and also becomes solid.
  if (o->pen.lopnStyle > PS_INSIDEFRAME) o->pen.lopnStyle = PS_SOLID;
  if (o->pen.lopnWidth.x < 0) o->pen.lopnWidth.x = -o->pen.lopnWidth.x;
  return add_object(std::move(o));
}

HBRUSH CreateSolidBrush(COLORREF color) {
  LOGBRUSH lb{BS_SOLID, color, 0};
  return CreateBrushIndirect(&lb);
}

HBRUSH CreateBrushIndirect(const LOGBRUSH *lb) {
  if (!lb) return 0;
  auto o = std::make_unique<gdi_object>();
  o->type = GDI_BRUSH;
  o->brush = *lb;
  // Brush styles this GDI does not paint (patterns, DIB patterns) fill solid.
  if (o->brush.lbStyle == BS_HATCHED && (o->brush.lbHatch < HS_HORIZONTAL || o->brush.lbHatch > HS_DIAGCROSS))
    o->brush.lbStyle = BS_SOLID;
  // Only the style changes, so the fill uses whatever lbColor holds. An invalid hatch given to
  // CreateBrushIndirect ends up solid too, while CreateHatchBrush rejects it with 0.
  if (o->brush.lbStyle > BS_HATCHED) o->brush.lbStyle = BS_SOLID;
  return add_object(std::move(o));
}

HBRUSH CreateHatchBrush(int style, COLORREF color) {
  if (style < HS_HORIZONTAL || style > HS_DIAGCROSS) return 0;
  LOGBRUSH lb{BS_HATCHED, color, style};
  return CreateBrushIndirect(&lb);
}

HFONT CreateFontIndirect(const LOGFONT *lf) {
  if (!lf) return 0;
  auto o = std::make_unique<gdi_object>();
  o->type = GDI_FONT;
  o->font = *lf;
  // The caller's face name may fill the whole array without a terminator, so the last byte is
  // forced to zero.
  o->font.lfFaceName[LF_FACESIZE - 1] = 0;
  return add_object(std::move(o));
}

HFONT CreateFont(int height, int width, int escapement, int orientation, int weight, BYTE italic,
                 BYTE underline, BYTE strike_out, BYTE charset, BYTE out_precision,
                 BYTE clip_precision, BYTE quality, BYTE pitch_and_family, LPCSTR face) {
  LOGFONT lf{};
  lf.lfHeight = int16_t(height);
  lf.lfWidth = int16_t(width);
  lf.lfEscapement = int16_t(escapement);
  lf.lfOrientation = int16_t(orientation);
  lf.lfWeight = int16_t(weight);
  lf.lfItalic = italic;
  lf.lfUnderline = underline;
  lf.lfStrikeOut = strike_out;
  lf.lfCharSet = charset;
  lf.lfOutPrecision = out_precision;
  lf.lfClipPrecision = clip_precision;
  lf.lfQuality = quality;
  lf.lfPitchAndFamily = pitch_and_family;
  // At most LF_FACESIZE - 1 characters are copied into the zeroed structure, so a longer name is
  // cut and still terminated. A null face leaves the name empty.
  if (face) std::strncpy(lf.lfFaceName, face, LF_FACESIZE - 1);
  return CreateFontIndirect(&lf);
}

namespace {

HRGN add_region(const QRegion &r) {
  auto o = std::make_unique<gdi_object>();
  o->type = GDI_REGION;
  o->region = r;
  return add_object(std::move(o));
}

int region_kind(const QRegion &r) {
  // Emptiness is tested first, as an empty region has no rectangles and would otherwise count as
  // complex. An L shape needs two rectangles and is complex.
  return r.isEmpty() ? NULLREGION : r.rectCount() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

// The rectangle between two corners, right and bottom exclusive, as pixels.
QRect corner_rect(int left, int top, int right, int bottom) {
  int l = std::min(left, right), r = std::max(left, right);
  int t = std::min(top, bottom), b = std::max(top, bottom);
  // QRect built from two points includes both, hence the - 1. Corners x = 10 and x = 4 give pixels
  // 4 to 9, width 6; equal corners give width 0, an empty rectangle.
  return QRect(QPoint(l, t), QPoint(r - 1, b - 1));
}

}  // namespace

HRGN CreateRectRgn(int left, int top, int right, int bottom) {
  return add_region(QRegion(corner_rect(left, top, right, bottom)));
}

HRGN CreateRectRgnIndirect(const RECT *r) {
  return r ? CreateRectRgn(r->left, r->top, r->right, r->bottom) : 0;
}

HRGN CreateRoundRectRgn(int left, int top, int right, int bottom, int cw, int ch) {
  QRect r = corner_rect(left, top, right, bottom);
  if (r.isEmpty()) return add_region(QRegion());
  // QRect's right and bottom are inclusive, so 1 is added to return to the exclusive edges
  // round_box_region takes.
  return add_region(round_box_region(r.left(), r.top(), r.right() + 1, r.bottom() + 1, std::abs(cw), std::abs(ch)));
}

HRGN CreateEllipticRgn(int left, int top, int right, int bottom) {
  // An ellipse is a rounded rectangle whose corner size equals the whole box, leaving no straight
  // edges.
  return CreateRoundRectRgn(left, top, right, bottom, std::abs(right - left), std::abs(bottom - top));
}

HRGN CreateEllipticRgnIndirect(const RECT *r) {
  return r ? CreateEllipticRgn(r->left, r->top, r->right, r->bottom) : 0;
}

HRGN CreatePolygonRgn(const POINT *points, int count, int mode) {
  if (!points || count < 2 || (mode != ALTERNATE && mode != WINDING)) return 0;
  std::vector<QPoint> pts;
  for (int i = 0; i < count; ++i) pts.emplace_back(points[i].x, points[i].y);
  return add_region(polygon_region(pts, mode));
}

int CombineRgn(HRGN dst, HRGN a, HRGN b, int op) {
  gdi_object *d = gdi_obj(dst, GDI_REGION), *ra = gdi_obj(a, GDI_REGION);
  // RGN_COPY ignores b; pointing rb at the first source lets the check below pass even when b is
  // 0.
  gdi_object *rb = op == RGN_COPY ? ra : gdi_obj(b, GDI_REGION);
  if (!d || !ra || !rb) return ERROR;
  QRegion r;
  switch (op) {
    case RGN_AND: r = ra->region & rb->region; break;
    case RGN_OR: r = ra->region | rb->region; break;
    case RGN_XOR: r = ra->region ^ rb->region; break;
    case RGN_DIFF: r = ra->region - rb->region; break;
    case RGN_COPY: r = ra->region; break;
    default: return ERROR;
  }
  // The result is built apart and stored last, so dst may also be a source, and an unknown op
  // leaves it unchanged.
  d->region = r;
  return region_kind(r);
}

int OffsetRgn(HRGN rgn, int dx, int dy) {
  gdi_object *o = gdi_obj(rgn, GDI_REGION);
  if (!o) return ERROR;
  o->region.translate(dx, dy);
  return region_kind(o->region);
}

int GetRgnBox(HRGN rgn, RECT *out) {
  gdi_object *o = gdi_obj(rgn, GDI_REGION);
  if (!o || !out) return ERROR;
  QRect b = o->region.boundingRect();
  *out = o->region.isEmpty() ? RECT{0, 0, 0, 0} : RECT{b.left(), b.top(), b.right() + 1, b.bottom() + 1};
  return region_kind(o->region);
}

BOOL PtInRegion(HRGN rgn, int x, int y) {
  gdi_object *o = gdi_obj(rgn, GDI_REGION);
  return o && o->region.contains(QPoint(x, y));
}

BOOL EqualRgn(HRGN a, HRGN b) {
  gdi_object *ra = gdi_obj(a, GDI_REGION), *rb = gdi_obj(b, GDI_REGION);
  return ra && rb && ra->region == rb->region;
}

HBITMAP CreateCompatibleBitmap(HDC, int width, int height) {
  // The DC is ignored: the bitmap is 32-bit whatever it is. The size limits also apply to
  // CreateBitmap and pf_gdi_load_png, which allocate through here.
  if (width <= 0 || height <= 0 || width > 32767 || height > 32767) return 0;
  auto o = std::make_unique<gdi_object>();
  o->type = GDI_BITMAP;
  o->image = std::make_unique<QImage>(width, height, QImage::Format_RGB32);
  if (o->image->isNull()) return 0;
  o->image->fill(0xFF000000u);
  return add_object(std::move(o));
}

HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bits_per_pixel, const void *bits) {
  if (planes != 1 || (bits_per_pixel != 1 && bits_per_pixel != 32)) return 0;
  HBITMAP h = CreateCompatibleBitmap(0, width, height);
  gdi_object *o = gdi_obj(h, GDI_BITMAP);
  if (!o) return 0;
  o->mono = bits_per_pixel == 1;
  if (!bits) return h;
  const uint8_t *b = static_cast<const uint8_t *>(bits);
  for (int y = 0; y < height; ++y) {
    QRgb *row = reinterpret_cast<QRgb *>(o->image->scanLine(y));
    if (o->mono) {
      // Monochrome rows are padded to 16 bits: width 17 gives (32 / 16) * 2 = 4 bytes. The
      // leftmost pixel is the high bit of its byte, and a set bit is white.
      int stride = ((width + 15) / 16) * 2;
      for (int x = 0; x < width; ++x)
        row[x] = (b[y * stride + x / 8] >> (7 - x % 8)) & 1 ? 0xFFFFFFFFu : 0xFF000000u;
    } else {
      std::memcpy(row, b + size_t(y) * width * 4, size_t(width) * 4);
      // The top byte is forced to 0xFF, so the source's fourth byte is dropped and pixels stay
      // opaque.
      for (int x = 0; x < width; ++x) row[x] |= 0xFF000000u;
    }
  }
  return h;
}

BOOL DeleteObject(HGDIOBJ h) {
  gdi_object *o = gdi_obj(h);
  if (!o) return FALSE;
  // Permanent objects report success but stay in the table, so callers may delete them without
  // harm.
  if (is_stock(h) || o->permanent) return TRUE;
  if (o->selected > 0) return FALSE;
  // Runs before the removal, while the handle still names the object.
  mf_rec_forget(h);
  return gdi_objects().remove(h);
}

int GetObject(HGDIOBJ h, int size, void *buf) {
  gdi_object *o = gdi_obj(h);
  if (!o || !buf || size <= 0) return 0;
  auto copy = [&](const void *src, size_t n) {
    // A short buffer receives only the leading bytes, and the return value is the number copied,
    // not the full size.
    size_t k = std::min(n, size_t(size));
    std::memcpy(buf, src, k);
    return int(k);
  };
  switch (o->type) {
    case GDI_PEN: return copy(&o->pen, sizeof o->pen);
    case GDI_BRUSH: return copy(&o->brush, sizeof o->brush);
    case GDI_FONT: return copy(&o->font, sizeof o->font);
    case GDI_BITMAP: {
      // Describes the bitmap in its created depth, not its 32-bit storage: width 17 reports 4
      // bytes per row when monochrome, 68 otherwise. The bits pointer is null.
      BITMAP bm{0, o->image->width(), o->image->height(),
                o->mono ? ((o->image->width() + 15) / 16) * 2 : o->image->width() * 4, 1,
                BYTE(o->mono ? 1 : 32), nullptr};
      return copy(&bm, sizeof bm);
    }
    default: return 0;
  }
}

size_t pf_gdi_object_count() {
  // The default bitmap appears on first use, so it is left out to keep the count from shifting
  // when it does.
  return gdi_objects().live() - (gdi_obj(g_default_bitmap, GDI_BITMAP) ? 1 : 0);
}
size_t pf_gdi_objects_created() { return g_created; }

BOOL pf_gdi_save_png(HBITMAP bm, LPCSTR path) {
  gdi_object *o = gdi_obj(bm, GDI_BITMAP);
  if (!o || !path) return FALSE;
  return o->image->save(QString::fromStdString(ansi_to_utf8(path)), "PNG");
}

HBITMAP pf_gdi_load_png(LPCSTR path) {
  if (!path) return 0;
  QImage img(QString::fromStdString(ansi_to_utf8(path)), "PNG");
  if (img.isNull()) return 0;
  // Other code here writes rows as 32-bit pixels, so the file's format is converted before the
  // image is stored; the bitmap counts as 32-bit even if the file was monochrome.
  img = img.convertToFormat(QImage::Format_RGB32);
  HBITMAP bm = CreateCompatibleBitmap(0, img.width(), img.height());
  if (gdi_object *o = gdi_obj(bm, GDI_BITMAP)) *o->image = img;
  return bm;
}
