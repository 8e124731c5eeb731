// Zoom, scale, scrolling and pages: ratios, the fit ratio, the context's
// geometry, the port and the scroll bars, the zoom commands, the first
// layout and the watchers that keep windows in step with the diagram.
#include "presentation/diag_zoom.h"

#include <cstdlib>

#include <algorithm>
#include <cstring>

#include "base/gfx_dc.h"
#include "base/prn.h"
#include "db/bd_watch.h"
#include "db/schema_access.h"
#include "framework/fw_grid.h"
#include "framework/fw_place.h"
#include "framework/fw_registry.h"
#include "framework/fw_scroll.h"
#include "presentation/diag_query.h"
#include "presentation/diag_tool.h"

using namespace schema_col;

namespace {

// Looks the number up in diag_schema at each call, so the schema must be filled before any code
// here runs. A 0 makes read return an unset value without asking the database.
uint32_t attr(int i) { return diag_schema.attr[i]; }
uint32_t type_of(uint32_t a) { return sc32(a, ATTR::pmtype); }
diag_context *at(mm_handle h) { return static_cast<diag_context *>(mm_deref(h, 0)); }

// Works on a copy of the occurrence because the call takes a writable pointer. With attribute 0 or
// a null occurrence, out comes back as constructed; callers test null1 before they use the data.
bd_value read(const bd_value &occ, uint32_t a) {
  bd_value o = occ, out;
  if (!a || occ.null1) return out;
  bd_call_consulter(&o, a, &out);
  return out;
}

// Opens no transaction itself: the commands and diag_first_layout wrap it in bd_tx_begin and
// bd_tx_end, while the watchers call it during a commit.
void write(const bd_value &occ, uint32_t a, bd_value v) {
  bd_value o = occ;
  bd_call_modifier(&o, a, &v);
}

// The null value supplies the attribute's type; clearing null1 then makes it a real value. The two
// parts lie side by side as 32-bit integers, the layout read_pair expects.
bd_value pair_value(uint32_t a, int32_t x, int32_t y) {
  bd_value v = bd_value_null(type_of(a));
  v.null1 = 0;
  int32_t p[2] = {x, y};
  std::memcpy(v.data1, p, sizeof p);
  return v;
}

bd_value rect_value(uint32_t a, const geo_rect &r) {
  bd_value v = bd_value_null(type_of(a));
  v.null1 = 0;
  std::memcpy(v.data1, &r, sizeof r);
  return v;
}

// A pair with positive parts, or the default.
bool read_pair(const bd_value &occ, uint32_t a, int32_t out[2]) {
  // On failure out is left untouched, so a caller can put its defaults there first and ignore the
  // result, as diag_read_page_settings does.
  bd_value v = read(occ, a);
  if (v.null1) return false;
  int32_t p[2];
  std::memcpy(p, v.data1, sizeof p);
  if (p[0] <= 0 || p[1] <= 0) return false;
  out[0] = p[0];
  out[1] = p[1];
  return true;
}

// Unlike read_pair it accepts any stored rectangle, since a port has zero or negative coordinates.
// A NULL value leaves out unchanged.
bool read_rect(const bd_value &occ, uint32_t a, geo_rect *out) {
  bd_value v = read(occ, a);
  if (v.null1) return false;
  std::memcpy(out, v.data1, sizeof *out);
  return true;
}

// NULL counts as false, so a diagram that never stored the flag shows no grid and no page breaks.
bool read_flag(const bd_value &occ, uint32_t a) {
  bd_value v = read(occ, a);
  return !v.null1 && bd_rd16(v.data1, 0) != 0;
}

// Products of pages, sizes and ratios are formed in 64 bits and pass through here, so a huge sheet
// saturates at the 32-bit limits instead of wrapping to the other sign.
int32_t clamp32(int64_t v) {
  return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// Compares part by part, so 2/2 and 1/1 differ. Ratios should be reduced before they are stored;
// diag_zoom_command does this, and a fit ratio is n/1 by construction.
bool same_ratio(const int32_t a[2], const int32_t b[2]) { return a[0] == b[0] && a[1] == b[1]; }

}  // namespace

// ---- Ratios and sizes -------------------------------------------------------------

void diag_ratio_reduce(int32_t r[2]) {
  // Widened before negation, because the lowest 32-bit value has no positive counterpart in 32
  // bits.
  int64_t a = r[0] < 0 ? -int64_t(r[0]) : r[0], b = r[1] < 0 ? -int64_t(r[1]) : r[1];
  while (b) {
    int64_t t = a % b;
    a = b;
    b = t;
  }
  // The divisor is 0 when both parts are 0, and this test then also prevents a division by zero.
  // For example 27940/10000 has divisor 20 and becomes 1397/500.
  if (a > 1) {
    r[0] = int32_t(r[0] / a);
    r[1] = int32_t(r[1] / a);
  }
}

// Rounds up by adding the denominator less one before dividing: 1397/500 gives (1397 + 499) / 500
// = 3. A denominator of 0 or less returns the numerator as it stands.
int32_t diag_ratio_ceiling(const int32_t r[2]) {
  if (r[1] <= 0) return r[0];
  return clamp32((int64_t(r[0]) + r[1] - 1) / r[1]);
}

// The defaults go in first and each read_pair replaces its own pair only when both stored parts
// are positive, so callers can divide by zoom[1] without testing it.
void diag_read_page_settings(const bd_value *diagram, int32_t page[2], int32_t pages[2],
                             int32_t zoom[2]) {
  page[0] = DIAG_LETTER_W, page[1] = DIAG_LETTER_H;
  pages[0] = pages[1] = 1;
  zoom[0] = zoom[1] = 1;
  read_pair(*diagram, attr(DIAG_A_PAGE), page);
  read_pair(*diagram, attr(DIAG_A_NB_PAGE), pages);
  read_pair(*diagram, attr(DIAG_A_ZOOM), zoom);
}

void diag_fit_ratio(int32_t out[2], const int32_t page[2], const int32_t pages[2],
                    const int32_t client[2]) {
  // The client is held at 1 or more so that the ratio has a usable denominator.
  int32_t rx[2] = {clamp32(int64_t(page[0]) * pages[0]), std::max(client[0], 1)};
  int32_t ry[2] = {clamp32(int64_t(page[1]) * pages[1]), std::max(client[1], 1)};
  diag_ratio_reduce(rx);
  diag_ratio_reduce(ry);
  int32_t cx = diag_ratio_ceiling(rx), cy = diag_ratio_ceiling(ry);
  // The direction that needs the stronger reduction decides. One page of 21590 x 27940 in a client
  // of 10000 x 10000 needs 3 across (2.159 rounded up) and 3 down (2.794), so the fit is 3/1. A
  // sheet smaller than the client still gives 1/1, never an enlargement.
  out[0] = std::max(cy >= cx ? cy : cx, 1);
  out[1] = 1;
}

void diag_client_size(const diag_context *c, int32_t out[2]) {
  // These values stand when there is no window or no drawing context to measure with.
  int32_t size[2] = {1000, 1000};
  if (c->window && c->dc) {
    fw_get_client_size(c->window, size);
    geo_point p{size[0], size[1]};
    gfx_size_zoom(int32_t(c->dc), &p);
    size[0] = p.x;
    size[1] = p.y;
  }
  // A minimised window, or one narrower than its scroll bar, has no width:
  // 1000 keeps the fit ratio's division defined.
  out[0] = std::max(size[0], int32_t(1000));
  out[1] = std::max(size[1], int32_t(1000));
}

void diag_zoom_tools_update(mm_handle h) {
  // The zoom cells live in the pane of the zoom-out tool; without its
  // window there is nothing to enable or grey.
  const diag_context *c = at(h);
  const diag_doc_class *doc = c->doc;
  // The tool table must reach as far as the zoom-in entry, since both entries are read below.
  if (!doc || !doc->tools || doc->tool_count <= DIAG_TOOL_ZOOM_IN) return;
  const diag_tool out = doc->tools[DIAG_TOOL_ZOOM_OUT], in = doc->tools[DIAG_TOOL_ZOOM_IN];
  HWND pane = diag_tool_pane_window(doc, out.pane);
  const uint16_t palette = diag_tool_pane_palette(doc, out.pane);
  if (!pane || !palette) return;
  const int16_t reduce = c->reduce_disabled ? 0 : 1, enlarge = c->enlarge_disabled ? 0 : 1;
  // A pane still being made (or one without zoom cells) has no such cells.
  err_code code = err_protect([&] {
    grid_enable_cell(pane, int16_t(palette), int16_t(out.tool), reduce);
    grid_enable_cell(pane, int16_t(palette), int16_t(in.tool), enlarge);
  });
  // A missing cell is ignored, and any other error goes on to the caller. If the first call fails,
  // the second one is not made.
  if (code && code != FW_ERR_NO_CELL) err_raise(code);
}

// Reads everything from the diagram first and then fills the context, so the cached fields agree
// with each other. It writes nothing to the database, which lets view_watch call it during undo
// and redo as well. Call it after any change of page, pages, zoom or client, because the scroll
// and zoom commands rely on the cached values.
void diag_context_geometry(mm_handle h) {
  bd_value diagram = at(h)->diagram;
  int32_t page[2], pages[2], zoom[2];
  diag_read_page_settings(&diagram, page, pages, zoom);
  bool grid = read_flag(diagram, attr(DIAG_A_GRILLE_MONTRE));
  bool grid_active = read_flag(diagram, attr(DIAG_A_GRILLE_ACTIVE));
  bool breaks = read_flag(diagram, attr(DIAG_A_PAGE_MONTRE));
  int32_t grid_step[2] = {0, 0};
  bool has_grid = read_pair(diagram, attr(DIAG_A_GRILLE), grid_step);
  diag_context *c = at(h);
  int32_t client[2] = {1000, 1000};
  // The client is not measured here: a context with a window keeps the size it already holds, and
  // one without gets 1000 x 1000.
  if (c->window) std::memcpy(client, c->client, sizeof client);
  std::memcpy(c->page, page, sizeof page);
  std::memcpy(c->pages, pages, sizeof pages);
  std::memcpy(c->client, client, sizeof client);
  std::memcpy(c->zoom, zoom, sizeof zoom);
  // A missing or non-positive step leaves the previous grid step in the context.
  if (has_grid) std::memcpy(c->grid, grid_step, sizeof grid_step);
  c->grid_shown = grid;
  c->grid_active = grid_active;
  c->page_breaks_shown = breaks;
  // World y grows upwards and the sheet hangs below the origin, so its top is 0 and its bottom is
  // negative: two pages of 27940 down give a y_min of -55880.
  c->drawing = geo_rect{0, clamp32(-int64_t(pages[1]) * page[1]), clamp32(int64_t(pages[0]) * page[0]), 0};
  diag_fit_ratio(c->fit, page, pages, client);
  // A window at the fit ratio cannot be reduced further. layout_watch also reads this flag as "the
  // window was fitted" before the change it is handling.
  c->reduce_disabled = same_ratio(c->fit, zoom);
  // A numerator of 1 counts as normal size: enlarging stops there, and texts are shown at that
  // size alone.
  c->enlarge_disabled = c->texts_shown = zoom[0] == 1;
  int32_t base = c->doc ? c->doc->tolerance_base : 67;
  // The tolerance grows with the reduction so that it stays the same distance on the screen: a
  // base of 67 at 3/1 becomes 201 world units.
  c->tolerance[0] = c->tolerance[1] = clamp32(int64_t(base) * zoom[0] / zoom[1]);
  diag_zoom_tools_update(h);
}

// ---- The port -----------------------------------------------------------------------

int16_t diag_set_port(mm_handle h, const geo_rect *centre) {
  bd_value diagram = at(h)->diagram;
  int32_t page[2], pages[2], zoom[2];
  diag_read_page_settings(&diagram, page, pages, zoom);
  int32_t client[2];
  std::memcpy(client, at(h)->client, sizeof client);
  // The port is the client seen through the zoom: a client 10000 wide at 2/1 shows 20000 world
  // units.
  int32_t w = clamp32(int64_t(client[0]) * zoom[0] / zoom[1]);
  int32_t ht = clamp32(int64_t(client[1]) * zoom[0] / zoom[1]);
  // Without a centre and without a stored port, the view starts at the sheet's top-left corner.
  int32_t left = 0, top = 0;
  geo_rect old{};
  if (centre) {
    left = clamp32((int64_t(centre->x_min) + centre->x_max) / 2 - w / 2);
    top = clamp32((int64_t(centre->y_min) + centre->y_max) / 2 + ht / 2);
  } else if (read_rect(diagram, attr(DIAG_A_PORT), &old)) {
    left = old.x_min;
    top = old.y_max;
  }
  geo_rect port{left, clamp32(int64_t(top) - ht), clamp32(int64_t(left) + w), top};
  // The bounds are never smaller than the port itself, so there is a place for it even when the
  // window shows more than the whole sheet.
  geo_rect bounds{0, -std::max(ht, clamp32(int64_t(pages[1]) * page[1])),
                  std::max(w, clamp32(int64_t(pages[0]) * page[0])), 0};
  geo_rect_move_inside(&port, &bounds);
  write(diagram, attr(DIAG_A_PORT), rect_value(attr(DIAG_A_PORT), port));
  return 1;
}

// Without an old port, or when its size differs from the new one, everything is redrawn whatever
// the caller asked, since moving the old pixels gives a right picture only at an unchanged scale
// and size.
void diag_apply_port(mm_handle h, const geo_rect *old_port, int16_t redraw_all,
                     int16_t after_commit) {
  diag_context *c = at(h);
  if (!c->window || !c->dc) return;
  geo_rect port{};
  if (!read_rect(c->diagram, attr(DIAG_A_PORT), &port)) return;
  c = at(h);
  HWND w = c->window;
  int32_t dc = int32_t(c->dc);
  int32_t client[2];
  std::memcpy(client, c->client, sizeof client);
  geo_rect drawing = c->drawing;
  if (!old_port || (old_port->x_max - old_port->x_min) != (port.x_max - port.x_min) ||
      (old_port->y_max - old_port->y_min) != (port.y_max - port.y_min))
    redraw_all = 1;
  int32_t dx = 0, dy = 0;
  if (!redraw_all) {
    // Old minus new, because the contents move against the port: a port that goes 100 to the right
    // moves the contents by -100.
    dx = old_port->x_max - port.x_max;
    dy = old_port->y_max - port.y_max;
  }
  geo_rect viewport{0, 0, client[0], client[1]};
  // The drawing context gets its new mapping before anything is invalidated or scrolled, so that
  // later painting uses the new port.
  gfx_set_viewport(dc, &viewport);
  gfx_set_window(dc, &port);
  int32_t pw = port.x_max - port.x_min, ph = port.y_max - port.y_min;
  if (redraw_all) {
    // The range is what remains of the sheet beyond one port: a sheet 43180 wide with a port of
    // 20000 scrolls from 0 to 23180. A port as wide as the sheet or wider gives a range of 0.
    fw_scroll_state hs{0, pw >= drawing.x_max ? 0 : clamp32(int64_t(drawing.x_max) - pw), port.x_min, pw};
    // The vertical position is the negated top of the port, since scroll positions grow downwards
    // while y grows upwards: a top of -500 is position 500.
    fw_scroll_state vs{0, ph >= -int64_t(drawing.y_min) ? 0 : clamp32(-(int64_t(drawing.y_min) + ph)),
                       -port.y_max, ph};
    fw_set_scroll(w, 1, &hs);
    fw_set_scroll(w, 2, &vs);
    // Bars that appeared or went change the client: measured again, and
    // when it changed the port is computed again for the new client (undo
    // and redo restore the ports as they were).
    static int depth = 0;
    // The depth limit stops a bar that appears and vanishes in turn from repeating this without
    // end.
    if (depth < 2 && bd_replay_mode != 2 && bd_replay_mode != 3) {
      int32_t now[2];
      diag_client_size(at(h), now);
      // A difference of 1 is taken as rounding and does not start another pass.
      if (std::abs(now[0] - client[0]) > 1 || std::abs(now[1] - client[1]) > 1) {
        ++depth;
        err_code code = err_protect([&] {
          // Stored before diag_set_port, which computes the port from the context's client.
          std::memcpy(at(h)->client, now, sizeof now);
          bd_db_select(at(h)->model);
          bd_tx_begin();
          diag_set_port(h, nullptr);
          bd_tx_end();
          diag_context_geometry(h);
          diag_apply_port(h, nullptr, 1, after_commit);
        });
        // The counter is static, so it must come down after an error too; if left raised, it would
        // in time switch off the measuring for all windows.
        --depth;
        if (code) err_raise(code);
        // The nested call has already set the bars and, after a commit, invalidated the window.
        return;
      }
    }
  } else {
    // With the port's size unchanged the ranges still hold, and just the positions move.
    fw_set_scroll_pos(w, 1, port.x_min);
    fw_set_scroll_pos(w, 2, -port.y_max);
  }
  // During the commit only the mapping and the bars are brought up to date; the pixels wait for
  // the call made after it.
  if (!after_commit) return;
  if (redraw_all)
    fw_invalidate(w, nullptr);
  else if (dx || dy)
    fw_scroll_contents(w, dx, dy);
}

// ---- First layout -------------------------------------------------------------------

void diag_first_layout(mm_handle h) {
  bd_value diagram = at(h)->diagram;
  bd_db_select(at(h)->model);
  bd_tx_begin();
  uint32_t fmt = attr(DIAG_A_FORMAT_IMP);
  int32_t page[2];
  if (!read_pair(diagram, attr(DIAG_A_PAGE), page)) {
    // The page of the diagram's printer, else of the default printer.
    bd_value printer = read(diagram, fmt);
    // Record 0 stands for no printer. The default printer, once found, is written into the diagram
    // so that the page size and the stored printer belong together.
    int32_t record = printer.null1 ? 0 : int32_t(printer.h1());
    if (!record) {
      prn_default(&record);
      if (record) {
        bd_value v = bd_value_null(type_of(fmt));
        v.null1 = 0;
        v.set_h1(uint32_t(record));
        write(diagram, fmt, v);
      }
    }
    geo_point size{DIAG_UNKNOWN_PAGE_W, DIAG_UNKNOWN_PAGE_H};
    if (record) prn_page_size(record, &size);
    // A printer that reports an empty or negative size is treated like one that reports none.
    if (size.x <= 0 || size.y <= 0) size = geo_point{DIAG_UNKNOWN_PAGE_W, DIAG_UNKNOWN_PAGE_H};
    write(diagram, attr(DIAG_A_PAGE), pair_value(attr(DIAG_A_PAGE), size.x, size.y));
  }
  int32_t pair[2];
  // The pair serves as a probe and its contents are not used. A stored pair with a part at or
  // below 0 fails the test too and is replaced by 1 x 1.
  if (!read_pair(diagram, attr(DIAG_A_NB_PAGE), pair))
    write(diagram, attr(DIAG_A_NB_PAGE), pair_value(attr(DIAG_A_NB_PAGE), 1, 1));
  if (!read_pair(diagram, attr(DIAG_A_ZOOM), pair))
    write(diagram, attr(DIAG_A_ZOOM), pair_value(attr(DIAG_A_ZOOM), 1, 1));
  // Needed before the port is computed, as it puts a client size into a context that has no
  // window.
  diag_context_geometry(h);
  // A new port starts at the sheet's top-left corner; a stored one keeps
  // its corner (a model opened again shows what it showed).
  geo_rect old{};
  if (read_rect(diagram, attr(DIAG_A_PORT), &old)) {
    diag_set_port(h, nullptr);
  } else {
    // A rectangle of the client's size at the corner, used as the centre. With a client of 10000 x
    // 8000 at 2/1 the port is 20000 x 16000, its left edge falls at -5000 and its top at 4000, and
    // the move inside the bounds brings both to 0.
    geo_rect corner{0, -at(h)->client[1], at(h)->client[0], 0};
    diag_set_port(h, &corner);
  }
  // Cleared before the transaction ends, because shown_context passes over a context whose layout
  // is still pending.
  at(h)->layout_pending = 0;
  bd_tx_end();
  // Repeated because watchers may have changed the zoom or the pages while the transaction ended.
  diag_context_geometry(h);
  diag_apply_port(h, nullptr, 1, 1);
}

// ---- Scrolling and zoom commands ----------------------------------------------------

void diag_window_scroll(mm_handle h, const fm_message *msg) {
  diag_context *c = at(h);
  if (!c->window || !c->dc || c->layout_pending) return;
  int32_t dc = int32_t(c->dc);
  int16_t bar = msg->scroll.item, cmd = msg->scroll.cmd;
  if (cmd == 4) return;  // thumb tracking: only the release scrolls
  int32_t zoom[2] = {c->zoom[0], c->zoom[1]};
  int32_t size[2];
  fw_get_client_size(c->window, size);
  // A line step covers the same distance on the screen at any zoom: 2000 at 1/1, 6000 at 3/1.
  int32_t step = clamp32(int64_t(2000) * zoom[0] / zoom[1]);
  geo_rect port{};
  bd_value diagram = c->diagram;
  if (!read_rect(diagram, attr(DIAG_A_PORT), &port)) return;
  int32_t dx = 0, dy = 0;
  bool horizontal = bar == 1;
  // Commands 0 and 1 move by a line and 2 and 3 by the client size, back and forward; 5 is the
  // released thumb. Vertical signs are reversed because moving up the sheet raises y.
  switch (cmd) {
    case 0:
      (horizontal ? dx : dy) = horizontal ? -step : step;
      break;
    case 1:
      (horizontal ? dx : dy) = horizontal ? step : -step;
      break;
    case 2:
      (horizontal ? dx : dy) = horizontal ? -size[0] : size[1];
      break;
    case 3:
      (horizontal ? dx : dy) = horizontal ? size[0] : -size[1];
      break;
    case 5: {
      int32_t current = 0;
      fw_get_scroll_pos(c->window, bar, &current);
      if (horizontal)
        dx = msg->scroll.pos - current;
      else
        dy = current - msg->scroll.pos;
      break;
    }
    default:
      return;
  }
  geo_point offset{dx, dy};
  // The offset is rounded to whole device units so that the contents can later be scrolled by the
  // same amount without a seam.
  gfx_round_to_device(dc, &offset);
  geo_rect shown{};
  gfx_get_window(dc, &shown);
  c = at(h);
  geo_rect_offset(&port, offset.x, offset.y);
  // The bounds take in what is shown now as well as the sheet, so a port larger than the sheet
  // still fits inside them.
  geo_rect bounds{0, std::min(c->drawing.y_min, shown.y_min), std::max(c->drawing.x_max, shown.x_max), 0};
  geo_rect_move_inside(&port, &bounds);
  bd_db_select(c->model);
  bd_tx_begin();
  write(diagram, attr(DIAG_A_PORT), rect_value(attr(DIAG_A_PORT), port));
  bd_tx_end();
}

// Decides from the zoom, fit and flags cached by the last diag_context_geometry, then writes just
// the zoom. The watchers correct it against the fit, compute the port and redraw. A disabled
// command or an unknown role returns 0 and opens no transaction.
int16_t diag_zoom_command(mm_handle h, int16_t role) {
  diag_context *c = at(h);
  int32_t r[2] = {c->zoom[0], c->zoom[1]};
  int32_t fit[2] = {c->fit[0], c->fit[1]};
  switch (role) {
    case DIAG_ROLE_NORMAL_SIZE:
      if (c->enlarge_disabled) return 0;
      r[0] = r[1] = 1;
      break;
    case DIAG_ROLE_ENLARGE: {
      if (c->enlarge_disabled) return 0;
      if (c->reduce_disabled) {
        // Leaving the fit ratio, the zoom first goes up to a power of two and is then halved, so
        // further steps land on powers of two: a fit of 3/1 becomes 4 and then 2/1, and 5/1
        // becomes 8 and then 4/1.
        int32_t ceil = diag_ratio_ceiling(r), p = 1;
        while (p < ceil && p < (1 << 30)) p <<= 1;
        r[0] = p;
        r[1] = 1;
      }
      r[0] /= 2;
      if (r[0] == 0) r[0] = 1;
      break;
    }
    case DIAG_ROLE_REDUCE: {
      if (c->reduce_disabled) return 0;
      r[0] = clamp32(int64_t(r[0]) * 2);
      // Doubling stops at the fit: from 2/1 with a fit of 3/1, 4 would pass it, so the result is
      // 3/1.
      if (diag_ratio_ceiling(fit) <= diag_ratio_ceiling(r)) r[0] = fit[0], r[1] = fit[1];
      break;
    }
    case DIAG_ROLE_REDUCE_TO_FIT:
      if (c->reduce_disabled) return 0;
      r[0] = fit[0], r[1] = fit[1];
      break;
    default:
      return 0;
  }
  diag_ratio_reduce(r);
  bd_value diagram = c->diagram;
  bd_db_select(c->model);
  bd_tx_begin();
  write(diagram, attr(DIAG_A_ZOOM), pair_value(attr(DIAG_A_ZOOM), r[0], r[1]));
  bd_tx_end();
  return 1;
}

// ---- Extents and pages ---------------------------------------------------------------

int16_t diag_selection_extent(mm_handle h, geo_rect *out, int16_t mode) {
  *out = geo_rect{0, 0, 0, 0};
  bd_value diagram = at(h)->diagram, rep, surf;
  qp_cursor_guard cur(qp_open(diag_query(mode == 1 ? DIAG_Q_SELECTED_RECTS : DIAG_Q_RECTS), &diagram, &rep, &surf));
  int16_t n = 0;
  while (cur.next()) {
    geo_rect r = diag_rect_of(&surf);
    // The first rectangle replaces the zero one instead of being joined to it; otherwise the
    // extent would always reach to the origin.
    if (n++ == 0)
      *out = r;
    else
      geo_rect_union(out, out, &r);
  }
  return n;
}

void diag_fit_pages(mm_handle h, const int32_t old_page[2], const int32_t new_page[2]) {
  if (old_page[0] <= 0 || old_page[1] <= 0 || new_page[0] <= 0 || new_page[1] <= 0) return;
  geo_rect extent{};
  if (!diag_selection_extent(h, &extent, 2)) return;
  bd_value diagram = at(h)->diagram;
  int32_t pages[2] = {1, 1};
  read_pair(diagram, attr(DIAG_A_NB_PAGE), pages);
  // Compares just the right and bottom edges, because the sheet starts at the origin. Contents
  // that still fit leave the page count alone, even when fewer pages would do.
  if (int64_t(pages[0]) * new_page[0] >= extent.x_max && int64_t(pages[1]) * new_page[1] >= -int64_t(extent.y_min))
    return;
  // The new pages cover what the old pages covered.
  int32_t across[2] = {clamp32(int64_t(pages[0]) * old_page[0]), new_page[0]};
  int32_t down[2] = {clamp32(int64_t(pages[1]) * old_page[1]), new_page[1]};
  write(diagram, attr(DIAG_A_NB_PAGE),
        pair_value(attr(DIAG_A_NB_PAGE), std::max(diag_ratio_ceiling(across), 1), std::max(diag_ratio_ceiling(down), 1)));
}

// ---- Watchers -----------------------------------------------------------------------

namespace {

// Handles of the installed watchers; 0 means not installed.
uint32_t g_layout = 0, g_view_commit = 0, g_view_after = 0, g_place = 0, g_page = 0;

// During the commit: a new page size raises the pages when the contents
// would no longer fit.
void page_watch(bd_watch_event *e) {
  if (!e->attribute || e->status != 3 || !e->values) return;
  bd_value old;
  bd_value_take_original(&old, &e->values[0]);
  // A page set for the first time, or cleared, has no old area to preserve.
  if (e->values[0].null1 || old.null1) return;
  bd_value occ = e->walk->occurrence;
  // Looks the context up directly instead of through shown_context, so the pages are raised even
  // when the diagram has no window or has not been laid out.
  mm_handle h = diag_context_find(&occ);
  if (!h) return;
  int32_t now[2], before[2];
  std::memcpy(now, e->values[0].data1, sizeof now);
  std::memcpy(before, old.data1, sizeof before);
  diag_fit_pages(h, before, now);
}

// The context of a watched diagram that has a laid-out window, or 0.
mm_handle shown_context(bd_watch_event *e) {
  bd_value occ = e->walk->occurrence;
  mm_handle h = diag_context_find(&occ);
  if (!h || at(h)->layout_pending || !at(h)->window) return 0;
  return h;
}

// During the commit: a change of the pages, the page, the place or the zoom
// keeps a fitted window fitted, brings a window reduced beyond the fit back
// to it, and computes the port again.
void layout_watch(bd_watch_event *e) {
  // The port is this watcher's own output, so a change of it must not start the computation again.
  if (!e->attribute || e->attribute == attr(DIAG_A_PORT) || e->status != 3) return;
  mm_handle h = shown_context(e);
  if (!h) return;
  bd_value diagram = at(h)->diagram;
  int32_t page[2], pages[2], zoom[2];
  diag_read_page_settings(&diagram, page, pages, zoom);
  int32_t client[2];
  std::memcpy(client, at(h)->client, sizeof client);
  int32_t fit[2];
  diag_fit_ratio(fit, page, pages, client);
  bool zoom_changed = e->attribute == attr(DIAG_A_ZOOM);
  int32_t fz = diag_ratio_ceiling(fit), zz = diag_ratio_ceiling(zoom);
  // A fitted window follows the fit: at 3/1, when the fit grows to 5/1, the zoom becomes 5/1,
  // while a window at 2/1 stays there. A zoom of 4/1 with a fit of 3/1 is brought back to 3/1. The
  // flag is ignored when the zoom itself changed, or no command could leave the fit. The last test
  // keeps a repeated run from writing again.
  if (((at(h)->reduce_disabled && !zoom_changed) || zz >= fz) && !same_ratio(fit, zoom)) {
    write(diagram, attr(DIAG_A_ZOOM), pair_value(attr(DIAG_A_ZOOM), fit[0], fit[1]));
    zoom[0] = fit[0], zoom[1] = fit[1];
    zoom_changed = true;
  }
  std::memcpy(at(h)->zoom, zoom, sizeof zoom);
  // A new zoom centres the port on the selection, when there is one;
  // otherwise the port keeps its top-left corner.
  geo_rect selection{};
  if (zoom_changed && diag_selection_extent(h, &selection, 1) > 0)
    diag_set_port(h, &selection);
  else
    diag_set_port(h, nullptr);
}

// During and after the commit (undo and redo too): the context follows the
// diagram, and after the commit the window shows the port.
void view_watch(bd_watch_event *e) {
  if (!e->attribute || e->status != 3) return;
  mm_handle h = shown_context(e);
  if (!h) return;
  diag_context_geometry(h);
  bool after = !(e->code & BD_WATCH_COMMIT_PHASE);
  geo_rect old{}, *old_port = nullptr;
  bool only_port = e->attribute == attr(DIAG_A_PORT);
  if (only_port && e->values) {
    bd_value before;
    // The previous port lets diag_apply_port scroll by the difference. Without it the pointer
    // stays null and the window is redrawn whole.
    bd_value_take_original(&before, &e->values[0]);
    if (!before.null1) {
      std::memcpy(&old, before.data1, sizeof old);
      old_port = &old;
    }
  }
  diag_apply_port(h, old_port, only_port ? 0 : 1, after ? 1 : 0);
}

// After the commit (undo and redo too): the window goes to the diagram's
// place; undo and redo also give the context the client of the port they
// restored, so that the port is shown as it was.
void place_watch(bd_watch_event *e) {
  if (!e->attribute || e->status != 3) return;
  mm_handle h = shown_context(e);
  if (!h) return;
  bd_value diagram = at(h)->diagram;
  geo_rect pos{};
  if (!read_rect(diagram, attr(DIAG_A_POS), &pos)) return;
  bd_value st = read(diagram, attr(DIAG_A_POS_ETAT));
  int16_t state = st.null1 ? 0 : int16_t(bd_rd16(st.data1, 0));
  bool replay = bd_replay_mode == 2 || bd_replay_mode == 3;
  if (replay) {
    geo_rect port{};
    int32_t zoom[2] = {at(h)->zoom[0], at(h)->zoom[1]};
    if (read_rect(diagram, attr(DIAG_A_PORT), &port) && zoom[0] > 0) {
      // The inverse of the computation in diag_set_port: a port 20000 wide at 2/1 came from a
      // client of 10000.
      at(h)->client[0] = clamp32((int64_t(port.x_max) - port.x_min) * zoom[1] / zoom[0]);
      at(h)->client[1] = clamp32((int64_t(port.y_max) - port.y_min) * zoom[1] / zoom[0]);
    }
  }
  HWND w = at(h)->window;
  geo_rect now{};
  int16_t now_state = 0;
  fw_get_rect(w, 0, &now, &now_state);
  // When the window is already in place, for instance because its own move was what got stored, it
  // is not moved again.
  if (geo_rect_equal(&now, &pos) && now_state == state) return;
  int16_t flags = FW_PLACE_RECT | FW_PLACE_INSIDE;
  if (state == FW_STATE_MAXIMISED) flags |= FW_PLACE_MAXIMISE;
  if (state == FW_STATE_MINIMISED) flags |= FW_PLACE_MINIMISE;
  fw_set_rect(w, flags, 0, &pos);
}

}  // namespace

// The attribute numbers are read from the schema here, so it must be filled first. Run
// diag_zoom_watch_remove before installing again, because the handles are overwritten.
void diag_zoom_watch_install() {
  static uint32_t layout_attrs[5], view_attrs[6];
  const int l[] = {DIAG_A_NB_PAGE, DIAG_A_PAGE, DIAG_A_POS, DIAG_A_POS_ETAT, DIAG_A_ZOOM};
  for (int i = 0; i < 5; ++i) layout_attrs[i] = attr(l[i]);
  // The port is in this list but not in the layout one: the view must follow a scroll, while the
  // layout must not recompute the port because of it.
  const int v[] = {DIAG_A_NB_PAGE, DIAG_A_PAGE, DIAG_A_ZOOM, DIAG_A_POS, DIAG_A_POS_ETAT, DIAG_A_PORT};
  for (int i = 0; i < 6; ++i) view_attrs[i] = attr(v[i]);
  bd_watch_parts lp;
  lp.attributes = layout_attrs;
  g_layout = bd_watch_create(BD_WATCH_VALUE | BD_WATCH_COMMIT_PHASE | BD_WATCH_INSERT_ATTRS |
                                 BD_WATCH_ATTR_LIST,
                             layout_watch, lp);
  bd_watch_parts vp;
  vp.attributes = view_attrs;
  g_view_commit = bd_watch_create(BD_WATCH_VALUE | BD_WATCH_COMMIT_PHASE | BD_WATCH_INSERT_ATTRS |
                                      BD_WATCH_ATTR_LIST,
                                  view_watch, vp);
  // The same function and attributes as the previous watcher without the commit phase, which gives
  // the run that paints.
  g_view_after = bd_watch_create(BD_WATCH_VALUE | BD_WATCH_INSERT_ATTRS | BD_WATCH_ATTR_LIST,
                                 view_watch, vp);
  static uint32_t place_attrs[2];
  place_attrs[0] = attr(DIAG_A_POS);
  place_attrs[1] = attr(DIAG_A_POS_ETAT);
  bd_watch_parts pp;
  pp.attributes = place_attrs;
  g_place = bd_watch_create(BD_WATCH_VALUE | BD_WATCH_INSERT_ATTRS | BD_WATCH_ATTR_LIST, place_watch, pp);
  static uint32_t page_attrs[1];
  page_attrs[0] = attr(DIAG_A_PAGE);
  bd_watch_parts gp;
  gp.attributes = page_attrs;
  g_page = bd_watch_create(BD_WATCH_VALUE | BD_WATCH_COMMIT_PHASE | BD_WATCH_INSERT_ATTRS | BD_WATCH_ATTR_LIST,
                           page_watch, gp);
}

// Each handle is set to 0 once deleted, so a second call or a call before installation does
// nothing.
void diag_zoom_watch_remove() {
  for (uint32_t *w : {&g_layout, &g_view_commit, &g_view_after, &g_place, &g_page}) {
    if (*w) bd_watch_delete(*w);
    *w = 0;
  }
}
