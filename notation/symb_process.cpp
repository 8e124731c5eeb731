// The process representation's graphic method: drawing, the redrawn
// extent, fitting and the box method for the rest.
#include "notation/symb_process.h"

#include <cstring>
#include <iterator>
#include <span>
#include <vector>

#include "base/gfx_dc.h"
#include "base/gfx_draw.h"
#include "db/schema_col.h"
#include "db/schema_set.h"
#include "framework/fw_place.h"
#include "screens/ecran.h"
#include "screens/fiche.h"
#include "db/schema_lookup.h"
#include "notation/symb_db.h"
#include "notation/symb_ends.h"
#include "notation/symb_place.h"
#include "notation/symb_prefs.h"
#include "notation/symb_quals.h"
#include "notation/symb_zone_draw.h"
#include "notation/symb_zones.h"
#include "presentation/diag_box.h"
#include "presentation/diag_context.h"
#include "presentation/diag_dlg.h"
#include "presentation/diag_method.h"

using namespace symb_db;

namespace {

// Draws and fits the symbols of processes, answers the diagram's actions on them, and keeps
// processes and presence records in step with their symbols. Actions enter through obj_rg_proc,
// which casts the action record by its code and leaves unlisted codes to the box method. Its init
// action installs watchers that run the presence and deletion rules during a commit and the
// duplicate-mark redraw after it. Drawing and fitting share the model's settings through view_of,
// while the rules share a table of schema names that is refilled when the current schema set
// changes.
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
  // The zero defaults are what view_of returns without a context or a settings record; callers
  // then find no zone array and skip the texts.
  symb_shape_type shape = 0;
  int16_t column = 0;
  mm_handle zones = 0;
};
process_view view_of(diag_context *ctx) {
  process_view v;
  mm_handle h = ctx ? symb_prefs_handle(ctx) : 0;
  if (!h) return v;
  {
    // The lock covers just the two copies and ends with this block, so symb_zone_array gets the
    // handle without this function still holding the record locked.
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
  // Saved here and restored at the end, so the colours set for this symbol do not carry over to
  // what is drawn next in the same device context.
  gfx_push_state(dc);
  process_view v = view_of(q->ctx);
  shape_draw(q, v.shape, q->background);
  gfx_set_color(dc, q->text_colour);
  gfx_set_back_color(dc, q->background);
  bd_value process = read(rep, names().le_processus);
  // Without a process or a zone array the symbol is still drawn, as an empty shape.
  if (!process.null1 && v.zones) {
    if (v.column) symb_draw_zones_column(q, v.shape, rep, &process, 1, v.zones);
    else symb_draw_zones_rows(q, v.shape, rep, &process, 1, v.zones);
  }
  gfx_pop_state(dc);
}

// Widens a side that is too short around its middle and leaves longer sides alone. With the 500
// minimum, y from 100 to 300 has its middle at 200, so y_max becomes 450 and y_min -50. The lower
// bound is taken from the new upper one, which makes the side exactly 500 even when halving the
// sum rounds.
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

// Starts from the stored rectangle, lets symb_fit_zones compute one for the zone texts in the
// context's device context, applies the minimum and writes the result to the graphic
// representation. The checks for a missing process or zone array come before the write, so in
// those cases the stored rectangle stays as it is.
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
  // The new value starts as a copy of the one read, so its other fields still describe a surf
  // value; the rectangle's bytes are then replaced.
  bd_value value = surf;
  value.change = 0;
  std::memcpy(value.data1, &out, sizeof out);
  write_value(&graphic, n.surf, value);
}

// ---- Duplicate, placement and the presence rules -------------------------------------

namespace {

// The names the rules and actions below read, resolved per schema set.
struct rule_names {
  // The schema set the other fields were resolved for; they are valid just while it equals the
  // current handle.
  uint32_t set = 0;
  uint32_t rg_proc = 0, rp_process = 0, rp_model = 0, rp_rep = 0, rp_pres = 0, rp_dup_no = 0, rp_dup_count = 0;
  uint32_t processus = 0, p_parent = 0, p_diagram = 0, p_reps = 0, p_external = 0, p_model = 0, p_pres = 0;
  uint32_t pres_proc = 0, pp_shown = 0, pp_of_diagram = 0, pp_model = 0;
  uint32_t d_process = 0, g_diagram = 0, g_select = 0, g_surf = 0;
};
rule_names g_r;

// Returns the shared table, refilling it in place when the schema set has changed or rg_proc was
// not found last time. Callers hold a reference, so a refill during their run would change the
// names they are using.
const rule_names &rn() {
  if (g_r.set == schema_current_handle() && g_r.rg_proc) return g_r;
  auto R = [](const char *n) { return schema_relation_by_name(n); };
  // A missing relation gives attribute 0 rather than a lookup on relation 0.
  auto A = [](uint32_t r, const char *n) { return r ? schema_relation_attr_by_name(r, n) : 0u; };
  rule_names &n = g_r;
  n.rg_proc = R("rg_proc");
  n.rp_process = A(n.rg_proc, "le_processus");
  n.rp_model = A(n.rg_proc, "le_repres_zelmor");
  n.rp_rep = A(n.rg_proc, "le_rep_graphique");
  n.rp_pres = A(n.rg_proc, "le_pres_proc");
  n.rp_dup_no = A(n.rg_proc, "no_duplicata");
  n.rp_dup_count = A(n.rg_proc, "nb_duplicata");
  n.processus = R("processus");
  n.p_parent = A(n.processus, "le_processus_parent");
  n.p_diagram = A(n.processus, "le_diagramme");
  n.p_reps = A(n.processus, "les_rg_proc");
  n.p_external = A(n.processus, "est_externe");
  n.p_model = A(n.processus, "le_repres_zelmor");
  n.p_pres = A(n.processus, "les_pres_proc_diag");
  n.pres_proc = R("pres_proc");
  n.pp_shown = A(n.pres_proc, "le_processus_pres");
  n.pp_of_diagram = A(n.pres_proc, "le_processus_dudiag");
  n.pp_model = A(n.pres_proc, "le_repres_zelmor");
  n.d_process = A(R("diagramme"), "le_processus");
  uint32_t rep = R("rep_graphique");
  n.g_diagram = A(rep, "le_diagramme");
  n.g_select = A(rep, "est_select");
  n.g_surf = A(rep, "surf");
  n.set = schema_current_handle();
  return n;
}

// NULL matches nothing, not even another NULL. symb_process_rep_added relies on this: a process
// without a parent is never taken as drawn in its parent's diagram.
bool same(const bd_value &a, const bd_value &b) { return !a.null1 && !b.null1 && a.h1() == b.h1(); }
bool alive(const bd_value &v) { return !v.null1 && bd_occ_state(&v) == 1; }

// The context process of the diagram a representation is drawn in.
bd_value context_process_of(const bd_value &rep) {
  const rule_names &n = rn();
  bd_value graphic = read(&rep, n.rp_rep);
  if (graphic.null1) return bd_value{};
  bd_value diagram = read(&graphic, n.g_diagram);
  return diagram.null1 ? bd_value{} : read(&diagram, n.d_process);
}

uint32_t g_watchers[4] = {};

// Zeroes the slots after deleting, so a second call does nothing.
void remove_watchers() {
  for (uint32_t &w : g_watchers) {
    if (w) bd_watch_delete(w);
    w = 0;
  }
}

void on_rep_added(bd_watch_event *e) { symb_process_rep_added(&e->walk->occurrence); }
void on_rep_deleted(bd_watch_event *e) { symb_process_rep_deleted(&e->walk->occurrence); }
void on_dup_changed(bd_watch_event *e) { symb_process_dup_changed(&e->walk->occurrence); }

void install_watchers() {
  // A repeated init action would otherwise overwrite the old watcher numbers and leave those
  // watchers installed with nothing to delete them by.
  remove_watchers();
  const rule_names &n = rn();
  // The three rules on added and deleted representations run in the commit's sub-log phase, where
  // they can still change the data base. The redraw below changes no data and waits until after
  // the commit.
  const uint16_t sublog = BD_WATCH_COMMIT_PHASE | BD_WATCH_REL_LIST | BD_WATCH_INSERT_RELS;
  g_watchers[0] = symb_watch(BD_WATCH_ADDED | BD_WATCH_DELETED | sublog, symb_dup_renumber_trigger, {n.rg_proc}, {});
  g_watchers[1] = symb_watch(BD_WATCH_ADDED | sublog, on_rep_added, {n.rg_proc}, {});
  g_watchers[2] = symb_watch(BD_WATCH_DELETED | sublog, on_rep_deleted, {n.rg_proc}, {});
  g_watchers[3] = symb_watch(BD_WATCH_VALUE | BD_WATCH_AFTER_COMMIT | BD_WATCH_ATTR_LIST | BD_WATCH_INSERT_ATTRS,
                             on_dup_changed, {}, {n.rp_dup_no, n.rp_dup_count});
}

// Action 11: a copy of the symbol moved 500 right and 500 down, selected
// instead of the one it was made from.
int16_t duplicate(bd_value *occ, diag_action_duplicate *a) {
  const rule_names &n = rn();
  bd_value element = a->rep ? *a->rep : read(occ, n.rp_rep);
  bd_value process = read(occ, n.rp_process);
  if (element.null1 || process.null1 || !a->ctx) return 0;
  bd_value surf = read(&element, n.g_surf);
  if (surf.null1) return 0;
  geo_rect r;
  std::memcpy(&r, surf.data1, sizeof r);
  // The vertical offset is negative because y grows upwards: a symbol with y from 2000 to 3000
  // gets a copy from 1500 to 2500.
  geo_rect_offset(&r, SYMB_DUPLICATE_OFFSET, -SYMB_DUPLICATE_OFFSET);
  bd_value copy, copy_element;
  // One transaction holds the new symbol and both selection changes, so they are committed
  // together.
  bd_tx_begin();
  symb_place_process(&process, a->ctx->self, nullptr, &r, &copy, &copy_element);
  write_value(&element, n.g_select, bd_std_values.bool_false);
  write_value(&copy_element, n.g_select, bd_std_values.bool_true);
  bd_tx_end();
  // Hands the new element back to the caller in place of the original.
  if (a->rep) *a->rep = copy_element;
  return 1;
}

// The screen record of that name in the loaded schema, 0 when none.
uint32_t screen_named(const char *name) {
  schema_set_handle set = schema_current_handle();
  if (!set) return 0;
  std::vector<uint32_t> screens;
  schema_table_ptrs(set, schema_col::T_ECRAN, &screens);
  for (uint32_t s : screens)
    if (std::strcmp(sc_str(s, schema_col::ECRAN::nom), name) == 0) return s;
  return 0;
}

// Action 13: the process's generic screen on the one process.
int16_t specify(bd_value *occ, diag_action_specify *a) {
  bd_value process = read(occ, rn().rp_process);
  return symb_open_named_screen(a->window, SYMB_PROCESS_SCREEN, SYMB_PROCESS_TABLE, &process);
}

// The quick edit form: one group, the process.
const fiche_field_descriptor k_quick_fields[] = {
    {10, nullptr, "id_num"}, {11, nullptr, "id_alphanum"}, {12, nullptr, "nom"},
    {13, nullptr, "alias"},  {14, nullptr, "nom_code"},    {15, nullptr, "regle_synchro"}};
const fiche_group_descriptor k_quick_group{k_quick_fields, uint16_t(std::size(k_quick_fields)), nullptr, 0};
const fiche_form_descriptor k_quick_form{SYMB_PROCESS_FORM, &k_quick_group, 1, 0};

}  // namespace

int16_t symb_open_named_screen(HWND owner, const char *name, const char *table_name, const bd_value *occurrence) {
  if (occurrence->null1) return 0;
  uint32_t screen = screen_named(name);
  if (!screen) return 0;
  sc_list_view tables = sc_list(screen, schema_col::ECRAN::ppmtable);
  for (size_t i = 0; i < tables.count; ++i) {
    if (std::strcmp(sc_str(tables[i], schema_col::TABLE::nom), table_name) != 0) continue;
    // The table found, not the screen's first one, is given the occurrence; the loop ends with the
    // first table of that name.
    ecran_group_entry entry{tables[i], 1, *occurrence, 0};
    mm_handle instance = 0;
    ecran_open(&instance, owner, screen, 0, std::span<const ecran_group_entry>(&entry, 1));
    return 1;
  }
  return 0;
}

int16_t symb_open_object_screen(const diag_action_point *action, const bd_value *occurrence) {
  if (occurrence->null1 || !action->ctx) return 0;
  return diag_open_object_screen(action->ctx->self, occurrence, 0);
}

void symb_process_quick_edit(HWND owner, const int32_t position[2], const bd_value *process) {
  fiche_open(owner, FW_PLACE_POINT, 0, position, nullptr, &k_quick_form, std::span<const bd_value>(process, 1));
}

bool symb_process_still_shown(const bd_value *process) {
  const rule_names &n = rn();
  // A process already gone counts as shown so that symb_process_rep_deleted does not delete it
  // again, for instance when several of its symbols are deleted in one transaction.
  if (!alive(*process)) return true;
  if (read_number(process, n.p_external, 0)) return true;
  bd_value parent = read(process, n.p_parent);
  if (parent.null1) return false;
  bd_value diagram = linked(&parent, n.p_diagram);
  if (diagram.null1) return false;
  // Looks for a live symbol in the parent's diagram. With two symbols there, deleting one keeps
  // the process and deleting the second does not; symbols in other diagrams never keep it.
  for (const bd_value &rep : links(process, n.p_reps)) {
    if (!alive(rep)) continue;
    bd_value graphic = read(&rep, n.rp_rep);
    if (!graphic.null1 && same(read(&graphic, n.g_diagram), diagram)) return true;
  }
  return false;
}

void symb_process_rep_deleted(const bd_value *rep) {
  // The representation is already deleted when this runs, so its process is fetched with
  // link_or_before instead of a plain read.
  bd_value process = link_or_before(*rep, rn().rp_process);
  if (process.null1 || symb_process_still_shown(&process)) return;
  // Inside a transaction of its own, nested in the commit, so that the
  // engine keeps the links' companions.
  bd_tx_begin();
  bd_call_detruire(&process);
  bd_tx_end();
}

void symb_process_rep_added(const bd_value *rep) {
  const rule_names &n = rn();
  // A representation that already has a presence record keeps it.
  if (!alive(*rep) || !read(rep, n.rp_pres).null1) return;
  bd_value context = context_process_of(*rep);
  bd_value process = read(rep, n.rp_process);
  if (context.null1 || process.null1) return;
  bd_value parent = read(&process, n.p_parent);
  if (same(context, parent)) return;
  bd_tx_begin();
  bd_value presence{};
  // Reuses the live presence for this context process, so a second symbol in the same diagram
  // links to the record made for the first.
  for (const bd_value &p : links(&process, n.p_pres))
    if (alive(p) && same(read(&p, n.pp_of_diagram), context)) {
      presence = p;
      break;
    }
  if (presence.null1) {
    bd_call_ajouter(&presence, n.pres_proc);
    write_value(&presence, n.pp_shown, process);
    write_value(&presence, n.pp_of_diagram, context);
    bd_value model = read(&process, n.p_model);
    if (!model.null1) write_value(&presence, n.pp_model, model);
  }
  // Reached with a found record as well as a new one, so both cases link the symbol.
  write_value(rep, n.rp_pres, presence);
  bd_tx_end();
}

void symb_process_dup_changed(const bd_value *rep) {
  // The change may have been committed together with the symbol's deletion, which leaves nothing
  // to redraw.
  if (!alive(*rep)) return;
  bd_value graphic = read(rep, rn().rp_rep);
  if (graphic.null1) return;
  bd_value surf = read(&graphic, rn().g_surf);
  if (surf.null1) return;
  geo_rect r;
  std::memcpy(&r, surf.data1, sizeof r);
  diag_invalidate_rep(&graphic, 0, &r);
}

// The occurrence may be null: init, close and grow do not use it, and the other cases test it
// before use. The action's code decides which record type the pointer is cast to, so a new case
// must use the type that belongs to its code.
int16_t obj_rg_proc(bd_value *occ, diag_action *action) {
  switch (action->code) {
    case DIAG_ACT_INIT:
      install_watchers();
      return 1;
    case DIAG_ACT_CLOSE:
      remove_watchers();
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
    case DIAG_ACT_EDIT: {
      if (!occ) return 0;
      auto *p = reinterpret_cast<diag_action_point *>(action);
      bd_value process = read(occ, rn().rp_process);
      if (process.null1) return 0;
      const int32_t at[2] = {p->main_x, p->main_y};
      symb_process_quick_edit(p->window, at, &process);
      return 1;
    }
    case DIAG_ACT_OPEN_SCREEN: {
      if (!occ) return 0;
      bd_value process = read(occ, rn().rp_process);
      return symb_open_object_screen(reinterpret_cast<diag_action_point *>(action), &process);
    }
    case DIAG_ACT_DUPLICATE:
      return occ ? duplicate(occ, reinterpret_cast<diag_action_duplicate *>(action)) : 0;
    case DIAG_ACT_SPECIFY:
      return occ ? specify(occ, reinterpret_cast<diag_action_specify *>(action)) : 0;
    case DIAG_ACT_GROW: {
      auto *g = reinterpret_cast<diag_action_grow *>(action);
      // Negative insets enlarge the rectangle by 1000 on each side: x from 0 to 2000 becomes -1000
      // to 3000.
      geo_rect_inset(g->rect, -1000, -1000);
      return 1;
    }
    case DIAG_ACT_FIT:
      if (occ) symb_refit_process(occ, reinterpret_cast<diag_action_rep *>(action));
      return 1;
    case DIAG_ACT_REPLACE_LABELS:
      if (occ)
        symb_quals_zone_layout(occ, reinterpret_cast<diag_action_rep *>(action)->ctx, nullptr, nullptr,
                               SYMB_QUALS_PLACE);
      return 1;
    case DIAG_ACT_MAY_HIDE:
      if (occ) symb_quals_zone_visible(occ, 1);
      return 1;
    default:
      // The box method gets the surf attribute, so it works on the same rectangle that fitting and
      // duplicating use.
      return diag_box_method(occ, names().surf, 1, action);
  }
}
