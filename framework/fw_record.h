// Window records and the framework's small maps.
//
// Every framework window (desktop frame, dialog, document window, palette
// dialog) has a fw_window_record in one memory handle: a fixed header (the
// document header for document windows), then the caller's user data, then
// (highest slot + 1) 32-bit slots. Offsets inside the block are those of the
// structs below (offsetof); the header size and the slots offset stored in
// the record say where user data and slots begin.
//
// fw_map: a map from a 16-bit key to a 32-bit value in one memory block that
// stays locked (unpinned) for its life, reached through its lock cell. Its
// entries form a circular list, most recently used first: every lookup moves
// the entry found to the front; removed entries keep their place with key 0
// and are reused; when no free entry is left the map grows by its initial
// count at once.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/err.h"
#include "base/gfx_font.h"
#include "base/mm.h"
#include "framework/fw_message.h"
#include "platform/win.h"

// ---- Error codes (module byte 0x08) -------------------------------------------
constexpr err_code FW_ERR_USER_DATA_WRITE = 0x0804;  // user data write out of bounds
constexpr err_code FW_ERR_USER_DATA_READ = 0x0805;   // user data read out of bounds
constexpr err_code FW_ERR_MODAL = 0x0808;            // non-modal dialog while modal; > 100 ids
constexpr err_code FW_ERR_NOT_FRAMEWORK = 0x0816;    // not a framework window
constexpr err_code FW_ERR_SLOT_WRITE = 0x0864;       // slot write beyond the highest slot
constexpr err_code FW_ERR_SLOT_READ = 0x0865;        // slot read beyond the highest slot
constexpr err_code FW_ERR_NO_TARGET = 0x086E;        // centre or cascade without a target
constexpr err_code FW_ERR_NO_PARENT = 0x0876;        // relay to a missing parent
constexpr err_code FW_ERR_TOO_MANY_WINDOWS = 0x08C8; // window limit

// ---- Kinds and modes ------------------------------------------------------------
enum fw_kind : int16_t {
  FW_KIND_DESKTOP = 1,
  FW_KIND_DIALOG = 2,
  FW_KIND_DOCUMENT = 3,
  FW_KIND_PALETTE = 4,
};

enum fw_dialog_mode : int16_t {
  FW_MODE_MODELESS = 0,
  FW_MODE_MODAL = 1,
  FW_MODE_EXCLUSIVE = 2,
  FW_MODE_PALETTE = 4,
};

// Record flags.
constexpr uint8_t FW_FLAG_CLOSING = 0x01;      // being closed: moves, sizes, activations unreported
constexpr uint8_t FW_FLAG_SETTING_BARS = 0x02; // the framework is setting the scroll bars
constexpr uint8_t FW_FLAG_KEPT_HIDDEN = 0x04;  // hidden by fw_show

// One logical scroll bar of a document window, in world units.
struct fw_scroll_state {
  int32_t minimum;
  int32_t maximum;
  int32_t position;
  int32_t spare;
};

// The common header.
struct fw_window_record {
  int16_t kind;            // fw_kind
  int16_t mode;            // fw_dialog_mode; 0 for windows that are not dialogs
  HWND parent;             // framework parent, 0 none
  mm_handle children;      // table of HWND, most recent first
  fw_handler handler;
  uint16_t user_size;      // bytes of user data
  intptr_t param;          // creation parameter (FM_CREER's params)
  int32_t dc;              // the window's gfx_dc handle
  int16_t template_id;     // DIALOG resource id (dialogs)
  uint16_t header_size;    // where the user data begins
  uint16_t slots_offset;   // header_size + user_size
  uint16_t highest_slot;   // slots 0..highest_slot exist
  HGLOBAL template_copy;   // dialog template copied without its font, 0 none
  int16_t escape_id;       // control id that Escape triggers, -1 none
  int16_t item_height;     // item height of owner-drawn lists (pixels)
  uint8_t flags;           // FW_FLAG_*
};

// The header of a document window.
struct fw_document_record {
  fw_window_record common;
  fw_scroll_state bars[2];  // bar 1 horizontal, bar 2 vertical
  gfx_font editor_font;     // the in-place text editor's font
};

// The header size of a kind (the document header for kind 3).
uint16_t fw_header_size(int16_t kind);

// A new zero-filled record with its header filled from the arguments
// (children 0, escape id -1, user data and slots 0). Raises the memory
// manager's errors. The caller owns the handle until the window procedure
// enters it in fw_window_map.
mm_handle fw_record_create(int16_t kind, int16_t mode, HWND parent, fw_handler handler,
                           uint16_t user_size, intptr_t param, uint16_t highest_slot);

// Gives the record slots 0..highest (new slots 0, existing ones kept).
void fw_record_set_slots(mm_handle rec, uint16_t highest);

// Frees a record (its children table must already be gone).
void fw_record_free(mm_handle rec);

// The record locked with pin for the life of the object; unlocked as
// modified. Never keep one across a call that may free the record (a
// framework message: its handler may close the window).
class fw_record_lock {
 public:
  explicit fw_record_lock(mm_handle h)
      : h_(h), r_(static_cast<fw_window_record *>(*mm_lock(h, 1))) {}
  ~fw_record_lock() { mm_unlock(h_, 1); }
  fw_record_lock(const fw_record_lock &) = delete;
  fw_record_lock &operator=(const fw_record_lock &) = delete;
  fw_window_record *operator->() const { return r_; }
  fw_window_record *get() const { return r_; }
  uint8_t *bytes() const { return reinterpret_cast<uint8_t *>(r_); }

 private:
  mm_handle h_;
  fw_window_record *r_;
};

// A memory block the framework keeps as a T (a dialog's state, a control's
// record), locked with pin for the life of the object; unlocked as
// modified.
template <class T>
class fw_block_lock {
 public:
  explicit fw_block_lock(mm_handle h) : h_(h), p_(static_cast<T *>(*mm_lock(h, 1))) {}
  ~fw_block_lock() { mm_unlock(h_, 1); }
  fw_block_lock(const fw_block_lock &) = delete;
  fw_block_lock &operator=(const fw_block_lock &) = delete;
  T *operator->() const { return p_; }
  T &operator*() const { return *p_; }
  T *get() const { return p_; }

 private:
  mm_handle h_;
  T *p_;
};

// ---- fw_map ---------------------------------------------------------------------

// A map: the lock cell of its block.
typedef void **fw_map;

// A map with n free entries (and one more); n >= 1.
fw_map fw_map_create(uint16_t n);
// Frees the map's block (forced: it is locked) and sets *map to null.
void fw_map_free(fw_map *map);
// Key -1: the first entry with a nonzero key, result its key. Key 0: a free
// entry, result 1. Other keys: result the value. 0 when nothing matches. The
// entry found becomes the most recently used.
uint32_t fw_map_lookup(fw_map map, int16_t key);
// Enters key with value in a free entry, growing the map when needed.
void fw_map_insert(fw_map map, int16_t key, uint32_t value);
// Removes key; returns its value (0 when absent).
uint32_t fw_map_remove(fw_map map, int16_t key);
// Entries in the map (free ones included), for tests.
uint32_t fw_map_capacity(fw_map map);
