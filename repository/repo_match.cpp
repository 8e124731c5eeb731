// Match entries, the Selection stage, the orders of the entry table and
// the Transfer stage of the update engine.
#include "repository/repo_match.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/chr.h"
#include "base/err.h"
#include "db/schema_access.h"
#include "db/schema_lookup.h"
#include "framework/fw_cursor.h"
#include "framework/fw_progress.h"
#include "model/mod_class.h"
#include "repository/repo_search.h"
#include "repository/repo_update.h"

using namespace schema_col;

namespace {

// Both values are passed to tab_create for the entry table only. The pending table is created
// without them.
constexpr uint16_t ENTRIES_PER_CHUNK = 528;
constexpr uint16_t ENTRIES_GROWTH = 66;
constexpr uint16_t SHARE_LIMIT = 100;

// Holds the data bases to return to, not the one in use. It is shared by the whole module, so
// every push must be matched by one pop, in reverse order.
std::vector<uint32_t> g_db_stack;

// Occurrence 0 counts as not live whatever state is read for it, and only state 1 passes.
bool live(uint32_t occ) {
  bd_value o = bd_value_occ(occ);
  return occ && bd_occ_state(&o) == 1;
}

repo_attr_flag_entry *flags_of(uint32_t attr) { return repo_attr_flags(repo_attr_table, attr); }

// ---- Comparators of the four orders ------------------------------------------------------

int16_t memcmp4(uint32_t a, uint32_t b) {
  // Compares the four bytes as they lie in memory, not the numbers. On a little-endian machine 1
  // sorts after 256, since its first byte is 01 against 00. Sorting and searching both go through
  // this function, so the order only has to be consistent; don't replace one side with a numeric
  // compare.
  const int c = std::memcmp(&a, &b, 4);
  return int16_t(c < 0 ? -1 : c > 0 ? 1 : 0);
}
// The position of the concept leads and the source handle breaks ties, so one source occurrence
// may have several entries, one for each concept. match_add and resolve_links search with this
// same pair.
int16_t by_concept(const void *pa, const void *pb) {
  const auto *a = static_cast<const repo_match_entry *>(pa), *b = static_cast<const repo_match_entry *>(pb);
  if (a->concept_pos != b->concept_pos) return a->concept_pos < b->concept_pos ? -1 : 1;
  return memcmp4(a->source, b->source);
}
int16_t by_target(const void *pa, const void *pb) {
  return memcmp4(static_cast<const repo_match_entry *>(pa)->target, static_cast<const repo_match_entry *>(pb)->target);
}
int16_t by_source(const void *pa, const void *pb) {
  return memcmp4(static_cast<const repo_match_entry *>(pa)->source, static_cast<const repo_match_entry *>(pb)->source);
}

int16_t handle_text_compare(mm_handle a, mm_handle b);

// Deletions of one concept share a sequence number, and their printed text decides between them.
// Entries still at 0xFFFFFFFF have no place in the report: they sort last and compare equal
// without their texts being looked at.
int16_t by_report(const void *pa, const void *pb) {
  const auto *a = static_cast<const repo_match_entry *>(pa), *b = static_cast<const repo_match_entry *>(pb);
  if (a->sequence != b->sequence) return a->sequence < b->sequence ? -1 : 1;
  if (a->sequence == 0xFFFFFFFF) return 0;
  return handle_text_compare(a->extra, b->extra);
}

int16_t handle_text_compare(mm_handle a, mm_handle b) { return repo_handle_text_compare(a, b); }

// ---- Work on the table --------------------------------------------------------------------

void insert_at(repo_match_context *ctx, int32_t pos, const repo_match_entry &e) { tab_insert(ctx->entries, pos, &e, 1); }

// One pending step of the walk: the occurrence, the concept it was reached as, and whether it
// arrives inside the scope.
struct walk_item {
  uint32_t occ;
  repo_concept_entry *entry;
  bool selected;
};

// Adding an entry: 1 when the walk goes on from it.
int16_t match_add(repo_match_context *ctx, const walk_item &item) {
  // The first visit inserts the entry and a later one can only promote it. For example, an
  // occurrence first reached by a mandatory reference is stored without REPO_MF_IN_SCOPE and
  // returns 1; reached again as selected, it gains the flag and returns 1; a third visit returns
  // 0. So an entry is walked at most twice.
  repo_match_entry e;
  e.source = item.occ;
  e.concept_pos = item.entry->position;
  e.flags = REPO_MF_KEY_ONLY | (item.selected ? REPO_MF_IN_SCOPE : 0);
  int32_t at = 0;
  repo_match_entry found;
  if (!repo_match_search(ctx, &found, &at, REPO_KEY_SOURCE_CONCEPT, e.source, e.concept_pos)) {
    // The failed search left the insertion point in at, so the table stays in concept order
    // without a new sort.
    insert_at(ctx, at, e);
    return 1;
  }
  if (item.selected && !(found.flags & REPO_MF_IN_SCOPE)) {
    found.flags |= REPO_MF_IN_SCOPE;
    repo_match_put(ctx, at, found);
    return 1;
  }
  return 0;
}

// The concept of an occurrence reached through a link: the direction's
// destination, or for a role link the occurrence's own relation (the one
// its type names).
uint32_t reached_concept(uint32_t reached, uint32_t link) {
  if (const uint32_t dir = link ? sc32(link, ATTR::pmdir) : 0) return sc32(dir, DIR::pmcomp_dest);
  mm_handle h = reached;
  return reached ? bd_occ_relation(&h) : 0;
}

// Matches by name both the attribute and the relation that owns it, so a list of the same name on
// another relation is not caught.
bool is_project_udf_list(uint32_t attr) {
  return std::strcmp(sc_str(attr, ATTR::nom), "les_caracter_cplt") == 0 &&
         std::strcmp(sc_str(sc32(attr, ATTR::pmcomp), COMP::nom), "projet") == 0;
}

// The walk from one occurrence, on an explicit stack: a cyclic or deep
// composition neither loops (an entry is walked again only when it is
// promoted into the scope) nor grows the C++ stack.
void select_walk(repo_match_context *ctx, walk_item start) {
  std::vector<walk_item> stack{start};
  const uint32_t udf_concept = schema_relation_by_name("caracter_cplt");
  const uint32_t no_comp = udf_concept ? schema_relation_attr_by_name(udf_concept, "no_composante") : 0;
  while (!stack.empty()) {
    walk_item item = stack.back();
    stack.pop_back();
    // Tested before match_add: a concept not walked in this mode gets no entry, and nothing is
    // reached through it.
    if (!item.entry->options[ctx->mode].walked) continue;
    if (!match_add(ctx, item)) continue;
    progress_call(PROGRESS_STEP, 1);
    bd_value occ = bd_value_occ(item.occ);
    for (uint32_t a : sc_list(item.entry->comp, COMP::ppmattr)) {
      const repo_attr_flag_entry *f = flags_of(a);
      if (!f || !(f->flags & REPO_AF_SHARED_PLAIN)) continue;
      // The scope decides which flag word marks a descent link: flags when scope is 0, flags2
      // otherwise. A link that is neither a descent nor a mandatory reference is not followed.
      const bool descent = ctx->scope == 0 ? (f->flags & REPO_AF_DESCENT_ALL) != 0 : (f->flags2 & REPO_AF2_DESCENT_SELECTED) != 0;
      const bool mandatory = (f->flags2 & REPO_AF2_MANDATORY_REF) != 0;
      if (!descent && !mandatory) continue;
      const bool udf = is_project_udf_list(a);
      for (const bd_value &r : mod_links(&occ, a)) {
        if (r.null1 || !r.h1()) continue;
        // In this list only the elements whose no_composante value passes
        // repo_is_shared_occurrence are followed. If the schema lacks that attribute, no_comp is 0
        // and no element is filtered out.
        if (udf && no_comp) {
          bd_value n = bd_value{};
          bd_value o = r;
          bd_call_consulter(&o, no_comp, &n);
          if (!repo_is_shared_occurrence(&n)) continue;
        }
        const uint32_t comp = reached_concept(r.h1(), a);
        repo_concept_entry *e = repo_concept_lookup(ctx->concepts, comp, ctx->mode, &r);
        if (!e) continue;
        // Scope passes on only through descent links. An occurrence reached by a merely mandatory
        // reference gets an entry so that links to it can be resolved, but stays out of scope, and
        // so does what is reached from it unless another path selects it.
        stack.push_back({r.h1(), e, item.selected && descent});
      }
    }
  }
}

}  // namespace

// ---- Bit sets --------------------------------------------------------------------------------

void repo_bits_clear(uint8_t *bits) { std::memset(bits, 0, 6); }
void repo_bits_fill(uint8_t *bits) { std::memset(bits, 0xFF, 6); }
// Tells apply_entries whether a twin has anything to write at all.
int16_t repo_bits_any(const uint8_t *bits) {
  for (int i = 0; i < 6; ++i)
    if (bits[i]) return 1;
  return 0;
}
// The set is 6 bytes, 48 bits, lowest bit first. Bit k stands for the attribute whose value_index
// is k + 1, because slot 0 holds the occurrence itself. For k = 13 the byte is 13 / 8 = 1 and the
// mask is 1 << 5. A k of 48 or more is ignored.
void repo_bits_set(uint8_t *bits, unsigned k) {
  if (k < 48) bits[k / 8] |= uint8_t(1u << (k % 8));
}
void repo_bits_reset(uint8_t *bits, unsigned k) {
  if (k < 48) bits[k / 8] &= uint8_t(~(1u << (k % 8)));
}
// A k outside the 48 bits reads as not set, which matches repo_bits_set ignoring it.
int16_t repo_bits_test(const uint8_t *bits, unsigned k) { return k < 48 && (bits[k / 8] & (1u << (k % 8))) ? 1 : 0; }

// ---- The data base stack ------------------------------------------------------------------------

uint32_t repo_db_push(uint32_t instance) {
  // The current data base is saved even when no switch is needed, so the matching pop is right in
  // both cases. An instance of 0 means staying where we are. The result is the data base current
  // after the call.
  const uint32_t current = bd_db_current();
  g_db_stack.push_back(current);
  if (instance && instance != current) bd_db_select(instance);
  return bd_db_current();
}

void repo_db_pop() {
  // A pop on an empty stack does nothing. A saved 0 means that no data base was current, and then
  // the selection is left as it is.
  if (g_db_stack.empty()) return;
  const uint32_t previous = g_db_stack.back();
  g_db_stack.pop_back();
  if (previous && previous != bd_db_current()) bd_db_select(previous);
}

// repo_apply notes this depth and pops back to it after a protected block, which removes pushes
// that an error left behind.
uint32_t repo_db_depth() { return uint32_t(g_db_stack.size()); }

// ---- Values ------------------------------------------------------------------------------------

uint32_t repo_linked_concept(uint32_t occurrence, uint32_t link, uint32_t instance) {
  // A link with a direction names its destination concept in the schema, so neither the occurrence
  // nor the instance is looked at. Without a link the answer is the occurrence's own relation.
  // Only a link without a direction has to be read, in the instance's data base; a null link gives
  // 0.
  if (const uint32_t dir = link ? sc32(link, ATTR::pmdir) : 0) return sc32(dir, DIR::pmcomp_dest);
  if (!occurrence) return 0;
  if (!link) return reached_concept(occurrence, 0);
  bd_value r;
  repo_in_db(instance, [&] {
    bd_value o = bd_value_occ(occurrence);
    r = mod_link(&o, link);
  });
  return r.null1 ? 0 : reached_concept(r.h1(), 0);
}

void repo_concept_read(const repo_concept_entry *entry, uint32_t occurrence, repo_values *out) {
  // Slot 0 is reserved for the occurrence, which is why a value_index of 0 means that an attribute
  // has no slot. Attributes with a constant are not read, since write_from takes their value from
  // the flag entry.
  out->slot[0] = bd_value_occ(occurrence);
  bd_value occ = bd_value_occ(occurrence);
  for (uint32_t a : sc_list(entry->comp, COMP::ppmattr)) {
    const repo_attr_flag_entry *f = flags_of(a);
    if (!f || !(f->flags & REPO_AF_TRANSFER) || !f->value_index || f->value_index >= REPO_SLOTS || f->has_constant)
      continue;
    bd_value &slot = out->slot[f->value_index];
    slot = bd_value{};
    if (f->flags & REPO_AF_LINK) {
      slot = mod_link(&occ, a);
      // A null link is stored as occurrence 0, the same form resolve_links uses when it empties a
      // link.
      if (slot.null1) slot = bd_value_occ(0);
    } else {
      bd_value o = occ;
      bd_call_consulter(&o, a, &slot);
      slot.change = 0;
      slot.null2 = 1;
    }
  }
}

namespace {

// Writes the attributes carrying one of the bits from the record (an
// out-of-line value takes its own reference, which the write uses up).
void write_from(const repo_concept_entry *entry, uint32_t occurrence, repo_values *values, uint16_t bit) {
  bd_value occ = bd_value_occ(occurrence);
  for (uint32_t a : sc_list(entry->comp, COMP::ppmattr)) {
    const repo_attr_flag_entry *f = flags_of(a);
    if (!f || !(f->flags & REPO_AF_TRANSFER) || !(f->flags & bit) || !f->value_index || f->value_index >= REPO_SLOTS)
      continue;
    // This is a copy, so filling in the domain below leaves the record's slot unchanged. A
    // constant takes precedence over whatever the slot holds.
    bd_value v = f->has_constant ? f->constant : values->slot[f->value_index];
    if (!v.domain) v.domain = sc32(a, ATTR::pmtype);
    if (f->flags & REPO_AF_OUT_OF_LINE) bd_value_unshare(&v, SHARE_LIMIT);
    bd_value o = occ;
    bd_call_modifier(&o, a, &v);
  }
}

}  // namespace

uint32_t repo_concept_add(const repo_concept_entry *entry, repo_values *values) {
  bd_value occ;
  // The occurrence must exist before its attributes can be written. From then on only attributes
  // carrying REPO_AF_WRITE_ADD are set; the others keep what bd_call_ajouter gave them.
  bd_call_ajouter(&occ, entry->comp);
  write_from(entry, occ.h1(), values, REPO_AF_WRITE_ADD);
  return occ.h1();
}

void repo_concept_modify(const repo_concept_entry *entry, uint32_t occurrence, repo_values *values) {
  write_from(entry, occurrence, values, REPO_AF_WRITE_MODIFY);
}

// ---- The context and its table ----------------------------------------------------------------

void repo_match_init(repo_match_context *ctx, repo_concept_table *concepts) {
  *ctx = repo_match_context();
  // The reset above drops the table handles without destroying them, so a context already in use
  // must go through repo_match_release first. The index of each comparator below is the order
  // number that repo_match_order receives.
  ctx->concepts = concepts;
  ctx->comparators[0] = by_concept;
  ctx->comparators[1] = by_target;
  ctx->comparators[2] = by_report;
  ctx->comparators[3] = by_source;
}

int32_t repo_match_count(const repo_match_context *ctx) { return ctx->entries ? tab_count(ctx->entries) : 0; }

// Returns a copy. Changes to it reach the table only through repo_match_put, and the index is good
// only until the next insertion or sort.
repo_match_entry repo_match_at(const repo_match_context *ctx, int32_t index) {
  repo_match_entry e;
  tab_read(ctx->entries, index, &e, 1);
  return e;
}

// Writes in place and does not move the entry. Changing a field that the current order sorts on
// would mislead later binary searches until the table is sorted again.
void repo_match_put(repo_match_context *ctx, int32_t index, const repo_match_entry &entry) {
  tab_write(ctx->entries, index, &entry, 1);
}

// The table must already be in the order that belongs to kind, because this is a binary search and
// nothing here checks ctx->order. The position is handed back on a miss too, and callers insert
// there. On a miss out is left untouched, and without a table the position is 0.
int16_t repo_match_search(repo_match_context *ctx, repo_match_entry *out, int32_t *index, int16_t kind, uint32_t key,
                          uint8_t concept_pos) {
  repo_match_entry probe;
  tab_compare cmp = nullptr;
  switch (kind) {
    case REPO_KEY_SOURCE_CONCEPT:
      probe.source = key;
      probe.concept_pos = concept_pos;
      cmp = by_concept;
      break;
    case REPO_KEY_TARGET:
      probe.target = key;
      cmp = by_target;
      break;
    default:
      probe.source = key;
      cmp = by_source;
      break;
  }
  int32_t at = 0;
  const bool found = ctx->entries && tab_bsearch(ctx->entries, &probe, cmp, &at);
  if (index) *index = at;
  if (found && out) tab_read(ctx->entries, at, out, 1);
  return found ? 1 : 0;
}

void repo_match_order(repo_match_context *ctx, uint16_t order) {
  if (order > 3 || ctx->order == order) return;
  // Numbering has to come first, since by_report compares the sequences it assigns. It leaves the
  // table in source order, and the sort below then puts it in report order.
  if (order == REPO_ORDER_REPORT) repo_report_sequences(ctx);
  if (ctx->entries) tab_sort(ctx->entries, ctx->comparators[order]);
  ctx->order = order;
}

// ---- Selection -------------------------------------------------------------------------------

void repo_select(repo_match_context *ctx, uint32_t source, const repo_run_options *options, uint8_t update) {
  ctx->mode = options->mode;
  ctx->update = update;
  ctx->source = source;
  // The table is built in concept order from the first insertion, because match_add searches and
  // inserts by concept and source.
  ctx->order = REPO_ORDER_CONCEPT;
  ctx->project_index = -1;
  if (!ctx->pending) tab_create(&ctx->pending, 0, sizeof(repo_pending_entry));
  if (!ctx->entries) tab_create(&ctx->entries, 0, sizeof(repo_match_entry), ENTRIES_PER_CHUNK, ENTRIES_GROWTH);
  progress_call(PROGRESS_BEGIN, repo_shared_occurrence_count(ctx->concepts, source), 1);
  repo_db_push(source);
  struct pop_guard {
    ~pop_guard() { repo_db_pop(); }
  } guard;
  bd_value project;
  repo_read_project(source, &project);
  // Without a project in the source this is 0 and nothing is selected.
  ctx->source_project = project.null1 ? 0 : project.h1();
  repo_concept_entry *project_entry = repo_concept_at(ctx->concepts, ctx->concepts->project_index);
  if (ctx->source_project && project_entry) {
    if (ctx->scope == 1) {
      // In a partial run the project gets its entry first, already in scope, but is not walked.
      // When a walk from a selected occurrence later arrives at the project, match_add returns 0
      // and the walk stops there instead of spreading over the whole project.
      match_add(ctx, {ctx->source_project, project_entry, true});
      const int32_t n = ctx->selection ? tab_count(ctx->selection) : 0;
      for (int32_t i = 0; i < n; ++i) {
        uint32_t occ = 0;
        tab_read(ctx->selection, i, &occ, 1);
        // The selection holds bare handles, so an occurrence that is no longer live is passed
        // over.
        if (!live(occ)) continue;
        bd_value o = bd_value_occ(occ);
        repo_concept_entry *e = repo_concept_lookup(ctx->concepts, repo_linked_concept(occ, 0, source), ctx->mode, &o);
        if (e && e->options[ctx->mode].walked) select_walk(ctx, {occ, e, true});
      }
    } else {
      select_walk(ctx, {ctx->source_project, project_entry, true});
    }
  }
  progress_call(PROGRESS_END);
}

// ---- Report order ------------------------------------------------------------------------------

namespace {

// The occurrences of a reported concept in the order of its path from the
// project: the climb through the parent link of its semantic identifier
// (for sous_struct its own node) up to the project, then down the
// inverse lists; a level without a parent link starts from a scan of its
// relation.
std::vector<uint32_t> report_order_occurrences(repo_match_context *ctx, const repo_concept_entry *entry) {
  struct step {
    uint32_t comp;
    uint32_t down;  // the parent's list attribute reaching comp (0: scan comp)
  };
  std::vector<step> path;
  uint32_t comp = entry->comp;
  const uint32_t project = schema_relation_by_name("projet");
  // The limit of 16 levels ends the climb even if the parent links form a cycle.
  for (int guard = 0; comp && comp != project && guard < 16; ++guard) {
    const repo_concept_entry *e = repo_concept_variant(ctx->concepts, comp, -1);
    const repo_key_descriptor *d = e ? e->semantic_id : nullptr;
    const uint32_t tri = d ? sc32(d->coll, COLL::pmdir_tri) : 0;
    uint32_t up = tri ? sc32(tri, DIR::pmattr) : 0;
    if (up && std::strcmp(sc_str(up, ATTR::nom), "le_noeud_struct_pere") == 0)
      up = schema_relation_attr_by_name(comp, "le_noeud_struct");
    const uint32_t dir = up ? sc32(up, ATTR::pmdir) : 0;
    const uint32_t back = dir ? sc32(dir, DIR::pmdir_dest) : 0;
    const uint32_t down = back ? sc32(back, DIR::pmattr) : 0;
    // The path runs from the reported concept upwards. For a concept A under B under the project
    // it is [A, B], where A's down is B's list of A and B's down is the project's list of B. A
    // down of 0 means no inverse list was found, and the climb ends.
    path.push_back({comp, down});
    if (!down) break;
    comp = sc32(dir, DIR::pmcomp_dest);
  }
  std::vector<uint32_t> level;
  size_t first = path.size();
  // With a complete path the descent starts at the project and takes every step. Otherwise the
  // live occurrences of the topmost relation form the first level, and its step is left out
  // because it is already done. For the project's own concept the path is empty and so is the
  // result.
  if (!path.empty() && path.back().down && ctx->source_project) {
    level.push_back(ctx->source_project);
  } else if (!path.empty()) {
    mm_handle occs = bd_rel_area ? *bd_rel_occ_table(path.back().comp) : 0;
    for (int32_t i = 0, n = occs ? tab_count(occs) : 0; i < n; ++i) {
      mm_handle h = 0;
      tab_read(occs, i, &h, 1);
      if (live(h)) level.push_back(h);
    }
    first = path.size() - 1;
  }
  // Goes from the topmost step down to index 0, replacing a level by its children in list order.
  // With [A, B] the project gives the Bs, then each B gives its As, so the As come out grouped by
  // parent.
  for (size_t k = first; k-- > 0;) {
    std::vector<uint32_t> next;
    for (uint32_t occ : level) {
      bd_value o = bd_value_occ(occ);
      for (const bd_value &r : mod_links(&o, path[k].down))
        if (!r.null1 && r.h1()) next.push_back(r.h1());
    }
    level.swap(next);
  }
  return level;
}

}  // namespace

void repo_report_sequences(repo_match_context *ctx) {
  repo_concept_table *t = ctx->concepts;
  // Both marks are rebuilt from nothing, so numbers from an earlier report order don't survive.
  // Only entries other than deletions make a concept count as having source entries.
  for (repo_concept_entry &e : t->entries) e.has_source_entries = 0;
  const int32_t n = repo_match_count(ctx);
  for (int32_t i = 0; i < n; ++i) {
    repo_match_entry m = repo_match_at(ctx, i);
    if (m.kind != REPO_KIND_DELETE)
      if (repo_concept_entry *c = repo_concept_at(t, m.concept_pos)) c->has_source_entries = 1;
    m.sequence = 0xFFFFFFFF;
    repo_match_put(ctx, i, m);
  }
  // The lookups by REPO_KEY_SOURCE below need this order. The writes that follow change only the
  // sequence, so it holds until the end.
  if (ctx->entries) tab_sort(ctx->entries, by_source);
  ctx->order = REPO_ORDER_SOURCE;
  // The concepts in the order of their names.
  std::vector<repo_concept_entry *> names;
  for (repo_concept_entry &e : t->entries) names.push_back(&e);
  auto name_of = [](const repo_concept_entry *e) {
    char buf[128];
    repo_concept_name(e, buf, sizeof buf);
    return std::string(buf);
  };
  std::vector<std::string> texts;
  for (repo_concept_entry *e : names) texts.push_back(name_of(e));
  std::vector<size_t> order(names.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  // Sorts indices, so the names are built once rather than at each comparison. Being stable, it
  // keeps concepts with equal names in table order.
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    return val_collate_compare(texts[a].c_str(), texts[b].c_str(), TXT_FOLD_LOWER, 0) < 0;
  });
  uint32_t counter = 0;
  repo_db_push(ctx->source);
  struct pop_guard {
    ~pop_guard() { repo_db_pop(); }
  } guard;
  for (size_t pos = 0; pos < order.size(); ++pos) {
    repo_concept_entry *e = names[order[pos]];
    // Set before the test below, because a concept that has nothing but deletions still needs its
    // position for the last loop.
    e->name_position = uint8_t(pos);
    if (!e->has_source_entries || !e->reported) continue;
    for (uint32_t occ : report_order_occurrences(ctx, e)) {
      repo_match_entry m;
      int32_t at = 0;
      if (!repo_match_search(ctx, &m, &at, REPO_KEY_SOURCE, occ, 0)) continue;
      // Entries of one source occurrence are few: the one of this concept.
      for (int32_t i = at; i < n; ++i) {
        repo_match_entry x = repo_match_at(ctx, i);
        if (x.source != occ) break;
        // An entry that already has a number keeps it, so an occurrence reached twice along the
        // path stays at its first place.
        if (x.concept_pos != e->position || x.kind == REPO_KIND_DELETE || x.sequence != 0xFFFFFFFF) continue;
        x.sequence = counter++;
        repo_match_put(ctx, i, x);
      }
    }
  }
  for (int32_t i = 0; i < n; ++i) {
    repo_match_entry m = repo_match_at(ctx, i);
    if (m.kind != REPO_KIND_DELETE) continue;
    const repo_concept_entry *c = repo_concept_at(t, m.concept_pos);
    if (!c || !c->reported) continue;
    // The counter now equals how many numbers were given out, so each deletion lands behind them
    // all, grouped by concept name. With 12 numbers used (0 to 11), a concept at name position 3
    // gives its deletions 12 + 3 = 15.
    m.sequence = c->name_position + counter;
    repo_match_put(ctx, i, m);
  }
}

// ---- Pending deletions ------------------------------------------------------------------------

void repo_pending_add(repo_match_context *ctx, uint32_t occurrence, repo_concept_entry *concept_entry) {
  if (!ctx->pending) tab_create(&ctx->pending, 0, sizeof(repo_pending_entry));
  // Only noted here; the entry itself is made by repo_pending_flush. The concept pointer is kept
  // until then, so the concept table must not move its entries in between.
  repo_pending_entry p{occurrence, concept_entry};
  tab_insert(ctx->pending, -1, &p, 1);
}

void repo_pending_flush(repo_match_context *ctx, uint32_t target, bd_print_ctx *print_context) {
  if (!ctx->pending || tab_count(ctx->pending) == 0) return;
  const uint16_t previous = ctx->order;
  // The search and the insertion below both work by target. The caller's order is put back at the
  // end.
  repo_match_order(ctx, REPO_ORDER_TARGET);
  repo_db_push(target);
  struct pop_guard {
    ~pop_guard() { repo_db_pop(); }
  } guard;
  const int32_t n = tab_count(ctx->pending);
  for (int32_t i = 0; i < n; ++i) {
    repo_pending_entry p;
    tab_read(ctx->pending, i, &p, 1);
    repo_match_entry e;
    e.source = e.target = p.occurrence;
    e.kind = REPO_KIND_DELETE;
    e.concept_pos = p.concept_entry->position;
    // The deletion is always listed, but REPO_MF_DELETE, without which apply_entries destroys
    // nothing, is set only if the concept allows removal in this mode.
    e.flags = REPO_MF_IN_SCOPE | REPO_MF_KEY_ONLY | (p.concept_entry->options[ctx->mode].remove ? REPO_MF_DELETE : 0);
    int32_t at = 0;
    // An occurrence that is already the target of an entry is not deleted, and one noted twice
    // gets a single entry. The test precedes the printing, so no text is made that no entry would
    // hold.
    if (repo_match_search(ctx, nullptr, &at, REPO_KEY_TARGET, e.target, 0)) continue;
    e.extra = repo_print_occurrence(print_context, p.occurrence);
    insert_at(ctx, at, e);
  }
  tab_destroy(ctx->pending);
  ctx->pending = 0;
  tab_create(&ctx->pending, 0, sizeof(repo_pending_entry));
  repo_match_order(ctx, previous);
}

mm_handle repo_print_occurrence(bd_print_ctx *print_context, uint32_t occurrence) {
  bd_value occ = bd_value_occ(occurrence);
  // With no context from the caller, one is made for this single print. The returned text ends up
  // in an entry's extra, and repo_match_release frees it there.
  if (print_context) return bd_print_value(print_context, &occ, 0);
  const uint32_t listed[1] = {schema_relation_by_name("projet")};
  bd_print_ctx *own = nullptr;
  bd_print_ctx_new(&own, 0, 1, 1, listed);
  mm_handle text = 0;
  // Protected so that the private print context is freed on an error too; the error is then raised
  // again.
  const err_code code = err_protect([&] { text = bd_print_value(own, &occ, 0); });
  bd_print_ctx_free(own);
  if (code) err_raise(code);
  return text;
}

uint32_t repo_key_attr(uint32_t comp) { return comp ? sc32(comp, COMP::pmcle) : 0; }

// ---- Transfer ---------------------------------------------------------------------------------

namespace {

bool mandatory_link(uint32_t attr) {
  // A link is mandatory when either its direction or its role has a nonzero minimum.
  const uint32_t dir = sc32(attr, ATTR::pmdir);
  if (dir && sc16(dir, DIR::card_min) != 0) return true;
  const uint32_t role = sc32(attr, ATTR::pmcoll_dir_role);
  return role && sc16(role, COLL_DIR::min) != 0;
}

// Resolving the links of the record read from the source: each written
// link takes the twin of its occurrence, or NULL; 0 when a mandatory one
// has no twin (reason 9).
int16_t resolve_links(repo_search_cursor *c, bool addition) {
  repo_match_context *ctx = c->context;
  repo_match_entry &m = *c->entry;
  // Key values follow the links only in an updating run that has keys_follow set.
  const bool keys = ctx->update && c->options->keys_follow;
  for (uint32_t a : sc_list(c->concept_entry->comp, COMP::ppmattr)) {
    const repo_attr_flag_entry *f = flags_of(a);
    if (!f || !(f->flags & REPO_AF_LINK) || !f->value_index || f->value_index >= REPO_SLOTS) continue;
    if (!(f->flags & REPO_AF_TRANSFER)) continue;
    if (!(f->flags & (addition ? REPO_AF_WRITE_ADD : REPO_AF_WRITE_MODIFY))) continue;
    bd_value &slot = c->values->slot[f->value_index];
    // A link that is null in the source has nothing to resolve and is written as it is.
    if (slot.null1 || !slot.h1()) continue;
    const uint32_t mirror = sc32(a, ATTR::pm_cle);
    const repo_attr_flag_entry *mf = mirror ? flags_of(mirror) : nullptr;
    bd_value *mirror_slot = mf && mf->value_index && mf->value_index < REPO_SLOTS ? &c->values->slot[mf->value_index] : nullptr;
    const uint32_t linked = slot.h1();
    repo_concept_entry *le = nullptr;
    // The linked occurrence still belongs to the source, so its concept is looked up with the
    // source data base current.
    repo_in_db(c->source, [&] { le = repo_concept_lookup(ctx->concepts, reached_concept(linked, a), ctx->mode, &slot); });
    repo_match_entry other;
    // Needs the table in concept order, which apply_entries relies on but doesn't establish
    // itself.
    const bool found = le && repo_match_search(ctx, &other, nullptr, REPO_KEY_SOURCE_CONCEPT, linked, le->position);
    // A twin counts only once it exists in the target and is marked done. An addition therefore
    // becomes reachable after its own turn in apply_entries, so the order of the entries decides
    // which links can be resolved.
    if (found && (other.flags & REPO_MF_DONE) && other.target) {
      slot = bd_value_occ(other.target);
      if (keys && mirror_slot) {
        // The mirror attribute holds the key of the linked occurrence, so it gets the key read
        // from the target twin rather than the one copied from the source.
        bd_value t = bd_value_occ(other.target), key;
        if (const uint32_t ka = repo_key_attr(reached_concept(other.target, 0))) bd_call_consulter(&t, ka, &key);
        key.change = 0;
        key.null2 = 1;
        *mirror_slot = key;
      }
      continue;
    }
    if (mandatory_link(a)) {
      m.reason = REPO_REASON_NOT_ADDED;
      m.flags &= uint16_t(~REPO_MF_DONE);
      return 0;
    }
    slot = bd_value_occ(0);
    if (mirror_slot) {
      mirror_slot->null1 = 1;
      mirror_slot->set_h1(0);
    }
    // If the target's link is already null, writing NULL changes nothing, and its bit leaves the
    // changed set. An attribute with value_index 5 has bit 4.
    if (!addition && m.target) {
      bd_value t = bd_value_occ(m.target);
      const bool none = mod_link(&t, a).null1;
      if (none) repo_bits_reset(m.changed, f->value_index - 1u);
    }
  }
  m.flags |= REPO_MF_DONE;
  return 1;
}

void apply_entries(repo_match_context *ctx, uint32_t target, const repo_run_options *options, repo_values *values) {
  const int32_t n = repo_match_count(ctx);
  const uint32_t own_record = schema_relation_by_name("repres_zelmor");
  for (int32_t i = 0; i < n; ++i) {
    repo_match_entry m = repo_match_at(ctx, i);
    if (m.kind == REPO_KIND_DELETE) continue;
    progress_call(PROGRESS_STEP, 1);
    repo_concept_entry *e = repo_concept_at(ctx->concepts, m.concept_pos);
    repo_search_cursor c{&m, e, target, ctx->source, ctx, options, values, nullptr};
    const bool clean = !m.conflicts && !m.reason && (m.flags & REPO_MF_IN_SCOPE);
    if (m.kind == REPO_KIND_ADD) {
      m.flags &= uint16_t(~REPO_MF_DONE);
      if (clean && (m.flags & REPO_MF_ADD)) {
        repo_read_source(&c);
        if (resolve_links(&c, true)) {
          // Overrides the value read from the source, so it has to come after repo_read_source and
          // before the record is written.
          if (ctx->mode == 0 && e->comp == own_record) {
            const uint32_t flag = schema_relation_attr_by_name(own_record, "est_diagramme");
            if (const repo_attr_flag_entry *f = flags_of(flag); f && f->value_index)
              values->slot[f->value_index] = bd_std_values.bool_false;
          }
          m.target = repo_concept_add(e, values);
          m.flags |= REPO_MF_DONE;
        }
      }
    } else if (m.kind == REPO_KIND_TWIN) {
      if (clean && (m.flags & REPO_MF_MODIFY) && repo_bits_any(m.changed)) {
        repo_read_source(&c);
        const bool project = int32_t(i) == ctx->project_index || e->position == ctx->concepts->project_index;
        if (project) m.flags |= REPO_MF_DONE;
        if (project || resolve_links(&c, false)) repo_concept_modify(e, m.target, values);
      } else {
        // A twin with nothing to write still exists in the target, so it is marked done and links
        // from other entries can resolve to it.
        m.flags |= REPO_MF_DONE;
      }
    }
    // Written back before the next entry's turn, because resolve_links finds targets and
    // REPO_MF_DONE through the table, not through this copy.
    repo_match_put(ctx, i, m);
  }
  // Deletions wait for a second pass, after the additions and modifications are written. Each one
  // counts as a progress step even if REPO_MF_DELETE is missing and nothing is destroyed.
  for (int32_t i = 0; i < n; ++i) {
    repo_match_entry m = repo_match_at(ctx, i);
    if (m.kind != REPO_KIND_DELETE) continue;
    progress_call(PROGRESS_STEP, 1);
    if (!(m.flags & REPO_MF_DELETE)) continue;
    bd_value occ = bd_value_occ(m.target);
    if (bd_occ_state(&occ) != 0 && bd_occ_state(&occ) != 2) bd_call_detruire(&occ);
  }
}

// The commit's repair of duplicate keys: a key with a sequence component is
// repaired by emptying that component; otherwise the occurrence's entry
// gets the conflict of that key and its changes are reverted. Any other
// violation stops the commit with 4887.
void commit_duplicate_check(void *arg) {
  auto *ctx = static_cast<repo_match_context *>(arg);
  std::vector<bd_violation> list;
  for (int32_t i = 0, n = bd_violation_count(); i < n; ++i) list.push_back(bd_violation_at(i));
  std::stable_sort(list.begin(), list.end(), [](const bd_violation &a, const bd_violation &b) { return a.occ.h1() < b.occ.h1(); });
  bool fixed = false;
  const uint16_t order = ctx->order;
  // Violations name target occurrences, so entries are found by target. The previous order is
  // restored before returning.
  repo_match_order(ctx, REPO_ORDER_TARGET);
  for (const bd_violation &v : list) {
    if (v.code != BD_VIOL_DUPLICATE) err_raise(REPO_ERR_COMMIT_CHECK);
    bd_value occ = v.occ;
    repo_match_entry m;
    int32_t at = 0;
    const bool has_entry = repo_match_search(ctx, &m, &at, REPO_KEY_TARGET, occ.h1(), 0);
    repo_concept_entry *e = has_entry ? repo_concept_at(ctx->concepts, m.concept_pos) : nullptr;
    repo_key_descriptor *d = nullptr;
    uint32_t number = 0;
    const bool described = e && repo_find_key_descriptor(e, v.key, &number, &d);
    if (described && d->sequence && bd_occ_state(&occ) == 1) {
      bd_value old = bd_value{};
      bd_call_consulter(&occ, d->sequence, &old);
      // A sequence that is already null can't be repaired by emptying it, so the case falls
      // through to the conflict and the revert. That also ends the repeated checks, as one
      // component is emptied only once.
      if (!old.null1) {
        bd_value none = bd_value_null(sc32(d->sequence, ATTR::pmtype));
        bd_call_modifier(&occ, d->sequence, &none);
        fixed = true;
        continue;
      }
    }
    if (has_entry) {
      if (described) repo_add_conflict(&m, number);
      repo_match_put(ctx, at, m);
    }
    if (bd_occ_state(&occ) != 0) bd_occ_revert(&occ);
  }
  bd_violations_clear();
  repo_match_order(ctx, order);
  // Emptying a component changes the data again, so the check is registered for another pass.
  // Reverts alone don't ask for one.
  if (fixed) {
    bd_deferred_callback = commit_duplicate_check;
    bd_deferred_arg = ctx;
  }
}

// The change log of the committed transaction: each entry's changed set
// becomes what the log shows; a change no entry names becomes an extra
// entry.
void check_log(repo_match_context *ctx, uint32_t target) {
  repo_db_push(target);
  struct pop_guard {
    ~pop_guard() { repo_db_pop(); }
  } guard;
  bd_link_update_off();
  repo_match_order(ctx, REPO_ORDER_TARGET);
  std::vector<repo_match_entry> extra;
  bd_log_walk_state *w = bd_log_walk_begin();
  struct walk_guard {
    ~walk_guard() { bd_log_walk_end(); }
  } wg;
  while (bd_log_walk_next()) {
    const uint32_t occ = w->occurrence.h1();
    const uint16_t status = w->status;
    uint8_t changed[6] = {};
    // Collects only plain transferred attributes that have a slot. Links are left out, so a change
    // to nothing but a link gives an empty set.
    auto take = [&](uint32_t attr) {
      const repo_attr_flag_entry *f = flags_of(attr);
      if (f && (f->flags & REPO_AF_SHARED_PLAIN) && (f->flags & REPO_AF_TRANSFER) && !(f->flags & REPO_AF_LINK) &&
          f->value_index)
        repo_bits_set(changed, f->value_index - 1u);
    };
    // An added occurrence counts all its qualifying attributes as changed, a modified one only
    // those the log names, and a destroyed one none.
    if (status == BD_AJOUTER) {
      for (uint32_t a : sc_list(w->relation, COMP::ppmattr)) take(a);
    } else if (status == BD_MODIFIER) {
      bd_log_attrs_begin();
      while (bd_log_attrs_next()) take(w->attribute);
      bd_log_attrs_end();
    }
    repo_match_entry m;
    int32_t at = 0;
    if (repo_match_search(ctx, &m, &at, REPO_KEY_TARGET, occ, 0)) {
      // mark_unchanged reads this flag: an entry that never turns up in the log had no effect on
      // the target.
      m.flags |= REPO_MF_SEEN;
      std::memcpy(m.changed, changed, 6);
      repo_match_put(ctx, at, m);
      continue;
    }
    if (status == BD_DETRUIRE) continue;
    bd_value o = w->occurrence;
    repo_concept_entry *e = repo_concept_lookup(ctx->concepts, w->relation, ctx->mode, &o);
    if (!e) continue;
    repo_match_entry x;
    x.concept_pos = e->position;
    x.kind = status == BD_AJOUTER ? REPO_KIND_ADD : status == BD_MODIFIER ? REPO_KIND_TWIN : REPO_KIND_REJECTED;
    x.flags = 0x7F;
    x.target = occ;
    std::memcpy(x.changed, changed, 6);
    extra.push_back(x);
  }
  // Added in one go after the walk, so the searches by target during it work on a sorted table.
  // The new entries break that order, and REPO_ORDER_NONE makes the next repo_match_order really
  // sort.
  if (!extra.empty()) tab_insert(ctx->entries, -1, extra.data(), int32_t(extra.size()));
  ctx->order = REPO_ORDER_NONE;
}

// Entries that should have changed something and did not get their
// reason.
void mark_unchanged(repo_match_context *ctx, uint32_t target, const repo_run_options *options, repo_values *values) {
  repo_db_push(target);
  struct pop_guard {
    ~pop_guard() { repo_db_pop(); }
  } guard;
  repo_match_order(ctx, REPO_ORDER_CONCEPT);
  for (int32_t i = 0, n = repo_match_count(ctx); i < n; ++i) {
    repo_match_entry m = repo_match_at(ctx, i);
    // Entries out of scope, seen in the log, or already explained by a conflict or a reason need
    // nothing more.
    if (!(m.flags & REPO_MF_IN_SCOPE) || (m.flags & REPO_MF_SEEN) || m.conflicts || m.reason) continue;
    repo_search_cursor c{&m, repo_concept_at(ctx->concepts, m.concept_pos), target, ctx->source, ctx, options, values, nullptr};
    if (!c.concept_entry) continue;
    // The cursor points at m, so the flags tested below are those in place after this call.
    if (m.kind != REPO_KIND_DELETE && m.source) repo_entry_enablings(&c);
    if (m.kind == REPO_KIND_TWIN && (m.flags & REPO_MF_MODIFY)) m.reason = REPO_REASON_NOT_MODIFIED;
    else if (m.kind == REPO_KIND_ADD && (m.flags & REPO_MF_ADD)) m.reason = REPO_REASON_NOT_ADDED;
    else if (m.kind == REPO_KIND_DELETE && (m.flags & REPO_MF_DELETE)) m.reason = REPO_REASON_NOT_DELETED;
    repo_match_put(ctx, i, m);
  }
}

}  // namespace

void repo_apply(repo_match_context *ctx, uint32_t target, repo_run_options *options) {
  repo_db_push(target);
  // Popped on every way out: the progress calls raise the user's Cancel.
  struct pop_guard {
    ~pop_guard() { repo_db_pop(); }
  } guard;
  // Taken after the push above, so unwinding to this depth leaves the target's own push for
  // pop_guard.
  const uint32_t depth = repo_db_depth();
  progress_call(PROGRESS_BEGIN, repo_match_count(ctx), repo_step_granularity(uint32_t(repo_match_count(ctx))));
  auto values = std::make_unique<repo_values>();
  // The transaction on the target: an error before its commit rolls it
  // back whatever data base was current when it was raised.
  err_code code = err_protect([&] {
    // The duplicate check is registered after the entries are written and before the transaction
    // ends, so it meets the complete set of changes.
    bd_tx_begin();
    apply_entries(ctx, target, options, values.get());
    bd_deferred_callback = commit_duplicate_check;
    bd_deferred_arg = ctx;
    bd_tx_end();
  });
  while (repo_db_depth() > depth) repo_db_pop();
  if (code) {
    if (bd_db_current() != target) bd_db_select(target);
    // Withdraws the callback only if it is registered for this context; otherwise it would stay
    // behind with a pointer to a run that has failed.
    if (bd_deferred_arg == ctx) {
      bd_deferred_callback = nullptr;
      bd_deferred_arg = nullptr;
    }
    bd_call_event(BD_HOOK_ROLLBACK);
    err_raise(code);
  }
  // From here on a failure can no longer be rolled back. The flag tells the caller that the target
  // holds committed changes, which repo_undo_target can take back.
  options->target_committed = 1;
  code = err_protect([&] {
    check_log(ctx, target);
    mark_unchanged(ctx, target, options, values.get());
    // An empty log means there is nothing to undo, so the flag is cleared. In a run that is not an
    // update, the commit served only to learn the real effects, and it is undone once the log has
    // been read.
    if (bd_log_is_empty()) options->target_committed = 0;
    else if (!ctx->update) repo_undo_target(options, target);
  });
  while (repo_db_depth() > depth) repo_db_pop();
  if (code) err_raise(code);
  progress_call(PROGRESS_END);
}

void repo_undo_target(repo_run_options *options, uint32_t target) {
  // Does nothing unless a commit is outstanding. The flag is cleared after the undo, so a second
  // call has no effect, while an error during the undo leaves it set.
  if (!options->target_committed) return;
  repo_in_db(target, [] { bd_call_event(BD_HOOK_UNDO); });
  options->target_committed = 0;
}

void repo_match_release(repo_match_context *ctx) {
  // The texts go first, since their handles are reachable only through the entry table. Afterwards
  // the table handles are 0, so a second call finds nothing to free.
  for (int32_t i = 0, n = repo_match_count(ctx); i < n; ++i) {
    repo_match_entry m = repo_match_at(ctx, i);
    if (m.extra) mm_free(m.extra, 0);
  }
  if (ctx->entries) tab_destroy(ctx->entries);
  if (ctx->selection) tab_destroy(ctx->selection);
  if (ctx->pending) tab_destroy(ctx->pending);
  ctx->entries = ctx->selection = ctx->pending = 0;
  ctx->selection_db = 0;
  ctx->order = REPO_ORDER_NONE;
}
