// Window records: creation with their header, user data and slots, and the
// growth of a dialog's slots.
#include <cstring>

#include "framework/fw_record.h"

uint16_t fw_header_size(int16_t kind) {
  return kind == FW_KIND_DOCUMENT ? uint16_t(sizeof(fw_document_record))
                                  : uint16_t(sizeof(fw_window_record));
}

mm_handle fw_record_create(int16_t kind, int16_t mode, HWND parent, fw_handler handler,
                           uint16_t user_size, intptr_t param, uint16_t highest_slot) {
  uint16_t header = fw_header_size(kind);
  // The block holds header, user data and slots, in that order. Slots are numbered from 0 to
  // highest_slot inclusive, hence the + 1: a highest slot of 15 takes 64 bytes.
  uint32_t size = uint32_t(header) + user_size + 4u * (uint32_t(highest_slot) + 1);
  mm_handle h = mm_alloc(1, size);
  fw_record_lock r(h);
  std::memset(r.bytes(), 0, size);
  r->kind = kind;
  r->mode = mode;
  r->parent = parent;
  r->handler = handler;
  r->user_size = user_size;
  r->param = param;
  r->header_size = header;
  r->slots_offset = uint16_t(header + user_size);
  r->highest_slot = highest_slot;
  // Set after the clearing, which would otherwise leave 0 as the escape id.
  r->escape_id = -1;
  return h;
}

void fw_record_set_slots(mm_handle h, uint16_t highest) {
  uint32_t old_size = mm_size(h), new_size;
  {
    fw_record_lock r(h);
    new_size = uint32_t(r->slots_offset) + 4u * (uint32_t(highest) + 1);
  }
  // The lock above ends before this call because resizing may move the block; it is then locked
  // anew.
  mm_realloc(h, new_size, 0);
  fw_record_lock r(h);
  // Only the added tail is cleared, so existing slots keep their values.
  if (new_size > old_size) std::memset(r.bytes() + old_size, 0, new_size - old_size);
  r->highest_slot = highest;
}

void fw_record_free(mm_handle h) { mm_free(h, 0); }
