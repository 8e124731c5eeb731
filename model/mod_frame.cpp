// The process frame: the titled frame drawn around the child diagram of a
// process (rg_cadre_proc), made once by the frame rule when the diagram
// first gets its page layout and never resized, shown and hit only while
// the model's preferences show process frames.
#include <algorithm>
#include <cstring>
#include <string>

#include "base/gfx_dc.h"
#include "base/gfx_draw.h"
#include "base/gfx_font.h"
#include "base/gfx_text.h"
#include "model/mod_class.h"
#include "notation/symb_db.h"
#include "notation/symb_prefs.h"
#include "notation/symb_shape.h"
#include "presentation/diag_box.h"
#include "presentation/diag_context.h"

namespace {

using symb_db::read;

constexpr int32_t FRAME_MARGIN = 2000;       // the frame's inset on a large drawing
constexpr int32_t FRAME_LARGE = 5000;        // both sides at least this: inset
constexpr int32_t TITLE_SIDE_INSET = 54;     // the title's rectangle, narrowed on both sides
constexpr int32_t TITLE_SEPARATOR_GAP = 81;  // the line under the title

mod_watch_set g_watch;

// A POINT value's two halves; false when NULL.
bool pair_of(const bd_value *occ, uint32_t attr, int32_t out[2]) {
  bd_value v = read(occ, attr);
  if (v.null1) return false;
  std::memcpy(out, v.data1, 2 * sizeof(int32_t));
  return true;
}

void on_layout_changed(bd_watch_event *e) {
  bd_value diagram = mod_event_occ(e);
  if (bd_occ_state(&diagram) != 1) return;
  mod_frame_ensure(&diagram);
}

// The hierarchical identifier's text without its leading period.
std::string hier_text(const bd_value *process, uint32_t attr) {
  std::string s = mod_read_text(process, attr);
  if (!s.empty() && s[0] == '.') s.erase(0, 1);
  return s;
}

void draw_frame(const bd_value *frame, const diag_action_draw *q) {
  int32_t dc = int32_t(q->dc);
  gfx_push_state(dc);
  shape_draw(q, SHAPE_ROUND_RECT, nullptr);
  bd_value process = read(frame, mod_s.f_processus);
  std::string title;
  if (!process.null1)
    title = hier_text(&process, mod_s.p_id_alpha_hier) + " " + mod_read_text(&process, mod_s.p_nom);
  if (title.size() > 240) title.resize(240);
  geo_rect text;
  shape_text_rect(SHAPE_ROUND_RECT, q->rect, &text);
  text.x_min += TITLE_SIDE_INSET;
  text.x_max -= TITLE_SIDE_INSET;
  geo_rect clip;
  gfx_get_clip(dc, &clip);
  gfx_set_clip(dc, &text);
  gfx_font f;
  gfx_get_font(dc, &f);
  if (q->ctx && q->ctx->doc->font_count) {
    gfx_font cf = diag_context_fonts(q->ctx)[0];
    if (cf.face[0] && cf.size > 0) f = cf;
  }
  gfx_set_font(dc, &f);
  gfx_set_color(dc, q->text_colour);
  int32_t y = text.y_max;
  geo_rect box = text;
  gfx_text_box(dc, &box, title.c_str(), &f, &y, GFX_TEXT_ZOOMED, 0);
  gfx_set_clip(dc, &clip);
  shape_draw_separator(q, SHAPE_ROUND_RECT, q->rect, 1, y - TITLE_SEPARATOR_GAP, 0);
  gfx_pop_state(dc);
}

}  // namespace

geo_rect mod_frame_rect(int32_t pages_x, int32_t pages_y, int32_t page_w, int32_t page_h) {
  auto clamp = [](int64_t v) { return int32_t(std::clamp<int64_t>(v, 0, INT32_MAX)); };
  int32_t w = clamp(int64_t(pages_x) * page_w), h = clamp(int64_t(pages_y) * page_h);
  geo_rect r{0, -h, w, 0};
  if (w >= FRAME_LARGE && h >= FRAME_LARGE) geo_rect_inset(&r, FRAME_MARGIN, FRAME_MARGIN);
  return r;
}

void mod_frame_ensure(const bd_value *diagram) {
  int32_t pages[2], page[2];
  if (!pair_of(diagram, mod_s.d_nb_page, pages) || !pair_of(diagram, mod_s.d_page, page)) return;
  bd_value process = read(diagram, mod_s.d_processus);
  if (process.null1 || bd_occ_state(&process) != 1) return;
  if (!mod_link(&process, mod_s.p_cadre).null1) return;
  bd_value model = read(diagram, mod_s.d_model);
  geo_rect r = mod_frame_rect(pages[0], pages[1], page[0], page[1]);
  // An updating step of the commit: a transaction level keeps the
  // references' identity companions.
  bd_tx_begin();
  bd_value element = mod_new_drawing_element(&model, diagram, r);
  bd_value frame;
  bd_call_ajouter(&frame, mod_s.rg_cadre_proc);
  symb_db::write_value(&frame, mod_s.f_model, model);
  symb_db::write_value(&frame, mod_s.f_processus, process);
  symb_db::write_value(&frame, mod_s.f_rep, element);
  bd_tx_end();
}

bool mod_frames_shown(diag_context *ctx) {
  mm_handle h = ctx ? symb_prefs_handle(ctx) : 0;
  if (!h) return false;
  symb_prefs_lock s(h);
  return s->cproc_shown != 0;
}

int16_t obj_rg_cadre_proc(bd_value *occ, diag_action *action) {
  switch (action->code) {
    case DIAG_ACT_INIT:
      mod_schema_resolve();
      g_watch.clear();
      // Also on diagrams added in the same transaction: a new diagram gets
      // its frame at its first layout.
      g_watch.add(BD_WATCH_VALUE | BD_WATCH_COMMIT_PHASE | BD_WATCH_ADDED_VALUES, on_layout_changed, {},
                  {mod_s.d_nb_page, mod_s.d_page});
      return 1;
    case DIAG_ACT_CLOSE:
      g_watch.clear();
      return 1;
    case 23: case 24: case 25: case 26: case 27: case 28: case 29:
      return 1;
    case DIAG_ACT_DRAW:
      if (occ) draw_frame(occ, reinterpret_cast<diag_action_draw *>(action));
      return 1;
    case DIAG_ACT_HIT: {
      auto *h = reinterpret_cast<diag_action_hit *>(action);
      if (!mod_frames_shown(h->ctx) || !h->rect) return 0;
      geo_point p{h->x, h->y}, tol{h->tol_x, h->tol_y};
      return geo_rect_outline_hit(h->rect, &p, &tol) ? 1 : 0;
    }
    case DIAG_ACT_EXCLUDED:
      return mod_frames_shown(reinterpret_cast<diag_action_rep *>(action)->ctx) ? 0 : 1;
    default:
      return diag_box_method(occ, mod_s.g_surf, DIAG_BOX_RECTANGLE, action);
  }
}
