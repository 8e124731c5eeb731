// The model document kind's values.
#include "model/app_doc.h"

#include <cstdint>
#include <vector>

#include "base/tab.h"
#include "db/schema_access.h"
#include "db/schema_lookup.h"
#include "framework/fw_registry.h"
#include "model/app_error.h"
#include "model/app_menu.h"
#include "notation/symb_prefs.h"
#include "presentation/diag_context.h"
#include "presentation/diag_defaults.h"

namespace {

// The tool pairs by tool code: the pointer, the two zoom commands, edit and
// open; free text, three lines, three boxes and the title block; the style
// pane's apply and pick.
const diag_tool k_tools[] = {{0, 2008}, {0, 2007}, {0, 2015}, {0, 2000}, {0, 2001},
                             {1, 9010}, {1, 9016}, {1, 9015}, {1, 9017}, {1, 9012},
                             {1, 9013}, {1, 9014}, {1, 9011}, {2, 9002}, {2, 9003}};

// The drawing layers of the role relations.
const diag_layer k_layers[] = {{"rg_cadre_proc", 8}, {"rg_flux", 16},      {"rg_proc", 24},
                               {"rg_depot", 24},      {"rg_ent_ext", 24},   {"rg_quals", 32},
                               {"rg_libelle", 32},    {"rg_image", 40},     {"rg_cartouche", 40},
                               {"rg_text_libre", 48}, {"rg_ligne", 48},     {"rg_figure", 48},
                               {nullptr, 0}};

}  // namespace

const int16_t app_command_roles[] = {
    257,  513,  514,  516,  517,  518,  519,  524,  525,  527,  769,  771,  772,  773,  774,  776,
    777,  778,  4356, 4357, 4358, 1043, 1029, 1030, 1034, 1037, 1038, 1040, 1039, 3841, 3842, 3843,
    3844, 1042, 1025, 1546, 1550, 1296, 1794, 1795, 1797, 1793, 521,  522,  4353, 4354, 3585, 3586,
    -1};

int16_t app_value_in_open_models(uint32_t attribute, const bd_value *value) {
  if (!attribute || !value || value->null1) return 0;
  uint32_t current = bd_db_current();
  if (!current) return 0;
  schema_set_handle set = bd_ws.set;
  uint32_t comp = sc32(attribute, schema_col::ATTR::pmcomp);
  int16_t found = 0;
  std::vector<uint32_t> instances = bd_instance_list();
  err_code code = err_protect([&] {
    for (uint32_t instance : instances) {
      if (found) break;
      bd_db_select(instance);
      if (bd_ws.set != set || !bd_rel_area) continue;
      mm_handle table = *bd_rel_occ_table(comp);
      int32_t n = table ? tab_count(table) : 0;
      std::vector<mm_handle> occs(static_cast<size_t>(n));
      if (n) tab_read(table, 0, occs.data(), n);
      for (mm_handle h : occs) {
        bd_value occ = bd_value_occ(h);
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

namespace {

uint32_t g_addition_watch = 0;

}  // namespace

void app_addition_watch(bd_watch_event *event) { diag_new_presentation_defaults(diag_doc, event); }

void app_addition_watch_install() {
  static uint32_t rels[4];
  const char *names[] = {"projet", "represent", "repres_zelmor", "diagramme"};
  for (int i = 0; i < 4; ++i) rels[i] = schema_relation_by_name(names[i]);
  bd_watch_parts parts;
  parts.relations = rels;
  g_addition_watch = bd_watch_create(0xA881, app_addition_watch, parts);
}

void app_addition_watch_remove() {
  if (g_addition_watch) bd_watch_delete(g_addition_watch);
  g_addition_watch = 0;
}

// The document window handler: it keeps the context's handle in the
// window's user data at FM_CREER and the window in the context, holds one
// lock on the context for each message, hands the message to the
// presentation under an error frame whose code goes to the error policy,
// and frees a context dropped during the message at its last lock.
int16_t app_document_handler(HWND hwnd, fm_message *msg) {
  mm_handle h = 0;
  if (msg->code == FM_CREER) {
    h = mm_handle(reinterpret_cast<intptr_t>(msg->creer.params));
    if (!h) return 0;
    fw_set_user_data(hwnd, 0, sizeof h, &h);
    diag_context *c = static_cast<diag_context *>(mm_deref(h, 1));
    c->window = hwnd;
    c->dropped = 0;
  } else {
    h = diag_context_of_window(hwnd);
    if (!h) return 0;
  }
  int16_t result = 0;
  err_code code = 0;
  {
    diag_context_hold ctx(h);
    code = err_protect([&] {
      if (msg->code == FM_MENU) {
        // The application's routine of the command's menu first.
        int16_t warned = 0;
        result = app_model_menu_command(ctx, msg->menu.action, &warned);
        if (!result) result = diag_window_handler(ctx, hwnd, msg);
        if (warned) bd_call_event(BD_HOOK_LOG_RESET);
      } else {
        result = diag_window_handler(ctx, hwnd, msg);
        if (msg->code == FM_INITMENU) {
          app_update_model_menu(ctx, hwnd);
          result = 1;
        }
      }
    });
  }
  if (code) return app_report_error(code);
  return result;
}

diag_doc_class app_doc_class = [] {
  diag_doc_class d{};
  d.menu_no_doc_id = 1003;
  d.pane_titles = 22003;
  d.default_tool = {0, 2008};
  d.tools = k_tools;
  d.tool_count = 15;
  d.menu_bar_id = 1000;
  d.command_roles = app_command_roles;
  d.project_names = 22001;
  d.model_names = 22002;
  d.title_labels = 22004;
  d.active = 1;
  d.shown_limit = 5;
  d.tolerance_base = 67;
  d.context_extra = sizeof(symb_context_part);  // the notation's part
  d.font_count = 23;
  d.font_first = 22001;
  d.font_names = 22600;
  d.font_current = 22000;
  d.font_title_values = 22022;
  d.font_title_labels = 22023;
  d.select_rows = 6;
  d.select_list = 22601;
  d.layers = k_layers;
  d.window_handler = app_document_handler;
  return d;
}();
