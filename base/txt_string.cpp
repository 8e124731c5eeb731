// String utilities: bounded copies, white-space collapsing, searches, right
// alignment, and the display characters that depend on Windows and the
// system font.
#include <cstring>

#include "base/chr.h"
#include "base/gfx.h"
#include "base/txt.h"
#include "base/val.h"
#include "platform/kernel.h"

// ============================================================================
// Bounded copies
// ============================================================================

char *txt_copy_n(char *dst, const char *src, size_t n) {
  // With n 0 there is no room even for the NUL, so dst stays untouched; n 4 and "abcdef" give
  // "abc".
  if (n == 0) return dst;
  size_t i = 0;
  for (; i + 1 < n && src[i]; ++i) dst[i] = src[i];
  dst[i] = 0;
  return dst;
}

char *txt_cat_n(char *dst, const char *src, size_t n) {
  if (n == 0) return dst;
  // The search stops at n - 1: a dst with no NUL before that leaves room 1, and the copy writes
  // just the NUL.
  size_t len = strnlen(dst, n - 1);
  txt_copy_n(dst + len, src, n - len);
  return dst;
}

// ============================================================================
// Unbounded copies
// ============================================================================

int txt_copy_until(const char *text, char *out, size_t start, char delim) {
  const char *p = text + start;
  while (*p && *p != delim) *out++ = *p++;
  *out = 0;
  // A zero delim also equals the final NUL, which is the end of the text and not a delimiter
  // found.
  return *p == delim && delim != 0 ? 1 : 0;
}

int txt_after_last(const char *text, char *out, char c) {
  // For c 0 strrchr would find the final NUL and give an empty result; this test gives the whole
  // text instead.
  const char *last = c ? strrchr(text, c) : nullptr;
  strcpy(out, last ? last + 1 : text);
  return last ? 1 : 0;
}

// The write index n never passes the read position, so the result is no longer than text and out
// may be text itself.
size_t txt_collapse_spaces(char *out, const char *text) {
  const unsigned char *p = reinterpret_cast<const unsigned char *>(text);
  while (*p && txt_is_class(*p, TXT_C_SPACE)) ++p;
  size_t n = 0;
  bool after_space = false;
  for (; *p; ++p) {
    bool space = txt_is_class(*p, TXT_C_SPACE);
    if (space && after_space) continue;
    out[n++] = char(*p);
    after_space = space;
  }
  if (n && after_space) --n;
  out[n] = 0;
  return n;
}

// ============================================================================
// Tests and searches
// ============================================================================

int txt_is_blank(const char *text) {
  for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p; ++p)
    if (txt_is_class(*p, TXT_C_VISIBLE)) return 0;
  return 1;
}

int txt_find_last(uint32_t *pos, const char *text, uint32_t n, char c) {
  // Testing before the decrement stops the unsigned index at 0 and reads nothing when n is 0.
  for (uint32_t i = n; i-- > 0;) {
    if (text[i] == c) {
      *pos = i;
      return 1;
    }
  }
  *pos = 0;
  // Position 0 can also be a match, so only the return value tells the two apart.
  return 0;
}

void txt_right_align(const char *fill, char *out, uint16_t value, uint16_t width) {
  if (value > 9999) return;
  char digits[VAL_TEXT_SIZE];
  uint_to_str(digits, &value);
  size_t nd = strlen(digits);
  size_t pad = width > nd ? width - nd : 0;
  size_t i = 0;
  // The padding is the start of fill: "....", 42 and width 4 give "..42". A shorter fill gives a
  // shorter result; digits wider than width are written whole.
  for (; i < pad && fill[i]; ++i) out[i] = fill[i];
  strcpy(out + i, digits);
}

// ============================================================================
// Display characters
// ============================================================================

// Windows 3.10 or later: GetVersion's low byte is the major version, the
// next byte the minor.
static bool windows_310_or_later() {
  DWORD v = GetVersion();
  unsigned major = v & 0xFF, minor = (v >> 8) & 0xFF;
  return major > 3 || (major == 3 && minor >= 10);
}

uint8_t txt_mark_char() { return gfx_non_ansi_system_font ? '>' : 165; }

uint8_t txt_bullet_char() {
  // A code above 127 depends on the font's character set, hence the ASCII fallback.
  if (!windows_310_or_later() || gfx_non_ansi_system_font) return '*';
  return 149;
}

const char *txt_next_char(const char *p) { return *p ? p + 1 : p; }
