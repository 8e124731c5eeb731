// Memory handles: handle entries and their pages, swap-extent bookkeeping,
// reference and lock counts, pinning, lock slots, resize, copy and splice,
// and partitions. The blocks themselves come from the segment heap
// (mm_heap.cpp); swap transfers are in mm_swap.cpp.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <sys/mman.h>

#include "base/mm_internal.h"

// ============================================================================
// Entries
// ============================================================================

static inline mm_partition &part_of(uint16_t p) { return mm_g.parts[p - 1]; }

static inline mm_entry *entry_at(mm_partition &pt, uint32_t index) { return &pt.flat[index - 1]; }

void mm_bad_handle() {
  mm_check(mm_g.started ? MM_ERR_BAD_HANDLE : MM_ERR_NOT_STARTED);
  __builtin_unreachable();
}

// FNV-1a over n bytes: the stress check of dropped blocks.
uint32_t mm_checksum(const void *p, uint32_t n) {
  const uint8_t *b = static_cast<const uint8_t *>(p);
  uint32_t h = 2166136261u;
  for (uint32_t i = 0; i < n; i++) h = (h ^ b[i]) * 16777619u;
  return h;
}

// ---- Free-extent bookkeeping ----
// Every member of a page's free-extent chain is also in its partition's
// index of free extents, ordered by (size, page, offset). A member is taken
// out of the index before its size or offset changes and put back after.

static inline mm_ext_key ext_key(mm_partition &pt, uint32_t k, uint32_t pos) {
  const mm_entry &f = pt.dir[k]->e[pos - 1];
  return mm_ext_key{f.size, k, f.offset, pos};
}

static void ext_add(mm_partition &pt, uint32_t k, uint32_t pos) { pt.exts.insert(ext_key(pt, k, pos)); }

static void ext_remove(mm_partition &pt, uint32_t k, uint32_t pos) { pt.exts.erase(ext_key(pt, k, pos)); }

// Takes member pos out of page pg's free-extent chain.
static void chain_unlink(mm_page *pg, uint32_t pos) {
  mm_entry *f = &pg->e[pos - 1];
  if (f->prev) pg->e[f->prev - 1].next = f->next; else pg->free_chain = f->next;
  if (f->next) pg->e[f->next - 1].prev = f->prev;
  if (pg->finger == pos) pg->finger = f->prev;
  f->prev = f->next = 0;
}

static void push_empty(mm_page *pg, uint32_t pos) {
  mm_entry *e = &pg->e[pos - 1];
  e->is_free = 1;
  e->offset = 0;
  e->size = 0;
  e->extra = 0;
  e->block = nullptr;
  e->prev = 0;
  e->next = pg->empty_chain;
  pg->empty_chain = pos;
}

// A partition's entries lie in one reservation of address space for every
// handle number it can make; pages of it get memory as entries are made, so
// the entries never move and index - 1 addresses one. Where the system
// refuses that much address space, a smaller reservation is taken and the
// partition runs out of handle numbers (MM_ERR_NO_MEMORY) at its end.
constexpr uint32_t MM_ENTRY_RESERVE = MM_MAX_INDEX + 1;
constexpr uint32_t MM_ENTRY_RESERVE_MIN = 1u << 16;

// Partition p's entries have changed place or number: the fast paths see
// partition 1's.
static inline void publish_entries(const mm_partition &pt) {
  if (&pt == &mm_g.parts[0]) {
    mm_hot.entries = pt.flat;
    mm_hot.entry_count = pt.entry_count;
  }
}

// A new page of entries at the end of the directory (zeroed); false when the
// system has no memory for it.
static bool add_page(mm_partition &pt) {
  uint32_t n_per = 1u << pt.log2n;
  if (!pt.flat) {
    for (uint32_t n = MM_ENTRY_RESERVE; n >= MM_ENTRY_RESERVE_MIN && !pt.flat; n >>= 1) {
      void *m = mmap(nullptr, size_t(n) * sizeof(mm_entry), PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
      if (m == MAP_FAILED) continue;
      pt.flat = static_cast<mm_entry *>(m);
      pt.flat_cap = n;
    }
    if (!pt.flat) return false;
  }
  if ((pt.dir.size() + 1) * n_per > pt.flat_cap) return false;
  mm_page *np = new (std::nothrow) mm_page;
  if (!np) return false;
  np->e = pt.flat + pt.dir.size() * n_per;  // never handed out before: still zero
  pt.dir.push_back(np);
  return true;
}

// Takes an entry without extent for a new handle: the first of page's
// empty-entry chain when pg has one, else the first empty entry of the
// first page that has one, else a new entry behind the last. Returns its
// index, 0 when every handle number is in use or no page can be added.
static uint32_t take_entry(mm_partition &pt, int64_t page) {
  uint32_t n_per = 1u << pt.log2n;
  uint32_t k = 0;
  mm_page *pg = page >= 0 ? pt.dir[size_t(page)] : nullptr;
  if (pg && pg->empty_chain) {
    k = uint32_t(page);
  } else {
    // Pages before the hint have no empty entry.
    pg = nullptr;
    for (k = pt.empty_hint; k < pt.dir.size(); k++)
      if (pt.dir[k]->empty_chain) {
        pg = pt.dir[k];
        break;
      }
    pt.empty_hint = k;
  }
  if (pg) {
    uint32_t pos = pg->empty_chain;
    pg->empty_chain = pg->e[pos - 1].next;
    return k * n_per + pos;
  }
  if (pt.entry_count >= mm_g.max_index) return 0;
  if (pt.entry_count % n_per == 0 && !add_page(pt)) return 0;
  ++pt.entry_count;
  publish_entries(pt);
  return pt.entry_count;
}

// ============================================================================
// Lock slots
// ============================================================================

// Adds a pool of MM_SLOT_POOL cells: cell 0 is kept by the pool, the others
// go on the free-slot list.
static void add_slot_pool() {
  void **pool = new (std::nothrow) void *[MM_SLOT_POOL];
  if (!pool) mm_check(MM_ERR_NO_MEMORY);
  mm_g.pools.push_back(pool);
  for (uint32_t i = MM_SLOT_POOL - 1; i >= 1; i--) {
    pool[i] = mm_g.free_slot;
    mm_g.free_slot = &pool[i];
  }
}

void **mm_slot_take() {
  if (!mm_g.free_slot) add_slot_pool();
  void **s = mm_g.free_slot;
  mm_g.free_slot = static_cast<void **>(*s);
  return s;
}

void mm_slot_give(void **slot) {
  *slot = mm_g.free_slot;
  mm_g.free_slot = slot;
}

// ============================================================================
// Allocation and free
// ============================================================================

// Fills a new block for entry e of handle h and puts it at the MRU end.
static void attach_block(mm_entry *e, mm_handle h, mm_block *b, uint8_t flags) {
  e->block = b;
  b->kind = MM_KIND_DATA;
  b->owner = h;
  b->flags = flags;
  b->lock = 0;
  b->slot = nullptr;
  mm_lru_append(b);
}

mm_handle mm_alloc(uint16_t partition, uint32_t size) {
  if (!mm_g.started) mm_check(MM_ERR_NOT_STARTED);
  if (partition == 0 || partition > MM_PARTITIONS || part_of(partition).log2n == 0)
    mm_check(MM_ERR_BAD_PARTITION);
  if ((size >> 16) != 0 || size > MM_MAX_SIZE) mm_check(MM_ERR_TOO_LARGE);
  mm_partition &pt = part_of(partition);
  const uint32_t n_per = 1u << pt.log2n;
  uint32_t index = 0;
  mm_entry *e = nullptr;

  if (size > 0) {
    if (pt.hwm - pt.free_swap + size >= mm_g.swap_limit) mm_check(MM_ERR_SWAP_FULL);
    uint32_t slack = size / 8;
    if (slack < 16) slack = 16;
    if (slack > 127) slack = 127;
    // Step 3: the first good fit (an extent of size .. size + slack bytes)
    // in page and chain (offset) order: of each size in the range, the
    // index holds its first extent in that order.
    const mm_ext_key *fit = nullptr;
    for (auto it = pt.exts.lower_bound(mm_ext_key{size, 0, 0, 0});
         it != pt.exts.end() && it->size <= uint64_t(size) + slack;
         it = pt.exts.lower_bound(mm_ext_key{it->size + 1, 0, 0, 0})) {
      if (!fit || it->page < fit->page || (it->page == fit->page && it->offset < fit->offset)) fit = &*it;
    }
    if (fit) {
      // The entry and its whole extent become the handle's.
      uint32_t k = fit->page, pos = fit->pos;
      mm_page *pg = pt.dir[k];
      mm_entry *f = &pg->e[pos - 1];
      ext_remove(pt, k, pos);
      chain_unlink(pg, pos);
      pt.free_swap -= f->size;
      f->extra = uint8_t(f->size - size);
      f->size = size;
      e = f;
      index = k * n_per + pos;
    } else {
      // Step 4: the offset, from the front of the largest free extent (the
      // first of equal ones) when it is more than twice the size, or
      // appended at the high-water mark.
      int64_t big_page = -1;
      uint32_t big_pos = 0;
      if (!pt.exts.empty() && pt.exts.rbegin()->size >= size) {
        auto big_it = pt.exts.lower_bound(mm_ext_key{pt.exts.rbegin()->size, 0, 0, 0});
        big_page = big_it->page;
        big_pos = big_it->pos;
      }
      mm_entry *big = big_page >= 0 ? &pt.dir[size_t(big_page)]->e[big_pos - 1] : nullptr;
      uint64_t offset;
      bool split = big && big->size > 2 * uint64_t(size);
      if (split) {
        ext_remove(pt, uint32_t(big_page), big_pos);
        offset = big->offset;
        big->offset += size;
        big->size -= size;
        ext_add(pt, uint32_t(big_page), big_pos);
        pt.free_swap -= size;
      } else {
        if (pt.hwm + size >= mm_g.swap_limit && pt.free_swap > mm_g.swap_limit / 8) {
          mm_swap_compact(partition);
          big_page = -1;
        }
        if (pt.hwm + size >= mm_g.swap_limit) mm_check(MM_ERR_SWAP_FULL);
        offset = pt.hwm;
        pt.hwm += size;
      }
      // Step 5: the entry; when every handle number is in use, the offset
      // is given back.
      index = take_entry(pt, big_page);
      if (!index) {
        if (split) {
          ext_remove(pt, uint32_t(big_page), big_pos);
          big->offset -= size;
          big->size += size;
          ext_add(pt, uint32_t(big_page), big_pos);
          pt.free_swap += size;
        } else {
          pt.hwm -= size;
        }
        mm_check(MM_ERR_NO_MEMORY);
      }
      e = entry_at(pt, index);
      e->offset = offset;
      e->extra = 0;
    }
  } else {
    // A handle of size 0 has no extent.
    index = take_entry(pt, -1);
    if (!index) mm_check(MM_ERR_NO_MEMORY);
    e = entry_at(pt, index);
    e->offset = 0;
    e->extra = 0;
  }
  // Step 6.
  e->refs = 1;
  e->size = size;
  e->is_free = 0;
  e->block = nullptr;
  e->next = 0;
  e->checked = 0;
  pt.live++;
  mm_g.counters.live_handles++;

  // Step 7: the block. A failure gives the entry and its extent back.
  mm_handle h = (uint32_t(partition) << 24) | index;
  err_code code = 0;
  mm_block *b = mm_raw_alloc(MM_HEADER + size, &code);
  if (!b) {
    e->refs = 1;
    mm_free(h, 1);
    mm_check(code);
  }
  attach_block(e, h, b, MM_FLAG_MODIFIED);
  return h;
}

// Gives the extent of live entry e (at pos of page pg) back to its page:
// the entry goes on the free-extent chain, merged with its neighbours there.
static void free_extent(mm_partition &pt, uint32_t k, uint32_t pos) {
  mm_page *pg = pt.dir[k];
  if (k < pt.empty_hint) pt.empty_hint = k;
  mm_entry *e = &pg->e[pos - 1];
  uint64_t extent = uint64_t(e->size) + e->extra;
  e->is_free = 1;
  e->extra = 0;
  e->block = nullptr;
  if (extent == 0) {
    push_empty(pg, pos);
    return;
  }
  pt.free_swap += extent;
  e->size = uint32_t(extent);
  // Insert before the first member with a greater offset; the walk starts at
  // the page's finger (a chain member) when it lies before the extent.
  uint32_t prev = 0, cur = pg->free_chain;
  if (pg->finger && pg->e[pg->finger - 1].offset < e->offset) {
    prev = pg->finger;
    cur = pg->e[prev - 1].next;
  }
  while (cur && pg->e[cur - 1].offset < e->offset) {
    prev = cur;
    cur = pg->e[cur - 1].next;
  }
  uint32_t merged = pos;
  if (prev && pg->e[prev - 1].offset + pg->e[prev - 1].size == e->offset) {
    // The member before absorbs the extent.
    ext_remove(pt, k, prev);
    pg->e[prev - 1].size += e->size;
    ext_add(pt, k, prev);
    push_empty(pg, pos);
    merged = prev;
  } else {
    e->next = cur;
    e->prev = prev;
    if (prev) pg->e[prev - 1].next = pos; else pg->free_chain = pos;
    if (cur) pg->e[cur - 1].prev = pos;
    ext_add(pt, k, pos);
  }
  mm_entry *m = &pg->e[merged - 1];
  if (cur && m->offset + m->size == pg->e[cur - 1].offset) {
    // The (merged) extent absorbs the next member.
    ext_remove(pt, k, cur);
    ext_remove(pt, k, merged);
    m->size += pg->e[cur - 1].size;
    chain_unlink(pg, cur);
    push_empty(pg, cur);
    ext_add(pt, k, merged);
  }
  pg->finger = merged;
}

void mm_free(mm_handle h, int16_t force) {
  mm_entry *e = mm_entry_of(h);
  if (--e->refs > 0) return;
  if (e->block) {
    if (!force && e->block->lock != 0) {
      e->refs = 1;
      mm_check(MM_ERR_LOCKED);
    }
    mm_block *b = e->block;
    e->block = nullptr;
    mm_raw_free(b);
  }
  mm_partition &pt = part_of(uint16_t(h >> 24));
  uint32_t i = (h & MM_MAX_INDEX) - 1;
  free_extent(pt, i >> pt.log2n, (i & ((1u << pt.log2n) - 1)) + 1);
  pt.live--;
  mm_g.counters.live_handles--;
}

void mm_addref(mm_handle h) {
  mm_entry *e = mm_entry_of(h);
  if (e->refs >= MM_MAX_COUNT) mm_check(MM_ERR_TOO_MANY_REFS);
  e->refs++;
}

int16_t mm_refcount(mm_handle h) { return mm_entry_of(h)->refs; }

uint32_t mm_size(mm_handle h) { return mm_entry_of(h)->size; }

int16_t mm_lock_count(mm_handle h) {
  mm_entry *e = mm_entry_of(h);
  return e->block ? e->block->lock : 0;
}

bool mm_in_memory(mm_handle h) { return mm_entry_of(h)->block != nullptr; }

// ============================================================================
// Reading back, lock, unlock, deref
// ============================================================================

// Makes sure h's contents are in memory; returns its block.
static mm_block *load(mm_handle h, mm_entry *e) {
  if (e->block) return e->block;
  err_code code = 0;
  mm_block *b = mm_raw_alloc(MM_HEADER + e->size, &code);
  if (!b) mm_check(code);
  attach_block(e, h, b, 0);
  code = mm_swap_io(false, uint16_t(h >> 24), e, b);
  if (code) {
    e->block = nullptr;
    mm_raw_free(b);
    mm_check(code);
  }
  mm_g.counters.swap_reads++;
  if (e->checked) {
    // Stress: the data read back must be the data that was dropped.
    if (mm_checksum(mm_block_data(b), e->size) != e->checksum) {
      mm_g.counters.lost_writes++;
      if (mm_g.stress) std::fprintf(stderr, "mm stress: handle %#x lost writes (unlocked as unchanged)\n", h);
    }
    e->checked = 0;
  }
  return b;
}

void **mm_lock_slow(mm_handle h, int16_t pin) {
  mm_entry *e = mm_entry_of(h);
  mm_block *b = load(h, e);
  if (b->lock == MM_MAX_COUNT) mm_check(MM_ERR_TOO_MANY_LOCKS);
  if (b->lock == 0) {
    if (!b->slot) b->slot = mm_slot_take();
    *b->slot = mm_block_data(b);
  }
  if (pin && b->kind == MM_KIND_DATA) mm_heap_pin(b);
  b->lock++;
  return b->slot;
}

void mm_unlock_slow(mm_handle h, int16_t modified) {
  mm_entry *e = mm_entry_of(h);
  mm_block *b = e->block;
  if (!b || b->lock == 0) mm_check(MM_ERR_NOT_LOCKED);
  if (modified) b->flags |= MM_FLAG_MODIFIED;
  if (--b->lock == 0) {
    if (b != mm_hot.lru_mru) {
      mm_lru_remove(b);
      mm_lru_append(b);
    }
    if (b->kind == MM_KIND_PINNED) mm_heap_unpin(b);
  }
}

void *mm_deref_slow(mm_handle h, int16_t modified) {
  mm_entry *e = mm_entry_of(h);
  mm_block *b = load(h, e);
  if (modified) b->flags |= MM_FLAG_MODIFIED;
  return mm_block_data(b);
}

void mm_pin_by_slot(void **slot, int16_t flag) {
  if (!mm_g.started) mm_check(MM_ERR_NOT_STARTED);
  if (!slot || !*slot) mm_check(MM_ERR_BAD_SLOT);
  mm_block *b = mm_block_of(*slot);
  if ((b->kind != MM_KIND_DATA && b->kind != MM_KIND_PINNED) || b->lock == 0 || b->slot != slot)
    mm_check(MM_ERR_BAD_SLOT);
  if (flag && b->kind == MM_KIND_DATA) mm_heap_pin(b);
  else if (!flag && b->kind == MM_KIND_PINNED) mm_heap_unpin(b);
}

// ============================================================================
// Pending temporaries, resize, copy, splice
// ============================================================================

void mm_check(err_code code) {
  if (code == 0) return;
  if (mm_g.pending_temp) {
    mm_handle t = mm_g.pending_temp;
    mm_g.pending_temp = 0;
    mm_free(t, 1);
  }
  if (mm_g.pending_load) {
    uint16_t p = mm_g.pending_load;
    mm_g.pending_load = 0;
    mm_partition_destroy(p);
  }
  err_raise(code);
}

void mm_realloc(mm_handle h, uint32_t size, int16_t force) {
  mm_entry *e = mm_entry_of(h);
  if (!force && e->block && e->block->lock != 0) mm_check(MM_ERR_LOCKED);
  uint16_t p = uint16_t(h >> 24);
  mm_handle t = mm_alloc(p, size);
  mm_g.pending_temp = t;
  mm_lock(t, 0);
  mm_lock(h, 0);
  mm_g.pending_temp = 0;
  e = mm_entry_of(h);
  mm_entry *te = mm_entry_of(t);
  mm_block *ob = e->block, *nb = te->block;
  std::memcpy(mm_block_data(nb), mm_block_data(ob), e->size < size ? e->size : size);
  // Exchange identities: h takes the new block and extent, t the old ones.
  std::swap(e->offset, te->offset);
  std::swap(e->size, te->size);
  std::swap(e->extra, te->extra);
  std::swap(e->block, te->block);
  std::swap(ob->owner, nb->owner);
  uint8_t old_lock = ob->lock;
  nb->lock = old_lock;
  ob->lock = 1;
  std::swap(ob->slot, nb->slot);
  *nb->slot = mm_block_data(nb);
  *ob->slot = mm_block_data(ob);
  if (ob->kind == MM_KIND_PINNED && nb->kind == MM_KIND_DATA) mm_heap_pin(nb);
  e->checked = 0;
  mm_free(t, 1);
  mm_unlock(h, 1);
}

mm_handle mm_dup(mm_handle h) {
  uint32_t size = mm_size(h);
  mm_handle c = mm_alloc(uint16_t(h >> 24), size);
  mm_g.pending_temp = c;
  void **cs = mm_lock(c, 0);
  void **hs = mm_lock(h, 0);
  mm_g.pending_temp = 0;
  std::memcpy(*cs, *hs, size);
  mm_unlock(h, 0);
  mm_unlock(c, 1);
  return c;
}

void mm_splice(mm_handle h, uint32_t elem_size, uint32_t first, uint32_t remove_count,
               const void *src, uint32_t insert_count) {
  if (insert_count == MM_SPLICE_STRING) {
    if (elem_size != 1 || !src) err_raise(MM_ERR_BAD_SLOT);
    insert_count = uint32_t(std::strlen(static_cast<const char *>(src)) + 1);
  }
  uint32_t size = mm_size(h);
  if (elem_size == 0 || size % elem_size != 0) err_raise(MM_ERR_BAD_SLOT);
  uint32_t n = size / elem_size;
  if (first > n) first = n;
  if (remove_count > n - first) remove_count = n - first;
  uint64_t first_b = uint64_t(first) * elem_size;
  uint64_t removed_b = uint64_t(remove_count) * elem_size;
  uint64_t inserted_b = uint64_t(insert_count) * elem_size;
  uint64_t tail = size - first_b - removed_b;
  uint64_t new_size = size - removed_b + inserted_b;
  if (new_size > MM_MAX_SIZE) mm_check(MM_ERR_TOO_LARGE);
  // A locked handle cannot change size: refuse before moving any byte.
  if (inserted_b != removed_b && mm_lock_count(h) != 0) mm_check(MM_ERR_LOCKED);
  if (inserted_b < removed_b) {
    char *d = static_cast<char *>(mm_deref(h, 1));
    std::memmove(d + first_b + inserted_b, d + first_b + removed_b, tail);
    mm_realloc(h, uint32_t(new_size), 0);
  } else if (inserted_b > removed_b) {
    mm_realloc(h, uint32_t(new_size), 0);
    char *d = static_cast<char *>(mm_deref(h, 1));
    std::memmove(d + first_b + inserted_b, d + first_b + removed_b, tail);
  }
  char *d = static_cast<char *>(mm_deref(h, 1));
  if (insert_count && src) std::memcpy(d + first_b, src, inserted_b);
}

// ============================================================================
// Partitions
// ============================================================================

void mm_partition_init_record(uint16_t p, uint16_t log2n) {
  mm_partition &pt = part_of(p);
  pt.dir.clear();
  pt.entry_count = 0;
  pt.log2n = log2n;
  pt.swap = nullptr;
  pt.swap_name.clear();
  pt.hwm = pt.file_size = pt.free_swap = pt.live = 0;
  pt.empty_hint = 0;
  pt.exts.clear();
  if (pt.flat) munmap(pt.flat, size_t(pt.flat_cap) * sizeof(mm_entry));
  pt.flat = nullptr;
  pt.flat_cap = 0;
  publish_entries(pt);
}

uint16_t mm_partition_create(uint16_t wanted) {
  if (!mm_g.started) mm_check(MM_ERR_NOT_STARTED);
  uint16_t p = 0;
  for (uint16_t i = 1; i <= MM_PARTITIONS; i++)
    if (part_of(i).log2n == 0) { p = i; break; }
  if (!p) mm_check(MM_ERR_PARTITIONS);
  uint16_t log2n = 1;
  while (log2n < 12 && (2u << log2n) <= wanted) log2n++;
  mm_partition_init_record(p, log2n);
  return p;
}

static mm_partition &live_partition(uint16_t p) {
  if (!mm_g.started) mm_check(MM_ERR_NOT_STARTED);
  if (p == 0 || p > MM_PARTITIONS || part_of(p).log2n == 0) mm_check(MM_ERR_BAD_PARTITION);
  return part_of(p);
}

void mm_partition_destroy(uint16_t p) {
  mm_partition &pt = live_partition(p);
  mm_g.suspend++;
  uint32_t n_per = 1u << pt.log2n;
  for (mm_page *pg : pt.dir) {
    for (uint32_t i = 0; i < n_per; i++) {
      mm_entry *e = &pg->e[i];
      if (!e->is_free && e->block) {
        mm_block *b = e->block;
        e->block = nullptr;
        mm_raw_free(b);
      }
    }
  }
  mm_g.suspend--;
  for (mm_page *pg : pt.dir) delete pg;
  mm_swap_close(p);
  mm_g.counters.live_handles -= pt.live;
  mm_partition_init_record(p, 0);
}

uint64_t mm_partition_swap_used(uint16_t p) {
  mm_partition &pt = live_partition(p);
  return pt.hwm - pt.free_swap;
}

const char *mm_swap_file_name(uint16_t p) { return live_partition(p).swap_name.c_str(); }

// ============================================================================
// Partition files
// ============================================================================

namespace {

// The partition record at the head of a partition file (32 bytes).
struct part_file_record {
  uint32_t magic;         // "MMPT"
  uint16_t log2n;         // log2 entries per page
  uint16_t reserved;
  uint32_t entry_count;   // entries made
  uint32_t page_count;    // pages that follow
  uint64_t hwm;           // bytes of swap contents that follow the pages
  uint64_t live;          // live handles
};
static_assert(sizeof(part_file_record) == 32, "partition record is 32 bytes");
constexpr uint32_t PART_FILE_MAGIC = 0x54504D4D;

// A page on file: a 20-byte header, then 24 bytes per entry.
struct part_file_page {
  uint32_t free_chain, empty_chain, finger, entries, reserved;
};
static_assert(sizeof(part_file_page) == 20, "page header is 20 bytes");
struct part_file_entry {
  uint64_t offset;
  uint32_t size;
  uint32_t next;
  uint32_t prev;
  uint8_t refs, extra, is_free, reserved;
};
static_assert(sizeof(part_file_entry) == 24, "entry is 24 bytes");

// The scratch area of the swap copy: a page's bytes, at least 32768.
uint32_t page_file_piece(uint32_t n_per) {
  return std::max<uint32_t>(uint32_t(sizeof(part_file_page) + sizeof(part_file_entry) * n_per), 32768);
}

struct file_closer {
  FILE *f;
  ~file_closer() {
    if (f) fclose(f);
  }
};

}  // namespace

void mm_partition_save(uint16_t p, const char *name) {
  mm_partition &pt = live_partition(p);
  // 1. The swap space without holes, then every block whose memory is
  // newer than its extent (modified) or may become so (locked) written out:
  // the swap file then holds every live handle's contents.
  mm_swap_compact(p);
  const uint32_t n_per = 1u << pt.log2n;
  for (mm_page *pg : pt.dir)
    for (uint32_t i = 0; i < n_per; i++) {
      mm_entry *e = &pg->e[i];
      if (e->is_free || !e->block) continue;
      if ((e->block->flags & MM_FLAG_MODIFIED) || e->block->lock)
        mm_check(mm_swap_io(true, p, e, e->block));
    }
  // 2. The file: record, pages in directory order, swap contents. A file
  // that could not be written whole is removed.
  FILE *f = std::fopen(name, "wb");
  if (!f) mm_check(MM_ERR_FILE);
  part_file_record r{PART_FILE_MAGIC, pt.log2n, 0, pt.entry_count, uint32_t(pt.dir.size()), pt.hwm, pt.live};
  err_code c = mm_file_io(true, f, UINT64_MAX, sizeof r, &r);
  std::vector<part_file_entry> es(n_per);
  for (size_t k = 0; !c && k < pt.dir.size(); k++) {
    const mm_page *pg = pt.dir[k];
    part_file_page ph{pg->free_chain, pg->empty_chain, pg->finger, n_per, 0};
    for (uint32_t i = 0; i < n_per; i++) {
      const mm_entry &e = pg->e[i];
      es[i] = part_file_entry{e.offset, e.size, e.next, e.prev, e.refs, e.extra, e.is_free, 0};
    }
    c = mm_file_io(true, f, UINT64_MAX, sizeof ph, &ph);
    if (!c) c = mm_file_io(true, f, UINT64_MAX, sizeof(part_file_entry) * n_per, es.data());
  }
  if (!c) c = mm_swap_copy(false, p, f, pt.hwm, page_file_piece(n_per));
  if (std::fclose(f) != 0 && !c) c = MM_ERR_FILE;
  if (c) std::remove(name);
  mm_check(c);
}

uint16_t mm_partition_load(const char *name) {
  const uint16_t p = mm_partition_create(2048);
  // Until it is complete, a failure destroys the new partition (mm_check).
  mm_g.pending_load = p;
  mm_partition &pt = part_of(p);
  FILE *f = std::fopen(name, "rb");
  if (!f) mm_check(MM_ERR_FILE);
  file_closer closer{f};
  part_file_record r;
  mm_check(mm_file_io(false, f, UINT64_MAX, sizeof r, &r));
  if (r.magic != PART_FILE_MAGIC || r.log2n < 1 || r.log2n > 12 ||
      uint64_t(r.entry_count) > uint64_t(r.page_count) << r.log2n || r.entry_count > mm_g.max_index)
    mm_check(MM_ERR_FILE);
  // The saved page size replaces the new one (the directory is empty).
  pt.log2n = r.log2n;
  const uint32_t n_per = 1u << pt.log2n;
  std::vector<part_file_entry> es(n_per);
  uint64_t live = 0;
  for (uint32_t k = 0; k < r.page_count; k++) {
    part_file_page ph;
    mm_check(mm_file_io(false, f, UINT64_MAX, sizeof ph, &ph));
    if (ph.entries != n_per) mm_check(MM_ERR_FILE);
    mm_check(mm_file_io(false, f, UINT64_MAX, sizeof(part_file_entry) * n_per, es.data()));
    if (!add_page(pt)) mm_check(MM_ERR_NO_MEMORY);
    mm_page *pg = pt.dir.back();
    pg->free_chain = ph.free_chain;
    pg->empty_chain = ph.empty_chain;
    pg->finger = ph.finger;
    for (uint32_t i = 0; i < n_per; i++) {
      const part_file_entry &s = es[i];
      mm_entry &e = pg->e[i];
      e = mm_entry{};
      e.offset = s.offset;
      e.size = s.size;
      e.next = s.next;
      e.prev = s.prev;
      e.extra = s.extra;
      e.is_free = s.is_free ? 1 : 0;
      const bool made = uint64_t(k) * n_per + i < r.entry_count;
      if (made && !e.is_free) {
        if (e.offset + e.size > r.hwm) mm_check(MM_ERR_FILE);
        e.refs = 1;
        live++;
      }
    }
  }
  if (live != r.live) mm_check(MM_ERR_FILE);
  pt.entry_count = r.entry_count;
  pt.hwm = r.hwm;
  pt.free_swap = 0;
  pt.live = live;
  mm_g.counters.live_handles += live;
  publish_entries(pt);
  // Free extents of the file (none after the save's compaction) are indexed.
  for (uint32_t k = 0; k < pt.dir.size(); k++)
    for (uint32_t pos = pt.dir[k]->free_chain; pos; pos = pt.dir[k]->e[pos - 1].next) {
      if (pos > n_per) mm_check(MM_ERR_FILE);
      ext_add(pt, k, pos);
      pt.free_swap += pt.dir[k]->e[pos - 1].size;
    }
  // The swap contents into the new partition's own swap file.
  mm_check(mm_swap_copy(true, p, f, r.hwm, page_file_piece(n_per)));
  mm_g.pending_load = 0;
  // Every live handle's contents back in memory.
  for (uint32_t index = 1; index <= pt.entry_count; index++) {
    mm_entry *e = entry_at(pt, index);
    if (!e->is_free) load((mm_handle(p) << 24) | index, e);
  }
  return p;
}