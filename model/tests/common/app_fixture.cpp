/*
 * Brings the program up inside a test process and takes it down again, so that one test leaves
 * nothing for the next. SetUp resets the harness, installs resources, window classes and the box
 * hook, then starts the modules and notes the live handle count. TearDown goes backwards from
 * windows to instances, menus and schema, compares the count, and only then stops the modules. In
 * between, on_idle supplies the user's actions whenever a modal loop waits.
 */
#include "model/tests/common/app_fixture.h"

#include "appl/exec/main/app_main.h"
#include "base/mm.h"
#include "base/tab.h"
#include "db/schema_lookup.h"
#include "db/schema_set.h"
#include "framework/fw_registry.h"
#include "framework/fw_shell.h"
#include "framework/wndproc.h"
#include "framework/fw_menu.h"
#include "model/app_doc.h"
#include "model/app_func.h"
#include "platform/harness.h"
#include "platform/kernel.h"
#include "platform/testmode.h"
#include "platform/user.h"

const pf_resource_set *zav_app_resources();

namespace app_test {

namespace {

// Borrowed pointers into the running fixture, needed because the hook is a plain function without
// a this; null between tests.
std::vector<std::string> *g_boxes = nullptr;
int16_t *g_answer = nullptr;

// Reads the answer at each call, so a step that changes answer_ affects the next box; without a
// fixture it returns 1.
int16_t record_box(const char *, const char *text, int16_t, int16_t) {
  if (g_boxes) g_boxes->push_back(text);
  return g_answer ? *g_answer : 1;
}

// The program's seven window classes, as its entry registers them.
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
    // Row styles add to the common ones: FENETRE alone also gets CS_OWNDC.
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

uint32_t rel(const char *relation) { return schema_relation_by_name(relation); }
uint32_t att(const char *relation, const char *attribute) {
  return schema_relation_attr_by_name(rel(relation), attribute);
}

void AppTest::SetUp() {
  pf_harness_reset();
  pf_resources_set(zav_app_resources());
  pf_msgbox_log_clear();
  register_classes();
  g_boxes = &boxes_;
  g_answer = &answer_;
  fw_journal_box_answer = record_box;
  saved_doc_ = app_doc_class;
  err_code code = err_protect([&] {
    app_modules_init();
    // Reached only when the modules started without an error; otherwise TearDown stops after
    // clearing the hooks.
    started_ = true;
    fw_main_loop_reset();
    // Counted after the start, so handles the modules hold while running are not taken for leaks.
    handles_ = mm_stats_get().live_handles;
  });
  ASSERT_EQ(code, 0) << "the program's modules did not start";
}

void AppTest::TearDown() {
  pf_harness_on_idle(nullptr);
  fw_journal_box_answer = nullptr;
  g_boxes = nullptr;
  g_answer = nullptr;
  if (!started_) return;
  err_code code = err_protect([&] {
    if (fw_desktop) fw_close_desktop(fw_desktop);
    while (fw_registry && tab_count(fw_registry)) {
      HWND w = 0;
      tab_read(fw_registry, 0, &w, 1);
      fw_destroy_window(w);
    }
    pf_harness_pump();
    while (!bd_instance_list().empty()) bd_call_db_destroy(bd_instance_list().back());
    // The document kind's bars (a closed desktop destroyed the one it
    // showed) and the schema the run loaded.
    for (HMENU *m : {&app_doc_class.menu_bar, &app_doc_class.menu_no_doc})
      if (*m && menu_is_registered(*m)) menu_destroy(m);
    app_doc_class.menu_bar = app_doc_class.menu_no_doc = 0;
    // Through the unload slot, as the program unloads a set: the screens'
    // compiled programs and watchers of the set go with it.
    if (schema_set_handle set = schema_current_handle(); set && schema_loaded_) schema_slot_unload(set);
    // Must stay after the releases above and before app_modules_term, since the baseline includes
    // what the running modules hold.
    if (!skip_leak_check_) {
      EXPECT_EQ(mm_stats_get().live_handles, handles_) << "handles leaked";
    }
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(err_protect([] { app_modules_term(); }), 0);
  app_doc_class = saved_doc_;
  for (app_module_entry &e : app_module_table) e.initialised = 0;
  pf_harness_reset();
  pf_classes_reset();
  pf_resources_clear();
}

void AppTest::load_schema() {
  ASSERT_EQ(err_protect([] { schema_set_load(1000, app_resolve_function_number, nullptr); }), 0);
}

// The index advances before the step runs, so a modal loop opened inside a step gets the following
// one. With two steps, waits one and two run them, wait three posts WM_CLOSE, and wait four
// returns false.
void AppTest::on_idle(std::vector<std::function<void()>> steps) {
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

}  // namespace app_test
