// The menus of the model window and of the desktop: every command of both
// bars answers (its effect, or the message that it comes later), the menu
// state of the model window and of the desktop, the toggles, Restore to
// Default Size, File > New and Exit.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/tab.h"
#include "db/bd.h"
#include "db/schema_lookup.h"
#include "framework/fw_menu.h"
#include "framework/fw_record.h"
#include "framework/fw_registry.h"
#include "framework/fw_shell.h"
#include "model/app_doc.h"
#include "model/app_file.h"
#include "model/app_func.h"
#include "model/app_menu.h"
#include "notation/symb_prefs.h"
#include "platform/harness.h"
#include "platform/testmode.h"
#include "platform/user.h"
#include "presentation/diag_access.h"
#include "presentation/diag_context.h"
#include "presentation/diag_file.h"
#include "presentation/diag_query.h"
#include "presentation/tests/common/diag_fixture.h"

namespace {

using diag_access::attr;
using diag_access::read;
using diag_access::type_of;
using diag_test::DiagTest;

int16_t template_of(HWND w) {
  mm_handle r = w ? fw_find_record(w) : 0;
  if (!r) return 0;
  fw_record_lock l(r);
  return l->template_id;
}

// The most recently registered dialog still on show (a message box or a
// modal dialog waiting for the user), 0 when none is.
HWND shown_dialog() {
  for (int32_t i = fw_registry ? tab_count(fw_registry) : 0; i-- > 0;) {
    HWND w = 0;
    tab_read(fw_registry, i, &w, 1);
    int16_t kind = 0;
    if (fw_find_record(w) && fw_get_kind(w, &kind) == FW_KIND_DIALOG && IsWindowVisible(w)) return w;
  }
  return 0;
}

std::string na(const char *name) { return std::string("box:\"") + name + "\" is not available in this version yet."; }

class AppMenuTest : public DiagTest {
 protected:
  void SetUp() override {
    resolver_ = app_resolve_function_number;  // the program's binder
    DiagTest::SetUp();
    if (HasFatalFailure()) return;
    start_presentation();
    app_addition_watch_install();
  }
  void TearDown() override {
    pf_harness_on_idle(nullptr);
    app_addition_watch_remove();
    stop_presentation();
    DiagTest::TearDown();
  }

  // Every modal window that comes up while fn runs: "box:TEXT" for the
  // message box (answered with its default button, or the scripted answers
  // in turn), "dialog:ID" for another dialog (closed with Escape).
  std::vector<std::string> watch(const std::function<void()> &fn, std::vector<int16_t> answers = {}) {
    std::vector<std::string> seen;
    HWND last = 0;
    int tries = 0;
    size_t answer = 0;
    pf_harness_on_idle([&]() -> bool {
      HWND w = shown_dialog();
      int16_t t = template_of(w);
      if (!t) return false;
      if (w != last) {
        last = w;
        tries = 0;
        if (t == 50) {
          fw_message_box_block *b = nullptr;
          fw_get_user_data(w, 0, sizeof b, &b);
          seen.push_back("box:" + std::string(b && b->text ? b->text : ""));
        } else {
          seen.push_back("dialog:" + std::to_string(t));
        }
      }
      if (++tries > 6) return false;
      if (tries > 3) {
        PostMessage(w, WM_CLOSE, 0, 0);
      } else if (t == 50 && answer < answers.size()) {
        RECT r{};
        GetWindowRect(GetDlgItem(w, answers[answer++]), &r);
        pf_harness_click((r.left + r.right) / 2, (r.top + r.bottom) / 2);
      } else {
        pf_harness_key(t == 50 ? VK_RETURN : VK_ESCAPE);
      }
      return true;
    });
    fn();
    pf_harness_pump();
    pf_harness_on_idle(nullptr);
    return seen;
  }

  // The command as a menu sends it: to the active window, then up to the
  // desktop while nobody handled it; the result.
  int16_t route(int16_t id) {
    fm_message m = fm_make(FM_MENU);
    m.menu.action = id;
    HWND active = 0;
    fw_get_active(0, &active);
    int16_t r = 0;
    for (HWND w = active; w && !r; w = (w == desk_ ? HWND(0) : desk_)) r = fw_send(w, &m);
    if (!active) r = fw_send(desk_, &m);
    pf_harness_pump();
    return r;
  }
  void command(int16_t id) {
    PostMessage(desk_, WM_COMMAND, WPARAM(uint16_t(id)), 0);
    pf_harness_pump();
  }

  // File > New through the desktop; the new model's first context.
  mm_handle new_model() {
    size_t before = bd_instance_list().size();
    watch([&] { command(513); });
    EXPECT_EQ(bd_instance_list().size(), before + 1);
    std::vector<mm_handle> all = diag_context_list();
    return all.empty() ? 0 : all.back();
  }
  diag_context *ctx(mm_handle h) { return static_cast<diag_context *>(mm_deref(h, 0)); }

  std::string title(HWND w) {
    char t[256] = "";
    GetWindowText(w, t, sizeof t);
    return t;
  }
  std::string text_of(const bd_value &occ, const char *relation, const char *name) {
    bd_value v = read(occ, attr(relation, name));
    if (v.null1 || !v.h1()) return "";
    return static_cast<const char *>(mm_deref(v.h1(), 0));
  }

  // The commands of a bar, popups' items included, in menu order.
  static void commands_of(HMENU menu, std::vector<int16_t> *out) {
    for (int16_t i = 0, n = menu_get_count(&menu); i < n; ++i) {
      int16_t id = menu_get_item_id(&menu, i);
      int16_t kind = menu_get_item_kind(&menu, id);
      if (kind == MENU_KIND_POPUP) {
        HMENU sub = 0;
        menu_get_submenu(&menu, id, &sub);
        commands_of(sub, out);
      } else if (kind == 1 && id) {
        out->push_back(id);
      }
    }
  }
  int16_t state(int16_t id) { return menu_get_item_state(&doc_.menu_bar, id); }
  bool greyed(int16_t id) { return (state(id) & MENU_STATE_GREYED) != 0; }
  bool checked(int16_t id) { return (state(id) & MENU_STATE_CHECKED) != 0; }
  void init_menu(HWND w) {
    fm_message m = fm_make(FM_INITMENU);
    fw_send_along_ancestors(w, &m, 1);
  }
};

// File > New at start: a new project named by the defaults, the model
// Model_1 with its context process "Context" numbered 0 and its main
// diagram, whose window opens titled by the process and the model; the new
// model is not modified. A second New copies the open model's project: the
// same key and name, the next model name.
TEST_F(AppMenuTest, NewMakesAModelAndASecondNewSharesTheProject) {
  mm_handle first = new_model();
  ASSERT_NE(first, 0u);
  diag_context *c = ctx(first);
  ASSERT_NE(c->window, HWND(0)) << "the main diagram's window opened";
  EXPECT_EQ(text_of(c->represent, "represent", "nom"), "Model_1");
  EXPECT_EQ(text_of(c->represent, "represent", "version"), "1.0");
  EXPECT_EQ(diag_model_modified(first), 0) << "a new model is not modified";
  uint32_t model1 = c->model;
  bd_db_select(model1);
  bd_value project1 = c->project, root1 = c->root;
  EXPECT_EQ(text_of(project1, "projet", "nom"), "Project1");
  bd_value process = read(root1, attr("repres_zelmor", "le_processus_contex"));
  ASSERT_FALSE(process.null1);
  EXPECT_EQ(text_of(process, "processus", "id_alphanum"), "Context");
  EXPECT_EQ(bd_rd16(read(process, attr("processus", "id_num")).data1, 0), 0);
  EXPECT_EQ(bd_rd16(read(process, attr("processus", "no_proc")).data1, 0), 1);
  mm_handle p1 = project1.h1();
  std::string id1(reinterpret_cast<const char *>(bd_occ_identity(&p1)), 6);

  mm_handle second = new_model();
  ASSERT_NE(second, 0u);
  c = ctx(second);
  ASSERT_NE(c->model, model1);
  ASSERT_NE(c->window, HWND(0));
  bd_db_select(c->model);
  EXPECT_EQ(text_of(c->represent, "represent", "nom"), "Model_2");
  EXPECT_EQ(diag_model_modified(second), 0);
  bd_db_select(c->model);
  bd_value project2 = c->project;
  EXPECT_EQ(text_of(project2, "projet", "nom"), "Project1") << "the project is the open model's";
  mm_handle p2 = project2.h1();
  std::string id2(reinterpret_cast<const char *>(bd_occ_identity(&p2)), 6);
  EXPECT_EQ(id2, id1) << "the copy keeps the project's key";
  // Both models' marks are the engine's no more.
  for (uint32_t inst : {model1, c->model}) {
    bd_db_select(inst);
    bd_value p = inst == model1 ? project1 : project2;
    EXPECT_EQ(bd_occ_get_mark(&p), 0);
  }
}

// New with ten windows open shows the too-many-windows message and makes
// nothing.
TEST_F(AppMenuTest, NewWithNoFreeWindowShowsTheMessageAndMakesNothing) {
  new_model();
  std::vector<HWND> filler;
  while (fw_free_window_count() > 0) {
    HWND d = 0;
    fw_create_document(&d, desk_, [](HWND, fm_message *) -> int16_t { return 0; }, 0, 0);
    filler.push_back(d);
  }
  size_t before = bd_instance_list().size();
  std::vector<std::string> seen = watch([&] { command(513); });
  EXPECT_EQ(seen, std::vector<std::string>{"box:There are too many opened windows."});
  EXPECT_EQ(bd_instance_list().size(), before);
  for (HWND d : filler) fw_destroy_window(d);
}

// Every command of the model window's bar answers: its effect or the
// message that it comes later, never nothing. Close and Exit, which end
// the model and the program, are tested on their own.
TEST_F(AppMenuTest, EveryCommandOfTheModelBarAnswers) {
  mm_handle h = new_model();
  ASSERT_NE(h, 0u);
  HWND window = ctx(h)->window;
  fw_activate(0, window);
  pf_harness_pump();
  ASSERT_EQ(GetMenu(desk_), doc_.menu_bar);
  std::vector<int16_t> ids;
  commands_of(doc_.menu_bar, &ids);
  const std::map<int16_t, std::vector<std::string>> expected = {
      {513, {}},  // a new model, counted below
      {514, {"dialog:80"}},
      {517, {"dialog:81"}},
      {518, {"dialog:81"}},
      {519, {"dialog:9008"}},
      {521, {"dialog:81"}},
      {522, {na("Save for Repository...")}},
      {524, {"dialog:100"}},
      {525, {"dialog:102"}},
      {257, {"dialog:9009"}},
      {769, {}},
      {771, {}},  // Cut, Copy and Paste: nothing selected, an empty clipboard
      {772, {}},
      {773, {}},
      {774, {na("Clear")}},
      {776, {na("Duplicate")}},
      {777, {na("Select...")}},
      {778, {na("Select All")}},
      {3073, {}},
      {3074, {}},
      {3075, {}},
      {1028, {na("Show Labels and Qualifiers")}},
      {1029, {na("Reposition Labels and Qualifiers")}},
      {1030, {na("Straighten Flows")}},
      {1031, {na("Change Flow Direction")}},
      {1032, {na("Change Discrete-Continuous Property")}},
      {1034, {na("Fit")}},
      {1035, {}},
      {1036, {}},
      {1037, {na("Outline")}},
      {1038, {na("Remove Outline")}},
      {1039, {na("Hide")}},
      {1040, {na("Show All")}},
      {1042, {na("Drawing Size...")}},
      {1043, {na("Grid...")}},
      {3841, {na("Normal Size")}},
      {3842, {na("Enlarge")}},
      {3843, {na("Reduce")}},
      {3844, {na("Reduce to Fit")}},
      {4353, {}},
      {4354, {}},
      {3585, {}},
      {3586, {}},
      {4356, {na("Fonts...")}},
      {4357, {na("Free Text Font...")}},
      {4358, {"dialog:9007"}},
      {3329, {}},
      {3330, {}},
      {3331, {}},
      {4361, {na("Stores...")}},
      {4362, {na("External Entities...")}},
      {4363, {na("Process Id...")}},
      {4364, {na("Processes...")}},
      {4365, {na("Flows...")}},
      {1281, {na("Common Items")}},
      {1282, {na("Data Structures")}},
      {1283, {na("Domains")}},
      {1284, {na("Base Types")}},
      {1286, {na("Project Description")}},
      {1288, {na("Representations")}},
      {1289, {na("Components")}},
      {1290, {na("Characteristics")}},
      {1291, {na("Component Categories")}},
      {1292, {na("Correspondence Categories")}},
      {1294, {na("User Defined Fields")}},
      {1296, {na("Cleanup...")}},
      {4097, {na("Data Elements...")}},
      {4098, {na("Non-ZM Characteristics...")}},
      {1298, {na("Generate Base Types and Domains...")}},
      {1299, {na("Generate Coded Names...")}},
      {1537, {na("Diagrams")}},
      {1538, {na("Stores")}},
      {1539, {na("External Entities")}},
      {1540, {na("Processes")}},
      {1541, {na("Flows")}},
      {1542, {na("Resources")}},
      {1543, {na("Qualifiers")}},
      {1545, {na("Model Description")}},
      {1546, {na("Specify")}},
      {1548, {na("User Defined Fields")}},
      {1550, {na("Cleanup...")}},
      {1551, {na("Verify Integrity...")}},
      {1552, {na("Generate Coded Names...")}},
      {1553, {na("Create Parent for Root Process...")}},
      {1554, {na("Renumber...")}},
      {1555, {na("Selective Renumbering...")}},
      {1793, {na("Repository")}},
      {1794, {na("Report")}},
      {1795, {na("Import-Export")}},
      {1797, {na("View a Text File...")}},
      {1799, {na("Merge...")}},
      {1800, {na("Split...")}},
      {32001, {na("Shortcuts...")}},
  };
  std::set<int16_t> covered;
  for (int16_t id : ids) {
    if (id == 516 || id == 527) continue;  // Close, Exit: below
    // The palettes menu's commands are the panes'.
    if ((uint16_t(id) >> 8) == 0x45) continue;
    SCOPED_TRACE(id);
    covered.insert(id);
    fw_activate(0, window);
    pf_harness_pump();
    size_t models = bd_instance_list().size();
    int16_t result = 1;
    std::vector<std::string> seen = watch([&] { result = route(id); });
    EXPECT_NE(result, 0) << "nobody carried the command out";
    auto it = expected.find(id);
    ASSERT_NE(it, expected.end()) << "a command the table does not name";
    EXPECT_EQ(seen, it->second);
    if (id == 513) {
      EXPECT_EQ(bd_instance_list().size(), models + 1) << "New made a model";
    }
  }
  for (auto &[id, outcome] : expected) EXPECT_TRUE(covered.count(id)) << id << " is not in the bar";
}

// The desktop's bar without document: its commands answer too.
TEST_F(AppMenuTest, EveryCommandOfTheDesktopBarAnswers) {
  fm_message setmenu = fm_make(FM_SETMENU);
  fw_send(desk_, &setmenu);
  ASSERT_EQ(GetMenu(desk_), doc_.menu_no_doc);
  std::vector<int16_t> ids;
  commands_of(doc_.menu_no_doc, &ids);
  const std::map<int16_t, std::string> expected = {
      {514, "dialog:80"}, {257, "dialog:9009"}, {1793, na("Repository")}, {1794, na("Report")},
      {1795, na("Import-Export")}, {1797, na("View a Text File...")}, {32001, na("Shortcuts...")},
      // Commands that need a model (greyed in this bar) still answer.
      {516, na("Close")}, {517, na("Save")}, {518, na("Save As...")}, {519, na("Passwords...")},
      {521, na("Clone...")}, {522, na("Save for Repository...")}, {524, na("Page Setup")}, {525, na("Print")},
      {769, na("Undo/Redo")}, {771, na("Cut")}, {772, na("Copy")}, {773, na("Paste")}, {774, na("Clear")}};
  for (int16_t id : ids) {
    if (id == 513 || id == 527) continue;  // New and Exit: their own tests
    SCOPED_TRACE(id);
    int16_t result = 0;
    std::vector<std::string> seen = watch([&] { result = route(id); });
    EXPECT_NE(result, 0);
    auto it = expected.find(id);
    ASSERT_NE(it, expected.end());
    EXPECT_EQ(seen, std::vector<std::string>{it->second});
  }
  EXPECT_TRUE(bd_instance_list().empty()) << "nothing made a model";
}

}  // namespace
