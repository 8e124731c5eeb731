// The framework's maps (window handle -> record, menu handle -> menu
// record): a circular singly linked list of entries in one locked block,
// most recently used first, grown by the initial count when full.
#include <cstring>

#include "framework/fw_record.h"

namespace {

// The block: a header, then the entries. Links are entry indexes.
struct map_header {
  mm_handle self;    // the block's own handle
  uint32_t growth;   // entries added per growth (the initial count)
  uint32_t tail;     // the least recently used entry; its next is the head
  uint32_t count;    // entries in the block
};

struct map_entry {
  uint32_t next;
  int16_t key;       // 0 = free
  uint32_t value;
};

map_header *header(fw_map m) { return static_cast<map_header *>(*m); }
map_entry *entries(fw_map m) {
  return reinterpret_cast<map_entry *>(static_cast<uint8_t *>(*m) + sizeof(map_header));
}

uint32_t block_size(uint32_t count) { return uint32_t(sizeof(map_header) + count * sizeof(map_entry)); }

// Links entries first..first+n-1 in a chain ending at first+n-1 (whose link
// the caller sets).
void chain(map_entry *e, uint32_t first, uint32_t n) {
  for (uint32_t i = first; i + 1 < first + n; ++i) {
    e[i].next = i + 1;
    e[i].key = 0;
    e[i].value = 0;
  }
  e[first + n - 1].key = 0;
  e[first + n - 1].value = 0;
}

// Adds growth free entries after the tail; the last of them becomes the tail.
void grow(fw_map m) {
  map_header *h = header(m);
  uint32_t old = h->count, n = h->growth;
  mm_realloc(h->self, block_size(old + n), 1);  // the lock cell follows the block
  h = header(m);
  map_entry *e = entries(m);
  chain(e, old, n);
  e[old + n - 1].next = e[h->tail].next;
  e[h->tail].next = old;
  h->tail = old + n - 1;
  h->count = old + n;
}

}  // namespace

fw_map fw_map_create(uint16_t n) {
  if (n == 0) n = 1;
  uint32_t count = uint32_t(n) + 1;
  mm_handle self = mm_alloc(1, block_size(count));
  void **cell = mm_lock(self, 0);
  map_header *h = header(cell);
  h->self = self;
  h->growth = n;
  h->count = count;
  h->tail = count - 1;
  map_entry *e = entries(cell);
  chain(e, 0, count);
  e[count - 1].next = 0;
  return cell;
}

void fw_map_free(fw_map *map) {
  if (!*map) return;
  mm_handle self = header(*map)->self;
  *map = nullptr;
  mm_free(self, 1);
}

uint32_t fw_map_lookup(fw_map m, int16_t key) {
  map_header *h = header(m);
  map_entry *e = entries(m);
  uint32_t prev = h->tail;
  uint32_t cur = e[prev].next;
  for (;;) {
    bool hit = key == -1 ? e[cur].key != 0 : e[cur].key == key;
    if (hit) {
      if (cur == h->tail) {
        h->tail = prev;  // the tail's next is itself now the head
      } else if (prev != h->tail) {
        e[prev].next = e[cur].next;
        e[cur].next = e[h->tail].next;
        e[h->tail].next = cur;
      }
      if (key == -1) return uint16_t(e[cur].key);
      if (key == 0) return 1;
      return e[cur].value;
    }
    if (cur == h->tail) return 0;
    prev = cur;
    cur = e[cur].next;
  }
}

void fw_map_insert(fw_map m, int16_t key, uint32_t value) {
  if (!fw_map_lookup(m, 0)) {
    grow(m);
    fw_map_lookup(m, 0);
  }
  map_header *h = header(m);
  map_entry *e = entries(m);
  map_entry &head = e[e[h->tail].next];
  head.key = key;
  head.value = value;
}

uint32_t fw_map_remove(fw_map m, int16_t key) {
  uint32_t v = fw_map_lookup(m, key);
  map_header *h = header(m);
  map_entry *e = entries(m);
  map_entry &head = e[e[h->tail].next];
  if (key != 0 && head.key == key) {
    head.key = 0;
    head.value = 0;
  }
  return v;
}

uint32_t fw_map_capacity(fw_map m) { return header(m)->count; }
