// The model document kind: the one record that binds the presentation to
// the data flow model (menus, panes, tools, command roles, default names,
// limits, fonts and the application's hooks).
#pragma once

#include "db/bd_watch.h"
#include "presentation/diag.h"

extern diag_doc_class app_doc_class;
// The command ids by role, ended by -1.
extern const int16_t app_command_roles[];
// Nonzero when an open instance of the current instance's schema set has an
// occurrence whose attribute holds the value (a key value: a project's or
// a model's name).
int16_t app_value_in_open_models(uint32_t attribute, const bd_value *value);
// The application's watcher of added projects, represents, presentation
// roots and diagrams (their defaults, in the commit that adds them).
void app_addition_watch(bd_watch_event *event);
void app_addition_watch_install();
void app_addition_watch_remove();
// The document window handler of the drawing windows.
int16_t app_document_handler(HWND hwnd, fm_message *msg);
