// Creating representations with the drawing tools: a click with a line
// tool draws a free line point by point, a box tool drags out a figure; the
// new representation is the only selected one.
#pragma once

#include <cstdint>

#include "base/geo.h"
#include "base/mm.h"
#include "db/bd.h"

// The tool of code (5 to 12) at the click point, in one transaction:
// nonzero when handled. A line tool's Shift click on a free line restyles
// that line (every free line of the diagram when it is selected) instead
// of drawing. The free text tool opens the in-place editor (its
// flush writes the text), the title block tool places a new block.
int16_t diag_create_with_tool(mm_handle ctx, const geo_point *point, int16_t keys, int16_t code);
// Deselects every representation of the context's diagram and adds a new
// rep_graphique there with the rectangle (the only selected one).
void diag_create_rep(mm_handle ctx, bd_value *rep, const geo_rect &rect);
// The figure's representation in the rectangle (none: 2000 x 2000 at the
// centre of the view).
void diag_create_figure_rep(mm_handle ctx, const bd_value *figure, const geo_rect *rect);
// Writes the category on the line; a change to an orthogonal category
// also squares its points (a private copy, the context's pick tolerance).
// In the open transaction.
void diag_restyle_line(mm_handle ctx, bd_value *line, uint16_t category);
// The line's representation with the points block (count points), its
// rectangle their bounds.
void diag_create_line_rep(mm_handle ctx, const bd_value *line, mm_handle points, uint16_t count);
