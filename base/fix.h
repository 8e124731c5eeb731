// Fixed-point arithmetic: 16.16 values, whole-degree trigonometry from
// tables in 2-degree steps, and 3 x 3 fixed-point matrices.
//
// fix16 is a signed 32-bit value with 16 fraction bits (0x10000 = 1.0).
// Scale factors, zooms, sines, tangents and matrix entries are fix16;
// fix_mul and fix_div are the only scale arithmetic of the drawing code, so
// their rounding is part of the system's behaviour and is kept bit-exact.
// Products and sums wrap at 32 bits the way the 16-bit original's long
// arithmetic did; nothing here has undefined behaviour on overflow.
#pragma once

#include <cstdint>

typedef int32_t fix16;

constexpr fix16 FIX_ONE = 0x10000;

struct geo_point;

// a * f / 65536, rounded half up: the exact 64-bit product plus 0x8000,
// shifted right arithmetically by 16 and kept to 32 bits (it wraps).
// Serves both fix16 x fix16 and integer x fix16.
inline int32_t fix_mul(int32_t a, fix16 f) {
  int64_t p = int64_t(a) * int64_t(f) + 0x8000;
  return int32_t(uint32_t(uint64_t(p >> 16)));
}

// a / b as fix16, with the divisor cut to 16 significant bits (about 15
// bits of precision in the quotient). b = 0 gives 0x7FFFFFFF whatever a's
// sign; a quotient too large saturates to +-0x7FFFFFFF.
fix16 fix_div(int32_t a, int32_t b);

// Sine and cosine of a whole-degree angle (any value; odd degrees fall to
// the even degree below) from the sine table.
fix16 fix_sin(int32_t degrees);
fix16 fix_cos(int32_t degrees);

// The direction, in even degrees 0..180, whose tangent is v: a bisection
// in the tangent table (the first entry not below |v|; 90 - that for a
// negative v).
int16_t fix_atan_deg(fix16 v);

// 3 x 3 fix16 matrix, row by row. A point is the row vector [x y 1]:
// x' = m20 + x*m00 + y*m10, y' = m21 + x*m01 + y*m11; the third column is
// never read.
struct geo_matrix {
  fix16 m[9];  // m00 m01 m02 m10 m11 m12 m20 m21 m22
};

// The tables, filled by fix_tables_init.
extern fix16 fix_sin_table[46];       // sin(2k deg) * 65536 truncated; [45] = 0x10000
extern fix16 fix_tan_table[45];       // tan(2k deg) * 65536 truncated, 0..88 deg
extern fix16 geo_spline_weights[3][10];  // quadratic B-spline basis at t = j/10
extern geo_matrix geo_identity_matrix;

// Fills the sine, tangent and spline tables and the identity matrix. Called
// once by the graphics module's start; calling it again changes nothing.
void fix_tables_init();

// out = a x b; each product by fix_mul, the sums wrapping at 32 bits. out
// may be a or b.
void fix_matrix_mul(geo_matrix *out, const geo_matrix *a, const geo_matrix *b);

// Transforms count points in place by m (see geo_matrix).
void fix_transform_points(const geo_matrix *m, uint16_t count, geo_point *points);
