// The spatial index of representations against the hit queries it stands
// in for: on a random diagram changed by moves, resizes, deletions,
// creations, flag changes, undo, redo and rolled-back transactions, the
// indexed hit rows are the query's rows, columns and order.
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <vector>

#include "db/bd.h"
#include "db/qp.h"
#include "db/schema_access.h"
#include "db/schema_lookup.h"
#include "presentation/diag_context.h"
#include "presentation/diag_index.h"
#include "presentation/diag_method.h"
#include "presentation/diag_query.h"
#include "presentation/tests/common/diag_model.h"

namespace {

using namespace schema_col;
using diag_test::ModelTest;
using diag_test::bool_value;
using diag_test::rect_of;
using diag_test::slot_get;
using diag_test::slot_rect;
using diag_test::slot_set;

uint32_t rel(const char *n) { return schema_relation_by_name(n); }

// Handles of the roles to leave out. It is at file scope because the method below is a plain
// function, and TearDown empties it.
std::set<uint32_t> g_excluded;

// Excludes some roles (action 30) from the hit rows.
int16_t excluding_method(bd_value *occ, diag_action *a) {
  if (occ && a->code == DIAG_ACT_EXCLUDED) return g_excluded.count(occ->h1()) ? 1 : 0;
  return 0;
}

// One row as the hit queries give it.
struct hit_row {
  uint32_t rep, role;
  geo_rect surf;
  int16_t selected, outlined;
  bool operator==(const hit_row &o) const {
    return rep == o.rep && role == o.role && selected == o.selected && outlined == o.outlined &&
           surf.x_min == o.surf.x_min && surf.y_min == o.surf.y_min && surf.x_max == o.surf.x_max &&
           surf.y_max == o.surf.y_max;
  }
};
// Lets the test framework print the rows of a failed comparison in readable form.
std::ostream &operator<<(std::ostream &os, const hit_row &r) {
  return os << "rep " << r.rep << " (" << r.surf.x_min << "," << r.surf.y_min << "," << r.surf.x_max << ","
            << r.surf.y_max << ") sel " << r.selected << " outl " << r.outlined;
}

// Keeps NULL (-1) apart from false (0) and true (1), so an index that turned NULL into false would
// be caught.
int16_t flag(const bd_value &v) { return v.null1 ? -1 : int16_t(bd_rd16(v.data1, 0) != 0); }

// Keeps two diagrams with random representations and asks every hit question twice, once through
// diag_hit_rows and once through the plain query, which serves as the reference. reps_ lists the
// live representations that change_one() may pick from; it is ordinary memory and follows neither
// undo nor rollback.
class IndexTest : public ModelTest {
 protected:
  void SetUp() override {
    ModelTest::SetUp();
    for (const char *name : {"rg_figure", "rg_text_libre"}) diag_set_method(rel(name), excluding_method);
  }
  void TearDown() override {
    g_excluded.clear();
    diag_set_method(rel("rg_figure"), diag_rg_figure_method);
    diag_set_method(rel("rg_text_libre"), diag_rg_text_method);
    ModelTest::TearDown();
  }

  // Both ends are included. All randomness goes through rng_, which build() seeds, so a failing
  // run can be repeated.
  int uni(int a, int b) { return std::uniform_int_distribution<int>(a, b)(rng_); }
  // Here y is the top edge and the height goes down from it. Width and height may be 0, so lines
  // and points occur both as representations and as search areas.
  geo_rect random_rect(int32_t max_w, int32_t max_h) {
    int32_t x = uni(0, 40000), y = uni(-60000, -1000), w = uni(0, max_w), h = uni(0, max_h);
    return geo_rect{x, y - h, x + w, y};
  }
  // A new representation on one of the two diagrams, with random flags.
  void add_one() {
    // About one representation in six goes to the other diagram, so rows leaking from one index to
    // the other would show.
    const bd_value &d = uni(0, 5) == 0 ? other_ : diagram_;
    bd_value role;
    // Mostly symbol-sized, a few long thin ones and a few very large.
    int kind = uni(0, 9);
    geo_rect r = kind == 0 ? random_rect(40000, 300) : kind == 1 ? random_rect(30000, 50000) : random_rect(4000, 3000);
    bd_value rep = uni(0, 2) ? make_figure(d, r, uint16_t(uni(1, 3)), &role) : make_text(d, r, "Abc", &role);
    slot_set(rep, DIAG_A_REP_EST_SELECT, bool_value(uni(0, 1)));
    slot_set(rep, DIAG_A_REP_EST_CACHE, bool_value(uni(0, 5) == 0));
    slot_set(rep, DIAG_A_REP_EST_EVIDENCE, bool_value(uni(0, 1)));
    // About one role in eight is excluded, and stays so for the rest of the test.
    if (uni(0, 7) == 0) g_excluded.insert(role.h1());
    reps_.push_back(rep);
  }
  // One random change to a live representation.
  void change_one() {
    if (reps_.empty()) return;
    size_t i = size_t(uni(0, int(reps_.size()) - 1));
    bd_value rep = reps_[i];
    switch (uni(0, 5)) {
      case 0: {  // moved
        geo_rect r = rect_of(slot_get(rep, DIAG_A_REP_SURF));
        int32_t dx = uni(-9000, 9000), dy = uni(-9000, 9000);
        slot_set(rep, DIAG_A_REP_SURF, slot_rect(DIAG_A_REP_SURF, {r.x_min + dx, r.y_min + dy, r.x_max + dx, r.y_max + dy}));
        break;
      }
      case 1:  // resized
        slot_set(rep, DIAG_A_REP_SURF, slot_rect(DIAG_A_REP_SURF, random_rect(12000, 9000)));
        break;
      case 2: {  // deleted
        bd_value r = rep;
        bd_call_detruire(&r);
        // Removed from the list as well, so that no later change picks a deleted representation.
        reps_.erase(reps_.begin() + long(i));
        break;
      }
      case 3:
        slot_set(rep, DIAG_A_REP_EST_CACHE, bool_value(uni(0, 1)));
        break;
      case 4:
        slot_set(rep, DIAG_A_REP_EST_SELECT, bool_value(uni(0, 1)));
        break;
      default:
        add_one();
        break;
    }
  }

  // Runs the query itself. The query for selected hits has no selection column, so its rows are
  // given 1, which is what the indexed rows must then report.
  std::vector<hit_row> through_query(int q, const bd_value &diagram, const geo_rect &area) {
    std::vector<hit_row> out;
    bd_value ctx = diag_ctx_value(ctx_), d = diagram, a = diag_rect_value(area), rep, sel, outl, surf, role;
    EXPECT_EQ(err_protect([&] {
                qp_cursor_guard c(q == DIAG_Q_HIT ? qp_open(diag_query(q), &ctx, &d, &a, &rep, &sel, &outl, &surf, &role)
                                                  : qp_open(diag_query(q), &ctx, &d, &a, &rep, &outl, &surf, &role));
                while (c.next())
                  out.push_back({rep.h1(), role.h1(), rect_of(surf), q == DIAG_Q_HIT ? flag(sel) : int16_t(1),
                                 flag(outl)});
                c.close();
              }),
              0);
    return out;
  }
  std::vector<hit_row> through_rows(mm_handle ctx, int q, const geo_rect &area, bool *indexed) {
    std::vector<hit_row> out;
    EXPECT_EQ(err_protect([&] {
                // The iterator may answer from the index or fall back to the query; indexed()
                // tells which, and without it a test that never used the index would pass.
                diag_hit_rows rows(ctx, area, q);
                *indexed = rows.indexed();
                while (rows.next())
                  out.push_back({rows.rep.h1(), rows.role.h1(), rect_of(rows.surf), flag(rows.selected),
                                 flag(rows.outlined)});
              }),
              0);
    return out;
  }
  // Compares both hit queries over random areas, from points to the
  // whole sheet, on both diagrams; the index must answer at rest.
  void compare(const char *when, bool at_rest = true) {
    // Of the 30 areas 3 cover the whole sheet, 9 are up to 20000 wide and high, and 18 are up to
    // 300. With two diagrams and two queries that makes 120 comparisons a call.
    SCOPED_TRACE(when);
    for (int t = 0; t < 30; ++t) {
      geo_rect area = t % 10 == 9 ? geo_rect{-100000, -100000, 100000, 100000}
                      : t % 3 == 0 ? random_rect(20000, 20000)
                                   : random_rect(300, 300);
      SCOPED_TRACE(testing::Message() << "area " << area.x_min << "," << area.y_min << "," << area.x_max << ","
                                      << area.y_max);
      for (mm_handle c : {ctx_, other_ctx_}) {
        const bd_value d = static_cast<diag_context *>(mm_deref(c, 0))->diagram;
        for (int q : {DIAG_Q_HIT, DIAG_Q_HIT_SELECTED}) {
          bool indexed = false;
          std::vector<hit_row> got = through_rows(c, q, area, &indexed);
          EXPECT_EQ(indexed, at_rest) << "query " << q;
          EXPECT_EQ(got, through_query(q, d, area)) << "query " << q;
        }
      }
    }
  }
  // The contexts are made after the commit, so the first comparison sees an index built from
  // existing data and the later ones an index that has had to follow changes.
  void build(unsigned seed, int count) {
    rng_.seed(seed);
    diagram_ = make_model(false);
    other_ = make_diagram(false);
    bd_tx_begin();
    for (int i = 0; i < count; ++i) add_one();
    commit();
    ctx_ = diag_context_ensure(&diagram_);
    other_ctx_ = diag_context_ensure(&other_);
    ASSERT_TRUE(ctx_ && other_ctx_);
  }

  std::mt19937 rng_;
  bd_value diagram_, other_;
  mm_handle ctx_ = 0, other_ctx_ = 0;
  std::vector<bd_value> reps_;
};

TEST_F(IndexTest, IndexedHitRowsAreTheQuerysThroughChangesUndoAndRollback) {
  build(5, 150);
  compare("as built");
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE(testing::Message() << "round " << round);
    bd_tx_begin();
    for (int k = 0; k < 25; ++k) change_one();
    commit();
    compare("after a committed transaction");
  }
  // Undone and redone: the changes of the last transaction come and go.
  bd_tx_begin();
  for (int k = 0; k < 25; ++k) change_one();
  commit();
  // reps_ keeps the state after the transaction while the data base goes back. That does no harm,
  // because nothing is changed until the redo has brought the two together again.
  ASSERT_EQ(err_protect([] { bd_call_event(BD_HOOK_UNDO); }), 0);
  compare("after undo");
  ASSERT_EQ(err_protect([] { bd_call_event(BD_HOOK_REDO); }), 0);
  compare("after redo");
  // A transaction that rolls back leaves the index as the data base is.
  ASSERT_NE(err_protect([&] {
              bd_tx_begin();
              for (int k = 0; k < 25; ++k) change_one();
              // Raising inside the protected call abandons the open transaction; the error reaches
              // err_protect, which must therefore return something other than 0.
              err_raise(0x0B77);
            }),
            0);
  // change_one() altered this list during the transaction that was rolled back, so it may name
  // representations that no longer exist and lack others. It is read again from the data base, for
  // both diagrams.
  reps_.clear();
  {
    bd_value d = diagram_, rep, surf;
    for (const bd_value &dg : {diagram_, other_}) {
      d = dg;
      qp_cursor_guard c(qp_open(diag_query(DIAG_Q_RECTS), &d, &rep, &surf));
      while (c.next()) reps_.push_back(rep);
      c.close();
    }
  }
  compare("after a rollback");
  // With changes pending in an open transaction the query answers.
  bd_tx_begin();
  for (int k = 0; k < 10; ++k) change_one();
  // Uncommitted changes are not in the index yet, so indexed() must be false here while the rows
  // still have to match.
  compare("inside a transaction", false);
  commit();
  compare("after its commit");
}

TEST_F(IndexTest, ARepresentationGivenToAnotherDiagramMovesBetweenTheirIndexes) {
  build(9, 20);
  compare("as built");
  bd_tx_begin();
  // Only the link to the diagram is written; the rectangle stays. The row must leave one index and
  // enter the other, or it would be found twice or not at all.
  for (int i = 0; i < 5; ++i) slot_set(reps_[size_t(i)], DIAG_A_REP_LE_DIAGRAMME, other_);
  commit();
  compare("after the moves");
  // A dropped context and its diagram's index built again.
  ASSERT_EQ(err_protect([&] { diag_context_drop(&other_); }), 0);
  other_ctx_ = diag_context_ensure(&other_);
  compare("with a new context");
}

}  // namespace
