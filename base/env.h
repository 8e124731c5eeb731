// The environment module: resource texts, numbered string lists, WIN.INI
// [intl] settings, the line-break text and the trace writer.
#pragma once

#include <cstdint>

// Module-table entry 1.
void env_module_init();
void env_module_term();

// Module-table entry 6.
void env_linebreak_init();
void env_linebreak_term();

// Formats into the trace stream when one is open; returns the number of
// characters written, 0 when no trace is open (no code of the system opens
// one).
int env_trace_printf(const char *format, ...) __attribute__((format(printf, 1, 2)));
void env_trace_close();
