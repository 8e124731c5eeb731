// Calls between the screen engine's own files (screens/ecran*.cpp).
#pragma once

#include <cstdint>

#include "base/mm.h"
#include "screens/ecran.h"

// The open instances' table (ecran_module.cpp).
extern mm_handle ecran_open_table;

// Calls the handler of hook 33 that was current before the screens'.
void ecran_call_previous_notify();

// Closes the open page dialogs of a locked instance.
void ecran_close_pages(ecran_instance *inst);
// Releases everything a locked instance holds and takes it out of the open
// table (the caller unlocks and frees the handle).
void ecran_destroy(ecran_instance *inst);
// Ends the caller's lock on an instance it holds locked once: destroys and
// frees it when that lock is the only one, else marks it dead (the last
// holder frees it) and unlocks.
void ecran_release_or_mark(mm_handle h);
