// The model document kind: the one record that binds the presentation to
// the data flow model (menus, panes, tools, command roles, default names,
// limits, fonts and the application's hooks), the diagram windows' titles
// and the application's part of every diagram context.
#pragma once

#include "db/bd_watch.h"
#include "notation/symb_prefs.h"
#include "presentation/diag.h"

extern diag_doc_class app_doc_class;
// The command ids by role, ended by -1.
extern const int16_t app_command_roles[];

// ---- The application's part of a diagram context ------------------------------------
// The diagram's process (for the main diagram of a model its context
// process), the handle of the model's symbol settings (owned by the main
// diagram's context, shared by the others) and the click flag (1 while the
// window handles a click or double click with Ctrl and Alt held). It is
// the notation's record of the part; read and written by copy.
typedef symb_context_part mod_diagram_ext;
bd_value mod_ext_process(diag_context *ctx);
void mod_ext_set_process(diag_context *ctx, bd_value process);
void mod_ext_set_click(diag_context *ctx, int16_t click);

// ---- The diagram windows' title ----------------------------------------------------------
// "%0 [^1 ^2 ^3]": the process's alpha-numerical ID, then the model's
// project name, representation name and version, into out (size bytes).
void mod_window_title(char *out, uint16_t size, const bd_value *model, const bd_value *process);
// The watcher that re-titles every diagram window when a project, a
// representation, a shown diagram or a shown process's ID changes.
void app_install_title_trigger();
void app_remove_title_trigger();
void app_on_title_change(bd_watch_event *event);

// The document window handler of the drawing windows.
int16_t app_document_handler(HWND hwnd, fm_message *msg);
