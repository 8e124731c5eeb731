// Drawing attributes and primitives of the drawing contexts: colours, the
// 16-colour palette, draw modes, the setters that re-create GDI objects
// only on a real change, and lines, rectangles, rounded rectangles,
// ellipses, arcs, polylines, polygons and curves in world coordinates.
//
// Primitives raise GFX_ERR_NO_DEVICE on a context with no device context;
// setters never fail (without a device they only record).
#pragma once

#include <cstdint>

#include "base/gfx_dc.h"

// ---- Colours ----------------------------------------------------------------

extern const gfx_color gfx_color_white;       // 0xFFFF x3
extern const gfx_color gfx_color_black;       // 0 x3
extern const gfx_color gfx_color_light_grey;  // 0xC000 x3
// White, light grey, grey, black, red, dark red, green, dark green, blue,
// dark blue, cyan, dark cyan, magenta, dark magenta, yellow, dark yellow.
extern const gfx_color gfx_palette16[16];

void gfx_color_set(gfx_color *c, uint16_t red, uint16_t green, uint16_t blue);
// 1 when all three channels are equal.
int16_t gfx_color_equal(const gfx_color *a, const gfx_color *b);
// GetSysColor of the index, each 8-bit component c stored as c * 256.
void gfx_sys_color(int index, gfx_color *out);

// ---- Draw modes ---------------------------------------------------------------

enum gfx_draw_mode : int16_t {
  GFX_MODE_COPY = 1,
  GFX_MODE_MERGE = 2,
  GFX_MODE_NOT_XOR = 3,
  GFX_MODE_NOT_COPY = 5,
  GFX_MODE_NOT_MERGE = 6,
  GFX_MODE_XOR = 7,
};
// The SetROP2 code of a draw mode (unknown modes copy).
int gfx_rop_of_mode(int16_t mode);

// Kinds of the rectangle primitive.
enum gfx_rect_kind : int16_t { GFX_RECT_FRAME = 0, GFX_RECT_FILL = 1, GFX_RECT_INVERT = 2 };

// ---- Attributes -------------------------------------------------------------------

void gfx_get_color(int32_t handle, gfx_color *c);
// An equal colour changes nothing (no change-mask bit); returns 1 when
// the colour changed.
int16_t gfx_set_color(int32_t handle, const gfx_color *c);
void gfx_get_back_color(int32_t handle, gfx_color *c);
void gfx_set_back_color(int32_t handle, const gfx_color *c);
void gfx_get_pos(int32_t handle, geo_point *p);
void gfx_set_pos(int32_t handle, const geo_point *p);
void gfx_move_to(int32_t handle, int32_t x, int32_t y);
void gfx_move_rel(int32_t handle, int32_t dx, int32_t dy);
void gfx_get_pen_width(int32_t handle, int32_t *w);
// An equal width changes nothing.
void gfx_set_pen_width(int32_t handle, int32_t w);
void gfx_get_draw_mode(int32_t handle, int16_t *mode);
void gfx_set_draw_mode(int32_t handle, int16_t mode);
void gfx_get_aux(int32_t handle, int16_t *aux);
void gfx_set_aux(int32_t handle, int16_t aux);
void gfx_get_back_mode(int32_t handle, int16_t *mode);
void gfx_set_back_mode(int32_t handle, int16_t mode);
// Re-creates the pen of the context's colour and width (one screen pixel at
// least; as many device pixels as cover the same length on the screen).
void gfx_dc_update_pen(gfx_dc *dc);

// ---- Lines ------------------------------------------------------------------------

// A line from the current position to (x, y), both ends drawn; the end
// becomes current. With underscore set, a horizontal line is written as a
// row of '_' characters (at most 241).
void gfx_dc_line_to(gfx_dc *dc, int32_t x, int32_t y, int16_t underscore);
void gfx_line_to(int32_t handle, int32_t x, int32_t y);
void gfx_line_to_underscores(int32_t handle, int32_t x, int32_t y);
void gfx_line_rel(int32_t handle, int32_t dx, int32_t dy);
void gfx_line(int32_t handle, const geo_point *p1, const geo_point *p2);

// ---- Rectangles and ellipses ---------------------------------------------------------

// The rectangle primitive: frame with the pen, fill with the brush, or
// invert; corner sizes in world units (corner width 0: square corners).
// Frame and fill of the same rectangle cover the same pixels.
void gfx_dc_rect(int32_t handle, int16_t kind, const geo_rect *r, int32_t cw, int32_t ch);
void gfx_frame_rect(int32_t handle, const geo_rect *r);
void gfx_fill_rect(int32_t handle, const geo_rect *r);
void gfx_invert_rect(int32_t handle, const geo_rect *r);
void gfx_frame_round_rect(int32_t handle, const geo_rect *r, int32_t cw, int32_t ch);
void gfx_fill_round_rect(int32_t handle, const geo_rect *r, int32_t cw, int32_t ch);
void gfx_invert_round_rect(int32_t handle, const geo_rect *r, int32_t cw, int32_t ch);
void gfx_frame_ellipse(int32_t handle, const geo_rect *r);
void gfx_fill_ellipse(int32_t handle, const geo_rect *r);
void gfx_invert_ellipse(int32_t handle, const geo_rect *r);

// ---- Arcs, polylines, polygons, curves -----------------------------------------------

// The arc of the inscribed ellipse covering the angles between start and
// start - sweep (degrees, counter-clockwise from the x axis); sweep 0 draws
// the whole ellipse.
void gfx_arc(int32_t handle, const geo_rect *r, int32_t start, int32_t sweep);
// An open polyline; the last point becomes current.
void gfx_polyline(int32_t handle, const geo_point *points, uint16_t count);
// A filled polygon (alternate rule) without outline; the position stays.
void gfx_fill_polygon(int32_t handle, const geo_point *points, uint16_t count);
// The quadratic B-spline of the control points, drawn as a polyline.
void gfx_curve(int32_t handle, const geo_point *control, uint16_t count);
