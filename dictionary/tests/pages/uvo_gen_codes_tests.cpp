// Coded Names Generation: the coded name of a name, the uniqueness
// counter, the concepts and their owners, complete and partial runs on the
// project's dictionary, the dialog's enable rule, and one Undo.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "db/schema_access.h"
#include "db/schema_col.h"
#include "db/schema_lookup.h"
#include "dictionary/tests/pages/uvo_page_fixture.h"
#include "dictionary/uvo_gen_codes.h"
#include "framework/fw_item.h"
#include "framework/fw_registry.h"
#include "framework/fw_shell.h"
#include "model/mod_class.h"
#include "notation/symb_db.h"
#include "platform/harness.h"
#include "platform/user.h"

namespace uvo_pages {
namespace {

using namespace schema_col;

// Words are cut to per_word characters, upper-cased and joined by the replacement, so "Customer
// order number" at 3 gives CUS, ORD and NUM. The other rows hold the edges: "!!!" has nothing to
// keep and gives "A", two blanks give two separators, accented Latin-1 letters lose their accents,
// and a maximum of 4 gives CUS with no separator left at the end.
TEST(CodedName, TheCodedNameOfAName) {
  struct row {
    const char *name;
    uint16_t maximum, per_word;
    char replacement;
    const char *coded;
  } rows[] = {
      {"Customer order number", 18, 3, '_', "CUS_ORD_NUM"},
      {"!!!", 18, 3, '_', "A"},
      {"Customer order", 4, 3, '_', "CUS"},
      {"A  B", 18, 3, '_', "A__B"},
      {"\xC9t\xE9 pr\xE9vu", 18, 3, '_', "ETE_PRE"},
      {"Customer order number", 18, 3, ' ', "CUS ORD NUM"},
      {"Project1", 18, 3, '_', "PRO"},
      {"order", 18, 1, '_', "O"},
  };
  for (const row &r : rows)
    EXPECT_EQ(uvo_coded_name_base(r.name, r.maximum, r.per_word, r.replacement), r.coded) << r.name;
}

// A free base comes back unchanged. Otherwise the first free number is appended, and the base
// gives up characters when the total would pass the maximum. CUS_ORD_NUM has 11 characters, so
// with 1 to 9 taken the answer is the 13-character CUS_ORD_NUM10 under a maximum of 18. Under a
// maximum of 12 the base is cut to 10 characters, which gives CUS_ORD_NU10.
TEST(CodedName, TheCounterReplacesTheTailAndEndsAt9999) {
  std::set<std::string> taken{"CUS_ORD_NUM"};
  for (int n = 1; n <= 9; ++n) taken.insert("CUS_ORD_NUM" + std::to_string(n));
  auto in = [&](const std::string &t) { return taken.count(t) > 0; };
  EXPECT_EQ(uvo_coded_name_unique("CUS_ORD_NUM", 18, in), "CUS_ORD_NUM10");
  EXPECT_EQ(uvo_coded_name_unique("CUS_ORD_NUM", 12, in), "CUS_ORD_NU10");
  EXPECT_EQ(uvo_coded_name_unique("FREE", 12, in), "FREE");
  // Every candidate taken: the name stays and the run goes on.
  int asked = 0;
  EXPECT_EQ(uvo_coded_name_unique("X", 18, [&](const std::string &) { return ++asked > 0; }), "X");
  // The plain name is asked for once and the counters 1 to 9999 once each, which makes 10000
  // questions.
  EXPECT_EQ(asked, 10000);
}

class CodedNamesTest : public UvoPageTest {
 protected:
  // Creates an occurrence owned by the test project, so it has to run inside commit. Without a
  // coded argument nom_code is not written, and coded() then reads "NULL".
  bd_value named(const char *relation, const char *name, const char *coded = nullptr) {
    bd_value o;
    bd_call_ajouter(&o, rel(relation));
    symb_db::write_text(&o, att(relation, "nom"), name);
    if (coded) symb_db::write_text(&o, att(relation, "nom_code"), coded);
    symb_db::write_value(&o, att(relation, "le_projet"), project_);
    return o;
  }
  // The relation comes from the occurrence itself, so the same helper reads items, domains and the
  // project.
  std::string coded(const bd_value &o) {
    mm_handle h = o.h1();
    bd_value v = symb_db::read(&o, schema_relation_attr_by_name(bd_occ_relation(&h), "nom_code"));
    return v.null1 ? "NULL" : mod_text_of(v);
  }
  // The whole run sits in one commit, which is what lets a single Undo take it back.
  void generate(bool partial, uint16_t maximum = 18) {
    uvo_coded_name_params p;
    p.partial = partial;
    p.maximum = maximum;
    commit([&] { uvo_coded_name_generate(&project_, p); });
  }
};

TEST_F(CodedNamesTest, TheProjectsConceptsAndTheirOwners) {
  std::vector<std::string> got;
  // Each concept becomes one string: relation, then + when its coded names must be unique or -
  // when not, then the owner. "caract+composante" thus means unique among the characteristics of
  // one component.
  for (const uvo_coded_name_concept &c : uvo_coded_name_concepts(&project_))
    got.push_back(std::string(sc_str(c.relation, COMP::nom)) + (c.unique ? "+" : "-") + sc_str(c.owner, COMP::nom));
  EXPECT_EQ(got, (std::vector<std::string>{"projet-projet", "type_base+projet", "domaine+projet", "item_commun+projet",
                                           "structure+projet", "sous_struct-noeud_struct", "autre_repres+projet",
                                           "composante+projet", "caract+composante"}));
}

TEST_F(CodedNamesTest, CompleteRunsMakeNamesUniqueUnderTheirOwner) {
  bd_value a, b, d1, d2;
  commit([&] {
    a = named("item_commun", "Customer order number");
    // The second blank is deliberate: it yields CUS__ORD_NUM, which differs from the first item's
    // name and needs no counter.
    b = named("item_commun", "Customer  order number");
    d1 = named("domaine", "Cust number");
    d2 = named("domaine", "Cust numeric");
  });
  generate(false);
  EXPECT_EQ(coded(a), "CUS_ORD_NUM");
  EXPECT_EQ(coded(b), "CUS__ORD_NUM");
  EXPECT_EQ(coded(d1), "CUS_NUM");
  // "Cust number" and "Cust numeric" both shorten to CUS_NUM, so the second domain takes the
  // counter 1.
  EXPECT_EQ(coded(d2), "CUS_NUM1");
  EXPECT_EQ(coded(project_), "PRO");
  // Complete again recomputes the same names.
  generate(false);
  // Still 1 and not 2: a complete run does not treat the names left by the previous run as taken.
  EXPECT_EQ(coded(d2), "CUS_NUM1");
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(CodedNamesTest, PartialRunsKeepNamesAndAvoidThemIgnoringCase) {
  bd_value kept, fresh, none;
  commit([&] {
    // The existing coded name is in lower case on purpose. It must survive the partial run as
    // typed, yet still block CUS_ORD_NUM for the next item.
    kept = named("item_commun", "Something else", "cus_ord_num");
    fresh = named("item_commun", "Customer order number");
    none = named("item_commun", "Quantity");
  });
  generate(true);
  EXPECT_EQ(coded(kept), "cus_ord_num");
  EXPECT_EQ(coded(fresh), "CUS_ORD_NUM1");
  EXPECT_EQ(coded(none), "QUA");
  run([] { bd_undo_handler(); });
  // Undo brings back the null that stood there before the run, not an empty text.
  EXPECT_EQ(coded(fresh), "NULL");
  EXPECT_EQ(coded(kept), "cus_ord_num");
}

TEST_F(CodedNamesTest, TheDialogEnablesGenerateForValidLengthsOnly) {
  std::vector<std::pair<std::string, int16_t>> seen;
  // The steps are queued before the dialog is opened further down, and they end by cancelling it
  // so that the call can return.
  on_idle({[&] {
    HWND d = GetActiveWindow();
    pf_harness_save_png(d, "dict_coded_names.png");
    char replacement[8] = {};
    dlg_get_text(d, 9, replacement, sizeof replacement);
    EXPECT_STREQ(replacement, "_");
    // ... and it shows: the underscore leaves ink inside the field.
    HWND field = GetDlgItem(d, 9);
    RECT fr;
    GetClientRect(field, &fr);
    // Counts pure black pixels, leaving out a one-pixel edge so that a border is not taken for the
    // character.
    int ink = 0;
    for (int x = 1; x < fr.right - 1; ++x)
      for (int y = 1; y < fr.bottom - 1; ++y) ink += pf_harness_pixel(field, x, y) == 0x000000u;
    EXPECT_GT(ink, 0) << "the replacement character is not drawn";
    // The rows stand on both sides of each limit: 3 and 4, then 240 and 241 for the maximum; 0 and
    // 1, then 18 and 19 for the characters per word when the maximum is 18.
    struct row {
      const char *maximum, *per_word;
      int16_t enabled;
    } rows[] = {{"3", "1", 0}, {"4", "1", 1}, {"240", "3", 1}, {"241", "3", 0},
                {"18", "0", 0}, {"18", "1", 1}, {"18", "18", 1}, {"18", "19", 0}};
    for (const row &r : rows) {
      dlg_set_text(d, 10, r.maximum);
      dlg_set_text(d, 12, r.per_word);
      // Tells the dialog that field 12 was acted on, so that the button's state is checked after
      // it has handled the new texts.
      fm_message m = fm_make(FM_ACTION);
      m.action.action = 12;
      fw_send(d, &m);
      EXPECT_EQ(dlg_is_item_enabled(d, 1), r.enabled) << r.maximum << " " << r.per_word;
    }
    fm_message c = fm_make(FM_ACTION);
    c.action.action = 2;
    fw_send(d, &c);
  }});
  run([&] { uvo_coded_names(&project_); });
  EXPECT_TRUE(boxes_.empty()) << "Cancel shows nothing";
  // No coded name was written, so trying out valid lengths did not start a run.
  EXPECT_EQ(coded(project_), "NULL");
}

}  // namespace
}  // namespace uvo_pages
