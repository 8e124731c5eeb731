// Processes: the process class (function number 176) with the rules that
// keep each process's hierarchical identifiers, explosion state, external
// state and symbols consistent, and the palette tool that creates a
// numbered process where the user clicks.
//
// Hierarchical identifiers are stored with a leading period (".1.2.3");
// the routines here speak of the text behind it. Children of a context
// process numbered "0" have empty prefixes; a process without parent
// keeps the prefix of its own identifier.
#pragma once

#include <cstdint>
#include <string>

#include "base/geo.h"
#include "db/bd.h"
#include "presentation/diag.h"

struct diag_context;

// The class handler: 1 installs the rules, 2 removes them, 13 opens the
// process's screen when the screens are there, 14 shows the diagrams of
// its symbols; others 0.
int16_t obj_processus(bd_value *occ, diag_action *action);

// Palette tool 2009: a process numbered by the diagram's process's
// no_proc, its symbol centred on the point, selected alone, the number
// advanced. A commit refused by a duplicate numeric identifier retries
// with the next number; any other refusal shows its violations and
// creates nothing, as does a number past 65535. Other errors are raised.
// Returns 1 when a process was created.
int16_t mod_process_tool(diag_context *ctx, const geo_point *point);

// Recomputes id_num_hier and id_alpha_hier of one process with the
// separator character.
void mod_process_hier_ids(const bd_value *process, char separator);
// Derives id_num and id_alphanum from the hierarchical identifiers.
void mod_process_ids_from_hier(const bd_value *process, char separator);
// The text of a hierarchical identifier attribute without its period.
std::string mod_process_hier_text(const bd_value *process, uint32_t attr);
