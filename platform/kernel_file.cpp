// Files and paths: OpenFile, the drive table with the run time's current
// drive and directory (_getdrive, _chdrive, _getcwd, _chdir), and the
// mapping of the system's paths to the file system.
//
// The system's paths are code page 1252 text that may hold a drive letter
// and backslashes; both '/' and '\' separate. Drive C: is the root of the
// file system; other letters name only the directories pf_drive_map gives
// them. A path without a drive letter is a Linux path: absolute when it
// starts with a separator, else relative to the current directory. Names
// keep their case. On disk names are UTF-8: every call into the file system
// converts (pf_os_path), and a name coming back from it that code page 1252
// cannot write is refused (pf_path_from_os).
//
// There is one real current directory, the process's. As in DOS each drive
// also remembers a current directory of its own: _chdir with another drive's
// letter sets that drive's directory only, and _chdrive changes the real
// directory to the remembered directory of the drive it selects.
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "platform/kernel.h"

namespace {

constexpr int k_drive_c = 3;

struct drive_state {
  std::string root[27];  // mapped directory of drives 1..26 (C: is "/"), "" unmapped
  std::string cwd[27];   // remembered directory of a drive that is not current
  int current = k_drive_c;
  drive_state() { root[k_drive_c] = "/"; }
};

drive_state &drives() {
  static drive_state d;
  return d;
}

// The drive number of a path that starts with a letter and a colon, else 0.
int drive_of(const std::string &p) {
  if (p.size() >= 2 && p[1] == ':' && std::isalpha(static_cast<unsigned char>(p[0])))
    return std::toupper(static_cast<unsigned char>(p[0])) - 'A' + 1;
  return 0;
}

std::string join(const std::string &dir, const std::string &rest) {
  if (rest.empty()) return dir;
  if (dir.empty()) return rest;
  std::string r = rest[0] == '/' ? rest.substr(1) : rest;
  return dir.back() == '/' ? dir + r : dir + "/" + r;
}

// The Linux form of a path (code page 1252); false for an unmapped drive.
bool native(const char *path, std::string *out) {
  std::string s = path;
  for (char &c : s)
    if (c == '\\') c = '/';
  int d = drive_of(s);
  if (d == 0) {
    *out = s;
    return true;
  }
  drive_state &ds = drives();
  if (ds.root[d].empty()) return false;
  std::string rest = s.substr(2);
  if (!rest.empty() && rest[0] == '/') {
    *out = join(ds.root[d], rest);
  } else if (d == ds.current) {
    *out = rest.empty() ? "." : rest;  // relative to the real current directory
  } else {
    *out = join(ds.cwd[d].empty() ? ds.root[d] : ds.cwd[d], rest);
  }
  return true;
}

// The current directory in code page 1252; false when 1252 cannot write it.
bool current_dir(std::string *out) {
  std::vector<char> buf(PATH_MAX + 1);
  if (!::getcwd(buf.data(), buf.size())) return false;
  if (pf_path_from_os(buf.data(), out)) return true;
  errno = EILSEQ;
  return false;
}

// An absolute path with "." and ".." and repeated separators removed.
std::string normalized(const std::string &abs) {
  std::vector<std::string> parts;
  size_t at = 0;
  while (at <= abs.size()) {
    size_t slash = abs.find('/', at);
    std::string part = abs.substr(at, slash == std::string::npos ? std::string::npos : slash - at);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    if (slash == std::string::npos) break;
    at = slash + 1;
  }
  std::string r;
  for (auto &p : parts) r += "/" + p;
  return r.empty() ? "/" : r;
}

// The DOS error code OpenFile reports for an errno value.
WORD dos_error(int e) {
  switch (e) {
    case ENOENT: return 2;    // file not found
    case ENOTDIR: return 3;   // path not found
    case EMFILE: return 4;    // too many open files
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR: return 5;    // access denied
    default: return 31;       // general failure
  }
}

}  // namespace

// ---- Paths -----------------------------------------------------------------

bool pf_native_path(const char *path, char *out, size_t out_size) {
  std::string n;
  if (!path || !out || !native(path, &n) || n.size() + 1 > out_size) return false;
  std::memcpy(out, n.c_str(), n.size() + 1);
  return true;
}

bool pf_os_path(const char *path, std::string *out) {
  std::string n;
  if (!path || !native(path, &n)) return false;
  *out = pf::cp_to_utf8(pf::codepage::cp1252, n);
  return true;
}

bool pf_path_from_os(const char *utf8, std::string *out) {
  return utf8 && pf::cp_from_utf8(pf::codepage::cp1252, utf8, out);
}

FILE *pf_fopen(const char *path, const char *mode) {
  std::string os;
  if (!pf_os_path(path, &os)) {
    errno = ENOENT;
    return nullptr;
  }
  return std::fopen(os.c_str(), mode);
}

// ---- Drives and the current directory --------------------------------------------

void pf_drive_map(int drive, const char *dir) {
  if (drive < 1 || drive > 26 || drive == k_drive_c) return;
  drive_state &ds = drives();
  ds.root[drive] = dir ? dir : "";
  ds.cwd[drive].clear();
  if (!dir && ds.current == drive) ds.current = k_drive_c;
}

int _getdrive() { return drives().current; }

int _chdrive(int drive) {
  drive_state &ds = drives();
  if (drive < 1 || drive > 26 || ds.root[drive].empty()) return -1;
  if (drive == ds.current) return 0;
  std::string target = ds.cwd[drive].empty() ? ds.root[drive] : ds.cwd[drive];
  std::string here;
  bool have_here = current_dir(&here);
  std::string os;
  if (!pf_os_path(target.c_str(), &os) || ::chdir(os.c_str()) != 0) return -1;
  if (have_here) ds.cwd[ds.current] = here;
  ds.cwd[drive].clear();
  ds.current = drive;
  return 0;
}

char *_getcwd(char *buf, int size) {
  std::string cwd;
  if (!current_dir(&cwd)) return nullptr;
  if (!buf) {
    size_t n = size > 0 && size_t(size) > cwd.size() ? size_t(size) : cwd.size() + 1;
    buf = static_cast<char *>(std::malloc(n));
    if (!buf) return nullptr;
  } else if (size <= 0 || cwd.size() + 1 > size_t(size)) {
    errno = ERANGE;
    return nullptr;
  }
  std::memcpy(buf, cwd.c_str(), cwd.size() + 1);
  return buf;
}

int _chdir(const char *path) {
  if (!path || !*path) return -1;
  std::string n;
  if (!native(path, &n)) return -1;
  std::string os = pf::cp_to_utf8(pf::codepage::cp1252, n);
  drive_state &ds = drives();
  int d = drive_of(path);
  if (d != 0 && d != ds.current) {
    // Another drive's directory changes; the real one stays.
    struct stat sb;
    if (::stat(os.c_str(), &sb) != 0 || !S_ISDIR(sb.st_mode)) return -1;
    ds.cwd[d] = n[0] == '/' ? normalized(n) : n;
    return 0;
  }
  return ::chdir(os.c_str()) == 0 ? 0 : -1;
}

// ---- OpenFile ----------------------------------------------------------------------

int OpenFile(LPCSTR name, OFSTRUCT *of, UINT style) {
  if (!of) return HFILE_ERROR;
  std::memset(of, 0, sizeof *of);
  of->cBytes = BYTE(sizeof *of > 255 ? 255 : sizeof *of);
  of->fFixedDisk = 1;
  std::string n;
  if (!name || !*name || !native(name, &n)) {
    of->nErrCode = 15;  // invalid drive
    return HFILE_ERROR;
  }
  if (n[0] != '/') {
    std::string cwd;
    if (!current_dir(&cwd)) {
      of->nErrCode = 3;  // path not found: the directory has no 1252 name
      return HFILE_ERROR;
    }
    n = join(cwd, n);
  }
  n = normalized(n);
  if (n.size() + 1 > sizeof of->szPathName) {
    of->nErrCode = 3;
    return HFILE_ERROR;
  }
  std::memcpy(of->szPathName, n.c_str(), n.size() + 1);
  if (style & OF_PARSE) return 0;

  std::string os = pf::cp_to_utf8(pf::codepage::cp1252, n);
  if (style & OF_DELETE) {
    if (::unlink(os.c_str()) != 0) {
      of->nErrCode = dos_error(errno);
      return HFILE_ERROR;
    }
    return 1;
  }
  if (style & OF_EXIST) {
    struct stat sb;
    if (::stat(os.c_str(), &sb) != 0) {
      of->nErrCode = dos_error(errno);
      return HFILE_ERROR;
    }
    if (S_ISDIR(sb.st_mode)) {
      of->nErrCode = 5;
      return HFILE_ERROR;
    }
    return 1;
  }
  of->nErrCode = 1;  // opening for reading or writing is not offered
  return HFILE_ERROR;
}
