// Flow ends and symbols: the change watchers that keep a flow's end
// points and its attachments (le_choix_bout1/2 of the flow representation
// and of the flow) consistent with the symbols as they are created, moved,
// resized and reshaped and as the flow's points are dragged; hit tests of
// symbols against their real outline; the two point mappings used when a
// rectangle changes; the numbering of duplicate representations of one
// object in one diagram; two routines on the selection; and the creation of
// a rep_graphique that every notation routine uses.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "base/geo.h"
#include "db/bd.h"
#include "db/bd_watch.h"
#include "notation/symb_shape.h"
#include "presentation/diag.h"

struct diag_context;

// Installs the watchers (and resolves the names) once per class
// initialisation; symb_notation_finish removes them.
void symb_notation_setup();
void symb_notation_finish();

// The schema records the notation's flow code reads, resolved by name at
// set-up.
struct symb_flow_names {
  uint32_t rg_flux, rg_proc, rg_depot, rg_ent_ext, rg_libelle, rg_quals;
  uint32_t processus, depot, entite_extern, flux, rep_graphique, repres_zelmor, zone;
  // rg_flux
  uint32_t rf_le_flux, rf_root, rf_rep, rf_points, rf_type, rf_end[2], rf_labels, rf_quals;
  // flux
  uint32_t fx_arrow[2], fx_discrete, fx_frequency, fx_end[2], fx_end_type[2], fx_root, fx_reps;
  uint32_t fx_shown[6];  // id, nom, nom_code, alias, frequence, cond_emission
  uint32_t fx_name;
  // rep_graphique
  uint32_t rep_surf, rep_select, rep_hidden, rep_emphasis, rep_diagram, rep_role, rep_type, rep_root;
  uint32_t diagram_reps;  // les_rep_graphique of diagramme
  // symbol classes, by symb_kind_settings order (store, entity, process)
  uint32_t sym_rel[3], sym_object[3], sym_rep[3], sym_bout[3][2], sym_dup_no[3], sym_dup_count[3];
  uint32_t shape_attr[3];  // s_forme_depot, s_forme_ent, s_forme_proc
  uint32_t obj_reps[3];    // les_rg_depot, les_rg_ent_ext, les_rg_proc
  uint32_t root_reps[3];   // the model's symbol representations, by kind
  // rg_libelle
  uint32_t lb_rep, lb_flow, lb_zone, lb_root;
  // zone
  uint32_t zn_number, zn_concept, zn_active, root_zones;
  // root
  uint32_t root_entities;  // les_entite_extern
  uint32_t ee_name, ee_root;
  // rg_quals
  uint32_t qz_rep, qz_choice;
};
const symb_flow_names &symb_names();
// Resolves the names for the current schema set (also done by set-up).
void symb_names_resolve();

// Adds a rep_graphique with the rectangle, model and diagram, hidden,
// emphasised and selected FALSE.
bd_value symb_create_rep(const geo_rect &rect, const bd_value *model, const bd_value *diagram);

// The shape of a symbol representation or object (its model's s_forme_*),
// 0 for other classes.
symb_shape_type symb_symbol_shape(const bd_value *occ);
// The symbol kind of a representation or object relation (symb_kind_settings
// order), or -1.
int symb_symbol_kind(uint32_t relation);
// The object a symbol representation shows, NULL for others.
bd_value symb_rep_object(const bd_value *rep);

// Builds the hit request of the context at the point (action 5).
void symb_hit_request(diag_context *ctx, const geo_point *p, bd_value *rep, geo_rect *rect,
                      diag_action_hit *out);
// 1 when the request's point lies inside the symbol's outline (the hit
// test of the three symbol classes).
int16_t symb_hit_shape(const bd_value *representation, const diag_action_hit *request);
// The symbol or flow under the point in the context's diagram (topmost
// first); 0 without a drawing window.
int16_t symb_hit_symbol(diag_context *ctx, const geo_point *p, bd_value *out_rep, bd_value *out_role);

// The point mappings of a rectangle change (a zero-width or zero-height old
// rectangle maps that axis with ratio 1).
void symb_point_scale(geo_point *p, const geo_rect *old_rect, const geo_rect *new_rect);
void symb_point_follow_side(geo_point *p, const geo_rect *old_rect, const geo_rect *new_rect);
// Moves end 0 (first point) or 1 (last point) of the flow representation
// with its symbol, from where it was before the transaction.
void symb_flow_end_follow(int end, const bd_value *flow_rep, const geo_rect *old_rect,
                          const geo_rect *new_rect);

// Watchers.
void symb_flow_ends_follow_rect(bd_watch_event *event);
void symb_attach_free_ends(bd_watch_event *event);
void symb_flow_ends_reattach(bd_watch_event *event);
void symb_flow_ends_shape_changed(bd_watch_event *event);
// The re-attach watcher's handle (suspended by the merge tool), 0 when none.
extern uint32_t symb_reattach_watcher;
void symb_reattach_install();

// Duplicate numbering: installed by the symbol classes on their additions
// and deletions.
void symb_dup_renumber_trigger(bd_watch_event *event);
void symb_dup_renumber(bd_watch_event *event, const bd_value *object, const bd_value *diagram);

// Sends {code, rep_graphique, ctx, data} to every selected representation of
// the context's diagram (the first only when first_only) in one transaction.
struct symb_flagged_action {
  int16_t code;
  bd_value *rep;
  diag_context *ctx;
  void *data;
};
void symb_notify_flagged_reps(diag_context *ctx, int16_t code, void *data, int16_t first_only);
// 1 when the representation's rep_graphique is selected.
int16_t symb_is_flagged(const bd_value *representation);

// The representations of a class in a diagram (le_role of each
// rep_graphique whose type_role is the class's number), drawing order.
std::vector<bd_value> symb_reps_of_class(const bd_value *diagram, uint32_t relation);
// A context lock taken by diag_context_lookup or diag_context_of, given
// back at scope end (0: none). The context stays pinned in place for the
// scope: its address goes to methods that allocate.
class symb_context_ref {
 public:
  explicit symb_context_ref(mm_handle h);
  ~symb_context_ref();
  symb_context_ref(const symb_context_ref &) = delete;
  symb_context_ref &operator=(const symb_context_ref &) = delete;
  diag_context *get() const;

 private:
  mm_handle h_;
};

// Small shared helpers of the flow code: a watcher on relations and
// attributes, a surf value, a flow representation's points (empty for
// none) and writing them back, the relation of a reference (0 for NULL).
uint32_t symb_watch(uint16_t flags, bd_watch_fn fn, std::initializer_list<uint32_t> relations,
                    std::initializer_list<uint32_t> attributes);
bd_value symb_rect_value(const geo_rect &r);
std::vector<geo_point> symb_flow_points(const bd_value *flow_rep);
void symb_flow_points_write(const bd_value *flow_rep, const std::vector<geo_point> &points);
uint32_t symb_relation_of(const bd_value &occ);

// The same occurrence (both live references to one record).
inline bool symb_same(const bd_value &a, const bd_value &b) {
  return !a.null1 && !b.null1 && a.h1() == b.h1();
}
