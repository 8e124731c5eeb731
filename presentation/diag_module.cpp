// Presentation module routines (placeholder until the presentation is built).
#include "presentation/diag_module.h"

void diag_module_init() {}
void diag_module_term() {}
