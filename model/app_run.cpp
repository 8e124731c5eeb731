// The application run: loads the data flow schema, creates the desktop
// frame with the application's desktop handler, sets the presentation up
// for the model document kind, runs its editor loop and finishes it, then
// closes the desktop when the user has quit.
//
// `--replay=FILE` replays FILE as a journal once the loop has started and
// ends the run with the replay's status (app_exit_status).
//
// ZAV_SMOKE_PNG in the environment names a PNG file: a second after the
// desktop opens, what the display shows is saved there and the desktop is
// asked to close as if the user had closed it (an unattended start check).
#include "model/app_run.h"

#include <cstdlib>
#include <string>

#include "base/err.h"
#include "db/bd_procs.h"
#include "db/schema_set.h"
#include "framework/fw_registry.h"
#include "framework/fw_shell.h"
#include "framework/journal.h"
#include "model/app_desktop.h"
#include "model/app_doc.h"
#include "model/app_error.h"
#include "model/app_func.h"
#include "model/app_menu.h"
#include "platform/harness.h"
#include "platform/kernel.h"
#include "platform/user.h"
#include "presentation/diag.h"

namespace {

constexpr UINT SMOKE_TIMER = 0x5A5A;
std::string g_smoke_png;

void smoke_tick(HWND hwnd, UINT, UINT id, DWORD) {
  KillTimer(hwnd, id);
  pf_harness_save_screen_png(g_smoke_png.c_str());
  PostMessage(hwnd, WM_CLOSE, 0, 0);
}

// The data flow schema, when the program's resources carry it (the
// framework's own tests run the application without one: the bare editor
// loop then runs without the presentation's set-up).
bool load_schema() {
  if (schema_current()) return true;
  if (!FindResource(PF_PROGRAM_INSTANCE, MAKEINTRESOURCE(1000), MAKEINTRESOURCE(1000))) return false;
  schema_set_load(1000, app_resolve_function_number, nullptr);
  return true;
}

}  // namespace

int16_t app_exit_status = 0;

void app_run() {
  bool schema = load_schema();
  HWND desktop = 0;
  // --replay=FILE: the run replays FILE and ends with its status.
  const char *replay = journal_replay_option();
  if (replay) journal_driver_install(replay);
  fw_create_desktop(&desktop, app_desktop_handler, 0, 0);
  if (const char *png = std::getenv("ZAV_SMOKE_PNG"); png && *png) {
    g_smoke_png = png;
    SetTimer(desktop, SMOKE_TIMER, 1000, smoke_tick);
  }
  err_code code = err_protect([&] {
    if (schema) {
      diag_install_methods(&app_doc_class);
      app_attach_submenus(&app_doc_class);
      app_addition_watch_install();
    }
    diag_session_run(desktop, &app_doc_class);
    if (schema) {
      app_addition_watch_remove();
      diag_uninstall_methods(&app_doc_class);
    }
  });
  if (fw_desktop) fw_close_desktop(fw_desktop);
  if (replay) app_exit_status = journal_driver_status();
  if (code) err_raise(code);
}
