// Text zones: the zone class handler and its watchers, the compiled zone
// arrays and their descriptor tables, the formatters, the duplicate mark,
// the default zones of a new model and the formalisms.
#include "notation/symb_zones.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "base/gfx_font.h"
#include "base/tab.h"
#include "base/val.h"
#include "db/schema_lookup.h"
#include "db/schema_set.h"
#include "model/mod_flow_labels.h"
#include "notation/symb_db.h"
#include "presentation/diag_context.h"

using namespace symb_db;
using namespace schema_col;

// ---- Formalism tables ---------------------------------------------------------------

namespace {

// Compiles the zone and descriptor occurrences of a presentation into arrays of symb_zone_entry,
// one per concept kind, which its settings record owns. obj_zone installs two watchers: one gives
// new descriptors a sequence number, the other rebuilds the array of the kind a change touched. A
// rebuild takes the old array out under the settings lock, frees it, and puts the new one in when
// it is complete. The formatters and the filter stored in each entry finish or reject texts as a
// zone is walked. The formalism functions write the occurrences themselves, in a transaction.
const int32_t k_process_descs[] = {41602, 41603, 41606, 41607, 41608, 41622, 41642};
const int32_t k_store_descs[] = {40602, 40603, 40604, 40605};
const int32_t k_entity_descs[] = {40702, 40703, 40704, 40705};
const int32_t k_flow_descs[] = {40802, 40803, 40804, 40805, 40810, 40845};

}  // namespace

// The order process, store, entity, flow matters: symb_apply_formalism takes the first three by
// the same index as k_concepts. Each count must match its array. Process index 1 in a formalism,
// for example, stands for 41603.
const symb_descriptor_list symb_descriptor_lists[4] = {
    {k_process_descs, 7}, {k_store_descs, 4}, {k_entity_descs, 4}, {k_flow_descs, 6}};

// Justification codes: 0 centre, 1 left. Descriptor indexes are those of
// symb_descriptor_lists.
const symb_formalism_settings symb_formalisms[3] = {
    // Gane-Sarson.
    {{{{1, 1, 1}, {0, 0, 0}, {1, 1}, 1, 3, {2, 3, 4, 0, 0, 0, 0}, 5, 0, 2, -1, -1},
      {{1, 1, 0}, {1, 1, -1}, {1, 0}, 1, 1, {0, 0, 0, 0, 0, 0, 0}, -1, 1, 12, -1, -1},
      {{1, 1, 0}, {1, 0, -1}, {0, 0}, 1, 3, {0, 2, 3, 0, 0, 0, 0}, -1, 0, 10, -1, -1}},
     {1, 1},
     {0, 1}},
    // Merise.
    {{{{1, 1, 1}, {0, 0, 0}, {1, 1}, 6, 1, {2, 0, 0, 0, 0, 0, 0}, 1, 0, 8, -1, -1},
      {{1, 1, 0}, {1, 0, -1}, {1, 0}, -1, 1, {0, 0, 0, 0, 0, 0, 0}, -1, 1, 12, -1, -1},
      {{1, 1, 0}, {1, 0, -1}, {0, 0}, -1, 1, {0, 0, 0, 0, 0, 0, 0}, -1, 0, 3, -1, -1}},
     {1, 1},
     {1, 5}},
    // Yourdon-DeMarco.
    {{{{1, 0, 0}, {0, -1, -1}, {0, 0}, 2, 0, {0, 0, 0, 0, 0, 0, 0}, -1, 0, 3, -1, -1},
      {{0, 1, 0}, {-1, 0, -1}, {0, 0}, -1, 1, {0, 0, 0, 0, 0, 0, 0}, -1, -1, 11, -1, -1},
      {{0, 1, 0}, {-1, 0, -1}, {0, 0}, -1, 1, {0, 0, 0, 0, 0, 0, 0}, -1, -1, 1, -1, -1}},
     {1, 0},
     {1, -1}},
};

// ---- Schema names ------------------------------------------------------------------

namespace {

struct zone_names {
  schema_set_handle set = 0;
  uint32_t zone = 0, descript = 0, repres = 0, processus = 0;
  uint32_t z_repres = 0, z_concept = 0, z_number = 0, z_active = 0, z_just = 0, z_line = 0, z_descs = 0;
  uint32_t d_repres = 0, d_zone = 0, d_number = 0, d_sort = 0, d_sequence = 0;
  uint32_t p_zones = 0;
  uint32_t proc_alphanum = 0, proc_num = 0, proc_exploded = 0, proc_external = 0;
  uint32_t ress_affichage = 0;
  // Preferences a formalism writes, by kind (process, store, entity).
  uint32_t shape[3] = {}, orient[3] = {}, width[3] = {}, height[3] = {};
};
zone_names g;

const zone_names &names() {
  // A change of schema set makes the whole record be looked up again. A set in which no zone
  // relation was found is asked again at each call.
  if (g.set == schema_current_handle() && g.zone) return g;
  g = zone_names{};
  g.set = schema_current_handle();
  g.zone = schema_relation_by_name("zone");
  g.descript = schema_relation_by_name("descript_aff");
  g.repres = schema_relation_by_name("repres_zelmor");
  g.processus = schema_relation_by_name("processus");
  auto a = [](uint32_t r, const char *n) { return schema_relation_attr_by_name(r, n); };
  g.z_repres = a(g.zone, "le_repres_zelmor");
  g.z_concept = a(g.zone, "no_concept");
  g.z_number = a(g.zone, "no_zone");
  g.z_active = a(g.zone, "active");
  g.z_just = a(g.zone, "justification");
  g.z_line = a(g.zone, "ligne");
  g.z_descs = a(g.zone, "les_descript_aff");
  g.d_repres = a(g.descript, "le_repres_zelmor");
  g.d_zone = a(g.descript, "le_zone");
  g.d_number = a(g.descript, "no_descript");
  g.d_sort = a(g.descript, "no_descr_tri");
  g.d_sequence = a(g.descript, "sequence");
  g.p_zones = a(g.repres, "les_zone");
  g.proc_alphanum = a(g.processus, "id_alphanum");
  g.proc_num = a(g.processus, "id_num");
  g.proc_exploded = a(g.processus, "est_eclate");
  g.proc_external = a(g.processus, "est_externe");
  g.ress_affichage = a(schema_relation_by_name("ress_proc"), "affichage");
  // The rows must stay in the order of k_concepts, since symb_apply_formalism uses one index for
  // both.
  const char *kinds[3][4] = {{"s_forme_proc", "s_orient_proc", "s_larg_proc", "s_haut_proc"},
                             {"s_forme_depot", "s_orient_depo", "s_larg_depot", "s_haut_depot"},
                             {"s_forme_ent", "s_orient_ent", "s_larg_ent", "s_haut_ent"}};
  for (int k = 0; k < 3; ++k) {
    g.shape[k] = a(g.repres, kinds[k][0]);
    g.orient[k] = a(g.repres, kinds[k][1]);
    g.width[k] = a(g.repres, kinds[k][2]);
    g.height[k] = a(g.repres, kinds[k][3]);
  }
  return g;
}

uint32_t g_watch_rebuild = 0, g_watch_sequence = 0;

// The settings slot of a kind.
int zones_slot(int32_t kind) {
  switch (kind) {
    case SYMB_CONCEPT_PROCESS: return SYMB_ZONES_PROCESS;
    case SYMB_CONCEPT_STORE: return SYMB_ZONES_STORE;
    case SYMB_CONCEPT_FLOW: return SYMB_ZONES_FLOW;
    case SYMB_CONCEPT_ENTITY: return SYMB_ZONES_ENTITY;
    default: return -1;
  }
}

// Only processes have a filter. A kind without a case gets the flow formatter, but
// symb_zones_rebuild_kind has turned down unknown kinds through zones_slot before it asks.
void kind_functions(int32_t kind, symb_formatter *f, symb_filter *filter) {
  *filter = nullptr;
  switch (kind) {
    case SYMB_CONCEPT_PROCESS:
      *f = symb_format_process;
      *filter = symb_filter_process;
      break;
    case SYMB_CONCEPT_STORE: *f = symb_format_store; break;
    case SYMB_CONCEPT_ENTITY: *f = symb_format_ext_entity; break;
    default: *f = symb_format_flow; break;
  }
}

// The settings record of a diagram context (none: null lock).
mm_handle settings_of(diag_context *ctx) { return ctx ? symb_prefs_handle(ctx) : 0; }

// Selects the descriptor's concept font on the drawing context.
void select_font(uint32_t dc, diag_context *ctx, uint32_t attr) {
  // Without a context or drawing context, or with a slot past the document's fonts, the current
  // font stays.
  if (!dc || !ctx) return;
  int16_t slot = symb_descriptor_font_slot(attr);
  if (slot >= ctx->doc->font_count) return;
  gfx_font f = diag_context_fonts(ctx)[slot];
  // A concept font the model has not set keeps the context's font.
  if (!f.face[0] || f.size <= 0) return;
  gfx_set_font(int32_t(dc), &f);
}

int32_t attr_number(uint32_t attr) { return attr ? int32_t(sc32(attr, ATTR::numero)) : 0; }

}  // namespace

// ---- Small services -----------------------------------------------------------------

void symb_text_append(char *text, const char *src) {
  // text must be terminated and have room for SYMB_TEXT_MAX + 1 characters; what does not fit is
  // dropped without notice.
  size_t n = std::strlen(text);
  while (*src && n < size_t(SYMB_TEXT_MAX)) text[n++] = *src++;
  text[n] = 0;
}

// A descriptor's font slot is its place in this list. 41642 stands before 41622 here, unlike in
// k_process_descs, so the two lists cannot replace each other. An unlisted number gives slot 0,
// the slot of 41602.
int16_t symb_descriptor_font_slot(uint32_t attr) {
  static const int32_t slots[] = {41602, 41603, 41606, 41607, 41608, 41642, 41622, 40602, 40603, 40604, 40605,
                                  40702, 40703, 40704, 40705, 40802, 40803, 40804, 40805, 40810, 40845};
  int32_t n = attr_number(attr);
  for (int i = 0; i < int(std::size(slots)); ++i)
    if (slots[i] == n) return int16_t(i);
  return 0;
}

// Searches the attributes of the current schema set one by one; 0 means that none has the number.
uint32_t symb_attr_by_number(int32_t number) {
  std::vector<uint32_t> attrs;
  schema_table_ptrs(schema_current_handle(), T_ATTR, &attrs);
  for (uint32_t attr : attrs)
    if (int32_t(sc32(attr, ATTR::numero)) == number) return attr;
  return 0;
}

// Answers 1 when the key consists only of references, and sets via to the first that leads away
// from attr's own relation. For a link relation keyed by references to A and B, an attribute of A
// yields the reference to B. With all references leading back, the answer is 1 and via stays 0, so
// callers must test both.
int16_t symb_link_key_via(uint32_t link_key, uint32_t attr, uint32_t *via) {
  *via = 0;
  if (!link_key) return 0;
  uint32_t owner = sc32(attr, ATTR::pmcomp);
  bool all_refs = true;
  uint32_t found = 0;
  for (uint32_t ac : sc_list(link_key, COLL::ppmattr_coll)) {
    uint32_t comp_attr = sc32(ac, ATTR_COLL::pmattr);
    uint32_t dir = comp_attr ? sc32(comp_attr, ATTR::pmdir) : 0;
    // One plain component is enough: the linked occurrence then has a key of its own to show.
    if (!dir) {
      all_refs = false;
      break;
    }
    if (sc32(dir, DIR::pmcomp_dest) != owner && !found) found = comp_attr;
  }
  if (!all_refs) return 0;
  *via = found;
  return 1;
}

uint32_t symb_zone_first_descriptor(const symb_zone_entry *zone) {
  if (!zone->descriptors || tab_count(zone->descriptors) == 0) return 0;
  symb_descriptor_entry e;
  tab_read(zone->descriptors, 0, &e, 1);
  return e.attr;
}

void symb_duplicate_mark(char *out, const bd_value *rep) {
  out[0] = 0;
  if (rep->null1) return;
  // The relation is read from the record's header, so the mark works for each relation that has
  // both duplicata attributes.
  uint32_t comp = bd_rd32(static_cast<const uint8_t *>(mm_deref(rep->h1(), 0)), BD_REC_RELATION);
  uint32_t no = schema_relation_attr_by_name(comp, "no_duplicata");
  uint32_t nb = schema_relation_attr_by_name(comp, "nb_duplicata");
  if (!no || !nb) return;
  int32_t count = read_number(rep, nb, 0), index = read_number(rep, no, 0);
  // The second of three gives "(2/3)"; a count of 0 or 1 leaves the mark empty.
  if (uint32_t(count) > 1) std::snprintf(out, SYMB_TEXT_MAX + 1, "(%u/%u)", unsigned(index), unsigned(count));
}

// ---- Formatters ----------------------------------------------------------------------

void symb_format_process(uint32_t dc, diag_context *ctx, char *text, const bd_value *object,
                         uint32_t attr, int16_t zone) {
  select_font(dc, ctx, attr);
  const zone_names &n = names();
  // Without a settings record, identifiers stay hierarchical and the separator is a point.
  int16_t hier = 1;
  char separator = '.';
  if (mm_handle h = settings_of(ctx)) {
    symb_prefs_lock s(h);
    hier = s->hier_ids;
    separator = s->level_separator;
  }
  int32_t number = attr_number(attr);
  // With hierarchical identifiers off, the text received is replaced by the process's own
  // identifier. An alphanumeric P3 shows as "P3"; when it is NULL, or the numeric one was asked
  // for, the number is shown, and nothing when that is NULL too.
  if (!hier && (number == SYMB_DESC_PROC_ALPHA_ID || number == SYMB_DESC_PROC_NUM_ID)) {
    bd_value alpha = number == SYMB_DESC_PROC_ALPHA_ID ? read(object, n.proc_alphanum) : bd_value_null(0);
    if (!alpha.null1) {
      char t[VAL_TEXT_SIZE];
      bd_value_to_text(t, &alpha, 0);
      text[0] = 0;
      symb_text_append(text, t);
    } else {
      bd_value num = read(object, n.proc_num);
      if (num.null1) text[0] = 0;
      else std::snprintf(text, SYMB_TEXT_MAX + 1, "%u", unsigned(number_of(num)));
    }
  }
  // Only zone 1 carries the marks: with a point as separator, "1.2" of an exploded and external
  // process becomes "1.2.*.E".
  if (zone != 1) return;
  // Each mark is cut at the longest text; a NUL separator adds nothing.
  const char sep[2] = {separator, 0};
  if (read_number(object, n.proc_exploded, 0)) {
    symb_text_append(text, sep);
    symb_text_append(text, "*");
  }
  if (read_number(object, n.proc_external, 0)) {
    symb_text_append(text, sep);
    symb_text_append(text, "E");
  }
}

namespace {

// The prefix goes in front, so the result is built in a second buffer: "D" and "4" give "D4". When
// both are too long together, the end of the identifier is lost.
void prefix_id(diag_context *ctx, char *text, int which) {
  mm_handle h = settings_of(ctx);
  if (!h) return;
  char label[SYMB_TEXT_MAX + 1] = "";
  {
    symb_prefs_lock s(h);
    symb_text_append(label, s->prefix[which]);
  }
  symb_text_append(label, text);
  std::strcpy(text, label);
}

}  // namespace

void symb_format_store(uint32_t dc, diag_context *ctx, char *text, const bd_value *, uint32_t attr, int16_t) {
  select_font(dc, ctx, attr);
  if (attr_number(attr) == SYMB_DESC_STORE_ID) prefix_id(ctx, text, SYMB_PREFIX_STORE);
}

void symb_format_ext_entity(uint32_t dc, diag_context *ctx, char *text, const bd_value *, uint32_t attr,
                            int16_t) {
  select_font(dc, ctx, attr);
  if (attr_number(attr) == SYMB_DESC_ENTITY_ID) prefix_id(ctx, text, SYMB_PREFIX_ENTITY);
}

void symb_format_flow(uint32_t dc, diag_context *ctx, char *, const bd_value *, uint32_t attr, int16_t) {
  select_font(dc, ctx, attr);
}

// Only linked resources are filtered: those whose affichage is 0 or NULL are not shown.
int16_t symb_filter_process(const bd_value *, const bd_value *linked, uint32_t attr) {
  if (attr_number(attr) != SYMB_DESC_PROC_RESOURCES) return 1;
  return read_number(linked, names().ress_affichage, 0) != 0;
}

// ---- Zone arrays ---------------------------------------------------------------------

void symb_zone_array_free(mm_handle array) {
  if (!array) return;
  int32_t n = int32_t(mm_size(array) / sizeof(symb_zone_entry));
  for (int32_t i = 0; i < n; ++i) {
    // The entry's address is taken again in each turn, in case destroying a table moves the block.
    // The tables belong to the entries, so they go before the array.
    symb_zone_entry *e = static_cast<symb_zone_entry *>(mm_deref(array, 0)) + i;
    if (e->descriptors) tab_destroy(e->descriptors);
  }
  mm_free(array, 1);
}

// The array still belongs to the settings record: the next rebuild of its kind frees it, so
// callers must neither free nor keep it. An unknown kind or null record gives 0 and a count of 0.
mm_handle symb_zone_array(mm_handle settings, int32_t kind, int32_t *count) {
  *count = 0;
  int slot = zones_slot(kind);
  if (!settings || slot < 0) return 0;
  mm_handle a;
  {
    symb_prefs_lock s(settings);
    a = s->zones[slot];
  }
  if (a) *count = int32_t(mm_size(a) / sizeof(symb_zone_entry));
  return a;
}

namespace {

// The descriptors of a zone in sequence order (NULL sequences first, then
// link order among equals).
std::vector<bd_value> zone_descriptors(const bd_value *zone) {
  const zone_names &n = names();
  std::vector<bd_value> d = links(zone, n.z_descs);
  std::vector<std::pair<int64_t, size_t>> order;
  for (size_t i = 0; i < d.size(); ++i) {
    bd_value s = read(&d[i], n.d_sequence);
    // The number is widened as unsigned, so that -1 can stand for NULL below every sequence: NULL,
    // 200, 100 are ordered NULL, 100, 200.
    order.push_back({s.null1 ? -1 : int64_t(uint32_t(number_of(s))), i});
  }
  std::stable_sort(order.begin(), order.end(),
                   [](const auto &a, const auto &b) { return a.first < b.first; });
  std::vector<bd_value> out;
  for (auto &o : order) out.push_back(d[o.second]);
  return out;
}

mm_handle build_descriptors(const bd_value *zone) {
  const zone_names &n = names();
  mm_handle t = 0;
  tab_create(&t, 0, uint16_t(sizeof(symb_descriptor_entry)), 1024, 4);
  for (const bd_value &d : zone_descriptors(zone)) {
    bd_value number = read(&d, n.d_number);
    // A number that names no attribute (a damaged file) is left out.
    uint32_t attr = number.null1 ? 0 : symb_attr_by_number(number_of(number));
    if (!attr) continue;
    symb_descriptor_entry e{attr, 0, 0, 0};
    bd_value sort = read(&d, n.d_sort);
    if (!sort.null1)
      if (uint32_t sa = symb_attr_by_number(number_of(sort)))
        e.sort_key = schema_key_matching(attr, {{sa, 1}});
    // For a relationship the text comes from the target's identifying key. When that key is made
    // of references alone, the step goes one relation further: via holds the onward reference and
    // link_key becomes the key of the relation it leads to, as link_texts expects.
    if (uint32_t dir = sc32(attr, ATTR::pmdir)) {
      e.link_key = schema_relation_ident_key(sc32(dir, DIR::pmcomp_dest));
      uint32_t via = 0;
      if (symb_link_key_via(e.link_key, attr, &via) && via) {
        e.via = via;
        uint32_t vdir = sc32(via, ATTR::pmdir);
        e.link_key = vdir ? schema_relation_ident_key(sc32(vdir, DIR::pmcomp_dest)) : e.link_key;
      }
    }
    tab_insert(t, -1, &e, 1);
  }
  return t;
}

}  // namespace

void symb_zones_rebuild_kind(const bd_value *pres, mm_handle settings, int32_t kind) {
  int slot = zones_slot(kind);
  if (!settings || slot < 0) return;
  const zone_names &n = names();
  std::vector<bd_value> zones;
  for (const bd_value &z : links(pres, n.p_zones))
    if (read_number(&z, n.z_concept, -1) == kind) zones.push_back(z);
  // The old array goes first.
  mm_handle old;
  {
    // The slot is emptied before the array is freed, so that a reader taking the lock meanwhile
    // finds 0 and not a freed handle.
    symb_prefs_lock s(settings);
    old = s->zones[slot];
    s->zones[slot] = 0;
  }
  symb_zone_array_free(old);
  if (zones.empty()) return;
  int32_t count = int32_t(zones.size());
  mm_handle array = mm_alloc(1, uint32_t(count * sizeof(symb_zone_entry)));
  symb_formatter f;
  symb_filter filter;
  kind_functions(kind, &f, &filter);
  // Each entry starts as an inactive zone with no descriptors, so that a number no zone claims
  // still has a valid entry.
  for (int32_t i = 0; i < count; ++i) {
    symb_zone_entry e{};
    e.formatter = f;
    e.filter = filter;
    e.zone = bd_value_occ(0);
    e.kind = kind;
    e.number = int16_t(i + 1);
    static_cast<symb_zone_entry *>(mm_deref(array, 1))[i] = e;
  }
  // With three zones numbered 1, 2 and 2, the first two entries are filled and the third stays
  // inactive.
  std::vector<bool> filled(size_t(count), false);
  for (const bd_value &z : zones) {
    int32_t no = read_number(&z, n.z_number, 0);
    // Zone numbers outside 1..count, or given twice, are left out.
    if (no < 1 || no > count || filled[size_t(no - 1)]) continue;
    filled[size_t(no - 1)] = true;
    // The table is built before the entry's address is taken, in case the allocations of the build
    // move the array.
    mm_handle descs = build_descriptors(&z);
    symb_zone_entry *e = static_cast<symb_zone_entry *>(mm_deref(array, 1)) + (no - 1);
    e->zone = z;
    e->descriptors = descs;
    e->active = int16_t(read_number(&z, n.z_active, 0));
    e->justification = int16_t(read_number(&z, n.z_just, 0));
    e->separator = int16_t(read_number(&z, n.z_line, 0));
  }
  symb_prefs_lock s(settings);
  s->zones[slot] = array;
}

void symb_zones_rebuild_all(const bd_value *pres, mm_handle settings) {
  for (int32_t kind : {SYMB_CONCEPT_PROCESS, SYMB_CONCEPT_STORE, SYMB_CONCEPT_FLOW, SYMB_CONCEPT_ENTITY})
    symb_zones_rebuild_kind(pres, settings, kind);
}

namespace {

// The settings record of a presentation's root context, when it exists.
mm_handle presentation_settings(const bd_value *pres) {
  // 0 means that the presentation has no root diagram or that no context exists for it; callers
  // then have no arrays to update.
  bd_value diagram = symb_root_diagram(pres);
  if (diagram.null1) return 0;
  mm_handle h = diag_context_find(&diagram);
  if (!h) return 0;
  diag_context_hold hold(h);
  return symb_context_settings(hold.get());
}

// A link of an occurrence as it is, or as it was before the transaction
// when it is NULL now (a deleted descriptor).
bd_value link_now_or_before(const bd_value *occ, uint32_t attr) {
  bd_value now = read(occ, attr);
  if (!now.null1) return now;
  bd_value pair;
  if (!bd_occ_attr_values(occ, attr, &pair)) return now;
  bd_value before;
  bd_value_take_original(&before, &pair);
  return before;
}

}  // namespace

// Finds the presentation and zone behind a changed zone or descriptor and rebuilds the array of
// that zone's kind. A deleted descriptor has lost its links, so they are taken as they were
// before.
void symb_zones_rebuild(bd_watch_event *e) {
  const zone_names &n = names();
  bd_value occ = e->walk->occurrence;
  bd_value pres, zone;
  if (e->relation == n.zone) {
    zone = occ;
    pres = link_now_or_before(&occ, n.z_repres);
  } else if (e->relation == n.descript) {
    pres = link_now_or_before(&occ, n.d_repres);
    zone = link_now_or_before(&occ, n.d_zone);
  } else {
    return;
  }
  if (pres.null1 || zone.null1 || bd_occ_state(&zone) != 1) return;
  int32_t kind = read_number(&zone, n.z_concept, -1);
  if (mm_handle s = presentation_settings(&pres)) symb_zones_rebuild_kind(&pres, s, kind);
}

// ---- Descriptor sequences -------------------------------------------------------------

void symb_descriptor_sequence_trigger(bd_watch_event *e) {
  const zone_names &n = names();
  bd_value d = e->walk->occurrence;
  // A sequence already given is kept, so the numbers add_descriptor writes pass through untouched.
  if (e->status == BD_DETRUIRE || !read(&d, n.d_sequence).null1) return;
  bd_value zone = read(&d, n.d_zone);
  int32_t next = 10;
  bool any = false;
  int32_t high = 0;
  for (const bd_value &o : links(&zone, n.z_descs)) {
    bd_value s = read(&o, n.d_sequence);
    if (s.null1) continue;
    int32_t v = number_of(s);
    if (!any || v > high) high = v;
    any = true;
  }
  // A first descriptor gets 10; after 100 and 200 the next gets 210.
  if (any) next = high + 10;
  write_number(&d, n.d_sequence, next);
}

// ---- Default zones and formalisms -------------------------------------------------------

namespace {

// A NULL number or concept reads as -1 and so matches no zone asked for; without a match the
// result is a null occurrence.
bd_value find_zone(const bd_value *pres, int32_t number, int32_t kind) {
  const zone_names &n = names();
  for (const bd_value &z : links(pres, n.p_zones))
    if (read_number(&z, n.z_number, -1) == number && read_number(&z, n.z_concept, -1) == kind) return z;
  return bd_value_occ(0);
}

void clear_descriptors(const bd_value *zone) {
  for (bd_value d : links(zone, names().z_descs))
    if (bd_occ_state(&d) == 1) bd_call_detruire(&d);
}

void add_descriptor(const bd_value *pres, const bd_value *zone, int32_t number, int32_t sequence,
                    int32_t sort) {
  const zone_names &n = names();
  bd_value d;
  bd_call_ajouter(&d, n.descript);
  write_number(&d, n.d_number, number);
  // The sequence is written here, which keeps symb_descriptor_sequence_trigger from choosing one.
  write_number(&d, n.d_sequence, sequence);
  if (sort) write_number(&d, n.d_sort, sort);
  write_value(&d, n.d_repres, *pres);
  write_value(&d, n.d_zone, *zone);
}

// Writes one zone's flags: given values, else NULL becomes the default.
void set_flag(const bd_value *zone, uint32_t attr, int16_t given, int32_t null_default) {
  if (given >= 0) write_number(zone, attr, given);
  else if (read(zone, attr).null1) write_number(zone, attr, null_default);
}

// Index k here also picks the descriptor list, the formalism group and the preference attributes,
// so the order must match in all four.
const int32_t k_concepts[3] = {SYMB_CONCEPT_PROCESS, SYMB_CONCEPT_STORE, SYMB_CONCEPT_ENTITY};

}  // namespace

bd_value symb_zone_find(const bd_value *pres, int32_t number, int32_t kind) { return find_zone(pres, number, kind); }

// Gives the descriptor number with the lowest sequence. NULL sequences count as 0, among equals
// the first link wins, and a zone without descriptors gives 0.
int32_t symb_zone_first_number(const bd_value *zone) {
  const zone_names &n = names();
  int32_t best_sequence = 0, number = 0;
  bool any = false;
  for (const bd_value &d : links(zone, n.z_descs)) {
    int32_t seq = read_number(&d, n.d_sequence, 0);
    if (any && seq >= best_sequence) continue;
    any = true;
    best_sequence = seq;
    number = read_number(&d, n.d_number, 0);
  }
  return number;
}

// Number 0 just empties the zone. No transaction is opened here, unlike in symb_apply_formalism.
void symb_zone_set_descriptor(const bd_value *pres, const bd_value *zone, int32_t number) {
  clear_descriptors(zone);
  if (number) add_descriptor(pres, zone, number, 100, 0);
}

// The given order becomes sequences 100, 200, 300 and so on; resources also get their sort
// attribute.
void symb_zone_set_descriptors(const bd_value *pres, const bd_value *zone, const int32_t *numbers, uint32_t count) {
  clear_descriptors(zone);
  for (uint32_t i = 0; i < count; ++i)
    add_descriptor(pres, zone, numbers[i], int32_t(100 * (i + 1)),
                   numbers[i] == SYMB_DESC_PROC_RESOURCES ? SYMB_DESC_RESOURCE_ORDER : 0);
}

mm_handle symb_presentation_settings(const bd_value *pres) { return presentation_settings(pres); }

void symb_apply_formalism(const bd_value *pres, symb_formalism code) {
  // Other codes would index outside symb_formalisms, so they change nothing.
  if (code < 1 || code > 3) return;
  const zone_names &n = names();
  const symb_formalism_settings &r = symb_formalisms[code - 1];
  bd_tx_begin();
  for (int k = 0; k < 3; ++k) {
    const symb_formalism_group &grp = r.group[k];
    const int32_t *descs = symb_descriptor_lists[k].numbers;
    bd_value z[3];
    for (int i = 0; i < 3; ++i) z[i] = find_zone(pres, i + 1, k_concepts[k]);
    for (int i = 0; i < 3; ++i) {
      if (z[i].null1) continue;
      set_flag(&z[i], n.z_active, grp.active[i], 1);
      set_flag(&z[i], n.z_just, grp.justification[i], 0);
      // The third zone has no separator setting, so -1 keeps its line value and turns only a NULL
      // into 0.
      set_flag(&z[i], n.z_line, i < 2 ? grp.separator[i] : -1, 0);
    }
    auto add = [&](const bd_value &zone, int16_t index, int32_t sequence) {
      int32_t number = descs[index];
      add_descriptor(pres, &zone, number, sequence, number == SYMB_DESC_PROC_RESOURCES ? SYMB_DESC_RESOURCE_ORDER : 0);
    };
    // The old descriptors go even when the formalism names no new one (-1), which leaves the zone
    // empty.
    if (!z[0].null1) {
      clear_descriptors(&z[0]);
      if (grp.zone1 >= 0) add(z[0], grp.zone1, 100);
    }
    if (!z[1].null1) {
      clear_descriptors(&z[1]);
      // Gane-Sarson's process indexes 2, 3, 4 become 41606, 41607, 41608 with sequences 100, 200,
      // 300.
      for (uint32_t i = 0; i < grp.zone2_count; ++i) add(z[1], grp.zone2[i], int32_t(100 * (i + 1)));
    }
    if (!z[2].null1) {
      clear_descriptors(&z[2]);
      if (grp.zone3 >= 0) add(z[2], grp.zone3, 100);
    }
    // A negative value leaves the model's own preference alone.
    if (grp.orientation >= 0) write_number(pres, n.orient[k], grp.orientation);
    if (grp.shape >= 0) write_number(pres, n.shape[k], grp.shape);
    if (grp.width >= 0) write_number(pres, n.width[k], grp.width);
    if (grp.height >= 0) write_number(pres, n.height[k], grp.height);
  }
  bd_value label1;
  for (int i = 0; i < 2; ++i) {
    bd_value z = find_zone(pres, i + 1, SYMB_CONCEPT_FLOW);
    if (i == 0) label1 = z;
    if (z.null1) continue;
    set_flag(&z, n.z_active, r.label_active[i], 1);
    set_flag(&z, n.z_just, -1, 0);
    set_flag(&z, n.z_line, -1, 0);
    clear_descriptors(&z);
    if (r.label[i] >= 0) add_descriptor(pres, &z, k_flow_descs[r.label[i]], 100, 0);
  }
  if (!label1.null1) {
    // The flow array is rebuilt before the flows are updated, so that a layout reading it meets
    // the new descriptors.
    if (mm_handle s = presentation_settings(pres)) symb_zones_rebuild_kind(pres, s, SYMB_CONCEPT_FLOW);
    // Every flow of the model lays out the labels that show a new
    // descriptor, label 1 first.
    for (int i = 0; i < 2; ++i)
      if (r.label[i] >= 0 && !find_zone(pres, i + 1, SYMB_CONCEPT_FLOW).null1)
        mod_flows_update_all(pres, symb_attr_by_number(k_flow_descs[r.label[i]]));
  }
  bd_tx_end();
}

void symb_zones_create_defaults(const bd_value *pres) {
  const zone_names &n = names();
  // One zone of whatever kind is enough to leave the presentation as it is.
  if (!links(pres, n.p_zones).empty()) return;
  bd_tx_begin();
  struct kind_zones {
    int32_t kind;
    int count;
  } kinds[] = {{SYMB_CONCEPT_PROCESS, 3}, {SYMB_CONCEPT_ENTITY, 3}, {SYMB_CONCEPT_STORE, 3}, {SYMB_CONCEPT_FLOW, 2}};
  for (const kind_zones &k : kinds)
    for (int i = 1; i <= k.count; ++i) {
      bd_value z;
      bd_call_ajouter(&z, n.zone);
      write_value(&z, n.z_repres, *pres);
      write_number(&z, n.z_number, i);
      write_number(&z, n.z_concept, k.kind);
    }
  // The zones made above have no flags yet. Where the formalism gives -1, set_flag fills them with
  // its defaults, such as active 1 or justification 0. Its transaction opens inside the one begun
  // here.
  symb_apply_formalism(pres, SYMB_YOURDON_DEMARCO);
  // Made inside the commit that added the presentation: no later watcher
  // sees them, so the record and the arrays follow here.
  if (mm_handle s = presentation_settings(pres)) {
    symb_prefs_fill(s, pres);
    symb_zones_rebuild_all(pres, s);
  }
  bd_tx_end();
}

// ---- The class handler ----------------------------------------------------------------

int16_t obj_zone(bd_value *, diag_action *action) {
  auto remove = [] {
    // Clearing the handles lets a second close, or an INIT after a CLOSE, pass without deleting
    // twice.
    for (uint32_t *w : {&g_watch_rebuild, &g_watch_sequence}) {
      if (*w) bd_watch_delete(*w);
      *w = 0;
    }
  };
  if (action->code == DIAG_ACT_CLOSE) {
    remove();
    return 0;
  }
  if (action->code != DIAG_ACT_INIT) return 0;
  // A repeated INIT replaces the watchers instead of adding a second pair.
  remove();
  const zone_names &n = names();
  // Static, so that the pointers put in parts stay valid after the return; the values are refilled
  // from names() at each INIT.
  static uint32_t rels[2], attrs[5];
  rels[0] = n.zone;
  rels[1] = n.descript;
  attrs[0] = n.z_line;
  attrs[1] = n.z_active;
  attrs[2] = n.z_just;
  attrs[3] = n.d_number;
  attrs[4] = n.d_sequence;
  bd_watch_parts parts;
  parts.relations = rels;
  parts.attributes = attrs;
  g_watch_rebuild = bd_watch_create(BD_WATCH_ADDED | BD_WATCH_DELETED | BD_WATCH_VALUE | BD_WATCH_LOAD |
                                        BD_WATCH_REL_LIST | BD_WATCH_ATTR_LIST | BD_WATCH_INSERT_RELS |
                                        BD_WATCH_INSERT_ATTRS,
                                    symb_zones_rebuild, parts);
  static uint32_t drel[1];
  drel[0] = n.descript;
  bd_watch_parts added;
  added.relations = drel;
  g_watch_sequence = bd_watch_create(BD_WATCH_ADDED | BD_WATCH_COMMIT_PHASE | BD_WATCH_REL_LIST |
                                         BD_WATCH_INSERT_RELS,
                                     symb_descriptor_sequence_trigger, added);
  return 1;
}
