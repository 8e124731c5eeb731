// Screen query caches: the query programs that screens run, compiled per
// schema set on first use and kept until the set is unloaded. One cache
// record per loaded set holds eight sparse tables (one program per screen
// record, indexed by the record's number in its table) and the path table
// shared by every screen of the set; the record of the selected set is the
// one every compiler and reader uses.
//
// Programs and their arguments:
//   search   (TABLE)        0 the found occurrence; 1..m the group's search fields' values
//   load     (TABLE)        0 the group's occurrence; 1..n the delivered fields' values
//                           (a field's run-time ELEMENT.numero is its argument)
//   rows     (LISTE)        0 the source occurrence; 1 the source argument;
//                           2 the row occurrence; 3.. the filter values
//   columns  (LISTE)        0 the row occurrence; 1..c the column values
//   navigation (POPUP_ITEM) 0 the start occurrence; 1 the target
//   title, user item, link  0 the group's occurrence; 1 the end of the path
// Callers test fld_cache_has, compile when it answers 0, then read with
// fld_cache_get. Each program is freed exactly once when its set's record
// is dropped: the path table frees its own, the sparse tables the distinct
// programs they compiled.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "base/mm.h"
#include "db/qp.h"
#include "db/schema_set.h"

// The sparse tables of a cache record.
enum ecran_sparse : uint8_t {
  ECRAN_SP_SEARCH,
  ECRAN_SP_LOAD,
  ECRAN_SP_ROWS,
  ECRAN_SP_COLUMNS,
  ECRAN_SP_NAVIGATION,
  ECRAN_SP_TITLE,
  ECRAN_SP_LINK,
  ECRAN_SP_USER_ITEM,
  ECRAN_SP_COUNT,
};

// The number of a record in its table of the current set.
uint32_t ecran_record_number(uint32_t record, unsigned table);

// 1 when a program is stored at number (the table grows first when the
// number is beyond it); the program or 0; stores a program (owned: freed
// with the record) in an empty slot.
int fld_cache_has(ecran_sparse table, uint32_t number);
qp_handle fld_cache_get(ecran_sparse table, uint32_t number);
void fld_cache_put(ecran_sparse table, uint32_t number, qp_handle program, bool owned = true);
// The count of a sparse table of the working record.
uint32_t fld_cache_size(ecran_sparse table);

// The standard programs shared by every data base: scan bd_table(arg 1,
// arg 2), keyed scan bd_stable(arg 1, arg 2), keyed join bd_sjoin(arg 0,
// arg 1, arg 2).
extern qp_handle ecran_std_scan, ecran_std_keyed_scan, ecran_std_keyed_join;

// The attribute "type_role" of the selected set (its ATTR_UNIQ), 0 none.
uint32_t ecran_type_role();

// The shared argument block of the load, search, row and column
// programs: pointer-sized argument pointers, then bd_value slots.
// fld_arg_block_take gives the shared block with one more reference when
// nobody else holds it, else a new block of the same size; the caller
// locks it (pinned), fills it, runs its program, unlocks it and frees its
// reference (mm_free). fld_arg_block_grow makes the shared block hold
// `pointers` argument pointers and `slots` value slots.
mm_handle fld_arg_block_take();
void fld_arg_block_grow(uint32_t pointers, uint32_t slots);
// Fills a locked block for a program of `count` arguments: argument 0
// points to *first, argument i (i >= 1) to slot i - 1 (NULL values).
// Returns the argument array (count pointers).
bd_value *const *fld_arg_block_fill(void *block, bd_value *first, uint32_t count);
// Slot i of a filled block.
bd_value *fld_arg_block_slot(void *block, uint32_t count, uint32_t i);

// Path programs. fld_path_walk: the forward walk from argument 0 to
// argument 1 over the steps (attributes), shared through the path table;
// fld_path_program_cached: ecran_path_program's program for the steps,
// shared likewise. ecran_path_program compiles a new program owned by the
// caller: steps from the last of the array (nearest the start) to the
// first (nearest the result); a concept step (COMP) scans it (in key order
// with the flag, when its identifying key has a global index); an attribute step joins,
// a role-group step adding the test of its type attribute; with the flag,
// keyed indexes are walked in key order.
qp_handle fld_path_walk(std::span<const uint32_t> steps);
// The steps of a field's path (its CH_INT_TAB attributes in order).
std::vector<uint32_t> fld_field_path(uint32_t field);
qp_handle fld_path_program_cached(int flag, std::span<const uint32_t> steps);
qp_handle ecran_path_program(int flag, std::span<const uint32_t> steps);

// The compilers, each storing its program in its sparse table.
void fld_compile_search(uint32_t group);
void fld_compile_load(uint32_t group);
void fld_compile_rows(uint32_t list);
void fld_compile_columns(uint32_t list);
void fld_compile_navigation(uint32_t popup);
// One navigation entry of its own (a related list's row entry, which
// shows in no popup and may have no text).
void fld_compile_navigation_entry(uint32_t popup_item);
void fld_compile_title(uint32_t titre);
void fld_compile_inter_link(uint32_t voisin_inter);
void fld_compile_user_item(uint32_t user_item);

// The cache's module start and stop (from the screen module): the
// argument block, the records' table, the standard programs and the
// schema-set callbacks (load, unload, select).
void fld_cache_init();
void fld_cache_term();
// Frees every program of the selected set's record (they are compiled
// again when next needed; the popups' compiled marks are cleared).
void fld_cache_flush();
// Number of cache records (one per loaded set).
uint32_t fld_cache_record_count();
