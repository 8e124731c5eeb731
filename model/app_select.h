// The Select Diagrams dialog's watchers: the dialog's list follows the
// diagrams added or deleted and the processes' identifiers while it is
// open.
#pragma once

#include "db/bd_watch.h"

// A diagram added or deleted; a process's alpha-numerical ID changed. They
// refresh the open Select Diagrams dialog; the dialog comes later, so while
// none is open (always, for now) they do nothing.
void sel_diagrams_changed(bd_watch_event *event);
void sel_diagram_id_changed(bd_watch_event *event);
