// Verify Integrity: the condition evaluator over a table of cases; every
// shipped rule names a predicate, a relation and an attribute the schema
// has; the dialog preselects the rules of a formalism; the levelling
// story's report written byte for byte through the dialog and the file
// dialog; a run that finds nothing deletes its file; a line longer than a
// stream line keeps its line break.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/env.h"
#include "base/stream.h"
#include "db/schema_access.h"
#include "db/schema_col.h"
#include "db/schema_lookup.h"
#include "framework/fw_item.h"
#include "framework/fw_list.h"
#include "framework/fw_registry.h"
#include "framework/fw_shell.h"
#include "model/app_run.h"
#include "model/mod_class.h"
#include "model/mod_verify.h"
#include "model/tests/levels/levels_fixture.h"
#include "notation/symb_db.h"
#include "platform/harness.h"
#include "platform/user.h"

namespace levels_test {
namespace {

class VerifyTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    answer_ = 4;  // OK to the report's box, No to saving at the end
    dir_ = std::filesystem::temp_directory_path() / ("levels_verify_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    AppTest::TearDown();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  std::filesystem::path dir_;
};

std::string file_bytes(const std::filesystem::path &p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<int32_t> selected(HWND dlg) {
  std::vector<int32_t> out;
  for (int32_t i = -1; lst_next_selected(dlg, MOD_VERIFY_LIST, i, &i);) out.push_back(i);
  return out;
}

// The rules preselected for Yourdon-DeMarco (and Gane-Sarson): all but the
// Merise ones (0, 1) and those of no formalism (5, 9).
std::vector<int32_t> gmy_rules() {
  std::vector<int32_t> out;
  for (int32_t k = 0; k < 25; ++k)
    if (k != 0 && k != 1 && k != 5 && k != 9) out.push_back(k);
  return out;
}

TEST_F(VerifyTest, TheEvaluatorOverATableOfConditions) {
  struct row {
    const char *text;
    uint16_t want;
  };
  std::vector<std::pair<std::string, uint16_t>> seen, want;
  on_idle({[&] {
    const uint32_t proc = sc32(rel("processus"), schema_col::COMP::numero);
    const uint32_t store = sc32(rel("depot"), schema_col::COMP::numero);
    auto w = open_documents();
    ASSERT_EQ(w.size(), 1u);
    bd_value context;
    {
      diag_context_hold c(w[0].second);
      context = one(c.get()->root, "repres_zelmor", "le_processus_contex");
    }
    // R0 7, R1 a process, R2 NULL.
    std::vector<mod_verify_reg> regs{mod_verify_number(7), mod_verify_occurrence(context), mod_verify_reg{}};
    const row rows[] = {
        {"", 1},                        // the stack starts with 1
        {"2 2 EQ", 1},                  {"1 2 EQ", 0},          {"1 2 NE", 1},
        {"3 2 GT", 1},                  {"2 3 GT", 0},          {"2 2 GT", 0},
        {"2 2 GE", 1},                  {"2 3 LT", 1},          {"3 3 LE", 1},
        {"4294967295 1 GT", 1},         // unsigned
        {"1 0 AND", 0},                 {"1 1 AND", 1},         {"1 0 OR", 1},
        {"0 NOT", 1},                   {"5 NOT", 0},           {"NULL", 0},
        {"F", 0},                       {"T", 1},               {"E", 0},  // a missing operand counts 0
        {"2 2 EXACT", 1},               {"1 1 ALSO", 1},        {"0 1 OTHER", 1},
        {"NU", 0},                      {"1 NOPE", 0},
        {"65537", 1},                   // the low 16 bits
        {"R0", 7},                      {"R0 7 EQ", 1},         {"R2", 0},
        {"R2 NULL EQ", 1},              {"R9", 0},              // no such register
        {"R1 processus EQ", 1},         {"R1 depot EQ", 0},
        {"0 ; 1", 0},                   {"? 4 # 5", 5},         // unknown tokens skipped
    };
    for (const row &r : rows) {
      seen.push_back({r.text, mod_verify_condition(regs, r.text)});
      want.push_back({r.text, r.want});
    }
    // Concept names push their numbers.
    seen.push_back({"processus", mod_verify_condition({}, "processus")});
    want.push_back({"processus", uint16_t(proc & 0xFFFF)});
    seen.push_back({"depot", mod_verify_condition({}, "depot")});
    want.push_back({"depot", uint16_t(store & 0xFFFF)});
    size_t next = 0;
    mod_verify_condition({}, "R0 ; R1 ; x", &next);
    seen.push_back({"next", uint16_t(next)});
    want.push_back({"next", 5});
    PostMessage(fw_desktop, WM_CLOSE, 0, 0);
  }});
  app_run();
  EXPECT_EQ(seen, want);
}

// Every rule names one of the predicates, a relation of the schema and, for
// is_attr_null, one of its attributes.
TEST_F(VerifyTest, EveryShippedRuleResolves) {
  std::vector<std::string> bad;
  int16_t count = 0;
  on_idle({[&] {
    count = mod_verify_rule_count();
    const std::vector<std::string> predicates = {"is_attr_null",     "is_name_default", "is_represented",
                                                 "enum_flux",        "enum_flux_by_obj", "nb_occurrences",
                                                 "is_flux_in_hierarchy"};
    for (int16_t k = 0; k < count; ++k) {
      char text[512] = {};
      env_table_string(text, sizeof text, uint16_t(MOD_VERIFY_DIALOG), uint16_t(2 * k + 1));
      std::istringstream in(text);
      std::string letters, predicate, relation, attr;
      in >> letters >> predicate >> relation >> attr;
      if (std::find(predicates.begin(), predicates.end(), predicate) == predicates.end()) bad.push_back(text);
      else if (!rel(relation.c_str())) bad.push_back(text);
      else if (predicate == "is_attr_null" && !att(relation.c_str(), attr.c_str())) bad.push_back(text);
    }
    PostMessage(fw_desktop, WM_CLOSE, 0, 0);
  }});
  app_run();
  EXPECT_EQ(count, 25);
  EXPECT_TRUE(bad.empty()) << bad.front();
}

// The levelling story: two processes, a store, an entity, two flows, 1
// exploded; Verify with the rules preselected writes the report.
TEST_F(VerifyTest, TheLevellingStoryReport) {
  const std::string crlf = "\r\n";
  auto line = [&](const std::string &s) { return s + crlf; };
  const std::string want =
      line("Processes without a name") + line("    In diagram \"Context\"") + line("        1") + line("        2") +
      crlf + crlf + line("Data stores with default name") + line("    S-1") + crlf + crlf +
      line("External entities with default name") + line("    EE-1") + crlf + crlf +
      line("Orphan processes (not linked to an object)") + line("    In diagram \"Context\"") + line("        2") +
      crlf + crlf + line("Flows linked to only one object") + line("    In diagram \"1\"") +
      line("        \"\" --> \"S-1\", F-3 ") + line("        \"EE-1\" --> \"\", F-4 ") + crlf + crlf +
      line("Processes without input flows") + line("    In diagram \"Context\"") + line("        2") + crlf + crlf +
      line("Processes without output flows") + line("    In diagram \"Context\"") + line("        2") + crlf + crlf +
      line("Data stores without output flows") + line("    S-1") + crlf + crlf +
      line("There is no external entity with an input flow") + crlf +
      line("Flows not in the hierarchy of the process to which they are linked") + line("    In diagram \"Context\"") +
      line("        \"EE-1\" --> \"1\", F-1 ") + line("        \"1\" --> \"S-1\", F-2 ") + crlf + crlf;
  const std::filesystem::path out = dir_ / "VERIFY";
  std::vector<int32_t> preselected;
  std::string prompt, proposed;
  on_idle({[&] {
             auto w = open_documents();
             ASSERT_EQ(w.size(), 1u);
             {
               diag_context_hold c(w[0].second);
               draw_story(c.get());
               tool_at(c.get(), 2003, {4000, -5000});
             }
             fw_activate(0, w[0].first);
             fm_message m = fm_make(FM_MENU);
             m.menu.action = 1551;
             fw_send(w[0].first, &m);
             PostMessage(fw_desktop, WM_CLOSE, 0, 0);
           },
           [&] {
             HWND dlg = GetActiveWindow();
             preselected = selected(dlg);
             pf_harness_pump();
             pf_harness_save_screen_png(mm_stress_flags() ? "levels_verify.stress.png" : "levels_verify.png");
             click_item(dlg, MOD_VERIFY_GO);
           },
           [&] {
             HWND files = GetActiveWindow();
             char t[128] = {};
             GetWindowText(files, t, sizeof t);
             prompt = t;
             GetWindowText(dlg_item(files, 3), t, sizeof t);
             proposed = t;
             dlg_set_text(files, 3, out.string().c_str());
             pf_harness_key(VK_RETURN);
           }});
  app_run();
  EXPECT_EQ(preselected, gmy_rules());
  EXPECT_EQ(prompt, "Output file name:");
  EXPECT_EQ(proposed, "VERIFY.TXT") << "the file dialog's extension after the default name";
  EXPECT_EQ(file_bytes(dir_ / "VERIFY.TXT"), want);
  ASSERT_FALSE(boxes_.empty());
  EXPECT_EQ(boxes_[0], "Verification completed. Model has errors. Please consult the integrity report.");
}

// Only rule 10 chosen (after the Merise selection), on a model where no
// store is linked to a store: the file is gone and the model is correct.
TEST_F(VerifyTest, ARunThatFindsNothingDeletesItsFile) {
  const std::filesystem::path out = dir_ / "VERIFY";
  std::vector<int32_t> merise;
  on_idle({[&] {
             auto w = open_documents();
             ASSERT_EQ(w.size(), 1u);
             {
               diag_context_hold c(w[0].second);
               draw_story(c.get());
             }
             fw_activate(0, w[0].first);
             fm_message m = fm_make(FM_MENU);
             m.menu.action = 1551;
             fw_send(w[0].first, &m);
             PostMessage(fw_desktop, WM_CLOSE, 0, 0);
           },
           [&] {
             HWND dlg = GetActiveWindow();
             fm_message p = fm_make(FM_POPUP);
             p.popup.item = MOD_VERIFY_FORMALISM;
             p.popup.elem = MOD_VERIFY_MENU + 2;  // Merise
             fw_send(dlg, &p);
             merise = selected(dlg);
             lst_select(dlg, MOD_VERIFY_LIST, -1, 0);
             lst_select(dlg, MOD_VERIFY_LIST, 10, 1);
             click_item(dlg, MOD_VERIFY_GO);
           },
           [&] {
             HWND files = GetActiveWindow();
             dlg_set_text(files, 3, out.string().c_str());
             pf_harness_key(VK_RETURN);
           }});
  app_run();
  std::vector<int32_t> want = gmy_rules();
  want.insert(want.begin(), {0, 1});
  EXPECT_EQ(merise, want);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "VERIFY.TXT"));
  EXPECT_FALSE(std::filesystem::exists(out));
  ASSERT_FALSE(boxes_.empty());
  EXPECT_EQ(boxes_[0], "Verification completed. Model is correct.");
}

// A store without a symbol and with a 240-character name: its line is cut
// before the line break, which stays; the next line starts on its own.
TEST_F(VerifyTest, ALongFindingKeepsItsLineBreak) {
  std::string text;
  const std::string name(240, 'n');
  on_idle({[&] {
    auto w = open_documents();
    ASSERT_EQ(w.size(), 1u);
    bd_value model;
    {
      diag_context_hold c(w[0].second);
      model = c.get()->root;
    }
    for (const std::string &n : {name, std::string("short")}) {
      bd_value s;
      bd_tx_begin();
      bd_call_ajouter(&s, rel("depot"));
      symb_db::write_text(&s, att("depot", "nom"), n.c_str());
      symb_db::write_value(&s, att("depot", "le_repres_zelmor"), model);
      bd_tx_end();
    }
    mod_verify_context ctx{model, one(model, "repres_zelmor", "le_processus_contex")};
    stream_record s{};
    ASSERT_EQ(stream_open(&s, STREAM_MEMORY, 0, stream_none(), nullptr), 0);
    mod_verify_rule(&s, &ctx, 7);  // Data stores not graphically present
    mm_handle h = 0;
    s.cls->close(&s, stream_out_handle(&h));
    if (h) {
      text.assign(static_cast<const char *>(mm_deref(h, 0)));
      mm_free(h, 0);
    }
    PostMessage(fw_desktop, WM_CLOSE, 0, 0);
  }});
  app_run();
  const std::string cut = "    " + name.substr(0, 238 - 4);
  EXPECT_EQ(text, "Data stores not graphically present\r\n" + cut + "\r\n    short\r\n\r\n\r\n");
}

}  // namespace
}  // namespace levels_test
