// Key indexes: insertion order and the duplicate rules, the in-transit
// rule, directed indexes, lookup by key, the rebuild, and a randomized run
// checked against the index oracle after every commit, rollback, undo and
// redo.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "db/tests/index/index_helpers.h"

using namespace schema_col;

namespace {

// A hook-30 handler that records the members of one global index once the
// integrity pass (which files the changes) has run: the order inside a
// commit that then fails.
bd_event_fn g_prev30 = nullptr;
uint32_t g_capture_key = 0;
std::vector<mm_handle> g_captured;
void capture30() {
  if (g_prev30) g_prev30();
  g_captured.clear();
  uint32_t n = bd_index_count(0, g_capture_key);
  for (uint32_t i = 0; i < n; ++i) g_captured.push_back(bd_index_at(0, g_capture_key, i));
}

class index_test : public engine_test {
 protected:
  void SetUp() override {
    engine_test::SetUp();
    ASSERT_EQ(tx([&] { p_ = make_projet(); }), 0);
  }
  void TearDown() override {
    if (captured_) bd_hook_remove_as<bd_event_fn>(BD_HOOK_COMMIT_CHECKS, capture30);
    engine_test::TearDown();
  }
  void capture(uint32_t key) {
    g_capture_key = key;
    g_captured.clear();
    if (!captured_) bd_hook_install_as<bd_event_fn>(BD_HOOK_COMMIT_CHECKS, capture30, &g_prev30);
    captured_ = true;
  }
  void oracle() { EXPECT_EQ(bd_index_oracle_check(), ""); }
  bd_value date(uint32_t d) { return bd_value_u32(dom(VAL_DATE), d); }

  mm_handle p_ = 0;
  bool captured_ = false;
};

// Keys 5, 3, 5 filed in that order (the log is walked newest first, so
// they are made in the reverse order).
struct order_case {
  const char *key;
  uint16_t duplicate;
  bool null_component;  // t_prio: prio left NULL
  int violations;       // 277 entries
};

TEST_F(index_test, InsertionOrderAndDuplicateRules) {
  const order_case cases[] = {
      {"t_num", 0, false, 1},
      {"t_num", 1, false, 0},
      {"t_prio", 2, false, 1},
      {"t_prio", 2, true, 0},
      {"t_prio", 0, true, 1},
  };
  for (const order_case &c : cases) {
    SCOPED_TRACE(std::string(c.key) + " duplicate " + std::to_string(c.duplicate));
    uint32_t k = key(c.key);
    uint16_t saved = sc16(k, COLL::duplicate);
    sc_put16(k, COLL::duplicate, c.duplicate);
    capture(k);
    mm_handle first5 = 0, three = 0, second5 = 0;
    bool prio = std::string(c.key) == "t_prio";
    auto keyed = [&](mm_handle t, int v) {
      if (!prio) return put_num(t, v);
      if (!c.null_component) put(t, "prio", u16(static_cast<uint16_t>(v)));
      put(t, "dt", date(static_cast<uint32_t>(v)));
    };
    err_code e = tx([&] {
      second5 = make_t(p_, "a", 100);
      keyed(second5, 5);
      three = make_t(p_, "b", 101);
      keyed(three, 3);
      first5 = make_t(p_, "c", 102);
      keyed(first5, 5);
    });
    sc_put16(k, COLL::duplicate, saved);
    // With prio NULL the descending dt decides.
    std::vector<mm_handle> want = c.null_component ? std::vector<mm_handle>{second5, first5, three}
                                                   : std::vector<mm_handle>{three, second5, first5};
    EXPECT_EQ(g_captured, want);
    EXPECT_EQ(count_code(BD_VIOL_DUPLICATE), c.violations);
    if (c.violations) {
      EXPECT_EQ(e, BD_ERR_VIOLATIONS);
      for (int32_t i = 0; i < bd_violation_count(); ++i) {
        bd_violation v = bd_violation_at(i);
        if (v.code != BD_VIOL_DUPLICATE) continue;
        EXPECT_EQ(v.occ.h1(), second5);
        EXPECT_EQ(v.other.h1(), first5);
        EXPECT_EQ(v.key, k);
      }
    } else {
      EXPECT_EQ(e, 0);
      ASSERT_EQ(tx([&] {
                  del(first5);
                  del(three);
                  del(second5);
                }),
                0);
    }
    oracle();
  }
}

// A key whose components are all unordered: every member is filed first and
// none is ever equal to another (so no duplicate is reported).
TEST_F(index_test, KeyWithoutSortComponents) {
  uint32_t k = key("t_num");
  uint32_t comp = sc_list(k, COLL::ppmattr_coll)[0];
  uint16_t saved = sc16(comp, ATTR_COLL::ordre_tri);
  sc_put16(comp, ATTR_COLL::ordre_tri, 0);
  mm_handle a = 0, b = 0, c = 0;
  err_code e = tx([&] {
    a = make_t(p_, "a", 1);
    b = make_t(p_, "b", 1);
    c = make_t(p_, "c", 1);
  });
  std::vector<mm_handle> got = members(k);
  std::string oracle_text = bd_index_oracle_check();
  ASSERT_EQ(tx([&] { del(b); }), 0);
  std::vector<mm_handle> after = members(k);
  sc_put16(comp, ATTR_COLL::ordre_tri, saved);
  EXPECT_EQ(e, 0);
  EXPECT_EQ(got, (std::vector<mm_handle>{a, b, c}));  // filed newest first, each at the front
  EXPECT_EQ(oracle_text, "");
  EXPECT_EQ(after, (std::vector<mm_handle>{a, c}));
}

TEST_F(index_test, DescendingComponentOrdersLargerFirst) {
  mm_handle a = 0, b = 0, c = 0;
  ASSERT_EQ(tx([&] {
              a = make_t(p_, "a", 1);
              b = make_t(p_, "b", 2);
              c = make_t(p_, "c", 3);
              put(a, "prio", u16(1));
              put(b, "prio", u16(1));
              put(c, "prio", u16(0));
              put(a, "dt", date(10));
              put(b, "dt", date(20));
              put(c, "dt", date(5));
            }),
            0);
  std::vector<mm_handle> want = {c, b, a};  // prio ascending, then dt descending
  EXPECT_EQ(members(key("t_prio")), want);
  oracle();
}

TEST_F(index_test, InTransitSwapAndReplacementGiveNoFalseDuplicate) {
  mm_handle a = 0, b = 0;
  ASSERT_EQ(tx([&] {
              a = make_t(p_, "a", 1);
              b = make_t(p_, "b", 2);
            }),
            0);
  // Swap the two numbers in one transaction.
  EXPECT_EQ(tx([&] {
              put_num(a, 2);
              put_num(b, 1);
            }),
            0);
  EXPECT_EQ(bd_violation_count(), 0);
  std::vector<mm_handle> want = {b, a};
  EXPECT_EQ(members(key("t_num")), want);
  oracle();
  // Move a away and b into a's old number.
  EXPECT_EQ(tx([&] {
              put_num(a, 7);
              put_num(b, 2);
            }),
            0);
  EXPECT_EQ(bd_violation_count(), 0);
  oracle();
  // Delete one and make another with its number in the same transaction.
  mm_handle c = 0;
  EXPECT_EQ(tx([&] {
              del(a);
              c = make_t(p_, "c", 7);
            }),
            0);
  EXPECT_EQ(bd_violation_count(), 0);
  oracle();
  // A real duplicate is still found.
  EXPECT_EQ(tx([&] { put_num(c, 2); }), BD_ERR_VIOLATIONS);
  EXPECT_EQ(count_code(BD_VIOL_DUPLICATE), 1);
  oracle();
}

// A rollback before the commit filed anything leaves the indexes as they
// were (a deletion undone must not be filed a second time).
TEST_F(index_test, RollbackBeforeFilingLeavesIndexes) {
  mm_handle a = 0, b = 0, r = 0, c = 0;
  ASSERT_EQ(tx([&] {
              a = make_t(p_, "a", 1);
              b = make_t(p_, "b", 2);
              r = make(rel("w"));
              c = make(rel("w"));
              put_ref(c, "le_pere", r);
            }),
            0);
  std::vector<mm_handle> num = members(key("t_num")), kids = members(key("w_ident"), r);
  EXPECT_EQ(tx([&] {
              del(a);
              put_num(b, 9);
              make_t(p_, "c", 3);
              del(c);
              err_raise(0x7777);
            }),
            0x7777);
  EXPECT_EQ(members(key("t_num")), num);
  EXPECT_EQ(members(key("w_ident"), r), kids);
  oracle();
}

TEST_F(index_test, DirectedIndexFollowsTheOwnerReference) {
  uint32_t k = key("w_ident");
  ASSERT_TRUE(bd_index_where(k).usable);
  mm_handle r1 = 0, r2 = 0, c = 0, d = 0;
  ASSERT_EQ(tx([&] {
              r1 = make(rel("w"));
              put_text(r1, "nom", "r1");
              r2 = make(rel("w"));
              put_text(r2, "nom", "r2");
              c = make(rel("w"));
              put_text(c, "nom", "m");
            }),
            0);
  EXPECT_TRUE(members(k, r1).empty());  // NULL owner: in no index
  EXPECT_TRUE(members(k, r2).empty());
  oracle();
  ASSERT_EQ(tx([&] { put_ref(c, "le_pere", r1); }), 0);
  EXPECT_EQ(members(k, r1), std::vector<mm_handle>{c});
  ASSERT_EQ(tx([&] {
              d = make(rel("w"));
              put_text(d, "nom", "a");
              put_ref(d, "le_pere", r1);
            }),
            0);
  EXPECT_EQ(members(k, r1), (std::vector<mm_handle>{d, c}));  // by nom
  oracle();
  ASSERT_EQ(tx([&] { put_ref(c, "le_pere", r2); }), 0);
  EXPECT_EQ(members(k, r1), std::vector<mm_handle>{d});
  EXPECT_EQ(members(k, r2), std::vector<mm_handle>{c});
  oracle();
  // Same name under different owners is allowed; under the same owner not.
  EXPECT_EQ(tx([&] { put_text(d, "nom", "m"); }), 0);
  EXPECT_EQ(tx([&] { put_ref(d, "le_pere", r2); }), BD_ERR_VIOLATIONS);
  EXPECT_EQ(count_code(BD_VIOL_DUPLICATE), 1);
  oracle();
  ASSERT_EQ(tx([&] { put_null(c, "le_pere"); }), 0);
  EXPECT_TRUE(members(k, r2).empty());
  oracle();
}

TEST_F(index_test, FindByKey) {
  mm_handle a = 0;
  ASSERT_EQ(tx([&] {
              a = make_t(p_, "a", 4);
              make_t(p_, "b", 9);
            }),
            0);
  uint32_t k = key("t_num");
  bd_value four = bd_value_u32(dom(VAL_DINT), 4), five = bd_value_u32(dom(VAL_DINT), 5);
  bd_value out;
  EXPECT_EQ(bd_find_by_key(nullptr, k, &out, {&four}), 1);
  EXPECT_EQ(out.null1, 0);
  EXPECT_EQ(out.h1(), a);
  EXPECT_EQ(out.domain, dom(VAL_CONN_1));
  EXPECT_EQ(bd_find_by_key(nullptr, k, &out, {&five}), 0);
  EXPECT_NE(out.null1, 0);
  EXPECT_EQ(bd_find_by_key(nullptr, k, nullptr, {&four}), 1);
  EXPECT_EQ(bd_find_by_key(nullptr, k, nullptr, {&five}), 0);
  // The value count is checked.
  EXPECT_EQ(err_protect([&] { bd_find_by_key(nullptr, k, &out, {&four, &five}); }), BD_ERR_GENERAL);
  EXPECT_EQ(err_protect([&] { bd_find_by_key(nullptr, k, &out, std::span<const bd_value *const>{}); }), BD_ERR_GENERAL);
  // A directed key looks in the owner's index.
  mm_handle r = 0, c = 0;
  ASSERT_EQ(tx([&] {
              r = make(rel("w"));
              put_text(r, "nom", "root");
              c = make(rel("w"));
              put_text(c, "nom", "kid");
              put_ref(c, "le_pere", r);
            }),
            0);
  bd_value owner = occ(r), kid = text("kid"), root = text("root");
  EXPECT_EQ(bd_find_by_key(&owner, key("w_ident"), &out, {&kid}), 1);
  EXPECT_EQ(out.h1(), c);
  EXPECT_EQ(bd_find_by_key(&owner, key("w_ident"), &out, {&root}), 0);
  bd_value_data_release(&kid);
  bd_value_data_release(&root);
}

TEST_F(index_test, RebuildEqualsIncrementalAndRecordsEachPairOnce) {
  std::vector<mm_handle> made;
  ASSERT_EQ(tx([&] {
              for (int i = 0; i < 12; ++i) {
                mm_handle t = make_t(p_, std::to_string(i).c_str(), (i * 7) % 12);
                put(t, "prio", u16(static_cast<uint16_t>(i % 3)));
                put(t, "dt", date(static_cast<uint32_t>(100 + i)));
                made.push_back(t);
              }
            }),
            0);
  uint32_t knum = key("t_num"), kprio = key("t_prio");
  std::vector<mm_handle> num = members(knum), prio = members(kprio);
  ASSERT_EQ(num.size(), 12u);
  bd_index_rebuild_all();
  EXPECT_EQ(members(knum), num);
  EXPECT_EQ(members(kprio), prio);
  EXPECT_EQ(bd_violation_count(), 0);
  oracle();
  // Two equal numbers that the key forbids: one 277 however often the sort
  // compares them.
  uint16_t saved = sc16(knum, COLL::duplicate);
  sc_put16(knum, COLL::duplicate, 1);
  ASSERT_EQ(tx([&] { put_num(made[0], 50); put_num(made[1], 50); put_num(made[2], 50); }), 0);
  sc_put16(knum, COLL::duplicate, saved);
  bd_index_rebuild_all();
  EXPECT_EQ(count_code(BD_VIOL_DUPLICATE), 3);  // three pairs among three equal members
  bd_index_rebuild_all();
  EXPECT_EQ(count_code(BD_VIOL_DUPLICATE), 3);  // not recorded again
  oracle();
  bd_violations_clear();
  ASSERT_EQ(tx([&] { put_num(made[1], 51); put_num(made[2], 52); }), 0);
  // A load files nothing until the rebuild at its end, which reports a
  // duplicate pair once; the rollback takes the loaded members out again.
  EXPECT_EQ(tx([&] {
              bd_loaded = 1;
              make_t(p_, "l1", 77);
              make_t(p_, "l2", 77);
              make_t(p_, "l3", 78);
            }),
            BD_ERR_VIOLATIONS);
  EXPECT_EQ(count_code(BD_VIOL_DUPLICATE), 1);
  EXPECT_EQ(members(knum).size(), 12u);
  oracle();
  // A clean load is filed by the rebuild.
  EXPECT_EQ(tx([&] {
              bd_loaded = 1;
              make_t(p_, "l4", 79);
            }),
            0);
  EXPECT_EQ(members(knum).size(), 13u);
  oracle();
}

// Equal numbers (t_num allowing duplicates) filed one per transaction in
// rising, falling and mixed order: the members stay in the order of the
// insertion rule (bisection with mid = (low + high) / 2, a new member after
// the element it stopped on when that compared less, else before it), also
// once every third member is deleted.
TEST_F(index_test, EqualKeysKeepTheInsertionRuleOrder) {
  uint32_t knum = key("t_num");
  uint16_t saved = sc16(knum, COLL::duplicate);
  sc_put16(knum, COLL::duplicate, 1);
  std::vector<int32_t> nums;
  for (int i = 0; i < 30; ++i) nums.push_back(i / 3);       // rising, runs of three
  for (int i = 0; i < 30; ++i) nums.push_back(20 - i / 2);  // falling, runs of two
  std::mt19937 rng(11);
  for (int i = 0; i < 40; ++i) nums.push_back(static_cast<int32_t>(rng() % 6));
  std::vector<std::pair<int32_t, mm_handle>> model;
  int serial = 0;
  for (int32_t n : nums) {
    mm_handle t = 0;
    ASSERT_EQ(tx([&] { t = make_t(p_, ("e" + std::to_string(++serial)).c_str(), n); }), 0);
    int32_t low = 0, high = static_cast<int32_t>(model.size()) - 1, mid = 0, r = -1;
    while (low <= high) {
      mid = (low + high) / 2;
      r = n < model[mid].first ? -1 : (n > model[mid].first ? 1 : 0);
      if (r < 0) high = mid - 1;
      else if (r > 0) low = mid + 1;
      else break;
    }
    model.insert(model.begin() + (r == 1 ? mid + 1 : mid), {n, t});
  }
  auto handles = [&] {
    std::vector<mm_handle> v;
    for (auto &m : model) v.push_back(m.second);
    return v;
  };
  EXPECT_EQ(members(knum), handles());
  std::vector<mm_handle> gone;
  for (size_t i = 0; i < model.size(); i += 3) gone.push_back(model[i].second);
  ASSERT_EQ(tx([&] {
              for (mm_handle h : gone) del(h);
            }),
            0);
  std::erase_if(model, [&](const auto &m) { return std::find(gone.begin(), gone.end(), m.second) != gone.end(); });
  EXPECT_EQ(members(knum), handles());
  oracle();
  sc_put16(knum, COLL::duplicate, saved);
}

// An index of several chunks, left partly filled by members filed in no
// particular order, over numbers of both signs: every member is found by
// its number and kept in numeric order, and members deleted are no longer
// found while the others still are. Under the stress setting the index is
// one chunk (every allocation moves every block).
TEST_F(index_test, ALargeIndexOfSignedNumbersFindsEachMember) {
  const int32_t n = mm_stress_flags() ? 300 : 9000;
  uint32_t knum = key("t_num");
  std::vector<mm_handle> made(size_t(n), 0);
  std::vector<int32_t> num(static_cast<size_t>(n));
  ASSERT_EQ(tx([&] {
              for (int32_t i = 0; i < n; ++i) {
                num[size_t(i)] = int32_t(int64_t(i) * 7919 % n) - n / 2;
                made[size_t(i)] = make_t(p_, ("s" + std::to_string(i)).c_str(), num[size_t(i)]);
              }
            }),
            0);
  auto num_of = [&](mm_handle h) {
    bd_value v = read(h, "num");
    int32_t x;
    std::memcpy(&x, v.data1, 4);
    return x;
  };
  std::vector<mm_handle> m = members(knum);
  ASSERT_EQ(m.size(), size_t(n));
  for (size_t i = 0; i < m.size(); ++i) ASSERT_EQ(num_of(m[i]), int32_t(i) - n / 2) << i;
  auto found = [&](int32_t x) {
    bd_value v = bd_value_u32(dom(VAL_DINT), uint32_t(x)), out;
    return bd_find_by_key(nullptr, knum, &out, {&v}) ? out.h1() : mm_handle(0);
  };
  for (int32_t i = 0; i < n; ++i) ASSERT_EQ(found(num[size_t(i)]), made[size_t(i)]) << num[size_t(i)];
  EXPECT_EQ(found(n / 2), 0u);        // above the largest
  EXPECT_EQ(found(-n / 2 - 1), 0u);   // below the smallest
  ASSERT_EQ(tx([&] {
              for (int32_t i = 0; i < n; i += 3) del(made[size_t(i)]);
            }),
            0);
  oracle();
  EXPECT_EQ(members(knum).size(), size_t(n - (n + 2) / 3));
  for (int32_t i = 0; i < n; ++i) ASSERT_EQ(found(num[size_t(i)]), i % 3 ? made[size_t(i)] : 0u) << num[size_t(i)];
}

// Random transactions over t (num, prio, dt) and w (nom, le_pere), ended by
// commit, rollback before the commit, undo or redo; the oracle after each.
TEST_F(index_test, RandomizedAgainstOracle) {
  std::mt19937 rng(7);
  std::vector<mm_handle> ts, ws;
  auto pick = [&](std::vector<mm_handle> &v) { return v[rng() % v.size()]; };
  uint32_t knum = key("t_num");
  uint16_t saved = sc16(knum, COLL::duplicate);
  sc_put16(knum, COLL::duplicate, 1);  // random numbers collide
  // Keeps the lists to live occurrences, before the next transaction frees
  // the records that an undo deleted.
  auto prune = [&] {
    for (std::vector<mm_handle> *v : {&ts, &ws}) {
      std::vector<mm_handle> keep;
      for (mm_handle h : *v) {
        bd_value o = occ(h);
        if (bd_occ_state(&o) == 1) keep.push_back(h);
      }
      *v = keep;
    }
  };
  int serial = 0;
  for (int round = 0; round < 60; ++round) {
    SCOPED_TRACE(round);
    int end = rng() % 5;  // 0,1 commit, 2 rollback, 3 undo, 4 redo
    if (end == 3 && bd_can_undo()) {
      bd_call_event(BD_HOOK_UNDO);
      prune();
      oracle();
      continue;
    }
    if (end == 4 && bd_can_redo()) {
      bd_call_event(BD_HOOK_REDO);
      prune();
      oracle();
      continue;
    }
    std::vector<mm_handle> new_ts, new_ws;
    err_code e = tx([&] {
      int ops = 1 + rng() % 5;
      for (int i = 0; i < ops; ++i) {
        int op = rng() % 7;
        if (op == 0 || ts.empty()) {
          new_ts.push_back(make_t(p_, std::to_string(++serial).c_str(), static_cast<int32_t>(rng() % 20)));
        } else if (op == 1) {
          put_num(pick(ts), static_cast<int32_t>(rng() % 20));
        } else if (op == 2) {
          mm_handle t = pick(ts);
          if (rng() % 3) put(t, "prio", u16(static_cast<uint16_t>(rng() % 3)));
          else put_null(t, "prio");
          put(t, "dt", date(rng() % 4));
        } else if (op == 3 || ws.empty()) {
          mm_handle w = make(rel("w"));
          put_text(w, "nom", std::to_string(rng()).c_str());
          if (!ws.empty() && rng() % 2) put_ref(w, "le_pere", pick(ws));
          new_ws.push_back(w);
        } else if (op == 4) {
          mm_handle w = pick(ws), o = pick(ws);
          if (o != w && rng() % 3) put_ref(w, "le_pere", o);
          else put_null(w, "le_pere");
        } else if (op == 5) {
          put_text(pick(ws), "nom", std::to_string(rng() % 1000).c_str());
        } else if (ts.size() > 2) {
          size_t i2 = rng() % ts.size();
          del(ts[i2]);
          ts.erase(ts.begin() + static_cast<long>(i2));
        }
      }
      if (end == 2) err_raise(0x7777);
    });
    // A commit succeeds (t_num allows duplicates here, w_ident has no
    // index to violate); a rollback ends with the code it was asked for.
    ASSERT_EQ(e, end == 2 ? 0x7777 : 0) << bd_violation_count() << " violations";
    if (e == 0) {
      ts.insert(ts.end(), new_ts.begin(), new_ts.end());
      ws.insert(ws.end(), new_ws.begin(), new_ws.end());
    }
    prune();
    oracle();
  }
  sc_put16(knum, COLL::duplicate, saved);
}

}  // namespace
