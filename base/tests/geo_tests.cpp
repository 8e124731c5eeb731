// Geometry and fixed-point arithmetic: the rounding of fix_mul and fix_div,
// the tables, directions, rectangles, hit tests, intersections and curves.
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "base/fix.h"
#include "base/geo.h"
#include "base/mm.h"

namespace {

class GeoTest : public ::testing::Test {
 protected:
  // Several tests read the sine, tangent and spline tables directly, so they are filled before
  // each test body runs. The call repeats for every test in the process and has to leave the same
  // values each time.
  void SetUp() override { fix_tables_init(); }
};

TEST_F(GeoTest, FixMulRoundsHalvesUpAndWraps) {
  // Ties go towards plus infinity, as if a half were added before the shift by 16 bits: 1 * 0.5
  // gives 1, -1 * 0.5 gives 0 and -3 * 0.5 gives -1. Doubling INT32_MAX gives 4294967294, whose
  // low 32 bits read as -2.
  struct { int32_t a; fix16 f; int32_t want; } cases[] = {
      {1, 0x8000, 1}, {-1, 0x8000, 0}, {-3, 0x8000, -1}, {640, 2540 * 65536 / 96, 16933},
      {0x10000, 0x10000, 0x10000}, {13, (2540 * 65536 / 96), 344},
      // 2^31 * 2^16 / 2^16 does not fit: kept to 32 bits.
      {INT32_MIN, 0x10000, INT32_MIN}, {INT32_MAX, 0x20000, -2},
  };
  for (auto &c : cases) EXPECT_EQ(fix_mul(c.a, c.f), c.want) << c.a << " * " << c.f;
}

TEST_F(GeoTest, FixDivKeepsSixteenDivisorBitsAndSaturates) {
  // A zero divisor gives 0x7FFFFFFF for either sign of the dividend, while a true overflow keeps
  // its sign and stops at -0x7FFFFFFF, not at INT32_MIN. Large quotients lose their low bits: 100
  // / 7 is 936228 (0xE4924) in 16.16, but 936224 (0xE4920) is expected.
  struct { int32_t a, b; fix16 want; } cases[] = {
      {0x10000, 3, 0x55550000}, {1, 3, 0x5555}, {100, 7, 936224},
      {5, 0, 0x7FFFFFFF}, {-5, 0, 0x7FFFFFFF}, {0, 7, 0},
      {0x40000000, 1, 0x7FFFFFFF}, {-0x40000000, 1, -0x7FFFFFFF},
      {-100, 7, -936224}, {100, -7, -936224}, {-100, -7, 936224},
      {3, 0x10000, 3}, {INT32_MIN, 1, -0x7FFFFFFF}, {1, INT32_MIN, 0},
      // 3.0 / 0x12345: the divisor loses its low bit, the quotient its last
      // bits (exactly 172800.6...).
      {3 * 65536, 0x12345, 172800},
  };
  for (auto &c : cases) EXPECT_EQ(fix_div(c.a, c.b), c.want) << c.a << " / " << c.b;
}

TEST_F(GeoTest, TablesAreTruncatedDoubles) {
  // sin 30 degrees is 0.49999999999999994 in double: truncated to 32767.
  EXPECT_EQ(fix_sin_table[15], 32767);
  // Entries lie two degrees apart, so index 1 is sin 2 = 0.0348995, times 65536 is 2287.2, cut to
  // 2287. Index 45 is therefore 90 degrees, and index 44 of the tangent table is 88.
  EXPECT_EQ(fix_sin_table[1], 2287);
  EXPECT_EQ(fix_sin_table[44], 65496);
  EXPECT_EQ(fix_sin_table[45], 0x10000);
  EXPECT_EQ(fix_tan_table[0], 0);
  EXPECT_EQ(fix_tan_table[22], 63287);
  EXPECT_EQ(fix_tan_table[23], 67864);
  EXPECT_EQ(fix_tan_table[44], 1876705);
  // With t = j / 10 the rows are (1 - t)^2 / 2, 1/2 + t - t^2 and t^2 / 2 in 16.16. Each is
  // truncated by itself, so a column may sum to just under one: j = 1 gives 26542 + 38666 + 327 =
  // 65535.
  const fix16 w0[10] = {32768, 26542, 20971, 16056, 11796, 8192, 5242, 2949, 1310, 327};
  const fix16 w1[10] = {32768, 38666, 43253, 46530, 48496, 49152, 48496, 46530, 43253, 38666};
  const fix16 w2[10] = {0, 327, 1310, 2949, 5242, 8192, 11796, 16056, 20971, 26542};
  for (int j = 0; j < 10; ++j) {
    EXPECT_EQ(geo_spline_weights[0][j], w0[j]) << j;
    EXPECT_EQ(geo_spline_weights[1][j], w1[j]) << j;
    EXPECT_EQ(geo_spline_weights[2][j], w2[j]) << j;
  }
  EXPECT_EQ(geo_identity_matrix.m[0], 0x10000);
  EXPECT_EQ(geo_identity_matrix.m[1], 0);
  EXPECT_EQ(geo_identity_matrix.m[8], 0x10000);
}

TEST_F(GeoTest, SineQuadrantsAndOddDegrees) {
  EXPECT_EQ(fix_sin(90), 0x10000);
  EXPECT_EQ(fix_sin(270), -0x10000);
  // An odd angle uses the even table entry below it here, so 91 degrees reads the entry for 90.
  EXPECT_EQ(fix_sin(91), fix_sin(90));
  EXPECT_EQ(fix_cos(0), 0x10000);
  EXPECT_EQ(fix_sin(-90), fix_sin(270));
  // The second quadrant mirrors the first (180 - 150 = 30) and the lower half negates it, so the
  // truncated 32767 turns up with either sign.
  EXPECT_EQ(fix_sin(150), 32767);
  EXPECT_EQ(fix_sin(210), -32767);
  EXPECT_EQ(fix_sin(330), -32767);
  EXPECT_EQ(fix_sin(720 + 30), 32767);
  EXPECT_EQ(fix_cos(180), -0x10000);
  // The angle is reduced before the quarter turn is added, since INT32_MAX + 90 would overflow.
  // INT32_MAX % 360 is 127, so both sides are the sine of 217 degrees.
  EXPECT_EQ(fix_cos(INT32_MAX), fix_sin(INT32_MAX % 360 + 90));
}

TEST_F(GeoTest, AtanAndDirectionAngle) {
  EXPECT_EQ(fix_atan_deg(0), 0);
  EXPECT_EQ(fix_atan_deg(fix_tan_table[10]), 20);  // exact entry
  // A tangent between two entries takes the upper one: 65536 lies between 63287 (44 degrees) and
  // 67864 (46). A negative tangent gives 180 minus the result, hence 134 on the next line.
  EXPECT_EQ(fix_atan_deg(0x10000), 46);
  EXPECT_EQ(fix_atan_deg(-0x10000), 134);
  EXPECT_EQ(fix_atan_deg(INT32_MAX), 90);
  // INT32_MIN has no positive 32-bit counterpart, so taking the magnitude of the tangent must not
  // wrap here.
  EXPECT_EQ(fix_atan_deg(INT32_MIN), 90);
  // Components of 50 units count as zero: (50, 50) is straight up rather than 46 degrees, and
  // (-1000, 50) is 180 where the slope alone would give 176. Other quadrants derive from 46: 180 -
  // 46, 180 + 46 and 360 - 46. In the last case the ratio is too large for 16.16 and ends at 90.
  struct { int32_t dx, dy; int16_t want; } cases[] = {
      {50, -50, 270}, {50, 50, 90}, {1000, 0, 0}, {-1000, 50, 180}, {1000, 1000, 46},
      {-1000, 1000, 134}, {-1000, -1000, 226}, {1000, -1000, 314}, {100, 2000000000, 90},
  };
  for (auto &c : cases) EXPECT_EQ(geo_direction_angle(c.dx, c.dy), c.want) << c.dx << "," << c.dy;
}

TEST_F(GeoTest, RectangleOperations) {
  geo_rect a{0, 0, 10, 10}, b{20, 20, 30, 30}, out;
  EXPECT_EQ(geo_rect_intersect(&out, &a, &b), 0);
  // The raw x range would run from 20 to 10. The minimum is pulled down to the maximum, so a miss
  // leaves an empty rectangle at (10, 10) instead of an inverted one.
  EXPECT_EQ(out.x_min, out.x_max);
  EXPECT_EQ(out.x_max, 10);
  EXPECT_EQ(out.y_min, 10);
  geo_rect c{5, -5, 15, 5};
  EXPECT_EQ(geo_rect_intersect(&out, &a, &c), 1);
  geo_rect want{5, 0, 10, 5};
  EXPECT_TRUE(geo_rect_equal(&out, &want));
  geo_rect_union(&out, &a, &b);
  want = {0, 0, 30, 30};
  EXPECT_TRUE(geo_rect_equal(&out, &want));

  geo_rect r{30, 20, 10, 0};
  geo_rect_normalize(&r);
  want = {10, 0, 30, 20};
  EXPECT_TRUE(geo_rect_equal(&r, &want));
  // A negative inset grows the rectangle: x becomes 10 - 5 and 30 + 5, while y shrinks to 2 and
  // 18.
  geo_rect_inset(&r, -5, 2);
  want = {5, 2, 35, 18};
  EXPECT_TRUE(geo_rect_equal(&r, &want));

  geo_rect bounds{0, 0, 100, 50};
  // The 30 x 30 size is kept and only the position changes: x moves by +10 and y by -20.
  geo_rect m{-10, 40, 20, 70};
  geo_rect_move_inside(&m, &bounds);
  want = {0, 20, 30, 50};
  EXPECT_TRUE(geo_rect_equal(&m, &want));
  // A width of 210 cannot fit into 100, so x is cut to the bounds; the height of 30 fits and is
  // moved whole.
  geo_rect big{-10, -10, 200, 20};
  geo_rect_move_inside(&big, &bounds);
  want = {0, 0, 100, 30};
  EXPECT_TRUE(geo_rect_equal(&big, &want));

  // With a count of zero the point array is not needed and the result is all zero.
  geo_rect_bound_points(&out, nullptr, 0);
  want = {0, 0, 0, 0};
  EXPECT_TRUE(geo_rect_equal(&out, &want));
  geo_point pts[] = {{5, 5}, {-3, 9}, {7, -1}};
  geo_rect_bound_points(&out, pts, 3);
  want = {-3, -1, 7, 9};
  EXPECT_TRUE(geo_rect_equal(&out, &want));

  geo_point p{-50, 500};
  geo_point_clamp(&p, &bounds);
  EXPECT_EQ(p.x, 0);
  EXPECT_EQ(p.y, 50);
}

TEST_F(GeoTest, OutlineHitTests) {
  geo_rect r{0, 0, 1000, 500};
  geo_point tol{10, 10};
  // A hit must lie within the tolerance of an edge along that edge's own extent. (5, 520) is in
  // the band of the left edge but 20 units past its end, so it misses.
  struct { int32_t x, y; geo_bool want; } rect_cases[] = {
      {5, 250, 1}, {995, 505, 1}, {500, 492, 1}, {500, 250, 0}, {-11, 250, 0}, {500, 511, 0},
      {5, 520, 0},
  };
  for (auto &c : rect_cases) {
    geo_point p{c.x, c.y};
    EXPECT_EQ(geo_rect_outline_hit(&r, &p, &tol), c.want) << c.x << "," << c.y;
  }
  geo_rect e{0, 0, 1000, 1000};
  // The tolerance is not a plain radial distance. (150, 150) is 495 from the centre, only 5 inside
  // the curve, and is still no outline hit; (147, 853), at 499.2, is one.
  struct { int32_t x, y; geo_bool in, outline; } ell_cases[] = {
      {500, 500, 1, 0}, {0, 500, 1, 1}, {500, 995, 1, 1}, {100, 100, 0, 0}, {150, 150, 1, 0},
      {147, 853, 1, 1}, {900, 900, 0, 0}, {1001, 500, 0, 1},
  };
  for (auto &c : ell_cases) {
    geo_point p{c.x, c.y};
    EXPECT_EQ(geo_ellipse_contains_point(&e, &p), c.in) << c.x << "," << c.y;
    EXPECT_EQ(geo_ellipse_outline_hit(&e, &p, &tol), c.outline) << c.x << "," << c.y;
  }
  // Radii whose squares pass 32 bits compute without overflow traps.
  geo_rect huge{-2000000000, -2000000000, 2000000000, 2000000000};
  geo_point far{0, 0};
  // The result is ignored. The width of 4000000000 alone exceeds a signed 32-bit value.
  geo_ellipse_outline_hit(&huge, &far, &tol);
  int32_t chord[2];
  geo_ellipse_chord(1, &e, 500, chord);
  EXPECT_EQ(chord[0], 0);
  EXPECT_EQ(chord[1], 1000);
  geo_ellipse_chord(1, &e, 5000, chord);  // misses: the full extent
  EXPECT_EQ(chord[0], 0);
  EXPECT_EQ(chord[1], 1000);
  geo_rect thin{0, 0, 1000, 1};
  geo_ellipse_chord(1, &thin, 0, chord);
  EXPECT_EQ(chord[0], 0);
  EXPECT_EQ(chord[1], 0);
}

TEST_F(GeoTest, SegmentPolylineAndPolygonHits) {
  geo_point tol{10, 10};
  geo_point a{0, 0}, b{1000, 500}, v{0, 1000};
  // At x = 500 the segment is at y = 250, so the first point is 5 units away and the second 30.
  geo_point on{500, 255}, off{500, 280}, beside{8, 900}, outside_box{-11, 500};
  EXPECT_EQ(geo_segment_hit(&a, &b, &on, &tol), 1);
  EXPECT_EQ(geo_segment_hit(&a, &b, &off, &tol), 0);
  EXPECT_EQ(geo_segment_hit(&a, &v, &beside, &tol), 1);  // vertical: the box alone
  EXPECT_EQ(geo_segment_hit(&a, &v, &outside_box, &tol), 0);
  // A steep segment has to be compared along x. At y = 500 it is at x = 50, 2 units from the first
  // point, whereas at x = 52 its y is 520, which a comparison along y would reject.
  geo_point steep_end{100, 1000}, steep_on{52, 500}, steep_off{70, 500};
  EXPECT_EQ(geo_segment_hit(&a, &steep_end, &steep_on, &tol), 1);
  EXPECT_EQ(geo_segment_hit(&a, &steep_end, &steep_off, &tol), 0);

  geo_point line[] = {{0, 0}, {1000, 0}, {1000, 1000}};
  int16_t seg = -1;
  geo_point p1{1000, 500}, p2{500, 500};
  EXPECT_EQ(geo_polyline_hit(line, 3, &p1, &tol, &seg), 1);
  EXPECT_EQ(seg, 1);
  EXPECT_EQ(geo_polyline_hit(line, 3, &p2, &tol, &seg), 0);
  // After a miss the index holds the number of segments tried, 2 for three points and 0 for one,
  // so it is usable only when the return value is 1.
  EXPECT_EQ(seg, 2);
  EXPECT_EQ(geo_polyline_hit(line, 1, &p2, &tol, &seg), 0);
  EXPECT_EQ(seg, 0);

  geo_point tri[] = {{0, 0}, {1000, 0}, {500, 1000}};
  // Points on an edge count as inside: at y = 500 the right edge is at x = 750, which is in, while
  // 760 is out.
  struct { int32_t x, y; geo_bool want; } poly_cases[] = {
      {500, 500, 1}, {500, 0, 1}, {100, 800, 0}, {750, 500, 1}, {760, 500, 0}, {-1, 0, 0},
  };
  for (auto &c : poly_cases) {
    geo_point p{c.x, c.y};
    EXPECT_EQ(geo_polygon_contains_point(tri, 3, nullptr, &p), c.want) << c.x << "," << c.y;
  }
}

TEST_F(GeoTest, Intersections) {
  geo_point out{};
  EXPECT_EQ(geo_segment_intersect(0, 0, 100, 100, 0, 100, 100, 0, &out), 1);
  EXPECT_EQ(out.x, 50);
  EXPECT_EQ(out.y, 50);
  EXPECT_EQ(geo_segment_intersect(0, 0, 10, 10, 20, 0, 30, -10, &out), 0);  // boxes apart
  EXPECT_EQ(geo_segment_intersect(0, 0, 100, 0, 50, -10, 50, 10, &out), 1);  // flat x vertical
  EXPECT_EQ(out.x, 50);
  EXPECT_EQ(out.y, 0);
  EXPECT_EQ(geo_line_intersect(0, 0, 10, 10, 0, 5, 10, 15, &out), 0);  // parallel
  EXPECT_EQ(geo_line_intersect(0, 0, 10, 10, 20, 20, 30, 30, &out), 1);  // same line: p1
  EXPECT_EQ(out.x, 0);
  EXPECT_EQ(geo_line_intersect(5, 0, 5, 10, 7, 0, 7, 10, &out), 0);
  EXPECT_EQ(geo_line_intersect(0, 7, 10, 7, 0, 0, 10, 30, &out), 1);  // mA = 0
  // The second line has slope 3 and reaches y = 7 at x = 2.33, rounded to 2.
  EXPECT_EQ(out.x, 2);
  EXPECT_EQ(out.y, 7);
  double m = 0;
  EXPECT_EQ(geo_slope(3, 0, 3, 9, &m), 0);
  EXPECT_EQ(geo_slope(0, 0, 4, 2, &m), 1);
  EXPECT_DOUBLE_EQ(m, 0.5);

  geo_point zig[] = {{0, 0}, {100, 100}, {200, 0}, {300, 100}};
  geo_point hits[4];
  uint16_t n = 0;
  // The zigzag crosses y = 50 at x = 50, 150 and 250. The limit of 2 ends the search before the
  // third is stored.
  EXPECT_EQ(geo_polyline_crossings(zig, 4, 0, 50, 300, 50, 2, hits, &n), 1);
  EXPECT_EQ(n, 2);
  EXPECT_EQ(hits[0].x, 50);
  EXPECT_EQ(hits[1].x, 150);
}

TEST_F(GeoTest, DistanceEllipsePointAndRotation) {
  geo_point o{0, 0}, p{1000, 1000}, q{-300, 0};
  // An estimate without a square root: the longer side plus half the shorter less a sixteenth of
  // it, 1438 against the exact 1414.
  EXPECT_EQ(geo_distance(&o, &p), 1000 + 500 - 62);
  EXPECT_EQ(geo_distance(&o, &q), 300);
  geo_rect r{0, 0, 2000, 1000};
  struct { int32_t a, x, y; } pts[] = {{0, 2000, 500}, {90, 1000, 1000}, {180, 0, 500},
                                        {-90, 1000, 0}, {450, 1000, 1000}};
  for (auto &c : pts) {
    geo_point e;
    geo_ellipse_point(&r, c.a, &e);
    EXPECT_EQ(e.x, c.x) << c.a;
    EXPECT_EQ(e.y, c.y) << c.a;
  }
  geo_point rot[] = {{1000, 0}, {0, 500}};
  // A positive angle turns clockwise when y points up, so (1000, 0) goes to (0, -1000). Ellipse
  // angles above run the other way, with 90 degrees at the largest y.
  geo_rotate_points(rot, 2, 90);
  EXPECT_EQ(rot[0].x, 0);
  EXPECT_EQ(rot[0].y, -1000);
  EXPECT_EQ(rot[1].x, 500);
  EXPECT_EQ(rot[1].y, 0);
  geo_translate_points(rot, 2, 5, -5);
  EXPECT_EQ(rot[1].x, 505);

  geo_matrix s = geo_identity_matrix, out;
  s.m[0] = 0x20000;
  // The translation is in whole units, unlike the 16.16 scale in m[0]: x = 10 becomes 10 * 2 + 7 =
  // 27.
  s.m[6] = 7;
  fix_matrix_mul(&out, &s, &geo_identity_matrix);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(out.m[i], s.m[i]);
  geo_point t[] = {{10, 20}};
  fix_transform_points(&s, 1, t);
  EXPECT_EQ(t[0].x, 27);
  EXPECT_EQ(t[0].y, 20);
}

int16_t record_segment(const geo_point *from, const geo_point *to, int16_t index, void *data) {
  auto *seen = static_cast<std::vector<geo_point> *>(data);
  // Each segment starts where the last one ended, so the start is stored just once and four
  // segments give five points.
  if (seen->empty()) seen->push_back(*from);
  seen->push_back(*to);
  return index == 3 ? 0 : 1;  // stops after the fourth segment
}

TEST_F(GeoTest, CurvesAndTheirWalk) {
  geo_point two[] = {{0, 0}, {5000, 5000}};
  std::vector<geo_point> pts;
  ASSERT_EQ(geo_curve_generate(two, 2, &pts), 2);
  EXPECT_TRUE(geo_point_equal(&pts[0], &two[0]) && geo_point_equal(&pts[1], &two[1]));

  geo_point three[] = {{0, 0}, {10000, 20000}, {20000, 0}};
  uint16_t n = geo_curve_generate(three, 3, &pts);
  std::vector<geo_point> curve = pts;
  EXPECT_LE(n, 31);
  EXPECT_GT(n, 20);
  EXPECT_TRUE(geo_point_equal(&pts.front(), &three[0]));
  EXPECT_TRUE(geo_point_equal(&pts.back(), &three[2]));
  // Neighbours are at least 100 units apart on one axis. The final step is left out because the
  // exact end point is kept even when it falls closer.
  for (size_t i = 1; i + 1 < pts.size(); ++i) {
    int32_t dx = pts[i].x - pts[i - 1].x, dy = pts[i].y - pts[i - 1].y;
    EXPECT_TRUE(dx >= 100 || dx <= -100 || dy >= 100 || dy <= -100) << i;
  }
  // Close control points: the drop rule keeps few.
  geo_point tight[] = {{0, 0}, {60, 60}, {120, 0}};
  EXPECT_LT(geo_curve_generate(tight, 3, &pts), 5);

  geo_point tol{20, 20};
  EXPECT_EQ(geo_curve_hit(three, 3, &pts.front(), &tol), 1);
  geo_point mid{10000, 15000};  // 1/8 P0 + 3/4 P1 + 1/8 P2
  EXPECT_EQ(geo_curve_hit(three, 3, &mid, &tol), 1);
  geo_point away{10000, 3000};
  EXPECT_EQ(geo_curve_hit(three, 3, &away, &tol), 0);

  // The memory-handle form: the same points, locked, in room for 31.
  mm_module_init();
  geo_point *locked = nullptr;
  uint16_t count = 0;
  // The block has room for the maximum of 31 points whatever the count, and comes back locked
  // once, so it is unlocked before it is freed.
  mm_handle h = geo_curve_points(three, 3, &locked, &count);
  ASSERT_EQ(count, n);
  EXPECT_EQ(mm_size(h), 31 * sizeof(geo_point));
  EXPECT_EQ(mm_lock_count(h), 1);
  for (uint16_t i = 0; i < count; ++i) EXPECT_TRUE(geo_point_equal(&locked[i], &curve[i]));
  mm_unlock(h, 0);
  mm_free(h, 0);
  mm_module_term();

  std::vector<geo_point> walked;
  // A callback returning 0 ends the walk and makes it return 0; a walk that reaches its end
  // returns 1, as for the single segment below.
  EXPECT_EQ(geo_curve_walk(three, 3, record_segment, &walked), 0);
  // The tight curve has overwritten the earlier points, so they are generated again for the
  // comparison.
  geo_curve_generate(three, 3, &pts);
  ASSERT_EQ(walked.size(), 5u);
  for (size_t i = 0; i < walked.size(); ++i) EXPECT_TRUE(geo_point_equal(&walked[i], &pts[i]));
  walked.clear();
  EXPECT_EQ(geo_curve_walk(two, 2, record_segment, &walked), 1);
  EXPECT_EQ(walked.size(), 2u);
}

}  // namespace
