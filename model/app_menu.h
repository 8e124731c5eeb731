// The menu commands of the model window: the routine of each menu (the
// command's number is (menu << 8) | item), the menu state set when the bar
// opens, the selection counts it reads, the six submenus the set-up hangs
// on their items, and the answer of the commands that come in a later
// version.
#pragma once

#include <cstdint>

#include "base/geo.h"
#include "db/bd.h"
#include "presentation/diag.h"

class diag_context_hold;

// The not-available message of a command: a palette tool's (2000-2019) by
// its name, a menu command's by its text in the bar on show or in the
// document kind's bars.
void app_command_not_available(int16_t command);

// Hangs MENUs 4352, 3328, 3072, 3840, 3584 and 4096 on Preferences,
// Formalism, Display, Zoom, Unit Type and Generate Common Items of the
// document kind's menu bar, then builds its menu groups again so that
// every popup is found by its group.
void app_attach_submenus(diag_doc_class *doc);

// The routines of the menus, each (context, command) -> 1 handled, 0 to let
// the presentation's default and then the desktop carry the command out.
int16_t app_menu_about(diag_context_hold &ctx, int16_t command);
int16_t app_menu_file(diag_context_hold &ctx, int16_t command);
int16_t app_menu_edit(diag_context_hold &ctx, int16_t command, int16_t *warned);
int16_t app_menu_presentation(diag_context_hold &ctx, int16_t command);
int16_t app_menu_project(diag_context_hold &ctx, int16_t command);
int16_t app_menu_model(diag_context_hold &ctx, int16_t command);
int16_t app_menu_util(diag_context_hold &ctx, int16_t command);
int16_t app_menu_display(diag_context_hold &ctx, int16_t command);
int16_t app_menu_formalism(diag_context_hold &ctx, int16_t command);
int16_t app_menu_zoom(diag_context_hold &ctx, int16_t command);
int16_t app_menu_common_items(diag_context_hold &ctx, int16_t command);
int16_t app_menu_preferences(diag_context_hold &ctx, int16_t command);
// The routine of the command's menu (menus 8-11, 14 and 18-20 have none:
// 0). *warned is set when the routine asked the user a question after
// which the undo history must be forgotten.
int16_t app_model_menu_command(diag_context_hold &ctx, int16_t command, int16_t *warned);

// The model window's menu state, after the presentation's own set-up.
void app_update_model_menu(diag_context_hold &ctx, HWND window);

// Selected representations of one diagram by kind, the hidden ones
// (selected or not) and the total selected.
struct app_selection_counts {
  int32_t rg_proc = 0, rg_depot = 0, rg_ent_ext = 0, rg_flux = 0, rg_quals = 0, rg_libelle = 0,
          rg_text_libre = 0, rg_image = 0, rg_cartouche = 0, rg_cadre_proc = 0;
  int32_t hidden = 0;
  int32_t total = 0;
};
int32_t app_count_selection(const bd_value &diagram, app_selection_counts *out);

// The rectangle of width w and height h centred on r's centre (halves by
// integer division, the centre computed in 64 bits so that far-out
// coordinates do not overflow).
geo_rect app_default_size_rect(const geo_rect &r, int32_t w, int32_t h);
// Restore to Default Size: every selected process, store and external
// entity of the diagram takes its kind's default size around its centre.
void app_restore_default_size(diag_context_hold &ctx);
