// Tables: storage (creation, copy, destruction, splitting and merging of
// the chunks) and the element operations (insert, delete, read, write, find,
// fill). Iterators, cursors, pinned views, search and sort are in
// tab_iter.cpp and tab_sort.cpp.
#include <algorithm>
#include <cassert>
#include <cstring>
#include <vector>

#include "base/tab.h"
#include "base/tab_impl.h"
#include "base/tab_span.h"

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

uint32_t tab_chunk_of(const tab_header *h, const uint8_t *dir, uint32_t i) {
  const uint32_t d = h->chunks;
  if (d == 0) return 0;
  const uint32_t g = i >> tab_chunk_log(h);
  if (h->flags & TAB_REGULAR) return g < d ? g : d;
  if (g <= d && tab_chunk_first(h, dir, g) <= i && i < tab_chunk_end(h, dir, g)) return g;
  // The last chunk whose first index is at most i (first indices rise
  // strictly, as no chunk of a table of several is empty); without
  // branches, as the directory is small and the outcome unpredictable.
  uint32_t lo = 0, len = d + 1;
  while (len > 1) {
    const uint32_t half = len / 2;
    lo = tab_dir_first(h, dir, lo + half) <= i ? lo + half : lo;
    len -= half;
  }
  return lo;
}

namespace {

// ---- Helpers of this file ------------------------------------------------

uint32_t floor_pow2_log(uint32_t v) {
  uint32_t log = 0;
  while (v >> (log + 1)) ++log;
  return log;
}

tab_header *tab_head(mm_handle t) { return static_cast<tab_header *>(mm_deref(t, 1)); }

// The header for a read: the block is not marked modified, so that a table
// read back from the swap file and read goes out again without a write.
tab_header *tab_head_read(mm_handle t) { return static_cast<tab_header *>(mm_deref(t, 0)); }

// Calls f(address, n) for each chunk piece of the elements [first, first +
// n) of the locked table h: each piece lies in one chunk. f returns false to
// stop early; returns false when it did.
template <class F>
bool for_pieces(tab_header *h, tab_chunks &c, uint32_t first, uint32_t n, F &&f) {
  if (n == 0) return true;
  const uint8_t *dir = c.dir();
  const size_t es = h->elem_size;
  uint32_t k = tab_chunk_of(h, dir, first);
  uint32_t kf = tab_chunk_first(h, dir, k);
  while (n) {
    const uint32_t ke = tab_chunk_end(h, dir, k);
    const uint32_t m = std::min(n, ke - first);
    if (!f(c.chunk(k) + size_t(first - kf) * es, m)) return false;
    first += m;
    n -= m;
    kf = ke;
    ++k;
  }
  return true;
}

// Copies n elements from src into the elements from first on.
void copy_in(tab_header *h, uint32_t first, const void *src, uint32_t n) {
  tab_chunks c(h);
  if (n == 1) {
    // One element: the same locks as the general path, without its walk.
    const uint32_t k = tab_chunk_of(h, c.dir(), first);
    const size_t at = size_t(first - tab_chunk_first(h, c.dir(), k)) * h->elem_size;
    if (k == 0) {
      std::memcpy(tab_chunk0(h) + at, src, h->elem_size);
      return;
    }
    const mm_handle ch = tab_dir_get(c.dir(), k);
    std::memcpy(static_cast<uint8_t *>(*mm_lock(ch, 1)) + at, src, h->elem_size);
    mm_unlock(ch, 1);
    return;
  }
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

// Adds delta to the first index of every chunk after k.
void shift_firsts(tab_header *h, uint32_t k, int32_t delta) {
  const uint32_t d = h->chunks;
  uint8_t *e = tab_dir(h) + 4 * (size_t(d) + k);  // first index of chunk k + 1
  for (uint32_t j = k + 1; j <= d; ++j, e += 4) {
    uint32_t f;
    std::memcpy(&f, e, 4);
    f += uint32_t(delta);
    std::memcpy(e, &f, 4);
  }
}

// Element counts of m chunks sharing total elements as evenly as can be.
std::vector<uint32_t> even_pieces(uint32_t total, uint32_t per_chunk) {
  uint32_t m = std::max(1u, uint32_t((uint64_t(total) + per_chunk - 1) / per_chunk));
  std::vector<uint32_t> p(m, total / m);
  for (uint32_t j = 0; j < total % m; ++j) ++p[j];
  return p;
}

// A piece of an old chunk whose elements stay: [from, to) within chunk.
struct kept_range {
  uint32_t chunk, from, to;
};

// A change of the chunks lo..hi, which are replaced by chunks of the
// element counts in pieces. Their elements are those of the kept ranges,
// in order, with n elements from src (undefined when src is null) put in
// after the first ins_at of them. The pieces are carried by the handles
// of the chunks in pool (in order; chunk 0 first when lo is 0) and then by
// new handles; the region's other chunks are freed.
struct region_plan {
  uint32_t lo = 0, hi = 0;
  std::vector<uint32_t> pool;
  std::vector<kept_range> kept;
  uint32_t ins_at = 0;
  const void *src = nullptr;
  uint32_t n = 0;
  std::vector<uint32_t> pieces;
  uint32_t new_count = 0;
};

// Carries out p on t. Every check, allocation and lock comes before any
// element moves, so a failure leaves t as it was (its block possibly
// larger). A block that cannot shrink afterwards stays larger.
void rebuild(mm_handle t, const region_plan &p) {
  const tab_header hc = *tab_head(t);
  const uint32_t d = hc.chunks, count = uint32_t(hc.count);
  const size_t es = hc.elem_size;
  const uint32_t m = uint32_t(p.pieces.size());
  const uint32_t new_d = d - (p.hi - p.lo + 1) + m;
  assert(p.lo <= p.hi && p.hi <= d && m >= 1 && (p.lo != 0 || p.pool[0] == 0));

  // The region's handles, and those that carry no piece.
  std::vector<mm_handle> region(p.hi - p.lo + 1);
  {
    const uint8_t *dir = tab_dir(tab_head(t));
    for (uint32_t k = p.lo; k <= p.hi; ++k) region[k - p.lo] = k ? tab_dir_get(dir, k) : 0;
  }
  std::vector<bool> carries(region.size(), false);
  for (uint32_t j = 0; j < std::min<size_t>(m, p.pool.size()); ++j) carries[p.pool[j] - p.lo] = true;
  std::vector<mm_handle> freed;
  for (size_t r = 0; r < region.size(); ++r)
    if (!carries[r]) freed.push_back(region[r]);

  // A locked part that would have to change stops the change here.
  const uint64_t want = TAB_HEAD + uint64_t(tab_chunk0_cap(&hc, new_d, p.new_count)) * es +
                        uint64_t(TAB_DIR_ENTRY) * new_d;
  if (want > MM_MAX_SIZE) err_raise(MM_ERR_TOO_LARGE);
  const uint32_t new_size = uint32_t(want), cur_size = mm_size(t);
  if (new_size != cur_size) raise_if_locked(t);
  for (mm_handle f : freed) raise_if_locked(f);

  // New handles, the larger block, and every chunk involved locked.
  std::vector<mm_handle> fresh, locked;
  std::vector<uint8_t *> addr;  // pool chunks, then the new ones
  tab_header *h = nullptr;
  err_code e = err_protect([&] {
    for (size_t j = p.pool.size(); j < m; ++j) fresh.push_back(mm_alloc(1, tab_chunk_bytes(&hc)));
    if (new_size > cur_size) mm_realloc(t, new_size, 0);
    h = static_cast<tab_header *>(*mm_lock(t, 1));
    for (uint32_t k : p.pool) {
      if (k == 0) {
        addr.push_back(tab_chunk0(h));
        continue;
      }
      mm_handle c = region[k - p.lo];
      addr.push_back(static_cast<uint8_t *>(*mm_lock(c, 1)));
      locked.push_back(c);
    }
    for (mm_handle f : fresh) {
      addr.push_back(static_cast<uint8_t *>(*mm_lock(f, 1)));
      locked.push_back(f);
    }
  });
  if (e) {
    for (mm_handle l : locked) tab_unlock_quiet(l);
    if (h) tab_unlock_quiet(t);
    for (mm_handle f : fresh) err_protect([f] { mm_free(f, 1); });
    err_raise(e);
  }

  // The kept elements, then the new sequence dealt out to the pieces.
  size_t kept_total = 0;
  for (const kept_range &r : p.kept) kept_total += r.to - r.from;
  std::vector<uint8_t> temp(kept_total * es);
  {
    uint8_t *o = temp.data();
    for (const kept_range &r : p.kept) {
      if (r.to == r.from) continue;
      size_t at = size_t(std::find(p.pool.begin(), p.pool.end(), r.chunk) - p.pool.begin());
      std::memcpy(o, addr[at] + size_t(r.from) * es, size_t(r.to - r.from) * es);
      o += size_t(r.to - r.from) * es;
    }
  }
  const uint8_t *in = static_cast<const uint8_t *>(p.src);
  auto emit = [&](uint8_t *dst, size_t from, size_t cnt) {
    const size_t ins = p.ins_at, ins_end = size_t(p.ins_at) + p.n;
    if (cnt && from < ins) {
      size_t k = std::min(cnt, ins - from);
      std::memcpy(dst, temp.data() + from * es, k * es);
      dst += k * es, from += k, cnt -= k;
    }
    if (cnt && from < ins_end) {
      size_t k = std::min(cnt, ins_end - from);
      if (in) std::memcpy(dst, in + (from - ins) * es, k * es);
      dst += k * es, from += k, cnt -= k;
    }
    if (cnt) std::memcpy(dst, temp.data() + (from - p.n) * es, cnt * es);
  };
  // The directory as it was, chunk 0 included as (0, 0).
  std::vector<std::pair<uint32_t, mm_handle>> ents(d + 1, {0u, 0u});
  {
    const uint8_t *dir = tab_dir(h);
    for (uint32_t k = 1; k <= d; ++k) ents[k] = {tab_dir_first(h, dir, k), tab_dir_get(dir, k)};
  }
  const uint32_t region_first = ents[p.lo].first;
  const int64_t delta = int64_t(p.new_count) - int64_t(count);
  std::vector<std::pair<uint32_t, mm_handle>> out(ents.begin(), ents.begin() + p.lo);
  size_t seq = 0;
  for (uint32_t j = 0; j < m; ++j) {
    emit(addr[j], seq, p.pieces[j]);
    mm_handle c = j < p.pool.size() ? region[p.pool[j] - p.lo] : fresh[j - p.pool.size()];
    out.push_back({uint32_t(region_first + seq), c});
    seq += p.pieces[j];
  }
  for (uint32_t k = p.hi + 1; k <= d; ++k) out.push_back({uint32_t(int64_t(ents[k].first) + delta), ents[k].second});
  h->chunks = uint16_t(new_d);
  h->count = int32_t(p.new_count);
  h->flags = uint16_t(h->flags | TAB_REGULAR);
  for (uint32_t k = 1; k <= new_d; ++k)
    if (out[k].first != k << tab_chunk_log(h)) {
      h->flags = uint16_t(h->flags & ~TAB_REGULAR);
      break;
    }
  if (new_d) {
    uint8_t *dir = tab_dir(h);
    for (uint32_t k = 1; k <= new_d; ++k) tab_dir_set(h, dir, k, out[k].first, out[k].second);
  }
  for (mm_handle l : locked) mm_unlock(l, 1);
  mm_unlock(t, 1);

  // The count is already right: a shrink that fails leaves a block larger
  // than needed, which is harmless.
  for (mm_handle f : freed) err_protect([f] { mm_free(f, 0); });
  if (new_size < cur_size) err_protect([&] { mm_realloc(t, new_size, 0); });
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

// Gathers the elements of a table of several chunks holding at most per
// chunk elements into chunk 0.
void gather_into_chunk0(mm_handle t) {
  tab_header *h = tab_head(t);
  const uint32_t d = h->chunks;
  region_plan p;
  p.lo = 0;
  p.hi = d;
  const uint8_t *dir = tab_dir(h);
  for (uint32_t k = 0; k <= d; ++k) {
    p.pool.push_back(k);
    p.kept.push_back({k, 0, tab_chunk_end(h, dir, k) - tab_chunk_first(h, dir, k)});
  }
  p.new_count = uint32_t(h->count);
  p.pieces = {p.new_count};
  rebuild(t, p);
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
  hc.flags = TAB_REGULAR;
  // Full chunks, the last holding the rest.
  const uint32_t per = tab_per_chunk(&hc);
  const uint32_t d = count ? (uint32_t(count) - 1) / per : 0;
  const uint64_t size = TAB_HEAD + uint64_t(tab_chunk0_cap(&hc, d, uint32_t(count))) * elem_size +
                        uint64_t(TAB_DIR_ENTRY) * d;
  if (size > MM_MAX_SIZE) err_raise(MM_ERR_TOO_LARGE);
  hc.chunks = uint16_t(d);
  mm_handle t = mm_alloc(1, uint32_t(size));
  *tab_head(t) = hc;
  uint32_t made = 0;
  err_code e = err_protect([&] {
    for (uint32_t k = 1; k <= hc.chunks; ++k) {
      mm_handle c = mm_alloc(1, tab_chunk_bytes(&hc));
      tab_header *h = tab_head(t);
      tab_dir_set(h, tab_dir(h), k, k * per, c);
      made = k;
    }
  });
  if (e) {
    for (uint32_t k = 1; k <= made; ++k) {
      mm_handle c = tab_dir_get(tab_dir(tab_head(t)), k);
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
  const uint32_t d = tab_head(c)->chunks;
  uint32_t made = 0;
  err_code e = err_protect([&] {
    for (uint32_t k = 1; k <= d; ++k) {
      mm_handle dup = mm_dup(tab_dir_get(tab_dir(tab_head(c)), k));
      tab_header *h = tab_head(c);
      uint8_t *dir = tab_dir(h);
      tab_dir_set(h, dir, k, tab_dir_first(h, dir, k), dup);
      made = k;
    }
  });
  if (e) {
    for (uint32_t k = 1; k <= made; ++k) {
      mm_handle dup = tab_dir_get(tab_dir(tab_head(c)), k);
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
  std::vector<mm_handle> chunks(h->chunks);
  for (uint32_t k = 1; k <= h->chunks; ++k) chunks[k - 1] = tab_dir_get(tab_dir(h), k);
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
  tab_header *h = tab_head(t);
  if (h->chunks && uint32_t(h->count) <= tab_per_chunk(h)) {
    if (tab_iter_count(h)) tab_detach(t, false);
    gather_into_chunk0(t);
  }
  h = static_cast<tab_header *>(*mm_lock(t, 1));
  if (out_count) *out_count = h->count;
  return tab_chunk0(h);
}

int32_t tab_insert(mm_handle t, int32_t pos, const void *src, int32_t n) {
  if (tab_iter_count(tab_head(t))) tab_detach(t, false);
  const tab_header hc = *tab_head(t);
  const uint32_t count = uint32_t(hc.count);
  assert(n >= 0);
  if (n <= 0) return int32_t(count);
  if (uint64_t(count) + uint32_t(n) > TAB_MAX_COUNT) err_raise(MM_ERR_TOO_LARGE);
  const uint32_t p = std::min(uint32_t(pos), count);
  const uint32_t new_count = count + uint32_t(n);
  const uint32_t per = tab_per_chunk(&hc), d = hc.chunks;
  const size_t es = hc.elem_size;
  uint32_t k, kf, c;
  {
    tab_header *h = tab_head(t);
    const uint8_t *dir = tab_dir(h);
    k = tab_chunk_of(h, dir, p);
    kf = tab_chunk_first(h, dir, k);
    c = tab_chunk_end(h, dir, k) - kf;
  }
  const uint32_t o = p - kf;
  if (uint64_t(c) + uint32_t(n) <= per) {
    // The chunk has room: only its elements behind p move.
    if (d == 0) {
      const uint32_t need = tab_block_size(&hc, 0, new_count);
      if (need > mm_size(t)) {
        raise_if_locked(t);
        mm_realloc(t, need, 0);
      }
    }
    tab_lock tl(t);
    tab_header *h = tl.header();
    tab_chunks cc(h);
    uint8_t *data = cc.chunk(k);
    std::memmove(data + size_t(o + uint32_t(n)) * es, data + size_t(o) * es, size_t(c - o) * es);
    if (src) std::memcpy(data + size_t(o) * es, src, size_t(n) * es);
    cc.release();
    shift_firsts(h, k, n);
    if (k != d) h->flags = uint16_t(h->flags & ~TAB_REGULAR);
    h->count = int32_t(new_count);
    tl.release();
    return int32_t(new_count);
  }
  // The chunk splits: at the end of the table into full chunks and the
  // rest, elsewhere into evenly filled ones.
  region_plan rp;
  rp.lo = rp.hi = k;
  rp.pool = {k};
  rp.kept = {{k, 0, c}};
  rp.ins_at = o;
  rp.src = src;
  rp.n = uint32_t(n);
  rp.new_count = new_count;
  const uint32_t total = c + uint32_t(n);
  if (p == count) {
    for (uint32_t left = total; left; left -= std::min(left, per)) rp.pieces.push_back(std::min(left, per));
  } else {
    rp.pieces = even_pieces(total, per);
  }
  rebuild(t, rp);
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
  const uint32_t f = uint32_t(first), new_count = count - uint32_t(n);
  const uint32_t d = hc.chunks, per = tab_per_chunk(&hc);
  const size_t es = hc.elem_size;
  uint32_t a, b, af, ae, bf, be;
  {
    tab_header *h = tab_head(t);
    const uint8_t *dir = tab_dir(h);
    a = tab_chunk_of(h, dir, f);
    b = tab_chunk_of(h, dir, f + uint32_t(n) - 1);
    af = tab_chunk_first(h, dir, a);
    ae = tab_chunk_end(h, dir, a);
    bf = tab_chunk_first(h, dir, b);
    be = tab_chunk_end(h, dir, b);
  }
  if (a == b) {
    const uint32_t left = ae - af - uint32_t(n);
    if (d == 0 || left >= tab_min_fill(&hc) || (a == d && left > 0)) {
      // The chunk stays full enough: only its elements behind move.
      const uint32_t need = d == 0 ? tab_block_size(&hc, 0, new_count) : 0;
      const bool shrink = d == 0 && need < mm_size(t);
      if (shrink) raise_if_locked(t);
      tab_lock tl(t);
      tab_header *h = tl.header();
      tab_chunks cc(h);
      uint8_t *data = cc.chunk(a);
      std::memmove(data + size_t(f - af) * es, data + size_t(f - af + uint32_t(n)) * es,
                   size_t(ae - f - uint32_t(n)) * es);
      cc.release();
      shift_firsts(h, a, -n);
      if (a != d) h->flags = uint16_t(h->flags & ~TAB_REGULAR);
      h->count = int32_t(new_count);
      tl.release();
      if (shrink) err_protect([&] { mm_realloc(t, need, 0); });
      return int32_t(new_count);
    }
  }
  // What stays of the chunks a and b, with a neighbour to merge with or
  // even out against; the chunks between a and b go.
  region_plan rp;
  rp.lo = a;
  rp.hi = b;
  rp.pool = {a};
  rp.kept = {{a, 0, f - af}};
  if (b != a) rp.pool.push_back(b);
  rp.kept.push_back({b, f + uint32_t(n) - bf, be - bf});
  if (b < d) {
    tab_header *h = tab_head(t);
    const uint8_t *dir = tab_dir(h);
    rp.hi = b + 1;
    rp.pool.push_back(b + 1);
    rp.kept.push_back({b + 1, 0, tab_chunk_end(h, dir, b + 1) - tab_chunk_first(h, dir, b + 1)});
  } else if (a > 0) {
    tab_header *h = tab_head(t);
    const uint8_t *dir = tab_dir(h);
    rp.lo = a - 1;
    rp.pool.insert(rp.pool.begin(), a - 1);
    rp.kept.insert(rp.kept.begin(),
                   {a - 1, 0, tab_chunk_end(h, dir, a - 1) - tab_chunk_first(h, dir, a - 1)});
  }
  uint32_t total = 0;
  for (const kept_range &r : rp.kept) total += r.to - r.from;
  rp.pieces = even_pieces(total, per);
  assert(rp.pieces.size() <= rp.pool.size());
  rp.new_count = new_count;
  rebuild(t, rp);
  return int32_t(new_count);
}

void tab_read_slow(mm_handle t, int32_t first, void *buf, int32_t n) {
  // A read takes no lock: nothing allocates between taking an address and
  // copying from it, except reading a swapped-out chunk back, after which
  // the table's address is taken again for the next piece. Neither the
  // table's block nor its chunks are marked modified.
  tab_header *h = tab_head_read(t);
  if (first == -1) first = h->count - 1;
  if (n <= 0) return;
  assert(first >= 0 && int64_t(first) + n <= h->count);
  const size_t es = h->elem_size;
  uint8_t *out = static_cast<uint8_t *>(buf);
  uint32_t i = uint32_t(first), left = uint32_t(n);
  uint32_t k = tab_chunk_of(h, tab_dir(h), i);
  for (;;) {
    const uint8_t *dir = tab_dir(h);
    const uint32_t kf = tab_chunk_first(h, dir, k);
    const uint32_t m = std::min(left, tab_chunk_end(h, dir, k) - i);
    const uint8_t *src = k == 0 ? tab_chunk0(h) : static_cast<uint8_t *>(mm_deref(tab_dir_get(dir, k), 0));
    src += size_t(i - kf) * es;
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
    ++k;
    h = tab_head_read(t);
  }
}

tab_span tab_span_of(mm_handle t, int32_t i) {
  tab_header *h = tab_head_read(t);
  assert(i >= 0 && i < h->count);
  const uint8_t *dir = tab_dir(h);
  const uint32_t k = tab_chunk_of(h, dir, uint32_t(i));
  tab_span s;
  s.first = tab_chunk_first(h, dir, k);
  s.end = tab_chunk_end(h, dir, k);
  s.block = k == 0 ? t : tab_dir_get(dir, k);
  s.offset = k == 0 ? TAB_HEAD : 0;
  return s;
}

void tab_write(mm_handle t, int32_t first, const void *buf, int32_t n) {
  if (tab_iter_count(tab_head(t))) tab_detach(t, false);
  if (n <= 0) return;
  tab_lock tl(t);
  tab_header *h = tl.header();
  assert(first >= 0 && int64_t(first) + n <= h->count);
  copy_in(h, uint32_t(first), buf, uint32_t(n));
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
