// Private state of the memory manager, shared by its files: handle entries
// and pages (mm_handles.cpp), the segment heap with its LRU list and
// eviction (mm_heap.cpp), swap files (mm_swap.cpp) and the module start,
// settings and stress machinery (mm.cpp). Nothing outside base/mm*.cpp
// includes this header.
#pragma once

#include <cstdint>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "base/mm.h"

// ---- Node allocator of the bookkeeping sets ----
// The ordered sets of the manager take and give nodes at every allocation
// and free; this allocator keeps given-back nodes on a free list of its own
// (never returned to the system), so that the common case makes no call to
// the system allocator.
template <class T>
struct mm_node_alloc {
  using value_type = T;
  mm_node_alloc() = default;
  template <class U>
  mm_node_alloc(const mm_node_alloc<U> &) {}
  T *allocate(size_t n) {
    if (n == 1 && free_) {
      void *p = free_;
      free_ = *static_cast<void **>(p);
      return static_cast<T *>(p);
    }
    return static_cast<T *>(::operator new(n * sizeof(T) < sizeof(void *) ? sizeof(void *) : n * sizeof(T)));
  }
  void deallocate(T *p, size_t n) {
    if (n != 1) {
      ::operator delete(p);
      return;
    }
    *reinterpret_cast<void **>(p) = free_;
    free_ = p;
  }
  template <class U>
  bool operator==(const mm_node_alloc<U> &) const { return true; }
  static inline void *free_ = nullptr;
};


// ---- Blocks of the heap -----------------------------------------------------
// The block header (mm_block), the segment descriptor (mm_segment), the
// handle entry (mm_entry) and the state the fast paths read (mm_hot: LRU
// ends, pin counts, partition 1's entries) are in base/mm.h, whose inline
// lock, unlock and deref need them.

// A segment holds exactly one block of the largest size.
constexpr uint32_t MM_SEGMENT_SIZE = MM_HEADER + ((MM_MAX_SIZE + 7) & ~7u);
// A free run: its head (the first 32 bytes) and its tail tag (the last 8
// bytes, holding its size again); the space between is poisoned.
struct mm_free_run {
  uint32_t size;          // bytes of the run
  uint8_t kind;           // MM_KIND_FREE
  uint8_t pad[3];
  uint32_t seg;           // index of the segment descriptor that holds the run
  uint32_t pad2;
  mm_free_run *next;      // next run of the same size, filed earlier
  mm_free_run *prev;      // previous run of the same size, filed later; null for the first
};
constexpr uint32_t MM_RUN_HEAD = sizeof(mm_free_run);
constexpr uint32_t MM_RUN_TAIL = 8;
static_assert(MM_RUN_HEAD == 32, "free run head is 32 bytes");
// A remainder smaller than this stays with the block it was split from (no
// smaller run could hold a block: the smallest block is its 40-byte header).
constexpr uint32_t MM_MIN_RUN = MM_RUN_HEAD + MM_RUN_TAIL;
static_assert(MM_MIN_RUN <= MM_HEADER, "every block's place can be a free run");

inline mm_block *mm_block_of(void *data) {
  return reinterpret_cast<mm_block *>(static_cast<char *>(data) - MM_HEADER);
}

// ---- Handle entries -----------------------------------------------------------

// One page of entries.
struct mm_page {
  uint32_t free_chain = 0;        // first entry of the free-extent chain (position, 0 = empty)
  uint32_t empty_chain = 0;       // first entry of the empty-entry chain
  uint32_t finger = 0;            // a member of the free-extent chain where inserts may start, 0 = none
  mm_entry *e = nullptr;          // the page's entries: its part of the partition's flat array
};

// One free extent in its partition's index: ordered by size, then page and
// offset (the order in which allocation meets the free-extent chains).
struct mm_ext_key {
  uint64_t size;
  uint32_t page;          // page number in the directory
  uint64_t offset;
  uint32_t pos;           // entry position in the page (not part of the order)
  bool operator<(const mm_ext_key &o) const {
    if (size != o.size) return size < o.size;
    if (page != o.page) return page < o.page;
    return offset < o.offset;
  }
};
typedef std::set<mm_ext_key, std::less<mm_ext_key>, mm_node_alloc<mm_ext_key>> mm_ext_set;

// The largest index a handle's 24 bits can hold.
constexpr uint32_t MM_MAX_INDEX = 0xFFFFFF;

// One partition: its entries and its swap file.
struct mm_partition {
  std::vector<mm_page *> dir;  // pages, in order, no holes
  mm_entry *flat;              // every entry, in index order (page k's at k << log2n); null before the first page
  uint32_t flat_cap;           // entries the reservation at flat has room for
  uint32_t entry_count;        // entries made so far
  uint16_t log2n;              // log2 entries per page; 0 = record not in use
  FILE *swap;                  // swap file, null until the first write
  std::string swap_name;       // its path, empty until created
  uint64_t hwm;                // end of the highest extent handed out
  uint64_t file_size;          // bytes the swap file holds (multiple of 8192)
  uint64_t free_swap;          // bytes of free extents kept by free entries
  uint64_t live;               // live handles
  uint32_t empty_hint;         // no page before this one has an empty entry
  mm_ext_set exts;             // every free extent of the partition
};

constexpr uint16_t MM_PARTITIONS = 1;

// ---- Program-wide state -------------------------------------------------------

struct mm_state {
  bool started;
  // heap
  std::vector<mm_segment> segs;   // descriptors
  std::vector<uint32_t> used;     // segments in use, oldest first
  uint32_t free_desc;             // free descriptors (index + 1, 0 = none)
  uint32_t max_segments;          // heap limit in segments
  uint64_t seq;                   // segment addition counter
  uint64_t free_bytes;            // totals over segments in use
  uint32_t largest;
  uint32_t fragments;
  int suspend;                    // > 0: compaction suspended
  // lock slots
  std::vector<void **> pools;     // pools of MM_SLOT_POOL cells
  void **free_slot;               // free-slot list, linked through the cells
  // partitions
  mm_partition parts[MM_PARTITIONS];
  std::string startup_dir;        // directory for swap files
  // pending undo
  mm_handle pending_temp;         // temporary handle of an unfinished resize or copy
  uint16_t pending_load;          // partition of an unfinished partition load
  // settings and stress
  uint64_t swap_limit;
  uint32_t max_index;              // handle numbers a partition may make
  uint32_t stress;
  uint32_t fail_alloc_in;         // counts down; the allocation at 1 fails
  uint32_t fail_write_in;
  bool in_stress;                 // a stress pass is running
  mm_stats counters;
  std::vector<uint8_t> scratch;   // swap compaction buffer
};

// Hidden: reached PC-relative, without a GOT load, in position-independent builds.
extern mm_state mm_g __attribute__((visibility("hidden")));

constexpr uint32_t MM_SLOT_POOL = 1000;
constexpr uint32_t MM_SWAP_STEP = 8192;
constexpr uint32_t MM_IO_PIECE = 32767;

// ---- Between the files ----------------------------------------------------------

// mm_handles.cpp
[[noreturn]] void mm_bad_handle();    // raises MM_ERR_NOT_STARTED or MM_ERR_BAD_HANDLE
void mm_partition_init_record(uint16_t p, uint16_t log2n);
void mm_slot_give(void **slot);
void **mm_slot_take();
uint32_t mm_checksum(const void *p, uint32_t n);

// mm_heap.cpp
// A block of at least total bytes (header included) with kind FREE; evicts
// least-recently-used blocks when the heap is full. Returns null and sets
// *code (MM_ERR_NO_MEMORY, or a swap write's code) on failure.
mm_block *mm_raw_alloc(uint32_t total, err_code *code);
void mm_raw_free(mm_block *b);
void mm_heap_release_all();
bool mm_heap_sanity();
void mm_heap_enforce_limit();

// mm_swap.cpp
err_code mm_swap_io(bool write, uint16_t p, mm_entry *e, mm_block *b);
void mm_swap_compact(uint16_t p);
void mm_swap_close(uint16_t p);
// Transfers count bytes at offset (UINT64_MAX: the current position) in
// pieces of at most MM_IO_PIECE bytes: 0, MM_ERR_DISK_FULL or MM_ERR_FILE.
err_code mm_file_io(bool write, FILE *f, uint64_t offset, uint64_t count, void *buf);
// Copies count bytes between partition p's swap file (from or to offset
// 0) and stream f at its current position, through a scratch area of
// piece bytes; the swap file is made or grown as needed.
err_code mm_swap_copy(bool to_swap, uint16_t p, FILE *f, uint64_t count, uint32_t piece);

// ---- The LRU list and pin counts (inline: every lock and unlock uses them) --

// Appends b at the most-recently-used end.
inline void mm_lru_append(mm_block *b) {
  b->lru_next = nullptr;
  b->lru_prev = mm_hot.lru_mru;
  if (mm_hot.lru_mru) mm_hot.lru_mru->lru_next = b; else mm_hot.lru_lru = b;
  mm_hot.lru_mru = b;
}

// Takes b out of the LRU list.
inline void mm_lru_remove(mm_block *b) {
  if (b->lru_next) b->lru_next->lru_prev = b->lru_prev; else mm_hot.lru_mru = b->lru_prev;
  if (b->lru_prev) b->lru_prev->lru_next = b->lru_next; else mm_hot.lru_lru = b->lru_next;
  b->lru_next = b->lru_prev = nullptr;
}

// Pins b (kind pinned; segment and heap counts + 1).
inline void mm_heap_pin(mm_block *b) {
  b->kind = MM_KIND_PINNED;
  mm_hot.segs[b->seg].pinned++;
  mm_hot.pinned++;
}

// Unpins b.
inline void mm_heap_unpin(mm_block *b) {
  b->kind = MM_KIND_DATA;
  mm_hot.segs[b->seg].pinned--;
  mm_hot.pinned--;
}

// The entry of a live handle. Raises MM_ERR_NOT_STARTED or MM_ERR_BAD_HANDLE.
inline mm_entry *mm_entry_of(mm_handle h) {
  uint32_t p = h >> 24, index = h & MM_MAX_INDEX;
  if (!mm_g.started || p - 1 >= MM_PARTITIONS || index == 0) mm_bad_handle();
  mm_partition &pt = mm_g.parts[p - 1];
  if (index > pt.entry_count) mm_bad_handle();  // also a record not in use (count 0)
  mm_entry *e = &pt.flat[index - 1];
  if (e->is_free) mm_bad_handle();
  return e;
}
