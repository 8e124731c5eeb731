// The update engine's concept table: one entry per shared concept (tool
// tag "AXU") and one per concept variant (kinds of occurrences treated
// differently: the family's own representations and the others, ZELMORANT
// components and the others ...), each with its options for the three
// update modes, its key descriptors for matching and its variant
// resolver. The shared entries are ordered so that each comes after the
// concepts its copied references point to; every variant stands right
// after its concept.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "db/bd.h"
#include "repository/repo_attr_flags.h"

struct repo_concept_entry;
struct repo_concept_table;

// The options of one update mode.
struct repo_concept_option {
  uint16_t add = 0;        // additions enabled
  uint16_t modify = 0;     // modifications enabled
  uint16_t remove = 0;     // deletions enabled
  uint16_t listed = 0;     // shown in "Options per concept", where the user changes the three
  uint16_t walked = 0;     // the selection enters occurrences of the concept
  uint8_t replace = 0;     // 1 replace, 0 merge
  repo_concept_entry *counterpart = nullptr;
};

// One unique collection of a concept: its sort components, the parent
// link of a collection that is not indexed, and the value positions of
// its components.
struct repo_key_descriptor {
  uint32_t coll = 0;          // the COLL record
  uint32_t parent_role = 0;   // not indexed: the role attribute of its parent link
  uint32_t parent_link = 0;   // not indexed: the component's connector (pmconn_cle)
  uint32_t dest_comp = 0;     // the concept its sort direction reaches
  uint8_t value_bits[6] = {};  // bit (value index) of each component
  uint32_t sequence = 0;      // the component named "sequence"
  std::vector<uint32_t> attrs;  // the components with an ordre_tri, in order
};

typedef repo_concept_entry *(*repo_variant_resolver)(repo_concept_table *table, int16_t mode, const bd_value *occ);
struct repo_search_cursor;
// A special check of twins (components, component categories): 0 when it
// rejects the entry (its reason set), else 1.
typedef int16_t (*repo_special_check)(repo_search_cursor *cursor);

struct repo_concept_entry {
  uint32_t comp = 0;            // the COMP record
  uint8_t position = 0;         // index in the table
  uint8_t name_position = 0;    // position in the order of names (set by the report order)
  uint32_t programs[6] = {};    // add, modify, read, report order, attach to project, read project
  repo_key_descriptor *internal_key = nullptr;   // type 1, ordre 1
  repo_key_descriptor *semantic_id = nullptr;    // type 1, ordre 2
  std::vector<repo_key_descriptor *> keys;       // every unique collection (owned by the table)
  repo_special_check special = nullptr;
  repo_concept_option options[3];
  uint8_t list_position = 0;    // 0: not among "Options per concept"
  repo_concept_entry *base = nullptr;   // a variant: its concept's entry
  int16_t variant = -1;         // -1 for a concept, 0 to 15 for a variant
  repo_variant_resolver resolver = nullptr;
  uint16_t reported = 0;
  uint16_t key_usable = 0;      // internal key usable
  uint16_t ident_usable = 0;    // semantic identifier usable
  uint16_t ident_always = 0;    // semantic identifier always
  uint16_t selectable = 0;      // a screen selection of the concept starts the selected scope
  uint16_t has_source_entries = 0;
  uint8_t report_arg = 0;
};

struct repo_concept_table {
  uint8_t project_index = 0;    // the entry of projet
  bd_value own_source;          // mode 1: the model's own representation in the source
  bd_value own_target;          // ... and in the target
  uint16_t stale = 1;           // the programs must be compiled again
  std::vector<repo_concept_entry> entries;  // in their final order
  std::vector<std::unique_ptr<repo_key_descriptor>> descriptors;
};

// Number of concept variants.
constexpr int16_t REPO_VARIANT_COUNT = 16;
// The list of variant names.
constexpr uint16_t REPO_LIST_VARIANT_NAMES = 23104;

// Builds the table for the current schema with the attribute flags given
// (whose written links decide the order).
void repo_build_concept_table(repo_concept_table *out, repo_attr_flag_table *flags);
// The order of the shared concepts: each may stand at position i only
// when the concepts its add program writes links to (links with a value
// index written on addition, to another shared concept) stand before it;
// an entry no later one can replace stays. literal: the rule read from
// the directions (not a parent direction, shared plain attribute) instead,
// which finds a cycle in every pair of linked concepts.
void repo_order_concepts(std::vector<uint32_t> *comps, repo_attr_flag_table *flags, bool literal);

// Lookups (null: none).
repo_concept_entry *repo_concept_by_comp(repo_concept_table *table, uint32_t comp);
repo_concept_entry *repo_concept_lookup(repo_concept_table *table, uint32_t comp, int16_t mode, const bd_value *occ);
repo_concept_entry *repo_concept_variant(repo_concept_table *table, uint32_t comp, int16_t variant);
repo_concept_entry *repo_concept_by_variant(repo_concept_table *table, int16_t variant);
uint8_t repo_concept_index(repo_concept_table *table, uint32_t comp, int16_t mode, const bd_value *occ);
repo_concept_entry *repo_concept_at(repo_concept_table *table, uint32_t position);
repo_concept_entry *repo_repr_variant(repo_concept_table *table);
repo_concept_entry *repo_repr_mode_variant(repo_concept_table *table, int16_t mode);
// A variant's name (list 23104), else the concept's display name.
void repo_concept_name(const repo_concept_entry *entry, char *out, uint16_t size);
// 1 when some entry with an options list position is listed in the mode
// with deletions enabled.
int16_t repo_any_deletion_listed(repo_concept_table *table, int16_t mode);

// One row of "Options per concept".
struct repo_options_row {
  repo_concept_entry *entry = nullptr;
  uint16_t modify = 0, add = 0, remove = 0;
  uint8_t list_position = 0;
};
struct repo_options_rows_result {
  std::vector<repo_options_row> rows;  // by list position
  bool mode_representation = false;    // the mode's representation variant adds or modifies (mode 1: or deletes)
  bool other_representations = false;  // the non-family representations are added or modified
  uint8_t other_replace = 0;           // their replace flag
};
void repo_options_rows(repo_concept_table *table, int16_t mode, repo_options_rows_result *out);

// Number of occurrences of the shared concepts in the instance.
uint32_t repo_shared_occurrence_count(repo_concept_table *table, uint32_t instance);
// 1 when the collection has a descriptor among the entry's keys; its index.
int16_t repo_find_key_descriptor(const repo_concept_entry *entry, uint32_t coll, uint32_t *position,
                                 repo_key_descriptor **out);

// One-shot lookups in an instance (selected for the look-up, the current
// one restored): its project; the representation record whose
// est_diagramme is set (NULL counts as set); that record's represent.
int16_t repo_read_project(uint32_t instance, bd_value *out);
int16_t repo_find_own_record(uint32_t instance, bd_value *out);
int16_t repo_own_representation(uint32_t instance, bd_value *out);
