// Tables, private to the table module: the storage layout (capacity, chunks,
// directory), the one-chunk-at-a-time chunk holder shared by element
// operations, cursors and iterators, and the lock guard of the table files.
#pragma once

#include <cstdint>
#include <cstring>

#include "base/err.h"
#include "base/mm.h"
#include "base/tab.h"

// Bytes of a table's block before chunk 0: the 12-byte header and 4 bytes
// of padding, so that chunk 0's elements are as aligned as those of the
// other chunks (8-byte fields such as pointers can be addressed in place).
constexpr uint32_t TAB_HEAD = 16;

// Largest element count a table can name.
constexpr uint32_t TAB_MAX_COUNT = 0x7FFFFFFF;

// The storage a table of a given count has.
struct tab_layout {
  uint32_t cap;     // capacity: count + growth rounded down to a multiple of growth
  uint32_t d;       // chunks after chunk 0
  uint32_t last;    // capacity of the last chunk (chunk d)
  uint32_t chunk0;  // capacity of chunk 0: per chunk when d > 0, else last
};

inline uint32_t tab_chunk_log(const tab_header *h) { return h->logs & 15u; }
inline uint32_t tab_per_chunk(const tab_header *h) { return uint32_t(h->chunk_mask) + 1; }
inline uint32_t tab_iter_count(const tab_header *h) { return h->counts >> 4; }

inline tab_layout tab_layout_for(const tab_header *h, uint32_t count) {
  tab_layout l;
  l.cap = (count + h->growth_mask + 1u) & ~uint32_t(h->growth_mask);
  l.d = (l.cap - 1) >> tab_chunk_log(h);
  l.last = l.cap - (l.d << tab_chunk_log(h));
  l.chunk0 = l.d ? tab_per_chunk(h) : l.last;
  return l;
}

// Size of the table's block for a layout (may exceed 32 bits for absurd
// layouts; the memory manager refuses anything above its block limit).
inline uint32_t tab_block_size(const tab_header *h, const tab_layout &l) {
  uint64_t s = TAB_HEAD + uint64_t(l.chunk0) * h->elem_size + 4ull * l.d;
  return s > 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32_t(s);
}

// Bytes of chunk k (k >= 1) of a layout.
inline uint32_t tab_chunk_bytes(const tab_header *h, const tab_layout &l, uint32_t k) {
  return (k == l.d ? l.last : tab_per_chunk(h)) * uint32_t(h->elem_size);
}

inline uint8_t *tab_chunk0(tab_header *h) { return reinterpret_cast<uint8_t *>(h) + TAB_HEAD; }

// The chunk directory of a table whose layout is l.
inline uint8_t *tab_dir(tab_header *h, const tab_layout &l) {
  return tab_chunk0(h) + size_t(l.chunk0) * h->elem_size;
}
inline uint8_t *tab_dir(tab_header *h) { return tab_dir(h, tab_layout_for(h, uint32_t(h->count))); }

// Handle of chunk k >= 1 (the directory need not be 4-byte aligned).
inline mm_handle tab_dir_get(const uint8_t *dir, uint32_t k) {
  mm_handle c;
  std::memcpy(&c, dir + 4 * size_t(k - 1), 4);
  return c;
}
inline void tab_dir_set(uint8_t *dir, uint32_t k, mm_handle c) {
  std::memcpy(dir + 4 * size_t(k - 1), &c, 4);
}

// Makes chunk k the one held: unlocks the chunk held now (none for chunk 0)
// and locks chunk k with pin (chunk 0 lies in the table's block, locked by
// the caller). *held is the held chunk's handle (0 for chunk 0), *held_no
// its number, *data its first element. When the lock raises, chunk 0 is
// the one held.
void tab_chunk_switch(mm_handle *held, uint32_t *held_no, uint8_t **data, const uint8_t *dir,
                      uint8_t *chunk0, uint32_t k);

// Unlocks h, as modified, on the way out of an error: the code of a failing
// unlock (the handle may be gone already) is dropped.
void tab_unlock_quiet(mm_handle h);

// A lock with pin held by a table operation: released explicitly on the
// normal path, quietly by the destructor when an error unwinds.
class tab_lock {
 public:
  explicit tab_lock(mm_handle h) : h_(h), data_(*mm_lock(h, 1)) {}
  ~tab_lock() {
    if (h_) tab_unlock_quiet(h_);
  }
  tab_lock(const tab_lock &) = delete;
  tab_lock &operator=(const tab_lock &) = delete;
  void *data() const { return data_; }
  tab_header *header() const { return static_cast<tab_header *>(data_); }
  void release() {
    mm_handle h = h_;
    h_ = 0;
    if (h) mm_unlock(h, 1);
  }
  // Hands the lock over to the caller, who unlocks it later.
  void keep() { h_ = 0; }

 private:
  mm_handle h_;
  void *data_;
};

// Addresses the elements of a locked table one chunk at a time.
class tab_chunks {
 public:
  tab_chunks(tab_header *h, const uint8_t *dir) : dir_(dir), chunk0_(tab_chunk0(h)), data_(chunk0_) {}
  explicit tab_chunks(tab_header *h) : tab_chunks(h, tab_dir(h)) {}
  ~tab_chunks() {
    if (held_) tab_unlock_quiet(held_);
  }
  tab_chunks(const tab_chunks &) = delete;
  tab_chunks &operator=(const tab_chunks &) = delete;
  // First element of chunk k, which stays locked until another chunk is
  // asked for or release.
  uint8_t *chunk(uint32_t k) {
    if (k != no_) tab_chunk_switch(&held_, &no_, &data_, dir_, chunk0_, k);
    return data_;
  }
  void release() { chunk(0); }

 private:
  const uint8_t *dir_;
  uint8_t *chunk0_;
  uint8_t *data_;
  mm_handle held_ = 0;
  uint32_t no_ = 0;
};

// Gives the iterators walking t private copies; with destroying set, also
// forgets t in every iterator opened on it.
void tab_detach(mm_handle t, bool destroying);

static_assert(TAB_HEAD == 16, "tab_read's inline path in base/tab.h places chunk 0 at 16 bytes");
