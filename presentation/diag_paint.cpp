// Painting a diagram: surround, sheet, grid, page breaks, representations
// and selection marks.
#include "presentation/diag_paint.h"

#include <algorithm>
#include <cstring>

#include "base/gfx_draw.h"
#include "db/bd.h"
#include "framework/fw_cursor.h"
#include "presentation/diag_context.h"
#include "presentation/diag_print.h"
#include "presentation/diag_query.h"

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

const gfx_color kWhite{0xFFFF, 0xFFFF, 0xFFFF};

// A colour value, or the default for NULL.
gfx_color colour_of(const bd_value &v, const gfx_color &fallback) {
  if (v.null1) return fallback;
  gfx_color c{};
  std::memcpy(&c, v.data1, sizeof c);
  return c;
}

// The draw pass (query 1, in drawing order) or the marks pass (query 2,
// selected representations): each row's role method gets the action.
void representations(mm_handle h, const geo_rect *rect, bool marks) {
  // The methods are given the context's address: pinned while they draw.
  diag_context_pin pinned(h);
  bd_value ctx = diag_ctx_value(h), diagram = at(h)->diagram, area = diag_rect_value(*rect);
  bd_value rep, surf, outlined, colour, back, text, role;
  qp_cursor_guard cur(qp_open(diag_query(marks ? DIAG_Q_DRAW_SELECTED : DIAG_Q_DRAW), &ctx, &diagram,
                              &area, &rep, &surf, &outlined, &colour, &back, &text, &role));
  while (cur.next()) {
    geo_rect r = diag_rect_of(&surf);
    int16_t flag = outlined.null1 ? 0 : int16_t(bd_rd16(outlined.data1, 0));
    diag_context *c = at(h);
    uint32_t relation = diag_role_relation(&role);
    if (!relation) continue;
    if (marks) {
      diag_action_marks a{DIAG_ACT_MARKS, c->dc, &r, &flag, c->tolerance[0], c->tolerance[1], c};
      diag_call_method(relation, &role, reinterpret_cast<diag_action *>(&a));
    } else {
      gfx_color fg = colour_of(colour, kBlack), bg = colour_of(back, kWhite), tx = colour_of(text, kBlack);
      diag_action_draw a{DIAG_ACT_DRAW, c->dc, &r, &fg, &bg, &tx, &flag, c};
      diag_call_method(relation, &role, reinterpret_cast<diag_action *>(&a));
    }
  }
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
  // While the context prints, its drawing context is the printer's: the
  // window is painted when the context is its own again.
  if (h == diag_printing_context) return;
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
    representations(h, rect, false);
    representations(h, rect, true);
  });
  cursor_set(&before);
  if (previous && previous != bd_db_current()) bd_db_select(previous);
  if (code) err_raise(code);
}
