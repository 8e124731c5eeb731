// Symbol shapes: vertex lists, drawing, separators, text and outer
// rectangles, containment and flow ends of the twelve outlines.
#include "notation/symb_shape.h"

#include <cmath>
#include <cstdint>

#include "base/gfx_draw.h"

namespace {

// Turns a rectangle and a shape code into outline geometry, then uses that geometry to draw, to
// place separators and text, to test points and to find where flows end. Polygon shapes share one
// vertex-list step, while rectangular shapes, the ellipse and the band take their own branches.
// Integer sums are cut to their low 32 bits, whereas floating-point results are saturated. Drawing
// leaves its last colour and pen width in the context, so callers that care must save them. Point
// buffers passed to the vertex functions need room for SHAPE_MAX_POINTS entries when the shape is
// not known in advance.
int32_t wrap(int64_t v) { return int32_t(uint32_t(uint64_t(v))); }

// Truncates toward zero, saturating at the 32-bit limits (NaN is the
// caller's to handle; it gives 0 here).
int32_t trunc_sat(double v) {
  // NaN is the one value that differs from itself. It must be caught first because it fails both
  // range tests below and would reach the cast, which is undefined for it.
  if (!(v == v)) return 0;
  // The limits are tested before the cast because converting an out-of-range double to int32_t is
  // undefined. Both limits are exact as doubles: 2147483646.9 still gives 2147483646.
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return int32_t(v);
}

// The measures every table uses: W, H, mx, my.
struct dims {
  int32_t x0, y0, x1, y1, w, h, mx, my;
};
dims dims_of(const geo_rect *r) {
  dims d;
  d.x0 = r->x_min;
  d.y0 = r->y_min;
  d.x1 = r->x_max;
  d.y1 = r->y_max;
  d.w = wrap(int64_t(d.x1) - d.x0);
  d.h = wrap(int64_t(d.y1) - d.y0);
  // The division truncates toward zero, not downward: edges -3 and 0 have the middle -1, while 0
  // and 3 have 1. Two large coordinates of the same sign can pass the 32-bit limit, hence the
  // 64-bit sum.
  d.mx = wrap((int64_t(d.x0) + d.x1) / 2);
  d.my = wrap((int64_t(d.y0) + d.y1) / 2);
  return d;
}

// b is 64-bit so that callers can pass a negated or multiplied step, such as -2 * int64_t(h),
// without that product overflowing before the sum is cut.
int32_t add(int32_t a, int64_t b) { return wrap(int64_t(a) + b); }

// Shapes whose flow ends and containment use their whole rectangle.
bool is_rectangular(symb_shape_type t) {
  return t == SHAPE_RECT || t == SHAPE_ROUND_RECT || t == SHAPE_SHADOWED ||
         t == SHAPE_TWO_LINES || t == SHAPE_OPEN_RIGHT;
}

bool emphasised(const diag_action_draw *q) { return q->outlined && *q->outlined; }

// Fill (when a colour is given) then frame one polygon list.
void draw_polygon(const diag_action_draw *q, const geo_point *pts, int n, const gfx_color *fill) {
  // The fill has to come before the frame, or it would cover the inner part of the line. The frame
  // colour stays selected in the context afterwards.
  if (fill) {
    gfx_set_color(int32_t(q->dc), fill);
    gfx_fill_polygon(int32_t(q->dc), pts, uint16_t(n));
  }
  gfx_set_color(int32_t(q->dc), q->colour);
  gfx_polyline(int32_t(q->dc), pts, uint16_t(n));
}

void draw_rect(const diag_action_draw *q, const geo_rect *r, const gfx_color *fill) {
  if (fill) {
    gfx_set_color(int32_t(q->dc), fill);
    gfx_fill_rect(int32_t(q->dc), r);
  }
  gfx_set_color(int32_t(q->dc), q->colour);
  gfx_frame_rect(int32_t(q->dc), r);
}

}  // namespace

// ---- Vertex lists -----------------------------------------------------------------

int shape_diamond_points(const geo_rect *r, geo_point *o) {
  dims d = dims_of(r);
  // The list runs clockwise, right side before left. shape_separator_ends depends on that order
  // when it moves the left end of a horizontal line, so the triangle, hexagon and octagon lists
  // keep it too.
  o[0] = {d.mx, d.y1};
  o[1] = {d.x1, d.my};
  o[2] = {d.mx, d.y0};
  o[3] = {d.x0, d.my};
  o[4] = o[0];
  return 5;
}

int shape_triangle_up_points(const geo_rect *r, geo_point *o) {
  dims d = dims_of(r);
  o[0] = {d.mx, d.y1};
  o[1] = {d.x1, d.y0};
  o[2] = {d.x0, d.y0};
  o[3] = o[0];
  return 4;
}

int shape_triangle_down_points(const geo_rect *r, geo_point *o) {
  dims d = dims_of(r);
  o[0] = {d.x0, d.y1};
  o[1] = {d.x1, d.y1};
  o[2] = {d.mx, d.y0};
  o[3] = o[0];
  return 4;
}

int shape_hexagon_points(const geo_rect *r, geo_point *o) {
  dims d = dims_of(r);
  // The right tip lies four truncated quarters from x0, not at x1: a width of 10 gives e = 2 and a
  // tip at x0 + 8. In the same way a height of 7 puts the bottom side at y1 - 6, one unit above
  // y0.
  int32_t e = d.w / 4, h = d.h / 2;
  o[0] = {add(d.x0, e), d.y1};
  o[1] = {add(d.x0, 3 * int64_t(e)), d.y1};
  o[2] = {add(d.x0, 4 * int64_t(e)), add(d.y1, -int64_t(h))};
  o[3] = {add(d.x0, 3 * int64_t(e)), add(d.y1, -2 * int64_t(h))};
  o[4] = {add(d.x0, e), add(d.y1, -2 * int64_t(h))};
  o[5] = {d.x0, add(d.y1, -int64_t(h))};
  o[6] = o[0];
  return 7;
}

int shape_octagon_points(const geo_rect *r, geo_point *o) {
  dims d = dims_of(r);
  // Steps are equal truncated thirds, so the remainder is left over at the right and bottom: a
  // width of 100 gives e = 33 and a right side at x0 + 99.
  int32_t e = d.w / 3, h = d.h / 3;
  o[0] = {add(d.x0, e), d.y1};
  o[1] = {add(d.x0, 2 * int64_t(e)), d.y1};
  o[2] = {add(d.x0, 3 * int64_t(e)), add(d.y1, -int64_t(h))};
  o[3] = {add(d.x0, 3 * int64_t(e)), add(d.y1, -2 * int64_t(h))};
  o[4] = {add(d.x0, 2 * int64_t(e)), add(d.y1, -3 * int64_t(h))};
  o[5] = {add(d.x0, e), add(d.y1, -3 * int64_t(h))};
  o[6] = {d.x0, add(d.y1, -2 * int64_t(h))};
  o[7] = {d.x0, add(d.y1, -int64_t(h))};
  o[8] = o[0];
  return 9;
}

int shape_rect_points(const geo_rect *r, geo_point *o) {
  o[0] = {r->x_min, r->y_max};
  o[1] = {r->x_min, r->y_min};
  o[2] = {r->x_max, r->y_min};
  o[3] = {r->x_max, r->y_max};
  o[4] = o[0];
  return 5;
}

void shape_band_parts(const geo_rect *r, geo_rect *band, geo_rect *lower) {
  dims d = dims_of(r);
  // For a 600 x 900 rectangle at the origin the band spans x 100 to 500 and y 600 to 900, and the
  // lower part spans x 0 to 600 and y 0 to 600. They share the edge y = 600, where the triangle's
  // apex touches the rectangle.
  int32_t w6 = d.w / 6, h3 = d.h / 3;
  *band = {add(d.x0, w6), add(d.y1, -int64_t(h3)), add(d.x1, -int64_t(w6)), d.y1};
  *lower = {d.x0, d.y0, d.x1, add(d.y1, -int64_t(h3))};
}

int shape_polygon_points(symb_shape_type type, const geo_rect *r, geo_point *out) {
  switch (type) {
    case SHAPE_DIAMOND: return shape_diamond_points(r, out);
    case SHAPE_TRIANGLE_UP: return shape_triangle_up_points(r, out);
    case SHAPE_TRIANGLE_DOWN: return shape_triangle_down_points(r, out);
    case SHAPE_HEXAGON: return shape_hexagon_points(r, out);
    case SHAPE_OCTAGON: return shape_octagon_points(r, out);
    default: return 0;
  }
}

// ---- Drawing ---------------------------------------------------------------------

void shape_draw(const diag_action_draw *q, symb_shape_type type, const gfx_color *fill) {
  if (type < SHAPE_FIRST || type > SHAPE_LAST) return;
  if (emphasised(q)) gfx_set_pen_width(int32_t(q->dc), SHAPE_EMPHASIS_PEN);
  const geo_rect *r = q->rect;
  dims d = dims_of(r);
  geo_point pts[SHAPE_MAX_POINTS];
  switch (type) {
    case SHAPE_RECT:
      draw_rect(q, r, fill);
      break;
    case SHAPE_ROUND_RECT:
      if (fill) {
        gfx_set_color(int32_t(q->dc), fill);
        gfx_fill_round_rect(int32_t(q->dc), r, 500, 500);
      }
      gfx_set_color(int32_t(q->dc), q->colour);
      gfx_frame_round_rect(int32_t(q->dc), r, 500, 500);
      break;
    case SHAPE_ELLIPSE:
      if (fill) {
        gfx_set_color(int32_t(q->dc), fill);
        gfx_fill_ellipse(int32_t(q->dc), r);
      }
      gfx_set_color(int32_t(q->dc), q->colour);
      gfx_frame_ellipse(int32_t(q->dc), r);
      break;
    case SHAPE_BAND: {
      geo_rect band, lower;
      shape_band_parts(r, &band, &lower);
      // Passing pts beside the call that fills it is sound in either evaluation order: the
      // argument is just the buffer's address, and draw_polygon reads the points after both
      // arguments are evaluated.
      draw_polygon(q, pts, shape_triangle_down_points(&band, pts), fill);
      draw_rect(q, &lower, fill);
      break;
    }
    case SHAPE_SHADOWED: {
      // The back rectangle takes whatever colour the context holds.
      geo_rect back{d.x0, add(d.y0, SHAPE_SHADOW_OFFSET), add(d.x1, -SHAPE_SHADOW_OFFSET), d.y1};
      gfx_frame_rect(int32_t(q->dc), &back);
      gfx_fill_rect(int32_t(q->dc), &back);
      // In a 1000 x 600 rectangle at the origin the back covers (0, 108) to (892, 600) and the
      // front (108, 0) to (1000, 492). The front is drawn last so that, when filled, it hides the
      // overlap.
      geo_rect front{add(d.x0, SHAPE_SHADOW_OFFSET), d.y0, d.x1, add(d.y1, -SHAPE_SHADOW_OFFSET)};
      draw_rect(q, &front, fill);
      break;
    }
    case SHAPE_TWO_LINES: {
      if (fill) {
        gfx_set_color(int32_t(q->dc), fill);
        gfx_fill_rect(int32_t(q->dc), r);
      }
      gfx_set_color(int32_t(q->dc), q->colour);
      geo_point a{d.x0, d.y1}, b{d.x1, d.y1}, c{d.x0, d.y0}, e{d.x1, d.y0};
      gfx_line(int32_t(q->dc), &a, &b);
      gfx_line(int32_t(q->dc), &c, &e);
      break;
    }
    case SHAPE_OPEN_RIGHT: {
      if (fill) {
        gfx_set_color(int32_t(q->dc), fill);
        gfx_fill_rect(int32_t(q->dc), r);
      }
      gfx_set_color(int32_t(q->dc), q->colour);
      geo_point path[4] = {{d.x1, d.y1}, {d.x0, d.y1}, {d.x0, d.y0}, {d.x1, d.y0}};
      gfx_polyline(int32_t(q->dc), path, 4);
      break;
    }
    default:  // the plain polygons
      draw_polygon(q, pts, shape_polygon_points(type, r, pts), fill);
      break;
  }
}

int16_t shape_separator_ends(symb_shape_type type, const geo_rect *rect, int16_t horizontal,
                             int32_t c, int32_t offset, geo_point *start, geo_point *end) {
  if (type < SHAPE_FIRST || type > SHAPE_LAST) return 0;
  dims d = dims_of(rect);
  int32_t left = offset ? add(d.x0, offset) : d.x0;
  // The band joins the rectangles here because its separators belong to the lower part, which has
  // the full width. Its vertical lines therefore start a third of the height below the top. c is
  // not checked against the rectangle, so the caller must keep it inside.
  if (is_rectangular(type) || type == SHAPE_BAND) {
    if (horizontal) {
      *start = {left, c};
      *end = {d.x1, c};
    } else {
      *start = {c, type == SHAPE_BAND ? add(d.y1, -int64_t(d.h / 3)) : d.y1};
      *end = {c, d.y0};
    }
    return 1;
  }
  if (type == SHAPE_ELLIPSE) {
    int32_t v[2];
    // The chord's two values come lower first: x values for a horizontal line, y values for a
    // vertical one. That is why the vertical case takes v[1] as its upper start.
    geo_ellipse_chord(horizontal ? 1 : 0, rect, c, v);
    if (horizontal) {
      *start = {offset ? left : v[0], c};
      *end = {v[1], c};
    } else {
      *start = {c, v[1]};
      *end = {c, v[0]};
    }
    return 1;
  }
  geo_point pts[SHAPE_MAX_POINTS], hits[SHAPE_MAX_POINTS];
  int n = shape_polygon_points(type, rect, pts);
  uint16_t found = 0;
  if (horizontal)
    geo_polyline_crossings(pts, uint16_t(n), add(d.x0, -SHAPE_PROBE_MARGIN), c,
                           add(d.x1, SHAPE_PROBE_MARGIN), c, uint16_t(n), hits, &found);
  else
    geo_polyline_crossings(pts, uint16_t(n), c, add(d.y0, -SHAPE_PROBE_MARGIN), c,
                           add(d.y1, SHAPE_PROBE_MARGIN), uint16_t(n), hits, &found);
  // A line needs two ends. start and end have not been written at this point, so the caller must
  // not use them after a 0.
  if (found < 2) return 0;
  // A crossing at a vertex is reported by both of its edges.
  geo_point e = hits[1];
  // For a diamond cut at its middle height, the right vertex is hit by two edges and then the left
  // by two. hits[0] equals hits[1], so the left end is hits[2]; without this the line would have
  // no length.
  if (found > 2 && geo_point_equal(&hits[0], &hits[1])) e = hits[2];
  *start = hits[0];
  *end = e;
  // The offset goes to end here, not to start as in the branches above, because the clockwise
  // lists give the right crossing first. This counts on crossings being returned in outline order.
  if (horizontal && offset) end->x = left;
  return 1;
}

void shape_draw_separator(const diag_action_draw *q, symb_shape_type type, const geo_rect *rect,
                          int16_t horizontal, int32_t c, int32_t offset) {
  geo_point a, b;
  // Leaving before the colour is saved or the pen width is set means that a separator with no ends
  // does not touch the context.
  if (!shape_separator_ends(type, rect, horizontal, c, offset, &a, &b)) return;
  gfx_color saved;
  gfx_get_color(int32_t(q->dc), &saved);
  gfx_set_color(int32_t(q->dc), q->colour);
  if (emphasised(q)) gfx_set_pen_width(int32_t(q->dc), SHAPE_EMPHASIS_PEN);
  gfx_line(int32_t(q->dc), &a, &b);
  gfx_set_color(int32_t(q->dc), &saved);
}

// ---- Rectangles --------------------------------------------------------------------

namespace {

constexpr double ellipse_inset_factor = 0.14645;
constexpr double ellipse_outer_factor = 1.4142271248762552;
constexpr double half = 0.5;

// Positive amounts shrink the rectangle and negative ones grow it. shape_outer_rect relies on the
// latter.
void inset(geo_rect *r, int32_t dx, int32_t dy) {
  r->x_min = add(r->x_min, dx);
  r->x_max = add(r->x_max, -int64_t(dx));
  r->y_min = add(r->y_min, dy);
  r->y_max = add(r->y_max, -int64_t(dy));
}

}  // namespace

void shape_ellipse_text_rect(const geo_rect *r, geo_rect *out) {
  dims d = dims_of(r);
  // For a 1000 x 1000 rectangle at the origin both insets are trunc(146.45) = 146, giving x 146 to
  // 855 and y 146 to 854; the right edge is set one unit further out than the inset alone would
  // put it.
  int32_t ex = trunc_sat(double(d.w) * ellipse_inset_factor);
  int32_t ey = trunc_sat(double(d.h) * ellipse_inset_factor);
  *out = {add(d.x0, ex), add(d.y0, ey), add(d.x1, 1 - int64_t(ex)), add(d.y1, -int64_t(ey))};
}

void shape_ellipse_outer_rect(const geo_rect *r, geo_rect *out) {
  dims d = dims_of(r);
  // Half extents are measured from the centre: a text 1000 wide and 400 high gives hx = 707 and hy
  // = 282, so x running from 0 to 1000 becomes -207 to 1207.
  int32_t hx = trunc_sat(double(d.w) * ellipse_outer_factor * half);
  int32_t hy = trunc_sat(double(d.h) * ellipse_outer_factor * half);
  *out = {add(d.mx, -int64_t(hx)), add(d.my, -int64_t(hy)), add(d.mx, hx), add(d.my, hy)};
}

void shape_text_rect(symb_shape_type type, const geo_rect *outer, geo_rect *out) {
  dims d = dims_of(outer);
  geo_rect r = *outer;
  switch (type) {
    case SHAPE_RECT:
    case SHAPE_ROUND_RECT:
    case SHAPE_TWO_LINES:
    case SHAPE_OPEN_RIGHT:
      inset(&r, 100, 100);
      break;
    case SHAPE_ELLIPSE:
      shape_ellipse_text_rect(outer, &r);
      break;
    case SHAPE_DIAMOND:
      inset(&r, d.w / 4, d.h / 4);
      break;
    case SHAPE_TRIANGLE_UP:
      // The text takes the middle half of the width and stays below half height, where an upward
      // triangle is at least half as wide as its base. The downward case mirrors this vertically.
      r = {add(d.x0, d.w / 4), add(d.y0, 100), add(d.x1, -int64_t(d.w / 4)),
           add(d.y1, -int64_t(d.h / 2))};
      break;
    case SHAPE_TRIANGLE_DOWN:
      r = {add(d.x0, d.w / 4), add(d.y0, d.h / 2), add(d.x1, -int64_t(d.w / 4)),
           add(d.y1, -100)};
      break;
    case SHAPE_HEXAGON:
      inset(&r, d.w / 4, 100);
      break;
    case SHAPE_BAND:
      r.y_max = add(r.y_max, -int64_t(d.h / 3));
      inset(&r, 100, 100);
      break;
    case SHAPE_OCTAGON:
      inset(&r, d.w / 6, d.h / 6);
      break;
    case SHAPE_SHADOWED:
      r = {add(d.x0, SHAPE_SHADOW_OFFSET), d.y0, d.x1, add(d.y1, -SHAPE_SHADOW_OFFSET)};
      inset(&r, 100, 100);
      break;
    default:
      break;
  }
  *out = r;
}

void shape_outer_rect(symb_shape_type type, const geo_rect *text, geo_rect *out) {
  dims d = dims_of(text);
  geo_rect r = *text;
  switch (type) {
    case SHAPE_RECT:
    case SHAPE_ROUND_RECT:
    case SHAPE_TWO_LINES:
    case SHAPE_OPEN_RIGHT:
      inset(&r, -100, -100);
      break;
    case SHAPE_ELLIPSE:
      shape_ellipse_outer_rect(text, &r);
      break;
    case SHAPE_DIAMOND:
      // This undoes the quarter inset of shape_text_rect: an outer width of 400 gives a text width
      // of 200, and half of that on each side leads back to 400.
      inset(&r, -(d.w / 2), -(d.h / 2));
      break;
    case SHAPE_TRIANGLE_UP:
      r = {add(d.x0, -int64_t(d.w / 2)), add(d.y0, -100), add(d.x1, d.w / 2),
           wrap(2 * int64_t(d.y1) - d.y0)};
      break;
    case SHAPE_TRIANGLE_DOWN:
      r = {add(d.x0, -int64_t(d.w / 2)), wrap(2 * int64_t(d.y0) - d.y1), add(d.x1, d.w / 2),
           add(d.y1, 100)};
      break;
    case SHAPE_HEXAGON:
      inset(&r, -(d.w / 2), -100);
      break;
    case SHAPE_BAND: {
      inset(&r, -100, -100);
      // The upper band is half as high as the lower part, so half of the already padded height is
      // added on top. A text 400 high becomes 600 with its margins and 900 with the band.
      int32_t grown = wrap(int64_t(r.y_max) - r.y_min);
      r.y_max = add(r.y_max, grown / 2);
      break;
    }
    case SHAPE_OCTAGON:
      // An outer width of 600 leaves a text of 400 after the sixths are taken off; a quarter of
      // 400 on each side restores 600.
      inset(&r, -(d.w / 4), -(d.h / 4));
      break;
    case SHAPE_SHADOWED:
      r = {add(d.x0, -SHAPE_SHADOW_OFFSET), d.y0, d.x1, add(d.y1, SHAPE_SHADOW_OFFSET)};
      inset(&r, -100, -100);
      break;
    default:
      break;
  }
  *out = r;
}

// ---- Hit tests and flow ends ------------------------------------------------------------

int16_t shape_contains_point(symb_shape_type type, const geo_rect *r, const geo_point *p) {
  if (type == SHAPE_ELLIPSE) return geo_ellipse_contains_point(r, p) ? 1 : 0;
  if (is_rectangular(type)) return geo_rect_contains_point(r, p) ? 1 : 0;
  geo_point pts[SHAPE_MAX_POINTS];
  if (type == SHAPE_BAND) {
    geo_rect band, lower;
    shape_band_parts(r, &band, &lower);
    int n = shape_triangle_down_points(&band, pts);
    if (geo_polygon_contains_point(pts, uint16_t(n), &band, p)) return 1;
    return geo_rect_contains_point(&lower, p) ? 1 : 0;
  }
  int n = shape_polygon_points(type, r, pts);
  if (n == 0) return 0;
  return geo_polygon_contains_point(pts, uint16_t(n), r, p) ? 1 : 0;
}

namespace {

// Segment k of the walk: near and far point indices.
void walk_segment(uint16_t count, int16_t from_start, int k, int *near, int *far) {
  // With four points the forward walk takes the pairs 0-1, 1-2, 2-3 and the backward walk 3-2,
  // 2-1, 1-0. Near is therefore the point closer to the end being clipped.
  if (from_start) {
    *near = k;
    *far = k + 1;
  } else {
    *near = count - 1 - k;
    *far = count - 2 - k;
  }
}

}  // namespace

int16_t shape_flow_end_polygon(const geo_point *outline, int outline_count,
                               const geo_point *points, uint16_t count, int16_t from_start,
                               geo_point *out, int16_t *out_index) {
  *out_index = 0;
  if (count < 2) return 0;
  for (int k = 0; k + 1 < count; ++k) {
    int n, f;
    walk_segment(count, from_start, k, &n, &f);
    *out_index = int16_t(f);
    geo_point hit;
    uint16_t found = 0;
    geo_polyline_crossings(outline, uint16_t(outline_count), points[n].x, points[n].y,
                           points[f].x, points[f].y, 1, &hit, &found);
    if (found) {
      *out = hit;
      return 1;
    }
  }
  return 0;
}

int16_t shape_flow_end_ellipse(const geo_rect *r, const geo_point *points, uint16_t count,
                               int16_t from_start, geo_point *out, int16_t *out_index) {
  *out_index = 0;
  if (count < 2) return 0;
  dims d = dims_of(r);
  geo_point centre{d.mx, d.my};
  for (int k = 0; k + 1 < count; ++k) {
    int n, f;
    walk_segment(count, from_start, k, &n, &f);
    *out_index = int16_t(f);
    // The walk stops at the first far point outside, so from the second segment on the near point
    // is known to be inside. For the first segment the caller must supply a starting point inside
    // the ellipse.
    if (!geo_ellipse_contains_point(r, &points[f])) {
      // The result can be ignored because the call fills out on every path, falling back to the
      // near point when it finds no crossing.
      shape_ellipse_crossing(r, &centre, &points[n], &points[f], out);
      return 1;
    }
  }
  return 0;
}

int16_t shape_flow_end(symb_shape_type type, const geo_rect *r, const geo_point *points,
                       uint16_t count, int16_t from_start, geo_point *out, int16_t *out_index) {
  *out_index = 0;
  if (count < 2 || type < SHAPE_FIRST || type > SHAPE_LAST) return 0;
  if (type == SHAPE_ELLIPSE) return shape_flow_end_ellipse(r, points, count, from_start, out, out_index);
  geo_point pts[SHAPE_MAX_POINTS];
  if (type == SHAPE_BAND) {
    geo_rect band, lower;
    shape_band_parts(r, &band, &lower);
    int n = shape_triangle_down_points(&band, pts);
    // The triangle is tried along the whole polyline before the lower rectangle. The second walk
    // starts again from the flow's end and rewrites out_index, so index and point belong to the
    // same part.
    if (shape_flow_end_polygon(pts, n, points, count, from_start, out, out_index)) return 1;
    n = shape_rect_points(&lower, pts);
    return shape_flow_end_polygon(pts, n, points, count, from_start, out, out_index);
  }
  int n = is_rectangular(type) ? shape_rect_points(r, pts) : shape_polygon_points(type, r, pts);
  return shape_flow_end_polygon(pts, n, points, count, from_start, out, out_index);
}

int16_t shape_ellipse_crossing(const geo_rect *r, const geo_point *centre, const geo_point *s,
                               const geo_point *e, geo_point *out) {
  // Vertical segments are split off because the slope below would divide by zero. With coinciding
  // points this branch also applies and picks the upper chord end.
  if (s->x == e->x) {
    int32_t v[2];
    geo_ellipse_chord(0, r, s->x, v);
    *out = {s->x, e->y >= s->y ? v[1] : v[0]};
    return 1;
  }
  if (s->y == e->y) {
    int32_t v[2];
    geo_ellipse_chord(1, r, s->y, v);
    *out = {e->x >= s->x ? v[1] : v[0], s->y};
    return 1;
  }
  // Relative to the centre with y reversed.
  double cx = centre->x, cy = centre->y;
  double a = double(r->x_max) - cx, b = double(r->y_max) - cy;
  double xs = double(s->x) - cx, ys = cy - double(s->y);
  double xe = double(e->x) - cx, ye = cy - double(e->y);
  double m = (ye - ys) / (xe - xs);
  double j = ys - m * xs;
  // Putting y = m * x + j into b²x² + a²y² = a²b² gives A x² + B x + C = 0. With a = b = 5 and a
  // segment from the centre to (10, 10), m = -1 and j = 0, so A = 50, B = 0 and C = -625; the root
  // 3.54 lies on the segment and the result is (3, 3).
  double A = a * a * m * m + b * b;
  double B = 2 * a * a * m * j;
  double C = a * a * (j * j - b * b);
  double D = B * B + A * C * (-4.0);
  double x;
  int16_t result = 1;
  // Both orders are tested because the segment may run left or right. With s inside and e outside,
  // one root lies between them and the other beyond s.
  auto between = [&](double v) { return (xs <= v && v <= xe) || (xe <= v && v <= xs); };
  if (D < 0) {
    *out = *s;
    return 1;
  } else if (D == 0) {
    x = -B / (2 * A);
  } else {
    double r1 = (std::sqrt(D) - B) / (2 * A);
    double r2 = (-B - std::sqrt(D)) / (2 * A);
    if (between(r1)) {
      x = r1;
    } else if (between(r2)) {
      x = r2;
    } else {
      *out = *s;
      return 0;
    }
  }
  double y = m * x + j;
  double ox = cx + x, oy = cy - y;
  // A degenerate ellipse leaves no number: the near point stands.
  if (!(ox == ox) || !(oy == oy)) {
    *out = *s;
    return result;
  }
  *out = {trunc_sat(ox), trunc_sat(oy)};
  return result;
}
