// Flow labels: measuring, drawing, visibility and re-fitting.
#include "notation/symb_label.h"

#include <cstring>
#include <vector>

#include "base/gfx_dc.h"
#include "base/gfx_draw.h"
#include "framework/fw_registry.h"
#include "notation/symb_db.h"
#include "notation/symb_ends.h"
#include "notation/symb_flow.h"
#include "notation/symb_prefs.h"
#include "notation/symb_process.h"
#include "notation/symb_zone_draw.h"
#include "notation/symb_zones.h"
#include "presentation/diag_box.h"
#include "presentation/diag_context.h"
#include "presentation/diag_query.h"
#include "presentation/diag_services.h"

using namespace symb_db;

namespace {

// Sizes, draws and answers actions for the labels of flow representations. A label leads to its
// zone number and its flow representation, and the zone number selects an entry in the diagram's
// settings that decides what is displayed and whether it is visible. The class handler installs a
// watcher at initialisation, whose handle is kept here (0 when there is none), and removes it at
// close. When a watched flow attribute changes, the watcher fits the affected label again in each
// representation that has a diagram context.
uint32_t g_watcher = 0;

const symb_flow_names &N() { return symb_names(); }

// The flows' zone entry of a zone number (entry 2 for 2, else entry 1);
// false when the record or the array is missing.
bool zone_entry(diag_context *ctx, int16_t number, symb_zone_entry *out) {
  *out = symb_zone_entry{};
  // The entry was cleared first, so a caller that ignores a false result still works on zeros and
  // not on stale data.
  mm_handle s = ctx ? symb_prefs_handle(ctx) : 0;
  if (!s) return false;
  int32_t count = 0;
  mm_handle zones = symb_zone_array(s, SYMB_CONCEPT_FLOW, &count);
  int32_t i = number == 2 ? 1 : 0;
  if (!zones || i >= count) return false;
  // The entry is copied while the block is locked, so callers can use it after the unlock.
  const symb_zone_entry *z = static_cast<const symb_zone_entry *>(*mm_lock(zones, 0));
  *out = z[i];
  mm_unlock(zones, 0);
  return true;
}

int16_t labels_shown(diag_context *ctx) {
  mm_handle s = ctx ? symb_prefs_handle(ctx) : 0;
  if (!s) return 0;
  symb_prefs_lock lock(s);
  return lock->labels_shown;
}

// The drawing context text is measured with: the printer's layout context
// when the model lays out for the printer, the context's own, else the
// desktop's.
uint32_t measuring_dc(diag_context *ctx) {
  int32_t dc = diag_printer_layout_dc(ctx->self);
  // A context with a window measures with its own dc even if a printer layout context exists; that
  // one serves only windowless contexts, and the desktop's comes last. The result is 0 when none
  // is available.
  if (ctx->window) return ctx->dc;
  if (dc) return uint32_t(dc);
  int32_t desk = 0;
  if (ctx->desktop) fw_get_context(ctx->desktop, &desk);
  return uint32_t(desk);
}

}  // namespace

// Returns 0 for a label without a zone; flow_rep may be null when only the number is wanted.
int16_t symb_q_label_zone(const bd_value *label, bd_value *flow_rep) {
  const symb_flow_names &n = N();
  if (flow_rep) *flow_rep = read(label, n.lb_flow);
  bd_value zone = read(label, n.lb_zone);
  return zone.null1 ? 0 : int16_t(read_number(&zone, n.zn_number, 0));
}

// Returns the first match in link order, or a null value; labels without a zone are passed over.
bd_value symb_q_label_of_zone(const bd_value *flow_rep, int16_t number) {
  const symb_flow_names &n = N();
  for (const bd_value &label : links(flow_rep, n.rf_labels)) {
    bd_value zone = read(&label, n.lb_zone);
    if (!zone.null1 && read_number(&zone, n.zn_number, 0) == number) return label;
  }
  return bd_value{};
}

// Works in two modes. Without flow_rep it fits an existing label: number is taken from the label's
// zone, the caller's value is ignored, and the rectangle is stored in the label's graphic. With
// flow_rep it only measures for that flow and zone number, and the result goes to out with nothing
// stored.
void symb_flow_label_rect(const bd_value *label, diag_context *ctx, const bd_value *flow_rep, int16_t number,
                          geo_rect *out) {
  const symb_flow_names &n = N();
  if (!ctx) return;
  uint32_t dc = measuring_dc(ctx);
  bd_value graphic, flow;
  geo_rect current{};
  int16_t emphasised = 0;
  bool existing = !flow_rep;
  if (existing) {
    graphic = read(label, n.lb_rep);
    if (graphic.null1) return;
    bd_value s = read(&graphic, n.rep_surf);
    if (!s.null1) std::memcpy(&current, s.data1, sizeof current);
    emphasised = int16_t(read_number(&graphic, n.rep_emphasis, 0) != 0);
    // flow first receives the flow representation, and the next line replaces it with the flow
    // that this represents.
    number = symb_q_label_zone(label, &flow);
    flow = read(&flow, n.rf_le_flux);
  } else {
    flow = read(flow_rep, n.rf_le_flux);
  }
  symb_zone_entry zone;
  // Leaving here changes neither the stored rectangle nor out, so a caller that measures must give
  // out a starting value.
  if (!zone_entry(ctx, number, &zone) || flow.null1 || !dc) return;
  geo_rect r{};
  symb_fit_zone(dc, ctx, existing ? &current : nullptr, emphasised, 0, label, &flow, 0, 0, &zone, &r);
  if (existing) write_value(&graphic, n.rep_surf, symb_rect_value(r));
  else if (out) *out = r;
}

void symb_label_attr_changed(bd_watch_event *e) {
  const symb_flow_names &n = N();
  bd_value flow = e->walk->occurrence;
  if (bd_occ_state(&flow) != 1) return;
  mm_handle first = diag_context_lookup(&flow);
  int16_t number = 0;
  {
    symb_context_ref hold(first);
    if (!first) return;
    symb_zone_entry z1, z2;
    zone_entry(hold.get(), 1, &z1);
    zone_entry(hold.get(), 2, &z2);
    // Testing the attribute for zero first keeps a zero from matching an entry that has no
    // descriptor.
    if (e->attribute && e->attribute == symb_zone_first_descriptor(&z1)) number = 1;
    else if (e->attribute && e->attribute == symb_zone_first_descriptor(&z2)) number = 2;
  }
  if (!number) return;
  for (bd_value rep : links(&flow, n.fx_reps)) {
    bd_value label = symb_q_label_of_zone(&rep, number);
    if (label.null1) continue;
    // Each representation is fitted with its own context, as the one used above only supplied the
    // zone entries. A representation without a context is skipped.
    mm_handle h = diag_context_lookup(&rep);
    symb_context_ref hold(h);
    if (h) symb_flow_label_rect(&label, hold.get(), nullptr, 0, nullptr);
  }
}

namespace {

// The flow a label names (through its flow representation), or NULL.
bd_value flow_of(const bd_value *label) {
  bd_value flow_rep;
  if (label) symb_q_label_zone(label, &flow_rep);
  return flow_rep.null1 ? bd_value{} : read(&flow_rep, N().rf_le_flux);
}

}  // namespace

int16_t obj_rg_libelle(bd_value *occ, diag_action *action) {
  const symb_flow_names &n = N();
  switch (action->code) {
    case DIAG_ACT_INIT: {
      symb_names_resolve();
      // A repeated initialisation replaces the watcher, so a change doesn't trigger the fitting
      // twice.
      if (g_watcher) bd_watch_delete(g_watcher);
      bd_watch_parts parts;
      parts.attributes = std::span<const uint32_t>(n.fx_shown, 6);
      g_watcher = bd_watch_create(0x5088, symb_label_attr_changed, parts);
      return 1;
    }
    case DIAG_ACT_CLOSE:
      if (g_watcher) bd_watch_delete(g_watcher);
      g_watcher = 0;
      return 1;
    case DIAG_ACT_MAY_HIDE:
      return 1;
    case DIAG_ACT_DRAW: {
      if (!occ) return 0;
      auto *q = reinterpret_cast<diag_action_draw *>(action);
      bd_value flow_rep;
      int16_t number = symb_q_label_zone(occ, &flow_rep);
      symb_zone_entry zone;
      // The order matters: q->ctx is tested before it is used, and zone.active is read only once
      // the entry was found. A hidden label still returns 1, and it does so before the graphics
      // state is pushed, which keeps push and pop paired.
      if (!q->ctx || !q->ctx->texts_shown || !labels_shown(q->ctx) || !zone_entry(q->ctx, number, &zone) ||
          !zone.active)
        return 1;
      int32_t dc = int32_t(q->dc);
      gfx_push_state(dc);
      gfx_set_color(dc, q->colour);
      gfx_set_back_color(dc, q->background);
      bd_value flow = flow_rep.null1 ? bd_value{} : read(&flow_rep, n.rf_le_flux);
      if (!flow.null1) symb_draw_zone(q, 0, occ, &flow, 0, 0, &zone);
      gfx_pop_state(dc);
      return 1;
    }
    case DIAG_ACT_EDIT: {
      bd_value flow = flow_of(occ);
      // A null label or one without a flow ends here, since flow_of returns a null value for both.
      if (flow.null1) return 0;
      auto *p = reinterpret_cast<diag_action_point *>(action);
      const int32_t at[2] = {p->main_x, p->main_y};
      symb_flow_edit_form(p->window, at, &flow);
      return 1;
    }
    case DIAG_ACT_OPEN_SCREEN: {
      bd_value flow = flow_of(occ);
      return symb_open_object_screen(reinterpret_cast<diag_action_point *>(action), &flow);
    }
    case DIAG_ACT_SPECIFY: {
      bd_value flow = flow_of(occ);
      return symb_open_named_screen(reinterpret_cast<diag_action_specify *>(action)->window, SYMB_FLOW_SCREEN,
                                    SYMB_FLOW_TABLE, &flow);
    }
    case DIAG_ACT_FIT:
      // The null flow_rep selects the mode that stores the new rectangle in the label's graphic.
      if (occ) symb_flow_label_rect(occ, reinterpret_cast<diag_action_rep *>(action)->ctx, nullptr, 0, nullptr);
      return 1;
    case DIAG_ACT_REPLACE_LABELS: {
      if (!occ) return 1;
      bd_value flow_rep;
      int16_t number = symb_q_label_zone(occ, &flow_rep);
      if (!flow_rep.null1)
        symb_place_flow_labels(&flow_rep, reinterpret_cast<diag_action_rep *>(action)->ctx, number == 1 ? 1 : 2);
      return 1;
    }
    case DIAG_ACT_EXCLUDED: {
      if (!occ) return 1;
      diag_context *ctx = reinterpret_cast<diag_action_rep *>(action)->ctx;
      int16_t number = symb_q_label_zone(occ, nullptr);
      symb_zone_entry zone;
      // Only a label whose display is switched on and whose zone is active returns 0; a missing
      // context or entry counts as excluded, because both helpers accept a null context.
      if (labels_shown(ctx) && zone_entry(ctx, number, &zone) && zone.active) return 0;
      return 1;
    }
    default:
      // Other actions get the generic box behaviour on rep_surf, the same rectangle that fitting
      // writes.
      return diag_box_method(occ, n.rep_surf, 1, action);
  }
}
