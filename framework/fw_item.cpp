// Dialog items by (dialog, id): texts with the quiet flag, string handles and
// value types, edit selections, check and radio groups, visibility,
// enabling, focus and item kinds.
#include "framework/fw_item.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "framework/fw_registry.h"
#include "platform/user.h"

namespace {

// Raises fw_quiet_change for its scope; cleared also while an error unwinds.
struct quiet_scope {
  // A plain flag, not a counter: scopes must not nest, or the end of the inner one would clear it
  // for the outer.
  quiet_scope() { fw_quiet_change = 1; }
  ~quiet_scope() { fw_quiet_change = 0; }
  // A copy would clear the flag when it ends, while the first scope is still running.
  quiet_scope(const quiet_scope &) = delete;
  quiet_scope &operator=(const quiet_scope &) = delete;
};

// The highest control id of the dialog's children (ids read as 16-bit
// unsigned, -1 controls left out), -1 when none.
int32_t highest_id(HWND dialog) {
  // Gives dlg_radio_group() an upper bound, so its search stops at the last real control instead
  // of trying all 16-bit ids.
  int32_t high = -1;
  for (HWND c = GetWindow(dialog, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
    int id = GetDlgCtrlID(c);
    if (id >= 0 && id < 0xFFFF) high = std::max<int32_t>(high, id);
  }
  return high;
}

bool has_group(HWND dialog, int id) {
  HWND h = GetDlgItem(dialog, id);
  return h && (GetWindowLong(h, GWL_STYLE) & WS_GROUP);
}

}  // namespace

// The common lookup of the item operations. A missing control raises here, so callers use the
// result without testing it.
HWND dlg_item(HWND dialog, int16_t id) {
  HWND h = GetDlgItem(dialog, id);
  if (!h) err_raise(FW_ERR_NO_DLG_ITEM);
  return h;
}

// ---- Texts -------------------------------------------------------------------------

void dlg_get_text(HWND dialog, int16_t id, char *buf, int16_t size) {
  HWND h = dlg_item(dialog, id);
  if (size <= 0) return;
  buf[0] = 0;
  // With a size of 1 there is room only for the terminator already written.
  if (size >= 2) GetWindowText(h, buf, size - 1);
}

void dlg_set_text(HWND dialog, int16_t id, const char *text) {
  HWND h = dlg_item(dialog, id);
  // Stays up during SetWindowText, because an edit control sends its change notification before
  // that call returns.
  quiet_scope quiet;
  SetWindowText(h, text ? text : "");
}

void dlg_get_text_handle(HWND dialog, int16_t id, int16_t flags, mm_handle *handle) {
  HWND h = dlg_item(dialog, id);
  // One byte more for the terminator; a control without text still gets a block of one byte.
  uint32_t size = uint32_t(std::max(GetWindowTextLength(h), 0)) + 1;
  // Bit 0 resizes the block the caller passes in; otherwise a new one is allocated and its handle
  // returned through the same parameter.
  if (flags & 1)
    mm_realloc(*handle, size, 0);
  else
    *handle = mm_alloc(1, size);
  char *p = static_cast<char *>(*mm_lock(*handle, 1));
  p[0] = 0;
  GetWindowText(h, p, int(size));
  mm_unlock(*handle, 1);
}

void dlg_set_text_handle(HWND dialog, int16_t id, mm_handle handle) {
  // Called only for its error, so a missing control raises before the block is locked.
  dlg_item(dialog, id);
  std::string text;
  if (handle) {
    const char *p = static_cast<const char *>(*mm_lock(handle, 1));
    // The length is bounded by the block, so a text that fills it without a terminator is still
    // read correctly. The copy lets the block be unlocked before the control's notifications run.
    text.assign(p, strnlen(p, mm_size(handle)));
    mm_unlock(handle, 0);
  }
  dlg_set_text(dialog, id, text.c_str());
}

void fw_get_window_text(HWND hwnd, char *buf, int16_t size) {
  if (size <= 0) return;
  buf[0] = 0;
  if (size >= 2) GetWindowText(hwnd, buf, size - 1);
}

void fw_set_window_text(HWND hwnd, const char *text) { SetWindowText(hwnd, text ? text : ""); }

void dlg_item_to_value(void *value, const val_type_procs *type, HWND dialog, int16_t id) {
  char buf[256];
  dlg_get_text(dialog, id, buf, sizeof buf);
  // Without a conversion procedure the value keeps its old contents.
  if (type && type->from_str) type->from_str(value, buf);
}

void dlg_value_to_item(HWND dialog, int16_t id, const void *value, const val_type_procs *type) {
  char buf[256] = "";
  // The procedure is given no size, so its text has to fit the 256 bytes including the terminator.
  if (type && type->to_str) type->to_str(buf, value);
  buf[sizeof buf - 1] = 0;
  dlg_set_text(dialog, id, buf);
}

// ---- Edit selection ------------------------------------------------------------------

void dlg_get_selection(HWND dialog, int16_t id, int16_t *start, int16_t *end) {
  HWND h = dlg_item(dialog, id);
  // The answer packs both positions: the start in the low word, the end in the high word.
  LRESULT r = SendMessage(h, EM_GETSEL, 0, 0);
  *start = int16_t(LOWORD(r));
  *end = int16_t(HIWORD(r));
}

void dlg_select_text(HWND dialog, int16_t id, int32_t sel) {
  HWND h = dlg_item(dialog, id);
  // The focus moves first, because the dialog manager selects the whole text of an edit it moves
  // to and would replace a selection set earlier.
  SendMessage(dialog, WM_NEXTDLGCTL, WPARAM(h), 1);
  uint16_t length = uint16_t(std::max(GetWindowTextLength(h), 0));
  // Limits the end to the text and the start to the end. With 5 characters, a request of 2 to
  // 65535 becomes 2 to 5, and one starting at 9 becomes an empty selection at 5.
  uint16_t end = std::min(HIWORD(sel), length);
  uint16_t start = std::min(LOWORD(sel), end);
  SendMessage(h, EM_SETSEL, 0, MAKELONG(start, end));
}

// ---- Check and radio buttons ---------------------------------------------------------

int16_t dlg_get_checked(HWND dialog, int16_t *out, int16_t first, int16_t last) {
  // Ids are read as unsigned in a wider counter, so the loop also ends when last is 0xFFFF.
  for (uint32_t i = uint16_t(first); i <= uint16_t(last); ++i) {
    HWND h = GetDlgItem(dialog, int(i));
    if (h && (SendMessage(h, BM_GETCHECK, 0, 0) & BST_CHECKED)) {
      *out = int16_t(i);
      return *out;
    }
  }
  // Reached when no button in the range is checked; out is not written then.
  err_raise(FW_ERR_NONE_CHECKED);
}

void dlg_check_one(HWND dialog, int16_t id, int16_t first, int16_t last) {
  // Raises before any other button is unchecked, so a wrong id leaves the group as it was.
  dlg_item(dialog, id);
  for (uint32_t i = uint16_t(first); i <= uint16_t(last); ++i)
    if (HWND h = GetDlgItem(dialog, int(i)))
      if (i != uint16_t(id)) SendMessage(h, BM_SETCHECK, BST_UNCHECKED, 0);
  SendMessage(GetDlgItem(dialog, id), BM_SETCHECK, BST_CHECKED, 0);
}

void dlg_radio_group(HWND dialog, int16_t id, int16_t *first, int16_t *last) {
  dlg_item(dialog, id);
  int lo = uint16_t(id);
  int low_existing = lo;
  // Walks down over gaps in the ids to the nearest control that starts a group. If there is none,
  // the lowest existing id is taken. The group goes by ids, not by the order of the windows.
  for (int i = lo; i >= 0; --i) {
    if (!GetDlgItem(dialog, i)) continue;
    low_existing = i;
    if (has_group(dialog, i)) break;
  }
  *first = int16_t(low_existing);
  int32_t high = highest_id(dialog);
  int hi = uint16_t(id);
  // Walks up until the next control that starts a group. With ids 10, 11, 12 and 20, where 10 and
  // 20 start groups, asking for 11 gives 10 to 12.
  for (int i = uint16_t(id) + 1; i <= high; ++i) {
    if (!GetDlgItem(dialog, i)) continue;
    if (has_group(dialog, i)) break;
    hi = i;
  }
  *last = int16_t(hi);
}

int16_t dlg_get_check(HWND dialog, int16_t id, int16_t *out) {
  *out = int16_t(SendMessage(dlg_item(dialog, id), BM_GETCHECK, 0, 0));
  return *out;
}

void dlg_set_check(HWND dialog, int16_t id, int16_t state) {
  SendMessage(dlg_item(dialog, id), BM_SETCHECK, WPARAM(uint16_t(state)), 0);
}

// ---- Visibility, enabling, focus --------------------------------------------------------

void dlg_show_item(HWND dialog, int16_t id, int16_t show) {
  // Shows the item without activating it.
  ShowWindow(dlg_item(dialog, id), show ? SW_SHOWNA : SW_HIDE);
}

int16_t dlg_is_item_shown(HWND dialog, int16_t id) {
  // Reads the item's own style, so an item counts as shown even while its dialog is hidden.
  return (GetWindowLong(dlg_item(dialog, id), GWL_STYLE) & WS_VISIBLE) ? 1 : 0;
}

void dlg_enable_item(HWND dialog, int16_t id, int16_t enable) {
  HWND h = dlg_item(dialog, id);
  // The focus moves to the next control first, as a disabled control that kept it would leave the
  // dialog without keyboard input.
  if (!enable && GetFocus() == h) SendMessage(dialog, WM_NEXTDLGCTL, 0, 0);
  EnableWindow(h, enable ? TRUE : FALSE);
}

int16_t dlg_is_item_enabled(HWND dialog, int16_t id) {
  return IsWindowEnabled(dlg_item(dialog, id)) ? 1 : 0;
}

void fw_enable_window(HWND hwnd, int16_t enable) { EnableWindow(hwnd, enable ? TRUE : FALSE); }

void dlg_focus_item(HWND dialog, int16_t id) {
  SendMessage(dialog, WM_NEXTDLGCTL, WPARAM(dlg_item(dialog, id)), 1);
}

int16_t dlg_get_focus_item(HWND hwnd, int16_t *out) {
  // While the dialog is the one recorded in fw_menu_dialog, the remembered focus window replaces
  // the current one.
  HWND f = (fw_menu_dialog && fw_menu_dialog == hwnd) ? fw_menu_dialog_focus : GetFocus();
  // Only a direct child counts; otherwise 0 is returned and out is left unchanged.
  if (!f || !IsWindow(f) || GetParent(f) != hwnd) return 0;
  *out = int16_t(GetDlgCtrlID(f));
  return 1;
}

// ---- Kinds ----------------------------------------------------------------------------

int16_t dlg_get_item_kind(HWND dialog, int16_t id, int16_t *out) {
  // A missing control or an unlisted class gives this kind instead of an error, so callers can use
  // it to test whether an item exists.
  int16_t kind = DLG_KIND_NONE;
  if (HWND h = GetDlgItem(dialog, id)) {
    LONG style = GetWindowLong(h, GWL_STYLE);
    switch (fw_control_class(h)) {
      case 1:
        // Button styles not listed here, such as group boxes, keep the kind "none".
        switch (style & BS_TYPEMASK) {
          case BS_CHECKBOX:
          case BS_AUTOCHECKBOX: kind = DLG_KIND_CHECKBOX; break;
          case BS_RADIOBUTTON:
          case BS_AUTORADIOBUTTON: kind = DLG_KIND_RADIO; break;
          case BS_PUSHBUTTON:
          case BS_DEFPUSHBUTTON: kind = DLG_KIND_PUSHBUTTON; break;
          default: break;
        }
        break;
      case 2: kind = (style & ES_MULTILINE) ? DLG_KIND_MULTILINE : DLG_KIND_EDIT; break;
      case 3: kind = DLG_KIND_LISTBOX; break;
      case 4: kind = DLG_KIND_STATIC; break;
      case -1: kind = DLG_KIND_PALETTE; break;
      case -2: kind = DLG_KIND_SURFACE; break;
      case -3: kind = DLG_KIND_DESSIN; break;
      case -4: kind = DLG_KIND_POPUP; break;
      case -5: kind = DLG_KIND_CASIER; break;
      default: break;
    }
  }
  *out = kind;
  return kind;
}
