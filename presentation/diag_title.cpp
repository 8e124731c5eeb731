// Title blocks: layout, drawing, fitting and placement.
#include "presentation/diag_title.h"

#include <cmath>
#include <cstring>

#include "base/env.h"
#include "base/gfx_dc.h"
#include "base/gfx_draw.h"
#include "base/gfx_text.h"
#include "base/txt.h"
#include "base/val_date.h"
#include "db/schema_access.h"
#include "presentation/diag_context.h"
#include "presentation/diag_create.h"
#include "presentation/diag_method.h"
#include "presentation/diag_query.h"
#include "presentation/diag_services.h"

using namespace schema_col;

namespace {

// Sizes a title block from its fonts and label texts, draws it, and creates or resizes its
// representation. Drawing, fitting and placement all start from diag_title_layout_compute, so a
// change to its arithmetic alters both the stored rectangles and what is painted in them. Fitting
// and placement call it without a rect and use just the width and height; drawing passes the
// block's rect and gets world positions and cell widths. Text cells are indexed alike throughout:
// cell i has its label at pos[2 * i], its value at pos[2 * i + 1] and its room in widths[i].
constexpr int32_t kMargin = 108, kHalfMargin = 54, kCellLeft = 162;
constexpr int32_t kCorner = 500, kPen = 54;

diag_context *at(mm_handle h) { return static_cast<diag_context *>(mm_deref(h, 0)); }
uint32_t attr(int slot) { return diag_schema.attr[slot]; }
// An attribute slot holding 0 gives type 0 without a schema lookup.
uint32_t type_of(int slot) { return attr(slot) ? sc32(attr(slot), ATTR::pmtype) : 0; }

int32_t width_of(int32_t dc, const char *text) {
  int32_t w = 0, h = 0;
  gfx_text_extent(dc, text, int16_t(std::strlen(text)), &w, &h);
  return w;
}

// The context's font of the number (22001 to 22023), Helv 8 when it has none.
gfx_font context_font(mm_handle h, uint16_t number) {
  diag_context *c = at(h);
  gfx_font f{};
  // The fonts are stored from font_first on: with a font_first of 22001, number 22022 is index 21.
  // A number outside the array leaves f zeroed, and its empty face then selects the default below.
  int32_t i = int32_t(number) - int32_t(c->doc->font_first);
  if (i >= 0 && i < c->doc->font_count) f = diag_context_fonts(c)[i];
  if (!f.face[0]) gfx_font_set(&f, "Helv", 8);
  return f;
}

// A value of the model's represent as the block shows it: dates with the
// default date pattern, others through their type's text form.
void value_text(char *out, size_t size, const bd_value &v, bool date) {
  out[0] = 0;
  // A null value gives an empty text, which the drawing skips.
  if (v.null1) return;
  if (date) {
    val_packed_date packed = 0;
    std::memcpy(&packed, v.data1, sizeof packed);
    val_date_time dt{};
    val_date_unpack(&dt, &packed);
    char pattern[32] = {};
    env_datetime_pattern(pattern, 1);
    val_date_format(out, size, &dt, pattern);
    return;
  }
  txt_format(out, uint16_t(size), "^0", &v);
}

}  // namespace

void diag_title_layout_compute(mm_handle h, diag_title_layout *L, const geo_rect *rect) {
  *L = diag_title_layout{};
  diag_context *c = at(h);
  // Without a dc of its own the context is measured on the desktop's.
  int32_t dc = c->dc ? int32_t(c->dc) : gfx_desktop_dc;
  L->font_a = context_font(h, c->doc->font_title_values);
  L->font_b = context_font(h, c->doc->font_title_labels);
  env_table_string(L->title, sizeof L->title, c->doc->title_labels, 0);
  for (int i = 0; i < 4; ++i) env_table_string(L->labels[i], sizeof L->labels[i], DIAG_TITLE_LABELS, i);
  gfx_font saved{};
  gfx_get_font(dc, &saved);
  gfx_set_font(dc, &L->font_a);
  // The label font is set last because every width measured below is that of a label. The dc's
  // previous font is put back once measuring is done.
  gfx_set_font(dc, &L->font_b);
  int32_t w = width_of(dc, L->title);
  for (int pair = 0; pair < 2; ++pair) {
    // The two labels of a row stand side by side, so their widths are added and the widest row
    // counts. A title of 900 with pairs of 700 + 800 and 600 + 500 gives 1500.
    int32_t sum = width_of(dc, L->labels[2 * pair]) + width_of(dc, L->labels[2 * pair + 1]);
    if (sum > w) w = sum;
  }
  gfx_set_font(dc, &saved);
  const int32_t lha = L->font_a.line_height, lhb = L->font_b.line_height;
  // The values are not measured: they share the fixed 4216 and are shortened when drawn. A w of
  // 1500 gives a width of 5878.
  L->width = w + 4216 + 162;
  L->height = 216 + 3 * (lha + lhb + 108);
  // Row tops are counted downwards from the block's top. With line heights of 200 and 150, y1 is
  // 512, y2 is 1024 and the height is 1590.
  L->y1 = lhb + lha + 162;
  L->y2 = lhb + lha + L->y1 + 162;
  // The second row is split at 70 % of the width and the third at half: 4115 and 2939 for a width
  // of 5878.
  L->x2 = int32_t(std::lround(L->width * 0.7));
  L->x3 = int32_t(std::lround(L->width * 0.5));
  const int32_t tops[3] = {0, L->y1, L->y2};
  for (int row = 0; row < 3; ++row) {
    int32_t label_y = tops[row] + L->font_b.ascent + kMargin;
    int32_t value_y = tops[row] + lhb + L->font_a.ascent + kMargin;
    // Row 0: P0, P1; row r: P(4r - 2), P(4r - 1) on the left and P(4r),
    // P(4r + 1) right of the row's split.
    int left = row ? 4 * row - 2 : 0;
    L->pos[left] = geo_point{kCellLeft, label_y};
    L->pos[left + 1] = geo_point{kCellLeft, value_y};
    if (row) {
      int32_t right = (row == 1 ? L->x2 : L->x3) + kMargin;
      L->pos[4 * row] = geo_point{right, label_y};
      L->pos[4 * row + 1] = geo_point{right, value_y};
    }
  }
  // Without a rect the positions stay relative to the block's top left corner with y downwards,
  // and the cell widths stay zero.
  if (!rect) return;
  // Into the rect's world: x from its left, y down from its top.
  for (geo_point &p : L->pos) p = geo_point{rect->x_min + p.x, rect->y_max - p.y};
  L->x2 += rect->x_min;
  L->x3 += rect->x_min;
  L->y1 = rect->y_max - L->y1;
  L->y2 = rect->y_max - L->y2;
  // These need the positions and splits already moved into the rect. A left cell ends half a
  // margin before its split, a right one a full margin before the rect's edge.
  L->widths[0] = rect->x_max - L->pos[0].x - kMargin;
  L->widths[1] = L->x2 - L->pos[2].x - kHalfMargin;
  L->widths[2] = rect->x_max - L->pos[4].x - kMargin;
  L->widths[3] = L->x3 - L->pos[6].x - kHalfMargin;
  L->widths[4] = rect->x_max - L->pos[8].x - kMargin;
}

void diag_title_draw(const bd_value *role, const diag_action_draw *a) {
  int32_t dc = int32_t(a->dc);
  if (!dc || !a->rect || !a->ctx) return;
  mm_handle h = a->ctx->self;
  geo_rect r = *a->rect;
  // The colours, pen, font and clip set from here on are undone by the pop at the end, so no
  // return may be added between the two.
  gfx_push_state(dc);
  gfx_color colour{}, back{};
  gfx_get_color(dc, &colour);
  if (a->colour) colour = *a->colour;
  back = a->background ? *a->background : gfx_color{0xFFFF, 0xFFFF, 0xFFFF};
  gfx_set_color(dc, &back);
  // The background goes first, as filling after the frame would paint over it.
  gfx_fill_round_rect(dc, &r, kCorner, kCorner);
  gfx_set_color(dc, &colour);
  gfx_set_pen_width(dc, kPen);
  gfx_frame_round_rect(dc, &r, kCorner, kCorner);
  gfx_set_clip(dc, &r);
  diag_title_layout L;
  diag_title_layout_compute(h, &L, &r);
  geo_rect in{r.x_min + kMargin, r.y_min + kMargin, r.x_max - kMargin, r.y_max - kMargin};
  geo_point a1{in.x_min, L.y1}, b1{in.x_max - kHalfMargin, L.y1};
  geo_point a2{in.x_min, L.y2}, b2{in.x_max - kHalfMargin, L.y2};
  gfx_line(dc, &a1, &b1);
  gfx_line(dc, &a2, &b2);
  // World y grows upwards, so adding 27, half the pen width, ends this split just above the second
  // line.
  geo_point v1{L.x2, L.y1}, v2{L.x2, L.y2 + 27};
  geo_point v3{L.x3, L.y2}, v4{L.x3, in.y_min - 27};
  gfx_line(dc, &v1, &v2);
  gfx_line(dc, &v3, &v4);
  // The texts only at normal size, where they can be read.
  if (at(h)->enlarge_disabled) {
    gfx_set_back_color(dc, &back);
    // Set after the lines are drawn, so the text colour affects only the labels and values.
    if (a->text_colour) gfx_set_color(dc, a->text_colour);
    bd_value represent = at(h)->represent, values[5];
    // The five results must come in the order of the cells: model name, creator, version and the
    // two dates.
    qp_run_once(creation_query(9), &represent, &values[0], &values[1], &values[2], &values[3], &values[4]);
    gfx_font fb = L.font_b, fa = L.font_a;
    gfx_set_font(dc, &fb);
    const char *labels[5] = {L.title, L.labels[0], L.labels[1], L.labels[2], L.labels[3]};
    for (int i = 0; i < 5; ++i) {
      gfx_move_to(dc, L.pos[2 * i].x, L.pos[2 * i].y);
      gfx_text_out_ellipsis(dc, labels[i], int16_t(std::strlen(labels[i])), L.widths[i]);
    }
    gfx_set_font(dc, &fa);
    for (int i = 0; i < 5; ++i) {
      char text[TXT_INSERT_SIZE] = {};
      // Cells 3 and 4 hold the dates, which need the date pattern.
      value_text(text, sizeof text, values[i], i >= 3);
      if (!text[0]) continue;
      gfx_move_to(dc, L.pos[2 * i + 1].x, L.pos[2 * i + 1].y);
      gfx_text_out_ellipsis(dc, text, int16_t(std::strlen(text)), L.widths[i]);
    }
  }
  gfx_pop_state(dc);
  (void)role;
}

void diag_title_fit(mm_handle h, const bd_value *rep, const bd_value *rect_value) {
  diag_printer_layout_dc(h);
  diag_title_layout L;
  diag_title_layout_compute(h, &L, nullptr);
  geo_rect old = diag_rect_of(rect_value);
  int32_t cx = old.x_min + (old.x_max - old.x_min) / 2, cy = old.y_min + (old.y_max - old.y_min) / 2;
  geo_rect r{};
  r.y_max = cy + L.height / 2;
  // Derived from y_max rather than by a second halving, so that an odd height is kept exactly:
  // 1591 around 0 gives 795 and -796.
  r.y_min = r.y_max - L.height;
  r.x_min = cx - L.width / 2;
  r.x_max = r.x_min + L.width;
  bd_value v = bd_value_null(type_of(DIAG_A_REP_SURF)), o = *rep;
  // The value starts as a null of the attribute's type and must be marked as set before the rect's
  // bytes count.
  v.null1 = 0;
  std::memcpy(v.data1, &r, sizeof r);
  bd_call_modifier(&o, attr(DIAG_A_REP_SURF), &v);
}

void diag_create_title_rep(mm_handle h, const bd_value *title, const geo_point *point) {
  geo_point p{};
  if (point) {
    p = *point;
  } else {
    geo_rect view;
    diag_view_rect(h, &view);
    p = geo_point{view.x_min + (view.x_max - view.x_min) / 2, view.y_min + (view.y_max - view.y_min) / 2};
  }
  diag_title_layout L;
  diag_title_layout_compute(h, &L, nullptr);
  geo_rect r{};
  r.y_max = p.y + L.height / 2;
  r.y_min = r.y_max - L.height;
  r.x_min = p.x - L.width / 2;
  r.x_max = r.x_min + L.width;
  bd_value root = at(h)->root, rep, role, t = *title;
  // The representation has to exist before the query that ties it to the root and the title.
  diag_create_rep(h, &rep, r);
  qp_open(creation_query(7), &role, &root, &rep, &t);
}

int16_t diag_title_tool(mm_handle h, const geo_point *point) {
  bd_db_select(at(h)->model);
  bd_value root = at(h)->root, title;
  // The new title and its representation share this transaction, as diag_create_title_rep opens
  // none itself.
  bd_tx_begin();
  qp_open(creation_query(8), &title, &root);
  diag_create_title_rep(h, &title, point);
  bd_tx_end();
  return 1;
}
