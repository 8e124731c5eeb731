// The diagram menu commands by role.
#include "presentation/diag_menu.h"

#include "presentation/diag_context.h"
#include "presentation/diag_file.h"

int16_t app_command_role(const diag_doc_class *doc, int16_t id, int16_t *role) {
  if (doc && doc->command_roles)
    for (int16_t i = 0; i < DIAG_ROLE_COUNT && doc->command_roles[i] != -1; ++i)
      if (doc->command_roles[i] == id) {
        *role = i;
        return 1;
      }
  *role = id;
  return 0;
}

int16_t diag_role_command(const diag_doc_class *doc, int16_t role) {
  if (!doc || !doc->command_roles || role < 0) return -1;
  for (int16_t i = 0; i <= role; ++i)
    if (doc->command_roles[i] == -1) return -1;
  return doc->command_roles[role];
}

int16_t diagram_menu_command(diag_context_hold &ctx, fm_message *msg) {
  int16_t role = 0;
  if (!app_command_role(ctx.get()->doc, msg->menu.action, &role)) return 0;
  mm_handle h = ctx.handle();
  switch (role) {
    case DIAG_ROLE_CLOSE:
      diag_close_model(h);
      return 1;
    case DIAG_ROLE_SAVE:
    case DIAG_ROLE_SAVE_AS:
      diag_flush_model_texts(ctx.get()->model);
      if (diag_check_save_password(h)) diag_save_model(h, role == DIAG_ROLE_SAVE_AS);
      return 1;
    default:
      return 0;
  }
}
