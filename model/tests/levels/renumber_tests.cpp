// Renumbering: the Renumber dialog numbers a diagram's children in
// graphical order (top first, then left) or numerical order, refuses a
// diagram whose numbers would pass 65535 and does the others, numbers
// stores and external entities in id order keeping their names, and rolls
// back a clash with an external process; tool 2006 gives the running
// number and swaps with the object that had it; dialog 22001 sets the
// number from the palette's double click.
#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "framework/fw_item.h"
#include "framework/fw_list.h"
#include "framework/fw_registry.h"
#include "framework/fw_shell.h"
#include "model/app_run.h"
#include "model/mod_renumber.h"
#include "model/sel_diagrams.h"
#include "model/tests/levels/levels_fixture.h"
#include "notation/symb_db.h"
#include "platform/harness.h"
#include "platform/user.h"
#include "presentation/diag_pane.h"
#include "presentation/diag_tool.h"

namespace levels_test {
namespace {

std::vector<std::string> *g_headings = nullptr;
std::vector<std::string> *g_texts = nullptr;

int16_t note_box(const char *heading, const char *text, int16_t, int16_t) {
  if (g_headings) g_headings->push_back(heading ? heading : "");
  if (g_texts) g_texts->push_back(text ? text : "");
  return 1;
}

// Records the boxes (heading and text) while it lives.
struct box_log {
  std::vector<std::string> headings, texts;
  decltype(fw_journal_box_answer) saved;
  box_log() : saved(fw_journal_box_answer) {
    g_headings = &headings;
    g_texts = &texts;
    fw_journal_box_answer = note_box;
  }
  ~box_log() {
    fw_journal_box_answer = saved;
    g_headings = g_texts = nullptr;
  }
};

class RenumberTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    answer_ = 4;
    mod_selective = {1, 1, 0};
  }
};

void click_item(HWND dlg, int16_t id) {
  RECT r{};
  GetWindowRect(GetDlgItem(dlg, id), &r);
  pf_harness_click((r.left + r.right) / 2, (r.top + r.bottom) / 2);
  pf_harness_pump();
}
// Selects the edit's whole text and types over it.
void type_into(HWND dlg, int16_t id, const char *text) {
  dlg_select_text(dlg, id, int32_t(0xFFFF0000u));
  pf_harness_pump();
  if (*text) {
    pf_harness_type(text);
  } else {
    pf_harness_key(VK_DELETE);
  }
  pf_harness_pump();
}
std::string text_of(HWND dlg, int16_t id) {
  char t[64] = {};
  dlg_get_text(dlg, id, t, sizeof t);
  return t;
}
bool enabled(HWND dlg, int16_t id) { return IsWindowEnabled(GetDlgItem(dlg, id)) != 0; }
void choose(HWND dlg, std::initializer_list<int32_t> items) {
  lst_select(dlg, MOD_RENUMBER_LIST, -1, 0);
  for (int32_t i : items) lst_select(dlg, MOD_RENUMBER_LIST, i, 1);
  fm_message m = fm_make(FM_LISTE_SELECT);
  m.liste_select.item = MOD_RENUMBER_LIST;
  fw_send(dlg, &m);
}
void menu(HWND window, int16_t command) {
  fm_message m = fm_make(FM_MENU);
  m.menu.action = command;
  fw_send(window, &m);
}

// The id_num of each process by its identifier before the run.
std::map<std::string, int32_t> numbers(const std::map<std::string, bd_value> &by_id) {
  std::map<std::string, int32_t> out;
  for (const auto &[id, p] : by_id) out[id] = num(p, "processus", "id_num");
  return out;
}
std::map<std::string, bd_value> processes(const bd_value &model, std::initializer_list<const char *> ids) {
  std::map<std::string, bd_value> out;
  for (const char *id : ids) out[id] = process_named(model, id);
  return out;
}

// Processes 1 to 4 of the context diagram drawn so that the graphical
// order is 2, 3 (the top row, left first), then 1, 4.
void draw_four(diag_context *c) {
  const mm_handle h = c->self;
  tool_at(ctx_at(h), 2009, {4000, -14000});
  tool_at(ctx_at(h), 2009, {4000, -5000});
  tool_at(ctx_at(h), 2009, {12000, -5000});
  tool_at(ctx_at(h), 2009, {20000, -14000});
}

// The dialog as the user meets it, its refusals of bad numbers, and the
// renumbering it runs in each order.
TEST_F(RenumberTest, TheDialogRenumbersTheChildrenInTheChosenOrder) {
  struct row {
    const char *name;
    bool numerical;
    std::map<std::string, int32_t> want;  // by the identifier before
  } rows[] = {
      {"graphical", false, {{"1", 30}, {"2", 10}, {"3", 20}, {"4", 40}}},
      {"numerical", true, {{"1", 10}, {"2", 20}, {"3", 30}, {"4", 40}}},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.name);
    std::map<std::string, bd_value> procs;
    std::map<std::string, int32_t> after;
    std::string first_text, incr_text, typed_letters;
    bool go_at_start = true, go_selected = false, go_zero = true, go_empty = true, go_stores = false;
    bool order_disabled_for_stores = false, list_cleared = false, closed = false;
    int16_t radio3 = 0, radio8 = 0;
    bool undo = false;
    HWND seen = 0;
    on_idle({[&] {
               auto w = open_documents();
               ASSERT_EQ(w.size(), 1u);
               bd_value model;
               {
                 diag_context_hold c(w[0].second);
                 model = c.get()->root;
                 draw_four(c.get());
               }
               procs = processes(model, {"1", "2", "3", "4"});
               fw_activate(0, w[0].first);
               menu(w[0].first, 1554);
               closed = seen && !IsWindow(seen);
               after = numbers(procs);
               undo = bd_can_undo() != 0;
               PostMessage(fw_desktop, WM_CLOSE, 0, 0);
             },
             [&] {
               HWND dlg = GetActiveWindow();
               ASSERT_TRUE(fw_is_registered(dlg));
               first_text = text_of(dlg, MOD_RENUMBER_FIRST);
               incr_text = text_of(dlg, MOD_RENUMBER_INCREMENT);
               dlg_get_check(dlg, MOD_RENUMBER_PROCESSES, &radio3);
               dlg_get_check(dlg, MOD_RENUMBER_GRAPHICAL, &radio8);
               go_at_start = enabled(dlg, MOD_RENUMBER_GO);
               choose(dlg, {0});
               go_selected = enabled(dlg, MOD_RENUMBER_GO);
               pf_harness_pump();
               if (!r.numerical) pf_harness_save_screen_png(mm_stress_flags() ? "levels_renumber.stress.png"
                                                                               : "levels_renumber.png");
               // Stores: no order, no selection; back to the processes.
               click_item(dlg, MOD_RENUMBER_STORES);
               order_disabled_for_stores = !enabled(dlg, MOD_RENUMBER_GRAPHICAL) &&
                                           !enabled(dlg, MOD_RENUMBER_NUMERICAL) &&
                                           !enabled(dlg, MOD_RENUMBER_DESCENDANTS);
               int32_t n = -1;
               lst_get_selected_count(dlg, MOD_RENUMBER_LIST, &n);
               list_cleared = n == 0;
               go_stores = enabled(dlg, MOD_RENUMBER_GO);
               click_item(dlg, MOD_RENUMBER_PROCESSES);
               choose(dlg, {0});
               type_into(dlg, MOD_RENUMBER_FIRST, "0");
               go_zero = enabled(dlg, MOD_RENUMBER_GO);
               type_into(dlg, MOD_RENUMBER_FIRST, "");
               go_empty = enabled(dlg, MOD_RENUMBER_GO);
               type_into(dlg, MOD_RENUMBER_FIRST, "1x0");
               typed_letters = text_of(dlg, MOD_RENUMBER_FIRST);
               type_into(dlg, MOD_RENUMBER_INCREMENT, "10");
               if (r.numerical) click_item(dlg, MOD_RENUMBER_NUMERICAL);
               seen = dlg;
               click_item(dlg, MOD_RENUMBER_GO);
             }});
    app_run();
    EXPECT_EQ(first_text, "1");
    EXPECT_EQ(incr_text, "1");
    EXPECT_EQ(radio3, 1);
    EXPECT_EQ(radio8, 1);
    EXPECT_FALSE(go_at_start) << "nothing selected yet";
    EXPECT_TRUE(go_selected);
    EXPECT_TRUE(order_disabled_for_stores);
    EXPECT_TRUE(list_cleared);
    EXPECT_TRUE(go_stores) << "the stores need no diagram";
    EXPECT_FALSE(go_zero);
    EXPECT_FALSE(go_empty);
    EXPECT_EQ(typed_letters, "10") << "letters are refused";
    EXPECT_TRUE(closed);
    EXPECT_EQ(after, r.want);
    EXPECT_TRUE(undo) << "a renumbering can be undone";
    TearDown();
    SetUp();
  }
}

// Two diagrams: the one whose last number would pass 65535 is refused
// naming its process, the other is renumbered; the children of a
// diagram's process are renumbered, not the grandchildren.
TEST_F(RenumberTest, ADiagramPastTheLimitIsRefusedAndTheOthersAreDone) {
  std::vector<std::string> texts, headings;
  std::map<std::string, int32_t> after;
  on_idle({[&] {
    auto w = open_documents();
    ASSERT_EQ(w.size(), 1u);
    bd_value model, top;
    {
      diag_context_hold c(w[0].second);
      model = c.get()->root;
      top = c.get()->diagram;
      tool_at(c.get(), 2009, {4000, -5000});
      tool_at(c.get(), 2009, {12000, -5000});
    }
    bd_value p1 = process_named(model, "1");
    write_bool(p1, "processus", "est_eclate", true);
    bd_value d1 = one(p1, "processus", "le_diagramme");
    {
      diag_context_hold child(diag_context_ensure(&d1));
      for (int i = 0; i < 3; ++i) tool_at(child.get(), 2009, {4000 + 8000 * i, -5000});
    }
    auto procs = processes(model, {"1", "2", "1.1", "1.2", "1.3"});
    // 1's three children from 65000 by 300 pass 65535; the context's two do not.
    uint32_t diagrams[] = {uint32_t(top.h1()), uint32_t(d1.h1())};
    {
      box_log log;
      mod_renumber_processes(diagrams, 2, 65000, 300, MOD_RENUMBER_NUMERICAL);
      texts = log.texts;
      headings = log.headings;
    }
    after = numbers(procs);
    PostMessage(fw_desktop, WM_CLOSE, 0, 0);
  }});
  app_run();
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0], "A number that exceeds the software limits was generated. Diagram \"1\" cannot be renumbered.");
  EXPECT_EQ(headings[0], "");
  EXPECT_EQ(after, (std::map<std::string, int32_t>{{"1", 65000}, {"2", 65300}, {"1.1", 1}, {"1.2", 2}, {"1.3", 3}}));
}

// Stores and external entities in id order from the first number, names
// kept; past the limit nothing changes and the refusal is shown.
TEST_F(RenumberTest, StoresAndEntitiesKeepTheirOrderAndNames) {
  struct row {
    const char *name;
    int16_t kind;
    const char *list, *relation;
    uint32_t first;
    uint16_t increment;
    std::vector<int32_t> want;  // ids of the objects named 1, 2, 3
    const char *box;
  } rows[] = {
      {"stores", MOD_RENUMBER_STORES, "les_depot", "depot", 5, 5, {15, 5, 10}, nullptr},
      {"entities", MOD_RENUMBER_ENTITIES, "les_entite_extern", "entite_extern", 100, 1, {102, 100, 101}, nullptr},
      {"stores past the limit", MOD_RENUMBER_STORES, "les_depot", "depot", 65534, 1, {7, 2, 3},
       "A number that exceeds the software limits was generated. Renumbering cancelled."},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.name);
    std::vector<std::string> texts, names_before, names_after;
    std::vector<int32_t> ids;
    on_idle({[&] {
      auto w = open_documents();
      ASSERT_EQ(w.size(), 1u);
      bd_value model;
      {
        diag_context_hold c(w[0].second);
        model = c.get()->root;
        const uint16_t tool = r.kind == MOD_RENUMBER_STORES ? 2011 : 2010;
        for (int i = 0; i < 3; ++i) tool_at(c.get(), tool, {4000 + 9000 * i, -5000});
      }
      std::vector<bd_value> objects = all(model, "repres_zelmor", r.list);
      ASSERT_EQ(objects.size(), 3u);
      // The first one drawn takes 7: the order by id is then 2, 3, 1.
      std::sort(objects.begin(), objects.end(), [&](const bd_value &a, const bd_value &b) {
        return num(a, r.relation, "id") < num(b, r.relation, "id");
      });
      bd_value v = bd_value_u32(symb_db::type_of(att(r.relation, "id")), 7);
      bd_tx_begin();
      bd_call_modifier(&objects[0], att(r.relation, "id"), &v);
      bd_tx_end();
      for (const bd_value &o : objects) names_before.push_back(txt(o, r.relation, "nom"));
      {
        box_log log;
        mod_renumber_kind(&model, r.first, r.increment, r.kind);
        texts = log.texts;
      }
      for (const bd_value &o : objects) {
        ids.push_back(num(o, r.relation, "id"));
        names_after.push_back(txt(o, r.relation, "nom"));
      }
      PostMessage(fw_desktop, WM_CLOSE, 0, 0);
    }});
    app_run();
    EXPECT_EQ(ids, r.want);
    EXPECT_EQ(names_after, names_before);
    if (r.box) {
      ASSERT_EQ(texts.size(), 1u);
      EXPECT_EQ(texts[0], r.box);
    } else {
      EXPECT_TRUE(texts.empty());
    }
    TearDown();
    SetUp();
  }
}

// A renumbering that would give a process the identifier an external
// process keeps is rolled back under its heading.
TEST_F(RenumberTest, AClashWithAnExternalProcessChangesNothing) {
  std::vector<std::string> headings;
  std::map<std::string, int32_t> before, after;
  on_idle({[&] {
    auto w = open_documents();
    ASSERT_EQ(w.size(), 1u);
    bd_value model, top;
    {
      diag_context_hold c(w[0].second);
      model = c.get()->root;
      top = c.get()->diagram;
      tool_at(c.get(), 2009, {4000, -14000});
      tool_at(c.get(), 2009, {4000, -5000});
    }
    // 1, below 2, made external: it keeps "1", which the graphical order
    // gives to 2.
    write_bool(process_named(model, "1"), "processus", "est_externe", true);
    auto procs = processes(model, {"1", "2"});
    before = numbers(procs);
    uint32_t diagrams[] = {uint32_t(top.h1())};
    {
      box_log log;
      mod_renumber_processes(diagrams, 1, 1, 1, MOD_RENUMBER_GRAPHICAL);
      headings = log.headings;
    }
    after = numbers(procs);
    PostMessage(fw_desktop, WM_CLOSE, 0, 0);
  }});
  app_run();
  ASSERT_FALSE(headings.empty());
  EXPECT_EQ(headings[0], "Conflict with an External Process");
  EXPECT_EQ(after, before);
}

// Tool 2006: a process takes the running number and the sibling that had
// it takes the old one; a store swaps with the store that had the number;
// a flow, an external process or empty paper beeps and keeps the number;
// past 65535 the refusal is shown and nothing changes.
TEST_F(RenumberTest, TheToolGivesTheRunningNumberAndSwaps) {
  std::map<std::string, int32_t> after;
  std::vector<std::string> texts;
  std::vector<uint32_t> running;
  int32_t s1 = -1, s2 = -1, ext_num = -1;
  on_idle({[&] {
    auto w = open_documents();
    ASSERT_EQ(w.size(), 1u);
    diag_context_hold c(w[0].second);
    const bd_value model = c.get()->root;
    // Processes 1, 2, 3 in the top row, 4 and 5 below, the stores S-1
    // and S-2, and the flow F-1 from 1 to S-1.
    const geo_point at[] = {{4000, -5000}, {10000, -5000}, {16000, -5000}, {4000, -12000}, {10000, -12000}};
    for (const geo_point &p : at) tool_at(c.get(), 2009, p);
    tool_at(c.get(), 2011, {16000, -12000});
    tool_at(c.get(), 2011, {4000, -19000});
    flow_between(c.get(), at[0], {16000, -12000});
    auto procs = processes(model, {"1", "2", "3", "4", "5"});
    bd_value store1 = store_named(model, "S-1"), store2 = store_named(model, "S-2");
    box_log log;
    mod_selective = {5, 1, 0};
    tool_at(c.get(), 2006, at[2]);  // process 3
    running.push_back(mod_selective.number);
    tool_at(c.get(), 2006, {10000, -8500});   // the flow F-1
    tool_at(c.get(), 2006, {16000, -19000});  // empty paper
    running.push_back(mod_selective.number);
    mod_selective.number = 2;
    tool_at(c.get(), 2006, {16000, -12000});  // S-1 takes S-2's 2
    running.push_back(mod_selective.number);
    s1 = num(store1, "depot", "id");
    s2 = num(store2, "depot", "id");
    // 4 made external: clicked, it beeps and keeps its number.
    write_bool(procs["4"], "processus", "est_externe", true);
    tool_at(c.get(), 2006, at[3]);
    ext_num = num(procs["4"], "processus", "id_num");
    running.push_back(mod_selective.number);
    mod_selective.number = 65536;
    tool_at(c.get(), 2006, at[0]);
    running.push_back(mod_selective.number);
    texts = log.texts;
    after = numbers(procs);
    PostMessage(fw_desktop, WM_CLOSE, 0, 0);
  }});
  app_run();
  EXPECT_EQ(after, (std::map<std::string, int32_t>{{"1", 1}, {"2", 2}, {"3", 5}, {"4", 4}, {"5", 3}}));
  EXPECT_EQ(running, (std::vector<uint32_t>{6, 6, 3, 3, 65536}));
  EXPECT_EQ(s1, 2);
  EXPECT_EQ(s2, 1);
  EXPECT_EQ(ext_num, 4);
  EXPECT_EQ(texts, std::vector<std::string>{
                       "A number that exceeds the software limits was generated. Renumbering is not possible."});
}

// The palette cell: a single click chooses the tool; a double click opens
// dialog 22001, whose OK takes the number and increment and chooses the
// tool, whose Cancel leaves both; "0", an empty text or letters keep OK
// disabled. Model > Selective Renumbering opens the same dialog.
TEST_F(RenumberTest, TheRunningNumberDialogFromThePaletteCell) {
  struct row {
    const char *name;
    bool ok;
    uint32_t number;
    uint16_t increment;
    uint16_t tool;  // the double click's choice
  } rows[] = {{"OK", true, 40, 5, 2006}, {"Cancel", false, 1, 1, 0}};
  for (const row &r : rows) {
    SCOPED_TRACE(r.name);
    uint16_t single_tool = 0, tool = 0, secondary_before = 0;
    std::string shown_number, shown_increment;
    bool ok_zero = true, ok_empty = true, ok_typed = false;
    on_idle({[&] {
               auto w = open_documents();
               ASSERT_EQ(w.size(), 1u);
               // The cells' messages as the tools palette sends them on.
               HWND pal = diag_doc && diag_doc->panes ? diag_doc->panes[0].window : HWND(0);
               ASSERT_TRUE(pal);
               fm_message m = fm_make(FM_PALETTE);
               m.palette.item = 1;
               m.palette.no_curs = 2006;
               fw_send(pal, &m);
               single_tool = diag_tool_current(w[0].second, DIAG_SEL_PRIMARY).tool;
               // The double click chooses the tool that stays.
               secondary_before = diag_tool_current(w[0].second, DIAG_SEL_SECONDARY).tool;
               m.palette.action = 1;
               fw_send(pal, &m);
               tool = diag_tool_current(w[0].second, DIAG_SEL_SECONDARY).tool;
               PostMessage(fw_desktop, WM_CLOSE, 0, 0);
             },
             [&] {
               HWND dlg = GetActiveWindow();
               ASSERT_TRUE(fw_is_registered(dlg));
               shown_number = text_of(dlg, MOD_SELECTIVE_NUMBER);
               shown_increment = text_of(dlg, MOD_SELECTIVE_INCREMENT);
               pf_harness_pump();
               if (r.ok)
                 pf_harness_save_screen_png(mm_stress_flags() ? "levels_selective.stress.png"
                                                              : "levels_selective.png");
               type_into(dlg, MOD_SELECTIVE_NUMBER, "0");
               ok_zero = enabled(dlg, 1);
               type_into(dlg, MOD_SELECTIVE_NUMBER, "");
               ok_empty = enabled(dlg, 1);
               type_into(dlg, MOD_SELECTIVE_NUMBER, "4a0");
               type_into(dlg, MOD_SELECTIVE_INCREMENT, "5");
               ok_typed = enabled(dlg, 1);
               click_item(dlg, r.ok ? 1 : 2);
             }});
    app_run();
    EXPECT_EQ(single_tool, 2006);
    EXPECT_EQ(shown_number, "1");
    EXPECT_EQ(shown_increment, "1");
    EXPECT_FALSE(ok_zero);
    EXPECT_FALSE(ok_empty);
    EXPECT_TRUE(ok_typed);
    EXPECT_EQ(mod_selective.number, r.number);
    EXPECT_EQ(mod_selective.increment, r.increment);
    EXPECT_EQ(tool, r.tool ? r.tool : secondary_before);
    EXPECT_NE(secondary_before, 2006);
    TearDown();
    SetUp();
  }
}

// The number text test.
TEST(RenumberNumber, ValidNumbersAreNonZeroAndCapped) {
  struct row {
    const char *text;
    int16_t valid;
    uint32_t value;
  } rows[] = {{"1", 1, 1},         {"+12", 1, 12},       {"65535", 1, 65535}, {"65536", 1, 65535},
              {"4294967295", 1, 65535}, {"4294967296", 0, 0}, {"0", 0, 0},         {"", 0, 0},
              {"1a", 0, 0},        {"-1", 0, 0}};
  for (const row &r : rows) {
    uint32_t v = 0;
    EXPECT_EQ(mod_renumber_number(r.text, &v), r.valid) << r.text;
    if (r.valid) {
      EXPECT_EQ(v, r.value) << r.text;
    }
  }
}

}  // namespace
}  // namespace levels_test
