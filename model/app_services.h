// Services of the application layer that several windows share: the
// not-available message of commands that come later, the generic screen
// pages' handler and their Edit menu.
#pragma once

#include <cstdint>

#include "framework/fw_message.h"
#include "platform/win.h"

// Shows "\"%0\" is not available in this version yet." (STRING 21990) in a
// box with no title, no icon and OK; %0 is the command's text with every
// '&' removed and cut at its tab (a menu item's text, or a tool's name).
void app_not_available(const char *command);
// The same for a palette tool (2000 to 2019): its name from list 21991.
void app_not_available_tool(uint16_t tool);
// The same for a menu command: the item's text in the menu bar (or its
// submenus); a command the bar does not hold shows its number.
void app_not_available_command(const HMENU *bar, int16_t command);

// The handler of the generic screen pages (function numbers 83 and 151,
// and of the pages whose own handlers come later): the Edit menu on
// FM_INITMENU and FM_MENU, else the screen engine's default handler.
int16_t ecran_page_exec(HWND window, fm_message *msg);
// The Edit menu of a screen page: on FM_MENU the command ids undo, cut,
// copy, paste and clear act on the focused control (Undo inside an edit
// control that can undo, else on the data base); on FM_INITMENU the
// desktop bar's items take their texts and states. 1 when handled.
int16_t app_screen_edit_commands(HWND window, fm_message *msg, int16_t undo, int16_t cut, int16_t copy,
                                 int16_t paste, int16_t clear);
