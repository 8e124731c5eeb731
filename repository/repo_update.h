// The update engine's context and entry points that the repository window
// calls: its one-time set-up (the run options, the attribute flags and the
// concept table) and the three update commands (Update Impacts, Update a
// Model, Update Repository) between two open data bases.
#pragma once

#include <cstdint>

#include "repository/repo_attr_flags.h"
#include "repository/repo_concepts.h"

// The options of a run.
struct repo_run_options {
  uint8_t mode = 0;              // the update mode
  uint16_t include_comments = 0; // the notice attributes are copied and compared
  uint16_t keys_follow = 1;      // keys are rewritten from the source (modes 1 and 2)
  uint16_t semantic = 0;         // match by semantic identifiers as well
  uint16_t target_committed = 0; // the target's transaction committed (until an evaluation undoes it)
};

// The update engine's context: one for the run of the program.
struct repo_update_context {
  uint32_t source = 0;           // the source data base of the run
  uint32_t target = 0;           // the target data base
  repo_run_options options;
  repo_attr_flag_table flags;
  repo_concept_table concepts;
};
extern repo_update_context *repo_engine;

// Initial run options: comments 0, keys follow 1, semantic identifiers 0.
void repo_run_options_init(repo_run_options *options);
// Sets up the update engine on the current schema: the run options, the
// attribute flag table built from them and the concept table.
void repo_engine_init();

// Update modes of the commands.
enum : int16_t {
  REPO_UPDATE_REPOSITORY = 0,  // model or repository into a repository
  REPO_UPDATE_MODEL = 1,       // a repository into a model
  REPO_UPDATE_IMPACTS = 2,     // an evaluation: what an update would change
};
// One update command: update 1 applies the changes, 0 only evaluates them
// (Update Impacts).
void repo_update_command(repo_update_context *ctx, int16_t update, int16_t mode);
