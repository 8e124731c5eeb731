// Bitmaps from the program's BITMAP resources: loading, their size in world
// units at screen resolution, and drawing them stretched into a world
// rectangle.
#pragma once

#include <cstdint>

#include "base/geo.h"
#include "platform/gdi.h"

// The program's BITMAP resource id as a bitmap handle; 0 when missing.
HBITMAP gfx_load_bitmap(int16_t id);
// Deletes a GDI object (a bitmap from gfx_load_bitmap).
void gfx_delete_object(HGDIOBJ obj);
// The bitmap's size in world units at screen resolution: {0, 0, w, h}. The
// context is not used.
void gfx_bitmap_size(int32_t context, HBITMAP bitmap, geo_rect *size);
// Draws the whole bitmap stretched into the world rectangle r; an empty r
// (x_max <= x_min or y_max <= y_min) means the bitmap's natural size with
// (x_min, y_min) as its bottom-left corner. GFX_ERR_NO_DEVICE when the
// context has no device context.
void gfx_draw_bitmap(int32_t context, HBITMAP bitmap, const geo_rect *r);
