// The "Edit" control: single-line and multi-line text editing with a
// selection, a text limit, one level of undo, the clipboard (WM_CUT,
// WM_COPY, WM_PASTE, WM_CLEAR, Shift+Insert, Shift+Delete, Ctrl+Insert) and
// the Windows 3.x notifications: EN_UPDATE then EN_CHANGE after every change
// of the text, by the user or by WM_SETTEXT, EN_SETFOCUS/EN_KILLFOCUS, and
// EN_MAXTEXT when typing meets the limit (or, without ES_AUTOHSCROLL, the
// control's width). Multi-line controls break lines at CR LF and, without
// ES_AUTOHSCROLL, wrap words at the formatting rectangle's width (a word
// longer than the width is cut); EM_GETLINECOUNT, EM_LINEINDEX,
// EM_LINELENGTH, EM_LINEFROMCHAR and EM_GETLINE see the wrapped lines.
// Ctrl+Enter types a new line.
#include <QGuiApplication>

#include <algorithm>
#include <cctype>
#include <cstring>

#include "platform/codepage.h"
#include "platform/ctl_internal.h"
#include "platform/pf_internal.h"
#include "platform/user_internal.h"

namespace {

struct edit {
  int anchor = 0, caret = 0;  // the selection runs between them
  int limit = 30000;
  bool modified = false;
  bool focus = false;
  bool tracking = false;
  HFONT font = 0;
  int scroll_x = 0;     // pixels scrolled off to the left
  int first_line = 0;   // multi-line: the top visible line
  // Undo: the text and selection before the last change.
  bool can_undo = false;
  std::string undo_text;
  int undo_anchor = 0, undo_caret = 0;
  bool typing = false;  // the last change was typing (coalesced in one undo)
  // Character advances of the font, for word wrapping (font_cached: whose).
  bool widths_valid = false;
  HFONT widths_font = 0;
  int widths[256] = {};
};

pf::ctl_table<edit> g_edits;

std::string &text_of(HWND h) { return pf::win(h)->text; }
LONG style_of(HWND h) { return GetWindowLong(h, GWL_STYLE); }
bool multi(HWND h) { return style_of(h) & ES_MULTILINE; }

int sel_start(const edit *e) { return std::min(e->anchor, e->caret); }
int sel_end(const edit *e) { return std::max(e->anchor, e->caret); }

// The character advances of the control's font.
const int *char_widths(edit *e);
RECT format_rect(HWND h);

bool wraps(HWND h) { return multi(h) && !(style_of(h) & ES_AUTOHSCROLL); }

// Lines as (start, length), split at CR LF (one line for a single-line
// edit); a wrapping control also breaks after the last space that lets a
// line fit its width (the spaces stay at the end of the line), or inside a
// word that alone is too wide.
std::vector<std::pair<int, int>> lines_of(HWND h) {
  const std::string &t = text_of(h);
  std::vector<std::pair<int, int>> out;
  if (!multi(h)) {
    out.emplace_back(0, int(t.size()));
    return out;
  }
  edit *e = g_edits.get(h);
  const int *cw = (e && wraps(h)) ? char_widths(e) : nullptr;
  RECT fr = format_rect(h);
  int width = std::max(1, int(fr.right - fr.left));
  auto paragraph = [&](int start, int end) {
    if (!cw) {
      out.emplace_back(start, end - start);
      return;
    }
    while (true) {
      int w = 0, i = start;
      while (i < end && w + cw[uint8_t(t[size_t(i)])] <= width) w += cw[uint8_t(t[size_t(i++)])];
      if (i >= end) {
        out.emplace_back(start, end - start);
        return;
      }
      // The break: after the spaces that follow the last word that fits.
      int brk = i;
      while (brk < end && t[size_t(brk)] == ' ') ++brk;
      if (brk == i) {
        int s = i;
        while (s > start && t[size_t(s - 1)] != ' ') --s;
        brk = s > start ? s : std::max(i, start + 1);
      }
      if (brk >= end) {
        out.emplace_back(start, end - start);
        return;
      }
      out.emplace_back(start, brk - start);
      start = brk;
    }
  };
  int start = 0;
  for (size_t i = 0; i + 1 < t.size(); ++i) {
    if (t[i] == '\r' && t[i + 1] == '\n') {
      paragraph(start, int(i));
      start = int(i) + 2;
      ++i;
    }
  }
  paragraph(start, int(t.size()));
  return out;
}

// The line holding pos: at a soft break (a wrapped line's end is the next
// line's start) the position belongs to the next line.
int line_of(const std::vector<std::pair<int, int>> &ls, int pos) {
  for (size_t i = 0; i < ls.size(); ++i) {
    int end = ls[i].first + ls[i].second;
    bool soft = i + 1 < ls.size() && ls[i + 1].first == end;
    if (pos < end || (pos == end && !soft)) return int(i);
  }
  return int(ls.size()) - 1;
}

std::string shown(HWND h, const std::string &s) {
  return (style_of(h) & ES_PASSWORD) ? std::string(s.size(), '*') : s;
}

// Text measurement in the control's font.
struct measurer {
  HDC dc;
  HGDIOBJ old;
  explicit measurer(HFONT f) : dc(CreateCompatibleDC(0)) {
    old = SelectObject(dc, pf::ctl_font_or_system(f));
  }
  ~measurer() {
    SelectObject(dc, old);
    DeleteDC(dc);
  }
  int width(const std::string &s) {
    SIZE sz{};
    GetTextExtentPoint(dc, s.c_str(), int(s.size()), &sz);
    return sz.cx;
  }
  int height() {
    TEXTMETRIC tm{};
    GetTextMetrics(dc, &tm);
    return tm.tmHeight;
  }
};

const int *char_widths(edit *e) {
  if (!e->widths_valid || e->widths_font != e->font) {
    measurer m(e->font);
    for (int c = 0; c < 256; ++c) {
      char s[2] = {char(c), 0};
      e->widths[c] = m.width(std::string(s, 1));
    }
    e->widths_font = e->font;
    e->widths_valid = true;
  }
  return e->widths;
}

// The formatting rectangle: the client area less a one-pixel margin.
RECT format_rect(HWND h) {
  RECT r;
  GetClientRect(h, &r);
  InflateRect(&r, -1, -1);
  if (r.right < r.left) r.right = r.left;
  if (r.bottom < r.top) r.bottom = r.top;
  return r;
}

void notify_change(HWND h, edit *e) {
  e->modified = true;
  pf::ctl_notify(h, EN_UPDATE);
  if (IsWindow(h)) pf::ctl_notify(h, EN_CHANGE);
}

// Keeps the caret inside the visible area.
void scroll_to_caret(HWND h, edit *e) {
  auto ls = lines_of(h);
  int ln = line_of(ls, e->caret);
  measurer m(e->font);
  std::string line = shown(h, text_of(h).substr(size_t(ls[size_t(ln)].first),
                                                size_t(e->caret - ls[size_t(ln)].first)));
  int x = m.width(line);
  RECT fr = format_rect(h);
  int w = fr.right - fr.left;
  if (x - e->scroll_x < 0) e->scroll_x = x;
  if (x - e->scroll_x > w - 1) e->scroll_x = x - w + 1;
  if (e->scroll_x < 0 || wraps(h)) e->scroll_x = 0;
  if (multi(h)) {
    int lh = std::max(1, m.height());
    int visible = std::max(1, int(fr.bottom - fr.top) / lh);
    if (ln < e->first_line) e->first_line = ln;
    if (ln >= e->first_line + visible) e->first_line = ln - visible + 1;
  }
}

void refresh(HWND h, edit *e) {
  scroll_to_caret(h, e);
  InvalidateRect(h, nullptr, TRUE);
}

void save_undo(HWND h, edit *e, bool typing) {
  if (typing && e->typing && e->can_undo) return;  // one undo for a run of typing
  e->undo_text = text_of(h);
  e->undo_anchor = e->anchor;
  e->undo_caret = e->caret;
  e->can_undo = true;
  e->typing = typing;
}

// Replaces the selection by s (within the limit); returns whether the text
// changed. The limit cuts what does not fit (EN_MAXTEXT when it did).
bool replace_sel(HWND h, edit *e, std::string s, bool typing) {
  if (!multi(h)) s.erase(std::remove_if(s.begin(), s.end(), [](char c) { return c == '\r' || c == '\n'; }), s.end());
  LONG st = style_of(h);
  for (char &c : s) {
    if (st & ES_UPPERCASE) c = char(toupper(uint8_t(c)));
    if (st & ES_LOWERCASE) c = char(tolower(uint8_t(c)));
  }
  std::string &t = text_of(h);
  int a = sel_start(e), b = sel_end(e);
  int room = e->limit - (int(t.size()) - (b - a));
  bool cut = false;
  if (int(s.size()) > room) {
    s.resize(size_t(std::max(0, room)));
    cut = true;
  }
  // A single-line edit without ES_AUTOHSCROLL keeps its text inside its
  // width: what would not fit is cut as by the limit.
  if (!multi(h) && !(st & ES_AUTOHSCROLL) && !s.empty()) {
    RECT fr = format_rect(h);
    measurer m(e->font);
    std::string rest = t.substr(0, size_t(a)) + t.substr(size_t(b));
    while (!s.empty()) {
      std::string next = rest;
      next.insert(size_t(a), s);
      if (m.width(shown(h, next)) <= fr.right - fr.left - 1) break;
      s.pop_back();
      cut = true;
    }
  }
  if (s.empty() && a == b) {
    if (cut) pf::ctl_notify(h, EN_MAXTEXT);
    return false;
  }
  save_undo(h, e, typing);
  t.replace(size_t(a), size_t(b - a), s);
  e->anchor = e->caret = a + int(s.size());
  refresh(h, e);
  notify_change(h, e);
  if (cut && IsWindow(h)) pf::ctl_notify(h, EN_MAXTEXT);
  return true;
}

void set_sel(HWND h, edit *e, int a, int b) {
  int n = int(text_of(h).size());
  e->anchor = std::clamp(a, 0, n);
  e->caret = std::clamp(b, 0, n);
  refresh(h, e);
}

std::string selected(HWND h, edit *e) {
  return text_of(h).substr(size_t(sel_start(e)), size_t(sel_end(e) - sel_start(e)));
}

void copy_to_clipboard(const std::string &s) { pf_clipboard_set_text(0, s); }

std::string clipboard_text() { return pf_clipboard_text(); }

int pos_from_point(HWND h, edit *e, int x, int y) {
  auto ls = lines_of(h);
  RECT fr = format_rect(h);
  measurer m(e->font);
  int ln = 0;
  if (multi(h)) {
    int lh = std::max(1, m.height());
    ln = std::clamp(e->first_line + (y - int(fr.top)) / lh, 0, int(ls.size()) - 1);
  }
  auto [start, len] = ls[size_t(ln)];
  std::string line = shown(h, text_of(h).substr(size_t(start), size_t(len)));
  int target = x - fr.left + e->scroll_x;
  for (int i = 0; i < len; ++i) {
    int w0 = m.width(line.substr(0, size_t(i)));
    int w1 = m.width(line.substr(0, size_t(i + 1)));
    if (target < (w0 + w1) / 2) return start + i;
  }
  return start + len;
}

void paint(HWND h, edit *e) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(h, &ps);
  RECT fr = format_rect(h);
  pf::ctl_prepare_dc(dc, e->font);
  pf::ctl_color(h, dc, CTLCOLOR_EDIT);
  bool enabled = IsWindowEnabled(h);
  COLORREF text_color = enabled ? pf::ctl_text_color(dc) : GetSysColor(COLOR_GRAYTEXT);
  TEXTMETRIC tm{};
  GetTextMetrics(dc, &tm);
  int lh = std::max(1, int(tm.tmHeight));
  auto ls = lines_of(h);
  int a = sel_start(e), b = sel_end(e);
  bool show_sel = e->focus || (style_of(h) & ES_NOHIDESEL);
  HBRUSH hl = CreateSolidBrush(GetSysColor(COLOR_HIGHLIGHT));
  int caret_x = -1, caret_y = 0;
  int caret_line = line_of(ls, e->caret);
  for (size_t i = size_t(e->first_line); i < ls.size(); ++i) {
    int y = int(fr.top) + int(i - size_t(e->first_line)) * lh;
    if (y >= fr.bottom) break;
    auto [start, len] = ls[i];
    std::string line = shown(h, text_of(h).substr(size_t(start), size_t(len)));
    int x0 = int(fr.left) - e->scroll_x;
    SIZE sz{};
    int sa = std::clamp(a - start, 0, len), sb = std::clamp(b - start, 0, len);
    GetTextExtentPoint(dc, line.c_str(), sa, &sz);
    int xa = x0 + sz.cx;
    GetTextExtentPoint(dc, line.c_str(), sb, &sz);
    int xb = x0 + sz.cx;
    SetTextColor(dc, text_color);
    TextOut(dc, x0, y, line.c_str(), len);
    if (show_sel && sb > sa) {
      RECT r{xa, y, xb, y + lh};
      FillRect(dc, &r, hl);
      SetTextColor(dc, GetSysColor(COLOR_HIGHLIGHTTEXT));
      TextOut(dc, xa, y, line.c_str() + sa, sb - sa);
    }
    if (int(i) == caret_line) {
      GetTextExtentPoint(dc, line.c_str(), e->caret - start, &sz);
      caret_x = x0 + sz.cx;
      caret_y = y;
    }
  }
  DeleteObject(hl);
  if (e->focus && caret_x >= 0 && a == b) {
    RECT r{caret_x, caret_y, caret_x + 1, caret_y + lh};
    HBRUSH br = CreateSolidBrush(GetSysColor(COLOR_WINDOWTEXT));
    FillRect(dc, &r, br);
    DeleteObject(br);
  }
  EndPaint(h, &ps);
}

// Cursor keys: the caret moves (Shift extends the selection).
bool move_key(HWND h, edit *e, int vk) {
  auto ls = lines_of(h);
  int n = int(text_of(h).size());
  int c = e->caret;
  int ln = line_of(ls, c);
  bool shift = GetKeyState(VK_SHIFT) < 0;
  switch (vk) {
    case VK_LEFT:
      if (!shift && sel_start(e) != sel_end(e)) c = sel_start(e);
      else if (c > 0) c -= (multi(h) && c >= 2 && text_of(h)[size_t(c - 1)] == '\n') ? 2 : 1;
      break;
    case VK_RIGHT:
      if (!shift && sel_start(e) != sel_end(e)) c = sel_end(e);
      else if (c < n) c += (multi(h) && text_of(h)[size_t(c)] == '\r') ? 2 : 1;
      break;
    case VK_HOME: c = ls[size_t(ln)].first; break;
    case VK_END: c = ls[size_t(ln)].first + ls[size_t(ln)].second; break;
    case VK_UP:
    case VK_DOWN: {
      if (!multi(h)) return false;
      int col = c - ls[size_t(ln)].first;
      int to = ln + (vk == VK_UP ? -1 : 1);
      if (to < 0 || to >= int(ls.size())) break;
      c = ls[size_t(to)].first + std::min(col, ls[size_t(to)].second);
      break;
    }
    default: return false;
  }
  e->caret = c;
  if (!shift) e->anchor = c;
  e->typing = false;
  refresh(h, e);
  return true;
}

bool read_only(HWND h) { return style_of(h) & ES_READONLY; }

}  // namespace

// The window procedure of the "Edit" class.
LRESULT pf_edit_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_NCCREATE) {
    edit *e = g_edits.make(h);
    e->limit = 30000;
  }
  edit *e = g_edits.get(h);
  if (!e) return DefWindowProc(h, msg, wp, lp);
  switch (msg) {
    case WM_NCDESTROY: g_edits.drop(h); break;
    case WM_GETDLGCODE: {
      LRESULT code = DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS;
      auto *m = reinterpret_cast<const MSG *>(lp);
      if (multi(h) && m && m->message == WM_KEYDOWN && m->wParam == VK_RETURN &&
          GetKeyState(VK_CONTROL) < 0)
        code |= DLGC_WANTMESSAGE;
      return code;
    }
    case WM_SETFONT:
      e->font = HFONT(wp);
      e->widths_valid = false;
      if (LOWORD(lp)) refresh(h, e);
      return 0;
    case WM_SIZE:
      // Wrapped lines follow the new width.
      if (wraps(h)) refresh(h, e);
      break;
    case WM_GETFONT: return LRESULT(e->font);
    case WM_SETTEXT: {
      DefWindowProc(h, msg, wp, lp);
      e->anchor = e->caret = 0;
      e->scroll_x = 0;
      e->first_line = 0;
      e->can_undo = false;
      e->typing = false;
      refresh(h, e);
      notify_change(h, e);
      if ((e = g_edits.get(h))) e->modified = false;
      return TRUE;
    }
    case WM_SETCURSOR:
      if (LOWORD(lp) == HTCLIENT) {
        SetCursor(LoadCursor(0, IDC_IBEAM));
        return TRUE;
      }
      break;
    case WM_ERASEBKGND: {
      RECT rc;
      GetClientRect(h, &rc);
      FillRect(HDC(wp), &rc, pf::ctl_color(h, HDC(wp), CTLCOLOR_EDIT));
      return 1;
    }
    case WM_PAINT: paint(h, e); return 0;
    case WM_ENABLE: InvalidateRect(h, nullptr, TRUE); return 0;
    case WM_SETFOCUS:
      e->focus = true;
      InvalidateRect(h, nullptr, TRUE);
      pf::ctl_notify(h, EN_SETFOCUS);
      return 0;
    case WM_KILLFOCUS:
      e->focus = false;
      e->typing = false;
      InvalidateRect(h, nullptr, TRUE);
      pf::ctl_notify(h, EN_KILLFOCUS);
      return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      if (GetFocus() != h) SetFocus(h);
      if (!(e = g_edits.get(h))) return 0;
      int p = pos_from_point(h, e, int16_t(LOWORD(lp)), int16_t(HIWORD(lp)));
      if (msg == WM_LBUTTONDBLCLK) {
        // A double click selects the word under the pointer.
        const std::string &t = text_of(h);
        int a = p, b = p;
        while (a > 0 && isalnum(uint8_t(t[size_t(a - 1)]))) --a;
        while (b < int(t.size()) && isalnum(uint8_t(t[size_t(b)]))) ++b;
        set_sel(h, e, a, b);
        return 0;
      }
      e->caret = p;
      if (!(wp & MK_SHIFT)) e->anchor = p;
      e->tracking = true;
      e->typing = false;
      SetCapture(h);
      refresh(h, e);
      return 0;
    }
    case WM_MOUSEMOVE:
      if (e->tracking) {
        e->caret = pos_from_point(h, e, int16_t(LOWORD(lp)), int16_t(HIWORD(lp)));
        refresh(h, e);
      }
      return 0;
    case WM_LBUTTONUP:
      if (e->tracking) {
        e->tracking = false;
        if (GetCapture() == h) ReleaseCapture();
      }
      return 0;
    case WM_KEYDOWN: {
      bool shift = GetKeyState(VK_SHIFT) < 0, ctrl = GetKeyState(VK_CONTROL) < 0;
      if (wp == VK_INSERT && shift) return SendMessage(h, WM_PASTE, 0, 0);
      if (wp == VK_INSERT && ctrl) return SendMessage(h, WM_COPY, 0, 0);
      if (wp == VK_DELETE && shift) return SendMessage(h, WM_CUT, 0, 0);
      if (wp == VK_DELETE) {
        if (read_only(h)) return 0;
        if (sel_start(e) == sel_end(e)) {
          int n = int(text_of(h).size());
          if (e->caret >= n) return 0;
          bool crlf = multi(h) && text_of(h)[size_t(e->caret)] == '\r';
          e->anchor = e->caret + (crlf ? 2 : 1);
        }
        replace_sel(h, e, "", false);
        return 0;
      }
      if (move_key(h, e, int(wp))) return 0;
      break;
    }
    case WM_CHAR: {
      if (read_only(h)) return 0;
      int c = int(wp & 0xFF);
      if (c == 8) {
        if (sel_start(e) == sel_end(e)) {
          if (e->caret == 0) return 0;
          bool crlf = multi(h) && e->caret >= 2 && text_of(h)[size_t(e->caret - 1)] == '\n';
          e->anchor = e->caret - (crlf ? 2 : 1);
        }
        replace_sel(h, e, "", false);
        return 0;
      }
      if (c == 10 && multi(h)) {
        replace_sel(h, e, "\r\n", true);
        return 0;
      }
      if (c == 3) return SendMessage(h, WM_COPY, 0, 0);
      if (c == 0x16) return SendMessage(h, WM_PASTE, 0, 0);
      if (c == 0x18) return SendMessage(h, WM_CUT, 0, 0);
      if (c == 0x1A) return SendMessage(h, EM_UNDO, 0, 0);
      if (c < 0x20 || c == 0x7F) return 0;
      replace_sel(h, e, std::string(1, char(c)), true);
      return 0;
    }
    case WM_GETTEXT:
    case WM_GETTEXTLENGTH: break;
    case WM_CUT:
      if (read_only(h) || sel_start(e) == sel_end(e)) return 0;
      copy_to_clipboard(selected(h, e));
      replace_sel(h, e, "", false);
      return 0;
    case WM_COPY:
      if (sel_start(e) != sel_end(e) && !(style_of(h) & ES_PASSWORD))
        copy_to_clipboard(selected(h, e));
      return 0;
    case WM_PASTE: {
      if (read_only(h)) return 0;
      std::string s = clipboard_text();
      if (!s.empty()) replace_sel(h, e, s, false);
      return 0;
    }
    case WM_CLEAR:
      if (read_only(h) || sel_start(e) == sel_end(e)) return 0;
      replace_sel(h, e, "", false);
      return 0;
    case EM_GETSEL: return MAKELONG(sel_start(e), sel_end(e));
    case EM_GETLINECOUNT: return LRESULT(lines_of(h).size());
    case EM_LINEINDEX: {
      auto ls = lines_of(h);
      int ln = int(wp) == -1 ? line_of(ls, e->caret) : int(wp);
      return ln >= 0 && ln < int(ls.size()) ? ls[size_t(ln)].first : -1;
    }
    case EM_LINEFROMCHAR: {
      auto ls = lines_of(h);
      return line_of(ls, int(wp) == -1 ? sel_start(e) : int(wp));
    }
    case EM_LINELENGTH: {
      auto ls = lines_of(h);
      if (int(wp) != -1) return ls[size_t(line_of(ls, int(wp)))].second;
      // -1: the characters of the selection's lines that are not selected.
      auto a = ls[size_t(line_of(ls, sel_start(e)))], b = ls[size_t(line_of(ls, sel_end(e)))];
      return (sel_start(e) - a.first) + (b.first + b.second - sel_end(e));
    }
    case EM_GETLINE: {
      auto *buf = reinterpret_cast<char *>(lp);
      if (!buf) return 0;
      int room = int(uint8_t(buf[0]) | (uint8_t(buf[1]) << 8));
      auto ls = lines_of(h);
      int ln = multi(h) ? int(wp) : 0;
      if (ln < 0 || ln >= int(ls.size())) return 0;
      int n = std::min(room, ls[size_t(ln)].second);
      if (n > 0) std::memcpy(buf, text_of(h).data() + ls[size_t(ln)].first, size_t(n));
      return n;
    }
    case EM_SETSEL: {
      int a = int16_t(LOWORD(lp)), b = int16_t(HIWORD(lp));
      int n = int(text_of(h).size());
      if (b < 0 || b > n) b = n;
      if (a < 0) a = b;  // -1: no selection, the caret at the end given
      e->typing = false;
      set_sel(h, e, std::min(a, n), b);
      return TRUE;
    }
    case EM_REPLACESEL:
      if (!read_only(h)) replace_sel(h, e, lp ? reinterpret_cast<const char *>(lp) : "", false);
      return 0;
    case EM_LIMITTEXT:
      e->limit = wp ? int(wp) : 65535;
      return 0;
    case EM_GETMODIFY: return e->modified;
    case EM_SETMODIFY: e->modified = wp != 0; return 0;
    case EM_CANUNDO: return e->can_undo;
    case EM_EMPTYUNDOBUFFER: e->can_undo = false; return 0;
    case EM_UNDO:
    case WM_UNDO: {
      if (!e->can_undo) return FALSE;
      // Undo swaps the text with the saved one: a second undo redoes.
      std::string t = text_of(h);
      int a = e->anchor, c = e->caret;
      text_of(h) = e->undo_text;
      e->anchor = e->undo_anchor;
      e->caret = e->undo_caret;
      e->undo_text = t;
      e->undo_anchor = a;
      e->undo_caret = c;
      e->typing = false;
      refresh(h, e);
      notify_change(h, e);
      return TRUE;
    }
    case EM_GETRECT: {
      if (lp) *reinterpret_cast<RECT *>(lp) = format_rect(h);
      return 0;
    }
    case EM_SETREADONLY: {
      LONG s = style_of(h);
      SetWindowLong(h, GWL_STYLE, wp ? (s | ES_READONLY) : (s & ~ES_READONLY));
      return TRUE;
    }
    default: break;
  }
  return DefWindowProc(h, msg, wp, lp);
}
