// The repository module: its start and stop (the menu bars it loads, the
// table of open repository documents) and the queries the Util menu, File
// > New and the update engine ask of it. The documents themselves and
// their windows are repository/repo_document.h.
#pragma once

#include <cstdint>

#include "platform/win.h"

// The module's five menu bars, MENU 1000 to 1004 (a bar the program does
// not define stays 0); the repository window installs the fifth.
constexpr int16_t REPO_MENU_FIRST = 1000;
constexpr int16_t REPO_MENU_COUNT = 5;
constexpr int16_t REPO_MENU_WINDOW = 1004;

void repo_module_init();
void repo_module_term();
// The loaded bar of MENU id (1000 to 1004), 0 when the module has none.
HMENU repo_menu(int16_t id);

// Nonzero when the update engine is set up and a repository or
// representation window is open (the Util "Repository" item's mark).
int16_t repo_window_exists();
// Util > Repository: the first time, sets up the update engine; then
// activates the open repository window, or creates a new repository.
void repo_window_command(HWND desktop);
// The data base of the first repository window (kind repository) in the
// framework's window registry, 0 when none is open.
uint32_t repo_open_repository_db();
