// The two mouse trackers of boxes: resizing through a handle and moving a
// rectangle, with not-xor grey feedback (drawn twice, it is gone).
#include <algorithm>
#include <cstdlib>

#include "base/gfx_draw.h"
#include "framework/fw_scroll.h"
#include "presentation/diag_box.h"

namespace {

// Drawing the same rectangle a second time restores the pixels, so each caller must erase with
// exactly the rectangle it last drew. The state is pushed and popped to leave the context's
// colour, mode and pen as they were.
void outline(int32_t dc, const geo_rect &r) {
  if (!dc) return;
  gfx_push_state(dc);
  gfx_color g;
  gfx_color_set(&g, DIAG_FEEDBACK_GREY, DIAG_FEEDBACK_GREY, DIAG_FEEDBACK_GREY);
  gfx_set_color(dc, &g);
  gfx_set_draw_mode(dc, GFX_MODE_NOT_XOR);
  gfx_set_pen_width(dc, 0);
  gfx_frame_rect(dc, &r);
  gfx_pop_state(dc);
}

// A side dragged past its opposite swaps with it: x from 0 to -30 becomes -30 to 0.
geo_rect normalised(const geo_rect &r) {
  return {std::min(r.x_min, r.x_max), std::min(r.y_min, r.y_max), std::max(r.x_min, r.x_max),
          std::max(r.y_min, r.y_max)};
}

geo_rect clipped(const geo_rect &r, const geo_rect &area) {
  geo_rect c{std::max(r.x_min, area.x_min), std::max(r.y_min, area.y_min), std::min(r.x_max, area.x_max),
             std::min(r.y_max, area.y_max)};
  // Without overlap the result collapses to zero width at x_min instead of turning inside out:
  // 10..20 against an area of 30..40 gives 30..30.
  if (c.x_max < c.x_min) c.x_max = c.x_min;
  if (c.y_max < c.y_min) c.y_max = c.y_min;
  return c;
}

// The box tracker's record.
struct box_track {
  int32_t dc;
  geo_rect area;
  // Follows the mouse without clipping or sorting, so a side that left the area or crossed its
  // opposite comes back in step with the mouse. Only shown is clipped.
  geo_rect accumulated;
  geo_point last;
  geo_point mouse;
  geo_rect shown;
  int16_t handle;
  int16_t cancelled;
};

// A nonzero result ends the tracking. Start, end and escape are compared as whole values, the rest
// as bits. Each move erases the old outline first and draws the new one after shown has changed;
// the end call erases the last one.
int16_t box_step(int16_t flags, void *context) {
  auto *t = static_cast<box_track *>(context);
  if (flags == FW_TRACK_START) {
    t->cancelled = 0;
    outline(t->dc, t->shown);
    return 0;
  }
  if (flags == FW_TRACK_END) {
    outline(t->dc, t->shown);
    return 0;
  }
  if (flags == FW_TRACK_ESCAPE) {
    t->cancelled = 1;
    return 1;
  }
  if (flags & FW_TRACK_BUTTON) return (flags & FW_TRACK_LEFT_UP) ? 1 : 0;
  if ((flags & FW_TRACK_LEFT_DOWN) && (flags & FW_TRACK_ERASE)) {
    outline(t->dc, t->shown);
  } else if ((flags & FW_TRACK_LEFT_DOWN) && (flags & FW_TRACK_DRAW)) {
    // Only the movement since the previous draw is added, so last must be advanced each time or
    // the same distance would count twice.
    int32_t dx = t->mouse.x - t->last.x, dy = t->mouse.y - t->last.y;
    if (t->handle & DIAG_SIDE_LEFT) t->accumulated.x_min += dx;
    if (t->handle & DIAG_SIDE_RIGHT) t->accumulated.x_max += dx;
    if (t->handle & DIAG_SIDE_BOTTOM) t->accumulated.y_min += dy;
    if (t->handle & DIAG_SIDE_TOP) t->accumulated.y_max += dy;
    t->last = t->mouse;
    t->shown = clipped(normalised(t->accumulated), t->area);
    outline(t->dc, t->shown);
  }
  return 0;
}

// The move tracker's record.
struct move_track {
  int32_t dc;
  geo_point tolerance;
  int16_t moved;
  geo_rect area;
  const geo_rect *rect;
  geo_rect shown;
  geo_point start;
  geo_point mouse;
};

// The rectangle offset and moved inside the area keeping its size.
geo_rect offset_inside(const geo_rect &r, int32_t dx, int32_t dy, const geo_rect &area) {
  // Worked in 64 bits so that sums cannot overflow. The size is first cut to the area's, which
  // keeps the clamp's lower bound from passing its upper one. A rectangle 0..100 moved by 950 in
  // an area 0..1000 lands at 900..1000.
  int64_t w = std::min<int64_t>(int64_t(r.x_max) - r.x_min, int64_t(area.x_max) - area.x_min);
  int64_t h = std::min<int64_t>(int64_t(r.y_max) - r.y_min, int64_t(area.y_max) - area.y_min);
  int64_t x = int64_t(r.x_min) + dx, y = int64_t(r.y_min) + dy;
  x = std::clamp<int64_t>(x, area.x_min, area.x_max - w);
  y = std::clamp<int64_t>(y, area.y_min, area.y_max - h);
  return {int32_t(x), int32_t(y), int32_t(x + w), int32_t(y + h)};
}

int16_t move_step(int16_t flags, void *context) {
  auto *t = static_cast<move_track *>(context);
  if (flags == FW_TRACK_START) {
    t->moved = 0;
    if (t->rect) outline(t->dc, t->shown);
    return 0;
  }
  if (flags == FW_TRACK_END) {
    if (t->rect) outline(t->dc, t->shown);
    return 0;
  }
  if (flags == FW_TRACK_ESCAPE) {
    t->moved = 0;
    return 1;
  }
  if (flags & FW_TRACK_BUTTON) return (flags & FW_TRACK_LEFT_UP) ? 1 : 0;
  if (!(flags & FW_TRACK_LEFT_DOWN)) return 0;
  int64_t dx = int64_t(t->mouse.x) - t->start.x, dy = int64_t(t->mouse.y) - t->start.y;
  if (flags & FW_TRACK_ERASE) {
    // Once the mouse has gone as far as the tolerance in either direction the flag stays set, even
    // if the mouse returns to its start.
    if (!t->moved) t->moved = std::llabs(dx) >= t->tolerance.x || std::llabs(dy) >= t->tolerance.y;
  } else if ((flags & FW_TRACK_DRAW) && t->rect) {
    t->shown = offset_inside(*t->rect, int32_t(dx), int32_t(dy), t->area);
  }
  // One call serves both phases: on erase shown is still the old rectangle, on draw it has just
  // been replaced.
  if (t->rect && (flags & (FW_TRACK_ERASE | FW_TRACK_DRAW))) outline(t->dc, t->shown);
  return 0;
}

}  // namespace

int16_t diag_box_track(geo_rect *rect, uint16_t category, diag_action_mark_hit *a) {
  (void)category;
  box_track t{};
  t.dc = int32_t(a->dc);
  t.area = a->area;
  t.accumulated = t.shown = *rect;
  t.last = t.mouse = geo_point{a->x, a->y};
  t.handle = a->handle;
  fw_track_mouse(a->window, &t.mouse, box_step, &t);
  // A flat result is widened to the tolerance, keeping y_max here and x_min below: y 300..300 with
  // a tolerance of 20 becomes 280..300.
  if (t.shown.y_min == t.shown.y_max) t.shown.y_min = t.shown.y_max - a->tol_y;
  if (t.shown.x_max == t.shown.x_min) t.shown.x_max = t.shown.x_min + a->tol_x;
  *rect = t.shown;
  // The rectangle is written in either case, so the result alone tells a cancelled drag from a
  // finished one.
  return t.cancelled ? 0 : 1;
}

int16_t diag_move_track(HWND window, int32_t dc, const geo_rect *area, const geo_rect *rect,
                        const geo_point *start, const geo_point *tolerance, geo_point *offset) {
  move_track t{};
  t.dc = dc;
  t.tolerance = *tolerance;
  t.area = *area;
  t.rect = rect;
  if (rect) t.shown = *rect;
  t.start = t.mouse = *start;
  fw_track_mouse(window, &t.mouse, move_step, &t);
  // The offset is written only for a real move. With a rectangle it is the clamped distance: 900
  // in the case where the mouse went 950 but the area stopped it.
  if (t.moved) {
    if (rect)
      *offset = geo_point{t.shown.x_max - rect->x_max, t.shown.y_max - rect->y_max};
    else
      *offset = geo_point{t.mouse.x - t.start.x, t.mouse.y - t.start.y};
  }
  return t.moved;
}

void diag_grey_outline(int32_t dc, const geo_rect *r) {
  if (r) outline(dc, *r);
}
