// The two pieces of the user defined fields' concept rule: the key of
// field values, adjusted in the schema at start, and the defaults of new
// fields.
#pragma once

#include <cstdint>

// Identifies a field value (val_car_cplt) by its field and the occurrence
// it belongs to instead of its text: in the relation's identifying key the
// component bound to `valeur` is bound to `cle_choix` (comparison type
// cleared) and the two attributes' key lists follow. Run at the start of
// the rules, before any instance exists; a second run changes nothing.
void uvo_caracter_key_start();

// On request code 1 installs the defaults watcher of new fields (and of
// fields whose sequence changed, inside the commit): a NULL `null_poss`
// becomes true; a NULL `sequence` the highest non-NULL sequence among the
// project's fields of the same concept (`no_composante`) plus 10, or 10.
// 1 for code 1, 0 for other codes.
int16_t uvo_caracter_rules_start(void *rule_context, const int16_t *request);
// Removes the defaults watcher.
void uvo_caracter_rules_stop();
