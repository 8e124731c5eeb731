/*
 * Starts the whole application stack for each test and takes it down again in reverse, comparing
 * the count of live handles before and after to catch leaks. SetUp and TearDown bracket every
 * test; start_presentation and stop_presentation go inside that pair for tests that need the
 * diagram methods and a desktop window. The free functions turn schema names into identifiers and
 * read or write attributes through them, so they work only once SetUp has loaded the schema. An
 * idle script lets a test act while a message loop is running.
 */
#include "presentation/tests/common/diag_fixture.h"

#include "base/env.h"
#include "base/fic.h"
#include "base/gfx.h"
#include "base/mm.h"
#include "base/pool.h"
#include "base/tab.h"
#include "base/txt.h"
#include "db/bd.h"
#include "db/bd_group.h"
#include "db/bd_procs.h"
#include "db/schema_access.h"
#include "db/schema_lookup.h"
#include "db/schema_set.h"
#include "framework/fw_menu.h"
#include "framework/fw_registry.h"
#include "framework/fw_shell.h"
#include "framework/wndproc.h"
#include "model/app_desktop.h"
#include "model/app_doc.h"
#include "model/app_menu.h"
#include "platform/harness.h"
#include "platform/kernel.h"
#include "platform/testmode.h"
#include "platform/user.h"
#include "presentation/diag_module.h"
#include "screens/ecran_cache.h"
#include "screens/ecran_internal.h"
#include "screens/ecran_module.h"

const pf_resource_set *zav_app_resources();
const pf_resource_set *presentation_test_resources();

namespace diag_test {

namespace {

// CS_DBLCLKS is what makes Windows send double-click messages to these classes, and CS_OWNDC lets
// each FENETRE window keep its device context settings between uses. Only DESKTOP names a class
// menu, which desktop() later reads back from the window.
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

void DiagTest::SetUp() {
  pf_harness_reset();
  pf_resources_set(zav_app_resources());
  pf_resources_add(presentation_test_resources());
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
    // From here on TearDown does its full work, even if a later step of this block fails; before
    // it, TearDown returns almost at once.
    started_ = true;
    fw_main_loop_reset();
    if (start_screens_) ecran_module_init();
    schema_set_load(1000, resolver_ ? resolver_ : bd_proc_resolver, nullptr);
    // The baseline comes after the schema load, so handles the schema keeps don't count as leaks.
    // The comparison in TearDown is for equality: one handle too few fails as well as one too
    // many.
    handles_ = mm_stats_get().live_handles;
  });
  ASSERT_EQ(code, 0) << "the presentation's modules did not start";
  doc_ = app_doc_class;
}

void DiagTest::TearDown() {
  // The idle callback captures this fixture, so it goes before the early return.
  pf_harness_on_idle(nullptr);
  if (!started_) return;
  err_code code = err_protect([&] {
    // A drawing window puts the model menu bar on the desktop: the
    // desktop's own bar goes back, so that closing the desktop destroys
    // that one and the document kind's bars are destroyed through the
    // framework below.
    if (fw_desktop && class_menu_ && GetMenu(fw_desktop) != class_menu_) SetMenu(fw_desktop, class_menu_);
    class_menu_ = 0;
    if (fw_desktop) fw_close_desktop(fw_desktop);
    // Entry 0 is read each time because destroying a window is expected to take it out of the
    // registry; the loop ends only if it does.
    while (fw_registry && tab_count(fw_registry)) {
      HWND w = 0;
      tab_read(fw_registry, 0, &w, 1);
      fw_destroy_window(w);
    }
    pf_harness_pump();
    while (!bd_instance_list().empty()) bd_call_db_destroy(bd_instance_list().back());
    if (doc_.menu_bar) menu_destroy(&doc_.menu_bar);
    if (doc_.menu_no_doc) menu_destroy(&doc_.menu_no_doc);
    // The programs the screens compiled stay with the set until it is
    // unloaded: free them before the handle count.
    if (start_screens_) {
      fld_cache_flush();
      ecran_watch_drop(0);
    }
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
  // Memory and environment were started first, so they end last, outside the protected block: an
  // error raised in there doesn't skip them.
  mm_module_term();
  env_module_term();
  pf_harness_reset();
  pf_classes_reset();
  pf_resources_clear();
}

uint32_t rel(const char *relation) { return schema_relation_by_name(relation); }
// The relation is needed because attribute names repeat: "le_projet" exists in both "represent"
// and "repres_zelmor".
uint32_t att(const char *relation, const char *attribute) {
  return schema_relation_attr_by_name(rel(relation), attribute);
}
uint32_t type_of(uint32_t attribute) { return sc32(attribute, schema_col::ATTR::pmtype); }
void set(bd_value occ, uint32_t attribute, bd_value v) { bd_call_modifier(&occ, attribute, &v); }
bd_value get(bd_value occ, uint32_t attribute) {
  bd_value out;
  bd_call_consulter(&occ, attribute, &out);
  return out;
}

void DiagTest::start_presentation() {
  doc_.window_handler = app_model_window_handler;
  ASSERT_EQ(err_protect([&] {
              diag_install_methods(&doc_);
              app_attach_submenus(&doc_);
              desk_ = desktop();
              doc_.desktop = desk_;
            }),
            0);
}

void DiagTest::stop_presentation() {
  // Instances are destroyed while the methods are still installed; the two tables are then
  // expected to be empty.
  EXPECT_EQ(err_protect([&] {
              while (!bd_instance_list().empty()) bd_call_db_destroy(bd_instance_list().back());
              diag_uninstall_methods(&doc_);
            }),
            0);
  EXPECT_EQ(tab_count(diag_contexts), 0) << "no context left";
  EXPECT_EQ(tab_count(diag_model_files), 0) << "no model file left";
}

// Runs one step per idle call. With two steps, the first two calls run them, the third posts a
// close to the active window, if there is one, and the fourth returns false. The index advances
// before a step runs, so a step that pumps messages itself leads on to the next step, not back
// into itself.
void DiagTest::on_idle(std::vector<std::function<void()>> steps) {
  steps_ = std::move(steps);
  next_ = 0;
  stuck_ = false;
  pf_harness_on_idle([this] {
    if (next_ < steps_.size()) {
      steps_[next_++]();
      return true;
    }
    if (stuck_) return false;
    stuck_ = true;
    if (HWND w = GetActiveWindow()) PostMessage(w, WM_CLOSE, 0, 0);
    return true;
  });
}

// Builds the smallest linked model and returns its diagram; the root is reached from it through
// "le_repres_zelmor".
bd_value make_model() {
  bd_value project, represent, root, diagram;
  bd_call_ajouter(&project, rel("projet"));
  bd_call_ajouter(&represent, rel("represent"));
  bd_call_ajouter(&root, rel("repres_zelmor"));
  bd_call_ajouter(&diagram, rel("diagramme"));
  set(represent, att("represent", "nom"), bd_value_text(type_of(att("represent", "nom")), "Model_1"));
  set(represent, att("represent", "le_projet"), project);
  set(root, att("repres_zelmor", "le_projet"), project);
  set(root, att("repres_zelmor", "le_represent"), represent);
  set(diagram, att("diagramme", "le_repres_zelmor"), root);
  return diagram;
}

HWND DiagTest::desktop() {
  HWND d = 0;
  fw_create_desktop(&d, app_desktop_handler, 0, 0);
  // Remembered before a drawing window can replace the bar, so that TearDown can put it back.
  class_menu_ = GetMenu(d);
  return d;
}

}  // namespace diag_test
