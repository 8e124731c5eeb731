// The engine core: occurrence records, the default handlers of the four
// elementary operations (create, read, write, delete) with their state-byte
// rules, reference maintenance and the delete cascade, the change log and
// the sub-log, nested transactions and their commit, rollback, undo and
// redo, and forgetting the log.
//
// Every record the handlers work on is locked with pin for the duration of
// the work (rec_pin), since reference maintenance, cascades and hooks
// allocate. Index filing is an explicit step: the commit files the log once
// before its checks (bd_ws.tx_filed records that it did), undo, redo and
// rollback invert with index update only when the changes were filed.
#include <exception>
#include <unordered_set>
#include <vector>

#include "db/bd.h"
#include "db/bd_core_internal.h"
#include "db/qp.h"
#include "db/schema_lookup.h"

using namespace schema_col;
using namespace bd_core;

int16_t bd_committing = 0;
int16_t bd_loaded = 0;
int16_t bd_replay_mode = 0;
bd_deferred_fn bd_deferred_callback = nullptr;
void *bd_deferred_arg = nullptr;
void (*bd_sublog_pass)() = nullptr;

namespace bd_core {

std::vector<mm_handle> held_locks;
int notify_depth = 0;

void held_locks_forget(mm_handle h) {
  for (mm_handle &e : held_locks)
    if (e == h) e = 0;
}

rec_pin::rec_pin(mm_handle handle) : h(handle) {
  p = static_cast<uint8_t *>(*mm_lock(handle, 1));
  idx_ = held_locks.size();
  held_locks.push_back(handle);
}

rec_pin::~rec_pin() {
  mm_handle still = 0;
  if (idx_ < held_locks.size()) {
    still = held_locks[idx_];
    held_locks.resize(idx_);
  }
  if (!still) return;
  try {
    mm_unlock(still, 1);
  } catch (...) {
    // A destructor never raises; a lock already gone is nothing to undo.
  }
}

}  // namespace bd_core

uint32_t bd_rec_current_area(uint32_t) { return BD_REC_HEADER; }
uint32_t bd_rec_old_area(uint32_t comp) { return BD_REC_HEADER + comp_ld(comp); }
uint32_t bd_rec_state_bytes(uint32_t comp) { return BD_REC_HEADER + 2u * comp_ld(comp); }

namespace {

err_frame g_tx_frame;       // the open transaction's frame (flagged)
err_frame g_commit_frame;   // the running commit's frame (flagged)
err_frame g_followup_frame; // a follow-up transaction's frame (flagged)

// A follow-up transaction: one begun at depth 0 while the after-commit
// notification runs. It neither forgets the log being notified nor calls
// hook 33 itself: its changes stay in that log and the notification's walk
// delivers them after it.
bool g_followup_open = false;
// The code with which a follow-up failed (the whole log was rolled back).
err_code g_notify_failed = 0;
// The occurrences changed during the notification and not filed since:
// the follow-up's commit files them (each was moved back to its log-start
// filing at its first change).
std::vector<mm_handle> g_touched;
std::unordered_set<mm_handle> g_touched_set;

bd_value occ_value(mm_handle h) {
  bd_value v;
  v.domain = bd_domain(DEF_CONN_1);
  v.null1 = h ? 0 : 1;
  v.set_h1(h);
  return v;
}

// Removes a flagged frame of ours from the chain when it is still there.
bool unlink_frame(err_frame *mine) {
  err_frame *above = nullptr;
  for (err_frame *f = err_chain_head(); f; above = f, f = f->prev) {
    if (f != mine) continue;
    if (!above)
      err_unlink_flagged();
    else
      above->prev = f->prev;
    return true;
  }
  return false;
}

// A rollback goes through hook 35, so that the handlers chained there (the
// presentation puts its window contexts back) hear of every rollback, not
// only of those that others ask for.
void rollback_through_hook() {
  if (bd_hook_cells[BD_HOOK_ROLLBACK])
    bd_call_event(BD_HOOK_ROLLBACK);
  else
    bd_tx_rollback();
}

void tx_unwind(err_code, void *) { rollback_through_hook(); }

// Puts the record at the head of the log / sub-log when it is not in it
// (true when it was not).
bool log_link(uint8_t *rec, mm_handle h, uint16_t status_if_new) {
  if (bd_rd32(rec, BD_REC_NEXT_LOG) == BD_NO_LINK) {
    bd_wr32(rec, BD_REC_NEXT_LOG, bd_ws.log_head);
    bd_ws.log_head = h;
    bd_wr16(rec, BD_REC_STATUS, uint16_t((bd_rd16(rec, BD_REC_STATUS) & BD_STATUS_DELETING) | status_if_new));
    return true;
  }
  return false;
}
void sublog_link(uint8_t *rec, mm_handle h) {
  if (bd_rd32(rec, BD_REC_NEXT_SUB) == BD_NO_LINK) {
    bd_wr32(rec, BD_REC_NEXT_SUB, bd_ws.sublog_head);
    bd_ws.sublog_head = h;
  }
}

// Before the first change of h during the notification: h is noted for
// filing and, when a commit filed it already, moved back to its log-start
// filing (the follow-up's commit files it from there).
bool touched_add(mm_handle h) {
  if (!g_touched_set.insert(h).second) return false;
  g_touched.push_back(h);
  return true;
}
void followup_touch(mm_handle h, const uint8_t *rec) {
  if (!notify_depth || !touched_add(h)) return;
  if (bd_ws.tx_filed && bd_rd32(rec, BD_REC_NEXT_LOG) != BD_NO_LINK) unfile_one(h);
}

// Files what was changed during the notification since the last filing.
void file_touched() {
  if (g_touched.empty()) return;
  std::vector<mm_handle> list;
  list.swap(g_touched);
  g_touched_set.clear();
  if (!bd_loaded) file_records(list);
}

void touched_forget() {
  g_touched.clear();
  g_touched_set.clear();
}

inline uint8_t *state_byte(uint8_t *rec, uint32_t comp, uint32_t attr) {
  return rec + bd_rec_state_bytes(comp) + bd_attr_state_index(attr_seq(attr));
}
inline int state_class(uint8_t s) { return (s >> 2) & 3; }

// Saves into the old area the bytes of every component of compound p that
// is still unchanged, so that the old area holds the compound's value as
// the log began, component by component (partly NULL compounds included).
void save_compound(uint8_t *rec, uint32_t comp, uint32_t p) {
  uint16_t ld = comp_ld(comp);
  for (uint32_t k : sc_list(p, ATTR::ppmcompose)) {
    uint8_t ks = *state_byte(rec, comp, k);
    if (state_class(ks) != 1) continue;
    uint16_t off = attr_off(k);
    std::memcpy(rec + BD_REC_HEADER + ld + off, rec + BD_REC_HEADER + off, type_width(attr_type(k)));
  }
}

// A value written back to the value it had when the log began is
// unchanged again (class 1). Bit 5 stays (it was written: the commit phase
// still delivers it, and the log reset still releases a text kept in the
// old area).
void settle(uint8_t *rec, uint32_t comp, uint32_t attr) {
  uint8_t *s = state_byte(rec, comp, attr);
  if (state_class(*s) == 1) return;
  const uint8_t *cur = rec + BD_REC_HEADER + attr_off(attr);
  if (bd_value_compare_typed(attr_type(attr), *s & 1, (*s >> 1) & 1, cur, cur + comp_ld(comp)) != 0) return;
  *s = uint8_t((*s & ~0x0C) | 0x04 | 0x20);
}

// Before an unchanged value is saved into the old area: a text that a
// write-back left there (class 1 with bit 5) is released first.
void drop_settled_old(uint8_t *rec, uint32_t comp, uint32_t attr, uint8_t s) {
  if (state_class(s) != 1 || !(s & 0x20) || (s & 2) || !type_is_handle(attr_type(attr))) return;
  uint32_t hv;
  std::memcpy(&hv, rec + BD_REC_HEADER + comp_ld(comp) + attr_off(attr), 4);
  mm_free(hv, 0);
}

// The text components of a compound value (its face name for a font):
// their references, which the value hands over, released.
void release_handle_components(uint32_t attr, const uint8_t *data) {
  const uint16_t off = attr_off(attr);
  for (uint32_t k : sc_list(attr, ATTR::ppmcompose)) {
    if (!type_is_handle(attr_type(k))) continue;
    uint32_t hv;
    std::memcpy(&hv, data + (attr_off(k) - off), 4);
    mm_free(hv, 0);
  }
}

// The direction and partner attributes for a stored reference attr whose
// target is an occurrence of relation target: X the partner's link
// attribute, Y the partner's type attribute (0 when none).
void ref_partner(uint32_t attr, bool choice, uint32_t target, uint32_t *x, uint32_t *y) {
  uint32_t d = 0;
  *x = 0;
  *y = 0;
  if (choice) {
    // The role group's direction that starts at the target; its opposite
    // leads from the choice to the target (none for a relation outside
    // the group).
    uint32_t rd = schema_role_direction(attr, target);
    d = rd ? sc32(rd, DIR::pmdir_dest) : 0;
  } else {
    d = sc32(attr, ATTR::pmdir);
  }
  if (!d) return;
  uint32_t group = sc32(d, DIR::pmcoll_dir);
  uint32_t role = group ? sc32(group, COLL_DIR::pmattr_role) : 0;
  if (group && role && role != attr) {
    *x = role;
    *y = sc32(group, COLL_DIR::pmattr_type);
  } else {
    uint32_t opp = sc32(d, DIR::pmdir_dest);
    *x = opp ? sc32(opp, DIR::pmattr) : 0;
  }
}

uint32_t occ_comp(mm_handle h) {
  rec_pin r(h);
  return rec_comp(r.p);
}

}  // namespace

// ---- Reference maintenance ------------------------------------------------

void bd_core::ref_maintain(mm_handle o, uint32_t comp, uint32_t attr, mm_handle old_h, mm_handle new_h,
                           bool companions) {
  const bool choice = type_define(attr_type(attr)) == DEF_CHOIX;
  bd_value ov = occ_value(o);
  const bool in_tx = companions && bd_ws.depth != 0;
  if (in_tx) {
    uint32_t companion = sc32(attr, ATTR::pm_cle);
    if (companion) {
      bd_value iv;
      iv.domain = attr_type(companion);
      if (new_h) {
        iv.null1 = 0;
        std::memcpy(iv.data1, bd_occ_identity(&new_h), 6);
      }
      bd_attr_write(&ov, companion, &iv);
    }
    if (choice) {
      uint32_t tattr = sc32(sc32(attr, ATTR::pmcoll_dir_role), COLL_DIR::pmattr_type);
      if (tattr) {
        bd_value tv;
        tv.domain = attr_type(tattr);
        if (new_h) {
          tv.null1 = 0;
          uint32_t numero = sc32(occ_comp(new_h), COMP::numero);
          std::memcpy(tv.data1, &numero, 4);
        }
        bd_attr_write(&ov, tattr, &tv);
      }
    }
  }
  if (old_h) {
    uint32_t x, y;
    ref_partner(attr, choice, occ_comp(old_h), &x, &y);
    if (x && bd_link_remove(old_h, x, o) && y && in_tx) {
      bd_value pv = occ_value(old_h);
      bd_value nv;
      nv.domain = attr_type(y);
      bd_attr_write(&pv, y, &nv);
    }
  }
  if (new_h) {
    uint32_t x, y;
    ref_partner(attr, choice, occ_comp(new_h), &x, &y);
    if (x && bd_link_add(new_h, x, o) && y && in_tx) {
      bd_value pv = occ_value(new_h);
      bd_value nv;
      nv.domain = attr_type(y);
      nv.null1 = 0;
      uint32_t numero = sc32(comp, COMP::numero);
      std::memcpy(nv.data1, &numero, 4);
      bd_attr_write(&pv, y, &nv);
    }
  }
}

// ---- Create, read, write, delete -------------------------------------------

// Hook 0: a new occurrence of comp (zero-filled record, state bytes 7, at
// the head of the log with status 0 and of the sub-log, in the relation
// table), returned in out; it gets a fresh identity stamp.
void bd_occ_create_handler(bd_value *out, uint32_t comp) {
  const uint32_t lt = sc16(comp, COMP::longueur_totale);
  const uint32_t ld = comp_ld(comp);
  const uint32_t nb = sc16(comp, COMP::nb_attr);
  const uint32_t slots = (lt - BD_REC_HEADER - 2 * ld - nb) / 4;
  const uint32_t size = lt + (slots + 7) / 8;
  mm_handle h = mm_alloc(1, size);
  {
    uint8_t *rec = static_cast<uint8_t *>(mm_deref(h, 1));
    std::memset(rec, 0, size);
    bd_wr32(rec, BD_REC_RELATION, comp);
    bd_wr32(rec, BD_REC_NEXT_LOG, BD_NO_LINK);
    bd_wr32(rec, BD_REC_NEXT_SUB, BD_NO_LINK);
    std::memset(rec + bd_rec_state_bytes(comp), 7, nb);
  }
  // Into the relation's table first: a record that never got there is not
  // in the log either and is simply freed.
  err_code code = err_protect([&] { bd_link_add(0, comp, h); });
  if (code) {
    mm_free(h, 1);
    err_raise(code);
  }
  {
    rec_pin r(h);
    log_link(r.p, h, BD_AJOUTER);
    sublog_link(r.p, h);
  }
  if (notify_depth) {
    touched_add(h);
    walk_followup_note(h, true);
  }
  *out = occ_value(h);
  uint32_t ident = sc32(comp, COMP::pmcle);
  const uint8_t *stamp = bd_unique_stamp();
  bd_ws.identity.domain = bd_domain(DEF_TS);
  bd_ws.identity.null1 = 0;
  std::memcpy(bd_ws.identity.data1, stamp, 6);
  if (ident) {
    bd_value iv = bd_ws.identity;
    iv.domain = attr_type(ident);
    bd_attr_write(out, ident, &iv);
  }
}

// Hook 2: the current value of a stored attribute into out's half 1 (no
// reference taken; change state and half 2 untouched).
// An attribute without storage in the record (a link-only connector such as
// an inverse list) has no value or state byte to read or write: its links
// are reached through the link slots, so asking the hooks for it is a
// misuse, refused before the record is touched.
static void require_stored(uint32_t attr) {
  if (!(attr_seq(attr) & BD_SEQ_STORED) || bd_attr_state_index(attr_seq(attr)) == 0x1FF) err_raise(BD_ERR_GENERAL);
}

void bd_attr_read_handler(bd_value *occ, uint32_t attr, bd_value *out) {
  require_stored(attr);
  const uint32_t type = attr_type(attr);
  out->domain = type;
  mm_handle h = occ->h1();
  const uint8_t *rec = static_cast<const uint8_t *>(*mm_lock(h, 0));
  const uint32_t comp = rec_comp(rec);
  const uint8_t s = rec[bd_rec_state_bytes(comp) + bd_attr_state_index(attr_seq(attr))];
  out->null1 = s & 1;
  if (!(s & 1)) std::memcpy(out->data1, rec + BD_REC_HEADER + attr_off(attr), type_width(type));
  mm_unlock(h, 0);
}

// The write algorithm (hook 3's default and the core's own writes): v
// ends with the attribute's type, the change state (new against replaced)
// and the replaced value in half 2; one reference of v's data is consumed.
void bd_attr_write(bd_value *occ, uint32_t attr, bd_value *v) {
  require_stored(attr);
  const mm_handle h = occ->h1();
  rec_pin r(h);
  uint8_t *rec = r.p;
  const uint32_t comp = rec_comp(rec);
  const uint32_t ld = comp_ld(comp);
  const uint32_t type = attr_type(attr);
  const uint16_t w = type_width(type);
  const uint16_t off = attr_off(attr);
  uint8_t *cur = rec + BD_REC_HEADER + off;
  uint8_t *old = cur + ld;
  uint8_t *s = state_byte(rec, comp, attr);
  const int cur_null = *s & 1;
  const int new_null = v->null1 ? 1 : 0;

  const uint32_t parent = attr_compound(attr);
  const bool compound = type_is_compose(type);

  // 1-2. Compare the new value with the current one.
  const int c = bd_value_compare_typed(type, new_null, cur_null, v->data1, cur);
  v->domain = type;
  v->change = int16_t(c);
  if (c == 0) {
    if (!new_null) {
      if (type_is_handle(type)) mm_free(v->h1(), 0);
      if (compound) release_handle_components(attr, v->data1);
    }
    return;
  }
  followup_touch(h, rec);
  // 3. The walk's open attribute iteration over this occurrence restarts.
  if (bd_walk_attrs_open && bd_walk.current == h) walk_attrs_restart();
  // 4. The replaced value goes to half 2.
  v->null2 = int16_t(cur_null);
  if (!cur_null) std::memcpy(v->data2, cur, w);
  uint8_t before[16];
  std::memcpy(before, cur, w);

  // 5. Keep the value as the log began.
  const bool was_changed = state_class(*s) != 1;
  if (!was_changed) {
    drop_settled_old(rec, comp, attr, *s);
    *s = uint8_t((*s & ~0x02) | (cur_null << 1));
    if (compound)
      save_compound(rec, comp, attr);
    else if (parent)
      save_compound(rec, comp, parent);
    else if (!cur_null)
      std::memcpy(old, cur, w);
  } else {
    *s |= 0x20;
    if (type_is_handle(type) && !cur_null) {
      uint32_t hv;
      std::memcpy(&hv, cur, 4);
      mm_free(hv, 0);
    }
  }
  // 6. Store the new value.
  if (!new_null) std::memcpy(cur, v->data1, w);
  const uint8_t fu = notify_depth ? ST_FOLLOWUP : 0;
  *s = uint8_t((*s & ~0x0D) | new_null | ((c + 1) << 2) | 0x10 | fu);
  // 7. Into the log and the sub-log.
  const bool logged_now = log_link(rec, h, BD_MODIFIER);
  sublog_link(rec, h);
  if (notify_depth) walk_followup_note(h, logged_now);
  // 8. Compounds and their components.
  if (compound) {
    for (uint32_t k : sc_list(attr, ATTR::ppmcompose)) {
      uint8_t *ks = state_byte(rec, comp, k);
      const uint32_t kt = attr_type(k);
      const uint16_t rel = uint16_t(attr_off(k) - off);
      const int d = bd_value_compare_typed(kt, new_null, *ks & 1, v->data1 + rel, before + rel);
      if (type_is_handle(kt) && !(*ks & 1)) {
        // A text component (a font's face name) that compares equal keeps
        // the handle it holds and the new one is released; one replaced by
        // a different text is released when this log wrote it already
        // (else the old area keeps it as the log began).
        uint32_t kept;
        std::memcpy(&kept, before + rel, 4);
        if (d == 0) {
          uint32_t fresh;
          std::memcpy(&fresh, v->data1 + rel, 4);
          if (fresh != kept) mm_free(fresh, 0);
          std::memcpy(cur + rel, &kept, 4);
          std::memcpy(v->data1 + rel, &kept, 4);
          continue;
        }
        if (state_class(*ks) != 1 || (*ks & 0x20)) mm_free(kept, 0);
      }
      if (d != 0) {
        // The old NULL bit is the one the log began with.
        if (state_class(*ks) == 1) *ks = uint8_t((*ks & ~0x02) | ((*ks & 1) << 1));
        *ks = uint8_t((*ks & ~0x0D) | new_null | ((d + 1) << 2) | 0x10 | fu);
      }
      if (*s & 0x20) *ks |= 0x20;
    }
  } else if (parent) {
    uint8_t *ps = state_byte(rec, comp, parent);
    int t = 0;
    for (uint32_t k : sc_list(parent, ATTR::ppmcompose)) t |= *state_byte(rec, comp, k) & 1;
    const int p0 = *ps & 1;
    int cc = t - p0;
    if (p0 == t && t == 0) cc = c;
    if (cc != 0) {
      if (state_class(*ps) == 1) *ps = uint8_t((*ps & ~0x02) | (p0 << 1));
      *ps = uint8_t((*ps & ~0x0D) | t | ((cc + 1) << 2) | 0x10 | fu);
    }
  }
  // A value given back what it had when the log began is unchanged again
  // (and so are its components or its compound).
  if (was_changed) settle(rec, comp, attr);
  if (compound) {
    for (uint32_t k : sc_list(attr, ATTR::ppmcompose)) settle(rec, comp, k);
  } else if (parent) {
    settle(rec, comp, parent);
  }
  // 9. References.
  if (sc32(attr, ATTR::pm_cle)) {
    mm_handle old_h = v->null2 ? 0 : v->h2();
    mm_handle new_h = new_null ? 0 : v->h1();
    ref_maintain(h, comp, attr, old_h, new_h);
  }
}

// Hook 3.
void bd_attr_write_handler(bd_value *occ, uint32_t attr, bd_value *v) { bd_attr_write(occ, attr, v); }

namespace {

// The occurrences linked to o through its link slot at offset off.
std::vector<mm_handle> slot_members(const uint8_t *rec, uint32_t comp, uint32_t off) {
  std::vector<mm_handle> out;
  mm_handle v = bd_rd32(rec, off);
  if (!v) return out;
  if (!bd_link_slot_is_table(rec, off, comp)) {
    out.push_back(v);
    return out;
  }
  int32_t n = tab_count(v);
  out.resize(size_t(n));
  if (n) tab_read(v, 0, out.data(), n);
  return out;
}

// The attribute on the other side of link attribute a (0 when none): the
// one the links module names, else the role attribute of the opposite
// direction's role group.
uint32_t other_side(uint32_t a, const bd_link_limits &lim) {
  if (lim.opposite) return lim.opposite;
  uint32_t d = sc32(a, ATTR::pmdir);
  uint32_t opp = d ? sc32(d, DIR::pmdir_dest) : 0;
  uint32_t g = opp ? sc32(opp, DIR::pmcoll_dir) : 0;
  return g ? sc32(g, COLL_DIR::pmattr_role) : 0;
}

// The minimum number of links of the partner p through its attribute b.
uint16_t partner_min(mm_handle p, uint32_t b) {
  bd_value pv = occ_value(p);
  bd_link_limits lb;
  return bd_occ_link_limits(&lb, &pv, b) ? lb.min : 0;
}

void delete_cascade(mm_handle h, uint32_t comp) {
  bd_value ov = occ_value(h);
  for (uint32_t a : sc_list(comp, COMP::ppmattr)) {
    const uint16_t seq = attr_seq(a);
    if (!(seq & BD_SEQ_CONNECTOR)) continue;
    const uint16_t def = type_define(attr_type(a));
    bd_link_limits lim;
    int known = bd_occ_link_limits(&lim, &ov, a);
    if ((def == DEF_ROLE || def == DEF_CHOIX) && !known) continue;
    const uint32_t b = other_side(a, lim);
    if (!(seq & BD_SEQ_LINK_ONLY)) {
      bd_value cur;
      bd_attr_read_handler(&ov, a, &cur);
      if (cur.null1) continue;
      bd_value nv;
      nv.domain = attr_type(a);
      bd_attr_write(&ov, a, &nv);
      if (!bd_ws.ref_cascade || !b || nv.change == 0 || nv.null2) continue;
      mm_handle p = nv.h2();
      // The partner's minimum: a role or choice takes it from its own
      // direction towards the partner's relation (its limits); a plain
      // reference from the partner's side. A role group's minimum counts
      // the choices of the referring occurrence, not the partner's links.
      const uint16_t m = (def == DEF_ROLE || def == DEF_CHOIX) ? lim.min : partner_min(p, b);
      if (m == 0) continue;
      bd_value pv = occ_value(p);
      uint16_t pst;
      {
        rec_pin pr(p);
        pst = rec_status(pr.p);
      }
      if (pst & BD_STATUS_DELETING) continue;
      if (bd_link_slot_count(p, b) < int32_t(m) && bd_occ_state(&pv) == 1) bd_occ_delete_handler(&pv);
    } else if (bd_ws.link_cascade && b) {
      std::vector<mm_handle> members;
      {
        rec_pin r(h);
        members = slot_members(r.p, comp, attr_off(a));
      }
      for (mm_handle q : members) {
        bd_value qv = occ_value(q);
        if (bd_occ_state(&qv) != 1) continue;
        if (partner_min(q, b) == 0) {
          bd_value nv;
          nv.domain = attr_type(b);
          bd_attr_write(&qv, b, &nv);
        } else {
          bd_call_detruire(&qv);
        }
      }
    }
  }
}

}  // namespace

// Hook 1: deletes the occurrence (cascade, new status, NULL values with the
// log-start values kept, out of its relation table). Deleting one whose
// deletion is under way, or one already deleted, does nothing.
void bd_occ_delete_handler(bd_value *occ) {
  const mm_handle h = occ->h1();
  rec_pin r(h);
  uint8_t *rec = r.p;
  const uint32_t comp = rec_comp(rec);
  uint16_t status = rec_status(rec);
  // 1. A deletion under way, or an occurrence already deleted, stops here.
  if (status & BD_STATUS_DELETING) return;
  const uint16_t low = status & 0x7FFF;
  if (low == BD_DETRUIRE || low == ST_AD_IN_SUB_LOG || low == ST_AD_IN_LOG) return;
  followup_touch(h, rec);
  // Whether it is still in the sub-log is taken before the cascade: the
  // cascade's write of NULL into its own references puts it back there,
  // and an addition that a sub-log pass delivered must be delivered as a
  // deletion too (41), not dropped as never seen (40).
  const bool in_sublog = bd_rd32(rec, BD_REC_NEXT_SUB) != BD_NO_LINK;
  bd_wr16(rec, BD_REC_STATUS, uint16_t(status | BD_STATUS_DELETING));
  // 2. Cascade.
  delete_cascade(h, comp);
  // 3. The new status.
  uint16_t st;
  if (in_sublog && low == BD_AJOUTER) {
    st = ST_AD_IN_SUB_LOG;
  } else {
    if (bd_rd32(rec, BD_REC_NEXT_LOG) == BD_NO_LINK) log_link(rec, h, BD_DETRUIRE);
    sublog_link(rec, h);
    st = low == BD_AJOUTER ? ST_AD_IN_LOG : BD_DETRUIRE;
  }
  bd_wr16(rec, BD_REC_STATUS, st);
  if (notify_depth) walk_followup_note(h, true);
  // 4. Every stored value becomes NULL, the value as the log began kept.
  const uint32_t ld = comp_ld(comp);
  for (uint32_t a : sc_list(comp, COMP::ppmattr)) {
    if (!(attr_seq(a) & BD_SEQ_STORED)) continue;
    uint8_t *s = state_byte(rec, comp, a);
    const uint32_t type = attr_type(a);
    const bool written = state_class(*s) != 1;
    if (*s & 1) {
      if (!written) *s |= 0x17;
    } else if (written) {
      // The value written in this log is dropped (the inversion brings
      // back the one the log began with).
      if (type_is_handle(type)) {
        uint32_t hv;
        std::memcpy(&hv, rec + BD_REC_HEADER + attr_off(a), 4);
        mm_free(hv, 0);
      }
      *s |= 0x39;
    } else {
      drop_settled_old(rec, comp, a, *s);
      *s |= 0x19;
      *s &= uint8_t(~0x02);
      if (type_is_compose(type))
        save_compound(rec, comp, a);
      else
        std::memcpy(rec + BD_REC_HEADER + ld + attr_off(a), rec + BD_REC_HEADER + attr_off(a), type_width(type));
    }
  }
  // 5. The walk's open iteration over this occurrence restarts.
  if (bd_walk_attrs_open && bd_walk.current == h && walk_attrs_restart()) bd_walk.status = BD_DETRUIRE;
  // 6. Out of the relation's table; the record stays until the log is forgotten.
  bd_link_remove(0, comp, h);
}

// ---- Revert ------------------------------------------------------------------

// Undoes the pending changes of one occurrence: an added one is deleted, a
// modified one gets its log-start values back; 256 for a deleted one.
void bd_occ_revert(bd_value *occ) {
  const mm_handle h = occ->h1();
  uint32_t comp;
  uint16_t status;
  {
    rec_pin r(h);
    if (bd_rd32(r.p, BD_REC_NEXT_LOG) == BD_NO_LINK) return;
    comp = rec_comp(r.p);
    status = rec_status(r.p) & 0x7FFF;
  }
  if (bd_occ_state(occ) == 0) err_raise(BD_ERR_GENERAL);
  if (status == BD_AJOUTER) {
    qp_op(bd_detruire, occ);
    return;
  }
  for (uint32_t a : sc_list(comp, COMP::ppmattr)) {
    if (!(attr_seq(a) & BD_SEQ_STORED)) continue;
    bd_value pair;
    bd_occ_attr_values(occ, a, &pair);
    if (pair.change == 0) continue;
    bd_value v;
    bd_value_take_original(&v, &pair);
    // The write consumes a reference; the old value's stays with the log.
    if (type_is_handle(v.domain) && !v.null1) mm_addref(v.h1());
    qp_op(bd_modifier, occ, qp_rec(a), &v);
  }
}

// ---- Accessors -------------------------------------------------------------------

// The occurrence's relation (COMP).
uint32_t bd_occ_relation(const mm_handle *occ) {
  const uint8_t *rec = static_cast<const uint8_t *>(*mm_lock(*occ, 0));
  uint32_t comp = rec_comp(rec);
  mm_unlock(*occ, 0);
  return comp;
}

// A static copy of the occurrence's identity value (6 bytes), valid until
// the next call.
const uint8_t *bd_occ_identity(const mm_handle *occ) {
  static uint8_t stamp[6];
  std::memset(stamp, 0, sizeof stamp);
  const uint8_t *rec = static_cast<const uint8_t *>(*mm_lock(*occ, 0));
  uint32_t ident = sc32(rec_comp(rec), COMP::pmcle);
  if (ident) std::memcpy(stamp, rec + BD_REC_HEADER + attr_off(ident), 6);
  mm_unlock(*occ, 0);
  return stamp;
}

// The caller's mark of an occurrence.
void bd_occ_set_mark(const bd_value *occ, int32_t mark) {
  uint8_t *rec = static_cast<uint8_t *>(*mm_lock(occ->h1(), 0));
  bd_wr32(rec, BD_REC_MARK, uint32_t(mark));
  mm_unlock(occ->h1(), 1);
}

int32_t bd_occ_get_mark(const bd_value *occ) {
  const uint8_t *rec = static_cast<const uint8_t *>(*mm_lock(occ->h1(), 0));
  int32_t m = int32_t(bd_rd32(rec, BD_REC_MARK));
  mm_unlock(occ->h1(), 0);
  return m;
}

// The log status (low 15 bits of the status word).
uint16_t bd_occ_log_status(const bd_value *occ) {
  const uint8_t *rec = static_cast<const uint8_t *>(*mm_lock(occ->h1(), 0));
  uint16_t st = rec_status(rec) & 0x7FFF;
  mm_unlock(occ->h1(), 0);
  return st;
}

// ---- Transactions ------------------------------------------------------------------

namespace {

// Files every logged occurrence into the key indexes: one walk with the
// link update flag at 1 (the walk runs the index maintenance and sets
// tx_filed).
void file_log() {
  if (bd_loaded) return;
  bd_ws.link_update = 1;
  bd_log_walk_begin();
  while (bd_log_walk_next()) {
  }
  bd_log_walk_end();
  bd_ws.link_update = 0;
}

void sublog_pass() {
  if (bd_sublog_pass) {
    bd_sublog_pass();
    return;
  }
  // No watchers: the pass only consumes the sub-log.
  bd_log_walk_begin();
  while (bd_log_walk_next()) {
  }
  bd_log_walk_end();
}

// The commit's work up to the notification: the sub-log passes, filing
// into the key indexes, hook 30, the deferred repair (the loop runs again
// after it), the rebuild after a load and 272 when violations remain. An
// ordinary commit trades the transaction's frame for the commit's after
// its first passes; a follow-up keeps its own frame and files only what it
// touched.
void commit_work(bool followup) {
  bool first = true;
  for (;;) {
    bd_committing = 1;
    while (bd_ws.sublog_head != 0) sublog_pass();
    bd_committing = 0;
    bd_ws.link_update = 0;
    if (first && !followup) {
      unlink_frame(&g_tx_frame);
      err_push_flagged(&g_commit_frame, tx_unwind, nullptr);
    }
    first = false;
    if (!bd_ws.tx_filed) {
      file_log();
      touched_forget();
    } else if (followup) {
      file_touched();
    }
    bd_call_event(BD_HOOK_COMMIT_CHECKS);
    bd_deferred_fn cb = bd_deferred_callback;
    void *arg = bd_deferred_arg;
    bd_deferred_callback = nullptr;
    bd_deferred_arg = nullptr;
    if (cb && bd_violation_count() > 0) {
      // Back to the indexes as before the changes, the data as after them:
      // the repair's changes and these are filed again together.
      bd_log_invert(bd_ws.tx_filed ? 1 : 0);
      bd_ws.tx_filed = false;
      bd_log_invert(0);
      bd_ws.depth++;
      cb(arg);
      bd_ws.depth--;
      bd_ws.link_update = 0;
      continue;
    }
    break;
  }
  if (bd_loaded) {
    bd_index_rebuild_all();
    bd_ws.tx_filed = true;
  }
  if (bd_violation_count() > 0) err_raise(BD_ERR_VIOLATIONS);
}

void followup_unwind(err_code code, void *) {
  g_notify_failed = code;
  rollback_through_hook();
}

// Hook 33 with the changes its callbacks make: they join the log being
// notified and its walk delivers them after it. Changes made without a
// transaction of their own are filed at the end. A follow-up that failed
// rolled the whole log back: its code is raised here even when a callback
// caught it.
void notify_after() {
  struct scope {
    scope() {
      ++notify_depth;
      walk_notify_expect();
    }
    ~scope() {
      if (--notify_depth == 0) {
        walk_notify_done();
        touched_forget();
      }
    }
  } guard;
  bd_call_event(BD_HOOK_NOTIFY);
  if (g_followup_open) {
    // A callback left its transaction open: it is ended here.
    bd_ws.depth = 1;
    bd_tx_end();
  }
  file_touched();
  // What the notification wrote is delivered: no mark is left for later.
  for (mm_handle h = bd_ws.log_head; h;) {
    rec_pin r(h);
    const uint32_t comp = rec_comp(r.p);
    uint8_t *states = r.p + bd_rec_state_bytes(comp);
    const uint16_t nb = sc16(comp, COMP::nb_attr);
    for (uint16_t i = 0; i < nb; ++i) states[i] &= uint8_t(~ST_FOLLOWUP);
    const mm_handle next = bd_rd32(r.p, BD_REC_NEXT_LOG);
    h = next == BD_NO_LINK ? 0 : next;
  }
  if (err_code e = g_notify_failed) {
    g_notify_failed = 0;
    err_raise(e);
  }
}

// Undo and redo notify under a frame of their own: a follow-up's failure
// has rolled everything back already; any other error rolls back too.
void replay_notify() {
  g_notify_failed = 0;
  err_code e = err_protect([] { notify_after(); });
  if (e) {
    if (bd_ws.log_head) bd_tx_rollback();
    bd_replay_mode = 1;
    err_raise(e);
  }
}

// The commit of a follow-up transaction: its sub-log passes, filing of
// what it changed, the checks, the deferred repair, 272 when violations
// remain. No hook 33 (the notification under way delivers its changes),
// and neither the undo state nor the change counter moves: the user's
// transaction and what its watchers wrote make one step.
void followup_commit() {
  const size_t stack = walk_stack_size();
  walk_push();
  struct restore {
    size_t depth;
    ~restore() {
      if (walk_stack_size() > depth) walk_pop();
    }
  } guard{stack};
  commit_work(true);
  bd_ws.link_update = 0;
  bd_loaded = 0;
  g_followup_open = false;
  unlink_frame(&g_followup_frame);
}

}  // namespace

// Opens a transaction. The outermost one forgets the previous log, clears
// the violation list, calls hook 29 and links the transaction's frame (an
// error reaching it rolls back); nested ones (or any during the commit's
// passes) only count.
void bd_tx_begin() {
  if (bd_ws.depth != 0 || bd_committing) {
    bd_ws.depth++;
    return;
  }
  if (notify_depth) {
    // A watcher's transaction after the commit: the log being notified
    // stays (see followup_commit).
    g_followup_open = true;
    unlink_frame(&g_followup_frame);
    err_push_flagged(&g_followup_frame, followup_unwind, nullptr);
    bd_ws.depth++;
    return;
  }
  bd_log_reset();
  bd_replay_mode = 1;
  if (bd_ws.violations) bd_violations_clear();
  bd_call_event(BD_HOOK_TX_BEGIN);
  // The frame is static: never on the chain twice.
  unlink_frame(&g_tx_frame);
  err_push_flagged(&g_tx_frame, tx_unwind, nullptr);
  bd_ws.tx_filed = false;
  bd_ws.depth++;
}

// Closes a transaction; the outermost end commits: sub-log passes, filing
// into the key indexes, hook 30, the deferred repair, the rebuild after a
// load, 272 when violations remain (rolled back), hook 33. An end with no
// transaction open does nothing.
void bd_tx_end() {
  // A stray end (after a rollback, say) does nothing.
  if (bd_ws.depth <= 0) {
    bd_ws.depth = 0;
    return;
  }
  bd_ws.depth--;
  if (bd_ws.depth != 0 || bd_committing) return;
  if (g_followup_open) {
    followup_commit();
    return;
  }

  commit_work(false);
  g_notify_failed = 0;
  notify_after();
  bd_ws.undone = 0;
  bd_ws.change_counter++;
  bd_ws.link_update = 0;
  bd_loaded = 0;
  unlink_frame(&g_commit_frame);
}

// Hook 35: undoes every pending change (indexes too when they were filed),
// depth 0, engine flags cleared, log forgotten, the transaction's frames
// off the chain.
void bd_tx_rollback() {
  bd_ws.depth = 0;
  // What the notification changed since it was last filed is filed first,
  // so that the inversion finds every member filed as it stands.
  if (bd_ws.tx_filed && !g_touched.empty()) {
    err_code e = err_protect([] { file_touched(); });
    (void)e;
  }
  g_followup_open = false;
  bd_log_invert(bd_ws.tx_filed ? 1 : 0);
  bd_walk_attrs_open = 0;
  bd_committing = 0;
  bd_ws.link_update = 0;
  bd_loaded = 0;
  bd_log_reset();
  // The frames of the abandoned transaction leave the chain (a rollback
  // called through hook 35 would otherwise leave them behind).
  unlink_frame(&g_tx_frame);
  unlink_frame(&g_commit_frame);
  unlink_frame(&g_followup_frame);
}

// Hook 31: inverts the committed transaction and notifies (hook 33).
void bd_undo_handler() {
  bd_replay_mode = 2;
  bd_log_invert(bd_ws.tx_filed ? 1 : 0);
  // Walks never file by themselves, so the notification files nothing.
  bd_ws.link_update = 0;
  replay_notify();
  bd_ws.link_update = 0;
  bd_ws.undone++;
  bd_replay_mode = 1;
  bd_ws.change_counter--;
}

// Hook 32: inverts it back and notifies.
void bd_redo_handler() {
  bd_replay_mode = 3;
  bd_log_invert(bd_ws.tx_filed ? 1 : 0);
  bd_ws.link_update = 0;
  replay_notify();
  bd_ws.link_update = 0;
  bd_ws.undone--;
  bd_replay_mode = 1;
  bd_ws.change_counter++;
}

// Hook 34: forgets the log: old values released, state bytes reset,
// deleted records freed, the others get status 39; undo and redo end.
void bd_log_reset() {
  if (bd_walk.current) {
    mm_handle c = bd_walk.current;
    bd_walk.current = 0;
    bd_walk.record = nullptr;
    mm_unlock(c, 1);
  }
  bd_walk.next = 0;
  walk_stack_release();
  touched_forget();
  mm_handle h = bd_ws.log_head;
  while (h) {
    void **slot = mm_lock(h, 1);
    uint8_t *rec = static_cast<uint8_t *>(*slot);
    const uint32_t comp = rec_comp(rec);
    const uint32_t ld = comp_ld(comp);
    for (uint32_t a : sc_list(comp, COMP::ppmattr)) {
      if (!(attr_seq(a) & BD_SEQ_STORED)) continue;
      uint8_t *s = state_byte(rec, comp, a);
      // The old value holds a reference whenever the value was written in
      // this log: also when a later comparison found it equal again
      // (class 1 with bit 5 after the commit's recount).
      if ((state_class(*s) != 1 || (*s & 0x20)) && !(*s & 2) && type_is_handle(attr_type(a))) {
        uint32_t hv;
        std::memcpy(&hv, rec + BD_REC_HEADER + ld + attr_off(a), 4);
        mm_free(hv, 0);
      }
      *s = uint8_t((*s & 1) + 4);
    }
    mm_handle next = bd_rd32(rec, BD_REC_NEXT_LOG);
    bd_wr32(rec, BD_REC_NEXT_LOG, BD_NO_LINK);
    bd_wr32(rec, BD_REC_NEXT_SUB, BD_NO_LINK);
    const uint16_t low = rec_status(rec) & 0x7FFF;
    if (low == BD_DETRUIRE || low == ST_AD_IN_SUB_LOG || low == ST_AD_IN_LOG) {
      // Slots still holding tables go with the record.
      const uint32_t lt = sc16(comp, COMP::longueur_totale);
      const uint32_t nb = sc16(comp, COMP::nb_attr);
      for (uint32_t off = BD_REC_HEADER + 2 * ld + ((nb + 1) & ~1u); off + 4 <= lt; off += 4) {
        mm_handle t = bd_rd32(rec, off);
        if (t && bd_link_slot_is_table(rec, off, comp)) {
          bd_wr32(rec, off, 0);
          tab_destroy(t);
        }
      }
      held_locks_forget(h);
      mm_unlock(h, 1);
      while (mm_lock_count(h) > 0) mm_unlock(h, 1);
      mm_free(h, 0);
    } else {
      bd_wr16(rec, BD_REC_STATUS, NO_STATUT);
      mm_unlock(h, 1);
    }
    h = next;
  }
  bd_ws.log_head = 0;
  bd_ws.sublog_head = 0;
  bd_ws.tx_filed = false;
  // Nothing is left to redo either.
  bd_ws.undone = 0;
}

int bd_can_undo() { return bd_ws.undone < bd_ws.undo_depth && bd_ws.log_head != 0; }
int bd_can_redo() { return bd_ws.undone != 0; }
int bd_log_is_empty() { return bd_ws.log_head == 0; }
void bd_link_update_off() { bd_ws.link_update = 0; }

// ---- Start and end -----------------------------------------------------------------

// Part of the engine core's start (the group start installs the default
// handlers and starts the instances module): the walk state and the
// global engine state.
void bd_core_init() {
  bd_walk = bd_log_walk_state();
  bd_walk.pair_ptr = &bd_walk.pair;
  bd_walk.current = 0;
  bd_walk_attrs_open = 0;
  bd_committing = 0;
  bd_loaded = 0;
  bd_replay_mode = 0;
  bd_deferred_callback = nullptr;
  bd_deferred_arg = nullptr;
  held_locks.clear();
}

// The engine core's end: nothing of its own is left to free.
void bd_core_term() {
  bd_walk.current = 0;
  held_locks.clear();
}

int bd_notifying() { return bd_core::notify_depth > 0 ? 1 : 0; }
