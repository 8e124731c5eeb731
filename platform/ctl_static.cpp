// The "Static" control: text labels (left, centred, right; '&' marks the
// mnemonic unless SS_NOPREFIX), icons (SS_ICON with an ordinal or named
// icon as its text), and filled or framed rectangles.
#include <QStyle>

#include <cstdlib>

#include "platform/ctl_internal.h"
#include "platform/user_internal.h"

namespace {

struct stat_state {
  HFONT font = 0;
  HICON icon = 0;
  int icon_id = 0;  // the ordinal given in the template (system icons)
};

pf::ctl_table<stat_state> g_statics;

// The icon named by a creation text: 0xFF + 16-bit ordinal, "#number", or a
// resource name.
void load_icon(HWND h, stat_state *s, LPCSTR name) {
  if (!name || !*name) return;
  HINSTANCE inst = HINSTANCE(GetWindowLong(h, GWL_HINSTANCE));
  const uint8_t *u = reinterpret_cast<const uint8_t *>(name);
  if (u[0] == 0xFF) s->icon_id = u[1] | (u[2] << 8);
  else if (name[0] == '#') s->icon_id = atoi(name + 1);
  if (s->icon_id) {
    s->icon = LoadIcon(inst, MAKEINTRESOURCE(s->icon_id));
    if (!s->icon) s->icon = LoadIcon(0, MAKEINTRESOURCE(s->icon_id));
  } else {
    s->icon = LoadIcon(inst, name);
  }
}

}  // namespace

// The lines of a text broken at '\n' and, where a line is wider than
// width, at the last space that fits (a word longer than the width stands
// alone on its line).
std::vector<std::string> pf::ctl_wrap_lines(HDC dc, const std::string &text, int width) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    size_t nl = text.find('\n', start);
    std::string para = text.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
    if (!para.empty() && para.back() == '\r') para.pop_back();
    while (!para.empty()) {
      SIZE sz{};
      GetTextExtentPoint(dc, para.c_str(), int(para.size()), &sz);
      if (sz.cx <= width) break;
      size_t cut = std::string::npos;
      for (size_t i = para.find(' '); i != std::string::npos; i = para.find(' ', i + 1)) {
        GetTextExtentPoint(dc, para.c_str(), int(i), &sz);
        if (sz.cx > width) break;
        cut = i;
      }
      if (cut == std::string::npos) {
        cut = para.find(' ');
        if (cut == std::string::npos) break;
      }
      out.push_back(para.substr(0, cut));
      para.erase(0, cut + 1);
    }
    out.push_back(para);
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  return out;
}

namespace {

std::vector<std::string> wrap_lines(HDC dc, const std::string &t, int w) {
  return pf::ctl_wrap_lines(dc, t, w);
}

void paint(HWND h, stat_state *s) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(h, &ps);
  RECT rc;
  GetClientRect(h, &rc);
  LONG style = GetWindowLong(h, GWL_STYLE);
  int type = int(style & SS_TYPEMASK);
  if (type == SS_ICON) {
    FillRect(dc, &rc, pf::ctl_color(h, dc, CTLCOLOR_STATIC));
    if (s->icon) DrawIcon(dc, 0, 0, s->icon);
  } else if (type >= SS_BLACKRECT && type <= SS_WHITEFRAME) {
    static const int colors[] = {COLOR_WINDOWFRAME, COLOR_BTNSHADOW, COLOR_WINDOW};
    int c = colors[(type - SS_BLACKRECT) % 3];
    HBRUSH br = CreateSolidBrush(GetSysColor(c));
    if (type <= SS_WHITERECT) {
      FillRect(dc, &rc, br);
    } else {
      RECT e[4] = {{0, 0, rc.right, 1},
                   {0, rc.bottom - 1, rc.right, rc.bottom},
                   {0, 0, 1, rc.bottom},
                   {rc.right - 1, 0, rc.right, rc.bottom}};
      for (auto &r : e) FillRect(dc, &r, br);
    }
    DeleteObject(br);
  } else {
    char text[512];
    GetWindowText(h, text, sizeof text);
    std::string label = (style & SS_NOPREFIX) ? std::string(text) : pf::ctl_strip_mnemonic(text);
    pf::ctl_prepare_dc(dc, s->font);
    FillRect(dc, &rc, pf::ctl_color(h, dc, CTLCOLOR_STATIC));
    if (!IsWindowEnabled(h)) SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
    bool wrap = type == SS_LEFT || type == SS_CENTER || type == SS_RIGHT;
    TEXTMETRIC tm{};
    GetTextMetrics(dc, &tm);
    int y = 0;
    for (const std::string &line : wrap ? wrap_lines(dc, label, rc.right) : std::vector{label}) {
      SIZE ext{};
      GetTextExtentPoint(dc, line.c_str(), int(line.size()), &ext);
      int x = 0;
      if (type == SS_CENTER) x = (rc.right - ext.cx) / 2;
      if (type == SS_RIGHT) x = rc.right - ext.cx;
      TextOut(dc, x, y, line.c_str(), int(line.size()));
      y += tm.tmHeight;
    }
  }
  EndPaint(h, &ps);
}

}  // namespace

// The window procedure of the "Static" class.
LRESULT pf_static_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_NCCREATE) {
    stat_state *s = g_statics.make(h);
    auto *cs = reinterpret_cast<CREATESTRUCT *>(lp);
    if ((cs->style & SS_TYPEMASK) == SS_ICON) {
      load_icon(h, s, cs->lpszName);
    }
  }
  stat_state *s = g_statics.get(h);
  if (!s) return DefWindowProc(h, msg, wp, lp);
  switch (msg) {
    case WM_NCDESTROY: g_statics.drop(h); break;
    case WM_CREATE:
      // An icon control takes the icon's size.
      if ((GetWindowLong(h, GWL_STYLE) & SS_TYPEMASK) == SS_ICON)
        SetWindowPos(h, 0, 0, 0, GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON),
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    case WM_GETDLGCODE: return DLGC_STATIC;
    case WM_SETFONT:
      s->font = HFONT(wp);
      if (LOWORD(lp)) InvalidateRect(h, nullptr, TRUE);
      return 0;
    case WM_GETFONT: return LRESULT(s->font);
    case WM_SETTEXT: {
      LRESULT r = DefWindowProc(h, msg, wp, lp);
      InvalidateRect(h, nullptr, TRUE);
      return r;
    }
    case WM_ENABLE: InvalidateRect(h, nullptr, TRUE); return 0;
    case STM_SETICON: {
      HICON old = s->icon;
      s->icon = HICON(wp);
      InvalidateRect(h, nullptr, TRUE);
      return LRESULT(old);
    }
    case STM_GETICON: return LRESULT(s->icon);
    case WM_ERASEBKGND: return 1;  // WM_PAINT fills with the WM_CTLCOLOR brush
    case WM_PAINT: paint(h, s); return 0;
    default: break;
  }
  return DefWindowProc(h, msg, wp, lp);
}
