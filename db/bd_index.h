// Key indexes: the sorted tables of occurrence handles kept for the keys
// (COLL) whose `index` flag is set, global (one per instance, in the
// relation area) or directed (one per owner occurrence, in an index slot
// of the owner's record), and the lookup by key values.
//
// Indexes follow committed data: the first log walk after the changes
// files each changed occurrence (bd_index_maintain, called by the walk and
// by the log inversion); a load rebuilds them all (bd_index_rebuild_all).
// bd_index_maintain, bd_index_rebuild_all and bd_find_by_key_list are
// declared in db/bd.h.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>

#include "db/bd.h"

// Fills out with one descriptor per sort component of key (components
// whose ordre_tri is not 0, in list order) and returns their number. When
// any_null is given, the current NULL bit of each sort component of the
// log walk's current occurrence is ORed into it. out must hold
// bd_index_sort_count(key) entries.
unsigned bd_index_components(bd_index_component *out, uint32_t key, uint16_t *any_null);

// Number of sort components of key.
unsigned bd_index_sort_count(uint32_t key);

// Binary search of the index of key (owner's index for a directed key,
// owner 0 for a global one). insert 1 files the log walk's current
// occurrence under its current values (values unused); insert 0 only
// searches with values, one per sort component in descriptor order (half 1
// and its NULL flag). *out (when given) receives the last element compared,
// 0 for an empty index. Returns 1 when an element with an equal key was
// found.
int bd_index_search(mm_handle owner, uint32_t key, mm_handle *out, int insert, const bd_value *const *values);
// bd_index_search with insert 1.
void bd_index_insert(mm_handle owner, uint32_t key);
// Removes the log walk's current occurrence from the index of owner (0:
// the global index) of key; nothing when it is not there.
void bd_index_remove(mm_handle owner, uint32_t key);

// Builds the index of key from the owner's link slot of attr_or_comp (the
// owner's link attribute) or, with owner 0, from the relation's occurrence
// table (attr_or_comp is then the relation), with a stable sort; duplicates
// the key forbids are recorded once per pair as violation 277.
void bd_index_rebuild(mm_handle owner, uint32_t attr_or_comp, uint32_t key);

// Comparator of the rebuild's sort (elements are occurrence handles);
// records forbidden duplicates. Only valid during bd_index_rebuild.
int16_t bd_index_compare(const void *a, const void *b);

// Where the index of key lives, for readers such as the index oracle of the
// tests and the link cursors: the member relation, the owner reference
// attribute in it (0 for a global key), the owner's relation (0 for a
// global key) and the owner's link attribute whose slot lists the members.
struct bd_index_place {
  uint32_t relation = 0;
  uint32_t owner_ref = 0;
  uint32_t owner_relation = 0;
  uint32_t owner_link = 0;
  // false for a directed key whose slot the instance layout did not put in
  // the owner's records (the schema names a direction the other way
  // round): such a key is not maintained.
  bool usable = true;
};
bd_index_place bd_index_where(uint32_t key);

// The index's element count and element i in order (owner 0 for a global
// key).
uint32_t bd_index_count(mm_handle owner, uint32_t key);
// Element i of the index (i < bd_index_count).
mm_handle bd_index_at(mm_handle owner, uint32_t key, uint32_t i);

// Lookup with one value per sort component: the count is checked (256 when
// it differs from the key's sort components).
inline int bd_find_by_key(const bd_value *owner, uint32_t key, bd_value *out,
                          std::span<const bd_value *const> values) {
  return bd_find_by_key_list(owner, key, out, values.data(), static_cast<unsigned>(values.size()));
}
inline int bd_find_by_key(const bd_value *owner, uint32_t key, bd_value *out,
                          std::initializer_list<const bd_value *> values) {
  return bd_find_by_key_list(owner, key, out, values.begin(), static_cast<unsigned>(values.size()));
}
