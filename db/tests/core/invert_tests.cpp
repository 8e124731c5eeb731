// The log inversion, as a property over random transactions: inverting
// once gives back the data as the transaction found it, inverting twice
// the data as it left it; a rollback before the changes were filed leaves
// the indexes alone. And the grouped error test: an error in a write
// handler, inside a will-update cursor, inside a transaction.
#include <random>
#include <vector>

#include "base/val.h"
#include "db/tests/core/core_test_util.h"

using namespace schema_col;

namespace {

// Adds one filter to core_fixture, shared by the tests below. They keep handles in a pool that is
// never pruned, so before each random operation live() sorts out which of them still exist.
class invert_fixture : public core_fixture {
 protected:
  std::vector<mm_handle> live(uint32_t comp, const std::vector<mm_handle> &pool) {
    std::vector<mm_handle> out;
    // A handle stays in the pool after its record is deleted or its creation undone; the state
    // test drops it, and comes first so the relation is asked only of records in state 1. A handle
    // pooled twice is returned twice.
    for (mm_handle h : pool) {
      bd_value o = occ(h);
      if (bd_occ_state(&o) == 1 && bd_occ_relation(&h) == comp) out.push_back(h);
    }
    return out;
  }
};

}  // namespace

TEST_F(invert_fixture, RandomTransactionsInvert) {
  std::mt19937 rng(7);
  // The list must not be empty, since the modulo would divide by zero; callers test for that
  // first. All draws share one generator, so adding or removing a draw changes everything after
  // it.
  auto pick = [&](const std::vector<mm_handle> &v) { return v[rng() % v.size()]; };
  const uint32_t etat = attr(T, "etat"), texte = attr(T, "texte"), rect = attr(T, "rect");
  const uint32_t comps[4] = {attr(T, "rect_gauche"), attr(T, "rect_bas"), attr(T, "rect_droite"),
                             attr(T, "rect_haut")};
  // A committed start: a few of each.
  std::vector<mm_handle> pool;
  bd_tx_begin();
  for (int i = 0; i < 3; ++i) {
    mm_handle t = make_t(("t" + std::to_string(i)).c_str());
    pool.push_back(t);
    pool.push_back(make_u(t, "u"));
    // The parent is the w of the previous turn. At i = 1 the pool already holds t0, u, w0, t1, u,
    // so size 5 minus 3 gives index 2, which is w0.
    pool.push_back(make_w(("w" + std::to_string(i)).c_str(), i ? pool[pool.size() - 3] : 0));
  }
  bd_tx_end();
  ASSERT_EQ(bd_index_oracle_check(), "");

  for (int round = 0; round < 25; ++round) {
    SCOPED_TRACE(round);
    bd_tx_begin();
    // Taken inside the transaction but before any change, so it is what both one inversion and the
    // rollback must give back.
    const std::string s0 = bd_snapshot();
    const int ops = 1 + int(rng() % 12);
    for (int k = 0; k < ops; ++k) {
      std::vector<mm_handle> ts = live(T, pool), us = live(U, pool), ws = live(W, pool), vs = live(V, pool);
      int op = int(rng() % 12);
      char name[16];
      // Only five names exist, so duplicates are common. This transaction is rolled back and never
      // reaches bd_tx_end.
      std::snprintf(name, sizeof name, "n%d", int(rng() % 5));
      // Creating a t when none is live lets the later branches call pick(ts) without a test of
      // their own.
      if (op == 0 || ts.empty()) {
        pool.push_back(make_t(name));
      } else if (op == 1) {
        write(pick(ts), etat, rng() % 3 ? u16(uint16_t(rng() % 4)) : bd_value_null(dom(VAL_UINT)));
      } else if (op == 2) {
        uint32_t c = comps[rng() % 4];
        // Value and null both take their domain from the component's own type. Two draws in three
        // give a value from 0 to 3, the others NULL.
        write(pick(ts), c, rng() % 3 ? u32(rng() % 4, sc16(sc32(c, ATTR::pmtype), TYPE::define))
                                     : bd_value_null(sc32(c, ATTR::pmtype)));
      } else if (op == 3) {
        bd_value r;
        r.domain = sc32(rect, ATTR::pmtype);
        r.null1 = rng() % 4 == 0;
        // One byte in each group of four is drawn, at 0, 4, 8 and 12, even when the value is NULL.
        // This writes the rectangle whole, where the branch above writes a single component.
        for (int i = 0; i < 16; i += 4) r.data1[i] = uint8_t(rng() % 3);
        write(pick(ts), rect, r);
      } else if (op == 4) {
        write(pick(ts), texte, rng() % 3 ? text(name, VAL_TEXTE) : bd_value_null(dom(VAL_TEXTE)));
      } else if (op == 5) {
        pool.push_back(make_u(pick(ts), name));
      } else if (op == 6 && !us.empty()) {
        link(pick(us), attr(U, "le_t"), pick(ts));
      } else if (op == 7) {
        pool.push_back(make_w(name, ws.empty() || rng() % 2 ? 0 : pick(ws)));
      } else if (op == 8 && !ws.empty()) {
        mm_handle w = pick(ws);
        // The parent is drawn from the same list as w, so it can be w itself or one of its
        // descendants.
        if (rng() % 3) link(w, attr(W, "le_pere"), pick(ws));
        else write_null(w, attr(W, "le_pere"));
      } else if (op == 9) {
        mm_handle v = vs.empty() || rng() % 2 ? create(V) : pick(vs);
        // A reused v is pooled again, so it becomes likelier to be picked later.
        pool.push_back(v);
        if (rng() % 4 == 0) write_null(v, attr(V, "cible"));
        else link(v, attr(V, "cible"), rng() % 2 || us.empty() ? pick(ts) : pick(us));
      } else if (op == 10) {
        std::vector<mm_handle> any = ws;
        any.insert(any.end(), us.begin(), us.end());
        any.insert(any.end(), vs.begin(), vs.end());
        if (rng() % 3 == 0) any.insert(any.end(), ts.begin(), ts.end());
        if (!any.empty()) del(pick(any));
      } else if (!ws.empty()) {
        write(pick(ws), attr(W, "nom"), text(name));
      }
    }
    const std::string s1 = bd_snapshot();
    bd_log_invert(0);
    // Status marks are left out here because only the data must match; after the second inversion
    // the comparison includes them.
    EXPECT_EQ(strip_status(bd_snapshot()), strip_status(s0));
    bd_log_invert(0);
    EXPECT_EQ(bd_snapshot(), s1);
    // Nothing was filed: the rollback leaves the indexes as they were.
    bd_call_event(BD_HOOK_ROLLBACK);
    EXPECT_EQ(strip_status(bd_snapshot()), strip_status(s0));
    EXPECT_EQ(bd_index_oracle_check(), "");
    // The next round would start from data already known to be wrong, so the first failing round
    // ends the test.
    if (HasFailure()) break;
  }
}

// Random committed transactions that keep the schema's rules: undo gives
// back the data before, redo the data after, and the indexes follow both.
TEST_F(invert_fixture, RandomCommitsUndoRedo) {
  std::mt19937 rng(11);
  auto pick = [&](const std::vector<mm_handle> &v) { return v[rng() % v.size()]; };
  const uint32_t etat = attr(T, "etat"), texte = attr(T, "texte"), les_u = attr(T, "les_u");
  const uint32_t comps[4] = {attr(T, "rect_gauche"), attr(T, "rect_bas"), attr(T, "rect_droite"),
                             attr(T, "rect_haut")};
  std::vector<mm_handle> pool;
  int serial = 0;
  // The serial runs on across rounds, so no name is used twice, whatever the prefix.
  auto fresh = [&](const char *p) { return std::string(p) + std::to_string(++serial); };
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    const std::string s0 = bd_snapshot();
    bd_tx_begin();
    const int ops = 1 + int(rng() % 10);
    for (int k = 0; k < ops; ++k) {
      std::vector<mm_handle> ts = live(T, pool), us = live(U, pool), ws = live(W, pool), vs = live(V, pool);
      std::vector<mm_handle> roomy;   // t with room for one more u
      for (mm_handle t : ts)
        if (slot(t, les_u).size() < 2) roomy.push_back(t);
      const int op = int(rng() % 10);
      if (op == 0 || ts.empty()) {
        pool.push_back(make_t(fresh("t").c_str()));
      } else if (op == 1) {
        write(pick(ts), etat, rng() % 3 ? u16(uint16_t(rng() % 4)) : bd_value_null(dom(VAL_UINT)));
      } else if (op == 2) {
        uint32_t c = comps[rng() % 4];
        write(pick(ts), c, rng() % 3 ? u32(rng() % 4, sc16(sc32(c, ATTR::pmtype), TYPE::define))
                                     : bd_value_null(sc32(c, ATTR::pmtype)));
      } else if (op == 3) {
        write(pick(ts), texte, text(fresh("x").c_str(), VAL_TEXTE));
      } else if (op == 4 && !roomy.empty()) {
        pool.push_back(make_u(pick(roomy), fresh("u").c_str()));
      } else if (op == 5 && !us.empty() && !roomy.empty()) {
        link(pick(us), attr(U, "le_t"), pick(roomy));
      } else if (op == 6) {
        pool.push_back(make_w(fresh("w").c_str(), ws.empty() || rng() % 2 ? 0 : pick(ws)));
      } else if (op == 7 && !ws.empty()) {
        mm_handle w = pick(ws);
        if (rng() % 2) write_null(w, attr(W, "le_pere"));
        else link(w, attr(W, "le_pere"), pick(ws));
      } else if (op == 8) {
        mm_handle v = vs.empty() || rng() % 2 ? create(V) : pick(vs);
        pool.push_back(v);
        link(v, attr(V, "cible"), rng() % 2 || us.empty() ? pick(ts) : pick(us));
      } else {
        std::vector<mm_handle> any = ws;
        any.insert(any.end(), us.begin(), us.end());
        any.insert(any.end(), vs.begin(), vs.end());
        // A t can be deleted only while another is live, so a deletion drawn here never picks the
        // last one.
        if (ts.size() > 1) any.insert(any.end(), ts.begin(), ts.end());
        if (!any.empty()) del(pick(any));
      }
    }
    // The undo below needs a committed transaction, so a refused commit stops the test and prints
    // its violations.
    ASSERT_EQ(err_protect([] { bd_tx_end(); }), 0) << violations();
    const std::string s1 = bd_snapshot();
    ASSERT_EQ(bd_index_oracle_check(), "");
    bd_call_event(BD_HOOK_UNDO);
    EXPECT_EQ(strip_status(bd_snapshot()), strip_status(s0));
    EXPECT_EQ(bd_index_oracle_check(), "");
    // Redo also sets up the next round, which builds on this round's result; in the test above
    // each round starts again from the same committed data.
    bd_call_event(BD_HOOK_REDO);
    EXPECT_EQ(bd_snapshot(), s1);
    EXPECT_EQ(bd_index_oracle_check(), "");
    if (HasFailure()) break;
  }
}

// An error raised in a write handler, inside a will-update cursor, inside
// a transaction, under the stress setting: the data as before, no handle
// locked, no program in use, depth 0.
namespace {
bd_write_fn g_prev_write = nullptr;
uint32_t g_fail_attr = 0;
int g_writes = 0;
void failing_write(bd_value *occ, uint32_t attr, bd_value *v) {
  // The real write runs first, so the error comes when the change is already made and has to be
  // rolled back. Writes to other attributes are not counted.
  g_prev_write(occ, attr, v);
  if (attr == g_fail_attr && ++g_writes == 2) err_raise(0x2345);
}
}  // namespace

TEST_F(invert_fixture, ErrorInWriteHandlerInsideCursorInsideTransaction) {
  const uint32_t etat = attr(T, "etat"), code = attr(T, "code");
  bd_tx_begin();
  for (int i = 0; i < 3; ++i) {
    make_t(("t" + std::to_string(i)).c_str());
  }
  bd_tx_end();
  const std::string before = bd_snapshot();
  const std::string locked = bd_locked_handles();   // the relation area, locked for life
  const uint32_t stress = mm_stress_flags();
  mm_stress_set(MM_STRESS_MOVE | MM_STRESS_DROP);
  qp_handle prog = 0;
  qp_begin(&prog);
  qp_op(bd_table, qp_rec(T), bd_arg(0));
  qp_op(bd_sera_maj, bd_arg(0));
  qp_end();
  // Installing fills g_prev_write, which failing_write calls without a test, so no write may reach
  // the handler before this.
  bd_hook_install_as(BD_HOOK_MODIFIER, failing_write, &g_prev_write);
  g_fail_attr = etat;
  g_writes = 0;
  bd_value row;
  err_code c = err_protect([&] {
    bd_tx_begin();
    make_t("new");
    // The guard belongs to the protected block, so the cursor is given up when the error leaves
    // the loop, before the checks run.
    qp_cursor_guard cur(qp_open(prog, &row));
    while (cur.next()) {
      write(row.h1(), code, text("changed"));
      // With one etat write per row, the first row passes and the second raises, after its code
      // was changed too. bd_tx_end is then not reached.
      write(row.h1(), etat, u16(3));
    }
    bd_tx_end();
  });
  bd_hook_remove_as(BD_HOOK_MODIFIER, failing_write);
  mm_stress_set(stress);
  EXPECT_EQ(c, 0x2345);
  EXPECT_EQ(bd_ws.depth, 0);
  // The program still exists here and is freed at the end; the count must be zero because no
  // cursor runs it any more.
  EXPECT_EQ(qp_programs_in_use(), 0u);
  EXPECT_EQ(bd_locked_handles(), locked);
  EXPECT_EQ(err_chain_head(), nullptr);
  EXPECT_EQ(strip_status(bd_snapshot()), strip_status(before));
  EXPECT_EQ(bd_index_oracle_check(), "");
  qp_free(prog);
}

// Every allocation of a transaction fails in turn: each failure rolls the
// whole transaction back (the handlers holding records let them go) and
// leaves the data, the handles, the locks and the frames as before.
TEST_F(invert_fixture, AllocationFailuresRollBack) {
  bd_tx_begin();
  mm_handle t = make_t("t");
  make_u(t, "u1");
  mm_handle w = make_w("w", 0);
  bd_tx_end();
  // The log is emptied before the counts are taken, so the baseline does not include anything kept
  // just to undo the setup.
  bd_call_event(BD_HOOK_LOG_RESET);
  const std::string before = bd_snapshot();
  const std::string locked = bd_locked_handles();
  const uint64_t live = bd_live_handles();
  int failures = 0;
  // n is the allocation that fails. It grows by one until the transaction gets through; 400 is
  // only a ceiling.
  for (uint32_t n = 1; n < 400; ++n) {
    SCOPED_TRACE(n);
    mm_stress_fail_alloc(n);
    err_code c = err_protect([&] {
      bd_tx_begin();
      make_u(t, "u2");                           // t's slot becomes a table
      mm_handle t2 = make_t("t2");
      write(t, attr(T, "code"), text("t-renamed"));
      make_w("child", w);
      del(w);
      link(t2, attr(T, "le_projet"), projet_);
      bd_tx_end();
    });
    // Failing is switched off before the checks and the undo, which may allocate themselves.
    mm_stress_fail_alloc(0);
    // No error means n lies beyond the transaction's last allocation. The committed changes are
    // undone to show that the full sequence can be taken back as well.
    if (c == 0) {
      bd_call_event(BD_HOOK_UNDO);
      EXPECT_EQ(strip_status(bd_snapshot()), strip_status(before));
      break;
    }
    ++failures;
    // These stop at the first mismatch, since the next n counts on starting from the same state.
    ASSERT_EQ(c, MM_ERR_NO_MEMORY);
    ASSERT_EQ(bd_ws.depth, 0);
    ASSERT_EQ(err_chain_head(), nullptr);
    ASSERT_EQ(bd_locked_handles(), locked);
    ASSERT_EQ(strip_status(bd_snapshot()), strip_status(before));
    ASSERT_EQ(bd_live_handles(), live);
    ASSERT_EQ(bd_index_oracle_check(), "");
  }
  // Guards against a test that proves nothing: had the transaction succeeded at n = 1, failures
  // would be 0 and no rollback would have been tried.
  EXPECT_GT(failures, 5);
}
