// Checks of the shipped data flow schema (resources/metadict) as the
// program loads it: every relation, attribute, key, link and number that
// code looks up exists with the type the code expects, the display lists
// exist, and the structural facts that rules rely on hold. The tables at
// the top are the names looked up; code that looks up a new name adds a
// row here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "db/schema_access.h"
#include "db/schema_lookup.h"
#include "db/schema_set.h"
#include "platform/kernel.h"

const pf_resource_set *zav_app_resources();

namespace {

using namespace schema_col;

// Relations by name with their numero (0: any) and tool tag.
struct rel_row {
  const char *name;
  uint32_t numero;
  const char *tag;
};
const rel_row k_relations[] = {
    {"autre_repres", 2200, "AXU"}, {"caract", 2900, "AXU"},       {"composante", 2400, "AXU"},
    {"depot", 40600, "ZAV"},       {"domaine", 400, "AXU"},       {"entite_extern", 40700, "ZAV"},
    {"flux", 40800, "ZAV"},        {"item_commun", 200, "AXU"},   {"processus", 41600, "ZAV"},
    {"projet", 1200, "AXU"},       {"represent", 2100, "AXU"},    {"repres_zelmor", 1100, "AXU"},
    {"ressource", 41700, "ZAV"},   {"ress_proc", 41800, "ZAV"},   {"rg_depot", 41900, "ZAV"},
    {"rg_ent_ext", 42000, "ZAV"},  {"rg_flux", 42100, "ZAV"},     {"rg_image", 46400, "ZAV"},
    {"rg_libelle", 42300, "ZAV"},  {"rg_proc", 42500, "ZAV"},     {"rg_quals", 42400, "ZAV"},
    {"sous_struct", 1500, "AXU"},  {"structure", 1600, "AXU"},    {"type_base", 500, "AXU"},
    {"val_car_cplt", 3100, "AXU"}, {"struct_ext", 0, "AXU"},      {"valeur_dom", 0, "AXU"},
    {"noeud_struct", 0, "AXU"},    {"caracter_cplt", 0, "AXU"},   {"categ_comp", 0, "AXU"},
    {"categ_corresp", 0, "AXU"},   {"correspond", 0, "AXU"},      {"zone", 0, "ZAV"},
    {"descript_aff", 0, "ZAV"},    {"fonte", 0, "ZAV"},           {"diagramme", 0, "ZAV"},
    {"rep_graphique", 0, "ZAV"},   {"comp_depot", 0, "ZAV"},      {"rg_cadre_proc", 0, "ZAV"},
};

// Attributes by relation and name, with their value type ("" any) and
// numero (0 any). Sources: the presentation's list 9999 is checked from
// the list itself below; these are the other lookups.
struct attr_row {
  const char *rel, *name, *type;
  uint32_t numero;
};
const attr_row k_attributes[] = {
    // Descriptor lists 22101, 22201, 22301 and 22401, font list 22600.
    {"processus", "id_alpha_hier", "HM_HIERAR", 41602},
    {"processus", "id_num_hier", "HM_HIERAR", 41603},
    {"processus", "nom", "", 41606},
    {"processus", "alias", "", 41607},
    {"processus", "nom_code", "", 41608},
    {"processus", "les_ress_proc", "CONN_N", 41622},
    {"processus", "regle_synchro", "", 41642},
    {"depot", "nom", "", 40602},
    {"depot", "id", "", 40603},
    {"depot", "alias", "", 40604},
    {"depot", "nom_code", "", 40605},
    {"entite_extern", "nom", "", 40702},
    {"entite_extern", "id", "", 40703},
    {"entite_extern", "alias", "", 40704},
    {"entite_extern", "nom_code", "", 40705},
    {"flux", "id", "", 40802},
    {"flux", "nom", "", 40803},
    {"flux", "alias", "", 40804},
    {"flux", "nom_code", "", 40805},
    {"flux", "frequence", "", 40810},
    {"flux", "cond_emission", "", 40845},
    {"ress_proc", "sequence", "UINT", 41810},
    // Release 2.0 repairs and the picture renumbering.
    {"represent", "fonte_not", "FONTE", 2164},
    {"represent", "les_composante", "CONN_N", 2131},
    {"rg_image", "image", "", 46412},
    {"rg_image", "surf", "RECT", 46413},
    // Start-up adjustment: the flow's representations.
    {"flux", "le_rg_flux", "CONN_1", 0},
    {"sous_struct", "choix_spec", "UINT", 0},
    // Model rules.
    {"processus", "id_num", "UINT", 0},
    {"processus", "id_alphanum", "IDENT", 0},
    {"processus", "no_proc", "UINT", 0},
    {"processus", "est_eclate", "BOOL", 0},
    {"processus", "le_processus_parent", "CONN_1", 0},
    {"processus", "les_processus_enfant", "CONN_N", 0},
    {"processus", "le_repres_zelmor_con", "CONN_1", 0},
    {"repres_zelmor", "le_processus_contex", "CONN_1", 0},
    {"repres_zelmor", "s_sep_niveau", "UINT", 0},
    {"repres_zelmor", "s_no_flux", "", 0},
    {"repres_zelmor", "s_no_depot", "", 0},
    {"repres_zelmor", "s_no_ent", "", 0},
    {"repres_zelmor", "s_flux_prefix", "CHAINE", 0},
    {"repres_zelmor", "les_processus", "CONN_N", 0},
    {"flux", "le_choix_bout1", "CHOIX", 0},
    {"flux", "type_choix_bout1", "DOMAINE", 0},
    {"flux", "le_choix_bout2", "CHOIX", 0},
    {"flux", "type_choix_bout2", "DOMAINE", 0},
    {"flux", "le_processus", "CONN_1", 0},
    {"qualificatif", "no_icon", "UINT", 0},
    {"qualificatif", "sequence", "UINT", 0},
    {"rg_flux", "les_points", "HM", 0},
    {"rg_flux", "type_flux", "UINT", 0},
    {"rg_quals", "le_choix", "CHOIX", 0},
    // Qualifiers, presences, moves and Process ID Preferences.
    {"qualificatif", "est_dispon", "", 0},
    {"qualificatif", "le_repres_zelmor", "CONN_1", 0},
    {"repres_zelmor", "les_qualificatif", "CONN_N", 0},
    {"qual_proc", "le_qualificatif", "CONN_1", 0},
    {"qual_proc", "le_processus", "CONN_1", 0},
    {"qual_depot", "le_depot", "CONN_1", 0},
    {"qual_ent_ext", "le_entite_extern", "CONN_1", 0},
    {"qual_flux", "le_flux", "CONN_1", 0},
    {"processus", "les_qual_proc", "CONN_N", 0},
    {"depot", "les_qual_depot", "CONN_N", 0},
    {"entite_extern", "les_qual_ent_ext", "CONN_N", 0},
    {"flux", "les_qual_flux", "CONN_N", 0},
    {"rg_quals", "le_rep_graphique", "CONN_1", 0},
    {"rg_proc", "le_pres_proc", "CONN_1", 0},
    {"pres_proc", "le_processus_pres", "CONN_1", 0},
    {"pres_proc", "le_processus_dudiag", "CONN_1", 0},
    {"processus", "les_pres_proc_diag", "CONN_N", 0},
    {"processus", "les_pres_proc_proc", "CONN_N", 0},
    {"processus", "est_eclate", "", 0},
    {"processus", "est_externe", "", 0},
    {"processus", "id_num", "", 0},
    {"processus", "id_alphanum", "", 0},
    {"diagramme", "est_montre", "", 0},
    {"repres_zelmor", "s_sep_niveau", "", 0},
    {"repres_zelmor", "s_idhier_aff", "", 0},
    {"zone", "no_concept", "", 0},
    {"zone", "justification", "UINT", 0},
    {"descript_aff", "no_descript", "UDINT", 0},
    {"descript_aff", "no_descr_tri", "UDINT", 0},
    {"fonte", "numero", "", 0},
    {"rep_graphique", "le_role", "ROLE", 0},
    {"rep_graphique", "type_role", "DOMAINE", 0},
    // Transfer keys and the export.
    {"diagramme", "cle_processus", "TS", 0},
    {"rg_cadre_proc", "cle_processus", "TS", 0},
    {"rg_quals", "cle_choix", "TS", 0},
    {"val_car_cplt", "cle_choix", "TS", 0},
    {"val_car_cplt", "cle_caracter_cplt", "TS", 0},
    {"val_car_cplt", "type_choix", "DOMAINE", 0},
    {"rg_libelle", "cle_zone", "TS", 0},
    {"sous_struct", "cle_projet", "TS", 0},
    {"sous_struct", "cle_noeud_struct", "TS", 0},
    {"sous_struct", "cle_noeud_struct_per", "TS", 0},
    {"projet", "les_sous_struct", "CONN_N", 0},
    {"projet", "les_val_car_cplt", "CONN_N", 0},
    {"projet", "cle", "TS", 0},
    {"repres_zelmor", "le_represent", "CONN_1", 0},
    {"represent", "le_role", "ROLE", 0},
    // Import: attributes made mandatory or optional.
    {"rep_graphique", "surf_gauche", "COORD_X", 0},
    {"rep_graphique", "surf_bas", "COORD_Y", 0},
    {"rep_graphique", "surf_droite", "COORD_X", 0},
    {"rep_graphique", "surf_haut", "COORD_Y", 0},
    {"diagramme", "grille_x", "", 0},
    {"diagramme", "grille_y", "", 0},
    {"represent", "fonte_not_nom", "", 0},
    {"represent", "fonte_not_sty", "", 0},
    {"represent", "fonte_not_tai", "", 0},
    {"represent", "version", "", 0},
    {"struct_ext", "pere_nom", "", 0},
    {"struct_ext", "categorie", "", 0},
    {"repres_zelmor", "cle_represent", "TS", 0},
    {"rg_depot", "no_duplicata", "UINT", 0},
    {"rg_ent_ext", "no_duplicata", "UINT", 0},
    {"rg_proc", "no_duplicata", "UINT", 0},
    // Dictionary rules and the repository.
    {"structure", "nom", "IDENT", 0},
    {"structure", "le_noeud_struct", "CONN_1", 0},
    {"noeud_struct", "nom_hierar", "TEXTE", 0},
    {"noeud_struct", "le_role", "ROLE", 0},
    {"noeud_struct", "type_role", "DOMAINE", 0},
    {"noeud_struct", "les_sous_struct_fils", "CONN_N", 0},
    {"sous_struct", "le_noeud_struct_pere", "CONN_1", 0},
    {"sous_struct", "le_noeud_struct", "CONN_1", 0},
    {"sous_struct", "categorie", "UINT", 0},
    {"sous_struct", "sequence", "UINT", 0},
    {"domaine", "valeur_unif", "BOOL", 0},
    {"domaine", "le_type_base", "CONN_1", 0},
    {"caracter_cplt", "no_composante", "DOMAINE", 0},
    {"categ_comp", "est_zelmorant", "BOOL", 0},
    {"categ_comp", "struct_itc", "UINT", 0},
    {"comp_depot", "le_depot_desti", "CONN_1", 0},
    {"comp_depot", "le_composante_origi", "CONN_1", 0},
    {"comp_depot", "le_categ_corresp", "CONN_1", 0},
    {"correspond", "le_composante_origin", "CONN_1", 0},
    {"correspond", "le_composante_desti", "CONN_1", 0},
    {"depot", "les_comp_depot", "CONN_N", 0},
    {"repres_rep", "le_represent_dans", "CONN_1", 0},
    {"repres_rep", "le_represent_pres", "CONN_1", 0},
    {"repres_type", "le_type_base", "CONN_1", 0},
    {"repres_item_c", "le_item_commun", "CONN_1", 0},
    {"repres_dom", "le_domaine", "CONN_1", 0},
    {"repres_struct", "le_structure", "CONN_1", 0},
    {"repres_comp", "le_composante", "CONN_1", 0},
    {"item_commun", "les_repres_item_c", "CONN_N", 0},
    // The engine's occurrence names: a data element shown by its common
    // item, else by its data structure.
    {"sous_struct", "le_item_commun", "CONN_1", 0},
    {"sous_struct", "le_structure", "CONN_1", 0},
    // The shipped occurrence lists 8600 and 8602.
    {"represent", "formalisme", "CHAINE", 0},
    {"represent", "notice", "TEXTE", 0},
    {"represent", "date_creation", "PKDATE", 0},
    {"represent", "date_modif", "PKDATE", 0},
    {"represent", "le_projet", "CONN_1", 0},
    {"categ_comp", "nom", "IDENT", 0},
    {"categ_comp", "notice", "TEXTE", 0},
    {"categ_comp", "description", "TEXTE", 0},
    {"categ_comp", "le_projet", "CONN_1", 0},
    {"categ_comp", "date_creation", "PKDATE", 0},
    {"categ_comp", "date_modif", "PKDATE", 0},
};

// The repository's fixed lists: concept.attribute names that must exist.
const char *const k_repository_names[] = {
    "represent.les_composante", "composante.les_caract", "composante.le_structure", "categ_comp.les_composante",
    "categ_corresp.les_correspond", "noeud_struct.les_sous_struct_fils", "sous_struct.le_domaine",
    "sous_struct.le_item_commun", "sous_struct.le_structure", "item_commun.le_domaine", "domaine.le_type_base",
    "domaine.les_valeur_dom", "caract.le_item_commun", "caract.le_domaine", "caracter_cplt.le_domaine",
    "autre_repres.cle", "repres_zelmor.cle", "repres_zelmor.mot_passe_lec", "repres_zelmor.mot_passe_maj",
    "repres_zelmor.mp_prem_sauve", "repres_zelmor.est_diagramme", "projet.mot_passe_lec", "projet.mot_passe_maj",
    "projet.mp_prem_sauve", "categ_comp.date_modif", "categ_corresp.date_modif", "caracter_cplt.sequence",
    "val_car_cplt.le_choix", "composante.le_categ_comp", "composante.les_correspond_orig",
    "correspond.le_categ_corresp", "represent.le_role", "structure.le_noeud_struct", "projet.les_domaine",
    "projet.les_item_commun", "projet.les_represent", "projet.les_structure", "projet.les_type_base",
    "projet.les_categ_corresp", "projet.les_categ_comp", "represent.les_repres_item_c",
    "represent.les_repres_type", "represent.les_repres_comp", "represent.les_repres_dom",
    "represent.les_repres_struct", "represent.les_repres_rep_pres", "val_car_cplt.le_caracter_cplt",
    "projet.les_caracter_cplt", "caracter_cplt.les_val_car_cplt", "composante.les_repres_comp",
    "domaine.les_repres_dom", "type_base.les_repres_type", "structure.les_repres_struct",
    "composante.les_correspond_desti", "caract.le_composante", "composante.le_represent",
    "sous_struct.le_noeud_struct_pere", "noeud_struct.le_role", "valeur_dom.le_domaine", "sous_struct.sequence",
    "caract.sequence", "represent.les_val_car_cplt", "composante.les_val_car_cplt",
    "correspond.les_val_car_cplt", "categ_corresp.les_val_car_cplt", "categ_comp.les_val_car_cplt",
    "caract.les_val_car_cplt", "domaine.les_val_car_cplt", "item_commun.les_val_car_cplt",
    "structure.les_val_car_cplt", "sous_struct.les_val_car_cplt", "type_base.les_val_car_cplt",
    "represent.le_projet", "item_commun.le_projet", "structure.le_projet", "domaine.le_projet",
    "type_base.le_projet", "sous_struct.le_noeud_struct",
};

// Names looked up among all relations (the attribute-name index).
const char *const k_names_anywhere[] = {
    "le_projet", "le_repres_zelmor", "le_diagramme", "le_rep_graphique", "le_rg_quals", "no_duplicata",
    "nb_duplicata", "les_rg_flux_bout1", "les_rg_flux_bout2", "type_role", "sequence", "longueur",
    "nb_decimale", "nom", "nom_code", "alias", "notice", "le_domaine", "le_item_commun", "date_creation",
    "date_modif", "les_points", "image", "cle_projet", "cle_repres_zelmor", "le_role", "les_val_car_cplt",
    "les_val_car_cplt_cc", "est_zelmorant",
};

// The mandatory links (card_min 1 on the reference's direction, min 1 on
// the role group of a choice): a shared occurrence's project, the owner
// its identifying key is directed under, a presence's element, a
// component's category, a correspondence's category and destination, the
// nodes of a data structure and of a component, a drawing element's role
// occurrence (the part that is deleted with its element). The update of the
// repository carries exactly these links of the shared part beside its
// fixed set, and takes the lists on their other side for owned parts.
const char *const k_mandatory_links[] = {
    "autre_repres.le_represent", "autre_repres.le_projet",       "caract.le_composante",
    "caract.le_projet",          "caracter_cplt.le_projet",      "categ_comp.le_projet",
    "categ_corresp.le_projet",   "composante.le_represent",      "composante.le_categ_comp",
    "composante.le_projet",      "correspond.le_composante_origin", "correspond.le_composante_desti",
    "correspond.le_categ_corresp", "correspond.le_projet",       "domaine.le_projet",
    "item_commun.le_projet",     "noeud_struct.le_projet",       "represent.le_projet",
    "repres_comp.le_represent",  "repres_comp.le_composante",    "repres_comp.le_projet",
    "repres_dom.le_represent",   "repres_dom.le_domaine",        "repres_dom.le_projet",
    "repres_item_c.le_represent", "repres_item_c.le_item_commun", "repres_item_c.le_projet",
    "repres_rep.le_represent_dans", "repres_rep.le_represent_pres", "repres_rep.le_projet",
    "repres_zelmor.le_represent", "repres_zelmor.le_projet",     "repres_struct.le_represent",
    "repres_struct.le_structure", "repres_struct.le_projet",     "repres_type.le_represent",
    "repres_type.le_type_base",  "repres_type.le_projet",        "sous_struct.le_noeud_struct_pere",
    "sous_struct.le_noeud_struct", "sous_struct.le_projet",      "structure.le_noeud_struct",
    "structure.le_projet",       "type_base.le_projet",          "valeur_dom.le_domaine",
    "valeur_dom.le_projet",      "val_car_cplt.le_caracter_cplt", "val_car_cplt.le_choix",
    "val_car_cplt.le_projet",    "rep_graphique.le_role",
};

// The lists the update's rule takes for owned parts (the other side of a
// mandatory link outside the project), and among them those whose
// owning mark the update clears again.
const char *const k_owning_lists[] = {
    "caracter_cplt.les_val_car_cplt", "categ_comp.les_composante", "categ_corresp.les_correspond",
    "composante.les_caract",          "composante.les_correspond_orig", "composante.les_correspond_desti",
    "composante.les_repres_comp",     "domaine.les_valeur_dom",    "domaine.les_repres_dom",
    "item_commun.les_repres_item_c",  "noeud_struct.les_sous_struct_fils", "represent.les_composante",
    "represent.les_repres_item_c",    "represent.les_repres_type", "represent.les_repres_comp",
    "represent.les_repres_dom",       "represent.les_repres_struct", "represent.les_repres_rep_pres",
    "represent.les_repres_rep",       "structure.les_repres_struct", "type_base.les_repres_type",
};
const char *const k_owning_cleared[] = {
    "composante.les_repres_comp", "domaine.les_repres_dom",     "type_base.les_repres_type",
    "item_commun.les_repres_item_c", "structure.les_repres_struct", "represent.les_repres_rep_pres",
    "categ_comp.les_composante",  "categ_corresp.les_correspond", "composante.les_correspond_desti",
};

// Concept numbers of lists 4750, 22590 and 22601 and the zone kinds.
const uint32_t k_concept_numbers[] = {1200, 500,   400,   200,   1600,  1500,  2200,  2400,  2900,  1100,
                                      41600, 40600, 40700, 40800, 41700, 42500, 41900, 42000, 42100, 42300,
                                      42400, 46400, 2100,  3100};

// Display names that texts of the program quote.
const std::pair<const char *, const char *> k_display_names[] = {
    {"projet", "project"},
    {"type_base", "base type"},
    {"domaine", "domain"},
    {"valeur_dom", "domain value"},
    {"item_commun", "common item"},
    {"structure", "data structure"},
    {"sous_struct", "data element or substructure"},
    {"noeud_struct", "structure node"},
    {"caracter_cplt", "user defined field"},
    {"val_car_cplt", "user defined field value"},
    {"correspond", "correspondence"},
    {"categ_corresp", "correspondence category"},
    {"represent", "representation"},
    {"repres_zelmor", "model"},
    {"autre_repres", "non-ZM representation"},
    {"composante", "component"},
    {"categ_comp", "component category"},
    {"caract", "characteristic"},
    {"processus", "process"},
};

// ---- Access ----------------------------------------------------------------

// The strings of type-2000 list n of the program's resources (empty when
// there is none).
std::vector<std::string> list_of(unsigned n) {
  std::vector<std::string> out;
  HRSRC r = FindResource(PF_PROGRAM_INSTANCE, MAKEINTRESOURCE(n / 16 + 1), MAKEINTRESOURCE(2000));
  if (!r) return out;
  HGLOBAL h = LoadResource(PF_PROGRAM_INSTANCE, r);
  const uint8_t *p = static_cast<const uint8_t *>(LockResource(h));
  auto get16 = [&](uint32_t at) { return static_cast<uint32_t>(p[at] | (p[at + 1] << 8)); };
  uint32_t at = get16(2 * (n % 16));
  if (at) {
    unsigned cnt = get16(at);
    for (unsigned i = 0; i < cnt; ++i) out.emplace_back(reinterpret_cast<const char *>(p + at + get16(at + 2 + 2 * i)));
  }
  GlobalUnlock(h);
  FreeResource(h);
  return out;
}

class schema_names : public ::testing::Test {
 protected:
  void SetUp() override {
    pf_resources_set(zav_app_resources());
    schema_registry_init();
    ASSERT_NE(schema_set_load(1000, nullptr, nullptr), 0u);
    schema_table_ptrs(schema_current_handle(), T_COMP, &comps);
    schema_table_ptrs(schema_current_handle(), T_ATTR, &attrs);
    schema_table_ptrs(schema_current_handle(), T_DIR, &dirs);
  }
  void TearDown() override {
    schema_registry_term();
    pf_resources_clear();
  }
  std::vector<uint32_t> comps, attrs, dirs;

  static std::string type_of(uint32_t attr) { return sc_str(sc32(attr, ATTR::pmtype), TYPE::nom); }
  static std::string name_of(uint32_t rec, uint32_t col) { return sc_str(rec, col); }
  static uint32_t attr_of(const char *rel, const char *name) {
    uint32_t c = schema_relation_by_name(rel);
    return c ? schema_relation_attr_by_name(c, name) : 0;
  }
  static uint32_t attr_of(const std::string &dotted) {
    size_t dot = dotted.find('.');
    return attr_of(dotted.substr(0, dot).c_str(), dotted.substr(dot + 1).c_str());
  }
  static bool is_link_only(uint32_t a) {
    std::string t = type_of(a);
    return t == "CONN_N" || t == "ROLE" || ((t == "CONN_1") && !sc32(a, ATTR::pm_cle));
  }
};

// ---- The names code looks up ------------------------------------------------

TEST_F(schema_names, RelationsAndTheirNumbers) {
  EXPECT_EQ(comps.size(), 62u);
  for (const rel_row &r : k_relations) {
    uint32_t c = schema_relation_by_name(r.name);
    ASSERT_NE(c, 0u) << r.name;
    if (r.numero) {
      EXPECT_EQ(sc32(c, COMP::numero), r.numero) << r.name;
    }
    EXPECT_STREQ(sc_str(c, COMP::outil), r.tag) << r.name;
  }
  for (uint32_t n : k_concept_numbers) EXPECT_NE(schema_relation_by_id(n), 0u) << n;
  unsigned axu = 0;
  std::set<uint32_t> numbers;
  for (uint32_t c : comps) {
    axu += std::strcmp(sc_str(c, COMP::outil), "AXU") == 0;
    EXPECT_TRUE(numbers.insert(sc32(c, COMP::numero)).second) << sc_str(c, COMP::nom);
    EXPECT_EQ(sc32(c, COMP::numero) % 100, 0u) << sc_str(c, COMP::nom);
    // The class procedure of a relation is obj_<its name>.
    EXPECT_EQ(std::string(sc_str(sc32(c, COMP::pmdispatch), PROC::nom)), "obj_" + name_of(c, COMP::nom));
    // The model word: 1 for the model's concepts, 0 for the project's.
    EXPECT_EQ(sc16(c, COMP::is_directe), std::strcmp(sc_str(c, COMP::outil), "ZAV") == 0 ? 1u : 0u);
  }
  EXPECT_EQ(axu, 25u);
}

TEST_F(schema_names, AttributesWithTheirTypesAndNumbers) {
  for (const attr_row &r : k_attributes) {
    uint32_t a = attr_of(r.rel, r.name);
    ASSERT_NE(a, 0u) << r.rel << "." << r.name;
    if (*r.type) {
      EXPECT_EQ(type_of(a), r.type) << r.rel << "." << r.name;
    }
    if (r.numero) {
      EXPECT_EQ(sc32(a, ATTR::numero), r.numero) << r.rel << "." << r.name;
      EXPECT_EQ(schema_attribute_by_id(0, r.numero), a) << r.numero;
    }
  }
  for (const char *n : k_repository_names) EXPECT_NE(attr_of(n), 0u) << n;
  for (const char *n : k_names_anywhere) EXPECT_NE(schema_attr_name_find(n), 0u) << n;
  // The release 2.0 attribute of processus is gone from this schema.
  EXPECT_EQ(schema_attribute_by_id(0, 41641), 0u);
  // Attribute numbers identify attributes across the schema.
  std::set<uint32_t> numbers;
  for (uint32_t a : attrs) EXPECT_TRUE(numbers.insert(sc32(a, ATTR::numero)).second) << sc32(a, ATTR::numero);
}

TEST_F(schema_names, PresentationListResolves) {
  std::vector<std::string> l = list_of(9999);
  ASSERT_FALSE(l.empty());
  unsigned relations = 0, attributes = 0;
  size_t i = 0;
  while (i < l.size() && !l[i].empty()) {
    uint32_t c = schema_relation_by_name(l[i].c_str());
    EXPECT_NE(c, 0u) << l[i];
    ++relations;
    for (++i; i < l.size() && !l[i].empty(); ++i, ++attributes)
      EXPECT_NE(c ? schema_relation_attr_by_name(c, l[i].c_str()) : 0u, 0u) << l[i];
    ++i;
  }
  EXPECT_EQ(relations, 30u);
  EXPECT_EQ(attributes, 129u);
}

TEST_F(schema_names, DescriptorListsNameAttributesOfTheirConcept) {
  const std::pair<unsigned, const char *> lists[] = {
      {22101, "processus"}, {22201, "depot"}, {22301, "entite_extern"}, {22401, "flux"}};
  for (auto [n, rel] : lists) {
    std::vector<std::string> l = list_of(n);
    if (l.empty()) continue;  // the descriptor lists ship with the notation's texts
    uint32_t c = schema_relation_by_name(rel);
    for (size_t i = 0; i + 1 < l.size(); i += 2)
      EXPECT_NE(schema_attribute_by_id(c, static_cast<uint32_t>(std::stoul(l[i]))), 0u) << n << " " << l[i];
  }
}

// The sub-columns of reported multi-valued links: every list entry shows
// an attribute of the linked concept and names a list of two numbers (its
// width in percent and its order).
TEST_F(schema_names, ReportedMultiValuedLinksListColumnsOfTheLinkedConcept) {
  int reported = 0;
  for (uint32_t a : attrs) {
    if (type_of(a) != "CONN_N" || !sc16(a, ATTR::rapporter)) continue;
    ++reported;
    const uint32_t target = sc32(sc32(a, ATTR::pmdir), DIR::pmcomp_dest);
    EXPECT_GT(sc_list(a, ATTR::ppmliste).count, 0u) << name_of(a, ATTR::nom);
    for (uint32_t e : sc_list(a, ATTR::ppmliste)) {
      const uint32_t shown = sc32(e, ELEM_LISTE::pmelem_liste);
      EXPECT_EQ(sc32(shown, ATTR::pmcomp), target) << name_of(a, ATTR::nom);
      std::vector<std::string> l = list_of(sc16(e, ELEM_LISTE::no_ressource));
      ASSERT_EQ(l.size(), 2u) << name_of(a, ATTR::nom) << " " << sc16(e, ELEM_LISTE::no_ressource);
      EXPECT_GT(std::stoul(l[0]), 0u);
      EXPECT_LE(std::stoul(l[0]), 100u);
    }
  }
  EXPECT_EQ(reported, 2) << "the process's qualifiers and child processes";
}

// ---- Links, keys and role groups -------------------------------------------

TEST_F(schema_names, ReferencesAndTheirLinks) {
  for (uint32_t a : attrs) {
    std::string t = type_of(a), where = name_of(sc32(a, ATTR::pmcomp), COMP::nom) + "." + name_of(a, ATTR::nom);
    EXPECT_LE(name_of(a, ATTR::nom).size(), 20u) << where;
    if (t == "CONN_1" || t == "CONN_N") {
      uint32_t d = sc32(a, ATTR::pmdir);
      ASSERT_NE(d, 0u) << where;
      uint32_t back = sc32(d, DIR::pmdir_dest);
      ASSERT_NE(back, 0u) << where;
      EXPECT_EQ(sc32(back, DIR::pmdir_dest), d) << where;
      EXPECT_EQ(sc32(d, DIR::pmcomp_dest), sc32(back, DIR::pmcomp_orig)) << where;
      EXPECT_EQ(sc16(d, DIR::card_max) == 1, t == "CONN_1") << where;
    }
    if (t == "CONN_1" || t == "CHOIX") {
      uint32_t cle = sc32(a, ATTR::pm_cle);
      if (cle) {
        EXPECT_EQ(type_of(cle), "TS") << where;
        EXPECT_EQ(sc32(cle, ATTR::pmconn_cle), a) << where;
      } else {
        EXPECT_EQ(t, "CONN_1") << where << ": a choice is always stored";
      }
    }
    if (t == "ROLE" || t == "CHOIX") {
      uint32_t g = sc32(a, ATTR::pmcoll_dir_role);
      ASSERT_NE(g, 0u) << where;
      EXPECT_EQ(sc32(g, COLL_DIR::pmattr_role), a) << where;
      EXPECT_EQ(type_of(sc32(g, COLL_DIR::pmattr_type)), "DOMAINE") << where;
      sc_list_view members = sc_list(g, COLL_DIR::ppmdir);
      EXPECT_GE(members.count, 2u) << where;
      for (uint32_t d : members) {
        // A group's directions start at its targets, each on the target's
        // own link attribute, with one coded value: the target's numero.
        EXPECT_EQ(sc32(sc32(d, DIR::pmdir_dest), DIR::pmcomp_orig), sc32(a, ATTR::pmcomp)) << where;
        EXPECT_NE(sc32(d, DIR::pmattr), 0u) << where;
        uint32_t v = sc32(d, DIR::pmval_pos);
        ASSERT_NE(v, 0u) << where;
        EXPECT_EQ(sc32(v, DOMAINE::valeur), sc32(sc32(d, DIR::pmcomp_orig), COMP::numero)) << where;
        EXPECT_EQ(sc32(v, DOMAINE::pmdir), d) << where;
      }
    }
  }
  // The identity attribute.
  for (uint32_t c : comps) {
    uint32_t cle = sc32(c, COMP::pmcle);
    ASSERT_NE(cle, 0u);
    EXPECT_STREQ(sc_str(cle, ATTR::nom), "cle");
    EXPECT_EQ(type_of(cle), "TS");
    EXPECT_EQ(sc32(cle, ATTR::numero), sc32(c, COMP::numero) + 1);
  }
  // Exactly the identity attributes name the relation whose identity they
  // are (the update engine tells a concept's key by it).
  unsigned identities = 0;
  for (uint32_t a : attrs) {
    uint32_t c = sc32(a, ATTR::pmcomp);
    bool identity = sc32(c, COMP::pmcle) == a;
    EXPECT_EQ(sc32(a, ATTR::pmcle), identity ? c : 0u) << name_of(c, COMP::nom) << "." << name_of(a, ATTR::nom);
    identities += identity;
  }
  EXPECT_EQ(identities, comps.size());
  // The flow has one representation in the resource (start-up widens it).
  uint32_t d = sc32(attr_of("flux", "le_rg_flux"), ATTR::pmdir);
  EXPECT_EQ(sc16(d, DIR::card_max), 1u);
  EXPECT_EQ(name_of(sc32(d, DIR::pmcomp_dest), COMP::nom), "rg_flux");
  // The named role groups and their targets.
  const std::pair<const char *, std::vector<const char *>> groups[] = {
      {"flux.le_choix_bout1", {"processus", "depot", "entite_extern"}},
      {"rg_flux.le_choix_bout2", {"rg_proc", "rg_depot", "rg_ent_ext"}},
      {"rg_quals.le_choix", {"rg_proc", "rg_depot", "rg_ent_ext", "rg_flux"}},
      {"represent.le_role", {"repres_zelmor", "autre_repres"}},
      {"noeud_struct.le_role", {"structure", "sous_struct"}},
  };
  for (auto &[attr, targets] : groups) {
    uint32_t a = attr_of(attr);
    ASSERT_NE(a, 0u) << attr;
    for (const char *t : targets) EXPECT_NE(schema_role_direction(a, schema_relation_by_name(t)), 0u) << attr << " " << t;
  }
  EXPECT_EQ(sc_list(sc32(attr_of("rep_graphique.le_role"), ATTR::pmcoll_dir_role), COLL_DIR::ppmdir).count, 12u);
}

TEST_F(schema_names, KeysTheCodeWalks) {
  // Every relation but the import staging rows has an identifying key;
  // its internal key is cle.
  for (uint32_t c : comps) {
    std::string n = name_of(c, COMP::nom);
    if (n != "struct_ext") {
      EXPECT_NE(schema_relation_ident_key(c), 0u) << n;
    }
    bool internal = false;
    for (uint32_t k : sc_list(c, COMP::ppmcoll))
      if (sc_i16(k, COLL::type) == 1 && sc_i16(k, COLL::ordre) == 1)
        internal = sc_list(k, COLL::ppmattr_coll).count == 1 &&
                   sc32(sc_list(k, COLL::ppmattr_coll)[0], ATTR_COLL::pmattr) == sc32(c, COMP::pmcle);
    EXPECT_TRUE(internal) << n;
  }
  // Identifying keys that rules and transfers rely on.
  const std::pair<const char *, std::vector<const char *>> ident[] = {
      {"rep_graphique", {"cle_diagramme", "numero"}},
      {"noeud_struct", {"cle_projet", "nom_hierar"}},
      {"sous_struct", {"cle_noeud_struct_per", "nom", "categorie"}},
      {"val_car_cplt", {"cle_caracter_cplt", "valeur"}},
      {"domaine", {"cle_projet", "nom"}},
  };
  for (auto &[rel, names] : ident) {
    uint32_t k = schema_relation_ident_key(schema_relation_by_name(rel));
    ASSERT_NE(k, 0u) << rel;
    sc_list_view l = sc_list(k, COLL::ppmattr_coll);
    ASSERT_EQ(l.count, names.size()) << rel;
    for (unsigned i = 0; i < l.count; ++i) EXPECT_EQ(name_of(sc32(l[i], ATTR_COLL::pmattr), ATTR::nom), names[i]) << rel;
  }
  // Names compared without regard to case.
  for (const char *rel : {"item_commun", "structure", "sous_struct"}) {
    uint32_t k = schema_relation_ident_key(schema_relation_by_name(rel));
    bool nocase = false;
    for (uint32_t m : sc_list(k, COLL::ppmattr_coll))
      if (name_of(sc32(m, ATTR_COLL::pmattr), ATTR::nom) == "nom")
        nocase = name_of(sc32(m, ATTR_COLL::pmtype), TYPE::nom) == "NOCASE";
    EXPECT_TRUE(nocase) << rel;
  }
  // The key reached from the project whose single ordered component is
  // nom_code (the import's base types and domains).
  for (const char *rel : {"type_base", "domaine"}) {
    uint32_t link = attr_of("projet", (std::string("les_") + rel).c_str());
    EXPECT_NE(schema_key_matching(link, {{attr_of(rel, "nom_code"), 1}}), 0u) << rel;
  }
  // Alternate unique key (cle_repres_zelmor, id) of qualifiers and resources.
  for (const char *rel : {"qualificatif", "ressource"}) {
    bool found = false;
    for (uint32_t k : sc_list(schema_relation_by_name(rel), COMP::ppmcoll)) {
      sc_list_view l = sc_list(k, COLL::ppmattr_coll);
      found |= sc_i16(k, COLL::type) == 3 && sc16(k, COLL::duplicate) == 2 && l.count == 2 &&
               name_of(sc32(l[0], ATTR_COLL::pmattr), ATTR::nom) == "cle_repres_zelmor" &&
               name_of(sc32(l[1], ATTR_COLL::pmattr), ATTR::nom) == "id";
    }
    EXPECT_TRUE(found) << rel;
  }
}

// ---- Structural facts the rules rely on ------------------------------------

TEST_F(schema_names, OwnersCleanupAndLimits) {
  for (uint32_t c : comps) {
    std::string n = name_of(c, COMP::nom);
    // Every model concept reaches a diagram, the model or the project.
    if (std::strcmp(sc_str(c, COMP::outil), "ZAV") == 0) {
      EXPECT_TRUE(schema_relation_attr_by_name(c, "le_diagramme") || schema_relation_attr_by_name(c, "le_repres_zelmor") ||
                  schema_relation_attr_by_name(c, "le_projet"))
          << n;
    }
    if (n.rfind("rg_", 0) == 0) {
      EXPECT_NE(schema_relation_attr_by_name(c, "le_rep_graphique"), 0u) << n;
    }
    // A relation that takes user defined fields links their values.
    if (sc16(c, COMP::is_ch_usager)) {
      EXPECT_TRUE(schema_relation_attr_by_name(c, n == "projet" ? "les_val_car_cplt_cc" : "les_val_car_cplt")) << n;
    }
  }
  // The transfer's owners: the model's or the project's link to each
  // concept, and the parent of each graphical representation, reached by
  // a stored reference of the representation.
  for (uint32_t c : comps) {
    std::string n = name_of(c, COMP::nom);
    if (n == "projet" || n == "repres_zelmor" || n == "struct_ext") continue;
    uint32_t owner = schema_relation_by_name(sc16(c, COMP::is_directe) ? "repres_zelmor" : "projet");
    bool linked = false;
    for (uint32_t d : sc_list(owner, COMP::ppmdir_orig)) linked |= sc32(d, DIR::pmattr) && sc32(d, DIR::pmcomp_dest) == c;
    EXPECT_TRUE(linked) << n;
  }
  const std::pair<const char *, const char *> rg_parents[] = {
      {"rg_ent_ext", "pres_ent_ext"}, {"rg_proc", "processus"},     {"rg_libelle", "rg_flux"},
      {"rg_text_libre", "texte_libre"}, {"rg_depot", "pres_depot"}, {"rg_flux", "flux"},
      {"rg_ligne", "ligne"},          {"rg_figure", "figure"},      {"rg_image", "image"},
      {"rg_cartouche", "cartouche"},  {"rg_cadre_proc", "processus"}};
  for (auto [rg, parent] : rg_parents) {
    bool found = false;
    for (uint32_t a : sc_list(schema_relation_by_name(rg), COMP::ppmattr))
      found |= sc32(a, ATTR::pm_cle) && sc32(a, ATTR::pmdir) &&
               sc32(sc32(a, ATTR::pmdir), DIR::pmcomp_dest) == schema_relation_by_name(parent);
    EXPECT_TRUE(found) << rg << " -> " << parent;
  }
  // Exactly the six cleanup links, in the order of their rules, each with
  // the text of its rule.
  std::vector<std::string> cleanup;
  for (uint32_t d : dirs) {
    if (!sc16(d, DIR::epuration)) continue;
    char text[256] = {};
    LoadString(PF_PROGRAM_INSTANCE, sc16(d, DIR::no_ressource), text, sizeof text);
    cleanup.push_back(name_of(sc32(d, DIR::pmcomp_orig), COMP::nom) + "." + name_of(sc32(d, DIR::pmattr), ATTR::nom) +
                      ": " + text);
  }
  EXPECT_EQ(cleanup, (std::vector<std::string>{
                         "caracter_cplt.les_val_car_cplt: user defined fields without values",
                         "depot.les_pres_depot: stores not present in any diagram",
                         "type_base.les_domaine: base types without domains",
                         "domaine.le_type_base: domains without a base type",
                         "entite_extern.les_pres_ent_ext: external entities not present in any diagram",
                         "ressource.les_ress_proc: resources not used by any process"}));
  // The domain roles that carry length and decimals.
  std::vector<std::string> roles;
  for (uint32_t d : sc_list(schema_relation_by_name("domaine"), COMP::ppmdir_orig)) {
    uint32_t back = sc32(d, DIR::pmdir_dest), dest = sc32(d, DIR::pmcomp_dest);
    if (sc16(d, DIR::card_max) > 1 && sc32(back, DIR::pmattr) && name_of(dest, COMP::nom) != "caract" &&
        schema_relation_attr_by_name(dest, "longueur"))
      roles.push_back(name_of(sc32(d, DIR::pmattr), ATTR::nom));
  }
  EXPECT_EQ(roles, (std::vector<std::string>{"les_sous_struct", "les_caracter_cplt", "les_item_commun"}));
  // One watcher holds at most 41 shared attributes of a data structure.
  for (const char *rel : {"structure", "sous_struct"}) {
    unsigned shared = 0;
    for (uint32_t a : sc_list(schema_relation_by_name(rel), COMP::ppmattr))
      shared += std::strcmp(sc_str(a, ATTR::outil), "AXU") == 0 && type_of(a) != "CONN_N" && type_of(a) != "TS";
    EXPECT_LE(shared, 41u) << rel;
  }
  // Mandatory references of the components' tree.
  for (const char *a : {"sous_struct.le_noeud_struct_pere", "sous_struct.le_noeud_struct"})
    EXPECT_EQ(sc16(attr_of(a), ATTR::is_mandatory), 1u) << a;
  EXPECT_EQ(sc16(sc32(attr_of("sous_struct.le_noeud_struct_pere"), ATTR::pmdir), DIR::card_min), 1u);
}

// The links a created occurrence must have, as the engine's checks and
// the repository's update read them.
TEST_F(schema_names, MandatoryLinksAndTheListsTheyOwn) {
  auto dotted = [&](uint32_t a) { return name_of(sc32(a, ATTR::pmcomp), COMP::nom) + "." + name_of(a, ATTR::nom); };
  std::set<std::string> mandatory, owning;
  for (uint32_t a : attrs) {
    uint32_t d = sc32(a, ATTR::pmdir), g = sc32(a, ATTR::pmcoll_dir_role);
    unsigned lowest = d ? sc16(d, DIR::card_min) : 0;
    if (g) lowest = std::max(lowest, unsigned(sc16(g, COLL_DIR::min)));
    if (lowest) {
      mandatory.insert(dotted(a));
      // Each is a stored reference (or choice) with a minimum of exactly
      // 1, so that the check of the occurrence itself finds it NULL; the
      // drawing element's role group is the one role whose minimum only
      // makes its role occurrence go with it.
      std::string t = type_of(a);
      EXPECT_TRUE((t == "CONN_1" && sc32(a, ATTR::pm_cle)) || t == "CHOIX" || dotted(a) == "rep_graphique.le_role")
          << dotted(a) << " " << t;
      EXPECT_EQ(lowest, 1u) << dotted(a);
    }
    if (d && !sc32(d, DIR::pmcoll_dir) && sc32(a, ATTR::pmcomp) != schema_relation_by_name("projet") &&
        sc16(sc32(d, DIR::pmdir_dest), DIR::card_min))
      owning.insert(dotted(a));
  }
  EXPECT_EQ(mandatory, std::set<std::string>(std::begin(k_mandatory_links), std::end(k_mandatory_links)));
  EXPECT_EQ(owning, std::set<std::string>(std::begin(k_owning_lists), std::end(k_owning_lists)));
  for (const char *l : k_owning_cleared) EXPECT_TRUE(owning.count(l)) << l;
  // Every shared relation but the project and the import rows belongs to
  // its project.
  for (uint32_t c : comps) {
    std::string n = name_of(c, COMP::nom);
    if (std::strcmp(sc_str(c, COMP::outil), "AXU") || n == "projet" || n == "struct_ext") continue;
    EXPECT_TRUE(mandatory.count(n + ".le_projet")) << n;
  }
}

// The report's selection paths: each named path of a relation walks, step
// by step, through attributes of the relation reached so far, and ends on
// the selected flag of a representation or on the project's cle.
TEST_F(schema_names, SelectionPathsWalk) {
  std::vector<uint32_t> sels;
  schema_table_ptrs(schema_current_handle(), T_SELECTION, &sels);
  std::map<std::pair<uint32_t, std::string>, std::map<uint16_t, uint32_t>> paths;
  for (uint32_t r : sels) {
    auto &steps = paths[{sc32(r, SELECTION::pmdepart), sc_str(r, SELECTION::selection)}];
    EXPECT_TRUE(steps.emplace(sc16(r, SELECTION::sequence), r).second);
  }
  for (auto &[key, steps] : paths) {
    std::string where = name_of(key.first, COMP::nom) + " " + key.second;
    uint32_t at = key.first, arrive = sc32(steps.begin()->second, SELECTION::pmarrive), last = 0;
    uint16_t expected = 1;
    for (auto &[seq, r] : steps) {
      EXPECT_EQ(seq, expected++) << where;
      EXPECT_EQ(sc32(r, SELECTION::pmarrive), arrive) << where;
      uint32_t a = sc32(r, SELECTION::pmchemin);
      ASSERT_EQ(sc32(a, ATTR::pmcomp), at) << where << " step " << seq;
      last = a;
      if (uint32_t d = sc32(a, ATTR::pmdir)) at = sc32(d, DIR::pmcomp_dest);
    }
    std::string end = name_of(sc32(last, ATTR::pmcomp), COMP::nom) + "." + name_of(last, ATTR::nom);
    EXPECT_TRUE(end == "rep_graphique.est_select" || end == "projet.cle") << where << " ends on " << end;
    EXPECT_EQ(sc32(last, ATTR::pmcomp), arrive) << where;
  }
  // The report scopes these paths make available.
  auto has_path_to = [&](const char *rel, const char *arrive) {
    uint32_t c = schema_relation_by_name(rel), to = schema_relation_by_name(arrive);
    for (uint32_t r : sc_list(c, COMP::ppmdepart))
      if (sc32(r, SELECTION::pmarrive) == to) return true;
    return false;
  };
  for (const char *rel : {"processus", "depot", "entite_extern", "flux", "rg_proc", "texte_libre"})
    EXPECT_TRUE(has_path_to(rel, "rep_graphique")) << rel;
  for (const char *rel : {"projet", "structure", "sous_struct", "caract", "val_car_cplt", "domaine"})
    EXPECT_TRUE(has_path_to(rel, "projet")) << rel;
}

// ---- Display lists ---------------------------------------------------------

TEST_F(schema_names, DisplayListsOfRelationsAttributesAndCodedValues) {
  std::set<unsigned> numbers;
  for (uint32_t c : comps) {
    unsigned n = sc16(c, COMP::no_ressource);
    EXPECT_TRUE(n >= 10001 && n <= 10062 && numbers.insert(n).second) << n;
    std::vector<std::string> l = list_of(n);
    ASSERT_GE(l.size(), 9u) << sc_str(c, COMP::nom);
    EXPECT_FALSE(l[0].empty());
    EXPECT_EQ(l[4].size(), 3u) << sc_str(c, COMP::nom);
    EXPECT_TRUE(l[7] == "0" || l[7] == "1" || l[7] == "2");
  }
  for (auto [rel, text] : k_display_names) EXPECT_EQ(list_of(sc16(schema_relation_by_name(rel), COMP::no_ressource))[0], text);
  for (uint32_t a : attrs) {
    std::vector<std::string> l = list_of(sc16(a, ATTR::no_ressource));
    ASSERT_GE(l.size(), 8u) << sc_str(a, ATTR::nom);
    EXPECT_FALSE(l[0].empty());
    // The gender picks the violation message (its id plus the gender).
    EXPECT_TRUE(l[6] == "0" || l[6] == "1" || l[6] == "2") << sc_str(a, ATTR::nom);
  }
  EXPECT_EQ(list_of(sc16(attr_of("item_commun.les_repres_item_c"), ATTR::no_ressource))[0], "presences in representations");
  std::vector<uint32_t> values;
  schema_table_ptrs(schema_current_handle(), T_DOMAINE, &values);
  for (uint32_t v : values) {
    std::vector<std::string> l = list_of(sc16(v, DOMAINE::no_ress_trans));
    ASSERT_GE(l.size(), 2u);
    EXPECT_FALSE(l[0].empty());
    EXPECT_EQ(schema_coded_value_by_transfer_no(sc16(v, DOMAINE::no_ress_trans)), v);
  }
}

}  // namespace

// The dictionary's lookups: the concepts that the project page counts, each
// under the project through le_projet whose reverse is the project's list
// les_<concept>; and the single references through which Cleanup's "not
// used" rules find an occurrence in use.
TEST_F(schema_names, TheDictionarysStatisticsAndUsageLinks) {
  const uint32_t projet = schema_relation_by_name("projet");
  for (const char *concept_name : {"item_commun", "domaine", "type_base", "structure", "represent", "categ_comp",
                                   "composante", "caract", "categ_corresp"}) {
    SCOPED_TRACE(concept_name);
    const uint32_t up = attr_of(concept_name, "le_projet");
    ASSERT_NE(up, 0u);
    EXPECT_EQ(type_of(up), "CONN_1");
    const uint32_t dir = sc32(up, ATTR::pmdir);
    ASSERT_NE(dir, 0u);
    EXPECT_EQ(sc32(dir, DIR::pmcomp_dest), projet);
    const uint32_t back = sc32(dir, DIR::pmdir_dest);
    ASSERT_NE(back, 0u);
    EXPECT_EQ(name_of(sc32(back, DIR::pmattr), ATTR::nom), std::string("les_") + concept_name);
    EXPECT_EQ(type_of(sc32(back, DIR::pmattr)), "CONN_N");
  }
  const struct {
    const char *concept_name, *user, *reference;
  } usage[] = {{"domaine", "caract", "le_domaine"},         {"domaine", "item_commun", "le_domaine"},
               {"domaine", "sous_struct", "le_domaine"},    {"item_commun", "caract", "le_item_commun"},
               {"item_commun", "sous_struct", "le_item_commun"}, {"structure", "composante", "le_structure"},
               {"structure", "sous_struct", "le_structure"}, {"categ_comp", "composante", "le_categ_comp"},
               {"categ_corresp", "correspond", "le_categ_corresp"}};
  for (const auto &u : usage) {
    SCOPED_TRACE(std::string(u.user) + "." + u.reference);
    const uint32_t a = attr_of(u.user, u.reference);
    ASSERT_NE(a, 0u);
    EXPECT_EQ(type_of(a), "CONN_1");
    ASSERT_NE(sc32(a, ATTR::pmdir), 0u);
    EXPECT_EQ(sc32(sc32(a, ATTR::pmdir), DIR::pmcomp_dest), schema_relation_by_name(u.concept_name));
  }
}
