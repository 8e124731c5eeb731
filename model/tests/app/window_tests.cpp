// The model window on the real road: the editor starts with a new model
// whose window is titled from the diagram's process and the model, and
// re-titled when the project is renamed; the tool hooks of the document
// kind.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/bd.h"
#include "db/schema_access.h"
#include "db/schema_lookup.h"
#include "framework/fw_grid.h"
#include "framework/fw_registry.h"
#include "framework/fw_shell.h"
#include "model/app_doc.h"
#include "model/app_run.h"
#include "model/tests/common/app_fixture.h"
#include "platform/harness.h"
#include "platform/kernel.h"
#include "platform/user.h"
#include "base/gfx_dc.h"
#include "framework/fw_message.h"
#include "model/mod_class.h"
#include "presentation/diag_context.h"
#include "presentation/diag_pane.h"
#include "presentation/diag_query.h"
#include "presentation/diag_tool.h"
#include "db/qp.h"
#include "screens/ecran.h"
#include "base/tab.h"
#include "dictionary/uvo_cleanup.h"
#include "model/mod_store.h"

namespace app_test {
namespace {

std::string text_of(HWND w) {
  char buf[256] = {};
  GetWindowText(w, buf, sizeof buf);
  return buf;
}

// The document windows open now, with their contexts.
std::vector<std::pair<HWND, mm_handle>> documents() {
  std::vector<std::pair<HWND, mm_handle>> out;
  for (mm_handle h : diag_context_list()) {
    diag_context_hold c(h);
    if (c.get()->window) out.push_back({c.get()->window, h});
  }
  return out;
}


// The occurrence a link reaches and the text of an attribute.
bd_value one(const bd_value &occ, const char *relation, const char *link) {
  return mod_link(&occ, att(relation, link));
}
std::string txt(const bd_value &occ, const char *relation, const char *attr) {
  return mod_read_text(&occ, att(relation, attr));
}
int32_t num(const bd_value &occ, const char *relation, const char *attr) {
  bd_value v = bd_value_occ(0);
  bd_value o = occ;
  bd_call_consulter(&o, att(relation, attr), &v);
  if (v.null1) return -1;
  return bd_rd16(v.data1, 0);
}
void write_bool(const bd_value &occ, const char *relation, const char *attr, bool on) {
  bd_value o = occ, v = on ? bd_std_values.bool_true : bd_std_values.bool_false;
  bd_tx_begin();
  bd_call_modifier(&o, att(relation, attr), &v);
  bd_tx_end();
}

// What the model holds: its processes' identifiers under the context
// process (without the leading period), its stores', entities' and flows'
// names.
struct model_view {
  std::vector<std::string> processes, stores, entities, flows;
  bool operator==(const model_view &) const = default;
};
std::string hier(const bd_value &p) {
  std::string t = txt(p, "processus", "id_alpha_hier");
  return !t.empty() && t[0] == '.' ? t.substr(1) : t;
}
void children_of(const bd_value &p, std::vector<std::string> *out) {
  for (const bd_value &c : mod_links(&p, att("processus", "les_processus_enfant"))) {
    out->push_back(hier(c));
    children_of(c, out);
  }
}
model_view view_of(const bd_value &model) {
  model_view v;
  children_of(one(model, "repres_zelmor", "le_processus_contex"), &v.processes);
  for (const bd_value &s : mod_links(&model, att("repres_zelmor", "les_depot"))) v.stores.push_back(txt(s, "depot", "nom"));
  for (const bd_value &e : mod_links(&model, att("repres_zelmor", "les_entite_extern")))
    v.entities.push_back(txt(e, "entite_extern", "nom"));
  for (const bd_value &f : mod_links(&model, att("repres_zelmor", "les_flux"))) v.flows.push_back(txt(f, "flux", "id"));
  return v;
}

// The screen point of a world point of a window's diagram.
POINT screen_of(diag_context *c, geo_point p) {
  int16_t x = 0, y = 0;
  const HWND window = c->window;
  {
    gfx_dc_lock dc(int32_t(c->dc));
    gfx_point_to_device(dc.dc, &p, &x, &y);
  }
  POINT s{x, y};
  ClientToScreen(window, &s);
  return s;
}

// The rectangles of a diagram's representations of one role relation.
std::vector<geo_rect> rects_of(const bd_value &diagram, const char *role_relation) {
  std::vector<geo_rect> out;
  bd_value d = diagram, rep, surf;
  std::vector<bd_value> reps;
  qp_cursor_guard c(qp_open(diag_query(DIAG_Q_RECTS), &d, &rep, &surf));
  while (c.next()) {
    bd_value role = one(rep, "rep_graphique", "le_role");
    if (diag_role_relation(&role) == rel(role_relation)) out.push_back(diag_rect_of(&surf));
  }
  c.close();
  return out;
}

fm_message palette_message(uint16_t tool, int16_t keys) {
  fm_message m = fm_make(FM_PALETTE);
  m.palette.item = 1;
  m.palette.action = 0;
  m.palette.etat = keys;
  m.palette.no_curs = int16_t(tool);
  return m;
}

// Draws process 1 in the window's diagram, explodes it and shows its
// child diagram (its window opens at the next turn); the child diagram.
// The context's address holds only until the tool allocates: its root is
// read first.
bd_value draw_exploded_process(diag_context *c) {
  geo_point a{4000, -5000};
  bd_value root = c->root;
  app_palette_tool_action(c, &a, 0, diag_tool{0, 2009});
  bd_value p1 = one(mod_link(&root, att("repres_zelmor", "le_processus_contex")), "processus",
                    "les_processus_enfant");
  write_bool(p1, "processus", "est_eclate", true);
  bd_value d1 = one(p1, "processus", "le_diagramme");
  if (!d1.null1) write_bool(d1, "diagramme", "est_montre", true);
  return d1;
}

class WindowTest : public AppTest {};

TEST_F(WindowTest, TheNewModelsWindowIsTitledAndFollowsAProjectRename) {
  std::vector<std::string> titles;
  answer_ = 4;  // No to any save question at the end
  on_idle({[&] {
             auto w = documents();
             ASSERT_EQ(w.size(), 1u);
             titles.push_back(text_of(w[0].first));
             pf_harness_save_png(fw_desktop, mm_stress_flags() ? "model_window.stress.png" : "model_window.png");
             pf_harness_save_screen_png(mm_stress_flags() ? "model_screen.stress.png" : "model_screen.png");
             diag_context_hold c(w[0].second);
             bd_value project = c.get()->project;
             bd_value name = bd_value_text(sc32(att("projet", "nom"), schema_col::ATTR::pmtype), "Payroll");
             bd_tx_begin();
             bd_call_modifier(&project, att("projet", "nom"), &name);
             bd_tx_end();
           },
           [&] {
             auto w = documents();
             ASSERT_EQ(w.size(), 1u);
             titles.push_back(text_of(w[0].first));
             PostMessage(fw_desktop, WM_CLOSE, 0, 0);
           }});
  app_run();
  EXPECT_EQ(titles, (std::vector<std::string>{"Context [Project1 Model_1 1.0]", "Context [Payroll Model_1 1.0]"}));
}

// The editor starts with the ZAV Tools palette shown beside the new
// model's window, the pointer chosen in it; the frame keeps the activation
// and the keyboard focus stays out of the palette.
TEST_F(WindowTest, TheToolsPaletteIsOpenAtStartBesideTheModelWindow) {
  struct seen_t {
    bool shown = false, focus_in_palette = true, frame_active = false;
    std::string title;
    int16_t tool = 0;
  } seen;
  on_idle({[&] {
    ASSERT_EQ(documents().size(), 1u);
    HWND pal = diag_doc && diag_doc->panes ? diag_doc->panes[0].window : HWND(0);
    ASSERT_TRUE(pal) << "the palette did not open";
    seen.shown = IsWindowVisible(pal) != 0;
    seen.title = text_of(pal);
    seen.frame_active = GetActiveWindow() == fw_desktop;
    HWND f = GetFocus();
    seen.focus_in_palette = f && (f == pal || IsChild(pal, f));
    grid_get_selection(pal, 1, GRID_PRIMARY, &seen.tool);
    PostMessage(fw_desktop, WM_CLOSE, 0, 0);
  }});
  answer_ = 4;
  app_run();
  EXPECT_TRUE(seen.shown);
  EXPECT_EQ(seen.title, "ZAV Tools");
  EXPECT_EQ(seen.tool, 2008) << "the pointer is the tool at start";
  EXPECT_TRUE(seen.frame_active) << "the frame keeps the activation";
  EXPECT_FALSE(seen.focus_in_palette);
}

// The tools' cursors: the arrow for the pointer, the drawing cursor for the
// three flow tools, the presentation's for the others.
TEST_F(WindowTest, TheToolCursorsAndSelectiveRenumberingOnEmptyPaper) {
  std::vector<std::string> seen;
  on_idle({[&] {
             auto w = documents();
             ASSERT_EQ(w.size(), 1u);
             diag_context_hold c(w[0].second);
             HCURSOR arrow = LoadCursor(0, IDC_ARROW), draw = LoadCursor(PF_PROGRAM_INSTANCE, MAKEINTRESOURCE(9000));
             HCURSOR given = HCURSOR(uintptr_t(0x77));
             EXPECT_EQ(app_tool_cursor(c.get(), 0, 2008, given), arrow);
             for (uint16_t t : {2012, 2013, 2014}) EXPECT_EQ(app_tool_cursor(c.get(), 0, t, given), draw) << t;
             EXPECT_EQ(app_tool_cursor(c.get(), 0, 2002, given), given);
             // Selective renumbering on empty paper beeps, with no box.
             geo_point p{1000, 1000};
             boxes_.clear();
             for (uint16_t t : {2006}) app_palette_tool_action(c.get(), &p, 0, diag_tool{0, t});
             seen = boxes_;
             PostMessage(fw_desktop, WM_CLOSE, 0, 0);
           }});
  answer_ = 4;
  app_run();
  EXPECT_TRUE(seen.empty());
}


// The document kind's tool hook draws with the model's tools: processes
// numbered 1, 2, a store S-1, an external entity EE-1, and a flow dragged
// from process 1 to the store, F-1 with its two ends.
TEST_F(WindowTest, TheDrawingToolsMakeTheModelsNumberedObjects) {
  model_view seen;
  std::string end1, end2;
  answer_ = 4;
  on_idle({[&] {
             auto w = documents();
             ASSERT_EQ(w.size(), 1u);
             diag_context_hold c(w[0].second);
             struct row {
               uint16_t tool;
               geo_point at;
             } rows[] = {{2009, {4000, -5000}}, {2009, {4000, -14000}}, {2011, {16000, -5000}}, {2010, {16000, -14000}}};
             for (const row &r : rows) app_palette_tool_action(c.get(), &r.at, 0, diag_tool{0, r.tool});
             // The flow tool follows the mouse until the release over the store.
             POINT mid = screen_of(c.get(), {10000, -5200}), to = screen_of(c.get(), {16000, -5000});
             pf_harness_mouse_move(mid.x, mid.y);
             pf_harness_mouse_move(to.x, to.y);
             pf_harness_mouse_up(to.x, to.y);
             geo_point from{4000, -5000};
             app_palette_tool_action(c.get(), &from, 0, diag_tool{0, 2013});
             seen = view_of(c.get()->root);
             EXPECT_TRUE(boxes_.empty()) << boxes_.front();
             pf_harness_save_png(fw_desktop, mm_stress_flags() ? "model_drawn.stress.png" : "model_drawn.png");
             std::vector<bd_value> flows = mod_links(&c.get()->root, att("repres_zelmor", "les_flux"));
             if (flows.size() == 1) {
               end1 = hier(one(flows[0], "flux", "le_choix_bout1"));
               end2 = txt(one(flows[0], "flux", "le_choix_bout2"), "depot", "nom");
             }
             PostMessage(fw_desktop, WM_CLOSE, 0, 0);
           }});
  app_run();
  EXPECT_EQ(seen, (model_view{{"1", "2"}, {"S-1"}, {"EE-1"}, {"F-1"}}));
  EXPECT_EQ(end1, "1");
  EXPECT_EQ(end2, "S-1");
}

// A selection of several symbols and the flow between them is moved by the
// window (the flows with their symbols, then the rest): every part moves
// by the arrow key's step and the flow stays on its ends.
TEST_F(WindowTest, MovingASelectionMovesItsSymbolsAndTheFlowBetweenThem) {
  geo_rect proc0{}, proc1{}, store0{}, store1{}, flow0{}, flow1{};
  answer_ = 4;
  auto move_right = [](HWND w) {
    SetFocus(w);
    pf_harness_key_down(VK_CONTROL);
    pf_harness_key(VK_RIGHT);
    pf_harness_key_up(VK_CONTROL);
  };
  // After the first move the flow's ends sit on the outlines; the second
  // move is measured.
  auto measure = [&](geo_rect *p, geo_rect *s, geo_rect *f, bool then_move) {
    auto w = documents();
    ASSERT_EQ(w.size(), 1u);
    diag_context_hold c(w[0].second);
    bd_value d = c.get()->diagram;
    *p = rects_of(d, "rg_proc")[0];
    *s = rects_of(d, "rg_depot")[0];
    *f = rects_of(d, "rg_flux")[0];
    if (then_move)
      move_right(c.get()->window);
    else
      PostMessage(fw_desktop, WM_CLOSE, 0, 0);
  };
  on_idle({[&] {
             auto w = documents();
             ASSERT_EQ(w.size(), 1u);
             diag_context_hold c(w[0].second);
             geo_point a{4000, -5000}, b{16000, -5000};
             app_palette_tool_action(c.get(), &a, 0, diag_tool{0, 2009});
             app_palette_tool_action(c.get(), &b, 0, diag_tool{0, 2011});
             POINT to = screen_of(c.get(), b);
             pf_harness_mouse_up(to.x, to.y);
             app_palette_tool_action(c.get(), &a, 0, diag_tool{0, 2013});
             bd_value d = c.get()->diagram, yes = bd_std_values.bool_true;
             bd_tx_begin();
             qp_run_once(diag_query(DIAG_Q_SELECT_ALL), &d, &yes);
             bd_tx_end();
             ASSERT_EQ(rects_of(d, "rg_flux").size(), 1u);
             move_right(c.get()->window);
           },
           [&] { measure(&proc0, &store0, &flow0, true); },
           [&] { measure(&proc1, &store1, &flow1, false); }});
  app_run();
  // The arrow key's step is 27 world units.
  SCOPED_TRACE(::testing::Message() << "flow " << flow0.x_min << " " << flow0.x_max << " -> " << flow1.x_min << " "
                                     << flow1.x_max << "; process " << proc0.x_min << " " << proc0.x_max << "; store "
                                     << store0.x_min << " " << store0.x_max);
  EXPECT_EQ(proc1.x_min - proc0.x_min, 27);
  EXPECT_EQ(store1.x_min - store0.x_min, 27);
  EXPECT_EQ(flow1.x_min - flow0.x_min, 27);
  EXPECT_EQ(flow1.x_max - flow0.x_max, 27);
  EXPECT_EQ(flow1.y_min, flow0.y_min);
}

// The palette cells the window handles itself: Ctrl on the symbol tools
// opens their preferences (Ctrl+Shift on the process: its identifiers')
// without choosing the tool.
TEST_F(WindowTest, PaletteCellsWithCtrlOpenPreferencesWithoutChoosingTheTool) {
  struct row {
    uint16_t tool;
    int16_t keys;
  } rows[] = {{2009, 2}, {2009, 3}, {2010, 2}, {2011, 2}};
  std::vector<std::string> captions, tools;
  answer_ = 4;
  auto close_dialog = [&] {
    char t[64] = "";
    GetWindowText(GetActiveWindow(), t, sizeof t);
    captions.push_back(t);
    pf_harness_key(VK_ESCAPE);
  };
  on_idle({[&] {
             auto w = documents();
             ASSERT_EQ(w.size(), 1u);
             boxes_.clear();
             for (const row &r : rows) {
               fm_message m = palette_message(r.tool, r.keys);
               // Returns when the modal dialog is closed.
               EXPECT_NE(fw_send(w[0].first, &m), 0) << r.tool;
               diag_context_hold c(w[0].second);
               tools.push_back(std::to_string(diag_tool_current(w[0].second, DIAG_SEL_PRIMARY).tool));
             }
             PostMessage(fw_desktop, WM_CLOSE, 0, 0);
           },
           close_dialog, close_dialog, close_dialog, close_dialog});
  app_run();
  EXPECT_EQ(captions, (std::vector<std::string>{"Processes", "Process ID", "External Entities", "Stores"}));
  EXPECT_TRUE(boxes_.empty());
  for (const std::string &t : tools) EXPECT_EQ(t, "2008") << "the pointer stays the tool";
}

// Parent Diagram: from a process's child diagram the parent's diagram
// comes forward, with Ctrl the child's window closes; with Shift from a
// grandchild diagram the model's top diagram is shown, not the parent's.
TEST_F(WindowTest, ParentDiagramShowsTheParentOrWithShiftTheTopDiagram) {
  bd_value top, d1, d11;
  std::vector<int> shown_after_ctrl, shown_after_shift;
  answer_ = 4;
  auto shown = [&](const bd_value &d) { return num(d, "diagramme", "est_montre"); };
  on_idle({[&] {
             auto w = documents();
             ASSERT_EQ(w.size(), 1u);
             diag_context_hold c(w[0].second);
             top = c.get()->diagram;
             d1 = draw_exploded_process(c.get());
             ASSERT_FALSE(d1.null1);
           },
           [&] {
             mm_handle h1 = diag_context_find(&d1);
             ASSERT_NE(h1, 0u);
             diag_context_hold c1(h1);
             ASSERT_NE(c1.get()->window, HWND(0));
             // Ctrl: the top diagram comes forward and this window goes.
             fm_message m = palette_message(2004, 2);
             fw_send(c1.get()->window, &m);
             shown_after_ctrl = {shown(top), shown(d1)};
             write_bool(d1, "diagramme", "est_montre", true);
           },
           [&] {
             mm_handle h1 = diag_context_find(&d1);
             ASSERT_NE(h1, 0u);
             diag_context_hold c1(h1);
             ASSERT_NE(c1.get()->window, HWND(0));
             geo_point a{4000, -5000};
             app_palette_tool_action(c1.get(), &a, 0, diag_tool{0, 2009});
             bd_value p1 = one(c1.get()->diagram, "diagramme", "le_processus");
             bd_value p11 = one(p1, "processus", "les_processus_enfant");
             ASSERT_EQ(hier(p11), "1.1");
             write_bool(p11, "processus", "est_eclate", true);
             d11 = one(p11, "processus", "le_diagramme");
             ASSERT_FALSE(d11.null1);
             // The top diagram hidden, the grandchild shown.
             write_bool(top, "diagramme", "est_montre", false);
             write_bool(d11, "diagramme", "est_montre", true);
           },
           [&] {
             mm_handle h = diag_context_find(&d11);
             ASSERT_NE(h, 0u);
             diag_context_hold c(h);
             ASSERT_NE(c.get()->window, HWND(0));
             fm_message m = palette_message(2004, 1 | 2);
             fw_send(c.get()->window, &m);
             shown_after_shift = {shown(top), shown(d1), shown(d11)};
             EXPECT_TRUE(boxes_.empty()) << boxes_.front();
             PostMessage(fw_desktop, WM_CLOSE, 0, 0);
           }});
  app_run();
  EXPECT_EQ(shown_after_ctrl, (std::vector<int>{1, 0}));
  EXPECT_EQ(shown_after_shift, (std::vector<int>{1, 1, 0}));
}

// Edit > Clear on an exploded process asks first (its descendant diagrams
// go too) and No keeps it; a process without a child diagram is passed to
// the presentation's Clear without a question.
TEST_F(WindowTest, ClearOnAnExplodedProcessAsksFirst) {
  struct row {
    bool exploded;
    int16_t answer;
    size_t boxes;
    size_t left;
  } rows[] = {{true, 4, 1, 1}, {true, 3, 1, 99}, {false, 4, 0, 99}};
  std::string question;
  for (const row &r : rows) {
    SCOPED_TRACE(r.exploded ? "exploded" : "plain");
    size_t boxes = 99, left = 99;
    answer_ = r.answer;
    on_idle({[&] {
               auto w = documents();
               ASSERT_EQ(w.size(), 1u);
               diag_context_hold c(w[0].second);
               geo_point a{4000, -5000};
               app_palette_tool_action(c.get(), &a, 0, diag_tool{0, 2009});
               bd_value ctxp = mod_link(&c.get()->root, att("repres_zelmor", "le_processus_contex"));
               if (r.exploded) write_bool(one(ctxp, "processus", "les_processus_enfant"), "processus", "est_eclate", true);
               boxes_.clear();
               fm_message m = fm_make(FM_MENU);
               m.menu.action = 774;
               fw_send(w[0].first, &m);
               boxes = boxes_.size();
               if (!boxes_.empty()) question = boxes_[0];
               left = mod_links(&ctxp, att("processus", "les_processus_enfant")).size();
               answer_ = 4;
               PostMessage(fw_desktop, WM_CLOSE, 0, 0);
             }});
    app_run();
    EXPECT_EQ(boxes, r.boxes);
    if (r.left != 99) {
      EXPECT_EQ(left, r.left);
    }
    TearDown();
    SetUp();
  }
  EXPECT_EQ(question,
            "Descendant diagrams will also be destroyed and it will not be possible to undo this action. Do you want to "
            "continue?");
}

// Edit > Clear takes the whole symbol: its drawing element with its
// representation and, with the object's last symbol in the diagram, the
// object's presentation there, so that a store or external entity drawn
// nowhere is what Model Cleanup offers; a process drawn once goes with its
// symbol.
TEST_F(WindowTest, ClearTakesTheWholeSymbolAndTheLastSymbolsPresentation) {
  struct row {
    const char *what;
    int object;  // 0 the store, 1 the external entity, 2 the process
    size_t symbols, presentations;
    bool alive, offered;  // the object is left; Model Cleanup offers it
  } rows[] = {
      {"one of the store's two symbols", 0, 1, 1, true, false},
      {"the store's last symbol", 0, 0, 0, true, true},
      {"the external entity's only symbol", 1, 0, 0, true, true},
      {"the process's only symbol", 2, 0, 0, false, false},
  };
  struct kind {
    const char *relation, *symbol, *symbols, *presentations, *model_list;
  } kinds[] = {{"depot", "rg_depot", "les_rg_depot", "les_pres_depot", "les_depot"},
               {"entite_extern", "rg_ent_ext", "les_rg_ent_ext", "les_pres_ent_ext", "les_entite_extern"},
               {"processus", "rg_proc", "les_rg_proc", nullptr, "les_processus"}};
  struct seen_t {
    size_t symbols = 99, presentations = 99, elements = 0;
    bool alive = false, offered = false;
  };
  std::vector<seen_t> seen;
  size_t elements_before = 0;
  answer_ = 4;  // No to the save question at the end
  on_idle({[&] {
    auto w = documents();
    ASSERT_EQ(w.size(), 1u);
    bd_value objects[3], root, diagram;
    {
      diag_context_hold c(w[0].second);
      root = c.get()->root;
      diagram = c.get()->diagram;
    }
    const geo_point at[3] = {{4000, -5000}, {12000, -5000}, {4000, -12000}};
    const uint16_t tools[3] = {2011, 2010, 2009};
    for (int i = 0; i < 3; ++i) {
      diag_context_hold c(w[0].second);
      geo_point p = at[i];
      app_palette_tool_action(c.get(), &p, 0, diag_tool{0, tools[i]});
    }
    for (int i = 0; i < 3; ++i) {
      std::vector<bd_value> all = mod_links(&root, att("repres_zelmor", kinds[i].model_list));
      ASSERT_FALSE(all.empty()) << kinds[i].relation;
      objects[i] = all.back();
    }
    // The store drawn a second time in the same diagram.
    bd_value second;
    bd_tx_begin();
    mod_store_rep_add(&diagram, &objects[0], &second);
    bd_tx_end();
    elements_before = mod_links(&diagram, att("diagramme", "les_rep_graphique")).size();
    for (const row &r : rows) {
      const kind &k = kinds[r.object];
      // A symbol of the object still drawn.
      bd_value element = bd_value_occ(0);
      for (const bd_value &symbol : mod_links(&objects[r.object], att(k.relation, k.symbols)))
        if (element.null1) element = one(symbol, k.symbol, "le_rep_graphique");
      ASSERT_FALSE(element.null1) << r.what;
      bd_tx_begin();
      mod_select_alone(&diagram, &element);
      bd_tx_end();
      fm_message m = fm_make(FM_MENU);
      m.menu.action = 774;
      fw_send(w[0].first, &m);
      seen_t s;
      s.alive = mod_alive(objects[r.object]);
      if (s.alive) {
        s.symbols = mod_links(&objects[r.object], att(k.relation, k.symbols)).size();
        s.presentations = k.presentations ? mod_links(&objects[r.object], att(k.relation, k.presentations)).size() : 0;
      } else {
        s.symbols = s.presentations = 0;
      }
      s.elements = mod_links(&diagram, att("diagramme", "les_rep_graphique")).size();
      for (const uvo_cleanup_rule &rule : uvo_cleanup_rules(&root)) {
        if (rule.relation != rel(k.relation)) continue;
        for (const bd_value &o : uvo_cleanup_candidates(&root, rule))
          if (mod_same(o, objects[r.object])) s.offered = true;
      }
      seen.push_back(s);
    }
    PostMessage(fw_desktop, WM_CLOSE, 0, 0);
  }});
  app_run();
  ASSERT_EQ(seen.size(), std::size(rows));
  for (size_t i = 0; i < seen.size(); ++i) {
    SCOPED_TRACE(rows[i].what);
    EXPECT_EQ(seen[i].alive, rows[i].alive);
    EXPECT_EQ(seen[i].symbols, rows[i].symbols);
    EXPECT_EQ(seen[i].presentations, rows[i].presentations);
    EXPECT_EQ(seen[i].offered, rows[i].offered);
    EXPECT_EQ(seen[i].elements, elements_before - i - 1) << "one drawing element less";
  }
}

// A screen opened from a model's second window goes with the model's other
// window when its own closes: the Stores list opened by Alt+2 from a child
// diagram's window is under the top diagram's window after Ctrl+F4 and
// opens its next pages from there; Exit then asks about the model once and
// ends the editor, closing the screen (a screen's page used to refuse every
// close, so Exit did nothing while one was open).
TEST_F(WindowTest, AScreenOfAClosedWindowMovesToTheModelsOtherWindowAndExitEndsCleanly) {
  bd_value d1;
  HWND top = 0, child = 0, screen = 0, parent_before = 0, parent_after = 0, owner_after = 0;
  bool child_gone = false, screen_alive = false, still_running = false;
  answer_ = 4;  // No to the save question at Exit
  auto press = [](int held, int key) {
    pf_harness_key_down(held);
    pf_harness_key(key);
    pf_harness_key_up(held);
  };
  on_idle({[&] {
             auto w = documents();
             ASSERT_EQ(w.size(), 1u);
             top = w[0].first;
             diag_context_hold c(w[0].second);
             d1 = draw_exploded_process(c.get());
             ASSERT_FALSE(d1.null1);
           },
           [&] {
             mm_handle h1 = diag_context_find(&d1);
             ASSERT_NE(h1, 0u);
             {
               diag_context_hold c1(h1);
               child = c1.get()->window;
             }
             ASSERT_NE(child, HWND(0));
             fw_activate(0, child);
             press(VK_MENU, '2');  // Model > Stores
           },
           [&] {
             // The screen's page dialog, a framework child of the child window.
             mm_handle kids = fw_get_children(child);
             std::vector<HWND> k(kids ? size_t(tab_count(kids)) : 0);
             if (!k.empty()) tab_read(kids, 0, k.data(), int32_t(k.size()));
             for (HWND x : k)
               if (int16_t kind = 0; fw_get_kind(x, &kind) == FW_KIND_DIALOG) screen = x;
             ASSERT_NE(screen, HWND(0)) << "Alt+2 opened no screen under the child window";
             parent_before = fw_get_parent(screen);
             fw_activate(0, child);
             press(VK_CONTROL, VK_F4);  // the window's own close
           },
           [&] {
             child_gone = !IsWindow(child);
             screen_alive = IsWindow(screen) && fw_is_registered(screen);
             if (screen_alive) parent_after = fw_get_parent(screen);
             mm_handle open = ecran_open_instances();
             if (open && tab_count(open) == 1) {
               mm_handle h = 0;
               tab_read(open, 0, &h, 1);
               owner_after = static_cast<ecran_instance *>(mm_deref(h, 0))->owner;
             }
             fw_activate(0, top);
             boxes_.clear();
             pf_harness_key(VK_F3);  // File > Exit
           },
           [&] {
             // Only reached when Exit left the editor running.
             still_running = true;
             if (IsWindow(screen)) fw_close_window(screen);
             PostMessage(fw_desktop, WM_CLOSE, 0, 0);
           }});
  app_run();
  EXPECT_EQ(parent_before, child);
  EXPECT_TRUE(child_gone);
  ASSERT_TRUE(screen_alive) << "the screen went with the closed window";
  EXPECT_EQ(parent_after, top);
  EXPECT_EQ(owner_after, top) << "the screen still opens its pages from the closed window";
  EXPECT_FALSE(still_running) << "Exit did not end the editor";
  EXPECT_EQ(boxes_, (std::vector<std::string>{
                        "There have been some modifications in \"Project1 Model_1 1.0\". Do you want to save them?"}));
  EXPECT_FALSE(IsWindow(screen));
}

}  // namespace
}  // namespace app_test
