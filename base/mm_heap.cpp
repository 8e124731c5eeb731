// The segment heap under the memory handles: best fit over address-ordered
// free lists of large segments, coalescing, compaction that slides movable
// blocks together, release of nearly empty segments, the LRU list of unlocked
// blocks and their eviction to swap files when the heap is at its limit.
//
// Free space inside segments is poisoned for AddressSanitizer (except the
// 16-byte head of each free run, which the free lists use), so a stale
// address into a moved or freed block is reported.
#include <cstdlib>
#include <cstring>
#include <set>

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

// Poisons the body of a free run (behind its head).
static inline void poison_run(mm_free_run *r) {
  if (r->size > MM_MIN_RUN) MM_POISON(reinterpret_cast<uint8_t *>(r) + MM_MIN_RUN, r->size - MM_MIN_RUN);
}

// ---- The index of free runs ----
// Every free run of every segment is in one ordered set keyed by (size,
// segments most recently added first, address): the first key not below a
// size is the best fit the heap's rule asks for (the smallest run that is
// large enough; of equal ones, the first met when walking the segments from
// the newest and each segment in address order), and the last key is the
// heap's largest free run.

struct run_key {
  uint32_t size;
  uint64_t rank;       // ~segment age: newer segments first
  uintptr_t addr;
  uint32_t seg;        // not part of the order
  bool operator<(const run_key &o) const {
    if (size != o.size) return size < o.size;
    if (rank != o.rank) return rank < o.rank;
    return addr < o.addr;
  }
};

static std::set<run_key, std::less<run_key>, mm_node_alloc<run_key>> g_runs;

static inline run_key key_of(uint32_t si, const mm_free_run *r) {
  return run_key{r->size, ~mm_g.segs[si].added, reinterpret_cast<uintptr_t>(r), si};
}

static inline void sync_largest() { mm_g.largest = g_runs.empty() ? 0 : g_runs.rbegin()->size; }

static inline void idx_add(uint32_t si, const mm_free_run *r) {
  g_runs.insert(key_of(si, r));
  if (r->size > mm_g.largest) mm_g.largest = r->size;
}

static inline void idx_del(uint32_t si, const mm_free_run *r) {
  g_runs.erase(key_of(si, r));
  if (r->size == mm_g.largest) sync_largest();
}

static inline uint32_t round8(uint32_t n) { return (n + 7) & ~7u; }

// ============================================================================
// Moving a block
// ============================================================================

// Copies the block at from (overlap allowed) to to, then points the block's
// references (its handle entry, its lock slot or its LRU neighbours) at the
// new place. The caller sets the new size and segment afterwards.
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
// best fit over the segments, most recently added first.
static mm_block *mm_heap_take(uint32_t size) {
  auto it = g_runs.lower_bound(run_key{size, 0, 0, 0});
  if (it == g_runs.end()) return nullptr;
  uint32_t si = it->seg;
  auto *best = reinterpret_cast<mm_free_run *>(it->addr);
  mm_segment &s = mm_g.segs[si];
  mm_free_run *best_prev = nullptr;
  for (mm_free_run *r = s.free_head; r != best; r = r->next) best_prev = r;
  uint32_t run = best->size;
  idx_del(si, best);
  mm_free_run *after = best->next;
  uint32_t taken;
  if (run - size < MM_MIN_RUN) {
    taken = run;
    if (best_prev) best_prev->next = after; else s.free_head = after;
    s.fragments--;
    mm_g.fragments--;
  } else {
    taken = size;
    auto *rest = reinterpret_cast<mm_free_run *>(reinterpret_cast<uint8_t *>(best) + size);
    MM_UNPOISON(rest, MM_MIN_RUN);
    rest->size = run - size;
    rest->kind = MM_KIND_FREE;
    rest->next = after;
    if (best_prev) best_prev->next = rest; else s.free_head = rest;
    idx_add(si, rest);
  }
  MM_UNPOISON(best, taken);
  auto *b = reinterpret_cast<mm_block *>(best);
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
  auto *r = reinterpret_cast<mm_free_run *>(s.base);
  r->size = MM_SEGMENT_SIZE;
  r->kind = MM_KIND_FREE;
  r->next = nullptr;
  poison_run(r);
  s.free_head = r;
  s.free_bytes = MM_SEGMENT_SIZE;
  s.fragments = 1;
  mm_g.used.push_back(si);
  mm_g.free_bytes += MM_SEGMENT_SIZE;
  mm_g.fragments++;
  idx_add(si, r);
  return true;
}

static void drop_segment(uint32_t si) {
  mm_segment &s = mm_g.segs[si];
  MM_UNPOISON(s.base, MM_SEGMENT_SIZE);
  mm_global_free(s.base);
  s.base = nullptr;
  s.free_head = nullptr;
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

// Slides the movable blocks between pairs of free runs down, joining runs,
// except where a pinned block stands between them.
static void mm_compact_segment(uint32_t si) {
  mm_segment &s = mm_g.segs[si];
  mm_free_run *cur = s.free_head;
  while (cur && cur->next) {
    mm_free_run *nxt = cur->next;
    uint8_t *p = reinterpret_cast<uint8_t *>(cur) + cur->size;
    uint8_t *stop = reinterpret_cast<uint8_t *>(nxt);
    bool pinned = false;
    for (uint8_t *q = p; q < stop; q += reinterpret_cast<mm_block *>(q)->size)
      if (reinterpret_cast<mm_block *>(q)->kind == MM_KIND_PINNED) { pinned = true; break; }
    if (pinned) {
      cur = nxt;
      continue;
    }
    uint32_t gap = cur->size, nsize = nxt->size;
    mm_free_run *after = nxt->next;
    idx_del(si, cur);
    idx_del(si, nxt);
    uint8_t *dst = reinterpret_cast<uint8_t *>(cur);
    MM_UNPOISON(dst, uint32_t(stop - dst) + nsize);
    for (uint8_t *q = p; q < stop;) {
      auto *b = reinterpret_cast<mm_block *>(q);
      uint32_t bs = b->size;
      mm_move_block(b, reinterpret_cast<mm_block *>(dst));
      dst += bs;
      q += bs;
    }
    auto *joined = reinterpret_cast<mm_free_run *>(dst);
    joined->size = gap + nsize;
    joined->kind = MM_KIND_FREE;
    joined->next = after;
    // Relink: the run before cur (or the head) now points at joined.
    if (s.free_head == cur) {
      s.free_head = joined;
    } else {
      mm_free_run *r = s.free_head;
      while (r->next != cur) r = r->next;
      r->next = joined;
    }
    idx_add(si, joined);
    poison_run(joined);
    s.fragments--;
    mm_g.fragments--;
    cur = joined;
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
  for (mm_free_run *r = s.free_head; r; r = r->next) g_runs.erase(key_of(si, r));
  sync_largest();
  s.free_head = nullptr;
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
    } else {
      if (q != low) mm_move_block(b, reinterpret_cast<mm_block *>(low));
      low += bs;
    }
    q += bs;
  }
  if (low == s.base) {
    drop_segment(si);
    return;
  }
  auto *r = reinterpret_cast<mm_free_run *>(low);
  uint32_t rest = uint32_t(seg_end(s) - low);
  if (rest >= MM_MIN_RUN) {
    r->size = rest;
    r->kind = MM_KIND_FREE;
    r->next = nullptr;
    poison_run(r);
    s.free_head = r;
    s.free_bytes = rest;
    s.fragments = 1;
    mm_g.free_bytes += rest;
    mm_g.fragments++;
    idx_add(si, r);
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

// Puts a block's place back on its segment's free list, merging with its
// neighbours; updates the counts. Runs no compaction.
static void heap_free_place(mm_block *blk) {
  uint32_t si = blk->seg;
  mm_segment &s = mm_g.segs[si];
  uint32_t size = blk->size;
  auto *run = reinterpret_cast<mm_free_run *>(blk);
  s.free_bytes += size;
  mm_g.free_bytes += size;
  mm_free_run *prev = nullptr, *next = s.free_head;
  while (next && next < run) {
    prev = next;
    next = next->next;
  }
  run->size = size;
  run->kind = MM_KIND_FREE;
  run->next = next;
  if (prev) prev->next = run; else s.free_head = run;
  s.fragments++;
  mm_g.fragments++;
  if (prev && reinterpret_cast<uint8_t *>(prev) + prev->size == reinterpret_cast<uint8_t *>(run)) {
    idx_del(si, prev);
    prev->size += run->size;
    prev->next = run->next;
    run = prev;
    s.fragments--;
    mm_g.fragments--;
  }
  if (next && reinterpret_cast<uint8_t *>(run) + run->size == reinterpret_cast<uint8_t *>(next)) {
    idx_del(si, next);
    run->size += next->size;
    run->next = next->next;
    s.fragments--;
    mm_g.fragments--;
  }
  idx_add(si, run);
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
  g_runs.clear();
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

bool mm_heap_sanity() {
  uint64_t free_total = 0;
  uint32_t frags = 0, pinned = 0, largest = 0;
  for (uint32_t si : mm_g.used) {
    const mm_segment &s = mm_g.segs[si];
    uint32_t sf = 0, sfr = 0, sp = 0, sl = 0;
    size_t indexed = 0;
    mm_free_run *expect = s.free_head;
    for (uint8_t *q = s.base; q < seg_end(s);) {
      auto *b = reinterpret_cast<mm_block *>(q);
      if (b->size == 0 || b->size % 8 || q + b->size > seg_end(s)) {
        std::fprintf(stderr, "mm sanity: bad block size %u in segment %u\n", b->size, si);
        return false;
      }
      if (b->kind == MM_KIND_FREE) {
        if (reinterpret_cast<mm_free_run *>(b) != expect) {
          std::fprintf(stderr, "mm sanity: free list out of order in segment %u\n", si);
          return false;
        }
        expect = expect->next;
        indexed += g_runs.count(key_of(si, reinterpret_cast<mm_free_run *>(b)));
        sf += b->size;
        sfr++;
        if (b->size > sl) sl = b->size;
      } else {
        if (b->seg != si) {
          std::fprintf(stderr, "mm sanity: block records segment %u, lies in %u\n", b->seg, si);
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
      }
      q += b->size;
    }
    if (expect || sf != s.free_bytes || sfr != s.fragments || sp != s.pinned || indexed != sfr) {
      std::fprintf(stderr, "mm sanity: counts of segment %u disagree\n", si);
      return false;
    }
    free_total += sf;
    frags += sfr;
    pinned += sp;
    if (sl > largest) largest = sl;
  }
  if (free_total != mm_g.free_bytes || frags != mm_g.fragments || pinned != mm_hot.pinned ||
      largest != mm_g.largest || g_runs.size() != frags) {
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
