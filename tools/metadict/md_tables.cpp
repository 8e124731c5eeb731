// The catalogue of the meta-dictionary's 40 record tables: their names,
// entry sizes and columns in storage order with their field kinds. The
// header resource's descriptors and field kinds and the description lists
// are made from it.
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "tools/metadict/metadict.h"

namespace {

// One table as written by hand. The columns stay text here and are parsed by build, which derives
// each offset from the order and kinds of the columns before it. Inserting or moving a column thus
// shifts all that follow it in the record.
struct table_shape {
  const char *name;
  // The full entry size in bytes. It is stated apart from the columns so that build can check them
  // against it.
  uint16_t size;
  const char *columns;  // "KIND name, ...": KIND is INT UINT UDINT BOOL STRING HM PCHAR
                        // PROC VOISIN_ROLE, P:TABLE or PP:TABLE
};

// Tables in number order. SELECTION, LIEN_COMPOS, SUPER_ATTR, OUTIL and
// LIEN_OUTIL have no content yet; their columns are those that the other
// tables' references imply.
const table_shape k_shapes[MD_TABLE_COUNT] = {
    {"ACTION", 12, "PP:ITEM ppmitem, PP:SOUS_ACTION ppmsous_action, UDINT numero"},
    {"ATTR", 128,
     "HM trig_update, BOOL affiche, P:COLL_DIR pmcoll_dir_type, INT defaut, BOOL is_obli_trans, "
     "P:ATTR pmcomposante, P:COMP pmcomp, P:COMP pmcle, P:DIR pmdir, PP:ATTR_COLL ppmattr_coll, "
     "PP:ATTR ppmcompose, PP:ELEMENT ppmelement, PP:ELEM_LISTE ppmelem_list, PP:ELEM_LISTE ppmliste, "
     "PP:SELECTION ppmchemin, PP:DOMAINE ppmval_possible, P:ATTR pmconn_cle, P:ATTR pm_cle, "
     "P:TYPE pmtype, P:ATTR_UNIQ pmattr_uniq, UINT no_ressource, STRING nom, UDINT numero, "
     "BOOL is_mandatory, UINT offset, STRING oracle, BOOL rapporter, UINT sequence, BOOL transferer, "
     "HM trig_read, P:SUPER_ATTR pmsuper_attr, STRING outil, P:COLL_DIR pmcoll_dir_role, "
     "PP:CH_INTER ppmch_inter, PP:CH_INT_TAB ppmch_int_tab"},
    {"ATTR_COLL", 24,
     "P:COLL pmcoll, P:ATTR pmattr, INT ordre_aff, P:TYPE pmtype, UINT ordre_tri, "
     "P:ATTR_COLL pmattr_coll_pere, PP:ATTR_COLL ppmattr_coll_fils"},
    {"ATTR_LISTE", 16, "P:LISTE pmliste, PROC pmdraw, P:ELEMENT pmelement, PP:ITEM ppmitem"},
    {"ATTR_UNIQ", 8, "PP:ATTR ppmattr, STRING nom"},
    {"BOITE", 8, "P:ELEMENT pmelement, PP:ITEM ppmitem"},
    {"CHOIX", 12, "P:ELEMENT pmelement, PP:ITEM ppmitem, UINT nb_choix, UINT no_valeur"},
    {"CH_INTER", 10, "P:ATTR pmattr, P:VOISIN_INTER pmvoisin_inter, UINT sequence"},
    {"CH_INT_TAB", 10, "P:ATTR pmattr, P:ELEMENT pmelement, UINT sequence"},
    {"COLL", 34,
     "UINT duplicate, UINT offset, BOOL index, BOOL is_cle, P:COMP pmcomp, P:DIR pmdir, "
     "PP:ATTR_COLL ppmattr_coll, INT ordre, INT type, PP:LISTE ppmliste, UINT numero, P:DIR pmdir_tri"},
    {"COMP", 102,
     "HM trig_update, BOOL affiche, BOOL is_ch_usager, BOOL is_directe, PP:SELECTION ppmarrive, "
     "PP:ATTR ppmattr, PP:COLL ppmcoll, PP:COLL_DIR ppmcoll_dir, PP:SELECTION ppmdepart, "
     "PP:DIR ppmdir_dest, PP:DIR ppmdir_orig, PP:TABLE ppmtable, UINT longueur_data, P:ATTR pmcle, "
     "UINT no_ressource, STRING nom, UDINT numero, STRING oracle, UINT ordre_rapport, "
     "UINT ordre_transfert, BOOL rapporter, BOOL representation, BOOL transferer, HM trig_read, "
     "PCHAR aux, P:PROC pmdispatch, PP:LIEN_COMPOS ppmlien_dest, PP:LIEN_COMPOS ppmlien_orig, "
     "BOOL charniere, STRING outil, UINT longueur_totale, UINT nb_attr"},
    {"DIR", 44,
     "BOOL epuration, BOOL is_champ_usager, P:COLL_DIR pmcoll_dir, P:COMP pmcomp_dest, "
     "P:COMP pmcomp_orig, P:DIR pmdir_dest, PP:COLL ppmcoll, P:DOMAINE pmval_pos, P:ATTR pmattr, "
     "UINT card_max, UINT card_min, UINT no_ressource, BOOL is_parent, PP:COLL ppmcoll_tri"},
    {"DOMAINE", 16, "P:DIR pmdir, P:ATTR pmattr, UINT no_ress_trans, UINT ordre_transfert, UDINT valeur"},
    {"ECRAN", 20, "PP:PAGE ppmpage, PP:TABLE ppmtable, UINT longueur, BOOL modal, STRING nom, UDINT categorie"},
    {"ELEMENT", 64,
     "BOOL is_add, BOOL is_query, INT type, VOISIN_ROLE pmrubrique, P:TABLE pmtable, "
     "PP:CH_INT_TAB ppmch_int_tab, P:ATTR pmattr, BOOL is_mod_1, BOOL is_mod_n, UINT offset, "
     "UINT off_rubrique, INT no_val_def, PP:SOUS_ACTION ppmsaction, PROC pmtostr, UINT numero, "
     "UINT no_erreur, PROC pmfrom_str, PROC pmvalid_str, PROC pmvalid_car"},
    {"ELEM_LISTE", 12, "P:ATTR pmelem_liste, P:ATTR pmliste, UINT no_ressource, UINT pourcentage"},
    {"ITEM", 14, "P:PAGE pmpage, INT type, VOISIN_ROLE pm, UINT no_item, UINT offset"},
    {"LIBELLE", 10, "PP:ITEM ppmitem, PP:TITRE ppmtitre, UINT numero"},
    {"LISTE", 28,
     "P:ELEMENT pmelement, P:TABLE pmtable_src, PP:ATTR_LISTE ppmattr_liste, PP:ITEM ppmitem, "
     "P:POPUP_ITEM pmpop_item, P:COLL pmcoll_tri, PP:SEL_LISTE ppmsel_liste"},
    {"OPERATION", 22,
     "UINT card_max, UINT card_min, PROC pmproc, PP:SOUS_ACTION ppmsous_action, PP:TABLE ppmtable, "
     "STRING nom, UINT type"},
    {"PAGE", 30,
     "PROC pmexec, PP:ITEM ppmitem, PP:POPUP_ITEM ppmpopup_item, PP:TITRE ppmtitre, P:ECRAN pmecran, "
     "STRING nom_fenetre, UINT no_ressource, UINT no_titre, UINT offset"},
    {"POPUP", 14, "PP:POPUP_ITEM ppmpopup_item, PP:ITEM ppmitem, UINT no_texte, UINT type, UINT numero"},
    {"POPUP_ITEM", 26,
     "P:PAGE pmpage, P:TABLE pmtable_dst, P:POPUP pmpopup, P:ELEMENT pmelement, UINT no_texte, "
     "P:LISTE pmliste, UDINT categorie"},
    {"PORTE", 8, "P:ELEMENT pmelement, PP:ITEM ppmitem"},
    {"PROC", 76,
     "PP:ATTR_LISTE ppmattr_liste, PP:TYPE ppmcmp_physique, PP:TYPE ppmcmp_like, "
     "PP:OPERATION ppmoperation, PP:PAGE ppmpage, PP:TYPE ppmto_str, PP:TYPE ppmfrom_str, "
     "PP:USER_ITEM ppmuser_item, PP:TYPE ppmvalid_car, PP:TYPE ppmvalid_str, STRING nom, PROC proc, "
     "PP:ELEMENT ppmtoelem, PP:COMP ppmcomp, PP:TYPE ppmload, PP:TYPE ppmsave, "
     "PP:ELEMENT ppmelem_from_str, PP:ELEMENT ppmelem_valid_str, PP:ELEMENT ppmelem_valid_car"},
    {"TABLE", 48,
     "UINT card_max, UINT card_min, P:COMP pmcomp, P:ECRAN pmecran, PP:SOUS_ACTION ppmsous_action, "
     "PP:ELEMENT ppmelement, PP:LISTE ppmliste_dep, PP:POPUP_ITEM ppmpop_up_it, "
     "PP:VOISIN_INTRA ppmvoisin_intra, PP:VOISIN_INTER ppmvoisin_inter, P:OPERATION pmop_defaut, "
     "STRING nom, UINT offset, BOOL primaire"},
    {"TITRE", 14, "P:PAGE pmpage, P:ELEMENT pmelement, P:LIBELLE pmlibelle, UINT no_item"},
    {"TYPE", 58,
     "BOOL is_connecteur, UINT define, BOOL is_handle, BOOL is_compose, P:PROC pmcmp_physique, "
     "PP:ATTR ppmattr, P:PROC pmcmp_like, P:PROC pmfrom_str, P:PROC pmto_str, P:PROC pmvalid_car, "
     "P:PROC pmvalid_str, UINT longueur, STRING nom, UINT type_oracle, PP:ATTR_COLL ppmattr_coll, "
     "P:PROC pmload, P:PROC pmsave, UINT no_erreur"},
    {"USER_ITEM", 12, "PROC pmproc, P:ELEMENT pmelement, PP:ITEM ppmitem"},
    {"VOISIN_INTER", 12, "P:ELEMENT pmelement, P:TABLE pmtable, PP:CH_INTER ppmch_inter"},
    {"VOISIN_INTRA", 10, "P:ELEMENT pmelement, P:TABLE pmtable, BOOL propage"},
    {"COLL_DIR", 24,
     "P:COMP pmcomp, P:ATTR pmattr_type, PP:DIR ppmdir, UINT max, UINT min, STRING nom, "
     "P:ATTR pmattr_role"},
    {"NOTICE", 8, "P:ELEMENT pmelement, PP:ITEM ppmitem"},
    {"SELECTION", 18, "P:COMP pmarrive, P:ATTR pmchemin, P:COMP pmdepart, STRING selection, UINT sequence"},
    {"SOUS_ACTION", 18,
     "P:TABLE pmtable, P:OPERATION pmoperation, P:ACTION pmaction, INT sequence, P:ELEMENT pmelement"},
    {"LIEN_COMPOS", 8, "P:COMP pmcomp_dest, P:COMP pmcomp_orig"},
    {"SUPER_ATTR", 8, "PP:ATTR ppmattr, STRING nom"},
    {"OUTIL", 12, "STRING nom, PP:COMP ppmcomp, PP:LIEN_OUTIL ppmlien_outil"},
    {"LIEN_OUTIL", 8, "P:OUTIL pmoutil, P:COMP pmcomp"},
    {"SEL_LISTE", 12, "UINT no_valeur, UINT condition, P:LISTE pmliste, P:ELEMENT pmelement"},
};

// Ends the program, since the catalogue is compiled in and a fault in it can only be mended in the
// source. The message names the table being parsed, not the one a bad reference points to.
[[noreturn]] void catalogue_fault(const char *table, const std::string &what) {
  std::fprintf(stderr, "metadict catalogue: table %s: %s\n", table, what.c_str());
  std::abort();
}

// Fills in all names before parsing any columns, because tables refer to later ones and to each
// other: ACTION, number 0, already points to ITEM, number 16. A table's number is its place in
// k_shapes, so reordering the rows renumbers every reference.
std::vector<md_table_def> build() {
  std::vector<md_table_def> out(MD_TABLE_COUNT);
  for (unsigned t = 0; t < MD_TABLE_COUNT; ++t) out[t].name = k_shapes[t].name;
  for (unsigned t = 0; t < MD_TABLE_COUNT; ++t) {
    md_table_def &d = out[t];
    d.size = k_shapes[t].size;
    std::stringstream ss(k_shapes[t].columns);
    std::string item;
    unsigned pos = 0;
    // Splits at commas only. The blank left at the start of each later item is skipped by the
    // stream extraction, which then takes the kind and the name as two words.
    while (std::getline(ss, item, ',')) {
      std::stringstream is(item);
      std::string kind, name;
      is >> kind >> name;
      // The offset is the sum of the sizes before this column. In OUTIL, three four-byte columns
      // land at 0, 4 and 8 and fill the entry of 12. No padding is added for alignment.
      md_field_def f{name, 0, 0, static_cast<uint16_t>(pos)};
      std::string target;
      // The order of the two prefix tests does not matter, because "PP:" has a P where "P:" has
      // its colon. Both branches also set target, which asks for the lookup further down.
      if (kind.rfind("P:", 0) == 0) f.kind = MD_P, target = kind.substr(2);
      else if (kind.rfind("PP:", 0) == 0) f.kind = MD_PP, target = kind.substr(3);
      else if (kind == "INT") f.kind = MD_INT;
      else if (kind == "UINT") f.kind = MD_UINT;
      else if (kind == "UDINT") f.kind = MD_UDINT;
      else if (kind == "BOOL") f.kind = MD_BOOL;
      else if (kind == "STRING") f.kind = MD_STRING;
      else if (kind == "HM") f.kind = MD_HM;
      else if (kind == "PCHAR") f.kind = MD_PCHAR;
      else if (kind == "PROC") f.kind = MD_PROC;
      else if (kind == "VOISIN_ROLE") f.kind = MD_VOISIN_ROLE;
      else catalogue_fault(k_shapes[t].name, "bad kind " + kind);
      // Only the two reference kinds have a target; for the others param stays 0 and means
      // nothing. For "PP:ITEM" it becomes 16.
      if (!target.empty()) {
        int tt = -1;
        for (unsigned u = 0; u < MD_TABLE_COUNT; ++u)
          if (out[u].name == target) tt = static_cast<int>(u);
        if (tt < 0) catalogue_fault(k_shapes[t].name, "bad target " + target);
        f.param = static_cast<uint16_t>(tt);
      }
      pos += md_kind_size(f.kind);
      d.fields.push_back(f);
    }
    // Only an overrun is a fault. Columns that fall short of the size are accepted, and the entry
    // keeps its declared size.
    if (pos > d.size) catalogue_fault(k_shapes[t].name, "fields exceed the entry size");
  }
  return out;
}

}  // namespace

// Bytes a column of this kind takes in a record. Both the offsets built here and the dumper's walk
// through a record rest on it, so a changed size moves every later column. A kind of 16 or more
// gives 0, so it takes no room.
unsigned md_kind_size(unsigned kind) {
  static const unsigned sizes[16] = {1, 1, 2, 2, 4, 4, 4, 8, 4, 4, 4, 4, 4, 2, 4, 4};
  return kind < 16 ? sizes[kind] : 0;
}

// Built on the first call and kept until the program ends, so references into it stay valid. build
// must not call this function, directly or through a helper, because the table would still be
// under construction.
const std::vector<md_table_def> &md_tables() {
  static const std::vector<md_table_def> tables = build();
  return tables;
}

// Gives the table's number, or -1 when no name matches. The comparison is exact, including case.
int md_table_by_name(std::string_view name) {
  const auto &t = md_tables();
  for (unsigned i = 0; i < t.size(); ++i)
    if (t[i].name == name) return static_cast<int>(i);
  return -1;
}

// The table number must be valid, as at() throws std::out_of_range otherwise. A -1 from
// md_table_by_name has to be caught before it is passed here, since it would turn into a huge
// unsigned number. An unknown column gives -1.
int md_field_by_name(unsigned t, std::string_view name) {
  const auto &f = md_tables().at(t).fields;
  for (unsigned i = 0; i < f.size(); ++i)
    if (f[i].name == name) return static_cast<int>(i);
  return -1;
}

// The type name of a column in the description lists.
static std::string type_name(const md_field_def &f) {
  // References are spelled as P or PP joined to the target's name, so "PP:ITEM" reads PPITEM. The
  // start alone does not tell the two apart: "P:PAGE" gives PPAGE.
  const auto &t = md_tables();
  switch (f.kind) {
    case MD_INT: return "INT";
    case MD_UINT: return "UINT";
    case MD_UDINT: return "UDINT";
    case MD_STRING: return "STRING";
    case MD_P: return "P" + t[f.param].name;
    case MD_PP: return "PP" + t[f.param].name;
    case MD_HM: return "HM";
    case MD_PROC: return "PROC";
    case MD_BOOL: return "BOOL";
    case MD_VOISIN_ROLE: return "VOISIN_ROLE";
    case MD_PCHAR: return "PCHAR";
    default: return "?";
  }
}

// List 1 holds the table names in number order, and table k has list k + 2. That list opens with
// the table's own name, followed by a type and a name for each column: list 2 begins "ACTION",
// "PPITEM", "ppmitem". Readers can thus get from a table number to its list by adding 2.
std::string md_description_lists_rc() {
  const auto &t = md_tables();
  std::string s = "// Names of the meta-dictionary's tables and columns.\nLIST 1\nBEGIN\n";
  for (auto &d : t) s += "  \"" + d.name + "\"\n";
  s += "END\n";
  for (unsigned k = 0; k < t.size(); ++k) {
    s += "LIST " + std::to_string(2 + k) + "\nBEGIN\n  \"" + t[k].name + "\"\n";
    for (auto &f : t[k].fields) s += "  \"" + type_name(f) + "\" \"" + f.name + "\"\n";
    s += "END\n";
  }
  return s;
}

// Writes an enumeration of table numbers, then a namespace for each table with its size and column
// offsets. ATTR_UNIQ, for one, gets T_ATTR_UNIQ = 4, size 8, ppmattr 0 and nom 4. Code such as
// ATTR::pmtype reads records through these constants, so after any change to k_shapes the header
// has to be generated again.
std::string md_columns_header() {
  const auto &t = md_tables();
  std::string s =
      "// The meta-dictionary's tables and columns as the engine reads them: the\n"
      "// table numbers and, per table, the byte offset of every column in its\n"
      "// record and the record size. Generated by `zav-metadict --columns` from\n"
      "// the compiler's catalogue; a test keeps the two equal.\n"
      "#pragma once\n\n#include <cstdint>\n\nnamespace schema_col {\n\nenum : unsigned {\n";
  for (unsigned k = 0; k < t.size(); ++k) s += "  T_" + t[k].name + " = " + std::to_string(k) + ",\n";
  s += "};\n";
  for (auto &d : t) {
    // The size written is the declared one, so it also covers any bytes after the last column.
    s += "\nnamespace " + d.name + " {\nconstexpr uint32_t size = " + std::to_string(d.size) + ";\n";
    for (auto &f : d.fields) s += "constexpr uint32_t " + f.name + " = " + std::to_string(f.offset) + ";\n";
    s += "}  // namespace " + d.name + "\n";
  }
  return s + "\n}  // namespace schema_col\n";
}
