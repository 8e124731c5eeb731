// The presentation's set-up at application start, the editor loop, the
// finish, and the calling routine of the graphic methods.
#include <vector>

#include "base/env.h"
#include "db/schema_access.h"
#include "db/schema_lookup.h"
#include "framework/fw_menu.h"
#include "framework/fw_shell.h"
#include "model/app_error.h"
#include "presentation/diag.h"
#include "presentation/diag_browse.h"
#include "presentation/diag_pane.h"
#include "presentation/diag_context.h"
#include "presentation/diag_defaults.h"
#include "presentation/diag_menu.h"
#include "presentation/diag_method.h"
#include "presentation/diag_query.h"
#include "presentation/diag_services.h"
#include "presentation/diag_zoom.h"

using namespace schema_col;

// ---- Graphic methods ----------------------------------------------------------------

namespace {

// The procedure number of the relation's dispatch procedure, or -1.
int dispatch_number(uint32_t comp) {
  uint32_t proc = comp ? sc32(comp, COMP::pmdispatch) : 0;
  if (!proc) return -1;
  return static_cast<int>(sc32(proc, PROC::proc) >> 16);
}

}  // namespace

void diag_set_method(uint32_t comp, diag_method fn) {
  int number = dispatch_number(comp);
  if (number < 0) return;
  schema_proc_set(static_cast<uint16_t>(number), reinterpret_cast<schema_proc>(fn));
}

diag_method diag_method_of(uint32_t comp) {
  int number = dispatch_number(comp);
  if (number < 0) return nullptr;
  return reinterpret_cast<diag_method>(schema_proc_get(static_cast<uint16_t>(number)));
}

int16_t diag_call_method(uint32_t comp, bd_value *occ, diag_action *action) {
  diag_method fn = diag_method_of(comp);
  return fn ? fn(occ, action) : 0;
}

// ---- Set-up ---------------------------------------------------------------------------

void resolve_presentation_schema(diag_doc_class *doc, uint16_t list) {
  doc->schema = diag_schema_handles{};
  mm_handle block = 0;
  uint16_t count = env_table_load(&block, list);
  err_code code = err_protect([&] {
    void **slot = mm_lock(block, 0);
    int entity = 0, attr = 0;
    uint16_t i = 0;
    while (i < count) {
      const char *name = env_table_entry(static_cast<const uint8_t *>(*slot), i++);
      if (!name || !*name) break;
      if (entity >= DIAG_ENTITY_COUNT) err_raise(DIAG_ERR_SCHEMA_LIST);
      uint32_t comp = schema_relation_by_name(name);
      doc->schema.entity[entity++] = comp;
      // The attribute cursor advances for a missing entity too, so that the
      // slots of the entities after it keep their places.
      while (i < count) {
        const char *an = env_table_entry(static_cast<const uint8_t *>(*slot), i++);
        if (!an || !*an) break;
        if (attr >= DIAG_ATTR_COUNT) err_raise(DIAG_ERR_SCHEMA_LIST);
        doc->schema.attr[attr++] = comp ? schema_relation_attr_by_name(comp, an) : 0;
      }
    }
    mm_unlock(block, 0);
  });
  if (code) {
    if (mm_lock_count(block)) mm_unlock(block, 0);
    mm_free(block, 0);
    err_raise(code);
  }
  mm_free(block, 0);
}

void diag_schema_publish(diag_doc_class *doc) {
  diag_doc = doc;
  diag_schema = doc->schema;
  diag_attr_le_projet = schema_attr_name_find("le_projet");
  diag_attr_le_repres_zelmor = schema_attr_name_find("le_repres_zelmor");
  diag_attr_le_diagramme = schema_attr_name_find("le_diagramme");
  diag_attr_le_rep_graphique = schema_attr_name_find("le_rep_graphique");
}

namespace {

// Every relation of the current set, in schema order.
std::vector<uint32_t> relations_in_order() {
  std::vector<uint32_t> out;
  schema_table_ptrs(schema_current_handle(), T_COMP, &out);
  return out;
}

}  // namespace

void diag_install_methods(diag_doc_class *doc) {
  if (!doc->schema_set) doc->schema_set = schema_current_handle();
  schema_set_select(doc->schema_set);
  resolve_presentation_schema(doc);
  diag_schema_publish(doc);
  diag_query_reset();
  creation_query_reset();
  diag_services_install();
  diag_set_method(schema_relation_by_name("rep_graphique"), diag_rep_method);
  diag_set_method(schema_relation_by_name("rg_ligne"), diag_rg_ligne_method);
  diag_set_method(schema_relation_by_name("rg_figure"), diag_rg_figure_method);
  diag_set_method(schema_relation_by_name("rg_image"), diag_rg_image_method);
  diag_set_method(schema_relation_by_name("rg_text_libre"), diag_rg_text_method);
  diag_set_method(schema_relation_by_name("rg_cartouche"), diag_rg_title_method);
  if (doc->menu_no_doc_id) menu_load(&doc->menu_no_doc, 1, static_cast<int16_t>(doc->menu_no_doc_id));
  if (doc->menu_bar_id) menu_load(&doc->menu_bar, 1, static_cast<int16_t>(doc->menu_bar_id));
  diag_install_triggers();
  diag_zoom_watch_install();
  diag_build_menu_groups(doc);
  diag_action_init init{DIAG_ACT_INIT, doc};
  for (uint32_t comp : relations_in_order())
    diag_call_method(comp, nullptr, reinterpret_cast<diag_action *>(&init));
}

void diag_uninstall_methods(diag_doc_class *doc) {
  if (doc->schema_set) schema_set_select(doc->schema_set);
  diag_action close{DIAG_ACT_CLOSE};
  for (uint32_t comp : relations_in_order()) diag_call_method(comp, nullptr, &close);
  diag_uninstall_triggers();
  diag_zoom_watch_remove();
  diag_query_free();
  creation_query_free();
  diag_services_remove();
  diag_free_menu_groups(doc);
  diag_panes_release(doc);
  diag_dict_watch_remove();
  diag_category_tables_release_all();
}

void diag_require_window_slot() {
  if (fw_free_window_count() <= 0) err_raise(DIAG_ERR_TOO_MANY_WINDOWS);
}

// ---- The editor loop ------------------------------------------------------------------

void diag_session_run(HWND desktop, diag_doc_class *doc) {
  if (!doc->active) return;
  doc->desktop = desktop;
  // The bar without document replaces the desktop's class menu before the
  // desktop is first painted.
  if (desktop && doc->menu_no_doc) {
    fm_message setmenu = fm_make(FM_SETMENU);
    fw_send(desktop, &setmenu);
  }
  // The floating panes: created, the open-at-start ones opened, the
  // default tool shown in its palette.
  diag_panes_start(doc, desktop);
  diag_dict_watch_install();
  for (;;) {
    err_code code = err_protect([] { fw_main_loop(); });
    // The policy shows the error; the codes it survives restart the pump
    // with the windows and models as the unwinding left them.
    if (code && app_report_error(code)) continue;
    // The loop is over: the panes' states go with it.
    diag_panes_release(doc);
    diag_dict_watch_remove();
    if (code) err_raise(code);
    return;
  }
}
