// Transfer file import: the state the presentation reads while a transfer
// file is being imported.
#pragma once

#include <cstdint>

// 1 while a transfer file is being imported: representations placed
// outside the drawing make it grow by pages instead of being moved inside.
// Set while an import runs (the model's import rules read it too); the
// import itself is not built yet, so it stays 0.
extern int16_t xfer_import_active;
