// Scroll bars of document windows in world units, invalidation and scrolling
// of the client area, and the mouse-tracking loop with auto-scroll.
#include "framework/fw_scroll.h"

#include <algorithm>
#include <cstdlib>

#include "base/fix.h"
#include "base/gfx_dc.h"
#include "framework/fw_message.h"
#include "framework/fw_place.h"
#include "framework/fw_registry.h"
#include "framework/journal.h"
#include "platform/user.h"

int16_t fw_scroll_totals[2] = {0, 0};
int16_t (*fw_track_replay)(HWND, geo_point *, fw_track_callback, void *) = nullptr;
void (*fw_track_record)(const char *, int16_t, const geo_point *) = nullptr;

namespace {

int32_t context_of(HWND hwnd) {
  int32_t dc = 0;
  fw_get_context(hwnd, &dc);
  return dc;
}

// The bar's state inside a document window's record; null for other kinds.
fw_scroll_state *bar_in(fw_record_lock &rec, int16_t bar) {
  if (rec->kind != FW_KIND_DOCUMENT || (bar != 1 && bar != 2)) return nullptr;
  return &reinterpret_cast<fw_document_record *>(rec.get())->bars[bar - 1];
}

void set_flag(HWND hwnd, bool on) {
  fw_record_lock rec(fw_get_record(hwnd));
  if (on)
    rec->flags |= FW_FLAG_SETTING_BARS;
  else
    rec->flags &= uint8_t(~FW_FLAG_SETTING_BARS);
}

// Shows the state on the system bar.
void show_bar(HWND hwnd, int16_t bar, const fw_scroll_state &s) {
  int sb = bar == 1 ? SB_HORZ : SB_VERT;
  bool range = s.maximum != s.minimum;
  set_flag(hwnd, true);
  SetScrollRange(hwnd, sb, 0, range ? 1000 : 0, FALSE);
  set_flag(hwnd, false);
  if (range) SetScrollPos(hwnd, sb, fw_scroll_thumb(&s), TRUE);
}

}  // namespace

int16_t fw_scroll_thumb(const fw_scroll_state *s) {
  // 64-bit products: a world wider than 2,147,483 units would overflow the
  // 32-bit product and put the thumb anywhere.
  int64_t range = int64_t(s->maximum) - s->minimum;
  if (range == 0) return 0;
  int64_t t = (int64_t(s->position) - s->minimum) * 1000 / range;
  return int16_t(std::clamp<int64_t>(t, 0, 1000));
}

void fw_invalidate(HWND hwnd, const geo_rect *r) {
  if (!r) {
    InvalidateRect(hwnd, nullptr, TRUE);
    return;
  }
  RECT px{};
  {
    gfx_dc_lock dc(context_of(hwnd));
    gfx_rect_to_device(dc.dc, r, &px);
  }
  px.right += 1;
  px.bottom += 1;
  InvalidateRect(hwnd, &px, TRUE);
}

void fw_scroll_contents(HWND hwnd, int32_t dx, int32_t dy) {
  int32_t px = 0, py = 0;
  {
    gfx_dc_lock dc(context_of(hwnd));
    px = fix_mul(fix_mul(dx, dc->zoom_x), dc->device_scale_x);
    py = fix_mul(fix_mul(dy, dc->zoom_y), dc->device_scale_y);
  }
  ScrollWindow(hwnd, int(px), int(-py), nullptr, nullptr);
  fw_scroll_totals[0] = int16_t(fw_scroll_totals[0] + px);
  fw_scroll_totals[1] = int16_t(fw_scroll_totals[1] - py);
}

void fw_set_scroll(HWND hwnd, int16_t bar, const fw_scroll_state *state) {
  fw_scroll_state s = *state;
  {
    fw_record_lock rec(fw_get_record(hwnd));
    if (fw_scroll_state *at = bar_in(rec, bar)) *at = s;
  }
  show_bar(hwnd, bar, s);
}

void fw_get_scroll(HWND hwnd, int16_t bar, fw_scroll_state *out) {
  fw_record_lock rec(fw_get_record(hwnd));
  fw_scroll_state *at = bar_in(rec, bar);
  *out = at ? *at : fw_scroll_state{0, 0, 0, 0};
}

void fw_set_scroll_pos(HWND hwnd, int16_t bar, int32_t position) {
  fw_scroll_state s{};
  fw_get_scroll(hwnd, bar, &s);
  s.position = position;
  fw_set_scroll(hwnd, bar, &s);
}

int32_t fw_get_scroll_pos(HWND hwnd, int16_t bar, int32_t *out) {
  fw_scroll_state s{};
  fw_get_scroll(hwnd, bar, &s);
  *out = s.position;
  return *out;
}

// ---- Mouse tracking ----------------------------------------------------------------

namespace {

// Gives the capture and the auto-scroll timer back, also when a callback or
// a handler raises inside the loop.
struct track_guard {
  HWND hwnd;
  ~track_guard() {
    KillTimer(hwnd, FW_TRACK_TIMER);
    if (GetCapture() == hwnd) ReleaseCapture();
  }
};

struct tracker {
  HWND hwnd;
  geo_point *point;
  fw_track_callback callback;
  void *context;
  bool desktop;
  int16_t state = FW_TRACK_LEFT_DOWN;
  int16_t outside = 0;  // 1 vertical, 2 below, 4 horizontal, 8 right

  int16_t call(int16_t flags) {
    if (fw_track_record) fw_track_record("MM", flags, point);
    return callback(flags, context);
  }

  // The pixel point (client coordinates) in the caller's world units.
  void to_world(int x, int y) {
    if (desktop) {
      POINT p{x, y};
      ClientToScreen(hwnd, &p);
      int16_t in[2] = {int16_t(p.x), int16_t(p.y)};
      int32_t out[2];
      fw_screen_to_world(out, in);
      *point = geo_point{out[0], out[1]};
      return;
    }
    gfx_dc_lock dc(context_of(hwnd));
    gfx_point_from_device(dc.dc, point, int16_t(x), int16_t(y));
  }

  // A mouse message; true when tracking ends.
  bool mouse(UINT msg, LPARAM lp) {
    int16_t event = msg == WM_LBUTTONDOWN     ? FW_TRACK_LEFT_DOWN
                    : msg == WM_LBUTTONUP     ? FW_TRACK_LEFT_UP
                    : msg == WM_LBUTTONDBLCLK ? FW_TRACK_LEFT_DOUBLE
                                              : 0;
    int x = int16_t(LOWORD(lp)), y = int16_t(HIWORD(lp));
    int16_t now = 0;
    if (!desktop) {
      RECT c{};
      GetClientRect(hwnd, &c);
      int w = int(c.right), h = int(c.bottom);
      if (x <= 0) {
        now |= 4;
        x = 0;
      } else if (x >= w) {
        now |= 4 | 8;
        x = w - 1;
      }
      if (y <= 0) {
        now |= 1;
        y = 0;
      } else if (y >= h) {
        now |= 1 | 2;
        y = h - 1;
      }
    }
    if (event) now = 0;
    bool was_inside = outside == 0, is_inside = now == 0;
    if (was_inside && callback) call(int16_t(state | FW_TRACK_ERASE));
    if (was_inside && !is_inside) {
      fw_scroll_totals[0] = fw_scroll_totals[1] = 0;
      SetTimer(hwnd, FW_TRACK_TIMER, FW_TRACK_FIRST_MS, nullptr);
    } else if (!was_inside && is_inside) {
      KillTimer(hwnd, FW_TRACK_TIMER);
      UpdateWindow(hwnd);
    }
    outside = now;
    if (is_inside) {
      to_world(x, y);
      if (callback) call(int16_t(state | FW_TRACK_DRAW));
    }
    if (event) {
      state = event;
      if (!callback) return true;
      if (call(int16_t(event | FW_TRACK_BUTTON))) return true;
    }
    return false;
  }

  // The auto-scroll tick.
  void tick() {
    if (!outside) {
      KillTimer(hwnd, FW_TRACK_TIMER);
      return;
    }
    int16_t before[2] = {fw_scroll_totals[0], fw_scroll_totals[1]};
    if (outside & 4) scroll(1, (outside & 8) ? 1 : 0);
    if (outside & 1) scroll(2, (outside & 2) ? 1 : 0);
    RECT c{};
    GetClientRect(hwnd, &c);
    bool far = std::abs(int(fw_scroll_totals[0])) > int(c.right) * 3 / 4 ||
               std::abs(int(fw_scroll_totals[1])) > int(c.bottom) * 3 / 4;
    bool still = before[0] == fw_scroll_totals[0] && before[1] == fw_scroll_totals[1];
    if (far || still) {
      UpdateWindow(hwnd);
      fw_scroll_totals[0] = fw_scroll_totals[1] = 0;
    }
    if (outside) SetTimer(hwnd, FW_TRACK_TIMER, FW_TRACK_REPEAT_MS, nullptr);
  }

  void scroll(int16_t bar, int16_t cmd) {
    fm_message m = fm_make(FM_SCROLL);
    m.scroll.item = bar;
    m.scroll.cmd = cmd;
    m.scroll.pos = -1;
    fw_send(hwnd, &m);
    if (fw_track_record) fw_track_record("MM", -1, point);
  }

  // Escape; true when tracking is cancelled.
  bool escape() {
    if (callback && !call(FW_TRACK_ESCAPE)) return false;
    if (outside) {
      KillTimer(hwnd, FW_TRACK_TIMER);
      UpdateWindow(hwnd);
      if (callback) call(int16_t(state | FW_TRACK_DRAW));
    }
    return true;
  }

  void run() {
    MSG m{};
    for (;;) {
      if (!PeekMessage(&m, hwnd, WM_TIMER, WM_TIMER, PM_REMOVE)) {
        // While auto-scrolling the window's own paints wait for the forced
        // repaints; taking only input, timers and commands meanwhile keeps
        // a pending paint from turning the loop into a busy wait.
        BOOL got = outside ? GetMessage(&m, 0, WM_KEYFIRST, WM_MOUSELAST) : GetMessage(&m, 0, 0, 0);
        if (!got) {
          PostQuitMessage(int(m.wParam));
          return;
        }
      }
      switch (m.message) {
        case WM_MOUSEMOVE:
        case WM_LBUTTONDOWN:
        case WM_LBUTTONUP:
        case WM_LBUTTONDBLCLK:
          if (m.hwnd == hwnd) {
            if (mouse(m.message, m.lParam)) return;
            continue;
          }
          break;
        case WM_TIMER:
          if (m.hwnd == hwnd && m.wParam == FW_TRACK_TIMER) {
            tick();
            continue;
          }
          break;
        case WM_PAINT:
          if (m.hwnd == hwnd && outside) continue;
          break;
        default:
          if (m.message >= WM_KEYFIRST && m.message <= WM_KEYLAST) {
            if (m.message == WM_KEYDOWN && m.wParam == VK_ESCAPE && escape()) return;
            continue;
          }
          break;
      }
      DispatchMessage(&m);
    }
  }
};

}  // namespace

void fw_track_mouse(HWND hwnd, geo_point *point, fw_track_callback callback, void *context) {
  if (fw_track_replay && fw_track_replay(hwnd, point, callback, context)) return;
  // Recorded, a tracking without callback goes through the journal's
  // stand-in, whose calls write the points its replay gives back.
  if (fw_track_record && !callback) callback = jnl_track_callback;
  if (fw_track_record) fw_track_record("DD", 0, point);
  tracker t{hwnd, point, callback, context, hwnd && hwnd == fw_desktop};
  if (t.desktop && gfx_desktop_dc) {
    // Tracking across the whole screen: the desktop's context draws on the
    // screen's device context (given back when the program was left).
    gfx_dc_lock dc(gfx_desktop_dc);
    if (!dc->device) {
      dc->device = GetDC(0);
      if (dc->device) gfx_dc_realize(dc.dc);
    }
  }
  fw_scroll_totals[0] = fw_scroll_totals[1] = 0;
  {
    track_guard guard{hwnd};
    SetCapture(hwnd);
    if (!callback || !t.call(FW_TRACK_START)) t.run();
    if (callback) t.call(FW_TRACK_END);
  }
  if (fw_track_record) fw_track_record("DF", 0, point);
}
