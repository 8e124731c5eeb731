// Diagram presentation: module start and stop.
#pragma once

void diag_module_init();
void diag_module_term();
