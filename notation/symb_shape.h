// Symbol shapes of the data flow notation: the twelve outlines that a
// process, data store or external entity is drawn as, their separator lines
// between text zones, the rectangle that holds the zone texts and the one a
// symbol needs around given texts, point containment, and where a flow's
// polyline meets an outline.
//
// Everything here is geometry on world units (1/100 mm, y up) plus drawing
// through the drawing-context primitives; nothing keeps state. Arithmetic is
// signed 32-bit with truncating division in the order written; sums that
// may leave 32 bits are computed in 64 and cut, and floating-point results
// are truncated toward zero and saturated at the 32-bit limits.
#pragma once

#include <cstdint>

#include "base/geo.h"
#include "base/gfx_dc.h"
#include "presentation/diag.h"

// A symbol shape code; any other value is no shape (nothing drawn, no
// separator, the text rectangle is the rectangle itself, nothing inside, no
// flow end).
typedef int16_t symb_shape_type;
enum : symb_shape_type {
  SHAPE_RECT = 1,          // rectangle
  SHAPE_ROUND_RECT = 2,    // rectangle with 500 x 500 elliptic corners
  SHAPE_ELLIPSE = 3,       // ellipse inscribed in the rectangle
  SHAPE_DIAMOND = 4,       // vertices at the middles of the sides
  SHAPE_TRIANGLE_UP = 5,   // apex at the top middle
  SHAPE_TRIANGLE_DOWN = 6, // apex at the bottom middle
  SHAPE_HEXAGON = 7,       // pointed left and right ends, quarter-width bevels
  SHAPE_BAND = 8,          // triangle band over a rectangle of two thirds
  SHAPE_OCTAGON = 9,       // cut at thirds of width and height
  SHAPE_SHADOWED = 10,     // front rectangle over one offset 108 up-left
  SHAPE_TWO_LINES = 11,    // top and bottom lines, open left and right
  SHAPE_OPEN_RIGHT = 12,   // top, left and bottom sides
};
constexpr int SHAPE_FIRST = 1, SHAPE_LAST = 12;

// The offset of shape 10's back rectangle and the pen width of an
// emphasised outline, in world units.
constexpr int32_t SHAPE_SHADOW_OFFSET = 108;
constexpr int32_t SHAPE_EMPHASIS_PEN = 81;
// How far a polygon separator's probe line reaches beyond the rectangle.
constexpr int32_t SHAPE_PROBE_MARGIN = 27;
// Most points of a vertex list (the octagon's).
constexpr int SHAPE_MAX_POINTS = 9;

// ---- Vertex lists -----------------------------------------------------------------
// Closed lists (the last point repeats the first) into out; each returns
// its count: diamond 5, triangles 4, hexagon 7, octagon 9, rectangle 5.
int shape_diamond_points(const geo_rect *r, geo_point *out);
int shape_triangle_up_points(const geo_rect *r, geo_point *out);
int shape_triangle_down_points(const geo_rect *r, geo_point *out);
int shape_hexagon_points(const geo_rect *r, geo_point *out);
int shape_octagon_points(const geo_rect *r, geo_point *out);
int shape_rect_points(const geo_rect *r, geo_point *out);
// Shape 8's parts: the band whose triangle-down list is the upper part, and
// the lower rectangle.
void shape_band_parts(const geo_rect *r, geo_rect *band, geo_rect *lower);
// The vertex list of a polygon shape (4, 5, 6, 7, 9); 0 for other codes.
int shape_polygon_points(symb_shape_type type, const geo_rect *r, geo_point *out);

// ---- Drawing ---------------------------------------------------------------------
// The request is a draw action record: its drawing context, the
// representation's rectangle, the frame (drawing) colour, the emphasis flag
// (est_evidence; null counts as off). Colour pointers are never null.

// Draws the outline of the shape in the request's rectangle, filled first
// when fill is given. An emphasised request sets the pen width to 81; pen
// width and colours are left as drawn (the caller pushes the drawing state).
void shape_draw(const diag_action_draw *request, symb_shape_type type, const gfx_color *fill);
// Draws one zone separator across the shape in rect: a horizontal line at
// y = c when horizontal is nonzero, else a vertical line at x = c; a
// nonzero offset moves the left end of a horizontal line to x0 + offset.
// The context's colour is restored; the pen width stays as set. A polygon
// whose probe line crosses it fewer than two times draws nothing.
void shape_draw_separator(const diag_action_draw *request, symb_shape_type type,
                          const geo_rect *rect, int16_t horizontal, int32_t c, int32_t offset);
// The two end points of that separator; 0 when nothing is drawn.
int16_t shape_separator_ends(symb_shape_type type, const geo_rect *rect, int16_t horizontal,
                             int32_t c, int32_t offset, geo_point *start, geo_point *end);

// ---- Rectangles --------------------------------------------------------------------

// The rectangle that holds the zone texts inside the outer rectangle.
void shape_text_rect(symb_shape_type type, const geo_rect *outer, geo_rect *out);
// The rectangle a symbol needs around the text rectangle (text is left
// unchanged; out may not be text).
void shape_outer_rect(symb_shape_type type, const geo_rect *text, geo_rect *out);
// The ellipse's halves of the two tables above.
void shape_ellipse_text_rect(const geo_rect *r, geo_rect *out);
void shape_ellipse_outer_rect(const geo_rect *r, geo_rect *out);

// ---- Hit tests and flow ends ------------------------------------------------------------

// 1 when p lies inside the outline (open and shadowed shapes count their
// whole rectangle, edges included), else 0.
int16_t shape_contains_point(symb_shape_type type, const geo_rect *r, const geo_point *p);
// Where the flow polyline meets the outline: from_start nonzero walks the
// segments from the first point forward, zero from the last point backward.
// Nonzero when found; *out (when found) the end point; *out_index the index
// in points of the far point of the last segment examined. Fewer than two
// points: 0, nothing written but *out_index = 0.
int16_t shape_flow_end(symb_shape_type type, const geo_rect *r, const geo_point *points,
                       uint16_t count, int16_t from_start, geo_point *out, int16_t *out_index);
// The walk over a closed polygon list and the walk over the ellipse
// inscribed in r (arguments as shape_flow_end).
int16_t shape_flow_end_polygon(const geo_point *outline, int outline_count,
                               const geo_point *points, uint16_t count, int16_t from_start,
                               geo_point *out, int16_t *out_index);
int16_t shape_flow_end_ellipse(const geo_rect *r, const geo_point *points, uint16_t count,
                               int16_t from_start, geo_point *out, int16_t *out_index);
// Where segment s-e (s inside, e outside) crosses the ellipse inscribed in
// r, whose centre is centre. 0 only when neither root lies on the segment
// (out is then s); a computation that gives no number (a degenerate
// ellipse) also answers s.
int16_t shape_ellipse_crossing(const geo_rect *r, const geo_point *centre, const geo_point *s,
                               const geo_point *e, geo_point *out);
