// Stores and external entities: one table describes each kind (its
// relations, attributes, counter, prefix and settings slot); the classes,
// the tools, the placement and the rules are written once over it.
#include "model/mod_store.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "base/env.h"
#include "base/gfx_draw.h"
#include "base/val_date.h"
#include "base/txt.h"
#include "base/val.h"
#include "db/bd_report.h"
#include "db/schema_lookup.h"
#include "model/mod_class.h"
#include "notation/symb_db.h"
#include "notation/symb_ends.h"
#include "notation/symb_place.h"
#include "notation/symb_prefs.h"
#include "notation/symb_quals.h"
#include "notation/symb_shape.h"
#include "notation/symb_zone_draw.h"
#include "notation/symb_zones.h"
#include "presentation/diag_box.h"
#include "presentation/diag_context.h"
#include "presentation/diag_method.h"
#include "presentation/diag_query.h"
#include "presentation/diag_services.h"

using symb_db::number_of;
using symb_db::read;
using symb_db::write_value;

namespace {

// The tool stops at this number. Using 65535 leaves the model's counter at 65536, so the next call
// ends before creating anything.
constexpr uint32_t MAX_ID = 65535;       // id is UINT
constexpr int32_t DUPLICATE_OFFSET = 500;
constexpr int32_t GROW_EXTENT = 1000;
constexpr int32_t MIN_SIDE = 500;

// One kind and the names it is reached by.
struct kind_desc {
  // object_link is looked up in both the symbol relation and the presentation relation, so the
  // name must exist in each.
  const char *relation_name, *rep_name, *pres_name, *object_link;  // object_link: le_depot ...
  // reps_list is likewise read twice, on the object and on the presentation; counter names an
  // attribute of the model, not of the object.
  const char *reps_list, *pres_list, *pres_link, *counter, *width, *height;
  int settings_kind;   // SYMB_KIND_*
  int prefix_index;    // SYMB_PREFIX_*
  int32_t zones_kind;  // SYMB_CONCEPT_*
  // Resolved.
  uint32_t relation = 0, rep = 0, pres = 0;
  // Attribute numbers by owner: o_ is the object, r_ its symbol, p_ its presentation in one
  // process, m_ the model. 0 means the name was not found.
  uint32_t o_nom = 0, o_id = 0, o_alias = 0, o_nom_code = 0, o_model = 0, o_reps = 0, o_pres = 0, o_volume = 0,
           o_created = 0, o_modified = 0;
  uint32_t r_object = 0, r_pres = 0, r_element = 0, r_model = 0, r_nb_dup = 0, r_no_dup = 0;
  uint32_t p_object = 0, p_process = 0, p_model = 0, p_reps = 0;
  uint32_t m_counter = 0;
};

// Index 0 is the store and 1 the external entity. The watch arrays below use the same order, and
// the obj_ entry points pair the two by hand, so keep them aligned.
kind_desc g_kinds[2] = {
    {"depot", "rg_depot", "pres_depot", "le_depot", "les_rg_depot", "les_pres_depot", "le_pres_depot",
     "s_no_depot", "s_larg_depot", "s_haut_depot", SYMB_KIND_STORE, SYMB_PREFIX_STORE, SYMB_CONCEPT_STORE},
    {"entite_extern", "rg_ent_ext", "pres_ent_ext", "le_entite_extern", "les_rg_ent_ext", "les_pres_ent_ext",
     "le_pres_ent_ext", "s_no_ent", "s_larg_ent", "s_haut_ent", SYMB_KIND_ENTITY, SYMB_PREFIX_ENTITY,
     SYMB_CONCEPT_ENTITY},
};
kind_desc &store_kind() { return g_kinds[0]; }
kind_desc &entity_kind() { return g_kinds[1]; }

// Both the concept class and the symbol class of a kind run this at INIT, so either may be
// initialised first; the second run just repeats the lookups. An absent relation leaves its
// attributes at 0 instead of being searched.
void resolve(kind_desc &k) {
  auto A = [](uint32_t rel, const char *n) { return rel ? schema_relation_attr_by_name(rel, n) : 0u; };
  k.relation = schema_relation_by_name(k.relation_name);
  k.rep = schema_relation_by_name(k.rep_name);
  k.pres = schema_relation_by_name(k.pres_name);
  k.o_nom = A(k.relation, "nom");
  k.o_id = A(k.relation, "id");
  k.o_alias = A(k.relation, "alias");
  k.o_nom_code = A(k.relation, "nom_code");
  k.o_model = A(k.relation, "le_repres_zelmor");
  k.o_reps = A(k.relation, k.reps_list);
  k.o_pres = A(k.relation, k.pres_list);
  k.o_volume = A(k.relation, "volume");
  k.o_created = A(k.relation, "date_creation");
  k.o_modified = A(k.relation, "date_modif");
  k.r_object = A(k.rep, k.object_link);
  k.r_pres = A(k.rep, k.pres_link);
  k.r_element = A(k.rep, "le_rep_graphique");
  k.r_model = A(k.rep, "le_repres_zelmor");
  k.r_nb_dup = A(k.rep, "nb_duplicata");
  k.r_no_dup = A(k.rep, "no_duplicata");
  k.p_object = A(k.pres, k.object_link);
  k.p_process = A(k.pres, "le_processus");
  k.p_model = A(k.pres, "le_repres_zelmor");
  k.p_reps = A(k.pres, k.reps_list);
  k.m_counter = A(schema_relation_by_name("repres_zelmor"), k.counter);
}

// Accepts the object, symbol or presentation relation of a kind. The test on rel matters because
// unresolved kinds hold 0 in these fields, and a zero argument would otherwise match them.
kind_desc *kind_of_relation(uint32_t rel) {
  for (kind_desc &k : g_kinds)
    if (rel && (rel == k.relation || rel == k.rep || rel == k.pres)) return &k;
  return nullptr;
}

// Two nulls do not count as the same occurrence, so an unset link cannot match another unset link.
bool same_occ(const bd_value &a, const bd_value &b) { return !a.null1 && !b.null1 && a.h1() == b.h1(); }
// Handlers call this first because an event may concern an occurrence that is null or already gone
// by the time they run.
bool alive(const bd_value &v) {
  bd_value o = v;
  return !o.null1 && bd_occ_state(&o) == 1;
}

// One set per class and kind, so that closing one class drops its own watches and leaves the
// others in place.
mod_watch_set g_concept_watch[2], g_rep_watch[2];
mod_watch_set g_comp_watch;

// The packed date-time of now.
bd_value now_value(uint32_t attr) {
  val_date_time t;
  env_now(&t);
  // The typed null supplies the attribute's type; the null flag is then cleared and the packed
  // bytes are copied in, which requires packed to fit in data1.
  bd_value v = bd_value_null(symb_db::type_of(attr));
  v.null1 = 0;
  val_packed_date packed;
  val_date_pack(&packed, &t);
  std::memcpy(v.data1, &packed, sizeof packed);
  return v;
}

// Creation and modification dates: stamped when added (where NULL) and
// when modified (unless the transaction changed the date itself).
void stamp_dates(const bd_value &occ, uint16_t status, uint32_t created, uint32_t modified) {
  // Both attributes must exist: with one missing, neither date is stamped.
  if (!created || !modified) return;
  bd_tx_begin();
  // Status 0 is an addition. A date already filled in by the creator is kept, while the other one
  // is still stamped.
  if (status == 0) {
    if (read(&occ, created).null1) write_value(&occ, created, now_value(created));
    if (read(&occ, modified).null1) write_value(&occ, modified, now_value(modified));
  } else {
    bd_value pair = read(&occ, modified);
    if (pair.change == 0) write_value(&occ, modified, now_value(modified));
  }
  bd_tx_end();
}

void on_object_added_or_modified(bd_watch_event *e) {
  kind_desc *k = kind_of_relation(e->relation);
  bd_value o = mod_event_occ(e);
  if (!k || !alive(o)) return;
  // A new object with no volume gets 0 instead of null. The test on o_volume skips a kind whose
  // relation has no such attribute, and a volume cleared later is left null.
  if (e->status == 0 && k->o_volume && read(&o, k->o_volume).null1) {
    bd_tx_begin();
    symb_db::write_number(&o, k->o_volume, 0);
    bd_tx_end();
  }
  stamp_dates(o, e->status, k->o_created, k->o_modified);
}

void on_comp_depot(bd_watch_event *e) {
  bd_value o = mod_event_occ(e);
  if (!alive(o)) return;
  uint32_t rel = e->relation;
  // This relation is outside the kind table, so its date attributes are looked up by name at each
  // event.
  stamp_dates(o, e->status, schema_relation_attr_by_name(rel, "date_creation"),
              schema_relation_attr_by_name(rel, "date_modif"));
}

void invalidate_element(const bd_value &element) {
  geo_rect r;
  // An element without a readable rectangle has no area to repaint and is skipped.
  if (!element.null1 && mod_surf_of(&element, &r)) diag_invalidate_rep(&element, 0, &r);
}

// The object of an event on the object or on one of its symbols.
bd_value object_of_event(bd_watch_event *e, kind_desc **k) {
  *k = kind_of_relation(e->relation);
  bd_value o = mod_event_occ(e);
  // An event on a symbol is followed through its link to the object, so a change on one symbol
  // lets the callers treat all symbols of that object. The result may be null, which the callers
  // catch with alive.
  if (*k && e->relation == (*k)->rep) return read(&o, (*k)->r_object);
  return o;
}

void on_object_display(bd_watch_event *e) {
  kind_desc *k;
  bd_value o = object_of_event(e, &k);
  if (!k || !alive(o)) return;
  // Repaints the object's symbols wherever they are drawn, not just in the diagram where the edit
  // was made.
  for (const bd_value &rep : mod_links(&o, k->o_reps)) invalidate_element(read(&rep, k->r_element));
}

void on_object_refit(bd_watch_event *e) {
  kind_desc *k;
  bd_value o = object_of_event(e, &k);
  if (!k || !alive(o)) return;
  // Registered for the commit phase, so the new sizes are written with the change that caused
  // them; the repaint handler runs after the commit.
  mod_refit_symbols(mod_links(&o, k->o_reps), k->rep, k->r_element);
}

// A symbol added without presentation: the presentation of its object in
// the diagram's process, found or made.
void on_rep_added(bd_watch_event *e) {
  kind_desc *k = kind_of_relation(e->relation);
  bd_value rep = mod_event_occ(e);
  // A symbol that already carries a presentation is left alone, so a creator may set the link
  // itself.
  if (!k || !alive(rep) || !read(&rep, k->r_pres).null1) return;
  bd_value object = read(&rep, k->r_object), element = read(&rep, k->r_element);
  if (object.null1 || element.null1) return;
  bd_value diagram = read(&element, mod_s.g_diagramme);
  // The process is reached from the symbol through its drawing element and the diagram. If a link
  // on the way is null there is no process to present the object in, and nothing is made.
  bd_value process = diagram.null1 ? bd_value_occ(0) : read(&diagram, mod_s.d_processus);
  if (process.null1) return;
  bd_tx_begin();
  bd_value pres = bd_value_occ(0);
  // Reusing a match keeps one presentation per object and process: a second symbol in the same
  // diagram shares the first one's, which is what on_rep_deleted relies on. Should several match,
  // the last one is taken.
  for (const bd_value &p : mod_links(&object, k->o_pres))
    if (same_occ(read(&p, k->p_process), process)) pres = p;
  if (pres.null1) {
    bd_call_ajouter(&pres, k->pres);
    write_value(&pres, k->p_object, object);
    write_value(&pres, k->p_process, process);
    write_value(&pres, k->p_model, read(&object, k->o_model));
  }
  write_value(&rep, k->r_pres, pres);
  bd_tx_end();
}

// A symbol deleted (Clear, or its drawing element deleted): when it was the
// last symbol of its presentation, the presentation goes too, so that the
// object is no longer present in that diagram (the list palettes drop its
// mark, Model Cleanup finds an object drawn nowhere).
void on_rep_deleted(bd_watch_event *e) {
  kind_desc *k = kind_of_relation(e->relation);
  if (!k) return;
  // The symbol is already deleted at this point, so its link is fetched through link_or_before
  // instead of a plain read.
  bd_value pres = symb_db::link_or_before(mod_event_occ(e), k->r_pres);
  if (!alive(pres)) return;
  // Deleted symbols may still be listed, hence the test on each. With two symbols, deleting one
  // keeps the presentation; deleting both lets it go.
  for (const bd_value &r : mod_links(&pres, k->p_reps))
    if (alive(r)) return;
  bd_tx_begin();
  bd_call_detruire(&pres);
  bd_tx_end();
}

void on_rep_marks(bd_watch_event *e) {
  kind_desc *k = kind_of_relation(e->relation);
  bd_value rep = mod_event_occ(e);
  if (!k || !alive(rep)) return;
  // Repaints the one symbol whose mark changed; its siblings raise their own events if their marks
  // change too.
  invalidate_element(read(&rep, k->r_element));
}

void install_concept(kind_desc &k, mod_watch_set &w) {
  // Emptying the set first means a repeated INIT does not register the handlers twice.
  w.clear();
  w.add(BD_WATCH_ADDED | BD_WATCH_MODIFIED | BD_WATCH_COMMIT_PHASE, on_object_added_or_modified, {k.relation}, {});
  w.add(BD_WATCH_VALUE | BD_WATCH_AFTER_COMMIT, on_object_display, {}, {k.o_nom, k.o_id, k.o_alias, k.o_nom_code});
  // nb_duplicata is watched here because it can change the size a symbol needs. no_duplicata is
  // absent: its change leads to a repaint through on_rep_marks, with no refit.
  w.add(BD_WATCH_VALUE | BD_WATCH_COMMIT_PHASE, on_object_refit, {},
        {k.o_nom, k.o_id, k.o_alias, k.o_nom_code, k.r_nb_dup});
}

void install_rep(kind_desc &k, mod_watch_set &w) {
  w.clear();
  // This handler completes what rep_place leaves out, since rep_place writes no presentation link.
  w.add(BD_WATCH_ADDED | BD_WATCH_COMMIT_PHASE, on_rep_added, {k.rep}, {});
  w.add(BD_WATCH_DELETED | BD_WATCH_COMMIT_PHASE, on_rep_deleted, {k.rep}, {});
  // The duplicate marks of the object's symbols in the diagram.
  w.add(BD_WATCH_ADDED | BD_WATCH_DELETED | BD_WATCH_COMMIT_PHASE, symb_dup_renumber_trigger, {k.rep}, {});
  w.add(BD_WATCH_VALUE | BD_WATCH_AFTER_COMMIT, on_rep_marks, {}, {k.r_nb_dup, k.r_no_dup});
}

// ---- Placement and the tools ------------------------------------------------------------

void rep_place(kind_desc &k, const bd_value *object, mm_handle ctxh, const geo_point *point, const geo_rect *rect,
               bd_value *out_rep, bd_value *out_element) {
  // The hold keeps the context locked until return, since its root, diagram and drawing are read
  // through it.
  diag_context_hold hold(ctxh);
  // A given rectangle wins and the point is then ignored; otherwise the place is worked out from
  // the kind's settings and the point, which may be null as in rep_add.
  geo_rect r = rect ? *rect : symb_place_rect(hold.get(), k.settings_kind, point, hold.get()->drawing);
  bd_value model = hold.get()->root, diagram = hold.get()->diagram;
  // The element and the symbol are created in one transaction, so neither is committed without the
  // other. Callers may already have a transaction open, as tool and duplicate do.
  bd_tx_begin();
  bd_value element = mod_new_drawing_element(&model, &diagram, r), rep;
  bd_call_ajouter(&rep, k.rep);
  write_value(&rep, k.r_object, *object);
  write_value(&rep, k.r_model, model);
  write_value(&rep, k.r_element, element);
  bd_tx_end();
  if (out_rep) *out_rep = rep;
  if (out_element) *out_element = element;
}

void rep_add(kind_desc &k, const bd_value *diagram, const bd_value *object, bd_value *out_rep) {
  bd_value d = *diagram;
  mm_handle ctx = diag_context_of(&d);
  if (!ctx) err_raise(DIAG_ERR_NO_LINK);
  // The error is caught and raised again below so that the context is unlocked on failure as well
  // as on success.
  err_code code = err_protect([&] { rep_place(k, object, ctx, nullptr, nullptr, out_rep, nullptr); });
  diag_context_unlock(ctx);
  if (code) err_raise(code);
}

std::string prefix_of(kind_desc &k, diag_context *ctx) {
  mm_handle s = ctx ? symb_prefs_handle(ctx) : 0;
  // Without a context or preferences the prefix is empty, so names and labels show the bare
  // number.
  if (!s) return std::string();
  symb_prefs_lock lock(s);
  return lock->prefix[k.prefix_index];
}

int16_t tool(kind_desc &k, diag_context *ctx, const geo_point *point) {
  mm_handle ctxh = ctx->self;
  bd_value model = ctx->root, diagram = ctx->diagram;
  std::string prefix = prefix_of(k, ctx);
  // The counter is a starting guess, not a guarantee: numbers typed by hand may already be in use.
  // With the counter at 7 and identifiers 7 and 8 taken, two attempts fail, 9 is created and the
  // counter becomes 10.
  uint32_t n = uint32_t(symb_db::read_number(&model, k.m_counter, 1));
  uint32_t ident = schema_relation_ident_key(k.relation);
  uint32_t unique_id = mod_key_with(k.relation, k.o_id);
  for (;;) {
    if (n > MAX_ID) {
      bd_violation_show(nullptr);
      return 0;
    }
    // Each attempt is a whole transaction: object, symbol, selection and counter. Duplicate keys
    // are reported as an error code, so a failed number can be followed by a fresh attempt.
    err_code code = err_protect([&] {
      bd_tx_begin();
      std::string raw = prefix + std::to_string(n);
      // Keeps the text within the name buffer before blanks are collapsed into it.
      if (raw.size() > 240) raw.resize(240);
      char name[VAL_TEXT_SIZE];
      txt_collapse_spaces(name, raw.c_str());
      bd_value o;
      bd_call_ajouter(&o, k.relation);
      symb_db::write_text(&o, k.o_nom, name);
      symb_db::write_number(&o, k.o_id, int32_t(n));
      write_value(&o, k.o_model, model);
      bd_value element;
      rep_place(k, &o, ctxh, point, nullptr, nullptr, &element);
      mod_select_alone(&diagram, &element);
      // Written in the same transaction as the object, so a refused attempt does not move the
      // counter.
      symb_db::write_number(&model, k.m_counter, int32_t(n + 1));
      bd_tx_end();
    });
    if (!code) return 1;
    if (code != BD_ERR_VIOLATIONS) err_raise(code);
    // Either the relation's identifying key or the key containing id may be the one in conflict. A
    // 0 in unique_id means no such key was found and that test is skipped.
    bool taken = bd_violations_has_duplicate_key(ident) || (unique_id && bd_violations_has_duplicate_key(unique_id));
    // A violation that another number would not cure is shown to the user and ends the tool;
    // retrying it would run through the remaining numbers in vain.
    if (!taken || n == MAX_ID) {
      bd_violation_show(nullptr);
      return 0;
    }
    ++n;
  }
}

// Works in place: text holds the identifier on entry and the prefixed one on return, so the buffer
// needs room for 240 characters and the terminator. Prefix "D" and text "12" give "D12".
void id_label(kind_desc &k, diag_context *ctx, char *text) {
  std::string s = prefix_of(k, ctx) + text;
  if (s.size() > 240) s.resize(240);
  std::memcpy(text, s.c_str(), s.size() + 1);
}

// ---- The classes -------------------------------------------------------------------------

int16_t concept_class(kind_desc &k, mod_watch_set &w, diag_action *action) {
  switch (action->code) {
    case DIAG_ACT_INIT:
      // The shared schema numbers and the kind's own must be resolved before the watches are
      // installed, because installation copies these numbers.
      mod_schema_resolve();
      resolve(k);
      install_concept(k, w);
      return 1;
    case DIAG_ACT_CLOSE:
      w.clear();
      return 1;
    default:
      return 0;
  }
}

// The defaults describe a symbol without preferences; zones at 0 tells draw and refit that there
// is no text to lay out.
struct symbol_view {
  symb_shape_type shape = 0;
  int16_t column = 0;
  mm_handle zones = 0;
};
symbol_view view_of(kind_desc &k, diag_context *ctx) {
  symbol_view v;
  mm_handle h = ctx ? symb_prefs_handle(ctx) : 0;
  if (!h) return v;
  {
    // The inner block releases this lock before symb_zone_array is given the same handle.
    symb_prefs_lock s(h);
    v.shape = s->shape[k.settings_kind];
    v.column = s->columns[k.settings_kind];
  }
  int32_t n = 0;
  v.zones = symb_zone_array(h, k.zones_kind, &n);
  return v;
}

void draw(kind_desc &k, const bd_value *rep, const diag_action_draw *q) {
  int32_t dc = int32_t(q->dc);
  // The push must be matched by the pop at the end, as the colours set in between would otherwise
  // leak into the next symbol drawn.
  gfx_push_state(dc);
  symbol_view v = view_of(k, q->ctx);
  shape_draw(q, v.shape, q->background);
  gfx_set_color(dc, q->text_colour);
  gfx_set_back_color(dc, q->background);
  bd_value object = read(rep, k.r_object);
  // The outline has been drawn by now, so a symbol with no object or no zones still appears, as an
  // empty shape.
  if (!object.null1 && v.zones) {
    if (v.column) symb_draw_zones_column(q, v.shape, rep, &object, 1, v.zones);
    else symb_draw_zones_rows(q, v.shape, rep, &object, 1, v.zones);
  }
  gfx_pop_state(dc);
}

void refit(kind_desc &k, const bd_value *rep, diag_context *ctx) {
  // Fitting measures text, so it needs a window and a device context; without them the stored
  // rectangle stays as it is.
  if (!ctx || !ctx->window) return;
  bd_value element = read(rep, k.r_element);
  geo_rect r;
  if (element.null1 || !mod_surf_of(&element, &r)) return;
  // The printer layout's device context is preferred, so that text measured for a printed layout
  // fits there; the window's is the fallback.
  int32_t dc = diag_printer_layout_dc(ctx->self);
  if (!dc) dc = int32_t(ctx->dc);
  if (!dc) return;
  int16_t emphasised = int16_t(symb_db::read_number(&element, mod_s.g_evidence, 0));
  symbol_view v = view_of(k, ctx);
  bd_value object = read(rep, k.r_object);
  if (object.null1 || !v.zones) return;
  geo_rect out;
  symb_fit_zones(uint32_t(dc), ctx, &r, emphasised, v.shape, rep, &object, 1, v.zones, v.column, &out);
  // A side that is too small is widened about its middle. For y from 1000 to 1200 the middle is
  // 1100 and the result is 850 to 1350. The 64-bit sum keeps large coordinates from overflowing.
  if (out.y_max - out.y_min < MIN_SIDE) {
    int32_t c = int32_t((int64_t(out.y_min) + out.y_max) / 2);
    out.y_max = c + MIN_SIDE / 2;
    out.y_min = out.y_max - MIN_SIDE;
  }
  if (out.x_max - out.x_min < MIN_SIDE) {
    int32_t c = int32_t((int64_t(out.x_min) + out.x_max) / 2);
    out.x_max = c + MIN_SIDE / 2;
    out.x_min = out.x_max - MIN_SIDE;
  }
  // The current value is read to get one of the right type, then its bytes are replaced by the
  // fitted rectangle. The change mark is reset because it belongs to the value that was read.
  bd_value value = read(&element, mod_s.g_surf);
  value.change = 0;
  std::memcpy(value.data1, &out, sizeof out);
  write_value(&element, mod_s.g_surf, value);
}

// Action 11: another symbol of the same object 500 right and 500 below,
// the selection moved to it; the record then names the copy.
int16_t duplicate(kind_desc &k, bd_value *rep, diag_action_duplicate *a) {
  // The record names the drawing element; the occurrence is the symbol.
  bd_value element = a->rep ? *a->rep : read(rep, k.r_element), object = read(rep, k.r_object);
  geo_rect r;
  if (element.null1 || object.null1 || !mod_surf_of(&element, &r) || !a->ctx) return 0;
  // y grows upwards, so the negative offset moves down: a corner at (2000, 3000) is copied to
  // (2500, 2500).
  geo_rect_offset(&r, DUPLICATE_OFFSET, -DUPLICATE_OFFSET);
  bd_value copy, copy_element;
  bd_tx_begin();
  // The rectangle is passed in, so the copy keeps the original's size and automatic placement is
  // bypassed. The object itself is shared, not copied.
  rep_place(k, &object, a->ctx->self, nullptr, &r, &copy, &copy_element);
  write_value(&element, mod_s.g_select, bd_std_values.bool_false);
  write_value(&copy_element, mod_s.g_select, bd_std_values.bool_true);
  bd_tx_end();
  if (a->rep) *a->rep = copy_element;
  return 1;
}

int16_t rep_class(kind_desc &k, mod_watch_set &w, bd_value *occ, diag_action *action) {
  // The action code tells which larger record the action pointer heads, so each cast below is
  // valid under its own case alone.
  switch (action->code) {
    case DIAG_ACT_INIT:
      mod_schema_resolve();
      resolve(k);
      install_rep(k, w);
      return 1;
    case DIAG_ACT_CLOSE:
      w.clear();
      return 1;
    case DIAG_ACT_MAY_DELETE:
    case DIAG_ACT_MAY_OUTLINE:
    case DIAG_ACT_SNAPS:
      return 1;
    case DIAG_ACT_DRAW:
      if (occ) draw(k, occ, reinterpret_cast<diag_action_draw *>(action));
      return 1;
    case DIAG_ACT_HIT: {
      auto *h = reinterpret_cast<diag_action_hit *>(action);
      return occ ? symb_hit_shape(occ, h) : 0;
    }
    case DIAG_ACT_DUPLICATE:
      return occ ? duplicate(k, occ, reinterpret_cast<diag_action_duplicate *>(action)) : 0;
    case DIAG_ACT_GROW: {
      auto *g = reinterpret_cast<diag_action_grow *>(action);
      // A negative inset enlarges: each side moves out by 1000, so a 500 by 500 rectangle becomes
      // 2500 by 2500.
      geo_rect_inset(g->rect, -GROW_EXTENT, -GROW_EXTENT);
      return 1;
    }
    case DIAG_ACT_FIT:
      if (occ) refit(k, occ, reinterpret_cast<diag_action_rep *>(action)->ctx);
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
      // Remaining actions get the behaviour of a plain rectangular box, working on the drawing
      // element's rectangle attribute.
      return diag_box_method(occ, mod_s.g_surf, DIAG_BOX_RECTANGLE, action);
  }
}

}  // namespace

// The occurrence is unused because the concept class handles just INIT and CLOSE; what is drawn
// and edited is the symbol, served by the obj_rg_ functions.
int16_t obj_depot(bd_value *, diag_action *a) { return concept_class(store_kind(), g_concept_watch[0], a); }
int16_t obj_entite_extern(bd_value *, diag_action *a) { return concept_class(entity_kind(), g_concept_watch[1], a); }
int16_t obj_rg_depot(bd_value *occ, diag_action *a) { return rep_class(store_kind(), g_rep_watch[0], occ, a); }
int16_t obj_rg_ent_ext(bd_value *occ, diag_action *a) { return rep_class(entity_kind(), g_rep_watch[1], occ, a); }

int16_t obj_comp_depot(bd_value *, diag_action *action) {
  switch (action->code) {
    case DIAG_ACT_INIT:
      mod_schema_resolve();
      g_comp_watch.clear();
      // The watch is filtered on this relation's number, so mod_schema_resolve has to run first.
      g_comp_watch.add(BD_WATCH_ADDED | BD_WATCH_MODIFIED | BD_WATCH_COMMIT_PHASE, on_comp_depot, {mod_s.comp_depot},
                       {});
      return 1;
    case DIAG_ACT_CLOSE:
      g_comp_watch.clear();
      return 1;
    default:
      return 0;
  }
}

// These wrappers fix the kind for callers outside. This one expects a context handle and lets the
// caller give a point or a rectangle.
void mod_store_rep_place(const bd_value *store, mm_handle ctx, const geo_point *point, const geo_rect *rect,
                         bd_value *out_rep, bd_value *out_element) {
  rep_place(store_kind(), store, ctx, point, rect, out_rep, out_element);
}
void mod_ext_entity_rep_place(const bd_value *entity, mm_handle ctx, const geo_point *point, const geo_rect *rect,
                              bd_value *out_rep, bd_value *out_element) {
  rep_place(entity_kind(), entity, ctx, point, rect, out_rep, out_element);
}
// For a caller that has a diagram but no context: it raises an error if none is found for the
// diagram, and the position is chosen automatically.
void mod_store_rep_add(const bd_value *diagram, const bd_value *store, bd_value *out_rep) {
  rep_add(store_kind(), diagram, store, out_rep);
}
void mod_ext_entity_rep_add(const bd_value *diagram, const bd_value *entity, bd_value *out_rep) {
  rep_add(entity_kind(), diagram, entity, out_rep);
}
// Returns 1 when an object was created and 0 when the user was shown a violation instead; other
// errors are raised.
int16_t mod_store_tool(diag_context *ctx, const geo_point *point) { return tool(store_kind(), ctx, point); }
int16_t mod_ext_entity_tool(diag_context *ctx, const geo_point *point) { return tool(entity_kind(), ctx, point); }
void mod_store_id_label(diag_context *ctx, char *text) { id_label(store_kind(), ctx, text); }
void mod_ext_entity_id_label(diag_context *ctx, char *text) { id_label(entity_kind(), ctx, text); }
