// The graphic methods of the generic representations, their watchers, the
// creation programs and the invalidation of representations.
#include "presentation/diag_method.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/env.h"
#include "base/gfx_draw.h"
#include "base/gfx_font.h"
#include "base/gfx_picture.h"
#include "base/gfx_text.h"
#include "db/bd_watch.h"
#include "db/schema_access.h"
#include "db/schema_lookup.h"
#include "framework/fw_scroll.h"
#include "presentation/diag_box.h"
#include "presentation/diag_context.h"
#include "presentation/diag_index.h"
#include "presentation/diag_line.h"
#include "presentation/diag_query.h"
#include "presentation/diag_style.h"
#include "presentation/diag_text.h"
#include "presentation/diag_title.h"
#include "transfer/xfer_import.h"

using namespace schema_col;

namespace {

// Keeps stored graphic representations consistent and on screen, through method functions
// answering action codes and watchers reacting to database changes. The INIT code makes a method
// install its watchers and CLOSE removes them; other codes draw, fit or hit-test, or go on to the
// line and box code. A new object is numbered and, lacking a role, may be given a default
// representation by the creation programs; the representation watchers then number, style and
// place it. Later watchers invalidate or mark the areas affected. Contexts found by lookup are
// locked and must be given back.
uint32_t attr(int i) { return diag_schema.attr[i]; }
uint32_t entity(int i) { return diag_schema.entity[i]; }
uint32_t type_of(int i) { return attr(i) ? sc32(attr(i), ATTR::pmtype) : 0; }
// The handle is what callers keep. They call this again after methods or writes, not holding one
// pointer across them.
diag_context *at(mm_handle h) { return static_cast<diag_context *>(mm_deref(h, 0)); }

// A missing attribute or a NULL occurrence gives the value as constructed, which callers test
// through null1, so reads can be chained without a check between them.
bd_value rd(const bd_value &occ, int slot) {
  bd_value o = occ, out;
  if (!attr(slot) || o.null1 || !o.h1()) return out;
  bd_call_consulter(&o, attr(slot), &out);
  return out;
}
// Unlike rd this makes no checks: the occurrence and the slot have to be valid.
void wr(const bd_value &occ, int slot, bd_value v) {
  bd_value o = occ;
  bd_call_modifier(&o, attr(slot), &v);
}
// The value pair (current, before the pending changes) of an occurrence's
// attribute, also of a deleted one still in the log.
bd_value pair_of(const bd_value &occ, int slot) {
  bd_value o = occ, out;
  if (!attr(slot)) return out;
  bd_occ_attr_values(&o, attr(slot), &out);
  return out;
}
// Meaningful for a value pair, as pair_of or a watch event delivers it; a plain value from rd is
// not meant for it.
bd_value before(const bd_value &pair) {
  bd_value out;
  bd_value_take_original(&out, &pair);
  return out;
}
// The domain is taken from the target attribute, so the slot has to be the one the value will be
// written to.
bd_value rect_value(int slot, const geo_rect &r) {
  bd_value v;
  v.domain = type_of(slot);
  v.null1 = 0;
  std::memcpy(v.data1, &r, sizeof r);
  return v;
}
// Copies the bytes without looking at null1; callers test for NULL first.
geo_rect rect_of(const bd_value &v) {
  geo_rect r{};
  std::memcpy(&r, v.data1, sizeof r);
  return r;
}
bool same_rect(const geo_rect &a, const geo_rect &b) {
  return a.x_min == b.x_min && a.y_min == b.y_min && a.x_max == b.x_max && a.y_max == b.y_max;
}
// NULL counts as 0 and any nonzero value as 1, so that two flags can be compared directly.
int16_t flag_of(const bd_value &v) { return v.null1 ? 0 : int16_t(bd_rd16(v.data1, 0) != 0); }

// The relation of an occurrence reference.
uint32_t relation_of(const bd_value &occ) {
  // Gives 0 for a NULL occurrence, which matches no real relation and makes diag_call_method's
  // callers skip the call.
  mm_handle h = occ.h1();
  return h && !occ.null1 ? bd_occ_relation(&h) : 0;
}

// The first occurrence linked through a link attribute (also one kept by
// the other side only), or NULL.
bd_value linked(const bd_value &occ, int slot) {
  // Goes through a join instead of reading the attribute, so it also works where only the other
  // side stores the link. A failed query is forced to NULL.
  bd_value o = occ, a = qp_rec_value(attr(slot)), out;
  if (o.null1 || !attr(slot) || !qp_run_once(qp_std_join, &o, &a, &out)) out.null1 = 1;
  return out;
}

// The representation of a role occurrence.
bd_value rep_of_role(const bd_value &role) {
  bd_value out;
  // The attribute is looked up in the role's own relation, which lets this serve line, figure,
  // image, text and title roles alike.
  uint32_t a = schema_attr_of_relation(relation_of(role), diag_attr_le_rep_graphique);
  if (!a) return out;
  bd_value o = role;
  bd_call_consulter(&o, a, &out);
  return out;
}

// The context of an occurrence without building one (a commit-phase
// watcher must not open a context or a window for a change that may still
// roll back).
mm_handle lookup(bd_value occ) { return diag_context_lookup(&occ); }

// Gives back a context lock at scope end.
struct unlock_at_end {
  // Holds a context found by a lookup, which comes back locked. With 0 the destructor does
  // nothing, so the guard can be set up before it is known whether a lock will be taken.
  mm_handle h;
  ~unlock_at_end() {
    if (h) diag_context_unlock(h);
  }
};

uint16_t category_of(const bd_value &role, int program) {
  // The program is 3 for a line role or 6 for a figure role; both take the role and return the
  // category of its object. A missing object or a NULL category counts as 0.
  bd_value r = role, cat;
  if (!qp_run_once(creation_query(program), &r, &cat) || cat.null1) return 0;
  return bd_rd16(cat.data1, 0);
}

void text_of(mm_handle h, std::string *out) {
  out->clear();
  if (!h) return;
  const char *p = static_cast<const char *>(*mm_lock(h, 0));
  // The length is bounded by the block size, so a block without a terminating zero is not read
  // past its end.
  out->assign(p, strnlen(p, mm_size(h)));
  mm_unlock(h, 0);
}

// A font value (face text handle, size, style) as a gfx_font.
void font_of(const bd_value &v, gfx_font *font) {
  // A NULL font value falls back to Helv at size 8 with no style.
  std::string face = "Helv";
  int32_t size_style = 8;
  if (!v.null1) {
    text_of(v.h1(), &face);
    // The value holds the face handle in bytes 0 to 3, the size in 4 to 5 and the style in 6 to 7.
    // Size goes in the low half and style in the high half: size 12 with style 1 gives 65536 + 12
    // = 65548.
    uint16_t size = bd_rd16(v.data1, 4), style = bd_rd16(v.data1, 6);
    size_style = int32_t(uint32_t(size) | (uint32_t(style) << 16));
  }
  gfx_font_set(font, face.c_str(), size_style);
}

}  // namespace

// ---- Creation programs --------------------------------------------------------------

namespace {

// One slot per program number in emit_creation; adding a program means enlarging this array as
// well.
qp_handle g_creation[16];

qp_arg A(int slot) { return qp_rec(attr(slot)); }

// Records the steps of program n. The argument numbers are a contract with the qp_open and
// qp_run_once calls: a change of order here has to be made at those calls too. In the adding
// programs argument 0 receives the new occurrence.
void emit_creation(int n) {
  // Writes one attribute of argument 0, so in each program it has to follow the bd_ajouter that
  // fills that argument.
  auto set = [](int slot, qp_arg v) { qp_op(bd_modifier, bd_arg(0), A(slot), v); };
  switch (n) {
    case 0:
      // A representation starts visible, without outline and selected. The caller supplies the
      // root, the diagram and the rectangle, in that order.
      qp_op(bd_ajouter, bd_arg(0), qp_rec(entity(DIAG_E_REP_GRAPHIQUE)));
      set(DIAG_A_REP_LE_REPRES_ZELMOR, bd_arg(1));
      set(DIAG_A_REP_LE_DIAGRAMME, bd_arg(2));
      set(DIAG_A_REP_SURF, bd_arg(3));
      set(DIAG_A_REP_EST_CACHE, qp_arg(&bd_std_values.bool_false));
      set(DIAG_A_REP_EST_EVIDENCE, qp_arg(&bd_std_values.bool_false));
      set(DIAG_A_REP_EST_SELECT, qp_arg(&bd_std_values.bool_true));
      break;
    case 1:
      // Here the points are argument 2 and the representation argument 3, whereas the figure,
      // title and text roles take the representation as argument 2.
      qp_op(bd_ajouter, bd_arg(0), qp_rec(entity(DIAG_E_RG_LIGNE)));
      set(DIAG_A_RG_LIGNE_LE_REPRES_ZELMOR, bd_arg(1));
      set(DIAG_A_RG_LIGNE_LES_POINTS, bd_arg(2));
      set(DIAG_A_RG_LIGNE_LE_REP_GRAPHIQUE, bd_arg(3));
      set(DIAG_A_RG_LIGNE_LE_LIGNE, bd_arg(4));
      break;
    case 2:
      qp_op(bd_ajouter, bd_arg(0), qp_rec(entity(DIAG_E_LIGNE)));
      set(DIAG_A_LIGNE_LE_REPRES_ZELMOR, bd_arg(1));
      set(DIAG_A_LIGNE_CATEGORIE, bd_arg(2));
      break;
    case 3:
      // The joined object is needed just as a step to its category, so it goes to a temporary and
      // not to an argument.
      qp_op(bd_join, bd_arg(0), A(DIAG_A_RG_LIGNE_LE_LIGNE), bd_tmp(0));
      qp_op(bd_consulter, bd_tmp(0), A(DIAG_A_LIGNE_CATEGORIE), bd_arg(1));
      break;
    case 4:
      qp_op(bd_ajouter, bd_arg(0), qp_rec(entity(DIAG_E_RG_FIGURE)));
      set(DIAG_A_RG_FIGURE_LE_REPRES_ZELMOR, bd_arg(1));
      set(DIAG_A_RG_FIGURE_LE_REP_GRAPHIQUE, bd_arg(2));
      set(DIAG_A_RG_FIGURE_LE_FIGURE, bd_arg(3));
      break;
    case 5:
      qp_op(bd_ajouter, bd_arg(0), qp_rec(entity(DIAG_E_FIGURE)));
      set(DIAG_A_FIGURE_LE_REPRES_ZELMOR, bd_arg(1));
      set(DIAG_A_FIGURE_CATEGORIE, bd_arg(2));
      break;
    case 6:
      qp_op(bd_join, bd_arg(0), A(DIAG_A_RG_FIGURE_LE_FIGURE), bd_tmp(0));
      qp_op(bd_consulter, bd_tmp(0), A(DIAG_A_FIGURE_CATEGORIE), bd_arg(1));
      break;
    case 7:
      qp_op(bd_ajouter, bd_arg(0), qp_rec(entity(DIAG_E_RG_CARTOUCHE)));
      set(DIAG_A_RG_CART_LE_REPRES_ZELMOR, bd_arg(1));
      set(DIAG_A_RG_CART_LE_REP_GRAPHIQUE, bd_arg(2));
      set(DIAG_A_RG_CART_LE_CARTOUCHE, bd_arg(3));
      break;
    case 8:
      qp_op(bd_ajouter, bd_arg(0), qp_rec(entity(DIAG_E_CARTOUCHE)));
      set(DIAG_A_CART_LE_REPRES_ZELMOR, bd_arg(1));
      break;
    case 9:
      bd_read_attrs(bd_arg(0), {{A(DIAG_A_REPRESENT_NOM), bd_arg(1)},
                                {A(DIAG_A_REPRESENT_CREATEUR), bd_arg(2)},
                                {A(DIAG_A_REPRESENT_VERSION), bd_arg(3)},
                                {A(DIAG_A_REPRESENT_DATE_CREATION), bd_arg(4)},
                                {A(DIAG_A_REPRESENT_DATE_MODIF), bd_arg(5)}});
      break;
    case 10:
      // The results come out as title role, representation and rectangle, the three columns
      // diag_invalidate_query expects.
      qp_op(bd_join, bd_arg(0), A(DIAG_A_ROOT_LES_RG_CARTOUCHE), bd_arg(1));
      qp_op(bd_join, bd_arg(1), A(DIAG_A_RG_CART_LE_REP_GRAPHIQUE), bd_arg(2));
      qp_op(bd_consulter, bd_arg(2), A(DIAG_A_REP_SURF), bd_arg(3));
      break;
    case 11:
      // Returns the text object, its text and its font together, so that diag_text_draw needs a
      // single query.
      qp_op(bd_join, bd_arg(0), A(DIAG_A_RG_TEXTE_LE_TEXTE_LIBRE), bd_arg(1));
      qp_op(bd_consulter, bd_arg(1), A(DIAG_A_TEXTE_TEXTE), bd_arg(2));
      qp_op(bd_consulter, bd_arg(1), A(DIAG_A_TEXTE_FONTE), bd_arg(3));
      break;
    case 12:
      qp_op(bd_ajouter, bd_arg(0), qp_rec(entity(DIAG_E_TEXTE_LIBRE)));
      set(DIAG_A_TEXTE_LE_REPRES_ZELMOR, bd_arg(1));
      set(DIAG_A_TEXTE_TEXTE, bd_arg(2));
      break;
    case 13:
      qp_op(bd_ajouter, bd_arg(0), qp_rec(entity(DIAG_E_RG_TEXT_LIBRE)));
      set(DIAG_A_RG_TEXTE_LE_REPRES_ZELMOR, bd_arg(1));
      set(DIAG_A_RG_TEXTE_LE_REP_GRAPHIQUE, bd_arg(2));
      set(DIAG_A_RG_TEXTE_LE_TEXTE_LIBRE, bd_arg(3));
      break;
    case 14:
      qp_op(bd_ajouter, bd_arg(0), qp_rec(entity(DIAG_E_IMAGE)));
      set(DIAG_A_IMAGE_LE_REPRES_ZELMOR, bd_arg(1));
      set(DIAG_A_IMAGE_CATEGORIE, bd_arg(2));
      break;
    case 15:
      qp_op(bd_ajouter, bd_arg(0), qp_rec(entity(DIAG_E_RG_IMAGE)));
      set(DIAG_A_RG_IMAGE_LE_REPRES_ZELMOR, bd_arg(1));
      set(DIAG_A_RG_IMAGE_LE_REP_GRAPHIQUE, bd_arg(2));
      set(DIAG_A_RG_IMAGE_LE_IMAGE, bd_arg(3));
      set(DIAG_A_RG_IMAGE_IMAGE, bd_arg(4));
      set(DIAG_A_RG_IMAGE_SURF, bd_arg(5));
      break;
    default:
      break;
  }
}

}  // namespace

qp_handle creation_query(int number) {
  // The program is built on first use and again whenever its handle has gone stale, so callers ask
  // for it each time and do not store the result. The number indexes the array unchecked and must
  // be 0 to 15.
  qp_handle &holder = g_creation[number];
  if (qp_stale(holder)) {
    qp_begin(&holder);
    emit_creation(number);
    qp_end();
  }
  return holder;
}

void creation_query_reset() {
  // Drops the handles without freeing them, unlike creation_query_free; the next request then
  // builds each program anew.
  for (qp_handle &h : g_creation) h = 0;
}

void creation_query_free() {
  for (qp_handle &h : g_creation) {
    // A stale handle is just cleared; freeing is for those still valid.
    if (!qp_stale(h)) qp_free(h);
    h = 0;
  }
}

// ---- Numbers and layers -------------------------------------------------------------

uint8_t diag_layer_of_type(uint32_t type) {
  // Matches the relation's name against the document kind's layer list, which ends at an entry
  // without a name. An unknown type, or a kind without layers, lands in layer 0.
  uint32_t rel = type ? schema_relation_by_id(type) : 0;
  if (!rel || !diag_doc || !diag_doc->layers) return 0;
  const char *name = sc_str(rel, COMP::nom);
  for (const diag_layer *l = diag_doc->layers; l->relation; ++l)
    if (std::strcmp(l->relation, name) == 0) return l->layer;
  return 0;
}

void diag_next_number(const bd_value *diagram, bd_value *out) {
  // The last number given out is stored on the diagram, so numbers go on rising after deletions
  // and are not reused. NULL counts as 0, which makes the first number 1. The diagram is written
  // on each call.
  bd_value v = rd(*diagram, DIAG_A_NO_RG);
  uint32_t n = v.null1 ? 0 : bd_rd32(v.data1, 0);
  ++n;
  wr(*diagram, DIAG_A_NO_RG, bd_value_u32(type_of(DIAG_A_NO_RG), n));
  *out = bd_value_u32(type_of(DIAG_A_NO_RG), n);
}

// An object that already has a number keeps it, and the diagram's counter is then not advanced.
void diag_number_if_missing(mm_handle ctx, const bd_value *occ, uint32_t numero_attr) {
  if (!ctx || !numero_attr) return;
  bd_value o = *occ, pair;
  bd_occ_attr_values(&o, numero_attr, &pair);
  if (!pair.null1) return;
  bd_value diagram = at(ctx)->diagram, n;
  diag_next_number(&diagram, &n);
  // diag_next_number returns the value in the domain of the diagram's counter; it has to carry the
  // target attribute's own domain before it is written.
  n.domain = sc32(numero_attr, ATTR::pmtype);
  bd_call_modifier(&o, numero_attr, &n);
}

// ---- Invalidation -------------------------------------------------------------------

void diag_invalidate_rep(const bd_value *rep, mm_handle ctx, const geo_rect *rect) {
  // A deleted representation has no current role type, so the type from before the change is used.
  // With neither there is no method to ask and nothing is invalidated.
  bd_value tp = pair_of(*rep, DIAG_A_REP_TYPE_ROLE);
  bd_value type = tp.null1 ? before(tp) : tp;
  if (type.null1) return;
  // Only a context looked up here is given back at the end; one passed in by the caller stays
  // locked by the caller.
  unlock_at_end own{0};
  if (!ctx) {
    bd_value r = *rep;
    if (bd_occ_state(&r) != 1) r.null1 = 1;  // a deleted one: its diagram as it was
    ctx = own.h = diag_context_lookup(&r);
    if (!ctx) return;
  }
  // Works on a copy, so the caller's rectangle is not widened.
  geo_rect r = *rect;
  diag_context *c = at(ctx);
  if (c->window) {
    // The margin follows the zoom ratio, and a zero denominator counts as ratio 1. At zoom 1/2 it
    // is 54 * 1 / 2 = 27; with a tolerance of 20 each side moves out by 47.
    int32_t m = c->zoom[1] ? 54 * c->zoom[0] / c->zoom[1] : 54;
    r.x_min -= m + c->tolerance[0];
    r.x_max += m + c->tolerance[0];
    r.y_min -= m + c->tolerance[1];
    r.y_max += m + c->tolerance[1];
  }
  uint32_t rel = schema_relation_by_id(bd_rd32(type.data1, 0));
  // The role's method may widen the rectangle further for what it draws outside its bounds. It is
  // called without an occurrence, so it can answer for a deleted one as well.
  diag_action_grow grow{DIAG_ACT_GROW, &r, at(ctx)};
  if (rel) diag_call_method(rel, nullptr, reinterpret_cast<diag_action *>(&grow));
  // The window is read after the method call through the handle, not from the pointer taken
  // earlier.
  HWND w = at(ctx)->window;
  if (w) fw_invalidate(w, &r);
}

void diag_invalidate_query(qp_handle program, bd_value *argument) {
  // The three results must be an occurrence whose context can be found, the representation, and
  // its rectangle. Each row finds its own context, and rows whose model has none are passed over.
  bd_value a1, a2, a3;
  qp_cursor_guard c(qp_open(program, argument, &a1, &a2, &a3));
  while (c.next()) {
    mm_handle h = diag_context_lookup(&a1);
    if (!h) continue;
    // Set up before the NULL test so that skipping the row still gives the lock back.
    unlock_at_end u{h};
    if (a3.null1) continue;
    geo_rect r = rect_of(a3);
    diag_invalidate_rep(&a2, h, &r);
  }
  c.close();
}

void diag_view_rect(mm_handle ctx, geo_rect *out) {
  diag_context *c = at(ctx);
  // The whole drawing is the answer unless a usable visible part is found, so the caller gets a
  // rectangle even without a drawing context.
  geo_rect drawing = c->drawing;
  *out = drawing;
  if (!c->dc) return;
  geo_rect w{};
  gfx_get_window(int32_t(c->dc), &w);
  // Intersects the window with the drawing. If the window lies wholly outside, say from x 25000
  // when the drawing ends at 20000, the minimum passes the maximum and the drawing is kept.
  geo_rect v{std::max(w.x_min, drawing.x_min), std::max(w.y_min, drawing.y_min),
             std::min(w.x_max, drawing.x_max), std::min(w.y_max, drawing.y_max)};
  if (v.x_min < v.x_max && v.y_min < v.y_max) *out = v;
}

// ---- Free texts, pictures, figure hits ----------------------------------------------

void diag_text_draw(const bd_value *role, int32_t dc, geo_rect *rect, const diag_action_draw *draw,
                    int16_t mode) {
  // Mode 2 draws the text inside the rectangle; mode 1 draws nothing and resizes the rectangle to
  // the text. Other modes leave it as it was.
  bd_value r = *role, obj, text, font;
  if (!dc || !qp_run_once(creation_query(11), &r, &obj, &text, &font)) return;
  if (text.null1 || !text.h1()) {
    // An empty text shrinks the rectangle to the single point that measuring holds fixed, x_min
    // and y_max.
    if (mode == 1) rect->x_max = rect->x_min, rect->y_min = rect->y_max;
    return;
  }
  gfx_font f;
  font_of(font, &f);
  if (mode == 2) {
    // The colours are set between push and pop, so they do not leak into what is drawn next. A
    // colour of 0 in the action means leaving the current one.
    gfx_push_state(dc);
    if (draw && draw->text_colour) gfx_set_color(dc, draw->text_colour);
    if (draw && draw->background) gfx_set_back_color(dc, draw->background);
    gfx_text_block(dc, text.h1(), &f, rect);
    gfx_pop_state(dc);
  } else if (mode == 1) {
    geo_rect ext{};
    gfx_text_block_extent(dc, text.h1(), &f, &ext);
    // The corner at x_min, y_max stays put, y growing upwards. From x_min 100 and y_max 500, a
    // text 300 wide and 80 high gives x_max 400 and y_min 420.
    rect->x_max = rect->x_min + (ext.x_max - ext.x_min);
    rect->y_min = rect->y_max - (ext.y_max - ext.y_min);
  }
}

// Hits the outline of a figure, not its inside, so things lying within a large figure can still be
// reached. Without a rectangle there is no hit.
int16_t diag_figure_hit(const bd_value *role, const diag_action_hit *hit) {
  if (!hit->rect) return 0;
  // The low two bits of the category hold the shape; the other bits do not matter for a hit.
  uint16_t cat = category_of(*role, 6) & 3;
  const geo_rect &r = *hit->rect;
  // Widened to 64 bits so that adding the tolerance to coordinates near the int32_t limits cannot
  // overflow.
  int64_t x = hit->x, y = hit->y, tx = hit->tol_x, ty = hit->tol_y;
  if (cat == DIAG_BOX_RECTANGLE || cat == DIAG_BOX_ROUNDED) {
    bool in_x = x >= r.x_min - tx && x <= r.x_max + tx;
    bool in_y = y >= r.y_min - ty && y <= r.y_max + ty;
    bool on_v = std::llabs(x - r.x_min) <= tx || std::llabs(x - r.x_max) <= tx;
    bool on_h = std::llabs(y - r.y_min) <= ty || std::llabs(y - r.y_max) <= ty;
    // Being near an edge's line is not enough: the point must also lie within the edge's length,
    // give or take the tolerance. For a square from 0 to 100 with tolerance 3, (2, 50) hits, while
    // (50, 50) and (2, 200) do not.
    return (on_v && in_y) || (on_h && in_x);
  }
  if (cat == DIAG_BOX_ELLIPSE) {
    double cx = (double(r.x_min) + r.x_max) / 2, cy = (double(r.y_min) + r.y_max) / 2;
    double a = (double(r.x_max) - r.x_min) / 2, b = (double(r.y_max) - r.y_min) / 2;
    double dx = double(x) - cx, dy = double(y) - cy;
    auto inside = [&](double ea, double eb) {
      // When the tolerance reaches a half axis the shrunken ellipse no longer exists and counts as
      // containing nothing, so the whole of a tiny ellipse can be hit.
      if (ea <= 0 || eb <= 0) return false;
      return (dx * dx) / (ea * ea) + (dy * dy) / (eb * eb) <= 1.0;
    };
    // The hit zone is the ring between an ellipse grown and one shrunk by the tolerance. With half
    // axes 50 and 30 and tolerance 3, a point 48 right of the centre gives 0.82 for the grown and
    // 1.04 for the shrunken one, so it hits.
    return inside(a + double(tx), b + double(ty)) && !inside(a - double(tx), b - double(ty));
  }
  return 0;
}

namespace {

// The stored picture of an image role.
int32_t picture_of(const bd_value &role) {
  bd_value v = rd(role, DIAG_A_RG_IMAGE_IMAGE);
  return v.null1 ? 0 : int32_t(v.h1());
}

// Fit actions write the representation's rectangle in a transaction.
void write_surf(const bd_value &rep, const geo_rect &r) {
  // Opens its own transaction even though diag_selection_action already has one open around the
  // fit, so it also works when the action is sent on its own.
  bd_tx_begin();
  wr(rep, DIAG_A_REP_SURF, rect_value(DIAG_A_REP_SURF, r));
  bd_tx_end();
}

// Texts measure through the context's drawing context: the printer's
// information context while the model lays out for the printer.
int32_t measuring_dc(diag_context *c) { return int32_t(c->dc); }

int16_t fit_picture(const bd_value &role, diag_action_rep *a) {
  bd_value rep = rep_of_role(role);
  bd_value s = rd(rep, DIAG_A_REP_SURF);
  int32_t pic = picture_of(role);
  // Without a rectangle, a picture or a context there is nothing to fit, and 0 tells the caller
  // that nothing was written.
  if (s.null1 || !pic || !a->ctx) return 0;
  int32_t dc = measuring_dc(a->ctx);
  if (!dc) return 0;
  geo_rect size{};
  gfx_picture_size(dc, pic, &size);
  geo_rect r = rect_of(s);
  // The picture keeps its centre and takes its natural size.
  int32_t cx = (r.x_min + r.x_max) / 2, cy = (r.y_min + r.y_max) / 2;
  int32_t w = size.x_max - size.x_min, h = size.y_max - size.y_min;
  r.x_min = cx - w / 2;
  // The far side is computed from the near one, not from the centre, so odd sizes stay exact:
  // centre 100 and width 51 give 75 to 126.
  r.x_max = r.x_min + w;
  r.y_min = cy - h / 2;
  r.y_max = r.y_min + h;
  write_surf(rep, r);
  return 1;
}

int16_t fit_text(const bd_value &role, diag_action_rep *a) {
  bd_value rep = rep_of_role(role);
  bd_value s = rd(rep, DIAG_A_REP_SURF);
  if (s.null1 || !a->ctx) return 0;
  int32_t dc = measuring_dc(a->ctx);
  if (!dc) return 0;
  geo_rect r = rect_of(s);
  // Mode 1 resizes r in place around its fixed corner, so unlike a picture a text does not stay
  // centred.
  diag_text_draw(&role, dc, &r, nullptr, 1);
  write_surf(rep, r);
  return 1;
}

}  // namespace

// ---- Watchers -----------------------------------------------------------------------

namespace {

// The watches each method has installed, kept so that CLOSE can delete exactly those.
std::vector<uint32_t> g_rep_watchers, g_line_watchers, g_figure_watchers, g_image_watchers,
    g_text_watchers, g_title_watchers;

uint32_t watch(uint16_t flags, bd_watch_fn fn, std::initializer_list<int> rels,
               std::initializer_list<int> attrs) {
  // Room for 4 relations and 8 attributes: a watch naming more needs larger arrays. Slots are
  // turned into ids here, so the schema table has to be filled before a method gets INIT.
  uint32_t rel[4], at_list[8];
  size_t nr = 0, na = 0;
  for (int e : rels) rel[nr++] = entity(e);
  for (int a : attrs) at_list[na++] = attr(a);
  bd_watch_parts parts;
  parts.relations = std::span<const uint32_t>(rel, nr);
  parts.attributes = std::span<const uint32_t>(at_list, na);
  return bd_watch_create(flags, fn, parts);
}

void unwatch(std::vector<uint32_t> *list) {
  // Clearing the list afterwards keeps a repeated CLOSE from deleting the same watches twice.
  for (uint32_t w : *list) bd_watch_delete(w);
  list->clear();
}

bd_value walk_occ(const bd_watch_event *e) { return e->walk->occurrence; }

// Attribute lists are met by name: a callback first checks the relation of
// the changed occurrence.
bool is_a(const bd_value &occ, int e) { return relation_of(occ) == entity(e); }

// 1. A new representation: flags FALSE where NULL, then its number in its
// layer.
void on_rep_added(bd_watch_event *e) {
  // Fills in just the flags left NULL, so a representation made by creation program 0 stays
  // selected.
  bd_value rep = walk_occ(e);
  if (!is_a(rep, DIAG_E_REP_GRAPHIQUE)) return;
  for (int slot : {DIAG_A_REP_EST_SELECT, DIAG_A_REP_EST_CACHE, DIAG_A_REP_EST_EVIDENCE})
    if (rd(rep, slot).null1) wr(rep, slot, bd_std_values.bool_false);
  bd_value diagram = rd(rep, DIAG_A_REP_LE_DIAGRAMME);
  // Without a diagram there is no counter to draw a number from, so the representation stays
  // unnumbered.
  if (diagram.null1) return;
  bd_value type = rd(rep, DIAG_A_REP_TYPE_ROLE);
  uint32_t layer = diag_layer_of_type(type.null1 ? 0 : bd_rd32(type.data1, 0));
  bd_value n;
  diag_next_number(&diagram, &n);
  // The layer goes in the top byte: layer 2 with number 5 gives 33554437. Numbers therefore sort
  // by layer first and by age within it, as long as the counter stays below 16777216.
  uint32_t numero = bd_rd32(n.data1, 0) + layer * 16777216u;
  wr(rep, DIAG_A_REP_NUMERO, bd_value_u32(type_of(DIAG_A_REP_NUMERO), numero));
}

void on_rep_added_style(bd_watch_event *e) {
  bd_value rep = walk_occ(e);
  if (!is_a(rep, DIAG_E_REP_GRAPHIQUE)) return;
  diag_style_apply(&rep, 1);
}

// 3. A rectangle written: snapped when the grid is active and the role
// snaps, grown into or kept inside the drawing, written back when changed.
void on_rep_rect(bd_watch_event *e) {
  if (!e->values || e->values[0].null1) return;
  bd_value rep = walk_occ(e);
  if (!is_a(rep, DIAG_E_REP_GRAPHIQUE)) return;
  // With no context open for the model, grid and drawing size are not at hand and the rectangle
  // stays as written.
  mm_handle h = lookup(rep);
  if (!h) return;
  unlock_at_end u{h};
  geo_rect orig = rect_of(e->values[0]), r = orig;
  if (at(h)->grid_active) {
    // The grid applies only if the role's method says it snaps; a representation without a role
    // keeps its exact position.
    bd_value role = linked(rep, DIAG_A_REP_LE_ROLE);
    uint32_t rel = relation_of(role);
    diag_action snaps{DIAG_ACT_SNAPS};
    if (rel && diag_call_method(rel, &role, &snaps)) diag_snap_rect(at(h)->grid[0], at(h)->grid[1], &r);
  }
  diag_context *c = at(h);
  // During an import the drawing grows to hold the rectangle. Outside one, the rectangle is moved
  // and if need be shortened to fit the drawing.
  if (xfer_import_active) {
    int32_t across = c->pages[0], down = c->pages[1];
    int32_t pw = c->page[0], ph = c->page[1];
    // Rounds up to whole pages: with pages 2000 wide, x_max 4500 gives (4500 + 1999) / 2000 = 3.
    // Going down y is negative: with pages 3000 high, y_min -3500 gives 6499 / 3000 = 2.
    if (r.x_max > c->drawing.x_max && pw > 0) across = int32_t((int64_t(r.x_max) + pw - 1) / pw);
    if (r.y_min < c->drawing.y_min && ph > 0) down = int32_t((int64_t(ph) - r.y_min - 1) / ph);
    if (across != c->pages[0] || down != c->pages[1]) {
      c->pages[0] = across;
      c->pages[1] = down;
      // The drawing starts at 0, 0 and extends downwards into negative y, so 3 by 2 pages of 2000
      // by 3000 run from y -6000 to 0 and x 0 to 6000. The context is changed along with the
      // stored page count, so the next rectangle is judged by the new size.
      c->drawing = {0, -(down * ph), across * pw, 0};
      bd_value diagram = c->diagram;
      bd_value np;
      np.domain = type_of(DIAG_A_NB_PAGE);
      np.null1 = 0;
      int32_t pp[2] = {across, down};
      std::memcpy(np.data1, pp, sizeof pp);
      wr(diagram, DIAG_A_NB_PAGE, np);
    }
  } else {
    const geo_rect &d = c->drawing;
    // Width and height are first cut to the drawing's own, so that the shifts below cannot push
    // one side out while bringing the other in. A rectangle from 9500 to 10500 in a drawing 10000
    // wide becomes 9000 to 10000.
    int64_t w = std::min<int64_t>(int64_t(r.x_max) - r.x_min, int64_t(d.x_max) - d.x_min);
    int64_t ht = std::min<int64_t>(int64_t(r.y_max) - r.y_min, int64_t(d.y_max) - d.y_min);
    int64_t x = r.x_min, y = r.y_min;
    if (x < d.x_min) x = d.x_min;
    if (x + w > d.x_max) x = d.x_max - w;
    if (y < d.y_min) y = d.y_min;
    if (y + ht > d.y_max) y = d.y_max - ht;
    r = {int32_t(x), int32_t(y), int32_t(x + w), int32_t(y + ht)};
  }
  // Writing back only a changed rectangle means one that is already in place causes no further
  // write.
  if (!same_rect(r, orig)) wr(rep, DIAG_A_REP_SURF, rect_value(DIAG_A_REP_SURF, r));
}

// 4. After the commit: the areas a representation covers now and, for an
// addition, a deletion or a move, covered before.
void on_rep_changed(bd_watch_event *e) {
  bd_value rep = walk_occ(e);
  if (!is_a(rep, DIAG_E_REP_GRAPHIQUE)) return;
  // An event without an attribute concerns the occurrence itself, and status 1 is then taken as
  // its deletion.
  bool occurrence_event = e->attribute == 0;
  bool deleted = occurrence_event && e->status == 1;
  bd_value r = rep;
  // A deleted occurrence is marked NULL for the lookup, which makes it go by the values from
  // before the deletion, as in diag_invalidate_rep.
  if (deleted || bd_occ_state(&r) != 1) r.null1 = 1;
  mm_handle h = diag_context_lookup(&r);
  if (!h) return;
  unlock_at_end u{h};
  if (!at(h)->tolerance[0] && !at(h)->tolerance[1]) return;  // never shown yet
  // A rectangle event already carries the value pair; for the other attributes it is fetched,
  // since the area is needed whatever changed.
  bd_value surf = (e->attribute == attr(DIAG_A_REP_SURF) && e->values) ? e->values[0]
                                                                        : pair_of(rep, DIAG_A_REP_SURF);
  bd_value now = surf, then = before(surf);
  if (!now.null1) {
    geo_rect a = rect_of(now);
    diag_invalidate_rep(&rep, h, &a);
  }
  // A change of colour, outline or visibility repaints the current area alone. The old area is
  // added when the rectangle or the occurrence changed, and is skipped for a new one, which had
  // none.
  bool moved = occurrence_event || e->attribute == attr(DIAG_A_REP_SURF);
  if (moved && !then.null1) {
    geo_rect b = rect_of(then);
    diag_invalidate_rep(&rep, h, &b);
  }
}

// 5. After the commit: the selection marks toggled in not-xor mode.
void on_rep_selected(bd_watch_event *e) {
  if (!e->values) return;
  // Inverting twice erases the marks, so a write that leaves the flag as it was must not toggle
  // them.
  if (flag_of(e->values[0]) == flag_of(before(e->values[0]))) return;  // nothing to toggle
  bd_value rep = walk_occ(e);
  if (bd_occ_state(&rep) != 1 || !is_a(rep, DIAG_E_REP_GRAPHIQUE)) return;
  mm_handle h = lookup(rep);
  if (!h) return;
  unlock_at_end u{h};
  // Without a window or drawing context, or with the layout still pending, there are no marks on
  // screen to invert.
  if (!at(h)->window || !at(h)->dc || at(h)->layout_pending) return;
  if (flag_of(rd(rep, DIAG_A_REP_EST_CACHE))) return;  // hidden: no marks
  bd_value diagram, surf, outlined, role;
  if (!qp_run_once(diag_query(DIAG_Q_PLACEMENT), &rep, &diagram, &surf, &outlined, &role)) return;
  if (surf.null1 || role.null1) return;
  bd_value cv = diag_ctx_value(h);
  // Marks are toggled just for representations that pass the exclusion test; inverting marks on
  // one not shown would leave stray ones behind.
  if (!diag_rep_not_excluded(&role, &cv)) return;
  geo_rect rect = rect_of(surf);
  int16_t out = flag_of(outlined);
  diag_context *c = at(h);
  // The outline flag goes along with the rectangle and the tolerances, so that the method can find
  // the same marks when it has to invert them again.
  diag_action_marks a{DIAG_ACT_MARKS, c->dc, &rect, &out, c->tolerance[0], c->tolerance[1], c};
  diag_call_method(relation_of(role), &role, reinterpret_cast<diag_action *>(&a));
}

// 6. After the commit: a colour change redraws the representation.
void on_rep_colours(bd_watch_event *e) {
  bd_value rep = walk_occ(e);
  if (bd_occ_state(&rep) != 1 || !is_a(rep, DIAG_E_REP_GRAPHIQUE)) return;
  // Passing no context lets diag_invalidate_rep find and release it by itself. Without a rectangle
  // there is nothing on screen to repaint.
  bd_value s = rd(rep, DIAG_A_REP_SURF);
  if (s.null1) return;
  geo_rect r = rect_of(s);
  diag_invalidate_rep(&rep, 0, &r);
}

// 7. An object added or renumbered: numbered in its root's diagram and,
// without a role yet, given its default representation there.
struct object_kind {
  // The first four are indexes into diag_schema, not ids; on_object resolves them at each event.
  int entity, root_slot, numero_slot, role_slot;
  int kind;  // 0 line, 1 figure, 2 image, 3 free text, 4 title block
};

void default_representation(mm_handle h, const bd_value &obj, const object_kind &k);

void on_object(bd_watch_event *e, const object_kind &k) {
  bd_value obj = walk_occ(e);
  // The event may name an occurrence that is gone, or one of another relation sharing the
  // attribute; both are ignored.
  if (bd_occ_state(&obj) != 1 || relation_of(obj) != entity(k.entity)) return;
  bd_value root = rd(obj, k.root_slot);
  if (root.null1) return;
  // Uses diag_context_of and not lookup, since the number has to come from the model's diagram
  // even if no context is open yet.
  mm_handle h = diag_context_of(&root);
  if (!h) return;
  unlock_at_end u{h};
  diag_number_if_missing(h, &obj, attr(k.numero_slot));
  // The link to the role is kept by the role's side: counted, not read.
  uint32_t roles = 0;
  bd_value o = obj;
  // The watches also fire when the number attribute changes, the write just above included; an
  // object that has its role must not be given a second representation.
  bd_link_count(&o, attr(k.role_slot), &roles);
  if (roles) return;
  default_representation(h, obj, k);
}

// The five tables let one handler serve the five object relations; the small wrappers below exist
// because a watch callback has no room for the table.
const object_kind k_line{DIAG_E_LIGNE, DIAG_A_LIGNE_LE_REPRES_ZELMOR, DIAG_A_LIGNE_NUMERO, DIAG_A_LIGNE_LE_RG_LIGNE, 0};
const object_kind k_figure{DIAG_E_FIGURE, DIAG_A_FIGURE_LE_REPRES_ZELMOR, DIAG_A_FIGURE_NUMERO, DIAG_A_FIGURE_LE_RG_FIGURE,
                           1};
const object_kind k_image{DIAG_E_IMAGE, DIAG_A_IMAGE_LE_REPRES_ZELMOR, DIAG_A_IMAGE_NUMERO, DIAG_A_IMAGE_LE_RG_IMAGE, 2};
const object_kind k_text{DIAG_E_TEXTE_LIBRE, DIAG_A_TEXTE_LE_REPRES_ZELMOR, DIAG_A_TEXTE_NUMERO, DIAG_A_TEXTE_LE_RG_TEXT_LIBRE, 3};
const object_kind k_title{DIAG_E_CARTOUCHE, DIAG_A_CART_LE_REPRES_ZELMOR, DIAG_A_CART_NUMERO, DIAG_A_CART_LE_RG_CARTOUCHE, 4};

void on_line_object(bd_watch_event *e) { on_object(e, k_line); }
void on_figure_object(bd_watch_event *e) { on_object(e, k_figure); }
void on_image_object(bd_watch_event *e) { on_object(e, k_image); }
void on_text_object(bd_watch_event *e) { on_object(e, k_text); }
void on_title_object(bd_watch_event *e) { on_object(e, k_title); }

// A font value holding the face text (a new handle), the size and style.
bd_value font_value(const gfx_font &f) {
  bd_value v;
  v.domain = type_of(DIAG_A_TEXTE_FONTE);
  v.null1 = 0;
  mm_handle face = 0;
  // The length includes the terminating zero. The block belongs to whoever receives the value and
  // has to be released after use, as default_representation does.
  env_handle_from_bytes(&face, f.face, uint32_t(strnlen(f.face, sizeof f.face) + 1));
  uint16_t size = uint16_t(f.size), style = f.style;
  std::memcpy(v.data1, &face, 4);
  std::memcpy(v.data1 + 4, &size, 2);
  std::memcpy(v.data1 + 6, &style, 2);
  return v;
}

void default_representation(mm_handle h, const bd_value &obj, const object_kind &k) {
  if (k.kind == 2) return;  // images get none
  // A title block's size depends on its contents, so its creation is left to the title code.
  if (k.kind == 4) {
    diag_create_title_rep(h, &obj, nullptr);
    return;
  }
  geo_rect view;
  diag_view_rect(h, &view);
  // The centre is taken as the minimum plus half the size, which avoids adding two large
  // coordinates. The default then lies in the part of the drawing now visible.
  int32_t cx = view.x_min + (view.x_max - view.x_min) / 2, cy = view.y_min + (view.y_max - view.y_min) / 2;
  bd_value root = at(h)->root, diagram = at(h)->diagram;
  geo_rect r{cx - 1000, cy - 1000, cx + 1000, cy + 1000};
  bd_value o = obj;
  if (k.kind == 3) {
    // The font is stored before measuring because the rectangle depends on it: the context's
    // current font, or Helv at 8 when that has no face.
    if (rd(obj, DIAG_A_TEXTE_FONTE).null1) {
      gfx_font f = at(h)->current_font;
      if (!f.face[0]) gfx_font_set(&f, "Helv", 8);
      bd_value fv = font_value(f);
      wr(obj, DIAG_A_TEXTE_FONTE, fv);
      bd_value_data_release(&fv);
    }
    bd_value text = rd(obj, DIAG_A_TEXTE_TEXTE), font = rd(obj, DIAG_A_TEXTE_FONTE);
    // Without a drawing context or text the extent stays zero and the rectangle is a point at the
    // centre; a later fit can give it its size.
    int32_t dc = measuring_dc(at(h));
    geo_rect ext{};
    if (dc && !text.null1 && text.h1()) {
      gfx_font f;
      font_of(font, &f);
      gfx_text_block_extent(dc, text.h1(), &f, &ext);
    }
    int32_t w = ext.x_max - ext.x_min, ht = ext.y_max - ext.y_min;
    r.x_min = cx - w / 2;
    r.x_max = r.x_min + w;
    r.y_min = cy - ht / 2;
    r.y_max = r.y_min + ht;
  }
  bd_value rep, surf = rect_value(DIAG_A_REP_SURF, r), role;
  // The representation is created first because the role's creation program links to it.
  if (k.kind == 0) {
    // The default diagonal; the rectangle is its bounds.
    diag_point pts[2] = {{cx - 1000, cy - 1000}, {cx + 1000, cy + 1000}};
    mm_handle block = diag_points_make(pts, 2);
    bd_value points;
    points.domain = type_of(DIAG_A_RG_LIGNE_LES_POINTS);
    points.null1 = 0;
    points.set_h1(block);
    qp_open(creation_query(0), &rep, &root, &diagram, &surf);
    qp_open(creation_query(1), &role, &root, &points, &rep, &o);
    // Freed only after program 1 has run, because the points value refers to this block.
    mm_free(block, 0);
  } else if (k.kind == 1) {
    qp_open(creation_query(0), &rep, &root, &diagram, &surf);
    qp_open(creation_query(4), &role, &root, &rep, &o);
  } else if (k.kind == 3) {
    qp_open(creation_query(0), &rep, &root, &diagram, &surf);
    qp_open(creation_query(13), &role, &root, &rep, &o);
  }
}

// 8. A line's points changed: its ends followed, its bounds stored.
void on_line_points(bd_watch_event *e) {
  bd_value role = walk_occ(e);
  if (bd_occ_state(&role) != 1 || !e->values || !is_a(role, DIAG_E_RG_LIGNE)) return;
  // The category carries the orthogonal flag that diag_line_follow_ends tests.
  uint16_t cat = category_of(role, 3);
  // Called with follow 0, so inner points stay where they are and only an orthogonal line is
  // straightened. Bounds are stored afterwards, since straightening may move points.
  diag_line_follow_ends(e, attr(DIAG_A_RG_LIGNE_LES_POINTS), cat, 0);
  diag_line_store_bounds(&role, attr(DIAG_A_RG_LIGNE_LES_POINTS), attr(DIAG_A_RG_LIGNE_LE_REP_GRAPHIQUE),
                         attr(DIAG_A_REP_SURF));
}

// 9. After the commit: a line restyled or reshaped is redrawn.
void on_line_redraw(bd_watch_event *e) {
  bd_value occ = walk_occ(e);
  if (bd_occ_state(&occ) != 1 || !(is_a(occ, DIAG_E_LIGNE) || is_a(occ, DIAG_E_RG_LIGNE))) return;
  bd_value role = occ;
  // The watch covers an attribute of the line object and one of its role, so either can arrive.
  // The object is first followed to its role, which leads to the representation.
  if (relation_of(occ) == entity(DIAG_E_LIGNE)) role = linked(occ, DIAG_A_LIGNE_LE_RG_LIGNE);
  if (role.null1) return;
  bd_value rep = rep_of_role(role);
  bd_value s = rd(rep, DIAG_A_REP_SURF);
  if (rep.null1 || s.null1) return;
  geo_rect r = rect_of(s);
  diag_invalidate_rep(&rep, 0, &r);
}

// 10. After the commit: the model's names and dates shown by its title
// blocks changed.
void on_title_values(bd_watch_event *e) {
  bd_value represent = walk_occ(e);
  if (bd_occ_state(&represent) != 1 || !is_a(represent, DIAG_E_REPRESENT)) return;
  // The model's own represent: its role is the presentation root.
  bd_value root = linked(represent, DIAG_A_REPRESENT_LE_ROLE);
  // A represent whose role is something other than a presentation root has no title blocks here.
  if (root.null1 || !is_a(root, DIAG_E_REPRES_ZELMOR)) return;
  // A root that is not marked as a diagram is left out.
  if (!flag_of(rd(root, DIAG_A_ROOT_EST_DIAGRAMME))) return;
  diag_invalidate_query(creation_query(10), &root);
}

// 11. A title-block font changed: every title block of that diagram is
// re-fitted around its centre (the context's fonts were updated by the
// presentation's own font watcher, which runs first).
void on_title_font(bd_watch_event *e) {
  if (!e->values || !diag_doc) return;
  bd_value font = walk_occ(e);
  if (!is_a(font, DIAG_E_FONTE)) return;
  bd_value n = rd(font, DIAG_A_FONTE_NUMERO);
  if (n.null1) return;
  const uint16_t number = bd_rd16(n.data1, 0);
  // The title blocks use two fonts, one for values and one for labels; changes to other font
  // numbers do not affect their size.
  if (number != diag_doc->font_title_values && number != diag_doc->font_title_labels) return;
  bd_value root = rd(font, DIAG_A_FONTE_LE_REPRES_ZELMOR), diagram = rd(font, DIAG_A_FONTE_LE_DIAGRAMME);
  if (root.null1 || diagram.null1 || !flag_of(rd(root, DIAG_A_ROOT_EST_DIAGRAMME))) return;
  mm_handle h = lookup(diagram);
  if (!h) return;
  unlock_at_end u{h};
  const uint32_t title = entity(DIAG_E_RG_CARTOUCHE);
  // The representations are collected and the cursor closed before any is fitted, so that writes
  // made by the fitting cannot disturb the link being walked.
  std::vector<bd_value> reps;
  bd_link_cursor c;
  bd_value rep;
  if (bd_link_open(&c, 0, &diagram, attr(DIAG_A_LES_REP_GRAPHIQUE), &rep)) {
    while (bd_link_next(&c)) reps.push_back(rep);
    bd_link_close(&c);
  }
  for (bd_value &r : reps) {
    bd_value role = linked(r, DIAG_A_REP_LE_ROLE), surf = rd(r, DIAG_A_REP_SURF);
    // The diagram links representations of different kinds; the role's relation picks out the
    // title blocks.
    if (role.null1 || surf.null1 || relation_of(role) != title) continue;
    diag_title_fit(h, &r, &surf);
  }
}

}  // namespace

int16_t diag_line_follow_ends(bd_watch_event *e, uint32_t points_attr, uint16_t mode, int16_t follow) {
  if (!e->values) return 0;
  const bd_value &pv = e->values[0];
  bd_value old = before(pv);
  mm_handle nb = pv.null1 ? 0 : pv.h1(), ob = old.null1 ? 0 : old.h1();
  int16_t moved = 0;
  // The old points are needed for comparison, so they must be there and in a block of their own;
  // one shared block would show no movement.
  if (follow && nb && ob && nb != ob) {
    uint32_t n = mm_size(nb) / 8, m = mm_size(ob) / 8;
    // A point takes 8 bytes. The counts must match for points to be compared one by one, and a
    // line of two points has no inner ones to move.
    if (n == m && n > 2) {
      std::vector<int32_t> o(2 * m);
      std::memcpy(o.data(), *mm_lock(ob, 0), 8 * m);
      mm_unlock(ob, 0);
      int32_t *p = static_cast<int32_t *>(*mm_lock(nb, 1));
      int32_t d0x = p[0] - o[0], d0y = p[1] - o[1];
      int32_t d1x = p[2] - o[2], d1y = p[3] - o[3];
      int32_t dLx = p[2 * n - 2] - o[2 * n - 2], dLy = p[2 * n - 1] - o[2 * n - 1];
      mm_unlock(nb, 0);
      // Both ends moved by the same amount while the second point stayed: the ends were carried
      // along and the inner points have to follow. With (0,0), (100,0), (100,100) and both ends
      // moved by (10,5), the middle point becomes (110,5).
      if (dLx == d0x && dLy == d0y && d1x == 0 && d1y == 0) {
        bd_value occ = e->walk->occurrence;
        mm_handle h = lookup(occ);
        // With no context open the drawing's limits are unknown, so the points are held within the
        // int32_t range instead.
        geo_rect d = h ? at(h)->drawing : geo_rect{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX};
        if (h) diag_context_unlock(h);
        p = static_cast<int32_t *>(*mm_lock(nb, 1));
        for (uint32_t i = 1; i + 1 < n; ++i) {
          // Summed in 64 bits and clamped before narrowing, so a large shift ends at the drawing's
          // edge and does not wrap around.
          int64_t x = int64_t(p[2 * i]) + d0x, y = int64_t(p[2 * i + 1]) + d0y;
          p[2 * i] = int32_t(std::clamp<int64_t>(x, d.x_min, d.x_max));
          p[2 * i + 1] = int32_t(std::clamp<int64_t>(y, d.y_min, d.y_max));
        }
        mm_unlock(nb, 1);
        moved = 1;
      }
    }
  }
  (void)points_attr;
  // An orthogonal line stays orthogonal (made so in place: the block is the
  // value this transaction wrote).
  if ((mode & DIAG_LINE_ORTHOGONAL) && nb && nb != ob) {
    bd_value occ = e->walk->occurrence;
    mm_handle h = lookup(occ);
    if (h) {
      // The tolerance is copied out before the context is unlocked.
      geo_point tol{at(h)->tolerance[0], at(h)->tolerance[1]};
      diag_context_unlock(h);
      diag_points_orthogonal(nb, diag_points_count(nb), &tol);
    }
  }
  return moved;
}

// ---- The methods --------------------------------------------------------------------

namespace {

void install_rep_watchers() {
  // The assignment replaces the list, so INIT has to be paired with CLOSE or earlier watches could
  // no longer be deleted. DIAG_A_REP_COULEUR goes to on_rep_changed, the background and text
  // colours to on_rep_colours.
  g_rep_watchers = {
      watch(0xA081, on_rep_added, {DIAG_E_REP_GRAPHIQUE}, {}),
      watch(0x5288, on_rep_rect, {}, {DIAG_A_REP_SURF}),
      watch(0xF00B, on_rep_changed, {DIAG_E_REP_GRAPHIQUE},
            {DIAG_A_REP_SURF, DIAG_A_REP_EST_CACHE, DIAG_A_REP_EST_EVIDENCE, DIAG_A_REP_COULEUR}),
      watch(0x5008, on_rep_selected, {}, {DIAG_A_REP_EST_SELECT}),
      watch(0xA081, on_rep_added_style, {DIAG_E_REP_GRAPHIQUE}, {}),
      watch(0x5008, on_rep_colours, {}, {DIAG_A_REP_COUL_BGD, DIAG_A_REP_COUL_TXT}),
  };
}


}  // namespace

int16_t diag_rep_method(bd_value *, diag_action *a) {
  // Serves the representation relation itself, so it handles just the watches, the index's
  // included. Drawing and hits belong to the methods of the roles.
  switch (a->code) {
    case DIAG_ACT_INIT:
      install_rep_watchers();
      diag_index_watch_install();
      return 1;
    case DIAG_ACT_CLOSE:
      unwatch(&g_rep_watchers);
      diag_index_watch_remove();
      return 1;
    default:
      return 0;
  }
}

int16_t diag_rg_ligne_method(bd_value *occ, diag_action *a) {
  switch (a->code) {
    case DIAG_ACT_INIT:
      g_line_watchers = {
          watch(0xF089, on_line_object, {DIAG_E_LIGNE}, {DIAG_A_LIGNE_NUMERO}),
          watch(0x5088, on_line_points, {}, {DIAG_A_RG_LIGNE_LES_POINTS}),
          watch(0x5008, on_line_redraw, {}, {DIAG_A_LIGNE_CATEGORIE, DIAG_A_RG_LIGNE_LES_POINTS}),
      };
      return 1;
    case DIAG_ACT_CLOSE:
      unwatch(&g_line_watchers);
      return 1;
    // Agrees without looking at the line, so even a call without an occurrence gets this answer.
    case DIAG_ACT_MAY_DELETE:
    case DIAG_ACT_MAY_OUTLINE:
      return 1;
    default:
      // The remaining actions need the role's points and category, which cannot be read without an
      // occurrence.
      if (!occ) return 0;
      return diag_line_method(occ, attr(DIAG_A_RG_LIGNE_LES_POINTS), category_of(*occ, 3), a);
  }
}

int16_t diag_rg_figure_method(bd_value *occ, diag_action *a) {
  switch (a->code) {
    case DIAG_ACT_INIT:
      g_figure_watchers = {watch(0xF089, on_figure_object, {DIAG_E_FIGURE}, {DIAG_A_FIGURE_NUMERO})};
      return 1;
    case DIAG_ACT_CLOSE:
      unwatch(&g_figure_watchers);
      return 1;
    case DIAG_ACT_HIT:
      // A figure has its own hit test on the outline; falling through to the box code would bypass
      // it.
      return occ ? diag_figure_hit(occ, reinterpret_cast<diag_action_hit *>(a)) : 0;
    case DIAG_ACT_MAY_DELETE:
    case DIAG_ACT_MAY_OUTLINE:
      return 1;
    default:
      if (!occ) return 0;
      return diag_box_method(occ, attr(DIAG_A_REP_SURF), category_of(*occ, 6), a);
  }
}

int16_t diag_rg_image_method(bd_value *occ, diag_action *a) {
  switch (a->code) {
    case DIAG_ACT_INIT:
      g_image_watchers = {watch(0xF089, on_image_object, {DIAG_E_IMAGE}, {DIAG_A_IMAGE_NUMERO})};
      return 1;
    case DIAG_ACT_CLOSE:
      unwatch(&g_image_watchers);
      return 0;
    case DIAG_ACT_DRAW: {
      if (!occ) return 0;
      auto *d = reinterpret_cast<diag_action_draw *>(a);
      int32_t pic = picture_of(*occ);
      // A missing picture or rectangle draws nothing, yet the action counts as handled.
      if (pic && d->dc && d->rect) gfx_draw_picture(int32_t(d->dc), pic, d->rect);
      return 1;
    }
    case DIAG_ACT_FIT:
      return occ ? fit_picture(*occ, reinterpret_cast<diag_action_rep *>(a)) : 0;
    case DIAG_ACT_MAY_DELETE:
      return 1;
    default:
      // Outside drawing and fitting, an image behaves like a plain rectangle whatever its own
      // category is.
      return occ ? diag_box_method(occ, attr(DIAG_A_REP_SURF), DIAG_BOX_RECTANGLE, a) : 0;
  }
}

int16_t diag_rg_text_method(bd_value *occ, diag_action *a) {
  switch (a->code) {
    case DIAG_ACT_INIT:
      g_text_watchers = {watch(0xF089, on_text_object, {DIAG_E_TEXTE_LIBRE}, {DIAG_A_TEXTE_NUMERO})};
      return 1;
    case DIAG_ACT_CLOSE:
      unwatch(&g_text_watchers);
      return 0;
    case DIAG_ACT_DRAW: {
      if (!occ) return 0;
      auto *d = reinterpret_cast<diag_action_draw *>(a);
      // The text being edited in place shows in its editor on the screen.
      int16_t kind = -1;
      if (d->dc) gfx_dc_kind(int32_t(d->dc), &kind);
      // Skipped only on a window: printing or other output still draws the text while its editor
      // is open.
      if (kind == GFX_KIND_WINDOW && diag_text_is_edited(occ)) return 1;
      if (d->rect) diag_text_draw(occ, int32_t(d->dc), d->rect, d, 2);
      return 1;
    }
    case DIAG_ACT_FIT:
      return occ ? fit_text(*occ, reinterpret_cast<diag_action_rep *>(a)) : 0;
    case DIAG_ACT_SPECIFY: {
      // A free text's font.
      auto *s = reinterpret_cast<diag_action_specify *>(a);
      // The caller's context is preferred; the window serves to find one when the action carries
      // none.
      mm_handle h = s->ctx ? s->ctx->self : diag_context_of_window(s->window);
      if (h) diag_text_font_dialog(h);
      return 1;
    }
    case DIAG_ACT_MAY_DELETE:
      return 1;
    default:
      return occ ? diag_box_method(occ, attr(DIAG_A_REP_SURF), DIAG_BOX_RECTANGLE, a) : 0;
  }
}

int16_t diag_rg_title_method(bd_value *occ, diag_action *a) {
  switch (a->code) {
    case DIAG_ACT_INIT:
      g_title_watchers = {
          watch(0xF089, on_title_object, {DIAG_E_CARTOUCHE}, {DIAG_A_CART_NUMERO}),
          watch(0x5008, on_title_values, {},
                {DIAG_A_REPRESENT_NOM, DIAG_A_REPRESENT_CREATEUR, DIAG_A_REPRESENT_VERSION,
                 DIAG_A_REPRESENT_DATE_CREATION, DIAG_A_REPRESENT_DATE_MODIF}),
          watch(0x5088, on_title_font, {}, {DIAG_A_FONTE_FONTE}),
      };
      return 1;
    case DIAG_ACT_CLOSE:
      unwatch(&g_title_watchers);
      return 0;
    case DIAG_ACT_OPEN_SCREEN:
    case DIAG_ACT_SPECIFY: {
      // Passed on to the model's presentation root.
      if (!occ) return 0;
      // A title block has no properties of its own to open or specify, so the unchanged action
      // goes to the method of the root it belongs to.
      bd_value root = rd(*occ, DIAG_A_RG_CART_LE_REPRES_ZELMOR);
      uint32_t rel = relation_of(root);
      return rel ? diag_call_method(rel, &root, a) : 0;
    }
    case DIAG_ACT_MAY_DELETE:
      return 1;
    case DIAG_ACT_DRAW:
      if (occ) diag_title_draw(occ, reinterpret_cast<diag_action_draw *>(a));
      return occ ? 1 : 0;
    case DIAG_ACT_FIT: {
      auto *f = reinterpret_cast<diag_action_rep *>(a);
      // The representation comes from the action itself and not from the role, so both it and the
      // context must be filled in by the sender.
      if (!occ || !f->rep || !f->ctx) return 0;
      bd_value surf = rd(*f->rep, DIAG_A_REP_SURF);
      if (!surf.null1) diag_title_fit(f->ctx->self, f->rep, &surf);
      return 1;
    }
    default:
      // Marks, hits and tracking as a box without handles.
      return occ ? diag_box_method(occ, attr(DIAG_A_REP_SURF), DIAG_BOX_RECTANGLE | DIAG_BOX_NO_HANDLES, a)
                 : 0;
  }
}

// The value owns a newly made face block, which the caller releases once it has been written.
bd_value diag_font_value(const gfx_font &f) { return font_value(f); }
// A NULL value is accepted and gives Helv at size 8.
void diag_font_of(const bd_value &v, gfx_font *font) { font_of(v, font); }
