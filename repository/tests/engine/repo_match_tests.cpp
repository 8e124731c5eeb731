// The update engine's Selection, Search and Transfer stages on small
// dictionaries built on the program's schema: a model's project-level
// dictionary copied into a repository holding the same project, checked
// row by row against the repository content expected; then again (every
// occurrence a twin, nothing written), with changed values, with a parent
// missing, in replace mode, with semantic identifiers and their conflicts,
// as an evaluation, and with a failure at the target's commit.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "db/bd.h"
#include "db/schema_access.h"
#include "db/schema_lookup.h"
#include "db/tests/common/bd_fixture.h"
#include "dictionary/uvo_rules.h"
#include "dictionary/uvo_state.h"
#include "framework/fw_registry.h"
#include "framework/fw_record.h"
#include "model/mod_class.h"
#include "model/tests/common/app_fixture.h"
#include "base/txt.h"
#include "framework/fw_progress.h"
#include "base/val.h"
#include "platform/harness.h"
#include "platform/user.h"
#include "repository/repo_dialogs.h"
#include "repository/repo_match.h"
#include "repository/repo_report.h"
#include "repository/repo_search.h"
#include "repository/repo_representation.h"
#include "repository/repo_update.h"

namespace app_test {
namespace {

using namespace schema_col;

bd_value add(const char *r) {
  bd_value o;
  bd_call_ajouter(&o, rel(r));
  return o;
}
void put(bd_value o, const char *r, const char *a, bd_value v) { bd_call_modifier(&o, att(r, a), &v); }
void put_text(bd_value o, const char *r, const char *a, const char *text) {
  put(o, r, a, bd_value_text(sc32(att(r, a), ATTR::pmtype), text));
}
bd_value get(bd_value o, const char *r, const char *a) {
  bd_value out;
  bd_call_consulter(&o, att(r, a), &out);
  return out;
}
std::string text_of(bd_value o, const char *r, const char *a) {
  bd_value v = get(o, r, a);
  if (v.null1) return "NULL";
  char buf[242];
  bd_value_to_text(buf, &v, 0);
  return buf;
}
std::vector<bd_value> occurrences(const char *r) {
  std::vector<bd_value> out;
  mm_handle occs = *bd_rel_occ_table(rel(r));
  for (int32_t i = 0, n = occs ? tab_count(occs) : 0; i < n; ++i) {
    mm_handle h = 0;
    tab_read(occs, i, &h, 1);
    bd_value o = bd_value_occ(h);
    if (h && bd_occ_state(&o) == 1) out.push_back(o);
  }
  return out;
}

// The model's dictionary: a project, a base type, two domains (one with
// two values), a common item of the first domain.
struct model_dict {
  bd_value project, integer, age, colour, red, blue, birth;
};

class RepoMatchTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    if (HasFatalFailure()) return;
    load_schema();
    uvo_tool_tag_fixup();
    repo_engine_init();
    ctx_ = repo_engine;
    saved_rules_ = uvo_rules_suspended;
    uvo_rules_suspended = 1;
    source_ = bd_call_db_create(schema_current_handle());
    target_ = bd_call_db_create(schema_current_handle());
    bd_db_select(source_);
    bd_tx_begin();
    m_.project = add("projet");
    put_text(m_.project, "projet", "nom", "Sales");
    m_.integer = add("type_base");
    put_text(m_.integer, "type_base", "nom", "Integer");
    put(m_.integer, "type_base", "le_projet", m_.project);
    m_.age = add("domaine");
    put_text(m_.age, "domaine", "nom", "Age");
    put(m_.age, "domaine", "le_type_base", m_.integer);
    put(m_.age, "domaine", "le_projet", m_.project);
    m_.colour = add("domaine");
    put_text(m_.colour, "domaine", "nom", "Colour");
    put(m_.colour, "domaine", "le_projet", m_.project);
    m_.red = add("valeur_dom");
    put_text(m_.red, "valeur_dom", "valeur", "R");
    put_text(m_.red, "valeur_dom", "libelle", "Red");
    put(m_.red, "valeur_dom", "le_domaine", m_.colour);
    put(m_.red, "valeur_dom", "le_projet", m_.project);
    m_.blue = add("valeur_dom");
    put_text(m_.blue, "valeur_dom", "valeur", "B");
    put_text(m_.blue, "valeur_dom", "libelle", "Blue");
    put(m_.blue, "valeur_dom", "le_domaine", m_.colour);
    put(m_.blue, "valeur_dom", "le_projet", m_.project);
    m_.birth = add("item_commun");
    put_text(m_.birth, "item_commun", "nom", "Birthdate");
    put(m_.birth, "item_commun", "le_domaine", m_.age);
    put(m_.birth, "item_commun", "le_projet", m_.project);
    bd_tx_end();
    // The repository holds the same project (its key), nothing else.
    bd_value key = get(m_.project, "projet", "cle");
    bd_db_select(target_);
    bd_tx_begin();
    target_project_ = add("projet");
    put(target_project_, "projet", "cle", key);
    put_text(target_project_, "projet", "nom", "Sales");
    bd_tx_end();
    bd_db_select(source_);
  }
  void TearDown() override {
    if (ctx_) repo_engine_term();
    uvo_rules_suspended = saved_rules_;
    AppTest::TearDown();
  }

  // One run of the three stages, model to repository unless said.
  err_code run(uint8_t update = 1, uint8_t mode = 0, uint16_t semantic = 0) {
    repo_match_release(&ctx_->match);
    repo_match_init(&ctx_->match, &ctx_->concepts);
    ctx_->options.mode = mode;
    ctx_->options.semantic = semantic;
    ctx_->options.keys_follow = mode == 0 ? 0 : 1;
    ctx_->options.target_committed = 0;
    repo_attr_flags_keys(&ctx_->flags, int16_t(ctx_->options.keys_follow));
    ctx_->source = source_;
    ctx_->target = target_;
    bd_db_select(source_);
    err_code code = err_protect([&] {
      repo_select(&ctx_->match, source_, &ctx_->options, update);
      repo_search(&ctx_->match, target_, &ctx_->options, nullptr);
      repo_apply(&ctx_->match, target_, &ctx_->options);
    });
    EXPECT_EQ(bd_db_current(), source_) << "the run leaves the data base it started in current";
    EXPECT_EQ(repo_db_depth(), 0u);
    return code;
  }

  // The repository's content, one row per occurrence of the concepts the
  // fixture uses: its name, its links by the linked occurrences' names, and
  // whether it took its model twin's cle.
  std::vector<std::string> target_rows() {
    bd_db_select(target_);
    std::map<uint32_t, std::string> names;
    struct col {
      const char *relation, *name;
    };
    const col cols[] = {{"projet", "nom"}, {"type_base", "nom"}, {"domaine", "nom"}, {"valeur_dom", "valeur"},
                        {"item_commun", "nom"}};
    for (const col &c : cols)
      for (bd_value o : occurrences(c.relation)) names[o.h1()] = text_of(o, c.relation, c.name);
    auto link = [&](bd_value o, const char *r, const char *a) {
      bd_value l = mod_link(&o, att(r, a));
      return l.null1 ? std::string("-") : names[l.h1()];
    };
    std::vector<std::string> rows;
    for (bd_value o : occurrences("type_base"))
      rows.push_back("type_base " + names[o.h1()] + " project=" + link(o, "type_base", "le_projet"));
    for (bd_value o : occurrences("domaine"))
      rows.push_back("domaine " + names[o.h1()] + " type=" + link(o, "domaine", "le_type_base") +
                     " project=" + link(o, "domaine", "le_projet"));
    for (bd_value o : occurrences("valeur_dom"))
      rows.push_back("valeur_dom " + names[o.h1()] + " " + text_of(o, "valeur_dom", "libelle") +
                     " domain=" + link(o, "valeur_dom", "le_domaine") + " project=" + link(o, "valeur_dom", "le_projet"));
    for (bd_value o : occurrences("item_commun"))
      rows.push_back("item_commun " + names[o.h1()] + " domain=" + link(o, "item_commun", "le_domaine") +
                     " project=" + link(o, "item_commun", "le_projet"));
    std::sort(rows.begin(), rows.end());
    bd_db_select(source_);
    return rows;
  }

  // The entries by kind, flags and reason, each named by its concept and
  // the source occurrence's (or target's) name.
  std::map<std::string, std::string> entries() {
    std::map<std::string, std::string> out;
    for (int32_t i = 0, n = repo_match_count(&ctx_->match); i < n; ++i) {
      repo_match_entry m = repo_match_at(&ctx_->match, i);
      repo_concept_entry *e = repo_concept_at(&ctx_->concepts, m.concept_pos);
      const std::string r = sc_str(e->comp, COMP::nom);
      const char *name_attr = r == "valeur_dom" ? "valeur" : "nom";
      bd_db_select(m.source && m.kind != REPO_KIND_DELETE ? source_ : target_);
      std::string name = m.kind == REPO_KIND_DELETE ? "deleted" : text_of(bd_value_occ(m.source), r.c_str(), name_attr);
      if (m.extra) {
        name += " ";
        name += static_cast<const char *>(*mm_lock(m.extra, 1));
        mm_unlock(m.extra, 0);
      }
      out[r + " " + name] = std::string("kind ") + char('0' + m.kind) + (m.flags & REPO_MF_DONE ? " done" : "") +
                            (m.reason ? " reason " + std::to_string(m.reason) : "") +
                            (m.conflicts ? " conflicts" : "") + (repo_bits_any(m.changed) ? " changed" : "");
    }
    bd_db_select(source_);
    return out;
  }

  repo_update_context *ctx_ = nullptr;
  int16_t saved_rules_ = 0;
  uint32_t source_ = 0, target_ = 0;
  model_dict m_;
  bd_value target_project_;
};

const std::vector<std::string> k_full_repository = {
    "domaine Age type=Integer project=Sales",
    "domaine Colour type=- project=Sales",
    "item_commun Birthdate domain=Age project=Sales",
    "type_base Integer project=Sales",
    "valeur_dom B Blue domain=Colour project=Sales",
    "valeur_dom R Red domain=Colour project=Sales",
};

// Into a repository that holds only the project: every shared occurrence
// of the model is added with its links to the occurrences added before
// it, and keeps its internal key.
TEST_F(RepoMatchTest, AnUpdateAddsTheModelsDictionaryWithItsLinks) {
  ASSERT_EQ(run(), 0);
  EXPECT_EQ(target_rows(), k_full_repository);
  const std::map<std::string, std::string> expected = {
      {"projet Sales", "kind 0 done"},       {"type_base Integer", "kind 1 done changed"},
      {"domaine Age", "kind 1 done changed"}, {"domaine Colour", "kind 1 done changed"},
      {"valeur_dom R", "kind 1 done changed"}, {"valeur_dom B", "kind 1 done changed"},
      {"item_commun Birthdate", "kind 1 done changed"},
  };
  EXPECT_EQ(entries(), expected);
  // Each addition took its model twin's cle: a second run finds them all
  // by internal key and writes nothing.
  bd_db_select(target_);
  const std::string before = bd_snapshot(false);
  bd_db_select(source_);
  ASSERT_EQ(run(), 0);
  bd_db_select(target_);
  EXPECT_EQ(bd_snapshot(false), before);
  bd_db_select(source_);
  // Every twin unchanged: those whose modifications are enabled say so.
  const std::map<std::string, std::string> twins = {
      {"projet Sales", "kind 0 done"},
      {"type_base Integer", "kind 0 done reason 10"},
      {"domaine Age", "kind 0 done reason 10"},
      {"domaine Colour", "kind 0 done reason 10"},
      {"valeur_dom R", "kind 0 done reason 10"},
      {"valeur_dom B", "kind 0 done reason 10"},
      {"item_commun Birthdate", "kind 0 done reason 10"},
  };
  EXPECT_EQ(entries(), twins);
}

// A changed value and a new occurrence: the twin is modified, the new one
// added, the rest left alone; an evaluation finds the same and leaves the
// repository as it was.
TEST_F(RepoMatchTest, ChangesReachTheTwinsAndAnEvaluationLeavesTheTargetAlone) {
  ASSERT_EQ(run(), 0);
  bd_db_select(source_);
  bd_tx_begin();
  put_text(m_.red, "valeur_dom", "libelle", "Crimson");
  bd_value green = add("valeur_dom");
  put_text(green, "valeur_dom", "valeur", "G");
  put_text(green, "valeur_dom", "libelle", "Green");
  put(green, "valeur_dom", "le_domaine", m_.colour);
  put(green, "valeur_dom", "le_projet", m_.project);
  bd_tx_end();
  bd_db_select(target_);
  const std::string before = bd_snapshot(false);
  bd_db_select(source_);
  ASSERT_EQ(run(0), 0);
  bd_db_select(target_);
  EXPECT_EQ(bd_snapshot(false), before) << "an evaluation undoes its transaction";
  bd_db_select(source_);
  std::map<std::string, std::string> e = entries();
  EXPECT_EQ(e["valeur_dom R"], "kind 0 done changed");
  EXPECT_EQ(e["valeur_dom G"], "kind 1 done changed");
  EXPECT_EQ(e["valeur_dom B"], "kind 0 done reason 10");
  ASSERT_EQ(run(1), 0);
  std::vector<std::string> rows = k_full_repository;
  rows[5] = "valeur_dom R Crimson domain=Colour project=Sales";
  rows.insert(rows.begin() + 5, "valeur_dom G Green domain=Colour project=Sales");
  EXPECT_EQ(target_rows(), rows);
}

// A twin found by its semantic identifier only when the run asks for it
// (by internal key alone the addition collides with the repository's
// base type of the same name at the commit: the duplicate key becomes a
// conflict and the addition is reverted); a repository occurrence reached
// by one model occurrence's internal key and by another's name: the one
// matched by name is in conflict and not written.
TEST_F(RepoMatchTest, SemanticIdentifiersMatchOnlyWhenAskedAndConflictOnOneTwin) {
  bd_db_select(target_);
  bd_tx_begin();
  bd_value other = add("type_base");
  put_text(other, "type_base", "nom", "Integer");
  put(other, "type_base", "le_projet", target_project_);
  bd_tx_end();
  bd_db_select(source_);
  ASSERT_EQ(run(1, 0, 0), 0);
  EXPECT_EQ(entries()["type_base Integer"], "kind 1 done conflicts changed") << "internal keys only";
  bd_db_select(target_);
  EXPECT_EQ(occurrences("type_base").size(), 1u) << "the colliding addition was reverted";
  const std::string before = bd_snapshot(false);
  bd_db_select(source_);
  ASSERT_EQ(run(0, 0, 1), 0);
  EXPECT_EQ(entries()["type_base Integer"], "kind 0 done reason 10") << "by name: the repository's base type";
  bd_db_select(target_);
  EXPECT_EQ(bd_snapshot(false), before) << "an evaluation";
  bd_db_select(source_);
}

// A repository occurrence reached by one model occurrence's internal key
// and by another's name: the one matched by name is in conflict and not
// written; the other renames the twin back.
TEST_F(RepoMatchTest, TwoOccurrencesMatchedToOneTwinConflict) {
  ASSERT_EQ(run(), 0);
  bd_db_select(target_);
  bd_value twin = occurrences("type_base").at(0);
  bd_tx_begin();
  put_text(twin, "type_base", "nom", "Decimal");
  bd_tx_end();
  bd_db_select(source_);
  bd_tx_begin();
  bd_value decimal = add("type_base");
  put_text(decimal, "type_base", "nom", "Decimal");
  put(decimal, "type_base", "le_projet", m_.project);
  bd_tx_end();
  ASSERT_EQ(run(1, 0, 1), 0);
  std::map<std::string, std::string> e = entries();
  EXPECT_EQ(e["type_base Integer"], "kind 0 done changed") << "matched by its internal key, renamed back";
  EXPECT_EQ(e["type_base Decimal"], "kind 0 done conflicts") << "matched by name to the same twin";
  bd_db_select(target_);
  std::vector<bd_value> bases = occurrences("type_base");
  ASSERT_EQ(bases.size(), 1u);
  EXPECT_EQ(text_of(bases[0], "type_base", "nom"), "Integer");
  bd_db_select(source_);
}

// Replace mode on a domain: a value that exists only in the repository is
// deleted with the domain's update.
TEST_F(RepoMatchTest, ReplaceModeDeletesWhatOnlyTheTargetHolds) {
  ASSERT_EQ(run(), 0);
  bd_db_select(target_);
  bd_tx_begin();
  bd_value colour;
  for (bd_value d : occurrences("domaine"))
    if (text_of(d, "domaine", "nom") == "Colour") colour = d;
  bd_value yellow = add("valeur_dom");
  put_text(yellow, "valeur_dom", "valeur", "Y");
  put(yellow, "valeur_dom", "le_domaine", colour);
  put(yellow, "valeur_dom", "le_projet", target_project_);
  bd_tx_end();
  bd_db_select(source_);
  ASSERT_EQ(run(), 0);
  EXPECT_EQ(entries()["valeur_dom deleted Colour; Y"], "kind 2") << "a deletion entry, its text kept";
  EXPECT_EQ(target_rows(), k_full_repository) << "the value only the repository held is gone";
}

// The selected-occurrences scope from one common item: the project, the
// item and what its selected descent reaches (its domain, the domain's
// base type) are entries in scope and written; the other domain is no
// entry and stays out of the repository.
TEST_F(RepoMatchTest, TheSelectedScopeWritesWhatTheSelectionReaches) {
  tab_create(&ctx_->match.selection, 0, sizeof(uint32_t));
  uint32_t birth = m_.birth.h1();
  tab_insert(ctx_->match.selection, -1, &birth, 1);
  ctx_->match.scope = 1;
  mm_handle selection = ctx_->match.selection;
  // run() starts from a fresh context: give it the selection again.
  repo_match_init(&ctx_->match, &ctx_->concepts);
  ctx_->options.mode = 0;
  ctx_->options.keys_follow = 0;
  ctx_->options.semantic = 0;
  ctx_->match.selection = selection;
  ctx_->match.scope = 1;
  ASSERT_EQ(err_protect([&] {
              repo_select(&ctx_->match, source_, &ctx_->options, 1);
              repo_search(&ctx_->match, target_, &ctx_->options, nullptr);
              repo_apply(&ctx_->match, target_, &ctx_->options);
            }),
            0);
  bd_db_select(source_);
  const std::map<std::string, std::string> expected = {
      {"projet Sales", "kind 0 done"},
      {"type_base Integer", "kind 1 done changed"},
      {"domaine Age", "kind 1 done changed"},
      {"item_commun Birthdate", "kind 1 done changed"},
  };
  EXPECT_EQ(entries(), expected);
  const std::vector<std::string> rows = {
      "domaine Age type=Integer project=Sales",
      "item_commun Birthdate domain=Age project=Sales",
      "type_base Integer project=Sales",
  };
  EXPECT_EQ(target_rows(), rows);
}

// Domains allow additions but not modifications: a new value of a new
// domain is added with it; a new value of a domain that is a twin is
// neither added nor modified.
TEST_F(RepoMatchTest, ADomainsValuesFollowTheDomainsOwnEnablings) {
  ASSERT_EQ(run(), 0);
  for (repo_concept_entry &e : ctx_->concepts.entries)
    if (std::string(sc_str(e.comp, COMP::nom)) == "domaine") e.options[0].modify = 0;
  bd_db_select(source_);
  bd_tx_begin();
  bd_value green = add("valeur_dom");
  put_text(green, "valeur_dom", "valeur", "G");
  put(green, "valeur_dom", "le_domaine", m_.colour);
  put(green, "valeur_dom", "le_projet", m_.project);
  bd_value size = add("domaine");
  put_text(size, "domaine", "nom", "Size");
  put(size, "domaine", "le_projet", m_.project);
  bd_value small = add("valeur_dom");
  put_text(small, "valeur_dom", "valeur", "S");
  put(small, "valeur_dom", "le_domaine", size);
  put(small, "valeur_dom", "le_projet", m_.project);
  bd_tx_end();
  const err_code code = run();
  for (repo_concept_entry &e : ctx_->concepts.entries)
    if (std::string(sc_str(e.comp, COMP::nom)) == "domaine") e.options[0].modify = 1;
  ASSERT_EQ(code, 0);
  std::map<std::string, std::string> e = entries();
  EXPECT_EQ(e["valeur_dom G"], "kind 1") << "its domain is a twin: not enabled";
  EXPECT_EQ(e["valeur_dom S"], "kind 1 done changed") << "its domain is an addition";
  std::vector<std::string> rows = k_full_repository;
  rows.insert(rows.begin() + 2, "domaine Size type=- project=Sales");
  rows.push_back("valeur_dom S NULL domain=Size project=Sales");
  EXPECT_EQ(target_rows(), rows);
  EXPECT_EQ(repo_same_project(source_, target_), 1);
}

// The special checks of component twins and component categories: the
// description mode first, then the family flag, then (two family
// categories) their keys.
TEST_F(RepoMatchTest, SpecialChecksRejectIncompatibleComponentsAndCategories) {
  struct row {
    int source_description, target_description, source_family, target_family;
    bool same_key;
    int component_reason, category_reason;
  } rows[] = {
      {1, 1, 1, 1, true, 0, 0},
      {1, 0, 1, 1, true, 3, 6},
      {0, 0, 1, 0, true, 2, 5},
      {1, 1, 1, 1, false, 0, 4},
      {0, 0, 0, 0, false, 0, 0},
  };
  repo_concept_entry *component = repo_concept_variant(&ctx_->concepts, rel("composante"), -1);
  repo_concept_entry *category = repo_concept_variant(&ctx_->concepts, rel("categ_comp"), -1);
  ASSERT_TRUE(component && component->special && category && category->special);
  int number = 0;
  for (const row &r : rows) {
    const std::string name = "C" + std::to_string(++number);
    auto make = [&](uint32_t db, int description, int family, bd_value *key, bd_value *out_category) {
      bd_db_select(db);
      bd_tx_begin();
      bd_value project = occurrences("projet").at(0);
      bd_value repr = add("represent");
      put_text(repr, "represent", "nom", name.c_str());
      put(repr, "represent", "le_projet", project);
      bd_value c = add("categ_comp");
      put_text(c, "categ_comp", "nom", name.c_str());
      put(c, "categ_comp", "le_projet", project);
      put(c, "categ_comp", "struct_itc", description ? bd_std_values.bool_true : bd_std_values.bool_false);
      put(c, "categ_comp", "est_zelmorant", family ? bd_std_values.bool_true : bd_std_values.bool_false);
      if (key && !key->null1) put(c, "categ_comp", "cle", *key);
      bd_value k = add("composante");
      put_text(k, "composante", "nom", name.c_str());
      put(k, "composante", "le_categ_comp", c);
      put(k, "composante", "le_represent", repr);
      put(k, "composante", "le_projet", project);
      bd_tx_end();
      if (key && key->null1) *key = get(c, "categ_comp", "cle");
      *out_category = c;
      return k;
    };
    bd_value key;
    bd_value sc, tc;
    bd_value sk = make(source_, r.source_description, r.source_family, &key, &sc);
    bd_value none;
    bd_value tk = make(target_, r.target_description, r.target_family, r.same_key ? &key : &none, &tc);
    repo_match_entry m;
    m.kind = REPO_KIND_TWIN;
    m.source = sk.h1();
    m.target = tk.h1();
    repo_search_cursor c{&m, component, target_, source_, &ctx_->match, &ctx_->options, nullptr, nullptr};
    component->special(&c);
    EXPECT_EQ(m.reason, r.component_reason) << r.source_description << r.target_description << r.source_family;
    repo_match_entry n;
    n.kind = REPO_KIND_TWIN;
    n.source = sc.h1();
    n.target = tc.h1();
    c.entry = &n;
    c.concept_entry = category;
    category->special(&c);
    EXPECT_EQ(n.reason, r.category_reason) << r.source_description << r.target_description << r.source_family;
  }
  bd_db_select(source_);
}

// Additions whose mandatory project link cannot be resolved (the
// repository has no project) get reason 9 and nothing is written.
TEST_F(RepoMatchTest, AnAdditionWhoseMandatoryLinkHasNoTwinIsNotWritten) {
  bd_db_select(target_);
  bd_tx_begin();
  bd_call_detruire(&target_project_);
  bd_tx_end();
  const std::string empty = bd_snapshot(false);
  bd_db_select(source_);
  ASSERT_EQ(run(), 0);
  bd_db_select(target_);
  EXPECT_EQ(bd_snapshot(false), empty);
  bd_db_select(source_);
  std::map<std::string, std::string> e = entries();
  EXPECT_EQ(e["type_base Integer"], "kind 1 reason 9 changed");
  EXPECT_EQ(e["item_commun Birthdate"], "kind 1 reason 9 changed");
}

// A violation other than a duplicate key injected at the target's commit:
// the run fails with 4887, the repository is as it was (also after an
// earlier committed run), nothing stays pushed, and the next run works.
uint32_t g_inject_db = 0;
bd_event_fn g_previous_checks = nullptr;
void inject_violation() {
  if (g_previous_checks) g_previous_checks();
  if (!g_inject_db || bd_db_current() != g_inject_db) return;
  std::vector<bd_value> bases = occurrences("type_base");
  if (bases.empty()) return;
  bd_violation_add(BD_VIOL_MANDATORY, &bases[0], rel("type_base"), att("type_base", "nom"), 0, nullptr, 0, nullptr);
}

TEST_F(RepoMatchTest, AViolationAtTheCommitLeavesTheTargetUnchanged) {
  bd_hook_install_as<bd_event_fn>(BD_HOOK_COMMIT_CHECKS, inject_violation, &g_previous_checks);
  g_inject_db = target_;
  bd_db_select(target_);
  const std::string before = bd_snapshot(false);
  bd_db_select(source_);
  EXPECT_EQ(run(), REPO_ERR_COMMIT_CHECK);
  bd_db_select(target_);
  EXPECT_EQ(bd_snapshot(false), before);
  bd_db_select(source_);
  g_inject_db = 0;
  bd_hook_remove_as<bd_event_fn>(BD_HOOK_COMMIT_CHECKS, inject_violation);
  ASSERT_EQ(run(), 0);
  EXPECT_EQ(target_rows(), k_full_repository);
}

// ---- The report -------------------------------------------------------------------------------

class RepoReportTest : public RepoMatchTest {
 protected:
  // The run's report written into a memory stream, as text.
  std::string report(uint8_t update = 1) {
    repo_report_options_init(&ctx_->report, uint16_t(ctx_->concepts.entries.size()));
    stream_record s;
    EXPECT_EQ(stream_open(&s, STREAM_MEMORY, 0, stream_none(), nullptr), 0);
    repo_report_attach(&ctx_->report, s, update);
    mm_handle text = 0;
    const err_code code = err_protect([&] { repo_write_update_report(ctx_, stream_out_handle(&text)); });
    EXPECT_EQ(code, 0);
    std::string out = text ? static_cast<const char *>(*mm_lock(text, 1)) : "";
    if (text) {
      mm_unlock(text, 0);
      mm_free(text, 0);
    }
    repo_report_options_free(&ctx_->report);
    return out;
  }
  std::string date() {
    ctx_->options.start = ctx_->options.end = val_date_time{2026, 12, 28, 17, 5, 0, 0};
    char d[TXT_INSERT_SIZE];
    date_to_str(d, &ctx_->options.start);
    return d;
  }
};

std::string lines(std::initializer_list<std::string> l) {
  std::string out;
  for (const std::string &x : l) out += x + "\r\n";
  return out;
}

// The header and options of a run into a repository, then each section:
// the additions listed by concept in the order of the concepts' names,
// inside a concept in the order of their paths from the project (a
// domain's values as its list holds them).
TEST_F(RepoReportTest, AnUpdatesReportListsItsAdditionsByConcept) {
  ASSERT_EQ(run(), 0);
  const std::string expected = lines({
      "          Update Report",
      "          =============",
      "",
      "",
      "Source Model:      ",
      "Target Repository: ",
      "",
      "Match method: Match using internal keys only",
      "",
      "Date: " + date(),
      "",
      "Elapsed time: 00:00:00",
      "",
      "Update Options",
      "",
      "     Selection Scope: all occurrences",
      "     Include Current ZELMORANT Representation: yes",
      "     Include non-ZELMORANT Representations: yes",
      "          Option: merge",
      "     Include comments: no",
      "",
      "     Options per concept",
      "",
      "          Base type: addition / modification",
      "          Domain: addition / modification",
      "          Common item: addition / modification",
      "          Data structure: addition / modification",
      "          Non-ZELMORANT component category: addition / modification",
      "          Non-ZELMORANT correspondence category: addition / modification",
      "",
      "",
      "",
      "Additions        (6 occurrences)",
      "",
      "     Base type:         (1 occurrence)",
      "",
      "          Integer",
      "",
      "     Common item:         (1 occurrence)",
      "",
      "          Birthdate",
      "",
      "     Domain:         (2 occurrences)",
      "",
      "          Age",
      "          Colour",
      "",
      "     Domain value:         (2 occurrences)",
      "",
      "          Colour; R",
      "          Colour; B",
      "",
      "",
      "Modifications",
      "",
      "     None",
      "",
      "",
      "Deletions",
      "",
      "     None",
      "",
      "",
      "Rejections",
      "",
      "     None",
      "",
  });
  EXPECT_EQ(report(), expected);
}

// The sections after changes: modifications with and without the values
// before and after the run, a deletion by its text, a conflict with and
// without its values, sections without details.
TEST_F(RepoReportTest, ModificationsDeletionsAndRejectionsWithAndWithoutDetails) {
  ASSERT_EQ(run(), 0);
  // Model: Red renamed Crimson; repository: a value Y only it holds and
  // the base type renamed, so that a new model base type of that name
  // conflicts with the twin its internal key found.
  bd_db_select(source_);
  bd_tx_begin();
  put_text(m_.red, "valeur_dom", "libelle", "Crimson");
  bd_value decimal = add("type_base");
  put_text(decimal, "type_base", "nom", "Decimal");
  put(decimal, "type_base", "le_projet", m_.project);
  bd_tx_end();
  bd_db_select(target_);
  bd_tx_begin();
  bd_value colour, integer = occurrences("type_base").at(0);
  for (bd_value d : occurrences("domaine"))
    if (text_of(d, "domaine", "nom") == "Colour") colour = d;
  bd_value yellow = add("valeur_dom");
  put_text(yellow, "valeur_dom", "valeur", "Y");
  put(yellow, "valeur_dom", "le_domaine", colour);
  put(yellow, "valeur_dom", "le_projet", target_project_);
  put_text(integer, "type_base", "nom", "Decimal");
  bd_tx_end();
  bd_db_select(source_);
  ASSERT_EQ(run(1, 0, 1), 0);
  ctx_->report.options_section = 0;
  const std::string header = lines({
      "          Update Report",
      "          =============",
      "",
      "",
      "Source Model:      ",
      "Target Repository: ",
      "",
      "Match method: Match using internal keys first, and then using standard semantical identifiers",
      "",
      "Date: " + date(),
      "",
      "Elapsed time: 00:00:00",
      "",
  });
  struct row {
    uint16_t values, conflict_values, details;
    std::string body;
  } rows[] = {
      // Values on: each changed descriptor with the twin's value before
      // the run and the one it took.
      {1, 1, 1,
       lines({"", "Additions", "", "     None", "", "",
              "Modifications        (2 occurrences)", "", "     Base type:         (1 occurrence)", "",
              "          Integer", "               Name", "                    Old value: Decimal",
              "                    New value: Integer", "", "     Domain value:         (1 occurrence)", "",
              "          Colour; R", "               Libelle", "                    Old value: Red",
              "                    New value: Crimson", "", "",
              "Deletions        (1 occurrence)", "", "     Domain value:         (1 occurrence)", "",
              "          Colour; Y", "", "",
              "Rejections        (1 occurrence)", "", "     Base type:         (1 occurrence)", "",
              "          Decimal", "               Descriptor(s) in conflict:", "                    Name",
              "                         Source value: Decimal", "                         Target value: Integer",
              ""})},
      {0, 1, 1,
       lines({"", "Additions", "", "     None", "", "",
              "Modifications        (2 occurrences)", "", "     Base type:         (1 occurrence)", "",
              "          Integer", "", "     Domain value:         (1 occurrence)", "", "          Colour; R", "", "",
              "Deletions        (1 occurrence)", "", "     Domain value:         (1 occurrence)", "",
              "          Colour; Y", "", "",
              "Rejections        (1 occurrence)", "", "     Base type:         (1 occurrence)", "",
              "          Decimal", "               Descriptor(s) in conflict:", "                    Name",
              "                         Source value: Decimal", "                         Target value: Integer",
              ""})},
      {0, 0, 1,
       lines({"", "Additions", "", "     None", "", "",
              "Modifications        (2 occurrences)", "", "     Base type:         (1 occurrence)", "",
              "          Integer", "", "     Domain value:         (1 occurrence)", "", "          Colour; R", "", "",
              "Deletions        (1 occurrence)", "", "     Domain value:         (1 occurrence)", "",
              "          Colour; Y", "", "",
              "Rejections        (1 occurrence)", "", "     Base type:         (1 occurrence)", "",
              "          Decimal", ""})},
      {0, 0, 0,
       lines({"", "Additions", "", "     None", "", "",
              "Modifications        (2 occurrences)", "", "     Base type:         (1 occurrence)",
              "     Domain value:         (1 occurrence)", "", "",
              "Deletions        (1 occurrence)", "", "     Domain value:         (1 occurrence)", "", "",
              "Rejections        (1 occurrence)", "", "     Base type:         (1 occurrence)", ""})},
  };
  for (const row &r : rows) {
    for (uint16_t &d : ctx_->report.details) d = r.details;
    ctx_->report.modification_values = r.values;
    ctx_->report.conflict_values = r.conflict_values;
    EXPECT_EQ(report(), header + r.body) << r.values << r.conflict_values << r.details;
  }
  ctx_->report.options_section = 1;
  for (uint16_t &d : ctx_->report.details) d = 1;
  ctx_->report.modification_values = 0;
  ctx_->report.conflict_values = 1;
}

// ---- The run driver ---------------------------------------------------------------------------

// A stream whose writes fail from the n-th on (a full disk): the report's
// write raises 4894.
int g_writes_left = -1;
stream_class g_failing{};
int g_escape_at_write = -1;
int16_t failing_write(stream_record *s, const char *text) {
  // The user's Escape on the progress dialog while the report is written.
  if (g_escape_at_write > 0 && --g_escape_at_write == 0) pf_harness_key(VK_ESCAPE);
  if (g_writes_left == 0) return STREAM_ERROR;
  if (g_writes_left > 0) --g_writes_left;
  return stream_class_of(STREAM_MEMORY)->write(s, text);
}

class RepoRunTest : public RepoReportTest {
 protected:
  // One run through the driver; the report goes to a memory stream whose
  // writes fail from the n-th on when fail_at >= 0.
  err_code drive(uint8_t update, int fail_at = -1) {
    repo_match_release(&ctx_->match);
    repo_match_init(&ctx_->match, &ctx_->concepts);
    ctx_->source = source_;
    ctx_->target = target_;
    ctx_->options.mode = 0;
    ctx_->options.keys_follow = 0;
    ctx_->options.semantic = 0;
    repo_attr_flags_keys(&ctx_->flags, 0);
    repo_report_options_init(&ctx_->report, uint16_t(ctx_->concepts.entries.size()));
    stream_record s;
    EXPECT_EQ(stream_open(&s, STREAM_MEMORY, 0, stream_none(), nullptr), 0);
    g_failing = *s.cls;
    g_failing.write = failing_write;
    s.cls = &g_failing;
    g_writes_left = fail_at;
    repo_report_attach(&ctx_->report, s, update);
    text_ = 0;
    ctx_->report_out = stream_out_handle(&text_);
    stream_ = s;
    bd_db_select(source_);
    err_code code = err_protect([&] { repo_update_run(ctx_, update); });
    if (ctx_->report.open) {
      // A failed run leaves the stream to its opener.
      ctx_->report.stream.cls->close(&ctx_->report.stream, stream_out_handle(&text_));
      ctx_->report.open = 0;
    }
    g_writes_left = -1;
    report_ = text_ ? static_cast<const char *>(*mm_lock(text_, 1)) : "";
    if (text_) {
      mm_unlock(text_, 0);
      mm_free(text_, 0);
    }
    text_ = 0;
    EXPECT_EQ(uvo_rules_suspended, 1) << "the rules flag is back as the run found it";
    EXPECT_EQ(repo_run_in_progress, 0);
    EXPECT_EQ(repo_db_depth(), 0u);
    EXPECT_EQ(repo_match_count(&ctx_->match), 0) << "the per-run tables are released";
    return code;
  }
  std::string snapshots() {
    std::string out;
    for (uint32_t db : {source_, target_}) {
      bd_db_select(db);
      out += bd_snapshot(false) + "--\n";
    }
    bd_db_select(source_);
    return out;
  }
  mm_handle text_ = 0;
  stream_record stream_{};
  std::string report_;
};

// A completed update: the repository holds the model's dictionary, the
// report is whole and the completion message is shown; an evaluation
// leaves both data bases as they were and says so.
TEST_F(RepoRunTest, ACompletedRunWritesItsReportAndSaysSo) {
  const std::string before = snapshots();
  ASSERT_EQ(drive(0), 0);
  EXPECT_EQ(snapshots(), before) << "an evaluation changes nothing";
  EXPECT_EQ(report_.substr(0, 29), "          Evaluation Report\r\n");
  ASSERT_FALSE(boxes_.empty());
  EXPECT_EQ(boxes_.back(), "Evaluation of update impacts completed. Please consult report file.");
  ASSERT_EQ(drive(1), 0);
  EXPECT_EQ(target_rows(), k_full_repository);
  EXPECT_EQ(report_.substr(0, 25), "          Update Report\r\n");
  const std::string ending = "\r\n\r\nRejections\r\n\r\n     None\r\n\r\n";
  ASSERT_GE(report_.size(), ending.size());
  EXPECT_EQ(report_.substr(report_.size() - ending.size()), ending);
  EXPECT_EQ(boxes_.back(), "Update completed. Please consult report file.");
}

// Failed runs put both data bases back and end the report with the
// trailer: a violation at the commit (4887), the report's write failing
// after the target committed (the transaction is undone), the same for an
// evaluation; the next run is a clean one.
TEST_F(RepoRunTest, AFailedRunLeavesBothDataBasesAsTheyWere) {
  struct row {
    uint8_t update;
    bool violation;
    int fail_at;
    err_code code;
    const char *trailer;
  } rows[] = {
      {1, true, -1, REPO_ERR_COMMIT_CHECK, "### Update canceled. Error no: 19-23\r\n"},
      {0, true, -1, REPO_ERR_COMMIT_CHECK, "### Evaluation of update impacts canceled. Error no: 19-23\r\n"},
      {1, false, 10, REPO_ERR_REPORT_WRITE, nullptr},
      {0, false, 40, REPO_ERR_REPORT_WRITE, nullptr},
  };
  for (const row &r : rows) {
    const std::string before = snapshots();
    if (r.violation) {
      bd_hook_install_as<bd_event_fn>(BD_HOOK_COMMIT_CHECKS, inject_violation, &g_previous_checks);
      g_inject_db = target_;
    }
    EXPECT_EQ(drive(r.update, r.fail_at), r.code);
    if (r.violation) {
      g_inject_db = 0;
      bd_hook_remove_as<bd_event_fn>(BD_HOOK_COMMIT_CHECKS, inject_violation);
    }
    EXPECT_EQ(snapshots(), before) << int(r.update) << " " << r.code;
    if (r.trailer) {
      EXPECT_EQ(report_, std::string("\r\n") + r.trailer) << "nothing but the trailer";
    }
    EXPECT_EQ(ctx_->concepts.stale, 1) << "the next run prepares the concepts again";
  }
  ASSERT_EQ(drive(1), 0);
  EXPECT_EQ(target_rows(), k_full_repository);
}

// The messages of a failed run per code: the memory text alone; the
// violations' report, a file error's box or nothing, then "canceled";
// other codes are the caller's.
TEST_F(RepoRunTest, TheErrorsOfARunAndTheirMessages) {
  struct row {
    err_code code;
    uint8_t update;
    int16_t handled;
    std::vector<std::string> last;
  } rows[] = {
      {0x0402, 1, 1, {"The operation was cancelled because there was not enough memory available to continue."}},
      {PROGRESS_ERR_CANCELLED, 1, 1, {"Update canceled."}},
      {REPO_ERR_REPORT_WRITE, 0, 1, {"Evaluation of update impacts canceled."}},
      {REPO_ERR_COMMIT_CHECK, 1, 0, {"Update canceled."}},
  };
  for (const row &r : rows) {
    boxes_.clear();
    EXPECT_EQ(repo_update_error(r.code, r.update), r.handled) << r.code;
    EXPECT_EQ(boxes_, r.last) << r.code;
  }
}

// A mode-0 run with the model's own representation: its store reaches the
// repository as a component keeping the store's key, filed under the
// stores' category (whose key depends only on the concept), with the
// representation's presences; the model is left exactly as it was, also
// when the run fails at the repository's commit.
TEST_F(RepoRunTest, TheModelsStoresReachTheRepositoryAsComponents) {
  bd_db_select(source_);
  bd_tx_begin();
  bd_value repr = add("represent");
  put_text(repr, "represent", "nom", "Model_1");
  put(repr, "represent", "le_projet", m_.project);
  bd_value record = add("repres_zelmor");
  put(record, "repres_zelmor", "le_projet", m_.project);
  put(record, "repres_zelmor", "le_represent", repr);
  bd_value store = add("depot");
  put_text(store, "depot", "nom", "Orders");
  put(store, "depot", "le_repres_zelmor", record);
  bd_tx_end();
  bd_call_event(BD_HOOK_LOG_RESET);
  const bd_value store_key = get(store, "depot", "cle");
  ASSERT_FALSE(store_key.null1);
  auto model_state = [&] {
    bd_db_select(source_);
    return bd_snapshot(false) + "#" + std::to_string(bd_ws.change_counter);
  };
  const std::string model_before = model_state();
  // A failing run first: nothing stays in the model.
  bd_hook_install_as<bd_event_fn>(BD_HOOK_COMMIT_CHECKS, inject_violation, &g_previous_checks);
  g_inject_db = target_;
  EXPECT_EQ(drive(1), REPO_ERR_COMMIT_CHECK);
  g_inject_db = 0;
  bd_hook_remove_as<bd_event_fn>(BD_HOOK_COMMIT_CHECKS, inject_violation);
  EXPECT_EQ(model_state(), model_before);
  ASSERT_EQ(drive(1), 0);
  EXPECT_EQ(model_state(), model_before);
  bd_db_select(target_);
  const std::vector<bd_value> components = occurrences("composante");
  ASSERT_EQ(components.size(), 1u);
  const bd_value k = components[0];
  EXPECT_EQ(text_of(k, "composante", "nom"), "Orders");
  const bd_value key = get(k, "composante", "cle");
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(key.data1), 6),
            std::string(reinterpret_cast<const char *>(store_key.data1), 6));
  const bd_value category = mod_link(&k, att("composante", "le_categ_comp"));
  ASSERT_FALSE(category.null1);
  const bd_value ckey = get(category, "categ_comp", "cle");
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(ckey.data1), 6), std::string("\x00\x00\x42\x00\x98\x9E", 6));
  EXPECT_EQ(text_of(category, "categ_comp", "nom"), "ZM Store");
  EXPECT_EQ(mod_read_text(&category, att("categ_comp", "description")), "ZAV Store");
  // One presence per dictionary element of the project.
  struct row {
    const char *relation;
    size_t count;
  } rows[] = {{"repres_type", 1}, {"repres_dom", 2}, {"repres_item_c", 1}, {"repres_comp", 1}, {"repres_rep", 0}};
  for (const row &r : rows) EXPECT_EQ(occurrences(r.relation).size(), r.count) << r.relation;
  bd_db_select(source_);
}

// The generated categories' keys (the stores', 724 and 725): the packed
// first second of 1970, then the number's low 16 bits.
TEST_F(RepoMatchTest, AGeneratedCategorysKeyDependsOnlyOnItsNumber) {
  struct row {
    uint32_t number;
    const char *bytes;
  } rows[] = {{40600, "\x00\x00\x42\x00\x98\x9E"}, {724, "\x00\x00\x42\x00\xD4\x02"}, {725, "\x00\x00\x42\x00\xD5\x02"}};
  for (const row &r : rows) {
    const bd_value k = repo_category_key(r.number);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(k.data1), 6), std::string(r.bytes, 6)) << r.number;
  }
}

// Linking the model to the repository's project: one transaction on the
// model, whatever allocation fails on the way (the n-th, swept) the model
// is as it was; once it goes through, both projects have one key and every
// member's mirror of the project's key holds it.
TEST_F(RepoMatchTest, LinkingTheModelToTheRepositorysProjectIsOneTransaction) {
  bd_db_select(target_);
  bd_value key = get(target_project_, "projet", "cle");
  key.data1[5] ^= 0x5A;
  bd_tx_begin();
  put(target_project_, "projet", "cle", key);
  bd_tx_end();
  bd_call_event(BD_HOOK_LOG_RESET);
  bd_db_select(source_);
  ASSERT_EQ(repo_same_project(source_, target_), 0);
  const std::string before = bd_snapshot(false);
  int failures = 0;
  bool done = false;
  for (uint32_t n = 1; n < 5000 && !done; ++n) {
    mm_stress_fail_alloc(n);
    const err_code code = err_protect([&] { repo_link_projects(ctx_, target_, source_); });
    mm_stress_fail_alloc(0);
    bd_db_select(source_);
    EXPECT_EQ(repo_db_depth(), 0u) << n;
    if (!code) {
      done = true;
      break;
    }
    ++failures;
    EXPECT_EQ(bd_snapshot(false), before) << "allocation " << n;
  }
  ASSERT_TRUE(done);
  EXPECT_GT(failures, 0);
  EXPECT_EQ(repo_same_project(source_, target_), 1);
  const std::string k(reinterpret_cast<const char *>(key.data1), 6);
  size_t mirrors = 0;
  for (const char *r : {"type_base", "domaine", "valeur_dom", "item_commun"}) {
    for (const bd_value &o : occurrences(r)) {
      const bd_value m = get(o, r, "cle_projet");
      ASSERT_FALSE(m.null1) << r;
      EXPECT_EQ(std::string(reinterpret_cast<const char *>(m.data1), 6), k) << r;
      ++mirrors;
    }
  }
  EXPECT_EQ(mirrors, 6u);
}

// The common-item verification of data elements: asked only with its box
// on and when some data element (not a substructure) of the project has
// no common item; No stops, Yes goes on.
TEST_F(RepoMatchTest, TheDataElementVerificationAsksOnlyForUnlinkedDataElements) {
  struct row {
    uint16_t setting;
    uint16_t category;  // 1 data element, 2 substructure
    bool linked;
    int16_t answer;     // 3 Yes, 4 No
    bool asked;
    int16_t go_on;
  } rows[] = {
      {0, 1, false, 4, false, 1}, {1, 1, false, 4, true, 0}, {1, 1, false, 3, true, 1},
      {1, 2, false, 4, false, 1}, {1, 1, true, 4, false, 1},
  };
  const repo_verify_settings saved = repo_verify;
  for (const row &r : rows) {
    bd_db_select(source_);
    bd_tx_begin();
    bd_value node = add("noeud_struct");
    put_text(node, "noeud_struct", "nom_hierar", "N");
    put(node, "noeud_struct", "le_projet", m_.project);
    bd_value element = add("sous_struct");
    put_text(element, "sous_struct", "nom", "Amount");
    bd_value category;
    category.domain = sc32(att("sous_struct", "categorie"), ATTR::pmtype);
    category.null1 = 0;
    std::memcpy(category.data1, &r.category, sizeof r.category);
    put(element, "sous_struct", "categorie", category);
    put(element, "sous_struct", "sequence", bd_std_values.uint1);
    bd_value parent = add("noeud_struct");
    put_text(parent, "noeud_struct", "nom_hierar", "P");
    put(parent, "noeud_struct", "le_projet", m_.project);
    put(element, "sous_struct", "le_noeud_struct_pere", parent);
    put(element, "sous_struct", "le_noeud_struct", node);
    put(element, "sous_struct", "le_projet", m_.project);
    if (r.linked) put(element, "sous_struct", "le_item_commun", m_.birth);
    const err_code committed = err_protect([] { bd_tx_end(); });
    ASSERT_EQ(committed, 0);
    repo_verify = repo_verify_settings();
    repo_verify.data_elements = r.setting;
    boxes_.clear();
    answer_ = r.answer;
    int16_t go_on = -1;
    ASSERT_EQ(err_protect([&] { go_on = repo_verify_common_items(source_, &m_.project, nullptr); }), 0);
    EXPECT_EQ(go_on, r.go_on) << r.setting << r.category << r.linked;
    const std::vector<std::string> asked = {
        "Some data elements are not linked to a common item.\r\n\r\nDo you wish to continue?"};
    EXPECT_EQ(boxes_, r.asked ? asked : std::vector<std::string>{}) << r.setting << r.category << r.linked;
    bd_db_select(source_);
    bd_tx_begin();
    bd_call_detruire(&element);
    bd_call_detruire(&node);
    bd_call_detruire(&parent);
    bd_tx_end();
  }
  repo_verify = saved;
  answer_ = 1;
}

// Cancel on the progress dialog: pressed while the repository's
// transaction commits or while the report is written (after the commit,
// which is undone); both data bases as they were, the report ends with
// the trailer, the progress dialog is gone; the next run is a clean one.
bool g_escape_at_commit = false;
bd_event_fn g_previous_escape_checks = nullptr;
void escape_at_commit() {
  if (g_previous_escape_checks) g_previous_escape_checks();
  if (g_escape_at_commit) {
    g_escape_at_commit = false;
    pf_harness_key(VK_ESCAPE);
  }
}

TEST_F(RepoRunTest, CancelOfTheProgressLeavesBothDataBasesAsTheyWere) {
  struct row {
    uint8_t update;
    bool at_commit;
    int at_write;
  } rows[] = {{1, true, -1}, {1, false, 3}, {0, false, 3}};
  for (const row &r : rows) {
    const std::string before = snapshots();
    bd_hook_install_as<bd_event_fn>(BD_HOOK_COMMIT_CHECKS, escape_at_commit, &g_previous_escape_checks);
    g_escape_at_commit = r.at_commit;
    g_escape_at_write = r.at_write;
    EXPECT_EQ(drive(r.update), PROGRESS_ERR_CANCELLED) << int(r.update) << r.at_commit;
    g_escape_at_commit = false;
    g_escape_at_write = -1;
    bd_hook_remove_as<bd_event_fn>(BD_HOOK_COMMIT_CHECKS, escape_at_commit);
    EXPECT_EQ(snapshots(), before) << int(r.update) << r.at_commit;
    const std::string trailer = r.update ? "### Update canceled.\r\n" : "### Evaluation of update impacts canceled.\r\n";
    ASSERT_GE(report_.size(), trailer.size());
    EXPECT_EQ(report_.substr(report_.size() - trailer.size()), trailer) << int(r.update) << r.at_commit;
    EXPECT_EQ(fw_find_kind(FW_KIND_DIALOG), HWND(0)) << "the progress dialog is gone";
  }
  ASSERT_EQ(drive(1), 0);
  EXPECT_EQ(target_rows(), k_full_repository);
}

}  // namespace
}  // namespace app_test
