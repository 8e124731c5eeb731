// Drawing attributes and primitives: colours, draw modes, setters that
// touch the device only on a real change, and the primitives mapping world
// coordinates through the context with the compensations for Windows'
// pixel rules (LineTo's missing end pixel, the null pen's smaller fill).
#include "base/gfx_draw.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/user.h"

// Each call taking a handle locks the context record for its own duration, reads or changes the
// drawing state there, and passes the change on to GDI only while the record holds a device
// context. Changed state is also marked in the change mask, which gfx_pop_state uses to decide
// what to restore. Primitives check for a device first, map world points to device pixels, draw
// with the context's own pen and brush, and put those back after borrowing a stock object.
// Rectangles, rounded rectangles and ellipses share one routine, and single lines share another.
// Curves are turned into points and drawn as polylines.
const gfx_color gfx_color_white = {0xFFFF, 0xFFFF, 0xFFFF};
const gfx_color gfx_color_black = {0, 0, 0};
const gfx_color gfx_color_light_grey = {0xC000, 0xC000, 0xC000};

const gfx_color gfx_palette16[16] = {
    {0xFFFF, 0xFFFF, 0xFFFF}, {0xC000, 0xC000, 0xC000}, {0x8000, 0x8000, 0x8000}, {0, 0, 0},
    {0xFFFF, 0, 0},           {0x8000, 0, 0},           {0, 0xFFFF, 0},           {0, 0x8000, 0},
    {0, 0, 0xFFFF},           {0, 0, 0x8000},           {0, 0xFFFF, 0xFFFF},      {0, 0x8000, 0x8000},
    {0xFFFF, 0, 0xFFFF},      {0x8000, 0, 0x8000},      {0xFFFF, 0xFFFF, 0},      {0x8000, 0x8000, 0},
};

namespace {

// Sizes the stack row in gfx_dc_line_to and caps its character count, so the two cannot drift
// apart.
constexpr int16_t UNDERSCORE_MAX = 241;

void require_device(const gfx_dc *dc) {
  if (!dc->device) err_raise(GFX_ERR_NO_DEVICE);
}

// A state change must come with its mark: gfx_pop_state restores marked groups only, so an
// unmarked change would survive the pop.
void mark(gfx_dc *dc, int group) { dc->change_mask |= 1u << group; }

// Device points of world points: up to 8 on the stack, more in a memory
// handle freed on every path out.
class device_points {
 public:
  device_points(const gfx_dc *dc, const geo_point *pts, uint16_t n) : n_(n) {
    // The limit of 8 belongs to local_, whose 16 words hold 8 x, y pairs; change both together.
    if (n > 8) {
      h_ = mm_alloc(1, uint32_t(n) * 2 * sizeof(int16_t));
      slot_ = mm_lock(h_, 1);
    }
    int16_t *words = h_ ? static_cast<int16_t *>(*slot_) : local_;
    // Mapping writes 16-bit words, so the points pass through this buffer before being widened to
    // POINT.
    for (uint16_t i = 0; i < n; ++i) gfx_point_to_device(dc, &pts[i], &words[2 * i], &words[2 * i + 1]);
    // GDI takes POINTs of native ints.
    pts_.resize(n);
    for (uint16_t i = 0; i < n; ++i) pts_[i] = POINT{words[2 * i], words[2 * i + 1]};
  }
  ~device_points() {
    if (h_) {
      mm_unlock(h_, 1);
      mm_free(h_, 0);
    }
  }
  // A copy would unlock and free the same memory handle a second time.
  device_points(const device_points &) = delete;
  device_points &operator=(const device_points &) = delete;
  const POINT *data() const { return pts_.data(); }
  int count() const { return n_; }

 private:
  uint16_t n_;
  mm_handle h_ = 0;
  void **slot_ = nullptr;
  int16_t local_[16];
  std::vector<POINT> pts_;
};

}  // namespace

// ---- Colours ----------------------------------------------------------------------

void gfx_color_set(gfx_color *c, uint16_t r, uint16_t g, uint16_t b) { *c = gfx_color{r, g, b}; }

// All 16 bits of a channel count, so 0xFF00 and 0xFFFF differ here although a device shows them
// alike.
int16_t gfx_color_equal(const gfx_color *a, const gfx_color *b) {
  return a->red == b->red && a->green == b->green && a->blue == b->blue;
}

void gfx_sys_color(int index, gfx_color *out) {
  // A component of 0xFF becomes 0xFF00, so a white system colour is not equal to gfx_color_white
  // under gfx_color_equal.
  COLORREF c = GetSysColor(index);
  *out = gfx_color{uint16_t(GetRValue(c) * 256), uint16_t(GetGValue(c) * 256),
                   uint16_t(GetBValue(c) * 256)};
}

int gfx_rop_of_mode(int16_t mode) {
  switch (mode) {
    case GFX_MODE_MERGE: return R2_MERGEPEN;
    case GFX_MODE_NOT_XOR: return R2_NOTXORPEN;
    case GFX_MODE_NOT_COPY: return R2_NOTCOPYPEN;
    case GFX_MODE_NOT_MERGE: return R2_NOTMERGEPEN;
    case GFX_MODE_XOR: return R2_XORPEN;
    default: return R2_COPYPEN;
  }
}

// ---- Attributes ---------------------------------------------------------------------

void gfx_get_color(int32_t h, gfx_color *c) { *c = gfx_dc_lock(h)->color; }

int16_t gfx_set_color(int32_t h, const gfx_color *c) {
  gfx_dc_lock dc(h);
  if (gfx_color_equal(c, &dc->color)) return 0;
  // The new colour must be stored before gfx_dc_update_pen runs, because the pen is created from
  // the record's colour.
  dc->color = *c;
  mark(dc.dc, GFX_GROUP_COLOR);
  if (dc->device) {
    gfx_dc_update_pen(dc.dc);
    HBRUSH b = CreateSolidBrush(gfx_colorref(c));
    // The new brush is selected before the old one is deleted, since GDI does not properly delete
    // an object still selected into a device context.
    SelectObject(dc->device, b);
    if (dc->own_brush) DeleteObject(dc->own_brush);
    dc->own_brush = b;
    SetTextColor(dc->device, gfx_colorref(c));
  }
  return 1;
}

void gfx_get_back_color(int32_t h, gfx_color *c) { *c = gfx_dc_lock(h)->back_color; }

void gfx_set_back_color(int32_t h, const gfx_color *c) {
  gfx_dc_lock dc(h);
  dc->back_color = *c;
  // Unlike the pen colour and width setters, this one marks its group even when the value is
  // unchanged.
  mark(dc.dc, GFX_GROUP_BACK_COLOR);
  if (dc->device) SetBkColor(dc->device, gfx_colorref(c));
}

void gfx_get_pos(int32_t h, geo_point *p) { *p = gfx_dc_lock(h)->position; }

void gfx_set_pos(int32_t h, const geo_point *p) {
  gfx_dc_lock dc(h);
  dc->position = *p;
  mark(dc.dc, GFX_GROUP_POSITION);
}

void gfx_move_to(int32_t h, int32_t x, int32_t y) {
  geo_point p{x, y};
  gfx_set_pos(h, &p);
}

void gfx_move_rel(int32_t h, int32_t dx, int32_t dy) {
  gfx_dc_lock dc(h);
  // Adding as unsigned makes a sum beyond the 32-bit range wrap around instead of being undefined
  // signed overflow.
  dc->position.x = int32_t(uint32_t(dc->position.x) + uint32_t(dx));
  dc->position.y = int32_t(uint32_t(dc->position.y) + uint32_t(dy));
  mark(dc.dc, GFX_GROUP_POSITION);
}

void gfx_get_pen_width(int32_t h, int32_t *w) { *w = gfx_dc_lock(h)->pen_width; }

void gfx_set_pen_width(int32_t h, int32_t w) {
  gfx_dc_lock dc(h);
  if (w == dc->pen_width) return;
  dc->pen_width = w;
  mark(dc.dc, GFX_GROUP_PEN_WIDTH);
  if (dc->device) gfx_dc_update_pen(dc.dc);
}

void gfx_get_draw_mode(int32_t h, int16_t *m) { *m = gfx_dc_lock(h)->draw_mode; }

void gfx_set_draw_mode(int32_t h, int16_t m) {
  gfx_dc_lock dc(h);
  dc->draw_mode = m;
  mark(dc.dc, GFX_GROUP_DRAW_MODE);
  if (dc->device) SetROP2(dc->device, gfx_rop_of_mode(m));
}

void gfx_get_aux(int32_t h, int16_t *a) { *a = gfx_dc_lock(h)->aux; }

void gfx_set_aux(int32_t h, int16_t a) {
  gfx_dc_lock dc(h);
  dc->aux = a;
  mark(dc.dc, GFX_GROUP_AUX);
}

void gfx_get_back_mode(int32_t h, int16_t *m) { *m = gfx_dc_lock(h)->back_mode; }

void gfx_set_back_mode(int32_t h, int16_t m) {
  gfx_dc_lock dc(h);
  dc->back_mode = m;
  mark(dc.dc, GFX_GROUP_BACK_MODE);
  if (dc->device) SetBkMode(dc->device, m == 1 ? OPAQUE : TRANSPARENT);
}

void gfx_dc_update_pen(gfx_dc *dc) {
  // The width is first counted in screen pixels, at least one, then multiplied by the device
  // pixels per screen pixel. With a 96 dpi screen and a 300 dpi printer that ratio is 3.125, so a
  // width of 0 becomes 1 screen pixel and then a 3 pixel pen. Zoom takes no part, so lines keep
  // their thickness when the view is zoomed.
  int32_t px = fix_mul(dc->pen_width, gfx_screen_scale.device_y);
  if (px < 1) px = 1;
  int w = fix_mul(px, fix_mul(gfx_screen_scale.world_y, dc->device_scale_y));
  HPEN p = CreatePen(PS_SOLID, w, gfx_colorref(&dc->color));
  // Selecting the new pen first releases the old one from the device context, so that it can be
  // deleted.
  SelectObject(dc->device, p);
  if (dc->own_pen) DeleteObject(dc->own_pen);
  dc->own_pen = p;
}

// ---- Lines ----------------------------------------------------------------------------

void gfx_dc_line_to(gfx_dc *dc, int32_t x, int32_t y, int16_t underscore) {
  require_device(dc);
  geo_point end{x, y};
  int16_t x0, y0, x1, y1;
  // Both ends are mapped before the position is overwritten. The position keeps the exact world
  // coordinates, so joined lines do not accumulate pixel rounding.
  gfx_point_to_device(dc, &dc->position, &x0, &y0);
  gfx_point_to_device(dc, &end, &x1, &y1);
  dc->position = end;
  mark(dc, GFX_GROUP_POSITION);
  HDC d = dc->device;
  // The test is on device rows, so a slightly sloping world line also counts as horizontal when
  // both ends fall on one pixel row.
  if (underscore && y0 == y1) {
    // The underscores are glyphs of the current font.
    gfx_dc_select_current_font(dc);
    int a = std::min(x0, x1), b = std::max(x0, x1);
    int w = 0;
    GetCharWidth(d, '_', '_', &w);
    // Keeps the remainder and division below from dividing by zero.
    if (w <= 0) w = 1;
    // The start moves back to a multiple of the glyph width, so separate runs share one character
    // grid. With w = 8 and a line from 21 to 50, a becomes 16 and n = (50 - 16) / 8 + 1 = 5,
    // covering 16 to 55; the added 1 is for the cell containing the right end.
    a -= a % w;
    int n = std::min((b - a) / w + 1, int(UNDERSCORE_MAX));
    char row[UNDERSCORE_MAX];
    std::memset(row, '_', sizeof row);
    // With text alignment 0, TextOut places text by its top left corner, so the row starts one
    // font height above the line's y.
    int top = y0 - fix_mul(dc->font.ascent + dc->font.descent, dc->device_scale_y);
    // Transparent mode keeps the character cells from erasing what lies above the line; the
    // previous mode is put back afterwards.
    int old = SetBkMode(d, TRANSPARENT);
    TextOut(d, a, top, row, n);
    SetBkMode(d, old);
    return;
  }
  MoveTo(d, x0, y0);
  int ex = x1, ey = y1;
  int adx = std::abs(x1 - x0), ady = std::abs(y1 - y0);
  // The end moves one pixel further along the longer axis, or along both when they are equal. From
  // (10,10) to (20,13) the target is (21,13), so the pixel at x = 20 is drawn. A line of no length
  // targets one pixel diagonally away and so draws its single point.
  if (adx >= ady) ex += x1 >= x0 ? 1 : -1;
  if (ady >= adx) ey += y1 >= y0 ? 1 : -1;
  LineTo(d, ex, ey);
}

void gfx_line_to(int32_t h, int32_t x, int32_t y) {
  gfx_dc_lock dc(h);
  gfx_dc_line_to(dc.dc, x, y, 0);
}

void gfx_line_to_underscores(int32_t h, int32_t x, int32_t y) {
  gfx_dc_lock dc(h);
  gfx_dc_line_to(dc.dc, x, y, 1);
}

void gfx_line_rel(int32_t h, int32_t dx, int32_t dy) {
  gfx_dc_lock dc(h);
  gfx_dc_line_to(dc.dc, int32_t(uint32_t(dc->position.x) + uint32_t(dx)),
                 int32_t(uint32_t(dc->position.y) + uint32_t(dy)), 0);
}

void gfx_line(int32_t h, const geo_point *p1, const geo_point *p2) {
  gfx_dc_lock dc(h);
  dc->position = *p1;
  mark(dc.dc, GFX_GROUP_POSITION);
  gfx_dc_line_to(dc.dc, p2->x, p2->y, 0);
}

// ---- Rectangles and ellipses ------------------------------------------------------------

void gfx_dc_rect(int32_t h, int16_t kind, const geo_rect *r, int32_t cw, int32_t ch) {
  gfx_dc_lock dc(h);
  require_device(dc.dc);
  HDC d = dc->device;
  RECT dr;
  gfx_rect_to_device(dc.dc, r, &dr);
  // GDI leaves out the right and bottom edges, and with a null pen one more pixel each way. For
  // edges mapped to 10 and 20, a frame passes 21 and a fill 22, and both cover pixels 10 to 20.
  int grow = kind == GFX_RECT_FRAME ? 1 : 2;
  dr.right += grow;
  dr.bottom += grow;
  // The device scale does not include the zoom, so the corner sizes need both factors to match the
  // mapped rectangle.
  int dcw = fix_mul(fix_mul(cw, dc->device_scale_x), dc->zoom_x);
  int dch = fix_mul(fix_mul(ch, dc->device_scale_y), dc->zoom_y);
  if (kind == GFX_RECT_FRAME) {
    SelectObject(d, GetStockObject(NULL_BRUSH));
  } else {
    SelectObject(d, GetStockObject(NULL_PEN));
    // R2_NOT flips the destination pixels whatever the brush colour, so inverting the same
    // rectangle again restores them.
    if (kind == GFX_RECT_INVERT) SetROP2(d, R2_NOT);
  }
  // Only the corner width decides: one that comes out as 0 pixels gives square corners whatever
  // the height.
  if (dcw != 0)
    RoundRect(d, dr.left, dr.top, dr.right, dr.bottom, dcw, dch);
  else
    Rectangle(d, dr.left, dr.top, dr.right, dr.bottom);
  if (kind == GFX_RECT_FRAME) {
    // Later primitives draw with whatever is selected, so the context's own object must replace
    // the stock one.
    SelectObject(d, dc->own_brush);
  } else {
    SelectObject(d, dc->own_pen);
    if (kind == GFX_RECT_INVERT) SetROP2(d, gfx_rop_of_mode(dc->draw_mode));
  }
}

void gfx_frame_rect(int32_t h, const geo_rect *r) { gfx_dc_rect(h, GFX_RECT_FRAME, r, 0, 0); }
void gfx_fill_rect(int32_t h, const geo_rect *r) { gfx_dc_rect(h, GFX_RECT_FILL, r, 0, 0); }
void gfx_invert_rect(int32_t h, const geo_rect *r) { gfx_dc_rect(h, GFX_RECT_INVERT, r, 0, 0); }

void gfx_frame_round_rect(int32_t h, const geo_rect *r, int32_t cw, int32_t ch) {
  gfx_dc_rect(h, GFX_RECT_FRAME, r, cw, ch);
}
void gfx_fill_round_rect(int32_t h, const geo_rect *r, int32_t cw, int32_t ch) {
  gfx_dc_rect(h, GFX_RECT_FILL, r, cw, ch);
}
void gfx_invert_round_rect(int32_t h, const geo_rect *r, int32_t cw, int32_t ch) {
  gfx_dc_rect(h, GFX_RECT_INVERT, r, cw, ch);
}

namespace {
void ellipse(int32_t h, int16_t kind, const geo_rect *r) {
  // A rounded rectangle whose corner ellipse is as large as itself is an ellipse: a 100 by 60
  // rectangle passes corners of 100 and 60. A rectangle of zero width passes 0 and is drawn by
  // Rectangle instead.
  gfx_dc_rect(h, kind, r, int32_t(uint32_t(r->x_max) - uint32_t(r->x_min)),
              int32_t(uint32_t(r->y_max) - uint32_t(r->y_min)));
}
}  // namespace

void gfx_frame_ellipse(int32_t h, const geo_rect *r) { ellipse(h, GFX_RECT_FRAME, r); }
void gfx_fill_ellipse(int32_t h, const geo_rect *r) { ellipse(h, GFX_RECT_FILL, r); }
void gfx_invert_ellipse(int32_t h, const geo_rect *r) { ellipse(h, GFX_RECT_INVERT, r); }

// ---- Arcs, polylines, polygons, curves ---------------------------------------------------

void gfx_arc(int32_t h, const geo_rect *r, int32_t start, int32_t sweep) {
  gfx_dc_lock dc(h);
  require_device(dc.dc);
  geo_point ps, pe;
  geo_ellipse_point(r, start, &ps);
  geo_ellipse_point(r, start - sweep, &pe);
  // Arc runs counter-clockwise by default, so the smaller angle must come first. Start 90 with
  // sweep 90 runs from 0 to 90; start 90 with sweep -90 runs from 90 to 180.
  const geo_point &from = sweep > 0 ? pe : ps;
  const geo_point &to = sweep > 0 ? ps : pe;
  RECT dr;
  gfx_rect_to_device(dc.dc, r, &dr);
  int16_t fx, fy, tx, ty;
  gfx_point_to_device(dc.dc, &from, &fx, &fy);
  gfx_point_to_device(dc.dc, &to, &tx, &ty);
  Arc(dc->device, dr.left, dr.top, dr.right, dr.bottom, fx, fy, tx, ty);
}

void gfx_polyline(int32_t h, const geo_point *points, uint16_t count) {
  gfx_dc_lock dc(h);
  require_device(dc.dc);
  // An empty list draws nothing and keeps the position, as there is no last point to read; the
  // device check still comes first.
  if (!count) return;
  device_points dp(dc.dc, points, count);
  Polyline(dc->device, dp.data(), dp.count());
  dc->position = points[count - 1];
  mark(dc.dc, GFX_GROUP_POSITION);
}

void gfx_fill_polygon(int32_t h, const geo_point *points, uint16_t count) {
  gfx_dc_lock dc(h);
  require_device(dc.dc);
  if (!count) return;
  device_points dp(dc.dc, points, count);
  // The null pen suppresses the outline Polygon would otherwise draw; the context's own pen is
  // selected again below.
  SelectObject(dc->device, GetStockObject(NULL_PEN));
  Polygon(dc->device, dp.data(), dp.count());
  SelectObject(dc->device, dc->own_pen);
}

void gfx_curve(int32_t h, const geo_point *control, uint16_t count) {
  geo_point *pts = nullptr;
  uint16_t n = 0;
  mm_handle ph = geo_curve_points(control, count, &pts, &n);
  // The points live in the memory handle ph, so an error from drawing is held back until the
  // handle is unlocked and freed, then raised again with the same code.
  err_code code = err_protect([&] { gfx_polyline(h, pts, n); });
  mm_unlock(ph, 0);
  mm_free(ph, 0);
  if (code) err_raise(code);
}
