// File-object module routines (placeholder until file objects are built).
#include "base/fic.h"

void fic_module_init() {}
void fic_module_term() {}
