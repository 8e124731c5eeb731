// Lines: free lines and the notation's flows are polylines kept as one
// points block in a points attribute. The block's geometry (snapping to
// axes, making a line orthogonal, removing loops and detours, bounds, the
// middle of a polyline) and the graphic behaviour of a line (drawing,
// selection marks, hits, dragging a point or a segment, translation,
// straightening, drawing a new line with the mouse).
//
// A points block is a memory handle of n x 8 bytes (int32 x then int32 y,
// little-endian; n = size / 8), shared by reference count: a reader holds a
// counted reference and drops it; a writer works on a private copy
// (diag_points_unshare) and writes that copy back. A block of fewer than 2
// points draws nothing and is never hit or dragged.
#pragma once

#include <cstdint>
#include <vector>

#include "base/geo.h"
#include "base/gfx_dc.h"
#include "base/mm.h"
#include "db/bd.h"
#include "platform/win.h"

// A point of a line: world units (1/100 mm, y up).
typedef geo_point diag_point;
static_assert(sizeof(diag_point) == 8, "a stored point is 8 bytes");

// Line category bits (categorie of ligne, or the flow method's own).
enum : uint16_t {
  DIAG_LINE_ORTHOGONAL = 0x0001,  // horizontal and vertical steps only
  DIAG_LINE_CURVE = 0x0002,       // drawn as the quadratic B-spline of the points
  DIAG_LINE_FIXED_ENDS = 0x0004,  // no marks, hits or drags on the first and last point
};

// The pen width of an outlined line, and the grey of feedback and marks.
constexpr int32_t DIAG_LINE_OUTLINE_WIDTH = 81;
constexpr uint16_t DIAG_LINE_GREY = 49152;

// ---- Points blocks ----------------------------------------------------------------

// The number of points of a block (0 for no block).
uint16_t diag_points_count(mm_handle block);
// A new block holding the points (count >= 1).
mm_handle diag_points_make(const diag_point *points, uint16_t count);
// A counted reference to the occurrence's points block (0 when NULL); the
// caller drops it with mm_free. *count receives the number of points.
mm_handle diag_points_read(bd_value *occurrence, uint32_t points_attr, uint16_t *count);
// Writes the block as the attribute's new value; the caller's reference
// passes to the data base.
void diag_points_write(bd_value *occurrence, uint32_t points_attr, mm_handle block);
// A block of the caller's own: the block itself when nobody else holds it,
// else a copy (the caller's reference to the shared one is dropped).
mm_handle diag_points_unshare(mm_handle block);

// ---- Geometry ---------------------------------------------------------------------

// Snaps p to prev's axis: when |dy| >= |dx| p takes prev's x (a vertical
// step), otherwise prev's y.
void diag_snap_to_axis(const diag_point *prev, diag_point *p);
// Makes the block's line orthogonal: the last point is duplicated and every
// point from the second to the duplicate snapped to its predecessor, so
// that the last step reaches the real last point with one bend; cleaned as
// an orthogonal line when a tolerance is given. Returns the new count (the
// block is resized to it). Fewer than 2 points stay as they are.
uint16_t diag_points_orthogonal(mm_handle block, uint16_t count, const geo_point *tolerance);
// Removes loops (a later point back within the tolerance box of an earlier
// one) from a free line, or detours (two parallel legs within the tolerance
// whose extents overlap) from an orthogonal one. Returns the new count (the
// block is resized to it).
uint16_t diag_points_clean(mm_handle block, uint16_t count, uint16_t category,
                           const geo_point *tolerance);
// The same on points in memory (tests and callers with their own arrays).
void diag_points_clean_vector(std::vector<diag_point> *points, uint16_t category,
                              const geo_point *tolerance);
void diag_points_orthogonal_vector(std::vector<diag_point> *points, const geo_point *tolerance);

// The box of width x height centred on the middle of the polyline (half its
// octagonal length); *segment (when given) receives the 1-based index of
// the middle segment. Fewer than 2 points: the box stands on the first
// point, or on (0, 0).
void diag_polyline_centre_box(const diag_point *points, uint16_t count, int32_t width,
                              int32_t height, geo_rect *box, int16_t *segment);
// Writes the bounding rectangle of the line role occurrence's points (all
// zero for none) into rect_attr of the representation that link_attr names.
void diag_line_store_bounds(bd_value *line_role, uint32_t points_attr, uint32_t link_attr,
                            uint32_t rect_attr);

// Copies with every point moved by (dx, dy), or with only the end points.
// The caller's reference is dropped; the result is the caller's own.
mm_handle diag_points_translate(mm_handle block, int32_t dx, int32_t dy);
mm_handle diag_points_straighten(mm_handle block);

// ---- Drawing and hits -------------------------------------------------------------

// The line in colour, pen width 81 while outlined; the drawing state is
// kept.
void diag_line_draw(int32_t dc, const diag_point *points, uint16_t count, uint16_t category,
                    const gfx_color *color, int16_t outline);
// Selection marks in not-xor mode (a second call removes them): a black
// cross on every point (the inner ones with fixed ends) the size of the
// half-sizes, then the polyline in grey.
void diag_line_draw_marks(int32_t dc, const diag_point *points, uint16_t count,
                          uint16_t category, const geo_point *half, int16_t outline);
// A click within the tolerance of the line: an unselected curve answers 1
// with part -1 when near the drawn curve; otherwise the first segment k
// (joining points k - 1 and k) near the click answers 1 with part k.
int16_t diag_line_hit(const diag_point *points, uint16_t count, uint16_t category,
                      int16_t selected, const geo_point *click, const geo_point *tolerance,
                      int16_t *part);
// The first point whose box (x - tx, y - ty) .. (x + tx + 27, y + ty + 27)
// holds the click (the inner points with fixed ends): 1 and its index.
int16_t diag_line_hit_points(const diag_point *points, uint16_t count, uint16_t category,
                             const geo_point *click, const geo_point *tolerance, int16_t *index);

// ---- Dragging ---------------------------------------------------------------------

// A constraint on a dragged point (may move it).
typedef void (*diag_line_constraint)(geo_point *point, void *data);

// What a drag needs: the window and its drawing context, the drawing area
// the points stay in, the pick tolerance, the click, the outline flag and
// an optional constraint.
struct diag_line_drag_params {
  HWND window;
  int32_t dc;
  geo_rect area;
  geo_point tolerance;
  geo_point click;
  int16_t outline;
  diag_line_constraint constraint;
  void *constraint_data;
};

// Link codes of an orthogonal line's neighbours.
enum : int16_t { DIAG_LINK_NONE = 0, DIAG_LINK_X = 1, DIAG_LINK_Y = 2 };

// The drag feedback: the points around the dragged one.
struct diag_line_feedback {
  int32_t dc;
  geo_rect area;
  uint16_t count;
  diag_point points[5];
  diag_point *dragged;
  int16_t link_prev, link_next;
  uint16_t category;
  geo_point mouse;
  geo_point start;
  geo_point tolerance;
  int16_t moved, cancelled;
  diag_line_constraint constraint;
  void *constraint_data;
  int16_t outline;
  // Where the feedback points go back in the line (first index).
  uint16_t first;
};

// Builds the feedback of dragging point index of the line (orthogonal lines
// first get an end duplicated when the dragged point is next to it, in
// points). *index follows the insertions.
void diag_line_drag_window(std::vector<diag_point> *points, uint16_t category, uint16_t *index,
                           diag_line_feedback *out);
// Drags point index with the mouse; a new block (the caller's own, cleaned)
// or 0 when cancelled or moved less than the tolerance. The line's block is
// only read.
mm_handle diag_line_drag_point(mm_handle block, uint16_t category, int16_t index,
                               const diag_line_drag_params *params);
// Drags segment part (from diag_line_hit), pulling a new point (two on an
// orthogonal line) out of it at the click; a whole-curve hit (-1) is not
// dragged.
mm_handle diag_line_drag_segment(mm_handle block, uint16_t category, int16_t part,
                                 const diag_line_drag_params *params);

// ---- A new line ------------------------------------------------------------------

// Answers of the points callback (and the tracking state).
enum : int16_t { DIAG_TRACK_CANCEL = 2, DIAG_TRACK_GO_ON = 3, DIAG_TRACK_FINISH = 4 };
// Asked at the start, at every press and at every release: the tracking
// code, the point (may be moved), the points so far and the table.
typedef int16_t (*diag_line_points_fn)(int16_t code, geo_point *point, uint16_t count,
                                       mm_handle table, void *data);

// Draws a new line with the mouse from start: one point per press, a
// double click sets the state to finish_state, Escape cancels. The growing
// table (8-byte points) is published in *table_cell while tracking and set
// back to 0. Returns the new block and *count, or 0 when cancelled.
mm_handle diag_line_track_new(HWND window, int32_t dc, uint16_t category,
                              const geo_point *tolerance, const geo_rect *area,
                              const geo_point *start, diag_line_points_fn callback, void *data,
                              mm_handle *table_cell, uint16_t max_points, int16_t finish_state,
                              uint16_t *count);

// ---- The line method ------------------------------------------------------------

struct diag_action;
// The graphic behaviour of a line role occurrence whose points are in
// points_attr: draws (3), marks (4), hits (5, 7), drags a segment or a point
// and writes the result (6, 8), translates (12) and straightens (20),
// answers 1 to 23 and 34 and 0 to the rest. No occurrence: 0.
int16_t diag_line_method(bd_value *occurrence, uint32_t points_attr, uint16_t category,
                         diag_action *action);
