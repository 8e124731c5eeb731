// The dictionary concepts' rules: watcher callbacks and the table of
// watchers each concept installs.
#include "dictionary/uvo_rules.h"

#include <cstring>
#include <set>

#include "base/env.h"
#include "base/val_date.h"
#include "db/bd_watch.h"
#include "db/schema_access.h"
#include "db/schema_col.h"
#include "db/schema_lookup.h"
#include "db/schema_set.h"
#include "dictionary/uvo_caracter.h"
#include "dictionary/uvo_state.h"
#include "dictionary/uvo_struct.h"
#include "model/app_services.h"
#include "model/mod_class.h"
#include "notation/symb_db.h"
#include "screens/ecran_command.h"

using namespace schema_col;
using symb_db::number_of;
using symb_db::read;
using symb_db::write_value;

namespace {

// Keeps derived dictionary data in step through database watchers: dates, defaults, sequence
// numbers, and lengths and decimals passed from base types to domains and from domains to their
// users. Starting a concept fills its slot in g_watch; the callbacks then run at the commit phase
// and open a transaction around what they write. While uvo_rules_suspended is set, dates and most
// defaults stand still, but formats of uniform base types and domains are still copied. The last
// part retags schema attributes, and the structure rules choose what to watch by those tags.
constexpr uint16_t LIST_PROJECT_NAME = 8000;
constexpr uint16_t TEXT_FAMILY_LINK = 8020;
constexpr uint16_t VIOLATION_FAMILY_LINK = 8020;
// Values compared with a type's define field: the first two mark link attributes in the tag fixup,
// and the last two are left out of the watched shared attributes.
constexpr uint16_t DEFINE_CONN_1 = 10, DEFINE_CONN_N = 15, DEFINE_TS = 31;

// One slot per concept, indexed by the enum value, so UVO_CONCEPT_COUNT itself has no slot.
mod_watch_set g_watch[UVO_CONCEPT_COUNT];
// Three characters and the terminator. It reads AXU until uvo_tool_tag_fixup finds a concept with
// another tag.
char g_app_tag[4] = "AXU";

bool alive(const bd_value &v) {
  bd_value o = v;
  return !o.null1 && bd_occ_state(&o) == 1;
}

// Whether the transaction changed the attribute (its log pair's state).
bool changed_in_tx(const bd_value &occ, uint32_t attr) {
  bd_value pair;
  bd_occ_attr_values(&occ, attr, &pair);
  return pair.change != 0;
}

// ---- Values ---------------------------------------------------------------------------------

// Now as a packed date-time (hundredths dropped) of the attribute's type.
bd_value now_value(uint32_t attr) {
  val_date_time t;
  env_now(&t);
  t.hundredths = 0;
  val_packed_date packed;
  val_date_pack(&packed, &t);
  // The typed null supplies the attribute's type; the null mark is then cleared and the packed
  // date copied into the data bytes.
  bd_value v = bd_value_null(symb_db::type_of(attr));
  v.null1 = 0;
  std::memcpy(v.data1, &packed, sizeof packed);
  return v;
}

// Writes a number value (or NULL) unless the attribute already holds it.
void copy_number(const bd_value &occ, uint32_t attr, const bd_value &src) {
  // A zero attribute means the relation has no such attribute, so callers can pass lookups
  // unchecked. Equal values are not rewritten because lengths and decimals are themselves watched,
  // and a needless write could set off the rules again.
  if (!attr) return;
  if (src.null1) {
    if (!read(&occ, attr).null1) symb_db::write_null(&occ, attr);
    return;
  }
  mod_write_number_if_changed(&occ, attr, number_of(src));
}

// ---- Dates ------------------------------------------------------------------------------------

// A new occurrence without creation date gets now as both dates (a
// relation without date_creation gets date_modif when it has none).
void stamp_dates(const bd_value &occ) {
  if (uvo_rules_suspended) return;
  uint32_t rel = uvo_relation_of(occ);
  uint32_t created = uvo_attr(rel, "date_creation"), modified = uvo_attr(rel, "date_modif");
  // An existing creation date, for instance one loaded from a file, keeps both dates as they are.
  if (created && !read(&occ, created).null1) return;
  if (!created && (!modified || !read(&occ, modified).null1)) return;
  bd_tx_begin();
  // One clock reading serves both writes, so a new occurrence starts with equal dates.
  bd_value now = now_value(created ? created : modified);
  if (created) write_value(&occ, created, now);
  if (modified) write_value(&occ, modified, now);
  bd_tx_end();
}

// A modified occurrence gets now as its modification date, unless the
// transaction changed that date itself.
void stamp_modified(const bd_value &occ) {
  if (uvo_rules_suspended) return;
  uint32_t modified = uvo_attr(uvo_relation_of(occ), "date_modif");
  // Besides respecting a date set by hand, this ends repeated calls in one transaction: after the
  // first stamp the date counts as changed.
  if (!modified || changed_in_tx(occ, modified)) return;
  bd_tx_begin();
  write_value(&occ, modified, now_value(modified));
  bd_tx_end();
}

void uvo_rule_stamp_dates(bd_watch_event *e) {
  bd_value o = mod_event_occ(e);
  // The callbacks run at the commit phase, when an occurrence added in the transaction may already
  // be deleted again, hence the alive test here and in the other rules.
  if (alive(o)) stamp_dates(o);
}

void uvo_rule_stamp_modified(bd_watch_event *e) {
  bd_value o = mod_event_occ(e);
  if (alive(o)) stamp_modified(o);
}

// ---- Defaults on creation ---------------------------------------------------------------------

void set_false_if_null(const bd_value &occ, const char *name) {
  // Opens no transaction, so callers hold one. A relation without the attribute is passed over,
  // and a value already set is kept.
  uint32_t a = uvo_attr(uvo_relation_of(occ), name);
  if (a && read(&occ, a).null1) write_value(&occ, a, bd_std_values.bool_false);
}

void uvo_on_projet_added(bd_watch_event *e) {
  bd_value p = mod_event_occ(e);
  if (uvo_rules_suspended || !alive(p)) return;
  stamp_dates(p);
  uint32_t nom = uvo_attr(uvo_relation_of(p), "nom");
  if (!nom || !read(&p, nom).null1) return;
  char word[VAL_TEXT_SIZE] = {};
  env_table_string(word, sizeof word, LIST_PROJECT_NAME, 0);
  // The default name is the word followed by the size of the instance list: word W with 3
  // instances gives W3. A project that already has a name never gets this far.
  std::string name = word + std::to_string(bd_instance_list().size());
  bd_tx_begin();
  symb_db::write_text(&p, nom, name.c_str());
  bd_tx_end();
}

void uvo_on_type_base_added(bd_watch_event *e) {
  bd_value o = mod_event_occ(e);
  if (uvo_rules_suspended || !alive(o)) return;
  stamp_dates(o);
  bd_tx_begin();
  set_false_if_null(o, "valeur_unif");
  bd_tx_end();
}

void uvo_on_domaine_added(bd_watch_event *e) {
  bd_value o = mod_event_occ(e);
  if (uvo_rules_suspended || !alive(o)) return;
  stamp_dates(o);
  bd_tx_begin();
  set_false_if_null(o, "valeur_unif");
  set_false_if_null(o, "est_discret");
  bd_tx_end();
}

// Categories made through a screen are never the product family's own.
void uvo_on_category_added(bd_watch_event *e) {
  bd_value o = mod_event_occ(e);
  if (uvo_rules_suspended || !alive(o)) return;
  stamp_dates(o);
  uint32_t a = uvo_attr(uvo_relation_of(o), "est_zelmorant");
  if (!a) return;
  bd_value v = read(&o, a);
  // The flag becomes false when it is null, or when it is true while a screen command runs. A true
  // flag written outside a screen command stays.
  if (!v.null1 && !(uvo_is_true(v) && ecran_command_running)) return;
  bd_tx_begin();
  write_value(&o, a, bd_std_values.bool_false);
  bd_tx_end();
}

// ---- Length and decimals ---------------------------------------------------------------------

void uvo_rule_base_type_length(bd_watch_event *e) {
  bd_value o = mod_event_occ(e);
  if (!alive(o)) return;
  uint32_t rel = uvo_relation_of(o);
  // The rule works from both ends. A changed base type pushes its length to its live domains,
  // while a new or changed domain pulls the length from its base type.
  if (rel == uvo_relation("type_base")) {
    if (!uvo_is_true(read(&o, uvo_attr(rel, "valeur_unif")))) return;
    bd_value length = read(&o, uvo_attr(rel, "longueur"));
    uint32_t domaine = uvo_relation("domaine"), d_length = uvo_attr(domaine, "longueur");
    bd_tx_begin();
    for (const bd_value &d : mod_links(&o, uvo_attr(rel, "les_domaine")))
      if (alive(d)) copy_number(d, d_length, length);
    bd_tx_end();
    return;
  }
  if (rel != uvo_relation("domaine")) return;
  uint32_t link = uvo_attr(rel, "le_type_base"), d_length = uvo_attr(rel, "longueur");
  bd_value base = read(&o, link);
  if (!alive(base)) return;
  uint32_t base_rel = uvo_relation_of(base);
  bool uniform = uvo_is_true(read(&base, uvo_attr(base_rel, "valeur_unif")));
  if (!uniform) {
    if (uvo_rules_suspended) return;
    // For a base type that is not uniform the length is only a starting value: it is given to a
    // domain without one, and only when the event has status 0 or concerns the link. A length
    // cleared later thus stays empty.
    bool fresh = e->status == 0 || e->attribute == link;
    if (!read(&o, d_length).null1 || !fresh) return;
  }
  // A uniform base type wins over the domain's own value: with base length 10, a domain set to 20
  // goes back to 10. A null base length empties the domain's.
  bd_tx_begin();
  copy_number(o, d_length, read(&base, uvo_attr(base_rel, "longueur")));
  bd_tx_end();
}

// The characteristic's component's category is not one of the family's.
bool caract_outside_family(const bd_value &caract) {
  bd_value comp = read(&caract, uvo_attr(uvo_relation_of(caract), "le_composante"));
  // A characteristic without a live component or category counts as not outside, so it takes no
  // format from its domain in either direction.
  if (!alive(comp)) return false;
  bd_value cat = read(&comp, uvo_attr(uvo_relation_of(comp), "le_categ_comp"));
  return alive(cat) && !uvo_category_is_family(cat);
}

// Either value may be null, which empties the target. The caller holds the transaction.
void give_format(const bd_value &occ, const bd_value &length, const bd_value &decimals) {
  uint32_t rel = uvo_relation_of(occ);
  copy_number(occ, uvo_attr(rel, "longueur"), length);
  copy_number(occ, uvo_attr(rel, "nb_decimale"), decimals);
}

void uvo_rule_domain_format(bd_watch_event *e) {
  bd_value o = mod_event_occ(e);
  if (!alive(o)) return;
  uint32_t rel = uvo_relation_of(o);
  // Has the same two ends as the base type rule: a uniform domain pushes its format to its users,
  // and any other relation is treated as a user that pulls from its domain.
  if (rel == uvo_relation("domaine")) {
    if (!uvo_is_true(read(&o, uvo_attr(rel, "valeur_unif")))) return;
    bd_value length = read(&o, uvo_attr(rel, "longueur")), decimals = read(&o, uvo_attr(rel, "nb_decimale"));
    bd_tx_begin();
    // Characteristics are handled apart because they need the family test; uvo_domain_format_roles
    // leaves their role out.
    for (const bd_value &c : mod_links(&o, uvo_attr(rel, "les_caract")))
      if (alive(c) && caract_outside_family(c)) give_format(c, length, decimals);
    for (uint32_t role : uvo_domain_format_roles())
      for (const bd_value &user : mod_links(&o, role))
        if (alive(user)) give_format(user, length, decimals);
    bd_tx_end();
    return;
  }
  if (rel == uvo_relation("caract") && !caract_outside_family(o)) return;
  uint32_t link = uvo_attr(rel, "le_domaine");
  bd_value domain = link ? read(&o, link) : bd_value_occ(0);
  if (!alive(domain)) return;
  uint32_t drel = uvo_relation_of(domain);
  bool uniform = uvo_is_true(read(&domain, uvo_attr(drel, "valeur_unif")));
  if (!uniform) {
    if (uvo_rules_suspended) return;
    bool fresh = e->status == 0 || e->attribute == link;
    // Length and decimals count as one format: a user with length 12 and no decimals is not empty,
    // so a domain that is not uniform leaves both alone.
    bool empty = read(&o, uvo_attr(rel, "longueur")).null1 && read(&o, uvo_attr(rel, "nb_decimale")).null1;
    if (!empty || !fresh) return;
  }
  bd_tx_begin();
  give_format(o, read(&domain, uvo_attr(drel, "longueur")), read(&domain, uvo_attr(drel, "nb_decimale")));
  bd_tx_end();
}

// ---- Data structures --------------------------------------------------------------------------

// The data structure at the top of the component's owner chain gets the
// component's modification date.
void touch_structure(const bd_value &component) {
  if (uvo_rules_suspended) return;
  uint32_t structure = uvo_relation("structure");
  uint32_t numero = structure ? sc32(structure, COMP::numero) : 0;
  uint32_t modified = uvo_attr(uvo_relation_of(component), "date_modif");
  // The date is read once, before the climb, so callers stamp the component first. Only the
  // structure receives it, not the owners in between.
  bd_value date = read(&component, modified);
  std::set<uint32_t> seen;
  bd_value x = component;
  // The set of visited handles ends the loop should the owner chain run in a circle.
  while (alive(x) && seen.insert(x.h1()).second) {
    bd_value node = read(&x, uvo_ss.c_parent);
    if (!alive(node)) return;
    bd_value type = read(&node, uvo_ss.n_type_role);
    bd_value owner = symb_db::linked(&node, uvo_ss.n_role);
    if (type.null1 || !alive(owner)) return;
    // A node's type number tells what kind of owner it has. For B inside A inside structure S, B's
    // node leads to A, which does not match, so the climb goes on; A's node leads to S, which gets
    // the date.
    if (uint32_t(number_of(type)) == numero) {
      uint32_t s_modified = uvo_attr(structure, "date_modif");
      bd_tx_begin();
      write_value(&owner, s_modified, date);
      bd_tx_end();
      return;
    }
    x = owner;
  }
}

void uvo_on_sous_struct_added(bd_watch_event *e) {
  bd_value o = mod_event_occ(e);
  if (uvo_rules_suspended || !alive(o)) return;
  // A sub-structure that arrives with a creation date, as one from a loaded file can, must not
  // move the date of its structure.
  if (!read(&o, uvo_attr(uvo_relation_of(o), "date_creation")).null1) return;
  stamp_dates(o);
  touch_structure(o);
}

void uvo_on_struct_attr_changed(bd_watch_event *e) {
  bd_value o = mod_event_occ(e);
  if (!alive(o)) return;
  uint32_t rel = uvo_relation_of(o);
  // A structure is the top of its chain, so its own date is enough and there is nothing to climb.
  if (rel == uvo_relation("structure")) {
    stamp_modified(o);
    return;
  }
  // When the date already changed in this transaction, for example through the stamp on creation,
  // both the stamp and the climb are skipped.
  if (uint32_t m = uvo_attr(rel, "date_modif"); m && changed_in_tx(o, m)) return;
  stamp_modified(o);
  touch_structure(o);
}

// ---- Characteristics --------------------------------------------------------------------------

void uvo_caract_number(bd_watch_event *e) {
  bd_value o = mod_event_occ(e);
  if (!alive(o)) return;
  uint32_t rel = uvo_relation_of(o);
  uint32_t sequence = uvo_attr(rel, "sequence");
  // Only an empty sequence is filled. As the attribute is also watched, clearing it later brings a
  // new number while the component is alive.
  if (!sequence || !read(&o, sequence).null1) return;
  bd_value comp = read(&o, uvo_attr(rel, "le_composante"));
  if (!alive(comp)) return;
  bd_value next;
  mod_next_sequence(&comp, uvo_attr(uvo_relation_of(comp), "les_caract"), &next);
  bd_tx_begin();
  write_value(&o, sequence, next);
  bd_tx_end();
}

void uvo_on_caract_added(bd_watch_event *e) {
  bd_value o = mod_event_occ(e);
  if (!alive(o)) return;
  // No suspension test here: stamp_dates makes its own, and the number is given even while the
  // rules are suspended.
  stamp_dates(o);
  uvo_caract_number(e);
}

// A characteristic's new date goes to its component; a detached one's to
// the component it had (now, when that one still exists).
void uvo_on_caract_date_changed(bd_watch_event *e) {
  if (uvo_rules_suspended) return;
  bd_value o = mod_event_occ(e);
  uint32_t caract = uvo_relation("caract");
  uint32_t link = uvo_attr(caract, "le_composante");
  // A deleted characteristic is treated like a detached one: comp is null and the former component
  // is looked up instead.
  bd_value comp = alive(o) ? read(&o, link) : bd_value_occ(0);
  bd_tx_begin();
  if (alive(comp)) {
    uint32_t modified = uvo_attr(uvo_relation_of(comp), "date_modif");
    // The event's own value is preferred; the attribute is read only when the event carries none.
    bd_value date = e->values ? e->values[0] : read(&o, e->attribute);
    if (modified) write_value(&comp, modified, date);
  } else {
    bd_value former = mod_read_before(&o, link);
    if (alive(former)) {
      uint32_t modified = uvo_attr(uvo_relation_of(former), "date_modif");
      // The former component changed by losing the characteristic, so it gets the current time and
      // not the characteristic's date.
      if (modified) write_value(&former, modified, now_value(modified));
    }
  }
  bd_tx_end();
}

// ---- Links to the family's own occurrences ---------------------------------------------------

void family_link_at_commit(bd_watch_event *e, const char *category_link) {
  bd_value o = mod_event_occ(e);
  if (uvo_rules_suspended || !alive(o)) return;
  stamp_dates(o);
  // The date is stamped in any case, but the category is checked only for links made while a
  // screen command runs. A link to a family category is then recorded as a violation whose message
  // comes from uvo_violation_text.
  if (!ecran_command_running) return;
  uint32_t rel = uvo_relation_of(o);
  bd_value category = read(&o, uvo_attr(rel, category_link));
  if (alive(category) && uvo_category_is_family(category))
    bd_violation_add(VIOLATION_FAMILY_LINK, &o, rel, 0, 0, nullptr, 0, uvo_violation_text);
}

void uvo_on_correspond_added(bd_watch_event *e) { family_link_at_commit(e, "le_categ_corresp"); }
void uvo_on_composante_added(bd_watch_event *e) { family_link_at_commit(e, "le_categ_comp"); }

// ---- Representations --------------------------------------------------------------------------

void uvo_on_represent_added(bd_watch_event *e) {
  bd_value o = mod_event_occ(e);
  if (uvo_rules_suspended || !alive(o)) return;
  stamp_dates(o);
  uint32_t rel = uvo_relation_of(o);
  bd_tx_begin();
  // A representation with no role gets a companion autre_repres occurrence, tied to the same
  // project and to the representation.
  if (symb_db::linked(&o, uvo_attr(rel, "le_role")).null1) {
    uint32_t other = uvo_relation("autre_repres");
    if (other) {
      bd_value a;
      bd_call_ajouter(&a, other);
      write_value(&a, uvo_attr(other, "le_projet"), read(&o, uvo_attr(rel, "le_projet")));
      write_value(&a, uvo_attr(other, "le_represent"), o);
    }
  }
  uint32_t font = uvo_attr(rel, "fonte_not");
  if (font && read(&o, font).null1) {
    bd_value v = bd_value_text(symb_db::type_of(font), "Helv");
    // The font value holds more than the name: size 8 goes into bytes 4 and 5 and style 0 into
    // bytes 6 and 7. Both are copied in after the text value is built.
    uint16_t size = 8, style = 0;
    std::memcpy(v.data1 + 4, &size, 2);
    std::memcpy(v.data1 + 6, &style, 2);
    write_value(&o, font, v);
  }
  bd_tx_end();
}

// ---- The watchers of each concept ---------------------------------------------------------------

constexpr uint16_t COMMIT = BD_WATCH_COMMIT_PHASE;
constexpr uint16_t ADDED = BD_WATCH_ADDED | COMMIT;                      // not while loading
constexpr uint16_t ADDED_LOADING = ADDED | BD_WATCH_LOAD;                // also while a file loads
constexpr uint16_t MODIFIED = BD_WATCH_MODIFIED | COMMIT;
constexpr uint16_t ADDED_OR_VALUE = BD_WATCH_ADDED | BD_WATCH_VALUE | COMMIT;
constexpr uint16_t VALUE = BD_WATCH_VALUE | COMMIT;
// Also reports values that come or go with their occurrence, which the characteristic's date rule
// needs to reach a former component.
constexpr uint16_t VALUE_ALL = VALUE | BD_WATCH_ADDED_VALUES | BD_WATCH_DELETED_VALUES;

std::vector<uint32_t> attrs_of(uint32_t rel, std::initializer_list<const char *> names) {
  std::vector<uint32_t> out;
  // Names the schema does not know are dropped, so no zero handle ends up in a watch list.
  for (const char *n : names)
    if (uint32_t a = uvo_attr(rel, n)) out.push_back(a);
  return out;
}

void add_on(mod_watch_set &w, uint16_t flags, bd_watch_fn fn, uint32_t rel, std::vector<uint32_t> attrs = {}) {
  if (!rel) return;
  bool values = flags & BD_WATCH_VALUE;
  // A value watch with no attribute left is not installed at all, not even for its added part.
  if (values && attrs.empty()) return;
  // The relation is passed only for added or modified events: VALUE alone gives an empty relation
  // list plus the attributes, MODIFIED gives the relation and no attributes.
  w.add(flags, fn, (flags & (BD_WATCH_ADDED | BD_WATCH_MODIFIED)) ? std::vector<uint32_t>{rel} : std::vector<uint32_t>{},
        attrs);
}

void install(uvo_concept c) {
  mod_watch_set &w = g_watch[c];
  // Clearing first means that starting a concept twice does not double its watchers. Handles are
  // looked up here once, and a relation the schema lacks simply gets no watcher.
  w.clear();
  auto R = uvo_relation;
  auto modified = [&](const char *name) { add_on(w, MODIFIED, uvo_rule_stamp_modified, R(name)); };
  // Watches a user of domains: its own format, so that a uniform domain can restore it, and its
  // link, so that a new domain can supply one.
  auto format = [&](const char *name) {
    uint32_t r = R(name);
    add_on(w, ADDED_OR_VALUE, uvo_rule_domain_format, r, attrs_of(r, {"longueur", "nb_decimale", "le_domaine"}));
  };
  switch (c) {
    case UVO_PROJET:
      add_on(w, ADDED_LOADING, uvo_on_projet_added, R("projet"));
      modified("projet");
      break;
    case UVO_TYPE_BASE: {
      uint32_t r = R("type_base");
      modified("type_base");
      add_on(w, ADDED_LOADING, uvo_on_type_base_added, r);
      add_on(w, ADDED_OR_VALUE, uvo_rule_base_type_length, r, attrs_of(r, {"valeur_unif", "longueur"}));
      break;
    }
    case UVO_DOMAINE: {
      uint32_t r = R("domaine");
      modified("domaine");
      add_on(w, ADDED_LOADING, uvo_on_domaine_added, r);
      // The domain sits in the middle: this rule passes its format down to the users, the next one
      // brings the length down to it from the base type.
      add_on(w, ADDED_OR_VALUE, uvo_rule_domain_format, r, attrs_of(r, {"valeur_unif", "longueur", "nb_decimale"}));
      add_on(w, ADDED_OR_VALUE, uvo_rule_base_type_length, r, attrs_of(r, {"longueur", "le_type_base"}));
      break;
    }
    case UVO_VALEUR_DOM:
      modified("valeur_dom");
      add_on(w, ADDED_LOADING, uvo_rule_stamp_dates, R("valeur_dom"));
      break;
    case UVO_ITEM_COMMUN:
      modified("item_commun");
      add_on(w, ADDED_LOADING, uvo_rule_stamp_dates, R("item_commun"));
      format("item_commun");
      break;
    // Neither relation has the plain modified watcher, because uvo_on_struct_attr_changed stamps
    // the date itself and for a sub-structure also passes it up.
    case UVO_STRUCTURE:
      add_on(w, ADDED_LOADING, uvo_rule_stamp_dates, R("structure"));
      format("sous_struct");
      add_on(w, ADDED_LOADING, uvo_on_sous_struct_added, R("sous_struct"));
      for (const char *name : {"structure", "sous_struct"})
        add_on(w, VALUE, uvo_on_struct_attr_changed, R(name), uvo_watch_shared_attrs(R(name)));
      break;
    case UVO_CARACTER_CPLT:
      modified("caracter_cplt");
      add_on(w, ADDED_LOADING, uvo_rule_stamp_dates, R("caracter_cplt"));
      format("caracter_cplt");
      break;
    case UVO_VAL_CAR_CPLT:
      modified("val_car_cplt");
      add_on(w, ADDED_LOADING, uvo_rule_stamp_dates, R("val_car_cplt"));
      break;
    case UVO_CORRESPOND:
      // ADDED leaves loading out, so links that arrive with a file are neither stamped nor checked
      // here.
      add_on(w, ADDED, uvo_on_correspond_added, R("correspond"));
      break;
    case UVO_CATEG_CORRESP:
      modified("categ_corresp");
      add_on(w, ADDED, uvo_on_category_added, R("categ_corresp"));
      break;
    case UVO_REPRESENT:
      modified("represent");
      add_on(w, ADDED_LOADING, uvo_on_represent_added, R("represent"));
      break;
    case UVO_COMPOSANTE:
      modified("composante");
      add_on(w, ADDED, uvo_on_composante_added, R("composante"));
      break;
    case UVO_CATEG_COMP:
      modified("categ_comp");
      add_on(w, ADDED, uvo_on_category_added, R("categ_comp"));
      break;
    case UVO_CARACT: {
      uint32_t r = R("caract");
      modified("caract");
      add_on(w, ADDED, uvo_on_caract_added, r);
      format("caract");
      // The stamp made by the modified watcher changes date_modif, and this watch carries that
      // date on to the component.
      add_on(w, VALUE_ALL, uvo_on_caract_date_changed, r, attrs_of(r, {"date_modif"}));
      add_on(w, VALUE, uvo_caract_number, r, attrs_of(r, {"sequence"}));
      break;
    }
    case UVO_CONCEPT_COUNT:
      break;
  }
}

// The domain-roles table and the schema set it was built for.
std::vector<uint32_t> g_roles;
// Remembers which schema set g_roles belongs to, since attribute handles from another set would
// not fit.
schema_set_handle g_roles_set = 0;

}  // namespace

// ---- Interface ------------------------------------------------------------------------------

uint32_t uvo_relation(const char *name) { return schema_relation_by_name(name); }
uint32_t uvo_attr(uint32_t relation, const char *name) {
  // Zero in gives zero out, so a failed relation lookup can be chained into this one without a
  // test.
  return relation ? schema_relation_attr_by_name(relation, name) : 0;
}
uint32_t uvo_relation_of(const bd_value &occ) {
  if (occ.null1) return 0;
  mm_handle h = occ.h1();
  return bd_occ_relation(&h);
}
bool uvo_is_true(const bd_value &v) { return !v.null1 && number_of(v) != 0; }
bool uvo_category_is_family(const bd_value &category) {
  if (!alive(category)) return false;
  return uvo_is_true(read(&category, uvo_attr(uvo_relation_of(category), "est_zelmorant")));
}

void uvo_concept_rules_start(uvo_concept c) {
  // The structure handles are resolved before the watchers go in, since touch_structure climbs by
  // the handles in uvo_ss.
  if (c == UVO_STRUCTURE) uvo_struct_resolve();
  install(c);
}
void uvo_concept_rules_stop(uvo_concept c) { g_watch[c].clear(); }
size_t uvo_concept_watcher_count(uvo_concept c) { return g_watch[c].handles.size(); }

std::vector<uint32_t> uvo_watch_shared_attrs(uint32_t relation) {
  std::vector<uint32_t> out;
  for (uint32_t a : sc_list(relation, COMP::ppmattr)) {
    // The filter reads the tags that uvo_tool_tag_fixup rewrites, so the fixup has to run before
    // the structure rules start for the corrected tags to count.
    if (std::strcmp(sc_str(a, ATTR::outil), "AXU") != 0) continue;
    uint32_t type = sc32(a, ATTR::pmtype);
    uint16_t define = type ? sc16(type, TYPE::define) : 0;
    if (define == DEFINE_CONN_N || define == DEFINE_TS) continue;
    out.push_back(a);
  }
  return out;
}

const std::vector<uint32_t> &uvo_domain_format_roles() {
  schema_set_handle set = schema_current_handle();
  // The list is rebuilt when the schema set changes, and a zero set never counts as a hit. The
  // returned reference is to the shared vector, which the next rebuild clears.
  if (set == g_roles_set && set) return g_roles;
  g_roles.clear();
  g_roles_set = set;
  uint32_t domaine = uvo_relation("domaine"), caract = uvo_relation("caract");
  for (uint32_t dir : sc_list(domaine, COMP::ppmdir_orig)) {
    uint32_t attr = sc32(dir, DIR::pmattr), back = sc32(dir, DIR::pmdir_dest);
    uint32_t back_attr = back ? sc32(back, DIR::pmattr) : 0;
    uint32_t dest = sc32(dir, DIR::pmcomp_dest);
    // Keeps roles that lead to several occurrences and have an attribute for the way back.
    if (!attr || sc16(dir, DIR::card_max) <= 1 || !back_attr) continue;
    // Characteristics are excluded because the format rule treats them apart; a destination
    // without a length has no format to receive.
    if (sc32(back_attr, ATTR::pmcomp) == caract || !uvo_attr(dest, "longueur")) continue;
    g_roles.push_back(attr);
  }
  return g_roles;
}

void uvo_tool_tag_fixup() {
  // Resets the tag first, so one found in an earlier schema does not survive when this one has
  // none.
  std::strcpy(g_app_tag, "AXU");
  schema_set_handle set = schema_current_handle();
  if (!set) return;
  std::vector<uint32_t> concepts, attrs;
  schema_table_ptrs(set, T_COMP, &concepts);
  // The tags are strings of the schema's string area: an attribute's tag is
  // pointed at the string of a concept that carries it (the area is never
  // written, since records may share its strings).
  uint32_t shared_tag = 0, app_tag = 0;
  for (uint32_t c : concepts) {
    bool axu = std::strcmp(sc_str(c, COMP::outil), "AXU") == 0;
    if (axu && !shared_tag) shared_tag = sc32(c, COMP::outil);
    if (!axu && !app_tag) {
      app_tag = sc32(c, COMP::outil);
      // At most three characters are copied and the terminator is set by hand, as strncpy adds
      // none when the source is longer.
      std::strncpy(g_app_tag, sc_str(c, COMP::outil), 3);
      g_app_tag[3] = 0;
    }
  }
  // With no concept of another tag, the shared tag serves for both cases. With no AXU concept at
  // all nothing is rewritten, though g_app_tag keeps what was found.
  if (!app_tag) app_tag = shared_tag;
  if (!shared_tag) return;
  schema_table_ptrs(set, T_ATTR, &attrs);
  for (uint32_t a : attrs) {
    uint32_t link = 0;
    // An attribute that belongs to a connection key is judged by the key's link, otherwise by its
    // own link when its type is a connection. Other attributes keep their tag.
    if (uint32_t key = sc32(a, ATTR::pmconn_cle)) {
      link = sc32(key, ATTR::pmdir);
    } else {
      uint32_t type = sc32(a, ATTR::pmtype);
      uint16_t define = type ? sc16(type, TYPE::define) : 0;
      if (define != DEFINE_CONN_1 && define != DEFINE_CONN_N) continue;
      link = sc32(a, ATTR::pmdir);
    }
    if (!link) continue;
    // The shared tag needs two different concepts, both tagged AXU. A link from an AXU concept to
    // itself or to an application concept gets the application's tag.
    uint32_t from = sc32(link, DIR::pmcomp_orig), to = sc32(link, DIR::pmcomp_dest);
    bool shared = to && from && to != from && std::strcmp(sc_str(to, COMP::outil), "AXU") == 0 &&
                  std::strcmp(sc_str(from, COMP::outil), "AXU") == 0;
    sc_put32(a, ATTR::outil, shared ? shared_tag : app_tag);
  }
}

// Points into the static buffer, so the text changes with the next fixup.
const char *uvo_application_tool_tag() { return g_app_tag; }

// The same message serves every violation; the violation passed in is not consulted.
void uvo_violation_text(const bd_violation *, char *out, uint16_t size, uint16_t) {
  env_load_string(out, size, TEXT_FAMILY_LINK);
}
