// The framework shell's start and end: the window map and the menu map,
// the palette list, ACCELERATOR 1, the shell's cursors, the empty popup the
// MDI client gets as its window menu, the menu-arrow bitmap of POPUP
// controls and the two texts the dialogs need (the upper-cased Cancel text
// that finds a dialog's escape button, the low-memory text); while the
// framework runs, file failures are shown in its message box.
#include "base/chr.h"
#include "base/fic.h"
#include "base/tab.h"
#include "framework/fw_cursor.h"
#include "framework/fw_menu.h"
#include "framework/fw_registry.h"
#include "framework/fw_shell.h"
#include "framework/hotkey.h"
#include "platform/gdi.h"
#include "platform/kernel.h"
#include "platform/user.h"
#include "platform/user_menu.h"

HACCEL fw_accelerators = 0;
HCURSOR fw_cursor_list_drag = 0;
HMENU fw_window_menu = 0;
HBITMAP fw_menu_arrow = 0;
char fw_cancel_text[16] = {};
char fw_low_memory_text[80] = {};

namespace {
constexpr int OBM_MNARROW_ID = 32739;  // the system's menu-arrow bitmap
HINSTANCE instance() { return PF_PROGRAM_INSTANCE; }

// File failures are shown in the framework's box: no heading, the stop
// icon, OK.
void file_error_box(const char *text) { fw_message_box(nullptr, text, 1, 1, 0); }
}  // namespace

void fw_init() {
  fw_window_map = fw_map_create(10);
  menu_map_init();
  tab_create(&fw_palette_list, 0, sizeof(HWND));
  fw_accelerators = LoadAccelerators(instance(), MAKEINTRESOURCE(1));
  cursor_load(&fw_cursor_arrow, CURSOR_SYSTEM_ARROW);
  cursor_load(&fw_cursor_list_drag, 129);
  fw_window_menu = CreatePopupMenu();
  fw_menu_arrow = LoadBitmap(0, MAKEINTRESOURCE(OBM_MNARROW_ID));
  // The window procedures are plain functions here: they need no
  // procedure instances.
  fw_cancel_text[0] = 0;
  LoadString(instance(), 51, fw_cancel_text, sizeof fw_cancel_text);
  txt_upper(fw_cancel_text);
  fw_low_memory_text[0] = 0;
  LoadString(instance(), 52, fw_low_memory_text, sizeof fw_low_memory_text);
  fic_error_box = file_error_box;
}

void fw_term() {
  hotkey_term();
  fic_error_box = nullptr;
  fw_map_free(&fw_window_map);
  menu_map_term();
  if (fw_palette_list) tab_destroy(fw_palette_list);
  fw_palette_list = 0;
  if (fw_window_menu && IsMenu(fw_window_menu)) DestroyMenu(fw_window_menu);
  fw_window_menu = 0;
  if (fw_accelerators) DestroyAcceleratorTable(fw_accelerators);
  fw_accelerators = 0;
  if (fw_menu_arrow) DeleteObject(fw_menu_arrow);
  fw_menu_arrow = 0;
  cursor_free(&fw_cursor_list_drag);
  fw_cursor_list_drag = 0;
}

