// The update engine's entry points that the repository window calls: its
// one-time set-up and the three update commands (Update Impacts, Update a
// Model, Update Repository) between two open data bases.
#pragma once

#include <cstdint>

// The update engine's context: one for the run of the program, set up by
// the first Util "Repository" command.
struct repo_update_context;
extern repo_update_context *repo_engine;

// Sets up the update engine once (later calls do nothing).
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
