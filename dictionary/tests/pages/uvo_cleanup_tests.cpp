// Cleanup: the rules of a project and of a model, what each rule finds on
// used and unused occurrences, the occurrences' texts, and the dialog:
// Show, Delete marking rows stale, changes elsewhere keeping the list up
// to date, Non-interactive Cleanup, and what the dialog leaves behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "db/bd_watch.h"
#include "db/schema_access.h"
#include "db/schema_col.h"
#include "dictionary/tests/pages/uvo_page_fixture.h"
#include "dictionary/uvo_cleanup.h"
#include "dictionary/uvo_struct.h"
#include "framework/fw_item.h"
#include "framework/fw_list.h"
#include "framework/fw_registry.h"
#include "framework/fw_shell.h"
#include "model/app_run.h"
#include "model/mod_class.h"
#include "model/mod_process.h"
#include "notation/symb_db.h"
#include "platform/harness.h"
#include "platform/user.h"

namespace uvo_pages {
namespace {

using namespace schema_col;

// Builds small dictionaries through direct attribute writes and drives the cleanup dialog through
// its item numbers. The building helpers open no transaction themselves, so the tests call them
// inside commit.
class CleanupTest : public UvoPageTest {
 protected:
  void SetUp() override {
    UvoPageTest::SetUp();
    uvo_struct_resolve();
  }
  // Writes both nom and le_projet, so it serves relations that have the two attributes.
  // Occurrences that need another set of links, such as a store or a field's value, are built by
  // hand where they are used.
  bd_value make(const char *relation, const char *name) {
    bd_value o;
    bd_call_ajouter(&o, rel(relation));
    symb_db::write_text(&o, att(relation, "nom"), name);
    symb_db::write_value(&o, att(relation, "le_projet"), project_);
    return o;
  }
  void link(const bd_value &o, const char *relation, const char *attr, const bd_value &to) {
    symb_db::write_value(&o, att(relation, attr), to);
  }
  bd_value field(const char *name) {
    bd_value f = make("caracter_cplt", name);
    uint32_t no = att("caracter_cplt", "no_composante");
    // The field records the number of the item_commun relation, converted to the attribute's own
    // type, which matches the common item that value() later gets as owner.
    symb_db::write_value(&f, no, bd_value_u32(sc32(no, ATTR::pmtype), sc32(rel("item_commun"), COMP::numero)));
    return f;
  }
  void value(const bd_value &f, const bd_value &owner, const char *text) {
    bd_value v;
    bd_call_ajouter(&v, rel("val_car_cplt"));
    link(v, "val_car_cplt", "le_caracter_cplt", f);
    link(v, "val_car_cplt", "le_choix", owner);
    symb_db::write_text(&v, att("val_car_cplt", "valeur"), text);
    link(v, "val_car_cplt", "le_projet", project_);
  }
  // The dictionary of the candidates tests: one used and one unused
  // occurrence of each kind.
  void dictionary() {
    // Everything is made in one transaction, and each link below takes one occurrence out of a
    // rule's result. MONEY has a base type but no user, and CODE has a user but no base type, so
    // each of them is found by one of the two domain rules and missed by the other. FIELDTYPE has
    // neither and is found by both.
    commit([&] {
      bd_value filled = field("Filled"), empty = field("Empty");
      bd_value chr = make("type_base", "CHAR");
      make("type_base", "DATE");
      bd_value money = make("domaine", "MONEY"), code = make("domaine", "CODE"), ftype = make("domaine", "FIELDTYPE");
      link(money, "domaine", "le_type_base", chr);
      link(empty, "caracter_cplt", "le_domaine", ftype);  // a user field alone does not use a domain
      bd_value price = item("Price"), spare = item("Spare");
      link(price, "item_commun", "le_domaine", code);
      value(filled, spare, "kept");  // a value does not use its owner
      bd_value order = structure("ORDER"), address = structure("ADDRESS"), stock = structure("STOCK");
      structure("EMPTY");
      bd_value qty = component(root_of(order), "QTY", UVO_CATEGORY_ELEMENT, 10);
      // This makes Price a used item. Spare stays unused although it owns a field value.
      uvo_component_set_item(&qty, &price);
      bd_value addr = component(root_of(order), "ADDR", UVO_CATEGORY_STRUCTURE, 20);
      // ADDRESS becomes a used structure here. ORDER has components, but nothing refers to it, so
      // it is listed as unused and not as empty, while EMPTY is listed as both.
      uvo_component_set_structure(&addr, &address, 0);
      component(root_of(address), "STREET", UVO_CATEGORY_ELEMENT, 10);
      component(root_of(stock), "ITEM", UVO_CATEGORY_ELEMENT, 10);
      bd_value store;
      bd_call_ajouter(&store, rel("depot"));
      symb_db::write_text(&store, att("depot", "nom"), "Warehouse");
      link(store, "depot", "le_structure", stock);  // a structure used by a store is used
      bd_value rep = make("represent", "NONZM");
      make("represent", "Free");
      bd_value own = make("categ_comp", "Forms"), family = make("categ_comp", "Tables");
      make("categ_comp", "Unused");
      // The flag decides whether the rule on components without characteristics looks at a
      // category's components: Lonely (false) is found, Family (true) is not, though both lack a
      // characteristic and a structure.
      symb_db::write_value(&own, att("categ_comp", "est_zelmorant"), bd_std_values.bool_false);
      symb_db::write_value(&family, att("categ_comp", "est_zelmorant"), bd_std_values.bool_true);
      auto comp = [&](const char *name, const bd_value &cat) {
        bd_value c = make("composante", name);
        // Each component gets the same representation, which leaves Free as the one without
        // components.
        link(c, "composante", "le_represent", rep);
        link(c, "composante", "le_categ_comp", cat);
        return c;
      };
      comp("Lonely", own);
      bd_value with_char = comp("Charted", own), with_struct = comp("Shaped", own);
      comp("Family", family);
      // Charted is spared by this characteristic and Shaped by the structure linked next, so
      // either one is enough to keep a component out of the result.
      bd_value ch = make("caract", "Width");
      link(ch, "caract", "le_composante", with_char);
      link(with_struct, "composante", "le_structure", address);
      bd_value links = make("categ_corresp", "Links");
      make("categ_corresp", "Spare links");
      bd_value corr;
      // One correspondence is enough to make the category Links used. Spare links has none and is
      // found.
      bd_call_ajouter(&corr, rel("correspond"));
      link(corr, "correspond", "le_composante_origin", with_char);
      link(corr, "correspond", "le_composante_desti", with_struct);
      link(corr, "correspond", "le_categ_corresp", links);
      link(corr, "correspond", "le_projet", project_);
    });
  }
  // Keeps the order of the input, so comparisons with it check the order too. The expected lists
  // are in name order and not in order of creation: FIELDTYPE comes before MONEY, which was made
  // first.
  std::vector<std::string> names(const std::vector<bd_value> &v) {
    std::vector<std::string> out;
    for (const bd_value &o : v) out.push_back(name_of(o));
    return out;
  }
  static std::vector<uint16_t> texts(const std::vector<uvo_cleanup_rule> &rules) {
    std::vector<uint16_t> out;
    for (const uvo_cleanup_rule &r : rules) out.push_back(r.text);
    return out;
  }
  // Sets each row on or off, so the result does not depend on the earlier selection, then sends
  // one selection message for the whole change so that the dialog can update its buttons and
  // lists. Rows count from 0.
  static void select_rows(HWND d, int16_t list, std::vector<int32_t> rows) {
    int32_t n = 0;
    lst_get_count(d, list, &n);
    for (int32_t i = 0; i < n; ++i)
      lst_select(d, list, i, std::find(rows.begin(), rows.end(), i) != rows.end() ? 1 : 0);
    fm_message m = fm_make(FM_LISTE_SELECT);
    m.liste_select.item = list;
    fw_send(d, &m);
  }
  static void click(HWND d, int16_t id) { pf_harness_click_client(dlg_item(d, id), 4, 4); }
  static std::vector<std::string> shown_texts(HWND d) {
    std::vector<std::string> out;
    for (const uvo_cleanup_row &r : uvo_cleanup_shown(d)) out.push_back(r.text + (r.stale ? " (stale)" : ""));
    return out;
  }
};

TEST_F(CleanupTest, TheRulesAndTheirTexts) {
  // The order matters to the dialog tests, which choose rules by their row: row 1 is 8311 and row
  // 6 is 8300.
  EXPECT_EQ(texts(uvo_cleanup_rules(&project_)),
            (std::vector<uint16_t>{8310, 8311, 8312, 8301, 8302, 8304, 8300, 8307, 8306, 8305, 8303}));
  run([&] {
    // The model is needed just to ask for its rules, so the transaction is rolled back and leaves
    // no occurrence for other checks.
    bd_tx_begin();
    bd_value model;
    bd_call_ajouter(&model, rel("repres_zelmor"));
    EXPECT_EQ(texts(uvo_cleanup_rules(&model)), (std::vector<uint16_t>{22810, 22811, 22812, 22800}));
    bd_tx_rollback();
  });
  // The texts are compared character by character, so the blank at the end of 8307 is part of what
  // is expected.
  const std::map<uint16_t, std::string> expected = {
      {8300, "domains not used"},
      {8301, "common items not used"},
      {8302, "data structures not used"},
      {8303, "correspondence categories not used"},
      {8304, "data structures without data elements or substructures"},
      {8305, "component categories not used"},
      {8306, "non-ZM components without characteristics and without data structure"},
      {8307, "representations without components "},
      {22800, "external processes not present in any diagram"},
  };
  for (const auto &[id, text] : expected) {
    char buf[256] = {};
    LoadString(PF_PROGRAM_INSTANCE, id, buf, sizeof buf);
    EXPECT_EQ(std::string(buf), text) << id;
  }
}

TEST_F(CleanupTest, EachRuleFindsTheUnusedOnly) {
  dictionary();
  const std::map<uint16_t, std::vector<std::string>> expected = {
      {8310, {"Empty"}},
      {8311, {"DATE"}},
      {8312, {"CODE", "FIELDTYPE"}},
      {8301, {"Spare"}},
      {8302, {"EMPTY", "ORDER"}},
      {8304, {"EMPTY"}},
      {8300, {"FIELDTYPE", "MONEY"}},
      {8307, {"Free"}},
      {8306, {"Lonely"}},
      {8305, {"Unused"}},
      {8303, {"Spare links"}},
  };
  for (const uvo_cleanup_rule &r : uvo_cleanup_rules(&project_)) {
    SCOPED_TRACE(r.text);
    // An unknown rule number must stop the test here, because at() on the next line would throw
    // for it.
    ASSERT_TRUE(expected.count(r.text));
    EXPECT_EQ(names(uvo_cleanup_candidates(&project_, r)), expected.at(r.text));
  }
}

TEST_F(CleanupTest, ACandidatesTextIsItsDisplayName) {
  bd_value money, qty;
  commit([&] {
    money = make("domaine", "MONEY");
    bd_value s = structure("ORDER");
    qty = component(root_of(s), "QTY", UVO_CATEGORY_ELEMENT, 10);
  });
  EXPECT_EQ(uvo_occ_key_text(&money), "MONEY");
  // A component has no fixed text expected here, but it must not come out empty, or its row in the
  // list would be blank.
  EXPECT_FALSE(uvo_occ_key_text(&qty).empty());
  bd_value long_name;
  commit([&] { long_name = make("domaine", std::string(250, 'L').c_str()); });
  // The name has 250 characters and the text stops at 240, so a long name is cut and not refused.
  EXPECT_EQ(uvo_occ_key_text(&long_name).size(), 240u);
}

// Models are made without the windows the application opens for them; they
// keep handles past the end, so the leak check is left to their owners'
// tests (as in the representation list's test).
TEST_F(CleanupTest, TheModelsRulesAndRepresentationsWithADrawing) {
  skip_leak_check_ = true;
  // The triggers are off just while the models are made. They go back on before the rules are
  // asked for, so the rules run with the application's normal set.
  app_remove_global_triggers();
  bd_value model, context, outside;
  commit([&] {
    // Makes a representation with its model, context process and diagram, linked to each other in
    // both directions where the schema has both attributes. An est of 0 or 1 is written as
    // est_diagramme, and 2 leaves the attribute unwritten, to test the unset case.
    auto representation = [&](const char *name, int est) {
      bd_value r = make("represent", name);
      bd_value pres, process, diagram;
      bd_call_ajouter(&pres, rel("repres_zelmor"));
      if (est < 2) symb_db::write_number(&pres, att("repres_zelmor", "est_diagramme"), est);
      bd_call_ajouter(&process, rel("processus"));
      bd_call_ajouter(&diagram, rel("diagramme"));
      link(pres, "repres_zelmor", "le_projet", project_);
      link(pres, "repres_zelmor", "le_represent", r);
      link(pres, "repres_zelmor", "le_processus_contex", process);
      link(process, "processus", "le_repres_zelmor", pres);
      link(diagram, "diagramme", "le_repres_zelmor", pres);
      link(diagram, "diagramme", "le_processus", process);
      // Each call overwrites this variable, so the context of the first model has to be copied
      // before the next representation is made.
      context = process;
      return pres;
    };
    model = representation("Drawn", 1);
    bd_value drawn = symb_db::linked(&model, att("repres_zelmor", "le_represent"));
    // The version becomes the middle part of the process text checked below, "Drawn, 1.0, 1".
    symb_db::write_text(&drawn, att("represent", "version"), "1.0");
    bd_value drawn_context = context;
    representation("Undrawn", 0);
    representation("Unknown", 2);
    auto in_model = [&](const char *relation, const char *name) {
      bd_value o;
      bd_call_ajouter(&o, rel(relation));
      symb_db::write_text(&o, att(relation, "nom"), name);
      link(o, relation, "le_repres_zelmor", model);
      return o;
    };
    in_model("depot", "Archive");
    in_model("entite_extern", "Customer");
    in_model("ressource", "Clerk");
    // Two child processes of the context process, numbered 1 and 2.
    outside = in_model("processus", "Bank");
    // Bank and Inside are made alike except for this flag, so the external process rule must find
    // Bank and pass over Inside.
    symb_db::write_value(&outside, att("processus", "est_externe"), bd_std_values.bool_true);
    bd_value inside = in_model("processus", "Inside");
    int n = 0;
    for (const bd_value &p : {outside, inside}) {
      link(p, "processus", "le_processus_parent", drawn_context);
      symb_db::write_number(&p, att("processus", "id_num"), ++n);
      // The parent and the number are written before the hierarchical identifiers are worked out.
      // Bank gets number 1, which is the last part of its text.
      mod_process_hier_ids(&p, '.');
    }
  });
  app_install_global_triggers();
  std::map<uint16_t, std::vector<std::string>> found;
  for (const uvo_cleanup_rule &r : uvo_cleanup_rules(&model)) found[r.text] = names(uvo_cleanup_candidates(&model, r));
  // Comparing the whole map also fails on a rule too many or too few, not just on a wrong name.
  EXPECT_EQ(found, (std::map<uint16_t, std::vector<std::string>>{
                       {22810, {"Archive"}}, {22811, {"Customer"}}, {22812, {"Clerk"}}, {22800, {"Bank"}}}));
  EXPECT_EQ(uvo_occ_key_text(&outside), "Drawn, 1.0, 1");
  std::string title;
  int32_t rules = 0;
  // The step runs while the dialog waits inside uvo_cleanup, so it must be queued before that
  // call, and it has to close the dialog itself or the call would not return.
  on_idle({[&] {
    HWND d = GetActiveWindow();
    char t[256] = {};
    dlg_get_text(d, 8, t, sizeof t);
    title = t;
    lst_get_count(d, 1, &rules);
    click(d, 2);
  }});
  run([&] { uvo_cleanup(desk_, &model); });
  EXPECT_EQ(title, "Model Cleanup ");
  EXPECT_EQ(rules, 4);
  for (const uvo_cleanup_rule &r : uvo_cleanup_rules(&project_))
    if (r.text == 8307) {
      // Drawn has the flag at 1 and Unknown has none. Just the explicit 0 makes a representation
      // count as one without components.
      EXPECT_EQ(names(uvo_cleanup_candidates(&project_, r)), (std::vector<std::string>{"Undrawn"}));
    }
}

TEST_F(CleanupTest, TheDialogShowsDeletesAndFollowsChangesElsewhere) {
  commit([&] {
    make("domaine", "MONEY");
    make("domaine", "CODE");
    make("type_base", "DATE");
  });
  // These two values are taken before the dialog opens, so that the last checks can show it put
  // back the watchers and the hook it found.
  const uint32_t watchers_before = bd_watch_count();
  const bd_hook_fn hook_before = bd_hook_cells[BD_HOOK_NOTIFY];
  // The steps store what they see, and the checks come after the dialog has closed. The -1
  // defaults differ from both answers of the enabled test, so a step that did not run cannot pass
  // as a disabled button.
  struct seen_t {
    std::string title;
    int32_t rules = 0;
    int16_t show_before = -1, show_after = -1;
    std::vector<std::string> first, stale_elsewhere, after_delete, rebuilt, after_switch;
    uint32_t watchers_one = 0, watchers_three = 0;
    int16_t delete_on_stale = -1, delete_on_live = -1;
  } seen;
  auto domain = [&](const char *name) {
    for (const bd_value &d : mod_links(&project_, att("projet", "les_domaine")))
      if (name_of(d) == name) return d;
    // A missing name gives an occurrence value of 0, whose null1 is read at the end to show that
    // MONEY is gone.
    return bd_value_occ(0);
  };
  // One step per wait of the dialog: each click is handled before the
  // next step looks.
  auto dlg = [] { return GetActiveWindow(); };
  on_idle({[&] {
             HWND d = dlg();
             char t[256] = {};
             dlg_get_text(d, 8, t, sizeof t);
             seen.title = t;
             lst_get_count(d, 1, &seen.rules);
             seen.show_before = dlg_is_item_enabled(d, 5);
             select_rows(d, 1, {1, 6});  // base types without domains, domains not used
             seen.show_after = dlg_is_item_enabled(d, 5);
             click(d, 5);
           },
           [&] {
             // Rows follow the order of the rules: DATE from row 1 first, then CODE and MONEY from
             // row 6.
             seen.first = shown_texts(dlg());
             seen.watchers_one = bd_watch_count();
             click(dlg(), 5);
           },
           [&] { click(dlg(), 5); },
           [&] {
             // Show has now been pressed three times. The count must still be two above the start,
             // or each press would leave its watchers behind.
             seen.watchers_three = bd_watch_count();
             // A domain deleted elsewhere: its row goes stale.
             commit([&] {
               bd_value code = domain("CODE");
               bd_call_detruire(&code);
             });
           },
           [&] {
             HWND d = dlg();
             seen.stale_elsewhere = shown_texts(d);
             // Delete stays disabled while the selection has stale rows alone. Adding one live row
             // enables it, and the stale row in the same selection is left as it was.
             select_rows(d, 3, {1});  // CODE, stale
             seen.delete_on_stale = dlg_is_item_enabled(d, 6);
             select_rows(d, 3, {1, 2});  // and MONEY
             seen.delete_on_live = dlg_is_item_enabled(d, 6);
             click(d, 6);
           },
           [&] {
             seen.after_delete = shown_texts(dlg());
             pf_harness_save_png(dlg(), "dict_cleanup_stale.png");
             // A domain added elsewhere: the list is built again.
             commit([&] { make("domaine", "NEW"); });
           },
           [&] {
             HWND d = dlg();
             seen.rebuilt = shown_texts(d);
             // Another choice of rules empties the occurrences.
             select_rows(d, 1, {6});
             // No click on Show comes before this read: the change of selection by itself must
             // empty the list, as the old rows no longer belong to the chosen rule.
             seen.after_switch = shown_texts(d);
             click(d, 7);
           }});
  run([&] { uvo_cleanup(desk_, &project_); });
  EXPECT_EQ(seen.title, "Project Cleanup ");
  EXPECT_EQ(seen.rules, 11);
  EXPECT_EQ(seen.show_before, 0);
  EXPECT_EQ(seen.show_after, 1);
  EXPECT_EQ(seen.first, (std::vector<std::string>{"DATE", "CODE", "MONEY"}));
  EXPECT_EQ(seen.watchers_three, seen.watchers_one) << "Show replaces its watchers";
  EXPECT_EQ(seen.watchers_one, watchers_before + 2);
  EXPECT_EQ(seen.stale_elsewhere, (std::vector<std::string>{"DATE", "CODE (stale)", "MONEY"}));
  EXPECT_EQ(seen.delete_on_stale, 0);
  EXPECT_EQ(seen.delete_on_live, 1);
  EXPECT_EQ(seen.after_delete, (std::vector<std::string>{"DATE", "CODE (stale)", "MONEY (stale)"}));
  EXPECT_EQ(seen.rebuilt, (std::vector<std::string>{"DATE", "NEW"}));
  EXPECT_TRUE(seen.after_switch.empty());
  EXPECT_TRUE(domain("MONEY").null1);
  EXPECT_EQ(bd_watch_count(), watchers_before) << "Done removes the watchers";
  EXPECT_EQ(bd_hook_cells[BD_HOOK_NOTIFY], hook_before) << "Done gives hook 33 back";
}

TEST_F(CleanupTest, NonInteractiveCleanupDeletesEverythingFoundAndShowsNothing) {
  bd_value kept;
  commit([&] {
    make("domaine", "MONEY");
    make("domaine", "CODE");
    kept = item("Price");
    // USED is the control: it is linked to Price, so it has to survive while MONEY and CODE go.
    bd_value used = make("domaine", "USED");
    link(kept, "item_commun", "le_domaine", used);
  });
  int32_t shown = -1;
  on_idle({[&] {
    HWND d = GetActiveWindow();
    select_rows(d, 1, {6});
    click(d, 4);
    lst_get_count(d, 3, &shown);
    click(d, 7);
  }});
  run([&] { uvo_cleanup(desk_, &project_); });
  EXPECT_EQ(shown, 0);
  std::vector<std::string> left;
  for (const bd_value &d : mod_links(&project_, att("projet", "les_domaine")))
    if (bd_value o = d; bd_occ_state(&o) == 1) left.push_back(name_of(d));
  EXPECT_EQ(left, (std::vector<std::string>{"USED"}));
  run([] { bd_undo_handler(); });
  // A single undo must bring back both domains together, from USED alone to three, which requires
  // the two deletions to be one undoable step.
  EXPECT_EQ(mod_links(&project_, att("projet", "les_domaine")).size(), 3u) << "one Undo";
}

}  // namespace
}  // namespace uvo_pages
