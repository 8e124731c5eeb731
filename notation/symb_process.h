// Process representations: the graphic method of rg_proc (function number
// 203), which draws a process as the model's process shape with its zone
// texts, grows the redrawn area for its texts, fits the symbol to them,
// duplicates it, opens its quick edit form and its screen, and passes
// selection marks, handles, dragging and moving to the box method; and the
// rules that keep processes and their presence records consistent as
// their symbols come and go.
#pragma once

#include <cstdint>

#include "db/bd.h"
#include "presentation/diag.h"
#include "platform/win.h"

// A duplicated symbol lies this far right and down of its original.
constexpr int32_t SYMB_DUPLICATE_OFFSET = 500;
// The quick edit form of a process (numerical and alphanumerical ids,
// name, alias, coded name, synchronisation rule in edits 10 to 15).
constexpr int16_t SYMB_PROCESS_FORM = 22201;
// The generic screen of a process and its process table.
constexpr const char *SYMB_PROCESS_SCREEN = "e11processus";
constexpr const char *SYMB_PROCESS_TABLE = "t11processus";
// The generic screen of a flow and its flow table.
constexpr const char *SYMB_FLOW_SCREEN = "e10flux";
constexpr const char *SYMB_FLOW_TABLE = "t10flux";

// Opens the generic screen of that name on its table of that name, on the
// one occurrence, owned by owner. 0 when the loaded schema has no such
// screen or table, or the occurrence is NULL.
int16_t symb_open_named_screen(HWND owner, const char *screen, const char *table, const bd_value *occurrence);
// Action 10: the occurrence's editing screen from the drawing window of
// the action's context (its relation's primary screen table).
int16_t symb_open_object_screen(const diag_action_point *action, const bd_value *occurrence);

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
// Action 9: the quick edit form on the process, modal over owner, at the
// position (screen world units).
void symb_process_quick_edit(HWND owner, const int32_t position[2], const bd_value *process);

// Watcher rules, run in the commit's sub-log phase of the transaction that
// changed the representations.
// A new symbol of a process drawn in a diagram other than its parent's
// links to the process's presence record there, made once.
void symb_process_rep_added(const bd_value *rep);
// The process of a deleted symbol goes with it unless
// symb_process_still_shown.
void symb_process_rep_deleted(const bd_value *rep);
// Kept: a process that no longer exists, an external one, or one still
// drawn in its parent's diagram; a process without parent is not kept.
bool symb_process_still_shown(const bd_value *process);
// After the commit: the symbol's area redrawn for its duplicate mark.
void symb_process_dup_changed(const bd_value *rep);
