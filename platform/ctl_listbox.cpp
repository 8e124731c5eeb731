// The "ListBox" control: string lists (sorted with LBS_SORT), owner-drawn
// fixed-height lists with or without strings (WM_MEASUREITEM to the parent
// while the list is created, WM_DRAWITEM per item), owner-drawn lists of
// variable heights (LBS_OWNERDRAWVARIABLE: WM_MEASUREITEM for each item as
// it is added, with its index and data), single, multiple
// (LBS_MULTIPLESEL) and extended (LBS_EXTENDEDSEL) selection, a vertical
// scroll bar, and the Windows 3.x notifications: LBN_SELCHANGE and
// LBN_DBLCLK (LBS_NOTIFY) for what the user does, never for selections the
// program sets.
#include <strings.h>

#include <algorithm>
#include <cstring>

#include "platform/ctl_internal.h"
#include "platform/user_internal.h"

namespace {

// One entry of a list. In single selection, sel is kept in step with listbox::cur by
// select_single; in the other modes sel alone records the selection. In a list without strings,
// text stays empty and data holds the lParam the item was added with.
struct item {
  std::string text;
  DWORD data = 0;
  bool sel = false;
  int height = 0;  // LBS_OWNERDRAWVARIABLE: the item's own height (0: the list's)
};

// The state behind one control. cur, caret, anchor and top are indexes into items, so code that
// adds or removes items has to think of them too. In multiple and extended lists cur stays -1,
// because select_single is not reached there.
struct listbox {
  std::vector<item> items;
  int cur = -1;     // single selection: the selected item
  int caret = 0;    // the item with the focus rectangle
  int anchor = 0;   // extended selection: the start of a Shift range
  int top = 0;      // the first visible item
  int item_h = 16;
  bool focus = false;
  // True from a button press until the release or the loss of focus; mouse moves pick items only
  // in that time.
  bool tracking = false;
  // Cleared by LBS_NOREDRAW or WM_SETREDRAW. While it is false nothing is invalidated by redraw()
  // and WM_PAINT draws no items.
  bool redraw = true;
  bool vbar = false;  // made with WS_VSCROLL: the bar shows whenever the items overflow
  HFONT font = 0;
};

// Entries live from WM_NCCREATE to WM_NCDESTROY. A listbox pointer dangles once its window is
// destroyed, which a message to the parent can cause, so fetch it again with get() before using it
// after such a call.
pf::ctl_table<listbox> g_lists;

LONG style_of(HWND h) { return GetWindowLong(h, GWL_STYLE); }
bool multisel(HWND h) { return style_of(h) & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL); }
bool owner_draw(HWND h) { return style_of(h) & (LBS_OWNERDRAWFIXED | LBS_OWNERDRAWVARIABLE); }
// Without LBS_HASSTRINGS an owner-drawn item is only its data value, which changes what adding,
// finding and reading an item mean.
bool has_strings(HWND h) { return !owner_draw(h) || (style_of(h) & LBS_HASSTRINGS); }
bool notify(HWND h) { return style_of(h) & LBS_NOTIFY; }

int count(listbox *l) { return int(l->items.size()); }

int client_height(HWND h) {
  RECT rc;
  GetClientRect(h, &rc);
  return int(rc.bottom);
}

// The height of item i: its own (variable lists) or the list's.
int height_of(listbox *l, int i) {
  if (i >= 0 && i < count(l) && l->items[size_t(i)].height > 0) return l->items[size_t(i)].height;
  return std::max(1, l->item_h);
}

// The top of item i in client coordinates (above 0 for items above the top).
int item_y(listbox *l, int i) {
  int y = 0;
  for (int k = l->top; k < i; ++k) y += height_of(l, k);
  for (int k = i; k < l->top; ++k) y -= height_of(l, k);
  return y;
}

// The number of items from the top that the client area shows whole (at
// least 1).
int visible_rows(HWND h, listbox *l) {
  // Adds up heights from the top item until one no longer fits: heights 20, 30 and 60 in a client
  // area of 100 give 20, 50, 110, so 2 rows. The paging keys and the scroll bar use the result as
  // their page size.
  int ch = client_height(h), y = 0, rows = 0;
  for (int i = l->top; i < count(l) || rows == 0; ++i) {
    y += height_of(l, i);
    if (y > ch) break;
    ++rows;
  }
  // With no item at or below the top there is nothing to measure, so the list's own height
  // decides: 100 / 16 gives 6 rows.
  if (count(l) <= l->top) rows = std::max(1, ch / std::max(1, l->item_h));
  return std::max(1, rows);
}

// The highest top index that still fills the client area with the last
// items.
int max_top(HWND h, listbox *l) {
  // Walks back from the end while the items still fit. Ten items of height 16 in a client area of
  // 100: six fit (96), so the answer is 4.
  int ch = client_height(h), y = 0, t = count(l);
  while (t > 0 && y + height_of(l, t - 1) <= ch) y += height_of(l, --t);
  // If even the last item is taller than the client area, t is still count(l); this brings it back
  // to the last item. An empty list gives 0.
  return std::min(t, std::max(0, count(l) - 1));
}

// Call this after any change to the items, their heights, the top or the client size: it pulls top
// back into range and then sets the bar to match.
void update_scroll(HWND h, listbox *l) {
  // The style loses WS_VSCROLL while the bar is hidden (the items fit).
  if (!l->vbar) return;
  // A range of 0 to 0 hides the bar, which is how a list whose items all fit loses it.
  int max = count(l) ? max_top(h, l) : 0;
  if (l->top > max) l->top = max;
  SetScrollRange(h, SB_VERT, 0, max, FALSE);
  SetScrollPos(h, SB_VERT, l->top, l->redraw);
}

// The erase flag matters: rows that no longer hold an item are cleared only by WM_ERASEBKGND.
void redraw(HWND h, listbox *l) {
  if (l->redraw) InvalidateRect(h, nullptr, TRUE);
}

// Scrolls as little as needed to show item i whole. With top 0, height 16 and a client area of
// 100, item 7 ends at 128, then at 112 with top 1, then at 96 with top 2, where it stops. An item
// taller than the client area ends up as the top item, since top never passes i.
void show_item(HWND h, listbox *l, int i) {
  if (i < 0 || i >= count(l)) return;
  if (i < l->top) l->top = i;
  int ch = client_height(h);
  while (l->top < i && item_y(l, i) + height_of(l, i) > ch) ++l->top;
  update_scroll(h, l);
}

// Measures in a temporary memory DC. The old font is selected back before the DC is deleted, and
// the zeroed metrics make a failed query answer 1, so the height can be divided by.
int text_font_height(HFONT f) {
  HDC dc = CreateCompatibleDC(0);
  HGDIOBJ old = SelectObject(dc, pf::ctl_font_or_system(f));
  TEXTMETRIC tm{};
  GetTextMetrics(dc, &tm);
  SelectObject(dc, old);
  DeleteDC(dc);
  return std::max(1, int(tm.tmHeight));
}

// Draws item i (-1: the focus of an empty owner-drawn list) in r; a string
// item unselected gets the WM_CTLCOLOR brush and text colour (bg, fg).
void draw_item(HWND h, listbox *l, HDC dc, int i, const RECT &r, HBRUSH bg, COLORREF fg) {
  // i may be -1 here, so each access to the item is guarded by a test of i.
  bool sel = i >= 0 && l->items[size_t(i)].sel;
  bool foc = l->focus && (i == l->caret || i < 0);
  if (owner_draw(h)) {
    DRAWITEMSTRUCT di{};
    di.CtlType = ODT_LISTBOX;
    di.CtlID = UINT(GetDlgCtrlID(h));
    di.itemID = UINT(i);
    di.itemAction = i < 0 ? ODA_FOCUS : ODA_DRAWENTIRE;
    di.itemState = (sel ? ODS_SELECTED : 0) | (foc ? ODS_FOCUS : 0);
    di.hwndItem = h;
    di.hDC = dc;
    di.rcItem = r;
    di.itemData = i >= 0 ? l->items[size_t(i)].data : 0;
    SelectObject(dc, pf::ctl_font_or_system(l->font));  // the owner draws in the list's font
    SendMessage(GetParent(h), WM_DRAWITEM, WPARAM(di.CtlID), LPARAM(&di));
    return;
  }
  if (i < 0) return;
  // The order matters: ctl_prepare_dc sets the text colour to black, so the real colour has to be
  // set after it.
  FillRect(dc, &r, sel ? pf::ctl_sys_brush(COLOR_HIGHLIGHT) : bg);
  pf::ctl_prepare_dc(dc, l->font);
  SetTextColor(dc, sel ? GetSysColor(COLOR_HIGHLIGHTTEXT) : fg);
  const std::string &t = l->items[size_t(i)].text;
  TextOut(dc, r.left + 2, r.top, t.c_str(), int(t.size()));
  if (foc) {
    // The painter must be gone before the DC is drawn through again; the end of this block
    // destroys it.
    pf::style_painter sp(dc);
    if (sp.ok()) {
      QPen pen(QColor(0, 0, 0));
      pen.setStyle(Qt::DotLine);
      sp.p().setPen(pen);
      // Qt's one-pixel outline reaches one pixel past the width and height given, so both are
      // reduced by 1 to keep the frame inside r.
      sp.p().drawRect(QRect(r.left, r.top, r.right - r.left - 1, r.bottom - r.top - 1));
    }
  }
}

void paint(HWND h, listbox *l) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(h, &ps);
  RECT rc;
  GetClientRect(h, &rc);
  // The parent may set the text colour while it answers WM_CTLCOLOR, so the colour is read after
  // this call, and before draw_item changes it for the first row.
  HBRUSH bg = pf::ctl_color(h, dc, CTLCOLOR_LISTBOX);
  COLORREF fg = pf::ctl_text_color(dc);
  // An empty owner-drawn list has no item to carry the focus, so the owner is asked to draw it in
  // the place of the first row.
  if (count(l) == 0 && l->focus && owner_draw(h)) {
    RECT r{0, 0, rc.right, l->item_h};
    draw_item(h, l, dc, -1, r, bg, fg);
  }
  int y = 0;
  for (int i = l->top; i < count(l); ++i) {
    // Stops at the first item that starts below the client area; one that is cut off at the bottom
    // is still drawn.
    if (y >= rc.bottom) break;
    RECT r{0, y, rc.right, y + height_of(l, i)};
    draw_item(h, l, dc, i, r, bg, fg);
    y = r.bottom;
  }
  EndPaint(h, &ps);
}

// Maps a client y to an item. With top 3 and height 16, y 40 passes items 3 and 4 and gives 5.
// Above the client area it answers the item before the top, so a drag there scrolls up through
// show_item; below the last item it answers the last one. For y of 0 or more, an empty list gives
// -1.
int item_at(HWND h, listbox *l, int y) {
  (void)h;
  if (y < 0) return std::max(0, l->top - 1);
  int i = l->top, top = 0;
  while (i < count(l) - 1 && y >= top + height_of(l, i)) top += height_of(l, i++);
  return std::min(i, count(l) - 1);
}

int sel_count(listbox *l) {
  int n = 0;
  for (auto &it : l->items) n += it.sel;
  return n;
}

// Single selection: selects i alone (-1: none). Returns whether it changed.
bool select_single(listbox *l, int i) {
  // i must be -1 or a valid index. Redrawing and notifying are left to the caller, so the user's
  // and the program's selections can share this.
  if (l->cur == i) return false;
  if (l->cur >= 0 && l->cur < count(l)) l->items[size_t(l->cur)].sel = false;
  l->cur = i;
  if (i >= 0) l->items[size_t(i)].sel = true;
  return true;
}

// Extended selection: only the items a..b (inclusive) are selected.
bool select_range_only(listbox *l, int a, int b) {
  // The anchor may lie below the picked item, so the ends can come in either order.
  if (a > b) std::swap(a, b);
  bool changed = false;
  for (int i = 0; i < count(l); ++i) {
    bool s = i >= a && i <= b;
    if (l->items[size_t(i)].sel != s) changed = true;
    l->items[size_t(i)].sel = s;
  }
  return changed;
}

// A user's choice of item i (click, drag or key); notifies on change.
void user_pick(HWND h, listbox *l, int i, bool toggle_key, bool shift, bool ctrl, bool drag) {
  // The one path for clicks, drags and most keys, and the place where LBN_SELCHANGE is sent.
  // toggle_key matters only to LBS_MULTIPLESEL lists, where a pick without it just moves the
  // caret.
  if (i < 0 || i >= count(l)) return;
  LONG st = style_of(h);
  bool changed = false;
  if (st & LBS_EXTENDEDSEL) {
    if (shift) {
      // Shift leaves the anchor alone, so later Shift picks turn around it: with anchor 2, picking
      // 5 selects 2 to 5, and then picking 1 selects 1 to 2.
      changed = select_range_only(l, l->anchor, i);
    } else if (ctrl && !drag) {
      // Ctrl flips this item and leaves the others as they are.
      l->items[size_t(i)].sel = !l->items[size_t(i)].sel;
      l->anchor = i;
      changed = true;
    } else if (drag) {
      changed = select_range_only(l, l->anchor, i);
    } else {
      changed = select_range_only(l, i, i);
      l->anchor = i;
    }
  } else if (st & LBS_MULTIPLESEL) {
    if (toggle_key) {
      l->items[size_t(i)].sel = !l->items[size_t(i)].sel;
      changed = true;
    }
  } else {
    changed = select_single(l, i);
  }
  l->caret = i;
  show_item(h, l, i);
  redraw(h, l);
  // The notification comes last because the parent's handler may destroy the list; l must not be
  // used after it, here or in the callers.
  if (changed && notify(h)) pf::ctl_notify(h, LBN_SELCHANGE);
}

// Searches from the item after `after`, wraps round and tries `after` itself last: with 5 items
// and after 3 the order is 4, 0, 1, 2, 3. Passing -1 starts at item 0.
int find_string(HWND h, listbox *l, int after, const char *s, bool exact) {
  int n = count(l);
  if (!n || !s) return LB_ERR;
  size_t len = strlen(s);
  for (int k = 1; k <= n; ++k) {
    int i = (after + k) % n;
    if (i < 0) i += n;
    // In a list without strings, s is not a pointer to text but the data value to look for, so it
    // must not be read as a string here.
    if (!has_strings(h)) {
      if (l->items[size_t(i)].data == DWORD(uintptr_t(s))) return i;
      continue;
    }
    const std::string &t = l->items[size_t(i)].text;
    if (exact ? strcasecmp(t.c_str(), s) == 0 : strncasecmp(t.c_str(), s, len) == 0) return i;
  }
  return LB_ERR;
}

// Adds one item and returns its index or LB_ERR. A negative position appends; one past the end is
// refused. The position is ignored when a list with strings is sorted.
int insert(HWND h, listbox *l, int at, LPARAM lp, bool sorted) {
  item it;
  if (has_strings(h)) it.text = lp ? reinterpret_cast<const char *>(lp) : "";
  else it.data = DWORD(lp);
  if (sorted && has_strings(h)) {
    // After every item that does not sort above it (case-blind byte
    // order), found by bisection: filling a sorted list stays fast.
    auto pos = std::upper_bound(l->items.begin(), l->items.end(), it,
                                [](const item &a, const item &b) {
                                  return strcasecmp(a.text.c_str(), b.text.c_str()) < 0;
                                });
    // Equal strings go after those already there: adding "pear" to "apple", "Pear" gives position
    // 2.
    at = int(pos - l->items.begin());
  } else if (at < 0 || at > count(l)) {
    if (at > count(l)) return LB_ERR;
    at = count(l);
  }
  l->items.insert(l->items.begin() + at, std::move(it));
  if (style_of(h) & LBS_OWNERDRAWVARIABLE) {
    // The owner measures the new item.
    MEASUREITEMSTRUCT mi{};
    mi.CtlType = ODT_LISTBOX;
    mi.CtlID = UINT(GetDlgCtrlID(h));
    mi.itemID = UINT(at);
    RECT rc;
    GetClientRect(h, &rc);
    mi.itemWidth = UINT(rc.right);
    // Filled in beforehand, so an owner that does not answer leaves the list's height.
    mi.itemHeight = UINT(l->item_h);
    mi.itemData = has_strings(h) ? DWORD(0) : l->items[size_t(at)].data;
    SendMessage(GetParent(h), WM_MEASUREITEM, WPARAM(mi.CtlID), LPARAM(&mi));
    // The owner's handler may have destroyed the list or removed items, so both are checked before
    // the item is touched again.
    if (!(l = g_lists.get(h)) || at >= count(l)) return LB_ERR;
    l->items[size_t(at)].height = int(std::clamp(mi.itemHeight, 1u, 255u));
  }
  // The selected item has moved down by one: with cur 2, an insertion at 1 makes it 3. A cur of -1
  // is never changed, as at is not negative.
  if (l->cur >= at) ++l->cur;
  // The first item of an empty list must not push the caret from 0 to 1, hence the count test.
  if (l->caret >= at && count(l) > 1) ++l->caret;
  update_scroll(h, l);
  redraw(h, l);
  return at;
}

}  // namespace

// The window procedure of the "ListBox" class.
LRESULT pf_listbox_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_NCCREATE) {
    g_lists.make(h);
    // The style is read this early because WS_VSCROLL goes away when the bar is hidden.
    if (listbox *nl = g_lists.get(h)) nl->vbar = (style_of(h) & WS_VSCROLL) != 0;
  }
  listbox *l = g_lists.get(h);
  if (!l) return DefWindowProc(h, msg, wp, lp);
  // The count on entry. A case that adds or removes items must call count(l) again afterwards, as
  // LB_DELETESTRING does.
  int n = count(l);
  switch (msg) {
    // The state is gone after this, so the case only breaks out to DefWindowProc, which does not
    // need l.
    case WM_NCDESTROY: g_lists.drop(h); break;
    case WM_CREATE: {
      l->item_h = text_font_height(0);
      if (style_of(h) & LBS_NOREDRAW) l->redraw = false;
      if (style_of(h) & LBS_OWNERDRAWFIXED) {
        // The owner gives the item height now, before the dialog's
        // WM_INITDIALOG (a variable list measures each item as it comes).
        MEASUREITEMSTRUCT mi{};
        mi.CtlType = ODT_LISTBOX;
        mi.CtlID = UINT(GetDlgCtrlID(h));
        RECT rc;
        GetClientRect(h, &rc);
        mi.itemWidth = UINT(rc.right);
        mi.itemHeight = UINT(l->item_h);
        SendMessage(GetParent(h), WM_MEASUREITEM, WPARAM(mi.CtlID), LPARAM(&mi));
        // The parent may have destroyed the list while measuring, so l is fetched again and may be
        // null below.
        if ((l = g_lists.get(h)) && mi.itemHeight > 0) l->item_h = int(mi.itemHeight);
      }
      if (l) update_scroll(h, l);
      return 0;
    }
    case WM_SIZE: update_scroll(h, l); break;
    case WM_GETDLGCODE: return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_SETFONT:
      l->font = HFONT(wp);
      // An owner-drawn list keeps the height its owner gave.
      if (!owner_draw(h)) l->item_h = text_font_height(l->font);
      update_scroll(h, l);
      if (LOWORD(lp)) redraw(h, l);
      return 0;
    case WM_GETFONT: return LRESULT(l->font);
    case WM_SETREDRAW:
      l->redraw = wp != 0;
      // Catches up on what was held back while redrawing was off.
      if (l->redraw) {
        update_scroll(h, l);
        InvalidateRect(h, nullptr, TRUE);
      }
      return 0;
    case WM_ERASEBKGND: {
      RECT rc;
      GetClientRect(h, &rc);
      // Uses the same brush request as paint, so the space below the items matches the unselected
      // rows.
      FillRect(HDC(wp), &rc, pf::ctl_color(h, HDC(wp), CTLCOLOR_LISTBOX));
      return 1;
    }
    case WM_PAINT:
      if (!l->redraw) {
        // An area left invalid would bring WM_PAINT back again and again.
        ValidateRect(h, nullptr);
        return 0;
      }
      paint(h, l);
      return 0;
    case WM_SETFOCUS:
      l->focus = true;
      redraw(h, l);
      if (notify(h)) pf::ctl_notify(h, LBN_SETFOCUS);
      return 0;
    case WM_KILLFOCUS:
      l->focus = false;
      // Losing the focus in the middle of a drag ends it; otherwise later mouse moves would go on
      // selecting.
      if (l->tracking) {
        l->tracking = false;
        if (GetCapture() == h) ReleaseCapture();
      }
      redraw(h, l);
      if (notify(h)) pf::ctl_notify(h, LBN_KILLFOCUS);
      return 0;
    case WM_LBUTTONDOWN: {
      if (GetFocus() != h) SetFocus(h);
      // The focus change sends messages to other windows, whose handlers may destroy this list.
      if (!(l = g_lists.get(h))) return 0;
      // The coordinate is signed: during capture the mouse can be above the client area, and
      // 0xFFF6 must be read as -10.
      int i = item_at(h, l, int16_t(HIWORD(lp)));
      if (i < 0) return 0;
      l->tracking = true;
      SetCapture(h);
      user_pick(h, l, i, true, wp & MK_SHIFT, wp & MK_CONTROL, false);
      return 0;
    }
    case WM_MOUSEMOVE:
      if (l->tracking && !(style_of(h) & LBS_MULTIPLESEL)) {
        int i = item_at(h, l, int16_t(HIWORD(lp)));
        // Moves within the caret's item are ignored, so a drag acts only when it reaches another
        // item.
        if (i >= 0 && i != l->caret) user_pick(h, l, i, false, false, false, true);
      }
      return 0;
    case WM_LBUTTONUP:
      if (l->tracking) {
        l->tracking = false;
        if (GetCapture() == h) ReleaseCapture();
      }
      return 0;
    case WM_LBUTTONDBLCLK:
      if (notify(h)) pf::ctl_notify(h, LBN_DBLCLK);
      return 0;
    case WM_KEYDOWN: {
      if (!n) return 0;
      int i = l->caret, rows = visible_rows(h, l);
      switch (wp) {
        case VK_UP: i = std::max(0, i - 1); break;
        case VK_DOWN: i = std::min(n - 1, i + 1); break;
        case VK_HOME: i = 0; break;
        case VK_END: i = n - 1; break;
        // A page keeps one row of overlap: with 6 rows, the caret goes from 10 to 5, and with
        // VK_NEXT from 10 to 15.
        case VK_PRIOR: i = std::max(0, i - rows + 1); break;
        case VK_NEXT: i = std::min(n - 1, i + rows - 1); break;
        case VK_SPACE:
          if (style_of(h) & LBS_MULTIPLESEL) user_pick(h, l, i, true, false, false, false);
          else if (style_of(h) & LBS_EXTENDEDSEL) user_pick(h, l, i, false, false, true, false);
          return 0;
        default: return 0;
      }
      bool shift = GetKeyState(VK_SHIFT) < 0;
      if (style_of(h) & LBS_MULTIPLESEL) {
        // In a multiple selection list the arrows move only the caret; the selection stays and no
        // notification is sent.
        l->caret = i;
        show_item(h, l, i);
        redraw(h, l);
      } else {
        user_pick(h, l, i, false, shift, false, false);
      }
      return 0;
    }
    case WM_CHAR: {
      if (!has_strings(h) || wp < 0x20) return 0;
      char s[2] = {char(wp), 0};
      // The search starts after the caret, so typing the same letter again steps through the items
      // that begin with it.
      int i = find_string(h, l, l->caret, s, false);
      if (i >= 0) user_pick(h, l, i, false, false, false, false);
      return 0;
    }
    case LB_ADDSTRING: return insert(h, l, -1, lp, style_of(h) & LBS_SORT);
    case LB_INSERTSTRING: return insert(h, l, int(wp), lp, false);
    case LB_DELETESTRING: {
      int i = int(wp);
      if (i < 0 || i >= n) return LB_ERR;
      l->items.erase(l->items.begin() + i);
      // Deleting the selected item leaves no selection; deleting one above it moves cur up with
      // its item.
      if (l->cur == i) l->cur = -1;
      else if (l->cur > i) --l->cur;
      // The caret follows its item, or steps back when the last item was deleted under it. It
      // stays 0 in an emptied list.
      if (l->caret > i || l->caret >= count(l)) l->caret = std::max(0, l->caret - 1);
      update_scroll(h, l);
      redraw(h, l);
      return count(l);
    }
    case LB_RESETCONTENT:
      l->items.clear();
      l->cur = -1;
      l->caret = l->anchor = l->top = 0;
      update_scroll(h, l);
      redraw(h, l);
      return 0;
    case LB_GETCOUNT: return n;
    case LB_GETTEXT: {
      int i = int(wp);
      if (i < 0 || i >= n || !lp) return LB_ERR;
      if (!has_strings(h)) {
        DWORD d = l->items[size_t(i)].data;
        memcpy(reinterpret_cast<void *>(lp), &d, sizeof d);
        return sizeof d;
      }
      const std::string &t = l->items[size_t(i)].text;
      // The caller's buffer must hold the text and its closing zero, which the returned length
      // does not count.
      memcpy(reinterpret_cast<char *>(lp), t.c_str(), t.size() + 1);
      return LRESULT(t.size());
    }
    case LB_GETTEXTLEN: {
      int i = int(wp);
      if (i < 0 || i >= n) return LB_ERR;
      return has_strings(h) ? LRESULT(l->items[size_t(i)].text.size()) : LRESULT(sizeof(DWORD));
    }
    case LB_GETITEMDATA: {
      int i = int(wp);
      return (i < 0 || i >= n) ? LB_ERR : LRESULT(l->items[size_t(i)].data);
    }
    case LB_SETITEMDATA: {
      int i = int(wp);
      if (i < 0 || i >= n) return LB_ERR;
      l->items[size_t(i)].data = DWORD(lp);
      return 0;
    }
    case LB_SETCURSEL: {
      if (multisel(h)) return LB_ERR;
      int i = int(wp);
      // An index out of range clears the selection just as -1 does, and both answer LB_ERR
      // although the clearing worked.
      if (i < -1 || i >= n) i = -1;
      if (select_single(l, i)) redraw(h, l);
      if (i >= 0) {
        l->caret = i;
        show_item(h, l, i);
      }
      return i < 0 ? LB_ERR : i;
    }
    case LB_GETCURSEL:
      // With several items possibly selected, the caret's index is the answer.
      if (multisel(h)) return n ? l->caret : LB_ERR;
      return l->cur;
    case LB_SETSEL: {
      if (!multisel(h)) return LB_ERR;
      // lParam: a 32-bit index, -1 for every item.
      int i = int(lp);
      if (i == -1) {
        for (auto &it : l->items) it.sel = wp != 0;
      } else {
        if (i < 0 || i >= n) return LB_ERR;
        l->items[size_t(i)].sel = wp != 0;
      }
      redraw(h, l);
      return 0;
    }
    case LB_GETSEL: {
      int i = int(wp);
      return (i < 0 || i >= n) ? LB_ERR : LRESULT(l->items[size_t(i)].sel);
    }
    case LB_GETSELCOUNT: return multisel(h) ? sel_count(l) : LB_ERR;
    case LB_GETSELITEMS: {
      if (!multisel(h)) return LB_ERR;
      int *out = reinterpret_cast<int *>(lp);
      int k = 0;
      // Writes at most wParam indexes, in ascending order, into the caller's array.
      for (int i = 0; i < n && k < int(wp); ++i)
        if (l->items[size_t(i)].sel) out[k++] = i;
      return k;
    }
    case LB_SELITEMRANGE: {
      if (!multisel(h)) return LB_ERR;
      int a = LOWORD(lp), b = HIWORD(lp);
      if (a > b) std::swap(a, b);
      // The end of the range may lie past the last item; the loop stops at the count.
      for (int i = a; i <= b && i < n; ++i) l->items[size_t(i)].sel = wp != 0;
      redraw(h, l);
      return 0;
    }
    case LB_GETTOPINDEX: return l->top;
    case LB_SETTOPINDEX: {
      int i = int(wp);
      if (i < 0 || (i >= n && n)) return LB_ERR;
      l->top = i;
      update_scroll(h, l);
      redraw(h, l);
      return 0;
    }
    case LB_GETCARETINDEX: return n ? l->caret : LB_ERR;
    case LB_SETCARETINDEX: {
      int i = int(wp);
      if (i < 0 || i >= n) return LB_ERR;
      l->caret = i;
      show_item(h, l, i);
      redraw(h, l);
      return 0;
    }
    case LB_GETITEMRECT: {
      int i = int(wp);
      // An empty list still answers for index 0, with a row of the list's height.
      if (i < 0 || (i >= n && !(i == 0 && n == 0)) || !lp) return LB_ERR;
      RECT rc;
      GetClientRect(h, &rc);
      // Items above the top get a negative y, and items further down may lie below the client
      // area.
      int y = item_y(l, i);
      *reinterpret_cast<RECT *>(lp) = RECT{0, y, rc.right, y + height_of(l, i)};
      return 0;
    }
    case LB_GETITEMHEIGHT:
      // Variable lists: the height of item wParam.
      if (style_of(h) & LBS_OWNERDRAWVARIABLE) {
        if (int(wp) < 0 || int(wp) >= n) return LB_ERR;
        return height_of(l, int(wp));
      }
      return l->item_h;
    case LB_SETITEMHEIGHT:
      if (LOWORD(lp) == 0 || LOWORD(lp) > 255) return LB_ERR;
      if (style_of(h) & LBS_OWNERDRAWVARIABLE) {
        if (int(wp) < 0 || int(wp) >= n) return LB_ERR;
        l->items[size_t(wp)].height = LOWORD(lp);
      } else {
        l->item_h = LOWORD(lp);
      }
      update_scroll(h, l);
      redraw(h, l);
      return 0;
    case LB_FINDSTRING:
      return find_string(h, l, int(wp), reinterpret_cast<const char *>(lp), false);
    case LB_FINDSTRINGEXACT:
      return find_string(h, l, int(wp), reinterpret_cast<const char *>(lp), true);
    case LB_SELECTSTRING: {
      int i = find_string(h, l, int(wp), reinterpret_cast<const char *>(lp), false);
      // Only a single selection list can take the selection. It is made by the program, so
      // select_single is used without a notification.
      if (i < 0 || multisel(h)) return LB_ERR;
      select_single(l, i);
      l->caret = i;
      show_item(h, l, i);
      redraw(h, l);
      return i;
    }
    case WM_VSCROLL: {
      int rows = visible_rows(h, l), top = l->top;
      switch (LOWORD(wp)) {
        case SB_LINEUP: --top; break;
        case SB_LINEDOWN: ++top; break;
        case SB_PAGEUP: top -= rows - 1; break;
        case SB_PAGEDOWN: top += rows - 1; break;
        case SB_TOP: top = 0; break;
        // Deliberately too large; the clamp below turns it into the highest useful top.
        case SB_BOTTOM: top = n; break;
        case SB_THUMBPOSITION:
        // The thumb position comes in the low word of lParam, as in Windows 3.x.
        case SB_THUMBTRACK: top = int16_t(LOWORD(lp)); break;
        default: return 0;
      }
      l->top = std::clamp(top, 0, n ? max_top(h, l) : 0);
      update_scroll(h, l);
      redraw(h, l);
      return 0;
    }
    default: break;
  }
  return DefWindowProc(h, msg, wp, lp);
}
