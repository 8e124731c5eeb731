// The tool that moves the selection of a diagram one level down the
// process hierarchy, or into another open diagram of the same model: the
// selected processes, stores, external entities and flows are drawn again
// in the target diagram and leave the source; processes whose parent was
// the source diagram's process become children of the target process,
// flows become flows of the target process.
#pragma once

#include <cstdint>

#include "base/geo.h"
#include "base/mm.h"
#include "db/bd.h"

struct diag_drag_record;

constexpr int16_t SYMB_TOOL_MOVE_INTO = 2005;
// The tool's messages (list 22700): a process moved into itself or a
// descendant; a window of another model.
constexpr uint16_t SYMB_MOVE_TEXTS = 22700;

// What the drag carries: the source diagram's process and the model.
struct symb_move_user {
  bd_value source_process;
  bd_value source_model;
};

// Tool 2005 at a point of a drawing window: drags the selection onto an
// exploded process symbol of the same model or into another drawing
// window.
void symb_tool_move_into_process(mm_handle ctx, const geo_point *point, int16_t keys);
int16_t symb_move_start(diag_drag_record *drag, void *user);
// A process symbol of the same model whose process is exploded and is not
// the source diagram's process.
int16_t symb_move_target_ok(diag_drag_record *drag, void *user);
void symb_move_drop(diag_drag_record *drag, void *user);
