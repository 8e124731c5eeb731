// Text through drawing contexts: output at the baseline, extents in world
// units, fitting with the interpolation search and its break rules, the
// ellipsis, wrapped lines and text boxes.
#include "base/gfx_text.h"

#include <algorithm>
#include <cstring>

#include "base/env.h"
#include "base/gfx.h"
#include "base/gfx_dc.h"
#include "base/gfx_draw.h"
#include "platform/user.h"

namespace {

// Saturates where a plain narrowing would wrap: 40000 gives 32767 and -40000 gives -32767, so
// -32768 never comes out.
int16_t clamp16(int32_t v) { return int16_t(std::clamp<int32_t>(v, -32767, 32767)); }

// The text as the device sees it: converted to the OEM code page (and cut
// to GFX_TEXT_OEM_MAX characters) for an OEM font.
struct device_text {
  // For an OEM font t points into this object's own buf, so the object must outlive every use of t
  // and must not be copied; for other fonts t is the caller's text itself.
  device_text(const gfx_font *font, const char *text, int16_t n) {
    if (n < 0) n = 0;
    if (font->oem) {
      // The cut has to come before the conversion, since buf holds no more than this: of 300
      // characters the first 241 are converted, measured and drawn.
      n = std::min(n, GFX_TEXT_OEM_MAX);
      AnsiToOemBuff(text, buf, UINT(n));
      text = buf;
    }
    t = text;
    count = n;
  }
  const char *t;
  int16_t count;
  char buf[GFX_TEXT_OEM_MAX];
};

// Pixel extent of already converted text in font as the desktop measures
// it: on the desktop frame's context, or the screen when there is none.
DWORD desktop_extent(const gfx_font *font, const char *t, int16_t n) {
  // The desktop context keeps the font set here. When it has no device, control falls through to
  // the screen path below.
  if (gfx_desktop_dc) {
    gfx_font f = *font;
    gfx_set_font(gfx_desktop_dc, &f);
    gfx_dc_select_font(gfx_desktop_dc);
    gfx_dc_lock d(gfx_desktop_dc);
    if (d->device) return GetTabbedTextExtent(d->device, t, n, 0, nullptr);
  }
  HDC screen = GetDC(0);
  LOGFONT lf;
  gfx_font_logfont(font, 0, gfx_screen_scale.device_y, &lf);
  HFONT hf = CreateFontIndirect(&lf);
  HGDIOBJ old = SelectObject(screen, hf);
  DWORD e = GetTabbedTextExtent(screen, t, n, 0, nullptr);
  // The old font goes back first, because GDI does not delete a font that is still selected in a
  // device context.
  SelectObject(screen, old);
  DeleteObject(hf);
  ReleaseDC(0, screen);
  return e;
}

// The context's font selected in its device context, which must exist.
void select_for_text(int32_t handle) {
  // The lock taken here ends on return, so callers lock the context again for their own work.
  gfx_dc_select_font(handle);
  gfx_dc_lock dc(handle);
  if (!dc->device) err_raise(GFX_ERR_NO_DEVICE);
}

int32_t prefix_width(int32_t handle, const char *text, int16_t n) {
  int32_t w, h;
  gfx_text_extent(handle, text, n, &w, &h);
  return w;
}

}  // namespace

bool gfx_text_is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

void gfx_text_out(int32_t handle, const char *text, int16_t n) {
  select_for_text(handle);
  gfx_dc_lock dc(handle);
  device_text dt(&dc->font, text, n);
  int16_t x, yb;
  // The position lies on the baseline, but the output calls take the top of the text. Device y
  // grows downward, so a baseline at 100 with a scaled ascent of 12 gives y = 88.
  gfx_point_to_device(dc.dc, &dc->position, &x, &yb);
  int y = yb - fix_mul(dc->font.ascent, dc->device_scale_y);
  int advance;
  // A metafile context cannot answer extent queries, so the advance is measured on the desktop
  // with the same font.
  if (dc->kind == GFX_KIND_METAFILE) {
    TextOut(dc->device, x, y, dt.t, dt.count);
    advance = LOWORD(desktop_extent(&dc->font, dt.t, dt.count));
  } else {
    // The background must be painted before the text, or it would cover it. The low word of an
    // extent is the width and the high word the height.
    if (dc->kind == GFX_KIND_PRINTER && dc->back_mode == 1) {
      DWORD e = GetTabbedTextExtent(dc->device, dt.t, dt.count, 0, nullptr);
      RECT r{x, y, x + LOWORD(e), y + HIWORD(e)};
      HBRUSH b = CreateSolidBrush(gfx_colorref(&dc->back_color));
      FillRect(dc->device, &r, b);
      DeleteObject(b);
    }
    // With no tab positions given, tabs expand to stops eight average character widths apart, the
    // same as in the extent calls, so drawing and measuring agree.
    advance = LOWORD(TabbedTextOut(dc->device, x, y, dt.t, dt.count, 0, nullptr, 0));
  }
  // Passing the unchanged yb keeps the position on the baseline, so a following call continues the
  // same line; the ellipsis and the marked runs rely on this.
  gfx_point_from_device(dc.dc, &dc->position, clamp16(x + advance), yb);
  dc->change_mask |= 1u << GFX_GROUP_POSITION;
}

void gfx_text_extent(int32_t handle, const char *text, int16_t n, int32_t *width,
                     int32_t *height) {
  int16_t kind;
  gfx_dc_kind(handle, &kind);
  if (kind == GFX_KIND_METAFILE) {
    gfx_font f;
    gfx_get_font(handle, &f);
    // Excluding handle itself keeps the call below from recursing forever when the desktop context
    // is a metafile.
    if (gfx_desktop_dc && gfx_desktop_dc != handle) {
      gfx_set_font(gfx_desktop_dc, &f);
      gfx_text_extent(gfx_desktop_dc, text, n, width, height);
      return;
    }
    device_text dt(&f, text, n);
    *width = fix_mul(LOWORD(desktop_extent(&f, dt.t, dt.count)) + 1, gfx_screen_scale.world_x);
    *height = f.line_height;
    return;
  }
  select_for_text(handle);
  gfx_dc_lock dc(handle);
  device_text dt(&dc->font, text, n);
  // The extra pixel added to the width means that an extent of 0 still counts as one pixel. The
  // extent's own height is ignored in favour of the font's line height.
  DWORD e = GetTabbedTextExtent(dc->device, dt.t, dt.count, 0, nullptr);
  *width = fix_mul(int32_t(LOWORD(e)) + 1, dc->world_scale_x);
  *height = dc->font.line_height;
}

void gfx_text_measure(int32_t handle, const char *text, int16_t n, geo_point *size, int16_t flags) {
  gfx_text_extent(handle, text, n, &size->x, &size->y);
  if (flags & GFX_TEXT_ZOOMED) gfx_size_unzoom(handle, size);
}

// Brackets the answer: the prefix of lo characters fits and the one of hi does not, and the gap
// closes until they are neighbours. Then mode moves the break to a word boundary. The result is 0
// when not even one character fits, so callers that loop must force progress themselves.
int16_t gfx_text_fit(int32_t handle, const char *text, int16_t n, int32_t width, int16_t mode) {
  if (n <= 0) return 0;
  int32_t w_hi = prefix_width(handle, text, n);
  if (w_hi <= width) return n;
  int16_t lo = 0, hi = n;
  int32_t w_lo = 0;
  if (gfx_non_ansi_system_font) {
    // Character by character, so that double-byte characters stay whole
    // (the code pages served are single-byte: a character is one byte).
    int16_t word_end = 0;
    const char *p = text;
    while (p < text + n) {
      const char *next = p + 1;
      int16_t len = int16_t(next - text);
      if (prefix_width(handle, text, len) > width) break;
      // Records the first space after a word, and only once the text including that space fits: in
      // "ab  cd" word_end becomes 2 and the second space leaves it there.
      if (gfx_text_is_space(*p) && p > text && !gfx_text_is_space(p[-1])) word_end = int16_t(p - text);
      lo = len;
      p = next;
    }
    if (mode == GFX_FIT_CHARS || word_end == 0) return lo;
    if (mode == GFX_FIT_AFTER) return word_end;
    // Spaces after the word are taken along even if they exceed the width, so the next line starts
    // with a word.
    int16_t i = word_end;
    while (i < n && gfx_text_is_space(text[i])) ++i;
    return i;
  }
  while (hi - lo > 1) {
    // Guesses from the average character width between the bounds. With 20 characters 400 wide and
    // a width of 130, g is 20 and m is 6; if 6 characters measure 110, the next guess is 6 + 20 /
    // 20 = 7.
    uint16_t g = uint16_t(uint16_t(w_hi - w_lo) / uint16_t(hi - lo));
    int32_t m = g == 0 ? hi : lo + uint16_t(uint16_t(width - w_lo) / g);
    // Keeps m strictly between the bounds, so every round shrinks the gap. The 16-bit arithmetic
    // above can give a poor guess, but that costs only more rounds, as the measured width decides.
    m = std::clamp<int32_t>(m, lo + 1, hi - 1);
    int32_t w = prefix_width(handle, text, int16_t(m));
    if (w <= width) {
      lo = int16_t(m);
      w_lo = w;
    } else {
      hi = int16_t(m);
      w_hi = w;
    }
  }
  // Here lo is below n, so text[lo] can be read. For "ab cd" with lo = 4, the before rule backs up
  // to 3 and keeps the space, while the after rule ends at 2 and drops it.
  int16_t i = lo;
  if (mode == GFX_FIT_BEFORE) {
    while (i < n && gfx_text_is_space(text[i])) ++i;
    if (i == lo)
      while (i > 0 && !gfx_text_is_space(text[i - 1])) --i;
  } else if (mode == GFX_FIT_AFTER) {
    while (i > 0 && !gfx_text_is_space(text[i])) --i;
    while (i > 0 && gfx_text_is_space(text[i - 1])) --i;
  } else {
    return lo;
  }
  // No boundary was found, as in a single long word, so it is cut at the last character that fits.
  return i == 0 ? lo : i;
}

void gfx_text_out_ellipsis(int32_t handle, const char *text, int16_t n, int32_t max_width) {
  if (prefix_width(handle, text, n) <= max_width) {
    gfx_text_out(handle, text, n);
    return;
  }
  // For a maximum of 100 and dots 16 wide, 84 remain for the text. With a room of 0 the dots are
  // still drawn, alone.
  int32_t room = max_width - prefix_width(handle, "...", 3);
  if (room < 0) return;
  gfx_text_out(handle, text, gfx_text_fit(handle, text, n, room, GFX_FIT_CHARS));
  gfx_text_out(handle, "...", 3);
}

int16_t gfx_text_line(int32_t handle, const char *text, int32_t width, int16_t start,
                      int32_t *line_width, int16_t flags) {
  // Fitting works in the font's unzoomed units, so the width is converted to them here; the
  // measurement at the end converts the result back.
  if (flags & GFX_TEXT_ZOOMED) {
    geo_point s{width, 0};
    gfx_size_zoom(handle, &s);
    width = s.x;
  }
  const char *t = text + start;
  // Indexes and lengths are 16-bit, so a longer rest is cut. start must not lie beyond the
  // terminating NUL.
  int16_t len = int16_t(std::min<size_t>(std::strlen(t), 32767));
  // Forcing one character keeps a caller's loop moving when the width is narrower than the first
  // character.
  int16_t c = std::max<int16_t>(gfx_text_fit(handle, t, len, width, GFX_FIT_AFTER), 1);
  c = std::min(c, len);  // never past the end (an empty rest gives start)
  geo_point size;
  gfx_text_measure(handle, t, c, &size, flags);
  *line_width = size.x;
  return int16_t(start + c);
}

namespace {

// The font's ascent and line height in the rectangle's world: multiplied
// by the inverse vertical zoom when convert is set (both are heights).
void box_metrics(int32_t handle, const gfx_font *font, bool convert, int32_t *ascent,
                 int32_t *line_height) {
  *ascent = font->ascent;
  *line_height = font->line_height;
  if (!convert) return;
  gfx_dc_lock dc(handle);
  *ascent = fix_mul(*ascent, dc->inverse_zoom_y);
  *line_height = fix_mul(*line_height, dc->inverse_zoom_y);
}

// The line loop of the text boxes: lines from rect y_max down, each placed
// by align and handed to draw(start, end, x, baseline) when drawing.
template <typename F>
void box_lines(int32_t handle, const geo_rect *rect, const char *text, int32_t ascent,
               int32_t line_height, int32_t *y, int16_t flags, int16_t align, F draw) {
  const int16_t len = int16_t(std::min<size_t>(std::strlen(text), 32767));
  int32_t cy = rect->y_max;
  const int32_t rect_w = rect->x_max - rect->x_min;
  // An empty text still takes up one line: y_max 500 with a line height of 40 gives y = 460.
  if (len == 0) {
    *y = cy - line_height;
    return;
  }
  int16_t start = 0;
  // The space skip at the head of each round removes the spaces that the break left behind, so
  // they neither shift nor widen the next line. Nothing stops the loop at y_min: a long text runs
  // on below the rectangle.
  for (bool first = true;; first = false) {
    while (start < len && gfx_text_is_space(text[start])) ++start;
    if (start >= len) break;
    // The indent is taken from the available width as well as from x, so an indented line still
    // ends inside the rectangle.
    const int32_t indent = (align != 0 && !first) ? 200 : 0;
    int32_t lw;
    int16_t end = gfx_text_line(handle, text, rect_w - indent, start, &lw, flags & GFX_TEXT_ZOOMED);
    int32_t x = align == 0   ? rect->x_min + (rect_w - lw) / 2
                : align == 1 ? rect->x_min + indent
                             : rect->x_max - indent - lw;
    // Without the zoomed flag the loop only lays out, and y is the sole result. World y grows
    // upward, so the baseline lies below the line's top by the ascent.
    if (flags & GFX_TEXT_ZOOMED) draw(start, end, x, cy - ascent);
    cy -= line_height;
    start = end;
  }
  *y = cy;
}

}  // namespace

void gfx_text_box(int32_t handle, geo_rect *rect, const char *text, const gfx_font *font,
                  int32_t *y, int16_t flags, int16_t align) {
  // The vertical zoom for the ascent too: it is a height (a horizontal
  // zoom would misplace lines whenever the zoom is not square).
  int32_t ascent, line_height;
  box_metrics(handle, font, flags & GFX_TEXT_ZOOMED, &ascent, &line_height);
  if (flags & GFX_TEXT_LABEL) {
    geo_point size;
    gfx_text_measure(handle, text, int16_t(std::min<size_t>(std::strlen(text), 32767)), &size,
                     flags & GFX_TEXT_ZOOMED);
    if (flags & GFX_TEXT_SIZE) {
      *rect = geo_rect{0, 0, size.x, size.y};
      return;
    }
    int32_t old_w = rect->x_max - rect->x_min;
    // Widens about the centre: 100..200 with a text 160 wide becomes 70..230.
    if (size.x > old_w) {
      rect->x_min += old_w / 2 - size.x / 2;
      rect->x_max = rect->x_min + size.x;
    }
    geo_rect_inset(rect, 0, -size.y / 2);
    *y = rect->y_min;
    return;
  }
  // Reached only by wrapped text, so a label ignores align. On this return y is left unwritten.
  if (align < 0 || align > 2) return;
  box_lines(handle, rect, text, ascent, line_height, y, flags, align,
            [&](int16_t start, int16_t end, int32_t x, int32_t base) {
              gfx_move_to(handle, x, base);
              gfx_text_out(handle, text + start, int16_t(end - start));
            });
}

void gfx_text_box_marked(int32_t handle, geo_rect *rect, const char *text, const gfx_font *font,
                         int32_t *y, int16_t first, int16_t count, uint16_t other_style,
                         int16_t flags, int16_t align) {
  if (align < 0 || align > 1) return;
  int32_t ascent, line_height;
  box_metrics(handle, font, true, &ascent, &line_height);
  // Added in 32 bits, so a large first plus count cannot wrap.
  const int32_t mark_end = int32_t(first) + count;
  box_lines(handle, rect, text, ascent, line_height, y, flags, align,
            [&](int16_t start, int16_t end, int32_t x, int32_t base) {
              // Set once a line; each run then starts where gfx_text_out left the position.
              gfx_move_to(handle, x, base);
              // Up to three runs: before, inside and after the marked range.
              int32_t cuts[4] = {start, std::clamp<int32_t>(first, start, end),
                                 std::clamp<int32_t>(mark_end, start, end), end};
              for (int r = 0; r < 3; ++r) {
                if (cuts[r + 1] <= cuts[r]) continue;
                gfx_font f = *font;
                if (r == 1) f.style = other_style;
                gfx_set_font(handle, &f);
                gfx_text_out(handle, text + cuts[r], int16_t(cuts[r + 1] - cuts[r]));
              }
              // The next line is measured with the context's font, so the plain font must be back
              // before this callback returns.
              gfx_font f = *font;
              gfx_set_font(handle, &f);
            });
}

namespace {

// Calls each(paragraph, length) for the paragraphs of text, split at the
// line-break text (CR LF while the strings are not loaded).
template <typename F>
void for_each_paragraph(mm_handle text, F each) {
  const char *sep = env_linebreak();
  // An empty separator would match everywhere without advancing p, and the loop would not end.
  if (!*sep) sep = "\r\n";
  const size_t seplen = std::strlen(sep);
  // Pinned because p, q and end are raw addresses that would go stale if the block moved during a
  // call to each.
  void **slot = mm_lock(text, 1);
  try {
    const char *t = static_cast<const char *>(*slot);
    size_t size = mm_size(text);
    // The block's size bounds the text when it holds no NUL.
    const char *end = static_cast<const char *>(std::memchr(t, 0, size));
    if (!end) end = t + size;
    // A separator at the very end yields one more, empty paragraph, and an empty text yields one
    // empty paragraph.
    for (const char *p = t;;) {
      const char *q = p;
      while (q < end && !(size_t(end - q) >= seplen && std::memcmp(q, sep, seplen) == 0)) ++q;
      if (!each(p, int16_t(std::min<ptrdiff_t>(q - p, 32767)))) break;
      if (q >= end) break;
      p = q + seplen;
    }
  } catch (...) {
    // Without this the lock, and with it the pin, would outlive the error.
    mm_unlock(text, 0);
    throw;
  }
  mm_unlock(text, 0);
}

}  // namespace

void gfx_text_block(int32_t handle, mm_handle text, const gfx_font *font, const geo_rect *rect) {
  gfx_push_state(handle);
  gfx_font f = *font;
  gfx_set_font(handle, &f);
  gfx_set_clip(handle, rect);
  gfx_color color, back;
  gfx_get_color(handle, &color);
  gfx_get_back_color(handle, &back);
  // The fill uses the current colour, so the back colour takes its place for the fill and the text
  // colour returns before any text is drawn.
  gfx_set_color(handle, &back);
  gfx_fill_rect(handle, rect);
  gfx_set_color(handle, &color);
  int32_t avail, line_height, ascent;
  {
    gfx_dc_lock dc(handle);
    // The width goes into the font's units for fitting, while the heights go into the rectangle's
    // world: at a zoom of 2 a width of 1000 becomes 2000 and a line height of 400 becomes 200.
    avail = fix_mul(rect->x_max - rect->x_min, dc->zoom_x);
    line_height = fix_mul(f.line_height, dc->inverse_zoom_y);
    ascent = fix_mul(f.ascent, dc->inverse_zoom_y);
  }
  int32_t y = rect->y_max;
  for_each_paragraph(text, [&](const char *p, int16_t n) {
    // The loop body runs once even for n = 0: c ends up 0, nothing is drawn and y still drops,
    // which leaves a blank line.
    int16_t pos = 0;
    do {
      // At least one character a line, so that a narrow block still ends.
      int16_t c = std::max<int16_t>(gfx_text_fit(handle, p + pos, int16_t(n - pos), avail, GFX_FIT_BEFORE), 1);
      c = std::min<int16_t>(c, int16_t(n - pos));
      gfx_move_to(handle, rect->x_min, y - ascent);
      gfx_text_out(handle, p + pos, c);
      y -= line_height;
      // Tested after drawing, so the first line appears however low the rectangle is. Returning
      // false ends all remaining paragraphs too.
      if (y < rect->y_min) return false;
      pos = int16_t(pos + c);
    } while (pos < n);
    return true;
  });
  gfx_pop_state(handle);
}

void gfx_text_block_extent(int32_t handle, mm_handle text, const gfx_font *font, geo_rect *out) {
  gfx_font saved;
  gfx_get_font(handle, &saved);
  gfx_font f = *font;
  gfx_set_font(handle, &f);
  *out = geo_rect{0, 0, 0, 0};
  for_each_paragraph(text, [&](const char *p, int16_t n) {
    int32_t w, h;
    gfx_text_extent(handle, p, n, &w, &h);
    out->x_max = std::max(out->x_max, w);
    // Empty paragraphs add a line height as well, matching the blank lines of gfx_text_block.
    out->y_max += h;
    return true;
  });
  gfx_set_font(handle, &saved);
}
