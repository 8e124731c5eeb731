// Report module routines: their start and stop have nothing to do.
#include "transfer/rpt_module.h"

void rpt_module_init() {}
void rpt_module_term() {}
