// Graphics: module start and stop.
#pragma once

void gfx_init();
void gfx_term();

// Set by the font initialisation when the system font's character set is
// not ANSI (0); read by the display characters of the string module.
extern int gfx_non_ansi_system_font;
