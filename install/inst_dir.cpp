// Entering the destination directory: a walk over its components, each
// entered, or created after one question per call.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "install/inst.h"
#include "install/inst_internal.h"
#include "platform/codepage.h"
#include "platform/kernel.h"
#include "platform/user.h"

namespace {

bool is_separator(char c) { return c == '/' || c == '\\'; }

// A component the installer accepts: 1 to 255 bytes, no control character.
bool valid_component(const std::string &c) {
  if (c.empty() || c.size() > 255) return false;
  for (unsigned char ch : c)
    if (ch < 0x20 || ch == 0x7F) return false;
  return true;
}

bool ask_create() {
  char text[256];
  int n = LoadString(inst_g.inst, INST_STR_CREATE, text, sizeof text);
  text[n > 0 ? n : 0] = 0;
  return MessageBox(inst_g.dlg, text, "", MB_ICONQUESTION | MB_YESNO) == IDYES;
}

}  // namespace

int inst_enter_directory(const char *path) {
  std::string p = path ? path : "";
  size_t i = 0;
  if (p.compare(0, 2, "~/") == 0 || p == "~") {
    const char *home = getenv("HOME");
    if (!home || chdir(home) != 0) return 0;
    i = p.size() == 1 ? 1 : 2;
  } else if (!p.empty() && is_separator(p[0])) {
    if (chdir("/") != 0) return 0;
    i = 1;
  }
  // Every component is checked before anything is created.
  for (size_t k = i; k < p.size();) {
    size_t e = k;
    while (e < p.size() && !is_separator(p[e])) ++e;
    if (!valid_component(p.substr(k, e - k))) return 0;
    k = e + 1;
  }
  bool asked = false;
  while (i < p.size()) {
    size_t j = i;
    while (j < p.size() && !is_separator(p[j])) ++j;
    std::string comp = p.substr(i, j - i);
    std::string name = pf::cp_to_utf8(pf::codepage::cp1252, comp);
    if (chdir(name.c_str()) != 0) {
      // Only a missing directory is offered for creation; anything else
      // (a file of that name, no permission) makes the path invalid.
      if (errno != ENOENT) return 0;
      if (!asked) {
        if (!ask_create()) return -1;
        asked = true;
      }
      if (mkdir(name.c_str(), 0755) != 0 || chdir(name.c_str()) != 0) return 0;
    }
    if (j >= p.size()) break;
    i = j + 1;  // a trailing separator ends the walk here
  }
  return 1;
}
