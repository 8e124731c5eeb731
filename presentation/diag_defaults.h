// Presentation defaults and triggers: the date stamp, the values a new
// project, represent, presentation root and diagram receive, and the
// installation of every presentation watcher and hook in its order.
#pragma once

#include <cstdint>

#include "db/bd.h"
#include "db/bd_watch.h"
#include "presentation/diag.h"

// Writes the current date and time into the attribute: packed, unless its
// type is the unpacked date-time type. With null_only, only when the
// attribute is NULL. Inside the caller's transaction.
void diag_stamp_date(const bd_value *occ, uint32_t attr, int16_t null_only);

// The defaults of an added project, represent, presentation root or
// diagram, each written only where the attribute is NULL (called by the
// application's watcher of added occurrences, in the commit).
void diag_new_presentation_defaults(diag_doc_class *doc, bd_watch_event *event);
// A new diagram's 24 fonts (the concept fonts, then the current font).
void diag_diagram_fonts_watch(bd_watch_event *event);
// Font, page-break and grid values into the diagram's context.
void diag_context_values_watch(bd_watch_event *event);
// The represent's notation font becomes the program's default font.
void diag_notation_font_watch(bd_watch_event *event);
// A changed save password (or first-save flag set) is asked again.
void diag_password_watch(bd_watch_event *event);

// Installs the presentation's watchers and hooks, in their order; removes
// them again.
void diag_install_triggers();
void diag_uninstall_triggers();
