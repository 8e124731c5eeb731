// The generic screens' run-time records and entry points. A screen
// instance is one open use of a screen (an ECRAN record of the current
// schema set) on one data base: one memory handle of ECRAN.longueur bytes,
// zero-filled, whose blocks (header, one block per group, one value area
// per field of a type that owns one, the field classes' private data, one
// block per page and per control) lie at the offsets that the screen module
// computed from the screen tables when the schema set was loaded (TABLE,
// ELEMENT, PAGE and ITEM `offset`, ELEMENT `off_rubrique`).
//
// An instance is locked with pin while an address into it is held, so the
// pointers that the field classes receive stay valid; its lock count is its
// use count: code that may destroy an instance does so only when its own
// lock is the only one.
#pragma once

#include <cstdint>
#include <span>

#include "base/err.h"
#include "base/geo.h"
#include "base/mm.h"
#include "base/val.h"
#include "db/bd.h"
#include "platform/win.h"

// ---- Errors ------------------------------------------------------------------
constexpr err_code ECRAN_ERR_TABLES = 0x0900;    // 2304: a screen record is missing or inconsistent
constexpr err_code ECRAN_ERR_CHOICE = 0x0902;    // 2306: a value is not among a radio group's choices
constexpr err_code ECRAN_ERR_DECLINED = 0x0904;  // 2308: the user declined; the command writes nothing

// ---- Instance blocks -----------------------------------------------------------

// The creation parameter of a page dialog: its 12-byte user data (0, the
// instance's handle, the PAGE shown), the placement flags for fw_set_rect
// (bit 15: place at the reference rectangle's top-left corner) and the
// reference rectangle.
struct ecran_page_user_data {
  uint32_t zero;
  uint32_t instance;  // mm_handle
  uint32_t page;      // PAGE record
};
static_assert(sizeof(ecran_page_user_data) == 12, "a page dialog's user data is 12 bytes");

struct ecran_open_request {
  ecran_page_user_data user;
  uint16_t placement;
  geo_rect reference;
};

// The value of one field (a field of a type that owns a value area; the
// others share the spare area of the header).
struct ecran_value_area {
  uint32_t field;    // ELEMENT
  uint32_t type;     // TYPE of the field's attribute, 0 without attribute
  bd_value current;  // the value shown and edited
  bd_value saved;    // the value as last loaded from the data base
  uint8_t state;     // low nibble validity, high nibble changes
  uint8_t flags;     // ECRAN_VALUE_*
  mm_handle chosen;  // table of the occurrences the last attach-several chose, 0 none
};
// Nibble bits (validity and changes): the kinds of operation.
constexpr uint8_t ECRAN_KIND_ADD = 0x1, ECRAN_KIND_MODIFY_ONE = 0x2, ECRAN_KIND_MODIFY_MANY = 0x4,
                  ECRAN_KIND_SEARCH = 0x8;
constexpr uint8_t ECRAN_VALUE_LIST_FILLED = 0x01;  // a related list has been filled
constexpr uint8_t ECRAN_VALUE_MAY_RUN = 0x02;      // last check phase of an operation on the field
constexpr uint8_t ECRAN_VALUE_TYPED_KEY = 0x04;    // a key membership of the attribute names a type

// The header of an instance.
struct ecran_instance {
  uint32_t db;               // the data base instance current when it was built
  uint32_t ecran;            // its ECRAN record
  uint16_t flags;            // ECRAN_INST_*
  mm_handle own;             // its own handle (its entry in the open table)
  uint16_t owner;            // the window that owns the page dialogs
  uint16_t open_pages;       // page dialogs open
  uint32_t current_page;     // PAGE whose dialog last handled a message
  uint16_t current_dialog;   // that page's dialog window
  uint16_t reopen;           // a modal screen asked to switch pages
  ecran_open_request request;
  uint16_t pending_writes;   // operations that announced a write in the check phase
  uint16_t dead;             // destroyed while others held it: the last holder frees it
  ecran_value_area spare;    // shared by the fields whose type owns no value area
};
constexpr uint16_t ECRAN_INST_REFRESHING = 0x0001;  // between the two refresh passes

// One group's selection and state.
struct ecran_group_block {
  uint32_t group;      // TABLE
  bd_value null_occ;   // a NULL occurrence value
  int32_t count;       // 0 none, 1 one occurrence, more: the table
  bd_value one;        // the selected occurrence when count is 1
  mm_handle table;     // table of bd_value occurrence references when count > 1 (owned)
  uint16_t flags;      // ECRAN_GROUP_*
  bd_value operand;    // the occurrence an add or modify is writing
};
constexpr uint16_t ECRAN_GROUP_DELETED_SEEN = 0x0001;  // the selection holds deleted occurrences
constexpr uint16_t ECRAN_GROUP_VALID_SHIFT = 1;        // bits 1-4: validity
constexpr uint16_t ECRAN_GROUP_CHANGE_SHIFT = 5;       // bits 5-8: changes
constexpr uint16_t ECRAN_GROUP_MAY_RUN = 0x0200;       // bit 9: last check phase on the group
constexpr uint16_t ECRAN_GROUP_INITIAL = 0x001E;

// One page's dialog state. The page's dialog is open while flags bit 0 is
// set; dialog is its window.
struct ecran_page_block {
  uint32_t page;       // PAGE
  uint16_t flags;      // bit 0: the page's dialog is open
  uint16_t dialog;     // the page's dialog window
  mm_handle title;     // the page's title template (ecran_label_template), 0 none
};
constexpr uint16_t ECRAN_PAGE_OPEN = 0x0001;

// One control's state.
struct ecran_item_block {
  uint32_t item;                  // ITEM
  val_valid_car_proc valid_car;   // edit box, long text: the character check
  uint16_t sel_start, sel_end;    // edit box: the selection last accepted
  mm_handle label;                // label: its template (ecran_label_template), 0 none
  int32_t dc;                     // related list box: its dialog's drawing context
  int32_t left, right;            // list column header: its x range (world units of the dialog)
};

// ---- Opening screens -------------------------------------------------------------

// One group entry of ecran_open: the group's new selection, count 1 with
// the occurrence in `one`, more with a table of occurrence values in
// `table` (which the group then owns), 0 none.
struct ecran_group_entry {
  uint32_t group;  // TABLE
  int32_t count;
  bd_value one;
  mm_handle table;
};

// Opens a screen (or reuses the matching open instance) on page (0: the
// screen's first page) and sets the selections of the entries' groups;
// the instance's handle goes to *out.
void ecran_open(mm_handle *out, HWND owner, uint32_t screen, uint32_t page,
                std::span<const ecran_group_entry> entries);
// Nonzero when an open instance matches (and, with a page, that page's
// dialog is open); its handle goes to *out.
int ecran_find_open(mm_handle *out, uint32_t screen, uint32_t page, std::span<const ecran_group_entry> entries);

// The table (tab.h) of the handles (4 bytes each) of every open screen
// instance, in opening order; 0 before the screen module starts.
mm_handle ecran_open_instances();

// The first open instance of the screen whose key groups match the
// entries (an entry of count 1 for a key group must name its selected
// occurrence), 0 none.
mm_handle ecran_find_instance(uint32_t screen, std::span<const ecran_group_entry> entries);

// ---- Selections (on a locked instance) -------------------------------------------------

// Sets a group's selection (count 1: *one; more: table, which the group
// then owns; 0 none) and reloads its fields; returns
// ecran_update_commands' result.
int ecran_set_selection(ecran_instance *inst, uint32_t group, int32_t count, const bd_value *one, mm_handle table,
                        int16_t refresh);
void ecran_load_group(ecran_instance *inst, uint32_t group, int16_t refresh);
int ecran_update_commands(ecran_instance *inst, uint32_t group);
void ecran_update_field_commands(ecran_instance *inst, uint32_t field);

// Walks a group's selection: the single occurrence or the table in order.
struct ecran_sel_iter {
  const ecran_group_block *group = nullptr;
  int32_t next = 0;
  bd_value *out = nullptr;
};
void ecran_sel_iter_open(const ecran_group_block *g, ecran_sel_iter *it, bd_value *out);
int ecran_sel_iter_next(ecran_sel_iter *it);
void ecran_sel_iter_close(ecran_sel_iter *it);

// ---- Addressing a locked instance ----------------------------------------------------

inline uint8_t *ecran_bytes(ecran_instance *inst) { return reinterpret_cast<uint8_t *>(inst); }
ecran_group_block *ecran_group(ecran_instance *inst, uint32_t group);
ecran_value_area *ecran_value(ecran_instance *inst, uint32_t field);
void *ecran_private(ecran_instance *inst, uint32_t field);
ecran_page_block *ecran_page(ecran_instance *inst, uint32_t page);
ecran_item_block *ecran_item(ecran_instance *inst, uint32_t item);
