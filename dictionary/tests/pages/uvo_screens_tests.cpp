// The dictionary's screen procedures: the column formatters, the project
// page's concept statistics and what redraws them, the representation
// list provider, the component page's data structure row and the filters
// of the attaching choosers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/tab.h"
#include "base/txt.h"
#include "db/schema_access.h"
#include "db/schema_col.h"
#include "db/schema_lookup.h"
#include "dictionary/tests/pages/uvo_page_fixture.h"
#include "dictionary/uvo_screens.h"
#include "dictionary/uvo_struct.h"
#include "framework/fw_item.h"
#include "framework/fw_list.h"
#include "framework/fw_shell.h"
#include "model/app_func.h"
#include "model/app_run.h"
#include "model/app_services.h"
#include "model/mod_class.h"
#include "notation/symb_db.h"
#include "platform/harness.h"
#include "platform/user.h"
#include "screens/ecran.h"

namespace uvo_pages {
namespace {

using namespace schema_col;

// Gives a relation's number in the schema, which the representation formatters below take as their
// value.
uint32_t numero(const char *relation) { return sc32(rel(relation), COMP::numero); }

TEST_F(UvoPageTest, FormattersGiveTheirListsTexts) {
  using fmt = void (*)(char *, const void *);
  // The formatters get a pointer to raw value data, not the value itself, so one table can drive
  // them all. The numbers of the relations are looked up at run time and not written out.
  struct row {
    fmt f;
    uint32_t value;
    const char *text;
  } rows[] = {
      {categ_struc_to_str, 0, "Data Structures"},
      {categ_struc_to_str, 1, "Characteristics"},
      {cat_rep_to_str, numero("autre_repres"), ""},
      {cat_rep_to_str, numero("repres_zelmor"), "ZM"},
      {type_rep_to_str, numero("autre_repres"), ""},
      {type_rep_to_str, numero("repres_zelmor"), "ZELMORANT "},
      {cat_comp_to_str_l, 0, ""},
      {cat_comp_to_str_l, 1, "ZM"},
      {cat_comp_to_str_p, 0, ""},
      {cat_comp_to_str_p, 1, "ZELMORANT "},
      {n_cat_to_str_itc, 2, "Data Structure"},
      {n_cat_to_str_itc, 1, "Common Item"},
      {n_cat_to_ss_don, 2, "Substructure Name"},
      {n_cat_to_ss_don, 1, "Data Element Name"},
  };
  for (const row &r : rows) {
    uint8_t data[16] = {};
    std::memcpy(data, &r.value, 4);
    char out[VAL_TEXT_SIZE];
    // Filled with 'x' so that a formatter expected to give an empty text has to write the
    // terminator itself; if it wrote nothing, the comparison with "" would fail.
    std::memset(out, 'x', sizeof out);
    r.f(out, data);
    EXPECT_STREQ(out, r.text) << r.value;
  }
  // A qualified name shows with "/" between its components.
  mm_handle path = 0;
  // Names alternate with numbers, separated by 0x7F, and the numbers 2 and 1 must not appear in
  // the shown text. The literals are split because a hex escape takes every hex digit after it:
  // "\x7F2" would be read as one escape and not as a separator followed by 2.
  std::string q = std::string("ORDER") + "\x7F" "2" "\x7F" "LINE" "\x7F" "1" "\x7F" "QTY";
  str_to_chaine(&path, q.c_str());
  uint8_t data[16] = {};
  // The value data holds the handle of the chain, not its characters. The test made the chain, so
  // it also frees it at the end.
  std::memcpy(data, &path, 4);
  char out[VAL_TEXT_SIZE] = {};
  n_sous_struct_to_str(out, data);
  EXPECT_STREQ(out, "ORDER/LINE/QTY");
  mm_free(path, 1);
}

class StatsTest : public UvoPageTest {
 protected:
  // Needs an open transaction, so the tests call it inside commit.
  bd_value domain(const bd_value &project, const char *name) {
    bd_value d;
    bd_call_ajouter(&d, rel("domaine"));
    symb_db::write_text(&d, att("domaine", "nom"), name);
    symb_db::write_value(&d, att("domaine", "le_projet"), project);
    return d;
  }
  // The list's update rectangle in rows, {-1, -1} when none.
  std::pair<int, int> invalid_rows(HWND page) {
    HWND list = dlg_item(page, 10);
    RECT r{};
    if (!GetUpdateRect(list, &r, FALSE)) return {-1, -1};
    int h = int(SendMessage(list, LB_GETITEMHEIGHT, 0, 0));
    // The rectangle's bottom is exclusive, hence the - 1. With rows 16 high, an update from 16 to
    // 32 gives 16 / 16 = 1 and 31 / 16 = 1, row 1 alone; without the - 1 it would seem to reach
    // row 2.
    return {r.top / h, (r.bottom - 1) / h};
  }
  void validate(HWND page) {
    // Pending messages are handled first, because they may still invalidate rows. The list is then
    // marked as valid, so that the next reading shows only what the next change caused.
    pf_harness_pump();
    ValidateRect(dlg_item(page, 10), nullptr);
  }
};

// Each step validates the list, commits one change and reads the update rectangle. Row 0 counts
// common items and row 1 domains, so the expected pair names the one row that may be redrawn. The
// other project's domain must leave the list untouched, which shows that the watch looks at the
// owner and not only at the relation.
TEST_F(StatsTest, TheProjectPageCountsConceptsAndRedrawsOnlyTheRowOfItsChange) {
  bd_value other, item;
  commit([&] {
    bd_call_ajouter(&other, rel("projet"));
    symb_db::write_text(&other, att("projet", "nom"), "Other");
    domain(project_, "MONEY");
    // this-> is needed because the local variable item hides the fixture's method.
    item = this->item("QTY");
  });
  HWND page = open_page("e59projet", "f8340_e59projet", project_);
  ASSERT_TRUE(page);
  int32_t count = 0;
  lst_get_count(page, 10, &count);
  EXPECT_EQ(count, 9);
  EXPECT_EQ(uvo_project_stats_watchers(), 1);
  pf_harness_save_png(page, "dict_project_stats.png");
  validate(page);
  commit([&] { domain(other, "RATE"); });
  EXPECT_EQ(invalid_rows(page), std::make_pair(-1, -1)) << "another project's domain";
  validate(page);
  commit([&] { domain(project_, "RATE"); });
  EXPECT_EQ(invalid_rows(page), std::make_pair(1, 1)) << "this project's domain";
  validate(page);
  commit([&] { bd_call_detruire(&item); });
  EXPECT_EQ(invalid_rows(page), std::make_pair(0, 0)) << "a deleted common item";
  fw_close_window(page);
  pf_harness_pump();
  // The page had one watcher while open; closing it must bring the number back to 0, or later
  // changes would still be reported for a window that is gone.
  EXPECT_EQ(uvo_project_stats_watchers(), 0);
}

class ProviderTest : public UvoPageTest {
 protected:
  // A representation of the project; a model of it when est is 0 or 1
  // (2: NULL), its role's est_diagramme as given.
  bd_value representation(const char *name, int est) {
    bd_value r;
    bd_call_ajouter(&r, rel("represent"));
    symb_db::write_text(&r, att("represent", "nom"), name);
    symb_db::write_value(&r, att("represent", "le_projet"), project_);
    // A negative est stops here and leaves a representation with no model at all, which differs
    // from est 2, a model whose est_diagramme is null.
    if (est < 0) return r;
    bd_value pres, process, diagram;
    bd_call_ajouter(&pres, rel("repres_zelmor"));
    if (est < 2) symb_db::write_number(&pres, att("repres_zelmor", "est_diagramme"), est);
    bd_call_ajouter(&process, rel("processus"));
    bd_call_ajouter(&diagram, rel("diagramme"));
    symb_db::write_value(&pres, att("repres_zelmor", "le_projet"), project_);
    symb_db::write_value(&pres, att("repres_zelmor", "le_represent"), r);
    // The model and its context process refer to each other, and the diagram refers to both, so
    // all three occurrences are added before these links are written.
    symb_db::write_value(&pres, att("repres_zelmor", "le_processus_contex"), process);
    symb_db::write_value(&process, att("processus", "le_repres_zelmor"), pres);
    symb_db::write_value(&diagram, att("diagramme", "le_repres_zelmor"), pres);
    symb_db::write_value(&diagram, att("diagramme", "le_processus"), process);
    return r;
  }
};

TEST_F(ProviderTest, RepresentationsInNameOrderAndModelsOnlyWithoutDiagrams) {
  // The models are made without the windows the application opens for them.
  // Models made so keep five handles past the end (also without the
  // provider's call): the leak check is left to the tests of their owners.
  skip_leak_check_ = true;
  // The global triggers are off only while the models are made, and are put back before the
  // provider is called.
  app_remove_global_triggers();
  commit([&] {
    // Created out of name order, so the sorted result cannot come from the order of insertion.
    representation("Delta", -1);
    representation("Charlie", 1);
    representation("Bravo", 0);
    representation("Echo", 2);
    representation("Alpha", -1);
  });
  app_install_global_triggers();
  ecran_value_area area{};
  area.current = project_;
  mm_handle rows = uvo_project_representations(nullptr, 0, nullptr, &area);
  ASSERT_TRUE(rows);
  std::vector<std::string> names;
  for (int32_t i = 0; i < tab_count(rows); ++i) {
    mm_handle h = 0;
    // The table's elements are occurrence handles, wrapped as values here to read their names. The
    // caller owns the table and destroys it after use.
    tab_read(rows, i, &h, 1);
    names.push_back(name_of(bd_value_occ(h)));
  }
  tab_destroy(rows);
  // Alpha and Delta have no model and Bravo's est_diagramme is 0, so they are kept. Charlie has 1
  // and Echo has null, so a null flag excludes a representation just as 1 does.
  EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "Bravo", "Delta"}));
  // Without a current project the provider returns 0 and not an empty table, so there is nothing
  // to destroy.
  area.current = bd_value_occ(0);
  EXPECT_EQ(uvo_project_representations(nullptr, 0, nullptr, &area), 0u);
}

TEST_F(UvoPageTest, AttachFiltersKeepTheCandidatesOfTheirMode) {
  bd_value s, element, sub;
  commit([&] {
    s = structure("ORDER");
    element = component(root_of(s), "QTY", UVO_CATEGORY_ELEMENT, 10);
    sub = component(root_of(s), "LINE", UVO_CATEGORY_STRUCTURE, 20);
  });
  uint32_t group = record(T_TABLE, "tepist_sous_struct");
  // Mode 1 keeps elements and mode 2 keeps structures. Each mode is tried with both candidates, so
  // a filter that kept everything or nothing would fail.
  struct row {
    int16_t mode;
    bd_value *candidate;
    bool kept;
  } rows[] = {{1, &element, true}, {1, &sub, false}, {2, &sub, true}, {2, &element, false}};
  for (const row &r : rows)
    EXPECT_EQ(uvo_attach_filter_keeps(group, r.mode, r.candidate), r.kept) << r.mode;
}

}  // namespace
}  // namespace uvo_pages

namespace uvo_pages {
namespace {

// The dictionary's numbers are bound to its own routines, none to a least
// form of the table.
TEST_F(UvoPageTest, TheDictionaryNumbersHaveTheirRoutines) {
  // General routines that a number may resolve to in place of one of its own; a number bound to
  // any of them fails the test.
  const schema_proc stand_ins[] = {reinterpret_cast<schema_proc>(ecran_page_exec),
                                   reinterpret_cast<schema_proc>(app_group_not_available),
                                   reinterpret_cast<schema_proc>(app_empty_text)};
  // The list has gaps: 83, 88, 89, 90, 97 and 102 are not checked here.
  for (uint16_t n : {81, 82, 84, 85, 86, 87, 91, 92, 93, 94, 95, 96, 98, 99, 100, 101, 103, 104, 105, 106, 107, 108,
                     109}) {
    schema_proc p = app_resolve_function_number(n);
    // Checked first, because a null routine differs from every entry of stand_ins and would pass
    // the loop below.
    ASSERT_NE(p, nullptr) << n;
    for (schema_proc s : stand_ins) EXPECT_NE(p, s) << "number " << n;
  }
}

}  // namespace
}  // namespace uvo_pages
