// The model document kind's values.
#include "model/app_doc.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "base/tab.h"
#include "base/txt.h"
#include "base/val.h"
#include "db/modfile_release20.h"
#include "dictionary/uvo_state.h"
#include "framework/fw_item.h"
#include "framework/fw_record.h"
#include "db/schema_access.h"
#include "db/schema_lookup.h"
#include "framework/fw_registry.h"
#include "model/app_error.h"
#include "model/app_menu.h"
#include "notation/symb_prefs.h"
#include "notation/symb_quals.h"
#include "presentation/diag_browse.h"
#include "presentation/diag_context.h"
#include "presentation/diag_defaults.h"
#include "presentation/diag_pane.h"
#include "presentation/diag_style.h"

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

// The floating panes in the order of list 22003: the model's tools, the
// drawing tools, the colours, the qualifiers, the four list palettes and the
// data structures, two separators between. The notation fills the handler
// and drop cells of its panes; a pane whose template the program does not
// hold yet stays closed.
diag_pane_descriptor k_panes[11] = {
    {22000, 1, 0, nullptr, 0, 1, 1, nullptr, nullptr, nullptr, 0, 0, 0, 0, 0, {}},
    {9110, 1, 0, diag_tools_pane_handler, 0, 0, 1, nullptr, nullptr, nullptr, 0, 0, 0, 0, 0, {}},
    {9120, 6, 0, diag_style_pane_handler, 50, 1, 0, nullptr, nullptr, nullptr, 0, 0, 0, 0, 0, {}},
    {},
    {22070, 2, 0, symb_qualifier_bin_handler, 26, 1, 0, nullptr, nullptr, nullptr, 0, 0, 0, 0, 0, {}},
    {22060, 0, 1, nullptr, 0, 0, 1, nullptr, nullptr, nullptr, 0, 0, 0, 0, 0, {}},
    {22060, 0, 1, nullptr, 0, 0, 1, nullptr, nullptr, nullptr, 0, 0, 0, 0, 0, {}},
    {22060, 0, 1, nullptr, 0, 0, 1, nullptr, nullptr, nullptr, 0, 0, 0, 0, 0, {}},
    {22060, 0, 1, nullptr, 0, 0, 1, nullptr, nullptr, nullptr, 0, 0, 0, 0, 0, {}},
    {},
    {9100, 0, 1, diag_dict_pane_handler, 24, 0, 1, diag_data_structures_drop, nullptr, nullptr, 0, 0, 0, 0, 0, {}},
};

}  // namespace

// Command ids of the model kind, closed by -1 and not in ascending order. 513, 514 and 527 are the
// APP_CMD_NEW, APP_CMD_OPEN and APP_CMD_EXIT of app_desktop.h; APP_CMD_SHORTCUTS (32001) has no
// entry because app_desktop_handler takes it by its id.
const int16_t app_command_roles[] = {
    257,  513,  514,  516,  517,  518,  519,  524,  525,  527,  769,  771,  772,  773,  774,  776,
    777,  778,  4356, 4357, 4358, 1043, 1029, 1030, 1034, 1037, 1038, 1040, 1039, 3841, 3842, 3843,
    3844, 1042, 1025, 1546, 1550, 1296, 1794, 1795, 1797, 1793, 521,  522,  4353, 4354, 3585, 3586,
    -1};

// The file kinds: model files (22501 written, 22500 of release 2.0
// accepted) and their type codes, report and transfer parameter files.
const uint16_t k_model_kinds[] = {22501, 22500, 0}, k_model_codes[] = {22550, 0}, k_report_kinds[] = {22510, 0},
               k_report_codes[] = {22560, 0}, k_transfer_kinds[] = {22521, 22520, 0}, k_transfer_codes[] = {22570, 0};

// The dictionary panes' groups.
const uint16_t k_group_0[][2] = {{9000, 0}, {9005, 1}}, k_group_1[][2] = {{22500, 41900}},
               k_group_single[][2] = {{9005, 1}};

// Model files of release 2.0 are converted as they are read.
const diag_file_converter k_converter = modfile_release20_hook;

// Filled once by the lambda. It stores pointers to the tables above, not copies, so those must
// stay at namespace scope. A field not assigned here keeps what d{} gives it.
diag_doc_class app_doc_class = [] {
  diag_doc_class d{};
  d.reserved_id = 22000;
  d.menu_no_doc_id = 1003;
  d.reserved_id_2 = 22500;
  d.file_kinds[DIAG_FILES_MODEL_KINDS] = k_model_kinds;
  d.file_kinds[DIAG_FILES_MODEL_CODES] = k_model_codes;
  d.file_kinds[DIAG_FILES_REPORT_KINDS] = k_report_kinds;
  d.file_kinds[DIAG_FILES_REPORT_CODES] = k_report_codes;
  d.file_kinds[DIAG_FILES_TRANSFER_KINDS] = k_transfer_kinds;
  d.file_kinds[DIAG_FILES_TRANSFER_CODES] = k_transfer_codes;
  // The first number of each group is the row count of its table: two rows in k_group_0, one in
  // the others. Groups 4 and 6 share one table; 2, 3 and 5 are left as d{} made them.
  d.pane_groups[0] = {2, k_group_0};
  d.pane_groups[1] = {1, k_group_1};
  d.pane_groups[4] = {1, k_group_single};
  d.pane_groups[6] = {1, k_group_single};
  // A pointer to the function pointer, hence the named k_converter instead of the hook itself.
  d.converter = &k_converter;
  d.pane_titles = 22003;
  d.panes = k_panes;
  // Must equal the rows of k_panes, the two empty separator rows included.
  d.pane_count = 11;
  d.default_tool = {0, 2008};
  d.tools = k_tools;
  // Must equal the rows of k_tools, three lines of five. k_layers needs no count, as its null row
  // ends it.
  d.tool_count = 15;
  d.menu_bar_id = 1000;
  d.command_roles = app_command_roles;
  d.project_names = 22001;
  d.model_names = 22002;
  d.title_labels = 22004;
  // diag_desktop_handler sets this to 0 while it prints documents and puts it back afterwards;
  // app_on_title_change passes over windows whose kind has 0 here.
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
  d.window_handler = app_model_window_handler;
  d.tool_cursor = app_tool_cursor;
  d.tool_action = app_palette_tool_action;
  d.move_check = app_move_selection;
  return d;
}();

// ---- The context part ---------------------------------------------------------------------

namespace {

// The application's bytes behind a context, or null when there is no context or its kind reserves
// fewer bytes than mod_diagram_ext needs. A context passed in must have its doc set.
uint8_t *ext_bytes(diag_context *ctx) {
  if (!ctx || ctx->doc->context_extra < sizeof(mod_diagram_ext)) return nullptr;
  return diag_context_app_part(ctx);
}

}  // namespace

// Without an application part the result is occurrence 0. The value is copied out bytewise, so the
// raw bytes need not be aligned for a bd_value.
bd_value mod_ext_process(diag_context *ctx) {
  bd_value v = bd_value_occ(0);
  if (uint8_t *p = ext_bytes(ctx)) std::memcpy(&v, p + offsetof(mod_diagram_ext, value), sizeof v);
  return v;
}

// Does nothing when the context has no application part.
void mod_ext_set_process(diag_context *ctx, bd_value process) {
  if (uint8_t *p = ext_bytes(ctx)) std::memcpy(p + offsetof(mod_diagram_ext, value), &process, sizeof process);
}

void mod_ext_set_click(diag_context *ctx, int16_t click) {
  if (uint8_t *p = ext_bytes(ctx)) std::memcpy(p + offsetof(mod_diagram_ext, click), &click, sizeof click);
}

// ---- Titles ----------------------------------------------------------------------------------

namespace {

// Looks both names up in the schema at each call, so the schema must be loaded. An attribute id of
// 0 makes read return occurrence 0.
uint32_t attr_of(const char *relation, const char *attribute) {
  return schema_relation_attr_by_name(schema_relation_by_name(relation), attribute);
}

// A null value, an occurrence without handle or an attribute id of 0 gives occurrence 0 without
// asking the database. That lets reads be chained, as mod_window_title does from model to project
// to name, with no test between the steps.
bd_value read(bd_value occ, uint32_t attr) {
  bd_value out;
  if (occ.null1 || !occ.h1() || !attr) return bd_value_occ(0);
  bd_call_consulter(&occ, attr, &out);
  return out;
}

bd_value read(bd_value occ, const char *relation, const char *attribute) {
  return read(occ, attr_of(relation, attribute));
}

// Null counts as set; only a stored 16-bit zero gives false. The est_montre test in
// app_on_title_change is stricter: there null means not shown.
bool is_set(const bd_value &v) { return v.null1 || bd_rd16(v.data1, 0) != 0; }

// The id of the installed watch, 0 when there is none.
uint32_t g_title_watch = 0;

}  // namespace

// Builds the title from the process's hierarchical id, then project name, representation name and
// version in brackets: "1.2", "Shop", "Main" and "3" give "1.2 [Shop Main 3]". The %0 slot takes a
// C string, the ^ slots take database values. The model's database must be the current one, and
// both pointers must be non-null.
void mod_window_title(char *out, uint16_t size, const bd_value *model, const bd_value *process) {
  bd_value project = read(*model, "repres_zelmor", "le_projet");
  bd_value represent = read(*model, "repres_zelmor", "le_represent");
  bd_value project_name = read(project, "projet", "nom");
  bd_value name = read(represent, "represent", "nom");
  bd_value version = read(represent, "represent", "version");
  char id[VAL_TEXT_SIZE] = {};
  bd_value alpha = read(*process, "processus", "id_alpha_hier");
  // With a null id the text stays empty and the title begins with the blank before the bracket.
  if (!alpha.null1) bd_value_to_text(id, &alpha, 0);
  txt_format(out, size, "%0 [^1 ^2 ^3]", static_cast<const char *>(id), &project_name, &name, &version);
}

// Watches the four attributes mod_window_title prints, plus est_montre and the relation diagramme.
// Call it once the schema can resolve the names, and remove the watch before installing another,
// since g_title_watch holds a single id.
void app_install_title_trigger() {
  static uint32_t rels[1], attrs[5];
  rels[0] = schema_relation_by_name("diagramme");
  attrs[0] = attr_of("projet", "nom");
  attrs[1] = attr_of("represent", "nom");
  attrs[2] = attr_of("represent", "version");
  attrs[3] = attr_of("diagramme", "est_montre");
  attrs[4] = attr_of("processus", "id_alpha_hier");
  g_title_watch = bd_watch_create(0xF809, app_on_title_change, {.relations = rels, .attributes = attrs});
}

// Can be called with no watch installed; clearing the id makes a second call do nothing.
void app_remove_title_trigger() {
  if (g_title_watch) bd_watch_delete(g_title_watch);
  g_title_watch = 0;
}

// First drops changes that cannot alter a title on show, then rebuilds the title of every eligible
// document window, not just the one concerned. A changed project, or an event without occurrence,
// passes no filter and goes straight to the rebuild.
void app_on_title_change(bd_watch_event *event) {
  if (uvo_rules_suspended) return;
  bd_value occ = event->walk->occurrence;
  if (!occ.null1 && occ.h1()) {
    mm_handle h = occ.h1();
    uint32_t comp = bd_occ_relation(&h);
    if (comp == schema_relation_by_name("represent")) {
      // A representation matters only if the first owner found through le_role is a repres_zelmor
      // whose est_diagramme is set.
      bd_value root = bd_value_occ(0);
      bd_link_cursor c;
      if (bd_link_open(&c, 0, &occ, attr_of("represent", "le_role"), &root)) {
        // With no link found, root goes back to occurrence 0, so the test below ends the handler.
        if (!bd_link_next(&c)) root = bd_value_occ(0);
        bd_link_close(&c);
      }
      if (root.null1 || !root.h1()) return;
      mm_handle rh = root.h1();
      if (bd_occ_relation(&rh) != schema_relation_by_name("repres_zelmor")) return;
      if (!is_set(read(root, "repres_zelmor", "est_diagramme"))) return;
    } else if (comp == schema_relation_by_name("processus")) {
      // A process matters only if its first linked diagram has est_montre equal to 1; no diagram
      // or a null value ends the handler.
      bd_value diagram = bd_value_occ(0);
      bd_link_cursor c;
      bool shown = false;
      if (bd_link_open(&c, 0, &occ, attr_of("processus", "le_diagramme"), &diagram)) {
        if (bd_link_next(&c)) {
          bd_value v = read(diagram, "diagramme", "est_montre");
          shown = !v.null1 && bd_rd16(v.data1, 0) == 1;
        }
        bd_link_close(&c);
      }
      if (!shown) return;
    } else if (comp == schema_relation_by_name("diagramme")) {
      // A diagram without an open context has no title to update.
      if (!diag_context_find(&occ)) return;
    }
  }
  // Works on a copy of the registry, read from last to first; each window is checked again with
  // fw_is_registered before use. A missing or empty registry leaves nothing to do.
  std::vector<HWND> windows(fw_registry ? size_t(tab_count(fw_registry)) : 0);
  if (!windows.empty()) tab_read(fw_registry, 0, windows.data(), int32_t(windows.size()));
  for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
    HWND w = *it;
    int16_t kind = 0;
    // The comma operator fills kind before it is compared, and only for a window still registered.
    if (!fw_is_registered(w) || (fw_get_kind(w, &kind), kind) != FW_KIND_DOCUMENT) continue;
    mm_handle h = diag_context_of_window(w);
    if (!h) continue;
    diag_context_hold ctx(h);
    diag_context *c = ctx.get();
    if (!c->doc || !c->doc->active || c->diagram.null1 || bd_occ_state(&c->diagram) != 1) continue;
    // Titles must be read in the window's own model, which may not be the current database. With 1
    // current and a window of model 2, this selects 2, reads, then selects 1 again, so the code
    // that raised the event finds its database unchanged.
    uint32_t previous = bd_db_current();
    if (c->model && c->model != previous) bd_db_select(c->model);
    char title[241] = {};
    bd_value process = read(c->diagram, "diagramme", "le_processus");
    bd_value root = c->root;
    mod_window_title(title, sizeof title, &root, &process);
    if (previous && previous != c->model) bd_db_select(previous);
    fw_set_window_text(w, title);
  }
}
