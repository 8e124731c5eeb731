// Declarations shared between the GDI's own files (and the seam through
// which USER creates window DCs); not for the system.
#pragma once

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QRegion>

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "platform/gdi.h"

namespace pf {

// ---- Objects -------------------------------------------------------------------

enum gdi_type { GDI_PEN = 1, GDI_BRUSH = 2, GDI_FONT = 6, GDI_BITMAP = 7, GDI_REGION = 8 };

struct gdi_object {
  gdi_type type;
  LOGPEN pen{};                   // GDI_PEN
  LOGBRUSH brush{};               // GDI_BRUSH
  LOGFONT font{};                 // GDI_FONT
  std::unique_ptr<QImage> image;  // GDI_BITMAP: 32-bit pixels
  bool mono = false;              // GDI_BITMAP: created with 1 bit per pixel
  QRegion region;                 // GDI_REGION: device pixels
  int selected = 0;               // number of DCs (and saved states) holding it
  HDC bitmap_dc = 0;              // GDI_BITMAP: the memory DC it is selected in
  bool permanent = false;         // the memory DCs' shared 1 x 1 bitmap
};

// Counts a selection of h in a DC (or in a saved state of one), or its end.
void gdi_hold(HGDIOBJ h, int delta);
// The shared 1 x 1 bitmap that memory DCs hold until a bitmap is selected.
HBITMAP default_bitmap();
// A device-independent bitmap (BITMAPINFOHEADER, colour table, then the
// bits unless bits is given) as 32-bit pixels; a null image when the header
// is not one of 1, 4, 8, 24 or 32 bits uncompressed.
QImage dib_to_image(const uint8_t *info, size_t size, const uint8_t *bits = nullptr);
// The pixels as a 24-bit DIB: header, no colour table, bottom-up rows.
std::vector<uint8_t> image_to_dib(const QImage &img);

// A new bitmap holding the system bitmap id (OBM_...), 0 for another id.
HBITMAP system_bitmap(int id);

// The object of h, or null (0, freed, or of another type when type != 0).
gdi_object *gdi_obj(HGDIOBJ h, int type = 0);

// ---- Device contexts -------------------------------------------------------------

enum dc_kind { DC_MEMORY, DC_WINDOW, DC_INFO, DC_METAFILE, DC_PRINTER };

// A printer device behind a printer DC (DC_PRINTER) or a printer's
// information context (DC_INFO with a printer); printer.cpp.
struct printer_device;

// The part of a DC that SaveDC keeps and RestoreDC puts back.
struct dc_state {
  HPEN pen;
  HBRUSH brush;
  HFONT font;
  HBITMAP bitmap;  // memory DCs: the selected bitmap (default_bitmap() at first)
  int rop2 = R2_COPYPEN;
  COLORREF text_color = RGB(0, 0, 0);
  COLORREF bk_color = RGB(255, 255, 255);
  int bk_mode = OPAQUE;
  UINT text_align = 0;
  int poly_fill = ALTERNATE;
  bool has_clip = false;
  QRegion clip;  // device pixels (relative to the DC's origin) when has_clip
  int map_mode = MM_TEXT;
  QPoint window_org, window_ext{1, 1}, viewport_org, viewport_ext{1, 1};
  QPoint pos;  // logical
};

// The recording of a metafile DC.
struct mf_recorder {
  std::vector<uint16_t> words;        // the records, without header and end
  std::map<HGDIOBJ, int> object_slots;       // objects created in the metafile, by slot
  std::vector<bool> used;             // object_slots in use
  uint32_t max_record = 3;            // words of the largest record
};

// A device context. Every DC that shows pixels draws into a QImage (the
// rasteriser needs the bits for the ROP2 modes); a device that is another
// QPaintDevice (a PDF page, a printer) gets a page image at its resolution
// as its target, which is painted onto the device when the page ends. The
// kind table below is where such devices join.
struct gdi_dc {
  dc_kind kind;
  dc_state st;
  std::vector<dc_state> saved;  // SaveDC levels, oldest first
  // Pixels: memory DCs draw into their bitmap (own_bitmap until one is
  // selected); window DCs into the buffer they were made over.
  QImage *target = nullptr;  // window DCs
  QPoint origin;             // device (0, 0) in target pixels
  QRegion base_clip;         // window DCs: the visible part, target pixels
  std::unique_ptr<mf_recorder> recorder;  // metafile DCs
  std::shared_ptr<printer_device> printer;  // printer DCs and their information contexts
};

gdi_dc *gdi_dc_of(HDC h);
// A new DC of the kind with the default objects and state; and its removal
// (the objects it holds are let go).
HDC pf_gdi_new_dc(dc_kind kind);
void pf_gdi_free_dc(HDC h);

// The image a DC draws into, or null (information and metafile DCs).
QImage *dc_image(gdi_dc *dc);
// Where drawing may set pixels, in target pixels: the target's rectangle,
// the window part and the selected clip.
QRegion dc_device_clip(gdi_dc *dc);

// A DC drawing into image: device (0, 0) lies at origin and only pixels in
// clip (image pixels) are drawn. The image must outlive the DC. USER makes
// the DCs of GetDC and BeginPaint with it; pf_gdi_dc_retarget moves a kept
// DC (CS_OWNDC) to a new place, pf_gdi_dc_release deletes it.
HDC pf_gdi_dc_over_image(QImage *image, QPoint origin, const QRegion &clip);
void pf_gdi_dc_retarget(HDC dc, QImage *image, QPoint origin, const QRegion &clip);
void pf_gdi_dc_release(HDC dc);

// Logical to device coordinates of the DC (rounded), and lengths.
QPoint lp_to_dp(const dc_state &st, int x, int y);
QPoint dp_to_lp(const dc_state &st, int x, int y);
int lx_to_dx(const dc_state &st, int len);  // horizontal length, absolute
int ly_to_dy(const dc_state &st, int len);  // vertical length, absolute

// The screen's resolution and size.
int screen_dpi();
QSize screen_size();

// ---- Printers ----------------------------------------------------------------------

// A printer DC (output) or information context of driver and device, 0 when
// there is no such printer.
HDC printer_create_dc(LPCSTR driver, LPCSTR device, LPCSTR port, const void *devmode, bool output);
// The printer's page image (printer DCs), its device capability (a
// GetDeviceCaps index), its escapes, and its end (an unfinished document
// is aborted).
QImage *printer_page(printer_device *p);
int printer_caps(const printer_device *p, int index);
int printer_escape(HDC h, printer_device *p, int escape, int in_size, const void *in, void *out);
void printer_release(printer_device *p);

// ---- Fonts -----------------------------------------------------------------------

// One realised font: a face file at a pixel size.
struct font_instance;
// The font selected in the DC, realised for the DC's mapping.
const font_instance *dc_font(gdi_dc *dc);
// Lets go of every realised font (their Qt font engines): called before the
// application object ends; fonts are realised afresh under the next one.
void font_cache_release();
// Advances of the text (code page 1252) in device pixels.
int font_text_width(const font_instance *f, const char *text, int count);
int font_char_width(const font_instance *f, uint8_t c);
void font_metrics(const font_instance *f, TEXTMETRIC *tm);
// Draws the text with the top-left of its cell at device point (x, y) of the
// DC: glyphs in the text colour, the cell box (x, y, width, height) in the
// background colour first when opaque.
void font_draw_text(gdi_dc *dc, int x, int y, const char *text, int count, int width);

// ---- Raster ----------------------------------------------------------------------

// Applies rop2 with colour to every pixel of the mask (one byte per pixel of
// box, nonzero set) within the DC's clip; box is in device pixels.
void raster_apply(gdi_dc *dc, const QRect &box, const std::vector<uint8_t> &mask, COLORREF color,
                  int rop2);

// The pixels inside [x0, x1] x [y0, y1] (inclusive) with rounded corners
// of cw x ch pixels: the coverage of RoundRect and Ellipse.
bool in_round_box(int x, int y, int x0, int y0, int x1, int y1, int cw, int ch);
// The pixels of an elliptic or rounded region (l, t, r, b right and bottom
// exclusive) and of a polygon by its fill mode, as regions.
QRegion round_box_region(int l, int t, int r, int b, int cw, int ch);
QRegion polygon_region(const std::vector<QPoint> &pts, int mode);

// ---- Metafiles -------------------------------------------------------------------

// Recording: each call appends one record to the DC's metafile. Object
// selections and deletions record the object's creation the first time.
void mf_rec(gdi_dc *dc, uint16_t function, std::initializer_list<int16_t> params);
void mf_rec_select(gdi_dc *dc, HGDIOBJ obj);
void mf_rec_forget(HGDIOBJ obj);  // DeleteObject: the record in every recording
void mf_rec_end(gdi_dc *dc);       // the DC's recording stops (close or delete)
void mf_rec_poly(gdi_dc *dc, uint16_t function, const POINT *pts, int count);
void mf_rec_text(gdi_dc *dc, int x, int y, const char *text, int count);
void mf_rec_stretch_dib(gdi_dc *dc, int x, int y, int w, int h, const QImage &src, DWORD rop);

}  // namespace pf
