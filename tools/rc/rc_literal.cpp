// String literals of the resource sources: escapes and the conversion of
// UTF-8 text to code page bytes.
#include <cstdio>

#include "platform/codepage.h"
#include "tools/rc/rc.h"

namespace {

// Returns -1 for anything else, which the \x escape tests before it combines two digits.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// Appends to *out, and only when the whole run converts; on failure *out is untouched, *err is set
// and *bad_pos, if given, receives the byte offset of the failing character.
bool rc_convert_text(std::string_view run, bool cp850, std::string *out, std::string *err,
                     size_t *bad_pos) {
  pf::codepage cp = cp850 ? pf::codepage::cp850 : pf::codepage::cp1252;
  std::string bytes;
  size_t bad = 0;
  if (pf::cp_from_utf8(cp, run, &bytes, &bad)) {
    *out += bytes;
    return true;
  }
  if (bad_pos) *bad_pos = bad;
  // Decoding again at the failing offset tells malformed UTF-8 (length 0) from a valid character
  // that the code page lacks.
  char32_t u;
  size_t n = pf::utf8_decode_one(run, bad, &u);
  if (n == 0) {
    *err = "invalid UTF-8 in string";
    return false;
  }
  char code[16];
  std::snprintf(code, sizeof code, "U+%04X", unsigned(u));
  *err = "character " + std::string(run.substr(bad, n)) + " (" + code +
         ") cannot be written in code page " + (cp == pf::codepage::cp850 ? "850" : "1252");
  return false;
}

bool rc_decode_literal(std::string_view body, bool cp850, std::string *out, std::string *err) {
  out->clear();
  // Start of the plain text not yet converted. Text between escapes is converted run by run, while
  // escapes append their byte directly, so \x can give a byte whatever the code page.
  size_t run_start = 0;
  for (size_t i = 0; i < body.size();) {
    if (body[i] != '\\') {
      ++i;
      continue;
    }
    if (!rc_convert_text(body.substr(run_start, i - run_start), cp850, out, err, nullptr)) return false;
    if (i + 1 >= body.size()) {
      *err = "escape at the end of a string";
      return false;
    }
    char e = body[i + 1];
    // Source length of the escape, backslash included; \x raises it to 4.
    size_t len = 2;
    switch (e) {
      case 'n': *out += '\n'; break;
      case 'r': *out += '\r'; break;
      case 't': *out += '\t'; break;
      case '\\': *out += '\\'; break;
      case '"': *out += '"'; break;
      case '0': *out += '\0'; break;
      case 'x': {
        // A digit beyond the end counts as -1, so \x4 at the end of the body is refused instead of
        // read past it.
        int h = i + 2 < body.size() ? hex_digit(body[i + 2]) : -1;
        int l = i + 3 < body.size() ? hex_digit(body[i + 3]) : -1;
        if (h < 0 || l < 0) {
          *err = "\\x needs two hexadecimal digits";
          return false;
        }
        *out += char(h * 16 + l);
        len = 4;
        break;
      }
      default:
        *err = std::string("unknown escape \\") + e;
        return false;
    }
    i += len;
    run_start = i;
  }
  // Converts the text after the last escape, or the whole body when it has none.
  return rc_convert_text(body.substr(run_start), cp850, out, err, nullptr);
}
