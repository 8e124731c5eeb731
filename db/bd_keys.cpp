// Comparing two occurrences by the values of a key's sorted components.
#include "db/bd.h"
#include "db/schema_access.h"
#include "db/schema_col.h"

using namespace schema_col;

// Components count in list order, whatever the value of their ordre_tri; the first nonzero
// comparison decides, and a key with no sorted component gives 0.
int bd_occ_keys_compare(const bd_value *a, const bd_value *b, uint32_t key) {
  for (uint32_t component : sc_list(key, COLL::ppmattr_coll)) {
    if (!sc16(component, ATTR_COLL::ordre_tri)) continue;
    uint32_t attr = sc32(component, ATTR_COLL::pmattr);
    // Copied anew for each component, so the calls never receive the caller's own values.
    bd_value occ_a = *a, occ_b = *b, va, vb;
    bd_call_consulter(&occ_a, attr, &va);
    bd_call_consulter(&occ_b, attr, &vb);
    if (int r = bd_value_compare(&va, &vb)) return r;
  }
  return 0;
}
