// Process symbols through their graphic method: drawn as the model's
// process shape with the name in its zone, the redrawn extent, re-fit to
// the texts with the 500 x 500 minimum, duplicated, edited in the quick
// form, and the method reached through function number 203; the rules that
// delete a process with its last symbol in its parent's diagram and link
// symbols drawn elsewhere to one presence record.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "db/schema_access.h"
#include "db/schema_col.h"
#include "framework/fw_shell.h"
#include "model/app_func.h"
#include "model/mod_store.h"
#include "notation/symb_flow.h"
#include "notation/symb_move.h"
#include "presentation/diag_drag.h"
#include "presentation/diag_line.h"
#include "presentation/diag_query.h"
#include "notation/symb_ends.h"
#include "base/gfx_dc.h"
#include "base/gfx_draw.h"
#include "db/schema_lookup.h"
#include "notation/symb_db.h"
#include "notation/symb_place.h"
#include "notation/symb_process.h"
#include "framework/fw_item.h"
#include "framework/fw_place.h"
#include "platform/harness.h"
#include "base/val.h"
#include "notation/symb_shape.h"
#include "notation/symb_zone_draw.h"
#include "notation/tests/common/symb_fixture.h"
#include "platform/gdi.h"

namespace {

using namespace symb_test;

class ProcessTest : public SymbTest {
 protected:
  void SetUp() override {
    SymbTest::SetUp();
    ASSERT_EQ(commit([&] {
                m_ = make_model();
                bd_call_ajouter(&proc_, rel("processus"));
                uint32_t nom = att("processus", "nom");
                set(proc_, nom, bd_value_text(type_of(nom), "Take orders"));
                bd_call_ajouter(&graphic_, rel("rep_graphique"));
                set_surf(geo_rect{0, -3000, 3000, 0});
                bd_call_ajouter(&rep_, rel("rg_proc"));
                set(rep_, att("rg_proc", "le_processus"), proc_);
                set(rep_, att("rg_proc", "le_rep_graphique"), graphic_);
              }),
              0);
    ctxh_ = diag_context_find(&m_.diagram);
    ASSERT_NE(ctxh_, 0u);
    mm_lock(ctxh_, 1);  // the method is given its context pinned
  }
  void TearDown() override {
    if (ctxh_) mm_unlock(ctxh_, 1);
    SymbTest::TearDown();
  }
  void set_surf(geo_rect r) {
    uint32_t a = att("rep_graphique", "surf");
    bd_value v = bd_value_null(type_of(a));
    v.null1 = 0;
    std::memcpy(v.data1, &r, sizeof r);
    set(graphic_, a, v);
  }
  geo_rect surf() {
    bd_value v = get(graphic_, att("rep_graphique", "surf"));
    geo_rect r{};
    std::memcpy(&r, v.data1, sizeof r);
    return r;
  }
  diag_context *c() { return ctx(ctxh_); }

  symb_model m_;
  bd_value proc_, graphic_, rep_;
  mm_handle ctxh_ = 0;
};

TEST_F(ProcessTest, DrawnAsTheModelsShapeWithItsName) {
  const int W = 144, H = 144;  // 6 x 6 cells of 24 pixels (635 units)
  HDC mem = CreateCompatibleDC(0);
  HBITMAP bm = CreateCompatibleBitmap(mem, W, H);
  HGDIOBJ old = SelectObject(mem, bm);
  RECT all{0, 0, W, H};
  FillRect(mem, &all, HBRUSH(GetStockObject(WHITE_BRUSH)));
  SelectObject(mem, old);
  DeleteDC(mem);
  int32_t dc = 0;
  gfx_dc_open(&dc, GFX_KIND_BITMAP, uintptr_t(bm));
  geo_rect win{0, -6 * 635, 6 * 635, 0};
  gfx_set_window(dc, &win);
  geo_rect r{635, -5 * 635, 5 * 635, -635};
  gfx_color black = gfx_color_black, fill{0xFFFF, 0xFFFF, 0xC000}, text = gfx_color_black;
  int16_t plain = 0;
  diag_action_draw q{DIAG_ACT_DRAW, uint32_t(dc), &r, &black, &fill, &text, &plain, c()};
  uint32_t comp = rel("rg_proc");
  EXPECT_EQ(diag_call_method(comp, &rep_, reinterpret_cast<diag_action *>(&q)), 1);
  HDC d = gfx_dc_lock(dc)->device;
  // Yourdon-DeMarco: an ellipse, so the rectangle's corners stay white and
  // the centre row holds the fill and the name's black pixels.
  EXPECT_EQ(GetPixel(d, 26, 26), RGB(255, 255, 255));
  EXPECT_EQ(GetPixel(d, 72, 40), RGB(255, 255, 192));
  int text_px = 0;
  for (int y = 24; y < 120; ++y)
    for (int x = 24; x < 120; ++x) text_px += GetPixel(d, x, y) == RGB(0, 0, 0);
  EXPECT_GT(text_px, 150) << "outline and name";
  gfx_dc_close(&dc);
  const char *stress = std::getenv("ZAV_MM_STRESS");
  EXPECT_TRUE(pf_gdi_save_png(bm, stress && *stress ? "notation_process_stress.png" : "notation_process.png"));
  DeleteObject(bm);
}

TEST_F(ProcessTest, GrowAndRefitWithTheMinimumSize) {
  uint32_t comp = rel("rg_proc");
  geo_rect g{0, 0, 10, 10};
  diag_action_grow grow{DIAG_ACT_GROW, &g, c()};
  EXPECT_EQ(diag_call_method(comp, nullptr, reinterpret_cast<diag_action *>(&grow)), 1);
  EXPECT_EQ(g.x_min, -1000);
  EXPECT_EQ(g.y_max, 1010);
  // The fit of "Take orders" in an ellipse, from the text rectangle's
  // corner; then the stored surf.
  diag_action_rep fit{DIAG_ACT_FIT, &rep_, c()};
  geo_rect want;
  {
    mm_handle s = symb_prefs_handle(c());
    int32_t n = 0;
    mm_handle zones = symb_zone_array(s, SYMB_CONCEPT_PROCESS, &n);
    geo_rect from = surf();
    symb_fit_zones(c()->dc, c(), &from, 0, SHAPE_ELLIPSE, &rep_, &proc_, 1, zones, 0, &want);
    symb_apply_min_size(&want);
  }
  ASSERT_EQ(commit([&] { diag_call_method(comp, &rep_, reinterpret_cast<diag_action *>(&fit)); }), 0);
  geo_rect got = surf();
  EXPECT_EQ(got.x_min, want.x_min);
  EXPECT_EQ(got.y_min, want.y_min);
  EXPECT_EQ(got.x_max, want.x_max);
  EXPECT_EQ(got.y_max, want.y_max);
  EXPECT_GE(got.x_max - got.x_min, 500);
  // A fit of 300 x 200 becomes 500 x 500 on the same centre.
  geo_rect small{1000, 1000, 1300, 1200};
  symb_apply_min_size(&small);
  EXPECT_EQ(small.x_min, 900);
  EXPECT_EQ(small.x_max, 1400);
  EXPECT_EQ(small.y_min, 850);
  EXPECT_EQ(small.y_max, 1350);
}

// ---- Rules, duplicate and quick edit ----------------------------------------------------

// A model with two child processes P1 and P2 of the root process, P1
// exploded into its own diagram D1.
class ProcessRulesTest : public SymbTest {
 protected:
  void SetUp() override {
    SymbTest::SetUp();
    ASSERT_EQ(commit([&] {
                m_ = make_model();
                p1_ = make_process(&m_.process, "Take orders");
                p2_ = make_process(&m_.process, "Ship orders");
                d1_ = make_child_diagram(m_);
                set(d1_, att("diagramme", "le_processus"), p1_);
              }),
              0);
    root_ctx_ = diag_context_find(&m_.diagram);
    ASSERT_NE(root_ctx_, 0u);
    mm_lock(root_ctx_, 1);  // the method is given its context pinned
  }
  void TearDown() override {
    if (root_ctx_) mm_unlock(root_ctx_, 1);
    SymbTest::TearDown();
  }
  bd_value make_process(const bd_value *parent, const char *name) {
    bd_value p;
    bd_call_ajouter(&p, rel("processus"));
    set(p, att("processus", "le_repres_zelmor"), m_.presentation);
    if (parent) set(p, att("processus", "le_processus_parent"), *parent);
    uint32_t num = att("processus", "id_num_hier");
    bd_value v = bd_value_null(type_of(num));
    v.null1 = 0;
    str_to_hm_hierar(v.data1, std::to_string(++serial_).c_str());
    set(p, num, v);
    uint32_t nom = att("processus", "nom");
    set(p, nom, bd_value_text(type_of(nom), name));
    return p;
  }
  // A symbol of the process in the root diagram (0) or in D1 (1).
  bd_value draw(const bd_value &process, int diagram, geo_rect r = {0, 0, 3000, 3000}) {
    bd_value rep, element;
    if (diagram == 0) {
      symb_place_process(&process, root_ctx_, nullptr, &r, &rep, &element);
    } else {
      symb_place_process_in(&d1_, &process, &rep);
    }
    return rep;
  }
  bool alive(const bd_value &occ) { return bd_occ_state(&occ) == 1; }
  std::vector<bd_value> presences(const bd_value &process) {
    return symb_db::links(&process, att("processus", "les_pres_proc_diag"));
  }
  bd_value element_of(const bd_value &rep) { return get(rep, att("rg_proc", "le_rep_graphique")); }
  geo_rect surf_of(const bd_value &element) {
    bd_value v = get(element, att("rep_graphique", "surf"));
    geo_rect r{};
    std::memcpy(&r, v.data1, sizeof r);
    return r;
  }

  symb_model m_;
  bd_value p1_, p2_, d1_;
  mm_handle root_ctx_ = 0;
  int serial_ = 0;
};

// Deleting a symbol deletes its process only when no symbol of it is left
// in its parent's diagram; external processes always stay.
TEST_F(ProcessRulesTest, DeletingASymbolDeletesItsProcessByTheRule) {
  struct row {
    const char *what;
    bool parent, external;
    std::vector<int> symbols;  // diagrams of its symbols: 0 root (the parent's), 1 D1
    size_t deleted;            // which symbol is deleted
    bool kept;
  } rows[] = {
      {"the only symbol in the parent's diagram", true, false, {0}, 0, false},
      {"a symbol in another diagram, one left in the parent's", true, false, {0, 1}, 1, true},
      {"the parent's symbol, one left elsewhere", true, false, {0, 1}, 0, false},
      {"one of two in the parent's diagram", true, false, {0, 0}, 1, true},
      {"an external process's only symbol", false, true, {0}, 0, true},
      {"a process without parent", false, false, {0}, 0, false},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.what);
    bd_value p;
    std::vector<bd_value> reps;
    ASSERT_EQ(commit([&] {
                p = make_process(r.parent ? &m_.process : nullptr, "Check stock");
                if (r.external) {
                  uint32_t a = att("processus", "est_externe");
                  set(p, a, bd_value_u16(type_of(a), 1));
                }
              }),
              0);
    err_code drawn = commit([&] {
                for (size_t i = 0; i < r.symbols.size(); ++i)
                  reps.push_back(draw(p, r.symbols[i], geo_rect{int32_t(i) * 4000, 0, int32_t(i) * 4000 + 3000, 3000}));
              });
    ASSERT_EQ(drawn, 0);
    ASSERT_EQ(commit([&] {
                bd_value rep = reps[r.deleted], element = element_of(rep);
                bd_call_detruire(&rep);
                bd_call_detruire(&element);
              }),
              0);
    EXPECT_EQ(alive(p), r.kept);
  }
}

// A process drawn in the diagram of a process other than its parent is
// shown through one presence record, made with the first symbol and shared
// by the next; its symbols in the parent's diagram have none.
TEST_F(ProcessRulesTest, SymbolsOutsideTheParentsDiagramShareOnePresence) {
  bd_value home, first, second, other;
  ASSERT_EQ(commit([&] { home = draw(p2_, 0); }), 0);
  EXPECT_TRUE(get(home, att("rg_proc", "le_pres_proc")).null1);
  EXPECT_TRUE(presences(p2_).empty());
  ASSERT_EQ(commit([&] { first = draw(p2_, 1); }), 0);
  std::vector<bd_value> shown = presences(p2_);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(get(shown[0], att("pres_proc", "le_processus_dudiag")).h1(), p1_.h1());
  EXPECT_EQ(get(shown[0], att("pres_proc", "le_repres_zelmor")).h1(), m_.presentation.h1());
  EXPECT_EQ(get(first, att("rg_proc", "le_pres_proc")).h1(), shown[0].h1());
  ASSERT_EQ(commit([&] { second = draw(p2_, 1); }), 0);
  ASSERT_EQ(presences(p2_).size(), 1u) << "made once";
  EXPECT_EQ(get(second, att("rg_proc", "le_pres_proc")).h1(), shown[0].h1());
  // Another process shown in the same diagram has a presence of its own.
  bd_value p3;
  ASSERT_EQ(commit([&] {
              p3 = make_process(&m_.process, "Bill");
              other = draw(p3, 1);
            }),
            0);
  ASSERT_EQ(presences(p3).size(), 1u);
  EXPECT_NE(presences(p3)[0].h1(), shown[0].h1());
}

// The duplicate lies 500 right and 500 down (the drawing lies below y 0),
// selected in place of its
// original, and both are numbered.
TEST_F(ProcessRulesTest, DuplicateIsPlacedBesideAndSelected) {
  bd_value rep;
  ASSERT_EQ(commit([&] { rep = draw(p2_, 0, geo_rect{1000, -4000, 4000, -1000}); }), 0);
  bd_value element = element_of(rep);
  uint32_t select = att("rep_graphique", "est_select");
  ASSERT_EQ(commit([&] { set(element, select, bd_std_values.bool_true); }), 0);
  bd_value in = element;
  diag_action_duplicate d{DIAG_ACT_DUPLICATE, &in, ctx(root_ctx_)};
  ASSERT_EQ(err_protect([&] { EXPECT_EQ(diag_call_method(rel("rg_proc"), &rep, reinterpret_cast<diag_action *>(&d)), 1); }),
            0);
  ASSERT_NE(in.h1(), element.h1()) << "the record names the copy";
  geo_rect r = surf_of(in);
  EXPECT_EQ(r.x_min, 1500);
  EXPECT_EQ(r.y_min, -4500);
  EXPECT_EQ(r.x_max, 4500);
  EXPECT_EQ(r.y_max, -1500);
  EXPECT_EQ(number(in, select), 1);
  EXPECT_EQ(number(element, select), 0);
  std::vector<bd_value> reps = symb_db::links(&p2_, att("processus", "les_rg_proc"));
  ASSERT_EQ(reps.size(), 2u);
  for (const bd_value &x : reps) EXPECT_EQ(number(x, att("rg_proc", "nb_duplicata")), 2);
}

// Double click's edit action opens the quick form on the process: its
// values shown; OK writes what was typed in one transaction, Cancel
// nothing.
TEST_F(ProcessRulesTest, QuickEditShowsAndWritesTheProcess) {
  bd_value rep;
  ASSERT_EQ(commit([&] { rep = draw(p2_, 0); }), 0);
  HWND dialog = 0;
  std::deque<std::function<void()>> steps;
  pf_harness_on_idle([&] {
    if (steps.empty()) return false;
    auto step = std::move(steps.front());
    steps.pop_front();
    step();
    return true;
  });
  auto item = [&](int16_t id) {
    char buf[256] = "";
    dlg_get_text(dialog, id, buf, sizeof buf);
    return std::string(buf);
  };
  auto find_dialog = [&] {
    dialog = GetActiveWindow();
    ASSERT_NE(dialog, HWND(0));
    ASSERT_NE(dialog, desk_);
  };
  auto edit = [&] {
    diag_action_point a{DIAG_ACT_EDIT, desk_, 1500, 1500, 200000, 150000, ctx(root_ctx_)};
    EXPECT_EQ(diag_call_method(rel("rg_proc"), &rep, reinterpret_cast<diag_action *>(&a)), 1);
  };
  uint32_t nom = att("processus", "nom"), alias = att("processus", "alias");
  steps.push_back([&] {
    find_dialog();
    EXPECT_EQ(item(12), "Ship orders");
    EXPECT_EQ(item(13), "");
    const char *stress = std::getenv("ZAV_MM_STRESS");
    EXPECT_TRUE(pf_harness_save_png(dialog, stress && *stress ? "notation_process_form_stress.png"
                                                              : "notation_process_form.png"));
    dlg_select_text(dialog, 12, int32_t(0x7FFF) << 16);
    pf_harness_type("Ship goods");
  });
  steps.push_back([&] {
    dlg_select_text(dialog, 13, int32_t(0x7FFF) << 16);
    pf_harness_type("Dispatch");
  });
  steps.push_back([&] { pf_harness_key(VK_RETURN); });
  uint32_t before = bd_ws.change_counter;
  edit();
  EXPECT_FALSE(IsWindow(dialog));
  EXPECT_EQ(bd_ws.change_counter, before + 1) << "one transaction";
  EXPECT_EQ(text(p2_, nom), "Ship goods");
  EXPECT_EQ(text(p2_, alias), "Dispatch");

  steps.push_back([&] {
    find_dialog();
    EXPECT_EQ(item(12), "Ship goods");
    dlg_select_text(dialog, 12, int32_t(0x7FFF) << 16);
    pf_harness_type("Lost");
  });
  steps.push_back([&] { pf_harness_key(VK_ESCAPE); });
  before = bd_ws.change_counter;
  edit();
  EXPECT_FALSE(IsWindow(dialog));
  EXPECT_EQ(bd_ws.change_counter, before);
  EXPECT_EQ(text(p2_, nom), "Ship goods");
  pf_harness_on_idle(nullptr);
}


// ---- Moving the selection into a process ---------------------------------------------------

std::vector<std::string> g_boxes;
int16_t record_box(const char *, const char *text, int16_t, int16_t) {
  g_boxes.push_back(text);
  return 1;
}

// The root diagram holds P1 (exploded into D1), a store, P2 and a flow
// from P2 to the store; the selection is dropped on P1's symbol or into
// D1's window.
// The model's store and external-entity classes place the moved stores.
schema_proc model_symbol_classes(uint16_t number) {
  return number == 196 || number == 197 ? app_resolve_function_number(number) : nullptr;
}

class MoveTest : public ProcessRulesTest {
 protected:
  void SetUp() override {
    extra_resolver = model_symbol_classes;
    ProcessRulesTest::SetUp();
    if (HasFatalFailure()) return;
    g_boxes.clear();
    fw_journal_box_answer = record_box;
    ASSERT_EQ(commit([&] {
                uint32_t ex = att("processus", "est_eclate");
                set(p1_, ex, bd_value_u16(type_of(ex), 1));
                p1_rep_ = draw(p1_, 0, {0, -4000, 3000, -1000});
                p2_rep_ = draw(p2_, 0, {10000, -4000, 13000, -1000});
                bd_call_ajouter(&store_, rel("depot"));
                set(store_, att("depot", "le_repres_zelmor"), m_.presentation);
                uint32_t nom = att("depot", "nom");
                set(store_, nom, bd_value_text(type_of(nom), "Orders"));
                mod_store_rep_place(&store_, root_ctx_, nullptr, &store_rect_, &store_rep_, nullptr);
                bd_call_ajouter(&flow_, rel("flux"));
                set(flow_, att("flux", "le_repres_zelmor"), m_.presentation);
                uint32_t id = att("flux", "id");
                set(flow_, id, bd_value_text(type_of(id), "F1"));
                set(flow_, att("flux", "le_choix_bout1"), p2_);
                set(flow_, att("flux", "le_choix_bout2"), store_);
                std::vector<geo_point> p{{13000, -2500}, {14000, -2500}};
                symb_flow_rep_create(&flow_, ctx(root_ctx_), diag_points_make(p.data(), 2), 0, &p2_rep_, &store_rep_,
                                     &flow_rep_, nullptr);
              }),
              0);
    d1_ctx_ = diag_context_of(&d1_);
    ASSERT_NE(d1_ctx_, 0u);
  }
  void TearDown() override {
    fw_journal_box_answer = nullptr;
    if (d1_ctx_) diag_context_unlock(d1_ctx_);
    ProcessRulesTest::TearDown();
    extra_resolver = nullptr;
  }
  // Exactly these representations selected.
  void select(std::initializer_list<bd_value> roles) {
    ASSERT_EQ(commit([&] {
                for (const bd_value &g : symb_db::links(&m_.diagram, att("diagramme", "les_rep_graphique")))
                  set(g, att("rep_graphique", "est_select"), bd_std_values.bool_false);
                for (const bd_value &r : roles)
                  set(get(r, att(rel_name(r), "le_rep_graphique")), att("rep_graphique", "est_select"),
                      bd_std_values.bool_true);
              }),
              0);
  }
  const char *rel_name(const bd_value &r) {
    mm_handle h = r.h1();
    return sc_str(bd_occ_relation(&h), schema_col::COMP::nom);
  }
  // Drops the selection on P1's symbol, or into D1's window shifted by
  // (dx, dy).
  void drop(bool on_symbol, int32_t dx = 0, int32_t dy = 0) {
    symb_move_user user{};
    diag_drag_record d{};
    d.ctx = root_ctx_;
    d.mode = 1;
    ASSERT_EQ(symb_move_start(&d, &user), 1);
    d.target_ctx = d1_ctx_;
    if (on_symbol) {
      d.target = get(p1_rep_, att("rg_proc", "le_rep_graphique"));
      d.target_role = p1_rep_;
      d.target_ctx = root_ctx_;
      ASSERT_EQ(symb_move_target_ok(&d, &user), 1);
    } else {
      d.other_window = 1;
      d.window = ctx(d1_ctx_)->window;
      d.start = {0, 0};
      d.mouse = {dx, dy};
    }
    ASSERT_EQ(err_protect([&] { symb_move_drop(&d, &user); }), 0);
  }
  // The roles of a class in a diagram.
  std::vector<bd_value> in(const bd_value &diagram, const char *relation) {
    return symb_reps_of_class(&diagram, rel(relation));
  }
  geo_rect rect_of_role(const bd_value &role) { return surf_of(get(role, att(rel_name(role), "le_rep_graphique"))); }

  bd_value p1_rep_, p2_rep_, store_, store_rep_, flow_, flow_rep_;
  geo_rect store_rect_{14000, -4000, 17000, -1000};
  mm_handle d1_ctx_ = 0;
};

// The exploded target process itself in the selection: refused, nothing
// moved.
TEST_F(MoveTest, AProcessCannotBeMovedIntoItself) {
  select({p1_rep_, p2_rep_});
  drop(true);
  ASSERT_EQ(g_boxes.size(), 1u);
  EXPECT_EQ(g_boxes[0], "A process cannot be moved into itself.");
  EXPECT_EQ(in(m_.diagram, "rg_proc").size(), 2u);
  EXPECT_TRUE(in(d1_, "rg_proc").empty());
}

// Dropped on P1's symbol: P2, the store and the flow are drawn in D1 at
// the same places and leave the root diagram; P2 becomes P1's child, the
// flow P1's flow, its ends attached to the new symbols; P2's presence in
// D1 is no longer needed.
TEST_F(MoveTest, DroppedOnAProcessSymbolKeepsPlacesAndReparents) {
  bd_value shown_before;
  ASSERT_EQ(commit([&] { shown_before = draw(p2_, 1); }), 0);
  ASSERT_EQ(presences(p2_).size(), 1u);
  ASSERT_EQ(commit([&] {
              bd_value g = element_of(shown_before);
              bd_call_detruire(&g);
            }),
            0);
  ASSERT_EQ(presences(p2_).size(), 1u) << "presences stay with their diagram";
  select({p2_rep_, store_rep_, flow_rep_});
  drop(true);
  EXPECT_TRUE(g_boxes.empty()) << (g_boxes.empty() ? "" : g_boxes[0]);
  EXPECT_EQ(in(m_.diagram, "rg_proc").size(), 1u) << "only P1 stays";
  EXPECT_TRUE(in(m_.diagram, "rg_depot").empty());
  EXPECT_TRUE(in(m_.diagram, "rg_flux").empty());
  ASSERT_EQ(in(d1_, "rg_proc").size(), 1u);
  ASSERT_EQ(in(d1_, "rg_depot").size(), 1u);
  ASSERT_EQ(in(d1_, "rg_flux").size(), 1u);
  bd_value moved_p2 = in(d1_, "rg_proc")[0], moved_store = in(d1_, "rg_depot")[0], moved_flow = in(d1_, "rg_flux")[0];
  geo_rect r = rect_of_role(moved_p2);
  EXPECT_EQ(r.x_min, 10000);
  EXPECT_EQ(r.y_max, -1000);
  EXPECT_EQ(rect_of_role(moved_store).x_min, store_rect_.x_min);
  EXPECT_EQ(get(p2_, att("processus", "le_processus_parent")).h1(), p1_.h1());
  EXPECT_EQ(get(flow_, att("flux", "le_processus")).h1(), p1_.h1());
  EXPECT_EQ(get(moved_flow, att("rg_flux", "le_choix_bout1")).h1(), moved_p2.h1());
  EXPECT_EQ(get(moved_flow, att("rg_flux", "le_choix_bout2")).h1(), moved_store.h1());
  EXPECT_EQ(bd_occ_state(&p2_), 1) << "the process lives on in its new parent's diagram";
  EXPECT_TRUE(presences(p2_).empty());
}

// Into D1's window: shifted by the drag; a process shown as a presence
// keeps its parent; a flow whose other end stays behind has a free end.
TEST_F(MoveTest, DroppedInAnotherWindowShiftsAndKeepsPresences) {
  bd_value p3, p3_rep;
  ASSERT_EQ(commit([&] {
              p3 = make_process(&p1_, "Bill");
              p3_rep = draw(p3, 0, {30000, -4000, 33000, -1000});
            }),
            0);
  ASSERT_FALSE(get(p3_rep, att("rg_proc", "le_pres_proc")).null1) << "shown outside its parent's diagram";
  select({p3_rep, store_rep_, flow_rep_});
  drop(false, 1000, -500);
  ASSERT_EQ(in(d1_, "rg_depot").size(), 1u);
  geo_rect r = rect_of_role(in(d1_, "rg_depot")[0]);
  EXPECT_EQ(r.x_min, store_rect_.x_min + 1000);
  EXPECT_EQ(r.y_min, store_rect_.y_min - 500);
  EXPECT_EQ(get(p3, att("processus", "le_processus_parent")).h1(), p1_.h1()) << "kept";
  ASSERT_EQ(in(d1_, "rg_flux").size(), 1u);
  bd_value moved_flow = in(d1_, "rg_flux")[0];
  EXPECT_TRUE(get(moved_flow, att("rg_flux", "le_choix_bout1")).null1) << "P2 stayed behind";
  EXPECT_FALSE(get(moved_flow, att("rg_flux", "le_choix_bout2")).null1);
}

}  // namespace
