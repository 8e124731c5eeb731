// Key indexes: global and directed indexes kept in key order, their
// maintenance for the changed occurrences met by the log walk, the rebuild
// after a load, and the lookup by key.
//
// An index is a table of 4-byte occurrence handles (4096 per chunk, growth
// steps below). A global index lives in the relation area at the relation's aux
// + the key's offset; a directed one in the owner's record at the key's
// offset, with the link-slot rules (0, one handle with its slot bit clear,
// a table from the second member on with the bit set).
//
// Order: the sort components in descriptor order, compared with
// bd_value_compare_typed (NULL first), descending components negated. The
// search is the classic bisection with mid = (low + high) / 2; a new
// member goes at mid + 1 when the last comparison gave 1, else at mid, so
// a member equal to others goes before the equal member the search stopped
// on. That order is observable (scans in key order) and kept on purpose.
//
// Cost: a probe reads the candidate's record in place (no lock) with the
// component offsets worked out once per search. Two shortcuts give what
// the bisection gives on a sorted index and make filing in key order cheap:
// a key above the last element's is filed after it (every comparison of
// the bisection would give 1), and a removal looks at both ends of the
// index before searching.
#include "db/bd_index.h"

#include <algorithm>
#include <optional>
#include <set>
#include <tuple>
#include <vector>

#include "base/tab_span.h"
#include "base/val.h"

using namespace schema_col;

namespace {

constexpr uint16_t INDEX_PER_CHUNK = 4096;
// Growth steps: a table's storage is resized each time its count crosses a
// multiple of the step, which copies its last chunk. A global index grows
// by whole runs of members (one per relation and key: the spare room costs
// little); a directed index, one per owner, keeps a small step.
constexpr uint16_t GLOBAL_GROWTH = 256;
constexpr uint16_t DIRECTED_GROWTH = 16;

// The key scratch buffer: the descriptors of the key being searched. Sized
// for the largest indexed key of the current prepared set (and never less
// than the key at hand).
std::vector<bd_index_component> g_scratch;

bd_index_component *scratch(unsigned n) {
  const bd_prepared_set *p = bd_prepared_current();
  size_t want = std::max<size_t>(n, p ? p->scratch_count : 0);
  if (want == 0) want = 1;
  if (g_scratch.size() < want) g_scratch.resize(want);
  return g_scratch.data();
}

// Where a key's index lives and its rule.
struct key_info {
  uint32_t key = 0;
  uint32_t rel = 0;          // the members' relation
  uint32_t owner_ref = 0;    // directed: the members' reference to their owner
  uint32_t owner_rel = 0;    // directed: the owner's relation
  uint32_t owner_link = 0;   // directed: the owner's link attribute
  uint16_t dup = 0;
  uint16_t offset = 0;
  bool usable = true;        // directed: the slot was laid out in the owner's records
};

// The direction of a sorted index's members towards their owner. The key's
// pmdir_tri names that direction (its pmattr is the members' stored
// reference); a schema may name the opposite direction instead (the
// owner's link attribute towards the members): both are accepted.
key_info key_of(uint32_t key) {
  key_info k;
  k.key = key;
  k.rel = sc32(key, COLL::pmcomp);
  k.dup = sc16(key, COLL::duplicate);
  k.offset = sc16(key, COLL::offset);
  uint32_t d = sc32(key, COLL::pmdir_tri);
  if (!d) return k;
  // The instance layout puts the index slot into the records of the named
  // direction's destination relation.
  uint32_t slot_rel = sc32(d, DIR::pmcomp_dest);
  uint32_t a = sc32(d, DIR::pmattr);
  if (!(a && sc32(a, ATTR::pmcomp) == k.rel && sc32(a, ATTR::pm_cle))) {
    uint32_t o = sc32(d, DIR::pmdir_dest);
    if (o) d = o;
  }
  k.owner_ref = sc32(d, DIR::pmattr);
  k.owner_rel = sc32(d, DIR::pmcomp_dest);
  uint32_t opp = sc32(d, DIR::pmdir_dest);
  k.owner_link = opp ? sc32(opp, DIR::pmattr) : 0;
  k.usable = k.owner_ref && k.owner_rel && slot_rel == k.owner_rel;
  return k;
}

// One attribute of a record: current and old value (the old value is the
// current one when the attribute did not change).
struct attr_val {
  uint8_t cur[16] = {};
  uint8_t old[16] = {};
  bool cur_null = true;
  bool old_null = true;
  bool changed = false;
};

void read_attr(const uint8_t *rec, uint32_t attr, uint32_t type, attr_val *v) {
  *v = attr_val{};
  uint16_t seq = sc16(attr, ATTR::sequence);
  uint16_t si = bd_attr_state_index(seq);
  if (!(seq & BD_SEQ_STORED) || si == 0x1FF) return;
  uint32_t comp = bd_rd32(rec, BD_REC_RELATION);
  uint8_t s = rec[bd_rec_state_bytes(comp) + si];
  uint16_t w = std::min<uint16_t>(bd_value_width(type), 16);
  uint16_t off = sc16(attr, ATTR::offset);
  v->cur_null = s & 1;
  v->changed = ((s >> 2) & 3) != 1;
  if (!v->cur_null) std::memcpy(v->cur, rec + bd_rec_current_area(comp) + off, w);
  if (v->changed) {
    v->old_null = s & 2;
    if (!v->old_null) std::memcpy(v->old, rec + bd_rec_old_area(comp) + off, w);
  } else {
    v->old_null = v->cur_null;
    std::memcpy(v->old, v->cur, 16);
  }
}

uint32_t as_handle(const uint8_t *d) {
  uint32_t h;
  std::memcpy(&h, d, 4);
  return h;
}

bool status_deleted(uint16_t raw) {
  uint16_t s = raw & 0x7FFF;
  return (raw & BD_STATUS_DELETING) || s == BD_DETRUIRE || s == ST_AD_IN_SUB_LOG || s == ST_AD_IN_LOG;
}

// A key value: one entry per sort component.
struct probe {
  uint8_t data[16] = {};
  bool null = true;
};

// A buffer of n elements on the stack when n is small (searches run once
// per probe of a bulk filing: no heap allocation on that path).
template <class T, unsigned N = 8> struct small_buf {
  T local[N];
  std::vector<T> heap;
  T *p = local;
  explicit small_buf(unsigned n) {
    if (n > N) {
      heap.resize(n);
      p = heap.data();
    }
  }
  small_buf(const small_buf &) = delete;
  small_buf &operator=(const small_buf &) = delete;
  T *data() { return p; }
  T &operator[](unsigned i) { return p[i]; }
};

// How a sort component's values compare when the type has no comparison of
// its own: as numbers of one of these kinds, or (none) through
// bd_value_compare_typed.
enum class num_kind : uint8_t { none, u8, i8, u16, i16, u32, i32, f32, f64 };

num_kind num_kind_of(uint16_t define) {
  switch (define) {
    case VAL_UINT:
    case VAL_BOOL: return num_kind::u16;
    case VAL_INT: return num_kind::i16;
    case VAL_UDINT:
    case VAL_DOMAINE: return num_kind::u32;
    case VAL_DINT:
    case VAL_COORD_X:
    case VAL_COORD_Y: return num_kind::i32;
    case VAL_DREAL: return num_kind::f64;
    case VAL_REAL: return num_kind::f32;
    case VAL_UCHAR: return num_kind::u8;
    case VAL_CHAR: return num_kind::i8;
    default: return num_kind::none;
  }
}

unsigned num_size(num_kind k) {
  switch (k) {
    case num_kind::u8:
    case num_kind::i8: return 1;
    case num_kind::u16:
    case num_kind::i16: return 2;
    case num_kind::u32:
    case num_kind::i32:
    case num_kind::f32: return 4;
    case num_kind::f64: return 8;
    default: return 0;
  }
}

// One sort component as a search reads it in the members' records, worked
// out once per search instead of once per probe: the record offsets of its
// state byte and of its current and old values, its width and the type's
// comparison.
struct comp_layout {
  uint32_t type = 0;
  val_cmp_proc cmp = nullptr;  // the type's own comparison, null when it has none
  uint16_t define = 0;         // the type's definition (read once: compare_comp's numeric cases)
  num_kind num = num_kind::none;  // compared in place in the record (see compare_candidate)
  uint32_t state = 0;
  uint32_t cur = 0;
  uint32_t old = 0;
  uint16_t width = 0;
  bool stored = false;
};

// The layout of a key's sort components in the records of its relation.
// Every member of an index is an occurrence of that relation; a record of
// another relation is read through the general path (read_attr).
struct key_layout {
  const key_info *k = nullptr;
  const bd_index_component *d = nullptr;
  unsigned n = 0;
  uint32_t rel = 0;
  small_buf<comp_layout> c;

  key_layout(const key_info &key, const bd_index_component *desc, unsigned count)
      : k(&key), d(desc), n(count), rel(key.rel), c(count) {
    uint32_t state = rel ? bd_rec_state_bytes(rel) : 0;
    uint32_t cur = rel ? bd_rec_current_area(rel) : 0;
    uint32_t old = rel ? bd_rec_old_area(rel) : 0;
    for (unsigned i = 0; i < n; ++i) {
      comp_layout &l = c[i];
      l.type = d[i].type;
      l.cmp = reinterpret_cast<val_cmp_proc>(bd_type_proc(l.type, TYPE::pmcmp_physique));
      l.define = l.type ? sc16(l.type, TYPE::define) : 0;
      uint16_t seq = sc16(d[i].attr, ATTR::sequence);
      uint16_t si = bd_attr_state_index(seq);
      l.stored = (seq & BD_SEQ_STORED) && si != 0x1FF;
      uint16_t off = sc16(d[i].attr, ATTR::offset);
      l.state = state + si;
      l.cur = cur + off;
      l.old = old + off;
      l.width = std::min<uint16_t>(bd_value_width(l.type), 16);
      if (!l.cmp) {
        num_kind nk = num_kind_of(l.define);
        if (num_size(nk) && num_size(nk) <= l.width) l.num = nk;
      }
    }
  }
};

template <class T> inline int num_cmp(const uint8_t *a, const uint8_t *b) {
  T x, y;
  std::memcpy(&x, a, sizeof x);
  std::memcpy(&y, b, sizeof y);
  return x > y ? 1 : (x < y ? -1 : 0);
}

// Two values of a numeric kind, neither NULL.
inline int compare_num(num_kind k, const uint8_t *a, const uint8_t *b) {
  switch (k) {
    case num_kind::u8: return num_cmp<uint8_t>(a, b);
    case num_kind::i8: return num_cmp<int8_t>(a, b);
    case num_kind::u16: return num_cmp<uint16_t>(a, b);
    case num_kind::i16: return num_cmp<int16_t>(a, b);
    case num_kind::u32: return num_cmp<uint32_t>(a, b);
    case num_kind::i32: return num_cmp<int32_t>(a, b);
    case num_kind::f32: return num_cmp<float>(a, b);
    case num_kind::f64: return num_cmp<double>(a, b);
    default: return 0;
  }
}

// bd_value_compare_typed with the type's comparison and definition looked
// up once: two values of a type without a comparison of its own and of a
// numeric definition are compared here, everything else there.
inline int compare_comp(const comp_layout &c, const probe &a, const probe &b) {
  if (!a.null && !b.null) {
    if (c.cmp) {
      int16_t r = static_cast<int16_t>(c.cmp(a.data, b.data));
      return r > 0 ? 1 : (r < 0 ? -1 : 0);
    }
    if (c.num != num_kind::none) return compare_num(c.num, a.data, b.data);
  }
  return bd_value_compare_typed(c.type, a.null, b.null, a.data, b.data);
}

// The slot bit of an owner slot (the link slots' rule: bit (total - off) /
// 4 - 1 of the bit array behind the slots, counted from the end).
bool slot_bit(const uint8_t *rec, uint32_t comp, uint32_t off) { return bd_link_slot_is_table(rec, off, comp) != 0; }
void set_slot_bit(uint8_t *rec, uint32_t comp, uint32_t off, bool on) { bd_link_slot_set_table(rec, off, comp, on); }

// The place of one index: an owner's slot or the global cell.
struct index_ref {
  const key_info *k = nullptr;
  mm_handle owner = 0;

  // Reads the slot: its value and whether it holds a table.
  void get(uint32_t *val, bool *table) const {
    if (!owner) {
      *val = *bd_rel_cell(k->rel, k->offset);
      *table = *val != 0;
      return;
    }
    const uint8_t *rec = static_cast<const uint8_t *>(*mm_lock(owner, 0));
    uint32_t comp = bd_rd32(rec, BD_REC_RELATION);
    *val = bd_rd32(rec, k->offset);
    *table = *val && slot_bit(rec, comp, k->offset);
    mm_unlock(owner, 0);
  }
  void set(uint32_t val, bool table) const {
    if (!owner) {
      *bd_rel_cell(k->rel, k->offset) = val;
      return;
    }
    uint8_t *rec = static_cast<uint8_t *>(*mm_lock(owner, 0));
    uint32_t comp = bd_rd32(rec, BD_REC_RELATION);
    bd_wr32(rec, k->offset, val);
    set_slot_bit(rec, comp, k->offset, table);
    mm_unlock(owner, 1);
  }
};

// Checks that owner is an occurrence of the key's owner relation with room
// for the slot, so that a wrong owner never writes into a foreign record.
void check_owner(const key_info &k, mm_handle owner) {
  if (!k.owner_ref || !k.usable) err_raise(BD_ERR_GENERAL);
  const uint8_t *rec = static_cast<const uint8_t *>(*mm_lock(owner, 0));
  uint32_t comp = bd_rd32(rec, BD_REC_RELATION);
  mm_unlock(owner, 0);
  if (comp != k.owner_rel || uint32_t(k.offset) + 4 > sc16(comp, COMP::longueur_totale)) err_raise(BD_ERR_GENERAL);
}

// The elements of an index as the search sees them. A search reads many
// elements of one table that does not change meanwhile: the chunk of the
// last one read is kept (its place, not its address, which is taken again
// at every read, as a record read back from the swap file may move it).
struct elements {
  uint32_t val = 0;
  bool table = false;
  mutable tab_span span;  // of table span_of
  mutable mm_handle span_of = 0;
  int32_t count() const { return table ? tab_count(val) : (val ? 1 : 0); }
  mm_handle at(int32_t i) const {
    if (!table) return val;
    const uint32_t u = uint32_t(i);
    if (span_of != val || u < span.first || u >= span.end) {
      span = tab_span_of(val, i);
      span_of = val;
    }
    if (mm_block *b = mm_hot_block(span.block)) {
      mm_handle h;
      std::memcpy(&h, static_cast<const uint8_t *>(mm_block_data(b)) + span.offset + size_t(u - span.first) * 4, 4);
      return h;
    }
    mm_handle h;
    tab_read(val, i, &h, 1);
    return h;
  }
};

// How candidates' values are taken.
enum class rule {
  current,  // the current values (lookups, rebuild)
  filed,    // the values the candidate is filed under (maintenance)
};

struct cand_info {
  uint16_t status = 0;
  bool in_sublog = false;
  bool sort_changed = false;
  bool owner_changed = false;
};

// Reads the candidate's sort component values into out under the rule;
// with ci, also its status and what changed. The record is read in place
// (no lock: nothing here allocates), with the offsets of the layout.
void candidate_values(mm_handle h, const key_layout &L, rule how, probe *out, cand_info *ci) {
  const uint8_t *rec = static_cast<const uint8_t *>(mm_deref(h, 0));
  cand_info c;
  c.status = bd_rd16(rec, BD_REC_STATUS);
  c.in_sublog = bd_rd32(rec, BD_REC_NEXT_SUB) != BD_NO_LINK;
  bool use_old_rule = how == rule::filed && (c.status & 0x7FFF) != BD_AJOUTER && !c.in_sublog;
  if (bd_rd32(rec, BD_REC_RELATION) == L.rel) {
    for (unsigned i = 0; i < L.n; ++i) {
      const comp_layout &l = L.c.p[i];
      probe &o = out[i];
      std::memset(o.data, 0, sizeof o.data);
      if (!l.stored) {
        o.null = true;
        continue;
      }
      uint8_t st = rec[l.state];
      bool changed = ((st >> 2) & 3) != 1;
      if (changed) c.sort_changed = true;
      bool old = use_old_rule && changed;
      o.null = old ? (st & 2) != 0 : (st & 1) != 0;
      if (!o.null) std::memcpy(o.data, rec + (old ? l.old : l.cur), l.width);
    }
  } else {
    for (unsigned i = 0; i < L.n; ++i) {
      attr_val v;
      read_attr(rec, L.d[i].attr, L.d[i].type, &v);
      if (v.changed) c.sort_changed = true;
      bool old = use_old_rule && v.changed;
      out[i].null = old ? v.old_null : v.cur_null;
      std::memcpy(out[i].data, old ? v.old : v.cur, 16);
    }
  }
  if (!ci) return;
  if (L.k->owner_ref) {
    attr_val v;
    read_attr(rec, L.k->owner_ref, sc32(L.k->owner_ref, ATTR::pmtype), &v);
    c.owner_changed = v.changed;
  }
  *ci = c;
}

int compare_probe(const key_layout &L, const probe *key, const probe *cand) {
  int r = -1;
  for (unsigned i = 0; i < L.n; ++i) {
    r = compare_comp(L.c.p[i], key[i], cand[i]);
    if (r != 0) {
      if (L.d[i].order == 2) r = -r;
      break;
    }
  }
  return r;
}

// compare_probe of key against the candidate h's values under the rule,
// read in the candidate's record: a numeric component (num_kind) is
// compared where it is stored, any other through the zero-padded copy that
// candidate_values makes. The record is read in place (no lock: nothing
// here allocates).
int compare_candidate(const key_layout &L, const probe *key, mm_handle h, rule how) {
  const uint8_t *rec = static_cast<const uint8_t *>(mm_deref(h, 0));
  if (L.n == 0 || bd_rd32(rec, BD_REC_RELATION) != L.rel) {
    small_buf<probe> cand(L.n ? L.n : 1);
    candidate_values(h, L, how, cand.data(), nullptr);
    return compare_probe(L, key, cand.data());
  }
  bool use_old_rule = how == rule::filed && (bd_rd16(rec, BD_REC_STATUS) & 0x7FFF) != BD_AJOUTER &&
                      bd_rd32(rec, BD_REC_NEXT_SUB) == BD_NO_LINK;
  for (unsigned i = 0; i < L.n; ++i) {
    const comp_layout &l = L.c.p[i];
    const probe &k = key[i];
    probe o;  // o.null is true
    const uint8_t *at = nullptr;
    if (l.stored) {
      uint8_t st = rec[l.state];
      bool old = use_old_rule && ((st >> 2) & 3) != 1;
      o.null = old ? (st & 2) != 0 : (st & 1) != 0;
      if (!o.null) at = rec + (old ? l.old : l.cur);
    }
    int r;
    if (at && !k.null && l.num != num_kind::none) {
      r = compare_num(l.num, k.data, at);
    } else {
      if (at) std::memcpy(o.data, at, l.width);
      r = compare_comp(l, k, o);
    }
    if (r != 0) return L.d[i].order == 2 ? -r : r;
  }
  return 0;
}

struct search_result {
  int r = -1;
  int32_t mid = 0;
  mm_handle last = 0;
};

// The bisection over els with the key values.
search_result bisect(const elements &els, const key_layout &L, const probe *key, rule how) {
  search_result s;
  int32_t count = els.count();
  if (count == 0) return s;
  int32_t low = 0, high = count - 1;
  if (L.n && count > 2) {
    // Members are often filed in key order (creation order with rising
    // numbers or names): a key above the last element is where the
    // bisection would end, as every comparison of a sorted index gives 1
    // (last element compared, r = 1, insertion after it).
    mm_handle last = els.at(count - 1);
    if (compare_candidate(L, key, last, how) > 0) {
      s.r = 1;
      s.mid = count - 1;
      s.last = last;
      return s;
    }
  }
  while (low <= high) {
    s.mid = (low + high) / 2;
    s.last = els.at(s.mid);
    if (L.n) s.r = compare_candidate(L, key, s.last, how);
    if (s.r < 0) high = s.mid - 1;
    else if (s.r > 0) low = s.mid + 1;
    else break;
  }
  return s;
}

// The first element of els whose filed key is not less than key (upper:
// greater than key), from low on.
int32_t run_bound(const elements &els, const key_layout &L, const probe *key, bool upper, int32_t low) {
  int32_t high = els.count();
  while (low < high) {
    int32_t mid = low + (high - low) / 2;
    int r = compare_candidate(L, key, els.at(mid), rule::filed);
    if (upper ? r >= 0 : r > 0) low = mid + 1;
    else high = mid;
  }
  return low;
}

// The position of cur in els, looked for at both ends and then in the run
// of elements whose filed key equals key; -1 when it is not found there.
// The run's first element is found by bisection; a short run is walked
// comparing keys, a long one (equal keys allowed) is bounded by a second
// bisection and walked comparing handles only.
int32_t find_filed(const elements &els, const key_layout &L, const probe *key, mm_handle cur) {
  constexpr int32_t SHORT_RUN = 8;
  int32_t count = els.count();
  // An occurrence is filed at most once in an index: found at either end
  // (removals in or against creation order), it is found without reading a
  // record.
  if (count == 0) return -1;
  if (els.at(0) == cur) return 0;
  if (els.at(count - 1) == cur) return count - 1;
  int32_t lo = -1;
  if (count > 2) {
    // Members are often removed in key order: a key not above the first
    // element's has its run at the start.
    if (compare_candidate(L, key, els.at(0), rule::filed) <= 0) lo = 0;
  }
  if (lo < 0) lo = run_bound(els, L, key, false, 0);
  int32_t i = lo;
  for (; i < count && i < lo + SHORT_RUN; ++i) {
    mm_handle h = els.at(i);
    if (h == cur) return i;
    if (compare_candidate(L, key, h, rule::filed) != 0) return -1;
  }
  if (i >= count) return -1;
  int32_t hi = run_bound(els, L, key, true, i);
  for (; i < hi; ++i)
    if (els.at(i) == cur) return i;
  return -1;
}

// The current occurrence of the walk: its sort component values (current,
// or filed for a removal) and whether one is NULL.
void current_values(const key_info &, const bd_index_component *d, unsigned n, bool filed, probe *out,
                    uint16_t *any_null) {
  const uint8_t *rec = static_cast<const uint8_t *>(*mm_lock(bd_walk.current, 0));
  uint16_t status = bd_rd16(rec, BD_REC_STATUS) & 0x7FFF;
  for (unsigned i = 0; i < n; ++i) {
    attr_val v;
    read_attr(rec, d[i].attr, d[i].type, &v);
    bool old = filed && status != BD_AJOUTER && v.changed;
    out[i].null = old ? v.old_null : v.cur_null;
    std::memcpy(out[i].data, old ? v.old : v.cur, 16);
    if (any_null && v.cur_null) *any_null = 1;
  }
  mm_unlock(bd_walk.current, 0);
}

bool forbids(const key_info &k, uint16_t any_null) { return k.dup == 0 || (k.dup == 2 && !any_null); }

// During a rebuild: the key, its descriptors and the pairs already
// recorded as duplicates (occurrence handles, smaller first).
struct rebuild_state {
  key_info k;
  const bd_index_component *d = nullptr;
  unsigned n = 0;
  const key_layout *layout = nullptr;
  std::set<std::tuple<uint32_t, uint32_t, uint32_t>> *pairs = nullptr;
};
rebuild_state *g_rebuild = nullptr;

void seed_pairs(std::set<std::tuple<uint32_t, uint32_t, uint32_t>> *pairs) {
  int32_t nv = bd_violation_count();
  for (int32_t i = 0; i < nv; ++i) {
    bd_violation e = bd_violation_at(i);
    if (e.code != BD_VIOL_DUPLICATE || e.other.null1) continue;
    uint32_t a = e.occ.h1(), b = e.other.h1();
    pairs->insert({e.key, std::min(a, b), std::max(a, b)});
  }
}

void rebuild_keyed(rebuild_state *rs) {
  rebuild_state *prev = g_rebuild;
  g_rebuild = rs;
  struct restore {
    rebuild_state *p;
    ~restore() { g_rebuild = p; }
  } guard{prev};
  const key_info &k = rs->k;
  if (!k.owner_ref) {
    bd_index_rebuild(0, k.rel, k.key);
    return;
  }
  if (!k.usable || !k.owner_link) return;
  mm_handle occs = *bd_rel_occ_table(k.owner_rel);
  if (!occs) return;
  int32_t n = tab_count(occs);
  for (int32_t i = 0; i < n; ++i) {
    mm_handle o;
    tab_read(*bd_rel_occ_table(k.owner_rel), i, &o, 1);
    bd_index_rebuild(o, k.owner_link, k.key);
  }
}

}  // namespace

unsigned bd_index_sort_count(uint32_t key) {
  unsigned n = 0;
  for (uint32_t c : sc_list(key, COLL::ppmattr_coll))
    if (sc16(c, ATTR_COLL::ordre_tri)) ++n;
  return n;
}

unsigned bd_index_components(bd_index_component *out, uint32_t key, uint16_t *any_null) {
  unsigned n = 0;
  for (uint32_t c : sc_list(key, COLL::ppmattr_coll)) {
    uint16_t order = sc16(c, ATTR_COLL::ordre_tri);
    if (!order) continue;
    bd_index_component &d = out[n++];
    d.attr = sc32(c, ATTR_COLL::pmattr);
    d.type = sc32(c, ATTR_COLL::pmtype);
    if (!d.type) d.type = sc32(d.attr, ATTR::pmtype);
    d.state_index = bd_attr_state_index(sc16(d.attr, ATTR::sequence));
    d.offset = sc16(d.attr, ATTR::offset);
    d.order = order;
  }
  if (any_null && bd_walk.current) {
    std::vector<probe> p(n ? n : 1);
    key_info k = key_of(key);
    current_values(k, out, n, false, p.data(), any_null);
  }
  return n;
}

bd_index_place bd_index_where(uint32_t key) {
  key_info k = key_of(key);
  bd_index_place p;
  p.relation = k.rel;
  p.owner_ref = k.owner_ref;
  p.owner_relation = k.owner_ref ? k.owner_rel : 0;
  p.owner_link = k.owner_ref ? k.owner_link : 0;
  p.usable = k.usable;
  return p;
}

uint32_t bd_index_count(mm_handle owner, uint32_t key) {
  key_info k = key_of(key);
  if (owner) check_owner(k, owner);
  else if (k.owner_ref) err_raise(BD_ERR_GENERAL);  // a directed key has no global index
  index_ref ir{&k, owner};
  elements els;
  ir.get(&els.val, &els.table);
  return static_cast<uint32_t>(els.count());
}

mm_handle bd_index_at(mm_handle owner, uint32_t key, uint32_t i) {
  key_info k = key_of(key);
  if (owner) check_owner(k, owner);
  else if (k.owner_ref) err_raise(BD_ERR_GENERAL);  // a directed key has no global index
  index_ref ir{&k, owner};
  elements els;
  ir.get(&els.val, &els.table);
  return els.at(static_cast<int32_t>(i));
}

int bd_index_search(mm_handle owner, uint32_t key, mm_handle *out, int insert, const bd_value *const *values) {
  key_info k = key_of(key);
  if (owner) check_owner(k, owner);
  else if (k.owner_ref) err_raise(BD_ERR_GENERAL);  // a directed key has no global index
  index_ref ir{&k, owner};
  elements els;
  ir.get(&els.val, &els.table);
  mm_handle cur = insert ? bd_walk.current : 0;
  if (insert && !cur) err_raise(BD_ERR_GENERAL);

  if (insert && owner && !els.table) {
    if (els.val == 0) {
      ir.set(cur, false);
      if (out) *out = 0;
      return 0;
    }
    mm_handle t = 0;
    tab_create(&t, 0, 4, INDEX_PER_CHUNK, DIRECTED_GROWTH);
    tab_insert(t, -1, &els.val, 1);
    ir.set(t, true);
    els.val = t;
    els.table = true;
  }

  unsigned n = bd_index_sort_count(key);
  bd_index_component *d = scratch(n);
  uint16_t any_null = 0;
  n = bd_index_components(d, key, nullptr);
  key_layout L(k, d, n);
  small_buf<probe> kv(n ? n : 1);
  if (insert) {
    current_values(k, d, n, false, kv.data(), &any_null);
  } else {
    for (unsigned i = 0; i < n; ++i) {
      const bd_value *v = values ? values[i] : nullptr;
      kv[i].null = !v || v->null1;
      if (!kv[i].null) std::memcpy(kv[i].data, v->data1, 16);
    }
  }
  search_result s = bisect(els, L, kv.data(), insert ? rule::filed : rule::current);

  if (insert) {
    if (!els.table) {
      mm_handle t = 0;
      tab_create(&t, 0, 4, INDEX_PER_CHUNK, owner ? DIRECTED_GROWTH : GLOBAL_GROWTH);
      ir.set(t, true);
      els.val = t;
      els.table = true;
    }
    if (s.r == 0 && forbids(k, any_null)) {
      // The equal candidate is in transit when the walk will file it again
      // (it is not in the sub-log and its key or owner changed) or remove it
      // (it is deleted): its duplicates are found when the walk reaches it.
      small_buf<probe> tmp(n ? n : 1);
      cand_info ci;
      candidate_values(s.last, L, rule::filed, tmp.data(), &ci);
      bool transit = !ci.in_sublog && (ci.owner_changed || ((ci.status & 0x7FFF) != BD_AJOUTER && ci.sort_changed) ||
                                       status_deleted(ci.status));
      if (!transit) {
        bd_value me = bd_value_occ(cur);
        bd_value other = bd_value_occ(s.last);
        bd_violation_add(BD_VIOL_DUPLICATE, &me, k.rel, 0, key, &other, 0, nullptr);
      }
    }
    int32_t pos = s.r == 1 ? s.mid + 1 : s.mid;
    tab_insert(els.val, pos, &cur, 1);
  }
  if (out) *out = s.last;
  return s.r == 0 ? 1 : 0;
}

void bd_index_insert(mm_handle owner, uint32_t key) { bd_index_search(owner, key, nullptr, 1, nullptr); }

void bd_index_remove(mm_handle owner, uint32_t key) {
  key_info k = key_of(key);
  if (owner) check_owner(k, owner);
  else if (k.owner_ref) err_raise(BD_ERR_GENERAL);
  mm_handle cur = bd_walk.current;
  if (!cur) err_raise(BD_ERR_GENERAL);
  index_ref ir{&k, owner};
  elements els;
  ir.get(&els.val, &els.table);
  if (!els.table) {
    if (owner && els.val == cur) ir.set(0, false);
    return;
  }
  // Find the element by bisection under the values it is filed under: the
  // bounds of the run of equal keys, then the handle inside the run (handle
  // reads only). A linear search only when that fails.
  unsigned n = bd_index_sort_count(key);
  bd_index_component *d = scratch(n);
  n = bd_index_components(d, key, nullptr);
  small_buf<probe> kv(n ? n : 1);
  current_values(k, d, n, true, kv.data(), nullptr);
  int32_t pos = -1;
  if (n) {
    key_layout L(k, d, n);
    pos = find_filed(els, L, kv.data(), cur);
  }
  if (pos < 0 && !tab_find(els.val, &cur, &pos)) return;
  int32_t left = tab_delete(els.val, pos, 1);
  if (owner) {
    if (left == 1) {
      mm_handle only;
      tab_read(els.val, 0, &only, 1);
      tab_destroy(els.val);
      ir.set(only, false);
    } else if (left == 0) {
      tab_destroy(els.val);
      ir.set(0, false);
    }
  } else if (left == 0) {
    tab_destroy(els.val);
    ir.set(0, false);
  }
}

void bd_index_maintain() {
  mm_handle h = bd_walk.current;
  if (!h) return;
  const uint8_t *rec = static_cast<const uint8_t *>(*mm_lock(h, 0));
  uint32_t comp = bd_rd32(rec, BD_REC_RELATION);
  uint16_t s = bd_rd16(rec, BD_REC_STATUS) & 0x7FFF;
  bool filed = bd_rd32(rec, BD_REC_NEXT_SUB) != BD_NO_LINK;
  mm_unlock(h, 0);
  // An occurrence in the sub-log was filed by this pass already (the
  // searches take its current values as filed): filing it again would
  // list it twice.
  if (filed) return;
  if (s == BD_AJOUTER || s == BD_DETRUIRE || s == BD_MODIFIER) {
    for (uint32_t key : sc_list(comp, COMP::ppmcoll)) {
      if (!sc16(key, COLL::index)) continue;
      key_info k = key_of(key);
      if (k.rel != comp || !k.usable) continue;
      bool owner_changed = false;
      mm_handle cur_owner = 0, old_owner = 0;
      bool sort_changed = false;
      {
        const uint8_t *r = static_cast<const uint8_t *>(*mm_lock(h, 0));
        if (k.owner_ref) {
          attr_val v;
          read_attr(r, k.owner_ref, sc32(k.owner_ref, ATTR::pmtype), &v);
          owner_changed = v.changed;
          cur_owner = v.cur_null ? 0 : as_handle(v.cur);
          old_owner = v.old_null ? 0 : as_handle(v.old);
        }
        for (uint32_t c : sc_list(key, COLL::ppmattr_coll)) {
          if (!sc16(c, ATTR_COLL::ordre_tri)) continue;
          uint32_t a = sc32(c, ATTR_COLL::pmattr);
          attr_val v;
          read_attr(r, a, sc32(a, ATTR::pmtype), &v);
          if (v.changed) sort_changed = true;
        }
        mm_unlock(h, 0);
      }
      if (s == BD_MODIFIER && !(k.owner_ref && owner_changed) && !sort_changed) continue;
      if (s == BD_DETRUIRE || s == BD_MODIFIER) {
        if (!k.owner_ref) bd_index_remove(0, key);
        else if (mm_handle o = (s == BD_DETRUIRE || owner_changed) ? old_owner : cur_owner) bd_index_remove(o, key);
      }
      if (s == BD_AJOUTER || s == BD_MODIFIER) {
        if (!k.owner_ref) bd_index_insert(0, key);
        else if (cur_owner) bd_index_insert(cur_owner, key);
      }
    }
  }
  // Mark the occurrence as filed: it joins the sub-log (the walk's end
  // clears the marks).
  uint8_t *r = static_cast<uint8_t *>(*mm_lock(h, 0));
  bool marked = bd_rd32(r, BD_REC_NEXT_SUB) != BD_NO_LINK;
  if (!marked) {
    bd_wr32(r, BD_REC_NEXT_SUB, bd_ws.sublog_head);
    bd_ws.sublog_head = h;
  }
  mm_unlock(h, marked ? 0 : 1);
}

int16_t bd_index_compare(const void *pa, const void *pb) {
  rebuild_state *rs = g_rebuild;
  if (!rs) return 0;
  mm_handle a, b;
  std::memcpy(&a, pa, 4);
  std::memcpy(&b, pb, 4);
  unsigned n = rs->n;
  static std::vector<probe> va, vb;  // the sort runs no other comparison meanwhile
  if (va.size() < n + 1u) {
    va.resize(n + 1u);
    vb.resize(n + 1u);
  }
  const key_layout &L = *rs->layout;
  candidate_values(a, L, rule::current, va.data(), nullptr);
  candidate_values(b, L, rule::current, vb.data(), nullptr);
  for (unsigned i = 0; i < n; ++i) {
    int r = compare_comp(L.c.p[i], va[i], vb[i]);
    if (r != 0) {
      r = r < 0 ? -1 : 1;
      return static_cast<int16_t>(rs->d[i].order == 2 ? -r : r);
    }
  }
  uint16_t any_null = 0;
  for (unsigned i = 0; i < n; ++i)
    if (va[i].null) any_null = 1;
  if (forbids(rs->k, any_null) && a != b) {
    auto t = std::make_tuple(rs->k.key, std::min(a, b), std::max(a, b));
    if (rs->pairs && rs->pairs->insert(t).second) {
      bd_value me = bd_value_occ(a);
      bd_value other = bd_value_occ(b);
      bd_violation_add(BD_VIOL_DUPLICATE, &me, rs->k.rel, 0, rs->k.key, &other, 0, nullptr);
    }
  }
  return 0;
}

void bd_index_rebuild(mm_handle owner, uint32_t attr_or_comp, uint32_t key) {
  key_info k = key_of(key);
  // A rebuild outside bd_index_rebuild_all sets up its own state.
  std::set<std::tuple<uint32_t, uint32_t, uint32_t>> own_pairs;
  unsigned n = bd_index_sort_count(key);
  std::vector<bd_index_component> own_desc;
  std::optional<key_layout> own_layout;
  rebuild_state local;
  rebuild_state *prev = g_rebuild;
  bool own = !g_rebuild || g_rebuild->k.key != key;
  if (own) {
    own_desc.resize(n ? n : 1);
    local.k = k;
    local.n = bd_index_components(own_desc.data(), key, nullptr);
    local.d = own_desc.data();
    own_layout.emplace(local.k, local.d, local.n);
    local.layout = &*own_layout;
    seed_pairs(&own_pairs);
    local.pairs = &own_pairs;
    g_rebuild = &local;
  }
  struct restore {
    rebuild_state *p;
    bool on;
    ~restore() {
      if (on) g_rebuild = p;
    }
  } guard{prev, own};

  if (owner) check_owner(k, owner);
  index_ref ir{&k, owner};
  // The source: the owner's link slot of the attribute, or the relation's
  // occurrence table.
  uint32_t src = 0;
  bool src_table = false;
  if (owner) {
    const uint8_t *rec = static_cast<const uint8_t *>(*mm_lock(owner, 0));
    uint32_t comp = bd_rd32(rec, BD_REC_RELATION);
    uint16_t off = sc16(attr_or_comp, ATTR::offset);
    src = bd_rd32(rec, off);
    src_table = src && slot_bit(rec, comp, off);
    mm_unlock(owner, 0);
  } else {
    src = *bd_rel_occ_table(attr_or_comp);
    src_table = src != 0;
  }
  // Drop what the destination held.
  uint32_t old_val;
  bool old_table;
  ir.get(&old_val, &old_table);
  if (old_table) tab_destroy(old_val);
  if (!src_table) {
    ir.set(src, false);
    return;
  }
  mm_handle copy = 0;
  tab_copy(&copy, src);
  if (tab_count(copy) == 0) {
    tab_destroy(copy);
    ir.set(0, false);
    return;
  }
  try {
    tab_sort(copy, bd_index_compare);
  } catch (...) {
    tab_destroy(copy);
    ir.set(0, false);
    throw;
  }
  ir.set(copy, true);
}

void bd_index_rebuild_all() {
  if (!bd_rel_area) return;
  std::set<std::tuple<uint32_t, uint32_t, uint32_t>> pairs;
  seed_pairs(&pairs);
  const schema_table_desc &t = sc_arena().desc[T_COLL];
  for (uint32_t i = 0; i < t.count; ++i) {
    uint32_t key = t.first + i * t.size;
    if (!sc16(key, COLL::index)) continue;
    unsigned n = bd_index_sort_count(key);
    bd_index_component *d = scratch(n);
    rebuild_state rs;
    rs.k = key_of(key);
    rs.n = bd_index_components(d, key, nullptr);
    rs.d = d;
    key_layout layout(rs.k, d, rs.n);
    rs.layout = &layout;
    rs.pairs = &pairs;
    rebuild_keyed(&rs);
  }
}

int bd_find_by_key_list(const bd_value *owner, uint32_t key, bd_value *out, const bd_value *const *values,
                        unsigned count) {
  if (!key || count != bd_index_sort_count(key)) err_raise(BD_ERR_GENERAL);
  mm_handle o = (owner && !owner->null1) ? owner->h1() : 0;
  mm_handle found = 0;
  int r = bd_index_search(o, key, &found, 0, values);
  if (out) {
    *out = bd_value_occ(r ? found : 0);
    if (!r) out->null1 = 1;
  }
  return r;
}
