// Drawing contexts: opening and closing by kind, the world-to-device
// mapping with zoom and clamping, window, viewport and clip, the state
// stack, realisation of GDI objects and the attach rule of window contexts.
#include "base/gfx_dc.h"

#include <cmath>
#include <cstring>
#include <memory>

#include "base/gfx_draw.h"
#include "base/gfx_picture.h"
#include "platform/user.h"

// Keeps drawing contexts as locked memory records and turns world coordinates into device pixels
// through window, zoom, viewport and resolution. gfx_dc_open fills a record, and printers, bitmaps
// and metafiles get their device there, while a window context stays without one until
// fw_select_context attaches it. Setters store a value, mark its group in change_mask and update
// the device when there is one; gfx_push_state and gfx_pop_state use those marks to restore just
// what changed. gfx_dc_close undoes the device, the pushed copies and the record.
gfx_scale gfx_screen_scale = {96, 96, 96 * 65536 / 2540, 96 * 65536 / 2540, 2540 * 65536 / 96,
                              2540 * 65536 / 96};
int32_t gfx_desktop_dc = 0;
int32_t gfx_attached_dc = 0;
HWND gfx_desktop_frame_window = 0;
ABORTPROC gfx_abort_proc = nullptr;
gfx_dc *gfx_printing_dc = nullptr;

namespace {

// Sums and differences of world coordinates wrap at 32 bits.
int32_t add32(int32_t a, int32_t b) { return int32_t(uint32_t(a) + uint32_t(b)); }
int32_t sub32(int32_t a, int32_t b) { return int32_t(uint32_t(a) - uint32_t(b)); }

// The range is symmetric, so -32768 never comes out: 40000 gives 32767 and -40000 gives -32767.
int16_t clamp16(int32_t v) { return int16_t(v < -32767 ? -32767 : v > 32767 ? 32767 : v); }

// Default for the window kind hook; 0 makes gfx_dc_open choose black on white instead of the
// system window colours.
int16_t no_framework_kind(HWND) { return 0; }

// The page size of a printer record (int32 1/100 mm each).
void record_page_size(int32_t printer, int32_t *w, int32_t *h) {
  // The fields sit at byte offsets in the record, and memcpy reads them without any demand on
  // alignment.
  const char *r = static_cast<const char *>(mm_deref(mm_handle(printer), 0));
  std::memcpy(w, r + PRN_PAGE_WIDTH_AT, 4);
  std::memcpy(h, r + PRN_PAGE_HEIGHT_AT, 4);
}

void set_record_page_size(int32_t printer, int32_t w, int32_t h) {
  char *r = static_cast<char *>(mm_deref(mm_handle(printer), 1));
  std::memcpy(r + PRN_PAGE_WIDTH_AT, &w, 4);
  std::memcpy(r + PRN_PAGE_HEIGHT_AT, &h, 4);
}

// Sets up the device of a printer (kind 1) or information (kind 4)
// context on its printer record: the checks in order, the first failure
// giving its message id (0 on success, the device context in *out).
int16_t open_printer_device(gfx_dc *dc, int32_t printer, const char *document, HDC *out) {
  *out = 0;
  int32_t saved_w, saved_h;
  // Taken before the device context is created, because the size is compared again afterwards and
  // written back on a failure.
  record_page_size(printer, &saved_w, &saved_h);
  int16_t id = 0;
  HDC d = 0;
  if (!gfx_printer_listed(printer)) {
    id = 101;
  } else if (!(d = gfx_printer_create_dc(printer, dc->kind == GFX_KIND_PRINTER ? 1 : 0))) {
    id = 100;
  } else {
    int32_t w, h;
    record_page_size(printer, &w, &h);
    // Creating the device context can change the page size in the record. Width and height must
    // both still match, or the open fails with 103 and the old size is restored below.
    if (w != saved_w || h != saved_h) {
      id = 103;
    } else if (dc->kind == GFX_KIND_PRINTER) {
      // The abort procedure is installed before the document starts, and a negative result stops
      // the chain, so STARTDOC is not sent when SETABORTPROC failed.
      if (Escape(d, SETABORTPROC, 0, reinterpret_cast<const void *>(gfx_abort_proc), nullptr) < 0 ||
          Escape(d, STARTDOC, int(std::strlen(document)), document, nullptr) < 0)
        id = 100;
    }
  }
  if (!id) {
    *out = d;
    return 0;
  }
  if (dc->kind == GFX_KIND_PRINTER) {
    char device[34] = {};
    // At most 33 bytes go into a zeroed buffer of 34, so the name is terminated even when the
    // field is full. An information context skips this and fails without a message.
    std::memcpy(device, static_cast<const char *>(mm_deref(mm_handle(printer), 0)) + PRN_DEVICE_AT, 33);
    gfx_printer_message(id, device, 1);
  }
  set_record_page_size(printer, saved_w, saved_h);
  if (d) DeleteDC(d);
  return id;
}

// The desktop's world: world y grows upward from the bottom of the screen,
// one screen pixel per screen world scale.
void screen_world_to_screen(const geo_point *p, int16_t *x, int16_t *y) {
  // Screen rows count downward from the top, so the scaled world y is taken from the screen
  // height; world y 0 gives the row just below the last one.
  int32_t h = GetSystemMetrics(SM_CYSCREEN);
  *x = clamp16(fix_mul(p->x, gfx_screen_scale.device_x));
  *y = clamp16(sub32(h, fix_mul(p->y, gfx_screen_scale.device_y)));
}

void screen_screen_to_world(int16_t x, int16_t y, geo_point *p) {
  int32_t h = GetSystemMetrics(SM_CYSCREEN);
  p->x = fix_mul(x, gfx_screen_scale.world_x);
  p->y = fix_mul(h - y, gfx_screen_scale.world_y);
}

// Limits the value before the cast, since converting a double outside the integer's range is
// undefined. Very large zoom ratios end at the largest factor instead.
fix16 trunc_fix(double v) {
  if (!(v > -2147483647.0)) return -0x7FFFFFFF;  // also NaN
  if (v > 2147483647.0) return 0x7FFFFFFF;
  return fix16(v);
}

// Zoom factors from the window and viewport sizes. A zero-sized window or
// viewport leaves them as they were (the ratio is undefined).
void update_zoom(gfx_dc *dc) {
  // The differences are taken in double because two int32 edges can lie further apart than 32 bits
  // hold.
  double ww = double(dc->window.x_max) - dc->window.x_min;
  double wh = double(dc->window.y_max) - dc->window.y_min;
  double vw = double(dc->viewport.x_max) - dc->viewport.x_min;
  double vh = double(dc->viewport.y_max) - dc->viewport.y_min;
  if (ww == 0 || wh == 0 || vw == 0 || vh == 0) return;
  double rx = ww / vw, ry = wh / vh;
  // A window 20000 wide on a viewport 10000 wide gives rx = 2: inverse_zoom_x becomes 131072 (2.0)
  // and zoom_x 32768 (0.5). Both directions are stored so that mapping needs multiplications only.
  dc->inverse_zoom_x = trunc_fix(rx * 65536);
  dc->inverse_zoom_y = trunc_fix(ry * 65536);
  dc->zoom_x = trunc_fix(65536 / rx);
  dc->zoom_y = trunc_fix(65536 / ry);
}

// The record carries its own handle, so the mapping functions, which receive only the record, can
// recognise the desktop. The test for 0 covers the time when no desktop context exists.
bool is_desktop(const gfx_dc *dc) {
  return dc->kind == GFX_KIND_WINDOW && gfx_desktop_dc != 0 && dc->own_handle == gfx_desktop_dc;
}

// The device pixels of one screen pixel of pen on this context's device.
int device_pen_width(const gfx_dc *dc) {
  // The width is first counted in screen pixels, at least one, and then scaled by the ratio of
  // device to screen resolution. A one-pixel pen at 96 dpi thus becomes about 3 pixels on a 300
  // dpi printer and keeps its visible thickness.
  int32_t px = fix_mul(dc->pen_width, gfx_screen_scale.device_y);
  if (px < 1) px = 1;
  return fix_mul(px, fix_mul(gfx_screen_scale.world_y, dc->device_scale_y));
}

// Frees a record's chain of pushed copies.
void free_pushed(int32_t pushed) {
  while (pushed) {
    // The link has to be read before the copy that holds it is freed.
    int32_t next = static_cast<gfx_dc *>(mm_deref(pushed, 0))->pushed;
    mm_free(pushed, 0);
    pushed = next;
  }
}

// The extent of a recorded picture: sizes in 1/100 mm scaled down so that
// the larger is at most 32767.
void picture_extents(int32_t w, int32_t h, int16_t *xe, int16_t *ye) {
  // One factor serves both sides, which keeps the proportions. For 65534 by 30000 it is 32768
  // (0.5), giving 32767 by 15000; sizes up to 32767 pass unchanged.
  int32_t m = w > h ? w : h;
  fix16 s = m > 32767 ? fix16(0x7FFF0000 / m) : 0x10000;
  *xe = int16_t(fix_mul(w, s));
  *ye = int16_t(fix_mul(h, s));
}

}  // namespace

// These pointers are the links to the framework, printer and desktop code. Each starts with a
// usable default, so the calls in this module make no null test.
int16_t (*gfx_framework_window_kind)(HWND) = no_framework_kind;
int16_t (*gfx_printer_listed)(int32_t) = prn_record_listed;
HDC (*gfx_printer_create_dc)(int32_t, int16_t) = prn_create_dc;
void (*gfx_printer_message)(int16_t, const char *, int16_t) = prn_message;
void (*gfx_world_to_screen)(const geo_point *, int16_t *, int16_t *) = screen_world_to_screen;
void (*gfx_screen_to_world)(int16_t, int16_t, geo_point *) = screen_screen_to_world;

// The record stays locked for the object's lifetime, which keeps the dc pointer valid. Locks on
// one handle must nest: gfx_pop_state holds one while the setters it calls take their own.
gfx_dc_lock::gfx_dc_lock(int32_t h) : handle(h) {
  dc = static_cast<gfx_dc *>(*mm_lock(mm_handle(h), 1));
}

gfx_dc_lock::~gfx_dc_lock() { mm_unlock(mm_handle(handle), 1); }

// For both printer kinds source is the printer record's handle; gfx_dc_open replaces the job
// pointer of a printer context with it. Other kinds give 0.
int32_t gfx_dc_printer(const gfx_dc *dc) {
  return dc->kind == GFX_KIND_PRINTER || dc->kind == GFX_KIND_PRINTER_INFO ? int32_t(dc->source) : 0;
}

// GDI takes 8 bits per channel, so only the upper byte of each component is used: 0x8000 becomes
// 128.
COLORREF gfx_colorref(const gfx_color *c) {
  return RGB(c->red >> 8, c->green >> 8, c->blue >> 8);
}

// A resolution of 0 or less is replaced by 96, which also prevents a division by zero. For 300 dpi
// the 16.16 factors are 7740 (pixels per world unit) and 554871 (world units per pixel).
void gfx_scale_from_logpixels(gfx_scale *s, int lx, int ly) {
  if (lx <= 0) lx = 96;
  if (ly <= 0) ly = 96;
  s->logpixels_x = int16_t(lx);
  s->logpixels_y = int16_t(ly);
  s->device_x = fix16(int32_t(lx) * 65536 / 2540);
  s->device_y = fix16(int32_t(ly) * 65536 / 2540);
  s->world_x = fix16(2540 * 65536 / int32_t(lx));
  s->world_y = fix16(2540 * 65536 / int32_t(ly));
}

// ---- Opening and closing ------------------------------------------------------------

void gfx_dc_open(int32_t *out, int16_t kind, uintptr_t source) {
  // The kind is checked before anything is allocated, so a bad one leaves nothing to undo.
  if (kind != GFX_KIND_WINDOW && kind != GFX_KIND_METAFILE && kind != GFX_KIND_BITMAP &&
      kind != GFX_KIND_PRINTER && kind != GFX_KIND_PRINTER_INFO)
    err_raise(GFX_ERR_BAD_KIND);
  mm_handle h = mm_alloc(1, sizeof(gfx_dc));
  gfx_dc *dc = static_cast<gfx_dc *>(*mm_lock(h, 1));
  // Zero means "none" for the device, the pushed chain and the GDI objects; gfx_dc_close and
  // gfx_dc_unrealize depend on that.
  std::memset(static_cast<void *>(dc), 0, sizeof *dc);
  dc->kind = kind;
  dc->source = source;
  dc->own_handle = int32_t(h);
  dc->device_scale_x = gfx_screen_scale.device_x;
  dc->device_scale_y = gfx_screen_scale.device_y;
  dc->world_scale_x = gfx_screen_scale.world_x;
  dc->world_scale_y = gfx_screen_scale.world_y;
  int32_t x_min = 0, y_min = 0;
  // Undoes the open when the device cannot be had.
  auto fail = [&](err_code code) {
    // The record is unlocked before it is freed. err_raise must not return here, because the cases
    // below carry on as if the failed step had succeeded.
    mm_unlock(h, 0);
    mm_free(h, 0);
    err_raise(code);
  };
  switch (kind) {
    case GFX_KIND_WINDOW: {
      HWND w = HWND(source);
      RECT rc{0, 0, 0, 0};
      // The desktop's frame window stands for the whole screen, so the desktop window is measured
      // in its place. The test of w keeps a null window from matching a frame window that is still
      // 0. No device context is taken for this kind.
      GetClientRect(w == gfx_desktop_frame_window && w ? GetDesktopWindow() : w, &rc);
      dc->width = fix_mul(rc.right, gfx_screen_scale.world_x);
      dc->height = fix_mul(rc.bottom, gfx_screen_scale.world_y);
      break;
    }
    case GFX_KIND_METAFILE: {
      const gfx_metafile_request *req = reinterpret_cast<const gfx_metafile_request *>(source);
      x_min = req->area.x_min;
      y_min = req->area.y_min;
      dc->width = sub32(req->area.x_max, req->area.x_min);
      dc->height = sub32(req->area.y_max, req->area.y_min);
      HDC mf = CreateMetaFile(nullptr);
      if (!mf) fail(MM_ERR_NO_MEMORY);
      // Paired with RestoreDC(-1) in gfx_dc_close, which takes the place of gfx_dc_unrealize for
      // metafiles.
      SaveDC(mf);
      SetWindowOrg(mf, 0, 0);
      // Mapped coordinates run from 0 to the scaled size inclusive, so the extent is one more than
      // that size.
      SetWindowExt(mf, fix_mul(dc->width, gfx_screen_scale.device_x) + 1,
                   fix_mul(dc->height, gfx_screen_scale.device_y) + 1);
      dc->device = mf;
      break;
    }
    case GFX_KIND_PRINTER:
    case GFX_KIND_PRINTER_INFO: {
      const char *document = "";
      if (kind == GFX_KIND_PRINTER) {
        const prn_job *job = reinterpret_cast<const prn_job *>(source);
        // From here on source is the printer record, as for an information context; the job is
        // needed only during the open.
        dc->source = uintptr_t(job->printer);
        dc->page_callback = job->page_callback;
        dc->callback_data = job->callback_data;
        document = job->document;
      }
      int32_t printer = int32_t(dc->source);
      HDC d = 0;
      if (open_printer_device(dc, printer, document, &d)) fail(GFX_ERR_PRINTER);
      dc->device = d;
      record_page_size(printer, &dc->width, &dc->height);
      gfx_scale s;
      // Printer contexts replace the screen scales with the device's own resolution, so one world
      // unit has the same physical size on paper.
      gfx_scale_from_logpixels(&s, GetDeviceCaps(d, LOGPIXELSX), GetDeviceCaps(d, LOGPIXELSY));
      dc->device_scale_x = s.device_x;
      dc->device_scale_y = s.device_y;
      dc->world_scale_x = s.world_x;
      dc->world_scale_y = s.world_y;
      break;
    }
    case GFX_KIND_BITMAP: {
      BITMAP bm{};
      // GetObject returns the number of bytes it stored; any other count means that source is not
      // a usable bitmap.
      if (GetObject(HBITMAP(source), sizeof bm, &bm) != sizeof bm) fail(GFX_ERR_NO_DEVICE);
      HDC mem = CreateCompatibleDC(0);
      // Selecting fails when the bitmap is already in another device context. The memory context
      // is then deleted before the error is raised. The bitmap stays the caller's, as closing
      // deletes only the memory context.
      if (!mem || !SelectObject(mem, HBITMAP(source))) {
        if (mem) DeleteDC(mem);
        fail(GFX_ERR_NO_DEVICE);
      }
      dc->width = fix_mul(bm.bmWidth, gfx_screen_scale.world_x);
      dc->height = fix_mul(bm.bmHeight, gfx_screen_scale.world_y);
      dc->device = mem;
      break;
    }
  }
  // Window and viewport start with equal sizes, hence the zoom of 0x10000 (1.0) below; only a
  // metafile's window can start away from the origin.
  dc->window = {x_min, y_min, add32(x_min, dc->width), add32(y_min, dc->height)};
  dc->viewport = {0, 0, dc->width, dc->height};
  dc->clip = dc->window;
  // The whole part of one screen pixel in world units, 26 at 96 dpi.
  dc->pen_width = gfx_screen_scale.world_y >> 16;
  dc->draw_mode = GFX_MODE_COPY;
  dc->font = gfx_font_default;
  dc->font_byte = 1;
  dc->zoom_x = dc->zoom_y = dc->inverse_zoom_x = dc->inverse_zoom_y = 0x10000;
  int16_t fk = kind == GFX_KIND_WINDOW ? gfx_framework_window_kind(HWND(source)) : 0;
  if (fk == 2 || fk == 4) {
    gfx_sys_color(COLOR_WINDOWTEXT, &dc->color);
    gfx_sys_color(COLOR_WINDOW, &dc->back_color);
    dc->back_mode = 2;
  } else {
    dc->color = gfx_color_black;
    dc->back_color = gfx_color_white;
    dc->back_mode = 1;
  }
  // Realising reads the clip, colours, pen, font and zoom, so it has to follow all the assignments
  // above. The printer font's metrics are taken once that font is selected into the device.
  if (dc->device) gfx_dc_realize(dc);
  if (gfx_dc_printer(dc)) gfx_font_metrics(dc->device, dc->world_scale_x, dc->world_scale_y, &dc->font);
  mm_unlock(h, 1);
  *out = int32_t(h);
}

void gfx_dc_close(int32_t *handle) {
  int32_t h = *handle;
  // A handle of 0 is ignored and the variable is cleared at the end, so closing twice through the
  // same variable does nothing.
  if (!h) return;
  gfx_dc *dc = static_cast<gfx_dc *>(*mm_lock(mm_handle(h), 1));
  if (dc->device) {
    switch (dc->kind) {
      case GFX_KIND_WINDOW:
        gfx_dc_unrealize(dc);
        // The desktop's device context is released for window 0, the screen. is_desktop needs
        // gfx_desktop_dc for this, so that variable is cleared only further down.
        ReleaseDC(is_desktop(dc) ? 0 : HWND(dc->source), dc->device);
        break;
      case GFX_KIND_BITMAP:
      case GFX_KIND_PRINTER_INFO:
        gfx_dc_unrealize(dc);
        DeleteDC(dc->device);
        break;
      case GFX_KIND_PRINTER:
        gfx_dc_unrealize(dc);
        // The lowest status bit suppresses ENDDOC; the device context is deleted in either case.
        if (!(dc->status & 1)) Escape(dc->device, ENDDOC, 0, nullptr, nullptr);
        DeleteDC(dc->device);
        break;
      case GFX_KIND_METAFILE: {
        // Restoring comes first so that the own objects are no longer selected when they are
        // deleted. CloseMetaFile then ends the recording and gives up the device context.
        RestoreDC(dc->device, -1);
        DeleteObject(dc->own_pen);
        DeleteObject(dc->own_brush);
        DeleteObject(dc->own_font);
        METAFILEPICT mfp{MM_ANISOTROPIC, 0, 0, CloseMetaFile(dc->device)};
        picture_extents(dc->width, dc->height, &mfp.xExt, &mfp.yExt);
        // The result goes into the caller's request, which must therefore stay valid from the open
        // to the close. A failed CloseMetaFile leaves 0 in picture.
        gfx_metafile_request *req = reinterpret_cast<gfx_metafile_request *>(dc->source);
        req->picture = mfp.hMF ? gfx_picture_from_metafile(&mfp) : 0;
        break;
      }
    }
    dc->device = 0;
  }
  // Both globals must forget the handle before the record is freed, or the next fw_select_context
  // would lock a dead one.
  if (h == gfx_attached_dc) gfx_attached_dc = 0;
  if (h == gfx_desktop_dc) gfx_desktop_dc = 0;
  // Read while the record is still locked, since dc must not be used after the unlock.
  int32_t pushed = dc->pushed;
  mm_unlock(mm_handle(h), 1);
  free_pushed(pushed);
  mm_free(mm_handle(h), 0);
  *handle = 0;
}

void gfx_dc_kind(int32_t handle, int16_t *kind) {
  gfx_dc_lock dc(handle);
  *kind = dc->kind;
}

// ---- Window, viewport, clip ---------------------------------------------------------

void gfx_get_window(int32_t handle, geo_rect *r) { *r = gfx_dc_lock(handle)->window; }
void gfx_get_viewport(int32_t handle, geo_rect *r) { *r = gfx_dc_lock(handle)->viewport; }
void gfx_get_clip(int32_t handle, geo_rect *r) { *r = gfx_dc_lock(handle)->clip; }

void gfx_set_window(int32_t handle, const geo_rect *r) {
  geo_rect w = *r;
  {
    gfx_dc_lock dc(handle);
    // A metafile keeps the window and viewport of its open; the call then leaves the clip alone
    // too.
    if (dc->kind == GFX_KIND_METAFILE) return;
    dc->window = w;
    dc->change_mask |= 1u << GFX_GROUP_WINDOW;
    update_zoom(dc.dc);
  }
  // A new window resets the clip to its full area and marks the clip group as well. A caller
  // wanting a smaller clip has to set it after the window.
  gfx_set_clip(handle, &w);
}

void gfx_set_viewport(int32_t handle, const geo_rect *r) {
  gfx_dc_lock dc(handle);
  if (dc->kind == GFX_KIND_METAFILE) return;
  dc->viewport = *r;
  dc->change_mask |= 1u << GFX_GROUP_VIEWPORT;
  update_zoom(dc.dc);
  // The device's clip region is in pixels, so a new mapping makes it stale although the world clip
  // has not changed.
  if (dc->device) gfx_dc_apply_clip(dc.dc, &dc->clip);
}

void gfx_set_clip(int32_t handle, const geo_rect *r) {
  gfx_dc_lock dc(handle);
  // A null r means the whole window. The rectangle is stored as given; limiting it to the window
  // happens only when the region is built.
  dc->clip = r ? *r : dc->window;
  dc->change_mask |= 1u << GFX_GROUP_CLIP;
  if (dc->device) gfx_dc_apply_clip(dc.dc, &dc->clip);
}

void gfx_dc_apply_clip(gfx_dc *dc, const geo_rect *r) {
  if (dc->kind == GFX_KIND_METAFILE) return;
  geo_rect c;
  // The intersection goes into a local, because r usually points at the record's clip, which must
  // keep its value.
  geo_rect_intersect(&c, r, &dc->window);
  RECT d;
  gfx_rect_to_device(dc, &c, &d);
  // A GDI region leaves out its right and bottom edges, while the mapped corners are pixels to be
  // drawn, so both grow by one.
  d.right += 1;
  d.bottom += 1;
  HRGN rgn = CreateRectRgnIndirect(&d);
  SelectClipRgn(dc->device, rgn);
  // SelectClipRgn works with a copy of the region, so this one can be deleted at once.
  DeleteObject(rgn);
}

// ---- State stack --------------------------------------------------------------------

void gfx_push_state(int32_t handle) {
  // The copy keeps the older link and change mask, which makes the pushed states a chain with the
  // latest first. The live record then starts with an empty mask, so a later pop sees only what
  // changed after this push.
  gfx_dc_lock dc(handle);
  mm_handle copy = mm_alloc(1, sizeof(gfx_dc));
  std::memcpy(*mm_lock(copy, 1), static_cast<const void *>(dc.dc), sizeof(gfx_dc));
  mm_unlock(copy, 1);
  dc->pushed = int32_t(copy);
  dc->change_mask = 0;
}

void gfx_pop_state(int32_t handle) {
  gfx_dc_lock dc(handle);
  if (!dc->pushed) err_raise(GFX_ERR_NOT_PUSHED);
  int32_t copy = dc->pushed;
  gfx_dc saved;
  // The setters get pointers into this stack copy, which stay valid whatever happens to memory
  // handles meanwhile.
  std::memcpy(static_cast<void *>(&saved), mm_deref(mm_handle(copy), 0), sizeof saved);
  // Read once before the loop, because the setters add bits to the record's mask. After a push
  // followed by a colour change only the colour bit is set, and only the colour is restored.
  uint32_t mask = dc->change_mask;
  for (int g = 0; g < GFX_GROUP_COUNT; ++g) {
    if (!(mask & (1u << g))) continue;
    switch (g) {
      // Restoring the window also overwrites the clip, so the window's group number has to stay
      // below the clip's for the saved clip to win.
      case GFX_GROUP_WINDOW: gfx_set_window(handle, &saved.window); break;
      case GFX_GROUP_VIEWPORT: gfx_set_viewport(handle, &saved.viewport); break;
      case GFX_GROUP_CLIP: gfx_set_clip(handle, &saved.clip); break;
      case GFX_GROUP_BACK_COLOR: gfx_set_back_color(handle, &saved.back_color); break;
      case GFX_GROUP_COLOR: gfx_set_color(handle, &saved.color); break;
      case GFX_GROUP_POSITION: gfx_set_pos(handle, &saved.position); break;
      case GFX_GROUP_PEN_WIDTH: gfx_set_pen_width(handle, saved.pen_width); break;
      case GFX_GROUP_DRAW_MODE: gfx_set_draw_mode(handle, saved.draw_mode); break;
      case GFX_GROUP_AUX: gfx_set_aux(handle, saved.aux); break;
      case GFX_GROUP_FONT: gfx_set_font(handle, &saved.font); break;
      case GFX_GROUP_BACK_MODE: gfx_set_back_mode(handle, saved.back_mode); break;
    }
  }
  // Assigned after the setters, so the marks they made are replaced by the mask of the enclosing
  // level.
  dc->pushed = saved.pushed;
  dc->change_mask = saved.change_mask;
  mm_free(mm_handle(copy), 0);
}

// ---- Mapping ----------------------------------------------------------------------

void gfx_point_to_device(const gfx_dc *dc, const geo_point *p, int16_t *x, int16_t *y) {
  if (is_desktop(dc)) {
    gfx_world_to_screen(p, x, y);
    return;
  }
  // The order is window origin, zoom, viewport origin, resolution. With a window of 20000 from 0
  // on a viewport of 10000 from 0, x = 5080 becomes 2540 after the zoom and about pixel 96 at 96
  // dpi.
  int32_t xd = fix_mul(add32(fix_mul(sub32(p->x, dc->window.x_min), dc->zoom_x), dc->viewport.x_min),
                       dc->device_scale_x);
  int32_t yv = add32(fix_mul(sub32(p->y, dc->window.y_min), dc->zoom_y), dc->viewport.y_min);
  // The flip uses the height of the whole context, not the viewport's, because viewport y is also
  // measured upward from the bottom.
  int32_t yd = fix_mul(sub32(dc->height, yv), dc->device_scale_y);
  *x = clamp16(xd);
  *y = clamp16(yd);
}

void gfx_point_from_device(const gfx_dc *dc, geo_point *p, int16_t x, int16_t y) {
  if (is_desktop(dc)) {
    gfx_screen_to_world(x, y, p);
    return;
  }
  // Takes the steps of gfx_point_to_device in reverse with the inverse factors. Pixels are coarser
  // than world units, so a round trip need not return the same point.
  p->x = add32(dc->window.x_min,
               fix_mul(sub32(fix_mul(x, dc->world_scale_x), dc->viewport.x_min), dc->inverse_zoom_x));
  p->y = add32(dc->window.y_min,
               fix_mul(sub32(sub32(dc->height, fix_mul(y, dc->world_scale_y)), dc->viewport.y_min),
                       dc->inverse_zoom_y));
}

// World y points up and device y down, so y_max supplies the top and y_min the bottom.
void gfx_rect_to_device(const gfx_dc *dc, const geo_rect *r, RECT *out) {
  geo_point a{r->x_min, r->y_min}, b{r->x_max, r->y_max};
  int16_t ax, ay, bx, by;
  gfx_point_to_device(dc, &a, &ax, &ay);
  gfx_point_to_device(dc, &b, &bx, &by);
  *out = RECT{ax, by, bx, ay};
}

// Mirrors gfx_rect_to_device: the device's top gives y_max and its bottom y_min.
void gfx_rect_from_device(const gfx_dc *dc, geo_rect *r, const RECT *in) {
  geo_point a, b;
  gfx_point_from_device(dc, &a, int16_t(in->left), int16_t(in->top));
  gfx_point_from_device(dc, &b, int16_t(in->right), int16_t(in->bottom));
  *r = geo_rect{a.x, b.y, b.x, a.y};
}

// A size has no origin, so only the zoom factor applies and the window and viewport positions play
// no part.
void gfx_size_zoom(int32_t handle, geo_point *size) {
  gfx_dc_lock dc(handle);
  size->x = fix_mul(size->x, dc->zoom_x);
  size->y = fix_mul(size->y, dc->zoom_y);
}

void gfx_size_unzoom(int32_t handle, geo_point *size) {
  gfx_dc_lock dc(handle);
  size->x = fix_mul(size->x, dc->inverse_zoom_x);
  size->y = fix_mul(size->y, dc->inverse_zoom_y);
}

void gfx_round_to_device(int32_t handle, geo_point *size) {
  gfx_dc_lock dc(handle);
  // The product is a whole number of pixels, and converting it back gives the size those pixels
  // cover. A size well under one pixel can therefore become 0.
  int32_t w = fix_mul(size->x, fix_mul(dc->device_scale_x, dc->zoom_x));
  int32_t h = fix_mul(size->y, fix_mul(dc->device_scale_y, dc->zoom_y));
  size->x = fix_mul(w, fix_mul(dc->world_scale_x, dc->inverse_zoom_x));
  size->y = fix_mul(h, fix_mul(dc->world_scale_y, dc->inverse_zoom_y));
}

void gfx_box_around_point(int32_t handle, const geo_point *half, const geo_point *p,
                          geo_rect *out) {
  gfx_dc_lock dc(handle);
  int16_t xd, yd;
  gfx_point_to_device(dc.dc, p, &xd, &yd);
  // The box is built in device pixels around the mapped point and then mapped back, so its edges
  // fall on pixels. The half sizes get zoom and resolution but no origin.
  int32_t hw = fix_mul(fix_mul(half->x, dc->zoom_x), dc->device_scale_x);
  int32_t hh = fix_mul(fix_mul(half->y, dc->zoom_y), dc->device_scale_y);
  RECT d{sub32(xd, hw), sub32(yd, hh), add32(xd, hw), add32(yd, hh)};
  gfx_rect_from_device(dc.dc, out, &d);
}

// Goes from world to client pixels, on to screen pixels and then to the desktop's world. source is
// used as a window handle, so this needs a window context; the desktop's points are already in the
// target system.
void gfx_point_to_desktop(int32_t handle, geo_point *p) {
  gfx_dc_lock dc(handle);
  if (is_desktop(dc.dc)) return;
  int16_t x, y;
  gfx_point_to_device(dc.dc, p, &x, &y);
  POINT pt{x, y};
  ClientToScreen(HWND(dc->source), &pt);
  gfx_screen_to_world(int16_t(pt.x), int16_t(pt.y), p);
}

void gfx_point_from_desktop(int32_t handle, geo_point *p) {
  gfx_dc_lock dc(handle);
  if (is_desktop(dc.dc)) return;
  int16_t x, y;
  // The same path backwards: desktop world to screen pixels, client pixels and then this context's
  // world.
  gfx_world_to_screen(p, &x, &y);
  POINT pt{x, y};
  ScreenToClient(HWND(dc->source), &pt);
  gfx_point_from_device(dc.dc, p, int16_t(pt.x), int16_t(pt.y));
}

void gfx_rect_to_desktop(int32_t handle, geo_rect *r) {
  geo_point a{r->x_min, r->y_min}, b{r->x_max, r->y_max};
  gfx_point_to_desktop(handle, &a);
  gfx_point_to_desktop(handle, &b);
  *r = geo_rect{a.x, a.y, b.x, b.y};
}

void gfx_rect_from_desktop(int32_t handle, geo_rect *r) {
  geo_point a{r->x_min, r->y_min}, b{r->x_max, r->y_max};
  gfx_point_from_desktop(handle, &a);
  gfx_point_from_desktop(handle, &b);
  *r = geo_rect{a.x, a.y, b.x, b.y};
}

// ---- Device objects -------------------------------------------------------------------

void gfx_dc_realize(gfx_dc *dc) {
  HDC d = dc->device;
  gfx_dc_apply_clip(dc, &dc->clip);
  COLORREF c = gfx_colorref(&dc->color);
  dc->own_pen = CreatePen(PS_SOLID, device_pen_width(dc), c);
  dc->old_pen = SelectObject(d, dc->own_pen);
  dc->own_brush = CreateSolidBrush(c);
  dc->old_brush = SelectObject(d, dc->own_brush);
  dc->font_byte |= 1;
  LOGFONT lf;
  gfx_font_logfont(&dc->font, gfx_dc_printer(dc), dc->device_scale_y, &lf);
  dc->own_font = CreateFontIndirect(&lf);
  dc->old_font = SelectObject(d, dc->own_font);
  SetROP2(d, gfx_rop_of_mode(dc->draw_mode));
  SetTextColor(d, c);
  SetBkColor(d, gfx_colorref(&dc->back_color));
  // Only back_mode 1 fills the text background; any other value, such as the 2 set by gfx_dc_open,
  // is transparent.
  SetBkMode(d, dc->back_mode == 1 ? OPAQUE : TRANSPARENT);
  SetTextAlign(d, 0);
}

void gfx_dc_unrealize(gfx_dc *dc) {
  HDC d = dc->device;
  // The device's original objects go back first, because a GDI object must not be deleted while it
  // is selected.
  if (dc->old_pen) SelectObject(d, dc->old_pen);
  if (dc->old_brush) SelectObject(d, dc->old_brush);
  if (dc->old_font) SelectObject(d, dc->old_font);
  if (dc->own_pen) DeleteObject(dc->own_pen);
  if (dc->own_brush) DeleteObject(dc->own_brush);
  if (dc->own_font) DeleteObject(dc->own_font);
  // Cleared handles make a second call harmless and let gfx_dc_realize start afresh.
  dc->old_pen = dc->old_brush = dc->old_font = 0;
  dc->own_pen = dc->own_brush = dc->own_font = 0;
}

// At most one window context is attached at a time. Selecting another moves the attachment, and 0
// only detaches. Drawing state lives in the record, so a context that lost its device gets the
// same pen, font and clip when it is attached again.
void fw_select_context(int32_t handle) {
  if (handle == gfx_attached_dc) return;
  if (handle) {
    // Only window contexts other than the desktop's follow the rule.
    gfx_dc_lock dc(handle);
    // Such a context is left as it is, and so is the one currently attached.
    if (dc->kind != GFX_KIND_WINDOW || is_desktop(dc.dc)) return;
  }
  if (gfx_attached_dc) {
    gfx_dc_lock old(gfx_attached_dc);
    if (old->device) {
      // The objects have to come out while the device context is still held; only then is it
      // released.
      gfx_dc_unrealize(old.dc);
      ReleaseDC(HWND(old->source), old->device);
      old->device = 0;
    }
    gfx_attached_dc = 0;
  }
  if (handle) {
    gfx_dc_lock dc(handle);
    if (dc->device) {
      // It holds a device context taken by itself (a document window's,
      // the window's own DC for life): its objects go and that DC is given
      // back before the attached one is taken, so that none of them leaks.
      gfx_dc_unrealize(dc.dc);
      ReleaseDC(HWND(dc->source), dc->device);
      dc->device = 0;
    }
    dc->device = GetDC(HWND(dc->source));
    // With no device context nothing is attached and device stays 0, so a later call for the same
    // handle tries again.
    if (!dc->device) return;
    gfx_attached_dc = handle;
    gfx_dc_realize(dc.dc);
  }
}
