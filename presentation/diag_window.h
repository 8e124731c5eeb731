// The drawing window: the services of a diagram's window that other parts
// of the presentation call (its dispatcher is diag_window_handler, declared
// with the contexts).
#pragma once

#include <cstdint>

#include "base/mm.h"
#include "presentation/diag_menu.h"  // the command roles

// Writes the window's rectangle and state into the diagram's pos and
// pos_etat in one transaction; with force, the client size is measured
// again and pos is first written NULL, so that the diagram's place watchers
// run even when the rectangle did not change.
void diag_window_store_place(mm_handle ctx, int16_t force);
