// The log walk (one walk state for the engine), the attribute iteration
// over a logged occurrence, value pairs read from the walk or from any
// occurrence, and the inversion of the change log on which rollback, undo
// and redo rest.
//
// The walk keeps its current record pinned, so that callers may read the
// area pointers of the walk state across calls that allocate. Walks do not
// file the key indexes by themselves: the engine core sets the link update
// flag to 1 around the one walk that files (the commit's), and the walk then
// runs the index maintenance for every occurrence it passes.
#include "db/bd.h"
#include "db/bd_core_internal.h"

using namespace schema_col;
using namespace bd_core;

bd_log_walk_state bd_walk;
int16_t bd_walk_attrs_open = 0;

namespace {

inline int state_class(uint8_t s) { return (s >> 2) & 3; }

// Makes h the walk's current occurrence (pinned) with its record pointers.
void walk_take(mm_handle h) {
  uint8_t *rec = static_cast<uint8_t *>(*mm_lock(h, 1));
  const uint32_t comp = rec_comp(rec);
  const uint32_t ld = comp_ld(comp);
  bd_walk.current = h;
  bd_walk.record = rec;
  bd_walk.relation = comp;
  bd_walk.cur_area = rec + BD_REC_HEADER;
  bd_walk.old_area = rec + BD_REC_HEADER + ld;
  bd_walk.state = rec + BD_REC_HEADER + 2 * ld;
  bd_walk.occurrence.domain = bd_domain(DEF_CONN_1);
  bd_walk.occurrence.null1 = 0;
  bd_walk.occurrence.set_h1(h);
}

void walk_drop() {
  if (!bd_walk.current) return;
  mm_handle h = bd_walk.current;
  bd_walk.current = 0;
  bd_walk.record = nullptr;
  bd_walk.cur_area = bd_walk.old_area = bd_walk.state = nullptr;
  mm_unlock(h, 1);
}

// The value pair of a stored attribute from a record's areas.
int fill_pair(const uint8_t *rec, uint32_t comp, uint32_t attr, bd_value *out) {
  const uint32_t type = attr_type(attr);
  *out = bd_value();
  out->domain = type;
  const uint16_t seq = attr_seq(attr);
  if (!(seq & BD_SEQ_STORED)) return 1;
  const uint32_t ld = comp_ld(comp);
  const uint8_t s = rec[BD_REC_HEADER + 2 * ld + bd_attr_state_index(seq)];
  const uint16_t w = type_width(type);
  const uint8_t *cur = rec + BD_REC_HEADER + attr_off(attr);
  out->change = int16_t((s & 0x20) ? 2 : state_class(s) - 1);
  out->null1 = s & 1;
  if (!out->null1) std::memcpy(out->data1, cur, w);
  if (out->change != 0) {
    out->null2 = (s >> 1) & 1;
    if (!out->null2) std::memcpy(out->data2, cur + ld, w);
  } else {
    out->null2 = out->null1;
    if (!out->null2) std::memcpy(out->data2, cur, w);
  }
  return out->null1;
}

}  // namespace

// ---- The walk ----------------------------------------------------------------

// Starts a walk over the log (the sub-log in the commit phase).
bd_log_walk_state *bd_log_walk_begin() {
  // A walk begun inside another replaces it: the other's occurrence is let go.
  walk_drop();
  bd_walk.pair_ptr = &bd_walk.pair;
  if (bd_committing) {
    bd_walk.next = bd_ws.sublog_head;
    bd_ws.sublog_head = 0;
  } else {
    bd_walk.next = bd_ws.log_head;
  }
  return &bd_walk;
}

// Finishes the current occurrence and delivers the next one (1), or 0 at
// the end.
int bd_log_walk_next() {
  for (;;) {
    // 1. Finish the current occurrence.
    if (bd_walk.current) {
      if (bd_ws.link_update == 1) {
        bd_ws.tx_filed = true;
        bd_index_maintain();
      }
      if (bd_committing && bd_walk.record) bd_wr32(bd_walk.record, BD_REC_NEXT_SUB, BD_NO_LINK);
      walk_drop();
    }
    // 2. In the commit phase the changes made meanwhile form the next batch.
    if (bd_committing && bd_walk.next == 0) {
      bd_walk.next = bd_ws.sublog_head;
      bd_ws.sublog_head = 0;
    }
    // 3. The end.
    if (bd_walk.next == 0) return 0;
    // 4. The next member.
    const mm_handle h = bd_walk.next;
    walk_take(h);
    uint8_t *rec = bd_walk.record;
    const uint16_t status = rec_status(rec);
    const uint16_t low = status & 0x7FFF;
    bd_walk.next = bd_rd32(rec, bd_committing ? BD_REC_NEXT_SUB : BD_REC_NEXT_LOG);
    bool deliver = false;
    if (low < 38) {
      bd_walk.status = low;
      deliver = true;
    } else if (low == ST_AD_IN_LOG) {
      // Delivered once as deleted. It becomes "added and deleted in the
      // sub-log" so that later walks skip it and the log reset still
      // frees it as a deleted record.
      bd_walk.status = BD_DETRUIRE;
      bd_wr16(rec, BD_REC_STATUS, uint16_t((status & BD_STATUS_DELETING) | ST_AD_IN_SUB_LOG));
      deliver = true;
    } else {
      bd_walk.status = NO_STATUT;
    }
    if (deliver) return 1;
  }
}

// Ends the walk; a committing walk stopped before its end raises 256.
void bd_log_walk_end() {
  walk_drop();
  if (bd_ws.link_update == 1) bd_log_clear_sublog_marks();
  if (bd_committing && bd_walk.next != 0) {
    bd_walk.next = 0;
    err_raise(BD_ERR_GENERAL);
  }
  bd_walk.next = 0;
}

// Every member of the sub-log leaves it.
void bd_log_clear_sublog_marks() {
  mm_handle h = bd_ws.sublog_head;
  bd_ws.sublog_head = 0;
  while (h) {
    uint8_t *rec = static_cast<uint8_t *>(*mm_lock(h, 0));
    mm_handle next = bd_rd32(rec, BD_REC_NEXT_SUB);
    bd_wr32(rec, BD_REC_NEXT_SUB, BD_NO_LINK);
    mm_unlock(h, 1);
    h = next == BD_NO_LINK ? 0 : next;
  }
}

// ---- Attribute iteration ---------------------------------------------------------

// Starts the attribute iteration over the current occurrence.
void bd_log_attrs_begin() {
  bd_walk_attrs_open = 1;
  bd_walk.attr_pos = 0;
  bd_walk.attr_count = sc_list(bd_walk.relation, COMP::ppmattr).count;
  bd_walk.remaining = bd_walk.attr_count;
  bd_walk.state_pos = -1;
}

void bd_core::walk_attrs_restart() { bd_log_attrs_begin(); }

// The next changed stored attribute with its value pair (1), 0 at the end.
int bd_log_attrs_next() {
  if (!bd_walk.current) return 0;
  const sc_list_view list = sc_list(bd_walk.relation, COMP::ppmattr);
  while (bd_walk.remaining > 0 && bd_walk.attr_pos < list.count) {
    const uint32_t attr = list[bd_walk.attr_pos++];
    bd_walk.remaining--;
    const uint16_t seq = attr_seq(attr);
    if (!(seq & BD_SEQ_STORED)) continue;
    const uint16_t si = bd_attr_state_index(seq);
    bd_walk.state_pos = si;
    uint8_t *s = bd_walk.state + si;
    const uint32_t type = attr_type(attr);
    const uint16_t off = attr_off(attr);
    int16_t change;
    if (bd_committing) {
      if (!(*s & 0x10)) continue;
      *s &= uint8_t(~0x10);
      if (*s & 0x20) {
        int r = bd_value_compare_typed(type, *s & 1, (*s >> 1) & 1, bd_walk.cur_area + off, bd_walk.old_area + off);
        *s = uint8_t((*s & ~0x0C) | ((r + 1) << 2));
        change = 2;
      } else {
        change = int16_t(state_class(*s) - 1);
      }
    } else {
      change = int16_t(state_class(*s) - 1);
      if (change == 0) continue;
    }
    const uint16_t w = type_width(type);
    bd_walk.attribute = attr;
    bd_value &p = bd_walk.pair;
    p = bd_value();
    p.change = change;
    p.domain = type;
    p.null1 = *s & 1;
    if (!p.null1) std::memcpy(p.data1, bd_walk.cur_area + off, w);
    p.null2 = (*s >> 1) & 1;
    if (!p.null2) std::memcpy(p.data2, bd_walk.old_area + off, w);
    return 1;
  }
  bd_walk.remaining = 0;
  return 0;
}

// Ends the attribute iteration.
void bd_log_attrs_end() { bd_walk_attrs_open = 0; }

// ---- Value pairs -------------------------------------------------------------------

// The value pair of a stored attribute of the walk's current occurrence;
// returns the current value's NULL flag.
int bd_log_attr_value(uint32_t attr, bd_value *out) {
  if (!bd_walk.current) {
    *out = bd_value();
    out->domain = attr_type(attr);
    return 1;
  }
  return fill_pair(bd_walk.record, bd_walk.relation, attr, out);
}

// The same for any occurrence.
int bd_occ_attr_values(const bd_value *occ, uint32_t attr, bd_value *out) {
  const mm_handle h = occ->h1();
  const uint8_t *rec = static_cast<const uint8_t *>(*mm_lock(h, 0));
  int r = fill_pair(rec, rec_comp(rec), attr, out);
  mm_unlock(h, 0);
  return r;
}

// ---- Inversion ---------------------------------------------------------------------

namespace {

void swap_bytes(uint8_t *a, uint8_t *b, uint16_t n) {
  uint8_t t[16];
  std::memcpy(t, a, n);
  std::memcpy(a, b, n);
  std::memcpy(b, t, n);
}

void invert_occurrence(mm_handle h) {
  rec_pin r(h);
  uint8_t *rec = r.p;
  const uint32_t comp = rec_comp(rec);
  const uint32_t ld = comp_ld(comp);
  // a. Table membership.
  const uint16_t status = rec_status(rec);
  const uint16_t low = status & 0x7FFF;
  if (low == BD_AJOUTER) {
    bd_wr16(rec, BD_REC_STATUS, uint16_t((status & BD_STATUS_DELETING) | BD_DETRUIRE));
    bd_link_remove(0, comp, h);
  } else if (low == BD_DETRUIRE) {
    bd_wr16(rec, BD_REC_STATUS, uint16_t((status & BD_STATUS_DELETING) | BD_AJOUTER));
    bd_link_add(0, comp, h);
  }
  // b. Values and NULL bits of every changed attribute.
  uint8_t *states = rec + BD_REC_HEADER + 2 * ld;
  for (uint32_t attr : sc_list(comp, COMP::ppmattr)) {
    const uint16_t seq = attr_seq(attr);
    if (!(seq & BD_SEQ_STORED)) continue;
    uint8_t *s = states + bd_attr_state_index(seq);
    if (state_class(*s) == 1) continue;
    const uint32_t type = attr_type(attr);
    const uint16_t w = type_width(type);
    uint8_t *cur = rec + BD_REC_HEADER + attr_off(attr);
    uint8_t *old = cur + ld;
    const int cn = *s & 1, on = (*s >> 1) & 1;
    const uint32_t parent = attr_compound(attr);
    if (type_is_compose(type)) {
      // A compound's bytes are its components' values, meaningful even
      // while it is NULL (partly NULL): they are exchanged whole.
      swap_bytes(cur, old, w);
    } else if (parent) {
      // A component moves with its compound, unless the compound counts as
      // unchanged (NULL before and after): then it moves by itself.
      const uint8_t ps = states[bd_attr_state_index(attr_seq(parent))];
      if (state_class(ps) == 1) swap_bytes(cur, old, w);
    } else if (!cn && !on) {
      swap_bytes(cur, old, w);
    } else if (cn && !on) {
      std::memcpy(cur, old, w);
    } else if (!cn && on) {
      std::memcpy(old, cur, w);
    }
    *s = uint8_t((*s & ~0x03) | on | (cn << 1));
    if (sc32(attr, ATTR::pm_cle)) {
      mm_handle was = 0, now = 0;
      if (!cn) std::memcpy(&was, old, 4);
      if (!on) std::memcpy(&now, cur, 4);
      if (was != now) ref_maintain(h, comp, attr, was, now, false);
    }
  }
}

}  // namespace

// Swaps the current and log-start states of every logged occurrence
// (membership, values, NULL bits, links); with update_indexes the key
// indexes follow. Inverting twice gives the start back.
void bd_log_invert(int update_indexes) {
  // 1. The walk lets its occurrence go.
  walk_drop();
  // 2. Every member of the log.
  for (mm_handle h = bd_ws.log_head; h;) {
    invert_occurrence(h);
    const uint8_t *rec = static_cast<const uint8_t *>(*mm_lock(h, 0));
    mm_handle next = bd_rd32(rec, BD_REC_NEXT_LOG);
    mm_unlock(h, 0);
    h = next == BD_NO_LINK ? 0 : next;
  }
  // 3. The indexes follow (with no sub-log marks left over: the index
  // search reads a mark as "already filed").
  if (update_indexes) {
    bd_log_clear_sublog_marks();
    for (mm_handle h = bd_ws.log_head; h;) {
      walk_take(h);
      bd_walk.status = rec_status(bd_walk.record) & 0x7FFF;
      mm_handle next = bd_rd32(bd_walk.record, BD_REC_NEXT_LOG);
      bd_index_maintain();
      walk_drop();
      h = next == BD_NO_LINK ? 0 : next;
    }
  }
  // 4. Sub-log marks cleared.
  bd_log_clear_sublog_marks();
}
