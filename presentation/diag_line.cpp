// Lines: points blocks, their geometry and the graphic behaviour of a line.
#include "presentation/diag_line.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "base/gfx_draw.h"
#include "base/tab.h"
#include "db/schema_access.h"
#include "framework/fw_scroll.h"
#include "presentation/diag.h"

using namespace schema_col;

namespace {

int64_t dist(int32_t a, int32_t b) { return std::llabs(int64_t(a) - int64_t(b)); }

// Within the tolerance box of q, edges included.
bool near_point(const diag_point &p, const diag_point &q, const geo_point *tol) {
  return dist(p.x, q.x) <= tol->x && dist(p.y, q.y) <= tol->y;
}

std::vector<diag_point> load(mm_handle block, uint16_t count) {
  std::vector<diag_point> v(count);
  if (count) std::memcpy(v.data(), mm_deref(block, 0), size_t(count) * sizeof(diag_point));
  return v;
}

// The block is resized to the points and holds them.
void store(mm_handle block, const std::vector<diag_point> &v) {
  uint32_t size = uint32_t(v.size() * sizeof(diag_point));
  if (mm_size(block) != size) mm_realloc(block, size, 0);
  if (size) std::memcpy(mm_deref(block, 1), v.data(), size);
}

// Whether segment k (points k, k + 1) runs along the pass's axis: equal y
// for the horizontal pass, equal x for the vertical one.
bool parallel(const std::vector<diag_point> &p, size_t k, bool horizontal) {
  return horizontal ? p[k].y == p[k + 1].y : p[k].x == p[k + 1].x;
}

void remove_loops(std::vector<diag_point> *pts, const geo_point *tol) {
  std::vector<diag_point> &p = *pts;
  size_t i = 1;
  while (i + 1 < p.size()) {
    size_t j = i + 1;
    while (j < p.size() && !near_point(p[j], p[i], tol)) ++j;
    if (j < p.size()) {
      p.erase(p.begin() + long(i) + 1, p.begin() + long(j) + 1);
      continue;  // point i again
    }
    ++i;
  }
}

void remove_detours(std::vector<diag_point> *pts, const geo_point *tol) {
  std::vector<diag_point> &p = *pts;
  for (int pass = 0; pass < 2; ++pass) {
    const bool horizontal = pass == 0;
    if (p.size() < 2) return;
    size_t k = (p.front().x == p.back().x && p.front().y == p.back().y) ? 1 : 0;
    while (k + 1 < p.size()) {
      bool merged = false;
      if (parallel(p, k, horizontal)) {
        int32_t lo_k = horizontal ? std::min(p[k].x, p[k + 1].x) : std::min(p[k].y, p[k + 1].y);
        int32_t hi_k = horizontal ? std::max(p[k].x, p[k + 1].x) : std::max(p[k].y, p[k + 1].y);
        for (size_t m = k + 1; m + 1 < p.size(); ++m) {
          if (!parallel(p, m, horizontal)) continue;
          bool close = horizontal ? dist(p[m].y, p[k].y) <= tol->y : dist(p[m].x, p[k].x) <= tol->x;
          if (!close) continue;
          int32_t lo_m = horizontal ? std::min(p[m].x, p[m + 1].x) : std::min(p[m].y, p[m + 1].y);
          int32_t hi_m = horizontal ? std::max(p[m].x, p[m + 1].x) : std::max(p[m].y, p[m + 1].y);
          if (lo_m > hi_k || lo_k > hi_m) continue;
          if (horizontal)
            p[k].y = p[m].y;
          else
            p[k].x = p[m].x;
          p.erase(p.begin() + long(k) + 1, p.begin() + long(m) + 1);
          merged = true;
          break;
        }
      }
      if (!merged) ++k;
    }
  }
}

}  // namespace

// ---- Points blocks ----------------------------------------------------------------

uint16_t diag_points_count(mm_handle block) {
  return block ? uint16_t(mm_size(block) / sizeof(diag_point)) : 0;
}

mm_handle diag_points_make(const diag_point *points, uint16_t count) {
  mm_handle h = mm_alloc(1, uint32_t(count) * sizeof(diag_point));
  if (count) std::memcpy(mm_deref(h, 1), points, size_t(count) * sizeof(diag_point));
  return h;
}

mm_handle diag_points_read(bd_value *occurrence, uint32_t points_attr, uint16_t *count) {
  bd_value v;
  bd_call_consulter(occurrence, points_attr, &v);
  mm_handle h = v.null1 ? 0 : v.h1();
  if (h) mm_addref(h);
  if (count) *count = diag_points_count(h);
  return h;
}

void diag_points_write(bd_value *occurrence, uint32_t points_attr, mm_handle block) {
  bd_value v = bd_value_null(sc32(points_attr, ATTR::pmtype));
  if (block) {
    v.null1 = 0;
    v.set_h1(block);
  }
  bd_call_modifier(occurrence, points_attr, &v);
}

mm_handle diag_points_unshare(mm_handle block) {
  if (!block || mm_refcount(block) <= 1) return block;
  mm_handle copy = mm_dup(block);
  mm_free(block, 0);
  return copy;
}

// ---- Geometry ---------------------------------------------------------------------

void diag_snap_to_axis(const diag_point *prev, diag_point *p) {
  if (dist(p->y, prev->y) >= dist(p->x, prev->x))
    p->x = prev->x;
  else
    p->y = prev->y;
}

void diag_points_orthogonal_vector(std::vector<diag_point> *points, const geo_point *tolerance) {
  std::vector<diag_point> &p = *points;
  if (p.size() < 2) return;
  p.insert(p.end() - 1, p.back());
  for (size_t i = 1; i + 1 < p.size(); ++i) diag_snap_to_axis(&p[i - 1], &p[i]);
  if (tolerance) remove_detours(points, tolerance);
}

void diag_points_clean_vector(std::vector<diag_point> *points, uint16_t category,
                              const geo_point *tolerance) {
  if (category & DIAG_LINE_ORTHOGONAL)
    remove_detours(points, tolerance);
  else
    remove_loops(points, tolerance);
}

uint16_t diag_points_orthogonal(mm_handle block, uint16_t count, const geo_point *tolerance) {
  if (count < 2) return count;
  std::vector<diag_point> p = load(block, count);
  diag_points_orthogonal_vector(&p, tolerance);
  store(block, p);
  return uint16_t(p.size());
}

uint16_t diag_points_clean(mm_handle block, uint16_t count, uint16_t category,
                           const geo_point *tolerance) {
  if (count < 2) return count;
  std::vector<diag_point> p = load(block, count);
  diag_points_clean_vector(&p, category, tolerance);
  store(block, p);
  return uint16_t(p.size());
}

void diag_polyline_centre_box(const diag_point *points, uint16_t count, int32_t width,
                              int32_t height, geo_rect *box, int16_t *segment) {
  diag_point mid{0, 0};
  if (count) mid = points[0];
  if (segment) *segment = 0;
  if (count >= 2) {
    int64_t total = 0;
    for (uint16_t k = 1; k < count; ++k) total += geo_distance(&points[k - 1], &points[k]);
    int64_t half = total / 2, acc = 0;
    for (uint16_t k = 1; k < count; ++k) {
      int64_t len = geo_distance(&points[k - 1], &points[k]);
      if (acc + len >= half || k == count - 1) {
        const diag_point &a = points[k - 1], &b = points[k];
        mid = a;
        if (len > 0) {
          int64_t part = half - acc;
          mid.x = int32_t(a.x + (int64_t(b.x) - a.x) * part / len);
          mid.y = int32_t(a.y + (int64_t(b.y) - a.y) * part / len);
        }
        if (segment) *segment = int16_t(k);
        break;
      }
      acc += len;
    }
  }
  box->x_min = mid.x - width / 2;
  box->x_max = mid.x + width - width / 2;
  box->y_min = mid.y - height / 2;
  box->y_max = box->y_min + height;
}

void diag_line_store_bounds(bd_value *line_role, uint32_t points_attr, uint32_t link_attr,
                            uint32_t rect_attr) {
  uint16_t count = 0;
  mm_handle h = diag_points_read(line_role, points_attr, &count);
  std::vector<diag_point> p = load(h, count);
  if (h) mm_free(h, 0);
  geo_rect r{};
  geo_rect_bound_points(&r, p.data(), count);
  bd_value rep;
  bd_call_consulter(line_role, link_attr, &rep);
  if (rep.null1) return;
  bd_value v = bd_value_null(sc32(rect_attr, ATTR::pmtype));
  v.null1 = 0;
  std::memcpy(v.data1, &r, sizeof r);
  bd_call_modifier(&rep, rect_attr, &v);
}

mm_handle diag_points_translate(mm_handle block, int32_t dx, int32_t dy) {
  block = diag_points_unshare(block);
  uint16_t n = diag_points_count(block);
  if (n) geo_translate_points(static_cast<diag_point *>(mm_deref(block, 1)), n, dx, dy);
  return block;
}

mm_handle diag_points_straighten(mm_handle block) {
  block = diag_points_unshare(block);
  uint16_t n = diag_points_count(block);
  if (n > 2) {
    std::vector<diag_point> p = load(block, n);
    std::vector<diag_point> ends{p.front(), p.back()};
    store(block, ends);
  }
  return block;
}

// ---- Drawing and hits -------------------------------------------------------------

namespace {

void draw_points(int32_t dc, const diag_point *points, uint16_t count, uint16_t category) {
  if (count < 2) return;
  if (category & DIAG_LINE_CURVE)
    gfx_curve(dc, points, count);
  else
    gfx_polyline(dc, points, count);
}

const gfx_color kGrey{DIAG_LINE_GREY, DIAG_LINE_GREY, DIAG_LINE_GREY};

}  // namespace

void diag_line_draw(int32_t dc, const diag_point *points, uint16_t count, uint16_t category,
                    const gfx_color *color, int16_t outline) {
  if (count < 2) return;
  gfx_push_state(dc);
  if (outline) gfx_set_pen_width(dc, DIAG_LINE_OUTLINE_WIDTH);
  gfx_set_color(dc, color);
  draw_points(dc, points, count, category);
  gfx_pop_state(dc);
}

void diag_line_draw_marks(int32_t dc, const diag_point *points, uint16_t count,
                          uint16_t category, const geo_point *half, int16_t outline) {
  if (!dc || count < 2) return;
  int16_t mode = 0;
  int32_t width = 0;
  gfx_color color{};
  gfx_get_draw_mode(dc, &mode);
  gfx_get_pen_width(dc, &width);
  gfx_get_color(dc, &color);
  gfx_set_draw_mode(dc, GFX_MODE_NOT_XOR);
  gfx_set_color(dc, &gfx_color_black);
  uint16_t first = 0, last = uint16_t(count - 1);
  if (category & DIAG_LINE_FIXED_ENDS) {
    first = 1;
    last = uint16_t(count - 2);
  }
  for (uint32_t i = first; i <= last && i < count; ++i) {
    geo_rect b{};
    gfx_box_around_point(dc, half, &points[i], &b);
    geo_point a{b.x_min, b.y_min}, c{b.x_max, b.y_max}, d{b.x_min, b.y_max}, e{b.x_max, b.y_min};
    gfx_line(dc, &a, &c);
    gfx_line(dc, &d, &e);
  }
  gfx_set_color(dc, &kGrey);
  if (outline) gfx_set_pen_width(dc, DIAG_LINE_OUTLINE_WIDTH);
  gfx_polyline(dc, points, count);
  gfx_set_draw_mode(dc, mode);
  gfx_set_pen_width(dc, width);
  gfx_set_color(dc, &color);
}

int16_t diag_line_hit(const diag_point *points, uint16_t count, uint16_t category,
                      int16_t selected, const geo_point *click, const geo_point *tolerance,
                      int16_t *part) {
  if (count < 2) return 0;
  if ((category & DIAG_LINE_CURVE) && !selected) {
    if (!geo_curve_hit(points, count, click, tolerance)) return 0;
    if (part) *part = -1;
    return 1;
  }
  for (uint16_t k = 1; k < count; ++k) {
    if (geo_segment_hit(&points[k - 1], &points[k], click, tolerance)) {
      if (part) *part = int16_t(k);
      return 1;
    }
  }
  return 0;
}

int16_t diag_line_hit_points(const diag_point *points, uint16_t count, uint16_t category,
                             const geo_point *click, const geo_point *tolerance, int16_t *index) {
  if (count < 2) return 0;
  uint16_t first = 0, last = uint16_t(count - 1);
  if (category & DIAG_LINE_FIXED_ENDS) {
    first = 1;
    last = uint16_t(count - 2);
  }
  for (uint32_t i = first; i <= last; ++i) {
    const diag_point &p = points[i];
    int64_t x = click->x, y = click->y;
    if (x >= int64_t(p.x) - tolerance->x && x <= int64_t(p.x) + tolerance->x + 27 &&
        y >= int64_t(p.y) - tolerance->y && y <= int64_t(p.y) + tolerance->y + 27) {
      if (index) *index = int16_t(i);
      return 1;
    }
  }
  return 0;
}

// ---- Dragging ---------------------------------------------------------------------

void diag_line_drag_window(std::vector<diag_point> *points, uint16_t category, uint16_t *index,
                           diag_line_feedback *out) {
  std::vector<diag_point> &p = *points;
  const bool ortho = category & DIAG_LINE_ORTHOGONAL;
  // An end keeps its direction: the point next to it drags a copy of it.
  if (ortho && p.size() >= 2) {
    if (*index == 1) {
      p.insert(p.begin() + 1, p[0]);
      ++*index;
    }
    if (p.size() - *index == 2) p.insert(p.end() - 1, p.back());
  }
  const uint16_t count = uint16_t(p.size());
  const int h = ortho ? 2 : 1;
  const int first = std::max(0, int(*index) - h);
  const int last = std::min(int(count) - 1, int(*index) + h);
  out->count = uint16_t(last - first + 1);
  out->first = uint16_t(first);
  std::copy(p.begin() + first, p.begin() + last + 1, out->points);
  out->dragged = &out->points[*index - first];
  out->category = category;
  out->link_prev = out->link_next = DIAG_LINK_NONE;
  if (ortho) {
    const diag_point &d = p[*index];
    if (*index > 0) out->link_prev = p[*index - 1].x == d.x ? DIAG_LINK_X : DIAG_LINK_Y;
    if (*index + 1 < count) out->link_next = p[*index + 1].x == d.x ? DIAG_LINK_X : DIAG_LINK_Y;
    if (out->link_prev && out->link_prev == out->link_next)
      out->link_next = out->link_prev == DIAG_LINK_X ? DIAG_LINK_Y : DIAG_LINK_X;
  }
}

namespace {

void draw_feedback(diag_line_feedback *f) {
  int32_t dc = f->dc;
  gfx_push_state(dc);
  gfx_set_draw_mode(dc, GFX_MODE_NOT_XOR);
  gfx_set_color(dc, &kGrey);
  if (f->outline) gfx_set_pen_width(dc, DIAG_LINE_OUTLINE_WIDTH);
  gfx_polyline(dc, f->points, f->count);
  gfx_pop_state(dc);
}

int16_t feedback_track(int16_t flags, void *context) {
  auto *f = static_cast<diag_line_feedback *>(context);
  if (flags == FW_TRACK_START) {
    f->start = f->mouse;
    f->moved = f->cancelled = 0;
    draw_feedback(f);
    return 0;
  }
  if (flags == FW_TRACK_END) {
    f->moved = (dist(f->dragged->x, f->start.x) >= f->tolerance.x ||
                dist(f->dragged->y, f->start.y) >= f->tolerance.y)
                   ? 1
                   : 0;
    draw_feedback(f);
    return 0;
  }
  if (flags == FW_TRACK_ESCAPE) {
    f->cancelled = 1;
    return 1;
  }
  if (flags & FW_TRACK_BUTTON) return (flags & FW_TRACK_LEFT_UP) ? 1 : 0;
  if ((flags & FW_TRACK_LEFT_DOWN) && (flags & FW_TRACK_ERASE)) {
    draw_feedback(f);
  } else if ((flags & FW_TRACK_LEFT_DOWN) && (flags & FW_TRACK_DRAW)) {
    diag_point *d = f->dragged;
    *d = f->mouse;
    if (f->constraint) f->constraint(d, f->constraint_data);
    if (!geo_rect_contains_point(&f->area, d)) geo_point_clamp(d, &f->area);
    if (f->link_prev == DIAG_LINK_X) (d - 1)->x = d->x;
    if (f->link_prev == DIAG_LINK_Y) (d - 1)->y = d->y;
    if (f->link_next == DIAG_LINK_X) (d + 1)->x = d->x;
    if (f->link_next == DIAG_LINK_Y) (d + 1)->y = d->y;
    draw_feedback(f);
  }
  return 0;
}

// Tracks the drag of point index of p (a private array); the new block or 0.
mm_handle drag(std::vector<diag_point> p, uint16_t category, uint16_t index,
               const diag_line_drag_params *params) {
  diag_line_feedback f{};
  diag_line_drag_window(&p, category, &index, &f);
  f.dc = params->dc;
  f.area = params->area;
  f.tolerance = params->tolerance;
  f.outline = params->outline;
  f.constraint = params->constraint;
  f.constraint_data = params->constraint_data;
  f.mouse = params->click;
  fw_track_mouse(params->window, &f.mouse, feedback_track, &f);
  if (f.cancelled || !f.moved) return 0;
  std::copy(f.points, f.points + f.count, p.begin() + f.first);
  diag_points_clean_vector(&p, category, &params->tolerance);
  return diag_points_make(p.data(), uint16_t(p.size()));
}

}  // namespace

mm_handle diag_line_drag_point(mm_handle block, uint16_t category, int16_t index,
                               const diag_line_drag_params *params) {
  uint16_t n = diag_points_count(block);
  if (n < 2 || index < 0 || index >= n) return 0;
  return drag(load(block, n), category, uint16_t(index), params);
}

mm_handle diag_line_drag_segment(mm_handle block, uint16_t category, int16_t part,
                                 const diag_line_drag_params *params) {
  uint16_t n = diag_points_count(block);
  if (n < 2 || part < 1 || part >= n) return 0;
  std::vector<diag_point> p = load(block, n);
  const size_t k = size_t(part);
  if (category & DIAG_LINE_ORTHOGONAL) {
    diag_point q = p[k - 1];
    if (p[k - 1].x == p[k].x)
      q.y = params->click.y;
    else
      q.x = params->click.x;
    p.insert(p.begin() + long(k), 2, q);
  } else {
    p.insert(p.begin() + long(k), params->click);
  }
  return drag(std::move(p), category, uint16_t(k), params);
}

// ---- A new line ------------------------------------------------------------------

namespace {

struct new_line {
  int32_t dc;
  uint16_t category;
  geo_rect area;
  mm_handle *table;
  uint16_t count;
  diag_point fixed;   // the last fixed point
  diag_point rubber;  // the rubber end
  geo_point mouse;
  diag_line_points_fn callback;
  void *data;
  uint16_t max;
  int16_t finish_state;
  int16_t state;
  int16_t orthogonal_finish;
  bool rubber_drawn;
};

void segment(new_line *t, const diag_point &a, const diag_point &b) {
  gfx_push_state(t->dc);
  gfx_set_draw_mode(t->dc, GFX_MODE_NOT_XOR);
  gfx_line(t->dc, &a, &b);
  gfx_pop_state(t->dc);
}

// Draws the rubber segment, or erases it when drawn (an empty one is not
// drawn).
void toggle_rubber(new_line *t) {
  if (t->rubber_drawn || t->rubber.x != t->fixed.x || t->rubber.y != t->fixed.y) {
    segment(t, t->fixed, t->rubber);
    t->rubber_drawn = !t->rubber_drawn;
  }
}

void erase_all(new_line *t) {
  if (t->rubber_drawn) toggle_rubber(t);
  if (*t->table && t->count >= 2) {
    int32_t n = 0;
    auto *p = static_cast<diag_point *>(tab_lock_data(*t->table, &n));
    gfx_push_state(t->dc);
    gfx_set_draw_mode(t->dc, GFX_MODE_NOT_XOR);
    // Segment by segment, as they were drawn.
    for (int32_t i = 1; i < n; ++i) gfx_line(t->dc, &p[i - 1], &p[i]);
    gfx_pop_state(t->dc);
    mm_unlock(*t->table, 0);
  }
}

// Asks the callback about the mouse point and, unless it cancels, fixes
// the point. On an orthogonal line a point that goes on is the one the
// rubber showed (snapped to the last fixed point's axis); the point that
// finishes is kept as it is, and making the line orthogonal then joins it
// with one bend. Returns nonzero when tracking ends.
int16_t press(new_line *t, int16_t code, bool append) {
  geo_point p = t->mouse;
  if (!geo_rect_contains_point(&t->area, &p)) geo_point_clamp(&p, &t->area);
  int16_t answer = t->callback ? t->callback(code, &p, t->count, *t->table, t->data) : 3;
  if (answer == DIAG_TRACK_CANCEL) {
    t->state = DIAG_TRACK_CANCEL;
    return 1;
  }
  if (answer == DIAG_TRACK_FINISH) {
    t->state = DIAG_TRACK_FINISH;
    if (t->category & DIAG_LINE_ORTHOGONAL) t->orthogonal_finish = 1;
  } else if ((t->category & DIAG_LINE_ORTHOGONAL) && t->count) {
    diag_snap_to_axis(&t->fixed, &p);
  }
  if (code == int16_t(FW_TRACK_LEFT_DOUBLE | FW_TRACK_BUTTON)) t->state = t->finish_state;
  if (append || answer == DIAG_TRACK_FINISH) {
    // The rubber gives way to the fixed segment.
    if (t->rubber_drawn) toggle_rubber(t);
    if (t->count) segment(t, t->fixed, p);
    tab_insert(*t->table, -1, &p, 1);
    ++t->count;
    t->fixed = p;
    t->rubber = p;
    if (t->max && t->count >= t->max) t->state = DIAG_TRACK_FINISH;
  } else if (p.x != t->rubber.x || p.y != t->rubber.y) {
    // The callback moved the point: the rubber follows.
    if (t->rubber_drawn) toggle_rubber(t);
    t->rubber = p;
    toggle_rubber(t);
  }
  return t->state != DIAG_TRACK_GO_ON;
}

int16_t new_line_track(int16_t flags, void *context) {
  auto *t = static_cast<new_line *>(context);
  if (flags == FW_TRACK_START) {
    t->rubber = t->fixed = t->mouse;
    if (!geo_rect_contains_point(&t->area, &t->fixed)) geo_point_clamp(&t->fixed, &t->area);
    return press(t, flags, true);
  }
  if (flags == FW_TRACK_END) {
    erase_all(t);
    return 0;
  }
  if (flags == FW_TRACK_ESCAPE) {
    t->state = DIAG_TRACK_CANCEL;
    return 1;
  }
  if (flags & FW_TRACK_BUTTON) {
    bool down = flags & (FW_TRACK_LEFT_DOWN | FW_TRACK_LEFT_DOUBLE);
    return press(t, flags, down);
  }
  if (flags & FW_TRACK_ERASE) {
    if (t->rubber_drawn) toggle_rubber(t);
  } else if (flags & FW_TRACK_DRAW) {
    diag_point p = t->mouse;
    if (t->category & DIAG_LINE_ORTHOGONAL) diag_snap_to_axis(&t->fixed, &p);
    if (!geo_rect_contains_point(&t->area, &p)) geo_point_clamp(&p, &t->area);
    t->rubber = p;
    toggle_rubber(t);
  }
  return 0;
}

}  // namespace

mm_handle diag_line_track_new(HWND window, int32_t dc, uint16_t category,
                              const geo_point *tolerance, const geo_rect *area,
                              const geo_point *start, diag_line_points_fn callback, void *data,
                              mm_handle *table_cell, uint16_t max_points, int16_t finish_state,
                              uint16_t *count) {
  if (count) *count = 0;
  *table_cell = 0;
  tab_create(table_cell, 0, sizeof(diag_point), 2048);
  new_line t{};
  t.dc = dc;
  t.category = category;
  t.area = *area;
  t.table = table_cell;
  t.mouse = *start;
  t.callback = callback;
  t.data = data;
  t.max = max_points;
  t.finish_state = finish_state;
  t.state = DIAG_TRACK_GO_ON;
  err_code code = err_protect([&] { fw_track_mouse(window, &t.mouse, new_line_track, &t); });
  mm_handle table = *table_cell;
  *table_cell = 0;
  if (code || t.state == DIAG_TRACK_CANCEL || !t.count) {
    tab_destroy(table);
    if (code) err_raise(code);
    return 0;
  }
  std::vector<diag_point> p(t.count);
  tab_read(table, 0, p.data(), t.count);
  tab_destroy(table);
  if (t.orthogonal_finish)
    diag_points_orthogonal_vector(&p, tolerance);
  else
    diag_points_clean_vector(&p, category, tolerance);
  if (count) *count = uint16_t(p.size());
  return diag_points_make(p.data(), uint16_t(p.size()));
}

// ---- The line method ------------------------------------------------------------

namespace {

diag_line_drag_params drag_params(HWND window, uint32_t dc, const geo_rect &area, int32_t tx,
                                  int32_t ty, int32_t x, int32_t y, const int16_t *outlined,
                                  diag_constraint_fn constraint, void *data) {
  diag_line_drag_params p{};
  p.window = window;
  p.dc = int32_t(dc);
  p.area = area;
  p.tolerance = geo_point{tx, ty};
  p.click = geo_point{x, y};
  p.outline = outlined ? *outlined : 0;
  p.constraint = constraint;
  p.constraint_data = data;
  return p;
}

// Writes a new block (the caller's own) as the line's points.
void write_result(bd_value *occurrence, uint32_t points_attr, mm_handle block) {
  if (block) diag_points_write(occurrence, points_attr, block);
}

}  // namespace

int16_t diag_line_method(bd_value *occurrence, uint32_t points_attr, uint16_t category,
                         diag_action *action) {
  if (!occurrence) return 0;
  switch (action->code) {
    case DIAG_ACT_DRAW:
    case DIAG_ACT_MARKS:
    case DIAG_ACT_HIT:
    case DIAG_ACT_DRAG:
    case DIAG_ACT_MARK_HIT:
    case DIAG_ACT_MARK_DRAG:
    case DIAG_ACT_TRANSLATE:
    case DIAG_ACT_STRAIGHTEN:
      break;
    case DIAG_ACT_MAY_HIDE:
    case DIAG_ACT_SELECT_ALL:
      return 1;
    default:
      return 0;
  }
  uint16_t count = 0;
  mm_handle block = diag_points_read(occurrence, points_attr, &count);
  int16_t answer = 1;
  mm_handle result = 0;
  // The block's points as read now; a drag works on its own copy.
  std::vector<diag_point> p = load(block, count);
  err_code code = err_protect([&] {
    switch (action->code) {
      case DIAG_ACT_DRAW: {
        auto *a = reinterpret_cast<diag_action_draw *>(action);
        diag_line_draw(int32_t(a->dc), p.data(), count, category, a->colour,
                       a->outlined ? *a->outlined : 0);
        break;
      }
      case DIAG_ACT_MARKS: {
        auto *a = reinterpret_cast<diag_action_marks *>(action);
        geo_point half{a->half_width, a->half_height};
        diag_line_draw_marks(int32_t(a->dc), p.data(), count, category, &half,
                             a->outlined ? *a->outlined : 0);
        break;
      }
      case DIAG_ACT_HIT: {
        auto *a = reinterpret_cast<diag_action_hit *>(action);
        geo_point click{a->x, a->y}, tol{a->tol_x, a->tol_y};
        answer = diag_line_hit(p.data(), count, category, a->selected ? *a->selected : 0, &click,
                               &tol, &a->part);
        if (answer) {
          a->constraint = nullptr;
          a->constraint_data = nullptr;
        }
        break;
      }
      case DIAG_ACT_DRAG: {
        auto *a = reinterpret_cast<diag_action_hit *>(action);
        diag_line_drag_params dp = drag_params(a->window, a->dc, a->area, a->tol_x, a->tol_y, a->x,
                                               a->y, a->outlined, a->constraint, a->constraint_data);
        result = diag_line_drag_segment(block, category, a->part, &dp);
        break;
      }
      case DIAG_ACT_MARK_HIT: {
        auto *a = reinterpret_cast<diag_action_mark_hit *>(action);
        geo_point click{a->x, a->y}, tol{a->tol_x, a->tol_y};
        answer = diag_line_hit_points(p.data(), count, category, &click, &tol, &a->handle);
        if (answer) {
          a->constraint = nullptr;
          a->constraint_data = nullptr;
        }
        break;
      }
      case DIAG_ACT_MARK_DRAG: {
        auto *a = reinterpret_cast<diag_action_mark_hit *>(action);
        diag_line_drag_params dp = drag_params(a->window, a->dc, a->area, a->tol_x, a->tol_y, a->x,
                                               a->y, a->outlined, a->constraint, a->constraint_data);
        result = diag_line_drag_point(block, category, a->handle, &dp);
        break;
      }
      case DIAG_ACT_TRANSLATE: {
        auto *a = reinterpret_cast<diag_action_translate *>(action);
        if (block) {
          mm_addref(block);
          result = diag_points_translate(block, a->dx, a->dy);
        }
        break;
      }
      case DIAG_ACT_STRAIGHTEN:
        if (block && count > 2) {
          mm_addref(block);
          result = diag_points_straighten(block);
        }
        break;
    }
    write_result(occurrence, points_attr, result);
    result = 0;
  });
  if (result) mm_free(result, 0);
  if (block) mm_free(block, 0);
  if (code) err_raise(code);
  return answer;
}
