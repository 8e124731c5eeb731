// The GDI's rasteriser and primitives: lines, polylines, polygons,
// rectangles, rounded rectangles, ellipses, arcs, fills, pixels and blits,
// with Windows' coverage rules and every ROP2 on QImage bits.
//
// A primitive first builds the set of device pixels it covers (a mask over
// its bounding box, so that each pixel is set once whatever the draw mode:
// XOR drawn twice restores the image), then applies the pen or brush
// colour with the draw mode inside the DC's clip. Antialiasing never
// enters: the pixels are exactly the ones the rules below name.
//
// Coverage rules (device pixels, right and bottom exclusive as on Windows):
// - LineTo: the Bresenham pixels from the current position to the end,
//   without the end pixel. A pen wider than one pixel stamps a disc of its
//   width on each of them.
// - Rectangle, RoundRect, Ellipse (l, t, r, b): with a pen, the outline
//   lies inside [l, r - 1] x [t, b - 1] (a pen of width w covers w pixels
//   inwards) and the brush fills what is inside the outline; with the null
//   pen the brush fills [l, r - 2] x [t, b - 2]. Corners are quarter
//   ellipses of the corner size; an ellipse is a RoundRect whose corners are
//   as large as the rectangle.
// - Arc: the ellipse's outline from the start radial counter-clockwise (as
//   seen on the screen) to the end radial; equal radials give the whole
//   ellipse.
// - Polygon: pixels whose centres lie inside by the fill mode (ALTERNATE by
//   default), then the closed outline with the pen.
// - Styled pens one pixel wide (gdi.h gives the runs) count their steps
//   along each LineTo, along the segments of a Polyline or Polygon, and
//   around a Rectangle's outline clockwise from its top-left corner; the
//   outline of a RoundRect, Ellipse or Arc steps through its visible pixels
//   in angle order (clockwise from the top-left for shapes, counter-
//   clockwise from the start for arcs).
// - Hatched brushes paint the lines of their 8 x 8 pattern on the device's
//   grid and, in OPAQUE mode, the spaces in the background colour.
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/gdi.h"
#include "platform/gdi_internal.h"
#include "platform/kernel.h"
#include "platform/printer_vector.h"

namespace pf {

namespace {

uint32_t rgb_of(COLORREF c) { return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF); }
COLORREF colorref_of(QRgb p) { return RGB(qRed(p), qGreen(p), qBlue(p)); }

// The ROP2 code as a truth table: bit (2 * pen + dest) of code - 1, applied
// to every bit of the 24-bit colours.
uint32_t rop2_apply(int rop2, uint32_t p, uint32_t d) {
  unsigned t = unsigned(rop2 - 1) & 0xF;
  uint32_t r = 0;
  if (t & 1) r |= ~p & ~d;
  if (t & 2) r |= ~p & d;
  if (t & 4) r |= p & ~d;
  if (t & 8) r |= p & d;
  return r & 0xFFFFFF;
}

// The pixels a primitive covers, over its bounding box (device pixels).
struct mask {
  QRect box;
  std::vector<uint8_t> bits;
  explicit mask(const QRect &b) : box(b), bits(size_t(std::max(0, b.width())) * std::max(0, b.height())) {}
  void set(int x, int y) {
    if (box.contains(x, y)) bits[size_t(y - box.top()) * box.width() + (x - box.left())] = 1;
  }
  bool get(int x, int y) const {
    return box.contains(x, y) && bits[size_t(y - box.top()) * box.width() + (x - box.left())];
  }
  void span(int y, int x0, int x1) {  // x0..x1 inclusive
    if (y < box.top() || y > box.bottom()) return;
    x0 = std::max(x0, box.left());
    x1 = std::min(x1, box.right());
    for (int x = x0; x <= x1; ++x) bits[size_t(y - box.top()) * box.width() + (x - box.left())] = 1;
  }
};

// The box of the DC's drawable pixels in device coordinates, or an empty
// rectangle when it draws nowhere.
QRect drawable_box(gdi_dc *dc) {
  QRegion clip = dc_device_clip(dc);
  if (clip.isEmpty()) return QRect();
  return clip.boundingRect().translated(-dc->origin);
}

// Width in device pixels of the DC's pen, 0 for the null pen.
int pen_width(gdi_dc *dc, COLORREF *color) {
  gdi_object *p = gdi_obj(dc->st.pen, GDI_PEN);
  if (!p || p->pen.lopnStyle == PS_NULL) return 0;
  *color = p->pen.lopnColor;
  return std::max(1, lx_to_dx(dc->st, p->pen.lopnWidth.x));
}

// The brush h when it paints (not the null brush), else null.
const LOGBRUSH *paint_brush(HBRUSH h) {
  gdi_object *b = gdi_obj(h, GDI_BRUSH);
  if (!b || b->brush.lbStyle == BS_NULL) return nullptr;
  return &b->brush;
}

// Whether device pixel (x, y) lies on a line of the hatch.
bool hatch_at(int style, int x, int y) {
  int h = ((y % 8) + 8) % 8 == 0, v = ((x % 8) + 8) % 8 == 0;
  int f = (((x - y) % 8) + 8) % 8 == 0, b = (((x + y) % 8) + 8) % 8 == 7;
  switch (style) {
    case HS_HORIZONTAL: return h;
    case HS_VERTICAL: return v;
    case HS_FDIAGONAL: return f;
    case HS_BDIAGONAL: return b;
    case HS_CROSS: return h || v;
    case HS_DIAGCROSS: return f || b;
    default: return true;
  }
}

// Paints the mask's pixels (over box, device pixels) with the brush: a
// solid brush in its colour; a hatch's lines in its colour and, in OPAQUE
// mode, its spaces in the background colour.
void brush_apply(gdi_dc *dc, const QRect &box, const std::vector<uint8_t> &bits, const LOGBRUSH &b,
                 int rop2) {
  if (b.lbStyle != BS_HATCHED) {
    raster_apply(dc, box, bits, b.lbColor, rop2);
    return;
  }
  std::vector<uint8_t> lines(bits.size()), spaces(bits.size());
  for (int y = box.top(); y <= box.bottom(); ++y)
    for (int x = box.left(); x <= box.right(); ++x) {
      size_t i = size_t(y - box.top()) * box.width() + (x - box.left());
      if (bits[i]) (hatch_at(b.lbHatch, x, y) ? lines : spaces)[i] = 1;
    }
  raster_apply(dc, box, lines, b.lbColor, rop2);
  if (dc->st.bk_mode == OPAQUE) raster_apply(dc, box, spaces, dc->st.bk_color, rop2);
}

// The on and off runs of a styled pen one pixel wide, carried along the
// pixels of a line: step counts the pixels drawn so far.
struct styler {
  const int *runs = nullptr;  // null: solid
  int count = 0;
  int period = 0;
  int step = 0;
  // Whether the next pixel is on, and a step further.
  bool next() { return at(step++); }
  // Whether pixel n of the line is on.
  bool at(int64_t n) const {
    if (!runs) return true;
    int pos = int(((n % period) + period) % period);
    for (int i = 0; i < count; ++i) {
      if (pos < runs[i]) return i % 2 == 0;
      pos -= runs[i];
    }
    return true;
  }
};

// The styler of the DC's pen: the dashes of a styled pen one pixel wide,
// solid otherwise.
styler pen_styler(gdi_dc *dc) {
  static const int dash[] = {18, 6}, dot[] = {3, 3}, dash_dot[] = {9, 6, 3, 6},
                   dash_dot_dot[] = {9, 3, 3, 3, 3, 3};
  styler s;
  gdi_object *p = gdi_obj(dc->st.pen, GDI_PEN);
  if (!p || lx_to_dx(dc->st, p->pen.lopnWidth.x) > 1) return s;
  switch (p->pen.lopnStyle) {
    case PS_DASH: s.runs = dash; s.count = 2; break;
    case PS_DOT: s.runs = dot; s.count = 2; break;
    case PS_DASHDOT: s.runs = dash_dot; s.count = 4; break;
    case PS_DASHDOTDOT: s.runs = dash_dot_dot; s.count = 6; break;
    default: return s;
  }
  for (int i = 0; i < s.count; ++i) s.period += s.runs[i];
  return s;
}

// Sets the pixels of the thin line from a to b, b itself left out (nothing
// for a = b); each pixel is stamped with a disc of width w. With a styler
// (width 1), the pixels of its gaps go to gap instead.
void line_pixels(mask &m, QPoint a, QPoint b, int w, styler *style = nullptr, mask *gap = nullptr) {
  auto stamp = [&](int x, int y) {
    if (w <= 1) {
      if (!style || style->next()) m.set(x, y);
      else if (gap) gap->set(x, y);
      return;
    }
    int lo = -(w - 1) / 2, hi = w / 2;
    double r = w / 2.0;
    for (int dy = lo; dy <= hi; ++dy)
      for (int dx = lo; dx <= hi; ++dx)
        if ((dx - (hi + lo) / 2.0) * (dx - (hi + lo) / 2.0) +
                (dy - (hi + lo) / 2.0) * (dy - (hi + lo) / 2.0) <= r * r)
          m.set(x + dx, y + dy);
  };
  int64_t dx = std::llabs(int64_t(b.x()) - a.x()), dy = -std::llabs(int64_t(b.y()) - a.y());
  int sx = a.x() < b.x() ? 1 : -1, sy = a.y() < b.y() ? 1 : -1;
  int64_t err = dx + dy;
  int x = a.x(), y = a.y();
  // Device coordinates are 16-bit, so a line has at most 65,535 steps.
  int64_t steps = std::max(dx, -dy);
  for (int64_t i = 0; i < steps; ++i) {
    stamp(x, y);
    int64_t e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      x += sx;
    }
    if (e2 <= dx) {
      err += dx;
      y += sy;
    }
  }
}

// The bounding box of points grown by the pen width, cut to the drawable box.
QRect points_box(gdi_dc *dc, const std::vector<QPoint> &pts, int grow) {
  if (pts.empty()) return QRect();
  int64_t x0 = pts[0].x(), x1 = x0, y0 = pts[0].y(), y1 = y0;
  for (const QPoint &p : pts) {
    x0 = std::min<int64_t>(x0, p.x());
    x1 = std::max<int64_t>(x1, p.x());
    y0 = std::min<int64_t>(y0, p.y());
    y1 = std::max<int64_t>(y1, p.y());
  }
  QRect d = drawable_box(dc);
  if (d.isEmpty()) return QRect();
  x0 = std::max<int64_t>(x0 - grow, d.left());
  y0 = std::max<int64_t>(y0 - grow, d.top());
  x1 = std::min<int64_t>(x1 + grow, d.right());
  y1 = std::min<int64_t>(y1 + grow, d.bottom());
  if (x0 > x1 || y0 > y1) return QRect();
  return QRect(QPoint(int(x0), int(y0)), QPoint(int(x1), int(y1)));
}

}  // namespace

bool in_round_box(int x, int y, int x0, int y0, int x1, int y1, int cw, int ch) {
  if (x < x0 || x > x1 || y < y0 || y > y1) return false;
  cw = std::min(cw, x1 - x0 + 1);
  ch = std::min(ch, y1 - y0 + 1);
  if (cw <= 1 || ch <= 1) return true;
  double rx = (cw - 1) / 2.0, ry = (ch - 1) / 2.0;
  double cxl = x0 + rx, cxr = x1 - rx, cyt = y0 + ry, cyb = y1 - ry;
  if ((x >= cxl && x <= cxr) || (y >= cyt && y <= cyb)) return true;
  double cx = x < cxl ? cxl : cxr, cy = y < cyt ? cyt : cyb;
  double ex = (x - cx) / (rx + 0.5), ey = (y - cy) / (ry + 0.5);
  return ex * ex + ey * ey <= 1.0;
}

namespace {

// The device box of a logical rectangle, normalised: left, top, right,
// bottom with right and bottom exclusive.
QRect device_box(gdi_dc *dc, int l, int t, int r, int b, int *L, int *T, int *R, int *B) {
  QPoint p = lp_to_dp(dc->st, l, t), q = lp_to_dp(dc->st, r, b);
  *L = std::min(p.x(), q.x());
  *R = std::max(p.x(), q.x());
  *T = std::min(p.y(), q.y());
  *B = std::max(p.y(), q.y());
  QRect d = drawable_box(dc);
  return QRect(QPoint(*L, *T), QPoint(*R - 1, *B - 1)) & d;
}

bool can_draw(gdi_dc *dc) { return dc && dc_image(dc); }

// Splits a one-pixel outline by the pen's style: the pixels, ordered by
// key (their step along the outline), that fall in a gap move to gap.
// With exact set, the key is the step itself; otherwise the order of the
// keys gives the steps (the visible part of a curved outline).
template <class Key>
void style_outline(mask &outline, mask &gap, const styler &style, bool exact, Key key) {
  if (!style.runs) return;
  struct px {
    double k;
    int x, y;
  };
  std::vector<px> pts;
  for (int y = outline.box.top(); y <= outline.box.bottom(); ++y)
    for (int x = outline.box.left(); x <= outline.box.right(); ++x)
      if (outline.get(x, y)) pts.push_back({key(x, y), x, y});
  if (!exact)
    std::sort(pts.begin(), pts.end(), [](const px &a, const px &b) {
      return a.k != b.k ? a.k < b.k : a.y != b.y ? a.y < b.y : a.x < b.x;
    });
  for (size_t i = 0; i < pts.size(); ++i) {
    int64_t n = exact ? int64_t(pts[i].k) : int64_t(i);
    if (style.at(n)) continue;
    outline.bits[size_t(pts[i].y - outline.box.top()) * outline.box.width() + (pts[i].x - outline.box.left())] = 0;
    gap.set(pts[i].x, pts[i].y);
  }
}

// Paints an outline and its gaps: the pen colour on the outline, the
// background colour on the gaps in OPAQUE mode.
void pen_apply(gdi_dc *dc, const mask &outline, const mask &gap, COLORREF color) {
  raster_apply(dc, outline.box, outline.bits, color, dc->st.rop2);
  if (dc->st.bk_mode == OPAQUE && std::find(gap.bits.begin(), gap.bits.end(), 1) != gap.bits.end())
    raster_apply(dc, gap.box, gap.bits, dc->st.bk_color, dc->st.rop2);
}

// The rounded-box shapes: the outline (with the pen) and the fill.
BOOL round_shape(HDC h, int l, int t, int r, int b, int cw, int ch, uint16_t function) {
  gdi_dc *dc = gdi_dc_of(h);
  if (!dc) return FALSE;
  if (dc->kind == DC_METAFILE) {
    if (function == 0x061C)
      mf_rec(dc, function, {int16_t(ch), int16_t(cw), int16_t(b), int16_t(r), int16_t(t), int16_t(l)});
    else
      mf_rec(dc, function, {int16_t(b), int16_t(r), int16_t(t), int16_t(l)});
    return TRUE;
  }
  if (!can_draw(dc)) return TRUE;
  int L, T, R, B;
  QRect box = device_box(dc, l, t, r, b, &L, &T, &R, &B);
  int dcw = function == 0x041B ? 0 : function == 0x0418 ? R - L : lx_to_dx(dc->st, cw);
  int dch = function == 0x041B ? 0 : function == 0x0418 ? B - T : ly_to_dy(dc->st, ch);
  if (box.isEmpty()) return TRUE;
  COLORREF pen_c = 0;
  int w = pen_width(dc, &pen_c);
  const LOGBRUSH *fill = paint_brush(dc->st.brush);
  if (dc_vector_page(dc)) {
    // The pen's centre line lies half its width inside the box; without a
    // pen the fill stops a pixel short of the right and bottom edges.
    QRectF c = w ? QRectF(L + w / 2.0, T + w / 2.0, R - L - w, B - T - w) : QRectF(L, T, R - 1 - L, B - 1 - T);
    QPainterPath path;
    if (function == 0x0418)
      path.addEllipse(c);
    else if (function == 0x061C && dcw > 1 && dch > 1)
      path.addRoundedRect(c, dcw / 2.0, dch / 2.0);
    else
      path.addRect(c);
    vector_note_shape(dc, &path, w ? &path : nullptr);
  }
  mask outline(box), inside(box), gap(box);
  for (int y = box.top(); y <= box.bottom(); ++y)
    for (int x = box.left(); x <= box.right(); ++x) {
      if (w == 0) {
        if (in_round_box(x, y, L, T, R - 2, B - 2, dcw, dch)) inside.set(x, y);
        continue;
      }
      bool outer = in_round_box(x, y, L, T, R - 1, B - 1, dcw, dch);
      bool inner = in_round_box(x, y, L + w, T + w, R - 1 - w, B - 1 - w, dcw - 2 * w, dch - 2 * w);
      if (inner) inside.set(x, y);
      else if (outer) outline.set(x, y);
    }
  if (w == 1) {
    styler style = pen_styler(dc);
    if (dcw <= 1 || dch <= 1) {
      // A rectangle: the step of a pixel is its place on the outline,
      // clockwise from the top-left corner.
      int64_t W = R - 1 - L, H = B - 1 - T;
      style_outline(outline, gap, style, true, [&](int x, int y) -> double {
        if (y == T) return x - L;
        if (x == R - 1) return double(W + (y - T));
        if (y == B - 1) return double(W + H + (R - 1 - x));
        return double(2 * W + H + (B - 1 - y));
      });
    } else {
      double cx = (L + R - 1) / 2.0, cy = (T + B - 1) / 2.0;
      double a0 = std::atan2(T - cy, L - cx);
      style_outline(outline, gap, style, false, [&](int x, int y) {
        return std::fmod(std::atan2(y - cy, x - cx) - a0 + 4 * M_PI, 2 * M_PI);
      });
    }
  }
  if (fill) brush_apply(dc, box, inside.bits, *fill, dc->st.rop2);
  if (w) pen_apply(dc, outline, gap, pen_c);
  return TRUE;
}

// The pixels inside the closed polygon by the fill mode (pixel centres).
void polygon_fill(mask &m, const std::vector<QPoint> &pts, int mode) {
  size_t n = pts.size();
  struct crossing {
    double x;
    int dir;
  };
  std::vector<crossing> xs;
  for (int y = m.box.top(); y <= m.box.bottom(); ++y) {
    double yc = y + 0.5;
    xs.clear();
    for (size_t i = 0; i < n; ++i) {
      QPoint a = pts[i], b = pts[(i + 1) % n];
      if (a.y() == b.y()) continue;
      double lo = std::min(a.y(), b.y()), hi = std::max(a.y(), b.y());
      if (yc < lo || yc >= hi) continue;
      double x = a.x() + (yc - a.y()) * double(b.x() - a.x()) / double(b.y() - a.y());
      xs.push_back({x, b.y() > a.y() ? 1 : -1});
    }
    std::sort(xs.begin(), xs.end(), [](const crossing &p, const crossing &q) { return p.x < q.x; });
    int winding = 0;
    for (size_t i = 0; i + 1 < xs.size(); ++i) {
      winding += xs[i].dir;
      bool in = mode == WINDING ? winding != 0 : (i % 2) == 0;
      if (!in) continue;
      double x0 = std::ceil(xs[i].x - 0.5), x1 = std::ceil(xs[i + 1].x - 0.5) - 1;
      x0 = std::max<double>(x0, m.box.left());
      x1 = std::min<double>(x1, m.box.right());
      if (x0 <= x1) m.span(y, int(x0), int(x1));
    }
  }
}

std::vector<QPoint> device_points(gdi_dc *dc, const POINT *pts, int count) {
  std::vector<QPoint> d;
  d.reserve(size_t(std::max(0, count)));
  for (int i = 0; i < count; ++i) d.push_back(lp_to_dp(dc->st, pts[i].x, pts[i].y));
  return d;
}

// The pixels of a blit's source DC, or null when it has none.
QImage *src_image(HDC src) { return dc_image(gdi_dc_of(src)); }

}  // namespace

void raster_apply(gdi_dc *dc, const QRect &box, const std::vector<uint8_t> &bits, COLORREF color,
                  int rop2) {
  QImage *img = dc_image(dc);
  if (!img || box.isEmpty()) return;
  uint32_t p = rgb_of(color);
  QRect tbox = box.translated(dc->origin);
  for (const QRect &cr : dc_device_clip(dc)) {
    QRect r = cr & tbox;
    for (int y = r.top(); y <= r.bottom(); ++y) {
      QRgb *row = reinterpret_cast<QRgb *>(img->scanLine(y));
      const uint8_t *mrow = bits.data() + size_t(y - tbox.top()) * box.width();
      for (int x = r.left(); x <= r.right(); ++x)
        if (mrow[x - tbox.left()]) row[x] = 0xFF000000u | rop2_apply(rop2, p, row[x] & 0xFFFFFF);
    }
  }
}

namespace {

// The mask's pixels as a region (one rectangle per run of a row).
QRegion mask_region(const mask &m) {
  std::vector<QRect> rects;
  for (int y = m.box.top(); y <= m.box.bottom(); ++y)
    for (int x = m.box.left(); x <= m.box.right();) {
      if (!m.get(x, y)) {
        ++x;
        continue;
      }
      int x0 = x;
      while (x <= m.box.right() && m.get(x, y)) ++x;
      rects.emplace_back(QPoint(x0, y), QPoint(x - 1, y));
    }
  QRegion r;
  if (!rects.empty()) r.setRects(rects.data(), int(rects.size()));
  return r;
}

}  // namespace

QRegion round_box_region(int l, int t, int r, int b, int cw, int ch) {
  if (r <= l || b <= t) return QRegion();
  mask m(QRect(QPoint(l, t), QPoint(r - 1, b - 1)));
  for (int y = t; y < b; ++y)
    for (int x = l; x < r; ++x)
      if (in_round_box(x, y, l, t, r - 1, b - 1, cw, ch)) m.set(x, y);
  return mask_region(m);
}

QRegion polygon_region(const std::vector<QPoint> &pts, int mode) {
  if (pts.size() < 2) return QRegion();
  int x0 = pts[0].x(), x1 = x0, y0 = pts[0].y(), y1 = y0;
  for (const QPoint &p : pts) {
    x0 = std::min(x0, p.x());
    x1 = std::max(x1, p.x());
    y0 = std::min(y0, p.y());
    y1 = std::max(y1, p.y());
  }
  if (x1 <= x0 || y1 <= y0) return QRegion();
  mask m(QRect(QPoint(x0, y0), QPoint(x1 - 1, y1 - 1)));
  polygon_fill(m, pts, mode);
  return mask_region(m);
}

QImage dib_to_image(const uint8_t *info, size_t size, const uint8_t *bits) {
  auto rd32 = [&](size_t o) { return int32_t(info[o] | info[o + 1] << 8 | info[o + 2] << 16 | uint32_t(info[o + 3]) << 24); };
  auto rd16 = [&](size_t o) { return uint16_t(info[o] | info[o + 1] << 8); };
  if (!info || size < 40 || rd32(0) < 40) return QImage();
  int32_t w = rd32(4), h = rd32(8);
  int bpp = rd16(14);
  uint32_t compression = uint32_t(rd32(16)), used = uint32_t(rd32(32));
  if (w <= 0 || w > 32767 || h == 0 || h > 32767 || h < -32767 || compression != 0) return QImage();
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24 && bpp != 32) return QImage();
  size_t colors = bpp <= 8 ? (used ? used : 1u << bpp) : 0;
  size_t header = size_t(rd32(0));
  size_t table = header + colors * 4;
  size_t stride = ((size_t(w) * bpp + 31) / 32) * 4;
  int rows = std::abs(h);
  if (!bits) {
    if (table > size || (size - table) / stride < size_t(rows)) return QImage();
    bits = info + table;
  } else if (table > size) {
    return QImage();
  }
  QImage img(w, rows, QImage::Format_RGB32);
  for (int r = 0; r < rows; ++r) {
    const uint8_t *src = bits + stride * r;
    int y = h > 0 ? rows - 1 - r : r;
    QRgb *row = reinterpret_cast<QRgb *>(img.scanLine(y));
    for (int x = 0; x < w; ++x) {
      if (bpp == 24 || bpp == 32) {
        const uint8_t *p = src + size_t(x) * (bpp / 8);
        row[x] = qRgb(p[2], p[1], p[0]);
        continue;
      }
      unsigned idx = bpp == 8 ? src[x] : bpp == 4 ? (src[x / 2] >> (x % 2 ? 0 : 4)) & 0xF
                                                  : (src[x / 8] >> (7 - x % 8)) & 1;
      if (idx >= colors) idx = 0;
      const uint8_t *c = info + header + idx * 4;
      row[x] = qRgb(c[2], c[1], c[0]);
    }
  }
  return img;
}

std::vector<uint8_t> image_to_dib(const QImage &img) {
  int w = img.width(), h = img.height();
  size_t stride = ((size_t(w) * 24 + 31) / 32) * 4;
  std::vector<uint8_t> out(40 + stride * h);
  auto wr32 = [&](size_t o, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[o + i] = uint8_t(v >> (8 * i));
  };
  wr32(0, 40);
  wr32(4, uint32_t(w));
  wr32(8, uint32_t(h));
  out[12] = 1;
  out[14] = 24;
  wr32(20, uint32_t(stride * h));
  for (int y = 0; y < h; ++y) {
    const QRgb *row = reinterpret_cast<const QRgb *>(img.constScanLine(y));
    uint8_t *dst = out.data() + 40 + stride * (h - 1 - y);
    for (int x = 0; x < w; ++x) {
      dst[x * 3] = uint8_t(qBlue(row[x]));
      dst[x * 3 + 1] = uint8_t(qGreen(row[x]));
      dst[x * 3 + 2] = uint8_t(qRed(row[x]));
    }
  }
  return out;
}

}  // namespace pf

using namespace pf;

BOOL LineTo(HDC h, int x, int y) {
  gdi_dc *dc = gdi_dc_of(h);
  if (!dc) return FALSE;
  if (dc->kind == DC_METAFILE) {
    mf_rec(dc, 0x0213, {int16_t(y), int16_t(x)});
    dc->st.pos = QPoint(x, y);
    return TRUE;
  }
  QPoint a = lp_to_dp(dc->st, dc->st.pos.x(), dc->st.pos.y()), b = lp_to_dp(dc->st, x, y);
  dc->st.pos = QPoint(x, y);
  COLORREF c = 0;
  int w = pen_width(dc, &c);
  if (!w || !can_draw(dc)) return TRUE;
  if (dc_vector_page(dc)) {
    QPainterPath s(QPointF(a) + QPointF(0.5, 0.5));
    s.lineTo(QPointF(b) + QPointF(0.5, 0.5));
    vector_note_shape(dc, nullptr, &s);
  }
  QRect box = points_box(dc, {a, b}, w);
  if (box.isEmpty()) return TRUE;
  mask m(box), gap(box);
  styler style = pen_styler(dc);
  line_pixels(m, a, b, w, &style, &gap);
  pen_apply(dc, m, gap, c);
  return TRUE;
}

BOOL Polyline(HDC h, const POINT *pts, int count) {
  gdi_dc *dc = gdi_dc_of(h);
  if (!dc || !pts || count < 2) return FALSE;
  if (dc->kind == DC_METAFILE) {
    mf_rec_poly(dc, 0x0325, pts, count);
    return TRUE;
  }
  COLORREF c = 0;
  int w = pen_width(dc, &c);
  if (!w || !can_draw(dc)) return TRUE;
  std::vector<QPoint> d = device_points(dc, pts, count);
  if (dc_vector_page(dc)) {
    QPainterPath s(QPointF(d[0]) + QPointF(0.5, 0.5));
    for (size_t i = 1; i < d.size(); ++i) s.lineTo(QPointF(d[i]) + QPointF(0.5, 0.5));
    vector_note_shape(dc, nullptr, &s);
  }
  QRect box = points_box(dc, d, w);
  if (box.isEmpty()) return TRUE;
  mask m(box), gap(box);
  styler style = pen_styler(dc);
  for (size_t i = 0; i + 1 < d.size(); ++i) line_pixels(m, d[i], d[i + 1], w, &style, &gap);
  pen_apply(dc, m, gap, c);
  return TRUE;
}

BOOL Polygon(HDC h, const POINT *pts, int count) {
  gdi_dc *dc = gdi_dc_of(h);
  if (!dc || !pts || count < 2) return FALSE;
  if (dc->kind == DC_METAFILE) {
    mf_rec_poly(dc, 0x0324, pts, count);
    return TRUE;
  }
  if (!can_draw(dc)) return TRUE;
  COLORREF pen_c = 0;
  int w = pen_width(dc, &pen_c);
  const LOGBRUSH *fill = paint_brush(dc->st.brush);
  std::vector<QPoint> d = device_points(dc, pts, count);
  if (dc_vector_page(dc)) {
    // Filled by pixel centres inside the vertices; outlined through the
    // vertex pixels' centres.
    QPainterPath f{QPointF(d[0])}, s{QPointF(d[0]) + QPointF(0.5, 0.5)};
    for (size_t i = 1; i < d.size(); ++i) {
      f.lineTo(QPointF(d[i]));
      s.lineTo(QPointF(d[i]) + QPointF(0.5, 0.5));
    }
    f.closeSubpath();
    s.closeSubpath();
    vector_note_shape(dc, &f, &s);
  }
  QRect box = points_box(dc, d, w);
  if (box.isEmpty()) return TRUE;
  mask outline(box), inside(box), gap(box);
  if (w) {
    styler style = pen_styler(dc);
    for (size_t i = 0; i < d.size(); ++i) line_pixels(outline, d[i], d[(i + 1) % d.size()], w, &style, &gap);
  }
  bool opaque_gaps = dc->st.bk_mode == OPAQUE;
  if (fill) {
    polygon_fill(inside, d, dc->st.poly_fill);
    for (size_t i = 0; i < inside.bits.size(); ++i)
      if (outline.bits[i] || (opaque_gaps && gap.bits[i])) inside.bits[i] = 0;
    brush_apply(dc, box, inside.bits, *fill, dc->st.rop2);
  }
  if (w) pen_apply(dc, outline, gap, pen_c);
  return TRUE;
}

BOOL Rectangle(HDC h, int l, int t, int r, int b) { return round_shape(h, l, t, r, b, 0, 0, 0x041B); }
BOOL RoundRect(HDC h, int l, int t, int r, int b, int cw, int ch) {
  return round_shape(h, l, t, r, b, cw, ch, 0x061C);
}
BOOL Ellipse(HDC h, int l, int t, int r, int b) { return round_shape(h, l, t, r, b, 0, 0, 0x0418); }

BOOL Arc(HDC h, int l, int t, int r, int b, int xs, int ys, int xe, int ye) {
  gdi_dc *dc = gdi_dc_of(h);
  if (!dc) return FALSE;
  if (dc->kind == DC_METAFILE) {
    mf_rec(dc, 0x0817, {int16_t(ye), int16_t(xe), int16_t(ys), int16_t(xs), int16_t(b), int16_t(r),
                        int16_t(t), int16_t(l)});
    return TRUE;
  }
  COLORREF c = 0;
  int w = pen_width(dc, &c);
  if (!w || !can_draw(dc)) return TRUE;
  int L, T, R, B;
  QRect box = device_box(dc, l, t, r, b, &L, &T, &R, &B);
  if (box.isEmpty()) return TRUE;
  QPoint s = lp_to_dp(dc->st, xs, ys), e = lp_to_dp(dc->st, xe, ye);
  double cx = (L + R - 1) / 2.0, cy = (T + B - 1) / 2.0;
  const double two_pi = 2 * M_PI;
  auto angle = [&](double x, double y) {
    double a = std::atan2(cy - y, x - cx);
    return a < 0 ? a + two_pi : a;
  };
  double a0 = angle(s.x(), s.y()), sweep = std::fmod(angle(e.x(), e.y()) - a0 + two_pi, two_pi);
  bool full = sweep == 0;
  if (dc_vector_page(dc)) {
    QRectF c(L + w / 2.0, T + w / 2.0, R - L - w, B - T - w);
    QPainterPath path;
    path.arcMoveTo(c, a0 * 180 / M_PI);
    path.arcTo(c, a0 * 180 / M_PI, full ? 360 : sweep * 180 / M_PI);
    vector_note_shape(dc, nullptr, &path);
  }
  mask m(box);
  int cw = R - L, ch = B - T;
  for (int y = box.top(); y <= box.bottom(); ++y)
    for (int x = box.left(); x <= box.right(); ++x) {
      if (!in_round_box(x, y, L, T, R - 1, B - 1, cw, ch) ||
          in_round_box(x, y, L + w, T + w, R - 1 - w, B - 1 - w, cw - 2 * w, ch - 2 * w))
        continue;
      if (full || std::fmod(angle(x, y) - a0 + two_pi, two_pi) <= sweep) m.set(x, y);
    }
  mask gap(box);
  if (w == 1)
    style_outline(m, gap, pen_styler(dc), false,
                  [&](int x, int y) { return std::fmod(angle(x, y) - a0 + two_pi, two_pi); });
  pen_apply(dc, m, gap, c);
  return TRUE;
}

int FillRect(HDC h, const RECT *r, HBRUSH brush) {
  gdi_dc *dc = gdi_dc_of(h);
  if (!dc || !r) return 0;
  if (dc->kind == DC_METAFILE) {
    // Recorded as the brush selected around a PATCOPY of the rectangle.
    HBRUSH old = SelectObject(h, brush);
    PatBlt(h, r->left, r->top, r->right - r->left, r->bottom - r->top, PATCOPY);
    if (old) SelectObject(h, old);
    return 1;
  }
  const LOGBRUSH *b = paint_brush(brush);
  if (!can_draw(dc) || !b) return 1;
  int L, T, R, B;
  QRect box = device_box(dc, r->left, r->top, r->right, r->bottom, &L, &T, &R, &B);
  if (box.isEmpty()) return 1;
  vector_note_fill(dc, QRegion(box), *b, R2_COPYPEN);
  mask m(box);
  std::fill(m.bits.begin(), m.bits.end(), 1);
  brush_apply(dc, box, m.bits, *b, R2_COPYPEN);
  return 1;
}

BOOL PatBlt(HDC h, int x, int y, int w, int hgt, DWORD rop) {
  gdi_dc *dc = gdi_dc_of(h);
  if (!dc) return FALSE;
  if (dc->kind == DC_METAFILE) {
    mf_rec(dc, 0x061D, {int16_t(rop & 0xFFFF), int16_t(rop >> 16), int16_t(hgt), int16_t(w),
                        int16_t(y), int16_t(x)});
    return TRUE;
  }
  int rop2;
  LOGBRUSH solid{BS_SOLID, 0, 0};
  const LOGBRUSH *b = &solid;
  switch (rop) {
    case PATCOPY: rop2 = R2_COPYPEN; break;
    case PATINVERT: rop2 = R2_XORPEN; break;
    case DSTINVERT: rop2 = R2_NOT; break;
    case BLACKNESS: rop2 = R2_BLACK; break;
    case WHITENESS: rop2 = R2_WHITE; break;
    default: return FALSE;
  }
  if (rop == PATCOPY || rop == PATINVERT) b = paint_brush(dc->st.brush);
  if (!b) return TRUE;
  if (!can_draw(dc)) return TRUE;
  int L, T, R, B;
  QRect box = device_box(dc, x, y, x + w, y + hgt, &L, &T, &R, &B);
  if (box.isEmpty()) return TRUE;
  vector_note_fill(dc, QRegion(box), *b, rop2);
  mask m(box);
  std::fill(m.bits.begin(), m.bits.end(), 1);
  brush_apply(dc, box, m.bits, *b, rop2);
  return TRUE;
}

BOOL StretchBlt(HDC dst, int x, int y, int w, int h, HDC src, int xs, int ys, int ws, int hs,
                DWORD rop) {
  gdi_dc *dc = gdi_dc_of(dst);
  if (!dc) return FALSE;
  if (rop == PATCOPY || rop == PATINVERT || rop == DSTINVERT || rop == BLACKNESS || rop == WHITENESS)
    return PatBlt(dst, x, y, w, h, rop);
  gdi_dc *sdc = gdi_dc_of(src);
  QImage *simg = src_image(src);
  if (!sdc || !simg) return FALSE;
  // The source rectangle in source pixels.
  QPoint s0 = lp_to_dp(sdc->st, xs, ys), s1 = lp_to_dp(sdc->st, xs + ws, ys + hs);
  bool mirror_sx = s1.x() < s0.x(), mirror_sy = s1.y() < s0.y();
  QRect srect(QPoint(std::min(s0.x(), s1.x()), std::min(s0.y(), s1.y())),
              QSize(std::abs(s1.x() - s0.x()), std::abs(s1.y() - s0.y())));
  if (srect.isEmpty()) return TRUE;
  QImage sub = simg->copy(srect);
  if (dc->kind == DC_METAFILE) {
    if (mirror_sx || mirror_sy) sub = sub.mirrored(mirror_sx, mirror_sy);
    mf_rec_stretch_dib(dc, x, y, w, h, sub, rop);
    return TRUE;
  }
  if (!can_draw(dc)) return TRUE;
  // A monochrome source paints its black in the destination's text colour
  // and its white in the background colour (a colour destination).
  const gdi_object *sbm = sdc->kind == DC_MEMORY ? gdi_obj(sdc->st.bitmap, GDI_BITMAP) : nullptr;
  const gdi_object *dbm = dc->kind == DC_MEMORY ? gdi_obj(dc->st.bitmap, GDI_BITMAP) : nullptr;
  if (sbm && sbm->mono && !(dbm && dbm->mono)) {
    auto rgb = [](COLORREF c) {
      return 0xFF000000u | (c & 0xFF) << 16 | (c & 0xFF00) | ((c >> 16) & 0xFF);
    };
    QRgb fg = rgb(dc->st.text_color), bg = rgb(dc->st.bk_color);
    for (int sy = 0; sy < sub.height(); ++sy) {
      QRgb *srow = reinterpret_cast<QRgb *>(sub.scanLine(sy));
      for (int sx = 0; sx < sub.width(); ++sx) srow[sx] = (srow[sx] & 0xFFFFFF) ? bg : fg;
    }
  }
  QPoint d0 = lp_to_dp(dc->st, x, y), d1 = lp_to_dp(dc->st, x + w, y + h);
  bool mirror_x = (d1.x() < d0.x()) != mirror_sx, mirror_y = (d1.y() < d0.y()) != mirror_sy;
  int L = std::min(d0.x(), d1.x()), T = std::min(d0.y(), d1.y());
  int W = std::abs(d1.x() - d0.x()), H = std::abs(d1.y() - d0.y());
  if (W == 0 || H == 0) return TRUE;
  vector_note_image(dc, sub, QRect(L, T, W, H), mirror_x, mirror_y, rop);
  QImage *img = dc_image(dc);
  QRect dbox = QRect(L, T, W, H).translated(dc->origin);
  for (const QRect &cr : dc_device_clip(dc)) {
    QRect r = cr & dbox;
    for (int py = r.top(); py <= r.bottom(); ++py) {
      int iy = py - dbox.top();
      int sy = int((int64_t(2 * iy + 1) * sub.height()) / (2 * int64_t(H)));
      if (mirror_y) sy = sub.height() - 1 - sy;
      const QRgb *srow = reinterpret_cast<const QRgb *>(sub.constScanLine(sy));
      QRgb *row = reinterpret_cast<QRgb *>(img->scanLine(py));
      for (int px = r.left(); px <= r.right(); ++px) {
        int ix = px - dbox.left();
        int sx = int((int64_t(2 * ix + 1) * sub.width()) / (2 * int64_t(W)));
        if (mirror_x) sx = sub.width() - 1 - sx;
        uint32_t s = srow[sx] & 0xFFFFFF, d = row[px] & 0xFFFFFF, out;
        switch (rop) {
          case SRCPAINT: out = s | d; break;
          case SRCAND: out = s & d; break;
          case SRCINVERT: out = s ^ d; break;
          case NOTSRCCOPY: out = ~s & 0xFFFFFF; break;
          default: out = s; break;
        }
        row[px] = 0xFF000000u | out;
      }
    }
  }
  return TRUE;
}

BOOL BitBlt(HDC dst, int x, int y, int w, int h, HDC src, int xs, int ys, DWORD rop) {
  gdi_dc *sdc = gdi_dc_of(src);
  // The source extent is the destination's in the source's units.
  if (sdc && sdc->kind != DC_METAFILE) {
    gdi_dc *dc = gdi_dc_of(dst);
    if (!dc) return FALSE;
    int dw = lx_to_dx(dc->st, w), dh = ly_to_dy(dc->st, h);
    QPoint s0 = lp_to_dp(sdc->st, xs, ys);
    QPoint s1 = dp_to_lp(sdc->st, s0.x() + dw, s0.y() + dh);
    return StretchBlt(dst, x, y, w, h, src, xs, ys, s1.x() - xs, s1.y() - ys, rop);
  }
  return StretchBlt(dst, x, y, w, h, src, xs, ys, w, h, rop);
}

COLORREF SetPixel(HDC h, int x, int y, COLORREF c) {
  gdi_dc *dc = gdi_dc_of(h);
  if (!dc || !can_draw(dc)) return CLR_INVALID;
  QPoint d = lp_to_dp(dc->st, x, y);
  QRect box(d, QSize(1, 1));
  vector_note_fill(dc, QRegion(box), LOGBRUSH{BS_SOLID, c, 0}, R2_COPYPEN);
  raster_apply(dc, box, {1}, c, R2_COPYPEN);
  return c & 0xFFFFFF;
}

COLORREF GetPixel(HDC h, int x, int y) {
  gdi_dc *dc = gdi_dc_of(h);
  QImage *img = dc_image(dc);
  if (!img) return CLR_INVALID;
  QPoint d = lp_to_dp(dc->st, x, y) + dc->origin;
  if (!img->rect().contains(d)) return CLR_INVALID;
  return colorref_of(img->pixel(d));
}

HBITMAP LoadBitmap(HINSTANCE inst, LPCSTR name) {
  if (!inst && IS_INTRESOURCE(name)) return system_bitmap(LOWORD(reinterpret_cast<uintptr_t>(name)));
  HRSRC res = FindResource(inst, name, RT_BITMAP);
  if (!res) return 0;
  HGLOBAL g = LoadResource(inst, res);
  if (!g) return 0;
  QImage img = dib_to_image(static_cast<const uint8_t *>(LockResource(g)), SizeofResource(inst, res));
  GlobalUnlock(g);
  FreeResource(g);
  if (img.isNull()) return 0;
  HBITMAP bm = CreateCompatibleBitmap(0, img.width(), img.height());
  if (gdi_object *o = gdi_obj(bm, GDI_BITMAP)) *o->image = img;
  return bm;
}

BOOL FillRgn(HDC h, HRGN rgn, HBRUSH brush) {
  gdi_dc *dc = gdi_dc_of(h);
  gdi_object *r = gdi_obj(rgn, GDI_REGION);
  if (!dc || !r || dc->kind == DC_METAFILE) return FALSE;
  const LOGBRUSH *b = paint_brush(brush);
  if (!b || !can_draw(dc)) return TRUE;
  QRect box = r->region.boundingRect() & drawable_box(dc);
  if (box.isEmpty()) return TRUE;
  vector_note_fill(dc, r->region, *b, R2_COPYPEN);
  mask m(box);
  for (const QRect &part : r->region)
    for (int y = part.top(); y <= part.bottom(); ++y) m.span(y, part.left(), part.right());
  brush_apply(dc, box, m.bits, *b, R2_COPYPEN);
  return TRUE;
}
