// The in-place text editor of a document window: a multi-line "Edit" child
// with id 3 that the presentation opens over a document window to edit a
// text where it is drawn, subclassed with TEXTEPROC. Its font is the
// gfx_font kept in the document window's record (editor_font), realised at
// the screen's resolution; the editor owns that system font and deletes it
// with the window.
//
// Enter (without Ctrl) sends FM_FLUSH_TEXTE to the document window, whose
// handler reads the text (texte_read) and closes the editor (texte_close);
// Ctrl+Enter types a line break. While a journal is replayed, opening and
// closing do nothing and reading takes the journal's TX record; while one
// is recorded, each reading writes a TX record.
#pragma once

#include <cstdint>

#include "base/err.h"
#include "base/geo.h"
#include "base/gfx_font.h"
#include "base/mm.h"
#include "platform/win.h"

constexpr err_code FW_ERR_EDITOR_OPEN = 0x0871;      // the window has its editor already
constexpr err_code FW_ERR_EDITOR_NOT_OPEN = 0x0872;  // reading without an editor
constexpr err_code FW_ERR_EDITOR_NO_FONT = 0x0873;   // setting the font without an editor

// The editor's control id in its document window.
constexpr int16_t TEXTE_ID = 3;

// Opens the editor over the document window: with the text of the string
// handle (0: empty), the font (its screen metrics filled and kept in the
// record), over the world rectangle when given, else at the point with
// room for 16 of the font's widest characters on one line; the text area
// starts at the rectangle's top-left corner. The editor gets the focus.
// 0x0871 when the window has a child with id 3.
void texte_open(HWND window, mm_handle text, const gfx_font *font, const geo_rect *rect,
                const geo_point *point);
// Reads the editor back: its text into a string handle (flags bit 0
// resizes the caller's *text, else a new handle is stored there), the kept
// font and the world rectangle of its text area. 0x0872 without an editor.
void texte_read(HWND window, int16_t flags, mm_handle *text, gfx_font *font, geo_rect *rect);
// Closes the editor when one is open; the document window takes the focus
// back when the editor had it.
void texte_close(HWND window);
// 1 when the window has its editor.
int16_t texte_is_open(HWND window);
// Gives the open editor a new font (metrics filled and kept, the editor
// redrawn); 0x0873 without an editor.
void texte_set_font(HWND window, const gfx_font *font);
// The font kept in the document window's record.
void texte_get_font(HWND window, gfx_font *out);
