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
#include <unordered_map>
#include <utility>
#include <vector>

#include "db/bd.h"
#include "db/bd_core_internal.h"

using namespace schema_col;
using namespace bd_core;

bd_log_walk_state bd_walk;
int16_t bd_walk_attrs_open = 0;

namespace {

inline int state_class(uint8_t s) { return (s >> 2) & 3; }

// The after-commit notification's walk. While hook 33 runs, the walk
// begun for it (outside the commit phase) is marked; when it reaches the
// end of the log it goes on with the changes made meanwhile, in batches
// (newest first), as the commit phase does with its sub-logs. A walk begun
// while it is under way, and the commit of a transaction begun by one of
// its callbacks, save it and restore it afterwards, so that it runs to its
// end whatever the callbacks do.
struct followup_item {
  mm_handle h;
  bool occ_event;
};
struct notify_walk {
  bool pending = false;        // the next walk begun is the notification's
  bool in_walk = false;        // bd_walk holds the notification's walk now
  bool batch = false;          // delivering the changes made meanwhile
  bool full_attrs = false;     // the current batch member is delivered whole
  std::vector<followup_item> items;
  size_t pos = 0;
};
notify_walk g_nw;
std::vector<followup_item> g_queue;   // changes made since the last batch

struct saved_walk {
  bd_log_walk_state st;
  int16_t attrs_open;
  bool notify;
  bool by_begin;
};
std::vector<saved_walk> g_stack;

// The next batch: the queued changes, newest first, one entry per
// occurrence.
void take_batch() {
  std::vector<followup_item> q;
  q.swap(g_queue);
  std::unordered_map<mm_handle, size_t> at;
  g_nw.items.clear();
  for (auto it = q.rbegin(); it != q.rend(); ++it) {
    auto f = at.find(it->h);
    if (f != at.end()) {
      g_nw.items[f->second].occ_event |= it->occ_event;
      continue;
    }
    at.emplace(it->h, g_nw.items.size());
    g_nw.items.push_back(*it);
  }
  g_nw.pos = 0;
  g_nw.batch = true;
}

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
  // Unchanged (also written back to its log-start value): change state 0.
  out->change = int16_t(state_class(s) == 1 ? 0 : (s & 0x20) ? 2 : state_class(s) - 1);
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

// ---- The notification's walk and saved walks -------------------------------

void bd_core::walk_notify_expect() { g_nw.pending = true; }

void bd_core::walk_notify_done() {
  g_nw = notify_walk();
  g_queue.clear();
}

void bd_core::walk_followup_note(mm_handle h, bool occ_event) { g_queue.push_back({h, occ_event}); }

void bd_core::walk_push() {
  g_stack.push_back({bd_walk, bd_walk_attrs_open, g_nw.in_walk, false});
  g_nw.in_walk = false;
  bd_walk = bd_log_walk_state();
  bd_walk.pair_ptr = &bd_walk.pair;
  bd_walk_attrs_open = 0;
}

void bd_core::walk_pop() {
  if (g_stack.empty()) return;
  walk_drop();
  saved_walk w = g_stack.back();
  g_stack.pop_back();
  bd_walk = w.st;
  bd_walk.pair_ptr = &bd_walk.pair;
  bd_walk_attrs_open = w.attrs_open;
  g_nw.in_walk = w.notify;
}

void bd_core::walk_stack_release() {
  for (saved_walk &w : g_stack)
    if (w.st.current) mm_unlock(w.st.current, 1);
  g_stack.clear();
  g_nw = notify_walk();
  g_queue.clear();
}

size_t bd_core::walk_stack_size() { return g_stack.size(); }

// Starts a walk over the log (the sub-log in the commit phase).
bd_log_walk_state *bd_log_walk_begin() {
  if (g_nw.in_walk) {
    // The notification's walk is kept and comes back when this one ends.
    walk_push();
    g_stack.back().by_begin = true;
  } else {
    // A walk begun inside another replaces it: the other's occurrence is let go.
    walk_drop();
  }
  bd_walk.pair_ptr = &bd_walk.pair;
  bd_walk.occ_event = 1;
  if (g_nw.pending && !bd_committing) {
    g_nw.pending = false;
    g_nw.in_walk = true;
    g_nw.batch = false;
  }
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
    // 2'. The notification's walk goes on with the changes its callbacks
    // made, batch by batch.
    if (g_nw.in_walk && !bd_committing && bd_walk.next == 0) {
      if ((!g_nw.batch || g_nw.pos >= g_nw.items.size()) && !g_queue.empty()) take_batch();
      if (!g_nw.batch || g_nw.pos >= g_nw.items.size()) return 0;
      const followup_item it = g_nw.items[g_nw.pos++];
      walk_take(it.h);
      uint8_t *rec = bd_walk.record;
      const uint16_t status = rec_status(rec);
      const uint16_t low = status & 0x7FFF;
      bool occ_event = it.occ_event;
      bool deliver = true;
      if (low < 38) {
        bd_walk.status = low;
      } else if (low == ST_AD_IN_LOG) {
        bd_walk.status = BD_DETRUIRE;
        bd_wr16(rec, BD_REC_STATUS, uint16_t((status & BD_STATUS_DELETING) | ST_AD_IN_SUB_LOG));
        occ_event = true;
      } else {
        bd_walk.status = NO_STATUT;
        deliver = false;
      }
      bd_walk.occ_event = occ_event ? 1 : 0;
      // Created or deleted meanwhile: every change is delivered, as by the
      // walk of the log; otherwise only what was written meanwhile.
      g_nw.full_attrs = occ_event && (bd_walk.status == BD_AJOUTER || bd_walk.status == BD_DETRUIRE);
      if (deliver) return 1;
      continue;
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

// Ends the walk; a committing walk stopped before its end raises 256. A
// walk begun during the notification's walk gives it back.
void bd_log_walk_end() {
  walk_drop();
  if (bd_ws.link_update == 1) bd_log_clear_sublog_marks();
  const bool restore = !g_nw.in_walk && !g_stack.empty() && g_stack.back().by_begin;
  if (g_nw.in_walk) {
    g_nw.in_walk = false;
    g_nw.batch = false;
  }
  if (bd_committing && bd_walk.next != 0) {
    bd_walk.next = 0;
    if (restore) walk_pop();
    err_raise(BD_ERR_GENERAL);
  }
  bd_walk.next = 0;
  if (restore) walk_pop();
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

// The notification's walk does not restart: what its callbacks write is
// delivered in its next batch.
bool bd_core::walk_attrs_restart() {
  if (g_nw.in_walk && !bd_committing) return false;
  bd_log_attrs_begin();
  return true;
}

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
    } else if (g_nw.in_walk && g_nw.batch && !g_nw.full_attrs) {
      // A batch member: what was written since the last delivery.
      if (!(*s & ST_FOLLOWUP)) continue;
      *s &= uint8_t(~ST_FOLLOWUP);
      change = int16_t((*s & 0x20) ? 2 : state_class(*s) - 1);
      if (change == 0) continue;
    } else {
      // The notification's walk delivers what a callback wrote meanwhile
      // here, not again in a batch.
      if (g_nw.in_walk) *s &= uint8_t(~ST_FOLLOWUP);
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

// Exchanges the current and log-start values and NULL bits of every
// changed attribute of a record (twice gives the start back); with refs,
// stored references are relinked.
void swap_values(mm_handle h, uint8_t *rec, uint32_t comp, bool refs) {
  const uint32_t ld = comp_ld(comp);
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
    if (refs && sc32(attr, ATTR::pm_cle)) {
      mm_handle was = 0, now = 0;
      if (!cn) std::memcpy(&was, old, 4);
      if (!on) std::memcpy(&now, cur, 4);
      if (was != now) ref_maintain(h, comp, attr, was, now, false);
    }
  }
}

void invert_occurrence(mm_handle h) {
  rec_pin r(h);
  uint8_t *rec = r.p;
  const uint32_t comp = rec_comp(rec);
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
  swap_values(h, rec, comp, true);
}

}  // namespace

// Swaps the current and log-start states of every logged occurrence
// (membership, values, NULL bits, links); with update_indexes the key
// indexes follow. Inverting twice gives the start back.
void bd_log_invert(int update_indexes) {
  // 1. The walk lets its occurrence go.
  walk_drop();
  // 2. Every member of the log, oldest first: the log is kept newest
  // first, and the links and tables that an inversion fills again are
  // appended to, so that a redo gives them back in the order the changes
  // made them (newest first reversed every list a transaction filled).
  std::vector<mm_handle> members;
  for (mm_handle h = bd_ws.log_head; h;) {
    members.push_back(h);
    const uint8_t *rec = static_cast<const uint8_t *>(*mm_lock(h, 0));
    mm_handle next = bd_rd32(rec, BD_REC_NEXT_LOG);
    mm_unlock(h, 0);
    h = next == BD_NO_LINK ? 0 : next;
  }
  for (auto it = members.rbegin(); it != members.rend(); ++it) invert_occurrence(*it);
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

// ---- Filing single occurrences ------------------------------------------------------

// The index maintenance files an occurrence from its log-start values to
// its current ones. An occurrence filed already (by a commit) and changed
// again while the after-commit notification runs is first moved back to
// its log-start values here: with its values exchanged (and an added one
// counted as deleted), the maintenance moves it from its current values
// to its log-start ones; the values then go back. Its relation table and
// links are not touched, and the duplicates that this intermediate filing
// may record are none of the commit's business (they are removed).
void bd_core::unfile_one(mm_handle h) {
  rec_pin r(h);
  uint8_t *rec = r.p;
  const uint32_t comp = rec_comp(rec);
  const uint16_t status = rec_status(rec);
  const uint16_t low = status & 0x7FFF;
  if (low != BD_AJOUTER && low != BD_MODIFIER) return;
  if (bd_rd32(rec, BD_REC_NEXT_SUB) != BD_NO_LINK) return;
  const int32_t violations = bd_violation_count();
  swap_values(h, rec, comp, false);
  if (low == BD_AJOUTER) bd_wr16(rec, BD_REC_STATUS, uint16_t((status & BD_STATUS_DELETING) | BD_DETRUIRE));
  const bd_log_walk_state saved = bd_walk;
  const int16_t saved_open = bd_walk_attrs_open;
  walk_take(h);
  bd_walk.status = low == BD_AJOUTER ? BD_DETRUIRE : BD_MODIFIER;
  err_code e = err_protect([] { bd_index_maintain(); });
  mm_unlock(h, 1);
  bd_walk = saved;
  bd_walk.pair_ptr = &bd_walk.pair;
  bd_walk_attrs_open = saved_open;
  // The maintenance marked it as filed at the head of the sub-log.
  if (bd_ws.sublog_head == h) {
    const mm_handle next = bd_rd32(rec, BD_REC_NEXT_SUB);
    bd_ws.sublog_head = next == BD_NO_LINK ? 0 : next;
    bd_wr32(rec, BD_REC_NEXT_SUB, BD_NO_LINK);
  }
  bd_wr16(rec, BD_REC_STATUS, status);
  swap_values(h, rec, comp, false);
  while (bd_violation_count() > violations) {
    bd_violation v = bd_violation_at(violations);
    bd_violation_remove(&v);
  }
  if (e) err_raise(e);
}

void bd_core::file_records(const std::vector<mm_handle> &records) {
  walk_drop();
  // A member of the sub-log counts as filed by this pass: none is yet.
  bd_log_clear_sublog_marks();
  for (mm_handle h : records) {
    walk_take(h);
    bd_walk.status = rec_status(bd_walk.record) & 0x7FFF;
    bd_index_maintain();
    walk_drop();
  }
  bd_log_clear_sublog_marks();
}
