// Comparing occurrences by a key's sorted components.
#include <gtest/gtest.h>

#include "db/tests/common/bd_fixture.h"

namespace {

class keys_compare : public bd_fixture {
 protected:
  mm_handle make_t(const char *code, uint16_t prio, bool with_prio = true) {
    bd_value o;
    bd_call_ajouter(&o, rel("t"));
    if (code) write(o, "code", text(code));
    if (with_prio) write(o, "prio", u16(prio));
    return o.h1();
  }
  void write(bd_value o, const char *name, bd_value v) {
    bd_call_modifier(&o, attr(rel("t"), name), &v);
  }
  int cmp(mm_handle a, mm_handle b, const char *k) {
    bd_value va = occ(a), vb = occ(b);
    return bd_occ_keys_compare(&va, &vb, key(k));
  }
};

// The unsorted parent component of t_ident is skipped, the code decides;
// t_prio goes on to its second component only on a tie of the first; NULL
// sorts first.
TEST_F(keys_compare, FirstNonzeroComponentDecides) {
  bd_tx_begin();
  mm_handle a = make_t("a", 2), b = make_t("b", 1), a2 = make_t("a", 2), none = make_t(nullptr, 0, false);
  struct row {
    mm_handle x, y;
    const char *key;
    int expected;
  } rows[] = {
      {a, b, "t_ident", -1}, {b, a, "t_ident", 1}, {a, a2, "t_ident", 0},
      {none, a, "t_ident", -1}, {a, none, "t_ident", 1}, {a, b, "t_prio", 1},
      {b, a, "t_prio", -1}, {a, a2, "t_prio", 0}, {none, b, "t_prio", -1},
  };
  for (const row &r : rows) EXPECT_EQ(cmp(r.x, r.y, r.key), r.expected) << r.key;
  bd_call_event(BD_HOOK_ROLLBACK);
}

}  // namespace
