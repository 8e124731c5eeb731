// libFuzzer target: the transfer parameter file reader (see
// xfer_fuzz_entries.h).
#include "transfer/fuzz/xfer_fuzz_entries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) { return xfer_fuzz::params_input(data, size); }
