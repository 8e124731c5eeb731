// The run time's directory search (_dos_findfirst, _dos_findnext,
// _dos_findclose) over the Linux file system: the entries of one
// directory that match a DOS-style pattern, with the attribute rules of
// DOS carried over (directories and hidden names only when asked for).
//
// The directory is read once when the search starts; the matching entries
// are kept in the search state, in name order without case, and handed out
// one by one.
#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "platform/kernel.h"

namespace {

struct found {
  std::string name;  // code page 1252
  uint8_t attrib;
  uint16_t time, date;
  uint32_t size;
};

struct search_state {
  std::vector<found> entries;
  size_t next = 0;
};

bool is_sep(char c) { return c == '/' || c == '\\'; }

// Code page 1252 letters without case: ASCII, and the accented letters
// whose capitals sit 0x20 below them.
unsigned char fold(unsigned char c) {
  if (c >= 'a' && c <= 'z') return c - 0x20;
  if (c >= 0xE0 && c != 0xF7 && c != 0xFF) return c - 0x20;
  return c;
}

// Wildcard match of name against pat ('*' any run, '?' one character),
// without case.
bool wild(const char *pat, const char *name) {
  const char *star = nullptr, *resume = nullptr;
  while (*name) {
    if (*pat == '*') {
      star = pat++;
      resume = name;
    } else if (*pat == '?' || (*pat && fold(uint8_t(*pat)) == fold(uint8_t(*name)))) {
      ++pat;
      ++name;
    } else if (star) {
      pat = star + 1;
      name = ++resume;
    } else {
      return false;
    }
  }
  while (*pat == '*') ++pat;
  return !*pat;
}

// The DOS rules on top of the wildcards: "*.*" takes every name, a
// pattern ending in '.' takes the names without a dot that match the rest.
bool matches(const std::string &pat, const std::string &name) {
  if (pat == "*.*") return true;
  if (!pat.empty() && pat.back() == '.' && pat != "." && pat != "..") {
    if (name.find('.') != std::string::npos) return false;
    return wild(pat.substr(0, pat.size() - 1).c_str(), name.c_str());
  }
  return wild(pat.c_str(), name.c_str());
}

bool has_wildcard(const std::string &s) { return s.find_first_of("*?") != std::string::npos; }

void dos_stamp(time_t t, uint16_t *time_out, uint16_t *date_out) {
  struct tm tm {};
  localtime_r(&t, &tm);
  int year = tm.tm_year + 1900 - 1980;
  if (year < 0) year = 0;
  if (year > 127) year = 127;
  *date_out = uint16_t((year << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
  *time_out = uint16_t((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
}

// The entry for name (1252) in the directory whose file-system form is
// os_dir, when the attribute rules let it through.
bool entry_of(const std::string &os_dir, const std::string &name, unsigned attrib, found *out) {
  bool dots = name == "." || name == "..";
  bool hidden = !dots && name[0] == '.';
  if (hidden && !(attrib & _A_HIDDEN)) return false;
  std::string os_path = os_dir;
  if (os_path.empty() || os_path.back() != '/') os_path += '/';
  os_path += pf::cp_to_utf8(pf::codepage::cp1252, name);
  struct stat sb;
  if (::stat(os_path.c_str(), &sb) != 0) return false;  // broken links too
  uint8_t a = hidden ? _A_HIDDEN : 0;
  if (S_ISDIR(sb.st_mode)) {
    if (!(attrib & _A_SUBDIR)) return false;
    a |= _A_SUBDIR;
  } else if (S_ISREG(sb.st_mode)) {
    if (!(sb.st_mode & S_IWUSR)) a |= _A_RDONLY;
  } else {
    return false;  // sockets, FIFOs, devices
  }
  out->name = name;
  out->attrib = a;
  out->size = sb.st_size > 0xFFFFFFFF ? 0xFFFFFFFFu : uint32_t(sb.st_size);
  dos_stamp(sb.st_mtime, &out->time, &out->date);
  return true;
}

void take(find_t *f, const found &e) {
  f->attrib = e.attrib;
  f->wr_time = e.time;
  f->wr_date = e.date;
  f->size = e.size;
  size_t n = std::min(e.name.size(), sizeof f->name - 1);
  std::memcpy(f->name, e.name.data(), n);
  f->name[n] = 0;
}

}  // namespace

unsigned _dos_findfirst(const char *pattern, unsigned attrib, find_t *f) {
  f->search = nullptr;
  std::string p = pattern ? pattern : "";
  // The directory part ends at the last separator, or after a drive's colon.
  size_t cut = p.size();
  while (cut > 0 && !is_sep(p[cut - 1])) --cut;
  if (cut == 0 && p.size() >= 2 && p[1] == ':') cut = 2;
  std::string dir = p.substr(0, cut), pat = p.substr(cut);
  if (dir.empty()) dir = ".";
  std::string os_dir;
  if (!pf_os_path(dir.c_str(), &os_dir)) return 3;
  if (os_dir.empty()) os_dir = ".";
  struct stat sb;
  if (::stat(os_dir.c_str(), &sb) != 0 || !S_ISDIR(sb.st_mode)) return 3;
  char real[PATH_MAX];
  bool root = ::realpath(os_dir.c_str(), real) && std::strcmp(real, "/") == 0;

  search_state *s = new search_state;
  found e;
  if (pat.empty() || !has_wildcard(pat)) {
    // One entry, named exactly.
    if (!pat.empty() && !(root && (pat == "." || pat == "..")) && entry_of(os_dir, pat, attrib, &e))
      s->entries.push_back(e);
  } else {
    DIR *d = ::opendir(os_dir.c_str());
    if (!d) {
      delete s;
      return 3;
    }
    while (struct dirent *de = ::readdir(d)) {
      std::string name;
      if (!pf_path_from_os(de->d_name, &name)) continue;  // not writable in 1252
      if (root && (name == "." || name == "..")) continue;
      if (!matches(pat, name)) continue;
      if (entry_of(os_dir, name, attrib, &e)) s->entries.push_back(e);
    }
    ::closedir(d);
  }
  if (s->entries.empty()) {
    delete s;
    return 2;
  }
  // Name order without case (then byte order): results do not depend on
  // the file system's order, and a sorted list filled from them appends.
  std::sort(s->entries.begin(), s->entries.end(), [](const found &a, const found &b) {
    int c = ::strcasecmp(a.name.c_str(), b.name.c_str());
    return c != 0 ? c < 0 : a.name < b.name;
  });
  f->search = s;
  take(f, s->entries[0]);
  s->next = 1;
  return 0;
}

unsigned _dos_findnext(find_t *f) {
  search_state *s = static_cast<search_state *>(f->search);
  if (!s) return 18;
  if (s->next >= s->entries.size()) {
    _dos_findclose(f);
    return 18;
  }
  take(f, s->entries[s->next++]);
  return 0;
}

unsigned _dos_findclose(find_t *f) {
  delete static_cast<search_state *>(f->search);
  f->search = nullptr;
  return 0;
}
