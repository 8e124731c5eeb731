// The program entry, the module table and the application main.
//
// WinMain registers the seven window classes of the framework (unless a
// previous instance did), then app_main starts the modules of the module
// table in order, runs the application and stops the started modules in
// reverse order, reporting any error code that escapes. The exit code is 0
// after a clean run, else the last code reported.
#pragma once

#include <cstdint>

#include "base/err.h"
#include "platform/win.h"

// One entry of the module table.
struct app_module_entry {
  void (*init)();        // start routine
  void (*term)();        // stop routine
  uint16_t initialised;  // 1 once init has returned
};

constexpr int APP_MODULE_COUNT = 15;

// The module table in start order, and its entry count.
extern app_module_entry app_module_table[APP_MODULE_COUNT];
extern uint16_t app_module_count;

// Program-wide values kept by the entry.
extern HINSTANCE app_instance;   // the program's instance handle
extern uint16_t app_win_version; // major version high byte, minor low (0x030A)

int WinMain(HINSTANCE inst, HINSTANCE prev, LPSTR cmdline, int show);
int16_t app_main();
void app_modules_init();
void app_modules_term();
void app_init_hook();
void app_term_hook();

// The application run that app_main calls between the two walks; a cell so
// that tests can put their own run in its place.
extern void (*app_run_proc)();
