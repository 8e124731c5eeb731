// The flow representation's graphic method, its creation, its watchers and
// the placement of its labels.
#include "notation/symb_flow.h"

#include <cstring>
#include <vector>

#include "base/err.h"
#include "base/gfx_dc.h"
#include "base/gfx_draw.h"
#include "base/val.h"
#include "db/schema_col.h"
#include "db/schema_lookup.h"
#include "framework/fw_place.h"
#include "notation/symb_db.h"
#include "notation/symb_ends.h"
#include "notation/symb_label.h"
#include "notation/symb_prefs.h"
#include "notation/symb_process.h"
#include "notation/symb_quals.h"
#include "notation/symb_shape.h"
#include "notation/symb_zones.h"
#include "presentation/diag_context.h"
#include "presentation/diag_line.h"
#include "presentation/diag_method.h"
#include "presentation/diag_query.h"
#include "screens/fiche.h"
#include "transfer/xfer_import.h"

using namespace symb_db;

namespace {

// Handles returned by symb_watch. install fills the list and DIAG_ACT_CLOSE empties it, so a
// handle that is missing here could no longer be deleted.
std::vector<uint32_t> g_watchers;

const symb_flow_names &N() { return symb_names(); }

// Copies the raw bytes of a surf value; the caller must have ruled out a null value first, as
// read_rect does.
geo_rect rect_of(const bd_value &v) {
  geo_rect r{};
  std::memcpy(&r, v.data1, sizeof r);
  return r;
}
// On failure *out keeps what it held. symb_flow_labels_create relies on this when it reads a
// rectangle back over the one it already has.
bool read_rect(const bd_value &graphic, geo_rect *out) {
  if (graphic.null1) return false;
  bd_value s = read(&graphic, N().rep_surf);
  if (s.null1) return false;
  *out = rect_of(s);
  return true;
}

// The symbol representation at an end and its rectangle; false when free.
bool end_symbol(const bd_value *flow_rep, int end, bd_value *sym, geo_rect *r) {
  *sym = read(flow_rep, N().rf_end[end]);
  if (sym->null1) return false;
  // An end that refers to something other than one of the three symbol classes is treated like a
  // free end, because it has no outline to meet.
  int k = symb_symbol_kind(symb_relation_of(*sym));
  if (k < 0) return false;
  return read_rect(read(sym, N().sym_rep[k]), r);
}

// The borders count as inside: a point exactly SYMB_CURVE_HEAD_SQUARE away from e on an axis is
// still within the square.
bool inside_square(const geo_point &e, const geo_point &p) {
  return p.x >= e.x - SYMB_CURVE_HEAD_SQUARE && p.x <= e.x + SYMB_CURVE_HEAD_SQUARE &&
         p.y >= e.y - SYMB_CURVE_HEAD_SQUARE && p.y <= e.y + SYMB_CURVE_HEAD_SQUARE;
}

// A context for a flow representation: the given one, else its diagram's
// (looked up, held by the caller's hold).
diag_context *context_for(const bd_value *rep, diag_context *given, mm_handle *held) {
  *held = 0;
  // A given context comes back with *held at 0, so the caller's symb_context_ref has nothing to
  // give back. A looked-up context stays locked until that object leaves scope.
  if (given) return given;
  bd_value o = *rep;
  *held = diag_context_lookup(&o);
  return *held ? static_cast<diag_context *>(mm_deref(*held, 0)) : nullptr;
}

}  // namespace

// ---- Parts --------------------------------------------------------------------------------

void symb_flow_parts_read(const bd_value *flow_rep, symb_flow_parts *out) {
  const symb_flow_names &n = N();
  *out = symb_flow_parts{};
  out->flow_rep = *flow_rep;
  out->graphic = read(flow_rep, n.rf_rep);
  out->flow = read(flow_rep, n.rf_le_flux);
  for (const bd_value &label : links(flow_rep, n.rf_labels)) {
    // Labels in another state than 1 are passed over, so their slot stays null unless another
    // label fills it.
    if (bd_occ_state(&label) != 1) continue;
    bd_value zone = read(&label, n.lb_zone);
    // Slot 0 belongs to zone number 1. A label with any other number, or with no zone, goes to
    // slot 1, and if two labels share a slot the later one in link order replaces the earlier.
    int slot = (!zone.null1 && read_number(&zone, n.zn_number, 0) == 1) ? 0 : 1;
    out->label[slot] = label;
    out->label_graphic[slot] = read(&label, n.lb_rep);
  }
  out->quals = linked(flow_rep, n.rf_quals);
  if (!out->quals.null1) out->quals_graphic = read(&out->quals, n.qz_rep);
}

// ---- Drawing ------------------------------------------------------------------------------

int32_t symb_arrow_angle(const geo_point *e, const geo_point *p) {
  // The vector runs from p to e, so the angle is the direction in which the line arrives at the
  // tip. Taking it from 360 reverses the sense of rotation; an angle of 0 becomes 360, not 0.
  int32_t a = geo_direction_angle(int32_t(int64_t(e->x) - p->x), int32_t(int64_t(e->y) - p->y));
  return 360 - a;
}

// Builds the head with its tip at the origin and its body along negative x, then turns it and
// moves the tip to end. With angle 0 and end (1000, 500), a single head is (1000, 500), (600,
// 626), (600, 374), (1000, 500). The twin head adds a second triangle whose tip touches the middle
// of the first one's base. The array must hold eight points, whichever form is asked for.
uint16_t symb_arrowhead_points(const geo_point *end, int32_t angle, int16_t double_head, geo_point p[8]) {
  static const geo_point single[4] = {{0, 0}, {-400, 126}, {-400, -126}, {0, 0}};
  static const geo_point twin[8] = {{0, 0},      {-400, 126}, {-400, 0},   {-800, 126},
                                    {-800, -126}, {-400, 0},   {-400, -126}, {0, 0}};
  uint16_t count = double_head ? 8 : 4;
  std::memcpy(p, double_head ? twin : single, sizeof(geo_point) * count);
  // The first and last points are the tip at the origin, which rotation leaves alone, so just the
  // 2 or 6 points between them are turned. This has to precede the translation, or the head would
  // swing around the drawing's origin.
  geo_rotate_points(p + 1, uint16_t(count - 2), angle);
  geo_translate_points(p, count, end->x, end->y);
  return count;
}

void symb_draw_arrowhead(uint32_t dc, const geo_point *end, int32_t angle, int16_t double_head,
                         const int16_t *emphasis) {
  geo_point p[8];
  uint16_t count = symb_arrowhead_points(end, angle, double_head, p);
  bool emph = emphasis && *emphasis;
  if (emph) gfx_set_pen_width(int32_t(dc), SHAPE_EMPHASIS_PEN);
  gfx_fill_polygon(int32_t(dc), p, count);
  // The width goes back to a fixed 27, not to the width before the call; a caller using another
  // one has to save it itself.
  if (emph) gfx_set_pen_width(int32_t(dc), 27);
}

void symb_draw_flow_arrows(const bd_value *rep, const diag_action_draw *q) {
  const symb_flow_names &n = N();
  int32_t dc = int32_t(q->dc);
  // The pushed state confines the colour and pen changes made here, so the line drawn afterwards
  // by diag_line_method starts from the caller's settings.
  gfx_push_state(dc);
  gfx_set_color(dc, q->colour);
  uint16_t type = uint16_t(read_number(rep, n.rf_type, 0));
  bool curve = type & DIAG_LINE_CURVE;
  bd_value flow = read(rep, n.rf_le_flux);
  int16_t arrow[2] = {0, 0}, discrete = 0;
  // Without a flow both arrow flags stay 0 and no head is drawn.
  if (!flow.null1) {
    arrow[0] = int16_t(read_number(&flow, n.fx_arrow[0], 0) != 0);
    arrow[1] = int16_t(read_number(&flow, n.fx_arrow[1], 0) != 0);
    discrete = int16_t(read_number(&flow, n.fx_discrete, 0) != 0);
  }
  std::vector<geo_point> p = symb_flow_points(rep);
  if (p.size() >= 2 && (arrow[0] || arrow[1])) {
    // A curve's stored points are not the points it is drawn through. They are replaced by the
    // computed curve points, so that the head follows the visible line.
    if (curve) {
      geo_point *cp = nullptr;
      uint16_t cn = 0;
      mm_handle h = geo_curve_points(p.data(), uint16_t(p.size()), &cp, &cn);
      // cp points into the block behind h, so the points are copied before that block is unlocked
      // and freed.
      std::vector<geo_point> c(cp, cp + cn);
      mm_unlock(h, 1);
      mm_free(h, 0);
      p.swap(c);
    }
    int32_t count = int32_t(p.size());
    for (int end = 0; end < 2; ++end) {
      if (!arrow[end] || count < 2) continue;
      geo_point e = end ? p[size_t(count - 1)] : p[0];
      // The neighbour of the end gives the direction by default: index 1 for the first end, count
      // - 2 for the last.
      int32_t i = end ? count - 2 : 1;
      bd_value sym;
      geo_rect r;
      // An attached end can lie inside its symbol, for example at the centre where
      // symb_flow_default_points puts it. shape_flow_end supplies the point for the tip and the
      // index of the point to aim from; if it finds none, the stored end and its neighbour are
      // kept.
      if (end_symbol(rep, end, &sym, &r)) {
        symb_shape_type shape = symb_kind_value(q->ctx, symb_relation_of(sym));
        geo_point out;
        int16_t idx = 0;
        if (shape_flow_end(shape, &r, p.data(), uint16_t(count), int16_t(end == 0), &out, &idx)) {
          e = out;
          i = idx;
        }
      }
      // Curve points can lie very close together, and a direction taken over such a short distance
      // would make the head point askew. The index therefore walks away from the tip until it
      // leaves the square, or stops at the far end of the curve.
      if (curve) {
        if (end == 0)
          while (i < count - 1 && inside_square(e, p[size_t(i)])) ++i;
        else
          while (i > 0 && inside_square(e, p[size_t(i)])) --i;
      }
      // The index may come from shape_flow_end, so it is brought into 0 to count - 1 before it is
      // used on p.
      if (i < 0) i = 0;
      if (i > count - 1) i = count - 1;
      // A discrete flow gets the single head, any other flow the twin head.
      symb_draw_arrowhead(q->dc, &e, symb_arrow_angle(&e, &p[size_t(i)]), int16_t(!discrete), q->outlined);
    }
  }
  gfx_pop_state(dc);
}

// ---- Straighten, style, hide -------------------------------------------------------------

void symb_flow_straighten(const bd_value *rep) {
  const symb_flow_names &n = N();
  uint16_t type = uint16_t(read_number(rep, n.rf_type, 0));
  bd_value e1 = read(rep, n.rf_end[0]), e2 = read(rep, n.rf_end[1]);
  // symb_same is false for null references, so two free ends do not make a loop.
  bool loop = symb_same(e1, e2);
  // k is the number of points to keep. A loop needs two bends to stay visible, and an orthogonal
  // line keeps one point more.
  size_t k = loop ? 4 : 2;
  if (type & DIAG_LINE_ORTHOGONAL) ++k;
  std::vector<geo_point> p = symb_flow_points(rep);
  if (p.size() < 2 || p.size() <= k) return;
  size_t first = loop ? 2 : 1;
  // Removes the surplus from the middle, so both end points survive. Six points on a plain line
  // lose indexes 1 to 4 and keep 0 and 5; on an orthogonal line they lose 1 to 3 and keep 0, 4 and
  // 5. Seven points on a plain loop lose 2 to 4 and keep 0, 1, 5 and 6.
  p.erase(p.begin() + long(first), p.begin() + long(first + (p.size() - k)));
  symb_flow_points_write(rep, p);
}

namespace {

void flow_style(const bd_value *rep, diag_context *ctx, uint16_t style) {
  const symb_flow_names &n = N();
  // Points and type are changed within one transaction. An error is caught around it and raised
  // again afterwards, so the caller still learns of the failure.
  err_code failed = err_protect([&] {
    bd_tx_begin();
    // Just the orthogonal style reshapes the points; for other styles the stored points stay and
    // the type alone is written.
    if (style & DIAG_LINE_ORTHOGONAL) {
      bd_value o = *rep;
      uint16_t count = 0;
      mm_handle b = diag_points_read(&o, n.rf_points, &count);
      if (b && count >= 2) {
        // The points are edited in place below, so the work is done on the handle that
        // diag_points_unshare returns, which replaces b.
        b = diag_points_unshare(b);
        geo_point tol{ctx ? ctx->tolerance[0] : 0, ctx ? ctx->tolerance[1] : 0};
        diag_points_orthogonal(b, count, &tol);
        diag_points_write(&o, n.rf_points, b);
      } else if (b) {
        // With fewer than two points nothing is written back, so the block is released here
        // instead of going to diag_points_write.
        mm_free(b, 0);
      }
    }
    write_number(rep, n.rf_type, style);
    bd_tx_end();
  });
  if (failed) err_raise(failed);
}

}  // namespace

void symb_flow_hide(const bd_value *rep) {
  symb_flow_parts parts;
  symb_flow_parts_read(rep, &parts);
  const symb_flow_names &n = N();
  if (!parts.graphic.null1) {
    // The flow is also deselected, since a selected but hidden flow would still be picked up by
    // symb_move_attached_flows. The labels and qualifiers are just hidden.
    write_value(&parts.graphic, n.rep_select, bd_std_values.bool_false);
    write_value(&parts.graphic, n.rep_hidden, bd_std_values.bool_true);
  }
  for (const bd_value &g : parts.label_graphic)
    if (!g.null1) write_value(&g, n.rep_hidden, bd_std_values.bool_true);
  if (!parts.quals_graphic.null1) write_value(&parts.quals_graphic, n.rep_hidden, bd_std_values.bool_true);
}

// ---- Moving with the selection ------------------------------------------------------------

void symb_move_attached_flows(diag_context *ctx, diag_action *action) {
  const symb_flow_names &n = N();
  if (!ctx) return;
  bd_value diagram = ctx->diagram;
  for (bd_value flow : symb_reps_of_class(&diagram, n.rg_flux)) {
    if (!symb_is_flagged(&flow)) continue;
    bool moves = true;
    // A flow gets the action when each symbol it is attached to is selected as well; a free end
    // does not hold it back. With one end on a selected process and the other free it moves; with
    // the other on an unselected store it stays, as that end must remain with its symbol.
    for (int end = 0; end < 2; ++end) {
      bd_value sym = read(&flow, n.rf_end[end]);
      if (!sym.null1 && !symb_is_flagged(&sym)) moves = false;
    }
    if (moves) diag_call_method(n.rg_flux, &flow, action);
  }
}

// ---- Creation -------------------------------------------------------------------------------

mm_handle symb_flow_default_points(const geo_rect *r1, const geo_rect *r2, int16_t same,
                                   const geo_rect *d) {
  auto centre = [](const geo_rect *r) {
    // The sum is taken in 64 bits because two large coordinates could overflow 32 bits before the
    // division.
    return geo_point{int32_t((int64_t(r->x_min) + r->x_max) / 2), int32_t((int64_t(r->y_min) + r->y_max) / 2)};
  };
  // Two symbols get a straight line from centre to centre; the part inside each outline is dealt
  // with when arrows are drawn, not here.
  if (!same) {
    geo_point p[2] = {centre(r1), centre(r2)};
    return diag_points_make(p, 2);
  }
  // A loop leaves the centre, passes two points around the corner (x_min, y_max) and returns; r2
  // is not read. For a symbol from (2000, 3000) to (4000, 5000) in a large drawing the points are
  // (3000, 4000), (1000, 5000), (2000, 6000), (3000, 4000). The outer points are held at the
  // drawing's x_min and y_max: with x_min at 600 and the drawing starting at 0, the second point
  // gets x 0, not -400.
  geo_point c = centre(r1);
  geo_point a{std::max<int32_t>(int32_t(std::max<int64_t>(int64_t(r1->x_min) - 1000, INT32_MIN)), d->x_min),
              r1->y_max};
  geo_point b{r1->x_min, std::min<int32_t>(int32_t(std::min<int64_t>(int64_t(r1->y_max) + 1000, INT32_MAX)), d->y_max)};
  geo_point p[4] = {c, a, b, c};
  return diag_points_make(p, 4);
}

// Creates the graphic first, because the new flow representation refers to it, then links flow,
// model, points, style and ends. A null end pointer or null value leaves that end free, and either
// output pointer may be null. The points handle is passed on to diag_points_write and is not freed
// here.
void symb_flow_rep_create(const bd_value *flow, diag_context *ctx, mm_handle points, uint16_t style,
                          const bd_value *end1, const bd_value *end2, bd_value *out_rep,
                          bd_value *out_graphic) {
  const symb_flow_names &n = N();
  uint16_t count = diag_points_count(points);
  geo_rect r{0, 0, 0, 0};
  if (count) {
    const geo_point *p = static_cast<const geo_point *>(*mm_lock(points, 0));
    geo_rect_bound_points(&r, p, count);
    mm_unlock(points, 0);
  }
  // A negative inset enlarges the rectangle, by the same margin that DIAG_ACT_GROW applies.
  // Without points it surrounds the origin.
  geo_rect_inset(&r, -SYMB_FLOW_GROW, -SYMB_FLOW_GROW);
  bd_value root = ctx->root, diagram = ctx->diagram;
  bd_value graphic = symb_create_rep(r, &root, &diagram);
  bd_value rep;
  bd_call_ajouter(&rep, n.rg_flux);
  write_value(&rep, n.rf_le_flux, *flow);
  write_value(&rep, n.rf_root, root);
  diag_points_write(&rep, n.rf_points, points);
  write_number(&rep, n.rf_type, style);
  if (end1 && !end1->null1) write_value(&rep, n.rf_end[0], *end1);
  if (end2 && !end2->null1) write_value(&rep, n.rf_end[1], *end2);
  write_value(&rep, n.rf_rep, graphic);
  if (out_rep) *out_rep = rep;
  if (out_graphic) *out_graphic = graphic;
}

// ---- Labels along the flow ----------------------------------------------------------------

int16_t symb_zone_is_empty(const symb_zone_entry *zone, const bd_value *object) {
  // Missing zone, descriptors or object all count as empty, so callers can pass the zeroed entries
  // from flow_zones.
  if (!zone || !zone->descriptors || !object || object->null1) return 1;
  if (tab_count(zone->descriptors) == 0) return 1;
  symb_descriptor_entry d;
  // The first descriptor alone decides; content in later descriptors does not make the zone count
  // as filled.
  tab_read(zone->descriptors, 0, &d, 1);
  if (!d.attr) return 1;
  // A descriptor with a link key is judged by whether any records are linked. Otherwise the value
  // is turned into text, so a value that is not null but gives an empty text also counts as empty.
  if (d.link_key) return links(object, d.attr).empty() ? 1 : 0;
  bd_value v = read(object, d.attr);
  if (v.null1) return 1;
  char text[VAL_TEXT_SIZE];
  bd_value_to_text(text, &v, 0);
  return text[0] == 0 ? 1 : 0;
}

namespace {

// The flows' zone entries of the context (two; zeroed when missing).
void flow_zones(diag_context *ctx, symb_zone_entry out[2]) {
  out[0] = symb_zone_entry{};
  out[1] = symb_zone_entry{};
  mm_handle s = ctx ? symb_prefs_handle(ctx) : 0;
  if (!s) return;
  int32_t count = 0;
  mm_handle zones = symb_zone_array(s, SYMB_CONCEPT_FLOW, &count);
  if (!zones) return;
  const symb_zone_entry *z = static_cast<const symb_zone_entry *>(*mm_lock(zones, 0));
  // The entries are copied out because the array is readable here just while it is locked. Entry i
  // is later matched with label slot i.
  for (int32_t i = 0; i < count && i < 2; ++i) out[i] = z[i];
  mm_unlock(zones, 0);
}

bool has_qualifiers(const bd_value &flow) {
  if (flow.null1) return false;
  uint32_t a = schema_relation_attr_by_name(N().flux, "les_qual_flux");
  // The attribute is looked up by name on each call; if the schema lacks it, the flow counts as
  // having no qualifiers.
  return a && !links(&flow, a).empty();
}

}  // namespace

// Stacks the labels and the qualifier zone downwards from the middle of the line. Bits 1 and 2
// choose the labels, 4 the qualifiers, and 0 means all three. Bit 8 limits the work to parts
// without content while the click setting is 0. Sizes are kept; positions alone change.
void symb_place_flow_labels(const bd_value *rep, diag_context *given, uint16_t flags) {
  if (flags == 0) flags = 7;
  mm_handle held = 0;
  diag_context *ctx = context_for(rep, given, &held);
  symb_context_ref hold(held);
  if (!ctx) return;
  const symb_flow_names &n = N();
  symb_flow_parts parts;
  symb_flow_parts_read(rep, &parts);
  std::vector<geo_point> p = symb_flow_points(rep);
  symb_zone_entry zones[2];
  flow_zones(ctx, zones);
  geo_rect drawing = ctx->drawing;
  int16_t click = symb_context_click(ctx);
  bool only_needed = flags & 8;
  // With flags 15 and click 0, a first label that has text stays where it is, while an empty
  // second label is moved. As the first was not placed in this call, the second is then centred on
  // the line instead of being stacked.
  auto skip = [&](bool has_content) { return only_needed && click == 0 && has_content; };
  auto centred = [&](int32_t w, int32_t h) {
    geo_rect box;
    diag_polyline_centre_box(p.data(), uint16_t(p.size()), w, h, &box, nullptr);
    return box;
  };
  bool placed_any = false, label1_placed = false;
  geo_rect last{};
  for (int i = 0; i < 2; ++i) {
    if (!(flags & (1u << i)) || parts.label_graphic[i].null1) continue;
    if (skip(!symb_zone_is_empty(&zones[i], &parts.flow))) continue;
    geo_rect r;
    if (!read_rect(parts.label_graphic[i], &r)) continue;
    int32_t w = r.x_max - r.x_min, h = r.y_max - r.y_min;
    // The second label hangs directly below the first, aligned at the left. If the first was put
    // at x_min 1000 and y_min 500, a label 600 wide and 200 high gets (1000, 300) to (1600, 500).
    if (i == 1 && label1_placed) r = geo_rect{last.x_min, last.y_min - h, last.x_min + w, last.y_min};
    else r = centred(w, h);
    // The move into the drawing comes before the rectangle is stored in last, so the next part is
    // stacked under the final position.
    geo_rect_move_inside(&r, &drawing);
    write_value(&parts.label_graphic[i], n.rep_surf, symb_rect_value(r));
    if (i == 0) label1_placed = true;
    placed_any = true;
    last = r;
  }
  if ((flags & 4) && !parts.quals_graphic.null1 && !skip(has_qualifiers(parts.flow))) {
    geo_rect r;
    if (read_rect(parts.quals_graphic, &r)) {
      int32_t w = r.x_max - r.x_min, h = r.y_max - r.y_min;
      // The qualifiers go below whichever label was placed last, or to the middle of the line when
      // no label was placed in this call.
      if (placed_any) r = geo_rect{last.x_min, last.y_min - h, last.x_min + w, last.y_min};
      else r = centred(w, h);
      geo_rect_move_inside(&r, &drawing);
      write_value(&parts.quals_graphic, n.rep_surf, symb_rect_value(r));
    }
  }
}

// ---- Watchers ---------------------------------------------------------------------------------

namespace {

bd_value walk_occ(const bd_watch_event *e) { return e->walk->occurrence; }

// The flow's area: its rep_graphique's surf, invalidated in its window.
void invalidate_flow(const bd_value &rep) {
  bd_value graphic = read(&rep, N().rf_rep);
  geo_rect r;
  // Without a graphic or a surf there is no known area, and nothing is invalidated.
  if (read_rect(graphic, &r)) diag_invalidate_rep(&graphic, 0, &r);
}

}  // namespace

void symb_flow_redraw_trigger(bd_watch_event *e) {
  bd_value rep = walk_occ(e);
  if (symb_relation_of(rep) != N().rg_flux || bd_occ_state(&rep) != 1) return;
  invalidate_flow(rep);
}

void symb_flow_points_changed(bd_watch_event *e) {
  const symb_flow_names &n = N();
  bd_value rep = walk_occ(e);
  if (symb_relation_of(rep) != n.rg_flux || bd_occ_state(&rep) != 1 || !e->values) return;
  uint16_t type = uint16_t(read_number(&rep, n.rf_type, 0));
  // The order matters: the ends are adjusted first, then the bounds are stored from the resulting
  // points, and the labels are placed last because their position is computed from those points.
  diag_line_follow_ends(e, n.rf_points, type, 1);
  diag_line_store_bounds(&rep, n.rf_points, n.rf_rep, n.rep_surf);
  symb_place_flow_labels(&rep, nullptr, 15);
}

void symb_flow_end_cleared(bd_watch_event *e) {
  const symb_flow_names &n = N();
  bd_value rep = walk_occ(e);
  if (symb_relation_of(rep) != n.rg_flux || bd_occ_state(&rep) != 1 || !e->values) return;
  // Setting an end to a symbol is ignored here; just a null value in the event is carried over to
  // the flow.
  if (!e->values[0].null1) return;
  int end = e->attribute == n.rf_end[0] ? 0 : e->attribute == n.rf_end[1] ? 1 : -1;
  if (end < 0) return;
  bd_value flow = read(&rep, n.rf_le_flux);
  // The flow's own end is tested first, so an end that is already null is not written again.
  if (!flow.null1 && !read(&flow, n.fx_end[end]).null1) write_null(&flow, n.fx_end[end]);
}

void symb_flow_labels_create(bd_watch_event *e) {
  const symb_flow_names &n = N();
  bd_value rep = walk_occ(e);
  if (symb_relation_of(rep) != n.rg_flux || bd_occ_state(&rep) != 1) return;
  // Existing labels stop the routine, so running it again for the same representation does not add
  // a second set.
  if (!links(&rep, n.rf_labels).empty()) return;
  if (xfer_import_active) return;
  mm_handle held = 0;
  diag_context *ctx = context_for(&rep, nullptr, &held);
  symb_context_ref hold(held);
  if (!ctx) return;
  bd_value graphic = read(&rep, n.rf_rep);
  bd_value diagram = graphic.null1 ? bd_value{} : read(&graphic, n.rep_diagram);
  bd_value root = read(&rep, n.rf_root);
  if (root.null1) root = ctx->root;
  std::vector<geo_point> p = symb_flow_points(&rep);
  geo_rect label1{}, last{};
  for (int16_t number = 1; number <= 2; ++number) {
    bd_value zone;
    // The zone must match both the number and the flow concept. If none does, the label is still
    // created without a zone, and symb_flow_parts_read will then put it in slot 1.
    for (const bd_value &z : links(&root, n.root_zones))
      if (read_number(&z, n.zn_number, 0) == number && read_number(&z, n.zn_concept, 0) == SYMB_CONCEPT_FLOW) {
        zone = z;
        break;
      }
    geo_rect r{};
    if (number == 1) {
      geo_rect size{0, 0, 0, 0};
      // The first label is measured from its content and centred on the line. The second starts
      // just below it with the same width and the height SYMB_EMPTY_LABEL, until the fit below.
      symb_flow_label_rect(nullptr, ctx, &rep, number, &size);
      diag_polyline_centre_box(p.data(), uint16_t(p.size()), size.x_max - size.x_min, size.y_max - size.y_min,
                               &r, nullptr);
    } else {
      r = geo_rect{label1.x_min, label1.y_min - SYMB_EMPTY_LABEL, label1.x_max, label1.y_min};
    }
    bd_value label_graphic = symb_create_rep(r, &root, &diagram);
    bd_value label;
    bd_call_ajouter(&label, n.rg_libelle);
    // The links to model, flow, zone and graphic are written before DIAG_ACT_FIT is sent, so that
    // the label's method can reach them.
    write_value(&label, n.lb_root, root);
    write_value(&label, n.lb_flow, rep);
    if (!zone.null1) write_value(&label, n.lb_zone, zone);
    write_value(&label, n.lb_rep, label_graphic);
    diag_action_rep fit{DIAG_ACT_FIT, &label, ctx};
    diag_call_method(n.rg_libelle, &label, reinterpret_cast<diag_action *>(&fit));
    // The fit can change the label's rectangle, so it is read back; the second label and the
    // qualifiers are placed from this value, not from the first estimate.
    read_rect(label_graphic, &r);
    if (number == 1) label1 = r;
    last = r;
  }
  // The qualifier zone, from the last label's bottom edge.
  if (symb_quals_zone_of(&rep).null1) {
    geo_point size{0, 0};
    // When symb_rep_icons_size reports no size, the zone gets the default size from
    // symb_bin_selection_size.
    if (!symb_rep_icons_size(&rep, &size)) size = symb_bin_selection_size();
    symb_quals_zone_make(&rep, ctx, geo_rect{last.x_min, last.y_min - size.y, last.x_min + size.x, last.y_min},
                         nullptr, nullptr);
  }
}

// ---- The class handler -----------------------------------------------------------------------

namespace {

void install() {
  const symb_flow_names &n = N();
  // Earlier watchers are deleted first, so a repeated DIAG_ACT_INIT does not leave two sets
  // running and handle each change twice.
  for (uint32_t w : g_watchers) bd_watch_delete(w);
  g_watchers = {
      symb_watch(0x5108, symb_flow_redraw_trigger, {}, {n.rf_points, n.rf_type}),
      symb_watch(0x5088, symb_flow_points_changed, {}, {n.rf_points}),
      symb_watch(0xA081, symb_flow_labels_create, {n.rg_flux}, {}),
      symb_watch(0x5088, symb_flow_end_cleared, {}, {n.rf_end[1], n.rf_end[0]}),
  };
}

}  // namespace

namespace {

// The edit form: one group, the flow; the name first, so that the focus
// starts there.
const fiche_field_descriptor k_form_fields[] = {
    {11, nullptr, "nom"},      {10, nullptr, "id"},        {12, nullptr, "alias"},
    {13, nullptr, "nom_code"}, {14, nullptr, "frequence"}, {15, nullptr, "cond_emission"}};
const fiche_group_descriptor k_form_group{k_form_fields, uint16_t(std::size(k_form_fields)), nullptr, 0};
const fiche_form_descriptor k_form{SYMB_FLOW_FORM, &k_form_group, 1, 0};

}  // namespace

void symb_flow_edit_form(HWND owner, const int32_t position[2], const bd_value *flow) {
  fiche_open(owner, FW_PLACE_CENTRE | FW_PLACE_INSIDE | FW_PLACE_POINT, owner, position, nullptr, &k_form,
             std::span<const bd_value>(flow, 1));
}

int16_t obj_rg_flux(bd_value *occ, diag_action *action) {
  const symb_flow_names &n = N();
  switch (action->code) {
    case DIAG_ACT_INIT:
      // The names must be resolved before install, which registers the watchers under those
      // relation and attribute numbers.
      symb_names_resolve();
      install();
      return 1;
    case DIAG_ACT_CLOSE:
      for (uint32_t w : g_watchers) bd_watch_delete(w);
      g_watchers.clear();
      return 1;
    case DIAG_ACT_MAY_DELETE:
    case DIAG_ACT_MAY_OUTLINE:
      return 1;
    case DIAG_ACT_SNAPS:
      return 0;
    case DIAG_ACT_GROW: {
      auto *g = reinterpret_cast<diag_action_grow *>(action);
      geo_rect_inset(g->rect, -SYMB_FLOW_GROW, -SYMB_FLOW_GROW);
      return 1;
    }
    case DIAG_ACT_DRAW:
      if (!occ) return 0;
      // Arrowheads are drawn first, then the line method draws the line with the same action and
      // supplies the return value.
      symb_draw_flow_arrows(occ, reinterpret_cast<diag_action_draw *>(action));
      return diag_line_method(occ, n.rf_points, uint16_t(read_number(occ, n.rf_type, 0)), action);
    case DIAG_ACT_STRAIGHTEN:
      if (occ) symb_flow_straighten(occ);
      return 1;
    case DIAG_ACT_EDIT: {
      auto *p = reinterpret_cast<diag_action_point *>(action);
      bd_value flow = occ ? read(occ, n.rf_le_flux) : bd_value_occ(0);
      if (flow.null1) return 0;
      const int32_t at[2] = {p->main_x, p->main_y};
      symb_flow_edit_form(p->window, at, &flow);
      return 1;
    }
    case DIAG_ACT_OPEN_SCREEN: {
      bd_value flow = occ ? read(occ, n.rf_le_flux) : bd_value_occ(0);
      return symb_open_object_screen(reinterpret_cast<diag_action_point *>(action), &flow);
    }
    case DIAG_ACT_SPECIFY: {
      bd_value flow = occ ? read(occ, n.rf_le_flux) : bd_value_occ(0);
      return symb_open_named_screen(reinterpret_cast<diag_action_specify *>(action)->window, SYMB_FLOW_SCREEN,
                                    SYMB_FLOW_TABLE, &flow);
    }

    case DIAG_ACT_REPLACE_LABELS:
      // Flags 7 leave out bit 8, so parts with content are moved back to the line too.
      if (occ) symb_place_flow_labels(occ, reinterpret_cast<diag_action_rep *>(action)->ctx, 7);
      return 1;
    case DIAG_ACT_MAY_HIDE: {
      auto *a = reinterpret_cast<diag_action_ref *>(action);
      // The representation may come from the action instead of occ, so hiding also works when the
      // method is called without an occurrence.
      bd_value rep = occ ? *occ : a->rep;
      if (!rep.null1) symb_flow_hide(&rep);
      return 1;
    }
    case SYMB_ACT_FLOW_STYLE: {
      auto *a = reinterpret_cast<symb_action_style *>(action);
      // A null style pointer changes nothing, yet the action still counts as handled.
      if (occ && a->style) flow_style(occ, a->ctx, *a->style);
      return 1;
    }
    default:
      // Actions not listed above get the general line behaviour, with the flow's points attribute
      // and its current type; without an occurrence they are refused.
      if (!occ) return 0;
      return diag_line_method(occ, n.rf_points, uint16_t(read_number(occ, n.rf_type, 0)), action);
  }
}
