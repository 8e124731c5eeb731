// LoadString: reads one STRING resource from the string blocks of the
// program's resources. Block r of RT_STRING holds strings 16 (r - 1) to
// 16 (r - 1) + 15, each as a length byte followed by its characters; a
// length of 0 is a string that does not exist.
#include <cstring>

#include "platform/kernel.h"

int LoadString(HINSTANCE inst, UINT id, LPSTR buf, int size) {
  // A buffer of no characters receives nothing, not even a NUL.
  if (!buf || size <= 0) return 0;
  buf[0] = 0;
  if (id > 0xFFFF) return 0;
  HRSRC res = FindResource(inst, MAKEINTRESOURCE(id / 16 + 1), RT_STRING);
  if (!res) return 0;
  HGLOBAL h = LoadResource(inst, res);
  if (!h) return 0;
  const uint8_t *p = static_cast<const uint8_t *>(LockResource(h));
  DWORD n = SizeofResource(inst, res);
  // Walk to the string, never past the block's end (a short block lacks
  // its last strings).
  DWORD at = 0;
  for (UINT k = 0; k < id % 16 && at < n; ++k) at += 1u + p[at];
  int copied = 0;
  if (at < n) {
    DWORD len = p[at];
    if (at + 1 + len > n) len = n > at + 1 ? n - at - 1 : 0;
    copied = int(len) < size - 1 ? int(len) : size - 1;
    std::memcpy(buf, p + at + 1, size_t(copied));
    buf[copied] = 0;
  }
  GlobalUnlock(h);
  FreeResource(h);
  return copied;
}
