// Dialog items: control rectangles in the dialog's world units, partial
// invalidation, control fonts, edit commands on the focused control, text
// copies kept in the dialog's slots, and centred text output.
#include <algorithm>
#include <cstring>
#include <string>

#include "base/gfx_dc.h"
#include "base/gfx_draw.h"
#include "base/gfx_text.h"
#include "framework/fw_item.h"
#include "framework/fw_registry.h"
#include "platform/gdi.h"
#include "platform/user.h"

namespace {

// The control's rectangle in the dialog's client pixels.
RECT client_rect_of(HWND dialog, HWND control) {
  RECT r{};
  GetWindowRect(control, &r);
  POINT a{r.left, r.top}, b{r.right, r.bottom};
  ScreenToClient(dialog, &a);
  ScreenToClient(dialog, &b);
  return RECT{a.x, a.y, b.x, b.y};
}

// The dialog's drawing context (0x0816 for a window that is not a framework
// window).
int32_t context_of(HWND dialog) {
  int32_t dc = 0;
  fw_get_context(dialog, &dc);
  return dc;
}

// The text of a string handle.
std::string text_of(mm_handle h) {
  // The search for the NUL stops at the block's size, so a block without one is not read past its
  // end.
  const char *p = static_cast<const char *>(*mm_lock(h, 1));
  std::string s(p, strnlen(p, mm_size(h)));
  mm_unlock(h, 0);
  return s;
}

// The control's text as dlg_get_text reads it with a buffer of 256.
std::string item_text(HWND dialog, int16_t id) {
  char buf[256];
  dlg_get_text(dialog, id, buf, sizeof buf);
  return buf;
}

}  // namespace

void dlg_get_item_rect(HWND dialog, int16_t id, geo_rect *out) {
  HWND h = dlg_item(dialog, id);
  RECT r = client_rect_of(dialog, h);
  // GetWindowRect gives edges one past the last pixel: a control covering pixels 10 to 89 reports
  // 10 and 90, and 89 goes into the conversion. dlg_set_item_rect adds the 1 back.
  r.right -= 1;
  r.bottom -= 1;
  gfx_dc_lock dc(context_of(dialog));
  gfx_rect_from_device(dc.dc, out, &r);
}

void dlg_set_item_rect(HWND dialog, int16_t id, const geo_rect *rect) {
  HWND h = dlg_item(dialog, id);
  RECT r{};
  {
    // The inner block ends the lock before MoveWindow, which sends messages to the control and
    // repaints it.
    gfx_dc_lock dc(context_of(dialog));
    gfx_rect_to_device(dc.dc, rect, &r);
  }
  r.right += 1;
  r.bottom += 1;
  MoveWindow(h, int(r.left), int(r.top), int(r.right - r.left), int(r.bottom - r.top), TRUE);
}

void dlg_invalidate_item(HWND dialog, int16_t id, const geo_rect *rect) {
  HWND h = dlg_item(dialog, id);
  if (!rect) {
    InvalidateRect(h, nullptr, TRUE);
    return;
  }
  RECT r{};
  {
    gfx_dc_lock dc(context_of(dialog));
    gfx_rect_to_device(dc.dc, rect, &r);
  }
  // Dialog client pixels -> the control's client pixels.
  POINT origin{0, 0};
  // The control's client origin, not its window corner, is the reference, so a border is accounted
  // for. With the origin at (20, 50) in the dialog, a left edge of 30 becomes 10.
  ClientToScreen(h, &origin);
  ScreenToClient(dialog, &origin);
  OffsetRect(&r, -int(origin.x), -int(origin.y));
  r.right += 1;
  r.bottom += 1;
  InvalidateRect(h, &r, TRUE);
}

void dlg_set_item_font(HWND dialog, int16_t id, const gfx_font *font) {
  HWND h = dlg_item(dialog, id);
  LOGFONT lf{};
  gfx_font_logfont(font, 0, gfx_screen_scale.device_y, &lf);
  HFONT f = CreateFontIndirect(&lf);
  // The old font has to be asked for before WM_SETFONT replaces it.
  HGDIOBJ old = HGDIOBJ(SendMessage(h, WM_GETFONT, 0, 0));
  SendMessage(h, WM_SETFONT, WPARAM(f), TRUE);
  HGDIOBJ shared = HGDIOBJ(SendMessage(dialog, WM_GETFONT, 0, 0));
  // Deleted only after the control has let go of it. The dialog's font may serve other controls
  // too, so it stays.
  if (old && old != shared && old != f) DeleteObject(old);
}

// ---- Edit commands ------------------------------------------------------------------------

void dlg_edit_command(int16_t, int16_t command) {
  // In the order of dlg_edit_cmd, so command - 1 is the index: DLG_EDIT_CUT (1) takes entry 0,
  // DLG_EDIT_UNDO (5) entry 4.
  static const UINT messages[] = {WM_CUT, WM_PASTE, WM_COPY, WM_CLEAR, EM_UNDO};
  if (command < 1 || command > 5) return;
  if (HWND f = GetFocus()) SendMessage(f, messages[command - 1], 0, 0);
}

int16_t dlg_can_edit_command(int16_t, int16_t command) {
  // The remembered control may have been destroyed since, hence the IsWindow test.
  HWND f = fw_menu_dialog ? fw_menu_dialog_focus : GetFocus();
  if (!f || !IsWindow(f) || fw_control_class(f) != 2) return 0;
  switch (command) {
    case DLG_EDIT_CUT:
    case DLG_EDIT_COPY:
    case DLG_EDIT_CLEAR: {
      // The low word is the start and the high word the end: 3 and 7 is a selection, 5 and 5 just
      // a caret.
      LRESULT sel = SendMessage(f, EM_GETSEL, 0, 0);
      return LOWORD(sel) != HIWORD(sel) ? 1 : 0;
    }
    case DLG_EDIT_PASTE: return IsClipboardFormatAvailable(CF_TEXT) ? 1 : 0;
    case DLG_EDIT_UNDO: return SendMessage(f, EM_CANUNDO, 0, 0) ? 1 : 0;
    default: return 0;
  }
}

// ---- Text copies in slots -----------------------------------------------------------------

void dlg_store_item_text(HWND dialog, int16_t id) {
  // Called for its check alone: a missing control raises before any slot is touched.
  dlg_item(dialog, id);
  int32_t old = 0;
  fw_get_slot(dialog, id, &old);
  std::string text = item_text(dialog, id);
  if (old) {
    // The slot is emptied before the handle is freed, so an error raised by the allocation below
    // leaves no freed handle in it.
    int32_t none = 0;
    fw_set_slot(dialog, id, &none);
    mm_free(mm_handle(old), 1);
  }
  mm_handle h = mm_alloc(1, uint32_t(text.size() + 1));
  std::memcpy(*mm_lock(h, 1), text.c_str(), text.size() + 1);
  mm_unlock(h, 1);
  int32_t value = int32_t(h);
  fw_set_slot(dialog, id, &value);
}

int16_t dlg_item_text_unchanged(HWND dialog, int16_t id) {
  dlg_item(dialog, id);
  int32_t copy = 0;
  fw_get_slot(dialog, id, &copy);
  // An empty text is still stored as a block of one byte, so a zero slot means that nothing was
  // stored.
  if (!copy) err_raise(FW_ERR_NO_TEXT_COPY);
  // Both sides were read through the same 256-byte buffer, so a long text is cut at the same place
  // in each.
  return item_text(dialog, id) == text_of(mm_handle(copy)) ? 1 : 0;
}

void dlg_restore_item_text(HWND dialog, int16_t id) {
  dlg_item(dialog, id);
  int32_t copy = 0;
  fw_get_slot(dialog, id, &copy);
  // text_of returns its own string, so the handle is already unlocked while dlg_set_text runs.
  if (copy) dlg_set_text(dialog, id, text_of(mm_handle(copy)).c_str());
}

void dlg_free_item_text(HWND dialog, int16_t id) {
  dlg_item(dialog, id);
  int32_t copy = 0;
  fw_get_slot(dialog, id, &copy);
  int32_t none = 0;
  fw_set_slot(dialog, id, &none);
  if (copy) mm_free(mm_handle(copy), 1);
}

// ---- Text output --------------------------------------------------------------------------

void gfx_text_out_centred(int32_t context, const char *text, const geo_rect *r) {
  int16_t n = int16_t(std::min<size_t>(std::strlen(text), 32767));
  geo_point size{0, 0};
  gfx_text_measure(context, text, n, &size, GFX_TEXT_ZOOMED);
  int32_t width = r->x_max - r->x_min;
  int32_t y = 0;
  {
    gfx_dc_lock dc(context);
    // Only x is computed here; the baseline is read back because gfx_move_to sets both
    // coordinates.
    y = dc->position.y;
  }
  int32_t x = r->x_min;
  // With r from 100 to 300 and a text 120 wide, x is 100 + (200 - 120) / 2 = 140. A text of 200 or
  // more starts at 100.
  if (size.x < width) x += (width - size.x) / 2;
  gfx_move_to(context, x, y);
  // The ellipsis works in the font's own (unzoomed) units.
  geo_point room{width, 0};
  gfx_size_zoom(context, &room);
  gfx_text_out_ellipsis(context, text, n, room.x);
}
