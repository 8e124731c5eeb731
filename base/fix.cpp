// Fixed-point arithmetic: fix_div, the trigonometry tables and matrices.
#include "base/fix.h"

#include <cmath>
#include <cstdlib>

#include "base/geo.h"

// Computes scale quotients, sines, angles and point transforms on 16.16 integers; floating point
// serves only to fill the tables. The trigonometric functions read these shared tables, which hold
// zeros until fix_tables_init has run, so that call must precede the first lookup. Division and
// matrix products need no table.
fix16 fix_sin_table[46];
fix16 fix_tan_table[45];
fix16 geo_spline_weights[3][10];
geo_matrix geo_identity_matrix;

namespace {

// Number of bits up to the highest set bit; 0 for zero.
int bit_length(uint32_t v) {
  int n = 0;
  while (v) {
    ++n;
    v >>= 1;
  }
  return n;
}

// Sum wrapping at 32 bits.
int32_t wrap_add(int32_t a, int32_t b) { return int32_t(uint32_t(a) + uint32_t(b)); }

}  // namespace

// Both operands are scaled to a fixed bit length and divided as integers, then s = na - nb + 1
// shifts the quotient back. For 3 / 2, A = 0x60000000 and B = 0x8000 give q = 0xC000, and s = 1
// makes it 0x18000, or 1.5.
fix16 fix_div(int32_t a, int32_t b) {
  if (b == 0) return 0x7FFFFFFF;
  uint32_t A = a < 0 ? 0u - uint32_t(a) : uint32_t(a);
  uint32_t B = b < 0 ? 0u - uint32_t(b) : uint32_t(b);
  int na = bit_length(A), nb = bit_length(B);
  // Dividend: highest set bit at bit 30 (|INT32_MIN| has 32 bits).
  A = na <= 31 ? A << (31 - na) : A >> (na - 31);
  // Divisor: exactly 16 significant bits.
  B = nb > 16 ? B >> (nb - 16) : B << (16 - nb);
  uint32_t q = A / B;  // below 0x10000
  int s = na - nb + 1;
  uint32_t r;
  if (s > 0) {
    // Finds out before shifting whether q << s would reach bit 31; r thus stays within 0x7FFFFFFF
    // and can be negated.
    bool overflow = s >= 31 ? q != 0 : (q >> (31 - s)) != 0;
    r = overflow ? 0x7FFFFFFFu : q << s;
  } else {
    r = -s >= 32 ? 0 : q >> -s;
  }
  bool negative = (a < 0) != (b < 0);
  return negative ? -int32_t(r) : int32_t(r);
}

// The table covers 0 to 90 degrees, and the other quadrants are mirrored into it: 134 gives k = 67
// and reads entry 23, the sine of 46.
fix16 fix_sin(int32_t degrees) {
  int32_t a = degrees % 360;
  if (a < 0) a += 360;
  int k = a / 2;
  if (k <= 45) return fix_sin_table[k];
  if (k < 90) return fix_sin_table[90 - k];
  if (k <= 134) return -fix_sin_table[k - 90];
  return -fix_sin_table[180 - k];
}

// Reducing the angle first keeps the + 90 from overflowing.
fix16 fix_cos(int32_t degrees) { return fix_sin(int32_t(int64_t(degrees) % 360) + 90); }

int16_t fix_atan_deg(fix16 v) {
  // |INT32_MIN| is above every entry either way.
  int64_t av = std::llabs(int64_t(v));
  int lo = 0, hi = 45, index = -1;
  while (lo < hi) {
    int mid = (lo + hi - 1) / 2;
    if (av == fix_tan_table[mid]) {
      index = mid;
      break;
    }
    if (av < fix_tan_table[mid])
      hi = mid;
    else
      lo = mid + 1;
  }
  // Without an exact match hi is the first larger entry, or 45 (90 degrees) above them all. For v
  // = -0x10000 the index 23 becomes 67, so 134 degrees.
  if (index < 0) index = hi;
  if (v < 0) index = 90 - index;
  return int16_t(index * 2);
}

void fix_tables_init() {
  for (int j = 0; j < 10; ++j) {
    double t = j * 0.1;
    geo_spline_weights[0][j] = fix16(((t * t + 1) * 0.5 - t) * 65536);
    geo_spline_weights[1][j] = fix16((0.5 + t - t * t) * 65536);
    geo_spline_weights[2][j] = fix16(t * t / 2 * 65536);
  }
  for (int k = 0; k < 45; ++k) {
    double rad = 2 * k * M_PI / 180;
    fix_sin_table[k] = fix16(std::sin(rad) * 65536);
    fix_tan_table[k] = fix16(std::tan(rad) * 65536);
  }
  fix_sin_table[45] = 0x10000;
  geo_identity_matrix = geo_matrix{};
  geo_identity_matrix.m[0] = geo_identity_matrix.m[4] = geo_identity_matrix.m[8] = 0x10000;
}

void fix_matrix_mul(geo_matrix *out, const geo_matrix *a, const geo_matrix *b) {
  geo_matrix r;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      int32_t sum = 0;
      for (int k = 0; k < 3; ++k) sum = wrap_add(sum, fix_mul(a->m[i * 3 + k], b->m[k * 3 + j]));
      r.m[i * 3 + j] = sum;
    }
  *out = r;
}

void fix_transform_points(const geo_matrix *m, uint16_t count, geo_point *points) {
  for (uint16_t i = 0; i < count; ++i) {
    // Both coordinates are read before either is overwritten, since each result needs both.
    int32_t x = points[i].x, y = points[i].y;
    points[i].x = wrap_add(m->m[6], wrap_add(fix_mul(x, m->m[0]), fix_mul(y, m->m[3])));
    points[i].y = wrap_add(m->m[7], wrap_add(fix_mul(x, m->m[1]), fix_mul(y, m->m[4])));
  }
}
