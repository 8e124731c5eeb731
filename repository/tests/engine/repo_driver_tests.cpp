// The update engine's small shared routines: the order of report lines,
// the progress bars' redraw step and the elapsed time of a run.
#include <gtest/gtest.h>

#include <string>

#include "base/val_date.h"
#include "model/tests/common/app_fixture.h"
#include "repository/repo_update.h"

namespace app_test {
namespace {

TEST(RepoTextCompareTest, LevelsCaseSlashAndEnds) {
  struct row {
    const char *a, *b;
    int expected;
  } rows[] = {
      {"abc", "abc", 0},
      {"abc", "ABC", 0},     // lower case is upper-cased before every level
      {"abc", "abd", -1},
      {"abd", "abc", 1},
      {"ab", "abc", -1},     // past the end reads 0
      {"abc", "ab", 1},
      {"a/b", "a;b", 0},     // "/" counts as ";"
      {"e", "\xE9", -1},     // same letter: the accent decides on a later level
      {"\xE9", "f", -1},     // the letter decides first
      {"a1", "a2", -1},      // digits by value
      {"", "", 0},
  };
  for (const row &r : rows) EXPECT_EQ(repo_text_compare(r.a, r.b), r.expected) << r.a << " / " << r.b;
}

TEST(RepoStepGranularityTest, StepsByStageSize) {
  const std::pair<uint32_t, uint32_t> rows[] = {{0, 15}, {100, 15}, {101, 10}, {250, 10},
                                                {251, 5}, {500, 5}, {501, 1}, {100000, 1}};
  for (auto [count, step] : rows) EXPECT_EQ(repo_step_granularity(count), step) << count;
}

class RepoElapsedTest : public AppTest {};

TEST_F(RepoElapsedTest, AcrossMidnightAndDays) {
  struct row {
    val_date_time start, end;
    const char *text;
  } rows[] = {
      {{2026, 12, 28, 23, 59, 50, 0}, {2026, 12, 29, 0, 0, 10, 0}, "00:00:20"},
      {{2026, 12, 28, 10, 0, 0, 0}, {2026, 12, 29, 10, 0, 0, 0}, "1 day 00:00:00"},
      {{2026, 12, 27, 10, 0, 0, 0}, {2026, 12, 29, 12, 5, 9, 0}, "2 days 02:05:09"},
      {{2026, 2, 28, 12, 0, 0, 0}, {2026, 3, 1, 12, 0, 0, 0}, "1 day 00:00:00"},
      {{2024, 2, 28, 12, 0, 0, 0}, {2024, 3, 1, 12, 0, 0, 0}, "2 days 00:00:00"},
      {{2026, 12, 31, 23, 0, 0, 0}, {2027, 1, 1, 1, 0, 0, 0}, "02:00:00"},
  };
  for (const row &r : rows) {
    val_date_time elapsed;
    repo_elapsed(&elapsed, &r.start, &r.end);
    char text[64];
    repo_elapsed_text(text, sizeof text, &elapsed);
    EXPECT_EQ(std::string(text), r.text);
  }
}

}  // namespace
}  // namespace app_test
