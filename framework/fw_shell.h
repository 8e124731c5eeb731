// The framework shell: what the framework prepares at start and releases at
// the end, the main message loop, the creators and closers of the desktop
// frame (an MDI frame), of document windows (MDI children) and of dialogs in
// their four modes, and the framework's message box (fw_msgbox.cpp).
//
// Limits: document windows + modeless dialogs (mode 0, palettes not
// counted) never exceed FW_WINDOW_LIMIT; opening one more raises
// FW_ERR_TOO_MANY_WINDOWS. While fw_modal_depth is nonzero (a modal or
// exclusive dialog runs) only modal dialogs may open (FW_ERR_MODAL).
//
// Errors that unwind through a modal dialog or an exclusive dialog's
// opening give back what the opening took: fw_modal_depth, the enabling of
// the desktop and of the dialogs, the dialog's record and map entry.
#pragma once

#include <cstdint>

#include "base/err.h"
#include "framework/fw_message.h"
#include "framework/fw_record.h"
#include "platform/win.h"

constexpr int16_t FW_WINDOW_LIMIT = 10;
constexpr err_code FW_ERR_MSGBOX_ARG = 0x0820;  // invalid icon, buttons or default

// ---- Start-up data (fw_init) ------------------------------------------------------
extern HACCEL fw_accelerators;     // ACCELERATOR 1, 0 when the resources have none
extern HCURSOR fw_cursor_list_drag; // CURSOR 129, 0 when absent
extern HMENU fw_window_menu;       // the empty popup given to the MDI client
extern HMENU fw_desktop_class_menu; // the desktop's class menu while it is the desktop's to free, else 0
extern HBITMAP fw_menu_arrow;      // the system menu-arrow bitmap (POPUP controls)
extern char fw_cancel_text[16];    // STRING 51 upper-cased: finds a dialog's escape button
extern char fw_low_memory_text[80];// STRING 52: shown when resources run out

// ---- Main loop --------------------------------------------------------------------

// Runs until the quit message. On the first run of the program's life it
// sends FM_OUVRIR_DOCUMENT (file names left on the command line) or
// FM_OUVRIR_APPLICATION to the desktop, then FM_SETMENU when no document
// window or modeless dialog is open, else notes the activation of the MDI
// client's active child. Each turn: a palette never keeps the activation
// (the desktop is activated unless the mouse is captured); the message goes
// to TranslateMDISysAccel while the desktop is active, else to
// IsDialogMessage of the active window, then to TranslateAccelerator
// (desktop, ACCELERATOR 1), then TranslateMessage and DispatchMessage.
void fw_main_loop();
// Makes the next fw_main_loop run its first-turn step again (tests).
void fw_main_loop_reset();
// Processes the pending messages without waiting while the dialog exists.
void fw_pump_dialog(HWND dialog);
// Posts the quit message (code 0).
void fw_quit(int16_t unused);

// ---- Windows ------------------------------------------------------------------------

// Creates and shows the desktop frame (class DESKTOP, title: entry 0 of
// list 9800) with the handler; *out receives it.
void fw_create_desktop(HWND *out, fw_handler handler, int16_t user_size, intptr_t param);
// Creates a document window (class FENETRE) in the desktop's MDI client at
// the client's size; FW_ERR_TOO_MANY_WINDOWS at the limit.
void fw_create_document(HWND *out, HWND parent, fw_handler handler, int16_t user_size,
                        intptr_t param);
// 10 - modeless dialogs - document windows.
int16_t fw_free_window_count();
// Opens DIALOG id in mode 0 modeless, 1 modal, 2 exclusive or 4 palette.
// A modal dialog returns when it has closed; *out then holds its former
// handle (a key only). Raises FW_ERR_TOO_MANY_WINDOWS at the limit or when
// the system cannot create the dialog, FW_ERR_MODAL for a non-modal dialog
// while a modal one runs.
void fw_open_dialog(HWND *out, HWND parent, int16_t id, int16_t mode, fw_handler handler,
                    int16_t user_size, intptr_t param);
// Closes a framework window (a modal dialog ends its loop).
void fw_close_window(HWND hwnd);
// Closes the desktop at the end of the run.
void fw_close_desktop(HWND hwnd);
// The work of both closers.
void fw_destroy_window(HWND hwnd);

// Called by the dialog procedure when a dialog's record enters the window
// map, so that an opening that an error interrupts finds its window.
void fw_shell_note_dialog(mm_handle record, HWND dialog);

// Journal call points (null until the journal starts): note is told "DD"
// before and "DF" after a modal dialog, "DA" with the answer of a message
// box; box_answer, when set, is asked first with the box's heading, text,
// button set and default button, and gives the answer (or -1 to show the
// box): the journal's replay reads it from the journal.
extern void (*fw_journal_note)(const char *record, int16_t value);
extern int16_t (*fw_journal_box_answer)(const char *heading, const char *text, int16_t buttons,
                                        int16_t def);

// Called once, then cleared, at the first turn of the main loop that finds
// no message waiting (outside any handler): the replay driver's start.
extern void (*fw_main_loop_idle)();

// ---- Message box (fw_msgbox.cpp) -------------------------------------------------------

// The caller's block of a message box (the box's creation parameter).
struct fw_message_box_block {
  const char *heading;   // null: none
  const char *text;
  int16_t icon_id;       // 6 stop, 7 exclamation, 0 none
  int16_t buttons;       // low byte: mask of ids (bit k-1 for id k); high byte: count
  int16_t answer;        // default id on entry, pressed id on return
  int32_t heading_width; // world units, 0 = no heading drawn
  mm_handle lines;       // table of {int16 offset; int16 length, < 0 centred}
};

// Shows the framework's message box: icon 1 stop, 2 exclamation, 3 none;
// buttons 1 OK, 2 OK Cancel, 3 Yes No, 4 Cancel Yes No; default 0 or a
// button of the set. Returns the pressed id (1 OK, 2 Cancel, 3 Yes, 4 No).
// FW_ERR_MSGBOX_ARG for an invalid argument. When the box cannot be shown
// the system box shows the low-memory text and the answer is 2.
int16_t fw_message_box(const char *heading, const char *text, int16_t icon, int16_t buttons,
                       int16_t def);
// The box's handler (DIALOG 50).
int16_t fw_message_box_proc(HWND hwnd, fm_message *msg);
