// The in-place text editor: opening it over a document window, reading it
// back, its font, and its subclass TEXTEPROC (Enter flushes, the frame is
// drawn in black and white).
#include "framework/fw_texte.h"

#include <cstring>
#include <map>
#include <string>

#include "base/fix.h"
#include "base/gfx_dc.h"
#include "framework/fw_item.h"
#include "framework/fw_message.h"
#include "framework/fw_record.h"
#include "framework/fw_registry.h"
#include "framework/jnl.h"
#include "framework/wndproc.h"
#include "platform/gdi.h"
#include "platform/kernel.h"
#include "platform/user.h"
#include "platform/user_dialog.h"

namespace {

// The Edit class's own procedure, kept when an editor is subclassed.
WNDPROC g_prev = nullptr;
// The system font each open editor owns.
std::map<HWND, HFONT> g_fonts;

// The editor is found by its child id and no handle is kept, so "open" simply means that this
// child exists.
HWND editor_of(HWND window) { return GetDlgItem(window, TEXTE_ID); }

// The font with its screen metrics (set on the desktop's context).
gfx_font with_metrics(const gfx_font *font) {
  // Works on a copy, so the caller's font stays as it was. Without a desktop context the metrics
  // remain those passed in.
  gfx_font f = *font;
  if (gfx_desktop_dc) gfx_set_font(gfx_desktop_dc, &f);
  return f;
}

void keep_font(HWND window, const gfx_font &f) {
  fw_record_lock r(fw_get_record(window));
  // Only a document's record has the editor_font field, so the kind must be checked before the
  // cast.
  if (r->kind != FW_KIND_DOCUMENT) return;
  reinterpret_cast<fw_document_record *>(r.get())->editor_font = f;
}

HFONT system_font(const gfx_font &f) {
  LOGFONT lf{};
  gfx_font_logfont(&f, 0, gfx_screen_scale.device_y, &lf);
  return CreateFontIndirect(&lf);
}

// Gives the editor a new system font, deleting the one it had.
void set_editor_font(HWND edit, const gfx_font &f, bool redraw) {
  HFONT font = system_font(f);
  // The new font is selected before the old one is deleted, so the edit never holds a deleted
  // font.
  SendMessage(edit, WM_SETFONT, WPARAM(font), redraw ? TRUE : FALSE);
  auto it = g_fonts.find(edit);
  if (it != g_fonts.end()) {
    DeleteObject(it->second);
    it->second = font;
  } else {
    g_fonts[edit] = font;
  }
}

int32_t context_of(HWND window) {
  int32_t ctx = 0;
  fw_get_context(window, &ctx);
  return ctx;
}

// Redraws the editor's frame over what the edit painted: white over the
// thick frame, a black rectangle around the window and one 2 pixels inside.
void paint_frame(HWND edit) {
  RECT wr{0, 0, 0, 0};
  GetWindowRect(edit, &wr);
  // A window context has its origin at the window's own corner, so only the size is needed. With w
  // 100, h 40 and a frame of 4, the bottom band is (0, 36, 100, 40).
  int w = wr.right - wr.left, h = wr.bottom - wr.top;
  int fx = GetSystemMetrics(SM_CXFRAME), fy = GetSystemMetrics(SM_CYFRAME);
  HDC dc = GetWindowDC(edit);
  if (!dc) return;
  HBRUSH white = HBRUSH(GetStockObject(WHITE_BRUSH));
  RECT bands[4] = {{0, 0, w, fy}, {0, h - fy, w, h}, {0, 0, fx, h}, {w - fx, 0, w, h}};
  for (const RECT &b : bands) FillRect(dc, &b, white);
  HGDIOBJ old_pen = SelectObject(dc, GetStockObject(BLACK_PEN));
  // The empty brush makes both rectangles outlines only; a filled one would wipe out the text just
  // painted.
  HGDIOBJ old_brush = SelectObject(dc, GetStockObject(NULL_BRUSH));
  Rectangle(dc, 0, 0, w, h);
  Rectangle(dc, 2, 2, w - 2, h - 2);
  SelectObject(dc, old_brush);
  SelectObject(dc, old_pen);
  ReleaseDC(edit, dc);
}

// Messages that arrive before g_prev is set go to the default procedure.
LRESULT pass(HWND edit, UINT msg, WPARAM wp, LPARAM lp) {
  return g_prev ? CallWindowProc(g_prev, edit, msg, wp, lp) : DefWindowProc(edit, msg, wp, lp);
}

}  // namespace

LRESULT CALLBACK TEXTEPROC(HWND edit, UINT msg, WPARAM wp, LPARAM lp) {
  // A negative state means the key is down. Ctrl+Enter is passed on to the edit and so does not
  // flush.
  bool ctrl = GetKeyState(VK_CONTROL) < 0;
  switch (msg) {
    case WM_KEYDOWN:
      if (wp == VK_RETURN && !ctrl) {
        HWND window = GetParent(edit);
        if (fw_is_registered(window)) {
          fm_message m = fm_make(FM_FLUSH_TEXTE);
          fw_send(window, &m);
        }
        // The handler may have closed the editor, so the edit window is not touched after the
        // message. The key is consumed even when the parent is not registered.
        return 0;
      }
      break;
    case WM_CHAR:
      // The character TranslateMessage makes of a plain Enter: no line
      // break slips in when the handler keeps the editor open.
      if (wp == '\r' && !ctrl) return 0;
      break;
    case WM_PAINT: {
      // The edit paints first, so that the frame is drawn over its output.
      LRESULT r = pass(edit, msg, wp, lp);
      paint_frame(edit);
      return r;
    }
    case WM_NCDESTROY: {
      // This is the last message a window receives: once it has been passed on the font is no
      // longer used. The entry must go too, because the system may give the same handle to a later
      // window.
      LRESULT r = pass(edit, msg, wp, lp);
      auto it = g_fonts.find(edit);
      if (it != g_fonts.end()) {
        DeleteObject(it->second);
        g_fonts.erase(it);
      }
      return r;
    }
    default:
      break;
  }
  return pass(edit, msg, wp, lp);
}

void texte_open(HWND window, mm_handle text, const gfx_font *font, const geo_rect *rect,
                const geo_point *point) {
  // No edit window is created during a replay; texte_read then takes its results from the journal.
  if (fw_journal_replaying) return;
  if (editor_of(window)) err_raise(FW_ERR_EDITOR_OPEN);
  gfx_font f = with_metrics(font);
  keep_font(window, f);
  int16_t x = 0, y = 0;
  int32_t w = 0, h = 0;
  {
    gfx_dc_lock l(context_of(window));
    if (rect) {
      // World y grows upwards, so the top left corner pairs x_min with y_max.
      geo_point corner{rect->x_min, rect->y_max};
      gfx_point_to_device(l.dc, &corner, &x, &y);
      w = fix_mul(rect->x_max - rect->x_min, gfx_screen_scale.device_x);
      h = fix_mul(rect->y_max - rect->y_min, gfx_screen_scale.device_y);
    } else {
      gfx_point_to_device(l.dc, point, &x, &y);
      // Without a rectangle the editor gets room for 16 characters of the greatest width on one
      // line: at 12 by 20 pixels that is 192 by 20.
      w = 16 * fix_mul(f.max_width, gfx_screen_scale.device_x);
      h = fix_mul(f.line_height, gfx_screen_scale.device_y);
    }
  }
  // The window is pushed out by the frame and one pixel on every side, so the frame lies around
  // the requested area. With a frame of 4, x 50 and width 100 become 45 and 110.
  int fx = GetSystemMetrics(SM_CXFRAME) + 1, fy = GetSystemMetrics(SM_CYFRAME) + 1;
  HWND edit = CreateWindow("Edit", "", WS_CHILD | WS_THICKFRAME | ES_MULTILINE, x - fx, y - fy,
                           int(w) + 2 * fx, int(h) + 2 * fy, window,
                           HMENU(uintptr_t(TEXTE_ID)), PF_PROGRAM_INSTANCE, nullptr);
  if (!edit) err_raise(FW_ERR_TOO_MANY_WINDOWS);
  WNDPROC prev = WNDPROC(SetWindowLongPtr(edit, GWL_WNDPROC, LONG_PTR(TEXTEPROC)));
  // Storing TEXTEPROC itself as the previous procedure would make pass call it without end.
  if (prev != TEXTEPROC) g_prev = prev;
  // Font and text are set while the window is still hidden, so it first appears complete.
  set_editor_font(edit, f, false);
  if (text) dlg_set_text_handle(window, TEXTE_ID, text);
  ShowWindow(edit, SW_SHOW);
  SetFocus(edit);
}

void texte_read(HWND window, int16_t flags, mm_handle *text, gfx_font *font, geo_rect *rect) {
  if (fw_journal_replaying) {
    if (!jnl_read_text_edit) return;
    mm_handle got = 0;
    jnl_read_text_edit(rect, font, &got);
    // Without flag 1, or without a handle of the caller's, the journal's handle is handed over and
    // becomes the caller's to free.
    if (!(flags & 1) || !*text) {
      *text = got;
      return;
    }
    // The caller's handle takes the recorded text.
    uint32_t n = got ? mm_size(got) : 1;
    // The size is that of the recorded text, or 1 for the terminator alone when nothing was
    // recorded.
    mm_realloc(*text, n, 0);
    char *dst = static_cast<char *>(*mm_lock(*text, 1));
    if (got) {
      std::memcpy(dst, *mm_lock(got, 1), n);
      mm_unlock(got, 0);
      // The text was copied into the caller's block, so the journal's handle is freed here.
      mm_free(got, 0);
    } else {
      dst[0] = 0;
    }
    mm_unlock(*text, 1);
    return;
  }
  HWND edit = editor_of(window);
  if (!edit) err_raise(FW_ERR_EDITOR_NOT_OPEN);
  texte_get_font(window, font);
  RECT fr{0, 0, 0, 0};
  // The rectangle is in the edit's client coordinates; its corner goes through screen coordinates
  // to reach those of the document window.
  SendMessage(edit, EM_GETRECT, 0, LPARAM(&fr));
  POINT corner{fr.left, fr.top};
  ClientToScreen(edit, &corner);
  ScreenToClient(window, &corner);
  geo_point p{0, 0};
  {
    gfx_dc_lock l(context_of(window));
    gfx_point_from_device(l.dc, &p, int16_t(corner.x), int16_t(corner.y));
  }
  // The converted corner is the top left, so the height is subtracted to find the lower edge:
  // corner (10, 50), width 30 and height 20 give x 10 to 40 and y 30 to 50.
  int32_t w = fix_mul(fr.right - fr.left, gfx_screen_scale.world_x);
  int32_t h = fix_mul(fr.bottom - fr.top, gfx_screen_scale.world_y);
  *rect = geo_rect{p.x, p.y - h, p.x + w, p.y};
  dlg_get_text_handle(window, TEXTE_ID, flags, text);
  if (fw_journal_recording && jnl_write_text_edit) {
    // The text is copied so that the handle is unlocked again before the journal is called.
    std::string copy(static_cast<const char *>(*mm_lock(*text, 1)));
    mm_unlock(*text, 0);
    jnl_write_text_edit(rect, font, copy.c_str());
  }
}

void texte_close(HWND window) {
  if (fw_journal_replaying) return;
  HWND edit = editor_of(window);
  if (!edit) return;
  // The focus moves to the document window while the editor still exists, so the keyboard is not
  // left without a window.
  if (GetFocus() == edit) SetFocus(window);
  DestroyWindow(edit);
}

int16_t texte_is_open(HWND window) { return editor_of(window) ? 1 : 0; }

void texte_set_font(HWND window, const gfx_font *font) {
  HWND edit = editor_of(window);
  if (!edit) err_raise(FW_ERR_EDITOR_NO_FONT);
  gfx_font f = with_metrics(font);
  keep_font(window, f);
  set_editor_font(edit, f, true);
}

// Reads the font from the record, where keep_font put it, and not from the edit window, so no
// editor need be open. Other kinds of window get the default font.
void texte_get_font(HWND window, gfx_font *out) {
  fw_record_lock r(fw_get_record(window));
  if (r->kind == FW_KIND_DOCUMENT)
    *out = reinterpret_cast<fw_document_record *>(r.get())->editor_font;
  else
    *out = gfx_font_default;
}
