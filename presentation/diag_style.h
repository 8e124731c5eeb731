// The style pane ("Colors"): the editor's current pen, background and text
// colours, set from a grid of sixteen colours and shown on three samples and
// a preview; its apply tool paints the clicked representation (or the whole
// selection) with them, its pick tool takes a representation's colours into
// the pane; new representations take them where they have none.
#pragma once

#include <cstdint>

#include "base/geo.h"
#include "base/gfx_dc.h"
#include "base/mm.h"
#include "db/bd.h"
#include "framework/fw_message.h"
#include "platform/win.h"

// The control ids of the pane's template and its sample text.
enum : uint16_t {
  DIAG_STYLE_GRID = 1,
  DIAG_STYLE_PEN_SAMPLE = 2,
  DIAG_STYLE_BACK_SAMPLE = 3,
  DIAG_STYLE_TEXT_SAMPLE = 4,
  DIAG_STYLE_PREVIEW = 5,
  DIAG_STYLE_PALETTE = 6,
};
constexpr uint16_t DIAG_STYLE_SAMPLE_TEXT = 9120;  // STRING "Abc"
constexpr uint16_t DIAG_STYLE_TEXT_GLYPH = 9010;   // BITMAP of the text sample

// The pane's own bytes behind its pane state.
struct diag_style_area {
  uint16_t preview;        // the preview's id
  uint16_t selected;       // the sample that a colour click sets
  uint16_t grid;           // the colour grid's id
  uint16_t pen_sample;
  uint16_t back_sample;
  uint16_t text_sample;
  gfx_color pen;           // outlines
  gfx_color back;          // fill
  gfx_color text;
  char sample[20];         // the preview's text
};
static_assert(sizeof(diag_style_area) == 50, "the style pane's area is 50 bytes");

// The sixteen colours of the grid, cell by cell (column by column).
extern const gfx_color diag_style_grid_colors[16];
// The style pane's window (0 while it does not exist).
extern HWND diag_style_pane;

// The pane's handler: created hidden (the pane command shows it), closing
// only hides it; the grid sets the selected sample's colour; Ctrl on the
// apply or pick cell acts on the active drawing window's selection.
int16_t diag_style_pane_handler(HWND hwnd, fm_message *msg);
// Tool 13 at a point: the style goes to every selected representation when
// the one hit is selected, else to the one hit (one transaction); nothing
// hit beeps.
void diag_style_apply_at(mm_handle ctx, const geo_point *point);
// Tool 14: unless reset, the colours of the representation given (or of the
// one under the point) become the pane's, each NULL or unread colour its
// default (black pen, white background, black text).
void diag_style_pick(mm_handle ctx, const geo_point *point, int16_t keys, const bd_value *rep,
                     int16_t reset);
// Writes the pane's colours into the representation in one transaction;
// with only_unset (the trigger of new representations, inside the
// transaction that adds them), each only where the representation has none.
void diag_style_apply(const bd_value *rep, int16_t only_unset);
// The pane's three colours (the defaults without a pane).
void diag_style_get(HWND pane, gfx_color *pen, gfx_color *back, gfx_color *text);
// A double click on a grid cell or a sample: nothing is edited.
void diag_style_edit_color(HWND window, int16_t cell, gfx_color *color);
