// Record-pool module routines: their start and stop have nothing to do.
#include "base/pool.h"

void pool_module_init() {}
void pool_module_term() {}
