// The screen field API: what page handlers written for particular
// screens, the reports and the repository use to reach into an open
// screen from a page dialog and a control id: the screen's current
// occurrence, field values, the occurrence of a list row, moving a row of
// an ordered list, selections, a list's row provider, and the active
// selection (the occurrences the user has picked in the first open
// screen page).
//
// Every function that takes a window reads the page's user data (the
// instance and the page) and locks the instance for the call. A control's
// field is the ELEMENT its item's parameter record names through the
// item class's link offset; a control without item or field makes the
// functions do nothing (or give a NULL value).
#pragma once

#include <cstdint>

#include "base/mm.h"
#include "db/bd.h"
#include "platform/win.h"
#include "screens/ecran.h"
#include "screens/fld_list.h"

// The instance (valid until the next call that may move blocks) and the
// PAGE of a page dialog; 0 when the window is none.
ecran_instance *fld_instance_of_window(HWND dialog);
uint32_t fld_page_of_window(HWND dialog);
// The DIALOG template of a window that is a page of the current set, else
// 0.
uint16_t ecran_page_id_of_window(HWND window);

// Copies (bd_dupl) of the current value of a control's field or of a
// field; the NULL flag without one.
void fld_value_operand(HWND dialog, int16_t control, bd_value *out);
void fld_element_operand(HWND dialog, uint32_t field, bd_value *out);
// Stores a value as the current value of a control's field (the field
// takes over the caller's reference; no notification), or of a field with
// notification.
void fld_set_control_value(HWND dialog, int16_t control, bd_value *value);
void fld_set_element_value(HWND dialog, uint32_t field, bd_value *value);
// The first field of the group of that type bound to the attribute, 0.
uint32_t fld_find_element(uint32_t group, int16_t type, uint32_t attr);

// The occurrence of the screen's first key group, or of a group, when it
// holds exactly one; NULL otherwise.
void fld_current_occurrence(HWND dialog, bd_value *out);
void fld_group_occurrence(HWND dialog, uint32_t group, bd_value *out);
// The occurrence of a row of a control's list (NULL of the occurrence type
// when there is no such row).
void fld_list_value(HWND dialog, int16_t control, int32_t row, bd_value *out);
// Reads a control's list again when it holds rows.
void fld_list_reload(HWND dialog, int16_t control);

// The move record of fld_list_move: the list's control, the row moved and
// the row it is dropped on.
struct fld_move_record {
  int16_t unused;
  int16_t control;
  int32_t moved;
  int32_t drop;
};
// Moves the occurrence of a row of an ordered list (rows ordered by the
// order attribute, a 16-bit unsigned number, under the owner attribute's
// occurrence, or under none when owner is 0) to the drop row's place: the
// midpoint of its new neighbours when one fits, else the rows are
// renumbered with the largest step up to 10 that fits their count; in one
// transaction; then the moved occurrence is selected.
void fld_list_move(HWND dialog, const fld_move_record *move, uint32_t owner, uint32_t order);

// Sets the selection of the group of a control's field, or of a group
// (count 1: values[0]; more: a table of the values).
void fld_select_linked(HWND dialog, int16_t control, int32_t count, const bd_value *values);
void fld_select_group(HWND dialog, uint32_t group, int32_t count, const bd_value *values);
// Gives the group's list field bound to the attribute its row provider;
// 2304 when the group has none.
void fld_attach_list_provider(uint32_t group, uint32_t attr, fld_list_provider provider);

// The first window of the framework's table that is a screen page, with
// its template id: 1, else 0.
int ecran_first_window(HWND *out, uint16_t *template_id);
// 1 and the current occurrence of the first open screen page, else 0.
int ecran_active_occurrence(bd_value *out);
// The active selection: the first page's current occurrence, then the
// occurrences of the rows selected in the lists of that page's template;
// 1 and a table of bd_value (the caller's) when a page is open, else 0.
int ecran_active_selection(mm_handle *out);
// Writes the active selection into a text window (a text stream of kind
// 4): a heading, the relation of the first value ("parent") and of the
// second ("enfants"), then per value the display texts of its relation's
// identifying key components. Nothing when no screen page is open.
void ecran_active_selection_dump();
