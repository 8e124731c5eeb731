// The clipboard of a drawing window: Copy and Cut put the selected
// representations as one picture (drawn as at normal size), with the text
// of a single free text, or the stored picture of a single image; Paste
// makes an image of a picture or a free text of a text.
#pragma once

#include <cstdint>

#include "base/mm.h"

// Copy (cut 0) and Cut (cut 1, then every selected representation whose
// method allows it is deleted). 0 when the clipboard could not be opened
// or nothing is selected.
int16_t diag_copy_selection(mm_handle ctx, int16_t cut);
// The first picture or text on the clipboard (in its order) as a new
// image of the picture's natural size, or a free text, at the window's
// centre, the only selected representation. 0 when the clipboard could not
// be opened or held neither (a beep when it could not be read).
int16_t diag_paste(mm_handle ctx);
