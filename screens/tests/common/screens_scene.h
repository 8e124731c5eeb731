// A screens scene outside the test fixtures (the benchmark, the program the
// real-display test starts on the display): the engine started on the
// screens' test schema (mini-screens) with a data base, the procedures its
// screens name bound (the page handlers to the default handler, the
// engine's group operations, o's class procedure vetoing nothing), the
// framework and a desktop frame with the control classes page templates
// name. The caller installs the resources first (zav_mini_resources, then
// zav_app_resources for the program's texts).
#pragma once

#include <utility>

#include "base/env.h"
#include "base/gfx.h"
#include "base/mm.h"
#include "base/txt.h"
#include "db/bd.h"
#include "db/bd_group.h"
#include "db/bd_procs.h"
#include "db/schema_set.h"
#include "framework/fw_shell.h"
#include "framework/wndproc.h"
#include "platform/kernel.h"
#include "platform/user.h"
#include "screens/ecran_module.h"
#include "screens/ecran_page.h"
#include "screens/ecran_tables.h"

namespace screens_scene {

inline int16_t page_handler(HWND d, fm_message *m) { return ecran_default_handler(d, m); }
inline int16_t no_veto(bd_value *, void *) { return 0; }
inline int16_t desktop_handler(HWND, fm_message *) { return 0; }

inline schema_proc resolver(uint16_t n) {
  if (n == 83 || n == 128) return reinterpret_cast<schema_proc>(&page_handler);
  if (n == 153) return reinterpret_cast<schema_proc>(&no_veto);
  if (ecran_group_op op = ecran_proc_resolver(n)) return reinterpret_cast<schema_proc>(op);
  return bd_proc_resolver(n);
}

// The desktop frame's class and the control classes page templates name
// (DESSIN, POPUP); false when one could not be registered.
inline bool register_classes() {
  WNDCLASS wc{};
  wc.style = CS_DBLCLKS;
  wc.lpfnWndProc = DESKTOPWNDPROC;
  wc.cbWndExtra = 4;
  wc.hInstance = PF_PROGRAM_INSTANCE;
  wc.hCursor = LoadCursor(0, IDC_ARROW);
  wc.hbrBackground = HBRUSH(GetStockObject(WHITE_BRUSH));
  wc.lpszMenuName = MAKEINTRESOURCE(1);
  wc.lpszClassName = "DESKTOP";
  bool done = RegisterClass(&wc) != 0;
  for (auto [name, proc] : {std::pair<const char *, WNDPROC>{"DESSIN", PROCDESSIN}, {"POPUP", PROCPOPUP}}) {
    WNDCLASS cc = wc;
    cc.lpfnWndProc = proc;
    cc.lpszMenuName = nullptr;
    cc.lpszClassName = name;
    done = RegisterClass(&cc) != 0 && done;
  }
  return done;
}

// Starts everything (raises what a step raises) and returns the desktop.
inline HWND start() {
  env_module_init();
  mm_module_init();
  schema_registry_init();
  bd_group_init();
  txt_module_init();
  env_linebreak_init();
  ecran_module_init();
  schema_set_load(3200, resolver, nullptr);
  bd_db_select(bd_db_create(0));
  gfx_init();
  fw_module_init();
  fw_main_loop_reset();
  register_classes();
  HWND desk = 0;
  fw_create_desktop(&desk, desktop_handler, 0, 0);
  return desk;
}

}  // namespace screens_scene
