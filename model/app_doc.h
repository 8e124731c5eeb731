// The model document kind: the one record that binds the presentation to
// the data flow model (menus, panes, tools, command roles, default names,
// limits, fonts and the application's hooks), the diagram windows' titles
// and the application's part of every diagram context.
#pragma once

#include "base/geo.h"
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

// ---- The model window ------------------------------------------------------------------------

// The framework handler of a diagram window: the context's handle in its
// user data, one lock on the context per message, the application's
// commands and palette cells before the presentation's, and every error
// reported (app_report_error) and absorbed.
int16_t app_model_window_handler(HWND hwnd, fm_message *msg);
// The cursor of a tool: the arrow for the Pointer (2008), CURSOR 9000 for
// the flow tools (2012-2014), else the presentation's.
HCURSOR app_tool_cursor(diag_context *ctx, uint16_t pane, uint16_t tool, HCURSOR cursor);
// A palette tool at a click: the model's drawing tools (2009 process, 2010
// external entity, 2011 store, 2012-2014 flows) run their concept's tool,
// 2003 explodes; the tools that come later show the not-available message;
// the others are the presentation's.
void app_palette_tool_action(diag_context *ctx, const geo_point *point, int16_t keys, diag_tool tool);
// 1 lets the presentation move a selection of one; a larger selection
// moves here (the flows between moved symbols, then the rest but the
// flows) and the answer is 0.
int16_t app_move_selection(diag_context *ctx, void *record, int16_t count);
// The Parent Diagram cell: shows the diagram of the parent process (with
// Shift, of the model's context process) and, with Ctrl, hides this one.
void app_parent_diagram(diag_context *ctx, int16_t keys);
// A closing window's screens and dialogs go to another window of its model.
void app_close_bookkeeping(HWND window);
// Before Edit > Clear: asks (list 22710 entry 6) when the deletion removes
// every representation of an exploded child process; 1 lets the Clear run.
int16_t app_clear_check(diag_context *ctx, int16_t *warned);
