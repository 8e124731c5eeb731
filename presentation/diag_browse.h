// Component category browsers: one floating list per component category of
// a model, opened from the category items below the pane submenu, listing
// the category's components with their model's name and version; rows
// dragged onto the active drawing window are handed to the application
// (request 1) with the states of the two casiers of toggle cells, which
// the dictionary pane shares. The category lists follow the dictionary
// through four change watchers.
#pragma once

#include <cstdint>
#include <vector>

#include "base/geo.h"
#include "base/mm.h"
#include "db/bd.h"
#include "framework/fw_message.h"
#include "model/app_services.h"
#include "platform/win.h"

// DIALOG 9100's controls: the rows, the casier of CASIER-2 cells at the
// bottom left, the casier of CASIER-3 cells at the bottom right.
enum : uint16_t {
  DIAG_BROWSER_DIALOG = 9100,
  DIAG_BROWSER_LIST = 1,
  DIAG_CASIER_LEFT = 2,
  DIAG_CASIER_RIGHT = 3,
};

// The cell groups of the document kind (diag_doc_class::pane_groups): a
// browser of a category with struct_itc 0 or 1, the data structures pane,
// the common items pane; each form has its CASIER-2 group then its
// CASIER-3 group.
enum : uint16_t {
  DIAG_CELLS_BROWSER_0 = 0,
  DIAG_CELLS_BROWSER_1 = 2,
  DIAG_CELLS_DATA_STRUCTURES = 4,
  DIAG_CELLS_COMMON_ITEMS = 6,
};

// One toggle cell: its bitmap, its state (0 off, 1 on), and for CASIER-3
// cells the concept number a hit representation must have.
struct diag_casier_cell {
  uint16_t bitmap;
  uint16_t state;
  uint32_t concept_number;
};

// The casiers of a browser or a dictionary pane (trivially copyable: it
// lives in a movable block): the cell bitmap's size and the band height in
// world units, and the cell tables of CASIER 2 and CASIER 3 (0 none).
struct diag_casier_area {
  int32_t cell_width, cell_height;
  int32_t band;
  mm_handle cells[2];
};

// Loads the cells of the group pair from the current document kind, lays
// each casier out as one row of cells (the bitmap's size + 81 units each)
// and hides a casier without cells.
void diag_casier_load(HWND dialog, diag_casier_area *area, uint16_t group);
// Deletes the bitmaps and the cell tables.
void diag_casier_release(diag_casier_area *area);
// The list over the casier band, the casiers at the bottom corners.
void diag_casier_layout(HWND dialog, const diag_casier_area *area);
// The state bits of CASIER 2 (which 0) or CASIER 3 (which 1).
uint16_t diag_casier_bits(const diag_casier_area *area, int which);
// FM_CASIER_DESSINE: the cell's bitmap centred, inverted when on.
int16_t diag_casier_draw(HWND dialog, const diag_casier_area *area, const fm_f_casier_dessine &m);
// FM_CASIER_ACTION: the other casier cleared, the clicked cell's bit
// flipped, the application's request (3 from a browser, 4 from the pane
// of that kind) deciding the new states; changed cells redrawn.
int16_t diag_casier_toggle(HWND dialog, diag_casier_area *area, const fm_f_casier_action &m, int16_t request,
                           uint16_t pane_kind);

// The presentation's rules for the new states after a toggle (requests 3
// and 4, which the application leaves to it): the state bits field of the
// record is rewritten; 1.
int16_t diag_casier_filter_rule(app_request *request);
int16_t diag_pane_filter_rule(app_request *request);

// The request records (words after the code):
// 1 {x, y: i32; rep, role: u32 handles or 0; CASIER-2 bits; CASIER-3 bits;
//    component: u32 handle; struct_itc}
// 2 {pane state: u32 handle; kind; keys; x, y: i32; rep, role: u32 or 0;
//    CASIER-2 bits; CASIER-3 bits}
// 3 {window; clicked bit; 1 turning on; 1 for CASIER 2; state bits in/out}
// 4 {window; pane kind; clicked bit; 1 turning on; 1 for CASIER 2; bits}
enum : int16_t {
  DIAG_REQUEST_COMPONENT_DROP = 1,
  DIAG_REQUEST_DICT_DROP = 2,
  DIAG_REQUEST_BROWSER_TOGGLE = 3,
  DIAG_REQUEST_PANE_TOGGLE = 4,
};

// ---- Category tables -------------------------------------------------------------

// Called when a diagram context is built: the model's category table is
// made with the first context of the model (listing the project's
// categories).
void diag_category_table_attach(mm_handle ctx);
// Called when the model's diagrams are released: the submenu's anchor no
// longer names the model, every open browser closes, the table goes.
void diag_category_table_release(uint32_t model);
// Every table released (the editor loop's end).
void diag_category_tables_release_all();

// The listed categories of a model (occurrence handles in list order) and
// the browser window of each (0 closed).
struct diag_category_listed {
  uint32_t category;
  HWND window;
};
std::vector<diag_category_listed> diag_category_list(uint32_t model);

// ---- The submenu -------------------------------------------------------------------

// The category items follow the pane items of the pane submenu, below a
// separator made once whose id (first) is the anchor and whose data names
// the model the items list.
void diag_components_menu_build(mm_handle ctx, int16_t first);
// A drawing window became active: the other model's browsers hidden, this
// model's shown, the items rebuilt when they list another model.
void diag_components_menu_activate(mm_handle ctx);
// 1 when the command is a category item: the drawing window activated, the
// category's browser shown and activated (opened when closed).
int16_t diag_components_menu_command(mm_handle ctx, int16_t id);

// ---- Browsers ------------------------------------------------------------------------

// Opens the browser of the model's entry (no parent, a palette).
void diag_category_browser_open(mm_handle ctx, int32_t entry);
int16_t diag_category_browser_handler(HWND hwnd, fm_message *msg);

// ---- Dictionary watchers ---------------------------------------------------------

// Installed at the start of the editor loop, removed at its end.
void diag_dict_watch_install();
void diag_dict_watch_remove();

// ---- The dictionary pane -----------------------------------------------------------

struct diag_pane_state;
struct diag_pane_descriptor;
// The handler of the dictionary pane (its casier area in the pane's extra
// bytes); its kind is data structures when its drop action is
// diag_data_structures_drop, common items otherwise.
int16_t diag_dict_pane_handler(HWND hwnd, fm_message *msg);
// Request 6 for a dictionary pane: its watchers installed and its query
// (the project's structures or common items with their names) compiled
// into the descriptor; 0 for another pane.
int16_t diag_dict_pane_query(diag_pane_descriptor *descriptor);
// Request 5's mark: 1 for a common item that has substructures.
int16_t diag_common_item_mark(app_request *request);
// The data structures pane's drop: request 2 with the hit at the point.
void diag_data_structures_drop(diag_pane_state *state, const geo_point *point, int16_t keys);
