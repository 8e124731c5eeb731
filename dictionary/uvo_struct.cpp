// Data structure composition: building and changing the composition tree
// of data structures, and the watchers that keep its qualified names,
// sequences and defaults right at commit.
#include "dictionary/uvo_struct.h"

#include <set>
#include <vector>

#include "base/chr.h"
#include "base/env.h"
#include "db/schema_access.h"
#include "db/schema_col.h"
#include "db/schema_lookup.h"
#include "dictionary/uvo_editor.h"
#include "dictionary/uvo_state.h"
#include "framework/fw_shell.h"
#include "model/app_services.h"
#include "model/mod_class.h"
#include "notation/symb_db.h"

using symb_db::number_of;
using symb_db::read;
using symb_db::write_value;

// Relation and attribute ids shared by the composition code and the attach choosers. They are zero
// until uvo_struct_resolve runs and valid for the schema set it ran on.
uvo_struct_schema uvo_ss;

// Looks every id up by name. It has to run before any other function here; uvo_rules_start calls
// it first. The prefixes tell the owner: s_ structure, i_ item_commun, n_ noeud_struct, c_
// sous_struct.
void uvo_struct_resolve() {
  uvo_struct_schema &s = uvo_ss;
  // Gives 0 for a relation the schema lacks, so a missing concept leaves its whole block of ids at
  // 0.
  auto A = [](uint32_t rel, const char *n) { return rel ? schema_relation_attr_by_name(rel, n) : 0u; };
  s.structure = schema_relation_by_name("structure");
  s.sous_struct = schema_relation_by_name("sous_struct");
  s.noeud_struct = schema_relation_by_name("noeud_struct");
  s.item_commun = schema_relation_by_name("item_commun");
  uint32_t r = s.structure;
  s.s_nom = A(r, "nom");
  s.s_nom_code = A(r, "nom_code");
  s.s_alias = A(r, "alias");
  s.s_notice = A(r, "notice");
  s.s_root = A(r, "le_noeud_struct");
  s.s_projet = A(r, "le_projet");
  r = s.item_commun;
  s.i_nom = A(r, "nom");
  s.i_nom_code = A(r, "nom_code");
  s.i_alias = A(r, "alias");
  s.i_longueur = A(r, "longueur");
  s.i_nb_decimale = A(r, "nb_decimale");
  s.i_notice = A(r, "notice");
  s.i_domaine = A(r, "le_domaine");
  s.i_projet = A(r, "le_projet");
  r = s.noeud_struct;
  s.n_nom_hierar = A(r, "nom_hierar");
  s.n_children = A(r, "les_sous_struct_fils");
  s.n_role = A(r, "le_role");
  s.n_type_role = A(r, "type_role");
  s.n_projet = A(r, "le_projet");
  r = s.sous_struct;
  s.c_nom = A(r, "nom");
  s.c_categorie = A(r, "categorie");
  s.c_sequence = A(r, "sequence");
  s.c_parent = A(r, "le_noeud_struct_pere");
  s.c_node = A(r, "le_noeud_struct");
  s.c_structure = A(r, "le_structure");
  s.c_item = A(r, "le_item_commun");
  s.c_domaine = A(r, "le_domaine");
  s.c_longueur = A(r, "longueur");
  s.c_nb_decimale = A(r, "nb_decimale");
  s.c_nom_code = A(r, "nom_code");
  s.c_alias = A(r, "alias");
  s.c_notice = A(r, "notice");
  s.c_prefixe = A(r, "prefixe");
  s.c_prefix_ident = A(r, "prefix_ident");
  s.c_prefix_min = A(r, "prefix_min");
  s.c_prefix_max = A(r, "prefix_max");
  s.c_suffixe = A(r, "suffixe");
  s.c_suffix_dep = A(r, "suffix_dep");
  s.c_suffix_min = A(r, "suffix_min");
  s.c_suffix_max = A(r, "suffix_max");
  s.c_choix_spec = A(r, "choix_spec");
  s.c_cho_spe_min = A(r, "cho_spe_min");
  s.c_cho_spe_max = A(r, "cho_spe_max");
  s.c_projet = A(r, "le_projet");
}

namespace {

constexpr uint16_t LIST_MESSAGES = 8285;
constexpr uint16_t MSG_DUPLICATE_ELEMENT = 0, MSG_DUPLICATE_STRUCTURE = 1, MSG_RECURSIVE = 2, MSG_LOSS = 8;

// The watchers installed by uvo_rules_start; clearing the set removes them.
mod_watch_set g_watch;

bool alive(const bd_value &v) {
  bd_value o = v;
  return !o.null1 && bd_occ_state(&o) == 1;
}
// Two NULLs do not count as the same occurrence, so two things without a project are not taken to
// share one.
bool same_occ(const bd_value &a, const bd_value &b) { return !a.null1 && !b.null1 && a.h1() == b.h1(); }
uint32_t relation_of(const bd_value &occ) {
  if (occ.null1) return 0;
  mm_handle h = occ.h1();
  return bd_occ_relation(&h);
}

// Folds case and accents before comparing, so "Été" equals "ETE".
bool nocase_equal(const std::string &a, const std::string &b) {
  return val_collate_compare(a.c_str(), b.c_str(), TXT_FOLD_UPPER | TXT_FOLD_ACCENTS, 0) == 0;
}

// A text value of the attribute's type with its own data.
bd_value own_text(uint32_t attr, const std::string &text) { return bd_value_text(symb_db::type_of(attr), text.c_str()); }

// The value to write elsewhere: a text gets its own copy of the data.
bd_value own_copy(uint32_t to_attr, const bd_value &v) {
  // The NULL is given the type of the receiving attribute, not that of the source.
  if (v.null1) return bd_value_null(symb_db::type_of(to_attr));
  uint32_t type = v.domain;
  using namespace schema_col;
  // Handle types other than connectors are rebuilt as a new text of the receiving attribute's
  // type. Numbers and links hold no data of their own and go through as they are.
  if (type && sc16(type, TYPE::is_handle) && !sc16(type, TYPE::is_connecteur)) return own_text(to_attr, mod_text_of(v));
  return v;
}

// The user's reply is handed back only to a caller that passes answer.
void show_message(uint16_t entry, int16_t icon, int16_t buttons, int16_t *answer = nullptr) {
  char text[256] = {};
  env_table_string(text, sizeof text, LIST_MESSAGES, entry);
  int16_t a = fw_message_box(nullptr, text, icon, buttons, 0);
  if (answer) *answer = a;
}

// The qualified name a component's own node should hold.
std::string component_path(const bd_value &component) {
  bd_value parent = read(&component, uvo_ss.c_parent);
  // Without a parent the path starts with the component's own step. Otherwise the parent node's
  // stored name is the base, so that name must be right before this one is built.
  std::string base = parent.null1 ? std::string() : mod_read_text(&parent, uvo_ss.n_nom_hierar);
  uint16_t category = uint16_t(symb_db::read_number(&component, uvo_ss.c_categorie, 0));
  return base + uvo_name_step(category, mod_read_text(&component, uvo_ss.c_nom));
}

// Rewrites the component's own node name when it differs.
void rename_node_of(const bd_value &component) {
  bd_value node = read(&component, uvo_ss.c_node);
  // A component without a live node has no name to keep.
  if (!alive(node)) return;
  // Writing only a different name matters: each write notifies on_node_name_changed, which carries
  // the change further down.
  mod_write_text_if_changed(&node, uvo_ss.n_nom_hierar, component_path(component));
}

// ---- Watchers -----------------------------------------------------------------------------

void on_structure_added(bd_watch_event *e) {
  bd_value s = mod_event_occ(e);
  if (!alive(s)) return;
  bd_tx_begin();
  // At commit, gives a root node to a structure that was added without one, for example through an
  // ordinary screen. A root that is already there is left alone.
  uvo_structure_ensure_root(&s, nullptr);
  bd_tx_end();
}

void on_node_added(bd_watch_event *e) {
  bd_value n = mod_event_occ(e);
  // A new node that still has no le_role link at commit belongs to nothing and is deleted. Whoever
  // creates a node must therefore link it within the same transaction.
  if (!alive(n) || !symb_db::linked(&n, uvo_ss.n_role).null1) return;
  bd_tx_begin();
  bd_call_detruire(&n);
  bd_tx_end();
}

// Installed both for added components and for changes of the sequence, so a sequence reset to NULL
// is numbered again. Writing the number ends the matter, since a value that is set is not touched.
void on_component_sequence(bd_watch_event *e) {
  bd_value c = mod_event_occ(e);
  if (!alive(c) || !read(&c, uvo_ss.c_sequence).null1) return;
  bd_value parent = read(&c, uvo_ss.c_parent);
  // The next number is found among the parent's children, so without a parent there is none to
  // give.
  if (parent.null1) return;
  bd_value next;
  mod_next_sequence(&parent, uvo_ss.n_children, &next);
  bd_tx_begin();
  write_value(&c, uvo_ss.c_sequence, next);
  bd_tx_end();
}

// Fills only what is still NULL, so values that were entered or copied before the commit stay.
void default_text(const bd_value &c, uint32_t attr, const char *text) {
  if (read(&c, attr).null1) write_value(&c, attr, own_text(attr, text));
}

void on_component_added(bd_watch_event *e) {
  bd_value c = mod_event_occ(e);
  if (!alive(c)) return;
  bd_tx_begin();
  // The two flags get their FALSE even while the rules are suspended; the bounds below do not.
  for (uint32_t attr : {uvo_ss.c_prefix_ident, uvo_ss.c_suffix_dep})
    if (read(&c, attr).null1) write_value(&c, attr, bd_std_values.bool_false);
  if (!uvo_rules_suspended) {
    // An element gets a prefix range of 1 to 1 and no suffix bounds. Any other category gets a
    // prefix range of 0 to N and a suffix range of 1 to 1.
    if (symb_db::read_number(&c, uvo_ss.c_categorie, 0) == UVO_CATEGORY_ELEMENT) {
      default_text(c, uvo_ss.c_prefix_min, "1");
      default_text(c, uvo_ss.c_prefix_max, "1");
    } else {
      default_text(c, uvo_ss.c_prefix_min, "0");
      default_text(c, uvo_ss.c_prefix_max, "N");
      default_text(c, uvo_ss.c_suffix_min, "1");
      default_text(c, uvo_ss.c_suffix_max, "1");
    }
  }
  bd_tx_end();
}

void on_structure_name_changed(bd_watch_event *e) {
  if (uvo_rules_suspended) return;
  bd_value s = mod_event_occ(e);
  if (!alive(s)) return;
  bd_value root = read(&s, uvo_ss.s_root);
  if (!alive(root)) return;
  bd_tx_begin();
  // The root's qualified name is the bare name of the structure. Changing it sets off
  // on_node_name_changed, which renames the levels below.
  mod_write_text_if_changed(&root, uvo_ss.n_nom_hierar, mod_read_text(&s, uvo_ss.s_nom));
  bd_tx_end();
}

// A node's new name goes to its children's nodes; their own changes carry
// it further down (an equal write notifies nothing, so it ends).
void on_node_name_changed(bd_watch_event *e) {
  if (uvo_rules_suspended) return;
  bd_value n = mod_event_occ(e);
  if (!alive(n)) return;
  bd_tx_begin();
  // Handles one level only; the renamed nodes bring the watcher back for theirs.
  for (const bd_value &child : mod_links(&n, uvo_ss.n_children))
    if (alive(child)) rename_node_of(child);
  bd_tx_end();
}

// The name, the category and the parent each enter the qualified name, so a change of any of them
// rebuilds it from the parent's node.
void on_component_moved(bd_watch_event *e) {
  if (uvo_rules_suspended) return;
  bd_value c = mod_event_occ(e);
  if (!alive(c)) return;
  bd_tx_begin();
  rename_node_of(c);
  bd_tx_end();
}

// Tells whether the component lies anywhere below the node, following links to structures. Visited
// nodes are remembered by handle, so each is expanded once and the search ends even on a
// composition that already loops.
bool reachable(const bd_value &node, const bd_value &component, std::set<uint32_t> &visited) {
  if (node.null1 || !visited.insert(node.h1()).second) return false;
  std::vector<bd_value> children = mod_links(&node, uvo_ss.n_children);
  for (const bd_value &child : children)
    if (same_occ(child, component)) return true;
  for (const bd_value &child : children) {
    // Elements contain nothing, so the search goes down through substructures only.
    if (symb_db::read_number(&child, uvo_ss.c_categorie, 0) != UVO_CATEGORY_STRUCTURE) continue;
    bd_value linked = read(&child, uvo_ss.c_structure);
    // A linked substructure continues at the root of its structure, a local one at its own node.
    // Say A contains a component linked to B: testing A's root against a component of B goes
    // through B's root, finds it and answers true.
    bd_value next = linked.null1 ? read(&child, uvo_ss.c_node) : read(&linked, uvo_ss.s_root);
    if (reachable(next, component, visited)) return true;
  }
  return false;
}

// The child of the node with that category whose name equals the text
// without regard to case and accents; NULL when none.
bd_value same_name_child(const bd_value &node, const std::string &name, uint16_t category) {
  for (const bd_value &child : mod_links(&node, uvo_ss.n_children)) {
    // The category has to match as well, so an element and a substructure of the same name may
    // stand side by side under one node.
    if (!alive(child) || symb_db::read_number(&child, uvo_ss.c_categorie, 0) != category) continue;
    if (nocase_equal(mod_read_text(&child, uvo_ss.c_nom), name)) return child;
  }
  return bd_value_occ(0);
}

// The occurrence of the relation in the project whose name attribute
// equals the text without case and accents; NULL when none.
bd_value project_member_named(const bd_value &project, const char *list, uint32_t name_attr,
                              const std::string &name) {
  // The list is looked up by name on the project's own relation; a NULL project has no relation
  // and so no list attribute.
  uint32_t projet = relation_of(project);
  uint32_t members = projet ? schema_relation_attr_by_name(projet, list) : 0;
  for (const bd_value &m : mod_links(&project, members))
    if (alive(m) && nocase_equal(mod_read_text(&m, name_attr), name)) return m;
  return bd_value_occ(0);
}

// One direction of copying between a component and the structure or item it is linked to, chosen
// by code in uvo_copy_properties.
struct copy_rule {
  int16_t code;
  bool to_component;  // a -> b (structure or item to component), else b -> a
  std::vector<const char *> attrs;
};
// Codes 20 and 21 fill a component from a structure or an item; 22 and 23 carry its values back.
// The way back leaves out nom_code and alias, so those of the structure or item are not
// overwritten.
const copy_rule COPY_RULES[] = {
    {20, true, {"nom_code", "alias", "notice"}},
    {21, true, {"nom_code", "alias", "longueur", "nb_decimale", "notice", "le_domaine"}},
    {22, false, {"notice"}},
    {23, false, {"longueur", "nb_decimale", "notice", "le_domaine"}},
};

// The attributes a composition copy carries from a child to its copy.
const char *const COPIED_ATTRS[] = {"prefixe",   "prefix_min", "prefix_max",  "prefix_ident", "suffixe",
                                    "suffix_min", "suffix_max", "suffix_dep",  "choix_spec",   "cho_spe_min",
                                    "cho_spe_max", "notice",    "alias",       "nom_code",     "longueur",
                                    "nb_decimale", "le_structure", "le_item_commun", "le_domaine"};

// Copies the children of one node under another, level by level. Each source node is copied once,
// which ends the recursion on a looping composition.
void copy_children(const bd_value &source, const bd_value &target, std::set<uint32_t> &visited) {
  if (source.null1 || target.null1 || !visited.insert(source.h1()).second) return;
  // The copies belong to the project of the target node, whatever that of the source.
  bd_value project = read(&target, uvo_ss.n_projet);
  for (const bd_value &child : mod_links(&source, uvo_ss.n_children)) {
    if (!alive(child)) continue;
    // A child without a sequence reads as 0, which leaves the copy's sequence NULL for
    // on_component_sequence to number at commit.
    uint16_t sequence = uint16_t(symb_db::read_number(&child, uvo_ss.c_sequence, 0));
    uint16_t category = uint16_t(symb_db::read_number(&child, uvo_ss.c_categorie, 0));
    bd_value name = read(&child, uvo_ss.c_nom), copy;
    // When the target already has a child of that name and category, that child is kept and the
    // source's child is skipped together with everything below it.
    if (!uvo_structure_add_component(&project, &target, sequence, &name, category, &copy)) continue;
    for (const char *n : COPIED_ATTRS) {
      uint32_t from = schema_relation_attr_by_name(uvo_ss.sous_struct, n);
      if (!from) continue;
      bd_value v = read(&child, from);
      // NULLs are not written, so the copy keeps NULL there and can still receive the defaults at
      // commit.
      if (!v.null1) write_value(&copy, from, own_copy(from, v));
    }
    // Goes down only for a local substructure. A linked one has already received le_structure
    // above, and its content stays in that structure.
    if (category == UVO_CATEGORY_STRUCTURE && read(&child, uvo_ss.c_structure).null1)
      copy_children(read(&child, uvo_ss.c_node), read(&copy, uvo_ss.c_node), visited);
  }
}

// Deletes the children of a node with their own nodes, down the tree of
// local compositions. A child's own node is mandatory for it: deleting the
// node alone would leave every child refused at commit.
void delete_children(const bd_value &node, std::set<uint32_t> &visited) {
  if (!alive(node) || !visited.insert(node.h1()).second) return;
  // The child is taken by value because the delete call needs a pointer it may write through.
  for (bd_value child : mod_links(&node, uvo_ss.n_children)) {
    if (!alive(child)) continue;
    // The node is read before the child is deleted, as the link to it can't be followed
    // afterwards. Only this own node is followed, so a linked structure keeps its composition.
    bd_value own = read(&child, uvo_ss.c_node);
    delete_children(own, visited);
    bd_call_detruire(&child);
    // Tested again because deleting the child may already have removed its node.
    if (alive(own)) bd_call_detruire(&own);
  }
}

}  // namespace

// ---- Interface ------------------------------------------------------------------------------

std::string uvo_name_step(uint16_t category, const std::string &name) {
  // Builds one step of a qualified name: the category digit between two 0x7F marks, then the name.
  // Category 2 and "ADRESSE" give 0x7F, "2", 0x7F, "ADRESSE". The category must be 0 to 9 to fit
  // in one digit.
  std::string step;
  step += '\x7F';
  step += char('0' + category);
  step += '\x7F';
  return step + name;
}

// The category decides first, then whether the matching link is set. A link of the other sort is
// ignored: an element with le_structure set still counts by its le_item_commun.
int16_t uvo_component_kind(const bd_value *component) {
  bool structure = symb_db::read_number(component, uvo_ss.c_categorie, 0) == UVO_CATEGORY_STRUCTURE;
  if (structure) return read(component, uvo_ss.c_structure).null1 ? UVO_KIND_LOCAL_STRUCTURE : UVO_KIND_LINKED_STRUCTURE;
  return read(component, uvo_ss.c_item).null1 ? UVO_KIND_LOCAL_ELEMENT : UVO_KIND_LINKED_ITEM;
}

// Adds a component and its own node under the parent. Returns 0 and creates nothing, leaving out
// untouched, when a child of that name and category exists. It opens no transaction itself;
// uvo_insert_existing brackets the call with one.
int16_t uvo_structure_add_component(const bd_value *project, const bd_value *parent, uint16_t sequence,
                                    const bd_value *name, uint16_t category, bd_value *out) {
  std::string text = mod_text_of(*name);
  if (!same_name_child(*parent, text, category).null1) return 0;
  // The node gets its full name at once. At commit on_component_moved computes the same path and
  // finds nothing to change.
  std::string path = mod_read_text(parent, uvo_ss.n_nom_hierar) + uvo_name_step(category, text);
  bd_value node, c;
  bd_call_ajouter(&node, uvo_ss.noeud_struct);
  write_value(&node, uvo_ss.n_projet, *project);
  write_value(&node, uvo_ss.n_nom_hierar, own_text(uvo_ss.n_nom_hierar, path));
  bd_call_ajouter(&c, uvo_ss.sous_struct);
  write_value(&c, uvo_ss.c_projet, *project);
  write_value(&c, uvo_ss.c_nom, own_text(uvo_ss.c_nom, text));
  symb_db::write_number(&c, uvo_ss.c_categorie, category);
  // A sequence of 0 means "at the end": it is stored as NULL, and on_component_sequence gives the
  // next number at commit.
  if (sequence) symb_db::write_number(&c, uvo_ss.c_sequence, sequence);
  else symb_db::write_null(&c, uvo_ss.c_sequence);
  write_value(&c, uvo_ss.c_node, node);
  write_value(&c, uvo_ss.c_parent, *parent);
  if (out) *out = c;
  return 1;
}

// Returns 1 for a new structure. When the project already has one of that name, without regard to
// case and accents, returns 0 and hands back the existing one.
int16_t uvo_structure_create(const bd_value *project, const bd_value *name, bd_value *out) {
  std::string text = mod_text_of(*name);
  bd_value found = project_member_named(*project, "les_structure", uvo_ss.s_nom, text);
  if (!found.null1) {
    if (out) *out = found;
    return 0;
  }
  bd_value s;
  bd_call_ajouter(&s, uvo_ss.structure);
  write_value(&s, uvo_ss.s_projet, *project);
  write_value(&s, uvo_ss.s_nom, own_text(uvo_ss.s_nom, text));
  // The root is made now rather than at commit, so the caller can add components to the structure
  // straight away.
  uvo_structure_ensure_root(&s, nullptr);
  if (out) *out = s;
  return 1;
}

void uvo_structure_ensure_root(const bd_value *structure, bd_value *out) {
  bd_value root = read(structure, uvo_ss.s_root);
  // An existing root is returned unchanged, so repeated calls do no harm. A new one takes over the
  // project and the name of the structure, which must be written before this call.
  if (root.null1) {
    bd_call_ajouter(&root, uvo_ss.noeud_struct);
    write_value(&root, uvo_ss.n_projet, read(structure, uvo_ss.s_projet));
    write_value(&root, uvo_ss.n_nom_hierar, own_text(uvo_ss.n_nom_hierar, mod_read_text(structure, uvo_ss.s_nom)));
    write_value(structure, uvo_ss.s_root, root);
  }
  if (out) *out = root;
}

// Works like uvo_structure_create for data elements: 0 with the existing item when the name is
// taken, 1 with a new one.
int16_t uvo_item_create(const bd_value *project, const bd_value *name, bd_value *out) {
  std::string text = mod_text_of(*name);
  bd_value found = project_member_named(*project, "les_item_commun", uvo_ss.i_nom, text);
  if (!found.null1) {
    if (out) *out = found;
    return 0;
  }
  bd_value item;
  bd_call_ajouter(&item, uvo_ss.item_commun);
  write_value(&item, uvo_ss.i_projet, *project);
  write_value(&item, uvo_ss.i_nom, own_text(uvo_ss.i_nom, text));
  if (out) *out = item;
  return 1;
}

// With a nonzero check, refuses a link that would make the component contain itself, returning 0
// with nothing written. With check 0 the caller answers for that.
int16_t uvo_component_set_structure(const bd_value *component, const bd_value *structure, int16_t check) {
  if (check) {
    bd_value root = read(structure, uvo_ss.s_root);
    if (uvo_recursion_test(&root, component)) return 0;
  }
  write_value(component, uvo_ss.c_structure, *structure);
  return 1;
}

int16_t uvo_component_set_item(const bd_value *component, const bd_value *item) {
  write_value(component, uvo_ss.c_item, *item);
  return 1;
}

int16_t uvo_recursion_test(const bd_value *node, const bd_value *component) {
  // Starts with an empty set, as each test needs its own record of visited nodes.
  std::set<uint32_t> visited;
  return reachable(*node, *component, visited) ? 1 : 0;
}

int16_t uvo_insert_existing(const bd_value *node, const bd_value *target) {
  uint32_t rel = relation_of(*target);
  uint16_t category;
  uint32_t name_attr, project_attr;
  // The id is tested for nonzero first, so a target without a relation cannot match an id that was
  // not found in the schema.
  if (rel && rel == uvo_ss.item_commun) {
    category = UVO_CATEGORY_ELEMENT;
    name_attr = uvo_ss.i_nom;
    project_attr = uvo_ss.i_projet;
  } else if (rel && rel == uvo_ss.structure) {
    category = UVO_CATEGORY_STRUCTURE;
    name_attr = uvo_ss.s_nom;
    project_attr = uvo_ss.s_projet;
  } else {
    return 0;
  }
  bd_value project = read(node, uvo_ss.n_projet), target_project = read(target, project_attr);
  // A component may refer only to things of its own project; a project missing on either side also
  // refuses the insertion.
  if (!same_occ(project, target_project)) return 0;
  bd_value name = read(target, name_attr);
  // Set to 1 only once all steps are through, so each early return below leads to the rollback.
  int16_t result = 0;
  bd_tx_begin();
  err_code code = err_protect([&] {
    bd_value c;
    // Sequence 0 puts the new component after the existing children.
    if (!uvo_structure_add_component(&project, node, 0, &name, category, &c)) {
      show_message(category == UVO_CATEGORY_ELEMENT ? MSG_DUPLICATE_ELEMENT : MSG_DUPLICATE_STRUCTURE, 1, 1);
      return;
    }
    if (category == UVO_CATEGORY_STRUCTURE) {
      // The loop test needs the component under its parent, so it comes after the creation; a
      // refusal is undone by the rollback.
      if (!uvo_component_set_structure(&c, target, 1)) {
        show_message(MSG_RECURSIVE, 1, 1);
        return;
      }
      uvo_copy_properties(target, &c, 20);
    } else {
      uvo_component_set_item(&c, target);
      uvo_copy_properties(target, &c, 21);
    }
    result = 1;
  });
  // A refusal and an error both roll back, which takes away the component and node created so far.
  // An error is then raised again, while a refusal, already shown to the user, returns 0.
  if (code || !result) {
    bd_call_event(BD_HOOK_ROLLBACK);
    if (code) err_raise(code);
    return 0;
  }
  bd_tx_end();
  return 1;
}

int16_t uvo_insert_existing_in_structure(const bd_value *structure, const bd_value *target) {
  bd_value root = read(structure, uvo_ss.s_root);
  if (root.null1) return 0;
  return uvo_insert_existing(&root, target);
}

int16_t uvo_copy_properties(const bd_value *a, const bd_value *b, int16_t code) {
  for (const copy_rule &r : COPY_RULES) {
    if (r.code != code) continue;
    // In every code a is the structure or item and b the component; the rule, not the order of the
    // arguments, gives the direction.
    const bd_value &from = r.to_component ? *a : *b;
    const bd_value &to = r.to_component ? *b : *a;
    uint32_t from_rel = relation_of(from), to_rel = relation_of(to);
    for (const char *n : r.attrs) {
      uint32_t fa = schema_relation_attr_by_name(from_rel, n), ta = schema_relation_attr_by_name(to_rel, n);
      // An attribute missing on either side is skipped. Unlike the composition copy, a NULL is
      // copied too and clears the value at the destination.
      if (fa && ta) write_value(&to, ta, own_copy(ta, read(&from, fa)));
    }
    return 1;
  }
  // An unknown code copies nothing.
  return 0;
}

// Returns 1 when the operation may go on. The question is asked only when the component's own node
// has children; otherwise nothing would be lost.
int16_t uvo_confirm_composition_loss(const bd_value *component) {
  bd_value node = read(component, uvo_ss.c_node);
  if (node.null1 || mod_links(&node, uvo_ss.n_children).empty()) return 1;
  int16_t answer = 0;
  show_message(MSG_LOSS, 2, 2, &answer);
  // Only answer 1 confirms; closing the box in another way counts as a refusal.
  return answer == 1 ? 1 : 0;
}

// Copies the linked structure's composition into the component's own node. It leaves le_structure
// as it is, and children already present under the node stay.
void uvo_unlink_structure(const bd_value *component) {
  bd_value s = read(component, uvo_ss.c_structure);
  if (s.null1) return;
  bd_value root = read(&s, uvo_ss.s_root), node = read(component, uvo_ss.c_node);
  uvo_composition_copy(&root, &node);
}

void uvo_composition_copy(const bd_value *source, const bd_value *target) {
  std::set<uint32_t> visited;
  copy_children(*source, *target, visited);
}

void uvo_composition_move(const bd_value *component, const bd_value *structure) {
  bd_value root, node = read(component, uvo_ss.c_node);
  // The structure may not have a root yet, so one is made for the children to move to.
  uvo_structure_ensure_root(structure, &root);
  if (node.null1) return;
  // Changing the parent is the whole move: at commit on_component_moved renames each child's node,
  // and the levels below follow. The children come as a separate list, so rewriting the link does
  // not disturb the loop.
  for (const bd_value &child : mod_links(&node, uvo_ss.n_children)) write_value(&child, uvo_ss.c_parent, root);
}

// Empties the composition below the component; the component and its own node remain.
void uvo_composition_delete(const bd_value *component) {
  std::set<uint32_t> visited;
  delete_children(read(component, uvo_ss.c_node), visited);
}

int16_t uvo_rules_start(void *, const int16_t *request) {
  // Any request other than 1 is answered with 1 and installs nothing.
  if (!request || *request != 1) return 1;
  // Comes before everything else because the key and the watchers below are set up with these ids.
  uvo_struct_resolve();
  // Two nodes of a project may not have names that differ only in case or
  // accents.
  uint32_t key = schema_relation_ident_key(uvo_ss.noeud_struct);
  // When the schema has no NOCASE domain, the key keeps its own type for the name.
  uint32_t nocase = schema_domain_by_name("NOCASE");
  for (uint32_t c : sc_list(key, schema_col::COLL::ppmattr_coll))
    if (sc32(c, schema_col::ATTR_COLL::pmattr) == uvo_ss.n_nom_hierar && nocase)
      sc_put32(c, schema_col::ATTR_COLL::pmtype, nocase);
  // Drops the watchers of an earlier start, which would otherwise run twice for each change.
  g_watch.clear();
  uint16_t commit = BD_WATCH_COMMIT_PHASE;
  uint16_t values = BD_WATCH_VALUE | BD_WATCH_COMMIT_PHASE | BD_WATCH_ADDED_VALUES;
  g_watch.add(BD_WATCH_ADDED | commit, on_structure_added, {uvo_ss.structure}, {});
  g_watch.add(BD_WATCH_ADDED | commit, on_node_added, {uvo_ss.noeud_struct}, {});
  g_watch.add(BD_WATCH_ADDED | commit, on_component_sequence, {uvo_ss.sous_struct}, {});
  g_watch.add(BD_WATCH_ADDED | commit, on_component_added, {uvo_ss.sous_struct}, {});
  g_watch.add(values, on_structure_name_changed, {}, {uvo_ss.s_nom});
  g_watch.add(values, on_node_name_changed, {}, {uvo_ss.n_nom_hierar});
  // The same handler as for added components: here it catches a sequence that was set to NULL
  // later.
  g_watch.add(BD_WATCH_VALUE | commit, on_component_sequence, {}, {uvo_ss.c_sequence});
  // These attributes are the parts of a component's qualified name.
  g_watch.add(values, on_component_moved, {}, {uvo_ss.c_nom, uvo_ss.c_categorie, uvo_ss.c_parent});
  // After the commit: the open composition and component pages follow.
  const uint16_t after = BD_WATCH_AFTER_COMMIT;
  g_watch.add(BD_WATCH_ADDED | after, uvo_on_component_added_refresh, {uvo_ss.sous_struct}, {});
  g_watch.add(BD_WATCH_VALUE | after, uvo_on_name_changed_refresh, {}, {uvo_ss.s_nom, uvo_ss.i_nom});
  g_watch.add(BD_WATCH_VALUE | after, uvo_on_component_changed_refresh, {},
              {uvo_ss.c_nom, uvo_ss.c_categorie, uvo_ss.c_sequence, uvo_ss.c_prefixe, uvo_ss.c_prefix_min,
               uvo_ss.c_prefix_max, uvo_ss.c_prefix_ident, uvo_ss.c_suffixe, uvo_ss.c_suffix_min, uvo_ss.c_suffix_max,
               uvo_ss.c_suffix_dep, uvo_ss.c_structure, uvo_ss.c_item, uvo_ss.c_notice});
  g_watch.add(BD_WATCH_DELETED | after, uvo_on_component_changed_refresh, {uvo_ss.sous_struct}, {});
  g_watch.add(BD_WATCH_VALUE | after, uvo_on_category_changed, {}, {uvo_ss.c_categorie});
  return 1;
}

// Removes the watchers only; the ids in uvo_ss stay resolved.
void uvo_rules_stop() { g_watch.clear(); }
