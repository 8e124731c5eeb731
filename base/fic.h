// File objects.
#pragma once

void fic_module_init();
void fic_module_term();
