// The update engine's context and its set-up; the update commands.
#include "repository/repo_update.h"

#include "base/scope.h"
#include "framework/fw_shell.h"
#include "model/app_error.h"
#include "model/app_menu.h"
#include "repository/repo_document.h"
#include "repository/repo_search.h"

repo_update_context *repo_engine = nullptr;

void repo_run_options_init(repo_run_options *options) { *options = repo_run_options(); }

void repo_engine_init() {
  static repo_update_context context;
  repo_engine = nullptr;
  context.source = context.target = 0;
  repo_run_options_init(&context.options);
  repo_attr_flags_build(&context.flags, int16_t(context.options.include_comments),
                        int16_t(context.options.keys_follow));
  repo_build_concept_table(&context.concepts, &context.flags);
  repo_attr_table = &context.flags;
  repo_match_init(&context.match, &context.concepts);
  repo_install_special_checks(&context.concepts);
  repo_engine = &context;
}

void repo_engine_term() {
  if (!repo_engine) return;
  repo_match_release(&repo_engine->match);
  repo_report_options_free(&repo_engine->report);
  repo_engine = nullptr;
}

int16_t repo_document_kind(uint32_t instance) {
  if (!instance) return 0;
  return repo_db_doc_kind(instance) == REPO_KIND_REPOSITORY ? 1 : 2;
}

uint8_t repo_update_mode_of(uint32_t source, uint32_t target) {
  const int16_t s = repo_document_kind(source), t = repo_document_kind(target);
  if (s == 2 && t == 1) return 0;
  if (s == 1 && t == 2) return 1;
  if (s == 1 && t == 1) return 2;
  return 3;
}

namespace {

uint32_t first_of_kind(int16_t kind, uint32_t other) {
  for (uint32_t db : bd_instance_list())
    if (db != other && repo_document_kind(db) == kind) return db;
  return 0;
}

}  // namespace

void repo_update_command(repo_update_context *ctx, int16_t update, int16_t flavour) {
  if (!ctx) return;
  if (fw_free_window_count() == 0) {
    app_warn_too_many_windows();
    return;
  }
  const int16_t source_kind = flavour == REPO_UPDATE_MODEL ? 1 : 2;
  const int16_t target_kind = flavour == REPO_UPDATE_MODEL ? 2 : 1;
  const uint32_t source = first_of_kind(source_kind, 0), target = first_of_kind(target_kind, source);
  const uint8_t mode = repo_update_mode_of(source, target);
  if (!source || !target || mode == 3) {
    app_command_not_available(flavour == REPO_UPDATE_IMPACTS ? REPO_CMD_UPDATE_IMPACTS
                              : flavour == REPO_UPDATE_MODEL ? REPO_CMD_UPDATE_MODEL
                                                             : REPO_CMD_UPDATE_REPOSITORY);
    return;
  }
  const repo_run_options saved = ctx->options;
  const uint32_t current = bd_db_current();
  err_code code = err_protect([&] {
    ctx->source = source;
    ctx->target = target;
    ctx->options.mode = mode;
    ctx->options.keys_follow = mode == 0 ? 0 : 1;
    repo_attr_flags_keys(&ctx->flags, int16_t(ctx->options.keys_follow));
    ctx->match.scope = 0;
    // The report's print context lives for the command.
    repo_report_options_init(&ctx->report, uint16_t(ctx->concepts.entries.size()));
    if (!repo_report_open(&ctx->report, uint8_t(update))) return;
    ctx->report_out = stream_out_none();
    repo_update_run(ctx, uint8_t(update));
  });
  if (ctx->report.open) {
    // A failed run leaves the report's file to its opener.
    ctx->report.open = 0;
    (void)err_protect([&] { ctx->report.stream.cls->close(&ctx->report.stream, stream_out_none()); });
  }
  repo_report_options_free(&ctx->report);
  if (bd_db_current() != current && current) bd_db_select(current);
  ctx->options.include_comments = saved.include_comments;
  ctx->options.semantic = saved.semantic;
  if (code && !repo_update_error(code, uint8_t(update))) err_raise(code);
}
