// Change subscriptions of screens (fld_sub.h): the slot tables of each
// loaded set, the watchers of groups, lists and their display paths, the
// dispatch of a notification to the subscribers, and what each kind of
// subscriber does with it.
#include "screens/fld_sub.h"

#include <algorithm>
#include <map>
#include <memory>
#include <vector>

#include "base/err.h"
#include "base/tab.h"
#include "db/bd_watch.h"
#include "db/schema_access.h"
#include "db/schema_col.h"
#include "screens/ecran_cache.h"
#include "screens/ecran_page.h"
#include "screens/ecran_tables.h"
#include "screens/fld_list.h"

using namespace schema_col;

namespace {

// The most attributes the paths of one group or list may watch, and the
// longest prefix.
constexpr size_t k_max_watched = 20, k_max_prefix = 20;

// A slot joins one database watcher to the screens that want its events. Group and list slots have
// program 0; path slots carry a program that leads from the changed occurrence to the ones
// displaying it, and a relation filter that fld_sub_dispatch checks.
struct slot {
  uint32_t watcher = 0;
  fld_sub_callback callback = nullptr;
  // A path slot holds the same vector as its parent. A record added to or removed from the parent
  // therefore takes effect for all its path slots without visiting them.
  std::shared_ptr<std::vector<fld_sub_record>> subscribers;
  qp_handle program = 0;
  uint32_t filter = 0;
  bool child = false;
  fld_sub_slot_ref parent{};
  std::vector<fld_sub_slot_ref> children;
};

struct set_record {
  std::map<uint32_t, slot> tables[4];
  // A linked list has two watchers reporting to one slot, and a slot has room for one handle. The
  // link watcher is kept here so that fld_sub_drop can delete it as well.
  std::vector<uint32_t> link_watchers;  // the lists' watchers of their link attribute
};

// A std::map leaves its elements where they are when others are inserted, which lets functions
// hold references to two slots while the second is being created.
std::map<schema_set_handle, set_record> g_sets;
// Path slot numbers are program-wide and only grow (32 bits).
uint32_t g_counters[2] = {0, 0};

// The parameter block of a watcher: the set and the slot.
struct watch_params {
  schema_set_handle set;
  fld_sub_slot_ref slot;
};

// The index operator creates an empty record for a set seen for the first time. Lookups that
// should not do this go through find instead, as find_slot does.
set_record &working() { return g_sets[schema_current_handle()]; }

slot *find_slot(schema_set_handle set, fld_sub_slot_ref ref) {
  auto s = g_sets.find(set);
  if (s == g_sets.end() || ref.table > FLD_SUB_LIST_PATHS) return nullptr;
  auto it = s->second.tables[ref.table].find(ref.number);
  return it == s->second.tables[ref.table].end() ? nullptr : &it->second;
}

// NULL equals nothing here, not even another NULL, so an empty selection or source cannot match a
// notification without occurrence.
bool same_occ(const bd_value &a, const bd_value &b) { return !a.null1 && !b.null1 && a.h1() == b.h1(); }

void delete_watcher(uint32_t w) {
  // An error from the deletion is caught and dropped, so one failing watcher does not stop
  // fld_sub_drop from clearing the rest.
  if (w) err_protect([&] { bd_watch_delete(w); });
}

void clear_slot(slot &s) {
  delete_watcher(s.watcher);
  s = slot{};
}

// (Re)defines a slot; false when it is left unsubscribed.
bool define(slot &s, uint32_t watcher, fld_sub_callback callback, qp_handle program, uint32_t filter) {
  // The old watcher is deleted and every field reset, including children and subscribers.
  // Redefining a slot therefore loses its subscribers, and records have to be added after it.
  clear_slot(s);
  s.watcher = watcher;
  // A watcher handle of 0 leaves the slot present but inactive: fld_sub_has answers 0 and
  // fld_sub_dispatch returns at once.
  if (!watcher) return false;
  s.callback = callback;
  s.program = program;
  s.filter = filter;
  return true;
}

void on_watch(bd_watch_event *e);

uint32_t create_watcher(uint16_t flags, std::span<const uint32_t> relations, std::span<const uint32_t> attributes,
                        fld_sub_slot_ref ref) {
  // The set is stored with the slot because slot numbers are meaningful only within their set;
  // on_watch compares it with the current one before dispatching.
  watch_params p{schema_current_handle(), ref};
  bd_watch_parts parts;
  parts.relations = relations;
  parts.attributes = attributes;
  parts.params = &p;
  parts.params_size = sizeof p;
  return bd_watch_create(static_cast<uint16_t>(flags | BD_WATCH_PARAMS), on_watch, parts);
}

// ---- What a field watches ------------------------------------------------------------------

std::vector<uint32_t> path_of(uint32_t field) { return fld_field_path(field); }

// The attribute a group or column field is watched on: the first step of
// its path, else its own attribute.
uint32_t watched_attr(uint32_t field) {
  // For a field with path a, b and attribute c, the group or list slot watches a. The path slots
  // cover the rest: prefix a watches b, and prefix a, b watches c.
  sc_list_view steps = sc_list(field, ELEMENT::ppmch_int_tab);
  if (!steps.empty()) return sc32(steps[0], CH_INT_TAB::pmattr);
  return sc32(field, ELEMENT::pmattr);
}

bool group_watches(uint32_t field) {
  int16_t type = sc_i16(field, ELEMENT::type);
  // Titles and user items are watched whatever their is_mod_1 says; other fields only when it is
  // set. group_changed and ecran_notify_changed use the same test, so the three stay in agreement.
  return sc16(field, ELEMENT::is_mod_1) || type == FLD_T_TITRE || type == FLD_T_USER_ITEM;
}

void add_unique(std::vector<uint32_t> &v, uint32_t a) {
  if (a && std::find(v.begin(), v.end(), a) == v.end()) v.push_back(a);
}

// The path slots of a group's or a list's path fields: one per distinct
// prefix of their paths, watching the attribute that follows the prefix.
void watch_paths(fld_sub_kind parent_table, uint32_t parent, fld_sub_kind table, const std::vector<uint32_t> &fields,
                 fld_sub_callback callback) {
  struct prefix_t {
    std::vector<uint32_t> steps;
    std::vector<uint32_t> watched;
  };
  // Fields sharing a prefix share a slot. Paths a, b with attributes c and d give two slots:
  // prefix a watching b, and prefix a, b watching c and d. That counts as three watched
  // attributes.
  std::vector<prefix_t> prefixes;
  size_t total = 0;
  for (uint32_t f : fields) {
    std::vector<uint32_t> steps = path_of(f);
    if (steps.size() > k_max_prefix) err_raise(ECRAN_ERR_TABLES);
    for (size_t j = 1; j <= steps.size(); ++j) {
      std::vector<uint32_t> prefix(steps.begin(), steps.begin() + static_cast<ptrdiff_t>(j));
      uint32_t watched = j < steps.size() ? steps[j] : sc32(f, ELEMENT::pmattr);
      auto it = std::find_if(prefixes.begin(), prefixes.end(), [&](const prefix_t &p) { return p.steps == prefix; });
      if (it == prefixes.end()) {
        prefixes.push_back({prefix, {}});
        it = prefixes.end() - 1;
      }
      size_t before = it->watched.size();
      add_unique(it->watched, watched);
      total += it->watched.size() - before;
    }
  }
  // Both limits are checked before the first watcher is created, so a group or list that exceeds
  // them leaves no partly built slots. An attribute that follows two prefixes counts twice.
  if (total > k_max_watched) err_raise(ECRAN_ERR_TABLES);
  uint32_t &counter = g_counters[table == FLD_SUB_GROUP_PATHS ? 0 : 1];
  for (const prefix_t &p : prefixes) {
    qp_handle program = fld_path_program_cached(0, p.steps);
    uint32_t dir = sc32(p.steps.back(), ATTR::pmdir);
    // The last step of the prefix leads to this concept, so only changes of its occurrences
    // matter. A step without a direction gives 0, and fld_sub_dispatch then lets every relation
    // through.
    uint32_t filter = dir ? sc32(dir, DIR::pmcomp_dest) : 0;
    // The number is taken from the counter before the watcher exists, because the watcher's
    // parameter block has to name the slot it reports to.
    uint32_t number = counter++;
    uint32_t w = create_watcher(BD_WATCH_INSERT_ATTRS | BD_WATCH_ATTR_LIST | BD_WATCH_VALUE, {}, p.watched,
                                {table, number});
    fld_sub_set_child(parent_table, parent, table, number, w, callback, program, filter);
  }
}

// ---- Subscribers' callbacks ------------------------------------------------------------------

// Locks the subscriber's instance for a callback.
class locked_instance {
 public:
  // The lock lasts as long as the object, so it is released when a callback leaves early or by an
  // exception. Callbacks call get again after running programs, which resolves the handle anew
  // instead of reusing an older pointer.
  explicit locked_instance(mm_handle h) : h_(h), inst_(static_cast<ecran_instance *>(*mm_lock(h, 1))) {}
  ~locked_instance() { mm_unlock(h_, 1); }
  locked_instance(const locked_instance &) = delete;
  locked_instance &operator=(const locked_instance &) = delete;
  ecran_instance *get() { return static_cast<ecran_instance *>(mm_deref(h_, 0)); }

 private:
  mm_handle h_;
  ecran_instance *inst_;
};

// The value a path title or user item shows for the group's occurrence:
// its own path walked from there, then its attribute (NULL when the walk
// ends nowhere).
bd_value path_field_value(uint32_t field, const bd_value &start) {
  uint32_t attr = sc32(field, ELEMENT::pmattr);
  uint32_t param = ecran_param_record(field);
  bool title = sc_i16(field, ELEMENT::type) == FLD_T_TITRE;
  ecran_sparse table = title ? ECRAN_SP_TITLE : ECRAN_SP_USER_ITEM;
  uint32_t number = ecran_record_number(param, title ? T_TITRE : T_USER_ITEM);
  // The title or user item program is compiled on first use and then found in the cache of the
  // set.
  if (!fld_cache_has(table, number)) {
    if (title) fld_compile_title(param);
    else fld_compile_user_item(param);
  }
  bd_value from = start, end;
  bd_value *args[] = {&from, &end};
  // The result starts as NULL in the attribute's type. It stays so when the walk finds nothing or
  // ends on NULL, and the field is then emptied rather than left with its old value.
  bd_value out = bd_value_null(sc32(attr, ATTR::pmtype));
  if (qp_run_once_args(fld_cache_get(table, number), args, 2) && !end.null1) bd_call_consulter(&end, attr, &out);
  return out;
}

void group_changed(fld_sub_note *n, qp_handle) {
  const fld_sub_record &r = *n->subscriber;
  locked_instance li(r.instance);
  ecran_instance *inst = li.get();
  if (!inst->ecran) return;
  uint32_t group = r.record;
  ecran_group_block *g = ecran_group(inst, group);
  // Status 1 concerns the selection itself: the occurrence is gone. A single selection is only
  // flagged, while an entry of a table is also set to NULL in place, so the positions of the
  // others do not move.
  if (n->status == 1) {
    if (g->count == 1 && same_occ(g->one, n->occurrence)) {
      g->flags |= ECRAN_GROUP_DELETED_SEEN;
    } else if (g->count > 1) {
      int32_t m = tab_count(g->table);
      for (int32_t k = 0; k < m; ++k) {
        bd_value v;
        tab_read(g->table, k, &v, 1);
        if (!same_occ(v, n->occurrence)) continue;
        v.null1 = 1;
        tab_write(g->table, k, &v, 1);
        g->flags |= ECRAN_GROUP_DELETED_SEEN;
      }
    }
    return;
  }
  // Field values are reloaded only for the occurrence stored in the subscriber record. That record
  // has to follow the group's selection through fld_sub_update, or changes would be compared with
  // an earlier occurrence.
  if (n->status != 3 || !n->attribute || !same_occ(r.occurrence, n->occurrence)) return;
  for (uint32_t field : sc_list(group, TABLE::ppmelement)) {
    if (!group_watches(field) || watched_attr(field) != n->attribute) continue;
    if (!fld_type_owns_value(sc_i16(field, ELEMENT::type)) || !sc32(field, ELEMENT::pmattr)) continue;
    // A field without path takes the new value straight from the notification. With a path, the
    // changed attribute is only the first step, so the value is found by walking the path again.
    bd_value value = sc_list(field, ELEMENT::ppmch_int_tab).empty() ? n->values[0] : path_field_value(field, r.occurrence);
    inst = li.get();
    ecran_value_load(inst, ecran_value(inst, field), &value);
  }
}

void group_path_changed(fld_sub_note *n, qp_handle program) {
  const fld_sub_record &r = *n->subscriber;
  // Without a single occurrence for the group there is nothing to reload, and without a program
  // the changed occurrence cannot be traced back to it.
  if (r.occurrence.null1 || !program) return;
  locked_instance li(r.instance);
  if (!li.get()->ecran) return;
  bd_value start = n->occurrence, found;
  bd_value *args[] = {&start, &found};
  qp_cursor c = qp_open_args(program, args, 2);
  // The changed occurrence may lead back to many others. The walk stops at the first one equal to
  // the group's occurrence, since one match is enough to reload the fields.
  bool reached = false;
  err_code code = err_protect([&] {
    while (!reached && qp_next(c)) reached = same_occ(found, r.occurrence);
  });
  // The cursor is closed before a caught error is raised again, so a failing walk does not leave
  // it open.
  qp_close(c);
  if (code) err_raise(code);
  if (!reached) return;
  for (uint32_t field : sc_list(r.record, TABLE::ppmelement)) {
    int16_t type = sc_i16(field, ELEMENT::type);
    if (type != FLD_T_TITRE && type != FLD_T_USER_ITEM) continue;
    std::vector<uint32_t> steps = path_of(field);
    if (steps.empty()) continue;
    // A field is reloaded if the attribute is its own or any step of its path. This can include a
    // field for which another prefix was meant, which costs one extra walk but gives the same
    // value.
    if (n->attribute != sc32(field, ELEMENT::pmattr) &&
        std::find(steps.begin(), steps.end(), n->attribute) == steps.end())
      continue;
    // The value is read again from the group's occurrence. The notification holds the value of an
    // attribute somewhere along the path, which may only be a link to the next step.
    bd_value value = path_field_value(field, r.occurrence);
    ecran_instance *inst = li.get();
    ecran_value_load(inst, ecran_value(inst, field), &value);
  }
}

bool is_sort_component(uint32_t liste, uint32_t attr) {
  uint32_t sort = sc32(liste, LISTE::pmcoll_tri);
  if (!sort) return false;
  for (uint32_t ac : sc_list(sort, COLL::ppmattr_coll))
    if (sc32(ac, ATTR_COLL::pmattr) == attr) return true;
  return false;
}

void list_changed(fld_sub_note *n, qp_handle) {
  const fld_sub_record &r = *n->subscriber;
  locked_instance li(r.instance);
  ecran_instance *inst = li.get();
  if (!inst->ecran) return;
  uint32_t liste = r.record;
  fld_list_private *p = fld_list_of(inst, liste);
  // An occurrence added or deleted as a whole can change the row set, so the list is read again
  // without checking whether the occurrence is among its rows.
  if ((n->status == 0 || n->status == 1) && !n->attribute) {
    fld_list_mark_stale(p);
    return;
  }
  if (n->status > 1 && n->status != 3) return;
  // A stale list will be read completely in fld_list_refresh_group, so further changes cannot add
  // anything.
  if (p->flags & FLD_LIST_STALE) return;
  uint32_t field = sc32(liste, LISTE::pmelement);
  // A change of the link attribute decides whether a row belongs to the source. values[0] is the
  // new link and values[1] the old one. If row R moves from source S to T while S is shown, the
  // new value does not match, but R is among the rows, so the list is read again.
  if (n->attribute == sc32(field, ELEMENT::pmattr) && sc32(liste, LISTE::pmtable_src)) {
    const bd_value &source = fld_list_area(inst, liste)->current;
    if (source.null1) return;
    if (same_occ(n->values[0], source)) {
      fld_list_mark_stale(p);
    } else if (!n->occurrence.null1 && fld_list_row_of(p, n->occurrence.h1()) >= 0) {
      // A row whose link now names another occurrence (or that was
      // deleted) has left the rows, whatever the pair holds as old value.
      fld_list_mark_stale(p);
    } else if (same_occ(n->values[1], source)) {
      bd_value old = n->values[1];
      // The old value is copied and counts only while the former source still has a state other
      // than 0.
      if (bd_occ_state(&old)) fld_list_mark_stale(p);
    }
    return;
  }
  int32_t row = n->occurrence.null1 ? -1 : fld_list_row_of(p, n->occurrence.h1());
  if (row < 0) return;
  // A changed sort component can move the row, which needs a new read. Any other column leaves the
  // order alone, so the row is only added to the range to redraw.
  if (is_sort_component(liste, n->attribute)) fld_list_mark_stale(p);
  else fld_list_widen(p, row);
}

void list_path_changed(fld_sub_note *n, qp_handle program) {
  const fld_sub_record &r = *n->subscriber;
  if (!program) return;
  locked_instance li(r.instance);
  ecran_instance *inst = li.get();
  if (!inst->ecran) return;
  fld_list_private *p = fld_list_of(inst, r.record);
  // With no rows there is nothing to redraw, and a stale list will be read again in any case.
  if (!p->count || (p->flags & FLD_LIST_STALE)) return;
  bd_value start = n->occurrence, found;
  bd_value *args[] = {&start, &found};
  qp_cursor c = qp_open_args(program, args, 2);
  err_code code = err_protect([&] {
    // One change can reach several rows, for example all those linked to the same occurrence, so
    // the walk goes on after a match. It ends early once fld_list_widen has marked the list stale.
    while (!(p->flags & FLD_LIST_STALE) && qp_next(c)) {
      if (found.null1) continue;
      p = fld_list_of(li.get(), r.record);
      int32_t row = fld_list_row_of(p, found.h1());
      if (row >= 0) fld_list_widen(p, row);
    }
  });
  qp_close(c);
  if (code) err_raise(code);
}

// The watcher callback of every slot.
void on_watch(bd_watch_event *e) {
  if (!e->parameters) return;
  watch_params p;
  // The parameters arrive as raw bytes and are copied into a local structure, which makes no
  // assumption about their alignment.
  std::memcpy(&p, e->parameters, sizeof p);
  fld_sub_note n;
  n.occurrence = e->walk->occurrence;
  n.status = e->status;
  n.relation = e->relation;
  n.attribute = e->attribute;
  bd_value pair[2];
  if (e->values) {
    pair[0] = e->values[0];
    pair[1] = e->values[1];
  } else {
    // Callbacks read values[0] and values[1] without testing the pointer, so an event without
    // values gets two NULLs.
    pair[0] = pair[1] = bd_value();
    pair[0].null1 = pair[1].null1 = 1;
  }
  n.values = pair;
  n.slot = p.slot;
  // The schema record numbers and slots belong to the set the watcher was made for. An event
  // arriving while another set is current is dropped, since the same numbers could mean other
  // records there.
  if (schema_current_handle() != p.set) return;
  fld_sub_dispatch(&n);
}

}  // namespace

// ---- Slots ----------------------------------------------------------------------------------

int fld_sub_has(fld_sub_kind table, uint32_t number) {
  auto &t = working().tables[table];
  auto it = t.find(number);
  // A slot can exist without a watcher, created by fld_sub_add or by a failed definition. It
  // counts as absent, so the caller builds the watcher.
  return it != t.end() && it->second.watcher ? 1 : 0;
}

void fld_sub_set(fld_sub_kind table, uint32_t number, uint32_t watcher, fld_sub_callback callback, qp_handle program,
                 uint32_t filter) {
  slot &s = working().tables[table][number];
  // The subscriber vector is new and empty. Path slots defined earlier would still hold the former
  // one, so the parent has to be set before its children.
  if (define(s, watcher, callback, program, filter)) s.subscribers = std::make_shared<std::vector<fld_sub_record>>();
}

void fld_sub_set_child(fld_sub_kind parent_table, uint32_t parent, fld_sub_kind table, uint32_t number,
                       uint32_t watcher, fld_sub_callback callback, qp_handle program, uint32_t filter) {
  set_record &rec = working();
  slot &p = rec.tables[parent_table][parent];
  slot &s = rec.tables[table][number];
  if (!define(s, watcher, callback, program, filter)) return;
  if (!p.subscribers) p.subscribers = std::make_shared<std::vector<fld_sub_record>>();
  // Sharing the pointer, not copying the records, is what links a path slot to its parent. The
  // parent's vector is therefore created first if it has none.
  s.subscribers = p.subscribers;
  s.child = true;
  s.parent = {parent_table, parent};
  p.children.push_back({table, number});
}

void fld_sub_add(fld_sub_kind table, uint32_t number, const fld_sub_record &record) {
  slot &s = working().tables[table][number];
  if (!s.subscribers) s.subscribers = std::make_shared<std::vector<fld_sub_record>>();
  // The record is appended without looking for an earlier one, and fld_sub_remove takes out one
  // per call, so each add needs its own remove.
  s.subscribers->push_back(record);
}

int fld_sub_update(fld_sub_kind table, uint32_t number, const fld_sub_record &record) {
  auto &t = working().tables[table];
  auto it = t.find(number);
  if (it == t.end() || !it->second.subscribers) return 0;
  for (fld_sub_record &r : *it->second.subscribers)
    if (r.instance == record.instance && r.record == record.record) {
      r = record;
      return 1;
    }
  return 0;
}

int fld_sub_remove(fld_sub_kind table, uint32_t number, mm_handle instance) {
  auto s = g_sets.find(schema_current_handle());
  if (s == g_sets.end()) return 0;
  auto it = s->second.tables[table].find(number);
  if (it == s->second.tables[table].end() || !it->second.subscribers) return 0;
  // The vector is shared with the path slots, so this one removal also ends the notifications from
  // them.
  auto &v = *it->second.subscribers;
  for (size_t i = 0; i < v.size(); ++i)
    if (v[i].instance == instance) {
      v.erase(v.begin() + static_cast<ptrdiff_t>(i));
      return 1;
    }
  return 0;
}

// ---- Watchers -----------------------------------------------------------------------------------

void fld_sub_watch_group(uint32_t group) {
  std::vector<uint32_t> attrs;
  for (uint32_t f : sc_list(group, TABLE::ppmelement))
    if (group_watches(f)) add_unique(attrs, watched_attr(f));
  uint32_t number = ecran_record_number(group, T_TABLE);
  const uint32_t rels[] = {sc32(group, TABLE::pmcomp)};
  // Deletions are watched because they affect the selection. Additions are not, since an
  // occurrence that has just been created cannot be selected yet.
  uint32_t w = create_watcher(BD_WATCH_REL_LIST | BD_WATCH_ATTR_LIST | BD_WATCH_INSERT_RELS | BD_WATCH_INSERT_ATTRS |
                                  BD_WATCH_VALUE | BD_WATCH_DELETED,
                              rels, attrs, {FLD_SUB_GROUPS, number});
  fld_sub_set(FLD_SUB_GROUPS, number, w, group_changed, 0, 0);
}

void fld_sub_watch_group_paths(uint32_t group) {
  std::vector<uint32_t> fields;
  // Only titles and user items with a path get path slots, the same two types that
  // group_path_changed reloads.
  for (uint32_t f : sc_list(group, TABLE::ppmelement)) {
    int16_t type = sc_i16(f, ELEMENT::type);
    if ((type == FLD_T_TITRE || type == FLD_T_USER_ITEM) && !sc_list(f, ELEMENT::ppmch_int_tab).empty())
      fields.push_back(f);
  }
  watch_paths(FLD_SUB_GROUPS, ecran_record_number(group, T_TABLE), FLD_SUB_GROUP_PATHS, fields, group_path_changed);
}

void fld_sub_watch_list(uint32_t list) {
  std::vector<uint32_t> attrs;
  // The sort attributes are watched even when no column shows them, because a change there can
  // move a row.
  if (uint32_t sort = sc32(list, LISTE::pmcoll_tri))
    for (uint32_t ac : sc_list(sort, COLL::ppmattr_coll))
      if (sc16(ac, ATTR_COLL::ordre_tri)) add_unique(attrs, sc32(ac, ATTR_COLL::pmattr));
  for (uint32_t c : sc_list(list, LISTE::ppmattr_liste))
    if (uint32_t f = sc32(c, ATTR_LISTE::pmelement)) add_unique(attrs, watched_attr(f));
  uint32_t number = ecran_record_number(list, T_LISTE);
  uint32_t field = sc32(list, LISTE::pmelement);
  uint32_t w = 0;
  if (sc32(list, LISTE::pmtable_src)) {
    // The link of the rows to the source: a row that gains or loses it
    // (also an added or deleted one) changes the row set.
    const uint32_t link[] = {sc32(field, ELEMENT::pmattr)};
    uint32_t lw = create_watcher(BD_WATCH_INSERT_ATTRS | BD_WATCH_ATTR_LIST | BD_WATCH_VALUE | BD_WATCH_ADDED_VALUES |
                                     BD_WATCH_DELETED_VALUES,
                                 {}, link, {FLD_SUB_LISTS, number});
    working().link_watchers.push_back(lw);
    // This watcher covers the attributes of sorting and columns. Rows that come and go are
    // reported by the link watcher above, so no relation is watched here.
    w = create_watcher(BD_WATCH_INSERT_ATTRS | BD_WATCH_ATTR_LIST | BD_WATCH_VALUE, {}, attrs, {FLD_SUB_LISTS, number});
  } else {
    // Without a source the rows are all occurrences of the concept, so the relation is watched
    // with additions and deletions.
    const uint32_t rels[] = {sc32(sc32(field, ELEMENT::pmtable), TABLE::pmcomp)};
    w = create_watcher(BD_WATCH_REL_LIST | BD_WATCH_ATTR_LIST | BD_WATCH_INSERT_RELS | BD_WATCH_INSERT_ATTRS |
                           BD_WATCH_VALUE | BD_WATCH_DELETED | BD_WATCH_ADDED,
                       rels, attrs, {FLD_SUB_LISTS, number});
  }
  fld_sub_set(FLD_SUB_LISTS, number, w, list_changed, 0, 0);
}

void fld_sub_watch_list_paths(uint32_t list) {
  std::vector<uint32_t> fields;
  for (uint32_t c : sc_list(list, LISTE::ppmattr_liste)) {
    uint32_t f = sc32(c, ATTR_LISTE::pmelement);
    if (f && !sc_list(f, ELEMENT::ppmch_int_tab).empty()) fields.push_back(f);
  }
  watch_paths(FLD_SUB_LISTS, ecran_record_number(list, T_LISTE), FLD_SUB_LIST_PATHS, fields, list_path_changed);
}

// ---- Dispatch -------------------------------------------------------------------------------------

void fld_sub_dispatch(fld_sub_note *n) {
  slot *s = find_slot(schema_current_handle(), n->slot);
  // A slot that was dropped or left without watcher is passed over silently; a late event is no
  // error.
  if (!s || !s->watcher || !s->subscribers) return;
  if (s->filter && n->relation != s->filter) return;
  // The subscribers as they stand (a callback never adds or removes one,
  // but the copy keeps the walk safe if a screen closes meanwhile).
  std::vector<fld_sub_record> subs = *s->subscribers;
  // Callback and program are copied like the subscribers, so the loop no longer depends on the
  // slot itself.
  fld_sub_callback cb = s->callback;
  qp_handle program = s->program;
  const fld_sub_record *saved = n->subscriber;
  err_code code = err_protect([&] {
    for (const fld_sub_record &r : subs) {
      n->subscriber = &r;
      cb(n, program);
    }
  });
  // During the loop the note points into the local copy of the records. The former pointer is put
  // back before that copy goes away, also after an error.
  n->subscriber = saved;
  if (code) err_raise(code);
}

void fld_sub_dispatch_tree(fld_sub_note *n) {
  slot *s = find_slot(schema_current_handle(), n->slot);
  if (!s) return;
  fld_sub_slot_ref self = n->slot;
  // The child list is copied because callbacks run during the walk. The note's slot is set for
  // each child and returned to the parent's before its own dispatch.
  std::vector<fld_sub_slot_ref> children = s->children;
  for (fld_sub_slot_ref c : children) {
    n->slot = c;
    fld_sub_dispatch(n);
  }
  n->slot = self;
  fld_sub_dispatch(n);
}

void ecran_notify_changed(const bd_value *occurrence, uint32_t attr, bd_value *new_value) {
  bd_value pair[2];
  pair[0] = *new_value;
  // The caller passes only the new value, so the old one is NULL. list_changed can therefore
  // recognise a row leaving a source only because the row is still among those shown.
  pair[1] = bd_value_null(new_value->domain);
  fld_sub_note n;
  n.occurrence = *occurrence;
  n.status = 3;
  n.relation = sc32(attr, ATTR::pmcomp);
  n.attribute = attr;
  n.values = pair;
  // Each slot once, the children of a tree slot first.
  std::vector<std::pair<fld_sub_slot_ref, bool>> done;
  auto dispatch = [&](fld_sub_kind table, uint32_t number, bool tree) {
    for (auto &d : done)
      if (d.first.table == table && d.first.number == number && d.second == tree) return;
    done.push_back({{table, number}, tree});
    if (!fld_sub_has(table, number)) return;
    n.slot = {table, number};
    if (tree) fld_sub_dispatch_tree(&n);
    else fld_sub_dispatch(&n);
  };
  auto each_child = [&](fld_sub_kind table, uint32_t number) {
    slot *s = find_slot(schema_current_handle(), {table, number});
    if (!s) return;
    std::vector<fld_sub_slot_ref> children = s->children;
    for (fld_sub_slot_ref c : children) dispatch(static_cast<fld_sub_kind>(c.table), c.number, false);
  };
  // The first pass takes fields that show the attribute itself. A column or group field notifies
  // the slot and its path slots; a list linked by the attribute needs just its own slot.
  for (uint32_t f : sc_list(attr, ATTR::ppmelement)) {
    int16_t type = sc_i16(f, ELEMENT::type);
    if (type == FLD_T_ATTR_LISTE) {
      uint32_t l = sc32(ecran_param_record(f), ATTR_LISTE::pmliste);
      if (l) dispatch(FLD_SUB_LISTS, ecran_record_number(l, T_LISTE), true);
    } else if (type == FLD_T_LISTE) {
      dispatch(FLD_SUB_LISTS, ecran_record_number(ecran_param_record(f), T_LISTE), false);
    } else if (group_watches(f)) {
      dispatch(FLD_SUB_GROUPS, ecran_record_number(sc32(f, ELEMENT::pmtable), T_TABLE), true);
    }
  }
  uint32_t type = sc32(attr, ATTR::pmtype);
  // The second pass takes fields whose path goes through the attribute, which requires it to be a
  // link. Only path slots are run, and their programs and filters decide which screens are
  // affected.
  if (type && sc16(type, TYPE::is_connecteur)) {
    for (uint32_t step : sc_list(attr, ATTR::ppmch_int_tab)) {
      uint32_t f = sc32(step, CH_INT_TAB::pmelement);
      if (!f) continue;
      if (sc_i16(f, ELEMENT::type) == FLD_T_ATTR_LISTE) {
        if (uint32_t l = sc32(ecran_param_record(f), ATTR_LISTE::pmliste))
          each_child(FLD_SUB_LISTS, ecran_record_number(l, T_LISTE));
      } else if (group_watches(f)) {
        each_child(FLD_SUB_GROUPS, ecran_record_number(sc32(f, ELEMENT::pmtable), T_TABLE));
      }
    }
  }
}

// ---- Records ------------------------------------------------------------------------------------------

void fld_sub_drop(schema_set_handle set) {
  for (auto it = g_sets.begin(); it != g_sets.end();) {
    // A handle of 0 drops all sets; otherwise the others are skipped. The iterator is taken from
    // erase, since the removed element's own is no longer valid.
    if (set && it->first != set) {
      ++it;
      continue;
    }
    // Destroying a slot does not delete its watcher, so the watchers have to go before the record
    // is erased; otherwise they would keep reporting to slots that are gone.
    for (auto &t : it->second.tables)
      for (auto &[number, s] : t) delete_watcher(s.watcher);
    for (uint32_t w : it->second.link_watchers) delete_watcher(w);
    it = g_sets.erase(it);
  }
}

uint32_t fld_sub_slot_count() {
  auto s = g_sets.find(schema_current_handle());
  if (s == g_sets.end()) return 0;
  uint32_t n = 0;
  // Inactive slots count too, because the tables are measured by entries and not by watchers.
  for (auto &t : s->second.tables) n += static_cast<uint32_t>(t.size());
  return n;
}

uint32_t fld_sub_subscriber_count() {
  uint32_t n = 0;
  for (auto &[set, rec] : g_sets)
    for (auto &t : rec.tables)
      for (auto &[number, s] : t)
        if (s.subscribers && !s.child) n += static_cast<uint32_t>(s.subscribers->size());
  return n;
}

// The value is the number the next path slot will get. It covers the whole program and does not go
// down when a set is dropped.
uint32_t fld_sub_path_counter(fld_sub_kind table) { return g_counters[table == FLD_SUB_GROUP_PATHS ? 0 : 1]; }
