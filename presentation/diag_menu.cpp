// The diagram menu commands by role.
#include "presentation/diag_menu.h"
#include "presentation/diag_pane.h"

#include <vector>

#include "base/tab.h"
#include "db/bd_clone.h"
#include "db/modfile.h"
#include "db/schema_access.h"
#include "db/schema_lookup.h"
#include "framework/fw_fontdlg.h"
#include "framework/fw_item.h"
#include "framework/fw_menu.h"
#include "framework/fw_texte.h"
#include "model/app_edit.h"
#include "presentation/diag_access.h"
#include "presentation/diag_clip.h"
#include "presentation/diag_context.h"
#include "presentation/diag_file.h"
#include "presentation/diag_print.h"

using namespace schema_col;

namespace {

uint32_t attr_of(const char *relation, const char *name) { return diag_access::attr(relation, name); }
using diag_access::type_of;

// Records the popups of menu (and theirs) under their groups.
void record_groups(std::vector<HMENU> &groups, HMENU menu) {
  for (int16_t i = 0, n = menu_get_count(&menu); i < n; ++i) {
    int16_t id = menu_get_item_id(&menu, i);
    if (menu_get_item_kind(&menu, id) != MENU_KIND_POPUP) continue;
    HMENU sub = 0;
    menu_get_submenu(&menu, id, &sub);
    if (!sub) continue;
    size_t group = uint16_t(id) >> 8;
    if (groups.size() <= group) groups.resize(group + 1, HMENU(0));
    if (!groups[group]) groups[group] = sub;
    record_groups(groups, sub);
  }
}

void write_root(diag_context_hold &ctx, uint32_t a, bd_value v) {
  bd_value root = ctx.get()->root;
  bd_db_select(ctx.get()->model);
  bd_tx_begin();
  bd_call_modifier(&root, a, &v);
  bd_tx_end();
}

void store_places(void *arg) { diag_store_window_places(*static_cast<uint32_t *>(arg)); }

int16_t clone_model(diag_context_hold &ctx) {
  uint32_t model = ctx.get()->model;
  diag_flush_model_texts(model);
  bd_db_select(model);
  static const uint16_t types[] = {22550, 0};
  modfile_clone_request req;
  req.model = ctx.get()->root;
  req.kinds = modfile_model_kinds;
  req.type_lists = types;
  req.store_window_places = store_places;
  req.arg = &model;
  modfile_clone(&req);
  return 1;
}

}  // namespace

int16_t app_command_role(const diag_doc_class *doc, int16_t id, int16_t *role) {
  if (doc && doc->command_roles)
    for (int16_t i = 0; i < DIAG_ROLE_COUNT && doc->command_roles[i] != -1; ++i)
      if (doc->command_roles[i] == id) {
        *role = i;
        return 1;
      }
  *role = id;
  return 0;
}

int16_t diag_role_command(const diag_doc_class *doc, int16_t role) {
  if (!doc || !doc->command_roles || role < 0) return -1;
  for (int16_t i = 0; i <= role; ++i)
    if (doc->command_roles[i] == -1) return -1;
  return doc->command_roles[role];
}

// ---- Menu groups -----------------------------------------------------------------------

void diag_build_menu_groups(diag_doc_class *doc) {
  diag_free_menu_groups(doc);
  if (!doc->menu_bar) return;
  std::vector<HMENU> groups;
  record_groups(groups, doc->menu_bar);
  tab_create(&doc->menu_groups, int32_t(groups.size()), sizeof(HMENU));
  if (!groups.empty()) tab_write(doc->menu_groups, 0, groups.data(), int32_t(groups.size()));
  int16_t palettes = diag_role_command(doc, DIAG_ROLE_PALETTES);
  HMENU group = 0, owner = 0;
  int16_t position = 0;
  if (palettes > 0 && diag_palettes_menu && diag_menu_entry(doc, int16_t(palettes & 0xFF00), &group) &&
      menu_locate(group, palettes, &owner, &position) && owner == group)
    menu_set_submenu(&owner, palettes, &diag_palettes_menu);
}

void diag_free_menu_groups(diag_doc_class *doc) {
  if (!doc->menu_groups) return;
  int16_t palettes = diag_role_command(doc, DIAG_ROLE_PALETTES);
  HMENU owner = 0, found = 0;
  int16_t position = 0;
  if (palettes > 0 && diag_menu_entry(doc, int16_t(palettes & 0xFF00), &owner) &&
      menu_locate(owner, palettes, &found, &position) && found == owner &&
      menu_get_item_kind(&owner, palettes) == MENU_KIND_POPUP) {
    HMENU sub = 0;
    menu_get_submenu(&owner, palettes, &sub);
    // The palettes menu stays the module's: the item is a command again.
    if (sub == diag_palettes_menu) {
      menu_set_submenu(&owner, palettes, nullptr);
      menu_register(diag_palettes_menu, 1);  // detaching unregistered it
    }
  }
  tab_destroy(doc->menu_groups);
  doc->menu_groups = 0;
}

int16_t diag_menu_entry(const diag_doc_class *doc, int16_t group_id, HMENU *out) {
  size_t group = uint16_t(group_id) >> 8;
  if (!doc || !doc->menu_groups || int32_t(group) >= tab_count(doc->menu_groups)) return 0;
  HMENU m = 0;
  tab_read(doc->menu_groups, int32_t(group), &m, 1);
  if (out) *out = m;
  return m ? 1 : 0;
}

// ---- Commands ----------------------------------------------------------------------------

int16_t diag_edit_command(diag_context_hold &ctx, int16_t role) {
  HWND w = ctx.get()->window;
  if (w && texte_is_open(w)) {
    static const int16_t edit_of_role[] = {5, 1, 3, 2, 4};  // undo, cut, copy, paste, clear
    int16_t command = edit_of_role[role - DIAG_ROLE_UNDO];
    if (dlg_can_edit_command(0, command)) dlg_edit_command(0, command);
    return 1;
  }
  switch (role) {
    case DIAG_ROLE_UNDO:
      bd_db_select(ctx.get()->model);
      app_undo_redo();
      return 1;
    case DIAG_ROLE_CUT:
    case DIAG_ROLE_COPY:
      diag_copy_selection(ctx.handle(), role == DIAG_ROLE_CUT);
      return 1;
    case DIAG_ROLE_PASTE:
      diag_paste(ctx.handle());
      return 1;
    default:
      // Clear works on the selected representations with the selection
      // queries.
      return 0;
  }
}

void diag_toggle_print_option(diag_context_hold &ctx, int16_t option) {
  uint32_t a = attr_of("repres_zelmor", option == 4 ? "s_couleur_imp" : "s_cadre_imp");
  if (!a) return;
  bd_db_select(ctx.get()->model);
  bd_value root = ctx.get()->root, old;
  bd_call_consulter(&root, a, &old);
  bool was = !old.null1 && bd_rd16(old.data1, 0) != 0;
  write_root(ctx, a, bd_value_u16(type_of(a), was ? 0 : 1));
}

int16_t diagram_menu_command(diag_context_hold &ctx, fm_message *msg) {
  int16_t role = 0;
  if (!app_command_role(ctx.get()->doc, msg->menu.action, &role)) {
    // The palettes menu's commands show or open their panes.
    if ((uint16_t(msg->menu.action) >> 8) == uint16_t(DIAG_GROUP_PALETTES))
      return diag_palettes_menu_command(ctx.handle(), msg->menu.action);
    return 0;
  }
  mm_handle h = ctx.handle();
  switch (role) {
    case DIAG_ROLE_CLOSE:
      diag_close_model(h);
      return 1;
    case DIAG_ROLE_SAVE:
    case DIAG_ROLE_SAVE_AS:
      diag_flush_model_texts(ctx.get()->model);
      if (diag_check_save_password(h)) diag_save_model(h, role == DIAG_ROLE_SAVE_AS);
      return 1;
    case DIAG_ROLE_PASSWORDS: {
      bd_db_select(ctx.get()->model);
      bd_value root = ctx.get()->root;
      modfile_passwords_dialog(ctx.get()->desktop, &root, attr_of("repres_zelmor", "mot_passe_lec"),
                               attr_of("repres_zelmor", "mot_passe_maj"), attr_of("repres_zelmor", "mp_prem_sauve"));
      return 1;
    }
    case DIAG_ROLE_UNDO:
    case DIAG_ROLE_CUT:
    case DIAG_ROLE_COPY:
    case DIAG_ROLE_PASTE:
    case DIAG_ROLE_CLEAR:
      return diag_edit_command(ctx, role);
    case DIAG_ROLE_COMMENTS_FONT: {
      bd_db_select(ctx.get()->model);
      bd_value represent = ctx.get()->represent;
      font_choose_attribute(ctx.get()->window, &represent, attr_of("represent", "fonte_not"));
      return 1;
    }
    case DIAG_ROLE_CLONE:
      return clone_model(ctx);
    case DIAG_ROLE_PAGE_SETUP:
      diag_page_setup(h, 0);
      return 1;
    case DIAG_ROLE_PRINT:
      diag_print_window(h);
      return 1;
    case DIAG_ROLE_PRINT_COLOUR:
      diag_toggle_print_option(ctx, 4);
      return 1;
    case DIAG_ROLE_PRINTER_FIT:
      diag_toggle_print_option(ctx, 8);
      return 1;
    case DIAG_ROLE_CENTIMETERS:
    case DIAG_ROLE_INCHES: {
      uint32_t a = attr_of("repres_zelmor", "unite_mesure");
      write_root(ctx, a, bd_value_u16(type_of(a), role == DIAG_ROLE_CENTIMETERS ? 1 : 2));
      return 1;
    }
    default:
      // Roles 0-2, 9, 34 and 38-41 are the desktop's; the others come with
      // the selection queries, the zoom, the dialogs and printing.
      return 0;
  }
}
