// The application's shared services.
#include "model/app_services.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/env.h"
#include "db/qp.h"
#include "db/schema_lookup.h"
#include "base/tab.h"
#include "db/bd.h"
#include "db/schema_access.h"
#include "base/txt.h"
#include "base/val.h"
#include "framework/fw_item.h"
#include "framework/fw_menu.h"
#include "framework/fw_record.h"
#include "framework/fw_registry.h"
#include "framework/fw_shell.h"
#include "model/app_edit.h"
#include "platform/user.h"
#include "presentation/diag_request.h"
#include "screens/ecran_page.h"

namespace {

constexpr uint16_t TEXT_NOT_AVAILABLE = 21990;
constexpr uint16_t LIST_TOOL_NAMES = 21991;

}  // namespace

// A null command counts as an empty text. For example "&Save\tCtrl+S" is shown as "Save": the '&'
// is skipped and the tab ends the copy, which drops the key name.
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
  // The tool number less 2000 is the index in the list, so tool 2005 reads entry 5. A number below
  // 2000 skips the lookup and leaves the name empty.
  if (tool >= 2000) env_table_string(name, sizeof name, LIST_TOOL_NAMES, static_cast<uint16_t>(tool - 2000));
  app_not_available(name);
}

void app_not_available_command(const HMENU *bar, int16_t command) {
  char name[VAL_TEXT_SIZE] = {};
  HMENU owner = 0;
  int16_t position = 0;
  // A null pointer or an empty bar handle takes the number branch as well, so the message names
  // something in every case.
  if (bar && *bar && menu_locate(*bar, command, &owner, &position))
    menu_get_item_text(bar, command, name, sizeof name);
  else
    std::snprintf(name, sizeof name, "%d", command);
  app_not_available(name);
}

// ---- Screen pages ------------------------------------------------------------------------

int16_t ecran_page_exec(HWND window, fm_message *msg) {
  // The five numbers are this bar's undo, cut, copy, paste and clear commands, in that order. A
  // menu command that is none of them returns 0 and goes on to the default handler.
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

// The ids are parameters so that windows with differently numbered Edit menus can share the
// routine. FM_INITMENU answers 1 even when there is no bar or no undo item, so the caller's
// default handling is skipped then too.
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
      // Undo stays in the control only when it is multiline and has something to undo. A focused
      // single-line edit control goes to the data base's undo.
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
    // The search for the undo item also yields the menu that holds it, which the text update below
    // needs.
    if (!menu_locate(bar, undo, &edit, &position)) return 1;
    app_undo_menu_item(&edit, undo);
    int16_t id = 0;
    const int16_t kind = focused_kind(window, &id);
    const bool editable = kind == DLG_KIND_EDIT || kind == DLG_KIND_MULTILINE;
    const struct {
      int16_t item, code;
    } rows[] = {{cut, DLG_EDIT_CUT}, {copy, DLG_EDIT_COPY}, {paste, DLG_EDIT_PASTE}, {clear, DLG_EDIT_CLEAR}};
    for (const auto &r : rows) {
      // The four items are on only with an edit control focused and the command possible in it. An
      // item the bar does not hold is passed over.
      const bool on = editable && dlg_can_edit_command(0, r.code);
      if (menu_locate(bar, r.item, &owner, &position)) menu_set_item_state(&owner, r.item, 2, on ? 0 : 2);
    }
    return 1;
  }
  return 0;
}

// ---- Values in open models ------------------------------------------------------------

int16_t app_value_in_open_models(uint32_t attribute, const bd_value *value) {
  // A NULL value matches nothing, so it is answered before any instance is selected.
  if (!attribute || !value || value->null1) return 0;
  // The loop selects other instances, so the current one is kept here and selected again at the
  // end.
  uint32_t current = bd_db_current();
  if (!current) return 0;
  // Both are read before the loop, while the caller's instance is still selected, because bd_ws
  // follows the selection.
  schema_set_handle set = bd_ws.set;
  uint32_t comp = sc32(attribute, schema_col::ATTR::pmcomp);
  int16_t found = 0;
  std::vector<uint32_t> instances = bd_instance_list();
  // An error inside the loop is caught so that the caller's instance is selected again before the
  // error is raised further.
  err_code code = err_protect([&] {
    for (uint32_t instance : instances) {
      if (found) break;
      bd_db_select(instance);
      // The attribute and its component belong to one schema set, so an instance of another set is
      // skipped.
      if (bd_ws.set != set || !bd_rel_area) continue;
      mm_handle table = *bd_rel_occ_table(comp);
      int32_t n = table ? tab_count(table) : 0;
      std::vector<mm_handle> occs(static_cast<size_t>(n));
      if (n) tab_read(table, 0, occs.data(), n);
      for (mm_handle h : occs) {
        bd_value occ = bd_value_occ(h);
        // Empty table slots and occurrences in a state other than 1 do not count as holders of the
        // value.
        if (!h || bd_occ_state(&occ) != 1) continue;
        bd_value v;
        bd_call_consulter(&occ, attribute, &v);
        if (!v.null1 && bd_value_compare(&v, value) == 0) {
          found = 1;
          break;
        }
      }
    }
  });
  bd_db_select(current);
  if (code) err_raise(code);
  return found;
}


// ---- Toggle, next sequence, requests ------------------------------------------------------------

void app_toggle_attribute(const bd_value &occurrence, uint32_t attribute) {
  if (!attribute) return;
  // The parameter is const while the calls below take a plain pointer, so they work on a copy.
  bd_value occ = occurrence;
  bd_value v;
  bd_call_consulter(&occ, attribute, &v);
  // NULL counts as 0 and so becomes 1. The word is read as signed: 65535 is -1 and also becomes 1.
  const int16_t old = v.null1 ? 0 : static_cast<int16_t>(bd_rd16(v.data1, 0));
  // The new value keeps the domain of the value just read.
  bd_value now = bd_value_u16(v.domain, old <= 0 ? 1 : 0);
  bd_tx_begin();
  bd_call_modifier(&occ, attribute, &now);
  bd_tx_end();
}

namespace {

// Kept between calls so that the program is built once, then again only when it is found stale.
qp_handle g_sequence_program = 0;

}  // namespace

void mod_next_sequence(const bd_value *occurrence, uint32_t link_attribute, bd_value *out) {
  if (qp_stale(g_sequence_program)) {
    qp_begin(&g_sequence_program);
    // The join puts each occurrence reached through the link in a temporary, and the next step
    // reads its "sequence" into the third argument, one row per occurrence.
    qp_op(bd_join, bd_arg(0), bd_arg(1), bd_tmp(0));
    qp_op(bd_consulter, bd_tmp(0), "sequence", bd_arg(2));
    qp_end();
  }
  bd_value occ = *occurrence, link = qp_rec_value(link_attribute), sequence;
  uint32_t largest = 0;
  bool any = false;
  uint32_t type = 0;
  {
    qp_cursor_guard c(qp_open(g_sequence_program, &occ, &link, &sequence));
    while (c.next()) {
      // The domain is taken before the NULL test, so a row without a sequence still gives the
      // result its type. UINT is looked up by name only when no row gave one.
      if (!type) type = sequence.domain;
      if (sequence.null1) continue;
      uint32_t s = bd_rd16(sequence.data1, 0);
      if (!any || s > largest) largest = s;
      any = true;
    }
    c.close();
  }
  // Sequences 10, 30 and NULL give 40. The sum is made in 32 bits, so 65530 gives 65540 and is cut
  // to 65535, where 16 bits would wrap to 4.
  uint32_t next = any ? largest + 10 : 10;
  if (next > 65535) next = 65535;
  if (!type) type = schema_domain_by_name("UINT");
  *out = bd_value_u16(type, static_cast<uint16_t>(next));
}

void app_services_term() {
  if (g_sequence_program) qp_free(g_sequence_program);
  // Back to the starting value, so a second call frees nothing.
  g_sequence_program = 0;
}

app_request_fn app_request_cell = nullptr;

// Until the notation has its request routine, the presentation's answers.
int16_t app_hook_request(app_request *request) {
  // An installed routine replaces the presentation's answers entirely: a request it declines is
  // not passed on.
  return app_request_cell ? app_request_cell(request) : diag_dict_pane_action(request);
}
