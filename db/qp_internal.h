// Query programs inside: the compiled program's header, its record-pool
// store (instructions, temporaries, constants) and the helpers shared by
// the compiler (db/qp_compile.cpp) and the interpreter (db/qp_run.cpp).
//
// A program is one memory handle holding a qp_run header; the header's
// store keeps the records in three pools and their argument words, link
// cursors, temporaries, constants and the comparison stack in the store's
// extra area. Records refer to each other by based offsets, so the store
// may move and be swapped out while it is closed. While a cursor runs the
// program, the header is locked with pin and the store is open (pinned),
// so that the cursor (the header's address) and every bound argument stay
// valid from qp_open to qp_close.
#pragma once

#include <cstdint>

#include "base/pool.h"
#include "db/bd.h"
#include "db/qp.h"

// Flags of an instruction (the low bits double as the link cursor's).
enum : uint16_t {
  QP_F_SCAN = 0x0001,       // bd_stable, bd_table
  QP_F_KEYED = 0x0004,      // bd_sjoin, bd_stable: the cursor walks an index
  QP_F_BACKWARDS = 0x0008,  // bd_reverse
  QP_F_OUTER = 0x0010,      // bd_outer
};

// One instruction (a record of the instruction pool).
struct qp_instr {
  uint8_t op;
  uint8_t level;       // comparison level when it was compiled
  uint16_t flags;
  uint16_t argc;
  uint16_t pad;
  uint32_t args;       // extra offset: argc bound words, then argc compiled words (POOL_NULL: none)
  uint32_t cursor;     // extra offset of its bd_link_cursor (POOL_NULL: none)
  uint32_t prev_loop;  // record offset of the previous instruction with a cursor (set at open)
  uint32_t spare[3];
};
static_assert(sizeof(qp_instr) == 32, "instruction records are 32 bytes");

// One temporary (a record of the temporaries pool).
struct qp_temp {
  uint32_t number;     // the caller's number k of bd_tmp(k)
  uint32_t data;       // extra offset of its bd_value
  uint16_t size;       // the size the operation declared (18, 10 + 2 x longueur, 42)
  uint16_t pad;
  uint32_t spare;
};
static_assert(sizeof(qp_temp) == 16, "temporary records are 16 bytes");

// One constant (a record of the constants pool).
struct qp_const {
  uint32_t data;       // extra offset of its bd_value
  uint32_t spare;
};

// The program's header, at the start of its handle. A cursor is the
// address of the locked header.
struct qp_run {
  uint32_t magic;
  mm_handle self;        // the program's own handle
  int16_t in_use;        // 1 while a cursor runs this copy
  int16_t kept;          // compiled into a holder (1), one-shot or duplicate (0)
  int16_t updating;      // bd_ajouter, bd_detruire, bd_modifier or qp_mark_updating
  int16_t will_update;   // bd_sera_maj
  uint32_t cmp_stack;    // extra offset of the comparison stack
  uint16_t cmp_slots;    // its 16-bit slots (at least 1)
  uint16_t n_temps;
  uint16_t n_consts;
  uint16_t n_instrs;
  uint32_t last_instr;   // record offset of the last instruction appended (compilation)
  schema_set_handle set; // the set current when it was compiled
  uint32_t instance;     // the data base instance current at open
  int16_t tx_depth;      // transaction depth right after the will-update begin (0: none)
  int16_t pad;
  uint32_t innermost;    // record offset of the last instruction with a cursor (POOL_NULL: none)
  int16_t *stack;        // the comparison stack (set at open)
  qp_instr *cur;         // the current instruction; null when finished
  pool_iter iter;        // over the instructions
  pool_store store;
};

constexpr uint32_t QP_MAGIC = 0x51505247u;  // "GRPQ"

// The store type's pools.
enum { QP_POOL_INSTR = 0, QP_POOL_TEMP = 1, QP_POOL_CONST = 2 };
extern pool_desc qp_pools[3];
extern const pool_store_type qp_store_type;
#define POOL_INSTR (&qp_pools[QP_POOL_INSTR])
#define POOL_TEMP (&qp_pools[QP_POOL_TEMP])
#define POOL_CONST (&qp_pools[QP_POOL_CONST])

// An extra-area allocation aligned to 8 bytes; returns its offset.
uint32_t qp_extra_alloc_aligned(pool_store *store, uint32_t bytes);

// The words of an instruction on an open store: bound (first argc) and
// compiled (second argc).
inline qp_arg *qp_bound_words(const pool_store *s, const qp_instr *in) {
  return in->args == POOL_NULL ? nullptr : static_cast<qp_arg *>(pool_extra_pointer(s, in->args));
}
inline qp_arg *qp_compiled_words(const pool_store *s, const qp_instr *in) {
  qp_arg *w = qp_bound_words(s, in);
  return w ? w + in->argc : nullptr;
}
inline bd_link_cursor *qp_instr_cursor(const pool_store *s, const qp_instr *in) {
  return in->cursor == POOL_NULL ? nullptr : static_cast<bd_link_cursor *>(pool_extra_pointer(s, in->cursor));
}

// The operation table.
struct qp_op_desc {
  uint8_t number;
  const char *name;
  uint8_t argc;
  uint16_t kinds;   // 3 bits per argument: 0 any, 1 COMP, 2 ATTR, 3 COLL, 4 TYPE, 5 result
};
extern const qp_op_desc qp_op_table[QP_OP_COUNT];

// The program table (handles of every compiled program).
void qp_table_add(qp_handle h);
void qp_table_remove(qp_handle h);
bool qp_is_program(qp_handle h);

// Releases a cursor's program: closes its link cursors and store, marks it
// not in use, unlocks it and frees it when it is not kept. With end_tx the
// will-update transaction is ended afterwards (qp_close); without it (a
// cursor given up while an error unwinds) nothing is raised and the
// transaction is left to the rollback that owns it.
void qp_release(qp_cursor c, bool end_tx);

// For tests: the declared size of temporary i of a program, the number of
// temporaries and of instructions, and the operation of instruction i.
uint16_t qp_debug_temp_size(qp_handle h, uint32_t i);
uint32_t qp_debug_temp_count(qp_handle h);
uint32_t qp_debug_instr_count(qp_handle h);
int qp_debug_instr_op(qp_handle h, uint32_t i, uint16_t *flags, uint8_t *level);
qp_arg qp_debug_compiled_arg(qp_handle h, uint32_t i, uint32_t j);
