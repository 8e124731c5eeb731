// Generate Base Types and Domains: the catalogues of the systems in both
// forms, what a run adds and reports, coded names already used, domains
// reusing base types, Cancel, and one Undo for a run.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/schema_col.h"
#include "dictionary/tests/pages/uvo_page_fixture.h"
#include "dictionary/uvo_gen_types.h"
#include "framework/fw_item.h"
#include "framework/fw_menu.h"
#include "framework/fw_registry.h"
#include "framework/fw_shell.h"
#include "model/mod_class.h"
#include "notation/symb_db.h"
#include "platform/harness.h"
#include "platform/user.h"

namespace uvo_pages {
namespace {

// Reads the base types and domains back from project_ through its links and runs the generator
// inside a committed transaction. Each test starts with a new project from the fixture, so counts
// begin at zero unless the test adds types itself.
class BaseTypesTest : public UvoPageTest {
 protected:
  struct made {
    std::string name, coded;
    bool uniform;
    bool operator==(const made &) const = default;
  };
  // Reads the links anew at every call, so the result follows an undo or redo. number() gives -1
  // for a null valeur_unif, so such a type counts as not uniform.
  std::vector<made> types() {
    std::vector<made> out;
    for (const bd_value &t : mod_links(&project_, att("projet", "les_type_base")))
      out.push_back({mod_read_text(&t, att("type_base", "nom")), mod_read_text(&t, att("type_base", "nom_code")),
                     number(t, att("type_base", "valeur_unif")) > 0});
    return out;
  }
  std::vector<std::string> domain_names() {
    std::vector<std::string> out;
    for (const bd_value &d : mod_links(&project_, att("projet", "les_domaine")))
      out.push_back(mod_read_text(&d, att("domaine", "nom")));
    return out;
  }
  // The lambda fills c by reference, and the report is built after the transaction has ended. With
  // domains false the report has no domain sentence but keeps the blank after the first one, which
  // is why expected texts such as "8 base types added. " end in a space.
  std::string generate(uint16_t dbms, bool abbreviated, bool domains) {
    uvo_base_type_params p;
    p.dbms = dbms;
    p.abbreviated = abbreviated;
    p.domains = domains;
    uvo_base_type_counts c;
    commit([&] { c = uvo_base_types_generate(&project_, p); });
    return uvo_base_type_report(c, domains);
  }
};

TEST(BaseTypeName, FullAndAbbreviatedForms) {
  struct row {
    const char *entry, *full, *abbreviated;
  } rows[] = {{"CHAR[ACTER]", "CHARACTER", "CHAR"}, {"LONG[ VARCHAR]", "LONG VARCHAR", "LONG"},
              {"VARCHAR[ACTER]", "VARCHARACTER", "VARCHAR"}, {"DATE", "DATE", "DATE"}};
  // The bracketed part of an entry is optional: the full form drops only the brackets, the
  // abbreviated form drops what they enclose as well. In "LONG[ VARCHAR]" the blank is inside the
  // brackets, so the short form is "LONG" with no trailing blank.
  for (const row &r : rows) {
    EXPECT_EQ(uvo_base_type_name(r.entry, false), r.full);
    EXPECT_EQ(uvo_base_type_name(r.entry, true), r.abbreviated);
  }
}

// Every system's catalogue: entries, how many of fixed length, and the
// abbreviated names that differ from the full ones.
TEST_F(BaseTypesTest, EverySystemsCatalogue) {
  // The names in differing must stand in catalogue order, because they are compared as a whole
  // vector. An empty list means that both forms give the same names.
  struct row {
    uint16_t dbms;
    size_t count, uniform;
    std::vector<std::string> differing;  // abbreviated names that differ
  } rows[] = {
      {0, 8, 4, {"CHAR", "DEC", "INT"}},        {1, 10, 7, {"CHAR", "DEC", "INT"}},
      {2, 16, 9, {"CHAR", "DEC", "INT"}},       {3, 15, 13, {"CHAR"}},
      {4, 14, 8, {"CHAR", "DEC", "INT"}},       {5, 8, 4, {}},
      {6, 9, 5, {}},                            {7, 14, 4, {}},
      {8, 8, 4, {"CHAR", "DEC", "INT"}},        {9, 16, 9, {"CHAR", "DEC", "INT"}},
      {10, 18, 14, {}},                         {11, 18, 14, {}},
      {12, 11, 6, {"DEC", "INT"}},              {13, 14, 10, {"INT"}},
      {14, 13, 8, {"CHAR", "VARCHAR", "DEC", "INT"}}, {15, 14, 10, {"DEC", "INT", "LONG"}},
  };
  for (const row &r : rows) {
    // Two new projects for each system: a name already in a project is not added again, so a
    // shared project would lower the counts of later systems and mix the two forms.
    bd_value full_project, abbreviated_project;
    commit([&] {
      bd_call_ajouter(&full_project, rel("projet"));
      bd_call_ajouter(&abbreviated_project, rel("projet"));
    });
    uvo_base_type_params p;
    p.dbms = r.dbms;
    commit([&] { uvo_base_types_generate(&full_project, p); });
    p.abbreviated = 1;
    commit([&] { uvo_base_types_generate(&abbreviated_project, p); });
    // Returns the names in link order and resets *uniform before counting, so one lambda serves
    // both projects.
    auto names = [&](const bd_value &project, size_t *uniform) {
      std::vector<std::string> out;
      *uniform = 0;
      for (const bd_value &t : mod_links(&project, att("projet", "les_type_base"))) {
        out.push_back(mod_read_text(&t, att("type_base", "nom")));
        if (number(t, att("type_base", "valeur_unif")) > 0) ++*uniform;
      }
      return out;
    };
    size_t uniform = 0, uniform_a = 0;
    std::vector<std::string> full = names(full_project, &uniform), abbreviated = names(abbreviated_project, &uniform_a);
    EXPECT_EQ(full.size(), r.count) << r.dbms;
    EXPECT_EQ(uniform, r.uniform) << r.dbms;
    // Fatal, because the loop below indexes both vectors with the same i. It pairs names by
    // position, so both runs must produce their types in the same order.
    ASSERT_EQ(abbreviated.size(), full.size()) << r.dbms;
    std::vector<std::string> differing;
    for (size_t i = 0; i < full.size(); ++i)
      if (full[i] != abbreviated[i]) differing.push_back(abbreviated[i]);
    EXPECT_EQ(differing, r.differing) << r.dbms;
  }
}

TEST_F(BaseTypesTest, ReportsWhatARunAdded) {
  EXPECT_EQ(generate(2, false, true), "16 base types added. 16 domains added.");
  // The same choices again find every name present, so nothing is added and the report says "No"
  // in place of a number. The count of 16 domains below then shows that the second run made no
  // duplicates.
  EXPECT_EQ(generate(2, false, true), "No base types added. No domains added.");
  std::vector<std::string> d = domain_names();
  ASSERT_EQ(d.size(), 16u);
  // A domain is linked to the base type of its name.
  for (const bd_value &dom : mod_links(&project_, att("projet", "les_domaine"))) {
    // The link must be checked for null before its name is read, or a domain without a base type
    // would be compared through an empty link.
    bd_value t = mod_link(&dom, att("domaine", "le_type_base"));
    ASSERT_FALSE(t.null1);
    EXPECT_EQ(mod_read_text(&t, att("type_base", "nom")), mod_read_text(&dom, att("domaine", "nom")));
  }
}

// Names are matched across systems. System 0 has 8 entries and system 2 has 16; after the first
// run, only 16 - 8 = 8 are new, so all of system 0's names are also in system 2. All 18 of system
// 10 are then added, which shows that the match is case sensitive.
TEST_F(BaseTypesTest, ASecondSystemAddsOnlyItsNewNames) {
  EXPECT_EQ(generate(0, false, false), "8 base types added. ");
  EXPECT_EQ(generate(2, false, false), "8 base types added. ");
  EXPECT_EQ(generate(0, false, false), "No base types added. ");
  // SQL Server's lower-case names are new beside DB2's.
  EXPECT_EQ(generate(10, false, false), "18 base types added. ");
}

TEST_F(BaseTypesTest, AUsedCodedNameGivesNoCodedNameAndDomainsReuseBaseTypes) {
  // This type's name, "Text", differs from the generated name DATE, but its coded name is DATE.
  // The generated type is therefore still added, and only its coded name is in conflict.
  bd_value other;
  commit([&] {
    bd_call_ajouter(&other, rel("type_base"));
    symb_db::write_text(&other, att("type_base", "nom"), "Text");
    symb_db::write_text(&other, att("type_base", "nom_code"), "DATE");
    symb_db::write_value(&other, att("type_base", "le_projet"), project_);
  });
  generate(5, false, false);  // DBase IV: DATE among them
  bool found = false;
  for (const bd_value &t : mod_links(&project_, att("projet", "les_type_base")))
    if (mod_read_text(&t, att("type_base", "nom")) == "DATE") {
      found = true;
      // Read as a value and not as text, so that the null flag itself can be tested.
      bd_value code = symb_db::read(&t, att("type_base", "nom_code"));
      EXPECT_TRUE(code.null1);
    }
  EXPECT_TRUE(found);
  // Counted before the second run, which must make 8 domains without adding types. DATE is among
  // those reused although its coded name is null, so the base type is found by its name.
  size_t before = types().size();
  EXPECT_EQ(generate(5, false, true), "No base types added. 8 domains added.");
  EXPECT_EQ(types().size(), before);
}

TEST_F(BaseTypesTest, TheDialogCancelChangesNothingAndOneUndoTakesARunBack) {
  // Cancel.
  on_idle({[&] {
    // These steps are queued before the dialog is opened and run while it waits for input; the
    // active window is then the dialog itself. Action 2 cancels and action 1 confirms.
    HWND d = GetActiveWindow();
    pf_harness_save_png(d, "dict_base_types.png");
    fm_message m = fm_make(FM_ACTION);
    m.action.action = 2;
    fw_send(d, &m);
  }});
  run([&] { uvo_generate_base_types(fw_desktop, &project_, 2); });
  EXPECT_TRUE(types().empty());
  EXPECT_TRUE(boxes_.empty());
  // DB2 with domains through the dialog, then Undo and Redo.
  on_idle({[&] {
    HWND d = GetActiveWindow();
    dlg_set_check(d, 6, 1);
    fm_message m = fm_make(FM_ACTION);
    m.action.action = 1;
    fw_send(d, &m);
  }});
  run([&] { uvo_generate_base_types(fw_desktop, &project_, 2); });
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0], "16 base types added. 16 domains added.");
  EXPECT_EQ(types().size(), 16u);
  // A single undo must empty both lists, so base types and domains have to be written in one
  // transaction. If they were split in two, one of the lists would still be filled here.
  run([] { bd_undo_handler(); });
  EXPECT_TRUE(types().empty());
  EXPECT_TRUE(domain_names().empty());
  run([] { bd_redo_handler(); });
  EXPECT_EQ(types().size(), 16u);
  EXPECT_EQ(domain_names().size(), 16u);
}

TEST_F(BaseTypesTest, TheDialogsPopupChoosesTheSystem) {
  on_idle({[&] {
             HWND d = GetActiveWindow();
             char caption[64] = {};
             dlg_get_text(d, 4, caption, sizeof caption);
             EXPECT_STREQ(caption, "DB2");
             fm_message m = fm_make(FM_POPUP);
             m.popup.item = 4;
             // Popup elements are numbered 100 plus the system's number, so 115 selects system 15,
             // whose catalogue has the 14 entries reported below.
             m.popup.elem = 100 + 15;  // SQLBase
             fw_send(d, &m);
             dlg_get_text(d, 4, caption, sizeof caption);
             EXPECT_STREQ(caption, "SQLBase");
             // Check box 5 asks for abbreviated names. System 15 has "LONG" only in that form, so
             // finding it below shows that both the popup's choice and the check box reached the
             // generator.
             dlg_set_check(d, 5, 1);
             fm_message g = fm_make(FM_ACTION);
             g.action.action = 1;
             fw_send(d, &g);
           }});
  run([&] { uvo_generate_base_types(fw_desktop, &project_, 2); });
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0], "14 base types added. ");
  bool long_type = false;
  for (const made &m : types()) long_type = long_type || m.name == "LONG";
  EXPECT_TRUE(long_type);
}

}  // namespace
}  // namespace uvo_pages
