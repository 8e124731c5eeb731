// Presentation module routines and the module's shared state: the three
// cursors, the model-file table, the context table and the palettes menu;
// the start also registers the journal's hot keys.
#include "presentation/diag_module.h"

#include "base/tab.h"
#include "framework/fw_menu.h"
#include "framework/journal.h"
#include "platform/kernel.h"
#include "platform/user.h"
#include "presentation/diag.h"

diag_doc_class *diag_doc = nullptr;
diag_schema_handles diag_schema = {};
uint32_t diag_attr_le_projet = 0, diag_attr_le_repres_zelmor = 0, diag_attr_le_diagramme = 0,
         diag_attr_le_rep_graphique = 0;
HCURSOR diag_cursor_text = 0, diag_cursor_draw = 0, diag_cursor_band = 0;
mm_handle diag_model_files = 0;
mm_handle diag_contexts = 0;
HMENU diag_palettes_menu = 0;

void diag_module_init() {
  jnl_register_hotkeys();
  // The free-text tool shows the system I-beam (cursor 0x8000 + 1).
  diag_cursor_text = LoadCursor(0, IDC_IBEAM);
  diag_cursor_draw = LoadCursor(PF_PROGRAM_INSTANCE, MAKEINTRESOURCE(9000));
  diag_cursor_band = LoadCursor(PF_PROGRAM_INSTANCE, MAKEINTRESOURCE(9001));
  tab_create(&diag_model_files, 0, 8, 2048, 4);
  tab_create(&diag_contexts, 0, 4, 4096, 4);
  menu_create(&diag_palettes_menu, 2);
}

// The tables and the menu go back here so that a program (or a test) that
// starts the module again begins empty.
void diag_module_term() {
  if (diag_palettes_menu) menu_destroy(&diag_palettes_menu);
  diag_palettes_menu = 0;
  if (diag_contexts) tab_destroy(diag_contexts);
  if (diag_model_files) tab_destroy(diag_model_files);
  diag_contexts = diag_model_files = 0;
  diag_doc = nullptr;
}
