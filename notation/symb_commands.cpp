// Commands on representations: object, re-fit, showing labels and
// qualifier zones, merging duplicates.
#include "notation/symb_commands.h"

#include <cstring>
#include <vector>

#include "base/env.h"
#include "base/err.h"
#include "db/schema_lookup.h"
#include "notation/symb_db.h"
#include "notation/symb_ends.h"
#include "notation/symb_quals.h"
#include "framework/fw_registry.h"
#include "platform/user.h"
#include "presentation/diag.h"
#include "presentation/diag_context.h"
#include "presentation/diag_drag.h"
#include "presentation/diag_method.h"
#include "presentation/diag_query.h"
#include "presentation/diag_show.h"

using namespace symb_db;

namespace {

// Acts on the selection flags stored on a diagram's drawing elements. selected_roles turns those
// flags into a list of roles, over which both the label command and the merge loop, so they may
// change or delete what the links reach. The merge starts as a drag with a table of classes, which
// names symb_merge_drop as the callback. The drop relies on symb_ends.cpp to map flow ends and
// shares symb_reattach_watcher with it. The class handlers at the end answer the show message,
// through a window or through the representations of an object.
const char *const k_object_links[4][2] = {
    {"rg_proc", "le_processus"}, {"rg_depot", "le_depot"}, {"rg_ent_ext", "le_entite_extern"}, {"rg_flux", "le_flux"}};

// Relation 0 gives attribute 0 without a schema lookup, and links() returns an empty list for
// attribute 0.
uint32_t attr_of(uint32_t rel, const char *name) { return rel ? schema_relation_attr_by_name(rel, name) : 0; }

// Leaves *out untouched and answers false when the element or its rectangle is NULL.
bool rect_of(const bd_value &graphic, geo_rect *out) {
  if (graphic.null1) return false;
  bd_value v = read(&graphic, symb_names().rep_surf);
  if (v.null1) return false;
  std::memcpy(out, v.data1, sizeof *out);
  return true;
}

// The selected representations (roles) of the diagram, drawing order.
std::vector<bd_value> selected_roles(const bd_value &diagram) {
  const symb_flow_names &n = symb_names();
  std::vector<bd_value> out;
  bd_value d = diagram;
  for (const bd_value &g : links(&d, n.diagram_reps)) {
    // The flag sits on the drawing element while callers need the role behind it. A NULL flag
    // counts as not selected.
    if (bd_occ_state(&g) != 1 || read_number(&g, n.rep_select, 0) == 0) continue;
    bd_value role = linked(&g, n.rep_role);
    if (!role.null1) out.push_back(role);
  }
  return out;
}

void unhide(const bd_value &graphic) {
  // Writes just when the flag is set, so elements that are already visible are not modified.
  if (!graphic.null1 && read_number(&graphic, symb_names().rep_hidden, 0))
    write_value(&graphic, symb_names().rep_hidden, bd_std_values.bool_false);
}

}  // namespace

int16_t symb_rep_object_value(const bd_value *rep, bd_value *out, uint32_t *relation) {
  uint32_t rel = symb_relation_of(*rep);
  if (relation) *relation = rel;
  // The test of rel keeps an occurrence without a relation (0) from matching a name whose lookup
  // also gave 0.
  for (const auto &row : k_object_links)
    if (rel && rel == schema_relation_by_name(row[0])) {
      *out = read(rep, attr_of(rel, row[1]));
      return 1;
    }
  return 0;
}

void symb_refit_rep(const bd_value *rep) {
  uint32_t rel = symb_relation_of(*rep);
  bd_value graphic = read(rep, attr_of(rel, "le_rep_graphique"));
  if (graphic.null1) return;
  bd_value g = graphic;
  mm_handle h = diag_context_of(&g);
  if (!h) return;
  // The action below carries the raw context pointer, so hold has to live until diag_call_method
  // returns.
  symb_context_ref hold(h);
  bd_value r = *rep;
  diag_action_rep a{DIAG_ACT_FIT, &graphic, hold.get()};
  diag_call_method(rel, &r, reinterpret_cast<diag_action *>(&a));
}

void symb_show_labels_qualifiers(diag_context *ctx) {
  if (!ctx) return;
  const symb_flow_names &n = symb_names();
  // Nothing selected: no transaction, the model stays unmodified.
  const std::vector<bd_value> roles = selected_roles(ctx->diagram);
  if (roles.empty()) return;
  bd_tx_begin();
  for (const bd_value &role : roles) {
    uint32_t rel = symb_relation_of(role);
    // A selection can also contain roles of other classes, such as labels, which are passed over.
    if (rel != n.rg_flux && rel != n.rg_depot && rel != n.rg_proc && rel != n.rg_ent_ext) continue;
    bd_value zone = symb_quals_zone_of(&role);
    if (!zone.null1) unhide(read(&zone, n.qz_rep));
    if (rel == n.rg_flux)
      for (const bd_value &label : links(&role, n.rf_labels)) unhide(read(&label, n.lb_rep));
  }
  bd_tx_end();
}

// The unnamed callback parameter is there to fit the table's signature. When the target has no
// rectangle nothing is merged, yet the watcher and the cursor are still put in order.
void symb_merge_drop(bd_value *diagram, bd_value *target, void (*)(bd_value *, bd_value *)) {
  const symb_flow_names &n = symb_names();
  HCURSOR saved = SetCursor(LoadCursor(0, IDC_WAIT));
  uint32_t rel = symb_relation_of(*target);
  bd_value target_graphic = read(target, attr_of(rel, "le_rep_graphique"));
  geo_rect t{};
  err_code code = 0;
  if (rect_of(target_graphic, &t)) {
    // Errors are caught here so that the watcher and the cursor are restored before the code is
    // raised again at the end.
    code = err_protect([&] {
      bd_tx_begin();
      // The loop rewrites flow points, which this watcher listens to; left active, it could choose
      // attachments by hit test against the ones set here. Zeroing the handle matters, because
      // symb_reattach_install creates a watcher just when it is 0.
      if (symb_reattach_watcher) bd_watch_delete(symb_reattach_watcher);
      symb_reattach_watcher = 0;
      bd_value object;
      symb_rep_object_value(target, &object, nullptr);
      for (const bd_value &role : selected_roles(*diagram)) {
        // The target may be selected too; without this test it would be deleted with its
        // duplicates.
        if (symb_same(role, *target)) continue;
        uint32_t r = symb_relation_of(role);
        int k = symb_symbol_kind(r);
        if (k < 0) continue;
        bd_value graphic = read(&role, n.sym_rep[k]);
        geo_rect d{};
        // A duplicate without a rectangle cannot have its ends mapped, so it is neither merged nor
        // deleted.
        if (!rect_of(graphic, &d)) continue;
        for (int end = 0; end < 2; ++end)
          for (const bd_value &flow_rep : links(&role, n.sym_bout[k][end])) {
            // The points move before the links change. links() has already copied the flows, so
            // re-pointing them does not disturb this loop.
            symb_flow_end_follow(end, &flow_rep, &d, &t);
            bd_value flow = read(&flow_rep, n.rf_le_flux);
            if (!flow.null1 && !object.null1) write_value(&flow, n.fx_end[end], object);
            write_value(&flow_rep, n.rf_end[end], *target);
          }
        // The representation goes with its drawing element.
        bd_value dragged = role;
        bd_call_detruire(&dragged);
        // Destroying the role may already have taken the element along, hence the second look at
        // its state.
        if (bd_occ_state(&graphic) == 1) bd_call_detruire(&graphic);
      }
      bd_tx_end();
    });
  }
  symb_reattach_install();
  SetCursor(saved);
  if (code) err_raise(code);
}

void symb_tool_merge_duplicates(mm_handle ctx, const geo_point *point, int16_t keys) {
  const symb_flow_names &n = symb_names();
  // The sym_object indexes follow symb_names_resolve (0 store, 1 external entity, 2 process), not
  // the order of these rows.
  const diag_merge_entry table[3] = {
      {n.rg_proc, n.sym_object[2], nullptr, symb_merge_drop},
      {n.rg_depot, n.sym_object[0], nullptr, symb_merge_drop},
      {n.rg_ent_ext, n.sym_object[1], nullptr, symb_merge_drop},
  };
  diag_drag_onto_same_object(ctx, point, keys, table, 3);
}

int16_t obj_diagramme(bd_value *diagram, diag_action *message) {
  if (message->code == DIAG_ACT_INIT) return 1;
  if (message->code != SYMB_MSG_SHOW) return 0;
  if (!diagram || diagram->null1) return 1;
  bd_value d = *diagram, no = bd_std_values.bool_false;
  bd_tx_begin();
  // Select-all with a false flag deselects; that transaction ends before a window is looked for.
  qp_run_once(diag_query(DIAG_Q_SELECT_ALL), &d, &no);
  bd_tx_end();
  HWND window = 0;
  if (mm_handle h = diag_context_find(&d)) window = static_cast<diag_context *>(mm_deref(h, 0))->window;
  if (window) {
    fw_activate(0, window);
  } else {
    bd_tx_begin();
    write_value(&d, schema_relation_attr_by_name(schema_relation_by_name("diagramme"), "est_montre"),
                bd_std_values.bool_true);
    bd_tx_end();
  }
  return 1;
}

// ---- Showing an object's representations ------------------------------------------------------

int16_t symb_show_object_reps(const bd_value *object, uint32_t role) {
  constexpr size_t k_most = 5;
  std::vector<bd_value> reps = links(object, role);
  // The cut comes before the test for a diagram, so representations without one use up places
  // among the five.
  if (reps.size() > k_most) reps.resize(k_most);
  bool any = false;
  for (const bd_value &rep : reps) {
    uint32_t rel = symb_relation_of(rep);
    bd_value graphic = read(&rep, attr_of(rel, "le_rep_graphique"));
    if (graphic.null1) continue;
    uint32_t g_rel = symb_relation_of(graphic);
    if (read(&graphic, attr_of(g_rel, "le_diagramme")).null1) continue;
    // Set before the attempt to show, so a failing diag_show_rep ends the loop without a beep.
    any = true;
    if (!diag_show_rep(&rep, 0)) break;
  }
  if (!any) env_beep();
  return 0;
}

namespace {

int16_t show_presence(bd_value *presence, diag_action *message, const char *role) {
  if (message->code != SYMB_MSG_SHOW) return 0;
  // The role name is resolved in the presence's own class. A NULL presence shows nothing but the
  // message still counts as answered.
  if (presence && !presence->null1) symb_show_object_reps(presence, attr_of(symb_relation_of(*presence), role));
  return 1;
}

}  // namespace

int16_t obj_pres_proc(bd_value *presence, diag_action *message) {
  return show_presence(presence, message, "les_rg_proc");
}
int16_t obj_pres_depot(bd_value *presence, diag_action *message) {
  return show_presence(presence, message, "les_rg_depot");
}
int16_t obj_pres_ent_ext(bd_value *presence, diag_action *message) {
  return show_presence(presence, message, "les_rg_ent_ext");
}
