// The box method: outlines, handles, handle hits; grid snapping; units.
#include "presentation/diag_box.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "base/gfx_draw.h"
#include "db/schema_access.h"

using namespace schema_col;

namespace {

void grey(gfx_color *c) { gfx_color_set(c, DIAG_FEEDBACK_GREY, DIAG_FEEDBACK_GREY, DIAG_FEEDBACK_GREY); }

}  // namespace

// ---- Drawing ------------------------------------------------------------------------

void diag_box_draw(uint16_t category, const diag_action_draw *a) {
  // The colour and pen set below last only until gfx_pop_state, so the caller's drawing state is
  // unchanged afterwards. A missing colour or outlined flag leaves the current setting in use.
  int32_t dc = int32_t(a->dc);
  if (!dc || !a->rect) return;
  gfx_push_state(dc);
  if (a->colour) gfx_set_color(dc, a->colour);
  if (a->outlined && *a->outlined) gfx_set_pen_width(dc, DIAG_OUTLINE_PEN);
  // The mask drops the no-handles bit, so category 6 draws the same ellipse as 2. Shape 0 draws
  // nothing.
  switch (category & 3) {
    case DIAG_BOX_RECTANGLE:
      gfx_frame_rect(dc, a->rect);
      break;
    case DIAG_BOX_ELLIPSE:
      gfx_frame_ellipse(dc, a->rect);
      break;
    case DIAG_BOX_ROUNDED:
      gfx_frame_round_rect(dc, a->rect, DIAG_ROUNDED_CORNER, DIAG_ROUNDED_CORNER);
      break;
    default:
      break;
  }
  gfx_pop_state(dc);
}

void diag_box_draw_handles(uint16_t category, const diag_action_marks *a) {
  int32_t dc = int32_t(a->dc);
  if (!dc || !a->rect) return;
  const geo_rect &r = *a->rect;
  gfx_push_state(dc);
  // A box without handles shows its selection as a grey not-xor frame in place of the marks, so
  // drawing it a second time erases it.
  if (category & DIAG_BOX_NO_HANDLES) {
    gfx_color g;
    grey(&g);
    gfx_set_color(dc, &g);
    gfx_set_draw_mode(dc, GFX_MODE_NOT_XOR);
    gfx_frame_rect(dc, &r);
  } else {
    // Index 2 of each array is the midpoint. The 3 x 3 loop therefore gives four corners and four
    // side middles, and skips (2, 2), the centre.
    int32_t xs[3] = {r.x_min, r.x_max, (r.x_min + r.x_max) / 2};
    int32_t ys[3] = {r.y_min, r.y_max, (r.y_min + r.y_max) / 2};
    geo_point half{a->half_width, a->half_height};
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) {
        if (i == 2 && j == 2) continue;
        geo_point p{xs[i], ys[j]};
        geo_rect box;
        gfx_box_around_point(dc, &half, &p, &box);
        gfx_invert_rect(dc, &box);
      }
  }
  gfx_pop_state(dc);
}

// ---- Handle hits --------------------------------------------------------------------

geo_rect diag_handle_box(const geo_rect &r, int16_t code, int32_t tx, int32_t ty) {
  const int32_t in = DIAG_HANDLE_INSET;
  geo_rect b{};
  // A box reaches the tolerance outward and the tolerance plus the inset inward. With x from 0 to
  // 1000 and tx 10 the width is 47: the left box spans -10 to 37, the right one 963 to 1010. A
  // code with neither horizontal side averages the two starts, giving 476 to 523.
  int32_t w = 2 * tx + in, h = 2 * ty + in;
  if (code & DIAG_SIDE_LEFT)
    b.x_min = r.x_min - tx;
  else if (code & DIAG_SIDE_RIGHT)
    b.x_min = r.x_max - tx - in;
  else
    b.x_min = (r.x_min - tx + r.x_max - tx - in) / 2;
  if (code & DIAG_SIDE_BOTTOM)
    b.y_min = r.y_min - ty;
  else if (code & DIAG_SIDE_TOP)
    b.y_min = r.y_max - ty - in;
  else
    b.y_min = (r.y_max - ty - in + r.y_min - ty) / 2;
  b.x_max = b.x_min + w;
  b.y_max = b.y_min + h;
  return b;
}

int16_t diag_box_hit_handles(uint16_t category, diag_action_mark_hit *a) {
  if ((category & DIAG_BOX_NO_HANDLES) || !a->rect) return 0;
  // The first match wins, so where boxes overlap on a small rectangle the top middle (8) is taken
  // before the bottom middle (2), and the top corners (9, 12) come last. The handle field is
  // written only on a hit.
  static const int16_t order[8] = {8, 2, 3, 6, 4, 1, 9, 12};
  for (int16_t code : order) {
    geo_rect b = diag_handle_box(*a->rect, code, a->tol_x, a->tol_y);
    if (a->x >= b.x_min && a->x <= b.x_max && a->y >= b.y_min && a->y <= b.y_max) {
      a->handle = code;
      return 1;
    }
  }
  return 0;
}

// ---- The method ---------------------------------------------------------------------

int16_t diag_box_method(bd_value *occ, uint32_t rect_attr, uint16_t category, diag_action *action) {
  // Relation-wide actions come without an occurrence and are declined here. The casts below rely
  // on every action record starting with its code.
  if (!occ) return 0;
  switch (action->code) {
    case DIAG_ACT_DRAW:
      diag_box_draw(category, reinterpret_cast<diag_action_draw *>(action));
      return 1;
    case DIAG_ACT_MARKS:
      diag_box_draw_handles(category, reinterpret_cast<diag_action_marks *>(action));
      return 1;
    case DIAG_ACT_HIT:  // the query's rectangle test already decided
      return 1;
    case DIAG_ACT_MARK_HIT:
      return diag_box_hit_handles(category, reinterpret_cast<diag_action_mark_hit *>(action));
    case DIAG_ACT_MARK_DRAG: {
      auto *a = reinterpret_cast<diag_action_mark_hit *>(action);
      if (!a->rect || !a->rep || (category & DIAG_BOX_NO_HANDLES)) return 1;
      // Tracking works on a copy, so a cancelled drag writes nothing to the database, yet the
      // action still counts as handled.
      geo_rect r = *a->rect;
      if (diag_box_track(&r, category, a)) {
        bd_value v;
        v.domain = sc32(rect_attr, ATTR::pmtype);
        v.null1 = 0;
        std::memcpy(v.data1, &r, sizeof r);
        bd_value rep = *a->rep;
        // The new rectangle is stored in a transaction of its own, opened only once the mouse
        // tracking has succeeded.
        bd_tx_begin();
        bd_call_modifier(&rep, rect_attr, &v);
        bd_tx_end();
      }
      return 1;
    }
    case DIAG_ACT_TRANSLATE:
    case DIAG_ACT_MAY_HIDE:
    case DIAG_ACT_SELECT_ALL:
      return 1;
    default:
      return 0;
  }
}

// ---- Grid and units -----------------------------------------------------------------

int32_t diag_saturate_i32(double v) {
  // NaN must go first: it fails both range comparisons below and would reach the integer cast,
  // which is undefined for it.
  if (std::isnan(v)) return 0;
  v = std::trunc(v);
  if (v >= double(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
  if (v <= double(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
  return int32_t(v);
}

void diag_snap_rect(int32_t gx, int32_t gy, geo_rect *r) {
  // A spacing at or below 0 (a damaged value) does not snap.
  if (gx <= 0 || gy <= 0) return;
  // The left and top edges choose the grid lines. With a spacing of 100, a left of 260 gives
  // trunc(3.1) = 3, so 300, and a top of -260 gives trunc(-3.1) = -3, so -300. The products are
  // 64-bit because a cell number times the spacing can exceed 32 bits.
  int64_t left = int64_t(gx) * diag_saturate_i32(double(r->x_min) / gx + 0.5);
  int64_t top = int64_t(gy) * diag_saturate_i32(double(r->y_max) / gy - 0.5);
  int32_t nl = diag_saturate_i32(double(left)), nt = diag_saturate_i32(double(top));
  // The opposite edges move by the same offsets, which keeps the size unless an edge saturates:
  // left 260 to 300 takes a right of 500 to 540.
  int64_t dx = int64_t(nl) - r->x_min, dy = int64_t(nt) - r->y_max;
  r->x_min = nl;
  r->y_max = nt;
  r->x_max = diag_saturate_i32(double(r->x_max + dx));
  r->y_min = diag_saturate_i32(double(r->y_min + dy));
}

// 2.5 cm becomes 2500 and 1 inch 2540. For another unit *out keeps its old value, so the caller
// must have set it.
void diag_to_internal_units(int32_t *out, double length, int16_t unit) {
  if (unit == DIAG_UNIT_CM)
    *out = diag_saturate_i32(length * 1000);
  else if (unit == DIAG_UNIT_INCH)
    *out = diag_saturate_i32(length * 2540);
}

// The inch factor is 1 / 2540, so 2540 internal units read back as 1 inch, to rounding.
void diag_from_internal_units(double *out, int32_t length, int16_t unit) {
  if (unit == DIAG_UNIT_CM)
    *out = length * 0.001;
  else if (unit == DIAG_UNIT_INCH)
    *out = length * 0.0003937007874015748;
}
