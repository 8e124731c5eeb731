// Window registry module routines (placeholder until the framework is built).
#include "framework/fw_registry.h"

void fw_module_init() {}
void fw_module_term() {}
