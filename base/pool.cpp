// Record pools: stores of fixed-size record pools and an extra area in a few
// memory blocks, with based pointers (offsets) between records, growth,
// deep copy and iterators. The module's start and end have nothing to do.
#include "base/pool.h"

#include <cstring>
#include <vector>

namespace {

pool_record *pools_of(const pool_store *s) {
  if (!s->pools) err_raise(POOL_ERR_CLOSED);
  return s->pools;
}

// Bytes the pointer field f occupies in a record.
uint32_t field_bytes(const pool_field_desc &f) {
  if (f.kind == POOL_FIELD_RECORD && (f.flag || (f.related && f.related->flag))) return 8;
  return 4;
}

// Calls fn(handle field address) for each kind-0 field of each record of
// every pool of the open pool table pools.
template <class F>
void for_owned_handles(const pool_store_type *type, pool_record *pools, F &&fn) {
  for (uint16_t p = 0; p < type->pool_count; ++p) {
    const pool_desc &d = type->pools[p];
    for (uint16_t k = 0; k < d.field_count; ++k) {
      const pool_field_desc &f = d.fields[k];
      if (f.kind != POOL_FIELD_HANDLE) continue;
      for (uint32_t r = 0; r < pools[p].count; ++r) fn(pools[p].data + size_t(r) * d.record_size + f.offset);
    }
  }
}

mm_handle read_handle(const uint8_t *p) {
  mm_handle h;
  std::memcpy(&h, p, 4);
  return h;
}

// Grows block (locked with pin at *data) by bytes and locks it again; the
// old size is returned through old_size. When the resize fails the block is
// locked again as it was and the error raised.
void grow_block(mm_handle block, uint8_t **data, uint32_t bytes, uint32_t *old_size) {
  uint32_t size = mm_size(block);
  *old_size = size;
  mm_unlock(block, 1);
  err_code e = err_protect([&] {
    if (uint64_t(size) + bytes > 0xFFFFFFFFull) err_raise(MM_ERR_TOO_LARGE);
    mm_realloc(block, size + bytes, 0);
  });
  *data = static_cast<uint8_t *>(*mm_lock(block, 1));
  if (e) err_raise(e);
}

// Frees handles quietly (clean-up of a failed creation or copy).
void free_quietly(const std::vector<mm_handle> &hs) {
  for (mm_handle h : hs)
    if (h) err_protect([h] { mm_free(h, 1); });
}

}  // namespace

// ---- Stores ------------------------------------------------------------

void pool_store_create(const pool_store_type *type, pool_store *store) {
  for (uint16_t p = 0; p < type->pool_count; ++p) type->pools[p].index = p;
  std::vector<mm_handle> made;
  mm_handle table = 0, extra = 0;
  err_code e = err_protect([&] {
    table = mm_alloc(1, uint32_t(sizeof(pool_record)) * type->pool_count);
    made.push_back(table);
    for (uint16_t p = 0; p < type->pool_count; ++p) made.push_back(mm_alloc(1, 0));
    extra = mm_alloc(1, 0);
    made.push_back(extra);
  });
  if (e) {
    free_quietly(made);
    err_raise(e);
  }
  pool_record *pools = static_cast<pool_record *>(mm_deref(table, 1));
  for (uint16_t p = 0; p < type->pool_count; ++p) pools[p] = {made[p + 1u], nullptr, 0, nullptr, nullptr};
  *store = {type, table, nullptr, extra, nullptr};
}

void pool_store_destroy(pool_store *store) {
  pool_store_open(store);
  for_owned_handles(store->type, store->pools, [](uint8_t *field) {
    if (mm_handle h = read_handle(field)) mm_free(h, 0);
  });
  std::vector<mm_handle> blocks;
  for (uint16_t p = 0; p < store->type->pool_count; ++p) blocks.push_back(store->pools[p].block);
  pool_store_close(store);
  for (mm_handle b : blocks) mm_free(b, 0);
  mm_free(store->extra, 0);
  mm_free(store->table, 0);
  *store = {store->type, 0, nullptr, 0, nullptr};
}

void pool_store_open(pool_store *store) {
  if (store->pools) return;
  // Everything is locked or nothing: a lock that fails (a block that cannot
  // be read back) gives back the locks taken before it.
  std::vector<mm_handle> locked;
  err_code e = err_protect([&] {
    pool_record *pools = static_cast<pool_record *>(*mm_lock(store->table, 1));
    locked.push_back(store->table);
    for (uint16_t p = 0; p < store->type->pool_count; ++p) {
      pools[p].data = static_cast<uint8_t *>(*mm_lock(pools[p].block, 1));
      locked.push_back(pools[p].block);
    }
    store->extra_data = static_cast<uint8_t *>(*mm_lock(store->extra, 1));
    store->pools = pools;
  });
  if (e) {
    for (mm_handle h : locked) err_protect([h] { mm_unlock(h, 1); });
    store->extra_data = nullptr;
    err_raise(e);
  }
}

void pool_store_close(pool_store *store) {
  if (!store->pools) return;
  pool_record *pools = store->pools;
  for (uint16_t p = 0; p < store->type->pool_count; ++p) {
    pools[p].data = nullptr;
    mm_unlock(pools[p].block, 1);
  }
  store->pools = nullptr;
  store->extra_data = nullptr;
  mm_unlock(store->extra, 1);
  mm_unlock(store->table, 1);
}

void pool_store_copy(pool_store *dest, const pool_store *src) {
  const pool_store_type *type = src->type;
  std::vector<mm_handle> made;  // the copy's handles, freed if the copy fails
  pool_store copy = {type, 0, nullptr, 0, nullptr};
  err_code e = err_protect([&] {
    copy.table = mm_dup(src->table);
    made.push_back(copy.table);
    copy.extra = mm_dup(src->extra);
    made.push_back(copy.extra);
    for (uint16_t p = 0; p < type->pool_count; ++p) {
      pool_record *pools = static_cast<pool_record *>(mm_deref(copy.table, 1));
      mm_handle b = mm_dup(pools[p].block);
      made.push_back(b);
      pools = static_cast<pool_record *>(mm_deref(copy.table, 1));
      pools[p].block = b;
      pools[p].data = nullptr;
      pools[p].iter = nullptr;
    }
    // The records own their kind-0 handles: the copy gets its own. The
    // fields are cleared first, so that on failure the copy's records hold
    // only its own duplicates (or 0) and those are freed.
    pool_store_open(&copy);
    std::vector<mm_handle> owned;
    for_owned_handles(type, copy.pools, [&](uint8_t *field) {
      owned.push_back(read_handle(field));
      std::memset(field, 0, 4);
    });
    err_code e2 = err_protect([&] {
      size_t i = 0;
      for_owned_handles(type, copy.pools, [&](uint8_t *field) {
        if (mm_handle h = owned[i++]) {
          mm_handle d = mm_dup(h);
          std::memcpy(field, &d, 4);
        }
      });
    });
    if (e2) {
      for_owned_handles(type, copy.pools, [](uint8_t *field) {
        if (mm_handle h = read_handle(field)) err_protect([h] { mm_free(h, 1); });
      });
      err_protect([&] { pool_store_close(&copy); });
      err_raise(e2);
    }
    pool_store_close(&copy);
  });
  if (e) {
    free_quietly(made);
    err_raise(e);
  }
  *dest = copy;
}

// ---- Records and the extra area ----------------------------------------

void *pool_record_new(pool_store *store, const pool_desc *pool) {
  pool_record &r = pools_of(store)[pool->index];
  uint8_t *old_base = r.data;
  uint32_t old_size;
  grow_block(r.block, &r.data, pool->record_size, &old_size);
  if (r.data != old_base && r.moved) r.moved(old_base, r.data);
  ++r.count;
  uint8_t *rec = r.data + old_size;
  for (uint16_t k = 0; k < pool->field_count; ++k) {
    const pool_field_desc &f = pool->fields[k];
    std::memset(rec + f.offset, f.kind == POOL_FIELD_HANDLE ? 0 : 0xFF, field_bytes(f));
  }
  return rec;
}

void *pool_extra_alloc(pool_store *store, uint32_t bytes) {
  pools_of(store);
  if (bytes > MM_MAX_SIZE) err_raise(MM_ERR_TOO_LARGE);
  uint32_t old_size;
  grow_block(store->extra, &store->extra_data, bytes + 2, &old_size);
  uint16_t len = uint16_t(bytes);
  std::memcpy(store->extra_data + old_size, &len, 2);
  return store->extra_data + old_size + 2;
}

uint32_t pool_extra_offset(const pool_store *store, const void *p) {
  if (!p) return POOL_NULL;
  return uint32_t(static_cast<const uint8_t *>(p) - store->extra_data);
}

void *pool_extra_pointer(const pool_store *store, uint32_t offset) {
  pools_of(store);
  return offset == POOL_NULL ? nullptr : store->extra_data + offset;
}

uint32_t pool_record_offset(const pool_store *store, const pool_desc *pool, const void *rec) {
  if (!rec) return POOL_NULL;
  return uint32_t(static_cast<const uint8_t *>(rec) - pools_of(store)[pool->index].data);
}

void *pool_record_pointer(const pool_store *store, const pool_desc *pool, uint32_t offset) {
  uint8_t *base = pools_of(store)[pool->index].data;
  return offset == POOL_NULL ? nullptr : base + offset;
}

uint32_t pool_record_count(const pool_store *store, const pool_desc *pool) {
  return pools_of(store)[pool->index].count;
}

// ---- Iterators -----------------------------------------------------------

void pool_iter_open(pool_iter *it, pool_store *store, const pool_desc *pool, void *out) {
  pool_record &r = pools_of(store)[pool->index];
  *it = {&r, pool->record_size, r.count, -1, out};
  r.iter = it;
}

int pool_iter_next(pool_iter *it) {
  if (it->cur + 1 >= int64_t(it->end)) return 0;
  ++it->cur;
  void *rec = it->pool->data + size_t(it->cur) * it->record_size;
  std::memcpy(it->out, &rec, sizeof rec);
  return 1;
}

void pool_iter_seek(pool_iter *it, void *rec) {
  it->cur = int32_t((static_cast<uint8_t *>(rec) - it->pool->data) / it->record_size);
  std::memcpy(it->out, &rec, sizeof rec);
}

void pool_iter_detach(pool_iter *it) {
  if (it->pool && it->pool->iter == it) it->pool->iter = nullptr;
}

// ---- Module ----------------------------------------------------------------

void pool_module_init() {}
void pool_module_term() {}
