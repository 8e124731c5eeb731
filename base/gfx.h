// Graphics: module start and stop.
#pragma once

void gfx_init();
void gfx_term();
