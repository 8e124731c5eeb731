// Flow ends kept on their symbols, symbol hit tests, point mappings,
// duplicate numbering and the selection routines.
#include "notation/symb_ends.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "base/err.h"
#include "db/schema_col.h"
#include "db/schema_lookup.h"
#include "notation/symb_db.h"
#include "notation/symb_prefs.h"
#include "notation/symb_track.h"
#include "presentation/diag_context.h"
#include "presentation/diag_line.h"
#include "presentation/diag_query.h"
#include "platform/user.h"

using namespace symb_db;

namespace {

// Keeps the end points of drawn flows in step with the symbols they are attached to.
// symb_notation_setup creates watchers on rectangles, shapes and point lists; when one runs, it
// goes from the changed occurrence to the affected flows and rewrites their points or attachments.
// An attachment is stored twice, on the flow's representation and on the flow object, and both are
// changed together. Schema numbers come from g_n, which symb_names() refreshes, so routines call
// it before reading g_n. Symbol kinds are indexes into parallel arrays: 0 store, 1 external
// entity, 2 process. Duplicate numbering and the selection routines use the same tables.
symb_flow_names g_n{};
uint32_t g_set = 0;  // the schema set the names were resolved for
// The watchers that last from set-up to finish. The re-attach watcher is kept apart in
// symb_reattach_watcher because a merge suspends it.
std::vector<uint32_t> g_watchers;

uint32_t R(const char *n) { return schema_relation_by_name(n); }
uint32_t A(uint32_t r, const char *n) { return r ? schema_relation_attr_by_name(r, n) : 0; }

// Copies the bytes without a NULL test, so a value that can be NULL has to be tested before the
// call.
geo_rect rect_of(const bd_value &v) {
  geo_rect r{};
  std::memcpy(&r, v.data1, sizeof r);
  return r;
}
// The value before the pending changes of a value pair.
bd_value original(const bd_value &pair) {
  bd_value out;
  bd_value_take_original(&out, &pair);
  return out;
}

// The range is tested before the cast because converting an out-of-range double to int32_t is
// undefined in C++. Fractions are cut towards zero and NaN gives 0.
int32_t clamp32(double d) {
  if (std::isnan(d)) return 0;
  if (d >= 2147483647.0) return INT32_MAX;
  if (d <= -2147483648.0) return INT32_MIN;
  return int32_t(d);
}

bd_value walk_occ(const bd_watch_event *e) { return e->walk->occurrence; }

// The kind index of a symbol representation relation, or -1.
int rep_kind(uint32_t rel) {
  // Takes representation relations alone, unlike symb_symbol_kind, which also accepts the object
  // classes. It reads g_n without refreshing it.
  for (int k = 0; k < 3; ++k)
    if (rel && rel == g_n.sym_rel[k]) return k;
  return -1;
}

}  // namespace

uint32_t symb_relation_of(const bd_value &occ) {
  // A NULL occurrence gives 0, which A() and the kind lookups treat as no relation.
  mm_handle h = occ.h1();
  return h && !occ.null1 ? bd_occ_relation(&h) : 0;
}

bd_value symb_rect_value(const geo_rect &r) {
  bd_value v;
  // The value takes its domain from the surf attribute, the one it is meant to be written to.
  v.domain = type_of(symb_names().rep_surf);
  v.null1 = 0;
  std::memcpy(v.data1, &r, sizeof r);
  return v;
}

std::vector<geo_point> symb_flow_points(const bd_value *flow_rep) {
  std::vector<geo_point> out;
  bd_value o = *flow_rep;
  uint16_t n = 0;
  // The block read belongs to this function, which frees it after copying 8 bytes a point. No
  // block gives an empty list.
  mm_handle b = diag_points_read(&o, symb_names().rf_points, &n);
  if (!b) return out;
  out.resize(n);
  if (n) {
    std::memcpy(out.data(), *mm_lock(b, 0), size_t(n) * 8);
    mm_unlock(b, 0);
  }
  mm_free(b, 0);
  return out;
}

void symb_flow_points_write(const bd_value *flow_rep, const std::vector<geo_point> &p) {
  // An empty list is ignored, so the stored points stay as they are. The count is passed in 16
  // bits, which limits a flow to 65535 points.
  if (p.empty()) return;
  mm_handle b = diag_points_make(p.data(), uint16_t(p.size()));
  bd_value o = *flow_rep;
  diag_points_write(&o, symb_names().rf_points, b);
}

uint32_t symb_watch(uint16_t flags, bd_watch_fn fn, std::initializer_list<uint32_t> rels,
                    std::initializer_list<uint32_t> attrs) {
  // These arrays set the limits for callers: four relations and eight attributes.
  uint32_t rel[4], at[8];
  size_t nr = 0, na = 0;
  for (uint32_t r : rels) rel[nr++] = r;
  for (uint32_t a : attrs) at[na++] = a;
  bd_watch_parts parts;
  parts.relations = std::span<const uint32_t>(rel, nr);
  parts.attributes = std::span<const uint32_t>(at, na);
  return bd_watch_create(flags, fn, parts);
}

symb_context_ref::symb_context_ref(mm_handle h) : h_(h) {
  // A handle of 0 is allowed; get() then gives null and the destructor does nothing.
  if (h_) mm_lock(h_, 1);
}
symb_context_ref::~symb_context_ref() {
  if (!h_) return;
  mm_unlock(h_, 1);
  // The constructor takes just the memory lock, so this call ends a hold that came with the
  // handle. Give a handle to one reference and do not release it again elsewhere.
  diag_context_unlock(h_);
}
diag_context *symb_context_ref::get() const {
  // The pointer is good while this object lives, since its lock keeps the block in place.
  return h_ ? static_cast<diag_context *>(mm_deref(h_, 0)) : nullptr;
}

// 0 means not installed. symb_merge_drop deletes this watcher and zeroes the handle during a
// merge.
uint32_t symb_reattach_watcher = 0;

// ---- Names ----------------------------------------------------------------------------

void symb_names_resolve() {
  symb_flow_names &n = g_n;
  // Relations are resolved before attributes, because A() answers 0 for a relation that is 0.
  // Clearing first leaves no number of an earlier schema behind.
  n = {};
  n.rg_flux = R("rg_flux");
  n.rg_proc = R("rg_proc");
  n.rg_depot = R("rg_depot");
  n.rg_ent_ext = R("rg_ent_ext");
  n.rg_libelle = R("rg_libelle");
  n.rg_quals = R("rg_quals");
  n.processus = R("processus");
  n.depot = R("depot");
  n.entite_extern = R("entite_extern");
  n.flux = R("flux");
  n.rep_graphique = R("rep_graphique");
  n.repres_zelmor = R("repres_zelmor");
  n.zone = R("zone");
  n.rf_le_flux = A(n.rg_flux, "le_flux");
  n.rf_root = A(n.rg_flux, "le_repres_zelmor");
  n.rf_rep = A(n.rg_flux, "le_rep_graphique");
  n.rf_points = A(n.rg_flux, "les_points");
  n.rf_type = A(n.rg_flux, "type_flux");
  n.rf_end[0] = A(n.rg_flux, "le_choix_bout1");
  n.rf_end[1] = A(n.rg_flux, "le_choix_bout2");
  n.rf_labels = A(n.rg_flux, "les_rg_libelle");
  n.rf_quals = A(n.rg_flux, "le_rg_quals");
  n.fx_arrow[0] = A(n.flux, "fleche_bout1");
  n.fx_arrow[1] = A(n.flux, "fleche_bout2");
  n.fx_discrete = A(n.flux, "discret_cont");
  n.fx_frequency = A(n.flux, "frequence");
  n.fx_end[0] = A(n.flux, "le_choix_bout1");
  n.fx_end[1] = A(n.flux, "le_choix_bout2");
  n.fx_end_type[0] = A(n.flux, "type_choix_bout1");
  n.fx_end_type[1] = A(n.flux, "type_choix_bout2");
  n.fx_root = A(n.flux, "le_repres_zelmor");
  n.fx_reps = A(n.flux, "le_rg_flux");
  const char *shown[6] = {"id", "nom", "nom_code", "alias", "frequence", "cond_emission"};
  for (int i = 0; i < 6; ++i) n.fx_shown[i] = A(n.flux, shown[i]);
  n.fx_name = A(n.flux, "nom");
  n.rep_surf = A(n.rep_graphique, "surf");
  n.rep_select = A(n.rep_graphique, "est_select");
  n.rep_hidden = A(n.rep_graphique, "est_cache");
  n.rep_emphasis = A(n.rep_graphique, "est_evidence");
  n.rep_diagram = A(n.rep_graphique, "le_diagramme");
  n.rep_role = A(n.rep_graphique, "le_role");
  n.rep_type = A(n.rep_graphique, "type_role");
  n.rep_root = A(n.rep_graphique, "le_repres_zelmor");
  n.diagram_reps = A(R("diagramme"), "les_rep_graphique");
  // The order store, external entity, process defines the kind index. These arrays, obj_rel and
  // sym_rel must agree with each other and with symb_symbol_kind and the merge table.
  const char *objects[3] = {"le_depot", "le_entite_extern", "le_processus"};
  const char *shapes[3] = {"s_forme_depot", "s_forme_ent", "s_forme_proc"};
  const char *obj_reps[3] = {"les_rg_depot", "les_rg_ent_ext", "les_rg_proc"};
  uint32_t obj_rel[3] = {n.depot, n.entite_extern, n.processus};
  n.sym_rel[0] = n.rg_depot;
  n.sym_rel[1] = n.rg_ent_ext;
  n.sym_rel[2] = n.rg_proc;
  for (int k = 0; k < 3; ++k) {
    uint32_t r = n.sym_rel[k];
    n.sym_object[k] = A(r, objects[k]);
    n.sym_rep[k] = A(r, "le_rep_graphique");
    // Second index 0 holds the flows attached by their first point, 1 those attached by their
    // last.
    n.sym_bout[k][0] = A(r, "les_rg_flux_bout1");
    n.sym_bout[k][1] = A(r, "les_rg_flux_bout2");
    n.sym_dup_no[k] = A(r, "no_duplicata");
    n.sym_dup_count[k] = A(r, "nb_duplicata");
    n.shape_attr[k] = A(n.repres_zelmor, shapes[k]);
    n.obj_reps[k] = A(obj_rel[k], obj_reps[k]);
    // The same link names exist on the object and on the model: obj_reps reaches one object's
    // symbols, root_reps those of the whole model.
    n.root_reps[k] = A(n.repres_zelmor, obj_reps[k]);
  }
  n.lb_rep = A(n.rg_libelle, "le_rep_graphique");
  n.lb_flow = A(n.rg_libelle, "le_rg_flux");
  n.lb_zone = A(n.rg_libelle, "le_zone");
  n.lb_root = A(n.rg_libelle, "le_repres_zelmor");
  n.zn_number = A(n.zone, "no_zone");
  n.zn_concept = A(n.zone, "no_concept");
  n.zn_active = A(n.zone, "active");
  n.root_zones = A(n.repres_zelmor, "les_zone");
  n.root_entities = A(n.repres_zelmor, "les_entite_extern");
  n.ee_name = A(n.entite_extern, "nom");
  n.ee_root = A(n.entite_extern, "le_repres_zelmor");
  n.qz_rep = A(n.rg_quals, "le_rep_graphique");
  n.qz_choice = A(n.rg_quals, "le_choix");
  g_set = schema_current_handle();
}

const symb_flow_names &symb_names() {
  // Resolves again on first use and whenever another schema is current. The returned reference
  // stays the same, but its contents then change.
  if (!g_n.rg_flux || g_set != schema_current_handle()) symb_names_resolve();
  return g_n;
}

// ---- Shared routines --------------------------------------------------------------------

bd_value symb_create_rep(const geo_rect &rect, const bd_value *model, const bd_value *diagram) {
  // Opens no transaction and sets no role link. Until the caller links a role, walks such as
  // symb_reps_of_class pass over the new element.
  symb_names();
  bd_value rep;
  bd_call_ajouter(&rep, g_n.rep_graphique);
  write_value(&rep, g_n.rep_surf, symb_rect_value(rect));
  if (model && !model->null1) write_value(&rep, g_n.rep_root, *model);
  if (diagram && !diagram->null1) write_value(&rep, g_n.rep_diagram, *diagram);
  write_value(&rep, g_n.rep_hidden, bd_std_values.bool_false);
  write_value(&rep, g_n.rep_emphasis, bd_std_values.bool_false);
  write_value(&rep, g_n.rep_select, bd_std_values.bool_false);
  return rep;
}

std::vector<bd_value> symb_reps_of_class(const bd_value *diagram, uint32_t relation) {
  symb_names();
  std::vector<bd_value> out;
  if (!diagram || diagram->null1 || !relation) return out;
  // The element's type_role holds the class number of its role, so other classes are rejected
  // without following the link.
  uint32_t id = sc32(relation, schema_col::COMP::numero);
  for (const bd_value &rep : links(diagram, g_n.diagram_reps)) {
    bd_value t = read(&rep, g_n.rep_type);
    if (t.null1 || uint32_t(number_of(t)) != id) continue;
    bd_value role = linked(&rep, g_n.rep_role);
    if (!role.null1) out.push_back(role);
  }
  return out;
}

int symb_symbol_kind(uint32_t rel) {
  symb_names();
  if (!rel) return -1;
  if (rel == g_n.rg_depot || rel == g_n.depot) return 0;
  if (rel == g_n.rg_ent_ext || rel == g_n.entite_extern) return 1;
  if (rel == g_n.rg_proc || rel == g_n.processus) return 2;
  return -1;
}

symb_shape_type symb_symbol_shape(const bd_value *occ) {
  int k = occ ? symb_symbol_kind(symb_relation_of(*occ)) : -1;
  if (k < 0) return 0;
  // The shape belongs to the model, one per kind, so symbols of a kind share it. Objects and
  // representations both reach the model under this link name. 0 means that no shape could be
  // found.
  uint32_t root = A(symb_relation_of(*occ), "le_repres_zelmor");
  bd_value model = read(occ, root);
  if (model.null1) return 0;
  return symb_shape_type(read_number(&model, g_n.shape_attr[k], 0));
}

bd_value symb_rep_object(const bd_value *rep) {
  // Flows, labels and other classes have no kind here and give NULL.
  int k = rep ? rep_kind(symb_relation_of(*rep)) : -1;
  if (k < 0) return bd_value{};
  return read(rep, g_n.sym_object[k]);
}

// ---- Hit tests ----------------------------------------------------------------------------

void symb_hit_request(diag_context *ctx, const geo_point *p, bd_value *rep, geo_rect *rect,
                      diag_action_hit *out) {
  *out = diag_action_hit{};
  // The request was cleared first, so without a context the window, drawing area and tolerances
  // stay zero. rep and rect are kept as the caller's pointers and must outlive the request.
  out->code = DIAG_ACT_HIT;
  out->x = p->x;
  out->y = p->y;
  out->rep = rep;
  out->rect = rect;
  out->window = ctx ? ctx->window : 0;
  out->dc = ctx ? ctx->dc : 0;
  if (ctx) {
    out->area = ctx->drawing;
    out->tol_x = ctx->tolerance[0];
    out->tol_y = ctx->tolerance[1];
  }
  out->ctx = ctx;
}

int16_t symb_hit_shape(const bd_value *representation, const diag_action_hit *q) {
  symb_names();
  if (!representation || representation->null1) return 0;
  int k = rep_kind(symb_relation_of(*representation));
  if (k < 0) return 0;
  geo_rect r;
  // A rectangle in the request takes precedence over the stored one; symb_hit_symbol passes the
  // one its query has just read. The tolerances in the request play no part in this test.
  if (q->rect) {
    r = *q->rect;
  } else {
    bd_value graphic = read(representation, g_n.sym_rep[k]);
    bd_value s = graphic.null1 ? bd_value{} : read(&graphic, g_n.rep_surf);
    if (s.null1) return 0;
    r = rect_of(s);
  }
  geo_point p{q->x, q->y};
  return shape_contains_point(symb_symbol_shape(representation), &r, &p);
}

int16_t symb_hit_symbol(diag_context *ctx, const geo_point *p, bd_value *out_rep, bd_value *out_role) {
  symb_names();
  if (!ctx || !ctx->window) return 0;
  // The square merely gathers candidates; the class method called in the loop decides. It reaches
  // 27 units further towards the maxima: with x = 100 and a tolerance of 3 it spans 97 to 130.
  geo_rect square{p->x - ctx->tolerance[0], p->y - ctx->tolerance[1], p->x + ctx->tolerance[0] + 27,
                  p->y + ctx->tolerance[1] + 27};
  bd_value c = diag_ctx_value(ctx->self), diagram = ctx->diagram, rect = diag_rect_value(square);
  bd_value rep, selected, emphasis, surf, role;
  qp_cursor_guard cur(qp_open(diag_query(DIAG_Q_HIT), &c, &diagram, &rect, &rep, &selected, &emphasis,
                              &surf, &role));
  int16_t found = 0;
  // The cursor refills the bound variables for each row, so the outputs are assigned at the hit.
  // The first row whose class accepts the point wins.
  while (!found && cur.next()) {
    uint32_t rel = symb_relation_of(role);
    if (rel != g_n.rg_ent_ext && rel != g_n.rg_depot && rel != g_n.rg_proc && rel != g_n.rg_flux) continue;
    geo_rect r = rect_of(surf);
    int16_t sel = int16_t(number_of(selected, 0)), emph = int16_t(number_of(emphasis, 0));
    diag_action_hit q;
    symb_hit_request(ctx, p, &rep, &r, &q);
    q.selected = &sel;
    q.outlined = &emph;
    bd_value ro = role;
    if (diag_call_method(rel, &ro, reinterpret_cast<diag_action *>(&q))) {
      if (out_rep) *out_rep = rep;
      if (out_role) *out_role = role;
      found = 1;
    }
  }
  cur.close();
  return found;
}

// ---- Point mappings -------------------------------------------------------------------------

namespace {

// Maps v by its offset from the old centre, scaled by the ratio of the sizes. From 100..200 to
// 300..500, v = 175 lies 25 past the centre 150; the ratio 2 gives 400 + 50 = 450. A point outside
// the old range stays outside in proportion.
int32_t scale_axis(int32_t v, int32_t o1, int32_t o2, int32_t n1, int32_t n2) {
  // Sums are made in 64 bits, as two large coordinates could overflow 32.
  int32_t nc = int32_t((int64_t(n1) + n2) / 2), oc = int32_t((int64_t(o1) + o2) / 2);
  float ratio = 1.0f;
  // An old side of zero length keeps the ratio 1, which avoids a division by zero and just shifts
  // the point.
  if (o1 != o2) ratio = float(double(int64_t(n1) - n2) / double(int64_t(o1) - o2));
  double d = std::trunc(double(int64_t(v) - oc) * double(ratio));
  return clamp32(double(nc) + d);
}

// Keeps the distance to the nearer side when it fits in half the new size, otherwise scales it.
// From 0..100 to 0..200, v = 90 stays 10 from the side and becomes 190. To 0..20, v = 80 is 20
// away but half is 10, so it becomes 20 - 20 * 10 / 50 = 16.
int32_t follow_axis(int32_t v, int32_t o1, int32_t o2, int32_t n1, int32_t n2) {
  int32_t c = int32_t((int64_t(o1) + o2) / 2);
  int32_t s, t;
  if (v >= c) {
    s = o2;
    t = n2;
  } else {
    s = o1;
    t = n1;
  }
  int32_t m = int32_t((int64_t(n1) + n2) / 2);
  int64_t off = int64_t(v) - s;
  if (std::llabs(off) > std::llabs(int64_t(t) - m) && c != s)
    return clamp32(double(t) + std::trunc(double(int64_t(m) - t) / double(int64_t(c) - s) * double(off)));
  return clamp32(double(t) + double(off));
}

}  // namespace

void symb_point_scale(geo_point *p, const geo_rect *o, const geo_rect *n) {
  p->x = scale_axis(p->x, o->x_min, o->x_max, n->x_min, n->x_max);
  p->y = scale_axis(p->y, o->y_min, o->y_max, n->y_min, n->y_max);
}

void symb_point_follow_side(geo_point *p, const geo_rect *o, const geo_rect *n) {
  p->x = follow_axis(p->x, o->x_min, o->x_max, n->x_min, n->x_max);
  p->y = follow_axis(p->y, o->y_min, o->y_max, n->y_min, n->y_max);
}

void symb_flow_end_follow(int end, const bd_value *flow_rep, const geo_rect *old_rect,
                          const geo_rect *new_rect) {
  symb_names();
  bd_value o = *flow_rep, pair;
  // If the points were already changed in this transaction, the end is taken from before the
  // change, so that the symbol's move is not applied twice. A symbol moves from 0..100 to 50..150
  // and its flow end, stored at 100, is already pending at 150: mapping 150 would give 200,
  // mapping 100 gives the right 150.
  bd_occ_attr_values(&o, g_n.rf_points, &pair);
  std::vector<geo_point> cur = symb_flow_points(flow_rep);
  if (cur.size() < 2) return;
  // One end moves: the first point for end 0, the last for end 1. The points between keep their
  // places.
  size_t idx = end ? cur.size() - 1 : 0;
  bd_value before = original(pair);
  bool changed = pair.change != 0 && !before.null1;
  if (changed) {
    mm_handle ob = before.h1();
    uint32_t m = mm_size(ob) / 8;
    if (m >= 1) {
      geo_point old_end;
      const uint8_t *src = static_cast<const uint8_t *>(*mm_lock(ob, 0));
      std::memcpy(&old_end, src + (end ? (m - 1) * 8 : 0), 8);
      mm_unlock(ob, 0);
      // Just this end goes back to its old position; pending changes to the other points are kept.
      cur[idx] = old_end;
    }
  }
  symb_point_scale(&cur[idx], old_rect, new_rect);
  symb_flow_points_write(flow_rep, cur);
}

// ---- Watchers ---------------------------------------------------------------------------------

void symb_flow_ends_follow_rect(bd_watch_event *e) {
  symb_names();
  if (!e->values) return;
  bd_value rep = walk_occ(e);
  if (symb_relation_of(rep) != g_n.rep_graphique || bd_occ_state(&rep) != 1) return;
  bd_value cur = e->values[0], before = original(e->values[0]);
  // A rectangle that was just set for the first time, or cleared, gives no pair to map between.
  if (cur.null1 || before.null1) return;
  geo_rect nr = rect_of(cur), orr = rect_of(before);
  if (std::memcmp(&nr, &orr, sizeof nr) == 0) return;
  bd_value role = linked(&rep, g_n.rep_role);
  int k = rep_kind(symb_relation_of(role));
  if (k < 0) return;
  // Both ends are walked, since a flow may start and finish on the same symbol.
  for (int end = 0; end < 2; ++end)
    for (const bd_value &flow : links(&role, g_n.sym_bout[k][end])) symb_flow_end_follow(end, &flow, &orr, &nr);
}

// Attaches flow ends that are still free to the symbol whose element raised the event, if they lie
// inside its shape. Ends already attached elsewhere are not taken over, even when the symbol
// covers them.
void symb_attach_free_ends(bd_watch_event *e) {
  symb_names();
  bd_value rep = walk_occ(e);
  if (symb_relation_of(rep) != g_n.rep_graphique || bd_occ_state(&rep) != 1) return;
  bd_value role = linked(&rep, g_n.rep_role);
  int k = rep_kind(symb_relation_of(role));
  if (k < 0) return;
  symb_shape_type shape = symb_symbol_shape(&role);
  if (!shape) return;
  // The event may come without values; the rectangle is then read from the element.
  bd_value surf = e->values ? e->values[0] : read(&rep, g_n.rep_surf);
  if (surf.null1) return;
  geo_rect r = rect_of(surf);
  bd_value diagram = read(&rep, g_n.rep_diagram);
  bd_value object = read(&role, g_n.sym_object[k]);
  // Only flows with a free end can attach: the register of those spares a
  // walk of the whole diagram (its candidates are checked here).
  std::vector<bd_value> flows;
  if (symb_track_free_flows(&flows)) {
    std::erase_if(flows, [&](const bd_value &flow) {
      // Drops flows with both ends attached. Those left must also be drawn in the symbol's
      // diagram, as the register is not limited to one.
      if (bd_occ_state(&flow) != 1 || (!read(&flow, g_n.rf_end[0]).null1 && !read(&flow, g_n.rf_end[1]).null1))
        return true;
      bd_value graphic = read(&flow, g_n.rf_rep);
      return graphic.null1 || !symb_same(read(&graphic, g_n.rep_diagram), diagram);
    });
  } else {
    // Without a usable register the whole diagram is walked. This list is unfiltered, which is why
    // the loop below tests for a free end again.
    flows = symb_reps_of_class(&diagram, g_n.rg_flux);
  }
  for (const bd_value &flow : flows) {
    if (!read(&flow, g_n.rf_end[0]).null1 && !read(&flow, g_n.rf_end[1]).null1) continue;
    std::vector<geo_point> p = symb_flow_points(&flow);
    if (p.size() < 2) continue;
    for (int end = 0; end < 2; ++end) {
      if (!read(&flow, g_n.rf_end[end]).null1) continue;
      const geo_point &q = end ? p.back() : p.front();
      if (!shape_contains_point(shape, &r, &q)) continue;
      bd_value flow_graphic = read(&flow, g_n.rf_rep);
      if (!flow_graphic.null1) write_value(&flow_graphic, g_n.rep_select, bd_std_values.bool_true);
      bd_value fx = read(&flow, g_n.rf_le_flux);
      // The object link is written when both objects exist; the representation link is written in
      // either case.
      if (!fx.null1 && !object.null1) write_value(&fx, g_n.fx_end[end], object);
      write_value(&flow, g_n.rf_end[end], role);
    }
  }
}

// Settles each end after the points changed: it stays on its symbol if still inside, moves to
// another symbol found under it, or is set free.
void symb_flow_ends_reattach(bd_watch_event *e) {
  symb_names();
  bd_value flow = walk_occ(e);
  if (symb_relation_of(flow) != g_n.rg_flux || bd_occ_state(&flow) != 1) return;
  std::vector<geo_point> p = symb_flow_points(&flow);
  if (p.size() < 2) return;
  // With no context, symb_hit_symbol answers 0, so an end that has left its symbol is set free.
  mm_handle h = diag_context_lookup(&flow);
  symb_context_ref hold(h);
  diag_context *ctx = hold.get();
  bd_value fx = read(&flow, g_n.rf_le_flux);
  for (int end = 0; end < 2; ++end) {
    geo_point q = end ? p.back() : p.front();
    bd_value current = read(&flow, g_n.rf_end[end]);
    if (!current.null1) {
      diag_action_hit req;
      symb_hit_request(ctx, &q, nullptr, nullptr, &req);
      // The present symbol is asked first, so an end inside two overlapping symbols does not
      // switch between them.
      if (symb_hit_shape(&current, &req)) continue;
    }
    bd_value hit_rep, hit_role;
    int16_t hit = symb_hit_symbol(ctx, &q, &hit_rep, &hit_role);
    int k = hit ? rep_kind(symb_relation_of(hit_role)) : -1;
    if (k >= 0) {
      if (symb_same(current, hit_role)) continue;
      write_value(&hit_rep, g_n.rep_select, bd_std_values.bool_true);
      bd_value object = read(&hit_role, g_n.sym_object[k]);
      if (!fx.null1 && !object.null1) write_value(&fx, g_n.fx_end[end], object);
      write_value(&flow, g_n.rf_end[end], hit_role);
    } else if (!current.null1) {
      // Nothing suitable lies under the end, so both the object link and the representation link
      // are cleared.
      if (!fx.null1) write_null(&fx, g_n.fx_end[end]);
      write_null(&flow, g_n.rf_end[end]);
    }
  }
}

void symb_flow_ends_shape_changed(bd_watch_event *e) {
  symb_names();
  if (!e->values) return;
  bd_value model = walk_occ(e);
  int k = -1;
  // One handler serves three shape attributes of the model; the attribute in the event tells the
  // kind.
  for (int i = 0; i < 3; ++i)
    if (e->attribute == g_n.shape_attr[i]) k = i;
  if (k < 0) return;
  symb_shape_type shape = symb_shape_type(number_of(e->values[0], 0));
  for (const bd_value &sym : links(&model, g_n.root_reps[k])) {
    bd_value graphic = read(&sym, g_n.sym_rep[k]);
    bd_value s = graphic.null1 ? bd_value{} : read(&graphic, g_n.rep_surf);
    if (s.null1) continue;
    geo_rect r = rect_of(s), text;
    // Ends left outside the new outline are scaled from the full rectangle to the new shape's text
    // rectangle. With x from 0..100 and a text area 20..80, an end at 100 moves to 80. Ends still
    // inside stay put.
    shape_text_rect(shape, &r, &text);
    for (int end = 0; end < 2; ++end)
      for (const bd_value &flow : links(&sym, g_n.sym_bout[k][end])) {
        std::vector<geo_point> p = symb_flow_points(&flow);
        if (p.size() < 2) continue;
        const geo_point &q = end ? p.back() : p.front();
        if (!shape_contains_point(shape, &r, &q)) symb_flow_end_follow(end, &flow, &r, &text);
      }
  }
}

void symb_reattach_install() {
  symb_names();
  // Does nothing while a watcher exists, so set-up and the end of a merge can both call it without
  // a second one arising.
  if (!symb_reattach_watcher) symb_reattach_watcher = symb_watch(0x5288, symb_flow_ends_reattach, {}, {g_n.rf_points});
}

// ---- Duplicates ---------------------------------------------------------------------------------

void symb_dup_renumber(bd_watch_event *e, const bd_value *object, const bd_value *diagram) {
  bd_value rep = walk_occ(e);
  uint32_t rel = symb_relation_of(rep);
  // When the occurrence no longer gives a relation, the event still tells its class.
  if (!rel) rel = e->relation;
  int k = rep_kind(rel);
  if (k < 0) return;
  // The object's own representations in the diagram. Two or more take
  // the diagram's order, which only a walk of the diagram gives.
  std::vector<bd_value> same;
  for (const bd_value &r : links(object, g_n.obj_reps[k])) {
    if (bd_occ_state(&r) != 1) continue;
    bd_value graphic = read(&r, g_n.sym_rep[k]);
    if (!graphic.null1 && symb_same(read(&graphic, g_n.rep_diagram), *diagram)) same.push_back(r);
  }
  // With no or one representation left the order does not matter and the diagram walk is spared.
  if (same.size() > 1) {
    same.clear();
    for (const bd_value &r : symb_reps_of_class(diagram, rel)) {
      if (bd_occ_state(&r) != 1) continue;
      if (symb_same(read(&r, g_n.sym_object[k]), *object)) same.push_back(r);
    }
  }
  int32_t n = int32_t(same.size());
  int32_t i = 0;
  for (const bd_value &r : same) {
    ++i;
    // Numbers start at 1 and are written just where they differ; the fallback -1 makes a NULL
    // differ. If the second of three goes, the first keeps number 1, the third becomes 2, and both
    // get the count 2.
    if (read_number(&r, g_n.sym_dup_no[k], -1) != i) write_number(&r, g_n.sym_dup_no[k], i);
    if (read_number(&r, g_n.sym_dup_count[k], -1) != n) write_number(&r, g_n.sym_dup_count[k], n);
  }
}

void symb_dup_renumber_trigger(bd_watch_event *e) {
  symb_names();
  bd_value rep = walk_occ(e);
  uint32_t rel = e->relation;
  int k = rep_kind(rel);
  if (k < 0) return;
  // The current value, or the one before the change when it is NULL (a
  // deleted occurrence's links as they were).
  auto link = [](const bd_value &occ, uint32_t attr) {
    bd_value o = occ, pair;
    bd_occ_attr_values(&o, attr, &pair);
    if (!pair.null1) {
      // Reduces the pair to its current half, so callers get a plain value without the pending
      // change.
      pair.null2 = 1;
      pair.change = 0;
      return pair;
    }
    return original(pair);
  };
  bd_value object = link(rep, g_n.sym_object[k]);
  if (object.null1 || bd_occ_state(&object) == 0) return;
  bd_value graphic = link(rep, g_n.sym_rep[k]);
  if (graphic.null1) return;
  // Read through the same fallback, since the element may have been deleted together with its
  // representation.
  bd_value diagram = link(graphic, g_n.rep_diagram);
  if (diagram.null1 || bd_occ_state(&diagram) == 0) return;
  symb_dup_renumber(e, &object, &diagram);
}

// ---- Selection ----------------------------------------------------------------------------------

void symb_notify_flagged_reps(diag_context *ctx, int16_t code, void *data, int16_t first_only) {
  symb_names();
  if (!ctx) return;
  HCURSOR saved = SetCursor(LoadCursor(0, IDC_WAIT));
  // Errors are held back until the cursor is restored, then raised again.
  err_code failed = err_protect([&] {
    bd_tx_begin();
    bd_value diagram = ctx->diagram;
    for (const bd_value &rep : links(&diagram, g_n.diagram_reps)) {
      if (read_number(&rep, g_n.rep_select, 0) == 0) continue;
      bd_value role = linked(&rep, g_n.rep_role);
      uint32_t rel = symb_relation_of(role);
      // Flagged elements without a role are skipped and do not count for first_only, which stops
      // after the first one notified.
      if (!rel) continue;
      bd_value r = rep;
      symb_flagged_action a{code, &r, ctx, data};
      diag_call_method(rel, &role, reinterpret_cast<diag_action *>(&a));
      if (first_only) break;
    }
    bd_tx_end();
  });
  SetCursor(saved);
  if (failed) err_raise(failed);
}

int16_t symb_is_flagged(const bd_value *representation) {
  symb_names();
  uint32_t a = A(symb_relation_of(*representation), "le_rep_graphique");
  bd_value graphic = a ? read(representation, a) : bd_value{};
  // Classes without a drawing element answer 0, as does a NULL flag.
  return graphic.null1 ? 0 : int16_t(read_number(&graphic, g_n.rep_select, 0) != 0);
}

// ---- Set-up ---------------------------------------------------------------------------------------

void symb_notation_setup() {
  // Removing earlier watchers first lets set-up run again without doubling them. The names must be
  // resolved before the watchers are made, because these are created with the attribute numbers.
  symb_notation_finish();
  symb_names_resolve();
  const symb_flow_names &n = g_n;
  g_watchers = {
      symb_watch(0x5088, symb_flow_ends_follow_rect, {}, {n.rep_surf}),
      symb_watch(0xF089, symb_attach_free_ends, {n.rep_graphique}, {n.rep_surf}),
      symb_watch(0x5088, symb_flow_ends_shape_changed, {}, {n.shape_attr[0], n.shape_attr[1], n.shape_attr[2]}),
  };
  symb_reattach_install();
  symb_track_install();
}

void symb_notation_finish() {
  // The handles are cleared after deletion, so a second call, or one before any set-up, finds no
  // watcher to delete here.
  for (uint32_t w : g_watchers) bd_watch_delete(w);
  g_watchers.clear();
  symb_track_remove();
  if (symb_reattach_watcher) bd_watch_delete(symb_reattach_watcher);
  symb_reattach_watcher = 0;
}
