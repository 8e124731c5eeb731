// Window records and the window registry.
#pragma once

void fw_module_init();
void fw_module_term();
