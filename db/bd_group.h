// The data base group: start and stop of the engine's parts, and the hook
// table's reset.
#pragma once

// Starts the engine (module-table entry 4). Its parts complete in this
// order: the engine core (instances, the log walk's state, the default
// handlers of hooks 27, 28, 0, 2, 1, 3, 29, 30, 33, 34, 35, 31, 32), the
// value handlers of hooks 25 and 17 (with the names part's template hook),
// the query programs, the integrity checks (hook 30) and the change
// watchers (hook 33).
void bd_group_init();
// Stops the engine: destroys the instances still open, stops the
// watchers, integrity checks and query programs, then the engine core
// (instance and prepared-set tables); the hook table is emptied so that a
// later start begins afresh.
void bd_group_term();

// Every hook cell to null and every history dropped.
void bd_hooks_reset();
// 1 when the hook number has a cell (0-3, 17, 25, 27-37).
int bd_hook_has_cell(int hook);

// Test probe: called with the name of each part of the start-up as it
// completes ("core", "values", "qp", "integrity", "watch"); null: none.
void bd_group_set_probe(void (*probe)(const char *part));
