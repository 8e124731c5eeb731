// Flow labels laid out again when what they show changes: the labels of one
// flow, or of every flow of a model, whose zone shows a given attribute.
#pragma once

#include <cstdint>

#include "db/bd.h"

// Every label of the flow's representations whose zone shows attr gets its
// rectangle again from its text, in its own diagram's context.
void mod_flow_labels_replace(const bd_value *flow, uint32_t attr);
// The same for every flow of the model (repres_zelmor).
void mod_flows_update_all(const bd_value *model, uint32_t attr);
