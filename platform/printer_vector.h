// The vector page of a PDF or print-service printer DC: beside the page
// image, the DC keeps each drawing call of the page as a shape, a run of
// text or an image in device pixels with the state it was drawn in (pen,
// brush, background, clip), and NEWFRAME paints those onto the device as
// vector drawing and real text. A page that used what a vector page cannot
// show falls back to the page image, for that page only: a draw mode other
// than R2_COPYPEN, a hatched brush, a blit other than SRCCOPY, a pattern
// blit other than PATCOPY, BLACKNESS or WHITENESS.
#pragma once

#include <QBrush>
#include <QColor>
#include <QGlyphRun>
#include <QImage>
#include <QPainterPath>
#include <QPen>
#include <QRegion>

#include <vector>

#include "platform/gdi_internal.h"

namespace pf {

struct font_instance;

struct vector_op {
  enum kind_t { SHAPE, TEXT, IMAGE } kind = SHAPE;
  QRegion clip;  // device pixels
  // SHAPE: the fill, then the stroke's gaps (OPAQUE dashed pens), then the stroke.
  bool has_fill = false, has_gaps = false, has_stroke = false;
  QPainterPath fill, stroke;
  QBrush brush;
  QPen gap_pen, pen;
  // TEXT: an opaque cell, the glyphs at the cell's top-left, the lines.
  bool opaque = false;
  QRectF cell;
  QColor back, color;
  QGlyphRun run;
  QPointF at;
  std::vector<QRectF> lines;
  // IMAGE.
  QImage image;
  QRectF target;
};

struct vector_page {
  std::vector<vector_op> ops;
  bool raster = false;  // the page needs its image
  void clear() {
    ops.clear();
    raster = false;
  }
};

// The vector page the DC records, null when it records none (other DCs,
// information contexts, the capture printer).
vector_page *dc_vector_page(gdi_dc *dc);
vector_page *printer_vector_page(printer_device *p);

// The notes of the drawing calls, in device pixels of the DC.
// A path filled with the DC's brush (fill may be null) and stroked with its
// pen (stroke may be null; closed for shapes).
void vector_note_shape(gdi_dc *dc, const QPainterPath *fill, const QPainterPath *stroke);
// A rectangle or region painted with a brush and a draw mode (FillRect,
// PatBlt, SetPixel's colour as a solid brush).
void vector_note_fill(gdi_dc *dc, const QRegion &area, const LOGBRUSH &brush, int rop2);
// Text at the top-left of its cell (x, y), width pixels wide.
void vector_note_text(gdi_dc *dc, const font_instance *f, int x, int y, const char *text, int count,
                      int width);
// An image (the source pixels as they are painted) stretched over target.
void vector_note_image(gdi_dc *dc, const QImage &image, const QRect &target, bool mirror_x,
                       bool mirror_y, DWORD rop);
// Something a vector page cannot show.
void vector_note_raster(gdi_dc *dc);

// Paints the page's ops with painter, whose coordinates are device pixels
// of the page.
void vector_page_play(const vector_page &page, QPainter &painter);

}  // namespace pf
