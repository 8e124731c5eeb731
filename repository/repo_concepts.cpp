// The update engine's concept table: the shared concepts with their fixed
// configuration, their order, the variants and their resolvers, the key
// descriptors, the lookups and the rows of "Options per concept".
#include "repository/repo_concepts.h"

#include <cstring>
#include <string>

#include "base/env.h"
#include "base/tab.h"
#include "db/schema_access.h"
#include "db/schema_lookup.h"
#include "model/mod_class.h"
#include "presentation/diag_access.h"

using namespace schema_col;
using diag_access::read;

namespace {

// Builds and searches the table that tells the update engine how to treat each shared concept in
// each of three modes. repo_build_concept_table collects the COMP records tagged "AXU", orders
// them by the links they write, fills entries from the fixed rows with each concept's variants
// right behind it, and then connects entries by pointer. Lookups by occurrence find the concept's
// own entry first and let its resolver pick a variant from the data. The functions that take an
// instance select it for their reads and then go back to the previous one, if there was one.
bool named(uint32_t rec, uint32_t col, const char *name) { return rec && std::strcmp(sc_str(rec, col), name) == 0; }
bool shared(uint32_t comp) { return named(comp, COMP::outil, "AXU"); }

// ---- The fixed configuration ----------------------------------------------------------------

// Options of a mode from its letters: A additions, M modifications, D
// deletions, L listed, W walked, R replace.
repo_concept_option options_of(const char *letters) {
  // Spaces only separate the letters and are ignored. "A M L W" sets add, modify, listed and
  // walked and leaves remove and replace as they were initialised.
  repo_concept_option o;
  for (const char *p = letters; *p; ++p) {
    switch (*p) {
      case 'A': o.add = 1; break;
      case 'M': o.modify = 1; break;
      case 'D': o.remove = 1; break;
      case 'L': o.listed = 1; break;
      case 'W': o.walked = 1; break;
      case 'R': o.replace = 1; break;
      default: break;
    }
  }
  return o;
}

// Keys from "I", "I S", "I S S!" ("" none).
void keys_of(repo_concept_entry *e, const char *keys) {
  // Rewrites all three fields, so a variant does not keep the settings copied from its concept.
  // "I" gives 1, 0, 0, "I S" gives 1, 1, 0 and "I S S!" gives 1, 1, 1.
  e->key_usable = std::strchr(keys, 'I') ? 1 : 0;
  e->ident_usable = std::strchr(keys, 'S') ? 1 : 0;
  e->ident_always = std::strstr(keys, "S!") ? 1 : 0;
}

// modes is indexed by the mode number, 0 to 2. A list of 0 keeps the concept out of the options
// rows, whatever letters its modes hold.
struct concept_row {
  const char *name;
  uint8_t list;
  bool reported, selectable;
  const char *keys;
  const char *modes[3];
  const char *counterpart;  // "" none
};

// Rows are matched by name, so their order has no effect on the table. The empty modes of
// represent are intended to be read with variants 0 to 3, which carry the options for its
// occurrences.
const concept_row k_concepts[] = {
    {"projet", 0, true, false, "", {"W R", "M W R", "M W R"}, ""},
    {"represent", 0, true, true, "I S", {"", "", ""}, ""},
    {"autre_repres", 0, false, false, "I S", {"A M W", "A M W", "A M W"}, ""},
    {"repres_zelmor", 0, false, false, "I S", {"A M W", "A M W", "A M W"}, ""},
    {"structure", 4, true, true, "I S", {"A M L W", "A M L W", "A M L W"}, ""},
    {"domaine", 2, true, true, "I S", {"A M L W R", "A M L W R", "A M L W R"}, ""},
    {"type_base", 1, true, true, "I S", {"A M L W", "A M L W", "A M L W"}, ""},
    {"item_commun", 3, true, true, "I S", {"A M L W", "A M L W", "A M L W"}, ""},
    {"valeur_dom", 0, true, false, "I S", {"A M D W", "A M D W", "A M D W"}, "domaine"},
    {"noeud_struct", 0, false, false, "I S", {"A M D W R", "A M D W R", "A M D W R"}, "structure"},
    {"sous_struct", 0, true, false, "I", {"A M D W", "A M D W", "A M D W"}, "structure"},
    {"categ_comp", 5, true, false, "I S", {"A M", "A M", "A M"}, ""},
    {"composante", 0, true, false, "I S", {"A M", "A M", "A M"}, ""},
    {"caract", 0, true, false, "I S", {"A M D", "A M D", "A M D"}, ""},
    {"categ_corresp", 6, true, false, "I S", {"A M W", "A M", "A M W"}, ""},
    {"correspond", 0, true, false, "I S", {"A M W", "A M", "A M W"}, ""},
    {"repres_item_c", 0, false, false, "I S S!", {"A M D W", "A M D", "A M D W"}, ""},
    {"repres_type", 0, false, false, "I S S!", {"A M D W", "", "A M D W"}, ""},
    {"repres_comp", 0, false, false, "I S S!", {"A M D W", "", "A M D W"}, ""},
    {"repres_dom", 0, false, false, "I S S!", {"A M D W", "", "A M D W"}, ""},
    {"repres_struct", 0, false, false, "I S S!", {"A M D W", "", "A M D W"}, ""},
    {"repres_rep", 0, false, false, "I S S!", {"A M D W", "", "A M D W"}, ""},
    {"caracter_cplt", 0, true, false, "I S", {"A M D W", "A M D W", "A M D W"}, ""},
    {"val_car_cplt", 0, true, false, "I S S!", {"A M D W", "A M D W", "A M D W"}, ""},
};

constexpr int16_t STRUCTURE_CONCEPT = -2;  // a counterpart that is the entry of structure

struct variant_row {
  const char *concept_name;
  const char *keys;
  const char *modes[3];
  int16_t counterpart[3];  // variant ids, -1 none
};

// The row index is the variant id. The resolvers return these ids as literals, the counterpart
// columns refer to them and the display names are indexed by them, so a row cannot be moved or
// inserted without changing all of these. Rows 0 to 2 must also stay in mode order for
// repo_repr_mode_variant.
const variant_row k_variants[REPO_VARIANT_COUNT] = {
    {"represent", "I", {"A M W R", "", ""}, {-1, -1, -1}},
    {"represent", "I", {"", "A M D W R", ""}, {-1, -1, -1}},
    {"represent", "I", {"", "", "A M W R"}, {-1, -1, -1}},
    {"represent", "I S", {"A M W", "A M W", "A M W"}, {-1, -1, -1}},
    {"composante", "I S", {"A M D W", "A M D W", "A M D W"}, {3, 3, 3}},
    {"composante", "I S", {"A M D W R", "A M D W R", "A M D W R"}, {0, 1, 2}},
    {"correspond", "I S", {"A M D W", "", "A M D W"}, {-1, -1, -1}},
    {"correspond", "I S", {"A M W", "", "A M W"}, {-1, -1, -1}},
    {"categ_comp", "I", {"A M W", "A M W", "A M W"}, {-1, -1, -1}},
    {"categ_comp", "I S", {"A M L W", "A M L W", "A M L W"}, {-1, -1, -1}},
    {"categ_corresp", "I", {"A M W", "A M", "A M W"}, {-1, -1, -1}},
    {"categ_corresp", "I S", {"A M L W", "A M L W", "A M L W"}, {-1, -1, -1}},
    {"caract", "I S", {"A M D W", "A M D W", "A M D W"}, {0, 1, 2}},
    {"caract", "I S", {"A M D W", "A M D W", "A M D W"}, {3, 3, 3}},
    {"noeud_struct", "I S", {"A M D W R", "A M D W R", "A M D W R"},
     {STRUCTURE_CONCEPT, STRUCTURE_CONCEPT, STRUCTURE_CONCEPT}},
    {"noeud_struct", "I", {"A M D W R", "A M D W R", "A M D W R"}, {14, 14, 14}},
};

// ---- Key descriptors ------------------------------------------------------------------------

void build_keys(repo_concept_table *t, repo_concept_entry *e, repo_attr_flag_table *flags) {
  for (uint32_t coll : sc_list(e->comp, COMP::ppmcoll)) {
    // Collections whose duplicate field is 1 get no descriptor, so repo_find_key_descriptor does
    // not find them either.
    if (sc16(coll, COLL::duplicate) == 1) continue;
    auto d = std::make_unique<repo_key_descriptor>();
    d->coll = coll;
    for (uint32_t ac : sc_list(coll, COLL::ppmattr_coll)) {
      // Every component has its sort order (0: the owner's key mirror of a
      // directed collection); 0xFFFF marks none.
      if (sc16(ac, ATTR_COLL::ordre_tri) == 0xFFFF) continue;
      const uint32_t a = sc32(ac, ATTR_COLL::pmattr);
      if (!a) continue;
      d->attrs.push_back(a);
      if (std::strcmp(sc_str(a, ATTR::nom), "sequence") == 0) d->sequence = a;
      if (const repo_attr_flag_entry *f = repo_attr_flags(flags, a); f && f->value_index) {
        // Bit n stands for value position n: a value_index of 11 gives bit 10, which is bit 2 of
        // byte 1, or 0x04. The map covers 48 positions; an attribute beyond them is in attrs but
        // not in the map.
        const unsigned bit = unsigned(f->value_index - 1);
        if (bit < 48) d->value_bits[bit / 8] |= uint8_t(1u << (bit % 8));
      }
      const uint32_t link = sc32(a, ATTR::pmconn_cle);
      // The first component that mirrors a link supplies the parent link and later ones are
      // ignored. Index collections get none.
      if (!sc16(coll, COLL::index) && link && !d->parent_link) {
        d->parent_link = link;
        const uint32_t dir = sc32(link, ATTR::pmdir);
        const uint32_t role_coll = dir ? sc32(dir, DIR::pmcoll_dir) : 0;
        // The parent's own attribute for the list, reached through the role collection; 0 when the
        // direction has no such collection.
        d->parent_role = role_coll ? sc32(role_coll, COLL_DIR::pmattr_role) : 0;
      }
    }
    const uint32_t tri = sc32(coll, COLL::pmdir_tri);
    d->dest_comp = tri ? sc32(tri, DIR::pmcomp_dest) : 0;
    e->keys.push_back(d.get());
    // Type 1 with order 1 is the internal key, type 1 with order 2 the semantic identifier. If
    // several collections match, the last one is kept.
    if (sc16(coll, COLL::type) == 1 && sc16(coll, COLL::ordre) == 1) e->internal_key = d.get();
    if (sc16(coll, COLL::type) == 1 && sc16(coll, COLL::ordre) == 2) e->semantic_id = d.get();
    // The table owns the descriptors and entries hold plain pointers, which lets a concept and its
    // variants share them. The move comes last because the lines above still use d; the descriptor
    // itself stays at the same address.
    t->descriptors.push_back(std::move(d));
  }
}

// ---- Variant resolvers ----------------------------------------------------------------------

uint32_t attr_of(const char *relation, const char *name) { return diag_access::attr(relation, name); }

uint32_t number_of(const bd_value &v) {
  if (v.null1) return 0;
  return bd_value_width(v.domain) == 2 ? bd_rd16(v.data1, 0) : bd_rd32(v.data1, 0);
}
bool names_concept(const bd_value &v, const char *relation) {
  const uint32_t comp = schema_relation_by_name(relation);
  // The NULL test is needed because number_of returns 0 for NULL, which is no different from a
  // stored 0.
  return comp && !v.null1 && number_of(v) == sc32(comp, COMP::numero);
}
bool live(const bd_value &v) {
  bd_value o = v;
  // The tests run in this order so that bd_occ_state is asked only about a value that is not NULL
  // and has a handle.
  return !o.null1 && o.h1() && bd_occ_state(&o) == 1;
}
// A dead or missing occurrence at either end gives an empty value, which callers recognise by
// null1. Links can therefore be chained and tested once at the end.
bd_value link_of(const bd_value &occ, const char *relation, const char *link) {
  if (!live(occ)) return bd_value{};
  bd_value out = mod_link(&occ, attr_of(relation, link));
  return live(out) ? out : bd_value{};
}
// A flag set: non-NULL and nonzero.
bool flag_set(const bd_value &occ, const char *relation, const char *name) {
  bd_value v = read(occ, attr_of(relation, name));
  return !v.null1 && bd_rd16(v.data1, 0) != 0;
}
// The diagram flag: NULL counts as set.
bool diagram_flag(const bd_value &record) {
  bd_value v = read(record, attr_of("repres_zelmor", "est_diagramme"));
  return v.null1 || bd_rd16(v.data1, 0) != 0;
}
bool same_occurrence(const bd_value &a, const bd_value &b) { return !a.null1 && !b.null1 && a.h1() == b.h1(); }

repo_concept_entry *represent_variant(repo_concept_table *t, int16_t mode, const bd_value *occ) {
  bd_value type = read(*occ, attr_of("represent", "type_role"));
  // Decided before the mode is looked at: a representation whose type_role does not name
  // repres_zelmor is variant 3 in every mode.
  if (!names_concept(type, "repres_zelmor")) return repo_concept_by_variant(t, 3);
  switch (mode) {
    case 0: {
      bd_value record = link_of(*occ, "represent", "le_role");
      // Without a live record there is no variant, and the null passes through repo_concept_lookup
      // to the caller.
      if (record.null1) return nullptr;
      // Variant 1 has no options in mode 0, so a representation whose record has the diagram flag
      // at zero resolves to an entry that does nothing in that mode.
      return repo_concept_by_variant(t, diagram_flag(record) ? 0 : 1);
    }
    case 1:
      // Here the pair works the other way round: variant 0 has no options in mode 1, so the own
      // source and target are left alone while the others get "A M D W R". own_source and
      // own_target must be set before this; a NULL one matches nothing.
      return repo_concept_by_variant(t, same_occurrence(*occ, t->own_source) || same_occurrence(*occ, t->own_target) ? 0 : 1);
    case 2:
      return repo_concept_by_variant(t, 2);
    default:
      return nullptr;
  }
}

// The component's category decides, not the component. A flagged category leads to variant 5,
// whose counterparts are the mode representations 0 to 2; otherwise it is variant 4, whose
// counterpart is variant 3.
repo_concept_entry *component_variant(repo_concept_table *t, int16_t, const bd_value *occ) {
  bd_value category = link_of(*occ, "composante", "le_categ_comp");
  if (category.null1) return nullptr;
  return repo_concept_by_variant(t, flag_set(category, "categ_comp", "est_zelmorant") ? 5 : 4);
}

// Goes up two links, from characteristic to component to category. A missing component makes the
// second link empty too, so one test covers both. The flagged case is the lower id here, 12,
// unlike in component_variant.
repo_concept_entry *characteristic_variant(repo_concept_table *t, int16_t, const bd_value *occ) {
  bd_value component = link_of(*occ, "caract", "le_composante");
  bd_value category = link_of(component, "composante", "le_categ_comp");
  if (category.null1) return nullptr;
  return repo_concept_by_variant(t, flag_set(category, "categ_comp", "est_zelmorant") ? 12 : 13);
}

// The flag is on the occurrence itself, so no link can be missing; a NULL flag counts as not set
// and gives variant 9.
repo_concept_entry *component_category_variant(repo_concept_table *t, int16_t, const bd_value *occ) {
  return repo_concept_by_variant(t, flag_set(*occ, "categ_comp", "est_zelmorant") ? 8 : 9);
}

repo_concept_entry *correspondence_variant(repo_concept_table *t, int16_t, const bd_value *occ) {
  bd_value category = link_of(*occ, "correspond", "le_categ_corresp");
  if (category.null1) return nullptr;
  return repo_concept_by_variant(t, flag_set(category, "categ_corresp", "est_zelmorant") ? 6 : 7);
}

repo_concept_entry *correspondence_category_variant(repo_concept_table *t, int16_t, const bd_value *occ) {
  return repo_concept_by_variant(t, flag_set(*occ, "categ_corresp", "est_zelmorant") ? 10 : 11);
}

repo_concept_entry *node_variant(repo_concept_table *t, int16_t, const bd_value *occ) {
  mm_handle h = occ->h1();
  // The null test comes first, so the relation is read only for a real occurrence. An occurrence
  // of another relation gets no variant.
  if (occ->null1 || bd_occ_relation(&h) != schema_relation_by_name("noeud_struct")) return nullptr;
  bd_value type = read(*occ, attr_of("noeud_struct", "type_role"));
  // A node belonging directly to a structure is variant 14, with structure as its counterpart;
  // another node is variant 15, with 14 as its counterpart.
  return repo_concept_by_variant(t, names_concept(type, "structure") ? 14 : 15);
}

struct resolver_row {
  const char *concept_name;
  repo_variant_resolver fn;
};
const resolver_row k_resolvers[] = {
    {"represent", represent_variant},     {"composante", component_variant},
    {"correspond", correspondence_variant}, {"categ_comp", component_category_variant},
    {"categ_corresp", correspondence_category_variant}, {"caract", characteristic_variant},
    {"noeud_struct", node_variant},
};

// The concepts an entry's add program writes links to: links with a value
// index written on addition, toward another shared concept.
std::vector<uint32_t> written_targets(uint32_t comp, repo_attr_flag_table *flags) {
  std::vector<uint32_t> out;
  for (uint32_t a : sc_list(comp, COMP::ppmattr)) {
    const repo_attr_flag_entry *f = repo_attr_flags(flags, a);
    if (!f || !(f->flags & REPO_AF_LINK) || !f->value_index || !(f->flags & REPO_AF_WRITE_ADD)) continue;
    const uint32_t dir = sc32(a, ATTR::pmdir);
    const uint32_t dest = dir ? sc32(dir, DIR::pmcomp_dest) : 0;
    // A link to the same concept is dropped because a concept can never stand before itself. The
    // same target may appear twice, which is harmless since the list is only checked for
    // membership.
    if (dest && dest != comp && shared(dest)) out.push_back(dest);
  }
  return out;
}

// The same read from the directions: each direction that is not a parent
// direction and whose attribute is shared plain.
std::vector<uint32_t> direction_targets(uint32_t comp, repo_attr_flag_table *flags) {
  std::vector<uint32_t> out;
  for (uint32_t dir : sc_list(comp, COMP::ppmdir_orig)) {
    if (sc16(dir, DIR::is_parent)) continue;
    // A direction without an attribute gives a null entry and is skipped on the next line.
    const repo_attr_flag_entry *f = repo_attr_flags(flags, sc32(dir, DIR::pmattr));
    if (!f || !(f->flags & REPO_AF_SHARED_PLAIN)) continue;
    const uint32_t dest = sc32(dir, DIR::pmcomp_dest);
    if (dest && dest != comp && shared(dest)) out.push_back(dest);
  }
  return out;
}

}  // namespace

// ---- Build ------------------------------------------------------------------------------------

void repo_order_concepts(std::vector<uint32_t> *comps, repo_attr_flag_table *flags, bool literal) {
  // Goes through the positions from the front. If the concept at position i needs one that is not
  // yet before it, it changes places with the first later concept whose needs are all met. With A
  // needing B, the order A, B, C becomes B, A, C, and A then fits at position 1. When no later
  // concept fits, as in a cycle, the one at i stays where it is.
  std::vector<uint32_t> &c = *comps;
  std::vector<std::vector<uint32_t>> needs(c.size());
  for (size_t i = 0; i < c.size(); ++i) needs[i] = literal ? direction_targets(c[i], flags) : written_targets(c[i], flags);
  // Asks whether an entry could stand at position at, looking only at the concepts before that
  // position.
  auto may_stand = [&](size_t entry, size_t at) {
    for (uint32_t dest : needs[entry]) {
      bool before = false;
      for (size_t k = 0; k < at && !before; ++k) before = c[k] == dest;
      if (!before) return false;
    }
    return true;
  };
  for (size_t i = 0; i < c.size(); ++i) {
    if (may_stand(i, i)) continue;
    for (size_t j = i + 1; j < c.size(); ++j) {
      if (!may_stand(j, i)) continue;
      std::swap(c[i], c[j]);
      // needs runs parallel to the concept list, so both have to be swapped together.
      std::swap(needs[i], needs[j]);
      break;
    }
  }
}

void repo_build_concept_table(repo_concept_table *out, repo_attr_flag_table *flags) {
  repo_concept_table &t = *out;
  t.entries.clear();
  t.descriptors.clear();
  // Starts a rebuilt table as stale and without own representations, so no occurrence from an
  // earlier use can match in represent_variant.
  t.stale = 1;
  t.own_source = bd_value{};
  t.own_target = bd_value{};
  // The shared concepts in COMP order, then in dependency order.
  std::vector<uint32_t> comps;
  const schema_table_desc &td = sc_arena().desc[T_COMP];
  for (uint32_t i = 0; i < td.count; ++i)
    if (shared(td.first + i * td.size)) comps.push_back(td.first + i * td.size);
  repo_order_concepts(&comps, flags, false);
  // Each concept with its configuration, followed by its variants; the
  // entries do not move once every one is in place.
  t.entries.reserve(comps.size() + REPO_VARIANT_COUNT);
  for (uint32_t comp : comps) {
    repo_concept_entry e;
    e.comp = comp;
    build_keys(&t, &e, flags);
    // Defaults for a shared concept that has no row in k_concepts; a matching row overwrites both.
    e.key_usable = e.ident_usable = 1;
    for (const concept_row &r : k_concepts) {
      if (!named(comp, COMP::nom, r.name)) continue;
      e.list_position = r.list;
      e.reported = r.reported ? 1 : 0;
      e.selectable = r.selectable ? 1 : 0;
      keys_of(&e, r.keys);
      for (int m = 0; m < 3; ++m) e.options[m] = options_of(r.modes[m]);
    }
    t.entries.push_back(e);
    for (int16_t v = 0; v < REPO_VARIANT_COUNT; ++v) {
      const variant_row &r = k_variants[v];
      if (!named(comp, COMP::nom, r.concept_name)) continue;
      // Taken after the keys and the row have been applied, so a variant inherits the key
      // descriptors, list position, reported and selectable. Resolver, base and counterparts are
      // set later, on the finished table.
      repo_concept_entry copy = e;
      copy.variant = v;
      keys_of(&copy, r.keys);
      for (int m = 0; m < 3; ++m) copy.options[m] = options_of(r.modes[m]);
      t.entries.push_back(copy);
    }
  }
  for (size_t i = 0; i < t.entries.size(); ++i) {
    repo_concept_entry &e = t.entries[i];
    // The position is a byte and repo_concept_index uses 0xFF for "none", so the table has to stay
    // below 256 entries.
    e.position = uint8_t(i);
    if (e.variant >= 0) e.base = repo_concept_variant(&t, e.comp, -1);
    if (named(e.comp, COMP::nom, "projet") && e.variant < 0) t.project_index = uint8_t(i);
  }
  // repo_concept_by_comp returns the concept's own entry, so variants carry no resolver.
  for (const resolver_row &r : k_resolvers)
    if (repo_concept_entry *e = repo_concept_by_comp(&t, schema_relation_by_name(r.concept_name))) e->resolver = r.fn;
  // Counterparts: of the concepts, then of the variants.
  for (const concept_row &r : k_concepts) {
    if (!*r.counterpart) continue;
    repo_concept_entry *e = repo_concept_variant(&t, schema_relation_by_name(r.name), -1);
    repo_concept_entry *other = repo_concept_by_comp(&t, schema_relation_by_name(r.counterpart));
    if (e)
      for (repo_concept_option &o : e->options) o.counterpart = other;
  }
  repo_concept_entry *structure = repo_concept_by_comp(&t, schema_relation_by_name("structure"));
  for (int16_t v = 0; v < REPO_VARIANT_COUNT; ++v) {
    repo_concept_entry *e = repo_concept_by_variant(&t, v);
    if (!e) continue;
    for (int m = 0; m < 3; ++m) {
      const int16_t c = k_variants[v].counterpart[m];
      // Translates the ids of the fixed row: variant 5 in mode 2 gets the entry of variant 2, -1
      // gives null, and the nodes of a structure get the concept entry looked up above.
      e->options[m].counterpart = c == STRUCTURE_CONCEPT ? structure : c >= 0 ? repo_concept_by_variant(&t, c) : nullptr;
    }
  }
}

// ---- Lookups ------------------------------------------------------------------------------------

repo_concept_entry *repo_concept_by_comp(repo_concept_table *table, uint32_t comp) {
  if (!table || !comp) return nullptr;
  // Relies on the build placing a concept's own entry before its variants, so the first match is
  // never a variant.
  for (repo_concept_entry &e : table->entries)
    if (e.comp == comp) return &e;
  return nullptr;
}

repo_concept_entry *repo_concept_lookup(repo_concept_table *table, uint32_t comp, int16_t mode, const bd_value *occ) {
  repo_concept_entry *e = repo_concept_by_comp(table, comp);
  // The resolver's answer is final. A null is not replaced by the concept's own entry, so callers
  // that pass an occurrence must expect null even for a known concept.
  if (e && e->resolver && occ) return e->resolver(table, mode, occ);
  return e;
}

repo_concept_entry *repo_concept_variant(repo_concept_table *table, uint32_t comp, int16_t variant) {
  if (!table) return nullptr;
  for (repo_concept_entry &e : table->entries)
    if (e.comp == comp && e.variant == variant) return &e;
  return nullptr;
}

repo_concept_entry *repo_concept_by_variant(repo_concept_table *table, int16_t variant) {
  // Negative ids are refused because -1 marks the concepts' own entries and would match the first
  // of them.
  if (!table || variant < 0) return nullptr;
  for (repo_concept_entry &e : table->entries)
    if (e.variant == variant) return &e;
  return nullptr;
}

uint8_t repo_concept_index(repo_concept_table *table, uint32_t comp, int16_t mode, const bd_value *occ) {
  repo_concept_entry *e = repo_concept_lookup(table, comp, mode, occ);
  return e ? e->position : 0xFF;
}

repo_concept_entry *repo_concept_at(repo_concept_table *table, uint32_t position) {
  return table && position < table->entries.size() ? &table->entries[position] : nullptr;
}

repo_concept_entry *repo_repr_variant(repo_concept_table *table) { return repo_concept_by_variant(table, 3); }
repo_concept_entry *repo_repr_mode_variant(repo_concept_table *table, int16_t mode) {
  // Works because the ids of the first three variants are equal to the mode numbers.
  return mode >= 0 && mode <= 2 ? repo_concept_by_variant(table, mode) : nullptr;
}

void repo_concept_name(const repo_concept_entry *entry, char *out, uint16_t size) {
  if (entry->variant >= 0) env_table_string(out, size, REPO_LIST_VARIANT_NAMES, uint16_t(entry->variant));
  else repo_concept_display_name(entry->comp, out, size);
}

int16_t repo_any_deletion_listed(repo_concept_table *table, int16_t mode) {
  // mode is used as an index unchecked and must be 0 to 2. No mode string in the fixed rows has
  // both L and D, so this gives 1 only after an entry's options have been changed since the build.
  for (const repo_concept_entry &e : table->entries)
    if (e.list_position && e.options[mode].listed && e.options[mode].remove) return 1;
  return 0;
}

void repo_options_rows(repo_concept_table *table, int16_t mode, repo_options_rows_result *out) {
  *out = repo_options_rows_result();
  for (repo_concept_entry &e : table->entries) {
    const repo_concept_option &o = e.options[mode];
    // Variants share their concept's list position, and the listed option decides which of them
    // appears. For categ_comp, position 5, neither the concept nor variant 8 has an L, so variant
    // 9 supplies the row.
    if (!e.list_position || !o.listed) continue;
    repo_options_row row;
    // Points into the table, so the rows must not be used after a rebuild.
    row.entry = &e;
    row.modify = o.modify;
    row.add = o.add;
    row.remove = o.remove;
    row.list_position = e.list_position;
    out->rows.push_back(row);
  }
  // By list position; the rows are few (insertion keeps equal ones in order).
  for (size_t i = 1; i < out->rows.size(); ++i)
    for (size_t j = i; j > 0 && out->rows[j - 1].list_position > out->rows[j].list_position; --j)
      std::swap(out->rows[j - 1], out->rows[j]);
  if (const repo_concept_entry *v = repo_repr_mode_variant(table, mode)) {
    const repo_concept_option &o = v->options[mode];
    // Deletion counts in mode 1 alone, the one mode in which a row of variants 0 to 2 has a D.
    out->mode_representation = o.add || o.modify || (mode == 1 && o.remove);
  }
  if (const repo_concept_entry *v = repo_repr_variant(table)) {
    const repo_concept_option &o = v->options[mode];
    out->other_representations = o.add || o.modify;
    out->other_replace = o.replace;
  }
}

uint32_t repo_shared_occurrence_count(repo_concept_table *table, uint32_t instance) {
  const uint32_t previous = bd_db_current();
  // The occurrence tables read below are those of the selected instance, so it has to be switched
  // first. It is switched back at the end only if an instance was selected before.
  if (instance != previous) bd_db_select(instance);
  uint32_t n = 0;
  for (const repo_concept_entry &e : table->entries) {
    // Variants stand for the same relation as their concept and would count its occurrences again.
    if (e.variant >= 0 || !bd_rel_area) continue;
    mm_handle occs = *bd_rel_occ_table(e.comp);
    n += occs ? uint32_t(tab_count(occs)) : 0;
  }
  if (previous && instance != previous) bd_db_select(previous);
  return n;
}

int16_t repo_find_key_descriptor(const repo_concept_entry *entry, uint32_t coll, uint32_t *position,
                                 repo_key_descriptor **out) {
  // position and out are optional, and neither is written when the collection is not found.
  for (uint32_t i = 0; i < entry->keys.size(); ++i) {
    if (entry->keys[i]->coll != coll) continue;
    if (position) *position = i;
    if (out) *out = entry->keys[i];
    return 1;
  }
  return 0;
}

// ---- One-shot lookups -------------------------------------------------------------------------

namespace {

// The first live occurrence of the relation in the instance that passes
// the test.
template <class F>
int16_t first_where(uint32_t instance, const char *relation, bd_value *out, F test) {
  const uint32_t previous = bd_db_current();
  if (instance != previous) bd_db_select(instance);
  int16_t found = 0;
  *out = bd_value{};
  const uint32_t comp = schema_relation_by_name(relation);
  mm_handle occs = comp && bd_rel_area ? *bd_rel_occ_table(comp) : 0;
  // Stops through found instead of returning from inside the loop, so the previous instance is
  // selected again on every path.
  for (int32_t i = 0, n = occs ? tab_count(occs) : 0; i < n && !found; ++i) {
    mm_handle h = 0;
    tab_read(occs, i, &h, 1);
    bd_value occ = bd_value_occ(h);
    // Empty slots and occurrences in a state other than 1 are passed over before the test sees
    // them.
    if (h && bd_occ_state(&occ) == 1 && test(occ)) {
      *out = occ;
      found = 1;
    }
  }
  if (previous && instance != previous) bd_db_select(previous);
  return found;
}

}  // namespace

int16_t repo_read_project(uint32_t instance, bd_value *out) {
  return first_where(instance, "projet", out, [](const bd_value &) { return true; });
}

int16_t repo_find_own_record(uint32_t instance, bd_value *out) {
  // A record whose diagram flag is NULL is accepted as well, because diagram_flag counts NULL as
  // set.
  return first_where(instance, "repres_zelmor", out, [](const bd_value &r) { return diagram_flag(r); });
}

int16_t repo_own_representation(uint32_t instance, bd_value *out) {
  bd_value record;
  *out = bd_value{};
  if (!repo_find_own_record(instance, &record)) return 0;
  const uint32_t previous = bd_db_current();
  // The search above has already gone back to the previous instance, so this one is selected again
  // to follow the link.
  if (instance != previous) bd_db_select(instance);
  *out = link_of(record, "repres_zelmor", "le_represent");
  if (previous && instance != previous) bd_db_select(previous);
  // A record that exists without a live representation also gives 0, with out left NULL.
  return out->null1 ? 0 : 1;
}
