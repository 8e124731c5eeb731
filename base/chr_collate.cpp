// Collation of 8-bit ANSI texts and the character-set table of model files.
//
// Each character code has a 16-bit weight read through three masks, one per
// pass: the primary weight (base letter 1-26, every digit 27, blanks and
// the end of text 0), the digit value, and the accent kind with the case.
// A text sorts by base letters first, then digit values, then accents and
// case: the unaccented lower-case letter first, its accented forms in the
// order acute, grave, circumflex, diaeresis, ring, tilde, other, then the
// upper-case forms in the same order.
#include <cstring>

#include "base/chr.h"

namespace {

// Accent kinds of the weights (bits 10-12).
enum : uint16_t { ACUTE = 1, GRAVE = 2, CIRC = 3, DIAER = 4, RING = 5, TILDE = 6, OTHER = 7 };

// Base letter and accent kind of the codes 0xC0-0xDF (the upper-case row);
// the lower-case row 0xE0-0xFF is the same with 0xFF for 0xDF's place.
// A base of 0 marks a character without weight.
struct accented {
  char base;
  uint16_t kind;
};

constexpr accented k_accented[32] = {
    {'a', GRAVE}, {'a', ACUTE}, {'a', CIRC},  {'a', TILDE}, {'a', DIAER}, {'a', RING},  // C0-C5
    {'a', OTHER}, {'c', OTHER},                                                        // C6-C7
    {'e', GRAVE}, {'e', ACUTE}, {'e', CIRC},  {'e', DIAER},                            // C8-CB
    {'i', GRAVE}, {'i', ACUTE}, {'i', CIRC},  {'i', DIAER},                            // CC-CF
    {0, 0},       {'n', TILDE},                                                        // D0-D1
    {'o', GRAVE}, {'o', ACUTE}, {'o', CIRC},  {'o', TILDE}, {'o', DIAER},              // D2-D6
    {0, 0},       {'o', OTHER},                                                        // D7-D8
    {'u', GRAVE}, {'u', ACUTE}, {'u', CIRC},  {'u', DIAER},                            // D9-DC
    {'y', ACUTE}, {0, 0},       {0, 0},                                                // DD-DF
};

constexpr uint16_t k_upper = 0x2000;

struct weight_table {
  uint16_t v[256];
};

constexpr weight_table make_weights() {
  weight_table t{};
  for (int c = 0; c < 256; ++c) t.v[c] = TXT_NO_WEIGHT;
  t.v[0] = 0;
  for (int c = 0x09; c <= 0x0D; ++c) t.v[c] = 0;
  t.v[' '] = 0;
  for (int i = 0; i < 26; ++i) {
    t.v['a' + i] = uint16_t(i + 1);
    t.v['A' + i] = uint16_t(k_upper + i + 1);
  }
  for (int d = 0; d < 10; ++d) t.v['0' + d] = uint16_t(27 + 0x40 * d);
  for (int i = 0; i < 32; ++i) {
    const accented &a = k_accented[i];
    if (!a.base) continue;
    uint16_t w = uint16_t((a.base - 'a' + 1) + 0x400 * a.kind);
    t.v[0xC0 + i] = uint16_t(w + k_upper);
    t.v[0xE0 + i] = w;
  }
  // The lower-case row differs from the upper-case one only at 0xFF:
  // y with diaeresis (0xDF, sharp s, has no weight).
  t.v[0xFF] = uint16_t(('y' - 'a' + 1) + 0x400 * DIAER);
  return t;
}

constexpr weight_table k_weights = make_weights();

struct charset_table {
  uint8_t v[128];
};

constexpr charset_table make_charset() {
  charset_table t{};
  for (int i = 0; i < 128; ++i) t.v[i] = uint8_t(0x80 + i);
  return t;
}

constexpr charset_table k_charset = make_charset();

}  // namespace

const uint16_t txt_collate_weight[256] = {
#define R(i) k_weights.v[i], k_weights.v[i + 1], k_weights.v[i + 2], k_weights.v[i + 3], \
             k_weights.v[i + 4], k_weights.v[i + 5], k_weights.v[i + 6], k_weights.v[i + 7]
    R(0x00), R(0x08), R(0x10), R(0x18), R(0x20), R(0x28), R(0x30), R(0x38),
    R(0x40), R(0x48), R(0x50), R(0x58), R(0x60), R(0x68), R(0x70), R(0x78),
    R(0x80), R(0x88), R(0x90), R(0x98), R(0xA0), R(0xA8), R(0xB0), R(0xB8),
    R(0xC0), R(0xC8), R(0xD0), R(0xD8), R(0xE0), R(0xE8), R(0xF0), R(0xF8),
#undef R
};

const uint16_t txt_collate_mask[3] = {0x003F, 0x03C0, 0x3C00};

// ============================================================================
// Compare
// ============================================================================

int val_collate_compare(const char *a, const char *b, uint16_t flags, size_t limit) {
  const unsigned char *ua = reinterpret_cast<const unsigned char *>(a);
  const unsigned char *ub = reinterpret_cast<const unsigned char *>(b);
  // Every position is weighed on its own in each pass, so positions where
  // both texts hold the same byte weigh the same in all three: the common
  // prefix is skipped, and equal texts compare equal at once.
  size_t p = 0;
  while (ua[p] == ub[p] && ua[p]) ++p;
  if (ua[p] == ub[p]) return 0;
  size_t la = p + strlen(a + p), lb = p + strlen(b + p);
  size_t n = la > lb ? la : lb;
  if (limit && limit < n) n = limit;
  if (p >= n) return 0;
  for (int pass = 0; pass < 3; ++pass) {
    const uint16_t mask = txt_collate_mask[pass];
    for (size_t j = p; j < n; ++j) {
      // The end of a text is no character: it is not folded (flag 0x08
      // would otherwise turn it into '_').
      // Without flags a character folds to itself.
      uint8_t ca = j < la ? (flags ? txt_char_fold(ua[j], flags) : ua[j]) : 0;
      uint8_t cb = j < lb ? (flags ? txt_char_fold(ub[j], flags) : ub[j]) : 0;
      unsigned va = txt_collate_weight[ca] & mask;
      unsigned vb = txt_collate_weight[cb] & mask;
      if (pass == 0 && (va == mask || vb == mask)) {
        va = ca;
        vb = cb;
      }
      if (va != vb) return va < vb ? -1 : 1;
    }
  }
  return 0;
}

// ============================================================================
// Character-set table
// ============================================================================

const uint8_t *txt_charset_signature() { return k_charset.v; }

const uint8_t *txt_charset_map() { return k_charset.v; }
