// Tests of dates and times: calendar arithmetic, packing and the pattern
// formatter.
#include <gtest/gtest.h>

#include <string>

#include "base/val_date.h"

namespace {

// Checks the calendar, packing and pattern functions against values worked out by hand. Most tests
// build their input with dt, whose left-out time fields are zero, and compare the result with
// literals. Formatter cases go through fmt, which turns the filled buffer into a std::string so
// that table rows compare by content. Packing is checked both by a trip there and back and by the
// exact bits in between.
val_date_time dt(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int hs = 0) {
  return val_date_time{int16_t(y),     uint8_t(mo), uint8_t(d), uint8_t(h),
                       uint8_t(mi),    uint8_t(s),  uint8_t(hs)};
}

// The size must lie between 1 and 64: the local buffer holds 64 bytes, and with size 0 the
// formatter writes nothing, not even the NUL that the conversion to std::string relies on.
std::string fmt(const val_date_time &t, const char *pattern, size_t size = 64) {
  char out[64];
  val_date_format(out, size, &t, pattern);
  return out;
}

TEST(DateCalendar, LeapYearsDayOfYearWeekday) {
  // 1900 and 2100 divide by 100 but not by 400, so they have no leap day; 2000 divides by 400 and
  // has one.
  EXPECT_EQ(val_is_leap_year(1900), 0);
  EXPECT_EQ(val_is_leap_year(2100), 0);
  EXPECT_EQ(val_is_leap_year(2000), 1);
  EXPECT_EQ(val_is_leap_year(1996), 1);
  EXPECT_EQ(val_is_leap_year(1997), 0);

  val_date_time a = dt(1996, 2, 29), b = dt(2000, 12, 31), c = dt(1999, 12, 31),
                d = dt(2001, 1, 1);
  // January's 31 days plus 29 give 60.
  EXPECT_EQ(val_day_of_year(&a), 60);
  EXPECT_EQ(val_day_of_year(&b), 366);
  EXPECT_EQ(val_day_of_year(&c), 365);
  EXPECT_EQ(val_day_of_year(&d), 1);

  // 1 January: 2000 Saturday, 1996 Monday, 2024 Monday, 1970 Thursday.
  EXPECT_EQ(val_weekday_jan1(2000), 6);
  // Weekdays count one lower here than in the formatter's d token: Saturday is 6 here and prints
  // as 7 there.
  EXPECT_EQ(val_weekday_jan1(1996), 1);
  EXPECT_EQ(val_weekday_jan1(2024), 1);
  EXPECT_EQ(val_weekday_jan1(1970), 4);
}

TEST(DatePack, RoundTripAndWrap) {
  // 2033 is the last year that fits, as 2033 - 1970 = 63 fills six bits.
  val_date_time last = dt(2033, 12, 31, 23, 59, 59, 42);
  val_packed_date p = 0;
  val_date_pack(&p, &last);
  val_date_time back{};
  val_date_unpack(&back, &p);
  EXPECT_EQ(back.year, 2033);
  EXPECT_EQ(back.month, 12);
  EXPECT_EQ(back.day, 31);
  EXPECT_EQ(back.hour, 23);
  EXPECT_EQ(back.minute, 59);
  EXPECT_EQ(back.second, 59);
  // Hundredths are dropped: the other fields take 6 + 6 + 5 + 5 + 4 + 6 = 32 bits, so 42 comes
  // back as 0.
  EXPECT_EQ(back.hundredths, 0);

  // The field layout, bit by bit.
  val_date_time t = dt(1971, 2, 3, 4, 5, 6);
  val_date_pack(&p, &t);
  EXPECT_EQ(p, 6u | 5u << 6 | 4u << 12 | 3u << 17 | 2u << 22 | 1u << 26);

  // The six-bit year field wraps: 2034 comes back as 1970, 1969 as 2033.
  val_date_time w = dt(2034, 1, 1);
  // 2034 - 1970 = 64, whose low six bits are 0; for 1969 the difference is -1, whose low six bits
  // are 63.
  val_date_pack(&p, &w);
  val_date_unpack(&back, &p);
  EXPECT_EQ(back.year, 1970);
  w = dt(1969, 1, 1);
  val_date_pack(&p, &w);
  val_date_unpack(&back, &p);
  EXPECT_EQ(back.year, 2033);
}

TEST(DateFormat, Tokens) {
  struct row {
    val_date_time t;
    const char *pattern, *out;
  };
  // The am or pm token in a pattern settles only the spelling, with or without dots; the hour
  // settles which one is printed.
  const row rows[] = {
      {dt(1996, 3, 9), "yyyy|yyy|yy|y", "1996|996|96|6"},
      {dt(7, 3, 9), "yyyy yy", "0007 07"},
      {dt(1996, 1, 1), "q", "1"},
      {dt(1996, 3, 31), "q", "1"},
      {dt(1996, 4, 1), "q", "2"},
      {dt(1996, 12, 1), "q", "4"},
      {dt(1996, 2, 29), "ddd dd d", "060 29 5"},  // a Thursday
      {dt(2000, 1, 1), "d", "7"},                 // a Saturday
      {dt(2000, 1, 2), "d", "1"},                 // a Sunday
      {dt(2000, 1, 1, 0), "hh12 hh24 hh am a.m.", "12 00 12 am a.m."},
      {dt(2000, 1, 1, 12), "hh12 hh24 am pm p.m.", "12 12 am am a.m."},  // noon: am
      {dt(2000, 1, 1, 13), "hh12 hh24 am pm a.m.", "01 13 pm pm p.m."},
      {dt(2000, 1, 1, 23, 7, 5), "hh:mi:ss", "11:07:05"},
      {dt(2000, 5, 6, 7, 8, 9), "mm mi", "05 08"},
      {dt(2000, 5, 6), "yyyyy", "20000"},  // yyyy, then y
      {dt(2000, 5, 6), "m x", "m x"},     // letters that start no token
      {dt(2000, 5, 6), "dd \"dd mm\" mm", "06 dd mm 05"},
      {dt(2000, 5, 6), "\"Day\"dd", "Day06"},
      {dt(2000, 5, 6), "dd\"open yyyy", "06open yyyy"},  // a quote left open
      {dt(2000, 5, 6), "\"\"dd", "06"},
      {dt(2000, 5, 6), "", ""},
  };
  for (const row &r : rows) EXPECT_EQ(fmt(r.t, r.pattern), r.out) << r.pattern;
}

// The default patterns that WIN.INI [intl] settings produce.
TEST(DateFormat, IntlPatterns) {
  val_date_time t = dt(1996, 7, 4, 15, 6, 7);
  struct row {
    const char *pattern, *out;
  };
  const row rows[] = {
      {"yyyy-mm-dd hh24:mi:ss", "1996-07-04 15:06:07"},  // iDate 2, iTime 1
      {"dd.mm.yyyy hh24:mi:ss", "04.07.1996 15:06:07"},  // iDate 1, sDate "."
      {"mm/dd/yyyy hh12:mi:ss am", "07/04/1996 03:06:07 pm"},  // iDate 0, iTime 0
  };
  for (const row &r : rows) EXPECT_EQ(fmt(t, r.pattern), r.out) << r.pattern;
}

TEST(DateFormat, BufferIsNeverOverrun) {
  val_date_time t = dt(1996, 7, 4);
  // The size includes the NUL, so 5 leaves room for four characters and 3 for two.
  EXPECT_EQ(fmt(t, "yyyy-mm-dd", 5), "1996");
  EXPECT_EQ(fmt(t, "yyyy-mm-dd", 3), "19");
  EXPECT_EQ(fmt(t, "\"a long literal\"", 6), "a lon");
  char out[4] = "xyz";
  val_date_format(out, 0, &t, "yyyy");
  EXPECT_STREQ(out, "xyz");
}

}  // namespace
