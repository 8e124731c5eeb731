// Tests of the data base values: typed comparison over every type code,
// the pattern test, text forms, copies and pairs, widths, and reference
// holding (unshare, addref, release).
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "db/tests/common/bd_fixture.h"

namespace {

class value_test : public bd_fixture {
 protected:
  // A non-NULL value of type code define whose data is the given bytes.
  bd_value raw(uint16_t define, std::vector<uint8_t> bytes) {
    bd_value v = bd_value_null(dom(define));
    v.null1 = 0;
    std::memcpy(v.data1, bytes.data(), bytes.size());
    return v;
  }
  template <class T> std::vector<uint8_t> le(T x) {
    std::vector<uint8_t> b(sizeof x);
    std::memcpy(b.data(), &x, sizeof x);
    return b;
  }
};

TEST_F(value_test, TypedComparisonFollowsEachTypeCode) {
  // For each case a < b is expected (so b > a and a == a).
  struct cmp_case {
    const char *what;
    uint16_t define;
    std::vector<uint8_t> a, b;
  };
  auto f4 = [&](float x, uint32_t pad) {
    std::vector<uint8_t> b = le(x);
    std::vector<uint8_t> p = le(pad);
    b.insert(b.end(), p.begin(), p.end());
    return b;
  };
  std::vector<cmp_case> cases = {
      {"UINT unsigned", VAL_UINT, le<uint16_t>(1), le<uint16_t>(0xFFFF)},
      {"BOOL unsigned", VAL_BOOL, le<uint16_t>(0), le<uint16_t>(0x8000)},
      {"INT signed", VAL_INT, le<int16_t>(-1), le<int16_t>(1)},
      {"UDINT unsigned", VAL_UDINT, le<uint32_t>(1), le<uint32_t>(0xFFFFFFFFu)},
      {"DOMAINE unsigned", VAL_DOMAINE, le<uint32_t>(2), le<uint32_t>(0x80000000u)},
      {"DINT signed", VAL_DINT, le<int32_t>(-5), le<int32_t>(3)},
      {"COORD_X signed", VAL_COORD_X, le<int32_t>(-70000), le<int32_t>(-1)},
      {"COORD_Y signed", VAL_COORD_Y, le<int32_t>(-1), le<int32_t>(0)},
      {"DREAL double", VAL_DREAL, le<double>(-2.5), le<double>(1e-300)},
      {"REAL float", VAL_REAL, f4(-1.5f, 0xFFFFFFFFu), f4(0.25f, 0)},
      {"UCHAR unsigned", VAL_UCHAR, {100}, {200}},
      {"CHAR signed", VAL_CHAR, {200}, {100}},
      // Byte order, not numeric order: 0x100 has a lower first byte.
      {"TS bytes", VAL_TS, {0x00, 0x01, 0, 0, 9, 9}, {0xFF, 0x00, 0, 0, 0, 0}},
      {"TS counter", VAL_TS, {1, 0, 0, 0, 0x00, 0x01}, {1, 0, 0, 0, 0xFF, 0x00}},
      {"CLE bytes", VAL_CLE, le<uint32_t>(0x100), le<uint32_t>(0xFF)},
      {"DATE bytes", VAL_DATE, {0xE8, 0x07, 1, 1, 0, 0, 0, 0}, {0xE9, 0x06, 1, 1, 0, 0, 0, 0}},
      {"PKDATE bytes", VAL_PKDATE, le<uint32_t>(0x0200), le<uint32_t>(0x0101)},
      {"UINT2 bytes", VAL_UINT2, {1, 0, 9, 9}, {2, 0, 0, 0}},
      {"RECT bytes", VAL_RECT, le<int64_t>(-1), le<int64_t>(0x7F)},  // 0xFF.. vs 0x7F..: 0x7F first
      {"POINT bytes", VAL_POINT, le<int64_t>(5), le<int64_t>(6)},
      {"COULEUR bytes", VAL_COULEUR, {1, 2, 3, 4, 5, 6}, {1, 2, 3, 4, 5, 7}},
      {"FONTE bytes", VAL_FONTE, {0, 0, 0, 0, 0, 0, 0, 9}, {0, 0, 0, 0, 0, 0, 1, 0}},
      // Types without a compare procedure whose data are handles or
      // numbers: the raw bytes decide.
      {"CONN_N bytes", VAL_CONN_N, le<uint32_t>(0x0200), le<uint32_t>(0x0101)},
      {"ROLE bytes", VAL_ROLE, le<uint32_t>(0x0200), le<uint32_t>(0x0101)},
      {"CHOIX bytes", VAL_CHOIX, le<uint32_t>(0x0200), le<uint32_t>(0x0101)},
      {"HM bytes", VAL_HM, le<uint32_t>(0x0200), le<uint32_t>(0x0101)},
      {"PRINT bytes", VAL_PRINT, le<uint32_t>(0x0200), le<uint32_t>(0x0101)},
      {"CODE bytes", VAL_CODE, le<uint32_t>(0x0200), le<uint32_t>(0x0101)},
  };
  // RECT: the bytes of -1 are all 0xFF, above 0x7F, so swap the expectation.
  std::swap(cases[18].a, cases[18].b);
  for (const cmp_case &c : cases) {
    SCOPED_TRACE(c.what);
    bd_value a = raw(c.define, c.a), b = raw(c.define, c.b);
    EXPECT_EQ(bd_value_compare(&a, &b), -1);
    EXPECT_EQ(bd_value_compare(&b, &a), 1);
    EXPECT_EQ(bd_value_compare(&a, &a), 0);
  }
  // Every type code is covered, here or below (text types, CONN_1).
  std::set<uint16_t> covered = {VAL_CHAINE, VAL_IDENT, VAL_TEXTE, VAL_NOCASE, VAL_HM_HIERAR, VAL_CONN_1};
  for (const cmp_case &c : cases) covered.insert(c.define);
  EXPECT_EQ(covered.size(), 33u);
  // REAL compares its first four bytes only: padding differs, equal.
  bd_value r1 = raw(VAL_REAL, f4(3.0f, 0)), r2 = raw(VAL_REAL, f4(3.0f, 0xDEADBEEF));
  EXPECT_EQ(bd_value_compare(&r1, &r2), 0);
  // The memcmp types compare exactly their longueur bytes.
  bd_value t1 = raw(VAL_TS, {1, 2, 3, 4, 5, 6, 7}), t2 = raw(VAL_TS, {1, 2, 3, 4, 5, 6, 8});
  EXPECT_EQ(bd_value_compare(&t1, &t2), 0);
}

TEST_F(value_test, NullSortsFirstAndTextTypesUseTheirProcedures) {
  bd_value n = bd_value_null(dom(VAL_DINT)), n2 = bd_value_null(dom(VAL_DINT));
  bd_value lo = raw(VAL_DINT, le<int32_t>(INT32_MIN));
  EXPECT_EQ(bd_value_compare(&n, &lo), -1);
  EXPECT_EQ(bd_value_compare(&lo, &n), 1);
  EXPECT_EQ(bd_value_compare(&n, &n2), 0);
  n2.null1 = 2;  // any nonzero flag is NULL
  EXPECT_EQ(bd_value_compare(&n, &n2), 0);
  EXPECT_EQ(bd_value_compare_typed(dom(VAL_UINT), 1, 0, "\0\0", "\0\0"), -1);

  bd_value abc = text("abc"), abd = text("abd"), up = text("ABC", VAL_NOCASE), low = text("abc", VAL_NOCASE);
  EXPECT_EQ(bd_value_compare(&abc, &abd), -1);
  EXPECT_EQ(bd_value_compare(&abd, &abc), 1);
  EXPECT_EQ(bd_value_compare(&up, &low), 0);  // NOCASE folds case
  bd_value h1 = text("1.2", VAL_HM_HIERAR), h2 = text("1.10", VAL_HM_HIERAR);
  EXPECT_EQ(bd_value_compare(&h1, &h2), cmp_hm_hierar(h1.data1, h2.data1));
  bd_value ta = text("alpha", VAL_TEXTE), tb = text("beta", VAL_TEXTE), ca = text("alpha", VAL_CHAINE);
  EXPECT_EQ(bd_value_compare(&ta, &tb), -1);
  EXPECT_EQ(bd_value_compare(&ta, &ca), 0);  // by content, not by handle
  EXPECT_EQ(bd_value_compare(&ca, &ta), 0);
  for (bd_value *v : {&abc, &abd, &up, &low, &h1, &h2, &ta, &tb, &ca}) bd_value_data_release(v);
  // Occurrences compare through the links' procedure: same or not.
  bd_value o1 = occ(0x01000010), o2 = occ(0x01000020);
  EXPECT_EQ(bd_value_compare(&o1, &o1), 0);
  EXPECT_NE(bd_value_compare(&o1, &o2), 0);
}

TEST_F(value_test, LikeMatchesPatternsAndElseEquality) {
  struct like_case {
    const char *text, *pattern;
    int want;
  } cases[] = {{"abcdef", "abc%", 1}, {"abcdef", "a_c%", 1}, {"abcdef", "abd%", 0},
               {"abc", "a_c", 1},     {"abc", "a_", 0},      {"", "%", 1}};
  for (auto &c : cases) {
    SCOPED_TRACE(std::string(c.text) + " / " + c.pattern);
    bd_value t = text(c.text, VAL_CHAINE), p = text(c.pattern, VAL_CHAINE);
    EXPECT_EQ(bd_value_like(&t, &p), c.want);
    bd_value_data_release(&t);
    bd_value_data_release(&p);
  }
  bd_value five = u16(5), five2 = u16(5), six = u16(6), null = bd_value_null(dom(VAL_UINT));
  EXPECT_EQ(bd_value_like(&five, &five2), 1);
  EXPECT_EQ(bd_value_like(&five, &six), 0);
  EXPECT_EQ(bd_value_like(&five, &null), 0);
  EXPECT_EQ(bd_value_like(&null, &five), 0);
  bd_value null2 = bd_value_null(dom(VAL_IDENT));
  EXPECT_EQ(bd_value_like(&null, &null2), 1);
  // The hook cell holds the same function after start-up.
  EXPECT_EQ(bd_call_like(&five, &five2), 1);
}

TEST_F(value_test, TextFormsByType) {
  char out[VAL_TEXT_SIZE];
  bd_value u = u16(42);
  bd_value_to_text(out, &u, 0);
  EXPECT_STREQ(out, "42");
  bd_value_to_text(out, &u, 1);  // half 2 is NULL
  EXPECT_STREQ(out, "NULL");
  u.null2 = 0;
  uint16_t seven = 7;
  std::memcpy(u.data2, &seven, 2);
  bd_value_to_text(out, &u, 1);
  EXPECT_STREQ(out, "7");
  bd_value d = raw(VAL_DINT, le<int32_t>(-12));
  bd_value_to_text(out, &d, 0);
  EXPECT_STREQ(out, "-12");
  bd_value id = text("Nom propre");
  bd_value_to_text(out, &id, 0);
  EXPECT_STREQ(out, "Nom propre");
  bd_value tx = text("long text", VAL_TEXTE);
  bd_value_to_text(out, &tx, 0);
  EXPECT_STREQ(out, "???");  // TEXTE has a to-text procedure but never uses it here
  int32_t r[4] = {1, -2, 300000, 4};
  bd_value rect = bd_value_null(dom(VAL_RECT));
  rect.null1 = 0;
  std::memcpy(rect.data1, r, 16);
  bd_value_to_text(out, &rect, 0);
  EXPECT_STREQ(out, "1 -2 300000 4");
  bd_value pt = bd_value_null(dom(VAL_POINT));
  pt.null1 = 0;
  std::memcpy(pt.data1, r, 8);
  bd_value_to_text(out, &pt, 0);
  EXPECT_STREQ(out, "1 -2");
  bd_value hm = raw(VAL_HM, le<uint32_t>(0));
  bd_value_to_text(out, &hm, 0);
  EXPECT_STREQ(out, "???");
  bd_value nul = bd_value_null(dom(VAL_TEXTE));
  bd_value_to_text(out, &nul, 0);
  EXPECT_STREQ(out, "NULL");
  bd_value_data_release(&id);
  bd_value_data_release(&tx);
}

TEST_F(value_test, WidthsCopiesAndPairs) {
  struct width_case {
    uint16_t define, width, size;
  } cases[] = {{VAL_CONN_1, 4, 18}, {VAL_CONN_N, 4, 18}, {VAL_CHOIX, 4, 18}, {VAL_UINT, 2, 14},
               {VAL_TS, 6, 22},     {VAL_RECT, 16, 42}, {VAL_DREAL, 8, 26}, {VAL_REAL, 8, 26},
               {VAL_UCHAR, 1, 12},  {VAL_IDENT, 4, 18}};
  for (auto &c : cases) {
    EXPECT_EQ(bd_value_width(dom(c.define)), c.width) << c.define;
    EXPECT_EQ(bd_value_size(dom(c.define)), c.size) << c.define;
  }
  bd_value pair = raw(VAL_DINT, le<int32_t>(10));
  pair.change = 1;
  pair.null2 = 0;
  int32_t old = 99;
  std::memcpy(pair.data2, &old, 4);
  bd_value orig;
  bd_value_take_original(&orig, &pair);
  EXPECT_EQ(orig.change, 0);
  EXPECT_EQ(orig.null1, 0);
  EXPECT_EQ(orig.domain, dom(VAL_DINT));
  EXPECT_EQ(std::memcmp(orig.data1, &old, 4), 0);
  bd_value_take_original(&pair, &pair);  // in place
  EXPECT_EQ(std::memcmp(pair.data1, &old, 4), 0);
  pair.null2 = 1;
  bd_value_take_original(&pair, &pair);
  EXPECT_NE(pair.null1, 0);
  bd_value copy;
  bd_value_copy(&copy, &orig);
  EXPECT_EQ(std::memcmp(&copy, &orig, sizeof copy), 0);
  bd_value dup;
  bd_call_dupl(&dup, &orig);  // hook 25's default is the copy
  EXPECT_EQ(bd_value_compare(&dup, &orig), 0);
}

TEST_F(value_test, UnshareKeepsReferenceCountsBelowTheLimit) {
  struct unshare_case {
    int refs;
    uint16_t limit;
    bool copied;
    int old_after, new_after;
  } cases[] = {
      {250, 200, true, 250, 1},           // a fresh copy with one reference
      {150, 200, false, 151, 151},        // one more reference
      {200, 200, false, 201, 201},        // at the limit still shared
      {250, 0x8000 | 100, true, 249, 2},  // the bit-15 variant
      {101, 0x8000 | 100, true, 100, 2},
      {1, 0x8000, true, 0, 2},            // the last reference goes only after the copy
  };
  for (auto &c : cases) {
    SCOPED_TRACE(std::to_string(c.refs) + " refs, limit " + std::to_string(c.limit));
    bd_value v = text("shared", VAL_CHAINE);
    mm_handle h = v.h1();
    for (int i = 1; i < c.refs; ++i) mm_addref(h);
    bd_value_unshare(&v, c.limit);
    EXPECT_EQ(v.h1() != h, c.copied);
    if (c.old_after) {
      EXPECT_EQ(mm_refcount(h), c.old_after);
    }
    EXPECT_EQ(mm_refcount(v.h1()), c.new_after);
    char out[VAL_TEXT_SIZE];
    bd_value_to_text(out, &v, 0);
    EXPECT_STREQ(out, "shared");
    if (c.copied) {
      for (int i = 0; i < c.new_after; ++i) mm_free(v.h1(), 0);
      for (int i = 0; i < c.old_after; ++i) mm_free(h, 0);
    } else {
      for (int i = 0; i < c.new_after; ++i) mm_free(h, 0);
    }
  }
  // NULL values and types without out-of-line data are left alone.
  bd_value n = bd_value_null(dom(VAL_CHAINE));
  bd_value_unshare(&n, 200);
  bd_value k = u32(7);
  bd_value_unshare(&k, 0);
  EXPECT_EQ(k.h1(), 7u);
}

TEST_F(value_test, AddrefAndReleaseOnlyForHandlesAndOccurrences) {
  bd_value t = text("x", VAL_CHAINE);
  bd_value_data_addref(&t);
  EXPECT_EQ(mm_refcount(t.h1()), 2);
  bd_value_data_release(&t);
  EXPECT_EQ(mm_refcount(t.h1()), 1);
  // A CONN_1 value counts its occurrence handle the same way.
  mm_handle h = mm_alloc(1, 8);
  bd_value o = occ(h);
  bd_value_data_addref(&o);
  EXPECT_EQ(mm_refcount(h), 2);
  bd_value_data_release(&o);
  EXPECT_EQ(mm_refcount(h), 1);
  // Plain numbers, NULL values and other connectors: nothing.
  bd_value n = u32(h);
  bd_value_data_addref(&n);
  bd_value cn = bd_value_u32(dom(VAL_CONN_N), h);
  bd_value_data_addref(&cn);
  bd_value nt = t;
  nt.null1 = 1;
  bd_value_data_release(&nt);
  EXPECT_EQ(mm_refcount(h), 1);
  EXPECT_EQ(mm_refcount(t.h1()), 1);
  mm_free(h, 0);
  bd_value_data_release(&t);
  bd_value none = occ(0);
  EXPECT_NE(none.null1, 0);
  bd_value_data_addref(&none);
}

}  // namespace

namespace {

TEST_F(value_test, ResolverBindsTheValueProceduresByNumber) {
  struct proc_case {
    uint16_t number;
    schema_proc fn;
  } cases[] = {
      {4, reinterpret_cast<schema_proc>(uchar_to_str)},   {6, reinterpret_cast<schema_proc>(uint_to_str)},
      {19, reinterpret_cast<schema_proc>(str_to_chaine)}, {44, reinterpret_cast<schema_proc>(valid_ident)},
      {48, reinterpret_cast<schema_proc>(cmp_chaine)},    {49, reinterpret_cast<schema_proc>(like_chaine)},
      {50, reinterpret_cast<schema_proc>(cmp_conn_1)},    {56, reinterpret_cast<schema_proc>(cmp_nocase)},
      {78, reinterpret_cast<schema_proc>(ts_to_str)},     {80, reinterpret_cast<schema_proc>(valid_ts_car)},
      {97, reinterpret_cast<schema_proc>(cc_no_comp_to_str)},
      // Screen and application procedures, and numbers past the table.
      {0, nullptr},  {3, nullptr},  {51, nullptr},  {81, nullptr},  {96, nullptr},  {213, nullptr},  {9999, nullptr},
  };
  for (auto &c : cases) EXPECT_EQ(bd_proc_resolver(c.number), c.fn) << c.number;
  // Through the loaded set: the TYPE records reach their functions.
  EXPECT_EQ(bd_type_proc(dom(VAL_UINT), schema_col::TYPE::pmto_str), reinterpret_cast<schema_proc>(uint_to_str));
  EXPECT_EQ(bd_type_proc(dom(VAL_IDENT), schema_col::TYPE::pmcmp_like), reinterpret_cast<schema_proc>(like_chaine));
  EXPECT_EQ(bd_type_proc(dom(VAL_CONN_1), schema_col::TYPE::pmcmp_physique),
            reinterpret_cast<schema_proc>(cmp_conn_1));
  EXPECT_EQ(bd_type_proc(dom(VAL_HM), schema_col::TYPE::pmto_str), nullptr);
  EXPECT_EQ(bd_type_proc(0, schema_col::TYPE::pmto_str), nullptr);
}

// bd_read_attrs / bd_write_attrs run at once outside a compilation and
// compile into a program inside one.
TEST_F(value_test, ReadAndWriteSeveralAttributes) {
  uint32_t w = rel("w"), nom = attr(w, "nom"), pere = attr(w, "le_pere");
  bd_value a, b;
  bd_tx_begin();
  bd_call_ajouter(&a, w);
  bd_call_ajouter(&b, w);
  bd_tx_end();
  bd_value name = text("haut"), link = occ(a.h1());
  bd_write_attrs(&b, {{qp_rec(nom), &name}, {qp_rec(pere), &link}, {qp_arg(), &name}});
  bd_value got_name, got_link;
  bd_read_attrs(&b, {{qp_rec(nom), &got_name}, {qp_rec(pere), &got_link}});
  char out[VAL_TEXT_SIZE];
  bd_value_to_text(out, &got_name, 0);
  EXPECT_STREQ(out, "haut");
  EXPECT_EQ(got_link.null1, 0);
  EXPECT_EQ(got_link.h1(), a.h1());
  // Compiled: the words are arguments of the program.
  qp_handle prog = 0;
  qp_begin(&prog);
  bd_read_attrs(bd_arg(0), {{qp_rec(nom), bd_arg(1)}, {qp_rec(pere), bd_arg(2)}});
  qp_end();
  ASSERT_NE(prog, 0u);
  bd_value n2 = bd_value_null(0), l2 = bd_value_null(0);
  qp_run_once(prog, &b, &n2, &l2);
  EXPECT_EQ(bd_value_compare(&n2, &got_name), 0);
  EXPECT_EQ(l2.h1(), a.h1());
  qp_free(prog);
}

}  // namespace
