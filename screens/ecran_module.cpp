// The screen module: its start and stop, the hooks it installs into the
// data base engine (33 after a commit, undo or redo; 37 a data base is
// destroyed) and the schema-set loader (load, select, unload), the class
// table, the instance layout computed at each load, the "_ajouter"
// operation of the selected set and the side tables of the loaded sets.
#include "screens/ecran_module.h"

#include <cstddef>
#include <cstring>
#include <map>
#include <string>
#include <unordered_map>

#include "base/tab.h"
#include "db/bd.h"
#include "db/schema_access.h"
#include "db/schema_col.h"
#include "screens/ecran_cache.h"
#include "screens/ecran_internal.h"
#include "screens/ecran_tables.h"
#include "screens/fld_classes.h"
#include "screens/fld_link.h"
#include "screens/fld_list.h"

using namespace schema_col;

// Hooks the screens into the database engine and the schema loader, and prepares each schema set
// for use. Loading a set calls the previous loader, then the load hook, fills the class table and
// computes where each group, field, page and item lies in an instance; that layout reads the class
// table, so the order matters. Selecting a set finds its add operation, and unloading one drops
// its side data and subscriptions. The handlers replaced at the start are kept in globals, called
// from the new ones and put back at the stop.
const fld_class *fld_class_table[FLD_T_COUNT + 1];
mm_handle ecran_open_table = 0;

namespace {

bd_event_fn g_prev_notify = nullptr;
bd_db_destroy_fn g_prev_destroy = nullptr;
// The load and select handlers call their predecessors without a null test, so both slots must
// already be filled when the module starts; the others may be null.
schema_load_fn g_prev_load = nullptr;
schema_unload_fn g_prev_unload = nullptr;
schema_select_fn g_prev_select = nullptr;
ecran_load_hook_fn g_load_hook = nullptr;
mm_handle g_empty_text = 0;
uint32_t g_op_ajouter = 0;
std::string g_layout_fault;

// What a 32-bit column cannot hold, per loaded set and record.
struct side_entry {
  int16_t type = 0;
  const void *param = nullptr;
  void (*provider)() = nullptr;
};
// Keyed by set first, so that unloading a set removes all its entries with one erase.
std::map<schema_set_handle, std::unordered_map<uint32_t, side_entry>> g_side;

// Rounds up to a multiple of 8: 13 becomes 16, and 16 stays 16.
uint32_t align8(uint32_t n) { return (n + 7u) & ~7u; }

// Lays out one screen; false when its instance would not fit a block.
bool layout_screen(uint32_t screen) {
  // The blocks follow the fixed instance structure, groups with their fields first, then pages
  // with their items.
  uint32_t off = align8(sizeof(ecran_instance));
  for (uint32_t group : sc_list(screen, ECRAN::ppmtable)) {
    sc_put16(group, TABLE::offset, static_cast<uint16_t>(off));
    off = align8(off + sizeof(ecran_group_block));
    for (uint32_t field : sc_list(group, TABLE::ppmelement)) {
      int16_t type = sc_i16(field, ELEMENT::type);
      if (fld_type_owns_value(type)) {
        sc_put16(field, ELEMENT::offset, static_cast<uint16_t>(off));
        off = align8(off + sizeof(ecran_value_area));
      } else {
        // Fields without a value of their own all share the instance's spare member and take no
        // room for a value.
        sc_put16(field, ELEMENT::offset, static_cast<uint16_t>(offsetof(ecran_instance, spare)));
      }
      // Written even when the class has no private data; the offset is then also that of the next
      // block. With 12 private bytes at 104, the next block starts at 120.
      sc_put16(field, ELEMENT::off_rubrique, static_cast<uint16_t>(off));
      off = align8(off + fld_class_of(type)->private_size);
      if (off > MM_MAX_SIZE) return false;
    }
  }
  for (uint32_t page : sc_list(screen, ECRAN::ppmpage)) {
    sc_put16(page, PAGE::offset, static_cast<uint16_t>(off));
    off = align8(off + sizeof(ecran_page_block));
    for (uint32_t item : sc_list(page, PAGE::ppmitem)) {
      sc_put16(item, ITEM::offset, static_cast<uint16_t>(off));
      off = align8(off + sizeof(ecran_item_block));
      if (off > MM_MAX_SIZE) return false;
    }
  }
  // Catches what the inner loops do not test: groups without fields and pages without items.
  if (off > MM_MAX_SIZE) return false;
  sc_put16(screen, ECRAN::longueur, static_cast<uint16_t>(off));
  return true;
}

// The screens' own data for the set goes first, before the previous handler is told of the unload.
void unload_schema(schema_set_handle set) {
  ecran_side_tables_drop(set);
  ecran_watch_drop(set);
  if (g_prev_unload) g_prev_unload(set);
}

// Looks up without creating. Entries belong to the set that was current when they were written, so
// that set must be current again to find them.
side_entry *side_of(uint32_t record) {
  auto set = g_side.find(schema_current_handle());
  if (set == g_side.end()) return nullptr;
  auto it = set->second.find(record);
  return it == set->second.end() ? nullptr : &it->second;
}

}  // namespace

// The layout reserves a value area for these types only, and the add test looks for its key value
// only among them. Any other number, -1 included, owns nothing.
bool fld_type_owns_value(int16_t type) {
  switch (type) {
    case 5: case 6: case 18: case 23: case 26: case 28: case 29: case 30: case 32: case 39: case 40: case 41:
      return true;
    default:
      return false;
  }
}

const fld_class *fld_class_of(int16_t type) {
  if (type < -1 || type >= FLD_T_COUNT) return fld_default_class();
  // Types start at -1, so type -1 sits in slot 0 and type 5 in slot 6. A number out of range or an
  // empty slot gives the default class.
  const fld_class *c = fld_class_table[type + 1];
  return c ? c : fld_default_class();
}

void ecran_layout_all() {
  const schema_table_desc &d = sc_arena().desc[T_ECRAN];
  for (uint16_t i = 0; i < d.count; ++i) {
    uint32_t screen = d.first + i * d.size;
    if (!layout_screen(screen)) {
      // The name is copied before the raise so that ecran_layout_fault can still report it; the
      // screens after this one are not laid out.
      g_layout_fault = sc_str(screen, ECRAN::nom);
      err_raise(ECRAN_ERR_TABLES);
    }
  }
}

const char *ecran_layout_fault() { return g_layout_fault.c_str(); }

uint32_t ecran_op_ajouter() { return g_op_ajouter; }

mm_handle ecran_empty_text() { return g_empty_text; }

mm_handle ecran_open_instances() { return ecran_open_table; }

void ecran_set_param_record(uint32_t record, int16_t type, const void *param) {
  // Creates the entry if needed and leaves its provider alone, as both setters share one entry per
  // record. The parameter is kept as a pointer, so it must outlive the entry.
  side_entry &e = g_side[schema_current_handle()][record];
  e.type = type;
  e.param = param;
}

const void *ecran_param_side(uint32_t record) {
  side_entry *e = side_of(record);
  return e ? e->param : nullptr;
}

uint32_t ecran_param_record(uint32_t record) {
  // Items and fields keep their parameter record in different columns; whatever is not in the item
  // table is read as a field.
  if (schema_ptr_in_table(record, T_ITEM)) return sc32(record, ITEM::pm);
  return sc32(record, ELEMENT::pmrubrique);
}

void ecran_set_list_provider(uint32_t field, void (*provider)()) {
  g_side[schema_current_handle()][field].provider = provider;
}

void (*ecran_list_provider(uint32_t field))() {
  side_entry *e = side_of(field);
  return e ? e->provider : nullptr;
}

void ecran_side_tables_drop(schema_set_handle set) { g_side.erase(set); }

// Only the latest hook is called at a load; the one it replaces is handed back so that the new
// hook can call it.
void ecran_set_load_hook(ecran_load_hook_fn fn, ecran_load_hook_fn *previous) {
  if (previous) *previous = g_load_hook;
  g_load_hook = fn;
}

schema_set_handle ecran_bind_schema(uint16_t id, schema_resolver resolver, const schema_ptr_array *list) {
  schema_set_handle set = g_prev_load(id, resolver, list);
  // The loader leaves the new set current.
  if (g_load_hook) g_load_hook(set);
  // Every slot is refilled at each load, so entries written before this point, by the load hook
  // too, are replaced by the standard classes.
  for (int t = -1; t < FLD_T_COUNT; ++t) fld_class_table[t + 1] = fld_standard_class(static_cast<int16_t>(t));
  ecran_layout_all();
  return set;
}

schema_set_handle ecran_select_schema(schema_set_handle set) {
  schema_set_handle previous = g_prev_select(set);
  // Cleared first, so that selecting no set leaves no operation of the former set behind.
  g_op_ajouter = 0;
  if (set) {
    const schema_table_desc &ops = sc_arena().desc[T_OPERATION];
    for (uint16_t i = 0; i < ops.count && !g_op_ajouter; ++i) {
      uint32_t op = ops.first + i * ops.size;
      if (std::strcmp(sc_str(op, OPERATION::nom), "_ajouter") == 0) g_op_ajouter = op;
    }
    // Only a set with screens must have the operation. The error is raised after the previous
    // handler has already made the selection.
    if (!g_op_ajouter && sc_arena().desc[T_ECRAN].count > 0) err_raise(ECRAN_ERR_TABLES);
  }
  return previous;
}

void ecran_on_db_destroyed(uint32_t db) {
  if (ecran_open_table) {
    mm_handle h = 0;
    tab_iter it;
    tab_iter_open(&it, ecran_open_table, &h);
    while (tab_iter_next(&it)) {
      auto *inst = static_cast<ecran_instance *>(*mm_lock(h, 1));
      if (inst->db != db) {
        mm_unlock(h, 0);
        continue;
      }
      // The dialogs are closed while the instance is still locked and whole.
      ecran_close_pages(inst);
      // This call uses up the lock taken above, whether it frees the instance or marks it dead, so
      // no unlock follows as it does for the other instances.
      ecran_release_or_mark(h);
    }
    tab_iter_close(&it);
  }
  // The previous handler comes last, once the screens have let go of the database.
  if (g_prev_destroy) g_prev_destroy(db);
}

void ecran_module_init() {
  // Created before the hooks, whose handlers walk this table.
  tab_create(&ecran_open_table, 0, sizeof(mm_handle), 4096, 4);
  bd_hook_install_as(BD_HOOK_NOTIFY, &ecran_after_commit, &g_prev_notify);
  bd_hook_install_as(BD_HOOK_DB_DESTROY, &ecran_on_db_destroyed, &g_prev_destroy);
  // One byte holding the terminator: an empty text shared through ecran_empty_text.
  g_empty_text = mm_alloc(1, 1);
  *static_cast<char *>(*mm_lock(g_empty_text, 0)) = 0;
  mm_unlock(g_empty_text, 1);
  schema_fn prev = nullptr;
  schema_set_hook(SCHEMA_SLOT_LOAD, reinterpret_cast<schema_fn>(&ecran_bind_schema), &prev);
  // The same variable receives each former handler in turn, so it must be saved before the next
  // hook is set.
  g_prev_load = reinterpret_cast<schema_load_fn>(prev);
  schema_set_hook(SCHEMA_SLOT_UNLOAD, reinterpret_cast<schema_fn>(&unload_schema), &prev);
  g_prev_unload = reinterpret_cast<schema_unload_fn>(prev);
  schema_set_hook(SCHEMA_SLOT_SELECT, reinterpret_cast<schema_fn>(&ecran_select_schema), &prev);
  g_prev_select = reinterpret_cast<schema_select_fn>(prev);
  // Filled here as well, so that class lookups work before any set is loaded.
  for (int t = -1; t < FLD_T_COUNT; ++t) fld_class_table[t + 1] = fld_standard_class(static_cast<int16_t>(t));
  ecran_services.draw_user_item = fld_draw_user_item;
  ecran_services.value_popup = fld_choice41_chosen;
  fld_list_install();
  fld_link_install();
  fld_cache_init();
}

void ecran_module_term() {
  fld_cache_term();
  // Set 0 stands for all sets, so no subscription outlives the module.
  ecran_watch_drop(0);
  bd_hook_remove_as(BD_HOOK_NOTIFY, &ecran_after_commit);
  bd_hook_remove_as(BD_HOOK_DB_DESTROY, &ecran_on_db_destroyed);
  // The schema callbacks leave when they are still on top.
  auto restore = [](int slot, schema_fn mine, schema_fn previous) {
    schema_fn cur = nullptr;
    schema_set_hook(slot, nullptr, &cur);
    if (cur == mine) schema_set_hook(slot, previous, nullptr);
  };
  restore(SCHEMA_SLOT_LOAD, reinterpret_cast<schema_fn>(&ecran_bind_schema), reinterpret_cast<schema_fn>(g_prev_load));
  restore(SCHEMA_SLOT_UNLOAD, reinterpret_cast<schema_fn>(&unload_schema), reinterpret_cast<schema_fn>(g_prev_unload));
  restore(SCHEMA_SLOT_SELECT, reinterpret_cast<schema_fn>(&ecran_select_schema),
          reinterpret_cast<schema_fn>(g_prev_select));
  // Cleared only now, because the restoring above still needs the former handlers.
  g_prev_notify = nullptr, g_prev_destroy = nullptr;
  g_prev_load = nullptr, g_prev_unload = nullptr, g_prev_select = nullptr;
  g_load_hook = nullptr;
  g_side.clear();
  if (g_empty_text) mm_free(g_empty_text, 1);
  g_empty_text = 0;
  if (ecran_open_table) tab_destroy(ecran_open_table);
  ecran_open_table = 0;
  g_op_ajouter = 0;
}

// ecran_after_commit's previous handler (ecran.cpp calls it between its
// two passes).
void ecran_call_previous_notify() {
  // The pointer is null before the start and after the stop, and when there was no handler before.
  if (g_prev_notify) g_prev_notify();
}
