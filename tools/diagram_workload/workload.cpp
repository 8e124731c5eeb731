/*
 * Turns diagram descriptions into database objects and saves them as one model file. The geometry
 * functions depend only on a symbol's index, so the same shapes can be computed again without a
 * model. start must run first, because everything after it works on module-wide state: the loaded
 * schema, the instance list and the window registry. write_model_file then opens an instance,
 * fills it through make_model and make_diagram within one transaction, and loads the presentation
 * contexts that the fit and the save work on. stop undoes start in reverse order.
 */
#include "tools/diagram_workload/workload.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "base/env.h"
#include "base/err.h"
#include "base/fic.h"
#include "base/gfx.h"
#include "base/mm.h"
#include "base/pool.h"
#include "base/tab.h"
#include "base/txt.h"
#include "db/bd_group.h"
#include "db/bd_procs.h"
#include "db/qp.h"
#include "db/schema_access.h"
#include "db/schema_lookup.h"
#include "db/schema_set.h"
#include "framework/fw_registry.h"
#include "framework/fw_shell.h"
#include "framework/wndproc.h"
#include "model/app_desktop.h"
#include "model/app_doc.h"
#include "platform/harness.h"
#include "platform/kernel.h"
#include "platform/testmode.h"
#include "platform/user.h"
#include "presentation/diag_box.h"
#include "presentation/diag_context.h"
#include "presentation/diag_file.h"
#include "presentation/diag_line.h"
#include "presentation/diag_menu.h"
#include "presentation/diag_method.h"
#include "presentation/diag_module.h"
#include "presentation/diag_zoom.h"
#include "resources/zav_resources.h"

namespace workload {

using namespace schema_col;

namespace {

// The slot is an index into diag_schema.attr, one of the DIAG_A_ constants, and the type is read
// from that attribute's schema record. Values built with it therefore carry the type the schema
// declares, not one fixed here.
uint32_t type_of_slot(int slot) { return sc32(diag_schema.attr[slot], ATTR::pmtype); }

// bd_call_modifier takes pointers to both the object and the value, so the object reference is
// copied into a local. This lets callers pass constants and temporaries.
void put(const bd_value &occ, int slot, bd_value v) {
  bd_value o = occ;
  bd_call_modifier(&o, diag_schema.attr[slot], &v);
}

// Starts from a null value of the slot's type, clears the null mark and copies eight bytes over
// the data. Use it only for slots whose type holds two 32-bit integers, since nothing here checks
// the type.
bd_value pair_value(int slot, int32_t a, int32_t b) {
  bd_value v = bd_value_null(type_of_slot(slot));
  v.null1 = 0;
  int32_t p[2] = {a, b};
  std::memcpy(v.data1, p, sizeof p);
  return v;
}

// Works as pair_value does, for slots whose data is a whole geo_rect.
bd_value rect_value(int slot, const geo_rect &r) {
  bd_value v = bd_value_null(type_of_slot(slot));
  v.null1 = 0;
  std::memcpy(v.data1, &r, sizeof r);
  return v;
}

bd_value flag(bool on) { return on ? bd_std_values.bool_true : bd_std_values.bool_false; }

// The window classes as the program registers them.
void register_classes() {
  // Each row gives what differs between the classes; the loop adds the settings they share. A menu
  // of 0 means none, so only DESKTOP gets a menu, resource 1, and only FENETRE adds CS_OWNDC.
  struct row {
    const char *name;
    WNDPROC proc;
    UINT style;
    int menu;
  } rows[] = {{"DESKTOP", DESKTOPWNDPROC, 0, 1},  {"FENETRE", FENETREWNDPROC, CS_OWNDC, 0},
              {"PALETTE", PROCPALETTE, 0, 0},     {"SURFACE", PROCSURFACE, 0, 0},
              {"DESSIN", PROCDESSIN, 0, 0},       {"POPUP", PROCPOPUP, 0, 0},
              {"CASIER", PROCCASIER, 0, 0}};
  for (const row &r : rows) {
    WNDCLASS wc{};
    wc.style = CS_DBLCLKS | CS_SAVEBITS | r.style;
    wc.lpfnWndProc = r.proc;
    wc.cbWndExtra = 4;
    wc.hInstance = PF_PROGRAM_INSTANCE;
    wc.hCursor = LoadCursor(0, IDC_ARROW);
    wc.hbrBackground = HBRUSH(GetStockObject(WHITE_BRUSH));
    if (r.menu) wc.lpszMenuName = MAKEINTRESOURCE(r.menu);
    wc.lpszClassName = r.name;
    RegisterClass(&wc);
  }
}

}  // namespace

// The y axis points up and the sheet's top is at 0, so rows go down through negative values.
// Symbol 41 is in column 1 of row 1: left is 1000 + 9000 = 10000, top is -(1000 + 5000) = -6000,
// which gives the rectangle 10000, -9000, 14000, -6000.
geo_rect symbol_rect(int32_t i) {
  const int32_t c = i % k_columns, r = i / k_columns;
  const int32_t left = k_margin + c * k_pitch_x, top = -(k_margin + r * k_pitch_y);
  return geo_rect{left, top - k_height, left + k_width, top};
}

// A strip 500 high around the figure's middle, 300 in from each side. For symbol 0 the figure
// spans 1000, -4000 to 5000, -1000, so the text spans 1300, -2750 to 4700, -2250.
geo_rect text_rect(int32_t i) {
  geo_rect f = symbol_rect(i);
  const int32_t cy = f.y_min + k_height / 2;
  return geo_rect{f.x_min + 300, cy - 250, f.x_max - 300, cy + 250};
}

std::string symbol_name(int32_t i) {
  static const char *const kinds[] = {"Process", "Store", "Entity"};
  return std::string(kinds[i % 3]) + " " + std::to_string(i);
}

// Keeps step with the three names of symbol_name: each "Process" is rounded, the other two kinds
// are plain rectangles.
uint16_t symbol_category(int32_t i) { return i % 3 == 0 ? DIAG_BOX_ROUNDED : DIAG_BOX_RECTANGLE; }

void line_points(int32_t i, geo_point out[2]) {
  geo_rect a = symbol_rect(i), b = symbol_rect(i + 1);
  if ((i + 1) % k_columns) {
    out[0] = geo_point{a.x_max, a.y_min + k_height / 2};
    out[1] = geo_point{b.x_min, b.y_min + k_height / 2};
  } else {
    out[0] = geo_point{a.x_min + k_width / 2, a.y_min};
    out[1] = geo_point{b.x_min + k_width / 2, b.y_max};
  }
}

// Both divisions round up, so a partly used page counts as a whole one. For 1000 symbols the sheet
// is 40 columns by 25 rows, or 361000 by 126000, which takes 17 pages across and 5 down. With no
// symbols, one column and one row are assumed, giving a single page.
void sheet_pages(int32_t n, int32_t out[2]) {
  const int32_t columns = n < k_columns ? (n > 0 ? n : 1) : k_columns;
  const int32_t rows = n > 0 ? (n + k_columns - 1) / k_columns : 1;
  const int32_t w = k_margin + columns * k_pitch_x, h = k_margin + rows * k_pitch_y;
  out[0] = (w + k_page_w - 1) / k_page_w;
  out[1] = (h + k_page_h - 1) / k_page_h;
}

void start(diag_doc_class *doc, bool active) {
  pf_test_mode_set(true);
  pf_harness_reset();
  pf_resources_set(zav_app_resources());
  register_classes();
  env_module_init();
  mm_module_init();
  schema_registry_init();
  bd_group_init();
  txt_module_init();
  env_linebreak_init();
  fw_module_init();
  gfx_init();
  fic_module_init();
  pool_module_init();
  diag_module_init();
  fw_main_loop_reset();
  schema_set_load(1000, bd_proc_resolver, nullptr);
  *doc = app_doc_class;
  // Has to follow the copy of app_doc_class, which would overwrite these fields.
  doc->active = active ? 1 : 0;
  doc->window_handler = app_model_window_handler;
  diag_install_methods(doc);
  if (active) {
    HWND desktop = 0;
    fw_create_desktop(&desktop, app_desktop_handler, 0, 0);
    doc->desktop = desktop;
  }
}

void stop(diag_doc_class *doc) {
  // An error raised in this block skips the rest of the block, and its code is dropped. The memory
  // and environment modules are ended outside it, so they are stopped even then.
  err_protect([&] {
    while (!bd_instance_list().empty()) bd_call_db_destroy(bd_instance_list().back());
    if (fw_desktop) fw_close_desktop(fw_desktop);
    // Reads entry 0 on every turn, so the loop ends only because destroying a window takes it out
    // of the registry.
    while (fw_registry && tab_count(fw_registry)) {
      HWND w = 0;
      tab_read(fw_registry, 0, &w, 1);
      fw_destroy_window(w);
    }
    pf_harness_pump();
    diag_uninstall_methods(doc);
    diag_module_term();
    pool_module_term();
    fic_module_term();
    gfx_term();
    fw_module_term();
    env_linebreak_term();
    txt_module_term();
    bd_group_term();
    schema_registry_term();
  });
  mm_module_term();
  env_module_term();
}

// The project and the model come first because the root, and the model itself, refer to them. The
// objects exist only as part of the caller's transaction.
bd_value make_model() {
  auto rel = [](const char *n) { return schema_relation_by_name(n); };
  bd_value project, represent, root;
  bd_call_ajouter(&project, rel("projet"));
  bd_call_ajouter(&represent, rel("represent"));
  bd_call_ajouter(&root, rel("repres_zelmor"));
  put(represent, DIAG_A_REPRESENT_NOM, bd_value_text(type_of_slot(DIAG_A_REPRESENT_NOM), "Model_1"));
  put(represent, DIAG_A_REPRESENT_LE_PROJET, project);
  put(root, DIAG_A_ROOT_LE_PROJET, project);
  put(root, DIAG_A_ROOT_LE_REPRESENT, represent);
  put(root, DIAG_A_ROOT_EST_DIAGRAMME, flag(true));
  return root;
}

// Works in two passes: figures with their texts, then the lines between them. The numbered
// argument is how many symbols earlier diagrams used: after one of 1000 symbols, the next
// diagram's figures start at 1001.
bd_value make_diagram(const bd_value &root_in, uint32_t number, const diagram_spec &spec, uint32_t numbered) {
  bd_value diagram, root = root_in;
  bd_call_ajouter(&diagram, schema_relation_by_name("diagramme"));
  put(diagram, DIAG_A_LE_REPRES_ZELMOR, root);
  put(diagram, DIAG_A_EST_MONTRE, flag(true));
  put(diagram, DIAG_A_NUMERO, bd_value_u32(type_of_slot(DIAG_A_NUMERO), number));
  int32_t pages[2];
  sheet_pages(spec.symbols, pages);
  put(diagram, DIAG_A_PAGE, pair_value(DIAG_A_PAGE, k_page_w, k_page_h));
  put(diagram, DIAG_A_NB_PAGE, pair_value(DIAG_A_NB_PAGE, pages[0], pages[1]));
  put(diagram, DIAG_A_GRILLE, pair_value(DIAG_A_GRILLE, 1000, 1000));
  put(diagram, DIAG_A_GRILLE_MONTRE, flag(spec.grid));
  put(diagram, DIAG_A_PAGE_MONTRE, flag(spec.grid));
  put(diagram, DIAG_A_GRILLE_ACTIVE, flag(false));
  put(diagram, DIAG_A_ZOOM, pair_value(DIAG_A_ZOOM, spec.reduction, 1));
  // Without a given place, both the position and its state are left unset.
  if (spec.placed) {
    put(diagram, DIAG_A_POS, rect_value(DIAG_A_POS, spec.pos));
    put(diagram, DIAG_A_POS_ETAT, bd_value_u16(type_of_slot(DIAG_A_POS_ETAT), 0));
  }
  const uint32_t text_type = type_of_slot(DIAG_A_TEXTE_TEXTE);
  for (int32_t i = 0; i < spec.symbols; ++i) {
    bd_value fig, rep, rg, d = diagram;
    bd_value cat = bd_value_u16(type_of_slot(DIAG_A_FIGURE_CATEGORIE), symbol_category(i));
    bd_value surf = rect_value(DIAG_A_REP_SURF, symbol_rect(i));
    // The first argument of each query receives the new object and the others are its inputs. The
    // figure and its representation on the diagram must both exist before query 4 ties them
    // together; the text below follows the same pattern with queries 12, 0 and 13.
    qp_open(creation_query(5), &fig, &root, &cat);
    // Numbered here: the defaults number one new object per commit.
    put(fig, DIAG_A_FIGURE_NUMERO, bd_value_u32(type_of_slot(DIAG_A_FIGURE_NUMERO), numbered + uint32_t(i + 1)));
    qp_open(creation_query(0), &rep, &root, &d, &surf);
    qp_open(creation_query(4), &rg, &root, &rep, &fig);
    put(rep, DIAG_A_REP_EST_SELECT, flag(false));
    bd_value text = bd_value_text(text_type, symbol_name(i).c_str()), obj, trep, trg;
    bd_value tsurf = rect_value(DIAG_A_REP_SURF, text_rect(i));
    qp_open(creation_query(12), &obj, &root, &text);
    put(obj, DIAG_A_TEXTE_NUMERO, bd_value_u32(type_of_slot(DIAG_A_TEXTE_NUMERO), numbered + uint32_t(i + 1)));
    qp_open(creation_query(0), &trep, &root, &d, &tsurf);
    qp_open(creation_query(13), &trg, &root, &trep, &obj);
    put(trep, DIAG_A_REP_EST_SELECT, flag(false));
  }
  const uint32_t points_type = type_of_slot(DIAG_A_RG_LIGNE_LES_POINTS);
  // The bound leaves out the last symbol, so a diagram of 0 or 1 symbols gets no line.
  for (int32_t i = 0; i + 1 < spec.symbols; ++i) {
    geo_point p[2];
    line_points(i, p);
    // The smaller and larger coordinates are picked because a line to the next row runs leftwards
    // and down. Within a row the rectangle has no height.
    geo_rect bounds{std::min(p[0].x, p[1].x), std::min(p[0].y, p[1].y), std::max(p[0].x, p[1].x),
                    std::max(p[0].y, p[1].y)};
    bd_value line, lrep, lrg, d = diagram;
    bd_value cat = bd_value_u16(type_of_slot(DIAG_A_LIGNE_CATEGORIE), 0);
    bd_value surf = rect_value(DIAG_A_REP_SURF, bounds);
    // The points live in a memory block of their own, and the value carries only its handle.
    mm_handle block = diag_points_make(p, 2);
    bd_value points = bd_value_null(points_type);
    points.null1 = 0;
    points.set_h1(block);
    qp_open(creation_query(2), &line, &root, &cat);
    put(line, DIAG_A_LIGNE_NUMERO, bd_value_u32(type_of_slot(DIAG_A_LIGNE_NUMERO), numbered + uint32_t(i + 1)));
    qp_open(creation_query(0), &lrep, &root, &d, &surf);
    qp_open(creation_query(1), &lrg, &root, &points, &lrep, &line);
    put(lrep, DIAG_A_REP_EST_SELECT, flag(false));
  }
  return diagram;
}

int write_model_file(const std::string &path, const diagram_spec *diagrams, int count) {
  uint32_t instance = 0;
  // Stays at this value if the work below raises an error or leaves early, so such a run is never
  // reported as written.
  int16_t saved = DIAG_NOT_SAVED;
  std::vector<bd_value> made;
  err_code code = err_protect([&] {
    instance = bd_call_db_create(schema_current_handle());
    bd_db_select(instance);
    bd_tx_begin();
    bd_value root = make_model();
    uint32_t numbered = 0;
    for (int k = 0; k < count; ++k) {
      made.push_back(make_diagram(root, uint32_t(k + 1), diagrams[k], numbered));
      numbered += uint32_t(diagrams[k].symbols);
    }
    bd_tx_end();
    diag_load_model_contexts(instance);
    pf_harness_pump();
    // The first diagram's context stands for the model in the save. Without one, as when count is
    // 0, the block is left and the function returns 1.
    mm_handle ctx = made.empty() ? 0 : diag_context_find(&made[0]);
    if (!ctx) return;
    // A diagram to fit is reduced in its window, as the Reduce to Fit
    // command does, so that the model opens with the fit ratio of the
    // window's place.
    for (int k = 0; k < count; ++k) {
      mm_handle h = diagrams[k].fit ? diag_context_find(&made[size_t(k)]) : 0;
      if (h) diag_zoom_command(h, DIAG_ROLE_REDUCE_TO_FIT);
      pf_harness_pump();
    }
    diag_model_file_add(instance, fic_new(path.c_str()));
    saved = diag_save_model(ctx, 0);
  });
  if (code) {
    std::fprintf(stderr, "zav-diagram-workload: error 0x%04X while building or writing %s\n", unsigned(code),
                 path.c_str());
    // Lists the recorded constraint violations, which tell more than the error code alone. The
    // relation or attribute may be absent and is then printed as empty.
    for (int32_t i = 0; i < bd_violation_count(); ++i) {
      bd_violation v = bd_violation_at(i);
      std::fprintf(stderr, "  violation %d of %s.%s\n", int(v.code), v.relation ? sc_str(v.relation, COMP::nom) : "",
                   v.attr ? sc_str(v.attr, ATTR::nom) : "");
    }
    return 1;
  }
  if (saved != DIAG_SAVED) {
    std::fprintf(stderr, "zav-diagram-workload: %s was not written\n", path.c_str());
    return 1;
  }
  return 0;
}

}  // namespace workload
