// The update engine's tables on the program's schema after the start-up's
// tool-tag fix-up: the attribute flags over attributes picked to hit each
// rule and both settings of the two options; the concept table's order
// (every copied reference points earlier, which the rule read from the
// directions does not give), its options, variants, counterparts, key
// descriptors, resolvers and option rows.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "db/bd.h"
#include "db/schema_access.h"
#include "db/schema_lookup.h"
#include "dictionary/uvo_rules.h"
#include "model/tests/common/app_fixture.h"
#include "repository/repo_attr_flags.h"
#include "repository/repo_concepts.h"

namespace app_test {
namespace {

using namespace schema_col;

class RepoTablesTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    if (HasFatalFailure()) return;
    load_schema();
    uvo_tool_tag_fixup();
    repo_attr_flags_build(&flags_, 0, 1);
  }
  repo_attr_flag_entry &of(const char *relation, const char *attribute) {
    uint32_t a = att(relation, attribute);
    EXPECT_NE(a, 0u) << relation << "." << attribute;
    repo_attr_flag_entry *e = repo_attr_flags(&flags_, a);
    static repo_attr_flag_entry none;
    return e ? *e : none;
  }
  repo_attr_flag_table flags_;
};

std::string name_of(uint32_t rec, uint32_t col) { return sc_str(rec, col); }

// Flags, each column a bit set or cleared: T transfer, P shared plain, L
// link, A written on addition, M written on modification; O owning, C
// cascade, R reported, Q mandatory reference, V value shown, S selected
// descent, D all descent, H parent path; i: a value index.
std::string letters(const repo_attr_flag_entry &e) {
  std::string s;
  auto put = [&](bool on, char c) { s += on ? c : '-'; };
  put(e.flags & REPO_AF_TRANSFER, 'T');
  put(e.flags & REPO_AF_SHARED_PLAIN, 'P');
  put(e.flags & REPO_AF_LINK, 'L');
  put(e.flags & REPO_AF_WRITE_ADD, 'A');
  put(e.flags & REPO_AF_WRITE_MODIFY, 'M');
  put(e.flags2 & REPO_AF2_OWNING, 'O');
  put(e.flags2 & REPO_AF2_CASCADE, 'C');
  put(e.flags2 & REPO_AF2_REPORTED, 'R');
  put(e.flags2 & REPO_AF2_MANDATORY_REF, 'Q');
  put(e.flags2 & REPO_AF2_VALUE_SHOWN, 'V');
  put(e.flags2 & REPO_AF2_DESCENT_SELECTED, 'S');
  put(e.flags & REPO_AF_DESCENT_ALL, 'D');
  put(e.flags3 & REPO_AF3_PARENT_PATH, 'H');
  put(e.value_index != 0, 'i');
  return s;
}

// The attributes picked for each rule (comments excluded, keys following
// the source).
TEST_F(RepoTablesTest, TheFlagsOfAttributesPickedForEachRule) {
  struct row {
    const char *relation, *attribute, *expected, *why;
  } rows[] = {
      {"represent", "fonte_not", "--------------", "a compound header: not plain, no value, never copied"},
      {"represent", "fonte_not_nom", "TP-AM--R-V---i", "a part of it is a plain value"},
      {"domaine", "nom", "TP-AM--R-V---i", "a plain value"},
      {"domaine", "notice", "-P-----R-----i", "comments excluded; reported, its value not shown"},
      {"domaine", "date_creation", "TP-A---------i", "the creation date is not rewritten nor reported"},
      {"domaine", "le_type_base", "TPLAM--R-VS--i", "an optional reference in the transfer set"},
      {"domaine", "le_projet", "TPLA------S--i", "a project link: mandatory, added, not rewritten, not reported"},
      {"composante", "le_categ_comp", "TPLAM--RQVSD-i", "a mandatory reference: followed by every selection"},
      {"domaine", "les_valeur_dom", "TPL--OCR-VSD--", "an owning list in the transfer set: its values deleted with it"},
      {"projet", "les_domaine", "-PL--O-R-V-D--", "the project's lists own their members"},
      {"composante", "les_correspond_desti", "-PL---CR-V----", "not owning, but deleted with the component"},
      {"valeur_dom", "le_domaine", "TPLAM--RQV--Hi", "a mandatory owner: the parent path of a domain value"},
      {"projet", "mot_passe_maj", "TP-A---R-V---i", "a password is never overwritten on modification"},
      {"repres_zelmor", "mot_passe_lec", "TP-A---R-V---i", "nor the representation's"},
      {"caracter_cplt", "les_val_car_cplt", "-PL--O-R-V----", "owning its values, no descent into them"},
      {"domaine", "les_val_car_cplt", "-PL----R-VSD--", "the user defined field values of a concept"},
  };
  for (const row &r : rows) EXPECT_EQ(letters(of(r.relation, r.attribute)), r.expected) << r.relation << "." << r.attribute << ": " << r.why;
}

// The options rewrite their bits: comments on copies and reports notice;
// keys follow the source only when asked (mode 0 keeps a repository's
// keys); the constants stay.
TEST_F(RepoTablesTest, TheTwoOptionsRewriteTheirBits) {
  const uint16_t copy = REPO_AF_WRITE_ADD | REPO_AF_WRITE_MODIFY | REPO_AF_TRANSFER;
  EXPECT_EQ(of("domaine", "notice").flags & copy, 0);
  repo_attr_flags_comments(&flags_, 1);
  EXPECT_EQ(of("domaine", "notice").flags & copy, copy);
  EXPECT_EQ(of("domaine", "nom").flags & copy, copy) << "only notice changes";
  repo_attr_flags_comments(&flags_, 0);
  EXPECT_EQ(of("domaine", "notice").flags & copy, 0);

  ASSERT_NE(sc32(att("domaine", "cle"), ATTR::pmcle), 0u) << "the schema names the concept of each key";
  EXPECT_NE(of("domaine", "cle").flags & REPO_AF_WRITE_MODIFY, 0) << "keys follow";
  EXPECT_NE(of("projet", "cle").flags & REPO_AF_WRITE_MODIFY, 0);
  repo_attr_flags_keys(&flags_, 0);
  EXPECT_EQ(of("domaine", "cle").flags & REPO_AF_WRITE_MODIFY, 0) << "mode 0 keeps the target's keys";
  EXPECT_EQ(of("projet", "cle").flags & REPO_AF_WRITE_MODIFY, 0);
  EXPECT_NE(of("domaine", "cle").flags & REPO_AF_WRITE_ADD, 0) << "an addition still takes the key";
  EXPECT_EQ(of("domaine", "nom").flags & REPO_AF_WRITE_MODIFY, REPO_AF_WRITE_MODIFY);

  const repo_attr_flag_entry &diagram = of("repres_zelmor", "est_diagramme");
  EXPECT_TRUE(diagram.has_constant);
  EXPECT_EQ(diagram.constant.null1, 0) << "written as 0, not NULL";
  EXPECT_EQ(bd_rd16(diagram.constant.data1, 0), 0);
  EXPECT_EQ(diagram.flags & REPO_AF_WRITE_MODIFY, 0);
  const repo_attr_flag_entry &sequence = of("caracter_cplt", "sequence");
  EXPECT_TRUE(sequence.has_constant);
  EXPECT_EQ(sequence.constant.null1, 1);
  EXPECT_FALSE(of("domaine", "nom").has_constant);
}

// Value indexes: every stored plain attribute of a shared concept has its
// own, within the 48 bits of a changed set; others have none.
TEST_F(RepoTablesTest, ValueIndexesAreDistinctPerConceptAndFitTheChangedSets) {
  std::vector<std::string> wrong;
  const schema_table_desc &td = sc_arena().desc[T_COMP];
  for (uint32_t i = 0; i < td.count; ++i) {
    const uint32_t comp = td.first + i * td.size;
    std::set<uint8_t> seen;
    for (uint32_t a : sc_list(comp, COMP::ppmattr)) {
      const repo_attr_flag_entry *e = repo_attr_flags(&flags_, a);
      ASSERT_NE(e, nullptr);
      const bool plain = e->flags & REPO_AF_SHARED_PLAIN;
      const bool stored = sc16(a, ATTR::sequence) & 1;
      if ((e->value_index != 0) != (plain && stored)) wrong.push_back(name_of(a, ATTR::nom) + " index");
      if (!e->value_index) continue;
      if (e->value_index > 48) wrong.push_back(name_of(comp, COMP::nom) + "." + name_of(a, ATTR::nom) + " past 48");
      if (!seen.insert(e->value_index).second) wrong.push_back(name_of(comp, COMP::nom) + "." + name_of(a, ATTR::nom) + " twice");
    }
  }
  EXPECT_TRUE(wrong.empty()) << wrong.size() << " first: " << (wrong.empty() ? "" : wrong[0]);
  EXPECT_EQ(repo_shared_concept_count(), 25);
}

class RepoConceptTableTest : public RepoTablesTest {
 protected:
  void SetUp() override {
    RepoTablesTest::SetUp();
    if (HasFatalFailure()) return;
    repo_build_concept_table(&table_, &flags_);
  }
  repo_concept_entry *entry(const char *relation, int16_t variant = -1) {
    return repo_concept_variant(&table_, rel(relation), variant);
  }
  // The shared concepts a concept's additions write links to.
  std::set<uint32_t> written(uint32_t comp) {
    std::set<uint32_t> out;
    for (uint32_t a : sc_list(comp, COMP::ppmattr)) {
      const repo_attr_flag_entry *f = repo_attr_flags(&flags_, a);
      if (!(f->flags & REPO_AF_LINK) || !f->value_index || !(f->flags & REPO_AF_WRITE_ADD)) continue;
      const uint32_t dest = sc32(sc32(a, ATTR::pmdir), DIR::pmcomp_dest);
      if (dest != comp && std::strcmp(sc_str(dest, COMP::outil), "AXU") == 0) out.insert(dest);
    }
    return out;
  }
  // The references that point to a concept placed later.
  std::vector<std::string> later_references(const std::vector<uint32_t> &order) {
    std::vector<std::string> out;
    for (size_t i = 0; i < order.size(); ++i)
      for (uint32_t dest : written(order[i])) {
        size_t at = 0;
        while (at < order.size() && order[at] != dest) ++at;
        if (at > i) out.push_back(name_of(order[i], COMP::nom) + " -> " + name_of(dest, COMP::nom));
      }
    return out;
  }
  repo_concept_table table_;
};

// Every reference an addition writes points to a concept placed before;
// the rule read from the directions leaves references pointing later; each
// variant stands right after its concept, the positions are the indexes.
TEST_F(RepoConceptTableTest, EveryWrittenReferencePointsEarlier) {
  ASSERT_EQ(table_.entries.size(), 25u + 16u);
  std::vector<uint32_t> order;
  for (const repo_concept_entry &e : table_.entries) {
    EXPECT_EQ(repo_concept_at(&table_, e.position), &e);
    if (e.variant < 0) {
      order.push_back(e.comp);
      continue;
    }
    ASSERT_NE(e.base, nullptr);
    EXPECT_EQ(e.base->comp, e.comp);
    for (uint32_t k = e.base->position + 1u; k < e.position; ++k)
      EXPECT_EQ(table_.entries[k].base, e.base) << "only variants of the concept between it and its variant";
  }
  std::vector<std::string> later = later_references(order);
  EXPECT_TRUE(later.empty()) << later.size() << " first: " << (later.empty() ? "" : later[0]);
  // The domain comes after its base type, the characteristic after its
  // component, the component after its category and representation.
  auto pos = [&](const char *r) { return entry(r)->position; };
  EXPECT_LT(pos("type_base"), pos("domaine"));
  EXPECT_LT(pos("composante"), pos("caract"));
  EXPECT_LT(pos("categ_comp"), pos("composante"));
  EXPECT_LT(pos("represent"), pos("composante"));
  EXPECT_EQ(table_.project_index, pos("projet"));
  EXPECT_EQ(pos("projet"), 0);

  std::vector<uint32_t> literal;
  const schema_table_desc &td = sc_arena().desc[T_COMP];
  for (uint32_t i = 0; i < td.count; ++i)
    if (std::strcmp(sc_str(td.first + i * td.size, COMP::outil), "AXU") == 0) literal.push_back(td.first + i * td.size);
  repo_order_concepts(&literal, &flags_, true);
  EXPECT_FALSE(later_references(literal).empty()) << "the directions' rule finds a cycle in every linked pair";
}

// The options of each mode, the list positions and keys of concepts and
// variants, from the configuration tables.
TEST_F(RepoConceptTableTest, OptionsKeysAndCounterpartsFollowTheTables) {
  auto letters_of = [](const repo_concept_option &o) {
    std::string s;
    if (o.add) s += 'A';
    if (o.modify) s += 'M';
    if (o.remove) s += 'D';
    if (o.listed) s += 'L';
    if (o.walked) s += 'W';
    if (o.replace) s += 'R';
    return s;
  };
  auto keys_of = [](const repo_concept_entry *e) {
    return std::string(e->key_usable ? "I" : "") + (e->ident_usable ? "S" : "") + (e->ident_always ? "!" : "");
  };
  struct row {
    const char *relation;
    int16_t variant;
    const char *modes[3];
    const char *keys;
    uint8_t list;
  } rows[] = {
      {"projet", -1, {"WR", "MWR", "MWR"}, "", 0},
      {"represent", -1, {"", "", ""}, "IS", 0},
      {"domaine", -1, {"AMLWR", "AMLWR", "AMLWR"}, "IS", 2},
      {"type_base", -1, {"AMLW", "AMLW", "AMLW"}, "IS", 1},
      {"sous_struct", -1, {"AMDW", "AMDW", "AMDW"}, "I", 0},
      {"categ_corresp", -1, {"AMW", "AM", "AMW"}, "IS", 6},
      {"repres_type", -1, {"AMDW", "", "AMDW"}, "IS!", 0},
      {"struct_ext", -1, {"", "", ""}, "IS", 0},
      {"represent", 0, {"AMWR", "", ""}, "I", 0},
      {"represent", 1, {"", "AMDWR", ""}, "I", 0},
      {"represent", 3, {"AMW", "AMW", "AMW"}, "IS", 0},
      {"categ_comp", 9, {"AMLW", "AMLW", "AMLW"}, "IS", 5},
      {"categ_corresp", 10, {"AMW", "AM", "AMW"}, "I", 6},
      {"noeud_struct", 15, {"AMDWR", "AMDWR", "AMDWR"}, "I", 0},
  };
  for (const row &r : rows) {
    repo_concept_entry *e = entry(r.relation, r.variant);
    ASSERT_NE(e, nullptr) << r.relation << " " << r.variant;
    for (int m = 0; m < 3; ++m) EXPECT_EQ(letters_of(e->options[m]), r.modes[m]) << r.relation << " " << r.variant << " mode " << m;
    EXPECT_EQ(keys_of(e), r.keys) << r.relation << " " << r.variant;
    EXPECT_EQ(e->list_position, r.list) << r.relation << " " << r.variant;
  }
  // Counterparts.
  auto v = [&](int16_t id) { return repo_concept_by_variant(&table_, id); };
  EXPECT_EQ(v(4)->options[0].counterpart, v(3));
  EXPECT_EQ(v(5)->options[0].counterpart, v(0));
  EXPECT_EQ(v(5)->options[1].counterpart, v(1));
  EXPECT_EQ(v(12)->options[2].counterpart, v(2));
  EXPECT_EQ(v(14)->options[1].counterpart, entry("structure"));
  EXPECT_EQ(v(15)->options[2].counterpart, v(14));
  EXPECT_EQ(entry("valeur_dom")->options[0].counterpart, entry("domaine"));
  EXPECT_EQ(entry("noeud_struct")->options[1].counterpart, entry("structure"));
  EXPECT_EQ(v(3)->options[0].counterpart, nullptr);
  EXPECT_EQ(repo_repr_variant(&table_), v(3));
  EXPECT_EQ(repo_repr_mode_variant(&table_, 1), v(1));
  EXPECT_EQ(repo_concept_by_variant(&table_, -1), nullptr);
  char name[64] = {};
  repo_concept_name(v(9), name, sizeof name);
  EXPECT_STREQ(name, "non-ZELMORANT component category");
  repo_concept_name(v(15), name, sizeof name);
  EXPECT_STREQ(name, "member structure node");
  repo_concept_name(entry("domaine"), name, sizeof name);
  char display[64] = {};
  repo_concept_display_name(rel("domaine"), display, sizeof display);
  EXPECT_STREQ(name, display);
  EXPECT_NE(display[0], 0);
  // Deletions listed: none of the listed concepts deletes.
  for (int16_t m = 0; m < 3; ++m) EXPECT_EQ(repo_any_deletion_listed(&table_, m), 0) << m;
  v(9)->options[1].remove = 1;
  EXPECT_EQ(repo_any_deletion_listed(&table_, 1), 1);
}

// "Options per concept": base type, domain, common item, data structure,
// the other component categories and correspondence categories; the
// representation flags of each mode.
TEST_F(RepoConceptTableTest, TheOptionsRowsOfEachMode) {
  struct row {
    int16_t mode;
    bool mode_representation, other;
  } rows[] = {{0, true, true}, {1, true, true}, {2, true, true}};
  for (const row &r : rows) {
    repo_options_rows_result out;
    repo_options_rows(&table_, r.mode, &out);
    std::vector<std::string> names;
    for (const repo_options_row &x : out.rows) {
      names.push_back(name_of(x.entry->comp, COMP::nom) + (x.entry->variant >= 0 ? "/" + std::to_string(x.entry->variant) : ""));
      EXPECT_EQ(x.add, 1);
      EXPECT_EQ(x.modify, 1);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"type_base", "domaine", "item_commun", "structure", "categ_comp/9",
                                               "categ_corresp/11"}))
        << "mode " << r.mode;
    EXPECT_EQ(out.mode_representation, r.mode_representation) << r.mode;
    EXPECT_EQ(out.other_representations, r.other) << r.mode;
    EXPECT_EQ(out.other_replace, 0);
  }
  // The non-family representations switched off for a run.
  repo_concept_entry *other = repo_repr_variant(&table_);
  other->options[2].add = other->options[2].modify = 0;
  repo_options_rows_result out;
  repo_options_rows(&table_, 2, &out);
  EXPECT_FALSE(out.other_representations);
}

// Key descriptors: the internal key and the semantic identifier of the
// domain and of the member node, and a unique collection that is not
// indexed with its parent link.
TEST_F(RepoConceptTableTest, KeyDescriptorsTakeTheirComponentsAndParentLinks) {
  auto names = [](const repo_key_descriptor *d) {
    std::vector<std::string> out;
    if (d)
      for (uint32_t a : d->attrs) out.push_back(name_of(a, ATTR::nom));
    return out;
  };
  repo_concept_entry *domaine = entry("domaine");
  EXPECT_EQ(names(domaine->internal_key), (std::vector<std::string>{"cle"}));
  EXPECT_EQ(names(domaine->semantic_id), (std::vector<std::string>{"cle_projet", "nom"}));
  EXPECT_EQ(domaine->semantic_id->dest_comp, rel("projet"));
  EXPECT_EQ(domaine->semantic_id->parent_link, 0u) << "an indexed collection has no parent link";
  repo_concept_entry *sous = entry("sous_struct");
  EXPECT_EQ(names(sous->semantic_id), (std::vector<std::string>{"cle_noeud_struct_per", "nom", "categorie"}));
  EXPECT_EQ(sous->semantic_id->dest_comp, rel("noeud_struct"));
  // caract.unique1: type 3, not indexed, owned through le_composante.
  repo_concept_entry *caract = entry("caract");
  const repo_key_descriptor *unique = nullptr;
  for (const repo_key_descriptor *d : caract->keys)
    if (sc16(d->coll, COLL::type) == 3) unique = d;
  ASSERT_NE(unique, nullptr);
  EXPECT_EQ(names(unique), (std::vector<std::string>{"cle_composante", "nom_code"}));
  EXPECT_EQ(unique->parent_link, att("caract", "le_composante"));
  uint32_t position = 99;
  repo_key_descriptor *found = nullptr;
  EXPECT_EQ(repo_find_key_descriptor(caract, unique->coll, &position, &found), 1);
  EXPECT_EQ(found, unique);
  EXPECT_EQ(caract->keys[position], unique);
  // The index with duplicates has none.
  for (uint32_t coll : sc_list(rel("caract"), COMP::ppmcoll))
    if (sc16(coll, COLL::duplicate) == 1) {
      EXPECT_EQ(repo_find_key_descriptor(caract, coll, nullptr, nullptr), 0);
    }
  // The bits of the internal key's value.
  const repo_attr_flag_entry *cle = repo_attr_flags(&flags_, att("domaine", "cle"));
  const unsigned bit = unsigned(cle->value_index - 1);
  EXPECT_NE(domaine->internal_key->value_bits[bit / 8] & (1u << (bit % 8)), 0u);
}

// The variant resolvers over a table of occurrences, with the cases that
// cannot be decided.
TEST_F(RepoConceptTableTest, ResolversPickTheVariantOrNone) {
  const uint32_t db = bd_call_db_create(schema_current_handle());
  bd_db_select(db);
  auto add = [](const char *r) {
    bd_value o;
    bd_call_ajouter(&o, rel(r));
    return o;
  };
  auto set = [](bd_value o, const char *r, const char *a, bd_value v) { bd_call_modifier(&o, att(r, a), &v); };
  bd_tx_begin();
  bd_value project = add("projet");
  bd_value model = add("represent"), other = add("represent"), foreign = add("represent");
  bd_value own = add("repres_zelmor"), second = add("repres_zelmor"), autre = add("autre_repres");
  for (bd_value r : {model, other, foreign}) set(r, "represent", "le_projet", project);
  for (bd_value z : {own, second}) set(z, "repres_zelmor", "le_projet", project);
  set(autre, "autre_repres", "le_projet", project);
  set(own, "repres_zelmor", "le_represent", model);
  set(second, "repres_zelmor", "le_represent", other);
  set(autre, "autre_repres", "le_represent", foreign);
  set(second, "repres_zelmor", "est_diagramme", bd_std_values.bool_false);
  bd_value zm = add("categ_comp"), plain = add("categ_comp");
  set(zm, "categ_comp", "est_zelmorant", bd_std_values.bool_true);
  for (bd_value c : {zm, plain}) set(c, "categ_comp", "le_projet", project);
  bd_value c1 = add("composante"), c2 = add("composante"), loose = add("composante");
  set(c1, "composante", "le_categ_comp", zm);
  set(c2, "composante", "le_categ_comp", plain);
  for (bd_value c : {c1, c2}) {
    set(c, "composante", "le_represent", model);
    set(c, "composante", "le_projet", project);
  }
  bd_value k1 = add("caract");
  set(k1, "caract", "le_composante", c1);
  set(k1, "caract", "le_projet", project);
  bd_value uncategorised = add("categ_corresp");
  set(uncategorised, "categ_corresp", "le_projet", project);
  // The resolvers read the links of the transaction's occurrences; the
  // transaction is rolled back at the end.
  auto variant = [&](const char *r, int16_t mode, const bd_value &occ) {
    repo_concept_entry *e = repo_concept_lookup(&table_, rel(r), mode, &occ);
    return e ? int(e->variant) : -99;
  };
  EXPECT_EQ(variant("represent", 0, model), 0) << "the model's own representation";
  EXPECT_EQ(variant("represent", 0, other), 1);
  EXPECT_EQ(variant("represent", 0, foreign), 3);
  EXPECT_EQ(variant("represent", 2, model), 2);
  EXPECT_EQ(variant("represent", 1, model), 1) << "mode 1 without the own representation located";
  table_.own_target = model;
  EXPECT_EQ(variant("represent", 1, model), 0);
  EXPECT_EQ(variant("composante", 0, c1), 5);
  EXPECT_EQ(variant("composante", 0, c2), 4);
  EXPECT_EQ(variant("composante", 0, loose), -99) << "a component without a category has no entry";
  EXPECT_EQ(variant("caract", 1, k1), 12);
  EXPECT_EQ(variant("categ_comp", 0, zm), 8);
  EXPECT_EQ(variant("categ_comp", 0, plain), 9);
  EXPECT_EQ(variant("categ_corresp", 0, uncategorised), 11);
  EXPECT_EQ(variant("projet", 0, project), -1) << "a concept without variants";
  // Without an occurrence, the concept's own entry.
  EXPECT_EQ(repo_concept_lookup(&table_, rel("composante"), 0, nullptr), entry("composante"));
  EXPECT_EQ(repo_concept_index(&table_, rel("processus"), 0, nullptr), 0xFF) << "not a shared concept";
  // The one-shot lookups.
  bd_value found;
  EXPECT_EQ(repo_read_project(db, &found), 1);
  EXPECT_EQ(found.h1(), project.h1());
  EXPECT_EQ(repo_own_representation(db, &found), 1);
  EXPECT_EQ(found.h1(), model.h1());
  EXPECT_EQ(repo_shared_occurrence_count(&table_, db), 14u);
  bd_tx_rollback();
  bd_call_db_destroy(db);
}

}  // namespace
}  // namespace app_test
