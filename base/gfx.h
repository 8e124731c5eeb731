// Graphics: module start and stop, the module's error codes and the flag
// that says the screen's system font is not ANSI.
#pragma once

#include "base/err.h"

// ---- Error codes (module byte 0x0B) ---------------------------------------
constexpr err_code GFX_ERR_PRINTER = 0x0B01;    // a printer or information context could not be set up
constexpr err_code GFX_ERR_BAD_KIND = 0x0B02;   // gfx_dc_open with an unknown kind
constexpr err_code GFX_ERR_NO_DEVICE = 0x0B05;  // drawing on a context with no device context
constexpr err_code GFX_ERR_NOT_PUSHED = 0x0B08; // gfx_pop_state with nothing pushed

// Module-table entry 8: starts the font side (screen scales, standard
// fonts) and then the fixed-point tables.
void gfx_init();
// Stops the font side.
void gfx_term();

// Set by the font initialisation when the system font's character set is
// not ANSI (0); read by the display characters of the string module.
extern int gfx_non_ansi_system_font;
