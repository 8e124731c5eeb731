// The update engine's small shared routines: the text order of report
// lines, the progress granularity and the elapsed time of a run.
#include <cstdio>
#include <cstring>

#include "base/chr.h"
#include "base/env.h"
#include "base/mm.h"
#include "base/val_date.h"
#include "repository/repo_update.h"

namespace {

// Both operands pass through this folding, so "a/b" and "A;B" tie at each level.
uint8_t key_char(uint8_t c) {
  c = txt_char_upper(c);
  return c == '/' ? uint8_t(';') : c;
}

}  // namespace

int16_t repo_text_compare(const char *a, const char *b) {
  const size_t la = std::strlen(a), lb = std::strlen(b);
  const size_t n = la > lb ? la : lb;
  // A finer level is reached only when the whole texts tie at the coarser one, so a level 0
  // difference at the last character outweighs a finer difference at the first.
  for (int level = 0; level < 3; ++level) {
    const uint16_t m = txt_collate_mask[level];
    for (size_t i = 0; i < n; ++i) {
      const uint8_t ca = key_char(i < la ? uint8_t(a[i]) : 0), cb = key_char(i < lb ? uint8_t(b[i]) : 0);
      uint16_t ka = uint16_t(txt_collate_weight[ca] & m), kb = uint16_t(txt_collate_weight[cb] & m);
      // A level 0 weight that fills the mask gives no rank of its own. Both sides then switch to
      // character codes, so a code is not compared with a weight.
      if (level == 0 && (ka == m || kb == m)) {
        ka = ca;
        kb = cb;
      }
      if (ka != kb) return kb < ka ? 1 : -1;
    }
  }
  return 0;
}

int16_t repo_handle_text_compare(uint32_t a, uint32_t b) {
  const char *ta = a ? static_cast<const char *>(*mm_lock(a, 1)) : "";
  const char *tb = b ? static_cast<const char *>(*mm_lock(b, 1)) : "";
  const int16_t r = repo_text_compare(ta, tb);
  if (a) mm_unlock(a, 0);
  if (b) mm_unlock(b, 0);
  return r;
}

uint32_t repo_step_granularity(uint32_t count) {
  if (count > 500) return 1;
  if (count > 250) return 5;
  if (count > 100) return 10;
  return 15;
}

int32_t repo_day_number(int32_t year, int32_t month, int32_t day) {
  int32_t l;
  // (4 * month + 23) / 10 is how far the months before this one fall short of 31 days each: 3 for
  // March, 7 for December. January and February take their leap days from the year before, since
  // this year's is still ahead: 29 February 2024 gives 739310 and 1 March 739311.
  if (month > 2) l = year / 4 - ((year / 100 + 1) * 3) / 4 - (4 * month + 23) / 10;
  else l = (year - 1) / 4 - (((year - 1) / 100 + 1) * 3) / 4;
  return 365 * year + 31 * (month - 1) + day + l;
}

int32_t repo_second_of_day(int32_t second, int32_t minute, int32_t hour) { return 3600 * hour + 60 * minute + second; }

void repo_elapsed(val_date_time *out, const val_date_time *start, const val_date_time *end) {
  int32_t days = repo_day_number(end->year, end->month, end->day) - repo_day_number(start->year, start->month, start->day);
  int32_t seconds = repo_second_of_day(end->second, end->minute, end->hour) -
                    repo_second_of_day(start->second, start->minute, start->hour);
  // Borrows a day when the end's clock time is earlier: 23:50:00 to 00:10:00 the next day gives 1
  // day and -85200 seconds, which becomes 0 days and 1200 seconds, or 00:20:00.
  if (seconds < 0) {
    --days;
    seconds += 86400;
  }
  *out = val_date_time{};
  out->day = uint8_t(days);
  out->hour = uint8_t(seconds / 3600);
  out->minute = uint8_t(seconds % 3600 / 60);
  out->second = uint8_t(seconds % 60);
}

void repo_elapsed_text(char *out, uint16_t size, const val_date_time *elapsed) {
  char word[64] = "";
  char days[96] = "";
  if (elapsed->day) {
    env_table_string(word, sizeof word, REPO_LIST_UPDATE_LABELS, elapsed->day == 1 ? 1 : 0);
    std::snprintf(days, sizeof days, "%u %s ", unsigned(elapsed->day), word);
  }
  std::snprintf(out, size, "%s%02u:%02u:%02u", days, unsigned(elapsed->hour), unsigned(elapsed->minute),
                unsigned(elapsed->second));
}
