// String utilities and message templates.
#pragma once

void txt_module_init();
void txt_module_term();
