// The update engine's entry points, in their least form until the engine
// is built: the set-up records that it ran, and each update command says
// that it is not available yet.
#include "repository/repo_update.h"

#include "model/app_menu.h"
#include "repository/repo_document.h"

struct repo_update_context {
  int16_t set_up = 0;
};

repo_update_context *repo_engine = nullptr;

void repo_engine_init() {
  static repo_update_context context;
  context.set_up = 1;
  repo_engine = &context;
}

void repo_update_command(repo_update_context *, int16_t, int16_t mode) {
  const int16_t command = mode == REPO_UPDATE_IMPACTS ? REPO_CMD_UPDATE_IMPACTS
                          : mode == REPO_UPDATE_MODEL ? REPO_CMD_UPDATE_MODEL
                                                      : REPO_CMD_UPDATE_REPOSITORY;
  app_command_not_available(command);
}
