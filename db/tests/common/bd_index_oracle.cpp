// The index oracle of the engine's tests: every key index of the current
// instance must hold exactly the live occurrences it covers (all of the
// relation for a global key, those whose owner reference designates the
// owner for a directed key), each once, in the key's order. Values are read
// through the value pairs (bd_occ_attr_values), not the index code, and
// compared by the oracle's own typed comparison, written from the rules
// (not the engine's): NULL first; texts in collation order (NOCASE
// ignoring case and accents); hierarchical numbers level by level; numbers
// by their kind; other types by their bytes. Equal keys may come in any
// order.
// Indexes follow committed data, so call it outside transactions.
#include <algorithm>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/chr.h"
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

template <class T>
int sign_of(const void *a, const void *b) {
  T x, y;
  std::memcpy(&x, a, sizeof x);
  std::memcpy(&y, b, sizeof y);
  return x < y ? -1 : (y < x ? 1 : 0);
}

std::string text_of_handle(const void *data) {
  mm_handle h;
  std::memcpy(&h, data, 4);
  std::string s = static_cast<const char *>(*mm_lock(h, 0));
  mm_unlock(h, 0);
  return s;
}

// Hierarchical numbers: the stored text begins with its separator (".1.10"
// for 1.10) and compares level by level, missing levels first; inside a
// level the first differing character decides by its collation weight
// without folding, else the shorter level comes first (1 < 10 < 2). The
// handles themselves say nothing of the order.
int hierar_compare(const std::string &a, const std::string &b) {
  auto levels = [](const std::string &s) {
    std::vector<std::string> out;
    if (s.empty()) return out;
    std::string cur;
    for (size_t i = 1; i <= s.size(); ++i) {
      if (i == s.size() || s[i] == s[0]) {
        out.push_back(cur);
        cur.clear();
      } else {
        cur += s[i];
      }
    }
    return out;
  };
  const std::vector<std::string> la = levels(a), lb = levels(b);
  for (size_t i = 0; i < std::max(la.size(), lb.size()); ++i) {
    const std::string x = i < la.size() ? la[i] : std::string(), y = i < lb.size() ? lb[i] : std::string();
    for (size_t k = 0; k < std::min(x.size(), y.size()); ++k) {
      if (x[k] == y[k]) continue;
      const char cx[2] = {x[k], 0}, cy[2] = {y[k], 0};
      if (int r = val_collate_compare(cx, cy, 0, 0)) return r < 0 ? -1 : 1;
    }
    if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
  }
  return 0;
}

int oracle_compare(uint32_t type, const bd_value &a, const bd_value &b) {
  if (a.null1 || b.null1) return (b.null1 != 0) - (a.null1 != 0);
  const uint16_t define = sc16(type, TYPE::define);
  int r;
  switch (define) {
    case VAL_CHAINE:
    case VAL_IDENT:
    case VAL_TEXTE:
    case VAL_NOCASE:
      r = val_collate_compare(text_of_handle(a.data1).c_str(), text_of_handle(b.data1).c_str(),
                              define == VAL_NOCASE ? TXT_FOLD_UPPER | TXT_FOLD_ACCENTS : 0, 0);
      return r < 0 ? -1 : (r > 0 ? 1 : 0);
    case VAL_HM_HIERAR: return hierar_compare(text_of_handle(a.data1), text_of_handle(b.data1));
    case VAL_UINT:
    case VAL_BOOL: return sign_of<uint16_t>(a.data1, b.data1);
    case VAL_INT: return sign_of<int16_t>(a.data1, b.data1);
    case VAL_UDINT:
    case VAL_DOMAINE: return sign_of<uint32_t>(a.data1, b.data1);
    case VAL_DINT:
    case VAL_COORD_X:
    case VAL_COORD_Y: return sign_of<int32_t>(a.data1, b.data1);
    case VAL_DREAL: return sign_of<double>(a.data1, b.data1);
    case VAL_REAL: return sign_of<float>(a.data1, b.data1);
    case VAL_UCHAR: return sign_of<uint8_t>(a.data1, b.data1);
    case VAL_CHAR: return sign_of<int8_t>(a.data1, b.data1);
    default:
      r = std::memcmp(a.data1, b.data1, sc16(type, TYPE::longueur));
      return r < 0 ? -1 : (r > 0 ? 1 : 0);
  }
}

int key_compare(const std::vector<comp_desc> &d, mm_handle a, mm_handle b) {
  bd_value oa = bd_value_occ(a), ob = bd_value_occ(b);
  for (const comp_desc &c : d) {
    bd_value va, vb;
    bd_occ_attr_values(&oa, c.attr, &va);
    bd_occ_attr_values(&ob, c.attr, &vb);
    int r = oracle_compare(c.type, va, vb);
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
