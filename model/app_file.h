// File > New and the pieces of a new model: its project, its
// representation, and the activation of a model's main window.
#pragma once

#include <cstdint>

#include "db/bd.h"

// File > New: requires a free window slot (the too-many-windows error
// otherwise, before anything is made), creates a data base instance of the
// document kind's schema set, in one transaction its project, represent,
// presentation root, context process and main diagram, then builds the
// model's contexts (its main window opens; the model is not modified). The
// new instance, current.
uint32_t app_new_model();
// Into the current instance: a copy of every project of the source instance
// with the dictionary objects shared at project level (tool tag AXU), the
// first copied project in *out; without a source one new empty project.
// The current instance is the same on return.
void diag_new_model_project(bd_value *out, uint32_t source);
// A represent of the project, with the presentation's default font.
void diag_new_represent(bd_value *out, const bd_value &project);
// Sends FM_ACTIVER to the window of the model's main diagram when it has
// one (the model: its presentation root).
void app_activate_model_window(const bd_value &model);
