// Record pools.
#pragma once

void pool_module_init();
void pool_module_term();
