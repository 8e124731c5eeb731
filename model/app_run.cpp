// The application run: creates the desktop frame with the application's
// desktop handler, runs the editor loop (the framework's message pump under
// the error policy) and closes the desktop when the user has quit.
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
#include "framework/fw_registry.h"
#include "framework/fw_shell.h"
#include "framework/journal.h"
#include "model/app_desktop.h"
#include "model/app_error.h"
#include "platform/harness.h"
#include "platform/user.h"

namespace {

constexpr UINT SMOKE_TIMER = 0x5A5A;
std::string g_smoke_png;

void smoke_tick(HWND hwnd, UINT, UINT id, DWORD) {
  KillTimer(hwnd, id);
  pf_harness_save_screen_png(g_smoke_png.c_str());
  PostMessage(hwnd, WM_CLOSE, 0, 0);
}

// The framework's pump; an error that the policy calls serious goes on to
// the caller, the others are shown and the pump goes on.
void editor_loop() {
  for (;;) {
    err_code code = err_protect([] { fw_main_loop(); });
    if (!code) return;
    if (!app_report_error(code)) err_raise(code);
  }
}

}  // namespace

int16_t app_exit_status = 0;

void app_run() {
  HWND desktop = 0;
  // --replay=FILE: the run replays FILE and ends with its status.
  const char *replay = journal_replay_option();
  if (replay) journal_driver_install(replay);
  fw_create_desktop(&desktop, app_desktop_handler, 0, 0);
  if (const char *png = std::getenv("ZAV_SMOKE_PNG"); png && *png) {
    g_smoke_png = png;
    SetTimer(desktop, SMOKE_TIMER, 1000, smoke_tick);
  }
  err_code code = err_protect([] { editor_loop(); });
  if (fw_desktop) fw_close_desktop(fw_desktop);
  if (replay) app_exit_status = journal_driver_status();
  if (code) err_raise(code);
}
