// Tracked-resource scopes.
#pragma once

void scope_module_init();
void scope_module_term();
