// Graphics module start and stop (module-table entry 8).
#include "base/gfx.h"

#include "base/fix.h"
#include "base/gfx_font.h"

int gfx_non_ansi_system_font = 0;

void gfx_init() {
  gfx_fonts_init();
  fix_tables_init();
}

void gfx_term() { gfx_fonts_term(); }
