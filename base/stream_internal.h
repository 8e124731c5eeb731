// What the memory and text-window streams share (base/stream_mem.cpp).
#pragma once

#include "base/stream.h"

// Starts reading the text of handle h (0: an empty text): locks it with pin;
// the text is its size - 1 bytes.
void stream_mem_begin_read(stream_record *s, mm_handle h);

// Ends a memory stream: unlocks its block and hands it over through
// out.handle, or releases it when the stream made it (write mode, or a read
// block of its own: own_read). Returns the memory stream's close result.
int16_t stream_mem_end(stream_record *s, stream_out out, bool own_read);
