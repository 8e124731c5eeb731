// The model document kind: the one record that binds the presentation to
// the data flow model (menus, panes, tools, command roles, default names,
// limits, fonts and the application's hooks).
#pragma once

#include "presentation/diag.h"

extern diag_doc_class app_doc_class;
// The command ids by role, ended by -1.
extern const int16_t app_command_roles[];
// The document window handler of the drawing windows.
int16_t app_document_handler(HWND hwnd, fm_message *msg);
