// The program entry, the window-class table, the module table and the
// application main.
#include "appl/exec/main/app_main.h"

#include "base/env.h"
#include "base/fic.h"
#include "base/gfx.h"
#include "base/mm.h"
#include "base/pool.h"
#include "base/scope.h"
#include "base/txt.h"
#include "db/bd_group.h"
#include "db/schema_set.h"
#include "framework/fw_registry.h"
#include "framework/wndproc.h"
#include "model/app_run.h"
#include "platform/gdi.h"
#include "platform/kernel.h"
#include "platform/user.h"
#include "presentation/diag_module.h"
#include "repository/repo_module.h"
#include "screens/ecran_module.h"
#include "transfer/rpt_module.h"

// Registers the window classes from a table, then runs the program in two protected phases: start
// the modules and run, then stop them. WinMain fills app_instance and app_win_version before it
// calls app_main, so the module start routines and the run can read them. The initialised flags in
// the module table link the phases: app_modules_init sets a flag once an init has returned, and
// app_modules_term stops only flagged entries. An error code raised in either phase is reported
// and ends up as the exit value.
HINSTANCE app_instance;
uint16_t app_win_version;
void (*app_run_proc)() = app_run;

// ---- Module table ----------------------------------------------------------

app_module_entry app_module_table[APP_MODULE_COUNT] = {
    {env_module_init, env_module_term, 0},            //  1 environment
    {mm_module_init, mm_module_term, 0},              //  2 memory manager
    {schema_registry_init, schema_registry_term, 0},  //  3 schema sets
    {bd_group_init, bd_group_term, 0},                //  4 data base group
    {txt_module_init, txt_module_term, 0},            //  5 strings
    {env_linebreak_init, env_linebreak_term, 0},      //  6 line-break text
    {fw_module_init, fw_module_term, 0},              //  7 window registry
    {gfx_init, gfx_term, 0},                          //  8 graphics
    {fic_module_init, fic_module_term, 0},            //  9 file objects
    {pool_module_init, pool_module_term, 0},          // 10 record pools
    {diag_module_init, diag_module_term, 0},          // 11 presentation
    {ecran_module_init, ecran_module_term, 0},        // 12 screens
    {rpt_module_init, rpt_module_term, 0},            // 13 reports
    {repo_module_init, repo_module_term, 0},          // 14 repository documents
    {scope_module_init, scope_module_term, 0},        // 15 tracked-resource scopes
};
uint16_t app_module_count = APP_MODULE_COUNT;

void app_init_hook() {}
void app_term_hook() {}

void app_modules_init() {
  app_init_hook();
  for (int i = 0; i < app_module_count; ++i) {
    app_module_table[i].init();
    // Set only after init returns, so an init that raises leaves its flag at 0 and its own term is
    // not called for what it had already set up.
    app_module_table[i].initialised = 1;
  }
}

void app_modules_term() {
  // The index is a signed int because the loop ends by going below 0. An error raised by a term
  // leaves the walk, so the lower entries and app_term_hook are not reached.
  for (int i = app_module_count - 1; i >= 0; --i)
    if (app_module_table[i].initialised) app_module_table[i].term();
  app_term_hook();
}

// ---- Application main ------------------------------------------------------

int16_t app_main() {
  int16_t result = 0;
  err_init();
  err_code code = err_protect([] {
    app_modules_init();
    app_run_proc();
  });
  if (code) {
    result = code;
    err_report(code);
  }
  // A second protected call of its own, so the started modules are stopped even when a start
  // routine or the run has raised.
  code = err_protect([] { app_modules_term(); });
  if (code) {
    // Replaces a code from the first phase: a run raising 0x0110 followed by a term raising 0x0C01
    // returns 0x0C01.
    result = code;
    err_report(code);
  }
  err_term();
  return result ? result : app_exit_status;
}

// ---- Program entry ---------------------------------------------------------

namespace {

// One row of the window-class table: what differs from the common record.
struct class_row {
  const char *name;
  WNDPROC proc;
  int icon;          // icon resource, 0 for none
  bool arrow;        // arrow class cursor
  bool window_color; // COLOR_WINDOW + 1 background instead of the white brush
  int menu;          // menu resource, 0 for none
  UINT extra_style;
};

const class_row k_classes[] = {
    {"DESKTOP", DESKTOPWNDPROC, 1, true, false, 1, 0},
    {"FENETRE", FENETREWNDPROC, 2, false, false, 0, CS_OWNDC},
    {"PALETTE", PROCPALETTE, 0, true, false, 0, 0},
    {"SURFACE", PROCSURFACE, 0, true, true, 0, 0},
    {"DESSIN", PROCDESSIN, 0, true, false, 0, 0},
    {"POPUP", PROCPOPUP, 0, true, true, 0, 0},
    {"CASIER", PROCCASIER, 0, true, false, 0, 0},
};

}  // namespace

int WinMain(HINSTANCE inst, HINSTANCE prev, LPSTR, int) {
  app_instance = inst;
  WORD v = LOWORD(GetVersion());
  // GetVersion gives the major version in the low byte; swapping the bytes lets versions compare
  // as numbers, 3.10 (0x030A) above 3.0 (0x0300).
  app_win_version = uint16_t((LOBYTE(v) << 8) | HIBYTE(v));

  if (prev == 0) {
    for (const class_row &row : k_classes) {
      WNDCLASS wc = {};
      wc.lpszClassName = row.name;
      wc.lpfnWndProc = row.proc;
      wc.hInstance = inst;
      // With a null class cursor Windows sets no cursor shape over the window, which leaves that
      // to the window procedure.
      wc.hCursor = row.arrow ? LoadCursor(0, IDC_ARROW) : 0;
      wc.cbWndExtra = 4;
      wc.style = CS_DBLCLKS | CS_SAVEBITS | row.extra_style;
      wc.hbrBackground = row.window_color ? HBRUSH(COLOR_WINDOW + 1) : GetStockObject(WHITE_BRUSH);
      if (row.icon) wc.hIcon = LoadIcon(inst, MAKEINTRESOURCE(row.icon));
      if (row.menu) wc.lpszMenuName = MAKEINTRESOURCE(row.menu);
      // Leaves before app_main, so no module has started and nothing is reported.
      if (!RegisterClass(&wc)) return -1;
    }
  }
  return app_main();
}
