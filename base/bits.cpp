// Bit arrays: reading and writing single bits of a byte array.
#include "base/bits.h"

int bits_get(const uint8_t *array, uint16_t n) { return (array[n / 8] >> (n % 8)) & 1; }

void bits_set(uint8_t *array, uint16_t n, uint16_t value) {
  uint8_t mask = uint8_t(1u << (n % 8));
  if (value)
    array[n / 8] |= mask;
  else
    array[n / 8] &= uint8_t(~mask);
}
