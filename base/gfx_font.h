// Fonts of the drawing contexts: the font record, the standard fonts, the
// font side of the graphics start (the screen's scales), the LOGFONT of a
// font for a device, metrics in world units, and setting a font on a
// context with the cheap switch back to the previous one.
//
// The device font lists live in gfx_font_list.cpp; the text operations
// built on these fonts are in gfx_text.h.
#pragma once

#include <cstdint>

#include "base/fix.h"
#include "base/mm.h"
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

// ---- Font lists ---------------------------------------------------------------
// A font list is a memory handle: int16 count, then per face an entry of
// GFX_FONT_LIST_ENTRY bytes followed by its n int16 sizes (points,
// ascending, raster faces only, at most 20). Faces in enumeration order
// with TrueType faces first; symbol faces are left out.
struct gfx_font_list_entry {
  char face[32];
  uint16_t flags;  // bit 0: the face has no ANSI-character-set variant
  int16_t count;   // number of sizes that follow
};
static_assert(sizeof(gfx_font_list_entry) == 36, "a font list entry is 36 bytes");
constexpr uint32_t GFX_FONT_LIST_ENTRY = 36;
constexpr uint16_t GFX_FONT_LIST_NO_ANSI = 0x01;

// The screen's font list (built by gfx_fonts_init, 0 before).
extern mm_handle gfx_screen_font_list;
// gfx_non_ansi_system_font (base/gfx.h) is set by gfx_fonts_init when the
// screen's system font is not ANSI.

// The faces and raster sizes dc offers, in a new handle the caller frees.
// In printer mode the faces the screen list has are left out and every
// raster size counts (not only those digitised at the device's resolution).
mm_handle gfx_font_list_build(HDC dc, int16_t printer_mode);
// The enumeration callback of gfx_font_list_build; always continues.
int FONTPROC(const LOGFONT *lf, const TEXTMETRIC *tm, int font_type, LPARAM data);
// The entry after e (the first with e null), null at the end; sizes (when
// not null) receives its sizes. Valid until the list is changed or freed or
// the memory manager allocates.
const gfx_font_list_entry *gfx_font_list_next(mm_handle list, const gfx_font_list_entry *e,
                                              const int16_t **sizes);
// The entry of the face (exact, case-sensitive name) in list (0 allowed),
// null when absent; flags (when not null) receives its flags.
const gfx_font_list_entry *gfx_font_list_find(mm_handle list, const char *face, uint16_t *flags);

// Whether the printer record's own font list (the faces the screen does
// not have; empty until read, and for records of the older layout) holds
// the face (exact name); flags (when not null) receives its flags.
bool gfx_printer_font_find(int32_t printer, const char *face, uint16_t *flags);

// An element of the font chooser's table.
struct gfx_font_choice {
  char face[32];
  int16_t printer_only;  // 1 for a face of the printer's own list
  int16_t size_count;    // number of sizes
  int32_t sizes;         // table of int16 point sizes, 0 when there are none
};
static_assert(sizeof(gfx_font_choice) == 40, "a font choice is 40 bytes");

// The chooser's faces in a new table (*out): the screen's faces, then those
// of the printer record's own list (printer 0: none), in list order, each
// with a new table of its sizes. Returns the number of choices; the caller
// destroys the size tables and the table.
int16_t gfx_font_choices(int32_t printer, mm_handle *out);

// The font side of the graphics start: the screen's resolution into
// gfx_screen_scale, the faces of the standard fonts (the system font's
// when it is not ANSI), the screen's font list and the default font's
// metrics. Safe to call again. gfx_fonts_term frees what it made.
void gfx_fonts_init();
void gfx_fonts_term();

// The LOGFONT of font for a device whose device scale y (pixels per world
// unit) is s: the font as tall in world units as on the screen. A face
// that the screen's font list marks as having no ANSI variant is asked for
// with OEM_CHARSET. printer is the printer record handle or 0: its own
// font list is looked up after the screen's.
void gfx_font_logfont(const gfx_font *font, int32_t printer, fix16 s, LOGFONT *out);

// The metrics of the font selected in dc, in world units by the scales wx,
// wy (world units per pixel), into font.
void gfx_font_metrics(HDC dc, fix16 wx, fix16 wy, gfx_font *font);

// Fills font from a face (copied, at most 31 characters) and a 32-bit
// size-and-style word: the size in the low word, the style in the high
// word; the metrics are zeroed.
void gfx_font_set(gfx_font *font, const char *face, int32_t size_and_style);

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
