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
#include "base/gfx_dc.h"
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

// Entity slots of list 9999.
enum : int {
  DIAG_E_DIAGRAMME = 0,
  DIAG_E_FONTE = 1,
  DIAG_E_PROJET = 2,
  DIAG_E_REP_GRAPHIQUE = 3,
  DIAG_E_REPRESENT = 4,
  DIAG_E_REPRES_ZELMOR = 5,
  DIAG_E_LIGNE = 6,
  DIAG_E_RG_LIGNE = 7,
  DIAG_E_FIGURE = 8,
  DIAG_E_RG_FIGURE = 9,
  DIAG_E_IMAGE = 10,
  DIAG_E_RG_IMAGE = 11,
  DIAG_E_TEXTE_LIBRE = 12,
  DIAG_E_RG_TEXT_LIBRE = 13,
  DIAG_E_CARTOUCHE = 14,
  DIAG_E_RG_CARTOUCHE = 15,
  DIAG_E_CATEG_COMP = 16,
  DIAG_E_COMPOSANTE = 17,
  DIAG_E_STRUCTURE = 18,
  DIAG_E_CARACT = 19,
  DIAG_E_ITEM_COMMUN = 20,
  DIAG_E_SOUS_STRUCT = 21,
  DIAG_E_CARACTER_CPLT = 22,
  DIAG_E_VAL_CAR_CPLT = 23,
  DIAG_E_REPRES_TYPE = 24,
  DIAG_E_REPRES_ITEM_C = 25,
  DIAG_E_REPRES_DOM = 26,
  DIAG_E_REPRES_STRUCT = 27,
  DIAG_E_REPRES_COMP = 28,
  DIAG_E_REPRES_REP = 29,
};
// Attribute slots of list 9999, by relation (the prefix names it).
enum : int {
  DIAG_A_EST_MONTRE = 0,
  DIAG_A_FORMAT_IMP = 1,
  DIAG_A_GRILLE = 2,
  DIAG_A_GRILLE_ACTIVE = 3,
  DIAG_A_GRILLE_MONTRE = 4,
  DIAG_A_LE_REPRES_ZELMOR = 5,
  DIAG_A_LES_FONTE = 6,
  DIAG_A_LES_REP_GRAPHIQUE = 7,
  DIAG_A_NB_PAGE = 8,
  DIAG_A_NO_RG = 9,
  DIAG_A_NUMERO = 10,
  DIAG_A_PAGE = 11,
  DIAG_A_PAGE_MONTRE = 12,
  DIAG_A_PORT = 13,
  DIAG_A_POS = 14,
  DIAG_A_POS_ETAT = 15,
  DIAG_A_ZOOM = 16,
  DIAG_A_FONTE_FONTE = 17,
  DIAG_A_FONTE_LE_DIAGRAMME = 18,
  DIAG_A_FONTE_LE_REPRES_ZELMOR = 19,
  DIAG_A_FONTE_NUMERO = 20,
  DIAG_A_PROJ_DATE_CREATION = 21,
  DIAG_A_PROJ_DATE_MODIF = 22,
  DIAG_A_PROJ_LES_REPRES_ZELMOR = 23,
  DIAG_A_PROJ_NOM = 24,
  DIAG_A_PROJ_ORGANISATION = 25,
  DIAG_A_PROJ_RESPONSABLE = 26,
  DIAG_A_PROJ_LES_CARACTER_CPLT = 27,
  DIAG_A_PROJ_LES_CATEG_COMP = 28,
  DIAG_A_PROJ_NOM_CODE = 29,
  DIAG_A_PROJ_ALIAS = 30,
  DIAG_A_PROJ_NOTICE = 31,
  DIAG_A_PROJ_MOT_PASSE_LEC = 32,
  DIAG_A_PROJ_MOT_PASSE_MAJ = 33,
  DIAG_A_PROJ_LES_VAL_CAR_CPLT_CC = 34,
  DIAG_A_REP_EST_CACHE = 35,
  DIAG_A_REP_EST_EVIDENCE = 36,
  DIAG_A_REP_EST_SELECT = 37,
  DIAG_A_REP_LE_REPRES_ZELMOR = 38,
  DIAG_A_REP_LE_DIAGRAMME = 39,
  DIAG_A_REP_LE_ROLE = 40,
  DIAG_A_REP_NUMERO = 41,
  DIAG_A_REP_SURF = 42,
  DIAG_A_REP_TYPE_ROLE = 43,
  DIAG_A_REP_COULEUR = 44,
  DIAG_A_REP_COUL_BGD = 45,
  DIAG_A_REP_COUL_TXT = 46,
  DIAG_A_REPRESENT_CREATEUR = 47,
  DIAG_A_REPRESENT_DATE_CREATION = 48,
  DIAG_A_REPRESENT_DATE_MODIF = 49,
  DIAG_A_REPRESENT_FORMALISME = 50,
  DIAG_A_REPRESENT_LE_PROJET = 51,
  DIAG_A_REPRESENT_NOM = 52,
  DIAG_A_REPRESENT_VERSION = 53,
  DIAG_A_REPRESENT_LE_ROLE = 54,
  DIAG_A_REPRESENT_TYPE_ROLE = 55,
  DIAG_A_REPRESENT_FONTE_NOT = 56,
  DIAG_A_ROOT_LE_PROJET = 57,
  DIAG_A_ROOT_LE_REPRESENT = 58,
  DIAG_A_ROOT_LES_DIAGRAMME = 59,
  DIAG_A_ROOT_LES_RG_CARTOUCHE = 60,
  DIAG_A_ROOT_MOT_PASSE_LEC = 61,
  DIAG_A_ROOT_MOT_PASSE_MAJ = 62,
  DIAG_A_ROOT_MP_PREM_SAUVE = 63,
  DIAG_A_ROOT_NB_MODIF = 64,
  DIAG_A_ROOT_UNITE_MESURE = 65,
  DIAG_A_ROOT_EST_DIAGRAMME = 66,
  DIAG_A_ROOT_S_CADRE_IMP = 67,
  DIAG_A_ROOT_S_COULEUR_IMP = 68,
  DIAG_A_LIGNE_LE_REPRES_ZELMOR = 69,
  DIAG_A_LIGNE_CATEGORIE = 70,
  DIAG_A_LIGNE_NUMERO = 71,
  DIAG_A_LIGNE_LE_RG_LIGNE = 72,
  DIAG_A_RG_LIGNE_LE_REPRES_ZELMOR = 73,
  DIAG_A_RG_LIGNE_LE_REP_GRAPHIQUE = 74,
  DIAG_A_RG_LIGNE_LE_LIGNE = 75,
  DIAG_A_RG_LIGNE_LES_POINTS = 76,
  DIAG_A_FIGURE_LE_REPRES_ZELMOR = 77,
  DIAG_A_FIGURE_CATEGORIE = 78,
  DIAG_A_FIGURE_NUMERO = 79,
  DIAG_A_FIGURE_LE_RG_FIGURE = 80,
  DIAG_A_RG_FIGURE_LE_REPRES_ZELMOR = 81,
  DIAG_A_RG_FIGURE_LE_REP_GRAPHIQUE = 82,
  DIAG_A_RG_FIGURE_LE_FIGURE = 83,
  DIAG_A_IMAGE_LE_REPRES_ZELMOR = 84,
  DIAG_A_IMAGE_CATEGORIE = 85,
  DIAG_A_IMAGE_NUMERO = 86,
  DIAG_A_IMAGE_LE_RG_IMAGE = 87,
  DIAG_A_RG_IMAGE_LE_REPRES_ZELMOR = 88,
  DIAG_A_RG_IMAGE_LE_REP_GRAPHIQUE = 89,
  DIAG_A_RG_IMAGE_LE_IMAGE = 90,
  DIAG_A_RG_IMAGE_IMAGE = 91,
  DIAG_A_RG_IMAGE_SURF = 92,
  DIAG_A_TEXTE_LE_REPRES_ZELMOR = 93,
  DIAG_A_TEXTE_NUMERO = 94,
  DIAG_A_TEXTE_TEXTE = 95,
  DIAG_A_TEXTE_FONTE = 96,
  DIAG_A_TEXTE_LE_RG_TEXT_LIBRE = 97,
  DIAG_A_RG_TEXTE_LE_REPRES_ZELMOR = 98,
  DIAG_A_RG_TEXTE_LE_REP_GRAPHIQUE = 99,
  DIAG_A_RG_TEXTE_LE_TEXTE_LIBRE = 100,
  DIAG_A_CART_LE_REPRES_ZELMOR = 101,
  DIAG_A_CART_NUMERO = 102,
  DIAG_A_CART_LE_RG_CARTOUCHE = 103,
  DIAG_A_RG_CART_LE_REPRES_ZELMOR = 104,
  DIAG_A_RG_CART_LE_REP_GRAPHIQUE = 105,
  DIAG_A_RG_CART_LE_CARTOUCHE = 106,
  DIAG_A_CATEG_LE_PROJET = 107,
  DIAG_A_CATEG_LES_COMPOSANTE = 108,
  DIAG_A_CATEG_NOM = 109,
  DIAG_A_CATEG_STRUCT_ITC = 110,
  DIAG_A_COMPOS_LE_PROJET = 111,
  DIAG_A_COMPOS_LE_CATEG_COMP = 112,
  DIAG_A_COMPOS_LE_REPRESENT = 113,
  DIAG_A_COMPOS_NOM = 114,
  DIAG_A_STRUCT_LE_PROJET = 115,
  DIAG_A_STRUCT_LES_COMPOSANTE = 116,
  DIAG_A_STRUCT_NOM = 117,
  DIAG_A_CARACT_LE_PROJET = 118,
  DIAG_A_CARACT_LE_COMPOSANTE = 119,
  DIAG_A_CARACT_NOM = 120,
  DIAG_A_ITEM_NOM = 121,
  DIAG_A_ITEM_LES_SOUS_STRUCT = 122,
  DIAG_A_SOUS_STRUCT_NOM = 123,
  DIAG_A_SOUS_STRUCT_LE_ITEM_COMMUN = 124,
  DIAG_A_CC_NOM = 125,
  DIAG_A_CC_NO_COMPOSANTE = 126,
  DIAG_A_VCC_LE_CARACTER_CPLT = 127,
  DIAG_A_VCC_VALEUR = 128,
};

// ---- Graphic methods ----------------------------------------------------------------

// An action record: every action's struct starts with its code; the codes
// are the protocol's numbers. Pointers are native; "rect" is a geo_rect
// (left, bottom, right, top in world units).
struct diag_action {
  int16_t code;
};
enum : int16_t {
  DIAG_ACT_INIT = 1,           // install the class's watchers (no occurrence)
  DIAG_ACT_CLOSE = 2,          // close the class (no occurrence)
  DIAG_ACT_DRAW = 3,
  DIAG_ACT_MARKS = 4,          // selection marks, in not-xor mode
  DIAG_ACT_HIT = 5,
  DIAG_ACT_DRAG = 6,           // drag the part found by 5
  DIAG_ACT_MARK_HIT = 7,
  DIAG_ACT_MARK_DRAG = 8,      // drag or resize through the mark found by 7
  DIAG_ACT_EDIT = 9,           // edit in place at a point
  DIAG_ACT_OPEN_SCREEN = 10,
  DIAG_ACT_DUPLICATE = 11,
  DIAG_ACT_TRANSLATE = 12,
  DIAG_ACT_SPECIFY = 13,
  DIAG_ACT_GROW = 15,          // grow a rect by the class's extra extent (no occurrence)
  DIAG_ACT_STRAIGHTEN = 20,
  DIAG_ACT_FIT = 21,
  DIAG_ACT_REPLACE_LABELS = 22,
  DIAG_ACT_MAY_HIDE = 23,
  DIAG_ACT_EXCLUDED = 30,      // nonzero keeps the representation out in that context
  DIAG_ACT_MAY_DELETE = 31,
  DIAG_ACT_MAY_OUTLINE = 32,
  DIAG_ACT_SNAPS = 33,
  DIAG_ACT_SELECT_ALL = 34,
};
struct diag_doc_class;
struct diag_context;
// Action 1: initialise the relation's method for the document kind.
struct diag_action_init {
  int16_t code;
  diag_doc_class *doc;
};
// A constraint that a drag applies to each tracked point (a hit's result).
typedef void (*diag_constraint_fn)(geo_point *point, void *data);
// Action 3.
struct diag_action_draw {
  int16_t code;
  uint32_t dc;                 // the drawing context
  geo_rect *rect;
  gfx_color *colour;
  gfx_color *background;
  gfx_color *text_colour;
  int16_t *outlined;           // est_evidence
  diag_context *ctx;
};
// Action 4.
struct diag_action_marks {
  int16_t code;
  uint32_t dc;
  geo_rect *rect;
  int16_t *outlined;
  int32_t half_width, half_height;  // mark half-sizes
  diag_context *ctx;
};
// Actions 5 and 6 (the same record, the code changed).
struct diag_action_hit {
  int16_t code;
  int32_t x, y;                // the click
  bd_value *rep;
  geo_rect *rect;
  HWND window;
  uint32_t dc;
  geo_rect area;               // the drawing area
  int32_t tol_x, tol_y;
  int16_t *selected;
  int16_t *outlined;
  int16_t part;                // out: segment index of a line, -1 for a whole curve
  diag_constraint_fn constraint;  // out: for the following drag (none after the generic tests)
  void *constraint_data;       // out
  diag_context *ctx;
};
// Actions 7 and 8.
struct diag_action_mark_hit {
  int16_t code;
  bd_value *rep;
  geo_rect *rect;
  HWND window;
  uint32_t dc;
  geo_rect area;
  int32_t tol_x, tol_y;
  int32_t x, y;
  int16_t *outlined;
  int16_t handle;              // out: handle code or point index
  diag_constraint_fn constraint;  // out
  void *constraint_data;       // out
  diag_context *ctx;
};
// Actions 9 and 10.
struct diag_action_point {
  int16_t code;
  HWND window;
  int32_t x, y;                // world
  int32_t main_x, main_y;      // the same point in main-window coordinates
  diag_context *ctx;
};
// Action 11.
struct diag_action_duplicate {
  int16_t code;
  bd_value *rep;               // in: the representation to copy; out: the copy
  diag_context *ctx;
};
// Action 12.
struct diag_action_translate {
  int16_t code;
  geo_rect *rect;
  int32_t dx, dy;
  bd_value *rep;
  bd_value *role;
  bd_value *rect_value;
  diag_context *ctx;
};
// Action 13: open the object's screen (from a double click with the point;
// from a pane's list with the fields after the window 0).
struct diag_action_specify {
  int16_t code;
  HWND window;
  int32_t x, y;                // world
  int32_t main_x, main_y;      // the same point in desktop coordinates
  diag_context *ctx;
};
// Action 15.
struct diag_action_grow {
  int16_t code;
  geo_rect *rect;              // in/out
  diag_context *ctx;
};
// Actions 20, 21, 22, 30, 31 and 34.
struct diag_action_rep {
  int16_t code;
  bd_value *rep;
  diag_context *ctx;
};
// Actions 23 and 32: the representation's reference in the record.
struct diag_action_ref {
  int16_t code;
  bd_value rep;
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

// The drawing layer of a role relation (name as the schema spells it).
struct diag_layer {
  const char *relation;
  uint8_t layer;
};

// One group of the dictionary panes: count pairs of 16-bit values.
struct diag_pane_group {
  uint16_t count;
  const uint16_t (*pairs)[2];
};

// The kind's file-kind lists (0-terminated arrays of type-2000 list ids),
// by use: the model files' kinds (the first is written in new files) and
// type codes, the report parameter files', the transfer parameter files'.
enum : uint16_t {
  DIAG_FILES_MODEL_KINDS, DIAG_FILES_MODEL_CODES, DIAG_FILES_REPORT_KINDS, DIAG_FILES_REPORT_CODES,
  DIAG_FILES_TRANSFER_KINDS, DIAG_FILES_TRANSFER_CODES, DIAG_FILES_COUNT
};

struct dbfile_hook_args;
// The converter of model files of an older release (a model file read's
// callback).
typedef int16_t (*diag_file_converter)(uint16_t code, void *context, const dbfile_hook_args *args);

struct diag_doc_class {
  schema_set_handle schema_set;  // 0: the current set at set-up
  uint16_t reserved_id;          // not read
  uint16_t menu_no_doc_id;       // MENU without document
  uint16_t reserved_id_2;        // not read
  const uint16_t *file_kinds[DIAG_FILES_COUNT];  // null: the model-file module's own lists
  HMENU menu_no_doc;             // loaded at set-up
  HWND desktop;                  // written by the editor loop
  uint16_t pane_count;
  diag_pane_descriptor *panes;
  uint16_t pane_titles;          // type-2000 list of the pane names
  diag_tool default_tool;
  diag_pane_group pane_groups[8];  // the dictionary panes ask whether groups 0-1 and 2-3 hold any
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
  void (*after_draw)(diag_context *ctx, uint32_t dc);  // null: the presentation's own drawing end
  const diag_file_converter *converter;  // the cell holding the older release's converter; null: release 2.0's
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
