// The update engine's decisions per schema attribute: one flag entry per
// ATTR record, in table order, built once from the meta-dictionary (its
// directions, role collections, tool tags, stored positions and keys), a
// few name tests and fixed lists of attributes; two run options (include
// comments, keys follow the source) rewrite some bits later. And the small
// predicates on schema records that the engine's stages share.
#pragma once

#include <cstdint>
#include <vector>

#include "db/bd.h"

// Flags (u16).
enum : uint16_t {
  REPO_AF_LINK = 0x0040,           // a direction or a role collection
  REPO_AF_TRANSFER = 0x0200,       // read from the source (a link resolved), copied
  REPO_AF_SHARED_PLAIN = 0x0400,   // tool tag "AXU" and no compound parts
  REPO_AF_OUT_OF_LINE = 0x0800,    // its type's values are held in handles
  REPO_AF_WRITE_MODIFY = 0x1000,   // written on modification
  REPO_AF_WRITE_ADD = 0x2000,      // written on addition
  REPO_AF_DESCENT_ALL = 0x8000,    // followed by the all-occurrences selection
};
// Flags 2 (byte).
enum : uint8_t {
  REPO_AF2_OWNING = 0x01,          // walked when replace mode collects deletions
  REPO_AF2_CASCADE = 0x04,         // what it reaches is deleted with its parent
  REPO_AF2_REPORTED = 0x08,        // listed among changed and conflicting descriptors
  REPO_AF2_MANDATORY_REF = 0x20,   // followed by every selection
  REPO_AF2_DESCENT_SELECTED = 0x40,  // followed by the selected-occurrences selection
  REPO_AF2_VALUE_SHOWN = 0x80,     // its value is printed in the report
};
// Flags 3 (byte).
enum : uint8_t {
  REPO_AF3_PARENT_PATH = 0x01,     // the link to the parent when a twin is searched through it
};

// One attribute's entry.
struct repo_attr_flag_entry {
  uint32_t attr = 0;        // the ATTR record
  uint16_t flags = 0;       // REPO_AF_*
  uint8_t flags2 = 0;       // REPO_AF2_*
  uint8_t flags3 = 0;       // REPO_AF3_*
  uint8_t value_index = 0;  // stored shared plain attribute: its value position + 1; else 0
  bool has_constant = false;  // additions and modifications write constant, not the source's value
  bd_value constant;        // the value written (no reference owned: an immediate value)
};

// The table: an entry per ATTR record of the schema it was built on.
struct repo_attr_flag_table {
  uint32_t first = 0;   // the first ATTR record
  uint32_t count = 0;   // number of ATTR records
  std::vector<repo_attr_flag_entry> entries;
};

// The engine's table while the program runs (null before the engine's
// set-up).
extern repo_attr_flag_table *repo_attr_table;

// Builds the table for the current schema, then applies the two options.
void repo_attr_flags_build(repo_attr_flag_table *out, int16_t include_comments, int16_t keys_follow);
// The entry of an attribute of the table's schema (null for another
// record).
repo_attr_flag_entry *repo_attr_flags(repo_attr_flag_table *table, uint32_t attr);
// "Include comments": the addition, modification and transfer bits of
// every shared plain `notice` become the flag.
void repo_attr_flags_comments(repo_attr_flag_table *table, int16_t flag);
// "Keys follow the source": the modification bit of every shared plain
// attribute that is a concept's identity (its pmcle) becomes the flag.
void repo_attr_flags_keys(repo_attr_flag_table *table, int16_t flag);

// ---- Predicates on ATTR records ----------------------------------------------------

// A stored link to the project (or the key mirror of one).
int16_t repo_is_project_link(uint32_t attr);
int16_t repo_is_sequence(uint32_t attr);
int16_t repo_is_zelmorant_flag(uint32_t attr);
int16_t repo_is_creation_date(uint32_t attr);
int16_t repo_is_notice(uint32_t attr);
// The list of user defined field values ("les_val_car_cplt_cc" of the
// project, "les_val_car_cplt" elsewhere).
int16_t repo_is_udf_values(uint32_t attr);
// A link whose other side must have it: its role collection's min, or
// without one its opposite direction's card_min, is nonzero.
int16_t repo_is_required_by_other_side(uint32_t attr);
// A value naming a concept by its numero whose tool tag is "AXU".
int16_t repo_is_shared_occurrence(const bd_value *value);
// Number of shared concepts (COMP records tagged "AXU").
uint8_t repo_shared_concept_count();
// The display names of an attribute (that of its key's connector when it
// has one) and of a concept: entry 0 of the list their no_ressource names.
void repo_attr_display_name(uint32_t attr, char *out, uint16_t size);
void repo_concept_display_name(uint32_t comp, char *out, uint16_t size);
