// The Select Diagrams dialog: Page Setup, Print and Fonts of a model act
// on several diagrams at once. The modeless dialog lists every diagram of
// the model by the identifier and name of the process it details, in the
// order of the processes' identifiers; the user selects diagrams (with
// "Include descendents when selecting", each with its whole subtree) and
// runs the mode's operation on them. Two watchers keep open dialogs in
// step with the model's diagrams and identifiers.
#pragma once

#include <cstdint>
#include <vector>

#include "base/mm.h"
#include "db/bd.h"
#include "db/bd_watch.h"
#include "framework/fw_message.h"
#include "platform/win.h"

constexpr int16_t SEL_DIAGRAMS_DIALOG = 22112;  // DIALOG and its LIST of texts
enum : int16_t {
  SEL_DIAGRAMS_CANCEL = 2,
  SEL_DIAGRAMS_DESCENDANTS = 3,  // check box
  SEL_DIAGRAMS_ID_COLUMN = 4,    // static over the identifiers
  SEL_DIAGRAMS_APPLY = 5,        // default button
  SEL_DIAGRAMS_LIST = 7,
  SEL_DIAGRAMS_NAME_COLUMN = 8,  // static over the names
  SEL_DIAGRAMS_REBUILD = 9,      // hidden button: the posted rebuild
};
// The modes: the default button's text is entry mode of LIST 22112.
enum : int16_t { SEL_DIAGRAMS_SETUP = 1, SEL_DIAGRAMS_PRINT = 2, SEL_DIAGRAMS_FONTS = 3 };

// One diagram of the table: the number of its process's children that
// have a diagram, and the diagram's occurrence.
struct sel_diagrams_entry {
  uint16_t children;
  uint32_t diagram;
};

// The dialog's state, in one movable handle (the dialog's user data).
struct sel_diagrams_state {
  bd_value model;
  int16_t mode;
  mm_handle table;      // sel_diagrams_entry, in the processes' key order
  mm_handle selection;  // uint32_t diagrams selected when the list last changed
  int32_t id_width, name_left, name_width;
  int16_t skip;         // the next FM_LISTE_SELECT only takes the selection
  int16_t pending;      // a rebuild is posted
  uint32_t rebuilds;    // how many times the table was built again
};

// Opens the dialog modeless over the model's diagram window.
void sel_diagrams_open(const bd_value *model, int16_t mode);
int16_t sel_diagrams_handler(HWND dialog, fm_message *msg);
// Runs the mode's operation on the selected diagrams; closes the dialog
// when it succeeded, else keeps the diagrams not done selected. 1 when it
// succeeded.
int16_t sel_diagrams_apply(HWND dialog);

// The table of the model's diagrams (a new table handle).
void sel_diagrams_build(const bd_value *model, mm_handle *out);
// The children of the diagram's process that have a diagram.
uint16_t sel_diagrams_child_count(const bd_value *diagram);
// 1 and the index of the diagram in the table, else 0.
int16_t sel_diagrams_index_of(uint32_t diagram, mm_handle table, int32_t *out);
// With the check box set: the subtrees of the entries just deselected are
// deselected, those of the entries selected are selected.
void sel_diagrams_extend(HWND dialog, int16_t item, mm_handle table, mm_handle previous);
// The indexes of the subtree below entry index, depth first: each child's
// entry found by its diagram (an external exploded process may sit between
// a process's children in the key order).
void sel_diagrams_subtree(mm_handle table, int32_t index, std::vector<int32_t> *out);

// The selection table (uint32_t diagrams) from the list's selected items
// of the table; the number of diagrams selected.
int32_t sel_diagrams_take(HWND dialog, int16_t item, mm_handle table, mm_handle selection);
// Draws the list row of the table's entry: the identifier of the
// diagram's process at id_left, its name (when it has one) at name_left,
// each cut with an ellipsis to its width.
void sel_diagrams_draw_row(HWND dialog, const fm_f_liste_dessine &row, mm_handle table, int32_t id_left,
                           int32_t id_width, int32_t name_left, int32_t name_width);

// The open dialogs of the model; rebuilding their lists. The refresh
// marks each dialog and posts it one rebuild, so that the changes of one
// commit (each diagram or identifier a notification) rebuild it once.
void sel_diagrams_find_open(const bd_value *model, std::vector<HWND> *out);
void sel_diagrams_refresh(const bd_value *model);
// The rebuild itself: the table built again, the selection emptied, the
// list's count set (its selection is lost).
void sel_diagrams_rebuild(HWND dialog);
// The watchers: a diagram added or deleted; a process's alphanumeric
// hierarchical identifier changed.
void sel_diagrams_changed(bd_watch_event *event);
void sel_diagram_id_changed(bd_watch_event *event);
