// Free texts edited in place: the framework's in-place editor opened over a
// drawing window on the free text under the click (or on a new one), its
// text, font and rectangle written back in one transaction when it is
// flushed, an emptied text deleting its representation; and a free text's
// representation placed on a diagram.
#pragma once

#include <cstdint>

#include "base/geo.h"
#include "base/gfx_font.h"
#include "base/mm.h"
#include "db/bd.h"

// The in-place editing state (one for the whole program).
struct diag_text_edit_state {
  bd_value rep;          // the hit free text's representation
  bd_value role;         // its rg_text_libre
  bd_value text;         // its texte_libre
  int16_t existing;      // an existing free text is being edited
  int16_t in_place;      // a free text is being edited in place
  bd_value edited_role;  // the role the screen does not draw meanwhile
};
extern diag_text_edit_state diag_text_edit;

// 1 while the role is the free text being edited in place (the free text
// method then leaves it to the editor on the screen).
int16_t diag_text_is_edited(const bd_value *role);
// The free text tool at a point (and action 9 on a free text): the editor
// opens on the topmost free text hit there, else on a new empty text at the
// point in the context's current font.
void diag_text_edit_open(mm_handle ctx, const geo_point *point, int16_t keys);
// FM_FLUSH_TEXTE of the drawing window: the editor is read and closed, and
// its text, font and rectangle written in one transaction. Nothing without
// an editor.
void diag_text_edit_commit(mm_handle ctx);
// The free text's representation in the rect (none: the text's extent in
// the context's current font around the view's centre), made the only
// selected one, in the open transaction.
void diag_create_text_rep(mm_handle ctx, const bd_value *text_object, mm_handle text, const geo_rect *rect);
// The Free Text Font command (and action 13 on a free text): with the
// editor open its font; else the font of the selected free texts (each
// re-fitted) or, with none selected, the diagram's free text font, which
// new free texts take. The chooser lists the print format's printer fonts.
void diag_text_font_dialog(mm_handle ctx);
