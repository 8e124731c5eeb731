// Schema sets: the registry, the current set, the callback slots and the
// default load, bind, unload and select (see schema_set.h).
#include "db/schema_set.h"

#include <memory>

#include "base/err.h"

// Owns the loaded schema sets and decides which one lookups read. Loading runs through replaceable
// slots: the load slot reads and registers an arena, the bind slot turns its references into
// offsets, and the select slot makes the switch. The current set is kept twice, as a handle and as
// a direct arena pointer; make_current sets both together, and unloading the current set clears
// the pointer alone.
schema_arena *g_schema_current_arena = nullptr;

namespace {

struct registry_entry {
  schema_set_handle handle;
  // Held by pointer so that an arena keeps its address when the registry vector grows or closes a
  // gap; g_schema_current_arena relies on that.
  std::unique_ptr<schema_arena> arena;
};

std::vector<registry_entry> g_registry;
// Starts at 1 because 0 means no set. Neither init nor term resets it, so a handle kept from
// before them does not match a set loaded later.
schema_set_handle g_next = 1;
schema_set_handle g_current = 0;

schema_load_fn g_load = schema_set_read;
schema_bind_fn g_bind = schema_set_bind;
schema_unload_fn g_unload = schema_set_unload;
schema_spare_fn g_spare = schema_set_spare;
schema_select_fn g_select = schema_set_select;

// A handle that is not registered, 0 included, gives a null arena, and lookups then find nothing.
void make_current(schema_set_handle h) {
  g_current = h;
  g_schema_current_arena = schema_set_arena(h);
}

}  // namespace

void schema_registry_init() {
  g_registry.clear();
  g_current = 0;
  g_schema_current_arena = nullptr;
  g_load = schema_set_read;
  g_bind = schema_set_bind;
  g_unload = schema_set_unload;
  g_spare = schema_set_spare;
  g_select = schema_set_select;
}

// Installed hooks survive this call; schema_registry_init is what puts the default slots back.
void schema_registry_term() {
  g_registry.clear();
  g_current = 0;
  g_schema_current_arena = nullptr;
}

schema_set_handle schema_set_load(uint16_t id, schema_resolver resolver, const schema_ptr_array *list) {
  schema_set_handle saved = g_current;
  schema_arena *saved_arena = g_schema_current_arena;
  schema_set_handle h = g_load(id, resolver, list);
  // Undoes the switch made by the load slot so that select sees a real change. With set 1 current
  // and set 2 loaded, select must find 1 as current; otherwise it would see 2 already in place and
  // return 2 as the previous set.
  g_current = saved;
  g_schema_current_arena = saved_arena;
  g_select(h);
  return h;
}

schema_set_handle schema_set_read(uint16_t id, schema_resolver resolver, const schema_ptr_array *list) {
  auto arena = std::make_unique<schema_arena>();
  // Loading comes before the handle is taken and the arena registered, so an error raised here
  // leaves the registry and the current set as they were.
  schema_arena_load(id, arena.get());
  schema_set_handle h = g_next++;
  g_registry.push_back({h, std::move(arena)});
  schema_set_handle previous = g_current;
  // The new set is made current before binding, so a bind hook can already use functions that read
  // the current set.
  make_current(h);
  // A set that cannot be bound (a reference outside its table) is dropped
  // again, so that no half-bound set stays registered.
  err_code code = err_protect([&] { g_bind(h, resolver, list); });
  if (code) {
    // Calls the default unload directly, so an unload hook does not hear of a set that never
    // finished loading. The previous set is restored before raising, since control does not come
    // back here.
    schema_set_unload(h);
    make_current(previous);
    err_raise(code);
  }
  return h;
}

void schema_set_bind(schema_set_handle set, schema_resolver resolver, const schema_ptr_array *list) {
  schema_arena *a = schema_set_arena(set);
  if (!a) return;
  schema_arena_bind(a, resolver);
  // Filled after binding. Table 0 ends the list, so its records cannot be requested this way.
  if (list)
    for (const schema_ptr_array *e = list; e->table != 0; ++e) schema_table_ptrs(set, e->table, e->out);
}

void schema_set_unload(schema_set_handle set) {
  for (size_t i = 0; i < g_registry.size(); ++i)
    if (g_registry[i].handle == set) {
      // The current set's handle stays; its tables are gone, so lookups
      // see no set rather than freed memory.
      if (g_schema_current_arena == g_registry[i].arena.get()) g_schema_current_arena = nullptr;
      g_registry.erase(g_registry.begin() + static_cast<long>(i));
      return;
    }
}

void schema_set_spare() {}

schema_set_handle schema_set_select(schema_set_handle set) {
  schema_set_handle previous = g_current;
  if (set != g_current) make_current(set);
  return previous;
}

// The old function is stored before the new one goes in, so a hook can keep it and chain to it; a
// null fn just queries the slot. Functions travel as schema_fn and are cast back to the slot's
// type before being called, so fn must really have that slot's signature.
void schema_set_hook(int slot, schema_fn fn, schema_fn *out) {
  switch (slot) {
    case SCHEMA_SLOT_LOAD:
      if (out) *out = reinterpret_cast<schema_fn>(g_load);
      if (fn) g_load = reinterpret_cast<schema_load_fn>(fn);
      break;
    case SCHEMA_SLOT_BIND:
      if (out) *out = reinterpret_cast<schema_fn>(g_bind);
      if (fn) g_bind = reinterpret_cast<schema_bind_fn>(fn);
      break;
    case SCHEMA_SLOT_UNLOAD:
      if (out) *out = reinterpret_cast<schema_fn>(g_unload);
      if (fn) g_unload = reinterpret_cast<schema_unload_fn>(fn);
      break;
    case SCHEMA_SLOT_SPARE:
      if (out) *out = g_spare;
      if (fn) g_spare = fn;
      break;
    case SCHEMA_SLOT_SELECT:
      if (out) *out = reinterpret_cast<schema_fn>(g_select);
      if (fn) g_select = reinterpret_cast<schema_select_fn>(fn);
      break;
    default: break;
  }
}

// Goes through the slot and so reaches an installed hook, whereas schema_set_unload runs the
// default directly.
void schema_slot_unload(schema_set_handle set) { g_unload(set); }
void schema_slot_spare() { g_spare(); }

schema_set_handle schema_current_handle() { return g_current; }

schema_arena *schema_set_arena(schema_set_handle set) {
  for (auto &e : g_registry)
    if (e.handle == set) return e.arena.get();
  return nullptr;
}

const schema_table_desc *schema_table_desc_of(schema_set_handle set, unsigned t) {
  schema_arena *a = schema_set_arena(set);
  // The bound is desc.size(), so the string and list areas after the record tables are reachable
  // here, unlike in schema_table_ptrs. The pointer lasts until the set is unloaded.
  return a && t < a->desc.size() ? &a->desc[t] : nullptr;
}

void schema_table_ptrs(schema_set_handle set, unsigned t, std::vector<uint32_t> *out) {
  // Cleared first, so an unknown set or table yields an empty vector instead of old offsets.
  out->clear();
  schema_arena *a = schema_set_arena(set);
  if (!a || t >= a->n) return;
  const schema_table_desc &d = a->desc[t];
  for (unsigned i = 0; i < d.count; ++i) out->push_back(d.first + i * d.size);
}

int schema_ptr_in_table(uint32_t off, unsigned t) {
  schema_arena *a = g_schema_current_arena;
  if (!a || t >= a->n) return 0;
  const schema_table_desc &d = a->desc[t];
  // The end is exclusive and record boundaries are not checked: with first 64, size 10 and count
  // 3, offsets 64 to 93 pass, 70 among them, and 94 does not.
  return d.count && off >= d.first && off < d.end ? 1 : 0;
}

size_t schema_registry_size() { return g_registry.size(); }
