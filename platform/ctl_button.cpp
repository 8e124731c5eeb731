// The "Button" control: push buttons (default or not), check boxes and
// three-state boxes, radio buttons, their automatic variants, group boxes
// and owner-drawn buttons, with the Windows 3.x notifications (BN_CLICKED
// when a click is completed, BN_DOUBLECLICKED for radio, user and
// owner-drawn buttons), painted with Qt's style.
#include <QApplication>
#include <QPalette>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionFocusRect>
#include <QStyleOptionFrame>

#include "platform/ctl_internal.h"
#include "platform/user_internal.h"

namespace {

// Runs a button's life from one window procedure over one state record per window, made at
// WM_NCCREATE and dropped at WM_NCDESTROY. The kind is read from the window style, not from the
// record. Mouse and keyboard messages change the record and only ask for a repaint; WM_PAINT later
// draws from it. A press that ends properly, by mouse or Space, leads to the same click step as
// BM_CLICK, which settles the check state before the parent is told.
struct button {
  // 0 is unchecked, 1 checked, 2 the third state of three-state boxes.
  int check = 0;
  bool pushed = false;   // shown pressed (mouse held inside, or Space down)
  bool tracking = false; // the mouse button went down on it
  bool space = false;    // Space is held
  bool focus = false;
  // 0 stands for the system font. The control never deletes this handle.
  HFONT font = 0;
};

pf::ctl_table<button> g_buttons;

// The types are numbers, not flags, so compare them whole: BS_AUTOCHECKBOX (3) has the bits of
// both BS_DEFPUSHBUTTON (1) and BS_CHECKBOX (2). Read afresh at each use because BM_SETSTYLE can
// change it.
int kind(HWND h) { return int(GetWindowLong(h, GWL_STYLE) & BS_TYPEMASK); }

bool is_push(int k) { return k == BS_PUSHBUTTON || k == BS_DEFPUSHBUTTON; }
bool is_radio(int k) { return k == BS_RADIOBUTTON || k == BS_AUTORADIOBUTTON; }
bool is_check(int k) {
  return k == BS_CHECKBOX || k == BS_AUTOCHECKBOX || k == BS_3STATE || k == BS_AUTO3STATE;
}

// Asks for a repaint when the queue is idle (painting at once could be
// undone by a pending paint of the parent, which does not clip children).
void repaint(HWND h) { InvalidateRect(h, nullptr, TRUE); }

// Sends no notification, so a program that sets the check with BM_SETCHECK gets no BN_CLICKED
// back.
void set_check(HWND h, button *b, int state) {
  if (b->check == state) return;
  b->check = state;
  repaint(h);
}

// Unchecks the other radio buttons of h's group in its dialog.
void uncheck_group(HWND h) {
  HWND parent = GetParent(h);
  if (!parent) return;
  HWND start = h;
  // The walk is circular and ends on coming back to h: in a group A, B, C with B clicked it visits
  // C, then A, then stops.
  for (HWND c = GetNextDlgGroupItem(parent, h, FALSE); c && c != start;
       c = GetNextDlgGroupItem(parent, c, FALSE)) {
    if (!is_radio(kind(c))) continue;
    // Sent as a message so that each sibling updates its own record and repaints itself.
    SendMessage(c, BM_SETCHECK, BST_UNCHECKED, 0);
  }
}

// A completed click: automatic boxes change, then BN_CLICKED.
void click(HWND h, button *b) {
  int k = kind(h);
  if (k == BS_AUTOCHECKBOX) set_check(h, b, b->check ? 0 : 1);
  // Cycles 0, 1, 2 and back to 0.
  if (k == BS_AUTO3STATE) set_check(h, b, (b->check + 1) % 3);
  if (k == BS_AUTORADIOBUTTON) {
    set_check(h, b, 1);
    uncheck_group(h);
  }
  // Comes last: the parent sees the final check state, and its handler may destroy the button, so
  // b must not be used afterwards.
  pf::ctl_notify(h, BN_CLICKED);
}

// Mouse moves call this repeatedly; only a real change costs a repaint.
void set_pushed(HWND h, button *b, bool on) {
  if (b->pushed == on) return;
  b->pushed = on;
  repaint(h);
}

void paint(HWND h, button *b) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(h, &ps);
  RECT rc;
  GetClientRect(h, &rc);
  int k = kind(h);
  bool enabled = IsWindowEnabled(h);
  char text[256];
  GetWindowText(h, text, sizeof text);
  std::string label = pf::ctl_strip_mnemonic(text);
  // The parent draws everything here, so neither colours nor font are prepared. The action is
  // ODA_DRAWENTIRE even for a mere focus change, since repaint invalidates the whole window.
  if (k == BS_OWNERDRAW) {
    DRAWITEMSTRUCT di{};
    di.CtlType = ODT_BUTTON;
    di.CtlID = UINT(GetDlgCtrlID(h));
    di.itemAction = ODA_DRAWENTIRE;
    di.itemState = (b->pushed ? ODS_SELECTED : 0) | (b->focus ? ODS_FOCUS : 0) |
                   (enabled ? 0 : ODS_DISABLED);
    di.hwndItem = h;
    di.hDC = dc;
    di.rcItem = rc;
    SendMessage(GetParent(h), WM_DRAWITEM, WPARAM(di.CtlID), LPARAM(&di));
    EndPaint(h, &ps);
    return;
  }
  // The font must be selected before the label is measured below, or the centring would use
  // another font's widths.
  pf::ctl_prepare_dc(dc, b->font);
  HBRUSH bg = pf::ctl_color(h, dc, CTLCOLOR_BTN);
  // Read after ctl_color, because the parent may set its own text colour while answering
  // WM_CTLCOLOR.
  COLORREF fg = pf::ctl_text_color(dc);
  FillRect(dc, &rc, bg);
  SIZE ext{};
  GetTextExtentPoint(dc, label.c_str(), int(label.size()), &ext);
  QRect r(0, 0, rc.right, rc.bottom);
  QStyle *st = pf::ctl_style();
  int text_x = 0, text_y = (rc.bottom - ext.cy) / 2;
  {
    // The inner scope ends the Qt painter before the label is written through the DC. If no
    // painter could be opened, the label is still drawn.
    pf::style_painter sp(dc);
    if (sp.ok()) {
      QStyle::State state = enabled ? QStyle::State_Enabled : QStyle::State_None;
      if (b->focus) state |= QStyle::State_HasFocus;
      if (is_push(k)) {
        QStyleOptionButton o;
        o.rect = r;
        o.state = state | (b->pushed ? QStyle::State_Sunken : QStyle::State_Raised);
        if (pf::dlg_shown_default(GetParent(h)) == h || k == BS_DEFPUSHBUTTON)
          o.features |= QStyleOptionButton::DefaultButton;
        // Only the bevel comes from the style; the label follows below in the control's own font
        // and colour.
        st->drawControl(QStyle::CE_PushButtonBevel, &o, &sp.p());
        text_x = (rc.right - ext.cx) / 2;
      } else if (k == BS_GROUPBOX) {
        // An etched line frame (a filled panel would show between the
        // controls inside, which paint their own backgrounds).
        QRect f(0, ext.cy / 2, rc.right - 2, rc.bottom - ext.cy / 2 - 2);
        QPalette pal = QApplication::palette();
        sp.p().setBrush(Qt::NoBrush);
        sp.p().setPen(pal.color(QPalette::Light));
        // The light outline goes one pixel down and right, then the darker one over it. In a
        // client 100 wide they span x 1 to 99 and 0 to 98, which is why the frame is 2 smaller.
        sp.p().drawRect(f.translated(1, 1));
        sp.p().setPen(pal.color(QPalette::Mid));
        sp.p().drawRect(f);
        text_x = 8;
        text_y = 0;
      } else {
        int box = 13;
        QStyleOptionButton o;
        bool left_text = GetWindowLong(h, GWL_STYLE) & BS_LEFTTEXT;
        // With BS_LEFTTEXT the box sits at the right edge and the text starts at 0; otherwise the
        // text starts at 17, past the 13-pixel box and a gap of 4.
        int bx = left_text ? rc.right - box : 0;
        o.rect = QRect(bx, (rc.bottom - box) / 2, box, box);
        o.state = state | (b->pushed ? QStyle::State_Sunken : QStyle::State_None);
        o.state |= b->check == 1 ? QStyle::State_On
                                 : b->check == 2 ? QStyle::State_NoChange : QStyle::State_Off;
        st->drawPrimitive(is_radio(k) ? QStyle::PE_IndicatorRadioButton
                                      : QStyle::PE_IndicatorCheckBox,
                          &o, &sp.p());
        text_x = left_text ? 0 : box + 4;
      }
      if (b->focus && !label.empty() && k != BS_GROUPBOX) {
        QStyleOptionFocusRect f;
        f.rect = is_push(k) ? r.adjusted(4, 4, -4, -4)
                            : QRect(text_x - 1, text_y - 1, ext.cx + 2, ext.cy + 2);
        f.state = QStyle::State_Enabled | QStyle::State_HasFocus;
        st->drawPrimitive(QStyle::PE_FrameFocusRect, &f, &sp.p());
      }
    }
  }
  if (k == BS_GROUPBOX && !label.empty()) {
    // Clears the frame line behind the caption with 2 pixels to spare on each side: a 40-pixel
    // text at x 8 gets a gap from 6 to 50.
    RECT lr{6, 0, 6 + ext.cx + 4, ext.cy};
    FillRect(dc, &lr, bg);
  }
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, enabled ? fg : GetSysColor(COLOR_GRAYTEXT));
  int shift = is_push(k) && b->pushed ? 1 : 0;
  TextOut(dc, text_x + shift, text_y + shift, label.c_str(), int(label.size()));
  EndPaint(h, &ps);
}

}  // namespace

// The window procedure of the "Button" class.
LRESULT pf_button_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_NCCREATE) g_buttons.make(h);
  button *b = g_buttons.get(h);
  // Messages that arrive before WM_NCCREATE or after the drop have no record and get default
  // handling.
  if (!b) return DefWindowProc(h, msg, wp, lp);
  int k = kind(h);
  switch (msg) {
    case WM_NCDESTROY:
      // b is invalid from here on; the default handling after the break does not use it.
      g_buttons.drop(h);
      break;
    case WM_GETDLGCODE:
      if (is_push(k)) {
        bool def = k == BS_DEFPUSHBUTTON;
        return DLGC_BUTTON | (def ? DLGC_DEFPUSHBUTTON : DLGC_UNDEFPUSHBUTTON);
      }
      if (is_radio(k)) return DLGC_BUTTON | DLGC_RADIOBUTTON;
      if (k == BS_GROUPBOX) return DLGC_STATIC;
      return DLGC_BUTTON;
    case WM_SETFONT:
      b->font = HFONT(wp);
      if (LOWORD(lp)) repaint(h);
      return 0;
    case WM_GETFONT: return LRESULT(b->font);
    case WM_SETTEXT: {
      LRESULT r = DefWindowProc(h, msg, wp, lp);
      repaint(h);
      return r;
    }
    case WM_ENABLE:
      repaint(h);
      return 0;
    case WM_ERASEBKGND: return 1;  // painted whole by WM_PAINT
    case WM_PAINT:
      paint(h, b);
      return 0;
    case WM_SETFOCUS:
      b->focus = true;
      repaint(h);
      return 0;
    case WM_KILLFOCUS:
      b->focus = false;
      // Losing the focus cancels a press without a click. Clearing space as well keeps a later key
      // release from clicking.
      if (b->tracking) {
        b->tracking = false;
        if (GetCapture() == h) ReleaseCapture();
      }
      b->space = false;
      b->pushed = false;
      repaint(h);
      return 0;
    case WM_LBUTTONDBLCLK:
      if (k == BS_GROUPBOX) return 0;
      // No tracking starts here, so the button release that follows does nothing. Push buttons and
      // check boxes fall through instead, so the second of two quick clicks counts as a full
      // press.
      if (is_radio(k) || k == BS_OWNERDRAW || k == BS_USERBUTTON) {
        pf::ctl_notify(h, BN_DOUBLECLICKED);
        return 0;
      }
      [[fallthrough]];
    case WM_LBUTTONDOWN:
      if (k == BS_GROUPBOX) return 0;
      if (GetFocus() != h) SetFocus(h);
      b->tracking = true;
      // With the capture, moves and the release arrive even when the pointer has left the window.
      SetCapture(h);
      set_pushed(h, b, true);
      return 0;
    case WM_MOUSEMOVE:
      if (b->tracking) {
        RECT rc;
        GetClientRect(h, &rc);
        // Captured coordinates can be negative: 0xFFFB must read as -5, not 65531.
        POINT p{int16_t(LOWORD(lp)), int16_t(HIWORD(lp))};
        set_pushed(h, b, PtInRect(&rc, p));
      }
      return 0;
    case WM_LBUTTONUP:
      if (b->tracking) {
        b->tracking = false;
        // Saved before set_pushed clears it; a release outside the button is no click.
        bool inside = b->pushed;
        set_pushed(h, b, false);
        // The capture goes before the click, so the parent's handler runs with the mouse free.
        if (GetCapture() == h) ReleaseCapture();
        if (inside) click(h, b);
      }
      return 0;
    case WM_KEYDOWN:
      if (wp == VK_SPACE && k != BS_GROUPBOX) {
        b->space = true;
        set_pushed(h, b, true);
        return 0;
      }
      break;
    case WM_KEYUP:
      // A Space release counts only if its press was seen here.
      if (wp == VK_SPACE && b->space) {
        b->space = false;
        set_pushed(h, b, false);
        click(h, b);
        return 0;
      }
      break;
    case BM_CLICK:
      if (k != BS_GROUPBOX && IsWindowEnabled(h)) click(h, b);
      return 0;
    case BM_GETCHECK: return (is_check(k) || is_radio(k)) ? b->check : 0;
    case BM_SETCHECK:
      if (is_check(k) || is_radio(k)) {
        int s = int(wp);
        // Two-state kinds have no third state, so 2 is stored as 1.
        if (k != BS_3STATE && k != BS_AUTO3STATE && s > 1) s = 1;
        set_check(h, b, s);
      }
      return 0;
    case BM_GETSTATE:
      // The check value fills the low bits: checked and focused gives 1 + 8 = 9.
      return b->check | (b->pushed ? BST_PUSHED : 0) | (b->focus ? BST_FOCUS : 0);
    case BM_SETSTATE:
      set_pushed(h, b, wp != 0);
      return 0;
    case BM_SETSTYLE: {
      LONG s = GetWindowLong(h, GWL_STYLE);
      // Replaces the type bits alone; the other style bits, BS_LEFTTEXT among them, and the check
      // state stay.
      SetWindowLong(h, GWL_STYLE, (s & ~LONG(BS_TYPEMASK)) | LONG(wp & BS_TYPEMASK));
      if (LOWORD(lp)) repaint(h);
      return 0;
    }
    default: break;
  }
  return DefWindowProc(h, msg, wp, lp);
}
