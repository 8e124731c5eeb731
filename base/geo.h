// Geometry of the world space: points, rectangles and point arrays in world
// units (1/100 mm, signed 32 bits, y pointing up), their operations, hit
// tests with a tolerance, intersections, a cheap distance, directions and
// quadratic B-spline curves.
//
// Everything here is a pure function of its arguments except the tables of
// base/fix.h, which fix_tables_init fills once at start-up. Coordinates
// near the limits of int32 wrap (sums and products are computed without
// undefined behaviour and cut to 32 bits).
#pragma once

#include <cstdint>
#include <vector>

#include "base/fix.h"
#include "base/mm.h"

// A point; the same pair carries a size (width, height) and a tolerance
// (dx, dy).
struct geo_point {
  int32_t x;
  int32_t y;
};

// A rectangle; y_min is the bottom edge. Normalised when x_min <= x_max and
// y_min <= y_max; empty when x_min >= x_max or y_min >= y_max.
struct geo_rect {
  int32_t x_min;
  int32_t y_min;
  int32_t x_max;
  int32_t y_max;
};

typedef int16_t geo_bool;  // 16-bit 0/1 results

// Curve points closer than this to the last kept one (in x and in y) are
// dropped.
constexpr int32_t geo_curve_drop_distance = 100;

// ---- Rectangles ------------------------------------------------------------

void geo_rect_set(geo_rect *r, int32_t x_min, int32_t y_min, int32_t x_max, int32_t y_max);
void geo_rect_offset(geo_rect *r, int32_t dx, int32_t dy);
// x_min += dx, y_min += dy, x_max -= dx, y_max -= dy (negative values grow).
void geo_rect_inset(geo_rect *r, int32_t dx, int32_t dy);
// Maximum of the minima, minimum of the maxima; an empty result collapses
// to zero width or height at the maxima. 1 when the result is not empty.
// out may be a or b.
geo_bool geo_rect_intersect(geo_rect *out, const geo_rect *a, const geo_rect *b);
// Minimum of the minima, maximum of the maxima (empty inputs included).
void geo_rect_union(geo_rect *out, const geo_rect *a, const geo_rect *b);
void geo_rect_normalize(geo_rect *r);
geo_bool geo_rect_equal(const geo_rect *a, const geo_rect *b);
geo_bool geo_rect_is_empty(const geo_rect *r);
// Moves r inside bounds, keeping its size except where it exceeds the
// bounds' size.
void geo_rect_move_inside(geo_rect *r, const geo_rect *bounds);
// Smallest rectangle holding the points; all zeros for count 0.
void geo_rect_bound_points(geo_rect *out, const geo_point *points, uint16_t count);

// ---- Points ----------------------------------------------------------------

void geo_point_set(geo_point *p, int32_t x, int32_t y);
geo_bool geo_point_equal(const geo_point *a, const geo_point *b);
void geo_point_offset(geo_point *p, int32_t dx, int32_t dy);
// Limits x to [x_min, x_max] and y to [y_min, y_max].
void geo_point_clamp(geo_point *p, const geo_rect *r);

// ---- Hit tests -------------------------------------------------------------

// Edges count as inside.
geo_bool geo_rect_contains_point(const geo_rect *r, const geo_point *p);
// Near an edge of the outline (within the tolerance); the inside away from
// the edges is no hit.
geo_bool geo_rect_outline_hit(const geo_rect *r, const geo_point *p, const geo_point *tol);
// Inside the ellipse inscribed in r.
geo_bool geo_ellipse_contains_point(const geo_rect *r, const geo_point *p);
// Near the outline of the ellipse inscribed in r.
geo_bool geo_ellipse_outline_hit(const geo_rect *r, const geo_point *p, const geo_point *tol);
// Near the segment p1-p2.
geo_bool geo_segment_hit(const geo_point *p1, const geo_point *p2, const geo_point *p,
                         const geo_point *tol);
// The first segment hit, in order; nonzero on a hit. *segment (when given)
// receives the 0-based index of the segment hit, on a miss count - 1 (0 for
// fewer than two points).
geo_bool geo_polyline_hit(const geo_point *points, uint16_t count, const geo_point *p,
                          const geo_point *tol, int16_t *segment);
// Whether p has edges of the closed polygon on both sides along its
// horizontal (points on the outline count as inside). box may be null: it
// is then computed from the points.
geo_bool geo_polygon_contains_point(const geo_point *points, uint16_t count, const geo_rect *box,
                                    const geo_point *p);
// Near the B-spline curve of the control points (generated in local memory:
// a hit test never allocates a memory handle, so it cannot fail).
geo_bool geo_curve_hit(const geo_point *control, uint16_t count, const geo_point *p,
                       const geo_point *tol);

// ---- Intersections ---------------------------------------------------------

// flag 1: the x pair {left, right} where the horizontal line y = c cuts the
// inscribed ellipse; flag 0: the y pair {bottom, top} for the vertical line
// x = c. A line that misses the ellipse gives the rectangle's full extent;
// an extent under 2 units gives {0, 0}.
void geo_ellipse_chord(int16_t flag, const geo_rect *r, int32_t c, int32_t out[2]);
// 1 when segment 1-2 and segment 3-4 cross; *out receives the crossing.
geo_bool geo_segment_intersect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3,
                               int32_t y3, int32_t x4, int32_t y4, geo_point *out);
// Crossing of the two infinite lines; 1 when they meet.
geo_bool geo_line_intersect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3,
                            int32_t x4, int32_t y4, geo_point *out);
// 0 for a vertical line (nothing written), else 1 and the slope.
geo_bool geo_slope(int32_t x1, int32_t y1, int32_t x2, int32_t y2, double *out);
// Crossings of the polyline's segments with segment (x1, y1)-(x2, y2), in
// polyline order, at most max; 1 when any.
geo_bool geo_polyline_crossings(const geo_point *points, uint16_t count, int32_t x1, int32_t y1,
                                int32_t x2, int32_t y2, uint16_t max, geo_point *out,
                                uint16_t *out_count);

// ---- Measures --------------------------------------------------------------

// Octagonal approximation of the distance: hi + lo/2 - lo/16.
int32_t geo_distance(const geo_point *p, const geo_point *q);
// Direction of (dx, dy) in even degrees 0..358; components under 100 world
// units count as zero.
int16_t geo_direction_angle(int32_t dx, int32_t dy);
// The point of the ellipse inscribed in r in the direction of angle.
void geo_ellipse_point(const geo_rect *r, int32_t angle, geo_point *out);

// ---- Transformations -------------------------------------------------------

// Rotates the points about the origin: x' = x cos a + y sin a,
// y' = -x sin a + y cos a.
void geo_rotate_points(geo_point *points, uint16_t count, int32_t angle);
void geo_translate_points(geo_point *points, uint16_t count, int32_t dx, int32_t dy);

// ---- Curves ----------------------------------------------------------------

// The polyline of the quadratic uniform B-spline through count control
// points: ten samples per control point with the drop rule, then the last
// control point; two control points are returned unchanged. Replaces *out;
// returns the number of points.
uint16_t geo_curve_generate(const geo_point *control, uint16_t count, std::vector<geo_point> *out);

// The same points in a new memory handle with room for 10 * count + 1
// points, returned locked with pin: *points receives their address and
// *out_count their number. The caller unlocks and frees the handle. Raises
// the memory manager's errors (MM_ERR_TOO_LARGE beyond 806 control points).
mm_handle geo_curve_points(const geo_point *control, uint16_t count, geo_point **points,
                           uint16_t *out_count);

// Called for each segment of the curve: the previous kept point, the new
// one, the segment index from 0 and the caller's data. A zero result stops
// the walk.
typedef int16_t (*geo_curve_walk_fn)(const geo_point *from, const geo_point *to, int16_t index,
                                     void *data);

// Walks the segments of the curve as geo_curve_generate would produce them;
// returns the callback's result that stopped the walk, or the result of the
// last call (0 when there was none).
int16_t geo_curve_walk(const geo_point *control, uint16_t count, geo_curve_walk_fn callback,
                       void *data);
