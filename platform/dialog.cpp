// The dialog manager: dialogs created from Windows 3.x binary DIALOG
// templates (in memory or as RT_DIALOG resources), the modal loop, the
// default dialog procedure, and the keyboard interface (IsDialogMessage).
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <QMargins>

#include "platform/ctl_internal.h"
#include "platform/user_internal.h"

namespace {

// ---- Templates ---------------------------------------------------------------

struct item_tmpl {
  int x = 0, y = 0, cx = 0, cy = 0;
  WORD id = 0;
  DWORD style = 0;
  std::string cls;         // class name (ordinals become their names)
  std::string text;        // the text; an ordinal is kept as 0xFF lo hi
  bool text_ordinal = false;
  const uint8_t *extra = nullptr;  // the creation data, or null
};

struct dlg_tmpl {
  DWORD style = 0;
  int x = 0, y = 0, cx = 0, cy = 0;
  std::string menu, cls, caption;
  int menu_id = 0;
  int point_size = 0;
  std::string face;
  std::vector<item_tmpl> items;
};

// A bounded reader of template bytes; any read past the end fails the parse.
struct reader {
  const uint8_t *p;
  const uint8_t *end;
  bool ok = true;
  uint8_t byte() {
    if (p >= end) {
      ok = false;
      return 0;
    }
    return *p++;
  }
  WORD word() {
    WORD lo = byte();
    return WORD(lo | (byte() << 8));
  }
  DWORD dword() {
    DWORD lo = word();
    return lo | (DWORD(word()) << 16);
  }
  std::string str() {
    std::string s;
    for (;;) {
      uint8_t c = byte();
      if (!ok || c == 0) return s;
      s += char(c);
    }
  }
};

const char *ordinal_class(uint8_t b) {
  switch (b) {
    case 0x80: return "Button";
    case 0x81: return "Edit";
    case 0x82: return "Static";
    case 0x83: return "ListBox";
    case 0x84: return "ScrollBar";
    case 0x85: return "ComboBox";
    default: return nullptr;
  }
}

// Templates without a size limit are read up to 64 KB (the largest
// segment a template could occupy).
bool parse_template(const void *data, size_t size, dlg_tmpl *t) {
  reader r{static_cast<const uint8_t *>(data), static_cast<const uint8_t *>(data) + size};
  t->style = r.dword();
  int count = r.byte();
  t->x = int16_t(r.word());
  t->y = int16_t(r.word());
  t->cx = int16_t(r.word());
  t->cy = int16_t(r.word());
  if (r.p < r.end && *r.p == 0xFF) {
    r.byte();
    t->menu_id = r.word();
  } else {
    t->menu = r.str();
  }
  t->cls = r.str();
  t->caption = r.str();
  if (t->style & DS_SETFONT) {
    t->point_size = r.word();
    t->face = r.str();
  }
  for (int i = 0; i < count && r.ok; ++i) {
    item_tmpl it;
    it.x = int16_t(r.word());
    it.y = int16_t(r.word());
    it.cx = int16_t(r.word());
    it.cy = int16_t(r.word());
    it.id = r.word();
    it.style = r.dword();
    if (r.p < r.end && (*r.p & 0x80)) {
      const char *n = ordinal_class(r.byte());
      if (!n) return false;
      it.cls = n;
    } else {
      it.cls = r.str();
    }
    if (r.p < r.end && *r.p == 0xFF) {
      r.byte();
      WORD ord = r.word();
      it.text = {char(0xFF), char(ord & 0xFF), char(ord >> 8)};
      it.text_ordinal = true;
    } else {
      it.text = r.str();
    }
    int extra = r.byte();
    if (extra) {
      it.extra = r.p;
      for (int k = 0; k < extra; ++k) r.byte();
    }
    t->items.push_back(std::move(it));
  }
  return r.ok;
}

// ---- Dialog state ------------------------------------------------------------

struct dialog {
  DLGPROC proc = nullptr;
  HFONT font = 0;
  bool own_font = false;
  int unit_x = 8, unit_y = 16;  // the base units of the dialog's font
  bool modal = false;
  bool ended = false;
  int result = 0;
  int def_id = -1;     // DM_SETDEFID; -1: the template's BS_DEFPUSHBUTTON, else IDOK
  HWND focus = 0;      // the control that had the focus when deactivated
  HWND shown_def = 0;  // the push button shown as default
  HWND owner = 0;      // modal: the owner the loop disabled (0 when it did not)
};

pf::ctl_table<dialog> g_dialogs;

dialog *dlg_of(HWND h) { return g_dialogs.get(h); }

// The direct children of a window in creation (template) order.
// The dialog's controls in Z-order, topmost first: the tab and group order
// (a control moved with SetWindowPos moves in the tab order too).
std::vector<HWND> controls(HWND dlg) {
  pf::window *w = pf::win(dlg);
  return w ? w->zorder : std::vector<HWND>{};
}

// A control that can take the focus: its own WS_VISIBLE and no WS_DISABLED
// (the dialog itself may still be hidden).
bool usable(HWND c) {
  LONG s = GetWindowLong(c, GWL_STYLE);
  return (s & WS_VISIBLE) && !(s & WS_DISABLED);
}

LONG style_of(HWND h) { return GetWindowLong(h, GWL_STYLE); }

UINT dlg_code(HWND c, const MSG *m = nullptr) {
  return UINT(SendMessage(c, WM_GETDLGCODE, m ? m->wParam : 0, LPARAM(m)));
}

bool is_push(HWND c) { return dlg_code(c) & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON); }

// The default button id: DM_SETDEFID's, else the first BS_DEFPUSHBUTTON's.
int default_id(HWND dlg, dialog *d) {
  if (d->def_id >= 0) return d->def_id;
  for (HWND c : controls(dlg))
    if (dlg_code(c) & DLGC_DEFPUSHBUTTON) return GetDlgCtrlID(c);
  return -1;
}

// Gives a control the focus as the dialog manager does: an edit control's
// text is selected.
void focus_control(HWND ctl) {
  if (!ctl) return;
  SetFocus(ctl);
  if (dlg_code(ctl) & DLGC_HASSETSEL) SendMessage(ctl, EM_SETSEL, 0, MAKELONG(0, 0xFFFF));
}

// The base units of the font: average width of the letters, and height.
void font_units(HFONT font, int *ux, int *uy) {
  HDC dc = CreateCompatibleDC(0);
  HGDIOBJ old = SelectObject(dc, font);
  TEXTMETRIC tm{};
  GetTextMetrics(dc, &tm);
  const char *abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  SIZE sz{};
  GetTextExtentPoint(dc, abc, 52, &sz);
  SelectObject(dc, old);
  DeleteDC(dc);
  *ux = sz.cx > 0 ? int((sz.cx / 26 + 1) / 2) : 8;
  *uy = tm.tmHeight > 0 ? tm.tmHeight : 16;
}

int mul_div(int a, int b, int c) { return c ? int((int64_t(a) * b) / c) : 0; }

// Non-client sizes of a style, to turn the template's client size into a
// window size.
QMargins frame_of(DWORD style, bool top_level) {
  int f = 0;
  if (style & WS_THICKFRAME) f = GetSystemMetrics(SM_CXFRAME);
  else if ((style & WS_DLGFRAME) && !(style & WS_BORDER)) f = GetSystemMetrics(SM_CXDLGFRAME);
  else if (style & (WS_BORDER | WS_DLGFRAME)) f = GetSystemMetrics(SM_CXBORDER);
  if ((style & DS_MODALFRAME) && f < GetSystemMetrics(SM_CXDLGFRAME))
    f = GetSystemMetrics(SM_CXDLGFRAME);
  if (top_level && f == 0) f = GetSystemMetrics(SM_CXBORDER);
  int cap = (style & WS_CAPTION) == WS_CAPTION ? GetSystemMetrics(SM_CYCAPTION) : 0;
  return QMargins(f, f + cap, f, f);
}

// Destroys a dialog being built, or restores the owner of a modal loop that
// unwinds.
struct owner_guard {
  HWND owner = 0;
  bool reenable = false;
  ~owner_guard() {
    if (reenable && IsWindow(owner)) EnableWindow(owner, TRUE);
  }
};

HWND create_from(HINSTANCE inst, const void *data, size_t size, HWND owner, DLGPROC proc,
                 LPARAM param, bool modal, HWND disabled_owner = 0) {
  dlg_tmpl t;
  if (!data || !parse_template(data, size, &t)) return 0;
  HFONT font = 0;
  int ux = LOWORD(GetDialogBaseUnits()), uy = HIWORD(GetDialogBaseUnits());
  if ((t.style & DS_SETFONT) && !t.face.empty()) {
    font = CreateFont(-mul_div(t.point_size, 96, 72), 0, 0, 0, FW_BOLD, 0, 0, 0, 0, 0, 0, 0, 0,
                      t.face.c_str());
    if (font) font_units(font, &ux, &uy);
  }
  DWORD style = t.style & ~(DS_SETFONT | WS_VISIBLE);
  bool child = style & WS_CHILD;
  QMargins m = frame_of(style, !child);
  int cw = mul_div(t.cx, ux, 4), ch = mul_div(t.cy, uy, 8);
  int x = mul_div(t.x, ux, 4), y = mul_div(t.y, uy, 8);
  if (owner && !(style & DS_ABSALIGN)) {
    POINT o{0, 0};
    pf::window *ow = pf::win(owner);
    if (ow && !child) {
      ClientToScreen(owner, &o);
      x += o.x;
      y += o.y;
    }
  }
  LPCSTR cls = t.cls.empty() ? WC_DIALOG : t.cls.c_str();
  HWND dlg = CreateWindow(cls, t.caption.c_str(), style, x - m.left(), y - m.top(),
                          cw + m.left() + m.right(), ch + m.top() + m.bottom(), owner, 0, inst,
                          nullptr);
  if (!dlg) {
    if (font) DeleteObject(font);
    return 0;
  }
  // A program class may give fewer extra bytes than the dialog class: the
  // client size is set again from the window's real non-client area.
  RECT cr;
  GetClientRect(dlg, &cr);
  if (cr.right != cw || cr.bottom != ch) {
    RECT wr;
    GetWindowRect(dlg, &wr);
    SetWindowPos(dlg, 0, 0, 0, (wr.right - wr.left) + cw - cr.right,
                 (wr.bottom - wr.top) + ch - cr.bottom,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  dialog *d = g_dialogs.make(dlg);
  d->proc = proc;
  d->font = font;
  d->own_font = font != 0;
  d->unit_x = ux;
  d->unit_y = uy;
  d->modal = modal;
  d->owner = disabled_owner;
  if (font) SendMessage(dlg, WM_SETFONT, WPARAM(font), 0);
  for (const item_tmpl &it : t.items) {
    DWORD cs = (it.style | WS_CHILD) & ~WS_POPUP;
    LPCSTR text = it.text.c_str();
    HWND c = CreateWindow(it.cls.c_str(), text, cs, mul_div(it.x, ux, 4), mul_div(it.y, uy, 8),
                          mul_div(it.cx, ux, 4), mul_div(it.cy, uy, 8), dlg, HMENU(it.id), inst,
                          const_cast<uint8_t *>(it.extra));
    if (!c) {
      DestroyWindow(dlg);
      return 0;
    }
    if (font) SendMessage(c, WM_SETFONT, WPARAM(font), 0);
  }
  HWND first = GetNextDlgTabItem(dlg, 0, FALSE);
  LRESULT r = SendMessage(dlg, WM_INITDIALOG, WPARAM(first), param);
  if (!IsWindow(dlg)) return 0;
  d = dlg_of(dlg);
  // WM_INITDIALOG may have replaced the first control by a new window (a
  // list recreated with another item height): the first focus is then the
  // first tab stop as the dialog now holds it.
  if (r && first && !(IsWindow(first) && IsChild(dlg, first)))
    first = GetNextDlgTabItem(dlg, 0, FALSE);
  if (r && first) {
    d->focus = first;
    if (dlg_code(first) & DLGC_HASSETSEL) SendMessage(first, EM_SETSEL, 0, MAKELONG(0, 0xFFFF));
  }
  if (t.style & WS_VISIBLE) {
    ShowWindow(dlg, SW_SHOWNORMAL);
    if (r && first && IsWindow(first) && GetFocus() != first) focus_control(first);
  }
  return dlg;
}

// The bytes of a DIALOG resource: the template and its size; null when
// there is none.
const void *resource_template(HINSTANCE inst, LPCSTR name, size_t *size) {
  HRSRC res = FindResource(inst, name, RT_DIALOG);
  if (!res) return nullptr;
  HGLOBAL h = LoadResource(inst, res);
  *size = SizeofResource(inst, res);
  return h ? LockResource(h) : nullptr;
}

int run_modal(HINSTANCE inst, const void *data, size_t size, HWND owner, DLGPROC proc,
              LPARAM param) {
  owner_guard g;
  g.owner = owner;
  if (owner && IsWindowEnabled(owner)) {
    EnableWindow(owner, FALSE);
    g.reenable = true;
  }
  HWND dlg = create_from(inst, data, size, owner, proc, param, true, g.reenable ? owner : 0);
  if (!dlg) return -1;
  struct destroy_guard {
    HWND dlg;
    owner_guard *g;
    ~destroy_guard() {
      if (!IsWindow(dlg)) return;
      // The owner comes back first so that the activation returns to it.
      if (g->reenable && IsWindow(g->owner)) {
        EnableWindow(g->owner, TRUE);
        g->reenable = false;
      }
      DestroyWindow(dlg);
    }
  } dg{dlg, &g};
  dialog *d = dlg_of(dlg);
  if (!d->ended && !IsWindowVisible(dlg)) {
    ShowWindow(dlg, SW_SHOWNORMAL);
    if (d->focus && GetFocus() != d->focus) focus_control(d->focus);
  }
  MSG msg;
  while ((d = dlg_of(dlg)) && !d->ended) {
    if (!GetMessage(&msg, 0, 0, 0)) {
      PostQuitMessage(int(msg.wParam));
      break;
    }
    if (!IsDialogMessage(dlg, &msg)) {
      TranslateMessage(&msg);
      DispatchMessage(&msg);
    }
  }
  d = dlg_of(dlg);
  return d ? d->result : -1;
}

void update_default_look(HWND dlg, dialog *d) {
  HWND focus = GetFocus();
  HWND shown = 0;
  if (focus && GetParent(focus) == dlg && is_push(focus)) shown = focus;
  else {
    int id = default_id(dlg, d);
    HWND c = id >= 0 ? GetDlgItem(dlg, id) : 0;
    if (c && is_push(c)) shown = c;
  }
  if (shown == d->shown_def) return;
  HWND old = d->shown_def;
  d->shown_def = shown;
  if (old && IsWindow(old)) InvalidateRect(old, nullptr, TRUE);
  if (shown) InvalidateRect(shown, nullptr, TRUE);
}

// The control a mnemonic letter picks, starting after the focus: a control
// whose text carries &letter; a static text's mnemonic gives the next
// tab-stop control after it.
HWND mnemonic_target(HWND dlg, char letter) {
  std::vector<HWND> cs = controls(dlg);
  if (cs.empty()) return 0;
  size_t start = 0;
  HWND focus = GetFocus();
  for (size_t i = 0; i < cs.size(); ++i)
    if (cs[i] == focus) start = i + 1;
  for (size_t k = 0; k < cs.size(); ++k) {
    HWND c = cs[(start + k) % cs.size()];
    if (!usable(c)) continue;
    UINT code = dlg_code(c);
    if (!(code & (DLGC_BUTTON | DLGC_STATIC))) continue;
    if ((code & DLGC_STATIC) && (style_of(c) & SS_NOPREFIX)) continue;
    char text[256];
    GetWindowText(c, text, sizeof text);
    if (pf::ctl_mnemonic(text) != letter) continue;
    if (code & DLGC_BUTTON) return c;
    return GetNextDlgTabItem(dlg, c, FALSE);
  }
  return 0;
}

void do_mnemonic(HWND dlg, HWND c) {
  UINT code = dlg_code(c);
  if (code & DLGC_BUTTON) {
    if (code & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON)) {
      SendMessage(c, BM_CLICK, 0, 0);
    } else {
      focus_control(c);
      pf::dlg_focus_changed(dlg);
      SendMessage(c, BM_CLICK, 0, 0);
    }
    return;
  }
  focus_control(c);
  pf::dlg_focus_changed(dlg);
}

}  // namespace

// ---- The hooks for the controls ----------------------------------------------

bool pf::dlg_is_dialog(HWND hwnd) { return dlg_of(hwnd) != nullptr; }

void pf::dlg_focus_changed(HWND dlg) {
  dialog *d = dlg_of(dlg);
  if (d) update_default_look(dlg, d);
}

HWND pf::dlg_shown_default(HWND dlg) {
  dialog *d = dlg_of(dlg);
  return d ? d->shown_def : 0;
}

// ---- Creation and the modal loop ----------------------------------------------

int DialogBoxParam(HINSTANCE inst, LPCSTR name, HWND owner, DLGPROC proc, LPARAM param) {
  size_t size = 0;
  const void *t = resource_template(inst, name, &size);
  if (!t) return -1;
  return run_modal(inst, t, size, owner, proc, param);
}

int DialogBox(HINSTANCE inst, LPCSTR name, HWND owner, DLGPROC proc) {
  return DialogBoxParam(inst, name, owner, proc, 0);
}

int DialogBoxIndirectParam(HINSTANCE inst, const void *tmpl, HWND owner, DLGPROC proc,
                           LPARAM param) {
  return run_modal(inst, tmpl, 0x10000, owner, proc, param);
}

HWND CreateDialogParam(HINSTANCE inst, LPCSTR name, HWND owner, DLGPROC proc, LPARAM param) {
  size_t size = 0;
  const void *t = resource_template(inst, name, &size);
  return t ? create_from(inst, t, size, owner, proc, param, false) : 0;
}

HWND CreateDialog(HINSTANCE inst, LPCSTR name, HWND owner, DLGPROC proc) {
  return CreateDialogParam(inst, name, owner, proc, 0);
}

HWND CreateDialogIndirectParam(HINSTANCE inst, const void *tmpl, HWND owner, DLGPROC proc,
                               LPARAM param) {
  return create_from(inst, tmpl, 0x10000, owner, proc, param, false);
}

BOOL EndDialog(HWND dlg, int result) {
  dialog *d = dlg_of(dlg);
  if (!d) return FALSE;
  d->result = result;
  if (d->modal) {
    d->ended = true;
    // The owner is enabled before the dialog hides, so that the activation
    // goes back to it.
    if (d->owner && IsWindow(d->owner)) EnableWindow(d->owner, TRUE);
  }
  ShowWindow(dlg, SW_HIDE);
  return TRUE;
}

// ---- The default dialog procedure ------------------------------------------------

LRESULT DefDlgProc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_NCCREATE) g_dialogs.drop(dlg);  // a reused handle's old state
  dialog *d = dlg_of(dlg);
  if (!d) return DefWindowProc(dlg, msg, wp, lp);
  if (d->proc) {
    SetWindowLong(dlg, DWL_MSGRESULT, 0);
    BOOL r = d->proc(dlg, msg, wp, lp);
    d = dlg_of(dlg);
    if (!d) return msg == WM_NCDESTROY ? 0 : r;
    if (r) {
      switch (msg) {
        case WM_INITDIALOG:
        case WM_CTLCOLOR: return r;
        default: return GetWindowLong(dlg, DWL_MSGRESULT);
      }
    }
  }
  switch (msg) {
    case WM_INITDIALOG: return 0;
    case WM_NCDESTROY: {
      if (d->own_font && d->font) DeleteObject(d->font);
      g_dialogs.drop(dlg);
      return DefWindowProc(dlg, msg, wp, lp);
    }
    case WM_SETFONT: d->font = HFONT(wp); return 0;
    case WM_GETFONT: return LRESULT(d->font);
    case WM_CLOSE: {
      HWND cancel = GetDlgItem(dlg, IDCANCEL);
      if (!cancel || IsWindowEnabled(cancel))
        PostMessage(dlg, WM_COMMAND, IDCANCEL, MAKELONG(cancel, BN_CLICKED));
      return 0;
    }
    case WM_ACTIVATE:
      if (LOWORD(wp) == WA_INACTIVE) {
        HWND f = GetFocus();
        if (f && IsChild(dlg, f)) d->focus = f;
        return 0;
      }
      // The control that had the focus gets it back; a dialog whose
      // WM_INITDIALOG chose no focus is left without one.
      if (d->focus && IsWindow(d->focus) && IsChild(dlg, d->focus)) SetFocus(d->focus);
      update_default_look(dlg, d);
      return 0;
    case WM_SETFOCUS: {
      HWND f = d->focus && IsWindow(d->focus) && IsChild(dlg, d->focus)
                   ? d->focus
                   : GetNextDlgTabItem(dlg, 0, FALSE);
      if (f) SetFocus(f);
      return 0;
    }
    case WM_NEXTDLGCTL: {
      HWND target;
      if (LOWORD(lp)) {
        target = HWND(wp);
      } else {
        HWND f = GetFocus();
        if (f && !IsChild(dlg, f)) f = 0;
        target = GetNextDlgTabItem(dlg, f, wp != 0);
      }
      if (target) focus_control(target);
      update_default_look(dlg, d);
      return 0;
    }
    case DM_GETDEFID: {
      int id = default_id(dlg, d);
      return id >= 0 ? MAKELONG(id, DC_HASDEFID) : 0;
    }
    case DM_SETDEFID:
      d->def_id = int(wp);
      update_default_look(dlg, d);
      return TRUE;
    case WM_ERASEBKGND: {
      RECT rc;
      GetClientRect(dlg, &rc);
      HBRUSH br = HBRUSH(SendMessage(dlg, WM_CTLCOLOR, wp, MAKELONG(dlg, CTLCOLOR_DLG)));
      if (!br) br = pf::ctl_sys_brush(COLOR_WINDOW);
      FillRect(HDC(wp), &rc, br);
      return 1;
    }
    default: break;
  }
  return DefWindowProc(dlg, msg, wp, lp);
}

// ---- The keyboard interface --------------------------------------------------------

BOOL IsDialogMessage(HWND dlg, MSG *msg) {
  if (!msg || !dlg_of(dlg)) return FALSE;
  if (msg->hwnd != dlg && !IsChild(dlg, msg->hwnd)) return FALSE;
  bool key = msg->message == WM_KEYDOWN || msg->message == WM_CHAR ||
             msg->message == WM_SYSCHAR;
  if (key) {
    UINT code = dlg_code(msg->hwnd, msg);
    if (!(code & DLGC_WANTMESSAGE) || msg->message == WM_SYSCHAR) {
      dialog *d = dlg_of(dlg);
      if (msg->message == WM_KEYDOWN) {
        switch (msg->wParam) {
          case VK_TAB:
            if (code & DLGC_WANTTAB) break;
            SendMessage(dlg, WM_NEXTDLGCTL, GetKeyState(VK_SHIFT) < 0 ? 1 : 0, 0);
            return TRUE;
          case VK_LEFT:
          case VK_UP:
          case VK_RIGHT:
          case VK_DOWN: {
            if (code & DLGC_WANTARROWS) break;
            bool prev = msg->wParam == VK_LEFT || msg->wParam == VK_UP;
            HWND c = GetNextDlgGroupItem(dlg, msg->hwnd == dlg ? 0 : msg->hwnd, prev);
            if (c && c != msg->hwnd) {
              focus_control(c);
              update_default_look(dlg, d);
              // Moving onto an automatic radio button checks it, as a click.
              if ((dlg_code(c) & DLGC_RADIOBUTTON) &&
                  (style_of(c) & BS_TYPEMASK) == BS_AUTORADIOBUTTON)
                SendMessage(c, BM_CLICK, 0, 0);
            }
            return TRUE;
          }
          case VK_RETURN: {
            HWND f = GetFocus();
            int id;
            HWND c = 0;
            if (f && IsChild(dlg, f) && is_push(f)) {
              c = f;
              id = GetDlgCtrlID(f);
            } else {
              id = default_id(dlg, d);
              if (id < 0) id = IDOK;
              c = GetDlgItem(dlg, id);
            }
            if (!c || IsWindowEnabled(c))
              SendMessage(dlg, WM_COMMAND, WPARAM(id), MAKELONG(c, BN_CLICKED));
            return TRUE;
          }
          case VK_ESCAPE:
            SendMessage(dlg, WM_COMMAND, IDCANCEL, 0);
            return TRUE;
          default: break;
        }
      } else if (msg->message == WM_SYSCHAR ||
                 !(code & (DLGC_WANTCHARS | DLGC_WANTALLKEYS))) {
        char letter = char(toupper(uint8_t(msg->wParam)));
        HWND c = letter > ' ' ? mnemonic_target(dlg, letter) : 0;
        if (c) {
          do_mnemonic(dlg, c);
          return TRUE;
        }
        if (msg->message == WM_SYSCHAR) return TRUE;
      }
    }
  }
  TranslateMessage(msg);
  DispatchMessage(msg);
  return TRUE;
}

// ---- Item helpers ------------------------------------------------------------------

HWND GetDlgItem(HWND dlg, int id) {
  for (HWND c : controls(dlg))
    if (GetDlgCtrlID(c) == (id & 0xFFFF)) return c;
  return 0;
}

LRESULT SendDlgItemMessage(HWND dlg, int id, UINT msg, WPARAM wp, LPARAM lp) {
  HWND c = GetDlgItem(dlg, id);
  return c ? SendMessage(c, msg, wp, lp) : 0;
}

BOOL SetDlgItemText(HWND dlg, int id, LPCSTR text) {
  HWND c = GetDlgItem(dlg, id);
  return c ? SetWindowText(c, text) : FALSE;
}

int GetDlgItemText(HWND dlg, int id, LPSTR buf, int size) {
  HWND c = GetDlgItem(dlg, id);
  if (!c) {
    if (buf && size > 0) buf[0] = 0;
    return 0;
  }
  return GetWindowText(c, buf, size);
}

void SetDlgItemInt(HWND dlg, int id, UINT value, BOOL is_signed) {
  std::string s = is_signed ? std::to_string(int(value)) : std::to_string(value);
  SetDlgItemText(dlg, id, s.c_str());
}

UINT GetDlgItemInt(HWND dlg, int id, BOOL *ok, BOOL is_signed) {
  char buf[64];
  GetDlgItemText(dlg, id, buf, sizeof buf);
  const char *p = buf;
  while (*p == ' ') ++p;
  char *end = nullptr;
  long v = is_signed ? strtol(p, &end, 10) : long(strtoul(p, &end, 10));
  bool good = end && end != p && *end == 0 && (*p != '-' || is_signed);
  if (good && is_signed && (v < -32768 || v > 32767)) good = false;
  if (good && !is_signed && (v < 0 || v > 65535)) good = false;
  if (ok) *ok = good;
  return good ? UINT(v) : 0;
}

BOOL CheckDlgButton(HWND dlg, int id, UINT check) {
  HWND c = GetDlgItem(dlg, id);
  if (!c) return FALSE;
  SendMessage(c, BM_SETCHECK, check, 0);
  return TRUE;
}

UINT IsDlgButtonChecked(HWND dlg, int id) {
  HWND c = GetDlgItem(dlg, id);
  return c ? UINT(SendMessage(c, BM_GETCHECK, 0, 0)) : 0;
}

BOOL CheckRadioButton(HWND dlg, int first, int last, int id) {
  for (HWND c : controls(dlg)) {
    int cid = GetDlgCtrlID(c);
    if (cid >= first && cid <= last) SendMessage(c, BM_SETCHECK, cid == id ? 1 : 0, 0);
  }
  return TRUE;
}

HWND GetNextDlgTabItem(HWND dlg, HWND ctl, BOOL previous) {
  std::vector<HWND> cs = controls(dlg);
  int n = int(cs.size());
  if (!n) return 0;
  int at = previous ? 0 : -1;
  for (int i = 0; i < n; ++i)
    if (cs[size_t(i)] == ctl) at = i;
  if (!ctl) at = previous ? 0 : n - 1;
  for (int k = 1; k <= n; ++k) {
    int i = ((previous ? at - k : at + k) % n + n) % n;
    HWND c = cs[size_t(i)];
    if (usable(c) && (style_of(c) & WS_TABSTOP)) return c;
  }
  return 0;
}

HWND GetNextDlgGroupItem(HWND dlg, HWND ctl, BOOL previous) {
  std::vector<HWND> cs = controls(dlg);
  int n = int(cs.size());
  int at = -1;
  for (int i = 0; i < n; ++i)
    if (cs[size_t(i)] == ctl) at = i;
  if (at < 0) return n ? GetNextDlgTabItem(dlg, 0, FALSE) : 0;
  // The group: back to its WS_GROUP control, forward to before the next.
  int first = at;
  while (first > 0 && !(style_of(cs[size_t(first)]) & WS_GROUP)) --first;
  int last = at;
  while (last + 1 < n && !(style_of(cs[size_t(last + 1)]) & WS_GROUP)) ++last;
  int size = last - first + 1;
  for (int k = 1; k < size; ++k) {
    int off = ((at - first + (previous ? -k : k)) % size + size) % size;
    HWND c = cs[size_t(first + off)];
    if (usable(c)) return c;
  }
  return ctl;
}

BOOL MapDialogRect(HWND dlg, RECT *r) {
  dialog *d = dlg_of(dlg);
  if (!d || !r) return FALSE;
  r->left = mul_div(r->left, d->unit_x, 4);
  r->right = mul_div(r->right, d->unit_x, 4);
  r->top = mul_div(r->top, d->unit_y, 8);
  r->bottom = mul_div(r->bottom, d->unit_y, 8);
  return TRUE;
}
