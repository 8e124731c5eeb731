// Shared parts of the standard controls: notification, fonts, mnemonics,
// Qt style painting over a DC's pixels, and the registration of the
// built-in control and dialog classes.
#include <QApplication>
#include <QStyle>

#include <cctype>
#include <map>

#include "platform/ctl_internal.h"
#include "platform/gdi_internal.h"
#include "platform/pf_internal.h"
#include "platform/user_internal.h"

// Gives the control procedures their common tools and registers them, with the dialog procedure,
// as built-in window classes. A control's paint code prepares the DC with default font and
// colours, then asks the parent for a brush through WM_CTLCOLOR, and only then reads the text
// colour back. The style painter draws on the same pixels as the DC.
LRESULT pf_button_proc(HWND, UINT, WPARAM, LPARAM);
LRESULT pf_static_proc(HWND, UINT, WPARAM, LPARAM);
LRESULT pf_edit_proc(HWND, UINT, WPARAM, LPARAM);
LRESULT pf_listbox_proc(HWND, UINT, WPARAM, LPARAM);

namespace pf {

// The parent's handler has run by the time this returns and may have destroyed the control, so
// callers must check before touching it again.
void ctl_notify(HWND ctl, WORD code) {
  HWND parent = GetParent(ctl);
  if (!parent) return;
  // The low word carries the control's handle, the high word the code.
  SendMessage(parent, WM_COMMAND, WPARAM(GetDlgCtrlID(ctl)), LPARAM(MAKELONG(ctl, code)));
}

HFONT ctl_font_or_system(HFONT f) { return f ? f : HFONT(GetStockObject(SYSTEM_FONT)); }

// An ampersand is dropped and the character after it kept unread: "&Save" gives "Save", "A && B"
// gives "A & B". A lone one at the end vanishes.
std::string ctl_strip_mnemonic(const std::string &text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '&' && i + 1 < text.size()) ++i;
    else if (text[i] == '&') continue;
    out += text[i];
  }
  return out;
}

// Skips doubled ampersands, so "R&&D &List" gives 'L'; 0 means no mnemonic.
char ctl_mnemonic(const std::string &text) {
  for (size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != '&') continue;
    if (text[i + 1] == '&') {
      ++i;
      continue;
    }
    return char(toupper(uint8_t(text[i + 1])));
  }
  return 0;
}

void ctl_prepare_dc(HDC dc, HFONT font) {
  SelectObject(dc, ctl_font_or_system(font));
  SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
  SetBkMode(dc, TRANSPARENT);
}

QStyle *ctl_style() {
  pf_qt_app();
  return QApplication::style();
}

style_painter::style_painter(HDC dc) {
  gdi_dc *d = gdi_dc_of(dc);
  if (!d) return;
  QImage *img = dc_image(d);
  if (!img || img->isNull()) return;
  QRegion clip = dc_device_clip(d);
  p_ = std::make_unique<QPainter>(img);
  // Set before the translation, since the clip is in device coordinates and would otherwise be
  // shifted by the origin.
  p_->setClipRegion(clip);
  p_->translate(d->origin);
}

style_painter::~style_painter() {
  if (p_) p_->end();
}

bool register_standard_controls() {
  static bool done = false;
  if (done) return true;
  done = true;
  struct entry {
    const char *name;
    WNDPROC proc;
    UINT style;
    int brush;
    LPCSTR cursor;
  };
  // Brushes are a system colour index plus one; 0 gives the class no background.
  const entry list[] = {
      {"Button", pf_button_proc, CS_DBLCLKS | CS_PARENTDC, 0, IDC_ARROW},
      {"Static", pf_static_proc, CS_PARENTDC, 0, IDC_ARROW},
      {"Edit", pf_edit_proc, CS_DBLCLKS | CS_PARENTDC, COLOR_WINDOW + 1, IDC_IBEAM},
      {"ListBox", pf_listbox_proc, CS_DBLCLKS | CS_PARENTDC, COLOR_WINDOW + 1, IDC_ARROW},
      {"#32770", DefDlgProc, CS_SAVEBITS, COLOR_WINDOW + 1, IDC_ARROW},
  };
  for (const entry &e : list) {
    WNDCLASS wc{};
    wc.style = e.style;
    wc.lpfnWndProc = e.proc;
    wc.cbWndExtra = std::string(e.name) == "#32770" ? DLGWINDOWEXTRA : 0;
    wc.hbrBackground = HBRUSH(e.brush);
    wc.lpszClassName = e.name;
    // The cursor is looked up by the class procedures' WM_SETCURSOR when
    // the class has none; system cursors need no instance.
    wc.hCursor = 0;
    register_builtin_class(wc);
  }
  return true;
}

HBRUSH ctl_sys_brush(int color) {
  static std::map<int, HBRUSH> cache;
  COLORREF c = GetSysColor(color);
  HBRUSH &b = cache[color];
  gdi_object *o = gdi_obj(b, GDI_BRUSH);
  // The cached brush is reused only while it is still a live solid brush of the current system
  // colour. Callers must not delete it.
  if (!o || o->brush.lbColor != c || o->brush.lbStyle != BS_SOLID) b = CreateSolidBrush(c);
  return b;
}

COLORREF ctl_text_color(HDC dc) {
  gdi_dc *d = gdi_dc_of(dc);
  return d ? d->st.text_color : RGB(0, 0, 0);
}

HBRUSH ctl_color(HWND ctl, HDC dc, int type) {
  // Defaults go in before the message so that the parent's own colours win.
  SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
  SetBkColor(dc, GetSysColor(COLOR_WINDOW));
  HWND to = GetParent(ctl);
  if (!to) to = ctl;
  LRESULT r = SendMessage(to, WM_CTLCOLOR, WPARAM(dc), LPARAM(MAKELONG(ctl, type)));
  HBRUSH b = HBRUSH(r);
  // An answer that is not a real brush falls back to the window colour.
  if (!b || !gdi_obj(b, GDI_BRUSH)) b = ctl_sys_brush(COLOR_WINDOW);
  return b;
}

void ctl_erase_window_color(HWND h, HDC dc) {
  RECT rc;
  GetClientRect(h, &rc);
  HBRUSH br = CreateSolidBrush(GetSysColor(COLOR_WINDOW));
  FillRect(dc, &rc, br);
  DeleteObject(br);
}

}  // namespace pf
