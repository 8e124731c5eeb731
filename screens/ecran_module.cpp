// Screen engine module routines (placeholder until the screens are built).
#include "screens/ecran_module.h"

void ecran_module_init() {}
void ecran_module_term() {}
