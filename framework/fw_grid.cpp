// The grid controls: the grid record kept in each control's window long 0,
// its creation from the window text, the grid operations by (dialog, id),
// the selection marks drawn by inversion, and the class procedures
// PROCPALETTE, PROCSURFACE and PROCCASIER.
#include "framework/fw_grid.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/fix.h"
#include "base/gfx_dc.h"
#include "base/mm.h"
#include "framework/fw_cursor.h"
#include "framework/fw_cursor_drag.h"
#include "framework/fw_item.h"
#include "framework/fw_message.h"
#include "framework/fw_record.h"
#include "framework/fw_registry.h"
#include "framework/wndproc.h"
#include "platform/gdi.h"
#include "platform/user.h"

namespace {

// ---- The record ---------------------------------------------------------------------

mm_handle handle_of(HWND control) { return mm_handle(uint32_t(GetWindowLong(control, 0))); }

// A copy of the record's fixed part and, for palettes, of its cells.
struct grid {
  // Zeroed, so a control without a record loads as an empty grid.
  grid_record r{};
  std::vector<grid_cell> cells;

  int count() const { return int(cells.size()); }
  bool empty() const {
    return r.columns <= 0 || r.rows <= 0 || r.cell_width <= 0 || r.cell_height <= 0;
  }
  // The index of the cell with that id, -1 for id 0; 0x086F when none has it.
  int index_of(int16_t cell_id) const {
    // Id 0 also marks unfilled cells, so it must not be searched for: the first empty cell would
    // match. Callers take -1 as "no cell".
    if (cell_id == 0) return -1;
    // If several cells share an id, the one with the lowest index is found.
    for (int i = 0; i < count(); ++i)
      if (cells[size_t(i)].id == cell_id) return i;
    err_raise(FW_ERR_NO_CELL);
  }
  // The range check turns both -1 and an index left over from a larger layout into id 0.
  int16_t id_at(int index) const {
    return index >= 0 && index < count() ? cells[size_t(index)].id : int16_t(0);
  }
  // The cell's pixels, right and bottom exclusive.
  RECT cell_rect(int index) const {
    // With 3 rows and pitches of 24, index 7 is column 2, row 1, giving the rectangle (49, 25, 72,
    // 48). The lines at 48 and 72 stay outside it. The max keeps an empty grid from dividing by
    // zero.
    int c = index / std::max<int>(r.rows, 1), row = index % std::max<int>(r.rows, 1);
    int x = c * r.cell_width, y = row * r.cell_height;
    return RECT{x + 1, y + 1, x + r.cell_width, y + r.cell_height};
  }
  // The cell under a client point, -1 outside the grid.
  int hit(int x, int y) const {
    // A pixel on a grid line counts for the cell to its right or below, and the closing lines at
    // the totals are outside. With 3 rows and pitches of 24, the point (50, 30) gives 2 * 3 + 1 =
    // 7. The result is bounded by the layout, not by count().
    if (empty() || x < 0 || y < 0 || x >= r.total_width || y >= r.total_height) return -1;
    return (x / r.cell_width) * r.rows + y / r.cell_height;
  }
};

// Works on a copy and unlocks the block before returning, so callers can send messages or resize
// the record without holding a lock. Changes to the copy are lost unless store() follows.
grid load(HWND control) {
  grid g;
  mm_handle h = handle_of(control);
  if (!h) return g;
  const uint8_t *p = static_cast<const uint8_t *>(*mm_lock(h, 1));
  std::memcpy(&g.r, p, sizeof g.r);
  // The record holds no cell count; it comes from the block's size. Surfaces and casiers store no
  // cells, so count() is 0 for them even when columns and rows are set.
  size_t n = (mm_size(h) - sizeof(grid_record)) / sizeof(grid_cell);
  g.cells.resize(n);
  if (n) std::memcpy(g.cells.data(), p + sizeof(grid_record), n * sizeof(grid_cell));
  mm_unlock(h, 0);
  return g;
}

// Writes the copy back, the block resized to its cells.
void store(HWND control, const grid &g) {
  // The size must match the cells exactly, because load() derives their number from it.
  uint32_t size = uint32_t(sizeof(grid_record) + g.cells.size() * sizeof(grid_cell));
  mm_handle h = handle_of(control);
  // The first store of a control allocates the block and puts its handle in the window long; later
  // ones reuse that handle.
  if (!h) {
    h = mm_alloc(1, size);
    SetWindowLong(control, 0, LONG(h));
  } else if (mm_size(h) != size) {
    mm_realloc(h, size, 0);
  }
  uint8_t *p = static_cast<uint8_t *>(*mm_lock(h, 1));
  std::memcpy(p, &g.r, sizeof g.r);
  if (!g.cells.empty()) std::memcpy(p + sizeof(grid_record), g.cells.data(), g.cells.size() * sizeof(grid_cell));
  mm_unlock(h, 1);
}

// Clears the window long before freeing, so that a load() from a later message finds no record
// instead of a freed handle.
void free_record(HWND control) {
  mm_handle h = handle_of(control);
  if (!h) return;
  SetWindowLong(control, 0, 0);
  mm_free(h, 1);
}

// Sets the pitches and totals; a grid without columns, rows or cell size
// is left empty.
void set_pitch(grid &g, int columns, int rows, int w, int h) {
  // One bad dimension clears all four, so the totals become 0 too and no half-valid layout is
  // stored.
  if (columns <= 0 || rows <= 0 || w <= 0 || h <= 0) columns = rows = w = h = 0;
  g.r.columns = int16_t(columns);
  g.r.rows = int16_t(rows);
  g.r.cell_width = int16_t(w);
  g.r.cell_height = int16_t(h);
  g.r.total_width = int16_t(columns * w);
  g.r.total_height = int16_t(rows * h);
}

// The cells sharing the client area.
void share_client(HWND control, grid &g, int columns, int rows) {
  RECT cr{0, 0, 0, 0};
  GetClientRect(control, &cr);
  // One pixel is set aside for the closing line. A client width of 100 with 4 columns gives 99 / 4
  // = 24, so the lines lie at 0, 24, 48, 72 and 96, and the remainder is left unused.
  int w = columns > 0 ? (cr.right - 1) / columns : 0;
  int h = rows > 0 ? (cr.bottom - 1) / rows : 0;
  set_pitch(g, columns, rows, w, h);
}

// The extra pixel holds the closing line at the total size; an empty grid shrinks the control to
// one pixel by one.
void fit_window(HWND control, const grid &g) {
  SetWindowPos(control, 0, 0, 0, g.r.total_width + 1, g.r.total_height + 1,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// The control of the dialog with that id and its record.
HWND control_of(HWND dialog, int16_t id) { return dlg_item(dialog, id); }

// ---- Drawing -------------------------------------------------------------------------

// The grid lines in the current pen of dc.
void draw_lines(HDC dc, const grid &g) {
  // There is one line more than there are columns, the last at the total width. LineTo leaves out
  // its end point, so the end is one pixel past the corner to be covered.
  for (int c = 0; c <= g.r.columns; ++c) {
    MoveTo(dc, c * g.r.cell_width, 0);
    LineTo(dc, c * g.r.cell_width, g.r.total_height + 1);
  }
  for (int r = 0; r <= g.r.rows; ++r) {
    MoveTo(dc, 0, r * g.r.cell_height);
    LineTo(dc, g.r.total_width + 1, r * g.r.cell_height);
  }
}

// Changes a cell's look from mark m to mark n (0 none, 1 primary, 2
// secondary) by inversions.
void change_mark(HDC dc, const grid &g, int index, int m, int n) {
  // The caller must pass as m the look the cell has on the screen now, since inversions only
  // toggle pixels. Index -1 and cells beyond the stored ones are ignored.
  if (index < 0 || index >= g.count() || m == n) return;
  RECT whole = g.cell_rect(index), inner = whole;
  InflateRect(&inner, -1, -1);
  // The primary look is the whole cell inverted; the secondary look inverts the inside back,
  // leaving a frame one pixel wide. So 0 to 2 inverts whole and inner, 1 to 2 only inner, and 2 to
  // 0 inner and then whole, which restores the picture.
  if (m == 0) InvertRect(dc, &whole);
  if (m == 2 || n == 2) InvertRect(dc, &inner);
  if (n == 0) InvertRect(dc, &whole);
}

// Paints lines, then images, then marks. The marks come last because they invert the finished
// picture, and the paint context clips to the update region, so marks already shown elsewhere are
// not inverted a second time.
void paint_palette(HWND control) {
  PAINTSTRUCT ps{};
  HDC dc = BeginPaint(control, &ps);
  grid g = load(control);
  if (!g.empty()) {
    draw_lines(dc, g);
    int w = g.r.palette.image_width, h = g.r.palette.image_height;
    HDC mem = CreateCompatibleDC(dc);
    for (int i = 0; i < g.count(); ++i) {
      const grid_cell &cell = g.cells[size_t(i)];
      // A cell without a cursor is left as the background.
      if (!cell.value) continue;
      HBITMAP image = 0;
      cursor_drag_bitmap(&image, HCURSOR(cell.value));
      HGDIOBJ old = SelectObject(mem, image);
      int c = i / g.r.rows, r = i % g.r.rows;
      int x = c * g.r.cell_width + g.r.palette.margin_x;
      int y = r * g.r.cell_height + g.r.palette.margin_y;
      // The OR copy onto light gray turns the black parts of the image gray and keeps the white
      // parts white.
      if (cell.flags & GRID_CELL_DISABLED) {
        RECT at{x, y, x + w, y + h};
        FillRect(dc, &at, HBRUSH(GetStockObject(LTGRAY_BRUSH)));
        BitBlt(dc, x, y, w, h, mem, 0, 0, SRCPAINT);
      } else {
        BitBlt(dc, x, y, w, h, mem, 0, 0, SRCCOPY);
      }
      // The bitmap must be out of the memory context before it can be deleted; each cell gets a
      // fresh one.
      SelectObject(mem, old);
      DeleteObject(image);
    }
    DeleteDC(mem);
    int p = g.r.palette.primary, s = g.r.palette.secondary;
    change_mark(dc, g, p, 0, 1);
    // A cell with both marks shows only the primary look; move_mark() follows the same rule.
    if (s != p) change_mark(dc, g, s, 0, 2);
  }
  EndPaint(control, &ps);
}

// A control's pixel rectangle (right and bottom inclusive) in the dialog's
// world units.
geo_rect dialog_world_rect(HWND control, HWND dialog, RECT px) {
  // Goes from the control's client pixels over screen pixels to the dialog's client pixels, then
  // lets the dialog's graphics context convert to world units. The result is all zeros when the
  // dialog has no framework record or no context.
  POINT a{px.left, px.top}, b{px.right, px.bottom};
  ClientToScreen(control, &a);
  ClientToScreen(control, &b);
  ScreenToClient(dialog, &a);
  ScreenToClient(dialog, &b);
  RECT in{a.x, a.y, b.x, b.y};
  geo_rect r{0, 0, 0, 0};
  int32_t ctx = 0;
  if (!fw_find_record(dialog) || !fw_get_context(dialog, &ctx)) return r;
  gfx_dc_lock l(ctx);
  gfx_rect_from_device(l.dc, &r, &in);
  return r;
}

// The cell's inner pixels, right and bottom inclusive.
RECT inner_inclusive(const grid &g, int index) {
  // The cell's rectangle ends exclusively while the world conversion takes inclusive corners. With
  // pitches of 24, cell 0 becomes (1, 1, 23, 23).
  RECT r = g.cell_rect(index);
  return RECT{r.left, r.top, r.right - 1, r.bottom - 1};
}

// Works in two stages: the lines are drawn in the control's own paint context, then each cell
// touched by the update is whitened through the dialog's context and the dialog's handler is asked
// to draw it.
void paint_casier(HWND control) {
  HWND dialog = GetParent(control);
  PAINTSTRUCT ps{};
  HDC dc = BeginPaint(control, &ps);
  grid g = load(control);
  // Kept because the cells are handled after EndPaint.
  RECT update = ps.rcPaint;
  if (!g.empty() && g.r.casier.grid_lines) draw_lines(dc, g);
  EndPaint(control, &ps);
  if (g.empty() || !fw_is_registered(dialog)) return;
  int32_t ctx = 0;
  fw_get_context(dialog, &ctx);
  if (!ctx) return;
  fw_select_context(ctx);
  int16_t id = int16_t(GetDlgCtrlID(control));
  // Counted from the layout, since a casier stores no cells.
  int n = g.r.columns * g.r.rows;
  for (int i = 0; i < n; ++i) {
    RECT cell = g.cell_rect(i), meet{0, 0, 0, 0};
    // Cells outside the update rectangle are neither whitened nor reported to the handler.
    if (!IntersectRect(&meet, &cell, &update)) continue;
    POINT a{cell.left, cell.top}, b{cell.right, cell.bottom};
    ClientToScreen(control, &a);
    ClientToScreen(control, &b);
    ScreenToClient(dialog, &a);
    ScreenToClient(dialog, &b);
    RECT in_dialog{a.x, a.y, b.x, b.y};
    HDC device = 0;
    {
      // The lock covers only the reading of the device, so it is not held while the handler runs;
      // dialog_world_rect() takes its own.
      gfx_dc_lock l(ctx);
      device = l->device;
    }
    if (!device) return;
    FillRect(device, &in_dialog, HBRUSH(GetStockObject(WHITE_BRUSH)));
    fm_message m = fm_make(FM_CASIER_DESSINE);
    m.casier_dessine.item = id;
    m.casier_dessine.casier = int16_t(i);
    m.casier_dessine.rect = dialog_world_rect(control, dialog, inner_inclusive(g, i));
    fw_send(dialog, &m);
    // The handler may have destroyed the control. A mere change of the record does not disturb the
    // loop, which runs on its copy.
    if (!IsWindow(control)) return;
  }
}

void paint_surface(HWND control) {
  PAINTSTRUCT ps{};
  HDC dc = BeginPaint(control, &ps);
  grid g = load(control);
  if (!g.empty()) {
    draw_lines(dc, g);
    // Covers the chosen cells and the lines between them, but not the closing lines: 2 columns of
    // 24 invert the pixels 1 to 47. surface_track() must use the same rectangle, as it removes
    // this one by inverting it again.
    RECT chosen{1, 1, g.r.surface.columns * g.r.cell_width, g.r.surface.rows * g.r.cell_height};
    if (chosen.right > 1 && chosen.bottom > 1) InvertRect(dc, &chosen);
  }
  EndPaint(control, &ps);
}

// ---- Creation ---------------------------------------------------------------------------

// Up to four numbers of a palette's title (at most 49 characters); missing
// ones are 0.
void palette_title(const char *text, long out[4]) {
  char t[50] = {};
  // One byte less than the zeroed buffer is copied, so a terminator always remains.
  if (text) std::strncpy(t, text, sizeof t - 1);
  const char *p = t;
  for (int k = 0; k < 4; ++k) {
    char *end = nullptr;
    long v = std::strtol(p, &end, 10);
    // strtol skips only white space before a number, so any other text ends the list and the
    // remaining entries keep the caller's zeros.
    if (end == p) break;
    out[k] = v;
    p = end;
  }
}

void create_palette(HWND control, const CREATESTRUCT *cs) {
  long n[4] = {0, 0, 0, 0};
  palette_title(cs ? cs->lpszName : nullptr, n);
  grid g;
  // For a 32 pixel cursor the image is 16 wide, the margin 4 and the pitch 16 + 2 * 4 = 24. The
  // title "100 5 2 4" then gives 2 rows and 4 columns in a window of 97 by 49 pixels, with ids 100
  // to 104 in the first five of eight cells.
  g.r.palette.image_width = int16_t((GetSystemMetrics(SM_CXCURSOR) + 1) / 2);
  g.r.palette.image_height = int16_t((GetSystemMetrics(SM_CYCURSOR) + 1) / 2);
  g.r.palette.margin_x = int16_t(g.r.palette.image_width / 4);
  g.r.palette.margin_y = int16_t(g.r.palette.image_height / 4);
  g.r.palette.primary = g.r.palette.secondary = g.r.palette.previous = -1;
  int rows = int(std::clamp(n[2], 0L, 255L)), columns = int(std::clamp(n[3], 0L, 255L));
  set_pitch(g, columns, rows, g.r.palette.image_width + 2 * g.r.palette.margin_x,
            g.r.palette.image_height + 2 * g.r.palette.margin_y);
  // Uses the stored layout, not the title's numbers, because set_pitch() may have cleared it; an
  // empty grid then has no cells.
  g.cells.assign(size_t(g.r.columns * g.r.rows), grid_cell{0, 0, 0});
  // Bounds the filling loop, whatever count the title asks for.
  long filled = std::clamp(n[1], 0L, long(g.cells.size()));
  for (long i = 0; i < filled; ++i) {
    int16_t id = int16_t(n[0] + i);
    HCURSOR c = 0;
    cursor_load(&c, id);
    g.cells[size_t(i)] = grid_cell{id, 0, uint16_t(c)};
  }
  // Stored before the resize, so messages that SetWindowPos sends to the control already find the
  // new record.
  store(control, g);
  fit_window(control, g);
}

void create_casier(HWND control, const CREATESTRUCT *cs) {
  long n = 0;
  const char *t = cs ? cs->lpszName : nullptr;
  // An ordinal text is a 0xFF byte followed by a 16-bit number, low byte first: the bytes 0xDB
  // 0x27 give 10203. Other texts are read as decimal.
  if (t && uint8_t(t[0]) == 0xFF)
    n = long(uint8_t(t[1])) | (long(uint8_t(t[1] ? t[2] : 0)) << 8);
  else if (t)
    n = std::strtol(t, nullptr, 10);
  grid g;
  g.r.casier.grid_lines = n >= 10000 ? 1 : 0;
  // For 10203 the remainder is 203, so there are 3 columns and 2 rows, with grid lines. A text
  // without a number gives 0 and leaves the grid empty.
  share_client(control, g, int((n % 10000) % 100), int((n % 10000) / 100));
  store(control, g);
  fit_window(control, g);
}

// ---- Marks -----------------------------------------------------------------------------

void move_mark(HWND control, grid &g, int16_t kind, int b) {
  auto &p = g.r.palette;
  if (kind == GRID_PREVIOUS) {
    p.previous = int16_t(b);
    return;
  }
  HDC dc = g.empty() ? HDC(0) : GetDC(control);
  if (kind == GRID_PRIMARY) {
    int a = p.primary;
    // Returns before previous is written; otherwise choosing the same cell again would overwrite
    // the former selection with the current one.
    if (a == b) {
      if (dc) ReleaseDC(control, dc);
      return;
    }
    if (dc) {
      // Each cell falls back to, or comes from, the secondary look when it carries that mark too.
      // Moving the primary from cell 2 to cell 5, where 5 is the secondary, changes 2 from look 1
      // to 0 and 5 from look 2 to 1, and previous becomes 2.
      if (a >= 0) change_mark(dc, g, a, 1, a == p.secondary ? 2 : 0);
      if (b >= 0) change_mark(dc, g, b, b == p.secondary ? 2 : 0, 1);
    }
    p.previous = int16_t(a);
    p.primary = int16_t(b);
  } else {
    int a = p.secondary;
    if (a != b && dc) {
      // Where the cell is also the primary, the secondary mark is hidden, so only the index
      // changes.
      if (a >= 0 && a != p.primary) change_mark(dc, g, a, 2, 0);
      if (b >= 0 && b != p.primary) change_mark(dc, g, b, 0, 2);
    }
    p.secondary = int16_t(b);
  }
  if (dc) ReleaseDC(control, dc);
}

// ---- Mouse -----------------------------------------------------------------------------

void palette_click(HWND control, UINT msg, LPARAM lp) {
  HWND dialog = GetParent(control);
  grid g = load(control);
  // The signed casts keep negative coordinates negative, so that hit() rejects them.
  int i = g.hit(int16_t(LOWORD(lp)), int16_t(HIWORD(lp)));
  if (i < 0 || i >= g.count()) return;
  const grid_cell cell = g.cells[size_t(i)];
  if (!cell.id || (cell.flags & GRID_CELL_DISABLED) || !fw_is_registered(dialog)) return;
  int16_t kind = 0;
  // A click in a palette window makes the desktop window active again before the dialog hears of
  // it.
  if (fw_get_kind(dialog, &kind) == FW_KIND_PALETTE && fw_desktop) SetActiveWindow(fw_desktop);
  fm_message m = fm_make(FM_PALETTE);
  m.palette.item = int16_t(GetDlgCtrlID(control));
  // Action 0 is a single press, 1 a double click.
  m.palette.action = msg == WM_LBUTTONDOWN ? 0 : 1;
  m.palette.etat = fw_key_state();
  m.palette.no_curs = cell.id;
  m.palette.curseur = HCURSOR(cell.value);
  m.palette.info = nullptr;
  fw_send(dialog, &m);
}

void casier_click(HWND control, UINT msg, LPARAM lp) {
  HWND dialog = GetParent(control);
  grid g = load(control);
  int i = g.hit(int16_t(LOWORD(lp)), int16_t(HIWORD(lp)));
  // No check against count(), which is 0 for a casier; hit() already limits the index to the
  // layout.
  if (i < 0 || !fw_is_registered(dialog)) return;
  fm_message m = fm_make(FM_CASIER_ACTION);
  m.casier_action.item = int16_t(GetDlgCtrlID(control));
  m.casier_action.action = msg == WM_LBUTTONDOWN ? 0 : 1;
  m.casier_action.casier = int16_t(i);
  m.casier_action.etat = fw_key_state();
  m.casier_action.rect = dialog_world_rect(control, dialog, inner_inclusive(g, i));
  fw_send(dialog, &m);
}

// Releases the surface's capture on a button up, also when the handler
// raises.
struct capture_release {
  HWND control;
  bool on;
  ~capture_release() {
    // The capture is asked for again because the handler may have released it or given it to
    // another window.
    if (on && GetCapture() == control) ReleaseCapture();
  }
};

// Turns the mouse position into a chosen size, offers it to the dialog's handler and, only if the
// handler returns 0 and the control still exists, redraws the inversion and stores the size.
void surface_track(HWND control, LPARAM lp) {
  HWND dialog = GetParent(control);
  grid g = load(control);
  if (g.empty()) return;
  // The cell under the mouse is included: x = 50 with a pitch of 24 gives 50 / 24 + 1 = 3 columns.
  // During a capture the mouse can be outside the control, so the values are clamped next.
  int c = int16_t(LOWORD(lp)) / g.r.cell_width + 1, r = int16_t(HIWORD(lp)) / g.r.cell_height + 1;
  // The max keeps the upper bound from falling below the minimum, which std::clamp requires.
  c = std::clamp(c, int(g.r.surface.min_columns), std::max<int>(g.r.columns, g.r.surface.min_columns));
  r = std::clamp(r, int(g.r.surface.min_rows), std::max<int>(g.r.rows, g.r.surface.min_rows));
  // Moves within the same cell send no message.
  if (c == g.r.surface.columns && r == g.r.surface.rows) return;
  if (!fw_is_registered(dialog)) return;
  fm_message m = fm_make(FM_SURFACE);
  m.surface.item = int16_t(GetDlgCtrlID(control));
  m.surface.nb_page = geo_point{c, r};
  if (fw_send(dialog, &m) != 0 || !IsWindow(control)) return;
  // Loaded again because the handler may have changed the record; the old copy would undo that and
  // invert the wrong rectangle.
  g = load(control);
  HDC dc = GetDC(control);
  RECT old{1, 1, g.r.surface.columns * g.r.cell_width, g.r.surface.rows * g.r.cell_height};
  RECT fresh{1, 1, c * g.r.cell_width, r * g.r.cell_height};
  if (old.right > 1 && old.bottom > 1) InvertRect(dc, &old);
  if (fresh.right > 1 && fresh.bottom > 1) InvertRect(dc, &fresh);
  ReleaseDC(control, dc);
  g.r.surface.columns = int16_t(c);
  g.r.surface.rows = int16_t(r);
  store(control, g);
}

}  // namespace

// ---- Class procedures -----------------------------------------------------------------

namespace {

// The procedure of a grid whose cells are clicked (palette, casier): its
// creation, painting and click by class.
LRESULT cell_grid_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp,
                       void (*create)(HWND, const CREATESTRUCT *), void (*paint)(HWND),
                       void (*click)(HWND, UINT, LPARAM)) {
  switch (msg) {
    case WM_CREATE:
      // Returning 0 lets the window creation go on.
      create(hwnd, reinterpret_cast<const CREATESTRUCT *>(lp));
      return 0;
    case WM_PAINT:
      paint(hwnd);
      return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      click(hwnd, msg, lp);
      return 0;
    case WM_DESTROY:
      free_record(hwnd);
      return 0;
    default:
      return DefWindowProc(hwnd, msg, wp, lp);
  }
}

}  // namespace

LRESULT CALLBACK PROCPALETTE(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  return cell_grid_proc(hwnd, msg, wp, lp, create_palette, paint_palette, palette_click);
}

LRESULT CALLBACK PROCSURFACE(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_CREATE:
      // An empty record keeps the control blank and deaf to the mouse until grid_set_surface() or
      // grid_set_layout() gives it cells.
      store(hwnd, grid{});
      return 0;
    case WM_PAINT:
      paint_surface(hwnd);
      return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      if (load(hwnd).empty()) return 0;
      SetFocus(hwnd);
      // The capture brings in moves and the button release from outside the control too. The press
      // itself already counts as the first step of the drag.
      SetCapture(hwnd);
      surface_track(hwnd, lp);
      return 0;
    case WM_MOUSEMOVE:
      // Holding the capture is what marks a drag in progress.
      if (GetCapture() == hwnd) surface_track(hwnd, lp);
      return 0;
    case WM_LBUTTONUP: {
      // Declared before the last tracking step, so the capture is dropped after it on every way
      // out.
      capture_release release{hwnd, GetCapture() == hwnd};
      if (release.on) surface_track(hwnd, lp);
      return 0;
    }
    case WM_DESTROY:
      free_record(hwnd);
      return 0;
    default:
      return DefWindowProc(hwnd, msg, wp, lp);
  }
}

LRESULT CALLBACK PROCCASIER(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  return cell_grid_proc(hwnd, msg, wp, lp, create_casier, paint_casier, casier_click);
}

// ---- Operations ------------------------------------------------------------------------

void grid_get_selection(HWND dialog, int16_t id, int16_t kind, int16_t *out) {
  grid g = load(control_of(dialog, id));
  // A control that is no palette stores no cells, so id_at() gives 0 whatever the shared union
  // holds.
  int i = kind == GRID_PRIMARY     ? g.r.palette.primary
          : kind == GRID_SECONDARY ? g.r.palette.secondary
                                   : g.r.palette.previous;
  *out = g.id_at(i);
}

void grid_set_selection(HWND dialog, int16_t id, int16_t kind, int16_t cell_id) {
  HWND control = control_of(dialog, id);
  grid g = load(control);
  // The lookup precedes the class check, so an unknown id raises for other grid classes too. Id 0
  // gives -1, which removes the mark.
  int b = g.index_of(cell_id);
  if (fw_control_class(control) != -1) return;  // marks are a palette's
  move_mark(control, g, kind, b);
  store(control, g);
}

void grid_get_cell_value(HWND dialog, int16_t id, int16_t cell_id, int16_t *out) {
  grid g = load(control_of(dialog, id));
  int i = g.index_of(cell_id);
  *out = i >= 0 ? int16_t(g.cells[size_t(i)].value) : int16_t(0);
}

void grid_set_cell_value(HWND dialog, int16_t id, int16_t cell_id, const int16_t *value) {
  HWND control = control_of(dialog, id);
  grid g = load(control);
  int i = g.index_of(cell_id);
  if (i < 0) return;
  g.cells[size_t(i)].value = uint16_t(*value);
  store(control, g);
  // The background must be erased: paint_palette() leaves blank cells untouched and inverts the
  // marks onto what is there.
  InvalidateRect(control, nullptr, TRUE);
}

void grid_enable_cell(HWND dialog, int16_t id, int16_t cell_id, int16_t enable) {
  HWND control = control_of(dialog, id);
  grid g = load(control);
  int i = g.index_of(cell_id);
  if (i < 0) return;
  // A reference into the copy, so assigning it is enough for store() to write the change.
  uint8_t &flags = g.cells[size_t(i)].flags;
  uint8_t now = enable ? uint8_t(flags & ~GRID_CELL_DISABLED) : uint8_t(flags | GRID_CELL_DISABLED);
  if (now == flags) return;
  flags = now;
  store(control, g);
  InvalidateRect(control, nullptr, TRUE);
}

int16_t grid_is_cell_enabled(HWND dialog, int16_t id, int16_t cell_id) {
  grid g = load(control_of(dialog, id));
  int i = g.index_of(cell_id);
  return i >= 0 && !(g.cells[size_t(i)].flags & GRID_CELL_DISABLED) ? 1 : 0;
}

void grid_set_surface(HWND dialog, int16_t id, const int32_t cell_size[2], const int32_t pair_a[2],
                      const int32_t pair_b[2], const int32_t total_size[2]) {
  HWND control = control_of(dialog, id);
  grid g = load(control);
  // Partial cells are dropped: a total of 1000 with cells of 300 gives 3 columns.
  int32_t columns = cell_size[0] > 0 ? total_size[0] / cell_size[0] : 0;
  int32_t rows = cell_size[1] > 0 ? total_size[1] / cell_size[1] : 0;
  share_client(control, g, int(std::clamp<int32_t>(columns, 0, 255)),
               int(std::clamp<int32_t>(rows, 0, 255)));
  // The pairs are stored without being checked against the grid; surface_track() applies the
  // bounds to sizes chosen with the mouse.
  g.r.surface.min_columns = int16_t(pair_a[0]);
  g.r.surface.min_rows = int16_t(pair_a[1]);
  g.r.surface.columns = int16_t(pair_b[0]);
  g.r.surface.rows = int16_t(pair_b[1]);
  store(control, g);
  InvalidateRect(control, nullptr, TRUE);
}

void grid_get_pair(HWND dialog, int16_t id, int16_t which, int32_t out[2]) {
  grid g = load(control_of(dialog, id));
  out[0] = which == 2 ? g.r.surface.columns : g.r.surface.min_columns;
  out[1] = which == 2 ? g.r.surface.rows : g.r.surface.min_rows;
}

void grid_set_pair(HWND dialog, int16_t id, int16_t which, const int32_t pair[2]) {
  HWND control = control_of(dialog, id);
  grid g = load(control);
  if (which == 2) {
    g.r.surface.columns = int16_t(pair[0]);
    g.r.surface.rows = int16_t(pair[1]);
  } else {
    g.r.surface.min_columns = int16_t(pair[0]);
    g.r.surface.min_rows = int16_t(pair[1]);
  }
  store(control, g);
  // The minimum is not drawn; it only takes effect in the next drag.
  if (which == 2) InvalidateRect(control, nullptr, TRUE);
}

void grid_set_layout(HWND dialog, int16_t id, int16_t rows, int16_t columns,
                     const int32_t *cell_size, int16_t grid_lines) {
  HWND control = control_of(dialog, id);
  grid g = load(control);
  int r = rows ? rows : g.r.rows, c = columns ? columns : g.r.columns;
  // A negative count becomes 0, which empties the grid.
  r = std::clamp(r, 0, 255);
  c = std::clamp(c, 0, 255);
  if (cell_size)
    set_pitch(g, c, r, fix_mul(cell_size[0], gfx_screen_scale.device_x) + 2,
              fix_mul(cell_size[1], gfx_screen_scale.device_y) + 2);
  else
    share_client(control, g, c, r);
  int16_t kind = fw_control_class(control);
  // The class check matters because grid_lines shares its storage with the palette's image width
  // and the surface's minimum columns.
  if (kind == -5) g.r.casier.grid_lines = grid_lines;
  // Cells keep their index, not their place: going from 2 to 3 rows moves index 2 from the top of
  // the second column to the bottom of the first. New cells are empty and surplus ones are dropped
  // from the end. Mark indices stay as they are.
  if (kind == -1) g.cells.resize(size_t(g.r.columns * g.r.rows), grid_cell{0, 0, 0});
  store(control, g);
  fit_window(control, g);
  InvalidateRect(control, nullptr, TRUE);
}

void grid_get_cell_rect(HWND dialog, int16_t id, int16_t index, geo_rect *out) {
  HWND control = control_of(dialog, id);
  // The index is a cell number, not a cell id, so this also serves casiers, whose cells have no
  // ids.
  grid g = load(control);
  *out = g.empty() ? geo_rect{0, 0, 0, 0}
                   : dialog_world_rect(control, dialog, inner_inclusive(g, index));
}
