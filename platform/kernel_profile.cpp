// WIN.INI: GetProfileString, GetProfileInt and WriteProfileString over a
// real INI file.
//
// The file is UTF-8 on disk; names and values are code page 1252 inside, so
// every line is converted when read and when written. The file is read
// again whenever it changed on disk since the last look (inode, size and
// modification time), and every write replaces it atomically: the new text
// goes to a temporary file in the same directory, which is then renamed over
// the old one. Lines the system does not change (comments, untouched keys)
// are written back exactly as they were read.
//
// The file lives at $XDG_CONFIG_HOME/zelmorant-zav/win.ini (default
// ~/.config/zelmorant-zav/win.ini) and is created with the defaults when
// missing. In test mode the default is a win.ini in the test mode's private
// temporary directory, so that tests never touch the user's file, or the
// absolute path in ZAV_TEST_WIN_INI (a test's own settings file).
#include <fcntl.h>
#include <pwd.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "platform/kernel.h"
#include "platform/testmode.h"

namespace {

// ---- The file in memory ------------------------------------------------------

// One line of the file. A key line has a key; every other line (blank,
// comment, a line without '=') is kept for writing back only.
struct ini_line {
  std::string raw;    // the line as on disk (UTF-8), without its line end
  bool is_key = false;
  std::string key;    // code page 1252, blanks trimmed
  std::string value;  // code page 1252, blanks trimmed
};

struct ini_section {
  std::string raw;   // the header line as on disk
  std::string name;  // code page 1252, between the brackets, trimmed
  std::vector<ini_line> lines;
};

struct ini_file {
  std::vector<ini_line> preamble;  // lines before the first section
  std::vector<ini_section> sections;
};

// The defaults a missing file is created with.
struct ini_default {
  const char *section, *key, *value;
};
const ini_default k_defaults[] = {
    {"intl", "iMeasure", "0"}, {"intl", "sDate", "-"}, {"intl", "iDate", "2"},
    {"intl", "sTime", ":"},    {"intl", "iTime", "1"},
};

struct file_stamp {
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = -1;
  struct timespec mtime = {0, 0};
  bool operator==(const file_stamp &o) const {
    return dev == o.dev && ino == o.ino && size == o.size && mtime.tv_sec == o.mtime.tv_sec &&
           mtime.tv_nsec == o.mtime.tv_nsec;
  }
};

std::string g_set_path;       // path set by pf_profile_set_path, "" for the default
std::string g_current_path;   // what pf_profile_path last returned
std::string g_loaded_path;    // path g_ini was read from, "" when none
file_stamp g_loaded_stamp;    // the file's stamp when it was read or written
bool g_unreadable = false;    // the file exists but could not be read
ini_file g_ini;

// ---- Text conversion ---------------------------------------------------------

// UTF-8 from the file to code page 1252. A character 1252 cannot write
// becomes '?'; a byte that is not UTF-8 is taken as a 1252 character, so an
// old file written in 1252 reads as it was meant.
std::string from_file_text(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size();) {
    char32_t u;
    size_t n = pf::utf8_decode_one(s, i, &u);
    if (n == 0) {
      out += s[i++];
      continue;
    }
    uint8_t b;
    out += pf::cp_from_unicode(pf::codepage::cp1252, u, &b) ? char(b) : '?';
    i += n;
  }
  return out;
}

std::string to_file_text(std::string_view s) { return pf::cp_to_utf8(pf::codepage::cp1252, s); }

std::string trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
  return std::string(s.substr(b, e - b));
}

// ---- Reading and writing the file --------------------------------------------

ini_line parse_line(const std::string &raw) {
  ini_line l;
  l.raw = raw;
  std::string t = trim(raw);
  if (t.empty() || t[0] == ';') return l;
  size_t eq = t.find('=');
  if (eq == std::string::npos) return l;
  l.is_key = true;
  l.key = from_file_text(trim(t.substr(0, eq)));
  l.value = from_file_text(trim(t.substr(eq + 1)));
  return l;
}

ini_file parse_file(const std::string &text) {
  ini_file f;
  size_t at = 0;
  while (at < text.size()) {
    size_t nl = text.find('\n', at);
    std::string raw = text.substr(at, nl == std::string::npos ? std::string::npos : nl - at);
    at = nl == std::string::npos ? text.size() : nl + 1;
    if (!raw.empty() && raw.back() == '\r') raw.pop_back();
    std::string t = trim(raw);
    if (!t.empty() && t[0] == '[') {
      size_t close = t.find(']');
      ini_section s;
      s.raw = raw;
      s.name = from_file_text(trim(t.substr(1, close == std::string::npos ? std::string::npos : close - 1)));
      f.sections.push_back(std::move(s));
    } else if (f.sections.empty()) {
      f.preamble.push_back(parse_line(raw));
    } else {
      f.sections.back().lines.push_back(parse_line(raw));
    }
  }
  return f;
}

std::string file_text(const ini_file &f) {
  std::string s;
  for (auto &l : f.preamble) s += l.raw + "\n";
  for (auto &sec : f.sections) {
    s += sec.raw + "\n";
    for (auto &l : sec.lines) s += l.raw + "\n";
  }
  return s;
}

bool stamp_of(const std::string &path, file_stamp *st) {
  struct stat sb;
  if (::stat(path.c_str(), &sb) != 0) return false;
  st->dev = sb.st_dev;
  st->ino = sb.st_ino;
  st->size = sb.st_size;
  st->mtime = sb.st_mtim;
  return true;
}

bool read_whole(const std::string &path, std::string *out) {
  FILE *f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  char buf[4096];
  size_t n;
  out->clear();
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out->append(buf, n);
  bool ok = !std::ferror(f);
  std::fclose(f);
  return ok;
}

// Creates the directories leading to path (mkdir -p of its directory).
void make_parent_dirs(const std::string &path) {
  for (size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1))
    ::mkdir(path.substr(0, at).c_str(), 0777);
}

// Writes text to a temporary file beside path, flushes it to the disk and
// renames it over path.
bool write_atomically(const std::string &path, const std::string &text) {
  std::string tmp = path + ".tmp." + std::to_string(::getpid());
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (fd < 0) return false;
  size_t done = 0;
  while (done < text.size()) {
    ssize_t w = ::write(fd, text.data() + done, text.size() - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) break;
    done += size_t(w);
  }
  bool ok = done == text.size() && ::fsync(fd) == 0;
  ok = ::close(fd) == 0 && ok;
  if (ok && ::rename(tmp.c_str(), path.c_str()) == 0) return true;
  ::unlink(tmp.c_str());
  return false;
}

ini_file default_file() {
  ini_file f;
  for (auto &d : k_defaults) {
    if (f.sections.empty() || strcasecmp(f.sections.back().name.c_str(), d.section) != 0) {
      ini_section s;
      s.name = d.section;
      s.raw = "[" + to_file_text(d.section) + "]";
      f.sections.push_back(std::move(s));
    }
    ini_line l;
    l.is_key = true;
    l.key = d.key;
    l.value = d.value;
    l.raw = to_file_text(l.key) + "=" + to_file_text(l.value);
    f.sections.back().lines.push_back(std::move(l));
  }
  return f;
}

// Makes g_ini the current content of the profile file: reads it when it is
// new or changed on disk, creates it with the defaults when it is missing.
// When the file can be neither read nor created, the defaults are used in
// memory.
void refresh() {
  std::string path = pf_profile_path();
  file_stamp st;
  bool exists = stamp_of(path, &st);
  if (exists && path == g_loaded_path && st == g_loaded_stamp) return;
  g_loaded_path = path;
  g_loaded_stamp = file_stamp{};
  g_unreadable = false;
  std::string text;
  if (exists && read_whole(path, &text)) {
    g_ini = parse_file(text);
    g_loaded_stamp = st;
    return;
  }
  g_unreadable = exists;
  g_ini = default_file();
  if (!exists) {
    make_parent_dirs(path);
    if (write_atomically(path, file_text(g_ini))) stamp_of(path, &g_loaded_stamp);
  }
}

// Writes g_ini to the file. A file that exists but could not be read is
// never replaced: its content would be lost.
bool save() {
  if (g_unreadable) return false;
  std::string path = pf_profile_path();
  make_parent_dirs(path);
  if (!write_atomically(path, file_text(g_ini))) return false;
  g_loaded_path = path;
  stamp_of(path, &g_loaded_stamp);
  return true;
}

// ---- Lookups -------------------------------------------------------------------

ini_section *find_section(const char *name) {
  for (auto &s : g_ini.sections)
    if (strcasecmp(s.name.c_str(), name) == 0) return &s;
  return nullptr;
}

ini_line *find_key(ini_section *s, const char *key) {
  if (!s) return nullptr;
  for (auto &l : s->lines)
    if (l.is_key && strcasecmp(l.key.c_str(), key) == 0) return &l;
  return nullptr;
}

// A value enclosed in a pair of the same quotes is returned without them.
std::string unquoted(const std::string &v) {
  if (v.size() >= 2 && (v[0] == '"' || v[0] == '\'') && v.back() == v[0]) return v.substr(1, v.size() - 2);
  return v;
}

// Copies text into buf: at most size - 1 characters and a NUL.
int copy_cut(const std::string &text, LPSTR buf, int size) {
  int n = int(text.size()) < size - 1 ? int(text.size()) : size - 1;
  std::memcpy(buf, text.data(), size_t(n));
  buf[n] = 0;
  return n;
}

// Copies names, each with its NUL, and a final NUL. When they do not fit,
// the copy is cut after size - 2 characters and ends with two NULs.
int copy_names(const std::vector<std::string> &names, LPSTR buf, int size) {
  std::string all;
  for (auto &n : names) {
    all += n;
    all += '\0';
  }
  if (int(all.size()) + 1 <= size) {
    std::memcpy(buf, all.data(), all.size());
    buf[all.size()] = 0;
    return int(all.size());
  }
  if (size == 1) {
    buf[0] = 0;
    return 0;
  }
  std::memcpy(buf, all.data(), size_t(size - 2));
  buf[size - 2] = 0;
  buf[size - 1] = 0;
  return size - 2;
}

bool has_line_end(const char *s) { return std::strpbrk(s, "\r\n") != nullptr; }

std::string default_path() {
  if (pf_test_mode()) {
    // A test run may be given its settings file (the script runner's
    // NAME.ini or win.ini); else a fresh one in the private directory.
    const char *given = std::getenv("ZAV_TEST_WIN_INI");
    if (given && given[0] == '/') return given;
    return std::string(pf_temp_dir()) + "/win.ini";
  }
  const char *xdg = std::getenv("XDG_CONFIG_HOME");
  std::string base;
  if (xdg && xdg[0] == '/') {
    base = xdg;
  } else {
    const char *home = std::getenv("HOME");
    if (!home || !*home) {
      struct passwd *pw = ::getpwuid(::getuid());
      home = pw && pw->pw_dir ? pw->pw_dir : "/tmp";
    }
    base = std::string(home) + "/.config";
  }
  return base + "/zelmorant-zav/win.ini";
}

}  // namespace

// ---- Public interface ----------------------------------------------------------

const char *pf_profile_path() {
  g_current_path = g_set_path.empty() ? default_path() : g_set_path;
  return g_current_path.c_str();
}

void pf_profile_set_path(const char *path) {
  g_set_path = path ? path : "";
  g_loaded_path.clear();
}

int GetProfileString(LPCSTR section, LPCSTR key, LPCSTR def, LPSTR buf, int size) {
  if (!buf || size <= 0) return 0;
  refresh();
  if (!section) {
    std::vector<std::string> names;
    for (auto &s : g_ini.sections) names.push_back(s.name);
    return copy_names(names, buf, size);
  }
  ini_section *s = find_section(section);
  if (!key) {
    std::vector<std::string> names;
    if (s)
      for (auto &l : s->lines)
        if (l.is_key) names.push_back(l.key);
    return copy_names(names, buf, size);
  }
  ini_line *l = find_key(s, key);
  return copy_cut(l ? unquoted(l->value) : std::string(def ? def : ""), buf, size);
}

UINT GetProfileInt(LPCSTR section, LPCSTR key, int def) {
  if (!section || !key) return UINT(def);
  refresh();
  ini_line *l = find_key(find_section(section), key);
  if (!l) return UINT(def);
  std::string v = unquoted(l->value);
  size_t i = 0;
  while (i < v.size() && (v[i] == ' ' || v[i] == '\t')) ++i;
  bool neg = false;
  if (i < v.size() && (v[i] == '-' || v[i] == '+')) neg = v[i++] == '-';
  long long n = 0;
  for (; i < v.size() && v[i] >= '0' && v[i] <= '9'; ++i) {
    n = n * 10 + (v[i] - '0');
    if (n > INT_MAX) n = INT_MAX + 1LL;  // saturates: no wrap-around
  }
  if (neg) n = -n;
  if (n > INT_MAX) n = INT_MAX;
  return UINT(int(n));
}

BOOL WriteProfileString(LPCSTR section, LPCSTR key, LPCSTR value) {
  // Names and values that would break the file's lines are refused.
  if (!section || !*section || std::strchr(section, ']') || has_line_end(section)) return FALSE;
  if (key && (trim(key).empty() || std::strchr(key, '=') || has_line_end(key) || trim(key)[0] == '[' ||
              trim(key)[0] == ';'))
    return FALSE;
  if (value && has_line_end(value)) return FALSE;
  refresh();
  ini_section *s = find_section(section);
  if (!key) {
    if (!s) return TRUE;
    g_ini.sections.erase(g_ini.sections.begin() + (s - g_ini.sections.data()));
    return save();
  }
  if (!value) {
    if (!s) return TRUE;
    auto &v = s->lines;
    size_t before = v.size();
    for (size_t i = v.size(); i-- > 0;)
      if (v[i].is_key && strcasecmp(v[i].key.c_str(), key) == 0) v.erase(v.begin() + long(i));
    return v.size() == before ? TRUE : save();
  }
  if (!s) {
    // A new section goes at the end, after one blank line.
    auto &last = g_ini.sections.empty() ? g_ini.preamble : g_ini.sections.back().lines;
    bool something_before = !g_ini.sections.empty() || !g_ini.preamble.empty();
    if (something_before && (last.empty() || !trim(last.back().raw).empty())) last.push_back(ini_line{});
    ini_section ns;
    ns.name = trim(section);
    ns.raw = "[" + to_file_text(ns.name) + "]";
    g_ini.sections.push_back(std::move(ns));
    s = &g_ini.sections.back();
  }
  std::string v = trim(value);
  ini_line *l = find_key(s, key);
  if (l) {
    if (l->value == v) return TRUE;
    l->value = v;
    l->raw = to_file_text(l->key) + "=" + to_file_text(v);
  } else {
    // A new key goes after the section's last key, before trailing blank
    // and comment lines.
    ini_line nl;
    nl.is_key = true;
    nl.key = trim(key);
    nl.value = v;
    nl.raw = to_file_text(nl.key) + "=" + to_file_text(v);
    size_t at = s->lines.size();
    while (at > 0 && !s->lines[at - 1].is_key) --at;
    if (at == 0) at = s->lines.size();
    while (at > 0 && at == s->lines.size() && trim(s->lines[at - 1].raw).empty()) --at;
    s->lines.insert(s->lines.begin() + long(at), std::move(nl));
  }
  return save();
}
