// Query programs: the 27 elementary data base operations, compiled into
// programs with loops (scans and joins), comparisons and updates, and run
// through cursors that produce one row at a time.
//
// Two idioms:
//   kept program, compiled once into a holder of the caller:
//     static qp_handle prog;
//     if (qp_stale(prog)) {
//       qp_begin(&prog);
//       qp_op(bd_join, bd_arg(0), qp_rec(attr), bd_tmp(1));
//       qp_op(bd_consulter, bd_tmp(1), "nom", bd_arg(1));
//       qp_end();
//     }
//     qp_cursor c = qp_open(prog, &occ, &name);
//     while (qp_next(c)) ...;
//     qp_close(c);                          (or qp_cursor_guard)
//   one-shot program: qp_begin(nullptr); qp_op(...) ...; c = qp_end();
//   or qp_end_run_once() for the first row only.
// Outside a compilation qp_op runs bd_detruire, bd_modifier,
// bd_consulter, bd_eq, bd_ne, bd_like and bd_dupl at once on the values
// given (arguments then are values and schema records).
//
// Implementation: db/qp_compile.cpp (compilation, immediate execution,
// standard programs, program table), db/qp_run.cpp (cursors, interpreter).
#pragma once

#include <cstdint>
#include <initializer_list>

#include "db/bd.h"

// The operations, by number.
enum qp_opcode : uint8_t {
  bd_ajouter = 0,
  bd_detruire = 1,
  bd_consulter = 2,
  bd_modifier = 3,
  bd_join = 4,
  bd_outer = 5,
  bd_reverse = 6,
  bd_sjoin = 7,
  bd_stable = 8,
  bd_table = 9,
  bd_cmp = 10,
  bd_eq = 11,
  bd_ne = 12,
  bd_ge = 13,
  bd_gt = 14,
  bd_le = 15,
  bd_lt = 16,
  bd_like = 17,
  bd_and = 18,
  bd_or = 19,
  bd_not = 20,
  bd_asc = 21,
  bd_desc = 22,
  bd_sera_maj = 23,
  bd_cast = 24,
  bd_dupl = 25,
  bd_continue = 26,
};
constexpr unsigned QP_OP_COUNT = 27;

// The 16-bit result of a caller's comparison function (bd_cmp). The function
// is compiled in, or given at open as an argument value whose first half
// holds its address (bd_cmp(bd_arg(n), ...)).
typedef int16_t (*qp_cmp_fn)(const bd_value *a, const bd_value *b);

// One argument of an operation.
struct qp_arg {
  enum kind_t : uint8_t {
    NONE,    // a null argument
    ARG,     // bd_arg(n): the n-th value given when the program is opened
    TMP,     // bd_tmp(n): a temporary of the program
    CTE,     // bd_cte(n): a constant copied into the program
    REC,     // a schema record (COMP, ATTR, ATTR_UNIQ, COLL, TYPE)
    NAME,    // an attribute name (resolved to its ATTR_UNIQ entry when compiled)
    FN,      // a caller's comparison function
    VALUE,   // a caller's value
  };
  kind_t kind = NONE;
  uint32_t n = 0;            // ARG, TMP, CTE: the number; REC: the record
  const char *name = nullptr;
  qp_cmp_fn fn = nullptr;
  bd_value *value = nullptr;

  qp_arg() = default;
  qp_arg(bd_value *v) : kind(v ? VALUE : NONE), value(v) {}
  qp_arg(const char *attribute_name) : kind(attribute_name ? NAME : NONE), name(attribute_name) {}
  qp_arg(qp_cmp_fn f) : kind(f ? FN : NONE), fn(f) {}
  bool operator==(const qp_arg &o) const {
    return kind == o.kind && n == o.n && name == o.name && fn == o.fn && value == o.value;
  }
};

inline qp_arg bd_arg(uint32_t n) { qp_arg a; a.kind = qp_arg::ARG; a.n = n; return a; }
inline qp_arg bd_tmp(uint32_t n) { qp_arg a; a.kind = qp_arg::TMP; a.n = n; return a; }
inline qp_arg bd_cte(uint32_t n) { qp_arg a; a.kind = qp_arg::CTE; a.n = n; return a; }
// A schema record; 0 gives a null argument.
inline qp_arg qp_rec(uint32_t record) {
  qp_arg a;
  if (record) { a.kind = qp_arg::REC; a.n = record; }
  return a;
}

// A schema record passed as the value of a bd_arg(n) that stands in a
// record place (the relation of qp_std_create and qp_std_scan, the
// attribute of qp_std_read and qp_std_join, a key, a domain): domain 0,
// not NULL, the record in data1.
inline bd_value qp_rec_value(uint32_t record) {
  bd_value v;
  v.null1 = 0;
  v.domain = 0;
  v.set_h1(record);
  return v;
}

// A compiled program: a memory handle (0 = none).
typedef uint32_t qp_handle;
// A running cursor; null after an updating program ran at open.
typedef struct qp_run *qp_cursor;

// ---- Compilation ------------------------------------------------------
// 1 when the holder's program must be compiled (0, or compiled under
// another schema set: then freed).
int qp_stale(qp_handle h);
void qp_begin(qp_handle *holder);
// Compiles (or, outside a compilation, runs) one operation; the result
// of an immediate comparison, else 0.
int32_t qp_op_list(qp_opcode op, const qp_arg *args, unsigned count);
template <class... A> int32_t qp_op(qp_opcode op, A... args) {
  const qp_arg list[] = {qp_arg(args)..., qp_arg()};
  return qp_op_list(op, list, sizeof...(A));
}
void qp_mark_updating();
qp_arg qp_add_constant(const bd_value *v);
qp_cursor qp_end();
int qp_end_run_once();
void qp_free(qp_handle h);
uint32_t qp_arg_count(qp_handle h);
qp_arg qp_arg_before(qp_handle h, qp_arg word);
// 1 while a program is being compiled.
int qp_compiling();

// The standard programs.
extern qp_handle qp_std_read;    // bd_consulter(arg 0, arg 1, arg 2)
extern qp_handle qp_std_join;    // bd_join(arg 0, arg 1, arg 2)
extern qp_handle qp_std_create;  // bd_ajouter(arg 0, arg 1)
extern qp_handle qp_std_scan;    // bd_table(arg 0, arg 1)

void qp_module_init();
void qp_module_term();
// Number of programs in the program table (for leak checks).
uint32_t qp_program_count();
// Number of programs in use by a cursor (for leak checks).
uint32_t qp_programs_in_use();

// ---- Running ----------------------------------------------------------
qp_cursor qp_open_args(qp_handle h, bd_value *const *args, unsigned count);
template <class... V> qp_cursor qp_open(qp_handle h, V *...values) {
  bd_value *const list[] = {static_cast<bd_value *>(values)..., nullptr};
  return qp_open_args(h, list, sizeof...(V));
}
int qp_next(qp_cursor c);
void qp_close(qp_cursor c);
int qp_run_once_args(qp_handle h, bd_value *const *args, unsigned count);
template <class... V> int qp_run_once(qp_handle h, V *...values) {
  bd_value *const list[] = {static_cast<bd_value *>(values)..., nullptr};
  return qp_run_once_args(h, list, sizeof...(V));
}
uint32_t qp_count_rows(qp_handle h);

// Gives its cursor's program back when it goes out of scope, also while an
// error unwinds: the program is released and the will-update transaction,
// which the error's rollback owns, is not ended a second time. The
// destructor never raises and never commits, so on the normal path call
// close() (which ends a will-update transaction, and may raise 272).
class qp_cursor_guard {
 public:
  explicit qp_cursor_guard(qp_cursor c) : c_(c) {}
  ~qp_cursor_guard();
  qp_cursor_guard(const qp_cursor_guard &) = delete;
  qp_cursor_guard &operator=(const qp_cursor_guard &) = delete;
  qp_cursor get() const { return c_; }
  int next() { return qp_next(c_); }
  void close();
 private:
  qp_cursor c_;
};

// ---- Several attributes of one occurrence --------------------------------
// bd_read_attrs(occ, {{attr, &out}, ...}) and bd_write_attrs: bd_consulter
// (or bd_modifier) for each pair, compiled into the program being compiled
// or run at once.
struct qp_attr_pair {
  qp_arg attr;
  qp_arg value;
};
void bd_read_attrs(qp_arg occ, std::initializer_list<qp_attr_pair> pairs);
void bd_write_attrs(qp_arg occ, std::initializer_list<qp_attr_pair> pairs);
