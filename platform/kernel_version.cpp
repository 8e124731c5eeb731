// GetVersion: the platform reports Windows 3.10 unless a test asks for 3.0.
#include "platform/kernel.h"

namespace {
int g_major = 3;
int g_minor = 10;
}  // namespace

DWORD GetVersion() {
  // Low word: major version in the low byte, minor in the high byte; the
  // high word is the DOS version (5.0).
  return DWORD(g_major & 0xFF) | (DWORD(g_minor & 0xFF) << 8) | (0x0500u << 16);
}

void pf_set_version(int major, int minor) {
  g_major = major;
  g_minor = minor;
}
