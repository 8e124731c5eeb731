// The update engine's match entries: one per occurrence that a run
// considers (the source occurrence, its twin in the target, what is to
// happen to it, why it was rejected, which descriptors changed and which
// are in conflict), the matching context that holds them, the Selection
// stage that walks the source from its project (or from a screen's
// selection), the orders of the entry table, and the Transfer stage that
// writes the additions, modifications and deletions into the target in
// one transaction, checks what really changed and, for an evaluation,
// undoes it all.
#pragma once

#include <cstdint>

#include "base/err.h"
#include "base/mm.h"
#include "base/tab.h"
#include "db/bd.h"
#include "db/bd_dump.h"
#include "repository/repo_attr_flags.h"
#include "repository/repo_concepts.h"

// Kinds of an entry.
enum : uint8_t {
  REPO_KIND_TWIN = 0,      // a twin was found: a modification candidate
  REPO_KIND_ADD = 1,       // no twin: an addition
  REPO_KIND_DELETE = 2,    // an occurrence of the target to delete
  REPO_KIND_REJECTED = 3,  // its parent has no twin
};
// Flags of an entry.
enum : uint16_t {
  REPO_MF_ADD = 0x01,        // additions enabled
  REPO_MF_MODIFY = 0x02,     // modifications enabled
  REPO_MF_DELETE = 0x04,     // deletions enabled
  REPO_MF_DONE = 0x08,       // the change was written, or a twin needs none
  REPO_MF_IN_SCOPE = 0x10,   // selected: the run may write it
  REPO_MF_KEY_ONLY = 0x20,   // matched without the semantic identifier
  REPO_MF_SEEN = 0x40,       // met in the target's change log
};
// Reasons of a rejection (2 to 8 have texts in list 23103).
enum : uint8_t {
  REPO_REASON_NONE = 0,
  REPO_REASON_ZELMORANT = 2,           // component types not compatible
  REPO_REASON_DESCRIPTION = 3,         // component description mode differs
  REPO_REASON_CATEGORY = 4,            // family components not of the same category
  REPO_REASON_CATEGORY_ZELMORANT = 5,  // category types not compatible
  REPO_REASON_CATEGORY_DESCRIPTION = 6,
  REPO_REASON_PARENT = 8,              // its parent has no twin in the target
  REPO_REASON_NOT_ADDED = 9,
  REPO_REASON_NOT_MODIFIED = 10,
  REPO_REASON_NOT_DELETED = 11,
};
constexpr uint16_t REPO_LIST_REASONS = 23103;
// A violation other than a duplicate key at the target's commit.
constexpr err_code REPO_ERR_COMMIT_CHECK = 0x1317;

struct repo_match_entry {
  uint32_t source = 0;       // source occurrence (0: a deletion, or a change found only in the target's log)
  uint32_t target = 0;       // its twin, or the occurrence added (0 until then)
  uint8_t kind = 0;          // REPO_KIND_*
  uint16_t flags = 0;        // REPO_MF_*
  uint8_t reason = 0;        // REPO_REASON_*
  uint8_t concept_pos = 0;       // position of its concept entry (variant resolved)
  uint8_t changed[6] = {};   // bit k: the descriptor of value index k changes
  uint32_t conflicts = 0;    // bit n: conflict on the concept's key descriptor n
  mm_handle extra = 0;       // a deletion: the printed text of the deleted occurrence
  uint32_t sequence = 0xFFFFFFFF;  // place in the report
};

// A pending deletion collected by the Search stage.
struct repo_pending_entry {
  uint32_t occurrence = 0;
  repo_concept_entry *concept_entry = nullptr;
};

// Orders of the entry table.
enum : uint16_t {
  REPO_ORDER_CONCEPT = 0,   // by concept position, then source handle
  REPO_ORDER_TARGET = 1,    // by target handle
  REPO_ORDER_REPORT = 2,    // by report sequence, then deletion text
  REPO_ORDER_SOURCE = 3,    // by source handle
  REPO_ORDER_NONE = 4,      // before the first sort
};

struct repo_match_context {
  uint32_t source = 0;             // the source data base
  mm_handle entries = 0;           // table of repo_match_entry
  repo_concept_table *concepts = nullptr;
  uint8_t mode = 0;
  uint8_t scope = 0;               // 0 all occurrences, 1 selected occurrences
  int32_t project_index = -1;      // the project's entry (set by the Search stage)
  uint32_t source_project = 0;
  uint32_t target_project = 0;
  mm_handle selection = 0;         // table of occurrence handles taken from a screen
  uint32_t selection_db = 0;       // the data base of those occurrences
  mm_handle pending = 0;           // table of repo_pending_entry
  uint8_t update = 1;              // 1 update, 0 evaluation
  uint16_t order = REPO_ORDER_NONE;
  tab_compare comparators[4] = {};
};

struct repo_run_options;

// Bit sets of the changed descriptors (bits 48 and above are ignored).
void repo_bits_clear(uint8_t *bits);
void repo_bits_fill(uint8_t *bits);
int16_t repo_bits_any(const uint8_t *bits);
void repo_bits_set(uint8_t *bits, unsigned k);
void repo_bits_reset(uint8_t *bits, unsigned k);
int16_t repo_bits_test(const uint8_t *bits, unsigned k);

void repo_match_init(repo_match_context *ctx, repo_concept_table *concepts);
// The Selection stage: the entries of the source's shared occurrences
// from its project (all occurrences) or from the selection table.
void repo_select(repo_match_context *ctx, uint32_t source, const repo_run_options *options, uint8_t update);
// Sorts the entries into an order (nothing when already in it; the report
// order computes the report sequences first).
void repo_match_order(repo_match_context *ctx, uint16_t order);
// Key kinds of repo_match_search.
enum : int16_t { REPO_KEY_SOURCE_CONCEPT = 0, REPO_KEY_TARGET = 1, REPO_KEY_SOURCE = 3 };
// Bisection search in the current order (which the caller has set):
// kind 0 {source, concept position}, 1 target, 3 source.
int16_t repo_match_search(repo_match_context *ctx, repo_match_entry *out, int32_t *index, int16_t kind, uint32_t key,
                          uint8_t concept_pos);
int32_t repo_match_count(const repo_match_context *ctx);
repo_match_entry repo_match_at(const repo_match_context *ctx, int32_t index);
void repo_match_put(repo_match_context *ctx, int32_t index, const repo_match_entry &entry);

void repo_pending_add(repo_match_context *ctx, uint32_t occurrence, repo_concept_entry *concept_entry);
// Turns the pending deletions into entries of kind 2 (each printed
// through the print context, or by its display text when there is none).
void repo_pending_flush(repo_match_context *ctx, uint32_t target, bd_print_ctx *print_context);
// The Transfer (update) or Comparison (evaluation) stage.
void repo_apply(repo_match_context *ctx, uint32_t target, repo_run_options *options);
// Undoes the target's committed transaction (an evaluation, a failed run).
void repo_undo_target(repo_run_options *options, uint32_t target);
void repo_match_release(repo_match_context *ctx);
// The report sequences of the entries (the report order's first step):
// the entries of each reported concept, concepts by name, in the order of
// their paths from the project; deletions after them by concept name.
void repo_report_sequences(repo_match_context *ctx);
// The display text of an occurrence of the current data base through the
// print context (a context of its own when null): a new text handle, 0
// when nothing was printed.
mm_handle repo_print_occurrence(bd_print_ctx *print_context, uint32_t occurrence);
// The key attribute (its cle) of a concept.
uint32_t repo_key_attr(uint32_t comp);

// ---- Per-concept value records ("programs") ---------------------------------------

// A concept's argument record: slot 0 the occurrence, slot k the value of
// the attribute whose value index is k.
constexpr unsigned REPO_SLOTS = 49;
struct repo_values {
  bd_value slot[REPO_SLOTS];
};
// Reads the transferred attributes of an occurrence of the entry's concept
// (in the current data base) into the record.
void repo_concept_read(const repo_concept_entry *entry, uint32_t occurrence, repo_values *out);
// Adds an occurrence of the concept from the record (the attributes written
// on addition); returns it.
uint32_t repo_concept_add(const repo_concept_entry *entry, repo_values *values);
// Writes the attributes written on modification from the record.
void repo_concept_modify(const repo_concept_entry *entry, uint32_t occurrence, repo_values *values);
// The concept of the occurrence reached from occurrence through a link
// attribute: the type read for a role link, else the direction's
// destination.
uint32_t repo_linked_concept(uint32_t occurrence, uint32_t link, uint32_t instance);

// The stack of current data bases: push selects the instance and
// remembers the previous one; pop selects it again.
uint32_t repo_db_push(uint32_t instance);
void repo_db_pop();
// The depth of the stack (0 when every push was popped).
uint32_t repo_db_depth();

// Runs body with the instance current; whatever happens the previous one
// is current again before an error goes on (so that a transaction's
// rollback meets the data base it belongs to).
template <class F>
void repo_in_db(uint32_t instance, F &&body) {
  repo_db_push(instance);
  const err_code code = err_protect(body);
  repo_db_pop();
  if (code) err_raise(code);
}
