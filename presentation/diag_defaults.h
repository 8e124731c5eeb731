// Presentation defaults and triggers: the date stamp, the values a new
// project, represent, presentation root and diagram receive, and the
// installation of every presentation watcher and hook in its order.
#pragma once

#include <cstdint>

#include "db/bd.h"

// Writes the current date and time into the attribute: packed, unless its
// type is the unpacked date-time type. With null_only, only when the
// attribute is NULL. Inside the caller's transaction.
void diag_stamp_date(const bd_value *occ, uint32_t attr, int16_t null_only);

// Installs the presentation's watchers and hooks, in their order; removes
// them again.
void diag_install_triggers();
void diag_uninstall_triggers();
