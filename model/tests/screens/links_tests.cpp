// The model screens' flow lists, their column texts, the link commands
// that attach several chosen occurrences at once, Find, the qualifier
// icon cells, the Process Description page and the Qualifiers page, on
// the content's fixture model with a store of its own: a
// flow from the store to a process, one from an external entity to the
// store and one from the store to itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "base/chr.h"
#include "base/gfx_draw.h"
#include "base/tab.h"
#include "base/txt.h"
#include "db/bd.h"
#include "db/schema_access.h"
#include "db/schema_lookup.h"
#include "db/schema_set.h"
#include "framework/fw_item.h"
#include "framework/fw_list.h"
#include "model/app_run.h"
#include "model/mod_pages.h"
#include "model/mod_screens.h"
#include "model/tests/screens/content_fixture.h"
#include "notation/symb_quals.h"
#include "platform/harness.h"
#include "platform/user.h"
#include "platform/user_dialog.h"
#include "screens/ecran.h"
#include "screens/ecran_page.h"
#include "screens/fld_api.h"
#include "screens/occ_chooser.h"
#include "base/val.h"
#include "model/mod_class.h"
#include "framework/fw_menu.h"
#include "notation/symb_db.h"

namespace app_test {
namespace {

using namespace schema_col;

uint32_t A(const char *relation, const char *name) {
  return schema_relation_attr_by_name(schema_relation_by_name(relation), name);
}
void put(mm_handle occ, const char *relation, const char *name, const bd_value &v) {
  if (!A(relation, name)) ADD_FAILURE() << "no attribute " << relation << "." << name;
  bd_value o = bd_value_occ(occ), w = v;
  bd_call_modifier(&o, A(relation, name), &w);
}
void put_u16(mm_handle occ, const char *relation, const char *name, uint16_t n) {
  put(occ, relation, name, bd_value_u16(sc32(A(relation, name), ATTR::pmtype), n));
}
void put_text(mm_handle occ, const char *relation, const char *name, const char *text) {
  put(occ, relation, name, bd_value_text(sc32(A(relation, name), ATTR::pmtype), text));
}
// A name and the same alias (the engine's indexes want both set).
void put_name(mm_handle occ, const char *relation, const char *text) {
  put_text(occ, relation, "nom", text);
  if (A(relation, "alias")) put_text(occ, relation, "alias", text);
}
std::string text_of(mm_handle occ, const char *relation, const char *name) {
  bd_value o = bd_value_occ(occ), v;
  bd_call_consulter(&o, A(relation, name), &v);
  char t[VAL_TEXT_SIZE] = {};
  if (!v.null1) bd_value_to_text(t, &v, 0);
  return t;
}
// The occurrences a link attribute reaches.
std::vector<mm_handle> reached(mm_handle occ, const char *relation, const char *name) {
  std::vector<mm_handle> out;
  bd_value o = bd_value_occ(occ);
  for (const bd_value &v : mod_links(&o, A(relation, name))) out.push_back(v.h1());
  return out;
}
std::vector<mm_handle> rows_of(mm_handle table) {
  std::vector<mm_handle> out(table ? size_t(tab_count(table)) : 0);
  if (!out.empty()) tab_read(table, 0, out.data(), int32_t(out.size()));
  return out;
}

class LinksTest : public ContentTest {
 protected:
  void SetUp() override {
    ContentTest::SetUp();
    if (HasFatalFailure()) return;
    app_load_global_texts();
    ASSERT_EQ(err_protect([] { mod_screens_compile_queries(); }), 0);
    uint32_t repres = schema_relation_by_name("repres_zelmor");
    model_ = first_[repres];
    entity_ = first_[schema_relation_by_name("entite_extern")];
    err_code code = err_protect([&] {
      bd_tx_begin();
      store_ = make("depot");
      put_name(store_, "depot", "Cold room");
      put_u16(store_, "depot", "id", 77);
      own(store_, "depot");
      // A process of its own: the fixture's has no hierarchical
      // identifiers to file it by.
      process_ = make_process("Ship orders", 4, "1.4");
      auto flow = [&](uint16_t id, mm_handle end1, mm_handle end2, uint16_t arrow1, uint16_t arrow2) {
        mm_handle f = make("flux");
        put_text(f, "flux", "id", ("F-" + std::to_string(id)).c_str());
        put_name(f, "flux", ("flow " + std::to_string(id)).c_str());
        put(f, "flux", "le_choix_bout1", bd_value_occ(end1));
        put(f, "flux", "le_choix_bout2", bd_value_occ(end2));
        put_u16(f, "flux", "fleche_bout1", arrow1);
        put_u16(f, "flux", "fleche_bout2", arrow2);
        own(f, "flux");
        return f;
      };
      out_ = flow(501, store_, process_, 0, 1);
      in_ = flow(502, entity_, store_, 0, 1);
      loop_ = flow(503, store_, store_, 1, 1);
      for (const char *name : {"Urgent", "Archived", "Daily"}) {
        mm_handle q = make("qualificatif");
        put_name(q, "qualificatif", name);
        put_text(q, "qualificatif", "id", ("Q" + std::to_string(quals_.size())).c_str());
        own(q, "qualificatif");
        quals_.push_back(q);
        if (quals_.size() == 1) put_u16(q, "qualificatif", "no_icon", 2);
      }
      // "Archived" is already linked to the store.
      mm_handle link = make("qual_depot");
      put(link, "qual_depot", "le_depot", bd_value_occ(store_));
      put(link, "qual_depot", "le_qualificatif", bd_value_occ(quals_[1]));
      own(link, "qual_depot");
      bd_tx_end();
    });
    for (int32_t i = 0; code && i < bd_violation_count(); ++i) {
      bd_violation v = bd_violation_at(i);
      ADD_FAILURE() << "violation " << v.code << " " << sc_str(v.relation, COMP::nom) << "."
                    << (v.attr ? sc_str(v.attr, ATTR::nom) : "");
    }
    ASSERT_EQ(code, 0);
  }
  void TearDown() override {
    mod_screens_free_queries();
    symb_qualifier_icons_free();
    ContentTest::TearDown();
  }
  // A new occurrence; own() then puts it in the fixture's model, once its
  // key's other values are set.
  static mm_handle make(const char *relation) {
    bd_value o;
    bd_call_ajouter(&o, schema_relation_by_name(relation));
    return o.h1();
  }
  // A process of the model with its identifiers (the fixture's has no
  // hierarchical identifiers to file it by).
  mm_handle make_process(const char *name, uint16_t number, const char *hier) {
    mm_handle p = make("processus");
    put_name(p, "processus", name);
    put_u16(p, "processus", "id_num", number);
    for (const char *attr : {"id_num_hier", "id_alpha_hier"}) {
      bd_value v;
      v.null1 = 0;
      v.domain = sc32(A("processus", attr), ATTR::pmtype);
      str_to_hm_hierar(v.data1, hier);
      put(p, "processus", attr, v);
    }
    own(p, "processus");
    return p;
  }
  void own(mm_handle occ, const char *relation) { put(occ, relation, "le_repres_zelmor", bd_value_occ(model_)); }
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
  // Opens a screen's page on an occurrence of its key concept.
  mm_handle open_on(const char *screen_name, uint16_t tid, mm_handle occ, HWND *dialog) {
    uint32_t screen = screen_named(screen_name), page = page_with(screen, tid);
    ecran_group_entry e{key_group(screen), 1, bd_value_occ(occ), 0};
    mm_handle h = 0;
    EXPECT_EQ(err_protect([&] { ecran_open(&h, desk_, screen, page, std::span(&e, 1)); }), 0);
    pf_harness_pump();
    *dialog = h ? dialog_of(h, page) : HWND(0);
    return h;
  }
  // The occurrences of the chooser's rows.
  static std::vector<mm_handle> list_rows_of_chooser(HWND c) {
    return rows_of(occ_list_table(c, 4));
  }
  static std::vector<mm_handle> list_rows(HWND d, int16_t id) {
    std::vector<mm_handle> out;
    int n = int(SendDlgItemMessage(d, id, LB_GETCOUNT, 0, 0));
    for (int r = 0; r < n; ++r) {
      bd_value v;
      fld_list_value(d, id, r, &v);
      out.push_back(v.null1 ? 0 : v.h1());
    }
    return out;
  }

  mm_handle model_ = 0, process_ = 0, entity_ = 0, store_ = 0;
  mm_handle out_ = 0, in_ = 0, loop_ = 0;
  std::vector<mm_handle> quals_;
};

// The provider lists the flows at end 1, then those at end 2 not yet
// listed: the loop once. No flows, a NULL or deleted source and another
// concept give no table. The store's Input/Output Flows page shows the
// same rows in its list.
TEST_F(LinksTest, TheFlowListShowsEndOneFlowsFirstAndEachFlowOnce) {
  ecran_value_area area{};
  auto provided = [&](mm_handle source) {
    area.current = source ? bd_value_occ(source) : bd_value_occ(0);
    area.current.null1 = source ? 0 : 1;
    mm_handle t = mod_flows_list_provider(nullptr, 0, nullptr, &area);
    std::vector<mm_handle> rows = rows_of(t);
    if (t) tab_destroy(t);
    return std::make_pair(t != 0, rows);
  };
  EXPECT_EQ(provided(store_).second, (std::vector<mm_handle>{out_, loop_, in_}));
  std::vector<mm_handle> of_entity = provided(entity_).second;
  EXPECT_EQ(std::count(of_entity.begin(), of_entity.end(), in_), 1);
  mm_handle lonely = 0;
  ASSERT_EQ(err_protect([&] {
    bd_tx_begin();
    lonely = make_process("Lonely", 5, "1.5");
    bd_tx_end();
  }), 0);
  EXPECT_FALSE(provided(lonely).first) << "a process without flows has no table";
  EXPECT_FALSE(provided(0).first);
  EXPECT_FALSE(provided(quals_[0]).first) << "a qualifier has no flow list";

  HWND d = 0;
  mm_handle h = open_on("e3depot", 12062, store_, &d);
  ASSERT_NE(d, HWND(0));
  EXPECT_EQ(list_rows(d, 8), (std::vector<mm_handle>{out_, loop_, in_}));
  std::filesystem::create_directories("screens-pages");
  EXPECT_TRUE(pf_harness_save_png(d, "screens-pages/links-12062-flows.png"));
  close_all(h);
}

// The columns of a flow row, as the list draws them (the two end columns,
// the two kind columns, then "I:" and "O:"), for the flows seen from each
// object: only the end that is not the object is shown (both for a loop)
// with its letter; the bullets mark an arrowhead at the object's end
// (incoming) and at the other end (outgoing).
TEST_F(LinksTest, FlowRowColumnsShowTheOtherEndAndTheArrows) {
  const std::string bullet(1, char(txt_bullet_char()));
  const std::string store = "Cold room", entity = text_of(entity_, "entite_extern", "nom");
  const std::string process = text_of(process_, "processus", "id_alpha_hier");
  struct kase {
    const char *what;
    mm_handle object, flow;
    std::vector<std::string> cells;  // end 1, end 2, kind 1, kind 2, I:, O:
  } cases[] = {
      {"out of the store", store_, out_, {"", process, "P", "P", "", bullet}},
      {"into the store", store_, in_, {entity, "", "E", "E", bullet, ""}},
      {"the loop", store_, loop_, {store, store, "S", "S", bullet, bullet}},
      {"out of the store, seen from the process", process_, out_, {store, "", "S", "S", bullet, ""}},
      {"into the store, seen from the entity", entity_, in_, {"", store, "S", "S", "", bullet}},
  };
  for (const kase &c : cases) {
    SCOPED_TRACE(c.what);
    mod_flow_row_set(bd_value_occ(c.object), bd_value_occ(c.flow));
    std::vector<std::string> cells;
    char out[VAL_TEXT_SIZE];
    for (const char *end : {"le_choix_bout1", "le_choix_bout2"}) {
      uint32_t h = reached(c.flow, "flux", end).empty() ? 0 : reached(c.flow, "flux", end)[0];
      choix_bout(out, &h);
      cells.push_back(out);
    }
    uint32_t number = 0;
    type_choix(out, &number);
    cells.push_back(out);
    type_bout(out, &number);
    cells.push_back(out);
    fleche_entree(out, nullptr);
    cells.push_back(out);
    fleche_sortie(out, nullptr);
    cells.push_back(out);
    EXPECT_EQ(cells, c.cells);
  }
  // A null end forgets the end shown: the kind columns are empty.
  char out[VAL_TEXT_SIZE] = "x";
  choix_bout(out, nullptr);
  EXPECT_STREQ(out, "");
  type_choix(out, nullptr);
  EXPECT_STREQ(out, "");
}

// The value formatters: kinds by concept number, ends by occurrence,
// identifiers in decimal; a null value gives an empty text.
TEST_F(LinksTest, ValueFormattersNameKindsEndsAndIdentifiers) {
  auto numero = [](const char *r) { return sc32(schema_relation_by_name(r), COMP::numero); };
  struct kase {
    uint32_t number;
    const char *letter, *name;
  } kinds[] = {{numero("processus"), "P", "Process"},
               {numero("depot"), "S", "Store"},
               {numero("entite_extern"), "E", "External Entity"},
               {numero("flux"), "", ""},
               {0, "", ""}};
  char out[VAL_TEXT_SIZE];
  for (const kase &k : kinds) {
    SCOPED_TRACE(k.number);
    flux_type_choix(out, &k.number);
    EXPECT_STREQ(out, k.letter);
    flux_type_choix_long(out, &k.number);
    EXPECT_STREQ(out, k.name);
  }
  struct end_case {
    mm_handle occ;
    std::string text;
  } ends[] = {{store_, "Cold room"},
              {entity_, text_of(entity_, "entite_extern", "nom")},
              {process_, text_of(process_, "processus", "id_alpha_hier")},
              {quals_[0], ""}};
  for (const end_case &e : ends) {
    uint32_t h = e.occ;
    flux_id_choix(out, &h);
    EXPECT_EQ(out, e.text);
  }
  uint16_t id = 65535;
  depot_id(out, &id);
  EXPECT_STREQ(out, "65535");
  id = 7;
  ent_ext_id(out, &id);
  EXPECT_STREQ(out, "7");
  for (auto fn : {depot_id, ent_ext_id, flux_id_choix, flux_type_choix, flux_type_choix_long}) {
    std::strcpy(out, "x");
    fn(out, nullptr);
    EXPECT_STREQ(out, "");
  }
}

// "Qualifiers...-" on the store's qualifier page offers the model's
// qualifiers not yet linked to the store, by name; two chosen give two
// links in one command; nothing chosen writes nothing and leaves Undo
// as it was.
TEST_F(LinksTest, TheQualifiersCommandLinksTheChosenQualifiers) {
  std::filesystem::create_directories("screens-pages");
  HWND d = 0;
  mm_handle h = open_on("e3depot", 12063, store_, &d);
  ASSERT_NE(d, HWND(0));
  auto store_quals = [&] {
    std::vector<mm_handle> out;
    for (mm_handle link : reached(store_, "depot", "les_qual_depot"))
      for (mm_handle q : reached(link, "qual_depot", "le_qualificatif")) out.push_back(q);
    std::sort(out.begin(), out.end());
    return out;
  };
  ASSERT_EQ(store_quals(), (std::vector<mm_handle>{quals_[1]}));
  auto chooser = [] {
    HWND w = GetActiveWindow();
    char caption[64] = {};
    if (w) dlg_get_text(w, 3, caption, sizeof caption);
    return std::string(caption) == "Choose zero, one or more:" ? w : HWND(0);
  };
  // Nothing chosen: no transaction.
  const int could_undo = bd_can_undo();
  std::vector<mm_handle> offered;
  on_idle({[&] {
    HWND c = chooser();
    ASSERT_NE(c, HWND(0));
    offered = list_rows_of_chooser(c);
    pf_harness_key(VK_ESCAPE);
  }});
  pf_harness_click_client(dlg_item(d, 3), 6, 6);
  pf_harness_pump();
  EXPECT_EQ(store_quals(), (std::vector<mm_handle>{quals_[1]}));
  EXPECT_EQ(bd_can_undo(), could_undo);
  // Candidates by name, the linked one left out: "Daily", then the
  // fixture's own qualifier, then "Urgent" as the names collate.
  ASSERT_FALSE(offered.empty());
  EXPECT_EQ(std::count(offered.begin(), offered.end(), quals_[1]), 0) << "a linked qualifier is offered";
  EXPECT_EQ(std::count(offered.begin(), offered.end(), quals_[0]), 1);
  EXPECT_EQ(std::count(offered.begin(), offered.end(), quals_[2]), 1);
  std::vector<std::string> names;
  for (mm_handle q : offered) names.push_back(text_of(q, "qualificatif", "nom"));
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end(), [](const std::string &a, const std::string &b) {
    return val_collate_compare(a.c_str(), b.c_str(), 0, 0) < 0;
  }));

  // "Urgent" and "Daily" chosen with Ctrl, then OK.
  on_idle({[&] {
             HWND c = chooser();
             ASSERT_NE(c, HWND(0));
             std::vector<mm_handle> rows = list_rows_of_chooser(c);
             int h = int(SendDlgItemMessage(c, 4, LB_GETITEMHEIGHT, 0, 0));
             pf_harness_key_down(VK_CONTROL);
             for (mm_handle q : {quals_[0], quals_[2]}) {
               int r = int(std::find(rows.begin(), rows.end(), q) - rows.begin());
               pf_harness_click_client(dlg_item(c, 4), 10, r * h + h / 2);
             }
             pf_harness_key_up(VK_CONTROL);
           },
           [&] {
             EXPECT_TRUE(pf_harness_save_png(GetActiveWindow(), "screens-pages/links-5002-qualifiers.png"));
             pf_harness_key(VK_RETURN);
           }});
  pf_harness_click_client(dlg_item(d, 3), 6, 6);
  pf_harness_pump();
  std::vector<mm_handle> want{quals_[0], quals_[1], quals_[2]};
  std::sort(want.begin(), want.end());
  EXPECT_EQ(store_quals(), want);
  EXPECT_EQ(int(SendDlgItemMessage(d, 18, LB_GETCOUNT, 0, 0)), 3) << "the page lists the new links";
  // The rows are as high as an icon and 54 units; "Urgent" (icon 2) shows
  // its icon in the icon column, the others (no icon) a white cell.
  EXPECT_TRUE(pf_harness_save_png(d, "screens-pages/links-12063-qualifiers.png"));
  HWND list = dlg_item(d, 18);
  RECT client{};
  GetClientRect(list, &client);
  const int row_h = int(SendMessage(list, LB_GETITEMHEIGHT, 0, 0));
  std::vector<mm_handle> shown = list_rows(d, 18);
  ASSERT_EQ(shown.size(), 3u);
  for (int r = 0; r < 3; ++r) {
    mm_handle q = 0;
    for (mm_handle link : {shown[size_t(r)]})
      for (mm_handle x : reached(link, "qual_depot", "le_qualificatif")) q = x;
    int ink = 0;
    for (int y = r * row_h + 3; y < (r + 1) * row_h - 3; ++y)
      for (int x = 3; x < client.right * 12 / 100; ++x)
        if (pf_harness_pixel(list, x, y) != 0xFFFFFF) ++ink;
    SCOPED_TRACE(text_of(q, "qualificatif", "nom"));
    if (q == quals_[0]) EXPECT_GT(ink, 20);
    else EXPECT_EQ(ink, 0);
  }
  close_all(h);
}

// Find on the Processes page runs for the selected process and forgets
// the change log: the change before it can no longer be undone.
TEST_F(LinksTest, FindDropsUndo) {
  HWND d = 0;
  mm_handle h = open_on("e21processuss", 12100, model_, &d);
  ASSERT_NE(d, HWND(0));
  std::vector<mm_handle> rows = list_rows(d, 11);
  auto at = std::find(rows.begin(), rows.end(), process_);
  ASSERT_NE(at, rows.end());
  ASSERT_EQ(err_protect([&] {
    bd_tx_begin();
    put_text(process_, "processus", "alias", "Shipping");
    bd_tx_end();
  }), 0);
  ASSERT_TRUE(bd_can_undo());
  HWND list = dlg_item(d, 11);
  int row_h = int(SendMessage(list, LB_GETITEMHEIGHT, 0, 0));
  pf_harness_click_client(list, 10, int(at - rows.begin()) * row_h + row_h / 2);
  pf_harness_pump();
  ASSERT_TRUE(IsWindowEnabled(dlg_item(d, 8)));
  boxes_.clear();
  pf_harness_click_client(dlg_item(d, 8), 6, 6);
  pf_harness_pump();
  EXPECT_TRUE(boxes_.empty()) << boxes_.front();
  EXPECT_FALSE(bd_can_undo());
  EXPECT_EQ(text_of(process_, "processus", "alias"), "Shipping");
  close_all(h);
}

// The Process Description page: "External" is offered only to a process
// neither external nor exploded, the hierarchical identifiers are edits
// only for an external or the context process, "Exploded" is read-only.
// Marking "External" asks first (Cancel writes nothing); the page follows
// a change made elsewhere; one watcher serves the open pages.
TEST_F(LinksTest, TheProcessDescriptionKeepsTheExternalStatusOneWay) {
  auto set_flag = [&](mm_handle p, const char *name, uint16_t on) {
    ASSERT_EQ(err_protect([&] {
      bd_tx_begin();
      put_u16(p, "processus", name, on);
      bd_tx_end();
    }), 0);
  };
  mm_handle external = 0, exploded = 0, context = 0;
  ASSERT_EQ(err_protect([&] {
    bd_tx_begin();
    external = make_process("Bank", 6, "1.6");
    put_u16(external, "processus", "est_externe", 1);
    exploded = make_process("Billing", 7, "1.7");
    put_u16(exploded, "processus", "est_eclate", 1);
    bd_tx_end();
  }), 0) << (bd_violation_count() ? bd_violation_at(0).code : 0) << " "
         << (bd_violation_count() && bd_violation_at(0).attr ? sc_str(bd_violation_at(0).attr, ATTR::nom) : "");
  // The fixture's model has its context process.
  for (mm_handle q : reached(model_, "repres_zelmor", "le_processus_contex")) context = q;
  ASSERT_NE(context, 0u);
  struct kase {
    const char *what;
    mm_handle process;
    bool external_enabled, hierarchy_edits;
  } cases[] = {
      {"a plain process", process_, true, false},
      {"an external process", external, false, true},
      {"an exploded process", exploded, false, false},
      {"the context process", context, true, true},
  };
  for (const kase &c : cases) {
    SCOPED_TRACE(c.what);
    HWND d = 0;
    mm_handle h = open_on("e11processus", 12101, c.process, &d);
    ASSERT_NE(d, HWND(0));
    EXPECT_EQ(bool(IsWindowEnabled(dlg_item(d, 15))), c.external_enabled);
    EXPECT_FALSE(IsWindowEnabled(dlg_item(d, 16)));
    for (int16_t edit : {3, 5}) EXPECT_EQ(bool(IsWindowVisible(dlg_item(d, edit))), c.hierarchy_edits) << edit;
    for (int16_t label : {4, 6}) EXPECT_EQ(bool(IsWindowVisible(dlg_item(d, label))), !c.hierarchy_edits) << label;
    for (int16_t edit : {7, 9}) EXPECT_TRUE(IsWindowVisible(dlg_item(d, edit))) << edit;
    for (int16_t label : {8, 10}) EXPECT_FALSE(IsWindowVisible(dlg_item(d, label))) << label;
    EXPECT_NE(mod_external_watcher(), 0u);
    // The popup's process entries (Child Processes to Child Flows) are
    // greyed for an external process only.
    fm_message m{};
    m.code = FM_INITPOPUP;
    m.initpopup.item = 19;
    p11_desc_proc_exe(d, &m);
    HMENU menu = 0;
    menu_popup_get_menu(d, 19, &menu);
    ASSERT_NE(menu, HMENU(0));
    for (int16_t id = 4; id <= 8; ++id) {
      bool greyed = menu_get_item_state(&menu, id) & 2;
      EXPECT_EQ(greyed, c.process == external) << "entry " << id;
    }
    for (int16_t id : {1, 2, 3, 9, 10, 11}) EXPECT_FALSE(menu_get_item_state(&menu, id) & 2) << "entry " << id;
    if (c.process == process_) {
      EXPECT_TRUE(pf_harness_save_png(d, "screens-pages/links-12101-process.png"));
    }
    close_all(h);
  }
  EXPECT_EQ(mod_external_watcher(), 0u) << "the watcher outlived the pages";

  // Two pages on two processes share the watcher until the last closes;
  // a change elsewhere disables "External" on its process's page.
  HWND a = 0, b = 0;
  mm_handle ha = open_on("e11processus", 12101, process_, &a);
  mm_handle hb = open_on("e11processus", 12101, exploded, &b);
  ASSERT_TRUE(a && b);
  const bd_value shown = bd_value_occ(process_);
  EXPECT_EQ(mod_find_open_page(12101, &shown), a);
  uint32_t watcher = mod_external_watcher();
  EXPECT_NE(watcher, 0u);
  set_flag(process_, "est_externe", 1);
  pf_harness_pump();
  EXPECT_FALSE(IsWindowEnabled(dlg_item(a, 15)));
  set_flag(process_, "est_externe", 0);
  pf_harness_pump();
  EXPECT_TRUE(IsWindowEnabled(dlg_item(a, 15)));
  close_all(hb);
  EXPECT_EQ(mod_external_watcher(), watcher);

  // Marking "External": Cancel keeps the page and writes nothing; OK
  // writes it.
  pf_harness_click_client(dlg_item(a, 15), 3, 3);
  pf_harness_pump();
  answer_ = 2;
  boxes_.clear();
  pf_harness_click_client(dlg_item(a, 1), 6, 6);
  pf_harness_pump();
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0], "Caution, the external status cannot be removed.");
  EXPECT_TRUE(IsWindow(a));
  bd_value p = bd_value_occ(process_);
  EXPECT_EQ(symb_db::read_number(&p, A("processus", "est_externe"), 0), 0);
  answer_ = 1;
  boxes_.clear();
  pf_harness_click_client(dlg_item(a, 1), 6, 6);
  pf_harness_pump();
  EXPECT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(symb_db::read_number(&p, A("processus", "est_externe"), 0), 1);
  if (IsWindow(a)) close_all(ha);
  EXPECT_EQ(mod_external_watcher(), 0u);
}

// The Qualifiers page: with 16 qualifiers available, adding one marked
// "Available" is refused with the rule's text and adds nothing; unmarked
// it is added. "..." chooses an icon: its number goes into the hidden
// field and the icon field shows it.
TEST_F(LinksTest, TheQualifiersPageKeepsSixteenAvailableAndChoosesIcons) {
  ASSERT_EQ(err_protect([&] {
    bd_tx_begin();
    for (mm_handle q : reached(model_, "repres_zelmor", "les_qualificatif")) put_u16(q, "qualificatif", "est_dispon", 1);
    for (size_t i = reached(model_, "repres_zelmor", "les_qualificatif").size(); i < 16; ++i) {
      mm_handle q = make("qualificatif");
      std::string name = "Extra " + std::to_string(i);
      put_name(q, "qualificatif", name.c_str());
      put_text(q, "qualificatif", "id", ("X" + std::to_string(i)).c_str());
      put_u16(q, "qualificatif", "est_dispon", 1);
      own(q, "qualificatif");
    }
    bd_tx_end();
  }), 0);
  auto count = [&] { return reached(model_, "repres_zelmor", "les_qualificatif").size(); };
  ASSERT_EQ(count(), 16u);
  HWND d = 0;
  mm_handle h = open_on("e5qualificatifs", 12070, model_, &d);
  ASSERT_NE(d, HWND(0));
  ASSERT_EQ(int(SendDlgItemMessage(d, 12, LB_GETCOUNT, 0, 0)), 16);
  auto type_into = [](HWND dlg, int16_t id, const char *text) {
    HWND e = dlg_item(dlg, id);
    pf_harness_click_client(e, 4, 4);
    pf_harness_pump();
    SendMessage(e, EM_SETSEL, 0, -1);
    pf_harness_type(text);
    pf_harness_pump();
  };
  type_into(d, 3, "Seventeenth");
  type_into(d, 4, "Q17");
  int16_t on = 0;
  dlg_get_check(d, 7, &on);
  if (!on) pf_harness_click_client(dlg_item(d, 7), 3, 3);
  pf_harness_pump();
  boxes_.clear();
  pf_harness_click_client(dlg_item(d, 8), 6, 6);
  pf_harness_pump();
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0],
            "There cannot be more than 16 qualifiers available at the same time in the qualifier floating window.");
  EXPECT_EQ(count(), 16u);
  pf_harness_click_client(dlg_item(d, 7), 3, 3);
  pf_harness_pump();
  boxes_.clear();
  pf_harness_click_client(dlg_item(d, 8), 6, 6);
  pf_harness_pump();
  EXPECT_TRUE(boxes_.empty()) << boxes_.front();
  EXPECT_EQ(count(), 17u);

  // The icon chooser: the fourth row (icon 3).
  on_idle({[&] {
             HWND c = GetActiveWindow();
             ASSERT_NE(c, d);
             int rh = int(SendDlgItemMessage(c, 4, LB_GETITEMHEIGHT, 0, 0));
             pf_harness_click_client(dlg_item(c, 4), 20, 3 * rh + rh / 2);
           },
           [&] {
             EXPECT_TRUE(pf_harness_save_png(GetActiveWindow(), "screens-pages/links-icon-chooser.png"));
             pf_harness_key(VK_RETURN);
           }});
  pf_harness_click_client(dlg_item(d, 6), 4, 4);
  pf_harness_pump();
  HWND icon = dlg_item(d, 5);
  RECT r{};
  GetClientRect(icon, &r);
  int ink = 0;
  for (int y = 2; y < r.bottom - 2; ++y)
    for (int x = 2; x < r.right - 2; ++x)
      if (pf_harness_pixel(icon, x, y) != 0xFFFFFF) ++ink;
  EXPECT_GT(ink, 20) << "the icon field shows no icon";
  EXPECT_TRUE(pf_harness_save_png(d, "screens-pages/links-12070-qualifiers.png"));
  // Modify writes the chosen number into the selected qualifier.
  std::vector<mm_handle> rows = list_rows(d, 12);
  int32_t selected = -1;
  lst_next_selected(d, 12, -1, &selected);
  ASSERT_GE(selected, 0);
  EXPECT_TRUE(IsWindowEnabled(dlg_item(d, 10)));
  pf_harness_click_client(dlg_item(d, 10), 6, 6);
  pf_harness_pump();
  bd_value q = bd_value_occ(rows[size_t(selected)]);
  EXPECT_EQ(symb_db::read_number(&q, A("qualificatif", "no_icon"), -1), 3);
  close_all(h);
}

}  // namespace
}  // namespace app_test
