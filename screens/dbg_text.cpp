// The browser's texts: a field of a meta-dictionary record and a data base
// value, as the browser's lists show them.
#include <cstdio>
#include <cstring>

#include "base/txt.h"
#include "base/val.h"
#include "db/schema_access.h"
#include "db/schema_col.h"
#include "db/schema_lookup.h"
#include "screens/dbg_browse.h"
#include "screens/dbg_internal.h"

using namespace schema_col;

namespace {

// Field kinds of the schema's tables.
enum : uint16_t {
  // The code stored for a field decides both how many bytes it takes in a record and how its bytes
  // are turned into text; a code handled by no case gives an empty text.
  KIND_INT = 2, KIND_UINT = 3, KIND_DINT = 4, KIND_UDINT = 5, KIND_REAL = 6, KIND_DREAL = 7,
  KIND_STRING = 8, KIND_REF = 9, KIND_LIST = 10, KIND_BOOL = 13, KIND_ROLE = 14,
};

// Upper limit, in characters, for the parts whose length depends on the data: the list of record
// indexes and the head of a long text.
constexpr size_t LIST_TEXT_MAX = 240;

}  // namespace

// Each field has a 4-byte entry in the table's kinds array and its kind is the first 16 bits, so
// field 3 is read at kinds + 12. Neither number is checked here: the caller must name an existing
// table and field.
uint16_t dbg_field_kind(const dbg_field &f) {
  const schema_table_desc &d = sc_arena().desc[f.table];
  return schema_get16(sc_arena(), d.kinds + 4u * f.field);
}

// Fields lie one after the other without padding, so the offset is the sum of the sizes before it:
// after fields of 2 and 4 bytes, field 2 starts at 6. Field 0 gives 0.
uint32_t dbg_field_offset(const dbg_field &f) {
  const schema_table_desc &d = sc_arena().desc[f.table];
  uint32_t off = 0;
  for (uint16_t k = 0; k < f.field; ++k) off += schema_kind_size(schema_get16(sc_arena(), d.kinds + 4u * k));
  return off;
}

// With first 1000 and size 20, record 1060 gives (1060 - 1000) / 20 = 3. A table with record size
// 0 gives -1 rather than a division by zero, though *table is still set.
int32_t dbg_record_index(uint32_t record, int *table) {
  int t = schema_arena_table_of(sc_arena(), record);
  if (table) *table = t;
  if (t < 0) return -1;
  const schema_table_desc &d = sc_arena().desc[unsigned(t)];
  return d.size ? int32_t((record - d.first) / d.size) : -1;
}

// The text is emptied first, so a record outside every table leaves "". The name comes from the
// first string field even when that string is empty; the index form serves only tables without
// one.
void dbg_record_name(char *out, uint32_t record) {
  out[0] = 0;
  int t = -1;
  int32_t index = dbg_record_index(record, &t);
  if (t < 0) return;
  int32_t name_at = dbg_table_name_offset(uint16_t(t));
  if (name_at >= 0) {
    txt_copy_n(out, sc_str(record, uint32_t(name_at)), VAL_TEXT_MAX);
    return;
  }
  char table[VAL_TEXT_SIZE];
  dbg_table_name(table, uint16_t(t));
  std::snprintf(out, VAL_TEXT_SIZE, "%.200s [%d]", table, int(index));
}

void dbg_meta_field_text(char *out, uint32_t record, const dbg_field *field, const dbg_field_path *path) {
  out[0] = 0;
  // Each step replaces the record with the one its reference points to, so refs[i] must belong to
  // the table reached by step i - 1. A null reference ends the walk before address 0 is read as a
  // record.
  for (uint16_t i = 0; path && i < path->count; ++i) {
    if (!record) return;
    record = sc32(record, dbg_field_offset(path->refs[i]));
  }
  if (!record) return;
  // This is an address in the arena, while sc_str and sc_list want a record and an offset; those
  // cases therefore pass at - record.
  const uint32_t at = record + dbg_field_offset(*field);
  const schema_arena &a = sc_arena();
  switch (dbg_field_kind(*field)) {
    case KIND_INT: { int16_t v = int16_t(schema_get16(a, at)); int_to_str(out, &v); return; }
    case KIND_UINT: { uint16_t v = schema_get16(a, at); uint_to_str(out, &v); return; }
    case KIND_DINT: { int32_t v = int32_t(schema_get32(a, at)); dint_to_str(out, &v); return; }
    case KIND_UDINT: { uint32_t v = schema_get32(a, at); udint_to_str(out, &v); return; }
    case KIND_REAL: { float v; std::memcpy(&v, &a.bytes[at], 4); real_to_str(out, &v); return; }
    case KIND_DREAL: { double v; std::memcpy(&v, &a.bytes[at], 8); dreal_to_str(out, &v); return; }
    case KIND_STRING: txt_copy_n(out, sc_str(record, at - record), VAL_TEXT_MAX); return;
    case KIND_REF:
    case KIND_ROLE: {
      uint32_t target = schema_get32(a, at);
      if (target) dbg_record_name(out, target);
      return;
    }
    // Three records with indexes 4, 7 and 9 give "[3] 4 7 9"; an empty list gives "" and not
    // "[0]".
    case KIND_LIST: {
      sc_list_view l = sc_list(record, at - record);
      if (l.empty()) return;
      size_t n = size_t(std::snprintf(out, VAL_TEXT_SIZE, "[%d]", int(l.count)));
      for (uint32_t e : l) {
        char one[16];
        int k = std::snprintf(one, sizeof one, " %d", int(dbg_record_index(e, nullptr)));
        // An index that would pass the limit is dropped whole, and the count in brackets still
        // tells the full length. Copying k + 1 bytes brings the terminator along, so the text is
        // complete after each round.
        if (n + size_t(k) > LIST_TEXT_MAX) break;
        std::memcpy(out + n, one, size_t(k) + 1);
        n += size_t(k);
      }
      return;
    }
    case KIND_BOOL: std::strcpy(out, schema_get16(a, at) ? "VRAI" : "FAUX"); return;
    default: return;
  }
}

void dbg_db_value_text(char *out, const bd_value *v) {
  out[0] = 0;
  const uint32_t type = v->domain;
  const uint16_t define = type ? sc16(type, TYPE::define) : 0;
  // NULL is tested before the type, so a NULL password shows "NULL" and not the mask. A value
  // without a type also shows "NULL".
  if (v->null1) {
    if (!(type && sc16(type, TYPE::is_connecteur))) std::strcpy(out, "NULL");
    return;
  }
  switch (define) {
    case VAL_TEXTE: {
      mm_handle h = v->h1();
      if (!h) return;
      uint32_t n = mm_size(h);
      const char *p = static_cast<const char *>(mm_deref(h, 0));
      // The scan is bounded by the block's size, because the text may fill its block without a
      // terminator.
      size_t len = strnlen(p, n);
      txt_copy_n(out, p, (len < LIST_TEXT_MAX ? len : LIST_TEXT_MAX) + 1);
      return;
    }
    case VAL_DOMAINE: {
      uint32_t number;
      std::memcpy(&number, v->data1, 4);
      // Attributes are tried before concepts, so a number known as both shows as an attribute.
      // Attribute 12 named NOM of concept CLIENT gives "12 a.CLIENT.NOM".
      if (uint32_t attr = schema_attribute_by_id(0, number)) {
        uint32_t comp = sc32(attr, ATTR::pmcomp);
        std::snprintf(out, VAL_TEXT_SIZE, "%ld a.%.100s.%.100s", long(number), comp ? sc_str(comp, COMP::nom) : "",
                      sc_str(attr, ATTR::nom));
      } else if (uint32_t comp = schema_relation_by_id(number)) {
        std::snprintf(out, VAL_TEXT_SIZE, "%ld c.%.200s", long(number), sc_str(comp, COMP::nom));
      } else {
        std::snprintf(out, VAL_TEXT_SIZE, "%ld ???", long(number));
      }
      return;
    }
    case VAL_CODE:
      std::strcpy(out, DBG_PASSWORD_MASK);
      return;
    default:
      if (auto to_str = reinterpret_cast<val_to_str_proc>(type ? bd_type_proc(type, TYPE::pmto_str) : nullptr)) {
        to_str(out, v->data1);
        out[VAL_TEXT_MAX] = 0;
      } else {
        std::strcpy(out, "???");
      }
      return;
  }
}
