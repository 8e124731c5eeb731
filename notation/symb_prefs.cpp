// Presentation preferences: the repres_zelmor class handler, defaults,
// the settings record and its refresh, and the redraw of a model's windows
// when what they show of the preferences changes.
#include "notation/symb_prefs.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/env.h"
#include "base/tab.h"
#include "base/val.h"
#include "db/schema_col.h"
#include "db/schema_lookup.h"
#include "notation/symb_commands.h"
#include "notation/symb_db.h"
#include "notation/symb_ends.h"
#include "notation/symb_flow.h"
#include "notation/symb_label.h"
#include "notation/symb_palette.h"
#include "notation/symb_process.h"
#include "notation/symb_quals.h"
#include "notation/symb_zones.h"
#include "platform/user.h"
#include "presentation/diag_context.h"

namespace {

using namespace schema_col;

// Values read from occurrences carry no reference of their own; a value
// written gives its reference to the data base.

// The 25 preference attributes in the order of their defaults.
enum pref : int {
  // The order is relied on beyond the name table: symb_prefs_fill adds 0, 1 or 2 to the first
  // entry of a group, so each group must stay consecutive as store, entity, process, and the
  // prefixes as store, entity, flow.
  P_EST_DIAGRAMME,
  P_FORME_DEPOT,
  P_FORME_ENT,
  P_FORME_PROC,
  P_CPROC_AFF,
  P_CADRER_AUTO,
  P_HAUT_DEPOT,
  P_HAUT_ENT,
  P_HAUT_PROC,
  P_LARG_DEPOT,
  P_LARG_ENT,
  P_LARG_PROC,
  P_IDHIER_AFF,
  P_QUAL_AFF,
  P_LIB_FLU_AFF,
  P_NO_DEPOT,
  P_NO_ENT,
  P_NO_FLUX,
  P_ORIENT_DEPO,
  P_ORIENT_ENT,
  P_ORIENT_PROC,
  P_DEP_PREFIX,
  P_ENT_PREFIX,
  P_FLUX_PREFIX,
  P_SEP_NIVEAU,
  P_COUNT
};
// Indexed by pref, so a name must stand at the position of its enumerator; a shift would silently
// read and write the wrong attribute.
const char *const k_pref_names[P_COUNT] = {
    "est_diagramme", "s_forme_depot", "s_forme_ent",   "s_forme_proc",  "s_cproc_aff",
    "s_cadrer_auto", "s_haut_depot",  "s_haut_ent",    "s_haut_proc",   "s_larg_depot",
    "s_larg_ent",    "s_larg_proc",   "s_idhier_aff",  "s_qual_aff",    "s_lib_flu_aff",
    "s_no_depot",    "s_no_ent",      "s_no_flux",     "s_orient_depo", "s_orient_ent",
    "s_orient_proc", "s_dep_prefix",  "s_ent_prefix",  "s_flux_prefix", "s_sep_niveau"};

// The 21 attributes copied into the settings record.
const pref k_refreshed[] = {P_FORME_DEPOT, P_FORME_ENT,   P_FORME_PROC,  P_CPROC_AFF,   P_HAUT_DEPOT,
                            P_HAUT_ENT,    P_HAUT_PROC,   P_LARG_DEPOT,  P_LARG_ENT,    P_LARG_PROC,
                            P_IDHIER_AFF,  P_QUAL_AFF,    P_LIB_FLU_AFF, P_ORIENT_DEPO, P_ORIENT_ENT,
                            P_ORIENT_PROC, P_DEP_PREFIX,  P_ENT_PREFIX,  P_FLUX_PREFIX, P_SEP_NIVEAU,
                            P_CADRER_AUTO};
// The 13 that change what is drawn.
const pref k_displayed[] = {P_FORME_DEPOT, P_FORME_ENT,   P_FORME_PROC,  P_CPROC_AFF,  P_IDHIER_AFF,
                            P_QUAL_AFF,    P_LIB_FLU_AFF, P_ORIENT_DEPO, P_ORIENT_ENT, P_ORIENT_PROC,
                            P_DEP_PREFIX,  P_ENT_PREFIX,  P_FLUX_PREFIX};

// Names resolved in the current schema when the class is initialised.
struct schema_names {
  // All ids are 0 until the class handler's INIT action resolves them.
  uint32_t repres_zelmor = 0, zone = 0, descript_aff = 0;
  uint32_t rg_proc = 0, rg_depot = 0, rg_ent_ext = 0;
  uint32_t pref[P_COUNT] = {};
  // Together these lead from a presentation to its root diagram: the context process first, then
  // that process's diagram.
  uint32_t processus_contex = 0, proc_diagramme = 0;
  uint32_t zone_justification = 0, zone_active = 0, zone_ligne = 0, zone_repres = 0;
  uint32_t descript_repres = 0;
};
schema_names g_names;
// The records made, with the context that owns each.
struct record_owner {
  mm_handle record, context;
};
// Only the context a record was made for is listed here. Other contexts of the model may hold the
// same handle without owning it, which is why symb_prefs_sweep has to clear them.
std::vector<record_owner> g_records;
// Watcher ids; 0 means not installed.
uint32_t g_watch_defaults = 0, g_watch_refresh = 0, g_watch_redraw = 0, g_watch_redraw_rel = 0;

void resolve_names() {
  schema_names &n = g_names;
  n.repres_zelmor = schema_relation_by_name("repres_zelmor");
  n.zone = schema_relation_by_name("zone");
  n.descript_aff = schema_relation_by_name("descript_aff");
  n.rg_proc = schema_relation_by_name("rg_proc");
  n.rg_depot = schema_relation_by_name("rg_depot");
  n.rg_ent_ext = schema_relation_by_name("rg_ent_ext");
  for (int i = 0; i < P_COUNT; ++i)
    n.pref[i] = schema_relation_attr_by_name(n.repres_zelmor, k_pref_names[i]);
  n.processus_contex = schema_relation_attr_by_name(n.repres_zelmor, "le_processus_contex");
  n.proc_diagramme = schema_relation_attr_by_name(schema_relation_by_name("processus"), "le_diagramme");
  n.zone_justification = schema_relation_attr_by_name(n.zone, "justification");
  n.zone_active = schema_relation_attr_by_name(n.zone, "active");
  n.zone_ligne = schema_relation_attr_by_name(n.zone, "ligne");
  n.zone_repres = schema_relation_attr_by_name(n.zone, "le_repres_zelmor");
  n.descript_repres = schema_relation_attr_by_name(n.descript_aff, "le_repres_zelmor");
}

using symb_db::number_of;
using symb_db::read;
using symb_db::type_of;
using symb_db::write_number;
using symb_db::write_text;

// Copies a text value into a prefix field, cut at 16 characters; NULL
// gives "".
void copy_prefix(char *out, const bd_value &v) {
  out[0] = 0;
  if (v.null1) return;
  char text[VAL_TEXT_SIZE];
  bd_value_to_text(text, &v, 0);
  std::strncpy(out, text, SYMB_PREFIX_SIZE - 1);
  // strncpy leaves no end mark when it cuts the text, so it is set here.
  out[SYMB_PREFIX_SIZE - 1] = 0;
}

// The default of preference i, written when it is NULL.
void write_default(const bd_value *pres, int i) {
  char text[256];
  // Each call overwrites the one shared buffer, so a result must be used before the next call.
  auto list = [&](uint16_t id, uint16_t entry) {
    env_table_string(text, sizeof text, id, entry);
    return text;
  };
  switch (i) {
    case P_EST_DIAGRAMME: case P_IDHIER_AFF: case P_QUAL_AFF: case P_LIB_FLU_AFF:
    case P_NO_DEPOT: case P_NO_ENT: case P_NO_FLUX: case P_ORIENT_DEPO:
      write_number(pres, g_names.pref[i], 1);
      break;
    case P_CPROC_AFF: case P_CADRER_AUTO: case P_ORIENT_ENT: case P_ORIENT_PROC:
      write_number(pres, g_names.pref[i], 0);
      break;
    // The shapes of formalism 3 (Yourdon-DeMarco).
    case P_FORME_DEPOT: write_number(pres, g_names.pref[i], SHAPE_TWO_LINES); break;
    case P_FORME_ENT: write_number(pres, g_names.pref[i], SHAPE_RECT); break;
    case P_FORME_PROC: write_number(pres, g_names.pref[i], SHAPE_ELLIPSE); break;
    // In the three size lists entry 1 is the height and entry 0 the width.
    case P_HAUT_DEPOT: write_number(pres, g_names.pref[i], symb_size_from_text(list(22202, 1))); break;
    case P_HAUT_ENT: write_number(pres, g_names.pref[i], symb_size_from_text(list(22302, 1))); break;
    case P_HAUT_PROC: write_number(pres, g_names.pref[i], symb_size_from_text(list(22102, 1))); break;
    case P_LARG_DEPOT: write_number(pres, g_names.pref[i], symb_size_from_text(list(22202, 0))); break;
    case P_LARG_ENT: write_number(pres, g_names.pref[i], symb_size_from_text(list(22302, 0))); break;
    case P_LARG_PROC: write_number(pres, g_names.pref[i], symb_size_from_text(list(22102, 0))); break;
    case P_DEP_PREFIX: case P_ENT_PREFIX: case P_FLUX_PREFIX: {
      uint16_t id = i == P_DEP_PREFIX ? 22200 : i == P_ENT_PREFIX ? 22300 : 22400;
      list(id, 0);
      text[SYMB_PREFIX_SIZE - 1] = 0;
      write_text(pres, g_names.pref[i], text);
      break;
    }
    case P_SEP_NIVEAU:
      env_load_string(text, sizeof text, 22101);
      // The separator is stored as the code of the text's first character, a "." as 46 for
      // example; symb_prefs_fill turns it back into a char.
      write_number(pres, g_names.pref[i], uint8_t(text[0]));
      break;
    default:
      break;
  }
}

// Whether the presentation is a diagram presentation (NULL counts as one).
bool is_diagram(const bd_value *pres) {
  bd_value v = read(pres, g_names.pref[P_EST_DIAGRAMME]);
  return v.null1 || number_of(v) != 0;
}

// The occurrence of a watcher's event.
bd_value event_occurrence(bd_watch_event *e) { return e->walk->occurrence; }

// Needs resolve_names first, since the watched lists are built from g_names. The lists are static,
// so they outlive this call, and they are filled again at each INIT. Defaults are written in the
// commit phase, while refresh and redraw run after the commit.
void install_watchers() {
  static uint32_t rels[1];
  rels[0] = g_names.repres_zelmor;
  bd_watch_parts added;
  added.relations = rels;
  g_watch_defaults = bd_watch_create(BD_WATCH_ADDED | BD_WATCH_COMMIT_PHASE | BD_WATCH_LOAD |
                                         BD_WATCH_REL_LIST | BD_WATCH_INSERT_RELS,
                                     symb_prefs_defaults, added);
  static uint32_t refreshed[std::size(k_refreshed)];
  for (size_t i = 0; i < std::size(k_refreshed); ++i) refreshed[i] = g_names.pref[k_refreshed[i]];
  bd_watch_parts values;
  values.attributes = refreshed;
  g_watch_refresh = bd_watch_create(BD_WATCH_VALUE | BD_WATCH_AFTER_COMMIT | BD_WATCH_ATTR_LIST |
                                        BD_WATCH_INSERT_ATTRS,
                                    symb_prefs_refresh, values);
  // Three zone attributes join the displayed preferences, because they also change how a symbol
  // looks.
  static uint32_t displayed[std::size(k_displayed) + 3];
  size_t n = 0;
  for (pref p : k_displayed) displayed[n++] = g_names.pref[p];
  displayed[n++] = g_names.zone_justification;
  displayed[n++] = g_names.zone_active;
  displayed[n++] = g_names.zone_ligne;
  bd_watch_parts shown;
  shown.attributes = displayed;
  g_watch_redraw = bd_watch_create(BD_WATCH_VALUE | BD_WATCH_AFTER_COMMIT | BD_WATCH_ATTR_LIST |
                                       BD_WATCH_INSERT_ATTRS,
                                   symb_prefs_redraw, shown);
  static uint32_t descriptors[1];
  descriptors[0] = g_names.descript_aff;
  bd_watch_parts desc;
  desc.relations = descriptors;
  // Descriptors are watched as whole occurrences, added or deleted, and not by attribute.
  g_watch_redraw_rel = bd_watch_create(BD_WATCH_ADDED | BD_WATCH_DELETED | BD_WATCH_AFTER_COMMIT |
                                           BD_WATCH_REL_LIST | BD_WATCH_INSERT_RELS,
                                       symb_prefs_redraw, desc);
}

void remove_watchers() {
  for (uint32_t *w : {&g_watch_defaults, &g_watch_refresh, &g_watch_redraw, &g_watch_redraw_rel}) {
    // Zeroing the ids makes a second call harmless, as when CLOSE is followed by INIT.
    if (*w) bd_watch_delete(*w);
    *w = 0;
  }
}

// Returns a copy of the table, so callers loop over a fixed list; it is empty while there is no
// table.
std::vector<mm_handle> context_handles() {
  std::vector<mm_handle> out;
  if (!diag_contexts) return out;
  int32_t n = tab_count(diag_contexts);
  out.resize(size_t(n));
  if (n) tab_read(diag_contexts, 0, out.data(), n);
  return out;
}

// The root diagram's context handle of a presentation, built when missing
// and allowed; 0 when there is none.
mm_handle root_context(const bd_value *pres, bool build) {
  bd_value diagram = symb_root_diagram(pres);
  if (diagram.null1) return 0;
  // With build false a closed diagram stays closed and 0 may come back; callers that only update
  // what is already there use that.
  return build ? diag_context_ensure(&diagram) : diag_context_find(&diagram);
}

}  // namespace

// ---- Sizes and the null provider -------------------------------------------------

int32_t symb_size_from_text(const char *text) {
  double d = std::strtod(text, nullptr);
  // Written as a negated test so that NaN fails it too. The limit keeps the product in 32 bits:
  // 2147483 * 1000 = 2147483000. Fractions are dropped before scaling, so "12.7" gives 12000, and
  // text without a number gives 0.
  if (!(d >= 0 && d <= 2147483.0)) return 0;
  return int32_t(d) * 1000;
}

int16_t symb_null_provider(const uint16_t *, uint32_t *out1, uint32_t *out2) {
  *out1 = 0;
  *out2 = 0;
  return 0;
}

// ---- The context's part and the record ----------------------------------------------

namespace {

uint8_t *part_bytes(diag_context *ctx) {
  // A document whose contexts reserve too few extra bytes has no such part: the getters then
  // return 0 and the setter does nothing.
  if (!ctx || ctx->doc->context_extra < sizeof(symb_context_part)) return nullptr;
  return diag_context_app_part(ctx);
}

}  // namespace

mm_handle symb_context_settings(diag_context *ctx) {
  uint8_t *p = part_bytes(ctx);
  mm_handle h = 0;
  // The part is plain bytes, so fields are copied in and out and no alignment is assumed.
  if (p) std::memcpy(&h, p + offsetof(symb_context_part, settings), sizeof h);
  return h;
}

void symb_context_set_settings(diag_context *ctx, mm_handle settings) {
  if (uint8_t *p = part_bytes(ctx)) std::memcpy(p + offsetof(symb_context_part, settings), &settings, sizeof settings);
}

int16_t symb_context_click(diag_context *ctx) {
  uint8_t *p = part_bytes(ctx);
  int16_t c = 0;
  if (p) std::memcpy(&c, p + offsetof(symb_context_part, click), sizeof c);
  return c;
}

// Gives a null occurrence when the names are not yet resolved, the presentation is null, it has no
// context process, or that process has no diagram. With several links the first one counts.
bd_value symb_root_diagram(const bd_value *pres) {
  bd_value none = bd_value_occ(0);
  if (!g_names.processus_contex || pres->null1) return none;
  bd_value process = read(pres, g_names.processus_contex);
  if (process.null1) return none;
  // le_diagramme is the process's side of the diagram's le_processus: a
  // link slot, read through a cursor.
  std::vector<bd_value> d = symb_db::links(&process, g_names.proc_diagramme);
  return d.empty() ? none : d[0];
}

void symb_prefs_fill(mm_handle record, const bd_value *pres) {
  bd_value v[P_COUNT];
  // Everything is read before the record is locked, so no database read happens under the lock.
  // Only the refreshed preferences are filled in; the other entries of v are not used.
  for (pref p : k_refreshed) v[p] = read(pres, g_names.pref[p]);
  symb_prefs_lock lock(record);
  symb_symbol_prefs *s = lock.get();
  for (int k = 0; k < SYMB_KIND_COUNT; ++k) {
    // For k = 1 this reads P_FORME_ENT, P_HAUT_ENT, P_LARG_ENT and P_ORIENT_ENT.
    s->shape[k] = symb_shape_type(number_of(v[P_FORME_DEPOT + k]));
    s->height[k] = number_of(v[P_HAUT_DEPOT + k]);
    s->width[k] = number_of(v[P_LARG_DEPOT + k]);
    s->columns[k] = int16_t(number_of(v[P_ORIENT_DEPO + k]));
  }
  s->cproc_shown = int16_t(number_of(v[P_CPROC_AFF]));
  s->auto_fit = int16_t(number_of(v[P_CADRER_AUTO]));
  s->hier_ids = int16_t(number_of(v[P_IDHIER_AFF]));
  s->qualifiers_shown = int16_t(number_of(v[P_QUAL_AFF]));
  s->labels_shown = int16_t(number_of(v[P_LIB_FLU_AFF]));
  s->level_separator = char(number_of(v[P_SEP_NIVEAU]));
  // Here the third entry is the flow prefix and not one for processes, unlike the arrays indexed
  // by kind above.
  for (int k = 0; k < 3; ++k) copy_prefix(s->prefix[k], v[P_DEP_PREFIX + k]);
}

// Can be called again for the same presentation: an existing record is kept and only its contents
// and zones are rebuilt, so handles held by other contexts stay valid. Returns 0 when the flag is
// NULL or 0, when there is no root diagram, or when its context has no room for the part.
mm_handle symb_prefs_create(const bd_value *pres) {
  bd_value flag = read(pres, g_names.pref[P_EST_DIAGRAMME]);
  if (flag.null1 || number_of(flag) == 0) return 0;
  mm_handle ctxh = root_context(pres, true);
  if (!ctxh) return 0;
  diag_context_hold hold(ctxh);
  if (!part_bytes(hold.get())) return 0;
  if (!symb_context_settings(hold.get())) {
    symb_prefs_sweep();
    mm_handle h = mm_alloc(1, sizeof(symb_symbol_prefs));
    // Zeroed before anything reads it, so that the zone handles start as 0 for the rebuild below.
    std::memset(mm_deref(h, 1), 0, sizeof(symb_symbol_prefs));
    g_records.push_back({h, ctxh});
    symb_context_set_settings(hold.get(), h);
  }
  mm_handle h = symb_context_settings(hold.get());
  symb_prefs_fill(h, pres);
  symb_zones_rebuild_all(pres, h);
  return h;
}

// Contexts of one model share the root context's record: the first call stores the handle in this
// context and later calls return it at once. The first call may build the root context, so it can
// do far more than a lookup.
mm_handle symb_prefs_handle(diag_context *ctx) {
  if (!part_bytes(ctx)) return 0;
  if (mm_handle h = symb_context_settings(ctx)) return h;
  // A context built before its model's root diagram's: take the root's
  // record, making it when missing.
  bd_value root = ctx->root;
  if (!is_diagram(&root)) return 0;
  mm_handle self = ctx->self;
  mm_handle h = 0;
  mm_handle rooth = root_context(&root, true);
  if (!rooth) return 0;
  // For the root diagram itself symb_prefs_create already stores the handle; any other context
  // borrows the root's record.
  if (rooth == self) {
    h = symb_prefs_create(&root);
  } else {
    diag_context_hold hold(rooth);
    h = symb_context_settings(hold.get());
    if (!h) h = symb_prefs_create(&root);
  }
  // The context is reached again through its handle, because contexts and records may have been
  // made since ctx was passed in. A 0 stored here just means that the next call tries again.
  symb_context_set_settings(static_cast<diag_context *>(mm_deref(self, 1)), h);
  return h;
}


// Frees the records whose owning context is no longer in the table; a record with a live owner is
// left alone.
void symb_prefs_sweep() {
  std::vector<mm_handle> live = context_handles();
  auto is_live = [&](mm_handle h) {
    for (mm_handle c : live)
      if (c == h) return true;
    return false;
  };
  for (size_t i = 0; i < g_records.size();) {
    if (is_live(g_records[i].context)) {
      ++i;
      continue;
    }
    mm_handle dead = g_records[i].record;
    // Living contexts may have borrowed the dead record. Their handles are cleared before it is
    // freed, and symb_prefs_handle finds or makes another when next asked.
    for (mm_handle c : live) {
      diag_context_hold hold(c);
      if (symb_context_settings(hold.get()) == dead) symb_context_set_settings(hold.get(), 0);
    }
    // Its zone arrays go with it.
    mm_handle zones[SYMB_ZONES_COUNT];
    {
      // The zone handles are copied out so that the lock ends with this block, before the record
      // is freed.
      symb_prefs_lock lock(dead);
      std::memcpy(zones, lock->zones, sizeof zones);
    }
    for (mm_handle z : zones) symb_zone_array_free(z);
    mm_free(dead, 0);
    // The next entry moves into position i, so i is not advanced.
    g_records.erase(g_records.begin() + long(i));
  }
}

// ---- Watchers --------------------------------------------------------------------

void symb_prefs_defaults(bd_watch_event *e) {
  bd_value pres = event_occurrence(e);
  bd_value v[P_COUNT];
  for (int i = 0; i < P_COUNT; ++i) v[i] = read(&pres, g_names.pref[i]);
  // A presentation explicitly marked as no diagram gets no defaults, record or zones.
  bool stop = !v[P_EST_DIAGRAMME].null1 && number_of(v[P_EST_DIAGRAMME]) == 0;
  for (int i = 0; i < P_COUNT; ++i) {
    if (!stop && v[i].null1) write_default(&pres, i);
  }
  if (stop) return;
  // Has to follow the defaults: symb_prefs_create refuses a NULL est_diagramme, which the loop
  // above has just set to 1.
  symb_prefs_create(&pres);
  symb_zones_create_defaults(&pres);
}

void symb_prefs_refresh(bd_watch_event *e) {
  bd_value pres = event_occurrence(e);
  bd_value flag = read(&pres, g_names.pref[P_EST_DIAGRAMME]);
  if (!flag.null1 && number_of(flag) == 0) return;
  // Does not build a context. While the root diagram has none there is no record to refresh, and
  // one made later reads the current values anyway.
  mm_handle ctxh = root_context(&pres, false);
  if (!ctxh) return;
  diag_context_hold hold(ctxh);
  if (mm_handle h = symb_context_settings(hold.get())) symb_prefs_fill(h, &pres);
}

void symb_prefs_redraw(bd_watch_event *e) {
  bd_value occ = event_occurrence(e);
  bd_value pres = occ;
  // Serves three sources: for a preference the event's occurrence is the presentation itself,
  // while a zone or descriptor is followed to the presentation it belongs to.
  if (e->relation == g_names.zone || e->relation == g_names.descript_aff) {
    uint32_t link = e->relation == g_names.zone ? g_names.zone_repres : g_names.descript_repres;
    pres = read(&occ, link);
    // A deleted descriptor still names its presentation as it was.
    if (pres.null1 && e->status == BD_DETRUIRE) {
      bd_value pair = pres;
      bd_value_take_original(&pres, &pair);
    }
  }
  if (pres.null1) return;
  for (mm_handle h : context_handles()) {
    diag_context_hold hold(h);
    diag_context *c = hold.get();
    // Reaches each open window of the model, child diagrams included, since contexts are matched
    // by their root. The whole client area is invalidated and its background erased.
    if (c->root.h1() == pres.h1() && c->window) InvalidateRect(c->window, nullptr, TRUE);
  }
}

// ---- The class handler --------------------------------------------------------------

int16_t obj_repres_zelmor(bd_value *, diag_action *action) {
  switch (action->code) {
    case DIAG_ACT_INIT:
      // Removing first keeps a repeated INIT from doubling the watchers, and the names must be
      // resolved before the watchers that are built from them.
      remove_watchers();
      resolve_names();
      install_watchers();
      symb_notation_setup();
      symb_palette_setup();
      return 1;
    case DIAG_ACT_CLOSE:
      remove_watchers();
      symb_notation_finish();
      symb_palette_finish();
      // Frees only records whose context is already gone; those of contexts still in the table
      // stay.
      symb_prefs_sweep();
      return 0;
    default:
      return 0;
  }
}

int symb_kind_of_relation(uint32_t relation) {
  // Without this test a relation of 0 would match a name that is still unresolved and pass for a
  // store.
  if (!relation) return -1;
  if (relation == g_names.rg_depot) return SYMB_KIND_STORE;
  if (relation == g_names.rg_ent_ext) return SYMB_KIND_ENTITY;
  if (relation == g_names.rg_proc) return SYMB_KIND_PROCESS;
  return -1;
}

symb_shape_type symb_kind_value(diag_context *ctx, uint32_t relation) {
  int kind = symb_kind_of_relation(relation);
  mm_handle h = kind < 0 ? 0 : symb_prefs_handle(ctx);
  // Shape 0 stands for a relation that is no symbol kind or a context without a settings record.
  if (!h) return 0;
  symb_prefs_lock lock(h);
  return lock->shape[kind];
}

uint16_t symb_list_palette_sizes = 0;

// Maps the handler numbers to functions, with nullptr for a number not listed here. The casts drop
// the real signatures, so a caller must convert the pointer back to the handler's own type before
// calling it.
schema_proc symb_resolve_function_number(uint16_t number) {
  switch (number) {
    case 163: return reinterpret_cast<schema_proc>(obj_diagramme);
    case 173: return reinterpret_cast<schema_proc>(obj_pres_depot);
    case 174: return reinterpret_cast<schema_proc>(obj_pres_ent_ext);
    case 175: return reinterpret_cast<schema_proc>(obj_pres_proc);
    case 188: return reinterpret_cast<schema_proc>(obj_repres_zelmor);
    case 199: return reinterpret_cast<schema_proc>(obj_rg_flux);
    case 201: return reinterpret_cast<schema_proc>(obj_rg_libelle);
    case 203: return reinterpret_cast<schema_proc>(obj_rg_proc);
    case 204: return reinterpret_cast<schema_proc>(obj_rg_quals);
    case 213: return reinterpret_cast<schema_proc>(obj_zone);
    default: return nullptr;
  }
}
