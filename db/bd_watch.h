// Change watchers: callbacks that other subsystems register on relations
// (occurrence added, deleted, modified) and attributes (value changed) to
// hear about changes, in the commit phase (the commit's sub-log passes) or
// after the commit (hook 33, also after undo and redo).
//
//   static const uint32_t rels[] = {rel_t};
//   uint32_t w = bd_watch_create(BD_WATCH_ADDED | BD_WATCH_COMMIT_PHASE | BD_WATCH_REL_LIST |
//                                BD_WATCH_INSERT_RELS, on_added, {.relations = rels});
//   ...
//   bd_watch_delete(w);
//
// A watcher is called for an event when every bit of the event's code is
// among its flags (code AND flags = code). A value path (BD_WATCH_PATH_*)
// follows role attributes from the changed occurrence (a missing link gives
// NULL) to a final value that must equal the value given at creation, or
// that is copied into the caller's value before each call.
#pragma once

#include <cstdint>
#include <span>

#include "db/bd.h"

// Watcher flags.
enum : uint16_t {
  BD_WATCH_ADDED = 0x0001,          // occurrence added
  BD_WATCH_DELETED = 0x0002,        // occurrence deleted
  BD_WATCH_MODIFIED = 0x0004,       // occurrence modified
  BD_WATCH_VALUE = 0x0008,          // attribute value changed
  BD_WATCH_PATH_COMPARE = 0x0010,   // the path's final value is compared
  BD_WATCH_PATH_OUTPUT = 0x0020,    // the path's final value is an output
  BD_WATCH_PARAMS = 0x0040,         // a parameter block is given
  BD_WATCH_COMMIT_PHASE = 0x0080,   // called in the commit phase (trig_update tables)
  BD_WATCH_AFTER_COMMIT = 0x0100,   // called after the commit (trig_read; set when 0x80 is clear)
  BD_WATCH_ADDED_VALUES = 0x0200,   // also values of occurrences added in the transaction
  BD_WATCH_DELETED_VALUES = 0x0400, // also values of occurrences deleted in the transaction
  BD_WATCH_LOAD = 0x0800,           // also changes made by a data base load
  BD_WATCH_INSERT_ATTRS = 0x1000,   // insert into the tables of the attributes
  BD_WATCH_INSERT_RELS = 0x2000,    // insert into the tables of the relations
  BD_WATCH_ATTR_LIST = 0x4000,      // the attribute list is given
  BD_WATCH_REL_LIST = 0x8000,       // the relation list is given
};

// Notification codes (before the phase and extra bits are added).
enum : uint16_t {
  BD_NOTIFY_ADDED = 0xA001,
  BD_NOTIFY_DELETED = 0xA002,
  BD_NOTIFY_MODIFIED = 0xA004,
  BD_NOTIFY_VALUE = 0x5008,
};

// The record a callback receives.
struct bd_watch_event {
  uint32_t watcher = 0;               // the watcher's handle
  bd_log_walk_state *walk = nullptr;  // the log walk; walk->occurrence is the changed occurrence
  uint16_t status = 0;                // 0 added, 1 deleted, 3 modified
  uint32_t relation = 0;              // the occurrence's COMP (value events: the attribute's pmcomp)
  uint32_t attribute = 0;             // value events: the ATTR; else 0
  bd_value *values = nullptr;         // value events: the value pair (current, old)
  uint16_t code = 0;                  // the code as matched, with its phase and extra bits
  void *parameters = nullptr;         // the watcher's parameter block, or null
};
typedef void (*bd_watch_fn)(bd_watch_event *event);

// What a watcher is given besides its flags; each part is read only when
// its flag says so.
struct bd_watch_parts {
  std::span<const uint32_t> relations = {};   // BD_WATCH_REL_LIST
  std::span<const uint32_t> attributes = {};  // BD_WATCH_ATTR_LIST
  std::span<const uint32_t> path = {};        // BD_WATCH_PATH_*: role attributes, in order
  bd_value *path_value = nullptr;        // BD_WATCH_PATH_*: the final value
  const void *params = nullptr;          // BD_WATCH_PARAMS: the block, copied
  uint16_t params_size = 0;
};

// Creates a watcher and inserts it into the tables its flags name; returns
// its handle. The compare value is copied (taking a reference).
uint32_t bd_watch_create(uint16_t flags, bd_watch_fn callback, const bd_watch_parts &parts = {});
// Removes the watcher from its tables and frees it; a watcher deleted while
// its own callback runs matches nothing more and is freed when the
// callback returns.
void bd_watch_delete(uint32_t watcher);
// what = 0x20: replaces the parameter block by size bytes from params
// (inside the watcher's own callback only with the same size: the watcher
// is locked then and a resize raises MM_ERR_LOCKED). Other values of what
// do nothing.
void bd_watch_set_params(uint32_t watcher, uint16_t what, const void *params, uint16_t size);

// Calls the matching entries of one watcher table for the walk's current
// occurrence (the attribute form adds 0x200 / 0x400 for added / deleted
// occurrences and fills the attribute and the value pair).
void bd_watch_notify_table(bd_log_walk_state *walk, mm_handle table, uint16_t code);
void bd_watch_notify_attr_table(bd_log_walk_state *walk, mm_handle table, uint16_t code);

// Number of live watchers (for leak checks).
uint32_t bd_watch_count();
