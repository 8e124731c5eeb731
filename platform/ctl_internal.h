// Shared parts of the standard controls and the dialog manager: per-window
// state tables, parent notification, fonts, and painting with Qt's style
// into a paint DC's pixels.
#pragma once

#include <QImage>
#include <QPainter>
#include <QRegion>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/gdi.h"
#include "platform/user.h"

namespace pf {

// State of one kind of control, by window. get() answers null for a window
// without state (a destroyed one); make() replaces any stale entry of a
// reused handle.
template <class T>
struct ctl_table {
  std::map<HWND, std::unique_ptr<T>> map;
  T *get(HWND h) {
    auto it = map.find(h);
    return it == map.end() ? nullptr : it->second.get();
  }
  T *make(HWND h) { return (map[h] = std::make_unique<T>()).get(); }
  void drop(HWND h) { map.erase(h); }
};

// WM_COMMAND to the control's parent: wParam the id, lParam
// MAKELONG(control, code).
void ctl_notify(HWND ctl, WORD code);
// The font a control draws with: the one WM_SETFONT gave, else the system
// font.
HFONT ctl_font_or_system(HFONT f);
// The text without its '&' mnemonic markers ("&&" stays one '&').
std::string ctl_strip_mnemonic(const std::string &text);
// The mnemonic letter of a text (upper case), 0 when none.
char ctl_mnemonic(const std::string &text);
// Sends WM_CTLCOLOR-free colours: text black on the background, the
// background mode transparent, the font selected.
void ctl_prepare_dc(HDC dc, HFONT font);

// A QPainter over the pixels of a DC (a window DC from GetDC or
// BeginPaint), in the DC's device coordinates and clipped to where the DC
// may draw. End it (destroy it) before drawing through the DC again.
class style_painter {
 public:
  explicit style_painter(HDC dc);
  ~style_painter();
  bool ok() const { return p_ != nullptr; }
  QPainter &p() { return *p_; }

 private:
  std::unique_ptr<QPainter> p_;
};

// The lines a static text shows in width pixels with the DC's font.
std::vector<std::string> ctl_wrap_lines(HDC dc, const std::string &text, int width);
// Shows a message box as a dialog of ours (the buttons and answers of
// MessageBox) and returns the answer.
int msgbox_dialog(HWND owner, LPCSTR text, LPCSTR caption, UINT style);
// The buttons of a message box type, left to right, as (answer, label).
std::vector<std::pair<int, const char *>> msgbox_buttons(UINT style);
// A dialog template in memory (the Windows 3.x binary layout) for the
// platform's own dialogs: the header (no menu, no class, the caption, no
// font: the system font), then items of class 0x80 button, 0x81 edit or
// 0x82 static, each made WS_CHILD | WS_VISIBLE.
struct dlg_template {
  std::vector<uint8_t> bytes;
  dlg_template(DWORD style, int x, int y, int cx, int cy, const std::string &caption);
  void item(int x, int y, int cx, int cy, int id, DWORD style, int cls, const std::string &text);
  // Moves the dialog so that it is centred on the screen (DS_ABSALIGN).
  void centre_on_screen();
};
// The brush and colours a control paints with: sets the default text and
// background colours in dc, sends WM_CTLCOLOR (type CTLCOLOR_x) to the
// control's parent (to the window itself when it has none), and answers the
// brush it returned, or the window-colour brush for 0.
HBRUSH ctl_color(HWND ctl, HDC dc, int type);
// The text colour set in a DC (black for a bad handle).
COLORREF ctl_text_color(HDC dc);
// A brush of a system colour, kept for the life of the program (callers
// never delete it).
HBRUSH ctl_sys_brush(int color);
// Erases a control's client area with the window colour (WM_ERASEBKGND).
void ctl_erase_window_color(HWND h, HDC dc);

// Qt's application style (creates the Qt application when needed).
class QStyle *ctl_style();

// Dialog manager hooks the controls use.
// Whether a window is a dialog made by the dialog functions.
bool dlg_is_dialog(HWND hwnd);
// Called when the focus moved to ctl inside dialog dlg (default button
// bookkeeping, repaint of the push buttons).
void dlg_focus_changed(HWND dlg);
// The push button that shows as default in the dialog now (0 when none).
HWND dlg_shown_default(HWND dlg);

}  // namespace pf
