// String module routines (module-table entry 5): its start and stop have
// nothing to do.
#include "base/txt.h"

void txt_module_init() {}
void txt_module_term() {}
