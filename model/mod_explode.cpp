// Levelled diagrams: explosion, the boundary of a child diagram, and a new
// parent for the root process.
#include "model/mod_explode.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/env.h"
#include "db/bd_report.h"
#include "db/schema_lookup.h"
#include "base/val.h"
#include "framework/fw_cursor.h"
#include "framework/fw_registry.h"
#include "framework/fw_shell.h"
#include "model/app_error.h"
#include "model/mod_class.h"
#include "model/mod_flow.h"
#include "model/mod_qualifier.h"
#include "model/mod_store.h"
#include "notation/symb_db.h"
#include "notation/symb_place.h"
#include "notation/symb_prefs.h"
#include "notation/symb_shape.h"
#include "platform/user.h"
#include "presentation/diag_click.h"
#include "presentation/diag_context.h"
#include "presentation/diag_line.h"
#include "presentation/diag_query.h"
#include "presentation/diag_services.h"

using symb_db::number_of;
using symb_db::read;
using symb_db::write_value;

namespace {

// Gives a process a diagram of its own, fills that diagram's boundary with the neighbours the
// process exchanges flows with, and can put a new process above the root. mod_explode_tool marks
// or reopens the clicked process and may pass its diagram context to mod_build_boundary. That
// collects the flows at both ends of the process and calls mod_boundary_flow for each, sharing a
// list of placed neighbours, a stacking position and a flow number counter. The code relies on N()
// having been called first, because it refreshes both the local ids and mod_s for the current
// schema set.
constexpr uint16_t ROOT_TEXTS = 22103;         // "0", "Context", the question
constexpr uint16_t ROOT_CONFLICT_TITLE = 22220;  // "Conflict with an External Process"
constexpr uint32_t MAX_FLOW_NUMBER = UINT32_MAX;  // s_no_flux is UDINT

// Attribute ids beyond those in mod_s. Arrays of two are indexed by flow end, 0 for the "bout1"
// attribute and 1 for "bout2", so 1 - end gives the opposite end.
struct names_t {
  uint32_t set = 0;
  uint32_t d_shown = 0;
  // processus
  uint32_t p_flows[2] = {}, p_shown_as = 0;
  // presentations of a neighbour in a process's diagram
  uint32_t store_pres = 0, store_pres_process = 0, entity_pres = 0, entity_pres_process = 0, pp_dudiag = 0;
  // flux
  uint32_t f_reps = 0, f_end[2] = {}, f_arrow[2] = {}, f_discrete = 0, f_name = 0, f_container = 0, f_quals = 0;
  uint32_t qf_qualifier = 0;
  // rg_flux
  uint32_t rf_end[2] = {}, rf_points = 0, rf_style = 0;
  // the element of each symbol representation
  uint32_t store_element = 0, entity_element = 0;
  uint32_t store_object = 0, entity_object = 0;
};
names_t g_n;

const names_t &N() {
  // The cached ids hold while the schema set is the same and the flow representations were found.
  // In a schema without that attribute, f_reps stays 0 and the names are looked up again on each
  // call.
  if (g_n.set == schema_current_handle() && g_n.f_reps) return g_n;
  mod_schema_resolve();
  auto A = [](uint32_t r, const char *n) { return r ? schema_relation_attr_by_name(r, n) : 0u; };
  names_t &n = g_n;
  n.d_shown = A(mod_s.diagramme, "est_montre");
  n.p_flows[0] = A(mod_s.processus, "les_flux_bout1");
  n.p_flows[1] = A(mod_s.processus, "les_flux_bout2");
  n.p_shown_as = A(mod_s.processus, "les_pres_proc_diag");
  n.store_pres = A(mod_s.depot, "les_pres_depot");
  n.store_pres_process = A(mod_s.pres_depot, "le_processus");
  n.entity_pres = A(mod_s.entite_extern, "les_pres_ent_ext");
  n.entity_pres_process = A(mod_s.pres_ent_ext, "le_processus");
  n.pp_dudiag = mod_s.pp_dudiag;
  n.f_reps = A(mod_s.flux, "le_rg_flux");
  n.f_end[0] = A(mod_s.flux, "le_choix_bout1");
  n.f_end[1] = A(mod_s.flux, "le_choix_bout2");
  n.f_arrow[0] = A(mod_s.flux, "fleche_bout1");
  n.f_arrow[1] = A(mod_s.flux, "fleche_bout2");
  n.f_discrete = A(mod_s.flux, "discret_cont");
  n.f_name = A(mod_s.flux, "nom");
  n.f_container = A(mod_s.flux, "le_flux_contenant");
  n.f_quals = A(mod_s.flux, "les_qual_flux");
  n.qf_qualifier = A(schema_relation_by_name("qual_flux"), "le_qualificatif");
  n.rf_end[0] = A(mod_s.rg_flux, "le_choix_bout1");
  n.rf_end[1] = A(mod_s.rg_flux, "le_choix_bout2");
  n.rf_points = A(mod_s.rg_flux, "les_points");
  n.rf_style = A(mod_s.rg_flux, "type_flux");
  n.store_element = A(mod_s.rg_depot, "le_rep_graphique");
  n.entity_element = A(mod_s.rg_ent_ext, "le_rep_graphique");
  n.store_object = A(mod_s.rg_depot, "le_depot");
  n.entity_object = A(mod_s.rg_ent_ext, "le_entite_extern");
  n.set = schema_current_handle();
  return n;
}


// The drawing element of a symbol representation (process, store, entity).
bd_value element_of(const bd_value &rep) {
  const names_t &n = N();
  uint32_t rel = mod_relation_of(rep);
  // Another relation, or an attribute the schema lacks, leaves 0 and yields a NULL occurrence
  // instead of a read with a bad id.
  uint32_t a = rel == mod_s.rg_proc ? mod_s.rp_rep : rel == mod_s.rg_depot ? n.store_element
               : rel == mod_s.rg_ent_ext ? n.entity_element : 0;
  return a ? read(&rep, a) : bd_value_occ(0);
}

// ---- One boundary flow ---------------------------------------------------------------------------

// Whether the neighbour is presented in the process's child diagram.
bool presented_in(const bd_value &neighbour, const bd_value &process) {
  const names_t &n = N();
  uint32_t rel = mod_relation_of(neighbour);
  uint32_t list = 0, back = 0;
  if (rel == mod_s.depot) list = n.store_pres, back = n.store_pres_process;
  else if (rel == mod_s.entite_extern) list = n.entity_pres, back = n.entity_pres_process;
  else if (rel == mod_s.processus) list = n.p_shown_as, back = n.pp_dudiag;
  else return true;  // nothing the boundary can present
  // A neighbour can be presented in the diagrams of several processes, so the link back must match
  // this one: a store shown under A and B but not C gives false for C.
  for (const bd_value &pres : mod_links(&neighbour, list))
    if (mod_alive(pres) && mod_same(read(&pres, back), process)) return true;
  return false;
}

// Places the neighbour at the rectangle in the child diagram.
void place(const bd_value &neighbour, diag_context *child, const geo_rect &r, bd_value *rep, bd_value *element) {
  uint32_t rel = mod_relation_of(neighbour);
  mm_handle h = child->self;
  // The position argument is left null in the three calls, since the rectangle already says where
  // the symbol goes.
  if (rel == mod_s.depot) mod_store_rep_place(&neighbour, h, nullptr, &r, rep, element);
  else if (rel == mod_s.entite_extern) mod_ext_entity_rep_place(&neighbour, h, nullptr, &r, rep, element);
  else symb_place_process(&neighbour, h, nullptr, &r, rep, element);
}

// Copies the polyline out of its block and frees the block, so the caller owns plain points. A
// representation without a block gives an empty list.
std::vector<geo_point> points_of(const bd_value &flow_rep) {
  bd_value rep = flow_rep;
  uint16_t count = 0;
  std::vector<geo_point> out;
  mm_handle block = diag_points_read(&rep, N().rf_points, &count);
  if (!block) return out;
  out.resize(count);
  if (count) std::memcpy(out.data(), mm_deref(block, 0), size_t(count) * sizeof(geo_point));
  mm_free(block, 0);
  return out;
}

}  // namespace

// Puts the loose end of a boundary flow straight out from the nearest side. With x from 0 to 100
// and y from 0 to 50, the point (10, 20) lies 10 from the left, 90 from the right, 30 from the top
// and 20 from the bottom, so it moves left. The corner (100, 50) ties right with top and moves
// right.
geo_point mod_boundary_free_end(const geo_rect &r, const geo_point &p) {
  // Differences are taken in 64 bits because two 32-bit coordinates can lie further apart than 32
  // bits hold. The top is y_max: y grows upwards.
  const int64_t left = std::llabs(int64_t(p.x) - r.x_min), right = std::llabs(int64_t(p.x) - r.x_max),
                top = std::llabs(int64_t(p.y) - r.y_max), bottom = std::llabs(int64_t(p.y) - r.y_min);
  // Tested in the order right, top, left, bottom: the first of the nearest
  // sides wins a tie.
  const int64_t nearest = std::min(std::min(left, right), std::min(top, bottom));
  if (right == nearest) return {p.x + MOD_BOUNDARY_FREE, p.y};
  if (top == nearest) return {p.x, p.y + MOD_BOUNDARY_FREE};
  if (left == nearest) return {p.x - MOD_BOUNDARY_FREE, p.y};
  return {p.x, p.y - MOD_BOUNDARY_FREE};
}

// Draws one parent flow in the child diagram as a two-point flow between the neighbour and a free
// end. end_flag is the process's end of the parent flow: with 0 the neighbour takes the second
// end, with 1 the first. A neighbour already presented there gets no new flow. The caller keeps
// run, position and counter between calls.
void mod_boundary_flow(std::vector<mod_boundary_entry> *run, const bd_value *process, diag_context *child,
                       const bd_value *flow, const bd_value *flow_rep, const bd_value *far_rep,
                       const bd_value *far_object, const geo_rect *far_rect, int16_t end_flag,
                       geo_point *position, bd_value *counter) {
  const names_t &n = N();
  const geo_rect drawing = child->drawing;
  const bd_value neighbour = *far_object;
  if (!presented_in(neighbour, *process)) {
    // The neighbour in the child diagram: placed once per run.
    mod_boundary_entry entry{};
    bool found = false;
    for (const mod_boundary_entry &e : *run)
      if (mod_same(e.object, neighbour)) {
        entry = e;
        found = true;
      }
    geo_rect at{};
    if (found) {
      // A reused neighbour's place is read from its element, so further flows attach to the same
      // symbol and the stacking position does not move.
      mod_surf_of(&entry.element, &at);
    } else {
      at = *far_rect;
      // Shifts the parent's rectangle so that its top left corner lands on the position. For x 100
      // to 300 and y 400 to 500 with position (50, 900), the shift is (-50, 400), giving x 50 to
      // 250 and y 800 to 900.
      geo_rect_offset(&at, position->x - far_rect->x_min, position->y - far_rect->y_max);
      // The next neighbour goes below this one: in the same example the position drops by the
      // height 100 plus the gap.
      position->y -= (far_rect->y_max - far_rect->y_min) + MOD_BOUNDARY_GAP;
      geo_rect_move_inside(&at, &drawing);
      entry.object = neighbour;
      place(neighbour, child, at, &entry.rep, &entry.element);
      run->push_back(entry);
      // Read back because the stored surface, not the requested one, is what the flow has to meet.
      mod_surf_of(&entry.element, &at);
    }
    // The parent's polyline moved with the neighbour, kept in the drawing.
    std::vector<geo_point> pts = points_of(*flow_rep);
    // The shift compares top left corners, so the line keeps its place relative to the symbol:
    // with the shift (-50, 400), a point at (300, 450) goes to (250, 850), still on the right
    // edge.
    const int32_t dx = at.x_min - far_rect->x_min, dy = at.y_max - far_rect->y_max;
    for (geo_point &p : pts) {
      geo_point_offset(&p, dx, dy);
      geo_point_clamp(&p, &drawing);
    }
    // Where it meets the neighbour's outline, walking from the
    // neighbour's end. The end stays on the shape (the notation keeps a
    // flow's end on its symbol only while the end point lies on or inside
    // the symbol's shape): a crossing rounded outside moves in.
    geo_point end = pts.empty() ? geo_point{at.x_min, at.y_max} : pts.front();
    symb_shape_type shape = symb_kind_value(child, mod_relation_of(entry.rep));
    geo_point met{};
    int16_t index = 0;
    // A crossing needs a shape and at least one segment. Without them, or when none is found, the
    // first point of the polyline stands in, or the symbol's top left corner if there are no
    // points.
    if (shape && pts.size() >= 2 &&
        shape_flow_end(shape, &at, pts.data(), uint16_t(pts.size()), end_flag ? 1 : 0, &met, &index))
      end = met;
    // Brings the end into the symbol's rectangle first, so that the walk below starts close to the
    // outline.
    geo_point_clamp(&end, &at);
    const geo_point centre{int32_t((int64_t(at.x_min) + at.x_max) / 2), int32_t((int64_t(at.y_min) + at.y_max) / 2)};
    // Each step moves one unit towards the centre on each axis that still differs: with centre
    // (150, 850), the end (250, 850) goes to (249, 850). The limit of 64 steps bounds the walk; if
    // it runs out, the last point is kept.
    for (int step = 0; shape && step < 64 && !shape_contains_point(shape, &at, &end); ++step) {
      end.x += end.x < centre.x ? 1 : end.x > centre.x ? -1 : 0;
      end.y += end.y < centre.y ? 1 : end.y > centre.y ? -1 : 0;
    }
    const geo_point free_end = mod_boundary_free_end(at, end);
    // The order of the points must agree with the representation passed to mod_flow_create below,
    // so that the neighbour's symbol and the point on its outline belong to the same end.
    const geo_point two[2] = {end_flag ? end : free_end, end_flag ? free_end : end};
    mm_handle block = diag_points_make(two, 2);
    bd_value made_flow, made_rep;
    const uint16_t style = uint16_t(symb_db::read_number(flow_rep, n.rf_style, 0));
    // Caught so that the points block, owned here, is freed on failure too; the error is raised
    // again afterwards.
    err_code code = err_protect([&] {
      mod_flow_create(child, &made_flow, block, end_flag ? &entry.rep : nullptr, end_flag ? nullptr : &entry.rep,
                      style, 0, &made_rep, counter);
    });
    mm_free(block, 0);
    if (code) err_raise(code);
    if (made_flow.null1) return;
    bd_tx_begin();
    // The arrows are copied by the same index because the neighbour keeps its end number from the
    // parent flow.
    for (int i = 0; i < 2; ++i) write_value(&made_flow, n.f_arrow[i], read(flow, n.f_arrow[i]));
    write_value(&made_flow, n.f_discrete, read(flow, n.f_discrete));
    const std::string name = mod_read_text(flow, n.f_name);
    // mod_read_text gives "" for NULL, so the NULL case is tested separately to keep an unnamed
    // flow unnamed.
    if (read(flow, n.f_name).null1) symb_db::write_null(&made_flow, n.f_name);
    else symb_db::write_text(&made_flow, n.f_name, name.c_str());
    // Records the parent flow as the container of the new one, which ties the two levels together.
    write_value(&made_flow, n.f_container, *flow);
    for (const bd_value &a : mod_links(flow, n.f_quals)) {
      if (!mod_alive(a)) continue;
      // The link record belongs to the parent flow, so the qualifier behind it is what gets
      // attached to the new representation.
      bd_value q = read(&a, n.qf_qualifier);
      if (mod_alive(q)) mod_qualifier_attach(&q, &made_rep);
    }
    bd_tx_end();
  }
  // The next column once the stack has passed the bottom.
  if (position->y < drawing.y_min) {
    // Stacking restarts at the top, one column to the right. This test also runs for flows that
    // were skipped.
    position->y = drawing.y_max - MOD_BOUNDARY_MARGIN;
    position->x += MOD_BOUNDARY_COLUMN;
  }
}

namespace {

// One row of the boundary's programs.
struct boundary_row {
  bd_value flow, flow_rep, far_rep, far_object;
  geo_rect far_rect;
};

// The flows at that end of the process with each representation whose far
// end shows an object, and the far end's rectangle.
std::vector<boundary_row> rows_at(const bd_value &process, int end) {
  // A flow drawn twice gives two rows, one for each representation. Rows need a live object and a
  // live symbol with a surface at the far end, so flows with a free far end drop out.
  const names_t &n = N();
  std::vector<boundary_row> out;
  const int far = 1 - end;
  for (const bd_value &flow : mod_links(&process, n.p_flows[end])) {
    if (!mod_alive(flow)) continue;
    bd_value object = read(&flow, n.f_end[far]);
    if (!mod_alive(object)) continue;
    for (const bd_value &rep : mod_links(&flow, n.f_reps)) {
      if (!mod_alive(rep)) continue;
      bd_value far_rep = read(&rep, n.rf_end[far]);
      if (!mod_alive(far_rep)) continue;
      geo_rect r;
      bd_value element = element_of(far_rep);
      if (element.null1 || !mod_surf_of(&element, &r)) continue;
      out.push_back({flow, rep, far_rep, object, r});
    }
  }
  return out;
}

uint32_t counter_value(const bd_value &c) { return c.null1 ? 0 : uint32_t(number_of(c)); }

}  // namespace

// Builds the whole boundary in one transaction and, if a flow number proves taken, builds it again
// with later numbers. A zero context or a dead process leaves everything as it is.
void mod_build_boundary(const bd_value *process, mm_handle child_ctx) {
  N();
  if (!child_ctx || !mod_alive(*process)) return;
  diag_context_hold child(child_ctx);
  // The child's address goes to the flow and symbol makers, which allocate.
  diag_context_pin pinned(child_ctx);
  // Selects the model's data base before the reads and writes that follow.
  bd_db_select(child.get()->model);
  const bd_value model = child.get()->root;
  // Both lists are collected before anything is created, so the new flows cannot appear among
  // them, and a repeated attempt works from the same rows.
  std::vector<boundary_row> rows[2] = {rows_at(*process, 0), rows_at(*process, 1)};
  mod_wait_cursor cursor;
  bd_value counter = read(&model, mod_s.m_no_flux);
  // A model that has no flow number stored yet starts at 1.
  if (counter.null1) counter = bd_value_u32(symb_db::type_of(mod_s.m_no_flux), 1);
  const uint32_t key = schema_relation_ident_key(mod_s.flux);
  for (;;) {
    const uint32_t start = counter_value(counter);
    err_code code = err_protect([&] {
      // The placed neighbours and the position start afresh on each attempt, while the counter
      // lives outside and keeps its advance. If an attempt moved it from 5 to 8 and then failed on
      // a duplicate, the next one starts at 8.
      std::vector<mod_boundary_entry> run;
      const geo_rect drawing = child.get()->drawing;
      geo_point position{drawing.x_min + MOD_BOUNDARY_MARGIN, drawing.y_max - MOD_BOUNDARY_MARGIN};
      bd_tx_begin();
      for (int16_t flag = 0; flag < 2; ++flag)
        for (const boundary_row &r : rows[flag])
          mod_boundary_flow(&run, process, child.get(), &r.flow, &r.flow_rep, &r.far_rep, &r.far_object,
                            &r.far_rect, flag, &position, &counter);
      // Stored in the same transaction as the flows, so that the numbers used and the next number
      // are committed together.
      write_value(&model, mod_s.m_no_flux, counter);
      bd_tx_end();
    });
    if (!code) return;
    if (code != BD_ERR_VIOLATIONS) err_raise(code);
    // Only a flow number already taken is worth the next numbers, while
    // the counter still moves on.
    const uint32_t next = counter_value(counter);
    // Without the check that the counter advanced, an attempt that used no number would repeat
    // forever. When no retry is worthwhile the violations are shown and the method returns
    // normally.
    if (!bd_violations_has_duplicate_key(key) || next <= start || start == MAX_FLOW_NUMBER) {
      bd_violation_show(nullptr);
      return;
    }
  }
}

// A process not yet exploded is marked so and its boundary is built. One already exploded has its
// diagram brought forward or shown, and its boundary is rebuilt only on request through keys. A
// click off a process symbol, or on an external process, just beeps.
void mod_explode_tool(diag_context *ctx, const geo_point *point, int16_t keys) {
  const names_t &n = N();
  bd_value rep, role;
  if (!diag_hit_test(ctx->self, point, &rep, &role) || mod_relation_of(role) != mod_s.rg_proc) {
    MessageBeep(0);
    return;
  }
  bd_value process = read(&role, mod_s.rp_processus);
  if (!mod_alive(process) || mod_is_true(read(&process, mod_s.p_est_externe))) {
    MessageBeep(0);
    return;
  }
  const bool exploded = mod_is_true(read(&process, mod_s.p_est_eclate));
  bd_value diagram = mod_link(&process, mod_s.p_diagramme);
  if (exploded && mod_alive(diagram)) {
    mm_handle h = diag_context_find(&diagram);
    HWND window = 0;
    if (h) {
      diag_context_hold c(h);
      // The window handle is copied out so that the context is released before the window is
      // activated.
      window = c.get()->window;
    }
    if (window && IsWindow(window)) {
      fw_activate(0, window);
    } else {
      bd_tx_begin();
      // No window is open for the diagram, so it is flagged as shown in the data base instead of
      // being activated.
      write_value(&diagram, n.d_shown, bd_std_values.bool_true);
      bd_tx_end();
      bd_call_event(BD_HOOK_LOG_RESET);
    }
  } else if (!exploded) {
    // Tested before the transaction, so that a refusal leaves the process unexploded.
    if (fw_free_window_count() <= 0) {
      app_warn_too_many_windows();
      return;
    }
    bd_tx_begin();
    write_value(&process, mod_s.p_est_eclate, bd_std_values.bool_true);
    bd_tx_end();
    // The link is read again because the value fetched earlier predates the transaction.
    diagram = mod_link(&process, mod_s.p_diagramme);
  }
  // A fresh explosion goes on whatever the keys, an existing one only when the lowest bit is set:
  // keys 0 stops here, keys 1 or 3 continue. An exploded process whose diagram is gone also ends
  // here.
  if ((exploded && !(keys & 1)) || !mod_alive(diagram)) return;
  mod_build_boundary(&process, diag_context_ensure(&diagram));
}

// ---- A parent for the root ------------------------------------------------------------------------

namespace {

// Drops one leading dot, so ".2.1" and "2.1" both give "2.1". The dot is put back when identifiers
// are written.
std::string hier_text(const bd_value &p, uint32_t attr) {
  std::string s = mod_read_text(&p, attr);
  return !s.empty() && s[0] == '.' ? s.substr(1) : s;
}

// The text cut before its last separator when that follows the first
// character; else the fallback.
std::string cut_or(const std::string &text, char sep, const char *fallback) {
  // With '.' as separator, "1.2.3" gives "1.2", while "4" and ".4" give the fallback, since a cut
  // at the first character would leave nothing.
  size_t at = text.rfind(sep);
  return at != std::string::npos && at >= 1 ? text.substr(0, at) : std::string(fallback);
}

}  // namespace

// After confirmation, creates a process above the current root and makes it the model's context.
// The first transaction changes the hierarchy; the second shows the old root in the new diagram.
void mod_create_root_parent(const bd_value *model_in) {
  N();
  char question[512] = {};
  env_table_string(question, sizeof question, ROOT_TEXTS, 2);
  if (fw_message_box(nullptr, question, 2, 2, 1) != 1) return;
  const bd_value model = *model_in;
  // Taken before any context is opened, so that the rollback below can go back to this point.
  const int32_t mark = diag_context_mark();
  err_code code = err_protect([&] {
    mod_wait_cursor cursor;
    bd_value sv = read(&model, mod_s.m_sep);
    const char sep = sv.null1 ? '.' : char(number_of(sv));
    const bd_value root = read(&model, mod_s.m_context);
    // Leaves only the protected block: with no live root the method ends quietly and nothing is
    // changed.
    if (!mod_alive(root)) return;
    const std::string alpha = hier_text(root, mod_s.p_id_alpha_hier), num = hier_text(root, mod_s.p_id_num_hier);
    // The first number no external process has for an identifier.
    std::vector<std::string> taken;
    for (const bd_value &p : mod_links(&model, schema_relation_attr_by_name(mod_s.repres_zelmor, "les_processus")))
      if (mod_alive(p) && mod_is_true(read(&p, mod_s.p_est_externe))) {
        taken.push_back(hier_text(p, mod_s.p_id_num_hier));
        taken.push_back(hier_text(p, mod_s.p_id_alpha_hier));
      }
    // With "1" and "2.1" taken, k becomes 2, because whole identifiers are compared and not their
    // beginnings.
    uint32_t k = 1;
    while (std::find(taken.begin(), taken.end(), std::to_string(k)) != taken.end()) ++k;
    char texts[2][VAL_TEXT_SIZE];
    env_table_string(texts[0], sizeof texts[0], ROOT_TEXTS, 0);
    env_table_string(texts[1], sizeof texts[1], ROOT_TEXTS, 1);
    // The new parent inherits the root's own prefix: a root "3.2" gives "3". A root without a
    // prefix falls back to the loaded texts, separate for the alphabetic and numeric forms.
    const std::string new_alpha = cut_or(alpha, sep, texts[1]), new_num = cut_or(num, sep, texts[0]);
    const std::string kt = std::to_string(k);
    bd_value top;
    bd_tx_begin();
    bd_call_ajouter(&top, mod_s.processus);
    write_value(&top, mod_s.p_model, model);
    symb_db::write_text(&top, mod_s.p_id_alpha_hier, ("." + new_alpha).c_str());
    symb_db::write_text(&top, mod_s.p_id_num_hier, ("." + new_num).c_str());
    write_value(&top, mod_s.p_est_eclate, bd_std_values.bool_true);
    symb_db::write_number(&top, mod_s.p_no_proc, 1);
    // The old root goes under the new process and takes k as its identifier in both forms, all in
    // the transaction that created the parent.
    write_value(&root, mod_s.p_parent, top);
    symb_db::write_text(&root, mod_s.p_id_alpha_hier, ("." + kt).c_str());
    symb_db::write_text(&root, mod_s.p_id_num_hier, ("." + kt).c_str());
    // The numbers the identifiers give, so that no rule sees the old ones.
    symb_db::write_number(&root, mod_s.p_id_num, int32_t(k));
    symb_db::write_null(&root, mod_s.p_id_alphanum);
    // The model's context moves to the new process before the transaction ends, so both changes
    // are committed together.
    write_value(&model, mod_s.m_context, top);
    bd_tx_end();
    // The old root shown centred on the top edge of the new diagram.
    bd_value diagram = mod_link(&top, mod_s.p_diagramme);
    // The diagram is looked up after the first transaction has ended; if there is none, h stays 0
    // and the old root is not placed.
    mm_handle h = mod_alive(diagram) ? diag_context_ensure(&diagram) : 0;
    bd_tx_begin();
    bd_value child_diagram = mod_link(&root, mod_s.p_diagramme);
    // The old root's own diagram gets its process frame here if it still lacks one.
    if (mod_alive(child_diagram)) mod_frame_ensure(&child_diagram);
    if (h) {
      diag_context_hold c(h);
      const geo_rect d = c.get()->drawing;
      // The sum is formed in 64 bits so that large coordinates cannot overflow before the halving.
      geo_point at{int32_t((int64_t(d.x_min) + d.x_max) / 2), d.y_max};
      symb_place_process(&root, h, &at, nullptr, nullptr, nullptr);
    }
    bd_tx_end();
    bd_call_event(BD_HOOK_LOG_RESET);
  });
  // Violations are reported under the conflict title after the contexts are rolled back to the
  // mark; any other error is passed on to the caller.
  if (code == BD_ERR_VIOLATIONS) {
    diag_context_rollback(mark);
    char title[256] = {};
    env_load_string(title, sizeof title, ROOT_CONFLICT_TITLE);
    bd_violation_show(title);
    return;
  }
  if (code) err_raise(code);
}
