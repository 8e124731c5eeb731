// The update engine's context and entry points that the repository window
// calls: its one-time set-up (the run options, the attribute flags and the
// concept table) and the three update commands (Update Impacts, Update a
// Model, Update Repository) between two open data bases.
#pragma once

#include <cstdint>

#include "base/val_date.h"
#include "repository/repo_attr_flags.h"
#include "repository/repo_concepts.h"
#include "repository/repo_match.h"
#include "repository/repo_report.h"

// The options of a run.
struct repo_run_options {
  uint8_t mode = 0;              // the update mode
  uint16_t include_comments = 0; // the notice attributes are copied and compared
  uint16_t keys_follow = 1;      // keys are rewritten from the source (modes 1 and 2)
  val_date_time start{};         // the run's start and end times
  val_date_time end{};
  uint16_t semantic = 0;         // match by semantic identifiers as well
  uint16_t target_committed = 0; // the target's transaction committed (until an evaluation undoes it)
};

// The update engine's context: one for the run of the program.
struct repo_update_context {
  uint32_t source = 0;           // the source data base of the run
  uint32_t target = 0;           // the target data base
  repo_run_options options;
  repo_match_context match;
  repo_report_options report;
  stream_out report_out{};       // what the report's close hands back (a memory stream's text)
  repo_attr_flag_table flags;
  repo_concept_table concepts;
};
extern repo_update_context *repo_engine;

// Initial run options: comments 0, keys follow 1, semantic identifiers 0.
void repo_run_options_init(repo_run_options *options);
// Sets up the update engine on the current schema: the run options, the
// attribute flag table built from them and the concept table.
void repo_engine_init();
// Releases what the context holds (the end of the program).
void repo_engine_term();

// Update modes of the commands.
enum : int16_t {
  REPO_UPDATE_REPOSITORY = 0,  // model or repository into a repository
  REPO_UPDATE_MODEL = 1,       // a repository into a model
  REPO_UPDATE_IMPACTS = 2,     // an evaluation: what an update would change
};
// One update command: update 1 applies the changes, 0 only evaluates them
// (Update Impacts); the flavour (REPO_UPDATE_*) names the menu command.
// The update dialog chooses the source, the target, the scope and the
// match method and asks its questions; the run follows its OK, and the
// concept options the projects question changed come back after it.
void repo_update_command(repo_update_context *ctx, int16_t update, int16_t flavour);

// Document kinds of the update dialogs: 1 repository, 2 model or
// representation (also a data base no document holds).
int16_t repo_document_kind(uint32_t instance);
// The update mode of a pair: 0 model to repository, 1 repository to model,
// 2 repository to repository, 3 none (two models).
uint8_t repo_update_mode_of(uint32_t source, uint32_t target);

// The labels of the progress bars and the captions of a run.
constexpr uint16_t REPO_LIST_PROGRESS = 23108;
// Set while a run changes the data bases (between the mode-0 copy and its
// undo).
extern int16_t repo_run_in_progress;

// A run between the context's source and target, whose report the caller
// has opened: the five stages under the progress dialog; on an error both
// data bases are put back, the report gets its trailer and the code is
// raised again; on success the completion message.
void repo_update_run(repo_update_context *ctx, uint8_t update);
// The messages of a failed run: 1 when the code was handled, 0 when the
// caller raises it again.
int16_t repo_update_error(err_code code, uint8_t update);
// Forgets the data base's change log and redraws its windows (hook 34).
void repo_refresh_db(uint32_t instance);
// Mode 1: the model's own representation in the source and the target.
int16_t repo_locate_current_representation(repo_concept_table *table, int16_t mode, uint32_t source, uint32_t target);
// Mode 0: when the current representation is transferred, its repository
// view (components, correspondences, presences) is added to the model in
// one committed transaction before the run (begin 1) and undone and
// forgotten after it (begin 0).
void repo_mode0_representation_copy(uint32_t source, repo_concept_table *table, int16_t begin);

// ---- Shared small routines ----------------------------------------------------------

// The list of the update dialogs' labels ("days", "day", the source and
// target labels ...).
constexpr uint16_t REPO_LIST_UPDATE_LABELS = 23100;

// The order of report lines: the collation's three levels in turn, a
// lower-case letter upper-cased and "/" read as ";"; a position past the
// end reads 0. 1 when b sorts before a, -1 when after, 0 when equal.
int16_t repo_text_compare(const char *a, const char *b);
// The same on two text handles (0 reads as the empty text).
int16_t repo_handle_text_compare(uint32_t a, uint32_t b);
// The redraw step of a progress bar of count steps.
uint32_t repo_step_granularity(uint32_t count);
// Elapsed time: the day count, the second of the day, their difference
// (days in the day byte) and its text ("1 day 02:05:09").
int32_t repo_day_number(int32_t year, int32_t month, int32_t day);
int32_t repo_second_of_day(int32_t second, int32_t minute, int32_t hour);
void repo_elapsed(val_date_time *out, const val_date_time *start, const val_date_time *end);
void repo_elapsed_text(char *out, uint16_t size, const val_date_time *elapsed);
