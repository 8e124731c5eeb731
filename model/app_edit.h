// The application's undo and redo services and the arrow cursor, shared by
// the drawing windows and the screens.
#pragma once

#include <cstdint>

#include "platform/win.h"

// Under the wait cursor: undoes the last transaction when one can be
// undone, else redoes one when possible.
void app_undo_redo();
// The Undo/Redo item: "&Undo\tAlt+Backspace" (STRING 53) when an undo is
// possible or no redo is, else "&Redo\tAlt+Backspace" (54); enabled when
// either is possible.
void app_undo_menu_item(HMENU *menu, int16_t item);
// The item's Undo text again.
void app_undo_menu_reset(HMENU *menu, int16_t item);
// Shows the system arrow cursor.
void app_set_arrow_cursor();
