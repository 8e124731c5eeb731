// Repository module routines (placeholder until the repository is built).
#include "repository/repo_module.h"

void repo_module_init() {}
void repo_module_term() {}
