// Stock objects: GDI ids PF_STOCK_BASE + n, fixed from the start, and the table of
// GDI objects that holds them.
#include <cstring>

#include "platform/gdi.h"
#include "platform/gdi_internal.h"
#include "platform/handles.h"

namespace pf {

namespace {

// Builds the table of GDI objects with its stock brushes, pens, fonts and palette already in
// place. The first call of gdi_objects runs make_table, which stores what the small builders
// return under reserved ids. GetStockObject only computes an id from the index and touches no
// table. The object behind that id is found through gdi_objects.
std::unique_ptr<gdi_object> stock_brush(UINT style, COLORREF c) {
  auto o = std::make_unique<gdi_object>();
  o->type = GDI_BRUSH;
  o->brush = LOGBRUSH{style, c, 0};
  return o;
}

std::unique_ptr<gdi_object> stock_pen(UINT style, COLORREF c) {
  auto o = std::make_unique<gdi_object>();
  o->type = GDI_PEN;
  o->pen = LOGPEN{style, POINT{0, 0}, c};
  return o;
}

std::unique_ptr<gdi_object> stock_font(const char *face, int16_t height, int16_t weight,
                                       BYTE charset) {
  auto o = std::make_unique<gdi_object>();
  o->type = GDI_FONT;
  o->font.lfHeight = height;
  o->font.lfWeight = weight;
  o->font.lfCharSet = charset;
  // Copies at most LF_FACESIZE - 1 characters, so the last byte keeps the zero that make_unique
  // gave it and a long name still ends properly.
  std::strncpy(o->font.lfFaceName, face, LF_FACESIZE - 1);
  return o;
}

handle_table<gdi_object> make_table() {
  // The last stock id is the highest reserved one, so add gives out PF_STOCK_BASE +
  // PF_STOCK_OBJECT_COUNT first and remove refuses every id filled below.
  handle_table<gdi_object> t(PF_STOCK_BASE + PF_STOCK_OBJECT_COUNT - 1);
  t.set_reserved(PF_STOCK_BASE + WHITE_BRUSH, stock_brush(BS_SOLID, RGB(255, 255, 255)));
  t.set_reserved(PF_STOCK_BASE + LTGRAY_BRUSH, stock_brush(BS_SOLID, RGB(192, 192, 192)));
  t.set_reserved(PF_STOCK_BASE + GRAY_BRUSH, stock_brush(BS_SOLID, RGB(128, 128, 128)));
  t.set_reserved(PF_STOCK_BASE + DKGRAY_BRUSH, stock_brush(BS_SOLID, RGB(64, 64, 64)));
  t.set_reserved(PF_STOCK_BASE + BLACK_BRUSH, stock_brush(BS_SOLID, RGB(0, 0, 0)));
  t.set_reserved(PF_STOCK_BASE + NULL_BRUSH, stock_brush(BS_NULL, 0));
  t.set_reserved(PF_STOCK_BASE + WHITE_PEN, stock_pen(PS_SOLID, RGB(255, 255, 255)));
  t.set_reserved(PF_STOCK_BASE + BLACK_PEN, stock_pen(PS_SOLID, RGB(0, 0, 0)));
  t.set_reserved(PF_STOCK_BASE + NULL_PEN, stock_pen(PS_NULL, 0));
  t.set_reserved(PF_STOCK_BASE + OEM_FIXED_FONT, stock_font("Terminal", 12, FW_NORMAL, OEM_CHARSET));
  t.set_reserved(PF_STOCK_BASE + ANSI_FIXED_FONT, stock_font("Courier", 13, FW_NORMAL, ANSI_CHARSET));
  t.set_reserved(PF_STOCK_BASE + ANSI_VAR_FONT, stock_font("Helv", 13, FW_NORMAL, ANSI_CHARSET));
  t.set_reserved(PF_STOCK_BASE + SYSTEM_FONT, stock_font("System", 16, FW_BOLD, ANSI_CHARSET));
  t.set_reserved(PF_STOCK_BASE + DEVICE_DEFAULT_FONT, stock_font("System", 16, FW_BOLD, ANSI_CHARSET));
  auto palette = std::make_unique<gdi_object>();
  palette->type = gdi_type(9);
  t.set_reserved(PF_STOCK_BASE + DEFAULT_PALETTE, std::move(palette));
  t.set_reserved(PF_STOCK_BASE + SYSTEM_FIXED_FONT, stock_font("Courier", 16, FW_NORMAL, ANSI_CHARSET));
  return t;
}

}  // namespace

handle_table<gdi_object> &gdi_objects() {
  // Built on first use and then shared by all callers, so the stock objects exist before any id is
  // added.
  static handle_table<gdi_object> table = make_table();
  return table;
}

}  // namespace pf

HGDIOBJ GetStockObject(int object) {
  // Index 9 lies inside the range but make_table puts no object there, so it yields 0 like an
  // index out of range.
  if (object < 0 || object >= PF_STOCK_OBJECT_COUNT || object == 9) return 0;
  return HGDIOBJ(PF_STOCK_BASE + object);
}
