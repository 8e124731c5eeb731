// Generic screens: module start and stop.
#pragma once

void ecran_module_init();
void ecran_module_term();
