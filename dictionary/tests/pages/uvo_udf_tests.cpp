// The user defined fields pages: the concepts each definition page lists,
// fields added for the chosen concept and numbered by tens, the value page
// of an occurrence that creates, keeps, rewrites and deletes values in one
// transaction, and its refresh after changes made elsewhere.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/bd_watch.h"
#include "db/schema_access.h"
#include "db/schema_col.h"
#include "dictionary/tests/pages/uvo_page_fixture.h"
#include "dictionary/uvo_udf.h"
#include "framework/fw_item.h"
#include "framework/fw_list.h"
#include "framework/fw_menu.h"
#include "framework/fw_registry.h"
#include "framework/fw_shell.h"
#include "model/mod_class.h"
#include "notation/symb_db.h"
#include "platform/harness.h"
#include "platform/user.h"

namespace uvo_pages {
namespace {

using namespace schema_col;

class UdfTest : public UvoPageTest {
 protected:
  bd_value field(const char *name, const char *concept_rel, int sequence = -1) {
    bd_value f;
    bd_call_ajouter(&f, rel("caracter_cplt"));
    symb_db::write_text(&f, att("caracter_cplt", "nom"), name);
    uint32_t no = att("caracter_cplt", "no_composante");
    symb_db::write_value(&f, no, bd_value_u32(sc32(no, ATTR::pmtype), sc32(rel(concept_rel), COMP::numero)));
    symb_db::write_value(&f, att("caracter_cplt", "le_projet"), project_);
    if (sequence >= 0) symb_db::write_number(&f, att("caracter_cplt", "sequence"), sequence);
    return f;
  }
  void press(HWND page, int16_t id) {
    run([&] {
      fm_message m = fm_make(FM_ACTION);
      m.action.action = id;
      fw_send(page, &m);
      pf_harness_pump();
    });
  }
  void select(HWND page, int16_t list, std::vector<int32_t> rows) {
    lst_select(page, list, -1, 0);
    for (int32_t r : rows) lst_select(page, list, r, 1);
    fm_message m = fm_make(FM_LISTE_SELECT);
    m.liste_select.item = list;
    run([&] { fw_send(page, &m); });
  }
  std::string text(HWND page, int16_t id) {
    char buf[256] = {};
    dlg_get_text(page, id, buf, sizeof buf);
    return buf;
  }
  std::vector<std::string> values(HWND page) {
    std::vector<std::string> out;
    for (const uvo_udf_row &r : uvo_udf_page_rows(page)) {
      bd_value v = bd_value_occ(r.value);
      out.push_back(r.value && bd_occ_state(&v) == 1 ? mod_read_text(&v, att("val_car_cplt", "valeur")) : "-");
    }
    return out;
  }
};

TEST_F(UdfTest, EachDefinitionPageListsItsConceptsInTransferOrder) {
  for (bool project_part : {true, false}) {
    std::vector<uint32_t> concepts = uvo_udf_concepts(project_part);
    ASSERT_FALSE(concepts.empty());
    for (size_t i = 0; i < concepts.size(); ++i) {
      EXPECT_EQ(std::string(sc_str(concepts[i], COMP::outil)) == "AXU", project_part);
      if (i) {
        EXPECT_LE(sc16(concepts[i - 1], COMP::ordre_transfert), sc16(concepts[i], COMP::ordre_transfert));
      }
    }
    std::vector<std::string> names;
    for (uint32_t c : concepts) names.push_back(sc_str(c, COMP::nom));
    const std::vector<std::string> expected =
        project_part ? std::vector<std::string>{"item_commun", "domaine", "type_base", "structure"}
                     : std::vector<std::string>{"processus", "flux", "depot", "entite_extern", "ressource"};
    for (const std::string &e : expected)
      EXPECT_NE(std::find(names.begin(), names.end(), e), names.end()) << e;
  }
}

TEST_F(UdfTest, TheDefinitionPageAddsFieldsOfTheChosenConcept) {
  HWND page = open_page("eccs_caracter_cplt", "f4000_eccs_caracter_cplt", project_);
  ASSERT_TRUE(page);
  char title[128] = {};
  GetWindowText(page, title, sizeof title);
  EXPECT_NE(std::string(title).find("User Defined Fields"), std::string::npos);
  EXPECT_EQ(std::string(title).find("%<"), std::string::npos) << title;
  int32_t count = 0;
  lst_get_count(page, 10, &count);
  EXPECT_EQ(count, int32_t(uvo_udf_concepts(true).size()));
  // Two fields of the first concept, one of the second.
  // Typed as the user types (the screen's field follows its edit).
  for (const char *name : {"Owner", "Status"}) {
    dlg_send_text(page, 3, name);
    press(page, 4);
  }
  select(page, 10, {1});
  dlg_send_text(page, 3, "Origin");
  press(page, 4);
  pf_harness_save_png(page, "dict_udf_definition.png");
  std::vector<bd_value> fields = mod_links(&project_, att("projet", "les_caracter_cplt"));
  ASSERT_EQ(fields.size(), 3u) << "boxes: " << (boxes_.empty() ? "" : boxes_[0]);
  uint32_t first = sc32(uvo_udf_concepts(true)[0], COMP::numero), second = sc32(uvo_udf_concepts(true)[1], COMP::numero);
  struct row {
    std::string name;
    uint32_t concept_no;
    int sequence;
  } expected[] = {{"Owner", first, 10}, {"Status", first, 20}, {"Origin", second, 10}};
  for (const row &r : expected) {
    bool found = false;
    for (const bd_value &f : fields) {
      if (mod_read_text(&f, att("caracter_cplt", "nom")) != r.name) continue;
      found = true;
      EXPECT_EQ(uint32_t(symb_db::read_number(&f, att("caracter_cplt", "no_composante"), -1)), r.concept_no) << r.name;
      EXPECT_EQ(number(f, att("caracter_cplt", "sequence")), r.sequence) << r.name;
    }
    EXPECT_TRUE(found) << r.name;
  }
  // Only the chosen concept's fields are in list 9.
  lst_get_count(page, 9, &count);
  EXPECT_EQ(count, 1);
  select(page, 10, {0});
  lst_get_count(page, 9, &count);
  EXPECT_EQ(count, 2);
  // The list shows the fields in sequence order (Owner 10, Status 20), so
  // Status dropped above Owner takes the midpoint of 0 and 10.
  select(page, 9, {1});
  fm_message start = fm_make(FM_LISTE_DEPL_DEBUT);
  start.liste_depl_debut.item = 9;
  start.liste_depl_debut.elem = 1;
  EXPECT_EQ(fw_send(page, &start), 1);
  fm_message end = fm_make(FM_LISTE_DEPL_FIN);
  end.liste_depl_fin.item = 9;
  end.liste_depl_fin.elem = 1;
  end.liste_depl_fin.a = 0;
  run([&] { fw_send(page, &end); });
  bool found = false;
  for (const bd_value &f : mod_links(&project_, att("projet", "les_caracter_cplt"))) {
    if (mod_read_text(&f, att("caracter_cplt", "nom")) != "Status") continue;
    found = true;
    EXPECT_EQ(number(f, att("caracter_cplt", "sequence")), 5);
  }
  EXPECT_TRUE(found);
}

TEST_F(UdfTest, TheValuePageWritesValuesInOneTransactionEach) {
  bd_value item, a, b;
  commit([&] {
    item = this->item("QTY");
    a = field("Owner", "item_commun", 20);
    b = field("Status", "item_commun", 10);
    field("Colour", "domaine", 10);
  });
  HWND page = open_page("eaxu_item_commun", "f4010_eaxu_item_commun", item);
  ASSERT_TRUE(page);
  ASSERT_EQ(uvo_udf_page_rows(page).size(), 2u);
  EXPECT_EQ(uvo_udf_page_rows(page)[0].field, b.h1()) << "in sequence order";
  EXPECT_EQ(dlg_is_item_enabled(page, 4), 0);
  select(page, 7, {0});
  EXPECT_EQ(dlg_is_item_enabled(page, 4), 1);
  dlg_set_text(page, 3, "Open");
  press(page, 4);
  EXPECT_EQ(values(page), (std::vector<std::string>{"Open", "-"}));
  pf_harness_save_png(page, "dict_udf_values.png");
  // The same text again writes nothing.
  int changes = 0;
  static int *counter;
  counter = &changes;
  uint32_t attr = att("val_car_cplt", "valeur");
  bd_watch_parts parts;
  parts.attributes = std::span(&attr, 1);
  uint32_t w = bd_watch_create(BD_WATCH_VALUE | BD_WATCH_AFTER_COMMIT | BD_WATCH_ATTR_LIST | BD_WATCH_INSERT_ATTRS,
                               [](bd_watch_event *) { ++*counter; }, parts);
  select(page, 7, {0});
  EXPECT_EQ(text(page, 3), "Open");
  press(page, 4);
  EXPECT_EQ(changes, 0);
  dlg_set_text(page, 3, "Closed");
  press(page, 4);
  EXPECT_EQ(changes, 1);
  bd_watch_delete(w);
  // Both rows, then an empty text: every selected value goes.
  select(page, 7, {0, 1});
  EXPECT_EQ(text(page, 3), "");
  dlg_set_text(page, 3, "Shared");
  press(page, 4);
  EXPECT_EQ(values(page), (std::vector<std::string>{"Shared", "Shared"}));
  // A blank text deletes the selected value (one at a time here: the
  // engine's delete of the last value of an occurrence also takes the
  // occurrence, see the note of this change).
  select(page, 7, {0});
  dlg_set_text(page, 3, "  ");
  press(page, 4);
  EXPECT_EQ(values(page), (std::vector<std::string>{"-", "Shared"}));
  // A field renamed and one added elsewhere reach the open page.
  commit([&] {
    symb_db::write_text(&a, att("caracter_cplt", "nom"), "Holder");
    field("Batch", "item_commun", 30);
  });
  pf_harness_pump();
  EXPECT_EQ(uvo_udf_page_rows(page).size(), 3u);
  EXPECT_TRUE(uvo_udf_watching());
  fw_close_window(page);
  pf_harness_pump();
  EXPECT_FALSE(uvo_udf_watching());
}

}  // namespace
}  // namespace uvo_pages
