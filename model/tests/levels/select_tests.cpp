// Select Diagrams: the model's diagrams listed in the processes' order;
// with "Include descendents when selecting" a diagram's subtree follows it
// in and out of the selection, also past an external exploded process that
// sits among the children; a renamed identifier rebuilds the list; Page
// Setup of two diagrams gives each a copy of one printer choice.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>

#include "base/prn.h"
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

namespace levels_test {
namespace {

class SelectTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    answer_ = 4;
  }
};

// The identifiers of the listed diagrams' processes, and of the selected.
std::vector<std::string> listed(HWND dlg, bool selected_only) {
  std::vector<std::string> out;
  mm_handle h = 0;
  fw_get_user_data(dlg, 0, sizeof h, &h);
  auto *s = static_cast<sel_diagrams_state *>(mm_deref(h, 0));
  mm_handle table = s->table;
  std::vector<sel_diagrams_entry> t(size_t(tab_count(table)));
  if (!t.empty()) tab_read(table, 0, t.data(), int32_t(t.size()));
  std::vector<int32_t> sel;
  for (int32_t i = -1; lst_next_selected(dlg, SEL_DIAGRAMS_LIST, i, &i);) sel.push_back(i);
  for (size_t i = 0; i < t.size(); ++i) {
    if (selected_only && std::find(sel.begin(), sel.end(), int32_t(i)) == sel.end()) continue;
    bd_value d = bd_value_occ(t[i].diagram);
    out.push_back(hier(one(d, "diagramme", "le_processus")));
  }
  return out;
}

void choose(HWND dlg, std::initializer_list<int32_t> items) {
  lst_select(dlg, SEL_DIAGRAMS_LIST, -1, 0);
  for (int32_t i : items) lst_select(dlg, SEL_DIAGRAMS_LIST, i, 1);
  fm_message m = fm_make(FM_LISTE_SELECT);
  m.liste_select.item = SEL_DIAGRAMS_LIST;
  fw_send(dlg, &m);
}

// A model whose 1 has the children 1.1, 1.2 and 1.3, all exploded, and
// 1.2 made external (it keeps its identifiers, between 1.1 and 1.3).
void draw_tree(diag_context *c) {
  const bd_value model = c->root;
  const mm_handle self = c->self;
  tool_at(ctx_at(self), 2009, {4000, -5000});
  tool_at(ctx_at(self), 2009, {4000, -14000});
  bd_value p1 = process_named(model, "1");
  write_bool(p1, "processus", "est_eclate", true);
  bd_value d1 = one(p1, "processus", "le_diagramme");
  mm_handle h = diag_context_ensure(&d1);
  {
    diag_context_hold child(h);
    for (int i = 0; i < 3; ++i) tool_at(child.get(), 2009, {4000 + 6000 * i, -5000});
  }
  for (const char *id : {"1.1", "1.2", "1.3"}) write_bool(process_named(model, id), "processus", "est_eclate", true);
  write_bool(process_named(model, "1.2"), "processus", "est_externe", true);
}

HWND open_dialog(HWND window, int16_t command, const bd_value &model) {
  fm_message m = fm_make(FM_MENU);
  m.menu.action = command;
  fw_send(window, &m);
  std::vector<HWND> open;
  sel_diagrams_find_open(&model, &open);
  return open.empty() ? HWND(0) : open.back();
}

TEST_F(SelectTest, DescendantsFollowTheirDiagramAndTheListFollowsTheModel) {
  std::vector<std::string> all_rows, first, with_1, without_1, chosen_rows, before_pump, after_rename, button;
  int32_t count_after = -1;
  bool apply_enabled = true;
  on_idle({[&] {
             auto w = open_documents();
             ASSERT_EQ(w.size(), 1u);
             bd_value model;
             HWND top = w[0].first;
             {
               diag_context_hold c(w[0].second);
               model = c.get()->root;
               draw_tree(c.get());
             }
             fw_activate(0, top);
             HWND dlg = open_dialog(top, 525, model);
             ASSERT_NE(dlg, HWND(0));
             char text[64] = {};
             dlg_get_text(dlg, SEL_DIAGRAMS_APPLY, text, sizeof text);
             button.push_back(text);
             all_rows = listed(dlg, false);
             first = listed(dlg, true);
             EXPECT_TRUE(IsWindowVisible(dlg));
             pf_harness_pump();
             pf_harness_save_screen_png(mm_stress_flags() ? "levels_select.stress.png" : "levels_select.png");
             choose(dlg, {});
             dlg_set_check(dlg, SEL_DIAGRAMS_DESCENDANTS, 1);
             choose(dlg, {1});
             with_1 = listed(dlg, true);
             // 1 deselected alone: its subtree goes with it.
             choose(dlg, {2, 4});
             without_1 = listed(dlg, true);
             apply_enabled = IsWindowEnabled(GetDlgItem(dlg, SEL_DIAGRAMS_APPLY)) != 0;
             // A renamed identifier: the list is built again, nothing selected.
             choose(dlg, {0, 4});
             bd_value p2 = process_named(model, "2");
             bd_value t = bd_value_text(symb_db::type_of(att("processus", "id_alphanum")), "Z");
             write_bool(p2, "processus", "est_eclate", true);
             pf_harness_pump();
             choose(dlg, {0, 4});
             chosen_rows = listed(dlg, true);
             bd_tx_begin();
             bd_call_modifier(&p2, att("processus", "id_alphanum"), &t);
             bd_tx_end();
             before_pump = listed(dlg, true);
             pf_harness_pump();
             after_rename = listed(dlg, true);
             lst_get_count(dlg, SEL_DIAGRAMS_LIST, &count_after);
             fw_close_window(dlg);
             PostMessage(fw_desktop, WM_CLOSE, 0, 0);
           }});
  app_run();
  EXPECT_EQ(button, std::vector<std::string>{"Print..."});
  EXPECT_EQ(all_rows, (std::vector<std::string>{"Context", "1", "1.1", "1.2", "1.3"}));
  EXPECT_EQ(first, std::vector<std::string>{"Context"});
  EXPECT_EQ(with_1, (std::vector<std::string>{"1", "1.1", "1.3"}));
  EXPECT_TRUE(without_1.empty());
  EXPECT_FALSE(apply_enabled);
  EXPECT_FALSE(chosen_rows.empty());
  EXPECT_EQ(before_pump.size(), chosen_rows.size()) << "rebuilt once the commit is over";
  EXPECT_TRUE(after_rename.empty());
  EXPECT_EQ(count_after, 6);
}


// Page Setup of two diagrams: one printer choice, a copy of it in each
// diagram with its page size; Print of both then leaves each diagram's
// record as it was, byte for byte (the job prints on a copy of its own),
// and each closes the dialog.
TEST_F(SelectTest, PageSetupAndPrintOfTwoDiagrams) {
  std::vector<std::string> formats_before, formats_after;
  bool distinct = false, setup_closed = false, print_closed = false, pages_equal = false;
  auto record_bytes = [](const bd_value &d) {
    bd_value v = symb_db::read(&d, att("diagramme", "format_imp"));
    if (v.null1 || !v.h1()) return std::string("none");
    mm_handle h = v.h1();
    const char *p = static_cast<const char *>(mm_deref(h, 0));
    return std::string(p, mm_size(h));
  };
  bd_value model, d0, d1;
  HWND top = 0;
  on_idle({[&] {
             auto w = open_documents();
             ASSERT_EQ(w.size(), 1u);
             top = w[0].first;
             {
               diag_context_hold c(w[0].second);
               model = c.get()->root;
               d0 = c.get()->diagram;
               tool_at(c.get(), 2009, {4000, -5000});
             }
             bd_value p1 = process_named(model, "1");
             write_bool(p1, "processus", "est_eclate", true);
             d1 = one(p1, "processus", "le_diagramme");
             fw_activate(0, top);
             HWND dlg = open_dialog(top, 524, model);
             ASSERT_NE(dlg, HWND(0));
             choose(dlg, {0, 1});
             fm_message m = fm_make(FM_ACTION);
             m.action.action = SEL_DIAGRAMS_APPLY;
             fw_send(dlg, &m);  // the printer dialog: the next step
             std::vector<HWND> open;
             sel_diagrams_find_open(&model, &open);
             setup_closed = open.empty();
             bd_value f0 = symb_db::read(&d0, att("diagramme", "format_imp"));
             bd_value f1 = symb_db::read(&d1, att("diagramme", "format_imp"));
             distinct = !f0.null1 && !f1.null1 && f0.h1() != f1.h1();
             bd_value g0 = symb_db::read(&d0, att("diagramme", "page")), g1 = symb_db::read(&d1, att("diagramme", "page"));
             pages_equal = !g0.null1 && !g1.null1 && std::memcmp(g0.data1, g1.data1, 8) == 0;
             formats_before = {record_bytes(d0), record_bytes(d1)};
             fw_activate(0, top);
             dlg = open_dialog(top, 525, model);
             ASSERT_NE(dlg, HWND(0));
             choose(dlg, {0, 1});
             fw_send(dlg, &m);  // the print dialog: the step after
             open.clear();
             sel_diagrams_find_open(&model, &open);
             print_closed = open.empty();
             formats_after = {record_bytes(d0), record_bytes(d1)};
             PostMessage(fw_desktop, WM_CLOSE, 0, 0);
           },
           [&] { pf_harness_key(VK_RETURN); },
           [&] { pf_harness_key(VK_RETURN); }});
  app_run();
  EXPECT_TRUE(setup_closed);
  EXPECT_TRUE(distinct);
  EXPECT_TRUE(pages_equal);
  EXPECT_NE(formats_before[0], "none");
  EXPECT_TRUE(print_closed);
  EXPECT_EQ(formats_after, formats_before);
}

// The changes of one commit rebuild an open dialog once: the renumbering
// of two exploded processes, then two renamed identifiers.
TEST_F(SelectTest, OneCommitRebuildsTheListOnce) {
  std::vector<uint32_t> rebuilds;
  std::vector<std::string> rows;
  auto count = [](HWND dlg) {
    mm_handle h = 0;
    fw_get_user_data(dlg, 0, sizeof h, &h);
    return static_cast<sel_diagrams_state *>(mm_deref(h, 0))->rebuilds;
  };
  on_idle({[&] {
    auto w = open_documents();
    ASSERT_EQ(w.size(), 1u);
    bd_value model;
    HWND top = w[0].first;
    {
      diag_context_hold c(w[0].second);
      model = c.get()->root;
      draw_tree(c.get());
    }
    fw_activate(0, top);
    HWND dlg = open_dialog(top, 525, model);
    ASSERT_NE(dlg, HWND(0));
    rebuilds.push_back(count(dlg));
    // The children of 1 renumbered 10 and 20 in one transaction (1.2,
    // external, keeps its identifiers).
    bd_value p1 = process_named(model, "1");
    bd_value d1 = one(p1, "processus", "le_diagramme");
    uint32_t diagrams[] = {uint32_t(d1.h1())};
    mod_renumber_processes(diagrams, 1, 10, 10, MOD_RENUMBER_NUMERICAL);
    rebuilds.push_back(count(dlg));  // nothing before the posted rebuild
    pf_harness_pump();
    rebuilds.push_back(count(dlg));
    // Two identifiers renamed in one transaction.
    bd_tx_begin();
    for (const char *id : {"1.10", "1.20"}) {
      bd_value p = process_named(model, id);
      bd_value t = bd_value_text(symb_db::type_of(att("processus", "id_alphanum")), id[2] == '1' ? "A" : "B");
      bd_call_modifier(&p, att("processus", "id_alphanum"), &t);
    }
    bd_tx_end();
    pf_harness_pump();
    rebuilds.push_back(count(dlg));
    rows = listed(dlg, false);
    fw_close_window(dlg);
    PostMessage(fw_desktop, WM_CLOSE, 0, 0);
  }});
  app_run();
  EXPECT_EQ(rebuilds, (std::vector<uint32_t>{0, 0, 1, 2}));
  // The key's order compares each level's number as text: 1.10 before 1.2.
  EXPECT_EQ(rows, (std::vector<std::string>{"Context", "1", "1.A", "1.2", "1.B"}));
}

// Fonts: the presentation's fonts dialog over the selected diagrams; OK
// closes Select Diagrams, Cancel keeps it open with both still selected.
TEST_F(SelectTest, FontsOfTwoDiagrams) {
  struct row {
    const char *name;
    int16_t button;
    bool closed;
  } rows[] = {{"OK", 1, true}, {"Cancel", 2, false}};
  for (const row &r : rows) {
    SCOPED_TRACE(r.name);
    std::string caption, fonts_caption;
    std::vector<std::string> still;
    bool closed = false;
    on_idle({[&] {
               auto w = open_documents();
               ASSERT_EQ(w.size(), 1u);
               HWND top = w[0].first;
               bd_value model;
               {
                 diag_context_hold c(w[0].second);
                 model = c.get()->root;
                 tool_at(c.get(), 2009, {4000, -5000});
               }
               write_bool(process_named(model, "1"), "processus", "est_eclate", true);
               fw_activate(0, top);
               sel_diagrams_open(&model, SEL_DIAGRAMS_FONTS);
               std::vector<HWND> shown;
               sel_diagrams_find_open(&model, &shown);
               ASSERT_EQ(shown.size(), 1u);
               HWND dlg = shown[0];
               char text[64] = {};
               dlg_get_text(dlg, SEL_DIAGRAMS_APPLY, text, sizeof text);
               caption = text;
               choose(dlg, {0, 1});
               fm_message m = fm_make(FM_ACTION);
               m.action.action = SEL_DIAGRAMS_APPLY;
               fw_send(dlg, &m);  // the fonts dialog: the next step
               std::vector<HWND> open;
               sel_diagrams_find_open(&model, &open);
               closed = open.empty();
               if (!closed) still = listed(dlg, true);
               PostMessage(fw_desktop, WM_CLOSE, 0, 0);
             },
             [&] {
               HWND f = GetActiveWindow();
               char t[64] = {};
               fw_get_window_text(f, t, sizeof t);
               fonts_caption = t;
               RECT rc{};
               GetWindowRect(GetDlgItem(f, r.button), &rc);
               pf_harness_click((rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2);
             }});
    app_run();
    EXPECT_EQ(caption, "Change Font...");
    EXPECT_EQ(fonts_caption, "Fonts");
    EXPECT_EQ(closed, r.closed);
    if (!r.closed) {
      EXPECT_EQ(still, (std::vector<std::string>{"Context", "1"}));
    }
    TearDown();
    SetUp();
  }
}

}  // namespace
}  // namespace levels_test
