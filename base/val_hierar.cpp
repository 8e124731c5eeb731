// The procedures of the value type HM_HIERAR, hierarchical process numbers.
//
// They belong to the data flow model; they live here, in the form its
// application asks of them, until that module is built. The value is a
// string handle whose text begins with its separator: the number shown as
// 1.2.3 is stored as ".1.2.3".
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

// The segments of a path: the text split at its first character.
std::vector<std::string> segments(const std::string &path) {
  std::vector<std::string> out;
  if (path.empty()) return out;
  char sep = path[0];
  size_t at = 1;
  for (;;) {
    size_t next = path.find(sep, at);
    out.push_back(path.substr(at, next == std::string::npos ? std::string::npos : next - at));
    if (next == std::string::npos) break;
    at = next + 1;
  }
  return out;
}

}  // namespace

void str_to_hm_hierar(void *value, const char *text) {
  std::vector<char> buf(std::strlen(text) + 2);
  buf[0] = '.';
  size_t len = txt_collapse_spaces(buf.data() + 1, text);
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

int valid_hm_hierar_car(uint8_t c) { return (txt_class_of(c) & TXT_C_PRINT) != 0; }

int valid_hm_hierar(const char *text) {
  return text[0] != 0 && valid_ident(text) && text[0] != '.' && !std::strstr(text, "..");
}

int cmp_hm_hierar(const void *a, const void *b) {
  std::vector<std::string> sa = segments(handle_text(load_handle(a)));
  std::vector<std::string> sb = segments(handle_text(load_handle(b)));
  size_t n = sa.size() > sb.size() ? sa.size() : sb.size();
  for (size_t i = 0; i < n; ++i) {
    const char *x = i < sa.size() ? sa[i].c_str() : "";
    const char *y = i < sb.size() ? sb[i].c_str() : "";
    int c = val_collate_compare(x, y, 0, 0);
    if (c) return c;
  }
  return 0;
}

int like_hm_hierar(const void *, const void *) { return 1; }
