// Create Parent for Root Process: the new root takes "0" and "Context",
// the old root becomes its child numbered by the first number no external
// process uses, shown centred on the top edge of the new diagram; a clash
// with an external process changes nothing and lists the violations under
// its title; Cancel does nothing; the Parent Diagram cell on the root
// diagram asks the same question.
#include <gtest/gtest.h>

#include <functional>

#include "framework/fw_registry.h"
#include "framework/fw_shell.h"
#include "model/app_run.h"
#include "model/mod_explode.h"
#include "model/tests/levels/levels_fixture.h"
#include "platform/harness.h"
#include "platform/user.h"

namespace levels_test {
namespace {

std::vector<std::string> *g_headings = nullptr;
std::vector<std::string> *g_texts = nullptr;
int16_t *g_answer = nullptr;

int16_t note_box(const char *heading, const char *text, int16_t, int16_t) {
  if (g_headings) g_headings->push_back(heading ? heading : "");
  if (g_texts) g_texts->push_back(text ? text : "");
  return *g_answer;
}

class RootParentTest : public AppTest {};

// The model's processes below its context process, depth first, as
// "identifier/number" (the hierarchical identifiers).
std::vector<std::string> tree(const bd_value &model) {
  std::vector<std::string> out;
  std::function<void(const bd_value &)> walk = [&](const bd_value &p) {
    std::string num = txt(p, "processus", "id_num_hier");
    out.push_back(hier(p) + "/" + (num.empty() ? num : num.substr(1)));
    for (const bd_value &c : all(p, "processus", "les_processus_enfant")) walk(c);
  };
  walk(one(model, "repres_zelmor", "le_processus_contex"));
  return out;
}

TEST_F(RootParentTest, TheOldRootBecomesTheChildOfANewRoot) {
  enum setup { plain, external_one, external_child, cancelled, by_cell };
  struct row {
    setup how;
    const char *name;
    int16_t answer;  // to the question
    std::vector<std::string> tree;
    bool conflict;
  } rows[] = {
      {plain, "a new model", 1, {"Context/0", "1/1", "1.1/1.1"}, false},
      {external_one, "an external 1", 1, {"Context/0", "2/2", "2.2/2.2"}, false},
      {external_child, "an external 1.1", 1, {"Context/0", "1/1"}, true},
      {cancelled, "Cancel", 2, {"Context/0", "1/1"}, false},
      {by_cell, "the Parent Diagram cell", 1, {"Context/0", "1/1", "1.1/1.1"}, false},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.name);
    std::vector<std::string> headings, texts, before, after;
    geo_rect drawing{}, old_root_rect{};
    size_t old_root_shown = 0;
    bool undo = true;
    int16_t answer = r.answer;
    on_idle({[&] {
               auto w = open_documents();
               ASSERT_EQ(w.size(), 1u);
               diag_context_hold c(w[0].second);
               const bd_value model = c.get()->root;
               tool_at(c.get(), 2009, {4000, -5000});
               if (r.how == external_one) {
                 // 1 drawn and made external; the next process is 2.
                 write_bool(process_named(model, "1"), "processus", "est_externe", true);
                 tool_at(c.get(), 2009, {4000, -14000});
               }
               if (r.how == external_child) {
                 // 1.1 made external under 1.
                 bd_value p1 = process_named(model, "1");
                 write_bool(p1, "processus", "est_eclate", true);
                 bd_value d1 = one(p1, "processus", "le_diagramme");
                 mm_handle h = diag_context_ensure(&d1);
                 diag_context_hold child(h);
                 tool_at(child.get(), 2009, {4000, -5000});
                 write_bool(process_named(model, "1.1"), "processus", "est_externe", true);
               }
               before = tree(model);
               g_headings = &headings;
               g_texts = &texts;
               g_answer = &answer;
               auto saved = fw_journal_box_answer;
               fw_journal_box_answer = note_box;
               if (r.how == by_cell) {
                 fm_message m = fm_make(FM_PALETTE);
                 m.palette.item = 1;
                 m.palette.no_curs = 2004;
                 fw_send(w[0].first, &m);
               } else {
                 fm_message m = fm_make(FM_MENU);
                 m.menu.action = 1553;
                 fw_send(w[0].first, &m);
               }
               fw_journal_box_answer = saved;
               after = tree(model);
               undo = bd_can_undo() != 0;
               bd_value top = one(model, "repres_zelmor", "le_processus_contex");
               bd_value d = one(top, "processus", "le_diagramme");
               mm_handle h = d.null1 ? 0 : diag_context_find(&d);
               if (h) {
                 diag_context_hold top_ctx(h);
                 drawing = top_ctx.get()->drawing;
               }
               auto procs = shown_in(d, "rg_proc");
               old_root_shown = procs.size();
               if (!procs.empty()) old_root_rect = procs[0].rect;
               if (r.how == plain)
                 pf_harness_save_png(fw_desktop, mm_stress_flags() ? "levels_root_parent.stress.png"
                                                                    : "levels_root_parent.png");
               answer_ = 4;
               PostMessage(fw_desktop, WM_CLOSE, 0, 0);
             }});
    answer_ = 4;
    app_run();
    g_headings = g_texts = nullptr;
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts[0],
              "Do you really want to create a new root process whose only child would be the current root "
              "process?\r\nIt will not be possible to undo this action.");
    if (r.how == cancelled || r.conflict) {
      EXPECT_EQ(after, before) << "nothing changed";
    } else {
      EXPECT_EQ(after, r.tree);
      EXPECT_FALSE(undo);
      // The old root alone in the new diagram, centred on its top edge,
      // which the presentation keeps inside the drawing: at the top.
      ASSERT_EQ(old_root_shown, 1u);
      EXPECT_EQ((old_root_rect.x_min + old_root_rect.x_max) / 2, (drawing.x_min + drawing.x_max) / 2);
      EXPECT_EQ(old_root_rect.y_max, drawing.y_max);
    }
    if (r.conflict) {
      ASSERT_GE(headings.size(), 2u);
      EXPECT_EQ(headings[1], "Conflict with an External Process");
    } else {
      EXPECT_EQ(texts.size(), 1u) << texts.back();
    }
    TearDown();
    SetUp();
  }
}

}  // namespace
}  // namespace levels_test
