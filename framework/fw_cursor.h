// Cursors of the framework: loading system cursors and the program's CURSOR
// resources by one 16-bit id, and the current cursor, changed only through
// cursor_set.
//
// An id with bit 15 set names a system cursor by its low bits: 0 arrow,
// 1 I-beam, 2 hourglass; any other id is a CURSOR resource of the program.
#pragma once

#include <cstdint>

#include "platform/win.h"

constexpr int16_t CURSOR_SYSTEM_ARROW = int16_t(0x8000);
constexpr int16_t CURSOR_SYSTEM_IBEAM = int16_t(0x8001);
constexpr int16_t CURSOR_SYSTEM_WAIT = int16_t(0x8002);

// The framework's shared cursor cells and the current cursor.
extern HCURSOR fw_cursor_arrow;
extern HCURSOR fw_cursor_wait;
extern HCURSOR fw_cursor_default;
extern HCURSOR fw_cursor_current;

// Loads the cursor named by id into *out (0 when it does not exist).
void cursor_load(HCURSOR *out, int16_t id);
// Nothing: cursors are shared system objects.
void cursor_free(HCURSOR *cursor);
// The current cursor, stored and returned.
HCURSOR cursor_get(HCURSOR *out);
// Shows *cursor and remembers it as current.
void cursor_set(const HCURSOR *cursor);

// The hourglass for a scope: the cursor current at its start comes back
// when the scope ends, however it ends (cursor_set never raises).
struct fw_wait_cursor {
  HCURSOR before = 0;
  fw_wait_cursor() {
    cursor_get(&before);
    cursor_set(&fw_cursor_wait);
  }
  ~fw_wait_cursor() { cursor_set(&before); }
  fw_wait_cursor(const fw_wait_cursor &) = delete;
  fw_wait_cursor &operator=(const fw_wait_cursor &) = delete;
};
