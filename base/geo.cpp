// Geometry of the world space: rectangles, points, hit tests,
// intersections, measures, transformations and B-spline curves.
//
// Differences and comparisons are computed in 64 bits so that they hold
// for every int32 input; values stored back into records are cut to 32
// bits (they wrap, as the original's long arithmetic did).
#include "base/geo.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// Computes on int32 rectangles, points, segments, ellipses and curves, keeping no state of its
// own. Sums are widened to 64 bits and usually come back through this function, which keeps the
// low 32 bits. Larger tests build on smaller ones: a curve is sampled into a polyline, and a
// polyline is tested segment by segment. Curve samples come from one generator that feeds either a
// point list or a callback. Rotation, direction angles, ellipse points and curves read the tables
// of the fixed-point module, so fix_tables_init must have run before them.
int32_t wrap(int64_t v) { return int32_t(uint32_t(uint64_t(v))); }

// A double truncated toward zero into int32, saturating; NaN gives 0.
int32_t trunc_i32(double v) {
  if (!(v == v)) return 0;
  // Converting a double outside the int32 range is undefined in C++, so the limits are tested
  // before the cast.
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return int32_t(v);
}

int64_t abs64(int64_t v) { return v < 0 ? -v : v; }

// The square of v as a 32-bit integer product: computed in 64 bits and cut
// to 32 bits the way the original's long multiply wrapped.
int32_t square32(int32_t v) { return wrap(int64_t(v) * v); }

bool in_range(int64_t v, int64_t lo, int64_t hi) { return lo <= v && v <= hi; }

}  // namespace

// ---- Rectangles ------------------------------------------------------------

void geo_rect_set(geo_rect *r, int32_t x_min, int32_t y_min, int32_t x_max, int32_t y_max) {
  *r = geo_rect{x_min, y_min, x_max, y_max};
}

void geo_rect_offset(geo_rect *r, int32_t dx, int32_t dy) {
  r->x_min = wrap(int64_t(r->x_min) + dx);
  r->x_max = wrap(int64_t(r->x_max) + dx);
  r->y_min = wrap(int64_t(r->y_min) + dy);
  r->y_max = wrap(int64_t(r->y_max) + dy);
}

// Positive amounts shrink the rectangle and negative ones grow it. Nothing stops the edges from
// crossing: insetting a width of 10 by 6 leaves x_min 2 above x_max, which geo_rect_is_empty
// reports as empty.
void geo_rect_inset(geo_rect *r, int32_t dx, int32_t dy) {
  r->x_min = wrap(int64_t(r->x_min) + dx);
  r->y_min = wrap(int64_t(r->y_min) + dy);
  r->x_max = wrap(int64_t(r->x_max) - dx);
  r->y_max = wrap(int64_t(r->y_max) - dy);
}

geo_bool geo_rect_intersect(geo_rect *out, const geo_rect *a, const geo_rect *b) {
  geo_rect r{std::max(a->x_min, b->x_min), std::max(a->y_min, b->y_min),
             std::min(a->x_max, b->x_max), std::min(a->y_max, b->y_max)};
  // For disjoint rectangles the larger minimum lies above the smaller maximum. Pulling it down
  // gives an ordered rectangle of zero size: 0..10 with 20..30 becomes 10..10, and the result is
  // 0.
  r.x_min = std::min(r.x_min, r.x_max);
  r.y_min = std::min(r.y_min, r.y_max);
  *out = r;
  return !geo_rect_is_empty(&r);
}

// Empty rectangles are not skipped: one at 0, 0, 0, 0 still stretches the union to the origin.
void geo_rect_union(geo_rect *out, const geo_rect *a, const geo_rect *b) {
  *out = geo_rect{std::min(a->x_min, b->x_min), std::min(a->y_min, b->y_min),
                  std::max(a->x_max, b->x_max), std::max(a->y_max, b->y_max)};
}

void geo_rect_normalize(geo_rect *r) {
  if (r->x_min > r->x_max) std::swap(r->x_min, r->x_max);
  if (r->y_min > r->y_max) std::swap(r->y_min, r->y_max);
}

geo_bool geo_rect_equal(const geo_rect *a, const geo_rect *b) {
  return a->x_min == b->x_min && a->y_min == b->y_min && a->x_max == b->x_max &&
         a->y_max == b->y_max;
}

// Equal edges already count as empty here, whereas geo_rect_contains_point includes all four edges
// and so can still accept a point on a rectangle of zero width.
geo_bool geo_rect_is_empty(const geo_rect *r) {
  return r->x_min >= r->x_max || r->y_min >= r->y_max;
}

namespace {

// One axis of geo_rect_move_inside.
void move_inside_axis(int32_t *lo, int32_t *hi, int32_t b_lo, int32_t b_hi) {
  int64_t size = std::min(int64_t(*hi) - *lo, int64_t(b_hi) - b_lo);
  if (*lo < b_lo) {
    *lo = b_lo;
    *hi = wrap(b_lo + size);
  }
  if (*hi > b_hi) {
    *hi = b_hi;
    *lo = wrap(b_hi - size);
  }
}

}  // namespace

void geo_rect_move_inside(geo_rect *r, const geo_rect *bounds) {
  move_inside_axis(&r->x_min, &r->x_max, bounds->x_min, bounds->x_max);
  move_inside_axis(&r->y_min, &r->y_max, bounds->y_min, bounds->y_max);
}

void geo_rect_bound_points(geo_rect *out, const geo_point *points, uint16_t count) {
  if (count == 0) {
    *out = geo_rect{0, 0, 0, 0};
    return;
  }
  // Starting from the first point rather than from zeros keeps the origin out of the result when
  // no point lies there.
  geo_rect r{points[0].x, points[0].y, points[0].x, points[0].y};
  for (uint16_t i = 1; i < count; ++i) {
    r.x_min = std::min(r.x_min, points[i].x);
    r.y_min = std::min(r.y_min, points[i].y);
    r.x_max = std::max(r.x_max, points[i].x);
    r.y_max = std::max(r.y_max, points[i].y);
  }
  *out = r;
}

// ---- Points ----------------------------------------------------------------

void geo_point_set(geo_point *p, int32_t x, int32_t y) { *p = geo_point{x, y}; }

geo_bool geo_point_equal(const geo_point *a, const geo_point *b) {
  return a->x == b->x && a->y == b->y;
}

void geo_point_offset(geo_point *p, int32_t dx, int32_t dy) {
  p->x = wrap(int64_t(p->x) + dx);
  p->y = wrap(int64_t(p->y) + dy);
}

void geo_point_clamp(geo_point *p, const geo_rect *r) {
  if (p->x < r->x_min) p->x = r->x_min;
  if (p->x > r->x_max) p->x = r->x_max;
  if (p->y < r->y_min) p->y = r->y_min;
  if (p->y > r->y_max) p->y = r->y_max;
}

// ---- Hit tests -------------------------------------------------------------

geo_bool geo_rect_contains_point(const geo_rect *r, const geo_point *p) {
  return in_range(p->x, r->x_min, r->x_max) && in_range(p->y, r->y_min, r->y_max);
}

geo_bool geo_rect_outline_hit(const geo_rect *r, const geo_point *p, const geo_point *t) {
  // Near a vertical side the y test alone decides. Returning at once loses no hit on a horizontal
  // side, because such a hit also needs y within the same widened range.
  if (abs64(int64_t(p->x) - r->x_min) <= t->x || abs64(int64_t(p->x) - r->x_max) <= t->x)
    return in_range(p->y, int64_t(r->y_min) - t->y, int64_t(r->y_max) + t->y);
  if (abs64(int64_t(p->y) - r->y_min) <= t->y || abs64(int64_t(p->y) - r->y_max) <= t->y)
    return in_range(p->x, int64_t(r->x_min) - t->x, int64_t(r->x_max) + t->x);
  return 0;
}

// With flag 1 the line is horizontal at y = c and out receives two x values; with another flag it
// is vertical at x = c and out receives two y values. In a rectangle 0..200 by 0..100, flag 1 and
// c = 20 give h = 50, g = 100 and e = -30, so f is 0.64 and the chord runs from about 20 to 180.
void geo_ellipse_chord(int16_t flag, const geo_rect *r, int32_t c, int32_t out[2]) {
  // across: the axis the line cuts; along: the axis of the returned pair.
  int32_t across_min = flag == 1 ? r->y_min : r->x_min;
  int32_t across_max = flag == 1 ? r->y_max : r->x_max;
  int32_t along_min = flag == 1 ? r->x_min : r->y_min;
  int32_t along_max = flag == 1 ? r->x_max : r->y_max;
  int64_t h = (int64_t(across_max) - across_min) >> 1;
  int64_t g = (int64_t(along_max) - along_min) >> 1;
  // h is the divisor below, and a span of 0 or 1 halves to 0.
  if (h <= 0) {
    out[0] = out[1] = 0;
    return;
  }
  double e = double(int64_t(c) - (across_min + h));
  double f = 1 - e * e / (double(h) * double(h));
  int64_t o = f > 0 ? g - trunc_i32(std::sqrt(f) * double(g)) : 0;
  out[0] = wrap(along_min + o);
  out[1] = wrap(along_max - o);
}

// The box test comes first because geo_ellipse_chord does not report that a line misses the
// ellipse. The point must then lie on the horizontal chord at its own height, ends included.
geo_bool geo_ellipse_contains_point(const geo_rect *r, const geo_point *p) {
  if (!geo_rect_contains_point(r, p)) return 0;
  int32_t x[2];
  geo_ellipse_chord(1, r, p->y, x);
  return x[0] <= p->x && p->x <= x[1];
}

geo_bool geo_ellipse_outline_hit(const geo_rect *r, const geo_point *p, const geo_point *t) {
  int32_t cx = wrap((int64_t(r->x_min) + r->x_max) / 2);
  int32_t cy = wrap((int64_t(r->y_min) + r->y_max) / 2);
  int32_t a = wrap(int64_t(r->x_max) - cx), b = wrap(int64_t(r->y_max) - cy);
  int64_t l[2], rr[2];
  if (b < t->y) {
    l[0] = l[1] = r->x_min;
    rr[0] = rr[1] = r->x_max;
  } else {
    // Heights are taken relative to the centre, where the ellipse equation needs no offset. Each
    // gives a half width d, and so one x on the left arc and one on the right.
    int32_t y[2] = {wrap(int64_t(p->y) - t->y - cy), wrap(int64_t(p->y) + t->y - cy)};
    int32_t b2 = square32(b);
    for (int i = 0; i < 2; ++i) {
      int64_t d = 0;
      // b2 is 0 not only for b = 0 but also for b = 65536, whose square wraps to 0 in 32 bits; d
      // then stays 0 instead of being divided by zero.
      if (b2 != 0) {
        double f = 1 - double(square32(y[i])) / double(b2);
        if (f > 0) d = trunc_i32(std::sqrt(f) * a);
      }
      l[i] = cx - d;
      rr[i] = cx + d;
    }
  }
  // The y span p.y +- t.dy holds p.y whenever the tolerance is not negative.
  bool y_in = in_range(p->y, int64_t(p->y) - t->y, int64_t(p->y) + t->y);
  if (!y_in) return 0;
  // The height nearer the centre has the wider chord, so the two ends can arrive in either order
  // and are sorted here.
  auto within = [&](int64_t e1, int64_t e2) {
    return in_range(p->x, std::min(e1, e2), std::max(e1, e2));
  };
  return within(l[0] - t->x, l[1] + t->x) || within(rr[0] - t->x, rr[1] + t->x);
}

// The point must first lie in the segment's box widened by the tolerance, which rejects points
// beyond the ends. The line is then evaluated at the point's position on the longer axis. From 0,0
// to 100,200 with p = 52,100, the slope 0x8000 gives x = 50, a hit for a tolerance of 2 or more.
geo_bool geo_segment_hit(const geo_point *p1, const geo_point *p2, const geo_point *p,
                         const geo_point *t) {
  if (!in_range(p->x, int64_t(std::min(p1->x, p2->x)) - t->x,
                int64_t(std::max(p1->x, p2->x)) + t->x) ||
      !in_range(p->y, int64_t(std::min(p1->y, p2->y)) - t->y,
                int64_t(std::max(p1->y, p2->y)) + t->y))
    return 0;
  int32_t dx = wrap(int64_t(p2->x) - p1->x), dy = wrap(int64_t(p2->y) - p1->y);
  // A horizontal or vertical segment fills its own box, so the test above has settled it; this
  // also keeps zero out of the divisions.
  if (dx == 0 || dy == 0) return 1;
  // Dividing the shorter difference by the longer keeps the slope within 1, so a rounding error in
  // it is not magnified beyond the segment's length.
  if (abs64(dx) <= abs64(dy)) {
    int64_t x = p1->x + int64_t(fix_mul(wrap(int64_t(p->y) - p1->y), fix_div(dx, dy)));
    return abs64(x - p->x) <= t->x;
  }
  int64_t y = p1->y + int64_t(fix_mul(wrap(int64_t(p->x) - p1->x), fix_div(dy, dx)));
  return abs64(y - p->y) <= t->y;
}

// The first segment hit wins, numbered by its starting point. Without a hit, segment receives
// count - 1, one past the last valid number, or 0 when there are fewer than two points. A null
// segment is allowed.
geo_bool geo_polyline_hit(const geo_point *points, uint16_t count, const geo_point *p,
                          const geo_point *tol, int16_t *segment) {
  if (count < 2) {
    if (segment) *segment = 0;
    return 0;
  }
  for (uint16_t i = 0; i + 1 < count; ++i)
    if (geo_segment_hit(&points[i], &points[i + 1], p, tol)) {
      if (segment) *segment = int16_t(i);
      return 1;
    }
  if (segment) *segment = int16_t(count - 1);
  return 0;
}

geo_bool geo_polygon_contains_point(const geo_point *points, uint16_t count, const geo_rect *box,
                                    const geo_point *p) {
  geo_rect bounds;
  // A box passed in saves the scan over the points. It must enclose the polygon, since a point
  // outside it is rejected without looking at the edges.
  if (!box) {
    geo_rect_bound_points(&bounds, points, count);
    box = &bounds;
  }
  if (count == 0 || !geo_rect_contains_point(box, p)) return 0;
  // The point is inside once edges are found both to its left and to its right at its height; the
  // number of crossings plays no part.
  bool left = false, right = false;
  for (uint16_t k = 0; k < count; ++k) {
    const geo_point &a = points[k];
    // The remainder joins the last point back to the first, so the caller need not repeat it.
    const geo_point &b = points[(k + 1) % count];
    // A horizontal edge would divide by zero below.
    if (a.y == b.y) continue;
    if (!in_range(p->y, std::min(a.y, b.y), std::max(a.y, b.y))) continue;
    if (std::max(a.x, b.x) < p->x) {
      left = true;
    } else if (std::min(a.x, b.x) > p->x) {
      right = true;
    } else {
      int64_t x = a.x + int64_t(fix_mul(wrap(int64_t(p->y) - a.y),
                                        fix_div(wrap(int64_t(b.x) - a.x), wrap(int64_t(b.y) - a.y))));
      // A crossing exactly at p.x sets both flags, so a point on a slanted edge counts as inside.
      if (x <= p->x) left = true;
      if (x >= p->x) right = true;
    }
    if (left && right) return 1;
  }
  return 0;
}

geo_bool geo_curve_hit(const geo_point *control, uint16_t count, const geo_point *p,
                       const geo_point *tol) {
  std::vector<geo_point> pts;
  uint16_t n = geo_curve_generate(control, count, &pts);
  return geo_polyline_hit(pts.data(), n, p, tol, nullptr);
}

// ---- Intersections ---------------------------------------------------------

geo_bool geo_slope(int32_t x1, int32_t y1, int32_t x2, int32_t y2, double *out) {
  if (x1 == x2) return 0;
  *out = (double(y2) - y1) / (double(x2) - x1);
  return 1;
}

// Both lines are endless here; geo_segment_intersect applies the limits. Vertical lines are
// handled apart because they have no slope. Two lines that coincide report the first point given.
// Otherwise the result is truncated toward zero.
geo_bool geo_line_intersect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3,
                            int32_t x4, int32_t y4, geo_point *out) {
  double ma = 0, mb = 0;
  bool va = !geo_slope(x1, y1, x2, y2, &ma);
  bool vb = !geo_slope(x3, y3, x4, y4, &mb);
  double x, y;
  if (!va && !vb) {
    if (ma == mb) {
      if (double(y1) != y3 + (double(x1) - x3) * mb) return 0;
      *out = geo_point{x1, y1};
      return 1;
    }
    // The slopes differ, so at most one is zero. These two cases take y from the flat line and
    // divide by the other slope, as the general case divides by mb.
    if (ma == 0) {
      y = y1;
      x = x3 + (double(y1) - y3) / mb;
    } else if (mb == 0) {
      y = y3;
      x = x1 + (double(y3) - y1) / ma;
    } else {
      y = (ma * mb * x3 - ma * mb * x1 - ma * y3 + mb * y1) / (mb - ma);
      x = x3 + (y - y3) / mb;
    }
  } else if (va && !vb) {
    x = x1;
    y = y3 + (double(x1) - x3) * mb;
  } else if (!va && vb) {
    x = x3;
    y = y1 + (double(x3) - x1) * ma;
  } else {
    if (x1 != x3) return 0;
    *out = geo_point{x1, y1};
    return 1;
  }
  *out = geo_point{trunc_i32(x), trunc_i32(y)};
  return 1;
}

geo_bool geo_segment_intersect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3,
                               int32_t y3, int32_t x4, int32_t y4, geo_point *out) {
  // These four values bound the overlap of the two segments' boxes. Boxes that merely touch still
  // pass, and the crossing of the endless lines counts only when it falls within the overlap.
  int32_t lo_x = std::max(std::min(x1, x2), std::min(x3, x4));
  int32_t hi_x = std::min(std::max(x1, x2), std::max(x3, x4));
  int32_t lo_y = std::max(std::min(y1, y2), std::min(y3, y4));
  int32_t hi_y = std::min(std::max(y1, y2), std::max(y3, y4));
  if (lo_x > hi_x || lo_y > hi_y) return 0;
  geo_point c;
  if (!geo_line_intersect(x1, y1, x2, y2, x3, y3, x4, y4, &c)) return 0;
  if (!in_range(c.x, lo_x, hi_x) || !in_range(c.y, lo_y, hi_y)) return 0;
  *out = c;
  return 1;
}

geo_bool geo_polyline_crossings(const geo_point *points, uint16_t count, int32_t x1, int32_t y1,
                                int32_t x2, int32_t y2, uint16_t max, geo_point *out,
                                uint16_t *out_count) {
  uint16_t n = 0;
  // max is the capacity of out, and the search stops when it is full. Segments include their ends,
  // so a crossing at a shared corner can be stored twice.
  for (uint16_t i = 0; i + 1 < count && n < max; ++i) {
    geo_point c;
    if (geo_segment_intersect(points[i].x, points[i].y, points[i + 1].x, points[i + 1].y, x1, y1,
                              x2, y2, &c))
      out[n++] = c;
  }
  *out_count = n;
  return n > 0;
}

// ---- Measures --------------------------------------------------------------

int32_t geo_distance(const geo_point *p, const geo_point *q) {
  // Approximates the length without a square root as the longer side plus 7/16 of the shorter.
  // Sides 300 and 400 give 400 + 150 - 18 = 532, where the exact length is 500.
  int64_t dx = abs64(int64_t(p->x) - q->x), dy = abs64(int64_t(p->y) - q->y);
  int64_t lo = std::min(dx, dy), hi = std::max(dx, dy);
  return wrap(hi + (lo >> 1) - (lo >> 4));
}

int16_t geo_direction_angle(int32_t dx, int32_t dy) {
  // Differences under 100 snap to an axis, which also keeps zero out of the division. This test
  // comes first, so a very short vector yields 90 or 270.
  if (abs64(dx) < 100) return dy >= 0 ? 90 : 270;
  if (abs64(dy) < 100) return dx >= 0 ? 0 : 180;
  int32_t t = trunc_i32(double(dy) / double(dx) * 65536.0);
  int16_t a = fix_atan_deg(t);
  // The tangent is the same for opposite directions, so the sign of dy picks the half turn. For
  // 1000, -1000 the table gives 134 and the result is 314.
  return dy < 0 ? int16_t(a + 180) : a;
}

void geo_ellipse_point(const geo_rect *r, int32_t angle, geo_point *out) {
  int32_t a = angle % 360;
  fix16 s = fix_sin(a), c = fix_cos(a);
  int64_t rx = (int64_t(r->x_max) - r->x_min) / 2, ry = (int64_t(r->y_max) - r->y_min) / 2;
  int32_t radius;
  if (rx == ry) {
    radius = wrap(rx);
  } else {
    double sd = s / 65536.0, cd = c / 65536.0, x2 = double(rx) * rx, y2 = double(ry) * ry;
    // Distance from the centre to the ellipse along the given direction. With rx = 200 and ry =
    // 100, 90 degrees gives a radius of 100, which puts the point on the y_max side.
    radius = trunc_i32(std::sqrt(x2 * y2 / (sd * sd * x2 + cd * cd * y2)));
  }
  out->x = wrap(r->x_min + rx + fix_mul(radius, c));
  out->y = wrap(r->y_min + ry + fix_mul(radius, s));
}

// ---- Transformations -------------------------------------------------------

void geo_rotate_points(geo_point *points, uint16_t count, int32_t angle) {
  geo_matrix m = geo_identity_matrix;
  m.m[0] = m.m[4] = fix_cos(angle);
  m.m[3] = fix_sin(angle);
  m.m[1] = -fix_sin(angle);
  fix_transform_points(&m, count, points);
}

void geo_translate_points(geo_point *points, uint16_t count, int32_t dx, int32_t dy) {
  for (uint16_t i = 0; i < count; ++i) geo_point_offset(&points[i], dx, dy);
}

// ---- Curves ----------------------------------------------------------------

namespace {

// Generates the kept curve points in order, calling emit(point) for each;
// emit returns false to stop. Returns false when stopped.
template <class Emit>
bool curve_samples(const geo_point *P, uint16_t n, Emit emit) {
  if (n == 0) return true;
  // Two control points make a straight line, for which the ends suffice.
  if (n == 2) return emit(P[0]) && emit(P[1]);
  geo_point last{};
  bool have = false;
  for (uint16_t i = 0; i < n; ++i) {
    // Each control point gets a piece running from the midpoint with its predecessor to the
    // midpoint with its successor: for x = 0, 100, 200, from 50 to 150. Repeating the end points
    // makes the curve start and finish at them, apart from rounding.
    const geo_point &a = P[i == 0 ? 0 : i - 1], &b = P[i], &c = P[i + 1 < n ? i + 1 : i];
    for (int j = 0; j < 10; ++j) {
      fix16 w0 = geo_spline_weights[0][j], w1 = geo_spline_weights[1][j],
            w2 = geo_spline_weights[2][j];
      geo_point q{wrap(int64_t(fix_mul(a.x, w0)) + fix_mul(b.x, w1) + fix_mul(c.x, w2)),
                  wrap(int64_t(fix_mul(a.y, w0)) + fix_mul(b.y, w1) + fix_mul(c.y, w2))};
      // Distance is measured from the last point emitted, not the last computed, so small steps
      // add up until one is kept.
      if (have && abs64(int64_t(q.x) - last.x) < geo_curve_drop_distance &&
          abs64(int64_t(q.y) - last.y) < geo_curve_drop_distance)
        continue;
      if (!emit(q)) return false;
      last = q;
      have = true;
    }
  }
  // The samples stop at t = 0.9, so the end point is added here, even when it lies close to the
  // previous one.
  return emit(P[n - 1]);
}

}  // namespace

uint16_t geo_curve_generate(const geo_point *control, uint16_t count, std::vector<geo_point> *out) {
  out->clear();
  out->reserve(size_t(count) * 10 + 1);
  curve_samples(control, count, [&](const geo_point &q) {
    out->push_back(q);
    return true;
  });
  // The count is cut to 16 bits. Up to 6553 control points give at most 65531 samples and fit.
  return uint16_t(out->size());
}

mm_handle geo_curve_points(const geo_point *control, uint16_t count, geo_point **points,
                           uint16_t *out_count) {
  std::vector<geo_point> pts;
  uint16_t n = geo_curve_generate(control, count, &pts);
  // Sized for the largest possible result before any samples are dropped. The block is returned
  // still locked, with points aimed into it, and the caller takes over the handle.
  mm_handle h = mm_alloc(1, (uint32_t(count) * 10 + 1) * sizeof(geo_point));
  geo_point *p = static_cast<geo_point *>(*mm_lock(h, 1));
  std::copy(pts.begin(), pts.end(), p);
  *points = p;
  *out_count = n;
  return h;
}

int16_t geo_curve_walk(const geo_point *control, uint16_t count, geo_curve_walk_fn callback,
                       void *data) {
  geo_point prev{};
  bool have = false;
  int16_t index = 0, result = 0;
  curve_samples(control, count, [&](const geo_point &q) {
    // The first sample has no predecessor and is only remembered; each later one forms a segment
    // with prev. A callback result of 0 ends the walk and is returned. Without control points the
    // callback is not called and the result is also 0. The two points passed are valid only during
    // the call.
    if (have) {
      result = callback(&prev, &q, index++, data);
      if (result == 0) return false;
    }
    prev = q;
    have = true;
    return true;
  });
  return result;
}
