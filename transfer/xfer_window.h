// The Import-Export window (dialog 2000, modeless, at most one): it edits
// one transfer parameter record, keeps it in parameter files, installs its
// own menu bar (MENU 1001) and starts the export and the import; and the
// dialogs it opens: the special-characters dialog that edits one separator
// (2090), the Transfer Contents dialog (2010) with its Descriptor Domain
// dialog (2020), and the progress dialog of a running export (2040).
//
// The contents dialogs edit the record's contents table in place: every
// Modify, accepted separator and drag is in the record at once; OK and
// Escape only close.
#pragma once

#include <cstdint>

#include "base/fic.h"
#include "base/mm.h"
#include "framework/fw_message.h"
#include "platform/win.h"

constexpr int16_t XFER_DIALOG_WINDOW = 2000;
constexpr int16_t XFER_DIALOG_CONTENTS = 2010;
constexpr int16_t XFER_DIALOG_DOMAIN = 2020;
constexpr int16_t XFER_DIALOG_PROGRESS = 2040;
constexpr int16_t XFER_DIALOG_SEPARATOR = 2090;
constexpr int16_t XFER_MENU = 1001;
constexpr uint16_t XFER_STR_ASK_SAVE = 2140;     // "Do you wish to save Import/Export parameters?"
constexpr uint16_t XFER_STR_DEFAULTS_ERROR = 2102;
constexpr uint16_t XFER_LIST_NULL_NAME = 2060;   // "Null"

// The window's commands (MENU 1001).
enum : int16_t {
  XFER_CMD_DEFAULTS = 2561,
  XFER_CMD_OPEN = 2562,
  XFER_CMD_CLOSE = 2564,
  XFER_CMD_SAVE = 2565,
  XFER_CMD_SAVE_AS = 2566,
  XFER_CMD_IMPORT = 2568,
  XFER_CMD_EXPORT = 2569,
};

// The Import-Export window, 0 when none is open.
extern HWND xfer_window;

// Chooses a file for the window's commands: save 0 an existing file to
// read (of the extension list's default extension), 1 a file to write;
// 1 with a new file object in *out, 0 when cancelled. The file dialogs by
// default; tests put their own here.
extern int16_t (*xfer_choose_file)(fic_ref *out, int16_t save, uint16_t ext_list);

// The transfer module's one-time set-up: every attribute's mandatory-for-
// transfer flag starts as its mandatory flag and then follows the
// transfer's own rules. The engine's mandatory flags are left alone.
void xfer_setup_schema_flags();
// 1 when the attribute must have a value in a transfer file: its transfer
// flag is set and a file can give it a value. An attribute that carries
// nothing (a connector, a password, a type without a text form) is written
// empty by the export and set, if at all, through its key attribute, so a
// file is never required to fill it.
int16_t xfer_mandatory(uint32_t attr);

// Util > Import-Export: activates the window, or opens it (after the
// one-time set-up on the first call) with the caller as its owner.
void xfer_open_for_document(HWND desktop);
void xfer_window_open(HWND caller);
// 1 while the window exists.
int16_t xfer_window_open_state();
int16_t xfer_window_handler(HWND hwnd, fm_message *msg);
// The window's record.
mm_handle xfer_window_record(HWND hwnd);

// The commands' cores. Asking to save: 1 go on, 0 stop (Cancel, or a save
// that failed). Opening a parameter file: 1 read (the window's record
// replaced), 0 (the record and its file as they were). Saving to the
// record's file (or, with as or without one, to a chosen file): 1 saved.
int16_t xfer_window_ask_save(HWND hwnd);
int16_t xfer_window_open_file(HWND hwnd, fic_ref *file);
int16_t xfer_window_save(HWND hwnd, bool as);
void xfer_window_defaults(HWND hwnd);
// The dialog's values (ratios, flags, unit) into the record.
void xfer_window_read_controls(HWND hwnd);

// The special-characters dialog on a separator text (tokens of list 2010 or
// 2020, the slot's name from list 2110): a new text handle, or 0 when
// cancelled (an empty text is a handle of the empty text).
mm_handle xfer_separator_dialog(HWND owner, mm_handle text, uint16_t list, int16_t slot);

// The Transfer Contents dialog on the record (modal).
void xfer_contents_dialog(HWND owner, mm_handle params);
// The Descriptor Domain dialog on one descriptor's value mappings (modal).
void xfer_domain_dialog(HWND owner, mm_handle params, uint32_t attr, mm_handle mappings);

// The Export command of the window: the current model into a chosen file,
// under the progress dialog.
void xfer_export(HWND hwnd);
