// Record pools: several pools of fixed-size records plus one area of
// variable-size data kept in a handful of memory blocks (base/mm.h), so that
// a structure of many small linked records (a compiled query program) costs
// a few handles instead of one per record.
//
// A store (pool_store) has one block per pool (its records back to back),
// an extra area (allocations back to back, each preceded by a 16-bit
// length) and a pool table (one pool_record per pool). While the store is
// open its blocks are locked with pin; closed, they may move or be swapped
// out. Appending a record or an extra allocation grows the block and may
// move it: addresses of records and allocations obtained before are then
// stale, so records refer to each other by offset.
//
// Pointer fields of records are based pointers: a 32-bit offset from the
// start of the block they point into (POOL_NULL, all bits set, for none),
// read and written through pool_record_pointer / pool_record_offset (kind
// 1, a record of the same pool) and pool_extra_pointer / pool_extra_offset
// (kind 2, an allocation of the extra area). They stay valid whether the
// store is open or closed and whatever the blocks do, so opening and closing
// convert nothing. A kind-0 field holds a memory handle the record owns,
// freed with the store (0 for none).
//
// The field descriptors of a store type say where these fields are: a new
// record has its pointer fields set to none, a copy of a store duplicates
// the handles of its kind-0 fields, and destroying a store frees them.
#pragma once

#include <cstdint>

#include "base/err.h"
#include "base/mm.h"

constexpr err_code POOL_ERR_CLOSED = 0x0D01;  // record or extra allocation on a closed store

constexpr uint32_t POOL_NULL = 0xFFFFFFFFu;   // a based pointer to nothing

// Kinds of pointer fields.
constexpr uint16_t POOL_FIELD_HANDLE = 0;  // an owned memory handle, freed with the store
constexpr uint16_t POOL_FIELD_RECORD = 1;  // offset of a record of the same pool
constexpr uint16_t POOL_FIELD_EXTRA = 2;   // offset of an allocation of the extra area

struct pool_desc;

// One pointer-holding field of a pool's records (static data).
struct pool_field_desc {
  pool_desc *target;                // the pool a kind-1 field points into
  uint16_t offset;                  // byte offset of the field in the record
  uint16_t kind;                    // POOL_FIELD_HANDLE, _RECORD or _EXTRA
  const pool_field_desc *related;   // a related field descriptor, or null
  uint16_t flag;                    // kind 1: a second pointer follows at offset + 4
                                    // when this or the related descriptor's flag is set
};

// One pool of a store type (static data; index is written by
// pool_store_create).
struct pool_desc {
  uint16_t record_size;             // bytes per record
  const pool_field_desc *fields;    // its pointer-holding fields
  uint16_t field_count;             // number of them
  uint16_t index;                   // the pool's position in its store type
};

// A store type: its pools (static data).
struct pool_store_type {
  pool_desc *pools;
  uint16_t pool_count;
};

struct pool_iter;

// One pool of a store, in the store's pool table.
struct pool_record {
  mm_handle block;                  // the pool's records, back to back
  uint8_t *data;                    // the locked block (null while closed)
  uint32_t count;                   // records in the pool
  pool_iter *iter;                  // the iterator registered on the pool, or null
  void (*moved)(void *old_base, void *new_base);  // called when the block moves
                                                  // while growing (null: none)
};

// A store, in its owner's memory.
struct pool_store {
  const pool_store_type *type;      // its type
  mm_handle table;                  // the pool table (one pool_record per pool)
  pool_record *pools;               // the locked pool table (null while closed)
  mm_handle extra;                  // the extra area
  uint8_t *extra_data;              // the locked extra area (null while closed)
};

// An iterator over the records of one pool, in the caller's memory. It
// visits the records the pool had when it was opened.
struct pool_iter {
  pool_record *pool;                // the pool
  uint16_t record_size;             // bytes per record
  uint32_t end;                     // records when opened
  int32_t cur;                      // index of the current record (-1 when opened)
  void *out;                        // the caller's pointer variable that receives each record
};

// ---- Stores ------------------------------------------------------------

// Creates an empty, closed store of type (one empty block per pool, the pool
// table, an empty extra area) and writes each pool's index into its
// descriptor.
void pool_store_create(const pool_store_type *type, pool_store *store);

// Closes the store when open and frees everything it holds: the handles of
// every nonzero kind-0 field of every record, the pool blocks, the extra
// area and the pool table.
void pool_store_destroy(pool_store *store);

// Locks the pool table, the extra area and every pool block with pin;
// nothing when already open.
void pool_store_open(pool_store *store);

// Unlocks everything (as modified); nothing when already closed.
void pool_store_close(pool_store *store);

// Makes dest a deep copy of src, closed, independent of src: every block is
// duplicated, and so is each kind-0 field's handle. An open src stays open
// and usable.
void pool_store_copy(pool_store *dest, const pool_store *src);

// ---- Records and the extra area ----------------------------------------

// Appends a record to pool and returns its address: its pointer fields are
// set to none (kind 0: handle 0; kinds 1 and 2: POOL_NULL, 8 bytes for a
// kind-1 field with a second pointer); the caller fills the rest.
// POOL_ERR_CLOSED on a closed store; MM_ERR_TOO_LARGE when the pool's block
// would exceed MM_MAX_SIZE.
void *pool_record_new(pool_store *store, const pool_desc *pool);

// Appends an allocation of bytes to the extra area (its 16-bit length before
// it) and returns its address, which has no particular alignment.
// POOL_ERR_CLOSED on a closed store.
void *pool_extra_alloc(pool_store *store, uint32_t bytes);

// The offset of an address in the extra area, POOL_NULL for null.
uint32_t pool_extra_offset(const pool_store *store, const void *p);

// The address of an offset in the extra area, null for POOL_NULL.
// POOL_ERR_CLOSED on a closed store.
void *pool_extra_pointer(const pool_store *store, uint32_t offset);

// The offset of a record of pool, POOL_NULL for null.
uint32_t pool_record_offset(const pool_store *store, const pool_desc *pool, const void *rec);

// The address of the record at an offset in pool, null for POOL_NULL.
// POOL_ERR_CLOSED on a closed store.
void *pool_record_pointer(const pool_store *store, const pool_desc *pool, uint32_t offset);

// Number of records of pool. POOL_ERR_CLOSED on a closed store.
uint32_t pool_record_count(const pool_store *store, const pool_desc *pool);

// ---- Iterators -----------------------------------------------------------

// Opens it over the records of pool on an open store and registers it on
// the pool; out is the address of the caller's pointer variable that
// receives each record. POOL_ERR_CLOSED on a closed store.
void pool_iter_open(pool_iter *it, pool_store *store, const pool_desc *pool, void *out);

// Typed form: out is a T* variable.
template <class T>
inline void pool_iter_open(pool_iter *it, pool_store *store, const pool_desc *pool, T **out) {
  pool_iter_open(it, store, pool, static_cast<void *>(out));
}

// Advances to the next record: stores its address in the out variable and
// returns 1, or returns 0 after the last record.
int pool_iter_next(pool_iter *it);

// Makes rec (a record of the iterator's pool) the current record and stores
// it in the out variable; the next pool_iter_next continues after it.
void pool_iter_seek(pool_iter *it, void *rec);

// Clears the pool's registered iterator.
void pool_iter_detach(pool_iter *it);

// ---- Module ----------------------------------------------------------------

// Module-table start and end of the record pools: nothing to do.
void pool_module_init();
void pool_module_term();
