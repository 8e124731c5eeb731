// Services of the application layer that several windows share: the
// not-available message of commands that come later, the generic screen
// pages' handler and their Edit menu.
#pragma once

#include <cstdint>

#include "db/bd.h"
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

// Nonzero when an open instance of the current instance's schema set has an
// occurrence whose attribute holds the value (a key value: a project's or
// a model's name). The presentation's defaults use it for unique names.
int16_t app_value_in_open_models(uint32_t attribute, const bd_value *value);

// Reads the boolean attribute, clears its NULL flag and writes it back
// negated: 1 when it was 0 or less, else 0. The write is a transaction of
// its own.
void app_toggle_attribute(const bd_value &occurrence, uint32_t attribute);

// The next sequence value below the occurrence: the largest non-NULL
// "sequence" of the occurrences its link attribute reaches, plus 10, or 10
// when there is none. Never wraps: 65535 when the sum passes it (the key
// check then reports the clash). The UINT value goes to *out.
void mod_next_sequence(const bd_value *occurrence, uint32_t link_attribute, bd_value *out);

// The request record of the application's request hook: the code, then the
// code's words.
struct app_request {
  int16_t code;
  uint16_t words[15];
};
typedef int16_t (*app_request_fn)(app_request *request);
// The application's request routine (the notation's request handler once it
// has one; null leaves the requests to the presentation's answers).
extern app_request_fn app_request_cell;
// Passes the record unchanged to the request routine; its result.
int16_t app_hook_request(app_request *request);

// Frees the programs the services keep (at the application's end).
void app_services_term();
