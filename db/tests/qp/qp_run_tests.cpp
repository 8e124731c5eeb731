// Tests of cursors and the interpreter: a brute-force nested-loop
// evaluator over a small model of the data gives the expected rows for a
// table of programs; updating and will-update programs and their
// transactions; re-entrant opening from a hook; interleaved cursors on
// two instances; row counts; an error inside qp_next with the guard.
#include <algorithm>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "db/qp_internal.h"
#include "db/tests/common/bd_fixture.h"

using namespace schema_col;

namespace {

// These tests run compiled programs through cursors and compare the rows with ones worked out by
// plain loops. build() writes a small data set to the database and records the same facts in ts_
// and us_. The expected rows take their order from the real occurrence tables and their links and
// values from that model. compile() keeps each program until TearDown, and run() drives one
// through a guarded cursor. Later tests open cursors by hand to check transaction depth, programs
// in use and the current instance, which are shared state that has to be back at rest when a
// cursor is closed.
struct t_row {
  mm_handle h;
  std::string code;
  uint16_t prio;
  uint32_t num;
};
// t is the handle of the owning occurrence, so expected joins can be computed without following
// the database's own links.
struct u_row {
  mm_handle h;
  mm_handle t;
  std::string nom;
};

class qp_run_test : public bd_fixture {
 protected:
  void SetUp() override {
    bd_fixture::SetUp();
    // A fatal assertion in the base SetUp only returns from that function, so without this check
    // the lookups below would run on a fixture that is not ready.
    if (HasFatalFailure()) return;
    t_ = rel("t");
    u_ = rel("u");
    projet_ = rel("projet");
    code_ = attr(t_, "code");
    prio_ = attr(t_, "prio");
    les_u_ = attr(t_, "les_u");
    le_t_ = attr(u_, "le_t");
    nom_ = attr(u_, "nom");
    err_code e = err_protect([&] { build(); });
    // Runs only when the build failed, and names the relation and attribute of each violation
    // before the assertion stops the test.
    for (int32_t i = 0; e && i < bd_violation_count(); ++i) {
      bd_violation v = bd_violation_at(i);
      ADD_FAILURE() << "violation " << v.code << " on " << sc_str(v.relation, COMP::nom) << "."
                    << (v.attr ? sc_str(v.attr, ATTR::nom) : "-");
    }
    ASSERT_EQ(e, 0);
  }
  void TearDown() override {
    // Programs go before the constants whose addresses they were given, and both go before the
    // fixture shuts the database down.
    for (qp_handle h : progs_) qp_free(h);
    for (bd_value &v : consts_) bd_value_data_release(&v);
    bd_fixture::TearDown();
  }
  // The t rows are a, b, c, d with prio 1, 2, 1, 3 and num 103, 102, 101, 100. Since num falls
  // while the rows are created, the key order d, c, b, a differs from the table order and a keyed
  // scan cannot pass by accident.
  void build() {
    bd_tx_begin();
    projet_h_ = make(projet_);
    put(projet_h_, attr(projet_, "nom"), text("P"));
    const char *codes[] = {"a", "b", "c", "d"};
    uint16_t prios[] = {1, 2, 1, 3};
    for (int i = 0; i < 4; ++i) {
      mm_handle h = make(t_);
      put(h, attr(t_, "le_projet"), occ(projet_h_));
      put(h, code_, text(codes[i]));
      put(h, prio_, u16(prios[i]));
      put(h, attr(t_, "num"), u32(uint32_t(103 - i), VAL_DINT));
      ts_.push_back({h, codes[i], prios[i], uint32_t(103 - i)});
    }
    // a owns y and x, b owns x, and c and d own nothing, which gives outer joins their NULL rows.
    // y is created before x so that key order and creation order differ under a.
    struct {
      int t;
      const char *nom;
    } us[] = {{0, "y"}, {0, "x"}, {1, "x"}};
    for (auto &x : us) {
      mm_handle h = make(u_);
      put(h, le_t_, occ(ts_[size_t(x.t)].h));
      put(h, nom_, text(x.nom));
      us_.push_back({h, ts_[size_t(x.t)].h, x.nom});
    }
    bd_tx_end();
  }
  // The occurrence table of a relation, in table order.
  std::vector<mm_handle> table_of(uint32_t comp) {
    // Returns a copy of the handles, so a test can keep the old order while it adds or deletes
    // occurrences. A relation whose table handle is 0 gives an empty list.
    std::vector<mm_handle> out;
    mm_handle t = *bd_rel_occ_table(comp);
    if (!t) return out;
    out.resize(size_t(tab_count(t)));
    if (!out.empty()) tab_read(t, 0, out.data(), int32_t(out.size()));
    return out;
  }
  const t_row &t_of(mm_handle h) {
    for (auto &r : ts_)
      if (r.h == h) return r;
    // Static because the function returns a reference, which has to stay valid after the failure
    // is reported.
    static t_row none{0, "", 0, 0};
    ADD_FAILURE() << "unknown t";
    return none;
  }
  // The order comes from the table of u and the ownership from the model. For a this gives y, then
  // x.
  std::vector<mm_handle> us_of(mm_handle t) {
    std::vector<mm_handle> out;
    for (mm_handle h : table_of(u_))
      for (auto &r : us_)
        if (r.h == h && r.t == t) out.push_back(h);
    return out;
  }
  // Takes over the value: TearDown releases its data, so the caller must not.
  qp_arg cte(bd_value v) {
    consts_.push_back(v);
    return qp_add_constant(&consts_.back());
  }
  // An error raised by ops passes straight through, and the handle is recorded only after qp_end
  // succeeds. TearDown therefore frees finished programs only.
  qp_handle compile(const std::function<void()> &ops) {
    qp_handle h = 0;
    qp_begin(&h);
    ops();
    qp_end();
    progs_.push_back(h);
    return h;
  }
  // Rows of a program with two result arguments: (arg 0, arg 1), 0 for NULL.
  typedef std::vector<std::pair<mm_handle, mm_handle>> rows;
  // The caller's two values are the program's arguments and are overwritten by each step, so an
  // input passed in a0 may be changed afterwards.
  rows run(qp_handle h, bd_value *a0, bd_value *a1) {
    rows out;
    qp_cursor_guard g(qp_open(h, a0, a1));
    while (g.next()) {
      out.push_back({a0->null1 ? 0 : a0->h1(), a1->null1 ? 0 : a1->h1()});
      // Ends a loop that would never finish; at 101 rows the comparison fails instead of the test
      // hanging.
      if (out.size() > 100) break;
    }
    // On the normal path the close is explicit, because a will-update program ends its transaction
    // there. The guard alone covers leaving through an error.
    g.close();
    return out;
  }

  uint32_t t_ = 0, u_ = 0, projet_ = 0, code_ = 0, prio_ = 0, les_u_ = 0, le_t_ = 0, nom_ = 0;
  mm_handle projet_h_ = 0;
  std::vector<t_row> ts_;
  std::vector<u_row> us_;
  std::vector<qp_handle> progs_;
  // A deque keeps the addresses of its elements when more are pushed. In a vector, growth would
  // move the values whose addresses were passed to qp_add_constant.
  std::deque<bd_value> consts_;
};

// The table of programs against the brute-force evaluator.
TEST_F(qp_run_test, OracleTable) {
  struct row {
    const char *what;
    std::function<void()> ops;
    std::function<rows()> oracle;
    // The input for bd_arg(0), NULL unless a row sets it. The last two rows rely on that default
    // to join from a NULL occurrence.
    bd_value a0 = bd_value_null(bd_domain(10));
  };
  std::vector<row> table = {
      {"no loops",
       [&] { qp_op(bd_consulter, bd_arg(0), qp_rec(code_), bd_tmp(1)); qp_op(bd_dupl, bd_arg(1), bd_arg(0)); },
       [&] { return rows{{ts_[0].h, ts_[0].h}}; }, occ(ts_[0].h)},
      {"empty relation", [&] { qp_op(bd_table, qp_rec(rel("v")), bd_arg(0)); }, [&] { return rows{}; }},
      {"scan", [&] { qp_op(bd_table, qp_rec(t_), bd_arg(0)); },
       [&] {
         // The program never writes bd_arg(1), so it stays NULL and shows as 0 in each pair.
         rows r;
         for (mm_handle t : table_of(t_)) r.push_back({t, 0});
         return r;
       }},
      {"reverse scan", [&] { qp_op(bd_table, qp_rec(t_), bd_arg(0)); qp_op(bd_reverse); },
       [&] {
         rows r;
         auto all = table_of(t_);
         for (auto it = all.rbegin(); it != all.rend(); ++it) r.push_back({*it, 0});
         return r;
       }},
      {"inner join",
       [&] { qp_op(bd_table, qp_rec(t_), bd_arg(0)); qp_op(bd_join, bd_arg(0), qp_rec(les_u_), bd_arg(1)); },
       [&] {
         rows r;
         for (mm_handle t : table_of(t_))
           for (mm_handle u : us_of(t)) r.push_back({t, u});
         return r;
       }},
      {"outer join",
       [&] {
         qp_op(bd_table, qp_rec(t_), bd_arg(0));
         qp_op(bd_join, bd_arg(0), qp_rec(les_u_), bd_arg(1));
         qp_op(bd_outer);
       },
       [&] {
         rows r;
         for (mm_handle t : table_of(t_)) {
           auto us = us_of(t);
           // c and d have no members and give one row each with 0, so the result has five rows:
           // two for a, one each for b, c and d.
           if (us.empty()) r.push_back({t, 0});
           for (mm_handle u : us) r.push_back({t, u});
         }
         return r;
       }},
      {"backwards join by name",
       [&] {
         qp_op(bd_table, qp_rec(t_), bd_arg(0));
         qp_op(bd_join, bd_arg(0), "les_u", bd_arg(1));
         qp_op(bd_reverse);
       },
       [&] {
         rows r;
         for (mm_handle t : table_of(t_)) {
           auto us = us_of(t);
           // Only the inner loop is reversed; the t rows still come in table order.
           for (auto it = us.rbegin(); it != us.rend(); ++it) r.push_back({t, *it});
         }
         return r;
       }},
      {"join through the stored reference",
       [&] { qp_op(bd_table, qp_rec(u_), bd_arg(0)); qp_op(bd_consulter, bd_arg(0), qp_rec(le_t_), bd_arg(1)); },
       [&] {
         rows r;
         for (mm_handle u : table_of(u_))
           for (auto &x : us_)
             if (x.h == u) r.push_back({u, x.t});
         return r;
       }},
      {"condition at the inner level",
       [&] {
         qp_op(bd_table, qp_rec(t_), bd_arg(0));
         qp_op(bd_join, bd_arg(0), qp_rec(les_u_), bd_arg(1));
         // Placed after the join, the read and the test run once for each joined u. The matches
         // are (a, x) and (b, x).
         qp_op(bd_consulter, bd_arg(1), qp_rec(nom_), bd_tmp(1));
         qp_op(bd_eq, bd_tmp(1), cte(text("x")));
       },
       [&] {
         rows r;
         for (mm_handle t : table_of(t_))
           for (mm_handle u : us_of(t))
             for (auto &x : us_)
               if (x.h == u && x.nom == "x") r.push_back({t, u});
         return r;
       }},
      {"bd_continue skips the inner loop",
       [&] {
         qp_op(bd_table, qp_rec(t_), bd_arg(0));
         qp_op(bd_consulter, bd_arg(0), qp_rec(prio_), bd_tmp(1));
         qp_op(bd_eq, bd_tmp(1), cte(u16(1)));
         // Tests the comparison before the join is entered. a and c have prio 1, but c owns
         // nothing, so the rows are the two of a.
         qp_op(bd_continue);
         qp_op(bd_join, bd_arg(0), qp_rec(les_u_), bd_arg(1));
       },
       [&] {
         rows r;
         for (mm_handle t : table_of(t_))
           if (t_of(t).prio == 1)
             for (mm_handle u : us_of(t)) r.push_back({t, u});
         return r;
       }},
      {"not (or)",
       [&] {
         qp_op(bd_table, qp_rec(t_), bd_arg(0));
         qp_op(bd_consulter, bd_arg(0), qp_rec(prio_), bd_tmp(1));
         qp_op(bd_consulter, bd_arg(0), qp_rec(code_), bd_tmp(2));
         qp_op(bd_eq, bd_tmp(1), cte(u16(1)));
         qp_op(bd_eq, bd_tmp(2), cte(text("b")));
         // bd_or folds the two comparisons into one result and bd_not turns it round. a and c fail
         // on prio and b on its code, which leaves d alone.
         qp_op(bd_or);
         qp_op(bd_not);
       },
       [&] {
         rows r;
         for (mm_handle t : table_of(t_))
           if (!(t_of(t).prio == 1 || t_of(t).code == "b")) r.push_back({t, 0});
         return r;
       }},
      {"and of a level-0 and an inner comparison",
       [&] {
         qp_op(bd_table, qp_rec(t_), bd_arg(0));
         qp_op(bd_consulter, bd_arg(0), qp_rec(prio_), bd_tmp(1));
         // This comparison is evaluated in the t loop and the bd_lt below in the join loop, yet
         // bd_and still joins them. Only b, with prio 2, lies in the range, so the single row is
         // (b, x).
         qp_op(bd_ge, bd_tmp(1), cte(u16(2)));
         qp_op(bd_join, bd_arg(0), qp_rec(les_u_), bd_arg(1));
         qp_op(bd_outer);
         qp_op(bd_lt, bd_tmp(1), cte(u16(3)));
         qp_op(bd_and);
       },
       [&] {
         rows r;
         for (mm_handle t : table_of(t_)) {
           auto us = us_of(t);
           bool ok = t_of(t).prio >= 2 && t_of(t).prio < 3;
           if (!ok) continue;
           if (us.empty()) r.push_back({t, 0});
           for (mm_handle u : us) r.push_back({t, u});
         }
         return r;
       }},
      {"bd_stable: the relation in the order of the key t_num",
       [&] { qp_op(bd_stable, qp_rec(key("t_num")), bd_arg(0)); },
       [&] {
         std::vector<t_row> sorted = ts_;
         // Sorting by num gives d, c, b, a, the reverse of the order of creation.
         std::sort(sorted.begin(), sorted.end(), [](const t_row &a, const t_row &b) { return a.num < b.num; });
         rows r;
         for (auto &x : sorted) r.push_back({x.h, 0});
         return r;
       }},
      {"bd_sjoin: the members of the owner's directed index, in key order",
       [&] {
         qp_op(bd_table, qp_rec(t_), bd_arg(0));
         qp_op(bd_sjoin, bd_arg(0), qp_rec(key("u_ident")), bd_arg(1));
       },
       [&] {
         rows r;
         for (mm_handle t : table_of(t_)) {
           std::vector<u_row> mine;
           for (auto &x : us_)
             if (x.t == t) mine.push_back(x);
           // For a the key order is x, then y, although y was created first. c and d give no rows,
           // as the join is not an outer one.
           std::stable_sort(mine.begin(), mine.end(), [](const u_row &a, const u_row &b) { return a.nom < b.nom; });
           for (auto &x : mine) r.push_back({t, x.h});
         }
         return r;
       }},
      {"outer join from a NULL occurrence",
       [&] { qp_op(bd_join, bd_arg(0), qp_rec(les_u_), bd_arg(1)); qp_op(bd_outer); },
       [&] { return rows{{0, 0}}; }},
      {"inner join from a NULL occurrence",
       [&] { qp_op(bd_join, bd_arg(0), qp_rec(les_u_), bd_arg(1)); }, [&] { return rows{}; }},
  };
  for (row &r : table) {
    SCOPED_TRACE(r.what);
    qp_handle h = 0;
    ASSERT_EQ(err_protect([&] { h = compile(r.ops); }), 0);
    // Works on a copy because the run writes into it; the row's own a0 must stay intact for the
    // second run.
    bd_value a0 = r.a0, a1 = bd_value_null(bd_domain(10));
    rows got;
    ASSERT_EQ(err_protect([&] { got = run(h, &a0, &a1); }), 0);
    EXPECT_EQ(got, r.oracle());
    // A second run of the kept program gives the same rows.
    a0 = r.a0;
    // Rerunning shows that the first run left no cursor position or flag behind in the kept
    // program.
    ASSERT_EQ(err_protect([&] { got = run(h, &a0, &a1); }), 0);
    EXPECT_EQ(got, r.oracle());
  }
  // Checked after the whole table, so one cursor left open by any row would show here.
  EXPECT_EQ(qp_programs_in_use(), 0u);
}

// A program without loops: one row, then none.
TEST_F(qp_run_test, NoLoopsOneRow) {
  bd_value o = occ(ts_[1].h), got;
  qp_handle h = compile([&] { qp_op(bd_consulter, bd_arg(0), qp_rec(prio_), bd_arg(1)); });
  qp_cursor c = qp_open(h, &o, &got);
  EXPECT_EQ(qp_next(c), 1);
  EXPECT_EQ(got.null1, 0);
  bd_value two = u16(2);
  EXPECT_EQ(bd_value_compare(&got, &two), 0);
  EXPECT_EQ(qp_next(c), 0);
  // Asking again after the end keeps giving 0 and does not start the program over.
  EXPECT_EQ(qp_next(c), 0);
  qp_close(c);
  // Opens, takes the first row and closes in one call, so no cursor is left to close.
  EXPECT_EQ(qp_run_once(h, &o, &got), 1);
}

// One-shot programs: qp_end opens them, qp_end_run_once gives the first
// row; both are freed when closed.
TEST_F(qp_run_test, OneShotPrograms) {
  uint32_t n = qp_program_count();
  bd_value r, o;
  // Without a holder the program belongs to its cursor. The operations can then name the values
  // themselves, here &r, instead of numbered arguments to be supplied at open.
  qp_begin(nullptr);
  qp_op(bd_table, qp_rec(t_), &r);
  qp_op(bd_reverse);
  qp_cursor c = qp_end();
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(qp_program_count(), n + 1);
  std::vector<mm_handle> got;
  while (qp_next(c)) got.push_back(r.h1());
  qp_close(c);
  std::vector<mm_handle> all = table_of(t_);
  EXPECT_EQ(got, std::vector<mm_handle>(all.rbegin(), all.rend()));
  EXPECT_EQ(qp_program_count(), n);

  o = occ(ts_[1].h);
  qp_begin(nullptr);
  qp_op(bd_join, &o, qp_rec(les_u_), &r);
  // Gives 1 when there was a row and 0 when there was none, as in the second use below, where d
  // has no members.
  EXPECT_EQ(qp_end_run_once(), 1);
  EXPECT_EQ(r.h1(), us_of(ts_[1].h)[0]);
  o = occ(ts_[3].h);
  qp_begin(nullptr);
  qp_op(bd_join, &o, qp_rec(les_u_), &r);
  EXPECT_EQ(qp_end_run_once(), 0);
  EXPECT_EQ(qp_program_count(), n);
  EXPECT_EQ(qp_programs_in_use(), 0u);
}

// An updating program runs at open, in one transaction, and gives no cursor.
TEST_F(qp_run_test, UpdatingProgramRunsAtOpen) {
  qp_handle h = compile([&] {
    qp_op(bd_ajouter, bd_tmp(1), qp_rec(t_));
    qp_op(bd_modifier, bd_tmp(1), qp_rec(attr(t_, "le_projet")), bd_arg(0));
    qp_op(bd_modifier, bd_tmp(1), qp_rec(code_), bd_arg(1));
    qp_op(bd_modifier, bd_tmp(1), qp_rec(attr(t_, "num")), bd_arg(2));
  });
  uint32_t changes = bd_ws.change_counter;
  bd_value p = occ(projet_h_), code = text("e"), num = u32(200, VAL_DINT);
  // The four operations are done by the time qp_open returns. There are no rows to fetch, so there
  // is no cursor and nothing to close.
  EXPECT_EQ(qp_open(h, &p, &code, &num), nullptr);
  EXPECT_EQ(bd_ws.depth, 0);
  // The four occurrences of the build plus the new one.
  EXPECT_EQ(table_of(t_).size(), 5u);
  EXPECT_EQ(bd_ws.change_counter, changes + 1);  // one transaction
  EXPECT_EQ(qp_programs_in_use(), 0u);
  // A one-shot updating program: qp_end runs it.
  bd_value c2 = text("f"), n2 = u32(201, VAL_DINT);
  qp_begin(nullptr);
  qp_op(bd_ajouter, bd_tmp(1), qp_rec(t_));
  qp_op(bd_modifier, bd_tmp(1), qp_rec(attr(t_, "le_projet")), &p);
  qp_op(bd_modifier, bd_tmp(1), qp_rec(code_), &c2);
  qp_op(bd_modifier, bd_tmp(1), qp_rec(attr(t_, "num")), &n2);
  uint32_t n = qp_program_count();
  EXPECT_EQ(qp_end(), nullptr);
  EXPECT_EQ(qp_program_count(), n);  // entered at its end, freed after its run
  EXPECT_EQ(table_of(t_).size(), 6u);
}

// A scan that deletes ahead of itself does not deliver the deleted
// occurrences (the program's link cursors skip them).
TEST_F(qp_run_test, ScanSkipsOccurrencesDeletedAhead) {
  qp_handle h = compile([&] {
    qp_op(bd_table, qp_rec(u_), bd_arg(0));
    // Marks the scan as will-update, so the deletion made in the loop below happens inside the
    // cursor's own transaction.
    qp_op(bd_sera_maj, bd_arg(0));
  });
  std::vector<mm_handle> all = table_of(u_), seen;
  ASSERT_EQ(all.size(), 3u);
  bd_value r;
  qp_cursor c = qp_open(h, &r);
  while (qp_next(c)) {
    seen.push_back(r.h1());
    // On the first row the cursor still stands on all[0] while all[1] is destroyed, so the next
    // step has to pass over it to all[2].
    if (seen.size() == 1) {
      bd_value next = occ(all[1]);
      qp_op(bd_detruire, &next);
    }
  }
  qp_close(c);
  EXPECT_EQ(seen, (std::vector<mm_handle>{all[0], all[2]}));
  EXPECT_EQ(table_of(u_), (std::vector<mm_handle>{all[0], all[2]}));
  EXPECT_EQ(bd_ws.depth, 0);
}

// A will-update program holds its transaction from open to close.
TEST_F(qp_run_test, WillUpdateHoldsTransaction) {
  qp_handle h = compile([&] {
    qp_op(bd_table, qp_rec(t_), bd_arg(0));
    qp_op(bd_sera_maj, bd_arg(0));
  });
  bd_value r, nine = u16(9);
  uint32_t changes = bd_ws.change_counter;
  qp_cursor c = qp_open(h, &r);
  // Opening alone starts the transaction, before a row has been fetched.
  EXPECT_EQ(bd_ws.depth, 1);
  int n = 0;
  while (qp_next(c)) {
    qp_op(bd_modifier, &r, qp_rec(prio_), &nine);
    EXPECT_EQ(bd_ws.depth, 1);
    ++n;
  }
  EXPECT_EQ(n, 4);
  // Reaching the end of the rows does not end the transaction; only the close does. Forgetting
  // qp_close here would leave it open.
  EXPECT_EQ(bd_ws.depth, 1);
  qp_close(c);
  EXPECT_EQ(bd_ws.depth, 0);
  // Four separate writes count as one change, because they share the cursor's transaction.
  EXPECT_EQ(bd_ws.change_counter, changes + 1);
  bd_value o = occ(ts_[2].h), got;
  qp_op(bd_consulter, &o, qp_rec(prio_), &got);
  EXPECT_EQ(bd_value_compare(&got, &nine), 0);
}

// Opening the running program again from a hook works on a duplicate and
// leaves the outer run alone.
qp_handle g_reentrant = 0;
// Filled in when the hook is installed. The hook calls it first, so the read that the outer
// program asked for is still carried out.
bd_read_fn g_prev_read = nullptr;
int g_depth = 0;
std::vector<uint32_t> g_inner;
void reentrant_read(bd_value *o, uint32_t a, bd_value *out) {
  g_prev_read(o, a, out);
  // The inner run reads attributes too and comes back into this hook. Without the depth test it
  // would open the program again without end.
  if (g_reentrant && g_depth == 0) {
    ++g_depth;
    bd_value x;
    qp_cursor c = qp_open(g_reentrant, &x);
    uint32_t n = 0;
    while (qp_next(c)) ++n;
    qp_close(c);
    g_inner.push_back(n);
    --g_depth;
  }
}

TEST_F(qp_run_test, ReentrantOpenRunsDuplicate) {
  qp_handle h = compile([&] {
    qp_op(bd_table, qp_rec(t_), bd_tmp(1));
    qp_op(bd_consulter, bd_tmp(1), qp_rec(code_), bd_tmp(2));
    qp_op(bd_dupl, bd_arg(0), bd_tmp(1));
  });
  uint32_t programs = qp_program_count();
  // Installed after the compilation, and g_reentrant is set only afterwards, so the inner runs
  // begin with the reads of the cursor opened below.
  bd_hook_install_as(BD_HOOK_CONSULTER, reentrant_read, &g_prev_read);
  g_reentrant = h;
  g_inner.clear();
  std::vector<mm_handle> outer;
  bd_value r;
  // Catching here makes sure the hook is disarmed and removed even if the run fails; otherwise it
  // would act on the reads of later tests.
  err_code e = err_protect([&] {
    qp_cursor_guard g(qp_open(h, &r));
    while (g.next()) {
      outer.push_back(r.h1());
      EXPECT_EQ(qp_program_count(), programs);  // the duplicate is gone
    }
    g.close();
  });
  g_reentrant = 0;
  bd_hook_remove_as(BD_HOOK_CONSULTER, reentrant_read);
  EXPECT_EQ(e, 0);
  EXPECT_EQ(outer, table_of(t_));
  // The outer scan reads code once for each of its four rows. Each read runs the whole program
  // inside, which counts four rows, so four entries of 4 are expected.
  EXPECT_EQ(g_inner, std::vector<uint32_t>(4, 4u));
  EXPECT_EQ(qp_program_count(), programs);
}

// Two cursors on two instances, interleaved: each next reselects its
// cursor's instance.
TEST_F(qp_run_test, InterleavedInstances) {
  uint32_t nom = attr(projet_, "nom");
  uint32_t second = 0;
  std::vector<mm_handle> in2;
  ASSERT_EQ(err_protect([&] {
              // The new instance becomes the current one, so Q and R are created there while P
              // stays in the first.
              second = bd_db_create(0);
              bd_tx_begin();
              for (const char *n : {"Q", "R"}) {
                mm_handle h = make(projet_);
                put(h, nom, text(n));
                in2.push_back(h);
              }
              bd_tx_end();
            }),
            0);
  qp_handle h = compile([&] { qp_op(bd_table, qp_rec(projet_), bd_arg(0)); });
  bd_value r1, r2;
  // A cursor belongs to the instance that is current when it is opened, so the selection has to
  // come before each qp_open.
  bd_db_select(inst_);
  qp_cursor c1 = qp_open(h, &r1);
  bd_db_select(second);
  // The same program is opened while c1 still uses it, so the two cursors must not share a
  // position.
  qp_cursor c2 = qp_open(h, &r2);
  bd_db_select(inst_);
  // The first instance is selected at this point, so getting Q here shows that the step switched
  // to the cursor's own instance.
  ASSERT_EQ(qp_next(c2), 1);
  EXPECT_EQ(bd_db_current(), second);
  EXPECT_EQ(r2.h1(), in2[0]);
  ASSERT_EQ(qp_next(c1), 1);
  EXPECT_EQ(bd_db_current(), inst_);
  EXPECT_EQ(r1.h1(), projet_h_);
  ASSERT_EQ(qp_next(c2), 1);
  EXPECT_EQ(r2.h1(), in2[1]);
  EXPECT_EQ(qp_next(c1), 0);
  EXPECT_EQ(qp_next(c2), 0);
  qp_close(c1);
  qp_close(c2);
  // Counting runs on the current instance: the second, reselected by the
  // close of c2.
  qp_handle h2 = compile([&] { qp_op(bd_table, qp_rec(projet_), bd_tmp(1)); });
  // Two rows, Q and R. The first instance would give one.
  EXPECT_EQ(qp_count_rows(h2), 2u);
  // Selects the fixture's own instance again before the test ends.
  bd_db_select(inst_);
}

// Row counts, and run once of a scan.
TEST_F(qp_run_test, CountRows) {
  qp_handle h = compile([&] {
    qp_op(bd_table, qp_rec(t_), bd_tmp(1));
    qp_op(bd_join, bd_tmp(1), qp_rec(les_u_), bd_tmp(2));
    qp_op(bd_outer);
  });
  EXPECT_EQ(qp_count_rows(h), 5u);  // t1 x2, t2 x1, t3 and t4 one NULL row each
  bd_value r, rv = qp_rec_value(u_);
  // Standard programs take the relation or attribute as an ordinary argument, so qp_rec_value
  // wraps the record in a value first.
  EXPECT_EQ(qp_run_once(qp_std_scan, &rv, &r), 1);
  EXPECT_EQ(r.h1(), table_of(u_)[0]);
  bd_value o = occ(ts_[0].h), la = qp_rec_value(les_u_), j;
  EXPECT_EQ(qp_run_once(qp_std_join, &o, &la, &j), 1);
  EXPECT_EQ(j.h1(), us_of(ts_[0].h)[0]);
  bd_value ca = qp_rec_value(code_), code;
  EXPECT_EQ(qp_run_once(qp_std_read, &o, &ca, &code), 1);
  bd_value a = text("a");
  EXPECT_EQ(bd_value_compare(&code, &a), 0);
  bd_value_data_release(&a);
}

// An error raised inside qp_next: the guard releases the program and the
// will-update transaction is rolled back once, not ended again.
int g_calls = 0;
// g_calls sets when the error comes. From 0, the third call raises it, after two rows have been
// delivered. From -100 it would take 103 calls, far more than the four rows of t, so the same
// program runs to its end.
int16_t raise_on_third(const bd_value *, const bd_value *) {
  if (++g_calls == 3) err_raise(0x0777);
  return 1;
}

TEST_F(qp_run_test, ErrorInsideNextWithGuard) {
  qp_handle h = compile([&] {
    qp_op(bd_table, qp_rec(t_), bd_arg(0));
    qp_op(bd_sera_maj, bd_arg(0));
    // The comparison runs once for each row of t, so the third row raises the error before it is
    // delivered.
    qp_op(bd_cmp, qp_cmp_fn(raise_on_third), bd_arg(0), bd_arg(0));
  });
  // An empty transaction first, so that the statuses of the build are
  // forgotten before the snapshot.
  bd_tx_begin();
  bd_tx_end();
  std::string before = bd_snapshot();
  uint32_t changes = bd_ws.change_counter;
  bd_value r, nine = u16(9);
  g_calls = 0;
  int rows = 0;
  err_code e = err_protect([&] {
    qp_cursor_guard g(qp_open(h, &r));
    while (g.next()) {
      // Writes real changes on the first two rows, so that the rollback has something to undo when
      // the third step fails.
      qp_op(bd_modifier, &r, qp_rec(prio_), &nine);
      ++rows;
    }
    g.close();
  });
  EXPECT_EQ(e, 0x0777);
  EXPECT_EQ(rows, 2);
  EXPECT_EQ(bd_ws.depth, 0);
  EXPECT_EQ(qp_programs_in_use(), 0u);
  // Unchanged, because a transaction that is rolled back does not count as a change.
  EXPECT_EQ(bd_ws.change_counter, changes);
  EXPECT_EQ(bd_snapshot(), before);
  // The program runs again normally afterwards.
  g_calls = -100;
  // nine only fills the second place; the program has no bd_arg(1) and does not write it, so just
  // the number of rows is checked.
  EXPECT_EQ(run(h, &r, &nine).size(), 4u);
  EXPECT_EQ(bd_ws.depth, 0);

  // A read-only cursor given up by an error.
  qp_handle h2 = compile([&] {
    qp_op(bd_table, qp_rec(t_), bd_arg(0));
    qp_op(bd_cmp, qp_cmp_fn(raise_on_third), bd_arg(0), bd_arg(0));
  });
  g_calls = 0;
  e = err_protect([&] {
    // Here the guard's destructor alone gives the program back, since the error leaves the block
    // before any close.
    qp_cursor_guard g(qp_open(h2, &r));
    while (g.next()) {
    }
  });
  EXPECT_EQ(e, 0x0777);
  EXPECT_EQ(qp_programs_in_use(), 0u);
  // The caller that catches around qp_next closes the cursor itself.
  g_calls = 0;
  // Opened outside the protected block, so the cursor is still in reach after the error.
  qp_cursor c = qp_open(h2, &r);
  e = err_protect([&] {
    while (qp_next(c)) {
    }
  });
  EXPECT_EQ(e, 0x0777);
  // Catching the error does not release the program. It stays in use until the qp_close below.
  EXPECT_EQ(qp_programs_in_use(), 1u);
  qp_close(c);
  EXPECT_EQ(qp_programs_in_use(), 0u);

  // Inside the caller's own transaction: the error rolls everything back
  // once; the guard does not end a transaction, the caller's stray end
  // does nothing, and the data is as before.
  g_calls = 0;
  rows = 0;
  e = err_protect([&] {
    bd_tx_begin();
    // Made before the cursor is opened, in the outer transaction. The final snapshot shows that
    // this write is undone together with those of the loop.
    qp_op(bd_modifier, &r, qp_rec(prio_), &nine);
    qp_cursor_guard g(qp_open(h, &r));
    // One level from the caller's bd_tx_begin and one from the will-update cursor.
    EXPECT_EQ(bd_ws.depth, 2);
    while (g.next()) {
      qp_op(bd_modifier, &r, qp_rec(prio_), &nine);
      ++rows;
    }
    g.close();
    bd_tx_end();
  });
  EXPECT_EQ(e, 0x0777);
  EXPECT_EQ(rows, 2);
  // The error takes the depth from 2 straight to 0, although neither the close nor the caller's
  // end was reached.
  EXPECT_EQ(bd_ws.depth, 0);
  bd_tx_end();
  EXPECT_EQ(bd_ws.depth, 0);
  EXPECT_EQ(qp_programs_in_use(), 0u);
  EXPECT_EQ(bd_snapshot(), before);

  // A guard left without close on the normal path gives a read cursor's
  // program back.
  {
    g_calls = -100;
    // Declared in a block of its own so that the destructor runs before the count of programs in
    // use is checked.
    qp_cursor_guard g(qp_open(h2, &r));
    EXPECT_EQ(g.next(), 1);
    EXPECT_EQ(qp_programs_in_use(), 1u);
  }
  EXPECT_EQ(qp_programs_in_use(), 0u);
}

}  // namespace
