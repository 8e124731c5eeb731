// The message box as one of our dialogs: an icon, the text broken into
// lines, and the buttons of the box type, laid out from the text's size in
// the system font; Escape answers Cancel where the box has one (OK for a
// box with OK alone).
#include <algorithm>
#include <utility>
#include <vector>

#include "platform/ctl_internal.h"

namespace {


// Lives on msgbox_dialog's stack and reaches box_proc by pointer, which works because the dialog
// is modal and ends before that function returns.
struct box_info {
  UINT style;
  int escape;  // the answer of Escape, 0 when Escape does nothing
  int def;     // the default button's id
};

// WM_INITDIALOG brings the box_info in lp and keeps it in DWL_USER, where later messages find it;
// until then the null test on info holds commands back.
BOOL box_proc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
  auto *info = reinterpret_cast<box_info *>(GetWindowLongPtr(h, DWL_USER));
  if (m == WM_INITDIALOG) {
    SetWindowLongPtr(h, DWL_USER, lp);
    info = reinterpret_cast<box_info *>(lp);
    SetFocus(GetDlgItem(h, info->def));
    // FALSE tells the dialog manager that the focus is already set; TRUE would let it move the
    // focus to the first tab stop.
    return FALSE;
  }
  if (m == WM_COMMAND && info) {
    int id = int(wp);
    // With no Cancel button, IDCANCEL becomes the escape answer: IDOK in an OK box, 0 in a Yes/No
    // box, which then stays open.
    if (id == IDCANCEL && !GetDlgItem(h, IDCANCEL)) id = info->escape;
    if (id && GetDlgItem(h, id)) EndDialog(h, id);
    return TRUE;
  }
  return FALSE;
}

void put8(std::vector<uint8_t> &b, int v) { b.push_back(uint8_t(v)); }
// Low byte first, so 0x1234 is stored as 34 12.
void put16(std::vector<uint8_t> &b, int v) {
  put8(b, v & 0xFF);
  put8(b, (v >> 8) & 0xFF);
}
void put32(std::vector<uint8_t> &b, DWORD v) {
  put16(b, int(v & 0xFFFF));
  put16(b, int(v >> 16));
}
void put_str(std::vector<uint8_t> &b, const std::string &s) {
  for (char c : s) put8(b, uint8_t(c));
  put8(b, 0);
}

}  // namespace

// Writes the packed Win16 header: style at bytes 0-3, item count at 4, x at 5, y at 7, cx at 9, cy
// at 11, then empty menu and class names and the caption. item and centre_on_screen patch these
// offsets, so the order must not change.
pf::dlg_template::dlg_template(DWORD style, int x, int y, int cx, int cy, const std::string &caption) {
  put32(bytes, style);
  put8(bytes, 0);
  put16(bytes, x);
  put16(bytes, y);
  put16(bytes, cx);
  put16(bytes, cy);
  put8(bytes, 0);
  put8(bytes, 0);
  put_str(bytes, caption);
}

void pf::dlg_template::item(int x, int y, int cx, int cy, int id, DWORD style, int cls,
                            const std::string &text) {
  // The count in the header has to match the records appended; being one byte, it holds at most
  // 255 items.
  ++bytes[4];
  put16(bytes, x);
  put16(bytes, y);
  put16(bytes, cx);
  put16(bytes, cy);
  put16(bytes, id);
  put32(bytes, style | WS_CHILD | WS_VISIBLE);
  put8(bytes, cls);
  put_str(bytes, text);
  put8(bytes, 0);
}

// Reads the size back from the header and overwrites x and y. With base units 8 x 16, a 200 x 100
// box is 400 x 200 pixels; on a 640 x 480 screen it starts at pixel (120, 140), stored as units
// (60, 70). A box larger than the screen starts at 0.
void pf::dlg_template::centre_on_screen() {
  LONG units = GetDialogBaseUnits();
  int ux = LOWORD(units), uy = HIWORD(units);
  int cx = bytes[9] | (bytes[10] << 8), cy = bytes[11] | (bytes[12] << 8);
  int w = cx * ux / 4, h = cy * uy / 8;
  int sx = (GetSystemMetrics(SM_CXSCREEN) - w) / 2, sy = (GetSystemMetrics(SM_CYSCREEN) - h) / 2;
  int px = std::max(0, sx) * 4 / ux, py = std::max(0, sy) * 8 / uy;
  bytes[5] = uint8_t(px & 0xFF);
  bytes[6] = uint8_t(px >> 8);
  bytes[7] = uint8_t(py & 0xFF);
  bytes[8] = uint8_t(py >> 8);
  bytes[0] |= DS_ABSALIGN;
}


// The order is both the left-to-right order on screen and the index the MB_DEFBUTTON bits select;
// the list is never empty.
std::vector<std::pair<int, const char *>> pf::msgbox_buttons(UINT style) {
  switch (style & MB_TYPEMASK) {
    case MB_OKCANCEL: return {{IDOK, "OK"}, {IDCANCEL, "Cancel"}};
    case MB_ABORTRETRYIGNORE: return {{IDABORT, "&Abort"}, {IDRETRY, "&Retry"}, {IDIGNORE, "&Ignore"}};
    case MB_YESNOCANCEL: return {{IDYES, "&Yes"}, {IDNO, "&No"}, {IDCANCEL, "Cancel"}};
    case MB_YESNO: return {{IDYES, "&Yes"}, {IDNO, "&No"}};
    case MB_RETRYCANCEL: return {{IDRETRY, "&Retry"}, {IDCANCEL, "Cancel"}};
    default: return {{IDOK, "OK"}};
  }
}

int pf::msgbox_dialog(HWND owner, LPCSTR text, LPCSTR caption, UINT style) {
  std::string body = text ? text : "";
  auto buttons = msgbox_buttons(style);
  box_info info{style, 0, buttons[0].first};
  // MB_DEFBUTTON2 is 0x100, giving k = 1. An index past the last button, such as the third of a
  // Yes/No box, leaves the first as default.
  size_t k = (style & MB_DEFMASK) >> 8;
  if (k < buttons.size()) info.def = buttons[k].first;
  for (auto &b : buttons)
    if (b.first == IDCANCEL) info.escape = IDCANCEL;
  if (buttons.size() == 1 && buttons[0].first == IDOK) info.escape = IDOK;

  // Layout in dialog units of the system font (4 x 8 units per character).
  LONG units = GetDialogBaseUnits();
  int ux = LOWORD(units), uy = HIWORD(units);
  int icon_id = 0;
  switch (style & MB_ICONMASK) {
    case MB_ICONHAND: icon_id = 32513; break;
    case MB_ICONQUESTION: icon_id = 32514; break;
    case MB_ICONEXCLAMATION: icon_id = 32515; break;
    case MB_ICONASTERISK: icon_id = 32516; break;
    default: break;
  }
  HDC dc = CreateCompatibleDC(0);
  HGDIOBJ old = SelectObject(dc, GetStockObject(SYSTEM_FONT));
  int max_w = GetSystemMetrics(SM_CXSCREEN) * 2 / 3;
  std::vector<std::string> lines = ctl_wrap_lines(dc, body, max_w);
  int text_w = 0;
  for (auto &l : lines) {
    SIZE sz{};
    GetTextExtentPoint(dc, l.c_str(), int(l.size()), &sz);
    text_w = std::max(text_w, int(sz.cx));
  }
  SelectObject(dc, old);
  DeleteDC(dc);
  // Rounded up so that the control is not narrower than its longest line, plus one character's
  // width to spare: 201 pixels at ux = 8 give 101 + 4 = 105 units.
  int tw = (text_w * 4 + ux - 1) / ux + 4;
  int th = int(lines.size()) * 8;
  int icon = icon_id ? (32 * 4 + ux - 1) / ux : 0;
  int icon_h = icon_id ? (32 * 8 + uy - 1) / uy : 0;
  int left = 8 + (icon ? icon + 8 : 0);
  int nb = int(buttons.size());
  int bw = 40, bh = 14, gap = 8;
  int buttons_w = nb * bw + (nb - 1) * gap;
  // The wider of text and button row decides: three buttons need 3 * 40 + 2 * 8 = 136 units, 152
  // with margins.
  int cx = std::max(left + tw + 8, buttons_w + 16);
  int body_h = std::max(th, icon_h);
  int cy = 8 + body_h + 8 + bh + 8;

  dlg_template t(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | WS_VISIBLE, 0, 0, cx, cy,
                 caption ? caption : "Error");
  if (icon_id) t.item(8, 8, 0, 0, 0xFFFF, SS_ICON, 0x82, "#" + std::to_string(icon_id));
  // The control gets the unbroken body and wraps it itself, so th relies on its breaks matching
  // ctl_wrap_lines. Text shorter than the icon is centred beside it.
  t.item(left, 8 + (body_h - th) / 2, tw, th, 0xFFFF, SS_LEFT | SS_NOPREFIX, 0x82, body);
  int bx = (cx - buttons_w) / 2;
  for (auto &b : buttons) {
    DWORD bs = WS_TABSTOP | (b.first == info.def ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON);
    if (&b == &buttons.front()) bs |= WS_GROUP;
    t.item(bx, cy - 8 - bh, bw, bh, b.first, bs, 0x80, b.second);
    bx += bw + gap;
  }
  // Centred on the screen: DS_ABSALIGN keeps the position screen relative.
  t.centre_on_screen();
  int r = DialogBoxIndirectParam(0, t.bytes.data(), owner, box_proc, LPARAM(&info));
  // A result of 0 or less means no button answered; the caller then gets the Escape answer, or the
  // default button where there is none.
  return r > 0 ? r : info.escape ? info.escape : info.def;
}
