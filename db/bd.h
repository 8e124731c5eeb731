// The data base engine: the shared types and the functions that its parts
// call across each other. Every open model is a data base instance laid
// out by the current schema set (db/schema_set.h); occurrences are memory
// handles (base/mm.h) holding an occurrence record; values travel in
// bd_value records; elementary operations go through numbered hooks; all
// changes enter a change log inside nested transactions.
//
// Schema records (relations COMP, attributes ATTR, keys COLL, types TYPE
// ...) are arena offsets of the current set (uint32_t, 0 = none), read
// with db/schema_access.h.
//
// Each group of declarations below names the file that implements it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "base/err.h"
#include "base/mm.h"
#include "base/tab.h"
#include "db/schema_access.h"
#include "db/schema_set.h"

// ---- Error and violation codes ------------------------------------------
constexpr err_code BD_ERR_GENERAL = 0x0100;        // 256: misuse (stray walk end, bad program ...)
constexpr err_code BD_ERR_VIOLATIONS = 0x0110;     // 272: violations remain at commit
constexpr uint16_t BD_VIOL_MANDATORY = 273;        // a mandatory value is NULL
constexpr uint16_t BD_VIOL_MIN = 274;              // fewer links than the minimum
constexpr uint16_t BD_VIOL_MAX = 275;              // more links than the maximum
constexpr uint16_t BD_VIOL_DUPLICATE = 277;        // duplicate key

// ---- Values (db/bd_value.cpp) -------------------------------------------
// A typed value pair. A plain value uses half 1; a pair read from an
// occurrence or the log holds the current value in half 1 and the old one
// in half 2. Every value has room for the widest type (16 bytes per half),
// so callers never size it by domain.
struct bd_value {
  int16_t change = 0;     // change state (-1, 0, 1, 2)
  int16_t null1 = 1;      // nonzero: half 1 is NULL
  int16_t null2 = 1;      // nonzero: half 2 is NULL
  uint32_t domain = 0;    // TYPE record
  uint8_t data1[16] = {};
  uint8_t data2[16] = {};

  // Half 1 as a 32-bit handle (occurrences, texts) and as other scalars.
  uint32_t h1() const { uint32_t v; std::memcpy(&v, data1, 4); return v; }
  uint32_t h2() const { uint32_t v; std::memcpy(&v, data2, 4); return v; }
  void set_h1(uint32_t v) { std::memcpy(data1, &v, 4); }
  void set_h2(uint32_t v) { std::memcpy(data2, &v, 4); }
};

// Bytes of one half: 4 for connector domains, else the TYPE's longueur.
uint16_t bd_value_width(uint32_t type);
// The original record size of a value of that domain (18 for connectors,
// 10 + 2 x longueur otherwise); the engine's records are sizeof(bd_value).
uint16_t bd_value_size(uint32_t type);

void bd_value_copy(bd_value *dst, const bd_value *src);        // hook 25 default; no reference taken
void bd_value_take_original(bd_value *out, const bd_value *pair);
int bd_value_compare(const bd_value *a, const bd_value *b);    // -1, 0, 1 on half 1
int bd_value_compare_typed(uint32_t type, int null_a, int null_b, const void *a, const void *b);
int bd_value_like(const bd_value *a, const bd_value *b);       // hook 17 default
// Text form of half 0 (half 1) or 1 (half 2) into out (242 bytes).
void bd_value_to_text(char *out, const bd_value *v, int half);
void bd_value_unshare(bd_value *v, uint16_t limit);
void bd_value_data_addref(bd_value *v);
void bd_value_data_release(bd_value *v);

// The function of one of a TYPE's procedure columns (TYPE::pmcmp_physique,
// pmcmp_like, pmto_str, pmfrom_str ...: a PROC record), null when the type
// has none or the resolver gave none. Cast it to its kind (base/val.h).
schema_proc bd_type_proc(uint32_t type, uint32_t col);

// Makers of plain values (domain from the standard domains). They take no
// reference (bd_value_occ wraps the handle as it is); bd_value_text makes
// the handle.
bd_value bd_value_null(uint32_t type);
bd_value bd_value_occ(mm_handle occ);   // CONN_1; NULL when occ is 0
bd_value bd_value_u16(uint32_t type, uint16_t v);
bd_value bd_value_u32(uint32_t type, uint32_t v);
// A text value of a handle type: a new handle with one reference.
bd_value bd_value_text(uint32_t type, const char *text);

// ---- Standard domains and values (db/bd_instance.cpp) ---------------------
// TYPE records of the current set by define - 1 (CONN_1 is entry 9 ...).
extern uint32_t bd_std_domains[33];
inline uint32_t bd_domain(uint16_t define) { return bd_std_domains[define - 1]; }
// The constant values, set when the current set changes.
struct bd_std_values_t {
  bd_value occ;          // CONN_1, NULL
  bd_value uint0, uint1;
  bd_value udint0, udint1;
  bd_value bool_true, bool_false;
  bd_value bool_null;
};
extern bd_std_values_t bd_std_values;

// ---- Hooks (db/bd_hooks.cpp) ----------------------------------------------
enum : int {
  BD_HOOK_AJOUTER = 0,      // create an occurrence
  BD_HOOK_DETRUIRE = 1,     // delete an occurrence
  BD_HOOK_CONSULTER = 2,    // read an attribute
  BD_HOOK_MODIFIER = 3,     // write an attribute
  BD_HOOK_LIKE = 17,        // pattern test
  BD_HOOK_DUPL = 25,        // copy a value (bd_dupl, bd_cast)
  BD_HOOK_RESERVED_27 = 27,
  BD_HOOK_RESERVED_28 = 28,
  BD_HOOK_TX_BEGIN = 29,    // an outermost transaction begins
  BD_HOOK_COMMIT_CHECKS = 30,
  BD_HOOK_UNDO = 31,
  BD_HOOK_REDO = 32,
  BD_HOOK_NOTIFY = 33,      // changes are final
  BD_HOOK_LOG_RESET = 34,   // forget the change log
  BD_HOOK_ROLLBACK = 35,
  BD_HOOK_DB_CREATE = 36,
  BD_HOOK_DB_DESTROY = 37,
  BD_HOOK_COUNT = 38,
};

typedef void (*bd_hook_fn)();  // any handler, cast to its hook's type
typedef void (*bd_create_fn)(bd_value *out, uint32_t comp);
typedef void (*bd_delete_fn)(bd_value *occ);
typedef void (*bd_read_fn)(bd_value *occ, uint32_t attr, bd_value *out);
typedef void (*bd_write_fn)(bd_value *occ, uint32_t attr, bd_value *v);
typedef int (*bd_like_fn)(const bd_value *a, const bd_value *b);
typedef void (*bd_dupl_fn)(bd_value *dst, const bd_value *src);
typedef void (*bd_event_fn)();
typedef uint32_t (*bd_db_create_fn)(schema_set_handle set);
typedef void (*bd_db_destroy_fn)(uint32_t instance);

// The cells: the current handler of each hook (null for numbers that have
// no cell).
extern bd_hook_fn bd_hook_cells[BD_HOOK_COUNT];

void bd_hook_install(int hook, bd_hook_fn handler, bd_hook_fn *previous);
void bd_hook_remove(int hook, bd_hook_fn handler);
// Index of the handler's history entry (the count when absent); *count
// receives the number of entries. Raises 256 when the hook has no history.
int32_t bd_hook_find(int hook, bd_hook_fn handler, int32_t *count);

// Typed installation: bd_hook_install_as(BD_HOOK_NOTIFY, my_notify, &g_prev).
template <class F> void bd_hook_install_as(int hook, F handler, F *previous) {
  bd_hook_install(hook, reinterpret_cast<bd_hook_fn>(handler), reinterpret_cast<bd_hook_fn *>(previous));
}
template <class F> void bd_hook_remove_as(int hook, F handler) {
  bd_hook_remove(hook, reinterpret_cast<bd_hook_fn>(handler));
}

// Calling a hook's cell.
inline void bd_call_ajouter(bd_value *out, uint32_t comp) {
  reinterpret_cast<bd_create_fn>(bd_hook_cells[BD_HOOK_AJOUTER])(out, comp);
}
inline void bd_call_detruire(bd_value *occ) { reinterpret_cast<bd_delete_fn>(bd_hook_cells[BD_HOOK_DETRUIRE])(occ); }
inline void bd_call_consulter(bd_value *occ, uint32_t attr, bd_value *out) {
  reinterpret_cast<bd_read_fn>(bd_hook_cells[BD_HOOK_CONSULTER])(occ, attr, out);
}
inline void bd_call_modifier(bd_value *occ, uint32_t attr, bd_value *v) {
  reinterpret_cast<bd_write_fn>(bd_hook_cells[BD_HOOK_MODIFIER])(occ, attr, v);
}
inline int bd_call_like(const bd_value *a, const bd_value *b) {
  return reinterpret_cast<bd_like_fn>(bd_hook_cells[BD_HOOK_LIKE])(a, b);
}
inline void bd_call_dupl(bd_value *dst, const bd_value *src) {
  reinterpret_cast<bd_dupl_fn>(bd_hook_cells[BD_HOOK_DUPL])(dst, src);
}
inline void bd_call_event(int hook) { reinterpret_cast<bd_event_fn>(bd_hook_cells[hook])(); }
inline uint32_t bd_call_db_create(schema_set_handle set) {
  return reinterpret_cast<bd_db_create_fn>(bd_hook_cells[BD_HOOK_DB_CREATE])(set);
}
inline void bd_call_db_destroy(uint32_t instance) {
  reinterpret_cast<bd_db_destroy_fn>(bd_hook_cells[BD_HOOK_DB_DESTROY])(instance);
}

// ---- Occurrence records (db/bd_core.cpp) ----------------------------------
// One memory handle per occurrence: an 18-byte header, the current value
// area, the old value area (longueur_data bytes each), the state bytes
// (nb_attr, padded to even), the 4-byte link and index slots, then one bit
// per slot. Offsets below are record offsets.
constexpr uint32_t BD_REC_RELATION = 0;   // u32 COMP
constexpr uint32_t BD_REC_NEXT_LOG = 4;   // u32; 0xFFFFFFFF: not in the log
constexpr uint32_t BD_REC_NEXT_SUB = 8;   // u32; 0xFFFFFFFF: not in the sub-log
constexpr uint32_t BD_REC_MARK = 12;      // u32 caller's value
constexpr uint32_t BD_REC_STATUS = 16;    // u16: low 15 bits log status, bit 15 deletion under way
constexpr uint32_t BD_REC_HEADER = 18;
constexpr uint32_t BD_NO_LINK = 0xFFFFFFFFu;
constexpr uint16_t BD_STATUS_DELETING = 0x8000;

// Log statuses.
enum : uint16_t {
  BD_AJOUTER = 0,
  BD_DETRUIRE = 1,
  BD_MODIFIER = 3,
  NO_STATUT = 39,
  ST_AD_IN_SUB_LOG = 40,
  ST_AD_IN_LOG = 41,
};

inline uint16_t bd_rd16(const uint8_t *rec, uint32_t off) { uint16_t v; std::memcpy(&v, rec + off, 2); return v; }
inline uint32_t bd_rd32(const uint8_t *rec, uint32_t off) { uint32_t v; std::memcpy(&v, rec + off, 4); return v; }
inline void bd_wr16(uint8_t *rec, uint32_t off, uint16_t v) { std::memcpy(rec + off, &v, 2); }
inline void bd_wr32(uint8_t *rec, uint32_t off, uint32_t v) { std::memcpy(rec + off, &v, 4); }

// Areas of a record of relation comp.
uint32_t bd_rec_current_area(uint32_t comp);  // BD_REC_HEADER
uint32_t bd_rec_old_area(uint32_t comp);      // + longueur_data
uint32_t bd_rec_state_bytes(uint32_t comp);   // + 2 x longueur_data
// The state-byte index of an attribute (sequence >> 7; 0x1FF: none).
inline uint16_t bd_attr_state_index(uint16_t sequence) { return sequence >> 7; }

// Bits of ATTR.sequence after preparation.
enum : uint16_t {
  BD_SEQ_STORED = 0x0001,
  BD_SEQ_CONNECTOR = 0x0002,
  BD_SEQ_LINK_ONLY = 0x0004,
  BD_SEQ_MIN_ABOVE_0 = 0x0008,
  BD_SEQ_MIN_1 = 0x0010,
  BD_SEQ_MAX_1 = 0x0020,
  BD_SEQ_MAX_BOUNDED = 0x0040,
};

// ---- Instances (db/bd_instance.cpp) ---------------------------------------
// The working state of the current instance (saved into and loaded from
// its record when instances are switched).
struct bd_working_state {
  uint32_t instance = 0;        // handle of the current instance (0: none)
  uint32_t name = 0;            // name text handle
  schema_set_handle set = 0;    // its schema set
  int16_t link_cascade = 1;
  int16_t ref_cascade = 1;
  uint32_t log_head = 0;
  uint32_t sublog_head = 0;
  int16_t depth = 0;
  uint32_t undone = 0;
  uint32_t undo_depth = 1;
  uint32_t change_counter = 0;
  mm_handle violations = 0;     // violation list (a table), 0 when empty
  bd_value identity;            // TS: the last identity stamp given
  mm_handle rel_area = 0;       // the relation area's handle (locked for life)
  int16_t link_update = 0;      // link update counter
  bool tx_filed = false;        // the open transaction's changes were filed into the indexes
};
extern bd_working_state bd_ws;
// Address of the current instance's relation area (null when none). A
// relation's cells are at bd_rel_area + COMP.aux (its occurrence table,
// then one cell per global index at the key's offset).
extern uint8_t *bd_rel_area;
inline mm_handle *bd_rel_cell(uint32_t comp, uint32_t off) {
  return reinterpret_cast<mm_handle *>(bd_rel_area + sc32(comp, schema_col::COMP::aux) + off);
}
// The relation's occurrence table cell.
inline mm_handle *bd_rel_occ_table(uint32_t comp) { return bd_rel_cell(comp, 0); }

uint32_t bd_db_create(schema_set_handle set);   // hook 36 default
void bd_db_destroy(uint32_t instance);          // hook 37 default
uint32_t bd_db_current();
uint32_t bd_db_select(uint32_t instance);
void bd_db_load_state(uint32_t instance);
void bd_db_save_state();
uint32_t bd_db_user_long(uint32_t instance);
// A static 6-byte stamp {u32 packed date-time, u16 counter}.
const uint8_t *bd_unique_stamp();
// Stamps come from one process-wide source: each is after the last one
// given (date-time, then counter), whatever the clock and the reseeding at
// instance creation say; a counter used up moves on to the next second.
// Test settings: a fixed clock (packed date-time; null = the real clock)
// and the counter's seed at instance creation (-1 = random); setting the
// seed also reseeds now and starts the sequence afresh.
void bd_stamp_set_clock(uint32_t (*clock)());
void bd_stamp_set_seed(int32_t seed);
void bd_instances_init();
void bd_instances_term();
// The instances in creation order.
const std::vector<uint32_t> &bd_instance_list();

// The sort-component descriptor of a key index.
struct bd_index_component {
  uint32_t attr;
  uint32_t type;
  uint16_t state_index;
  uint16_t offset;
  uint16_t order;      // 2 descending, other nonzero ascending
};
// The prepared set of the current instance: area size and the largest
// indexed key's component count (the indexes' scratch is sized by it).
struct bd_prepared_set {
  schema_set_handle set;
  uint32_t area_size;
  uint32_t scratch_count;
};
const bd_prepared_set *bd_prepared_current();
// Prepares a set (once); returns its record.
const bd_prepared_set *bd_prepare_set(schema_set_handle set);

// ---- Engine core (db/bd_core.cpp) ----------------------------------------
void bd_occ_create_handler(bd_value *out, uint32_t comp);
void bd_attr_read_handler(bd_value *occ, uint32_t attr, bd_value *out);
void bd_occ_delete_handler(bd_value *occ);
void bd_attr_write_handler(bd_value *occ, uint32_t attr, bd_value *v);
// The write algorithm itself (reference maintenance writes use it, not
// the hook).
void bd_attr_write(bd_value *occ, uint32_t attr, bd_value *v);

void bd_tx_begin();
void bd_tx_end();
void bd_tx_rollback();     // hook 35 default
void bd_undo_handler();    // hook 31
void bd_redo_handler();    // hook 32
void bd_log_reset();       // hook 34
int bd_can_undo();
int bd_can_redo();
int bd_log_is_empty();
void bd_link_update_off();
uint32_t bd_occ_relation(const mm_handle *occ);
const uint8_t *bd_occ_identity(const mm_handle *occ);
void bd_occ_set_mark(const bd_value *occ, int32_t mark);
int32_t bd_occ_get_mark(const bd_value *occ);
uint16_t bd_occ_log_status(const bd_value *occ);
void bd_occ_revert(bd_value *occ);
void bd_core_init();
void bd_core_term();

// Global engine state.
extern int16_t bd_committing;
// 1 while the after-commit notification (also of undo and redo) delivers a
// log's changes to the change watchers; their own writes then join that log.
int bd_notifying();
extern int16_t bd_loaded;
extern int16_t bd_replay_mode;   // 0 before the first transaction, 1 normal, 2 undo, 3 redo
typedef void (*bd_deferred_fn)(void *arg);
extern bd_deferred_fn bd_deferred_callback;
extern void *bd_deferred_arg;
// The commit's sub-log pass (set by the change watchers).
extern void (*bd_sublog_pass)();

// ---- Log walk, value pairs, inversion (db/bd_walk.cpp) ----------------------
struct bd_log_walk_state {
  bd_value occurrence;          // NULL flag 0 and the current handle
  uint32_t relation = 0;
  uint16_t status = 0;
  uint32_t attribute = 0;
  bd_value pair;                // the attribute's value pair
  bd_value *pair_ptr = nullptr;
  uint32_t next = 0;
  uint16_t attr_count = 0;
  unsigned attr_pos = 0;        // next entry of the relation's ppmattr
  mm_handle current = 0;        // 0 when none; locked while current
  uint8_t *record = nullptr;
  uint8_t *cur_area = nullptr;
  uint8_t *old_area = nullptr;
  uint8_t *state = nullptr;
  uint16_t remaining = 0;
  int state_pos = -1;           // state byte of the stored attribute taken last
  int16_t occ_event = 1;        // 0: only attribute changes of this occurrence are to be delivered
};
extern bd_log_walk_state bd_walk;
extern int16_t bd_walk_attrs_open;   // 1 between attrs_begin and attrs_end

bd_log_walk_state *bd_log_walk_begin();
int bd_log_walk_next();
void bd_log_walk_end();
void bd_log_attrs_begin();
int bd_log_attrs_next();
void bd_log_attrs_end();
int bd_log_attr_value(uint32_t attr, bd_value *out);
int bd_occ_attr_values(const bd_value *occ, uint32_t attr, bd_value *out);
void bd_log_invert(int update_indexes);
// Every sub-log link to -1 and the sub-log head to 0.
void bd_log_clear_sublog_marks();

// ---- Links, cursors, occurrence states (db/bd_link.cpp) ----------------------
int bd_link_add(mm_handle owner, uint32_t attr_or_comp, mm_handle occ);
int bd_link_remove(mm_handle owner, uint32_t attr_or_comp, mm_handle occ);
int32_t bd_link_slot_count(mm_handle owner, uint32_t attr_or_comp);
int32_t bd_link_count(const bd_value *occ, uint32_t attr, uint32_t *out);
int bd_link_slot_is_table(const uint8_t *record, uint32_t slot_offset, uint32_t comp);
// The slot's bit number in the record's bit array (counted from the end),
// and setting the bit (for the key indexes, which keep slots of their own).
uint16_t bd_link_slot_bit(uint32_t comp, uint32_t slot_offset);
void bd_link_slot_set_table(uint8_t *record, uint32_t slot_offset, uint32_t comp, int is_table);
// The removal position index kept beside large link tables: call when a
// link or occurrence table is destroyed by other code (a stale index is
// detected and rebuilt anyway; this only frees it early).
void bd_link_forget_table(mm_handle table);
void bd_link_forget_all();

enum : uint16_t {
  BD_LINK_SINGLE = 0x0002,
  BD_LINK_INDEX = 0x0004,
  BD_LINK_BACKWARDS = 0x0008,
  BD_LINK_OUTER = 0x0010,
  BD_LINK_DELIVERED = 0x0020,
  BD_LINK_OPEN = 0x0040,
};
struct bd_link_cursor {
  uint16_t flags = 0;
  bd_value *out = nullptr;
  uint32_t handle = 0;    // the single handle or the table
  tab_iter it{};
  int16_t skip = 0;
};
uint16_t bd_link_open(bd_link_cursor *c, uint16_t flags, const bd_value *occ, uint32_t arg, bd_value *out);
int bd_link_next(bd_link_cursor *c);
void bd_link_close(bd_link_cursor *c);

int bd_occ_state(const bd_value *occ);   // 0 none, 1 live, 2 deleted but marked
int bd_occ_is_logged(const bd_value *occ);
struct bd_link_limits {
  uint16_t define = 0;
  uint16_t link_only = 0;
  uint16_t min = 0;
  uint16_t max = 0;
  uint32_t opposite = 0;
};
int bd_occ_link_limits(bd_link_limits *out, const bd_value *occ, uint32_t attr);
int cmp_conn_1(const void *a, const void *b);   // procedure 50

// ---- Violations, key records, names (db/bd_violation.cpp, db/bd_names.cpp) ----
typedef void (*bd_violation_text_fn)(const struct bd_violation *entry, char *out, uint16_t size, uint16_t mode);
struct bd_violation {
  uint16_t seq;
  uint16_t code;
  bd_value occ;
  uint16_t status;
  uint32_t relation;
  uint32_t key;
  uint32_t attr;
  bd_value other;
  mm_handle kr_ident;
  mm_handle kr_other;
  mm_handle kr_key;
  int32_t user;
  bd_violation_text_fn text;
};
void bd_violation_add(uint16_t code, const bd_value *occ, uint32_t relation, uint32_t attr, uint32_t key,
                      const bd_value *other, int32_t user, bd_violation_text_fn text);
void bd_violation_remove(const bd_violation *entry);
// Frees every entry's key records and the list (start of an outermost transaction).
void bd_violations_clear();
int32_t bd_violation_count();
// Entry i of the current list (a copy).
bd_violation bd_violation_at(int32_t i);
int bd_violations_has_duplicate(mm_handle occ);
// 1 when the list holds a duplicate entry (277) on that key (a COLL).
int bd_violations_has_duplicate_key(uint32_t key);
// Compares two occurrences (CONN_1 values) by their values of each
// component of key (a COLL) whose ordre_tri is not 0, in order: the first
// nonzero comparison (NULL first), else 0 (db/bd_keys.cpp).
int bd_occ_keys_compare(const bd_value *a, const bd_value *b, uint32_t key);

// A key record describes an occurrence by the values of a key: one memory
// handle holding a bd_key_record header and its count entries right behind
// it (at sizeof(bd_key_record) + i x sizeof(bd_key_entry)). Components of
// the key that designate another occurrence (an attribute with a
// pmconn_cle) are replaced by the components of that occurrence's
// identifying key, one depth further. Each entry's value pair holds one
// reference of its data (out-of-line types), so the record keeps showing
// the values after the occurrence changed or was rolled back.
struct bd_key_entry {
  uint16_t depth;   // 1 for the occurrence's own attributes, 2 through one key link ...
  uint32_t attr;    // ATTR
  bd_value pair;    // the attribute's value pair when the record was built
};
struct bd_key_record {
  mm_handle self;   // the record's own handle
  uint16_t count;   // number of entries
  uint32_t relation;
  uint32_t key;     // the COLL the record was built from (0: none)
};
// Builds the record of occ (CONN_1 value) by key (a COLL, 0: no entries).
mm_handle bd_key_record_build(const bd_value *occ, uint32_t key);
// Releases every entry's data reference and frees the record (0: nothing).
void bd_key_record_free(mm_handle kr);
// The header and entry i of a record (copies; no reference taken).
bd_key_record bd_key_record_header(mm_handle kr);
bd_key_entry bd_key_record_entry(mm_handle kr, uint16_t i);
// The record's current values as text joined by one blank, with the depth
// rule of bd_key_text, into out (at most size - 1 characters and a NUL).
void bd_key_record_values_text(mm_handle kr, char *out, uint16_t size);
// Start and stop of the names part (called by the group start and stop):
// sets and clears base/txt.h's txt_bd_value_to_str_hook.
void bd_names_init();
void bd_names_term();
void bd_occ_name_text(char *out, const bd_value *occ, const bd_value *context, uint16_t flags, uint16_t size);
void bd_attr_name_text(char *out, const bd_value *occ, uint32_t attr, uint16_t flags, uint16_t size);
void bd_key_text(const bd_value *occ, uint32_t key, char *out, uint16_t size);
mm_handle bd_string_concat(mm_handle a, mm_handle b);
void bd_db_clear_marks(uint32_t instance);
mm_handle uvo_path_join(mm_handle text, const char *separator);
void uvo_path_text(char *out, mm_handle text);
void cc_no_comp_to_str(char *out, const void *relation_id);   // procedure 97

// ---- Key indexes (db/bd_index.cpp) ----------------------------------------
void bd_index_maintain();      // for the walk's current occurrence
void bd_index_rebuild_all();
// Lookup by key: one value per sort component, in descriptor order; raises
// 256 when the count differs from the key's sort components.
int bd_find_by_key_list(const bd_value *owner, uint32_t key, bd_value *out, const bd_value *const *values,
                        unsigned count);

// ---- Integrity checks and change watchers (db/bd_integrity.cpp, db/bd_watch.cpp) ----
void bd_integrity_module_init();
void bd_integrity_module_term();
void bd_integrity_check();     // hook 30 handler
void bd_watch_module_init();
void bd_watch_module_term();
void bd_watch_notify_all();
