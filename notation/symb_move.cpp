// Moving the selection into a process's diagram or another diagram.
#include "notation/symb_move.h"

#include <cstring>
#include <vector>

#include "base/env.h"
#include "base/err.h"
#include "db/bd_report.h"
#include "db/schema_lookup.h"
#include "framework/fw_registry.h"
#include "framework/fw_shell.h"
#include "model/mod_store.h"
#include "notation/symb_db.h"
#include "notation/symb_ends.h"
#include "notation/symb_flow.h"
#include "notation/symb_place.h"
#include "platform/user.h"
#include "presentation/diag.h"
#include "presentation/diag_context.h"
#include "presentation/diag_drag.h"
#include "presentation/diag_line.h"
#include "presentation/diag_query.h"

using namespace symb_db;

namespace {

// Moves the selected symbols of one diagram into another, reached by dropping them on a process
// symbol or in another drawing window. symb_tool_move_into_process starts the drag, and its three
// callbacks share one symb_move_user record: the start fills in the source model and process, the
// target test and the drop read them. The drop first finds and holds the target context, then
// refuses moves that would make a process its own ancestor. In one transaction it then re-creates
// each symbol in the target and deletes the old one.
struct names_t {
  uint32_t set = 0;
  uint32_t p_parent = 0, p_diagram = 0, p_exploded = 0, p_shown_here = 0;
  uint32_t d_process = 0, d_shown = 0, f_process = 0, pp_shown = 0;
};
names_t g_n;

// The identifiers are kept until the current schema handle changes. The handle is stored last, so
// a lookup that is interrupted by an error is done again on the next call.
const names_t &N() {
  if (g_n.set == schema_current_handle() && g_n.p_parent) return g_n;
  uint32_t p = schema_relation_by_name("processus"), d = schema_relation_by_name("diagramme");
  g_n.p_parent = schema_relation_attr_by_name(p, "le_processus_parent");
  g_n.p_diagram = schema_relation_attr_by_name(p, "le_diagramme");
  g_n.p_exploded = schema_relation_attr_by_name(p, "est_eclate");
  g_n.p_shown_here = schema_relation_attr_by_name(p, "les_pres_proc_proc");
  g_n.d_process = schema_relation_attr_by_name(d, "le_processus");
  g_n.d_shown = schema_relation_attr_by_name(d, "est_montre");
  g_n.f_process = schema_relation_attr_by_name(schema_relation_by_name("flux"), "le_processus");
  g_n.pp_shown = schema_relation_attr_by_name(schema_relation_by_name("pres_proc"), "le_processus_pres");
  g_n.set = schema_current_handle();
  return g_n;
}

// The address holds only while the record stays put, so callers dereference again or lock the
// handle first.
diag_context *at(mm_handle h) { return static_cast<diag_context *>(mm_deref(h, 0)); }

// Entry 0 tells of a process moved into itself or below itself, entry 1 of a target in another
// model.
void message(uint16_t entry) {
  char text[256] = "";
  env_table_string(text, sizeof text, SYMB_MOVE_TEXTS, entry);
  fw_message_box("", text, 1, 1, 0);
}

// A selected representation of the source diagram with its rectangle.
struct moved {
  bd_value role, graphic;
  geo_rect rect;
};
// Copies the selection into a vector, because the move later deletes the very elements it came
// from. Elements without a representation or a rectangle are left out and so stay where they are.
std::vector<moved> selection_of(const bd_value &diagram) {
  const symb_flow_names &n = symb_names();
  std::vector<moved> out;
  bd_value d = diagram;
  for (const bd_value &g : links(&d, n.diagram_reps)) {
    if (bd_occ_state(&g) != 1 || read_number(&g, n.rep_select, 0) == 0) continue;
    bd_value role = linked(&g, n.rep_role);
    bd_value surf = read(&g, n.rep_surf);
    if (role.null1 || surf.null1) continue;
    moved m{role, g, {}};
    std::memcpy(&m.rect, surf.data1, sizeof m.rect);
    out.push_back(m);
  }
  return out;
}

// T is P or one of P's descendants.
bool within(const bd_value &t, const bd_value &p) {
  bd_value x = t;
  for (int depth = 0; !x.null1 && depth < 10000; ++depth) {
    if (symb_same(x, p)) return true;
    x = read(&x, N().p_parent);
  }
  return false;
}

}  // namespace

int16_t symb_move_start(diag_drag_record *drag, void *user) {
  auto *u = static_cast<symb_move_user *>(user);
  diag_context *c = at(drag->ctx);
  u->source_model = c->root;
  bd_value diagram = c->diagram;
  u->source_process = read(&diagram, N().d_process);
  return 1;
}

// Accepts only the symbol of an exploded process of the same model. The source process is refused
// because its diagram is the one the selection comes from.
int16_t symb_move_target_ok(diag_drag_record *drag, void *user) {
  auto *u = static_cast<symb_move_user *>(user);
  const symb_flow_names &n = symb_names();
  if (symb_relation_of(drag->target_role) != n.rg_proc || !drag->target_ctx) return 0;
  if (!symb_same(at(drag->target_ctx)->root, u->source_model)) return 0;
  bd_value process = read(&drag->target_role, n.sym_object[2]);
  if (process.null1 || read_number(&process, N().p_exploded, 0) == 0) return 0;
  return symb_same(process, u->source_process) ? 0 : 1;
}

void symb_move_drop(diag_drag_record *drag, void *user) {
  auto *u = static_cast<symb_move_user *>(user);
  const symb_flow_names &n = symb_names();
  const names_t &m = N();
  // The target test turns down another model silently; here the user is told, and nothing has been
  // changed yet.
  if (drag->target_ctx && !symb_same(at(drag->target_ctx)->root, u->source_model)) {
    message(1);
    return;
  }
  HCURSOR saved = SetCursor(LoadCursor(0, IDC_WAIT));
  bd_value source = u->source_process;
  bd_value target_process, target_diagram;
  mm_handle target = 0;
  bool shift = false;
  err_code code = err_protect([&] {
    if (!drag->target_role.null1) {
      target_process = read(&drag->target_role, n.sym_object[2]);
      target_diagram = linked(&target_process, m.p_diagram);
      if (target_diagram.null1) return;
      // The context obtained here is held until diag_context_unlock, so each way out below has to
      // release it.
      target = diag_context_of(&target_diagram);
      if (target && at(target)->window) {
        fw_activate(0, at(target)->window);
      } else {
        // The diagram is marked as shown in a transaction of its own, so it stays shown even if
        // the move is then refused or fails.
        bd_tx_begin();
        write_value(&target_diagram, m.d_shown, bd_std_values.bool_true);
        bd_tx_end();
        if (!target) target = diag_context_of(&target_diagram);
      }
    } else {
      if (!drag->other_window || !drag->target_ctx) return;
      if (drag->window) fw_activate(0, drag->window);
      target = drag->target_ctx;
      mm_lock(target, 0);  // given back with the context below
      target_diagram = at(target)->diagram;
      target_process = read(&target_diagram, m.d_process);
      shift = true;
    }
  });
  if (code || !target) {
    if (target) diag_context_unlock(target);
    SetCursor(saved);
    if (code) err_raise(code);
    return;
  }
  // The target's record stays put while its address is handed around.
  mm_lock(target, 1);
  // Only a drop in another window shifts the symbols, by the mouse's travel: from (1000, 500) to
  // (1300, 450) gives dx 300 and dy -50. On a process symbol they keep their coordinates.
  const int32_t dx = shift ? drag->mouse.x - drag->start.x : 0, dy = shift ? drag->mouse.y - drag->start.y : 0;
  bd_value source_diagram = at(drag->ctx)->diagram;
  std::vector<moved> sel = selection_of(source_diagram);
  // Refused: an exploded process moved into itself or below itself.
  for (const moved &s : sel) {
    // The whole selection is checked before the first write, so a refusal moves nothing at all.
    if (symb_relation_of(s.role) != n.rg_proc) continue;
    bd_value p = read(&s.role, n.sym_object[2]);
    if (!p.null1 && read_number(&p, m.p_exploded, 0) && within(target_process, p)) {
      mm_unlock(target, 0);
      diag_context_unlock(target);
      SetCursor(saved);
      message(0);
      return;
    }
  }
  code = err_protect([&] {
    bd_tx_begin();
    for (const moved &s : sel) {
      uint32_t rel = symb_relation_of(s.role);
      geo_rect r = s.rect;
      geo_rect_offset(&r, dx, dy);
      if (rel == n.rg_depot) {
        bd_value store = read(&s.role, n.sym_object[0]);
        mod_store_rep_place(&store, target, nullptr, &r, nullptr, nullptr);
      } else if (rel == n.rg_ent_ext) {
        bd_value entity = read(&s.role, n.sym_object[1]);
        mod_ext_entity_rep_place(&entity, target, nullptr, &r, nullptr, nullptr);
      } else if (rel == n.rg_proc) {
        bd_value p = read(&s.role, n.sym_object[2]);
        // Only a process that belongs to the source process changes parent. One that is merely
        // shown in the source diagram keeps its own and just gets a symbol in the target.
        if (symb_same(read(&p, m.p_parent), source)) write_value(&p, m.p_parent, target_process);
        symb_place_process(&p, target, nullptr, &r, nullptr, nullptr);
      } else if (rel == n.rg_flux) {
        bd_value role = s.role;
        uint16_t style = uint16_t(read_number(&role, n.rf_type, 0));
        bd_value flow = read(&role, n.rf_le_flux);
        uint16_t count = 0;
        mm_handle points = diag_points_read(&role, n.rf_points, &count);
        // The translation may return another handle, so the result replaces the old one.
        if (points && (dx || dy)) points = diag_points_translate(points, dx, dy);
        // The old representation lets go of the flow before the new one is created and before it
        // is deleted itself.
        write_null(&role, n.rf_le_flux);
        if (!flow.null1) {
          write_value(&flow, m.f_process, target_process);
          symb_flow_rep_create(&flow, at(target), points, style, nullptr, nullptr, nullptr, nullptr);
        } else if (points) {
          // Without a flow no new representation takes the points, so they are freed here.
          mm_free(points, 0);
        }
      } else {
        // Other kinds skip the deletion below as well and remain in the source diagram.
        continue;
      }
      // The representation goes with its drawing element.
      bd_value role = s.role, g = s.graphic;
      // The state of each is read just before its deletion, since deleting the representation may
      // already have taken the drawing element along.
      if (bd_occ_state(&role) == 1) bd_call_detruire(&role);
      if (bd_occ_state(&g) == 1) bd_call_detruire(&g);
    }
    // Presence records that the move made redundant.
    for (bd_value pres : links(&target_process, m.p_shown_here)) {
      if (bd_occ_state(&pres) != 1) continue;
      bd_value shown = read(&pres, m.pp_shown);
      // A presence record is dropped once the process it shows has the target process as its
      // parent, for instance after the loop above has moved it there.
      if (!shown.null1 && symb_same(read(&shown, m.p_parent), target_process)) bd_call_detruire(&pres);
    }
    bd_tx_end();
  });
  // Released in the reverse order of taking, and before any error is raised, so that failures
  // release them too.
  mm_unlock(target, 0);
  diag_context_unlock(target);
  SetCursor(saved);
  if (code == BD_ERR_VIOLATIONS) {
    bd_violation_show(nullptr);
  } else if (code) {
    err_raise(code);
  }
}

void symb_tool_move_into_process(mm_handle ctx, const geo_point *point, int16_t keys) {
  // Static, so its address stays valid for the callbacks, and cleared on each call so that no
  // earlier drag's source remains.
  static symb_move_user user;
  user = symb_move_user{};
  diag_drag_selection(ctx, point, keys, &user, symb_move_start, symb_move_target_ok, symb_move_drop, 1);
}
