// Password scrambler: three shift-and-XOR passes and their bit-wise inverse.
#include "base/scramble.h"

#include <cassert>
#include <cstring>

void txt_scramble_pass(uint8_t *bytes, size_t n, int c) {
  assert(c != 0 && c >= -8 && c <= 8);
  for (size_t i = 0; i < n; ++i) {
    uint16_t next = i + 1 < n ? bytes[i + 1] : 0;
    uint16_t w = uint16_t(bytes[i] << 8 | next);
    uint8_t x = c > 0 ? uint8_t(w >> (8 - c)) : uint8_t(uint16_t(w ^ 0xFFFF) >> (8 + c));
    bytes[i] ^= x;
  }
}

void txt_unscramble_pass(uint8_t *bytes, size_t n, int c) {
  assert(c != 0 && c >= -8 && c <= 8);
  const int m = c < 0 ? -c : c;
  const uint16_t probe = uint16_t(0x100 >> m);
  // r: the scrambled byte in the high half, the already restored successor
  // in the low half. Each step restores bit 8 from the bit |c| places below
  // it, which is either a successor bit or a bit restored in a step before.
  uint16_t r = 0;
  for (size_t i = n; i-- > 0;) {
    r = uint16_t(bytes[i] << 8 | (r & 0xFF));
    if (c < 0) r ^= 0xFF00;
    for (int k = 0; k < 8; ++k) {
      if (r & probe) r ^= 0x100;
      r >>= 1;
    }
    bytes[i] = uint8_t(r);
  }
}

void txt_scramble(char *text) {
  size_t n = strlen(text);
  for (int16_t c : TXT_SCRAMBLE_PASSES) txt_scramble_pass(reinterpret_cast<uint8_t *>(text), n, c);
}

void txt_unscramble(char *bytes, uint16_t n) {
  for (int k = 2; k >= 0; --k)
    txt_unscramble_pass(reinterpret_cast<uint8_t *>(bytes), n, TXT_SCRAMBLE_PASSES[k]);
}
