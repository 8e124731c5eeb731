// Drawing attributes and primitives on small bitmaps through drawing
// contexts: Windows' pixel rules as the primitives compensate for them, the
// draw modes, the setters' object economy and the missing-device error.
#include <gtest/gtest.h>

#include <cstdlib>

#include <functional>
#include <vector>

#include "base/tests/gfx_fixture.h"

namespace {

using gfx_test::GfxTest;

TEST_F(GfxTest, PixelContextMapsOneWorldUnitToOnePixel) {
  int32_t h = pixel_context(16, 12);
  gfx_dc_lock dc(h);
  for (int y = 0; y <= 12; ++y)
    for (int x = 0; x <= 16; ++x) {
      geo_point p{x, y};
      int16_t dx, dy;
      gfx_point_to_device(dc.dc, &p, &dx, &dy);
      ASSERT_EQ(dx, x);
      ASSERT_EQ(dy, 12 - y);
    }
}

TEST_F(GfxTest, LinesDrawBothEnds) {
  int32_t h = pixel_context(12, 6);
  gfx_move_to(h, 0, 5);
  gfx_line_to(h, 10, 5);  // device row 1, x 0..10
  gfx_move_to(h, 11, 4);
  gfx_line_to(h, 11, 0);  // column 11, rows 2..6 (6 is outside)
  gfx_move_to(h, 3, 3);
  gfx_line_to(h, 3, 3);   // a single pixel at (3, 3)
  gfx_move_to(h, 5, 3);
  gfx_line_rel(h, 2, -2);  // diagonal (5,3)-(7,5)
  EXPECT_EQ(picture(h, 12, 6),
            "............\n"
            "###########.\n"
            "...........#\n"
            "...#.#.....#\n"
            "......#....#\n"
            ".......#...#\n");
  geo_point pos;
  gfx_get_pos(h, &pos);
  EXPECT_EQ(pos.x, 7);
  EXPECT_EQ(pos.y, 1);
}

TEST_F(GfxTest, RectanglesFrameFillAndInvertCoverTheSamePixels) {
  int32_t h = pixel_context(8, 6);
  geo_rect r{1, 1, 6, 5};  // device 1..6 x 1..5 inclusive
  gfx_frame_rect(h, &r);
  std::string frame = picture(h, 8, 6);
  EXPECT_EQ(frame,
            "........\n"
            ".######.\n"
            ".#....#.\n"
            ".#....#.\n"
            ".#....#.\n"
            ".######.\n");
  int32_t f = pixel_context(8, 6);
  gfx_fill_rect(f, &r);
  std::string fill = picture(f, 8, 6);
  EXPECT_EQ(count(fill, '#'), 6 * 5);
  for (size_t i = 0; i < frame.size(); ++i)
    if (frame[i] == '#') {
      EXPECT_EQ(fill[i], '#') << i;
    }
  // Inverting twice gives the image back; once turns the fill white again.
  gfx_invert_rect(f, &r);
  EXPECT_EQ(count(picture(f, 8, 6), '#'), 0);
  gfx_invert_rect(f, &r);
  EXPECT_EQ(picture(f, 8, 6), fill);
  EXPECT_EQ(GetROP2(device(f)), R2_COPYPEN);
}

// World units of n screen pixels (corner sizes are scaled to pixels before
// the zoom, so round shapes are drawn at zoom 1).
int32_t px(int n) { return fix_mul(n, gfx_screen_scale.world_x); }

// The box of the '#' pixels of a picture w pixels wide: left, top, right,
// bottom, inclusive.
std::vector<int> bounds(const std::string &pic, int w) {
  std::vector<int> b{w, 1 << 20, -1, -1};
  for (size_t i = 0; i < pic.size(); ++i) {
    if (pic[i] != '#') continue;
    int x = int(i) % (w + 1), y = int(i) / (w + 1);
    b = {std::min(b[0], x), std::min(b[1], y), std::max(b[2], x), std::max(b[3], y)};
  }
  return b;
}

TEST_F(GfxTest, EllipsesAndRoundRectanglesStayInsideTheirBox) {
  int32_t h = open(GFX_KIND_BITMAP, white_bitmap(12, 10));
  geo_rect r{px(1), px(1), px(10), px(9)};
  RECT d;
  gfx_rect_to_device(gfx_dc_lock(h).dc, &r, &d);
  ASSERT_TRUE(d.left == 1 && d.top == 1 && d.right == 10 && d.bottom == 9);
  gfx_frame_ellipse(h, &r);
  std::string e = picture(h, 12, 10);
  int32_t g = open(GFX_KIND_BITMAP, white_bitmap(12, 10));
  gfx_fill_ellipse(g, &r);
  std::string fill = picture(g, 12, 10);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 12; ++x) {
      bool inside = x >= 1 && x <= 10 && y >= 1 && y <= 9;
      if (!inside) {
        EXPECT_EQ(e[y * 13 + x], '.') << x << "," << y;
        EXPECT_EQ(fill[y * 13 + x], '.') << x << "," << y;
      }
      if (e[y * 13 + x] == '#') {
        EXPECT_EQ(fill[y * 13 + x], '#') << x << "," << y;
      }
    }
  // The corners of the box are outside the ellipse, the sides' middles on it.
  EXPECT_EQ(e[1 * 13 + 1], '.');
  EXPECT_EQ(e[5 * 13 + 1], '#');
  EXPECT_EQ(e[1 * 13 + 5], '#');
  // A round rectangle with corner width 0 is a plain rectangle; with
  // corners it leaves the box's corner pixel out.
  int32_t a = open(GFX_KIND_BITMAP, white_bitmap(12, 10));
  int32_t b = open(GFX_KIND_BITMAP, white_bitmap(12, 10));
  gfx_frame_round_rect(a, &r, 0, px(4));
  gfx_frame_rect(b, &r);
  EXPECT_EQ(picture(a, 12, 10), picture(b, 12, 10));
  int32_t c = open(GFX_KIND_BITMAP, white_bitmap(12, 10));
  gfx_frame_round_rect(c, &r, px(4), px(4));
  std::string rr = picture(c, 12, 10);
  EXPECT_EQ(rr[1 * 13 + 1], '.');
  EXPECT_EQ(rr[1 * 13 + 5], '#');
}

TEST_F(GfxTest, ArcsCoverTheAnglesBetweenStartAndStartMinusSweep) {
  geo_rect r{0, 0, px(12), px(12)};
  // The arc's box is mapped as it stands; a frame's grows by one pixel, so
  // the matching frame is one pixel smaller.
  geo_rect smaller{0, px(1), px(11), px(12)};
  int32_t full = open(GFX_KIND_BITMAP, white_bitmap(13, 13));
  gfx_frame_ellipse(full, &smaller);
  int32_t zero = open(GFX_KIND_BITMAP, white_bitmap(13, 13));
  gfx_arc(zero, &r, 90, 0);  // equal ends: the whole ellipse
  // The platform rasterises arcs on their own, so compare the extent and
  // the symmetry rather than every pixel.
  std::string z = picture(zero, 13, 13);
  EXPECT_EQ(bounds(z, 13), bounds(picture(full, 13, 13), 13));
  for (int y = 0; y < 13; ++y)
    for (int x = 0; x < 12; ++x) EXPECT_EQ(z[y * 14 + x], z[y * 14 + (11 - x)]) << x << "," << y;
  // Start 90, sweep 90 and start 0, sweep -90: the same upper-right quarter.
  for (auto [start, sweep] : {std::pair{90, 90}, std::pair{0, -90}}) {
    int32_t q = open(GFX_KIND_BITMAP, white_bitmap(13, 13));
    gfx_arc(q, &r, start, sweep);
    std::string p = picture(q, 13, 13);
    int upper_right = 0, elsewhere = 0;
    for (int y = 0; y < 13; ++y)
      for (int x = 0; x < 13; ++x)
        if (p[y * 14 + x] == '#') ++((x >= 5 && y <= 7) ? upper_right : elsewhere);
    EXPECT_GT(upper_right, 6) << start << "," << sweep;
    EXPECT_EQ(elsewhere, 0) << start << "," << sweep;
  }
}

TEST_F(GfxTest, PolylinesOfManyPointsMatchSegmentsAndEndAtTheLastPoint) {
  std::vector<geo_point> pts;
  // A staircase (steep lines would change slope with the end extension).
  for (int i = 0; i < 10; ++i) pts.push_back({2 * ((i + 1) / 2), 9 - 2 * (i / 2)});
  pts.push_back({12, 1});
  int32_t a = pixel_context(14, 10);
  gfx_polyline(a, pts.data(), uint16_t(pts.size()));
  geo_point pos;
  gfx_get_pos(a, &pos);
  EXPECT_EQ(pos.x, 12);
  EXPECT_EQ(pos.y, 1);
  // Polyline leaves out only its very last pixel; lines keep both ends.
  int32_t b = pixel_context(14, 10);
  gfx_move_to(b, pts[0].x, pts[0].y);
  for (size_t i = 1; i < pts.size(); ++i) gfx_line_to(b, pts[i].x, pts[i].y);
  std::string pa = picture(a, 14, 10), pb = picture(b, 14, 10);
  int diff = 0;
  for (size_t i = 0; i < pa.size(); ++i) diff += pa[i] != pb[i];
  EXPECT_EQ(diff, 1);
  EXPECT_EQ(pa[9 * 15 + 12], '.');
  EXPECT_EQ(pb[9 * 15 + 12], '#');
}

TEST_F(GfxTest, PolygonsFillWithoutOutlineAndKeepThePosition) {
  int32_t h = pixel_context(10, 10);
  gfx_move_to(h, 3, 3);
  // A square with a square hole drawn as one self-overlapping outline:
  // the alternate rule leaves the hole empty.
  geo_point pts[] = {{1, 1}, {9, 1}, {9, 9}, {1, 9}, {1, 1}, {3, 3}, {7, 3}, {7, 7}, {3, 7}, {3, 3}};
  gfx_fill_polygon(h, pts, 10);
  std::string p = picture(h, 10, 10);
  EXPECT_EQ(p[5 * 11 + 5], '.');  // the hole
  EXPECT_EQ(p[5 * 11 + 2], '#');  // the ring
  EXPECT_EQ(p[0 * 11 + 0], '.');
  geo_point pos;
  gfx_get_pos(h, &pos);
  EXPECT_EQ(pos.x, 3);
  EXPECT_EQ(pos.y, 3);
}

TEST_F(GfxTest, CurvesDrawTheirGeneratedPolyline) {
  geo_point ctl[] = {{0, 0}, {1000, 2000}, {3000, 0}};
  int32_t a = open(GFX_KIND_BITMAP, white_bitmap(140, 100));
  gfx_curve(a, ctl, 3);
  std::vector<geo_point> pts;
  uint16_t n = geo_curve_generate(ctl, 3, &pts);
  int32_t b = open(GFX_KIND_BITMAP, white_bitmap(140, 100));
  gfx_polyline(b, pts.data(), n);
  std::string pa = picture(a, 140, 100);
  EXPECT_GT(count(pa, '#'), 50);
  EXPECT_EQ(pa, picture(b, 140, 100));
}

TEST_F(GfxTest, DrawModesMapToRop2AndXorTwiceRestores) {
  struct { int16_t mode; int rop; } modes[] = {
      {0, R2_COPYPEN}, {1, R2_COPYPEN}, {2, R2_MERGEPEN}, {3, R2_NOTXORPEN}, {4, R2_COPYPEN},
      {5, R2_NOTCOPYPEN}, {6, R2_NOTMERGEPEN}, {7, R2_XORPEN}, {8, R2_COPYPEN},
  };
  int32_t h = pixel_context(10, 6);
  for (auto &m : modes) {
    EXPECT_EQ(gfx_rop_of_mode(m.mode), m.rop) << m.mode;
    gfx_set_draw_mode(h, m.mode);
    EXPECT_EQ(GetROP2(device(h)), m.rop) << m.mode;
  }
  geo_rect base{0, 0, 6, 6};
  gfx_set_draw_mode(h, GFX_MODE_COPY);
  gfx_fill_rect(h, &base);  // left half black
  std::string before = picture(h, 10, 6);
  gfx_color red{0xFFFF, 0, 0};
  gfx_set_color(h, &red);
  gfx_set_draw_mode(h, GFX_MODE_XOR);
  geo_rect band{2, 1, 8, 4};
  gfx_fill_rect(h, &band);
  std::string once = picture(h, 10, 6);
  EXPECT_NE(once, before);
  EXPECT_EQ(once[3 * 11 + 7], '?');  // red ^ white = cyan
  EXPECT_EQ(once[3 * 11 + 3], 'r');  // red ^ black = red
  gfx_fill_rect(h, &band);
  EXPECT_EQ(picture(h, 10, 6), before);
  // Mode 4 draws as copy.
  gfx_set_draw_mode(h, 4);
  gfx_fill_rect(h, &band);
  EXPECT_EQ(picture(h, 10, 6)[3 * 11 + 7], 'r');
}

TEST_F(GfxTest, EveryDrawModeCombinesPenAndPixelAsItsRop2) {
  const COLORREF white = RGB(255, 255, 255), black = 0, red = RGB(255, 0, 0),
                 cyan = RGB(0, 255, 255);
  struct { int16_t mode; COLORREF on_white, on_black; } cases[] = {
      {GFX_MODE_COPY, red, red},       {GFX_MODE_MERGE, white, red},
      {GFX_MODE_NOT_XOR, red, cyan},   {GFX_MODE_NOT_COPY, cyan, cyan},
      {GFX_MODE_NOT_MERGE, black, cyan}, {GFX_MODE_XOR, cyan, red},
  };
  gfx_color pen{0xFFFF, 0, 0};
  for (auto &c : cases) {
    int32_t h = pixel_context(4, 2);
    geo_rect left{0, 0, 2, 2};
    gfx_fill_rect(h, &left);  // columns 0..2 black, 3 white
    gfx_set_color(h, &pen);
    gfx_set_draw_mode(h, c.mode);
    gfx_move_to(h, 0, 1);
    gfx_line_to(h, 3, 1);  // row 1
    EXPECT_EQ(GetPixel(device(h), 3, 1), c.on_white) << c.mode;
    EXPECT_EQ(GetPixel(device(h), 1, 1), c.on_black) << c.mode;
  }
}

// A page of primitives for a person to look at: gfx_demo_primitives.png
// in the test's working directory (the build directory under CTest).
TEST_F(GfxTest, DemoPageOfPrimitives) {
  HWND w = window(320, 200);
  int32_t h = open(GFX_KIND_WINDOW, w);
  fw_select_context(h);
  for (int i = 0; i < 16; ++i) {
    gfx_set_color(h, &gfx_palette16[i]);
    geo_rect r{200 + i * 520, 4500, 200 + i * 520 + 450, 5100};
    gfx_fill_rect(h, &r);
  }
  gfx_set_color(h, &gfx_palette16[8]);
  geo_rect box{300, 300, 2600, 2000};
  gfx_frame_rect(h, &box);
  gfx_set_pen_width(h, 80);
  geo_rect rr{3000, 300, 5600, 2000};
  gfx_frame_round_rect(h, &rr, 600, 600);
  gfx_set_pen_width(h, 26);
  gfx_set_color(h, &gfx_palette16[4]);
  geo_rect e{6000, 300, 8300, 2000};
  gfx_fill_ellipse(h, &e);
  gfx_set_color(h, &gfx_palette16[6]);
  gfx_arc(h, &e, 30, 240);
  geo_point tri[] = {{300, 2400}, {2600, 2400}, {1450, 4100}};
  gfx_set_color(h, &gfx_palette16[10]);
  gfx_fill_polygon(h, tri, 3);
  geo_point ctl[] = {{3000, 2400}, {4000, 4200}, {5000, 2400}, {6000, 4200}, {7000, 2400}};
  gfx_set_color(h, &gfx_palette16[3]);
  gfx_curve(h, ctl, 5);
  gfx_set_draw_mode(h, GFX_MODE_XOR);
  gfx_set_color(h, &gfx_palette16[8]);
  geo_rect band{1000, 1000, 7600, 3000};
  gfx_fill_rect(h, &band);
  // Blue xor white, between the shapes inside the band.
  EXPECT_EQ(pf_harness_pixel(w, 105, 115), 0xFFFF00u);
  // The stress run saves beside the normal one, as both may run at once.
  const char *stress = std::getenv("ZAV_MM_STRESS");
  EXPECT_TRUE(pf_harness_save_png(w, stress && *stress ? "gfx_demo_primitives_stress.png" : "gfx_demo_primitives.png"));
}

TEST_F(GfxTest, EqualAttributesCreateNoObjectsAndLeaveTheMask) {
  int32_t h = pixel_context(4, 4);
  gfx_color red{0xFFFF, 0, 0};
  EXPECT_EQ(gfx_set_color(h, &red), 1);
  gfx_dc_lock(h)->change_mask = 0;
  size_t created = pf_gdi_objects_created();
  EXPECT_EQ(gfx_set_color(h, &red), 0);
  gfx_set_pen_width(h, 26);
  EXPECT_EQ(pf_gdi_objects_created(), created);
  EXPECT_EQ(gfx_dc_lock(h)->change_mask, 0u);
  // A background colour never needs an object but always marks its group.
  gfx_set_back_color(h, &gfx_color_white);
  gfx_set_draw_mode(h, 1);
  EXPECT_EQ(pf_gdi_objects_created(), created);
  EXPECT_EQ(gfx_dc_lock(h)->change_mask, (1u << GFX_GROUP_BACK_COLOR) | (1u << GFX_GROUP_DRAW_MODE));
  gfx_set_pen_width(h, 80);
  EXPECT_EQ(pf_gdi_objects_created(), created + 1);
}

TEST_F(GfxTest, UnderscoreLinesWriteAtMost241Characters) {
  int32_t h = open(GFX_KIND_BITMAP, white_bitmap(2000, 24));
  geo_rect win{0, 0, 2000, 24};
  gfx_set_window(h, &win);
  int w = 0;
  GetCharWidth(device(h), '_', '_', &w);
  ASSERT_GT(w, 0);
  gfx_move_to(h, 0, 20);
  gfx_line_to_underscores(h, 1999, 20);
  std::string p = picture(h, 2000, 24);
  int right = -1;
  for (int y = 0; y < 24; ++y)
    for (int x = 0; x < 2000; ++x)
      if (p[y * 2001 + x] == '#') right = std::max(right, x);
  EXPECT_GE(right, 240 * w);
  EXPECT_LT(right, 241 * w + 2);
  // A slanted line is a plain line.
  int32_t s = pixel_context(8, 8);
  gfx_move_to(s, 0, 7);
  gfx_line_to_underscores(s, 7, 0);
  EXPECT_EQ(count(picture(s, 8, 8), '#'), 7);
}

TEST_F(GfxTest, PrimitivesWithoutADeviceRaise) {
  HWND w = window(20, 20);
  int32_t h = open(GFX_KIND_WINDOW, w);
  geo_rect r{0, 0, 100, 100};
  geo_point pts[3] = {{0, 0}, {100, 100}, {200, 0}};
  std::vector<std::function<void()>> ops = {
      [&] { gfx_line_to(h, 10, 10); },          [&] { gfx_frame_rect(h, &r); },
      [&] { gfx_invert_ellipse(h, &r); },       [&] { gfx_arc(h, &r, 0, 90); },
      [&] { gfx_polyline(h, pts, 3); },         [&] { gfx_fill_polygon(h, pts, 3); },
      [&] { gfx_curve(h, pts, 3); },
  };
  uint64_t live = mm_stats_get().live_handles;
  for (auto &op : ops) EXPECT_EQ(err_protect(op), GFX_ERR_NO_DEVICE);
  EXPECT_EQ(mm_lock_count(mm_handle(h)), 0);
  EXPECT_EQ(mm_stats_get().live_handles, live);
  // Setters only record.
  gfx_color red{0xFFFF, 0, 0};
  EXPECT_EQ(gfx_set_color(h, &red), 1);
  fw_select_context(h);
  gfx_fill_rect(h, &r);
  EXPECT_EQ(pf_harness_pixel(w, 1, 18), 0xFF0000u);
}

}  // namespace
