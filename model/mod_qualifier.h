// Qualifiers of model objects: the qualifier class (function number 178)
// with the default qualifiers of a new model and its rules; the qualifiers
// attached to a process, store,
// external entity or flow (through its attachment records qual_proc,
// qual_depot, qual_ent_ext, qual_flux), reached from the object, from one
// of its representations or from a representation's qualifier zone;
// attaching and detaching them; and the available qualifiers of a
// presentation in their order.
#pragma once

#include <cstdint>
#include <vector>

#include "db/bd.h"
#include "db/bd_watch.h"
#include "presentation/diag.h"

// The default qualifiers of a new model: four texts per qualifier (name,
// code, available "1" or "0", icon number).
constexpr uint16_t MOD_DEFAULT_QUALIFIERS = 22070;

// The class handler: 1 installs the rules (the default qualifiers of a new
// model that has a diagram, the next sequence of a qualifier without one,
// the model of an attachment without one, the icon zones redrawn when a
// qualifier's icon changes) and answers 1, 2 removes them and answers 1;
// others 0.
int16_t obj_qualificatif(bd_value *occ, diag_action *action);
// The import's rule for a qualifier added (the import installs it for its
// run, in the commit): a NULL est_dispon becomes false.
void mod_import_qualifier_added(bd_watch_event *event);

// A qualifier with its icon number (no_icon; -1 when NULL).
struct mod_qualifier_entry {
  bd_value qualifier;
  int32_t icon;
};

// The object a process, store, external-entity or flow representation or
// a qualifier zone (its le_choix) stands for; an object stands for itself;
// NULL for any other occurrence.
bd_value mod_qualified_object(const bd_value *occ);
// The object's qualifiers in attachment order (any occurrence that
// mod_qualified_object accepts); empty for another class.
std::vector<mod_qualifier_entry> mod_qualifier_query(const bd_value *occ);
// Attaches the qualifier to the represented object with the object's
// model, unless attached already: nonzero when it was.
int16_t mod_qualifier_attach(const bd_value *qualifier, const bd_value *rep);
// Deletes the attachment of the qualifier to the represented object.
void mod_qualifier_detach(const bd_value *qualifier, const bd_value *rep);
// Deletes every attachment of the represented object, in one transaction.
void mod_qualifiers_clear(const bd_value *rep);
// The presentation's qualifiers whose est_dispon is true, in sequence
// order (ties in list order).
std::vector<mod_qualifier_entry> mod_qualifiers_available(const bd_value *presentation);
