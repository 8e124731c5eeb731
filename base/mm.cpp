// Memory manager: start and stop, its settings (heap and swap limits), the
// stress setting for tests, statistics and the sanity check over handles,
// heap and lock slots.
#include <cstdlib>
#include <unistd.h>

#include "base/mm_internal.h"

// The state is split in two: mm_hot holds what the inline lock, unlock and deref read in their
// callers' code, so it stays visible, while mm_g is hidden inside the library.
__attribute__((visibility("hidden"))) mm_state mm_g;
mm_hot_state mm_hot;

// Settings survive a restart of the manager (tests set them before init).
static uint64_t g_heap_limit = MM_HEAP_DEFAULT_LIMIT;
static uint64_t g_swap_limit = MM_SWAP_DEFAULT_LIMIT;
// Each limit setter writes its static and the field in mm_g: the static feeds the next
// mm_module_init, the field acts on a running manager.
static uint32_t g_max_index = MM_MAX_INDEX;

// Rounds down to whole segments: 5.5 segments' worth gives 5, and 0 gives the minimum of 2. The
// upper cap keeps the cast from wrapping.
static uint32_t segments_for(uint64_t bytes) {
  uint64_t n = bytes / MM_SEGMENT_SIZE;
  if (n < 2) n = 2;
  if (n > 0xFFFFFFFFu) n = 0xFFFFFFFFu;
  return uint32_t(n);
}

void mm_heap_set_limit(uint64_t bytes) {
  g_heap_limit = bytes;
  mm_g.max_segments = segments_for(bytes);
  // Before the start there is no heap to shrink, and the init works out max_segments again from
  // the saved limit.
  if (mm_g.started) mm_heap_enforce_limit();
}

uint64_t mm_heap_limit() { return uint64_t(segments_for(g_heap_limit)) * MM_SEGMENT_SIZE; }

void mm_swap_set_limit(uint64_t bytes) {
  g_swap_limit = bytes;
  mm_g.swap_limit = bytes;
}

void mm_handle_set_limit(uint32_t n) {
  g_max_index = (n == 0 || n > MM_MAX_INDEX) ? MM_MAX_INDEX : n;
  mm_g.max_index = g_max_index;
}

// Unknown bits are dropped, so 7 is stored as 3.
void mm_stress_set(uint32_t flags) { mm_g.stress = flags & (MM_STRESS_MOVE | MM_STRESS_DROP); }
uint32_t mm_stress_flags() { return mm_g.stress; }
void mm_stress_fail_alloc(uint32_t n) { mm_g.fail_alloc_in = n; }
void mm_stress_fail_swap_write(uint32_t n) { mm_g.fail_write_in = n; }

void mm_module_init() {
  if (mm_g.started) return;
  mm_g.pending_temp = 0;
  mm_g.pending_load = 0;
  mm_g.max_segments = segments_for(g_heap_limit);
  mm_g.swap_limit = g_swap_limit;
  mm_g.max_index = g_max_index;
  mm_g.segs.clear();
  mm_hot.segs = nullptr;
  mm_g.used.clear();
  mm_g.free_desc = 0;
  mm_g.seq = 0;
  mm_g.free_bytes = 0;
  mm_g.largest = mm_g.fragments = mm_hot.pinned = 0;
  mm_g.suspend = 0;
  mm_hot.lru_mru = mm_hot.lru_lru = nullptr;
  mm_g.pools.clear();
  mm_g.free_slot = nullptr;
  mm_g.counters = mm_stats{};
  mm_g.in_stress = false;
  // Unlike the limits, failure counters and stress flags set before the start are lost here; only
  // the environment variable can turn stress on during the init.
  mm_g.fail_alloc_in = mm_g.fail_write_in = 0;
  mm_g.stress = 0;
  if (const char *s = std::getenv("ZAV_MM_STRESS")) mm_stress_set(uint32_t(std::strtoul(s, nullptr, 10)));
  for (uint16_t p = 1; p <= MM_PARTITIONS; p++) mm_partition_init_record(p, 0);
  // getcwd allocates the buffer itself here, hence the free. On failure it returns null, which
  // gives "." and is harmless to free.
  char *cwd = getcwd(nullptr, 0);
  mm_g.startup_dir = cwd ? cwd : ".";
  std::free(cwd);
  // Must precede the creation of the partition, since manager operations raise MM_ERR_NOT_STARTED
  // until it is set.
  mm_g.started = true;
  mm_slot_give(mm_slot_take());  // one pool of slots from the start
  mm_partition_create(2048);
}

void mm_module_term() {
  if (!mm_g.started) return;
  // Partitions go while the heap still exists, because destroying them frees their blocks. A log2n
  // of 0 marks a record not in use.
  for (uint16_t p = 1; p <= MM_PARTITIONS; p++)
    if (mm_g.parts[p - 1].log2n) mm_partition_destroy(p);
  mm_heap_release_all();
  for (void **pool : mm_g.pools) delete[] pool;
  mm_g.pools.clear();
  mm_g.free_slot = nullptr;
  mm_g.startup_dir.clear();
  mm_g.scratch.clear();
  mm_g.scratch.shrink_to_fit();
  mm_g.stress = 0;
  mm_g.started = false;
}

mm_stats mm_stats_get() {
  // The event counts come from the running counters; the fields set below are current values kept
  // elsewhere.
  mm_stats s = mm_g.counters;
  s.segments = uint32_t(mm_g.used.size());
  s.free_bytes = mm_g.free_bytes;
  s.fragments = mm_g.fragments;
  s.pinned = mm_hot.pinned;
  return s;
}

bool mm_sanity() {
  if (!mm_g.started) return true;
  if (!mm_heap_sanity()) return false;
  for (const mm_partition &pt : mm_g.parts) {
    if (!pt.log2n) continue;
    uint32_t n_per = 1u << pt.log2n;
    uint64_t free_swap = 0, live = 0, chained = 0;
    for (uint32_t k = 0; k < pt.dir.size(); k++) {
      mm_page *pg = pt.dir[k];
      uint64_t last_end = 0;
      uint32_t before = 0;
      std::vector<uint8_t> seen(n_per, 0);
      // Positions are 1-based and 0 ends the chain. Offsets must ascend and prev must name the
      // entry just visited; seen also stops a chain that loops.
      for (uint32_t pos = pg->free_chain; pos; before = pos, pos = pg->e[pos - 1].next) {
        const mm_entry &f = pg->e[pos - 1];
        if (!f.is_free || seen[pos - 1] || f.offset < last_end || f.size == 0 || f.prev != before) {
          std::fprintf(stderr, "mm sanity: free-extent chain of page %u broken\n", k);
          return false;
        }
        // Free extents 0..100 and 100..150 should be a single one, 0..150.
        if (last_end && f.offset == last_end) {
          std::fprintf(stderr, "mm sanity: unmerged free extents in page %u\n", k);
          return false;
        }
        if (!pt.exts.count(mm_ext_key{f.size, k, f.offset, pos})) {
          std::fprintf(stderr, "mm sanity: free extent missing from the index\n");
          return false;
        }
        seen[pos - 1] = 1;
        last_end = f.offset + f.size;
        free_swap += f.size;
        chained++;
      }
      // Sharing seen with the loop above exposes an entry that is on both chains.
      for (uint32_t pos = pg->empty_chain; pos; pos = pg->e[pos - 1].next) {
        if (!pg->e[pos - 1].is_free || seen[pos - 1]) {
          std::fprintf(stderr, "mm sanity: empty-entry chain of page %u broken\n", k);
          return false;
        }
        seen[pos - 1] = 1;
      }
      // The second bound stops at the entries made so far, as the last page may be partly used.
      for (uint32_t i = 0; i < n_per && k * n_per + i < pt.entry_count; i++) {
        const mm_entry &e = pg->e[i];
        if (e.is_free && !seen[i]) {
          std::fprintf(stderr, "mm sanity: free entry %u of page %u on no chain\n", i + 1, k);
          return false;
        }
        if (!e.is_free) {
          live++;
          // The reserved extra bytes belong to the extent, so they too must lie below the mark.
          if (e.size && e.offset + e.size + e.extra > pt.hwm) {
            std::fprintf(stderr, "mm sanity: extent beyond the high-water mark\n");
            return false;
          }
          if (e.block && (e.block->size < MM_HEADER + e.size)) {
            std::fprintf(stderr, "mm sanity: block smaller than its handle\n");
            return false;
          }
        }
      }
    }
    // Every chained extent was found in the index, so equal counts also prove that the index holds
    // no stale ones.
    if (free_swap != pt.free_swap || live != pt.live || chained != pt.exts.size()) {
      std::fprintf(stderr, "mm sanity: partition totals disagree\n");
      return false;
    }
  }
  return true;
}
