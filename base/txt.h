// String utilities and message templates.
//
// Every message, report line, dump line and trace line is built from a
// template: a text in which three characters are markers.
//   $$ %% ^^      one '$', '%' or '^'
//   a marker as the template's last character: the marker itself
//   $n            the line-break text (env_linebreak)
//   $ and any other character: error TXT_ERR_TEMPLATE (0x0A00); what was
//                 written before stays in the buffer
//   %fD           argument D, a NUL-terminated text
//   %f<code>D     argument D is the address of a value, written by the
//                 to-text procedure of the template type code (the first of
//                 "ch", "c", "uc", "id", "i", "ui", "di", "udi", "r", "dr",
//                 "b", "s", "d" that prefixes the text after '%'); a digit
//                 right after '%' is always an argument number
//   ^fD           argument D is the address of a data base value, written
//                 through txt_bd_value_to_str_hook (empty while unset)
// D is one digit naming the argument (0 the first). f is an optional flag
// group '<' letters '>' whose letters add up: U 0x01 (upper case), l 0x02
// (lower case), a 0x04 (strip accents), c 0x08 (non-alphanumerics to '_'),
// T 0x10 (title case), I 0x0D, i 0x0E; other letters are ignored. A
// non-empty group folds the insertion with txt_copy_cased (base/chr.h).
// Typed and value insertions are at most 241 characters (VAL_TEXT_MAX).
//
// A template that breaks this syntax (a '%' or '^' followed by neither a
// digit nor a known code and a digit, a flag group never closed, a digit
// naming an argument not given) writes the marker as it is and goes on
// after it; the template is never read past its NUL.
//
// The string module's start and stop (module-table entry 5) do nothing.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/err.h"

// A '$' followed by anything but 'n' or '$'.
constexpr err_code TXT_ERR_TEMPLATE = 0x0A00;

// The buffer a typed or data base value's insertion is written into.
constexpr size_t TXT_INSERT_SIZE = 242;

void txt_module_init();
void txt_module_term();

// ---- Message templates -------------------------------------------------------

// Writes the text form of the data base value at value (at most 241
// characters and a NUL into out, which holds TXT_INSERT_SIZE bytes; an
// empty text when its NULL flag is set). The data base engine sets it; while
// it is unset a '^' insertion is empty.
typedef void (*txt_bd_value_to_str_proc)(char *out, const void *value);
extern txt_bd_value_to_str_proc txt_bd_value_to_str_hook;

// Expands tmpl with the nargs arguments args into out: at most size - 1
// characters and a NUL; nothing when size is 0. Raises TXT_ERR_TEMPLATE on
// a bad '$'.
void txt_vformat(char *out, uint16_t size, const char *tmpl, const void *const *args,
                 size_t nargs);

// txt_vformat with the arguments given in the call: texts (const char *)
// for %D, addresses of values for %codeD and ^D.
template <class... A>
void txt_format(char *out, uint16_t size, const char *tmpl, const A *...args) {
  const void *list[sizeof...(A) + 1] = {static_cast<const void *>(args)..., nullptr};
  txt_vformat(out, size, tmpl, list, sizeof...(A));
}

// ---- Bounded copies ------------------------------------------------------------

// Copies at most n - 1 characters of src and a NUL into dst; nothing for
// n = 0. Returns dst.
char *txt_copy_n(char *dst, const char *src, size_t n);

// Appends src to dst so that dst holds at most n - 1 characters and a NUL
// (a dst already longer is cut to n - 1); nothing for n = 0. Returns dst.
char *txt_cat_n(char *dst, const char *src, size_t n);

// ---- Unbounded copies (out must be as large as the source) -------------------------

// Copies text from offset start up to delim (not included) or the end, and
// a NUL. Returns 1 when delim was found, else 0. start must not lie beyond
// the text's NUL.
int txt_copy_until(const char *text, char *out, size_t start, char delim);

// Copies what follows the last occurrence of c in text (the whole text
// when c does not occur). Returns 1 when c occurred, else 0.
int txt_after_last(const char *text, char *out, char c);

// Copies text without leading and trailing white space, each inner run of
// white space replaced by its first character. Returns the length.
size_t txt_collapse_spaces(char *out, const char *text);

// ---- Tests and searches ------------------------------------------------------------

// 1 when text holds no letter, digit or punctuation character, else 0.
int txt_is_blank(const char *text);

// Searches the first n characters of text from n - 1 down to 0 for c: 1
// and its position in *pos when found, else 0 and *pos 0.
int txt_find_last(uint32_t *pos, const char *text, uint32_t n, char c);

// Writes value (up to 9999) right-aligned in width characters: the first
// (width - digits) characters of fill, then the decimal digits, and a NUL.
// A value above 9999 leaves out untouched. The fill is used up to its NUL.
void txt_right_align(const char *fill, char *out, uint16_t value, uint16_t width);

// ---- Display characters -------------------------------------------------------------

// '>' when the system font's character set is not ANSI, else 165.
uint8_t txt_mark_char();

// '*' before Windows 3.10 or when the system font's character set is not
// ANSI, else the ANSI bullet 149.
uint8_t txt_bullet_char();

// The next character position after p (Windows AnsiNext: text is one byte
// per character; p itself at the NUL).
const char *txt_next_char(const char *p);
