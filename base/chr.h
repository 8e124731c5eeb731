// Character classes, case and accent folding, collation.
//
// All text of the system is 8-bit Windows ANSI. This module holds the table
// of character classes every text routine consults, the mapping between
// upper and lower case, the folding of accented letters to their base
// letters, the collation that orders texts (base letter first, then digit
// value, then accent and case) and the 128-byte table of the upper half of
// the character set that model files carry.
//
// Folding flags, shared by txt_copy_cased, val_collate_compare and the flag
// letters of message templates; they apply in this order: case, accents,
// replacement by '_'.
//   0x01 lower-case letters become upper case
//   0x02 upper-case letters become lower case (only without 0x01)
//   0x04 characters of code 0x80 or above lose their accent
//        (txt_char_strip_accent: non-letters of the upper half become '*')
//   0x08 characters that are neither letter nor digit become '_'
//   0x10 title case (txt_copy_cased only): the first character as with
//        0x01, every later one as with 0x02
#pragma once

#include <cstddef>
#include <cstdint>

// ---- Character classes -----------------------------------------------------

constexpr uint8_t TXT_C_UPPER = 0x01;  // upper-case letter
constexpr uint8_t TXT_C_LOWER = 0x02;  // lower-case letter
constexpr uint8_t TXT_C_DIGIT = 0x04;  // decimal digit
constexpr uint8_t TXT_C_SPACE = 0x08;  // white space
constexpr uint8_t TXT_C_PUNCT = 0x10;  // punctuation
constexpr uint8_t TXT_C_CNTRL = 0x20;  // control character
constexpr uint8_t TXT_C_BLANK = 0x40;  // the blank (space character)
constexpr uint8_t TXT_C_HEX = 0x80;    // hexadecimal digit

// Combinations used throughout the system.
constexpr uint8_t TXT_C_LETTER = 0x03;   // letter
constexpr uint8_t TXT_C_ALNUM = 0x07;    // letter or digit
constexpr uint8_t TXT_C_VISIBLE = 0x17;  // letter, digit or punctuation
constexpr uint8_t TXT_C_PRINT = 0x57;    // visible or blank

// The class bits of every character code (code page 1252; 0x80-0xBF are
// punctuation, 0xD7 and 0xF7 and the Icelandic letters and sharp s are
// punctuation as well).
extern const uint8_t txt_char_class[256];

// The class bits of character c.
inline uint8_t txt_class_of(uint8_t c) { return txt_char_class[c]; }
// True when c has any of the class bits in mask.
inline bool txt_is_class(uint8_t c, uint8_t mask) { return (txt_char_class[c] & mask) != 0; }

// ---- Folding flags -----------------------------------------------------------

constexpr uint16_t TXT_FOLD_UPPER = 0x01;
constexpr uint16_t TXT_FOLD_LOWER = 0x02;
constexpr uint16_t TXT_FOLD_ACCENTS = 0x04;
constexpr uint16_t TXT_FOLD_UNDERSCORE = 0x08;
constexpr uint16_t TXT_FOLD_TITLE = 0x10;

// ---- Single characters -----------------------------------------------------------

// c - 32 when that code is an upper-case letter in the class table, else c
// (so 0xFF, 0xF0, 0xF7, 0xFE and every character below 'a' stay as they are).
uint8_t txt_char_upper(uint8_t c);

// c + 32. Callers give only characters of the upper-case class.
uint8_t txt_char_lower(uint8_t c);

// For a letter, its base letter in the same case ('É' gives 'E', 'ç' 'c',
// 'æ' 'a', 'ø' 'o'; ASCII letters stay); for any other character '*'.
uint8_t txt_char_strip_accent(uint8_t c);

// c folded by flags 0x01, 0x02, 0x04 and 0x08 (0x10 is not looked at).
uint8_t txt_char_fold(uint8_t c, uint16_t flags);

// ---- Texts, in place -------------------------------------------------------------

// Upper-cases every lower-case letter of text.
void txt_upper(char *text);

// Upper-cases the first character when it is a lower-case letter and
// lower-cases every later upper-case letter.
void txt_title(char *text);

// Replaces every character of code 0x80 or above by txt_char_strip_accent
// of it (non-letters of the upper half become '*').
void txt_strip_accents(char *text);

// Copies at most size - 1 characters of src into out, folded by flags, and
// a NUL. size must be at least 1. Returns the number of characters copied.
size_t txt_copy_cased(char *out, size_t size, uint16_t flags, const char *src);

// ---- Collation -------------------------------------------------------------------

// Weight of a character without collation weight.
constexpr uint16_t TXT_NO_WEIGHT = 0xFFFF;

// The collation weight of every character code: bits 0-5 the primary
// weight (letters 1-26, digits 27, blanks and NUL 0), bits 6-9 the digit
// value, bits 10-12 the accent kind (1 acute, 2 grave, 3 circumflex, 4
// diaeresis, 5 ring, 6 tilde, 7 other), bit 13 upper case; 0xFFFF: none.
extern const uint16_t txt_collate_weight[256];

// The masks of the three collation passes: 0x003F, 0x03C0, 0x3C00.
extern const uint16_t txt_collate_mask[3];

// Compares a and b in collation order after folding each character with
// flags (0x01, 0x02, 0x04, 0x08): -1 when a sorts before b, 0 when equal, 1
// after. Positions past the end of the shorter text read as the end of text
// (weight 0, never folded). limit > 0 compares only the first limit
// positions. Characters without weight compare by their codes in the first
// pass; digits decide by value in the second pass; accents and case in the
// third.
int val_collate_compare(const char *a, const char *b, uint16_t flags, size_t limit);

// ---- Character-set table of model files --------------------------------------------

// The 128 bytes describing the upper half of the character set (byte i is
// the code 0x80 + i), stored in model files.
const uint8_t *txt_charset_signature();

// The same table as the translation of upper-half characters read from
// model files (byte i translates code 0x80 + i).
const uint8_t *txt_charset_map();
