// The data base group's start-up and shut-down: the engine core with its
// instances and default hook handlers, then the value hooks, the query
// programs, the integrity checks and the change watchers, in that order.
#include "db/bd_group.h"

#include "db/bd.h"
#include "db/qp.h"

namespace {

void (*g_probe)(const char *) = nullptr;
void probe(const char *part) {
  if (g_probe) g_probe(part);
}

// The empty defaults of the reserved hooks and of the transaction events.
void empty_handler() {}

// The engine core's start: instances, the walk state, the defaults.
void core_start() {
  bd_instances_init();
  bd_core_init();
  bd_hook_install_as<bd_event_fn>(BD_HOOK_RESERVED_27, empty_handler, nullptr);
  bd_hook_install_as<bd_event_fn>(BD_HOOK_RESERVED_28, empty_handler, nullptr);
  bd_hook_install_as<bd_create_fn>(BD_HOOK_AJOUTER, bd_occ_create_handler, nullptr);
  bd_hook_install_as<bd_read_fn>(BD_HOOK_CONSULTER, bd_attr_read_handler, nullptr);
  bd_hook_install_as<bd_delete_fn>(BD_HOOK_DETRUIRE, bd_occ_delete_handler, nullptr);
  bd_hook_install_as<bd_write_fn>(BD_HOOK_MODIFIER, bd_attr_write_handler, nullptr);
  bd_hook_install_as<bd_event_fn>(BD_HOOK_TX_BEGIN, empty_handler, nullptr);
  bd_hook_install_as<bd_event_fn>(BD_HOOK_COMMIT_CHECKS, empty_handler, nullptr);
  bd_hook_install_as<bd_event_fn>(BD_HOOK_NOTIFY, empty_handler, nullptr);
  bd_hook_install_as<bd_event_fn>(BD_HOOK_LOG_RESET, bd_log_reset, nullptr);
  bd_hook_install_as<bd_event_fn>(BD_HOOK_ROLLBACK, bd_tx_rollback, nullptr);
  bd_hook_install_as<bd_event_fn>(BD_HOOK_UNDO, bd_undo_handler, nullptr);
  bd_hook_install_as<bd_event_fn>(BD_HOOK_REDO, bd_redo_handler, nullptr);
  probe("core");
}

void value_hooks() {
  bd_hook_install_as<bd_dupl_fn>(BD_HOOK_DUPL, bd_value_copy, nullptr);
  bd_hook_install_as<bd_like_fn>(BD_HOOK_LIKE, bd_value_like, nullptr);
}

}  // namespace

void bd_group_set_probe(void (*p)(const char *part)) { g_probe = p; }

void bd_group_init() {
  core_start();
  value_hooks();
  bd_names_init();  // the text of data base values in message templates
  probe("values");
  qp_module_init();
  probe("qp");
  bd_integrity_module_init();
  probe("integrity");
  bd_watch_module_init();
  probe("watch");
}

void bd_group_term() {
  // Instances still open go first, while every part can still hear of it.
  while (!bd_instance_list().empty()) bd_call_db_destroy(bd_instance_list().back());
  bd_watch_module_term();
  bd_integrity_module_term();
  qp_module_term();
  bd_names_term();
  bd_instances_term();
  bd_core_term();
  bd_hooks_reset();
}
