// Screen query caches (ecran_cache.h): the cache records per loaded schema
// set, their sparse tables and path table, the shared argument block, the
// standard programs and the compilers of every kind of screen program.
#include "screens/ecran_cache.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <vector>

#include "base/env.h"
#include "base/err.h"
#include "base/val.h"
#include "db/bd.h"
#include "db/schema_access.h"
#include "db/schema_col.h"
#include "db/schema_lookup.h"
#include "screens/ecran.h"
#include "screens/ecran_tables.h"

using namespace schema_col;

// Compiles the query programs that screens run and keeps them per loaded schema set, so that each
// is built once and looked up by record number afterwards. The load, unload and select hooks
// create, drop and switch the record that g_working points at, and compilers and readers work on
// that record alone. A compiler builds its program between qp_begin and qp_end, widens the shared
// argument block if needed, then stores the handle in a sparse table. Plain walks go through the
// path table instead, which lets several screen records share one. fld_cache_init must run before
// any set is loaded.
qp_handle ecran_std_scan = 0, ecran_std_keyed_scan = 0, ecran_std_keyed_join = 0;

namespace {

// One entry of a sparse table. A program of 0 means not compiled yet; owned is false when the path
// table, another slot or the module's standard programs are responsible for freeing the handle.
struct slot {
  qp_handle program = 0;
  bool owned = false;
};

// An entry is identified by flag and steps together. The two programs are compiled independently,
// so an entry with flag 0 can hold either one or both, and 0 marks the one not requested yet.
struct path_entry {
  qp_handle walk = 0;     // program A: the forward walk
  qp_handle program = 0;  // program B: ecran_path_program's
  int flag = 0;
  std::vector<uint32_t> steps;
};

// Everything compiled for one loaded set. The programs embed schema references through qp_rec, so
// they mean nothing under another set and must not outlive this one.
struct cache_record {
  schema_set_handle key = 0;
  std::vector<path_entry> paths;
  std::vector<slot> sparse[ECRAN_SP_COUNT];
};

std::vector<cache_record> g_records;
// An index rather than a pointer, because g_records moves its elements when it grows or when a
// record is erased; -1 means that no set is selected.
int g_working = -1;  // the selected set's record
uint32_t g_type_role = 0;
mm_handle g_arg_block = 0;
// Largest pointer count and largest slot count requested so far, tracked separately because they
// may come from different programs.
uint32_t g_arg_pointers = 0, g_arg_slots = 0;
schema_load_fn g_prev_load = nullptr;
schema_unload_fn g_prev_unload = nullptr;
schema_select_fn g_prev_select = nullptr;

// The schema table whose records number each sparse table's slots. The order must follow the
// ecran_sparse enumeration, since the array is indexed by it.
constexpr unsigned k_table_of[ECRAN_SP_COUNT] = {T_TABLE, T_TABLE, T_LISTE, T_LISTE, T_POPUP_ITEM,
                                                 T_TITRE, T_VOISIN_INTER, T_USER_ITEM};
// Limit on the path length of navigation, title, user item and link programs. It is tested before
// qp_begin, so a refusal leaves no program open.
constexpr unsigned k_max_steps = 10;

cache_record &working() {
  if (g_working < 0) err_raise(ECRAN_ERR_TABLES);
  return g_records[static_cast<size_t>(g_working)];
}

std::vector<slot> &sparse(ecran_sparse t) { return working().sparse[t]; }

// Collects the handles in a set before freeing, so that a handle met twice is freed once. Slots
// that are not owned are skipped: their programs belong to the path table, to another slot or to
// the module. The sparse tables end up with size 0, so a caller that keeps the record must size
// them again.
void free_record(cache_record &r) {
  std::set<qp_handle> owned;
  for (auto &table : r.sparse)
    for (auto &s : table)
      if (s.owned && s.program) owned.insert(s.program);
  for (auto &p : r.paths) {
    if (p.walk) owned.insert(p.walk);
    if (p.program) owned.insert(p.program);
  }
  for (qp_handle h : owned) qp_free(h);
  r.paths.clear();
  for (auto &table : r.sparse) table.clear();
}

int find_record(schema_set_handle key) {
  for (size_t i = 0; i < g_records.size(); ++i)
    if (g_records[i].key == key) return static_cast<int>(i);
  return -1;
}

// Resets the type field of every popup of the current set. A new or emptied record holds no
// navigation programs, so marks left in the schema would contradict it.
void clear_popup_marks() {
  const schema_table_desc &d = sc_arena().desc[T_POPUP];
  for (uint16_t i = 0; i < d.count; ++i) sc_put16(d.first + i * d.size, POPUP::type, 0);
}

schema_set_handle on_load(uint16_t id, schema_resolver resolver, const schema_ptr_array *list) {
  // The previous loader runs first because the table counts, the popups and the attribute names
  // read below are those of the set it has just loaded.
  schema_set_handle key = g_prev_load(id, resolver, list);
  cache_record r;
  r.key = key;
  for (unsigned t = 0; t < ECRAN_SP_COUNT; ++t) r.sparse[t].resize(sc_arena().desc[k_table_of[t]].count);
  g_records.push_back(std::move(r));
  g_working = static_cast<int>(g_records.size()) - 1;
  clear_popup_marks();
  g_type_role = schema_attr_name_find("type_role");
  return key;
}

void on_unload(schema_set_handle key) {
  int i = find_record(key);
  if (i < 0) err_raise(ECRAN_ERR_TABLES);
  // The programs are freed while their set is still loaded; the previous unloader runs only at the
  // end.
  free_record(g_records[static_cast<size_t>(i)]);
  g_records.erase(g_records.begin() + i);
  if (g_working == i) g_working = -1;
  else if (g_working > i) --g_working;
  g_prev_unload(key);
}

schema_set_handle on_select(schema_set_handle key) {
  schema_set_handle previous = g_prev_select(key);
  if (g_working >= 0 && g_records[static_cast<size_t>(g_working)].key == key) return previous;
  int i = find_record(key);
  // Selecting key 0 normally finds no record and leaves -1, after which working() raises an error
  // until a set is selected again. A nonzero key without a record is an error at once.
  g_working = i;
  if (i >= 0) g_type_role = key ? schema_attr_name_find("type_role") : 0;
  else if (key) err_raise(ECRAN_ERR_TABLES);
  return previous;
}

std::vector<uint32_t> path_of(uint32_t field) { return fld_field_path(field); }

bool is_connector(uint32_t attr) {
  uint32_t type = sc32(attr, ATTR::pmtype);
  return type && sc16(type, TYPE::is_connecteur);
}

// The comparison type of one of the attribute's key memberships (of key,
// or of any key when key is 0), 0 when none names one.
uint32_t comparison_type(uint32_t attr, uint32_t key) {
  for (uint32_t ac : sc_list(attr, ATTR::ppmattr_coll)) {
    if (key && sc32(ac, ATTR_COLL::pmcoll) != key) continue;
    if (uint32_t t = sc32(ac, ATTR_COLL::pmtype)) return t;
  }
  return 0;
}

// Compiles a value program in the style of the load program: for each
// field, its path's joins (sharing the joins of identical prefixes), then
// its attribute into the next argument. Returns the argument count.
uint32_t compile_values(const std::vector<uint32_t> &fields, std::vector<uint32_t> *numbers) {
  // Linear list of the path prefixes already joined. For paths {a, b} and {a, c}, the first field
  // joins a into temporary 0 and b into temporary 1; the second finds {a}, restarts from temporary
  // 0 and only joins c, into temporary 2.
  std::vector<std::pair<std::vector<uint32_t>, uint32_t>> reached;  // prefix -> temporary
  uint32_t tmp = 0, n = 1;
  for (uint32_t f : fields) {
    uint32_t attr = sc32(f, ELEMENT::pmattr);
    if (!attr) {
      // A field without an attribute gets number 0 and uses up no argument. Real numbers start at
      // 1 because argument 0 is the occurrence, so numbers stays parallel to fields.
      if (numbers) numbers->push_back(0);
      continue;
    }
    qp_arg cur = bd_arg(0);
    std::vector<uint32_t> prefix;
    for (uint32_t step : path_of(f)) {
      prefix.push_back(step);
      auto it = std::find_if(reached.begin(), reached.end(), [&](auto &r) { return r.first == prefix; });
      if (it != reached.end()) {
        cur = bd_tmp(it->second);
        continue;
      }
      qp_op(bd_join, cur, qp_rec(step), bd_tmp(tmp));
      qp_op(bd_outer);
      reached.push_back({prefix, tmp});
      cur = bd_tmp(tmp++);
    }
    if (is_connector(attr)) {
      qp_op(bd_join, cur, qp_rec(attr), bd_arg(n));
      qp_op(bd_outer);
    } else {
      qp_op(bd_consulter, cur, qp_rec(attr), bd_arg(n));
    }
    if (numbers) numbers->push_back(n);
    ++n;
  }
  if (n == 1) qp_op(bd_dupl, bd_tmp(0), bd_arg(0));  // nothing delivered: an empty walk
  // The count includes argument 0: three delivered fields return 4, which is the size callers need
  // for the argument array.
  return n;
}

// Finds the entry or appends an empty one. The returned reference is valid only until the next
// append, which may move the whole vector.
path_entry &path_entry_for(int flag, std::span<const uint32_t> steps) {
  auto &paths = working().paths;
  for (auto &p : paths)
    if (p.flag == flag && p.steps.size() == steps.size() && std::equal(steps.begin(), steps.end(), p.steps.begin()))
      return p;
  path_entry e;
  e.flag = flag;
  e.steps.assign(steps.begin(), steps.end());
  paths.push_back(std::move(e));
  return paths.back();
}

// A constant of the attribute type from a STRING resource.
qp_arg string_constant(uint32_t attr, uint16_t id) {
  char text[VAL_TEXT_SIZE] = {};
  env_load_string(text, sizeof text, id);
  uint32_t type = sc32(attr, ATTR::pmtype);
  bd_value v = bd_value_null(type);
  if (type && sc16(type, TYPE::is_handle)) {
    // Handle types get their value built from the text and released once the constant has been
    // added; other types have their own converter write into the value's inline data.
    v = bd_value_text(type, text);
    qp_arg a = qp_add_constant(&v);
    bd_value_data_release(&v);
    return a;
  }
  auto from = reinterpret_cast<val_from_str_proc>(bd_type_proc(type, TYPE::pmfrom_str));
  if (from) from(v.data1, text);
  v.null1 = 0;
  return qp_add_constant(&v);
}

}  // namespace

uint32_t ecran_record_number(uint32_t record, unsigned table) {
  const schema_table_desc &d = sc_arena().desc[table];
  // Position of the record in its table, from 0. If the table starts at 1000 with records of 20,
  // record 1060 gives 3. An empty description with size 0 answers 0 rather than dividing by it.
  return d.size ? (record - d.first) / d.size : 0;
}

int fld_cache_has(ecran_sparse t, uint32_t number) {
  auto &s = sparse(t);
  // Growing here means that a reference to a slot must not be kept across a call. fld_cache_get
  // does not grow and answers 0 for a number beyond the end.
  if (number >= s.size()) s.resize(number + 1);
  return s[number].program != 0;
}

qp_handle fld_cache_get(ecran_sparse t, uint32_t number) {
  auto &s = sparse(t);
  return number < s.size() ? s[number].program : 0;
}

void fld_cache_put(ecran_sparse t, uint32_t number, qp_handle program, bool owned) {
  auto &s = sparse(t);
  if (number >= s.size()) s.resize(number + 1);
  // The slot is overwritten without freeing what it held, so callers store only where
  // fld_cache_has answered 0.
  s[number] = {program, owned};
}

uint32_t fld_cache_size(ecran_sparse t) { return static_cast<uint32_t>(sparse(t).size()); }

uint32_t ecran_type_role() { return g_type_role; }

// ---- Argument block ---------------------------------------------------------

void fld_arg_block_grow(uint32_t pointers, uint32_t slots) {
  g_arg_pointers = std::max(g_arg_pointers, pointers);
  g_arg_slots = std::max(g_arg_slots, slots);
  // Room for both maxima at once: after requests for (5, 5) and (8, 0), the block holds 8 pointers
  // and 5 slots. It never shrinks.
  uint32_t size = g_arg_pointers * sizeof(bd_value *) + g_arg_slots * sizeof(bd_value);
  if (size > mm_size(g_arg_block)) mm_realloc(g_arg_block, size, 0);
}

mm_handle fld_arg_block_take() {
  // A count of 1 is the module's own reference, so the block is idle. When a program run is nested
  // inside another, the count is higher and the inner one gets a separate block, which keeps the
  // outer arguments intact.
  if (mm_refcount(g_arg_block) == 1) {
    mm_addref(g_arg_block);
    return g_arg_block;
  }
  return mm_alloc(1, std::max<uint32_t>(1, mm_size(g_arg_block)));
}

bd_value *const *fld_arg_block_fill(void *block, bd_value *first, uint32_t count) {
  auto **args = static_cast<bd_value **>(block);
  // The slots start right after count pointers, not after the largest pointer count of the block.
  // fld_arg_block_slot must therefore be given the same count, and its slot i is argument i + 1.
  auto *slots = reinterpret_cast<bd_value *>(args + count);
  for (uint32_t i = 0; i < count; ++i) {
    if (i == 0) {
      args[0] = first;
    } else {
      new (&slots[i - 1]) bd_value();
      args[i] = &slots[i - 1];
    }
  }
  return args;
}

bd_value *fld_arg_block_slot(void *block, uint32_t count, uint32_t i) {
  return reinterpret_cast<bd_value *>(static_cast<bd_value **>(block) + count) + i;
}

// ---- Path programs ----------------------------------------------------------------

qp_handle fld_path_walk(std::span<const uint32_t> steps) {
  path_entry &e = path_entry_for(0, steps);
  if (e.walk) return e.walk;
  qp_handle h = 0;
  qp_begin(&h);
  // With no steps the target is the start itself: argument 0 is copied to argument 1. bd_dupl,
  // like bd_cast, takes its destination first, while joins and reads take it last.
  if (steps.empty()) qp_op(bd_dupl, bd_arg(1), bd_arg(0));
  for (size_t i = 0; i < steps.size(); ++i) {
    qp_arg in = i == 0 ? bd_arg(0) : bd_tmp(static_cast<uint32_t>(i - 1));
    // Each step reads what the one before wrote. Three steps go from argument 0 to temporary 0, to
    // temporary 1, to argument 1.
    qp_arg out = i + 1 == steps.size() ? bd_arg(1) : bd_tmp(static_cast<uint32_t>(i));
    qp_op(is_connector(steps[i]) ? bd_join : bd_consulter, in, qp_rec(steps[i]), out);
  }
  qp_end();
  // The entry may have moved while compiling (a nested request adds one).
  path_entry_for(0, steps).walk = h;
  return h;
}

qp_handle fld_path_program_cached(int flag, std::span<const uint32_t> steps) {
  // Any nonzero flag is folded to 1, so that equivalent requests share one entry.
  path_entry &e = path_entry_for(flag ? 1 : 0, steps);
  if (e.program) return e.program;
  qp_handle h = ecran_path_program(flag, steps);
  // Looked up again because e may have been invalidated by an entry added during the compilation.
  path_entry_for(flag ? 1 : 0, steps).program = h;
  return h;
}

std::vector<uint32_t> fld_field_path(uint32_t field) {
  std::vector<uint32_t> steps;
  for (uint32_t s : sc_list(field, ELEMENT::ppmch_int_tab)) steps.push_back(sc32(s, CH_INT_TAB::pmattr));
  return steps;
}

qp_handle ecran_path_program(int flag, std::span<const uint32_t> steps) {
  // Every attribute step needs a direction to walk (checked before the
  // compilation starts, so that a refusal leaves no program open).
  for (uint32_t step : steps) {
    if (schema_ptr_in_table(step, T_COMP)) continue;
    uint32_t dir = sc32(step, ATTR::pmdir);
    uint32_t cd = dir ? sc32(dir, DIR::pmcoll_dir) : 0;
    uint32_t opposite = dir ? sc32(dir, DIR::pmdir_dest) : 0;
    // A role group needs its role attribute; any other direction needs an opposite direction that
    // carries an attribute. These are the attributes that the loop below joins through.
    if (!dir || (cd ? !sc32(cd, COLL_DIR::pmattr_role) : !(opposite && sc32(opposite, DIR::pmattr))))
      err_raise(ECRAN_ERR_TABLES);
  }
  qp_handle h = 0;
  qp_begin(&h);
  uint32_t i = 0, comparisons = 0;
  // The result goes to argument 1 when the walk starts from an occurrence in argument 0. After a
  // concept scan there is no start occurrence, and the result takes argument 0. For steps {a,
  // concept}, the scan fills temporary 0 and the walk of a goes from there to argument 0.
  qp_arg final_out = bd_arg(1);
  if (steps.empty()) qp_op(bd_dupl, bd_arg(1), bd_arg(0));
  // Runs from the last step to the first. i counts the temporaries used, so that temporary i - 1
  // is the output of the step before.
  for (size_t k = steps.size(); k-- > 0;) {
    uint32_t step = steps[k];
    if (schema_ptr_in_table(step, T_COMP)) {
      qp_arg out = k == 0 ? bd_arg(0) : bd_tmp(0);
      // Key order needs a global index of the key; a key without index,
      // or kept in each owner's record (a directed index), is scanned plain.
      uint32_t key = schema_relation_ident_key(step);
      if (flag && key && sc16(key, COLL::index) && !sc32(key, COLL::pmdir_tri)) qp_op(bd_stable, qp_rec(key), out);
      else qp_op(bd_table, qp_rec(step), out);
      final_out = bd_arg(0);
      ++i;
      continue;
    }
    qp_arg in = i == 0 ? bd_arg(0) : bd_tmp(i - 1);
    uint32_t dir = sc32(step, ATTR::pmdir), walk = 0, key = 0;
    if (uint32_t cd = dir ? sc32(dir, DIR::pmcoll_dir) : 0) {
      // The occurrence's type attribute must equal the number of the concept that owns the step's
      // attribute. The test takes a temporary of its own, hence the extra increment of i; in was
      // fixed before it and still names the occurrence to join from.
      bd_value category = bd_value_u32(bd_domain(VAL_DOMAINE), sc32(sc32(step, ATTR::pmcomp), COMP::numero));
      qp_op(bd_consulter, in, qp_rec(sc32(cd, COLL_DIR::pmattr_type)), bd_tmp(i));
      qp_op(bd_eq, bd_tmp(i), qp_add_constant(&category));
      ++i;
      ++comparisons;
      qp_op(bd_continue);
      walk = sc32(cd, COLL_DIR::pmattr_role);
    } else if (dir) {
      uint32_t opposite = sc32(dir, DIR::pmdir_dest);
      walk = opposite ? sc32(opposite, DIR::pmattr) : 0;
      for (uint32_t c : sc_list(dir, DIR::ppmcoll_tri))
        if (sc_i16(c, COLL::type) == 1 && sc_i16(c, COLL::ordre) == 2 && sc16(c, COLL::index)) {
          key = c;
          break;
        }
    }
    qp_arg out = k == 0 ? final_out : bd_tmp(i);
    // Without a suitable key the flag has no effect on this step, which falls back to the plain
    // join.
    if (flag && key) qp_op(bd_sjoin, in, qp_rec(key), out);
    else qp_op(bd_join, in, qp_rec(walk), out);
    ++i;
  }
  for (uint32_t c = 1; c < comparisons; ++c) qp_op(bd_and);
  qp_end();
  return h;
}

// ---- Compilers ------------------------------------------------------------------------

void fld_compile_search(uint32_t group) {
  uint32_t comp = sc32(group, TABLE::pmcomp);
  uint32_t key = schema_relation_ident_key(comp);
  std::vector<uint32_t> fields;
  for (uint32_t f : sc_list(group, TABLE::ppmelement))
    if (sc16(f, ELEMENT::is_query) && sc32(f, ELEMENT::pmattr)) fields.push_back(f);
  uint32_t m = static_cast<uint32_t>(fields.size());
  qp_handle h = 0;
  qp_begin(&h);
  // The searched values are prepared once, before the scan, in temporaries 0 to m - 1. They are
  // cast to the key's comparison type where there is one, so that both sides of each test have the
  // same type.
  for (uint32_t j = 0; j < m; ++j) {
    uint32_t type = comparison_type(sc32(fields[j], ELEMENT::pmattr), key);
    if (type && key) qp_op(bd_cast, bd_tmp(j), qp_rec(type), bd_arg(j + 1));
    else qp_op(bd_dupl, bd_tmp(j), bd_arg(j + 1));
  }
  qp_op(bd_table, qp_rec(comp), bd_arg(0));
  // Row values use the temporaries from m on, one per field and a second one for a cast. With m =
  // 2 and a cast on the first field only, that field is read into 2 and cast into 3, and the
  // second is read into 4.
  uint32_t tmp = m;
  for (uint32_t j = 0; j < m; ++j) {
    uint32_t attr = sc32(fields[j], ELEMENT::pmattr);
    qp_op(bd_consulter, bd_arg(0), qp_rec(attr), bd_tmp(tmp));
    uint32_t type = comparison_type(attr, key);
    if (type && key) {
      qp_op(bd_cast, bd_tmp(tmp + 1), qp_rec(type), bd_tmp(tmp));
      ++tmp;
    }
    qp_op(bd_eq, bd_tmp(tmp), bd_tmp(j));
    ++tmp;
  }
  // m tests need m - 1 conjunctions; with no search field, the program is a bare scan.
  for (uint32_t j = 1; j < m; ++j) qp_op(bd_and);
  qp_end();
  fld_arg_block_grow(m + 1, 0);
  fld_cache_put(ECRAN_SP_SEARCH, ecran_record_number(group, T_TABLE), h);
}

void fld_compile_load(uint32_t group) {
  std::vector<uint32_t> delivered;
  for (uint32_t f : sc_list(group, TABLE::ppmelement)) {
    switch (sc_i16(f, ELEMENT::type)) {
      case 5: case 6: case 23: case 26: case 28: case 30: case 32: case 40: case 41:
        delivered.push_back(f);
        break;
      default:
        // Number 0 tells readers that the load program does not deliver this field.
        sc_put16(f, ELEMENT::numero, 0);
    }
  }
  qp_handle h = 0;
  qp_begin(&h);
  std::vector<uint32_t> numbers;
  uint32_t n = compile_values(delivered, &numbers);
  qp_end();
  // The numbers go into the schema records, where readers find the argument of each field;
  // card_max keeps the total count including argument 0.
  for (size_t i = 0; i < delivered.size(); ++i) sc_put16(delivered[i], ELEMENT::numero, static_cast<uint16_t>(numbers[i]));
  sc_put16(group, TABLE::card_max, static_cast<uint16_t>(n));
  fld_arg_block_grow(n, n);
  fld_cache_put(ECRAN_SP_LOAD, ecran_record_number(group, T_TABLE), h);
}

void fld_compile_rows(uint32_t list) {
  uint32_t number = ecran_record_number(list, T_LISTE);
  uint32_t field = sc32(list, LISTE::pmelement);
  uint32_t group = field ? sc32(field, ELEMENT::pmtable) : 0;
  uint32_t sort = sc32(list, LISTE::pmcoll_tri);
  // Two independent choices give 0 to 3: 2 for a source table and 1 for an indexed sort key. A
  // list with both gets 3, the keyed join.
  int kind = (sc32(list, LISTE::pmtable_src) ? 2 : 0) + (sort && sc16(sort, COLL::index) ? 1 : 0);
  sc_list_view filters = sc_list(list, LISTE::ppmsel_liste);
  if (filters.empty()) {
    // Holds the addresses of the handles, not their values, so that each use reads the current
    // handle. The programs are stored as not owned because every set shares them.
    static qp_handle *const standard[4] = {&ecran_std_scan, &ecran_std_keyed_scan, &qp_std_join, &ecran_std_keyed_join};
    fld_arg_block_grow(3, 0);
    fld_cache_put(ECRAN_SP_ROWS, number, *standard[kind], false);
    return;
  }
  uint32_t link = field ? sc32(field, ELEMENT::pmattr) : 0;
  uint32_t dir = link ? sc32(link, ATTR::pmdir) : 0;
  uint32_t opposite = dir ? sc32(dir, DIR::pmdir_dest) : 0;
  uint32_t other = opposite ? sc32(opposite, DIR::pmattr) : 0;
  qp_handle h = 0;
  qp_begin(&h);
  switch (kind) {
    case 0: qp_op(bd_table, qp_rec(sc32(group, TABLE::pmcomp)), bd_arg(2)); break;
    case 1: qp_op(bd_stable, qp_rec(sort), bd_arg(2)); break;
    // other is the attribute of the direction opposite to the list's link, so the join leads from
    // the source occurrence to its rows.
    case 2: qp_op(bd_join, bd_arg(0), qp_rec(other), bd_arg(2)); break;
    default: qp_op(bd_sjoin, bd_arg(0), qp_rec(sort), bd_arg(2)); break;
  }
  // Arguments 0 to 2 keep their meaning from the standard programs, even though the source is
  // compiled in here and argument 1 is not read. Filter values start at 3.
  uint32_t next_arg = 3, tmp = 0;
  for (uint32_t f : filters) {
    uint16_t cond = sc16(f, SEL_LISTE::condition);
    if (cond > 10) {
      // The open program must be ended and freed before the error is raised, since control does
      // not come back here.
      qp_end();
      qp_free(h);
      err_raise(ECRAN_ERR_TABLES);
    }
    // Filters are in postfix order: conditions 0 to 6 compare, 7 to 10 act on the results already
    // produced. Condition 8, for example, selects bd_or.
    if (cond >= 7) {
      static const qp_opcode logic[4] = {bd_and, bd_or, bd_not, bd_continue};
      qp_op(logic[cond - 7]);
      continue;
    }
    uint32_t ff = sc32(f, SEL_LISTE::pmelement);
    uint32_t attr = ff ? sc32(ff, ELEMENT::pmattr) : 0;
    qp_arg cur = bd_arg(2);
    for (uint32_t step : path_of(ff)) {
      qp_op(bd_join, cur, qp_rec(step), bd_tmp(tmp));
      qp_op(bd_outer);
      cur = bd_tmp(tmp++);
    }
    // A filter with its own text becomes a constant and takes no argument. If the first and third
    // of three comparisons have no text, they get arguments 3 and 4.
    qp_arg compared = sc16(f, SEL_LISTE::no_valeur) ? string_constant(attr, sc16(f, SEL_LISTE::no_valeur))
                                                    : bd_arg(next_arg++);
    qp_op(bd_consulter, cur, qp_rec(attr), bd_tmp(tmp));
    qp_arg value = bd_tmp(tmp++);
    if (uint32_t type = comparison_type(attr, 0)) {
      qp_op(bd_cast, bd_tmp(tmp), qp_rec(type), value);
      value = bd_tmp(tmp++);
    }
    static const qp_opcode cmp[7] = {bd_eq, bd_ne, bd_ge, bd_gt, bd_le, bd_lt, bd_like};
    qp_op(cmp[cond], value, compared);
  }
  qp_end();
  fld_arg_block_grow(next_arg, 0);
  fld_cache_put(ECRAN_SP_ROWS, number, h);
}

void fld_compile_columns(uint32_t list) {
  std::vector<uint32_t> fields;
  for (uint32_t c : sc_list(list, LISTE::ppmattr_liste)) fields.push_back(sc32(c, ATTR_LISTE::pmelement));
  qp_handle h = 0;
  qp_begin(&h);
  uint32_t n = compile_values(fields, nullptr);
  qp_end();
  fld_arg_block_grow(n, n);
  fld_cache_put(ECRAN_SP_COLUMNS, ecran_record_number(list, T_LISTE), h);
}

namespace {
// The previous entry compiled for a popup: consecutive entries with the
// same path and category share its program.
struct nav_previous {
  bool set = false;
  uint32_t category = 0;
  std::vector<uint32_t> steps;
  qp_handle program = 0;
};

void compile_navigation_entry(uint32_t item, nav_previous &previous) {
  uint32_t field = sc32(item, POPUP_ITEM::pmelement);
  if (!field) return;
  std::vector<uint32_t> steps = path_of(field);
  if (uint32_t a = sc32(field, ELEMENT::pmattr)) steps.push_back(a);
  if (steps.size() > k_max_steps) err_raise(ECRAN_ERR_TABLES);
  uint32_t category = sc32(item, POPUP_ITEM::categorie);
  uint32_t number = ecran_record_number(item, T_POPUP_ITEM);
  // Only the entry compiled just before is compared. The slot is not owned because the earlier
  // slot or the path table already frees the program. For categories 1, 2, 1 on the same path, the
  // third entry is compiled anew.
  if (previous.set && previous.category == category && previous.steps == steps) {
    fld_cache_put(ECRAN_SP_NAVIGATION, number, previous.program, false);
    return;
  }
  qp_handle h = 0;
  bool owned = false;
  // This category stands for no type test, so the plain shared walk is enough and the path table
  // keeps ownership.
  if (category == 0xFFFFFFFFu) {
    h = fld_path_walk(steps);
  } else {
    owned = true;
    qp_begin(&h);
    if (steps.empty()) qp_op(bd_dupl, bd_arg(1), bd_arg(0));
    for (size_t i = 0; i < steps.size(); ++i) {
      qp_arg in = i == 0 ? bd_arg(0) : bd_tmp(static_cast<uint32_t>(i - 1));
      qp_arg out = i + 1 == steps.size() ? bd_arg(1) : bd_tmp(static_cast<uint32_t>(i));
      qp_op(bd_join, in, qp_rec(steps[i]), out);
    }
    bd_value c = bd_value_u32(bd_domain(VAL_DOMAINE), category);
    // The steps use temporaries below their count, so this one is free: two steps use temporary 0,
    // and the type is read into temporary 2.
    uint32_t t = static_cast<uint32_t>(steps.size());
    qp_op(bd_consulter, bd_arg(1), qp_rec(g_type_role), bd_tmp(t));
    qp_op(bd_eq, bd_tmp(t), qp_add_constant(&c));
    qp_end();
  }
  fld_cache_put(ECRAN_SP_NAVIGATION, number, h, owned);
  previous = {true, category, steps, h};
}
}  // namespace

void fld_compile_navigation(uint32_t popup) {
  nav_previous previous;
  // An entry without a text is a separator of the popup.
  for (uint32_t item : sc_list(popup, POPUP::ppmpopup_item))
    if (sc16(item, POPUP_ITEM::no_texte)) compile_navigation_entry(item, previous);
}

void fld_compile_navigation_entry(uint32_t item) {
  // A fresh state, so that the entry never matches a previous one.
  nav_previous none;
  compile_navigation_entry(item, none);
}

namespace {
// The slot only borrows the walk. Titles, user items or links with equal steps therefore hold the
// same handle, and the path table frees it.
void compile_walk(ecran_sparse table, uint32_t number, std::vector<uint32_t> steps) {
  if (steps.size() > k_max_steps) err_raise(ECRAN_ERR_TABLES);
  fld_cache_put(table, number, fld_path_walk(steps), false);
}
}  // namespace

void fld_compile_title(uint32_t titre) {
  compile_walk(ECRAN_SP_TITLE, ecran_record_number(titre, T_TITRE), path_of(sc32(titre, TITRE::pmelement)));
}

void fld_compile_user_item(uint32_t user_item) {
  compile_walk(ECRAN_SP_USER_ITEM, ecran_record_number(user_item, T_USER_ITEM),
               path_of(sc32(user_item, USER_ITEM::pmelement)));
}

void fld_compile_inter_link(uint32_t voisin_inter) {
  std::vector<uint32_t> steps;
  for (uint32_t c : sc_list(voisin_inter, VOISIN_INTER::ppmch_inter)) steps.push_back(sc32(c, CH_INTER::pmattr));
  compile_walk(ECRAN_SP_LINK, ecran_record_number(voisin_inter, T_VOISIN_INTER), steps);
}

// ---- Module ---------------------------------------------------------------------------

void fld_cache_init() {
  // The module keeps this reference until fld_cache_term; fld_arg_block_take relies on it to
  // recognise an idle block.
  g_arg_block = mm_alloc(1, 1);
  g_arg_pointers = g_arg_slots = 0;
  g_records.clear();
  g_working = -1;
  qp_begin(&ecran_std_scan);
  // The table or key is itself an argument here, which is what lets one program serve every set.
  qp_op(bd_table, bd_arg(1), bd_arg(2));
  qp_end();
  qp_begin(&ecran_std_keyed_scan);
  qp_op(bd_stable, bd_arg(1), bd_arg(2));
  qp_end();
  qp_begin(&ecran_std_keyed_join);
  qp_op(bd_sjoin, bd_arg(0), bd_arg(1), bd_arg(2));
  qp_end();
  schema_fn prev = nullptr;
  // The hooks go in last, once the state they use is ready. Each replaced function is kept because
  // the new one calls it.
  schema_set_hook(SCHEMA_SLOT_LOAD, reinterpret_cast<schema_fn>(&on_load), &prev);
  g_prev_load = reinterpret_cast<schema_load_fn>(prev);
  schema_set_hook(SCHEMA_SLOT_UNLOAD, reinterpret_cast<schema_fn>(&on_unload), &prev);
  g_prev_unload = reinterpret_cast<schema_unload_fn>(prev);
  schema_set_hook(SCHEMA_SLOT_SELECT, reinterpret_cast<schema_fn>(&on_select), &prev);
  g_prev_select = reinterpret_cast<schema_select_fn>(prev);
}

void fld_cache_term() {
  auto restore = [](int slot, schema_fn mine, schema_fn previous) {
    schema_fn cur = nullptr;
    schema_set_hook(slot, nullptr, &cur);
    if (cur == mine) schema_set_hook(slot, previous, nullptr);
  };
  restore(SCHEMA_SLOT_LOAD, reinterpret_cast<schema_fn>(&on_load), reinterpret_cast<schema_fn>(g_prev_load));
  restore(SCHEMA_SLOT_UNLOAD, reinterpret_cast<schema_fn>(&on_unload), reinterpret_cast<schema_fn>(g_prev_unload));
  restore(SCHEMA_SLOT_SELECT, reinterpret_cast<schema_fn>(&on_select), reinterpret_cast<schema_fn>(g_prev_select));
  for (auto &r : g_records) free_record(r);
  g_records.clear();
  g_working = -1;
  // No record frees these, as slots hold them unowned. Zeroing the handles keeps a second stop
  // from freeing them twice.
  for (qp_handle *h : {&ecran_std_scan, &ecran_std_keyed_scan, &ecran_std_keyed_join}) {
    if (*h) qp_free(*h);
    *h = 0;
  }
  if (g_arg_block) mm_free(g_arg_block, 1);
  g_arg_block = 0;
  g_type_role = 0;
}

void fld_cache_flush() {
  if (g_working < 0) return;
  cache_record &r = working();
  free_record(r);
  // free_record left the tables empty, so they return to one empty slot per schema record, as
  // after a load.
  for (unsigned t = 0; t < ECRAN_SP_COUNT; ++t) r.sparse[t].resize(sc_arena().desc[k_table_of[t]].count);
  clear_popup_marks();
}

uint32_t fld_cache_record_count() { return static_cast<uint32_t>(g_records.size()); }
