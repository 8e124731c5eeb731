// The update engine's attribute flag table and the schema predicates.
#include "repository/repo_attr_flags.h"

#include <cstring>
#include <string>

#include "base/env.h"
#include "db/schema_access.h"
#include "db/schema_lookup.h"

using namespace schema_col;

// Works out, for the ATTR records of the current schema, what the update engine transfers, writes,
// follows and reports. repo_attr_flags_build computes a first answer per record from schema data
// and name tests, lets fixed lists of concept and attribute names override single bits, and
// applies the two run options last. The predicates read schema records alone, so they need no
// table. Entries are found by arithmetic on record numbers, so a table fits just the schema it was
// built on and must be rebuilt for another.
repo_attr_flag_table *repo_attr_table = nullptr;

namespace {

// A zero record never matches, so callers can pass the result of a failed lookup straight in.
bool named(uint32_t rec, uint32_t col, const char *name) { return rec && std::strcmp(sc_str(rec, col), name) == 0; }

uint32_t direction(uint32_t attr) { return attr ? sc32(attr, ATTR::pmdir) : 0; }
uint32_t role_collection(uint32_t attr) { return attr ? sc32(attr, ATTR::pmcoll_dir_role) : 0; }
uint32_t owner(uint32_t attr) { return attr ? sc32(attr, ATTR::pmcomp) : 0; }
// The low bit of sequence marks a stored attribute; entry_of reads the position from bit 7 upward.
// attr is not checked here and must be nonzero.
bool stored(uint32_t attr) { return (sc16(attr, ATTR::sequence) & 1) != 0; }

bool shared_plain(uint32_t attr) { return named(attr, ATTR::outil, "AXU") && sc_list(attr, ATTR::ppmcompose).empty(); }

// A direction leading to the project.
bool to_project(uint32_t dir) { return dir && named(sc32(dir, DIR::pmcomp_dest), COMP::nom, "projet"); }

// One element of a fixed list: concept and attribute.
struct named_attr {
  const char *concept_name;
  const char *attribute;
};

// Gives 0 when the schema lacks the concept. repo_attr_flags turns 0 into null and each() skips
// null, so a list may name concepts that a schema does not have.
uint32_t lookup(const named_attr &n) {
  uint32_t comp = schema_relation_by_name(n.concept_name);
  return comp ? schema_relation_attr_by_name(comp, n.attribute) : 0;
}

// The fixed lists.
const named_attr k_transfer[] = {
    {"represent", "les_composante"},    {"composante", "les_caract"},       {"composante", "le_structure"},
    {"categ_comp", "les_composante"},   {"categ_corresp", "les_correspond"}, {"noeud_struct", "les_sous_struct_fils"},
    {"sous_struct", "le_domaine"},      {"sous_struct", "le_item_commun"},  {"sous_struct", "le_structure"},
    {"item_commun", "le_domaine"},      {"domaine", "le_type_base"},        {"domaine", "les_valeur_dom"},
    {"caract", "le_item_commun"},       {"caract", "le_domaine"},           {"caracter_cplt", "le_domaine"},
};
// Takes away the modification bit alone, so these attributes can still be written on addition. The
// keys option runs later and can set the bit again on a listed attribute that has a pmcle.
const named_attr k_no_modify[] = {
    {"autre_repres", "cle"},          {"repres_zelmor", "cle"},          {"repres_zelmor", "mot_passe_lec"},
    {"repres_zelmor", "mot_passe_maj"}, {"repres_zelmor", "mp_prem_sauve"}, {"repres_zelmor", "est_diagramme"},
    {"categ_comp", "struct_itc"},     {"projet", "mot_passe_lec"},       {"projet", "mot_passe_maj"},
    {"projet", "mp_prem_sauve"},      {"projet", "cle"},                 {"categ_comp", "date_modif"},
    {"categ_corresp", "date_modif"},  {"caracter_cplt", "sequence"},
};
const named_attr k_add[] = {{"val_car_cplt", "type_choix"}, {"val_car_cplt", "le_choix"}};
const named_attr k_descent_all[] = {
    {"composante", "les_caract"},        {"composante", "le_categ_comp"},     {"composante", "les_correspond_orig"},
    {"correspond", "le_categ_corresp"},  {"domaine", "les_valeur_dom"},       {"noeud_struct", "les_sous_struct_fils"},
    {"represent", "les_composante"},     {"represent", "le_role"},            {"sous_struct", "le_noeud_struct"},
    {"structure", "le_noeud_struct"},    {"projet", "les_domaine"},           {"projet", "les_item_commun"},
    {"projet", "les_represent"},         {"projet", "les_structure"},         {"projet", "les_type_base"},
    {"projet", "les_categ_corresp"},     {"projet", "les_categ_comp"},        {"represent", "les_repres_item_c"},
    {"represent", "les_repres_type"},    {"represent", "les_repres_comp"},    {"represent", "les_repres_dom"},
    {"represent", "les_repres_struct"},  {"represent", "les_repres_rep_pres"}, {"caracter_cplt", "le_domaine"},
    {"val_car_cplt", "le_caracter_cplt"}, {"projet", "les_caracter_cplt"},
};
const named_attr k_not_owning[] = {
    {"composante", "les_repres_comp"}, {"domaine", "les_repres_dom"},       {"type_base", "les_repres_type"},
    {"item_commun", "les_repres_item_c"}, {"structure", "les_repres_struct"}, {"represent", "les_repres_rep_pres"},
    {"categ_comp", "les_composante"},  {"categ_corresp", "les_correspond"}, {"composante", "les_correspond_desti"},
};
// entry_of refuses the owning bit to attributes of projet, so this list is how they get it.
const named_attr k_owning[] = {
    {"projet", "les_categ_comp"}, {"projet", "les_categ_corresp"}, {"projet", "les_domaine"}, {"projet", "les_item_commun"},
    {"projet", "les_represent"},  {"projet", "les_structure"},     {"projet", "les_type_base"},
};
// No schema test yields the cascade bit: an attribute has it exactly when it is listed here. The
// same holds for k_parent_path and k_descent_selected.
const named_attr k_cascade[] = {
    {"composante", "les_caract"},       {"composante", "les_correspond_desti"}, {"composante", "les_correspond_orig"},
    {"domaine", "les_valeur_dom"},      {"noeud_struct", "les_sous_struct_fils"}, {"represent", "le_role"},
    {"represent", "les_composante"},    {"structure", "le_noeud_struct"},      {"sous_struct", "le_noeud_struct"},
};
const named_attr k_parent_path[] = {
    {"caract", "le_composante"}, {"composante", "le_represent"}, {"sous_struct", "le_noeud_struct_pere"},
    {"noeud_struct", "le_role"}, {"valeur_dom", "le_domaine"},    {"val_car_cplt", "le_choix"},
};
const named_attr k_descent_selected[] = {
    {"represent", "les_val_car_cplt"},   {"composante", "les_val_car_cplt"},  {"correspond", "les_val_car_cplt"},
    {"categ_corresp", "les_val_car_cplt"}, {"categ_comp", "les_val_car_cplt"}, {"caract", "les_val_car_cplt"},
    {"domaine", "les_val_car_cplt"},     {"item_commun", "les_val_car_cplt"}, {"structure", "les_val_car_cplt"},
    {"sous_struct", "les_val_car_cplt"}, {"type_base", "les_val_car_cplt"},   {"caracter_cplt", "le_domaine"},
    {"val_car_cplt", "le_caracter_cplt"}, {"represent", "le_projet"},         {"item_commun", "le_projet"},
    {"structure", "le_projet"},          {"domaine", "le_projet"},            {"type_base", "le_projet"},
    {"represent", "les_composante"},     {"represent", "le_role"},            {"composante", "les_caract"},
    {"composante", "le_structure"},      {"composante", "le_categ_comp"},     {"composante", "les_correspond_orig"},
    {"correspond", "le_categ_corresp"},  {"caract", "le_item_commun"},        {"caract", "le_domaine"},
    {"domaine", "le_type_base"},         {"domaine", "les_valeur_dom"},       {"item_commun", "le_domaine"},
    {"structure", "le_noeud_struct"},    {"noeud_struct", "les_sous_struct_fils"}, {"sous_struct", "le_noeud_struct"},
    {"sous_struct", "le_item_commun"},   {"sous_struct", "le_domaine"},
};
// Clears the reported bit after entry_of has run. The value-shown bit, which entry_of derived from
// the same test, keeps its value.
const named_attr k_not_reported[] = {{"sous_struct", "sequence"}, {"caract", "sequence"}};

template <size_t N, class F>
void each(repo_attr_flag_table *t, const named_attr (&list)[N], F f) {
  for (const named_attr &n : list)
    if (repo_attr_flag_entry *e = repo_attr_flags(t, lookup(n))) f(*e);
}

// Steps 1 to 11 for one attribute.
repo_attr_flag_entry entry_of(uint32_t a) {
  repo_attr_flag_entry e;
  e.attr = a;
  const uint32_t dir = direction(a), role = role_collection(a);
  const bool link = dir || role;
  const bool plain = shared_plain(a);
  // The minimum sits on the direction for a single link and on the role collection for a list;
  // either one being nonzero makes the link mandatory.
  const bool mandatory = plain && ((dir && sc16(dir, DIR::card_min) != 0) || (role && sc16(role, COLL_DIR::min) != 0));
  // A shared plain attribute that is no link is transferred in any case, a link just when its
  // minimum is nonzero. With card_min 0 and no role collection a link gets the bit solely through
  // k_transfer.
  const bool transfer = mandatory || (plain && !link);
  const uint32_t type = sc32(a, ATTR::pmtype);
  if (link) e.flags |= REPO_AF_LINK;
  if (plain) e.flags |= REPO_AF_SHARED_PLAIN;
  if (transfer) e.flags |= REPO_AF_TRANSFER;
  if (type && sc16(type, TYPE::is_handle)) e.flags |= REPO_AF_OUT_OF_LINE;
  // Positions are shifted by one so that 0 can mean "no stored value". A sequence of 0x0181 has
  // its low bit set and 0x0181 >> 7 is 3, so value_index becomes 4. The field is a byte, which
  // holds positions up to 254.
  if (plain && stored(a)) e.value_index = uint8_t((sc16(a, ATTR::sequence) >> 7) + 1);
  // A stored position is not enough: attributes with a role collection or a pmcoll_dir_type are
  // left out of both write bits.
  const bool written = e.value_index && !sc32(a, ATTR::pmcoll_dir_type) && !role;
  const bool project_link = repo_is_project_link(a) != 0;
  // The est_zelmorant flag, the creation date and the project link are written when an occurrence
  // is added but keep their value when it is modified.
  if (written && !repo_is_zelmorant_flag(a) && !repo_is_creation_date(a) && !project_link)
    e.flags |= REPO_AF_WRITE_MODIFY;
  if (written) e.flags |= REPO_AF_WRITE_ADD;
  if (repo_is_udf_values(a)) e.flags |= REPO_AF_DESCENT_ALL;
  // The first test is true only for an attribute with a direction, so dir is nonzero when it is
  // read next. As pmcoll_dir must be 0, the requirement comes here from the card_min of the
  // opposite direction.
  if (repo_is_required_by_other_side(a) && !sc32(dir, DIR::pmcoll_dir) && !named(owner(a), COMP::nom, "projet"))
    e.flags2 |= REPO_AF2_OWNING;
  const bool reported = !repo_is_creation_date(a) && !project_link && !sc32(a, ATTR::pmcle) && plain;
  if (reported) e.flags2 |= REPO_AF2_REPORTED;
  // The minimum must be exactly 1 and the direction must not be a parent one; the project link is
  // left out even when it meets both.
  if (link && plain && dir && sc16(dir, DIR::is_parent) == 0 && sc16(dir, DIR::card_min) == 1 && !project_link)
    e.flags2 |= REPO_AF2_MANDATORY_REF;
  // A notice is reported as changed, but without its text.
  if (reported && !repo_is_notice(a)) e.flags2 |= REPO_AF2_VALUE_SHOWN;
  return e;
}

}  // namespace

// ---- The table ----------------------------------------------------------------------------

void repo_attr_flags_build(repo_attr_flag_table *out, int16_t include_comments, int16_t keys_follow) {
  const schema_table_desc &td = sc_arena().desc[T_ATTR];
  out->first = td.first;
  out->count = td.count;
  // Replaces all earlier entries, so pointers obtained from repo_attr_flags before a rebuild are
  // no longer valid.
  out->entries.assign(td.count, repo_attr_flag_entry());
  // Must finish before the lists below: repo_attr_flags compares the stored record number with the
  // one asked for, and an entry not yet filled holds 0 and would be refused.
  for (uint32_t i = 0; i < td.count; ++i) out->entries[i] = entry_of(td.first + i * td.size);
  each(out, k_transfer, [](repo_attr_flag_entry &e) { e.flags |= REPO_AF_TRANSFER; });
  each(out, k_no_modify, [](repo_attr_flag_entry &e) { e.flags &= uint16_t(~REPO_AF_WRITE_MODIFY); });
  each(out, k_add, [](repo_attr_flag_entry &e) { e.flags |= REPO_AF_WRITE_ADD; });
  each(out, k_descent_all, [](repo_attr_flag_entry &e) { e.flags |= REPO_AF_DESCENT_ALL; });
  // repo_is_udf_values goes by name for owners other than projet, so it also matched the list that
  // caracter_cplt itself has under that name. This takes the bit back, and the all-occurrences
  // selection does not run from a field to all its values.
  if (repo_attr_flag_entry *e = repo_attr_flags(out, lookup({"caracter_cplt", "les_val_car_cplt"})))
    e->flags &= uint16_t(~REPO_AF_DESCENT_ALL);
  each(out, k_not_owning, [](repo_attr_flag_entry &e) { e.flags2 &= uint8_t(~REPO_AF2_OWNING); });
  each(out, k_owning, [](repo_attr_flag_entry &e) { e.flags2 |= REPO_AF2_OWNING; });
  each(out, k_cascade, [](repo_attr_flag_entry &e) { e.flags2 |= REPO_AF2_CASCADE; });
  each(out, k_parent_path, [](repo_attr_flag_entry &e) { e.flags3 |= REPO_AF3_PARENT_PATH; });
  each(out, k_descent_selected, [](repo_attr_flag_entry &e) { e.flags2 |= REPO_AF2_DESCENT_SELECTED; });
  each(out, k_not_reported, [](repo_attr_flag_entry &e) { e.flags2 &= uint8_t(~REPO_AF2_REPORTED); });
  // The constants: the representation record's diagram flag is written
  // as 0 (not NULL), the user defined field's sequence as NULL.
  if (repo_attr_flag_entry *e = repo_attr_flags(out, lookup({"repres_zelmor", "est_diagramme"}))) {
    // This attribute and the sequence below are also in k_no_modify, so the constants matter
    // mainly for additions. The value is copied during the build, so bd_std_values has to be
    // filled by then.
    e->has_constant = true;
    e->constant = bd_std_values.bool_false;
  }
  if (repo_attr_flag_entry *e = repo_attr_flags(out, lookup({"caracter_cplt", "sequence"}))) {
    e->has_constant = true;
    e->constant = bd_value();
    // The NULL carries the attribute's own type as its domain.
    e->constant.domain = sc32(e->attr, ATTR::pmtype);
    e->constant.null1 = 1;
  }
  // The options run last to have the final word. Run before the lists, k_no_modify could clear a
  // bit that the keys option had just set.
  repo_attr_flags_comments(out, include_comments);
  repo_attr_flags_keys(out, keys_follow);
}

// The division rounds down, so the stored number is compared as well. With first 1000 and a record
// size of 40, say, 1080 gives index 2 and matches, while 1090 also gives 2 and is refused because
// entry 2 holds 1080.
repo_attr_flag_entry *repo_attr_flags(repo_attr_flag_table *table, uint32_t attr) {
  if (!table || !attr || attr < table->first) return nullptr;
  const uint32_t index = (attr - table->first) / ATTR::size;
  if (index >= table->entries.size() || table->entries[index].attr != attr) return nullptr;
  return &table->entries[index];
}

// Works in both directions and may be called again on a built table. A nonzero flag sets all three
// bits whatever the build decided; zero clears all three.
void repo_attr_flags_comments(repo_attr_flag_table *table, int16_t flag) {
  const uint16_t bits = REPO_AF_WRITE_ADD | REPO_AF_WRITE_MODIFY | REPO_AF_TRANSFER;
  for (repo_attr_flag_entry &e : table->entries) {
    if (!(e.flags & REPO_AF_SHARED_PLAIN) || !repo_is_notice(e.attr)) continue;
    e.flags = flag ? uint16_t(e.flags | bits) : uint16_t(e.flags & ~bits);
  }
}

// Touches the modification bit alone, so whether a key is written on addition does not depend on
// this option. Zero clears the bit rather than restoring what the build computed.
void repo_attr_flags_keys(repo_attr_flag_table *table, int16_t flag) {
  for (repo_attr_flag_entry &e : table->entries) {
    if (!(e.flags & REPO_AF_SHARED_PLAIN) || !sc32(e.attr, ATTR::pmcle)) continue;
    e.flags = flag ? uint16_t(e.flags | REPO_AF_WRITE_MODIFY) : uint16_t(e.flags & ~REPO_AF_WRITE_MODIFY);
  }
}

// ---- Predicates -----------------------------------------------------------------------------

int16_t repo_is_project_link(uint32_t attr) {
  if (!attr) return 0;
  const uint32_t dir = direction(attr);
  if (dir && stored(attr) && !role_collection(attr) && to_project(dir)) return 1;
  // For a key mirror, pmconn_cle leads to the link it stands for, and that link is tested in place
  // of attr, without asking whether it is stored.
  const uint32_t key = sc32(attr, ATTR::pmconn_cle);
  return key && !role_collection(key) && to_project(direction(key)) ? 1 : 0;
}

int16_t repo_is_sequence(uint32_t attr) { return named(attr, ATTR::nom, "sequence") ? 1 : 0; }
int16_t repo_is_zelmorant_flag(uint32_t attr) { return named(attr, ATTR::nom, "est_zelmorant") ? 1 : 0; }
int16_t repo_is_creation_date(uint32_t attr) { return named(attr, ATTR::nom, "date_creation") ? 1 : 0; }
int16_t repo_is_notice(uint32_t attr) { return named(attr, ATTR::nom, "notice") ? 1 : 0; }

// The owner decides which name counts: "les_val_car_cplt" on projet gives 0, on another concept 1.
int16_t repo_is_udf_values(uint32_t attr) {
  if (!attr) return 0;
  const bool of_project = named(owner(attr), COMP::nom, "projet");
  return named(attr, ATTR::nom, of_project ? "les_val_car_cplt_cc" : "les_val_car_cplt") ? 1 : 0;
}

int16_t repo_is_required_by_other_side(uint32_t attr) {
  const uint32_t dir = direction(attr);
  if (!dir) return 0;
  // A role collection decides alone: when its min is 0 the answer is 0, and the opposite direction
  // is not consulted.
  if (uint32_t coll = sc32(dir, DIR::pmcoll_dir)) return sc16(coll, COLL_DIR::min) != 0 ? 1 : 0;
  const uint32_t back = sc32(dir, DIR::pmdir_dest);
  return back && sc16(back, DIR::card_min) != 0 ? 1 : 0;
}

int16_t repo_is_shared_occurrence(const bd_value *value) {
  if (!value || value->null1) return 0;
  // The numero is stored in two or four bytes depending on the domain, so the width is looked up
  // before reading. A number that names no concept gives 0.
  const uint32_t width = bd_value_width(value->domain);
  uint32_t numero = width == 2 ? bd_rd16(value->data1, 0) : bd_rd32(value->data1, 0);
  const uint32_t comp = schema_relation_by_id(numero);
  return comp && named(comp, COMP::outil, "AXU") ? 1 : 0;
}

uint8_t repo_shared_concept_count() {
  const schema_table_desc &td = sc_arena().desc[T_COMP];
  uint32_t n = 0;
  for (uint32_t i = 0; i < td.count; ++i)
    if (named(td.first + i * td.size, COMP::outil, "AXU")) ++n;
  // The result is a byte, so it holds counts up to 255.
  return uint8_t(n);
}

// attr is read without a zero check, unlike in the predicates, so the caller must pass a real
// record.
void repo_attr_display_name(uint32_t attr, char *out, uint16_t size) {
  const uint32_t key = sc32(attr, ATTR::pmconn_cle);
  env_table_string(out, size, sc16(key ? key : attr, ATTR::no_ressource), 0);
}

void repo_concept_display_name(uint32_t comp, char *out, uint16_t size) {
  env_table_string(out, size, sc16(comp, COMP::no_ressource), 0);
}
