// Password scrambler: turns a text into an unreadable byte string of the
// same length and back. Models keep their passwords scrambled in the data
// base and in model files.
//
// The scrambler runs three passes, one per shift count of
// TXT_SCRAMBLE_PASSES in table order; the unscrambler runs the inverse
// passes in reverse order. In a pass with count c (1 <= |c| <= 8) each byte,
// in ascending order, is XORed with its own bits shifted left by |c| and the
// top |c| bits of its successor (the successor not yet changed in this pass;
// the terminating NUL after the last byte), all complemented when c < 0.
//
// The three counts are this build's own choice: passwords scrambled by
// other builds with other counts do not unscramble with them.
//
// The scrambled form may hold NUL bytes: the caller keeps the length of the
// text before scrambling and passes it to txt_unscramble.
#pragma once

#include <cstddef>
#include <cstdint>

// The shift counts of the three passes (nonzero, magnitude at most 8;
// negative selects the complemented form).
constexpr int16_t TXT_SCRAMBLE_PASSES[3] = {3, -5, 7};

// Scrambles the NUL-terminated text in place; the NUL is kept unchanged.
void txt_scramble(char *text);

// Restores n bytes scrambled by txt_scramble from a text of length n.
void txt_unscramble(char *bytes, uint16_t n);

// One pass of the scrambler with shift count c over bytes 0 .. n - 1, the
// byte after the last read as 0.
void txt_scramble_pass(uint8_t *bytes, size_t n, int c);

// The inverse of txt_scramble_pass with the same c and n.
void txt_unscramble_pass(uint8_t *bytes, size_t n, int c);
