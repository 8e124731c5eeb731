// Tables, private to the table module: the storage layout (chunk 0, the
// directory of the other chunks, block sizes), finding the chunk of an
// index, the one-chunk-at-a-time chunk holder shared by element operations,
// cursors and iterators, and the lock guard of the table files.
#pragma once

#include <cstdint>
#include <cstring>

#include "base/err.h"
#include "base/mm.h"
#include "base/tab.h"

// Bytes of a table's block before chunk 0: the header, so that chunk 0's
// elements are as aligned as those of the other chunks (8-byte fields such
// as pointers can be addressed in place).
constexpr uint32_t TAB_HEAD = 16;

// Largest element count a table can name.
constexpr uint32_t TAB_MAX_COUNT = 0x7FFFFFFF;

// Directory bytes per chunk after chunk 0: its handle and its first index.
constexpr uint32_t TAB_DIR_ENTRY = 8;

inline uint32_t tab_chunk_log(const tab_header *h) { return h->logs & 15u; }
inline uint32_t tab_per_chunk(const tab_header *h) { return uint32_t(h->chunk_mask) + 1; }
inline uint32_t tab_iter_count(const tab_header *h) { return h->counts >> 4; }

// Fewest elements a chunk other than the last holds when there are several.
inline uint32_t tab_min_fill(const tab_header *h) {
  uint32_t q = tab_per_chunk(h) / 4;
  return q ? q : 1;
}

// Capacity of chunk 0 for d chunks after it and count elements.
inline uint32_t tab_chunk0_cap(const tab_header *h, uint32_t d, uint32_t count) {
  if (d) return tab_per_chunk(h);
  uint64_t g = (uint64_t(count) + h->growth_mask + 1u) & ~uint64_t(h->growth_mask);
  return g < tab_per_chunk(h) ? uint32_t(g) : tab_per_chunk(h);
}

// Size of the table's block for d chunks after chunk 0 and count elements
// (clamped to 32 bits; the memory manager refuses anything above its block
// limit).
inline uint32_t tab_block_size(const tab_header *h, uint32_t d, uint32_t count) {
  uint64_t s = TAB_HEAD + uint64_t(tab_chunk0_cap(h, d, count)) * h->elem_size + uint64_t(TAB_DIR_ENTRY) * d;
  return s > 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32_t(s);
}

// Bytes of each chunk handle.
inline uint32_t tab_chunk_bytes(const tab_header *h) { return tab_per_chunk(h) * uint32_t(h->elem_size); }

inline uint8_t *tab_chunk0(tab_header *h) { return reinterpret_cast<uint8_t *>(h) + TAB_HEAD; }

// The chunk directory (null for a table of chunk 0 alone).
inline uint8_t *tab_dir(tab_header *h) {
  return h->chunks ? tab_chunk0(h) + size_t(tab_per_chunk(h)) * h->elem_size : nullptr;
}

// The directory holds the d chunk handles (chunk k's at 4 (k - 1), where
// it was when chunks were always full), then the d first indices. Entries
// need not be aligned.
inline mm_handle tab_dir_get(const uint8_t *dir, uint32_t k) {
  mm_handle c;
  std::memcpy(&c, dir + 4 * size_t(k - 1), 4);
  return c;
}
inline uint32_t tab_dir_first(const tab_header *h, const uint8_t *dir, uint32_t k) {
  uint32_t f;
  std::memcpy(&f, dir + 4 * (size_t(h->chunks) + k - 1), 4);
  return f;
}
inline void tab_dir_set(const tab_header *h, uint8_t *dir, uint32_t k, uint32_t first, mm_handle c) {
  std::memcpy(dir + 4 * size_t(k - 1), &c, 4);
  std::memcpy(dir + 4 * (size_t(h->chunks) + k - 1), &first, 4);
}

// First index of chunk k and the index after its last element.
inline uint32_t tab_chunk_first(const tab_header *h, const uint8_t *dir, uint32_t k) {
  return k ? tab_dir_first(h, dir, k) : 0;
}
inline uint32_t tab_chunk_end(const tab_header *h, const uint8_t *dir, uint32_t k) {
  return k == h->chunks ? uint32_t(h->count) : tab_dir_first(h, dir, k + 1);
}

// Number of the chunk holding element i; for i at the count, the last
// chunk. Tries i >> log2(per chunk), then searches the directory.
uint32_t tab_chunk_of(const tab_header *h, const uint8_t *dir, uint32_t i);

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
  explicit tab_chunks(tab_header *h) : dir_(tab_dir(h)), chunk0_(tab_chunk0(h)), data_(chunk0_) {}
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
  const uint8_t *dir() const { return dir_; }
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

static_assert(TAB_HEAD == 16 && TAB_DIR_ENTRY == 8,
              "tab_read's inline path in base/tab.h places chunk 0 at 16 bytes, then 4-byte handles and first indices");
