// Schema sets: the registry of loaded meta-dictionary sets, the current
// set that every lookup reads, and the five callback slots (load, bind,
// unload, spare, select) through which the instances and the screens hook
// the loading and switching of sets. Each set's tables live in a schema
// arena (db/schema_arena.h), bound into arena offsets.
#pragma once

#include <cstdint>
#include <vector>

#include "db/schema_arena.h"

// A registered set; 0 is none.
typedef uint32_t schema_set_handle;

// One entry of a pointer-array list: the table whose record offsets are
// wanted and where to put them. A list ends with an entry of table 0.
struct schema_ptr_array {
  uint16_t table;
  std::vector<uint32_t> *out;
};

typedef schema_set_handle (*schema_load_fn)(uint16_t id, schema_resolver resolver, const schema_ptr_array *list);
typedef void (*schema_bind_fn)(schema_set_handle set, schema_resolver resolver, const schema_ptr_array *list);
typedef void (*schema_unload_fn)(schema_set_handle set);
typedef void (*schema_spare_fn)();
typedef schema_set_handle (*schema_select_fn)(schema_set_handle set);

// A slot's function as the hook call passes it; cast to the slot's type.
typedef void (*schema_fn)();

enum : int { SCHEMA_SLOT_LOAD, SCHEMA_SLOT_BIND, SCHEMA_SLOT_UNLOAD, SCHEMA_SLOT_SPARE, SCHEMA_SLOT_SELECT };

// Module start and end: the empty registry and the default slots; term
// drops the registry (and the sets still loaded).
void schema_registry_init();
void schema_registry_term();

// Loads the set of header resource id: saves the current set, calls slot 0
// (which leaves the new set current), puts the saved current set back and
// calls slot 4 with the new set, so that select hooks see the switch from
// the old set to the new one. Returns the new set. Errors of the load
// (0x0300) pass through; the set is then not registered.
schema_set_handle schema_set_load(uint16_t id, schema_resolver resolver, const schema_ptr_array *list);

// The default slots. read: copies the resources into a new arena,
// registers it, makes it current and calls slot 1 (a set whose binding
// raises is unregistered and the previous set made current again before
// the error goes on). bind: binds the arena
// and fills the pointer arrays. unload: frees the set and removes it from
// the registry (the current set stays as it is, possibly dangling, as
// nothing reads it afterwards but a reselect). spare: nothing. select:
// makes the set current when it differs; returns the set that was
// current.
schema_set_handle schema_set_read(uint16_t id, schema_resolver resolver, const schema_ptr_array *list);
void schema_set_bind(schema_set_handle set, schema_resolver resolver, const schema_ptr_array *list);
void schema_set_unload(schema_set_handle set);
void schema_set_spare();
schema_set_handle schema_set_select(schema_set_handle set);

// Stores slot's current function in *out when out is given, then replaces
// it with fn when fn is not null. Slots 0 to 4 only (others do nothing).
void schema_set_hook(int slot, schema_fn fn, schema_fn *out);

// Calls the functions in the slots (for the hooks that chain).
void schema_slot_unload(schema_set_handle set);
void schema_slot_spare();

// The current set (null when none) and its handle. The arena pointer is
// read inline: every schema column access of the engine goes through it.
extern schema_arena *g_schema_current_arena;
inline schema_arena *schema_current() { return g_schema_current_arena; }
schema_set_handle schema_current_handle();

// The arena of a registered set, or null.
schema_arena *schema_set_arena(schema_set_handle set);

// The descriptor of table t of a set.
const schema_table_desc *schema_table_desc_of(schema_set_handle set, unsigned t);

// The offset of every record of table t of the set, in order.
void schema_table_ptrs(schema_set_handle set, unsigned t, std::vector<uint32_t> *out);

// 1 when off lies inside table t of the current set, else 0.
int schema_ptr_in_table(uint32_t off, unsigned t);

// Number of registered sets.
size_t schema_registry_size();
