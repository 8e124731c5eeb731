// The presentation's dialogs: the fonts of diagrams per concept and
// descriptor, the selection of every representation of a kind, the drawing
// size in pages, the text file viewer, and an object's screen opened from a
// diagram.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "base/geo.h"
#include "db/bd.h"
#include "platform/win.h"

// DIALOG 9001: the rows of the first diagram's fonts (all but the free text
// font) in display order; a chosen font goes to the selected rows, and OK
// writes every row into every diagram in one transaction. 1 when confirmed.
int16_t diag_fonts_dialog(HWND parent, const bd_value *diagrams, int16_t count);
// The dialog's rows for a diagram, in the order it lists them: each label
// with its font number.
void diag_fonts_rows(const bd_value *diagram, std::vector<std::pair<std::string, uint16_t>> *out);
// DIALOG 9004: the kinds of the document kind's selection list; OK (or a
// double click) selects every non-hidden representation of the chosen kinds
// in one transaction, leaving other selections as they were. 1 when done.
int16_t diag_select_dialog(HWND parent, const bd_value *diagram);
// DIALOG 9005: pages across and down (in and out) chosen on a surface of
// page cells, never fewer than the contents' extent needs; the pages-shown
// flag. The caller writes them when the answer is 1. unit: 1 centimetres,
// else inches.
int16_t diag_drawing_size_dialog(HWND parent, const int32_t page[2], int16_t *pages_shown, int32_t pages[2],
                                 const geo_rect *extent, int32_t unit);
// The fewest pages across and down that hold the extent (each at least 1).
void diag_drawing_size_minimum(const int32_t page[2], const geo_rect *extent, int32_t out[2]);
// The percentage of a file of that size that the viewer shows (100 when it
// shows all of it).
int32_t diag_viewer_percentage(uint64_t size);
// View a Text File: the chosen file's first 32767 bytes in a modeless
// viewer (DIALOG 3025) whose Edit commands are the five ids (Undo/Redo,
// Cut, Copy, Paste, Clear).
void diag_view_text_file(HWND parent, const int16_t edit_ids[5]);

// ---- Object screens ---------------------------------------------------------------------

// The screen of an occurrence opened over a window: the screen table given
// (0: the first primary one of the occurrence's relation), on the last page
// whose dialog id lies in 6000..6010, else the first; its one group entry
// the table and the occurrence. 1 when a screen opened.
int16_t diag_open_screen_for(HWND owner, const bd_value *occurrence, uint32_t table);
// The same owned by the context's drawing window.
int16_t diag_open_object_screen(mm_handle ctx, const bd_value *occurrence, uint32_t table);
