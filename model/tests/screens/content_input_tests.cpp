// The model's screens driven as a person drives them, on the content's
// fixture model: typing into a page's edits, clicking its buttons and
// choosing from its popups.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "base/tab.h"
#include "db/bd.h"
#include "db/schema_access.h"
#include "db/schema_lookup.h"
#include "db/schema_set.h"
#include "framework/fw_item.h"
#include "framework/fw_list.h"
#include "framework/fw_menu.h"
#include "model/tests/screens/content_fixture.h"
#include "platform/harness.h"
#include "platform/user.h"
#include "platform/user_dialog.h"
#include "screens/ecran.h"
#include "screens/ecran_page.h"
#include "screens/fld_api.h"
#include "screens/fld_list.h"

namespace app_test {
namespace {

using namespace schema_col;

class ContentInputTest : public ContentTest {
 protected:
  uint32_t screen_named(const char *name) {
    for (uint32_t s : screens())
      if (name_of(s, T_ECRAN) == name) return s;
    ADD_FAILURE() << "no screen " << name;
    return 0;
  }
  static uint32_t page_with(uint32_t screen, uint16_t tid) {
    for (uint32_t p : sc_list(screen, ECRAN::ppmpage))
      if (sc16(p, PAGE::no_ressource) == tid) return p;
    ADD_FAILURE() << "no page " << tid;
    return 0;
  }
  // Clicks into an edit, selects what it holds and types text over it.
  static void type_into(HWND d, int16_t id, const char *text) {
    HWND e = dlg_item(d, id);
    pf_harness_click_client(e, 4, 4);
    pf_harness_pump();
    SendMessage(e, EM_SETSEL, 0, -1);
    pf_harness_type(text);
    pf_harness_pump();
  }
  static void click(HWND d, int16_t id) {
    pf_harness_click_client(dlg_item(d, id), 6, 6);
    pf_harness_pump();
  }
  static void click_row(HWND d, int16_t id, int row, bool twice = false) {
    HWND list = dlg_item(d, id);
    int h = int(SendMessage(list, LB_GETITEMHEIGHT, 0, 0));
    pf_harness_click_client(list, 10, row * h + h / 2);
    if (twice) pf_harness_click_client(list, 10, row * h + h / 2);
    pf_harness_pump();
  }
  static std::string text_of(mm_handle occ, uint32_t attr) {
    bd_value o = bd_value_occ(occ), v;
    bd_call_consulter(&o, attr, &v);
    char t[VAL_TEXT_SIZE] = {};
    if (!v.null1) bd_value_to_text(t, &v, 0);
    return t;
  }
  static int rows(HWND d, int16_t id) { return int(SendDlgItemMessage(d, id, LB_GETCOUNT, 0, 0)); }
  // The occurrence a list row shows.
  static mm_handle row_occ(HWND d, int16_t id, int row) {
    bd_value v;
    if (err_protect([&] { fld_list_value(d, id, row, &v); })) return 0;
    return v.h1();
  }
  // The row of a list that shows an occurrence, -1 none.
  static int row_of(HWND d, int16_t id, mm_handle occ) {
    for (int r = 0; r < rows(d, id); ++r)
      if (row_occ(d, id, r) == occ) return r;
    return -1;
  }
};

TEST_F(ContentInputTest, AStoreIsCreatedFromTheListEditedOnItsScreenAndDeleted) {
  uint32_t depot = schema_relation_by_name("depot");
  uint32_t nom = schema_relation_attr_by_name(depot, "nom"), alias = schema_relation_attr_by_name(depot, "alias");
  uint32_t list_screen = screen_named("e2depots"), store_screen = screen_named("e3depot");
  uint32_t list_page = page_with(list_screen, 12060), store_page = page_with(store_screen, 12061);
  std::filesystem::create_directories("screens-pages");
  mm_handle h = open_page(list_screen, list_page);
  ASSERT_NE(h, 0u);
  HWND d = dialog_of(h, list_page);
  ASSERT_NE(d, HWND(0));
  ASSERT_EQ(rows(d, 11), 1);  // the fixture's store

  // Add: the typed name makes a store of the model, shown in the list.
  type_into(d, 15, "Cold room");
  EXPECT_TRUE(IsWindowEnabled(dlg_item(d, 3)));
  boxes_.clear();
  click(d, 3);
  EXPECT_TRUE(boxes_.empty()) << boxes_.front();
  ASSERT_EQ(rows(d, 11), 2);
  mm_handle store = 0;
  for (int r = 0; r < 2; ++r)
    if (text_of(row_occ(d, 11, r), nom) == "Cold room") store = row_occ(d, 11, r);
  ASSERT_NE(store, 0u) << "the new store is not in the list";
  EXPECT_TRUE(pf_harness_save_png(d, "screens-pages/input-12060-added.png"));

  // A double click on its row opens its screen; an alias typed there is
  // kept by OK.
  click_row(d, 11, row_of(d, 11, store), true);
  EXPECT_EQ(tab_count(ecran_open_instances()), 2) << "the row's screen opened";
  mm_handle s = 0;
  ASSERT_TRUE(ecran_find_open(&s, store_screen, store_page,
                              std::vector<ecran_group_entry>{{key_group(store_screen), 1, bd_value_occ(store), 0}}));
  HWND sd = dialog_of(s, store_page);
  ASSERT_NE(sd, HWND(0));
  char shown[64] = {};
  dlg_get_text(sd, 12, shown, sizeof shown);
  EXPECT_STREQ(shown, "Cold room");
  type_into(sd, 14, "CR");
  EXPECT_TRUE(pf_harness_save_png(sd, "screens-pages/input-12061-alias.png"));
  click(sd, 1);
  // OK closes the store's only open page, which ends its screen.
  EXPECT_FALSE(IsWindow(sd));
  EXPECT_EQ(tab_count(ecran_open_instances()), 1);
  EXPECT_EQ(text_of(store, nom), "Cold room");
  EXPECT_EQ(text_of(store, alias), "CR");
  // The list follows.
  int r = row_of(d, 11, store);
  ASSERT_GE(r, 0);

  // Delete: the row selected alone, the store leaves the data base.
  click_row(d, 11, r);
  EXPECT_TRUE(IsWindowEnabled(dlg_item(d, 5)));
  click(d, 5);
  EXPECT_EQ(rows(d, 11), 1);
  EXPECT_EQ(row_of(d, 11, store), -1);
  bd_value gone = bd_value_occ(store);
  EXPECT_FALSE(bd_occ_state(&gone));
  close_all(h);
}

// A link's page popup lists its pages, then one cascade per end of the
// link holding that end's screen's pages; an object's page popup likewise
// one cascade per related object that has a screen of its own. As the
// popup opens, the first entry of each cascade is offered (the fixture's
// occurrences are linked) and opens the related screen on the occurrence
// the link joins. An end through the concept's own hierarchy (which the
// fixture leaves unlinked) is linked to a new occurrence first.
struct link_end {
  const char *header, *screen, *relation;
  unsigned pages;
  const char *own_link = nullptr;  // the attribute of the screen's concept to link first
};
struct link_popup {
  const char *screen;
  uint16_t page;
  int16_t popup;
  std::vector<link_end> ends;
};
const link_popup k_link_popups[] = {
    {"e22lien_qualificatif", 6001, 11,
     {{"Qualifier", "e6qualificatif", "qualificatif", 6}, {"Store", "e3depot", "depot", 7}}},
    {"e23lien_qualificatif", 6001, 11,
     {{"Qualifier", "e6qualificatif", "qualificatif", 6}, {"External Entity", "e8entite_externe", "entite_extern", 6}}},
    {"e24lien_qualificatif", 6001, 11,
     {{"Qualifier", "e6qualificatif", "qualificatif", 6}, {"Process", "e11processus", "processus", 12}}},
    {"e25lien_qualificatif", 6001, 11,
     {{"Qualifier", "e6qualificatif", "qualificatif", 6}, {"Flow", "e10flux", "flux", 5}}},
    {"e64lien_ressource_pr", 6002, 11,
     {{"Resource", "e18ressource", "ressource", 4}, {"Process", "e11processus", "processus", 12}}},
    {"e62lien_composante_d", 12141, 11,
     {{"Component", "eaxu_composante", "composante", 4}, {"Store", "e3depot", "depot", 7}}},
    // Object screens.
    {"e3depot", 12061, 0, {{"Data Structure", "eaxu_structure", "structure", 6}}},
    {"e10flux", 12091, 0,
     {{"Process", "e11processus", "processus", 12}, {"Data Structure", "eaxu_structure", "structure", 6}}},
    {"e41domaine", 0, 0, {{"Base Type", "e55type_de_base", "type_base", 4}}},
    {"eaxu_item_commun", 0, 0, {{"Domain", "e41domaine", "domaine", 8}}},
    {"eaxu_composante", 8331, 0,
     {{"Data Structure", "eaxu_structure", "structure", 6},
      {"Representation", "e49representation", "represent", 4},
      {"Component Category", "e43categorie_de_comp", "categ_comp", 3}}},
    {"eaxu_sous_struct", 8361, 0,
     {{"Data Structure", "eaxu_structure", "structure", 6},
      {"Common Item", "eaxu_item_commun", "item_commun", 5},
      {"Domain", "e41domaine", "domaine", 8}}},
    {"e47caracteristique", 0, 0,
     {{"Component", "eaxu_composante", "composante", 4},
      {"Common Item", "eaxu_item_commun", "item_commun", 5},
      {"Domain", "e41domaine", "domaine", 8}}},
    {"e49representation", 8264, 0, {{"Project", "e59projet", "projet", 3}}},
    {"e11processus", 12101, 19, {{"Parent Process", "e11processus", "processus", 12, "le_processus_parent"}}},
    {"e27modele", 12010, 0, {{"Project", "e59projet", "projet", 3}}},
    {"e55type_de_base", 0, 0, {{"Project", "e59projet", "projet", 3}}},
    {"eaxu_structure", 8281, 0, {{"Project", "e59projet", "projet", 3}}},
    {"e43categorie_de_comp", 0, 0, {{"Project", "e59projet", "projet", 3}}},
    {"eaxu_categ_corresp", 0, 0, {{"Project", "e59projet", "projet", 3}}},
    {"ecc_caracter_cplt", 0, 0, {{"Domain", "e41domaine", "domaine", 8}}},
};

TEST_F(ContentInputTest, APagePopupsCascadesOpenTheScreensOfRelatedObjects) {
  for (const link_popup &c : k_link_popups) {
    SCOPED_TRACE(c.screen);
    uint32_t screen = screen_named(c.screen);
    uint32_t page = c.page ? page_with(screen, c.page) : sc_list(screen, ECRAN::ppmpage)[0];
    std::map<const link_end *, mm_handle> linked;
    for (const link_end &e : c.ends) {
      if (!e.own_link) continue;
      uint32_t relation = sc32(key_group(screen), TABLE::pmcomp);
      uint32_t attr = schema_relation_attr_by_name(relation, e.own_link);
      ASSERT_NE(attr, 0u) << e.own_link;
      linked[&e] = link_new(relation, attr);
      ASSERT_NE(linked[&e], 0u);
    }
    // Without a given control: the page's popup whose first entry opens a
    // page of its own screen.
    int16_t popup = c.popup;
    for (uint32_t it : sc_list(page, PAGE::ppmitem)) {
      uint32_t pm = sc32(it, ITEM::pm);
      if (popup || !schema_ptr_in_table(pm, T_POPUP) || !sc_list(pm, POPUP::ppmpopup_item).count) continue;
      if (sc32(sc32(sc_list(pm, POPUP::ppmpopup_item)[0], POPUP_ITEM::pmpage), PAGE::pmecran) == screen)
        popup = int16_t(sc16(it, ITEM::no_item));
    }
    ASSERT_NE(popup, 0) << "no page popup";
    mm_handle h = open_page(screen, page);
    ASSERT_NE(h, 0u);
    HWND d = dialog_of(h, page);
    ASSERT_NE(d, HWND(0));
    HMENU menu = 0;
    menu_popup_get_menu(d, popup, &menu);
    ASSERT_NE(menu, HMENU(0));
    fm_message init{};
    init.code = FM_INITPOPUP;
    init.initpopup.item = popup;
    ASSERT_EQ(err_protect([&] { ecran_default_handler(d, &init); }), 0);
    // The screen's own pages come first, then a separator and the
    // cascades, last in the menu.
    int16_t count = menu_get_count(&menu);
    unsigned own = sc_list(screen, ECRAN::ppmpage).count;
    ASSERT_EQ(count, int16_t(own + 1 + c.ends.size()));
    EXPECT_EQ(menu_get_item_kind(&menu, menu_get_item_id(&menu, int16_t(own))), MENU_KIND_SEPARATOR);
    for (size_t k = 0; k < c.ends.size(); ++k) {
      const link_end &e = c.ends[k];
      SCOPED_TRACE(e.header);
      int16_t id = menu_get_item_id(&menu, int16_t(own + 1 + k));
      ASSERT_EQ(menu_get_item_kind(&menu, id), MENU_KIND_POPUP);
      char text[64] = {};
      menu_get_item_text(&menu, id, text, sizeof text);
      EXPECT_STREQ(text, e.header);
      HMENU sub = 0;
      menu_get_submenu(&menu, id, &sub);
      ASSERT_NE(sub, HMENU(0));
      ASSERT_EQ(menu_get_count(&sub), int16_t(e.pages));
      for (unsigned i = 0; i < e.pages; ++i) {
        int16_t entry = menu_get_item_id(&sub, int16_t(i));
        menu_get_item_text(&sub, entry, text, sizeof text);
        EXPECT_EQ(std::string(text).rfind(std::to_string(i + 1) + "/ ", 0), 0u) << text;
      }
      // The end is found: its first page is offered (others may be refused
      // by the end's own rules, as a component's characteristics are).
      EXPECT_EQ(menu_get_item_state(&sub, menu_get_item_id(&sub, 0)) & MENU_STATE_GREYED, 0);
      // The first entry opens the end's screen at its first page on the
      // occurrence the link joins.
      fm_message choose{};
      choose.code = FM_POPUP;
      choose.popup.item = popup;
      choose.popup.elem = menu_get_item_id(&sub, 0);
      ASSERT_EQ(err_protect([&] { ecran_default_handler(d, &choose); }), 0);
      pf_harness_pump();
      uint32_t target = screen_named(e.screen);
      mm_handle end = linked.count(&e) ? linked[&e] : first_[schema_relation_by_name(e.relation)];
      mm_handle opened = 0;
      EXPECT_TRUE(ecran_find_open(&opened, target, sc_list(target, ECRAN::ppmpage)[0],
                                  std::vector<ecran_group_entry>{{key_group(target), 1, bd_value_occ(end), 0}}));
      if (opened) close_all(opened);
    }
    close_all(h);
  }
}

}  // namespace
}  // namespace app_test

namespace app_test {
namespace {

class ContentChoiceTest : public ContentInputTest {
 public:
  ContentChoiceTest() { bind_choice_field_ = true; }
};

// With the application's load hook the substructure's choice is a popup of
// its coded values, "None" after a separator (the choice is optional); a
// value chosen is written by Modify.
TEST_F(ContentChoiceTest, TheSubstructuresChoiceOffersItsCodedValues) {
  uint32_t screen = screen_named("eaxu_sous_struct");
  uint32_t page = page_with(screen, 8361);
  mm_handle h = open_page(screen, page);
  ASSERT_NE(h, 0u);
  HWND d = dialog_of(h, page);
  ASSERT_NE(d, HWND(0));
  HMENU menu = 0;
  menu_popup_get_menu(d, 27, &menu);
  ASSERT_NE(menu, HMENU(0));
  std::vector<std::string> entries;
  for (int16_t i = 0; i < menu_get_count(&menu); ++i) {
    int16_t id = menu_get_item_id(&menu, i);
    char buf[64] = {};
    if (menu_get_item_kind(&menu, id) == MENU_KIND_SEPARATOR) buf[0] = '-';
    else menu_get_item_text(&menu, id, buf, sizeof buf);
    entries.push_back(buf);
  }
  EXPECT_EQ(entries, (std::vector<std::string>{"no choice", "exactly one", "one or more", "-", "None"}));
  std::filesystem::create_directories("screens-pages");
  EXPECT_TRUE(pf_harness_save_png(d, "screens-pages/input-8361-choice.png"));
  close_all(h);
}

}  // namespace
}  // namespace app_test
