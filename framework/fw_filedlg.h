// The system's own file dialog: every file the user opens or saves is
// chosen here, in Open File (DIALOG 80) or Save As (DIALOG 81). The File
// field takes a name, a pattern, a directory or a drive; the dialog moves
// between drives and directories as the user types or double-clicks, asks
// before replacing an existing file, and returns a new file object (fic.h)
// for the chosen path.
//
// Names are Linux names: any valid name is taken as typed, with its case;
// the chosen path is the current directory, "/" and the name. The DOS
// rules the dialog keeps: a final '.' means "no extension" and is dropped
// ("NAME." takes NAME), the default extension is added only to a name
// without '.', and the file list's filter is "*." and the extension
// pattern. Both '/' and '\' separate; a leading letter and ':' is a drive
// of the platform's drive table (a Linux name that starts that way is
// typed "./x:...").
//
// The dialog changes the process's current drive and directory as the
// user moves, and leaves them where the user ended, also on Cancel. While
// the journal replays, no dialog is shown: the outcome is read from the
// journal; while it records, recording is suspended for the time of the
// dialog and the outcome is written after it.
#pragma once

#include <climits>
#include <cstdint>

#include "base/fic.h"
#include "base/mm.h"
#include "framework/fw_message.h"
#include "platform/win.h"

constexpr int16_t FILEDLG_OPEN_DIALOG = 80;  // "Open File"
constexpr int16_t FILEDLG_SAVE_DIALOG = 81;  // "Save As ..."
constexpr int16_t FILEDLG_NAME_SIZE = 256;   // a file name: 255 bytes in UTF-8 and a NUL

// The state of one run: one memory handle, zero-filled at the start, whose
// handle is the dialog's user data. Not stored anywhere: the path fields
// hold Linux paths.
struct filedlg_state {
  char title[241];                      // the window title; empty keeps the caption
  char default_name[FILEDLG_NAME_SIZE]; // Save As: the proposed file name
  char filter[FILEDLG_NAME_SIZE];       // the file list's pattern ("*.TXT"), or a typed one
  char directory[PATH_MAX];             // the current directory when a file was taken
  char chosen[FILEDLG_NAME_SIZE];       // the accepted file name
  char default_ext[5];                  // "." and the extension pattern
  int16_t mode;                         // 0 Open File, 1 Save As
  int16_t result;                       // 1 OK, 2 Cancel (0 while open)
};

// Runs Open File with the filter built from the n extension texts (handles
// of fic_default_ext): 1 with a new file object in *out when a file was
// chosen, 0 (and *out untouched) when cancelled. An empty title keeps the
// dialog's caption.
int16_t filedlg_open_prefix(fic_ref *out, const char *title, int16_t n, const mm_handle *exts);

// Runs Save As with the proposed name (null or empty: none) and the
// extension text's handle (0: none): 1 with a new file object in *out, 0
// when cancelled.
int16_t filedlg_save_as(fic_ref *out, const char *title, const char *default_name,
                        mm_handle ext);

// 1 when text can name a file: not empty, not "." or "..", no separator,
// no control character (below 0x20, 0x7F and the five bytes code page 1252
// leaves undefined), at most 255 bytes once in UTF-8; else 0.
int16_t filedlg_valid_name(const char *text);

// The extension pattern of extension texts: the first (up to three
// characters), cut with '*' at the first position where a further one
// differs; "*" for none. out holds 5 bytes.
void filedlg_pattern(char *out, int16_t n, const char *const *exts);

// The dialog's framework handler (DIALOG 80 and 81).
int16_t filedlg_proc(HWND dialog, fm_message *msg);
