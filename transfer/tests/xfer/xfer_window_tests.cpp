// The Import-Export window and its dialogs, headless: one window at most,
// its controls and the record they edit, the save question, opening and
// saving parameter files, the special-characters dialog, the contents and
// domain dialogs with their selections, Modify, markers and drags; a
// screenshot of each under build/.
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/fic.h"
#include "base/stream.h"
#include "base/tab.h"
#include "db/qp.h"
#include "db/schema_access.h"
#include "db/schema_lookup.h"
#include "framework/fw_item.h"
#include "framework/fw_list.h"
#include "framework/fw_menu.h"
#include "framework/fw_registry.h"
#include "framework/fw_shell.h"
#include "framework/wndproc.h"
#include "platform/kernel.h"
#include "platform/harness.h"
#include "model/app_desktop.h"
#include "transfer/tests/xfer/xfer_test_util.h"
#include "transfer/xfer_export.h"
#include "transfer/xfer_import.h"
#include "transfer/xfer_window.h"

using namespace rpt_test;
using namespace xfer_test;
using namespace schema_col;

namespace {

std::string g_chosen;   // the file xfer_choose_file gives, "" to cancel
int g_choices = 0;

int16_t choose(fic_ref *out, int16_t, uint16_t) {
  ++g_choices;
  if (g_chosen.empty()) return 0;
  *out = fic_new(g_chosen.c_str());
  return 1;
}

// The document kind whose bar without document the desktop shows, when a
// test gives one: the desktop then takes its bar back as the program's does.
diag_doc_class *g_doc = nullptr;

int16_t desktop_handler(HWND hwnd, fm_message *msg) {
  if (g_doc && msg->code == FM_SETMENU) return diag_desktop_handler(hwnd, msg, g_doc);
  return 0;
}

class XferWindowTest : public XferTest {
 protected:
  void SetUp() override {
    XferTest::SetUp();
    if (HasFatalFailure()) return;
    WNDCLASS wc{};
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = DESKTOPWNDPROC;
    wc.cbWndExtra = 4;
    wc.hInstance = PF_PROGRAM_INSTANCE;
    wc.hCursor = LoadCursor(0, IDC_ARROW);
    wc.hbrBackground = HBRUSH(GetStockObject(WHITE_BRUSH));
    wc.lpszClassName = "DESKTOP";
    ASSERT_TRUE(RegisterClass(&wc));
    fw_create_desktop(&desk_, desktop_handler, 0, 0);
    pf_harness_on_idle([this] {
      if (steps_.empty()) return false;
      auto step = std::move(steps_.front());
      steps_.pop_front();
      step();
      return true;
    });
    g_chosen.clear();
    g_choices = 0;
    xfer_choose_file = choose;
  }
  void TearDown() override {
    pf_harness_on_idle(nullptr);
    if (xfer_window) fw_close_window(xfer_window);
    if (fw_desktop) fw_close_desktop(fw_desktop);
    pf_harness_pump();
    if (g_doc && g_doc->menu_no_doc) menu_destroy(&g_doc->menu_no_doc);
    g_doc = nullptr;
    XferTest::TearDown();
  }
  HWND open() {
    EXPECT_EQ(err_protect([&] { xfer_window_open(desk_); }), 0);
    pf_harness_pump();
    return xfer_window;
  }
  mm_handle record() { return xfer_window_record(xfer_window); }
  int16_t action(HWND w, int16_t id) {
    fm_message m = fm_make(FM_ACTION);
    m.action.action = id;
    int16_t r = fw_send(w, &m);
    pf_harness_pump();
    return r;
  }
  // An action inside a modal dialog's step: its own loop takes what follows.
  static int16_t act(HWND w, int16_t id) {
    fm_message m = fm_make(FM_ACTION);
    m.action.action = id;
    return fw_send(w, &m);
  }
  // A button that closes the modal dialog: the dialog's loop sees the end
  // at its next message.
  static void act_and_wake(HWND w, int16_t id) {
    act(w, id);
    PostMessage(fw_desktop, WM_NULL, 0, 0);
  }
  int16_t menu(int16_t id) {
    fm_message m = fm_make(FM_MENU);
    m.menu.action = id;
    int16_t r = fw_send(xfer_window, &m);
    pf_harness_pump();
    return r;
  }
  static std::string text(HWND d, int16_t id) {
    char buf[256] = {};
    dlg_get_text(d, id, buf, sizeof buf);
    return buf;
  }
  static int16_t check(HWND d, int16_t id) {
    int16_t v = 0;
    dlg_get_check(d, id, &v);
    return v;
  }
  // The modal dialog running now: the newest framework dialog other than
  // the window.
  static HWND modal() {
    HWND w = GetActiveWindow();
    return w;
  }
  static void click_row(HWND dialog, int16_t id, int k, bool ctrl = false) {
    HWND list = dlg_item(dialog, id);
    int h = int(SendMessage(list, LB_GETITEMHEIGHT, 0, 0));
    if (ctrl) pf_harness_key_down(VK_CONTROL);
    pf_harness_click_client(list, 10, k * h + h / 2);
    if (ctrl) pf_harness_key_up(VK_CONTROL);
  }
  static std::vector<int32_t> selected(HWND dialog, int16_t id) {
    std::vector<int32_t> out;
    int32_t k = -1;
    while (lst_next_selected(dialog, id, k, &k)) out.push_back(k);
    return out;
  }
  std::string png(const char *name) {
    return std::filesystem::current_path().string() + "/" + name + (mm_stress_flags() ? "_stress.png" : ".png");
  }
  HWND desk_ = 0;
  std::deque<std::function<void()>> steps_;
};

TEST_F(XferWindowTest, OneWindowShowingItsRecord) {
  HWND w = open();
  ASSERT_NE(w, HWND(0));
  EXPECT_EQ(xfer_window_open_state(), 1);
  char title[64] = {};
  fw_get_window_text(w, title, sizeof title);
  EXPECT_STREQ(title, "Transfer Parameters");
  EXPECT_EQ(text(w, 9), "30");
  EXPECT_EQ(text(w, 10), "30");
  EXPECT_EQ(check(w, 11), 1);
  EXPECT_EQ(check(w, 12), 0);
  EXPECT_EQ(check(w, 8), 1);
  EXPECT_EQ(check(w, 6), 0);
  EXPECT_TRUE(IsWindowVisible(w));
  EXPECT_TRUE(pf_harness_save_screen_png(png("xfer_window").c_str()));
  // A second open activates the same window.
  xfer_window_open(desk_);
  pf_harness_pump();
  EXPECT_EQ(xfer_window, w);
  // Unmodified: closing asks nothing.
  fm_message close = fm_make(FM_FERMER);
  fw_send(w, &close);
  pf_harness_pump();
  EXPECT_EQ(xfer_window_open_state(), 0);
  EXPECT_TRUE(boxes.empty());
}

TEST_F(XferWindowTest, ControlsEditTheRecord) {
  HWND w = open();
  ASSERT_NE(w, HWND(0));
  action(w, 6);  // Cm
  EXPECT_EQ(xfer_get(record()).unit, XFER_UNIT_CM);
  EXPECT_EQ(xfer_get(record()).modified, 1);
  struct row {
    const char *typed;
    double stored;
    const char *shown;
  };
  const std::vector<row> rows = {{"37.5", 37.5, "37.5"}, {"1e2", 100, "1e2"}, {"1e", 100, "1e2"}, {"", 100, "1e2"}};
  for (const row &r : rows) {
    dlg_set_text(w, 9, r.typed);
    action(w, 9);
    EXPECT_EQ(xfer_get(record()).hratio, r.stored) << r.typed;
    EXPECT_EQ(text(w, 9), r.shown) << r.typed;
  }
  struct key {
    uint8_t c;
    int16_t refused;
  };
  for (key k : std::vector<key>{{'5', 0}, {'e', 0}, {'E', 0}, {'-', 0}, {'.', 0}, {'x', 1}, {',', 1}}) {
    fm_message m = fm_make(FM_VALIDCAR);
    m.validcar.item = 10;
    m.validcar.car = k.c;
    EXPECT_EQ(fw_send(w, &m), k.refused) << k.c;
  }
  dlg_set_check(w, 12, 1);
  action(w, 12);
  EXPECT_EQ(xfer_get(record()).fixed_length, 1);
}

TEST_F(XferWindowTest, TheSaveQuestionGuardsTheRecord) {
  HWND w = open();
  ASSERT_NE(w, HWND(0));
  action(w, 7);  // modified
  // Cancel keeps the window; No closes it without saving.
  struct answer_row {
    int16_t answer;
    bool open_after;
  };
  for (answer_row a : std::vector<answer_row>{{2, true}, {4, false}}) {
    static int16_t g_answer;
    g_answer = a.answer;
    fw_journal_box_answer = [](const char *, const char *text, int16_t, int16_t) {
      boxes.push_back(text);
      return g_answer;
    };
    boxes.clear();
    fm_message close = fm_make(FM_FERMER);
    fw_send(w, &close);
    pf_harness_pump();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "Do you wish to save Import/Export parameters?");
    EXPECT_EQ(xfer_window_open_state(), a.open_after ? 1 : 0);
  }
  EXPECT_EQ(g_choices, 0);
}

TEST_F(XferWindowTest, SaveOpenAndRefusedFiles) {
  HWND w = open();
  ASSERT_NE(w, HWND(0));
  keep_only(record(), {{"processus", {"id_num", "nom"}}});
  dlg_check_one(w, 6, 6, 8);
  action(w, 6);
  // Save without a file is Save As.
  g_chosen = path("one.zih");
  menu(XFER_CMD_SAVE);
  EXPECT_EQ(g_choices, 1);
  ASSERT_TRUE(std::filesystem::exists(g_chosen));
  char title[64] = {};
  fw_get_window_text(w, title, sizeof title);
  EXPECT_STREQ(title, "one.zih");
  EXPECT_EQ(xfer_get(record()).modified, 0);
  // Again: the same file, no dialog.
  dlg_check_one(w, 7, 6, 8);
  action(w, 7);
  menu(XFER_CMD_SAVE);
  EXPECT_EQ(g_choices, 1);
  // Defaults, then open the saved file: its values come back.
  menu(XFER_CMD_DEFAULTS);
  EXPECT_EQ(xfer_get(record()).unit, XFER_UNIT_PIXEL);
  EXPECT_EQ(xfer_get(record()).has_file, 0);
  g_chosen = path("one.zih");
  menu(XFER_CMD_OPEN);
  EXPECT_EQ(xfer_get(record()).unit, XFER_UNIT_INCH);
  EXPECT_EQ(tab_count(xfer_get(record()).contents), 1);
  const std::string before = xfer_params_dump(record());
  // A file of another kind is refused: the record and its file stay.
  modfile_version_record rec;
  modfile_version_fill(&rec, MODFILE_KIND_REPORT);
  fic_ref f = fic_new(path("report.zok").c_str());
  fic_open(&f, FIC_WRITE);
  modfile_version_write(&f, &rec);
  fic_close(&f);
  fic_free(&f);
  boxes.clear();
  g_chosen = path("report.zok");
  menu(XFER_CMD_OPEN);
  EXPECT_EQ(boxes.size(), 1u);
  EXPECT_EQ(xfer_params_dump(record()), before);
  fic_ref kept = xfer_get(record()).file;
  EXPECT_STREQ(fic_obj(&kept)->path, path("one.zih").c_str());
  // Cancelled choice: nothing.
  g_chosen.clear();
  menu(XFER_CMD_OPEN);
  EXPECT_EQ(xfer_params_dump(record()), before);
}

TEST_F(XferWindowTest, SeparatorDialogAppendsTokens) {
  HWND w = open();
  ASSERT_NE(w, HWND(0));
  steps_.push_back([&] {
    HWND d = modal();
    ASSERT_NE(d, w);
    EXPECT_EQ(text(d, 5), "<FS>");
    EXPECT_EQ(text(d, 8), "Concept Separator");
    EXPECT_FALSE(IsWindowEnabled(dlg_item(d, 3)));
    click_row(d, 6, 9);  // <Tab>
  });
  steps_.push_back([&] {
    HWND d = modal();
    EXPECT_TRUE(IsWindowEnabled(dlg_item(d, 3)));
    EXPECT_TRUE(pf_harness_save_png(d, png("xfer_separators").c_str()));
    dlg_select_text(d, 5, 4 | (4 << 16));
    act(d, 3);
    EXPECT_EQ(text(d, 5), "<FS><Tab>");
    act_and_wake(d, 1);
  });
  action(w, 1);
  EXPECT_EQ(xfer_text(xfer_get(record()).separators[XFER_SEP_CONCEPT]), "<FS><Tab>");
  EXPECT_EQ(xfer_get(record()).modified, 1);
  // Cancel changes nothing; Append past character 240 beeps.
  steps_.push_back([&] {
    HWND d = modal();
    dlg_set_text(d, 5, std::string(241, 'a').c_str());
    click_row(d, 6, 2);
  });
  steps_.push_back([&] {
    HWND d = modal();
    dlg_select_text(d, 5, 241 | (241 << 16));
    act(d, 3);
    EXPECT_EQ(text(d, 5), std::string(241, 'a'));
    act_and_wake(d, 2);
  });
  action(w, 18);
  EXPECT_EQ(xfer_text(xfer_get(record()).separators[XFER_SEP_RECORD]), "<Carriage Return>");
}

TEST_F(XferWindowTest, ContentsDialogSelectionsModifyAndDrag) {
  HWND w = open();
  ASSERT_NE(w, HWND(0));
  keep_only(record(), {{"depot", {"nom", "id", "notice"}}, {"processus", {"id_num", "nom"}},
                       {"flux", {"id", "type_choix_bout1"}}});
  xfer_setup_schema_flags();
  steps_.push_back([&] {
    HWND d = modal();
    EXPECT_FALSE(IsWindowEnabled(dlg_item(d, 12)));
    click_row(d, 1, 0);
  });
  steps_.push_back([&] {
    HWND d = modal();
    int32_t n = 0;
    lst_get_count(d, 22, &n);
    EXPECT_EQ(n, 3);
    EXPECT_EQ(text(d, 5), "DEP");
    EXPECT_EQ(check(d, 6), 1);
    EXPECT_TRUE(IsWindowEnabled(dlg_item(d, 3)));
    dlg_set_check(d, 23, 1);
    act(d, 23);
    click_row(d, 22, 0);
  });
  steps_.push_back([&] {
    HWND d = modal();
    EXPECT_EQ(text(d, 10), "30");
    EXPECT_FALSE(IsWindowEnabled(dlg_item(d, 9))) << "no coded values";
    EXPECT_TRUE(pf_harness_save_png(d, png("xfer_contents").c_str()));
    // Three descriptors take one length.
    click_row(d, 22, 1, true);
  });
  steps_.push_back([&] {
    HWND d = modal();
    click_row(d, 22, 2, true);
  });
  steps_.push_back([&] {
    HWND d = modal();
    EXPECT_EQ(selected(d, 22), (std::vector<int32_t>{0, 1, 2}));
    EXPECT_TRUE(IsWindowEnabled(dlg_item(d, 12)));
    dlg_set_text(d, 10, "12");
    dlg_set_check(d, 11, 0);
    act(d, 12);
    // Two concepts: the descriptor list empties, names stay.
    click_row(d, 1, 1, true);
  });
  steps_.push_back([&] {
    HWND d = modal();
    int32_t n = -1;
    lst_get_count(d, 22, &n);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(text(d, 5), "");
    EXPECT_EQ(text(d, 10), "");
    EXPECT_EQ(check(d, 11), 0);
    dlg_set_check(d, 6, 0);
    act(d, 12);
    // The third concept dragged onto the first row.
    fm_message m = fm_make(FM_LISTE_DEPL_FIN);
    m.liste_depl_fin.item = 1;
    m.liste_depl_fin.elem = 2;
    m.liste_depl_fin.a = 0;
    fw_send(d, &m);
    pf_harness_pump();
    // Escape after Modify keeps it.
    pf_harness_key(VK_ESCAPE);
  });
  action(w, 15);
  mm_handle h = record();
  xfer_params p = xfer_get(h);
  ASSERT_EQ(tab_count(p.contents), 3);
  std::vector<std::string> order;
  for (int32_t i = 0; i < 3; ++i) order.push_back(sc_str(xfer_concept_at(p.contents, i).comp, COMP::nom));
  EXPECT_EQ(order, (std::vector<std::string>{"flux", "depot", "processus"}));
  EXPECT_EQ(concept_of(h, "depot").transferred, 0);
  EXPECT_EQ(concept_of(h, "processus").transferred, 0);
  EXPECT_EQ(concept_of(h, "flux").transferred, 1);
  EXPECT_EQ(xfer_text(concept_of(h, "depot").name), "DEP");
  for (const char *a : {"nom", "id", "notice"}) {
    EXPECT_EQ(descriptor_of(h, "depot", a).length, 12) << a;
    EXPECT_EQ(descriptor_of(h, "depot", a).transferred, 0) << a;
  }
  EXPECT_EQ(p.modified, 1);
}

TEST_F(XferWindowTest, LengthEditTakesWholeNumbersOnly) {
  HWND w = open();
  ASSERT_NE(w, HWND(0));
  keep_only(record(), {{"processus", {"id_num", "nom"}}});
  steps_.push_back([&] { click_row(modal(), 1, 0); });
  steps_.push_back([&] { click_row(modal(), 22, 0); });
  steps_.push_back([&] {
    HWND d = modal();
    struct key {
      uint8_t c;
      int16_t refused;
    };
    for (key k : std::vector<key>{{'1', 0}, {'-', 0}, {'+', 0}, {'a', 1}, {'.', 1}}) {
      fm_message m = fm_make(FM_VALIDCAR);
      m.validcar.item = 10;
      m.validcar.car = k.c;
      EXPECT_EQ(fw_send(d, &m), k.refused) << k.c;
    }
    // A text that is no 16-bit number is undone to the copy kept before it.
    dlg_set_text(d, 10, "12");
    fm_message m = fm_make(FM_VALIDCAR);
    m.validcar.item = 10;
    m.validcar.car = '9';
    fw_send(d, &m);
    dlg_set_text(d, 10, "99999");
    act(d, 10);
    EXPECT_EQ(text(d, 10), "12");
    act_and_wake(d, 13);
  });
  action(w, 15);
}

TEST_F(XferWindowTest, DomainDialogEditsTheMappings) {
  HWND w = open();
  ASSERT_NE(w, HWND(0));
  keep_only(record(), {{"flux", {"id", "type_choix_bout1"}}});
  steps_.push_back([&] { click_row(modal(), 1, 0); });
  steps_.push_back([&] { click_row(modal(), 22, 1); });
  steps_.push_back([&] {
    HWND d = modal();
    EXPECT_TRUE(IsWindowEnabled(dlg_item(d, 9)));
    act(d, 9);
  });
  // Inside the domain dialog (a modal run of its own).
  steps_.push_back([&] {
    HWND d = modal();
    int32_t n = 0;
    lst_get_count(d, 1, &n);
    EXPECT_EQ(n, 4);
    click_row(d, 1, 3);  // the null value
  });
  steps_.push_back([&] {
    HWND d = modal();
    EXPECT_EQ(text(d, 12), "NULLE");
    EXPECT_FALSE(IsWindowEnabled(dlg_item(d, 4)));
    dlg_set_check(d, 3, 0);
    act(d, 3);
    EXPECT_TRUE(IsWindowEnabled(dlg_item(d, 4)));
    EXPECT_TRUE(pf_harness_save_png(d, png("xfer_domain").c_str()));
    act(d, 4);
    pf_harness_key(VK_ESCAPE);
  });
  steps_.push_back([&] { pf_harness_key(VK_ESCAPE); });
  action(w, 15);
  xfer_descriptor d = descriptor_of(record(), "flux", "type_choix_bout1");
  xfer_mapping m = xfer_mapping_at(d.mappings, 3);
  EXPECT_EQ(m.value, 0u);
  EXPECT_EQ(m.transferred, 0);
  EXPECT_EQ(xfer_get(record()).modified, 1);
}

TEST_F(XferWindowTest, SetUpWritesOnlyTheTransfersFlag) {
  const schema_table_desc &td = sc_arena().desc[T_ATTR];
  std::vector<uint16_t> mandatory;
  for (uint32_t i = 0; i < td.count; ++i) mandatory.push_back(sc16(td.first + i * td.size, ATTR::is_mandatory));
  xfer_setup_schema_flags();
  for (uint32_t i = 0; i < td.count; ++i)
    EXPECT_EQ(sc16(td.first + i * td.size, ATTR::is_mandatory), mandatory[i]) << "the engine's rule changed";
  struct row {
    const char *comp, *attr;
    int16_t expected;
  };
  const std::vector<row> rows = {
      {"rg_flux", "les_points", 1}, {"diagramme", "grille_x", 1}, {"rep_graphique", "surf_bas", 1},
      {"represent", "nom", 0},      {"projet", "nom", 0},         {"processus", "cle_repres_zelmor", 0},
      // A connector carries nothing, mandatory or not; its key does.
      {"fonte", "le_diagramme", 0}, {"fonte", "cle_diagramme", 1}, {"caract", "le_composante", 0},
  };
  for (const row &r : rows) {
    uint32_t a = att(r.comp, r.attr);
    ASSERT_NE(a, 0u) << r.comp << "." << r.attr;
    EXPECT_EQ(xfer_mandatory(a), r.expected) << r.comp << "." << r.attr;
  }
}

// The window's bar and the desktop's take turns as the active window
// changes: the desktop showing its own bar again leaves the window's whole,
// so that the window shows it again with its commands, and closing the
// window gives the desktop its bar back.
TEST_F(XferWindowTest, ItsBarSurvivesTheDesktopShowingItsOwn) {
  static diag_doc_class doc{};
  doc = diag_doc_class{};
  menu_load(&doc.menu_no_doc, 1, 1003);
  ASSERT_NE(doc.menu_no_doc, HMENU(0));
  g_doc = &doc;
  auto setmenu = [](HWND to) {
    fm_message m = fm_make(FM_SETMENU);
    fw_send(to, &m);
  };
  auto shows_window_bar = [&] {
    HMENU bar = GetMenu(desk_), owner = 0;
    int16_t at = 0;
    return bar && IsMenu(bar) && menu_locate(bar, XFER_CMD_EXPORT, &owner, &at) && owner && IsMenu(owner);
  };
  setmenu(desk_);
  ASSERT_EQ(GetMenu(desk_), doc.menu_no_doc);
  HWND w = open();
  ASSERT_NE(w, HWND(0));
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    setmenu(w);
    EXPECT_TRUE(shows_window_bar());
    setmenu(desk_);
    EXPECT_EQ(GetMenu(desk_), doc.menu_no_doc);
  }
  setmenu(w);
  EXPECT_TRUE(shows_window_bar());
  fw_close_window(w);
  pf_harness_pump();
  EXPECT_EQ(xfer_window, HWND(0));
  EXPECT_EQ(GetMenu(desk_), doc.menu_no_doc);
  // Opened again, the window has a live bar of its own.
  w = open();
  setmenu(w);
  EXPECT_TRUE(shows_window_bar());
}


// The import under the window: its progress dialog, then the resolution's
// and the dictionary update's dialogs, each seen while it is up; the file
// read into the model.
TEST_F(XferWindowTest, ImportShowsItsDialogsWhileItRuns) {
  HWND w = open();
  ASSERT_NE(w, HWND(0));
  keep_only(record(), {{"depot", {"cle", "id", "nom"}}});
  write_bytes(path("in.txt"), {'5', '\t', '1', '\t', 'S', 't', 'o', 'c', 'k'});
  struct seen {
    std::string caption, text;
    bool visible;
  };
  static std::vector<seen> shown;
  static std::string shots;
  shown.clear();
  shots = png("xfer_import");
  xfer_import_pump = [](HWND d) {
    // Painted first (paints come once the queue is empty): the hook
    // stands in for the dialog's own pumping.
    if (d) pf_harness_pump();
    char caption[256] = {}, text[256] = {};
    GetWindowText(d, caption, sizeof caption);
    dlg_get_text(d, 1, text, sizeof text);
    shown.push_back({caption, text, IsWindowVisible(d) != 0});
    std::string name = shots.substr(0, shots.size() - 4) + "_" + std::to_string(shown.size()) + ".png";
    pf_harness_save_png(d, name.c_str());
  };
  xfer_params p = xfer_get(record());
  p.model = root_;
  p.project = project_;
  xfer_put(record(), p);
  stream_record log{};
  stream_open(&log, STREAM_NULL, 0, stream_none(), nullptr);
  fic_ref f = fic_new(path("in.txt").c_str());
  int16_t outcome = -1;
  EXPECT_EQ(err_protect([&] { outcome = xfer_import_body(record(), &f, &log, w); }), 0);
  fic_free(&f);
  log.cls->close(&log, stream_out_none());
  xfer_import_pump = nullptr;
  EXPECT_EQ(outcome, XFER_IMPORT_DONE);
  // The progress dialog after the record and after the concept, then the
  // resolution's and the update's dialogs.
  std::vector<std::string> texts;
  for (const seen &s : shown) {
    texts.push_back(s.text);
    EXPECT_TRUE(s.visible) << s.text;
  }
  EXPECT_EQ(texts, (std::vector<std::string>{"Importing", "Importing", "Importing in progress . . .",
                                             "Updating internal dictionary . . ."}));
  // Every dialog is gone and the window is active again.
  EXPECT_EQ(GetActiveWindow(), w);
  bd_value rv = qp_rec_value(rel("depot")), o;
  qp_cursor_guard c(qp_open(qp_std_scan, &rv, &o));
  EXPECT_TRUE(c.next());
  c.close();
}

}  // namespace
