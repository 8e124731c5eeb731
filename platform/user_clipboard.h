// The clipboard: OpenClipboard and friends for CF_TEXT and CF_METAFILEPICT.
//
// The data are global memory blocks handed to the clipboard, which owns them
// from then on (EmptyClipboard or a replacing SetClipboardData frees them;
// for CF_METAFILEPICT the metafile in the block is deleted with it). The
// clipboard's own copy lives in the process. Outside the test mode it is
// also exchanged with the desktop's clipboard: CF_TEXT goes out as UTF-8
// text (converted from code page 1252) and comes back from any program's
// text; a picture goes out as an image rendition (the metafile played at
// screen resolution) while the metafile itself stays in the process. In
// test mode the clipboard stays in the process unless a test turns the
// desktop exchange on.
#pragma once

#include <string>

#include "platform/win.h"

#define CF_TEXT 1
#define CF_METAFILEPICT 3

// Opens the clipboard for owner (0 allowed). FALSE when it is open already.
// Outside the test mode, the desktop's clipboard is read here when another
// program has changed it: its text becomes the only format (CF_TEXT).
BOOL OpenClipboard(HWND owner);
// Closes the clipboard; publishes what changed while it was open to the
// desktop's clipboard. FALSE when it was not open.
BOOL CloseClipboard();
// Frees every format's data. FALSE when the clipboard is not open.
BOOL EmptyClipboard();
// Hands data (a global block) to the clipboard as format, replacing and
// freeing the format's previous data. Returns data, or 0 when the
// clipboard is not open, data is 0 or not a global block, or the format is
// neither CF_TEXT nor CF_METAFILEPICT (the block then stays the caller's).
HANDLE SetClipboardData(UINT format, HANDLE data);
// The block of format, still owned by the clipboard; 0 when the clipboard
// is not open or has no such data.
HANDLE GetClipboardData(UINT format);
// Whether the clipboard holds format (open or not; closed, the desktop's
// clipboard is read first as OpenClipboard does).
BOOL IsClipboardFormatAvailable(UINT format);
// The format after format (0: the first) in the order they were placed;
// 0 at the end or when the clipboard is not open.
UINT EnumClipboardFormats(UINT format);
// The number of formats held.
int CountClipboardFormats();
// The window that emptied the clipboard last (its owner), 0 for none.
HWND GetClipboardOwner();

// Text helpers for the controls: the whole clipboard becomes the text
// (code page 1252); and the clipboard's CF_TEXT up to its NUL ("" none).
void pf_clipboard_set_text(HWND owner, const std::string &text);
std::string pf_clipboard_text();

// Test hooks: clears and closes the clipboard (data freed); turns the
// exchange with the desktop's clipboard on or off in test mode (off by
// default; the offscreen platform's desktop clipboard is in-process).
void pf_clipboard_reset();
void pf_clipboard_desktop_set(bool on);
