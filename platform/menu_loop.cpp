// The menu bar and popup menus on the screen: their layout and drawing, and
// the modal menu loop that the bar (mouse, Alt, F10, Alt+letter) and
// TrackPopupMenu run: WM_INITMENU, WM_INITMENUPOPUP, WM_MENUSELECT
// (0xFFFF on close) to the owner, then the chosen command posted as
// WM_COMMAND with lParam 0.
#include <QApplication>
#include <QFontMetrics>

#include <algorithm>

#include "platform/codepage.h"
#include "platform/menu_internal.h"

using pf::menu_item;
using pf::menu_rec;
using pf::window;

namespace {

// Draws menu bars and popups and runs the modal loop that lets the user pick from them.
// menu_defproc and TrackPopupMenu prepare a tracker whose levels run from the bar or first popup
// to the deepest open one. run pumps messages into on_mouse and on_key, which change the levels
// through select, open_sub and close_to and record a choice. g_track shows the running tracker to
// the painting code and bars a second loop. Messages sent to the owner may alter menus, so records
// are looked up from their handles again afterwards.
constexpr int k_item_h = 18;  // a popup item
constexpr int k_sep_h = 8;    // a separator
constexpr int k_check_w = 16; // the check mark column, and the arrow column
constexpr int k_bar_pad = 8;  // beside each bar title

QFont menu_font() {
  QFont f = QApplication::font();
  f.setPixelSize(12);
  return f;
}

// The text without its & marks (&& is a literal &), the mnemonic character
// (0 none), and where it sits in the shown text (-1 none).
struct shown_text {
  QString left, right;  // before and after the first tab
  QChar mnemonic;
  int mnemonic_at = -1;
};

shown_text shown(const std::string &cp1252) {
  QString all = QString::fromStdString(pf::ansi_to_utf8(cp1252));
  shown_text s;
  QString out;
  for (int i = 0; i < all.size(); ++i) {
    // The character after a mark is copied as text: "&File" gives "File" with mnemonic F at 0, and
    // "A&&B" gives "A&B" with none. A mark at the very end has nothing to mark and is shown as it
    // is.
    if (all[i] == '&' && i + 1 < all.size()) {
      ++i;
      if (all[i] != '&' && s.mnemonic_at < 0) {
        s.mnemonic = all[i].toUpper();
        s.mnemonic_at = int(out.size());
      }
    }
    out += all[i];
  }
  // Split after the marks are gone, so mnemonic_at counts in the joined text and can lie beyond
  // left. The painters compare it with left.size() before underlining.
  int tab = int(out.indexOf('\t'));
  s.left = tab < 0 ? out : out.left(tab);
  s.right = tab < 0 ? QString() : out.mid(tab + 1);
  return s;
}

QColor sys(int c) {
  COLORREF r = GetSysColor(c);
  // A COLORREF holds red in its lowest byte, then green, then blue.
  return QColor(int(r & 0xFF), int((r >> 8) & 0xFF), int((r >> 16) & 0xFF));
}

// The bar's rectangle in window coordinates.
QRect bar_rect(const window *w) {
  QRect client = pf::client_in_window(w);
  int mh = GetSystemMetrics(SM_CYMENU);
  // The bar lies directly above the client area. Its width takes the left border off both sides: a
  // 200 wide window with a border of 4 has a 192 wide bar.
  return QRect(client.left(), client.top() - mh, w->rect.width() - 2 * client.left(), mh);
}

// Item rectangles on the bar: titles from the left; an MF_HELP item and
// those after it at the right end; glyph items are square buttons.
std::vector<QRect> bar_layout(const menu_rec *m, const QRect &bar) {
  QFontMetrics fm(menu_font());
  std::vector<QRect> r;
  auto width_of = [&](const menu_item &it) {
    if (it.glyph) return GetSystemMetrics(SM_CXSIZE) + 2;
    return int(fm.horizontalAdvance(shown(it.text).left)) + 2 * k_bar_pad;
  };
  // With no MF_HELP item this stays at the item count, and the right-hand group is empty.
  size_t right_from = m->items.size();
  for (size_t i = 0; i < m->items.size(); ++i)
    if (m->items[i].flags & MF_HELP) {
      right_from = i;
      break;
    }
  int x = bar.left();
  for (size_t i = 0; i < right_from; ++i) {
    int wd = width_of(m->items[i]);
    r.emplace_back(x, bar.top(), wd, bar.height());
    x += wd;
  }
  int rw = 0;
  for (size_t i = right_from; i < m->items.size(); ++i) rw += width_of(m->items[i]);
  // The right group ends at the bar's right edge but never overlaps the left titles. On a 300 wide
  // bar starting at 0, with titles up to 120 and a group of 50, it starts at 250; with titles up
  // to 280 it starts at 280.
  int rx = std::max(x, bar.left() + bar.width() - rw);
  for (size_t i = right_from; i < m->items.size(); ++i) {
    int wd = width_of(m->items[i]);
    r.emplace_back(rx, bar.top(), wd, bar.height());
    rx += wd;
  }
  return r;
}

// Draws a glyph item of the bar in r: a raised button holding the system
// menu's bar or the restore arrows (up and down).
void draw_glyph(QPainter &p, int glyph, const QRect &r, bool pressed) {
  QRect b = r.adjusted(1, 1, -2, -2);
  p.fillRect(b, sys(COLOR_BTNFACE));
  // Swapping the light and dark edges makes the raised button look pushed in.
  QColor light = pressed ? sys(COLOR_BTNSHADOW) : QColor(Qt::white);
  QColor dark = pressed ? QColor(Qt::white) : sys(COLOR_BTNSHADOW);
  p.setPen(light);
  p.drawLine(b.topLeft(), b.topRight());
  p.drawLine(b.topLeft(), b.bottomLeft());
  p.setPen(dark);
  p.drawLine(b.bottomLeft(), b.bottomRight());
  p.drawLine(b.topRight(), b.bottomRight());
  p.setPen(Qt::black);
  p.drawRect(b.adjusted(-1, -1, 1, 1));
  QPoint c = b.center();
  if (glyph == pf::MENU_GLYPH_CHILD_SYSMENU) {
    QRect dash(c.x() - 4, c.y() - 1, 9, 3);
    p.fillRect(dash.translated(1, 1), sys(COLOR_BTNSHADOW));
    p.fillRect(dash, Qt::white);
    p.setPen(Qt::black);
    p.drawRect(dash.adjusted(0, 0, -1, -1));
    return;
  }
  p.setBrush(Qt::black);
  p.setPen(Qt::NoPen);
  const QPoint up[3] = {QPoint(c.x() - 4, c.y() - 2), QPoint(c.x() + 4, c.y() - 2), QPoint(c.x(), c.y() - 6)};
  const QPoint down[3] = {QPoint(c.x() - 4, c.y() + 2), QPoint(c.x() + 4, c.y() + 2), QPoint(c.x(), c.y() + 6)};
  p.drawPolygon(up, 3);
  p.drawPolygon(down, 3);
  p.setBrush(Qt::NoBrush);
}

// Item rectangles of a popup in its client coordinates, and the client size.
std::vector<QRect> popup_layout(const menu_rec *m, QSize *size) {
  QFontMetrics fm(menu_font());
  int lw = 0, rw = 0;
  for (const menu_item &it : m->items) {
    shown_text s = shown(it.text);
    lw = std::max(lw, int(fm.horizontalAdvance(s.left)));
    if (!s.right.isEmpty()) rw = std::max(rw, int(fm.horizontalAdvance(s.right)));
  }
  // The right-hand text brings a gap of 24 with it, and costs nothing if no item has one. Texts of
  // 50 and 40 give 16 + 50 + 64 + 16 = 146.
  int width = k_check_w + lw + (rw ? 24 + rw : 0) + k_check_w;
  std::vector<QRect> r;
  int y = 0;
  for (const menu_item &it : m->items) {
    int h = (it.flags & MF_SEPARATOR) ? k_sep_h : k_item_h;
    r.emplace_back(0, y, width, h);
    y += h;
  }
  *size = QSize(width, std::max(y, 4));
  return r;
}

// ---- The loop's state --------------------------------------------------------

struct level {
  HMENU menu = 0;
  HWND wnd = 0;  // the popup's window; for the bar, the window holding it
  int sel = -1;
  std::vector<QRect> rects;  // popups: client coordinates; bar: window coordinates
  bool is_bar = false;
};

struct tracker {
  HWND owner = 0;
  HWND bar_wnd = 0;  // bar mode: the top-level window whose bar is open
  std::vector<level> levels;
  bool done = false;
  bool chosen = false;
  UINT cmd = 0;
  bool button_down = false;
};

tracker *g_track = nullptr;
bool g_eat_alt_up = false;  // the Alt press that closed a menu: its release is not a new one

const char k_popup_class[] = "#32768";

void paint_popup(const level &l) {
  window *w = pf::win(l.wnd);
  menu_rec *m = pf::menu_of(l.menu);
  // Handlers can destroy the window or the menu while the level is still listed, so both are
  // looked up for each painting.
  if (!w || !m || !w->buffer) return;
  QPainter p(w->buffer.get());
  QPoint o = pf::client_origin_in_buffer(w);
  p.translate(o);
  QRect client(QPoint(0, 0), pf::client_in_window(w).size());
  p.fillRect(client, sys(COLOR_MENU));
  p.setFont(menu_font());
  // Bounded by both lists, because the menu may have gained or lost items since rects was
  // computed.
  for (size_t i = 0; i < m->items.size() && i < l.rects.size(); ++i) {
    const menu_item &it = m->items[i];
    QRect r = l.rects[i];
    if (it.flags & MF_SEPARATOR) {
      p.setPen(sys(COLOR_GRAYTEXT));
      p.drawLine(r.left() + 1, r.center().y(), r.right() - 1, r.center().y());
      continue;
    }
    bool sel = int(i) == l.sel;
    if (sel) p.fillRect(r, sys(COLOR_HIGHLIGHT));
    QColor fg = (it.flags & MF_GRAYED) ? sys(COLOR_GRAYTEXT) : sys(sel ? COLOR_HIGHLIGHTTEXT : COLOR_MENUTEXT);
    p.setPen(fg);
    if (it.flags & MF_CHECKED) {
      // The tick is two strokes, drawn again one pixel lower to make it thicker.
      int cx = r.left() + 4, cy = r.center().y();
      p.drawLine(cx, cy, cx + 3, cy + 3);
      p.drawLine(cx + 3, cy + 3, cx + 8, cy - 3);
      p.drawLine(cx, cy + 1, cx + 3, cy + 4);
      p.drawLine(cx + 3, cy + 4, cx + 8, cy - 2);
    }
    shown_text s = shown(it.text);
    QRect tr = r.adjusted(k_check_w, 0, -k_check_w, 0);
    p.drawText(tr, Qt::AlignLeft | Qt::AlignVCenter, s.left);
    if (s.mnemonic_at >= 0 && s.mnemonic_at < s.left.size()) {
      QFontMetrics fm(menu_font());
      int x0 = tr.left() + fm.horizontalAdvance(s.left.left(s.mnemonic_at));
      int x1 = x0 + fm.horizontalAdvance(s.left.mid(s.mnemonic_at, 1));
      // The texts are centred vertically, so the underline is placed from the row's middle: an
      // ascent of 11 puts it 5 + 1 = 6 pixels below.
      int y = r.center().y() + fm.ascent() / 2 + 1;
      p.drawLine(x0, y, x1 - 1, y);
    }
    if (!s.right.isEmpty()) p.drawText(tr, Qt::AlignRight | Qt::AlignVCenter, s.right);
    if (it.flags & MF_POPUP) {
      int ax = r.right() - 10, ay = r.center().y();
      // Four columns 7, 5, 3 and 1 pixels high form an arrow pointing right.
      for (int k = 0; k < 4; ++k) p.drawLine(ax + k, ay - 3 + k, ax + k, ay + 3 - k);
    }
  }
  // The painter lets go of the buffer before the window is flushed.
  p.end();
  pf::flush_window(w);
}

LRESULT CALLBACK popup_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_PAINT: {
      PAINTSTRUCT ps;
      // The empty pair marks the window as painted; without it WM_PAINT would keep coming. The
      // drawing itself goes through the level's buffer.
      BeginPaint(hwnd, &ps);
      EndPaint(hwnd, &ps);
      if (g_track)
        for (const level &l : g_track->levels)
          if (l.wnd == hwnd && !l.is_bar) paint_popup(l);
      return 0;
    }
    // Claims the background as erased, since paint_popup fills the whole client area itself.
    case WM_ERASEBKGND: return 1;
    // A click on a popup must not take activation away from the owner.
    case WM_MOUSEACTIVATE: return MA_NOACTIVATE;
    default: return DefWindowProc(hwnd, msg, wp, lp);
  }
}

void register_popup_class() {
  static bool done = false;
  if (done) return;
  WNDCLASS wc{};
  wc.style = CS_SAVEBITS;
  wc.lpfnWndProc = popup_proc;
  wc.lpszClassName = k_popup_class;
  pf::register_builtin_class(wc);
  done = true;
}

void redraw_bar(tracker &t) {
  if (window *w = pf::win(t.bar_wnd)) {
    w->nc_dirty = true;
    pf::nonclient_draw(w);
  }
}

void redraw(tracker &t, size_t li) {
  if (li >= t.levels.size()) return;
  if (t.levels[li].is_bar) redraw_bar(t);
  else paint_popup(t.levels[li]);
}

// Closes the popups above level keep (keep -1: all of them).
void close_to(tracker &t, int keep) {
  while (int(t.levels.size()) > keep + 1) {
    level l = t.levels.back();
    // Taken off the list before its window is destroyed, so that messages during the destruction
    // no longer find the level.
    t.levels.pop_back();
    if (!l.is_bar && IsWindow(l.wnd)) DestroyWindow(l.wnd);
  }
}

// Lays a level out afresh: handlers may change a menu while it is open
// (WM_INITMENUPOPUP inserts and deletes items). A selection beyond the end
// is dropped.
void refresh(level &l) {
  menu_rec *m = pf::menu_of(l.menu);
  window *w = pf::win(l.wnd);
  if (!m || !w) {
    l.rects.clear();
    l.sel = -1;
    return;
  }
  QSize size;
  l.rects = l.is_bar ? bar_layout(m, bar_rect(w)) : popup_layout(m, &size);
  if (l.sel >= int(m->items.size())) l.sel = -1;
}

void select(tracker &t, size_t li, int item) {
  level &l = t.levels[li];
  // Mouse moves within one item stop here, so the owner gets no repeated WM_MENUSELECT.
  if (l.sel == item) return;
  l.sel = item;
  redraw(t, li);
  menu_rec *m = pf::menu_of(l.menu);
  if (item >= 0 && m && size_t(item) < m->items.size()) {
    const menu_item &it = m->items[size_t(item)];
    // A popup item is reported by its submenu handle, since it has no command id. Clearing the
    // selection with -1 sends nothing.
    WPARAM id = (it.flags & MF_POPUP) ? WPARAM(it.sub) : WPARAM(it.id);
    SendMessage(t.owner, WM_MENUSELECT, id, MAKELONG((it.flags | MF_HILITE) & 0xFFFF, l.menu));
  }
}

bool selectable(const menu_item &it) { return !(it.flags & MF_SEPARATOR); }

// Opens the submenu of the selected item of level li, which must be the
// deepest; with first, selects its first selectable item.
void open_sub(tracker &t, size_t li, bool first) {
  close_to(t, int(li));
  level &l = t.levels[li];
  menu_rec *m = pf::menu_of(l.menu);
  if (!m || l.sel < 0 || size_t(l.sel) >= m->items.size()) return;
  // A copy, because the handler of the message below may change the item list.
  const menu_item it = m->items[size_t(l.sel)];
  if (!(it.flags & MF_POPUP) || (it.flags & (MF_GRAYED | MF_DISABLED)) || !pf::menu_of(it.sub)) return;
  SendMessage(t.owner, WM_INITMENUPOPUP, WPARAM(it.sub), MAKELONG(l.sel, 0));
  // The handler may have ended the loop or closed levels, so everything used from here on is
  // checked and fetched anew.
  if (t.done || li >= t.levels.size()) return;
  menu_rec *sm = pf::menu_of(it.sub);
  if (!sm) return;
  // Where it opens: under a bar title, beside a popup item.
  level &pl = t.levels[li];
  refresh(pl);
  if (pl.sel < 0 || size_t(pl.sel) >= pl.rects.size()) return;
  QPoint at;
  if (pl.is_bar) {
    window *bw = pf::win(pl.wnd);
    if (!bw) return;
    // QRect's bottom is its last row, hence the extra 1: a title from row 20 with height 18 ends
    // at 37 and the popup opens at 38.
    at = pf::window_origin_screen(bw) + pl.rects[size_t(pl.sel)].bottomLeft() + QPoint(0, 1);
  } else {
    window *pw = pf::win(pl.wnd);
    if (!pw) return;
    QRect r = pl.rects[size_t(pl.sel)];
    // Overlaps the parent by two pixels. With one-pixel borders, the -1 puts the first item of the
    // submenu level with the item that opened it.
    at = pf::window_origin_screen(pw) + QPoint(pw->rect.width() - 2, r.top() + pf::client_in_window(pw).top() - 1);
  }
  level nl;
  nl.menu = it.sub;
  QSize size;
  nl.rects = popup_layout(sm, &size);
  size += QSize(2, 2);  // the border
  QSize scr = pf::desktop_size();
  // Pushed back onto the screen: at x 600, a popup 150 wide on a 640 wide screen moves to 490. One
  // larger than the screen starts at 0, so its beginning stays visible.
  at.setX(std::max(0, std::min(at.x(), scr.width() - size.width())));
  at.setY(std::max(0, std::min(at.y(), scr.height() - size.height())));
  window *ow = pf::win(t.owner);
  HWND top = ow ? pf::top_level_of(ow)->hwnd : 0;
  register_popup_class();
  nl.wnd = CreateWindowEx(0, k_popup_class, "", WS_POPUP | WS_BORDER, at.x(), at.y(), size.width(),
                          size.height(), top, 0, 0, nullptr);
  if (!nl.wnd) return;
  // Listed before the window is shown, because popup_proc finds what to paint by searching the
  // levels.
  t.levels.push_back(nl);
  SetWindowPos(nl.wnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_SHOWWINDOW);
  paint_popup(t.levels.back());
  if (first)
    for (size_t i = 0; i < sm->items.size(); ++i)
      if (selectable(sm->items[i])) {
        select(t, t.levels.size() - 1, int(i));
        break;
      }
}

// The level and item under a screen point (deepest first); false if none.
bool hit(tracker &t, QPoint s, size_t *li, int *item) {
  // Popups overlap their parents, so the deepest level has to get the point first.
  for (size_t k = t.levels.size(); k-- > 0;) {
    level &l = t.levels[k];
    refresh(l);
    window *w = pf::win(l.wnd);
    if (!w) continue;
    QPoint p = s - (l.is_bar ? pf::window_origin_screen(w) : pf::client_origin_screen(w));
    // Tests the whole window, border included, moved into client coordinates. A point on the
    // border thus counts as inside with item -1, and a click there does not cancel the menu.
    if (!l.is_bar && !QRect(QPoint(0, 0), w->rect.size()).translated(pf::window_origin_screen(w) - pf::client_origin_screen(w)).contains(p))
      continue;
    if (l.is_bar && !bar_rect(w).contains(p)) continue;
    *li = k;
    *item = -1;
    for (size_t i = 0; i < l.rects.size(); ++i)
      if (l.rects[i].contains(p)) *item = int(i);
    return true;
  }
  return false;
}

void choose(tracker &t, const menu_item &it) {
  // Releasing the button on such an item leaves the menu open.
  if (it.flags & (MF_GRAYED | MF_DISABLED | MF_SEPARATOR | MF_POPUP)) return;
  t.chosen = true;
  // Only recorded here; run posts the command after the popups are closed and the capture is
  // released.
  t.cmd = it.id;
  t.done = true;
}

// The pointer leads into the menu's item list and must not be kept across anything that can change
// that list.
const menu_item *selected(tracker &t, size_t li) {
  if (li >= t.levels.size()) return nullptr;
  menu_rec *m = pf::menu_of(t.levels[li].menu);
  int s = t.levels[li].sel;
  if (!m || s < 0 || size_t(s) >= m->items.size()) return nullptr;
  return &m->items[size_t(s)];
}

void activate_item(tracker &t, size_t li) {
  const menu_item *it = selected(t, li);
  if (!it) return;
  if (it->flags & MF_POPUP) open_sub(t, li, true);
  else choose(t, *it);
}

void on_mouse(tracker &t, const MSG &m) {
  QPoint s(m.pt.x, m.pt.y);
  UINT msg = m.message;
  // Non-client mouse messages are numbered in the same order as the client ones, so shifting the
  // range lets one set of tests serve both: 0x00A1 becomes 0x0201, the left button going down.
  if (msg >= WM_NCMOUSEMOVE && msg <= 0x00A9) msg = msg - WM_NCMOUSEMOVE + WM_MOUSEMOVE;
  bool down = msg == WM_LBUTTONDOWN || msg == WM_RBUTTONDOWN || msg == WM_LBUTTONDBLCLK || msg == WM_RBUTTONDBLCLK;
  bool up = msg == WM_LBUTTONUP || msg == WM_RBUTTONUP;
  size_t li = 0;
  int item = -1;
  bool over = hit(t, s, &li, &item);
  if (down) t.button_down = true;
  if (up) t.button_down = false;
  if (!over) {
    if (down) t.done = true;  // a click outside every menu cancels
    return;
  }
  level &l = t.levels[li];
  menu_rec *mr = pf::menu_of(l.menu);
  if (!mr || item < 0 || size_t(item) >= mr->items.size()) return;
  // Copied because select and open_sub send messages whose handlers may change the menu.
  const menu_item it = mr->items[size_t(item)];
  if (l.is_bar) {
    bool open = t.levels.size() > 1;
    if (down && open && l.sel == item) {
      t.done = true;  // a second click on the open title closes the menu
      return;
    }
    // Pointing at another title switches to it once a popup is open or a button is held; otherwise
    // it takes a click.
    if (down || ((open || t.button_down) && l.sel != item)) {
      close_to(t, int(li));
      select(t, li, item);
      open_sub(t, li, false);
    }
    if (up && l.sel == item && !(it.flags & MF_POPUP)) choose(t, it);  // a command on the bar itself
    return;
  }
  if (!selectable(it)) return;
  // Returning from a submenu to the item that opened it keeps that submenu open; any other item
  // closes it.
  if (t.levels.size() > li + 1 && t.levels[li].sel != item) close_to(t, int(li));
  select(t, li, item);
  if ((it.flags & MF_POPUP) && t.levels.size() == li + 1) open_sub(t, li, false);
  // On a popup item this does nothing, since choose refuses those.
  if (up) choose(t, it);
}

// The item of level li whose mnemonic is ch, or -1.
int mnemonic_item(tracker &t, size_t li, QChar ch) {
  menu_rec *m = pf::menu_of(t.levels[li].menu);
  if (!m) return -1;
  ch = ch.toUpper();
  for (size_t i = 0; i < m->items.size(); ++i)
    if (selectable(m->items[i]) && shown(m->items[i].text).mnemonic == ch) return int(i);
  return -1;
}

void move_sel(tracker &t, size_t li, int dir) {
  menu_rec *m = pf::menu_of(t.levels[li].menu);
  if (!m || m->items.empty()) return;
  int n = int(m->items.size());
  int s = t.levels[li].sel;
  for (int k = 0; k < n; ++k) {
    // Wraps at both ends, and with no selection starts at the end that dir comes from: for 3
    // items, down gives (-1 + 1 + 3) % 3 = 0 and up gives (0 - 1 + 3) % 3 = 2.
    s = ((s < 0 ? (dir > 0 ? -1 : 0) : s) + dir + n) % n;
    if (selectable(m->items[size_t(s)])) {
      select(t, li, s);
      return;
    }
  }
}

void on_key(tracker &t, MSG &m) {
  // Keys act on the deepest level. There must be at least one level, or this would wrap around.
  size_t d = t.levels.size() - 1;
  bool bar = t.bar_wnd != 0;
  size_t first_popup = bar ? 1 : 0;
  if (m.message == WM_KEYDOWN || m.message == WM_SYSKEYDOWN) {
    switch (m.wParam) {
      case VK_MENU:
      case VK_F10:
        t.done = true;
        // The release of this Alt arrives after the loop has ended, and menu_defproc would
        // otherwise take it for a request to open the bar.
        g_eat_alt_up = m.wParam == VK_MENU;
        return;
      case VK_ESCAPE:
        if (d > 0) close_to(t, int(d) - 1);
        else t.done = true;
        return;
      case VK_LEFT:
        // At the first popup, Left moves to the previous title and opens its popup if one was
        // open. Without a bar the key does nothing there.
        if (d > first_popup) close_to(t, int(d) - 1);
        else if (bar) {
          bool was_open = d > 0;
          close_to(t, 0);
          move_sel(t, 0, -1);
          if (was_open) open_sub(t, 0, true);
        }
        return;
      case VK_RIGHT: {
        const menu_item *it = selected(t, d);
        // On the bar itself Right goes to the next title, even when the selected title has a
        // popup; inside a popup, a submenu comes first.
        if (d >= first_popup && it && (it->flags & MF_POPUP)) open_sub(t, d, true);
        else if (bar) {
          bool was_open = d > 0;
          close_to(t, 0);
          move_sel(t, 0, 1);
          if (was_open) open_sub(t, 0, true);
        }
        return;
      }
      case VK_UP:
      case VK_DOWN:
        if (d == 0 && bar) open_sub(t, 0, true);
        else move_sel(t, d, m.wParam == VK_DOWN ? 1 : -1);
        return;
      case VK_RETURN:
        activate_item(t, d);
        return;
      default:
        // Turns the key into a character message, which comes back through the loop and is matched
        // against the mnemonics below.
        TranslateMessage(&m);
        return;
    }
  }
  if (m.message == WM_CHAR || m.message == WM_SYSCHAR) {
    QChar ch = QString::fromStdString(pf::ansi_to_utf8(std::string(1, char(m.wParam))))[0];
    int item = mnemonic_item(t, d, ch);
    if (item < 0) {
      MessageBeep(0);
      return;
    }
    close_to(t, int(d));
    select(t, d, item);
    activate_item(t, d);
  }
}

// Cleans up whatever way the loop ends (a raise included): popups closed,
// capture released, the bar drawn plain.
struct loop_guard {
  tracker &t;
  explicit loop_guard(tracker &tr) : t(tr) { g_track = &t; }
  ~loop_guard() {
    close_to(t, -1);
    // Cleared before the bar is redrawn, because menu_bar_draw takes the highlighted title from
    // g_track.
    g_track = nullptr;
    // Released only while it is still with this menu's window; a handler may have given the
    // capture to another one.
    if (GetCapture() == t.owner || (pf::win(t.bar_wnd) && GetCapture() == t.bar_wnd)) ReleaseCapture();
    redraw_bar(t);
  }
};

// Runs the loop over t (levels[0] set up), then reports the end.
// open_item: the item selected first (-1 none); open_popup: its popup
// opens; choose: a command item is chosen at once (its mnemonic was typed).
void run(tracker &t, int open_item, bool open_popup, bool choose_now = false) {
  HWND owner = t.owner;
  {
    // The inner block ends before the closing messages, so their handlers find no menu running and
    // can open one themselves.
    loop_guard g(t);
    SetCapture(t.bar_wnd ? t.bar_wnd : owner);
    if (open_item >= 0) {
      select(t, 0, open_item);
      // A typed mnemonic also selects the popup's first item, while a mouse click leaves it
      // unselected.
      if (open_popup && !t.done) open_sub(t, 0, choose_now);
      // Still a single level means that no popup opened, so the item may be a plain command on the
      // bar.
      if (choose_now && !t.done && t.levels.size() == 1)
        if (const menu_item *it = selected(t, 0)) choose(t, *it);
    }
    while (!t.done) {
      if (!IsWindow(owner)) break;
      MSG m;
      if (!GetMessage(&m, 0, 0, 0)) {
        // WM_QUIT was taken from the queue here, so it is posted again for the outer message loop
        // to end on.
        PostQuitMessage(int(m.wParam));
        break;
      }
      bool mouse = (m.message >= WM_MOUSEFIRST && m.message <= WM_MOUSELAST) ||
                   (m.message >= WM_NCMOUSEMOVE && m.message <= 0x00A9);
      if (mouse) on_mouse(t, m);
      else if (m.message >= WM_KEYFIRST && m.message <= WM_KEYLAST) on_key(t, m);
      else DispatchMessage(&m);
    }
  }
  if (!IsWindow(owner)) return;
  // Sent whether or not something was chosen, and ahead of the command, so the owner sees the menu
  // close first.
  SendMessage(owner, WM_MENUSELECT, 0, MAKELONG(0xFFFF, 0));
  if (t.chosen) PostMessage(owner, WM_COMMAND, WPARAM(t.cmd), 0);
}

// Starts the bar's loop on the top-level window w.
void bar_loop(window *w, int open_item, bool open_popup, bool choose_now = false) {
  if (g_track || !pf::menu_of(w->menu)) return;
  tracker t;
  t.owner = w->hwnd;
  t.bar_wnd = w->hwnd;
  level l;
  l.menu = w->menu;
  l.wnd = w->hwnd;
  l.is_bar = true;
  SendMessage(w->hwnd, WM_INITMENU, WPARAM(w->menu), 0);
  menu_rec *m = pf::menu_of(w->menu);
  if (!IsWindow(t.owner) || !m) return;
  l.rects = bar_layout(m, bar_rect(w));
  t.levels.push_back(l);
  // The WM_INITMENU handler may have removed items: a position past the end falls back to the
  // first title, or to none in an empty menu.
  if (open_item >= int(m->items.size())) open_item = m->items.empty() ? -1 : 0;
  run(t, open_item, open_popup, choose_now);
}

// Set by the first press of Alt or F10 and cleared by other key presses, so that Alt's release can
// tell whether it was pressed alone.
bool g_alt_armed = false;

}  // namespace

namespace pf {

int g_last_key_down = 0;

void menu_bar_draw(QPainter &p, window *w, const QRect &bar) {
  p.fillRect(bar, sys(COLOR_MENU));
  menu_rec *m = menu_of(w->menu);
  if (!m) return;
  std::vector<QRect> rects = bar_layout(m, bar);
  // A title is highlighted only while a loop runs on this very window's bar; other windows draw
  // theirs plain.
  int sel = g_track && g_track->bar_wnd == w->hwnd && !g_track->levels.empty() ? g_track->levels[0].sel : -1;
  p.save();
  p.setClipRect(bar);
  p.setFont(menu_font());
  QFontMetrics fm(menu_font());
  for (size_t i = 0; i < m->items.size(); ++i) {
    const menu_item &it = m->items[i];
    QRect r = rects[i];
    bool hl = int(i) == sel;
    if (it.glyph) {
      draw_glyph(p, it.glyph, r, hl);
      continue;
    }
    if (hl) p.fillRect(r, sys(COLOR_HIGHLIGHT));
    p.setPen((it.flags & MF_GRAYED) ? sys(COLOR_GRAYTEXT) : sys(hl ? COLOR_HIGHLIGHTTEXT : COLOR_MENUTEXT));
    shown_text s = shown(it.text);
    QRect tr = r.adjusted(k_bar_pad, 0, -k_bar_pad, 0);
    p.drawText(tr, Qt::AlignLeft | Qt::AlignVCenter, s.left);
    if (s.mnemonic_at >= 0 && s.mnemonic_at < s.left.size()) {
      int x0 = tr.left() + fm.horizontalAdvance(s.left.left(s.mnemonic_at));
      int x1 = x0 + fm.horizontalAdvance(s.left.mid(s.mnemonic_at, 1));
      int y = r.center().y() + fm.ascent() / 2 + 1;
      p.drawLine(x0, y, x1 - 1, y);
    }
  }
  p.setPen(Qt::black);
  p.drawLine(bar.left(), bar.bottom(), bar.right(), bar.bottom());
  p.restore();
}

bool menu_defproc(window *w, UINT msg, WPARAM wp, LPARAM lp, LRESULT *out) {
  switch (msg) {
    case WM_NCLBUTTONDOWN: {
      if (wp != HTMENU || w->parent || !menu_of(w->menu)) return false;
      // The halves are signed: left of the main screen, 0xFFF6 means -10 and not 65526.
      QPoint s(int16_t(LOWORD(lp)), int16_t(HIWORD(lp)));
      QPoint p = s - window_origin_screen(w);
      menu_rec *m = menu_of(w->menu);
      std::vector<QRect> r = bar_layout(m, bar_rect(w));
      int item = -1;
      for (size_t i = 0; i < r.size(); ++i)
        if (r[i].contains(p)) item = int(i);
      *out = 0;
      // A click on the empty part of the bar is used up without starting the loop.
      if (item < 0) return true;
      bar_loop(w, item, true);
      return true;
    }
    case WM_SYSKEYDOWN:
      // Bit 30 of lp says the key was already down, so the repeats of a held key don't arm.
      g_alt_armed = (wp == VK_MENU || wp == VK_F10) && !(lp & (1L << 30));
      if (wp == VK_F10) {
        window *t = top_level_of(w);
        if (menu_of(t->menu)) {
          g_alt_armed = false;
          bar_loop(t, 0, false);
          *out = 0;
          return true;
        }
      }
      return false;
    case WM_KEYDOWN: g_alt_armed = false; return false;
    case WM_SYSKEYUP: {
      // Each test rules out a different case: another key in between, the release of a key other
      // than Alt, an Alt that just closed a menu, and a mouse press or key the input queue saw.
      bool armed = g_alt_armed && wp == VK_MENU && !g_eat_alt_up && g_last_key_down == VK_MENU;
      g_alt_armed = false;
      // Cleared at the first release of Alt, so the next press works as usual.
      if (wp == VK_MENU) g_eat_alt_up = false;
      window *t = top_level_of(w);
      if (!armed || !menu_of(t->menu) || menu_of(t->menu)->items.empty()) return false;
      bar_loop(t, 0, false);
      *out = 0;
      return true;
    }
    case WM_SYSCHAR: {
      g_alt_armed = false;
      window *t = top_level_of(w);
      menu_rec *m = menu_of(t->menu);
      // Alt+Space is left to the caller instead of being looked up as a mnemonic.
      if (!m || wp == ' ') return false;
      QChar ch = QString::fromStdString(ansi_to_utf8(std::string(1, char(wp))))[0].toUpper();
      int item = -1;
      for (size_t i = 0; i < m->items.size() && item < 0; ++i)
        if (shown(m->items[i].text).mnemonic == ch) item = int(i);
      *out = 0;
      if (item < 0) {
        MessageBeep(0);
        return true;
      }
      // The last argument runs a bar item without a popup at once, as its letter was typed.
      bar_loop(t, item, true, true);
      return true;
    }
    default: return false;
  }
}

}  // namespace pf

BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int reserved, HWND owner, const RECT *r) {
  (void)reserved;
  (void)r;
  menu_rec *m = pf::menu_of(menu);
  if (!m || !IsWindow(owner) || g_track) return FALSE;
  tracker t;
  t.owner = owner;
  SendMessage(owner, WM_INITMENU, WPARAM(menu), 0);
  if (!IsWindow(owner) || !pf::menu_of(menu)) return FALSE;
  SendMessage(owner, WM_INITMENUPOPUP, WPARAM(menu), MAKELONG(0, 0));
  // Both messages can change or destroy the menu, so the layout below must use a freshly fetched
  // record.
  m = pf::menu_of(menu);
  if (!IsWindow(owner) || !m) return FALSE;
  level l;
  l.menu = menu;
  QSize size;
  l.rects = popup_layout(m, &size);
  size += QSize(2, 2);
  // x is the right edge or the middle in these modes: at 300 with a width of 120, the popup starts
  // at 180 or 240. The clamping to the screen comes after this shift.
  if (flags & TPM_RIGHTALIGN) x -= size.width();
  else if (flags & TPM_CENTERALIGN) x -= size.width() / 2;
  QSize scr = pf::desktop_size();
  x = std::max(0, std::min(x, scr.width() - size.width()));
  y = std::max(0, std::min(y, scr.height() - size.height()));
  pf::window *ow = pf::win(owner);
  register_popup_class();
  l.wnd = CreateWindowEx(0, k_popup_class, "", WS_POPUP | WS_BORDER, x, y, size.width(), size.height(),
                         pf::top_level_of(ow)->hwnd, 0, 0, nullptr);
  if (!l.wnd) return FALSE;
  t.levels.push_back(l);
  SetWindowPos(l.wnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_SHOWWINDOW);
  paint_popup(t.levels.back());
  t.button_down = (GetKeyState(VK_LBUTTON) < 0) || (GetKeyState(VK_RBUTTON) < 0);
  run(t, -1, false);
  // TRUE tells that the menu was shown, not that something was chosen; a choice reaches the owner
  // as a posted WM_COMMAND.
  return TRUE;
}
