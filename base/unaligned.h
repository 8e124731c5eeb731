// Reads and writes of values at addresses that may not be aligned for their
// type (packed records, value buffers): memcpy, so no alignment is assumed.
#pragma once

#include <cstring>

template <class T>
inline T mem_load(const void *p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

template <class T>
inline void mem_store(void *p, T v) {
  std::memcpy(p, &v, sizeof v);
}
