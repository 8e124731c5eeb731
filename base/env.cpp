// The environment module: STRING resources, the numbered string lists of
// resource type 2000, the whole texts of type 3000, the default date and
// time patterns from WIN.INI [intl], the clock, the beep, the line-break text
// and the trace writer.
#include "base/env.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "base/mm.h"
#include "platform/kernel.h"
#include "platform/user.h"

// ============================================================================
// State
// ============================================================================

namespace {

char g_date_pattern[ENV_PATTERN_SIZE] = "yyyy-mm-dd";  // default date pattern
char g_time_pattern[ENV_PATTERN_SIZE] = "hh24:mi:ss";  // default time pattern
char g_linebreak[3] = "";                              // STRING 3050, CR LF
FILE *g_trace = nullptr;  // trace stream, null while no trace is open

// The pattern templates by iDate and iTime; %c is the separator.
const char *const k_date_patterns[] = {"mm%cdd%cyyyy", "dd%cmm%cyyyy", "yyyy%cmm%cdd"};
const char *const k_time_patterns[] = {"hh12%cmi%css am", "hh24%cmi%css"};
constexpr UINT k_default_idate = 2;
constexpr UINT k_default_itime = 1;

uint16_t word_at(const uint8_t *p) { return uint16_t(p[0] | (p[1] << 8)); }

// The separator of one [intl] key: its first character, the default when
// the key is missing or empty.
char intl_separator(const char *key, const char *def) {
  char buf[2];
  GetProfileString("intl", key, def, buf, sizeof buf);
  return buf[0] ? buf[0] : def[0];
}

// Formats one default pattern: template with both %c replaced by sep.
void build_pattern(char *out, const char *tmpl, char sep) {
  size_t n = 0;
  for (const char *p = tmpl; *p && n + 1 < ENV_PATTERN_SIZE; ++p) {
    if (p[0] == '%' && p[1] == 'c') {
      out[n++] = sep;
      ++p;
    } else {
      out[n++] = *p;
    }
  }
  out[n] = 0;
}

// Copies at most size - 1 bytes of src and a NUL (size >= 1).
void copy_cut(char *out, size_t size, const char *src, size_t len) {
  if (len > size - 1) len = size - 1;
  std::memcpy(out, src, len);
  out[len] = 0;
}

// A located list: its count word's address and the extent of the resource
// behind it, so that offsets read from the list are checked against the
// resource's end.
struct located_list {
  HGLOBAL res;
  const uint8_t *list;  // the count word
  size_t room;          // bytes from the count word to the resource's end
};

located_list locate(uint16_t n) {
  HRSRC r = FindResource(PF_PROGRAM_INSTANCE, MAKEINTRESOURCE(n / 16 + 1), MAKEINTRESOURCE(ENV_RT_LIST));
  if (!r) err_raise(ENV_ERR_RESOURCE);
  DWORD size = SizeofResource(PF_PROGRAM_INSTANCE, r);
  HGLOBAL h = LoadResource(PF_PROGRAM_INSTANCE, r);
  if (!h) err_raise(ENV_ERR_RESOURCE);
  const uint8_t *base = static_cast<const uint8_t *>(LockResource(h));
  uint16_t off = size >= 32 ? word_at(base + 2 * (n % 16)) : 0;
  if (off == 0 || off + 2u > size) {
    env_table_release(h);
    err_raise(ENV_ERR_RESOURCE);
  }
  return {h, base + off, size_t(size - off)};
}

uint16_t list_count(const located_list &l) { return word_at(l.list); }

// String i of a located list: its address and length, bounded by the
// resource's end (a string without its NUL ends there).
const char *list_string(const located_list &l, uint16_t i, size_t *len) {
  size_t words_end = 2u + 2u * list_count(l);
  uint16_t off = words_end <= l.room ? word_at(l.list + 2 + 2 * i) : 0;
  if (off < words_end || off >= l.room) {
    env_table_release(l.res);
    err_raise(ENV_ERR_RESOURCE);
  }
  const char *s = reinterpret_cast<const char *>(l.list + off);
  const void *nul = std::memchr(s, 0, l.room - off);
  *len = nul ? size_t(static_cast<const char *>(nul) - s) : l.room - off;
  return s;
}

}  // namespace

// ============================================================================
// Module-table entries
// ============================================================================

void env_module_init() { env_read_intl(); }

void env_module_term() { env_trace_close(); }

void env_linebreak_init() { env_load_string(g_linebreak, sizeof g_linebreak, ENV_STRING_LINEBREAK); }

void env_linebreak_term() {}

const char *env_linebreak() { return g_linebreak; }

// ============================================================================
// WIN.INI settings
// ============================================================================

void env_read_intl() {
  char date_sep = intl_separator("sDate", "-");
  UINT idate = GetProfileInt("intl", "iDate", int(k_default_idate));
  if (idate > 2) idate = k_default_idate;
  build_pattern(g_date_pattern, k_date_patterns[idate], date_sep);

  char time_sep = intl_separator("sTime", ":");
  UINT itime = GetProfileInt("intl", "iTime", int(k_default_itime));
  if (itime > 1) itime = k_default_itime;
  build_pattern(g_time_pattern, k_time_patterns[itime], time_sep);
}

void env_datetime_pattern(char *buf, uint16_t flags) {
  if (!(flags & ENV_PATTERN_DATE)) {
    std::strcpy(buf, g_time_pattern);
    return;
  }
  std::strcpy(buf, g_date_pattern);
  if ((flags & ENV_PATTERN_BOTH) == ENV_PATTERN_BOTH) {
    std::strcat(buf, " ");
    std::strcat(buf, g_time_pattern);
  }
}

int env_is_metric() { return GetProfileInt("intl", "iMeasure", 0) == 0 ? 1 : 0; }

// ============================================================================
// Resource texts
// ============================================================================

uint16_t env_load_string(char *buf, uint16_t size, uint16_t id) {
  int n = LoadString(PF_PROGRAM_INSTANCE, id, buf, size);
  if (n <= 0) err_raise(ENV_ERR_RESOURCE);
  return uint16_t(n);
}

const uint8_t *env_table_locate(uint16_t n, HGLOBAL *res) {
  located_list l = locate(n);
  *res = l.res;
  return l.list;
}

void env_table_release(HGLOBAL res) {
  GlobalUnlock(res);
  FreeResource(res);
}

void env_table_count(uint16_t *out, uint16_t n) {
  located_list l = locate(n);
  *out = list_count(l);
  env_table_release(l.res);
}

void env_table_string(char *buf, uint16_t size, uint16_t n, uint16_t i) {
  located_list l = locate(n);
  if (i >= list_count(l)) {
    env_table_release(l.res);
    err_raise(ENV_ERR_RESOURCE);
  }
  size_t len;
  const char *s = list_string(l, i, &len);
  if (size > 0) copy_cut(buf, size, s, len);
  env_table_release(l.res);
}

uint16_t env_table_load(mm_handle *out, uint16_t n) {
  located_list l = locate(n);
  uint16_t count = list_count(l);
  // The list runs from its count word to the NUL of its last string; an
  // empty list is its count word alone.
  size_t extent = 2;
  if (count > 0) {
    size_t len;
    const char *last = list_string(l, uint16_t(count - 1), &len);
    extent = size_t(reinterpret_cast<const uint8_t *>(last) - l.list) + len + 1;
    if (extent > l.room) extent = l.room;  // a last string without its NUL
  }
  mm_handle h = 0;
  err_code code = err_protect([&] { h = mm_alloc(1, uint32_t(extent)); });
  if (code) {
    env_table_release(l.res);
    err_raise(code);
  }
  void **slot = mm_lock(h, 0);
  std::memcpy(*slot, l.list, extent);
  mm_unlock(h, 1);
  env_table_release(l.res);
  *out = h;
  return count;
}

const char *env_table_entry(const uint8_t *data, uint16_t i) {
  if (i >= word_at(data)) return nullptr;
  return reinterpret_cast<const char *>(data + word_at(data + 2 + 2 * i));
}

void env_text_load(mm_handle *out, uint16_t number) {
  HRSRC r = FindResource(PF_PROGRAM_INSTANCE, MAKEINTRESOURCE(number), MAKEINTRESOURCE(ENV_RT_TEXT));
  if (!r) err_raise(ENV_ERR_RESOURCE);
  DWORD size = SizeofResource(PF_PROGRAM_INSTANCE, r);
  HGLOBAL g = LoadResource(PF_PROGRAM_INSTANCE, r);
  if (!g) err_raise(ENV_ERR_RESOURCE);
  const char *text = static_cast<const char *>(LockResource(g));
  const void *nul = size ? std::memchr(text, 0, size) : nullptr;
  size_t len = nul ? size_t(static_cast<const char *>(nul) - text) : size_t(size);
  mm_handle h = 0;
  err_code code = err_protect([&] { h = mm_alloc(1, uint32_t(len + 1)); });
  if (code) {
    env_table_release(g);
    err_raise(code);
  }
  char *p = static_cast<char *>(*mm_lock(h, 0));
  if (len) std::memcpy(p, text, len);
  p[len] = 0;
  mm_unlock(h, 1);
  env_table_release(g);
  *out = h;
}

// ============================================================================
// Beep, handles
// ============================================================================

int env_beep() {
  MessageBeep(0);
  return 0;
}

void env_handle_from_bytes(mm_handle *out, const void *source, uint32_t size) {
  mm_handle h = mm_alloc(1, size);
  void **slot = mm_lock(h, 0);
  if (size) std::memcpy(*slot, source, size);
  mm_unlock(h, 1);
  *out = h;
}

// ============================================================================
// Trace
// ============================================================================

int env_trace_printf(const char *format, ...) {
  if (!g_trace) return 0;
  va_list ap;
  va_start(ap, format);
  int n = std::vfprintf(g_trace, format, ap);
  va_end(ap);
  return n < 0 ? 0 : n;
}

void env_trace_close() {
  if (g_trace) std::fclose(g_trace);
  g_trace = nullptr;
}
