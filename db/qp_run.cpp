// Query programs: cursors and the interpreter. Opening binds a program's
// arguments to the caller's values (on a duplicate when the program is
// already running), chains its loops and, for programs that change data,
// wraps the run in a transaction; each qp_next runs the instructions as
// nested loops with backtracking until the next row; qp_close gives the
// program back. A cursor is the address of the program's header, locked
// with pin from open to close.
//
// bd_sjoin walks the link cursor opened on the source occurrence's slot of
// the directed index (the key collection, argument 1): the occurrences
// owned by the source, in key order. The operation table's older wording
// ("the occurrences whose key equals the values") is not what runs; the
// interpreter's walk is the rule.
#include <cstring>
#include <exception>
#include <new>

#include "db/qp_internal.h"
#include "db/schema_lookup.h"

using namespace schema_col;

namespace {

qp_instr *instr_at(qp_run *p, uint32_t off) {
  return static_cast<qp_instr *>(pool_record_pointer(&p->store, POOL_INSTR, off));
}

bd_value *data_of(qp_run *p, const pool_desc *pool, uint32_t n) {
  uint32_t size = pool->record_size;
  uint32_t count = pool_record_count(&p->store, pool);
  if (n >= count) return nullptr;
  const uint8_t *rec = static_cast<const uint8_t *>(pool_record_pointer(&p->store, pool, n * size));
  uint32_t data;
  std::memcpy(&data, rec + (pool == POOL_TEMP ? 4 : 0), 4);
  return static_cast<bd_value *>(pool_extra_pointer(&p->store, data));
}

// Binds every instruction's arguments, chains the loops and positions the
// iterator on the first instruction.
void bind(qp_run *p, bd_value *const *args, unsigned count) {
  pool_store *s = &p->store;
  p->stack = static_cast<int16_t *>(pool_extra_pointer(s, p->cmp_stack));
  uint32_t n = pool_record_count(s, POOL_INSTR);
  uint32_t prev = POOL_NULL;
  for (uint32_t i = 0; i < n; ++i) {
    qp_instr *in = instr_at(p, i * sizeof(qp_instr));
    qp_arg *b = qp_bound_words(s, in);
    const qp_arg *w = qp_compiled_words(s, in);
    for (unsigned j = 0; j < in->argc; ++j) {
      const qp_arg &x = w[j];
      bd_value *v = nullptr;
      switch (x.kind) {
        case qp_arg::CTE: v = data_of(p, POOL_CONST, x.n); b[j] = qp_arg(v); break;
        case qp_arg::TMP: v = data_of(p, POOL_TEMP, x.n); b[j] = qp_arg(v); break;
        case qp_arg::ARG: b[j] = qp_arg(args && x.n < count ? args[x.n] : static_cast<bd_value *>(nullptr)); break;
        default: b[j] = x; break;
      }
    }
    in->prev_loop = prev;
    if (bd_link_cursor *c = qp_instr_cursor(s, in)) {
      // A duplicate's cursors are byte copies: start them afresh.
      new (c) bd_link_cursor();
      c->flags = in->flags;
      prev = i * sizeof(qp_instr);
    }
  }
  p->innermost = prev;
  p->cur = nullptr;
  pool_iter_open(&p->iter, s, POOL_INSTR, &p->cur);
  if (!pool_iter_next(&p->iter)) p->cur = nullptr;
}

// Releases without raising (a cursor given up while an error unwinds).
struct release_on_unwind {
  qp_cursor c;
  ~release_on_unwind() {
    if (c) qp_release(c, false);
  }
};

bd_value *val(const qp_arg &a) { return a.kind == qp_arg::VALUE ? a.value : nullptr; }
// A record argument: a schema record compiled in, or a record passed as a
// value (qp_rec_value: domain 0).
uint32_t rec(const qp_arg &a) {
  if (a.kind == qp_arg::REC) return a.n;
  if (a.kind == qp_arg::VALUE && a.value && a.value->domain == 0 && !a.value->null1) return a.value->h1();
  return 0;
}

bd_value *need(const qp_arg &a) {
  bd_value *v = val(a);
  if (!v) err_raise(BD_ERR_GENERAL);
  return v;
}

// The attribute of an argument for an occurrence: an ATTR record as it is,
// an ATTR_UNIQ entry resolved in the occurrence's relation. A null
// attribute (a name no attribute bears) fails here.
uint32_t attr_of(const bd_value *occ, const qp_arg &a) {
  uint32_t r = rec(a);
  if (r && schema_ptr_in_table(r, T_ATTR)) return r;
  uint32_t found = 0;
  if (r && occ && !occ->null1 && schema_ptr_in_table(r, T_ATTR_UNIQ)) {
    const uint8_t *record = static_cast<const uint8_t *>(mm_deref(occ->h1(), 0));
    found = schema_attr_of_relation(bd_rd32(record, BD_REC_RELATION), r);
  }
  if (!found) err_raise(BD_ERR_GENERAL);
  return found;
}

}  // namespace

// ---- Open ---------------------------------------------------------------------

// Opens program h with the argument values (entry n binds bd_arg(n); a
// missing entry binds a null argument). A program in use runs on a
// duplicate. A will-update program's transaction begins here; an updating
// program runs to its end in a transaction of its own and gives null.
qp_cursor qp_open_args(qp_handle h, bd_value *const *args, unsigned count) {
  if (!qp_is_program(h)) err_raise(BD_ERR_GENERAL);
  qp_run *p = static_cast<qp_run *>(*mm_lock(h, 1));
  if (p->in_use) {
    // Re-entrant use: run a duplicate, freed at close.
    qp_handle d = 0;
    err_code e = err_protect([&] {
      d = mm_dup(h);
      qp_run *q = static_cast<qp_run *>(*mm_lock(d, 1));
      q->self = d;
      q->kept = 0;
      q->in_use = 1;
      q->store = pool_store();
      q->cur = nullptr;
      q->stack = nullptr;
      pool_store copy{};
      pool_store_copy(&copy, &p->store);
      q->store = copy;
      pool_store_open(&q->store);
      qp_table_add(d);
    });
    if (e) {
      if (d) err_protect([&] {
          qp_run *q = static_cast<qp_run *>(mm_deref(d, 1));
          if (q->store.table) pool_store_destroy(&q->store);
          while (mm_lock_count(d)) mm_unlock(d, 1);
          mm_free(d, 1);
        });
      mm_unlock(h, 0);
      err_raise(e);
    }
    mm_unlock(h, 0);
    h = d;
    p = static_cast<qp_run *>(*mm_lock(d, 1));
    mm_unlock(d, 1);  // the lock taken in the copy stays
  } else {
    err_code e = err_protect([&] {
      if (p->kept) pool_store_open(&p->store);
    });
    if (e) {
      mm_unlock(h, 0);
      err_raise(e);
    }
    p->in_use = 1;
  }
  release_on_unwind guard{p};
  p->instance = bd_db_current();
  p->tx_depth = 0;
  bind(p, args, count);
  if (p->will_update) {
    bd_tx_begin();
    p->tx_depth = bd_ws.depth;
  }
  if (p->updating) {
    // Runs to its end now, in a transaction of its own.
    bd_tx_begin();
    while (qp_next(p)) {
    }
    guard.c = nullptr;
    qp_close(p);
    bd_tx_end();
    return nullptr;
  }
  guard.c = nullptr;
  return p;
}

// ---- Next -------------------------------------------------------------------------

// Runs the program to its next row: nonzero when a row was produced (the
// results are in the caller's values and the temporaries), 0 at the end.
// Reselects the cursor's instance first.
int qp_next(qp_cursor c) {
  qp_run *p = c;
  if (!p->cur) return 0;
  if (p->instance != bd_db_current()) bd_db_select(p->instance);
  pool_store *s = &p->store;
  int16_t *st = p->stack;
  const uint16_t slots = p->cmp_slots;
  st[0] = 1;
  unsigned top = 0;
  bool eval = false;
  auto push = [&](int16_t v) {
    if (top >= slots) err_raise(BD_ERR_GENERAL);
    st[top++] = v;
  };
  for (;;) {
    if (eval) {
      int16_t r = st[0];
      top = 0;
      if (p->innermost != POOL_NULL)
        pool_iter_seek(&p->iter, instr_at(p, p->innermost));
      else
        p->cur = nullptr;
      if (r || !p->cur) return r;
      eval = false;
      continue;
    }
    qp_instr *in = p->cur;
    qp_arg *a = qp_bound_words(s, in);
    bool back = false;
    switch (in->op) {
      case bd_ajouter:
        if (st[0]) bd_call_ajouter(need(a[0]), rec(a[1]));
        break;
      case bd_detruire:
        if (st[0]) bd_call_detruire(need(a[0]));
        break;
      case bd_consulter: {
        bd_value *occ = need(a[0]), *out = need(a[2]);
        if (occ->null1)
          out->null1 = 1;
        else
          bd_call_consulter(occ, attr_of(occ, a[1]), out);
        break;
      }
      case bd_modifier:
        if (st[0]) {
          bd_value *occ = need(a[0]);
          bd_call_modifier(occ, attr_of(occ, a[1]), need(a[2]));
        }
        break;
      case bd_join:
      case bd_sjoin:
      case bd_stable:
      case bd_table: {
        top = in->level;
        bool scan = in->flags & QP_F_SCAN;
        bd_value *src = scan ? nullptr : need(a[0]);
        bd_value *out = need(scan ? a[1] : a[2]);
        bd_link_cursor *lc = qp_instr_cursor(s, in);
        if (!lc) {
          // A join through a stored reference: one step, not a loop.
          if (src->null1) {
            if (!(in->flags & QP_F_OUTER)) back = true;
            else out->null1 = 1;
            break;
          }
          bd_call_consulter(src, attr_of(src, a[1]), out);
          if (out->null1 && !(in->flags & QP_F_OUTER)) back = true;
          break;
        }
        if (!(lc->flags & BD_LINK_OPEN)) {
          // A NULL source: an outer join gives its one NULL row through the
          // cursor (opened on nothing), an inner one backtracks.
          if (src && src->null1 && !(in->flags & QP_F_OUTER)) {
            back = true;
            break;
          }
          uint32_t arg;
          if (in->op == bd_join)
            arg = src->null1 ? 0 : attr_of(src, a[1]);
          else if (in->op == bd_sjoin)
            arg = rec(a[1]);
          else
            arg = rec(a[0]);
          lc->skip = 1;
          bd_link_open(lc, in->flags, src, arg, out);
        }
        if (!bd_link_next(lc)) {
          bd_link_close(lc);
          back = true;
        }
        break;
      }
      case bd_cmp: {
        // The function compiled in, or held by an argument value (its first
        // half holds the function's address).
        qp_cmp_fn fn = a[0].kind == qp_arg::FN ? a[0].fn : nullptr;
        if (a[0].kind == qp_arg::VALUE && a[0].value && !a[0].value->null1)
          std::memcpy(&fn, a[0].value->data1, sizeof fn);
        if (!fn) err_raise(BD_ERR_GENERAL);
        push(fn(val(a[1]), val(a[2])));
        break;
      }
      case bd_eq:
      case bd_ne:
      case bd_ge:
      case bd_gt:
      case bd_le:
      case bd_lt: {
        int t = bd_value_compare(need(a[0]), need(a[1]));
        int16_t r = 0;
        switch (in->op) {
          case bd_eq: r = t == 0; break;
          case bd_ne: r = t != 0; break;
          case bd_ge: r = t >= 0; break;
          case bd_gt: r = t >= 1; break;
          case bd_le: r = t <= 0; break;
          default: r = t < 0; break;
        }
        push(r);
        break;
      }
      case bd_like:
        push(int16_t(bd_call_like(need(a[0]), need(a[1])) != 0));
        break;
      case bd_and:
      case bd_or:
        if (top < 2) err_raise(BD_ERR_GENERAL);
        st[top - 2] = in->op == bd_and ? (st[top - 2] && st[top - 1]) : (st[top - 2] || st[top - 1]);
        --top;
        break;
      case bd_not:
        if (top < 1) err_raise(BD_ERR_GENERAL);
        st[top - 1] = st[top - 1] == 0;
        break;
      case bd_cast: {
        bd_value *dst = need(a[0]);
        bd_call_dupl(dst, need(a[2]));
        dst->domain = rec(a[1]);
        break;
      }
      case bd_dupl:
        bd_call_dupl(need(a[0]), need(a[1]));
        break;
      case bd_continue:
        if (st[0] == 0) back = true;
        break;
      default:  // bd_asc, bd_desc, bd_sera_maj
        break;
    }
    if (back) {
      if (in->prev_loop == POOL_NULL) {
        p->cur = nullptr;
        return 0;
      }
      pool_iter_seek(&p->iter, instr_at(p, in->prev_loop));
      continue;
    }
    if (!pool_iter_next(&p->iter)) eval = true;
  }
}

// ---- Close --------------------------------------------------------------------------

void qp_release(qp_cursor c, bool end_tx) {
  qp_run *p = c;
  qp_handle h = p->self;
  bool will = p->will_update;
  int16_t depth = p->tx_depth;
  uint32_t instance = p->instance;
  // A close reselects the cursor's instance; a release while an error
  // unwinds leaves the current instance as the rollback left it.
  if (end_tx && instance && instance != bd_db_current()) bd_db_select(instance);
  // Nothing below raises.
  pool_store *s = &p->store;
  if (p->iter.pool) pool_iter_detach(&p->iter);
  std::memset(&p->iter, 0, sizeof p->iter);
  if (s->pools) {
    uint32_t n = pool_record_count(s, POOL_INSTR);
    for (uint32_t i = 0; i < n; ++i) {
      qp_instr *in = instr_at(p, i * sizeof(qp_instr));
      if (bd_link_cursor *lc = qp_instr_cursor(s, in))
        if (lc->flags & BD_LINK_OPEN) bd_link_close(lc);
    }
  }
  bool kept = p->kept;
  p->cur = nullptr;
  p->stack = nullptr;
  p->in_use = 0;
  p->tx_depth = 0;
  err_protect([&] {
    pool_store_close(s);
    mm_unlock(h, 1);
    if (!kept) qp_free(h);
  });
  if (will && end_tx && depth > 0 && bd_ws.depth >= depth) bd_tx_end();
}

// Gives the program back (a one-shot program or a duplicate is freed) and
// ends the will-update transaction begun at open, unless an error's
// rollback already ended it. Null does nothing.
void qp_close(qp_cursor c) {
  if (c) qp_release(c, true);
}

qp_cursor_guard::~qp_cursor_guard() {
  if (!c_) return;
  qp_cursor c = c_;
  c_ = nullptr;
  // Never raises, never commits: a will-update transaction is left to the
  // rollback (while an error unwinds) or to its owner.
  qp_release(c, false);
}

void qp_cursor_guard::close() {
  qp_cursor c = c_;
  c_ = nullptr;
  qp_close(c);
}

// ---- Run once, count -------------------------------------------------------------

// Open, one row, close: the row flag (0 for an updating program).
int qp_run_once_args(qp_handle h, bd_value *const *args, unsigned count) {
  qp_cursor c = qp_open_args(h, args, count);
  if (!c) return 0;
  qp_cursor_guard g(c);
  int r = qp_next(c);
  g.close();
  return r;
}

// The number of rows the program gives when opened without arguments.
uint32_t qp_count_rows(qp_handle h) {
  qp_cursor c = qp_open_args(h, nullptr, 0);
  if (!c) return 0;
  qp_cursor_guard g(c);
  uint32_t n = 0;
  while (qp_next(c)) ++n;
  g.close();
  return n;
}
