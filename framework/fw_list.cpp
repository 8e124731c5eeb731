// Owner-drawn virtual lists: the list operations by (dialog, id), the
// owner-drawn list subclass with its type-ahead and right-button press, and
// the drag loop.
#include "framework/fw_list.h"

#include <algorithm>
#include <cstring>

#include "base/fix.h"
#include "base/gfx_dc.h"
#include "framework/fw_cursor.h"
#include "framework/fw_item.h"
#include "framework/fw_record.h"
#include "framework/fw_registry.h"
#include "framework/fw_shell.h"
#include "framework/wndproc.h"
#include "platform/gdi.h"
#include "platform/kernel.h"
#include "platform/user.h"
#include "platform/user_dialog.h"

// The list box procedure that LISTBOXWNDPROC hands its messages on to. While it is null, pass
// falls back to DefWindowProc.
WNDPROC lst_prev_proc = nullptr;

namespace {

// The type-ahead buffer and its timer.
constexpr UINT LST_TIMER = 1;
constexpr UINT LST_TYPE_AHEAD_MS = 1000;
// The same timer id serves both periods: the pause that ends a type-ahead and the scroll tick of a
// drag. The two must not run at once on a list, so a right press clears the type-ahead before it
// can start a drag.
constexpr UINT LST_SCROLL_MS = 100;
constexpr size_t LST_TYPE_AHEAD_MAX = 11;
// One buffer shared by all lists, which is why losing the focus empties it. Non-empty text also
// marks the timer as the type-ahead's.
char g_type_ahead[LST_TYPE_AHEAD_MAX + 1] = {};

// Raises fw_quiet_change for its scope and gives the previous value back,
// also while an error unwinds.
struct quiet_scope {
  // Initialised before the constructor body raises the flag, so it holds the outer value; a nested
  // scope gives back 1, not 0.
  int16_t before = fw_quiet_change;
  quiet_scope() { fw_quiet_change = 1; }
  ~quiet_scope() { fw_quiet_change = before; }
  quiet_scope(const quiet_scope &) = delete;
  quiet_scope &operator=(const quiet_scope &) = delete;
};

LRESULT send(HWND list, UINT msg, WPARAM wp = 0, LPARAM lp = 0) {
  return SendMessage(list, msg, wp, lp);
}

bool is_multiple(HWND list) {
  return GetWindowLong(list, GWL_STYLE) & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL);
}

// The list box answers errors with -1. Clamping to 0 lets the callers loop and compare without a
// test of their own.
int32_t count_of(HWND list) { return int32_t(std::max<LRESULT>(send(list, LB_GETCOUNT), 0)); }
int32_t top_of(HWND list) { return int32_t(std::max<LRESULT>(send(list, LB_GETTOPINDEX), 0)); }
// At least 1, because callers divide by it.
int32_t height_of(HWND list) {
  return int32_t(std::max<LRESULT>(send(list, LB_GETITEMHEIGHT), 1));
}
int32_t client_height(HWND list) {
  RECT rc{0, 0, 0, 0};
  GetClientRect(list, &rc);
  return int32_t(rc.bottom);
}
// Whole rows only: 105 pixels at 20 a row are 5, and the partly visible sixth is not counted.
int32_t page_rows(HWND list) { return client_height(list) / height_of(list); }

void deselect_all(HWND list) {
  // LB_SETCURSEL is for single-selection lists and LB_SETSEL for multiple ones, where index -1
  // means all items.
  if (is_multiple(list))
    send(list, LB_SETSEL, FALSE, -1);
  else
    send(list, LB_SETCURSEL, WPARAM(-1));
}

void select_item(HWND list, int32_t index, bool on) {
  // In a single-selection list, switching off clears the selection whatever index is given.
  if (is_multiple(list))
    send(list, LB_SETSEL, on ? TRUE : FALSE, LPARAM(index));
  else
    send(list, LB_SETCURSEL, on ? WPARAM(index) : WPARAM(-1));
}

bool is_selected(HWND list, int32_t index) { return send(list, LB_GETSEL, WPARAM(index)) > 0; }

int32_t selected_count(HWND list) {
  if (is_multiple(list)) return int32_t(std::max<LRESULT>(send(list, LB_GETSELCOUNT), 0));
  return send(list, LB_GETCURSEL) >= 0 ? 1 : 0;
}

// The next selected index after k on the list window itself.
bool next_selected(HWND list, int32_t k, int32_t *out) {
  if (!is_multiple(list)) {
    LRESULT cur = send(list, LB_GETCURSEL);
    if (cur >= 0 && int32_t(cur) > k) {
      *out = int32_t(cur);
      return true;
    }
    return false;
  }
  // The first ten selected indexes come in one message and are taken as ascending. For k = 4 and
  // selected items 2, 7 and 9 the answer is 7.
  int items[10] = {};
  LRESULT got = send(list, LB_GETSELITEMS, 10, LPARAM(items));
  for (LRESULT i = 0; i < got; ++i)
    if (items[i] > k) {
      *out = items[i];
      return true;
    }
  // Fewer than ten means that the array held the whole selection, so nothing lies after k. An
  // error (-1) ends here too.
  if (got < 10) return false;
  int32_t n = count_of(list);
  // All ten were at or below k, so the rest is asked item by item.
  for (int32_t i = std::max(k + 1, items[9] + 1); i < n; ++i)
    if (is_selected(list, i)) {
      *out = i;
      return true;
    }
  return false;
}

void set_top(HWND list, int32_t index) {
  // The highest top index that still fills the page: 100 items with 12 rows give 88. A list
  // shorter than its page gives 0.
  int32_t limit = std::max(count_of(list) - page_rows(list), 0);
  // A negative index, or one of 65536 and above, means the end of the list. Callers wanting the
  // start must pass 0, not a negative value.
  if (uint32_t(index) >> 16) index = limit;
  send(list, LB_SETTOPINDEX, WPARAM(std::min(index, limit)));
}

void clear_type_ahead(HWND list) {
  g_type_ahead[0] = 0;
  KillTimer(list, LST_TIMER);
}

LRESULT pass(HWND list, UINT msg, WPARAM wp, LPARAM lp) {
  return lst_prev_proc ? CallWindowProc(lst_prev_proc, list, msg, wp, lp)
                       : DefWindowProc(list, msg, wp, lp);
}

// The right-button press on an item: the handler decides whether a drag
// starts; true when the press was consumed.
bool right_press(HWND list, LPARAM lp) {
  HWND dialog = GetParent(list);
  if (!fw_is_registered(dialog)) return false;
  // The word is signed: a pointer above the client area gives a negative y.
  int y = int16_t(HIWORD(lp));
  if (y < 0 || y >= client_height(list)) return false;
  // With rows of 20 pixels and top index 3, y = 45 is item 45 / 20 + 3 = 5.
  int32_t index = y / height_of(list) + top_of(list), n = count_of(list);
  if (index >= n) return false;
  // The proposal is a single item that may move anywhere in the list. The handler may change the
  // fields, and they are read back after the call: desktop chooses the kind of drag, elem and
  // nb_elem the block, min and max the allowed range.
  fm_message m = fm_make(FM_LISTE_DEPL_DEBUT);
  m.liste_depl_debut.item = int16_t(GetDlgCtrlID(list));
  m.liste_depl_debut.elem = uint32_t(index);
  m.liste_depl_debut.nb_elem = 1;
  m.liste_depl_debut.desktop = 0;
  m.liste_depl_debut.etat = 2;
  m.liste_depl_debut.min = 0;
  m.liste_depl_debut.max = uint32_t(n - 1);
  if (!fw_send(dialog, &m)) return false;
  // The handler may have destroyed the list; the press then counts as consumed, since no window is
  // left to pass it to.
  if (!IsWindow(list)) return true;
  int16_t kind = 0;
  if (fw_find_record(dialog) && fw_get_kind(dialog, &kind) == FW_KIND_PALETTE && fw_desktop)
    SetActiveWindow(fw_desktop);
  fm_f_liste_depl_debut &d = m.liste_depl_debut;
  {
    // These selection changes come from the program, so the dialog must not hear of them as the
    // user's choice.
    quiet_scope quiet;
    if (d.desktop) {
      // Dragging out an item that is already selected takes the whole selection along. Pressing an
      // unselected one makes it the selection, and one item travels.
      if (is_selected(list, int32_t(d.elem))) {
        d.nb_elem = uint32_t(selected_count(list));
      } else {
        deselect_all(list);
        select_item(list, int32_t(d.elem), true);
        d.nb_elem = 1;
      }
    } else {
      // A move inside the list takes the block elem to elem + nb_elem - 1, as the handler set it,
      // and the selection is made to match.
      deselect_all(list);
      if (is_multiple(list))
        for (uint32_t k = 0; k < d.nb_elem; ++k) select_item(list, int32_t(d.elem + k), true);
      else
        select_item(list, int32_t(d.elem), true);
    }
  }
  // Pending painting is done first. Painting over the exclusive-or feedback later would make its
  // erasing leave marks.
  UpdateWindow(list);
  lst_drag(list, &m);
  return true;
}

// ---- The drag loop -----------------------------------------------------------------

// What the drag holds and draws. Its destructor gives everything back, so
// that an error raised by the dialog's handler inside the loop leaves no
// capture, timer, device context, feedback or drag cursor behind.
struct drag_state {
  HWND list;
  bool out;           // drag out to document windows, else a move inside the list
  uint32_t nb_elem;
  HDC dc = 0;         // the screen's (out) or the list's device context
  HPEN pen = 0;
  bool drawn = false; // feedback is on the screen
  RECT frame{0, 0, 0, 0};  // out: the item's frame in screen coordinates, at the anchor
  POINT anchor{0, 0};      // out: the frame's centre
  POINT shown{0, 0};       // out: where the frame is drawn (pointer)
  int band_y = 0;          // in: where the band is drawn
  bool timer = false;

  drag_state(HWND l, bool o, uint32_t nb) : list(l), out(o), nb_elem(nb) {
    SetCapture(list);
    dc = GetDC(out ? 0 : list);
    pen = CreatePen(PS_SOLID, 1, RGB(192, 192, 192));
  }
  ~drag_state() {
    // Comes first, since erasing still needs the device context and the pen.
    erase();
    if (timer) KillTimer(list, LST_TIMER);
    if (dc) ReleaseDC(out ? 0 : list, dc);
    if (pen) DeleteObject(pen);
    cursor_set(&fw_cursor_arrow);
    // The capture may have passed to another window meanwhile, which keeps it.
    if (GetCapture() == list) ReleaseCapture();
  }
  drag_state(const drag_state &) = delete;
  drag_state &operator=(const drag_state &) = delete;

  void rectangle(const RECT &r) {
    Rectangle(dc, r.left, r.top, r.right, r.bottom);
  }
  // Draws or erases the feedback (exclusive or: twice is nothing).
  void invert() {
    if (!dc) return;
    int old_rop = SetROP2(dc, R2_XORPEN);
    HGDIOBJ old_pen = SelectObject(dc, pen);
    // Without a hollow brush Rectangle would also fill the inside.
    HGDIOBJ old_brush = SelectObject(dc, GetStockObject(NULL_BRUSH));
    if (out) {
      RECT r = frame;
      // Moves the frame's centre to the pointer: anchor (100, 50) and pointer (130, 80) shift it
      // by (30, 30).
      OffsetRect(&r, shown.x - anchor.x, shown.y - anchor.y);
      // A frame of width 2, doubled by a copy offset by (4, 4) when more
      // than one item travels.
      for (int copy = 0; copy < (nb_elem > 1 ? 2 : 1); ++copy) {
        RECT c = r;
        OffsetRect(&c, 4 * copy, 4 * copy);
        rectangle(c);
        InflateRect(&c, -1, -1);
        rectangle(c);
      }
    } else {
      RECT cr{0, 0, 0, 0};
      GetClientRect(list, &cr);
      rectangle(RECT{0, band_y, cr.right, band_y + 2});
    }
    // The pen must be out of the device context before the destructor can delete it.
    SelectObject(dc, old_brush);
    SelectObject(dc, old_pen);
    SetROP2(dc, old_rop);
  }
  // The drawn flag keeps the inversions paired. shown, band_y and the list's scroll position may
  // change only while the feedback is erased, or the second inversion would hit other pixels than
  // the first.
  void draw() {
    if (drawn) return;
    invert();
    drawn = true;
  }
  void erase() {
    if (!drawn) return;
    invert();
    drawn = false;
  }
  void run_timer(bool on) {
    // A running timer is not set again, as each mouse move outside would otherwise restart its
    // period and delay the scrolling.
    if (on && !timer) SetTimer(list, LST_TIMER, LST_SCROLL_MS, nullptr);
    if (!on && timer) KillTimer(list, LST_TIMER);
    timer = on;
  }
};

// The loop's work: positions offered to the handler, the last valid one.
struct drag_loop {
  HWND list;
  HWND dialog;
  fm_message valide;  // FM_LISTE_DEPL_VALIDE, then the closing message
  uint32_t elem, nb_elem, min, max;
  drag_state &st;
  POINT last{0, 0};   // the pointer in the list's client coordinates
  bool valid = false;
  uint32_t valid_a = 0;

  // The insertion position under the pointer (inside moves): offered to the
  // handler when it is in range and not on the dragged block.
  void evaluate() {
    int32_t h = height_of(list);
    // Rounds to the nearest boundary between rows. With rows of 20 and top index 5, y = 27 gives
    // 37 / 20 + 5 = 6 and y = 33 gives 43 / 20 + 5 = 7.
    uint32_t p = uint32_t((last.y + h / 2) / h + top_of(list));
    // Division rounds towards zero, so y = -15 would otherwise give (-15 + 10) / 20 = 0 and count
    // as the top boundary. The value set here is the largest unsigned one and fails the range
    // test.
    if (last.y + h / 2 < 0) p = uint32_t(-1);  // above the list: no position
    valid = false;
    // Position p means before item p, so max + 1 is the place after the last allowed item. The
    // unsigned difference excludes the block's own edges and inside: for elem 4 and nb_elem 2,
    // positions 4 to 6 give 0 to 2 and are refused, 7 gives 3, and 3 wraps to a huge number; both
    // pass.
    if (p >= min && p <= max + 1 && p - elem > nb_elem) {
      // The target is counted as if the block were already taken out: with elem 4 and nb_elem 2,
      // position 9 becomes 7, while position 2 stays 2.
      valide.liste_depl_valide.a = p > elem ? p - nb_elem : p;
      int16_t answer = fw_send(dialog, &valide);
      if (!IsWindow(list)) return;
      // Here 0 accepts the position, unlike the answer to FM_LISTE_DEPL_DEBUT, where 0 refuses the
      // drag.
      if (answer == 0) {
        valid = true;
        valid_a = valide.liste_depl_valide.a;
        int32_t ch = client_height(list);
        // One pixel above the boundary, so the two-pixel band straddles it: position 7, top index
        // 5 and rows of 20 give 39. The clamp keeps the band visible at both ends of the list.
        int y = int((int32_t(p) - top_of(list)) * h - 1);
        st.band_y = std::clamp(y, 0, std::max(int(ch) - 2, 0));
      }
    }
    HCURSOR c = valid || !fw_cursor_list_drag ? fw_cursor_arrow : fw_cursor_list_drag;
    cursor_set(&c);
  }

  // A mouse move or button up at the pointer (list client coordinates).
  void pointer(POINT p) {
    // Erased before the handler is asked, since it may repaint or scroll the list.
    st.erase();
    last = p;
    if (st.out) {
      POINT s = p;
      ClientToScreen(list, &s);
      st.shown = s;
    } else {
      evaluate();
      if (!IsWindow(list)) return;
      // The timer runs only while the pointer is above or below the list, so scrolling goes on
      // there without mouse moves.
      st.run_timer(p.y < 0 || p.y >= client_height(list));
    }
    if (st.out || valid) st.draw();
  }

  // An auto-scroll tick: one row towards the pointer.
  void tick() {
    int32_t top = top_of(list), limit = std::max(count_of(list) - page_rows(list), 0);
    int32_t next = top;
    if (last.y < 0) next = std::max(top - 1, 0);
    else if (last.y >= client_height(list)) next = std::min(top + 1, limit);
    // Already at the end of the scroll range, so the feedback stays as it is and does not flicker.
    if (next == top) return;
    // The order matters: scrolling would carry drawn feedback along, and the new rows must be
    // painted before the band is drawn on them. The pointer is then evaluated again, because other
    // items now lie under it.
    st.erase();
    send(list, LB_SETTOPINDEX, WPARAM(next));
    UpdateWindow(list);
    pointer(last);
  }
};

// The point of a mouse message in the list's client coordinates.
POINT list_point(HWND list, const MSG &m) {
  // The coordinates are signed, since the captured mouse may be left of or above the window.
  POINT p{int16_t(LOWORD(m.lParam)), int16_t(HIWORD(m.lParam))};
  if (m.hwnd != list && m.hwnd) {
    ClientToScreen(m.hwnd, &p);
    ScreenToClient(list, &p);
  }
  return p;
}

// The document window under a screen point, with the point in its client
// area; 0 when there is none.
HWND document_at(POINT screen) {
  if (!fw_mdi_client) return 0;
  // The window hit may be a control deep inside a document, so the search climbs until the parent
  // is fw_mdi_client.
  HWND w = WindowFromPoint(screen);
  while (w && GetParent(w) != fw_mdi_client) w = GetParent(w);
  if (!w) return 0;
  POINT c = screen;
  ScreenToClient(w, &c);
  RECT cr{0, 0, 0, 0};
  GetClientRect(w, &cr);
  // A drop on the caption or border does not count.
  return PtInRect(&cr, c) ? w : HWND(0);
}

}  // namespace

// ---- The subclass -----------------------------------------------------------------------

LRESULT CALLBACK LISTBOXWNDPROC(HWND list, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_CHAR: {
      // Control characters and the space go on to the list box itself, as do characters typed
      // while a window of the program has the mouse captured.
      if (wp <= ' ' || wp > 0xFF || GetCapture()) break;
      size_t n = std::strlen(g_type_ahead);
      // A twelfth character is not added and goes to the list box instead.
      if (n >= LST_TYPE_AHEAD_MAX) break;
      g_type_ahead[n] = char(wp);
      g_type_ahead[n + 1] = 0;
      HWND dialog = GetParent(list);
      // Setting the same timer again restarts it, so the text is dropped 1000 ms after the last
      // key, not the first.
      SetTimer(list, LST_TIMER, LST_TYPE_AHEAD_MS, nullptr);
      if (fw_is_registered(dialog)) {
        fm_message m = fm_make(FM_LISTE_MATCH);
        m.liste_match.item = int16_t(GetDlgCtrlID(list));
        // The handler gets everything typed so far: after a and b it sees "ab". The pointer is to
        // the live buffer.
        m.liste_match.string = g_type_ahead;
        fw_send(dialog, &m);
      }
      // Not passed on, or the list box would run its own character search as well.
      return 0;
    }
    case WM_TIMER:
      // With an empty buffer the tick is not the type-ahead's and goes on to the list box.
      if (wp == LST_TIMER && g_type_ahead[0]) {
        clear_type_ahead(list);
        return 0;
      }
      break;
    case WM_KILLFOCUS:
    case WM_LBUTTONDOWN:
      clear_type_ahead(list);
      break;
    case WM_RBUTTONDOWN:
      clear_type_ahead(list);
      if (right_press(list, lp)) return 0;
      break;
    default:
      break;
  }
  return pass(list, msg, wp, lp);
}

void lst_drag(HWND list, const fm_message *start) {
  const fm_f_liste_depl_debut &d = start->liste_depl_debut;
  HWND dialog = GetParent(list);
  fm_message closing = fm_make(FM_LISTE_DEPL_VALIDE);
  closing.liste_depl_valide.item = d.item;
  closing.liste_depl_valide.elem = d.elem;
  bool cancelled = false;
  bool quit = false;
  WPARAM quit_code = 0;
  POINT last_screen{0, 0};
  bool valid = false;
  uint32_t valid_a = 0;
  {
    // The block ends before any closing message is sent, so the handler gets it with the capture,
    // timer and feedback already given back. The results are copied out just before.
    drag_state st(list, d.desktop != 0, d.nb_elem);
    drag_loop loop{list, dialog, closing, d.elem, d.nb_elem, d.min, d.max, st};
    RECT r{0, 0, 0, 0};
    send(list, LB_GETITEMRECT, WPARAM(d.elem), LPARAM(&r));
    POINT a{r.left, r.top}, b{r.right, r.bottom};
    ClientToScreen(list, &a);
    ClientToScreen(list, &b);
    st.frame = RECT{a.x, a.y, b.x, b.y};
    st.anchor = POINT{(a.x + b.x) / 2, (a.y + b.y) / 2};
    GetCursorPos(&last_screen);
    POINT p = last_screen;
    ScreenToClient(list, &p);
    loop.last = p;
    if (st.out) {
      st.shown = last_screen;
      st.draw();
    } else if (fw_cursor_list_drag) {
      // Until the first mouse move no position has been accepted, so the cursor starts as for a
      // refused one.
      cursor_set(&fw_cursor_list_drag);
    }
    MSG m{};
    for (;;) {
      // WM_QUIT is consumed by this loop. It is posted again after the clean-up, so that the outer
      // message loop ends too.
      if (!GetMessage(&m, 0, 0, 0)) {
        quit = true;
        quit_code = m.wParam;
        cancelled = true;
        break;
      }
      // A message dispatched in the previous round may have destroyed the list.
      if (!IsWindow(list)) {
        cancelled = true;
        break;
      }
      UINT msg = m.message;
      if (msg == WM_MOUSEMOVE || msg == WM_LBUTTONUP || msg == WM_RBUTTONUP) {
        // The release point is evaluated before the loop ends, so the drop goes by where the
        // button came up, not by the last move.
        loop.pointer(list_point(list, m));
        if (!IsWindow(list)) {
          cancelled = true;
          break;
        }
        if (msg != WM_MOUSEMOVE) break;
        continue;
      }
      if (msg == WM_TIMER && m.hwnd == list && m.wParam == LST_TIMER) {
        if (!st.out) loop.tick();
        continue;
      }
      if (msg == WM_KEYDOWN && m.wParam == VK_ESCAPE) {
        cancelled = true;
        break;
      }
      // Other keys and clicks are dropped, so nothing else can be operated during the drag.
      // Painting and the remaining messages are dispatched as usual.
      if ((msg >= WM_KEYFIRST && msg <= WM_KEYLAST) ||
          (msg >= WM_MOUSEFIRST && msg <= WM_MOUSELAST))
        continue;
      DispatchMessage(&m);
    }
    last_screen = loop.last;
    ClientToScreen(list, &last_screen);
    valid = loop.valid;
    valid_a = loop.valid_a;
    closing = loop.valide;
  }
  if (quit) PostQuitMessage(int(quit_code));
  // With the list or its dialog gone there is nobody to tell.
  if (!IsWindow(list) || !fw_is_registered(dialog)) return;
  // The validation message is reused as the closing one; the item and elem set at the start are
  // not set again.
  closing.code = FM_LISTE_DEPL_FIN;
  if (d.desktop) {
    // A drag out that is cancelled, or released where no document lies, ends without a message.
    if (cancelled) return;
    HWND doc = document_at(last_screen);
    if (!doc) return;
    POINT c = last_screen;
    ScreenToClient(doc, &c);
    int32_t ctx = 0;
    fw_get_context(doc, &ctx);
    geo_point pt{0, 0};
    // Without a context the point stays (0, 0).
    if (ctx) {
      gfx_dc_lock l(ctx);
      gfx_point_from_device(l.dc, &pt, int16_t(c.x), int16_t(c.y));
    }
    closing.liste_depl_fin.hf = doc;
    closing.liste_depl_fin.pt = pt;
    fw_send(dialog, &closing);
    return;
  }
  // The selection was changed quietly before the drag began. When no move follows, the dialog is
  // told of it here.
  if (cancelled || !valid) {
    fm_message s = fm_make(FM_LISTE_SELECT);
    s.liste_select.item = d.item;
    fw_send(dialog, &s);
    return;
  }
  closing.liste_depl_fin.a = valid_a;
  fw_send(dialog, &closing);
}

// ---- Operations --------------------------------------------------------------------------

void lst_set_count(HWND dialog, int16_t id, int32_t n) {
  HWND list = dlg_item(dialog, id);
  if (n < 0) n = 0;
  send(list, WM_SETREDRAW, FALSE);
  int32_t c = count_of(list);
  // Takes the cheaper way. From 100 items to 60, the last 40 are deleted; to 40, the list is
  // emptied and 40 are inserted. Either way the list ends with no selection and scrolled to the
  // top.
  if (uint32_t(n) > uint32_t(c) / 2) {
    deselect_all(list);
    send(list, LB_SETTOPINDEX, 0);
  } else {
    send(list, LB_RESETCONTENT);
    c = 0;
  }
  // Deletes from the end, so the indexes still to be deleted do not shift.
  for (int32_t i = c - 1; i >= n; --i) send(list, LB_DELETESTRING, WPARAM(i));
  for (int32_t i = c; i < n; ++i) send(list, LB_INSERTSTRING, WPARAM(-1), 0);
  send(list, WM_SETREDRAW, TRUE);
  // Turning redraw back on does not repaint what changed meanwhile.
  InvalidateRect(list, nullptr, TRUE);
}

void lst_reset(HWND dialog, int16_t id) { send(dlg_item(dialog, id), LB_RESETCONTENT); }

void lst_select(HWND dialog, int16_t id, int32_t index, int16_t select) {
  HWND list = dlg_item(dialog, id);
  quiet_scope quiet;
  select_item(list, index, select != 0);
}

void lst_redraw_range(HWND dialog, int16_t id, int32_t first, int32_t last) {
  HWND list = dlg_item(dialog, id);
  int32_t n = count_of(list);
  if (n == 0) return;
  // A last index that is negative or past the end means up to the last item.
  if (last >= n || last < 0) last = n - 1;
  if (first > last) return;
  int32_t top = top_of(list), h = height_of(list), ch = client_height(list);
  // The last wholly visible row: 105 pixels, rows of 20 and top index 3 give 5 + 3 - 1 = 7.
  int32_t v = ch / h + top - 1;
  if (last < top || v < first) return;
  RECT cr{0, 0, 0, 0};
  GetClientRect(list, &cr);
  RECT r = cr;
  r.top = first <= top ? 0 : (first - top) * h;
  // Reaching that row extends the area to the client's bottom edge, which takes in a partly
  // visible row and the space below. Otherwise, with top index 3 and rows of 20, items 5 to 6
  // cover pixels 40 to 80.
  r.bottom = last >= v ? cr.bottom : (last - top + 1) * h;
  InvalidateRect(list, &r, TRUE);
}

void lst_get_top(HWND dialog, int16_t id, int32_t *out) { *out = top_of(dlg_item(dialog, id)); }

void lst_set_top(HWND dialog, int16_t id, int32_t index) { set_top(dlg_item(dialog, id), index); }

int16_t lst_next_selected(HWND dialog, int16_t id, int32_t after, int32_t *out) {
  return next_selected(dlg_item(dialog, id), after, out) ? 1 : 0;
}

void lst_get_count(HWND dialog, int16_t id, int32_t *out) {
  *out = count_of(dlg_item(dialog, id));
}

void lst_get_page_rows(HWND dialog, int16_t id, int32_t *out) {
  *out = page_rows(dlg_item(dialog, id));
}

void lst_get_selected_count(HWND dialog, int16_t id, int32_t *out) {
  *out = selected_count(dlg_item(dialog, id));
}

void lst_get_item_height(HWND dialog, int16_t id, int32_t *out) {
  *out = fix_mul(height_of(dlg_item(dialog, id)), gfx_screen_scale.world_y);
}

void lst_set_item_height(HWND dialog, int16_t id, int32_t world_height) {
  HWND list = dlg_item(dialog, id);
  int32_t h = fix_mul(world_height, gfx_screen_scale.device_y);
  // Compared in pixels, so a change too small to show rebuilds nothing.
  if (h == height_of(list)) return;
  // The list window is replaced below and its items would be lost, so the height can change only
  // while it is empty.
  if (count_of(list) > 0) err_raise(FW_ERR_LIST_HAS_ITEMS);
  {
    // An owner-drawn list box asks its parent for the item height while it is being created, so
    // the record must hold the new one before CreateWindow.
    fw_record_lock r(fw_get_record(dialog));
    r->item_height = int16_t(h);
  }
  DWORD style = DWORD(GetWindowLong(list, GWL_STYLE)) | WS_CHILD | WS_BORDER | WS_VSCROLL |
                WS_GROUP | WS_TABSTOP;
  RECT wr{0, 0, 0, 0};
  GetWindowRect(list, &wr);
  POINT a{wr.left, wr.top};
  ScreenToClient(dialog, &a);
  HFONT font = HFONT(send(list, WM_GETFONT));
  bool had_focus = GetFocus() == list;
  HWND fresh = CreateWindow("ListBox", "", style, a.x, a.y, wr.right - wr.left,
                            wr.bottom - wr.top, dialog, HMENU(uintptr_t(uint16_t(id))),
                            PF_PROGRAM_INSTANCE, nullptr);
  // The old list is still in place here, so a failure does not leave the dialog without the
  // control.
  if (!fresh) err_raise(FW_ERR_TOO_MANY_WINDOWS);
  // Puts the new list directly behind the old one, which keeps its place in the tab order. This
  // needs the old window, so it comes before DestroyWindow.
  SetWindowPos(fresh, list, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  DestroyWindow(list);
  if (font) send(fresh, WM_SETFONT, WPARAM(font), FALSE);
  WNDPROC prev = WNDPROC(SetWindowLongPtr(fresh, GWL_WNDPROC, LONG_PTR(LISTBOXWNDPROC)));
  // Storing LISTBOXWNDPROC itself would make pass call back into it without end.
  if (prev != LISTBOXWNDPROC) lst_prev_proc = prev;
  if (had_focus) SetFocus(fresh);
}

void lst_show_selection(HWND dialog, int16_t id) {
  HWND list = dlg_item(dialog, id);
  int32_t n = count_of(list), p = page_rows(list), t = top_of(list);
  if (n <= p) return;
  int32_t s1 = 0, s2 = 0, k = -1, seen = 0;
  // Walks the whole selection: s1 keeps its first index, s2 its last, and seen the number of
  // items.
  while (next_selected(list, k, &k)) {
    if (seen++ == 0) s1 = k;
    s2 = k;
  }
  if (seen == 0) return;
  int32_t top;
  if (seen == 1) {
    if (t <= s1 && s1 <= t + p - 1) return;
    // Puts the item near the middle of the page: item 50 with 10 rows gives top index 50 - 4 = 46.
    top = s1 - (p / 2 - 1);
  } else {
    int32_t span = s2 - s1;
    // A selection wider than the page shows its start; otherwise its middle is centred: items 20
    // to 26 with 10 rows give 20 + 3 - 4 = 19.
    top = span > p ? s1 : s1 + span / 2 - (p / 2 - 1);
  }
  // Limited to 0 first, because set_top takes a negative index as the end of the list.
  set_top(list, std::max(top, 0));
}
