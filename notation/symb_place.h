// Placement of new symbols: the default rectangle of a kind's symbol in a
// diagram (centred on a point, or on the view, with the kind's default
// size from the settings record or, without one, from the model), and the
// placement of a process representation.
#pragma once

#include <cstdint>

#include "base/geo.h"
#include "base/mm.h"
#include "db/bd.h"

struct diag_context;

// The default rectangle of a symbol of kind (SYMB_KIND_STORE, _ENTITY,
// _PROCESS) centred on point, or on the centre of around when point is
// null: (x - w/2, y - h/2) to (x + w/2, y + h/2), halves in integer
// division, w and h the kind's default size.
geo_rect symb_place_rect(diag_context *ctx, int kind, const geo_point *point, const geo_rect &around);
// Places a representation of the process in the context's diagram: the
// rectangle when given, else centred on the point or on the view with the
// default process size; the drawing element (a rep_graphique of the
// context's model) and the rg_proc made in the open transaction. Either
// output may be null.
void symb_place_process(const bd_value *process, mm_handle ctx, const geo_point *point, const geo_rect *rect,
                        bd_value *out_rep, bd_value *out_element);
// Places the process in a diagram with the default geometry, finding or
// loading the diagram's context (raises 4353 for a diagram without one).
void symb_place_process_in(const bd_value *diagram, const bd_value *process, bd_value *out_rep);
