// Integrity checks at commit: mandatory values (273) and link counts (274,
// 275), recorded once per (code, attribute, occurrence), including the
// count of a referenced occurrence that the transaction also modified.
#include <gtest/gtest.h>

#include <algorithm>

#include "db/tests/index/index_helpers.h"

using namespace schema_col;

namespace {

class integrity_test : public engine_test {
 protected:
  void SetUp() override {
    engine_test::SetUp();
    ASSERT_EQ(tx([&] { p_ = make_projet(); }), 0);
  }
  // Sets a schema column for the test's duration.
  void tweak16(uint32_t rec, uint32_t col, uint16_t v) {
    saved_.push_back({rec, col, sc16(rec, col)});
    sc_put16(rec, col, v);
  }
  void TearDown() override {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) sc_put16(it->rec, it->col, it->v);
    engine_test::TearDown();
  }
  // t.les_u gets a minimum of 1 (its direction t_u and its sequence bit).
  void t_needs_a_u() {
    uint32_t les_u = attr(rel("t"), "les_u");
    uint32_t dir = sc32(les_u, ATTR::pmdir);
    tweak16(dir, DIR::card_min, 1);
    tweak16(les_u, ATTR::sequence,
            static_cast<uint16_t>(sc16(les_u, ATTR::sequence) | BD_SEQ_MIN_ABOVE_0 | BD_SEQ_MIN_1));
  }
  mm_handle make_u(mm_handle t, const char *name) {
    mm_handle u = make(rel("u"));
    put_ref(u, "le_t", t);
    put_text(u, "nom", name);
    return u;
  }
  // The violations as (code, occurrence, attribute name).
  struct viol {
    uint16_t code;
    mm_handle occ;
    std::string attr;
    bool operator==(const viol &o) const { return code == o.code && occ == o.occ && attr == o.attr; }
  };
  std::vector<viol> violations() {
    std::vector<viol> v;
    for (int32_t i = 0; i < bd_violation_count(); ++i) {
      bd_violation e = bd_violation_at(i);
      v.push_back({e.code, e.occ.h1(), e.attr ? sc_str(e.attr, ATTR::nom) : ""});
    }
    return v;
  }

  struct saved_col {
    uint32_t rec, col;
    uint16_t v;
  };
  std::vector<saved_col> saved_;
  mm_handle p_ = 0;
};

TEST_F(integrity_test, MandatoryValues) {
  // An added occurrence with its mandatory code NULL: one 273, rolled back.
  mm_handle t = 0;
  EXPECT_EQ(tx([&] {
              t = make(rel("t"));
              put_ref(t, "le_projet", p_);
              put_num(t, 1);
            }),
            BD_ERR_VIOLATIONS);
  EXPECT_EQ(violations(), (std::vector<viol>{{BD_VIOL_MANDATORY, t, "code"}}));
  // An occurrence committed with a NULL code (the rule off meanwhile): an
  // unrelated change checks nothing, clearing the code again does.
  uint32_t code = attr(rel("t"), "code");
  tweak16(code, ATTR::is_mandatory, 0);
  ASSERT_EQ(tx([&] {
              t = make(rel("t"));
              put_ref(t, "le_projet", p_);
              put_text(t, "code", "c");
              put_num(t, 2);
            }),
            0);
  ASSERT_EQ(tx([&] { put_null(t, "code"); }), 0);
  sc_put16(code, ATTR::is_mandatory, 1);
  EXPECT_EQ(tx([&] { put(t, "etat", u16(3)); }), 0);
  EXPECT_TRUE(violations().empty());
  // A deleted occurrence is not checked.
  EXPECT_EQ(tx([&] { del(t); }), 0);
  EXPECT_TRUE(violations().empty());
}

TEST_F(integrity_test, MandatoryReferenceToNull) {
  mm_handle t = 0;
  ASSERT_EQ(tx([&] { t = make_t(p_, "a", 1); }), 0);
  EXPECT_EQ(tx([&] { put_null(t, "le_projet"); }), BD_ERR_VIOLATIONS);
  EXPECT_EQ(violations(), (std::vector<viol>{{BD_VIOL_MIN, t, "le_projet"}}));
}

TEST_F(integrity_test, MovingReferencesChecksBothOwnersOnce) {
  t_needs_a_u();
  mm_handle a = 0, b = 0, u1 = 0, u4 = 0;
  ASSERT_EQ(tx([&] {
              a = make_t(p_, "a", 1);
              b = make_t(p_, "b", 2);
              u1 = make_u(a, "u1");
              u4 = make_u(a, "u4");
              make_u(b, "u2");
              make_u(b, "u3");
            }),
            0);
  // One reference moved from a to b (b's maximum is 2): 275 on b; a keeps one.
  EXPECT_EQ(tx([&] { put_ref(u1, "le_t", b); }), BD_ERR_VIOLATIONS);
  EXPECT_EQ(violations(), (std::vector<viol>{{BD_VIOL_MAX, b, "les_u"}}));
  // Both moved: one 275 on b, one 274 on a (minimum 1, none left).
  EXPECT_EQ(tx([&] {
              put_ref(u1, "le_t", b);
              put_ref(u4, "le_t", b);
            }),
            BD_ERR_VIOLATIONS);
  std::vector<viol> v = violations();
  EXPECT_EQ(std::count(v.begin(), v.end(), viol{BD_VIOL_MAX, b, "les_u"}), 1);
  EXPECT_EQ(std::count(v.begin(), v.end(), viol{BD_VIOL_MIN, a, "les_u"}), 1);
  EXPECT_EQ(v.size(), 2u);
  // The owners modified in the same transaction are still counted.
  EXPECT_EQ(tx([&] {
              put(a, "etat", u16(1));
              put(b, "etat", u16(1));
              put_ref(u1, "le_t", b);
              put_ref(u4, "le_t", b);
            }),
            BD_ERR_VIOLATIONS);
  v = violations();
  EXPECT_EQ(std::count(v.begin(), v.end(), viol{BD_VIOL_MAX, b, "les_u"}), 1);
  EXPECT_EQ(std::count(v.begin(), v.end(), viol{BD_VIOL_MIN, a, "les_u"}), 1);
  // Nothing of it was kept.
  EXPECT_EQ(bd_link_slot_count(a, attr(rel("t"), "les_u")), 2);
  EXPECT_EQ(bd_link_slot_count(b, attr(rel("t"), "les_u")), 2);
}

}  // namespace
