// Memory handles: the movable, swappable memory blocks that hold every piece
// of variable-size data of the system.
//
// A block is named by an mm_handle: partition number in the high byte, the
// 1-based index of the handle's entry in the low 24 bits, 0 for "no handle".
// Handle numbers are reused: after a handle is freed a later allocation may
// return the same number (free 100 bytes, allocate 90: same handle).
//
// Blocks live in the memory manager's own segment heap. Unlocked blocks may
// be moved (compaction) or evicted to the partition's swap file ("MMFP..." in
// the directory that was current at start-up) and are read back on the next
// lock or deref. Every live handle reserves its place (its extent) in the
// swap file from its allocation on.
//
// How callers address data:
//   1. void **slot = mm_lock(h, 1); the data address is *slot. With pin = 1
//      the block stays put until its lock count returns to 0.
//   2. With pin = 0 the block may move during any call that allocates
//      (mm_alloc, mm_realloc, mm_dup, mm_splice, and mm_lock / mm_deref of a
//      swapped-out block); *slot always holds the current address, so read
//      it again after such a call.
//   3. mm_unlock(h, 1) when the data was written, (h, 0) otherwise. A block
//      unlocked as unchanged whose modified flag is clear may later be
//      dropped from memory without being written: writes made under such an
//      unlock are lost.
//   4. mm_deref(h, modified) gives the data address without a lock, valid
//      until the next call that may allocate.
// Locks nest; pinning is sticky: once any lock asked for pin, the block stays
// pinned until its lock count returns to 0.
//
// Every operation raises its failure (err_raise) with one of the MM_ERR_
// codes below; none returns an error value. Before mm_module_init and after
// mm_module_term every operation raises MM_ERR_NOT_STARTED.
//
// Limits: a block holds at most MM_MAX_SIZE (64,492) bytes; reference and
// lock counts are 8-bit (255 at most); a partition numbers up to 2^24 - 1
// handles; the heap's size is a setting (mm_heap_set_limit).
//
// Stress setting for tests (mm_stress_set, or the environment variable
// ZAV_MM_STRESS read by mm_module_init): every allocating call moves every
// unpinned block in memory and poisons its old place, and drops every
// unlocked unmodified block (checking on its reload that the data read back
// is what was dropped), so code that keeps a stale address or forgets the
// modified flag fails at once instead of by luck. The n-th heap allocation
// or the n-th swap write can be made to fail with MM_ERR_NO_MEMORY or
// MM_ERR_DISK_FULL.
#pragma once

#include <cstdint>

#include "base/err.h"

typedef uint32_t mm_handle;

// ---- Error codes (module byte 0x04) ---------------------------------------
constexpr err_code MM_ERR_NOT_STARTED = 0x0400;   // manager not started
constexpr err_code MM_ERR_LOCKED = 0x0401;        // block is locked
constexpr err_code MM_ERR_DISK_FULL = 0x0402;     // disk full writing swap data
constexpr err_code MM_ERR_NO_MEMORY = 0x0403;     // out of memory (or of handle entries)
constexpr err_code MM_ERR_FILE = 0x0404;          // swap or partition file error
constexpr err_code MM_ERR_BAD_PARTITION = 0x0405; // partition out of range or not in use
constexpr err_code MM_ERR_SWAP_FULL = 0x0406;     // the partition's swap extents are exhausted
constexpr err_code MM_ERR_TOO_LARGE = 0x0407;     // size above MM_MAX_SIZE
constexpr err_code MM_ERR_NOT_LOCKED = 0x0408;    // unlock of a block not locked
constexpr err_code MM_ERR_PARTITIONS = 0x0409;    // too many partitions
constexpr err_code MM_ERR_BAD_HANDLE = 0x040A;    // handle 0, out of range or freed
constexpr err_code MM_ERR_TOO_MANY_LOCKS = 0x040B;// lock count 255 reached
constexpr err_code MM_ERR_BAD_SLOT = 0x040C;      // bad lock slot or element size
constexpr err_code MM_ERR_TOO_MANY_REFS = 0x040D; // reference count 255 reached

// ---- Limits ---------------------------------------------------------------
constexpr uint32_t MM_MAX_SIZE = 64492;        // largest block, in bytes
constexpr uint16_t MM_MAX_COUNT = 255;         // largest reference and lock count
constexpr uint32_t MM_SPLICE_STRING = 0xFFFFFFFFu; // mm_splice insert count: NUL-terminated source

// ---- Handles --------------------------------------------------------------

// A new handle of size bytes in partition (always 1): reference count 1,
// lock count 0, contents undefined, marked modified. Raises
// MM_ERR_BAD_PARTITION, MM_ERR_TOO_LARGE (size > MM_MAX_SIZE), MM_ERR_SWAP_FULL,
// MM_ERR_NO_MEMORY (heap exhausted, or every handle number in use),
// MM_ERR_DISK_FULL / MM_ERR_FILE (an eviction could not write).
mm_handle mm_alloc(uint16_t partition, uint32_t size);

// Drops one reference; at 0 frees the block and its swap extent and recycles
// the handle number. The last free of a locked handle needs force = 1, else
// MM_ERR_LOCKED is raised and the reference count stays as it was.
void mm_free(mm_handle h, int16_t force);

// One more reference (MM_ERR_TOO_MANY_REFS at 255).
void mm_addref(mm_handle h);

// The current reference count.
int16_t mm_refcount(mm_handle h);

// Locks h: reads it back from swap if needed, lock count + 1, pin = 1 also
// pins the block. Returns the address of the lock slot, whose content is the
// data address for as long as the block stays locked (the manager rewrites
// it when it moves the block). MM_ERR_TOO_MANY_LOCKS at 255 locks.
inline void **mm_lock(mm_handle h, int16_t pin);

// Unlocks h; modified = 1 marks the block modified. At lock count 0 the slot
// is given back (it must not be used any more) and the block unpinned.
// MM_ERR_NOT_LOCKED when h is not locked.
inline void mm_unlock(mm_handle h, int16_t modified);

// The lock count; 0 when the contents are not in memory.
int16_t mm_lock_count(mm_handle h);

// The data address without a lock (read back first if needed), valid until
// the next call that may allocate; modified = 1 marks the block modified.
inline void *mm_deref(mm_handle h, int16_t modified);

// The size in bytes.
uint32_t mm_size(mm_handle h);

// Resizes h, keeping its contents up to the smaller size; the handle number
// stays and a lock slot held on h stays valid (it is given the new address).
// With force = 0 a locked h raises MM_ERR_LOCKED.
void mm_realloc(mm_handle h, uint32_t size, int16_t force);

// A new handle with a copy of h's contents, in h's partition.
mm_handle mm_dup(mm_handle h);

// Replaces remove_count elements of elem_size bytes at element first with
// insert_count elements copied from src (left undefined when src is null).
// first beyond the end appends; remove_count is cut at the end. An
// insert_count of MM_SPLICE_STRING takes the NUL-terminated src with its NUL
// (elem_size must then be 1). MM_ERR_BAD_SLOT when h's size is not a
// multiple of elem_size; MM_ERR_LOCKED when the size changes while h is
// locked. The handle ends up marked modified.
void mm_splice(mm_handle h, uint32_t elem_size, uint32_t first, uint32_t remove_count,
               const void *src, uint32_t insert_count);

// Pins (flag 1) or unpins (flag 0) the locked block whose slot this is.
// MM_ERR_BAD_SLOT when slot is not the lock slot of a locked block.
void mm_pin_by_slot(void **slot, int16_t flag);

// Does nothing when code is 0; otherwise frees a pending temporary handle of
// an unfinished resize or copy, and raises code.
void mm_check(err_code code);

// ---- Partitions -----------------------------------------------------------

// A new partition with about `wanted` entries per page (a power of two,
// 2..4096). Only one partition record exists and mm_module_init takes it, so
// after start-up this raises MM_ERR_PARTITIONS.
uint16_t mm_partition_create(uint16_t wanted);

// Frees every block of partition p and deletes its swap file.
// MM_ERR_BAD_PARTITION when p is not in use.
void mm_partition_destroy(uint16_t p);

// Bytes of swap extents held by live handles of p (high-water mark minus
// free extents).
uint64_t mm_partition_swap_used(uint16_t p);

// Writes partition p to the file name: its swap space is compacted and
// every block in memory that is modified or locked is written out first;
// the file then holds the partition record (32 bytes), every page in
// directory order (a 20-byte header and 24 bytes per entry) and the swap
// contents up to the high-water mark. MM_ERR_FILE when the file cannot be
// made (a partly written file is removed); MM_ERR_DISK_FULL on a full disk.
void mm_partition_save(uint16_t p, const char *name);

// Rebuilds a saved partition as a new one (created with 2048 entries per
// page, so MM_ERR_PARTITIONS while partition 1 exists) and returns its
// number. The saved handles keep their numbers; each live one has
// reference count 1 and its contents are read back into memory. A file
// that cannot be read, or is not a partition file, raises MM_ERR_FILE and
// leaves no partition behind.
uint16_t mm_partition_load(const char *name);

// ---- Module ---------------------------------------------------------------

// Starts the manager (module-table entry 2): heap limits, lock slots, the
// start-up directory for swap files, partition 1. Reads ZAV_MM_STRESS
// (the mm_stress_set flags, in decimal) from the environment.
void mm_module_init();

// Stops the manager: destroys every partition (deleting swap files) and
// gives back all memory. Does nothing when not started.
void mm_module_term();

// ---- Settings -------------------------------------------------------------

// The most bytes the heap may take from the system before it evicts blocks
// to swap files (rounded to whole heap segments, at least 2 segments).
// Default MM_HEAP_DEFAULT_LIMIT. May be called at any time; a lower limit
// takes effect as segments are released.
constexpr uint64_t MM_HEAP_DEFAULT_LIMIT = uint64_t(2) << 30; // 2 GiB
void mm_heap_set_limit(uint64_t bytes);
uint64_t mm_heap_limit();

// The most bytes of swap extents one partition may hold (MM_ERR_SWAP_FULL
// beyond). Default MM_SWAP_DEFAULT_LIMIT; the swap space is compacted when
// an append would pass the limit while more than an eighth of it is free.
constexpr uint64_t MM_SWAP_DEFAULT_LIMIT = uint64_t(1) << 40; // 1 TiB
void mm_swap_set_limit(uint64_t bytes);

// The most handle numbers one partition may make (default and at most
// 2^24 - 1; 0 restores the default). Beyond, mm_alloc raises
// MM_ERR_NO_MEMORY when no freed number can be reused. For tests.
void mm_handle_set_limit(uint32_t n);

// ---- Stress setting and statistics for tests ------------------------------

// Flags of mm_stress_set.
constexpr uint32_t MM_STRESS_MOVE = 1; // allocating calls move every unpinned block, poison old places
constexpr uint32_t MM_STRESS_DROP = 2; // allocating calls drop every unlocked unmodified block

// Sets the stress flags (0 turns stress off). The failure counters below are
// independent of the flags.
void mm_stress_set(uint32_t flags);
uint32_t mm_stress_flags();

// The n-th heap allocation from now (1 = the next) raises MM_ERR_NO_MEMORY;
// 0 disarms. Heap allocations are made by mm_alloc, mm_realloc, mm_dup,
// mm_splice and the reading back of swapped-out blocks.
void mm_stress_fail_alloc(uint32_t n);

// The n-th swap write from now (1 = the next) fails with MM_ERR_DISK_FULL;
// 0 disarms.
void mm_stress_fail_swap_write(uint32_t n);

// Counters and state of the manager, for tests.
struct mm_stats {
  uint32_t segments;        // heap segments in use
  uint64_t free_bytes;      // free bytes in the heap
  uint32_t fragments;       // free runs in the heap
  uint32_t pinned;          // pinned blocks
  uint64_t swap_writes;     // blocks written to swap files
  uint64_t swap_reads;      // blocks read back from swap files
  uint64_t evictions;       // blocks dropped from memory (evicted or stress-dropped)
  uint64_t lost_writes;     // stress drops of blocks whose data differed from their extent
  uint64_t live_handles;    // live handles in all partitions
};
mm_stats mm_stats_get();

// True when h's contents are in memory (false when only in its swap file).
bool mm_in_memory(mm_handle h);

// The full path of partition p's swap file; empty when none was created.
const char *mm_swap_file_name(uint16_t p);

// Checks the heap's and the handle tables' invariants (free lists, counts,
// LRU list, slots); returns false and prints the first fault to stderr when
// one is broken. For tests and assert().
bool mm_sanity();

// ---- Inline fast paths ------------------------------------------------------
// Locking, unlocking and addressing a block that is in memory are the
// commonest calls of the system; they are inline here and fall back to the
// out-of-line functions for everything else (reading back, first slot,
// errors). The layout below is the manager's own and is not for use by
// callers: only the inline functions of this header and base/mm*.cpp touch it.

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
  uint8_t prev_free;      // 1: the place just before the block is a free run
  uint32_t seg;           // index of the segment descriptor that holds the block
  mm_handle owner;        // the owning handle
  void **slot;            // its lock slot, taken at the first lock, kept while in memory
  mm_block *lru_next;     // LRU list: neighbour toward the most-recently-used end
  mm_block *lru_prev;     // LRU list: neighbour toward the least-recently-used end
};
static_assert(sizeof(mm_block) == 40, "block header is 40 bytes");

constexpr uint32_t MM_HEADER = sizeof(mm_block);
inline void *mm_block_data(mm_block *b) { return reinterpret_cast<char *>(b) + MM_HEADER; }


// One heap segment (descriptor). Blocks and free runs tile the segment.
struct mm_segment {
  uint8_t *base;          // segment memory; null when the descriptor is free
  uint64_t added;         // sequence number of its addition (age for tie-breaks)
  uint32_t next_free_desc;// free descriptor chain (index + 1, 0 = end)
  uint32_t free_bytes;    // bytes in free runs
  uint32_t fragments;     // number of free runs
  uint32_t pinned;        // pinned blocks
};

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

// The state the fast paths read: partition 1's entries in one array that
// never moves (index - 1 addresses an entry), the LRU list's ends and the
// pin counts.
struct mm_hot_state {
  mm_entry *entries;      // partition 1's entries; null before its first page
  uint32_t entry_count;   // entries made in partition 1; 0 when not started
  uint32_t pinned;        // pinned blocks in the heap
  mm_segment *segs;       // the heap's segment descriptors
  mm_block *lru_mru;      // LRU list: most-recently-used end
  mm_block *lru_lru;      // LRU list: least-recently-used end
};
extern mm_hot_state mm_hot;

// The out-of-line paths: the full operations, also for resident blocks.
void **mm_lock_slow(mm_handle h, int16_t pin);
void mm_unlock_slow(mm_handle h, int16_t modified);
void *mm_deref_slow(mm_handle h, int16_t modified);

// The block of a live handle of partition 1 whose contents are in memory;
// null for anything else (another partition, handle 0, out of range, freed,
// swapped out, manager not started).
inline mm_block *mm_hot_block(mm_handle h) {
  uint32_t i = h - ((1u << 24) | 1u);  // partition 1, index - 1; wraps for others
  if (i >= mm_hot.entry_count) return nullptr;
  return mm_hot.entries[i].block;      // null when free or swapped out
}

inline void **mm_lock(mm_handle h, int16_t pin) {
  mm_block *b = mm_hot_block(h);
  if (!b || !b->slot || b->lock == MM_MAX_COUNT) return mm_lock_slow(h, pin);
  if (b->lock == 0) *b->slot = mm_block_data(b);
  if (pin && b->kind == MM_KIND_DATA) {
    b->kind = MM_KIND_PINNED;
    mm_hot.segs[b->seg].pinned++;
    mm_hot.pinned++;
  }
  b->lock++;
  return b->slot;
}

inline void mm_unlock(mm_handle h, int16_t modified) {
  mm_block *b = mm_hot_block(h);
  if (!b || b->lock == 0) return mm_unlock_slow(h, modified);  // raises
  if (modified) b->flags |= MM_FLAG_MODIFIED;
  if (--b->lock == 0) {
    if (b != mm_hot.lru_mru) {
      // To the most-recently-used end.
      if (b->lru_prev) b->lru_prev->lru_next = b->lru_next; else mm_hot.lru_lru = b->lru_next;
      b->lru_next->lru_prev = b->lru_prev;  // not the MRU end, so it has a next
      b->lru_next = nullptr;
      b->lru_prev = mm_hot.lru_mru;
      mm_hot.lru_mru->lru_next = b;
      mm_hot.lru_mru = b;
    }
    if (b->kind == MM_KIND_PINNED) {
      b->kind = MM_KIND_DATA;
      mm_hot.segs[b->seg].pinned--;
      mm_hot.pinned--;
    }
  }
}

inline void *mm_deref(mm_handle h, int16_t modified) {
  mm_block *b = mm_hot_block(h);
  if (!b) return mm_deref_slow(h, modified);
  if (modified) b->flags |= MM_FLAG_MODIFIED;
  return mm_block_data(b);
}
