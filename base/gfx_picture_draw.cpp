// Stored pictures drawn into a world rectangle, and their size in world
// units.
#include <cstring>

#include "base/fix.h"
#include "base/gfx.h"
#include "base/gfx_dc.h"
#include "base/gfx_picture.h"
#include "base/mm.h"

namespace {

// Mapping modes whose y axis points down like the device's.
bool y_down(int16_t mm) { return mm == MM_TEXT || mm == MM_ISOTROPIC || mm == MM_ANISOTROPIC; }

}  // namespace

int16_t gfx_draw_picture(int32_t context, int32_t picture, const geo_rect *r) {
  gfx_dc_lock dc(context);
  if (dc->kind == GFX_KIND_METAFILE) return 0;
  // The checks come before the metafile is made, so these exits have nothing to delete.
  if (!dc->device) err_raise(GFX_ERR_NO_DEVICE);
  RECT d;
  gfx_rect_to_device(dc.dc, r, &d);
  METAFILEPICT mfp;
  if (!gfx_picture_to_metafile(picture, &mfp)) return 0;
  HDC dev = dc->device;
  int vy = d.top, vh = d.bottom - d.top;
  // In the other modes y points up, so the origin moves to the bottom edge and the extent turns
  // negative: top 10 and bottom 110 give vy 110 and vh -100.
  if (!y_down(mfp.mm)) {
    vy = d.bottom;
    vh = -vh;
  }
  SaveDC(dev);
  // The mode comes first, because GDI ignores extents set under a fixed mapping mode.
  SetMapMode(dev, MM_ANISOTROPIC);
  SetWindowOrg(dev, 0, 0);
  SetWindowExt(dev, mfp.xExt, mfp.yExt);
  SetViewportOrg(dev, d.left, vy);
  SetViewportExt(dev, d.right - d.left, vh);
  if (HRGN rgn = CreateRectRgnIndirect(&d)) {
    // GDI clips with a copy of the region, so it can be deleted at once.
    SelectClipRgn(dev, rgn);
    DeleteObject(rgn);
  }
  PlayMetaFile(dev, mfp.hMF);
  RestoreDC(dev, -1);
  DeleteMetaFile(mfp.hMF);
  return 1;
}

void gfx_picture_size(int32_t, int32_t picture, geo_rect *size) {
  int16_t header[3];
  std::memcpy(header, mm_deref(mm_handle(picture), 0), sizeof header);
  // Factors are 16.16 fixed point, 0x10000 being 1: 0xA0000 is 10, so 25 tenths of a millimetre
  // become 250 units.
  fix16 fx = 0x10000, fy = 0x10000;
  switch (header[0]) {
    case MM_TEXT: fx = gfx_screen_scale.world_x; fy = gfx_screen_scale.world_y; break;
    case MM_LOMETRIC: fx = fy = 0xA0000; break;
    case MM_LOENGLISH: fx = fy = 1664614; break;
    case MM_HIENGLISH: fx = fy = 166461; break;
    case MM_TWIPS: fx = fy = 115598; break;
    default: break;  // MM_HIMETRIC, MM_ISOTROPIC, MM_ANISOTROPIC: 1/100 mm already
  }
  *size = geo_rect{0, 0, fix_mul(header[1], fx), fix_mul(header[2], fy)};
}
