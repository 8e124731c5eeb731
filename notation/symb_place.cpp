// Placement of new symbols in a diagram.
#include "notation/symb_place.h"

#include <cstring>

#include "db/qp.h"
#include "db/schema_lookup.h"
#include "notation/symb_db.h"
#include "notation/symb_prefs.h"
#include "presentation/diag_context.h"
#include "presentation/diag_method.h"
#include "presentation/diag_query.h"

using namespace symb_db;

namespace {

// The model's default size attributes of each kind (width, height).
const char *const k_size_names[SYMB_KIND_COUNT][2] = {
    {"s_larg_depot", "s_haut_depot"}, {"s_larg_ent", "s_haut_ent"}, {"s_larg_proc", "s_haut_proc"}};

}  // namespace

// A 3000 by 2000 symbol on (5000, 4000) gives (3500, 3000) to (6500, 5000). An odd size loses one
// unit, since both halves are cut. Without a context, or with sizes of 0, the rectangle shrinks to
// the centre point. The kind indexes the size arrays unchecked, so it must be one of the three
// symbol kinds.
geo_rect symb_place_rect(diag_context *ctx, int kind, const geo_point *point, const geo_rect &around) {
  int32_t w = 0, h = 0;
  if (mm_handle s = ctx ? symb_prefs_handle(ctx) : 0) {
    symb_prefs_lock lock(s);
    w = lock->width[kind];
    h = lock->height[kind];
  } else if (ctx && !ctx->root.null1) {
    uint32_t model = schema_relation_by_name("repres_zelmor");
    w = read_number(&ctx->root, schema_relation_attr_by_name(model, k_size_names[kind][0]), 0);
    h = read_number(&ctx->root, schema_relation_attr_by_name(model, k_size_names[kind][1]), 0);
  }
  // The sum is taken in 64 bits, because two large coordinates of the view could overflow 32.
  geo_point c = point ? *point
                      : geo_point{int32_t((int64_t(around.x_min) + around.x_max) / 2),
                                  int32_t((int64_t(around.y_min) + around.y_max) / 2)};
  return geo_rect{c.x - w / 2, c.y - h / 2, c.x + w / 2, c.y + h / 2};
}

void symb_place_process(const bd_value *process, mm_handle ctxh, const geo_point *point, const geo_rect *rect,
                        bd_value *out_rep, bd_value *out_element) {
  diag_context_hold hold(ctxh);
  geo_rect r;
  if (rect) {
    r = *rect;
  } else {
    geo_rect view;
    diag_view_rect(ctxh, &view);
    r = symb_place_rect(hold.get(), SYMB_KIND_PROCESS, point, view);
  }
  bd_value root = hold.get()->root, diagram = hold.get()->diagram;
  uint32_t surf_attr = schema_relation_attr_by_name(schema_relation_by_name("rep_graphique"), "surf");
  // The rectangle is written as raw bytes into a value of the attribute's type; clearing null1 is
  // what makes it count as present.
  bd_value surf = bd_value_null(type_of(surf_attr));
  surf.null1 = 0;
  std::memcpy(surf.data1, &r, sizeof r);
  bd_value element, rep;
  bd_tx_begin();
  // The drawing element has to exist before the rg_proc, whose le_rep_graphique link is set to it
  // below. Both are made between the same begin and end.
  qp_open(creation_query(0), &element, &root, &diagram, &surf);
  uint32_t rg_proc = schema_relation_by_name("rg_proc");
  bd_call_ajouter(&rep, rg_proc);
  write_value(&rep, schema_relation_attr_by_name(rg_proc, "le_repres_zelmor"), root);
  write_value(&rep, schema_relation_attr_by_name(rg_proc, "le_processus"), *process);
  write_value(&rep, schema_relation_attr_by_name(rg_proc, "le_rep_graphique"), element);
  bd_tx_end();
  if (out_rep) *out_rep = rep;
  if (out_element) *out_element = element;
}

void symb_place_process_in(const bd_value *diagram, const bd_value *process, bd_value *out_rep) {
  bd_value d = *diagram;
  mm_handle ctx = diag_context_of(&d);
  if (!ctx) err_raise(DIAG_ERR_NO_LINK);
  // An error is caught here so that the context is unlocked on failure too, and is raised again
  // afterwards.
  err_code code = err_protect([&] { symb_place_process(process, ctx, nullptr, nullptr, out_rep, nullptr); });
  diag_context_unlock(ctx);
  if (code) err_raise(code);
}
