// The schema arena: copying the meta-dictionary resources into one block,
// binding their cross-references into arena offsets in place, and the
// inverse (see schema_arena.h).
#include "db/schema_arena.h"

#include "base/err.h"
#include "platform/kernel.h"

namespace {

constexpr err_code k_err_resource = 0x0300;
// These zero bytes sit in front of the header, so no record, string or list gets offset 0, and 0
// can mean "none" in a bound column.
constexpr uint32_t k_guard = 8;

// Binding rewrites the columns of these kinds in place, except K_PROC, whose number is only
// collected; columns of other kinds keep their stored bytes.
enum : uint16_t { K_STRING = 8, K_P = 9, K_PP = 10, K_PROC = 12, K_ROLE = 14 };

// The bytes of resource (1000, id) copied out of the program's resources,
// or false when there is none.
bool schema_resource_copy(uint16_t id, std::vector<uint8_t> *out) {
  HRSRC r = FindResource(PF_PROGRAM_INSTANCE, MAKEINTRESOURCE(id), MAKEINTRESOURCE(1000));
  if (!r) return false;
  HGLOBAL h = LoadResource(PF_PROGRAM_INSTANCE, r);
  if (!h) return false;
  DWORD size = SizeofResource(PF_PROGRAM_INSTANCE, r);
  const uint8_t *p = static_cast<const uint8_t *>(LockResource(h));
  // A resource of size 0 may come with a null pointer and then gives an empty vector; only a null
  // pointer with a nonzero size fails.
  if (size && !p) {
    FreeResource(h);
    return false;
  }
  out->assign(p, p + size);
  GlobalUnlock(h);
  FreeResource(h);
  return true;
}

void check(bool ok) {
  if (!ok) err_raise(k_err_resource);
}

// Offset of record index idx of table t, checked.
uint32_t record_at(const schema_arena &a, unsigned t, uint32_t idx) {
  // Requiring t below n also keeps references out of the two trailing areas, strings and lists,
  // which have no fixed-size records.
  check(t < a.n && idx < a.desc[t].count);
  return a.desc[t].first + idx * a.desc[t].size;
}

}  // namespace

// The reference kinds are all 4 bytes wide, which lets an arena offset replace a stored reference
// without moving any other column. An unknown kind counts as 0 bytes.
unsigned schema_kind_size(unsigned k) {
  static const unsigned sizes[16] = {1, 1, 2, 2, 4, 4, 4, 8, 4, 4, 4, 4, 4, 2, 4, 4};
  return k < 16 ? sizes[k] : 0;
}

// Resource id holds the header, the next n ids the record tables, then come the strings and the
// lists. With id 100 and n = 3, the tables are 101 to 103, the strings 104 and the lists 105.
// References stay in stored form until schema_arena_bind runs.
void schema_arena_load(uint16_t id, schema_arena *a) {
  *a = schema_arena();
  a->resource_id = id;
  a->bytes.assign(k_guard, 0);
  std::vector<uint8_t> r;
  check(schema_resource_copy(id, &r) && r.size() >= 2);
  a->header = k_guard;
  a->bytes.insert(a->bytes.end(), r.begin(), r.end());
  a->n = schema_get16(*a, a->header);
  // The kind entries follow the 2-byte count and the n + 2 descriptors of 22 bytes. With n = 3
  // they start 2 + 22 * 5 = 112 bytes into the header.
  uint32_t kinds = a->header + 2 + 22u * (a->n + 2);
  check(r.size() >= 2 + 22u * (a->n + 2));
  a->desc.resize(a->n + 2);
  for (unsigned i = 0; i < a->n + 2u; ++i) {
    uint32_t d = a->header + 2 + 22 * i;
    schema_table_desc &t = a->desc[i];
    t.fields = schema_get16(*a, d);
    t.count = schema_get16(*a, d + 6);
    t.size = schema_get16(*a, d + 8);
    if (i < a->n) {
      t.kinds = kinds;
      kinds += 4u * t.fields;
      check(kinds <= a->bytes.size());
      unsigned sum = 0;
      for (unsigned f = 0; f < t.fields; ++f) sum += schema_kind_size(schema_get16(*a, t.kinds + 4 * f));
      // The sum may be smaller than the record size, but a larger one would let the last columns
      // run into the next record.
      check(sum <= t.size);
    }
  }
  for (unsigned i = 0; i < a->n + 2u; ++i) {
    schema_table_desc &t = a->desc[i];
    // An empty table needs no resource, yet its id stays reserved because ids follow i.
    if (t.count == 0) continue;
    check(schema_resource_copy(static_cast<uint16_t>(id + 1 + i), &r));
    if (i < a->n) check(r.size() == uint32_t(t.count) * t.size);
    t.first = static_cast<uint32_t>(a->bytes.size());
    t.bytes = static_cast<uint32_t>(r.size());
    t.end = i < a->n ? t.first + t.count * t.size : t.first + t.bytes;
    a->bytes.insert(a->bytes.end(), r.begin(), r.end());
  }
}

// Must run once on a freshly loaded arena: a second pass would take the offsets already written
// for stored indexes.
void schema_arena_bind(schema_arena *a, schema_resolver resolver) {
  const schema_table_desc &strs = a->desc[a->n], &lists = a->desc[a->n + 1];
  uint32_t max_proc = 0;
  for (unsigned t = 0; t < a->n; ++t) {
    const schema_table_desc &d = a->desc[t];
    uint32_t p = 0;
    for (unsigned f = 0; f < d.fields; ++f) {
      uint16_t kind = schema_get16(*a, d.kinds + 4 * f), param = schema_get16(*a, d.kinds + 4 * f + 2);
      for (unsigned r = 0; r < d.count; ++r) {
        uint32_t at = d.first + r * d.size + p;
        uint32_t v = schema_get32(*a, at);
        uint16_t lo = static_cast<uint16_t>(v), hi = static_cast<uint16_t>(v >> 16);
        switch (kind) {
          case K_STRING:
            check(strs.count && v < strs.bytes);
            // The extra 1 steps over the byte in front of the text; unbinding subtracts it again.
            schema_put32(*a, at, strs.first + v + 1);
            break;
          // The field's parameter names the table and the high half the record. Index 3 in a table
          // starting at 200 with 20-byte records becomes 260.
          case K_P: schema_put32(*a, at, hi == 0xFFFF ? 0 : record_at(*a, param, hi)); break;
          // Here the low half of the value itself names the table, so it can differ from record to
          // record.
          case K_ROLE: schema_put32(*a, at, hi == 0xFFFF ? 0 : record_at(*a, lo, hi)); break;
          case K_PP:
            check(lists.count && v + 2 <= lists.bytes);
            // Skipping the 2-byte count makes the column point at the first element, with the
            // count just before it, as sc_list expects.
            schema_put32(*a, at, lists.first + v + 2);
            break;
          case K_PROC:
            if (hi != 0xFFFF && hi > max_proc) max_proc = hi;
            break;
          default: break;
        }
      }
      p += schema_kind_size(kind);
    }
  }
  // The list area: each element's table is the one of the list's first.
  uint32_t at = lists.first, stop = lists.first + lists.bytes;
  // Lists have variable length, so each one is found only by stepping over the one before it.
  for (unsigned l = 0; l < lists.count; ++l) {
    check(at + 2 <= stop);
    uint16_t n = schema_get16(*a, at);
    check(at + 2 + 4u * n <= stop);
    uint16_t table = n ? schema_get16(*a, at + 2) : 0;
    for (unsigned e = 0; e < n; ++e) {
      uint32_t el = at + 2 + 4 * e;
      schema_put32(*a, el, record_at(*a, table, schema_get16(*a, el + 2)));
    }
    at += 2 + 4u * n;
  }
  // There is at least entry 0, and 0xFFFF never gets an entry, so sc_proc finds it out of range
  // and returns null.
  a->procs.assign(max_proc + 1, nullptr);
  if (resolver)
    for (uint32_t i = 0; i <= max_proc; ++i) a->procs[i] = resolver(static_cast<uint16_t>(i));
  a->bound = true;
}

// An offset anywhere inside a record counts as its table; offsets in the strings, the lists or the
// header give -1.
int schema_arena_table_of(const schema_arena &a, uint32_t off) {
  for (unsigned t = 0; t < a.n; ++t)
    if (a.desc[t].count && off >= a.desc[t].first && off < a.desc[t].end) return static_cast<int>(t);
  return -1;
}

// Expects a bound arena and leaves it unchanged. The result follows resource id order, with an
// empty vector for an empty table so that positions still match ids.
std::vector<std::vector<uint8_t>> schema_arena_unbind(const schema_arena &a) {
  std::vector<std::vector<uint8_t>> out;
  const auto put16 = [](std::vector<uint8_t> &b, size_t at, uint32_t v) {
    b[at] = static_cast<uint8_t>(v), b[at + 1] = static_cast<uint8_t>(v >> 8);
  };
  const auto put32 = [&](std::vector<uint8_t> &b, size_t at, uint32_t v) { put16(b, at, v), put16(b, at + 2, v >> 16); };
  auto slice = [&](uint32_t from, uint32_t len) {
    return std::vector<uint8_t>(a.bytes.begin() + from, a.bytes.begin() + from + len);
  };
  // The first table's kind entries begin where the descriptors end, so their distance from the
  // header is the length before the kinds are added.
  uint32_t header_len = a.desc[0].kinds - a.header;
  for (unsigned t = 0; t < a.n; ++t) header_len += 4u * a.desc[t].fields;
  out.push_back(slice(a.header, header_len));
  const schema_table_desc &strs = a.desc[a.n], &lists = a.desc[a.n + 1];
  auto index_of = [&](uint32_t off, int *table) {
    *table = schema_arena_table_of(a, off);
    return *table < 0 ? 0u : (off - a.desc[*table].first) / a.desc[*table].size;
  };
  for (unsigned t = 0; t < a.n + 2u; ++t) {
    const schema_table_desc &d = a.desc[t];
    std::vector<uint8_t> b = d.count ? slice(d.first, d.bytes) : std::vector<uint8_t>();
    if (t < a.n) {
      uint32_t p = 0;
      for (unsigned f = 0; f < d.fields; ++f) {
        uint16_t kind = schema_get16(a, d.kinds + 4 * f), param = schema_get16(a, d.kinds + 4 * f + 2);
        for (unsigned r = 0; r < d.count; ++r) {
          size_t at = r * d.size + p;
          uint32_t v = schema_get32(a, d.first + static_cast<uint32_t>(at));
          int tt;
          switch (kind) {
            case K_STRING: put32(b, at, v - strs.first - 1); break;
            // Binding overwrote the low half, so it is rebuilt from the field's parameter; offset
            // 0 turns back into index 0xFFFF.
            case K_P: put32(b, at, param | (v ? index_of(v, &tt) : 0xFFFFu) << 16); break;
            case K_ROLE: {
              uint32_t i = v ? index_of(v, &tt) : 0xFFFF;
              // The table number is recovered from where the offset lies; a null role gets table 0
              // and index 0xFFFF.
              put32(b, at, (v ? static_cast<uint32_t>(tt) : 0u) | i << 16);
              break;
            }
            case K_PP: put32(b, at, v - lists.first - 2); break;
            default: break;
          }
        }
        p += schema_kind_size(kind);
      }
    } else if (t == a.n + 1u) {
      size_t at = 0;
      for (unsigned l = 0; l < d.count; ++l) {
        // Binding left the counts untouched, so the copy can be walked by them while the element
        // offsets are read from the arena.
        uint16_t n = static_cast<uint16_t>(b[at] | b[at + 1] << 8);
        for (unsigned e = 0; e < n; ++e) {
          int tt;
          uint32_t i = index_of(schema_get32(a, d.first + static_cast<uint32_t>(at + 2 + 4 * e)), &tt);
          put32(b, at + 2 + 4 * e, static_cast<uint32_t>(tt) | i << 16);
        }
        at += 2 + 4u * n;
      }
    }
    out.push_back(std::move(b));
  }
  return out;
}
