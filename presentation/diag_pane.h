// Floating panes: the static descriptor of each pane of a document kind
// (its template, palette and list controls, handler, flags, drop action and
// remembered place) and the run-time state block of an open pane. The
// drawing window reads the descriptors to find the palette that holds a
// tool; the notation fills the handler and drop cells of its own panes.
#pragma once

#include <cstdint>

#include "base/geo.h"
#include "base/mm.h"
#include "db/bd.h"
#include "db/qp.h"
#include "framework/fw_message.h"
#include "platform/win.h"

struct diag_pane_state;
struct diag_pane_row;

// What a pane is bound to: the reference field of the active drawing
// window's context (the values are the fields' places in a context's
// stored layout, which the notation's set-up writes).
enum diag_pane_reference : uint16_t {
  DIAG_PANE_REF_NONE = 0,
  DIAG_PANE_REF_PROJECT = 14,
  DIAG_PANE_REF_REPRESENT = 32,
  DIAG_PANE_REF_ROOT = 50,
  DIAG_PANE_REF_DIAGRAM = 68,
};

// Rows of a list dropped on the served drawing window at point (world
// units of that window), with the key state remembered at the drag's start.
typedef void (*diag_pane_drop_fn)(diag_pane_state *state, const geo_point *point, int16_t keys);
// Fills the row table instead of the query program.
typedef void (*diag_pane_fill_fn)(diag_pane_state *state, mm_handle table);
// Draws one row instead of the default drawing (FM_LISTE_DESSINE).
typedef void (*diag_pane_row_fn)(const diag_pane_row *row, diag_pane_state *state, fm_message *msg);

struct diag_pane_descriptor {
  uint16_t dialog;           // DIALOG template; 0: a separator without pane
  uint16_t palette;          // PALETTE control id, 0 none
  uint16_t list;             // LISTBOX control id, 0 none (a list pane has one)
  fw_handler handler;        // null: diag_pane_handler
  uint16_t extra;            // bytes behind the state for the pane's own handler
  uint16_t open_at_start;
  uint16_t fit;              // client as wide as the palette (or list); the list follows the size
  diag_pane_drop_fn drop;
  diag_pane_fill_fn fill;
  diag_pane_row_fn row_draw;
  qp_handle query;           // the list's rows (run time)
  uint16_t reference;        // diag_pane_reference; 0 is made the project at start
  uint16_t row_extra;
  HWND window;               // 0 while the pane is closed
  mm_handle state;           // allocated when the editor loop starts
  geo_rect rect;             // last place in desktop world units; all 0: never placed
};

// The run-time state of a pane (one movable block; the descriptor's extra
// bytes follow it).
struct diag_pane_state {
  diag_pane_descriptor *descriptor;
  mm_handle self;
  HWND window;
  HWND owner;
  HWND served;               // the drawing window the pane works for, 0 none
  uint16_t release;
  uint32_t dc;
  bd_value reference;        // NULL: a list pane shows nothing
  uint16_t has_list;
  mm_handle rows;            // table of diag_pane_row, 0 none
  int32_t list_width;
  mm_handle watchers;        // table of bd_watch handles
};

// A row of a list pane: its occurrence and its text (a reference-counted
// block, 0 for a NULL text); the descriptor's row extra bytes follow.
struct diag_pane_row {
  uint32_t occurrence;
  uint32_t text;
};
