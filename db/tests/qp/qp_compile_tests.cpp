// Tests of query program compilation: the compile table (levels, flags,
// temporaries, names, connectors), the failed compilation's holder,
// staleness after a set switch, immediate execution and the standard
// programs.
#include <functional>

#include "db/qp_internal.h"
#include "db/tests/common/bd_fixture.h"

using namespace schema_col;

namespace {

// These tests build query programs with qp_op between qp_begin and qp_end, then check the stored
// program through the qp_debug calls instead of running it. The handle passed to qp_begin is the
// holder: it gets the program when compilation succeeds and is 0 after a failure. The same qp_op
// called outside such a pair executes at once on real values, which the last test covers. The
// schema set, the current instance and the program count are state shared by the tests, so each
// test frees its programs or brings the count back.
class qp_compile_test : public bd_fixture {};

// Stands in as a comparison callback. CompileTable compiles its rows without running them, so this
// is not called there and its operands need no names.
int16_t comparison_true(const bd_value *, const bd_value *) { return 1; }

// One row per case: a compilation, the code it ends with, and checks of
// the compiled program.
TEST_F(qp_compile_test, CompileTable) {
  uint32_t t = rel("t"), u = rel("u");
  uint32_t code = attr(t, "code"), les_u = attr(t, "les_u"), le_t = attr(u, "le_t");
  bd_value a0, a1;
  struct row {
    const char *what;
    std::function<void()> ops;
    err_code expect;
    std::function<void(qp_handle)> check;
  } rows[] = {
      {"eq + ne + and",
       [&] {
         // Comparisons stack up: bd_eq leaves its result at level 0, bd_ne at level 1, and bd_and
         // joins the two into one. A program has to end with at most one result left.
         qp_op(bd_eq, bd_arg(0), bd_arg(1));
         qp_op(bd_ne, bd_arg(0), bd_arg(2));
         qp_op(bd_and);
       },
       0,
       [&](qp_handle h) {
         // Starts at a value that no check expects, so a level that was not written cannot pass as
         // 0.
         uint8_t level = 9;
         EXPECT_EQ(qp_debug_instr_op(h, 0, nullptr, &level), bd_eq);
         EXPECT_EQ(level, 0);
         EXPECT_EQ(qp_debug_instr_op(h, 1, nullptr, &level), bd_ne);
         EXPECT_EQ(level, 1);
         EXPECT_EQ(qp_arg_count(h), 3u);
       }},
      {"two comparisons, no and", [&] {
         // Two results are left with nothing to join them, so the compilation fails.
         qp_op(bd_eq, bd_arg(0), bd_arg(1));
         qp_op(bd_ne, bd_arg(0), bd_arg(1));
       },
       BD_ERR_GENERAL, nullptr},
      {"and without comparisons left", [&] {
         // The opposite case: bd_and needs two results and only one is on the stack.
         qp_op(bd_eq, bd_arg(0), bd_arg(1));
         qp_op(bd_and);
       },
       BD_ERR_GENERAL, nullptr},
      {"bd_cmp and not", [&] {
         qp_op(bd_cmp, qp_cmp_fn(comparison_true), bd_arg(0), bd_arg(1));
         qp_op(bd_not);
       },
       0, nullptr},
      {"consulter of a connector is a join",
       [&] { qp_op(bd_consulter, bd_arg(0), qp_rec(le_t), bd_tmp(3)); },
       0,
       [&](qp_handle h) {
         // le_t is a connector, so reading it is compiled as a loop over the linked occurrence.
         // bd_tmp(3) is the only temporary and therefore becomes number 0.
         EXPECT_EQ(qp_debug_instr_op(h, 0, nullptr, nullptr), bd_join);
         EXPECT_EQ(qp_debug_temp_size(h, 0), 18);
       }},
      {"a name resolves to its ATTR_UNIQ entry",
       [&] { qp_op(bd_consulter, bd_arg(0), "code", bd_tmp(1)); },
       0,
       [&](qp_handle h) {
         qp_arg w = qp_debug_compiled_arg(h, 0, 1);
         EXPECT_EQ(w.kind, qp_arg::REC);
         EXPECT_TRUE(schema_ptr_in_table(w.n, T_ATTR_UNIQ));
         EXPECT_EQ(w.n, schema_attr_name_find("code"));
         // By name the temporary gets 42 bytes. The same attribute given as a record gets 18 in
         // the renumbering row below, so the size depends on how the attribute was passed.
         EXPECT_EQ(qp_debug_temp_size(h, 0), 42);
       }},
      {"an unknown name is a null attribute",
       [&] { qp_op(bd_modifier, bd_arg(0), "pas_de_nom", bd_arg(1)); },
       0,
       [&](qp_handle h) {
         // The compilation still succeeds here; the unknown name just leaves an empty argument in
         // the instruction.
         EXPECT_EQ(qp_debug_compiled_arg(h, 0, 1).kind, qp_arg::NONE);
       }},
      {"temporaries renumbered, bd_tmp(7) never declared",
       [&] {
         qp_op(bd_consulter, bd_arg(0), qp_rec(code), bd_tmp(5));
         qp_op(bd_dupl, bd_tmp(9), bd_tmp(5));
         qp_op(bd_eq, bd_tmp(9), bd_tmp(7));
       },
       0,
       [&](qp_handle h) {
         // Numbers follow first use: 5 becomes 0 and 9 becomes 1. Nothing writes 7, so it takes no
         // slot and its use in bd_eq turns into NONE.
         EXPECT_EQ(qp_debug_temp_count(h), 2u);
         EXPECT_EQ(qp_debug_temp_size(h, 0), 10 + 2 * 4);
         EXPECT_EQ(qp_debug_temp_size(h, 1), 42);
         EXPECT_TRUE(qp_debug_compiled_arg(h, 0, 2) == bd_tmp(0));
         EXPECT_TRUE(qp_debug_compiled_arg(h, 1, 0) == bd_tmp(1));
         EXPECT_TRUE(qp_debug_compiled_arg(h, 1, 1) == bd_tmp(0));
         EXPECT_TRUE(qp_debug_compiled_arg(h, 2, 0) == bd_tmp(1));
         EXPECT_EQ(qp_debug_compiled_arg(h, 2, 1).kind, qp_arg::NONE);
       }},
      {"loop flags, outer and reverse",
       [&] {
         qp_op(bd_table, qp_rec(t), bd_tmp(1));
         qp_op(bd_reverse);
         qp_op(bd_join, bd_tmp(1), qp_rec(les_u), bd_tmp(2));
         qp_op(bd_outer);
         qp_op(bd_stable, qp_rec(key("t_num")), bd_tmp(3));
         qp_op(bd_sjoin, bd_tmp(1), qp_rec(key("u_ident")), bd_tmp(4));
         qp_op(bd_ajouter, bd_tmp(5), qp_rec(u));
       },
       0,
       [&](qp_handle h) {
         uint16_t f = 0;
         // Seven operations give five instructions, because bd_reverse and bd_outer only set a
         // flag on the loop just before them.
         EXPECT_EQ(qp_debug_instr_count(h), 5u);
         EXPECT_EQ(qp_debug_instr_op(h, 0, &f, nullptr), bd_table);
         EXPECT_EQ(f, QP_F_SCAN | QP_F_BACKWARDS);
         EXPECT_EQ(qp_debug_instr_op(h, 1, &f, nullptr), bd_join);
         EXPECT_EQ(f, QP_F_OUTER);
         EXPECT_EQ(qp_debug_instr_op(h, 2, &f, nullptr), bd_stable);
         EXPECT_EQ(f, QP_F_SCAN | QP_F_KEYED);
         EXPECT_EQ(qp_debug_instr_op(h, 3, &f, nullptr), bd_sjoin);
         EXPECT_EQ(f, QP_F_KEYED);
         EXPECT_EQ(qp_debug_temp_size(h, 4), 18);
         const qp_run *p = static_cast<const qp_run *>(mm_deref(h, 0));
         // bd_ajouter writes by itself and so marks the program as updating. will_update is the
         // separate mark that bd_sera_maj sets, checked in the next row.
         EXPECT_EQ(p->updating, 1);
         EXPECT_EQ(p->will_update, 0);
       }},
      {"bd_sera_maj", [&] { qp_op(bd_sera_maj, bd_arg(0)); }, 0,
       [&](qp_handle h) {
         const qp_run *p = static_cast<const qp_run *>(mm_deref(h, 0));
         EXPECT_EQ(p->will_update, 1);
         EXPECT_EQ(p->updating, 0);
       }},
      {"an unknown operation", [&] { qp_op(qp_opcode(40), bd_arg(0)); }, BD_ERR_GENERAL, nullptr},
  };
  (void)a0;
  (void)a1;
  for (const row &r : rows) {
    SCOPED_TRACE(r.what);
    uint32_t before = qp_program_count();
    qp_handle h = 0;
    // Errors are raised rather than returned, either by an operation or by qp_end. Catching them
    // here lets the table go on to its next row.
    err_code e = err_protect([&] {
      qp_begin(&h);
      r.ops();
      // A program compiled into a holder is kept and not opened, so qp_end has no cursor to give.
      EXPECT_EQ(qp_end(), nullptr);
    });
    EXPECT_EQ(e, r.expect);
    // Must hold after a failure too, otherwise the qp_begin of the next row would start inside an
    // abandoned compilation.
    EXPECT_EQ(qp_compiling(), 0);
    if (e) {
      // The failed compilation leaves nothing: the holder is 0 and the
      // unfinished program is gone.
      EXPECT_EQ(h, 0u);
      EXPECT_EQ(qp_program_count(), before);
      EXPECT_EQ(qp_stale(h), 1);
      continue;
    }
    ASSERT_NE(h, 0u);
    EXPECT_EQ(qp_stale(h), 0);
    EXPECT_EQ(qp_program_count(), before + 1);
    if (r.check) r.check(h);
    qp_free(h);
    EXPECT_EQ(qp_program_count(), before);
  }
}

// The standard programs and qp_arg_before.
TEST_F(qp_compile_test, StandardProgramsAndArgBefore) {
  EXPECT_EQ(qp_arg_count(qp_std_read), 3u);
  EXPECT_EQ(qp_arg_count(qp_std_join), 3u);
  EXPECT_EQ(qp_arg_count(qp_std_create), 2u);
  EXPECT_EQ(qp_arg_count(qp_std_scan), 2u);
  // qp_arg_before gives the argument standing just before the given one in its instruction, or
  // NONE when it stands first.
  EXPECT_TRUE(qp_arg_before(qp_std_read, bd_arg(1)) == bd_arg(0));
  EXPECT_TRUE(qp_arg_before(qp_std_read, bd_arg(2)) == bd_arg(1));
  EXPECT_EQ(qp_arg_before(qp_std_read, bd_arg(0)).kind, qp_arg::NONE);

  uint32_t t = rel("t"), code = attr(t, "code"), texte = attr(t, "texte");
  qp_handle h = 0;
  qp_begin(&h);
  qp_op(bd_table, qp_rec(t), bd_tmp(1));
  qp_op(bd_consulter, bd_tmp(1), qp_rec(code), bd_arg(1));
  qp_op(bd_consulter, bd_tmp(1), qp_rec(texte), bd_arg(2));
  qp_op(bd_eq, bd_arg(0), bd_arg(1));
  qp_end();
  EXPECT_EQ(qp_arg_count(h), 3u);
  // bd_arg(1) occurs twice, after code in the read and after bd_arg(0) in bd_eq. The first
  // occurrence decides, so the answer is code.
  EXPECT_TRUE(qp_arg_before(h, bd_arg(1)) == qp_rec(code));
  EXPECT_TRUE(qp_arg_before(h, bd_arg(2)) == qp_rec(texte));
  EXPECT_EQ(qp_arg_before(h, bd_arg(0)).kind, qp_arg::NONE);
  // An argument the program does not use gives NONE, not an error.
  EXPECT_EQ(qp_arg_before(h, bd_arg(5)).kind, qp_arg::NONE);
  qp_free(h);
}

// A program compiled under another schema set is stale: freed, and the
// holder compiles again.
TEST_F(qp_compile_test, StaleAfterSetSwitch) {
  qp_handle h = 0;
  qp_begin(&h);
  qp_op(bd_table, qp_rec(rel("t")), bd_tmp(1));
  qp_end();
  // Counted with the program in place, so the drop to n - 1 below shows that qp_stale itself frees
  // a stale program. It is more than a query, and the old handle must not be used after it returns
  // 1.
  uint32_t n = qp_program_count();
  EXPECT_EQ(qp_stale(h), 0);
  schema_set_handle v2 = 0;
  ASSERT_EQ(err_protect([&] {
              v2 = schema_set_load(2000, bd_proc_resolver, nullptr);
              schema_set_select(v2);
            }),
            0);
  ASSERT_EQ(schema_current_handle(), v2);
  EXPECT_EQ(qp_stale(h), 1);
  EXPECT_EQ(qp_program_count(), n - 1);
  // Compiled again under the new set: fresh.
  qp_begin(&h);
  qp_op(bd_eq, bd_arg(0), bd_arg(1));
  qp_end();
  EXPECT_EQ(qp_stale(h), 0);
  // Going back to the first set makes the program compiled under v2 stale in turn. It also has to
  // come before the unload, since v2 is the current set until then.
  schema_set_select(set_);
  EXPECT_EQ(qp_stale(h), 1);
  // A zero handle counts as stale, so a holder that starts at 0 is compiled on first use by the
  // same test.
  EXPECT_EQ(qp_stale(0), 1);
  schema_set_unload(v2);
}

// Immediate operations: writes in their own transaction (or the open
// one), reads, comparisons and copies.
TEST_F(qp_compile_test, ImmediateExecution) {
  // No qp_begin is open in this test, so each qp_op takes pointers to values and acts immediately.
  uint32_t w = rel("w"), nom = attr(w, "nom");
  bd_value o, rv = qp_rec_value(w);
  qp_run_once(qp_std_create, &o, &rv);
  ASSERT_EQ(o.null1, 0);
  // The depth is back at 0 because the write opened and ended a transaction of its own.
  EXPECT_EQ(bd_ws.depth, 0);
  bd_value one = text("un"), two = text("deux"), got;
  qp_op(bd_modifier, &o, qp_rec(nom), &one);  // consumes the reference
  EXPECT_EQ(bd_ws.depth, 0);
  qp_op(bd_consulter, &o, qp_rec(nom), &got);
  EXPECT_EQ(got.null1, 0);
  // A fresh text is needed because the write above consumed the one held by one. For the same
  // reason deux is written later, while two is kept for comparing.
  bd_value un = text("un");
  EXPECT_EQ(qp_op(bd_eq, &got, &un), 1);
  EXPECT_EQ(qp_op(bd_ne, &got, &un), 0);
  EXPECT_EQ(qp_op(bd_ne, &got, &two), 1);
  // By name, inside an open transaction: the write stays in it.
  bd_tx_begin();
  bd_value deux = text("deux");
  qp_op(bd_modifier, &o, "nom", &deux);
  // Still 1: a write inside an open transaction does not end it.
  EXPECT_EQ(bd_ws.depth, 1);
  bd_tx_end();
  EXPECT_EQ(bd_ws.depth, 0);
  qp_op(bd_consulter, &o, "nom", &got);
  EXPECT_EQ(qp_op(bd_eq, &got, &two), 1);
  // bd_dupl copies; a read from a NULL occurrence gives NULL.
  bd_value copy;
  qp_op(bd_dupl, &copy, &got);
  EXPECT_EQ(qp_op(bd_eq, &copy, &two), 1);
  // r starts out non-null, so null1 being 1 afterwards proves that the read stored a NULL and did
  // not merely leave r alone.
  bd_value none = bd_value_null(bd_domain(10)), r = two;
  qp_op(bd_consulter, &none, qp_rec(nom), &r);
  EXPECT_EQ(r.null1, 1);
  // A name no attribute of the relation bears fails.
  EXPECT_EQ(err_protect([&] { qp_op(bd_consulter, &o, "code", &r); }), BD_ERR_GENERAL);
  qp_op(bd_detruire, &o);
  EXPECT_EQ(bd_ws.depth, 0);
  EXPECT_EQ(bd_occ_state(&o), 0);
  bd_value_data_release(&two);
  bd_value_data_release(&un);
}

}  // namespace
