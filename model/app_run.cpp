// The application run and its set-up.
#include "model/app_run.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "base/env.h"
#include "base/err.h"
#include "base/txt.h"
#include "db/bd.h"
#include "db/schema_access.h"
#include "db/schema_lookup.h"
#include "db/schema_set.h"
#include "dictionary/uvo_state.h"
#include "framework/fw_menu.h"
#include "framework/fw_registry.h"
#include "framework/fw_shell.h"
#include "framework/journal.h"
#include "model/app_desktop.h"
#include "model/app_doc.h"
#include "model/app_error.h"
#include "model/app_func.h"
#include "model/app_menu.h"
#include "model/mod_screens.h"
#include "model/sel_diagrams.h"
#include "model/app_services.h"
#include "notation/symb_lists.h"
#include "notation/symb_prefs.h"
#include "platform/harness.h"
#include "platform/kernel.h"
#include "platform/user.h"
#include "presentation/diag.h"
#include "presentation/diag_context.h"
#include "presentation/diag_defaults.h"
#include "presentation/diag_menu.h"
#include "presentation/diag_print.h"
#include "screens/ecran_tables.h"

using namespace schema_col;

app_texts app_global_texts{};
int16_t app_exit_status = 0;
void (*app_setup_probe)(int step) = nullptr;
app_choice_field_record app_choice_field{};
qp_handle app_join_outer_program = 0;

// ---- Global texts -------------------------------------------------------------------------

namespace {

void entry(char *buf, uint16_t size, uint16_t list, uint16_t i) { env_table_string(buf, size, list, i); }

// A descriptor list: pairs (attribute number, title), at most 7.
void load_columns(app_descriptor_columns *out, uint16_t list) {
  *out = app_descriptor_columns{};
  uint16_t n = 0;
  env_table_count(&n, list);
  out->count = static_cast<uint16_t>(n / 2 > 7 ? 7 : n / 2);
  for (uint16_t i = 0; i < out->count; ++i) {
    char number[VAL_TEXT_SIZE] = {};
    entry(number, sizeof number, list, static_cast<uint16_t>(2 * i));
    out->attribute[i] = static_cast<uint32_t>(std::strtoul(number, nullptr, 10));
    entry(out->title[i], sizeof out->title[i], list, static_cast<uint16_t>(2 * i + 1));
  }
}

}  // namespace

void app_load_global_texts() {
  app_texts &t = app_global_texts;
  t = app_texts{};
  uint16_t n = 0;
  env_table_count(&n, 22050);
  t.unit_count = n > 2 ? 2 : n;
  for (uint16_t i = 0; i < t.unit_count; ++i) entry(t.unit[i], sizeof t.unit[i], 22050, i);
  entry(t.store_word, sizeof t.store_word, 22200, 1);
  entry(t.store_prefix, sizeof t.store_prefix, 22200, 0);
  entry(t.entity_word, sizeof t.entity_word, 22300, 1);
  entry(t.entity_prefix, sizeof t.entity_prefix, 22300, 0);
  entry(t.flow_prefix, sizeof t.flow_prefix, 22400, 0);
  env_load_string(t.unknown, sizeof t.unknown, 22100);
  env_load_string(t.separator, sizeof t.separator, 22101);
  for (uint16_t i = 0; i < 3; ++i) {
    entry(t.kind_letter[i], sizeof t.kind_letter[i], 22720, i);
    entry(t.kind_name[i], sizeof t.kind_name[i], 22720, static_cast<uint16_t>(3 + i));
  }
  const uint16_t lists[4] = {22101, 22201, 22301, 22401};
  for (int k = 0; k < 4; ++k) load_columns(&t.columns[k], lists[k]);
}

// ---- The run --------------------------------------------------------------------------------

namespace {

constexpr UINT SMOKE_TIMER = 0x5A5A;
std::string g_smoke_png;
std::string g_smoke_journal;

void smoke_tick(HWND hwnd, UINT, UINT id, DWORD) {
  KillTimer(hwnd, id);
  pf_harness_save_screen_png(g_smoke_png.c_str());
  PostMessage(hwnd, WM_CLOSE, 0, 0);
}

// The smoke journal runs at the loop's first idle turn (after the start-up
// documents opened); the screenshot timer starts when it has finished.
void smoke_journal_start() {
  if (!g_smoke_journal.empty()) journal_replay_driver(g_smoke_journal.c_str());
  if (!g_smoke_png.empty() && fw_desktop) SetTimer(fw_desktop, SMOKE_TIMER, 1000, smoke_tick);
}

bool program_has_schema() {
  return FindResource(PF_PROGRAM_INSTANCE, MAKEINTRESOURCE(1000), MAKEINTRESOURCE(1000)) != 0;
}

}  // namespace

void app_run() {
  const bool full = program_has_schema();
  if (full) app_load_global_texts();
  // Diagram printing asks for pages and copies on the selected printer.
  diag_print_dialog_kind = 2;
  HWND desktop = 0;
  // --replay=FILE: the run replays FILE and ends with its status.
  const char *replay = journal_replay_option();
  if (replay) journal_driver_install(replay);
  fw_create_desktop(&desktop, app_desktop_handler, 0, 0);
  g_smoke_png.clear();
  g_smoke_journal.clear();
  if (const char *png = std::getenv("ZAV_SMOKE_PNG"); png && *png) g_smoke_png = png;
  if (const char *j = std::getenv("ZAV_SMOKE_JOURNAL"); j && *j) g_smoke_journal = j;
  // Without a smoke journal the screenshot is taken a second after the
  // start, whatever the program then shows (a message box included).
  if (!replay && !g_smoke_journal.empty())
    fw_main_loop_idle = smoke_journal_start;
  else if (!g_smoke_png.empty())
    SetTimer(desktop, SMOKE_TIMER, 1000, smoke_tick);
  err_code code = err_protect([&] {
    if (full)
      app_run_editor(desktop);
    else
      diag_session_run(desktop, &app_doc_class);
  });
  if (replay) app_exit_status = journal_driver_status();
  // An escaping error leaves the desktop and the set-up as they are.
  if (code) err_raise(code);
  if (fw_desktop) fw_close_desktop(fw_desktop);
}

void app_run_editor(HWND desktop) {
  app_setup();
  diag_session_run(desktop, &app_doc_class);
  app_teardown();
}

// ---- Set-up ---------------------------------------------------------------------------------

namespace {

ecran_load_hook_fn g_previous_load_hook = nullptr;
bd_db_destroy_fn g_previous_destroy = nullptr;
bool g_destroy_installed = false;

void probe(int step) {
  if (app_setup_probe) app_setup_probe(step);
}

// The meta-dictionary as the application needs it, whatever the resource
// says: a flow may be drawn in several diagrams (le_rg_flux becomes a
// many-link of at most 2 per direction record, without the two run-time
// bounds), TS and PKDATE values have no physical comparison and a colour
// is three 16-bit channels.
void patch_schema() {
  uint32_t flux = schema_relation_by_name("flux");
  if (uint32_t a = flux ? schema_relation_attr_by_name(flux, "le_rg_flux") : 0) {
    if (uint32_t dir = sc32(a, ATTR::pmdir)) sc_put16(dir, DIR::card_max, 2);
    if (uint32_t conn_n = schema_domain_by_name("CONN_N")) sc_put32(a, ATTR::pmtype, conn_n);
    sc_put16(a, ATTR::sequence, static_cast<uint16_t>(sc16(a, ATTR::sequence) & ~(BD_SEQ_MAX_1 | BD_SEQ_MAX_BOUNDED)));
  }
  for (const char *name : {"TS", "PKDATE"})
    if (uint32_t t = schema_domain_by_name(name)) sc_put32(t, TYPE::pmcmp_physique, 0);
  if (uint32_t colour = schema_domain_by_name("COULEUR")) sc_put16(colour, TYPE::longueur, 6);
}

}  // namespace

void app_setup() {
  symb_list_palette_sizes = 50;
  // The notation answers the presentation's requests and serves the list
  // palettes and the tools pane.
  app_request_cell = symb_request_handler;
  symb_list_palettes_bind_root(&app_doc_class);
  probe(1);
  ecran_set_load_hook(app_bind_choice_field, &g_previous_load_hook);
  probe(2);
  schema_set_load(1000, app_resolve_function_number, nullptr);
  probe(3);
  uvo_attach_project_lists();
  mod_screens_compile_queries();
  probe(4);
  patch_schema();
  probe(5);
  app_install_global_triggers();
  probe(6);
  app_install_title_trigger();
  probe(7);
  diag_install_methods(&app_doc_class);
  probe(8);
  bd_hook_install_as<bd_db_destroy_fn>(BD_HOOK_DB_DESTROY, app_on_instance_destroyed, &g_previous_destroy);
  g_destroy_installed = true;
  probe(9);
  app_attach_submenus(&app_doc_class);
  probe(10);
  qp_begin(&app_join_outer_program);
  qp_op(bd_join, bd_arg(0), bd_arg(1), bd_arg(2));
  qp_op(bd_outer);
  qp_end();
  probe(11);
}

void app_teardown() {
  // The hook first, so that the instances the presentation's close
  // destroys no longer pass through it.
  if (g_destroy_installed) bd_hook_remove_as<bd_db_destroy_fn>(BD_HOOK_DB_DESTROY, app_on_instance_destroyed);
  g_destroy_installed = false;
  g_previous_destroy = nullptr;
  diag_uninstall_methods(&app_doc_class);
  // The application's watchers go with the loop they served; the program
  // ends right after.
  app_remove_title_trigger();
  app_remove_global_triggers();
  app_services_term();
  mod_screens_free_queries();
  if (app_join_outer_program) qp_free(app_join_outer_program);
  app_join_outer_program = 0;
  ecran_set_load_hook(g_previous_load_hook, nullptr);
  g_previous_load_hook = nullptr;
}

// ---- The screen engine's load hook ------------------------------------------------------------

void app_bind_choice_field(schema_set_handle set) {
  if (g_previous_load_hook) g_previous_load_hook(set);
  app_choice_field = app_choice_field_record{};
  uint32_t sous_struct = schema_relation_by_name("sous_struct");
  uint32_t spec = sous_struct ? schema_relation_attr_by_name(sous_struct, "choix_spec") : 0;
  if (!spec) return;
  std::vector<uint32_t> choices;
  schema_table_ptrs(set, T_CHOIX, &choices);
  int found = 0;
  for (uint32_t choix : choices) {
    uint32_t element = sc32(choix, CHOIX::pmelement);
    if (!element || sc32(element, ELEMENT::pmattr) != spec) continue;
    if (++found > 1) err_raise(APP_ERR_CHOICE_FIELDS);
    app_choice_field.element = element;
    app_choice_field.items = sc32(choix, CHOIX::ppmitem);
    sc_put16(element, ELEMENT::type, FLD_T_CHOIX_SPEC);
    for (uint32_t item : sc_list(choix, CHOIX::ppmitem)) sc_put16(item, ITEM::type, FLD_T_CHOIX_SPEC);
  }
}

// ---- Global triggers ------------------------------------------------------------------------------

namespace {

uint32_t g_watchers[4] = {};

bd_value event_occurrence(bd_watch_event *e) { return e->walk->occurrence; }

}  // namespace

void app_install_global_triggers() {
  static uint32_t added[4], diagram[1], context[1], alpha[1];
  const char *names[] = {"projet", "represent", "repres_zelmor", "diagramme"};
  for (int i = 0; i < 4; ++i) added[i] = schema_relation_by_name(names[i]);
  diagram[0] = added[3];
  context[0] = schema_relation_attr_by_name(added[2], "le_processus_contex");
  alpha[0] = schema_relation_attr_by_name(schema_relation_by_name("processus"), "id_alpha_hier");
  g_watchers[0] = bd_watch_create(0xA881, app_on_presentation_added, {.relations = added});
  g_watchers[1] = bd_watch_create(0xF909, mod_diagram_process_trigger, {.relations = diagram, .attributes = context});
  g_watchers[2] = bd_watch_create(0xA003, sel_diagrams_changed, {.relations = diagram});
  g_watchers[3] = bd_watch_create(0x5008, sel_diagram_id_changed, {.attributes = alpha});
}

void app_remove_global_triggers() {
  for (uint32_t &w : g_watchers) {
    if (w) bd_watch_delete(w);
    w = 0;
  }
}

void app_on_presentation_added(bd_watch_event *event) { diag_new_presentation_defaults(diag_doc, event); }

namespace {

bd_value read_attr(bd_value occ, const char *relation, const char *attribute) {
  bd_value out;
  bd_call_consulter(&occ, schema_relation_attr_by_name(schema_relation_by_name(relation), attribute), &out);
  return out;
}

// The diagram that details the process (its le_diagramme), NULL when none.
bd_value detailing_diagram(bd_value process) {
  bd_value none = bd_value_occ(0);
  if (process.null1 || !process.h1()) return none;
  bd_value diagram = none;
  bd_value p = process;
  bd_value attr = qp_rec_value(schema_relation_attr_by_name(schema_relation_by_name("processus"), "le_diagramme"));
  qp_cursor c = qp_open(qp_std_join, &p, &attr, &diagram);
  qp_cursor_guard guard(c);
  if (!guard.next()) diagram = none;
  guard.close();
  return diagram;
}

}  // namespace

void mod_diagram_process_trigger(bd_watch_event *event) {
  bd_value occ = event_occurrence(event);
  if (occ.null1 || !occ.h1()) return;
  if (!event->attribute) {
    // A diagram added: its process, and the model's settings shared from
    // the main diagram.
    mm_handle h = diag_context_find(&occ);
    if (!h) return;
    bd_value process = read_attr(occ, "diagramme", "le_processus");
    bd_value root = read_attr(occ, "diagramme", "le_repres_zelmor");
    bd_value main = root.null1 ? bd_value_occ(0) : detailing_diagram(read_attr(root, "repres_zelmor", "le_processus_contex"));
    mm_handle settings = 0;
    if (!main.null1 && main.h1() && main.h1() != occ.h1())
      if (mm_handle m = diag_context_find(&main)) {
        diag_context_hold mh(m);
        settings = symb_context_settings(mh.get());
      }
    diag_context_hold ctx(h);
    mod_ext_set_process(ctx.get(), process);
    if (settings) symb_context_set_settings(ctx.get(), settings);
    return;
  }
  // The context process changed: the new main diagram takes the old one's
  // settings and the new process.
  bd_value now = event->values[0], before = event->values[1];
  bd_value old_main = detailing_diagram(before), new_main = detailing_diagram(now);
  if (new_main.null1 || !new_main.h1()) return;
  mm_handle nh = diag_context_find(&new_main);
  if (!nh) return;
  mm_handle settings = 0;
  if (!old_main.null1 && old_main.h1())
    if (mm_handle oh = diag_context_find(&old_main)) {
      diag_context_hold oc(oh);
      settings = symb_context_settings(oc.get());
    }
  diag_context_hold nc(nh);
  if (settings) symb_context_set_settings(nc.get(), settings);
  mod_ext_set_process(nc.get(), now);
}

void app_on_instance_destroyed(uint32_t instance) {
  // The presentation's handler drops the model's contexts; the settings
  // blocks that the model owned go with them.
  if (g_previous_destroy) g_previous_destroy(instance);
  symb_prefs_sweep();
}
