// The diagram menu commands: commands are found by role in the document
// kind's command-role table, so that the same routines serve whatever ids a
// document kind gives its menus; the menu group table (each menu group's
// submenu, the group being the command id / 256); what each role does in a
// drawing window.
#pragma once

#include <cstdint>

#include "framework/fw_message.h"
#include "presentation/diag.h"

class diag_context_hold;

// Command roles (indexes of the command-role table).
enum : int16_t {
  DIAG_ROLE_ABOUT = 0,
  DIAG_ROLE_NEW = 1,
  DIAG_ROLE_OPEN = 2,
  DIAG_ROLE_CLOSE = 3,
  DIAG_ROLE_SAVE = 4,
  DIAG_ROLE_SAVE_AS = 5,
  DIAG_ROLE_PASSWORDS = 6,
  DIAG_ROLE_UNDO = 10,
  DIAG_ROLE_CUT = 11,
  DIAG_ROLE_COPY = 12,
  DIAG_ROLE_PASTE = 13,
  DIAG_ROLE_CLEAR = 14,
  DIAG_ROLE_COMMENTS_FONT = 20,
  DIAG_ROLE_PALETTES = 34,
  DIAG_ROLE_CLONE = 42,
  DIAG_ROLE_PRINT_COLOR = 44,
  DIAG_ROLE_PRINTER_FIT = 45,
  DIAG_ROLE_CENTIMETERS = 46,
  DIAG_ROLE_INCHES = 47,
  DIAG_ROLE_COUNT = 48,
};

// The palettes menu's group.
constexpr int16_t DIAG_GROUP_PALETTES = 0x45;

// 1 with the command's role in *role when the id is in the document kind's
// table (searched in order); 0 with *role = the id otherwise.
int16_t app_command_role(const diag_doc_class *doc, int16_t id, int16_t *role);
// The command id of a role, or -1.
int16_t diag_role_command(const diag_doc_class *doc, int16_t role);
// The menu group table of the model menu bar (each popup's submenu under
// its group, nested popups included); the Palettes command becomes the
// popup of the palettes menu. diag_free_menu_groups gives the palettes menu
// back to the module and frees the table.
void diag_build_menu_groups(diag_doc_class *doc);
void diag_free_menu_groups(diag_doc_class *doc);
// The submenu of group (group x 256) into *out: 1 when the group has one.
int16_t diag_menu_entry(const diag_doc_class *doc, int16_t group_id, HMENU *out);
// A drawing window's FM_MENU: 1 when the command was handled.
int16_t diagram_menu_command(diag_context_hold &ctx, fm_message *msg);
// The Edit commands (roles 10 to 14): the open in-place editor's first.
int16_t diag_edit_command(diag_context_hold &ctx, int16_t role);
// Flips s_couleur_imp (4) or s_cadre_imp (8) of the presentation root: TRUE
// when it was 0 or NULL, else FALSE.
void diag_toggle_print_option(diag_context_hold &ctx, int16_t option);
