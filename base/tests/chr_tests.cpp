// Tests of character classes, case and accent folding, and collation.
#include <gtest/gtest.h>

#include <initializer_list>
#include <iterator>
#include <string>

#include "base/chr.h"

namespace {

TEST(ChrClass, RangesAndExceptions) {
  struct row {
    uint8_t c;
    uint8_t bits;
  };
  const row rows[] = {
      {0x00, 0x20}, {0x08, 0x20}, {0x09, 0x28}, {0x0D, 0x28}, {0x0E, 0x20}, {0x7F, 0x20},
      {' ', 0x48},  {'!', 0x10},  {'/', 0x10},  {'0', 0x84},  {'9', 0x84},  {':', 0x10},
      {'@', 0x10},  {'A', 0x81},  {'F', 0x81},  {'G', 0x01},  {'Z', 0x01},  {'[', 0x10},
      {'`', 0x10},  {'a', 0x82},  {'f', 0x82},  {'g', 0x02},  {'z', 0x02},  {'~', 0x10},
      {0x80, 0x10}, {0x95, 0x10}, {0xBF, 0x10}, {0xC0, 0x01}, {0xD0, 0x10}, {0xD7, 0x10},
      {0xDE, 0x10}, {0xDF, 0x10}, {0xDD, 0x01}, {0xE0, 0x02}, {0xF0, 0x10}, {0xF7, 0x10},
      {0xFE, 0x10}, {0xFF, 0x02},
  };
  for (const row &r : rows) EXPECT_EQ(txt_char_class[r.c], r.bits) << "code " << int(r.c);
}

TEST(ChrCase, UpperLowerStrip) {
  struct row {
    uint8_t c, upper, stripped;
  };
  const row rows[] = {
      {'a', 'A', 'a'},   {'z', 'Z', 'z'},   {'A', 'A', 'A'},   {'1', '1', '*'},
      {0xE9, 0xC9, 'e'}, {0xC9, 0xC9, 'E'}, {0xFF, 0xFF, 'y'}, {0xF0, 0xF0, '*'},
      {0xF7, 0xF7, '*'}, {0xFE, 0xFE, '*'}, {0xE7, 0xC7, 'c'}, {0xE6, 0xC6, 'a'},
      {0xF8, 0xD8, 'o'}, {0xDF, 0xDF, '*'}, {0xA3, 0xA3, '*'}, {'`', '`', '*'},
  };
  for (const row &r : rows) {
    EXPECT_EQ(txt_char_upper(r.c), r.upper) << "code " << int(r.c);
    EXPECT_EQ(txt_char_strip_accent(r.c), r.stripped) << "code " << int(r.c);
  }
  EXPECT_EQ(txt_char_lower('Q'), 'q');
  EXPECT_EQ(txt_char_lower(0xC9), 0xE9);
}

TEST(ChrCase, InPlaceTexts) {
  char a[] = "No\xebl \xA3" "5";
  txt_strip_accents(a);
  EXPECT_STREQ(a, "Noel *5");
  char b[] = "h\xe9llo w\xd6rld";
  txt_upper(b);
  EXPECT_STREQ(b, "H\xc9LLO W\xd6RLD");
  char c[] = "hELLO wORLD";
  txt_title(c);
  EXPECT_STREQ(c, "Hello world");
  char d[] = "";
  txt_title(d);
  EXPECT_STREQ(d, "");
}

TEST(ChrFold, CopyCasedFlags) {
  struct row {
    uint16_t flags;
    const char *src, *out;
  };
  const row rows[] = {
      {0x00, "\xc9lan vital!", "\xc9lan vital!"},
      {0x01, "\xe9t\xe9 \xff", "\xc9T\xc9 \xff"},
      {0x02, "\xc9T\xc9 Ab", "\xe9t\xe9 ab"},
      {0x03, "aB", "AB"},  // upper wins over lower
      {0x04, "\xc9l\xe8ve \xa3", "Eleve *"},
      {0x08, "a-b c_d\xe9", "a_b_c_d\xe9"},
      {0x0C, "a-\xe9\xa3", "a_e_"},  // accents first, then '_'
      {0x0D, "\xe9l\xe8ve-x", "ELEVE_X"},
      {0x0E, "\xc9lan vital", "elan_vital"},
      {0x10, "hELLO wORLD", "Hello world"},
      {0x10, "\xe9" "COLE", "\xc9" "cole"},
  };
  for (const row &r : rows) {
    char out[64];
    size_t n = txt_copy_cased(out, sizeof out, r.flags, r.src);
    EXPECT_STREQ(out, r.out) << "flags " << r.flags;
    EXPECT_EQ(n, std::string(r.out).size());
  }
  char small[4] = "zzz";
  EXPECT_EQ(txt_copy_cased(small, 4, 0, "abcdef"), 3u);
  EXPECT_STREQ(small, "abc");
  char one[1] = {'x'};
  EXPECT_EQ(txt_copy_cased(one, 1, 1, "abc"), 0u);
  EXPECT_EQ(one[0], 0);
}

TEST(ChrCollate, TellingWeights) {
  EXPECT_EQ(txt_collate_weight['e'], 0x0005);
  EXPECT_EQ(txt_collate_weight[0xE9], 0x0405);
  EXPECT_EQ(txt_collate_weight[0xE8], 0x0805);
  EXPECT_EQ(txt_collate_weight['E'], 0x2005);
  EXPECT_EQ(txt_collate_weight[0xC9], 0x2405);
  EXPECT_EQ(txt_collate_weight[0xE7], 0x1C03);
  EXPECT_EQ(txt_collate_weight[0xC7], 0x3C03);
  EXPECT_EQ(txt_collate_weight[0xFF], 0x1019);
  EXPECT_EQ(txt_collate_weight['0'], 0x001B);
  EXPECT_EQ(txt_collate_weight['9'], 0x025B);
  EXPECT_EQ(txt_collate_weight[0xC5], 0x2000 + 0x1400 + 1);  // A ring
  EXPECT_EQ(txt_collate_weight[0xF1], 0x1800 + 14);          // n tilde
  for (int c : std::initializer_list<int>{0, 9, 13, ' '}) EXPECT_EQ(txt_collate_weight[c], 0) << c;
  for (int c : std::initializer_list<int>{'-', '_', 0x80, 0xBF, 0xD0, 0xD7, 0xDE, 0xDF, 0xF0, 0xF7, 0xFE})
    EXPECT_EQ(txt_collate_weight[c], TXT_NO_WEIGHT) << c;
}

// Pairs in collation order: a < b (and so b > a), or equal.
TEST(ChrCollate, Order) {
  struct row {
    const char *a, *b;
    uint16_t flags;
    size_t limit;
    int expect;
  };
  const row rows[] = {
      {"abc", "abc  ", 0, 0, 0},
      {"abc", "abc", 0, 0, 0},
      {"", "", 0, 0, 0},
      {"a", "A", 0, 0, -1},
      {"A", "b", 0, 0, -1},
      {"e", "\xe9", 0, 0, -1},        // e before é
      {"\xe9", "\xe8", 0, 0, -1},     // é before è
      {"\xe8", "E", 0, 0, -1},        // è before E
      {"E", "\xc9", 0, 0, -1},        // E before É
      {"\xff", "Y", 0, 0, -1},        // accents of lower case before upper case
      {"A2B", "A1C", 0, 0, -1},       // letters decide in the first pass
      {"A19", "A21", 0, 0, -1},
      {"A9", "A10", 0, 0, -1},
      {"z", "0", 0, 0, -1},           // digits after every letter
      {"a b", "ab", 0, 0, -1},        // a blank before any letter
      {"-x", "ax", 0, 0, -1},         // no weight: by code
      {"a-", "a_", 0, 0, -1},
      {"ab", "abc", 0, 0, -1},
      {"\xe9t\xe9", "ETE", 5, 0, 0},  // ignore case and accents
      {"\xe9t\xe9", "ETE", 1, 0, 1},  // accents still count
      {"ABC", "abc", 2, 0, 0},
      {"a-b", "a_b", 8, 0, 0},
      {"a b", "a_b", 8, 0, 0},
      {"abc", "abc-", 8, 0, -1},      // the end of a text is not folded
      {"abcX", "abcY", 0, 3, 0},
      {"abcX", "abcY", 0, 4, -1},
      {"abX", "abcY", 0, 3, 1},        // X after c, whatever follows
      // A common prefix decides nothing, in any pass.
      {"c10", "c100", 0, 0, -1},
      {"c100", "c20", 0, 0, 1},       // every digit weighs the same first
      {"preA2B", "preA1C", 0, 0, -1},
      {"pre\xe9t\xe9", "preETE", 5, 0, 0},
      {"pre\xe9t\xe9", "pre\xe9te", 0, 0, 1},
      {"abcX", "abcX", 0, 2, 0},
  };
  for (const row &r : rows) {
    EXPECT_EQ(val_collate_compare(r.a, r.b, r.flags, r.limit), r.expect)
        << r.a << " vs " << r.b << " flags " << r.flags;
    EXPECT_EQ(val_collate_compare(r.b, r.a, r.flags, r.limit), -r.expect)
        << r.b << " vs " << r.a << " flags " << r.flags;
  }
}

TEST(ChrCollate, AccentOrderOfOneLetter) {
  // a, acute, grave, circumflex, diaeresis, ring, tilde, other (ae), then
  // the upper-case forms in the same order.
  const char *order[] = {"a",    "\xe1", "\xe0", "\xe2", "\xe4", "\xe5", "\xe3", "\xe6",
                         "A",    "\xc1", "\xc0", "\xc2", "\xc4", "\xc5", "\xc3", "\xc6"};
  for (size_t i = 0; i + 1 < std::size(order); ++i)
    EXPECT_EQ(val_collate_compare(order[i], order[i + 1], 0, 0), -1) << i;
}

TEST(ChrCharset, IdentityTable) {
  const uint8_t *sig = txt_charset_signature();
  const uint8_t *map = txt_charset_map();
  for (int i = 0; i < 128; ++i) {
    EXPECT_EQ(sig[i], 0x80 + i);
    EXPECT_EQ(map[i], 0x80 + i);
  }
}

}  // namespace
