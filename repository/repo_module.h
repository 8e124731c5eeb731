// Repository documents: module start and stop.
#pragma once

void repo_module_init();
void repo_module_term();
