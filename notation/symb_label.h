// Flow labels: the graphic method of rg_libelle (function number 201). A
// label shows zone 1 or zone 2 of the flows' zone settings as a box that
// floats near its flow; its rectangle is measured from its text, it is
// drawn and hit only while the model shows flow labels and its zone is
// active, and it is re-fitted when the flow attribute it shows first
// changes.
#pragma once

#include <cstdint>

#include "base/geo.h"
#include "db/bd.h"
#include "db/bd_watch.h"
#include "presentation/diag.h"

struct diag_context;

// The height of label 2's band under label 1 when it is created.
constexpr int32_t SYMB_EMPTY_LABEL = 500;

// The class handler of rg_libelle.
int16_t obj_rg_libelle(bd_value *occ, diag_action *action);
// With flow_rep given: the rectangle (0, 0, w, h) of a new label of that
// zone number into out. Without: re-fits the existing label (its surf
// rewritten, its text laid out from where it is).
void symb_flow_label_rect(const bd_value *label, diag_context *ctx, const bd_value *flow_rep,
                          int16_t zone_number, geo_rect *out);
// The label's zone number (0 when it has no zone) and flow representation.
int16_t symb_q_label_zone(const bd_value *label, bd_value *flow_rep);
// The flow representation's label of a zone number, NULL when none.
bd_value symb_q_label_of_zone(const bd_value *flow_rep, int16_t zone_number);
// The watcher on the flow attributes shown in labels.
void symb_label_attr_changed(bd_watch_event *event);
