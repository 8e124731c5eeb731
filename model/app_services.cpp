// The application's shared services.
#include "model/app_services.h"

#include <cstdio>
#include <string>

#include "base/env.h"
#include "base/txt.h"
#include "base/val.h"
#include "framework/fw_item.h"
#include "framework/fw_menu.h"
#include "framework/fw_record.h"
#include "framework/fw_registry.h"
#include "framework/fw_shell.h"
#include "model/app_edit.h"
#include "platform/user.h"
#include "screens/ecran_page.h"

namespace {

constexpr uint16_t TEXT_NOT_AVAILABLE = 21990;
constexpr uint16_t LIST_TOOL_NAMES = 21991;

}  // namespace

void app_not_available(const char *command) {
  std::string name;
  for (const char *p = command ? command : ""; *p && *p != '\t'; ++p)
    if (*p != '&') name += *p;
  char tmpl[VAL_TEXT_SIZE] = {}, text[2 * VAL_TEXT_SIZE] = {};
  env_load_string(tmpl, sizeof tmpl, TEXT_NOT_AVAILABLE);
  txt_format(text, sizeof text, tmpl, name.c_str());
  fw_message_box(nullptr, text, 3, 1, 0);
}

void app_not_available_tool(uint16_t tool) {
  char name[VAL_TEXT_SIZE] = {};
  if (tool >= 2000) env_table_string(name, sizeof name, LIST_TOOL_NAMES, static_cast<uint16_t>(tool - 2000));
  app_not_available(name);
}

void app_not_available_command(const HMENU *bar, int16_t command) {
  char name[VAL_TEXT_SIZE] = {};
  HMENU owner = 0;
  int16_t position = 0;
  if (bar && *bar && menu_locate(*bar, command, &owner, &position))
    menu_get_item_text(bar, command, name, sizeof name);
  else
    std::snprintf(name, sizeof name, "%d", command);
  app_not_available(name);
}

// ---- Screen pages ------------------------------------------------------------------------

int16_t ecran_page_exec(HWND window, fm_message *msg) {
  if (msg->code == FM_INITMENU || msg->code == FM_MENU)
    if (app_screen_edit_commands(window, msg, 769, 771, 772, 773, 774)) return 1;
  return ecran_default_handler(window, msg);
}

namespace {

// The kind of the dialog's focused control, 0 without one.
int16_t focused_kind(HWND window, int16_t *id) {
  *id = 0;
  if (!dlg_get_focus_item(window, id)) return 0;
  int16_t kind = 0;
  dlg_get_item_kind(window, *id, &kind);
  return kind;
}

}  // namespace

int16_t app_screen_edit_commands(HWND window, fm_message *msg, int16_t undo, int16_t cut, int16_t copy,
                                 int16_t paste, int16_t clear) {
  if (msg->code == FM_MENU) {
    const int16_t command = msg->menu.action;
    int16_t code = 0;
    if (command == undo) code = DLG_EDIT_UNDO;
    else if (command == cut) code = DLG_EDIT_CUT;
    else if (command == copy) code = DLG_EDIT_COPY;
    else if (command == paste) code = DLG_EDIT_PASTE;
    else if (command == clear) code = DLG_EDIT_CLEAR;
    else return 0;
    int16_t id = 0;
    if (code == DLG_EDIT_UNDO) {
      if (dlg_can_edit_command(0, DLG_EDIT_UNDO) && focused_kind(window, &id) == DLG_KIND_MULTILINE)
        dlg_edit_command(0, DLG_EDIT_UNDO);
      else
        app_undo_redo();
    } else {
      dlg_edit_command(0, code);
    }
    return 1;
  }
  if (msg->code == FM_INITMENU) {
    HMENU bar = fw_desktop ? GetMenu(fw_desktop) : 0;
    if (!bar) return 1;
    HMENU edit = 0, owner = 0;
    int16_t position = 0;
    if (!menu_locate(bar, undo, &edit, &position)) return 1;
    app_undo_menu_item(&edit, undo);
    int16_t id = 0;
    const int16_t kind = focused_kind(window, &id);
    const bool editable = kind == DLG_KIND_EDIT || kind == DLG_KIND_MULTILINE;
    const struct {
      int16_t item, code;
    } rows[] = {{cut, DLG_EDIT_CUT}, {copy, DLG_EDIT_COPY}, {paste, DLG_EDIT_PASTE}, {clear, DLG_EDIT_CLEAR}};
    for (const auto &r : rows) {
      const bool on = editable && dlg_can_edit_command(0, r.code);
      if (menu_locate(bar, r.item, &owner, &position)) menu_set_item_state(&owner, r.item, 2, on ? 0 : 2);
    }
    return 1;
  }
  return 0;
}
