// Bitmaps: loading from resources, sizes at screen resolution, drawing.
#include "base/gfx_bitmap.h"

#include "base/fix.h"
#include "base/gfx.h"
#include "base/gfx_dc.h"
#include "platform/kernel.h"

// Brings bitmaps from the program's resources to drawing contexts. Natural sizes are pixel counts
// times the screen's world scale, whatever context is passed. Drawing maps the world rectangle to
// device pixels through the context, then stretches the whole bitmap there from a temporary memory
// context.
HBITMAP gfx_load_bitmap(int16_t id) {
  return LoadBitmap(PF_PROGRAM_INSTANCE, MAKEINTRESOURCE(uint16_t(id)));
}

void gfx_delete_object(HGDIOBJ obj) { DeleteObject(obj); }

namespace {

// The bitmap's size in world units at screen resolution.
geo_point natural_size(const BITMAP &bm) {
  return geo_point{fix_mul(bm.bmWidth, gfx_screen_scale.world_x), fix_mul(bm.bmHeight, gfx_screen_scale.world_y)};
}

}  // namespace

void gfx_bitmap_size(int32_t, HBITMAP bitmap, geo_rect *size) {
  BITMAP bm{};
  GetObject(bitmap, sizeof bm, &bm);
  geo_point s = natural_size(bm);
  *size = geo_rect{0, 0, s.x, s.y};
}

void gfx_draw_bitmap(int32_t context, HBITMAP bitmap, const geo_rect *r) {
  BITMAP bm{};
  GetObject(bitmap, sizeof bm, &bm);
  geo_rect at = *r;
  if (at.x_max <= at.x_min || at.y_max <= at.y_min) {
    geo_point s = natural_size(bm);
    at.x_max = at.x_min + s.x;
    at.y_max = at.y_min + s.y;
  }
  gfx_dc_lock dc(context);
  if (!dc->device) err_raise(GFX_ERR_NO_DEVICE);
  RECT d;
  gfx_rect_to_device(dc.dc, &at, &d);
  HDC mem = CreateCompatibleDC(0);
  if (!mem) return;
  HGDIOBJ old = SelectObject(mem, bitmap);
  if (old) {
    StretchBlt(dc->device, d.left, d.top, d.right - d.left, d.bottom - d.top, mem, 0, 0, bm.bmWidth,
               bm.bmHeight, SRCCOPY);
    // A bitmap can be selected into one device context at a time, so it has to leave this one
    // before the caller can use or delete it again.
    SelectObject(mem, old);
  }
  DeleteDC(mem);
}
