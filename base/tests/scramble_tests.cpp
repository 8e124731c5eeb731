// Tests of the password scrambler and the bit arrays.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/bits.h"
#include "base/scramble.h"

namespace {

// Texts that exercise every byte value, runs of equal bytes and the
// upper half.
std::vector<std::string> sample_texts() {
  std::vector<std::string> t = {"a", "secret", "\xff\xff\xff", "\x01\x80\x7f", "Mot de passe \xe9t\xe9"};
  std::string all;
  for (int c = 1; c < 256; ++c) all.push_back(char(c));
  t.push_back(all);
  return t;
}

TEST(Scramble, EveryPassParameterInverts) {
  for (int c = -8; c <= 8; ++c) {
    if (c == 0) continue;
    for (const std::string &text : sample_texts()) {
      std::vector<uint8_t> b(text.begin(), text.end());
      txt_scramble_pass(b.data(), b.size(), c);
      txt_unscramble_pass(b.data(), b.size(), c);
      EXPECT_EQ(std::string(b.begin(), b.end()), text) << "c " << c;
    }
  }
}

TEST(Scramble, OnePassMatchesItsDefinition) {
  // c = 3 over "AB": byte 0 ^= low8(0x4142 >> 5), byte 1 ^= low8(0x4200 >> 5).
  uint8_t b[2] = {0x41, 0x42};
  txt_scramble_pass(b, 2, 3);
  EXPECT_EQ(b[0], uint8_t(0x41 ^ uint8_t(0x4142 >> 5)));
  EXPECT_EQ(b[1], uint8_t(0x42 ^ uint8_t(0x4200 >> 5)));
  // c = -2: the complemented word, shifted by 6.
  uint8_t d[1] = {0x41};
  txt_scramble_pass(d, 1, -2);
  EXPECT_EQ(d[0], uint8_t(0x41 ^ uint8_t((0x4100 ^ 0xFFFF) >> 6)));
}

TEST(Scramble, TextRoundTripKeepsLengthAndNul) {
  for (const std::string &text : sample_texts()) {
    std::vector<char> b(text.begin(), text.end());
    b.push_back(0);
    txt_scramble(b.data());
    EXPECT_EQ(b.back(), 0);
    EXPECT_NE(std::string(b.data(), text.size()), text);
    txt_unscramble(b.data(), uint16_t(text.size()));
    EXPECT_EQ(std::string(b.data(), text.size()), text);
  }
}

TEST(Scramble, ScrambledFormMayHoldNul) {
  // Find a short text whose scrambled form holds a NUL: unscrambling must
  // be given the length before scrambling, not the position of that NUL.
  bool found = false;
  for (int a = 1; a < 256 && !found; ++a) {
    for (int b = 1; b < 256 && !found; ++b) {
      char t[3] = {char(a), char(b), 0};
      txt_scramble(t);
      if (t[0] != 0 && t[1] != 0) continue;
      found = true;
      txt_unscramble(t, 2);
      EXPECT_EQ(uint8_t(t[0]), a);
      EXPECT_EQ(uint8_t(t[1]), b);
    }
  }
  EXPECT_TRUE(found);
}

TEST(Scramble, EmptyChangesNothing) {
  char e[1] = {0};
  txt_scramble(e);
  EXPECT_EQ(e[0], 0);
  char x[2] = {'x', 0};
  txt_unscramble(x, 0);
  EXPECT_EQ(x[0], 'x');
}

TEST(Bits, GetAndSet) {
  uint8_t a[4] = {0x00, 0x02, 0xFF, 0x00};
  EXPECT_EQ(bits_get(a, 9), 1);  // bit 1 of byte 1
  EXPECT_EQ(bits_get(a, 8), 0);
  EXPECT_EQ(bits_get(a, 16), 1);
  EXPECT_EQ(bits_get(a, 23), 1);
  bits_set(a, 9, 0);
  EXPECT_EQ(a[1], 0x00);
  bits_set(a, 20, 0);
  EXPECT_EQ(a[2], 0xEF);
  bits_set(a, 31, 7);  // any nonzero value sets
  EXPECT_EQ(a[3], 0x80);
  EXPECT_EQ(a[0], 0x00);
  std::vector<uint8_t> big(8192, 0);
  bits_set(big.data(), 65535, 1);
  EXPECT_EQ(big[8191], 0x80);
  EXPECT_EQ(bits_get(big.data(), 65535), 1);
}

}  // namespace
