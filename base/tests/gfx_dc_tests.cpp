// Drawing contexts: opening by kind, the world-to-device mapping with zoom
// and clamping, window/viewport/clip, the state stack's change mask, the
// attach rule of window contexts, pen realisation and metafile pictures.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <vector>

#include "base/gfx_picture.h"
#include "base/tests/gfx_fixture.h"

namespace {

using gfx_test::GfxTest;

geo_point map_back(int32_t h, int16_t x, int16_t y) {
  geo_point p;
  // The temporary lock lasts until the end of the statement, so the pointer stays valid during the
  // call and the lock count drops again before the return.
  gfx_point_from_device(gfx_dc_lock(h).dc, &p, x, y);
  return p;
}

void to_device(int32_t h, int32_t x, int32_t y, int16_t *dx, int16_t *dy) {
  geo_point p{x, y};
  gfx_point_to_device(gfx_dc_lock(h).dc, &p, dx, dy);
}

TEST_F(GfxTest, WindowContextOf640x480ClientAt96Dpi) {
  HWND w = window(640, 480);
  int32_t h = open(GFX_KIND_WINDOW, w);
  gfx_dc_lock dc(h);
  // A world inch is 2540 units: 640 * 2540 / 96 = 16933.3 and 480 * 2540 / 96 = 12700. One pixel
  // is 26.46 units, which gives the default pen width of 26.
  EXPECT_EQ(dc->width, 16933);
  EXPECT_EQ(dc->height, 12700);
  for (const geo_rect *r : {&dc->window, &dc->viewport, &dc->clip})
    EXPECT_TRUE(r->x_min == 0 && r->y_min == 0 && r->x_max == 16933 && r->y_max == 12700);
  EXPECT_EQ(dc->zoom_x, 0x10000);
  EXPECT_EQ(dc->inverse_zoom_y, 0x10000);
  EXPECT_EQ(dc->device, 0);  // no device context before the first attach
  EXPECT_EQ(dc->pen_width, 26);
  int16_t x, y;
  geo_point origin{0, 0}, corner{16933, 12700};
  gfx_point_to_device(dc.dc, &origin, &x, &y);
  EXPECT_EQ(x, 0);
  // World y grows upwards and device y downwards, so the world origin is at the bottom of the
  // client area.
  EXPECT_EQ(y, 480);
  gfx_point_to_device(dc.dc, &corner, &x, &y);
  EXPECT_EQ(x, 640);
  EXPECT_EQ(y, 0);
}

TEST_F(GfxTest, PointsFarOutsideClampInsteadOfWrapping) {
  int32_t h = open(GFX_KIND_WINDOW, window(640, 480));
  // Both directions stop at a magnitude of 32767, so -32768 is not produced. Without the clamp,
  // 49133 stored in 16 bits would read as -16403 and land on the opposite side. The y results have
  // the opposite sign because the axis is flipped.
  struct { int32_t x, y; int16_t dx, dy; } cases[] = {
      {2000000000, 0, 32767, 480},      {-2000000000, 0, -32767, 480},
      {0, -2000000000, 0, 32767},       {0, 2000000000, 0, -32767},
      // 1,300,000 world units are 49,133 pixels: past 16 bits, not wrapped.
      {1300000, 0, 32767, 480},
  };
  for (auto &c : cases) {
    int16_t x, y;
    to_device(h, c.x, c.y, &x, &y);
    EXPECT_EQ(x, c.dx) << c.x << "," << c.y;
    EXPECT_EQ(y, c.dy) << c.x << "," << c.y;
  }
}

TEST_F(GfxTest, ZoomFollowsWindowAndViewport) {
  int32_t h = open(GFX_KIND_WINDOW, window(640, 480));
  // Half the world area shown in an unchanged viewport gives a zoom of 2. The odd width is cut to
  // 8466, so the factor is slightly above 2 and some checks allow a difference of 1.
  geo_rect half{0, 0, 16933 / 2, 12700 / 2};
  gfx_set_window(h, &half);
  int16_t x0, y0, x1, y1;
  to_device(h, 1000, 1000, &x0, &y0);
  to_device(h, 2000, 2000, &x1, &y1);
  int16_t ux0, uy0, ux1, uy1;
  {
    // The same distance at zoom 1 on a second context.
    int32_t plain = open(GFX_KIND_WINDOW, window(640, 480));
    to_device(plain, 1000, 1000, &ux0, &uy0);
    to_device(plain, 2000, 2000, &ux1, &uy1);
  }
  EXPECT_NEAR(x1 - x0, 2 * (ux1 - ux0), 1);
  EXPECT_NEAR(y0 - y1, 2 * (uy0 - uy1), 1);
  geo_point size{1000, 600};
  gfx_size_unzoom(h, &size);
  EXPECT_EQ(size.x, 500);
  EXPECT_EQ(size.y, 300);
  gfx_size_zoom(h, &size);
  EXPECT_NEAR(size.x, 1000, 1);
  EXPECT_NEAR(size.y, 600, 1);
  // Device to world is the inverse within a device pixel.
  geo_point back = map_back(h, x1, y1);
  // At zoom 2 a device pixel covers 26.46 / 2 = 13.2 world units, hence the margin of 14.
  EXPECT_NEAR(back.x, 2000, 14);
  EXPECT_NEAR(back.y, 2000, 14);
  // Device rectangles have top < bottom; rounding snaps to whole pixels.
  geo_rect r{1000, 1000, 2000, 2000};
  RECT d;
  gfx_rect_to_device(gfx_dc_lock(h).dc, &r, &d);
  EXPECT_EQ(d.left, x0);
  // The y flip swaps the edges: the larger world y becomes the top of the device rectangle.
  EXPECT_EQ(d.top, y1);
  EXPECT_EQ(d.bottom, y0);
  // 20 units at zoom 2 are 1.5 pixels: two pixels, 26 units unzoomed.
  geo_point px{20, 20};
  gfx_round_to_device(h, &px);
  EXPECT_EQ(px.x, 26);
}

TEST_F(GfxTest, SetWindowResetsClipAndSetViewportKeepsIt) {
  int32_t h = open(GFX_KIND_WINDOW, window(640, 480));
  geo_rect clip{100, 100, 200, 200}, win{0, 0, 5000, 4000}, view{0, 0, 8000, 6000}, got;
  gfx_set_clip(h, &clip);
  gfx_set_viewport(h, &view);
  gfx_get_clip(h, &got);
  EXPECT_TRUE(geo_rect_equal(&got, &clip));
  // A new window replaces the clip with itself, so a caller wanting a narrower clip has to set it
  // after the window.
  gfx_set_window(h, &win);
  gfx_get_clip(h, &got);
  EXPECT_TRUE(geo_rect_equal(&got, &win));
  gfx_set_clip(h, &clip);
  // A null rectangle removes the clip by setting it back to the whole window.
  gfx_set_clip(h, nullptr);
  gfx_get_clip(h, &got);
  EXPECT_TRUE(geo_rect_equal(&got, &win));
}

TEST_F(GfxTest, PopReplaysOnlyTheGroupsChangedSincePush) {
  int32_t h = pixel_context(8, 8);
  // A setting made before the push leaves its own bit in the change mask. That bit must be absent
  // while pushed and return with the pop, which the comparison with the saved mask checks.
  gfx_set_aux(h, 5);
  uint32_t before = gfx_dc_lock(h)->change_mask;
  gfx_push_state(h);
  gfx_color red{0xFFFF, 0, 0};
  gfx_set_color(h, &red);
  EXPECT_EQ(gfx_dc_lock(h)->change_mask, 1u << GFX_GROUP_COLOR);
  // The count is taken after the colour change, so the objects made by that setter are not
  // mistaken for those made by the pop.
  size_t created = pf_gdi_objects_created();
  gfx_pop_state(h);
  // Only the colour setter ran: a pen and a brush, no clip region.
  EXPECT_EQ(pf_gdi_objects_created() - created, 2u);
  gfx_color c;
  gfx_get_color(h, &c);
  EXPECT_TRUE(gfx_color_equal(&c, &gfx_color_black));
  EXPECT_EQ(gfx_dc_lock(h)->change_mask, before);
  EXPECT_EQ(gfx_dc_lock(h)->pushed, 0);

  // Nested pushes restore in turn; a window change restores window and clip.
  geo_rect w0, w1{0, 0, 4, 4}, got;
  gfx_get_window(h, &w0);
  gfx_push_state(h);
  gfx_set_draw_mode(h, GFX_MODE_XOR);
  gfx_push_state(h);
  // Only the window changes inside the inner push. Its pop must therefore leave the XOR mode,
  // which was set at the outer level, for the second pop to undo.
  gfx_set_window(h, &w1);
  gfx_pop_state(h);
  gfx_get_window(h, &got);
  EXPECT_TRUE(geo_rect_equal(&got, &w0));
  gfx_get_clip(h, &got);
  EXPECT_TRUE(geo_rect_equal(&got, &w0));
  int16_t mode;
  gfx_get_draw_mode(h, &mode);
  EXPECT_EQ(mode, GFX_MODE_XOR);
  gfx_pop_state(h);
  gfx_get_draw_mode(h, &mode);
  EXPECT_EQ(mode, GFX_MODE_COPY);
  // The raster operation of the GDI device is checked too, as restoring the stored mode alone
  // would leave drawing in XOR.
  EXPECT_EQ(GetROP2(device(h)), R2_COPYPEN);

  EXPECT_EQ(err_protect([&] { gfx_pop_state(h); }), GFX_ERR_NOT_PUSHED);
  // Neither the successful pops nor the one that raised an error may leave the context handle
  // locked.
  EXPECT_EQ(mm_lock_count(mm_handle(h)), 0);
}

TEST_F(GfxTest, PopOfAFontChangeSwapsBackWithoutANewFont) {
  int32_t h = pixel_context(8, 8);
  gfx_push_state(h);
  gfx_font big = gfx_font_default;
  big.size = 14;
  gfx_set_font(h, &big);
  // Only the size was changed in the copied default, so the greater line height was written into
  // the caller's structure by gfx_set_font.
  EXPECT_GT(big.line_height, gfx_font_default.line_height);
  size_t created = pf_gdi_objects_created();
  gfx_pop_state(h);
  EXPECT_EQ(pf_gdi_objects_created(), created);
  gfx_font f;
  gfx_get_font(h, &f);
  EXPECT_EQ(f.size, 8);
  EXPECT_EQ(f.line_height, gfx_font_default.line_height);
}

TEST_F(GfxTest, CloseFreesPushedCopies) {
  // Counted before the context exists, so closing has to release its own block as well as both
  // pushed copies.
  uint64_t live = mm_stats_get().live_handles;
  int32_t h = pixel_context(4, 4);
  gfx_push_state(h);
  gfx_push_state(h);
  close(h);
  EXPECT_EQ(mm_stats_get().live_handles, live);
}

TEST_F(GfxTest, UnknownKindsAreRefused) {
  uint64_t live = mm_stats_get().live_handles;
  for (int16_t kind : {-1, 2, 6}) {
    int32_t h = 0;
    EXPECT_EQ(err_protect([&] { gfx_dc_open(&h, kind, 0); }), GFX_ERR_BAD_KIND) << kind;
    EXPECT_EQ(h, 0);
  }
  int32_t h = 0;
  // The kind is valid here, so the refusal comes from the zero bitmap handle. The count below
  // shows that no failed open keeps a memory handle.
  EXPECT_EQ(err_protect([&] { gfx_dc_open(&h, GFX_KIND_BITMAP, 0); }), GFX_ERR_NO_DEVICE);
  EXPECT_EQ(mm_stats_get().live_handles, live);
}

TEST_F(GfxTest, OnlyOneWindowContextHoldsADeviceContext) {
  HWND wa = window(40, 30), wb = window(40, 30);
  int32_t a = open(GFX_KIND_WINDOW, wa), b = open(GFX_KIND_WINDOW, wb);
  size_t dcs = pf_gdi_dc_count();
  geo_rect r{0, 0, 500, 500};
  // An open window context has no device until it is selected, and drawing on it raises an error
  // instead of attaching it.
  EXPECT_EQ(err_protect([&] { gfx_fill_rect(a, &r); }), GFX_ERR_NO_DEVICE);
  fw_select_context(a);
  EXPECT_NE(device(a), 0);
  EXPECT_EQ(gfx_attached_dc, a);
  fw_select_context(a);  // the one attached: nothing
  EXPECT_EQ(pf_gdi_dc_count(), dcs + 1);
  gfx_fill_rect(a, &r);
  // The square is 500 * 96 / 2540 = 18.9 pixels high and stands on the bottom of a 30-pixel
  // client, so row 27 lies within it.
  EXPECT_EQ(pf_harness_pixel(wa, 5, 27), 0x000000u);
  fw_select_context(b);
  // Selecting the second context takes the device from the first, which keeps the number of device
  // contexts at one above the start.
  EXPECT_EQ(device(a), 0);
  EXPECT_NE(device(b), 0);
  EXPECT_EQ(pf_gdi_dc_count(), dcs + 1);
  EXPECT_EQ(err_protect([&] { gfx_fill_rect(a, &r); }), GFX_ERR_NO_DEVICE);
  // Closing the attached context also clears gfx_attached_dc and releases its device, so no stale
  // handle remains there.
  close(b);
  EXPECT_EQ(gfx_attached_dc, 0);
  EXPECT_EQ(pf_gdi_dc_count(), dcs);
  // Selecting the font attaches a context on demand.
  gfx_dc_select_font(a);
  EXPECT_EQ(gfx_attached_dc, a);
  fw_select_context(0);
  EXPECT_EQ(device(a), 0);
  EXPECT_EQ(pf_gdi_dc_count(), dcs);
}

// A context that took its window's own DC by itself (as document windows
// do) and is then attached, detached and attached again leaves no pen,
// brush, font or DC behind.
TEST_F(GfxTest, AttachingAContextHoldingAnOwnDcLeaksNoObjects) {
  WNDCLASS wc{};
  // With CS_OWNDC the window keeps one private device context, and GetDC returns that same one on
  // every call.
  wc.style = CS_OWNDC;
  wc.lpfnWndProc = gfx_test::plain_proc;
  wc.lpszClassName = "GFXOWN";
  RegisterClass(&wc);
  HWND wo = CreateWindow("GFXOWN", "", WS_POPUP | WS_VISIBLE, 0, 0, 40, 30, 0, 0, 1, nullptr);
  ASSERT_TRUE(wo);
  HWND wp = window(40, 30, 50, 0);
  // The baseline is taken once both windows exist, so that creating them does not count towards
  // the contexts.
  size_t objects = pf_gdi_object_count(), dcs = pf_gdi_dc_count();
  int32_t d = open(GFX_KIND_WINDOW, wo), b = open(GFX_KIND_WINDOW, wp);
  {
    gfx_dc_lock l(d);
    // The device is stored directly, without fw_select_context, so gfx_attached_dc knows nothing
    // of it when the first attach comes.
    l->device = GetDC(wo);
    gfx_dc_realize(l.dc);
  }
  size_t realized = pf_gdi_object_count();
  EXPECT_EQ(realized, objects + 3);  // its pen, brush and font
  // The second round attaches a context that has already been detached. The total stays at the
  // realized count after each switch, so objects gained by one context must be matched by those
  // given up by the other.
  for (int round = 0; round < 2; ++round) {
    fw_select_context(d);
    EXPECT_EQ(gfx_attached_dc, d);
    EXPECT_EQ(pf_gdi_object_count(), realized);
    fw_select_context(b);
    EXPECT_EQ(pf_gdi_object_count(), realized);
  }
  geo_rect r{0, 0, 500, 500};
  fw_select_context(d);
  gfx_fill_rect(d, &r);
  EXPECT_EQ(pf_harness_pixel(wo, 5, 27), 0x000000u);
  // Detaching comes before the closes, and the final counts must then equal the baseline.
  fw_select_context(0);
  close(d);
  close(b);
  EXPECT_EQ(pf_gdi_object_count(), objects);
  EXPECT_EQ(pf_gdi_dc_count(), dcs);  // the window's own DC (made by its first paint)
  DestroyWindow(wo);
}

TEST_F(GfxTest, DesktopCoordinatesGoThroughTheScreen) {
  // A 200 x 100 client at (100, 50) on the 768-pixel-high test screen: its
  // world (0, 0) is screen pixel (100, 150), 618 pixels above the bottom.
  int32_t h = open(GFX_KIND_WINDOW, window(200, 100, 100, 50));
  geo_point p{0, 0};
  gfx_point_to_desktop(h, &p);
  EXPECT_EQ(p.x, fix_mul(100, gfx_screen_scale.world_x));
  // Desktop y is measured upwards from the bottom of the screen: 768 - 150 = 618 pixels.
  EXPECT_EQ(p.y, fix_mul(618, gfx_screen_scale.world_y));
  gfx_point_from_desktop(h, &p);
  EXPECT_EQ(p.x, 0);
  EXPECT_EQ(p.y, 0);
  geo_rect r{0, 0, 1000, 500};
  gfx_rect_to_desktop(h, &r);
  EXPECT_EQ(r.x_min, fix_mul(100, gfx_screen_scale.world_x));
  gfx_rect_from_desktop(h, &r);
  // The trip passes through whole pixels of 26.46 units, so an edge can shift by up to about half
  // a pixel, 13.2 units.
  EXPECT_NEAR(r.x_max, 1000, 14);
  EXPECT_NEAR(r.y_max, 500, 14);
}

TEST_F(GfxTest, PenWidthIsOneScreenPixelAtLeastAndScalesToTheDevice) {
  int32_t h = pixel_context(8, 8);
  // Widths below 26 units, one screen pixel, are raised to it before scaling, so 0 and 26 give the
  // same pen. At 300 dpi the scale is 7740: 26 * 7740 / 65536 = 3.07, so 3 pixels, and 53 gives
  // 6.26, so 6.
  struct { int32_t width; fix16 device_scale_y; int want; } cases[] = {
      {0, 96 * 65536 / 2540, 1},   {26, 96 * 65536 / 2540, 1},  {80, 96 * 65536 / 2540, 3},
      {0, 300 * 65536 / 2540, 3},  {26, 300 * 65536 / 2540, 3}, {53, 300 * 65536 / 2540, 6},
  };
  for (auto &c : cases) {
    gfx_dc_lock dc(h);
    fix16 saved = dc->device_scale_y;
    dc->pen_width = c.width;
    dc->device_scale_y = c.device_scale_y;
    gfx_dc_update_pen(dc.dc);
    // The true scale is put back at once, since the context goes on to be used and closed with it.
    dc->device_scale_y = saved;
    LOGPEN lp{};
    // The width is read from the GDI pen itself, so the test covers the object made and not just
    // the stored fields.
    GetObject(dc->own_pen, sizeof lp, &lp);
    EXPECT_EQ(lp.lopnWidth.x, c.want) << c.width << " at " << c.device_scale_y;
  }
}

TEST_F(GfxTest, MetafileExtentsFitIn16Bits) {
  // When a side exceeds 32767, both shrink by the same factor to keep the proportions: 30000 *
  // 32767 / 40000 = 24575. Smaller areas keep their size, and the origin plays no part: 1000 to
  // 3000 gives 2000.
  struct { geo_rect area; int16_t xe, ye; } cases[] = {
      {{0, 0, 40000, 30000}, 32767, 24575},
      {{1000, 2000, 3000, 3000}, 2000, 1000},
      {{0, 0, 10000, 50000}, 6553, 32767},
  };
  for (auto &c : cases) {
    // The request carries the area in and the picture handle out. The handle is read only after
    // the close, which ends the recording.
    gfx_metafile_request req{c.area, 0};
    int32_t h = open(GFX_KIND_METAFILE, uintptr_t(&req));
    geo_rect win;
    gfx_get_window(h, &win);
    EXPECT_TRUE(geo_rect_equal(&win, &c.area));
    close(h);
    ASSERT_NE(req.picture, 0);
    METAFILEPICT mfp{};
    ASSERT_EQ(gfx_picture_to_metafile(req.picture, &mfp), 1);
    EXPECT_EQ(mfp.mm, MM_ANISOTROPIC);
    EXPECT_EQ(mfp.xExt, c.xe);
    EXPECT_EQ(mfp.yExt, c.ye);
    // The metafile made from the picture is a separate object, so it and the picture are each
    // freed.
    DeleteMetaFile(mfp.hMF);
    gfx_picture_free(req.picture);
  }
}

// The parameters of the first record of the function in a stored picture's
// metafile bits (after the 18-byte header), empty when there is none.
std::vector<int16_t> first_record(int32_t picture, uint16_t function) {
  const uint8_t *p = static_cast<const uint8_t *>(mm_deref(mm_handle(picture), 0));
  uint32_t n = mm_size(mm_handle(picture));
  // A record is a 4-byte size in 16-bit words, a 2-byte function number and its parameters. The
  // size includes those first three words, so a record with two parameters has size 5 and occupies
  // 10 bytes.
  for (uint32_t at = GFX_PICTURE_HEADER + 18; at + 6 <= n;) {
    uint32_t words;
    uint16_t fn;
    std::memcpy(&words, p + at, 4);
    std::memcpy(&fn, p + at + 4, 2);
    // A size below 3 would make the parameter count wrap, and a size of 0 would keep the loop in
    // place. A record running past the block ends the search before it is copied.
    if (words < 3 || at + 2 * words > n) break;
    if (fn == function) {
      std::vector<int16_t> params(words - 3);
      std::memcpy(params.data(), p + at + 6, 2 * params.size());
      return params;
    }
    at += 2 * words;
  }
  return {};
}

TEST_F(GfxTest, MetafilesRecordInScreenPixels) {
  gfx_metafile_request req{{0, 0, 40000, 30000}, 0};
  int32_t h = open(GFX_KIND_METAFILE, uintptr_t(&req));
  close(h);
  // SetWindowExt (0x020C) stores y then x: the area in pixels (the device
  // scale 96 * 65536 / 2540 = 2476) plus one.
  EXPECT_EQ(first_record(req.picture, 0x020C), (std::vector<int16_t>{1134, 1512}));
  EXPECT_EQ(first_record(req.picture, 0x020B), (std::vector<int16_t>{0, 0}));
  gfx_picture_free(req.picture);
}

TEST_F(GfxTest, PicturesOverThirtyTwoKilobytesKeepOnlyTheirHeader) {
  gfx_metafile_request req{{0, 0, 4000, 3000}, 0};
  int32_t h = open(GFX_KIND_METAFILE, uintptr_t(&req));
  // The records come to 2000 * 20 = 40000 bytes, past the limit of 32768.
  for (int i = 0; i < 2000; ++i) {  // 20 bytes of records each
    gfx_move_to(h, i, 0);
    gfx_line_to(h, i, 2000);
  }
  close(h);
  EXPECT_EQ(mm_size(mm_handle(req.picture)), GFX_PICTURE_HEADER);
  METAFILEPICT mfp{};
  // With the bits dropped there is nothing to play, so the conversion returns 0, although the
  // header still holds the mapping mode and extents.
  EXPECT_EQ(gfx_picture_to_metafile(req.picture, &mfp), 0);
  int16_t header[4];
  std::memcpy(header, mm_deref(mm_handle(req.picture), 0), sizeof header);
  EXPECT_EQ(header[0], MM_ANISOTROPIC);
  EXPECT_EQ(header[1], 4000);
  EXPECT_EQ(header[2], 3000);
  gfx_picture_free(req.picture);
}

// Draws the same figure on any context (world units of a 20 x 15 pixel
// area at 96 dpi).
void draw_figure(int32_t h) {
  gfx_color red{0xFFFF, 0, 0};
  geo_rect box{26, 26, 300, 200};
  // The frame takes whatever colour the context has on entry, black on a new one. The colour is
  // set back to black before the line.
  gfx_frame_rect(h, &box);
  gfx_set_color(h, &red);
  geo_rect e{100, 60, 400, 300};
  gfx_fill_ellipse(h, &e);
  gfx_set_color(h, &gfx_color_black);
  gfx_move_to(h, 0, 380);
  gfx_line_to(h, 500, 0);
}

TEST_F(GfxTest, MetafilePictureReplaysTheDrawing) {
  int32_t direct = open(GFX_KIND_BITMAP, white_bitmap(20, 15));
  draw_figure(direct);
  geo_rect area;
  // The recording gets the direct bitmap's own window as its area, so both drawings use the same
  // world rectangle.
  gfx_get_window(direct, &area);
  gfx_metafile_request req{area, 0};
  int32_t rec = open(GFX_KIND_METAFILE, uintptr_t(&req));
  draw_figure(rec);
  close(rec);
  // Store and reload the bits, then play them 1:1 on a fresh bitmap.
  METAFILEPICT mfp{};
  ASSERT_EQ(gfx_picture_to_metafile(req.picture, &mfp), 1);
  int32_t played = open(GFX_KIND_BITMAP, white_bitmap(20, 15));
  HDC d = device(played);
  // The records change the mapping and the selected objects of the device they play on. Saving and
  // restoring it keeps those changes from the context that owns it.
  SaveDC(d);
  PlayMetaFile(d, mfp.hMF);
  RestoreDC(d, -1);
  DeleteMetaFile(mfp.hMF);
  gfx_picture_free(req.picture);
  std::string want = picture(direct, 20, 15);
  // Enough red and black must be present, or two blank pictures would compare as equal.
  EXPECT_GT(count(want, 'r'), 20);
  EXPECT_GT(count(want, '#'), 20);
  EXPECT_EQ(picture(played, 20, 15), want);
}

}  // namespace
