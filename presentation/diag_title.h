// Title blocks: the block's layout from the text extents of its labels
// (the model name on the first row, creator and version on the second,
// the two dates on the third), its drawing, its fitting to the layout, and
// its placement on a diagram.
#pragma once

#include <cstdint>

#include "base/geo.h"
#include "base/gfx_font.h"
#include "base/mm.h"
#include "db/bd.h"
#include "presentation/diag.h"

// The four labels of the second and third rows (string list 9031:
// "Creator", "Version", "Created", "Modified").
constexpr uint16_t DIAG_TITLE_LABELS = 9031;

struct diag_title_layout {
  gfx_font font_a;          // values (the context's font 22022)
  gfx_font font_b;          // labels (22023)
  int32_t width, height;
  geo_point pos[10];        // P0 title label, P1 model name, P2..P9 label and value pairs
  int32_t widths[5];        // W0, W2, W4, W6, W8: the cells' text widths
  int32_t y1, y2;           // tops of the second and third rows
  int32_t x2, x3;           // column splits of the second and third rows
  char title[101];          // the title label
  char labels[4][64];       // the four labels
};

// The layout of the context's title blocks: the size only without a rect;
// with one, every position in world units of that rect (y up) and the
// cells' widths.
void diag_title_layout_compute(mm_handle ctx, diag_title_layout *out, const geo_rect *rect);
// Action 3 of a title block's role.
void diag_title_draw(const bd_value *role, const diag_action_draw *draw);
// The representation's rect of the layout's size around its old centre
// (surf written).
void diag_title_fit(mm_handle ctx, const bd_value *rep, const bd_value *rect_value);
// The cartouche's representation centred on the point (the view's centre
// without one), made the only selected one, in the open transaction.
void diag_create_title_rep(mm_handle ctx, const bd_value *title, const geo_point *point);
// The title block tool: a new cartouche centred on the click, in one
// transaction. Nonzero when made.
int16_t diag_title_tool(mm_handle ctx, const geo_point *point);
