// The Search stage of an update run: for every match entry, the operations
// its concept's options allow, its twin in the target, the comparison of a
// twin's values, the special checks of components and component
// categories, and the target occurrences that replace mode deletes; then
// the deletions of user defined field values and the conflicts of two
// source occurrences matched to one twin by their semantic identifiers.
#pragma once

#include <cstdint>

#include "repository/repo_match.h"

struct repo_run_options;

// One entry being examined.
struct repo_search_cursor {
  repo_match_entry *entry = nullptr;
  repo_concept_entry *concept_entry = nullptr;
  uint32_t target = 0;
  uint32_t source = 0;
  repo_match_context *context = nullptr;
  const repo_run_options *options = nullptr;
  repo_values *values = nullptr;   // area 1: the source's values
  repo_values *values2 = nullptr;  // area 2: the twin's values
};

// Installs the special checks on the entries of composante and categ_comp.
void repo_install_special_checks(repo_concept_table *table);
// The Search stage.
void repo_search(repo_match_context *ctx, uint32_t target, const repo_run_options *options, bd_print_ctx *print_context);
// Sets the entry's three enabling flags; 1 when additions or
// modifications are enabled.
int16_t repo_entry_enablings(repo_search_cursor *cursor);
void repo_read_source(repo_search_cursor *cursor);
void repo_read_target(repo_search_cursor *cursor);
void repo_add_conflict(repo_match_entry *entry, unsigned number);
// 1 when the projects of both data bases have the same cle.
int16_t repo_same_project(uint32_t a, uint32_t b);
