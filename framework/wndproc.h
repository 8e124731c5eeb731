// The exported window procedures of the framework: the procedures of its
// window classes (DESKTOP, FENETRE, PALETTE, SURFACE, DESSIN, POPUP,
// CASIER), the dialog procedure of every framework dialog and its
// subclass, the visitor of a new dialog's controls and the subclasses of
// dialog edits and owner-drawn lists. Each turns the system messages that
// matter into framework messages for the window's handler, does the system
// defaults itself and leaves the rest to the system's default procedure.
#pragma once

#include <cstdint>

#include "platform/win.h"

LRESULT CALLBACK DESKTOPWNDPROC(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK FENETREWNDPROC(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK PROCPALETTE(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK PROCSURFACE(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK PROCDESSIN(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK PROCPOPUP(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK PROCCASIER(HWND, UINT, WPARAM, LPARAM);

// The dialog procedure of every framework dialog (lParam of WM_INITDIALOG:
// the record handle) and the subclass every framework dialog gets.
BOOL CALLBACK DLGWNDPROC(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK DLGPALWNDPROC(HWND, UINT, WPARAM, LPARAM);
// Visits one control of a new dialog (data: the dialog); returns 1.
BOOL CALLBACK ITEMPROC(HWND control, LPARAM dialog);
// Subclasses of dialog edit controls, owner-drawn fixed lists and the
// in-place text editor.
LRESULT CALLBACK EDITWNDPROC(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK LISTBOXWNDPROC(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK TEXTEPROC(HWND, UINT, WPARAM, LPARAM);

// The key state: bit 0 Shift, bit 1 Ctrl, bit 2 Alt.
int16_t fw_key_state();

// The journal's replay of a modal dialog, run on WM_USER + 1 (null until the
// journal sets it), whether a journal is being replayed, and whether the
// user's actions are being recorded (the framework's own dialogs suspend
// the recording while they run and write their outcome instead).
extern void (*fw_dialog_replay)(HWND dialog);
extern int16_t fw_journal_replaying;
extern int16_t fw_journal_recording;
