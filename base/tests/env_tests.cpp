// Tests of the environment module: WIN.INI [intl] patterns, STRING
// resources, numbered string lists (from a compiled type-2000 resource and
// from hand-made bytes), whole texts, the clock, the beep and the trace.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/env.h"
#include "base/mm.h"
#include "base/val_date.h"
#include "platform/kernel.h"
#include "platform/testmode.h"

// Runs the environment functions under a fixture that gives each test a started memory manager,
// the shared test resources and a WIN.INI of its own. Pattern tests write settings, have them read
// by env_read_intl or env_module_init, and then ask for the pattern; the metric setting needs no
// such reading step. Tests of missing or malformed resources clear or replace the resource set, or
// ask for absent numbers, and catch the raised code with err_protect. Where a function fills an
// mm_handle, the test owns the block and unlocks and frees it itself.
const pf_resource_set *base_test_resources();

namespace {

// Runs each test with the memory manager started, the test resources
// installed and WIN.INI pointed at a file of the test's own.
class EnvTest : public ::testing::Test {
 protected:
  // TearDown undoes these steps in reverse order, so the memory manager starts first and stops
  // last. The empty WIN.INI makes a test begin with default settings.
  void SetUp() override {
    mm_module_init();
    pf_resources_set(base_test_resources());
    ini_path_ = std::string(pf_temp_dir()) + "/env_tests_win.ini";
    write_ini("");
  }
  void TearDown() override {
    pf_profile_set_path(nullptr);
    std::remove(ini_path_.c_str());
    pf_resources_clear();
    mm_module_term();
  }
  // On failure ASSERT_NE leaves only this helper, not the calling test. The file is closed before
  // its path is set, so the content has been flushed by the time settings are read.
  void write_ini(const std::string &content) {
    FILE *f = std::fopen(ini_path_.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs(content.c_str(), f);
    std::fclose(f);
    pf_profile_set_path(ini_path_.c_str());
  }
  std::string pattern(uint16_t flags) {
    // Leaves room for a date pattern and a time pattern together, as ENV_PATTERN_BOTH returns the
    // two joined by a space.
    char buf[2 * ENV_PATTERN_SIZE];
    env_datetime_pattern(buf, flags);
    return buf;
  }
  // Copies the text while the block is locked, since the pointer is good only until mm_unlock. The
  // copy stops at the first NUL, so a test that cares about the block's length must check mm_size
  // as well.
  std::string handle_text(mm_handle h) {
    std::string s(static_cast<const char *>(*mm_lock(h, 0)));
    mm_unlock(h, 0);
    return s;
  }

  std::string ini_path_;
};

// ---- WIN.INI [intl] ----------------------------------------------------------

struct intl_case {
  const char *ini;
  const char *date_and_time;
};

TEST_F(EnvTest, DefaultPatternsFollowIntlSettings) {
  // Each key falls back by itself: a file with only iDate=0 still gets the dash, the colon and the
  // 24-hour clock. The defaults match iDate 2 and iTime 1, and numbers outside the tables give the
  // same result.
  const intl_case cases[] = {
      {"", "yyyy-mm-dd hh24:mi:ss"},
      {"[intl]\nsDate=/\niDate=1\nsTime=.\niTime=0\n", "dd/mm/yyyy hh12.mi.ss am"},
      {"[intl]\niDate=0\n", "mm-dd-yyyy hh24:mi:ss"},
      {"[intl]\nsDate=.\niDate=1\n", "dd.mm.yyyy hh24:mi:ss"},
      {"[intl]\nsDate=//\niDate=2\n", "yyyy/mm/dd hh24:mi:ss"},  // first character only
      {"[intl]\niDate=7\niTime=5\n", "yyyy-mm-dd hh24:mi:ss"},  // out of the tables
      {"[intl]\nsDate=\nsTime=\n", "yyyy-mm-dd hh24:mi:ss"},    // empty separators
  };
  for (const intl_case &c : cases) {
    SCOPED_TRACE(c.ini);
    write_ini(c.ini);
    // Patterns come from what was last read, so each row must be read in after it is written.
    env_read_intl();
    EXPECT_EQ(pattern(ENV_PATTERN_BOTH), c.date_and_time);
  }
}

TEST_F(EnvTest, PatternFlagsChooseDateTimeOrBoth) {
  write_ini("[intl]\nsDate=/\niDate=0\nsTime=:\niTime=0\n");
  env_read_intl();
  // Bit 0 asks for the date and bit 1 adds the time to it: 1 gives the date alone and 3 both.
  // Without bit 0 the result is the time alone, whether the flags are 0 or 2.
  EXPECT_EQ(pattern(1), "mm/dd/yyyy");
  EXPECT_EQ(pattern(3), "mm/dd/yyyy hh12:mi:ss am");
  EXPECT_EQ(pattern(0), "hh12:mi:ss am");
  EXPECT_EQ(pattern(2), "hh12:mi:ss am");
}

TEST_F(EnvTest, PatternsAreReadOnceAtStartUp) {
  write_ini("[intl]\niDate=1\n");
  env_module_init();
  // This later change must not show: the pattern keeps the day-first order that env_module_init
  // read.
  write_ini("[intl]\niDate=0\n");
  EXPECT_EQ(pattern(1), "dd-mm-yyyy");
}

TEST_F(EnvTest, MetricIsReadOnEveryCall) {
  write_ini("");
  // A missing iMeasure counts as metric, and the result is the reverse of the stored number: 0
  // gives 1 and 1 gives 0.
  EXPECT_EQ(env_is_metric(), 1);
  write_ini("[intl]\niMeasure=1\n");
  EXPECT_EQ(env_is_metric(), 0);
  write_ini("[intl]\niMeasure=0\n");
  EXPECT_EQ(env_is_metric(), 1);
}

// ---- STRING resources --------------------------------------------------------

TEST_F(EnvTest, LoadStringCutsToTheBufferAndRaisesWhenMissing) {
  char buf[16];
  // The result is the length without the NUL, so nine letters return 9, while a buffer of 5 keeps
  // four letters and returns 4.
  EXPECT_EQ(env_load_string(buf, sizeof buf, 61000), 9);
  EXPECT_STREQ(buf, "abcdefghi");
  EXPECT_EQ(env_load_string(buf, 5, 61000), 4);
  EXPECT_STREQ(buf, "abcd");
  EXPECT_EQ(env_load_string(buf, sizeof buf, 61001), 4);
  EXPECT_STREQ(buf, "Caf\xE9");  // code page 1252 inside
  EXPECT_EQ(err_protect([&] { env_load_string(buf, sizeof buf, 61999); }), ENV_ERR_RESOURCE);
}

TEST_F(EnvTest, LineBreakComesFromString3050) {
  env_linebreak_init();
  EXPECT_STREQ(env_linebreak(), "\r\n");
  pf_resources_clear();
  EXPECT_EQ(err_protect([] { env_linebreak_init(); }), ENV_ERR_RESOURCE);
}

// ---- Numbered string lists ---------------------------------------------------

TEST_F(EnvTest, ListsFromTheCompiledResource) {
  // Starts at a number none of these lists has, so a count left unwritten would show.
  uint16_t count = 99;
  env_table_count(&count, 60000);
  EXPECT_EQ(count, 5);
  // An empty list is still a list: it gives 0, while a number with no list raises.
  env_table_count(&count, 60001);
  EXPECT_EQ(count, 0);
  // Sixteen lists share a resource: 60017 = 16 * 3751 + 1 is word 1 of resource 3752, while 60000
  // is word 0 of resource 3751.
  env_table_count(&count, 60017);
  EXPECT_EQ(count, 1);

  char buf[32];
  const struct {
    uint16_t list, index, size;
    const char *text;
  } cases[] = {
      {60000, 0, 32, "alpha"},    {60000, 2, 32, "gamma"}, {60000, 3, 32, ""},
      {60000, 4, 5, "abcd"},      {60000, 4, 1, ""},       {60017, 0, 32, "second"},
      {60002, 2, 32, "ZAVX"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    // Filling the buffer first makes the empty results meaningful: the NUL must have been written
    // by this call. With size 1 it is all that fits.
    std::memset(buf, 'x', sizeof buf);
    env_table_string(buf, c.size, c.list, c.index);
    EXPECT_STREQ(buf, c.text);
  }
}

TEST_F(EnvTest, MissingListsAndIndexesRaise) {
  char buf[8];
  uint16_t count;
  size_t blocks = pf_global_count();
  // List 60000 holds indexes 0 to 4, so 5 is the first one outside; in the empty list 60001 even 0
  // is outside.
  EXPECT_EQ(err_protect([&] { env_table_string(buf, sizeof buf, 60000, 5); }), ENV_ERR_RESOURCE);
  EXPECT_EQ(err_protect([&] { env_table_string(buf, sizeof buf, 60001, 0); }), ENV_ERR_RESOURCE);
  EXPECT_EQ(err_protect([&] { env_table_count(&count, 60003); }), ENV_ERR_RESOURCE);   // no such list
  EXPECT_EQ(err_protect([&] { env_table_count(&count, 100); }), ENV_ERR_RESOURCE);     // no resource
  EXPECT_EQ(pf_global_count(), blocks);  // every loaded resource was given back
}

TEST_F(EnvTest, TableLoadCopiesTheListWithValidOffsets) {
  mm_handle h = 0;
  EXPECT_EQ(env_table_load(&h, 60000), 5);
  const uint8_t *data = static_cast<const uint8_t *>(*mm_lock(h, 0));
  EXPECT_STREQ(env_table_entry(data, 0), "alpha");
  EXPECT_STREQ(env_table_entry(data, 1), "beta");
  EXPECT_STREQ(env_table_entry(data, 4), "abcdefghi");
  // An index past the end gives a null pointer here, where env_table_string raises.
  EXPECT_EQ(env_table_entry(data, 5), nullptr);
  // The copy ends with the NUL of the last string.
  EXPECT_EQ(mm_size(h), uint32_t(env_table_entry(data, 4) - reinterpret_cast<const char *>(data)) + 10);
  mm_unlock(h, 0);
  mm_free(h, 0);

  EXPECT_EQ(env_table_load(&h, 60001), 0);
  // An empty list is just its count word, two bytes long.
  EXPECT_EQ(mm_size(h), 2u);
  mm_free(h, 0);
}

// Builds one type-2000 resource by hand, as the layout states it: list 17
// is the second list (word 1) of the resource named 2.
TEST_F(EnvTest, ListSeventeenIsWordOneOfResourceTwo) {
  // The first 32 bytes are sixteen offset words, one per list; a word left at 0 means the list
  // does not exist.
  std::vector<uint8_t> r(32, 0);
  // Stores a word low byte first and grows the resource when the word lies past its end.
  auto put = [&](size_t at, uint16_t w) {
    if (r.size() < at + 2) r.resize(at + 2);
    r[at] = uint8_t(w);
    r[at + 1] = uint8_t(w >> 8);
  };
  put(2, 32);  // list 17 at offset 32
  // The count word and two offset words take 6 bytes, so string 0 starts at 6; "ab" with its NUL
  // takes 3 more, which puts string 1 at 9.
  put(32, 2);  // two strings
  put(34, 6);  // string 0 at list offset 6
  put(36, 9);  // string 1 at list offset 9
  // Appending works only because the last put left the size at 38, which is 32 + 6, the place of
  // string 0.
  for (const char *s : {"ab", "xyz"}) r.insert(r.end(), s, s + std::strlen(s) + 1);
  // Built after the last insert, because growing the vector can move its bytes.
  pf_resource res{ENV_RT_LIST, 2, uint32_t(r.size()), r.data()};
  pf_resource_set set{&res, 1};
  pf_resources_set(&set);

  char buf[8];
  env_table_string(buf, sizeof buf, 17, 1);
  EXPECT_STREQ(buf, "xyz");
  // Lists 16 and 18 are words 0 and 2 of this same resource, and both words are still zero.
  EXPECT_EQ(err_protect([&] { env_table_string(buf, sizeof buf, 16, 0); }), ENV_ERR_RESOURCE);
  EXPECT_EQ(err_protect([&] { env_table_string(buf, sizeof buf, 18, 0); }), ENV_ERR_RESOURCE);
}

// Offsets that point outside the resource are refused, never followed.
TEST_F(EnvTest, ListOffsetsOutsideTheResourceRaise) {
  std::vector<uint8_t> r(40, 0);
  // Setting the low byte is enough, as the high bytes are already zero. The resource ends at 40,
  // so string offset 0xF0 and list offset 0xFF both lie outside it.
  r[0] = 32;          // list 0 at offset 32
  r[32] = 1;          // one string
  r[34] = 0xF0;       // at offset 0xF0: past the end
  r[2] = 0xFF;        // list 1 at offset 0xFF: past the end
  pf_resource res{ENV_RT_LIST, 1, uint32_t(r.size()), r.data()};
  pf_resource_set set{&res, 1};
  pf_resources_set(&set);
  char buf[8];
  uint16_t count;
  EXPECT_EQ(err_protect([&] { env_table_string(buf, sizeof buf, 0, 0); }), ENV_ERR_RESOURCE);
  EXPECT_EQ(err_protect([&] { env_table_count(&count, 1); }), ENV_ERR_RESOURCE);
}

// ---- Whole texts -------------------------------------------------------------

TEST_F(EnvTest, TextLoadEndsAtTheFirstNulOrTheResourceEnd) {
  const struct {
    uint16_t number;
    const char *text;
  } cases[] = {
      {61000, "line one\r\nline two"},
      {61001, ""},
      {61002, "no terminator"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.number);
    mm_handle h = 0;
    env_text_load(&h, c.number);
    EXPECT_EQ(handle_text(h), c.text);
    // The block holds the text and one NUL, which is added even when the resource ends without
    // one.
    EXPECT_EQ(mm_size(h), std::strlen(c.text) + 1);
    mm_free(h, 0);
  }
  mm_handle h = 0;
  EXPECT_EQ(err_protect([&] { env_text_load(&h, 61999); }), ENV_ERR_RESOURCE);
}

// ---- Clock, beep, handles, trace --------------------------------------------

TEST_F(EnvTest, NowReadsTheInjectedClock) {
  pf_clock_set(pf_time{2033, 12, 31, 23, 59, 58, 97});
  val_date_time d;
  env_now(&d);
  EXPECT_EQ(d.year, 2033);
  EXPECT_EQ(d.month, 12);
  EXPECT_EQ(d.day, 31);
  EXPECT_EQ(d.hour, 23);
  EXPECT_EQ(d.minute, 59);
  EXPECT_EQ(d.second, 58);
  // Hundredths pass through here, although the packed date form drops them.
  EXPECT_EQ(d.hundredths, 97);
}

TEST_F(EnvTest, BeepIsLoggedAndReturnsZero) {
  pf_msgbox_log_clear();
  EXPECT_EQ(env_beep(), 0);
  ASSERT_EQ(pf_beep_log().size(), 1u);
  EXPECT_EQ(pf_beep_log()[0].type, 0u);
}

TEST_F(EnvTest, HandleFromBytesCopiesEveryByte) {
  // The zero in the middle shows that the length decides how much is copied, not a NUL.
  const uint8_t bytes[] = {1, 0, 2, 0xFF};
  mm_handle h = 0;
  env_handle_from_bytes(&h, bytes, sizeof bytes);
  ASSERT_EQ(mm_size(h), sizeof bytes);
  EXPECT_EQ(std::memcmp(*mm_lock(h, 0), bytes, sizeof bytes), 0);
  mm_unlock(h, 0);
  mm_free(h, 0);
}

TEST_F(EnvTest, TraceWithoutStreamWritesNothing) {
  // With no trace stream open, printing returns 0 and closing must also be harmless.
  EXPECT_EQ(env_trace_printf("%d", 42), 0);
  env_trace_close();
}

}  // namespace
