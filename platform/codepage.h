// Code page conversions at the platform boundary.
//
// Inside, the system's texts are 8-bit Windows ANSI (code page 1252); the
// meta-dictionary's string area and the French diagnostic texts are code
// page 850. Qt and Linux speak UTF-8. These tables convert both ways and
// round-trip all 256 byte values: the five bytes that code page 1252 leaves
// undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) map to the C1 code points of the
// same value.
//
// This file has no dependencies so that the build-time tools can use it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace pf {

enum class codepage { cp1252, cp850 };

// The Unicode code point of byte b in code page cp.
char32_t cp_to_unicode(codepage cp, uint8_t b);

// The byte of code point u in code page cp; false when cp cannot write it.
bool cp_from_unicode(codepage cp, char32_t u, uint8_t *out);

// Converts 8-bit text to UTF-8.
std::string cp_to_utf8(codepage cp, std::string_view text);

// Converts UTF-8 to 8-bit text. Returns false (leaving *out partly filled)
// when the input is not valid UTF-8 or holds a character cp cannot write;
// *bad_pos then receives the byte offset of the offending character.
bool cp_from_utf8(codepage cp, std::string_view utf8, std::string *out,
                  size_t *bad_pos = nullptr);

// Decodes the UTF-8 character at s[i] (i < s.size()) into *u; returns its
// length in bytes, 0 when no well-formed character starts there.
size_t utf8_decode_one(std::string_view s, size_t i, char32_t *u);

inline std::string ansi_to_utf8(std::string_view t) { return cp_to_utf8(codepage::cp1252, t); }

}  // namespace pf
