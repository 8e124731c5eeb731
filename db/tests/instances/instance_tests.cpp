// Tests of the data base instances: create, select and destroy sequences,
// state switching and relation-area isolation, recovery from a failure in
// the middle of a creation, and the identity stamps.
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "base/env.h"
#include "base/tab.h"
#include "base/val_date.h"
#include "db/tests/common/bd_fixture.h"

using namespace schema_col;

namespace {

class instance_test : public bd_fixture {};

TEST_F(instance_test, CreationValues) {
  EXPECT_EQ(bd_db_current(), inst_);
  EXPECT_EQ(bd_ws.instance, inst_);
  EXPECT_EQ(bd_ws.set, set_);
  EXPECT_EQ(bd_ws.name, 0u);
  EXPECT_EQ(bd_db_user_long(inst_), 0u);
  EXPECT_EQ(bd_ws.link_cascade, 1);
  EXPECT_EQ(bd_ws.ref_cascade, 1);
  EXPECT_EQ(bd_ws.log_head, 0u);
  EXPECT_EQ(bd_ws.sublog_head, 0u);
  EXPECT_EQ(bd_ws.depth, 0);
  EXPECT_EQ(bd_ws.undone, 0u);
  EXPECT_EQ(bd_ws.undo_depth, 1u);
  EXPECT_EQ(bd_ws.change_counter, 0u);
  EXPECT_EQ(bd_ws.violations, 0u);
  EXPECT_EQ(bd_ws.identity.domain, dom(VAL_TS));
  EXPECT_EQ(bd_ws.identity.null1, 0);
  EXPECT_EQ(bd_ws.link_update, 0);
  // The relation area: zeroed, pinned, the current one.
  ASSERT_NE(bd_rel_area, nullptr);
  EXPECT_EQ(mm_size(bd_ws.rel_area), 44u);
  for (unsigned i = 0; i < 44; ++i) EXPECT_EQ(bd_rel_area[i], 0) << i;
  EXPECT_EQ(bd_rel_area, mm_deref(bd_ws.rel_area, 0));
  EXPECT_GT(mm_lock_count(bd_ws.rel_area), 0);
  EXPECT_EQ(bd_instance_list(), std::vector<uint32_t>{inst_});
}

// A scripted sequence of creations, selections and destructions: after
// each step the current instance and the instance table are as listed.
TEST_F(instance_test, CreateSelectDestroySequences) {
  struct step {
    char op;           // c create, s select, d destroy
    char who;          // the instance named (s, d); the new one's letter (c)
    char returns;      // s: the instance select returns ('-' for none)
    char current;      // afterwards ('-' none)
    const char *list;  // the table afterwards
  };
  const step script[] = {
      {'s', '0', 'A', 'A', "A"},  // select(0): nothing changes
      {'c', 'B', 0, 'B', "AB"},   {'s', 'A', 'B', 'A', "AB"}, {'s', 'A', 'A', 'A', "AB"},
      {'c', 'C', 0, 'C', "ABC"},  {'d', 'B', 0, 'C', "AC"},   // a non-current one
      {'s', 'A', 'C', 'A', "AC"}, {'d', 'A', 0, 'C', "C"},    // the current one: the first left
      {'c', 'D', 0, 'D', "CD"},   {'d', 'D', 0, 'C', "C"},    {'d', 'C', 0, '-', ""},
      {'s', '0', '-', '-', ""},   {'c', 'E', 0, 'E', "E"},
  };
  std::map<char, uint32_t> h{{'A', inst_}, {'0', 0}, {'-', 0}};
  auto name = [&](uint32_t x) {
    for (auto &[k, v] : h)
      if (v == x && k != '0') return k;
    return '?';
  };
  for (const step &s : script) {
    SCOPED_TRACE(std::string(1, s.op) + s.who);
    if (s.op == 'c') {
      uint32_t made = bd_db_create(0);
      for (auto &[k, v] : h)
        if (v == made) v = 0xFFFFFFFFu;  // a destroyed one's handle number is reused
      h[s.who] = made;
    } else if (s.op == 's') {
      EXPECT_EQ(name(bd_db_select(h[s.who])), s.returns);
    } else {
      bd_call_db_destroy(h[s.who]);
    }
    EXPECT_EQ(name(bd_db_current()), s.current);
    std::string list;
    for (uint32_t i : bd_instance_list()) list += name(i);
    EXPECT_EQ(list, s.list);
    if (bd_db_current()) EXPECT_EQ(bd_rel_area, mm_deref(bd_ws.rel_area, 0));
    else EXPECT_EQ(bd_rel_area, nullptr);
  }
}

TEST_F(instance_test, SwitchingSavesAndLoadsTheWorkingState) {
  uint32_t a = inst_;
  bd_ws.change_counter = 5;
  bd_ws.undone = 1;
  uint8_t *area_a = bd_rel_area;
  uint32_t b = bd_db_create(0);
  EXPECT_EQ(bd_ws.change_counter, 0u);
  EXPECT_NE(bd_rel_area, area_a);
  bd_ws.change_counter = 9;
  // Each instance's relation cells are its own; aux does not change.
  uint32_t t = rel("t");
  uint32_t aux = sc32(t, COMP::aux);
  tab_create(bd_rel_occ_table(t), 0, 4, 4096, 4);
  mm_handle table_b = *bd_rel_occ_table(t);
  bd_db_select(a);
  EXPECT_EQ(bd_ws.change_counter, 5u);
  EXPECT_EQ(bd_ws.undone, 1u);
  EXPECT_EQ(bd_rel_area, area_a);
  EXPECT_EQ(sc32(t, COMP::aux), aux);
  EXPECT_EQ(*bd_rel_occ_table(t), 0u);
  // Selecting the current instance again neither saves nor reloads.
  bd_ws.change_counter = 6;
  EXPECT_EQ(bd_db_select(a), a);
  EXPECT_EQ(bd_ws.change_counter, 6u);
  bd_db_select(b);
  EXPECT_EQ(bd_ws.change_counter, 9u);
  EXPECT_EQ(*bd_rel_occ_table(t), table_b);
  bd_db_select(a);
  EXPECT_EQ(bd_ws.change_counter, 6u);
  bd_ws.undone = 0;
  // Destroying b frees its table (the leak check of the fixture).
}

TEST_F(instance_test, InstancesOnTwoSets) {
  schema_set_handle v2 = schema_set_load(2000, bd_proc_resolver, nullptr);
  uint32_t b = bd_db_create(v2);
  EXPECT_EQ(schema_current_handle(), v2);
  EXPECT_EQ(bd_ws.set, v2);
  EXPECT_EQ(mm_size(bd_ws.rel_area), bd_prepare_set(v2)->area_size);
  uint32_t uint_v2 = bd_domain(VAL_UINT);
  EXPECT_EQ(bd_db_select(inst_), b);
  EXPECT_EQ(schema_current_handle(), set_);
  EXPECT_NE(bd_domain(VAL_UINT), uint_v2);
  // A set switched behind the instance's back is put back by select(0).
  schema_fn f = nullptr;
  schema_set_hook(SCHEMA_SLOT_SELECT, nullptr, &f);
  reinterpret_cast<schema_select_fn>(f)(v2);
  EXPECT_EQ(bd_domain(VAL_UINT), uint_v2);
  EXPECT_EQ(bd_db_select(0), inst_);
  EXPECT_EQ(schema_current_handle(), set_);
  // Creating on 0 takes the current set.
  uint32_t c = bd_db_create(0);
  EXPECT_EQ(bd_ws.set, set_);
  bd_call_db_destroy(c);
  bd_call_db_destroy(b);
  EXPECT_EQ(bd_db_current(), inst_);
  EXPECT_EQ(schema_current_handle(), set_);
}

// A failing allocation at any point of a creation leaves the previous
// instance current with its state, its set and its area, and leaks
// nothing.
TEST_F(instance_test, FailedCreationLeavesThePreviousInstanceCurrent) {
  bd_ws.change_counter = 42;
  uint8_t *area = bd_rel_area;
  uint64_t live = bd_live_handles();
  int failures = 0;
  uint32_t made = 0;
  for (uint32_t n = 1; n < 30 && !made; ++n) {
    SCOPED_TRACE(n);
    mm_stress_fail_alloc(n);
    err_code code = err_protect([&] { made = bd_db_create(0); });
    mm_stress_fail_alloc(0);
    if (code) {
      ++failures;
      EXPECT_EQ(code, MM_ERR_NO_MEMORY);
      EXPECT_EQ(bd_db_current(), inst_);
      EXPECT_EQ(bd_ws.change_counter, 42u);
      EXPECT_EQ(bd_rel_area, area);
      EXPECT_EQ(schema_current_handle(), set_);
      EXPECT_EQ(bd_instance_list(), std::vector<uint32_t>{inst_});
      EXPECT_EQ(bd_live_handles(), live);
    }
  }
  EXPECT_GE(failures, 2);  // the record and the area
  ASSERT_NE(made, 0u);
  bd_call_db_destroy(made);
  EXPECT_EQ(bd_db_current(), inst_);
  EXPECT_EQ(bd_ws.change_counter, 42u);
  // Without a previous instance: none is current after the failure.
  bd_call_db_destroy(inst_);
  mm_stress_fail_alloc(1);
  EXPECT_EQ(err_protect([&] { bd_db_create(0); }), MM_ERR_NO_MEMORY);
  mm_stress_fail_alloc(0);
  EXPECT_EQ(bd_db_current(), 0u);
  EXPECT_EQ(bd_rel_area, nullptr);
  EXPECT_TRUE(bd_instance_list().empty());
  inst_ = bd_db_create(0);
}

// Destroying an instance whose transaction is open rolls it back: its
// error frame leaves the chain, so a later error cannot roll back (invert)
// the committed transaction of the instance current by then.
TEST_F(instance_test, DestroyingAnInstanceWithAnOpenTransaction) {
  const uint32_t projet = rel("projet"), nom = attr(projet, "nom");
  auto make_projet = [&](const char *name) {
    bd_value p, v = text(name);
    bd_call_ajouter(&p, projet);
    bd_call_modifier(&p, nom, &v);
  };
  const uint32_t a = inst_;
  const uint32_t b = bd_call_db_create(0);
  bd_tx_begin();
  make_projet("B1");
  bd_tx_end();
  const std::string committed = bd_snapshot();
  bd_db_select(a);
  err_code code = err_protect([&] {
    bd_tx_begin();
    make_projet("A1");
    bd_db_select(b);
    bd_call_db_destroy(a);
    err_raise(0x1234);
  });
  inst_ = b;
  EXPECT_EQ(code, 0x1234);
  EXPECT_EQ(bd_db_current(), b);
  EXPECT_EQ(bd_instance_list(), std::vector<uint32_t>{b});
  EXPECT_EQ(bd_ws.depth, 0);
  EXPECT_EQ(bd_snapshot(), committed);
  EXPECT_EQ(bd_can_undo(), 1);
}

// ---- Stamps ------------------------------------------------------------------

uint32_t g_now = 0;
uint32_t test_now() { return g_now; }

uint32_t packed(int16_t y, uint8_t mo, uint8_t d, uint8_t h, uint8_t mi, uint8_t s) {
  val_date_time dt{y, mo, d, h, mi, s, 0};
  val_packed_date p;
  val_date_pack(&p, &dt);
  return p;
}

std::pair<uint32_t, uint16_t> stamp() {
  const uint8_t *s = bd_unique_stamp();
  uint32_t d;
  uint16_t c;
  std::memcpy(&d, s, 4);
  std::memcpy(&c, s + 4, 2);
  return {d, c};
}

class stamp_test : public bd_fixture {
 protected:
  void SetUp() override {
    bd_fixture::SetUp();
    bd_stamp_set_clock(test_now);
  }
};

TEST_F(stamp_test, SameSecondCountsAndTheWrapMovesToTheNextSecond) {
  g_now = packed(2026, 12, 31, 23, 59, 59);
  bd_stamp_set_seed(0xFFFE);
  using P = std::pair<uint32_t, uint16_t>;
  EXPECT_EQ(stamp(), P(g_now, 0xFFFE));
  EXPECT_EQ(stamp(), P(g_now, 0xFFFF));
  // The counter wraps: the stamp moves on to the next second (here the
  // next year), and stays after it while the clock lags behind.
  uint32_t next = packed(2027, 1, 1, 0, 0, 0);
  EXPECT_EQ(stamp(), P(next, 0));
  EXPECT_EQ(stamp(), P(next, 1));
  // When the clock reaches a later second the counter simply goes on.
  g_now = packed(2027, 1, 1, 0, 0, 5);
  EXPECT_EQ(stamp(), P(g_now, 2));
  // Carry through the month: 28 February of a common year.
  g_now = packed(2027, 2, 28, 23, 59, 59);
  bd_stamp_set_seed(0xFFFF);
  EXPECT_EQ(stamp(), P(g_now, 0xFFFF));
  EXPECT_EQ(stamp(), P(packed(2027, 3, 1, 0, 0, 0), 0));
}

TEST_F(stamp_test, NoPairRepeatsAcrossInstances) {
  g_now = packed(2026, 6, 1, 12, 0, 0);
  bd_stamp_set_seed(7);
  std::set<std::pair<uint32_t, uint16_t>> seen;
  std::pair<uint32_t, uint16_t> last{0, 0};
  std::vector<uint32_t> made;
  for (int round = 0; round < 4; ++round) {
    // Every creation reseeds the counter (with the same seed here).
    made.push_back(bd_db_create(0));
    for (int i = 0; i < 30000; ++i) {
      auto s = stamp();
      ASSERT_TRUE(seen.insert(s).second) << "repeated stamp " << s.first << "/" << s.second;
      ASSERT_LT(last, s);
      last = s;
    }
  }
  EXPECT_GT(last.first, g_now);  // 120000 stamps do not fit one second
  for (uint32_t i : made) bd_call_db_destroy(i);
}

TEST_F(stamp_test, TheRealClockGivesTheCurrentSecond) {
  bd_stamp_set_clock(nullptr);
  bd_stamp_set_seed(3);
  val_date_time now;
  env_now(&now);
  auto s = stamp();
  val_date_time got;
  val_date_unpack(&got, &s.first);
  EXPECT_EQ(got.year, now.year);
  EXPECT_EQ(got.month, now.month);
  EXPECT_EQ(s.second, 3);
}

}  // namespace
