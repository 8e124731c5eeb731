// Dates and times: the unpacked record, the packed 32-bit word and the
// timestamp, the calendar arithmetic, and the formatting of a date through
// a pattern of tokens.
//
// A pattern is read from left to right: a double quote starts a literal
// copied up to the next double quote (or the end of the pattern), quotes
// left out; a letter starts a token, the first of the token table (in table
// order) that the pattern spells at that place; a letter that starts no
// token is copied as it is; any other character is copied as it is.
//
// Tokens, in the order they are tried:
//   yyyy yyy yy y   the year ("%04hd"), its last 4, 3, 2 or 1 digits
//   q               the quarter, 1-4
//   mm              the month, two digits
//   ddd dd d        day of the year (3 digits), of the month (2 digits), of
//                   the week (1 Sunday to 7 Saturday)
//   hh12 hh24 hh    the hour on 12 hours (0 shown as 12), on 24, as hh12
//   mi ss           minute and second, two digits
//   am pm           "am" when the hour is below 13 (so noon prints "am"),
//                   else "pm"
//   a.m. p.m.       "a.m." or "p.m." by the same rule
#pragma once

#include <cstddef>
#include <cstdint>

// Unpacked date and time, 8 bytes.
struct val_date_time {
  int16_t year;        // full year, e.g. 1996
  uint8_t month;       // 1-12
  uint8_t day;         // 1-31
  uint8_t hour;        // 0-23
  uint8_t minute;      // 0-59
  uint8_t second;      // 0-59
  uint8_t hundredths;  // 0-99; 0 when unpacked from the packed form
};
static_assert(sizeof(val_date_time) == 8, "val_date_time is 8 bytes");

// Packed date and time, a stored format:
//   bits 0-5 second, 6-11 minute, 12-16 hour, 17-21 day, 22-25 month,
//   26-31 year minus 1970 modulo 64.
// The year field holds only 1970 to 2033: the year 2034 packs as 1970 and
// comes back as 1970. The format is kept as files store it. Hundredths are
// not kept.
typedef uint32_t val_packed_date;

// Timestamp, 6 bytes as stored: a packed date, then a counter that tells
// apart stamps taken within the same second.
struct __attribute__((packed)) val_timestamp {
  val_packed_date date;  // the second of the stamp
  uint16_t counter;      // stamps taken before it within that second
};
static_assert(sizeof(val_timestamp) == 6, "val_timestamp is 6 bytes");

// One entry of the token table: its text, the formatter writing the
// token's output (at most 7 characters and a NUL) into out, and the
// parameter that selects what a shared formatter prints (year digits; day
// form 0 of year, 1 of month, 2 of week; 12 or 24 hours; am/pm form 0
// "am"/"pm", 1 "a.m."/"p.m.").
struct val_date_token {
  const char *text;
  void (*format)(char *out, const val_date_time *dt, const val_date_token *tok);
  uint16_t param;
};

constexpr size_t VAL_DATE_TOKEN_COUNT = 18;
extern const val_date_token val_date_tokens[VAL_DATE_TOKEN_COUNT];

// Longest output of one token, and the buffer a formatter writes into.
constexpr size_t VAL_DATE_TOKEN_OUT = 8;

// Fills out from *packed; hundredths 0.
void val_date_unpack(val_date_time *out, const val_packed_date *packed);

// Packs *dt into *out (hundredths dropped). The fields are not checked: a
// field beyond its width runs into the next one, as the stored format was
// always written. Years outside 1970-2033 wrap modulo 64.
void val_date_pack(val_packed_date *out, const val_date_time *dt);

// Writes *dt formatted through pattern into out: at most size - 1
// characters and a NUL (nothing when size is 0).
void val_date_format(char *out, size_t size, const val_date_time *dt, const char *pattern);

// Day of the year of *dt, 1-366.
int val_day_of_year(const val_date_time *dt);

// 1 for a Gregorian leap year, else 0.
int val_is_leap_year(int year);

// Day of the week of 1 January of year, 0 (Sunday) to 6 (Saturday),
// computed with unsigned 16-bit divisions.
int val_weekday_jan1(int year);

// The formatters of the token table.
void val_tok_year(char *out, const val_date_time *dt, const val_date_token *tok);
void val_tok_quarter(char *out, const val_date_time *dt, const val_date_token *tok);
void val_tok_month(char *out, const val_date_time *dt, const val_date_token *tok);
void val_tok_day(char *out, const val_date_time *dt, const val_date_token *tok);
void val_tok_hour(char *out, const val_date_time *dt, const val_date_token *tok);
void val_tok_minute(char *out, const val_date_time *dt, const val_date_token *tok);
void val_tok_second(char *out, const val_date_time *dt, const val_date_token *tok);
void val_tok_ampm(char *out, const val_date_time *dt, const val_date_token *tok);
