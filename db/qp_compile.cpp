// Query programs: the operation table, the compiler (temporaries
// renumbered, comparison levels, flags, link cursors reserved, attribute
// names resolved to their ATTR_UNIQ entries, bd_consulter of a connector
// compiled as bd_join), immediate execution of single operations, the
// four standard programs, staleness by schema set and the program table.
//
// The program being compiled has a flagged error frame on the chain from
// qp_begin to qp_end: an error raised meanwhile frees the unfinished
// program and clears the caller's holder (it holds 0 afterwards, so that
// the next qp_stale asks for a new compilation).
#include <algorithm>
#include <new>
#include <unordered_set>

#include "base/tab.h"
#include "db/qp_internal.h"
#include "db/schema_lookup.h"

using namespace schema_col;

// ---- The store type -------------------------------------------------------

static const pool_field_desc g_instr_fields[] = {
    {nullptr, 8, POOL_FIELD_EXTRA, nullptr, 0},
    {nullptr, 12, POOL_FIELD_EXTRA, nullptr, 0},
    {&qp_pools[QP_POOL_INSTR], 16, POOL_FIELD_RECORD, nullptr, 0},
};
static const pool_field_desc g_temp_fields[] = {{nullptr, 4, POOL_FIELD_EXTRA, nullptr, 0}};
static const pool_field_desc g_const_fields[] = {{nullptr, 0, POOL_FIELD_EXTRA, nullptr, 0}};

pool_desc qp_pools[3] = {
    {sizeof(qp_instr), g_instr_fields, 3, 0},
    {sizeof(qp_temp), g_temp_fields, 1, 1},
    {sizeof(qp_const), g_const_fields, 1, 2},
};
const pool_store_type qp_store_type = {qp_pools, 3};

uint32_t qp_extra_alloc_aligned(pool_store *store, uint32_t bytes) {
  uint8_t *p = static_cast<uint8_t *>(pool_extra_alloc(store, bytes + 7));
  uint32_t off = pool_extra_offset(store, p);
  return (off + 7u) & ~7u;
}

// ---- The operation table ----------------------------------------------------

const qp_op_desc qp_op_table[QP_OP_COUNT] = {
    {0, "bd_ajouter", 2, 0x0d},  {1, "bd_detruire", 1, 0},   {2, "bd_consulter", 3, 0x150},
    {3, "bd_modifier", 3, 0x10}, {4, "bd_join", 3, 0x150},   {5, "bd_outer", 0, 0},
    {6, "bd_reverse", 0, 0},     {7, "bd_sjoin", 3, 0x158},  {8, "bd_stable", 2, 0x2b},
    {9, "bd_table", 2, 0x29},    {10, "bd_cmp", 3, 0},       {11, "bd_eq", 2, 0},
    {12, "bd_ne", 2, 0},         {13, "bd_ge", 2, 0},        {14, "bd_gt", 2, 0},
    {15, "bd_le", 2, 0},         {16, "bd_lt", 2, 0},        {17, "bd_like", 2, 0},
    {18, "bd_and", 0, 0},        {19, "bd_or", 0, 0},        {20, "bd_not", 0, 0},
    {21, "bd_asc", 1, 0},        {22, "bd_desc", 1, 0},      {23, "bd_sera_maj", 1, 0},
    {24, "bd_cast", 3, 0x25},    {25, "bd_dupl", 2, 0x05},   {26, "bd_continue", 0, 0},
};

// ---- The program table ---------------------------------------------------------

namespace {

mm_handle g_table = 0;                      // 4-byte program handles
std::unordered_set<qp_handle> g_live;       // the same handles, for O(1) checks

// The compilation state: one program at a time.
struct compile_state {
  qp_handle h = 0;
  qp_run *hdr = nullptr;      // locked with pin while compiling
  qp_handle *holder = nullptr;
  int16_t level = 0;
  int16_t max_level = 0;
  err_frame frame{};
};
compile_state g_cs;

}  // namespace

void qp_table_add(qp_handle h) {
  if (!g_table) tab_create(&g_table, 0, 4, 4096, 16);
  tab_insert(g_table, -1, &h, 1);
  g_live.insert(h);
}

void qp_table_remove(qp_handle h) {
  if (!g_live.erase(h) || !g_table) return;
  // Search from the end: one-shot programs and duplicates are the newest.
  int32_t n = tab_count(g_table);
  for (int32_t i = n - 1; i >= 0; --i) {
    qp_handle x;
    tab_read(g_table, i, &x, 1);
    if (x == h) {
      tab_delete(g_table, i, 1);
      return;
    }
  }
}

bool qp_is_program(qp_handle h) { return h && g_live.count(h); }

// Programs in the program table (kept, one-shot and duplicates alive).
uint32_t qp_program_count() { return uint32_t(g_live.size()); }

// Programs a cursor is running.
uint32_t qp_programs_in_use() {
  uint32_t n = 0;
  for (qp_handle h : g_live) {
    const qp_run *p = static_cast<const qp_run *>(mm_deref(h, 0));
    if (p->in_use) ++n;
  }
  return n;
}

// ---- Compilation ------------------------------------------------------------------

namespace {

// Frees a program's store and handle (not the table entry).
void free_program_storage(qp_handle h) {
  qp_run *p = static_cast<qp_run *>(*mm_lock(h, 1));
  pool_store st = p->store;
  p->magic = 0;
  mm_unlock(h, 1);
  pool_store_destroy(&st);
  mm_free(h, 1);
}

// The unwind action of the compilation frame: forget the unfinished
// program (freed), clear the holder.
void compile_unwind(err_code, void *) {
  qp_handle h = g_cs.h;
  qp_handle *holder = g_cs.holder;
  g_cs = compile_state();
  if (holder) *holder = 0;
  if (h) {
    err_protect([&] {
      qp_table_remove(h);
      mm_unlock(h, 1);
      free_program_storage(h);
    });
  }
}

bool is_attr(uint32_t rec) { return rec && schema_ptr_in_table(rec, T_ATTR); }

// The position (0-based) of the first temporary declared with number k;
// -1 when none.
int32_t find_temp(uint32_t k) {
  pool_store *s = &g_cs.hdr->store;
  uint32_t n = pool_record_count(s, POOL_TEMP);
  for (uint32_t i = 0; i < n; ++i) {
    const qp_temp *t = static_cast<const qp_temp *>(pool_record_pointer(s, POOL_TEMP, i * sizeof(qp_temp)));
    if (t->number == k) return int32_t(i);
  }
  return -1;
}

// Declares bd_tmp(k) with a size (once: a later declaration of the same
// number uses the first).
void declare_temp(const qp_arg &a, uint16_t size) {
  if (a.kind != qp_arg::TMP || find_temp(a.n) >= 0) return;
  pool_store *s = &g_cs.hdr->store;
  uint32_t data = qp_extra_alloc_aligned(s, sizeof(bd_value));
  new (pool_extra_pointer(s, data)) bd_value();
  qp_temp *t = static_cast<qp_temp *>(pool_record_new(s, POOL_TEMP));
  t->number = a.n;
  t->data = data;
  t->size = size;
  g_cs.hdr->n_temps++;
}

// Size of a bd_consulter result: 10 + 2 x longueur for an attribute
// record, 18 for a connector, 42 when given by name or as an argument.
uint16_t consult_size(const qp_arg &attr) {
  if (attr.kind == qp_arg::REC && is_attr(attr.n)) {
    uint32_t type = sc32(attr.n, ATTR::pmtype);
    if (type && sc16(type, TYPE::is_connecteur)) return 18;
    return uint16_t(10 + 2 * (type ? sc16(type, TYPE::longueur) : 0));
  }
  return 42;
}

// Resolves a name given as an attribute to its ATTR_UNIQ entry.
qp_arg resolve_name(const qp_arg &a) {
  if (a.kind != qp_arg::NAME) return a;
  return qp_rec(schema_attr_name_find(a.name));
}

void compile_op(qp_opcode op, const qp_arg *given, unsigned count) {
  if (op >= QP_OP_COUNT) err_raise(BD_ERR_GENERAL);
  unsigned argc = qp_op_table[op].argc;
  qp_arg a[3];
  for (unsigned i = 0; i < argc && i < count; ++i) a[i] = given[i];
  qp_run *p = g_cs.hdr;
  pool_store *s = &p->store;

  // bd_consulter of a connector attribute is a join.
  if (op == bd_consulter && a[1].kind == qp_arg::REC && is_attr(a[1].n) &&
      (sc16(a[1].n, ATTR::sequence) & BD_SEQ_CONNECTOR))
    op = bd_join;
  if (op == bd_consulter || op == bd_modifier || op == bd_join) a[1] = resolve_name(a[1]);

  uint16_t flags = 0;
  bool cursor = false;
  switch (op) {
    case bd_ajouter:
      declare_temp(a[0], 18);
      p->updating = 1;
      break;
    case bd_detruire:
    case bd_modifier:
      p->updating = 1;
      break;
    case bd_consulter:
      declare_temp(a[2], consult_size(a[1]));
      break;
    case bd_join:
      cursor = !(a[1].kind == qp_arg::REC && is_attr(a[1].n)) || (sc16(a[1].n, ATTR::sequence) & BD_SEQ_LINK_ONLY);
      declare_temp(a[2], 18);
      break;
    case bd_outer:
    case bd_reverse:
      // Marks the last instruction appended; nothing to mark at the start.
      if (p->last_instr != POOL_NULL) {
        qp_instr *last = static_cast<qp_instr *>(pool_record_pointer(s, POOL_INSTR, p->last_instr));
        last->flags |= op == bd_outer ? QP_F_OUTER : QP_F_BACKWARDS;
        if (bd_link_cursor *c = qp_instr_cursor(s, last)) c->flags = last->flags;
      }
      return;
    case bd_sjoin:
      cursor = true;
      flags |= QP_F_KEYED;
      declare_temp(a[2], 18);
      break;
    case bd_stable:
      cursor = true;
      flags |= QP_F_SCAN | QP_F_KEYED;
      declare_temp(a[1], 18);
      break;
    case bd_table:
      cursor = true;
      flags |= QP_F_SCAN;
      declare_temp(a[1], 18);
      break;
    case bd_cmp:
    case bd_eq:
    case bd_ne:
    case bd_ge:
    case bd_gt:
    case bd_le:
    case bd_lt:
    case bd_like:
      // The instruction keeps the level before its push.
      break;
    case bd_and:
    case bd_or:
      break;
    case bd_sera_maj:
      p->will_update = 1;
      break;
    case bd_cast:
    case bd_dupl:
      declare_temp(a[0], 42);
      break;
    default:
      break;
  }

  uint8_t level = uint8_t(g_cs.level);
  if (op >= bd_cmp && op <= bd_like) {
    if (++g_cs.level > g_cs.max_level) g_cs.max_level = g_cs.level;
  } else if (op == bd_and || op == bd_or) {
    --g_cs.level;
  }

  // The areas first (they may move the extra area), then the record.
  uint32_t cur_off = POOL_NULL, args_off = POOL_NULL;
  if (cursor) {
    cur_off = qp_extra_alloc_aligned(s, sizeof(bd_link_cursor));
    bd_link_cursor *c = new (pool_extra_pointer(s, cur_off)) bd_link_cursor();
    c->flags = flags;
  }
  if (argc) {
    args_off = qp_extra_alloc_aligned(s, 2 * argc * sizeof(qp_arg));
    qp_arg *w = static_cast<qp_arg *>(pool_extra_pointer(s, args_off));
    for (unsigned i = 0; i < argc; ++i) {
      qp_arg x = a[i];
      if (x.kind == qp_arg::TMP) {
        int32_t pos = find_temp(x.n);
        x = pos < 0 ? qp_arg() : bd_tmp(uint32_t(pos));
      }
      new (&w[i]) qp_arg(x);
      new (&w[argc + i]) qp_arg(x);
    }
  }
  qp_instr *in = static_cast<qp_instr *>(pool_record_new(s, POOL_INSTR));
  in->op = op;
  in->level = level;
  in->flags = flags;
  in->argc = uint16_t(argc);
  in->args = args_off;
  in->cursor = cur_off;
  p->last_instr = pool_record_offset(s, POOL_INSTR, in);
  p->n_instrs++;
}

// ---- Immediate execution -------------------------------------------------------------

bd_value *val(const qp_arg &a) { return a.kind == qp_arg::VALUE ? a.value : nullptr; }

// The attribute of an argument in the occurrence's relation: an ATTR
// record as it is, an ATTR_UNIQ entry (or a name) resolved in the relation.
uint32_t attr_for(const bd_value *occ, const qp_arg &a) {
  qp_arg r = resolve_name(a);
  uint32_t n = 0;
  if (r.kind == qp_arg::REC) n = r.n;
  else if (r.kind == qp_arg::VALUE && r.value && r.value->domain == 0 && !r.value->null1) n = r.value->h1();
  if (!n) return 0;
  if (is_attr(n)) return n;
  if (!occ || occ->null1 || !schema_ptr_in_table(n, T_ATTR_UNIQ)) return 0;
  const uint8_t *rec = static_cast<const uint8_t *>(mm_deref(occ->h1(), 0));
  return schema_attr_of_relation(bd_rd32(rec, BD_REC_RELATION), n);
}

int32_t run_at_once(qp_opcode op, const qp_arg *a, unsigned count) {
  qp_arg w[3];
  for (unsigned i = 0; i < 3 && i < count; ++i) w[i] = a[i];
  switch (op) {
    case bd_detruire:
      if (!val(w[0])) err_raise(BD_ERR_GENERAL);
      bd_tx_begin();
      bd_call_detruire(val(w[0]));
      bd_tx_end();
      return 0;
    case bd_modifier: {
      uint32_t attr = attr_for(val(w[0]), w[1]);
      if (!attr || !val(w[0]) || !val(w[2])) err_raise(BD_ERR_GENERAL);
      bd_tx_begin();
      bd_call_modifier(val(w[0]), attr, val(w[2]));
      bd_tx_end();
      return 0;
    }
    case bd_consulter: {
      bd_value *occ = val(w[0]), *out = val(w[2]);
      if (!occ || !out) err_raise(BD_ERR_GENERAL);
      if (occ->null1) {
        out->null1 = 1;
        return 0;
      }
      uint32_t attr = attr_for(occ, w[1]);
      if (!attr) err_raise(BD_ERR_GENERAL);
      bd_call_consulter(occ, attr, out);
      return 0;
    }
    case bd_eq:
    case bd_ne: {
      if (!val(w[0]) || !val(w[1])) err_raise(BD_ERR_GENERAL);
      int eq = bd_value_compare(val(w[0]), val(w[1])) == 0;
      return op == bd_eq ? eq : !eq;
    }
    case bd_like:
      if (!val(w[0]) || !val(w[1])) err_raise(BD_ERR_GENERAL);
      return bd_call_like(val(w[0]), val(w[1]));
    case bd_dupl:
      if (!val(w[0]) || !val(w[1])) err_raise(BD_ERR_GENERAL);
      bd_call_dupl(val(w[0]), val(w[1]));
      return 0;
    default:
      return 0;  // not run at once
  }
}

}  // namespace

// 1 when the program must be compiled: no program, not a live program, or
// compiled under another schema set (then freed; a program in use is freed
// when its cursor closes).
int qp_stale(qp_handle h) {
  if (!h || !qp_is_program(h)) return 1;
  qp_run *p = static_cast<qp_run *>(mm_deref(h, 0));
  if (p->set == schema_current_handle()) return 0;
  if (p->in_use) {
    p = static_cast<qp_run *>(mm_deref(h, 1));
    p->kept = 0;
    return 1;
  }
  qp_free(h);
  return 1;
}

// Starts compiling; with a holder the program is kept and its handle stored
// there at once.
void qp_begin(qp_handle *holder) {
  if (g_cs.h) err_raise(BD_ERR_GENERAL);  // one compilation at a time
  qp_handle h = mm_alloc(1, sizeof(qp_run));
  qp_run *p = static_cast<qp_run *>(*mm_lock(h, 1));
  std::memset(static_cast<void *>(p), 0, sizeof(qp_run));
  p->magic = QP_MAGIC;
  p->self = h;
  p->kept = holder != nullptr;
  p->cmp_stack = POOL_NULL;
  p->last_instr = POOL_NULL;
  p->innermost = POOL_NULL;
  p->set = schema_current_handle();
  err_code e = err_protect([&] {
    pool_store_create(&qp_store_type, &p->store);
    pool_store_open(&p->store);
  });
  if (e) {
    mm_unlock(h, 1);
    mm_free(h, 1);
    if (holder) *holder = 0;
    err_raise(e);
  }
  g_cs = compile_state();
  g_cs.h = h;
  g_cs.hdr = p;
  g_cs.holder = holder;
  if (holder) *holder = h;
  err_push_flagged(&g_cs.frame, compile_unwind, nullptr);
}

// Compiles one operation into the program being compiled, or, with none,
// runs it at once (bd_detruire, bd_modifier, bd_consulter, bd_eq, bd_ne,
// bd_like, bd_dupl; others do nothing) and returns its result.
int32_t qp_op_list(qp_opcode op, const qp_arg *args, unsigned count) {
  if (!g_cs.h) return run_at_once(op, args, count);
  compile_op(op, args, count);
  return 0;
}

// Marks the program being compiled as updating (it then runs at open).
void qp_mark_updating() {
  if (!g_cs.h) err_raise(BD_ERR_GENERAL);
  g_cs.hdr->updating = 1;
}

// Copies the value into the program; returns bd_cte(n).
qp_arg qp_add_constant(const bd_value *v) {
  if (!g_cs.h) err_raise(BD_ERR_GENERAL);
  pool_store *s = &g_cs.hdr->store;
  uint32_t data = qp_extra_alloc_aligned(s, sizeof(bd_value));
  new (pool_extra_pointer(s, data)) bd_value(*v);
  qp_const *c = static_cast<qp_const *>(pool_record_new(s, POOL_CONST));
  c->data = data;
  return bd_cte(g_cs.hdr->n_consts++);
}

// 1 while a program is being compiled.
int qp_compiling() { return g_cs.h != 0; }

// Ends the compilation: 0 for a kept program, the cursor of a one-shot one.
qp_cursor qp_end() {
  if (!g_cs.h) err_raise(BD_ERR_GENERAL);
  qp_run *p = g_cs.hdr;
  if (g_cs.max_level != 0 && g_cs.level != 1) err_raise(BD_ERR_GENERAL);  // unwinds the compilation
  uint16_t slots = uint16_t(std::max<int16_t>(g_cs.max_level, 1));
  p->cmp_stack = qp_extra_alloc_aligned(&p->store, 2u * slots);
  p->cmp_slots = slots;
  qp_table_add(g_cs.h);
  qp_handle h = g_cs.h;
  bool kept = p->kept;
  if (kept) pool_store_close(&p->store);
  mm_unlock(h, 1);
  err_unlink_flagged();
  g_cs = compile_state();
  if (kept) return nullptr;
  return qp_open_args(h, nullptr, 0);
}

// Ends a one-shot program, fetches its first row and closes it.
int qp_end_run_once() {
  qp_cursor c = qp_end();
  if (!c) return 0;
  qp_cursor_guard g(c);
  int r = qp_next(c);
  g.close();
  return r;
}

// Destroys the program: its store, its handle, its table entry.
// A program in use is only marked: its cursor's close frees it.
void qp_free(qp_handle h) {
  if (!qp_is_program(h)) return;
  qp_run *p = static_cast<qp_run *>(mm_deref(h, 0));
  if (p->in_use) {
    p = static_cast<qp_run *>(mm_deref(h, 1));
    p->kept = 0;
    return;
  }
  qp_table_remove(h);
  free_program_storage(h);
}

namespace {

// Runs f(instr, store) over the instructions of h (its store opened for
// the walk when it is closed).
template <class F>
void for_instrs(qp_handle h, F f) {
  if (!qp_is_program(h)) return;
  qp_run *p = static_cast<qp_run *>(*mm_lock(h, 1));
  bool was_open = p->store.pools != nullptr;
  err_code e = err_protect([&] {
    pool_store_open(&p->store);
    uint32_t n = pool_record_count(&p->store, POOL_INSTR);
    for (uint32_t i = 0; i < n; ++i) {
      qp_instr *in = static_cast<qp_instr *>(pool_record_pointer(&p->store, POOL_INSTR, i * sizeof(qp_instr)));
      if (!f(in, &p->store)) break;
    }
  });
  if (!was_open) pool_store_close(&p->store);
  mm_unlock(h, 1);
  if (e) err_raise(e);
}

}  // namespace

// The highest n of bd_arg(n) used + 1.
uint32_t qp_arg_count(qp_handle h) {
  uint32_t n = 0;
  for_instrs(h, [&](qp_instr *in, pool_store *s) {
    const qp_arg *w = qp_compiled_words(s, in);
    for (unsigned i = 0; i < in->argc; ++i)
      if (w[i].kind == qp_arg::ARG) n = std::max(n, w[i].n + 1);
    return true;
  });
  return n;
}

// The compiled word before the first use of word (in program order) that
// has a nonzero word before it; a null argument when none.
qp_arg qp_arg_before(qp_handle h, qp_arg word) {
  qp_arg found;
  for_instrs(h, [&](qp_instr *in, pool_store *s) {
    const qp_arg *w = qp_compiled_words(s, in);
    for (unsigned i = 1; i < in->argc; ++i) {
      if (w[i] == word && w[i - 1].kind != qp_arg::NONE) {
        found = w[i - 1];
        return false;
      }
    }
    return true;
  });
  return found;
}

// ---- Inspection for tests -------------------------------------------------------------

uint16_t qp_debug_temp_size(qp_handle h, uint32_t i) {
  uint16_t size = 0;
  if (!qp_is_program(h)) return 0;
  qp_run *p = static_cast<qp_run *>(*mm_lock(h, 1));
  bool was_open = p->store.pools != nullptr;
  pool_store_open(&p->store);
  if (i < pool_record_count(&p->store, POOL_TEMP))
    size = static_cast<qp_temp *>(pool_record_pointer(&p->store, POOL_TEMP, i * sizeof(qp_temp)))->size;
  if (!was_open) pool_store_close(&p->store);
  mm_unlock(h, 1);
  return size;
}

uint32_t qp_debug_temp_count(qp_handle h) {
  return qp_is_program(h) ? static_cast<const qp_run *>(mm_deref(h, 0))->n_temps : 0;
}

uint32_t qp_debug_instr_count(qp_handle h) {
  uint32_t n = 0;
  for_instrs(h, [&](qp_instr *, pool_store *) { ++n; return true; });
  return n;
}

int qp_debug_instr_op(qp_handle h, uint32_t i, uint16_t *flags, uint8_t *level) {
  int op = -1;
  uint32_t k = 0;
  for_instrs(h, [&](qp_instr *in, pool_store *) {
    if (k++ != i) return true;
    op = in->op;
    if (flags) *flags = in->flags;
    if (level) *level = in->level;
    return false;
  });
  return op;
}

qp_arg qp_debug_compiled_arg(qp_handle h, uint32_t i, uint32_t j) {
  qp_arg r;
  uint32_t k = 0;
  for_instrs(h, [&](qp_instr *in, pool_store *s) {
    if (k++ != i) return true;
    if (j < in->argc) r = qp_compiled_words(s, in)[j];
    return false;
  });
  return r;
}

// ---- Standard programs and the module ----------------------------------------------------

qp_handle qp_std_read = 0;
qp_handle qp_std_join = 0;
qp_handle qp_std_create = 0;
qp_handle qp_std_scan = 0;

// Compiles the four standard programs and starts the program table.
void qp_module_init() {
  if (!g_table) tab_create(&g_table, 0, 4, 4096, 16);
  qp_begin(&qp_std_read);
  qp_op(bd_consulter, bd_arg(0), bd_arg(1), bd_arg(2));
  qp_end();
  qp_begin(&qp_std_join);
  qp_op(bd_join, bd_arg(0), bd_arg(1), bd_arg(2));
  qp_end();
  qp_begin(&qp_std_create);
  qp_op(bd_ajouter, bd_arg(0), bd_arg(1));
  qp_end();
  qp_begin(&qp_std_scan);
  qp_op(bd_table, bd_arg(0), bd_arg(1));
  qp_end();
}

// Frees every program left and the program table.
void qp_module_term() {
  std::vector<qp_handle> all(g_live.begin(), g_live.end());
  for (qp_handle h : all) {
    g_live.erase(h);
    err_protect([&] { free_program_storage(h); });
  }
  g_live.clear();
  if (g_table) {
    err_protect([] { tab_destroy(g_table); });
    g_table = 0;
  }
  qp_std_read = qp_std_join = qp_std_create = qp_std_scan = 0;
}
