// Relationship links: the link slots of occurrence records and the
// relations' occurrence tables, the link cursors that walk them, link
// counts and limits, the small tests on the state of an occurrence, and
// the comparison of occurrence handles (procedure 50).
//
// A slot holds 0 (nothing linked), one occurrence handle (its bit clear)
// or the handle of a table of occurrence handles (its bit set). The bits
// are a bit array behind the slots, counted from the end of the record:
// the slot at record offset o has bit (longueur_totale - o) / 4 - 1.
//
// Removal takes out the first element equal to the handle, as the tables
// always did. Large tables get a position index kept beside them (a
// Fenwick tree over insertion numbers and, per handle, its insertion
// numbers in table order), so that finding the element is O(log n)
// instead of a scan. The index is only a hint: it is checked against the
// table (count and the element found) and rebuilt when the table changed
// behind its back. The removal itself (tab_delete) still moves the
// elements behind the removed one.
#include <algorithm>
#include <unordered_map>
#include <vector>

#include "base/bits.h"
#include "base/tab.h"
#include "db/bd.h"
#include "db/schema_lookup.h"
#include "db/schema_set.h"

namespace {

using namespace schema_col;

constexpr uint16_t DEFINE_CONN_1 = 10;
constexpr uint16_t DEFINE_CONN_N = 15;
constexpr uint16_t DEFINE_ROLE = 25;
constexpr uint16_t DEFINE_CHOIX = 28;

// Link tables: 4-byte handles, 4096 per chunk, growth step 4. The
// relations' occurrence tables grow by larger steps (they only grow at
// the end and are often large); the step does not change their contents.
constexpr uint16_t LINK_PER_CHUNK = 4096;
constexpr uint16_t LINK_GROWTH = 4;
constexpr uint16_t REL_GROWTH = 64;

// Tables up to this size are searched linearly.
constexpr int32_t INDEX_THRESHOLD = 48;

// ---- Position index of large tables ---------------------------------------

struct pos_index {
  int32_t count = 0;                // the table's count the index describes
  uint32_t next_seq = 0;            // insertion number of the next append
  std::vector<int32_t> fen;         // Fenwick tree over insertion numbers (1-based)
  std::unordered_map<uint32_t, std::vector<uint32_t>> seqs;  // handle -> live insertion numbers, ascending

  void grow(uint32_t need) {
    if (need < fen.size()) return;
    size_t n = std::max<size_t>(64, fen.size());
    while (n <= need) n *= 2;
    // Rebuild the tree at the new size from the live numbers.
    std::vector<int32_t> live(n, 0);
    for (auto &kv : seqs)
      for (uint32_t s : kv.second) live[s + 1] = 1;
    fen.assign(n, 0);
    for (size_t i = 1; i < n; ++i) {
      fen[i] += live[i];
      size_t j = i + (i & (~i + 1));
      if (j < n) fen[j] += fen[i];
    }
  }
  void add(uint32_t seq, int32_t d) {
    for (size_t i = seq + 1; i < fen.size(); i += i & (~i + 1)) fen[i] += d;
  }
  // Live elements with a smaller insertion number.
  int32_t before(uint32_t seq) const {
    int32_t r = 0;
    for (size_t i = seq; i > 0; i -= i & (~i + 1)) r += fen[i];
    return r;
  }
  void append(uint32_t h) {
    grow(next_seq + 1);
    uint32_t s = next_seq++;
    add(s, 1);
    seqs[h].push_back(s);
    ++count;
  }
};

std::unordered_map<mm_handle, pos_index> g_index;

void index_build(mm_handle t, pos_index *ix) {
  *ix = pos_index();
  int32_t n = tab_count(t);
  std::vector<uint32_t> all(size_t(n) + 1);
  if (n) tab_read(t, 0, all.data(), n);
  ix->grow(uint32_t(n) + 1);
  for (int32_t i = 0; i < n; ++i) ix->append(all[size_t(i)]);
}

// Removes the first element equal to h from table t; returns the new count
// (unchanged when h is not in t).
int32_t table_remove_first(mm_handle t, uint32_t h) {
  int32_t n = tab_count(t);
  if (n <= INDEX_THRESHOLD) {
    g_index.erase(t);
    return tab_remove_value(t, &h);
  }
  auto found = g_index.find(t);
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (found == g_index.end() || found->second.count != n) {
      pos_index &ix = g_index[t];
      index_build(t, &ix);
      found = g_index.find(t);
    }
    pos_index &ix = found->second;
    auto s = ix.seqs.find(h);
    if (s == ix.seqs.end() || s->second.empty()) {
      if (attempt == 0) { found = g_index.end(); continue; }  // rebuild once, then believe it
      return n;
    }
    uint32_t seq = s->second.front();
    int32_t pos = ix.before(seq);
    uint32_t at = 0;
    if (pos < n) tab_read(t, pos, &at, 1);
    if (at != h) { found = g_index.end(); continue; }
    // The index and the table agree: take it out of both.
    int32_t left = tab_delete(t, pos, 1);
    s->second.erase(s->second.begin());
    if (s->second.empty()) ix.seqs.erase(s);
    ix.add(seq, -1);
    ix.count = left;
    return left;
  }
  g_index.erase(t);
  return tab_remove_value(t, &h);
}

// Appends h to table t, keeping its index (when it has one) up to date.
void table_append(mm_handle t, uint32_t h) {
  auto found = g_index.find(t);
  int32_t before = found != g_index.end() ? tab_count(t) : 0;
  tab_insert(t, -1, &h, 1);
  if (found != g_index.end()) {
    if (found->second.count == before)
      found->second.append(h);
    else
      g_index.erase(found);
  }
}

void table_destroy(mm_handle t) {
  g_index.erase(t);
  tab_destroy(t);
}

mm_handle table_new(uint16_t growth) {
  mm_handle t = 0;
  tab_create(&t, 0, 4, LINK_PER_CHUNK, growth);
  g_index.erase(t);  // a recycled handle number
  return t;
}

// ---- Records ----------------------------------------------------------------

// A lock of an occurrence record, pinned, released at scope end.
struct rec_lock {
  mm_handle h;
  uint8_t *rec;
  int16_t modified = 0;
  explicit rec_lock(mm_handle occ) : h(occ), rec(static_cast<uint8_t *>(*mm_lock(occ, 1))) {}
  ~rec_lock() { mm_unlock(h, modified); }
  rec_lock(const rec_lock &) = delete;
  rec_lock &operator=(const rec_lock &) = delete;
};

uint16_t slot_bit(uint32_t comp, uint32_t off) {
  uint32_t total = sc16(comp, COMP::longueur_totale);
  return uint16_t((total - off) / 4 - 1);
}

uint8_t *slot_bits(uint8_t *rec, uint32_t comp) { return rec + sc16(comp, COMP::longueur_totale); }

// A stored reference: a connector attribute with its pm_cle companion.
bool is_stored_reference(uint32_t attr) {
  return schema_ptr_in_table(attr, T_ATTR) && (sc16(attr, ATTR::sequence) & BD_SEQ_CONNECTOR) &&
         !(sc16(attr, ATTR::sequence) & BD_SEQ_LINK_ONLY) && sc32(attr, ATTR::pm_cle) != 0;
}

// The current value of a stored reference in a record (0 when NULL).
uint32_t stored_reference(const uint8_t *rec, uint32_t comp, uint32_t attr) {
  uint16_t seq = sc16(attr, ATTR::sequence);
  uint16_t si = bd_attr_state_index(seq);
  uint32_t state_at = BD_REC_HEADER + 2u * sc16(comp, COMP::longueur_data) + si;
  if (si != 0x1FF && (rec[state_at] & 1)) return 0;
  return bd_rd32(rec, BD_REC_HEADER + sc16(attr, ATTR::offset));
}

// The attribute on the other side of a direction: its opposite's pmattr,
// or the role attribute of the opposite's directed collection.
uint32_t opposite_attr(uint32_t dir) {
  uint32_t opp = sc32(dir, DIR::pmdir_dest);
  if (!opp) return 0;
  if (uint32_t a = sc32(opp, DIR::pmattr)) return a;
  uint32_t cd = sc32(opp, DIR::pmcoll_dir);
  return cd ? sc32(cd, COLL_DIR::pmattr_role) : 0;
}

bool occ_given(const bd_value *occ) { return occ && !occ->null1 && occ->h1() != 0; }

}  // namespace

// ---- Slots --------------------------------------------------------------------

// Adds occ to owner's slot of attr_or_comp (a link attribute), or with owner
// 0 to the occurrence table of the relation attr_or_comp. 1 when the slot
// was empty.
int bd_link_add(mm_handle owner, uint32_t attr_or_comp, mm_handle occ) {
  if (!owner) {
    mm_handle *cell = bd_rel_occ_table(attr_or_comp);
    int was_empty = *cell == 0 || tab_count(*cell) == 0;
    if (!*cell) {
      mm_handle t = table_new(REL_GROWTH);
      bd_rel_occ_table(attr_or_comp)[0] = t;
    }
    table_append(*bd_rel_occ_table(attr_or_comp), occ);
    return was_empty;
  }
  rec_lock r(owner);
  uint32_t comp = bd_rd32(r.rec, BD_REC_RELATION);
  uint32_t off = sc16(attr_or_comp, ATTR::offset);
  uint16_t bit = slot_bit(comp, off);
  uint32_t cur = bd_rd32(r.rec, off);
  int was_empty = cur == 0;
  if (!bits_get(slot_bits(r.rec, comp), bit)) {
    if (cur == 0) {
      bd_wr32(r.rec, off, occ);
      r.modified = 1;
      return 1;
    }
    // A second link: the slot becomes a table holding the first one.
    mm_handle t = table_new(LINK_GROWTH);
    err_code e = err_protect([&] { table_append(t, cur); });
    if (e) {
      table_destroy(t);
      err_raise(e);
    }
    bd_wr32(r.rec, off, t);
    bits_set(slot_bits(r.rec, comp), bit, 1);
    r.modified = 1;
    cur = t;
  } else if (cur == 0) {
    cur = table_new(LINK_GROWTH);
    bd_wr32(r.rec, off, cur);
    r.modified = 1;
  }
  table_append(cur, occ);
  return was_empty;
}

// Removes occ from owner's slot (or the relation's table with owner 0).
// 1 when the relation table became empty (owner 0) or when the slot held a
// single handle.
int bd_link_remove(mm_handle owner, uint32_t attr_or_comp, mm_handle occ) {
  if (!owner) {
    mm_handle t = *bd_rel_occ_table(attr_or_comp);
    if (!t) return 0;
    if (table_remove_first(t, occ) != 0) return 0;
    table_destroy(t);
    bd_rel_occ_table(attr_or_comp)[0] = 0;
    return 1;
  }
  rec_lock r(owner);
  uint32_t comp = bd_rd32(r.rec, BD_REC_RELATION);
  uint32_t off = sc16(attr_or_comp, ATTR::offset);
  uint16_t bit = slot_bit(comp, off);
  uint32_t cur = bd_rd32(r.rec, off);
  if (bits_get(slot_bits(r.rec, comp), bit)) {
    int32_t left = table_remove_first(cur, occ);
    if (left <= 1) {
      uint32_t last = 0;
      if (left == 1) tab_read(cur, 0, &last, 1);
      table_destroy(cur);
      bd_wr32(r.rec, off, last);
      bits_set(slot_bits(r.rec, comp), bit, 0);
      r.modified = 1;
    }
    return 0;
  }
  if (cur == 0) return 0;
  if (cur == occ) {
    bd_wr32(r.rec, off, 0);
    r.modified = 1;
  }
  return 1;
}

// Number of handles in the slot (a stored reference counts as a slot of
// at most one handle).
int32_t bd_link_slot_count(mm_handle owner, uint32_t attr_or_comp) {
  if (!owner) {
    mm_handle t = *bd_rel_occ_table(attr_or_comp);
    return t ? tab_count(t) : 0;
  }
  rec_lock r(owner);
  uint32_t comp = bd_rd32(r.rec, BD_REC_RELATION);
  if (is_stored_reference(attr_or_comp)) return stored_reference(r.rec, comp, attr_or_comp) ? 1 : 0;
  uint32_t off = sc16(attr_or_comp, ATTR::offset);
  uint32_t cur = bd_rd32(r.rec, off);
  if (bits_get(slot_bits(r.rec, comp), slot_bit(comp, off))) return cur ? tab_count(cur) : 0;
  return cur ? 1 : 0;
}

// True when a is a relation of the current schema (an entry of its COMP table).
static bool is_current_relation(uint32_t a) {
  const schema_table_desc *d = schema_table_desc_of(schema_current_handle(), T_COMP);
  return d && d->size && a >= d->first && (a - d->first) % d->size == 0 && (a - d->first) / d->size < d->count;
}

// The link count of an occurrence value, also stored in *out. Without an
// occurrence, a relation counts its occurrences in the current instance and a
// link attribute counts 0.
int32_t bd_link_count(const bd_value *occ, uint32_t attr, uint32_t *out) {
  int32_t n = occ_given(occ) ? bd_link_slot_count(occ->h1(), attr)
              : is_current_relation(attr) ? bd_link_slot_count(0, attr)
                                          : 0;
  if (out) *out = uint32_t(n);
  return n;
}

// The table bit of the slot at slot_offset of a record of relation comp.
int bd_link_slot_is_table(const uint8_t *record, uint32_t slot_offset, uint32_t comp) {
  return bits_get(record + sc16(comp, COMP::longueur_totale), slot_bit(comp, slot_offset));
}

uint16_t bd_link_slot_bit(uint32_t comp, uint32_t slot_offset) { return slot_bit(comp, slot_offset); }

void bd_link_slot_set_table(uint8_t *record, uint32_t slot_offset, uint32_t comp, int is_table) {
  bits_set(record + sc16(comp, COMP::longueur_totale), slot_bit(comp, slot_offset), is_table ? 1 : 0);
}

void bd_link_forget_table(mm_handle table) { g_index.erase(table); }

void bd_link_forget_all() { g_index.clear(); }

// ---- Cursors --------------------------------------------------------------------

// Opens c over a slot, an index or a relation's occurrences (see bd.h);
// returns its flags.
uint16_t bd_link_open(bd_link_cursor *c, uint16_t flags, const bd_value *occ, uint32_t arg, bd_value *out) {
  out->domain = bd_domain(DEFINE_CONN_1);
  out->null1 = 0;
  c->out = out;
  c->handle = 0;
  flags &= uint16_t(~(BD_LINK_SINGLE | BD_LINK_DELIVERED | BD_LINK_OPEN));
  bool single = false;
  if (flags & BD_LINK_INDEX) {
    if (occ_given(occ)) {
      rec_lock r(occ->h1());
      uint32_t comp = bd_rd32(r.rec, BD_REC_RELATION);
      uint32_t off = sc16(arg, COLL::offset);
      c->handle = bd_rd32(r.rec, off);
      single = !bd_link_slot_is_table(r.rec, off, comp);
    } else if (occ || sc32(arg, COLL::pmdir_tri)) {
      single = true;  // a NULL owner, or a directed index without one: nothing linked
    } else {
      c->handle = *bd_rel_cell(sc32(arg, COLL::pmcomp), sc16(arg, COLL::offset));
    }
  } else if (occ_given(occ)) {
    rec_lock r(occ->h1());
    uint32_t comp = bd_rd32(r.rec, BD_REC_RELATION);
    if (is_stored_reference(arg)) {
      c->handle = stored_reference(r.rec, comp, arg);
      single = true;
    } else if (!schema_ptr_in_table(arg, T_ATTR)) {
      single = true;  // not a link attribute: nothing linked
    } else {
      uint32_t off = sc16(arg, ATTR::offset);
      c->handle = bd_rd32(r.rec, off);
      single = !bd_link_slot_is_table(r.rec, off, comp);
    }
  } else if (!occ && schema_ptr_in_table(arg, T_COMP)) {
    c->handle = *bd_rel_occ_table(arg);
  } else {
    single = true;  // a NULL occurrence: nothing linked
  }
  if (single || !c->handle) {
    flags |= BD_LINK_SINGLE;
    out->set_h1(c->handle);
  } else if (flags & BD_LINK_BACKWARDS) {
    tab_riter_open(&c->it, c->handle, out->data1);
  } else {
    tab_iter_open(&c->it, c->handle, out->data1);
  }
  flags |= BD_LINK_OPEN;
  c->flags = flags;
  return flags;
}

// Delivers the next occurrence into the cursor's out value; nonzero while
// a row is delivered.
int bd_link_next(bd_link_cursor *c) {
  bd_value *out = c->out;
  if (c->flags & BD_LINK_SINGLE) {
    if (!(c->flags & BD_LINK_DELIVERED) && c->handle) {
      out->set_h1(c->handle);
      out->null1 = 0;
      c->flags |= BD_LINK_DELIVERED;
      return 1;
    }
  } else if (c->flags & BD_LINK_OPEN) {
    bool back = c->flags & BD_LINK_BACKWARDS;
    while (back ? tab_riter_next(&c->it) : tab_iter_next(&c->it)) {
      if (c->skip) {
        mm_handle h = out->h1();
        const uint8_t *rec = static_cast<const uint8_t *>(mm_deref(h, 0));
        uint16_t st = bd_rd16(rec, BD_REC_STATUS);
        uint16_t low = st & 0x7FFF;
        if ((st & BD_STATUS_DELETING) || low == BD_DETRUIRE || low == ST_AD_IN_SUB_LOG || low == ST_AD_IN_LOG)
          continue;
      }
      out->null1 = 0;
      c->flags |= BD_LINK_DELIVERED;
      return 1;
    }
  }
  if ((c->flags & BD_LINK_OUTER) && !(c->flags & BD_LINK_DELIVERED)) {
    out->null1 = 1;
    c->flags |= BD_LINK_DELIVERED;
    return 1;
  }
  return 0;
}

// Closes the cursor (its table iterator when it has one).
void bd_link_close(bd_link_cursor *c) {
  if ((c->flags & BD_LINK_OPEN) && !(c->flags & BD_LINK_SINGLE)) {
    if (c->flags & BD_LINK_BACKWARDS)
      tab_riter_close(&c->it);
    else
      tab_iter_close(&c->it);
  }
  c->flags &= uint16_t(~(BD_LINK_DELIVERED | BD_LINK_OPEN));
}

// ---- Occurrence states --------------------------------------------------------------

// 0 none (NULL, stale, or deleted), 1 live, 2 deleted but still marked.
int bd_occ_state(const bd_value *occ) {
  if (!occ_given(occ)) return 0;
  mm_handle h = occ->h1();
  uint32_t comp = 0;
  uint16_t status = 0;
  err_code e = err_protect([&] {
    if (mm_size(h) < BD_REC_HEADER) return;
    const uint8_t *rec = static_cast<const uint8_t *>(mm_deref(h, 0));
    comp = bd_rd32(rec, BD_REC_RELATION);
    status = bd_rd16(rec, BD_REC_STATUS);
  });
  if (e || !comp || !schema_ptr_in_table(comp, T_COMP)) return 0;
  uint16_t low = status & 0x7FFF;
  if (low == BD_DETRUIRE || low == ST_AD_IN_SUB_LOG || low == ST_AD_IN_LOG)
    return (status & BD_STATUS_DELETING) ? 2 : 0;
  return 1;
}

// 1 when the occurrence is in the change log.
int bd_occ_is_logged(const bd_value *occ) {
  if (!occ_given(occ)) return 0;
  const uint8_t *rec = static_cast<const uint8_t *>(mm_deref(occ->h1(), 0));
  return bd_rd32(rec, BD_REC_NEXT_LOG) != BD_NO_LINK;
}

// The limits of a link attribute; 0 when they depend on a NULL type
// attribute.
int bd_occ_link_limits(bd_link_limits *out, const bd_value *occ, uint32_t attr) {
  *out = bd_link_limits();
  uint32_t type = sc32(attr, ATTR::pmtype);
  out->define = type ? sc16(type, TYPE::define) : 0;
  out->link_only = sc32(attr, ATTR::pm_cle) == 0;
  if (out->define == DEFINE_CONN_1 || out->define == DEFINE_CONN_N) {
    uint32_t dir = sc32(attr, ATTR::pmdir);
    if (!dir) return 1;
    if (uint32_t cd = sc32(dir, DIR::pmcoll_dir)) {
      out->min = sc16(cd, COLL_DIR::min);
      out->max = sc16(cd, COLL_DIR::max);
      out->opposite = sc32(cd, COLL_DIR::pmattr_role);
    } else {
      // The attribute's own direction bounds its count (the schema states
      // "a t has at most two u" on t_u, and preparation derives the
      // cardinality bits from the same numbers); the opposite direction
      // gives the attribute on the other side.
      out->min = sc16(dir, DIR::card_min);
      out->max = sc16(dir, DIR::card_max);
      out->opposite = opposite_attr(dir);
    }
    return 1;
  }
  if (out->define == DEFINE_ROLE || out->define == DEFINE_CHOIX) {
    uint32_t group = sc32(attr, ATTR::pmcoll_dir_role);
    uint32_t type_attr = group ? sc32(group, COLL_DIR::pmattr_type) : 0;
    if (!type_attr || !occ_given(occ)) return 0;
    // The type attribute's current value, read from the record.
    uint32_t id = 0;
    {
      rec_lock r(occ->h1());
      uint32_t comp = bd_rd32(r.rec, BD_REC_RELATION);
      uint16_t seq = sc16(type_attr, ATTR::sequence);
      uint16_t si = bd_attr_state_index(seq);
      if (!(seq & BD_SEQ_STORED) || si == 0x1FF) return 0;
      if (r.rec[BD_REC_HEADER + 2u * sc16(comp, COMP::longueur_data) + si] & 1) return 0;
      uint32_t ttype = sc32(type_attr, ATTR::pmtype);
      uint16_t width = ttype ? sc16(ttype, TYPE::longueur) : 4;
      std::memcpy(&id, r.rec + BD_REC_HEADER + sc16(type_attr, ATTR::offset), width >= 4 ? 4 : width);
    }
    // The group's direction that starts at the target holds the target's
    // link attribute (the opposite); its opposite, the link attribute's
    // direction towards that relation, gives the bounds.
    uint32_t at_target = schema_role_direction(attr, schema_relation_by_id(id));
    if (uint32_t dir = at_target ? sc32(at_target, DIR::pmdir_dest) : 0) {
      out->min = sc16(dir, DIR::card_min);
      out->max = sc16(dir, DIR::card_max);
      out->opposite = sc32(at_target, DIR::pmattr);
    }
    return 1;
  }
  return 1;
}

// Procedure 50, the comparison of type CONN_1: 0 when the two handles are
// equal, else 1.
int cmp_conn_1(const void *a, const void *b) {
  uint32_t x, y;
  std::memcpy(&x, a, 4);
  std::memcpy(&y, b, 4);
  return x == y ? 0 : 1;
}
