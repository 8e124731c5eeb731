// Levelled diagrams: the Explode tool (palette tool 2003) that gives a
// process its child diagram, the boundary of a child diagram (the flows
// that join the process to its neighbours in the parent diagram, drawn
// again in the child from the neighbours, which are presented there, to
// free ends on the process's side), and Create Parent for Root Process,
// which puts a new root above the model's context process.
#pragma once

#include <cstdint>
#include <vector>

#include "base/geo.h"
#include "base/mm.h"
#include "db/bd.h"

struct diag_context;

// Steps of the boundary's layout (world units).
constexpr int32_t MOD_BOUNDARY_MARGIN = 2000;  // the first neighbour's top-left from the drawing's
constexpr int32_t MOD_BOUNDARY_GAP = 2000;     // between neighbours stacked downwards
constexpr int32_t MOD_BOUNDARY_COLUMN = 500;   // the step to the next column
constexpr int32_t MOD_BOUNDARY_FREE = 1000;    // a free end from the neighbour's outline

// Tool 2003 at a point of the context's diagram; keys bit 0 Shift. A click
// beside a process symbol, or on an external process, beeps. An exploded
// process shows its child diagram (activating its window when it has one);
// another is exploded unless the window limit is reached ("There are too
// many opened windows."). A new explosion, or Shift, builds the boundary.
void mod_explode_tool(diag_context *ctx, const geo_point *point, int16_t keys);

// Builds the boundary of the process's child diagram in one transaction:
// each neighbour not presented there yet is placed, stacked from the top
// left, and every flow between the process and it gets its boundary flow.
// A commit refused by a duplicate flow identifier starts again with the
// next flow numbers (until the counter's range ends); any other refusal
// shows the violations and builds nothing.
void mod_build_boundary(const bd_value *process, mm_handle child_ctx);

// One neighbour placed during a boundary run: the object, its new
// representation and that representation's drawing element.
struct mod_boundary_entry {
  bd_value object, rep, element;
};

// The free end for the end on the neighbour: MOD_BOUNDARY_FREE away from
// the side of the neighbour's rectangle nearest to it (ties: right, top,
// left, bottom).
geo_point mod_boundary_free_end(const geo_rect &neighbour, const geo_point &end);

// One boundary flow, in the open transaction: the parent flow (its
// representation flow_rep) joins the process (at end 1 when end_flag is 0,
// at end 2 when 1) to the object far_object shown by far_rep. position is
// the running position of the stack; counter the flow counter (a UDINT
// value, advanced). Nothing when the neighbour was presented in the child
// diagram before the run.
void mod_boundary_flow(std::vector<mod_boundary_entry> *run, const bd_value *process, diag_context *child,
                       const bd_value *flow, const bd_value *flow_rep, const bd_value *far_rep,
                       const bd_value *far_object, const geo_rect *far_rect, int16_t end_flag,
                       geo_point *position, bd_value *counter);

// Model > Create Parent for Root Process: after the question (list 22103
// text 2), a new root with the identifiers the old root's are cut to (or
// "0" and "Context"), the old root its child numbered by the first number
// no external process uses, shown centred on the top edge of the new
// root's diagram. Cannot be undone. A clash with an external process shows
// the violations under "Conflict with an External Process" and changes
// nothing.
void mod_create_root_parent(const bd_value *model);
