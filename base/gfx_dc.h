// Drawing contexts: the record behind every drawing of the system (windows,
// printers, metafile pictures, memory bitmaps), the mapping of world units
// (1/100 mm, y up) to device pixels with window, viewport and zoom, the
// state stack with its change mask, the attach rule of window contexts and
// the realisation of the drawing state as GDI objects.
//
// A context lives in a memory handle (gfx_dc_open returns it). Operations
// taking a handle lock the record for their own duration; the mapping
// functions take the record itself (locked by the caller). Device
// coordinates are 16-bit and mapped points are clamped to +-32767.
#pragma once

#include <cstdint>

#include "base/fix.h"
#include "base/geo.h"
#include "base/gfx.h"
#include "base/gfx_font.h"
#include "base/mm.h"
#include "base/prn.h"
#include "platform/gdi.h"

// ---- Colours ----------------------------------------------------------------

// Three 16-bit channels; a device sees the high byte of each.
struct gfx_color {
  uint16_t red;
  uint16_t green;
  uint16_t blue;
};

// ---- Kinds ------------------------------------------------------------------

enum gfx_context_kind : int16_t {
  GFX_KIND_WINDOW = 0,        // source: a window handle
  GFX_KIND_PRINTER = 1,       // source: a prn_job * (a print job)
  GFX_KIND_METAFILE = 3,      // source: a gfx_metafile_request *
  GFX_KIND_PRINTER_INFO = 4,  // source: a printer record handle
  GFX_KIND_BITMAP = 5,        // source: a bitmap handle (drawing into a memory bitmap)
};

// Bits of the change mask, in the order gfx_pop_state restores them.
enum gfx_attr_group {
  GFX_GROUP_WINDOW = 0,
  GFX_GROUP_VIEWPORT = 1,
  GFX_GROUP_CLIP = 2,
  GFX_GROUP_BACK_COLOR = 3,
  GFX_GROUP_COLOR = 4,
  GFX_GROUP_POSITION = 5,
  GFX_GROUP_PEN_WIDTH = 6,
  GFX_GROUP_DRAW_MODE = 7,
  GFX_GROUP_AUX = 8,
  GFX_GROUP_FONT = 9,
  GFX_GROUP_BACK_MODE = 10,
  GFX_GROUP_COUNT = 11,
};

// What a metafile context records and, after gfx_dc_close, the picture.
struct gfx_metafile_request {
  geo_rect area;    // world area to record
  int32_t picture;  // written by gfx_dc_close: the stored picture's handle
};

// The print job (prn_job), its page callback and the printer record's
// offsets are the printer side's (base/prn.h).

// The drawing context record.
struct gfx_dc {
  int16_t kind;          // gfx_context_kind
  geo_rect window;       // world area shown
  geo_rect viewport;     // where it is shown, world units of the device (y up)
  geo_rect clip;         // world units
  gfx_color color;       // pen, brush, text
  gfx_color back_color;  // text background, erasing
  geo_point position;    // current position
  int32_t pen_width;     // world units
  int16_t draw_mode;     // gfx_draw_mode
  int16_t aux;           // a word kept for callers
  gfx_font font;
  int16_t back_mode;     // 1 opaque, other transparent
  gfx_font previous_font;
  uintptr_t source;      // window, printer record, request pointer or bitmap
  HDC device;            // 0 while not attached
  HGDIOBJ old_pen, old_brush, old_font;
  HGDIOBJ own_pen, own_brush, own_font;
  int32_t own_handle;    // this record's memory handle
  gfx_page_proc page_callback;
  int32_t callback_data;
  uint8_t status;        // bit 0: print job aborted
  uint8_t font_byte;     // bit 0: the selected font is the current font
  int32_t width, height;         // device area, world units
  fix16 device_scale_x, device_scale_y;  // pixels per world unit
  fix16 world_scale_x, world_scale_y;    // world units per pixel
  fix16 zoom_x, zoom_y;                  // viewport size / window size
  fix16 inverse_zoom_x, inverse_zoom_y;  // window size / viewport size
  uint32_t change_mask;  // bit per gfx_attr_group changed since the last push
  int32_t pushed;        // handle of the last pushed copy, 0 none
};

// The screen's resolution and scales, filled by gfx_fonts_init.
struct gfx_scale {
  int16_t logpixels_x, logpixels_y;
  fix16 device_x, device_y;  // LOGPIXELS * 65536 / 2540
  fix16 world_x, world_y;    // 2540 * 65536 / LOGPIXELS
};
extern gfx_scale gfx_screen_scale;
// Fills a scale from a device's LOGPIXELSX and LOGPIXELSY.
void gfx_scale_from_logpixels(gfx_scale *s, int logpixels_x, int logpixels_y);

// Static state: the desktop frame's context, the window context holding a
// device context.
extern int32_t gfx_desktop_dc;
extern int32_t gfx_attached_dc;

// ---- Call points of the framework -----------------------------------------------
// The framework fills these when it starts; until then window contexts are
// plain windows (black on white, opaque) and the desktop frame's context
// maps by the screen scales with world y up from the screen's bottom.

// The kind of the framework window (2 dialog and 4 palette dialog choose
// the window colours); 0 when unknown.
extern int16_t (*gfx_framework_window_kind)(HWND hwnd);
// The desktop frame window (its context measures the whole screen).
extern HWND gfx_desktop_frame_window;
// World units of the desktop to screen pixels and back.
extern void (*gfx_world_to_screen)(const geo_point *world, int16_t *x, int16_t *y);
extern void (*gfx_screen_to_world)(int16_t x, int16_t y, geo_point *world);

// ---- Call points of the printer side --------------------------------------------
// Filled with the printer side's functions (base/prn.h); tests put
// stand-ins here.

// Whether the printer of the record is still listed in WIN.INI with its
// driver and port (1) or not (0): prn_record_listed.
extern int16_t (*gfx_printer_listed)(int32_t printer);
// A device context (output 1) or information context (output 0) of the
// printer, refreshing the record's page size (and reading its fonts the
// first time); 0 when it cannot be had: prn_create_dc.
extern HDC (*gfx_printer_create_dc)(int32_t printer, int16_t output);
// Shows printer message id with the device name (icon 1 stop, 2
// exclamation): prn_message.
extern void (*gfx_printer_message)(int16_t id, const char *device, int16_t icon);
// The abort procedure given to printer contexts (SETABORTPROC): PRINTPROC
// from gfx_fonts_init to gfx_fonts_term, else null.
extern ABORTPROC gfx_abort_proc;
// The context whose page is being ejected (set by prn_page_end while it
// sends NEWFRAME), 0 otherwise.
extern gfx_dc *gfx_printing_dc;

// ---- Opening and closing ---------------------------------------------------------

// Opens a context of the kind on the source; *handle receives it. Printer
// contexts (source: a prn_job *) start the job's document; information
// contexts (source: a printer record handle) measure for the printer. Both
// map the printer's page (its size in world units, its resolution).
// Raises GFX_ERR_BAD_KIND for an unknown kind, GFX_ERR_PRINTER when a
// device cannot be set up (for a printer context after its message: 101
// the printer is no longer listed, 100 no device context or the document
// could not start, 103 the page size changed; nothing left allocated, the
// record's page size as it was), and the memory manager's errors.
void gfx_dc_open(int32_t *handle, int16_t kind, uintptr_t source);
// Closes the context (a metafile context writes its picture into the
// request; a printer context ends its document unless it was aborted),
// frees it and all pushed copies, and sets *handle to 0.
void gfx_dc_close(int32_t *handle);
void gfx_dc_kind(int32_t handle, int16_t *kind);

// ---- Window, viewport, clip -------------------------------------------------------

void gfx_get_window(int32_t handle, geo_rect *r);
void gfx_get_viewport(int32_t handle, geo_rect *r);
void gfx_get_clip(int32_t handle, geo_rect *r);
// The world area shown; resets the clip to it. Ignored on metafiles.
void gfx_set_window(int32_t handle, const geo_rect *r);
// Where the window is shown; the clip stays. Ignored on metafiles.
void gfx_set_viewport(int32_t handle, const geo_rect *r);
// The clip rectangle; null means the window.
void gfx_set_clip(int32_t handle, const geo_rect *r);

// ---- State stack -----------------------------------------------------------------

// Saves the whole state; the change mask starts again from 0.
void gfx_push_state(int32_t handle);
// Restores the groups changed since the last push by their setters, in
// group order, then the mask of before the push. GFX_ERR_NOT_PUSHED with
// nothing pushed (the context unchanged).
void gfx_pop_state(int32_t handle);

// ---- Mapping ----------------------------------------------------------------------

void gfx_point_to_device(const gfx_dc *dc, const geo_point *p, int16_t *x, int16_t *y);
void gfx_point_from_device(const gfx_dc *dc, geo_point *p, int16_t x, int16_t y);
void gfx_rect_to_device(const gfx_dc *dc, const geo_rect *r, RECT *out);
void gfx_rect_from_device(const gfx_dc *dc, geo_rect *r, const RECT *in);
// size * zoom, size * inverse zoom.
void gfx_size_zoom(int32_t handle, geo_point *size);
void gfx_size_unzoom(int32_t handle, geo_point *size);
// The size snapped to whole device pixels at the current zoom.
void gfx_round_to_device(int32_t handle, geo_point *size);
// The world rectangle of half-size (zoomed world units) around p, snapped
// to device pixels.
void gfx_box_around_point(int32_t handle, const geo_point *half, const geo_point *p,
                          geo_rect *out);
// World points of the context to world units of the desktop and back.
void gfx_point_to_desktop(int32_t handle, geo_point *p);
void gfx_point_from_desktop(int32_t handle, geo_point *p);
void gfx_rect_to_desktop(int32_t handle, geo_rect *r);
void gfx_rect_from_desktop(int32_t handle, geo_rect *r);

// ---- Device objects ---------------------------------------------------------------

// Applies the clip, creates and selects the pen, brush and font of the
// state, sets the draw mode, colours, back mode and text alignment 0.
void gfx_dc_realize(gfx_dc *dc);
// Selects the objects of before the realisation back and deletes the own.
void gfx_dc_unrealize(gfx_dc *dc);
// Selects rect (intersected with the window) as the device's clip region.
void gfx_dc_apply_clip(gfx_dc *dc, const geo_rect *r);
// The attach rule: the window context handle (0: none) holds the one
// window device context; the one attached before gives it back. A context
// that holds a device context of its own taking (a document window's) has
// its objects let go and that device context given back first.
void fw_select_context(int32_t handle);

// ---- Internal helpers of the graphics files ----------------------------------------

// Locks a context (pinned) for the duration of a scope.
struct gfx_dc_lock {
  explicit gfx_dc_lock(int32_t handle);
  ~gfx_dc_lock();
  gfx_dc_lock(const gfx_dc_lock &) = delete;
  gfx_dc_lock &operator=(const gfx_dc_lock &) = delete;
  gfx_dc *operator->() const { return dc; }
  int32_t handle;
  gfx_dc *dc;
};
// The COLORREF of a colour (the high byte of each channel).
COLORREF gfx_colorref(const gfx_color *c);
// The printer record of a printer or information context, else 0.
int32_t gfx_dc_printer(const gfx_dc *dc);
