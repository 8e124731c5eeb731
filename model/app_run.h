// The application run: desktop, set-up, message pump and finish.
#pragma once

#include <cstdint>

void app_run();

// The program's exit status when no error ended it (the replay driver's).
extern int16_t app_exit_status;
