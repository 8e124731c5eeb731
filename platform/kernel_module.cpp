// GetModuleFileName: the program file's full path, read from /proc/self/exe,
// in code page 1252. Test mode may set the path that is reported, so that a
// test can pretend to run a program from another directory (the installer
// finds its installation set beside itself).
#include <unistd.h>

#include <climits>
#include <cstring>
#include <string>

#include "platform/codepage.h"
#include "platform/kernel.h"
#include "platform/testmode.h"

namespace {
std::string g_test_path;  // test mode: the path reported, when not empty
}  // namespace

void pf_set_module_file_name(const char *path) { g_test_path = path ? path : ""; }

DWORD GetModuleFileName(HINSTANCE inst, LPSTR buf, int size) {
  if (!buf || size <= 0) return 0;
  std::string ansi;
  if (pf_test_mode() && !g_test_path.empty()) {
    ansi = g_test_path;
  } else {
    char utf8[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", utf8, sizeof utf8 - 1);
    if (n <= 0) return 0;
    if (!pf::cp_from_utf8(pf::codepage::cp1252, std::string_view(utf8, size_t(n)), &ansi)) return 0;
  }
  // Like Windows, a path that does not fit is cut to the buffer.
  size_t len = std::min(ansi.size(), size_t(size - 1));
  memcpy(buf, ansi.data(), len);
  buf[len] = 0;
  return DWORD(len);
}
