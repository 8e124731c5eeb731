// The memory of one loaded schema set: the meta-dictionary's type-1000
// resources (header, record tables, string area, list area) copied byte for
// byte into one arena and bound in place. Where the stored format keeps a
// cross-reference (string offset, {table, index}, list offset), binding
// writes a 32-bit arena offset (0 = null) into the same 4 bytes, so every
// record keeps its size and every column its offset. Procedure columns keep
// their stored {0, number}; the number selects the function in the set's
// procedure table, filled by the resolver at bind time. The fields are read
// and written with the little-endian helpers below (records are packed and
// many 4-byte fields are unaligned).
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

// The record table number of the string area and of the list area follow
// the N record tables.
struct schema_table_desc {
  uint16_t fields = 0;      // number of fields
  uint32_t kinds = 0;       // arena offset of the first field kind (tables 0 .. N-1)
  uint16_t count = 0;       // entries (strings, lists for the two areas)
  uint16_t size = 0;        // entry size (0 for the areas)
  uint32_t first = 0;       // arena offset of the first entry; 0 when count is 0
  uint32_t end = 0;         // first + count x size
  uint32_t bytes = 0;       // length of the copied resource
};

// A function that a procedure number binds to.
typedef void (*schema_proc)();

// Turns a procedure number into its function (null allowed).
typedef schema_proc (*schema_resolver)(uint16_t number);

struct schema_arena {
  std::vector<uint8_t> bytes;            // 8 guard bytes first: offset 0 means null
  uint16_t resource_id = 0;              // the header's resource id
  uint16_t n = 0;                        // number of record tables
  uint32_t header = 0;                   // arena offset of the header copy
  std::vector<schema_table_desc> desc;   // N + 2 descriptors
  std::vector<schema_proc> procs;        // by procedure number
  bool bound = false;
};

// Little-endian access to arena bytes.
inline uint16_t schema_get16(const schema_arena &a, uint32_t off) {
  uint16_t v;
  std::memcpy(&v, &a.bytes[off], 2);
  return v;
}
inline uint32_t schema_get32(const schema_arena &a, uint32_t off) {
  uint32_t v;
  std::memcpy(&v, &a.bytes[off], 4);
  return v;
}
inline void schema_put16(schema_arena &a, uint32_t off, uint16_t v) { std::memcpy(&a.bytes[off], &v, 2); }
inline void schema_put32(schema_arena &a, uint32_t off, uint32_t v) { std::memcpy(&a.bytes[off], &v, 4); }

// Size in bytes of a field of kind k (0 for kinds 16 and up).
unsigned schema_kind_size(unsigned k);

// Copies the header resource `id` (type 1000) and the resources id + 1 ...
// id + N + 2 of the program's resources into *a (unbound). A missing header
// or a missing table of nonzero count raises 0x0300, as does a resource
// whose size disagrees with its descriptor or a header shorter than its
// descriptors and field kinds.
void schema_arena_load(uint16_t id, schema_arena *a);

// Binds *a in place: string, reference and list columns of every record
// become arena offsets, the list area's elements become record offsets,
// and the procedure table is filled through resolver (all null without
// one). A reference outside its table or area raises 0x0300 (the arena is
// then left partly bound and must be dropped).
void schema_arena_bind(schema_arena *a, schema_resolver resolver);

// The resources of a bound arena in their stored form again, in id order
// (header, tables, string area, list area): the inverse of binding.
std::vector<std::vector<uint8_t>> schema_arena_unbind(const schema_arena &a);

// The table whose records contain arena offset off, or -1.
int schema_arena_table_of(const schema_arena &a, uint32_t off);
