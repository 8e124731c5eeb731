// Value types: the numeric, character and boolean text forms, their
// validators, and the 32-bit text-to-number readers.
//
// The system's numbers were read by a run time whose long is 32 bits: a
// text-to-long conversion that leaves the 32-bit range gives the nearest
// limit, and a text-to-int conversion wraps in 16 bits. The readers below
// reproduce that exactly, whatever the host's long. Real numbers are read
// and printed in the C locale, whatever locale the user's session set.
#include <bit>
#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <locale.h>

#include "base/unaligned.h"
#include "base/val.h"

static_assert(std::endian::native == std::endian::little,
              "stored values are little-endian; this build reads them in place");

// ============================================================================
// Helpers
// ============================================================================

namespace {

bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The C locale, made once, for the real-number conversions.
locale_t c_locale() {
  static locale_t loc = newlocale(LC_ALL_MASK, "C", locale_t(0));
  return loc;
}

// Runs the calling thread in the C locale for its lifetime.
class c_locale_scope {
 public:
  c_locale_scope() : old_(uselocale(c_locale())) {}
  ~c_locale_scope() { uselocale(old_); }
  c_locale_scope(const c_locale_scope &) = delete;
  c_locale_scope &operator=(const c_locale_scope &) = delete;

 private:
  locale_t old_;
};


// Writes the decimal digits of v: produced from the lowest, then reversed in
// place. Returns the number of characters written (the NUL follows).
size_t write_unsigned(char *out, uint32_t v) {
  size_t n = 0;
  do {
    out[n++] = char('0' + v % 10);
    v /= 10;
  } while (v);
  for (size_t i = 0, j = n - 1; i < j; ++i, --j) {
    char t = out[i];
    out[i] = out[j];
    out[j] = t;
  }
  out[n] = 0;
  return n;
}

// '-' and the negated value as unsigned, so the most negative value prints.
void write_signed(char *out, int32_t v) {
  if (v < 0) {
    *out++ = '-';
    write_unsigned(out, 0u - uint32_t(v));
  } else {
    write_unsigned(out, uint32_t(v));
  }
}

void write_real(char *out, double v) {
  c_locale_scope c;
  std::snprintf(out, VAL_TEXT_SIZE, "%g", v);
}

// The sign and digits of a whole-text integer validator: an optional sign
// (only '+' unless minus_ok), then one or more digits and nothing else.
// Returns the digits, or null when the text has no such form; *negative
// tells whether the sign was '-'.
const char *signed_digits(const char *text, bool minus_ok, bool *negative) {
  *negative = false;
  if (*text == '+') {
    ++text;
  } else if (minus_ok && *text == '-') {
    *negative = true;
    ++text;
  }
  if (!is_digit(*text)) return nullptr;
  for (const char *p = text; *p; ++p)
    if (!is_digit(*p)) return nullptr;
  return text;
}

// The extent of the decimal real-number form at text (after white space):
// [sign] digits [. digits] [(e|E) [sign] digits], with at least one digit
// in the mantissa. Returns the end of the form, text when there is none.
const char *real_form_end(const char *text) {
  const char *p = text;
  while (is_space(*p)) ++p;
  if (*p == '+' || *p == '-') ++p;
  const char *m = p;
  while (is_digit(*p)) ++p;
  bool digits = p != m;
  if (*p == '.') {
    const char *f = ++p;
    while (is_digit(*p)) ++p;
    digits = digits || p != f;
  }
  if (!digits) return text;
  if (*p == 'e' || *p == 'E') {
    const char *e = p + 1;
    if (*e == '+' || *e == '-') ++e;
    if (is_digit(*e)) {
      while (is_digit(*e)) ++e;
      p = e;
    }
  }
  return p;
}

}  // namespace

// ============================================================================
// 32-bit readers
// ============================================================================

int32_t val_strtol32(const char *text, const char **end, bool *range_error) {
  const char *p = text;
  while (is_space(*p)) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  if (range_error) *range_error = false;
  if (!is_digit(*p)) {
    if (end) *end = text;
    return 0;
  }
  // Magnitudes are kept up to one past the positive limit; anything larger
  // has left the range in either direction.
  const int64_t limit = negative ? int64_t(INT32_MAX) + 1 : INT32_MAX;
  int64_t v = 0;
  bool over = false;
  for (; is_digit(*p); ++p) {
    if (!over) {
      v = v * 10 + (*p - '0');
      if (v > limit) over = true;
    }
  }
  if (end) *end = p;
  if (over) {
    if (range_error) *range_error = true;
    return negative ? INT32_MIN : INT32_MAX;
  }
  return int32_t(negative ? -v : v);
}

double val_strtod_c(const char *text, const char **end, bool *range_error) {
  if (range_error) *range_error = false;
  const char *form_end = real_form_end(text);
  if (end) *end = form_end;
  if (form_end == text) return 0.0;
  // Convert only the decimal form found, so the host's extensions (hex
  // numbers, inf, nan) are not read.
  std::string form(text, form_end);
  errno = 0;
  double v = strtod_l(form.c_str(), nullptr, c_locale());
  if (errno == ERANGE && range_error) *range_error = true;
  return v;
}

// ============================================================================
// To-text procedures
// ============================================================================

void char_to_str(char *out, const void *value) {
  out[0] = mem_load<char>(value);
  out[1] = 0;
}

void uchar_to_str(char *out, const void *value) { char_to_str(out, value); }

void int_to_str(char *out, const void *value) { write_signed(out, mem_load<int16_t>(value)); }

void uint_to_str(char *out, const void *value) { write_unsigned(out, mem_load<uint16_t>(value)); }

void dint_to_str(char *out, const void *value) { write_signed(out, mem_load<int32_t>(value)); }

void udint_to_str(char *out, const void *value) { write_unsigned(out, mem_load<uint32_t>(value)); }

void real_to_str(char *out, const void *value) { write_real(out, double(mem_load<float>(value))); }

void dreal_to_str(char *out, const void *value) { write_real(out, mem_load<double>(value)); }

void bool_to_str(char *out, const void *value) {
  out[0] = mem_load<int16_t>(value) ? '1' : '0';
  out[1] = 0;
}

// ============================================================================
// From-text procedures
// ============================================================================

void str_to_char(void *value, const char *text) { mem_store<char>(value, text[0] ? text[0] : ' '); }

void str_to_uchar(void *value, const char *text) { str_to_char(value, text); }

void str_to_int(void *value, const char *text) {
  // The text-to-int conversion of a 16-bit int: it accumulates in 16 bits
  // and wraps.
  const char *p = text;
  while (is_space(*p)) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  uint16_t v = 0;
  for (; is_digit(*p); ++p) v = uint16_t(v * 10u + unsigned(*p - '0'));
  if (negative) v = uint16_t(0u - v);
  mem_store<int16_t>(value, int16_t(v));
}

void str_to_uint(void *value, const char *text) {
  int32_t v = val_strtol32(text);
  mem_store<uint16_t>(value, v > 65535 ? uint16_t(65535) : uint16_t(uint32_t(v) & 0xFFFF));
}

void str_to_dint(void *value, const char *text) { mem_store<int32_t>(value, val_strtol32(text)); }

// Unsigned values are read over their whole range: a signed 32-bit reading
// would store 2147483647 for every value above it that valid_udint accepts.
// Above 4294967295 the value saturates; a negative text wraps as the run
// time's unsigned conversion does ("-1" gives 4294967295).
void str_to_udint(void *value, const char *text) {
  const char *p = text;
  while (is_space(*p)) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  uint64_t v = 0;
  for (; is_digit(*p); ++p) {
    v = v * 10 + uint64_t(*p - '0');
    if (v > UINT32_MAX) {
      mem_store<uint32_t>(value, UINT32_MAX);
      return;
    }
  }
  mem_store<uint32_t>(value, negative ? uint32_t(0u - uint32_t(v)) : uint32_t(v));
}

void str_to_real(void *value, const char *text) {
  mem_store<float>(value, float(val_strtod_c(text)));
}

void str_to_dreal(void *value, const char *text) { mem_store<double>(value, val_strtod_c(text)); }

void str_to_bool(void *value, const char *text) {
  mem_store<int16_t>(value, text[0] == '1' ? 1 : 0);
}

// ============================================================================
// Per-character validators
// ============================================================================

int valid_char_car(uint8_t c) { return c < 128; }
int valid_uchar_car(uint8_t c) { return c < 128; }
int valid_int_car(uint8_t c) { return is_digit(char(c)) || c == '-' || c == '+'; }
int valid_dint_car(uint8_t c) { return valid_int_car(c); }
int valid_uint_car(uint8_t c) { return is_digit(char(c)) || c == '+'; }
int valid_udint_car(uint8_t c) { return valid_uint_car(c); }
int valid_bool_car(uint8_t c) { return c == '0' || c == '1'; }
int valid_real_car(uint8_t c) {
  return is_digit(char(c)) || c == '+' || c == '-' || c == '.' || c == 'E' || c == 'e';
}
int valid_dreal_car(uint8_t c) { return valid_real_car(c); }
int valid_ts_car(uint8_t c) { return is_digit(char(c)); }

// ============================================================================
// Whole-text validators
// ============================================================================

int valid_char(const char *text) { return text[0] == 0 || text[1] == 0; }
int valid_uchar(const char *text) { return valid_char(text); }
int valid_bool(const char *text) { return valid_char(text); }

// The range checks go digit by digit and stop before a step could overflow.

int valid_int(const char *text) {
  bool negative;
  const char *d = signed_digits(text, true, &negative);
  if (!d) return 0;
  uint32_t v = 0;
  for (; *d; ++d) {
    if (v > 3276) return 0;
    v = v * 10 + uint32_t(*d - '0');
  }
  return v <= (negative ? 32768u : 32767u);
}

int valid_uint(const char *text) {
  bool negative;
  const char *d = signed_digits(text, false, &negative);
  if (!d) return 0;
  uint32_t v = 0;
  for (; *d; ++d) {
    uint32_t digit = uint32_t(*d - '0');
    if (v > 6553 || (v == 6553 && digit > 5)) return 0;
    v = v * 10 + digit;
  }
  return 1;
}

int valid_dint(const char *text) {
  bool negative;
  const char *d = signed_digits(text, true, &negative);
  if (!d) return 0;
  uint32_t v = 0;
  for (; *d; ++d) {
    if (v > 214748364u) return 0;
    v = v * 10 + uint32_t(*d - '0');
  }
  return v <= (negative ? 2147483648u : 2147483647u);
}

int valid_udint(const char *text) {
  bool negative;
  const char *d = signed_digits(text, false, &negative);
  if (!d) return 0;
  uint32_t v = 0;
  for (; *d; ++d) {
    uint32_t digit = uint32_t(*d - '0');
    if (v > 429496729u || (v == 429496729u && digit > 5)) return 0;
    v = v * 10 + digit;
  }
  return 1;
}

int valid_real(const char *text) {
  const char *end;
  bool range;
  double v = val_strtod_c(text, &end, &range);
  if (!*text || *end || range) return 0;
  double m = std::fabs(v);
  // The float range as the original checks wrote it in decimal.
  return m == 0.0 || (m >= 1.17549435e-38 && m <= 3.40282347e+38);
}

int valid_dreal(const char *text) {
  const char *end;
  bool range;
  val_strtod_c(text, &end, &range);
  return *text && !*end && !range;
}

int valid_ts(const char *text) { return std::strlen(text) == 19; }
