// Change subscriptions of screens: open screens follow the changes that
// other windows, other screens or the application commit to the data base.
//
// Per loaded schema set the screens keep four tables of slots: one slot
// per group (TABLE) and per related list (LISTE) that an instance has
// shown, numbered by the record's number, and the path slots of their
// titles, user items and columns that follow a path, numbered by a
// program-wide 32-bit counter and kept sparsely. A slot holds one engine
// change watcher (db/bd_watch.h) and the list of its subscribers, one
// record per screen instance showing the group or list; a path slot shares
// its parent's subscribers. When a watched change is committed, undone or
// redone, the watcher's callback runs once per subscriber: it reloads a
// single field value at once (ecran_value_load) or marks a group, a list
// or a range of list rows for the second pass of the refresh after the
// commit (screens/ecran.cpp).
#pragma once

#include <cstdint>

#include "base/mm.h"
#include "db/bd.h"
#include "db/qp.h"
#include "db/schema_set.h"

// The four slot tables of a set.
enum fld_sub_kind : uint32_t {
  FLD_SUB_GROUPS,
  FLD_SUB_GROUP_PATHS,
  FLD_SUB_LISTS,
  FLD_SUB_LIST_PATHS,
};

// A slot: its table and number (the watcher's parameter block).
struct fld_sub_slot_ref {
  uint32_t table;  // fld_sub_kind
  uint32_t number;
};

// A subscriber: the instance's own handle, its TABLE (group slots) or
// LISTE (list slots), and for a group the single occurrence it shows
// (NULL when the group does not hold exactly one).
struct fld_sub_record {
  mm_handle instance = 0;
  uint32_t record = 0;
  bd_value occurrence;
};

// What a subscriber's callback receives: the changed occurrence, its
// status (0 added, 1 deleted, 3 modified), its relation, the attribute
// (0 for an event of the whole occurrence), the value pair (current, old)
// of a value change, the slot being dispatched and the subscriber.
struct fld_sub_note {
  bd_value occurrence;
  uint16_t status = 0;
  uint32_t relation = 0;
  uint32_t attribute = 0;
  bd_value *values = nullptr;
  fld_sub_slot_ref slot{};
  const fld_sub_record *subscriber = nullptr;
};
typedef void (*fld_sub_callback)(fld_sub_note *note, qp_handle program);

// Slots of the selected set's record.
int fld_sub_has(fld_sub_kind table, uint32_t number);
// (Re)defines a slot: its watcher (0: unsubscribed), callback, path
// program (owned by the query cache) and filter (a COMP: notifications
// about another relation are ignored; 0 none).
void fld_sub_set(fld_sub_kind table, uint32_t number, uint32_t watcher, fld_sub_callback callback,
                 qp_handle program, uint32_t filter);
// Defines a path slot sharing the parent slot's subscribers.
void fld_sub_set_child(fld_sub_kind parent_table, uint32_t parent, fld_sub_kind table, uint32_t number,
                       uint32_t watcher, fld_sub_callback callback, qp_handle program, uint32_t filter);
void fld_sub_add(fld_sub_kind table, uint32_t number, const fld_sub_record &record);
// 1 when the instance's record was found and overwritten / removed.
int fld_sub_update(fld_sub_kind table, uint32_t number, const fld_sub_record &record);
int fld_sub_remove(fld_sub_kind table, uint32_t number, mm_handle instance);

// The watchers of a group and its path titles and user items, of a
// related list and its path columns. More than 20 watched attributes for
// the paths of one group or list, or a prefix longer than 20 steps, raise
// 2304.
void fld_sub_watch_group(uint32_t group);
void fld_sub_watch_group_paths(uint32_t group);
void fld_sub_watch_list(uint32_t list);
void fld_sub_watch_list_paths(uint32_t list);

// Calls the subscribers of the note's slot (fld_sub_dispatch), or of every
// child path slot and then of the slot itself (fld_sub_dispatch_tree).
void fld_sub_dispatch(fld_sub_note *note);
void fld_sub_dispatch_tree(fld_sub_note *note);

// Announces a modification of an attribute of an occurrence to the open
// screens, as a committed change would.
void ecran_notify_changed(const bd_value *occurrence, uint32_t attr, bd_value *new_value);

// Drops the records of a set (0: every set), their watchers included.
void fld_sub_drop(schema_set_handle set);
// For checks: the slots held by the selected set's record (every table),
// and the subscriber records held in all.
uint32_t fld_sub_slot_count();
uint32_t fld_sub_subscriber_count();
// The path slot counters (program-wide; they only grow).
uint32_t fld_sub_path_counter(fld_sub_kind table);
