// Dragging the selection of a drawing window onto a target: another
// representation of the same window (mode 0) or a place in another drawing
// window (cross-window mode), with grey not-xor feedback of the dragged
// extent and the target under the mouse shown inverted; the caller gives
// the tests and the drop. The merge of duplicate representations of one
// object is such a drag.
#pragma once

#include <cstdint>

#include "base/geo.h"
#include "base/mm.h"
#include "db/bd.h"
#include "platform/win.h"

struct diag_drag_record;
// A start or target test (nonzero accepts) and a drop.
typedef int16_t (*diag_drag_test)(diag_drag_record *drag, void *user);
typedef void (*diag_drag_drop)(diag_drag_record *drag, void *user);

struct diag_drag_record {
  int16_t keys;               // of the press; bit 0 (Shift) toggles the selection
  int16_t other_window;       // the drop ended in another drawing window
  int16_t mode;               // 0 within the window, nonzero across windows
  HWND window;                // the window under the mouse
  diag_drag_test target_test;
  mm_handle ctx;              // the context of the press
  void *user;
  bd_value target;            // the acceptable representation under the mouse (NULL: none)
  bd_value target_role;
  int16_t cancelled;          // Escape
  uint32_t dc;                // of the window being tracked
  geo_rect extent;            // the selection's rectangles' union
  geo_rect shown;             // the extent moved with the mouse
  geo_point start, mouse;     // world points (main-window coordinates across windows)
  bd_value highlighted;       // the representation shown inverted (NULL: none)
  uint32_t highlight_dc;
  mm_handle target_ctx;       // the context under the mouse (0: none)
  geo_point target_point;     // the mouse in the target context's world
};

// Selects what the press hit (Shift toggles), asks the start test, tracks
// the drag and runs the drop on an acceptable target (or, across windows,
// on another drawing window); beeps when nothing was hit, the start test
// refuses or the drop finds no target.
void diag_drag_selection(mm_handle ctx, const geo_point *point, int16_t keys, void *user, diag_drag_test start_test,
                         diag_drag_test target_test, diag_drag_drop drop, int16_t mode);

// An entry of the merge table: a role relation, its link to the
// represented object, what is done per dragged representation (target
// role, dragged role) and the drop (none: every selected representation
// given to the per-representation function, then deleted).
typedef void (*diag_merge_rep_fn)(bd_value *target_role, bd_value *dragged_role);
typedef void (*diag_merge_drop_fn)(bd_value *diagram, bd_value *target_role, diag_merge_rep_fn per_rep);
struct diag_merge_entry {
  uint32_t role_relation;
  uint32_t link;
  diag_merge_rep_fn per_rep;
  diag_merge_drop_fn drop;
};
// The drag that merges duplicates: the selection must represent one object
// through one entry; the target another representation of it, unselected.
void diag_drag_onto_same_object(mm_handle ctx, const geo_point *point, int16_t keys, const diag_merge_entry *table,
                                int16_t count);
