// Grids of cells inside dialogs, the controls of three framework classes:
// - PALETTE: tool cells each showing a cursor image; a click reports the
//   cell's id and cursor (FM_PALETTE). Cells can be disabled; one cell can
//   carry the primary selection mark, another the secondary mark.
// - SURFACE: the user drags out a rectangle of columns x rows from the
//   top-left corner, between a minimum and the grid's size (FM_SURFACE).
// - CASIER: pigeon-holes drawn by the dialog's handler
//   (FM_CASIER_DESSINE); a click reports the cell (FM_CASIER_ACTION).
//
// Each control keeps a grid_record in a memory handle in its window long
// 0. Cells are numbered column by column (index = column x rows + row);
// cell (c, r) covers the pixels (c w + 1, r h + 1) to (c w + w - 1,
// r h + h - 1) inclusive, the grid lines lying on the multiples of the
// pitches w and h.
//
// Creation: a PALETTE's window text holds "first id, filled cells, rows,
// columns" (missing numbers are 0; the first cells get the CURSOR ids from
// the first id on, with the cursors loaded from them); a CASIER's is the
// ordinal text N (columns (N mod 10000) mod 100, rows (N mod 10000) / 100,
// grid lines when N >= 10000), its cells sharing the client area; both are
// resized to their total size plus one pixel. A SURFACE starts empty. A
// grid without columns or rows, or with a zero cell size, is empty: it
// draws nothing and ignores the mouse.
//
// Every operation raises 0x08C9 when the dialog has no control with that
// id and 0x086F for a cell id that no cell of the control has.
#pragma once

#include <cstdint>

#include "base/err.h"
#include "base/geo.h"
#include "platform/win.h"

constexpr err_code FW_ERR_NO_CELL = 0x086F;  // no cell with that id

// Selection kinds.
enum grid_selection_kind : int16_t {
  GRID_PRIMARY = 1,
  GRID_SECONDARY = 2,
  GRID_PREVIOUS = 3,  // the former primary selection (stored only)
};

// A palette cell.
struct grid_cell {
  int16_t id;     // CURSOR id, 0 empty
  uint8_t flags;  // bit 0 disabled
  uint16_t value; // the cursor shown
};
constexpr uint8_t GRID_CELL_DISABLED = 0x01;

// The record of a grid control (pixels unless stated); a palette's cells
// follow it, columns x rows of them.
struct grid_record {
  int16_t columns;
  int16_t rows;
  int16_t cell_width;    // horizontal pitch
  int16_t cell_height;   // vertical pitch
  int16_t total_width;   // columns x cell width
  int16_t total_height;  // rows x cell height
  union {
    struct {
      int16_t image_width, image_height;  // half the system cursor size
      int16_t margin_x, margin_y;         // a quarter of the image
      int16_t primary, secondary, previous;  // cell indices, -1 none
    } palette;
    struct {
      int16_t min_columns, min_rows;  // pair A
      int16_t columns, rows;          // pair B, the chosen rectangle
    } surface;
    struct {
      int16_t grid_lines;
    } casier;
  };
};

// The cell id in the selection of that kind (1 primary, 2 secondary, else
// the previous primary), 0 when none.
void grid_get_selection(HWND dialog, int16_t id, int16_t kind, int16_t *out);
// Moves the mark of kind 1 or 2 to the cell (0: none) at once, drawn in the
// control's device context; kind 3 is only stored.
void grid_set_selection(HWND dialog, int16_t id, int16_t kind, int16_t cell_id);
// A cell's value (cursor); writing it invalidates the control.
void grid_get_cell_value(HWND dialog, int16_t id, int16_t cell_id, int16_t *out);
void grid_set_cell_value(HWND dialog, int16_t id, int16_t cell_id, const int16_t *value);
// Sets or clears the disabled flag, invalidating only on a change.
void grid_enable_cell(HWND dialog, int16_t id, int16_t cell_id, int16_t enable);
int16_t grid_is_cell_enabled(HWND dialog, int16_t id, int16_t cell_id);
// Sets up a SURFACE from world sizes: columns = total width / cell width,
// rows = total height / cell height, pair A the minimum, pair B the chosen
// rectangle (low words used), the cells sharing the client area; a zero
// cell size leaves the grid empty. Invalidates.
void grid_set_surface(HWND dialog, int16_t id, const int32_t cell_size[2], const int32_t pair_a[2],
                      const int32_t pair_b[2], const int32_t total_size[2]);
// Reads or writes pair B (which 2) or pair A of a SURFACE; writing pair B
// invalidates, writing pair A does not.
void grid_get_pair(HWND dialog, int16_t id, int16_t which, int32_t out[2]);
void grid_set_pair(HWND dialog, int16_t id, int16_t which, const int32_t pair[2]);
// Lays a grid out again: rows and columns (0 keeps each), the cell size in
// world units (each pixel size the world size at the screen's scale plus
// 2) or null (the cells share the client area), the grid-lines flag. The
// control is resized to its total size plus one pixel and invalidated.
void grid_set_layout(HWND dialog, int16_t id, int16_t rows, int16_t columns,
                     const int32_t *cell_size, int16_t grid_lines);
// The world rectangle, in the dialog's coordinates, of a cell's inner
// pixels (one pixel inside the grid lines on each side).
void grid_get_cell_rect(HWND dialog, int16_t id, int16_t index, geo_rect *out);
