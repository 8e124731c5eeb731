// Drawing window services: a model's unit and window, Hide and Show All,
// the bookkeeping that undoes the contexts of a failed load, the count of
// shown diagrams, the redraw test of watchers, moving the selection, the
// edit and open tools, the printer layout context that makes texts measure
// as they will print, and the list of windows in the Window menu.
#pragma once

#include <cstdint>

#include "base/mm.h"
#include "db/bd.h"
#include "db/qp.h"
#include "platform/win.h"
#include "presentation/diag.h"

struct bd_watch_event;

// The model's unite_mesure (1 centimetres, 2 inches) into out.
void diag_model_unit(const bd_value *root, int32_t *out);
// The first document window whose context shows the presentation root.
HWND diag_find_model_window(const bd_value *root);

// Hide: every selected representation whose method accepts action 23 is
// deselected and hidden.
void diag_hide_selection(const bd_value *diagram);
// Show All, in one transaction: every visible one deselected, then exactly
// the hidden ones shown and selected.
void diag_show_all(const bd_value *diagram);

// The number of contexts in the table, and the rollback to that number:
// every context created since is removed from the end of the table and
// freed, unlocked completely (its window closed, its model forgotten).
int32_t diag_context_mark();
void diag_context_rollback(int32_t mark);
// Forgets the model opened with integrity violations.
void diag_load_errors_reset();
// The number of diagrams of the current data base whose est_montre is TRUE.
int32_t diag_shown_diagrams();
// 0 when the watcher's occurrence must be redrawn: its context is found
// and its diagram is shown or waiting for its first layout; *ctx is then
// the context, locked for the caller. Otherwise 1 and *ctx 0.
int16_t diag_context_if_visible(const bd_watch_event *event, mm_handle *ctx);

// Moves the selected representations whose role type passes test (query
// 11) by the record's offset, each through diag_translate_rep. The
// record's reference, role and rectangle value are the row buffers.
void diag_move_selection(mm_handle ctx, diag_action_translate *record, qp_cmp_fn test, void *param);
// Asks the role's method with the translate record; when it accepts, the
// representation's surf is offset by (dx, dy) and written back.
void diag_translate_rep(bd_value *role, diag_action_translate *record);

// The edit and open tools: the object under the point gets action 9 (edit
// in place) or 10 (open its screen) and its answer is returned; nothing
// under the point beeps (0).
int16_t diag_edit_at(mm_handle ctx, const geo_point *point, int16_t keys);
int16_t diag_open_at(mm_handle ctx, const geo_point *point, int16_t keys);

// The printer information context through which a model that lays out for
// the printer (s_cadre_imp) measures its texts, or 0: it replaces the
// context's drawing context (kept as its layout context) until the
// transaction ends, by commit or rollback. A graphics error gives 0.
int32_t diag_printer_layout_dc(mm_handle ctx);
// Closes the printer information context and puts the window's back.
void diag_printer_layout_restore(mm_handle ctx);
// 1 while some context measures through the printer.
extern int16_t diag_printer_layout_active;
// Installs and removes the hooks that put the window contexts back at the
// end of each transaction (commit checks and rollback).
void diag_services_install();
void diag_services_remove();

// The Window menu's list of windows: rebuilt at its end (document windows
// and other framework windows but the desktop frame and palettes), and the
// command of one of its items (1 when the id was one: that window is
// activated).
void diag_window_list_build(HMENU *menu);
int16_t diag_window_list_command(HMENU *menu, int16_t id);
