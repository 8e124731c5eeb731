// Painting a diagram: surround, sheet, grid, page breaks, representations
// and selection marks.
#include "presentation/diag_paint.h"

#include <algorithm>

#include "base/gfx_draw.h"
#include "db/bd.h"
#include "framework/fw_cursor.h"

namespace {

diag_context *at(mm_handle h) { return static_cast<diag_context *>(mm_deref(h, 0)); }

const gfx_color kLightGrey{0xC000, 0xC000, 0xC000};
const gfx_color kBlack{0, 0, 0};

// The first multiple of step above from (step > 0).
int64_t first_multiple_above(int64_t from, int64_t step) {
  int64_t k = from / step;
  if (k * step <= from) ++k;
  return std::max<int64_t>(k, 1) * step;
}

}  // namespace

void diag_draw_grid(mm_handle h, int32_t sx, int32_t sy, const geo_rect *clip) {
  diag_context *c = at(h);
  const int32_t dc = int32_t(c->dc);
  const geo_rect d = c->drawing;
  if (sx > 0) {
    int64_t lo = clip ? int64_t(clip->x_min) - 1 : 0;
    int64_t hi = clip ? std::min<int64_t>(d.x_max, int64_t(clip->x_max) + 1) : d.x_max;
    for (int64_t x = first_multiple_above(std::max<int64_t>(lo, 0), sx); x < hi && x < d.x_max; x += sx) {
      geo_point a{int32_t(x), d.y_max}, b{int32_t(x), d.y_min};
      gfx_line(dc, &a, &b);
    }
  }
  if (sy > 0) {
    // Downwards from -sy: the multiples of sy below the top edge.
    int64_t top = clip ? std::min<int64_t>(0, int64_t(clip->y_max) + 1) : 0;
    int64_t bottom = clip ? std::max<int64_t>(d.y_min, int64_t(clip->y_min) - 1) : d.y_min;
    int64_t k = std::max<int64_t>(1, -top / sy);
    for (int64_t y = -k * sy; y > bottom && y > d.y_min; y -= sy) {
      if (y >= 0) continue;
      geo_point a{d.x_max, int32_t(y)}, b{d.x_min, int32_t(y)};
      gfx_line(dc, &a, &b);
    }
  }
}

void diag_paint(mm_handle h, const geo_rect *rect) {
  diag_context *c = at(h);
  if (c->layout_pending || !c->dc || c->dropped) return;
  const int32_t dc = int32_t(c->dc);
  uint32_t previous = bd_db_current();
  if (c->model && previous != c->model) bd_db_select(c->model);
  HCURSOR before = 0;
  cursor_get(&before);
  cursor_set(&fw_cursor_wait);
  gfx_color colour{}, back{};
  gfx_get_color(dc, &colour);
  gfx_get_back_color(dc, &back);
  err_code code = err_protect([&] {
    geo_rect w{};
    gfx_get_window(dc, &w);
    geo_rect d = at(h)->drawing;
    // Right of and below the sheet, with a margin.
    gfx_set_color(dc, &kLightGrey);
    geo_rect right{d.x_max - 1000, w.y_min - 1000, w.x_max + 1000, w.y_max};
    geo_rect below{w.x_min, w.y_min - 1000, w.x_max + 1000, d.y_min};
    gfx_fill_rect(dc, &right);
    gfx_fill_rect(dc, &below);
    gfx_set_color(dc, &back);
    gfx_fill_rect(dc, &d);
    if (at(h)->grid_shown) {
      gfx_set_color(dc, &kLightGrey);
      diag_draw_grid(h, at(h)->grid[0], at(h)->grid[1], rect);
    }
    if (at(h)->page_breaks_shown) {
      gfx_set_color(dc, &kBlack);
      diag_draw_grid(h, at(h)->page[0], at(h)->page[1], rect);
    }
    gfx_set_color(dc, &colour);
  });
  cursor_set(&before);
  if (previous && previous != bd_db_current()) bd_db_select(previous);
  if (code) err_raise(code);
}
