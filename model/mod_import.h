// The model's import rules: watchers that the import of transfer files
// installs on additions for the commit of its transaction. They draw what
// the import brought without a representation in the diagram where it
// belongs, explode processes that received content, and number what a
// transfer file may leave out (the qualifiers' rule is the qualifiers'
// own, model/mod_qualifier.h).
#pragma once

#include "db/bd_watch.h"

// A process added: placed in its parent's child diagram when it is not
// the context, not external and has no representation yet.
void mod_import_process_added(bd_watch_event *event);
// A presented process added: dropped when the process is in fact a child
// of the diagram's process, else placed in that process's child diagram.
void mod_import_pres_proc_added(bd_watch_event *event);
// A process added with children, presentations or flows but no child
// diagram: its child diagram is created and what it holds placed there.
void mod_import_explode_process(bd_watch_event *event);
// A store or external entity presence added: its object placed in the
// child diagram of the presence's process.
void mod_import_pres_depot_added(bd_watch_event *event);
void mod_import_pres_ent_ext_added(bd_watch_event *event);
// A store or external entity added without an id: one more than the
// largest id of the model's objects of that kind.
void mod_import_store_added(bd_watch_event *event);
void mod_import_ext_entity_added(bd_watch_event *event);
// A flow added without a representation: drawn in the child diagram of
// its process (least form: flow placement from the model is not built
// yet, so the flow stays undrawn).
void mod_import_flow_added(bd_watch_event *event);
