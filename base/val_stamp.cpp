// Value types: the text forms of the date types DATE (an unpacked
// date-time record), PKDATE (a packed date-time word) and TS (a timestamp:
// a packed date-time and a 16-bit counter).
//
// DATE and PKDATE print through the default date-and-time pattern of the
// user's WIN.INI settings; reading them from a text gives the current date
// and time, whatever the text. A timestamp's text form is 19 digits.
#include <cstdio>
#include <cstring>

#include "base/env.h"
#include "base/unaligned.h"
#include "base/val.h"
#include "base/val_date.h"


void date_to_str(char *out, const void *value) {
  char pattern[2 * ENV_PATTERN_SIZE];
  env_datetime_pattern(pattern, ENV_PATTERN_BOTH);
  val_date_time d = mem_load<val_date_time>(value);
  val_date_format(out, VAL_TEXT_SIZE, &d, pattern);
}

void pkdate_to_str(char *out, const void *value) {
  val_packed_date p = mem_load<val_packed_date>(value);
  val_date_time d;
  val_date_unpack(&d, &p);
  date_to_str(out, &d);
}

void str_to_date(void *value, const char *) {
  val_date_time d;
  env_now(&d);
  mem_store(value, d);
}

void str_to_pkdate(void *value, const char *) {
  val_date_time d;
  env_now(&d);
  val_packed_date p;
  val_date_pack(&p, &d);
  mem_store(value, p);
}

// The timestamp is the packed date-time (4 bytes), then the counter.
void ts_to_str(char *out, const void *value) {
  const uint8_t *v = static_cast<const uint8_t *>(value);
  val_packed_date p = mem_load<val_packed_date>(v);
  uint16_t counter = mem_load<uint16_t>(v + 4);
  val_date_time d;
  val_date_unpack(&d, &p);
  std::snprintf(out, VAL_TEXT_SIZE, "%04hd%02hd%02hd%02hd%02hd%02hd%05hu", short(d.year),
                short(d.month), short(d.day), short(d.hour), short(d.minute), short(d.second),
                (unsigned short)counter);
}

// Reads the 19-digit form back with the same field widths; fields the text
// does not hold stay 0.
void str_to_ts(void *value, const char *text) {
  short year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  unsigned short counter = 0;
  std::sscanf(text, "%4hd%2hd%2hd%2hd%2hd%2hd%5hu", &year, &month, &day, &hour, &minute, &second,
              &counter);
  val_date_time d{};
  d.year = int16_t(year);
  d.month = uint8_t(month);
  d.day = uint8_t(day);
  d.hour = uint8_t(hour);
  d.minute = uint8_t(minute);
  d.second = uint8_t(second);
  val_packed_date p;
  val_date_pack(&p, &d);
  uint8_t *v = static_cast<uint8_t *>(value);
  mem_store(v, p);
  mem_store<uint16_t>(v + 4, counter);
}
