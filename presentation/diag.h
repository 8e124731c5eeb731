// The diagram presentation: the document kind that binds it to the
// application, the presentation's view of the schema, the graphic method
// protocol, and the set-up and editor loop that the application run calls
// once each (diag_install_methods, diag_session_run, diag_uninstall_methods).
#pragma once

#include <cstdint>

#include "base/err.h"
#include "base/mm.h"
#include "db/bd.h"
#include "db/schema_set.h"
#include "framework/fw_message.h"
#include "base/geo.h"
#include "platform/win.h"

// ---- Errors -----------------------------------------------------------------------
constexpr err_code DIAG_ERR_TOO_MANY_WINDOWS = 2248;  // no room for another document window
constexpr err_code DIAG_ERR_SCHEMA_LIST = 0x0900;     // list 9999 longer than its slots

// ---- The presentation's view of the schema ----------------------------------------

constexpr int DIAG_ENTITY_COUNT = 30;
constexpr int DIAG_ATTR_COUNT = 129;

// Resolved once from list 9999: 30 relation records, then 129 attribute
// records, in list order (arena offsets of the schema set; 0 when the
// schema has no such name).
struct diag_schema_handles {
  uint32_t entity[DIAG_ENTITY_COUNT];
  uint32_t attr[DIAG_ATTR_COUNT];
};

// Attribute slots of list 9999 that the presentation reads by position.
enum : int {
  DIAG_A_EST_MONTRE = 0,
  DIAG_A_GRILLE = 2,
  DIAG_A_LE_REPRES_ZELMOR = 5,
  DIAG_A_NB_PAGE = 8,
  DIAG_A_PAGE = 11,
  DIAG_A_POS = 14,
  DIAG_A_POS_ETAT = 15,
  DIAG_A_ZOOM = 16,
  // repres_zelmor's follow those of diagramme (17), fonte (4), projet (14),
  // rep_graphique (12) and represent (10).
  DIAG_A_ROOT_LE_PROJET = 57,
  DIAG_A_ROOT_LE_REPRESENT = 58,
};

// ---- Graphic methods ----------------------------------------------------------------

// An action record: every action's struct starts with its code.
struct diag_action {
  int16_t code;
};
enum : int16_t { DIAG_ACT_INIT = 1, DIAG_ACT_CLOSE = 2 };
struct diag_doc_class;
// Action 1: initialise the relation's method for the document kind.
struct diag_action_init {
  int16_t code;
  diag_doc_class *doc;
};

// A graphic method: the occurrence (null for a relation-wide action) and
// the action record. Kept in the schema set's procedure table at the number
// of the relation's dispatch procedure.
typedef int16_t (*diag_method)(bd_value *occurrence_or_null, diag_action *action);

// Makes fn the method of the relation (a COMP record of the current set);
// a relation without a dispatch procedure keeps none.
void diag_set_method(uint32_t comp, diag_method fn);
// The relation's method, or null.
diag_method diag_method_of(uint32_t comp);
// Calls the relation's method; 0 for a relation without one.
int16_t diag_call_method(uint32_t comp, bd_value *occurrence_or_null, diag_action *action);

// ---- The document kind ----------------------------------------------------------------

// A tool: the pane that holds it and its number there.
struct diag_tool {
  uint16_t pane;
  uint16_t tool;
};

struct diag_pane_descriptor;  // the floating panes' table (built with the panes)
struct diag_context;

// The drawing layer of a role relation (name as the schema spells it).
struct diag_layer {
  const char *relation;
  uint8_t layer;
};

struct diag_doc_class {
  schema_set_handle schema_set;  // 0: the current set at set-up
  uint16_t menu_no_doc_id;       // MENU without document
  HMENU menu_no_doc;             // loaded at set-up
  HWND desktop;                  // written by the editor loop
  uint16_t pane_count;
  diag_pane_descriptor *panes;
  uint16_t pane_titles;          // type-2000 list of the pane names
  diag_tool default_tool;
  const diag_tool *tools;        // the tool table, tool_count pairs
  uint16_t tool_count;
  uint16_t menu_bar_id;          // the model menu bar
  HMENU menu_bar;
  const int16_t *command_roles;  // command ids by role, ended by -1
  uint16_t project_names;        // list of default project names
  uint16_t model_names;          // list of default model texts
  uint16_t title_labels;         // title-block label list
  uint16_t active;               // 0: the editor loop returns at once, no window opens
  uint16_t shown_limit;          // most diagram windows of one model
  fw_handler window_handler;     // the document window handler
  HCURSOR (*tool_cursor)(diag_context *ctx, uint16_t pane, uint16_t tool, HCURSOR cursor);
  void (*tool_action)(diag_context *ctx, const geo_point *point, int16_t keys, diag_tool tool);
  int16_t (*move_check)(diag_context *ctx, void *translate, int16_t count);
  int32_t tolerance_base;        // pick tolerance in world units at 1/1
  uint16_t context_extra;        // bytes of application data at the end of a context
  mm_handle menu_groups;         // submenus by menu group
  diag_schema_handles schema;    // resolved from list 9999
  uint16_t font_count;           // concept fonts
  uint16_t font_first;
  uint16_t font_names;
  uint16_t font_current;
  uint16_t font_title_values, font_title_labels;
  uint16_t select_rows;
  uint16_t select_list;
  const diag_layer *layers;      // ended by an entry without relation
};

// ---- Module state ---------------------------------------------------------------------

// The current document kind (set by diag_install_methods) and the copy of
// its schema handles through which the presentation reads them.
extern diag_doc_class *diag_doc;
extern diag_schema_handles diag_schema;
// The name-level attribute handles of the links every concept may have
// (ATTR_UNIQ entries of the current set).
extern uint32_t diag_attr_le_projet, diag_attr_le_repres_zelmor, diag_attr_le_diagramme,
    diag_attr_le_rep_graphique;
// Built by the module's init routine.
extern HCURSOR diag_cursor_text, diag_cursor_draw, diag_cursor_band;
extern mm_handle diag_model_files;  // {u32 model id; u32 file object}
extern mm_handle diag_contexts;     // context handles
extern HMENU diag_palettes_menu;

// ---- Set-up and the editor loop -------------------------------------------------------

// Resolves list (9999 for the program) into the document kind's schema
// handles. Raises DIAG_ERR_SCHEMA_LIST when the list names more entities or
// attributes than there are slots.
void resolve_presentation_schema(diag_doc_class *doc, uint16_t list = 9999);
// Makes the document kind current and copies its handles to the globals.
void diag_schema_publish(diag_doc_class *doc);
// The set-up: schema, handles, the six methods, menus, triggers and the
// initialise action to every relation in schema order.
void diag_install_methods(diag_doc_class *doc);
// The close action to every relation in schema order.
void diag_uninstall_methods(diag_doc_class *doc);
// The editor loop: returns when the message pump ends; codes the error
// policy survives restart the pump, others are raised again.
void diag_session_run(HWND desktop, diag_doc_class *doc);
// Raises DIAG_ERR_TOO_MANY_WINDOWS when no document window can open.
void diag_require_window_slot();

// The presentation's own methods of the six generic relations.
int16_t diag_rep_method(bd_value *occ, diag_action *action);
