// Painting: update regions, BeginPaint/EndPaint with the class-brush erase,
// window DCs (GetDC/ReleaseDC, CS_OWNDC), ScrollWindow, scroll bars, and
// the non-client parts USER draws itself (frames, captions, scroll bars).
#include <QApplication>
#include <QColor>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QWidget>

#include <algorithm>
#include <map>

#include "platform/codepage.h"
#include "platform/gdi.h"
#include "platform/gdi_internal.h"
#include "platform/menu_internal.h"
#include "platform/pf_internal.h"
#include "platform/user.h"
#include "platform/user_internal.h"

namespace pf {
namespace {

// A DC handed out over a window: a GDI DC over the top-level window's
// buffer, with its origin at the client (or window) corner and clipped to
// the visible part. USER keeps the record to know whose DC it is.
struct window_dc {
  HWND hwnd = 0;
  bool own = false;     // the CS_OWNDC DC of the window (kept until destroy)
  bool in_use = false;  // between GetDC/BeginPaint and ReleaseDC/EndPaint
  bool whole = false;   // GetWindowDC: the window rectangle, not the client
  bool paint = false;   // BeginPaint's: clipped to the update region too
  QPoint origin;        // logical (0, 0) in buffer pixels
  QRegion clip;         // buffer pixels
};

std::map<HDC, window_dc> g_dcs;

QRegion visible_window_in_buffer(window *w) {
  window *t = top_level_of(w);
  QRegion r(QRect(window_origin_screen(w), w->rect.size()));
  for (window *a = w->parent ? win(w->parent) : nullptr; a; a = a->parent ? win(a->parent) : nullptr)
    r &= QRegion(QRect(client_origin_screen(a), client_in_window(a).size()));
  return r.translated(-window_origin_screen(t));
}

// The image a window's DCs draw into: its top-level window's buffer; the
// desktop (the screen DC) gets a screen-sized one.
QImage *target_of(window *w) {
  window *t = top_level_of(w);
  if (!t->buffer) {
    QSize s = desktop_size();
    t->buffer = std::make_unique<QImage>(s, QImage::Format_RGB32);
    t->buffer->fill(Qt::white);
  }
  return t->buffer.get();
}

// Puts a window DC over the window's visible client area (its window
// rectangle for GetWindowDC's) where the window is now; its objects and
// attributes stay as they are.
void dc_place(HDC h, window_dc &d, window *w) {
  d.origin = d.whole ? window_origin_screen(w) - window_origin_screen(top_level_of(w))
                     : client_origin_in_buffer(w);
  d.clip = d.whole ? visible_window_in_buffer(w) : visible_client_in_buffer(w, true);
  pf_gdi_dc_retarget(h, target_of(w), d.origin, d.clip);
}

HDC dc_open(window *w, const QRegion &clip, bool whole, bool paint = false) {
  screen_touched();
  QPoint origin = whole ? window_origin_screen(w) - window_origin_screen(top_level_of(w))
                        : client_origin_in_buffer(w);
  QImage *img = target_of(w);
  if ((w->cls.wc.style & CS_OWNDC) && !whole) {
    if (!w->own_dc) {
      w->own_dc = pf_gdi_dc_over_image(img, origin, clip);
      if (!w->own_dc) return 0;
      g_dcs[w->own_dc] = window_dc{w->hwnd, true, false, false, false, {}, {}};
    } else {
      pf_gdi_dc_retarget(w->own_dc, img, origin, clip);
    }
    window_dc &d = g_dcs[w->own_dc];
    d.in_use = true;
    d.paint = paint;
    d.origin = origin;
    d.clip = clip;
    return w->own_dc;
  }
  HDC h = pf_gdi_dc_over_image(img, origin, clip);
  if (h) g_dcs[h] = window_dc{w->hwnd, false, true, whole, paint, origin, clip};
  return h;
}

void dc_close(HDC h) {
  auto it = g_dcs.find(h);
  if (it == g_dcs.end()) return;
  screen_touched();
  if (it->second.own) {
    // Kept for the window's life: outside a paint it draws on the whole
    // visible client area again, not on the last update region.
    it->second.in_use = false;
    it->second.paint = false;
    if (window *w = win(it->second.hwnd)) dc_place(h, it->second, w);
    return;
  }
  g_dcs.erase(it);
  pf_gdi_dc_release(h);
}

QColor colorref(COLORREF c) { return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF)); }

// Draws a scroll bar with the desktop's style.
void draw_scroll_bar(QPainter &p, const window *w, int bar, const QRect &r) {
  if (r.isEmpty()) return;
  // Drawn on an image of its own, then copied: the style sets clips and
  // fills of its own, which must not reach past the bar.
  QImage img(r.size(), QImage::Format_RGB32);
  img.fill(QApplication::palette().color(QPalette::Window));
  QStyleOptionSlider opt;
  opt.rect = QRect(QPoint(0, 0), r.size());
  opt.orientation = bar == SB_VERT ? Qt::Vertical : Qt::Horizontal;
  opt.minimum = w->bars[bar].min;
  opt.maximum = w->bars[bar].max;
  opt.sliderPosition = opt.sliderValue = w->bars[bar].pos;
  opt.pageStep = std::max(1, (opt.maximum - opt.minimum) / 10);
  opt.singleStep = 1;
  opt.state = QStyle::State_Enabled;
  if (opt.orientation == Qt::Horizontal) opt.state |= QStyle::State_Horizontal;
  opt.subControls = QStyle::SC_All;
  opt.palette = QApplication::palette();
  {
    QPainter ip(&img);
    QApplication::style()->drawComplexControl(QStyle::CC_ScrollBar, &opt, &ip);
  }
  p.drawImage(r.topLeft(), img);
}

}  // namespace

bool brush_color(HBRUSH b, QColor *out) {
  // GDI hands out no id below PF_STOCK_BASE, so a small number is a system
  // colour + 1, as a class background gives it; anything else is a brush.
  if (b >= 1 && b <= COLOR_ENDCOLORS + 1) {
    *out = colorref(GetSysColor(b - 1));
    return true;
  }
  return false;
}

void nonclient_draw(window *w) {
  screen_touched();
  w->nc_dirty = false;
  if (w->hwnd == desktop_hwnd()) return;
  window *t = top_level_of(w);
  if (!t->buffer) return;
  QRegion clip = visible_window_in_buffer(w);
  QRect client = client_in_window(w);
  QRect whole(QPoint(0, 0), w->rect.size());
  QRegion nc = QRegion(whole) - QRegion(client);
  QPoint org = window_origin_screen(w) - window_origin_screen(t);
  // Only the non-client part: the client area and the children are the
  // window's own paint.
  QRegion where = clip & nc.translated(org);
  if (where.isEmpty()) return;
  pf_qt_app();
  QPainter p(t->buffer.get());
  p.setClipRegion(where);
  p.translate(org);
  DWORD s = w->style;
  bool top = !w->parent && !(s & WS_POPUP);
  bool active = GetActiveWindow() == t->hwnd;
  QRect r = whole;
  if (s & WS_THICKFRAME) {
    p.fillRect(r, colorref(GetSysColor(active ? COLOR_ACTIVEBORDER : COLOR_INACTIVEBORDER)));
    p.setPen(Qt::black);
    p.drawRect(r.adjusted(0, 0, -1, -1));
    int f = GetSystemMetrics(SM_CXFRAME);
    p.drawRect(r.adjusted(f - 1, f - 1, -f, -f));
    r.adjust(f, f, -f, -f);
  } else if ((s & WS_CAPTION) == WS_DLGFRAME) {
    int f = GetSystemMetrics(SM_CXDLGFRAME);
    p.fillRect(r, colorref(GetSysColor(COLOR_BTNFACE)));
    p.setPen(Qt::black);
    p.drawRect(r.adjusted(0, 0, -1, -1));
    r.adjust(f, f, -f, -f);
  } else if ((s & WS_BORDER) || top) {
    p.setPen(Qt::black);
    p.drawRect(r.adjusted(0, 0, -1, -1));
    r.adjust(1, 1, -1, -1);
  }
  if ((s & WS_CAPTION) == WS_CAPTION) {
    int ch = GetSystemMetrics(SM_CYCAPTION) - 1;
    QRect cap(r.left(), r.top(), r.width(), ch);
    bool cap_active = w->parent ? (GetFocus() && (GetFocus() == w->hwnd || IsChild(w->hwnd, GetFocus()))) : active;
    p.fillRect(cap, colorref(GetSysColor(cap_active ? COLOR_ACTIVECAPTION : COLOR_INACTIVECAPTION)));
    p.setPen(Qt::black);
    p.drawLine(cap.bottomLeft(), cap.bottomRight());
    p.setPen(colorref(GetSysColor(cap_active ? COLOR_CAPTIONTEXT : COLOR_INACTIVECAPTIONTEXT)));
    QFont f = QApplication::font();
    f.setPixelSize(12);
    f.setBold(true);
    p.setFont(f);
    p.drawText(cap.adjusted(4, 0, -4, -1), Qt::AlignCenter,
               QString::fromStdString(pf::ansi_to_utf8(w->text)));
  }
  if (!w->parent && w->menu) {
    int mh = GetSystemMetrics(SM_CYMENU);
    QRect bar(r.left(), client.top() - mh, r.width(), mh);
    menu_bar_draw(p, w, bar);
  }
  for (int b : {SB_HORZ, SB_VERT}) draw_scroll_bar(p, w, b, scroll_bar_rect(w, b));
  if ((s & WS_HSCROLL) && (s & WS_VSCROLL)) {
    QRect v = scroll_bar_rect(w, SB_VERT), hz = scroll_bar_rect(w, SB_HORZ);
    p.fillRect(QRect(v.left(), hz.top(), v.width(), hz.height()), colorref(GetSysColor(COLOR_BTNFACE)));
  }
  p.end();
  flush_window(w);
}

bool erase_background(HWND hwnd, HDC dc) {
  window *w = win(hwnd);
  auto it = g_dcs.find(dc);
  if (!w || it == g_dcs.end()) return false;
  HBRUSH b = w->cls.wc.hbrBackground;
  QColor c;
  if (!brush_color(b, &c)) {
    if (!b) return false;
    // A brush the program made: the GDI fills with it.
    RECT r{0, 0, 0, 0};
    GetClientRect(hwnd, &r);
    FillRect(dc, &r, b);
    flush_window(w);
    return true;
  }
  window *t = top_level_of(w);
  if (!t->buffer) return false;
  QPainter p(t->buffer.get());
  p.setClipRegion(it->second.clip);
  p.fillRect(t->buffer->rect(), c);
  p.end();
  flush_window(w);
  return true;
}

bool window_dcs_open() {
  for (auto &[h, d] : g_dcs)
    if (d.in_use) return true;
  return false;
}

void flush_window(window *w) {
  screen_touched();
  window *t = top_level_of(w);
  if (t && t->widget) t->widget->update();
}

void window_dcs_follow() {
  for (auto &[h, d] : g_dcs) {
    if (d.paint) continue;  // a paint draws on what it was given
    window *w = win(d.hwnd);
    if (w && !w->destroying) dc_place(h, d, w);
  }
}

void paint_forget_window(window *w) {
  for (auto it = g_dcs.begin(); it != g_dcs.end();) {
    if (it->second.hwnd == w->hwnd) {
      pf_gdi_dc_release(it->first);
      it = g_dcs.erase(it);
    } else {
      ++it;
    }
  }
  w->own_dc = 0;
}

// The DC record behind a window DC handle (the harness and the GDI seam).
bool window_dc_info(HDC dc, HWND *hwnd, QPoint *origin, QRegion *clip) {
  auto it = g_dcs.find(dc);
  if (it == g_dcs.end()) return false;
  if (hwnd) *hwnd = it->second.hwnd;
  if (origin) *origin = it->second.origin;
  if (clip) *clip = it->second.clip;
  return true;
}

}  // namespace pf

using pf::win;
using pf::window;

namespace {

QRegion client_rect_region(window *w, const RECT *r) {
  QRect all(QPoint(0, 0), pf::client_in_window(w).size());
  if (!r) return QRegion(all);
  return QRegion(QRect(QPoint(r->left, r->top), QPoint(r->right - 1, r->bottom - 1))) & QRegion(all);
}

void set_rect(RECT *out, const QRect &r) {
  if (r.isEmpty()) *out = RECT{0, 0, 0, 0};
  else *out = RECT{r.left(), r.top(), r.right() + 1, r.bottom() + 1};
}

void paint_now(HWND h) {
  window *w = win(h);
  if (!w || !(w->style & WS_VISIBLE)) return;
  if (w->nc_dirty) pf::nonclient_draw(w);
  if (!w->update.isEmpty()) SendMessage(h, WM_PAINT, 0, 0);
  w = win(h);
  if (!w) return;
  for (HWND c : std::vector<HWND>(w->children)) paint_now(c);
}

}  // namespace

BOOL InvalidateRect(HWND hwnd, const RECT *r, BOOL erase) {
  if (!hwnd) {
    for (HWND t : pf::top_levels())
      if (window *tw = win(t)) pf::invalidate_screen_area(pf::screen_area(tw));
    return TRUE;
  }
  window *w = win(hwnd);
  if (!w) return FALSE;
  if (!r) w->nc_dirty = true;
  pf::invalidate_window_region(w, client_rect_region(w, r), erase != 0);
  return TRUE;
}

BOOL ValidateRect(HWND hwnd, const RECT *r) {
  window *w = win(hwnd);
  if (!w) return FALSE;
  w->update -= client_rect_region(w, r);
  if (w->update.isEmpty()) w->erase = false;
  return TRUE;
}

BOOL GetUpdateRect(HWND hwnd, RECT *r, BOOL erase) {
  window *w = win(hwnd);
  if (!w) return FALSE;
  if (r) set_rect(r, w->update.boundingRect());
  if (w->update.isEmpty()) return FALSE;
  if (erase && w->erase) {
    HDC dc = GetDC(hwnd);
    w->erase = !SendMessage(hwnd, WM_ERASEBKGND, dc, 0);
    ReleaseDC(hwnd, dc);
  }
  return TRUE;
}

BOOL UpdateWindow(HWND hwnd) {
  if (!IsWindow(hwnd)) return FALSE;
  paint_now(hwnd);
  return TRUE;
}

HDC BeginPaint(HWND hwnd, PAINTSTRUCT *ps) {
  window *w = win(hwnd);
  if (!w || !ps) return 0;
  if (w->nc_dirty) pf::nonclient_draw(w);
  QRegion upd = w->update;
  bool erase = w->erase;
  w->update = QRegion();
  w->erase = false;
  QPoint org = pf::client_origin_in_buffer(w);
  QRegion clip = pf::visible_client_in_buffer(w, true) & upd.translated(org);
  HDC dc = pf::dc_open(w, clip, false, true);
  *ps = PAINTSTRUCT{};
  ps->hdc = dc;
  set_rect(&ps->rcPaint, upd.boundingRect());
  ps->fErase = FALSE;
  if (erase) ps->fErase = SendMessage(hwnd, WM_ERASEBKGND, dc, 0) ? FALSE : TRUE;
  return dc;
}

BOOL EndPaint(HWND hwnd, const PAINTSTRUCT *ps) {
  if (!ps) return FALSE;
  pf::dc_close(ps->hdc);
  if (window *w = win(hwnd)) pf::flush_window(w);
  return TRUE;
}

HDC GetDC(HWND hwnd) {
  if (!hwnd || hwnd == pf::desktop_hwnd()) return pf::overlay_open();
  window *w = win(hwnd);
  if (!w) return 0;
  QRegion clip = pf::visible_client_in_buffer(w, true);
  return pf::dc_open(w, clip, false);
}

HDC GetWindowDC(HWND hwnd) {
  if (!hwnd || hwnd == pf::desktop_hwnd()) return pf::overlay_open();
  window *w = win(hwnd);
  if (!w) return 0;
  return pf::dc_open(w, pf::visible_window_in_buffer(w), true);
}

int ReleaseDC(HWND hwnd, HDC dc) {
  if (pf::overlay_owns(dc)) {
    pf::overlay_close(dc);
    return 1;
  }
  if (!pf::g_dcs.count(dc)) return 0;
  pf::dc_close(dc);
  if (window *w = win(hwnd)) pf::flush_window(w);
  return 1;
}

BOOL ScrollWindow(HWND hwnd, int dx, int dy, const RECT *scroll_r, const RECT *clip_r) {
  pf::screen_touched();
  window *w = win(hwnd);
  if (!w) return FALSE;
  QRect all(QPoint(0, 0), pf::client_in_window(w).size());
  QRect area = scroll_r ? client_rect_region(w, scroll_r).boundingRect() : all;
  if (clip_r) area &= client_rect_region(w, clip_r).boundingRect();
  window *t = pf::top_level_of(w);
  QPoint org = pf::client_origin_in_buffer(w);
  QRegion vis = pf::visible_client_in_buffer(w, true).translated(-org) & QRegion(area);
  if (t->buffer && (dx || dy)) {
    QRect src = area.translated(org);
    QImage copy = t->buffer->copy(src);
    QPainter p(t->buffer.get());
    p.setClipRegion(vis.translated(org) & vis.translated(org + QPoint(dx, dy)));
    p.drawImage(src.topLeft() + QPoint(dx, dy), copy);
    p.end();
  }
  // What moved in from outside the area, or from hidden parts, is repainted;
  // the pending update region moves with the pixels.
  QRegion moved = (vis.translated(dx, dy) & vis);
  QRegion exposed = QRegion(area) - moved;
  QRegion upd_in = w->update & QRegion(area);
  w->update = (w->update - QRegion(area)) | (upd_in.translated(dx, dy) & QRegion(area));
  pf::invalidate_window_region(w, exposed, true);
  if (!scroll_r)
    for (HWND c : std::vector<HWND>(w->children)) {
      window *cw = win(c);
      if (!cw) continue;
      QRect old = cw->rect;
      QSize old_client = pf::client_in_window(cw).size();
      cw->rect.translate(dx, dy);  // its pixels moved with the contents
      pf::notify_geometry(cw, old, old_client);
    }
  pf::flush_window(w);
  return TRUE;
}

// ---- Scroll bars -------------------------------------------------------------

namespace {

DWORD bar_style(int bar) { return bar == SB_VERT ? WS_VSCROLL : WS_HSCROLL; }

// Shows or hides the bars in mask; the client size changes and WM_SIZE is
// sent now.
void show_bars(window *w, DWORD mask, bool show) {
  DWORD ns = show ? (w->style | mask) : (w->style & ~mask);
  if (ns == w->style) return;
  QRect old = w->rect;
  QSize old_client = pf::client_in_window(w).size();
  w->style = ns;
  w->nc_dirty = true;
  if (IsWindowVisible(w->hwnd)) pf::invalidate_screen_area(pf::screen_area(w));
  pf::notify_geometry(w, old, old_client);
}

}  // namespace

BOOL SetScrollRange(HWND hwnd, int bar, int min, int max, BOOL redraw) {
  window *w = win(hwnd);
  if (!w || (bar != SB_HORZ && bar != SB_VERT)) return FALSE;
  pf::scroll_bar &b = w->bars[bar];
  b.min = min;
  b.max = max;
  b.pos = std::clamp(b.pos, std::min(min, max), std::max(min, max));
  bool show = min != max;
  if (bool(w->style & bar_style(bar)) != show) {
    show_bars(w, bar_style(bar), show);
  } else {
    w->nc_dirty = true;
    if (redraw && IsWindowVisible(hwnd)) pf::nonclient_draw(w);
  }
  return TRUE;
}

BOOL GetScrollRange(HWND hwnd, int bar, int *min, int *max) {
  window *w = win(hwnd);
  if (!w || (bar != SB_HORZ && bar != SB_VERT)) return FALSE;
  bool shown = (w->style & bar_style(bar)) != 0;
  if (min) *min = shown ? w->bars[bar].min : 0;
  if (max) *max = shown ? w->bars[bar].max : 0;
  return TRUE;
}

int SetScrollPos(HWND hwnd, int bar, int pos, BOOL redraw) {
  window *w = win(hwnd);
  if (!w || (bar != SB_HORZ && bar != SB_VERT)) return 0;
  pf::scroll_bar &b = w->bars[bar];
  int old = b.pos;
  b.pos = std::clamp(pos, std::min(b.min, b.max), std::max(b.min, b.max));
  w->nc_dirty = true;
  if (redraw && IsWindowVisible(hwnd)) pf::nonclient_draw(w);
  return old;
}

int GetScrollPos(HWND hwnd, int bar) {
  window *w = win(hwnd);
  if (!w || (bar != SB_HORZ && bar != SB_VERT)) return 0;
  return w->bars[bar].pos;
}

BOOL ShowScrollBar(HWND hwnd, int bar, BOOL show) {
  window *w = win(hwnd);
  if (!w) return FALSE;
  DWORD mask = bar == SB_BOTH ? (WS_HSCROLL | WS_VSCROLL) : bar == SB_VERT ? WS_VSCROLL
               : bar == SB_HORZ ? WS_HSCROLL : 0;
  if (!mask) return FALSE;
  show_bars(w, mask, show != 0);
  return TRUE;
}
