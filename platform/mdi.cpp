// The multiple-document interface: the "mdiclient" window class (creation,
// destruction, activation, maximising, tiling and cascading of its
// children, the window list), DefFrameProc, DefMDIChildProc and
// TranslateMDISysAccel.
#include "platform/user_mdi.h"

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "platform/menu_internal.h"
#include "platform/user_internal.h"

namespace {

using pf::window;

// The state of one MDI client.
struct mdi_client {
  HMENU window_menu = 0;
  UINT first_id = 0x7F00;
  std::vector<HWND> children;  // in id order: children[i] has first_id + i
  HWND active = 0;
  HWND maximised = 0;     // the maximised child (its menu is on the bar)
  HMENU bar_popup = 0;    // the maximised child's system menu on the bar
  HMENU bar_menu = 0;     // the bar that holds it and the restore button
  bool title_merged = false;  // the frame shows "Frame - [Child]"
  std::string frame_title;    // the frame's own title meanwhile
  std::map<HWND, QRect> restore;  // rectangles of maximised children
  int cascade = 0;        // next default position step
  bool list_separator = false;  // the window menu ends in our separator
};

std::map<HWND, mdi_client> g_clients;

LRESULT mdi_client_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);

// The state of an MDI client window; null for any other window. An entry
// left by a window that went without WM_NCDESTROY (a reset) is dropped when
// its handle now names another window.
mdi_client *client_of(HWND client) {
  auto it = g_clients.find(client);
  if (it == g_clients.end()) return nullptr;
  window *w = pf::win(client);
  if (!w || w->cls.wc.lpfnWndProc != mdi_client_proc) {
    g_clients.erase(it);
    return nullptr;
  }
  return &it->second;
}

HWND frame_of(HWND client) { return GetParent(client); }

// Gives every child the id of its place and rebuilds the window list:
// a separator, then "&1 title" ... with the children's ids.
void refresh_window_list(mdi_client &c) {
  for (size_t i = 0; i < c.children.size(); ++i)
    if (window *w = pf::win(c.children[i])) w->id = WORD(c.first_id + i);
  if (!IsMenu(c.window_menu)) return;
  // Remove what an earlier refresh added.
  for (int i = GetMenuItemCount(c.window_menu) - 1; i >= 0; --i) {
    UINT id = GetMenuItemID(c.window_menu, i);
    if (id != UINT(-1) && id >= c.first_id && id < c.first_id + 0x100)
      DeleteMenu(c.window_menu, UINT(i), MF_BYPOSITION);
  }
  int n = GetMenuItemCount(c.window_menu);
  if (c.list_separator && n > 0 && (GetMenuState(c.window_menu, UINT(n - 1), MF_BYPOSITION) & MF_SEPARATOR))
    DeleteMenu(c.window_menu, UINT(n - 1), MF_BYPOSITION);
  c.list_separator = false;
  if (c.children.empty()) return;
  if (GetMenuItemCount(c.window_menu) > 0) {
    AppendMenu(c.window_menu, MF_SEPARATOR, 0, nullptr);
    c.list_separator = true;
  }
  for (size_t i = 0; i < c.children.size() && i < 9; ++i) {
    window *w = pf::win(c.children[i]);
    std::string text = "&" + std::to_string(i + 1) + " " + (w ? w->text : std::string());
    UINT flags = MF_STRING | (c.children[i] == c.active ? MF_CHECKED : MF_UNCHECKED);
    AppendMenu(c.window_menu, flags, c.first_id + UINT(i), text.c_str());
  }
}

// The system menu a maximised child shows at the left of the frame's bar.
HMENU make_child_sysmenu() {
  HMENU m = CreatePopupMenu();
  AppendMenu(m, MF_STRING, SC_RESTORE, "&Restore");
  AppendMenu(m, MF_STRING, SC_MOVE, "&Move");
  AppendMenu(m, MF_STRING, SC_SIZE, "&Size");
  AppendMenu(m, MF_STRING, SC_MINIMIZE, "Mi&nimize");
  AppendMenu(m, MF_STRING, SC_MAXIMIZE, "Ma&ximize");
  AppendMenu(m, MF_SEPARATOR, 0, nullptr);
  AppendMenu(m, MF_STRING, SC_CLOSE, "&Close\tCtrl+F4");
  AppendMenu(m, MF_SEPARATOR, 0, nullptr);
  AppendMenu(m, MF_STRING, SC_NEXTWINDOW, "Nex&t\tCtrl+F6");
  return m;
}

// The frame's title while a child is maximised: "Frame - [Child]"; the
// frame's own title otherwise. The text is set in the frame's record (as
// USER does), so that the frame's procedure sees no WM_SETTEXT.
void set_frame_text(HWND frame, const std::string &text) {
  window *fw = pf::win(frame);
  if (!fw || fw->text == text) return;
  fw->text = text;
  fw->nc_dirty = true;
  if (fw->widget) pf::qt_window_sync(fw);
}

void merge_title(HWND client, mdi_client &c) {
  window *fw = pf::win(frame_of(client));
  window *cw = pf::win(c.maximised);
  if (!fw || !cw) return;
  if (!c.title_merged) {
    c.frame_title = fw->text;
    c.title_merged = true;
  }
  set_frame_text(fw->hwnd, cw->text.empty() ? c.frame_title : c.frame_title + " - [" + cw->text + "]");
}

void unmerge_title(HWND client, mdi_client &c) {
  if (!c.title_merged) return;
  c.title_merged = false;
  set_frame_text(frame_of(client), c.frame_title);
}

// Takes the maximised child's menu and restore button off the frame's bar
// (the menu is destroyed).
void bar_remove(HWND client, mdi_client &c) {
  if (!c.bar_popup) return;
  HMENU bar = c.bar_menu;
  if (IsMenu(bar)) {
    int n = GetMenuItemCount(bar);
    pf::menu_rec *m = pf::menu_of(bar);
    if (m && n > 0 && m->items[size_t(n - 1)].glyph == pf::MENU_GLYPH_RESTORE)
      RemoveMenu(bar, UINT(n - 1), MF_BYPOSITION);
    if (GetSubMenu(bar, 0) == c.bar_popup) RemoveMenu(bar, 0, MF_BYPOSITION);
    if (GetMenu(frame_of(client)) == bar) DrawMenuBar(frame_of(client));
  }
  DestroyMenu(c.bar_popup);
  c.bar_popup = 0;
  c.bar_menu = 0;
}

// Puts the maximised child's system menu at position 0 of the frame's bar
// and its restore button (SC_RESTORE) at the bar's right end.
void bar_insert(HWND client, mdi_client &c) {
  if (c.bar_popup) return;
  HMENU bar = GetMenu(frame_of(client));
  if (!IsMenu(bar)) return;
  c.bar_popup = make_child_sysmenu();
  c.bar_menu = bar;
  InsertMenu(bar, 0, MF_BYPOSITION | MF_POPUP, c.bar_popup, "-");
  AppendMenu(bar, MF_STRING | MF_HELP, SC_RESTORE, "");
  pf::menu_rec *m = pf::menu_of(bar);
  if (m && m->items.size() >= 2) {
    m->items.front().glyph = pf::MENU_GLYPH_CHILD_SYSMENU;
    m->items.back().glyph = pf::MENU_GLYPH_RESTORE;
  }
  DrawMenuBar(frame_of(client));
}

// Maximises child: its client area covers the MDI client's, its frame and
// caption outside it; the bar gets its menu.
void maximise(HWND client, mdi_client &c, HWND child) {
  window *w = pf::win(child);
  window *cw = pf::win(client);
  if (!w || !cw) return;
  if (c.maximised && c.maximised != child) {
    // One maximised child at a time: the previous one is restored.
    HWND old = c.maximised;
    window *ow = pf::win(old);
    bar_remove(client, c);
    c.maximised = 0;
    if (ow) {
      ow->style &= ~DWORD(WS_MAXIMIZE);
      QRect r = c.restore.count(old) ? c.restore[old] : ow->rect;
      SetWindowPos(old, 0, r.x(), r.y(), r.width(), r.height(), SWP_NOZORDER | SWP_NOACTIVATE);
    }
  }
  if (!(w->style & WS_MAXIMIZE)) c.restore[child] = w->rect;
  w->style = (w->style | WS_MAXIMIZE) & ~DWORD(WS_MINIMIZE);
  QRect inner = pf::client_in_window(w);
  QSize area = pf::client_in_window(cw).size();
  int extra_w = w->rect.width() - inner.width();
  int extra_h = w->rect.height() - inner.height();
  c.maximised = child;
  SetWindowPos(child, HWND_TOP, -inner.x(), -inner.y(), area.width() + extra_w, area.height() + extra_h,
               SWP_SHOWWINDOW | SWP_NOACTIVATE);
  bar_insert(client, c);
  merge_title(client, c);
}

void restore(HWND client, mdi_client &c, HWND child) {
  window *w = pf::win(child);
  if (!w) return;
  bool was_max = (w->style & WS_MAXIMIZE) != 0;
  if (c.maximised == child) {
    bar_remove(client, c);
    unmerge_title(client, c);
    c.maximised = 0;
  }
  w->style &= ~DWORD(WS_MAXIMIZE | WS_MINIMIZE);
  if (was_max && c.restore.count(child)) {
    QRect r = c.restore[child];
    SetWindowPos(child, 0, r.x(), r.y(), r.width(), r.height(), SWP_NOZORDER | SWP_NOACTIVATE);
  } else {
    SetWindowPos(child, 0, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
}

// Makes child (0: none) the active child: WM_NCACTIVATE and WM_MDIACTIVATE
// to the one losing, then to the one gaining; the maximised state passes to
// the new one; the focus follows when the frame is active.
void activate(HWND client, mdi_client &c, HWND child) {
  if (child && std::find(c.children.begin(), c.children.end(), child) == c.children.end()) return;
  HWND old = c.active;
  if (old == child) return;
  bool was_max = old && c.maximised == old;
  c.active = child;
  if (IsWindow(old)) {
    SendMessage(old, WM_NCACTIVATE, FALSE, 0);
    SendMessage(old, WM_MDIACTIVATE, FALSE, MAKELONG(child, old));
  }
  if (child) {
    SetWindowPos(child, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    if (was_max && IsWindow(child)) maximise(client, c, child);
    if (IsWindow(child)) SendMessage(child, WM_NCACTIVATE, TRUE, 0);
    if (IsWindow(child)) SendMessage(child, WM_MDIACTIVATE, TRUE, MAKELONG(child, old));
    if (IsWindow(child) && GetActiveWindow() == frame_of(client)) {
      HWND f = GetFocus();
      if (!f || (f != child && !IsChild(child, f))) SetFocus(child);
    }
  }
  if (client_of(client)) refresh_window_list(*client_of(client));
}

// The child after (or before) from in id order, visible ones only.
HWND next_child(mdi_client &c, HWND from, bool previous) {
  auto it = std::find(c.children.begin(), c.children.end(), from);
  if (it == c.children.end() || c.children.size() < 2) return 0;
  size_t n = c.children.size(), i = size_t(it - c.children.begin());
  for (size_t k = 1; k < n; ++k) {
    HWND h = c.children[previous ? (i + n - k) % n : (i + k) % n];
    if (IsWindowVisible(h)) return h;
  }
  return 0;
}

HWND create_child(HWND client, mdi_client &c, const MDICREATESTRUCT *mc) {
  if (!mc) return 0;
  window *cw = pf::win(client);
  QSize area = pf::client_in_window(cw).size();
  int x = mc->x, y = mc->y, cx = mc->cx, cy = mc->cy;
  int step = GetSystemMetrics(SM_CYCAPTION) + GetSystemMetrics(SM_CYFRAME);
  if (x == int(CW_USEDEFAULT)) {
    x = y = (c.cascade % 8) * step;
    ++c.cascade;
  }
  if (cx == int(CW_USEDEFAULT)) {
    cx = std::max(area.width() * 3 / 4, 100);
    cy = std::max(area.height() * 3 / 4, 60);
  }
  DWORD style = mc->style | WS_CHILD | WS_CLIPSIBLINGS | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME |
                WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
  bool max = (style & WS_MAXIMIZE) || c.maximised;
  style &= ~DWORD(WS_MAXIMIZE | WS_VISIBLE);
  UINT id = c.first_id + UINT(c.children.size());
  HWND h = CreateWindow(mc->szClass, mc->szTitle, style, x, y, cx, cy, client, HMENU(id),
                        HINSTANCE(mc->hOwner), LPVOID(mc));
  mdi_client *cc = client_of(client);  // the map may have changed meanwhile
  if (!h || !cc) return h;
  cc->children.push_back(h);
  refresh_window_list(*cc);
  if (max && (mc->style & WS_VISIBLE)) maximise(client, *cc, h);
  if (IsWindow(h) && (mc->style & WS_VISIBLE)) {
    ShowWindow(h, SW_SHOWNA);
    activate(client, *cc, h);
  }
  return IsWindow(h) ? h : 0;
}

// Takes child out of the client's books: the next child is activated
// first when it was the active one, its menu leaves the bar, the ids and
// the window list close up. False when it is not a child of the client.
bool forget_child(HWND client, mdi_client &c, HWND child) {
  if (std::find(c.children.begin(), c.children.end(), child) == c.children.end()) return false;
  if (c.active == child) {
    if (HWND next = next_child(c, child, false)) {
      activate(client, c, next);
    } else {
      c.active = 0;
      if (IsWindow(child)) SendMessage(child, WM_NCACTIVATE, FALSE, 0);
      if (IsWindow(child)) SendMessage(child, WM_MDIACTIVATE, FALSE, MAKELONG(0, child));
    }
  }
  mdi_client *cc = client_of(client);
  if (!cc) return true;
  if (cc->maximised == child) {
    bar_remove(client, *cc);
    unmerge_title(client, *cc);
    cc->maximised = 0;
  }
  cc->restore.erase(child);
  cc->children.erase(std::remove(cc->children.begin(), cc->children.end(), child), cc->children.end());
  refresh_window_list(*cc);
  return true;
}

void destroy_child(HWND client, mdi_client &c, HWND child) {
  if (forget_child(client, c, child)) DestroyWindow(child);
}

// Moves the window list from the client's window menu to menu.
void set_window_menu(mdi_client &c, HMENU menu) {
  std::vector<HWND> kept;
  kept.swap(c.children);
  refresh_window_list(c);  // with no children: the old menu loses its list
  c.children.swap(kept);
  c.window_menu = menu;
  c.list_separator = false;
  refresh_window_list(c);
}

void arrange(HWND client, mdi_client &c, bool tile, bool horizontal) {
  std::vector<HWND> list;
  for (HWND h : c.children)
    if (IsWindowVisible(h) && !IsIconic(h)) list.push_back(h);
  if (list.empty()) return;
  if (c.maximised) restore(client, c, c.maximised);
  QSize area = pf::client_in_window(pf::win(client)).size();
  int n = int(list.size());
  if (!tile) {
    int step = GetSystemMetrics(SM_CYCAPTION) + GetSystemMetrics(SM_CYFRAME);
    int cx = std::max(area.width() - step * (n - 1), 60), cy = std::max(area.height() - step * (n - 1), 40);
    // The active child ends on top: it is placed last.
    std::stable_partition(list.begin(), list.end(), [&](HWND h) { return h != c.active; });
    for (int i = 0; i < n; ++i)
      SetWindowPos(list[size_t(i)], HWND_TOP, i * step, i * step, cx, cy, SWP_NOACTIVATE);
    return;
  }
  // Tiling: columns (or rows) of nearly equal count.
  int lines = 1;
  while ((lines + 1) * (lines + 1) <= n) ++lines;
  int per = n / lines, rest = n % lines, k = 0;
  for (int l = 0; l < lines; ++l) {
    int count = per + (l >= lines - rest ? 1 : 0);
    for (int j = 0; j < count; ++j, ++k) {
      QRect r;
      if (horizontal) {
        int h = area.height() / lines, w = area.width() / count;
        r = QRect(j * w, l * h, w, h);
      } else {
        int w = area.width() / lines, h = area.height() / count;
        r = QRect(l * w, j * h, w, h);
      }
      SetWindowPos(list[size_t(k)], 0, r.x(), r.y(), r.width(), r.height(), SWP_NOZORDER | SWP_NOACTIVATE);
    }
  }
}

LRESULT mdi_client_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  mdi_client *c = client_of(hwnd);
  switch (msg) {
    case WM_CREATE: {
      auto *cs = reinterpret_cast<CREATESTRUCT *>(lp);
      mdi_client st;
      if (cs && cs->lpCreateParams) {
        auto *ccs = static_cast<const CLIENTCREATESTRUCT *>(cs->lpCreateParams);
        st.window_menu = ccs->hWindowMenu;
        st.first_id = ccs->idFirstChild;
      }
      g_clients[hwnd] = st;
      return 0;
    }
    case WM_NCDESTROY:
      if (c) {
        if (c->bar_popup) bar_remove(hwnd, *c);
        unmerge_title(hwnd, *c);
        g_clients.erase(hwnd);
      }
      return DefWindowProc(hwnd, msg, wp, lp);
    default: break;
  }
  if (!c) return DefWindowProc(hwnd, msg, wp, lp);
  switch (msg) {
    case WM_MDICREATE: return LRESULT(create_child(hwnd, *c, reinterpret_cast<const MDICREATESTRUCT *>(lp)));
    case WM_MDIDESTROY: destroy_child(hwnd, *c, HWND(wp)); return 0;
    case WM_MDIACTIVATE: activate(hwnd, *c, HWND(wp)); return 0;
    case WM_MDIGETACTIVE: return MAKELONG(c->active, c->active && c->maximised == c->active ? 1 : 0);
    case WM_MDIMAXIMIZE: maximise(hwnd, *c, HWND(wp)); return 0;
    case WM_MDIRESTORE: restore(hwnd, *c, HWND(wp)); return 0;
    case WM_MDINEXT: {
      HWND from = wp ? HWND(wp) : c->active;
      if (HWND n = next_child(*c, from, lp != 0)) activate(hwnd, *c, n);
      return 0;
    }
    case WM_MDITILE: arrange(hwnd, *c, true, (wp & MDITILE_HORIZONTAL) != 0); return 0;
    case WM_MDICASCADE: arrange(hwnd, *c, false, false); return 0;
    case WM_MDISETMENU: {
      HWND frame = frame_of(hwnd);
      HMENU old = GetMenu(frame);
      HMENU bar = HMENU(LOWORD(lp)), wmenu = HMENU(HIWORD(lp));
      if (wmenu && wmenu != c->window_menu) set_window_menu(*c, wmenu);
      if (bar && bar != old) {
        bool had = c->bar_popup != 0;
        if (had) bar_remove(hwnd, *c);
        SetMenu(frame, bar);
        if (had && (c = client_of(hwnd))) bar_insert(hwnd, *c);
      }
      if ((c = client_of(hwnd))) refresh_window_list(*c);
      return LRESULT(old);
    }
    case WM_SIZE: {
      // A maximised child keeps covering the client area.
      if (c->maximised) {
        HWND m = c->maximised;
        window *w = pf::win(m);
        if (w) {
          QRect inner = pf::client_in_window(w);
          int ew = w->rect.width() - inner.width(), eh = w->rect.height() - inner.height();
          SetWindowPos(m, 0, -inner.x(), -inner.y(), LOWORD(lp) + ew, HIWORD(lp) + eh,
                       SWP_NOZORDER | SWP_NOACTIVATE);
        }
      }
      return 0;
    }
    case WM_SETFOCUS:
      if (IsWindow(c->active)) SetFocus(c->active);
      return 0;
    case WM_COMMAND: {
      UINT id = LOWORD(wp);
      if (id >= c->first_id && id < c->first_id + c->children.size())
        activate(hwnd, *c, c->children[id - c->first_id]);
      return 0;
    }
    case WM_PARENTNOTIFY:
      // A child destroyed without WM_MDIDESTROY leaves the books all the same.
      if (LOWORD(wp) == WM_DESTROY) {
        forget_child(hwnd, *c, HWND(LOWORD(lp)));
        return 0;
      }
      // A button pressed in a child (or in one of its controls) activates it.
      if (LOWORD(wp) == WM_LBUTTONDOWN || LOWORD(wp) == WM_RBUTTONDOWN || LOWORD(wp) == WM_MBUTTONDOWN) {
        POINT pt{int16_t(LOWORD(lp)), int16_t(HIWORD(lp))};
        HWND h = ChildWindowFromPoint(hwnd, pt);
        if (h && h != hwnd) activate(hwnd, *c, h);
      }
      return 0;
    default: return DefWindowProc(hwnd, msg, wp, lp);
  }
}

HWND mdi_client_of_child(HWND child) {
  HWND p = GetParent(child);
  return client_of(p) ? p : 0;
}

}  // namespace

bool pf::register_mdi_class() {
  static bool done = false;
  if (done) return true;
  done = true;
  WNDCLASS wc{};
  wc.lpfnWndProc = mdi_client_proc;
  wc.hbrBackground = HBRUSH(COLOR_APPWORKSPACE + 1);
  wc.lpszClassName = "mdiclient";
  return register_builtin_class(wc);
}

LRESULT DefFrameProc(HWND frame, HWND client, UINT msg, WPARAM wp, LPARAM lp) {
  mdi_client *c = client_of(client);
  if (c) {
    switch (msg) {
      case WM_COMMAND: {
        UINT id = LOWORD(wp);
        if (id >= c->first_id && id < c->first_id + c->children.size()) {
          SendMessage(client, WM_COMMAND, wp, lp);
          return 0;
        }
        // The maximised child's menu on the bar carries system commands.
        if (id >= 0xF000 && IsWindow(c->maximised)) {
          SendMessage(c->maximised, WM_SYSCOMMAND, id, lp);
          return 0;
        }
        break;
      }
      case WM_SIZE: {
        RECT r;
        GetClientRect(frame, &r);
        MoveWindow(client, 0, 0, r.right, r.bottom, TRUE);
        return 0;
      }
      case WM_SETFOCUS: SetFocus(client); return 0;
      case WM_SETTEXT:
        // While a child is maximised the new title is the frame's own part.
        if (c->title_merged) {
          const char *t = reinterpret_cast<const char *>(lp);
          c->frame_title = t ? t : "";
          merge_title(client, *c);
          return TRUE;
        }
        break;
      case WM_NCACTIVATE:
        if (IsWindow(c->active)) SendMessage(c->active, WM_NCACTIVATE, wp, 0);
        break;
      default: break;
    }
  }
  return DefWindowProc(frame, msg, wp, lp);
}

LRESULT DefMDIChildProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  HWND client = mdi_client_of_child(hwnd);
  mdi_client *c = client ? client_of(client) : nullptr;
  if (!c) return DefWindowProc(hwnd, msg, wp, lp);
  switch (msg) {
    case WM_CHILDACTIVATE:
    case WM_SETFOCUS:
      if (c->active != hwnd) SendMessage(client, WM_MDIACTIVATE, hwnd, 0);
      return 0;
    case WM_MOUSEACTIVATE: {
      LRESULT r = DefWindowProc(hwnd, msg, wp, lp);
      if ((c = client_of(client)) && c->active != hwnd) SendMessage(client, WM_MDIACTIVATE, hwnd, 0);
      return r;
    }
    case WM_NCLBUTTONDOWN:
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
      // A click on the frame, caption or (unhandled) client area activates it.
      if (c->active != hwnd) SendMessage(client, WM_MDIACTIVATE, hwnd, 0);
      return IsWindow(hwnd) ? DefWindowProc(hwnd, msg, wp, lp) : 0;
    case WM_CLOSE: SendMessage(client, WM_MDIDESTROY, hwnd, 0); return 0;
    case WM_SYSCOMMAND:
      switch (wp & 0xFFF0) {
        case SC_MAXIMIZE: maximise(client, *c, hwnd); return 0;
        case SC_RESTORE: restore(client, *c, hwnd); return 0;
        case SC_MINIMIZE:
          if (c->maximised == hwnd) restore(client, *c, hwnd);
          ShowWindow(hwnd, SW_SHOWMINNOACTIVE);
          return 0;
        case SC_NEXTWINDOW: SendMessage(client, WM_MDINEXT, hwnd, 0); return 0;
        case SC_PREVWINDOW: SendMessage(client, WM_MDINEXT, hwnd, 1); return 0;
        case SC_CLOSE: SendMessage(hwnd, WM_CLOSE, 0, 0); return 0;
        default: break;
      }
      break;
    case WM_SETTEXT: {
      LRESULT r = DefWindowProc(hwnd, msg, wp, lp);
      if ((c = client_of(client))) {
        refresh_window_list(*c);
        if (c->maximised == hwnd) merge_title(client, *c);
      }
      return r;
    }
    default: break;
  }
  return DefWindowProc(hwnd, msg, wp, lp);
}

BOOL TranslateMDISysAccel(HWND client, const MSG *msg) {
  mdi_client *c = client_of(client);
  if (!c || !msg || !IsWindow(c->active)) return FALSE;
  if (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN) return FALSE;
  if (GetKeyState(VK_CONTROL) >= 0) return FALSE;
  UINT cmd = 0;
  if (msg->wParam == VK_F4) cmd = SC_CLOSE;
  else if (msg->wParam == VK_F6) cmd = GetKeyState(VK_SHIFT) < 0 ? SC_PREVWINDOW : SC_NEXTWINDOW;
  if (!cmd) return FALSE;
  SendMessage(c->active, WM_SYSCOMMAND, cmd, MAKELONG(msg->wParam, 0));
  return TRUE;
}
