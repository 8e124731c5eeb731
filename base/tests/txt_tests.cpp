// Tests of the message templates and the string utilities.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/env.h"
#include "base/txt.h"
#include "base/val_date.h"
#include "platform/kernel.h"
#include "platform/testmode.h"

// Expands message templates into bounded buffers and checks the result byte for byte, then
// exercises the small string helpers on their edge cases. The template tests share a fixture: it
// installs the test resources, loads the line break from them, and afterwards drops the data base
// hook and the resources. A template's digit indexes the argument list, a type code says how to
// read that argument, and flag letters fold its text. The helper tests need no fixture, since they
// work on local buffers.
const pf_resource_set *base_test_resources();

namespace {

class TxtFormat : public ::testing::Test {
 protected:
  void SetUp() override {
    pf_resources_set(base_test_resources());
    env_linebreak_init();  // "$n" from STRING 3050
  }
  void TearDown() override {
    // The hook is global, and the data base value test expects "[]" before it installs one, so
    // none may survive from an earlier test.
    txt_bd_value_to_str_hook = nullptr;
    pf_resources_clear();
  }
};

// A stand-in for a data base value: its NULL flag and its text.
struct fake_value {
  bool null;
  const char *text;
};

// The hook gets no buffer size, so the text of a fake value must stay short. A NULL value gives
// empty text even though its text field is set.
void fake_value_to_str(char *out, const void *value) {
  const fake_value *v = static_cast<const fake_value *>(value);
  strcpy(out, v->null ? "" : v->text);
}

TEST_F(TxtFormat, MarkersTable) {
  const char *a0 = "abc";
  const char *a1 = "\xc9lan vital";
  // At 65535 a signed 16-bit read would print -1; likewise 4000000000 below would print -294967296
  // if read as signed.
  uint16_t u = 65535;
  int16_t i = -12;
  int32_t di = -2000000000;
  uint32_t udi = 4000000000u;
  float r = 1.5f;
  double dr = 0.25;
  // A boolean prints as a truth value, not as its number: 3 comes out as "1".
  int16_t b = 3;
  char c = 'Q';
  const char *s = "plain";
  struct row {
    const char *tmpl, *out;
  };
  // Flag letters differ in what they fold: "a" only drops the accent and "Ua" also raises the
  // case, both keeping the space, while "i" and "I" turn the space into an underscore too.
  const row rows[] = {
      {"", ""},
      {"plain text", "plain text"},
      {"100%%", "100%"},
      {"$$5 ^^x", "$5 ^x"},
      {"ends in %", "ends in %"},
      {"ends in $", "ends in $"},
      {"ends in ^", "ends in ^"},
      {"a$nb", "a\r\nb"},
      {"%0 (%1)", "abc (\xc9lan vital)"},
      {"%<U>0", "ABC"},
      {"%<i>1", "elan_vital"},
      {"%<I>1", "ELAN_VITAL"},
      {"%<a>1", "Elan vital"},
      {"%<T>0", "Abc"},
      {"<%<T>0 Name>", "<Abc Name>"},
      {"%<Ua>1", "ELAN VITAL"},
      {"%<xyz>0", "abc"},  // unknown letters: no folding
      {"%<>0", "abc"},
      {"%ui2/%i3", "65535/-12"},
      {"%di4 %udi5", "-2000000000 4000000000"},
      {"%r6 %dr7", "1.5 0.25"},
      {"%b8 %c9", "1 Q"},
      {"%<l>ui2", "65535"},
      {"%x0", "%x0"},       // no code "x": the marker as it is
      {"%ui", "%ui"},       // a code without digit
      {"%<U0", "%<U0"},     // a flag group never closed
      {"^x", "^x"},
  };
  // Text arguments are passed as the pointer itself, all others by address, so the order here must
  // match the digits in the rows.
  const void *args[] = {a0, a1, &u, &i, &di, &udi, &r, &dr, &b, &c};
  for (const row &rw : rows) {
    char out[128];
    // With no zero bytes left in the buffer, a forgotten terminator fails the comparison.
    memset(out, 'X', sizeof out);
    txt_vformat(out, sizeof out, rw.tmpl, args, std::size(args));
    EXPECT_STREQ(out, rw.out) << rw.tmpl;
  }
  char out[64];
  txt_format(out, sizeof out, "%s0|%1", s, a0);
  EXPECT_STREQ(out, "plain|abc");
}

TEST_F(TxtFormat, ArgumentCountAndTypedCodes) {
  char out[64];
  // A digit naming an argument not given: the marker as it is.
  txt_format(out, sizeof out, "%0 %1", "one");
  EXPECT_STREQ(out, "one %1");
  // "%udi1" is argument 1 as an unsigned 32-bit integer, "%d1" a date.
  uint32_t v = 3000000000u;
  val_date_time t{1996, 7, 4, 15, 6, 7, 0};
  env_read_intl();
  // The empty string only fills index 0, so that digits 1 and 2 name the integer and the date.
  txt_format(out, sizeof out, "%udi1|%d2", "", &v, &t);
  EXPECT_STREQ(out, "3000000000|1996-07-04 15:06:07");
}

TEST_F(TxtFormat, RoomIsNeverExceeded) {
  const char *longtext = "0123456789";
  char out[8];
  memset(out, 'X', sizeof out);
  // Room counts the terminator: 6 leaves five characters and a zero at out[5], so out[6] keeps its
  // 'X'.
  txt_format(out, 6, "%0", longtext);
  EXPECT_STREQ(out, "01234");
  EXPECT_EQ(out[6], 'X');
  txt_format(out, 6, "ab%<U>0", "xyzxyz");
  EXPECT_STREQ(out, "abXYZ");
  // The cut can fall inside a line break: after "ab" only the "\r" still fits.
  txt_format(out, 4, "ab$ncd");
  EXPECT_STREQ(out, "ab\r");
  out[0] = 'X';
  txt_format(out, 1, "abc");
  EXPECT_EQ(out[0], 0);
  out[0] = 'X';
  txt_format(out, 0, "abc");
  EXPECT_EQ(out[0], 'X');

  // A text value longer than the 241-character insertion buffer is cut
  // there, whatever the room.
  std::string big(600, 'b');
  char wide[1024];
  txt_format(wide, sizeof wide, "%s0|", big.c_str());
  EXPECT_EQ(std::string(wide), std::string(241, 'b') + "|");
  // Without a type code the text bypasses the insertion buffer and all 600 characters arrive.
  txt_format(wide, sizeof wide, "%0|", big.c_str());
  EXPECT_EQ(std::string(wide), big + "|");
}

TEST_F(TxtFormat, BadDollarRaisesAndKeepsWhatWasWritten) {
  char out[32];
  err_code code = err_protect([&] { txt_format(out, sizeof out, "ab%0$xcd", "Z"); });
  EXPECT_EQ(code, TXT_ERR_TEMPLATE);
  EXPECT_EQ(code, 0x0A00);
  EXPECT_STREQ(out, "abZ");
  // Once the room is used up the expansion ends before the bad '$'.
  EXPECT_EQ(err_protect([&] { txt_format(out, 3, "ab$x"); }), 0);
  EXPECT_STREQ(out, "ab");
}

TEST_F(TxtFormat, DataBaseValueThroughHook) {
  fake_value set{false, "Caf\xe9"}, null{true, "hidden"};
  char out[64];
  txt_format(out, sizeof out, "[^0]", &set);
  EXPECT_STREQ(out, "[]");  // no engine yet: empty
  txt_bd_value_to_str_hook = fake_value_to_str;
  // Folding applies to the text the hook returns, so the accented letter becomes a plain "E".
  txt_format(out, sizeof out, "[^0][^1][^<I>0]", &set, &null);
  EXPECT_STREQ(out, "[Caf\xe9][][CAFE]");
}

// ---- String utilities ------------------------------------------------------

TEST(TxtString, BoundedCopies) {
  char d[8] = "zzzzzzz";
  EXPECT_STREQ(txt_copy_n(d, "abcdef", 4), "abc");
  strcpy(d, "zz");
  txt_copy_n(d, "abc", 0);
  EXPECT_STREQ(d, "zz");
  strcpy(d, "xy");
  // The size is that of the whole destination, not of the part added: 4 leaves room for one more
  // character after "xy".
  EXPECT_STREQ(txt_cat_n(d, "abc", 4), "xya");
  strcpy(d, "abcdef");
  EXPECT_STREQ(txt_cat_n(d, "gh", 4), "abc");  // already longer: cut
  strcpy(d, "ab");
  EXPECT_STREQ(txt_cat_n(d, "cd", 8), "abcd");
  txt_cat_n(d, "ef", 0);
  EXPECT_STREQ(d, "abcd");
}

TEST(TxtString, CopiesUpToACharacter) {
  char out[32];
  EXPECT_EQ(txt_copy_until("key=value", out, 0, '='), 1);
  EXPECT_STREQ(out, "key");
  // The search starts at offset 4, past the '=', so nothing stops the copy: the rest is copied and
  // the result is 0.
  EXPECT_EQ(txt_copy_until("key=value", out, 4, '='), 0);
  EXPECT_STREQ(out, "value");
  EXPECT_EQ(txt_after_last("a.file.ext", out, '.'), 1);
  EXPECT_STREQ(out, "ext");
  EXPECT_EQ(txt_after_last("file", out, '.'), 0);
  EXPECT_STREQ(out, "file");
  EXPECT_EQ(txt_after_last("file.", out, '.'), 1);
  EXPECT_STREQ(out, "");
}

TEST(TxtString, CollapseSpacesAndBlankTest) {
  struct row {
    const char *in, *out;
  };
  const row rows[] = {
      {"  a \t b  ", "a b"},
      {"a\t  b", "a\tb"},  // the first character of a run stays
      {"   ", ""},
      {"", ""},
      {"x", "x"},
      {"a\r\n\r\nb\n", "a\rb"},
  };
  for (const row &r : rows) {
    char out[32];
    EXPECT_EQ(txt_collapse_spaces(out, r.in), strlen(r.out)) << r.in;
    EXPECT_STREQ(out, r.out);
  }
  EXPECT_EQ(txt_is_blank(""), 1);
  EXPECT_EQ(txt_is_blank(" \t\x01\r\n"), 1);
  EXPECT_EQ(txt_is_blank("  ."), 0);
  EXPECT_EQ(txt_is_blank(" \xe9"), 0);
  EXPECT_EQ(txt_is_blank(" \xa0"), 0);  // the upper half's 0x80-0xBF are punctuation
}

TEST(TxtString, FindLast) {
  uint32_t pos = 99;
  EXPECT_EQ(txt_find_last(&pos, "banana", 6, 'a'), 1);
  EXPECT_EQ(pos, 5u);
  EXPECT_EQ(txt_find_last(&pos, "banana", 5, 'a'), 1);
  EXPECT_EQ(pos, 3u);
  // A miss sets the position to 0, which is also a valid match at the start, as the last case
  // shows; only the return value tells them apart.
  EXPECT_EQ(txt_find_last(&pos, "banana", 0, 'a'), 0);
  EXPECT_EQ(pos, 0u);
  pos = 99;
  EXPECT_EQ(txt_find_last(&pos, "banana", 6, 'z'), 0);
  EXPECT_EQ(pos, 0u);
  EXPECT_EQ(txt_find_last(&pos, "banana", 1, 'b'), 1);
  EXPECT_EQ(pos, 0u);
}

TEST(TxtString, RightAlign) {
  char out[16];
  txt_right_align("0000", out, 7, 4);
  EXPECT_STREQ(out, "0007");
  txt_right_align("    ", out, 7, 4);
  EXPECT_STREQ(out, "   7");
  txt_right_align("0000", out, 9999, 4);
  EXPECT_STREQ(out, "9999");
  txt_right_align("000000", out, 42, 6);
  EXPECT_STREQ(out, "000042");
  strcpy(out, "keep");
  // Five digits do not fit a width of 4, and the output is left untouched rather than cut.
  txt_right_align("0000", out, 12345, 4);
  EXPECT_STREQ(out, "keep");
}

TEST(TxtString, DisplayCharacters) {
  pf_set_version(3, 10);
  EXPECT_EQ(txt_bullet_char(), 149);
  EXPECT_EQ(txt_mark_char(), 165);
  pf_set_version(3, 0);
  EXPECT_EQ(txt_bullet_char(), '*');
  EXPECT_EQ(txt_mark_char(), 165);
  // The version is global state, so 3.10 is put back for whatever runs next.
  pf_set_version(3, 10);
  const char *t = "ab";
  EXPECT_EQ(txt_next_char(t), t + 1);
  // At the terminator the pointer stays put, so stepping cannot run past the end of the text.
  EXPECT_EQ(txt_next_char(t + 2), t + 2);
}

}  // namespace
