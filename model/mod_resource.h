// Resources: the means a process uses. The resource class (function
// number 192), the class of the links between a resource and a process
// (193) with their rules, and the link a resource dropped on a process
// symbol makes.
#pragma once

#include <cstdint>

#include "db/bd.h"
#include "presentation/diag.h"

// 1 answers 1 (nothing to install); 13 opens the resource's screen
// (e18ressource, its group t18ressource on the resource) owned by the
// request's window and answers 1 when the schema has it; others 0.
int16_t obj_ressource(bd_value *occ, diag_action *action);
// 1 installs the link rules (a NULL sequence becomes the next among the
// process's links; a link without a model takes the process's; a NULL
// affichage becomes true) and answers 1; 2 removes them (0); others 0.
int16_t obj_ress_proc(bd_value *occ, diag_action *action);
// Links the resource to the process in one transaction of its own: a
// ress_proc with the process's model, shown in the process symbol.
void mod_resource_link(const bd_value *resource, const bd_value *process);
