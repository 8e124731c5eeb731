// Zone texts inside symbols: the descriptor texts of a symbol's zones laid
// out and drawn inside its shape with the separator lines between zones, in
// rows or with the first zone as a left column of a third of the width;
// and the same texts measured to give the rectangle a symbol (or a flow
// label) needs.
#pragma once

#include <cstdint>

#include "base/geo.h"
#include "base/gfx_font.h"
#include "notation/symb_shape.h"
#include "notation/symb_zones.h"

// Spacing in world units, plain and emphasised.
struct symb_spacing {
  int32_t zone_gap;       // below each zone's text
  int32_t separator_gap;  // below the zone gap, where a separator may be
  int32_t margin;         // top and bottom of the text rectangle (left in columns)
};
symb_spacing symb_spacing_of(int16_t emphasised);
constexpr int32_t SYMB_EMPTY_ZONE = 500;    // height of an empty zone
constexpr int32_t SYMB_MIN_SYMBOL = 500;    // least fitted width and height
constexpr int32_t SYMB_WORD_INDENT = 200;   // continuation lines of left and right texts

// One laid-out text of a fit.
struct symb_text_line {
  char text[SYMB_TEXT_MAX + 1];
  gfx_font font;          // current after the formatter ran
  int16_t zone;           // zone number
  int16_t justification;
};

// Measures of one text.
struct symb_text_metrics {
  int32_t line_height;
  int32_t full_width;
  int16_t length;
  int32_t word_width;     // the widest word's
  int16_t word_start;
  int16_t word_length;
};

// Lays out (draw nonzero: draws) one zone's descriptors downward from the
// rectangle's top; the top follows the text. *first (when given and 0)
// receives the height of the first text (500 for an empty zone 1).
void symb_zone_draw_text(uint32_t dc, diag_context *ctx, const bd_value *object,
                         const symb_zone_entry *zone, geo_rect *rect, const char *suffix,
                         int16_t draw, int32_t *first);
// The room the last zone needs in rect (0, 0 when it is inactive).
void symb_zone_measure_last(uint32_t dc, diag_context *ctx, const bd_value *object, const geo_rect *rect,
                            const symb_zone_entry *zone, int32_t *height, int32_t *first,
                            int32_t separator_gap);
// The two arrangements: zones (an array handle of symb_zone_entry) of
// object drawn in the request's rectangle, duplicate mark of rep after the
// first text when dup is set.
void symb_draw_zones_rows(const diag_action_draw *q, symb_shape_type shape, const bd_value *rep,
                          const bd_value *object, int16_t dup, mm_handle zones);
void symb_draw_zones_column(const diag_action_draw *q, symb_shape_type shape, const bd_value *rep,
                            const bd_value *object, int16_t dup, mm_handle zones);
// One zone alone (flow labels), with its separator when separator is set.
void symb_draw_zone(const diag_action_draw *q, symb_shape_type shape, const bd_value *rep,
                    const bd_value *object, int16_t dup, int16_t separator, const symb_zone_entry *zone);

// Appends the zone's texts to the line table (elements symb_text_line);
// nonzero when it gave at least one.
int16_t symb_zone_lines(uint32_t dc, diag_context *ctx, const bd_value *object, const symb_zone_entry *zone,
                        const char *suffix, mm_handle lines);
void symb_measure_text(uint32_t dc, const gfx_font *font, const char *text, symb_text_metrics *out);
// The size the lines need: width divided by divisor (but never below the
// widest word), the column arrangement when column is set.
void symb_lines_size(uint32_t dc, mm_handle lines, int32_t *width, int32_t *height, int32_t divisor,
                     int16_t column);
int32_t symb_lines_height(uint32_t dc, mm_handle lines, int32_t width, int32_t column_width, int16_t column);
// The rectangle a symbol needs for its zones, its text rectangle's top left
// corner kept where surface has it.
void symb_fit_zones(uint32_t dc, diag_context *ctx, const geo_rect *surface, int16_t emphasised,
                    symb_shape_type shape, const bd_value *rep, const bd_value *object, int16_t dup,
                    mm_handle zones, int16_t column, geo_rect *out);
// The rectangle one zone needs (flow labels); without rect, (0, 0, w, h).
void symb_fit_zone(uint32_t dc, diag_context *ctx, const geo_rect *rect, int16_t emphasised,
                   symb_shape_type shape, const bd_value *rep, const bd_value *object, int16_t dup,
                   int16_t separator, const symb_zone_entry *zone, geo_rect *out);
