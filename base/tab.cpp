// Tables: storage (creation, copy, destruction, growth and shrinking of the
// chunks) and the element operations (insert, delete, read, write, find,
// fill). Iterators, cursors, pinned views, search and sort are in
// tab_iter.cpp and tab_sort.cpp.
#include <algorithm>
#include <cassert>
#include <cstring>
#include <vector>

#include "base/tab.h"
#include "base/tab_impl.h"

// ---- Helpers shared by the table files -------------------------------------

void tab_unlock_quiet(mm_handle h) {
  err_protect([h] { mm_unlock(h, 1); });
}

void tab_chunk_switch(mm_handle *held, uint32_t *held_no, uint8_t **data, const uint8_t *dir,
                      uint8_t *chunk0, uint32_t k) {
  if (*held) {
    mm_handle h = *held;
    *held = 0;
    *held_no = 0;
    *data = chunk0;
    mm_unlock(h, 1);
  }
  if (k == 0) {
    *held_no = 0;
    *data = chunk0;
    return;
  }
  mm_handle h = tab_dir_get(dir, k);
  *data = static_cast<uint8_t *>(*mm_lock(h, 1));
  *held = h;
  *held_no = k;
}

namespace {

// ---- Helpers of this file ------------------------------------------------

uint32_t floor_pow2_log(uint32_t v) {
  uint32_t log = 0;
  while (v >> (log + 1)) ++log;
  return log;
}

tab_header *tab_head(mm_handle t) { return static_cast<tab_header *>(mm_deref(t, 1)); }

// Calls f(address, n) for each chunk piece of the elements [first, first +
// n) of the locked table h: each piece lies in one chunk. f returns false to
// stop early; returns false when it did.
template <class F>
bool for_pieces(tab_header *h, tab_chunks &c, uint32_t first, uint32_t n, F &&f) {
  const uint32_t log = tab_chunk_log(h), mask = h->chunk_mask, es = h->elem_size;
  while (n) {
    uint32_t off = first & mask;
    uint32_t m = std::min(n, mask + 1 - off);
    if (!f(c.chunk(first >> log) + size_t(off) * es, m)) return false;
    first += m;
    n -= m;
  }
  return true;
}

// Moves the n elements at from to to, chunk piece by chunk piece: from the
// back when moving up, from the front when moving down. dir is the table's
// directory.
void move_elements(tab_header *h, const uint8_t *dir, uint32_t from, uint32_t to, uint32_t n) {
  if (n == 0 || from == to) return;
  const uint32_t log = tab_chunk_log(h), mask = h->chunk_mask, es = h->elem_size;
  tab_chunks src(h, dir), dst(h, dir);
  if (to > from) {
    uint32_t s_end = from + n, d_end = to + n;
    while (n) {
      uint32_t m = std::min({n, ((s_end - 1) & mask) + 1, ((d_end - 1) & mask) + 1});
      s_end -= m;
      d_end -= m;
      uint8_t *s = src.chunk(s_end >> log) + size_t(s_end & mask) * es;
      uint8_t *d = dst.chunk(d_end >> log) + size_t(d_end & mask) * es;
      std::memmove(d, s, size_t(m) * es);
      n -= m;
    }
  } else {
    while (n) {
      uint32_t m = std::min({n, mask + 1 - (from & mask), mask + 1 - (to & mask)});
      uint8_t *s = src.chunk(from >> log) + size_t(from & mask) * es;
      uint8_t *d = dst.chunk(to >> log) + size_t(to & mask) * es;
      std::memmove(d, s, size_t(m) * es);
      from += m;
      to += m;
      n -= m;
    }
  }
  src.release();
  dst.release();
}

// Copies n elements from src into the elements from first on.
void copy_in(tab_header *h, const uint8_t *dir, uint32_t first, const void *src, uint32_t n) {
  if (n == 1) {
    // One element: the same locks as the general path, without its walk.
    const uint32_t k = first >> tab_chunk_log(h);
    const size_t at = size_t(first & h->chunk_mask) * h->elem_size;
    if (k == 0) {
      std::memcpy(tab_chunk0(h) + at, src, h->elem_size);
      return;
    }
    const mm_handle ch = tab_dir_get(dir, k);
    std::memcpy(static_cast<uint8_t *>(*mm_lock(ch, 1)) + at, src, h->elem_size);
    mm_unlock(ch, 1);
    return;
  }
  tab_chunks c(h, dir);
  const uint8_t *in = static_cast<const uint8_t *>(src);
  const size_t es = h->elem_size;
  for_pieces(h, c, first, n, [&](uint8_t *p, uint32_t m) {
    std::memcpy(p, in, m * es);
    in += m * es;
    return true;
  });
  c.release();
}

void raise_if_locked(mm_handle h) {
  if (mm_lock_count(h) != 0) err_raise(MM_ERR_LOCKED);
}

// Grows the storage of t from old_count to new_count elements (the count
// itself is not changed). Either every block is resized and every new chunk
// is in the directory, or nothing the count relies on has changed: a block
// may then be larger than its layout needs, which no operation minds.
void grow_storage(mm_handle t, uint32_t old_count, uint32_t new_count) {
  const tab_header hc = *tab_head(t);
  const tab_layout a = tab_layout_for(&hc, old_count), b = tab_layout_for(&hc, new_count);
  if (b.d == a.d) {
    if (b.last == a.last) return;
    if (a.d == 0)
      mm_realloc(t, tab_block_size(&hc, b), 0);
    else
      mm_realloc(tab_dir_get(tab_dir(tab_head(t), a), a.d), tab_chunk_bytes(&hc, b, b.d), 0);
    return;
  }
  // The chunk count grows: nothing may be locked that has to be resized.
  raise_if_locked(t);
  mm_handle former_last = a.d ? tab_dir_get(tab_dir(tab_head(t), a), a.d) : 0;
  if (former_last) raise_if_locked(former_last);
  std::vector<mm_handle> fresh;
  fresh.reserve(b.d - a.d);
  err_code e = err_protect([&] {
    for (uint32_t k = a.d + 1; k <= b.d; ++k) fresh.push_back(mm_alloc(1, tab_chunk_bytes(&hc, b, k)));
    mm_realloc(t, tab_block_size(&hc, b), 0);
    if (former_last) mm_realloc(former_last, tab_chunk_bytes(&hc, b, a.d), 0);
  });
  if (e) {
    for (mm_handle f : fresh) err_protect([f] { mm_free(f, 1); });
    err_raise(e);
  }
  uint8_t *dir = tab_dir(tab_head(t), b);
  for (uint32_t k = a.d + 1; k <= b.d; ++k) tab_dir_set(dir, k, fresh[k - a.d - 1]);
}

// Index of the first element from start on whose key_size bytes at offset
// equal key, or -1. Sizes 2 and 4 compare as one value.
template <uint32_t KS>
int32_t scan_fixed(tab_header *h, tab_chunks &c, uint32_t start, uint32_t offset, const void *key,
                   uint32_t key_size) {
  const uint32_t es = h->elem_size;
  const uint32_t ks = KS ? KS : key_size;
  int32_t found = -1;
  uint32_t index = start;
  for_pieces(h, c, start, uint32_t(h->count) - start, [&](uint8_t *p, uint32_t m) {
    p += offset;
    for (uint32_t i = 0; i < m; ++i, p += es)
      if (std::memcmp(p, key, ks) == 0) {
        found = int32_t(index + i);
        return false;
      }
    index += m;
    return true;
  });
  return found;
}

bool scan(mm_handle t, const void *key, int32_t *out, int32_t start, uint32_t offset,
          uint32_t key_size) {
  tab_lock tl(t);
  tab_header *h = tl.header();
  int32_t found = -1;
  if (start >= 0 && start < h->count) {
    tab_chunks c(h);
    if (key_size == 2)
      found = scan_fixed<2>(h, c, uint32_t(start), offset, key, 2);
    else if (key_size == 4)
      found = scan_fixed<4>(h, c, uint32_t(start), offset, key, 4);
    else
      found = scan_fixed<0>(h, c, uint32_t(start), offset, key, key_size);
    c.release();
  }
  tl.release();
  if (found < 0) return false;
  *out = found;
  return true;
}

}  // namespace

// ---- Creation, copy, destruction -----------------------------------------

void tab_create(mm_handle *out, int32_t count, uint16_t elem_size, uint16_t per_chunk,
                uint16_t growth) {
  if (elem_size == 0) err_raise(MM_ERR_BAD_SLOT);
  assert(count >= 0);
  if (count < 0) count = 0;
  uint32_t epc = per_chunk ? per_chunk : 16384u / elem_size;
  uint32_t chunk_log = floor_pow2_log(std::max(epc, 1u));
  uint32_t growth_log = floor_pow2_log(growth ? growth : 4u);
  tab_header hc;
  hc.count = count;
  hc.elem_size = elem_size;
  hc.chunk_mask = uint16_t((1u << chunk_log) - 1);
  hc.growth_mask = uint16_t((1u << growth_log) - 1);
  hc.logs = uint8_t(chunk_log | growth_log << 4);
  hc.counts = 0;
  const tab_layout l = tab_layout_for(&hc, uint32_t(count));
  mm_handle t = mm_alloc(1, tab_block_size(&hc, l));
  *tab_head(t) = hc;
  uint32_t made = 0;
  err_code e = err_protect([&] {
    for (uint32_t k = 1; k <= l.d; ++k) {
      mm_handle c = mm_alloc(1, tab_chunk_bytes(&hc, l, k));
      tab_dir_set(tab_dir(tab_head(t), l), k, c);
      made = k;
    }
  });
  if (e) {
    for (uint32_t k = 1; k <= made; ++k) {
      mm_handle c = tab_dir_get(tab_dir(tab_head(t), l), k);
      err_protect([c] { mm_free(c, 1); });
    }
    err_protect([t] { mm_free(t, 1); });
    err_raise(e);
  }
  *out = t;
}

void tab_copy(mm_handle *out, mm_handle t) {
  mm_handle c = mm_dup(t);
  // No iterator or view is open on the copy, whatever is open on t.
  tab_head(c)->counts = 0;
  const tab_header hc = *tab_head(c);
  const tab_layout l = tab_layout_for(&hc, uint32_t(hc.count));
  uint32_t made = 0;
  err_code e = err_protect([&] {
    for (uint32_t k = 1; k <= l.d; ++k) {
      mm_handle dup = mm_dup(tab_dir_get(tab_dir(tab_head(c), l), k));
      tab_dir_set(tab_dir(tab_head(c), l), k, dup);
      made = k;
    }
  });
  if (e) {
    for (uint32_t k = 1; k <= made; ++k) {
      mm_handle dup = tab_dir_get(tab_dir(tab_head(c), l), k);
      err_protect([dup] { mm_free(dup, 1); });
    }
    err_protect([c] { mm_free(c, 1); });
    err_raise(e);
  }
  *out = c;
}

void tab_destroy(mm_handle t) {
  if (tab_iter_count(tab_head(t))) tab_detach(t, true);
  tab_header *h = tab_head(t);
  const tab_layout l = tab_layout_for(h, uint32_t(h->count));
  std::vector<mm_handle> chunks(l.d);
  for (uint32_t k = 1; k <= l.d; ++k) chunks[k - 1] = tab_dir_get(tab_dir(h, l), k);
  // Nothing is freed while any part is still locked (a cursor or view open):
  // the table stays whole and the error says why.
  raise_if_locked(t);
  for (mm_handle c : chunks) raise_if_locked(c);
  for (mm_handle c : chunks) mm_free(c, 0);
  mm_free(t, 0);
}

// ---- Element operations ----------------------------------------------------

int32_t tab_count(mm_handle t) { return tab_head(t)->count; }

uint16_t tab_elem_size(mm_handle t) { return tab_head(t)->elem_size; }

void *tab_lock_data(mm_handle t, int32_t *out_count) {
  tab_header *h = static_cast<tab_header *>(*mm_lock(t, 1));
  if (out_count) *out_count = h->count;
  return tab_chunk0(h);
}

int32_t tab_insert(mm_handle t, int32_t pos, const void *src, int32_t n) {
  if (tab_iter_count(tab_head(t))) tab_detach(t, false);
  const uint32_t count = uint32_t(tab_head(t)->count);
  assert(n >= 0);
  if (n <= 0) return int32_t(count);
  if (uint64_t(count) + uint32_t(n) > TAB_MAX_COUNT) err_raise(MM_ERR_TOO_LARGE);
  const uint32_t p = std::min(uint32_t(pos), count);
  const uint32_t new_count = count + uint32_t(n);
  grow_storage(t, count, new_count);
  tab_lock tl(t);
  tab_header *h = tl.header();
  const uint8_t *dir = tab_dir(h, tab_layout_for(h, new_count));
  move_elements(h, dir, p, p + uint32_t(n), count - p);
  if (src) copy_in(h, dir, p, src, uint32_t(n));
  h->count = int32_t(new_count);
  tl.release();
  return int32_t(new_count);
}

int32_t tab_delete(mm_handle t, int32_t first, int32_t n) {
  if (tab_iter_count(tab_head(t))) tab_detach(t, false);
  const tab_header hc = *tab_head(t);
  const uint32_t count = uint32_t(hc.count);
  if (first == -1) first = int32_t(count) - 1;
  // A range beyond the end is a caller's error; it is cut to the elements
  // there are rather than moving memory that is not the table's.
  assert(first >= 0 && (n == -1 || (n >= 0 && int64_t(first) + n <= int64_t(count))));
  if (first < 0 || uint32_t(first) >= count) return int32_t(count);
  if (n == -1 || uint32_t(n) > count - uint32_t(first)) n = int32_t(count) - first;
  if (n <= 0) return int32_t(count);
  const uint32_t new_count = count - uint32_t(n);
  const tab_layout a = tab_layout_for(&hc, count), b = tab_layout_for(&hc, new_count);

  // What shrinks. The table's block keeps a full chunk 0 when the chunk
  // count changes, even when it falls back to chunk 0 alone.
  const bool block_shrinks = b.d != a.d || (b.d == 0 && b.last != a.last);
  const uint32_t block_size = b.d != a.d ? TAB_HEAD + tab_per_chunk(&hc) * hc.elem_size + 4 * b.d
                                         : tab_block_size(&hc, b);
  std::vector<mm_handle> freed;
  mm_handle last = 0;
  {
    tab_header *h = tab_head(t);
    const uint8_t *dir = tab_dir(h, a);
    for (uint32_t k = b.d + 1; k <= a.d; ++k) freed.push_back(tab_dir_get(dir, k));
    if (b.d != 0 && b.last * hc.elem_size != tab_chunk_bytes(&hc, a, b.d))
      last = tab_dir_get(dir, b.d);
  }
  // A locked part that would have to change stops the delete before any
  // element moves.
  if (block_shrinks) raise_if_locked(t);
  for (mm_handle c : freed) raise_if_locked(c);
  if (last) raise_if_locked(last);

  tab_lock tl(t);
  tab_header *h = tl.header();
  move_elements(h, tab_dir(h, a), uint32_t(first) + uint32_t(n), uint32_t(first),
                count - uint32_t(first) - uint32_t(n));
  h->count = int32_t(new_count);
  tl.release();

  // The count is already right: a shrink that fails for want of memory
  // leaves a block larger than needed, which is harmless.
  for (mm_handle c : freed) mm_free(c, 0);
  if (last) mm_realloc(last, b.last * hc.elem_size, 0);
  if (block_shrinks) mm_realloc(t, block_size, 0);
  return int32_t(new_count);
}

void tab_read_slow(mm_handle t, int32_t first, void *buf, int32_t n) {
  // A read takes no lock: nothing allocates between taking an address and
  // copying from it, except reading a swapped-out chunk back, after which
  // the table's address is taken again for the next piece.
  tab_header *h = tab_head(t);
  if (first == -1) first = h->count - 1;
  if (n <= 0) return;
  assert(first >= 0 && int64_t(first) + n <= h->count);
  const uint32_t log = tab_chunk_log(h), mask = h->chunk_mask;
  const size_t es = h->elem_size;
  uint8_t *out = static_cast<uint8_t *>(buf);
  uint32_t i = uint32_t(first), left = uint32_t(n);
  for (;;) {
    const uint32_t k = i >> log, off = i & mask, m = std::min(left, mask + 1 - off);
    const uint8_t *src = k == 0 ? tab_chunk0(h) : static_cast<uint8_t *>(mm_deref(tab_dir_get(tab_dir(h), k), 1));
    src += off * es;
    if (m == 1 && es == 4)
      std::memcpy(out, src, 4);  // the common single read, without a call
    else if (m == 1 && es == 8)
      std::memcpy(out, src, 8);
    else
      std::memcpy(out, src, m * es);
    left -= m;
    if (left == 0) return;
    out += m * es;
    i += m;
    h = tab_head(t);
  }
}

void tab_write(mm_handle t, int32_t first, const void *buf, int32_t n) {
  if (tab_iter_count(tab_head(t))) tab_detach(t, false);
  if (n <= 0) return;
  tab_lock tl(t);
  tab_header *h = tl.header();
  assert(first >= 0 && int64_t(first) + n <= h->count);
  copy_in(h, tab_dir(h), uint32_t(first), buf, uint32_t(n));
  tl.release();
}

bool tab_find(mm_handle t, const void *value, int32_t *out) {
  return scan(t, value, out, 0, 0, tab_head(t)->elem_size);
}

bool tab_find_field(mm_handle t, const void *key, int32_t *out, int32_t start, uint16_t offset,
                    uint16_t key_size) {
  return scan(t, key, out, start, offset, key_size);
}

int32_t tab_remove_value(mm_handle t, const void *value) {
  int32_t i;
  if (!tab_find(t, value, &i)) return tab_count(t);
  return tab_delete(t, i, 1);
}

void tab_fill(mm_handle t, uint8_t byte) {
  if (tab_iter_count(tab_head(t))) tab_detach(t, false);
  tab_lock tl(t);
  tab_header *h = tl.header();
  tab_chunks c(h);
  const size_t es = h->elem_size;
  for_pieces(h, c, 0, uint32_t(h->count), [&](uint8_t *p, uint32_t m) {
    std::memset(p, byte, m * es);
    return true;
  });
  c.release();
  tl.release();
}
