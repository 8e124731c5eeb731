// Fonts of the drawing contexts: the font record, the standard fonts, the
// font side of the graphics start (the screen's scales), the LOGFONT of a
// font for a device, metrics in world units, and setting a font on a
// context with the cheap switch back to the previous one.
//
// The font lists, the chooser's choices and the text operations join this
// header with the rest of the font side; until then gfx_fonts_init fills
// only the screen scales and the standard fonts' faces.
#pragma once

#include <cstdint>

#include "base/fix.h"
#include "platform/gdi.h"

struct gfx_dc;

// A font with its metrics for the device it was last set on; always copied
// whole. Face, size and style identify it; the rest are metrics in world
// units. Packed to its 58 bytes: the record is kept in stored values.
#pragma pack(push, 2)
struct gfx_font {
  char face[32];        // NUL-terminated
  int16_t size;         // points
  uint16_t style;       // GFX_FONT_ bits
  int32_t ascent;
  int32_t descent;
  int32_t extra;        // extra line spacing
  int32_t max_width;    // widest character
  int32_t line_height;  // ascent + descent + extra
  int16_t oem;          // 1: the realised font uses the OEM character set
};
#pragma pack(pop)
static_assert(sizeof(gfx_font) == 58, "gfx_font is 58 bytes");

constexpr uint16_t GFX_FONT_ITALIC = 0x01;
constexpr uint16_t GFX_FONT_BOLD = 0x02;
constexpr uint16_t GFX_FONT_UNDERLINE = 0x04;
constexpr uint16_t GFX_FONT_OUTLINE = 0x08;  // kept, no effect on output
constexpr uint16_t GFX_FONT_SHADOW = 0x10;   // kept, no effect on output
constexpr uint16_t GFX_FONT_STRIKEOUT = 0x80;

// The standard fonts: "Helv" 8 points (the first, third and fourth "Arial"
// on Windows 3.10 and later, from gfx_fonts_init).
extern gfx_font gfx_font_default;  // initial font of every context
extern gfx_font gfx_font_item;     // multi-line edit controls of dialogs
extern gfx_font gfx_font_bold;     // framework message boxes, popups (bold)
extern gfx_font gfx_font_report;   // default font of reports

// The font side of the graphics start: the screen's resolution into
// gfx_screen_scale and the faces of the standard fonts. Safe to call again.
void gfx_fonts_init();
void gfx_fonts_term();

// The LOGFONT of font for a device whose device scale y (pixels per world
// unit) is s: the font as tall in world units as on the screen. printer is
// the printer record handle or 0 (its font list joins the character-set
// lookup with the printer side).
void gfx_font_logfont(const gfx_font *font, int32_t printer, fix16 s, LOGFONT *out);

// The metrics of the font selected in dc, in world units by the scales wx,
// wy (world units per pixel), into font.
void gfx_font_metrics(HDC dc, fix16 wx, fix16 wy, gfx_font *font);

// The context's current font with its metrics.
void gfx_get_font(int32_t handle, gfx_font *font);
// Makes font (face, size, style) the context's current font: the current
// one again changes nothing; the previous one swaps back without a new GDI
// font; another is realised at once and measured. font receives the record
// with its metrics. Sets change-mask group 9 unless the font is the current
// one.
void gfx_set_font(int32_t handle, gfx_font *font);
// Makes the context's current font the one selected in its device context;
// a context without one is attached first (window contexts).
void gfx_dc_select_font(int32_t handle);
// The same on an attached context's record: creates and selects the
// current font unless the font byte says it is selected already.
void gfx_dc_select_current_font(gfx_dc *dc);
