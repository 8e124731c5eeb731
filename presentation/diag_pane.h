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
#include "presentation/diag.h"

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

// ---- Operations -------------------------------------------------------------------

// When the editor loop starts: the remembered place cleared, the state block
// allocated (once), the pane opened when it opens at start.
void diag_pane_create(HWND owner, diag_pane_descriptor *descriptor);
// Opens the pane's template as a palette serving the window, bound to the
// reference (copied) when one is given.
void diag_pane_open(diag_pane_descriptor *descriptor, HWND served, const bd_value *reference);
// Closes the pane and frees its state block; for every pane of the
// document kind (the end of the presentation).
void diag_pane_release(diag_pane_descriptor *descriptor);
void diag_panes_release(diag_doc_class *doc);
// The handler of panes without their own, and the pattern of every pane
// handler: the state locked for the message around the default handling.
int16_t diag_pane_handler(HWND hwnd, fm_message *msg);
// The wrapper of a pane's own handler: the state found (at FM_CREER from
// the creation parameter) and locked around the body.
typedef int16_t (*diag_pane_body)(diag_pane_state *state, fm_message *msg);
int16_t diag_pane_with_state(HWND hwnd, fm_message *msg, diag_pane_body body);
// The default handling of a pane's messages: 1 when handled.
int16_t diag_pane_default_handler(diag_pane_state *state, fm_message *msg);
// The handler of the Drawing Tools pane and the body shared by the palette
// panes (tools of the active window selected at creation; the main tool
// palette only hidden when closed).
int16_t diag_tools_pane_handler(HWND hwnd, fm_message *msg);
int16_t diag_palette_pane_handler(diag_pane_state *state, fm_message *msg);
// The served window and, for a list pane, the reference: a different one is
// copied and the list refilled.
void diag_pane_bind(HWND pane, HWND served, const bd_value *reference);
// Rebuilds the rows and the list (only while the pane is shown).
void diag_pane_refill(diag_pane_state *state);
// A watcher refilling the pane: kind 1 additions and deletions of the
// concept (rel), kind 0 changes of the attribute; extra flag bits ORed in.
void diag_pane_watch(diag_pane_descriptor *descriptor, int16_t kind, uint32_t concept_or_attribute,
                     uint16_t extra_flags);
// The selected rows of a list pane in list order.
struct diag_pane_walker {
  diag_pane_state *state;
  HWND window;
  uint16_t list;
  diag_pane_row row;
  bd_value reference;
  int32_t last;
  diag_pane_row *row_out;
  bd_value *reference_out;
};
void diag_pane_selection_begin(diag_pane_walker *walker, diag_pane_state *state, diag_pane_row *row,
                               bd_value *reference);
int16_t diag_pane_selection_next(diag_pane_walker *walker);
void diag_pane_selection_end(diag_pane_walker *walker);
// The state block of a pane window (0 for another window).
mm_handle diag_pane_state_of(HWND pane);

// The editor loop's panes: every pane with a template created for the
// desktop, unset references made the project, the default tool shown
// standing and primary in its palette.
void diag_panes_start(diag_doc_class *doc, HWND desktop);
// The context's reference that a selector names (NULL for none).
bd_value diag_pane_reference_of(const diag_context *ctx, uint16_t selector);
// A drawing window activated: every open pane serves it, bound to the
// reference its selector names; shown palettes lose both selections.
void diag_panes_activate(mm_handle ctx);
// A drawing window closing: the panes serving it are bound to NULL.
void diag_panes_unbind(mm_handle ctx);
// The palettes menu: filled once (one item per pane, 0x4501 on, separators
// for panes without template), checks following the shown panes; its
// command shows the pane or opens it for the most recent document window.
constexpr int16_t DIAG_PALETTES_FIRST_ID = 0x4501;
void diag_palettes_menu_update(mm_handle ctx);
int16_t diag_palettes_menu_command(mm_handle ctx, int16_t id);
