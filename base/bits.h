// Bit arrays: single bits of a byte array, bit n being bit n % 8 (bit 0 the
// least significant) of byte n / 8. The data base image, the integrity
// checks and the relationship links keep flags in them.
#pragma once

#include <cstdint>

// The bit n of array, 0 or 1.
int bits_get(const uint8_t *array, uint16_t n);

// Sets bit n of array when value is nonzero, else clears it; the other bits
// stay.
void bits_set(uint8_t *array, uint16_t n, uint16_t value);
