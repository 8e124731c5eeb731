/*
 * Both watchers ignore their event and change nothing.
 */
#include "model/app_select.h"

void sel_diagrams_changed(bd_watch_event *) {}
void sel_diagram_id_changed(bd_watch_event *) {}
