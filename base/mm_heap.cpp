// The segment heap under the memory handles: best fit over free runs of large
// segments, coalescing, compaction that slides movable blocks together,
// release of nearly empty segments, the LRU list of unlocked blocks and their
// eviction to swap files when the heap is at its limit.
//
// Blocks and free runs tile each segment. A free run carries its size at both
// ends (a tail tag in its last 8 bytes), and the block behind a free run has
// its prev_free mark set, so freeing a block finds both neighbours at once:
// no walk of a list. Runs are never adjacent; freeing merges them. Every run
// is filed in the bin of its exact size (doubly linked, newest first), and a
// two-level bitmap of the bins that hold runs finds the smallest run that
// fits, and the largest, in a few word operations.
//
// Free space inside segments is poisoned for AddressSanitizer (except the
// head and the tail tag of each free run, which the bins use), so a stale
// address into a moved or freed block is reported.
#include <cstdlib>
#include <cstring>

#include "base/mm_internal.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define MM_POISON(p, n) ASAN_POISON_MEMORY_REGION((p), (n))
#define MM_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION((p), (n))
#else
#define MM_POISON(p, n) ((void)(p), (void)(n))
#define MM_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

// ============================================================================
// Helpers
// ============================================================================

static inline uint8_t *seg_end(const mm_segment &s) { return s.base + MM_SEGMENT_SIZE; }

static inline mm_block *block_at(uint8_t *p) { return reinterpret_cast<mm_block *>(p); }

// The tail tag of a run: its size, in its last 8 bytes.
static inline uint64_t *tail_of(mm_free_run *r) {
  return reinterpret_cast<uint64_t *>(reinterpret_cast<uint8_t *>(r) + r->size - MM_RUN_TAIL);
}

// Poisons the body of a free run (between its head and its tail tag).
static inline void poison_run(mm_free_run *r) {
  if (r->size > MM_RUN_HEAD + MM_RUN_TAIL)
    MM_POISON(reinterpret_cast<uint8_t *>(r) + MM_RUN_HEAD, r->size - MM_RUN_HEAD - MM_RUN_TAIL);
}

// Makes the space at p (size bytes, in segment si) a free run: head and tail
// tag written. Not yet filed in a bin.
static inline mm_free_run *make_run(uint8_t *p, uint32_t size, uint32_t si) {
  auto *r = reinterpret_cast<mm_free_run *>(p);
  r->size = size;
  r->kind = MM_KIND_FREE;
  r->seg = si;
  *tail_of(r) = size;
  return r;
}

// ---- The bins of free runs ----
// Bin k holds the runs of 8k bytes. A bit per bin says it is not empty, and
// a summary bit per word of those bits says the word is not zero.

constexpr uint32_t BINS = MM_SEGMENT_SIZE / 8 + 1;
constexpr uint32_t BIN_WORDS = (BINS + 63) / 64;
constexpr uint32_t SUM_WORDS = (BIN_WORDS + 63) / 64;
constexpr uint32_t NO_BIN = UINT32_MAX;

static mm_free_run *g_bin[BINS];
static uint64_t g_bits[BIN_WORDS];
static uint64_t g_sum[SUM_WORDS];

// The first bin from k on that holds a run, NO_BIN when none does.
static inline uint32_t bin_at_least(uint32_t k) {
  if (k >= BINS) return NO_BIN;
  uint32_t w = k >> 6;
  uint64_t m = g_bits[w] & (~uint64_t(0) << (k & 63));
  if (m) return (w << 6) | uint32_t(__builtin_ctzll(m));
  for (uint32_t sw = (w + 1) >> 6, first = (w + 1) & 63; sw < SUM_WORDS; sw++, first = 0) {
    uint64_t sm = first < 64 ? g_sum[sw] & (~uint64_t(0) << first) : 0;
    if (!sm) continue;
    uint32_t w2 = (sw << 6) | uint32_t(__builtin_ctzll(sm));
    return (w2 << 6) | uint32_t(__builtin_ctzll(g_bits[w2]));
  }
  return NO_BIN;
}

// The size of the heap's largest free run (0 when there is none).
static inline uint32_t largest_run() {
  for (uint32_t sw = SUM_WORDS; sw-- > 0;) {
    if (!g_sum[sw]) continue;
    uint32_t w = (sw << 6) | uint32_t(63 - __builtin_clzll(g_sum[sw]));
    return ((w << 6) | uint32_t(63 - __builtin_clzll(g_bits[w]))) * 8;
  }
  return 0;
}

// Files run r in its bin.
static inline void bin_add(mm_free_run *r) {
  uint32_t k = r->size >> 3;
  r->prev = nullptr;
  r->next = g_bin[k];
  if (r->next) {
    r->next->prev = r;
  } else {
    g_bits[k >> 6] |= uint64_t(1) << (k & 63);
    g_sum[k >> 12] |= uint64_t(1) << ((k >> 6) & 63);
  }
  g_bin[k] = r;
  if (r->size > mm_g.largest) mm_g.largest = r->size;
}

// Takes run r out of its bin (before its size changes).
static inline void bin_del(mm_free_run *r) {
  uint32_t k = r->size >> 3;
  if (r->next) r->next->prev = r->prev;
  if (r->prev) {
    r->prev->next = r->next;
  } else {
    g_bin[k] = r->next;
    if (!r->next) {
      uint64_t &w = g_bits[k >> 6];
      w &= ~(uint64_t(1) << (k & 63));
      if (!w) g_sum[k >> 12] &= ~(uint64_t(1) << ((k >> 6) & 63));
      if (r->size == mm_g.largest) mm_g.largest = largest_run();
    }
  }
}

// Marks whether the block at p (if p is inside segment s) follows a free run.
static inline void mark_follower(const mm_segment &s, uint8_t *p, uint8_t prev_free) {
  if (p < seg_end(s)) block_at(p)->prev_free = prev_free;
}

static inline uint32_t round8(uint32_t n) { return (n + 7) & ~7u; }

// ============================================================================
// Moving a block
// ============================================================================

// Copies the block at from (overlap allowed) to to, then points the block's
// references (its handle entry, its lock slot or its LRU neighbours) at the
// new place. The caller sets the new size, segment and prev_free mark
// afterwards.
static void mm_move_block(mm_block *from, mm_block *to) {
  std::memmove(to, from, from->size);
  mm_entry *e = mm_entry_of(to->owner);
  e->block = to;
  if (to->slot) *to->slot = mm_block_data(to);
  if (to->lru_next) to->lru_next->lru_prev = to; else mm_hot.lru_mru = to;
  if (to->lru_prev) to->lru_prev->lru_next = to; else mm_hot.lru_lru = to;
}

// ============================================================================
// Best fit, segments
// ============================================================================

// Takes size bytes (a multiple of 8, at most the heap's largest free run) by
// best fit: a run of the smallest size that is at least size (of equal ones
// the one filed last).
static mm_block *mm_heap_take(uint32_t size) {
  uint32_t k = bin_at_least(size >> 3);
  if (k == NO_BIN) return nullptr;
  mm_free_run *best = g_bin[k];
  uint32_t si = best->seg;
  mm_segment &s = mm_g.segs[si];
  uint32_t run = best->size;
  bin_del(best);
  uint8_t *at = reinterpret_cast<uint8_t *>(best);
  uint32_t taken;
  if (run - size < MM_MIN_RUN) {
    taken = run;
    mark_follower(s, at + run, 0);
    s.fragments--;
    mm_g.fragments--;
  } else {
    taken = size;
    MM_UNPOISON(at + size, MM_RUN_HEAD);
    bin_add(make_run(at + size, run - size, si));
  }
  MM_UNPOISON(at, taken);
  mm_block *b = block_at(at);
  std::memset(b, 0, MM_HEADER);
  b->size = taken;
  b->kind = MM_KIND_FREE;
  b->seg = si;
  s.free_bytes -= taken;
  mm_g.free_bytes -= taken;
  return b;
}

// The system memory of a segment, and its return.
static void *mm_global_alloc(uint32_t size) { return std::aligned_alloc(16, (size + 15) & ~15u); }
static void mm_global_free(void *mem) { std::free(mem); }

// Adds a segment; false when the limit is reached or the system refuses.
static bool mm_add_segment() {
  if (mm_g.used.size() >= mm_g.max_segments) return false;
  void *mem = mm_global_alloc(MM_SEGMENT_SIZE);
  if (!mem) return false;
  uint32_t si;
  if (mm_g.free_desc) {
    si = mm_g.free_desc - 1;
    mm_g.free_desc = mm_g.segs[si].next_free_desc;
  } else {
    si = uint32_t(mm_g.segs.size());
    mm_g.segs.push_back(mm_segment{});
    mm_hot.segs = mm_g.segs.data();
  }
  mm_segment &s = mm_g.segs[si];
  s = mm_segment{};
  s.base = static_cast<uint8_t *>(mem);
  s.added = ++mm_g.seq;
  mm_free_run *r = make_run(s.base, MM_SEGMENT_SIZE, si);
  poison_run(r);
  s.free_bytes = MM_SEGMENT_SIZE;
  s.fragments = 1;
  mm_g.used.push_back(si);
  mm_g.free_bytes += MM_SEGMENT_SIZE;
  mm_g.fragments++;
  bin_add(r);
  return true;
}

static void drop_segment(uint32_t si) {
  mm_segment &s = mm_g.segs[si];
  MM_UNPOISON(s.base, MM_SEGMENT_SIZE);
  mm_global_free(s.base);
  s.base = nullptr;
  s.next_free_desc = mm_g.free_desc;
  mm_g.free_desc = si + 1;
  for (size_t k = 0; k < mm_g.used.size(); k++)
    if (mm_g.used[k] == si) {
      mm_g.used.erase(mm_g.used.begin() + long(k));
      break;
    }
}

// ============================================================================
// Compaction
// ============================================================================

// Slides the movable blocks between pairs of free runs (in address order)
// down, joining runs, except where a pinned block stands between them.
static void mm_compact_segment(uint32_t si) {
  mm_segment &s = mm_g.segs[si];
  uint8_t *end = seg_end(s);
  uint8_t *q = s.base;
  while (q < end && block_at(q)->kind != MM_KIND_FREE) q += block_at(q)->size;
  while (q < end) {
    auto *cur = reinterpret_cast<mm_free_run *>(q);
    uint8_t *p = q + cur->size, *stop = p;
    bool pinned = false;
    while (stop < end && block_at(stop)->kind != MM_KIND_FREE) {
      if (block_at(stop)->kind == MM_KIND_PINNED) pinned = true;
      stop += block_at(stop)->size;
    }
    if (stop >= end) break;  // no run behind cur
    if (pinned) {
      q = stop;
      continue;
    }
    auto *nxt = reinterpret_cast<mm_free_run *>(stop);
    uint32_t joined_size = cur->size + nxt->size;
    bin_del(cur);
    bin_del(nxt);
    uint8_t *dst = q;
    MM_UNPOISON(dst, uint32_t(stop - dst) + nxt->size);
    for (uint8_t *b = p; b < stop;) {
      uint32_t bs = block_at(b)->size;
      mm_move_block(block_at(b), block_at(dst));
      block_at(dst)->prev_free = 0;
      dst += bs;
      b += bs;
    }
    // The block behind the joined run followed nxt: its mark stays set.
    mm_free_run *joined = make_run(dst, joined_size, si);
    bin_add(joined);
    poison_run(joined);
    s.fragments--;
    mm_g.fragments--;
    q = dst;
  }
}

// Compacts the most fragmented segments once fragments reach
// segments + pinned blocks + 200, until they are down to + 100.
static void mm_compact() {
  uint32_t nseg = uint32_t(mm_g.used.size());
  if (mm_g.fragments < nseg + mm_hot.pinned + 200) return;
  std::vector<uint32_t> cand(mm_g.used);
  while (mm_g.fragments > uint32_t(mm_g.used.size()) + mm_hot.pinned + 100 && !cand.empty()) {
    size_t best = cand.size();
    int64_t best_v = 0;
    for (size_t k = 0; k < cand.size(); k++) {
      const mm_segment &s = mm_g.segs[cand[k]];
      int64_t v = int64_t(s.fragments) - int64_t(s.pinned);
      if (v <= 0) continue;
      if (best == cand.size() || v > best_v || (v == best_v && s.added < mm_g.segs[cand[best]].added)) {
        best_v = v;
        best = k;
      }
    }
    if (best == cand.size()) break;
    uint32_t si = cand[best];
    cand.erase(cand.begin() + long(best));
    mm_compact_segment(si);
  }
}

// Empties segment si into the others as far as they have room; frees it
// when every block left.
static void mm_release_segment(uint32_t si) {
  mm_segment &s = mm_g.segs[si];
  mm_g.free_bytes -= s.free_bytes;
  mm_g.fragments -= s.fragments;
  for (uint8_t *q = s.base; q < seg_end(s); q += block_at(q)->size)
    if (block_at(q)->kind == MM_KIND_FREE) bin_del(reinterpret_cast<mm_free_run *>(q));
  s.free_bytes = 0;
  s.fragments = 0;
  MM_UNPOISON(s.base, MM_SEGMENT_SIZE);
  uint8_t *low = s.base;
  for (uint8_t *q = s.base; q < seg_end(s);) {
    auto *b = reinterpret_cast<mm_block *>(q);
    uint32_t bs = b->size;
    if (b->kind == MM_KIND_FREE) {
      q += bs;
      continue;
    }
    if (bs <= mm_g.largest) {
      mm_block *to = mm_heap_take(bs);
      uint32_t tsize = to->size, tseg = to->seg;
      mm_move_block(b, to);
      to->size = tsize;
      to->seg = tseg;
      to->prev_free = 0;
    } else {
      if (q != low) mm_move_block(b, reinterpret_cast<mm_block *>(low));
      block_at(low)->prev_free = 0;
      low += bs;
    }
    q += bs;
  }
  if (low == s.base) {
    drop_segment(si);
    return;
  }
  uint32_t rest = uint32_t(seg_end(s) - low);
  if (rest >= MM_MIN_RUN) {
    mm_free_run *r = make_run(low, rest, si);
    poison_run(r);
    s.free_bytes = rest;
    s.fragments = 1;
    mm_g.free_bytes += rest;
    mm_g.fragments++;
    bin_add(r);
  } else if (rest > 0) {
    // Too small for a run: the last block that stayed keeps it.
    uint8_t *q = s.base, *last = s.base;
    while (q < low) { last = q; q += reinterpret_cast<mm_block *>(q)->size; }
    reinterpret_cast<mm_block *>(last)->size += rest;
  }
}

// Gives back segments without pinned blocks while more than a segment's worth
// of free bytes lies outside the largest free run. Returns true when one went.
// A pass that gave back no segment is not repeated until another segment's
// worth of bytes has been freed: in a heap whose free space is spread thin
// every free would otherwise walk every segment again.
static uint64_t g_release_retry = 0;

static bool mm_release_segments() {
  if (mm_g.free_bytes < MM_SEGMENT_SIZE || mm_g.free_bytes < g_release_retry) return false;
  std::vector<uint32_t> list;
  for (uint32_t si : mm_g.used)
    if (mm_g.segs[si].pinned == 0) list.push_back(si);
  bool any = false;
  while (!list.empty()) {
    size_t best = 0;
    for (size_t k = 1; k < list.size(); k++) {
      const mm_segment &a = mm_g.segs[list[k]], &b = mm_g.segs[list[best]];
      if (a.free_bytes > b.free_bytes || (a.free_bytes == b.free_bytes && a.added > b.added)) best = k;
    }
    uint32_t si = list[best];
    list.erase(list.begin() + long(best));
    size_t before = mm_g.used.size();
    mm_release_segment(si);
    // A segment that could not be emptied ends the pass: the others hold
    // fewer free bytes, so they would fare no better and each attempt walks
    // and slides a whole segment.
    if (mm_g.used.size() == before) break;
    any = true;
    if (mm_g.free_bytes < uint64_t(mm_g.largest) + MM_SEGMENT_SIZE) break;
  }
  g_release_retry = any ? 0 : mm_g.free_bytes + MM_SEGMENT_SIZE;
  return any;
}

static void heap_free_place(mm_block *blk);

// ============================================================================
// Eviction and the stress pass
// ============================================================================

// Drops block b of entry e from memory; writes it first when modified.
// Returns the write's code (the block stays) or 0.
static err_code evict(mm_block *b) {
  mm_entry *e = mm_entry_of(b->owner);
  if (b->flags & MM_FLAG_MODIFIED) {
    err_code c = mm_swap_io(true, uint16_t(b->owner >> 24), e, b);
    if (c) return c;
    mm_g.counters.swap_writes++;
  }
  if (mm_g.stress) {
    e->checksum = mm_checksum(mm_block_data(b), e->size);
    e->checked = 1;
  }
  e->block = nullptr;
  mm_g.counters.evictions++;
  mm_raw_free(b);
  return 0;
}

// Every allocating call under the stress setting: drops unlocked unmodified
// blocks (MM_STRESS_DROP) and moves every other unpinned block to a new place,
// poisoning the old one (MM_STRESS_MOVE). Compaction is suspended meanwhile
// so that no block slides back into a place just left.
static void stress_pass() {
  mm_g.in_stress = true;
  mm_g.suspend++;
  for (mm_partition &pt : mm_g.parts) {
    if (!pt.log2n) continue;
    uint32_t n_per = 1u << pt.log2n;
    for (mm_page *pg : pt.dir) {
      for (uint32_t i = 0; i < n_per; i++) {
        mm_entry *e = &pg->e[i];
        mm_block *b = e->block;
        if (e->is_free || !b || b->kind == MM_KIND_PINNED) continue;
        if ((mm_g.stress & MM_STRESS_DROP) && b->lock == 0 && !(b->flags & MM_FLAG_MODIFIED)) {
          evict(b);
          continue;
        }
        if (!(mm_g.stress & MM_STRESS_MOVE)) continue;
        if (b->size > mm_g.largest && !mm_add_segment()) continue;
        mm_block *to = mm_heap_take(b->size);
        if (!to) continue;
        uint32_t tsize = to->size, tseg = to->seg;
        mm_move_block(b, to);
        to->size = tsize;
        to->seg = tseg;
        to->prev_free = 0;
        // The old place becomes free: filled with a pattern and poisoned.
        std::memset(mm_block_data(b), 0xDB, b->size - MM_HEADER);
        heap_free_place(b);
      }
    }
  }
  mm_g.suspend--;
  mm_g.in_stress = false;
}

// ============================================================================
// Raw allocation and free
// ============================================================================

mm_block *mm_raw_alloc(uint32_t total, err_code *code) {
  total = round8(total);
  if (mm_g.fail_alloc_in && --mm_g.fail_alloc_in == 0) {
    *code = MM_ERR_NO_MEMORY;
    return nullptr;
  }
  if (mm_g.stress && !mm_g.in_stress) stress_pass();
  bool compacted = false;
  for (;;) {
    if (total <= mm_g.largest) {
      if (mm_block *b = mm_heap_take(total)) return b;
    }
    if (mm_release_segments() && total <= mm_g.largest) continue;
    if (mm_add_segment()) continue;
    // Evict: the least recently used block at least as large, else the largest.
    mm_block *pick = nullptr;
    for (mm_block *b = mm_hot.lru_lru; b; b = b->lru_next) {
      if (b->lock) continue;
      if (b->size >= total) { pick = b; break; }
      if (!pick || b->size > pick->size) pick = b;
    }
    if (!pick) {
      // Nothing left to evict. Free space split by movable blocks can still
      // be joined: compact every segment once before giving up.
      if (!compacted && mm_g.fragments > mm_g.used.size() && !mm_g.suspend) {
        compacted = true;
        for (uint32_t si : std::vector<uint32_t>(mm_g.used)) mm_compact_segment(si);
        continue;
      }
      *code = MM_ERR_NO_MEMORY;
      return nullptr;
    }
    if (err_code c = evict(pick)) {
      *code = c;
      return nullptr;
    }
  }
}

// Makes a block's place a free run, merged with the free runs just before and
// just behind it (found through the block's prev_free mark and the run's tail
// tag, and through the kind of the block behind); updates the counts. Runs no
// compaction.
static void heap_free_place(mm_block *blk) {
  uint32_t si = blk->seg;
  mm_segment &s = mm_g.segs[si];
  uint32_t size = blk->size;
  uint8_t *at = reinterpret_cast<uint8_t *>(blk), *end = at + size;
  s.free_bytes += size;
  mm_g.free_bytes += size;
  if (blk->prev_free) {
    auto *prev = reinterpret_cast<mm_free_run *>(at - *reinterpret_cast<uint64_t *>(at - MM_RUN_TAIL));
    bin_del(prev);
    at = reinterpret_cast<uint8_t *>(prev);
    size += prev->size;
  } else {
    s.fragments++;
    mm_g.fragments++;
  }
  if (end < seg_end(s) && block_at(end)->kind == MM_KIND_FREE) {
    auto *next = reinterpret_cast<mm_free_run *>(end);
    bin_del(next);
    size += next->size;
    end += next->size;
    s.fragments--;
    mm_g.fragments--;
  }
  mm_free_run *run = make_run(at, size, si);
  mark_follower(s, end, 1);
  bin_add(run);
  poison_run(run);
}

void mm_raw_free(mm_block *b) {
  if (b->kind == MM_KIND_PINNED) mm_heap_unpin(b);
  if (b->kind == MM_KIND_DATA) {
    if (b->slot) mm_slot_give(b->slot);
    mm_lru_remove(b);
  }
  heap_free_place(b);
  if (mm_g.suspend) return;
  mm_compact();
  if (mm_g.free_bytes > 2 * uint64_t(MM_SEGMENT_SIZE)) mm_release_segments();
}

// Gives back every segment (at shutdown, after every partition is gone).
void mm_heap_release_all() {
  for (uint32_t si : mm_g.used) {
    MM_UNPOISON(mm_g.segs[si].base, MM_SEGMENT_SIZE);
    mm_global_free(mm_g.segs[si].base);
  }
  std::memset(g_bin, 0, sizeof g_bin);
  std::memset(g_bits, 0, sizeof g_bits);
  std::memset(g_sum, 0, sizeof g_sum);
  g_release_retry = 0;
  mm_g.segs.clear();
  mm_hot.segs = nullptr;
  mm_g.used.clear();
  mm_g.free_desc = 0;
  mm_g.free_bytes = 0;
  mm_g.largest = mm_g.fragments = mm_hot.pinned = 0;
  mm_hot.lru_mru = mm_hot.lru_lru = nullptr;
}

// After a lower limit: segments beyond it are emptied when possible.
void mm_heap_enforce_limit() {
  while (mm_g.used.size() > mm_g.max_segments) {
    size_t before = mm_g.used.size();
    if (!mm_release_segments() || mm_g.used.size() == before) break;
  }
}

// ============================================================================
// Sanity
// ============================================================================

// The bins: each run in the bin of its size, in a segment in use, links both
// ways; a bit for each bin that is not empty. Returns the runs filed, or -1.
static int64_t bins_sanity() {
  int64_t filed = 0;
  for (uint32_t k = 0; k < BINS; k++) {
    bool bit = (g_bits[k >> 6] >> (k & 63)) & 1;
    if (bit != (g_bin[k] != nullptr) || (g_bits[k >> 6] != 0) != bool((g_sum[k >> 12] >> ((k >> 6) & 63)) & 1)) {
      std::fprintf(stderr, "mm sanity: bitmap of bin %u disagrees\n", k);
      return -1;
    }
    const mm_free_run *before = nullptr;
    for (const mm_free_run *r = g_bin[k]; r; before = r, r = r->next) {
      const mm_segment *s = r->seg < mm_g.segs.size() ? &mm_g.segs[r->seg] : nullptr;
      const uint8_t *p = reinterpret_cast<const uint8_t *>(r);
      if (r->size != k * 8 || r->kind != MM_KIND_FREE || r->prev != before || !s || !s->base || p < s->base ||
          p + r->size > seg_end(*s)) {
        std::fprintf(stderr, "mm sanity: bin %u holds a bad run\n", k);
        return -1;
      }
      filed++;
    }
  }
  return filed;
}

bool mm_heap_sanity() {
  uint64_t free_total = 0;
  uint32_t frags = 0, pinned = 0, largest = 0;
  for (uint32_t si : mm_g.used) {
    const mm_segment &s = mm_g.segs[si];
    uint32_t sf = 0, sfr = 0, sp = 0;
    bool after_free = false;
    for (uint8_t *q = s.base; q < seg_end(s);) {
      auto *b = reinterpret_cast<mm_block *>(q);
      if (b->size == 0 || b->size % 8 || q + b->size > seg_end(s)) {
        std::fprintf(stderr, "mm sanity: bad block size %u in segment %u\n", b->size, si);
        return false;
      }
      if (b->kind == MM_KIND_FREE) {
        auto *r = reinterpret_cast<mm_free_run *>(b);
        if (after_free || r->size < MM_MIN_RUN || r->seg != si || *tail_of(r) != r->size) {
          std::fprintf(stderr, "mm sanity: free run at %u of segment %u unmerged or untagged\n",
                       uint32_t(q - s.base), si);
          return false;
        }
        sf += b->size;
        sfr++;
        if (b->size > largest) largest = b->size;
        after_free = true;
      } else {
        if (b->seg != si || bool(b->prev_free) != after_free) {
          std::fprintf(stderr, "mm sanity: block at %u of segment %u: wrong segment or mark\n",
                       uint32_t(q - s.base), si);
          return false;
        }
        if (b->kind == MM_KIND_PINNED) sp++;
        mm_entry *e = mm_entry_of(b->owner);
        if (e->block != b) {
          std::fprintf(stderr, "mm sanity: entry of %#x does not point at its block\n", b->owner);
          return false;
        }
        if (b->slot && *b->slot != mm_block_data(b)) {
          std::fprintf(stderr, "mm sanity: slot of %#x does not hold its data\n", b->owner);
          return false;
        }
        after_free = false;
      }
      q += b->size;
    }
    if (sf != s.free_bytes || sfr != s.fragments || sp != s.pinned) {
      std::fprintf(stderr, "mm sanity: counts of segment %u disagree\n", si);
      return false;
    }
    free_total += sf;
    frags += sfr;
    pinned += sp;
  }
  if (free_total != mm_g.free_bytes || frags != mm_g.fragments || pinned != mm_hot.pinned ||
      largest != mm_g.largest || largest != largest_run() || bins_sanity() != int64_t(frags)) {
    std::fprintf(stderr, "mm sanity: heap totals disagree\n");
    return false;
  }
  for (mm_block *b = mm_hot.lru_lru; b; b = b->lru_next) {
    if ((b->kind != MM_KIND_DATA && b->kind != MM_KIND_PINNED) ||
        (b->lru_next && b->lru_next->lru_prev != b)) {
      std::fprintf(stderr, "mm sanity: LRU list broken\n");
      return false;
    }
  }
  return true;
}
