// The clock: the real local date and time, or in test mode a fixed clock
// that tests set (it never advances by itself).
#include <time.h>

#include "platform/kernel.h"
#include "platform/testmode.h"

namespace {
pf_time g_fixed = {2000, 1, 1, 12, 0, 0, 0};  // the test mode's clock
}  // namespace

pf_time pf_now() {
  if (pf_test_mode()) return g_fixed;
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  struct tm tm;
  localtime_r(&ts.tv_sec, &tm);
  return pf_time{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                 tm.tm_min,         tm.tm_sec > 59 ? 59 : tm.tm_sec, int(ts.tv_nsec / 10000000)};
}

void pf_clock_set(const pf_time &t) { g_fixed = t; }
