// Graphics module routines (placeholder until the graphics layer is built).
#include "base/gfx.h"

void gfx_init() {}
void gfx_term() {}
