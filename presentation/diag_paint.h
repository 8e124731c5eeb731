// Painting a diagram: the grey surround right of and below the sheet, the
// sheet in the background colour, the grid and the page breaks when shown,
// then every visible representation through its graphic method and the
// marks of the selected ones.
#pragma once

#include <cstdint>

#include "base/geo.h"
#include "presentation/diag_context.h"

// FM_DESSINE of a drawing window: paints the world rectangle. Nothing while
// the first layout is pending or when the diagram is gone.
void diag_paint(mm_handle ctx, const geo_rect *rect);
// Lines across the drawing rectangle in the current colour at x = sx, 2 sx
// ... (vertical) and y = -sy, -2 sy ... (horizontal), none on the sheet's
// edges; a spacing at or below 0 draws none. Only the lines that meet
// clip (when given) are drawn.
void diag_draw_grid(mm_handle ctx, int32_t sx, int32_t sy, const geo_rect *clip);
