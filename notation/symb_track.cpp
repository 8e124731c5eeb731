// The registers of maybe-selected representations and of flow
// representations with a free end (see symb_track.h).
#include "notation/symb_track.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "db/bd_core_internal.h"
#include "db/bd_watch.h"
#include "db/schema_lookup.h"
#include "db/schema_set.h"
#include "notation/symb_db.h"

using namespace symb_db;

namespace {

struct names {
  uint32_t rep = 0, select = 0, flow = 0, end[2] = {0, 0};
};

struct registers {
  std::unordered_set<mm_handle> selected, free_flows;
};

names g_names;
uint32_t g_set = 0;  // the schema set of the names (0: not installed)
uint32_t g_watcher = 0;
std::unordered_map<uint32_t, registers> g_by_instance;

uint32_t relation_of(const bd_value &occ) {
  if (occ.null1 || !occ.h1()) return 0;
  mm_handle h = occ.h1();
  return bd_occ_relation(&h);
}

// The value before the pending changes (the value itself when unchanged).
bd_value before(const bd_value &occ, uint32_t attr) {
  bd_value o = occ, pair, out;
  bd_occ_attr_values(&o, attr, &pair);
  bd_value_take_original(&out, &pair);
  return out;
}

// The change log's representations and flow representations, gathered
// as the log grows: the log only grows at its head while one transaction,
// its commit and its notification last, so each question reads only what
// was logged since the last one. A new transaction (the hook of its
// begin), an undo or a redo (the change counters) starts a new gathering.
struct log_cache {
  uint32_t serial = 0, counter = 0, undone = 0, instance = 0;
  mm_handle seen_head = 0;
  std::vector<mm_handle> reps, flows;
};
log_cache g_log;
uint32_t g_tx_serial = 1;
bd_event_fn g_prev_tx_begin = nullptr;

void on_tx_begin() {
  ++g_tx_serial;
  if (g_prev_tx_begin) g_prev_tx_begin();
}

// At rest the watcher has heard of everything the log holds.
bool log_matters() { return bd_ws.depth > 0 || bd_committing || bd_core::notify_depth > 0; }

const log_cache &logged() {
  const uint32_t instance = bd_db_current();
  if (g_log.serial != g_tx_serial || g_log.counter != bd_ws.change_counter || g_log.undone != bd_ws.undone ||
      g_log.instance != instance) {
    g_log = log_cache{g_tx_serial, bd_ws.change_counter, bd_ws.undone, instance, 0, {}, {}};
  }
  const mm_handle head = bd_ws.log_head;
  for (mm_handle h = head; h && h != BD_NO_LINK && h != g_log.seen_head;) {
    const uint8_t *rec = static_cast<const uint8_t *>(mm_deref(h, 0));
    const uint32_t rel = bd_rd32(rec, BD_REC_RELATION);
    if (rel == g_names.rep) g_log.reps.push_back(h);
    if (rel == g_names.flow) g_log.flows.push_back(h);
    h = bd_rd32(rec, BD_REC_NEXT_LOG);
  }
  g_log.seen_head = head;
  return g_log;
}

bool not_false(const bd_value &v) { return v.null1 || bd_value_compare(&v, &bd_std_values.bool_false) != 0; }

bool in_open_transaction() { return bd_ws.depth > 0 || bd_committing; }

// Files or unfiles one occurrence by its current values (and, with
// with_before, also by those before the pending changes).
void file(registers &r, const bd_value &occ, bool deleted, bool with_before) {
  const uint32_t rel = relation_of(occ);
  const mm_handle h = occ.h1();
  const bool live = !deleted && bd_occ_state(&occ) != 0;
  if (rel == g_names.rep) {
    bool keep = live && (not_false(read(&occ, g_names.select)) ||
                         (with_before && not_false(before(occ, g_names.select))));
    if (keep)
      r.selected.insert(h);
    else
      r.selected.erase(h);
  } else if (rel == g_names.flow) {
    bool keep = false;
    for (int end = 0; live && end < 2 && !keep; ++end)
      keep = read(&occ, g_names.end[end]).null1 || (with_before && before(occ, g_names.end[end]).null1);
    if (keep)
      r.free_flows.insert(h);
    else
      r.free_flows.erase(h);
  }
}

// One walk of the instance's representations and flow representations.
// Inside a transaction the occurrences it added are left to the change
// log (a rollback frees them); the others are filed by their values now
// and before the transaction.
registers &build(uint32_t instance) {
  const std::vector<uint32_t> &live = bd_instance_list();
  for (auto it = g_by_instance.begin(); it != g_by_instance.end();)
    it = std::find(live.begin(), live.end(), it->first) == live.end() ? g_by_instance.erase(it) : std::next(it);
  registers &r = g_by_instance[instance];
  const bool open = in_open_transaction();
  for (uint32_t rel : {g_names.rep, g_names.flow}) {
    bd_value v;
    bd_link_cursor c;
    bd_link_open(&c, 0, nullptr, rel, &v);
    std::vector<bd_value> all;
    while (bd_link_next(&c)) all.push_back(v);
    bd_link_close(&c);
    for (const bd_value &occ : all) {
      if (open && bd_occ_log_status(&occ) == BD_AJOUTER) continue;
      file(r, occ, false, true);
    }
  }
  return r;
}

void on_change(bd_watch_event *e) {
  if (!g_set || schema_current_handle() != g_set) return;
  auto it = g_by_instance.find(bd_db_current());
  if (it == g_by_instance.end()) return;  // built afresh on the next question
  const bool deleted = e->attribute == 0 && e->status == 1;
  file(it->second, e->walk->occurrence, deleted, false);
}

// The register's members and the change log's occurrences of the relation,
// once each.
bool candidates(std::unordered_set<mm_handle> registers::*member, uint32_t rel, std::vector<bd_value> *out) {
  out->clear();
  if (!g_set || schema_current_handle() != g_set || !rel) return false;
  const uint32_t instance = bd_db_current();
  auto it = g_by_instance.find(instance);
  registers &r = it != g_by_instance.end() ? it->second : build(instance);
  const std::unordered_set<mm_handle> &filed = r.*member;
  std::vector<mm_handle> hs(filed.begin(), filed.end());
  if (log_matters()) {
    const log_cache &l = logged();
    for (mm_handle h : rel == g_names.rep ? l.reps : l.flows)
      if (!filed.count(h)) hs.push_back(h);
  }
  out->reserve(hs.size());
  for (mm_handle h : hs) out->push_back(bd_value_occ(h));
  return true;
}

}  // namespace

void symb_track_install() {
  symb_track_remove();
  uint32_t rep = schema_relation_by_name("rep_graphique"), flow = schema_relation_by_name("rg_flux");
  if (!rep || !flow) return;
  g_names.rep = rep;
  g_names.flow = flow;
  g_names.select = schema_relation_attr_by_name(rep, "est_select");
  g_names.end[0] = schema_relation_attr_by_name(flow, "le_choix_bout1");
  g_names.end[1] = schema_relation_attr_by_name(flow, "le_choix_bout2");
  if (!g_names.select || !g_names.end[0] || !g_names.end[1]) return;
  uint32_t rels[] = {rep, flow};
  // A flow end is a role: its key and type attributes change with it.
  uint32_t attrs[9];
  size_t n = 0;
  attrs[n++] = g_names.select;
  for (const char *a : {"le_choix_bout1", "le_choix_bout2", "cle_choix_bout1", "cle_choix_bout2", "type_choix_bout1",
                        "type_choix_bout2"})
    if (uint32_t id = schema_relation_attr_by_name(flow, a)) attrs[n++] = id;
  bd_watch_parts parts;
  parts.relations = rels;
  parts.attributes = std::span<const uint32_t>(attrs, n);
  const uint16_t flags = BD_WATCH_ADDED | BD_WATCH_DELETED | BD_WATCH_MODIFIED | BD_WATCH_VALUE | BD_WATCH_LOAD |
                         BD_WATCH_INSERT_ATTRS | BD_WATCH_INSERT_RELS | BD_WATCH_ATTR_LIST | BD_WATCH_REL_LIST;
  g_watcher = bd_watch_create(flags, on_change, parts);
  bd_hook_install_as<bd_event_fn>(BD_HOOK_TX_BEGIN, on_tx_begin, &g_prev_tx_begin);
  g_set = schema_current_handle();
}

void symb_track_remove() {
  if (g_watcher) {
    bd_watch_delete(g_watcher);
    bd_hook_remove_as<bd_event_fn>(BD_HOOK_TX_BEGIN, on_tx_begin);
    g_prev_tx_begin = nullptr;
  }
  g_watcher = 0;
  g_set = 0;
  g_by_instance.clear();
  g_log = log_cache{};
  ++g_tx_serial;
}

bool symb_track_selected(std::vector<bd_value> *out) {
  return candidates(&registers::selected, g_names.rep, out);
}

bool symb_track_free_flows(std::vector<bd_value> *out) {
  return candidates(&registers::free_flows, g_names.flow, out);
}
