// The rectangle functions of USER that draw through a DC: InvertRect and
// DrawFocusRect (both exclusive-or drawing, so that a second call takes
// the mark away again).
#include <algorithm>
#include <vector>

#include "platform/gdi_internal.h"
#include "platform/user.h"

namespace {

// The device rectangle of a logical one (right and bottom exclusive).
QRect device_rect(const pf::gdi_dc *dc, const RECT *r) {
  QPoint a = pf::lp_to_dp(dc->st, r->left, r->top), b = pf::lp_to_dp(dc->st, r->right, r->bottom);
  return QRect(QPoint(std::min(a.x(), b.x()), std::min(a.y(), b.y())),
               QPoint(std::max(a.x(), b.x()) - 1, std::max(a.y(), b.y()) - 1));
}

// Inverts the pixels of box that keep(x, y) selects (box coordinates).
template <class F>
BOOL invert(HDC h, const RECT *r, F keep) {
  pf::gdi_dc *dc = pf::gdi_dc_of(h);
  if (!dc || !r) return FALSE;
  if (!pf::dc_image(dc)) return FALSE;  // a metafile or information DC
  QRect box = device_rect(dc, r);
  if (box.isEmpty()) return TRUE;
  std::vector<uint8_t> bits(size_t(box.width()) * size_t(box.height()), 0);
  for (int y = 0; y < box.height(); ++y)
    for (int x = 0; x < box.width(); ++x) bits[size_t(y) * size_t(box.width()) + size_t(x)] = keep(x, y, box) ? 1 : 0;
  pf::raster_apply(dc, box, bits, RGB(0, 0, 0), R2_NOT);
  return TRUE;
}

}  // namespace

BOOL InvertRect(HDC dc, const RECT *r) {
  return invert(dc, r, [](int, int, const QRect &) { return true; });
}

BOOL DrawFocusRect(HDC dc, const RECT *r) {
  // A dotted frame one pixel wide: every other pixel along the edges,
  // counted from the top-left corner.
  return invert(dc, r, [](int x, int y, const QRect &b) {
    bool edge = x == 0 || y == 0 || x == b.width() - 1 || y == b.height() - 1;
    return edge && (x + y) % 2 == 0;
  });
}
