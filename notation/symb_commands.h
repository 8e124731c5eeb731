// Commands on the representations of data flow objects as a whole: the
// object behind a representation, re-fitting one, making the labels and
// qualifier zones of the selection visible again, and the tool that merges
// a duplicate symbol into another representation of the same object.
#pragma once

#include <cstdint>

#include "base/geo.h"
#include "base/mm.h"
#include "db/bd.h"

struct diag_action;
struct diag_context;

// The class message that asks a class to show an occurrence.
constexpr int16_t SYMB_MSG_SHOW = 14;

// The class handler of diagramme (function number 163): message 14 shows
// the diagram, its representations deselected in one transaction: its
// drawing window is activated, or, without one, the diagram is marked
// shown, which opens it; answers 1 for messages 1 and 14, 0 otherwise.
int16_t obj_diagramme(bd_value *diagram, diag_action *message);

// The class handlers of the presence concepts pres_proc (function number
// 175), pres_depot (173) and pres_ent_ext (174): message 14 shows the
// diagrams of the presence's representations (symb_show_object_reps with
// les_rg_proc, les_rg_depot, les_rg_ent_ext) and answers 1; any other
// message answers 0.
int16_t obj_pres_proc(bd_value *presence, diag_action *message);
int16_t obj_pres_depot(bd_value *presence, diag_action *message);
int16_t obj_pres_ent_ext(bd_value *presence, diag_action *message);

// Shows the diagrams of the first five representations that role of
// object reaches, each through diag_show_rep, stopping at the first that
// cannot be shown; beeps when none of them lies in a diagram. Answers 0.
int16_t symb_show_object_reps(const bd_value *object, uint32_t role);

// The tool that merges duplicates.
constexpr int16_t SYMB_TOOL_MERGE = 2002;

// 1 for a process, store, external-entity or flow representation: out
// receives its le_processus, le_depot, le_entite_extern or le_flux; 0 for
// another class. The representation's relation goes to relation (when not
// null) in every case.
int16_t symb_rep_object_value(const bd_value *rep, bd_value *out, uint32_t *relation);
// Asks the representation to fit its text (action 21) in its diagram's
// context.
void symb_refit_rep(const bd_value *rep);
// "Show Labels and Qualifiers": in one transaction, the qualifier zones of
// the selected symbols and flows and the labels of the selected flows are
// no longer hidden.
void symb_show_labels_qualifiers(diag_context *ctx);
// Tool 2002: drags the selected duplicates of one process, store or
// external entity onto another representation of it.
void symb_tool_merge_duplicates(mm_handle ctx, const geo_point *point, int16_t keys);
// The merge itself: every selected representation of the diagram gives its
// flow ends to the target (the points mapped from its rectangle into the
// target's, both attachments re-pointed) and is deleted, in one
// transaction; the flow-end re-attach watcher is suspended meanwhile and
// installed again once, also when the transaction fails.
void symb_merge_drop(bd_value *diagram, bd_value *target, void (*per_rep)(bd_value *, bd_value *));
