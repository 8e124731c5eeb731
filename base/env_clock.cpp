// The environment module's clock: the current date and time as the
// system's unpacked date-time record, from the platform's clock (which the
// deterministic test mode fixes).
#include "base/env.h"
#include "base/val_date.h"
#include "platform/kernel.h"

void env_now(val_date_time *out) {
  pf_time t = pf_now();
  out->year = int16_t(t.year);
  out->month = uint8_t(t.month);
  out->day = uint8_t(t.day);
  out->hour = uint8_t(t.hour);
  out->minute = uint8_t(t.minute);
  out->second = uint8_t(t.second);
  out->hundredths = uint8_t(t.hundredths);
}
