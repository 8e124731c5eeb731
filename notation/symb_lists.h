// The model's floating list palettes (processes, stores, external
// entities, resources): their rows, their marks, the drops of their rows
// on a drawing window; the handler of the model's tools pane; and the
// routine that answers the presentation's requests to the application
// (the query of a list pane, the mark of a row, the parent diagram, the
// null provider, the pictures of the symbol kinds).
#pragma once

#include <cstdint>

#include "base/geo.h"
#include "db/bd.h"
#include "framework/fw_message.h"
#include "platform/win.h"

struct app_request;
struct diag_doc_class;
struct diag_pane_state;

// The panes of the model document kind the notation serves.
enum : uint16_t {
  SYMB_PANE_TOOLS = 0,
  SYMB_PANE_PROCESSES = 5,
  SYMB_PANE_STORES = 6,
  SYMB_PANE_ENTITIES = 7,
  SYMB_PANE_RESOURCES = 8,
  SYMB_PANE_STRUCTURES = 10,
};
// The messages of the structure links (type-2000 list).
constexpr uint16_t SYMB_STRUCTURE_TEXTS = 22210;

// The routine of the application's request hook: requests 2 (structures
// dropped), 5 (marks), 6 (list palette queries), 7 (parent diagram), 8
// (the null provider) and 9 (symbol pictures) as the notation answers
// them; the rest, and what these leave, go to the presentation's answers.
int16_t symb_request_handler(app_request *request);

// The handlers of the list palettes (panes 5 to 8) and of the tools pane
// (pane 0).
int16_t symb_list_palette_handler(HWND hwnd, fm_message *msg);
int16_t symb_tools_pane_handler(HWND hwnd, fm_message *msg);

// The drops of the list palettes' selected rows at a point of the served
// drawing window: one symbol per row centred on the point (the last one
// alone selected), in one transaction; resources go to the process symbol
// under the point (a beep elsewhere), violations listed and rolled back.
void symb_drop_processes(diag_pane_state *state, const geo_point *point, int16_t keys);
void symb_drop_stores(diag_pane_state *state, const geo_point *point, int16_t keys);
void symb_drop_ext_entities(diag_pane_state *state, const geo_point *point, int16_t keys);
void symb_drop_resources(diag_pane_state *state, const geo_point *point, int16_t keys);

// Binds the document kind's panes to the notation: the handlers and drops
// above, and the list palettes bound to the active window's presentation
// root. Called once by the application's set-up.
void symb_list_palettes_bind_root(diag_doc_class *doc);

// Request 2, data structures dropped from the dictionary pane on a drawing
// window: words 0 to 3 of the request hold the address of this record
// (native addresses leave no room for its fields in the request's words).
struct symb_structures_drop {
  diag_pane_state *pane;     // the dictionary pane the rows come from
  uint16_t kind;             // 0 data structures, 1 common items
  uint16_t keys;             // key state at the drag start
  geo_point point;           // the drop point in the diagram
  const bd_value *hit_graphic;  // the hit rep_graphique, or null
  const bd_value *hit_rep;      // the hit representation, or null
  uint16_t casier2, casier3;    // the pane's casier state bits
};
// The drop: each selected structure linked to the store or flow of the hit
// store, flow or flow label symbol (a beep for common items, for no hit or
// for another symbol); the first nonzero link answer.
int16_t symb_drop_structures(const symb_structures_drop *drop);
// Links the structure (NULL: unlinks) to a store or, when the hit class is
// a flow or flow label representation, to a flow, asking before a replace
// or an unlink and telling when it is linked already (then written again);
// 1 when written, 0 when refused or when the write violated integrity.
int16_t symb_link_structure(const bd_value *structure, const bd_value *object, uint32_t hit_class);

// The mark of a row's occurrence (request 5): 1 for a store, external
// entity or process present in some diagram, a resource given to some
// process, a structure used by a store or a flow; 0 for the others of
// those concepts; -1 for any other concept (not answered).
int16_t symb_row_mark(const bd_value *occurrence);
