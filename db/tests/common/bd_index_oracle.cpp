// The index oracle of the engine's tests: every key index of the current
// instance must hold exactly the live occurrences it covers (all of the
// relation for a global key, those whose owner reference designates the
// owner for a directed key), each once, in the key's order. Values are read
// through the value pairs (bd_occ_attr_values), not the index code, and
// compared with the typed comparison; equal keys may come in any order.
// Indexes follow committed data, so call it outside transactions.
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "db/bd_index.h"
#include "db/tests/common/bd_fixture.h"

using namespace schema_col;

namespace {

std::vector<mm_handle> live_of(uint32_t comp) {
  std::vector<mm_handle> out;
  mm_handle t = *bd_rel_occ_table(comp);
  if (!t) return out;
  int32_t n = tab_count(t);
  for (int32_t i = 0; i < n; ++i) {
    mm_handle h;
    tab_read(*bd_rel_occ_table(comp), i, &h, 1);
    bd_value v = bd_value_occ(h);
    if (bd_occ_state(&v) == 1) out.push_back(h);
  }
  return out;
}

struct comp_desc {
  uint32_t attr;
  uint32_t type;
  uint16_t order;
};

std::vector<comp_desc> sort_components(uint32_t key) {
  std::vector<comp_desc> d;
  for (uint32_t c : sc_list(key, COLL::ppmattr_coll)) {
    uint16_t o = sc16(c, ATTR_COLL::ordre_tri);
    if (!o) continue;
    uint32_t a = sc32(c, ATTR_COLL::pmattr);
    uint32_t t = sc32(c, ATTR_COLL::pmtype);
    d.push_back({a, t ? t : sc32(a, ATTR::pmtype), o});
  }
  return d;
}

int key_compare(const std::vector<comp_desc> &d, mm_handle a, mm_handle b) {
  bd_value oa = bd_value_occ(a), ob = bd_value_occ(b);
  for (const comp_desc &c : d) {
    bd_value va, vb;
    bd_occ_attr_values(&oa, c.attr, &va);
    bd_occ_attr_values(&ob, c.attr, &vb);
    int r = bd_value_compare_typed(c.type, va.null1, vb.null1, va.data1, vb.data1);
    if (r) {
      r = r < 0 ? -1 : 1;
      return c.order == 2 ? -r : r;
    }
  }
  return 0;
}

void check_one(std::ostringstream &out, uint32_t key, mm_handle owner, const std::vector<mm_handle> &expected) {
  uint32_t n = bd_index_count(owner, key);
  std::vector<mm_handle> got;
  for (uint32_t i = 0; i < n; ++i) got.push_back(bd_index_at(owner, key, i));
  std::multiset<mm_handle> g(got.begin(), got.end()), e(expected.begin(), expected.end());
  if (g != e) {
    out << "key " << sc16(key, COLL::numero) << " owner " << std::hex << owner << std::dec << ": holds " << got.size()
        << " members, expected " << expected.size() << " [";
    for (mm_handle h : got) out << std::hex << h << std::dec << ' ';
    out << "] vs [";
    for (mm_handle h : expected) out << std::hex << h << std::dec << ' ';
    out << "]\n";
    return;
  }
  std::vector<comp_desc> d = sort_components(key);
  for (size_t i = 1; i < got.size(); ++i)
    if (key_compare(d, got[i - 1], got[i]) > 0)
      out << "key " << sc16(key, COLL::numero) << " owner " << std::hex << owner << std::dec << ": members " << i - 1
          << " and " << i << " out of order\n";
}

}  // namespace

std::string bd_index_oracle_check() {
  std::ostringstream out;
  if (!bd_rel_area || !schema_current()) return std::string();
  if (bd_ws.depth != 0) return "index oracle called inside a transaction\n";
  const schema_table_desc &t = sc_arena().desc[T_COLL];
  for (uint32_t i = 0; i < t.count; ++i) {
    uint32_t key = t.first + i * t.size;
    if (!sc16(key, COLL::index)) continue;
    bd_index_place p = bd_index_where(key);
    if (!p.usable) continue;
    std::vector<mm_handle> members = live_of(p.relation);
    if (!p.owner_ref) {
      check_one(out, key, 0, members);
      continue;
    }
    for (mm_handle owner : live_of(p.owner_relation)) {
      std::vector<mm_handle> expected;
      for (mm_handle m : members) {
        bd_value o = bd_value_occ(m), ref;
        bd_occ_attr_values(&o, p.owner_ref, &ref);
        if (!ref.null1 && ref.h1() == owner) expected.push_back(m);
      }
      check_one(out, key, owner, expected);
    }
  }
  return out.str();
}
