// Temporary names and the temporary directory.
//
// A real run makes unique names with mkstemps in the directory asked for.
// The test mode makes fixed sequential names (zav00001.tmp, zav00002.tmp
// ...) so that runs repeat exactly, and gives every test process a private
// temporary directory of its own, removed when the process ends.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/kernel.h"
#include "platform/testmode.h"

namespace {

unsigned g_next_temp = 1;  // the test mode's next sequential name

// The test mode's private directory; removed at exit.
struct test_dir {
  std::string path;
  ~test_dir() {
    if (path.empty()) return;
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};
test_dir g_test_dir;

std::string system_temp_dir() {
  const char *t = std::getenv("TMPDIR");
  return t && t[0] == '/' ? std::string(t) : std::string("/tmp");
}

}  // namespace

const char *pf_temp_dir() {
  static std::string real;
  if (!pf_test_mode()) {
    real = system_temp_dir();
    return real.c_str();
  }
  if (g_test_dir.path.empty()) {
    std::string tmpl = system_temp_dir() + "/zav-test-XXXXXX";
    if (::mkdtemp(tmpl.data())) g_test_dir.path = tmpl;
    else g_test_dir.path = system_temp_dir();  // still outside the user's files
  }
  return g_test_dir.path.c_str();
}

bool pf_temp_name(const char *dir, char *out, size_t out_size) {
  std::string d;
  if (!dir || !*dir) {
    d = pf_temp_dir();
  } else {
    char native[PATH_MAX];
    if (!pf_native_path(dir, native, sizeof native)) return false;
    d = native;
  }
  if (d.empty()) d = ".";
  if (d.back() != '/') d += '/';
  std::string disk_dir;
  if (!pf_os_path(d.c_str(), &disk_dir)) return false;

  std::string name;
  if (pf_test_mode()) {
    for (int tries = 0; tries < 100000; ++tries) {
      char n[32];
      std::snprintf(n, sizeof n, "zav%05u.tmp", g_next_temp++);
      int fd = ::open((disk_dir + n).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
      if (fd >= 0) {
        ::close(fd);
        name = n;
        break;
      }
      if (errno != EEXIST) return false;
    }
  } else {
    std::string tmpl = disk_dir + "zavXXXXXX.tmp";
    int fd = ::mkstemps(tmpl.data(), 4);
    if (fd < 0) return false;
    ::close(fd);
    name = tmpl.substr(disk_dir.size());
  }
  if (name.empty()) return false;
  std::string full = d + name;  // the name part is ASCII in both code pages
  if (full.size() + 1 > out_size) {
    ::unlink((disk_dir + name).c_str());
    return false;
  }
  std::memcpy(out, full.c_str(), full.size() + 1);
  return true;
}

void pf_temp_names_reset() { g_next_temp = 1; }
