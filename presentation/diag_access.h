// Small accessors of the presentation's own code: schema records by name
// and attribute values read and written through the engine's hooks.
#pragma once

#include <cstdint>

#include "db/bd.h"
#include "db/qp.h"
#include "db/schema_access.h"
#include "db/schema_lookup.h"

namespace diag_access {

// The relation's attribute of that name, 0 when the schema has none.
inline uint32_t attr(const char *relation, const char *name) {
  uint32_t comp = schema_relation_by_name(relation);
  return comp ? schema_relation_attr_by_name(comp, name) : 0;
}
inline uint32_t type_of(uint32_t a) { return sc32(a, schema_col::ATTR::pmtype); }
// The value (no reference taken); NULL for no attribute or no occurrence.
inline bd_value read(const bd_value &occ, uint32_t a) {
  bd_value o = occ, out;
  if (!a || occ.null1 || !occ.h1()) return out;
  bd_call_consulter(&o, a, &out);
  return out;
}
// The first occurrence reached through a link that the other side keeps
// (a representation's le_role, a line's le_rg_ligne), or NULL.
inline bd_value linked(const bd_value &occ, uint32_t a) {
  bd_value o = occ, link = qp_rec_value(a), out;
  if (o.null1 || !a || !qp_run_once(qp_std_join, &o, &link, &out)) out.null1 = 1;
  return out;
}
// Writes v (its reference is used up) in the open transaction.
inline void write(const bd_value &occ, uint32_t a, bd_value v) {
  bd_value o = occ;
  bd_call_modifier(&o, a, &v);
}

}  // namespace diag_access
