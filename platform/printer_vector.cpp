// The vector page of printer DCs: the notes the primitives leave (shapes,
// fills, images; text in gdi_fonts.cpp) and their painting onto the
// device at NEWFRAME (see printer_vector.h).
#include "platform/printer_vector.h"

#include <QPainter>

#include <algorithm>

namespace pf {

namespace {

// Records a printer page's drawing calls as vector ops and later replays them through a QPainter.
// The shape, fill and image notes do nothing when the DC has no vector page or the page is already
// marked raster; otherwise they append one op with its own copy of paint, path or image, and clip,
// so later changes to the DC do not reach it. A call that cannot be expressed sets the raster
// flag, which stops further recording here. Playback follows the order of recording, so later ops
// cover earlier ones.
QColor qcolor(COLORREF c) { return QColor(GetRValue(c), GetGValue(c), GetBValue(c)); }

// The brush as Qt paints it, or false when a vector page cannot show it.
bool qbrush_of(const LOGBRUSH &b, QBrush *out) {
  if (b.lbStyle != BS_SOLID) return false;  // hatches are aligned on device pixels
  *out = QBrush(qcolor(b.lbColor));
  return true;
}

// The DC's pen as Qt strokes it (with the gaps of a dashed pen in OPAQUE
// mode); false for the null pen.
bool qpen_of(gdi_dc *dc, QPen *pen, QPen *gaps, bool *has_gaps) {
  *has_gaps = false;
  gdi_object *p = gdi_obj(dc->st.pen, GDI_PEN);
  if (!p || p->pen.lopnStyle == PS_NULL) return false;
  // At least 1, since Qt takes a width of 0 as a cosmetic pen that ignores the painter's scale.
  int w = std::max(1, lx_to_dx(dc->st, p->pen.lopnWidth.x));
  *pen = QPen(qcolor(p->pen.lopnColor), w, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
  // Only one-pixel pens are dashed; a wider pen is stroked solid whatever its style, as GDI does.
  if (w != 1) return true;
  QList<qreal> dashes;
  switch (p->pen.lopnStyle) {
    case PS_DASH: dashes = {18, 6}; break;
    case PS_DOT: dashes = {3, 3}; break;
    case PS_DASHDOT: dashes = {9, 6, 3, 6}; break;
    case PS_DASHDOTDOT: dashes = {9, 3, 3, 3, 3, 3}; break;
    default: return true;
  }
  // Qt counts dashes in pen widths, and w is 1 here, so the numbers are pixels: PS_DASHDOT repeats
  // every 9 + 6 + 3 + 6 = 24.
  pen->setDashPattern(dashes);
  if (dc->st.bk_mode == OPAQUE) {
    *gaps = QPen(qcolor(dc->st.bk_color), w, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    *has_gaps = true;
  }
  return true;
}

}  // namespace

vector_page *dc_vector_page(gdi_dc *dc) {
  return dc && dc->kind == DC_PRINTER ? printer_vector_page(dc->printer.get()) : nullptr;
}

void vector_note_raster(gdi_dc *dc) {
  if (vector_page *v = dc_vector_page(dc)) v->raster = true;
}

void vector_note_shape(gdi_dc *dc, const QPainterPath *fill, const QPainterPath *stroke) {
  vector_page *v = dc_vector_page(dc);
  if (!v || v->raster) return;
  vector_op op;
  if (fill) {
    gdi_object *b = gdi_obj(dc->st.brush, GDI_BRUSH);
    // A null brush only leaves the inside unpainted; the outline below may still be recorded.
    if (b && b->brush.lbStyle != BS_NULL) {
      if (!qbrush_of(b->brush, &op.brush)) return vector_note_raster(dc);
      op.has_fill = true;
      op.fill = *fill;
      op.fill.setFillRule(dc->st.poly_fill == WINDING ? Qt::WindingFill : Qt::OddEvenFill);
    }
  }
  if (stroke && qpen_of(dc, &op.pen, &op.gap_pen, &op.has_gaps)) {
    op.has_stroke = true;
    op.stroke = *stroke;
  }
  if (!op.has_fill && !op.has_stroke) return;
  // Tested after the empty case, so a call with null brush and null pen does not cost the page its
  // vector form, whatever the draw mode.
  if (dc->st.rop2 != R2_COPYPEN) return vector_note_raster(dc);
  op.clip = dc_device_clip(dc).translated(-dc->origin);
  v->ops.push_back(std::move(op));
}

void vector_note_fill(gdi_dc *dc, const QRegion &area, const LOGBRUSH &brush, int rop2) {
  vector_page *v = dc_vector_page(dc);
  if (!v || v->raster) return;
  vector_op op;
  // These two modes ignore the brush, so even a hatched one stays vector here.
  if (rop2 == R2_BLACK || rop2 == R2_WHITE) {
    op.brush = QBrush(rop2 == R2_BLACK ? Qt::black : Qt::white);
  } else if (rop2 != R2_COPYPEN || !qbrush_of(brush, &op.brush)) {
    return vector_note_raster(dc);
  }
  op.has_fill = true;
  op.fill.addRegion(area);
  op.clip = dc_device_clip(dc).translated(-dc->origin);
  v->ops.push_back(std::move(op));
}

void vector_note_image(gdi_dc *dc, const QImage &image, const QRect &target, bool mirror_x,
                       bool mirror_y, DWORD rop) {
  vector_page *v = dc_vector_page(dc);
  if (!v || v->raster) return;
  if (rop != SRCCOPY) return vector_note_raster(dc);
  vector_op op;
  op.kind = vector_op::IMAGE;
  op.image = image.mirrored(mirror_x, mirror_y);
  op.target = QRectF(target);
  op.clip = dc_device_clip(dc).translated(-dc->origin);
  v->ops.push_back(std::move(op));
}

void vector_page_play(const vector_page &page, QPainter &p) {
  for (const vector_op &op : page.ops) {
    // Each op sets its own clip and perhaps a pen; save and restore keep them from reaching the
    // next op or the caller.
    p.save();
    p.setClipRegion(op.clip);
    switch (op.kind) {
      case vector_op::SHAPE:
        if (op.has_fill) p.fillPath(op.fill, op.brush);
        if (op.has_gaps) p.strokePath(op.stroke, op.gap_pen);
        if (op.has_stroke) p.strokePath(op.stroke, op.pen);
        break;
      case vector_op::TEXT:
        if (op.opaque) p.fillRect(op.cell, op.back);
        p.setPen(op.color);
        p.drawGlyphRun(op.at, op.run);
        for (const QRectF &l : op.lines) p.fillRect(l, op.color);
        break;
      case vector_op::IMAGE:
        p.drawImage(op.target, op.image);
        break;
    }
    p.restore();
  }
}

}  // namespace pf
