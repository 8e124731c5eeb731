// Data structure composition: the tree of nodes and components that a
// data structure of the project dictionary is made of, the qualified name
// of every node, the operations that add components and link them to
// common items and data structures, the recursion test, the property
// copies between linked occurrences, moving, copying and deleting
// compositions, and the change watchers that keep qualified names,
// sequence numbers and defaults right at commit.
//
// Tree. A data structure (`structure`) has one root node (`noeud_struct`,
// its `le_noeud_struct`); every component (`sous_struct`) has its own node
// and belongs to a parent node (`le_noeud_struct_pere`); the children of a
// node are the components whose parent it is, ordered by `sequence`. A
// local substructure's composition hangs from its own node; a substructure
// linked to a data structure shows that structure's root's children.
//
// Qualified name (`nom_hierar`). A root node holds the structure's name; a
// component's node its parent node's name, then byte 0x7F, the category as
// one digit ('0' + categorie), byte 0x7F and the component's name. The
// bytes are the names' own (code page 1252), kept as stored.
//
// None of the operations opens a transaction unless it says so: callers
// run them inside one. Every value is an 18-byte data base value; "project"
// is the model's `projet` occurrence.
#pragma once

#include <cstdint>
#include <string>

#include "db/bd.h"

// The relations and attributes of the composition, resolved in the
// current schema set by uvo_struct_resolve (0 where the schema has none).
struct uvo_struct_schema {
  uint32_t structure, sous_struct, noeud_struct, item_commun;
  // structure
  uint32_t s_nom, s_nom_code, s_alias, s_notice, s_root, s_projet;
  // item_commun
  uint32_t i_nom, i_nom_code, i_alias, i_longueur, i_nb_decimale, i_notice, i_domaine, i_projet;
  // noeud_struct
  uint32_t n_nom_hierar, n_children, n_role, n_type_role, n_projet;
  // sous_struct
  uint32_t c_nom, c_categorie, c_sequence, c_parent, c_node, c_structure, c_item, c_domaine, c_longueur,
      c_nb_decimale, c_nom_code, c_alias, c_notice, c_prefixe, c_prefix_ident, c_prefix_min, c_prefix_max,
      c_suffixe, c_suffix_dep, c_suffix_min, c_suffix_max, c_choix_spec, c_cho_spe_min, c_cho_spe_max, c_projet;
};
extern uvo_struct_schema uvo_ss;
void uvo_struct_resolve();

// Component kinds (derived, never stored).
enum : int16_t {
  UVO_KIND_LINKED_STRUCTURE = 0,  // substructure linked to a data structure
  UVO_KIND_LINKED_ITEM = 1,       // data element linked to a common item
  UVO_KIND_LOCAL_STRUCTURE = 2,   // substructure with a composition of its own
  UVO_KIND_LOCAL_ELEMENT = 3,     // data element without common item
};
// The kind of a component.
int16_t uvo_component_kind(const bd_value *component);

// Categories of a component.
enum : uint16_t { UVO_CATEGORY_ELEMENT = 1, UVO_CATEGORY_STRUCTURE = 2 };

// The step a component adds to its parent's qualified name: 0x7F, the
// category digit, 0x7F, the name.
std::string uvo_name_step(uint16_t category, const std::string &name);

// ---- Building compositions -----------------------------------------------------------

// Adds a component named by the text value `name` under the parent node:
// 1 when created (its own node with the qualified name built from the
// parent's, then the component with project, name, category, sequence
// (NULL for 0: the watcher numbers it), own node and parent node; out
// holds it), 0 when the node already has a child of that category whose
// name equals it without regard to case and accents (nothing created).
int16_t uvo_structure_add_component(const bd_value *project, const bd_value *parent, uint16_t sequence,
                                    const bd_value *name, uint16_t category, bd_value *out);
// Creates a data structure of that name in the project with its root
// node: 1; 0 when the project has one of that name (compared without case
// and accents), which out then holds.
int16_t uvo_structure_create(const bd_value *project, const bd_value *name, bd_value *out);
// Gives the data structure a root node (the project, the structure's name)
// when it has none; out (may be null) holds the root node.
void uvo_structure_ensure_root(const bd_value *structure, bd_value *out);
// Creates a common item of that name in the project: 1; 0 when one of that
// name exists (out holds it).
int16_t uvo_item_create(const bd_value *project, const bd_value *name, bd_value *out);

// Links the component to the data structure: 1. With check nonzero, first
// refuses (0, nothing changed) a link that would make the composition
// recursive (the component reachable from the structure's root node).
int16_t uvo_component_set_structure(const bd_value *component, const bd_value *structure, int16_t check);
// Links the data element to the common item: 1.
int16_t uvo_component_set_item(const bd_value *component, const bd_value *item);

// Inserts an existing common item (category 1) or data structure (2) as
// a new last component of the node, in a transaction of its own: 1 on
// success; 0 for another concept, an occurrence of another project (no
// message), a sibling of the same name and category (list 8285 entry 0 or
// 1) or a recursive link (entry 2), the transaction then rolled back.
int16_t uvo_insert_existing(const bd_value *node, const bd_value *target);
// The same under the data structure's root node.
int16_t uvo_insert_existing_in_structure(const bd_value *structure, const bd_value *target);

// 1 when the component is reachable from the node: among its children, or
// further down through local substructures' own nodes and the root nodes of
// the data structures substructures stand for. A node met twice is not
// walked again, so a composition that is already cyclic ends the test.
int16_t uvo_recursion_test(const bd_value *node, const bd_value *component);

// Copy codes of uvo_copy_properties (a the structure or common item, b the
// component):
//   20 structure -> component: nom_code, alias, notice
//   21 common item -> component: nom_code, alias, longueur, nb_decimale,
//      notice, le_domaine
//   22 component -> structure: notice
//   23 component -> common item: longueur, nb_decimale, notice, le_domaine
// A copied text gets its own data. 1, or 0 (nothing copied) for any other
// code.
int16_t uvo_copy_properties(const bd_value *a, const bd_value *b, int16_t code);

// When the component's own node has children, asks (list 8285 entry 8,
// OK Cancel) whether its composition may be lost: 1 for OK, else 0. 1
// without asking when it has none.
int16_t uvo_confirm_composition_loss(const bd_value *component);
// Copies the composition of the data structure a substructure stands for
// under the component's own node (the caller then clears le_structure).
void uvo_unlink_structure(const bd_value *component);
// Copies every child of the source node under the target node with all
// its attributes, local substructures' compositions recursively.
void uvo_composition_copy(const bd_value *source, const bd_value *target);
// Moves every child of the component's own node under the data
// structure's root node (made when missing).
void uvo_composition_move(const bd_value *component, const bd_value *structure);
// Deletes the composition under the component's own node: every child
// with its own node, down the local compositions (a component cannot stay
// without its own node).
void uvo_composition_delete(const bd_value *component);

// ---- Rules --------------------------------------------------------------------------------

// The start of the composition rules (request record as the class
// procedures get it; only code 1 acts, every code gives 1): compares the
// qualified names of the node key without case and accents and installs
// the watchers: a new structure gets its root node; a node without owner
// is deleted; a new component gets its sequence and defaults; a renamed
// structure renames its root node; a renamed node renames its children's
// nodes (down the tree); a renamed, recategorised or moved component
// renames its own node. The rebuilding rules and the category defaults do
// nothing while uvo_rules_suspended is set.
int16_t uvo_rules_start(void *rule_context, const int16_t *request);
// Removes the watchers uvo_rules_start installed.
void uvo_rules_stop();
