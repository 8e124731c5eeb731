// Tests of the schema arena: loading the test schemas' resources, binding
// every field kind into arena offsets, the list area, the procedure table,
// and unbinding back to the stored bytes; refusal of malformed resources.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/err.h"
#include "db/schema_arena.h"
#include "platform/kernel.h"

const pf_resource_set *zav_mini_resources();

namespace {

std::vector<uint8_t> resource(uint16_t id) {
  HRSRC r = FindResource(PF_PROGRAM_INSTANCE, MAKEINTRESOURCE(id), MAKEINTRESOURCE(1000));
  if (!r) return {};
  HGLOBAL h = LoadResource(PF_PROGRAM_INSTANCE, r);
  const uint8_t *p = static_cast<const uint8_t *>(LockResource(h));
  std::vector<uint8_t> v(p, p + SizeofResource(PF_PROGRAM_INSTANCE, r));
  GlobalUnlock(h);
  FreeResource(h);
  return v;
}

// Distinct functions for a few procedure numbers; null for the others.
void f0() {}
void f50() {}
schema_proc resolve(uint16_t n) { return n == 0 ? f0 : n == 50 ? f50 : nullptr; }

enum : unsigned { T_ATTR = 1, T_ATTR_COLL = 2, T_COMP = 10, T_PROC = 24, T_TYPE = 27 };

class schema_arena_test : public ::testing::Test {
 protected:
  schema_arena a;
  void SetUp() override { pf_resources_set(zav_mini_resources()); }
  void TearDown() override { pf_resources_clear(); }

  uint32_t rec(unsigned t, unsigned i) { return a.desc[t].first + i * a.desc[t].size; }
  std::string text_at(uint32_t off) { return std::string(reinterpret_cast<const char *>(&a.bytes[off])); }
  // The ATTR record of relation row c named nom.
  uint32_t attr(unsigned c, const char *nom) {
    for (unsigned i = 0; i < a.desc[T_ATTR].count; ++i) {
      uint32_t r = rec(T_ATTR, i);
      if (schema_get32(a, r + 18) == rec(T_COMP, c) && text_at(schema_get32(a, r + 76)) == nom) return r;
    }
    ADD_FAILURE() << nom;
    return 0;
  }
};

TEST_F(schema_arena_test, UnbindGivesTheResourcesBack) {
  for (uint16_t id : {1000, 2000}) {
    schema_arena_load(id, &a);
    std::vector<std::vector<uint8_t>> before;
    for (unsigned i = 0; i < a.n + 3u; ++i) before.push_back(resource(static_cast<uint16_t>(id + i)));
    schema_arena_bind(&a, resolve);
    std::vector<std::vector<uint8_t>> after = schema_arena_unbind(a);
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < after.size(); ++i) EXPECT_EQ(after[i], before[i]) << id + i;
  }
}

TEST_F(schema_arena_test, FieldKindsBindToArenaOffsets) {
  schema_arena_load(1000, &a);
  ASSERT_EQ(a.n, 40u);
  EXPECT_EQ(a.desc[35].first, 0u);  // empty tables have no place
  EXPECT_EQ(a.desc[35].end, 0u);
  schema_arena_bind(&a, resolve);
  // STRING: the first character, its length byte before it.
  uint32_t nom = schema_get32(a, rec(T_COMP, 1) + 50);
  EXPECT_EQ(text_at(nom), "t");
  EXPECT_EQ(a.bytes[nom - 1], 1);
  // P: the record; none (0xFFFF) is 0.
  uint32_t code = attr(1, "code");
  EXPECT_EQ(schema_get32(a, code + 18), rec(T_COMP, 1));
  EXPECT_EQ(schema_get32(a, code + 26), 0u);                       // no direction
  EXPECT_EQ(schema_get32(a, rec(T_COMP, 1) + 44), attr(1, "cle"));  // pmcle
  // PP: the first element, the count before it; elements are records.
  uint32_t l = schema_get32(a, code + 30);                         // ppmattr_coll
  ASSERT_EQ(schema_get16(a, l - 2), 1u);
  uint32_t ac = schema_get32(a, l);
  EXPECT_EQ(schema_arena_table_of(a, ac), static_cast<int>(T_ATTR_COLL));
  EXPECT_EQ(schema_get32(a, ac + 4), code);                        // pmattr points back
  // The empty list at offset 0 of the list area.
  uint32_t none = schema_get32(a, attr(1, "texte") + 30);
  EXPECT_EQ(none, a.desc[41].first + 2);
  EXPECT_EQ(schema_get16(a, none - 2), 0u);
  // An empty string is the string at offset 0.
  EXPECT_EQ(schema_get32(a, rec(T_COMP, 1) + 58), a.desc[40].first + 1);  // oracle
  EXPECT_EQ(text_at(schema_get32(a, rec(T_COMP, 1) + 58)), "");
  // P PROC and PROC: CONN_1 compares with procedure 50, whose function
  // column keeps its number and binds through the procedure table.
  uint32_t p50 = schema_get32(a, rec(T_TYPE, 9) + 8);
  EXPECT_EQ(p50, rec(T_PROC, 50));
  EXPECT_EQ(schema_get32(a, p50 + 44), 50u << 16);
  ASSERT_GT(a.procs.size(), 50u);
  EXPECT_EQ(a.procs[50], &f50);
  EXPECT_EQ(a.procs[0], &f0);
  EXPECT_EQ(a.procs[1], nullptr);
  EXPECT_EQ(text_at(schema_get32(a, p50 + 40)), "cmp_conn_1");
}

TEST_F(schema_arena_test, WithoutResolverProceduresStayNull) {
  schema_arena_load(1000, &a);
  schema_arena_bind(&a, nullptr);
  for (schema_proc p : a.procs) EXPECT_EQ(p, nullptr);
}

// A one-table set: N = 1, table 0 with one field of kind kind (parameter
// param) and one record holding value; an empty string area and list area.
struct tiny_set {
  std::vector<uint8_t> header, table, strings{0, 0}, lists{0, 0};
  std::vector<pf_resource> res;
  pf_resource_set set{};
  tiny_set(uint16_t kind, uint16_t param, uint32_t value, uint16_t count = 1) {
    auto p16 = [](std::vector<uint8_t> &b, uint32_t v) { b.push_back(uint8_t(v)), b.push_back(uint8_t(v >> 8)); };
    p16(header, 1);
    for (int i = 0; i < 3; ++i) {
      size_t d = header.size();
      header.resize(d + 22, 0);
      header[d] = i == 0;
      header[d + 6] = i == 0 ? uint8_t(count) : 1;
      header[d + 8] = i == 0 ? 4 : 0;
    }
    p16(header, kind), p16(header, param);
    for (uint16_t i = 0; i < count; ++i) p16(table, value & 0xFFFF), p16(table, value >> 16);
    res = {{1000, 500, uint32_t(header.size()), header.data()},
           {1000, 501, uint32_t(table.size()), table.data()},
           {1000, 502, 2, strings.data()},
           {1000, 503, 2, lists.data()}};
    set = {res.data(), uint32_t(res.size())};
    pf_resources_set(&set);
  }
};

TEST_F(schema_arena_test, MalformedResourcesRaise) {
  // Missing set.
  EXPECT_EQ(err_protect([&] { schema_arena_load(4000, &a); }), 0x0300);
  struct { uint16_t kind, param; uint32_t value; bool ok; } cases[] = {
      {9, 0, 0x00000000, true},    // record 0 of table 0
      {9, 0, 0xFFFF0000, true},    // none
      {9, 0, 0x00010000, false},   // index past the table
      {9, 7, 0x00000000, false},   // no table 7
      {14, 0, 0x00000000, true},
      {14, 0, 0x00000001, false},  // the string area is not a record table
      {8, 0, 0, true},
      {8, 0, 2, false},            // past the string area
      {10, 0, 0, true},
      {10, 0, 1, false},           // a list must fit the area
      {12, 0, 0x00070000, true},   // procedure numbers are not checked
  };
  for (auto &c : cases) {
    tiny_set s(c.kind, c.param, c.value);
    int code = err_protect([&] {
      schema_arena_load(500, &a);
      schema_arena_bind(&a, nullptr);
    });
    EXPECT_EQ(code, c.ok ? 0 : 0x0300) << c.kind << " " << c.value;
    if (c.ok) {
      EXPECT_EQ(schema_arena_unbind(a)[1], s.table) << c.kind << " " << c.value;
    }
  }
  // A table resource whose size is not count x size.
  tiny_set s(3, 0, 0, 2);
  s.res[1].size = 4;
  EXPECT_EQ(err_protect([&] { schema_arena_load(500, &a); }), 0x0300);
}

}  // namespace
