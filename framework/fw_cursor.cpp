// Cursor loading and the current cursor.
#include "framework/fw_cursor.h"

#include "platform/kernel.h"
#include "platform/user.h"

// Turns 16-bit ids into cursor handles and remembers in fw_cursor_current the last cursor shown,
// so that cursor_get can hand it back for a later restore.
HCURSOR fw_cursor_arrow = 0;
HCURSOR fw_cursor_wait = 0;
HCURSOR fw_cursor_default = 0;
HCURSOR fw_cursor_current = 0;

void cursor_load(HCURSOR *out, int16_t id) {
  uint16_t u = uint16_t(id);
  if (u & 0x8000) {
    static const LPCSTR system[] = {IDC_ARROW, IDC_IBEAM, IDC_WAIT};
    // 0x8002 gives index 2, the hourglass; 0x8003 lies past the table and gives 0.
    uint16_t index = u & 0x7FFF;
    *out = index < 3 ? LoadCursor(0, system[index]) : HCURSOR(0);
  } else {
    *out = LoadCursor(PF_PROGRAM_INSTANCE, MAKEINTRESOURCE(u));
  }
}

void cursor_free(HCURSOR *) {}

HCURSOR cursor_get(HCURSOR *out) {
  *out = fw_cursor_current;
  return *out;
}

void cursor_set(const HCURSOR *cursor) {
  SetCursor(*cursor);
  fw_cursor_current = *cursor;
}
