// Transfer file import state.
#include "transfer/xfer_import.h"

int16_t xfer_import_active = 0;
