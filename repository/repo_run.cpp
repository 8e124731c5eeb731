// The update engine's run driver: the five stages under the progress
// dialog, the restoration of both data bases on every failure, the
// handling of a run's errors, and the update commands (in their least
// form: the two data bases the dialog would propose are taken as they
// stand).
#include <cstring>

#include "base/env.h"
#include "base/scope.h"
#include "db/schema_access.h"
#include "db/schema_lookup.h"
#include "dictionary/uvo_state.h"
#include "model/mod_class.h"
#include "framework/fw_cursor.h"
#include "framework/fw_progress.h"
#include "framework/fw_shell.h"
#include "model/app_error.h"
#include "presentation/diag_file.h"
#include "repository/repo_document.h"
#include "repository/repo_search.h"
#include "repository/repo_update.h"

using namespace schema_col;

// Nonzero from the selection until the report is written. The error path of repo_update_run reads
// it to decide whether the mode-0 copy still has to be removed from the source.
int16_t repo_run_in_progress = 0;

namespace {

// Entries of list 23108.
enum : uint16_t {
  P_INITIALIZATION = 0, P_SELECTION = 1, P_COMPARISON = 2, P_TRANSFER = 3, P_REPORT = 4, P_SEARCH = 5,
  P_EVALUATION_CAPTION = 6, P_REPOSITORY_CAPTION = 7, P_MODEL_CAPTION = 8,
};

std::string list_text(uint16_t list, uint16_t entry) {
  char buf[241];
  env_table_string(buf, sizeof buf, list, entry);
  return buf;
}

void progress_open(uint8_t update, uint8_t mode) {
  progress_call(PROGRESS_OPEN, 5, 1);
  // The labels follow the order of the stages, not of the list entries: the Search stage comes
  // third although its entry is 5. The fourth reads transfer for an update and comparison for an
  // evaluation.
  const uint16_t labels[5] = {P_INITIALIZATION, P_SELECTION, P_SEARCH, uint16_t(update ? P_TRANSFER : P_COMPARISON),
                              P_REPORT};
  for (int i = 0; i < 5; ++i) {
    const std::string t = list_text(REPO_LIST_PROGRESS, labels[i]);
    progress_call(PROGRESS_LABEL, i, t.c_str());
  }
  // An evaluation has one caption whatever the mode. For an update, mode 1 names the model and any
  // other mode the repository.
  const std::string caption =
      list_text(REPO_LIST_PROGRESS, !update ? P_EVALUATION_CAPTION : mode == 1 ? P_MODEL_CAPTION : P_REPOSITORY_CAPTION);
  progress_call(PROGRESS_CAPTION, caption.c_str());
}

// The Initialization stage: the per-concept work of a run is prepared
// (the native programs need no compilation: the stage marks them fresh).
void prepare_concepts(repo_concept_table *t) {
  // Six steps for each concept entry: 10 entries give 60 steps.
  const uint32_t steps = uint32_t(6 * t->entries.size());
  progress_call(PROGRESS_BEGIN, steps, repo_step_granularity(steps));
  for (uint32_t i = 0; i < steps; ++i) progress_call(PROGRESS_STEP, 1);
  t->stale = 0;
  progress_call(PROGRESS_END);
}

void box(const std::string &text, int16_t icon) { fw_message_box("", text.c_str(), icon, 1, 0); }

}  // namespace

void repo_refresh_db(uint32_t instance) {
  repo_in_db(instance, [] { bd_call_event(BD_HOOK_LOG_RESET); });
}

// Finds the target's own representation record by key in both data bases and keeps the
// representation each one links to. Returns 1 if at least one side was found. It applies to mode 1
// only; in other modes both results are just cleared.
int16_t repo_locate_current_representation(repo_concept_table *table, int16_t mode, uint32_t source, uint32_t target) {
  // Cleared before any return, so results of an earlier run cannot survive in the table.
  table->own_source = table->own_target = bd_value{};
  if (mode != 1) return 0;
  bd_value record;
  if (!repo_find_own_record(target, &record)) return 0;
  const uint32_t comp = schema_relation_by_name("repres_zelmor");
  const uint32_t key_attr = repo_key_attr(comp), link = schema_relation_attr_by_name(comp, "le_represent");
  bd_value key;
  // The key is read with the target selected, since the record belongs to that data base.
  repo_in_db(target, [&] {
    bd_value r = record;
    bd_call_consulter(&r, key_attr, &key);
  });
  key.change = 0;
  key.null2 = 1;
  repo_concept_entry *e = repo_concept_variant(table, comp, -1);
  if (!e || !e->internal_key) return 0;
  // The same key value serves both searches. A side without such a record keeps the null value set
  // at the top.
  auto find = [&](uint32_t db, bd_value *out) {
    repo_in_db(db, [&] {
      const bd_value *values[1] = {&key};
      bd_value found;
      if (!bd_find_by_key_list(nullptr, e->internal_key->coll, &found, values, 1)) return;
      *out = mod_link(&found, link);
    });
  };
  find(source, &table->own_source);
  find(target, &table->own_target);
  return table->own_source.null1 && table->own_target.null1 ? 0 : 1;
}

// Runs the stages in a fixed order under one err_protect. On success the scope is closed and both
// logs are reset; on failure the data bases are restored, the error is reported, and the original
// code is raised again for the caller.
void repo_update_run(repo_update_context *ctx, uint8_t update) {
  const int16_t saved_rules = uvo_rules_suspended;
  uvo_rules_suspended = 1;
  repo_run_in_progress = 0;
  // Cleared at the start, so that a failure before this run's commit does not undo an earlier one.
  ctx->options.target_committed = 0;
  env_now(&ctx->options.start);
  const uint8_t mode = ctx->options.mode;
  scope_open(nullptr, nullptr);
  err_code code = err_protect([&] {
    progress_open(update, mode);
    prepare_concepts(&ctx->concepts);
    // The copy must be in the source before repo_select reads it, and it stays there until the
    // report is written.
    if (mode == 0) repo_mode0_representation_copy(ctx->source, &ctx->concepts, 1);
    repo_run_in_progress = 1;
    if (mode == 1) repo_locate_current_representation(&ctx->concepts, mode, ctx->source, ctx->target);
    repo_select(&ctx->match, ctx->source, &ctx->options, update);
    repo_search(&ctx->match, ctx->target, &ctx->options, ctx->report.print);
    repo_apply(&ctx->match, ctx->target, &ctx->options);
    env_now(&ctx->options.end);
    repo_write_update_report(ctx, ctx->report_out);
    // Cleared before the normal removal of the copy, so that if the removal itself raises, the
    // error path does not try it again.
    repo_run_in_progress = 0;
    if (mode == 0) repo_mode0_representation_copy(ctx->source, &ctx->concepts, 0);
    repo_match_release(&ctx->match);
    progress_call(PROGRESS_CLOSE);
  });
  if (code) {
    fw_wait_cursor wait;
    // Only a committed target needs undoing. This comes before the report, so the data is already
    // restored when the user sees the message.
    if (ctx->options.target_committed) repo_undo_target(&ctx->options, ctx->target);
    uvo_rules_suspended = saved_rules;
    repo_report_error(&ctx->report, code, update);
    // Protected, as is the refresh below: a second error here must not replace the code that is
    // raised at the end.
    if (repo_run_in_progress && mode == 0)
      (void)err_protect([&] { repo_mode0_representation_copy(ctx->source, &ctx->concepts, 0); });
    repo_run_in_progress = 0;
    scope_abort();
    progress_call(PROGRESS_FORGET);
    repo_match_release(&ctx->match);
    // Marks the concepts as stale again; a later run clears the mark in prepare_concepts.
    ctx->concepts.stale = 1;
    (void)err_protect([&] { repo_refresh_db(ctx->target); });
    err_raise(code);
  }
  scope_close();
  uvo_rules_suspended = saved_rules;
  repo_refresh_db(ctx->target);
  ctx->options.target_committed = 0;
  repo_refresh_db(ctx->source);
  box(list_text(update ? REPO_LIST_UPDATE : REPO_LIST_EVALUATION, 5), 3);
}

// Tells the caller whether the error has been dealt with (1) or is still unexplained (0). Apart
// from the memory errors, each code also brings up the general failure message, so a cancelled run
// shows just that one.
int16_t repo_update_error(err_code code, uint8_t update) {
  int16_t handled = 0;
  // The memory errors get their own message and return at once, without the general one.
  if (code == 0x0402 || code == 0x0403 || code == 0x0407) {
    char text[241];
    env_load_string(text, sizeof text, REPO_STRING_NO_MEMORY);
    box(text, 1);
    return 1;
  }
  if (code == BD_ERR_VIOLATIONS) {
    app_report_error(code);
    handled = 1;
  } else if (code == REPO_ERR_REPORT_WRITE || code == REPO_ERR_REPORT_CLOSE || code == PROGRESS_ERR_CANCELLED) {
    // These three count as handled without a message of their own. They are tested before the 0x0C
    // group, so they never reach fic_show_error.
    handled = 1;
  } else if ((uint16_t(code) >> 8) == 0x0C) {
    // The high byte selects the file errors: 0x0C05 shifted right by 8 gives 0x0C.
    fic_show_error();
    handled = 1;
  }
  box(list_text(update ? REPO_LIST_UPDATE : REPO_LIST_EVALUATION, 4), 1);
  return handled;
}

