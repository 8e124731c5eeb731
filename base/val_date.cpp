// Dates and times: packing, calendar arithmetic and pattern formatting.
#include "base/val_date.h"

#include <cstdio>
#include <cstring>

#include "base/chr.h"

namespace {

// February has its common-year length here; val_day_of_year adds the leap day.
const uint8_t k_month_days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

// Appends up to size - 1 - *len characters of s to out.
void append(char *out, size_t size, size_t *len, const char *s) {
  while (*s && *len + 1 < size) out[(*len)++] = *s++;
}

// A two-digit field, "%02hd".
void two_digits(char *out, int v) { snprintf(out, VAL_DATE_TOKEN_OUT, "%02hd", short(v)); }

}  // namespace

// Longer spellings must stand before their own prefixes, since the first match wins: with "hh"
// ahead of "hh24", the pattern "hh24" would print the hour and then a literal 24.
const val_date_token val_date_tokens[VAL_DATE_TOKEN_COUNT] = {
    {"yyyy", val_tok_year, 4},    {"yyy", val_tok_year, 3},     {"yy", val_tok_year, 2},
    {"y", val_tok_year, 1},       {"q", val_tok_quarter, 0},    {"mm", val_tok_month, 0},
    {"ddd", val_tok_day, 0},      {"dd", val_tok_day, 1},       {"d", val_tok_day, 2},
    {"hh12", val_tok_hour, 12},   {"hh24", val_tok_hour, 24},   {"hh", val_tok_hour, 12},
    {"mi", val_tok_minute, 0},    {"ss", val_tok_second, 0},    {"am", val_tok_ampm, 0},
    {"pm", val_tok_ampm, 0},      {"a.m.", val_tok_ampm, 1},    {"p.m.", val_tok_ampm, 1},
};

// ============================================================================
// Packing
// ============================================================================

void val_date_unpack(val_date_time *out, const val_packed_date *packed) {
  // The fields are masked out but not checked: a zero word gives month 0 and day 0 of 1970, and a
  // month field can reach 15.
  uint32_t p = *packed;
  out->second = uint8_t(p & 0x3F);
  out->minute = uint8_t((p >> 6) & 0x3F);
  out->hour = uint8_t((p >> 12) & 0x1F);
  out->day = uint8_t((p >> 17) & 0x1F);
  out->month = uint8_t((p >> 22) & 0x0F);
  out->year = int16_t(((p >> 26) & 0x3F) + 1970);
  out->hundredths = 0;
}

// For 1996 the year field is 2010 & 63 = 26, and unpacking gives 26 + 1970 = 1996. For 1969 it is
// 63, which comes back as 2033.
void val_date_pack(val_packed_date *out, const val_date_time *dt) {
  // (year + 14) modulo 64 is (year - 1970) modulo 64; taken on the low six
  // bits so that years before 1970 wrap as well. The stored field holds
  // 1970 to 2033 only: 2034 packs as 1970.
  uint32_t year = uint32_t(uint16_t(dt->year + 14)) & 0x3F;
  *out = uint32_t(dt->second) | uint32_t(dt->minute) << 6 | uint32_t(dt->hour) << 12 |
         uint32_t(dt->day) << 17 | uint32_t(dt->month) << 22 | year << 26;
}

// ============================================================================
// Calendar
// ============================================================================

int val_is_leap_year(int year) {
  return ((year % 4 == 0 && year % 100 != 0) || year % 400 == 0) ? 1 : 0;
}

int val_day_of_year(const val_date_time *dt) {
  int n = dt->day;
  // The bound of 12 keeps the index inside the table for a month of 13 to 15, which an unpacked
  // word can hold.
  for (int m = 1; m < dt->month && m <= 12; ++m) n += k_month_days[m - 1];
  // The leap day counts from March on: 1 March 1996 is 1 + 31 + 28 + 1 = 61.
  if (dt->month > 2 && val_is_leap_year(dt->year)) ++n;
  return n;
}

int val_weekday_jan1(int year) {
  uint16_t y = uint16_t(year);
  uint16_t p = uint16_t(y - 1);
  // A common year is 52 weeks and a day, so each year moves the weekday by one, and each earlier
  // leap year by one more. For 1996: 1996 + 498 - 19 + 4 = 2479, and 2479 % 7 = 1, a Monday.
  uint16_t s = uint16_t(y + p / 4 - p / 100 + p / 400);
  return s % 7;
}

// ============================================================================
// Token formatters
// ============================================================================

void val_tok_year(char *out, const val_date_time *dt, const val_date_token *tok) {
  char full[VAL_DATE_TOKEN_OUT];
  snprintf(full, sizeof full, "%04hd", short(dt->year));
  size_t len = strlen(full);
  size_t keep = tok->param < len ? tok->param : len;
  // Keeps the last digits and their NUL: 1996 with param 2 copies "96". A five-digit year loses
  // its first digit even with "yyyy".
  memcpy(out, full + len - keep, keep + 1);
}

void val_tok_quarter(char *out, const val_date_time *dt, const val_date_token *) {
  snprintf(out, VAL_DATE_TOKEN_OUT, "%hd", short((dt->month + 2) / 3));
}

void val_tok_month(char *out, const val_date_time *dt, const val_date_token *) {
  two_digits(out, dt->month);
}

void val_tok_day(char *out, const val_date_time *dt, const val_date_token *tok) {
  switch (tok->param) {
    case 0:
      snprintf(out, VAL_DATE_TOKEN_OUT, "%03hd", short(val_day_of_year(dt)));
      break;
    case 1:
      two_digits(out, dt->day);
      break;
    default: {
      // Both the day of the year and the result count from 1, hence the - 1 and + 1. For 29
      // February 1996: (60 + 1 - 1) % 7 + 1 = 5, a Thursday.
      int wd = (val_day_of_year(dt) + val_weekday_jan1(dt->year) - 1) % 7 + 1;
      snprintf(out, VAL_DATE_TOKEN_OUT, "%hd", short(wd));
      break;
    }
  }
}

void val_tok_hour(char *out, const val_date_time *dt, const val_date_token *tok) {
  int h = dt->hour;
  if (tok->param == 12) {
    // Hours 0 and 12 both leave 0 and show as 12; 13 shows as 01.
    h %= 12;
    if (h == 0) h = 12;
  }
  two_digits(out, h);
}

void val_tok_minute(char *out, const val_date_time *dt, const val_date_token *) {
  two_digits(out, dt->minute);
}

void val_tok_second(char *out, const val_date_time *dt, const val_date_token *) {
  two_digits(out, dt->second);
}

void val_tok_ampm(char *out, const val_date_time *dt, const val_date_token *tok) {
  // The test is below 13, not below 12: noon prints as the morning.
  bool morning = dt->hour < 13;
  // The hour alone picks morning or afternoon, not the spelling in the pattern: "pm" at 9 prints
  // "am". The parameter selects just the dots.
  const char *s = tok->param ? (morning ? "a.m." : "p.m.") : (morning ? "am" : "pm");
  strcpy(out, s);
}

// ============================================================================
// Pattern formatting
// ============================================================================

void val_date_format(char *out, size_t size, const val_date_time *dt, const char *pattern) {
  if (size == 0) return;
  size_t len = 0;
  const char *p = pattern;
  // One place stays free for the NUL, here and in the inner copies.
  while (*p && len + 1 < size) {
    uint8_t c = uint8_t(*p);
    if (c == '"') {
      ++p;
      while (*p && *p != '"' && len + 1 < size) out[len++] = *p++;
      // An unclosed quote runs to the end of the pattern, where there is no quote to skip. Quotes
      // cannot be escaped: a doubled one inside a literal closes it and opens another.
      if (*p == '"') ++p;
      continue;
    }
    if (txt_is_class(c, TXT_C_LETTER)) {
      const val_date_token *tok = nullptr;
      size_t tlen = 0;
      for (const val_date_token &t : val_date_tokens) {
        tlen = strlen(t.text);
        // The match is case-sensitive and ignores word limits, so "YYYY" is copied as it is, while
        // an unquoted "day" is read as d, a literal a, and y.
        if (strncmp(p, t.text, tlen) == 0) {
          tok = &t;
          break;
        }
      }
      if (tok) {
        char piece[VAL_DATE_TOKEN_OUT];
        tok->format(piece, dt, tok);
        // A piece that does not fit is cut, not dropped: "yyyy-mm" with size 7 gives "1996-0" for
        // February 1996.
        append(out, size, &len, piece);
        p += tlen;
        continue;
      }
    }
    // Any other character, and a letter that starts no token, as it is.
    out[len++] = *p++;
  }
  out[len] = 0;
}
