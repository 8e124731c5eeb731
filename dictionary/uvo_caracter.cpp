// The user defined fields' key adjustment and defaults watcher.
#include "dictionary/uvo_caracter.h"

#include "db/schema_access.h"
#include "db/schema_col.h"
#include "db/schema_lookup.h"
#include "dictionary/uvo_rules.h"
#include "model/mod_class.h"
#include "notation/symb_db.h"

using namespace schema_col;
using symb_db::number_of;
using symb_db::read;

namespace {

// Rebinds one component of a relation's identifying key in the schema arena, then fills NULL
// attributes of occurrences from a watcher. The two parts share no state: the key change is a
// one-time edit of schema records, while g_defaults holds the watcher between start and stop.
// Attributes are looked up by name, and a step whose attribute is missing is skipped.
mod_watch_set g_defaults;

// Removes the member from a count-prefixed list of the schema in place; 1
// when it was there.
bool list_remove(uint32_t list, uint32_t member) {
  if (!list) return false;
  // The count is a 16-bit number in the two bytes before the first 4-byte entry, so `list`
  // addresses entry 0.
  uint16_t n = schema_get16(sc_arena(), list - 2);
  for (uint16_t i = 0; i < n; ++i) {
    if (schema_get32(sc_arena(), list + 4u * i) != member) continue;
    // Later entries move down one slot to keep their order: {a, b, c} without b becomes {a, c}
    // with count 2.
    for (uint16_t j = i; j + 1 < n; ++j) schema_put32(sc_arena(), list + 4u * j, schema_get32(sc_arena(), list + 4u * (j + 1)));
    schema_put16(sc_arena(), list - 2, uint16_t(n - 1));
    return true;
  }
  return false;
}

void on_field_defaults(bd_watch_event *e) {
  bd_value f = mod_event_occ(e);
  bd_value o = f;
  // The occurrence may no longer exist when the event arrives; only state 1 is handled.
  if (o.null1 || bd_occ_state(&o) != 1) return;
  uint32_t rel = uvo_relation_of(f);
  uint32_t null_poss = uvo_attr(rel, "null_poss"), sequence = uvo_attr(rel, "sequence");
  uint32_t concept_no = uvo_attr(rel, "no_composante");
  bd_tx_begin();
  if (null_poss && read(&f, null_poss).null1) symb_db::write_value(&f, null_poss, bd_std_values.bool_true);
  // The new field has a NULL sequence here, so the scan below passes over it.
  if (sequence && read(&f, sequence).null1) {
    bd_value project = read(&f, uvo_attr(rel, "le_projet")), mine = read(&f, concept_no);
    uint32_t fields = project.null1 ? 0 : uvo_attr(uvo_relation_of(project), "les_caracter_cplt");
    int32_t highest = -1;
    for (const bd_value &other : mod_links(&project, fields)) {
      bd_value no = read(&other, concept_no), s = read(&other, sequence);
      // Two NULL concept numbers match each other, but a NULL never matches a set one.
      if (s.null1 || no.null1 != mine.null1 || number_of(no) != number_of(mine)) continue;
      if (number_of(s) > highest) highest = number_of(s);
    }
    int32_t next = highest < 0 ? 10 : highest + 10;
    // With 10 and 30 in use the field gets 40; 65530 would give 65540 and is held at 65535.
    symb_db::write_number(&f, sequence, next > 65535 ? 65535 : next);
  }
  bd_tx_end();
}

}  // namespace

void uvo_caracter_key_start() {
  uint32_t rel = uvo_relation("val_car_cplt");
  uint32_t valeur = uvo_attr(rel, "valeur"), choix = uvo_attr(rel, "cle_choix");
  uint32_t key = rel ? schema_relation_ident_key(rel) : 0;
  if (!valeur || !choix || !key) return;
  for (uint32_t c : sc_list(key, COLL::ppmattr_coll)) {
    if (sc32(c, ATTR_COLL::pmattr) != valeur) continue;
    sc_put32(c, ATTR_COLL::pmattr, choix);
    sc_put32(c, ATTR_COLL::pmtype, 0);
    uint32_t from = sc32(valeur, ATTR::ppmattr_coll), to = sc32(choix, ATTR::ppmattr_coll);
    if (!to && from && schema_get16(sc_arena(), from - 2) == 1 && schema_get32(sc_arena(), from) == c) {
      // The component was valeur's only key membership: its list moves over.
      sc_put32(choix, ATTR::ppmattr_coll, from);
      // The list now belongs to choix, so valeur must let go of it or both attributes would share
      // one list.
      sc_put32(valeur, ATTR::ppmattr_coll, 0);
    } else {
      list_remove(from, c);
    }
  }
}

int16_t uvo_caracter_rules_start(void *, const int16_t *request) {
  if (!request || *request != 1) return 0;
  uint32_t rel = uvo_relation("caracter_cplt");
  // Clearing first makes a repeated start replace the watcher instead of adding a second one.
  g_defaults.clear();
  if (!rel) return 1;
  std::vector<uint32_t> seq;
  if (uint32_t s = uvo_attr(rel, "sequence")) seq.push_back(s);
  g_defaults.add(BD_WATCH_ADDED | BD_WATCH_VALUE | BD_WATCH_COMMIT_PHASE, on_field_defaults, {rel}, seq);
  return 1;
}

void uvo_caracter_rules_stop() { g_defaults.clear(); }
