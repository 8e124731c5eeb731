// What other modules read of the generic screens: the table of open
// screen instances and the head of an instance. Each page of a screen has
// a page block inside its instance, at the offset its PAGE record gives: a
// 16-bit flags word (bit 0: the page's dialog is open) followed by the
// 16-bit window handle of that dialog.
#pragma once

#include <cstdint>

#include "base/mm.h"

// The head of a screen instance (one memory handle).
struct ecran_instance {
  uint32_t db;     // the data base instance that was current when it was built
  uint32_t ecran;  // its ECRAN record
};

// A page block inside an instance.
struct ecran_page_block {
  uint16_t flags;  // bit 0: the page's dialog is open
  uint16_t dialog; // the page's dialog window
};
constexpr uint16_t ECRAN_PAGE_OPEN = 0x0001;

// The table (tab.h) of the handles of every open screen instance, read
// only; 0 while there is none.
mm_handle ecran_open_instances();
