// The shared test tools of the data base engine's tests.
//
// How to use:
//   #include "db/tests/common/bd_fixture.h"
//   TEST_F(bd_fixture, Something) { uint32_t t = rel("t"); ... }
//   or derive: class my_test : public bd_fixture { ... };  (call
//   bd_fixture::SetUp() / TearDown() when you override them).
//
// SetUp starts the environment, the memory manager (under the stress
// setting when ZAV_MM_STRESS is set, as the `stress.` tests do), the
// schema registry and the data base group, loads the mini schema (set_,
// resource 1000, with bd_proc_resolver), fixes the stamp clock and seed
// and creates one instance (inst_), current. TearDown fails the test when:
//   - a transaction is still open (depth not 0) in any instance (it is
//     then rolled back through hook 35),
//   - a query program is still in use (qp_programs_in_use),
// then destroys every instance (which forgets the logs) and fails when
//   - a handle leaked: live handles differ from the count taken just
//     before inst_ was created (module buffers made lazily during a test
//     count as leaks: make them at module start or free them with the last
//     instance; qp_free the kept programs a test compiles),
//   - a block is still locked or pinned.
// Set check_leaks_ = false in a test that deliberately leaves things.
//
// Helpers: rel("t"), attr(t, "code"), key("t_ident") (the mini keys by
// name: projet_ident, t_ident, u_ident, w_ident, axu_ident, t_num,
// t_prio), dom(VAL_IDENT), value makers text/u16/u32/occ (text values own
// their new handle: release them with bd_value_data_release or hand them
// to a write, which consumes the reference).
//
// bd_snapshot(): canonical text of every live occurrence of the current
// instance (by relation, then identity): status, every stored value with
// its NULL flag, link slots as sets of identities; bd_snapshot(false)
// leaves the statuses out. Compare two snapshots with EXPECT_EQ.
//
// The mini schema's directed indexes (t_ident, u_ident, w_ident,
// axu_ident) have pmdir_tri = the member's direction towards its owner
// (t_projet ...), so their slot is in the owner's record; their first
// component is the reference's companion (t.cle_projet ...), ordre_tri 0.
//
// bd_index_oracle_check(): empty when every index equals the sorted,
// filtered data. Its default here checks nothing; the index owner gives
// the real one in db/tests/common/bd_index_oracle.cpp (a strong
// definition of the same function replaces the weak default).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "base/val.h"
#include "db/bd.h"
#include "db/bd_group.h"
#include "db/bd_procs.h"
#include "db/qp.h"
#include "db/schema_lookup.h"
#include "db/schema_set.h"

// The fixed stamp clock of the fixture (a packed date-time of 2026).
uint32_t bd_test_clock();

// Canonical text of the current instance's live occurrences; without
// with_status the log statuses are left out (to compare data only).
std::string bd_snapshot(bool with_status = true);

// Empty when every index agrees with the data; else a description.
std::string bd_index_oracle_check();

// Live handles of the memory manager.
uint64_t bd_live_handles();
// Handles whose lock count is not 0, as "hhhhhhhh(count) " each ("" when
// none); the relation areas of live instances (locked for their life) are
// left out, so it can be checked in the middle of a test too.
std::string bd_locked_handles();

class bd_fixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  uint32_t rel(const char *name);
  uint32_t attr(uint32_t comp, const char *name);
  uint32_t key(const char *name);
  uint32_t dom(uint16_t define) { return bd_domain(define); }

  bd_value text(const char *s, uint16_t define = VAL_IDENT) { return bd_value_text(bd_domain(define), s); }
  bd_value u16(uint16_t v, uint16_t define = VAL_UINT) { return bd_value_u16(bd_domain(define), v); }
  bd_value u32(uint32_t v, uint16_t define = VAL_UDINT) { return bd_value_u32(bd_domain(define), v); }
  bd_value occ(mm_handle h) { return bd_value_occ(h); }
  // Through compiled programs: a new occurrence of comp (the standard
  // create program), and v written into attribute a of occurrence o.
  mm_handle make(uint32_t comp) {
    bd_value o, rv = qp_rec_value(comp);
    qp_run_once(qp_std_create, &o, &rv);
    return o.h1();
  }
  void put(mm_handle o, uint32_t a, bd_value v) {
    bd_value ov = occ(o);
    qp_op(bd_modifier, &ov, qp_rec(a), &v);
  }

  // What a derived fixture may change before SetUp: the schema set loaded
  // (its header resource) and its resolver, and modules started after the
  // data base group and before the load (stopped after the leak checks).
  virtual void start_modules() {}
  virtual void stop_modules() {}
  uint16_t schema_id_ = 1000;
  schema_resolver resolver_ = bd_proc_resolver;

  // The resources SetUp loads schema 1000 from (null: the mini schema's);
  // set it in the derived fixture's constructor.
  const struct pf_resource_set *resources_ = nullptr;
  schema_set_handle set_ = 0;
  uint32_t inst_ = 0;
  bool check_leaks_ = true;
  uint64_t baseline_live_ = 0;
  bool started_ = false;
};
