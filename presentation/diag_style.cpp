// The style pane: its colour grid, samples and preview, the apply and pick
// tools, and the style that new representations take.
#include "presentation/diag_style.h"

#include <cstring>
#include <vector>

#include "base/env.h"
#include "base/gfx_bitmap.h"
#include "base/gfx_draw.h"
#include "base/gfx_font.h"
#include "base/gfx_text.h"
#include "base/txt.h"
#include "db/qp.h"
#include "db/schema_access.h"
#include "framework/fw_item.h"
#include "framework/fw_registry.h"
#include "framework/fw_shell.h"
#include "platform/gdi.h"
#include "platform/kernel.h"
#include "platform/user.h"
#include "presentation/diag.h"
#include "presentation/diag_access.h"
#include "presentation/diag_click.h"
#include "presentation/diag_context.h"
#include "presentation/diag_pane.h"
#include "presentation/diag_query.h"
#include "presentation/diag_tool.h"

using namespace schema_col;

// Keeps a pen, a background and a text colour in the bytes behind a palette pane's state, and
// moves them between that pane and the drawn representations. Messages enter through style_body: a
// click in the grid copies a cell's colour into the slot of the selected sample, and draw_item
// then paints samples and preview from the stored area. Applying takes a copy of the area and
// writes it into a representation's attributes; picking goes the other way, through a query. The
// link between the two halves is diag_style_pane, set on FM_CREER and cleared on FM_DETRUIRE:
// without it, applying uses the default colours and picking changes nothing.
const gfx_color diag_style_grid_colors[16] = {
    {65535, 65535, 65535}, {49152, 49152, 49152}, {32768, 32768, 32768}, {0, 0, 0},
    {65535, 0, 0},         {32768, 0, 0},         {0, 65535, 0},         {0, 32768, 0},
    {0, 0, 65535},         {0, 0, 32768},         {0, 65535, 65535},     {0, 32768, 32768},
    {65535, 0, 65535},     {32768, 0, 32768},     {65535, 65535, 0},     {32768, 32768, 0},
};

HWND diag_style_pane = 0;

namespace {

constexpr gfx_color k_black{0, 0, 0}, k_white{65535, 65535, 65535};

// The grid's colours while the pane exists, and the text sample's glyph
// (a one-bit copy of the BITMAP, so that it is drawn in the text colour).
gfx_color g_grid[16];
HBITMAP g_glyph = 0;

// The area starts right after the diag_pane_state in the same memory block, so the block must hold
// both. The result points into that block and is not a copy.
diag_style_area *area_of(mm_handle state) {
  return reinterpret_cast<diag_style_area *>(static_cast<uint8_t *>(mm_deref(state, 1)) +
                                             sizeof(diag_pane_state));
}

// The pane's area copied out (defaults without a pane).
diag_style_area current_style() {
  // The defaults are filled in first and replaced as a whole when a pane state is found, so
  // callers need no test for a missing pane.
  diag_style_area a{};
  a.pen = k_black;
  a.back = k_white;
  a.text = k_black;
  mm_handle h = diag_style_pane ? diag_pane_state_of(diag_style_pane) : 0;
  if (h) a = *area_of(h);
  return a;
}

// The glyph of the text sample as a one-bit bitmap: the picture's dark
// pixels are its ink.
HBITMAP load_glyph() {
  HBITMAP picture = gfx_load_bitmap(int16_t(DIAG_STYLE_TEXT_GLYPH));
  if (!picture) return 0;
  BITMAP bm{};
  GetObject(picture, sizeof bm, &bm);
  // Rows of a CreateBitmap bitmap are padded to 16 bits: a width of 20 gives (20 + 15) / 16 = 2
  // words, so 4 bytes.
  const int w = bm.bmWidth, h = bm.bmHeight, stride = ((w + 15) / 16) * 2;
  // All bits start at 1, which is paper; only ink pixels are cleared below. If no DC can be had,
  // the glyph simply stays blank.
  std::vector<uint8_t> bits(size_t(stride) * size_t(h > 0 ? h : 0), 0xFF);
  HDC mem = CreateCompatibleDC(0);
  HGDIOBJ old = mem ? SelectObject(mem, picture) : HGDIOBJ(0);
  for (int y = 0; old && y < h; ++y)
    for (int x = 0; x < w; ++x) {
      COLORREF c = GetPixel(mem, x, y);
      int luminance = int(c & 0xFF) + int((c >> 8) & 0xFF) + int((c >> 16) & 0xFF);
      // Ink is a pixel whose three components sum to less than 384, an average under 128. The
      // leftmost pixel is the high bit: x = 10 clears 0x80 >> 2 = 0x20 in byte 1 of its row. A
      // failed GetPixel returns all ones, sums to 765 and stays paper.
      if (luminance < 3 * 128) bits[size_t(y * stride + x / 8)] &= uint8_t(~(0x80 >> (x % 8)));
    }
  // The picture must be out of the DC before it is deleted, since GDI does not delete a bitmap
  // that is still selected.
  if (old) SelectObject(mem, old);
  if (mem) DeleteDC(mem);
  gfx_delete_object(picture);
  return w > 0 && h > 0 ? CreateBitmap(w, h, 1, 1, bits.data()) : 0;
}

// Moves all four sides inward by d: 0..1000 with d = 135 becomes 135..865.
geo_rect inset(const geo_rect &r, int32_t d) { return geo_rect{r.x_min + d, r.y_min + d, r.x_max - d, r.y_max - d}; }

void frame_in(int32_t dc, const geo_rect &r, const gfx_color &c) {
  gfx_set_color(dc, &c);
  gfx_frame_rect(dc, &r);
}

void redraw(HWND pane, uint16_t id) {
  if (id) dlg_invalidate_item(pane, int16_t(id), nullptr);
}

// A sample or the preview (FM_ITEM_DESSINE), between a push and a pop of
// the drawing state.
void draw_item(HWND pane, mm_handle h, const fm_f_item_dessine &m) {
  // Compares the item's id with those in the area to choose what to paint. Drawing runs under
  // err_protect so that the pushed state is popped on an error too, before the error is raised
  // again.
  int32_t dc = 0;
  fw_get_context(pane, &dc);
  if (!dc) return;
  const diag_style_area a = *area_of(h);
  const uint16_t id = uint16_t(m.item);
  const geo_rect r = m.rect;
  gfx_push_state(dc);
  err_code code = err_protect([&] {
    gfx_color before{};
    gfx_get_color(dc, &before);
    if (id == a.pen_sample) {
      gfx_frame_rect(dc, &r);
      // Three nested frames in the pen colour, 27 units apart, starting far enough inside to leave
      // room for the selection frames at 27 and 54.
      for (int32_t d : {135, 162, 189}) frame_in(dc, inset(r, d), a.pen);
    } else if (id == a.back_sample) {
      gfx_frame_rect(dc, &r);
      geo_rect in = inset(r, 135);
      gfx_set_color(dc, &a.back);
      gfx_fill_rect(dc, &in);
    } else if (id == a.text_sample) {
      gfx_frame_rect(dc, &r);
      if (g_glyph) {
        geo_rect size{};
        gfx_bitmap_size(dc, g_glyph, &size);
        const int32_t w = size.x_max, hgt = size.y_max;
        // Centres the glyph at its own size: in a sample spanning 0..1000, a width of 200 starts
        // at 400 and ends at 600. The far corner is filled in once the near one is known.
        geo_rect at{(r.x_min + r.x_max - w) / 2, (r.y_min + r.y_max - hgt) / 2, 0, 0};
        at.x_max = at.x_min + w;
        at.y_max = at.y_min + hgt;
        gfx_set_color(dc, &a.text);
        gfx_set_back_color(dc, &k_white);
        gfx_draw_bitmap(dc, g_glyph, &at);
      }
    } else if (id == a.preview) {
      gfx_set_color(dc, &a.back);
      gfx_fill_rect(dc, &r);
      gfx_set_back_color(dc, &a.back);
      frame_in(dc, r, a.pen);
      gfx_font f{};
      gfx_font_set(&f, "Helv", 10);
      gfx_set_font(dc, &f);
      gfx_set_color(dc, &a.text);
      geo_rect in = inset(r, 27);
      // The stored sample may fill all 20 bytes without a terminator, so it is copied into a
      // zeroed buffer one byte longer.
      char text[sizeof a.sample + 1] = {};
      std::memcpy(text, a.sample, sizeof a.sample);
      // Half of the spare height plus the descent gives the text's y: for 0..400, a line height of
      // 100 and a descent of 20 it is 150 + 20 = 170.
      int32_t y = (in.y_min + in.y_max - f.line_height) / 2 + f.descent;
      gfx_move_to(dc, in.x_min, y);
      gfx_text_out_centred(dc, text, &in);
    } else {
      // Leaves only the protected block, so the pop below still runs for an item that is not ours.
      return;
    }
    if (id == a.selected)
      for (int32_t d : {27, 54}) frame_in(dc, inset(r, d), k_black);
    gfx_set_color(dc, &before);
  });
  gfx_pop_state(dc);
  if (code) err_raise(code);
}

// The context of the active drawing window, locked, or 0.
mm_handle active_context() {
  // A context that is found comes back locked, and the caller must give it back with
  // diag_context_unlock, as ctrl_cell does on success and on error.
  HWND w = fw_find_kind(FW_KIND_DOCUMENT);
  mm_handle h = w ? diag_context_of_window(w) : 0;
  if (h) mm_lock(h, 0);
  return h;
}

// The selected representations of the diagram (read without a transaction:
// picking writes nothing).
std::vector<bd_value> selected_reps(const bd_value &diagram) {
  std::vector<bd_value> out;
  for (const diag_rep_role &s : diag_selected_reps(diagram)) out.push_back(s.rep);
  return out;
}

void apply_all(const std::vector<bd_value> &reps) {
  // An empty selection opens no transaction at all.
  if (reps.empty()) return;
  bd_tx_begin();
  // diag_style_apply begins and ends its own transaction for a representation; the outer pair here
  // encloses them all.
  for (const bd_value &r : reps) diag_style_apply(&r, 0);
  bd_tx_end();
}

// Ctrl on the apply or pick cell: the active window's selection.
void ctrl_cell(diag_pane_state *s, int16_t cell) {
  mm_handle ctx = active_context();
  if (!ctx) return;
  err_code code = err_protect([&] {
    diag_context *c = static_cast<diag_context *>(mm_deref(ctx, 0));
    const diag_doc_class *doc = c->doc;
    const diag_pane_descriptor *d = s->descriptor;
    // The pane's number is its descriptor's position in doc->panes, so the subtraction below is
    // meaningful only for a descriptor inside that array; the third one gives 2. Leaving here
    // still reaches the unlock after the protected block.
    if (!doc || !doc->panes || d < doc->panes || d >= doc->panes + doc->pane_count) return;
    int16_t code = diag_tool_code_of(doc, uint16_t(d - doc->panes), uint16_t(cell));
    // The context's model has to be the current database before its selection is read or written.
    bd_db_select(c->model);
    std::vector<bd_value> reps = selected_reps(c->diagram);
    if (code == DIAG_TOOL_STYLE_APPLY) {
      apply_all(reps);
    } else if (code == DIAG_TOOL_STYLE_PICK) {
      // With nothing selected the pick resets the pane to its defaults; otherwise the first
      // selected representation supplies the colours.
      if (reps.empty())
        diag_style_pick(ctx, nullptr, 0, nullptr, 1);
      else
        diag_style_pick(ctx, nullptr, 0, &reps[0], 0);
    }
  });
  diag_context_unlock(ctx);
  if (code) err_raise(code);
}

int16_t style_body(diag_pane_state *s, fm_message *msg) {
  mm_handle h = s->self;
  HWND pane = s->window;
  switch (msg->code) {
    case FM_CREER: {
      // The cells are drawn and picked from this working copy, which is refreshed from the
      // constant table whenever a pane is created.
      std::memcpy(g_grid, diag_style_grid_colors, sizeof g_grid);
      diag_style_pane = pane;
      if (!g_glyph) g_glyph = load_glyph();
      char text[sizeof(diag_style_area::sample) + 1] = {};
      LoadString(PF_PROGRAM_INSTANCE, DIAG_STYLE_SAMPLE_TEXT, text, sizeof text);
      // The area is cleared and filled completely before the palette handler sees FM_CREER. The
      // control ids stored here are the ones the other messages are compared with.
      diag_style_area *a = area_of(h);
      *a = diag_style_area{};
      a->preview = DIAG_STYLE_PREVIEW;
      a->selected = DIAG_STYLE_PEN_SAMPLE;
      a->grid = DIAG_STYLE_GRID;
      a->pen_sample = DIAG_STYLE_PEN_SAMPLE;
      a->back_sample = DIAG_STYLE_BACK_SAMPLE;
      a->text_sample = DIAG_STYLE_TEXT_SAMPLE;
      a->pen = k_black;
      a->back = k_white;
      a->text = k_black;
      std::memcpy(a->sample, text, sizeof a->sample);
      int16_t result = diag_palette_pane_handler(static_cast<diag_pane_state *>(mm_deref(h, 1)), msg);
      fw_show(pane, 0);
      return result;
    }
    // Closing is answered here and not passed on to the palette handler, so the pane, its state
    // and its colours remain for the next showing.
    case FM_FERMER:
      fw_show(pane, 0);
      return 1;
    case FM_DETRUIRE:
      if (g_glyph) gfx_delete_object(g_glyph);
      g_glyph = 0;
      // The global is cleared only if it still names this window, so that a pane registered after
      // it is not forgotten.
      if (diag_style_pane == pane) diag_style_pane = 0;
      return diag_palette_pane_handler(s, msg);
    case FM_CASIER_DESSINE: {
      const fm_f_casier_dessine &m = msg->casier_dessine;
      // The range test guards the index into g_grid; other items and cells outside 0..15 are
      // reported as not handled.
      if (uint16_t(m.item) != area_of(h)->grid || m.casier < 0 || m.casier >= 16) return 0;
      int32_t dc = 0;
      fw_get_context(pane, &dc);
      if (!dc) return 1;
      gfx_color before{};
      gfx_get_color(dc, &before);
      gfx_set_color(dc, &g_grid[m.casier]);
      gfx_fill_rect(dc, &m.rect);
      // The DC's colour is put back because this path, unlike draw_item, does not push the drawing
      // state.
      gfx_set_color(dc, &before);
      return 1;
    }
    case FM_CASIER_ACTION: {
      const fm_f_casier_action &m = msg->casier_action;
      if (uint16_t(m.item) != area_of(h)->grid || m.casier < 0 || m.casier >= 16) return 0;
      // Action 1 hands over the cell's own entry in g_grid and leaves the three current colours
      // alone; any other action sets the selected sample's colour.
      if (m.action == 1) {
        diag_style_edit_color(pane, m.casier, &g_grid[m.casier]);
        return 1;
      }
      diag_style_area *a = area_of(h);
      // Anything that is neither the pen nor the background sample falls to the text colour. With
      // the background sample selected, cell 4 makes back {65535, 0, 0}.
      gfx_color *target = a->selected == a->pen_sample ? &a->pen : a->selected == a->back_sample ? &a->back : &a->text;
      *target = g_grid[m.casier];
      const uint16_t sample = a->selected, preview = a->preview;
      redraw(pane, sample);
      redraw(pane, preview);
      return 1;
    }
    case FM_DESSIN_ACTION: {
      const fm_f_dessin_action &m = msg->dessin_action;
      diag_style_area *a = area_of(h);
      const uint16_t id = uint16_t(m.item);
      if (id != a->pen_sample && id != a->back_sample && id != a->text_sample) return 0;
      // Action 0 moves the selection, and both samples are redrawn so that the frames vanish from
      // the old one and appear on the new one.
      if (m.action == 0) {
        const uint16_t old = a->selected;
        a->selected = id;
        redraw(pane, old);
        redraw(pane, id);
      } else {
        gfx_color *c = id == a->pen_sample ? &a->pen : id == a->back_sample ? &a->back : &a->text;
        // The edit call works on a local copy, and the area is looked up again afterwards instead
        // of keeping a pointer into the block across the call.
        gfx_color edited = *c;
        const uint16_t preview = a->preview;
        diag_style_edit_color(pane, int16_t(id), &edited);
        a = area_of(h);
        *(id == a->pen_sample ? &a->pen : id == a->back_sample ? &a->back : &a->text) = edited;
        redraw(pane, preview);
        redraw(pane, id);
      }
      return 1;
    }
    case FM_ITEM_DESSINE:
      draw_item(pane, h, msg->item_dessine);
      return 1;
    case FM_PALETTE:
      // State 2 is the Ctrl click: it acts at once on the selection and does not reach the palette
      // handler, which would otherwise treat the cell as a tool.
      if (msg->palette.etat == 2) {
        ctrl_cell(s, msg->palette.no_curs);
        return 1;
      }
      return diag_palette_pane_handler(s, msg);
    default:
      return diag_palette_pane_handler(s, msg);
  }
}

// The colours of a representation (query 17); unset ones stay NULL.
void colours_of(const bd_value &rep, bd_value out[3]) {
  bd_value r = rep;
  // The outputs are emptied first, so a query that finds nothing leaves them NULL, which the
  // callers read as unset.
  for (int i = 0; i < 3; ++i) out[i] = bd_value{};
  qp_run_once(diag_query(DIAG_Q_COLOURS), &r, &out[0], &out[1], &out[2]);
}

gfx_color colour_or(const bd_value &v, const gfx_color &fallback) {
  if (v.null1) return fallback;
  gfx_color c{};
  // The value's bytes are a gfx_color as it lies in memory, the same form that diag_style_apply
  // writes.
  std::memcpy(&c, v.data1, sizeof c);
  return c;
}

}  // namespace

int16_t diag_style_pane_handler(HWND hwnd, fm_message *msg) { return diag_pane_with_state(hwnd, msg, style_body); }

void diag_style_apply_at(mm_handle ctx, const geo_point *point) {
  bd_value rep, role;
  if (!diag_hit_test(ctx, point, &rep, &role)) {
    env_beep();
    return;
  }
  diag_context *c = static_cast<diag_context *>(mm_deref(ctx, 0));
  bd_value selected = diag_access::read(rep, diag_schema.attr[DIAG_A_REP_EST_SELECT]);
  // A NULL selection flag counts as not selected, so only the representation hit is painted.
  if (!selected.null1 && bd_rd16(selected.data1, 0))
    apply_all(selected_reps(c->diagram));
  else
    apply_all({rep});
}

void diag_style_pick(mm_handle ctx, const geo_point *point, int16_t, const bd_value *rep, int16_t reset) {
  bd_value read[3];
  bool found = false;
  // A representation passed in wins over the point, and the hit test needs both a point and a
  // context. With reset, or when nothing is found, all three colours fall back to their defaults.
  if (!reset) {
    bd_value r, role;
    if (rep) {
      r = *rep;
      found = !r.null1;
    } else if (point && ctx) {
      found = diag_hit_test(ctx, point, &r, &role) != 0;
    }
    if (found) colours_of(r, read);
  }
  mm_handle h = diag_style_pane ? diag_pane_state_of(diag_style_pane) : 0;
  if (!h) return;
  diag_style_area *a = area_of(h);
  a->pen = found ? colour_or(read[0], k_black) : k_black;
  a->back = found ? colour_or(read[1], k_white) : k_white;
  a->text = found ? colour_or(read[2], k_black) : k_black;
  const uint16_t ids[] = {a->pen_sample, a->back_sample, a->text_sample, a->preview};
  for (uint16_t id : ids) redraw(diag_style_pane, id);
}

void diag_style_apply(const bd_value *rep, int16_t only_unset) {
  const diag_style_area style = current_style();
  // Slots, colours and the results of colours_of share one order: pen, background, text. The loop
  // relies on index i meaning the same colour in all three.
  const int slots[3] = {DIAG_A_REP_COULEUR, DIAG_A_REP_COUL_BGD, DIAG_A_REP_COUL_TXT};
  const gfx_color colours[3] = {style.pen, style.back, style.text};
  bd_value now[3];
  if (only_unset) colours_of(*rep, now);
  // The trigger of new representations writes into the transaction that
  // adds them; otherwise the three colours are one transaction.
  if (!only_unset) bd_tx_begin();
  for (int i = 0; i < 3; ++i) {
    uint32_t a = diag_schema.attr[slots[i]];
    // An attribute missing from the schema has handle 0 and is skipped. With only_unset, a
    // representation that has just a pen colour keeps it and receives the background and text
    // colours.
    if (!a || (only_unset && !now[i].null1)) continue;
    bd_value v;
    // The value carries the attribute's own type from the schema, as the raw bytes alone do not
    // tell it.
    v.domain = sc32(a, ATTR::pmtype);
    v.null1 = 0;
    std::memcpy(v.data1, &colours[i], sizeof colours[i]);
    diag_access::write(*rep, a, v);
  }
  if (!only_unset) bd_tx_end();
}

// Reads the pane it is given, not diag_style_pane; an output pointer that is null is passed over.
void diag_style_get(HWND pane, gfx_color *pen, gfx_color *back, gfx_color *text) {
  diag_style_area a{};
  a.pen = k_black;
  a.back = k_white;
  a.text = k_black;
  mm_handle h = pane ? diag_pane_state_of(pane) : 0;
  if (h) a = *area_of(h);
  if (pen) *pen = a.pen;
  if (back) *back = a.back;
  if (text) *text = a.text;
}

void diag_style_edit_color(HWND, int16_t, gfx_color *) {}
