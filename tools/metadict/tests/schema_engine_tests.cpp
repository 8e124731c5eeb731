// The data base engine on the shipped data flow schema, with the commit's
// integrity checks: an instance of it is created; one occurrence of every
// relation is added with its mandatory values and links (and the
// occurrences those links lead to, with theirs), every stored reference
// and choice is linked (to an occurrence of its own, so that no
// single-valued link is shared), the links are seen from the other side,
// and everything is deleted again. Leaving out any one mandatory link
// makes the commit fail with that link's 274 alone.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/env.h"
#include "base/mm.h"
#include "base/txt.h"
#include "base/tab.h"
#include "db/bd.h"
#include "db/bd_copy.h"
#include "db/bd_group.h"
#include "db/bd_procs.h"
#include "db/schema_access.h"
#include "db/schema_lookup.h"
#include "db/schema_set.h"
#include "platform/kernel.h"

const pf_resource_set *zav_app_resources();

namespace {

using namespace schema_col;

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
    projet_ = schema_relation_by_name("projet");
  }
  void TearDown() override {
    if (started_) {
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
  static std::string type_of(uint32_t attr) { return sc_str(sc32(attr, ATTR::pmtype), TYPE::nom); }
  static std::string name_of(uint32_t attr) {
    return std::string(sc_str(sc32(attr, ATTR::pmcomp), COMP::nom)) + "." + sc_str(attr, ATTR::nom);
  }
  static void set(mm_handle h, uint32_t attr, const bd_value &v) {
    bd_value o = occ(h), w = v;
    bd_call_modifier(&o, attr, &w);
  }

  // A new occurrence whose identifying key's text components and whose
  // mandatory values get values of their own (a key with no owner is one
  // index over the relation).
  static mm_handle create(uint32_t comp) {
    static unsigned serial = 0;
    bd_value o;
    bd_call_ajouter(&o, comp);
    mm_handle h = o.h1();
    std::set<uint32_t> keyed;
    for (uint32_t m : sc_list(schema_relation_ident_key(comp), COLL::ppmattr_coll)) keyed.insert(sc32(m, ATTR_COLL::pmattr));
    for (uint32_t a : sc_list(comp, COMP::ppmattr)) {
      bool mandatory = (sc16(a, ATTR::sequence) & BD_SEQ_STORED) && sc16(a, ATTR::is_mandatory);
      if (!mandatory && !keyed.count(a)) continue;
      std::string t = type_of(a);
      uint32_t type = sc32(a, ATTR::pmtype);
      if (t == "IDENT" || t == "CHAINE" || t == "TEXTE") {
        set(h, a, bd_value_text(type, ("n" + std::to_string(++serial)).c_str()));
      } else if (t == "UINT") {
        set(h, a, bd_value_u16(type, 10));
      } else if (t == "DOMAINE") {
        sc_list_view coded = sc_list(a, ATTR::ppmval_possible);
        set(h, a, bd_value_u32(type, coded.count ? sc32(coded[0], DOMAINE::valeur) : sc32(comp, COMP::numero)));
      } else if (mandatory) {
        ADD_FAILURE() << name_of(a) << ": no test value for a mandatory " << t;
      }
    }
    return h;
  }

  // The mandatory links of a relation: stored references whose direction
  // has a minimum, choices whose role group has one.
  static std::vector<uint32_t> mandatory_links(uint32_t comp) {
    std::vector<uint32_t> out;
    for (uint32_t a : sc_list(comp, COMP::ppmattr)) {
      std::string t = type_of(a);
      if ((t == "CONN_1" && sc32(a, ATTR::pm_cle) && sc16(sc32(a, ATTR::pmdir), DIR::card_min)) ||
          (t == "CHOIX" && sc16(sc32(a, ATTR::pmcoll_dir_role), COLL_DIR::min)))
        out.push_back(a);
    }
    return out;
  }

  // The relation a stored reference or choice leads to (for a choice, the
  // first of its group) and the attribute that sees the link from there.
  struct link_end {
    uint32_t target, back;
  };
  static link_end end_of(uint32_t a) {
    if (type_of(a) == "CHOIX") {
      uint32_t g = sc_list(sc32(a, ATTR::pmcoll_dir_role), COLL_DIR::ppmdir)[0];
      return {sc32(g, DIR::pmcomp_orig), sc32(g, DIR::pmattr)};
    }
    uint32_t d = sc32(a, ATTR::pmdir);
    uint32_t back = sc32(sc32(d, DIR::pmdir_dest), DIR::pmattr);
    if (!back) back = sc32(sc32(d, DIR::pmcoll_dir), COLL_DIR::pmattr_role);  // seen by a role
    return {sc32(d, DIR::pmcomp_dest), back};
  }

  // An occurrence of comp with its mandatory links but `skip`, each to an
  // occurrence made the same way; the project links of one such tree go
  // to one project. Every occurrence made is appended to *made.
  mm_handle make(uint32_t comp, uint32_t skip, mm_handle *project, std::vector<mm_handle> *made, int depth = 0) {
    if (depth > 8) {
      ADD_FAILURE() << "the mandatory links of " << sc_str(comp, COMP::nom) << " go round in a circle";
      return 0;
    }
    if (comp == projet_ && *project) return *project;
    mm_handle h = create(comp);
    made->push_back(h);
    if (comp == projet_) *project = h;
    for (uint32_t a : mandatory_links(comp)) {
      if (a == skip) continue;
      mm_handle to = make(end_of(a).target, 0, project, made, depth + 1);
      set(h, a, occ(to));
    }
    return h;
  }

  // The violations of the last commit as "code relation.attribute".
  static std::vector<std::string> violations() {
    std::vector<std::string> out;
    for (int32_t i = 0; i < bd_violation_count(); ++i) {
      bd_violation v = bd_violation_at(i);
      out.push_back(std::to_string(v.code) + " " + sc_str(v.relation, COMP::nom) +
                    (v.attr ? std::string(".") + sc_str(v.attr, ATTR::nom) : std::string()) +
                    (v.key ? " key " + std::to_string(sc16(v.key, COLL::numero)) : std::string()));
    }
    return out;
  }

  bool started_ = false;
  schema_set_handle set_ = 0;
  uint32_t inst_ = 0;
  uint32_t projet_ = 0;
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
    // Each occurrence made here, and each link target below, is the root
    // of a tree of its own with its own project, so that the counts seen
    // from the targets are those of the links made here.
    for (uint32_t c : comps) {
      mm_handle project = 0;
      first[c] = make(c, 0, &project, &all);
    }
    for (uint32_t c : comps) {
      for (uint32_t a : sc_list(c, COMP::ppmattr)) {
        std::string t = type_of(a);
        if (!((t == "CONN_1" && sc32(a, ATTR::pm_cle)) || t == "CHOIX")) continue;
        link_end e = end_of(a);
        mm_handle project = 0;
        mm_handle to = make(e.target, 0, &project, &all);
        set(first[c], a, occ(to));
        links.push_back({first[c], to, e.back});
      }
    }
    bd_tx_end();
  });
  if (code) {
    for (const std::string &v : violations()) ADD_FAILURE() << "violation " << v;
  }
  ASSERT_EQ(code, 0) << "adding and linking failed";
  EXPECT_GT(links.size(), 150u);
  for (const made_link &l : links) {
    uint32_t n = 0;
    bd_value o = occ(l.to);
    EXPECT_EQ(err_protect([&] { bd_link_count(&o, l.back, &n); }), 0);
    EXPECT_EQ(n, 1u) << name_of(l.back);
  }
  code = err_protect([&] {
    bd_tx_begin();
    for (mm_handle h : all) {
      bd_value o = occ(h);
      if (bd_occ_state(&o) == 1) bd_call_detruire(&o);
    }
    bd_tx_end();
  });
  if (code) {
    for (const std::string &v : violations()) ADD_FAILURE() << "violation " << v;
  }
  ASSERT_EQ(code, 0) << "deleting failed";
  for (mm_handle h : all) {
    bd_value o = occ(h);
    EXPECT_NE(bd_occ_state(&o), 1);
  }
}

// Every relation on its own: an occurrence made with its mandatory links
// commits; made without any one of them, the commit fails with 274 for
// that link and nothing else, and nothing of it is left.
TEST_F(schema_engine, EachMandatoryLinkIsNeededAtCommit) {
  std::vector<uint32_t> comps;
  schema_table_ptrs(set_, T_COMP, &comps);
  unsigned left_out = 0;
  for (uint32_t c : comps) {
    std::string rel = sc_str(c, COMP::nom);
    std::vector<mm_handle> made;
    err_code code = err_protect([&] {
      bd_tx_begin();
      mm_handle project = 0;
      make(c, 0, &project, &made);
      bd_tx_end();
    });
    EXPECT_EQ(code, 0) << rel << " with its mandatory links";
    if (code) {
      for (const std::string &v : violations()) ADD_FAILURE() << rel << ": violation " << v;
    }
    for (uint32_t a : mandatory_links(c)) {
      std::vector<mm_handle> partial;
      code = err_protect([&] {
        bd_tx_begin();
        mm_handle project = 0;
        make(c, a, &project, &partial);
        bd_tx_end();
      });
      EXPECT_EQ(code, BD_ERR_VIOLATIONS) << name_of(a) << " left out";
      EXPECT_EQ(violations(), std::vector<std::string>{"274 " + name_of(a)}) << name_of(a) << " left out";
      for (mm_handle h : partial) {
        bd_value o = occ(h);
        EXPECT_NE(bd_occ_state(&o), 1) << name_of(a) << " left out: the commit was rolled back";
      }
      ++left_out;
    }
  }
  // Each direction of the schema that is mandatory, and the one role group.
  EXPECT_EQ(left_out, 49u);
}

// File > New's copy of the project: the new model gets the open model's
// project alone, with its identity and values; its links to what was not
// copied are empty, its texts are shared with the source and outlive it,
// and every mark is 0 in both instances afterwards.
TEST_F(schema_engine, NewModelCopiesTheProject) {
  auto attr_named = [&](const char *n) { return schema_attr_of_relation(projet_, schema_attr_name_find(n)); };
  uint32_t domaine = schema_relation_by_name("domaine");
  uint32_t nom = attr_named("nom");
  uint32_t notice = attr_named("notice");
  uint32_t les_domaine = attr_named("les_domaine");
  mm_handle project = 0, dom = 0;
  std::vector<mm_handle> made;
  err_code code = err_protect([&] {
    bd_tx_begin();
    dom = make(domaine, 0, &project, &made);
    set(project, nom, bd_value_text(sc32(nom, ATTR::pmtype), "Projet source"));
    set(project, notice, bd_value_text(sc32(notice, ATTR::pmtype), "Une notice"));
    bd_tx_end();
  });
  ASSERT_EQ(code, 0) << testing::PrintToString(violations());
  ASSERT_NE(dom, 0u);
  uint32_t before = bd_db_occurrence_count(inst_);
  uint32_t target = 0;
  bd_copy_context ctx;
  code = err_protect([&] {
    target = bd_db_create(0);
    bd_db_select(inst_);
    bd_copy_map_init(&ctx, inst_, target, 0, 0);
    bd_copy_register_all(&ctx, projet_, 0);
    bd_copy_mark_axu(&ctx);
    bd_db_select(target);
    bd_tx_begin();
    bd_copy_run(&ctx);
    bd_db_select(target);
    bd_tx_end();
    bd_copy_map_free(&ctx);
  });
  ASSERT_EQ(code, 0) << testing::PrintToString(violations());
  EXPECT_EQ(ctx.failed, 0);
  EXPECT_EQ(bd_db_occurrence_count(inst_), before);
  ASSERT_EQ(bd_db_occurrence_count(target), 1u);
  bd_db_select(target);
  mm_handle copy;
  tab_read(*bd_rel_occ_table(projet_), 0, &copy, 1);
  std::string id_copy(reinterpret_cast<const char *>(bd_occ_identity(&copy)), 6);
  std::string id_source(reinterpret_cast<const char *>(bd_occ_identity(&project)), 6);
  EXPECT_EQ(id_copy, id_source);
  auto read = [](mm_handle h, uint32_t a) {
    bd_value o = bd_value_occ(h), v;
    bd_call_consulter(&o, a, &v);
    return v;
  };
  bd_value src_notice = read(project, notice), dst_notice = read(copy, notice);
  EXPECT_EQ(dst_notice.h1(), src_notice.h1());   // shared by reference
  EXPECT_STREQ(static_cast<const char *>(mm_deref(read(copy, nom).h1(), 0)), "Projet source");
  bd_value o = bd_value_occ(copy);
  uint32_t links = 0;
  bd_link_count(&o, les_domaine, &links);
  EXPECT_EQ(links, 0u);
  for (uint32_t inst : {inst_, target}) {
    bd_db_select(inst);
    std::vector<uint32_t> comps;
    schema_table_ptrs(set_, T_COMP, &comps);
    for (uint32_t c : comps) {
      mm_handle t = *bd_rel_occ_table(c);
      for (int32_t i = 0; t && i < tab_count(t); ++i) {
        mm_handle h;
        tab_read(t, i, &h, 1);
        bd_value v = bd_value_occ(h);
        EXPECT_EQ(bd_occ_get_mark(&v), 0) << sc_str(c, COMP::nom);
      }
    }
  }
  // The new model's texts outlive the open one.
  bd_call_db_destroy(inst_);
  bd_db_select(target);
  EXPECT_STREQ(static_cast<const char *>(mm_deref(read(copy, notice).h1(), 0)), "Une notice");
}

}  // namespace
