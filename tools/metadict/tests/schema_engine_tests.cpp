// The data base engine on the shipped data flow schema: an instance of it
// is created, one occurrence of every relation is added, every stored
// reference and choice is linked (to an occurrence of its own, so that no
// single-valued link is shared), the links are seen from the other side,
// and everything is deleted again.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "base/env.h"
#include "base/mm.h"
#include "base/txt.h"
#include "db/bd.h"
#include "db/bd_group.h"
#include "db/bd_procs.h"
#include "db/schema_access.h"
#include "db/schema_lookup.h"
#include "db/schema_set.h"
#include "platform/kernel.h"

const pf_resource_set *zav_app_resources();

namespace {

using namespace schema_col;

bd_event_fn g_prev_checks = nullptr;
void no_checks() {}

class schema_engine : public ::testing::Test {
 protected:
  void SetUp() override {
    pf_resources_set(zav_app_resources());
    err_code code = err_protect([&] {
      env_module_init();
      mm_module_init();
      schema_registry_init();
      started_ = true;
      bd_group_init();
      txt_module_init();
      env_linebreak_init();
      set_ = schema_set_load(1000, bd_proc_resolver, nullptr);
      inst_ = bd_db_create(0);
    });
    ASSERT_EQ(code, 0) << "the engine did not start on the schema";
    // The occurrences of the smoke run leave mandatory values and keys
    // unset: the commit's integrity checks have tests of their own.
    bd_hook_install_as(BD_HOOK_COMMIT_CHECKS, no_checks, &g_prev_checks);
  }
  void TearDown() override {
    if (started_) {
      bd_hook_install_as(BD_HOOK_COMMIT_CHECKS, g_prev_checks, static_cast<bd_event_fn *>(nullptr));
      err_code code = err_protect([&] {
        while (!bd_instance_list().empty()) bd_call_db_destroy(bd_instance_list().back());
        env_linebreak_term();
        txt_module_term();
        bd_group_term();
        schema_registry_term();
        mm_module_term();
        env_module_term();
      });
      EXPECT_EQ(code, 0);
    }
    pf_resources_clear();
  }
  static bd_value occ(mm_handle h) { return bd_value_occ(h); }
  // A new occurrence whose identifying key's text components get values
  // of their own (a key with no owner is one index over the relation).
  static mm_handle create(uint32_t comp) {
    static unsigned serial = 0;
    bd_value o;
    bd_call_ajouter(&o, comp);
    mm_handle h = o.h1();
    for (uint32_t m : sc_list(schema_relation_ident_key(comp), COLL::ppmattr_coll)) {
      uint32_t a = sc32(m, ATTR_COLL::pmattr);
      std::string t = type_of(a);
      if (t != "IDENT" && t != "CHAINE" && t != "TEXTE") continue;
      bd_value v = bd_value_text(sc32(a, ATTR::pmtype), ("n" + std::to_string(++serial)).c_str());
      bd_value w = bd_value_occ(h);
      bd_call_modifier(&w, a, &v);
    }
    return h;
  }
  static std::string type_of(uint32_t attr) { return sc_str(sc32(attr, ATTR::pmtype), TYPE::nom); }
  bool started_ = false;
  schema_set_handle set_ = 0;
  uint32_t inst_ = 0;
};

TEST_F(schema_engine, EveryRelationAddedLinkedAndDeleted) {
  std::vector<uint32_t> comps;
  schema_table_ptrs(set_, T_COMP, &comps);
  ASSERT_EQ(comps.size(), 62u);
  struct made_link {
    mm_handle from, to;
    uint32_t back;  // the attribute that sees the link from the target
  };
  std::vector<mm_handle> all;
  std::vector<made_link> links;
  err_code code = err_protect([&] {
    bd_tx_begin();
    std::map<uint32_t, mm_handle> first;
    for (uint32_t c : comps) all.push_back(first[c] = create(c));
    for (uint32_t c : comps) {
      for (uint32_t a : sc_list(c, COMP::ppmattr)) {
        std::string t = type_of(a);
        if (!((t == "CONN_1" && sc32(a, ATTR::pm_cle)) || t == "CHOIX")) continue;
        // The direction to the target: the reference's own, or for a
        // choice the opposite of the group's first direction.
        uint32_t d = sc32(a, ATTR::pmdir), back = 0, target = 0;
        if (t == "CHOIX") {
          uint32_t g = sc_list(sc32(a, ATTR::pmcoll_dir_role), COLL_DIR::ppmdir)[0];
          target = sc32(g, DIR::pmcomp_orig);
          back = sc32(g, DIR::pmattr);
        } else {
          target = sc32(d, DIR::pmcomp_dest);
          back = sc32(sc32(d, DIR::pmdir_dest), DIR::pmattr);
          if (!back) back = sc32(sc32(d, DIR::pmcoll_dir), COLL_DIR::pmattr_role);  // seen by a role
        }
        mm_handle to = create(target);
        all.push_back(to);
        bd_value o = occ(first[c]), v = occ(to);
        bd_call_modifier(&o, a, &v);
        links.push_back({first[c], to, back});
      }
    }
    bd_tx_end();
  });
  if (code) {
    for (int32_t i = 0; i < bd_violation_count(); ++i) {
      bd_violation v = bd_violation_at(i);
      ADD_FAILURE() << "violation " << v.code << " on " << sc_str(v.relation, COMP::nom)
                    << (v.key ? " key " + std::to_string(sc16(v.key, COLL::numero)) : std::string());
    }
  }
  ASSERT_EQ(code, 0) << "adding and linking failed";
  EXPECT_GT(links.size(), 150u);
  for (const made_link &l : links) {
    uint32_t n = 0;
    bd_value o = occ(l.to);
    EXPECT_EQ(err_protect([&] { bd_link_count(&o, l.back, &n); }), 0);
    EXPECT_EQ(n, 1u) << sc_str(sc32(l.back, ATTR::pmcomp), COMP::nom) << "." << sc_str(l.back, ATTR::nom);
  }
  code = err_protect([&] {
    bd_tx_begin();
    for (mm_handle h : all) {
      bd_value o = occ(h);
      if (bd_occ_state(&o) == 1) bd_call_detruire(&o);
    }
    bd_tx_end();
  });
  ASSERT_EQ(code, 0) << "deleting failed";
  for (mm_handle h : all) {
    bd_value o = occ(h);
    EXPECT_NE(bd_occ_state(&o), 1);
  }
}

}  // namespace
