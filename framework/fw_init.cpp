// The framework shell's start and stop, reduced for now to what the window
// registry needs: the window map (10 entries) and the palette list. The
// shell's other start-up data (menu map, accelerators, the shell's cursors,
// the window-menu popup, procedure instances, texts) come with the shell.
#include "base/tab.h"
#include "framework/fw_registry.h"

void fw_init() {
  fw_window_map = fw_map_create(10);
  tab_create(&fw_palette_list, 0, sizeof(HWND));
}

void fw_term() {
  fw_map_free(&fw_window_map);
  if (fw_palette_list) tab_destroy(fw_palette_list);
  fw_palette_list = 0;
}
