// The application run: desktop, set-up, message pump and finish.
#pragma once

void app_run();
