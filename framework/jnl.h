// The journal's outcome records of the framework's own interactions: the
// file dialog (FI), the font chooser (FN), the in-place text editor's
// read-back (TX) and the printer dialog (PR). Each is a call point that the journal fills when it
// starts and clears when it stops; null means no journal. A dialog writes
// its outcome after it has closed while fw_journal_recording is set, and
// reads it instead of asking the user while fw_journal_replaying is set.
#pragma once

#include <cstdint>

#include "base/fic.h"
#include "base/geo.h"
#include "base/gfx_font.h"
#include "base/mm.h"

struct prn_job;

// FI: chosen 1 with the file name (no directory) and the extension text
// (up to three characters), or 0 when the dialog was cancelled (name and
// extension null).
extern void (*jnl_write_file_choice)(int16_t chosen, const char *name, const char *ext);
// FI read back: 1 with a new file object stored into *out (the recorded
// name in the journal's directory), or 0 for a cancelled dialog.
extern int16_t (*jnl_read_file_choice)(fic_ref *out);

// FN: confirmed 1 with the chosen font (face, size, style), or 0.
extern void (*jnl_write_font_choice)(int16_t confirmed, const gfx_font *font);
// FN read back: *confirmed gets the recorded flag and, when it is 1, the
// font gets the recorded face, size and style.
extern void (*jnl_read_font_choice)(int16_t *confirmed, gfx_font *font);

// TX: the editor's world rectangle, its font and its text.
extern void (*jnl_write_text_edit)(const geo_rect *rect, const gfx_font *font, const char *text);
// TX read back: the rectangle, the font and the text in a new memory block
// stored into *text.
extern void (*jnl_read_text_edit)(geo_rect *rect, gfx_font *font, mm_handle *text);

// PR: the printer dialog's outcome, confirmed 1 with the job's printer
// record, pages and copies, or 0 (cancelled).
extern void (*jnl_write_print_setup)(int16_t confirmed, const prn_job *job);
// PR read back: *confirmed gets the recorded flag and, when it is 1, the
// job its printer (a new record), pages and copies.
extern void (*jnl_read_print_setup)(int16_t *confirmed, prn_job *job);
