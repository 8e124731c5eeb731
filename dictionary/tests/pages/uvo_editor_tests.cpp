// The composition page of a data structure: its rows (nested, linked and
// cyclic compositions), the selection by blocks, the transition codes of a
// modify, sequences that never wrap, adding and dragging on the page, the
// refresh after a commit made elsewhere, and the component page's kinds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/err.h"
#include "db/bd_watch.h"
#include "db/schema_access.h"
#include "db/schema_col.h"
#include "db/schema_set.h"
#include "screens/ecran.h"
#include "screens/fld_api.h"
#include "dictionary/tests/pages/uvo_page_fixture.h"
#include "dictionary/uvo_editor.h"
#include "dictionary/uvo_struct.h"
#include "framework/fw_item.h"
#include "framework/fw_list.h"
#include "framework/fw_registry.h"
#include "framework/fw_shell.h"
#include "model/mod_class.h"
#include "notation/symb_db.h"
#include "platform/harness.h"
#include "platform/user.h"

namespace uvo_pages {
namespace {

// One row of the page cut down to what the tests compare. Depth starts at 1 for the root's own
// components, and inherited is 1 for rows that come from a linked structure; the component holding
// the link, such as ADDR, has 0.
struct row_view {
  std::string name;
  int depth, inherited;
  bool operator==(const row_view &) const = default;
};
// GoogleTest prints values through this operator when a comparison fails. It finds it by argument
// type, so it must stay in the namespace of row_view.
std::ostream &operator<<(std::ostream &o, const row_view &r) {
  return o << r.name << "/" << r.depth << "/" << r.inherited;
}

// Opens the composition page on a small structure and plays the user's part: selecting rows in
// list 21, filling in fields and sending the page its action messages.
class EditorTest : public UvoPageTest {
 protected:
  // ORDER = {QTY (data element, 10), LINE (local, 20) = {NUM}, ADDR (30,
  // linked to ADDRESS = {STREET, CITY})}.
  void make_order() {
    commit([&] {
      order_ = structure("ORDER");
      address_ = structure("ADDRESS");
      component(root_of(address_), "STREET", UVO_CATEGORY_ELEMENT, 10);
      component(root_of(address_), "CITY", UVO_CATEGORY_ELEMENT, 20);
      qty_ = component(root_of(order_), "QTY", UVO_CATEGORY_ELEMENT, 10);
      line_ = component(root_of(order_), "LINE", UVO_CATEGORY_STRUCTURE, 20);
      component(node_of(line_), "NUM", UVO_CATEGORY_ELEMENT, 10);
      addr_ = component(root_of(order_), "ADDR", UVO_CATEGORY_STRUCTURE, 30);
      ASSERT_EQ(uvo_component_set_structure(&addr_, &address_, 1), 1);
    });
  }
  HWND open_composition(const bd_value &s) { return open_page("eaxu_structure", "f8285_eaxu_structure", s); }
  std::vector<row_view> rows(HWND page) {
    std::vector<row_view> out;
    for (int32_t i = 0; i < uvo_editor_row_count(page); ++i) {
      uvo_row r = uvo_editor_row(page, i);
      out.push_back({name_of(bd_value_occ(r.component)), r.depth, r.inherited});
    }
    return out;
  }
  // Copies a user's click: a plain one clears the selection first, while add keeps it and turns
  // the row on or off depending on its present state. The message at the end lets the page react,
  // for example by widening the selection to a whole block.
  void click(HWND page, int32_t row, bool add = false) {
    if (!add) lst_select(page, 21, -1, 0);
    int32_t n = 0;
    lst_get_selected_count(page, 21, &n);
    std::vector<int32_t> sel;
    int32_t k = -1;
    while (lst_next_selected(page, 21, k, &k)) sel.push_back(k);
    bool on = std::find(sel.begin(), sel.end(), row) != sel.end();
    lst_select(page, 21, row, on ? 0 : 1);
    fm_message m = fm_make(FM_LISTE_SELECT);
    m.liste_select.item = 21;
    fw_send(page, &m);
  }
  std::vector<int32_t> selected(HWND page) {
    std::vector<int32_t> sel;
    int32_t k = -1;
    while (lst_next_selected(page, 21, k, &k)) sel.push_back(k);
    return sel;
  }
  std::string text(HWND page, int16_t id) {
    char buf[256] = {};
    dlg_get_text(page, id, buf, sizeof buf);
    return buf;
  }
  // Sends the action straight to the page, without a mouse click, and pumps the messages it leaves
  // before run ends, so callers can read the result at once. It does not change a check box, which
  // has to be set beforehand.
  void press(HWND page, int16_t id) {
    run([&] {
      fm_message m = fm_make(FM_ACTION);
      m.action.action = id;
      fw_send(page, &m);
      pf_harness_pump();
    });
  }
  int32_t seq(const bd_value &c) { return number(c, uvo_ss.c_sequence); }

  bd_value order_{}, address_{}, qty_{}, line_{}, addr_{};
};

TEST_F(EditorTest, RowsShowNestedAndInheritedComponentsAndTheScreenshot) {
  make_order();
  HWND page = open_composition(order_);
  ASSERT_TRUE(page);
  EXPECT_EQ(rows(page), (std::vector<row_view>{{"QTY", 1, 0},
                                                {"LINE", 1, 0},
                                                {"NUM", 2, 0},
                                                {"ADDR", 1, 0},
                                                {"STREET", 2, 1},
                                                {"CITY", 2, 1}}));
  int32_t count = 0;
  lst_get_count(page, 21, &count);
  EXPECT_EQ(count, 6);
  // Add, Modify and Delete wait for a selection or a name.
  for (int16_t id : {14, 16, 17}) EXPECT_EQ(dlg_is_item_enabled(page, id), 0) << id;
  dlg_set_check(page, 30, 1);
  press(page, 30);
  pf_harness_pump();
  // A run under memory stress writes its picture under another name, so it does not replace the
  // normal one.
  pf_harness_save_png(page, mm_stress_flags() ? "dict_composition.stress.png" : "dict_composition.png");
  // The option is switched back through the same two calls, the state first and then the action.
  dlg_set_check(page, 30, 0);
  press(page, 30);
}

// An import can bring a structure that contains itself through linked
// substructures: its rows end where the cycle closes.
TEST_F(EditorTest, ACyclicCompositionEndsWhereItClosesTheCycle) {
  bd_value a, b, ab, ba;
  commit([&] {
    a = structure("A");
    b = structure("B");
    ab = component(root_of(a), "TO_B", UVO_CATEGORY_STRUCTURE, 10);
    ba = component(root_of(b), "TO_A", UVO_CATEGORY_STRUCTURE, 10);
    // Both links are accepted, so the cycle does get into the data and it is up to the row builder
    // to stop.
    ASSERT_EQ(uvo_component_set_structure(&ab, &b, 0), 1);
    ASSERT_EQ(uvo_component_set_structure(&ba, &a, 0), 1);
  });
  mm_handle rows = 0;
  tab_create(&rows, 0, sizeof(uvo_row));
  // The two rows are TO_B and, below it, TO_A. Going on would lead into A again and repeat TO_B
  // without end.
  EXPECT_EQ(uvo_rows_build(&a, rows), 2);
  tab_destroy(rows);
}

TEST_F(EditorTest, AClickInALinkedBlockSelectsTheWholeBlockAndAgainDeselectsIt) {
  make_order();
  HWND page = open_composition(order_);
  ASSERT_TRUE(page);
  click(page, 4);  // STREET
  // The block is the linking row ADDR with its two inherited rows. The name and link fields show
  // the ADDR component, not the STREET row that was clicked.
  EXPECT_EQ(selected(page), (std::vector<int32_t>{3, 4, 5}));
  EXPECT_EQ(text(page, 7), "ADDR");
  EXPECT_EQ(text(page, 10), "ADDRESS");
  EXPECT_EQ(dlg_is_item_enabled(page, 17), 1);
  // With add the block stays selected, so the click turns row 4 off and the page must drop rows 3
  // and 5 with it.
  click(page, 4, true);
  EXPECT_EQ(selected(page), (std::vector<int32_t>{}));
  EXPECT_EQ(dlg_is_item_enabled(page, 17), 0);
}

TEST(EditorTransition, EveryCodeOfAModify) {
  struct row {
    const char *old_link;
    int old_sub;
    const char *new_link;
    int new_sub;
    // Each case also changes the name from A to B. Where the link and the kind stay the same, that
    // leaves code 14, both for an item link and for a substructure without a link. An empty link
    // means none, and sub is 1 for a substructure. The cases reach each code from 0 to 14.
    int16_t code;
  } rows[] = {
      {"S", 1, "T", 1, 0},  {"I", 0, "J", 0, 5},  {"I", 0, "I", 0, 14}, {"", 1, "", 1, 14},
      {"", 0, "S", 1, 11},  {"I", 0, "", 1, 6},   {"", 0, "", 1, 13},   {"I", 0, "S", 1, 4},
      {"", 1, "I", 0, 9},   {"S", 1, "", 0, 3},   {"", 1, "", 0, 10},   {"S", 1, "I", 0, 1},
      {"", 1, "S", 1, 8},   {"", 0, "I", 0, 12},  {"S", 1, "", 1, 2},   {"I", 0, "", 0, 7},
  };
  for (const row &r : rows)
    EXPECT_EQ(uvo_modify_transition("A", r.old_link, int16_t(r.old_sub), "B", r.new_link, int16_t(r.new_sub)), r.code)
        << r.old_link << r.old_sub << " -> " << r.new_link << r.new_sub;
}

TEST(EditorSequence, MidpointsInThirtyTwoBitsAndNoneWhenNoNumberFits) {
  struct row {
    uint32_t low, high, expected;
  } rows[] = {{10, 20, 15}, {20, 21, 0}, {0, 0, 10}, {65530, 0, 65533}, {65534, 65535, 0},
              {65535, 0, 0}, {40000, 65535, 52767}};
  for (const row &r : rows) EXPECT_EQ(uvo_sequence_between(r.low, r.high), r.expected) << r.low << " " << r.high;
}

// An insertion between siblings at 65534 and 65535 numbers the parent's
// children again instead of wrapping; so does one after 20 beside 21.
TEST_F(EditorTest, AddingBetweenSiblingsWithoutAGapNumbersThemAgain) {
  struct row {
    uint16_t first, second;
  } cases[] = {{20, 21}, {65534, 65535}};
  for (const row &r : cases) {
    bd_value s, x, y;
    commit([&] {
      // Both structures belong to the same project, so each case uses a name of its own.
      s = structure(r.first == 20 ? "S20" : "S65534");
      component(root_of(s), "W", UVO_CATEGORY_ELEMENT, 10);
      x = component(root_of(s), "X", UVO_CATEGORY_ELEMENT, r.first);
      y = component(root_of(s), "Y", UVO_CATEGORY_ELEMENT, r.second);
    });
    HWND page = open_composition(s);
    ASSERT_TRUE(page);
    // The new component goes after the selected row, so choosing X puts it between X and Y, where
    // no number is free.
    click(page, 1);  // X
    dlg_set_text(page, 7, "NEW");
    press(page, 14);
    std::vector<row_view> got = rows(page);
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[2].name, "NEW");
    bd_value added = bd_value_occ(uvo_editor_row(page, 2).component);
    // The children are numbered again in tens, W 10, X 20 and Y 30, and the new one takes the
    // middle of 20 and 30, which is 25. Both cases end with the same numbers.
    EXPECT_EQ(seq(x), 20);
    EXPECT_EQ(seq(y), 30);
    EXPECT_EQ(seq(added), 25);
    fw_close_window(page);
    pf_harness_pump();
  }
  // Numbering again happens without a question to the user.
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(EditorTest, ADropAtTheBottomUnderASiblingAt65530NeverWraps) {
  bd_value s, a, b;
  commit([&] {
    s = structure("S");
    a = component(root_of(s), "A", UVO_CATEGORY_ELEMENT, 10);
    b = component(root_of(s), "B", UVO_CATEGORY_ELEMENT, 65530);
  });
  HWND page = open_composition(s);
  ASSERT_TRUE(page);
  // A drag is played as its three messages: start, which answers 1 when the row may move, then the
  // check of the target, which answers 0 when the drop is allowed, then the drop itself.
  fm_message start = fm_make(FM_LISTE_DEPL_DEBUT);
  start.liste_depl_debut.item = 21;
  start.liste_depl_debut.elem = 0;
  EXPECT_EQ(fw_send(page, &start), 1);
  fm_message v = fm_make(FM_LISTE_DEPL_VALIDE);
  v.liste_depl_valide.item = 21;
  v.liste_depl_valide.a = 1;  // after B, counted without the dragged row
  EXPECT_EQ(fw_send(page, &v), 0);
  fm_message end = fm_make(FM_LISTE_DEPL_FIN);
  end.liste_depl_fin.item = 21;
  end.liste_depl_fin.a = 1;
  fw_send(page, &end);
  EXPECT_EQ(rows(page), (std::vector<row_view>{{"B", 1, 0}, {"A", 1, 0}}));
  // A sequence that wrapped past 65535 would be small and put A before B again. The upper limit is
  // checked as well, because a number beyond sixteen bits could not be stored as it is.
  EXPECT_GT(seq(a), seq(b));
  EXPECT_LE(seq(a), 65535);
}

TEST_F(EditorTest, DropsUnderAnotherParentAreRefused) {
  make_order();
  HWND page = open_composition(order_);
  ASSERT_TRUE(page);
  fm_message start = fm_make(FM_LISTE_DEPL_DEBUT);
  start.liste_depl_debut.item = 21;
  start.liste_depl_debut.elem = 2;  // NUM, inside LINE
  EXPECT_EQ(fw_send(page, &start), 1);
  struct row {
    uint32_t a;
    int16_t answer;
  } cases[] = {{0, 1}, {3, 1}, {2, 0}};  // before QTY, before STREET's block end, within LINE (its place)
  for (const row &r : cases) {
    fm_message v = fm_make(FM_LISTE_DEPL_VALIDE);
    v.liste_depl_valide.item = 21;
    v.liste_depl_valide.a = r.a;
    EXPECT_EQ(fw_send(page, &v), r.answer) << r.a;
  }
  // A row inside the linked block drags from the block's first row.
  start.liste_depl_debut.elem = 5;  // CITY
  EXPECT_EQ(fw_send(page, &start), 1);
  // The page writes its answer into the message: the start moves from row 5 to ADDR at 3, with
  // three rows to drag, so that a linked block moves as a whole.
  EXPECT_EQ(start.liste_depl_debut.elem, 3u);
  EXPECT_EQ(start.liste_depl_debut.nb_elem, 3u);
}

TEST_F(EditorTest, ARenameCommittedElsewhereRedrawsThePage) {
  make_order();
  HWND page = open_composition(order_);
  ASSERT_TRUE(page);
  commit([&] {
    symb_db::write_text(&qty_, uvo_ss.c_nom, "QUANTITY");
    // STREET belongs to ADDRESS and not to the structure being shown, so this checks that the page
    // also follows changes in structures it reaches through a link.
    bd_value street = bd_value_occ(uvo_editor_row(page, 4).component);
    symb_db::write_text(&street, uvo_ss.c_nom, "ROAD");
  });
  // The page catches up while messages are pumped, so its rows are read after this.
  pf_harness_pump();
  std::vector<row_view> got = rows(page);
  ASSERT_EQ(got.size(), 6u);
  EXPECT_EQ(got[0].name, "QUANTITY");
  EXPECT_EQ(got[4].name, "ROAD");
  // A component added to the linked structure shows in the page.
  commit([&] { component(root_of(address_), "ZIP", UVO_CATEGORY_ELEMENT, 30); });
  pf_harness_pump();
  EXPECT_EQ(rows(page).size(), 7u);
}

TEST_F(EditorTest, AddingWithAnUnknownLinkAsksAndLinksANewCommonItem) {
  bd_value s;
  commit([&] { s = structure("S"); });
  HWND page = open_composition(s);
  ASSERT_TRUE(page);
  // The blanks around the name are there on purpose: the component must be stored as QTY, and the
  // field shows the trimmed name afterwards.
  dlg_set_text(page, 7, "  QTY ");
  dlg_set_text(page, 10, "QUANTITY");
  press(page, 14);
  // The fixture has already answered the box with Return, its default, which agrees to create the
  // item.
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0], "This common item does not exist. Do you want to create it?");
  ASSERT_EQ(rows(page).size(), 1u);
  uvo_row r = uvo_editor_row(page, 0);
  EXPECT_EQ(name_of(bd_value_occ(r.component)), "QTY");
  ASSERT_TRUE(r.link);
  EXPECT_EQ(name_of(bd_value_occ(r.link)), "QUANTITY");
  EXPECT_EQ(text(page, 7), "QTY");
  // The same name again at that level is refused.
  lst_select(page, 21, -1, 0);
  // The two clicks select the row and then turn it off again, so nothing is selected and the
  // second addition goes to the same top level as the first.
  click(page, 0);
  click(page, 0, true);
  // The name differs from QTY in case alone and must still count as the same name.
  dlg_set_text(page, 7, "qty");
  dlg_set_text(page, 10, "");
  press(page, 14);
  ASSERT_EQ(boxes_.size(), 2u);
  EXPECT_EQ(boxes_[1], "There is another data element with the same name at the same level.");
  EXPECT_EQ(rows(page).size(), 1u);
}

TEST_F(EditorTest, TheComponentPageShowsTheFieldsOfItsKind) {
  make_order();
  struct row {
    bd_value *component;
    const char *button;
    bool link_shown, item_shown;
  } cases[] = {{&line_, "Substructure", true, false}, {&qty_, "Data Element", false, true}};
  for (const row &r : cases) {
    HWND page = open_page("eaxu_sous_struct", "f8361_eaxu_sous_struct", *r.component);
    ASSERT_TRUE(page);
    EXPECT_EQ(text(page, 30), r.button);
    EXPECT_EQ(dlg_is_item_shown(page, 7) != 0, r.link_shown);
    EXPECT_EQ(dlg_is_item_shown(page, 6) != 0, r.item_shown);
    pf_harness_save_png(page, r.link_shown ? "dict_substructure.png" : "dict_element.png");
    // A category change elsewhere closes the page.
    commit([&] {
      // Each kind is turned into the other one, so the page that is open no longer fits its
      // component and has to close.
      symb_db::write_number(r.component, uvo_ss.c_categorie, r.link_shown ? UVO_CATEGORY_ELEMENT : UVO_CATEGORY_STRUCTURE);
    });
    pf_harness_pump();
    EXPECT_FALSE(IsWindow(page));
  }
}

}  // namespace
}  // namespace uvo_pages

namespace uvo_pages {
namespace {

// The component screen's modify installs one-shot watchers in its check
// phase; a refused commit (phase 3) removes them, so a later transaction
// that links the component leaves its composition alone.
TEST_F(EditorTest, TheComponentModifyLeavesNoWatcherAfterARefusedCommit) {
  make_order();
  HWND page = open_page("eaxu_sous_struct", "f8361_eaxu_sous_struct", line_);
  ASSERT_TRUE(page);
  uint32_t group = record(schema_col::T_TABLE, "tepiso_sous_struct");
  uint32_t link_field = 0;
  std::vector<uint32_t> elements;
  schema_table_ptrs(schema_current_handle(), schema_col::T_ELEMENT, &elements);
  // Looks for the screen field that belongs to this group and shows a structure's name. Its
  // identifier comes from the schema and is not fixed in the test.
  for (uint32_t el : elements)
    if (sc32(el, schema_col::ELEMENT::pmtable) == group && sc32(el, schema_col::ELEMENT::pmattr) == uvo_ss.s_nom)
      link_field = el;
  ASSERT_NE(link_field, 0u);
  bd_value name = bd_value_text(sc32(uvo_ss.s_nom, schema_col::ATTR::pmtype), "ADDRESS");
  // Puts the name of an existing structure into the field, as if a user had typed it, without
  // committing anything yet.
  run([&] { fld_set_element_value(page, link_field, &name); });
  bd_value_data_release(&name);
  // Taken with the page already open, so the page's own watchers are part of the count and do not
  // disturb the comparison.
  const size_t before = bd_watch_count();
  // The command engine holds its instance pinned while it runs a command.
  uint32_t handle = 0;
  fw_get_user_data(page, 4, sizeof handle, &handle);
  // The lock gives the address of a pointer, hence the extra dereference. It is held over both
  // phases, since inst is used in each, and is released right after them.
  auto *inst = static_cast<ecran_instance *>(*mm_lock(handle, 1));
  run([&] {
    // Phase 0 is the check, which must install at least one watcher; without that, the zero
    // expected after phase 3 would prove nothing.
    ecran_modifier_ss(inst, nullptr, group, 0);
    EXPECT_GT(uvo_modify_ss_watcher_count(), 0u) << "the link to an existing structure drops the composition";
    ecran_modifier_ss(inst, nullptr, group, 3);
  });
  mm_unlock(handle, 0);
  EXPECT_EQ(uvo_modify_ss_watcher_count(), 0u);
  EXPECT_EQ(bd_watch_count(), before);
  // A watcher left behind would act on this link and remove NUM from LINE. The composition is
  // therefore read after this commit.
  commit([&] { ASSERT_EQ(uvo_component_set_structure(&line_, &address_, 0), 1); });
  bd_value node = node_of(line_);
  EXPECT_EQ(mod_links(&node, uvo_ss.n_children).size(), 1u) << "LINE keeps NUM";
}

}  // namespace
}  // namespace uvo_pages
