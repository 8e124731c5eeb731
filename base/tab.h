// Tables: the system's growable arrays of fixed-size elements, and the ways
// of walking and addressing them (iterators, cursors, pinned views), binary
// search and a stable sort.
//
// A table is a memory handle (base/mm.h) whose block holds a tab_header,
// then chunk 0's elements, then the directory of the other chunks' handles.
// Elements are stored in chunks of a power-of-two number of elements; chunks
// 1..d are memory handles of their own, so a table can hold far more than
// one block. Storage changes only when the element count crosses a multiple
// of the growth step, and then only the table's block and its last chunk are
// resized: full chunks are never copied.
//
// Capacity and chunks, kept by every operation:
//   capacity = (count + growth) rounded down to a multiple of growth (there
//              is always room for one more element);
//   d        = chunks after the first = (capacity - 1) >> log2(per chunk);
//   the last chunk holds capacity - d * per chunk elements, the others are
//   full; the table's block is 16 + chunk 0 + 4 * d bytes (the 12-byte
//   header padded to 16, so that chunk 0 is 8-byte aligned like the other
//   chunks); a delete that falls back to d = 0 keeps a full chunk 0.
// Counts are 32-bit; what bounds a table is its block, which must fit one
// handle (MM_MAX_SIZE bytes of header, chunk 0 and directory, about 12,000
// chunks; MM_ERR_TOO_LARGE beyond).
//
// Every table operation marks the handles it touches as modified, reads
// included. Ranges are not checked: an index beyond the count is a caller
// error. Tables raise the memory manager's codes: MM_ERR_NO_MEMORY and
// MM_ERR_SWAP_FULL when storage cannot be had, MM_ERR_LOCKED when an insert
// or delete must resize a table or chunk that a caller holds locked (a table
// with an open cursor or pinned view, or locked by tab_lock_data, must not
// change its element count), MM_ERR_BAD_HANDLE on a destroyed table. A
// failing operation never leaves a table half changed: an insert, a
// destroy, a sort or a change that cannot copy an iterator's table leaves
// it as it was; a delete whose storage cannot shrink afterwards has removed
// its elements (a block larger than needed does no harm).
//
// Copy-on-write of iterators: an open iterator sees the table as it was when
// it was opened. Every operation that changes a table or exposes its
// elements for writing (insert, delete, write, fill, sort, destroy, cursor
// open, pin, bsearch) first gives each iterator walking that table a private
// deep copy (tab_detach_iterators), so a loop may change the table it walks.
// At most 15 iterators may be open on one table at a time; the 16th raises
// TAB_ERR_TOO_MANY_ITERATORS.
#pragma once

#include <cassert>
#include <cstdint>
#include <cstring>

#include "base/err.h"
#include "base/mm.h"

// A 16th iterator on one table: the header counts at most 15. The table
// module raises the memory manager's "too many locks", as every open
// iterator holds a lock on its table.
constexpr err_code TAB_ERR_TOO_MANY_ITERATORS = MM_ERR_TOO_MANY_LOCKS;  // 0x040B

// The first 12 bytes of a table's block.
struct tab_header {
  int32_t count;          // element count
  uint16_t elem_size;     // bytes per element
  uint16_t chunk_mask;    // elements per chunk - 1 (a power of two less 1)
  uint16_t growth_mask;   // growth step - 1 (a power of two less 1)
  uint8_t logs;           // low nibble log2(per chunk), high nibble log2(growth)
  uint8_t counts;         // low nibble pinned views (mod 16), high nibble iterators
};
static_assert(sizeof(tab_header) == 12, "the table header is 12 bytes");

// ---- Creation, copy, destruction ------------------------------------------

// Creates a table of count elements of elem_size bytes (contents undefined)
// and stores its handle in *out. per_chunk 0 means 16384 / elem_size;
// growth 0 means 4; both are rounded down to a power of two (at least 1).
void tab_create(mm_handle *out, int32_t count, uint16_t elem_size, uint16_t per_chunk = 0,
                uint16_t growth = 0);

// Stores in *out a deep copy of table t (its own block and chunks); no
// iterator or view is counted on the copy.
void tab_copy(mm_handle *out, mm_handle t);

// Destroys table t. Open iterators on it finish over private copies and
// their close leaves the destroyed table alone.
void tab_destroy(mm_handle t);

// ---- Element operations ----------------------------------------------------

// Element count of t.
int32_t tab_count(mm_handle t);

// Element size of t in bytes.
uint16_t tab_elem_size(mm_handle t);

// Locks t with pin and returns the address of chunk 0's first element;
// stores the count through out_count when it is not null. Only chunk 0 may
// be addressed this way; the caller unlocks t (mm_unlock) when done.
void *tab_lock_data(mm_handle t, int32_t *out_count);

// Inserts n elements at pos (any position at or beyond the end, or -1,
// appends), copied from src, or left undefined when src is null. Returns
// the new count.
int32_t tab_insert(mm_handle t, int32_t pos, const void *src, int32_t n);

// Deletes n elements from first on; first -1 means the last element, n -1
// means up to the end. Returns the new count. A range beyond the end is a
// caller's error (asserted); it is cut to the elements there are.
int32_t tab_delete(mm_handle t, int32_t first, int32_t n);

// Copies n elements from first on into buf; first -1 means the last
// element. Open iterators are not disturbed.
inline void tab_read(mm_handle t, int32_t first, void *buf, int32_t n);

// The general read (any count, chunks swapped out); tab_read's inline path
// reads one element of a table in memory.
void tab_read_slow(mm_handle t, int32_t first, void *buf, int32_t n);

// Copies n elements from buf over the elements from first on; the table does
// not grow.
void tab_write(mm_handle t, int32_t first, const void *buf, int32_t n);

// Stores in *out the index of the first element equal to value and returns
// true; false when there is none. Elements of 2 and 4 bytes compare as one
// 16- or 32-bit value, others byte-wise.
bool tab_find(mm_handle t, const void *value, int32_t *out);

// Scans from start to the end for the first element whose field of key_size
// bytes at byte offset equals key (2 and 4 bytes as one value, others
// byte-wise); stores its index in *out and returns true, else false (also
// when start is at or beyond the end).
bool tab_find_field(mm_handle t, const void *key, int32_t *out, int32_t start, uint16_t offset,
                    uint16_t key_size);

// Deletes the first element equal to value (as tab_find); returns the new
// count, or the unchanged count when there is none.
int32_t tab_remove_value(mm_handle t, const void *value);

// Sets every byte of the count elements (not the spare capacity) to byte.
void tab_fill(mm_handle t, uint8_t byte);

// ---- Iterators ---------------------------------------------------------------

// A forward or backward iterator, owned by the caller (usually a local). It
// holds its table and one chunk locked from open to close and stays on the
// program-wide list of open iterators until closed: every opened iterator
// must be closed, and must not be copied or moved while open.
struct tab_iter {
  mm_handle table;        // table in use: the opened table or the private copy
  mm_handle opened;       // the table it was opened on; 0 once destroyed
  tab_header *header;     // locked header of the table in use
  uint16_t chunk_mask;    // copied from the header
  uint16_t elem_size;     // copied from the header
  uint8_t chunk_log;      // log2 of the elements per chunk
  uint8_t backward;       // 1 for a backward iterator
  uint16_t private_copy;  // 1 once the iterator works on a private copy
  int32_t end;            // element count when opened
  int32_t pos;            // forward: index of the next element; backward:
                          // elements still to return (next is pos - 1)
  uint8_t *cur;           // the element that next returns (null when it lies
                          // before the chunk locked now, backward only)
  void *out;              // where each element is copied
  mm_handle chunk;        // handle of the chunk locked now (pos >> chunk_log);
                          // 0 for chunk 0, which needs no lock of its own
  tab_iter *prev;         // previous on the list of open iterators
  tab_iter *next;         // next on the list of open iterators
};

// Opens it on table t; each tab_iter_next copies the next element to out.
// Raises TAB_ERR_TOO_MANY_ITERATORS when 15 iterators are open on t.
void tab_iter_open(tab_iter *it, mm_handle t, void *out);

// Copies the next element to the out buffer and returns true; false at the
// end. The elements returned are exactly those t held when it was opened.
inline bool tab_iter_next(tab_iter *it);

// Closes it: releases its locks and its private copy, if any.
void tab_iter_close(tab_iter *it);

// A backward iterator: the same as the forward one, from the last element
// to the first.
void tab_riter_open(tab_iter *it, mm_handle t, void *out);
inline bool tab_riter_next(tab_iter *it);
void tab_riter_close(tab_iter *it);

// Gives every open iterator walking t a private deep copy of it, so that t
// may change. Called first by every operation that changes t; nothing
// happens when no iterator is open on t.
void tab_detach_iterators(mm_handle t);

// ---- Cursors -------------------------------------------------------------

// A random-access cursor, owned by the caller: the table stays locked from
// open to close and one chunk besides chunk 0 is locked at a time. The
// addresses it returns are valid until the next seek or the close.
struct tab_cursor {
  mm_handle table;        // the table
  tab_header *header;     // its locked header
  uint32_t chunk_no;      // number of the chunk locked now (0: chunk 0)
  mm_handle chunk;        // its handle (0 for chunk 0)
  uint8_t *dir;           // the table's chunk directory: chunk k's handle at 4 (k - 1)
  uint8_t *data;          // first element of the chunk locked now
  uint16_t pow2;          // 1 when the element size is a power of two
  uint16_t size_log;      // its log2 then
};

// Opens c on t (giving open iterators their private copies) and returns the
// address of element index, or null for index -1.
void *tab_cursor_open(tab_cursor *c, mm_handle t, int32_t index);

// Address of element index (no range check).
inline void *tab_cursor_seek(tab_cursor *c, int32_t index);

// Releases c's locks.
void tab_cursor_close(tab_cursor *c);

// ---- Pinned views --------------------------------------------------------

// One chunk of a pinned view.
struct tab_pinned_chunk {
  mm_handle chunk;        // the chunk's handle; 0 for chunk 0
  uint32_t used;          // elements in use: per chunk, except count & mask in the last
  uint8_t *data;          // address of the chunk's first element
};

// A view with every chunk of a table locked, so that each element keeps its
// address until tab_unpin. The table's element count must not change while
// a view exists.
struct tab_pinned_view {
  mm_handle self;         // the view's own handle (0 when it lives outside the memory manager)
  mm_handle table;        // the table
  tab_header *header;     // the table's locked header
  tab_header copy;        // the header as it was when pinned
  int32_t count;          // element count
  uint32_t nchunks;       // chunk records: (count >> log2(per chunk)) + 1
  tab_pinned_chunk chunks[];  // nchunks records, chunk 0 first
};

// Pins t (giving open iterators their private copies) and returns its view.
tab_pinned_view *tab_pin(mm_handle t);

// Releases v.
void tab_unpin(tab_pinned_view *v);

// Address of element i of the view.
inline void *tab_pinned_at(const tab_pinned_view *v, int32_t i) {
  const tab_pinned_chunk &c = v->chunks[uint32_t(i) >> (v->copy.logs & 15)];
  return c.data + size_t(uint32_t(i) & v->copy.chunk_mask) * v->copy.elem_size;
}

// The same with the element size given as its log2.
inline void *tab_pinned_at_shift(const tab_pinned_view *v, int32_t i, uint16_t size_log) {
  const tab_pinned_chunk &c = v->chunks[uint32_t(i) >> (v->copy.logs & 15)];
  return c.data + (size_t(uint32_t(i) & v->copy.chunk_mask) << size_log);
}

// Chunk number and position within the chunk of element i.
void tab_pinned_split(const tab_pinned_view *v, int32_t i, uint32_t *chunk_no, uint32_t *pos);

// ---- Search and sort -----------------------------------------------------

// Comparison of two elements (or of a key and an element): < 0, 0, > 0.
// The addresses are valid only during the call.
typedef int16_t (*tab_compare)(const void *a, const void *b);

// On a table sorted in the order of cmp: stores in *out the index of the
// first element not less than key (the count when every element is less)
// and returns true when that element equals key. cmp is called as
// cmp(key, element).
bool tab_bsearch(mm_handle t, const void *key, tab_compare cmp, int32_t *out);

// Sorts t in the order of cmp(a, b); equal elements keep the order of their
// indices (stable).
void tab_sort(mm_handle t, tab_compare cmp);

// ---- Inline parts of the iterators and cursors -----------------------------

// Steps it to the chunk of its position: forward when it just left a chunk,
// backward when it is about to enter the previous one.
void tab_iter_step(tab_iter *it);
void tab_riter_step(tab_iter *it);

// Locks the chunk of index for the cursor (the one held is given back).
void tab_cursor_chunk(tab_cursor *c, uint32_t chunk_no);

inline void tab_iter_copy_out(void *out, const uint8_t *cur, uint16_t elem_size) {
  switch (elem_size) {
    case 2: std::memcpy(out, cur, 2); break;
    case 4: std::memcpy(out, cur, 4); break;
    case 8: std::memcpy(out, cur, 8); break;
    default: std::memcpy(out, cur, elem_size);
  }
}

// The iterator's fields are read and its new position stored before the
// element is copied out, so that the copy (to memory that could be
// anything) does not force them to be read again.
inline bool tab_iter_next(tab_iter *it) {
  const int32_t pos = it->pos;
  if (pos >= it->end) return false;
  uint8_t *const cur = it->cur;
  const uint16_t es = it->elem_size;
  void *const out = it->out;
  const bool step = (uint32_t(pos + 1) & it->chunk_mask) == 0;
  it->cur = cur + es;
  it->pos = pos + 1;
  tab_iter_copy_out(out, cur, es);
  if (step) tab_iter_step(it);
  return true;
}

inline bool tab_riter_next(tab_iter *it) {
  if (it->pos == 0) return false;
  if ((uint32_t(it->pos) & it->chunk_mask) == 0) tab_riter_step(it);
  const int32_t pos = it->pos - 1;
  uint8_t *const cur = it->cur;
  const uint16_t es = it->elem_size;
  void *const out = it->out;
  it->pos = pos;
  it->cur = (uint32_t(pos) & it->chunk_mask) ? cur - es : nullptr;
  tab_iter_copy_out(out, cur, es);
  return true;
}

inline void *tab_cursor_seek(tab_cursor *c, int32_t index) {
  const tab_header *h = c->header;
  uint32_t k = uint32_t(index) >> (h->logs & 15);
  if (k != c->chunk_no) tab_cursor_chunk(c, k);
  uint32_t off = uint32_t(index) & h->chunk_mask;
  return c->data + (c->pow2 ? size_t(off) << c->size_log : size_t(off) * h->elem_size);
}

// One element of a table whose block and chunk are in memory is read
// straight from its chunk; both handles are marked modified, as every read
// marks them.
inline void tab_read(mm_handle t, int32_t first, void *buf, int32_t n) {
  mm_block *b = mm_hot_block(t);
  if (n != 1 || !b) return tab_read_slow(t, first, buf, n);
  uint8_t *head = static_cast<uint8_t *>(mm_block_data(b));
  const tab_header *h = reinterpret_cast<const tab_header *>(head);
  if (first == -1) first = h->count - 1;
  assert(first >= 0 && first < h->count);
  const uint32_t k = uint32_t(first) >> (h->logs & 15u);
  const size_t es = h->elem_size;
  // Chunk 0 follows the header padded to 16 bytes; when there are more
  // chunks, chunk 0 is full and the directory follows it.
  const uint8_t *src = head + 16;
  if (k != 0) {
    mm_handle c;
    std::memcpy(&c, head + 16 + (size_t(h->chunk_mask) + 1) * es + 4 * size_t(k - 1), 4);
    mm_block *cb = mm_hot_block(c);
    if (!cb) return tab_read_slow(t, first, buf, 1);
    cb->flags |= MM_FLAG_MODIFIED;
    src = static_cast<const uint8_t *>(mm_block_data(cb));
  }
  b->flags |= MM_FLAG_MODIFIED;
  src += size_t(uint32_t(first) & h->chunk_mask) * es;
  if (es == 4)
    std::memcpy(buf, src, 4);  // the commonest size, without a call
  else
    std::memcpy(buf, src, es);
}
