// libFuzzer target: the image reader on any input (see fuzz_entries.h).
#include "db/fuzz/fuzz_entries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) { return zav_fuzz::image_input(data, size); }
