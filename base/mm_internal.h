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

// Kinds of a block (mm_block::kind).
constexpr uint8_t MM_KIND_FREE = 0;    // free run
constexpr uint8_t MM_KIND_DATA = 2;    // handle data
constexpr uint8_t MM_KIND_PINNED = 3;  // pinned handle data

constexpr uint8_t MM_FLAG_MODIFIED = 1; // changed since last written to / read from swap

// The header in front of every block of handle data. Blocks are multiples of
// 8 bytes, header included; the data starts right behind the header.
//
// Every block of handle data is in the LRU list; eviction skips locked ones.
// A block stays where it is in the list while locked and goes to the
// most-recently-used end at its last unlock, so the unlocked blocks are in
// the order of their last use. A block keeps its lock slot from its first
// lock until it leaves memory (the slot is rewritten whenever the block
// moves), so that a lock and unlock of a resident block touch no list of
// slots; callers must still not use a slot after their last unlock.
struct mm_block {
  uint32_t size;          // total bytes, header included
  uint8_t kind;           // MM_KIND_*
  uint8_t flags;          // MM_FLAG_MODIFIED
  uint8_t lock;           // lock count
  uint8_t pad;
  uint32_t seg;           // index of the segment descriptor that holds the block
  mm_handle owner;        // the owning handle
  void **slot;            // its lock slot, taken at the first lock, kept while in memory
  mm_block *lru_next;     // LRU list: neighbour toward the most-recently-used end
  mm_block *lru_prev;     // LRU list: neighbour toward the least-recently-used end
};
static_assert(sizeof(mm_block) == 40, "block header is 40 bytes");

constexpr uint32_t MM_HEADER = sizeof(mm_block);
// A segment holds exactly one block of the largest size.
constexpr uint32_t MM_SEGMENT_SIZE = MM_HEADER + ((MM_MAX_SIZE + 7) & ~7u);
// A remainder smaller than this stays with the block it was split from.
constexpr uint32_t MM_MIN_RUN = 16;

// A free run: the first 16 bytes of free space.
struct mm_free_run {
  uint32_t size;          // bytes of the run
  uint8_t kind;           // MM_KIND_FREE
  uint8_t pad[3];
  mm_free_run *next;      // next free run of the segment, in address order
};

inline void *mm_block_data(mm_block *b) { return reinterpret_cast<char *>(b) + MM_HEADER; }
inline mm_block *mm_block_of(void *data) {
  return reinterpret_cast<mm_block *>(static_cast<char *>(data) - MM_HEADER);
}

// One heap segment (descriptor). Blocks and free runs tile the segment.
struct mm_segment {
  uint8_t *base;          // segment memory; null when the descriptor is free
  mm_free_run *free_head; // first free run, address order
  uint64_t added;         // sequence number of its addition (age for tie-breaks)
  uint32_t next_free_desc;// free descriptor chain (index + 1, 0 = end)
  uint32_t free_bytes;    // bytes in free runs
  uint32_t fragments;     // number of free runs
  uint32_t pinned;        // pinned blocks
};

// ---- Handle entries -----------------------------------------------------------

// One handle entry. A live entry owns the swap extent [offset, offset + size +
// extra). A free entry is on one chain of its page: the free-extent chain
// (it keeps the extent [offset, offset + size)) or the empty-entry chain.
struct mm_entry {
  uint64_t offset;        // swap offset
  uint32_t size;          // bytes (a free entry: bytes of its free extent)
  uint8_t refs;           // reference count
  uint8_t extra;          // reserved swap bytes beyond the size (0..127)
  uint8_t is_free;        // 1: free entry
  uint8_t checked;        // stress: checksum holds the data dropped last
  mm_block *block;        // block while the contents are in memory, else null
  uint32_t next;          // free entry: position (1-based) of the next on its chain, 0 = end
  uint32_t prev;          // free-extent chain: position of the previous member, 0 = first
  uint32_t checksum;      // stress: checksum of the data when dropped
};

// One page of entries.
struct mm_page {
  uint32_t free_chain = 0;        // first entry of the free-extent chain (position, 0 = empty)
  uint32_t empty_chain = 0;       // first entry of the empty-entry chain
  uint32_t finger = 0;            // a member of the free-extent chain where inserts may start, 0 = none
  mm_entry *e = nullptr;          // the entries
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
  uint32_t pinned;
  int suspend;                    // > 0: compaction suspended
  mm_block *lru_mru;              // most-recently-used end
  mm_block *lru_lru;              // least-recently-used end
  // lock slots
  std::vector<void **> pools;     // pools of MM_SLOT_POOL cells
  void **free_slot;               // free-slot list, linked through the cells
  // partitions
  mm_partition parts[MM_PARTITIONS];
  std::string startup_dir;        // directory for swap files
  // pending undo
  mm_handle pending_temp;         // temporary handle of an unfinished resize or copy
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

// ---- The LRU list and pin counts (inline: every lock and unlock uses them) --

// Appends b at the most-recently-used end.
inline void mm_lru_append(mm_block *b) {
  b->lru_next = nullptr;
  b->lru_prev = mm_g.lru_mru;
  if (mm_g.lru_mru) mm_g.lru_mru->lru_next = b; else mm_g.lru_lru = b;
  mm_g.lru_mru = b;
}

// Takes b out of the LRU list.
inline void mm_lru_remove(mm_block *b) {
  if (b->lru_next) b->lru_next->lru_prev = b->lru_prev; else mm_g.lru_mru = b->lru_prev;
  if (b->lru_prev) b->lru_prev->lru_next = b->lru_next; else mm_g.lru_lru = b->lru_next;
  b->lru_next = b->lru_prev = nullptr;
}

// Pins b (kind pinned; segment and heap counts + 1).
inline void mm_heap_pin(mm_block *b) {
  b->kind = MM_KIND_PINNED;
  mm_g.segs[b->seg].pinned++;
  mm_g.pinned++;
}

// Unpins b.
inline void mm_heap_unpin(mm_block *b) {
  b->kind = MM_KIND_DATA;
  mm_g.segs[b->seg].pinned--;
  mm_g.pinned--;
}

// The entry of a live handle. Raises MM_ERR_NOT_STARTED or MM_ERR_BAD_HANDLE.
inline mm_entry *mm_entry_of(mm_handle h) {
  uint32_t p = h >> 24, index = h & MM_MAX_INDEX;
  if (!mm_g.started || p - 1 >= MM_PARTITIONS || index == 0) mm_bad_handle();
  mm_partition &pt = mm_g.parts[p - 1];
  if (index > pt.entry_count) mm_bad_handle();  // also a record not in use (count 0)
  uint32_t i = index - 1;
  mm_entry *e = &pt.dir[i >> pt.log2n]->e[i & ((1u << pt.log2n) - 1)];
  if (e->is_free) mm_bad_handle();
  return e;
}
