// Data base group module routines (placeholder until the engine is built).
#include "db/bd_group.h"

void bd_group_init() {}
void bd_group_term() {}
