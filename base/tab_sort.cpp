// Tables: binary search for the first element not less than a key, and the
// stable merge sort over linked lists of element indices.
//
// The sort keeps its bookkeeping outside the table: one 32-bit link per
// element, in memory handles ("link pages") of 4096 links each, locked for
// the sort. Runs are linked lists of indices built and merged with a binary
// counter of 32 run slots; equal elements are ordered by index, so the sort
// is stable. The final list becomes a permutation and the elements are
// moved into place along its cycles, each moved once.
#include <algorithm>
#include <cstring>
#include <vector>

#include "base/tab.h"
#include "base/tab_impl.h"

// ---- Binary search -----------------------------------------------------

bool tab_bsearch(mm_handle t, const void *key, tab_compare cmp, int32_t *out) {
  // A cursor gives open iterators their copies and locks one chunk at a
  // time, so a search costs O(log n) whatever the number of chunks.
  tab_cursor c;
  tab_cursor_open(&c, t, -1);
  const int32_t count = c.header->count;
  int32_t low = -1, high = count, last_index = -1;
  int16_t last = -1;
  err_code e = err_protect([&] {
    while (high - low > 1) {
      int32_t mid = low + (high - low) / 2;
      last = cmp(key, tab_cursor_seek(&c, mid));
      last_index = mid;
      if (last <= 0)
        high = mid;
      else
        low = mid;
    }
    if (high < count && last_index != high) last = cmp(key, tab_cursor_seek(&c, high));
  });
  if (e) {
    err_protect([&] { tab_cursor_close(&c); });
    err_raise(e);
  }
  tab_cursor_close(&c);
  *out = high;
  return high < count && last == 0;
}

// ---- Stable sort -------------------------------------------------------

namespace {

constexpr uint32_t LINK_PAGE_LOG = 12;  // 4096 links per page
constexpr uint32_t LINK_PAGE = 1u << LINK_PAGE_LOG;
constexpr uint32_t NO_LINK = 0xFFFFFFFFu;
constexpr uint32_t MARK = 0x80000000u;  // cycle not yet moved (indices are below 2^31)

struct link_page {
  mm_handle h;
  uint32_t *links;
};

class sorter {
 public:
  sorter(tab_pinned_view *v, tab_compare cmp)
      : v_(v), cmp_(cmp), n_(uint32_t(v->count)), regular_((v->copy.flags & TAB_REGULAR) != 0),
        chunk_log_(v->copy.logs & 15u), chunk_mask_(v->copy.chunk_mask), es_(v->copy.elem_size) {
    chunk_data_.reserve(v->nchunks);
    for (uint32_t k = 0; k < v->nchunks; ++k) chunk_data_.push_back(v->chunks[k].data);
  }

  ~sorter() {
    for (const link_page &p : pages_) {
      tab_unlock_quiet(p.h);
      err_protect([h = p.h] { mm_free(h, 1); });
    }
  }

  // The link pages, each filled with "no link".
  void alloc_links() {
    pages_.reserve((n_ + LINK_PAGE - 1) >> LINK_PAGE_LOG);
    for (uint32_t first = 0; first < n_; first += LINK_PAGE) {
      uint32_t len = std::min(LINK_PAGE, n_ - first);
      mm_handle h = mm_alloc(1, 4 * len);
      err_code e = err_protect([&] {
        pages_.push_back({h, static_cast<uint32_t *>(*mm_lock(h, 1))});
        links_.push_back(pages_.back().links);
      });
      if (e) {
        err_protect([h] { mm_free(h, 1); });
        err_raise(e);
      }
      std::memset(pages_.back().links, 0xFF, 4 * len);
    }
  }

  void sort() {
    uint32_t slots[32];
    for (uint32_t &s : slots) s = NO_LINK;
    for (uint32_t i = n_; i-- > 0;) {
      uint32_t run = i;
      uint32_t j = 0;
      for (; slots[j] != NO_LINK; ++j) {
        run = merge(slots[j], run);
        slots[j] = NO_LINK;
      }
      slots[j] = run;
    }
    uint32_t list = NO_LINK;
    for (uint32_t s : slots)
      if (s != NO_LINK) list = list == NO_LINK ? s : merge(s, list);
    permute(list);
  }

  // Frees the link pages.
  void release() {
    while (!pages_.empty()) {
      link_page p = pages_.back();
      pages_.pop_back();
      mm_unlock(p.h, 1);
      mm_free(p.h, 0);
    }
  }

 private:
  // The link pages and the chunks stay locked with pin for the whole sort,
  // so their addresses are taken once.
  uint32_t &link(uint32_t i) { return links_[i >> LINK_PAGE_LOG][i & (LINK_PAGE - 1)]; }
  // A regular table is addressed by shift and mask, any other through the
  // view's groups (both O(1)).
  void *elem(uint32_t i) const {
    if (regular_) return chunk_data_[i >> chunk_log_] + size_t(i & chunk_mask_) * es_;
    return tab_pinned_at(v_, int32_t(i));
  }

  // Merges the sorted lists a and b; of equal elements the one of the lower
  // index comes first.
  uint32_t merge(uint32_t a, uint32_t b) {
    uint32_t head = NO_LINK;
    uint32_t *tail = &head;
    const tab_compare cmp = cmp_;
    while (a != NO_LINK && b != NO_LINK) {
      int16_t r = cmp(elem(a), elem(b));
      if (r == 0) r = a > b ? 1 : 0;
      if (r > 0) {
        *tail = b;
        tail = &link(b);
        b = *tail;
      } else {
        *tail = a;
        tail = &link(a);
        a = *tail;
      }
    }
    *tail = a != NO_LINK ? a : b;
    return head;
  }

  // Moves the elements into the order of the list.
  void permute(uint32_t list) {
    // Each element's link becomes its sorted position ...
    uint32_t pos = 0;
    for (uint32_t i = list; i != NO_LINK;) {
      uint32_t next = link(i);
      link(i) = pos++;
      i = next;
    }
    // ... then, cycle by cycle, the index of the element that goes to its
    // place (the inverse permutation), marked until moved.
    for (uint32_t i = 0; i < n_; ++i) {
      if (link(i) & MARK) continue;
      uint32_t prev = i, cur = link(i);
      while (cur != i) {
        uint32_t next = link(cur);
        link(cur) = prev | MARK;
        prev = cur;
        cur = next;
      }
      link(i) = prev | MARK;
    }
    // Gather along each cycle: one save, each element moved once.
    const size_t es = es_;
    std::vector<uint8_t> spare(es);
    for (uint32_t i = 0; i < n_; ++i) {
      if (!(link(i) & MARK)) continue;
      uint32_t from = link(i) & ~MARK;
      link(i) = from;
      if (from == i) continue;
      std::memcpy(spare.data(), elem(i), es);
      uint32_t j = i;
      while (from != i) {
        std::memcpy(elem(j), elem(from), es);
        j = from;
        from = link(j) & ~MARK;
        link(j) = from;
      }
      std::memcpy(elem(j), spare.data(), es);
    }
  }

  tab_pinned_view *v_;
  tab_compare cmp_;
  uint32_t n_;
  bool regular_;
  uint32_t chunk_log_;
  uint32_t chunk_mask_;
  size_t es_;
  std::vector<uint8_t *> chunk_data_;  // first element of each chunk of the view
  std::vector<link_page> pages_;
  std::vector<uint32_t *> links_;       // the link pages' addresses
};

}  // namespace

void tab_sort(mm_handle t, tab_compare cmp) {
  if (tab_count(t) < 2) return;
  tab_pinned_view *v = tab_pin(t);
  // The comparison runs before any element moves: a raise from it (or a
  // failed link page) leaves the table as it was.
  err_code e = err_protect([&] {
    sorter s(v, cmp);
    s.alloc_links();
    s.sort();
    s.release();
  });
  if (e) {
    err_protect([v] { tab_unpin(v); });
    err_raise(e);
  }
  tab_unpin(v);
}
