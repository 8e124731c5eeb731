// Tables: where one element's chunk lies, for readers that look at many
// elements of a table between two changes of it (an index's bisection).
#pragma once

#include <cstdint>

#include "base/mm.h"

// The chunk holding element i of table t (0 <= i < count): the handle of
// the block that holds it (t itself for chunk 0), the byte offset of the
// chunk's first element in that block, and the indices [first, end) of the
// elements it holds. Valid until the table changes; the block's address is
// the memory manager's (take it again after anything that may allocate).
struct tab_span {
  mm_handle block = 0;
  uint32_t offset = 0;
  uint32_t first = 0;
  uint32_t end = 0;
};
tab_span tab_span_of(mm_handle t, int32_t i);
