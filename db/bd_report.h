// Violation reports: the integrity violations of the current instance
// written to a text stream, and the messages that show them.
#pragma once

#include <cstdint>
#include <span>

#include "base/stream.h"

// Writes the violation list to the stream; the relations of left_out are
// left out of the key texts.
void bd_violation_report_write(stream_record *s, std::span<const uint32_t> left_out);
