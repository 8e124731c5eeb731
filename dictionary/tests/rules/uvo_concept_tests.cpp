// The dictionary concepts' rules: dates, defaults, the project name, length
// and decimals from base types and domains, data structure dates, the
// characteristics, links to the family's own categories, representations,
// the screens' requests, tool tags, the user defined fields' key and
// defaults, and the removal of every watcher at stop.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "base/env.h"
#include "db/bd_report.h"
#include "db/bd_watch.h"
#include "db/schema_access.h"
#include "db/schema_col.h"
#include "db/schema_lookup.h"
#include "dictionary/tests/common/uvo_fixture.h"
#include "dictionary/uvo_class.h"
#include "dictionary/uvo_rules.h"
#include "dictionary/uvo_state.h"
#include "model/app_func.h"
#include "notation/symb_db.h"
#include "presentation/diag.h"
#include "screens/ecran_command.h"

namespace uvo_test {
namespace {

using namespace schema_col;

// Written by the tests so that a later stamp with the present shows up as a plain inequality.
// Small offsets from it (+1, +7) keep several old dates apart.
constexpr uint32_t OLD_DATE = 0x00001000;  // a packed date long past

// Apart from the call wrapper and the reader num, the helpers write into the transaction the test
// has open and commit nothing themselves. They therefore belong inside a commit lambda, and what
// the rules did can be read once that commit has returned.
class UvoConcept : public UvoTest {
 protected:
  // An occurrence of the relation in the project, in the open transaction.
  bd_value make(const char *relation, const char *nom = nullptr) {
    // A relation without le_projet gives attribute 0 and is left without the link. Without a name
    // the attribute stays NULL, which the project naming test relies on.
    bd_value o;
    bd_call_ajouter(&o, rel(relation));
    if (uint32_t p = att(relation, "le_projet")) set(o, p, project_);
    if (nom) set(o, att(relation, "nom"), txt(att(relation, "nom"), nom));
    return o;
  }
  // The value must have the width of the attribute's type, so the type picks the 16 or 32 bit
  // form. A number over 65535 given to a two byte attribute would be cut to its low 16 bits.
  void set_number(const bd_value &o, const char *relation, const char *attr, int32_t v) {
    uint32_t a = att(relation, attr);
    uint32_t t = type_of(a);
    set(o, a, bd_value_width(t) == 2 ? bd_value_u16(t, uint16_t(v)) : bd_value_u32(t, uint32_t(v)));
  }
  void set_bool(const bd_value &o, const char *relation, const char *attr, bool v) {
    set(o, att(relation, attr), v ? bd_std_values.bool_true : bd_std_values.bool_false);
  }
  // A NULL attribute reads as -1 here, so the tests expect -1 wherever a rule must leave a value
  // unset.
  int32_t num(const bd_value &o, const char *relation, const char *attr) { return number(o, att(relation, attr)); }
  // A family (or not) component category and a component of it.
  bd_value category(const char *relation, const char *nom, bool family) {
    // The flag is written even when it is false, so the default for a NULL flag plays no part in
    // tests that use this helper.
    bd_value c = make(relation, nom);
    set_bool(c, relation, "est_zelmorant", family);
    return c;
  }
  // A model of its own project (named, so that it does not clash with the
  // fixture's project).
  symb_model model(const char *project_name, int est_diagramme = -1) {
    symb_model m = make_model(est_diagramme);
    set(m.project, att("projet", "nom"), txt(att("projet", "nom"), project_name));
    return m;
  }
  // A component of the category under a non-ZM representation (made once).
  bd_value comp_of(const bd_value &cat, const char *nom) {
    // The representation is made in whichever transaction first needs it and is then shared by all
    // the components of the test. The test framework builds a new fixture object for each test, so
    // the handle does not outlive its test.
    if (rep_.null1) rep_ = make("represent", "NONZM");
    bd_value c = make("composante", nom);
    set(c, att("composante", "le_represent"), rep_);
    set(c, att("composante", "le_categ_comp"), cat);
    return c;
  }
  // A correspondence of the category between two components.
  bd_value corr_of(const bd_value &cat) {
    // Both ends get a category outside the family, so the link of the correspondence to cat is the
    // one a rule can object to. The counter rises once per call and names the ends A1 and B1, then
    // A2 and B2.
    if (plain_cat_.null1) plain_cat_ = category("categ_comp", "ANY", false);
    bd_value a = comp_of(plain_cat_, ("A" + std::to_string(++n_)).c_str());
    bd_value b = comp_of(plain_cat_, ("B" + std::to_string(n_)).c_str());
    bd_value r = make("correspond");
    set(r, att("correspond", "le_composante_origin"), a);
    set(r, att("correspond", "le_composante_desti"), b);
    set(r, att("correspond", "le_categ_corresp"), cat);
    return r;
  }
  // An occurrence value of 0 is null and means not made yet, which comp_of and corr_of test before
  // they create.
  bd_value rep_ = bd_value_occ(0), plain_cat_ = bd_value_occ(0);
  int n_ = 0;
  // The screens' requests have several record types but the watchers take a diag_action. The
  // pointer is reinterpreted and not converted, so a record passed here has to begin with what the
  // watcher reads as its action.
  int16_t call(int16_t (*proc)(bd_value *, diag_action *), bd_value *occ, void *request) {
    return proc(occ, static_cast<diag_action *>(request));
  }
};

// The number in a default name comes from the count of open databases at the commit, not from the
// projects inside one database.
TEST_F(UvoConcept, NewProjectIsNamedByTheNumberOfOpenModels) {
  EXPECT_EQ(str(project_, att("projet", "nom")), "Project1");
  // Remembered before the two creations and selected again after them, so the commit below runs in
  // the fixture's database whichever one the creations left current.
  uint32_t first = bd_db_current();
  uint32_t second = bd_call_db_create(schema_current_handle());
  uint32_t third = bd_call_db_create(schema_current_handle());
  bd_db_select(first);
  bd_value unnamed, named;
  ASSERT_EQ(commit([&] {
              unnamed = make("projet");
              named = make("projet", "Mine");
            }),
            0)
      << violations();
  // Three databases are open by now, the fixture's and the two made above, hence Project3. The
  // fixture's own project was named while one was open and is Project1.
  EXPECT_EQ(str(unnamed, att("projet", "nom")), "Project3");
  EXPECT_EQ(str(named, att("projet", "nom")), "Mine");
  EXPECT_NE(num(unnamed, "projet", "date_creation"), -1);
  (void)second;
  (void)third;
}

// The rule has to tell a date the transaction wrote itself from one that is merely old. Each
// commit here changes one side of that distinction and then reads the stored dates.
TEST_F(UvoConcept, DatesAreStampedOnceAndLeftWhenTheTransactionSetsThem) {
  bd_value fresh, imported, touched, own;
  ASSERT_EQ(commit([&] {
              fresh = make("type_base", "A");
              imported = make("type_base", "B");
              // The two dates differ by one, so the checks would also notice a rule that keeps one
              // and copies it over the other.
              set_number(imported, "type_base", "date_creation", OLD_DATE);
              set_number(imported, "type_base", "date_modif", OLD_DATE + 1);
              touched = make("domaine", "D1");
              own = make("domaine", "D2");
            }),
            0);
  int32_t created = num(fresh, "type_base", "date_creation");
  EXPECT_NE(created, -1);
  // A new occurrence gets one and the same stamp for both dates, so equality holds whatever the
  // clock says.
  EXPECT_EQ(num(fresh, "type_base", "date_modif"), created);
  EXPECT_EQ(num(imported, "type_base", "date_creation"), int32_t(OLD_DATE));
  EXPECT_EQ(num(imported, "type_base", "date_modif"), int32_t(OLD_DATE + 1));
  ASSERT_EQ(commit([&] {
              // Writing date_modif is itself a modification. A rule that stamped every changed
              // occurrence would replace this value with the present.
              set_number(touched, "domaine", "date_modif", OLD_DATE);
              set_number(own, "domaine", "date_modif", OLD_DATE);
            }),
            0);
  EXPECT_EQ(num(touched, "domaine", "date_modif"), int32_t(OLD_DATE)) << "a date set by the transaction stays";
  // A change of another attribute stamps the date again.
  ASSERT_EQ(commit([&] { set(touched, att("domaine", "alias"), txt(att("domaine", "alias"), "x")); }), 0);
  // The alias was changed without a date, so the present replaces the old one. The second domain
  // was not touched in that commit and must keep its date, as the next check shows.
  EXPECT_NE(num(touched, "domaine", "date_modif"), int32_t(OLD_DATE));
  EXPECT_EQ(num(own, "domaine", "date_modif"), int32_t(OLD_DATE));
  // Suspended rules leave the dates alone.
  uvo_rules_suspended = 1;
  // Both paths are tried under suspension: a new occurrence, which would get a creation date, and
  // a changed one, which would get a new modification date.
  bd_value quiet;
  ASSERT_EQ(commit([&] {
              quiet = make("type_base", "Q");
              set(own, att("domaine", "alias"), txt(att("domaine", "alias"), "y"));
            }),
            0);
  uvo_rules_suspended = 0;
  EXPECT_EQ(num(quiet, "type_base", "date_creation"), -1);
  EXPECT_EQ(num(own, "domaine", "date_modif"), int32_t(OLD_DATE));
}

// Two rules meet here: a NULL boolean becomes 0 at commit, and a category that claims the family
// flag while a screen command runs loses it.
TEST_F(UvoConcept, BooleanDefaultsAndCategoriesMadeInScreens) {
  // For example, est_zelmorant given as 1 stays 1 with running 0, but ends as 0 with running 1.
  // For given -1 the attribute is not written at all, so the default has to supply the 0.
  struct {
    const char *relation, *attr;
    int given;    // -1 NULL, 0, 1
    int running;  // a screen command runs
    int expected;
  } cases[] = {
      {"type_base", "valeur_unif", -1, 0, 0},  {"type_base", "valeur_unif", 1, 0, 1},
      {"domaine", "valeur_unif", -1, 0, 0},    {"domaine", "est_discret", -1, 0, 0},
      {"categ_comp", "est_zelmorant", -1, 0, 0}, {"categ_comp", "est_zelmorant", 1, 0, 1},
      {"categ_comp", "est_zelmorant", 1, 1, 0},  {"categ_corresp", "est_zelmorant", 1, 1, 0},
      {"categ_corresp", "est_zelmorant", 1, 0, 1}, {"categ_corresp", "est_zelmorant", 0, 1, 0},
  };
  int n = 0;
  for (auto &c : cases) {
    bd_value o;
    // The flag is global. It is raised for this commit alone and lowered again before the
    // assertion on the result, so a failed case cannot leave it set.
    ecran_command_running = int16_t(c.running);
    err_code code = commit([&] {
      // The rounds share one project, so the counter gives each occurrence a name of its own.
      o = make(c.relation, ("N" + std::to_string(n++)).c_str());
      if (c.given >= 0) set_bool(o, c.relation, c.attr, c.given != 0);
    });
    ecran_command_running = 0;
    ASSERT_EQ(code, 0) << violations();
    EXPECT_EQ(num(o, c.relation, c.attr), c.expected) << c.relation << " " << c.attr << " " << c.given << c.running;
  }
}

// The test has two halves: first the domain is not uniform and gives its format just once, to a
// new user with empty values, then it becomes uniform and overwrites what its users hold.
TEST_F(UvoConcept, DomainFormatReachesWhatUsesIt) {
  bd_value dom, item, blank_item, own_item, elem, field, caract_plain, caract_family, later;
  // The three items cover the starting points: no format of its own, a length of its own, and no
  // domain yet.
  ASSERT_EQ(commit([&] {
              dom = make("domaine", "D");
              set_number(dom, "domaine", "longueur", 8);
              set_number(dom, "domaine", "nb_decimale", 2);
              blank_item = make("item_commun", "BLANK");
              set(blank_item, att("item_commun", "le_domaine"), dom);
              own_item = make("item_commun", "OWN");
              set_number(own_item, "item_commun", "longueur", 3);
              set(own_item, att("item_commun", "le_domaine"), dom);
              later = make("item_commun", "LATER");
            }),
            0)
      << violations();
  // Not uniform: only a new user (or one whose domain just changed) with
  // both values NULL takes them.
  EXPECT_EQ(num(blank_item, "item_commun", "longueur"), 8);
  EXPECT_EQ(num(blank_item, "item_commun", "nb_decimale"), 2);
  EXPECT_EQ(num(own_item, "item_commun", "longueur"), 3);
  // The format is taken as a pair or not at all. This item has a length of 3, so its NULL decimals
  // are not filled with the domain's 2.
  EXPECT_EQ(num(own_item, "item_commun", "nb_decimale"), -1);
  ASSERT_EQ(commit([&] { set(later, att("item_commun", "le_domaine"), dom); }), 0);
  EXPECT_EQ(num(later, "item_commun", "longueur"), 8);
  // The domain changes here and the items do not, so no item counts as a new user and the 8 stays.
  ASSERT_EQ(commit([&] { set_number(dom, "domaine", "longueur", 9); }), 0);
  EXPECT_EQ(num(blank_item, "item_commun", "longueur"), 8) << "a domain not used uniformly gives nothing later";
  // Uniform: every change reaches items, data elements, user defined
  // fields and the characteristics of categories outside the family.
  ASSERT_EQ(commit([&] {
              bd_value s = structure("S");
              elem = component(root_of(s), "E", 1);
              // A length of 1 keeps the element from taking the domain's 9 at this commit, so the
              // 12 expected later can come from the uniform rule alone.
              set_number(elem, "sous_struct", "longueur", 1);
              set(elem, uvo_ss.c_domaine, dom);
              field = make("caracter_cplt", "F");
              set(field, att("caracter_cplt", "le_domaine"), dom);
              set_number(field, "caracter_cplt", "no_composante", 1);
              // Two characteristics are built alike except for the category of their component, so
              // a difference in the result can be put down to the family flag.
              for (bool family : {false, true}) {
                bd_value cat = category("categ_comp", family ? "FAM" : "PLAIN", family);
                bd_value comp = comp_of(cat, family ? "CF" : "CP");
                bd_value ch = make("caract", family ? "XF" : "XP");
                set(ch, att("caract", "le_composante"), comp);
                set(ch, att("caract", "le_domaine"), dom);
                set_number(ch, "caract", "longueur", 1);
                (family ? caract_family : caract_plain) = ch;
              }
            }),
            0)
      << violations();
  // The flag and both values change in one commit. Users must receive the final pair 12 and 4,
  // whatever order the changes are handled in.
  ASSERT_EQ(commit([&] {
              set_bool(dom, "domaine", "valeur_unif", true);
              set_number(dom, "domaine", "longueur", 12);
              set_number(dom, "domaine", "nb_decimale", 4);
            }),
            0)
      << violations();
  // The item that held 3 is overwritten as well, since uniformity overrides values of one's own.
  // The family characteristic keeps its length of 1 and its NULL decimals, shown as -1.
  struct {
    bd_value *occ;
    const char *relation;
    int32_t length, decimals;
  } expect[] = {
      {&blank_item, "item_commun", 12, 4}, {&own_item, "item_commun", 12, 4}, {&elem, "sous_struct", 12, 4},
      {&field, "caracter_cplt", 12, 4},    {&caract_plain, "caract", 12, 4},   {&caract_family, "caract", 1, -1},
  };
  for (auto &x : expect) {
    EXPECT_EQ(num(*x.occ, x.relation, "longueur"), x.length) << x.relation;
    EXPECT_EQ(num(*x.occ, x.relation, "nb_decimale"), x.decimals) << x.relation;
  }
}

// The length has two steps to go, from base type to domain and from domain to item, and each step
// depends on the valeur_unif flag of the giver.
TEST_F(UvoConcept, UniformBaseTypeLengthReachesDomainsAndOnThroughUniformDomains) {
  bd_value base, uniform, plain, item_u, item_p;
  // The first domain has no length and so takes 5 from the base type, while the second keeps its 2
  // because the base type is not uniform yet.
  ASSERT_EQ(commit([&] {
              base = make("type_base", "B");
              set_number(base, "type_base", "longueur", 5);
              uniform = make("domaine", "U");
              set_bool(uniform, "domaine", "valeur_unif", true);
              set(uniform, att("domaine", "le_type_base"), base);
              plain = make("domaine", "P");
              set_number(plain, "domaine", "longueur", 2);
              set(plain, att("domaine", "le_type_base"), base);
              item_u = make("item_commun", "IU");
              set(item_u, att("item_commun", "le_domaine"), uniform);
              item_p = make("item_commun", "IP");
              set_number(item_p, "item_commun", "longueur", 2);
              set(item_p, att("item_commun", "le_domaine"), plain);
            }),
            0)
      << violations();
  EXPECT_EQ(num(uniform, "domaine", "longueur"), 5) << "a new domain without length takes its base type's";
  EXPECT_EQ(num(plain, "domaine", "longueur"), 2);
  // Nothing but the base type is written here. The 30 goes to both domains, and the change a rule
  // makes to the first one must set off the next rule within the same commit for its item to get
  // 30 too.
  ASSERT_EQ(commit([&] {
              set_bool(base, "type_base", "valeur_unif", true);
              set_number(base, "type_base", "longueur", 30);
            }),
            0)
      << violations();
  EXPECT_EQ(num(uniform, "domaine", "longueur"), 30);
  EXPECT_EQ(num(plain, "domaine", "longueur"), 30);
  EXPECT_EQ(num(item_u, "item_commun", "longueur"), 30) << "the uniform domain passes it on";
  EXPECT_EQ(num(item_p, "item_commun", "longueur"), 2) << "the other one does not";
  EXPECT_EQ(num(plain, "domaine", "nb_decimale"), -1) << "decimals never come from a base type";
}

// Stamping one component has to climb through every level above it, while a structure that does
// not contain it stays as it was.
TEST_F(UvoConcept, AComponentDeepDownDatesItsDataStructure) {
  bd_value top, leaf, other;
  ASSERT_EQ(commit([&] {
              // The leaf lies three levels down, under A and B. A component's children hang from
              // its node, hence node_of at each step.
              top = structure("TOP");
              bd_value a = component(root_of(top), "A", 2);
              bd_value b = component(node_of(a), "B", 2);
              leaf = component(node_of(b), "LEAF", 1);
              other = structure("OTHER");
            }),
            0);
  // The first commit stamped both structures with the present, so a second one sets them back to a
  // known old date before the real check.
  ASSERT_EQ(commit([&] {
              set_number(top, "structure", "date_modif", OLD_DATE);
              set_number(other, "structure", "date_modif", OLD_DATE);
            }),
            0);
  EXPECT_EQ(num(top, "structure", "date_modif"), int32_t(OLD_DATE));
  // Neither B, A nor the structure is written here, so a new date on the structure must have come
  // up from the leaf.
  ASSERT_EQ(commit([&] { set(leaf, uvo_ss.c_alias, txt(uvo_ss.c_alias, "changed")); }), 0);
  int32_t leaf_date = num(leaf, "sous_struct", "date_modif");
  EXPECT_NE(leaf_date, int32_t(OLD_DATE));
  // The structure carries exactly the leaf's date, which a second reading of the clock would not
  // guarantee.
  EXPECT_EQ(num(top, "structure", "date_modif"), leaf_date);
  EXPECT_EQ(num(other, "structure", "date_modif"), int32_t(OLD_DATE));
  // A change of the structure's own attribute stamps it too.
  ASSERT_EQ(commit([&] { set_number(top, "structure", "date_modif", OLD_DATE); }), 0);
  ASSERT_EQ(commit([&] { set(top, uvo_ss.s_alias, txt(uvo_ss.s_alias, "x")); }), 0);
  EXPECT_NE(num(top, "structure", "date_modif"), int32_t(OLD_DATE));
}

// Numbers are given in steps of ten after the highest sequence among the characteristics of the
// same component.
TEST_F(UvoConcept, CharacteristicsAreNumberedAndDateTheirComponent) {
  bd_value comp, first, second, third, other_comp;
  ASSERT_EQ(commit([&] {
              bd_value cat = category("categ_comp", "K", false);
              comp = comp_of(cat, "C");
              other_comp = comp_of(cat, "O");
              // Made first but without a number, while the next one brings 35. The numbering has
              // to look at the whole commit, so this one becomes 35 + 10 = 45 and the one added
              // later 45 + 10 = 55.
              first = make("caract", "X1");
              set(first, att("caract", "le_composante"), comp);
              second = make("caract", "X2");
              set(second, att("caract", "le_composante"), comp);
              set_number(second, "caract", "sequence", 35);
            }),
            0)
      << violations();
  ASSERT_EQ(commit([&] {
              third = make("caract", "X3");
              set(third, att("caract", "le_composante"), comp);
            }),
            0);
  EXPECT_EQ(num(second, "caract", "sequence"), 35);
  EXPECT_EQ(num(first, "caract", "sequence"), 45) << "numbered after the highest of the same commit";
  EXPECT_EQ(num(third, "caract", "sequence"), 55);
  // A characteristic's date goes to its component.
  ASSERT_EQ(commit([&] { set_number(third, "caract", "date_modif", OLD_DATE + 7); }), 0);
  // The component was not written in that commit, so its date can only be the one passed on by the
  // characteristic.
  EXPECT_EQ(num(comp, "composante", "date_modif"), int32_t(OLD_DATE + 7));
  // Deleted, it dates its former component with now.
  ASSERT_EQ(commit([&] { set_number(comp, "composante", "date_modif", OLD_DATE); }), 0);
  // The component was set back to the old date just before, so the stamp caused by the deletion
  // can be seen. The rule has to find the component although the characteristic is gone by the end
  // of the commit.
  ASSERT_EQ(commit([&] { bd_call_detruire(&third); }), 0) << violations();
  EXPECT_NE(num(comp, "composante", "date_modif"), int32_t(OLD_DATE));
}

// The same link is committed twice, once as a program would do it and once as a screen would, and
// it is refused in the second round alone.
TEST_F(UvoConcept, LinksToFamilyCategoriesFailAtCommitOnlyInScreens) {
  for (int running : {0, 1}) {
    bd_value cat, corr, comp;
    // The category is committed before the flag goes up. A category made while a screen command
    // runs would lose its family flag, and the link would then break no rule.
    ASSERT_EQ(commit([&] { cat = category("categ_corresp", running ? "F1" : "F0", true); }), 0);
    ecran_command_running = int16_t(running);
    err_code code = commit([&] { corr = corr_of(cat); });
    std::string why = violations();
    std::string text;
    // The message is produced by a function held in the violation, so it has to be fetched while
    // the list still exists, before it is cleared below.
    if (bd_violation_count() > 0) {
      bd_violation v = bd_violation_at(0);
      char out[256] = {};
      if (v.text) v.text(&v, out, sizeof out, 0);
      text = out;
    }
    // Flag and list are reset before anything is checked, so the outcome of one round does not
    // reach the next.
    ecran_command_running = 0;
    bd_violations_clear();
    if (running) {
      EXPECT_EQ(code, BD_ERR_VIOLATIONS);
      // Five characters are compared, the number and the space after it, so the rest of the report
      // line may change freely.
      EXPECT_EQ(why.substr(0, 5), "8020 ");
      EXPECT_EQ(text, "You cannot link to a ZELMORANT occurrence!");
    } else {
      EXPECT_EQ(code, 0) << why;
    }
  }
}

// At commit a representation that has no role gets an autre_repres occurrence and a default font.
TEST_F(UvoConcept, RepresentationsWithoutModelGetTheirNonZmRepresentation) {
  bd_value plain;
  symb_model m;
  // Two representations are committed below but the count may rise by one, for the plain one. A
  // second addition would mean that the model's representation was given a role it already had.
  int32_t others = count(rel("autre_repres"));
  ASSERT_EQ(commit([&] {
              plain = make("represent", "R");
              m = model("PM");
            }),
            0)
      << violations();
  EXPECT_EQ(count(rel("autre_repres")), others + 1) << "the model's representation has its role";
  bd_value other = symb_db::linked(&plain, att("represent", "le_role"));
  ASSERT_FALSE(other.null1);
  EXPECT_EQ(get(other, att("autre_repres", "le_projet")).h1(), project_.h1());
  bd_value font = get(plain, att("represent", "fonte_not"));
  ASSERT_FALSE(font.null1);
  EXPECT_EQ(mod_text_of(font), "Helv");
  uint16_t size = 0;
  // The font value holds its size as two bytes at offset 4. They are copied out because that
  // address need not be aligned for a 16 bit read.
  std::memcpy(&size, font.data1 + 4, 2);
  EXPECT_EQ(size, 8);
}

// A screen sends a mask of the commands it would offer, and the watcher clears those the
// occurrence does not allow.
TEST_F(UvoConcept, CommandMasksOfTheScreens) {
  bd_value fam_corr_cat, plain_corr_cat, unused_corr_cat, used_fam_comp_cat, fam_comp_cat, itc_cat, corr, comp_fam, comp_itc, ch_fam,
      other_rep, model_rep, diagram_model, model_rep2;
  symb_model m, m2;
  ASSERT_EQ(commit([&] {
              fam_corr_cat = category("categ_corresp", "FC", true);
              plain_corr_cat = category("categ_corresp", "PC", false);
              unused_corr_cat = category("categ_corresp", "UC", true);
              // This link is what makes the first family category a used one. The third category
              // gets none, so the two differ just in whether they may be deleted.
              corr = corr_of(fam_corr_cat);
              fam_comp_cat = category("categ_comp", "FK", true);
              used_fam_comp_cat = category("categ_comp", "UK", true);
              itc_cat = category("categ_comp", "IK", false);
              // This setting is what makes the components of a category open to characteristics,
              // although the category is outside the family.
              set_number(itc_cat, "categ_comp", "struct_itc", 1);
              comp_fam = comp_of(used_fam_comp_cat, "CF");
              comp_itc = comp_of(itc_cat, "CI");
              ch_fam = make("caract", "HF");
              set(ch_fam, att("caract", "le_composante"), comp_fam);
              other_rep = make("represent", "OR");
              m = model("P0", 0);
              m2 = model("P1", 1);
              set(m2.represent, att("represent", "nom"), txt(att("represent", "nom"), "Model_2"));
            }),
            0)
      << violations();
  using P = int16_t (*)(bd_value *, diag_action *);
  // When something is to be added there is no occurrence yet, so this null one is passed and the
  // future owner travels in the record's value.
  bd_value none = bd_value_occ(0);
  // As the cases show, 0x01 is adding, 0x04 deleting, and 0x02 with 0x10 modifying and detaching.
  // A used family category asked with 0x17 would keep 0x01. A diagram model loses 0x04 from 0x16,
  // leaving 0x12, but a mask of 0x04 alone comes back unchanged.
  struct {
    const char *what;
    P proc;
    bd_value *occ;
    bd_value *owner;
    uint16_t mask, expected;
  } cases[] = {
      {"family correspondence", obj_correspond, &corr, nullptr, 0x17, 0x01},
      {"family category: modify, detach", obj_categ_corresp, &fam_corr_cat, nullptr, 0x13, 0x01},
      {"used family category may not be deleted", obj_categ_corresp, &fam_corr_cat, nullptr, 0x04, 0x00},
      {"unused family category may be deleted", obj_categ_corresp, &unused_corr_cat, nullptr, 0x04, 0x04},
      {"plain category", obj_categ_corresp, &plain_corr_cat, nullptr, 0x17, 0x17},
      {"used family component category", obj_categ_comp, &used_fam_comp_cat, nullptr, 0x16, 0x00},
      {"unused family component category", obj_categ_comp, &fam_comp_cat, nullptr, 0x16, 0x04},
      {"component of a family category", obj_composante, &comp_fam, nullptr, 0x16, 0x00},
      {"component added under a model", obj_composante, nullptr, &m.represent, 0x01, 0x00},
      {"component added under a non-ZM representation", obj_composante, nullptr, &other_rep, 0x01, 0x01},
      {"characteristic added to a described component", obj_caract, nullptr, &comp_itc, 0x01, 0x01},
      {"characteristic added to a family component", obj_caract, nullptr, &comp_fam, 0x01, 0x00},
      {"characteristic of a family component", obj_caract, &ch_fam, nullptr, 0x16, 0x00},
      {"model without diagram: no modify, detach", obj_represent, &m.represent, nullptr, 0x16, 0x04},
      {"diagram model: no delete", obj_represent, &m2.represent, nullptr, 0x16, 0x12},
      {"delete alone unchanged", obj_represent, &m2.represent, nullptr, 0x04, 0x04},
      {"non-ZM representation", obj_represent, &other_rep, nullptr, 0x16, 0x16},
  };
  for (auto &c : cases) {
    // The watcher answers by changing the record, so each case needs a new one. The return value
    // is 1 in every case and says nothing about what was allowed.
    ecran_veto_record r;
    r.mask = c.mask;
    if (c.owner) r.value = *c.owner;
    EXPECT_EQ(call(c.proc, c.occ ? c.occ : &none, &r), 1) << c.what;
    EXPECT_EQ(r.mask, c.expected) << c.what;
  }
}

TEST_F(UvoConcept, LinksAndRelatedScreensAskedByTheScreens) {
  bd_value fam_cat, plain_cat, itc_cat, comp_itc, comp_plain, other_rep;
  symb_model m;
  ASSERT_EQ(commit([&] {
              fam_cat = category("categ_comp", "FK", true);
              plain_cat = category("categ_comp", "PK", false);
              itc_cat = category("categ_comp", "IK", false);
              set_number(itc_cat, "categ_comp", "struct_itc", 1);
              comp_itc = comp_of(itc_cat, "CI");
              comp_plain = comp_of(plain_cat, "CP");
              other_rep = make("represent", "OR");
              m = model("PM");
            }),
            0)
      << violations();
  // Request 101 in a group of no particular screen.
  ecran_take_record take;
  struct {
    int16_t (*proc)(bd_value *, diag_action *);
    bd_value *occ;
    int16_t refused;
  } links[] = {
      {obj_categ_comp, &fam_cat, 1}, {obj_categ_comp, &plain_cat, 0}, {obj_represent, &m.represent, 1},
      {obj_represent, &other_rep, 0}, {obj_composante, &comp_plain, 0},
  };
  // Each refusal must show one message and each acceptance none, so the number of boxes is
  // compared after every call: 1, 1, 2, 2, 2.
  size_t shown = 0;
  for (auto &l : links) {
    EXPECT_EQ(call(l.proc, l.occ, &take), l.refused);
    shown += size_t(l.refused);
    ASSERT_EQ(boxes_.size(), shown);
    if (l.refused) {
      EXPECT_EQ(boxes_.back(), "You cannot link to a ZELMORANT occurrence!");
    }
  }
  // Request 102: the characteristics page only for components described by
  // characteristics; the other pages of representations stay enabled.
  std::vector<uint32_t> pages;
  schema_table_ptrs(schema_current_handle(), T_PAGE, &pages);
  // The page is looked up by its resource number. A schema without page 8335 leaves this at 0 and
  // the checks that need it are passed over.
  uint32_t page_8335 = 0, page_other = 0;
  for (uint32_t p : pages) {
    if (sc16(p, PAGE::no_ressource) == 8335) page_8335 = p;
    else if (!page_other) page_other = p;
  }
  if (page_8335) {
    ecran_navigate_record nav;
    nav.page = page_8335;
    // Here 0 leaves the page enabled and 1 disables it, so the component of the described category
    // may open it and the plain one may not.
    EXPECT_EQ(call(obj_composante, &comp_itc, &nav), 0);
    EXPECT_EQ(call(obj_composante, &comp_plain, &nav), 1);
  }
  ecran_navigate_record nav;
  nav.page = page_other;
  // The same component was refused the other page, so the refusal depends on the page and not on
  // the component alone.
  EXPECT_EQ(call(obj_composante, &comp_plain, &nav), 0);
  EXPECT_EQ(call(obj_represent, &other_rep, &nav), 0);
}

// The tag of a link depends on both relations it joins, not on the attribute's name.
TEST_F(UvoConcept, ToolTagsOfLinkAttributes) {
  EXPECT_STREQ(uvo_application_tool_tag(), "ZAV");
  // The attribute le_structure is AXU when it starts from sous_struct but ZAV when it starts from
  // depot. The opposite directions are listed too, since both ends of a link must carry the same
  // tag.
  struct {
    const char *relation, *attr, *tag;
  } cases[] = {
      {"sous_struct", "le_structure", "AXU"},     // between two shared concepts
      {"structure", "les_sous_struct", "AXU"},
      {"depot", "le_structure", "ZAV"},           // from the model into the dictionary
      {"structure", "les_depot", "ZAV"},
      {"processus", "le_repres_zelmor", "ZAV"},  // inside the model
      {"sous_struct", "nom", "AXU"},              // not a link: as the schema says
  };
  for (auto &c : cases) EXPECT_STREQ(sc_str(att(c.relation, c.attr), ATTR::outil), c.tag) << c.relation << "." << c.attr;
}

// The list names the roles by which a domain finds the users of its format. Characteristics also
// take the format but have no role in it.
TEST_F(UvoConcept, DomainRolesOfTheShippedSchema) {
  std::vector<uint32_t> expected = {att("domaine", "les_sous_struct"), att("domaine", "les_caracter_cplt"),
                                    att("domaine", "les_item_commun")};
  // The order of the result is of no concern, so both lists are sorted before they are compared.
  std::vector<uint32_t> got = uvo_domain_format_roles();
  std::sort(expected.begin(), expected.end());
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, expected);
}

// Fields are numbered separately for each no_composante, and a value is identified by its field
// and its owner together.
TEST_F(UvoConcept, FieldValuesAreKeyedByFieldAndOwnerAndFieldsGetDefaults) {
  bd_value f1, f2, f_other, item_a, item_b;
  ASSERT_EQ(commit([&] {
              f1 = make("caracter_cplt", "F1");
              // Two fields share 200 and so get 10 and 20, while the one with 1600 starts again at
              // 10.
              set_number(f1, "caracter_cplt", "no_composante", 200);
              f2 = make("caracter_cplt", "F2");
              set_number(f2, "caracter_cplt", "no_composante", 200);
              f_other = make("caracter_cplt", "F3");
              set_number(f_other, "caracter_cplt", "no_composante", 1600);
              // Set to false because the default is true. A rule that overwrote given values would
              // show here.
              set_bool(f_other, "caracter_cplt", "null_poss", false);
              bd_value n = txt(uvo_ss.i_nom, "A");
              uvo_item_create(&project_, &n, &item_a);
              // The text value belongs to the test, so it is released before the variable takes
              // the second name.
              bd_value_data_release(&n);
              n = txt(uvo_ss.i_nom, "B");
              uvo_item_create(&project_, &n, &item_b);
              bd_value_data_release(&n);
            }),
            0)
      << violations();
  // Which of the two fields gets the lower number is left open, so the numbers are sorted before
  // the comparison.
  std::vector<int32_t> seqs = {num(f1, "caracter_cplt", "sequence"), num(f2, "caracter_cplt", "sequence")};
  std::sort(seqs.begin(), seqs.end());
  EXPECT_EQ(seqs, (std::vector<int32_t>{10, 20}));
  EXPECT_EQ(num(f_other, "caracter_cplt", "sequence"), 10);
  EXPECT_EQ(num(f1, "caracter_cplt", "null_poss"), 1);
  EXPECT_EQ(num(f_other, "caracter_cplt", "null_poss"), 0);
  auto value = [&](const bd_value &field, const bd_value &owner, const char *text) {
    bd_value v = make("val_car_cplt");
    set(v, att("val_car_cplt", "le_caracter_cplt"), field);
    set(v, att("val_car_cplt", "le_choix"), owner);
    set(v, att("val_car_cplt", "valeur"), txt(att("val_car_cplt", "valeur"), text));
  };
  // The same text for two owners is fine; two values of one field for
  // one owner are not, whatever their texts.
  EXPECT_EQ(commit([&] {
              value(f1, item_a, "same");
              value(f1, item_b, "same");
            }),
            0)
      << violations();
  // The first field already has a value for this owner from the commit before, so this one is
  // refused although its text is new.
  EXPECT_EQ(commit([&] { value(f1, item_a, "other"); }), BD_ERR_VIOLATIONS);
  bd_violations_clear();
}

// A watcher left behind at stop, or installed twice at the next start, would make the rules run
// twice, so the counts before and after a full cycle are compared.
TEST_F(UvoConcept, EveryWatcherStartInstalledIsRemovedAtStop) {
  using P = int16_t (*)(bd_value *, diag_action *);
  const P procs[] = {obj_projet,        obj_type_base,    obj_domaine,    obj_valeur_dom,    obj_item_commun,
                     obj_structure,     obj_caracter_cplt, obj_val_car_cplt, obj_correspond, obj_categ_corresp,
                     obj_represent,     obj_composante,   obj_categ_comp, obj_caract};
  // Taken while the fixture has everything started, this is the number that a stop followed by a
  // start must reach again exactly.
  uint32_t started = bd_watch_count();
  diag_action stop{DIAG_ACT_CLOSE}, start{DIAG_ACT_INIT};
  // Starting and stopping concern a concept as a whole, so no occurrence is passed.
  for (P p : procs) p(nullptr, &stop);
  uint32_t stopped = bd_watch_count();
  // The count is checked for each concept as well, because the overall count may include watchers
  // of others and need not fall to zero.
  for (int c = 0; c < UVO_CONCEPT_COUNT; ++c) EXPECT_EQ(uvo_concept_watcher_count(uvo_concept(c)), 0u) << c;
  // Nothing watches any more: a new item gets no dates.
  bd_value item;
  ASSERT_EQ(commit([&] { item = make("domaine", "I"); }), 0);
  EXPECT_EQ(num(item, "domaine", "date_creation"), -1);
  for (P p : procs) p(nullptr, &start);
  EXPECT_EQ(bd_watch_count(), started);
  EXPECT_GT(started, stopped);
  // These are exact numbers, so installing or dropping a watcher for either concept means changing
  // them here.
  EXPECT_EQ(uvo_concept_watcher_count(UVO_CARACT), 5u);
  EXPECT_EQ(uvo_concept_watcher_count(UVO_CARACTER_CPLT), 3u);
}

}  // namespace
}  // namespace uvo_test
