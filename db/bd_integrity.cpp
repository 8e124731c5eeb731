// Integrity checks run at commit (hook 30): mandatory values (273) and the
// link cardinalities (274 fewer than the minimum, 275 more than the
// maximum) of the occurrences of the change log. Violations are appended
// to the instance's violation list, once per (code, attribute,
// occurrence); the commit fails with 272 when the list is not empty.
//
// The walk of this pass is the first after the changes, so it also files
// the occurrences into the key indexes (duplicates, 277, come from there).
#include <set>
#include <tuple>

#include "db/bd.h"

using namespace schema_col;

namespace {

bd_event_fn g_prev = nullptr;

// The (code, attribute, occurrence) triples already in the list, so that
// recording once needs no search of the list.
using seen_set = std::set<std::tuple<uint16_t, uint32_t, uint32_t>>;
seen_set *g_seen = nullptr;

void report_once(const bd_value *occ, uint16_t code, uint32_t attr, uint32_t relation) {
  auto t = std::make_tuple(code, attr, occ->h1());
  if (g_seen && !g_seen->insert(t).second) return;
  bd_violation_add(code, occ, relation, attr, 0, nullptr, 0, nullptr);
}

// The opposite attribute of a link attribute: the pmattr of its direction's
// opposite, or the role attribute of the direction's role group.
uint32_t opposite_attr(uint32_t attr) {
  uint32_t dir = sc32(attr, ATTR::pmdir);
  if (!dir) return 0;
  if (uint32_t opp = sc32(dir, DIR::pmdir_dest)) return sc32(opp, DIR::pmattr);
  if (uint32_t cd = sc32(dir, DIR::pmcoll_dir)) return sc32(cd, COLL_DIR::pmattr_role);
  return 0;
}

void check_count(const bd_value *occ, uint32_t attr, uint32_t relation) {
  bd_link_limits lim;
  if (!bd_occ_link_limits(&lim, occ, attr)) return;
  uint32_t count = 0;
  bd_link_count(occ, attr, &count);
  if (uint32_t(lim.min) > count) report_once(occ, BD_VIOL_MIN, attr, relation);
  if (lim.max != 0xFFFF && count > lim.max) report_once(occ, BD_VIOL_MAX, attr, relation);
}

// Whether an occurrence reached through a reference has its count checked
// here. An added occurrence checks all its link attributes in its own turn
// and a deleted one is not checked; a modified one checks only its changed
// stored attributes in its own turn, so its link counts are checked here.
bool check_through_reference(mm_handle h) {
  bd_value v = bd_value_occ(h);
  if (bd_occ_state(&v) != 1) return false;
  if (!bd_occ_is_logged(&v)) return true;
  uint16_t s = bd_occ_log_status(&v) & 0x7FFF;
  return s == BD_MODIFIER;
}

void check_referenced(mm_handle h, uint32_t opposite) {
  if (!h || !check_through_reference(h)) return;
  bd_value v = bd_value_occ(h);
  check_count(&v, opposite, bd_occ_relation(&h));
}

// One link attribute of the walk's current occurrence; pair is its value
// pair (stored references only).
void check_link(const bd_value *occ, uint32_t relation, uint32_t attr, const bd_value *pair) {
  uint16_t seq = sc16(attr, ATTR::sequence);
  if (seq & BD_SEQ_LINK_ONLY) {
    if (seq & (BD_SEQ_MIN_ABOVE_0 | BD_SEQ_MAX_BOUNDED)) check_count(occ, attr, relation);
    return;
  }
  if ((seq & BD_SEQ_MIN_1) && pair->null1) {
    // Appended directly; noted so that a count check does not repeat it.
    if (g_seen) g_seen->insert(std::make_tuple(BD_VIOL_MIN, attr, occ->h1()));
    bd_violation_add(BD_VIOL_MIN, occ, relation, attr, 0, nullptr, 0, nullptr);
  }
  if (!sc32(attr, ATTR::pmdir)) return;
  uint32_t opp = opposite_attr(attr);
  if (!opp || !(sc16(opp, ATTR::sequence) & (BD_SEQ_MIN_ABOVE_0 | BD_SEQ_MAX_BOUNDED))) return;
  mm_handle now = pair->null1 ? 0 : pair->h1();
  mm_handle before = pair->null2 ? 0 : pair->h2();
  check_referenced(now, opp);
  if (before != now) check_referenced(before, opp);
}

// The two rules for one attribute of the walk's current occurrence.
void check_attr(const bd_value *occ, uint32_t relation, uint32_t attr, const bd_value *pair) {
  uint16_t seq = sc16(attr, ATTR::sequence);
  if ((seq & BD_SEQ_STORED) && sc16(attr, ATTR::is_mandatory) && pair->null1)
    report_once(occ, BD_VIOL_MANDATORY, attr, relation);
  if (seq & BD_SEQ_CONNECTOR) check_link(occ, relation, attr, pair);
}

}  // namespace

void bd_integrity_check() {
  seen_set seen;
  int32_t nv = bd_violation_count();
  for (int32_t i = 0; i < nv; ++i) {
    bd_violation e = bd_violation_at(i);
    if (e.code >= BD_VIOL_MANDATORY && e.code <= BD_VIOL_MAX) seen.insert(std::make_tuple(e.code, e.attr, e.occ.h1()));
  }
  seen_set *prev_seen = g_seen;
  g_seen = &seen;
  struct restore {
    seen_set *p;
    ~restore() { g_seen = p; }
  } guard{prev_seen};

  bd_log_walk_state *w = bd_log_walk_begin();
  while (bd_log_walk_next()) {
    bd_value occ = w->occurrence;
    uint32_t rel = w->relation;
    if (w->status == BD_AJOUTER) {
      for (uint32_t attr : sc_list(rel, COMP::ppmattr)) {
        uint16_t seq = sc16(attr, ATTR::sequence);
        if (!(seq & (BD_SEQ_STORED | BD_SEQ_CONNECTOR))) continue;
        bd_value pair;
        if (seq & BD_SEQ_STORED) bd_log_attr_value(attr, &pair);
        check_attr(&occ, rel, attr, &pair);
      }
    } else if (w->status == BD_MODIFIER) {
      bd_log_attrs_begin();
      while (bd_log_attrs_next()) {
        bd_value pair = w->pair;
        check_attr(&occ, rel, w->attribute, &pair);
      }
      bd_log_attrs_end();
    }
  }
  bd_log_walk_end();
  if (g_prev) g_prev();
}

void bd_integrity_module_init() {
  g_prev = nullptr;
  bd_hook_install_as<bd_event_fn>(BD_HOOK_COMMIT_CHECKS, bd_integrity_check, &g_prev);
}

void bd_integrity_module_term() { g_prev = nullptr; }
