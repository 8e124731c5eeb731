// Windows: the window table and tree, creation and destruction, window
// words, texts, geometry, the Z-order, showing and enabling, system metrics
// and colours.
#include <QColor>

#include <algorithm>
#include <cstring>
#include <functional>

#include "platform/codepage.h"
#include "platform/handles.h"
#include "platform/testmode.h"
#include "platform/user.h"
#include "platform/menu_internal.h"
#include "platform/user_internal.h"

namespace pf {
namespace {

// Ids 1 (HWND_BOTTOM) and 2 (the desktop window) are reserved.
constexpr HWND k_desktop = 2;
// Each record enters the table as a unique_ptr, so a window pointer elsewhere is only borrowed.
// Sending a message may run code that removes the window, so a caller that goes on afterwards
// looks the handle up again.
handle_table<window> g_windows(2);
bool g_desktop_made = false;
int g_default_pos = 0;  // staggering of CW_USEDEFAULT positions

// The desktop record is made on first use rather than at start-up, so anything that needs a root
// for the tree can call this without an order of initialisation.
window *desktop() {
  if (!g_desktop_made) {
    auto d = std::make_unique<window>();
    d->hwnd = k_desktop;
    d->style = WS_VISIBLE | WS_CLIPCHILDREN;
    d->cls.name = "#32769";
    d->proc = DefWindowProc;
    // CreateWindowEx clears this flag at its end for other windows; the desktop never passes
    // through there, so it is cleared here.
    d->in_create = false;
    g_windows.set_reserved(k_desktop, std::move(d));
    g_desktop_made = true;
  }
  window *d = g_windows.get(k_desktop);
  // The rectangle is set again on every call, so it follows the current screen size instead of the
  // size at creation.
  d->rect = QRect(QPoint(0, 0), desktop_size());
  return d;
}

// The list a window's siblings live in.
window *parent_record(window *w) { return w->parent ? win(w->parent) : desktop(); }

// Removes every occurrence of h and keeps the order of the rest; a handle that is not in the list
// changes nothing.
void erase_from(std::vector<HWND> &v, HWND h) { v.erase(std::remove(v.begin(), v.end(), h), v.end()); }

// The tests run from the thickest claim down. WS_CAPTION contains both the border and the dialog
// frame bit, so comparing the masked style with WS_DLGFRAME picks a dialog frame without a border;
// a captioned window falls through to the one-pixel border unless it is also sizeable. top forces
// that border on a window that asked for none.
int frame_width(DWORD style, bool top) {
  if (style & WS_THICKFRAME) return GetSystemMetrics(SM_CXFRAME);
  if ((style & WS_CAPTION) == WS_DLGFRAME) return GetSystemMetrics(SM_CXDLGFRAME);
  if ((style & WS_BORDER) || top) return GetSystemMetrics(SM_CXBORDER);
  return 0;
}

// The message goes by handle to whatever procedure the window has now, which may destroy the
// window before this returns.
LRESULT send(window *w, UINT msg, WPARAM wp, LPARAM lp) { return SendMessage(w->hwnd, msg, wp, lp); }

}  // namespace

// Sends WM_SIZE / WM_MOVE for what changed between two window rectangles.
void notify_geometry(window *w, const QRect &old_rect, const QSize &old_client) {
  window_dcs_follow();
  if (!IsWindow(w->hwnd)) return;
  QSize now = client_in_window(w).size();
  // WM_MOVE carries the client origin in the parent's client coordinates, not the window corner. A
  // sizeable captioned window without a menu at (100, 50) reports (104, 73): 4 for the frame, and
  // 4 + 20 - 1 = 23 down for frame and caption.
  QPoint org = w->rect.topLeft() + client_in_window(w).topLeft();
  if (old_rect.topLeft() != w->rect.topLeft()) send(w, WM_MOVE, 0, MAKELONG(org.x(), org.y()));
  // The client size is compared rather than the window size, so a change of menu or of the
  // minimised state also gives a WM_SIZE when the outer rectangle stayed the same.
  if (now != old_client) {
    WPARAM kind = (w->style & WS_MINIMIZE) ? SIZE_MINIMIZED
                  : (w->style & WS_MAXIMIZE) ? SIZE_MAXIMIZED : SIZE_RESTORED;
    send(w, WM_SIZE, kind, MAKELONG(now.width(), now.height()));
  }
}

namespace {

// Index 0 of a zorder list is the topmost window. The handle is taken out before it is put back,
// so it cannot appear twice, and iterators are looked up after the removal.
void place_in_zorder(window *w, HWND after) {
  window *p = parent_record(w);
  erase_from(p->zorder, w->hwnd);
  if (after == HWND_TOP || after == HWND_TOPMOST || after == HWND_NOTOPMOST) {
    p->zorder.insert(p->zorder.begin(), w->hwnd);
  } else if (after == HWND_BOTTOM) {
    p->zorder.push_back(w->hwnd);
  } else {
    auto it = std::find(p->zorder.begin(), p->zorder.end(), after);
    // If after is not a sibling, or is the window itself (just removed from the list), the window
    // goes to the top.
    if (it == p->zorder.end()) p->zorder.insert(p->zorder.begin(), w->hwnd);
    else p->zorder.insert(it + 1, w->hwnd);
  }
  // Only top-level windows have owners, so children need no further sorting.
  if (!w->parent) zorder_keep_owned_above(w->hwnd);
}

// Whether top-level window t is owned by owner, directly or through others.
bool owned_by(HWND t, HWND owner) {
  // Climbs from t through its owners and stops at the first window without one, so t itself does
  // not count as owned by t.
  for (window *o = win(t); o && o->owner; o = win(o->owner))
    if (o->owner == owner) return true;
  return false;
}

}  // namespace

// Restores the rule that an owned window lies above its owner, after moved was put somewhere in
// the list. First moved is raised over its own owners, then the windows it owns are raised over
// it.
void zorder_keep_owned_above(HWND moved) {
  std::vector<HWND> &z = desktop()->zorder;
  auto pos = [&](HWND h) { return std::find(z.begin(), z.end(), h) - z.begin(); };
  auto here = pos(moved);
  // pos gives the list size for a handle that is not there, so a window not yet in the list is
  // left alone.
  if (here == std::ptrdiff_t(z.size())) return;
  // Below an owner: just above the highest one.
  auto highest = here;
  // Looks at the whole chain of owners. An owner missing from the list yields the list size, which
  // the minimum ignores.
  for (window *o = win(moved); o && o->owner; o = win(o->owner)) highest = std::min(highest, pos(o->owner));
  if (highest < here) {
    // With O owning M and the list O, X, M, here is 2 and highest is 0, and the result is M, O, X.
    // Since highest lies before here, the erase does not shift the place of insertion.
    z.erase(z.begin() + here);
    z.insert(z.begin() + highest, moved);
    here = highest;
  }
  // What it owns below it: just above it.
  std::vector<HWND> lifted;
  // Owned windows already above moved are in order, so the search starts just below it.
  for (auto i = size_t(here) + 1; i < z.size(); ++i)
    if (owned_by(z[i], moved)) lifted.push_back(z[i]);
  if (lifted.empty()) return;
  // Lifted windows are taken out together and put back together, which keeps their order among
  // themselves. If M owns D1 and D2, the list M, X, D1, D2 becomes D1, D2, M, X.
  z.erase(std::remove_if(z.begin(), z.end(),
                         [&](HWND t) { return std::find(lifted.begin(), lifted.end(), t) != lifted.end(); }),
          z.end());
  z.insert(z.begin() + pos(moved), lifted.begin(), lifted.end());
}

// The screen area the window covers (its visible part is not computed:
// repainting a little more than needed is harmless).
QRegion screen_area(window *w) { return QRegion(QRect(window_origin_screen(w), w->rect.size())); }

namespace {

// The window's own bit counts too. A shown child of a hidden parent is therefore not visible,
// although its style says WS_VISIBLE.
bool ancestors_visible(window *w) {
  for (window *p = w; p; p = p->parent ? win(p->parent) : nullptr)
    if (!(p->style & WS_VISIBLE)) return false;
  return true;
}

// Frees a subtree from the leaves up. The record stays in the table until the last line, because
// WM_NCDESTROY and the clean-up calls still need it.
void free_window(HWND h) {
  window *w = win(h);
  if (!w) return;
  // The list is copied because each freed child erases itself from w->children during the loop.
  for (HWND c : std::vector<HWND>(w->children)) free_window(c);
  send(w, WM_NCDESTROY, 0, 0);
  queue_forget_window(h);
  paint_forget_window(w);
  if (w->widget) qt_window_destroy(w);
  // The parent is looked up while w still exists, and the handle leaves both of the parent's lists
  // before its record goes, so neither list keeps a dead id.
  window *p = parent_record(w);
  erase_from(p->children, h);
  erase_from(p->zorder, h);
  g_windows.remove(h);
}

// Sends WM_DESTROY from the top down while the whole tree still exists; free_window does the
// removal in a second pass. destroy_sent keeps a window from getting the message twice.
void send_destroy(HWND h) {
  window *w = win(h);
  if (!w || w->destroy_sent) return;
  w->destroy_sent = true;
  w->destroying = true;
  send(w, WM_DESTROY, 0, 0);
  // The handler may have removed the window, so its children are read from a fresh lookup.
  w = win(h);
  if (!w) return;
  for (HWND c : std::vector<HWND>(w->children)) send_destroy(c);
}

}  // namespace

// The desktop goes through desktop() so that it is made when first asked for; for other handles an
// unknown id gives null.
window *win(HWND hwnd) {
  if (hwnd == k_desktop) return desktop();
  return g_windows.get(hwnd);
}

HWND desktop_hwnd() {
  desktop();
  return k_desktop;
}

// The result is null when w is null or a parent on the way no longer exists.
window *top_level_of(window *w) {
  while (w && w->parent) w = win(w->parent);
  return w;
}

// Returns a copy, topmost first, so callers can loop over it while windows are created, destroyed
// or reordered; they still have to check each handle.
std::vector<HWND> top_levels() { return desktop()->zorder; }

QSize desktop_size() {
  if (pf_test_mode()) return QSize(1024, 768);
  return QSize(GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
}

// Cuts the frame, caption, menu and scroll bars off the window rectangle, in window coordinates. A
// sizeable captioned top-level window of 400 x 300 with a menu starts its client area at (4, 41),
// from 4 + 19 + 18, and has a client size of 392 x 255.
QRect client_in_window(const window *w) {
  if (w->hwnd == k_desktop) return QRect(QPoint(0, 0), w->rect.size());
  QRect r(QPoint(0, 0), w->rect.size());
  // A minimised top-level window has no client area, which is what makes notify_geometry report a
  // size of 0 x 0. A minimised child keeps its normal calculation.
  if ((w->style & WS_MINIMIZE) && !w->parent) return QRect(0, 0, 0, 0);
  // The forced border applies to overlapped windows; a popup or a child without border styles gets
  // a frame width of 0.
  int f = frame_width(w->style, !w->parent && !(w->style & WS_POPUP));
  r.adjust(f, f, -f, -f);
  if ((w->style & WS_CAPTION) == WS_CAPTION) r.setTop(r.top() + GetSystemMetrics(SM_CYCAPTION) - 1);
  if (!w->parent && w->menu) r.setTop(r.top() + GetSystemMetrics(SM_CYMENU));
  // A bar is taken off only if the remaining area is at least as wide as the bar, and likewise in
  // height below. The result may be exactly 0 wide.
  if ((w->style & WS_VSCROLL) && r.width() >= GetSystemMetrics(SM_CXVSCROLL))
    r.setRight(r.right() - GetSystemMetrics(SM_CXVSCROLL));
  if ((w->style & WS_HSCROLL) && r.height() >= GetSystemMetrics(SM_CYHSCROLL))
    r.setBottom(r.bottom() - GetSystemMetrics(SM_CYHSCROLL));
  // In a window smaller than its frame the adjusted edges cross and give a negative size; callers
  // build regions and message sizes from this, so it is raised to 0.
  if (r.width() < 0) r.setWidth(0);
  if (r.height() < 0) r.setHeight(0);
  return r;
}

// The bars lie directly outside the client area. QRect's right and bottom are the last pixel
// inside, hence the + 1. Each bar is as long as the client side it touches, so with both bars the
// corner between them belongs to neither.
QRect scroll_bar_rect(const window *w, int bar) {
  QRect c = client_in_window(w);
  if (bar == SB_VERT && (w->style & WS_VSCROLL))
    return QRect(c.right() + 1, c.top(), GetSystemMetrics(SM_CXVSCROLL), c.height());
  if (bar == SB_HORZ && (w->style & WS_HSCROLL))
    return QRect(c.left(), c.bottom() + 1, c.width(), GetSystemMetrics(SM_CYHSCROLL));
  // An empty rectangle means that the window does not have this bar.
  return QRect();
}

// A child's rect is relative to its parent's client area, so each step up adds the parent's
// position and its client offset. A child at (10, 5) in a window at (100, 50) with a client offset
// of (4, 23) is at (114, 78) on the screen.
QPoint window_origin_screen(const window *w) {
  QPoint p = w->rect.topLeft();
  for (const window *a = w->parent ? win(w->parent) : nullptr; a; a = a->parent ? win(a->parent) : nullptr)
    p += a->rect.topLeft() + client_in_window(a).topLeft();
  return p;
}

QPoint client_origin_screen(const window *w) { return window_origin_screen(w) + client_in_window(w).topLeft(); }

// Children draw into the buffer of their top-level window, whose pixel (0, 0) is that window's
// outer corner and not its client corner.
QPoint client_origin_in_buffer(const window *w) {
  const window *t = top_level_of(const_cast<window *>(w));
  return client_origin_screen(w) - window_origin_screen(t);
}

// The region is worked out in screen coordinates, where all the windows can be compared, and moved
// into buffer coordinates in the last step.
QRegion visible_client_in_buffer(const window *w, bool clip_children) {
  window *t = top_level_of(const_cast<window *>(w));
  QPoint torg = window_origin_screen(t);
  QRect c(client_origin_screen(w), client_in_window(w).size());
  QRegion vis(c);
  // Clipping to the parent alone would not do: a parent may itself stick out of its own parent, so
  // each ancestor's client area is applied.
  for (const window *a = w->parent ? win(w->parent) : nullptr; a; a = a->parent ? win(a->parent) : nullptr)
    vis &= QRegion(QRect(client_origin_screen(a), client_in_window(a).size()));
  // Siblings above with WS_CLIPSIBLINGS on this window, and top-level
  // windows above it, are not cut out: every top-level window has its own
  // buffer, and children overlap only where the program makes them.
  if (clip_children && (w->style & WS_CLIPCHILDREN))
    for (HWND ch : w->zorder) {
      window *cw = win(ch);
      // The child's whole window rectangle is cut out, frame included, and hidden children leave
      // no hole.
      if (cw && (cw->style & WS_VISIBLE)) vis -= QRegion(QRect(window_origin_screen(cw), cw->rect.size()));
    }
  return vis.translated(-torg);
}

// Adds to the window's pending update region, in its client coordinates, and passes the matching
// part on to its visible children. Parts outside the client area are dropped.
void invalidate_window_region(window *w, const QRegion &client_region, bool erase) {
  screen_touched();
  QRegion r = client_region & QRegion(QRect(QPoint(0, 0), client_in_window(w).size()));
  if (r.isEmpty()) return;
  w->update |= r;
  // The erase request is only ever added here; a later call with erase false does not cancel an
  // earlier one.
  if (erase) w->erase = true;
  // With WS_CLIPCHILDREN the parent does not paint over its children, so they need no repainting.
  if (!(w->style & WS_CLIPCHILDREN))
    for (HWND ch : w->children) {
      window *cw = win(ch);
      if (!cw || !(cw->style & WS_VISIBLE)) continue;
      // Turns the parent's client coordinates into the child's. The child's frame offset is
      // included because an update region starts at the client corner.
      QPoint off = cw->rect.topLeft() + client_in_window(cw).topLeft();
      QRegion sub = r.translated(-off);
      QRect outer(QPoint(0, 0) - client_in_window(cw).topLeft(), cw->rect.size());
      // The frame is tested against the full window rectangle, so a region that touches just the
      // child's border still marks the frame for redrawing, even when nothing of its client area
      // is added.
      if (!(r.translated(-cw->rect.topLeft()) & QRegion(QRect(QPoint(0, 0), cw->rect.size()))).isEmpty())
        cw->nc_dirty = true;
      (void)outer;
      // The child cuts the region down to its own client area, and an empty result ends the
      // recursion there.
      invalidate_window_region(cw, sub, erase);
    }
}

// Takes screen coordinates and marks every visible window that the area touches, whatever its
// WS_CLIPCHILDREN style, always with erasing. A hidden window, or one outside the area, ends the
// walk for its whole subtree.
void invalidate_screen_area(const QRegion &area) {
  screen_touched();
  // The walk is held in a std::function because a lambda has no name by which it could call
  // itself.
  std::function<void(window *)> walk = [&](window *w) {
    if (!(w->style & WS_VISIBLE)) return;
    QRect wr(window_origin_screen(w), w->rect.size());
    if ((area & QRegion(wr)).isEmpty()) return;
    w->nc_dirty = true;
    QPoint co = client_origin_screen(w);
    QRegion local = area.translated(-co) & QRegion(QRect(QPoint(0, 0), client_in_window(w).size()));
    if (!local.isEmpty()) {
      w->update |= local;
      w->erase = true;
    }
    for (HWND ch : w->children)
      if (window *cw = win(ch)) walk(cw);
  };
  for (HWND t : top_levels())
    if (window *tw = win(t)) walk(tw);
}

void user_reset() {
  overlay_reset();
  // Destroying one window also destroys those it owns, so handles later in this copy may already
  // be gone; hence the IsWindow test.
  std::vector<HWND> tops = top_levels();
  for (HWND t : tops)
    if (IsWindow(t)) DestroyWindow(t);
  g_windows.clear();
  desktop()->children.clear();
  desktop()->zorder.clear();
  // The staggering starts again at the top-left corner, so placement does not depend on windows
  // made before the reset.
  g_default_pos = 0;
}

}  // namespace pf

using pf::win;
using pf::window;

// ---- Creation and destruction ----------------------------------------------

HWND CreateWindowEx(DWORD ex_style, LPCSTR class_name, LPCSTR title, DWORD style, int x, int y,
                    int cx, int cy, HWND parent, HMENU menu, HINSTANCE inst, LPVOID param) {
  pf::class_view cls;
  if (!pf::class_lookup(class_name, &cls)) return 0;
  bool child = (style & WS_CHILD) != 0;
  window *pw = parent ? win(parent) : nullptr;
  if (parent && !pw) return 0;
  // A child lives in its parent's lists and coordinates, so it cannot exist without one.
  if (child && !pw) return 0;
  // The desktop as parent means a plain top-level window: without an owner, and with WS_CHILD
  // removed so that the style agrees with the tree.
  if (parent == pf::desktop_hwnd()) {
    pw = nullptr;
    parent = 0;
    child = false;
    style &= ~DWORD(WS_CHILD);
  }

  auto obj = std::make_unique<window>();
  window &w = *obj;
  w.cls = cls;
  w.proc = cls.wc.lpfnWndProc;
  // The visible bit is held back until the final ShowWindow. If it were set now, set_pos would see
  // no change and would send no WM_SHOWWINDOW.
  w.style = style & ~DWORD(WS_VISIBLE);
  // A window that is neither child nor popup is an overlapped one and gets a caption even if the
  // caller did not ask for it.
  if (!child && !(style & WS_POPUP)) w.style |= WS_CLIPSIBLINGS | WS_CAPTION;
  w.ex_style = ex_style;
  w.inst = inst;
  // The extra bytes start as zeros; a negative count from the class is taken as none.
  w.extra.assign(size_t(std::max(cls.wc.cbWndExtra, 0)), 0);
  if (child) {
    w.parent = parent;
    // For a child the menu argument is its control id, not a menu handle.
    w.id = WORD(menu);
  } else {
    // An owner is a top-level window, so if the caller names a child, the window that contains it
    // becomes the owner.
    window *ow = pw ? pf::top_level_of(pw) : nullptr;
    w.owner = ow ? ow->hwnd : 0;
    w.menu = menu ? menu : pf::menu_class_menu(cls.wc);
  }
  // Default placement of top-level windows.
  QSize scr = pf::desktop_size();
  if (!child) {
    if (x == CW_USEDEFAULT) {
      // A default x replaces y as well. The positions run 0, 24, 48 up to 168 and then start again
      // at 0.
      x = y = 24 * (pf::g_default_pos % 8);
      ++pf::g_default_pos;
    }
    if (cx == CW_USEDEFAULT) {
      // A default width sets the height too: three quarters of the screen, which is 768 x 576 on
      // 1024 x 768.
      cx = scr.width() * 3 / 4;
      cy = scr.height() * 3 / 4;
    }
  } else {
    if (x == CW_USEDEFAULT) x = y = 0;
    if (cx == CW_USEDEFAULT) cx = cy = 0;
  }
  w.rect = QRect(x, y, std::max(cx, 0), std::max(cy, 0));
  for (auto &b : w.bars) b = pf::scroll_bar{};
  HWND h = pf::g_windows.add(std::move(obj));
  // The two highest 16-bit values are what HWND_TOPMOST and HWND_NOTOPMOST become as handles, so a
  // window with such an id could not be told apart from them in place_in_zorder.
  if (!h || h >= 0xFFFE) {
    if (h) pf::g_windows.remove(h);
    return 0;
  }
  window *wp = win(h);
  // From here on the window can be found and can get messages, which are addressed through this
  // field.
  wp->hwnd = h;
  window *sib = pf::parent_record(wp);
  // The window joins both lists of its parent, or of the desktop. children keeps the order of
  // creation and zorder the order of stacking, and both must hold the same handles.
  sib->children.push_back(h);
  if (child) sib->zorder.push_back(h);  // children start at the bottom
  else sib->zorder.insert(sib->zorder.begin(), h);
  if (!child) {
    // A QImage without width or height is a null image that cannot be drawn on, so the buffer is
    // at least 1 x 1 even for an empty window.
    QSize sz = wp->rect.size().expandedTo(QSize(1, 1));
    wp->buffer = std::make_unique<QImage>(sz, QImage::Format_RGB32);
    wp->buffer->fill(Qt::white);
    pf::qt_window_create(wp);
  }

  CREATESTRUCT cs{};
  cs.lpCreateParams = param;
  cs.hInstance = inst;
  cs.hMenu = menu;
  cs.hwndParent = parent;
  cs.cx = wp->rect.width();
  cs.cy = wp->rect.height();
  cs.x = wp->rect.x();
  cs.y = wp->rect.y();
  // The handlers see the style as the caller gave it, WS_VISIBLE included, while the position and
  // size above have their defaults already filled in.
  cs.style = LONG(style);
  cs.lpszName = title;
  cs.lpszClass = class_name;
  cs.dwExStyle = ex_style;
  // An error raised by the window's own WM_NCCREATE/WM_CREATE leaves no
  // half-made window behind.
  LRESULT created = 0;
  try {
    // A zero from WM_NCCREATE is turned into -1, so both ways of refusing the window share one
    // exit, and WM_CREATE is then not sent.
    created = SendMessage(h, WM_NCCREATE, 0, LPARAM(&cs)) ? SendMessage(h, WM_CREATE, 0, LPARAM(&cs)) : -1;
  } catch (...) {
    if (IsWindow(h)) DestroyWindow(h);
    throw;
  }
  if (created == -1) {
    // The handler may have destroyed the window itself before it refused, so the handle is tested
    // first.
    if (IsWindow(h)) DestroyWindow(h);
    return 0;
  }
  // WM_CREATE can do anything, including destroying the window, so the old pointer is not trusted.
  wp = win(h);
  if (!wp) return 0;
  wp->in_create = false;
  QPoint org = wp->rect.topLeft() + pf::client_in_window(wp).topLeft();
  QSize csz = pf::client_in_window(wp).size();
  // The first size and position are reported in every case, without comparing anything, so a
  // program can lay out its contents from WM_SIZE alone.
  SendMessage(h, WM_SIZE, SIZE_RESTORED, MAKELONG(csz.width(), csz.height()));
  SendMessage(h, WM_MOVE, 0, MAKELONG(org.x(), org.y()));
  if (child && IsWindow(h) && !(ex_style & 0x4L /*WS_EX_NOPARENTNOTIFY*/))
    SendMessage(parent, WM_PARENTNOTIFY, WM_CREATE, MAKELONG(h, wp->id));
  if (!IsWindow(h)) return 0;
  // Showing comes last, when the window has had its creation messages. If both state bits are set,
  // maximised wins.
  if (style & WS_VISIBLE) {
    int cmd = SW_SHOW;
    if (style & WS_MAXIMIZE) cmd = SW_SHOWMAXIMIZED;
    else if (style & WS_MINIMIZE) cmd = SW_SHOWMINIMIZED;
    ShowWindow(h, cmd);
  }
  // The messages sent by ShowWindow may have ended the window; the caller then gets 0 instead of a
  // dead handle.
  return IsWindow(h) ? h : 0;
}

HWND CreateWindow(LPCSTR class_name, LPCSTR title, DWORD style, int x, int y, int cx, int cy,
                  HWND parent, HMENU menu, HINSTANCE inst, LPVOID param) {
  return CreateWindowEx(0, class_name, title, style, x, y, cx, cy, parent, menu, inst, param);
}

// The order is: owned windows, hiding, capture, focus and activation, notice to the parent,
// WM_DESTROY through the tree, and at last the release of the records.
BOOL DestroyWindow(HWND hwnd) {
  window *w = win(hwnd);
  // The destroying mark makes a nested call from a handler return FALSE instead of taking the tree
  // down twice.
  if (!w || hwnd == pf::desktop_hwnd() || w->destroying) return FALSE;
  // Owned windows go first.
  if (!w->parent)
    for (HWND t : pf::top_levels()) {
      window *tw = win(t);
      if (tw && tw->owner == hwnd && !tw->destroying) DestroyWindow(t);
    }
  // Handlers of the owned windows have run and may have destroyed this window as well.
  w = win(hwnd);
  if (!w || w->destroying) return FALSE;
  w->destroying = true;
  // The direct children are marked before any message is sent, so a handler that tries to destroy
  // one of them gets FALSE and the pass over the tree stays in control.
  for (HWND c : std::vector<HWND>(w->children))
    if (window *cw = win(c)) cw->destroying = true;
  // Hide it (the area behind it is repainted), and move activation, focus
  // and capture away from it.
  if (w->style & WS_VISIBLE) {
    // The window is hidden before its area is invalidated, so the walk skips it and marks what
    // else lies there.
    QRegion area = pf::screen_area(w);
    w->style &= ~DWORD(WS_VISIBLE);
    if (w->widget) pf::qt_window_sync(w);
    pf::invalidate_screen_area(area);
  }
  HWND cap = GetCapture();
  if (cap && (cap == hwnd || IsChild(hwnd, cap))) ReleaseCapture();
  HWND foc = GetFocus();
  if (foc && (foc == hwnd || IsChild(hwnd, foc))) {
    // The focus goes to the parent unless that is being destroyed too; in that case, and for a
    // top-level window, nobody gets it.
    if (w->parent && !win(w->parent)->destroying) SetFocus(w->parent);
    else SetFocus(0);
  }
  if (!w->parent && GetActiveWindow() == hwnd) pf::activate_next(w);
  if (w->parent) {
    window *p = win(w->parent);
    if (p && !p->destroying) SendMessage(w->parent, WM_PARENTNOTIFY, WM_DESTROY, MAKELONG(hwnd, w->id));
  }
  // An error raised by a WM_DESTROY handler still frees the windows (the
  // rest of the tree gets no WM_DESTROY) before it goes on.
  try {
    // Every window gets WM_DESTROY while its children still exist, so a handler can still read its
    // controls. The records are freed afterwards.
    pf::send_destroy(hwnd);
  } catch (...) {
    pf::free_window(hwnd);
    throw;
  }
  pf::free_window(hwnd);
  return TRUE;
}

// The desktop window counts as a window; 0 does not.
BOOL IsWindow(HWND hwnd) { return hwnd && win(hwnd) != nullptr; }

LRESULT CallWindowProc(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  // Calls proc directly, without looking up hwnd, so a replaced window procedure can pass messages
  // on to the one before it.
  if (!proc) return 0;
  return proc(hwnd, msg, wp, lp);
}

// ---- Window words ------------------------------------------------------------

namespace {

// The sum is made in size_t, so a large index cannot overflow an int. With 4 extra bytes, a 2-byte
// value at index 2 fits, but a 4-byte value there would end at 6 and is refused.
bool extra_ok(window *w, int index, int size) {
  return index >= 0 && size_t(index) + size_t(size) <= w->extra.size();
}

}  // namespace

// The negative GWL_ indexes name fields of the window; an index from 0 up is a byte offset into
// the class's extra bytes. A result of 0 can be a value or a failure.
LONG GetWindowLong(HWND hwnd, int index) {
  window *w = win(hwnd);
  if (!w) return 0;
  switch (index) {
    case GWL_STYLE: return LONG(w->style);
    case GWL_EXSTYLE: return LONG(w->ex_style);
    case GWL_ID: return w->id;
    case GWL_HINSTANCE: return w->inst;
    default: break;
  }
  if (!extra_ok(w, index, 4)) return 0;
  LONG v;
  // The offset need not be a multiple of 4, so the bytes are copied rather than read through a
  // LONG pointer.
  std::memcpy(&v, w->extra.data() + index, 4);
  return v;
}

LONG SetWindowLong(HWND hwnd, int index, LONG value) {
  window *w = win(hwnd);
  if (!w) return 0;
  // The old value is read first because every successful path returns it.
  LONG old = GetWindowLong(hwnd, index);
  switch (index) {
    case GWL_STYLE: {
      // The visibility bit follows ShowWindow, not this call.
      DWORD vis = w->style & WS_VISIBLE;
      // Letting the bit through would make the window visible without repainting, WM_SHOWWINDOW or
      // activation.
      w->style = (DWORD(value) & ~DWORD(WS_VISIBLE)) | vis;
      return old;
    }
    case GWL_EXSTYLE: w->ex_style = DWORD(value); return old;
    case GWL_ID: w->id = WORD(value); return old;
    default: break;
  }
  if (!extra_ok(w, index, 4)) return 0;
  std::memcpy(w->extra.data() + index, &value, 4);
  return old;
}

// Pointer-sized values at indexes from 0 up live in a map of their own, not in the extra bytes. A
// value stored with SetWindowLongPtr is therefore not seen by GetWindowLong at the same index, and
// cbWndExtra sets no limit here.
LONG_PTR GetWindowLongPtr(HWND hwnd, int index) {
  window *w = win(hwnd);
  if (!w) return 0;
  switch (index) {
    case GWL_WNDPROC: return LONG_PTR(w->proc);
    // A child answers with its parent, a top-level window with its owner.
    case GWL_HWNDPARENT: return w->parent ? w->parent : w->owner;
    case GWL_USERDATA: return w->user_data;
    case GWL_STYLE: case GWL_EXSTYLE: case GWL_ID: case GWL_HINSTANCE:
      return GetWindowLong(hwnd, index);
    default: break;
  }
  if (index < 0) return 0;
  auto it = w->ptr_slots.find(index);
  return it == w->ptr_slots.end() ? 0 : it->second;
}

LONG_PTR SetWindowLongPtr(HWND hwnd, int index, LONG_PTR value) {
  window *w = win(hwnd);
  if (!w) return 0;
  LONG_PTR old = GetWindowLongPtr(hwnd, index);
  switch (index) {
    case GWL_WNDPROC:
      // A null procedure is refused, so the window keeps one that can be called.
      if (!value) return 0;
      w->proc = WNDPROC(value);
      return old;
    case GWL_USERDATA: w->user_data = value; return old;
    case GWL_HWNDPARENT:
      // For a child this changes nothing, since a new parent also means moving between lists;
      // SetParent does that.
      if (!w->parent) w->owner = HWND(value);
      return old;
    case GWL_STYLE: case GWL_EXSTYLE: case GWL_ID:
      return SetWindowLong(hwnd, index, LONG(value));
    default: break;
  }
  if (index < 0) return 0;
  w->ptr_slots[index] = value;
  return old;
}

WORD GetWindowWord(HWND hwnd, int index) {
  window *w = win(hwnd);
  if (!w) return 0;
  if (index == GWL_ID) return w->id;
  if (index == GWL_HINSTANCE) return w->inst;
  // The extra bytes are shared with GetWindowLong: two words at offsets 0 and 2 cover the same
  // bytes as one long at 0.
  if (!extra_ok(w, index, 2)) return 0;
  WORD v;
  std::memcpy(&v, w->extra.data() + index, 2);
  return v;
}

WORD SetWindowWord(HWND hwnd, int index, WORD value) {
  window *w = win(hwnd);
  if (!w) return 0;
  WORD old = GetWindowWord(hwnd, index);
  if (index == GWL_ID) { w->id = value; return old; }
  if (!extra_ok(w, index, 2)) return 0;
  std::memcpy(w->extra.data() + index, &value, 2);
  return old;
}

LONG GetClassLong(HWND hwnd, int index) {
  window *w = win(hwnd);
  if (!w) return 0;
  switch (index) {
    case GCL_HBRBACKGROUND: return w->cls.wc.hbrBackground;
    case GCL_HCURSOR: return w->cls.wc.hCursor;
    case GCL_HICON: return w->cls.wc.hIcon;
    case GCL_STYLE: return LONG(w->cls.wc.style);
    default: return 0;
  }
}

int GetClassName(HWND hwnd, LPSTR buf, int size) {
  window *w = win(hwnd);
  if (!w || !buf || size <= 0) return 0;
  // One byte is kept for the terminating zero, which is not counted in the result. The desktop's
  // "#32769" in a buffer of 4 gives "#32" and returns 3.
  int n = std::min<int>(int(w->cls.name.size()), size - 1);
  std::memcpy(buf, w->cls.name.data(), size_t(n));
  buf[n] = 0;
  return n;
}

int GetDlgCtrlID(HWND hwnd) {
  window *w = win(hwnd);
  // A top-level window has no control id, so it answers 0.
  return w && w->parent ? w->id : 0;
}

// ---- Texts -------------------------------------------------------------------

BOOL SetWindowText(HWND hwnd, LPCSTR text) {
  if (!IsWindow(hwnd)) return FALSE;
  // The text is handed to the window procedure, so a control can keep it in its own way. A null
  // pointer is sent as an empty string, and handlers need no test for it.
  return SendMessage(hwnd, WM_SETTEXT, 0, LPARAM(text ? text : "")) != 0;
}

int GetWindowText(HWND hwnd, LPSTR buf, int size) {
  if (!IsWindow(hwnd) || !buf || size <= 0) return 0;
  // The buffer holds a valid empty string even if the window procedure does not answer the
  // message.
  buf[0] = 0;
  return int(SendMessage(hwnd, WM_GETTEXT, WPARAM(size), LPARAM(buf)));
}

int GetWindowTextLength(HWND hwnd) {
  if (!IsWindow(hwnd)) return 0;
  return int(SendMessage(hwnd, WM_GETTEXTLENGTH, 0, 0));
}

// ---- Geometry ----------------------------------------------------------------

BOOL GetWindowRect(HWND hwnd, RECT *r) {
  window *w = win(hwnd);
  if (!w || !r) return FALSE;
  // The right and bottom edges are origin plus size, one past the last pixel, as RECT has it, and
  // not QRect's inclusive edges.
  QPoint o = pf::window_origin_screen(w);
  *r = RECT{o.x(), o.y(), o.x() + w->rect.width(), o.y() + w->rect.height()};
  return TRUE;
}

BOOL GetClientRect(HWND hwnd, RECT *r) {
  window *w = win(hwnd);
  if (!w || !r) return FALSE;
  QSize s = pf::client_in_window(w).size();
  *r = RECT{0, 0, s.width(), s.height()};
  return TRUE;
}

BOOL ClientToScreen(HWND hwnd, POINT *pt) {
  window *w = win(hwnd);
  if (!w || !pt) return FALSE;
  QPoint o = pf::client_origin_screen(w);
  pt->x += o.x();
  pt->y += o.y();
  return TRUE;
}

BOOL ScreenToClient(HWND hwnd, POINT *pt) {
  window *w = win(hwnd);
  if (!w || !pt) return FALSE;
  QPoint o = pf::client_origin_screen(w);
  pt->x -= o.x();
  pt->y -= o.y();
  return TRUE;
}

HWND GetDesktopWindow() { return pf::desktop_hwnd(); }

HWND GetParent(HWND hwnd) {
  window *w = win(hwnd);
  if (!w) return 0;
  if (w->parent) return w->parent;
  return (w->style & WS_POPUP) ? w->owner : 0;  // an overlapped window has none
}

HWND SetParent(HWND hwnd, HWND parent) {
  window *w = win(hwnd);
  window *np = parent ? win(parent) : nullptr;
  // The window must already be a child. Neither the window itself nor one of its descendants may
  // become its parent, because that would close a loop in the tree and the walks up to the root
  // would not end.
  if (!w || !w->parent || (parent && !np) || parent == hwnd || (parent && IsChild(hwnd, parent))) return 0;
  if (!np) return 0;  // making a child top-level is not supported
  HWND old = w->parent;
  // The old screen area has to be taken before the parent changes, since it is worked out through
  // the parents.
  QRegion area = pf::screen_area(w);
  window *op = pf::parent_record(w);
  pf::erase_from(op->children, hwnd);
  pf::erase_from(op->zorder, hwnd);
  // rect is left as it is, so the window keeps the same offset, now counted from the new parent's
  // client corner.
  w->parent = parent;
  np->children.push_back(hwnd);
  np->zorder.insert(np->zorder.begin(), hwnd);
  if (w->style & WS_VISIBLE) {
    pf::invalidate_screen_area(area);
    pf::invalidate_screen_area(pf::screen_area(w));
  }
  return old;
}

// Climbs the parents, so grandchildren count as well. A window is not its own child, and a
// top-level window, whose parent is 0, is not a child of the desktop.
BOOL IsChild(HWND parent, HWND hwnd) {
  window *w = win(hwnd);
  while (w && w->parent) {
    if (w->parent == parent) return TRUE;
    w = win(w->parent);
  }
  return FALSE;
}

HWND GetWindow(HWND hwnd, UINT cmd) {
  window *w = win(hwnd);
  if (!w) return 0;
  if (cmd == GW_CHILD) return w->zorder.empty() ? 0 : w->zorder.front();
  // A child has no owner; its parent is asked for with GetParent.
  if (cmd == GW_OWNER) return w->parent ? 0 : w->owner;
  window *p = pf::parent_record(w);
  auto &z = p->zorder;
  auto it = std::find(z.begin(), z.end(), hwnd);
  // The desktop is in no sibling list, so it has no neighbours and gives 0.
  if (it == z.end()) return 0;
  switch (cmd) {
    case GW_HWNDFIRST: return z.front();
    case GW_HWNDLAST: return z.back();
    case GW_HWNDNEXT: return it + 1 == z.end() ? 0 : *(it + 1);
    case GW_HWNDPREV: return it == z.begin() ? 0 : *(it - 1);
    default: return 0;
  }
}

HWND GetTopWindow(HWND hwnd) { return GetWindow(hwnd ? hwnd : pf::desktop_hwnd(), GW_CHILD); }

namespace {

// Visits each child before its own children. A false from the callback is passed up through all
// levels and ends the whole enumeration.
bool enum_children(HWND parent, WNDENUMPROC proc, LPARAM data) {
  window *w = win(parent);
  if (!w) return true;
  // The callback may create or destroy windows, so the loop runs over a copy and skips handles
  // that have gone since.
  for (HWND c : std::vector<HWND>(w->children)) {
    if (!IsWindow(c)) continue;
    if (!proc(c, data)) return false;
    if (!enum_children(c, proc, data)) return false;
  }
  return true;
}

// The deepest visible child of w under the screen point, skipping
// disabled children (their parent answers for them).
window *child_at(window *w, QPoint screen) {
  QRect c(pf::client_origin_screen(w), pf::client_in_window(w).size());
  // A point on the frame, caption or scroll bars belongs to w itself, since children lie inside
  // the client area.
  if (!c.contains(screen)) return w;
  for (HWND ch : w->zorder) {
    window *cw = win(ch);
    if (!cw || !(cw->style & WS_VISIBLE)) continue;
    if (!QRect(pf::window_origin_screen(cw), cw->rect.size()).contains(screen)) continue;
    // A disabled child hides what is beneath it: the parent is returned at once, without trying
    // siblings further down.
    if (cw->style & WS_DISABLED) return w;
    return child_at(cw, screen);
  }
  return w;
}

}  // namespace

BOOL EnumChildWindows(HWND parent, WNDENUMPROC proc, LPARAM data) {
  if (!proc) return FALSE;
  return enum_children(parent, proc, data) ? TRUE : FALSE;
}

// Top-level rectangles are already in screen coordinates, so they are tested directly, from the
// topmost window down.
HWND WindowFromPoint(POINT pt) {
  QPoint p(pt.x, pt.y);
  for (HWND t : pf::top_levels()) {
    window *tw = win(t);
    if (!tw || !(tw->style & WS_VISIBLE)) continue;
    if (!QRect(tw->rect.topLeft(), tw->rect.size()).contains(p)) continue;
    return child_at(tw, p)->hwnd;
  }
  return 0;
}

HWND ChildWindowFromPoint(HWND parent, POINT client_pt) {
  window *w = win(parent);
  if (!w) return 0;
  QPoint p(client_pt.x, client_pt.y);
  if (!QRect(QPoint(0, 0), pf::client_in_window(w).size()).contains(p)) return 0;
  // Goes one level deep and, unlike WindowFromPoint, does not skip hidden or disabled children.
  // The parent is the answer when no child is hit.
  for (HWND ch : w->zorder) {
    window *cw = win(ch);
    if (cw && cw->rect.contains(p)) return ch;
  }
  return parent;
}

// ---- Showing, placing, the Z-order ------------------------------------------

namespace pf {
namespace {

// Does the work of SetWindowPos and ShowWindow.
void set_pos(window *w, HWND after, QRect nr, UINT flags) {
  HWND h = w->hwnd;
  QRect old = w->rect;
  // The old rectangle, client size, visibility and area are recorded first, because each later
  // step compares the new state with them.
  QSize old_client = client_in_window(w).size();
  bool was_visible = (w->style & WS_VISIBLE) != 0;
  QRegion old_area = was_visible && ancestors_visible(w) ? screen_area(w) : QRegion();

  if (!(flags & SWP_NOMOVE)) w->rect.moveTo(nr.topLeft());
  // The SWP_NO flags decide which parts of nr and after count, so callers pass an empty rectangle
  // when they only change visibility.
  if (!(flags & SWP_NOSIZE)) w->rect.setSize(nr.size().expandedTo(QSize(0, 0)));
  if (!(flags & SWP_NOZORDER)) place_in_zorder(w, after);
  if (flags & SWP_SHOWWINDOW) w->style |= WS_VISIBLE;
  if (flags & SWP_HIDEWINDOW) w->style &= ~DWORD(WS_VISIBLE);
  bool visible = (w->style & WS_VISIBLE) != 0;

  if (!w->parent && w->buffer && w->rect.size() != w->buffer->size() && !w->rect.size().isEmpty()) {
    // The same QImage object gets the new pixels: DCs point at it.
    QImage nb(w->rect.size(), QImage::Format_RGB32);
    nb.fill(Qt::white);
    *w->buffer = std::move(nb);
    // The new buffer is blank, so all of the client area and the frame must be painted again, and
    // the children as well because they draw into the same buffer.
    w->update = QRegion(QRect(QPoint(0, 0), client_in_window(w).size()));
    w->erase = true;
    w->nc_dirty = true;
    for (HWND c : w->children)
      if (window *cw = win(c)) invalidate_screen_area(screen_area(cw));
  }
  // A request to set the Z-order counts as a change even if the window ends up in its old place.
  bool changed = old != w->rect || was_visible != visible || !(flags & SWP_NOZORDER);
  if (changed && !(flags & SWP_NOREDRAW)) {
    // For a child both the place it left and the place it came to are marked, as its siblings and
    // its parent share those pixels.
    QRegion now_area = visible && ancestors_visible(w) ? screen_area(w) : QRegion();
    if (w->parent) {
      invalidate_screen_area(old_area);
      invalidate_screen_area(now_area);
    } else if (visible) {
      // A top-level window has its own buffer: it repaints itself when it
      // appears or changes size; a move keeps its pixels.
      if (!was_visible || old.size() != w->rect.size()) invalidate_screen_area(now_area);
    }
  }
  if (w->widget) {
    // The flag holds just for this one call to qt_window_sync and asks for a window to appear
    // without taking the activation.
    w->show_inactive = visible && !was_visible && ((flags & SWP_NOACTIVATE) || (w->ex_style & WS_EX_NOACTIVATE));
    qt_window_sync(w);
    w->show_inactive = false;
  }
  if (was_visible != visible)
    SendMessage(h, WM_SHOWWINDOW, visible, 0);
  // WM_SHOWWINDOW and the geometry messages run program code, so the handle is tested after each
  // of them before w is used again.
  if (!IsWindow(h)) return;
  notify_geometry(w, old, old_client);
  if (!IsWindow(h)) return;
  if (!w->parent) {
    // Activation comes last, when the window has its new place and size. A shown window takes it
    // unless the flags or styles forbid it; a hidden one that had it passes it on.
    if (visible && !(flags & SWP_NOACTIVATE) && !(w->style & WS_DISABLED) && !(w->ex_style & WS_EX_NOACTIVATE))
      SetActiveWindow(h);
    else if (!visible && was_visible && GetActiveWindow() == h) activate_next(w);
  } else if (!visible && was_visible) {
    HWND f = GetFocus();
    // The focus must not stay inside a hidden child, so the parent takes it.
    if (f && (f == h || IsChild(h, f))) SetFocus(w->parent);
  }
}

}  // namespace

// Activates the next visible, enabled top-level window after gone lost the
// activation (its owner first), or none.
void activate_next(window *gone) {
  HWND next = 0;
  window *ow = gone->owner ? win(gone->owner) : nullptr;
  if (ow && (ow->style & WS_VISIBLE) && !(ow->style & WS_DISABLED) && !ow->destroying) next = ow->hwnd;
  // Without a usable owner, the topmost other window that is visible, enabled and not being
  // destroyed is chosen; next stays 0 if there is none.
  if (!next)
    for (HWND t : top_levels()) {
      window *tw = win(t);
      if (t != gone->hwnd && tw && (tw->style & WS_VISIBLE) && !(tw->style & WS_DISABLED) &&
          !tw->destroying) {
        next = t;
        break;
      }
    }
  activation_set(next, false);
}

}  // namespace pf

BOOL SetWindowPos(HWND hwnd, HWND after, int x, int y, int cx, int cy, UINT flags) {
  window *w = win(hwnd);
  if (!w || hwnd == pf::desktop_hwnd()) return FALSE;
  pf::set_pos(w, after, QRect(x, y, cx, cy), flags);
  return TRUE;
}

BOOL MoveWindow(HWND hwnd, int x, int y, int cx, int cy, BOOL repaint) {
  // The flags make the 0 for after meaningless, so the window keeps its place in the Z-order and
  // the activation does not move.
  return SetWindowPos(hwnd, 0, x, y, cx, cy, SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0 : SWP_NOREDRAW));
}

BOOL BringWindowToTop(HWND hwnd) {
  return SetWindowPos(hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

// The result is the visibility before the call, not success.
BOOL ShowWindow(HWND hwnd, int cmd) {
  window *w = win(hwnd);
  if (!w || hwnd == pf::desktop_hwnd()) return FALSE;
  BOOL was = (w->style & WS_VISIBLE) != 0;
  UINT flags = SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER;
  switch (cmd) {
    case SW_HIDE:
      // Hiding a hidden window does nothing at all, so no messages are sent.
      if (!was) return was;
      pf::set_pos(w, 0, QRect(), flags | SWP_HIDEWINDOW | SWP_NOACTIVATE);
      return was;
    case SW_SHOWNA:
    case SW_SHOWNOACTIVATE:
      pf::set_pos(w, 0, QRect(), flags | SWP_SHOWWINDOW | SWP_NOACTIVATE);
      return was;
    case SW_SHOWMINIMIZED:
    case SW_MINIMIZE:
    case SW_SHOWMINNOACTIVE: {
      QRect old = w->rect;
      // The client size is saved before the style changes. set_pos runs after the change, so its
      // own comparison sees the minimised size both before and after and sends no WM_SIZE; the
      // call after it makes up for that.
      QSize old_client = pf::client_in_window(w).size();
      w->style = (w->style | WS_MINIMIZE) & ~DWORD(WS_MAXIMIZE);
      pf::set_pos(w, 0, QRect(), flags | SWP_SHOWWINDOW | (cmd == SW_SHOWMINIMIZED ? 0 : SWP_NOACTIVATE));
      // The client area went away without the window rectangle changing.
      if (IsWindow(hwnd) && old_client != pf::client_in_window(w).size()) pf::notify_geometry(w, old, old_client);
      return was;
    }
    case SW_SHOWMAXIMIZED: {
      // The maximised window fills its parent's client area (the screen for a
      // top-level window, its frame hidden by the caption metrics).
      window *p = w->parent ? win(w->parent) : nullptr;
      QSize area = p ? pf::client_in_window(p).size() : pf::desktop_size();
      w->style = (w->style | WS_MAXIMIZE) & ~DWORD(WS_MINIMIZE);
      // Without SWP_NOMOVE and SWP_NOSIZE the rectangle applies in full: at (0, 0), and 1024 x 768
      // for a top-level window in test mode.
      pf::set_pos(w, HWND_TOP, QRect(QPoint(0, 0), area), SWP_SHOWWINDOW);
      return was;
    }
    case SW_RESTORE:
    case SW_SHOWNORMAL:
      w->style &= ~DWORD(WS_MINIMIZE | WS_MAXIMIZE);
      pf::set_pos(w, HWND_TOP, QRect(), SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
      return was;
    default:  // SW_SHOW
      pf::set_pos(w, 0, QRect(), flags | SWP_SHOWWINDOW);
      return was;
  }
}

BOOL EnableWindow(HWND hwnd, BOOL enable) {
  window *w = win(hwnd);
  if (!w) return FALSE;
  BOOL was_disabled = (w->style & WS_DISABLED) != 0;
  // If the state is already the wanted one, neither WM_ENABLE nor a focus change follows.
  if (bool(enable) == !was_disabled) return was_disabled;
  if (enable) {
    w->style &= ~DWORD(WS_DISABLED);
  } else {
    w->style |= WS_DISABLED;
    HWND f = GetFocus();
    // A disabled window must not keep the keyboard or the mouse, nor may any window inside it.
    if (f && (f == hwnd || IsChild(hwnd, f))) SetFocus(0);
    HWND c = GetCapture();
    if (c && (c == hwnd || IsChild(hwnd, c))) ReleaseCapture();
  }
  SendMessage(hwnd, WM_ENABLE, enable ? TRUE : FALSE, 0);
  return was_disabled;
}

BOOL IsWindowEnabled(HWND hwnd) {
  window *w = win(hwnd);
  return w && !(w->style & WS_DISABLED);
}

BOOL IsWindowVisible(HWND hwnd) {
  window *w = win(hwnd);
  return w && pf::ancestors_visible(w);
}

BOOL IsIconic(HWND hwnd) {
  window *w = win(hwnd);
  return w && (w->style & WS_MINIMIZE);
}

BOOL IsZoomed(HWND hwnd) {
  window *w = win(hwnd);
  return w && (w->style & WS_MAXIMIZE);
}

HMENU GetMenu(HWND hwnd) {
  window *w = win(hwnd);
  // For a child, the menu argument at creation was its id, so it has no menu to return.
  return w && !w->parent ? w->menu : 0;
}

BOOL SetMenu(HWND hwnd, HMENU menu) {
  window *w = win(hwnd);
  if (!w || w->parent) return FALSE;
  QRect old = w->rect;
  QSize old_client = pf::client_in_window(w).size();
  w->menu = menu;
  w->nc_dirty = true;
  if (w->style & WS_VISIBLE) pf::invalidate_screen_area(pf::screen_area(w));
  // The menu bar takes 18 rows from the client area while the outer rectangle stays, so adding or
  // removing one leads to WM_SIZE without WM_MOVE.
  pf::notify_geometry(w, old, old_client);
  return TRUE;
}

// ---- Metrics and colours -----------------------------------------------------

int GetSystemMetrics(int index) {
  switch (index) {
    case SM_CXSCREEN:
    case SM_CXFULLSCREEN:
      if (pf_test_mode()) return 1024;
      return pf::real_screen_size().width();
    case SM_CYSCREEN:
      if (pf_test_mode()) return 768;
      return pf::real_screen_size().height();
    case SM_CYFULLSCREEN:
      // The caption height is taken off the screen: 768 - 20 = 748 in test mode.
      return GetSystemMetrics(SM_CYSCREEN) - 20;
    case SM_CXVSCROLL: case SM_CYHSCROLL: case SM_CYVSCROLL: case SM_CXHSCROLL:
    case SM_CYVTHUMB: case SM_CXHTHUMB:
      // The same size as the 17 x 17 scroll arrow bitmaps, which fill a bar's width exactly.
      return 17;
    case SM_CYCAPTION: return 20;
    case SM_CXBORDER: case SM_CYBORDER: return 1;
    case SM_CXDLGFRAME: case SM_CYDLGFRAME: return 4;
    case SM_CXFRAME: case SM_CYFRAME: return 4;
    case SM_CXICON: case SM_CYICON: case SM_CXCURSOR: case SM_CYCURSOR: return 32;
    case SM_CYMENU: return 18;
    // Matches the 18 x 18 caption button bitmaps.
    case SM_CXSIZE: case SM_CYSIZE: return 18;
    case SM_CXMIN: case SM_CXMINTRACK: return 100;
    case SM_CYMIN: case SM_CYMINTRACK: return 28;
    case SM_CXDOUBLECLK: case SM_CYDOUBLECLK: return 4;
    case SM_CXICONSPACING: case SM_CYICONSPACING: return 64;
    case SM_MOUSEPRESENT: return 1;
    default: return 0;
  }
}

COLORREF GetSysColor(int index) {
  // A COLORREF holds blue in its high byte and red in its low one, so 0x800000 is dark blue. The
  // entries stand in the order of the COLOR_ indexes, and there must be one for each index up to
  // COLOR_ENDCOLORS, since the test below checks against that constant.
  static const COLORREF k_colors[] = {
      0xC0C0C0,  // COLOR_SCROLLBAR
      0xC0C0C0,  // COLOR_BACKGROUND
      0x800000,  // COLOR_ACTIVECAPTION (navy)
      0xFFFFFF,  // COLOR_INACTIVECAPTION
      0xFFFFFF,  // COLOR_MENU
      0xFFFFFF,  // COLOR_WINDOW
      0x000000,  // COLOR_WINDOWFRAME
      0x000000,  // COLOR_MENUTEXT
      0x000000,  // COLOR_WINDOWTEXT
      0xFFFFFF,  // COLOR_CAPTIONTEXT
      0xC0C0C0,  // COLOR_ACTIVEBORDER
      0xC0C0C0,  // COLOR_INACTIVEBORDER
      0x808080,  // COLOR_APPWORKSPACE
      0x800000,  // COLOR_HIGHLIGHT (navy)
      0xFFFFFF,  // COLOR_HIGHLIGHTTEXT
      0xC0C0C0,  // COLOR_BTNFACE
      0x808080,  // COLOR_BTNSHADOW
      0x808080,  // COLOR_GRAYTEXT
      0x000000,  // COLOR_BTNTEXT
      0x000000,  // COLOR_INACTIVECAPTIONTEXT
      0xFFFFFF,  // COLOR_BTNHIGHLIGHT
  };
  if (index < 0 || index > COLOR_ENDCOLORS) return 0;
  return k_colors[index];
}

// The width 8 is in the low word and the height 16 in the high word, which gives 0x00100008.
LONG GetDialogBaseUnits() { return MAKELONG(8, 16); }

// ---- Rectangles --------------------------------------------------------------

BOOL SetRect(RECT *r, int left, int top, int right, int bottom) {
  if (!r) return FALSE;
  *r = RECT{left, top, right, bottom};
  return TRUE;
}
BOOL SetRectEmpty(RECT *r) { return SetRect(r, 0, 0, 0, 0); }
// A null pointer and crossed edges both count as empty.
BOOL IsRectEmpty(const RECT *r) { return !r || r->right <= r->left || r->bottom <= r->top; }
BOOL PtInRect(const RECT *r, POINT p) {
  // Left and top belong to the rectangle, right and bottom do not, so a point on the edge between
  // two adjoining rectangles lies in just one of them.
  return r && p.x >= r->left && p.x < r->right && p.y >= r->top && p.y < r->bottom;
}
BOOL OffsetRect(RECT *r, int dx, int dy) {
  if (!r) return FALSE;
  r->left += dx; r->right += dx; r->top += dy; r->bottom += dy;
  return TRUE;
}
BOOL InflateRect(RECT *r, int dx, int dy) {
  if (!r) return FALSE;
  // Each side moves by the full amount, so the width grows by 2 * dx; negative values shrink the
  // rectangle and may cross its edges.
  r->left -= dx; r->right += dx; r->top -= dy; r->bottom += dy;
  return TRUE;
}
BOOL IntersectRect(RECT *out, const RECT *a, const RECT *b) {
  if (!out || !a || !b) return FALSE;
  // The result is built in a local, so out may be the same rectangle as a or b. Rectangles that
  // just touch do not meet: 0 to 10 and 10 to 20 give left 10 and right 10, which is empty.
  RECT r{std::max(a->left, b->left), std::max(a->top, b->top), std::min(a->right, b->right),
         std::min(a->bottom, b->bottom)};
  if (IsRectEmpty(&r)) { SetRectEmpty(out); return FALSE; }
  *out = r;
  return TRUE;
}
BOOL UnionRect(RECT *out, const RECT *a, const RECT *b) {
  if (!out || !a || !b) return FALSE;
  // An empty rectangle adds nothing, wherever it lies; otherwise one at (0, 0) would stretch the
  // union to the origin.
  if (IsRectEmpty(a)) { *out = *b; return !IsRectEmpty(b); }
  if (IsRectEmpty(b)) { *out = *a; return TRUE; }
  *out = RECT{std::min(a->left, b->left), std::min(a->top, b->top), std::max(a->right, b->right),
              std::max(a->bottom, b->bottom)};
  return TRUE;
}
BOOL EqualRect(const RECT *a, const RECT *b) {
  // Compares the edges as they are, so two empty rectangles with different edges are unequal, and
  // a null pointer equals nothing, not even another null.
  return a && b && a->left == b->left && a->top == b->top && a->right == b->right && a->bottom == b->bottom;
}
BOOL CopyRect(RECT *out, const RECT *in) {
  if (!out || !in) return FALSE;
  *out = *in;
  return TRUE;
}
