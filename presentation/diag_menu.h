// The diagram menu commands: commands are found by role in the document
// kind's command-role table, so that the same routines serve whatever ids a
// document kind gives its menus; the menu group table; what each role does
// in a drawing window.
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
  DIAG_ROLE_COUNT = 48,
};

// 1 with the command's role in *role when the id is in the document kind's
// table (searched in order); 0 with *role = the id otherwise.
int16_t app_command_role(const diag_doc_class *doc, int16_t id, int16_t *role);
// The command id of a role, or -1.
int16_t diag_role_command(const diag_doc_class *doc, int16_t role);
// A drawing window's FM_MENU: 1 when the command was handled.
int16_t diagram_menu_command(diag_context_hold &ctx, fm_message *msg);
