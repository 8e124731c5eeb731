// The notation's small helpers over the data base hooks: reading and
// writing scalar and text attributes, and walking the occurrences a link
// attribute reaches. Values read carry no reference of their own; a value
// written gives its reference to the data base.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "db/bd.h"
#include "db/qp.h"
#include "db/schema_access.h"
#include "db/schema_col.h"

namespace symb_db {

inline uint32_t type_of(uint32_t attr) { return sc32(attr, schema_col::ATTR::pmtype); }

inline bd_value read(const bd_value *occ, uint32_t attr) {
  bd_value o = *occ, out;
  bd_call_consulter(&o, attr, &out);
  return out;
}

// A scalar value as a number (2- or 4-byte halves); fallback for NULL.
inline int32_t number_of(const bd_value &v, int32_t fallback = 0) {
  if (v.null1) return fallback;
  if (bd_value_width(v.domain) == 2) {
    uint16_t u;
    std::memcpy(&u, v.data1, 2);
    return u;
  }
  int32_t i;
  std::memcpy(&i, v.data1, 4);
  return i;
}
inline int32_t read_number(const bd_value *occ, uint32_t attr, int32_t fallback = 0) {
  return number_of(read(occ, attr), fallback);
}

inline void write_number(const bd_value *occ, uint32_t attr, int32_t value) {
  uint32_t t = type_of(attr);
  bd_value v = bd_value_width(t) == 2 ? bd_value_u16(t, uint16_t(value)) : bd_value_u32(t, uint32_t(value));
  bd_value o = *occ;
  bd_call_modifier(&o, attr, &v);
}
inline void write_null(const bd_value *occ, uint32_t attr) {
  bd_value v = bd_value_null(type_of(attr));
  bd_value o = *occ;
  bd_call_modifier(&o, attr, &v);
}
inline void write_value(const bd_value *occ, uint32_t attr, bd_value v) {
  bd_value o = *occ;
  bd_call_modifier(&o, attr, &v);
}
inline void write_text(const bd_value *occ, uint32_t attr, const char *text) {
  write_value(occ, attr, bd_value_text(type_of(attr), text));
}

// The first occurrence a link attribute reaches (also a link-only one,
// kept by the other side), or NULL.
inline bd_value linked(const bd_value *occ, uint32_t attr) {
  bd_value o = *occ, a = qp_rec_value(attr), out;
  if (o.null1 || !attr || !qp_run_once(qp_std_join, &o, &a, &out)) out = bd_value{};
  return out;
}

// The occurrences attr of occ reaches (a link slot or a stored
// reference), in link order.
inline std::vector<bd_value> links(const bd_value *occ, uint32_t attr) {
  std::vector<bd_value> out;
  if (occ->null1 || !attr) return out;
  bd_value v;
  bd_link_cursor c;
  bd_link_open(&c, 0, occ, attr, &v);
  while (bd_link_next(&c)) out.push_back(v);
  bd_link_close(&c);
  return out;
}

// The link's current value, or the one before the change when it is NULL
// (the links of a deleted occurrence as they were, read in the commit).
inline bd_value link_or_before(const bd_value &occ, uint32_t attr) {
  bd_value o = occ, pair, out;
  bd_occ_attr_values(&o, attr, &pair);
  if (!pair.null1) {
    pair.null2 = 1;
    pair.change = 0;
    return pair;
  }
  bd_value_take_original(&out, &pair);
  return out;
}

}  // namespace symb_db
