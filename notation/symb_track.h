// Two small registers that spare the notation's per-change rules a walk of
// every representation of a diagram: the representations that may be
// selected, and the flow representations that may have a free end.
//
// Each register holds, per data base instance, a superset of what was true
// when the data base last came to rest: it is filled by one walk of the
// instance's representations on the first question, then kept in step by
// an after-commit watcher (also after undo, redo and loads) that reads each
// representation or flow representation added, deleted or changed again.
// Changes of a transaction still open are not in it yet: the candidates a
// question returns therefore add the occurrences of the change log (the
// open transaction's, or the last one's), so that nothing changed since the
// last rest is missed. Callers check each candidate for what they need;
// a candidate may be dead, in another diagram or no longer selected.
#pragma once

#include <vector>

#include "db/bd.h"

// Installs the watcher (with the current schema set's names); removing it
// forgets every register.
void symb_track_install();
void symb_track_remove();

// The representations (rep_graphique) whose est_select may be other than
// FALSE. False, leaving out empty, when no register can answer (not
// installed, or another schema set).
bool symb_track_selected(std::vector<bd_value> *out);
// The flow representations (rg_flux) that may have a free end, with the
// same rule.
bool symb_track_free_flows(std::vector<bd_value> *out);
