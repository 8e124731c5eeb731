// Reading and writing the columns of the current schema set's records.
// Records are arena offsets of the current set (0 = none); columns are the
// byte offsets of db/schema_col.h. Lists are arena offsets of their first
// element, with the element count in the 16 bits before it; every element
// is the 32-bit arena offset of a record.
#pragma once

#include <cstdint>

#include "db/schema_arena.h"
#include "db/schema_col.h"
#include "db/schema_set.h"

// The bytes of the current set (the engine only runs with a current set).
inline schema_arena &sc_arena() { return *schema_current(); }

inline uint16_t sc16(uint32_t rec, uint32_t col) { return schema_get16(sc_arena(), rec + col); }
inline int16_t sc_i16(uint32_t rec, uint32_t col) { return static_cast<int16_t>(sc16(rec, col)); }
inline uint32_t sc32(uint32_t rec, uint32_t col) { return schema_get32(sc_arena(), rec + col); }
inline void sc_put16(uint32_t rec, uint32_t col, uint16_t v) { schema_put16(sc_arena(), rec + col, v); }
inline void sc_put32(uint32_t rec, uint32_t col, uint32_t v) { schema_put32(sc_arena(), rec + col, v); }

// A string column: the NUL-terminated text ("" for offset 0).
inline const char *sc_str(uint32_t rec, uint32_t col) {
  uint32_t off = sc32(rec, col);
  return off ? reinterpret_cast<const char *>(&sc_arena().bytes[off]) : "";
}

// A list column, iterable: for (uint32_t a : sc_list(comp, schema_col::COMP::ppmattr)).
struct sc_list_view {
  uint32_t first = 0;  // arena offset of the first element (0: empty)
  uint16_t count = 0;
  uint32_t operator[](unsigned i) const { return schema_get32(sc_arena(), first + 4 * i); }
  struct iterator {
    uint32_t at;
    uint32_t operator*() const { return schema_get32(sc_arena(), at); }
    iterator &operator++() { at += 4; return *this; }
    bool operator!=(const iterator &o) const { return at != o.at; }
  };
  iterator begin() const { return {first}; }
  iterator end() const { return {first + 4u * count}; }
  bool empty() const { return count == 0; }
};

inline sc_list_view sc_list(uint32_t rec, uint32_t col) {
  sc_list_view v;
  if (!rec) return v;
  uint32_t l = sc32(rec, col);
  if (!l) return v;
  v.first = l;
  v.count = schema_get16(sc_arena(), l - 2);
  return v;
}

// A procedure column: the function its number was bound to (null for no
// procedure, or when the resolver gave none). Cast it to the procedure
// kind the column holds (base/val.h).
inline schema_proc sc_proc(uint32_t rec, uint32_t col) {
  uint16_t number = static_cast<uint16_t>(sc32(rec, col) >> 16);
  const schema_arena &a = sc_arena();
  return number < a.procs.size() ? a.procs[number] : nullptr;
}
