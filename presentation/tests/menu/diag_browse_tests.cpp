// The component category browsers: the category items below the pane
// submenu, the browsers they open with the category's components in name
// order, the lists kept current by the dictionary watchers, the casiers'
// toggles and the drops handed to the application, the browsers of two
// models, and the data structures pane over the same casiers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/tab.h"
#include "framework/fw_list.h"
#include "db/schema_lookup.h"
#include "framework/fw_menu.h"
#include "framework/fw_place.h"
#include "framework/fw_registry.h"
#include "model/app_services.h"
#include "platform/harness.h"
#include "platform/testmode.h"
#include "platform/user.h"
#include "presentation/diag_box.h"
#include "presentation/diag_browse.h"
#include "presentation/diag_pane.h"
#include "presentation/diag_request.h"
#include "presentation/tests/text/drawing_fixture.h"

namespace {

using namespace diag_test;

uint32_t R(const char *n) { return schema_relation_by_name(n); }
uint32_t A(const char *r, const char *n) { return schema_relation_attr_by_name(R(r), n); }
bd_value text(const char *r, const char *n, const char *s) { return bd_value_text(type_of(A(r, n)), s); }

// The requests the application receives; toggles and queries still get
// the presentation's answers.
std::vector<app_request> g_requests;
int16_t recording_requests(app_request *r) {
  g_requests.push_back(*r);
  return diag_dict_pane_action(r);
}

uint32_t handle_at(const app_request &r, int at) {
  uint32_t v = 0;
  std::memcpy(&v, &r.words[at], 4);
  return v;
}

std::vector<uint32_t> g_opened;  // components whose screen was asked for
int16_t recording_component_method(bd_value *occ, diag_action *a) {
  if (a->code == DIAG_ACT_SPECIFY && occ) g_opened.push_back(occ->h1());
  return a->code == DIAG_ACT_SPECIFY ? 1 : 0;
}

// A store's representation answers as a box.
int16_t store_method(bd_value *occ, diag_action *a) {
  return occ ? diag_box_method(occ, diag_schema.attr[DIAG_A_REP_SURF], DIAG_BOX_RECTANGLE, a) : 0;
}

class BrowserTest : public DrawingTest {
 protected:
  void SetUp() override {
    DrawingTest::SetUp();
    if (HasFatalFailure()) return;
    open();
    diag_dict_watch_install();
    g_requests.clear();
    g_opened.clear();
    saved_cell_ = app_request_cell;
    app_request_cell = recording_requests;
    pf_msgbox_log_clear();
  }
  void TearDown() override {
    app_request_cell = saved_cell_;
    diag_dict_watch_remove();
    diag_category_tables_release_all();
    DrawingTest::TearDown();
  }
  bd_value category(const char *name, const bd_value &project) {
    bd_value c;
    tx([&] {
      bd_call_ajouter(&c, R("categ_comp"));
      set(c, A("categ_comp", "nom"), text("categ_comp", "nom", name));
      set(c, A("categ_comp", "le_projet"), project);
    });
    return c;
  }
  bd_value component(const char *name, const bd_value &cat) {
    bd_value c;
    tx([&] {
      bd_call_ajouter(&c, R("composante"));
      set(c, A("composante", "nom"), text("composante", "nom", name));
      set(c, A("composante", "le_categ_comp"), cat);
      set(c, A("composante", "le_represent"), represent_);
      set(c, A("composante", "le_projet"), project_);
    });
    return c;
  }
  // The category items' texts after the pane items and the anchor.
  std::vector<std::string> items() {
    diag_palettes_menu_update(ctx_);
    std::vector<std::string> out;
    const int16_t anchor = int16_t(DIAG_PALETTES_FIRST_ID + doc_.pane_count);
    for (int16_t id = anchor + 1;; ++id) {
      char buf[128] = "";
      if (err_protect([&] { menu_get_item_text(&diag_palettes_menu, id, buf, sizeof buf); })) break;
      out.push_back(buf);
    }
    return out;
  }
  int16_t item_id(size_t i) { return int16_t(DIAG_PALETTES_FIRST_ID + doc_.pane_count + 1 + i); }
  // The browser of entry i opened through its menu item.
  HWND open_browser(size_t i) {
    items();
    fm_message m = fm_make(FM_MENU);
    m.menu.action = item_id(i);
    EXPECT_EQ(fw_send(window_, &m), 1);
    pf_harness_pump();
    auto listed = diag_category_list(c()->model);
    return i < listed.size() ? listed[i].window : HWND(0);
  }
  diag_context *c() { return ctx_at(ctx_); }
  std::string title(HWND w) {
    char buf[128] = "";
    GetWindowText(w, buf, sizeof buf);
    return buf;
  }
  int32_t rows(HWND w, int16_t list = 1) {
    int32_t n = 0;
    lst_get_count(w, list, &n);
    return n;
  }
  // The components in the browser's row order, read back through a double
  // click on each row (action 13 to the row's component).
  std::vector<uint32_t> row_order(HWND w) {
    g_opened.clear();
    diag_set_method(R("composante"), recording_component_method);
    for (int32_t i = 0; i < rows(w); ++i) {
      lst_select(w, 1, -1, 0);
      lst_select(w, 1, i, 1);
      fm_message m = fm_make(FM_LISTE_EXEC);
      m.liste_exec.item = 1;
      fw_send(w, &m);
    }
    lst_select(w, 1, -1, 0);
    return g_opened;
  }
  void toggle(HWND w, int16_t casier, int16_t cell) {
    fm_message m = fm_make(FM_CASIER_ACTION);
    m.casier_action.item = casier;
    m.casier_action.casier = cell;
    fw_send(w, &m);
  }
  void drop_at(HWND w, HWND target, const geo_point &p) {
    fm_message m = fm_make(FM_LISTE_DEPL_FIN);
    m.liste_depl_fin.item = 1;
    m.liste_depl_fin.hf = target;
    m.liste_depl_fin.pt = p;
    fw_send(w, &m);
  }
  size_t beeps() { return pf_beep_log().size(); }

  app_request_fn saved_cell_ = nullptr;
};

TEST_F(BrowserTest, CategoryItemsOpenBrowsersOfTheComponentsInNameOrder) {
  bd_value orders = category("Orders", project_), parts = category("ZELMORANT Parts", project_);
  bd_value pump = component("Pump", parts), axle = component("Axle", parts), gear = component("Gear", parts);
  component("Invoice", orders);
  EXPECT_EQ(items(), (std::vector<std::string>{"Component: Orders", "Component: ZM Parts"}));
  HWND w = open_browser(1);
  ASSERT_NE(w, HWND(0));
  EXPECT_TRUE(IsWindowVisible(w));
  EXPECT_EQ(title(w), "Component: ZM Parts");
  EXPECT_EQ(row_order(w), (std::vector<uint32_t>{axle.h1(), gear.h1(), pump.h1()}));
  EXPECT_EQ(menu_get_item_state(&diag_palettes_menu, item_id(1)) & 1, 1) << "checked while open";
  EXPECT_EQ(menu_get_item_state(&diag_palettes_menu, item_id(0)) & 1, 0);
  // The first place: its right edge 200 units left of the desktop's client
  // right edge, its top 1000 below the client's top.
  geo_rect desk{}, r{};
  fw_get_rect(doc_.desktop, FW_PLACE_CLIENT, &desk, nullptr);
  fw_get_rect(w, 0, &r, nullptr);
  EXPECT_NEAR(r.x_max, desk.x_max - 200, 30);
  EXPECT_NEAR(r.y_max, desk.y_max - 1000, 30);
  pf_harness_save_png(w, mm_stress_flags() ? "diagram_category_browser.stress.png" : "diagram_category_browser.png");
  // Its command again shows the same window; closed and reopened, it comes
  // back where it was.
  EXPECT_EQ(open_browser(1), w);
  geo_rect moved = r;
  moved.x_min -= 1500;
  moved.x_max -= 1500;
  fw_set_rect(w, FW_PLACE_RECT, 0, &moved);
  fw_get_rect(w, 0, &moved, nullptr);
  PostMessage(w, WM_CLOSE, 0, 0);
  pf_harness_pump();
  EXPECT_FALSE(IsWindow(w));
  EXPECT_EQ(diag_category_list(c()->model)[1].window, HWND(0));
  HWND again = open_browser(1);
  ASSERT_NE(again, HWND(0));
  geo_rect back{};
  fw_get_rect(again, 0, &back, nullptr);
  EXPECT_EQ(back.x_min, moved.x_min);
  EXPECT_EQ(back.y_max, moved.y_max);
  // Ids past the items are not taken.
  EXPECT_EQ(diag_components_menu_command(ctx_, item_id(2)), 0);
}

TEST_F(BrowserTest, TheListsFollowCategoriesAndComponentsAsTheyChange) {
  bd_value a = category("Alpha", project_), b = category("Beta", project_);
  bd_value x = component("X", a);
  HWND wa = open_browser(0), wb = open_browser(1);
  ASSERT_NE(wa, HWND(0));
  ASSERT_NE(wb, HWND(0));
  EXPECT_EQ(rows(wa), 1);
  EXPECT_EQ(rows(wb), 0);
  // A component added, then moved to the other category: both refilled.
  bd_value y = component("W", a);
  EXPECT_EQ(row_order(wa), (std::vector<uint32_t>{y.h1(), x.h1()}));
  tx([&] { set(x, A("composante", "le_categ_comp"), b); });
  EXPECT_EQ(rows(wa), 1);
  EXPECT_EQ(row_order(wb), (std::vector<uint32_t>{x.h1()}));
  // Renamed with the company name: the browser retitled, the item on the
  // next rebuild.
  tx([&] { set(b, A("categ_comp", "nom"), text("categ_comp", "nom", "ZELMORANT Beta")); });
  EXPECT_EQ(title(wb), "Component: ZM Beta");
  EXPECT_EQ(items(), (std::vector<std::string>{"Component: Alpha", "Component: ZM Beta"}));
  // A category added: listed; the open browsers keep their windows.
  category("Gamma", project_);
  EXPECT_EQ(items(), (std::vector<std::string>{"Component: Alpha", "Component: ZM Beta", "Component: Gamma"}));
  EXPECT_EQ(diag_category_list(c()->model)[0].window, wa);
  EXPECT_EQ(diag_category_list(c()->model)[1].window, wb);
  // A category deleted: its browser closed, its entry and item gone.
  tx([&] {
    bd_value comp = x;
    bd_call_detruire(&comp);
    bd_value cat = b;
    bd_call_detruire(&cat);
  });
  pf_harness_pump();
  EXPECT_FALSE(IsWindow(wb));
  EXPECT_TRUE(IsWindow(wa));
  EXPECT_EQ(items(), (std::vector<std::string>{"Component: Alpha", "Component: Gamma"}));
  // The model's name and version follow in the rows (a refill).
  tx([&] { set(represent_, A("represent", "version"), text("represent", "version", "2.1")); });
  EXPECT_EQ(rows(wa), 1);
}

TEST_F(BrowserTest, TogglesFollowTheRulesAndDropsAreAcceptedByTheCasiersStates) {
  bd_value cat = category("Stores", project_);
  bd_value comp = component("Tank", cat);
  HWND w = open_browser(0);
  ASSERT_NE(w, HWND(0));
  // A store symbol's representation on the diagram, and a figure.
  diag_set_method(R("rg_depot"), store_method);
  bd_value store_rep, store_role;
  tx([&] {
    bd_value store, root = root_, d = diagram_;
    bd_call_ajouter(&store, R("depot"));
    set(store, A("depot", "nom"), text("depot", "nom", "Tank store"));
    set(store, A("depot", "le_repres_zelmor"), root_);
    bd_value surf = slot_rect(DIAG_A_REP_SURF, {2000, -6000, 6000, -3000});
    qp_open(creation_query(0), &store_rep, &root, &d, &surf);
    bd_call_ajouter(&store_role, R("rg_depot"));
    set(store_role, A("rg_depot", "le_rep_graphique"), store_rep);
    set(store_role, A("rg_depot", "le_depot"), store);
    make_figure(diagram_, {8000, -6000, 12000, -3000}, DIAG_BOX_RECTANGLE);
  });
  pf_harness_pump();
  const geo_point on_store{4000, -4500}, on_figure{10000, -4500}, empty{15000, -9000};
  // Toggles: CASIER 2 holds the magnifier (off) and the items (on); CASIER 3
  // the store (off).
  struct toggle_row {
    const char *what;
    int16_t casier, cell;
    uint16_t left, right;  // the states after
  } toggles[] = {
      {"the first cell turns on beside the second", 2, 0, 3, 0},
      {"the second cell off keeps the first", 2, 1, 1, 0},
      {"the second on again keeps the first", 2, 1, 3, 0},
      {"the first off", 2, 0, 2, 0},
      {"the store clears the other casier", 3, 0, 0, 1},
      {"a click on the left clears the store", 2, 1, 2, 0},
  };
  auto bits = [&](int which) {
    g_requests.clear();
    drop_at(w, w, empty);  // a drop on the browser itself does nothing
    EXPECT_TRUE(g_requests.empty());
    mm_handle h = 0;
    fw_get_user_data(w, 0, sizeof h, &h);
    return diag_casier_bits(static_cast<diag_casier_area *>(mm_deref(h, 0)), which);
  };
  for (const toggle_row &t : toggles) {
    SCOPED_TRACE(t.what);
    toggle(w, t.casier, t.cell);
    EXPECT_EQ(bits(0), t.left);
    EXPECT_EQ(bits(1), t.right);
  }
  // Drops by the casiers' states.
  struct drop_row {
    const char *what;
    int16_t casier, cell;  // the cell toggled on first (-1: all off)
    geo_point at;
    bool sent, refs;
  } drops[] = {
      {"nothing on beeps", -1, 0, on_store, false, false},
      {"items on, empty space beeps", 2, 1, empty, false, false},
      {"items on, a store's representation takes it with the hit", 2, 1, on_store, true, true},
      {"items on, a figure beeps", 2, 1, on_figure, false, false},
      {"the store on, empty space takes it without a hit", 3, 0, empty, true, false},
      {"the store on, over a figure still without a hit", 3, 0, on_figure, true, false},
  };
  for (const drop_row &d : drops) {
    SCOPED_TRACE(d.what);
    // Everything off first.
    toggle(w, 3, 0);
    if (bits(1)) toggle(w, 3, 0);
    if (d.casier > 0) toggle(w, d.casier, d.cell);
    lst_select(w, 1, 0, 1);
    const size_t before = beeps();
    g_requests.clear();
    drop_at(w, window_, d.at);
    std::vector<app_request> sent;
    for (const app_request &r : g_requests)
      if (r.code == DIAG_REQUEST_COMPONENT_DROP) sent.push_back(r);
    ASSERT_EQ(sent.size(), d.sent ? 1u : 0u);
    EXPECT_EQ(beeps(), before + (d.sent ? 0 : 1));
    if (!d.sent) continue;
    int32_t x = 0, y = 0;
    std::memcpy(&x, &sent[0].words[0], 4);
    std::memcpy(&y, &sent[0].words[2], 4);
    EXPECT_EQ(x, d.at.x);
    EXPECT_EQ(y, d.at.y);
    EXPECT_EQ(handle_at(sent[0], 4), d.refs ? store_rep.h1() : 0u);
    EXPECT_EQ(handle_at(sent[0], 6), d.refs ? store_role.h1() : 0u);
    EXPECT_EQ(sent[0].words[8], bits(0));
    EXPECT_EQ(sent[0].words[9], bits(1));
    EXPECT_EQ(handle_at(sent[0], 10), comp.h1());
    EXPECT_EQ(sent[0].words[12], 0);
  }
  // A drop on a window that is not the active drawing window beeps.
  const size_t before = beeps();
  drop_at(w, doc_.desktop, empty);
  EXPECT_EQ(beeps(), before + 1);
}

}  // namespace

namespace {

TEST_F(BrowserTest, TheDataStructuresPaneListsTheProjectsStructuresAndHandsDropsOn) {
  diag_pane_descriptor &pane = doc_.panes[10];
  ASSERT_EQ(pane.handler, diag_dict_pane_handler);
  // A structure with its root node.
  auto structure = [&](const char *name) {
    tx([&] {
      bd_value s, node;
      bd_call_ajouter(&s, R("structure"));
      bd_call_ajouter(&node, R("noeud_struct"));
      set(s, A("structure", "nom"), text("structure", "nom", name));
      set(s, A("structure", "le_projet"), project_);
      set(node, A("noeud_struct", "le_projet"), project_);
      set(node, A("noeud_struct", "nom_hierar"), text("noeud_struct", "nom_hierar", name));
      set(s, A("structure", "le_noeud_struct"), node);
    });
  };
  structure("Orders");
  structure("Customer");
  bd_value project = c()->project;
  ASSERT_EQ(err_protect([&] {
              diag_pane_create(doc_.desktop, &pane);
              diag_pane_open(&pane, window_, &project);
            }),
            0);
  pf_harness_pump();
  HWND w = pane.window;
  ASSERT_NE(w, HWND(0));
  EXPECT_EQ(title(w), "Data Structures");
  EXPECT_EQ(rows(w), 2);
  // A structure added: the list follows.
  structure("Address");
  EXPECT_EQ(rows(w), 3);
  pf_harness_save_png(w, mm_stress_flags() ? "diagram_data_structures.stress.png" : "diagram_data_structures.png");
  // Its one cell (on) turns off and on again by the pane's rule; a drop on
  // the served window goes to the application as request 2.
  g_requests.clear();
  toggle(w, 2, 0);
  ASSERT_FALSE(g_requests.empty());
  EXPECT_EQ(g_requests.back().code, DIAG_REQUEST_PANE_TOGGLE);
  EXPECT_EQ(g_requests.back().words[1], 0) << "data structures";
  EXPECT_EQ(g_requests.back().words[3], 0) << "turning off";
  toggle(w, 2, 0);
  lst_select(w, 1, 0, 1);
  g_requests.clear();
  fm_message m = fm_make(FM_LISTE_DEPL_FIN);
  m.liste_depl_fin.item = 1;
  m.liste_depl_fin.hf = window_;
  m.liste_depl_fin.pt = {15000, -9000};
  fw_send(w, &m);
  std::vector<app_request> drops;
  for (const app_request &r : g_requests)
    if (r.code == DIAG_REQUEST_DICT_DROP) drops.push_back(r);
  ASSERT_EQ(drops.size(), 1u);
  EXPECT_EQ(drops[0].words[2], 0) << "data structures";
  EXPECT_EQ(handle_at(drops[0], 8), 0u) << "nothing hit";
  EXPECT_EQ(drops[0].words[12], 1) << "the cell is on";
  diag_pane_release(&pane);
}

TEST_F(BrowserTest, AnotherModelsWindowHidesTheBrowsersOfTheFirst) {
  category("Parts", project_);
  HWND first = open_browser(0);
  ASSERT_NE(first, HWND(0));
  // A second model with its own category and shown diagram.
  const uint32_t one = instance_;
  const uint32_t two = bd_call_db_create(schema_current_handle());
  bd_db_select(two);
  bd_value p2;
  bd_value d2 = make_model(true);
  p2 = project_;
  category("Tools", p2);
  mm_handle ctx2 = diag_context_find(&d2);
  ASSERT_NE(ctx2, 0u);
  pf_harness_pump();
  HWND w2 = ctx_at(ctx2)->window;
  ASSERT_NE(w2, HWND(0));
  fw_activate(0, w2);
  pf_harness_pump();
  EXPECT_FALSE(fw_is_shown(first)) << "the first model's browser hidden";
  diag_palettes_menu_update(ctx2);
  char buf[64] = "";
  menu_get_item_text(&diag_palettes_menu, item_id(0), buf, sizeof buf);
  EXPECT_STREQ(buf, "Component: Tools");
  fw_activate(0, window_);
  pf_harness_pump();
  EXPECT_TRUE(fw_is_shown(first)) << "shown again with its model";
  bd_db_select(one);
  EXPECT_EQ(items(), (std::vector<std::string>{"Component: Parts"}));
  // The second model destroyed: its table goes, the first model's stays.
  bd_call_db_destroy(two);
  bd_db_select(one);
  EXPECT_TRUE(IsWindow(first));
  EXPECT_TRUE(diag_category_list(two).empty());
}

}  // namespace
