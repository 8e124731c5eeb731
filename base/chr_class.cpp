// Character classes, case mapping and accent folding of 8-bit ANSI text.
//
// The class table is built at compile time from the code ranges that define
// it; the accent folding reads the base letter out of the collation weights
// (chr_collate.cpp), whose low five bits number the base letter 1 to 26.
#include <cstring>
#include <initializer_list>

#include "base/chr.h"

namespace {

// Classifies the 256 character codes in one table and builds case mapping and accent folding on
// lookups in it. fill assigns its inclusive range instead of adding bits, so a later call replaces
// an earlier one; the letter rows 0xC0 to 0xFF are therefore filled whole before their few
// non-letters are set back to punctuation. The single-character functions read the finished table,
// and the text functions apply them byte by byte up to the NUL. fold_case and fold_rest are shared
// by txt_char_fold and txt_copy_cased, which keeps case ahead of accents in both.
constexpr void fill(uint8_t *t, int from, int to, uint8_t bits) {
  for (int c = from; c <= to; ++c) t[c] = bits;
}

struct class_table {
  uint8_t v[256];
};

constexpr class_table make_class_table() {
  class_table t{};
  fill(t.v, 0x00, 0x08, TXT_C_CNTRL);
  fill(t.v, 0x0E, 0x1F, TXT_C_CNTRL);
  t.v[0x7F] = TXT_C_CNTRL;
  fill(t.v, 0x09, 0x0D, TXT_C_CNTRL | TXT_C_SPACE);
  t.v[0x20] = TXT_C_BLANK | TXT_C_SPACE;
  fill(t.v, 0x21, 0x2F, TXT_C_PUNCT);
  fill(t.v, 0x3A, 0x40, TXT_C_PUNCT);
  fill(t.v, 0x5B, 0x60, TXT_C_PUNCT);
  fill(t.v, 0x7B, 0x7E, TXT_C_PUNCT);
  fill(t.v, 0x30, 0x39, TXT_C_HEX | TXT_C_DIGIT);
  fill(t.v, 0x41, 0x46, TXT_C_HEX | TXT_C_UPPER);
  fill(t.v, 0x47, 0x5A, TXT_C_UPPER);
  fill(t.v, 0x61, 0x66, TXT_C_HEX | TXT_C_LOWER);
  fill(t.v, 0x67, 0x7A, TXT_C_LOWER);
  fill(t.v, 0x80, 0xBF, TXT_C_PUNCT);
  fill(t.v, 0xC0, 0xDF, TXT_C_UPPER);
  fill(t.v, 0xE0, 0xFF, TXT_C_LOWER);
  // Eth, multiplication sign, thorn, sharp s; eth, division sign, thorn.
  for (int c : {0xD0, 0xD7, 0xDE, 0xDF, 0xF0, 0xF7, 0xFE}) t.v[c] = TXT_C_PUNCT;
  return t;
}

constexpr class_table k_classes = make_class_table();

}  // namespace

const uint8_t txt_char_class[256] = {
#define R(i) k_classes.v[i], k_classes.v[i + 1], k_classes.v[i + 2], k_classes.v[i + 3], \
             k_classes.v[i + 4], k_classes.v[i + 5], k_classes.v[i + 6], k_classes.v[i + 7]
    R(0x00), R(0x08), R(0x10), R(0x18), R(0x20), R(0x28), R(0x30), R(0x38),
    R(0x40), R(0x48), R(0x50), R(0x58), R(0x60), R(0x68), R(0x70), R(0x78),
    R(0x80), R(0x88), R(0x90), R(0x98), R(0xA0), R(0xA8), R(0xB0), R(0xB8),
    R(0xC0), R(0xC8), R(0xD0), R(0xD8), R(0xE0), R(0xE8), R(0xF0), R(0xF8),
#undef R
};

// ============================================================================
// Single characters
// ============================================================================

uint8_t txt_char_upper(uint8_t c) {
  // The test on c >= 32 keeps the index from going negative. Looking at the class of the target
  // code leaves 0xFF alone, as 0xDF is punctuation.
  if (c >= 32 && (txt_char_class[c - 32] & TXT_C_UPPER)) return uint8_t(c - 32);
  return c;
}

uint8_t txt_char_lower(uint8_t c) { return uint8_t(c + 32); }

uint8_t txt_char_strip_accent(uint8_t c) {
  // Non-letters must leave here, because their weights hold no base letter number.
  if (!(txt_char_class[c] & TXT_C_LETTER)) return '*';
  // The low five bits number the base letter and c & 0x60 picks the ASCII row. For 0xC9 that is 5
  // + 0x40 = 0x45, 'E'; for 0xE7 it is 3 + 0x60 = 0x63, 'c'.
  return uint8_t((txt_collate_weight[c] & 0x1F) + (c & 0x60));
}

// Case folding of one character: upper (0x01) wins over lower (0x02).
static uint8_t fold_case(uint8_t c, bool upper, bool lower) {
  if (upper) {
    if (txt_char_class[c] & TXT_C_LOWER) return txt_char_upper(c);
  } else if (lower) {
    if (txt_char_class[c] & TXT_C_UPPER) return txt_char_lower(c);
  }
  return c;
}

// Accents (0x04), then the replacement by '_' (0x08).
static uint8_t fold_rest(uint8_t c, uint16_t flags) {
  if ((flags & TXT_FOLD_ACCENTS) && c >= 0x80) c = txt_char_strip_accent(c);
  // Looks at the character after accent removal: with both flags 0xE9 becomes 'e' and stays, while
  // 0x80 becomes '*' and then '_'.
  if ((flags & TXT_FOLD_UNDERSCORE) && !(txt_char_class[c] & TXT_C_ALNUM)) c = '_';
  return c;
}

uint8_t txt_char_fold(uint8_t c, uint16_t flags) {
  c = fold_case(c, flags & TXT_FOLD_UPPER, flags & TXT_FOLD_LOWER);
  return fold_rest(c, flags);
}

// ============================================================================
// Texts
// ============================================================================

void txt_upper(char *text) {
  // Read as unsigned, since a plain char may be signed and codes from 0x80 up would then index
  // before the table.
  for (unsigned char *p = reinterpret_cast<unsigned char *>(text); *p; ++p)
    if (txt_char_class[*p] & TXT_C_LOWER) *p = txt_char_upper(*p);
}

void txt_title(char *text) {
  unsigned char *p = reinterpret_cast<unsigned char *>(text);
  // Without this return the ++p below would step past the NUL of an empty text.
  if (!*p) return;
  if (txt_char_class[*p] & TXT_C_LOWER) *p = txt_char_upper(*p);
  for (++p; *p; ++p)
    if (txt_char_class[*p] & TXT_C_UPPER) *p = txt_char_lower(*p);
}

void txt_strip_accents(char *text) {
  for (unsigned char *p = reinterpret_cast<unsigned char *>(text); *p; ++p)
    if (*p >= 0x80) *p = txt_char_strip_accent(*p);
}

size_t txt_copy_cased(char *out, size_t size, uint16_t flags, const char *src) {
  const unsigned char *s = reinterpret_cast<const unsigned char *>(src);
  size_t n = 0;
  // Written as n + 1 < size so that a size of 0 cannot wrap round; a size of 4 copies at most 3
  // characters.
  for (; n + 1 < size && s[n]; ++n) {
    uint8_t c = s[n];
    // Title case decides the case by position alone and ignores flags 0x01 and 0x02; the accent
    // and '_' flags still apply afterwards.
    if (flags & TXT_FOLD_TITLE)
      c = fold_case(c, n == 0, n != 0);
    else
      c = fold_case(c, flags & TXT_FOLD_UPPER, flags & TXT_FOLD_LOWER);
    out[n] = char(fold_rest(c, flags));
  }
  if (size) out[n] = 0;
  return n;
}
