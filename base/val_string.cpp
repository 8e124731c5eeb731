// Value types: the string types (CHAINE, IDENT, TEXTE, NOCASE), the font
// text form (FONTE), their validators, the comparators and the pattern
// match.
//
// A string value is the 32-bit memory handle of a block that holds the
// NUL-terminated text; the block is locked only while it is read or
// written. A handle of 0 reads as the empty text.
#include <cstring>
#include <string>
#include <vector>

#include "base/chr.h"
#include "base/mm.h"
#include "base/txt.h"
#include "base/unaligned.h"
#include "base/val.h"

// ============================================================================
// Helpers
// ============================================================================

namespace {


// Copies at most max characters of src and a NUL; returns the length.
size_t copy_cut(char *out, const char *src, size_t max) {
  size_t n = std::strlen(src);
  if (n > max) n = max;
  std::memcpy(out, src, n);
  out[n] = 0;
  return n;
}

// The text of a string handle, locked for the object's lifetime.
class locked_text {
 public:
  explicit locked_text(mm_handle h) : h_(h) {
    if (h_) text_ = static_cast<const char *>(*mm_lock(h_, 1));
  }
  ~locked_text() {
    if (h_) mm_unlock(h_, 0);
  }
  locked_text(const locked_text &) = delete;
  locked_text &operator=(const locked_text &) = delete;
  const char *get() const { return text_; }

 private:
  mm_handle h_;
  const char *text_ = "";
};

// A new handle of partition 1 holding len characters of text and a NUL.
mm_handle new_string_handle(const char *text, size_t len) {
  mm_handle h = mm_alloc(1, uint32_t(len + 1));
  char *p = static_cast<char *>(*mm_lock(h, 0));
  std::memcpy(p, text, len);
  p[len] = 0;
  mm_unlock(h, 1);
  return h;
}

// The collation compare of the texts of two string handles.
int compare_handles(const void *a, const void *b, uint16_t flags) {
  locked_text ta(mem_load<mm_handle>(a));
  locked_text tb(mem_load<mm_handle>(b));
  return val_collate_compare(ta.get(), tb.get(), flags, 0);
}

}  // namespace

// ============================================================================
// To-text procedures
// ============================================================================

void chaine_to_str(char *out, const void *value) {
  locked_text t(mem_load<mm_handle>(value));
  copy_cut(out, t.get(), VAL_TEXT_MAX);
}

void ident_to_str(char *out, const void *value) { chaine_to_str(out, value); }

void string_to_str(char *out, const void *value) {
  copy_cut(out, static_cast<const char *>(value), VAL_TEXT_MAX);
}

// FONTE: 32-bit string handle, then two unsigned 16-bit numbers. A text too
// long for the buffer is cut before the numbers, so that the numbers are
// always written and read back.
void fonte_to_str(char *out, const void *value) {
  const uint8_t *v = static_cast<const uint8_t *>(value);
  char numbers[16] = " ";
  uint_to_str(numbers + 1, v + 4);
  size_t n = std::strlen(numbers);
  numbers[n++] = ' ';
  uint_to_str(numbers + n, v + 6);
  n = std::strlen(numbers);
  locked_text t(mem_load<mm_handle>(v));
  size_t len = copy_cut(out, t.get(), VAL_TEXT_MAX - n);
  std::memcpy(out + len, numbers, n + 1);
}

// ============================================================================
// From-text procedures
// ============================================================================

void str_to_chaine(void *value, const char *text) {
  mem_store<mm_handle>(value, new_string_handle(text, std::strlen(text)));
}

void str_to_ident(void *value, const char *text) {
  // The collapsed text is never longer than the text, so a buffer of its
  // size holds it whole.
  std::vector<char> buf(std::strlen(text) + 1);
  size_t len = txt_collapse_spaces(buf.data(), text);
  mem_store<mm_handle>(value, new_string_handle(buf.data(), len));
}

// "text n1 n2": the text after the last blank is the second number, the
// text after the blank before it the first; what precedes is the string.
// With one blank only the second number is read (the first is 0); with no
// blank the whole text is the string and both numbers are 0.
void str_to_fonte(void *value, const char *text) {
  uint8_t *v = static_cast<uint8_t *>(value);
  std::string t = text;
  size_t last = t.rfind(' ');
  size_t before = last != std::string::npos && last > 0 ? t.rfind(' ', last - 1) : std::string::npos;
  uint16_t n1 = 0, n2 = 0;
  size_t name_len = t.size();
  if (last != std::string::npos) {
    str_to_uint(&n2, t.c_str() + last + 1);
    name_len = last;
  }
  if (before != std::string::npos) {
    str_to_uint(&n1, t.substr(before + 1, last - before - 1).c_str());
    name_len = before;
  }
  mem_store<mm_handle>(v, new_string_handle(text, name_len));
  mem_store<uint16_t>(v + 4, n1);
  mem_store<uint16_t>(v + 6, n2);
}

// ============================================================================
// Validators
// ============================================================================

// A letter, a digit, punctuation or the blank: the class bits that matched.
int valid_chaine_car(uint8_t c) { return txt_class_of(c) & TXT_C_PRINT; }
int valid_ident_car(uint8_t c) { return valid_chaine_car(c); }
int valid_date_car(uint8_t c) { return valid_chaine_car(c); }
int valid_pkdate_car(uint8_t c) { return valid_chaine_car(c); }

int valid_chaine(const char *text) { return text[0] != 0; }

int valid_ident(const char *text) {
  for (const char *p = text; *p; ++p)
    if (txt_class_of(uint8_t(*p)) & TXT_C_VISIBLE) return 1;
  return 0;
}

int valid_date(const char *) { return 1; }
int valid_pkdate(const char *) { return 1; }

// ============================================================================
// Comparators and the pattern match
// ============================================================================

int cmp_chaine(const void *a, const void *b) { return compare_handles(a, b, 0); }

int cmp_nocase(const void *a, const void *b) { return compare_handles(a, b, TXT_FOLD_UPPER | TXT_FOLD_ACCENTS); }

int like_chaine(const void *text, const void *pattern) {
  locked_text t(mem_load<mm_handle>(text));
  locked_text p(mem_load<mm_handle>(pattern));
  return val_like_match(t.get(), p.get());
}

int val_like_match(const char *text, const char *pattern) {
  const char *t = text;
  const char *p = pattern;
  // Literal characters and '_' up to the first '%'.
  while (*p != '%') {
    if (*p == 0) return *t == 0;
    if (*t == 0) return 0;
    if (*p != '_' && *p != *t) return 0;
    ++p;
    ++t;
  }
  // A run of '%' and '_': each '_' takes one character.
  for (; *p == '%' || *p == '_'; ++p) {
    if (*p == '_') {
      if (*t == 0) return 0;
      ++t;
    }
  }
  if (*p == 0) return 1;
  // The next literal: try the rest of the pattern at each of its places.
  for (; *t; ++t)
    if (*t == *p && val_like_match(t, p)) return 1;
  return 0;
}
