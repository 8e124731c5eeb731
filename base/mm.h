// Memory handles: module start and stop.
#pragma once

void mm_module_init();
void mm_module_term();
