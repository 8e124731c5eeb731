// The context registry by relation kind, a deleted representation found
// through its old link, a diagram's context built on the first request only;
// the eighteen presentation queries against a plain C++ filter over the
// same random diagram.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <vector>

#include "base/tab.h"
#include "db/bd_watch.h"
#include "db/qp.h"
#include "db/schema_access.h"
#include "db/schema_lookup.h"
#include "presentation/diag_context.h"
#include "presentation/diag_method.h"
#include "presentation/diag_query.h"
#include "presentation/tests/common/diag_model.h"

namespace {

using namespace schema_col;
using diag_test::ModelTest;
using diag_test::bool_value;
using diag_test::flag_of;
using diag_test::rect_of;
using diag_test::slot_get;
using diag_test::slot_rect;
using diag_test::slot_set;

uint32_t rel(const char *n) { return schema_relation_by_name(n); }
int32_t contexts() { return tab_count(diag_contexts); }

class RegistryTest : public ModelTest {};

// Two diagrams are needed because the project and the root are expected to give the first context
// of the table: with one diagram that answer could not be told from an answer found through a
// link.
TEST_F(RegistryTest, EachRelationKindFindsItsDiagramsContext) {
  bd_value diagram, d2, rep, role, fig_obj, font, categ, item;
  diagram = make_model(false);
  d2 = make_diagram(false);
  bd_tx_begin();
  rep = make_figure(diagram, {1000, -5000, 3000, -3000}, 1, &role);
  ASSERT_EQ(err_protect([&] {
              fig_obj = slot_get(role, DIAG_A_RG_FIGURE_LE_FIGURE);
              bd_call_ajouter(&font, rel("fonte"));
              // The font hangs from the second diagram while its root link is set as well. The c2
              // expected below shows that le_diagramme wins over le_repres_zelmor, since the root
              // alone leads to c1.
              slot_set(font, DIAG_A_FONTE_LE_DIAGRAMME, d2);
              slot_set(font, DIAG_A_FONTE_LE_REPRES_ZELMOR, root_);
              bd_call_ajouter(&categ, rel("categ_comp"));
              slot_set(categ, DIAG_A_CATEG_LE_PROJET, project_);
              slot_set(categ, DIAG_A_CATEG_NOM, bd_value_text(sc32(diag_schema.attr[DIAG_A_CATEG_NOM], ATTR::pmtype), "C"));
              bd_call_ajouter(&item, rel("struct_ext"));
            }),
            0);
  commit();
  ASSERT_EQ(contexts(), 2);
  mm_handle c1 = diag_context_find(&diagram), c2 = diag_context_find(&d2);
  ASSERT_TRUE(c1 && c2);
  struct row {
    const char *what;
    bd_value occ;
    mm_handle expected;
  } rows[] = {
      {"the diagram itself", diagram, c1},
      {"a representation through le_diagramme", rep, c1},
      {"an rg_ role through le_rep_graphique", role, c1},
      {"the project: the first context of the table", project_, c1},
      {"the presentation root", root_, c1},
      {"a relation with le_diagramme (fonte)", font, c2},
      {"a relation with le_repres_zelmor only (figure)", fig_obj, c1},
      {"a relation with le_projet only (categ_comp)", categ, c1},
  };
  for (row &r : rows) {
    SCOPED_TRACE(r.what);
    mm_handle h = 0;
    ASSERT_EQ(err_protect([&] { h = diag_context_of(&r.occ); }), 0);
    EXPECT_EQ(h, r.expected);
    if (h) {
      EXPECT_EQ(mm_lock_count(h), 1) << "returned locked once";
      EXPECT_EQ(diag_context_model_id(&r.occ), instance_);
      // Gives back the lock that diag_context_of took. Without it the next row with the same
      // context would find a count above 1, and the check of c1 after the loop would fail.
      diag_context_unlock(h);
    }
  }
  EXPECT_EQ(err_protect([&] { diag_context_of(&item); }), DIAG_ERR_NO_LINK) << "struct_ext has no link at all";
  // Neither the model id lookups nor the lookup that raised an error may leave a lock on the first
  // context.
  EXPECT_EQ(mm_lock_count(c1), 0);
  // By model and by window data.
  mm_handle m = diag_context_by_model(instance_);
  EXPECT_EQ(m, c1);
  EXPECT_EQ(diag_context_document_kind(m), &doc_);
  // A model number that no context holds gives 0 instead of building a context, as the unchanged
  // count of 2 on the next line confirms.
  EXPECT_EQ(diag_context_by_model(instance_ + 999), 0u);
  EXPECT_EQ(contexts(), 2) << "nothing was built";
}

TEST_F(RegistryTest, AnUnloadedDiagramIsBuiltOnTheFirstRequestOnly) {
  bd_value diagram, rep;
  diagram = make_model(false);
  bd_tx_begin();
  rep = make_figure(diagram, {1000, -5000, 3000, -3000}, 1);
  commit();
  // Dropping the context leaves the diagram and its representation in the database, so the next
  // request has to reach the diagram through the representation's link and build the context
  // afresh.
  ASSERT_EQ(err_protect([&] { diag_context_drop(&diagram); }), 0);
  ASSERT_EQ(contexts(), 0);
  mm_handle h = 0, again = 0;
  ASSERT_EQ(err_protect([&] { h = diag_context_of(&rep); }), 0);
  ASSERT_NE(h, 0u);
  EXPECT_EQ(contexts(), 1);
  diag_context_unlock(h);
  ASSERT_EQ(err_protect([&] { again = diag_context_of(&rep); }), 0);
  EXPECT_EQ(again, h);
  EXPECT_EQ(contexts(), 1) << "found, not built again";
  diag_context_unlock(again);
  // A project that no context holds finds nothing and builds nothing.
  ASSERT_EQ(err_protect([&] { diag_context_drop(&diagram); }), 0);
  // The lookup can write to the null1 flag of the value it is given, as the probe below shows, so
  // it gets a copy and the fixture's project_ stays as it was.
  bd_value p = project_;
  EXPECT_EQ(diag_context_of(&p), 0u);
  EXPECT_EQ(contexts(), 0);
}

// Inside the watcher of a deleted representation its diagram is found
// through the value its link had before the deletion.
struct deleted_probe {
  mm_handle found = 0;
  // Starts at -1 so that the 0 expected after the deletion can only have been stored by the
  // watcher.
  int16_t flag_after = -1;
  int calls = 0;
} g_probe;

void probe_deleted(bd_watch_event *e) {
  bd_value occ = e->walk->occurrence;
  // The flag is raised on a local copy, so the event's own occurrence is not changed, and the 0
  // read back after the call is the work of diag_context_of.
  occ.null1 = 1;
  mm_handle h = diag_context_of(&occ);
  g_probe.found = h;
  g_probe.flag_after = occ.null1;
  ++g_probe.calls;
  // The handle is kept only to be compared later. Its lock goes back here, inside the watcher, and
  // the test ends by checking for a lock count of 0.
  if (h) diag_context_unlock(h);
}

TEST_F(RegistryTest, ADeletedRepresentationIsFoundThroughItsOldLink) {
  bd_value diagram, rep;
  diagram = make_model(false);
  bd_tx_begin();
  rep = make_figure(diagram, {1000, -5000, 3000, -3000}, 1);
  commit();
  // The context is looked up while the representation still exists, which gives the handle that
  // the watcher's own lookup must match.
  mm_handle c = diag_context_find(&diagram);
  uint32_t rels[] = {rel("rep_graphique")};
  bd_watch_parts parts;
  parts.relations = rels;
  uint32_t w = bd_watch_create(BD_WATCH_DELETED | BD_WATCH_REL_LIST | BD_WATCH_INSERT_RELS, probe_deleted, parts);
  g_probe = {};
  ASSERT_EQ(err_protect([&] {
              bd_tx_begin();
              bd_value r = rep;
              bd_call_detruire(&r);
              bd_tx_end();
            }),
            0);
  bd_watch_delete(w);
  EXPECT_EQ(g_probe.calls, 1);
  EXPECT_EQ(g_probe.found, c);
  EXPECT_EQ(g_probe.flag_after, 0) << "the caller's flag is cleared";
  EXPECT_EQ(mm_lock_count(c), 0);
}

// ---- Queries against the oracle -------------------------------------------------------

std::set<uint32_t> g_excluded, g_refused;
int g_method_calls = 0;

// Excludes some roles (action 30) and refuses Select All for others (34).
int16_t test_method(bd_value *occ, diag_action *a) {
  ++g_method_calls;
  // The two answers have opposite senses: 1 to the excluded action leaves the role out, while 1 to
  // Select All lets it be selected. A role in neither set answers 0 and then 1, so it is drawn and
  // can be selected.
  if (occ && a->code == DIAG_ACT_EXCLUDED) return g_excluded.count(occ->h1()) ? 1 : 0;
  if (occ && a->code == DIAG_ACT_SELECT_ALL) return g_refused.count(occ->h1()) ? 0 : 1;
  return 0;
}

// The move query calls this for its candidates. param wraps the address of the wanted type number
// and is read without a test, so it must hold a pointer that stays valid while the query runs. A
// null type is refused before its data is read.
int16_t accept_type(const bd_value *param, const bd_value *type) {
  uint32_t want = *static_cast<const uint32_t *>(diag_ptr_of(param));
  return !type->null1 && bd_rd32(type->data1, 0) == want;
}

std::vector<bd_value> g_collected;
// Answers 1 without looking at the second argument, so it records a candidate but turns none down.
// The click query's rows must therefore equal the plain hit rows.
int16_t collect(const bd_value *rep, const bd_value *) {
  g_collected.push_back(*rep);
  return 1;
}

// What the oracle knows of one representation. The rectangle and the flags come from the same
// random draws that are given to the database or to test_method, so expected rows do not depend on
// the queries under test. Only numero is read back, because the database assigns it. A row with
// figure false is a free text.
struct rep_row {
  bd_value rep, role, diagram;
  uint32_t numero = 0;
  geo_rect surf{};
  bool sel = false, hidden = false, outlined = false, excluded = false, refused = false, figure = false;
};

// The bounds are closed, so rectangles that only touch do meet: x ranges 10..20 and 20..30 pass
// because 20 >= 20 and 30 >= 10, provided the y ranges meet too.
bool meets(const geo_rect &a, const geo_rect &b) {
  return a.x_max >= b.x_min && b.x_max >= a.x_min && a.y_max >= b.y_min && b.y_max >= a.y_min;
}
// Bounds are inclusive here as well, so a rectangle equal to b counts as inside it.
bool inside(const geo_rect &a, const geo_rect &b) {
  return a.x_min >= b.x_min && a.x_max <= b.x_max && a.y_min >= b.y_min && a.y_max <= b.y_max;
}

// Each test calls build first, which fills the database and rows_ together. The expected rows are
// then filtered from rows_ in plain C++, and run fetches the actual ones from the query for
// comparison by representation handle.
class QueryTest : public ModelTest {
 protected:
  void build(unsigned seed) {
    // The fixed seed repeats the same diagram with the same standard library. Adding or moving a
    // draw shifts the values that follow it.
    std::mt19937 rng(seed);
    auto uni = [&](int a, int b) { return std::uniform_int_distribution<int>(a, b)(rng); };
    diagram_ = make_model(false);
    other_ = make_diagram(false);
    bd_tx_begin();
    for (int i = 0; i < 60; ++i) {
      rep_row r;
      int32_t x = uni(0, 18000), y = uni(-27000, -3000), w = uni(10, 3500), h = uni(10, 3000);
      // y is the upper bound and the height goes down from it: x 1000, y -3000, w 500 and h 2000
      // give x 1000..1500 and y -5000..-3000.
      geo_rect g{x, y - h, x + w, y};
      // The indices 3, 10, 17 and so on to 59 go to the second diagram, which makes 9 of the 60
      // rows and leaves 51 for the first. A query that ignored its diagram argument would return
      // rows of both.
      r.diagram = i % 7 == 3 ? other_ : diagram_;
      r.figure = uni(0, 2) != 0;
      r.rep = r.figure ? make_figure(r.diagram, g, uint16_t(uni(1, 3)), &r.role)
                       : make_text(r.diagram, g, "Abc", &r.role);
      r.surf = g;
      r.sel = uni(0, 1);
      r.hidden = uni(0, 4) == 0;
      r.outlined = uni(0, 1);
      r.excluded = uni(0, 6) == 0;
      r.refused = uni(0, 5) == 0;
      slot_set(r.rep, DIAG_A_REP_EST_SELECT, bool_value(r.sel));
      slot_set(r.rep, DIAG_A_REP_EST_CACHE, bool_value(r.hidden));
      slot_set(r.rep, DIAG_A_REP_EST_EVIDENCE, bool_value(r.outlined));
      // Exclusion and refusal are not stored in the database; they exist only as answers of
      // test_method. That method is called with the role, so the sets hold role handles and not
      // those of the representations.
      if (r.excluded) g_excluded.insert(r.role.h1());
      if (r.refused) g_refused.insert(r.role.h1());
      rows_.push_back(r);
    }
    commit();
    for (rep_row &r : rows_) {
      bd_value n = slot_get(r.rep, DIAG_A_REP_NUMERO);
      ASSERT_FALSE(n.null1) << "numbered";
      r.numero = bd_rd32(n.data1, 0);
      // The oracle filters on r.surf, so a rectangle moved sideways at creation would make the
      // expected rows wrong. Checking it here tells that case from a query error.
      ASSERT_EQ(rect_of(slot_get(r.rep, DIAG_A_REP_SURF)).x_min, r.surf.x_min) << "kept as given";
    }
    // The replacement comes after the commit, so the representations were created under the
    // methods already in place. These two relations are enough because build makes only figures
    // and free texts.
    for (const char *name : {"rg_figure", "rg_text_libre"}) diag_set_method(rel(name), test_method);
    ctx_ = diag_context_find(&diagram_);
    ASSERT_NE(ctx_, 0u);
  }
  // The sets, the collecting function and the methods are global and outlive the fixture. Left as
  // they are, they would change the answers in later tests, where an old handle in a set could
  // also match a new role.
  void TearDown() override {
    g_excluded.clear();
    g_refused.clear();
    diag_click_collect = nullptr;
    diag_set_method(rel("rg_figure"), diag_rg_figure_method);
    diag_set_method(rel("rg_text_libre"), diag_rg_text_method);
    ModelTest::TearDown();
  }
  // The diagram's rows in drawing order (ascending numero), or reversed.
  std::vector<const rep_row *> drawing_order(const bd_value &d, bool reversed) {
    std::vector<const rep_row *> out;
    for (const rep_row &r : rows_)
      if (r.diagram.h1() == d.h1()) out.push_back(&r);
    // The pointers refer to elements of rows_, which stays valid because the vector does not grow
    // once build has returned.
    std::sort(out.begin(), out.end(), [](auto *a, auto *b) { return a->numero < b->numero; });
    // What is drawn last lies on top, so the hit queries are expected to give the highest numero
    // first.
    if (reversed) std::reverse(out.begin(), out.end());
    return out;
  }
  // The diagram's rows in the order of its link to them (creation order).
  std::vector<const rep_row *> link_order(const bd_value &d) {
    std::vector<const rep_row *> out;
    for (const rep_row &r : rows_)
      if (r.diagram.h1() == d.h1()) out.push_back(&r);
    return out;
  }
  // Runs a program and gives the handle of argument `col` per row.
  std::vector<uint32_t> run(int q, std::vector<bd_value> &args, unsigned col) {
    std::vector<bd_value *> ptrs;
    // The query works on the caller's own values through these pointers, and each next()
    // overwrites the output columns. args[col] must therefore be read inside the loop, and args
    // must not be resized before the cursor is closed.
    for (bd_value &v : args) ptrs.push_back(&v);
    std::vector<uint32_t> out;
    EXPECT_EQ(err_protect([&] {
                qp_cursor_guard c(qp_open_args(diag_query(q), ptrs.data(), unsigned(ptrs.size())));
                while (c.next()) out.push_back(args[col].h1());
                c.close();
              }),
              0)
        << "query " << q;
    // After an error the rows gathered so far are still returned, so the calling test goes on to
    // its next comparison.
    return out;
  }
  static std::vector<uint32_t> handles(const std::vector<const rep_row *> &v) {
    std::vector<uint32_t> out;
    for (auto *r : v) out.push_back(r->rep.h1());
    return out;
  }

  bd_value diagram_, other_;
  mm_handle ctx_ = 0;
  std::vector<rep_row> rows_;
};

TEST_F(QueryTest, TheRectangleQueriesGiveTheOraclesRowsInItsOrder) {
  build(7);
  std::mt19937 rng(11);
  auto uni = [&](int a, int b) { return std::uniform_int_distribution<int>(a, b)(rng); };
  bd_value cv = diag_ctx_value(ctx_);
  for (int t = 0; t < 25; ++t) {
    // Width and height may be 0, which gives a line or a point that can still meet what it
    // touches. The ranges reach beyond the area filled by build, so some rectangles may find
    // nothing.
    int32_t x = uni(-2000, 20000), y = uni(-29000, 1000), w = uni(0, 12000), h = uni(0, 12000);
    geo_rect area{x, y - h, x + w, y};
    SCOPED_TRACE(testing::Message() << "rect " << area.x_min << "," << area.y_min << "," << area.x_max << ","
                                    << area.y_max);
    bd_value rv = diag_rect_value(area);
    // The context value in a[0] stays that of the first diagram in both rounds; the diagram in
    // a[1] alone selects the rows.
    for (const bd_value &d : {diagram_, other_}) {
      auto filter = [&](bool reversed, auto keep) {
        std::vector<const rep_row *> out;
        for (auto *r : drawing_order(d, reversed))
          if (keep(*r)) out.push_back(r);
        return handles(out);
      };
      // Three inputs come first, then the output columns, where column 3 is the representation.
      std::vector<bd_value> a(10);
      a[0] = cv;
      a[1] = d;
      a[2] = rv;
      EXPECT_EQ(run(DIAG_Q_DRAW, a, 3),
                filter(false, [&](const rep_row &r) { return meets(r.surf, area) && !r.hidden && !r.excluded; }));
      EXPECT_EQ(run(DIAG_Q_DRAW_SELECTED, a, 3), filter(false, [&](const rep_row &r) {
                  return meets(r.surf, area) && r.sel && !r.hidden && !r.excluded;
                }));
      auto hits = filter(true, [&](const rep_row &r) { return meets(r.surf, area) && !r.hidden && !r.excluded; });
      EXPECT_EQ(run(DIAG_Q_HIT, a, 3), hits);
      EXPECT_EQ(run(DIAG_Q_HIT_SELECTED, a, 3), filter(true, [&](const rep_row &r) {
                  return meets(r.surf, area) && r.sel && !r.hidden && !r.excluded;
                }));
      // The collecting test sees every candidate whatever its rectangle.
      diag_click_collect = collect;
      g_collected.clear();
      // This query takes one argument fewer. run passes the vector's size as the argument count,
      // so the vector is cut to nine here and brought back to ten for the next query.
      a.resize(9);
      EXPECT_EQ(run(DIAG_Q_CLICK, a, 3), hits);
      // The expected count is unfiltered, 51 or 9 depending on the diagram: hidden and excluded
      // representations also reach the collecting test, although they are missing from the rows.
      EXPECT_EQ(g_collected.size(), drawing_order(d, true).size());
      a.resize(10);
      std::vector<const rep_row *> in;
      for (auto *r : link_order(d))
        if (inside(r->surf, area) && !r->hidden && !r->excluded) in.push_back(r);
      // The order here is that of the link and not of numero, and the whole rectangle must lie
      // within the area, so a partial overlap is not enough.
      EXPECT_EQ(run(DIAG_Q_INSIDE, a, 3), handles(in));
    }
  }
  // The columns of a drawing row are the representation's.
  std::vector<bd_value> a(10);
  a[0] = cv;
  a[1] = diagram_;
  // Larger than anything build can make (x up to 21500, y down to -30000), so the rectangle itself
  // leaves out no row.
  a[2] = diag_rect_value(geo_rect{-100000, -100000, 100000, 100000});
  ASSERT_EQ(err_protect([&] {
              qp_cursor_guard c(qp_open(diag_query(DIAG_Q_DRAW), &a[0], &a[1], &a[2], &a[3], &a[4], &a[5], &a[6],
                                        &a[7], &a[8], &a[9]));
              while (c.next()) {
                auto it = std::find_if(rows_.begin(), rows_.end(), [&](auto &r) { return r.rep.h1() == a[3].h1(); });
                ASSERT_NE(it, rows_.end());
                EXPECT_EQ(rect_of(a[4]).x_max, it->surf.x_max);
                EXPECT_EQ(flag_of(a[5]), it->outlined);
                EXPECT_EQ(a[9].h1(), it->role.h1());
                EXPECT_FALSE(a[7].null1) << "the new representation's background";
              }
              c.close();
            }),
            0);
  EXPECT_EQ(qp_programs_in_use(), 0u);
}

TEST_F(QueryTest, TheWalksAndUpdatesGiveTheOraclesRows) {
  build(23);
  bd_value cv = diag_ctx_value(ctx_);
  std::vector<uint32_t> sel, hidden, all;
  std::vector<uint32_t> sel_figures;
  for (auto *r : link_order(diagram_)) {
    all.push_back(r->rep.h1());
    if (r->sel) sel.push_back(r->rep.h1());
    if (r->hidden) hidden.push_back(r->rep.h1());
    if (r->sel && r->figure) sel_figures.push_back(r->rep.h1());
  }
  std::vector<bd_value> a(3);
  a[0] = diagram_;
  EXPECT_EQ(run(DIAG_Q_SELECTION, a, 1), sel);
  EXPECT_EQ(run(DIAG_Q_SELECTED_ROLES, a, 1), sel);
  EXPECT_EQ(run(DIAG_Q_HIDDEN, a, 1), hidden);
  EXPECT_EQ(run(DIAG_Q_SELECTED_RECTS, a, 1), sel);
  EXPECT_EQ(run(DIAG_Q_RECTS, a, 1), all);
  std::vector<bd_value> d(1);
  // The walk has no input, so it must give both diagrams, in the order they were made.
  EXPECT_EQ(run(DIAG_Q_DIAGRAMS, d, 0), (std::vector<uint32_t>{diagram_.h1(), other_.h1()}));
  // Moving the selection: the caller's test keeps the figures.
  uint32_t figure_type = sc32(rel("rg_figure"), COMP::numero);
  std::vector<bd_value> m(6);
  m[0] = diagram_;
  // Slots 4 and 5 are inputs although they follow the output column 1: the test function, and the
  // value it receives as param. Selected free texts fail the test, which reduces sel to
  // sel_figures.
  m[4] = diag_fn_value(accept_type);
  m[5] = diag_ptr_value(&figure_type);
  EXPECT_EQ(run(DIAG_Q_MOVE, m, 1), sel_figures);
  // One object's representation through its link; one placement; colours.
  const rep_row &f = *std::find_if(rows_.begin(), rows_.end(), [](auto &r) { return r.figure; });
  bd_value obj = slot_get(f.role, DIAG_A_RG_FIGURE_LE_FIGURE);
  std::vector<bd_value> o(5);
  o[0] = obj;
  // The link to follow is an argument, given as an attribute record, so the query itself is not
  // tied to figures.
  o[1] = qp_rec_value(diag_schema.attr[DIAG_A_FIGURE_LE_RG_FIGURE]);
  EXPECT_EQ(run(DIAG_Q_OBJECT_REPS, o, 3), std::vector<uint32_t>{f.rep.h1()});
  bd_value rep = f.rep, dg, surf, ev, role, c1, c2, c3;
  ASSERT_TRUE(qp_run_once(diag_query(DIAG_Q_PLACEMENT), &rep, &dg, &surf, &ev, &role));
  EXPECT_EQ(dg.h1(), f.diagram.h1());
  EXPECT_EQ(rect_of(surf).y_min, f.surf.y_min);
  EXPECT_EQ(role.h1(), f.role.h1());
  ASSERT_TRUE(qp_run_once(diag_query(DIAG_Q_COLOURS), &rep, &c1, &c2, &c3));
  EXPECT_EQ(bd_rd16(c2.data1, 0), 65535) << "white background";
  EXPECT_EQ(bd_rd16(c1.data1, 0), 0);
  // Select All: every visible representation that is not excluded and
  // accepts it; hidden ones keep their flag.
  bd_value tv = bool_value(true), fv = bool_value(false);
  // An update has no rows to fetch: opening the query does all the work, so there is no cursor
  // loop. The flags can be read straight afterwards.
  ASSERT_EQ(err_protect([&] { qp_open(diag_query(DIAG_Q_SELECT_ALLOWED), &diagram_, &cv, &tv); }), 0);
  for (auto *r : link_order(diagram_)) {
    // A refusal keeps the old flag and does not clear it: a visible, refused row drawn with sel
    // true stays selected, and one drawn with sel false stays unselected.
    bool want = (!r->hidden && !r->excluded && !r->refused) ? true : r->sel;
    EXPECT_EQ(flag_of(slot_get(r->rep, DIAG_A_REP_EST_SELECT)), want);
  }
  // Deselect all: every visible one.
  ASSERT_EQ(err_protect([&] { qp_open(diag_query(DIAG_Q_SELECT_ALL), &diagram_, &fv); }), 0);
  for (auto *r : link_order(diagram_)) {
    // r->sel is still the value first drawn, so the state after Select All is worked out again.
    // For a hidden row it comes to r->sel, since neither update touches it. A visible row ends
    // unselected even if it is excluded or refused.
    bool was = (!r->hidden && !r->excluded && !r->refused) ? true : r->sel;
    EXPECT_EQ(flag_of(slot_get(r->rep, DIAG_A_REP_EST_SELECT)), r->hidden ? was : false);
  }
  // Both updates were given the first diagram only, so the flags of the second must still be the
  // drawn ones.
  for (auto *r : link_order(other_)) EXPECT_EQ(flag_of(slot_get(r->rep, DIAG_A_REP_EST_SELECT)), r->sel);
  EXPECT_EQ(qp_programs_in_use(), 0u);
  EXPECT_EQ(bd_ws.depth, 0) << "no transaction left open";
}

}  // namespace
