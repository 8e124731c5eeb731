// The box method: the graphic behaviour shared by everything drawn inside a
// rectangle (figures, pictures, free texts, title blocks, the notation's
// symbols): the three figure outlines, the eight resize handles and their
// hit tests, resizing and moving with the mouse; snapping to the grid;
// display units.
#pragma once

#include <cstdint>

#include "base/geo.h"
#include "db/bd.h"
#include "platform/win.h"
#include "presentation/diag.h"

// Box categories: the shape in the low bits, bit 2 no handles (no resize).
enum : uint16_t {
  DIAG_BOX_RECTANGLE = 1,
  DIAG_BOX_ELLIPSE = 2,
  DIAG_BOX_ROUNDED = 3,
  DIAG_BOX_NO_HANDLES = 4,
};
// Handle codes: the sides a handle moves (1 left, 2 bottom, 4 right, 8 top);
// 15 moves the whole rectangle.
enum : int16_t {
  DIAG_SIDE_LEFT = 1,
  DIAG_SIDE_BOTTOM = 2,
  DIAG_SIDE_RIGHT = 4,
  DIAG_SIDE_TOP = 8,
  DIAG_HANDLE_MOVE = 15,
};
// Corner ellipse of rounded rectangles, pen of outlined boxes, grey of
// feedback and marks, the inward widening of handle boxes.
constexpr int32_t DIAG_ROUNDED_CORNER = 700;
constexpr int32_t DIAG_OUTLINE_PEN = 81;
constexpr uint16_t DIAG_FEEDBACK_GREY = 49152;
constexpr int32_t DIAG_HANDLE_INSET = 27;

// The box method of a representation: rect_attr is its rectangle attribute
// (surf of rep_graphique, through the record's reference). No occurrence: 0.
int16_t diag_box_method(bd_value *occ, uint32_t rect_attr, uint16_t category, diag_action *action);

void diag_box_draw(uint16_t category, const diag_action_draw *a);
void diag_box_draw_handles(uint16_t category, const diag_action_marks *a);
// 1 and the record's handle code when the click is on a handle.
int16_t diag_box_hit_handles(uint16_t category, diag_action_mark_hit *a);
// The rectangle of handle code's box for tolerance (tx, ty) (exposed for
// the hit order).
geo_rect diag_handle_box(const geo_rect &r, int16_t code, int32_t tx, int32_t ty);

// Resizes the rectangle with the mouse through the record's handle code
// (sides moved by the mouse, normalised, kept inside the record's drawing
// area, a flat or thin result given the tolerance): 1 unless cancelled.
int16_t diag_box_track(geo_rect *rect, uint16_t category, diag_action_mark_hit *record);
// Moves a rectangle (or none) with the mouse from start, kept inside the
// area: 1 when it moved at least the tolerance, with the offset.
int16_t diag_move_track(HWND window, int32_t dc, const geo_rect *area, const geo_rect *rect,
                        const geo_point *start, const geo_point *tolerance, geo_point *offset);

// Moves the rectangle onto the grid keeping its size; a spacing at or below
// 0 leaves it as it is.
void diag_snap_rect(int32_t gx, int32_t gy, geo_rect *r);

// The grid dialog (DIALOG 9002) over the spacing (two values), the shown
// and active flags, in the display unit: 1 when confirmed, the three then
// written through the pointers (the caller writes the diagram).
int16_t diag_grid_dialog(HWND parent, int32_t *spacing, int16_t *shown, int16_t *active, int16_t unit);

// Display units: 1 centimetre (1000 internal units), 2 inch (2540).
enum : int16_t { DIAG_UNIT_CM = 1, DIAG_UNIT_INCH = 2 };
// length x 1000 or x 2540, truncated toward zero and saturated at the
// 32-bit range; another unit writes nothing.
void diag_to_internal_units(int32_t *out, double length, int16_t unit);
// length x 0.001 or / 2540; another unit writes nothing.
void diag_from_internal_units(double *out, int32_t length, int16_t unit);
// A double truncated toward zero into 32 bits, saturated (NaN gives 0).
int32_t diag_saturate_i32(double v);

// The grey not-xor outline of the trackers (drawn twice, it is gone).
void diag_grey_outline(int32_t dc, const geo_rect *r);
