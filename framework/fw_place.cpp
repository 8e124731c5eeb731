// Window placement in screen world units, client sizes, the document window
// under the mouse and the tiling of document windows.
#include "framework/fw_place.h"

#include <cmath>
#include <vector>

#include "base/fix.h"
#include "base/gfx_dc.h"
#include "base/tab.h"
#include "framework/fw_registry.h"
#include "platform/user.h"

namespace {

// Window rectangles are converted between screen pixels, whose y grows downwards, and world units,
// whose y grows upwards from the bottom of the screen. Reading goes from pixels to world units;
// setting works in pixels from target through size, parent coordinates and limits to one
// MoveWindow. Points pass through 16-bit pairs, so values are held at the ends of that range
// instead of wrapping: 40000 becomes 32767. Tiling uses both directions and tells each document
// its new size with FM_TAILLE.
int16_t clamp16(int32_t v) { return int16_t(v < -32768 ? -32768 : v > 32767 ? 32767 : v); }

// World point (x_min, y_min) of a window's pixel rectangle and its top-right.
void pixel_rect_to_world(const RECT &px, geo_rect *out) {
  // The pixel bottom goes with the left edge because it is the smallest world y.
  int16_t lb[2] = {clamp16(px.left), clamp16(px.bottom)};
  int16_t rt[2] = {clamp16(px.right), clamp16(px.top)};
  int32_t a[2], b[2];
  fw_screen_to_world(a, lb);
  fw_screen_to_world(b, rt);
  *out = geo_rect{a[0], a[1], b[0], b[1]};
}

// The screen pixel rectangle of the window, or of its client area.
RECT screen_rect(HWND hwnd, bool client) {
  RECT r{0, 0, 0, 0};
  if (!client) {
    GetWindowRect(hwnd, &r);
    return r;
  }
  // A client rectangle starts at (0, 0), so it must be shifted by the client origin to be in
  // screen pixels.
  GetClientRect(hwnd, &r);
  POINT o{0, 0};
  ClientToScreen(hwnd, &o);
  OffsetRect(&r, o.x, o.y);
  return r;
}

// The desktop frame's bottom-left corner in screen world units.
geo_point desktop_origin() {
  geo_rect d{0, 0, 0, 0};
  // The flags must stay 0: with FW_PLACE_DESKTOP, fw_get_rect would call back into this function.
  // Without a desktop the origin is (0, 0) and the shift does nothing.
  if (fw_desktop) fw_get_rect(fw_desktop, 0, &d, nullptr);
  return geo_point{d.x_min, d.y_min};
}

}  // namespace

void fw_screen_to_world(int32_t out[2], const int16_t in[2]) {
  int32_t h = GetSystemMetrics(SM_CYSCREEN);
  out[0] = fix_mul(in[0], gfx_screen_scale.world_x);
  // On a screen 768 pixels high, pixel y 768 is world 0 and pixel y 668 is the world height of 100
  // pixels.
  out[1] = fix_mul(h - in[1], gfx_screen_scale.world_y);
}

void fw_world_to_screen(const int32_t in[2], int16_t out[2]) {
  int32_t h = GetSystemMetrics(SM_CYSCREEN);
  out[0] = clamp16(fix_mul(in[0], gfx_screen_scale.device_x));
  out[1] = clamp16(h - fix_mul(in[1], gfx_screen_scale.device_y));
}

void fw_get_client_size(HWND hwnd, int32_t out[2]) {
  int32_t dc = 0;
  fw_get_context(hwnd, &dc);
  // Without a drawing context the client pixels are converted at the screen scale. With one, its
  // own size is used and the zoom taken out.
  if (!dc) {
    RECT r{0, 0, 0, 0};
    GetClientRect(hwnd, &r);
    out[0] = fix_mul(r.right, gfx_screen_scale.world_x);
    out[1] = fix_mul(r.bottom, gfx_screen_scale.world_y);
    return;
  }
  geo_point size;
  {
    // The inner block ends the lock before gfx_size_unzoom gets the same context.
    gfx_dc_lock d(dc);
    size = geo_point{d->width, d->height};
  }
  gfx_size_unzoom(dc, &size);
  out[0] = size.x;
  out[1] = size.y;
}

void fw_get_rect(HWND hwnd, int16_t flags, geo_rect *out, int16_t *state) {
  if (state) {
    LONG style = GetWindowLong(hwnd, GWL_STYLE);
    *state = (style & WS_MAXIMIZE) ? FW_STATE_MAXIMISED
             : (style & WS_MINIMIZE) ? FW_STATE_MINIMISED
                                     : FW_STATE_NORMAL;
  }
  pixel_rect_to_world(screen_rect(hwnd, flags & FW_PLACE_CLIENT), out);
  if (flags & FW_PLACE_DESKTOP) {
    geo_point o = desktop_origin();
    out->x_min -= o.x;
    out->x_max -= o.x;
    out->y_min -= o.y;
    out->y_max -= o.y;
  }
}

void fw_set_rect(HWND hwnd, int16_t flags, HWND reference, const geo_rect *rect) {
  // 1. Maximise or minimise, by the system command, when not so already.
  if (flags & (FW_PLACE_MAXIMISE | FW_PLACE_MINIMISE)) {
    bool max = flags & FW_PLACE_MAXIMISE;
    if (max ? IsZoomed(hwnd) : IsIconic(hwnd)) return;
    // The command is posted, so the window changes only when the message is handled, after this
    // call has returned. The placing flags and the rectangle are ignored in this case.
    PostMessage(hwnd, WM_SYSCOMMAND, max ? SC_MAXIMIZE : SC_MINIMIZE, 0);
    return;
  }
  // 2. The current rectangle; with 0x40 the client offsets and frame extras.
  RECT wr = screen_rect(hwnd, false);
  int32_t w = wr.right - wr.left, h = wr.bottom - wr.top;
  int32_t client_dx = 0, client_dy = 0, extra_w = 0, extra_h = 0;
  if (flags & FW_PLACE_CLIENT) {
    RECT cr = screen_rect(hwnd, true);
    client_dx = cr.left - wr.left;
    client_dy = cr.top - wr.top;
    // What the frame adds around the client area: a window of 200 by 150 with a client area of 192
    // by 120 gives 8 and 30.
    extra_w = w - (cr.right - cr.left);
    extra_h = h - (cr.bottom - cr.top);
  }
  // 3. The target, in screen pixels.
  bool has_target = false, point_only = false;
  int32_t tl = 0, tt = 0, tw = 0, th = 0, point_y = 0;
  if (flags & FW_PLACE_REFERENCE) {
    RECT rr = screen_rect(reference, false);
    tl = rr.left;
    tt = rr.top;
    tw = rr.right - rr.left;
    th = rr.bottom - rr.top;
    has_target = true;
  } else if (flags & (FW_PLACE_RECT | FW_PLACE_POINT)) {
    int32_t corner[2] = {rect->x_min, rect->y_min};
    if (flags & FW_PLACE_DESKTOP) {
      geo_point o = desktop_origin();
      corner[0] += o.x;
      corner[1] += o.y;
    }
    int16_t px[2];
    fw_world_to_screen(corner, px);
    has_target = true;
    tl = px[0];
    point_y = px[1];
    if (flags & FW_PLACE_POINT) {
      point_only = true;
      tt = px[1];
    } else {
      tw = fix_mul(rect->x_max - rect->x_min, gfx_screen_scale.device_x);
      th = fix_mul(rect->y_max - rect->y_min, gfx_screen_scale.device_y);
      // The converted corner is the bottom left one, while Windows places by the top left; the
      // height is subtracted to get there.
      tt = px[1] - th;
    }
  }
  // 4 to 6. The new position and size.
  int32_t x = wr.left, y = wr.top;
  if (flags & (FW_PLACE_CENTRE | FW_PLACE_CASCADE)) {
    // Centring and cascading keep the window's size and need a target to start from. A point
    // target has no size, so centring puts the middle of the window on the point.
    if (!has_target) err_raise(FW_ERR_NO_TARGET);
    if (flags & FW_PLACE_CENTRE) {
      x = tl + (tw - w) / 2;
      y = tt + (th - h) / 2;
    } else {
      x = tl + GetSystemMetrics(SM_CXVSCROLL) + GetSystemMetrics(SM_CXFRAME);
      y = tt + GetSystemMetrics(SM_CYCAPTION) + GetSystemMetrics(SM_CYFRAME);
    }
  } else if (has_target) {
    x = tl;
    y = tt;
    if (point_only) {
      // The point is where the bottom left corner goes: at pixel y 500 a window 200 high gets its
      // top at 300.
      y = point_y - h;
    } else {
      w = tw;
      h = th;
      if (flags & FW_PLACE_CLIENT) {
        // The target describes the client area, so the window starts earlier by the client offset
        // and grows by the frame. With offsets 4 and 26, a client area at (100, 100) needs the
        // window at (96, 74).
        x -= client_dx;
        y -= client_dy;
        w += extra_w;
        h += extra_h;
      }
    }
  }
  // 7. Into the parent's client coordinates.
  bool child = GetWindowLong(hwnd, GWL_STYLE) & WS_CHILD;
  // MoveWindow takes a child's position in its parent's client coordinates and a top-level
  // window's position in screen coordinates.
  HWND parent = child ? GetParent(hwnd) : 0;
  if (parent) {
    POINT p{LONG(x), LONG(y)};
    ScreenToClient(parent, &p);
    x = p.x;
    y = p.y;
  }
  // 8. Kept inside the parent's client area (the screen for top-level windows).
  if (flags & FW_PLACE_INSIDE) {
    RECT pc{0, 0, 0, 0};
    GetClientRect(parent ? parent : GetDesktopWindow(), &pc);
    int32_t cw = pc.right, ch = pc.bottom;
    // The size is cut first so that cw - w cannot be negative. A window 500 wide in an area of 400
    // becomes 400 wide at x 0.
    if (w > cw) w = cw;
    if (h > ch) h = ch;
    if (x + w > cw) x = cw - w;
    if (y + h > ch) y = ch - h;
    if (x < 0) x = 0;
    if (y < 0) y = 0;
  }
  // 9.
  MoveWindow(hwnd, x, y, w, h, TRUE);
}

HWND fw_window_at_cursor(HWND *out) {
  *out = 0;
  POINT pt{0, 0};
  GetCursorPos(&pt);
  HWND w = WindowFromPoint(pt);
  // Climbs from a control to the window directly under the MDI client; a window that is no child
  // ends the search and is refused below.
  while (w && (GetWindowLong(w, GWL_STYLE) & WS_CHILD) && GetParent(w) != fw_mdi_client)
    w = GetParent(w);
  if (!w || !(GetWindowLong(w, GWL_STYLE) & WS_CHILD) || !fw_find_record(w)) return 0;
  POINT c = pt;
  ScreenToClient(w, &c);
  RECT r{0, 0, 0, 0};
  GetClientRect(w, &r);
  // The unsigned comparison also refuses negative coordinates, as -1 becomes a huge number. The
  // cursor on a caption or frame therefore gives no window.
  if (uint32_t(c.x) < uint32_t(r.right) && uint32_t(c.y) < uint32_t(r.bottom)) *out = w;
  return *out;
}

void fw_tile_documents(HWND hwnd) {
  // A copy of the registry order: the FM_TAILLE handlers may reorder it.
  std::vector<HWND> docs;
  if (fw_registry) {
    int32_t count = 0;
    HWND *data = static_cast<HWND *>(tab_lock_data(fw_registry, &count));
    std::vector<HWND> all(data, data + count);
    mm_unlock(fw_registry, 0);
    for (HWND w : all) {
      mm_handle h = fw_find_record(w);
      if (!h) continue;
      fw_record_lock r(h);
      if (r->kind == FW_KIND_DOCUMENT) docs.push_back(w);
    }
  }
  int32_t n = int32_t(docs.size());
  // Leaves before the divisions below, which need at least one band.
  if (n == 0) return;
  geo_rect area;
  fw_get_rect(hwnd, FW_PLACE_CLIENT, &area, nullptr);
  int32_t bands = int32_t(std::sqrt(double(n)));
  while ((bands + 1) * (bands + 1) <= n) ++bands;  // exact integer square root
  while (bands * bands > n) --bands;
  // Seven documents give 2 bands, per 3 and extra 1: four windows in the top band and three in the
  // next. There are never more bands than documents, so k is at least 1.
  int32_t per = n / bands, extra = n % bands;
  int32_t band_h = (area.y_max - area.y_min) / bands;
  int32_t width = area.x_max - area.x_min;
  int32_t next = 0;
  for (int32_t b = 0; b < bands; ++b) {
    int32_t k = per + (b < extra ? 1 : 0);
    int32_t top = area.y_max - b * band_h;
    for (int32_t i = 0; i < k; ++i, ++next) {
      geo_rect r{area.x_min + i * (width / k), top - band_h, area.x_min + (i + 1) * (width / k), top};
      HWND w = docs[next];
      // The loop still counts this entry, so its place stays empty and the other windows keep
      // theirs.
      if (!fw_find_record(w)) continue;  // closed by an earlier window's handler
      fw_set_rect(w, FW_PLACE_RECT, 0, &r);
      fm_message m = fm_make(FM_TAILLE);
      int32_t size[2];
      // Read after the move, so the message carries the client size the window really got.
      fw_get_client_size(w, size);
      m.taille.taille = geo_point{size[0], size[1]};
      m.taille.etat = 0;
      fw_send(w, &m);
    }
  }
}
