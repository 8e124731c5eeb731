// The program's own font chooser (DIALOG 9007): the screen's faces and,
// when a printer is given, the faces only that printer has (drawn with a
// leading "*"), the sizes of raster faces, a size field, the style boxes
// and a sample drawn in the chosen font. Around it, the conversions
// between a font (gfx_font) and the data base's font values (FONTE: a face
// text handle, a size in points and a style word): reading and writing one
// in a file, choosing a new font for a font-valued attribute, and loading
// the program's item font from one.
//
// The journal records the chooser's outcome as an FN record after the
// dialog (which it records as a modal dialog) and, while replaying, the
// FN record overrides the outcome and the font.
#pragma once

#include <cstdint>

#include "base/fic.h"
#include "base/gfx_font.h"
#include "base/mm.h"
#include "db/bd.h"
#include "framework/fw_message.h"
#include "platform/win.h"

constexpr int16_t FONTDLG_DIALOG = 9007;

// The chooser's state: one memory handle for the time of one dialog, the
// dialog's user data. Not stored.
struct font_chooser_state {
  gfx_font font;         // the font being edited (a copy of the caller's)
  int16_t outcome;       // 0 open, 1 OK, 2 Cancel
  int16_t choice_count;  // faces in the list
  mm_handle choices;     // table of gfx_font_choice
  mm_handle sizes;       // size table (int16 points) of the selected face, 0 none
  int32_t face_width;    // the face-name column, dialog world units
  int32_t face_left;
};

// Runs the chooser over the caller's font: 1 when the user confirmed (the
// font then holds the choice with its screen metrics), else 0 and the font
// untouched. printer: a printer record handle, or 0 for the screen's faces
// only.
int16_t font_choose(HWND parent, int32_t printer, gfx_font *font);

// Writes face, size and style as one font value's text (a length-prefixed
// string), and reads one back into the font (its metrics left as they
// were).
void font_write_value(fic_ref *f, const gfx_font *font);
void font_read_value(fic_ref *f, gfx_font *font);

// The font value of a font-valued attribute of an occurrence, read (no
// reference taken), chosen anew with the screen's faces and, when
// confirmed, written back with a new face text.
void font_choose_attribute(HWND parent, const bd_value *occurrence, uint32_t attribute);
// gfx_font_item gets the face, size and style of the attribute's value.
void font_load_default(const bd_value *occurrence, uint32_t attribute);
// font_load_default, then every free-text item (NOTICE) of every open page
// of every open generic screen of the current data base gets gfx_font_item
// as its control font.
void font_apply_default(const bd_value *occurrence, uint32_t attribute);

// The dialog's framework handler.
int16_t font_dialog_handler(HWND dialog, fm_message *msg);
