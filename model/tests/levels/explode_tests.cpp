// Explosion: the Explode tool gives a process its child diagram with the
// boundary flows (the neighbours presented and stacked from the top left,
// each flow again from its neighbour to a free end), Shift adds only what
// is missing, clicks beside processes beep, an exploded process shows its
// diagram; the free end's side; a parent for the root.
#include <gtest/gtest.h>

#include "framework/fw_registry.h"
#include "framework/fw_shell.h"
#include "model/app_doc.h"
#include "model/app_run.h"
#include "model/mod_explode.h"
#include "model/mod_flow.h"
#include "presentation/diag_line.h"
#include "notation/symb_db.h"
#include "model/tests/levels/levels_fixture.h"
#include "platform/harness.h"
#include "platform/kernel.h"
#include "platform/testmode.h"
#include "platform/user.h"

namespace levels_test {
namespace {

class ExplodeTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    answer_ = 4;  // No to the save question at the end
  }
};

// A flow end's object by its name or identifier; "" for a free end.
std::string end_name(const bd_value &o) {
  if (o.null1 || !o.h1()) return "";
  mm_handle h = o.h1();
  uint32_t r = bd_occ_relation(&h);
  if (r == rel("depot")) return txt(o, "depot", "nom");
  if (r == rel("entite_extern")) return txt(o, "entite_extern", "nom");
  return hier(o);
}

std::string points_text(const std::vector<geo_point> &pts) {
  std::string s;
  for (const geo_point &p : pts) s += "(" + std::to_string(p.x) + "," + std::to_string(p.y) + ")";
  return s;
}

// The levelling story: 1 exploded shows S-1 and EE-1 stacked at the top
// left of its diagram, F-3 details F-2 (1 -> S-1, its end 1 free), F-4
// details F-1 (EE-1 -> 1, its end 2 free); each boundary flow is a short
// segment from its neighbour's outline to a free end 1000 away on the side
// the parent flow came from, with its parent's arrows, kind and name.
TEST_F(ExplodeTest, ExplodingAProcessBuildsItsBoundary) {
  struct flow_seen {
    std::string id, parent, end1, end2, process;
    std::vector<geo_point> points;
    int arrow1 = -1, arrow2 = -1, discrete = -1;
    std::string name;
  };
  std::vector<flow_seen> flows;
  geo_rect drawing{}, store_rect{}, entity_rect{};
  size_t stores = 0, entities = 0, processes_shown = 9;
  int exploded = -1, no_proc = -1;
  std::string title;
  on_idle({[&] {
             auto w = open_documents();
             ASSERT_EQ(w.size(), 1u);
             diag_context_hold c(w[0].second);
             draw_story(c.get());
             const bd_value model = c.get()->root;
             // The parent flows get a name and arrows at both ends, a
             // continuous kind: the boundary copies them.
             bd_value f1 = flow_named(model, "F-1");
             ASSERT_FALSE(f1.null1);
             bd_tx_begin();
             bd_value name = bd_value_text(symb_db::type_of(att("flux", "nom")), "Orders");
             bd_call_modifier(&f1, att("flux", "nom"), &name);
             bd_value t = bd_std_values.bool_true, f = bd_std_values.bool_false;
             bd_call_modifier(&f1, att("flux", "fleche_bout1"), &t);
             bd_call_modifier(&f1, att("flux", "discret_cont"), &f);
             bd_tx_end();
             boxes_.clear();
             tool_at(c.get(), 2003, {4000, -5000});
           },
           [&] {
             auto w = open_documents();
             ASSERT_EQ(w.size(), 2u);
             bd_value root;
             {
               diag_context_hold c(w[0].second);
               root = c.get()->root;
             }
             bd_value p1 = process_named(root, "1");
             exploded = num(p1, "processus", "est_eclate");
             no_proc = num(p1, "processus", "no_proc");
             bd_value d1 = one(p1, "processus", "le_diagramme");
             mm_handle h = window_context(d1);
             ASSERT_NE(h, 0u);
             diag_context_hold child(h);
             char buf[256] = {};
             GetWindowText(child.get()->window, buf, sizeof buf);
             title = buf;
             drawing = child.get()->drawing;
             auto s = shown_in(d1, "rg_depot");
             auto e = shown_in(d1, "rg_ent_ext");
             stores = s.size();
             entities = e.size();
             processes_shown = shown_in(d1, "rg_proc").size();
             if (!s.empty()) store_rect = s[0].rect;
             if (!e.empty()) entity_rect = e[0].rect;
             for (const char *id : {"F-3", "F-4"}) {
               bd_value fl = flow_named(root, id);
               flow_seen seen;
               seen.id = id;
               if (fl.null1) {
                 flows.push_back(seen);
                 continue;
               }
               seen.parent = txt(one(fl, "flux", "le_flux_contenant"), "flux", "id");
               bd_value b1 = one(fl, "flux", "le_choix_bout1"), b2 = one(fl, "flux", "le_choix_bout2");
               seen.end1 = end_name(b1);
               seen.end2 = end_name(b2);
               seen.process = hier(one(fl, "flux", "le_processus"));
               seen.points = points_of(flow_rep_in(fl, d1));
               seen.arrow1 = num(fl, "flux", "fleche_bout1");
               seen.arrow2 = num(fl, "flux", "fleche_bout2");
               seen.discrete = num(fl, "flux", "discret_cont");
               seen.name = txt(fl, "flux", "nom");
               flows.push_back(seen);
             }
             EXPECT_TRUE(boxes_.empty()) << boxes_.front();
             pf_harness_save_png(fw_desktop, mm_stress_flags() ? "levels_child.stress.png" : "levels_child.png");
             PostMessage(fw_desktop, WM_CLOSE, 0, 0);
           }});
  app_run();
  EXPECT_EQ(exploded, 1);
  EXPECT_EQ(no_proc, 1);
  EXPECT_EQ(title, "1 [Project1 Model_1 1.0]");
  EXPECT_EQ(processes_shown, 0u);
  ASSERT_EQ(stores, 1u);
  ASSERT_EQ(entities, 1u);
  // S-1 (5000 x 1000) at the running position, EE-1 (3000 x 3000) 2000
  // below it.
  const int32_t L = drawing.x_min + 2000, T = drawing.y_max - 2000;
  EXPECT_EQ(store_rect.x_min, L);
  EXPECT_EQ(store_rect.y_max, T);
  EXPECT_EQ(store_rect.x_max - store_rect.x_min, 5000);
  EXPECT_EQ(entity_rect.x_min, L);
  EXPECT_EQ(entity_rect.y_max, T - 1000 - 2000);
  ASSERT_EQ(flows.size(), 2u);
  const flow_seen &f3 = flows[0], &f4 = flows[1];
  EXPECT_EQ(f3.parent, "F-2");
  EXPECT_EQ(f3.end1, "");
  EXPECT_EQ(f3.end2, "S-1");
  EXPECT_EQ(f3.process, "1");
  EXPECT_EQ(f4.parent, "F-1");
  EXPECT_EQ(f4.end1, "EE-1");
  EXPECT_EQ(f4.end2, "");
  // Parent arrows, kind and name come along.
  EXPECT_EQ(f3.arrow1, 0);
  EXPECT_EQ(f3.arrow2, 1);
  EXPECT_EQ(f3.discrete, 1);
  EXPECT_EQ(f4.arrow1, 1);
  EXPECT_EQ(f4.arrow2, 1);
  EXPECT_EQ(f4.discrete, 0);
  EXPECT_EQ(f4.name, "Orders");
  EXPECT_EQ(f3.name, "");
  // F-2 came horizontally from the left into S-1: the free end is 1000
  // left of the end on S-1's outline, the segment level
  // with the store's middle.
  ASSERT_EQ(f3.points.size(), 2u) << points_text(f3.points);
  EXPECT_EQ(f3.points[0].x, f3.points[1].x - 1000) << points_text(f3.points);
  EXPECT_EQ(f3.points[0].y, f3.points[1].y);
  EXPECT_EQ(f3.points[1].y, (store_rect.y_min + store_rect.y_max) / 2) << points_text(f3.points);
  EXPECT_GE(f3.points[1].x, store_rect.x_min);
  EXPECT_LE(f3.points[1].x, store_rect.x_min + 2);
  // F-1 left EE-1 up and to the left: the end on EE-1 comes first, the
  // free end 1000 beyond the nearest side.
  ASSERT_EQ(f4.points.size(), 2u) << points_text(f4.points);
  const geo_point e = f4.points[0], free = f4.points[1];
  EXPECT_EQ(std::abs(free.x - e.x) + std::abs(free.y - e.y), 1000) << points_text(f4.points);
  EXPECT_TRUE(free.x == e.x || free.y == e.y);
  EXPECT_TRUE(geo_rect_contains_point(&entity_rect, &e)) << points_text(f4.points);
}

// The tool's other cases, one table: a click beside a process, on a store
// or on an external process beeps and explodes nothing; on an exploded
// process with its window open it activates that window; without a window
// it shows the diagram and Undo is gone; at the window limit it says so and
// explodes nothing; the Ctrl+Alt double click explodes like the tool.
TEST_F(ExplodeTest, TheToolsOtherCases) {
  enum setup { beside, on_store, external, open_window, hidden, limit, double_click };
  struct row {
    setup how;
    const char *name;
    size_t beeps;
    int exploded;      // est_eclate of 1 after the click
    bool child_shown;  // 1's diagram in a window after the click
    bool undo;         // Undo still possible
    const char *box;
  } rows[] = {
      {beside, "a click beside", 1, 0, false, true, nullptr},
      {on_store, "a store", 1, 0, false, true, nullptr},
      {external, "an external process", 1, 0, false, true, nullptr},
      {open_window, "an exploded process with its window", 0, 1, true, true, nullptr},
      {hidden, "an exploded process without window", 0, 1, true, false, nullptr},
      {limit, "ten windows open", 0, 0, false, true, "There are too many opened windows."},
      {double_click, "the Ctrl+Alt double click", 0, 1, true, true, nullptr},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.name);
    size_t beeps = 99;
    int exploded = -1;
    bool shown = false, undo = false, active_child = false;
    std::vector<std::string> seen;
    answer_ = 4;
    on_idle({[&] {
               auto w = open_documents();
               ASSERT_EQ(w.size(), 1u);
               diag_context_hold c(w[0].second);
               draw_story(c.get());
               const bd_value model = c.get()->root;
               bd_value p1 = process_named(model, "1");
               geo_point at{4000, -5000};
               if (r.how == beside) at = {10000, -20000};
               if (r.how == on_store) at = {16000, -5000};
               if (r.how == external) write_bool(p1, "processus", "est_externe", true);
               if (r.how == open_window || r.how == hidden) {
                 write_bool(p1, "processus", "est_eclate", true);
                 if (r.how == hidden) write_bool(one(p1, "processus", "le_diagramme"), "diagramme", "est_montre", false);
                 fw_activate(0, w[0].first);
               }
               // The model's own limit of five shown diagrams lifted, so
               // that the framework's limit of ten windows is reached.
               if (r.how == limit) c.get()->doc->shown_limit = 0;
               if (r.how == limit)
                 for (int i = 0; i < 9; ++i) {
                   tool_at(c.get(), 2009, {30000 + 4000 * (i % 3), -5000 - 5000 * (i / 3)});
                   bd_value pi = process_named(model, std::to_string(3 + i));
                   ASSERT_FALSE(pi.null1) << i;
                   write_bool(pi, "processus", "est_eclate", true);
                 }
               if (r.how == limit) {
                 ASSERT_EQ(open_documents().size(), 10u);
               }
               pf_msgbox_log_clear();
               boxes_.clear();
               if (r.how == double_click) {
                 fm_message m = fm_make(FM_DOUBLECLICK);
                 m.doubleclick.point = at;
                 m.doubleclick.etat = 6;
                 fw_send(w[0].first, &m);
               } else {
                 tool_at(c.get(), 2003, at);
               }
               beeps = pf_beep_log().size();
               seen = boxes_;
               exploded = num(p1, "processus", "est_eclate");
               bd_value d1 = one(p1, "processus", "le_diagramme");
               mm_handle h = d1.null1 ? 0 : window_context(d1);
               shown = h != 0;
               if (h) {
                 diag_context_hold child(h);
                 HWND active = 0;
                 fw_get_active(0, &active);
                 active_child = active == child.get()->window;
               }
               undo = bd_can_undo() != 0;
               PostMessage(fw_desktop, WM_CLOSE, 0, 0);
             }});
    app_run();
    EXPECT_EQ(beeps, r.beeps);
    EXPECT_EQ(exploded, r.exploded);
    EXPECT_EQ(shown, r.child_shown);
    if (r.child_shown) {
      EXPECT_TRUE(active_child);
    }
    EXPECT_EQ(undo, r.undo);
    EXPECT_EQ(seen, r.box ? std::vector<std::string>{r.box} : std::vector<std::string>{});
    TearDown();
    SetUp();
  }
}

// Three flows between 1 and one store give one presentation and three
// boundary flows; Shift later adds only the flows of a neighbour that is
// not presented yet, and the numbers go on from the model's counter.
TEST_F(ExplodeTest, OneStoreForThreeFlowsAndShiftAddsWhatIsMissing) {
  std::vector<size_t> stores, flows;
  std::vector<std::string> ids;
  on_idle({[&] {
             auto w = open_documents();
             diag_context_hold c(w[0].second);
             tool_at(c.get(), 2009, {4000, -5000});
             tool_at(c.get(), 2011, {16000, -5000});
             tool_at(c.get(), 2011, {16000, -14000});
             flow_between(c.get(), {4000, -5000}, {16000, -5000});
             flow_between(c.get(), {16000, -5000}, {4000, -5000});
             flow_between(c.get(), {4000, -4800}, {16000, -4800});
             tool_at(c.get(), 2003, {4000, -5000});
             bd_value p1 = process_named(c.get()->root, "1");
             bd_value d1 = one(p1, "processus", "le_diagramme");
             stores.push_back(shown_in(d1, "rg_depot").size());
             flows.push_back(shown_in(d1, "rg_flux").size());
             // A flow to the second store in the parent, then Shift.
             {
               bd_value d0 = c.get()->diagram;
               bd_value from = shown_in(d0, "rg_proc")[0].role, to{};
               for (const shown &sh : shown_in(d0, "rg_depot"))
                 if (same(one(sh.role, "rg_depot", "le_depot"), store_named(c.get()->root, "S-2"))) to = sh.role;
               const geo_point two[2] = {{4000, -5000}, {16000, -14000}};
               mm_handle block = diag_points_make(two, 2);
               mod_flow_create(c.get(), nullptr, block, &from, &to, 0, 0, nullptr, nullptr);
               mm_free(block, 0);
             }
             tool_at(c.get(), 2003, {4000, -5000}, 1);
             stores.push_back(shown_in(d1, "rg_depot").size());
             flows.push_back(shown_in(d1, "rg_flux").size());
             // Shift again: everything is presented.
             fw_activate(0, w[0].first);
             tool_at(c.get(), 2003, {4000, -5000}, 1);
             stores.push_back(shown_in(d1, "rg_depot").size());
             flows.push_back(shown_in(d1, "rg_flux").size());
             for (const bd_value &f : all(c.get()->root, "repres_zelmor", "les_flux"))
               if (!one(f, "flux", "le_flux_contenant").null1)
                 ids.push_back(txt(f, "flux", "id") + "<" + txt(one(f, "flux", "le_flux_contenant"), "flux", "id"));
             PostMessage(fw_desktop, WM_CLOSE, 0, 0);
           }});
  app_run();
  EXPECT_EQ(stores, (std::vector<size_t>{1, 2, 2}));
  EXPECT_EQ(flows, (std::vector<size_t>{3, 4, 4}));
  // End-1 flows first (F-1, F-3), then end-2 flows (F-2); then F-7's.
  EXPECT_EQ(ids, (std::vector<std::string>{"F-4<F-1", "F-5<F-3", "F-6<F-2", "F-8<F-7"}));
}

// Boundary numbers: a flow number already taken (an imported model whose
// counter lags) makes the run start again with the next numbers, exactly;
// a counter at the end of its range stops with the violations shown and
// builds nothing.
TEST_F(ExplodeTest, TakenFlowNumbersRetryUntilTheCounterEnds) {
  struct row {
    const char *name;
    uint32_t counter;      // s_no_flux before the explosion
    const char *taken;     // F-2 renamed to this id
    std::vector<std::string> ids;  // the boundary flows made
    bool boxes;
  } rows[] = {
      {"F-3 taken", 3, "F-3", {"F-5<F-3", "F-6<F-1"}, false},
      {"the range ends", 4294967294u, "F-4294967295", {}, true},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.name);
    std::vector<std::string> ids;
    size_t boxes = 0;
    uint32_t counter_after = 0;
    answer_ = 4;
    on_idle({[&] {
               auto w = open_documents();
               diag_context_hold c(w[0].second);
               draw_story(c.get());
               bd_value model = c.get()->root;
               bd_value f2 = flow_named(model, "F-2");
               uint32_t a = att("repres_zelmor", "s_no_flux");
               bd_value n = bd_value_u32(symb_db::type_of(a), r.counter);
               bd_value id = bd_value_text(symb_db::type_of(att("flux", "id")), r.taken);
               bd_tx_begin();
               bd_call_modifier(&f2, att("flux", "id"), &id);
               bd_call_modifier(&model, a, &n);
               bd_tx_end();
               boxes_.clear();
               tool_at(c.get(), 2003, {4000, -5000});
               boxes = boxes_.size();
               for (const bd_value &f : all(model, "repres_zelmor", "les_flux"))
                 if (!one(f, "flux", "le_flux_contenant").null1)
                   ids.push_back(txt(f, "flux", "id") + "<" + txt(one(f, "flux", "le_flux_contenant"), "flux", "id"));
               counter_after = uint32_t(num(model, "repres_zelmor", "s_no_flux"));
               PostMessage(fw_desktop, WM_CLOSE, 0, 0);
             }});
    app_run();
    EXPECT_EQ(ids, r.ids);
    EXPECT_EQ(boxes > 0, r.boxes);
    EXPECT_EQ(counter_after, r.boxes ? r.counter : 7u);
    TearDown();
    SetUp();
  }
}

// The free end's side: the nearest side of the neighbour's rectangle,
// ties to the right, then the top, the left, the bottom.
TEST(BoundaryFreeEnd, TheNearestSideWithTiesInTestingOrder) {
  const geo_rect r{0, 0, 1000, 600};  // x 0..1000, y 0..600
  struct row {
    geo_point end, free;
  } rows[] = {
      {{-100, 300}, {-1100, 300}},  // left
      {{1100, 300}, {2100, 300}},   // right
      {{500, 700}, {500, 1700}},    // top
      {{500, -100}, {500, -1100}},  // bottom
      {{300, 300}, {300, 1300}},    // inside, top and bottom equally near: top
      {{500, 300}, {500, 1300}},    // 500 from each side across, 300 from top and bottom: top
      {{1000, 600}, {2000, 600}},   // the top-right corner: right
      {{0, 0}, {-1000, 0}},         // the bottom-left corner: left before bottom
      {{0, 600}, {0, 1600}},        // the top-left corner: top before left
      {{1000, 0}, {2000, 0}},       // the bottom-right corner: right
  };
  for (const row &r2 : rows) {
    geo_point got = mod_boundary_free_end(r, r2.end);
    EXPECT_EQ(got.x, r2.free.x) << r2.end.x << "," << r2.end.y;
    EXPECT_EQ(got.y, r2.free.y) << r2.end.x << "," << r2.end.y;
  }
}

}  // namespace
}  // namespace levels_test
