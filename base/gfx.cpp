// Graphics module routines (placeholder until the graphics layer is built).
#include "base/gfx.h"

int gfx_non_ansi_system_font = 0;

void gfx_init() {}
void gfx_term() {}
