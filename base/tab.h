// Tables: the system's growable arrays of fixed-size elements, and the ways
// of walking and addressing them (iterators, cursors, pinned views), binary
// search and a stable sort.
//
// A table is a memory handle (base/mm.h) whose block holds a tab_header,
// then chunk 0's elements, then the directory of the other chunks (their
// handles, then the indices of their first elements). Elements
// are stored in chunks of at most a power-of-two number of elements (per
// chunk); chunks 1..d are memory handles of their own, so a table can hold
// far more than one block. Chunks need not be full: the directory keeps,
// for each chunk k >= 1, the index of its first element and its handle, so
// that element i is found in chunk i >> log2(per chunk) when every chunk
// but the last is full (TAB_REGULAR: a table built by appending; checked
// again at each split and merge) and otherwise by a binary search over the
// directory.
//
// Storage rules, kept by every operation:
//   d = 0: chunk 0 alone holds the count elements (at most per chunk); its
//          capacity is min(per chunk, (count + growth) rounded down to a
//          multiple of growth), so the block grows and shrinks in growth
//          steps; the block is 16 + capacity * elem_size bytes (the
//          16-byte header keeps chunk 0 8-byte aligned like the other
//          chunks);
//   d > 0: every chunk holds from 1 to per chunk elements, and every chunk
//          but the last at least a quarter of per chunk (at least 1);
//          chunk 0 and every chunk handle have room for per chunk elements;
//          the table's block is 16 + per chunk * elem_size + 8 * d bytes.
// An insert that fits its chunk moves the elements behind it in that chunk
// only; one that does not splits the chunk into evenly filled ones (or, at
// the end of the table, fills the last chunk and appends full ones). A
// delete that leaves a chunk under a quarter full merges it with a
// neighbour or evens the two out. Either way, inserting or deleting k
// elements costs O(k + per chunk) element moves and O(d) directory work,
// whatever the position; elements move between chunks only at a split or
// merge. Counts are 32-bit; what bounds a table is its block, which must
// fit one handle (MM_MAX_SIZE bytes of header, chunk 0 and directory, about
// 6,000 chunks; MM_ERR_TOO_LARGE beyond).
//
// Every table operation marks the handles it touches as modified, reads
// included. Ranges are not checked: an index beyond the count is a caller
// error. Tables raise the memory manager's codes: MM_ERR_NO_MEMORY and
// MM_ERR_SWAP_FULL when storage cannot be had, MM_ERR_LOCKED when an insert
// or delete must resize a table that a caller holds locked (a split or a
// merge changes the directory's size) or free a chunk that one holds
// locked (a table with an open cursor or pinned view, or locked by
// tab_lock_data, must not change its element count), MM_ERR_BAD_HANDLE on
// a destroyed table. A failing operation never leaves a table half
// changed: an insert, a delete, a destroy, a sort or a change that cannot
// copy an iterator's table leaves it as it was (the checks, the new chunks
// and the locks of every chunk involved come before any element moves); a
// delete whose storage cannot shrink afterwards has removed its elements
// (a block larger than needed does no harm).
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

// The first 16 bytes of a table's block.
struct tab_header {
  int32_t count;          // element count
  uint16_t elem_size;     // bytes per element
  uint16_t chunk_mask;    // elements per chunk - 1 (a power of two less 1)
  uint16_t growth_mask;   // growth step - 1 (a power of two less 1)
  uint8_t logs;           // low nibble log2(per chunk), high nibble log2(growth)
  uint8_t counts;         // low nibble pinned views (mod 16), high nibble iterators
  uint16_t chunks;        // chunks after chunk 0 (d; the block bounds it far below 2^16)
  uint16_t flags;         // TAB_REGULAR
};

// Header flag: every chunk but the last is full, so element i lies in chunk
// i >> log2(per chunk) (a table built by appending; always so for d = 0).
constexpr uint16_t TAB_REGULAR = 1;
static_assert(sizeof(tab_header) == 16, "the table header is 16 bytes");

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
// stores the count through out_count when it is not null. When the count
// is at most per chunk, the elements are first gathered into chunk 0 if
// they lie in several chunks (giving open iterators their copies; this may
// raise as a delete does, MM_ERR_LOCKED when a cursor or view holds t), so
// that the address is the whole table as one array; beyond per chunk only
// chunk 0's elements may be addressed this way. The caller unlocks t
// (mm_unlock) when done.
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
  uint16_t elem_size;     // copied from the header
  uint8_t backward;       // 1 for a backward iterator
  uint8_t private_copy;   // 1 once the iterator works on a private copy
  uint32_t chunk_no;      // number of the chunk locked now
  int32_t chunk_first;    // index of that chunk's first element
  int32_t chunk_end;      // index after its last element
  int32_t end;            // element count when opened
  int32_t pos;            // forward: index of the next element; backward:
                          // elements still to return (next is pos - 1)
  uint8_t *cur;           // the element that next returns
  void *out;              // where each element is copied
  mm_handle chunk;        // handle of the chunk locked now (forward: that of
                          // pos, backward: that of pos - 1); 0 for chunk 0,
                          // which needs no lock of its own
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
  uint8_t *dir;           // the table's chunk directory (null when d = 0)
  uint8_t *data;          // first element of the chunk locked now
  uint32_t first;         // index of its first element
  uint32_t span;          // its element count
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
  uint32_t used;          // elements in it
  uint32_t first;         // index of its first element
  uint8_t *data;          // address of the chunk's first element
};

// A view with every chunk of a table locked, so that each element keeps its
// address until tab_unpin. The table's element count must not change while
// a view exists. Element i is found in O(1): every run of G = a quarter of
// per chunk (at least 1) indices from a multiple of G on lies in at most
// two chunks (no chunk but the last holds fewer than G elements), so
// groups[i >> group_log] names the chunk of the run's first index and
// element i is in that chunk or the next.
struct tab_pinned_view {
  mm_handle self;         // the view's own handle (0 when it lives outside the memory manager)
  mm_handle table;        // the table
  tab_header *header;     // the table's locked header
  tab_header copy;        // the header as it was when pinned
  int32_t count;          // element count
  uint32_t nchunks;       // chunk records: d + 1
  const uint32_t *groups; // (count >> group_log) + 1 chunk numbers, after the chunk records
  uint32_t group_log;     // log2 of G
  tab_pinned_chunk chunks[];  // nchunks records, chunk 0 first
};

// Pins t (giving open iterators their private copies) and returns its view.
tab_pinned_view *tab_pin(mm_handle t);

// Releases v.
void tab_unpin(tab_pinned_view *v);

// The chunk record of v holding element i.
inline const tab_pinned_chunk &tab_pinned_chunk_of(const tab_pinned_view *v, int32_t i) {
  const tab_pinned_chunk *c = v->chunks + v->groups[uint32_t(i) >> v->group_log];
  return uint32_t(i) - c->first < c->used ? c[0] : c[1];
}

// Address of element i of the view.
inline void *tab_pinned_at(const tab_pinned_view *v, int32_t i) {
  const tab_pinned_chunk &c = tab_pinned_chunk_of(v, i);
  return c.data + size_t(uint32_t(i) - c.first) * v->copy.elem_size;
}

// The same with the element size given as its log2.
inline void *tab_pinned_at_shift(const tab_pinned_view *v, int32_t i, uint16_t size_log) {
  const tab_pinned_chunk &c = tab_pinned_chunk_of(v, i);
  return c.data + (size_t(uint32_t(i) - c.first) << size_log);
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
// backward when it just returned a chunk's first element. Nothing happens
// at the ends of the table.
void tab_iter_step(tab_iter *it);
void tab_riter_step(tab_iter *it);

// Locks the chunk of index for the cursor (the one held is given back).
void tab_cursor_chunk(tab_cursor *c, uint32_t index);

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
  const bool step = pos + 1 == it->chunk_end;
  it->cur = cur + es;
  it->pos = pos + 1;
  tab_iter_copy_out(out, cur, es);
  if (step) tab_iter_step(it);
  return true;
}

inline bool tab_riter_next(tab_iter *it) {
  const int32_t pos = it->pos;
  if (pos == 0) return false;
  uint8_t *const cur = it->cur;
  const uint16_t es = it->elem_size;
  void *const out = it->out;
  const bool step = pos - 1 == it->chunk_first;
  it->cur = cur - es;
  it->pos = pos - 1;
  tab_iter_copy_out(out, cur, es);
  if (step) tab_riter_step(it);
  return true;
}

inline void *tab_cursor_seek(tab_cursor *c, int32_t index) {
  uint32_t off = uint32_t(index) - c->first;
  if (off >= c->span) {
    tab_cursor_chunk(c, uint32_t(index));
    off = uint32_t(index) - c->first;
  }
  return c->data + (c->pow2 ? size_t(off) << c->size_log : size_t(off) * c->header->elem_size);
}

// One element of a table whose block and chunk are in memory is read
// straight from its chunk: chunk i >> log2(per chunk) of a regular table,
// else the chunk the directory's first indices give; a read marks neither
// handle modified.
inline void tab_read(mm_handle t, int32_t first, void *buf, int32_t n) {
  mm_block *b = mm_hot_block(t);
  if (n != 1 || !b) return tab_read_slow(t, first, buf, n);
  uint8_t *head = static_cast<uint8_t *>(mm_block_data(b));
  const tab_header *h = reinterpret_cast<const tab_header *>(head);
  if (first == -1) first = h->count - 1;
  assert(first >= 0 && first < h->count);
  const uint32_t i = uint32_t(first);
  const size_t es = h->elem_size;
  // Chunk 0 follows the header; when there are more chunks, it has room
  // for per chunk elements and the directory follows it: the d chunk
  // handles, then their first indices.
  const uint8_t *src = head + 16;
  if (h->chunks != 0) {
    const uint32_t log = h->logs & 15u;
    uint32_t k = i >> log;
    const uint8_t *dir = head + 16 + (size_t(h->chunk_mask) + 1) * es;
    uint32_t lo = k << log;
    if (!(h->flags & TAB_REGULAR)) {
      // Chunks partly filled: the guess holds when i lies between the
      // first indices of chunks k and k + 1; otherwise the chunk is the
      // last one whose first index is at most i (first indices rise
      // strictly), found by bisection over the directory.
      const uint32_t d = h->chunks;
      uint32_t hi = uint32_t(h->count);
      if (k <= d) {
        lo = 0;
        if (k != 0) std::memcpy(&lo, dir + 4 * size_t(d + k - 1), 4);
        if (k < d) std::memcpy(&hi, dir + 4 * size_t(d + k), 4);
      }
      if (k > d || i < lo || i >= hi) {
        uint32_t a = 0, len = d + 1;
        while (len > 1) {
          const uint32_t half = len / 2;
          uint32_t f;
          std::memcpy(&f, dir + 4 * size_t(d + a + half - 1), 4);
          a = f <= i ? a + half : a;
          len -= half;
        }
        k = a;
        lo = 0;
        if (k != 0) std::memcpy(&lo, dir + 4 * size_t(d + k - 1), 4);
      }
    }
    if (k != 0) {
      mm_handle c;
      std::memcpy(&c, dir + 4 * size_t(k - 1), 4);
      mm_block *cb = mm_hot_block(c);
      if (!cb) return tab_read_slow(t, first, buf, 1);
      src = static_cast<const uint8_t *>(mm_block_data(cb));
    }
    src += size_t(i - lo) * es;
  } else {
    src += size_t(i) * es;
  }
  if (es == 4)
    std::memcpy(buf, src, 4);  // the commonest size, without a call
  else
    std::memcpy(buf, src, es);
}
