// Data base values: widths by domain, copies, typed comparison, the
// pattern test, text forms, reference holding of out-of-line data and the
// makers of plain values.
#include <cstdio>
#include <cstring>

#include "base/val.h"
#include "db/bd.h"

using namespace schema_col;

namespace {

bool type_is_connector(uint32_t type) { return type && sc16(type, TYPE::is_connecteur) != 0; }
bool type_is_handle(uint32_t type) { return type && sc16(type, TYPE::is_handle) != 0; }
uint16_t type_define(uint32_t type) { return type ? sc16(type, TYPE::define) : 0; }

// Value areas are plain bytes that may sit at any address, so numbers are copied out rather than
// read through a cast pointer.
template <class T> T rd(const void *p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// Comparing instead of subtracting keeps extreme values from overflowing. T decides the order: the
// bytes FF FF are 65535 as uint16_t, above 1, but -1 as int16_t, below it. A floating NaN compares
// equal to everything.
template <class T> int sign_cmp(const void *a, const void *b) {
  T x = rd<T>(a), y = rd<T>(b);
  return x > y ? 1 : (x < y ? -1 : 0);
}

}  // namespace

// Null for no type or an empty column; callers test for it and fall back to their own handling.
schema_proc bd_type_proc(uint32_t type, uint32_t col) {
  if (!type) return nullptr;
  uint32_t proc = sc32(type, col);
  return proc ? sc_proc(proc, PROC::proc) : nullptr;
}

uint16_t bd_value_width(uint32_t type) {
  if (!type) return 0;
  return type_is_connector(type) ? 4 : sc16(type, TYPE::longueur);
}

// A 10-byte header plus two data areas of the domain's width, the current value and the original;
// a connector gives 10 + 2 * 4 = 18.
uint16_t bd_value_size(uint32_t type) {
  if (type_is_connector(type)) return 18;
  return static_cast<uint16_t>(10 + 2 * bd_value_width(type));
}

// A handle is copied without taking a reference; a copy that must outlive its source needs
// bd_value_data_addref.
void bd_value_copy(bd_value *dst, const bd_value *src) {
  if (dst != src) *dst = *src;
}

// Domain and flag are read before anything is written, and the bytes go by memmove, so out may be
// pair itself. A NULL original leaves data1 as it was.
void bd_value_take_original(bd_value *out, const bd_value *pair) {
  uint32_t domain = pair->domain;
  int16_t null2 = pair->null2;
  out->change = 0;
  out->domain = domain;
  out->null1 = null2;
  if (!null2) std::memmove(out->data1, pair->data2, bd_value_width(domain));
}

// The domain of a governs both sides, so b must have the same one.
int bd_value_compare(const bd_value *a, const bd_value *b) {
  return bd_value_compare_typed(a->domain, a->null1, b->null1, a->data1, b->data1);
}

int bd_value_compare_typed(uint32_t type, int null_a, int null_b, const void *a, const void *b) {
  // NULL sorts before any value; flags count as set or clear.
  int r = (null_b != 0) - (null_a != 0);
  if (r) return r;
  if (null_a) return 0;
  // Only the low 16 bits of the procedure's result count, read as signed: 0xFFFF means less, not
  // greater.
  if (auto fn = reinterpret_cast<val_cmp_proc>(bd_type_proc(type, TYPE::pmcmp_physique))) {
    int16_t c = static_cast<int16_t>(fn(a, b));
    return c > 0 ? 1 : (c < 0 ? -1 : 0);
  }
  switch (type_define(type)) {
    case VAL_UINT:
    case VAL_BOOL: return sign_cmp<uint16_t>(a, b);
    case VAL_INT: return sign_cmp<int16_t>(a, b);
    case VAL_UDINT:
    case VAL_DOMAINE: return sign_cmp<uint32_t>(a, b);
    case VAL_DINT:
    case VAL_COORD_X:
    case VAL_COORD_Y: return sign_cmp<int32_t>(a, b);
    case VAL_DREAL: return sign_cmp<double>(a, b);
    case VAL_REAL: return sign_cmp<float>(a, b);  // the first 4 bytes only
    case VAL_UCHAR: return sign_cmp<uint8_t>(a, b);
    case VAL_CHAR: return sign_cmp<int8_t>(a, b);
    default: {
      // Byte order of the stored bytes (TS and CLE sort by their raw
      // little-endian bytes, which is not their numeric order).
      uint16_t n = type ? sc16(type, TYPE::longueur) : 0;
      // A zero length makes all non-NULL values equal. As an example of byte order, 256 (00 01)
      // sorts before 1 (01 00).
      int c = n ? std::memcmp(a, b, n) : 0;
      return c > 0 ? 1 : (c < 0 ? -1 : 0);
    }
  }
}

// Two NULLs match, a NULL and a value never do. A domain without a pattern procedure falls back to
// equality.
int bd_value_like(const bd_value *a, const bd_value *b) {
  bool na = a->null1 != 0, nb = b->null1 != 0;
  if (na != nb) return 0;
  if (na) return 1;
  if (auto fn = reinterpret_cast<val_like_proc>(bd_type_proc(a->domain, TYPE::pmcmp_like)))
    return fn(a->data1, b->data1) ? 1 : 0;
  return bd_value_compare(a, b) == 0 ? 1 : 0;
}

// A nonzero half selects the original value, data2 with null2. The converter is given no size, so
// the caller's buffer must be large enough, VAL_TEXT_SIZE for the forms built here.
void bd_value_to_text(char *out, const bd_value *v, int half) {
  const uint8_t *data = half ? v->data2 : v->data1;
  int16_t null = half ? v->null2 : v->null1;
  if (null) {
    std::strcpy(out, "NULL");
    return;
  }
  uint16_t define = type_define(v->domain);
  auto fn = reinterpret_cast<val_to_str_proc>(bd_type_proc(v->domain, TYPE::pmto_str));
  if (fn && define != VAL_TEXTE) {
    fn(out, data);
    return;
  }
  if (define == VAL_RECT) {
    std::snprintf(out, VAL_TEXT_SIZE, "%ld %ld %ld %ld", long(rd<int32_t>(data)), long(rd<int32_t>(data + 4)),
                  long(rd<int32_t>(data + 8)), long(rd<int32_t>(data + 12)));
  } else if (define == VAL_POINT) {
    std::snprintf(out, VAL_TEXT_SIZE, "%ld %ld", long(rd<int32_t>(data)), long(rd<int32_t>(data + 4)));
  } else {
    std::strcpy(out, "???");
  }
}

// The low 15 bits of limit are the highest count at which the handle is still shared: with limit
// 2, a count of 2 becomes 3, while a count of 3 leads to a copy. Occurrence handles are left
// alone.
void bd_value_unshare(bd_value *v, uint16_t limit) {
  if (v->null1 || !type_is_handle(v->domain)) return;
  mm_handle h = v->h1();
  if (!h) return;
  uint16_t m = limit & 0x7FFF;
  if (mm_refcount(h) <= m) {
    mm_addref(h);
    return;
  }
  // Too many holders: this value gets a copy of its own. The copy is made
  // before the old reference is dropped, so that dropping the last
  // reference never leaves nothing to copy from.
  mm_handle copy = mm_dup(h);
  // The top bit moves the holding: the old handle loses a reference and the copy gains one.
  // Without it neither count is adjusted.
  if (limit & 0x8000) {
    mm_free(h, 0);
    mm_addref(copy);
  }
  v->set_h1(copy);
}

namespace {
// Occurrences count as well as out-of-line data, but by their define, not by is_connecteur as in
// the width functions.
bool holds_reference(const bd_value *v) {
  if (v->null1 || !v->domain) return false;
  return type_is_handle(v->domain) || type_define(v->domain) == VAL_CONN_1;
}
}  // namespace

void bd_value_data_addref(bd_value *v) {
  if (holds_reference(v) && v->h1()) mm_addref(v->h1());
}

// Only the current half is released. The handle stays in v, so a second call would drop a
// reference v no longer has.
void bd_value_data_release(bd_value *v) {
  if (holds_reference(v) && v->h1()) mm_free(v->h1(), 0);
}

bd_value bd_value_null(uint32_t type) {
  bd_value v;
  v.domain = type;
  return v;
}

// Handle 0 gives a NULL occurrence. No reference is taken.
bd_value bd_value_occ(mm_handle occ) {
  bd_value v;
  v.domain = bd_domain(VAL_CONN_1);
  v.null1 = occ ? 0 : 1;
  v.set_h1(occ);
  return v;
}

bd_value bd_value_u16(uint32_t type, uint16_t x) {
  bd_value v;
  v.domain = type;
  v.null1 = 0;
  std::memcpy(v.data1, &x, 2);
  return v;
}

bd_value bd_value_u32(uint32_t type, uint32_t x) {
  bd_value v;
  v.domain = type;
  v.null1 = 0;
  v.set_h1(x);
  return v;
}

// The caller owns the new handle and must free it or pass it on. An empty text is a one-byte block
// and not NULL.
bd_value bd_value_text(uint32_t type, const char *text) {
  size_t n = std::strlen(text) + 1;
  mm_handle h = mm_alloc(1, static_cast<uint32_t>(n));
  void **slot = mm_lock(h, 0);
  std::memcpy(*slot, text, n);
  mm_unlock(h, 1);
  bd_value v;
  v.domain = type;
  v.null1 = 0;
  v.set_h1(h);
  return v;
}
