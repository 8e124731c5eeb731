// The symbol shapes as drawn at 96 dpi into bitmap contexts: fill inside,
// background outside, outlines on the computed vertices, open sides, the
// shadow rectangle, emphasised pens and separators; and the contact sheet
// notation_shapes.png of the twelve shapes for a person to look at.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "base/tests/gfx_fixture.h"
#include "notation/symb_shape.h"

namespace {

// 635 world units are 24 pixels at 96 dpi: a bitmap of 9 x 6 such cells
// shows the world (0, 0, 5715, 3810).
constexpr int CELL = 635, PX = 24, COLS = 9, ROWS = 6;
constexpr int BW = COLS * PX, BH = ROWS * PX;

const gfx_color red{0xFFFF, 0, 0};
const gfx_color blue{0, 0, 0xFFFF};

class ShapeDraw : public gfx_test::GfxTest {
 protected:
  // A draw action record: black frame and text on white.
  diag_action_draw request(int32_t dc, geo_rect *r, int16_t *outlined) {
    return diag_action_draw{DIAG_ACT_DRAW, uint32_t(dc), r, &black_, &white_, &black_, outlined,
                            nullptr};
  }
  gfx_color black_ = gfx_color_black, white_ = gfx_color_white;

  // A 96-dpi bitmap context over (0, 0, 5715, 3810).
  int32_t sheet() {
    int32_t dc = open(GFX_KIND_BITMAP, uintptr_t(white_bitmap(BW, BH)));
    geo_rect win{0, 0, COLS * CELL, ROWS * CELL};
    gfx_set_window(dc, &win);
    return dc;
  }
  static geo_rect symbol() { return geo_rect{CELL, CELL, 8 * CELL, 5 * CELL}; }

  // The shape in symbol(), red inside, black frame, the context's colour
  // blue before drawing (shape 10's back rectangle takes it).
  int32_t paint(symb_shape_type type, int16_t emphasis) {
    int32_t dc = sheet();
    geo_rect r = symbol();
    diag_action_draw q = request(dc, &r, &emphasis);
    gfx_set_color(dc, &blue);
    gfx_push_state(dc);
    shape_draw(&q, type, &red);
    gfx_pop_state(dc);
    return dc;
  }

  static void to_device(int32_t dc, geo_point p, int *x, int *y) {
    int16_t dx, dy;
    gfx_dc_lock lk(dc);
    gfx_point_to_device(lk.dc, &p, &dx, &dy);
    *x = dx;
    *y = dy;
  }
  static geo_point to_world(int32_t dc, int x, int y) {
    geo_point p;
    gfx_dc_lock lk(dc);
    gfx_point_from_device(lk.dc, &p, int16_t(x), int16_t(y));
    return p;
  }
  static COLORREF pixel(int32_t dc, int x, int y) { return GetPixel(device(dc), x, y); }
  // Whether a black pixel lies within one pixel of world point p.
  static bool black_near(int32_t dc, geo_point p) {
    int x, y;
    to_device(dc, p, &x, &y);
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx)
        if (pixel(dc, x + dx, y + dy) == RGB(0, 0, 0)) return true;
    return false;
  }
};

// Whether all points within two pixels of p are (inside = true) inside or
// (false) outside the shape.
bool all_around(symb_shape_type type, const geo_rect &r, geo_point p, bool inside) {
  const int d = 2 * CELL / PX + 1;
  for (int dy = -d; dy <= d; dy += d)
    for (int dx = -d; dx <= d; dx += d) {
      geo_point q{p.x + dx, p.y + dy};
      if ((shape_contains_point(type, &r, &q) != 0) != inside) return false;
    }
  return true;
}

// Leaves out of the fill check the lines that lie inside a shape's
// containment: its rectangle's own edges (the ellipse's test counts the
// whole top and bottom lines), the rounded corners, and shape 8's line
// between band and rectangle.
bool well_inside(symb_shape_type type, const geo_rect &r, geo_point p) {
  const int d = 2 * CELL / PX + 1;
  if (p.x - d <= r.x_min || p.x + d >= r.x_max || p.y - d <= r.y_min || p.y + d >= r.y_max)
    return false;
  if (type == SHAPE_ROUND_RECT) {
    bool near_x = p.x < r.x_min + 250 + d || p.x > r.x_max - 250 - d;
    bool near_y = p.y < r.y_min + 250 + d || p.y > r.y_max - 250 - d;
    return !(near_x && near_y);
  }
  if (type == SHAPE_BAND) {
    geo_rect band, lower;
    shape_band_parts(&r, &band, &lower);
    return std::abs(p.y - lower.y_max) > d;
  }
  return true;
}

// Every pixel well inside the outline is filled, every pixel well outside
// is the background, and every vertex of the outline is drawn.
TEST_F(ShapeDraw, FillInsideBackgroundOutsideOutlineOnTheVertices) {
  for (symb_shape_type type = SHAPE_FIRST; type <= SHAPE_LAST; ++type) {
    int32_t dc = paint(type, 0);
    geo_rect r = symbol();
    // Shape 10 fills only its front rectangle with the fill colour.
    geo_rect front{r.x_min + SHAPE_SHADOW_OFFSET, r.y_min, r.x_max, r.y_max - SHAPE_SHADOW_OFFSET};
    int wrong_in = 0, wrong_out = 0;
    for (int y = 0; y < BH; ++y)
      for (int x = 0; x < BW; ++x) {
        geo_point p = to_world(dc, x, y);
        COLORREF c = pixel(dc, x, y);
        bool in = type == SHAPE_SHADOWED ? all_around(SHAPE_RECT, front, p, true)
                                         : all_around(type, r, p, true);
        if (in && well_inside(type, r, p) && c != RGB(255, 0, 0)) ++wrong_in;
        if (all_around(type, r, p, false) && c != RGB(255, 255, 255)) ++wrong_out;
      }
    EXPECT_EQ(wrong_in, 0) << "type " << type;
    EXPECT_EQ(wrong_out, 0) << "type " << type;
    geo_rect t;
    shape_text_rect(type, &r, &t);
    int cx, cy;
    to_device(dc, geo_point{(t.x_min + t.x_max) / 2, (t.y_min + t.y_max) / 2}, &cx, &cy);
    EXPECT_EQ(pixel(dc, cx, cy), RGB(255, 0, 0)) << "type " << type;
    // The outline passes within a pixel of its vertices and side middles.
    geo_point v[SHAPE_MAX_POINTS];
    std::vector<geo_point> on;
    int n = shape_polygon_points(type, &r, v);
    for (int i = 0; i + 1 < n; ++i) {
      on.push_back(v[i]);
      on.push_back(geo_point{(v[i].x + v[i + 1].x) / 2, (v[i].y + v[i + 1].y) / 2});
    }
    int mx = (r.x_min + r.x_max) / 2, my = (r.y_min + r.y_max) / 2;
    switch (type) {
      case SHAPE_RECT:
        on = {{r.x_min, r.y_min}, {r.x_max, r.y_max}, {mx, r.y_max}, {r.x_min, my}, {r.x_max, my}};
        break;
      case SHAPE_ROUND_RECT:
      case SHAPE_ELLIPSE:
        on = {{mx, r.y_max}, {mx, r.y_min}, {r.x_min, my}, {r.x_max, my}};
        if (type == SHAPE_ELLIPSE)
          for (int a = 15; a < 360; a += 30) {
            geo_point e;
            geo_ellipse_point(&r, a, &e);
            on.push_back(e);
          }
        break;
      case SHAPE_BAND: {
        geo_rect band, lower;
        shape_band_parts(&r, &band, &lower);
        on = {{band.x_min, band.y_max}, {band.x_max, band.y_max}, {mx, band.y_min},
              {r.x_min, lower.y_max}, {r.x_max, r.y_min}};
        break;
      }
      case SHAPE_SHADOWED:
        on = {{front.x_min, front.y_min}, {front.x_max, front.y_max}, {front.x_min, my}};
        break;
      case SHAPE_TWO_LINES:
        on = {{r.x_min, r.y_max}, {mx, r.y_max}, {r.x_max, r.y_min}, {mx, r.y_min}};
        break;
      case SHAPE_OPEN_RIGHT:
        on = {{r.x_max, r.y_max}, {r.x_min, r.y_max}, {r.x_min, my}, {r.x_max, r.y_min}};
        break;
      default:
        break;
    }
    for (const geo_point &p : on)
      EXPECT_TRUE(black_near(dc, p)) << "type " << type << " at (" << p.x << ", " << p.y << ")";
    close(dc);
  }
}

TEST_F(ShapeDraw, OpenSidesAndShadowRectangle) {
  geo_rect r = symbol();
  int my = (r.y_min + r.y_max) / 2;
  int x, y;
  // 11: no line on the left and right sides; 12: none on the right.
  int32_t dc = paint(SHAPE_TWO_LINES, 0);
  EXPECT_FALSE(black_near(dc, {r.x_min, my}));
  EXPECT_FALSE(black_near(dc, {r.x_max, my}));
  to_device(dc, {r.x_min + 60, my}, &x, &y);
  EXPECT_EQ(pixel(dc, x, y), RGB(255, 0, 0));
  close(dc);
  dc = paint(SHAPE_OPEN_RIGHT, 0);
  EXPECT_TRUE(black_near(dc, {r.x_min, my}));
  EXPECT_FALSE(black_near(dc, {r.x_max, my}));
  close(dc);
  // 10: the strip of the back rectangle above and left of the front one is
  // filled in the colour the context held; the corners it leaves are
  // background.
  dc = paint(SHAPE_SHADOWED, 0);
  to_device(dc, {r.x_min + 20, my}, &x, &y);
  EXPECT_EQ(pixel(dc, x, y), RGB(0, 0, 255));
  to_device(dc, {(r.x_min + r.x_max) / 2, r.y_max - 40}, &x, &y);
  EXPECT_EQ(pixel(dc, x, y), RGB(0, 0, 255));
  // Its outline too is in that colour, not the frame colour.
  to_device(dc, {(r.x_min + r.x_max) / 2, r.y_max}, &x, &y);
  EXPECT_EQ(pixel(dc, x, y), RGB(0, 0, 255));
  to_device(dc, {r.x_max - 20, r.y_max - 20}, &x, &y);
  EXPECT_EQ(pixel(dc, x, y), RGB(255, 255, 255));
  to_device(dc, {r.x_min + 20, r.y_min + 20}, &x, &y);
  EXPECT_EQ(pixel(dc, x, y), RGB(255, 255, 255));
  close(dc);
}

// An emphasised outline is three pixels wide (81 units at 96 dpi), a plain
// one one pixel.
TEST_F(ShapeDraw, EmphasisedOutlineIsThreePixelsWide) {
  geo_rect r = symbol();
  for (int16_t emphasis : {0, 1}) {
    int32_t dc = paint(SHAPE_RECT, emphasis);
    int x, y;
    to_device(dc, {r.x_min, (r.y_min + r.y_max) / 2}, &x, &y);
    int black = 0;
    for (int dx = -4; dx <= 4; ++dx) black += pixel(dc, x + dx, y) == RGB(0, 0, 0);
    EXPECT_EQ(black, emphasis ? 3 : 1);
    close(dc);
  }
}

// Separators run inside the outline only, in the frame colour, and leave
// the context's colour as it was.
TEST_F(ShapeDraw, SeparatorsInsideTheOutline) {
  geo_rect r = symbol();
  struct row {
    symb_shape_type type;
    int16_t horizontal;
    int32_t c, offset;
  } rows[] = {{SHAPE_ELLIPSE, 1, 2 * CELL, 0},     {SHAPE_ELLIPSE, 1, 2 * CELL, 2 * CELL},
              {SHAPE_DIAMOND, 1, 3 * CELL, 0},     {SHAPE_HEXAGON, 0, 2 * CELL, 0},
              {SHAPE_BAND, 0, 4 * CELL, 0},        {SHAPE_TRIANGLE_UP, 1, 2 * CELL, 0},
              {SHAPE_OCTAGON, 1, 4 * CELL, 0},     {SHAPE_TWO_LINES, 1, 3 * CELL, CELL}};
  for (const row &rw : rows) {
    int32_t dc = sheet();
    int16_t off = 0;
    diag_action_draw q = request(dc, &r, &off);
    gfx_set_color(dc, &red);
    shape_draw_separator(&q, rw.type, &r, rw.horizontal, rw.c, rw.offset);
    gfx_color now;
    gfx_get_color(dc, &now);
    EXPECT_TRUE(gfx_color_equal(&now, &red));
    geo_point a, b;
    ASSERT_TRUE(shape_separator_ends(rw.type, &r, rw.horizontal, rw.c, rw.offset, &a, &b));
    int blacks = 0, strays = 0;
    for (int y = 0; y < BH; ++y)
      for (int x = 0; x < BW; ++x) {
        if (pixel(dc, x, y) != RGB(0, 0, 0)) continue;
        ++blacks;
        geo_point p = to_world(dc, x, y);
        // Every drawn pixel is on the line between the two ends.
        int lo_x = std::min(a.x, b.x) - CELL / PX - 1, hi_x = std::max(a.x, b.x) + CELL / PX + 1;
        int lo_y = std::min(a.y, b.y) - CELL / PX - 1, hi_y = std::max(a.y, b.y) + CELL / PX + 1;
        if (p.x < lo_x || p.x > hi_x || p.y < lo_y || p.y > hi_y) ++strays;
      }
    EXPECT_GT(blacks, 10) << "type " << rw.type;
    EXPECT_EQ(strays, 0) << "type " << rw.type;
    // The ends lie on the outline (or at the offset) and inside its box.
    EXPECT_TRUE(black_near(dc, a)) << "type " << rw.type;
    EXPECT_TRUE(black_near(dc, b)) << "type " << rw.type;
    if (rw.offset && rw.horizontal) {
      EXPECT_EQ(std::min(a.x, b.x), r.x_min + rw.offset);
    }
    close(dc);
  }
}

// The contact sheet: the twelve shapes, each with a separator, the first
// row plain and the second emphasised, saved as notation_shapes.png.
TEST_F(ShapeDraw, ContactSheet) {
  const int cw = 3 * CELL, ch = 2 * CELL, gap = CELL / 2;
  const int w = 12 * (cw + gap) + gap, h = 2 * (ch + gap) + gap;
  HBITMAP bm = white_bitmap(w * PX / CELL, h * PX / CELL);
  int32_t dc = open(GFX_KIND_BITMAP, uintptr_t(bm));
  geo_rect win{0, 0, w, h};
  gfx_set_window(dc, &win);
  for (int16_t emphasis : {0, 1})
    for (symb_shape_type type = SHAPE_FIRST; type <= SHAPE_LAST; ++type) {
      int x0 = gap + (type - 1) * (cw + gap);
      int y1 = h - gap - emphasis * (ch + gap);
      geo_rect r{x0, y1 - ch, x0 + cw, y1};
      gfx_color fill{0xFFFF, 0xFFFF, 0xC000};
      diag_action_draw q = request(dc, &r, &emphasis);
      gfx_set_color(dc, &gfx_palette16[2]);
      gfx_push_state(dc);
      shape_draw(&q, type, &fill);
      geo_rect t;
      shape_text_rect(type, &r, &t);
      shape_draw_separator(&q, type, &r, 1, (t.y_min + t.y_max) / 2, 0);
      gfx_pop_state(dc);
    }
  const char *stress = std::getenv("ZAV_MM_STRESS");
  close(dc);
  EXPECT_TRUE(pf_gdi_save_png(bm, stress && *stress ? "notation_shapes_stress.png" : "notation_shapes.png"));
}

}  // namespace
