// Showing one representation: its diagram brought forward (or opened) with
// the representation the only one selected, visible, and in the middle of
// the window.
#pragma once

#include <cstdint>

#include "db/bd.h"

// occurrence is an object whose representation is reached through
// link_attr (the first one), or, when link_attr is 0, a representation
// (role) itself, drawn by its le_rep_graphique. In one transaction every
// representation of its diagram is deselected, this one selected and no
// longer hidden, and the diagram's port centred on it; the diagram's
// window is activated, or, without one, the diagram is marked shown (its
// window opens after the commit). 1 when shown; 0 when there is no such
// representation, or when no window can open ("There are too many opened
// windows." is shown and nothing is written).
int16_t diag_show_rep(const bd_value *occurrence, uint32_t link_attr);
