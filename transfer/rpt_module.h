// Reports: module start and stop.
#pragma once

void rpt_module_init();
void rpt_module_term();
