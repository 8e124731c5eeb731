// Tests of the value types: conversions in both directions with the 32-bit
// saturating rules, validators, the pattern match, string values, the font,
// date and timestamp forms, and the tables of codes and types.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "base/env.h"
#include "base/mm.h"
#include "base/val.h"
#include "base/val_date.h"
#include "platform/kernel.h"

namespace {

// Common ground for the tests that follow. String values live in blocks of the memory module, so
// SetUp starts that module before a handle is made, and a test frees its handles before TearDown
// stops it. The conversions work through untyped addresses, so the helpers below fix the type of
// the value and turn results into std::string.
class ValTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mm_module_init();
    // The profile path has to be set before env_read_intl reads the settings, because the date
    // tests depend on the patterns that call loads.
    pf_profile_set_path(nullptr);
    env_read_intl();  // the test mode's WIN.INI: the default patterns
  }
  void TearDown() override { mm_module_term(); }

  // The text form of a value through a to-text procedure.
  template <class T>
  static std::string text(val_to_str_proc to_str, T v) {
    // Eight guard bytes follow the VAL_TEXT_SIZE bytes a to-text procedure may fill. They hold
    // '#', so an overrun shows as a changed byte, unless the overrun itself writes '#'.
    char buf[VAL_TEXT_SIZE + 8];
    std::memset(buf, '#', sizeof buf);
    // The procedure gets the address of the local copy. For string types T is mm_handle, so what
    // arrives is the address of the handle, not of the text.
    to_str(buf, &v);
    for (size_t i = VAL_TEXT_SIZE; i < sizeof buf; ++i)
      if (buf[i] != '#') ADD_FAILURE() << "written past the text buffer";
    return buf;
  }
  // Builds a string value from s. The caller owns the returned handle and releases it with
  // mm_free.
  static mm_handle string_handle(const char *s) {
    mm_handle h = 0;
    str_to_chaine(&h, s);
    return h;
  }
  static std::string handle_text(mm_handle h) {
    // mm_lock yields the address of the block's pointer, hence the extra dereference. The text is
    // copied into s while the block is still locked, so nothing points into the block after
    // mm_unlock.
    std::string s(static_cast<const char *>(*mm_lock(h, 0)));
    mm_unlock(h, 0);
    return s;
  }
};

// ---- Numbers to text ---------------------------------------------------------

TEST_F(ValTest, IntegersToText) {
  // The template argument is spelled out because the procedure reads through an untyped address: a
  // plain literal would deduce int and hand over a value of the wrong width.
  EXPECT_EQ(text<int16_t>(int_to_str, -32768), "-32768");
  EXPECT_EQ(text<int16_t>(int_to_str, 0), "0");
  EXPECT_EQ(text<int16_t>(int_to_str, 32767), "32767");
  EXPECT_EQ(text<uint16_t>(uint_to_str, 65535), "65535");
  EXPECT_EQ(text<uint16_t>(uint_to_str, 10), "10");
  EXPECT_EQ(text<int32_t>(dint_to_str, INT32_MIN), "-2147483648");
  EXPECT_EQ(text<int32_t>(dint_to_str, -7), "-7");
  EXPECT_EQ(text<uint32_t>(udint_to_str, 4294967295u), "4294967295");
  EXPECT_EQ(text<uint32_t>(udint_to_str, 0), "0");
  // A nonzero boolean prints as 1, whatever number it holds.
  EXPECT_EQ(text<int16_t>(bool_to_str, 7), "1");
  EXPECT_EQ(text<int16_t>(bool_to_str, 0), "0");
  EXPECT_EQ(text<char>(char_to_str, 'a'), "a");
  EXPECT_EQ(text<char>(char_to_str, 0), "");
  // The byte 0xE9 goes out as it is, one byte per character, with no conversion to UTF-8.
  EXPECT_EQ(text<char>(uchar_to_str, '\xE9'), "\xE9");
}

TEST_F(ValTest, RealsToTextWithSixSignificantDigits) {
  // The results have the shape of printf's %g: trailing zeros are dropped and large or small
  // magnitudes get an exponent. 123456789 is rounded to six digits, 1.23457e+08, so this text form
  // does not preserve a value exactly.
  EXPECT_EQ(text<float>(real_to_str, 1.5f), "1.5");
  EXPECT_EQ(text<float>(real_to_str, 0.1f), "0.1");
  EXPECT_EQ(text<float>(real_to_str, 1e10f), "1e+10");
  EXPECT_EQ(text<double>(dreal_to_str, 123456789.0), "1.23457e+08");
  EXPECT_EQ(text<double>(dreal_to_str, -0.000012345), "-1.2345e-05");
  EXPECT_EQ(text<double>(dreal_to_str, 0.0), "0");
}

// The user's session may ask for a decimal comma; the text forms keep the
// C locale's point.
TEST_F(ValTest, RealsIgnoreTheProcessLocale) {
  // The locale and LOCPATH come back as they were (LOCPATH is the
  // process's, seen by every later test).
  struct restore_locale {
    // A copy, not the pointer setlocale returned, since a later setlocale call may overwrite that
    // storage. The LOCPATH text is copied for the same reason before setenv replaces it.
    std::string saved;
    bool had_locpath;
    std::string locpath;
    // Done in a destructor so that the restoring also happens when GTEST_SKIP or a failed ASSERT
    // leaves the test early.
    ~restore_locale() {
      std::setlocale(LC_NUMERIC, saved.c_str());
      if (had_locpath)
        setenv("LOCPATH", locpath.c_str(), 1);
      else
        unsetenv("LOCPATH");
    }
  } restore{std::setlocale(LC_NUMERIC, nullptr), std::getenv("LOCPATH") != nullptr,
            std::getenv("LOCPATH") ? std::getenv("LOCPATH") : ""};
  // setlocale returns null and leaves the locale unchanged when the name cannot be loaded, so a
  // second attempt after building the locale is possible.
  if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) {
    // Not installed: build it from the system's locale sources, when they
    // are there, into a directory of the test's own.
    std::string dir = std::string(pf_temp_dir()) + "/locales";
    std::filesystem::create_directories(dir);
    // The -c option makes localedef write its output even when it has warnings. The quotes keep a
    // temporary directory with blanks in its name as one argument.
    std::string cmd = "localedef -i de_DE -c -f UTF-8 '" + dir + "/de_DE.UTF-8' >/dev/null 2>&1";
    if (std::system(cmd.c_str()) == 0) {
      // The C library looks in LOCPATH for its locales, so the next setlocale can find the
      // directory just built.
      setenv("LOCPATH", dir.c_str(), 1);
    }
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8"))
      GTEST_SKIP() << "no locale with a decimal comma can be made";
  }
  // Checks that the comma locale is really in force. Without this the expectations below would
  // hold in the plain C locale too and prove nothing.
  char probe[16];
  std::snprintf(probe, sizeof probe, "%g", 2.5);
  ASSERT_STREQ(probe, "2,5");  // the process locale writes a comma
  EXPECT_EQ(text<double>(dreal_to_str, 2.5), "2.5");
  double d = 0;
  // A locale-dependent parser would stop at the point here and give 2.
  str_to_dreal(&d, "2.5");
  EXPECT_EQ(d, 2.5);
}

// ---- Text to numbers: the 16- and 32-bit rules ---------------------------

TEST_F(ValTest, TextToInt16Wraps) {
  // The number is reduced to its low 16 bits instead of being clamped: 70000 - 65536 = 4464, and
  // 32768 becomes -32768. Leading white space and a sign are taken, reading stops at the first
  // non-digit, and a text without digits gives 0.
  const struct {
    const char *text;
    int16_t value;
  } cases[] = {
      {"12", 12},    {"-1", -1},         {" +7x", 7},     {"abc", 0},
      {"", 0},       {"32767", 32767},   {"32768", -32768}, {"70000", 4464},
      {"-32769", 32767}, {"\t-12 3", -12},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    // 99 is not among the expected values, so a conversion that leaves its target unwritten fails.
    int16_t v = 99;
    str_to_int(&v, c.text);
    EXPECT_EQ(v, c.value);
  }
}

// The two ends differ. Above 65535 the result is clamped, while a negative number keeps its low 16
// bits: -1 is all ones, 65535, and -65536 has sixteen zero bits at the bottom, 0.
TEST_F(ValTest, TextToUint16SaturatesAboveAndKeepsLowBitsBelow) {
  const struct {
    const char *text;
    uint16_t value;
  } cases[] = {
      {"65535", 65535}, {"70000", 65535}, {"-1", 65535},      {"-65536", 0},
      {"3000000000", 65535},                                  // saturated to 2^31-1 first
      {"-3000000000", 0},                                     // saturated to -2^31: low bits 0
      {"65536", 65535}, {"12abc", 12},    {"", 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    uint16_t v = 99;
    str_to_uint(&v, c.text);
    EXPECT_EQ(v, c.value);
  }
}

TEST_F(ValTest, TextToLongSaturatesAt32Bits) {
  const struct {
    const char *text;
    int32_t value;
    bool range;
    // Characters consumed, counting leading blanks and sign: "  -12x" uses 2 + 3 = 5. Digits
    // beyond the range are still consumed, so the twenty nines use 20. With no digit after the
    // sign nothing is consumed, and "0x10" stops after the 0 because only decimal is read.
    size_t used;
  } cases[] = {
      {"2147483647", INT32_MAX, false, 10},   {"2147483648", INT32_MAX, true, 10},
      {"-2147483648", INT32_MIN, false, 11},  {"-2147483649", INT32_MIN, true, 11},
      {"3000000000", INT32_MAX, true, 10},    {"99999999999999999999", INT32_MAX, true, 20},
      {"  -12x", -12, false, 5},              {"+", 0, false, 0},
      {"x1", 0, false, 0},                    {"0x10", 0, false, 1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    const char *end = nullptr;
    // Starts as the opposite of the expected flag, so val_strtol32 has to write it both when the
    // number fits and when it does not.
    bool range = !c.range;
    EXPECT_EQ(val_strtol32(c.text, &end, &range), c.value);
    EXPECT_EQ(range, c.range);
    EXPECT_EQ(size_t(end - c.text), c.used);
  }
  int32_t d = 0;
  str_to_dint(&d, "-3000000000");
  EXPECT_EQ(d, INT32_MIN);
  uint32_t u = 0;
  // Unsigned texts keep the whole range valid_udint accepts.
  const struct {
    const char *text;
    uint32_t value;
  } unsigned_cases[] = {{"4294967295", 4294967295u}, {"3000000000", 3000000000u},
                        {"4294967296", 4294967295u}, {"-1", 4294967295u},
                        {" +17x", 17u}, {"", 0u}};
  for (const auto &c : unsigned_cases) {
    // u carries over from the case before, so the empty text at the end must really store 0 over
    // the 17.
    str_to_udint(&u, c.text);
    EXPECT_EQ(u, c.value) << c.text;
  }
}

TEST_F(ValTest, TextToRealsInTheDecimalFormOnly) {
  const struct {
    const char *text;
    double value;
    // An exponent counts only when it has digits: "1e" and "1e+" give 1 and use one character,
    // while "2E-2x" uses four. "inf" and "nan" use none, and "0x10" is the 0 alone, unlike C's
    // strtod, which accepts those forms.
    size_t used;
  } cases[] = {
      {"1.5", 1.5, 3},   {"  -2.5e3", -2500, 8}, {".5", 0.5, 2},  {"5.", 5, 2},
      {"1,5", 1, 1},     {"0x10", 0, 1},         {"inf", 0, 0},   {"nan", 0, 0},
      {"1e", 1, 1},      {"1e+", 1, 1},          {"-", 0, 0},     {"2E-2x", 0.02, 4},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    const char *end = nullptr;
    EXPECT_EQ(val_strtod_c(c.text, &end), c.value);
    EXPECT_EQ(size_t(end - c.text), c.used);
  }
  // 1e400 lies beyond the largest double, about 1.8e308. The call also shows that the end pointer
  // may be null.
  bool range = false;
  val_strtod_c("1e400", nullptr, &range);
  EXPECT_TRUE(range);

  // REAL is a float in the first 4 of its 8 bytes; the rest stays as it was.
  uint8_t real[8];
  std::memset(real, 0xAB, sizeof real);
  str_to_real(real, "0.25");
  float f;
  // memcpy reads the float out of the byte array without breaking the aliasing and alignment
  // rules.
  std::memcpy(&f, real, 4);
  EXPECT_EQ(f, 0.25f);
  EXPECT_EQ(real[4], 0xAB);
}

TEST_F(ValTest, TextToBoolAndCharacters) {
  int16_t b = 5;
  // The result is 1 or 0, not the number read: "10" gives 1, a word or an empty text gives 0.
  str_to_bool(&b, "10");
  EXPECT_EQ(b, 1);
  str_to_bool(&b, "yes");
  EXPECT_EQ(b, 0);
  str_to_bool(&b, "");
  EXPECT_EQ(b, 0);
  char c = 0;
  str_to_char(&c, "xy");
  EXPECT_EQ(c, 'x');
  // An empty text becomes a blank, not a NUL. Since char_to_str prints NUL as an empty text, a NUL
  // character does not survive the trip to text and back.
  str_to_char(&c, "");
  EXPECT_EQ(c, ' ');
}

// ---- Validators ----------------------------------------------------------

TEST_F(ValTest, WholeTextValidators) {
  // Validators are stricter than the conversions: " 1" and "12a" are refused here though
  // str_to_int would read them. Leading zeros do not count against the range, so "000000032767"
  // passes. "65529" passes and "65540" fails, which rules out judging the last digit by itself.
  // REAL is held to the normal float range, so 1e-39 fails as well as 1e39. A timestamp needs its
  // 19 digits, and a date accepts a text that is no date.
  const struct {
    val_valid_str_proc proc;
    const char *name;
    const char *text;
    int ok;
  } cases[] = {
      {valid_int, "int", "-32768", 1},       {valid_int, "int", "+7", 1},
      {valid_int, "int", "32767", 1},        {valid_int, "int", "32768", 0},
      {valid_int, "int", "-32769", 0},       {valid_int, "int", "-", 0},
      {valid_int, "int", "12a", 0},          {valid_int, "int", "", 0},
      {valid_int, "int", " 1", 0},           {valid_int, "int", "000000032767", 1},
      {valid_int, "int", "99999", 0},
      {valid_uint, "uint", "65535", 1},      {valid_uint, "uint", "65536", 0},
      {valid_uint, "uint", "-1", 0},         {valid_uint, "uint", "+0", 1},
      {valid_uint, "uint", "65540", 0},      {valid_uint, "uint", "65529", 1},
      {valid_dint, "dint", "-2147483648", 1}, {valid_dint, "dint", "2147483647", 1},
      {valid_dint, "dint", "2147483648", 0}, {valid_dint, "dint", "-2147483649", 0},
      {valid_dint, "dint", "+", 0},          {valid_dint, "dint", "21474836470", 0},
      {valid_udint, "udint", "4294967295", 1}, {valid_udint, "udint", "4294967296", 0},
      {valid_udint, "udint", "-0", 0},       {valid_udint, "udint", "42949672950", 0},
      {valid_real, "real", "0", 1},          {valid_real, "real", "1e38", 1},
      {valid_real, "real", "-2.5", 1},       {valid_real, "real", "1e39", 0},
      {valid_real, "real", "1e-39", 0},      {valid_real, "real", "", 0},
      {valid_real, "real", "1.0x", 0},       {valid_real, "real", "3.40282347e+38", 1},
      {valid_real, "real", "1.17549435e-38", 1}, {valid_real, "real", "0x1p3", 0},
      {valid_dreal, "dreal", "1e39", 1},     {valid_dreal, "dreal", "1e400", 0},
      {valid_dreal, "dreal", "", 0},         {valid_dreal, "dreal", "1.", 1},
      {valid_char, "char", "", 1},           {valid_char, "char", "a", 1},
      {valid_char, "char", "ab", 0},         {valid_bool, "bool", "1", 1},
      {valid_chaine, "chaine", "", 0},       {valid_chaine, "chaine", " ", 1},
      {valid_ident, "ident", "  ", 0},       {valid_ident, "ident", " .", 1},
      {valid_ts, "ts", "2000010112000000000", 1}, {valid_ts, "ts", "200001011200000000", 0},
      {valid_date, "date", "anything", 1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.name) + " \"" + c.text + "\"");
    // Compared as truth values, so a validator may return a nonzero number other than 1.
    EXPECT_EQ(c.proc(c.text) != 0, c.ok != 0);
  }
}

TEST_F(ValTest, PerCharacterValidators) {
  // One character at a time, with no view of its position: '+', '-' and 'e' pass wherever they are
  // typed, and it is left to the whole-text validator to refuse a misplaced one.
  const struct {
    val_valid_car_proc proc;
    const char *accepted;
    const char *refused;
  } cases[] = {
      {valid_int_car, "0189+-", "a. e"},     {valid_uint_car, "09+", "-a "},
      {valid_bool_car, "01", "2a"},          {valid_real_car, "09+-.Ee", "a, x"},
      {valid_ts_car, "0189", "+- "},         {valid_char_car, "a \x7F", "\x80\xE9"},
      {valid_chaine_car, "a Z9.\xE9", "\t\x01"},
  };
  for (const auto &c : cases) {
    // The cast keeps bytes from 0x80 up positive. Where char is signed, 0xE9 would otherwise be
    // passed as a negative number.
    for (const char *p = c.accepted; *p; ++p) EXPECT_NE(c.proc(uint8_t(*p)), 0) << int(uint8_t(*p));
    for (const char *p = c.refused; *p; ++p) EXPECT_EQ(c.proc(uint8_t(*p)), 0) << int(uint8_t(*p));
  }
  // The class validators return the class bits that matched.
  EXPECT_EQ(valid_chaine_car(' '), 0x40);
  EXPECT_EQ(valid_chaine_car('A'), 0x01);
  EXPECT_EQ(valid_chaine_car('5'), 0x04);
  EXPECT_EQ(valid_chaine_car('.'), 0x10);
}

// ---- Pattern match -------------------------------------------------------

TEST_F(ValTest, LikeMatch) {
  // '%' stands for a run of characters, possibly empty, and '_' for exactly one. The pattern must
  // cover the whole text, and case counts. "abcbc" against "%bc" needs a second try: stopping at
  // the first "bc" leaves "bc" over, so the '%' must stretch to "abc".
  const struct {
    const char *text, *pattern;
    int match;
  } cases[] = {
      {"abc", "a%", 1},    {"abc", "%c", 1},   {"abc", "a_c", 1},  {"abc", "%", 1},
      {"abc", "abc", 1},   {"abc", "ab", 0},   {"abc", "a_", 0},   {"abc", "abcd", 0},
      {"", "%", 1},        {"", "", 1},        {"", "_", 0},       {"abc", "", 0},
      {"abc", "%_c", 1},   {"abc", "%__", 1},  {"ab", "%___", 0},  {"abc", "A%", 0},
      {"abcbc", "%bc", 1}, {"abcbd", "%b%d", 1}, {"abcb", "%bd", 0}, {"a%c", "a%%c", 1},
      {"xaxbx", "%a%b%", 1}, {"ba", "%a%b", 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.text) + " ~ " + c.pattern);
    EXPECT_EQ(val_like_match(c.text, c.pattern), c.match);
  }
  mm_handle t = string_handle("report.txt"), p = string_handle("%.t_t");
  // The handle form takes the text first and the pattern second. Here '%' covers "report" and '_'
  // the 'x'.
  EXPECT_EQ(like_chaine(&t, &p), 1);
  mm_free(t, 0);
  mm_free(p, 0);
}

// ---- String values -------------------------------------------------------

TEST_F(ValTest, StringValuesRoundTripAndCutAt241) {
  mm_handle h = string_handle("Caf\xE9 au lait");
  // Twelve characters and the NUL: the block's size includes the terminator.
  EXPECT_EQ(mm_size(h), 13u);
  EXPECT_EQ(text(chaine_to_str, h), "Caf\xE9 au lait");
  mm_free(h, 0);

  std::string long_text(300, 'x');
  // Index 240 is the 241st character, the last one that fits. Finding 'y' at the end of the result
  // shows the cut falls exactly there, not one earlier or later.
  long_text[240] = 'y';
  h = string_handle(long_text.c_str());
  std::string cut = text(ident_to_str, h);
  EXPECT_EQ(cut.size(), VAL_TEXT_MAX);
  EXPECT_EQ(cut.back(), 'y');
  mm_free(h, 0);

  // "s" takes the text itself.
  std::string s(300, 'q');
  char buf[VAL_TEXT_SIZE];
  string_to_str(buf, s.c_str());
  EXPECT_EQ(std::strlen(buf), VAL_TEXT_MAX);
}

TEST_F(ValTest, IdentifiersCollapseTheirBlanks) {
  mm_handle h = 0;
  str_to_ident(&h, "  two \t  words  ");
  EXPECT_EQ(handle_text(h), "two words");
  mm_free(h, 0);
  // The 241-character limit belongs to the text form, not to the stored value.
  std::string long_text = "  " + std::string(400, 'a') + "   b  ";
  str_to_ident(&h, long_text.c_str());  // longer than a text form: kept whole
  EXPECT_EQ(handle_text(h), std::string(400, 'a') + " b");
  mm_free(h, 0);
}

TEST_F(ValTest, StringComparators) {
  mm_handle a = string_handle("abc"), b = string_handle("abd"), c = string_handle("ABC"),
            e = string_handle("\xC9t\xE9"), f = string_handle("ete");
  EXPECT_EQ(cmp_chaine(&a, &b), -1);
  EXPECT_EQ(cmp_chaine(&b, &a), 1);
  EXPECT_EQ(cmp_chaine(&a, &a), 0);
  EXPECT_NE(cmp_chaine(&a, &c), 0);
  // cmp_nocase folds accents as well as case, so E acute, t, e acute equals "ete", while
  // cmp_chaine tells them apart.
  EXPECT_EQ(cmp_nocase(&a, &c), 0);
  EXPECT_EQ(cmp_nocase(&e, &f), 0);
  EXPECT_NE(cmp_chaine(&e, &f), 0);
  for (mm_handle h : {a, b, c, e, f}) mm_free(h, 0);
}

// ---- Fonts -------------------------------------------------------------------

struct fonte_value {
  // The conversions reach this value through an untyped address, so the order and widths of the
  // fields must match what they read and write.
  mm_handle name;
  uint16_t n1, n2;
};
// A four-byte handle and two 16-bit numbers, with no padding.
static_assert(sizeof(fonte_value) == 8);

TEST_F(ValTest, FontTextRoundTrip) {
  fonte_value v{};
  // The numbers are taken from the end of the text and the rest is the name, which is how a name
  // containing blanks stays whole.
  str_to_fonte(&v, "Times New Roman 12 700");
  EXPECT_EQ(handle_text(v.name), "Times New Roman");
  EXPECT_EQ(v.n1, 12);
  EXPECT_EQ(v.n2, 700);
  EXPECT_EQ(text(fonte_to_str, v), "Times New Roman 12 700");
  mm_free(v.name, 0);

  str_to_fonte(&v, "Arial 9");  // one blank: the second number only
  EXPECT_EQ(handle_text(v.name), "Arial");
  // n1 still held 12 from the text before, so a missing number must be stored as 0, not skipped.
  EXPECT_EQ(v.n1, 0);
  EXPECT_EQ(v.n2, 9);
  mm_free(v.name, 0);
  str_to_fonte(&v, "Helv");
  EXPECT_EQ(handle_text(v.name), "Helv");
  EXPECT_EQ(v.n1 + v.n2, 0);
  mm_free(v.name, 0);

  // A name too long for the text form is cut before the numbers, which
  // always survive.
  std::string name(300, 'n');
  v.name = string_handle(name.c_str());
  v.n1 = 65535;
  v.n2 = 1;
  // Of the 241 characters, " 65535 1" takes 8, which leaves 233 for the 300-character name.
  std::string t = text(fonte_to_str, v);
  EXPECT_EQ(t.size(), VAL_TEXT_MAX);
  EXPECT_EQ(t.substr(t.size() - 8), " 65535 1");
  mm_free(v.name, 0);
}

// ---- Dates and timestamps ------------------------------------------------

TEST_F(ValTest, DatesPrintThroughTheDefaultPattern) {
  val_date_time d{};
  d.year = 1996;
  d.month = 2;
  d.day = 29;
  d.hour = 13;
  d.minute = 5;
  d.second = 9;
  EXPECT_EQ(text(date_to_str, d), "1996-02-29 13:05:09");
  // The packed form has to print the same text. The odd second, 9, shows that it keeps single
  // seconds.
  val_packed_date p;
  val_date_pack(&p, &d);
  EXPECT_EQ(text(pkdate_to_str, p), "1996-02-29 13:05:09");
}

TEST_F(ValTest, DateFromTextIsNow) {
  // A fixed clock makes the result predictable. The fields run from year down to hundredths, and
  // both conversions below take this moment and ignore the text they are given.
  pf_clock_set(pf_time{2010, 7, 14, 8, 30, 15, 42});
  val_date_time d{};
  str_to_date(&d, "1999-01-01");
  EXPECT_EQ(d.year, 2010);
  EXPECT_EQ(d.month, 7);
  EXPECT_EQ(d.day, 14);
  EXPECT_EQ(d.hundredths, 42);
  val_packed_date p = 0;
  str_to_pkdate(&p, "");
  EXPECT_EQ(text(pkdate_to_str, p), "2010-07-14 08:30:15");
}

// Packed date in the first four bytes, 16-bit counter in the last two. A byte array keeps the size
// at 6, where a struct of a 32-bit and a 16-bit field would be padded to 8.
struct ts_value {
  uint8_t bytes[6];
};

TEST_F(ValTest, TimestampsRoundTripAsNineteenDigits) {
  for (int year : {1970, 1996, 2000, 2033}) {
    val_date_time d{};
    d.year = int16_t(year);
    d.month = 12;
    d.day = 31;
    d.hour = 23;
    d.minute = 59;
    d.second = 58;
    ts_value v{};
    val_packed_date p;
    val_date_pack(&p, &d);
    std::memcpy(v.bytes, &p, 4);
    // These counters lie above 32767, for example 2033 * 17 = 34561, so one handled as a signed
    // number would not come back right. Each has five digits, which with the 14 of the date makes
    // 19.
    uint16_t counter = uint16_t(year * 17);
    std::memcpy(v.bytes + 4, &counter, 2);
    std::string t = text(ts_to_str, v);
    SCOPED_TRACE(t);
    EXPECT_EQ(t.size(), 19u);
    EXPECT_EQ(t.substr(0, 14), std::to_string(year) + "1231235958");
    EXPECT_TRUE(valid_ts(t.c_str()));
    ts_value back{};
    str_to_ts(&back, t.c_str());
    EXPECT_EQ(std::memcmp(back.bytes, v.bytes, 6), 0);
  }
}

// ---- Tables --------------------------------------------------------------

TEST_F(ValTest, TemplateCodesMatchByPrefixInTableOrder) {
  // The first table entry that prefixes the text wins, so a longer code must stand before the
  // shorter one it begins with: "di" and "dr" before "d", "ch" before "c", "id" before "i".
  // Otherwise "di0" would match "d" and leave "i0" over.
  const struct {
    const char *text;
    const char *code;
  } cases[] = {
      {"udi1", "udi"}, {"di0", "di"}, {"d1", "d"},    {"ch2", "ch"}, {"c3", "c"},
      {"uc0", "uc"},   {"ui9", "ui"}, {"id1", "id"},  {"i1", "i"},   {"dr0", "dr"},
      {"r0", "r"},     {"b1", "b"},   {"s4", "s"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    size_t len = 0;
    const val_type_entry *e = val_type_entry_match(c.text, &len);
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(e->code, c.code);
    // The length tells the caller where the code ends, which in a message template is where the
    // argument digit stands.
    EXPECT_EQ(len, std::strlen(c.code));
  }
  EXPECT_EQ(val_type_entry_match("0"), nullptr);
  EXPECT_EQ(val_type_entry_match("x1"), nullptr);
  EXPECT_EQ(val_type_entry_match("u1"), nullptr);
  EXPECT_EQ(val_type_entry_match("udi1")->to_str, udint_to_str);
}

TEST_F(ValTest, TypeRowsByCode) {
  // Codes run from 1 without gaps, and each row carries its own code, so a row put in the wrong
  // place is caught here.
  for (uint16_t d = 1; d <= VAL_TYPE_COUNT; ++d) {
    const val_type_procs *t = val_type_find(d);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->define, d);
  }
  EXPECT_EQ(val_type_find(0), nullptr);
  // Pins the end of the table: a type added with code 34 needs this line changed.
  EXPECT_EQ(val_type_find(34), nullptr);
  EXPECT_STREQ(val_type_find(VAL_NOCASE)->nom, "NOCASE");
  EXPECT_EQ(val_type_find(VAL_NOCASE)->cmp, cmp_nocase);
  EXPECT_EQ(val_type_find(VAL_REAL)->longueur, 8);
  EXPECT_EQ(val_type_find(VAL_TS)->longueur, 6);
  EXPECT_EQ(val_type_find(VAL_CLE)->from_str, str_to_udint);
  // A row may lack a procedure, so callers must check a pointer for null before using it.
  EXPECT_EQ(val_type_find(VAL_ROLE)->valid_str, nullptr);
  EXPECT_EQ(val_type_find(VAL_CODE)->to_str, nullptr);
}

// ---- HM_HIERAR -----------------------------------------------------------

// Hierarchical process identifiers: stored behind a leading separator,
// blanks trimmed and collapsed, cut at 240 characters; typed texts refuse a
// leading separator and two in a row; levels compare as text, both sides
// split at the first identifier's separator.
TEST_F(ValTest, HierarchicalNumbers) {
  struct conv {
    // The separator is added only where it is missing: ".1.2.1" is stored unchanged. The
    // 240-character cut applies to the identifier without it, so 300 sevens are stored as 241
    // characters and shown as 240.
    std::string typed, stored, shown;
  } convs[] = {
      {"  1  a.2 ", ".1 a.2", "1 a.2"},
      {".1.2.1", ".1.2.1", "1.2.1"},
      {"3", ".3", "3"},
      {std::string(300, '7'), "." + std::string(240, '7'), std::string(240, '7')},
  };
  for (const conv &c : convs) {
    mm_handle h = 0;
    str_to_hm_hierar(&h, c.typed.c_str());
    EXPECT_EQ(handle_text(h), c.stored) << c.typed;
    EXPECT_EQ(text(hm_hierar_to_str, h), c.shown) << c.typed;
    mm_free(h, 0);
  }
  struct valid {
    const char *typed;
    // A single trailing separator is accepted. Typed ".1" is refused here even though
    // str_to_hm_hierar would take it.
    int ok;
  } valids[] = {{"1.2", 1}, {"1.2.", 1}, {".1", 0}, {"1..2", 0}, {"..", 0}, {"", 0}, {"   ", 0}};
  for (const valid &v : valids) EXPECT_EQ(valid_hm_hierar(v.typed), v.ok) << v.typed;
  for (uint8_t c : {'a', 'Z', '7', '.', ' ', '-'}) EXPECT_NE(valid_hm_hierar_car(c), 0) << int(c);
  for (uint8_t c : {'\t', '\x01', '\n'}) EXPECT_EQ(valid_hm_hierar_car(c), 0) << int(c);
  struct cmp {
    const char *a, *b;
    // Levels are not compared as numbers: ".2" comes after ".10" because '2' is greater than '1',
    // and ".1.10" comes before ".1.9". An identifier sorts before its own sublevels.
    int result;
  } cmps[] = {
      {".2", ".10", 1},   {".1", ".1.1", -1}, {".1.10", ".1.9", -1}, {".1.2", ".1.2", 0},
      {".1.2", ".1.2.1", -1}, {"/1/2", ".1/1", 1},  // b split at a's "/"
  };
  for (const cmp &c : cmps) {
    mm_handle a = string_handle(c.a), b = string_handle(c.b);
    EXPECT_EQ(cmp_hm_hierar(&a, &b), c.result) << c.a << " " << c.b;
    mm_free(a, 0);
    mm_free(b, 0);
  }
  mm_handle a = string_handle(".1"), b = string_handle(".9");
  // The result is 1 although the two identifiers differ and hold no wildcard, so it must not be
  // read as a sign that they match.
  EXPECT_EQ(like_hm_hierar(&a, &b), 1);
  mm_free(a, 0);
  mm_free(b, 0);
}

}  // namespace
