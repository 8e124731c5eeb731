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

// Command roles (indexes of the command-role table), one per entry.
enum : int16_t {
  DIAG_ROLE_ABOUT = 0,
  DIAG_ROLE_NEW = 1,
  DIAG_ROLE_OPEN = 2,
  DIAG_ROLE_CLOSE = 3,
  DIAG_ROLE_SAVE = 4,
  DIAG_ROLE_SAVE_AS = 5,
  DIAG_ROLE_PASSWORDS = 6,
  DIAG_ROLE_PAGE_SETUP = 7,
  DIAG_ROLE_PRINT = 8,
  DIAG_ROLE_EXIT = 9,
  DIAG_ROLE_UNDO = 10,
  DIAG_ROLE_CUT = 11,
  DIAG_ROLE_COPY = 12,
  DIAG_ROLE_PASTE = 13,
  DIAG_ROLE_CLEAR = 14,
  DIAG_ROLE_DUPLICATE = 15,
  DIAG_ROLE_SELECT = 16,
  DIAG_ROLE_SELECT_ALL = 17,
  DIAG_ROLE_FONTS = 18,
  DIAG_ROLE_FREE_TEXT_FONT = 19,
  DIAG_ROLE_COMMENTS_FONT = 20,
  DIAG_ROLE_GRID = 21,
  DIAG_ROLE_REPOSITION = 22,
  DIAG_ROLE_STRAIGHTEN = 23,
  DIAG_ROLE_FIT = 24,
  DIAG_ROLE_OUTLINE = 25,
  DIAG_ROLE_REMOVE_OUTLINE = 26,
  DIAG_ROLE_SHOW_ALL = 27,
  DIAG_ROLE_HIDE = 28,
  DIAG_ROLE_NORMAL_SIZE = 29,
  DIAG_ROLE_ENLARGE = 30,
  DIAG_ROLE_REDUCE = 31,
  DIAG_ROLE_REDUCE_TO_FIT = 32,
  DIAG_ROLE_DRAWING_SIZE = 33,
  DIAG_ROLE_PALETTES = 34,
  DIAG_ROLE_SPECIFY = 35,
  DIAG_ROLE_MODEL_CLEANUP = 36,
  DIAG_ROLE_PROJECT_CLEANUP = 37,
  DIAG_ROLE_REPORT = 38,
  DIAG_ROLE_IMPORT_EXPORT = 39,
  DIAG_ROLE_VIEW_TEXT = 40,
  DIAG_ROLE_REPOSITORY = 41,
  DIAG_ROLE_CLONE = 42,
  DIAG_ROLE_SAVE_FOR_REPOSITORY = 43,
  DIAG_ROLE_PRINT_COLOUR = 44,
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
// A graphic method action on every selected representation, under the wait
// cursor and in one transaction: 31 deletes where the method agrees, 11
// duplicates (the copy keeps the source's colours and outline and stays
// selected, the source is deselected), others (20, 21, 22) are sent as
// they are. 1.
int16_t diag_selection_action(mm_handle ctx, int16_t code);
// Outline (on: where the method accepts action 32) or Remove Outline on
// the selected representations, in one transaction.
void diag_set_outline(mm_handle ctx, int16_t on);
