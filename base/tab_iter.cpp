// Table iterators with copy-on-write, one-chunk cursors and pinned views.
//
// Open iterators are on one program-wide list, so that any operation that
// changes a table finds the iterators walking it wherever they were opened
// (a loop deleting from the table it walks, an iterator further up the call
// stack) and gives each a private copy first. An iterator holds its table in
// use and the chunk of its position locked with pin: the chunk holding
// element pos forward, pos - 1 backward, whose bounds it keeps so that a
// step costs one comparison.
#include <cstring>

#include "base/tab.h"
#include "base/tab_impl.h"

namespace {

tab_iter *g_iters = nullptr;  // head of the list of open iterators

tab_header *tab_head(mm_handle t) { return static_cast<tab_header *>(mm_deref(t, 1)); }

// Points it at its position in the locked table h: locks the chunk of pos
// (backward: of pos - 1) and sets the current element. On failure nothing
// stays locked by it.
void iter_place(tab_iter *it, tab_header *h) {
  it->header = h;
  const uint8_t *dir = tab_dir(h);
  const uint32_t at = it->backward && it->pos > 0 ? uint32_t(it->pos) - 1 : uint32_t(it->pos);
  const uint32_t k = tab_chunk_of(h, dir, at);
  uint32_t no = 0;
  uint8_t *data = nullptr;
  it->chunk = 0;
  tab_chunk_switch(&it->chunk, &no, &data, dir, tab_chunk0(h), k);
  it->chunk_no = k;
  it->chunk_first = int32_t(tab_chunk_first(h, dir, k));
  it->chunk_end = int32_t(tab_chunk_end(h, dir, k));
  it->cur = data + size_t(at - uint32_t(it->chunk_first)) * it->elem_size;
}

void iter_open(tab_iter *it, mm_handle t, void *out, bool backward) {
  tab_lock tl(t);
  tab_header *h = tl.header();
  if (tab_iter_count(h) == 15) err_raise(TAB_ERR_TOO_MANY_ITERATORS);
  it->table = t;
  it->opened = t;
  it->elem_size = h->elem_size;
  it->backward = backward;
  it->private_copy = 0;
  it->end = h->count;
  it->pos = backward ? h->count : 0;
  it->out = out;
  iter_place(it, h);
  h->counts = uint8_t(h->counts + 0x10);
  tl.keep();  // the iterator holds the table locked until it is closed
  it->prev = nullptr;
  it->next = g_iters;
  if (g_iters) g_iters->prev = it;
  g_iters = it;
}

void iter_close(tab_iter *it) {
  if (it->chunk) {
    mm_handle c = it->chunk;
    it->chunk = 0;
    mm_unlock(c, 1);
  }
  it->header->counts = uint8_t(it->header->counts - 0x10);
  mm_unlock(it->table, 1);
  if (it->private_copy) {
    if (it->opened) {
      tab_header *h = tab_head(it->opened);
      h->counts = uint8_t(h->counts - 0x10);
    }
    tab_destroy(it->table);
  }
  if (it->prev)
    it->prev->next = it->next;
  else
    g_iters = it->next;
  if (it->next) it->next->prev = it->prev;
  it->prev = it->next = nullptr;
}

// Moves it from its table to a private deep copy of it, at the same
// element. The copy is made and locked before the table's locks are given
// up, so a failure leaves the iterator as it was.
void iter_detach(tab_iter *it) {
  mm_handle copy;
  tab_copy(&copy, it->table);
  const tab_iter saved = *it;
  bool locked = false;
  err_code e = err_protect([&] {
    tab_header *h = static_cast<tab_header *>(*mm_lock(copy, 1));
    locked = true;
    iter_place(it, h);
    h->counts = 0x10;  // the copy's one iterator; the opened table keeps counting it
  });
  if (e) {
    *it = saved;
    if (locked) tab_unlock_quiet(copy);
    err_protect([copy] { tab_destroy(copy); });
    err_raise(e);
  }
  if (saved.chunk) mm_unlock(saved.chunk, 1);
  mm_unlock(saved.table, 1);
  it->table = copy;
  it->private_copy = 1;
}

}  // namespace

// ---- Copy-on-write -------------------------------------------------------

void tab_detach(mm_handle t, bool destroying) {
  for (tab_iter *it = g_iters; it; it = it->next) {
    if (it->table == t) iter_detach(it);
    if (destroying && it->opened == t) it->opened = 0;
  }
}

void tab_detach_iterators(mm_handle t) {
  if (tab_iter_count(tab_head(t))) tab_detach(t, false);
}

// ---- Iterators -----------------------------------------------------------

void tab_iter_open(tab_iter *it, mm_handle t, void *out) { iter_open(it, t, out, false); }
void tab_riter_open(tab_iter *it, mm_handle t, void *out) { iter_open(it, t, out, true); }
void tab_iter_close(tab_iter *it) { iter_close(it); }
void tab_riter_close(tab_iter *it) { iter_close(it); }

void tab_iter_step(tab_iter *it) {
  if (it->pos >= it->end) return;
  tab_header *h = it->header;
  const uint8_t *dir = tab_dir(h);
  const uint32_t k = it->chunk_no + 1;
  tab_chunk_switch(&it->chunk, &it->chunk_no, &it->cur, dir, tab_chunk0(h), k);
  it->chunk_first = it->chunk_end;
  it->chunk_end = int32_t(tab_chunk_end(h, dir, k));
}

void tab_riter_step(tab_iter *it) {
  // The previous chunk's last element is the next one.
  if (it->pos == 0) return;
  tab_header *h = it->header;
  const uint8_t *dir = tab_dir(h);
  const uint32_t k = it->chunk_no - 1;
  uint8_t *data;
  tab_chunk_switch(&it->chunk, &it->chunk_no, &data, dir, tab_chunk0(h), k);
  it->chunk_end = it->chunk_first;
  it->chunk_first = int32_t(tab_chunk_first(h, dir, k));
  it->cur = data + size_t(it->chunk_end - 1 - it->chunk_first) * it->elem_size;
}

// ---- Cursors -------------------------------------------------------------

void *tab_cursor_open(tab_cursor *c, mm_handle t, int32_t index) {
  tab_lock tl(t);
  if (tab_iter_count(tl.header())) tab_detach(t, false);
  tab_header *h = tl.header();
  c->table = t;
  c->header = h;
  c->chunk_no = 0;
  c->chunk = 0;
  c->dir = tab_dir(h);
  c->data = tab_chunk0(h);
  c->first = 0;
  c->span = tab_chunk_end(h, c->dir, 0);
  uint16_t es = h->elem_size;
  c->pow2 = (es & (es - 1)) == 0;
  c->size_log = 0;
  while ((1u << c->size_log) < es) ++c->size_log;
  tl.keep();  // the cursor holds the table locked until it is closed
  if (index == -1) return nullptr;
  return tab_cursor_seek(c, index);
}

void tab_cursor_chunk(tab_cursor *c, uint32_t index) {
  const tab_header *h = c->header;
  const uint32_t k = tab_chunk_of(h, c->dir, index);
  if (k != c->chunk_no) {
    // Chunk 0 is the one held if the lock raises.
    c->first = 0;
    c->span = tab_chunk_end(h, c->dir, 0);
    tab_chunk_switch(&c->chunk, &c->chunk_no, &c->data, c->dir, tab_chunk0(c->header), k);
  }
  c->first = tab_chunk_first(h, c->dir, k);
  c->span = tab_chunk_end(h, c->dir, k) - c->first;
}

void tab_cursor_close(tab_cursor *c) {
  if (c->chunk) {
    mm_handle ch = c->chunk;
    c->chunk = 0;
    c->chunk_no = 0;
    mm_unlock(ch, 1);
  }
  mm_unlock(c->table, 1);
}

// ---- Pinned views --------------------------------------------------------

tab_pinned_view *tab_pin(mm_handle t) {
  tab_lock tl(t);
  if (tab_iter_count(tl.header())) tab_detach(t, false);
  tab_header *h = tl.header();
  const uint32_t n = h->chunks + 1;
  const uint32_t log = tab_chunk_log(h), group_log = log >= 2 ? log - 2 : 0;
  const uint32_t ngroups = (uint32_t(h->count) >> group_log) + 1;
  const size_t size = sizeof(tab_pinned_view) + size_t(n) * sizeof(tab_pinned_chunk) + 4 * size_t(ngroups);
  // The view lives in a memory handle; a view too large for one block (a
  // table of thousands of chunks) lives outside the memory manager.
  mm_handle self = 0;
  tab_pinned_view *v = nullptr;
  if (size <= MM_MAX_SIZE) {
    self = mm_alloc(1, uint32_t(size));
    err_code e = err_protect([&] { v = static_cast<tab_pinned_view *>(*mm_lock(self, 1)); });
    if (e) {
      err_protect([self] { mm_free(self, 1); });
      err_raise(e);
    }
  } else {
    v = static_cast<tab_pinned_view *>(::operator new(size));
  }
  h = tl.header();
  v->self = self;
  v->table = t;
  v->header = h;
  v->copy = *h;
  v->count = h->count;
  v->nchunks = n;
  v->group_log = group_log;
  const uint8_t *dir = tab_dir(h);
  {
    uint32_t *groups = reinterpret_cast<uint32_t *>(v->chunks + n);
    v->groups = groups;
    uint32_t k = 0;
    for (uint32_t g = 0; g < ngroups; ++g) {
      const uint32_t at = g << group_log;
      while (k < n - 1 && tab_dir_first(h, dir, k + 1) <= at) ++k;
      groups[g] = k;
    }
  }
  uint32_t locked = 0;
  err_code e = err_protect([&] {
    for (uint32_t k = 0; k < n; ++k) {
      tab_pinned_chunk &c = v->chunks[k];
      c.first = tab_chunk_first(h, dir, k);
      c.used = tab_chunk_end(h, dir, k) - c.first;
      c.chunk = k ? tab_dir_get(dir, k) : 0;
      c.data = k ? static_cast<uint8_t *>(*mm_lock(c.chunk, 1)) : tab_chunk0(h);
      locked = k;
    }
  });
  if (e) {
    for (uint32_t k = 1; k <= locked; ++k) tab_unlock_quiet(v->chunks[k].chunk);
    if (self) {
      tab_unlock_quiet(self);
      err_protect([self] { mm_free(self, 1); });
    } else {
      ::operator delete(v);
    }
    err_raise(e);  // the table's lock goes with tl
  }
  h->counts = uint8_t((h->counts & 0xF0) | ((h->counts + 1) & 0x0F));
  tl.keep();  // the view holds the table locked until tab_unpin
  return v;
}

void tab_unpin(tab_pinned_view *v) {
  for (uint32_t k = 1; k < v->nchunks; ++k) mm_unlock(v->chunks[k].chunk, 1);
  tab_header *h = v->header;
  h->counts = uint8_t((h->counts & 0xF0) | ((h->counts - 1) & 0x0F));
  mm_unlock(v->table, 1);
  if (mm_handle self = v->self) {
    mm_unlock(self, 1);
    mm_free(self, 0);
  } else {
    ::operator delete(v);
  }
}

void tab_pinned_split(const tab_pinned_view *v, int32_t i, uint32_t *chunk_no, uint32_t *pos) {
  const uint32_t k = uint32_t(&tab_pinned_chunk_of(v, i) - v->chunks);
  *chunk_no = k;
  *pos = uint32_t(i) - v->chunks[k].first;
}
