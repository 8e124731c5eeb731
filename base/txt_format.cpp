// Message templates: the expander of '$', '%' and '^' markers.
#include <cstring>

#include "base/chr.h"
#include "base/env.h"
#include "base/txt.h"
#include "base/val.h"

txt_bd_value_to_str_proc txt_bd_value_to_str_hook = nullptr;

namespace {

// Output under construction: room is what is left of size - 1.
struct sink {
  char *out;
  size_t len;
  size_t room;
  void put(char c) {
    out[len++] = c;
    --room;
  }
  // Copies text, cut to the room left, folded when flags are nonzero.
  void insert(const char *text, uint16_t flags) {
    size_t n;
    if (flags) {
      n = txt_copy_cased(out + len, room + 1, flags, text);
    } else {
      for (n = 0; n < room && text[n]; ++n) out[len + n] = text[n];
    }
    len += n;
    room -= n;
  }
};

// The folding flags of one template flag letter; 0 for other letters.
uint16_t flag_of_letter(char c) {
  switch (c) {
    case 'U': return TXT_FOLD_UPPER;
    case 'l': return TXT_FOLD_LOWER;
    case 'a': return TXT_FOLD_ACCENTS;
    case 'c': return TXT_FOLD_UNDERSCORE;
    case 'T': return TXT_FOLD_TITLE;
    case 'I': return TXT_FOLD_UPPER | TXT_FOLD_ACCENTS | TXT_FOLD_UNDERSCORE;
    case 'i': return TXT_FOLD_LOWER | TXT_FOLD_ACCENTS | TXT_FOLD_UNDERSCORE;
    default: return 0;
  }
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// One '%' or '^' insertion parsed from the template.
struct insertion {
  uint16_t flags = 0;
  const val_type_entry *type = nullptr;  // '%' with a code
  int arg = -1;                          // argument number
  const char *next = nullptr;            // template position after it
};

// Parses what follows a '%' (percent) or '^' at p; false on broken syntax.
bool parse_insertion(const char *p, bool percent, insertion *ins) {
  if (*p == '<') {
    const char *close = strchr(p + 1, '>');
    if (!close) return false;
    for (const char *q = p + 1; q < close; ++q) ins->flags |= flag_of_letter(*q);
    p = close + 1;
  }
  if (percent && !is_digit(*p)) {
    size_t len = 0;
    ins->type = val_type_entry_match(p, &len);
    if (!ins->type) return false;
    p += len;
  }
  if (!is_digit(*p)) return false;
  ins->arg = *p - '0';
  ins->next = p + 1;
  return true;
}

}  // namespace

void txt_vformat(char *out, uint16_t size, const char *tmpl, const void *const *args,
                 size_t nargs) {
  if (size == 0) return;
  sink s{out, 0, size_t(size - 1u)};
  const char *p = tmpl;
  while (*p && s.room > 0) {
    char c = *p++;
    if (c != '$' && c != '%' && c != '^') {
      s.put(c);
      continue;
    }
    // A doubled marker, or a marker that ends the template: the marker.
    if (*p == c || *p == 0) {
      s.put(c);
      if (*p) ++p;
      continue;
    }
    if (c == '$') {
      if (*p != 'n') {
        out[s.len] = 0;
        err_raise(TXT_ERR_TEMPLATE);
      }
      ++p;
      s.insert(env_linebreak(), 0);
      continue;
    }
    insertion ins;
    if (!parse_insertion(p, c == '%', &ins) || size_t(ins.arg) >= nargs) {
      s.put(c);  // broken syntax: the marker as it is
      continue;
    }
    p = ins.next;
    const void *arg = args[ins.arg];
    if (c == '%' && !ins.type) {
      s.insert(arg ? static_cast<const char *>(arg) : "", ins.flags);
      continue;
    }
    char buf[TXT_INSERT_SIZE];
    buf[0] = 0;
    if (c == '%')
      ins.type->to_str(buf, arg);
    else if (txt_bd_value_to_str_hook)
      txt_bd_value_to_str_hook(buf, arg);
    buf[TXT_INSERT_SIZE - 1] = 0;
    s.insert(buf, ins.flags);
  }
  out[s.len] = 0;
}
