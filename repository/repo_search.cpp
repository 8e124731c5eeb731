// The Search stage of the update engine: enablings, twins, comparison,
// special checks, replace-mode deletions, user defined field values and
// semantic-identifier conflicts.
#include "repository/repo_search.h"

#include <cstring>
#include <memory>
#include <set>
#include <vector>

#include "db/schema_access.h"
#include "db/schema_lookup.h"
#include "framework/fw_progress.h"
#include "model/mod_class.h"
#include "repository/repo_update.h"

using namespace schema_col;

namespace {

// Deepest chain of parents followed when a target occurrence's source twin
// is searched (the schema's parent chains are short; damaged data may loop).
constexpr int MAX_PARENT_DEPTH = 16;

repo_attr_flag_entry *flags_of(uint32_t attr) { return repo_attr_flags(repo_attr_table, attr); }
bool named(uint32_t rec, uint32_t col, const char *name) { return rec && std::strcmp(sc_str(rec, col), name) == 0; }
uint32_t attr_named(uint32_t comp, const char *name) { return comp ? schema_relation_attr_by_name(comp, name) : 0; }

uint32_t relation_of(uint32_t occ) {
  mm_handle h = occ;
  return occ ? bd_occ_relation(&h) : 0;
}
// Gives the relation at the far end of a link. The schema's direction is preferred; without one,
// the occurrence is asked, which must then belong to the current data base.
uint32_t reached(uint32_t link, uint32_t occ) {
  if (const uint32_t dir = link ? sc32(link, ATTR::pmdir) : 0) return sc32(dir, DIR::pmcomp_dest);
  return relation_of(occ);
}
// Reads from the current data base, so callers wrap it in repo_in_db with the data base that owns
// the occurrence. A zero occurrence or attribute gives null, which lets lookups be chained without
// a test at each step.
bd_value value_of(uint32_t occ, uint32_t attr) {
  bd_value out;
  if (!occ || !attr) return out;
  bd_value o = bd_value_occ(occ);
  // Link attributes are followed to the occurrence they reach; only plain attributes are read as
  // values.
  if (sc32(attr, ATTR::pmdir) || sc32(attr, ATTR::pmcoll_dir_role)) return mod_link(&o, attr);
  bd_call_consulter(&o, attr, &out);
  out.change = 0;
  out.null2 = 1;
  return out;
}
uint32_t link_of(uint32_t occ, uint32_t attr) {
  if (!occ || !attr) return 0;
  bd_value o = bd_value_occ(occ);
  bd_value r = mod_link(&o, attr);
  return r.null1 ? 0 : r.h1();
}
// A comp of 0 means the occurrence's own relation. The occurrence is passed along to the lookup,
// so the data base it belongs to must be current.
repo_concept_entry *entry_for(repo_match_context *ctx, uint32_t occ, uint32_t comp) {
  if (!occ) return nullptr;
  bd_value o = bd_value_occ(occ);
  return repo_concept_lookup(ctx->concepts, comp ? comp : relation_of(occ), ctx->mode, &o);
}
bool is(const repo_concept_entry *e, const char *name) { return e && named(e->comp, COMP::nom, name); }

// The key values of a descriptor read from an occurrence of the current
// data base, in the order of the index's sort components.
std::vector<bd_value> key_values(const repo_key_descriptor *d, uint32_t occ) {
  std::vector<bd_value> out;
  for (uint32_t ac : sc_list(d->coll, COLL::ppmattr_coll)) {
    // Components without a sort order are not part of the key and would shift the values that
    // follow.
    if (!sc16(ac, ATTR_COLL::ordre_tri)) continue;
    out.push_back(value_of(occ, sc32(ac, ATTR_COLL::pmattr)));
  }
  return out;
}
// Looks the values up in the current data base under owner (0: none).
uint32_t find_by_key(const repo_key_descriptor *d, uint32_t owner, const std::vector<bd_value> &values) {
  std::vector<const bd_value *> ptrs;
  // The pointers refer to the caller's vector, which must stay unchanged until the search returns.
  for (const bd_value &v : values) ptrs.push_back(&v);
  bd_value o = bd_value_occ(owner), out;
  return bd_find_by_key_list(owner ? &o : nullptr, d->coll, &out, ptrs.data(), unsigned(ptrs.size())) ? out.h1() : 0;
}

// ---- Enablings --------------------------------------------------------------------------------

// The root node above a structure node: up through the sous_struct each
// node stands for; 0 when a link is missing (or the climb loops).
uint32_t root_node(uint32_t node) {
  const uint32_t node_comp = schema_relation_by_name("noeud_struct");
  const uint32_t sub_comp = schema_relation_by_name("sous_struct");
  const uint32_t structure = schema_relation_by_name("structure");
  std::set<uint32_t> seen;
  // A node already visited ends the loop, so a cycle in the data gives 0 instead of climbing for
  // ever.
  while (node && seen.insert(node).second) {
    bd_value type = value_of(node, attr_named(node_comp, "type_role"));
    // type_role holds the number of a relation, stored in 2 or 4 bytes depending on its type. A
    // null reads as 0.
    const uint32_t numero = type.null1 ? 0 : (bd_value_width(type.domain) == 2 ? bd_rd16(type.data1, 0) : bd_rd32(type.data1, 0));
    // A node standing for a structure is the root; any other must stand for a sous_struct, through
    // which the climb goes on.
    if (structure && numero == sc32(structure, COMP::numero)) return node;
    const uint32_t sub = link_of(node, attr_named(node_comp, "le_role"));
    if (!sub || relation_of(sub) != sub_comp) return 0;
    node = link_of(sub, attr_named(sub_comp, "le_noeud_struct_pere"));
  }
  return 0;
}

// The first parent-path attribute of a concept.
uint32_t parent_path(uint32_t comp) {
  for (uint32_t a : sc_list(comp, COMP::ppmattr))
    if (const repo_attr_flag_entry *f = flags_of(a); f && (f->flags3 & REPO_AF3_PARENT_PATH)) return a;
  return 0;
}

// ---- Twins ------------------------------------------------------------------------------------

enum parent_result { PARENT_ADDED = 0, PARENT_MISSING = 2, PARENT_TWIN = 3, PARENT_NONE = 4 };

// The parent is read in the source, but its twin comes from the match entry, not from a new
// search. The parent's entry must therefore have been settled and stored before its child is
// handled.
parent_result key_parent(repo_search_cursor *c, const repo_key_descriptor *d, uint32_t *parent_twin) {
  repo_match_context *ctx = c->context;
  *parent_twin = 0;
  uint32_t parent = 0;
  const uint32_t tri = sc32(d->coll, COLL::pmdir_tri);
  if (d->parent_link) {
    repo_in_db(c->source, [&] { parent = link_of(c->entry->source, d->parent_link); });
  } else if (!tri) {
    return PARENT_NONE;
  } else if (named(sc32(tri, DIR::pmcomp_dest), COMP::nom, "projet")) {
    *parent_twin = ctx->target_project;
    return PARENT_TWIN;
  } else {
    uint32_t attr = sc32(tri, DIR::pmattr);
    // For a sous_struct the index's parent link is replaced by le_noeud_struct, so the search goes
    // by the node reached through that link.
    if (named(attr, ATTR::nom, "le_noeud_struct_pere") && is(c->concept_entry, "sous_struct"))
      attr = attr_named(c->concept_entry->comp, "le_noeud_struct");
    repo_in_db(c->source, [&] { parent = link_of(c->entry->source, attr); });
  }
  repo_concept_entry *pe = nullptr;
  repo_in_db(c->source, [&] { pe = entry_for(ctx, parent, 0); });
  repo_match_entry p;
  // A twin carrying a reason, for instance one refused by a special check, counts as missing too.
  // Its children are then rejected rather than attached to it.
  if (!pe || !repo_match_search(ctx, &p, nullptr, REPO_KEY_SOURCE_CONCEPT, parent, pe->position) ||
      p.kind == REPO_KIND_REJECTED || p.reason)
    return PARENT_MISSING;
  if (p.kind == REPO_KIND_ADD) return PARENT_ADDED;
  *parent_twin = p.target;
  return PARENT_TWIN;
}

// Sets the entry's kind, and its target when a twin is found, from one descriptor. The key values
// are read in the source and looked up in the target.
void try_key(repo_search_cursor *c, const repo_key_descriptor *d) {
  repo_match_entry &m = *c->entry;
  uint32_t parent_twin = 0;
  const parent_result r = key_parent(c, d, &parent_twin);
  if (r == PARENT_MISSING) {
    m.reason = REPO_REASON_PARENT;
    m.kind = REPO_KIND_REJECTED;
    return;
  }
  // The parent does not exist in the target yet, so nothing can be found under it and the search
  // is skipped.
  if (r == PARENT_ADDED) {
    m.kind = REPO_KIND_ADD;
    return;
  }
  std::vector<bd_value> values;
  repo_in_db(c->source, [&] { values = key_values(d, m.source); });
  uint32_t found = 0;
  repo_in_db(c->target, [&] {
    // With a parent_link the child is the single occurrence at the other end of the parent twin's
    // parent_role link, so the key values play no part.
    if (d->parent_link) found = parent_twin ? link_of(parent_twin, d->parent_role) : 0;
    else found = find_by_key(d, parent_twin, values);
  });
  if (found) {
    m.kind = REPO_KIND_TWIN;
    m.target = found;
  } else {
    m.kind = REPO_KIND_ADD;
  }
}

// The internal key goes first and the semantic identifier is a fallback for an entry still marked
// as an addition. A rejection by the first key is final, as is a twin.
void search_twin(repo_search_cursor *c) {
  const repo_concept_entry *e = c->concept_entry;
  c->entry->kind = REPO_KIND_ADD;
  if (e->key_usable && e->internal_key) try_key(c, e->internal_key);
  if (c->entry->kind == REPO_KIND_ADD && e->ident_usable && e->semantic_id && (c->options->semantic || e->ident_always)) {
    try_key(c, e->semantic_id);
    // Cleared once the identifier has been tried, whether it matched or not. identifier_conflicts
    // uses the flag to tell which of two entries went further than the internal key.
    c->entry->flags &= uint16_t(~REPO_MF_KEY_ONLY);
  }
}

// The source twin of a target occurrence by one descriptor (its parent's
// source twin first, when the key is unique under a parent).
uint32_t find_source_twin(repo_search_cursor *c, uint32_t occ, const repo_key_descriptor *d, int depth);

// The reverse of search_twin, from target to source, with the same order of keys and the same
// conditions. The two must stay in step, or an occurrence could be matched in one direction and
// treated as having no twin in the other.
uint32_t source_twin_any(repo_search_cursor *c, uint32_t occ, const repo_concept_entry *h, int depth) {
  uint32_t twin = 0;
  if (h->key_usable && h->internal_key) twin = find_source_twin(c, occ, h->internal_key, depth);
  if (!twin && h->ident_usable && h->semantic_id && (c->options->semantic || h->ident_always))
    twin = find_source_twin(c, occ, h->semantic_id, depth);
  return twin;
}

// The parent's twin is found first by calling source_twin_any one level deeper, then the key is
// looked up under it in the source. Returns 0 when no twin is found.
uint32_t find_source_twin(repo_search_cursor *c, uint32_t occ, const repo_key_descriptor *d, int depth) {
  // Depths 0 to 16 are followed; a call at 17 gives 0, the same answer as no twin.
  if (depth > MAX_PARENT_DEPTH) return 0;
  std::vector<bd_value> values;
  uint32_t parent_twin = 0;
  const uint32_t tri = sc32(d->coll, COLL::pmdir_tri);
  bool ok = true;
  repo_in_db(c->target, [&] {
    values = key_values(d, occ);
    // A key without a parent direction is searched in the whole source: parent_twin stays 0 and ok
    // stays true.
    if (!tri) return;
    if (named(sc32(tri, DIR::pmcomp_dest), COMP::nom, "projet")) {
      parent_twin = c->context->source_project;
      return;
    }
    const uint32_t parent = link_of(occ, sc32(tri, DIR::pmattr));
    repo_concept_entry *pe = parent ? entry_for(c->context, parent, 0) : nullptr;
    parent_twin = pe ? source_twin_any(c, parent, pe, depth + 1) : 0;
    // A parent without a twin ends the search. Going on with 0 would look the key up with no owner
    // and could find an occurrence under a different parent.
    ok = parent_twin != 0;
  });
  if (!ok) return 0;
  uint32_t found = 0;
  repo_in_db(c->source, [&] { found = find_by_key(d, parent_twin, values); });
  return found;
}

// ---- Deletions --------------------------------------------------------------------------------

// Collects an occurrence of the target and, through the cascade links,
// what goes with it (an explicit stack; an occurrence met twice is skipped).
void collect_deletion(repo_match_context *ctx, uint32_t occ, repo_concept_entry *entry) {
  std::vector<std::pair<uint32_t, repo_concept_entry *>> stack{{occ, entry}};
  std::set<uint32_t> seen;
  while (!stack.empty()) {
    auto [o, e] = stack.back();
    stack.pop_back();
    // A concept that may not be removed in this mode stops the cascade at that point: neither the
    // occurrence nor anything below it is collected by this path. The test comes before the
    // insertion into seen, so a refused occurrence is not marked as visited.
    if (!e || !e->options[ctx->mode].remove || !seen.insert(o).second) continue;
    repo_pending_add(ctx, o, e);
    for (uint32_t a : sc_list(e->comp, COMP::ppmattr)) {
      const repo_attr_flag_entry *f = flags_of(a);
      if (!f || !(f->flags2 & REPO_AF2_CASCADE)) continue;
      bd_value ov = bd_value_occ(o);
      for (const bd_value &r : mod_links(&ov, a))
        if (!r.null1 && r.h1()) stack.push_back({r.h1(), entry_for(ctx, r.h1(), reached(a, r.h1()))});
    }
  }
}

// Applies to a twin whose concept is in replace mode: children it owns in the target that have no
// twin in the source are collected for deletion, with their cascade.
void collect_replaced(repo_search_cursor *c) {
  repo_match_context *ctx = c->context;
  if (!c->concept_entry->options[ctx->mode].replace) return;
  // The children are gathered first and examined afterwards, because source_twin_any switches
  // between the two data bases.
  std::vector<std::pair<uint32_t, repo_concept_entry *>> children;
  repo_in_db(c->target, [&] {
    bd_value twin = bd_value_occ(c->entry->target);
    for (uint32_t a : sc_list(c->concept_entry->comp, COMP::ppmattr)) {
      const repo_attr_flag_entry *f = flags_of(a);
      // Only owning links that also carry REPO_AF_SHARED_PLAIN are walked; children behind other
      // links are left alone even in replace mode.
      if (!f || !(f->flags2 & REPO_AF2_OWNING) || !(f->flags & REPO_AF_SHARED_PLAIN)) continue;
      for (const bd_value &r : mod_links(&twin, a))
        if (!r.null1 && r.h1()) children.push_back({r.h1(), entry_for(ctx, r.h1(), reached(a, r.h1()))});
    }
  });
  for (auto &pair : children) {
    // Named copies: a lambda may not capture a structured binding in
    // every compiler the project builds with.
    const auto child = pair.first;
    const auto h = pair.second;
    // A child with a twin stays. One without a concept entry stays as well, since no option allows
    // its removal.
    if (!h || source_twin_any(c, child, h, 0)) continue;
    repo_in_db(c->target, [&] { collect_deletion(ctx, child, h); });
  }
}

// Fills in the changed bits of a twin, runs the special check of its concept and then collects
// replaced children. An entry that may not be modified keeps empty bits and skips the check.
void compare(repo_search_cursor *c, bool replace_allowed) {
  repo_match_entry &m = *c->entry;
  repo_bits_clear(m.changed);
  m.reason = 0;
  repo_special_check check = nullptr;
  if (m.flags & REPO_MF_MODIFY) {
    repo_read_target(c);
    repo_read_source(c);
    for (uint32_t a : sc_list(c->concept_entry->comp, COMP::ppmattr)) {
      const repo_attr_flag_entry *f = flags_of(a);
      // Compared are only non-link attributes that are both transferred and writable on
      // modification, and that have a slot. Index 0 means no slot, and indexes from REPO_SLOTS up
      // would read outside the array.
      if (!f || (f->flags & REPO_AF_LINK) || !(f->flags & REPO_AF_TRANSFER) || !(f->flags & REPO_AF_WRITE_MODIFY) ||
          !f->value_index || f->value_index >= REPO_SLOTS)
        continue;
      if (bd_value_compare(&c->values->slot[f->value_index], &c->values2->slot[f->value_index]) != 0)
        repo_bits_set(m.changed, f->value_index - 1u);
    }
    // A variant without a check of its own uses that of its base concept.
    check = c->concept_entry->special ? c->concept_entry->special : c->concept_entry->base ? c->concept_entry->base->special : nullptr;
  }
  // A failed check has set the entry's reason; its children in the target are then not collected
  // for deletion.
  if (check && !check(c)) return;
  if (replace_allowed) collect_replaced(c);
}

// ---- Special checks ---------------------------------------------------------------------------

struct kind_values {
  // The description field is filled from the attribute struct_itc, not from a text.
  bd_value cle, zelmorant, description;
};
// Must run in the data base of the category. A category of 0 gives three nulls.
kind_values category_values(uint32_t category) {
  const uint32_t comp = schema_relation_by_name("categ_comp");
  return {value_of(category, attr_named(comp, "cle")), value_of(category, attr_named(comp, "est_zelmorant")),
          value_of(category, attr_named(comp, "struct_itc"))};
}
bool differ(const bd_value &a, const bd_value &b) {
  bd_value x = a, y = b;
  return bd_value_compare(&x, &y) != 0;
}

// Compares the categories of the two components, not the components themselves. struct_itc is
// tested first, so when both values differ the reason is REPO_REASON_DESCRIPTION.
int16_t check_component(repo_search_cursor *c) {
  const uint32_t link = attr_named(schema_relation_by_name("composante"), "le_categ_comp");
  kind_values s, t;
  repo_in_db(c->source, [&] { s = category_values(link_of(c->entry->source, link)); });
  repo_in_db(c->target, [&] { t = category_values(link_of(c->entry->target, link)); });
  if (differ(s.description, t.description)) c->entry->reason = REPO_REASON_DESCRIPTION;
  else if (differ(s.zelmorant, t.zelmorant)) c->entry->reason = REPO_REASON_ZELMORANT;
  return c->entry->reason ? 0 : 1;
}

// Null counts as not set.
bool flag_set(const bd_value &v) { return !v.null1 && bd_rd16(v.data1, 0) != 0; }

int16_t check_component_category(repo_search_cursor *c) {
  // Without a twin there is no second category to compare with.
  if (c->entry->kind != REPO_KIND_TWIN) return 1;
  kind_values s, t;
  repo_in_db(c->source, [&] { s = category_values(c->entry->source); });
  repo_in_db(c->target, [&] { t = category_values(c->entry->target); });
  if (differ(s.description, t.description)) c->entry->reason = REPO_REASON_CATEGORY_DESCRIPTION;
  else if (differ(s.zelmorant, t.zelmorant)) c->entry->reason = REPO_REASON_CATEGORY_ZELMORANT;
  else if (flag_set(s.zelmorant) && flag_set(t.zelmorant) && differ(s.cle, t.cle)) c->entry->reason = REPO_REASON_CATEGORY;
  return c->entry->reason ? 0 : 1;
}

// ---- The stage's steps ------------------------------------------------------------------------

void find_twins(repo_match_context *ctx, uint32_t target, const repo_run_options *options, repo_values *v1,
                repo_values *v2) {
  repo_concept_entry *project_entry = repo_concept_at(ctx->concepts, ctx->concepts->project_index);
  for (int32_t i = 0, n = repo_match_count(ctx); i < n; ++i) {
    // This is a working copy that the cursor points to; without the repo_match_put at the end of
    // the turn the results would be lost.
    repo_match_entry m = repo_match_at(ctx, i);
    progress_call(PROGRESS_STEP, 1);
    repo_search_cursor c{&m, repo_concept_at(ctx->concepts, m.concept_pos), target, ctx->source, ctx, options, v1, v2};
    if (!c.concept_entry) continue;
    m.reason = 0;
    repo_entry_enablings(&c);
    // The project is not searched by key: the target's own project is its twin. Recording
    // target_project here is what lets key_parent and collect_udf_deletions work under it.
    if (c.concept_entry == project_entry) {
      bd_value project;
      repo_read_project(target, &project);
      ctx->project_index = i;
      ctx->target_project = project.null1 ? 0 : project.h1();
      m.target = ctx->target_project;
      m.kind = REPO_KIND_TWIN;
      m.flags |= REPO_MF_DONE;
      // For the project, replacement depends on the scope being 0; for other twins it depends on
      // their right to be modified.
      if (m.target) compare(&c, ctx->scope == 0);
    } else {
      repo_read_source(&c);
      search_twin(&c);
      if (m.kind == REPO_KIND_TWIN) compare(&c, (m.flags & REPO_MF_MODIFY) != 0);
      else if (m.kind == REPO_KIND_ADD && (m.flags & REPO_MF_ADD)) repo_bits_fill(m.changed);
    }
    repo_match_put(ctx, i, m);
  }
}

// Collects values of shared user defined fields that exist in the target but have no twin in the
// source. A value qualifies only if its owner may be modified and is itself a twin in this run;
// values on occurrences outside the match are kept.
void collect_udf_deletions(repo_match_context *ctx, uint32_t target, const repo_run_options *options) {
  const uint32_t project = schema_relation_by_name("projet");
  const uint32_t value_comp = schema_relation_by_name("val_car_cplt");
  const uint32_t udf_comp = schema_relation_by_name("caracter_cplt");
  repo_concept_entry *value_entry = repo_concept_variant(ctx->concepts, value_comp, -1);
  if (!ctx->target_project || !value_entry) return;
  uint32_t list = 0;
  for (uint32_t a : sc_list(project, COMP::ppmattr))
    if (repo_is_udf_values(a)) list = a;
  const uint16_t order = ctx->order;
  bool sorted = false;
  // This cursor has no entry and no value slots. It serves source_twin_any, which uses only the
  // data bases, the context and the options.
  repo_search_cursor c{nullptr, value_entry, target, ctx->source, ctx, options, nullptr, nullptr};
  std::vector<uint32_t> values;
  repo_in_db(target, [&] {
    bd_value p = bd_value_occ(ctx->target_project);
    for (const bd_value &v : mod_links(&p, list))
      if (!v.null1 && v.h1()) values.push_back(v.h1());
  });
  for (uint32_t v : values) {
    uint32_t owner = 0;
    repo_concept_entry *oe = nullptr;
    bool shared = false;
    // The field's no_composante decides whether the value is shared. Links are read with the
    // target selected, as both the value and its owner belong there.
    repo_in_db(target, [&] {
      const uint32_t udf = link_of(v, attr_named(value_comp, "le_caracter_cplt"));
      bd_value no = value_of(udf, attr_named(udf_comp, "no_composante"));
      shared = udf && repo_is_shared_occurrence(&no);
      owner = link_of(v, attr_named(value_comp, "le_choix"));
      oe = owner ? entry_for(ctx, owner, 0) : nullptr;
    });
    if (!shared || !oe || !oe->options[ctx->mode].modify) continue;
    // Sorted by target only when the first candidate needs a search, and put back at the end, so a
    // run without candidates leaves the order untouched.
    if (!sorted) {
      repo_match_order(ctx, REPO_ORDER_TARGET);
      sorted = true;
    }
    repo_match_entry m;
    if (!repo_match_search(ctx, &m, nullptr, REPO_KEY_TARGET, owner, 0) || m.kind != REPO_KIND_TWIN) continue;
    if (source_twin_any(&c, v, value_entry, 0)) continue;
    repo_in_db(target, [&] { collect_deletion(ctx, v, value_entry); });
  }
  if (sorted) repo_match_order(ctx, order);
}

// Two source entries with the same twin are a conflict. Once the entries are sorted by target such
// entries are neighbours, so comparing each with the one before is enough: targets 5, 7, 7 give
// one conflict, at the second pair.
void identifier_conflicts(const repo_run_options *options, repo_match_context *ctx) {
  if (!options->semantic) return;
  const uint16_t order = ctx->order;
  repo_match_order(ctx, REPO_ORDER_TARGET);
  for (int32_t i = 1, n = repo_match_count(ctx); i < n; ++i) {
    repo_match_entry a = repo_match_at(ctx, i - 1), b = repo_match_at(ctx, i);
    if (a.kind != REPO_KIND_TWIN || b.kind != REPO_KIND_TWIN || a.target != b.target || !a.target) continue;
    // The conflict goes to the entry whose identifier was tried, that is, the one without
    // REPO_MF_KEY_ONLY. If the later entry has the flag, the earlier one is marked.
    const bool later = !(b.flags & REPO_MF_KEY_ONLY);
    repo_match_entry &x = later ? b : a;
    const repo_concept_entry *e = repo_concept_at(ctx->concepts, x.concept_pos);
    uint32_t number = 0;
    if (!e || !e->semantic_id || !repo_find_key_descriptor(e, e->semantic_id->coll, &number, nullptr)) continue;
    repo_add_conflict(&x, number);
    // The target is unchanged, so storing the entry does not disturb the order the loop depends
    // on.
    repo_match_put(ctx, later ? i : i - 1, x);
  }
  repo_match_order(ctx, order);
}

}  // namespace

// Must run on the table before the search, since compare takes the check from the concept entry. A
// concept absent from the table is passed over.
void repo_install_special_checks(repo_concept_table *table) {
  if (repo_concept_entry *e = repo_concept_variant(table, schema_relation_by_name("composante"), -1))
    e->special = check_component;
  if (repo_concept_entry *e = repo_concept_variant(table, schema_relation_by_name("categ_comp"), -1))
    e->special = check_component_category;
}

// The source's values go to c->values and the target's to c->values2; compare relies on both being
// filled.
void repo_read_source(repo_search_cursor *c) {
  repo_in_db(c->source, [&] { repo_concept_read(c->concept_entry, c->entry->source, c->values); });
}

void repo_read_target(repo_search_cursor *c) {
  repo_in_db(c->target, [&] { repo_concept_read(c->concept_entry, c->entry->target, c->values2); });
}

void repo_add_conflict(repo_match_entry *entry, unsigned number) {
  // Conflicts are kept as one bit per key number, so number 3 sets the value 8. Numbers from 32 up
  // have no bit and are ignored.
  if (number < 32) entry->conflicts |= 1u << number;
}

// Works out whether an entry may be added, modified or deleted. A concept with a counterpart takes
// its rights from it, and where adding and modifying differ, from what happens to the ancestor it
// belongs to. Returns 1 if adding or modifying is allowed.
int16_t repo_entry_enablings(repo_search_cursor *c) {
  repo_match_context *ctx = c->context;
  repo_match_entry &m = *c->entry;
  const int16_t mode = ctx->mode;
  const repo_concept_entry *e = c->concept_entry;
  const repo_concept_option &o = e->options[mode];
  uint16_t add = 0, modify = 0;
  bool keep = false;
  repo_in_db(c->source, [&] {
    const repo_concept_entry *counterpart = o.counterpart;
    const uint32_t value_comp = schema_relation_by_name("val_car_cplt");
    uint32_t owner = 0;
    // A user defined value follows the concept of the occurrence that owns it, in place of the
    // fixed counterpart.
    if (e->comp == value_comp) {
      owner = link_of(m.source, attr_named(value_comp, "le_choix"));
      counterpart = owner ? entry_for(ctx, owner, 0) : nullptr;
    }
    if (!counterpart) {
      add = o.add;
      modify = o.modify;
      return;
    }
    const repo_concept_option &p = counterpart->options[mode];
    // With equal options the ancestor's fate makes no difference, so it is not searched for.
    if (p.add == p.modify) {
      add = modify = p.modify;
      return;
    }
    if (e->variant == 14) {
      add = p.add;
      modify = p.modify;
      return;
    }
    uint32_t ancestor = 0;
    const repo_concept_entry *c_entry = counterpart;
    const repo_concept_option *pp = &p;
    // Parts of a structure depend on its root node: variant 15 starts the climb from itself, a
    // sous_struct from its parent node. The options are then those of variant 14.
    if (is(e, "sous_struct") || e->variant == 15) {
      const uint32_t start =
          e->variant == 15 ? m.source : link_of(m.source, attr_named(e->comp, "le_noeud_struct_pere"));
      ancestor = root_node(start);
      c_entry = repo_concept_by_variant(ctx->concepts, 14);
      pp = c_entry ? &c_entry->options[mode] : nullptr;
    } else if (owner) {
      ancestor = owner;
    } else {
      uint32_t occ = m.source;
      std::set<uint32_t> seen;
      // Climbs the parent paths until the counterpart's relation is reached. A relation without
      // such a path gives 0 and ends the climb, as does an occurrence seen before.
      while (occ && relation_of(occ) != c_entry->comp && seen.insert(occ).second)
        occ = link_of(occ, parent_path(relation_of(occ)));
      ancestor = occ;
    }
    repo_concept_entry *ae = ancestor && c_entry ? entry_for(ctx, ancestor, c_entry->comp) : nullptr;
    repo_match_entry a;
    if (!ae || !pp || !repo_match_search(ctx, &a, nullptr, REPO_KEY_SOURCE_CONCEPT, ancestor, ae->position) ||
        a.kind == REPO_KIND_REJECTED) {
      // With no usable ancestor entry, the add and modify flags the entry already had are kept.
      keep = true;
      return;
    }
    // Parts share the fate of the whole. With add 1 and modify 0, the parts of an ancestor that
    // has a twin get neither right, while those of an added ancestor get both.
    if (a.kind == REPO_KIND_TWIN) add = modify = pp->modify;
    else if (a.kind == REPO_KIND_ADD) add = modify = pp->add;
  });
  if (!keep) {
    m.flags = uint16_t((m.flags & ~(REPO_MF_ADD | REPO_MF_MODIFY)) | (add ? REPO_MF_ADD : 0) | (modify ? REPO_MF_MODIFY : 0));
  }
  // The right to delete always comes from the concept's own option, even when the other two flags
  // are inherited or kept.
  m.flags = uint16_t((m.flags & ~REPO_MF_DELETE) | (o.remove ? REPO_MF_DELETE : 0));
  return (m.flags & (REPO_MF_ADD | REPO_MF_MODIFY)) ? 1 : 0;
}

void repo_search(repo_match_context *ctx, uint32_t target, const repo_run_options *options, bd_print_ctx *print_context) {
  const int32_t n = repo_match_count(ctx);
  progress_call(PROGRESS_BEGIN, n, repo_step_granularity(uint32_t(n)));
  // One pair of value buffers serves all entries, so their contents hold only for the entry being
  // handled.
  auto v1 = std::make_unique<repo_values>(), v2 = std::make_unique<repo_values>();
  // The loop of find_twins runs in concept order. The later steps sort by target when they need to
  // and restore this order.
  repo_match_order(ctx, REPO_ORDER_CONCEPT);
  find_twins(ctx, target, options, v1.get(), v2.get());
  collect_udf_deletions(ctx, target, options);
  // Flushed after both collecting steps, the replaced children and the user defined values, so
  // that their deletions are handled together.
  repo_pending_flush(ctx, target, print_context);
  identifier_conflicts(options, ctx);
  progress_call(PROGRESS_END);
}

// Two models belong to the same project when the key values of their projects are equal. A missing
// project or a null key gives 0, so two projects without a key are not taken for the same.
int16_t repo_same_project(uint32_t a, uint32_t b) {
  bd_value pa, pb;
  if (!repo_read_project(a, &pa) || !repo_read_project(b, &pb)) return 0;
  const uint32_t key = repo_key_attr(schema_relation_by_name("projet"));
  bd_value ka, kb;
  repo_in_db(a, [&] { ka = value_of(pa.h1(), key); });
  repo_in_db(b, [&] { kb = value_of(pb.h1(), key); });
  return !ka.null1 && !differ(ka, kb) ? 1 : 0;
}
