// Flows: the flow class (function number 167) with its defaults and
// redraw rules, the flow tools 2012, 2013 and 2014 that draw a flow from
// one symbol to another, the creation of a numbered flow and its
// representation, and the direction and discrete/continuous commands on
// the selected flows.
#pragma once

#include <cstdint>

#include "base/geo.h"
#include "base/mm.h"
#include "db/bd.h"
#include "presentation/diag.h"

struct diag_context;

int16_t obj_flux(bd_value *occ, diag_action *action);

// Tools 2012, 2013, 2014 (line modes 1, 0, 2): tracks a new line from the
// point (a symbol under the press starts it, a press or a release on
// another symbol ends it) and creates the flow with selection on and the
// model's counter. 1 when a flow was created.
int16_t mod_flow_tool(diag_context *ctx, const geo_point *point, int16_t keys, uint16_t line_mode);

// Creates a flow and its representation in one transaction: id = the
// flow prefix + n (n the model's s_no_flux when counter is null or NULL,
// else the counter's value, which the creation advances), empty name, the
// end objects of the two end representations (either may be null). A
// commit refused by a duplicate id retries with the next number; any other
// refusal shows its violations and creates nothing, as does a number past
// the counter's range. The points block is only read. 1 when created.
int16_t mod_flow_create(diag_context *ctx, bd_value *out_flow, mm_handle points, const bd_value *start_rep,
                        const bd_value *end_rep, uint16_t line_mode, int16_t select, bd_value *out_flow_rep,
                        bd_value *counter);

// The object and the label text of one end: none and "" for no
// representation; a process and its alphanumeric hierarchical identifier;
// a store or external entity and its id behind the kind's prefix.
void mod_flow_end_text(diag_context *ctx, bd_value *out_object, const bd_value *end_rep, char *out_text);

// Commands 1031 (which 1: the arrows move end 2 -> end 1 -> both -> none
// -> end 2) and 1032 (which 0: discrete and continuous swap) on the
// selected flows of the diagram, in one transaction.
void mod_change_flow_property(const bd_value *diagram, int16_t which);
