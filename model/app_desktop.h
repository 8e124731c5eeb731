// The handlers of the desktop frame: the framework's start-up messages,
// the close request that ends the program, the menu state of the bar
// without document and the commands no document window handled.
#pragma once

#include <cstdint>

#include "framework/fw_message.h"
#include "platform/win.h"
#include "presentation/diag.h"

constexpr int16_t APP_CMD_NEW = 513;
constexpr int16_t APP_CMD_OPEN = 514;
constexpr int16_t APP_CMD_EXIT = 527;
constexpr int16_t APP_CMD_SHORTCUTS = 32001;

// The desktop's framework handler: File > New, Help > Shortcuts, the rest
// through diag_desktop_handler for the document kind. An error while it
// handles a message is shown by app_report_error, whose result it returns.
int16_t app_desktop_handler(HWND hwnd, fm_message *msg);
// The desktop's default handler for one document kind.
int16_t diag_desktop_handler(HWND hwnd, fm_message *msg, diag_doc_class *doc);
// The About box (DIALOG 9009, modal, owned by the desktop): list 9800's
// title and version, the notice lines, the years.
void app_about_box();
