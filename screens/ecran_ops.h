// What the engine's group operations offer the application's screen
// handlers: the candidate program of a choice of occurrences, the row
// filter of attach-many and the release of an attach-many's choice. The
// operations themselves are reached by number through ecran_proc_resolver
// (screens/ecran_tables.h).
#pragma once

#include <cstdint>

#include "db/bd.h"
#include "db/qp.h"
#include "screens/ecran.h"

struct occ_list_params;

// The program that offers occurrences of the group's concept in key order,
// stored in params (with its scan source, and the known attribute left out
// of the columns through the exclusion cell params->exclusions points at).
// When a link field of the screen already knows an occurrence along the
// concept's key path, *known points at its current value: it is the
// program's argument 0 and the row its argument 1; otherwise the program
// takes no argument and the row is its argument 0.
qp_handle fld_choice_program(ecran_instance *inst, uint32_t group, occ_list_params *params, const bd_value **known);
// Keeps the rows whose attribute (attr: the ATTR record) is NULL.
int16_t fld_attr_is_null(const bd_value *row, const void *attr);
// Destroys the table an attach-many chose for the field, if any.
void ecran_release_choice(ecran_instance *inst, uint32_t field);
