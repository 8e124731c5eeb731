// The framework's window procedures: the desktop frame, document windows,
// the dialog procedure with its subclass and control visitor, the dialog
// edit subclass, the owner-painted DESSIN areas and the POPUP caption
// boxes. The owner-drawn list subclass lives with the lists (fw_list.cpp),
// the in-place editor's with the editor (fw_texte.cpp), the palette,
// surface and casier procedures with the grids (fw_grid.cpp).
#include "framework/wndproc.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <map>

#include "base/chr.h"
#include "base/gfx.h"
#include "base/gfx_dc.h"
#include "base/gfx_draw.h"
#include "base/gfx_font.h"
#include "base/mm.h"
#include "framework/fw_cursor.h"
#include "framework/fw_list.h"
#include "framework/fw_menu.h"
#include "framework/fw_message.h"
#include "framework/fw_place.h"
#include "framework/fw_record.h"
#include "framework/fw_registry.h"
#include "framework/fw_scroll.h"
#include "framework/fw_shell.h"
#include "platform/gdi.h"
#include "platform/kernel.h"
#include "platform/user.h"
#include "platform/user_clipboard.h"
#include "platform/user_dialog.h"
#include "platform/user_mdi.h"

// Turns system messages into fm_message values that fw_send delivers to the program's handlers,
// with pixels converted to world units and keys to state bits. A window's handle leads through
// fw_window_map to its record, and the record holds the window's drawing context. Creation
// therefore maps the record first, opens the context next and calls fw_register late. Destruction
// unregisters first, while record and context can still be used, and closes the context
// afterwards. Messages that arrive outside that span are mostly dropped or left to the default
// procedures. Menu, dialog and palette activation share fw_menu_dialog and the palette list.
void (*fw_dialog_replay)(HWND dialog) = nullptr;
HMENU fw_desktop_class_menu = 0;
int16_t fw_journal_replaying = 0;
int16_t fw_journal_recording = 0;

namespace {

// Previous procedures of the subclassed system windows (one per class).
WNDPROC g_prev_dialog = nullptr;
WNDPROC g_prev_edit = nullptr;
// Fonts given to multi-line edits, deleted with the edit.
std::map<HWND, HFONT> g_edit_fonts;
// The highest control id seen while a new dialog's controls are visited.
uint16_t g_highest_id = 0;

// For messages that carry no data beyond their code. The handler's result comes back, and the
// desktop uses it as its answer to WM_CLOSE and WM_QUERYENDSESSION.
int16_t send_code(HWND hwnd, int16_t code) {
  fm_message m = fm_make(code);
  return fw_send(hwnd, &m);
}

// Valid only during WM_CREATE of a window whose creation parameter is the record handle itself.
// Document windows wrap theirs in an MDICREATESTRUCT and do not use this.
mm_handle record_of_create(LPARAM lp) {
  const CREATESTRUCT *cs = reinterpret_cast<const CREATESTRUCT *>(lp);
  return mm_handle(reinterpret_cast<uintptr_t>(cs->lpCreateParams));
}

// Zero means either no record or no open context, so callers test the result before they lock it.
int32_t context_of(HWND hwnd) {
  mm_handle h = fw_find_record(hwnd);
  if (!h) return 0;
  fw_record_lock r(h);
  return r->dc;
}

// The client size in world units at the screen's scale.
geo_point client_world_size(HWND hwnd) {
  RECT rc{0, 0, 0, 0};
  GetClientRect(hwnd, &rc);
  return geo_point{fix_mul(rc.right, gfx_screen_scale.world_x),
                   fix_mul(rc.bottom, gfx_screen_scale.world_y)};
}

// A client pixel point of a window with a context, in its world units.
geo_point world_point(HWND hwnd, LPARAM lp) {
  // Without a context the point stays 0,0. The casts to int16_t keep positions left of or above
  // the client area negative: a low word of 0xFFFB is -5, not 65531.
  geo_point p{0, 0};
  int32_t dc = context_of(hwnd);
  if (!dc) return p;
  gfx_dc_lock l(dc);
  gfx_point_from_device(l.dc, &p, int16_t(LOWORD(lp)), int16_t(HIWORD(lp)));
  return p;
}

// A client pixel rectangle (right and bottom exclusive) in world units.
geo_rect world_rect(HWND hwnd, const RECT &pixels) {
  geo_rect r{0, 0, 0, 0};
  int32_t dc = context_of(hwnd);
  if (!dc) return r;
  RECT in = pixels;
  // The last pixel inside is what gets converted: a RECT from 0 to 100 covers pixels 0 to 99, so
  // 99 goes to gfx_rect_from_device.
  in.right -= 1;
  in.bottom -= 1;
  gfx_dc_lock l(dc);
  gfx_rect_from_device(l.dc, &r, &in);
  return r;
}

// Gives the context of a window the new client size as its device area.
void context_resized(int32_t dc, HWND hwnd, bool window_and_viewport) {
  if (!dc) return;
  geo_point s = client_world_size(hwnd);
  {
    // The lock ends with this block, before the gfx calls below, which take the context handle and
    // not the locked pointer.
    gfx_dc_lock l(dc);
    l->width = s.x;
    l->height = s.y;
  }
  if (window_and_viewport) {
    geo_rect w{0, 0, 0, 0}, v{0, 0, 0, 0};
    gfx_get_window(dc, &w);
    gfx_get_viewport(dc, &v);
    // Only the upper limits change; x_min and y_min keep the values just read. Window and viewport
    // get the same limits, and the old clip is dropped because it belonged to the former size.
    w.x_max = v.x_max = s.x;
    w.y_max = v.y_max = s.y;
    gfx_set_window(dc, &w);
    gfx_set_viewport(dc, &v);
    gfx_set_clip(dc, nullptr);
  }
}

// Reactivates the dialog that was active when the menu bar opened.
void restore_menu_dialog() {
  // Both globals are cleared before SetActiveWindow, since dialog_activate ignores activation
  // while fw_menu_dialog is set. Clearing them also makes a second call do nothing, which matters
  // because WM_COMMAND and the closing WM_MENUSELECT both come here.
  if (!fw_menu_dialog) return;
  HWND d = fw_menu_dialog, f = fw_menu_dialog_focus;
  fw_menu_dialog = 0;
  fw_menu_dialog_focus = 0;
  if (IsWindow(d)) {
    SetActiveWindow(d);
    if (f && IsWindow(f)) SetFocus(f);
  }
}

// The low word of the WM_MDIGETACTIVE answer is the child's handle; LOWORD drops the rest. Zero
// means that there is no client window or no active document.
HWND mdi_active_child() {
  if (!fw_mdi_client) return 0;
  return HWND(LOWORD(SendMessage(fw_mdi_client, WM_MDIGETACTIVE, 0, 0)));
}

// A window without a record counts as closing, so messages that arrive before the record is mapped
// or after it is gone are not forwarded.
bool is_closing(HWND hwnd) {
  mm_handle h = fw_find_record(hwnd);
  if (!h) return true;
  fw_record_lock r(h);
  return r->flags & FW_FLAG_CLOSING;
}

// ---- Desktop -----------------------------------------------------------------------

LRESULT desktop_create(HWND hwnd, LPARAM lp) {
  mm_handle rec = record_of_create(lp);
  fw_desktop = hwnd;
  gfx_desktop_frame_window = hwnd;
  // Comes before the calls that look the record up by window handle, such as context_of and the
  // handlers reached through fw_send.
  fw_map_insert(fw_window_map, int16_t(hwnd), rec);
  gfx_dc_open(&gfx_desktop_dc, GFX_KIND_WINDOW, uintptr_t(hwnd));
  {
    gfx_dc_lock l(gfx_desktop_dc);
    // Uses the screen's device context, while a document window takes the one of its own window.
    l->device = GetDC(0);
    if (l->device) gfx_dc_realize(l.dc);
  }
  {
    fw_record_lock r(rec);
    r->dc = gfx_desktop_dc;
  }
  fw_desktop_class_menu = GetMenu(hwnd);
  if (HMENU bar = GetMenu(hwnd)) {
    menu_register(bar, 1);
    // A window-list popup in the resources joins the bar at its end.
    if (HMENU list = LoadMenu(PF_PROGRAM_INSTANCE, MAKEINTRESOURCE(MENU_WINDOW_LIST_ID))) {
      HMENU popup = GetSubMenu(list, 0);
      if (popup) {
        char text[64] = {};
        GetMenuString(list, 0, text, sizeof text, MF_BYPOSITION);
        // Detaches the popup from its carrier menu. DestroyMenu below destroys submenus still
        // attached, which would leave the bar with a dead handle.
        RemoveMenu(list, 0, MF_BYPOSITION);
        menu_window_list = popup;
        HMENU cell = bar;
        menu_insert_item(&cell, -1, MENU_WINDOW_LIST_ID, MENU_KIND_POPUP, 0, text, &popup, 0);
        menu_register(popup, 1);
      }
      DestroyMenu(list);
    }
  }
  // Window-list entries for documents get ids from MENU_FIRST_CHILD_ID upwards; the WM_COMMAND
  // case relies on this to tell them from the program's own actions.
  CLIENTCREATESTRUCT ccs{fw_window_menu, UINT(MENU_FIRST_CHILD_ID)};
  fw_mdi_client = CreateWindow("mdiclient", nullptr, WS_CHILD | WS_CLIPCHILDREN | WS_VISIBLE, 0,
                               0, 0, 0, hwnd, 0, PF_PROGRAM_INSTANCE, &ccs);
  // Stays last, so the handlers run with the context, the menu bar and the MDI client in place.
  // The WM_SIZE case is silent until this point.
  fw_register(hwnd);
  return 0;
}

LRESULT desktop_destroy(HWND hwnd) {
  // Runs before anything is torn down, so handlers can still reach the record and its context.
  if (fw_is_registered(hwnd)) fw_unregister(hwnd);
  if (gfx_desktop_dc) {
    mm_handle rec = fw_find_record(hwnd);
    if (rec) {
      fw_record_lock r(rec);
      // The record forgets the context before it is closed, so that a later context_of returns
      // zero and not a closed handle.
      r->dc = 0;
    }
    gfx_dc_close(&gfx_desktop_dc);
  }
  if (HMENU bar = GetMenu(hwnd)) menu_register(bar, 0);
  fw_desktop_class_menu = 0;
  fw_desktop = 0;
  fw_mdi_client = 0;
  gfx_desktop_frame_window = 0;
  return 0;
}

}  // namespace

// Packs the keys as bits: Shift 1, Control 2, Alt 4, so Control with Shift gives 3. GetKeyState is
// negative while a key is down.
int16_t fw_key_state() {
  int16_t s = 0;
  if (GetKeyState(VK_SHIFT) < 0) s |= 1;
  if (GetKeyState(VK_CONTROL) < 0) s |= 2;
  if (GetKeyState(VK_MENU) < 0) s |= 4;
  return s;
}

// Cases that break go on to DefFrameProc, which needs to see them for the MDI client; cases that
// return keep the message from it.
LRESULT CALLBACK DESKTOPWNDPROC(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_CREATE:
      return desktop_create(hwnd, lp);
    case WM_DESTROY:
      return desktop_destroy(hwnd);
    case WM_SIZE:
      // Minimising is not reported, so handlers never receive the size of an icon through
      // FM_TAILLE.
      if ((wp == SIZE_RESTORED || wp == SIZE_MAXIMIZED) && fw_is_registered(hwnd)) {
        fm_message m = fm_make(FM_TAILLE);
        m.taille.taille = geo_point{fix_mul(int16_t(LOWORD(lp)), gfx_screen_scale.world_x),
                                    fix_mul(int16_t(HIWORD(lp)), gfx_screen_scale.world_y)};
        m.taille.etat = wp == SIZE_MAXIMIZED ? FW_STATE_MAXIMISED : FW_STATE_NORMAL;
        fw_send(hwnd, &m);
      }
      break;
    case WM_ACTIVATE: {
      // The low word of lp names the window that gains or loses the activation in exchange. When
      // it is a palette, or while the menu has borrowed the activation from a dialog, the
      // document's state must not change.
      HWND other = HWND(LOWORD(lp));
      if (fw_is_palette(other) || fw_menu_dialog || IsIconic(hwnd) || !fw_is_registered(hwnd))
        break;
      // The system does not send WM_ACTIVATE to MDI children, so the frame passes it on. With no
      // document, the desktop gets FM_SETMENU when it becomes active.
      if (HWND child = mdi_active_child())
        SendMessage(child, WM_ACTIVATE, wp, lp);
      else if (wp != WA_INACTIVE)
        send_code(hwnd, FM_SETMENU);
      if (fw_document_count) fw_show_palettes(wp != WA_INACTIVE ? 1 : 0);
      break;
    }
    case WM_CLOSE:
    case WM_QUERYENDSESSION:
      // Zero refuses to end the session while a modal dialog runs. For WM_CLOSE, returning here
      // keeps the default procedure from destroying the frame, so closing is up to the FM_FERMER
      // handler.
      if (fw_modal_depth) return 0;
      return send_code(hwnd, FM_FERMER);
    case WM_ACTIVATEAPP:
      if (wp == 0) fw_select_context(0);
      break;
    case WM_MOUSEACTIVATE:
      // A click on the menu bar is about to take the activation from a dialog. The dialog and its
      // focus are noted here, before that happens, for restore_menu_dialog to bring back.
      if (LOWORD(lp) == HTMENU) {
        HWND active = GetActiveWindow();
        int16_t kind = 0;
        if (active && fw_find_record(active) && fw_get_kind(active, &kind) == FW_KIND_DIALOG) {
          fw_menu_dialog = active;
          fw_menu_dialog_focus = GetFocus();
        }
      }
      break;
    case WM_NCACTIVATE:
      // A wp of 1 makes the default procedure draw the caption as active, so the frame does not
      // look inactive when a palette is clicked.
      if (fw_is_palette(HWND(LOWORD(lp)))) wp = 1;
      break;
    case WM_COMMAND: {
      // Comes first, so the dialog has its activation and focus back before the action is sent.
      restore_menu_dialog();
      int16_t id = int16_t(LOWORD(wp));
      // The comparison is unsigned because ids above 32767 are negative as int16_t. Document picks
      // from the window list go straight to DefFrameProc, which activates the child.
      if (uint16_t(id) >= uint16_t(MENU_FIRST_CHILD_ID)) break;
      fm_message m = fm_make(FM_MENU);
      m.menu.action = id;
      // lp is zero for a menu choice. An accelerator reports no keys, since its own Control or
      // Shift would otherwise look like a modifier added by the user.
      m.menu.etat = lp == 0 ? fw_key_state() : 0;
      HWND target = 0;
      fw_get_active(0, &target);
      // Climbs from the active window through its parents until a handler returns nonzero.
      // DefFrameProc still sees the command afterwards.
      while (target) {
        if (fw_send(target, &m)) break;
        target = fw_get_parent(target);
      }
      break;
    }
    case WM_INITMENU:
      // Only the bar itself counts; other menus that open under this window do not send
      // FM_INITMENU.
      if (HMENU(wp) == GetMenu(hwnd)) {
        HWND active = 0;
        fw_get_active(0, &active);
        if (active) {
          fm_message m = fm_make(FM_INITMENU);
          // Key state is taken only when the mouse opened the bar, because with the keyboard Alt
          // may be down merely to open it.
          m.initmenu.etat = GetKeyState(VK_LBUTTON) < 0 ? fw_key_state() : 0;
          fw_send_along_ancestors(active, &m, 1);
        }
      }
      break;
    case WM_MENUSELECT:
      // A low word of 0xFFFF reports that the menu closed. This covers leaving the bar without
      // choosing anything, when no WM_COMMAND follows.
      if (LOWORD(lp) == 0xFFFF) restore_menu_dialog();
      break;
    default:
      break;
  }
  return DefFrameProc(hwnd, fw_mdi_client, msg, wp, lp);
}

// ---- Document windows ------------------------------------------------------------------

namespace {

// bar is 1 for horizontal and 2 for vertical. cmd is 0 or 1 for a line back or forward, 2 or 3 for
// a page, 4 while the thumb is dragged and 5 when it is released.
void send_scroll(HWND hwnd, int16_t bar, int16_t cmd, int32_t pos) {
  fm_message m = fm_make(FM_SCROLL);
  m.scroll.item = bar;
  m.scroll.cmd = cmd;
  m.scroll.pos = pos;
  fw_send(hwnd, &m);
}

LRESULT document_keydown(HWND hwnd, WPARAM wp, LPARAM lp) {
  int vk = int(wp);
  // Only the navigation and editing keys from 33 (Page Up) to 47 are handled here; character keys
  // reach the program through WM_CHAR as FM_CAR.
  if (vk < 33 || vk > 47) return 0;
  int16_t st = fw_key_state();
  int16_t bar = 0, cmd = 0;
  switch (vk) {
    case VK_PRIOR:
    case VK_NEXT:
      // Control turns paging sideways: Control with Page Up gives state 2, so bar 1 and command 2.
      // With Shift or Alt, bar stays 0 and the key goes out as FM_CTRL instead.
      if (st == 0 || st == 2) {
        bar = st == 2 ? 1 : 2;
        cmd = vk == VK_PRIOR ? 2 : 3;
      }
      break;
    case VK_UP:
    case VK_DOWN:
      if (st == 0) bar = 2, cmd = vk == VK_UP ? 0 : 1;
      break;
    case VK_LEFT:
    case VK_RIGHT:
      if (st == 0) bar = 1, cmd = vk == VK_LEFT ? 0 : 1;
      break;
    default:
      break;
  }
  if (bar) {
    // A key gives a direction but no position, hence -1.
    send_scroll(hwnd, bar, cmd, -1);
  } else {
    fm_message m = fm_make(FM_CTRL);
    m.ctrl.car = uint8_t(vk);
    m.ctrl.compte = int16_t(LOWORD(lp));
    m.ctrl.etat = st;
    fw_send(hwnd, &m);
  }
  return 0;
}

LRESULT document_scroll(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  int16_t bar = msg == WM_HSCROLL ? 1 : 2;
  int16_t cmd;
  switch (int(wp)) {
    case SB_LINEUP: cmd = 0; break;
    case SB_LINEDOWN: cmd = 1; break;
    case SB_PAGEUP: cmd = 2; break;
    case SB_PAGEDOWN: cmd = 3; break;
    case SB_THUMBPOSITION: cmd = 5; break;
    case SB_THUMBTRACK: cmd = 4; break;
    // Other codes, such as the end of scrolling, send nothing.
    default: return 0;
  }
  fw_scroll_state s{};
  fw_get_scroll(hwnd, bar, &s);
  // Line and page commands carry the current position; only the two thumb commands compute a new
  // one.
  int32_t pos = s.position;
  if (cmd == 4 || cmd == 5) {
    int64_t thumb = int16_t(LOWORD(lp));
    // The thumb is read on a scale of 0 to 1000: with a range of 0 to 5000, thumb 250 gives 1250.
    // The product is formed in 64 bits because a wide range times the thumb can exceed 32 bits.
    pos = int32_t(s.minimum + (int64_t(s.maximum) - s.minimum) * thumb / 1000);
  }
  send_scroll(hwnd, bar, cmd, pos);
  return 0;
}

}  // namespace

LRESULT CALLBACK FENETREWNDPROC(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_CREATE: {
      const CREATESTRUCT *cs = reinterpret_cast<const CREATESTRUCT *>(lp);
      // The MDI client passes its own MDICREATESTRUCT as the creation parameter, and the record
      // handle travels in its lParam.
      const MDICREATESTRUCT *mc = static_cast<const MDICREATESTRUCT *>(cs->lpCreateParams);
      mm_handle rec = mm_handle(mc->lParam);
      fw_map_insert(fw_window_map, int16_t(hwnd), rec);
      int32_t dc = 0;
      gfx_dc_open(&dc, GFX_KIND_WINDOW, uintptr_t(hwnd));
      {
        gfx_dc_lock l(dc);
        // This device context is held with the window and serves all later drawing, including
        // WM_PAINT.
        l->device = GetDC(hwnd);
        if (l->device) gfx_dc_realize(l.dc);
      }
      {
        fw_record_lock r(rec);
        r->dc = dc;
      }
      ++fw_document_count;
      fw_register(hwnd);
      return 0;
    }
    case WM_DESTROY: {
      if (fw_is_registered(hwnd)) fw_unregister(hwnd);
      if (fw_find_record(hwnd)) {
        // The count drops only for a window that has a record, matching the increment at creation.
        // When the last document goes, the palettes are hidden.
        if (--fw_document_count == 0) fw_show_palettes(0);
        int32_t dc = context_of(hwnd);
        if (dc) {
          // Clears the attachment before the context closes, so nothing goes on drawing through a
          // closed one.
          if (gfx_attached_dc == dc) gfx_attached_dc = 0;
          gfx_dc_close(&dc);
          fw_record_lock r(fw_find_record(hwnd));
          r->dc = 0;
        }
      }
      return 0;
    }
    case WM_MOVE:
      // The message still goes on to DefMDIChildProc, which needs moves and sizes to keep the MDI
      // client's scroll bars right.
      if (!is_closing(hwnd)) send_code(hwnd, FM_DEPLACER);
      break;
    case WM_SIZE:
      if ((wp == SIZE_RESTORED || wp == SIZE_MAXIMIZED) && fw_find_record(hwnd)) {
        // The window's own device context follows the window by itself;
        // the context only learns its new device area.
        context_resized(context_of(hwnd), hwnd, false);
        uint8_t flags = 0;
        {
          fw_record_lock r(fw_find_record(hwnd));
          flags = r->flags;
        }
        // While one of these flags is set, the context learns the new size but the program is not
        // told.
        if (!(flags & (FW_FLAG_CLOSING | FW_FLAG_SETTING_BARS)) && fw_is_registered(hwnd)) {
          fm_message m = fm_make(FM_TAILLE);
          int32_t size[2] = {0, 0};
          fw_get_client_size(hwnd, size);
          m.taille.taille = geo_point{size[0], size[1]};
          m.taille.etat = wp == SIZE_MAXIMIZED ? FW_STATE_MAXIMISED : FW_STATE_NORMAL;
          fw_send(hwnd, &m);
        }
      }
      break;
    // Arrives from this file's own forwarding: from the desktop, from a palette, or from
    // WM_MDIACTIVATE below.
    case WM_ACTIVATE:
      if (is_closing(hwnd) || !fw_is_registered(hwnd)) return 0;
      if (LOWORD(wp) != WA_INACTIVE)
        fw_note_activation(hwnd);
      else
        send_code(hwnd, FM_DESACTIVER);
      return 0;
    case WM_MDIACTIVATE:
      // When the desktop is not the active window, its own WM_ACTIVATE will reach the child later,
      // so forwarding here as well would report the change twice.
      if (fw_desktop && GetActiveWindow() == fw_desktop) SendMessage(hwnd, WM_ACTIVATE, wp, 0);
      break;
    case WM_PAINT: {
      PAINTSTRUCT ps{};
      BeginPaint(hwnd, &ps);
      // A handler may leave fw_send by an exception; the destructor still calls EndPaint, without
      // which the paint device context would stay taken.
      struct end_paint {
        HWND h;
        PAINTSTRUCT *p;
        ~end_paint() { EndPaint(h, p); }
      } guard{hwnd, &ps};
      fm_message m = fm_make(FM_DESSINE);
      // Handlers draw through the window's held context, so the device context from BeginPaint is
      // unused and only the invalid rectangle is passed on.
      m.dessine.rect = world_rect(hwnd, ps.rcPaint);
      fw_send(hwnd, &m);
      return 0;
    }
    case WM_CLOSE:
      // Not passed to the default procedure, which would destroy the window without asking the
      // program.
      send_code(hwnd, FM_FERMER);
      return 0;
    case WM_KEYDOWN:
      return document_keydown(hwnd, wp, lp);
    case WM_CHAR: {
      fm_message m = fm_make(FM_CAR);
      m.car.car = uint8_t(wp);
      m.car.compte = int16_t(LOWORD(lp));
      m.car.etat = fw_key_state();
      fw_send(hwnd, &m);
      return 0;
    }
    case WM_HSCROLL:
    case WM_VSCROLL:
      return document_scroll(hwnd, msg, wp, lp);
    case WM_MOUSEMOVE: {
      // Only the window with the focus offers the move to the program. A nonzero result means that
      // the handler dealt with the cursor; otherwise the arrow is set.
      if (GetFocus() == hwnd) {
        fm_message m = fm_make(FM_MOUSE_MOVE);
        m.mouse_move.point = world_point(hwnd, lp);
        if (fw_send(hwnd, &m)) return 0;
      }
      cursor_set(&fw_cursor_arrow);
      return 0;
    }
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      // When a child with id 3 exists, FM_FLUSH_TEXTE goes out before the focus moves and before
      // the click is reported, so the click handler sees its effects.
      if (GetDlgItem(hwnd, 3)) send_code(hwnd, FM_FLUSH_TEXTE);
      SetFocus(hwnd);
      fm_message m = fm_make(msg == WM_LBUTTONDOWN ? FM_CLICK : FM_DOUBLECLICK);
      m.click.point = world_point(hwnd, lp);
      m.click.etat = fw_key_state();
      fw_send(hwnd, &m);
      return 0;
    }
    default:
      break;
  }
  return DefMDIChildProc(hwnd, msg, wp, lp);
}

// ---- Dialogs ------------------------------------------------------------------------------

namespace {

// Centred horizontally on the desktop's client area, one caption and one
// frame height below its top, kept inside the screen.
void place_dialog(HWND dlg) {
  if (!fw_desktop) return;
  RECT dc{0, 0, 0, 0}, wr{0, 0, 0, 0};
  GetClientRect(fw_desktop, &dc);
  GetWindowRect(dlg, &wr);
  int w = wr.right - wr.left, h = wr.bottom - wr.top;
  // With a client area 640 pixels wide and a dialog of 300, x is (640 - 300) / 2 = 170, still
  // relative to the desktop until ClientToScreen.
  POINT p{(dc.right - w) / 2, GetSystemMetrics(SM_CYCAPTION) + GetSystemMetrics(SM_CYFRAME)};
  ClientToScreen(fw_desktop, &p);
  int sw = GetSystemMetrics(SM_CXSCREEN), sh = GetSystemMetrics(SM_CYSCREEN);
  // Right and bottom are corrected before left and top, so a dialog too big for the screen keeps
  // its upper left corner visible: 700 wide on a 640 screen gives -60, then 0.
  if (p.x + w > sw) p.x = sw - w;
  if (p.y + h > sh) p.y = sh - h;
  if (p.x < 0) p.x = 0;
  if (p.y < 0) p.y = 0;
  SetWindowPos(dlg, 0, p.x, p.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

BOOL dialog_init(HWND dlg, WPARAM wp, LPARAM lp) {
  mm_handle rec = mm_handle(lp);
  // Must precede the visit of the controls, because ITEMPROC looks up the dialog's record to store
  // the escape id.
  fw_map_insert(fw_window_map, int16_t(dlg), rec);
  fw_shell_note_dialog(rec, dlg);
  int32_t dc = 0;
  gfx_dc_open(&dc, GFX_KIND_WINDOW, uintptr_t(dlg));
  int16_t kind = 0, mode = 0;
  {
    fw_record_lock r(rec);
    r->dc = dc;
    kind = r->kind;
    mode = r->mode;
  }
  if (kind == FW_KIND_PALETTE) fw_palette_add(dlg);
  place_dialog(dlg);
  g_highest_id = 0;
  EnumChildWindows(dlg, ITEMPROC, LPARAM(dlg));
  // Raised before fw_register, so dialog_destroy finds the dialog unregistered and skips
  // fw_unregister. The highest id also sets the number of slots.
  if (g_highest_id > 100) err_raise(FW_ERR_MODAL);
  fw_record_set_slots(rec, g_highest_id);
  WNDPROC prev = WNDPROC(SetWindowLongPtr(dlg, GWL_WNDPROC, LONG_PTR(DLGPALWNDPROC)));
  // If the procedure was already installed, prev is the procedure itself; storing it would make
  // DLGPALWNDPROC call itself without end.
  if (prev != DLGPALWNDPROC) g_prev_dialog = prev;
  fw_register(dlg);
  // Posted and not sent, so the replay starts from the message loop after initialisation has
  // returned.
  if (fw_journal_replaying && mode == FW_MODE_MODAL) PostMessage(dlg, WM_USER + 1, 0, 0);
  HWND focus = GetFocus();
  // Returning 0 keeps a focus that is already inside the dialog, and keeps a palette from taking
  // it; returning 1 lets the system focus the proposed control.
  if ((focus && IsChild(dlg, focus)) || kind == FW_KIND_PALETTE) return 0;
  HWND proposed = HWND(wp);
  if (!proposed) return 1;
  // The dialog manager selects the whole text of an edit it gives the focus to. Focusing a
  // multi-line edit directly avoids that, so the first key typed does not replace the text.
  if (fw_control_class(proposed) == 2 && (GetWindowLong(proposed, GWL_STYLE) & ES_MULTILINE)) {
    SetFocus(proposed);
    return 0;
  }
  return 1;
}

BOOL dialog_command(HWND dlg, WPARAM wp, LPARAM lp) {
  int16_t id = int16_t(LOWORD(wp));
  HWND control = HWND(LOWORD(lp));
  UINT note = HIWORD(lp);
  fm_message m = fm_make(FM_ACTION);
  m.action.action = id;
  // No control handle means that the dialog manager made the command from Enter or Escape. Escape
  // acts as the button noted in escape_id, and -1 means there is none. Otherwise the control is
  // looked up by id; note is then 0, which equals BN_CLICKED, so a button acts as if clicked while
  // an edit does nothing.
  if (!control) {
    if (GetKeyState(VK_ESCAPE) < 0) {
      int16_t escape = -1;
      {
        fw_record_lock r(fw_get_record(dlg));
        escape = r->escape_id;
      }
      if (escape != -1) {
        m.action.action = escape;
        fw_send(dlg, &m);
      }
      return 1;
    }
    control = GetDlgItem(dlg, id);
    if (!control) return 1;
  }
  switch (fw_control_class(control)) {
    case 1:  // Button
      if (note == BN_CLICKED || note == BN_DOUBLECLICKED) fw_send(dlg, &m);
      break;
    case 2:  // Edit
      // While fw_quiet_change is set, edit changes and list selections are not reported to the
      // program.
      if (note == EN_CHANGE && !fw_quiet_change) fw_send(dlg, &m);
      break;
    case 3:  // ListBox
      if (fw_quiet_change) break;
      if (note == LBN_SELCHANGE) {
        fm_message s = fm_make(FM_LISTE_SELECT);
        s.liste_select.item = id;
        fw_send(dlg, &s);
      } else if (note == LBN_DBLCLK) {
        fm_message s = fm_make(FM_LISTE_EXEC);
        s.liste_exec.item = id;
        fw_send(dlg, &s);
      }
      break;
    default:
      break;
  }
  return 1;
}

BOOL dialog_destroy(HWND dlg) {
  if (fw_is_registered(dlg)) {
    // The system destroys a dialog whose creation or modal loop an error
    // unwinds: FM_DETRUIRE then runs under a frame of its own, since a
    // second error cannot leave while the first one unwinds.
    if (std::uncaught_exceptions() > 0)
      err_protect([&] { fw_unregister(dlg); });
    else
      fw_unregister(dlg);
  }
  mm_handle rec = fw_find_record(dlg);
  if (!rec) return 1;
  // Called for every kind of dialog, although dialog_init adds only palettes.
  fw_palette_remove(dlg);
  int32_t dc = 0;
  {
    fw_record_lock r(rec);
    dc = r->dc;
    // Cleared ahead of closing, so context_of on this dialog returns zero from here on.
    r->dc = 0;
  }
  if (dc) {
    if (gfx_attached_dc == dc) fw_select_context(0);
    gfx_dc_close(&dc);
  }
  return 1;
}

BOOL dialog_activate(HWND dlg, WPARAM wp, LPARAM lp) {
  if (fw_menu_dialog || !fw_is_registered(dlg)) return 0;
  HWND other = HWND(LOWORD(lp));
  bool active = LOWORD(wp) != WA_INACTIVE;
  int16_t kind = 0;
  fw_get_kind(dlg, &kind);
  if (kind == FW_KIND_PALETTE) {
    // A palette stands in for the document: activation that moves between a palette and anything
    // but the desktop is passed to the active document. Between palette and desktop nothing
    // changes, and the desktop's own handler skips that case too.
    if (other != fw_desktop) {
      if (HWND child = mdi_active_child()) SendMessage(child, WM_ACTIVATE, wp, lp);
      fw_show_palettes(active ? 1 : 0);
    }
    return 0;
  }
  if (active) {
    // Activation from no window, or from one without a record, brings the desktop along in the
    // stacking order, just behind the window that precedes the dialog. It is neither moved, sized
    // nor activated.
    if (fw_desktop && (!other || !fw_find_record(other)))
      SetWindowPos(fw_desktop, GetWindow(dlg, GW_HWNDPREV), 0, 0, 0, 0,
                   SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    fw_note_activation(dlg);
  } else {
    send_code(dlg, FM_DESACTIVER);
  }
  return 0;
}

// The pixel line height of the framework's list font ("Helv" 8 points).
int list_font_pixels() {
  int32_t lh = gfx_font_default.line_height;
  // With a line height of zero px is 0, and the fallback of 13 pixels is returned.
  int px = lh ? fix_mul(lh, gfx_screen_scale.device_y) : 0;
  return px > 0 ? px : 13;
}

BOOL dialog_draw_item(HWND dlg, DRAWITEMSTRUCT *di) {
  // An empty list asks for its focus mark with item -1; there is no row to draw.
  if (di->itemID == UINT(-1)) return 1;
  RECT client{0, 0, 0, 0};
  GetClientRect(di->hwndItem, &client);
  // A row that is only partly visible is skipped: one from 90 to 103 in a list 100 pixels high
  // would be drawn past the list, because the dialog's context does not clip to it.
  if (di->rcItem.top < 0 || di->rcItem.bottom > client.bottom) return 1;
  RECT r = di->rcItem;
  // The row is drawn through the dialog's context, so its corners go through screen coordinates
  // into those of the dialog.
  POINT a{r.left, r.top}, b{r.right, r.bottom};
  ClientToScreen(di->hwndItem, &a);
  ClientToScreen(di->hwndItem, &b);
  ScreenToClient(dlg, &a);
  ScreenToClient(dlg, &b);
  RECT in_dialog{a.x, a.y, b.x, b.y};
  int32_t dc = context_of(dlg);
  if (!dc) return 1;
  fw_select_context(dc);
  HDC device = 0;
  {
    gfx_dc_lock l(dc);
    device = l->device;
  }
  if (!device) return 1;
  bool selected, focused;
  // On a full redraw the background is erased and itemState tells which marks to add. Otherwise
  // itemAction tells which mark changed; inverting and the focus rectangle undo themselves when
  // drawn twice, so one call either sets or clears the mark.
  if (di->itemAction & ODA_DRAWENTIRE) {
    HBRUSH brush = CreateSolidBrush(GetSysColor(COLOR_WINDOW));
    FillRect(device, &in_dialog, brush);
    DeleteObject(brush);
    gfx_font f = gfx_font_default;
    gfx_set_font(dc, &f);
    geo_rect wr = world_rect(dlg, in_dialog);
    gfx_set_clip(dc, &wr);
    gfx_move_to(dc, wr.x_min, wr.y_min + f.descent);
    fm_message m = fm_make(FM_LISTE_DESSINE);
    m.liste_dessine.item = int16_t(di->CtlID);
    m.liste_dessine.elem = di->itemID;
    m.liste_dessine.point = geo_point{wr.x_min, wr.y_min + f.descent};
    m.liste_dessine.rect = wr;
    fw_send(dlg, &m);
    gfx_set_clip(dc, nullptr);
    {
      // The handler for FM_LISTE_DESSINE has run in between, so the device is read again and not
      // assumed to be unchanged.
      gfx_dc_lock l(dc);
      device = l->device;
    }
    if (!device) return 1;
    selected = di->itemState & ODS_SELECTED;
    focused = di->itemState & ODS_FOCUS;
  } else {
    selected = di->itemAction & ODA_SELECT;
    focused = di->itemAction & ODA_FOCUS;
  }
  if (selected) InvertRect(device, &in_dialog);
  if (focused) DrawFocusRect(device, &in_dialog);
  return 1;
}

}  // namespace

BOOL CALLBACK DLGWNDPROC(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_INITDIALOG:
      return dialog_init(dlg, wp, lp);
    case WM_COMMAND:
      // Controls can send notifications while the dialog is still being built; these are dropped.
      if (!fw_is_registered(dlg)) return 0;
      return dialog_command(dlg, wp, lp);
    case WM_CLOSE:
      if (fw_is_registered(dlg)) send_code(dlg, FM_FERMER);
      return 1;
    case WM_DESTROY:
      return dialog_destroy(dlg);
    case WM_SIZE:
      // A held device context follows the window; the context learns its
      // new device area, window and viewport.
      context_resized(context_of(dlg), dlg, true);
      return 1;
    case WM_ACTIVATE:
      return dialog_activate(dlg, wp, lp);
    case WM_MEASUREITEM: {
      MEASUREITEMSTRUCT *mi = reinterpret_cast<MEASUREITEMSTRUCT *>(lp);
      int h = 0;
      // An owner-drawn list asks for its row height while it is being created, before
      // WM_INITDIALOG has mapped the record. The default font's height is then used.
      if (mm_handle rec = fw_find_record(dlg)) {
        fw_record_lock r(rec);
        h = r->item_height;
      }
      mi->itemHeight = UINT(h > 0 ? h : list_font_pixels());
      return 1;
    }
    case WM_DRAWITEM:
      return dialog_draw_item(dlg, reinterpret_cast<DRAWITEMSTRUCT *>(lp));
    case WM_USER + 1:
      if (fw_dialog_replay) fw_dialog_replay(dlg);
      return 0;
    default:
      return 0;
  }
}

LRESULT CALLBACK DLGPALWNDPROC(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
  // Keeps the caption drawn as active for palettes, and for any dialog while the menu bar has
  // borrowed the activation.
  if (msg == WM_NCACTIVATE && (fw_menu_dialog || fw_is_palette(dlg))) wp = 1;
  return g_prev_dialog ? CallWindowProc(g_prev_dialog, dlg, msg, wp, lp)
                       : DefDlgProc(dlg, msg, wp, lp);
}

BOOL CALLBACK ITEMPROC(HWND control, LPARAM data) {
  HWND dlg = HWND(data);
  if (GetParent(control) != dlg) return 1;  // only the dialog's own controls
  uint16_t id = uint16_t(GetDlgCtrlID(control));
  // Ids count as unsigned, so a control with id -1 reads as 65535 and makes dialog_init raise its
  // error.
  g_highest_id = std::max(g_highest_id, id);
  LONG style = GetWindowLong(control, GWL_STYLE);
  switch (fw_control_class(control)) {
    case 1:
      if ((style & 0x0F) == BS_PUSHBUTTON || (style & 0x0F) == BS_DEFPUSHBUTTON) {
        char caption[16] = {};
        // At most 15 characters are read, and the comparison is on upper-case text. If several
        // buttons match, the last one visited becomes the escape button.
        GetWindowText(control, caption, sizeof caption);
        txt_upper(caption);
        if (fw_cancel_text[0] && std::strcmp(caption, fw_cancel_text) == 0) {
          fw_record_lock r(fw_get_record(dlg));
          r->escape_id = int16_t(id);
        }
      }
      break;
    case 2: {
      WNDPROC prev = WNDPROC(SetWindowLongPtr(control, GWL_WNDPROC, LONG_PTR(EDITWNDPROC)));
      if (prev != EDITWNDPROC) g_prev_edit = prev;
      if (style & ES_MULTILINE) {
        LOGFONT lf{};
        gfx_font_logfont(&gfx_font_item, 0, gfx_screen_scale.device_y, &lf);
        HFONT font = CreateFontIndirect(&lf);
        // WM_SETFONT does not hand over ownership, so the font is kept here until EDITWNDPROC
        // deletes it with the control.
        g_edit_fonts[control] = font;
        SendMessage(control, WM_SETFONT, WPARAM(font), 0);
        SendMessage(control, EM_LIMITTEXT, 0x7FFF, 0);
      } else {
        SendMessage(control, EM_LIMITTEXT, 240, 0);
      }
      break;
    }
    case 3:
      // Other lists keep their system procedure and never reach dialog_draw_item.
      if (style & LBS_OWNERDRAWFIXED) {
        WNDPROC prev =
            WNDPROC(SetWindowLongPtr(control, GWL_WNDPROC, LONG_PTR(LISTBOXWNDPROC)));
        if (prev != LISTBOXWNDPROC) lst_prev_proc = prev;
      }
      break;
    default:
      break;
  }
  return 1;
}

LRESULT CALLBACK EDITWNDPROC(HWND edit, UINT msg, WPARAM wp, LPARAM lp) {
  HWND dlg = GetParent(edit);
  // Asks the dialog about one character; true means that it refused it.
  auto offer = [&](uint8_t c) {
    fm_message m = fm_make(FM_VALIDCAR);
    m.validcar.item = int16_t(GetDlgCtrlID(edit));
    m.validcar.car = c;
    m.validcar.compte = 1;
    m.validcar.etat = 0;
    return fw_send(dlg, &m) != 0;
  };
  bool paste = msg == WM_PASTE || (msg == WM_KEYDOWN && wp == VK_INSERT && (fw_key_state() & 1));
  if (fw_find_record(dlg) && fw_is_registered(dlg)) {
    // Control characters such as Backspace are not offered, so editing keys keep working whatever
    // the dialog accepts.
    if (msg == WM_CHAR && !txt_is_class(uint8_t(wp), TXT_C_CNTRL) && offer(uint8_t(wp))) return 0;
    if (paste && OpenClipboard(dlg)) {
      bool rejected = false;
      if (HANDLE data = GetClipboardData(CF_TEXT)) {
        const char *text = static_cast<const char *>(GlobalLock(HGLOBAL(data)));
        // One refused character rejects the whole paste: if the dialog takes only digits, "12a4"
        // stops at the a and nothing is inserted.
        for (const char *p = text; p && *p && !rejected; ++p)
          if (!txt_is_class(uint8_t(*p), TXT_C_CNTRL) && offer(uint8_t(*p))) rejected = true;
        GlobalUnlock(HGLOBAL(data));
      }
      // Closed before the edit's own procedure runs, since that opens the clipboard itself to
      // paste.
      CloseClipboard();
      if (rejected) return 0;
    }
  }
  LRESULT result = g_prev_edit ? CallWindowProc(g_prev_edit, edit, msg, wp, lp)
                               : DefWindowProc(edit, msg, wp, lp);
  // Done after the edit's procedure has handled the message, so the control no longer uses the
  // font when it is deleted.
  if (msg == WM_DESTROY) {
    auto it = g_edit_fonts.find(edit);
    if (it != g_edit_fonts.end()) {
      DeleteObject(it->second);
      g_edit_fonts.erase(it);
    }
  }
  return result;
}

// ---- DESSIN ----------------------------------------------------------------------------------

LRESULT CALLBACK PROCDESSIN(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  HWND dlg = GetParent(hwnd);
  switch (msg) {
    case WM_PAINT: {
      PAINTSTRUCT ps{};
      // The pair only marks the area as painted, without which WM_PAINT would keep coming. The
      // drawing below goes through the dialog's context.
      BeginPaint(hwnd, &ps);
      EndPaint(hwnd, &ps);
      if (!fw_is_registered(dlg)) return 0;
      int32_t dc = context_of(dlg);
      if (!dc) return 0;
      int16_t id = int16_t(GetDlgCtrlID(hwnd));
      RECT cr{0, 0, 0, 0};
      GetClientRect(hwnd, &cr);
      POINT a{0, 0}, b{cr.right, cr.bottom};
      ClientToScreen(hwnd, &a);
      ClientToScreen(hwnd, &b);
      ScreenToClient(dlg, &a);
      ScreenToClient(dlg, &b);
      RECT pr{a.x, a.y, b.x, b.y};
      // The area's client rectangle is now in the dialog's pixels, so the program receives world
      // coordinates of the dialog and not of the control.
      geo_rect r = world_rect(dlg, pr);
      fw_select_context(dc);
      gfx_color white{0xFFFF, 0xFFFF, 0xFFFF}, black{0, 0, 0}, before{};
      gfx_get_color(dc, &before);
      gfx_set_color(dc, &white);
      gfx_fill_rect(dc, &r);
      gfx_set_color(dc, &black);
      gfx_font f = gfx_font_default;
      gfx_set_font(dc, &f);
      // Keeps the handler's drawing off neighbouring controls, as the context spans the whole
      // dialog; the clip is lifted again after the call.
      gfx_set_clip(dc, &r);
      gfx_move_to(dc, r.x_min, r.y_min + f.descent);
      fm_message m = fm_make(FM_ITEM_DESSINE);
      m.item_dessine.item = id;
      m.item_dessine.point = geo_point{r.x_min, r.y_min + f.descent};
      m.item_dessine.rect = r;
      fw_send(dlg, &m);
      gfx_set_clip(dc, nullptr);
      return 0;
    }
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      if (!fw_is_registered(dlg)) return 0;
      fm_message m = fm_make(FM_DESSIN_ACTION);
      m.dessin_action.item = int16_t(GetDlgCtrlID(hwnd));
      // A double click sends two messages: action 0 for the first press, then 1.
      m.dessin_action.action = msg == WM_LBUTTONDOWN ? 0 : 1;
      m.dessin_action.etat = fw_key_state();
      m.dessin_action.info = nullptr;
      fw_send(dlg, &m);
      return 0;
    }
    default:
      return DefWindowProc(hwnd, msg, wp, lp);
  }
}

// ---- POPUP --------------------------------------------------------------------------------------

namespace {

// The control's drawn width, kept after the data block's head.
int16_t *popup_width_cell(HWND hwnd, mm_handle *h) {
  *h = mm_handle(GetWindowLong(hwnd, 0));
  // A null result means that nothing was locked. Otherwise the block stays locked and the caller
  // must unlock *h after using the cell.
  if (!*h) return nullptr;
  uint8_t *p = static_cast<uint8_t *>(*mm_lock(*h, 1));
  return reinterpret_cast<int16_t *>(p + sizeof(popup_control_record));
}

void popup_set_width(HWND hwnd, int16_t w) {
  mm_handle h = 0;
  if (int16_t *cell = popup_width_cell(hwnd, &h)) {
    *cell = w;
    mm_unlock(h, 1);
  }
}

// Zero until a box has been painted, and also when the data block is absent.
int16_t popup_get_width(HWND hwnd) {
  mm_handle h = 0;
  int16_t w = 0;
  if (int16_t *cell = popup_width_cell(hwnd, &h)) {
    w = *cell;
    mm_unlock(h, 0);
  }
  return w;
}

HMENU popup_menu(HWND hwnd) {
  mm_handle h = mm_handle(GetWindowLong(hwnd, 0));
  if (!h) return 0;
  HMENU m = static_cast<popup_control_record *>(*mm_lock(h, 0))->menu;
  mm_unlock(h, 0);
  return m;
}

void popup_paint(HWND hwnd) {
  // Reset first, so a control left without caption or menu has width 0 and ignores clicks.
  popup_set_width(hwnd, 0);
  char caption[256] = {};
  int n = GetWindowText(hwnd, caption, sizeof caption);
  HMENU menu = popup_menu(hwnd);
  if (n <= 0 || !menu) {
    // The default procedure validates the area, so the message does not repeat.
    DefWindowProc(hwnd, WM_PAINT, 0, 0);
    return;
  }
  PAINTSTRUCT ps{};
  HDC dc = BeginPaint(hwnd, &ps);
  {
    RECT cr{0, 0, 0, 0};
    GetClientRect(hwnd, &cr);
    LOGFONT lf{};
    gfx_font_logfont(&gfx_font_bold, 0, gfx_screen_scale.device_y, &lf);
    HFONT font = CreateFontIndirect(&lf);
    HGDIOBJ old = SelectObject(dc, font);
    int b = LOWORD(GetDialogBaseUnits());
    BITMAP bm{};
    if (fw_menu_arrow) GetObject(fw_menu_arrow, sizeof bm, &bm);
    // Fixed part of the box: half of b before the text, b between text and arrow, half of b after
    // it, plus the arrow. With b = 8, an arrow of 10 and text of 60, a is 26 and the box 86 wide;
    // the text starts at 4 and the arrow at 72.
    int a = 2 * b + bm.bmWidth;
    SIZE ext{0, 0};
    GetTextExtentPoint(dc, caption, n, &ext);
    // Long captions are cut to what the control leaves: 60 pixels wide with a of 26 gives cw 34. A
    // control narrower than a gives 0 and not a negative width.
    int cw = std::min<int>(ext.cx, cr.right - a);
    if (cw < 0) cw = 0;
    int drawn = a + cw;
    popup_set_width(hwnd, int16_t(drawn));
    RECT box{0, 0, drawn, cr.bottom};
    HBRUSH fill = CreateSolidBrush(GetSysColor(COLOR_MENU));
    FillRect(dc, &box, fill);
    DeleteObject(fill);
    HBRUSH black = HBRUSH(GetStockObject(BLACK_BRUSH));
    RECT edges[4] = {{0, 0, drawn, 1}, {0, cr.bottom - 1, drawn, cr.bottom},
                     {0, 0, 1, cr.bottom}, {drawn - 1, 0, drawn, cr.bottom}};
    for (const RECT &e : edges) FillRect(dc, &e, black);
    SetTextColor(dc, GetSysColor(COLOR_MENUTEXT));
    SetBkColor(dc, GetSysColor(COLOR_MENU));
    SetBkMode(dc, TRANSPARENT);
    // The clip for a cut caption is confined to this save and restore, so that the text cannot run
    // into the arrow and the arrow is not clipped in turn.
    int saved = SaveDC(dc);
    IntersectClipRect(dc, b / 2, 0, b / 2 + cw, cr.bottom);
    TextOut(dc, b / 2, (cr.bottom - ext.cy) / 2, caption, n);
    RestoreDC(dc, saved);
    if (fw_menu_arrow) {
      HDC mem = CreateCompatibleDC(dc);
      HGDIOBJ ob = SelectObject(mem, fw_menu_arrow);
      BitBlt(dc, b / 2 + b + cw, (cr.bottom - bm.bmHeight) / 2, bm.bmWidth, bm.bmHeight, mem, 0,
             0, SRCCOPY);
      // The shared arrow bitmap is taken out before its memory context is deleted, so that it can
      // be selected again at the next paint.
      SelectObject(mem, ob);
      DeleteDC(mem);
    }
    // The font must leave the device context before it can be deleted.
    SelectObject(dc, old);
    DeleteObject(font);
  }
  EndPaint(hwnd, &ps);
}

}  // namespace

LRESULT CALLBACK PROCPOPUP(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  HWND dlg = GetParent(hwnd);
  switch (msg) {
    case WM_CREATE:
      // Asks for room for one int16_t after the record's head, the cell in which popup_paint keeps
      // the drawn width.
      menu_popup_record_create(hwnd, sizeof(int16_t));
      break;
    case WM_DESTROY:
      menu_popup_record_destroy(hwnd);
      break;
    case WM_SETTEXT: {
      // The default procedure stores the new text first; the repaint then measures it and updates
      // the clickable width.
      LRESULT r = DefWindowProc(hwnd, msg, wp, lp);
      InvalidateRect(hwnd, nullptr, TRUE);
      return r;
    }
    case WM_PAINT:
      popup_paint(hwnd);
      return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      SetFocus(hwnd);
      int16_t drawn = popup_get_width(hwnd);
      // The control may be wider than its box, and clicks to the right of the box open nothing.
      if (int16_t(LOWORD(lp)) < drawn && fw_is_registered(dlg)) {
        fm_message m = fm_make(FM_INITPOPUP);
        m.initpopup.item = int16_t(GetDlgCtrlID(hwnd));
        m.initpopup.etat = fw_key_state();
        // Sent before the menu handle is read, so the handler can still change the menu that is
        // about to open.
        fw_send(dlg, &m);
        if (HMENU menu = popup_menu(hwnd)) {
          POINT p{drawn, 0};
          ClientToScreen(hwnd, &p);
          // The menu opens at the box's right edge and names this control as owner, so the choice
          // comes back here as WM_COMMAND.
          TrackPopupMenu(menu, 0, p.x, p.y, 0, hwnd, nullptr);
        }
      }
      return 0;
    }
    case WM_COMMAND: {
      HMENU menu = popup_menu(hwnd);
      HMENU owner = 0;
      int16_t pos = 0;
      // Only an id found in this control's own menu is reported, with the control as item and the
      // chosen id as elem.
      if (menu && menu_locate(menu, int16_t(LOWORD(wp)), &owner, &pos) && fw_is_registered(dlg)) {
        fm_message m = fm_make(FM_POPUP);
        m.popup.item = int16_t(GetDlgCtrlID(hwnd));
        m.popup.elem = int16_t(LOWORD(wp));
        m.popup.etat = fw_key_state();
        fw_send(dlg, &m);
      }
      return 0;
    }
    default:
      break;
  }
  return DefWindowProc(hwnd, msg, wp, lp);
}
