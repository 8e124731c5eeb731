// Process representations: the graphic method of rg_proc (function number
// 203), which draws a process as the model's process shape with its zone
// texts, grows the redrawn area for its texts, fits the symbol to them,
// and passes selection marks, handles, dragging and moving to the box
// method.
#pragma once

#include <cstdint>

#include "db/bd.h"
#include "presentation/diag.h"

// The class handler of rg_proc.
int16_t obj_rg_proc(bd_value *occ, diag_action *action);
// Action 3: the shape in the record's rectangle, filled with the record's
// background colour, and the process zones (duplicate mark after the
// first text).
void symb_draw_process(const bd_value *rep, const diag_action_draw *draw);
// Action 21: the representation's surf fitted to its texts, at least 500
// x 500 (centred on the fitted rectangle); nothing for a context without
// a window.
void symb_refit_process(const bd_value *rep, const diag_action_rep *action);
// The fitted rectangle with the 500 x 500 minimum applied.
void symb_apply_min_size(geo_rect *r);
