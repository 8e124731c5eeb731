// The repository module's start and stop, its menu bars, and the queries
// of the Util menu and File > New.
#include "repository/repo_module.h"

#include "base/err.h"
#include "framework/fw_menu.h"
#include "framework/fw_registry.h"
#include "framework/fw_shell.h"
#include "repository/repo_document.h"
#include "repository/repo_update.h"

namespace {

HMENU g_menus[REPO_MENU_COUNT] = {};
bool g_engine_set_up = false;

// 1 when the handle still names a bar of MENU id: the desktop frees a bar
// it replaces by its own, and a freed handle may be given again.
bool is_bar_of(HMENU bar, int16_t id) {
  if (!bar || !menu_is_registered(bar)) return false;
  if (id != REPO_MENU_WINDOW) return true;
  HMENU owner = 0;
  int16_t position = 0;
  return menu_locate(bar, REPO_CMD_NEW, &owner, &position) != 0;
}

}  // namespace

void repo_module_init() {
  g_engine_set_up = false;
  for (int16_t i = 0; i < REPO_MENU_COUNT; ++i) {
    g_menus[i] = 0;
    // A bar the program does not define stays 0.
    err_protect([&] { menu_load(&g_menus[i], 1, int16_t(REPO_MENU_FIRST + i)); });
  }
  repo_documents_init();
}

void repo_module_term() {
  repo_engine_term();
  g_engine_set_up = false;
  repo_documents_term();
  for (int16_t i = 0; i < REPO_MENU_COUNT; ++i) {
    HMENU &bar = g_menus[i];
    // A bar on show is the desktop's to free.
    if (is_bar_of(bar, int16_t(REPO_MENU_FIRST + i)) && !(fw_desktop && GetMenu(fw_desktop) == bar))
      err_protect([&] { menu_destroy(&bar); });
    bar = 0;
  }
}

HMENU repo_menu(int16_t id) {
  const int16_t i = int16_t(id - REPO_MENU_FIRST);
  if (i < 0 || i >= REPO_MENU_COUNT) return 0;
  // The window's bar comes back when the desktop freed it.
  if (id == REPO_MENU_WINDOW && !is_bar_of(g_menus[i], id)) {
    g_menus[i] = 0;
    menu_load(&g_menus[i], 1, id);
  }
  return g_menus[i];
}

int16_t repo_window_exists() { return g_engine_set_up && repo_first_window() ? 1 : 0; }

void repo_window_command(HWND) {
  if (!g_engine_set_up) {
    repo_engine_init();
    g_engine_set_up = true;
  }
  if (HWND w = repo_first_window()) {
    fw_activate(0, w);
    return;
  }
  repo_new_repository();
}

uint32_t repo_open_repository_db() {
  HWND w = repo_first_window(REPO_KIND_REPOSITORY);
  mm_handle doc = w ? repo_document_of_window(w) : 0;
  return doc ? repo_doc(doc)->db : 0;
}
