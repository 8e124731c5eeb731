// The application's error policy: the messages shown for an error code that
// reached a window handler or the editor loop, and whether the program
// carries on normally after it.
#pragma once

#include <cstdint>

#include "base/err.h"

// 0x0402 / 0x0403 (memory): the out-of-memory advice, result 1. 0x08C8 (too
// many windows): the too-many-windows message, result 1. Any other code:
// the application error message with the support reference (high byte, low
// byte of the code), a stop icon, result 0. Never raises: when the box
// cannot be shown the system's box shows the low-memory text. While one of
// the policy's boxes is up (this one's or the too-many-windows warning), a
// further error, such as a window handler failing inside the box's modal
// loop, shows no second box and only gives the result.
int16_t app_report_error(err_code code);
// Shows "There are too many opened windows.".
void app_warn_too_many_windows();
