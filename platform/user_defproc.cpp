// DefWindowProc: the default processing of window messages (texts, paint
// and erase, hit tests, mouse activation and cursors, activation and focus,
// closing, system commands, clicks on the window's scroll bars).
#include <algorithm>
#include <cstring>

#include "platform/ctl_internal.h"
#include "platform/user.h"
#include "platform/menu_internal.h"
#include "platform/user_internal.h"

using pf::win;
using pf::window;

namespace {

// Tests run from the inside outward and the first match wins, so their order decides overlaps. The
// screen point is first made relative to the window's corner, the space that client_in_window and
// scroll_bar_rect also use.
LRESULT hit_test(window *w, QPoint screen) {
  QPoint o = pf::window_origin_screen(w);
  QPoint p = screen - o;
  QRect whole(QPoint(0, 0), w->rect.size());
  if (!whole.contains(p)) return HTNOWHERE;
  // A minimized top-level window has no separate parts: every point in it counts as caption.
  if (IsIconic(w->hwnd) && !w->parent) return HTCAPTION;
  QRect client = pf::client_in_window(w);
  if (client.contains(p)) return HTCLIENT;
  if (pf::scroll_bar_rect(w, SB_VERT).contains(p)) return HTVSCROLL;
  if (pf::scroll_bar_rect(w, SB_HORZ).contains(p)) return HTHSCROLL;
  if (!w->parent && w->menu) {
    int mh = GetSystemMetrics(SM_CYMENU);
    // The menu is the band of mh rows directly above the client area: with a client top of 40 and
    // mh 20, rows 20 to 39. It also spans the width of a vertical scroll bar, which lies outside
    // the client rectangle.
    if (p.y() >= client.top() - mh && p.y() < client.top() && p.x() >= client.left() - 1 &&
        p.x() <= client.right() + 1 + GetSystemMetrics(SM_CXVSCROLL))
      return HTMENU;
  }
  // WS_CAPTION is made of several style bits, so a plain nonzero test would also accept a window
  // that has just a border.
  if ((w->style & WS_CAPTION) == WS_CAPTION) {
    int f = (w->style & WS_THICKFRAME) ? GetSystemMetrics(SM_CXFRAME) : GetSystemMetrics(SM_CXBORDER);
    QRect cap(f, f, whole.width() - 2 * f, GetSystemMetrics(SM_CYCAPTION) - 1);
    if (cap.contains(p)) {
      if ((w->style & WS_SYSMENU) && p.x() < f + GetSystemMetrics(SM_CXSIZE)) return HTSYSMENU;
      return HTCAPTION;
    }
  }
  if (w->style & WS_THICKFRAME) {
    int f = GetSystemMetrics(SM_CXFRAME);
    // Corners need both edges at once and must be tested before the single edges. With f 4 and
    // width 200, the right edge is x 196 and up.
    bool l = p.x() < f, r = p.x() >= whole.width() - f, t = p.y() < f, b = p.y() >= whole.height() - f;
    if (t && l) return HTTOPLEFT;
    if (t && r) return HTTOPRIGHT;
    if (b && l) return HTBOTTOMLEFT;
    if (b && r) return HTBOTTOMRIGHT;
    if (l) return HTLEFT;
    if (r) return HTRIGHT;
    if (t) return HTTOP;
    if (b) return HTBOTTOM;
  }
  return HTBORDER;
}

// A click on a window scroll bar: the arrows scroll by a line, the shaft by
// a page, followed by SB_ENDSCROLL.
void scroll_bar_click(window *w, int bar, QPoint screen) {
  QRect r = pf::scroll_bar_rect(w, bar).translated(pf::window_origin_screen(w));
  if (r.isEmpty()) return;
  bool vert = bar == SB_VERT;
  int at = vert ? screen.y() - r.top() : screen.x() - r.left();
  int len = vert ? r.height() : r.width();
  int arrow = vert ? GetSystemMetrics(SM_CYVSCROLL) : GetSystemMetrics(SM_CXHSCROLL);
  const pf::scroll_bar &b = w->bars[bar];
  int shaft = std::max(1, len - 3 * arrow);
  int span = std::max(1, b.max - b.min);
  // The thumb is one arrow long and moves over what the arrows and itself leave. With len 116,
  // arrow 16, range 0..100 and pos 50, shaft is 68 and thumb is 16 + 34 = 50, so 16..49 pages up
  // and 66..99 pages down. The lower limits of 1 keep the division valid.
  int thumb = arrow + (b.pos - b.min) * shaft / span;
  int code;
  if (at < arrow) code = SB_LINEUP;
  else if (at >= len - arrow) code = SB_LINEDOWN;
  else if (at < thumb) code = SB_PAGEUP;
  else if (at >= thumb + arrow) code = SB_PAGEDOWN;
  else return;  // the thumb: dragging it comes with the scroll bar control
  UINT msg = vert ? WM_VSCROLL : WM_HSCROLL;
  HWND h = w->hwnd;
  SendMessage(h, msg, code, MAKELONG(b.pos, 0));
  // The first message may have destroyed the window or moved the bar, so the handle is checked and
  // the position read again; w and b must not be used here.
  if (IsWindow(h)) SendMessage(h, msg, SB_ENDSCROLL, MAKELONG(GetScrollPos(h, bar), 0));
}

}  // namespace

LRESULT DefWindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  window *w = win(hwnd);
  if (!w) return 0;
  // Menu handling comes first; when it takes the message, the switch below is never reached.
  if (LRESULT r = 0; pf::menu_defproc(w, msg, wp, lp, &r)) return r;
  switch (msg) {
    case WM_NCCREATE: {
      auto *cs = reinterpret_cast<const CREATESTRUCT *>(lp);
      // An integer resource id in lpszName is not a pointer and must not be read as text.
      if (cs && cs->lpszName && !IS_INTRESOURCE(cs->lpszName)) w->text = cs->lpszName;
      return TRUE;
    }
    case WM_SETTEXT: {
      const char *t = reinterpret_cast<const char *>(lp);
      w->text = t ? t : "";
      w->nc_dirty = true;
      if (w->widget) pf::qt_window_sync(w);
      return TRUE;
    }
    case WM_GETTEXT: {
      char *buf = reinterpret_cast<char *>(lp);
      int size = int(wp);
      if (!buf || size <= 0) return 0;
      // The size includes the terminator: size 5 with "Notepad" copies four characters and returns
      // 4.
      int n = std::min<int>(int(w->text.size()), size - 1);
      std::memcpy(buf, w->text.data(), size_t(n));
      buf[n] = 0;
      return n;
    }
    case WM_GETTEXTLENGTH: return LRESULT(w->text.size());
    case WM_CTLCOLOR:
      SetTextColor(HDC(wp), GetSysColor(COLOR_WINDOWTEXT));
      SetBkColor(HDC(wp), GetSysColor(COLOR_WINDOW));
      return LRESULT(pf::ctl_sys_brush(COLOR_WINDOW));
    case WM_SETREDRAW:
      w->redraw = wp != 0;
      return 0;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      // The empty paint pair validates the update region; without it WM_PAINT would keep coming.
      BeginPaint(hwnd, &ps);
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_ERASEBKGND: return pf::erase_background(hwnd, HDC(wp)) ? 1 : 0;
    // The signed casts keep coordinates left of or above the screen's origin negative: 0xFFF6 is
    // -10.
    case WM_NCHITTEST: return hit_test(w, QPoint(int16_t(LOWORD(lp)), int16_t(HIWORD(lp))));
    case WM_MOUSEACTIVATE:
      if (w->parent) {
        // Ancestors are asked first, and a nonzero answer from them overrides the default.
        LRESULT r = SendMessage(w->parent, WM_MOUSEACTIVATE, wp, lp);
        if (r) return r;
      }
      return MA_ACTIVATE;
    case WM_SETCURSOR: {
      if (w->parent && SendMessage(w->parent, WM_SETCURSOR, wp, lp)) return TRUE;
      int hit = int16_t(LOWORD(lp));
      if (hit == HTCLIENT) {
        if (w->cls.wc.hCursor) {
          SetCursor(w->cls.wc.hCursor);
          return TRUE;
        }
        return FALSE;
      }
      if (hit == HTERROR && HIWORD(lp) == WM_LBUTTONDOWN) MessageBeep(0);
      if (!w->parent || hit != HTNOWHERE) SetCursor(LoadCursor(0, IDC_ARROW));
      return FALSE;
    }
    case WM_ACTIVATE:
      if (LOWORD(wp) != WA_INACTIVE && !IsIconic(hwnd)) {
        HWND f = GetFocus();
        // Focus already on this window or a descendant stays there.
        if (f != hwnd && !IsChild(hwnd, f)) SetFocus(hwnd);
      }
      return 0;
    case WM_NCACTIVATE:
      w->nc_dirty = true;
      return TRUE;
    case WM_CLOSE:
      DestroyWindow(hwnd);
      return 0;
    case WM_QUERYENDSESSION: return TRUE;
    case WM_SYSCOMMAND:
      // The low four bits are masked off before comparing, so 0xF063 still matches SC_CLOSE
      // (0xF060).
      switch (wp & 0xFFF0) {
        case SC_CLOSE: SendMessage(hwnd, WM_CLOSE, 0, 0); return 0;
        case SC_MINIMIZE: ShowWindow(hwnd, SW_MINIMIZE); return 0;
        case SC_MAXIMIZE: ShowWindow(hwnd, SW_SHOWMAXIMIZED); return 0;
        case SC_RESTORE: ShowWindow(hwnd, SW_RESTORE); return 0;
        default: return 0;
      }
    case WM_SYSKEYDOWN:
      if (wp == VK_F4 && (lp & (1 << 29))) {
        window *t = pf::top_level_of(w);
        // Bit 29 says Alt is down. The command is posted, so closing starts after this key message
        // has been handled, and it goes to the top-level window even when a child has the focus.
        PostMessage(t->hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
      }
      return 0;
    case WM_NCLBUTTONDOWN: {
      QPoint s(int16_t(LOWORD(lp)), int16_t(HIWORD(lp)));
      if (wp == HTVSCROLL) scroll_bar_click(w, SB_VERT, s);
      else if (wp == HTHSCROLL) scroll_bar_click(w, SB_HORZ, s);
      else if (!w->parent || wp == HTCAPTION) SetActiveWindow(pf::top_level_of(w)->hwnd);
      return 0;
    }
    case WM_NCLBUTTONDBLCLK:
      if (wp == HTCAPTION && (w->style & WS_MAXIMIZEBOX))
        SendMessage(hwnd, WM_SYSCOMMAND, IsZoomed(hwnd) ? SC_RESTORE : SC_MAXIMIZE, lp);
      return 0;
    default: return 0;
  }
}
