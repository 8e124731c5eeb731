// The geometry of the symbol shapes: vertex lists, text and outer
// rectangles, containment, separators and flow ends, against numbers worked
// out by hand from the outlines' definitions.
#include <gtest/gtest.h>

#include <vector>

#include "notation/symb_shape.h"

namespace {

bool same(const geo_rect &a, const geo_rect &b) {
  return a.x_min == b.x_min && a.y_min == b.y_min && a.x_max == b.x_max && a.y_max == b.y_max;
}
std::string str(const geo_rect &r) {
  return "(" + std::to_string(r.x_min) + ", " + std::to_string(r.y_min) + ", " +
         std::to_string(r.x_max) + ", " + std::to_string(r.y_max) + ")";
}
std::vector<std::pair<int, int>> pts(const geo_point *p, int n) {
  std::vector<std::pair<int, int>> v;
  for (int i = 0; i < n; ++i) v.emplace_back(p[i].x, p[i].y);
  return v;
}

TEST(ShapeGeometry, VertexLists) {
  geo_point p[SHAPE_MAX_POINTS];
  geo_rect sq{0, 0, 3000, 3000};
  ASSERT_EQ(shape_diamond_points(&sq, p), 5);
  EXPECT_EQ(pts(p, 5), (std::vector<std::pair<int, int>>{
                           {1500, 3000}, {3000, 1500}, {1500, 0}, {0, 1500}, {1500, 3000}}));
  // e = 1003 / 4 = 250: the right apex is three units left of x1.
  geo_rect hex{0, 0, 1003, 1000};
  ASSERT_EQ(shape_hexagon_points(&hex, p), 7);
  EXPECT_EQ(pts(p, 7), (std::vector<std::pair<int, int>>{
                           {250, 1000}, {750, 1000}, {1000, 500}, {750, 0}, {250, 0}, {0, 500}, {250, 1000}}));
  geo_rect r{0, 0, 6000, 3000};
  ASSERT_EQ(shape_octagon_points(&r, p), 9);
  EXPECT_EQ(pts(p, 9), (std::vector<std::pair<int, int>>{{2000, 3000},
                                                         {4000, 3000},
                                                         {6000, 2000},
                                                         {6000, 1000},
                                                         {4000, 0},
                                                         {2000, 0},
                                                         {0, 1000},
                                                         {0, 2000},
                                                         {2000, 3000}}));
  ASSERT_EQ(shape_triangle_up_points(&r, p), 4);
  EXPECT_EQ(pts(p, 4), (std::vector<std::pair<int, int>>{{3000, 3000}, {6000, 0}, {0, 0}, {3000, 3000}}));
  ASSERT_EQ(shape_triangle_down_points(&r, p), 4);
  EXPECT_EQ(pts(p, 4), (std::vector<std::pair<int, int>>{{0, 3000}, {6000, 3000}, {3000, 0}, {0, 3000}}));
  ASSERT_EQ(shape_rect_points(&r, p), 5);
  EXPECT_EQ(pts(p, 5), (std::vector<std::pair<int, int>>{{0, 3000}, {0, 0}, {6000, 0}, {6000, 3000}, {0, 3000}}));
  geo_rect band, lower;
  shape_band_parts(&r, &band, &lower);
  EXPECT_TRUE(same(band, {1000, 2000, 5000, 3000})) << str(band);
  EXPECT_TRUE(same(lower, {0, 0, 6000, 2000})) << str(lower);
}

// Text rectangles of (1000, 2000, 7000, 5000) (W 6000, H 3000) and outer
// rectangles of the text rectangle (1000, 2000, 3000, 3000) (W 2000, H 1000)
// for every code and two codes that are no shape.
TEST(ShapeGeometry, TextAndOuterRectangles) {
  struct row {
    symb_shape_type type;
    geo_rect text, outer;
  } rows[] = {
      {0, {1000, 2000, 7000, 5000}, {1000, 2000, 3000, 3000}},
      {1, {1100, 2100, 6900, 4900}, {900, 1900, 3100, 3100}},
      {2, {1100, 2100, 6900, 4900}, {900, 1900, 3100, 3100}},
      {3, {1878, 2439, 6123, 4561}, {586, 1793, 3414, 3207}},
      {4, {2500, 2750, 5500, 4250}, {0, 1500, 4000, 3500}},
      {5, {2500, 2100, 5500, 3500}, {0, 1900, 4000, 4000}},
      {6, {2500, 3500, 5500, 4900}, {0, 1000, 4000, 3100}},
      {7, {2500, 2100, 5500, 4900}, {0, 1900, 4000, 3100}},
      {8, {1100, 2100, 6900, 3900}, {900, 1900, 3100, 3700}},
      {9, {2000, 2500, 6000, 4500}, {500, 1750, 3500, 3250}},
      {10, {1208, 2100, 6900, 4792}, {792, 1900, 3100, 3208}},
      {11, {1100, 2100, 6900, 4900}, {900, 1900, 3100, 3100}},
      {12, {1100, 2100, 6900, 4900}, {900, 1900, 3100, 3100}},
      {13, {1000, 2000, 7000, 5000}, {1000, 2000, 3000, 3000}},
      {-1, {1000, 2000, 7000, 5000}, {1000, 2000, 3000, 3000}},
  };
  for (const row &r : rows) {
    geo_rect outer{1000, 2000, 7000, 5000}, text{1000, 2000, 3000, 3000}, out;
    shape_text_rect(r.type, &outer, &out);
    EXPECT_TRUE(same(out, r.text)) << "type " << r.type << ": " << str(out);
    shape_outer_rect(r.type, &text, &out);
    EXPECT_TRUE(same(out, r.outer)) << "type " << r.type << ": " << str(out);
    EXPECT_TRUE(same(text, {1000, 2000, 3000, 3000}));
  }
  // The ellipse's inscribed rectangle is one unit wider on the right, and
  // the outer rectangle of it is centred where the ellipse was.
  geo_rect e{0, 0, 4000, 2000}, t, o;
  shape_text_rect(SHAPE_ELLIPSE, &e, &t);
  EXPECT_TRUE(same(t, {585, 292, 3416, 1708})) << str(t);
  shape_outer_rect(SHAPE_ELLIPSE, &t, &o);
  EXPECT_EQ((o.x_min + o.x_max) / 2, 2000);
  EXPECT_EQ((o.y_min + o.y_max) / 2, 1000);
}

// Containment in (0, 0, 6000, 3000): points just inside and outside edges
// and at vertices.
TEST(ShapeGeometry, ContainsPoint) {
  struct row {
    symb_shape_type type;
    std::vector<std::pair<geo_point, int>> cases;
  };
  std::vector<std::pair<geo_point, int>> rect_cases = {
      {{3000, 1500}, 1}, {{0, 0}, 1},     {{6000, 3000}, 1}, {{-1, 1500}, 0},
      {{6001, 1500}, 0}, {{3000, 3001}, 0}, {{3000, -1}, 0}};
  row rows[] = {
      {1, rect_cases},
      {2, rect_cases},
      {10, rect_cases},
      {11, rect_cases},
      {12, rect_cases},
      {3, {{{3000, 1500}, 1}, {{10, 10}, 0}, {{0, 1500}, 1}, {{-1, 1500}, 0}, {{3000, 3000}, 1},
           {{3000, 3001}, 0}, {{600, 300}, 0}, {{900, 600}, 1}}},
      // Diamond: edge (3000, 0)-(0, 1500) passes x 2000 at y 500.
      {4, {{{3000, 1500}, 1}, {{0, 0}, 0}, {{3000, 3000}, 1}, {{0, 1500}, 1}, {{2100, 500}, 1},
           {{1900, 500}, 0}, {{6000, 3000}, 0}}},
      // Triangle up: edge (0, 0)-(3000, 3000).
      {5, {{{3000, 1500}, 1}, {{0, 0}, 1}, {{100, 100}, 1}, {{50, 100}, 0}, {{3000, 2999}, 1},
           {{0, 3000}, 0}}},
      {6, {{{3000, 1500}, 1}, {{0, 0}, 0}, {{3000, 0}, 1}, {{0, 3000}, 1}, {{100, 100}, 0},
           {{3000, 3001}, 0}}},
      // Hexagon: edge (0, 1500)-(1500, 3000) passes x 1499 at y 2999.
      {7, {{{3000, 1500}, 1}, {{0, 0}, 0}, {{0, 1500}, 1}, {{1400, 2999}, 0}, {{1600, 2999}, 1},
           {{6000, 1500}, 1}, {{6001, 1500}, 0}}},
      // Band: triangle (1000, 3000), (5000, 3000), (3000, 2000) over
      // (0, 0, 6000, 2000).
      {8, {{{3000, 1000}, 1}, {{0, 3000}, 0}, {{0, 2000}, 1}, {{1000, 3000}, 1}, {{3000, 2500}, 1},
           {{1500, 2900}, 1}, {{1100, 2500}, 0}, {{6000, 0}, 1}, {{6001, 0}, 0}, {{5500, 2001}, 0}}},
      // Octagon: edge (0, 2000)-(2000, 3000) passes x 1800 at y 2900.
      {9, {{{3000, 1500}, 1}, {{0, 0}, 0}, {{0, 1500}, 1}, {{100, 2900}, 0}, {{1900, 2900}, 1},
           {{6000, 3000}, 0}}},
      {0, {{{3000, 1500}, 0}}},
      {13, {{{3000, 1500}, 0}}},
  };
  geo_rect r{0, 0, 6000, 3000};
  for (const row &rw : rows)
    for (const auto &[p, inside] : rw.cases)
      EXPECT_EQ(shape_contains_point(rw.type, &r, &p), inside)
          << "type " << rw.type << " at (" << p.x << ", " << p.y << ")";
}

TEST(ShapeGeometry, SeparatorEnds) {
  struct row {
    symb_shape_type type;
    geo_rect r;
    int16_t horizontal;
    int32_t c, offset;
    int16_t drawn;
    geo_point a, b;
  } rows[] = {
      {1, {0, 0, 6000, 3000}, 1, 1000, 0, 1, {0, 1000}, {6000, 1000}},
      {1, {0, 0, 6000, 3000}, 1, 1000, 700, 1, {700, 1000}, {6000, 1000}},
      {12, {0, 0, 6000, 3000}, 0, 2000, 0, 1, {2000, 3000}, {2000, 0}},
      // Shape 8's vertical separators start below the band.
      {8, {0, 0, 6000, 3000}, 0, 3000, 0, 1, {3000, 2000}, {3000, 0}},
      {8, {0, 0, 6000, 3000}, 1, 1000, 0, 1, {0, 1000}, {6000, 1000}},
      // Ellipse: the chord at y 1500 of (0, 0, 4000, 2000) is 268 .. 3732.
      {3, {0, 0, 4000, 2000}, 1, 1500, 0, 1, {268, 1500}, {3732, 1500}},
      {3, {0, 0, 4000, 2000}, 1, 1500, 1000, 1, {1000, 1500}, {3732, 1500}},
      {3, {0, 0, 4000, 2000}, 0, 2000, 0, 1, {2000, 2000}, {2000, 0}},
      // A diamond's line through two vertices: each is found by two edges.
      {4, {0, 0, 6000, 3000}, 1, 1500, 0, 1, {6000, 1500}, {0, 1500}},
      {4, {0, 0, 6000, 3000}, 1, 1500, 1000, 1, {6000, 1500}, {1000, 1500}},
      {4, {0, 0, 6000, 3000}, 0, 3000, 0, 1, {3000, 3000}, {3000, 0}},
      // Hexagon: the first crossing of a horizontal line is on the right.
      {7, {0, 0, 6000, 3000}, 1, 3000, 0, 1, {1500, 3000}, {4500, 3000}},
      {7, {0, 0, 6000, 3000}, 1, 2250, 0, 1, {5250, 2250}, {750, 2250}},
      {9, {0, 0, 6000, 3000}, 0, 1000, 0, 1, {1000, 500}, {1000, 2500}},
      {5, {0, 0, 6000, 3000}, 1, 1500, 0, 1, {4500, 1500}, {1500, 1500}},
      // Outside the outline: fewer than two crossings draw nothing.
      {4, {0, 0, 6000, 3000}, 1, 5000, 0, 0, {0, 0}, {0, 0}},
      {6, {0, 0, 6000, 3000}, 0, 7000, 0, 0, {0, 0}, {0, 0}},
      {0, {0, 0, 6000, 3000}, 1, 1500, 0, 0, {0, 0}, {0, 0}},
  };
  for (const row &rw : rows) {
    geo_point a{0, 0}, b{0, 0};
    EXPECT_EQ(shape_separator_ends(rw.type, &rw.r, rw.horizontal, rw.c, rw.offset, &a, &b), rw.drawn)
        << "type " << rw.type << " c " << rw.c;
    if (!rw.drawn) continue;
    EXPECT_EQ(pts(&a, 1), pts(&rw.a, 1)) << "type " << rw.type << " c " << rw.c;
    EXPECT_EQ(pts(&b, 1), pts(&rw.b, 1)) << "type " << rw.type << " c " << rw.c;
  }
}

TEST(ShapeGeometry, FlowEnds) {
  geo_rect box{1000, 1000, 3000, 2000};
  // Leaves the box through its left side, then turns up.
  geo_point flow[3] = {{2000, 1500}, {0, 1500}, {0, 5000}};
  struct row {
    symb_shape_type type;
    const geo_rect *r;
    const geo_point *points;
    uint16_t count;
    int16_t from_start;
    int16_t found;
    geo_point end;
    int16_t index;
  };
  geo_rect ell{0, 0, 4000, 2000};
  geo_point right[2] = {{2000, 1000}, {6000, 1000}};
  geo_point down[2] = {{2000, 1000}, {2000, -3000}};
  geo_point diagonal[2] = {{2000, 1000}, {6000, 3000}};
  // From an outside point toward the centre: walked backward, the far point
  // of the first segment is outside at once.
  geo_point inward[3] = {{-3000, 1000}, {1000, 1000}, {2000, 1000}};
  geo_point inside_only[2] = {{1500, 1200}, {2500, 1800}};
  geo_rect wide{0, 0, 6000, 3000};
  geo_point into_band[2] = {{3000, 5000}, {3000, 2500}};
  geo_point into_lower[2] = {{-1000, 1000}, {3000, 1000}};
  geo_point into_diamond[2] = {{3000, 1500}, {9000, 1500}};
  row rows[] = {
      {1, &box, flow, 3, 1, 1, {1000, 1500}, 1},
      {1, &box, flow, 3, 0, 1, {1000, 1500}, 0},
      {12, &box, flow, 3, 1, 1, {1000, 1500}, 1},
      {1, &box, inside_only, 2, 1, 0, {0, 0}, 1},
      {3, &ell, right, 2, 1, 1, {4000, 1000}, 1},
      {3, &ell, down, 2, 1, 1, {2000, 0}, 1},
      {3, &ell, diagonal, 2, 1, 1, {3414, 1707}, 1},
      {3, &ell, inward, 3, 0, 1, {0, 1000}, 0},
      {8, &wide, into_band, 2, 0, 1, {3000, 3000}, 0},
      {8, &wide, into_lower, 2, 1, 1, {0, 1000}, 1},
      {4, &wide, into_diamond, 2, 1, 1, {6000, 1500}, 1},
      {0, &wide, into_diamond, 2, 1, 0, {0, 0}, 0},
  };
  for (const row &rw : rows) {
    geo_point end{-7, -7};
    int16_t index = -7;
    EXPECT_EQ(shape_flow_end(rw.type, rw.r, rw.points, rw.count, rw.from_start, &end, &index) != 0,
              rw.found != 0)
        << "type " << rw.type;
    EXPECT_EQ(index, rw.index) << "type " << rw.type;
    if (rw.found) {
      EXPECT_EQ(pts(&end, 1), pts(&rw.end, 1)) << "type " << rw.type;
    }
  }
  // A points block of one point (a model file may hold one) finds nothing.
  geo_point end{-7, -7};
  int16_t index = -7;
  EXPECT_EQ(shape_flow_end(1, &box, flow, 1, 1, &end, &index), 0);
  EXPECT_EQ(index, 0);
  EXPECT_EQ(end.x, -7);
}

TEST(ShapeGeometry, EllipseCrossing) {
  geo_rect ell{0, 0, 4000, 2000};
  geo_point c{2000, 1000};
  geo_point s{2000, 1000}, e{2100, 1050}, out;
  // Neither root lies on a segment inside the ellipse: the near point.
  EXPECT_EQ(shape_ellipse_crossing(&ell, &c, &s, &e, &out), 0);
  EXPECT_EQ(pts(&out, 1), pts(&s, 1));
  // A zero-size ellipse gives 0 / 0: the near point, not an undefined
  // conversion.
  geo_rect dot{1000, 1000, 1000, 1000};
  geo_point dc{1000, 1000}, far{2000, 2000};
  EXPECT_EQ(shape_ellipse_crossing(&dot, &dc, &dc, &far, &out), 1);
  EXPECT_EQ(pts(&out, 1), pts(&dc, 1));
  // A flat ellipse with a nearly horizontal segment: the result is a
  // saturated or ordinary 32-bit point, never an undefined conversion.
  geo_rect flat{0, 1000, 4000, 1000};
  geo_point fc{2000, 1000}, fs{2000, 1001}, fe{2000000000, 1002};
  shape_ellipse_crossing(&flat, &fc, &fs, &fe, &out);
  EXPECT_LE(out.y, 1002);
  EXPECT_GE(out.y, 999);
}

}  // namespace
