// Schema lookups over the current set (see schema_lookup.h).
#include "db/schema_lookup.h"

#include <cstring>

#include "base/err.h"
#include "db/schema_col.h"
#include "db/schema_set.h"

namespace {

// Answers questions about the current schema set by linear search, without building any index. The
// lookups pass a small test to find_in_table, which steps through a record table, or to
// find_in_list, which follows a list column of one record; the first match in stored order wins
// and comes back as an arena offset. The set is fetched anew on each call, so an offset is
// meaningful only while the set it came from is current. The two procedure functions at the end
// index that same arena's procs.
constexpr err_code k_err_unknown = 0x1001;

using namespace schema_col;

const schema_arena *cur() { return schema_current(); }

// The column holds the arena offset of a NUL-terminated string, so two reads are needed: the
// offset, then the text. name must not be null.
bool name_is(const schema_arena &a, uint32_t rec, uint32_t col, const char *name) {
  return std::strcmp(reinterpret_cast<const char *>(&a.bytes[schema_get32(a, rec + col)]), name) == 0;
}

// The first record of table t for which match(record) holds, or 0.
template <class F> uint32_t find_in_table(unsigned t, F match) {
  const schema_arena *a = cur();
  if (!a || t >= a->n) return 0;
  const schema_table_desc &d = a->desc[t];
  for (unsigned i = 0; i < d.count; ++i) {
    // Records lie back to back: with first 100 and size 20, record 2 is at 140. The guard bytes
    // keep real records off offset 0, which is why 0 can mean no match.
    uint32_t r = d.first + i * d.size;
    if (match(*a, r)) return r;
  }
  return 0;
}

// The first element of the list in column col of rec for which match holds.
template <class F> uint32_t find_in_list(uint32_t rec, uint32_t col, F match) {
  const schema_arena *a = cur();
  // Accepting a null record lets callers pass on an unset reference without testing it, as
  // schema_role_direction does with its group.
  if (!a || !rec) return 0;
  uint32_t l = schema_get32(*a, rec + col);
  // The column points at the first element, and the 16-bit element count sits in the two bytes
  // before it. Elements are 4-byte record offsets.
  unsigned n = schema_get16(*a, l - 2);
  for (unsigned i = 0; i < n; ++i) {
    uint32_t r = schema_get32(*a, l + 4 * i);
    if (match(*a, r)) return r;
  }
  return 0;
}

}  // namespace

uint32_t schema_relation_by_name(const char *name) {
  return find_in_table(T_COMP, [&](const schema_arena &a, uint32_t r) { return name_is(a, r, COMP::nom, name); });
}

uint32_t schema_relation_by_id(uint32_t id) {
  return find_in_table(T_COMP, [&](const schema_arena &a, uint32_t r) { return schema_get32(a, r + COMP::numero) == id; });
}

uint32_t schema_relation_by_id_or_raise(uint32_t id) {
  uint32_t r = schema_relation_by_id(id);
  if (!r) err_raise(k_err_unknown);
  return r;
}

uint32_t schema_attribute_by_id(uint32_t comp, uint32_t id) {
  auto match = [&](const schema_arena &a, uint32_t r) { return schema_get32(a, r + ATTR::numero) == id; };
  return comp ? find_in_list(comp, COMP::ppmattr, match) : find_in_table(T_ATTR, match);
}

uint32_t schema_attribute_by_id_or_raise(uint32_t id) {
  uint32_t r = schema_attribute_by_id(0, id);
  if (!r) err_raise(k_err_unknown);
  return r;
}

uint32_t schema_relation_attr_by_name(uint32_t comp, const char *name) {
  return find_in_list(comp, COMP::ppmattr, [&](const schema_arena &a, uint32_t r) { return name_is(a, r, ATTR::nom, name); });
}

uint32_t schema_attr_name_find(const char *name) {
  return find_in_table(T_ATTR_UNIQ, [&](const schema_arena &a, uint32_t r) { return name_is(a, r, ATTR_UNIQ::nom, name); });
}

// Goes from the shared name entry to its attributes and compares each one's owning relation, so no
// name is compared here.
uint32_t schema_attr_of_relation(uint32_t comp, uint32_t attr_uniq) {
  return find_in_list(attr_uniq, ATTR_UNIQ::ppmattr,
                      [&](const schema_arena &a, uint32_t r) { return schema_get32(a, r + ATTR::pmcomp) == comp; });
}

uint32_t schema_domain_by_name(const char *name) {
  return find_in_table(T_TYPE, [&](const schema_arena &a, uint32_t r) { return name_is(a, r, TYPE::nom, name); });
}

uint32_t schema_domain_by_file_id(uint16_t id) {
  return find_in_table(T_TYPE, [&](const schema_arena &a, uint32_t r) { return schema_get16(a, r + TYPE::type_oracle) == id; });
}

uint32_t schema_coded_value_by_transfer_no(uint16_t no) {
  uint32_t r = find_in_table(
      T_DOMAINE, [&](const schema_arena &a, uint32_t d) { return schema_get16(a, d + DOMAINE::no_ress_trans) == no; });
  if (!r) err_raise(k_err_unknown);
  return r;
}

uint32_t schema_relation_ident_key(uint32_t comp) {
  return find_in_list(comp, COMP::ppmcoll, [](const schema_arena &a, uint32_t c) {
    return static_cast<int16_t>(schema_get16(a, c + COLL::type)) == 1 &&
           static_cast<int16_t>(schema_get16(a, c + COLL::ordre)) == 2;
  });
}

int schema_attr_in_ident_key(uint32_t attr) {
  const schema_arena *a = cur();
  if (!a || !attr) return 0;
  uint32_t key = schema_relation_ident_key(schema_get32(*a, attr + ATTR::pmcomp));
  // Without this exit, a membership whose pmcoll is null would compare equal to a missing key and
  // count as a match.
  if (!key) return 0;
  return find_in_list(attr, ATTR::ppmattr_coll,
                      [&](const schema_arena &s, uint32_t ac) { return schema_get32(s, ac + ATTR_COLL::pmcoll) == key; }) != 0;
}

uint32_t schema_role_direction(uint32_t attr, uint32_t comp) {
  const schema_arena *a = cur();
  if (!a || !attr) return 0;
  uint32_t group = schema_get32(*a, attr + ATTR::pmcoll_dir_role);
  return find_in_list(group, COLL_DIR::ppmdir,
                      [&](const schema_arena &s, uint32_t d) { return schema_get32(s, d + DIR::pmcomp_orig) == comp; });
}

// Any key that fits must contain the first pair's attribute, so only that attribute's memberships
// are tried. The outer search is used for its walk and early stop; it would return the membership
// record, so the key itself is carried out in found.
uint32_t schema_key_matching(uint32_t attr, const std::vector<schema_key_pair> &pairs) {
  const schema_arena *a = cur();
  if (!a || pairs.empty() || !pairs[0].attr) return 0;
  uint32_t d = 0;
  if (attr) {
    uint32_t dir = schema_get32(*a, attr + ATTR::pmdir);
    // d stays 0 when attr is 0 or has no direction, and then only keys with a null pmdir_tri can
    // pass the test below.
    d = dir ? schema_get32(*a, dir + DIR::pmdir_dest) : 0;
  }
  // The pairs end at the first null attribute.
  size_t n = 0;
  while (n < pairs.size() && pairs[n].attr) ++n;
  uint32_t found = 0;
  find_in_list(pairs[0].attr, ATTR::ppmattr_coll, [&](const schema_arena &s, uint32_t member) {
    uint32_t c = schema_get32(s, member + ATTR_COLL::pmcoll);
    if (!schema_get16(s, c + COLL::index) || schema_get32(s, c + COLL::pmdir_tri) != d) return false;
    size_t next = 0;
    bool ok = true;
    find_in_list(c, COLL::ppmattr_coll, [&](const schema_arena &t, uint32_t comp) {
      uint16_t tri = schema_get16(t, comp + ATTR_COLL::ordre_tri);
      // Components with ordre_tri 0 take no part in the ordering: they neither use up a pair nor
      // spoil the match. For pairs (A,1), (B,2), a key with components A 1, C 0, B 2 still fits.
      if (tri == 0) return false;
      // The bound is tested first because a key may have more ordered components than there are
      // pairs; such a key is a mismatch.
      if (next >= n || schema_get32(t, comp + ATTR_COLL::pmattr) != pairs[next].attr || tri != pairs[next].position) {
        ok = false;
        return true;  // stop: mismatch
      }
      ++next;
      return false;
    });
    // Requiring next == n rejects a key that covers just the start of the pairs: with (A,1), (B,2)
    // and a key ordered on A alone, next ends at 1, not 2.
    if (ok && next == n) found = c;
    return found != 0;
  });
  return found;
}

schema_proc schema_proc_get(uint16_t number) {
  schema_arena *a = schema_current();
  return a && number < a->procs.size() ? a->procs[number] : nullptr;
}

void schema_proc_set(uint16_t number, schema_proc fn) {
  schema_arena *a = schema_current();
  if (!a) return;
  // Growth fills the gap with null functions, so numbers skipped over read as unbound. The largest
  // number, 65535, gives a table of 65536 entries. The change affects the current set's table and
  // no other.
  if (number >= a->procs.size()) a->procs.resize(number + 1u, nullptr);
  a->procs[number] = fn;
}
