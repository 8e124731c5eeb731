// POPUP dialog controls and their menus: the control's data block, binding a
// menu to a control (replacing a plain control by a POPUP control), the
// check mark of the bound menu, and the texts sent to a control as typed.
#include <algorithm>

#include "framework/fw_menu.h"
#include "framework/fw_registry.h"
#include "platform/user.h"

namespace {

// The control and its data block; 0x08C9 when the dialog has no such
// control.
HWND control_of(HWND dialog, int16_t item) {
  HWND h = GetDlgItem(dialog, item);
  // Raising here means that callers never get a null handle and use the result untested.
  if (!h) err_raise(FW_ERR_NO_DLG_ITEM);
  return h;
}

// The handle of the block sits in window long 0 of the control, where zero means no block yet.
// Reading a control that has none therefore creates one as a side effect.
mm_handle record_of(HWND control) {
  mm_handle rec = mm_handle(uint32_t(GetWindowLong(control, 0)));
  if (!rec) {
    // A POPUP control whose procedure made no block gets one here.
    menu_popup_record_create(control, 0);
    rec = mm_handle(uint32_t(GetWindowLong(control, 0)));
    if (!rec) err_raise(FW_ERR_NO_DLG_ITEM);
  }
  return rec;
}

// Returns a copy, so no pointer into the block outlives the lock. The second argument of mm_unlock
// is 0 after reading and 1 after writing.
popup_control_record read_record(mm_handle rec) {
  popup_control_record r = *static_cast<popup_control_record *>(*mm_lock(rec, 1));
  mm_unlock(rec, 0);
  return r;
}

void write_record(mm_handle rec, const popup_control_record &r) {
  *static_cast<popup_control_record *>(*mm_lock(rec, 1)) = r;
  mm_unlock(rec, 1);
}

}  // namespace

// The slot is overwritten without a look at its old value, so the control must have no block yet.
// The extra bytes follow the record and start as zero; the record starts with no menu and with -1
// for nothing checked.
void menu_popup_record_create(HWND control, uint16_t extra) {
  mm_handle rec = mm_alloc(1, uint32_t(sizeof(popup_control_record)) + extra);
  uint8_t *p = static_cast<uint8_t *>(*mm_lock(rec, 1));
  std::fill(p, p + sizeof(popup_control_record) + extra, uint8_t(0));
  *reinterpret_cast<popup_control_record *>(p) = popup_control_record{0, -1};
  mm_unlock(rec, 1);
  SetWindowLong(control, 0, LONG(rec));
}

void menu_popup_record_destroy(HWND control) {
  mm_handle rec = mm_handle(uint32_t(GetWindowLong(control, 0)));
  if (!rec) return;
  // Clearing the slot first makes a second call return at once and keeps the freed handle from
  // being found. The record is copied before mm_free because its menu is still needed afterwards.
  SetWindowLong(control, 0, 0);
  popup_control_record r = read_record(rec);
  mm_free(rec, 1);
  if (r.menu) menu_destroy(&r.menu);
}

// The control takes over the menu: binding another one or destroying the block destroys it. Only
// kind 2 uses checked; for other kinds the record keeps -1.
void menu_popup_bind(HWND dialog, int16_t item, int16_t kind, const HMENU *menu,
                     const char *caption, int16_t checked) {
  HWND h = control_of(dialog, item);
  if (fw_control_class(h) != -4) {
    RECT r{};
    GetWindowRect(h, &r);
    // GetWindowRect gives screen coordinates, but a child is created in the client coordinates of
    // its parent. Both must be read before the old control goes.
    POINT pt{r.left, r.top};
    ScreenToClient(dialog, &pt);
    DestroyWindow(h);
    // For a child window the menu argument carries the control id, so GetDlgItem finds the new
    // control under the same item.
    h = CreateWindow("POPUP", "", WS_CHILD | WS_VISIBLE | WS_GROUP, int(pt.x), int(pt.y),
                     int(r.right - r.left), int(r.bottom - r.top), dialog, HMENU(uint16_t(item)),
                     PF_PROGRAM_INSTANCE, nullptr);
    if (!h) err_raise(FW_ERR_NO_DLG_ITEM);
  }
  mm_handle rec = record_of(h);
  popup_control_record r = read_record(rec);
  // Binding the same menu again must not destroy it. For a different one the block is emptied
  // first, so it never names a menu that is being destroyed.
  if (r.menu && r.menu != *menu) {
    HMENU old = r.menu;
    r.menu = 0;
    write_record(rec, r);
    menu_destroy(&old);
  }
  r.menu = *menu;
  r.checked = -1;
  if (kind == 2) {
    r.checked = checked;
    if (checked != -1) CheckMenuItem(r.menu, UINT(uint16_t(checked)), MF_BYCOMMAND | MF_CHECKED);
  }
  write_record(rec, r);
  SendMessage(h, WM_SETTEXT, 0, LPARAM(caption ? caption : ""));
}

HMENU menu_popup_get_menu(HWND dialog, int16_t item, HMENU *out) {
  *out = read_record(record_of(control_of(dialog, item))).menu;
  return *out;
}

int16_t menu_popup_get_checked(HWND dialog, int16_t item, int16_t *out) {
  *out = read_record(record_of(control_of(dialog, item))).checked;
  return *out;
}

void menu_popup_set_checked(HWND dialog, int16_t item, int16_t id) {
  mm_handle rec = record_of(control_of(dialog, item));
  popup_control_record r = read_record(rec);
  // The old mark goes before the new one is set, so passing the id already checked leaves it
  // checked. Going from 5 to 8 clears 5 and marks 8; -1 only clears.
  if (r.menu && r.checked != -1)
    CheckMenuItem(r.menu, UINT(uint16_t(r.checked)), MF_BYCOMMAND | MF_UNCHECKED);
  r.checked = id;
  if (r.menu && id != -1) CheckMenuItem(r.menu, UINT(uint16_t(id)), MF_BYCOMMAND | MF_CHECKED);
  write_record(rec, r);
}

void dlg_send_get_text(HWND dialog, int16_t item, char *buf, int16_t size) {
  // Called only for its error when the item does not exist.
  control_of(dialog, item);
  // The buffer reads as an empty string if the control copies nothing; with a size of 0 or less it
  // is left untouched.
  if (size > 0) buf[0] = 0;
  SendDlgItemMessage(dialog, item, WM_GETTEXT, WPARAM(size), LPARAM(buf));
}

void dlg_send_text(HWND dialog, int16_t item, const char *text) {
  control_of(dialog, item);
  SendDlgItemMessage(dialog, item, WM_SETTEXT, 0, LPARAM(text));
}
