// The update engine's context and its set-up; the update commands.
#include "repository/repo_update.h"

#include "base/scope.h"
#include "framework/fw_shell.h"
#include "model/app_error.h"
#include "model/app_menu.h"
#include "base/tab.h"
#include "framework/fw_record.h"
#include "framework/fw_registry.h"
#include "repository/repo_dialogs.h"
#include "repository/repo_document.h"
#include "repository/repo_search.h"

repo_update_context *repo_engine = nullptr;

void repo_run_options_init(repo_run_options *options) { *options = repo_run_options(); }

// The order matters: the attribute flags are built from the options, the concept table from the
// flags, and the special checks go onto entries that must already exist. The context is static, so
// the pointers kept to its flags and concepts stay valid, and repo_engine is null until the set-up
// is complete.
void repo_engine_init() {
  static repo_update_context context;
  repo_engine = nullptr;
  context.source = context.target = 0;
  repo_run_options_init(&context.options);
  // The report's settings as the program starts.
  repo_report_options_free(&context.report);
  context.report = repo_report_options();
  repo_attr_flags_build(&context.flags, int16_t(context.options.include_comments),
                        int16_t(context.options.keys_follow));
  repo_build_concept_table(&context.concepts, &context.flags);
  repo_attr_table = &context.flags;
  repo_match_init(&context.match, &context.concepts);
  repo_install_special_checks(&context.concepts);
  repo_engine = &context;
}

// The context itself is static, so only its contents are released; a second call finds the null
// pointer and does nothing.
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

// A missing data base has kind 0, which matches none of the pairs and so gives 3 too.
uint8_t repo_update_mode_of(uint32_t source, uint32_t target) {
  const int16_t s = repo_document_kind(source), t = repo_document_kind(target);
  if (s == 2 && t == 1) return 0;
  if (s == 1 && t == 2) return 1;
  if (s == 1 && t == 1) return 2;
  return 3;
}

void repo_update_command(repo_update_context *ctx, int16_t update, int16_t flavour) {
  if (!ctx) return;
  // Tested before the scope is opened, so this return has nothing to close.
  if (fw_free_window_count() == 0) {
    app_warn_too_many_windows();
    return;
  }
  const uint32_t current = bd_db_current();
  repo_update_dialog_block block;
  scope_open(nullptr, nullptr);
  // An error raised in the dialog or the run ends up in code instead of leaving the function, so
  // the clean-up below runs either way.
  err_code code = err_protect([&] {
    ctx->options.mode = uint8_t(flavour);
    block.desktop = fw_desktop;
    HWND parent = fw_find_kind(FW_KIND_DIALOG);
    block.parent = parent ? parent : fw_desktop;
    block.instance_count = uint32_t(bd_instance_list().size());
    block.context = ctx;
    block.update = uint8_t(update ? 1 : 0);
    block.flavour = uint8_t(flavour);
    block.scope = ctx->match.scope;
    block.model_update = flavour == REPO_UPDATE_MODEL ? 1 : 0;
    if (!block.model_update) block.selection_available = repo_collect_screen_selection(ctx);
    // The report's print context lives for the command.
    repo_report_options_init(&ctx->report, uint16_t(ctx->concepts.entries.size()));
    ctx->report_out = stream_out_none();
    HWND d = 0;
    fw_open_dialog(&d, block.parent, REPO_DLG_UPDATE, 1, repo_update_dialog_handler, int16_t(sizeof(void *)),
                   reinterpret_cast<intptr_t>(&block));
    if (block.accepted) {
      repo_update_run(ctx, uint8_t(update));
      repo_update_options_save(&block, 1);
    }
  });
  // A run that raised an error skipped the save inside the block, so the accepted dialog's options
  // are saved here; with code 0 that save has already been done.
  if (code && block.accepted) repo_update_options_save(&block, 1);
  if (ctx->report.open) {
    // A failed run leaves the report's file to its opener.
    ctx->report.open = 0;
    (void)err_protect([&] { ctx->report.stream.cls->close(&ctx->report.stream, stream_out_none()); });
  }
  repo_report_options_free(&ctx->report);
  // The selection belongs to one command: its table is destroyed and the handle zeroed, so the
  // next command does not find a stale one.
  if (ctx->match.selection) {
    tab_destroy(ctx->match.selection);
    ctx->match.selection = 0;
  }
  ctx->match.selection_db = 0;
  if (code) scope_abort();
  else scope_close();
  if (bd_db_current() != current && current) bd_db_select(current);
  // Raising comes last, after the scope is ended and the earlier data base is selected again,
  // because nothing after it would run.
  if (code && !repo_update_error(code, uint8_t(update))) err_raise(code);
}
