// The drag bitmap of a cursor and pointer moves to world points.
#include "framework/fw_cursor_drag.h"

#include "base/gfx_dc.h"
#include "framework/fw_place.h"
#include "framework/fw_registry.h"
#include "platform/user.h"

// Draws a cursor into a half-size bitmap, and converts world points to screen pixels to place the
// mouse pointer.
void cursor_drag_bitmap(HBITMAP *out, HANDLE cursor) {
  int w = (GetSystemMetrics(SM_CXCURSOR) + 1) / 2;
  int h = (GetSystemMetrics(SM_CYCURSOR) + 1) / 2;
  HDC mem = CreateCompatibleDC(0);
  // A new memory DC holds a monochrome bitmap, so b is monochrome too.
  HBITMAP b = CreateCompatibleBitmap(mem, w, h);
  HGDIOBJ old = SelectObject(mem, b);
  PatBlt(mem, 0, 0, w, h, WHITENESS);
  DrawIcon(mem, 0, 0, cursor);
  // Deselected before the DC goes, so that the caller gets a bitmap no DC holds.
  SelectObject(mem, old);
  DeleteDC(mem);
  *out = b;
}

void cursor_move_to(HWND hwnd, const geo_point *point) {
  POINT p{0, 0};
  if (hwnd == fw_desktop) {
    int32_t in[2] = {point->x, point->y};
    int16_t out[2];
    fw_world_to_screen(in, out);
    p = POINT{out[0], out[1]};
  } else {
    int32_t ctx = 0;
    fw_get_context(hwnd, &ctx);
    int16_t x = 0, y = 0;
    {
      gfx_dc_lock dc(ctx);
      gfx_point_to_device(dc.dc, point, &x, &y);
    }
    p = POINT{x, y};
    // x and y are client coordinates; SetCursorPos takes screen ones.
    ClientToScreen(hwnd, &p);
  }
  SetCursorPos(int(p.x), int(p.y));
}
