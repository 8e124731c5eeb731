// The handler of the desktop frame: the framework's start-up messages, the
// close request that ends the program and the commands no document window
// handled.
#pragma once

#include <cstdint>

#include "framework/fw_message.h"
#include "platform/win.h"

constexpr int16_t APP_CMD_OPEN = 514;
constexpr int16_t APP_CMD_EXIT = 527;

// The desktop's framework handler. An error while it handles a message is
// shown by app_report_error, whose result it returns.
int16_t app_desktop_handler(HWND hwnd, fm_message *msg);
