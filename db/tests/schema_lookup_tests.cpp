// Tests of the schema lookups on the test schema "mini": by name and id,
// attribute names, coded values, identifying keys, role directions and
// schema_key_matching, with the raising forms.
#include <gtest/gtest.h>

#include <cstring>

#include "base/err.h"
#include "db/schema_lookup.h"
#include "db/schema_set.h"
#include "platform/kernel.h"

const pf_resource_set *zav_mini_resources();

namespace {

class schema_lookup_test : public ::testing::Test {
 protected:
  const schema_arena *a = nullptr;
  uint32_t t = 0, u = 0, v = 0, projet = 0;
  void SetUp() override {
    pf_resources_set(zav_mini_resources());
    schema_registry_init();
    schema_set_load(1000, nullptr, nullptr);
    a = schema_current();
    t = schema_relation_by_name("t");
    u = schema_relation_by_name("u");
    v = schema_relation_by_name("v");
    projet = schema_relation_by_name("projet");
  }
  void TearDown() override {
    schema_registry_term();
    pf_resources_clear();
  }
  uint32_t attr(uint32_t comp, const char *name) { return schema_relation_attr_by_name(comp, name); }
  std::string nom(uint32_t rec, uint32_t col) { return reinterpret_cast<const char *>(&a->bytes[schema_get32(*a, rec + col)]); }
};

TEST_F(schema_lookup_test, RelationsAndAttributes) {
  ASSERT_NE(t, 0u);
  EXPECT_EQ(schema_get32(*a, t + 54), 2100u);
  EXPECT_EQ(schema_relation_by_name("T"), 0u);  // exact bytes
  EXPECT_EQ(schema_relation_by_id(2100), t);
  EXPECT_EQ(schema_relation_by_id(0), 0u);
  EXPECT_EQ(schema_relation_by_id_or_raise(41600), projet);
  EXPECT_EQ(err_protect([] { schema_relation_by_id_or_raise(9); }), 0x1001);
  uint32_t code = attr(t, "code");
  ASSERT_NE(code, 0u);
  EXPECT_EQ(schema_attribute_by_id(t, 2103), code);
  EXPECT_EQ(schema_attribute_by_id(projet, 2103), 0u);  // only that relation's
  EXPECT_EQ(schema_attribute_by_id(0, 2103), code);
  EXPECT_EQ(schema_attribute_by_id_or_raise(2103), code);
  EXPECT_EQ(err_protect([] { schema_attribute_by_id_or_raise(1); }), 0x1001);
  // Every relation has its cle: one name entry lists all eight.
  uint32_t cle = schema_attr_name_find("cle");
  ASSERT_NE(cle, 0u);
  EXPECT_EQ(schema_get16(*a, schema_get32(*a, cle) - 2), 8u);
  EXPECT_EQ(schema_attr_of_relation(u, cle), attr(u, "cle"));
  EXPECT_EQ(schema_attr_name_find("Cle"), 0u);
  uint32_t ts = schema_domain_by_name("TS");
  ASSERT_NE(ts, 0u);
  EXPECT_EQ(schema_get16(*a, ts + 2), 31u);
  uint32_t ouvert = schema_coded_value_by_transfer_no(11002);
  EXPECT_EQ(schema_get32(*a, ouvert + 12), 1u);
  EXPECT_EQ(err_protect([] { schema_coded_value_by_transfer_no(4); }), 0x1001);
}

TEST_F(schema_lookup_test, KeysAndRoles) {
  uint32_t key = schema_relation_ident_key(t);
  ASSERT_NE(key, 0u);
  EXPECT_EQ(schema_relation_ident_key(v), 0u);
  EXPECT_EQ(schema_attr_in_ident_key(attr(t, "code")), 1);
  EXPECT_EQ(schema_attr_in_ident_key(attr(t, "num")), 0);
  EXPECT_EQ(schema_attr_in_ident_key(attr(v, "cible")), 0);  // v has no identifying key
  // The role group's directions start at its targets, on their link
  // attributes, and lead back to v.
  for (uint32_t target : {t, u}) {
    uint32_t role = schema_role_direction(attr(v, "cible"), target);
    ASSERT_NE(role, 0u);
    EXPECT_EQ(schema_get32(*a, role + 28), attr(target, "les_v"));  // pmattr
    EXPECT_EQ(schema_get32(*a, role + 8), v);                       // pmcomp_dest
  }
  EXPECT_EQ(schema_role_direction(attr(v, "cible"), v), 0u);
  EXPECT_EQ(schema_role_direction(attr(v, "cible"), projet), 0u);

  uint32_t code = attr(t, "code"), num = attr(t, "num"), prio = attr(t, "prio"), dt = attr(t, "dt");
  // The identifying key sorts the t of a projet: the index whose
  // direction is the opposite of projet.les_t's; the parent component is
  // not ordered.
  EXPECT_EQ(schema_key_matching(attr(projet, "les_t"), {{code, 1}}), key);
  EXPECT_EQ(schema_key_matching(0, {{code, 1}}), 0u);
  uint32_t by_num = schema_key_matching(0, {{num, 1}});
  ASSERT_NE(by_num, 0u);
  EXPECT_EQ(schema_get16(*a, by_num + 22), 2u);
  uint32_t by_prio = schema_key_matching(0, {{prio, 1}, {dt, 2}});
  ASSERT_NE(by_prio, 0u);
  EXPECT_EQ(schema_get16(*a, by_prio + 0), 2u);  // duplicate
  EXPECT_EQ(schema_key_matching(0, {{prio, 1}}), 0u);                 // pairs end early
  EXPECT_EQ(schema_key_matching(0, {{prio, 1}, {dt, 2}, {num, 3}}), 0u);  // more pairs
  EXPECT_EQ(schema_key_matching(0, {{prio, 1}, {dt, 1}}), 0u);        // position differs
  EXPECT_EQ(schema_key_matching(0, {{prio, 1}, {dt, 2}, {0, 0}, {num, 3}}), by_prio);  // ended by null
  EXPECT_EQ(schema_key_matching(0, {}), 0u);
}

}  // namespace
