// The menus of the model window and of the desktop: every command of both
// bars answers (its effect, or the message that it comes later), the menu
// state of the model window and of the desktop, the toggles, Restore to
// Default Size, File > New and Exit.
#include <gtest/gtest.h>

#include <cstring>
#include <cstdio>
#include <fstream>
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
#include "model/app_run.h"
#include "model/app_services.h"
#include "model/app_shortcuts.h"
#include "model/sel_diagrams.h"
#include "notation/symb_prefs.h"
#include "platform/harness.h"
#include "repository/repo_document.h"
#include "repository/repo_module.h"
#include "platform/kernel.h"
#include "platform/testmode.h"
#include "platform/user_clipboard.h"
#include "platform/user.h"
#include "presentation/diag_access.h"
#include "presentation/diag_context.h"
#include "presentation/diag_file.h"
#include "presentation/diag_query.h"
#include "presentation/tests/common/diag_fixture.h"
#include "transfer/rpt_window.h"
#include "db/qp.h"
#include "screens/dbg_browse.h"
#include "transfer/xfer_window.h"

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

// The Shortcuts dialog is open: it is closed.
void close_shortcuts() {
  HWND found = 0;
  for (int32_t i = fw_registry ? tab_count(fw_registry) : 0; i-- > 0 && !found;) {
    HWND w = 0;
    tab_read(fw_registry, i, &w, 1);
    if (fw_find_record(w) && fw_get_handler(w) == app_shortcuts_handler) found = w;
  }
  ASSERT_NE(found, HWND(0)) << "Shortcuts opened its dialog";
  fw_close_window(found);
  pf_harness_pump();
}

std::string na(const char *name) { return std::string("box:\"") + name + "\" is not available in this version yet."; }

class AppMenuTest : public DiagTest {
 protected:
  void SetUp() override {
    resolver_ = app_resolve_function_number;  // the program's binder
    start_screens_ = true;                      // the menus open screens
    DiagTest::SetUp();
    if (HasFatalFailure()) return;
    start_presentation();
    app_install_global_triggers();
    repo_module_init();
  }
  void TearDown() override {
    pf_harness_on_idle(nullptr);
    if (HWND w = repo_first_window()) fw_destroy_window(w);
    repo_module_term();
    app_remove_global_triggers();
    stop_presentation();
    // The programs the application's rules compiled, as the program's end.
    app_services_term();
    DiagTest::TearDown();
  }

  // Util > Repository opened the repository window (its data base with
  // it): closed again, unmodified, so that nothing is asked.
  void close_repository_window() {
    HWND w = repo_first_window();
    EXPECT_NE(w, HWND(0)) << "Repository opened the repository window";
    EXPECT_EQ(repo_window_exists(), 1);
    if (w) fw_close_window(w);
    pf_harness_pump();
    EXPECT_EQ(repo_first_window(), HWND(0));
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

// The two hidden commands of the accelerators open the developers'
// browsers over the model window, and closing them leaves the model.
TEST_F(AppMenuTest, HiddenCommandsOpenTheBrowsers) {
  mm_handle model = new_model();
  ASSERT_NE(model, 0u);
  char title[64];
  command(DBG_CMD_META_BROWSE);
  HWND meta = GetActiveWindow();
  GetWindowText(meta, title, sizeof title);
  EXPECT_STREQ(title, "META_*");
  command(DBG_CMD_DB_BROWSE);
  // One data base: its concepts over the instances.
  const char *expected = bd_instance_list().size() == 1 ? "META_COMP\t(" : "DATA_BASE\t(";
  HWND db = GetActiveWindow();
  GetWindowText(db, title, sizeof title);
  EXPECT_EQ(std::string(title).rfind(expected, 0), 0u) << title;
  while (GetActiveWindow() != meta) fw_close_window(GetActiveWindow());
  fw_close_window(meta);
  pf_harness_pump();
  EXPECT_NE(ctx(model)->window, HWND(0));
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
      {522, {"dialog:23108"}},
      {524, {}},  // Select Diagrams, modeless: below
      {525, {}},
      {257, {"dialog:9009"}},
      {769, {}},
      {771, {}},  // Cut, Copy and Paste: nothing selected, an empty clipboard
      {772, {}},
      {773, {}},
      {774, {}},
      {776, {}},
      {777, {"dialog:9004"}},
      {778, {}},
      {3073, {}},
      {3074, {}},
      {3075, {}},
      {1028, {}},  // nothing selected: nothing to show
      {1029, {}},
      {1030, {}},
      {1031, {na("Change Flow Direction")}},
      {1032, {na("Change Discrete-Continuous Property")}},
      {1034, {}},
      {1035, {}},
      {1036, {}},
      {1037, {}},
      {1038, {}},
      {1039, {}},
      {1040, {}},
      {1042, {"dialog:9005"}},
      {1043, {"dialog:9002"}},
      {3841, {}},
      {3842, {}},
      {3843, {}},
      {3844, {}},
      {4353, {}},
      {4354, {}},
      {3585, {}},
      {3586, {}},
      {4356, {}},  // Select Diagrams in its Fonts mode, modeless: below
      {4357, {"dialog:9007"}},
      {4358, {"dialog:9007"}},
      {3329, {}},
      {3330, {}},
      {3331, {}},
      {4361, {"dialog:22142"}},
      {4362, {"dialog:22143"}},
      {4363, {"dialog:22140"}},
      {4364, {"dialog:22141"}},
      {4365, {"dialog:22144"}},
      {1281, {}},
      {1282, {}},
      {1283, {}},
      {1284, {}},
      {1286, {}},
      {1288, {}},
      {1289, {}},
      {1290, {}},
      {1291, {}},
      {1292, {}},
      {1294, {}},
      {1296, {"dialog:4500"}},
      {4097, {"dialog:4700"}},
      {4098, {"dialog:4700"}},
      {1298, {"dialog:4601"}},
      {1299, {"dialog:4750"}},
      {1537, {}},
      {1538, {}},
      {1539, {}},
      {1540, {}},
      {1541, {}},
      {1542, {}},
      {1543, {}},
      {1545, {}},
      {1546, {}},
      {1548, {}},
      {1550, {"dialog:4500"}},
      {1551, {"dialog:22260"}},
      {1552, {"dialog:4750"}},
      {1553, {"box:Do you really want to create a new root process whose only child would be the current root "
              "process?\r\nIt will not be possible to undo this action."}},
      {1554, {"dialog:22166"}},
      {1555, {"dialog:22001"}},
      {1793, {}},  // the repository window, modeless: below
      {1794, {}},  // the report window, modeless: below
      {1795, {}},  // the Import-Export window, modeless: checked below
      {1797, {"dialog:80"}},  // the file to view asked for (cancelled)
      {1799, {na("Merge...")}},
      {1800, {na("Split...")}},
      {32001, {}},  // Shortcuts, modeless: below
  };
  // The commands that open a screen, and the template of its first page.
  const std::map<int16_t, int16_t> k_screen_pages = {{1281, 8200}, {1282, 8230}, {1283, 8210}, {1284, 8220}, {1286, 8340}, {1288, 8290}, {1289, 8240}, {1290, 8250}, {1291, 8260}, {1292, 8270}, {1294, 4000}, {1537, 12000}, {1538, 12060}, {1539, 12080}, {1540, 12100}, {1541, 12090}, {1542, 12120}, {1543, 12070}, {1545, 12010}, {1548, 4000}};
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
    if (id == 524 || id == 525 || id == 4356) {
      // Select Diagrams opens modeless over the model's window.
      bd_value root;
      {
        mm_handle h = diag_context_of_window(window);
        diag_context_hold c(h);
        root = c.get()->root;
      }
      std::vector<HWND> open;
      sel_diagrams_find_open(&root, &open);
      ASSERT_EQ(open.size(), 1u) << "Select Diagrams opened";
      fw_close_window(open[0]);
      pf_harness_pump();
    }
    if (id == 1795) {
      EXPECT_EQ(xfer_window_open_state(), 1) << "Import-Export opened its window";
      if (xfer_window) fw_close_window(xfer_window);
      pf_harness_pump();
    }
    if (id == 1793) close_repository_window();
    if (id == 32001) close_shortcuts();
    // A command that opens a screen shows its first page (modeless): it is
    // found among the windows and closed.
    if (auto page = k_screen_pages.find(id); page != k_screen_pages.end()) {
      HWND shown = 0;
      for (int32_t i = fw_registry ? tab_count(fw_registry) : 0; i-- > 0 && !shown;) {
        HWND w = 0;
        tab_read(fw_registry, i, &w, 1);
        if (template_of(w) == page->second) shown = w;
      }
      ASSERT_NE(shown, HWND(0)) << "the screen's page " << page->second << " did not open";
      fw_close_window(shown);
      pf_harness_pump();
    }
    if (id == 513) {
      EXPECT_EQ(bd_instance_list().size(), models + 1) << "New made a model";
    }
    if (id == 1794) {
      // Util > Report opens the model's report window; closed again so
      // that the next commands find the drawing window active.
      HWND report = rpt_window_of(window);
      EXPECT_TRUE(report) << "Report opened the report window";
      if (report) fw_destroy_window(report);
      pf_harness_pump();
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
      {514, "dialog:80"}, {257, "dialog:9009"}, {1794, ""},
      {1797, "dialog:80"}, {32001, ""},
      // Commands that need a model (greyed in this bar) still answer.
      {516, na("Close")}, {517, na("Save")}, {518, na("Save As...")}, {519, na("Passwords...")},
      {521, na("Clone...")}, {522, na("Save for Repository...")}, {524, na("Page Setup")}, {525, na("Print")},
      {769, na("Undo/Redo")}, {771, na("Cut")}, {772, na("Copy")}, {773, na("Paste")}, {774, na("Clear")}};
  for (int16_t id : ids) {
    if (id == 513 || id == 527) continue;  // New and Exit: their own tests
    SCOPED_TRACE(id);
    if (id == 1795) {
      // The Import-Export window, modeless: no dialog runs.
      EXPECT_NE(route(id), 0);
      EXPECT_EQ(xfer_window_open_state(), 1);
      if (xfer_window) fw_close_window(xfer_window);
      pf_harness_pump();
      continue;
    }
    if (id == 1793) {
      // The repository window, modeless.
      EXPECT_NE(route(id), 0);
      close_repository_window();
      continue;
    }
    if (id == 32001) {
      // The Shortcuts dialog, modeless.
      EXPECT_NE(route(id), 0);
      close_shortcuts();
      continue;
    }
    int16_t result = 0;
    std::vector<std::string> seen = watch([&] { result = route(id); });
    EXPECT_NE(result, 0);
    auto it = expected.find(id);
    ASSERT_NE(it, expected.end());
    // Report without a model opens nothing.
    EXPECT_EQ(seen, it->second.empty() ? std::vector<std::string>{} : std::vector<std::string>{it->second});
  }
  EXPECT_TRUE(bd_instance_list().empty()) << "nothing made a model";
}

// Util > View a Text File asks for a file and shows it in the viewer, from
// the model window and from the desktop without a model; the viewer's Edit
// commands are the bar's: Copy with the text selected puts it on the
// clipboard.
TEST_F(AppMenuTest, ViewATextFileShowsTheChosenFileWithTheBarsEditCommands) {
  const std::string path = std::string(pf_temp_dir()) + "/notes.txt";
  const std::string content = "Context diagram notes\r\nsecond line";
  {
    std::ofstream(path, std::ios::binary) << content;
  }
  for (bool with_model : {true, false}) {
    SCOPED_TRACE(with_model);
    if (with_model) {
      mm_handle h = new_model();
      ASSERT_NE(h, 0u);
      fw_activate(0, ctx(h)->window);
      pf_harness_pump();
    }
    int asked = 0;
    pf_harness_on_idle([&]() -> bool {
      HWND w = shown_dialog();
      if (template_of(w) != 80 || asked++) return false;
      SetWindowText(GetDlgItem(w, 3), path.c_str());
      pf_harness_key(VK_RETURN);
      return true;
    });
    EXPECT_NE(route(1797), 0);
    pf_harness_on_idle(nullptr);
    EXPECT_EQ(asked, 1) << "the file was asked for";
    HWND viewer = shown_dialog();
    ASSERT_EQ(template_of(viewer), 3025) << "the viewer did not open";
    EXPECT_EQ(title(viewer), "notes.txt");
    HWND edit = GetDlgItem(viewer, 3);
    char shown[128] = {};
    GetWindowText(edit, shown, sizeof shown);
    EXPECT_EQ(std::string(shown), content);
    if (with_model) pf_harness_save_screen_png(mm_stress_flags() ? "model_text_viewer.stress.png" : "model_text_viewer.png");
    fw_activate(0, viewer);
    SetFocus(edit);
    SendMessage(edit, EM_SETSEL, 0, MAKELONG(0, 0xFFFF));
    EXPECT_NE(route(772), 0) << "Copy reached the viewer";
    ASSERT_TRUE(OpenClipboard(desk_));
    HANDLE data = GetClipboardData(CF_TEXT);
    std::string copied = data ? static_cast<const char *>(GlobalLock(data)) : "";
    if (data) GlobalUnlock(data);
    CloseClipboard();
    EXPECT_EQ(copied, content);
    fw_close_window(viewer);
    pf_harness_pump();
    if (with_model) {
      std::vector<std::string> seen = watch([&] { command(516); });  // Close: the untouched model asks nothing
      EXPECT_TRUE(seen.empty());
    }
  }
  std::remove(path.c_str());
}

// The default size around a symbol's centre: halves by integer division,
// the centre in 64 bits (far out, a 32-bit sum of the two coordinates
// would overflow).
TEST(AppDefaultSize, TheRectangleIsCentredOnTheOldCentre) {
  struct row {
    geo_rect r;
    int32_t w, h;
    geo_rect expected;
  } rows[] = {
      {{1000, 1000, 3000, 2000}, 1000, 500, {1500, 1250, 2500, 1750}},
      {{0, 0, 101, 51}, 41, 21, {30, 15, 70, 35}},
      {{-7, -9, 0, 0}, 3, 5, {-4, -6, -2, -2}},
      {{2147483000, -2147483000, 2147483600, -2147482000}, 100, 200,
       {2147483250, -2147482600, 2147483350, -2147482400}},
  };
  for (const row &r : rows) {
    geo_rect out = app_default_size_rect(r.r, r.w, r.h);
    EXPECT_EQ(out.x_min, r.expected.x_min);
    EXPECT_EQ(out.y_min, r.expected.y_min);
    EXPECT_EQ(out.x_max, r.expected.x_max);
    EXPECT_EQ(out.y_max, r.expected.y_max);
  }
}

class AppMenuStateTest : public AppMenuTest {
 protected:
  void SetUp() override {
    AppMenuTest::SetUp();
    if (HasFatalFailure()) return;
    h_ = new_model();
    ASSERT_NE(h_, 0u);
    window_ = ctx(h_)->window;
    fw_activate(0, window_);
    pf_harness_pump();
    deselect_all();
  }
  // A representation on the model's main diagram whose role is an
  // occurrence of the relation, selected or not.
  bd_value add_rep(const char *relation, const geo_rect &r, bool selected = true) {
    diag_context *c = ctx(h_);
    bd_db_select(c->model);
    bd_value rep, role, diagram = c->diagram, root = c->root;
    bd_tx_begin();
    bd_call_ajouter(&rep, schema_relation_by_name("rep_graphique"));
    diag_access::write(rep, attr("rep_graphique", "le_diagramme"), diagram);
    diag_access::write(rep, attr("rep_graphique", "le_repres_zelmor"), root);
    uint32_t surf = attr("rep_graphique", "surf");
    bd_value v = bd_value_null(type_of(surf));
    v.null1 = 0;
    std::memcpy(v.data1, &r, sizeof r);
    diag_access::write(rep, surf, v);
    uint32_t sel = attr("rep_graphique", "est_select");
    diag_access::write(rep, sel, bd_value_u16(type_of(sel), selected ? 1 : 0));
    bd_call_ajouter(&role, schema_relation_by_name(relation));
    diag_access::write(role, attr(relation, "le_rep_graphique"), rep);
    if (attr(relation, "le_repres_zelmor")) diag_access::write(role, attr(relation, "le_repres_zelmor"), root);
    err_code code = err_protect([] { bd_tx_end(); });
    EXPECT_EQ(code, 0) << relation;
    return rep;
  }
  geo_rect surf_of(const bd_value &rep) {
    bd_db_select(ctx(h_)->model);
    bd_value v = read(rep, attr("rep_graphique", "surf"));
    return diag_rect_of(&v);
  }
  void deselect_all() {
    bd_db_select(ctx(h_)->model);
    bd_value d = ctx(h_)->diagram, f = bd_std_values.bool_false;
    bd_tx_begin();
    qp_open(diag_query(DIAG_Q_SELECT_ALL), &d, &f);
    bd_tx_end();
  }
  mm_handle h_ = 0;
  HWND window_ = 0;
};

// Clear is greyed with only qualifier icons and flow labels selected and
// enabled once a flow joins them; Specify takes one flow label, not one
// qualifier icon; the counts are those of the roles.
TEST_F(AppMenuStateTest, ClearAndSpecifyFollowTheSelection) {
  add_rep("rg_quals", {100, 100, 300, 300});
  add_rep("rg_libelle", {400, 100, 600, 300});
  init_menu(window_);
  app_selection_counts n;
  bd_db_select(ctx(h_)->model);
  EXPECT_EQ(app_count_selection(ctx(h_)->diagram, &n), 2);
  EXPECT_EQ(n.rg_quals, 1);
  EXPECT_EQ(n.rg_libelle, 1);
  EXPECT_TRUE(greyed(774)) << "only qualifiers and labels: Clear greyed";
  EXPECT_FALSE(greyed(772)) << "Copy with a selection";
  EXPECT_TRUE(greyed(771)) << "Cut always greyed";
  add_rep("rg_flux", {700, 100, 900, 300});
  init_menu(window_);
  EXPECT_FALSE(greyed(774)) << "a flow joined them: Clear enabled";
  EXPECT_FALSE(greyed(1031)) << "a flow selected: Change Flow Direction";
  EXPECT_TRUE(greyed(1036)) << "no symbol selected: Restore to Default Size greyed";

  deselect_all();
  bd_value label = add_rep("rg_libelle", {100, 500, 300, 700});
  init_menu(window_);
  EXPECT_FALSE(greyed(1546)) << "one flow label: Specify enabled";
  deselect_all();
  add_rep("rg_quals", {400, 500, 600, 700});
  init_menu(window_);
  EXPECT_TRUE(greyed(1546)) << "one qualifier icon: Specify greyed";
  EXPECT_TRUE(greyed(774));
  (void)label;
}

// An inactive drawing window greys Select and Select All and leaves
// Duplicate as the presentation set it; the Presentation items grey too.
TEST_F(AppMenuStateTest, AnInactiveWindowGreysSelectAndSelectAll) {
  add_rep("rg_proc", {100, 100, 300, 300});
  init_menu(window_);
  EXPECT_FALSE(greyed(777));
  EXPECT_FALSE(greyed(778));
  EXPECT_FALSE(greyed(776)) << "a symbol selected: Duplicate enabled";
  EXPECT_FALSE(greyed(1036));
  menu_set_item_state(&doc_.menu_bar, 776, MENU_STATE_GREYED, MENU_STATE_GREYED);
  // Another model's window becomes the active one.
  mm_handle other = new_model();
  ASSERT_NE(other, 0u);
  fw_activate(0, ctx(other)->window);
  pf_harness_pump();
  fm_message m = fm_make(FM_INITMENU);
  fw_send(window_, &m);
  EXPECT_TRUE(greyed(777));
  EXPECT_TRUE(greyed(778));
  EXPECT_TRUE(greyed(776)) << "Duplicate left as it was";
  EXPECT_TRUE(greyed(1036));
  EXPECT_TRUE(greyed(1035));
}

// Restore to Default Size gives the selected symbols their kind's default
// size around their old centre and leaves flows, labels and free texts.
TEST_F(AppMenuStateTest, RestoreToDefaultSizeRecentresOnlyTheSymbols) {
  // Well inside the sheet (its top edge is y = 0), where the default
  // sizes still fit.
  bd_value proc = add_rep("rg_proc", {6000, -8001, 8001, -7000});
  bd_value store = add_rep("rg_depot", {12000, -12200, 12400, -12000});
  bd_value flow = add_rep("rg_flux", {100, 100, 900, 300});
  bd_value label = add_rep("rg_libelle", {100, 400, 300, 500});
  bd_value text = add_rep("rg_text_libre", {100, 600, 300, 700});
  int32_t w[SYMB_KIND_COUNT], h[SYMB_KIND_COUNT];
  {
    symb_prefs_lock p(symb_prefs_handle(ctx(h_)));
    const symb_symbol_prefs *record = p.get();
    ASSERT_NE(record, nullptr);
    std::memcpy(w, record->width, sizeof w);
    std::memcpy(h, record->height, sizeof h);
  }
  geo_rect before_flow = surf_of(flow), before_label = surf_of(label), before_text = surf_of(text);
  // The symbols' rectangles as their classes placed them.
  geo_rect p0 = surf_of(proc), s0 = surf_of(store);
  EXPECT_EQ(watch([&] { route(1036); }), std::vector<std::string>{});
  geo_rect p = surf_of(proc), s = surf_of(store);
  EXPECT_EQ(p.x_max - p.x_min, 2 * (w[SYMB_KIND_PROCESS] / 2));
  EXPECT_EQ(p.y_max - p.y_min, 2 * (h[SYMB_KIND_PROCESS] / 2));
  EXPECT_EQ((p.x_min + p.x_max) / 2, (p0.x_min + p0.x_max) / 2);
  EXPECT_EQ((p.y_min + p.y_max) / 2, (p0.y_min + p0.y_max) / 2);
  EXPECT_EQ(s.x_max - s.x_min, 2 * (w[SYMB_KIND_STORE] / 2));
  EXPECT_EQ((s.x_min + s.x_max) / 2, (s0.x_min + s0.x_max) / 2);
  EXPECT_EQ((s.y_min + s.y_max) / 2, (s0.y_min + s0.y_max) / 2);
  for (auto [rep, before] : {std::pair{flow, before_flow}, {label, before_label}, {text, before_text}}) {
    geo_rect now = surf_of(rep);
    EXPECT_EQ(std::memcmp(&now, &before, sizeof now), 0) << "not a symbol: unchanged";
  }
}

// The toggles: Automatic Fit and the Display items flip their attribute
// (NULL and 0 count as off) and their check marks follow.
TEST_F(AppMenuStateTest, TogglesFlipTheModelsAttributeAndItsMark) {
  struct row {
    int16_t command;
    const char *attribute;
  } rows[] = {{1035, "s_cadrer_auto"}, {3073, "s_cproc_aff"}, {3074, "s_lib_flu_aff"}, {3075, "s_qual_aff"}};
  for (const row &r : rows) {
    SCOPED_TRACE(r.command);
    auto value = [&] {
      bd_db_select(ctx(h_)->model);
      bd_value v = read(ctx(h_)->root, attr("repres_zelmor", r.attribute));
      return v.null1 ? 0 : int(bd_rd16(v.data1, 0));
    };
    int before = value();
    route(r.command);
    EXPECT_EQ(value(), before > 0 ? 0 : 1);
    init_menu(window_);
    EXPECT_EQ(checked(r.command), value() == 1);
    route(r.command);
    EXPECT_EQ(value(), before > 0 ? 1 : 0);
    init_menu(window_);
    EXPECT_EQ(checked(r.command), value() == 1);
  }
}

// The desktop's menu state: with no model the File items that need one
// are greyed, Report is greyed and the other Util windows enabled and
// unmarked; with a model Report is enabled.
TEST_F(AppMenuTest, TheDesktopBarsStateFollowsWhetherAModelIsOpen) {
  fm_message setmenu = fm_make(FM_SETMENU);
  fw_send(desk_, &setmenu);
  HMENU bar = doc_.menu_no_doc;
  auto st = [&](int16_t id) { return menu_get_item_state(&bar, id); };
  fm_message init = fm_make(FM_INITMENU);
  fw_send(desk_, &init);
  for (int16_t id : {516, 517, 518, 519, 521, 522, 524, 525, 769, 771, 772, 773, 774})
    EXPECT_EQ(st(id) & MENU_STATE_GREYED, MENU_STATE_GREYED) << id;
  for (int16_t id : {513, 514, 257, 527}) EXPECT_EQ(st(id) & MENU_STATE_GREYED, 0) << id;
  EXPECT_EQ(st(1794) & MENU_STATE_GREYED, MENU_STATE_GREYED) << "Report without a model";
  for (int16_t id : {1793, 1795, 1797}) EXPECT_EQ(st(id), 0) << id;
  char text[64] = "";
  menu_get_item_text(&bar, 769, text, sizeof text);
  EXPECT_STREQ(text, "&Undo\tAlt+Backspace");
  new_model();
  fw_send(desk_, &setmenu);
  fw_send(desk_, &init);
  EXPECT_EQ(st(1794), 0) << "Report with a model";
}

// The commands on the selection find nothing selected and leave the model
// unmodified: closing it asks nothing.
TEST_F(AppMenuTest, SelectionCommandsWithNothingSelectedLeaveTheModelUnmodified) {
  mm_handle h = new_model();
  ASSERT_NE(h, 0u);
  fw_activate(0, ctx(h)->window);
  // A store drawn, then nothing selected, and the model taken as saved.
  {
    diag_context_hold c(h);
    geo_point at{4000, -5000};
    app_palette_tool_action(c.get(), &at, 0, diag_tool{0, 2011});
  }
  bd_db_select(ctx(h)->model);
  bd_value d = ctx(h)->diagram, f = bd_std_values.bool_false;
  bd_tx_begin();
  qp_run_once(diag_query(DIAG_Q_SELECT_ALL), &d, &f);
  bd_tx_end();
  for (int16_t id : {771, 772, 774, 776, 1028, 1029, 1030, 1034, 1036, 1037, 1038, 1039}) {
    SCOPED_TRACE(id);
    ctx(h)->saved_changes = bd_ws.change_counter;
    ASSERT_EQ(diag_model_modified(h), 0);
    std::vector<std::string> seen = watch([&] { route(id); });
    EXPECT_TRUE(seen.empty()) << seen.front();
    EXPECT_EQ(diag_model_modified(h), 0);
  }
}

// Exit with a modified model asks whether to save it: Cancel keeps the
// program and the model, No closes the model and ends the loop.
TEST_F(AppMenuTest, ExitWithAModifiedModelAsksCancelKeepsNoExits) {
  mm_handle h = new_model();
  ASSERT_NE(h, 0u);
  fw_activate(0, ctx(h)->window);
  route(1035);  // a change
  ASSERT_EQ(diag_model_modified(h), 1);
  std::vector<std::string> seen = watch([&] { route(527); }, {2});
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_NE(seen[0].find("Do you want to save them?"), std::string::npos) << seen[0];
  EXPECT_EQ(bd_instance_list().size(), 1u) << "Cancel keeps the model";
  EXPECT_TRUE(IsWindow(desk_));
  seen = watch([&] { route(527); }, {4});
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_TRUE(bd_instance_list().empty()) << "No closes the model without saving";
  EXPECT_EQ(tab_count(diag_contexts), 0);
}

// Help > About: the modal box owned by the desktop draws the program's name
// and version, the notice and the years on their three lines (saved as
// app_about.png); OK closes it.
TEST_F(AppMenuTest, AboutDrawsItsThreeLinesAndOkClosesIt) {
  new_model();
  int inked[6] = {};
  bool saw = false;
  pf_harness_on_idle([&]() -> bool {
    HWND w = shown_dialog();
    if (template_of(w) != 9009 || saw) return false;
    saw = true;
    pf_harness_pump();
    for (int item = 3; item <= 5; ++item) {
      HWND c = GetDlgItem(w, item);
      RECT r{};
      GetClientRect(c, &r);
      for (int y = 0; y < r.bottom; ++y)
        for (int x = 0; x < r.right; ++x)
          if (pf_harness_pixel(c, x, y) == 0) ++inked[item];
    }
    pf_harness_save_screen_png("app_about.png");
    RECT ok{};
    GetWindowRect(GetDlgItem(w, 1), &ok);
    pf_harness_click((ok.left + ok.right) / 2, (ok.top + ok.bottom) / 2);
    return true;
  });
  route(257);
  pf_harness_on_idle(nullptr);
  ASSERT_TRUE(saw) << "the About box came up";
  for (int item = 3; item <= 5; ++item) EXPECT_GT(inked[item], 20) << "line " << item << " is drawn";
  EXPECT_EQ(shown_dialog(), HWND(0)) << "OK closed it";
  // The desktop with the model window and its bar.
  pf_harness_save_screen_png("app_model_bar.png");
}

}  // namespace
