// Zone texts: layout and drawing of descriptor texts in rows or columns,
// separators, and the measures that fit a symbol or a label to its texts.
#include "notation/symb_zone_draw.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "base/gfx_dc.h"
#include "base/gfx_draw.h"
#include "base/gfx_text.h"
#include "base/tab.h"
#include "base/val.h"
#include "notation/symb_db.h"

using namespace symb_db;
using namespace schema_col;

// Draws the texts of a symbol's zones inside its shape and measures the same texts to size the
// symbol. Both paths go through walk_zone, which reads each descriptor's values, runs the zone's
// formatter and hands over the finished text. Drawing lowers the top of a rectangle text by text
// (y grows upward) and gathers the separators for the end; measuring puts the texts in a line
// table and works out width and height from it. The font is read from the context after the
// formatter has run, because the formatter may select one.
symb_spacing symb_spacing_of(int16_t emphasised) {
  return emphasised ? symb_spacing{54, 81, 54} : symb_spacing{27, 54, 0};
}

namespace {

int32_t h32(uint32_t dc) { return int32_t(dc); }

// The zone entries of an array, copied out (drawing may move the block).
std::vector<symb_zone_entry> entries_of(mm_handle zones) {
  std::vector<symb_zone_entry> out;
  if (!zones) return out;
  size_t n = mm_size(zones) / sizeof(symb_zone_entry);
  out.resize(n);
  if (n) std::memcpy(out.data(), mm_deref(zones, 0), n * sizeof(symb_zone_entry));
  return out;
}

std::vector<symb_descriptor_entry> descriptors_of(const symb_zone_entry *zone) {
  std::vector<symb_descriptor_entry> out;
  if (!zone->descriptors) return out;
  int32_t n = tab_count(zone->descriptors);
  out.resize(size_t(n));
  if (n) tab_read(zone->descriptors, 0, out.data(), n);
  return out;
}

// The texts of a relationship descriptor: for each linked occurrence the
// filter accepts, the values of the link key's ordered components of the
// occurrence behind it, joined by spaces; empty texts are left out.
std::vector<std::string> link_texts(const bd_value *object, const symb_zone_entry *zone,
                                    const symb_descriptor_entry &d) {
  std::vector<std::string> out;
  for (const bd_value &linked : links(object, d.attr)) {
    if (zone->filter && !zone->filter(object, &linked, d.attr)) continue;
    // With a via attribute the linked occurrence is only a step: its reference leads on to the
    // occurrence whose key is shown. build_descriptors sets via and link_key as a pair.
    bd_value target = d.via ? read(&linked, d.via) : linked;
    if (target.null1 || !d.link_key) continue;
    std::string text;
    for (uint32_t ac : sc_list(d.link_key, COLL::ppmattr_coll)) {
      if (!sc16(ac, ATTR_COLL::ordre_tri)) continue;
      uint32_t a = sc32(ac, ATTR_COLL::pmattr);
      bd_value v = read(&target, a);
      // A NULL component leaves no gap: components A, NULL and 7 give "A 7".
      if (v.null1) continue;
      char t[VAL_TEXT_SIZE];
      bd_value_to_text(t, &v, 0);
      if (!text.empty()) text += ' ';
      text += t;
    }
    // The cut keeps the text short enough for the strcpy into walk_zone's buffer.
    if (!text.empty()) out.push_back(text.substr(0, SYMB_TEXT_MAX));
  }
  return out;
}

bool is_relationship(const symb_descriptor_entry &d) { return sc32(d.attr, ATTR::pmdir) != 0; }

// Walks the zone's texts: fn(text) for every formatted text, empty(k) for
// a NULL simple attribute; fn answers false to stop.
template <class Text, class Empty>
void walk_zone(uint32_t dc, diag_context *ctx, const bd_value *object, const symb_zone_entry *zone,
               const char *suffix, Text fn, Empty empty) {
  for (const symb_descriptor_entry &d : descriptors_of(zone)) {
    char text[VAL_TEXT_SIZE];
    if (!is_relationship(d)) {
      bd_value v = read(object, d.attr);
      if (v.null1) {
        if (!empty()) return;
        continue;
      }
      bd_value_to_text(text, &v, 0);
      text[SYMB_TEXT_MAX] = 0;
      zone->formatter(dc, ctx, text, object, d.attr, zone->number);
      // The suffix follows the formatter's own marks and goes on each simple attribute's text of
      // the zone; link texts do not get it.
      if (suffix && *suffix) symb_text_append(text, suffix);
      if (!fn(text)) return;
      continue;
    }
    for (const std::string &t : link_texts(object, zone, d)) {
      std::strcpy(text, t.c_str());
      zone->formatter(dc, ctx, text, object, d.attr, zone->number);
      if (!fn(text)) return;
    }
  }
}

}  // namespace

void symb_zone_draw_text(uint32_t dc, diag_context *ctx, const bd_value *object, const symb_zone_entry *zone,
                         geo_rect *rect, const char *suffix, int16_t draw, int32_t *first) {
  auto note_first = [&](int32_t h) {
    if (first && *first == 0) *first = h;
  };
  walk_zone(
      dc, ctx, object, zone, suffix,
      [&](const char *text) {
        gfx_font f;
        gfx_get_font(h32(dc), &f);
        int32_t y = rect->y_max;
        geo_rect r = *rect;
        gfx_text_box(h32(dc), &r, text, &f, &y, draw ? GFX_TEXT_ZOOMED : 0, zone->justification);
        note_first(rect->y_max - y);
        rect->y_max = y;
        return rect->y_max >= rect->y_min;
      },
      [&] {
        if (zone->number == 1) {
          rect->y_max -= SYMB_EMPTY_ZONE;
          note_first(SYMB_EMPTY_ZONE);
        }
        return rect->y_max >= rect->y_min;
      });
}

void symb_zone_measure_last(uint32_t dc, diag_context *ctx, const bd_value *object, const geo_rect *rect,
                            const symb_zone_entry *zone, int32_t *height, int32_t *first, int32_t separator_gap) {
  *height = *first = 0;
  if (!zone->active) return;
  geo_rect r = *rect;
  int32_t f = 0;
  symb_zone_draw_text(dc, ctx, object, zone, &r, "", 0, &f);
  // The layout runs on a copy, and the height is how far its top fell. From 3000 down to 2400
  // gives 600, or 654 with a separator gap of 54; a zone without text counts as 500, so 554.
  int32_t h = rect->y_max - r.y_max;
  *height = (h ? h : SYMB_EMPTY_ZONE) + separator_gap;
  *first = (f ? f : SYMB_EMPTY_ZONE) + separator_gap;
}

namespace {

// A line found during the layout and drawn after it: c is its y when horizontal, else its x, and
// offset its start from the symbol's left edge.
struct separator {
  int16_t horizontal;
  int32_t c, offset;
};

void draw_separators(const diag_action_draw *q, symb_shape_type shape, const std::vector<separator> &seps) {
  gfx_set_clip(h32(q->dc), q->rect);
  for (const separator &s : seps) shape_draw_separator(q, shape, q->rect, s.horizontal, s.c, s.offset);
}

// Lays the zones out from the top down while keeping room for the last one, which is measured
// first.
void draw_arrangement(const diag_action_draw *q, symb_shape_type shape, const bd_value *rep,
                      const bd_value *object, int16_t dup, mm_handle zones, bool column) {
  std::vector<symb_zone_entry> e = entries_of(zones);
  if (e.empty()) return;
  symb_spacing sp = symb_spacing_of(q->outlined ? *q->outlined : 0);
  uint32_t dc = q->dc;
  diag_context *ctx = q->ctx;
  geo_rect text;
  shape_text_rect(shape, q->rect, &text);
  gfx_set_clip(h32(dc), &text);
  geo_rect t = text;
  t.y_max -= sp.margin;
  t.y_min += sp.margin;
  geo_rect c = t, r = t;
  if (column) {
    t.x_min += sp.margin;
    c = r = t;
    bool later = (e.size() > 1 && e[1].active) || (e.size() > 2 && e[2].active);
    if (later) {
      // For a text width of 3000 from x 0 with a zone gap of 27, the column ends at 973 and the
      // rest starts at 1027, or at 1000 when the first zone is inactive.
      int32_t w = (t.x_max - t.x_min) / 3;
      c.x_max = t.x_min + w - sp.zone_gap;
      r.x_min = t.x_min + w + (e[0].active ? sp.zone_gap : 0);
    }
  }
  char mark[SYMB_TEXT_MAX + 1];
  mark[0] = 0;
  if (dup) symb_duplicate_mark(mark, rep);
  int last = int(e.size()) - 1;
  int32_t h_last = 0, f_last = 0;
  symb_zone_measure_last(dc, ctx, object, column ? &r : &t, &e[size_t(last)], &h_last, &f_last, sp.separator_gap);
  std::vector<separator> seps;
  geo_rect *cur = column ? &c : &t;
  for (int i = 0; i <= last; ++i) {
    // This stands before the test for active, so that the third zone lands in the right part even
    // when the second is inactive.
    if (column && i == 1) cur = &r;
    const symb_zone_entry &z = e[size_t(i)];
    if (!z.active) continue;
    // The next-to-last zone may not draw over the strip the last zone's first text needs. f_last
    // is 0 when the last zone is inactive, and then nothing is held back.
    if (i == last - 1 && f_last) {
      geo_rect clip = *cur;
      clip.y_min += f_last;
      gfx_set_clip(h32(dc), &clip);
    }
    symb_zone_draw_text(dc, ctx, object, &z, cur, i == 0 ? mark : "", 1, nullptr);
    cur->y_max -= sp.zone_gap;
    if (i == last - 1 && f_last) {
      gfx_set_clip(h32(dc), &text);
      // The last zone's top is kept between f_last and h_last above the bottom. With a bottom of
      // 0, f_last 554 and h_last 1154, a top of 300 rises to 554, 800 stays, and 2000 drops to
      // 1154, which sets the last zone against the bottom.
      if (cur->y_min + f_last > cur->y_max) cur->y_max = cur->y_min + f_last;
      else if (cur->y_min + h_last < cur->y_max) cur->y_max = cur->y_min + h_last;
    }
    if (i != last && z.separator) {
      // When the separator no longer fits, the later zones are left out too; the separators
      // already gathered are still drawn.
      if (cur->y_max - sp.separator_gap < cur->y_min) break;
      if (i < 2) {
        // The column's first zone gives the upright line at its right edge; the later zones' lines
        // start there and are left out when they would not lie below the symbol's top.
        if (column && i == 0) seps.push_back({0, c.x_max, 0});
        else if (!column) seps.push_back({1, cur->y_max, 0});
        else if (cur->y_max < q->rect->y_max) seps.push_back({1, cur->y_max, c.x_max - q->rect->x_min});
      }
    }
    cur->y_max -= sp.separator_gap;
  }
  draw_separators(q, shape, seps);
}

}  // namespace

void symb_draw_zones_rows(const diag_action_draw *q, symb_shape_type shape, const bd_value *rep,
                          const bd_value *object, int16_t dup, mm_handle zones) {
  draw_arrangement(q, shape, rep, object, dup, zones, false);
}

void symb_draw_zones_column(const diag_action_draw *q, symb_shape_type shape, const bd_value *rep,
                            const bd_value *object, int16_t dup, mm_handle zones) {
  draw_arrangement(q, shape, rep, object, dup, zones, true);
}

void symb_draw_zone(const diag_action_draw *q, symb_shape_type shape, const bd_value *rep, const bd_value *object,
                    int16_t dup, int16_t separator, const symb_zone_entry *zone) {
  if (!zone->active) return;
  int16_t emph = q->outlined ? *q->outlined : 0;
  geo_rect t;
  shape_text_rect(shape, q->rect, &t);
  if (emph) {
    t.y_max -= 54;
    t.y_min += 54;
  }
  gfx_set_clip(h32(q->dc), q->rect);
  char mark[SYMB_TEXT_MAX + 1];
  mark[0] = 0;
  if (dup) symb_duplicate_mark(mark, rep);
  symb_zone_draw_text(q->dc, q->ctx, object, zone, &t, mark, 1, nullptr);
  if (separator && zone->separator) {
    if (emph) t.y_max -= 81;
    shape_draw_separator(q, shape, q->rect, 1, t.y_max, 0);
  }
}

// ---- Measures ------------------------------------------------------------------------

int16_t symb_zone_lines(uint32_t dc, diag_context *ctx, const bd_value *object, const symb_zone_entry *zone,
                        const char *suffix, mm_handle lines) {
  int16_t gave = 0;
  walk_zone(
      dc, ctx, object, zone, suffix,
      [&](const char *text) {
        symb_text_line l{};
        std::strncpy(l.text, text, SYMB_TEXT_MAX);
        gfx_get_font(h32(dc), &l.font);
        l.zone = zone->number;
        l.justification = zone->justification;
        tab_insert(lines, -1, &l, 1);
        gave = 1;
        return true;
      },
      [] { return true; });
  // 0 tells symb_fit_zones that the zone gave no text, so that it can add the height of an empty
  // zone.
  return gave;
}

// Finds the widest word as well as the whole width. The font it sets stays on the context, so a
// caller that needs the old one must save it, as symb_fit_zones does.
void symb_measure_text(uint32_t dc, const gfx_font *font, const char *text, symb_text_metrics *out) {
  gfx_font f = *font;
  gfx_set_font(h32(dc), &f);
  int16_t n = int16_t(std::strlen(text));
  *out = symb_text_metrics{};
  out->length = n;
  int16_t start = 0;
  bool any = false;
  for (int16_t i = 0; i < n; ++i) {
    // A word ends at a space or at the last character, and the space belongs to it: "ab cd" is
    // measured as "ab " (start 0, length 3) and "cd" (start 3, length 2).
    if (text[i] != ' ' && i != n - 1) continue;
    int16_t len = int16_t(i - start + 1);
    int32_t w = 0, h = 0;
    gfx_text_extent(h32(dc), text + start, len, &w, &h);
    if (!any || w > out->word_width) {
      out->word_width = w;
      out->word_start = start;
      out->word_length = len;
      any = true;
    }
    start = int16_t(i + 1);
  }
  int32_t w = 0, h = 0;
  gfx_text_extent(h32(dc), text, n, &w, &h);
  out->full_width = w;
  out->line_height = h;
  if (!any) {
    out->word_width = w;
    out->word_start = 0;
    out->word_length = n;
  }
}

namespace {

std::vector<symb_text_line> lines_of(mm_handle lines) {
  std::vector<symb_text_line> out(size_t(tab_count(lines)));
  if (!out.empty()) tab_read(lines, 0, out.data(), int32_t(out.size()));
  return out;
}

}  // namespace

// Lays the lines out without drawing. Zone 1 and the remaining zones run down side by side from 0
// when column is set, and the taller side gives the height.
int32_t symb_lines_height(uint32_t dc, mm_handle lines, int32_t width, int32_t column_width, int16_t column) {
  int32_t y_col = 0, y_rest = 0;
  for (symb_text_line &l : lines_of(lines)) {
    bool in_col = column && l.zone == 1;
    int32_t w = in_col ? column_width : width - (column ? column_width : 0);
    int32_t &y = in_col ? y_col : y_rest;
    gfx_set_font(h32(dc), &l.font);
    geo_rect r{0, y - 1000000, w, y};
    int32_t next = y;
    gfx_text_box(h32(dc), &r, l.text, &l.font, &next, 0, l.justification);
    y = next;
  }
  return std::max(-y_col, -y_rest);
}

void symb_lines_size(uint32_t dc, mm_handle lines, int32_t *width, int32_t *height, int32_t divisor,
                     int16_t column) {
  int32_t full_max = 0, word_max = 0, col_full = 0, col_word = 0;
  int index = 0;
  for (const symb_text_line &l : lines_of(lines)) {
    ++index;
    symb_text_metrics m;
    symb_measure_text(dc, &l.font, l.text, &m);
    // A word that is not the first may start a continuation line, which is indented unless the
    // text is centred (justification 0).
    int32_t word = m.word_width + (m.word_start != 0 && l.justification != 0 ? SYMB_WORD_INDENT : 0);
    if (column && index == 1) {
      col_full = m.full_width;
      col_word = word;
      continue;
    }
    word_max = std::max(word_max, word);
    full_max = std::max(full_max, m.full_width);
  }
  int32_t w = std::max(full_max / divisor, word_max);
  int32_t c = 0, total = w;
  if (column) {
    c = std::max(col_full / divisor, col_word);
    // The column must come out as a third of the total, as draw_arrangement splits it. With w 1000
    // and c 600 the total is 1800, leaving 1200 for the rest; with c 400, c grows to 500 and the
    // total is 1500, leaving 1000.
    if (2 * c >= w) {
      total = 3 * c;
    } else {
      c = w / 2;
      total = w + w / 2;
    }
  }
  *width = total;
  *height = symb_lines_height(dc, lines, total, c, column);
}

void symb_fit_zones(uint32_t dc, diag_context *ctx, const geo_rect *surface, int16_t emphasised,
                    symb_shape_type shape, const bd_value *rep, const bd_value *object, int16_t dup,
                    mm_handle zones, int16_t column, geo_rect *out) {
  gfx_push_state(h32(dc));
  symb_spacing sp = symb_spacing_of(emphasised);
  geo_rect t;
  shape_text_rect(shape, surface, &t);
  mm_handle lines = 0;
  tab_create(&lines, 0, uint16_t(sizeof(symb_text_line)), 54, 4);
  int32_t extra = 0, first_sum = 0;
  char mark[SYMB_TEXT_MAX + 1];
  mark[0] = 0;
  if (dup) symb_duplicate_mark(mark, rep);
  std::vector<symb_zone_entry> e = entries_of(zones);
  for (size_t i = 0; i < e.size(); ++i) {
    if (!e[i].active) continue;
    // Each active zone costs the gaps draw_arrangement leaves below it. Three plain zones, the
    // third without text, add 3 * 81 + 500 = 743; the second zone gets no such filler.
    extra += sp.separator_gap + sp.zone_gap;
    if (column && i == 0) first_sum = sp.separator_gap + sp.zone_gap;
    int16_t gave = symb_zone_lines(dc, ctx, object, &e[i], i == 0 ? mark : "", lines);
    if (!gave && i != 1) extra += SYMB_EMPTY_ZONE;
  }
  int32_t w = 0, h = 0;
  symb_lines_size(dc, lines, &w, &h, 2, column);
  tab_destroy(lines);
  if (column) w += first_sum + sp.margin;
  int32_t height = h + extra + 2 * sp.margin;
  // The top left corner stays; the fitted size moves the bottom and right edges before
  // shape_outer_rect turns the text rectangle into the symbol's.
  t.y_min = t.y_max - height;
  t.x_max = t.x_min + w;
  shape_outer_rect(shape, &t, out);
  gfx_pop_state(h32(dc));
}

void symb_fit_zone(uint32_t dc, diag_context *ctx, const geo_rect *rect, int16_t emphasised, symb_shape_type shape,
                   const bd_value *rep, const bd_value *object, int16_t dup, int16_t separator,
                   const symb_zone_entry *zone, geo_rect *out) {
  symb_spacing sp = symb_spacing_of(emphasised);
  int32_t extra = separator && zone->separator ? sp.zone_gap : 0;
  mm_handle lines = 0;
  tab_create(&lines, 0, uint16_t(sizeof(symb_text_line)), 54, 4);
  char mark[SYMB_TEXT_MAX + 1];
  mark[0] = 0;
  if (dup) symb_duplicate_mark(mark, rep);
  symb_zone_lines(dc, ctx, object, zone, mark, lines);
  int32_t w = 0, h = 0;
  // Divisor 1 keeps the longest text on one line, where symb_fit_zones accepts half that width.
  symb_lines_size(dc, lines, &w, &h, 1, 0);
  tab_destroy(lines);
  h += extra;
  if (!rect) {
    *out = geo_rect{0, 0, w, h};
    return;
  }
  geo_rect t;
  shape_text_rect(shape, rect, &t);
  t.y_min = t.y_max - h;
  t.x_max = t.x_min + w;
  shape_outer_rect(shape, &t, out);
}
