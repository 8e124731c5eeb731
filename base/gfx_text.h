// Text through drawing contexts: drawing at the current position (the
// baseline), measuring in world units, fitting a width with three break
// rules, drawing with an ellipsis, one wrapped line, and word-wrapped text
// boxes. Fonts are never zoomed: widths come in the font's (unzoomed) world
// units unless a call converts them.
#pragma once

#include <cstdint>

#include "base/geo.h"
#include "base/gfx_font.h"
#include "base/mm.h"

// Longest text converted for an OEM font; longer texts are cut.
constexpr int16_t GFX_TEXT_OEM_MAX = 241;

// Break rules of gfx_text_fit.
enum gfx_fit_mode : int16_t {
  GFX_FIT_CHARS = 0,   // any character
  GFX_FIT_BEFORE = 1,  // before the word that does not fit, trailing spaces kept
  GFX_FIT_AFTER = 2,   // after the last whole word, spaces dropped
};

// Flags of gfx_text_measure, gfx_text_line and gfx_text_box.
constexpr int16_t GFX_TEXT_LABEL = 1;   // text box: one-line label
constexpr int16_t GFX_TEXT_ZOOMED = 2;  // sizes in the context's zoomed world; box: draw
constexpr int16_t GFX_TEXT_SIZE = 4;    // label: only the text's size into the rectangle

// White space for the break rules: space, tab, LF, VT, FF, CR.
bool gfx_text_is_space(char c);

// Draws n characters with the context's font, the current position being
// the start of the baseline, and moves the position to the text's end.
// Raises GFX_ERR_NO_DEVICE when a context has no device context even after
// attaching.
void gfx_text_out(int32_t handle, const char *text, int16_t n);
// Width of n characters (one pixel more than the device's extent, in world
// units) and the font's line height. A metafile context measures on the
// desktop's context with the same font.
void gfx_text_extent(int32_t handle, const char *text, int16_t n, int32_t *width,
                     int32_t *height);
// gfx_text_extent into size, converted to the zoomed world with
// GFX_TEXT_ZOOMED.
void gfx_text_measure(int32_t handle, const char *text, int16_t n, geo_point *size, int16_t flags);
// The number of leading characters whose extent is at most width, broken
// by mode (gfx_fit_mode). A mode that finds no break gives the character
// count of mode 0 (a word longer than the width is cut anywhere).
int16_t gfx_text_fit(int32_t handle, const char *text, int16_t n, int32_t width, int16_t mode);
// Draws the text, or when it is wider than max_width as much of it as fits
// followed by "..."; nothing when even "..." does not fit.
void gfx_text_out_ellipsis(int32_t handle, const char *text, int16_t n, int32_t max_width);
// One wrapped line of the NUL-terminated text from start within width
// (zoomed world with GFX_TEXT_ZOOMED): returns the end index (at least one
// character further) and its width in line_width.
int16_t gfx_text_line(int32_t handle, const char *text, int32_t width, int16_t start,
                      int32_t *line_width, int16_t flags);
// Lays out (and with GFX_TEXT_ZOOMED draws) the NUL-terminated text
// word-wrapped in rect from y = rect y_max down; font must be the context's
// current font (its ascent and line height are used). align 0 centres, 1
// starts at x_min, 2 ends at x_max (lines after the first indented 2 mm);
// other values lay out nothing. y receives the top of the next line. With
// GFX_TEXT_LABEL the text is one label: rect is widened to the text when
// narrower and grown by half the text height on both sides (y receives its
// new y_min); with GFX_TEXT_SIZE as well rect becomes {0, 0, width, height}.
void gfx_text_box(int32_t handle, geo_rect *rect, const char *text, const gfx_font *font,
                  int32_t *y, int16_t flags, int16_t align);
// The text box for alignments 0 and 1 (others lay out nothing), with the
// metrics always in the zoomed world, drawing the count characters from
// index first in the font's face and size with other_style; the context's
// font is font again afterwards.
void gfx_text_box_marked(int32_t handle, geo_rect *rect, const char *text, const gfx_font *font,
                         int32_t *y, int16_t first, int16_t count, uint16_t other_style,
                         int16_t flags, int16_t align);

// Draws the NUL-terminated text of the memory handle text (paragraphs
// separated by the line-break text) in rect: the rectangle filled with the
// back colour and clipped, each paragraph wrapped before the word that
// does not fit, lines from the top down until one would start below
// y_min. The context's state is the same afterwards.
void gfx_text_block(int32_t handle, mm_handle text, const gfx_font *font, const geo_rect *rect);
// The size of the block's paragraphs, each measured as one line: out is
// {0, 0, widest paragraph, sum of line heights}. No wrapping and no zoom.
// The context's font is the same afterwards.
void gfx_text_block_extent(int32_t handle, mm_handle text, const gfx_font *font, geo_rect *out);
