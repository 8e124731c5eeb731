// The update commands' dialogs in the running editor: what the update
// dialog proposes for each command, its enablings, Cancel leaving both data
// bases as they were; the report options and concepts dialogs storing what
// OK takes and nothing on Cancel; the projects question (Yes relinks the
// model, No runs without representations, Cancel keeps the dialog); the
// reference project dialog; the common-item verification and its question.
#include <map>

#include "base/tab.h"
#include "framework/fw_list.h"
#include "db/modfile.h"
#include "repository/repo_representation.h"
#include "repository/repo_search.h"

#include "model/mod_class.h"
#include "repository/repo_concepts.h"

#include "repository/tests/docs/repo_doc_fixture.h"

namespace app_test {
namespace {

using namespace repo_docs;

// Boxes answered in turn from a queue (then as the fixture answers).
std::vector<int16_t> g_answers;
// Null while no texts are recorded. A test points it at a local vector, so it has to be reset
// before that test returns.
std::vector<std::string> *g_asked = nullptr;
// The answer routine that was installed before the queue. It must be saved before queued_answer is
// installed, because an empty queue falls back on it.
int16_t (*g_fixture_answer)(const char *, const char *, int16_t, int16_t) = nullptr;
// Takes one answer from the front of the queue for each box: with {4, 1} the first box gets 4, the
// second 1 and a third goes to the fixture's routine. Texts are recorded only for boxes answered
// from the queue, so the recorded count shows how many queued answers were used.
int16_t queued_answer(const char *heading, const char *text, int16_t buttons, int16_t def) {
  if (g_answers.empty()) return g_fixture_answer(heading, text, buttons, def);
  if (g_asked) g_asked->push_back(text);
  const int16_t a = g_answers.front();
  g_answers.erase(g_answers.begin());
  return a;
}

class RepoDialogTest : public RepoDocumentTest {
 protected:
  // Util > Repository made a repository of the model's project; the steps
  // then run with its window up.
  void with_repository(std::vector<std::function<void()>> steps) {
    // The caller's steps are put between the command that makes the repository and the quit that
    // ends app_run. The steps run before this method returns, so they may capture the test's
    // locals by reference and the test can check them afterwards.
    std::vector<std::function<void()>> all = {[] { command(1793); }};
    all.insert(all.end(), steps.begin(), steps.end());
    all.push_back(quit());
    on_idle(all);
    app_run();
  }
  // The active window is looked up again on each call, so the same item number reaches another
  // control once a dialog opens or closes. A step that needs one dialog throughout keeps the
  // handle in a local.
  static HWND up() { return GetActiveWindow(); }
  static bool shown(int16_t id) { return dlg_is_item_shown(up(), id) != 0; }
  static bool enabled(int16_t id) { return dlg_is_item_enabled(up(), id) != 0; }
  static std::string text(int16_t id) { return item(up(), id); }
  static void choose(int16_t popup, int16_t elem) {
    fm_message m = fm_make(FM_POPUP);
    m.popup.item = popup;
    m.popup.elem = elem;
    fw_send(up(), &m);
  }
  static void click(int16_t id) {
    fm_message m = fm_make(FM_ACTION);
    m.action.action = id;
    fw_send(up(), &m);
  }
  // Setting the box only changes its state; the click that follows lets the dialog's handler react
  // to it, for example by disabling a box that depends on it.
  static void set_check(int16_t id, int16_t on) {
    dlg_set_check(up(), id, on);
    click(id);
  }
  // Both data bases' snapshots and change counters.
  std::string state() {
    // The change counter is added to the snapshot so that a change made and then taken back can
    // show even where the contents are equal again. The loop leaves the repository selected, so a
    // step that needs the model has to select it afterwards.
    std::string s;
    for (uint32_t db : {model_db(), d()->db}) {
      bd_db_select(db);
      s += bd_snapshot(false) + "#" + std::to_string(bd_ws.change_counter) + "\n";
    }
    return s;
  }
  // The model's representation named "Model_1", version "1.0".
  void name_model() {
    const uint32_t model = model_db();
    bd_db_select(model);
    bd_value record;
    ASSERT_TRUE(repo_find_own_record(model, &record));
    bd_value rep = mod_link(&record, att("repres_zelmor", "le_represent"));
    bd_tx_begin();
    auto set = [](bd_value o, const char *r, const char *a, bd_value v) { bd_call_modifier(&o, att(r, a), &v); };
    auto txt = [](const char *r, const char *a, const char *t) { return bd_value_text(type_of(att(r, a)), t); };
    // A model without a representation gets one here, linked to the model's project and set in its
    // own record. An existing one is only renamed, so calling this twice adds no second
    // representation.
    if (rep.null1) {
      bd_call_ajouter(&rep, rel("represent"));
      set(rep, "represent", "le_projet", project_of(model));
      set(record, "repres_zelmor", "le_represent", rep);
    }
    set(rep, "represent", "nom", txt("represent", "nom", "Model_1"));
    set(rep, "represent", "version", txt("represent", "version", "1.0"));
    bd_tx_end();
  }
  // The concept entry of a relation, and its option of mode 0.
  static repo_concept_entry *entry(const char *relation) {
    return repo_concept_by_comp(&repo_engine->concepts, rel(relation));
  }
};

// Each command's dialog: its title, labels, OK text, the proposed pair and
// the scope popup (not for Update a Model); Cancel changes nothing and asks
// for no report file.
TEST_F(RepoDialogTest, EachCommandProposesTheModelAndTheRepository) {
  struct row {
    int16_t command;
    int16_t title;
    const char *source_label, *target_label, *ok;
    bool scope;
    bool model_first;  // the model is the source
    const char *png;
  } rows[] = {
      {REPO_CMD_UPDATE_REPOSITORY, 17, "Source Model:", "Target Repository:", "Update", true, true, "repo_update_dialog"},
      {REPO_CMD_UPDATE_MODEL, 18, "Source Repository:", "Target Model:", "Update", false, false,
       "repo_update_model_dialog"},
      {REPO_CMD_UPDATE_IMPACTS, 3, "Source:", "Target:", "Evaluate", true, true, "repo_impacts_dialog"},
  };
  // The steps only collect what they see, and the comparisons follow once the application has
  // ended. A failed comparison therefore leaves no dialog open and does not disturb the commands
  // still to come.
  struct seen_t {
    std::map<int16_t, bool> titles;
    std::string source_label, target_label, ok, source, target, scope;
    bool scope_shown = false, ok_enabled = false, contents_enabled = false, internal_only = false;
    std::string before, after;
    size_t boxes = 0;
  } seen[3];
  std::vector<std::function<void()>> steps = {[this] { name_model(); }};
  for (int k = 0; k < 3; ++k) {
    const row &r = rows[k];
    seen_t &s = seen[k];
    // r and s refer to elements of arrays that live as long as the test, so the step may run after
    // this turn of the loop has ended. The counter k does not live that long and must not be used
    // inside the steps.
    steps.push_back([&] {
      // The state is taken and the boxes are cleared before each command, so the comparison and
      // the count cover this command alone and not name_model or an earlier row.
      s.before = state();
      boxes_.clear();
      window_command(r.command);
    });
    steps.push_back([&] {
      HWND w = up();
      EXPECT_EQ(template_of(w), REPO_DLG_UPDATE);
      // All four titles are read, not just the expected one, so a second title shown by mistake
      // fails the test as well.
      for (int16_t t : {3, 17, 18, 19}) s.titles[t] = shown(t);
      s.source_label = text(4);
      s.target_label = text(6);
      s.ok = text(1);
      s.source = text(5);
      s.target = text(7);
      s.scope_shown = shown(13) && shown(14);
      s.scope = text(13);
      s.ok_enabled = enabled(1);
      s.contents_enabled = enabled(9);
      int16_t c = 0;
      dlg_get_check(w, 12, &c);
      s.internal_only = c != 0;
      pf_harness_save_png(w, png(r.png).c_str());
      // Cancel is the last act of this step; the state is read in the next one, when the command
      // has had its chance to clean up after the dialog.
      click(2);
    });
    steps.push_back([&] {
      s.boxes = boxes_.size();
      s.after = state();
    });
  }
  with_repository(steps);
  for (int k = 0; k < 3; ++k) {
    const row &r = rows[k];
    const seen_t &s = seen[k];
    for (int16_t t : {3, 17, 18, 19}) EXPECT_EQ(s.titles.at(t), t == r.title) << r.png << " title " << t;
    EXPECT_EQ(s.source_label, r.source_label) << r.png;
    EXPECT_EQ(s.target_label, r.target_label) << r.png;
    EXPECT_EQ(s.ok, r.ok) << r.png;
    // Only the model has been named by name_model, so the repository appears as "Untitled", and
    // the two texts show which side each data base was put on.
    EXPECT_EQ(s.source, r.model_first ? "Model_1, 1.0" : "Untitled") << r.png;
    EXPECT_EQ(s.target, r.model_first ? "Untitled" : "Model_1, 1.0") << r.png;
    EXPECT_EQ(s.scope_shown, r.scope) << r.png;
    if (r.scope) {
      EXPECT_EQ(s.scope, "All Occurrences") << r.png;
    }
    EXPECT_TRUE(s.internal_only) << "semantic identifiers are off at the start";
    EXPECT_TRUE(s.ok_enabled) << r.png;
    EXPECT_TRUE(s.contents_enabled) << r.png;
    EXPECT_EQ(s.boxes, 0u) << r.png;
    EXPECT_EQ(s.after, s.before) << r.png;
  }
}

// Enablings: the same data base on both sides, or two models, disable OK
// (and Contents for an evaluation of two models); a repository alone fills
// both popups with itself.
TEST_F(RepoDialogTest, OKNeedsTwoDifferentDataBasesOfAnUpdatablePair) {
  struct seen_t {
    // Each flag starts as the opposite of what is expected, so a step that never runs makes the
    // test fail instead of passing by default.
    bool ok_same = true, contents_same = true, ok_back = false;
    bool alone_ok = true;
    std::string alone_source, alone_target;
  } seen;
  with_repository({[] { window_command(REPO_CMD_UPDATE_IMPACTS); },
                   [&] {
                     // The model as the target too: mode 3.
                     choose(7, int16_t(REPO_POPUP_TARGET_BASE + 0));
                     seen.ok_same = enabled(1);
                     seen.contents_same = enabled(9);
                     // The second element is the repository. Choosing it makes the pair model to
                     // repository again, mode 0, and OK must come back without the dialog being
                     // reopened.
                     choose(7, int16_t(REPO_POPUP_TARGET_BASE + 1));
                     seen.ok_back = enabled(1);
                     click(2);
                   },
                   [&] {
                     // The model goes: the repository is alone.
                     answer_ = 4;
                     bd_call_db_destroy(model_db());
                     // The model that was just destroyed may have been the current data base, so
                     // the repository is selected before the command reads the current one.
                     bd_db_select(d()->db);
                     window_command(REPO_CMD_UPDATE_IMPACTS);
                   },
                   [&] {
                     // With one data base left, both sides name the same one, so the equal texts
                     // explain why OK is disabled.
                     seen.alone_source = text(5);
                     seen.alone_target = text(7);
                     seen.alone_ok = enabled(1);
                     click(2);
                   }});
  EXPECT_FALSE(seen.ok_same);
  EXPECT_FALSE(seen.contents_same);
  EXPECT_TRUE(seen.ok_back);
  EXPECT_EQ(seen.alone_source, "Untitled");
  EXPECT_EQ(seen.alone_target, "Untitled");
  EXPECT_FALSE(seen.alone_ok);
}

// The report options: "Values" follows "Modifications" (cleared and
// disabled with it); OK stores the boxes, Cancel nothing; the settings
// stay for the next command.
TEST_F(RepoDialogTest, TheReportOptionsDialogStoresItsBoxesOnOK) {
  struct seen_t {
    bool values_enabled_before = false, values_enabled_after = true, values_checked_after = true;
    bool conflict_enabled = true;
    bool evaluation_title = false, update_title = true;
    // 9 is a value no box stores, so a setting that was never read cannot be mistaken for the
    // expected 0.
    uint16_t modifications = 9, values = 9, parameters = 9, rejections = 9, conflict_values = 9;
    uint16_t after_cancel = 9;
  } seen;
  with_repository({[] { window_command(REPO_CMD_UPDATE_IMPACTS); },
                   [] { click(10); },
                   [&] {
                     HWND w = up();
                     EXPECT_EQ(template_of(w), REPO_DLG_REPORT);
                     seen.evaluation_title = shown(13);
                     seen.update_title = shown(12);
                     seen.values_enabled_before = enabled(7);
                     // "Values" is checked first, so that finding it cleared later can only come
                     // from clearing "Modifications" two lines below.
                     set_check(7, 1);
                     pf_harness_save_png(w, png("repo_report_options_dialog").c_str());
                     set_check(6, 0);
                     // Starts at 1, so a read that stores nothing counts as checked and fails the
                     // test.
                     int16_t v = 1;
                     dlg_get_check(w, 7, &v);
                     seen.values_checked_after = v != 0;
                     seen.values_enabled_after = enabled(7);
                     // Box 10 depends on box 9 as "Values" does on "Modifications": once 9 is
                     // cleared, 10 must be disabled, and its setting is stored as 0.
                     set_check(9, 0);
                     seen.conflict_enabled = enabled(10);
                     set_check(4, 0);
                     click(1);
                   },
                   [&] {
                     // OK has closed the report options and the update dialog is up again, so the
                     // engine's report now holds what was stored. The same step then reopens the
                     // options for the Cancel half of the test.
                     const repo_report_options &o = repo_engine->report;
                     seen.modifications = o.details[1];
                     seen.values = o.modification_values;
                     seen.parameters = o.options_section;
                     seen.rejections = o.details[3];
                     seen.conflict_values = o.conflict_values;
                     click(10);
                   },
                   [&] {
                     // The stored setting is 0 and the box is turned on before Cancel, so a Cancel
                     // that stored its boxes would leave 1.
                     set_check(4, 1);
                     click(2);
                   },
                   [&] {
                     // Read while the update dialog is still up, because the command hands the
                     // report to repo_report_options_free on its way out.
                     seen.after_cancel = repo_engine->report.options_section;
                     click(2);
                   }});
  EXPECT_TRUE(seen.evaluation_title);
  EXPECT_FALSE(seen.update_title);
  EXPECT_TRUE(seen.values_enabled_before) << "modifications are on";
  EXPECT_FALSE(seen.values_checked_after);
  EXPECT_FALSE(seen.values_enabled_after);
  EXPECT_FALSE(seen.conflict_enabled);
  EXPECT_EQ(seen.modifications, 0);
  EXPECT_EQ(seen.values, 0);
  EXPECT_EQ(seen.parameters, 0);
  EXPECT_EQ(seen.rejections, 0);
  EXPECT_EQ(seen.conflict_values, 0);
  EXPECT_EQ(seen.after_cancel, 0) << "Cancel stores nothing";
}

// The concepts dialog: a row's flags by its bullets; a box keeps its state
// over selected rows that differ and Modify gives them all the boxes'
// states; OK stores the rows into the mode's options, Cancel nothing.
TEST_F(RepoDialogTest, TheConceptsDialogModifiesTheSelectedRows) {
  struct seen_t {
    size_t rows = 0;
    std::string first, second;
    // -1 is neither state of a box, so it shows that the check was not read.
    int16_t add_mixed = -1;
    bool modify_enabled = false, modify_after = true;
    repo_concept_option first_after, second_after, first_cancelled;
    bool comments_title = false;
  } seen;
  repo_concept_entry *first = nullptr, *second = nullptr;
  with_repository({[] { window_command(REPO_CMD_UPDATE_REPOSITORY); },
                   [] { click(9); },
                   [&] {
                     HWND w = up();
                     EXPECT_EQ(template_of(w), REPO_DLG_CONCEPTS);
                     int32_t n = 0;
                     lst_get_count(w, 15, &n);
                     seen.rows = size_t(n);
                     repo_options_rows_result rows;
                     repo_options_rows(&repo_engine->concepts, 0, &rows);
                     ASSERT_GE(rows.rows.size(), 2u);
                     // The dialog lists its rows in the order repo_options_rows gives them, so
                     // rows 0 and 1 of the list belong to these two entries. The pointers are kept
                     // so that later steps can read what OK and Cancel did to their options.
                     first = rows.rows[0].entry;
                     second = rows.rows[1].entry;
                     char name[128];
                     repo_concept_name(first, name, sizeof name);
                     seen.first = name;
                     repo_concept_name(second, name, sizeof name);
                     seen.second = name;
                     seen.comments_title = shown(5) && !shown(19);
                     pf_harness_save_png(w, png("repo_concepts_dialog").c_str());
                     // The first row alone: no additions.
                     lst_select(w, 15, 0, 1);
                     // The list is selected by code, so the message a user's selection would cause
                     // is sent by hand; with it the handler adapts the boxes and the Modify button
                     // to the selected rows.
                     fm_message m = fm_make(FM_LISTE_SELECT);
                     m.liste_select.item = 15;
                     fw_send(w, &m);
                     // The first row loses its additions while the second keeps them, which
                     // creates the difference the next part needs.
                     set_check(16, 0);
                     click(4);
                     // Both rows: they differ on additions, the box keeps
                     // the state it is given.
                     set_check(16, 1);
                     // The second row joins the selection. For the differing additions the box
                     // stays at 1 as just set, so Modify turns the first row's 0 back into 1 and
                     // leaves the second at 1.
                     lst_select(w, 15, 1, 1);
                     fw_send(w, &m);
                     int16_t a = -1;
                     dlg_get_check(w, 16, &a);
                     seen.add_mixed = a;
                     seen.modify_enabled = enabled(4);
                     // Box 18 sets the removals of both selected rows, which are read back as
                     // remove 1 after OK.
                     set_check(18, 1);
                     click(4);
                     // Modify has nothing left to apply once the rows carry the boxes' states, so
                     // the button must be disabled again.
                     seen.modify_after = enabled(4);
                     click(1);
                   },
                   [&] {
                     // The mode-0 options are read between the two openings of the dialog, as the
                     // reference for the cancelled changes.
                     seen.first_after = first->options[0];
                     seen.second_after = second->options[0];
                     click(9);
                   },
                   [&] {
                     HWND w = up();
                     lst_select(w, 15, 0, 1);
                     fm_message m = fm_make(FM_LISTE_SELECT);
                     m.liste_select.item = 15;
                     fw_send(w, &m);
                     // Additions and modifications are cleared and applied with Modify, so the
                     // dialog's own rows really change; only then does Cancel show that they are
                     // kept apart from the entries' options.
                     set_check(16, 0);
                     set_check(17, 0);
                     click(4);
                     click(2);
                   },
                   [&] {
                     seen.first_cancelled = first->options[0];
                     click(2);
                   }});
  EXPECT_GE(seen.rows, 4u);
  EXPECT_EQ(seen.first, "base type");
  EXPECT_EQ(seen.second, "domain");
  EXPECT_TRUE(seen.comments_title);
  EXPECT_EQ(seen.add_mixed, 1);
  EXPECT_TRUE(seen.modify_enabled);
  EXPECT_FALSE(seen.modify_after);
  // 1 although the first Modify cleared it: the second Modify covered both rows and replaced the
  // 0.
  EXPECT_EQ(seen.first_after.add, 1);
  EXPECT_EQ(seen.first_after.remove, 1);
  EXPECT_EQ(seen.second_after.add, 1);
  EXPECT_EQ(seen.second_after.remove, 1);
  EXPECT_EQ(seen.first_cancelled.add, 1) << "Cancel stores nothing";
  EXPECT_EQ(seen.first_cancelled.modify, seen.first_after.modify);
}

// The projects question when the repository's project has another key:
// Cancel keeps the dialog open with nothing changed; No and OK to the
// representations question run the update with the model's project as it
// is and the options back afterwards; Yes relinks the model: its project
// and every member's mirror of the project's key take the repository's.
TEST_F(RepoDialogTest, TheProjectsQuestionLinksTheModelToTheRepositorysProject) {
  struct seen_t {
    std::string before, after_cancel;
    bool still_up = false;
    std::vector<std::string> asked_no;
    // The starting values contradict the expected ones, as do the 0 and 9 below: if neither option
    // were read, the comparison of before and after would fail.
    bool same_after_no = true, same_after_yes = false;
    uint16_t project_modify_after_no = 0, project_modify_before = 9;
    std::string repo_key, model_key_after_yes;
    std::vector<std::string> mirrors;
    std::string report;
  } seen;
  std::vector<std::string> asked;
  g_asked = &asked;
  g_fixture_answer = fw_journal_box_answer;
  // Makes a step that fills the queue, installs it and clicks OK. The click brings up the
  // questions before it returns, so the answers must be in place first. The list is captured by
  // value because the parameter is gone by the time the step runs.
  auto answers = [](std::vector<int16_t> a) {
    return [a] {
      g_answers = a;
      fw_journal_box_answer = queued_answer;
      click(1);
    };
  };
  with_repository({[&] {
                     // The repository's project under a key of its own.
                     bd_db_select(d()->db);
                     bd_value p = project_of(d()->db), k;
                     bd_call_consulter(&p, att("projet", "cle"), &k);
                     // An exclusive or with a nonzero value changes the byte whatever it held, so
                     // the repository's key is sure to differ from the one it had.
                     k.data1[5] ^= 0x5A;
                     write(p, "projet", "cle", k);
                     bd_call_event(BD_HOOK_LOG_RESET);
                     seen.repo_key = key_of(p, "projet");
                     seen.project_modify_before = entry("projet")->options[0].modify;
                     // Taken after the key has been changed, so the comparison after Cancel does
                     // not count the set-up itself as a change.
                     seen.before = state();
                     window_command(REPO_CMD_UPDATE_REPOSITORY);
                   },
                   answers({2}),
                   [&] {
                     seen.still_up = template_of(up()) == REPO_DLG_UPDATE;
                     seen.after_cancel = state();
                     // Drops the question that Cancel answered, so the list holds only the boxes
                     // of the second attempt.
                     asked.clear();
                     // 4 answers the projects question with No and 1 accepts the notice on
                     // representations. The second pair of parentheses runs the step at once
                     // instead of handing it to the queue.
                     answers({4, 1})();
                   },
                   type_file("no.txt"),
                   [&] {
                     seen.asked_no = asked;
                     seen.same_after_no = repo_same_project(model_db(), d()->db) != 0;
                     // The run with No works with changed concept options, so the project's option
                     // is read after the run and compared with its value before the command.
                     seen.project_modify_after_no = entry("projet")->options[0].modify;
                     window_command(REPO_CMD_UPDATE_REPOSITORY);
                   },
                   answers({3}),
                   type_file("yes.txt"),
                   [&] {
                     fw_journal_box_answer = g_fixture_answer;
                     seen.same_after_yes = repo_same_project(model_db(), d()->db) != 0;
                     bd_db_select(model_db());
                     bd_value p = project_of(model_db());
                     seen.model_key_after_yes = key_of(p, "projet");
                     for (const char *r : {"domaine", "item_commun", "type_base", "represent"}) {
                       mm_handle t = *bd_rel_occ_table(rel(r));
                       for (int32_t i = 0, n = t ? tab_count(t) : 0; i < n; ++i) {
                         mm_handle h = 0;
                         tab_read(t, i, &h, 1);
                         bd_value o = bd_value_occ(h);
                         // Empty slots and occurrences in another state are passed over, so only
                         // live members have to carry the repository's key.
                         if (h && bd_occ_state(&o) == 1) {
                           bd_value v;
                           bd_call_consulter(&o, att(r, "cle_projet"), &v);
                           // A null mirror is recorded as a text instead of being skipped, so it
                           // takes part in the comparison and fails it.
                           seen.mirrors.push_back(v.null1 ? "NULL" : std::string(reinterpret_cast<const char *>(v.data1), 6));
                         }
                       }
                     }
                     seen.report = file_bytes(path("yes.txt"));
                   }});
  // Restored here as well, because the step that does so may not have been reached; a later test
  // would otherwise draw on this test's queue.
  fw_journal_box_answer = g_fixture_answer;
  g_asked = nullptr;
  EXPECT_TRUE(seen.still_up) << "Cancel keeps the dialog open";
  EXPECT_EQ(seen.after_cancel, seen.before);
  // Stops the test here unless there are exactly two texts, since the next lines read elements 0
  // and 1.
  ASSERT_EQ(seen.asked_no.size(), 2u);
  EXPECT_EQ(seen.asked_no[0].substr(0, 60), "The model and the repository are not linked to the same proj");
  EXPECT_EQ(seen.asked_no[1].substr(0, 39), "Representations will not be transferred");
  EXPECT_FALSE(seen.same_after_no);
  EXPECT_EQ(seen.project_modify_after_no, seen.project_modify_before) << "the options come back after the run";
  EXPECT_TRUE(seen.same_after_yes);
  EXPECT_EQ(seen.model_key_after_yes, seen.repo_key);
  // Without this check an empty list would let the loop below pass with nothing compared.
  EXPECT_FALSE(seen.mirrors.empty());
  for (const std::string &m : seen.mirrors) EXPECT_EQ(m, seen.repo_key);
  EXPECT_EQ(seen.report.substr(0, 25), "          Update Report\r\n");
}

// The reference project of two repositories: the source's radio checked at
// the start; a click on the target's and OK give 1, Cancel 2.
TEST_F(RepoDialogTest, TheReferenceDialogAnswersTheChosenSide) {
  // 9 lies outside the dialog's answers, so a call that never returned cannot pass for one.
  uint8_t chosen = 9, cancelled = 9;
  std::string source, target;
  int16_t first_checked = 0;
  with_repository({[&] {
                     name_model();
                     // The call returns only when the dialog is closed, so this step is still
                     // running while the next one reads the dialog and clicks OK. Its result is
                     // stored after that click.
                     chosen = repo_reference_dialog(d()->db, model_db());
                   },
                   [&] {
                     HWND w = up();
                     EXPECT_EQ(template_of(w), REPO_DLG_REFERENCE);
                     source = text(4);
                     target = text(5);
                     dlg_get_check(w, 4, &first_checked);
                     pf_harness_save_png(w, png("repo_reference_dialog").c_str());
                     // Checks item 5 within the radio group 4 to 5, which clears item 4. The click
                     // on the item then tells the handler, and the OK that follows gives 1 for the
                     // target.
                     dlg_check_one(w, 5, 4, 5);
                     click(5);
                     click(1);
                   },
                   [&] { cancelled = repo_reference_dialog(d()->db, model_db()); },
                   [] { click(2); }});
  EXPECT_EQ(source, "Untitled");
  EXPECT_EQ(target, "Model_1, 1.0");
  EXPECT_EQ(first_checked, 1);
  EXPECT_EQ(chosen, 1);
  EXPECT_EQ(cancelled, 2);
}

// The common-item verification: on the program's schema no model concept
// of its own is linked to common items, so the third box is disabled; OK
// stores the boxes, Cancel nothing.
TEST_F(RepoDialogTest, TheVerificationDialogKeepsItsBoxes) {
  // The settings are global to the program, so they are saved here and put back after the run;
  // otherwise later tests would start with this test's boxes.
  const repo_verify_settings saved = repo_verify;
  bool own_enabled = true;
  repo_verify_settings after_ok, after_cancel;
  with_repository({[] { window_command(REPO_CMD_UPDATE_REPOSITORY); },
                   [] { click(16); },
                   [&] {
                     HWND w = up();
                     EXPECT_EQ(template_of(w), REPO_DLG_VERIFY);
                     own_enabled = enabled(7);
                     pf_harness_save_png(w, png("repo_verify_dialog").c_str());
                     set_check(5, 1);
                     set_check(6, 1);
                     click(1);
                   },
                   [&] {
                     after_ok = repo_verify;
                     click(16);
                   },
                   [] {
                     // The stored value is 1 by now, so clearing the box before Cancel makes a
                     // wrongly stored state visible as 0.
                     set_check(5, 0);
                     click(2);
                   },
                   [&] {
                     after_cancel = repo_verify;
                     click(2);
                   }});
  repo_verify = saved;
  EXPECT_FALSE(own_enabled);
  EXPECT_EQ(after_ok.data_elements, 1);
  EXPECT_EQ(after_ok.characteristics, 1);
  EXPECT_EQ(after_ok.own_concept, 1) << "a disabled box keeps its setting";
  EXPECT_EQ(after_cancel.data_elements, 1);
}

// File > Save for Repository of the model window: after the verification
// dialog and the file's name, the representation file holds the shared
// relations only, with a component for the model's store that keeps the
// store's key; the model is left exactly as it was.
TEST_F(RepoDialogTest, SaveForRepositoryWritesTheModelsRepositoryView) {
  std::string before, after, store_key, component_key, component_name;
  // The counts start at 9 because 0 and 1 are both expected results; a count that was never taken
  // stands out.
  size_t components = 9, stores = 9, projects = 9, categories = 9;
  bool read_back = false;
  // Uses on_idle directly instead of with_repository, since saving needs the model alone and no
  // repository has to be made first.
  on_idle({[&] {
             name_model();
             const uint32_t model = model_db();
             bd_db_select(model);
             bd_value record;
             ASSERT_TRUE(repo_find_own_record(model, &record));
             bd_tx_begin();
             bd_value store;
             bd_call_ajouter(&store, rel("depot"));
             bd_value name = bd_value_text(type_of(att("depot", "nom")), "Orders");
             bd_call_modifier(&store, att("depot", "nom"), &name);
             bd_call_modifier(&store, att("depot", "le_repres_zelmor"), &record);
             bd_tx_end();
             store_key = key_of(store, "depot");
             // Taken after the store has been added and the transaction has ended, so only what
             // the save does can make a difference.
             before = bd_snapshot(false) + "#" + std::to_string(bd_ws.change_counter);
             // The command is posted, not sent, so this step ends before the dialogs open and the
             // following steps can answer them.
             PostMessage(fw_desktop, WM_COMMAND, WPARAM(522), 0);
           },
           press(REPO_DLG_VERIFY, 1),
           type_file("model.kor"),
           [&] {
             bd_db_select(model_db());
             // Taken before the file is read back, so the new data base that the reading creates
             // cannot influence it.
             after = bd_snapshot(false) + "#" + std::to_string(bd_ws.change_counter);
             const uint32_t current = bd_db_current();
             fic_ref f = fic_new(path("model.kor").c_str());
             const uint16_t kinds[] = {MODFILE_KIND_REPRESENTATION, 0};
             // The file is read into a data base of its own, beside the model, and 0 means that
             // the reading failed. The list of accepted kinds ends with 0.
             const uint32_t read = modfile_read(&f, schema_current_handle(), kinds, MODFILE_NAME_KOV,
                                                modfile_appl_password_read, nullptr, nullptr);
             fic_free(&f);
             read_back = read != 0;
             if (read) {
               bd_db_select(read);
               // Collects the live occurrences of a relation in the selected data base, which is
               // why the data base just read is selected first. A relation without a table gives
               // an empty list.
               auto live = [](const char *r) {
                 std::vector<bd_value> out;
                 mm_handle t = *bd_rel_occ_table(rel(r));
                 for (int32_t i = 0, n = t ? tab_count(t) : 0; i < n; ++i) {
                   mm_handle h = 0;
                   tab_read(t, i, &h, 1);
                   bd_value o = bd_value_occ(h);
                   if (h && bd_occ_state(&o) == 1) out.push_back(o);
                 }
                 return out;
               };
               const std::vector<bd_value> k = live("composante");
               components = k.size();
               // Without a component the key and name stay empty and the comparisons below fail,
               // instead of the first element being read from an empty list.
               if (!k.empty()) {
                 component_key = key_of(k[0], "composante");
                 component_name = mod_read_text(&k[0], att("composante", "nom"));
               }
               // The three counts are added up, so the sum is 0 only if each of the relations is
               // empty.
               stores = live("depot").size() + live("processus").size() + live("diagramme").size();
               projects = live("projet").size();
               categories = live("categ_comp").size();
               bd_call_db_destroy(read);
             }
             // Destroying the data base that was read may leave none selected, so the one that was
             // current before is selected again for the steps that follow.
             bd_db_select(current);
           },
           quit()});
  app_run();
  EXPECT_EQ(after, before) << "the model is left as it was";
  // Ends the test here if the file could not be read, because the counts below would still hold
  // their starting 9 and only hide the cause.
  ASSERT_TRUE(read_back);
  EXPECT_EQ(components, 1u);
  EXPECT_EQ(component_name, "Orders");
  // The component takes over the store's key, and that key is what ties the two together although
  // the store itself is not in the file.
  EXPECT_EQ(component_key, store_key);
  EXPECT_EQ(stores, 0u) << "no store, process or diagram of the model";
  EXPECT_EQ(projects, 1u);
  EXPECT_EQ(categories, 1u);
}

}  // namespace
}  // namespace app_test
