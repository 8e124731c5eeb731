// The drawing window: the services of a diagram's window that other parts
// of the presentation call (its dispatcher is diag_window_handler, declared
// with the contexts).
#pragma once

#include <cstdint>

#include "base/mm.h"

// Command roles the window's menu enabling and keys use (indexes of the
// document kind's command-role table).
enum : int16_t {
  DIAG_ROLE_PASSWORDS = 6,
  DIAG_ROLE_PAGE_SETUP = 7,
  DIAG_ROLE_PRINT = 8,
  DIAG_ROLE_UNDO = 10,
  DIAG_ROLE_CUT = 11,
  DIAG_ROLE_COPY = 12,
  DIAG_ROLE_PASTE = 13,
  DIAG_ROLE_CLEAR = 14,
  DIAG_ROLE_SELECT = 16,
  DIAG_ROLE_SELECT_ALL = 17,
  DIAG_ROLE_GRID = 21,
  DIAG_ROLE_DRAWING_SIZE = 33,
  DIAG_ROLE_PRINT_COLOUR = 44,
  DIAG_ROLE_PRINTER_FIT = 45,
  DIAG_ROLE_CENTIMETERS = 46,
  DIAG_ROLE_CLONE = 42,
  DIAG_ROLE_SAVE_FOR_REPOSITORY = 43,
  DIAG_ROLE_INCHES = 47,
};

// Writes the window's rectangle and state into the diagram's pos and
// pos_etat in one transaction; with force, the client size is measured
// again and pos is first written NULL, so that the diagram's place watchers
// run even when the rectangle did not change.
void diag_window_store_place(mm_handle ctx, int16_t force);
