// The procedures of the value type HM_HIERAR, hierarchical process numbers.
//
// The base value-type table binds them; the application's function-number
// table gives the same routines. The value is a string handle whose text
// begins with its separator: the number shown as 1.2.3 is stored as
// ".1.2.3". Levels compare as text (2 after 10, 1 before 1.1).
#include <cstring>
#include <string>
#include <vector>

#include "base/chr.h"
#include "base/mm.h"
#include "base/txt.h"
#include "base/val.h"

namespace {

mm_handle load_handle(const void *p) {
  mm_handle h;
  std::memcpy(&h, p, sizeof h);
  return h;
}

// The text of a handle (empty for 0), copied.
std::string handle_text(mm_handle h) {
  if (!h) return std::string();
  std::string s(static_cast<const char *>(*mm_lock(h, 0)));
  mm_unlock(h, 0);
  return s;
}

// The levels of a stored identifier: the text behind its first character,
// split at sep.
std::vector<std::string> segments(const std::string &path, char sep) {
  std::vector<std::string> out;
  if (path.empty()) return out;
  size_t at = 1;
  for (;;) {
    size_t next = path.find(sep, at);
    out.push_back(path.substr(at, next == std::string::npos ? std::string::npos : next - at));
    if (next == std::string::npos) break;
    at = next + 1;
  }
  return out;
}

// Two levels in text order: the first character where they differ decides,
// weighed by the collation without folding (the end of a level first), so
// that 10 sorts before 9 and 2 after 10. The collation of whole texts would
// weigh every digit alike first and so order levels by their length.
int compare_level(const std::string &a, const std::string &b) {
  size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i) {
    if (a[i] == b[i]) continue;
    const char x[2] = {a[i], 0}, y[2] = {b[i], 0};
    if (int c = val_collate_compare(x, y, 0, 0)) return c;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

}  // namespace

// The stored text holds at most this many characters of the typed one.
constexpr size_t HIERAR_MAX = 240;

void str_to_hm_hierar(void *value, const char *text) {
  std::vector<char> buf(std::strlen(text) + 2);
  buf[0] = '.';
  size_t len = txt_collapse_spaces(buf.data() + 1, text);
  if (len > HIERAR_MAX) {
    len = HIERAR_MAX;
    buf[1 + len] = 0;
  }
  const char *start = buf.data() + 1;
  if (buf[1] != '.') {
    start = buf.data();
    ++len;
  }
  // A new handle holding the text and its NUL, as str_to_chaine makes it.
  std::string s(start, len);
  str_to_chaine(value, s.c_str());
}

void hm_hierar_to_str(char *out, const void *value) {
  std::string s = handle_text(load_handle(value));
  if (!s.empty()) s.erase(0, 1);
  if (s.size() > VAL_TEXT_MAX - 1) s.resize(VAL_TEXT_MAX - 1);
  std::memcpy(out, s.c_str(), s.size() + 1);
}

// Upper case, lower case, digit, punctuation or the blank.
int valid_hm_hierar_car(uint8_t c) {
  return txt_is_class(c, TXT_C_UPPER | TXT_C_LOWER | TXT_C_DIGIT | TXT_C_PUNCT | TXT_C_BLANK);
}

int valid_hm_hierar(const char *text) {
  return text[0] != 0 && valid_ident(text) && text[0] != '.' && !std::strstr(text, "..");
}

// Both sides are split at a's separator (its first character).
int cmp_hm_hierar(const void *a, const void *b) {
  std::string ta = handle_text(load_handle(a)), tb = handle_text(load_handle(b));
  const char sep = ta.empty() ? '.' : ta[0];
  std::vector<std::string> sa = segments(ta, sep);
  std::vector<std::string> sb = segments(tb, sep);
  size_t n = sa.size() > sb.size() ? sa.size() : sb.size();
  for (size_t i = 0; i < n; ++i) {
    static const std::string none;
    int c = compare_level(i < sa.size() ? sa[i] : none, i < sb.size() ? sb[i] : none);
    if (c) return c;
  }
  return 0;
}

int like_hm_hierar(const void *, const void *) { return 1; }
