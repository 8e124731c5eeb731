// Dialog items: dialog handlers address a control by (dialog, control id)
// through these operations, never directly. They read and set texts (also
// through string handles and value types), edit selections, check and
// radio buttons, visibility, enabling, focus, control rectangles in the
// dialog's world units and fonts, run edit commands on the focused
// control, and keep copies of control texts in the dialog's slots.
//
// A text the program sets must not come back to it as if the user had typed
// it: dlg_set_text raises fw_quiet_change while it works, and the dialog
// procedure reports no FM_ACTION or FM_LISTE_SELECT meanwhile.
//
// Every (dialog, id) operation raises 0x08C9 when the dialog has no control
// with that id, except dlg_get_item_kind.
#pragma once

#include <cstdint>

#include "base/err.h"
#include "base/geo.h"
#include "base/gfx_font.h"
#include "base/mm.h"
#include "base/val.h"
#include "framework/fw_menu.h"
#include "platform/win.h"

constexpr err_code FW_ERR_NONE_CHECKED = 0x0813;  // no checked button in the range
constexpr err_code FW_ERR_NO_TEXT_COPY = 0x1003;  // no stored copy of the control's text

// Item kinds of dlg_get_item_kind.
enum dlg_item_kind : int16_t {
  DLG_KIND_NONE = 0,
  DLG_KIND_EDIT = 1,
  DLG_KIND_CHECKBOX = 2,
  DLG_KIND_RADIO = 3,
  DLG_KIND_STATIC = 4,
  DLG_KIND_LISTBOX = 5,
  DLG_KIND_PUSHBUTTON = 7,
  DLG_KIND_POPUP = 8,
  DLG_KIND_PALETTE = 10,
  DLG_KIND_MULTILINE = 11,
  DLG_KIND_SURFACE = 12,
  DLG_KIND_DESSIN = 13,
  DLG_KIND_CASIER = 14,
};

// Edit commands.
enum dlg_edit_cmd : int16_t {
  DLG_EDIT_CUT = 1,
  DLG_EDIT_PASTE = 2,
  DLG_EDIT_COPY = 3,
  DLG_EDIT_CLEAR = 4,
  DLG_EDIT_UNDO = 5,
};

// The control of the dialog with that id; 0x08C9 when there is none.
HWND dlg_item(HWND dialog, int16_t id);

// ---- Texts -------------------------------------------------------------------------

// The control's text: at most size - 2 characters and a NUL.
void dlg_get_text(HWND dialog, int16_t id, char *buf, int16_t size);
// Sets the text with fw_quiet_change raised for the duration (cleared again
// also when an error unwinds through the call).
void dlg_set_text(HWND dialog, int16_t id, const char *text);
// The whole text into a string handle (length + 1 bytes): flags bit 0
// resizes the caller's handle *handle, else a new handle is stored there.
void dlg_get_text_handle(HWND dialog, int16_t id, int16_t flags, mm_handle *handle);
// dlg_set_text from the handle's text.
void dlg_set_text_handle(HWND dialog, int16_t id, mm_handle handle);
// Any window's text (caption), without the quiet flag.
void fw_get_window_text(HWND hwnd, char *buf, int16_t size);
void fw_set_window_text(HWND hwnd, const char *text);
// Reads the text (a buffer of 256) into *value through the type's from-text
// procedure.
void dlg_item_to_value(void *value, const val_type_procs *type, HWND dialog, int16_t id);
// Sets the text to the value's text form (a buffer of 256) with dlg_set_text.
void dlg_value_to_item(HWND dialog, int16_t id, const void *value, const val_type_procs *type);

// ---- Edit selection ------------------------------------------------------------------

void dlg_get_selection(HWND dialog, int16_t id, int16_t *start, int16_t *end);
// Gives the control the focus, then selects from the low word to the high
// word of sel, end limited to the text length and start to end.
void dlg_select_text(HWND dialog, int16_t id, int32_t sel);

// ---- Check and radio buttons ---------------------------------------------------------

// The first id from first to last (unsigned) whose button is checked, stored
// and returned; 0x0813 when none is.
int16_t dlg_get_checked(HWND dialog, int16_t *out, int16_t first, int16_t last);
// Checks button id and unchecks every other button first..last.
void dlg_check_one(HWND dialog, int16_t id, int16_t first, int16_t last);
// The ids of the group holding id: first the nearest id at or below it whose
// control has WS_GROUP; last the id before the next control (by id) with
// WS_GROUP, or the highest id.
void dlg_radio_group(HWND dialog, int16_t id, int16_t *first, int16_t *last);
int16_t dlg_get_check(HWND dialog, int16_t id, int16_t *out);
void dlg_set_check(HWND dialog, int16_t id, int16_t state);

// ---- Visibility, enabling, focus --------------------------------------------------------

// Shown without activation, or hidden.
void dlg_show_item(HWND dialog, int16_t id, int16_t show);
// 1 when the control has WS_VISIBLE.
int16_t dlg_is_item_shown(HWND dialog, int16_t id);
// Disabling the focused control first moves the focus to the next control.
void dlg_enable_item(HWND dialog, int16_t id, int16_t enable);
int16_t dlg_is_item_enabled(HWND dialog, int16_t id);
void fw_enable_window(HWND hwnd, int16_t enable);
// The focus moves to the control (WM_NEXTDLGCTL).
void dlg_focus_item(HWND dialog, int16_t id);
// 1 and the id of the focused control when it is a child of hwnd, else 0;
// while fw_menu_dialog is hwnd its remembered focus control counts.
int16_t dlg_get_focus_item(HWND hwnd, int16_t *out);

// ---- Kinds, rectangles, invalidation, fonts -------------------------------------------

// The item kind, stored and returned; 0 without error for a missing id.
int16_t dlg_get_item_kind(HWND dialog, int16_t id, int16_t *out);
// The control's rectangle in the dialog's world units (pixel edges made
// inclusive before the conversion), and the reverse.
void dlg_get_item_rect(HWND dialog, int16_t id, geo_rect *out);
void dlg_set_item_rect(HWND dialog, int16_t id, const geo_rect *r);
// Invalidates (with erase) the whole control, or the part under the world
// rectangle r of the dialog.
void dlg_invalidate_item(HWND dialog, int16_t id, const geo_rect *r);
// Gives the control a new font made from the record at the screen's
// resolution, redrawn at once; its previous font is deleted unless it is
// the dialog's own font.
void dlg_set_item_font(HWND dialog, int16_t id, const gfx_font *font);

// ---- Edit commands ------------------------------------------------------------------------

// WM_CUT, WM_PASTE, WM_COPY, WM_CLEAR or EM_UNDO to the focused window for
// commands 1 to 5; other codes do nothing.
void dlg_edit_command(int16_t unused, int16_t command);
// 1 when the command can run on the focused edit control (or the one
// remembered with fw_menu_dialog): cut, copy and clear need a selection,
// paste text on the clipboard, undo the control's undo; 0 otherwise.
int16_t dlg_can_edit_command(int16_t unused, int16_t command);

// ---- Text copies in slots -----------------------------------------------------------------

// Keeps a copy of the control's text (at most 254 characters) as a string
// handle in the slot numbered like the control, freeing the previous one.
void dlg_store_item_text(HWND dialog, int16_t id);
// 1 when the text equals its copy, else 0; 0x1003 when there is no copy.
int16_t dlg_item_text_unchanged(HWND dialog, int16_t id);
// dlg_set_text with the copy, when there is one.
void dlg_restore_item_text(HWND dialog, int16_t id);
// Frees the copy and clears the slot.
void dlg_free_item_text(HWND dialog, int16_t id);

// ---- Text output --------------------------------------------------------------------------

// Draws the text at the context's current baseline, horizontally centred in
// r when narrower than it, else from its left edge ending with "..." where
// it is cut.
void gfx_text_out_centred(int32_t context, const char *text, const geo_rect *r);
