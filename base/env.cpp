// The environment module (placeholder: the trace writer is complete, the
// texts and settings come with the resource-text module).
#include "base/env.h"

#include <cstdarg>
#include <cstdio>

namespace {
FILE *g_trace = nullptr;  // trace stream, null while no trace is open
}  // namespace

void env_module_init() {}
void env_module_term() { env_trace_close(); }
void env_linebreak_init() {}
void env_linebreak_term() {}

int env_trace_printf(const char *format, ...) {
  if (!g_trace) return 0;
  va_list ap;
  va_start(ap, format);
  int n = std::vfprintf(g_trace, format, ap);
  va_end(ap);
  return n < 0 ? 0 : n;
}

void env_trace_close() {
  if (g_trace) std::fclose(g_trace);
  g_trace = nullptr;
}
