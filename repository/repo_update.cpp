// The update engine's context and its set-up; the update commands, in
// their least form until the engine's run is built: each says that it is
// not available yet.
#include "repository/repo_update.h"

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

void repo_update_command(repo_update_context *, int16_t, int16_t mode) {
  const int16_t command = mode == REPO_UPDATE_IMPACTS ? REPO_CMD_UPDATE_IMPACTS
                          : mode == REPO_UPDATE_MODEL ? REPO_CMD_UPDATE_MODEL
                                                      : REPO_CMD_UPDATE_REPOSITORY;
  app_command_not_available(command);
}
