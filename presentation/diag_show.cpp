// Showing one representation.
#include "presentation/diag_show.h"

#include "db/schema_lookup.h"
#include "framework/fw_registry.h"
#include "framework/fw_shell.h"
#include "model/app_error.h"
#include "presentation/diag_context.h"
#include "presentation/diag_query.h"
#include "presentation/diag_zoom.h"

namespace {

uint32_t attr(int i) { return diag_schema.attr[i]; }
diag_context *at(mm_handle h) { return static_cast<diag_context *>(mm_deref(h, 0)); }

// Gives the caller's lock on the context back at scope end.
struct unlock_at_end {
  mm_handle h;
  ~unlock_at_end() { diag_context_unlock(h); }
};

bd_value read(const bd_value &occ, uint32_t a) {
  bd_value o = occ, out;
  if (!a || o.null1 || !o.h1()) return out;
  bd_call_consulter(&o, a, &out);
  return out;
}

// The drawing element (rep_graphique) and its surf, from the object
// through the link, or from the role itself.
bool find_rep(const bd_value &occurrence, uint32_t link_attr, bd_value *rep, bd_value *surf) {
  if (occurrence.null1 || !occurrence.h1()) return false;
  if (link_attr) {
    bd_value object = occurrence, link = qp_rec_value(link_attr), role;
    return qp_run_once(diag_query(DIAG_Q_OBJECT_REPS), &object, &link, &role, rep, surf) != 0 && !rep->null1;
  }
  mm_handle h = occurrence.h1();
  uint32_t rel = bd_occ_relation(&h);
  *rep = read(occurrence, rel ? schema_relation_attr_by_name(rel, "le_rep_graphique") : 0);
  if (rep->null1) return false;
  *surf = read(*rep, attr(DIAG_A_REP_SURF));
  return true;
}

}  // namespace

int16_t diag_show_rep(const bd_value *occurrence, uint32_t link_attr) {
  bd_value rep, surf;
  if (!find_rep(*occurrence, link_attr, &rep, &surf)) return 0;
  mm_handle h = diag_context_of(&rep);
  if (!h) return 0;
  unlock_at_end u{h};
  HWND window = at(h)->window;
  // Whether a window can be had is decided first, so that a refusal
  // leaves the diagram as it was.
  if (!window && fw_free_window_count() <= 0) {
    app_warn_too_many_windows();
    return 0;
  }
  bd_value diagram = at(h)->diagram, yes = bd_std_values.bool_true, no = bd_std_values.bool_false;
  bd_tx_begin();
  qp_run_once(diag_query(DIAG_Q_SELECT_ALL), &diagram, &no);
  bd_call_modifier(&rep, attr(DIAG_A_REP_EST_SELECT), &yes);
  bd_call_modifier(&rep, attr(DIAG_A_REP_EST_CACHE), &no);
  if (!window) bd_call_modifier(&diagram, attr(DIAG_A_EST_MONTRE), &yes);
  if (!surf.null1) {
    geo_rect r = diag_rect_of(&surf);
    diag_set_port(h, &r);
  }
  bd_tx_end();
  if (window) fw_activate(0, window);
  return 1;
}
