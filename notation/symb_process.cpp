// The process representation's graphic method: drawing, the redrawn
// extent, fitting and the box method for the rest.
#include "notation/symb_process.h"

#include <cstring>

#include "base/gfx_dc.h"
#include "base/gfx_draw.h"
#include "db/schema_lookup.h"
#include "notation/symb_db.h"
#include "notation/symb_ends.h"
#include "notation/symb_prefs.h"
#include "notation/symb_zone_draw.h"
#include "notation/symb_zones.h"
#include "presentation/diag_box.h"
#include "presentation/diag_context.h"

using namespace symb_db;

namespace {

struct names_t {
  uint32_t rg_proc = 0, le_processus = 0, le_rep = 0, surf = 0, evidence = 0;
};
names_t names() {
  names_t n;
  n.rg_proc = schema_relation_by_name("rg_proc");
  n.le_processus = schema_relation_attr_by_name(n.rg_proc, "le_processus");
  n.le_rep = schema_relation_attr_by_name(n.rg_proc, "le_rep_graphique");
  uint32_t rep = schema_relation_by_name("rep_graphique");
  n.surf = schema_relation_attr_by_name(rep, "surf");
  n.evidence = schema_relation_attr_by_name(rep, "est_evidence");
  return n;
}

// The process settings of the record: shape, column flag, zone array.
struct process_view {
  symb_shape_type shape = 0;
  int16_t column = 0;
  mm_handle zones = 0;
};
process_view view_of(diag_context *ctx) {
  process_view v;
  mm_handle h = ctx ? symb_prefs_handle(ctx) : 0;
  if (!h) return v;
  {
    symb_prefs_lock s(h);
    v.shape = s->shape[SYMB_KIND_PROCESS];
    v.column = s->columns[SYMB_KIND_PROCESS];
  }
  int32_t n = 0;
  v.zones = symb_zone_array(h, SYMB_CONCEPT_PROCESS, &n);
  return v;
}

}  // namespace

void symb_draw_process(const bd_value *rep, const diag_action_draw *q) {
  int32_t dc = int32_t(q->dc);
  gfx_push_state(dc);
  process_view v = view_of(q->ctx);
  shape_draw(q, v.shape, q->background);
  gfx_set_color(dc, q->text_colour);
  gfx_set_back_color(dc, q->background);
  bd_value process = read(rep, names().le_processus);
  if (!process.null1 && v.zones) {
    if (v.column) symb_draw_zones_column(q, v.shape, rep, &process, 1, v.zones);
    else symb_draw_zones_rows(q, v.shape, rep, &process, 1, v.zones);
  }
  gfx_pop_state(dc);
}

void symb_apply_min_size(geo_rect *r) {
  if (r->y_max - r->y_min < SYMB_MIN_SYMBOL) {
    r->y_max = (r->y_min + r->y_max) / 2 + SYMB_MIN_SYMBOL / 2;
    r->y_min = r->y_max - SYMB_MIN_SYMBOL;
  }
  if (r->x_max - r->x_min < SYMB_MIN_SYMBOL) {
    r->x_max = (r->x_min + r->x_max) / 2 + SYMB_MIN_SYMBOL / 2;
    r->x_min = r->x_max - SYMB_MIN_SYMBOL;
  }
}

void symb_refit_process(const bd_value *rep, const diag_action_rep *a) {
  diag_context *ctx = a->ctx;
  if (!ctx || !ctx->window || !ctx->dc) return;
  names_t n = names();
  bd_value graphic = read(rep, n.le_rep);
  if (graphic.null1) return;
  bd_value surf = read(&graphic, n.surf);
  if (surf.null1) return;
  geo_rect r;
  std::memcpy(&r, surf.data1, sizeof r);
  int16_t emphasised = int16_t(read_number(&graphic, n.evidence, 0));
  process_view v = view_of(ctx);
  bd_value process = read(rep, n.le_processus);
  if (process.null1 || !v.zones) return;
  geo_rect out;
  symb_fit_zones(ctx->dc, ctx, &r, emphasised, v.shape, rep, &process, 1, v.zones, v.column, &out);
  symb_apply_min_size(&out);
  bd_value value = surf;
  value.change = 0;
  std::memcpy(value.data1, &out, sizeof out);
  write_value(&graphic, n.surf, value);
}

namespace {
uint32_t g_dup_watcher = 0;
}  // namespace

int16_t obj_rg_proc(bd_value *occ, diag_action *action) {
  switch (action->code) {
    case DIAG_ACT_INIT: {
      if (g_dup_watcher) bd_watch_delete(g_dup_watcher);
      const uint32_t rels[] = {names().rg_proc};
      bd_watch_parts parts;
      parts.relations = rels;
      g_dup_watcher = bd_watch_create(BD_WATCH_ADDED | BD_WATCH_DELETED | BD_WATCH_COMMIT_PHASE | BD_WATCH_REL_LIST |
                                          BD_WATCH_INSERT_RELS,
                                      symb_dup_renumber_trigger, parts);
      return 1;
    }
    case DIAG_ACT_CLOSE:
      if (g_dup_watcher) bd_watch_delete(g_dup_watcher);
      g_dup_watcher = 0;
      return 1;
    case DIAG_ACT_HIT:
      return occ ? symb_hit_shape(occ, reinterpret_cast<diag_action_hit *>(action)) : 0;
    case DIAG_ACT_MAY_DELETE:
    case DIAG_ACT_MAY_OUTLINE:
    case DIAG_ACT_SNAPS:
      return 1;
    case DIAG_ACT_DRAW:
      if (occ) symb_draw_process(occ, reinterpret_cast<diag_action_draw *>(action));
      return 1;
    case DIAG_ACT_GROW: {
      auto *g = reinterpret_cast<diag_action_grow *>(action);
      geo_rect_inset(g->rect, -1000, -1000);
      return 1;
    }
    case DIAG_ACT_FIT:
      if (occ) symb_refit_process(occ, reinterpret_cast<diag_action_rep *>(action));
      return 1;
    default:
      return diag_box_method(occ, names().surf, 1, action);
  }
}
