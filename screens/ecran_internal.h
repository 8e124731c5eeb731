// Calls between the screen engine's own files (screens/ecran*.cpp).
#pragma once

#include <cstdint>

#include "base/mm.h"
#include "screens/ecran.h"

#include "db/schema_set.h"
#include "framework/fw_cursor.h"

// The wait cursor for a scope, given back on every way out.
class ecran_wait_cursor {
 public:
  ecran_wait_cursor() {
    cursor_get(&saved_);
    cursor_set(&fw_cursor_wait);
  }
  ~ecran_wait_cursor() { cursor_set(&saved_); }
  ecran_wait_cursor(const ecran_wait_cursor &) = delete;
  ecran_wait_cursor &operator=(const ecran_wait_cursor &) = delete;

 private:
  HCURSOR saved_ = 0;
};

// The open instances' table (ecran_module.cpp).
extern mm_handle ecran_open_table;

// Calls the handler of hook 33 that was current before the screens'.
void ecran_call_previous_notify();

// Closes the open page dialogs of a locked instance.
void ecran_close_pages(ecran_instance *inst);
// Releases everything a locked instance holds and takes it out of the open
// table (the caller unlocks and frees the handle).
void ecran_destroy(ecran_instance *inst);
// Builds a new instance (zero-filled, own handle set) of the screen and
// registers it.
void ecran_build(ecran_instance *inst, uint32_t screen);
// Unlocks an instance; the last holder of a dead one destroys and frees it.
void ecran_unlock(mm_handle h);
// Drops the change subscriptions of a set (0: all), their watchers
// included.
void ecran_watch_drop(schema_set_handle set);
// Ends the caller's lock on an instance it holds locked once: destroys and
// frees it when that lock is the only one, else marks it dead (the last
// holder frees it) and unlocks.
void ecran_release_or_mark(mm_handle h);
