// Owner-drawn virtual lists: the list box of a dialog holds only a count of
// empty items (data 0, no strings) and the dialog's handler draws each
// visible item on FM_LISTE_DESSINE. These operations set the count, select
// in single and multiple selection lists, scroll, redraw ranges of items and
// change the item height; LISTBOXWNDPROC (the subclass of every owner-drawn
// fixed list of a framework dialog) adds the type-ahead and the right-button
// drag of items, whose loop is lst_drag.
//
// A list with LBS_MULTIPLESEL or LBS_EXTENDEDSEL is a multiple-selection
// list, any other a single-selection list. Indices are 32-bit; -1 means all
// items for multiple-selection operations and no item for single ones.
//
// Every (dialog, id) operation raises 0x08C9 when the dialog has no control
// with that id.
//
// Type-ahead: one buffer for the program (only one list has the focus), up
// to 11 characters, cleared after 1 second without typing (the list's timer
// 1), on a click in the list and when the list loses the focus. Each
// character typed while the buffer has room is offered to the dialog as
// FM_LISTE_MATCH {id, buffer}; the 12th goes to the list box itself.
//
// The drag (a right-button press on an item whose FM_LISTE_DEPL_DEBUT the
// handler accepts) is a nested message loop holding the capture: either a
// move inside the list, with a band marking the insertion place, offered to
// the handler as FM_LISTE_DEPL_VALIDE and ended by FM_LISTE_DEPL_FIN (or
// FM_LISTE_SELECT when cancelled or without a valid place), or a drag out
// onto a document window, ended by FM_LISTE_DEPL_FIN with that window and
// the world point. Feedback is a light grey frame drawn by exclusive or.
// Whatever the loop holds (capture, timer, device context, feedback, drag
// cursor) is given back also when the handler raises inside it.
#pragma once

#include <cstdint>

#include "base/err.h"
#include "framework/fw_message.h"
#include "platform/win.h"

constexpr err_code FW_ERR_LIST_HAS_ITEMS = 0x0831;  // item height changed on a filled list

// The list box's own procedure, kept when a list is subclassed.
extern WNDPROC lst_prev_proc;

// Makes the list hold n empty items, redraw off meanwhile: when n is more
// than half the count (unsigned) the items are kept (all deselected, top 0)
// and the surplus deleted or the missing ones appended; otherwise the list
// is emptied first. Then the whole list is invalidated.
void lst_set_count(HWND dialog, int16_t id, int32_t n);
// Removes every item.
void lst_reset(HWND dialog, int16_t id);
// Selects (select 1) or deselects (0) an item, fw_quiet_change raised so
// that no FM_LISTE_SELECT follows. Multiple: the item, or every item for
// -1. Single: the index is selected; deselecting clears the selection.
void lst_select(HWND dialog, int16_t id, int32_t index, int16_t select);
// Invalidates the visible rows of the items first..last (a last at or
// beyond the count: to the end).
void lst_redraw_range(HWND dialog, int16_t id, int32_t first, int32_t last);
// The first visible item.
void lst_get_top(HWND dialog, int16_t id, int32_t *out);
// Sets the first visible item, limited to count - page rows (at least 0);
// an index with a nonzero high word (-1) asks for that limit.
void lst_set_top(HWND dialog, int16_t id, int32_t index);
// 1 and the next selected index after `after` (-1: from the start) in
// *out, else 0.
int16_t lst_next_selected(HWND dialog, int16_t id, int32_t after, int32_t *out);
void lst_get_count(HWND dialog, int16_t id, int32_t *out);
// The number of whole rows the client height holds.
void lst_get_page_rows(HWND dialog, int16_t id, int32_t *out);
// Multiple: the number of selected items; single: 1 when one is selected.
void lst_get_selected_count(HWND dialog, int16_t id, int32_t *out);
// The item height in world units (pixels times the screen's world scale).
void lst_get_item_height(HWND dialog, int16_t id, int32_t *out);
// Gives the list the item height (world units, at the screen's device
// scale): nothing when it is the current height; 0x0831 when the list holds
// items; otherwise the dialog's list item height is stored and the list is
// recreated in its place (same style with WS_CHILD, WS_BORDER, WS_VSCROLL,
// WS_GROUP and WS_TABSTOP, rectangle, id, font and place in the Z-order, so
// the tab order is kept) and subclassed again.
void lst_set_item_height(HWND dialog, int16_t id, int32_t world_height);
// Brings the selection into view: one item is centred when it is not
// visible, several are placed with their middle about half a page down.
void lst_show_selection(HWND dialog, int16_t id);
// The drag loop of the list with its start message (FM_LISTE_DEPL_DEBUT as
// the handler left it), then the closing message to the list's dialog.
void lst_drag(HWND list, const fm_message *start);
