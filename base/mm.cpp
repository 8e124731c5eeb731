// Memory manager module routines (placeholder until the memory manager is built).
#include "base/mm.h"

void mm_module_init() {}
void mm_module_term() {}
