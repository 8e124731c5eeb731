// Scope module routines (placeholder until tracked-resource scopes are built).
#include "base/scope.h"

void scope_module_init() {}
void scope_module_term() {}
