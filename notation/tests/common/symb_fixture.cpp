#include "notation/tests/common/symb_fixture.h"

#include <cstring>

#include "base/env.h"
#include "base/fic.h"
#include "base/gfx.h"
#include "base/mm.h"
#include "base/pool.h"
#include "base/tab.h"
#include "base/txt.h"
#include "base/val.h"
#include "db/bd_group.h"
#include "db/bd_procs.h"
#include "db/schema_col.h"
#include "db/schema_lookup.h"
#include "db/schema_set.h"
#include "framework/fw_menu.h"
#include "framework/fw_registry.h"
#include "framework/fw_shell.h"
#include "framework/wndproc.h"
#include "model/app_desktop.h"
#include "model/app_doc.h"
#include "base/gfx_draw.h"
#include "notation/symb_ends.h"
#include "notation/symb_prefs.h"
#include "notation/symb_shape.h"
#include "notation/symb_zone_draw.h"
#include "notation/symb_zones.h"
#include "presentation/diag_box.h"
#include "platform/harness.h"
#include "platform/kernel.h"
#include "platform/testmode.h"
#include "platform/user.h"
#include "presentation/diag_module.h"
#include "screens/ecran_cache.h"
#include "screens/ecran_internal.h"
#include "screens/ecran_module.h"
#include "screens/ecran_tables.h"

const pf_resource_set *zav_app_resources();

namespace symb_test {

using namespace schema_col;

uint32_t rel(const char *n) { return schema_relation_by_name(n); }
uint32_t att(const char *r, const char *a) { return schema_relation_attr_by_name(rel(r), a); }
uint32_t type_of(uint32_t a) { return sc32(a, ATTR::pmtype); }
// Both values arrive as copies, so bd_call_modifier gets the addresses of locals and the caller's
// variables stay as they were.
void set(bd_value occ, uint32_t a, bd_value v) { bd_call_modifier(&occ, a, &v); }
bd_value get(bd_value occ, uint32_t a) {
  bd_value out;
  bd_call_consulter(&occ, a, &out);
  return out;
}
// A null value gives -1, which a test can't tell from a stored -1. Domains two bytes wide are read
// as 16 bits; for others four bytes are copied, so the attribute must be at least that wide.
int32_t number(bd_value occ, uint32_t a) {
  bd_value v = get(occ, a);
  if (v.null1) return -1;
  if (bd_value_width(v.domain) == 2) return bd_rd16(v.data1, 0);
  int32_t i;
  std::memcpy(&i, v.data1, 4);
  return i;
}
std::string text(bd_value occ, uint32_t a) {
  bd_value v = get(occ, a);
  char out[VAL_TEXT_SIZE];
  bd_value_to_text(out, &v, 0);
  return out;
}

namespace {

void register_classes() {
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
    // Reserves four extra bytes in each window of these classes.
    wc.cbWndExtra = 4;
    wc.hInstance = PF_PROGRAM_INSTANCE;
    wc.hCursor = LoadCursor(0, IDC_ARROW);
    wc.hbrBackground = HBRUSH(GetStockObject(WHITE_BRUSH));
    // Menu 0 means none: the name stays null from the empty initialiser, and DESKTOP alone gets
    // menu resource 1.
    if (r.menu) wc.lpszMenuName = MAKEINTRESOURCE(r.menu);
    wc.lpszClassName = r.name;
    RegisterClass(&wc);
  }
}

// Stand-in for the application's store and external-entity classes (196,
// 197), as far as the notation's tests draw and number them: the kind's
// shape with its zones, the outline as hit test, duplicate numbering, the
// box method for the rest.
uint32_t g_dup_watcher = 0;

// Serves both classes, telling them apart by the occurrence's relation when drawing. INIT and
// CLOSE don't look at occ, while drawing and hit testing answer 0 without one.
int16_t stand_in_symbol(bd_value *occ, diag_action *a) {
  const symb_flow_names &n = symb_names();
  switch (a->code) {
    case DIAG_ACT_INIT: {
      // Two classes share this handler and one watcher covers both relations, so a repeated INIT
      // replaces the watcher instead of adding a second that would renumber again.
      if (g_dup_watcher) bd_watch_delete(g_dup_watcher);
      g_dup_watcher = symb_watch(BD_WATCH_ADDED | BD_WATCH_DELETED | BD_WATCH_COMMIT_PHASE | BD_WATCH_REL_LIST |
                                     BD_WATCH_INSERT_RELS,
                                 symb_dup_renumber_trigger, {n.rg_depot, n.rg_ent_ext}, {});
      return 1;
    }
    case DIAG_ACT_CLOSE:
      if (g_dup_watcher) bd_watch_delete(g_dup_watcher);
      // Cleared so that a second CLOSE, or a later INIT, doesn't delete the same watcher twice.
      g_dup_watcher = 0;
      return 1;
    case DIAG_ACT_DRAW: {
      if (!occ) return 0;
      auto *q = reinterpret_cast<diag_action_draw *>(a);
      uint32_t rel = symb_relation_of(*occ);
      bool store = rel == n.rg_depot;
      int kind = store ? SYMB_KIND_STORE : SYMB_KIND_ENTITY;
      mm_handle h = symb_prefs_handle(q->ctx);
      // Without a settings record nothing is drawn, not even the outline, yet the action counts as
      // handled.
      if (!h) return 1;
      int16_t column = 0;
      {
        // Just the layout flag is copied out; the lock object's life ends with this block, before
        // the record's handle is used again below.
        symb_prefs_lock s(h);
        column = s->columns[kind];
      }
      symb_shape_type shape = symb_kind_value(q->ctx, rel);
      int32_t count = 0;
      mm_handle zones = symb_zone_array(h, store ? SYMB_CONCEPT_STORE : SYMB_CONCEPT_ENTITY, &count);
      int32_t dc = int32_t(q->dc);
      // The colours set below last until the matching pop, so the next symbol drawn doesn't
      // inherit them.
      gfx_push_state(dc);
      shape_draw(q, shape, q->background);
      gfx_set_color(dc, q->text_colour);
      gfx_set_back_color(dc, q->background);
      bd_value object = symb_rep_object(occ);
      // A representation with no object, or a kind with no zone array, shows its bare shape.
      if (!object.null1 && zones) {
        if (column) symb_draw_zones_column(q, shape, occ, &object, 1, zones);
        else symb_draw_zones_rows(q, shape, occ, &object, 1, zones);
      }
      gfx_pop_state(dc);
      return 1;
    }
    case DIAG_ACT_HIT:
      return occ ? symb_hit_shape(occ, reinterpret_cast<diag_action_hit *>(a)) : 0;
    case DIAG_ACT_GROW:
      // The negative inset enlarges the rectangle by 1000 on each side: an extent from 0 to 500
      // becomes -1000 to 1500.
      geo_rect_inset(reinterpret_cast<diag_action_grow *>(a)->rect, -1000, -1000);
      return 1;
    case DIAG_ACT_MAY_DELETE:
    case DIAG_ACT_MAY_OUTLINE:
    case DIAG_ACT_SNAPS:
      return 1;
    default:
      return diag_box_method(occ, n.rep_surf, 1, a);
  }
}

// The application's resolver as far as the notation needs it: the
// engine's procedures, then the notation's class handlers (the store and
// external-entity classes by the stand-in above), then the screen
// engine's operations.
// A test that binds the application's own routines (extra_resolver) gets
// them before the stand-ins.
schema_proc resolve(uint16_t number) {
  if (schema_proc p = bd_proc_resolver(number)) return p;
  if (extra_resolver)
    if (schema_proc p = extra_resolver(number)) return p;
  if (number == 196 || number == 197) return reinterpret_cast<schema_proc>(stand_in_symbol);
  if (schema_proc p = symb_resolve_function_number(number)) return p;
  // The screen engine's own group operations (OK, Cancel ... of a screen).
  return reinterpret_cast<schema_proc>(ecran_proc_resolver(number));
}

}  // namespace

// Read at each call of resolve. SetUp and TearDown leave it alone, so a test that sets it must put
// it back to null itself.
schema_proc (*extra_resolver)(uint16_t number) = nullptr;

void SymbTest::SetUp() {
  pf_harness_reset();
  pf_resources_set(zav_app_resources());
  pf_msgbox_log_clear();
  register_classes();
  err_code code = err_protect([&] {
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
    // Tells TearDown that the modules above are up; if one of them fails, this stays unset and
    // TearDown skips the whole release.
    started_ = true;
    fw_main_loop_reset();
    if (start_screens_) ecran_module_init();
    schema_set_load(1000, resolve, nullptr);
    // The baseline includes what the modules and the schema set hold. The desktop, the instance
    // and the models come later, so their handles must all be returned.
    handles_ = mm_stats_get().live_handles;
  });
  ASSERT_EQ(code, 0) << "the notation's modules did not start";
  doc_ = app_doc_class;
  // The changes go into the fixture's own copy; app_doc_class keeps its values.
  doc_.window_handler = app_model_window_handler;
  doc_.context_extra = sizeof(symb_context_part);
  code = err_protect([&] {
    diag_install_methods(&doc_);
    fw_create_desktop(&desk_, app_desktop_handler, 0, 0);
    doc_.desktop = desk_;
    instance_ = bd_call_db_create(schema_current_handle());
    bd_db_select(instance_);
  });
  ASSERT_EQ(code, 0) << "the presentation did not set up";
}

void SymbTest::TearDown() {
  pf_harness_on_idle(nullptr);
  if (!started_) return;
  err_code code = err_protect([&] {
    // The model's contexts go before its instance (the application's close
    // does the same), then the records they held.
    while (diag_contexts && tab_count(diag_contexts)) {
      mm_handle h = 0;
      tab_read(diag_contexts, 0, &h, 1);
      // The diagram is copied out because the drop takes away the context it is read from. Entry 0
      // is read on each pass, so the loop relies on the drop shortening the table.
      bd_value diagram = static_cast<diag_context *>(mm_deref(h, 0))->diagram;
      diag_context_drop(&diagram);
    }
    if (fw_desktop) fw_close_desktop(fw_desktop);
    while (fw_registry && tab_count(fw_registry)) {
      HWND w = 0;
      tab_read(fw_registry, 0, &w, 1);
      fw_destroy_window(w);
    }
    pf_harness_pump();
    symb_prefs_sweep();
    diag_uninstall_methods(&doc_);
    while (!bd_instance_list().empty()) bd_call_db_destroy(bd_instance_list().back());
    if (doc_.menu_bar) menu_destroy(&doc_.menu_bar);
    if (doc_.menu_no_doc) menu_destroy(&doc_.menu_no_doc);
    // The programs and watchers the screens made stay with the set until it
    // is unloaded: given back before the handle count.
    if (start_screens_) {
      fld_cache_flush();
      ecran_watch_drop(0);
    }
    // Compared before the modules end, since the baseline was taken with them running. A mismatch
    // is reported without leaving the block, so the terminations still run.
    EXPECT_EQ(mm_stats_get().live_handles, handles_) << "handles leaked";
    if (start_screens_) ecran_module_term();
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
  EXPECT_EQ(code, 0);
  // Outside the protected block, so these run even when an error cut the release short.
  mm_module_term();
  env_module_term();
  pf_harness_reset();
  pf_classes_reset();
  pf_resources_clear();
}

symb_model SymbTest::make_model(int est_diagramme) {
  symb_model m;
  bd_call_ajouter(&m.presentation, rel("repres_zelmor"));
  // A negative argument leaves est_diagramme unset; 0 and above are stored as 16 bits, so 0 is a
  // written value and not the same as none.
  if (est_diagramme >= 0) {
    uint32_t a = att("repres_zelmor", "est_diagramme");
    set(m.presentation, a, bd_value_u16(type_of(a), uint16_t(est_diagramme)));
  }
  // The occurrences are all added before they are linked, because set passes their values as link
  // targets.
  bd_call_ajouter(&m.project, rel("projet"));
  bd_call_ajouter(&m.represent, rel("represent"));
  bd_call_ajouter(&m.process, rel("processus"));
  bd_call_ajouter(&m.diagram, rel("diagramme"));
  set(m.represent, att("represent", "nom"), bd_value_text(type_of(att("represent", "nom")), "Model_1"));
  set(m.represent, att("represent", "le_projet"), m.project);
  set(m.presentation, att("repres_zelmor", "le_projet"), m.project);
  set(m.presentation, att("repres_zelmor", "le_represent"), m.represent);
  set(m.presentation, att("repres_zelmor", "le_processus_contex"), m.process);
  set(m.process, att("processus", "le_repres_zelmor"), m.presentation);
  set(m.diagram, att("diagramme", "le_repres_zelmor"), m.presentation);
  // The process's le_diagramme follows (it is the other side of this link).
  set(m.diagram, att("diagramme", "le_processus"), m.process);

  return m;
}

// Adds a diagram to the model's presentation without linking it to a process; a test that needs
// that link sets it. The number is fixed at 2, so a second call on the same model would repeat it.
bd_value SymbTest::make_child_diagram(const symb_model &m) {
  bd_value diagram;
  bd_call_ajouter(&diagram, rel("diagramme"));
  set(diagram, att("diagramme", "le_repres_zelmor"), m.presentation);
  uint32_t numero = att("diagramme", "numero");
  set(diagram, numero, bd_value_u32(type_of(numero), 2));  // diagrams are keyed by number
  return diagram;
}

}  // namespace symb_test
