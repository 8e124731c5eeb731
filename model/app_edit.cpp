// Undo and redo of the current model and the arrow cursor.
#include "model/app_edit.h"

#include "base/env.h"
#include "db/bd.h"
#include "framework/fw_cursor.h"
#include "framework/fw_menu.h"

namespace {

constexpr uint16_t TEXT_UNDO = 53, TEXT_REDO = 54;

void set_text(HMENU *menu, int16_t item, uint16_t id) {
  char text[64] = {};
  env_load_string(text, sizeof text, id);
  menu_set_item_text(menu, item, text);
}

}  // namespace

void app_undo_redo() {
  HCURSOR previous = 0;
  cursor_get(&previous);
  cursor_set(&fw_cursor_wait);
  // The error is caught here so that the previous cursor comes back first; it is then raised again
  // for the caller.
  err_code code = err_protect([] {
    if (bd_can_undo())
      bd_call_event(BD_HOOK_UNDO);
    else if (bd_can_redo())
      bd_call_event(BD_HOOK_REDO);
  });
  cursor_set(&previous);
  if (code) err_raise(code);
}

void app_undo_menu_item(HMENU *menu, int16_t item) {
  // With both possible the item reads Undo, matching the order app_undo_redo tries them; with
  // neither it reads Undo and is grey.
  const bool undo = bd_can_undo() != 0, redo = bd_can_redo() != 0;
  set_text(menu, item, (undo || !redo) ? TEXT_UNDO : TEXT_REDO);
  menu_set_item_state(menu, item, 2, (undo || redo) ? 0 : 2);  // bit 1: grey
}

// Changes the text only; the grey state stays as it was.
void app_undo_menu_reset(HMENU *menu, int16_t item) { set_text(menu, item, TEXT_UNDO); }

void app_set_arrow_cursor() { cursor_set(&fw_cursor_arrow); }
