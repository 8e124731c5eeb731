// The menu commands of the model window and its menu state.
#include "model/app_menu.h"

#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "base/env.h"
#include "base/txt.h"
#include "db/qp.h"
#include "db/schema_access.h"
#include "db/schema_col.h"
#include "db/schema_lookup.h"
#include "db/schema_set.h"
#include "dictionary/uvo_gen_codes.h"
#include "dictionary/uvo_gen_items.h"
#include "dictionary/uvo_gen_types.h"
#include "framework/fw_cursor.h"
#include "framework/fw_menu.h"
#include "framework/fw_registry.h"
#include "framework/fw_shell.h"
#include "framework/fw_texte.h"
#include "model/app_doc.h"
#include "model/app_services.h"
#include "model/mod_explode.h"
#include "model/mod_renumber.h"
#include "model/mod_verify.h"
#include "model/sel_diagrams.h"
#include "notation/symb_commands.h"
#include "notation/symb_flow_prefs.h"
#include "notation/symb_prefs.h"
#include "notation/symb_prefs_dlg.h"
#include "notation/symb_symbol_prefs.h"
#include "notation/symb_zones.h"
#include "presentation/diag_access.h"
#include "presentation/diag_context.h"
#include "presentation/diag_menu.h"
#include "presentation/diag_query.h"
#include "repository/repo_representation.h"
#include "screens/ecran.h"

using diag_access::attr;
using diag_access::read;
using diag_access::type_of;

namespace {

// ---- Submenus ------------------------------------------------------------------------------

// MENU id's first popup, loaded and registered.
HMENU load_popup(int16_t id) {
  HMENU sub = 0;
  menu_load(&sub, 0, id);
  return sub;
}

// Makes the item (found anywhere in the registered menu) open sub; the
// registration of the bar afterwards takes sub in with the tree.
void hang(HMENU menu, int16_t item, HMENU sub) {
  HMENU owner = 0;
  int16_t position = 0;
  if (!menu || !menu_locate(menu, item, &owner, &position)) {
    menu_destroy(&sub);
    return;
  }
  menu_register(sub, 0);
  menu_set_submenu(&owner, item, &sub);
}

// ---- Commands ------------------------------------------------------------------------------

bd_value model_of(diag_context_hold &ctx) { return ctx.get()->root; }
bd_value project_of(diag_context_hold &ctx) { return ctx.get()->project; }

// The screen record of that name in the loaded schema, 0 when it has none.
uint32_t screen_named(const char *name) {
  schema_set_handle set = schema_current_handle();
  if (!set) return 0;
  std::vector<uint32_t> screens;
  schema_table_ptrs(set, schema_col::T_ECRAN, &screens);
  for (uint32_t s : screens)
    if (std::strcmp(sc_str(s, schema_col::ECRAN::nom), name) == 0) return s;
  return 0;
}

// Opens the screen on its first page with the values as the selections of
// its first groups, owned by the drawing window. A screen the loaded schema
// does not have yet answers the not-available message.
int16_t open_screen(diag_context_hold &ctx, int16_t command, const char *name, std::span<const bd_value> values) {
  bd_db_select(ctx.get()->model);
  uint32_t screen = screen_named(name);
  sc_list_view groups = screen ? sc_list(screen, schema_col::ECRAN::ppmtable) : sc_list_view{};
  if (!screen || groups.count < values.size()) {
    app_command_not_available(command);
    return 1;
  }
  std::vector<ecran_group_entry> entries;
  for (size_t i = 0; i < values.size(); ++i) entries.push_back({groups[i], 1, values[i], 0});
  mm_handle instance = 0;
  ecran_open(&instance, ctx.get()->window, screen, 0, entries);
  return 1;
}

// Whether the screen is open on those values.
bool screen_open(const char *name, std::span<const bd_value> values) {
  uint32_t screen = screen_named(name);
  if (!screen) return false;
  sc_list_view groups = sc_list(screen, schema_col::ECRAN::ppmtable);
  if (groups.count < values.size()) return false;
  std::vector<ecran_group_entry> entries;
  for (size_t i = 0; i < values.size(); ++i) entries.push_back({groups[i], 1, values[i], 0});
  mm_handle instance = 0;
  return ecran_find_open(&instance, screen, 0, entries) != 0;
}

void toggle_model(diag_context_hold &ctx, const char *name) {
  bd_db_select(ctx.get()->model);
  app_toggle_attribute(model_of(ctx), attr("repres_zelmor", name));
}

struct screen_command {
  int16_t command;
  const char *screen;
};

// The Model menu's screens, opened with the model value (Model Description
// also with the representation; User Defined Fields with the project).
const screen_command k_model_screens[] = {{1537, "e1diagrammes"},    {1538, "e2depots"},
                                          {1539, "e7entites_externes"}, {1540, "e21processuss"},
                                          {1541, "e20fluxs"},        {1542, "e17ressources"},
                                          {1543, "e5qualificatifs"}, {1545, "e27modele"},
                                          {1548, "eccx_caracter_cplt"}};
// The Project menu's screens, opened with the project value.
const screen_command k_project_screens[] = {
    {1281, "e40items_communs"},     {1282, "e52structures_de_don"}, {1283, "e42domaines"},
    {1284, "e54types_de_base"},     {1286, "e59projet"},            {1288, "eaxu_representations"},
    {1289, "e56composantes"},       {1290, "e38caracteristiques"},  {1291, "e44categories_de_com"},
    {1292, "e46categories_de_cor"}, {1294, "eccs_caracter_cplt"}};

std::vector<bd_value> screen_values(diag_context_hold &ctx, int16_t command) {
  if (command == 1548) return {project_of(ctx)};
  if (command == 1545) return {model_of(ctx), ctx.get()->represent};
  return {model_of(ctx)};
}

// ---- Menu state ----------------------------------------------------------------------------

void set_state(HMENU *bar, int16_t id, int16_t which, int16_t state) {
  // A bar without the item (another document kind's) has nothing to set.
  err_protect([&] { menu_set_item_state(bar, id, which, state); });
}
void enable(HMENU *bar, int16_t id, bool on) { set_state(bar, id, MENU_STATE_GREYED, on ? 0 : MENU_STATE_GREYED); }
void check(HMENU *bar, int16_t id, bool on) { set_state(bar, id, MENU_STATE_CHECKED, on ? MENU_STATE_CHECKED : 0); }

}  // namespace

void app_command_not_available(int16_t command) {
  if (command >= 2000 && command <= 2019) {
    app_not_available_tool(uint16_t(command));
    return;
  }
  // The bar on show first, then the document kind's two bars.
  HMENU bars[] = {fw_desktop ? GetMenu(fw_desktop) : HMENU(0), diag_doc ? diag_doc->menu_bar : HMENU(0),
                  diag_doc ? diag_doc->menu_no_doc : HMENU(0)};
  for (HMENU bar : bars) {
    HMENU owner = 0;
    int16_t position = 0;
    if (bar && menu_locate(bar, command, &owner, &position)) {
      app_not_available_command(&bar, command);
      return;
    }
  }
  app_not_available_command(nullptr, command);
}

void app_attach_submenus(diag_doc_class *doc) {
  if (!doc->menu_bar) return;
  // The palettes popup goes back to the module while the bar is registered
  // again; the groups then hang it on Palettes once more.
  diag_free_menu_groups(doc);
  HMENU bar = doc->menu_bar;
  HMENU preferences = load_popup(4352);
  hang(preferences, 4360, load_popup(3328));
  hang(preferences, 4355, load_popup(3584));
  menu_register(preferences, 1);
  hang(bar, 1046, preferences);
  hang(bar, 1026, load_popup(3072));
  hang(bar, 1044, load_popup(3840));
  hang(bar, 1297, load_popup(4096));
  menu_register(bar, 1);
  diag_build_menu_groups(doc);
}

// ---- Menu routines ---------------------------------------------------------------------------

int16_t app_menu_about(diag_context_hold &, int16_t) { return 0; }

int16_t app_menu_file(diag_context_hold &ctx, int16_t command) {
  switch (command) {
    case 524:
    case 525: {
      // Page Setup and Print of the model's diagrams.
      bd_db_select(ctx.get()->model);
      bd_value model = model_of(ctx);
      sel_diagrams_open(&model, command == 524 ? SEL_DIAGRAMS_SETUP : SEL_DIAGRAMS_PRINT);
      return 1;
    }
    case 522:
      // Save for Repository: the model's repository view into a file.
      bd_db_select(ctx.get()->model);
      repo_save_for_repository(0);
      return 1;
    default:
      // New, Open, About and Exit are the desktop's; Close, Save, Save As,
      // Passwords and Clone the presentation's.
      return 0;
  }
}

int16_t app_menu_edit(diag_context_hold &ctx, int16_t command, int16_t *warned) {
  *warned = 0;
  // Clear asks first when it would destroy descendant diagrams; No
  // cancels it, Yes lets the presentation delete.
  if (command == 774) return app_clear_check(ctx.get(), warned) ? 0 : 1;
  return 0;
}

int16_t app_menu_presentation(diag_context_hold &ctx, int16_t command) {
  switch (command) {
    case 1035:
      toggle_model(ctx, "s_cadrer_auto");
      return 1;
    case 1036:
      app_restore_default_size(ctx);
      return 1;
    case 1028:
      bd_db_select(ctx.get()->model);
      symb_show_labels_qualifiers(ctx.get());
      return 1;
    default:
      return 0;
  }
}

int16_t app_menu_display(diag_context_hold &ctx, int16_t command) {
  switch (command) {
    case 3073:
      toggle_model(ctx, "s_cproc_aff");
      return 1;
    case 3074:
      toggle_model(ctx, "s_lib_flu_aff");
      return 1;
    case 3075:
      toggle_model(ctx, "s_qual_aff");
      return 1;
    default:
      return 0;
  }
}

int16_t app_menu_formalism(diag_context_hold &ctx, int16_t command) {
  if (command < 3329 || command > 3331) return 0;
  bd_db_select(ctx.get()->model);
  bd_value model = model_of(ctx);
  symb_apply_formalism(&model, symb_formalism(command - 3328));
  return 1;
}

int16_t app_menu_zoom(diag_context_hold &, int16_t) { return 0; }

int16_t app_menu_preferences(diag_context_hold &ctx, int16_t command) {
  // Fonts... changes the fonts of the diagrams chosen in Select Diagrams;
  // Printing in Color, Printer Fit and the free text and comments fonts are
  // the presentation's; the symbol preference dialogs are the notation's.
  if (command == 4356) {
    bd_db_select(ctx.get()->model);
    bd_value model = model_of(ctx);
    sel_diagrams_open(&model, SEL_DIAGRAMS_FONTS);
    return 1;
  }
  if (command == SYMB_COMMAND_PROCESS_ID) {
    bd_db_select(ctx.get()->model);
    bd_value model = model_of(ctx);
    symb_prefs_process_id(ctx.get()->window, &model);
    return 1;
  }
  if (command == SYMB_COMMAND_FLOW_PREFS) {
    bd_db_select(ctx.get()->model);
    bd_value model = model_of(ctx);
    symb_prefs_flows(ctx.get()->window, &model);
    return 1;
  }
  if (command == SYMB_COMMAND_STORE_PREFS || command == SYMB_COMMAND_ENTITY_PREFS ||
      command == SYMB_COMMAND_PROCESS_PREFS) {
    bd_db_select(ctx.get()->model);
    bd_value model = model_of(ctx);
    return symb_prefs_symbol_command(ctx.get()->window, &model, command);
  }
  return 0;
}

int16_t app_menu_common_items(diag_context_hold &ctx, int16_t command) {
  if (command != 4097 && command != 4098) return 0;
  bd_db_select(ctx.get()->model);
  bd_value project = project_of(ctx);
  uvo_common_items(&project, command == 4097 ? UVO_ITEMS_FROM_ELEMENTS : UVO_ITEMS_FROM_CHARACTERISTICS);
  return 1;
}

int16_t app_menu_project(diag_context_hold &ctx, int16_t command) {
  for (const screen_command &s : k_project_screens)
    if (s.command == command) {
      bd_value project = project_of(ctx);
      return open_screen(ctx, command, s.screen, std::span<const bd_value>(&project, 1));
    }
  switch (command) {
    case 1298: {  // Generate Base Types and Domains
      bd_value project = project_of(ctx);
      uvo_generate_base_types(ctx.get()->window, &project, 2);
      return 1;
    }
    case 1299: {  // Generate Coded Names
      bd_value project = project_of(ctx);
      uvo_coded_names(&project);
      return 1;
    }
    default:
      return 0;  // Cleanup: the presentation's
  }
}

int16_t app_menu_model(diag_context_hold &ctx, int16_t command) {
  for (const screen_command &s : k_model_screens)
    if (s.command == command) {
      std::vector<bd_value> values = screen_values(ctx, command);
      return open_screen(ctx, command, s.screen, values);
    }
  switch (command) {
    case 1553: {
      bd_db_select(ctx.get()->model);
      bd_value model = model_of(ctx);
      mod_create_root_parent(&model);
      return 1;
    }
    case 1552: {  // Generate Coded Names
      bd_db_select(ctx.get()->model);
      bd_value model = model_of(ctx);
      uvo_coded_names(&model);
      return 1;
    }
    case 1554: {  // Renumber
      bd_db_select(ctx.get()->model);
      bd_value model = model_of(ctx);
      mod_renumber_open(&model);
      return 1;
    }
    case 1555:  // Selective Renumbering
      mod_selective_renumber_dialog();
      return 1;
    case 1551: {  // Verify Integrity
      bd_db_select(ctx.get()->model);
      bd_value model = model_of(ctx);
      mod_verify_run(&model);
      return 1;
    }
    default:
      return 0;  // Specify and Cleanup: the presentation's
  }
}

int16_t app_menu_util(diag_context_hold &, int16_t command) {
  switch (command) {
    case 1799:  // Merge
    case 1800:  // Split
      app_command_not_available(command);
      return 1;
    default:
      return 0;  // the Util windows are the desktop's
  }
}

int16_t app_model_menu_command(diag_context_hold &ctx, int16_t command, int16_t *warned) {
  *warned = 0;
  switch (uint16_t(command) >> 8) {
    case 1:
      return app_menu_about(ctx, command);
    case 2:
      return app_menu_file(ctx, command);
    case 3:
      return app_menu_edit(ctx, command, warned);
    case 4:
      return app_menu_presentation(ctx, command);
    case 5:
      return app_menu_project(ctx, command);
    case 6:
      return app_menu_model(ctx, command);
    case 7:
      return app_menu_util(ctx, command);
    case 12:
      return app_menu_display(ctx, command);
    case 13:
      return app_menu_formalism(ctx, command);
    case 15:
      return app_menu_zoom(ctx, command);
    case 16:
      return app_menu_common_items(ctx, command);
    case 17:
      return app_menu_preferences(ctx, command);
    default:
      return 0;
  }
}

// ---- Toggles and sizes ---------------------------------------------------------------------

geo_rect app_default_size_rect(const geo_rect &r, int32_t w, int32_t h) {
  const int64_t cx = (int64_t(r.x_min) + r.x_max) / 2, cy = (int64_t(r.y_min) + r.y_max) / 2;
  geo_rect out;
  out.x_min = int32_t(cx - w / 2);
  out.x_max = int32_t(cx + w / 2);
  out.y_min = int32_t(cy - h / 2);
  out.y_max = int32_t(cy + h / 2);
  return out;
}

void app_restore_default_size(diag_context_hold &ctx) {
  diag_context *c = ctx.get();
  bd_db_select(c->model);
  mm_handle prefs = symb_prefs_handle(c);
  if (!prefs) return;
  int32_t width[SYMB_KIND_COUNT], height[SYMB_KIND_COUNT];
  {
    symb_prefs_lock p(prefs);
    const symb_symbol_prefs *record = p.get();
    if (!record) return;
    std::memcpy(width, record->width, sizeof width);
    std::memcpy(height, record->height, sizeof height);
  }
  const uint32_t kinds[] = {schema_relation_by_name("rg_depot"), schema_relation_by_name("rg_ent_ext"),
                            schema_relation_by_name("rg_proc")};
  uint32_t surf = attr("rep_graphique", "surf");
  HCURSOR previous = 0;
  cursor_get(&previous);
  cursor_set(&fw_cursor_wait);
  err_code code = err_protect([&] {
    // The selected symbols, read without a transaction: with none the
    // model stays unmodified.
    std::vector<std::pair<bd_value, int>> symbols;
    for (diag_rep_role &s : diag_selected_reps(ctx.get()->diagram)) {
      // The kind is the role's: a store's representation has an rg_depot.
      uint32_t rel = diag_role_relation(&s.role);
      for (int k = 0; k < SYMB_KIND_COUNT; ++k)
        if (rel && rel == kinds[k]) symbols.push_back({s.rep, k});
    }
    if (symbols.empty()) return;
    bd_tx_begin();
    for (auto &[symbol, kind] : symbols) {
      bd_value old = read(symbol, surf);
      if (old.null1) continue;
      geo_rect r = app_default_size_rect(diag_rect_of(&old), width[kind], height[kind]);
      bd_value v = bd_value_null(type_of(surf));
      v.null1 = 0;
      std::memcpy(v.data1, &r, sizeof r);
      diag_access::write(symbol, surf, v);
    }
    bd_tx_end();
  });
  cursor_set(&previous);
  if (code) err_raise(code);
}

// ---- Selection counts and menu state --------------------------------------------------------

int32_t app_count_selection(const bd_value &diagram, app_selection_counts *out) {
  *out = app_selection_counts{};
  struct kind {
    const char *name;
    int32_t app_selection_counts::*count;
  };
  static const kind kinds[] = {{"rg_proc", &app_selection_counts::rg_proc},
                               {"rg_depot", &app_selection_counts::rg_depot},
                               {"rg_ent_ext", &app_selection_counts::rg_ent_ext},
                               {"rg_flux", &app_selection_counts::rg_flux},
                               {"rg_quals", &app_selection_counts::rg_quals},
                               {"rg_libelle", &app_selection_counts::rg_libelle},
                               {"rg_text_libre", &app_selection_counts::rg_text_libre},
                               {"rg_image", &app_selection_counts::rg_image},
                               {"rg_cartouche", &app_selection_counts::rg_cartouche},
                               {"rg_cadre_proc", &app_selection_counts::rg_cadre_proc}};
  uint32_t rels[std::size(kinds)];
  for (size_t i = 0; i < std::size(kinds); ++i) rels[i] = schema_relation_by_name(kinds[i].name);
  // The diagram's representations through their link: nothing compiled
  // that would outlive the session.
  const uint32_t cache = attr("rep_graphique", "est_cache"), select = attr("rep_graphique", "est_select"),
                 le_role = attr("rep_graphique", "le_role");
  bd_link_cursor c;
  bd_value rep;
  if (!bd_link_open(&c, 0, &diagram, attr("diagramme", "les_rep_graphique"), &rep)) return 0;
  while (bd_link_next(&c)) {
    bd_value hidden = read(rep, cache), selected = read(rep, select);
    if (!hidden.null1 && bd_rd16(hidden.data1, 0)) ++out->hidden;
    if (selected.null1 || !bd_rd16(selected.data1, 0)) continue;
    ++out->total;
    // Counted by the relation of its role (rg_proc, rg_flux ...), kept
    // from the role's side.
    bd_value role{};
    bd_link_cursor rc;
    bd_value linked;
    if (bd_link_open(&rc, 0, &rep, le_role, &linked)) {
      if (bd_link_next(&rc)) role = linked;
      bd_link_close(&rc);
    }
    uint32_t rel = diag_role_relation(&role);
    for (size_t i = 0; i < std::size(kinds); ++i)
      if (rel && rel == rels[i]) ++(out->*kinds[i].count);
  }
  bd_link_close(&c);
  return out->total;
}

void app_update_model_menu(diag_context_hold &ctx, HWND window) {
  diag_context *c = ctx.get();
  HMENU bar = c->doc ? c->doc->menu_bar : HMENU(0);
  if (!bar) return;
  bd_db_select(c->model);
  app_selection_counts n;
  app_count_selection(c->diagram, &n);
  const int32_t N = n.total, SYM = n.rg_proc + n.rg_depot + n.rg_ent_ext,
                X = n.rg_quals + n.rg_cadre_proc + n.rg_cartouche + n.rg_text_libre + n.rg_image + n.rg_libelle,
                Y = n.rg_quals + n.rg_cadre_proc + n.rg_libelle;
  HWND active_window = 0;
  fw_get_active(0, &active_window);
  const bool active = active_window == window;
  // The preference block's marks; a presentation without the notation's
  // preferences marks nothing.
  symb_symbol_prefs prefs{};
  err_protect([&] {
    if (mm_handle h = symb_prefs_handle(ctx.get())) {
      symb_prefs_lock p(h);
      if (const symb_symbol_prefs *record = p.get()) prefs = *record;
    }
  });
  // Edit, unless the in-place editor has the Edit commands.
  if (!(window && texte_is_open(window))) {
    enable(&bar, 771, false);
    enable(&bar, 772, N > 0);
    enable(&bar, 774, N > 0 && N > Y);
    if (active) enable(&bar, 776, SYM > 0);
    enable(&bar, 777, active);
    enable(&bar, 778, active);
  }
  // Presentation.
  enable(&bar, 0x0C00, active);  // the Display popup
  enable(&bar, 1035, active);
  check(&bar, 1035, prefs.auto_fit != 0);
  enable(&bar, 1029, active && (n.rg_flux || n.rg_libelle || n.rg_quals || SYM));
  enable(&bar, 1031, active && n.rg_flux);
  enable(&bar, 1032, active && n.rg_flux);
  enable(&bar, 1030, active && n.rg_flux);
  enable(&bar, 1034, active && (n.rg_libelle || SYM || n.rg_image || n.rg_text_libre || n.rg_cartouche));
  enable(&bar, 1036, active && SYM > 0);
  enable(&bar, 1037, active && X < N);
  enable(&bar, 1038, active && X < N);
  enable(&bar, 1028, active && (prefs.labels_shown || prefs.qualifiers_shown) && (n.rg_flux || SYM));
  enable(&bar, 1040, active && n.hidden > 0);
  enable(&bar, 1039, active && N > 0);
  // Display.
  check(&bar, 3073, prefs.cproc_shown != 0);
  check(&bar, 3074, prefs.labels_shown != 0);
  check(&bar, 3075, prefs.qualifiers_shown != 0);
  // Model.
  const bool one_specifiable =
      N == 1 && (SYM == 1 || n.rg_libelle == 1 || n.rg_flux == 1 || n.rg_cartouche == 1);
  enable(&bar, 1546, active && one_specifiable);
  for (const screen_command &s : k_model_screens) {
    std::vector<bd_value> values = screen_values(ctx, s.command);
    check(&bar, s.command, screen_open(s.screen, values));
  }
  for (int16_t id : {1553, 1554, 1555}) enable(&bar, id, active);
  enable(&bar, 1552, true);
  enable(&bar, 1551, true);
  // Project.
  bd_value project = project_of(ctx);
  for (const screen_command &s : k_project_screens)
    check(&bar, s.command, screen_open(s.screen, std::span<const bd_value>(&project, 1)));
  enable(&bar, 1299, true);
  enable(&bar, 1298, true);
  // Util.
  enable(&bar, 1799, true);
  enable(&bar, 1800, true);
}
