// File objects: what the module's own files share.
#pragma once

#include "base/fic.h"

// Asks the test hook (fic_set_fault_hook) whether the run-time call on path
// is to fail; when it is, errno holds the error number to report.
bool fic_injected_failure(fic_call call, const char *path);
