// Data structure composition: qualified names, duplicates, sequences and
// defaults at commit, renaming down the tree, the recursion test (also on
// a composition that is already cyclic), inserting existing occurrences,
// property copies and the composition operations.
#include <gtest/gtest.h>

#include "db/bd_report.h"
#include "dictionary/tests/common/uvo_fixture.h"
#include "dictionary/uvo_state.h"
#include "notation/symb_db.h"

namespace uvo_test {
namespace {

using UvoStruct = UvoTest;

// A node's name is its parent's name followed by the category digit and the component's own name,
// joined by bars.
TEST_F(UvoStruct, QualifiedNamesAndTheirDisplayForm) {
  bd_value order, line, qty, total;
  ASSERT_EQ(commit([&] {
              order = structure("ORDER");
              // Category 2 is a substructure, which can have components of its own under its node,
              // and category 1 is a data element.
              line = component(root_of(order), "LINE", 2);
              qty = component(node_of(line), "QTY", 1);
              total = component(root_of(order), "TOTAL", 1);
            }),
            0);
  EXPECT_EQ(path(root_of(order)), "ORDER");
  EXPECT_EQ(path(node_of(line)), "ORDER|2|LINE");
  EXPECT_EQ(path(node_of(qty)), "ORDER|2|LINE|1|QTY");
  EXPECT_EQ(path(node_of(total)), "ORDER|1|TOTAL");
  struct {
    bd_value node;
    const char *shown;
  } cases[] = {{root_of(order), "ORDER"}, {node_of(line), "ORDER/LINE"}, {node_of(qty), "ORDER/LINE/QTY"}};
  // The display form drops the digits and puts slashes for the bars, so ORDER|2|LINE|1|QTY is
  // shown as ORDER/LINE/QTY. The function takes the handle of the stored text, not the text.
  for (auto &c : cases) {
    char out[VAL_TEXT_SIZE] = {};
    uvo_path_text(out, get(c.node, uvo_ss.n_nom_hierar).h1());
    EXPECT_STREQ(out, c.shown);
  }
  // Each node is owned: by the structure (root) or by its component.
  EXPECT_EQ(symb_db::linked(at(root_of(order)), uvo_ss.n_role).h1(), order.h1());
  // The node of a component leads back to that component, not to the structure at the top.
  EXPECT_EQ(symb_db::linked(at(node_of(qty)), uvo_ss.n_role).h1(), qty.h1());
}

// A clash needs the same level, the same category and names that are equal once case and accents
// are set aside.
TEST_F(UvoStruct, SameNameSameCategoryIsRefusedWithoutRegardToCaseAndAccents) {
  struct {
    const char *existing;
    uint16_t existing_category;
    const char *added;
    uint16_t category;
    int16_t result;
  } cases[] = {
      {"QTY", 1, "qty", 1, 0},        {"QTY", 1, "QTY", 2, 1},        {"QTY", 2, "Qty", 2, 0},
      {"PRIX", 1, "pr\xC9x", 1, 1},   {"R\xC9SUM\xC9", 1, "resume", 1, 0}, {"QTY", 1, "QTY2", 1, 1},
  };
  int n = 0;
  for (auto &c : cases) {
    int32_t before = 0, after = 0;
    int16_t result = -1;
    ASSERT_EQ(commit([&] {
                bd_value s = structure(("S" + std::to_string(n++)).c_str());
                component(root_of(s), c.existing, c.existing_category);
                // The counts are taken inside the transaction, on either side of the one call, so
                // their difference must equal the result: 1 when added, 0 when refused.
                before = count(uvo_ss.sous_struct);
                bd_value v = name(c.added), out;
                result = uvo_structure_add_component(&project_, at(root_of(s)), 0, &v, c.category, &out);
                bd_value_data_release(&v);
                after = count(uvo_ss.sous_struct);
              }),
              0);
    EXPECT_EQ(result, c.result) << c.existing << " / " << c.added;
    EXPECT_EQ(after - before, c.result) << c.added;
  }
}

// A component without a sequence gets the highest one among its siblings plus ten, or 10 when
// there is none.
TEST_F(UvoStruct, SequencesAreNumberedAtCommit) {
  bd_value s, a, b, c, d, first;
  ASSERT_EQ(commit([&] {
              s = structure("S");
              a = component(root_of(s), "A", 1, 10);
              b = component(root_of(s), "B", 1, 20);
              c = component(root_of(s), "C", 1, 35);
              bd_value other = structure("T");
              first = component(root_of(other), "F", 1);
            }),
            0);
  // The siblings hold 10, 20 and 35, so this one becomes 35 + 10 = 45. The step is counted from
  // the highest and is not rounded to a multiple of ten.
  ASSERT_EQ(commit([&] { d = component(root_of(s), "D", 1); }), 0);
  EXPECT_EQ(number(d, uvo_ss.c_sequence), 45);
  EXPECT_EQ(number(first, uvo_ss.c_sequence), 10);
  EXPECT_EQ(number(c, uvo_ss.c_sequence), 35);
  // A sequence set to NULL is numbered again after the highest.
  ASSERT_EQ(commit([&] { set(a, uvo_ss.c_sequence, bd_value_null(type_of(uvo_ss.c_sequence))); }), 0);
  // By now the highest is 45, so the cleared one becomes 55 and moves to the end. The 10 it gave
  // up is not used again.
  EXPECT_EQ(number(a, uvo_ss.c_sequence), 55);
}

// The defaults depend on the category, fill just what is still NULL, and are not applied while the
// rules are suspended.
TEST_F(UvoStruct, DefaultsOfNewComponentsByCategoryAndSuspension) {
  // A data element gets the prefix 1 to 1 and no suffix, a substructure the prefix 0 to N and the
  // suffix 1 to 1. The string NULL stands for an attribute that is not set.
  struct {
    uint16_t category;
    int16_t suspended;
    const char *prefix_min, *prefix_max, *suffix_min, *suffix_max;
  } cases[] = {
      {1, 0, "1", "1", "NULL", "NULL"},
      {2, 0, "0", "N", "1", "1"},
      {1, 1, "NULL", "NULL", "NULL", "NULL"},
      {2, 1, "NULL", "NULL", "NULL", "NULL"},
  };
  int n = 0;
  for (auto &c : cases) {
    bd_value comp, kept;
    uvo_rules_suspended = c.suspended;
    ASSERT_EQ(commit([&] {
                bd_value s = structure(("S" + std::to_string(n++)).c_str());
                comp = component(root_of(s), "X", c.category);
                // This sibling brings a minimum and a flag of its own, which must still be there
                // after the commit in all four cases.
                kept = component(root_of(s), "Y", c.category);
                set(kept, uvo_ss.c_prefix_min, txt(uvo_ss.c_prefix_min, "5"));
                set(kept, uvo_ss.c_prefix_ident, bd_std_values.bool_true);
              }),
              0);
    uvo_rules_suspended = 0;
    EXPECT_EQ(text(comp, uvo_ss.c_prefix_min), c.prefix_min) << c.category << c.suspended;
    EXPECT_EQ(text(comp, uvo_ss.c_prefix_max), c.prefix_max);
    EXPECT_EQ(text(comp, uvo_ss.c_suffix_min), c.suffix_min);
    EXPECT_EQ(text(comp, uvo_ss.c_suffix_max), c.suffix_max);
    // The two booleans read 0 even in the suspended cases, unlike the minimum and maximum values,
    // which stay NULL there.
    EXPECT_EQ(number(comp, uvo_ss.c_prefix_ident), 0);
    EXPECT_EQ(number(comp, uvo_ss.c_suffix_dep), 0);
    EXPECT_EQ(text(kept, uvo_ss.c_prefix_min), "5");
    EXPECT_NE(number(kept, uvo_ss.c_prefix_ident), 0);
  }
}

// Qualified names are stored in the nodes, so a change near the top has to be written again into
// every node below it before the commit ends.
TEST_F(UvoStruct, RenamesReachEveryNodeDownToTheLeavesInTheSameCommit) {
  bd_value order, line, sub, qty, other;
  ASSERT_EQ(commit([&] {
              order = structure("ORDER");
              line = component(root_of(order), "LINE", 2);
              sub = component(node_of(line), "PART", 2);
              qty = component(node_of(sub), "QTY", 1);
              other = component(root_of(order), "OTHER", 2);
            }),
            0);
  // Just the structure's name is written. The leaf three levels down must change with it, from
  // ORDER|2|LINE|2|PART|1|QTY to PO|2|LINE|2|PART|1|QTY.
  ASSERT_EQ(commit([&] { set(order, uvo_ss.s_nom, txt(uvo_ss.s_nom, "PO")); }), 0);
  EXPECT_EQ(path(root_of(order)), "PO");
  EXPECT_EQ(path(node_of(qty)), "PO|2|LINE|2|PART|1|QTY");
  // A renamed component renames its subtree; a moved one takes its new
  // parent's name; a new category changes the digit.
  ASSERT_EQ(commit([&] { set(line, uvo_ss.c_nom, txt(uvo_ss.c_nom, "ROW")); }), 0);
  EXPECT_EQ(path(node_of(qty)), "PO|2|ROW|2|PART|1|QTY");
  // A component moves when its parent node is replaced. The leaf is not written, yet the middle of
  // its name changes from ROW to OTHER.
  ASSERT_EQ(commit([&] { set(sub, uvo_ss.c_parent, node_of(other)); }), 0);
  EXPECT_EQ(path(node_of(qty)), "PO|2|OTHER|2|PART|1|QTY");
  ASSERT_EQ(commit([&] { set(qty, uvo_ss.c_categorie, bd_value_u16(type_of(uvo_ss.c_categorie), 2)); }), 0);
  EXPECT_EQ(path(node_of(qty)), "PO|2|OTHER|2|PART|2|QTY");
  // Renamed in the transaction that created it.
  bd_value late;
  // The root node must end up with the last name given in the transaction, not with the one it was
  // created under.
  ASSERT_EQ(commit([&] {
              late = structure("LATE");
              set(late, uvo_ss.s_nom, txt(uvo_ss.s_nom, "NEW"));
            }),
            0);
  EXPECT_EQ(path(root_of(late)), "NEW");
  // While the rules are suspended the names stay.
  uvo_rules_suspended = 1;
  ASSERT_EQ(commit([&] { set(order, uvo_ss.s_nom, txt(uvo_ss.s_nom, "KEPT")); }), 0);
  uvo_rules_suspended = 0;
  // The structure itself is now called KEPT, but its node still has the earlier name, because
  // nothing carries the change over while the rules are suspended.
  EXPECT_EQ(path(root_of(order)), "PO");
}

// Names that differ in case alone count as equal, so a node called p cannot stand beside the one
// called P.
TEST_F(UvoStruct, QualifiedNamesAreUniqueInTheProjectWithoutRegardToCase) {
  bd_value p, q;
  ASSERT_EQ(commit([&] {
              p = structure("P");
              q = structure("Q");
            }),
            0);
  // The node is written directly and its structure is left as it is, so the uniqueness rule is
  // tested without the renaming rule.
  err_code code = commit([&] { set(root_of(q), uvo_ss.n_nom_hierar, txt(uvo_ss.n_nom_hierar, "p")); });
  EXPECT_EQ(code, BD_ERR_VIOLATIONS);
  bd_violations_clear();
  // The refused commit left nothing behind, so the node has its former name again.
  EXPECT_EQ(path(root_of(q)), "Q");
}

// A node that neither a structure nor a component owns is removed at the commit, and this does not
// make the commit fail.
TEST_F(UvoStruct, NodesWithoutOwnerAreDeletedAtCommit) {
  bd_value orphan;
  int32_t before = count(uvo_ss.noeud_struct);
  ASSERT_EQ(commit([&] {
              // The node is added by hand, without the helpers that would give it an owner.
              bd_call_ajouter(&orphan, uvo_ss.noeud_struct);
              set(orphan, uvo_ss.n_projet, project_);
              set(orphan, uvo_ss.n_nom_hierar, txt(uvo_ss.n_nom_hierar, "LOST"));
              structure("KEPT");
            }),
            0);
  EXPECT_EQ(bd_occ_state(&orphan), 0);
  // The one node more is the root of KEPT. It shows that the cleanup leaves nodes with an owner
  // alone, even when they are new in the same commit.
  EXPECT_EQ(count(uvo_ss.noeud_struct), before + 1);
}

// A structure may not be placed anywhere inside itself, whether directly, through a linked
// structure or through one of its local substructures.
TEST_F(UvoStruct, RecursionIsRefused) {
  // B is a substructure of A; C holds a local substructure L.
  bd_value a, b, c, in_a, in_l;
  ASSERT_EQ(commit([&] {
              a = structure("A");
              b = structure("B");
              c = structure("C");
              bd_value b_in_a = component(root_of(a), "B", 2);
              // The last argument asks for the recursion test. Placing B in A is allowed, and it
              // is what makes the later attempt to place A in B a cycle.
              ASSERT_EQ(uvo_component_set_structure(&b_in_a, &b, 1), 1);
              in_a = component(root_of(a), "SELF", 2);
              bd_value l = component(root_of(c), "L", 2);
              in_l = component(node_of(l), "DEEP", 2);
            }),
            0);
  bd_value a_in_b, c_in_b;
  // The table holds pointers because two of the components are created in the transaction below,
  // after the table is set up. A result of 0 is a refusal.
  struct {
    const char *what;
    bd_value *component;
    bd_value *target;
    int16_t result;
  } cases[] = {
      {"A into itself", &in_a, &a, 0},
      {"A into B, B in A", &a_in_b, &a, 0},
      {"C into B", &c_in_b, &c, 1},
      {"C into its own local substructure", &in_l, &c, 0},
  };
  ASSERT_EQ(commit([&] {
              a_in_b = component(root_of(b), "A", 2);
              c_in_b = component(root_of(b), "C", 2);
              for (auto &k : cases) {
                EXPECT_EQ(uvo_component_set_structure(k.component, k.target, 1), k.result) << k.what;
                // A refusal must also leave the component without a link, so a null link is
                // expected exactly where the result is 0.
                EXPECT_EQ(get(*k.component, uvo_ss.c_structure).null1, k.result == 0) << k.what;
              }
            }),
            0);
}

// A walk through the compositions that did not remember where it had been would go round A and B
// for ever, so the first thing tested is that the call returns.
TEST_F(UvoStruct, RecursionTestEndsOnACompositionThatIsAlreadyCyclic) {
  // A holds B and B holds A, linked without the test (as an import may
  // bring them).
  bd_value a, b, stranger;
  ASSERT_EQ(commit([&] {
              a = structure("A");
              b = structure("B");
              bd_value b_in_a = component(root_of(a), "B", 2), a_in_b = component(root_of(b), "A", 2);
              // With 0 as the last argument the link is made without the recursion test, which
              // would refuse the second of the two.
              uvo_component_set_structure(&b_in_a, &b, 0);
              uvo_component_set_structure(&a_in_b, &a, 0);
              bd_value s = structure("S");
              stranger = component(root_of(s), "X", 1);
            }),
            0);
  // This component lies in a structure outside the cycle, so the answer is 0. Here 1 means
  // recursive, the reverse of uvo_component_set_structure, where 1 means that the link was made.
  EXPECT_EQ(uvo_recursion_test(at(root_of(a)), &stranger), 0);
  bd_value a_in_b = mod_links(at(root_of(b)), uvo_ss.n_children)[0];
  // The component lies in B and A contains B, so A would come to lie inside itself.
  EXPECT_EQ(uvo_recursion_test(at(root_of(a)), &a_in_b), 1);
}

// Each insertion runs in a transaction of its own. The calls stand outside commit, and their
// effects can be read as soon as they return.
TEST_F(UvoStruct, InsertExistingOccurrences) {
  bd_value order, item, dom, stranger_item, sub, stranger_project;
  ASSERT_EQ(commit([&] {
              order = structure("ORDER");
              bd_value n = txt(uvo_ss.i_nom, "QTY");
              // The item gets a length, an alias, a notice and a domain, so that the copy of each
              // can be checked on the new component.
              ASSERT_EQ(uvo_item_create(&project_, &n, &item), 1);
              bd_value_data_release(&n);
              set(item, uvo_ss.i_longueur, bd_value_u16(type_of(uvo_ss.i_longueur), 12));
              set(item, uvo_ss.i_alias, txt(uvo_ss.i_alias, "quantity"));
              set(item, uvo_ss.i_notice, txt(uvo_ss.i_notice, "How many."));
              bd_call_ajouter(&dom, rel("domaine"));
              set(dom, att("domaine", "nom"), txt(att("domaine", "nom"), "D"));
              set(dom, att("domaine", "le_projet"), project_);
              set(item, uvo_ss.i_domaine, dom);
              // A second project in the same database owns an item, to show that an item from
              // another project is turned away.
              bd_call_ajouter(&stranger_project, rel("projet"));
              set(stranger_project, att("projet", "nom"), txt(att("projet", "nom"), "Far"));
              n = txt(uvo_ss.i_nom, "FAR");
              uvo_item_create(&stranger_project, &n, &stranger_item);
              bd_value_data_release(&n);
              sub = structure("SUB");
            }),
            0) << violations();
  // Taken before the first insertion, so the count further down can show that the refused ones
  // left nothing.
  int32_t components = count(uvo_ss.sous_struct);
  // Another project's item: nothing, no message.
  EXPECT_EQ(uvo_insert_existing_in_structure(&order, &stranger_item), 0);
  EXPECT_TRUE(boxes_.empty());
  // Another concept: nothing.
  EXPECT_EQ(uvo_insert_existing_in_structure(&order, &project_), 0);
  // The item: a data element linked to it with its properties.
  ASSERT_EQ(uvo_insert_existing_in_structure(&order, &item), 1);
  std::vector<bd_value> children = mod_links(at(root_of(order)), uvo_ss.n_children);
  ASSERT_EQ(children.size(), 1u);
  bd_value c = children[0];
  EXPECT_EQ(text(c, uvo_ss.c_nom), "QTY");
  EXPECT_EQ(number(c, uvo_ss.c_categorie), 1);
  EXPECT_EQ(get(c, uvo_ss.c_item).h1(), item.h1());
  EXPECT_EQ(number(c, uvo_ss.c_longueur), 12);
  EXPECT_EQ(text(c, uvo_ss.c_alias), "quantity");
  EXPECT_EQ(str(c, uvo_ss.c_notice), "How many.");
  EXPECT_NE(get(c, uvo_ss.c_notice).h1(), get(item, uvo_ss.i_notice).h1()) << "the notice is not shared";
  EXPECT_EQ(get(c, uvo_ss.c_domaine).h1(), dom.h1());
  // Sequences are given at commit, so the 10 also shows that the insertion has been committed.
  EXPECT_EQ(number(c, uvo_ss.c_sequence), 10);
  EXPECT_EQ(uvo_component_kind(&c), UVO_KIND_LINKED_ITEM);
  // The same item again: the duplicate message, nothing added.
  EXPECT_EQ(uvo_insert_existing_in_structure(&order, &item), 0);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0], "There is another data element with the same name at the same level.");
  // A structure into itself: the recursion message, rolled back.
  EXPECT_EQ(uvo_insert_existing_in_structure(&order, &order), 0);
  ASSERT_EQ(boxes_.size(), 2u);
  EXPECT_EQ(boxes_[1], "This data structure name is not allowed. Attempt to make a data structure recursive. ");
  // The one component more is QTY. Whatever the attempt to insert the structure into itself had
  // created is gone again.
  EXPECT_EQ(count(uvo_ss.sous_struct), components + 1);
  // A structure: a linked substructure.
  ASSERT_EQ(uvo_insert_existing_in_structure(&order, &sub), 1);
  children = mod_links(at(root_of(order)), uvo_ss.n_children);
  ASSERT_EQ(children.size(), 2u);
  EXPECT_EQ(uvo_component_kind(&children[1]), UVO_KIND_LINKED_STRUCTURE);
  // Second at this level, so it gets 10 + 10 = 20.
  EXPECT_EQ(number(children[1], uvo_ss.c_sequence), 20);
  // The message names the kind of component that clashes, so a substructure gets a different text
  // from the data element above.
  EXPECT_EQ(uvo_insert_existing_in_structure(&order, &sub), 0);
  EXPECT_EQ(boxes_.back(), "There is another substructure with the same name at the same level.");
}

// The code decides both the partner, structure or item, and the direction. An unknown code such as
// 24 returns 0 and changes nothing.
TEST_F(UvoStruct, PropertyCopiesByCode) {
  // Codes 20 and 21 copy to the component, 22 and 23 copy from it. A length of -1 marks the
  // structure cases, where no length is passed on and the component must keep its 3.
  struct {
    int16_t code;
    bool from_structure;   // else from the item
    bool to_component;     // the direction
    int16_t result;
    const char *nom_code, *alias, *notice;
    int32_t longueur;
  } cases[] = {
      {20, true, true, 1, "SC", "s-alias", "s-notice", -1},
      {21, false, true, 1, "IC", "i-alias", "i-notice", 7},
      {22, true, false, 1, "SC", "s-alias", "c-notice", -1},
      {23, false, false, 1, "IC", "i-alias", "c-notice", 3},
      {24, true, true, 0, "SC", "s-alias", "s-notice", -1},
  };
  for (auto &k : cases) {
    bd_value s, item, c;
    ASSERT_EQ(commit([&] {
                s = structure(("S" + std::to_string(k.code)).c_str());
                bd_value n = txt(uvo_ss.i_nom, ("I" + std::to_string(k.code)).c_str());
                uvo_item_create(&project_, &n, &item);
                bd_value_data_release(&n);
                set(s, uvo_ss.s_nom_code, txt(uvo_ss.s_nom_code, "SC"));
                set(s, uvo_ss.s_alias, txt(uvo_ss.s_alias, "s-alias"));
                set(s, uvo_ss.s_notice, txt(uvo_ss.s_notice, "s-notice"));
                set(item, uvo_ss.i_nom_code, txt(uvo_ss.i_nom_code, "IC"));
                set(item, uvo_ss.i_alias, txt(uvo_ss.i_alias, "i-alias"));
                set(item, uvo_ss.i_notice, txt(uvo_ss.i_notice, "i-notice"));
                set(item, uvo_ss.i_longueur, bd_value_u16(type_of(uvo_ss.i_longueur), 7));
                // The component gets no alias. Under codes 22 and 23 the partner therefore keeps
                // its own alias, which shows that an empty source value does not erase a filled
                // one.
                c = component(root_of(s), "C", 1);
                set(c, uvo_ss.c_notice, txt(uvo_ss.c_notice, "c-notice"));
                set(c, uvo_ss.c_longueur, bd_value_u16(type_of(uvo_ss.c_longueur), 3));
                bd_value &a = k.from_structure ? s : item;
                EXPECT_EQ(uvo_copy_properties(&a, &c, k.code), k.result) << k.code;
              }),
              0);
    if (k.to_component) {
      bd_value &a = k.from_structure ? s : item;
      if (k.result) {
        EXPECT_EQ(text(c, uvo_ss.c_nom_code), k.nom_code) << k.code;
        EXPECT_EQ(text(c, uvo_ss.c_alias), k.alias) << k.code;
        EXPECT_EQ(str(c, uvo_ss.c_notice), k.notice) << k.code;
        EXPECT_EQ(number(c, uvo_ss.c_longueur), k.longueur < 0 ? 3 : k.longueur) << k.code;
        // The notice must be a second text with the same words. With a shared handle, changing one
        // notice would change the other.
        EXPECT_NE(get(c, uvo_ss.c_notice).h1(), get(a, k.from_structure ? uvo_ss.s_notice : uvo_ss.i_notice).h1());
      } else {
        // Nothing has been copied for the unknown code, so the component has its first notice and
        // still no alias.
        EXPECT_EQ(str(c, uvo_ss.c_notice), "c-notice");
        EXPECT_EQ(text(c, uvo_ss.c_alias), "NULL");
      }
    } else if (k.from_structure) {
      EXPECT_EQ(str(s, uvo_ss.s_notice), k.notice) << k.code;
      EXPECT_EQ(text(s, uvo_ss.s_alias), k.alias) << k.code;
    } else {
      EXPECT_EQ(str(item, uvo_ss.i_notice), k.notice) << k.code;
      EXPECT_EQ(number(item, uvo_ss.i_longueur), k.longueur) << k.code;
      EXPECT_EQ(text(item, uvo_ss.i_alias), k.alias) << k.code;
    }
  }
}

// One composition is followed through copying, moving and deleting, with LIB as the source that
// the first two steps must not touch.
TEST_F(UvoStruct, UnlinkMoveAndDeleteCompositions) {
  bd_value lib, part, sub, target, holder, elem;
  ASSERT_EQ(commit([&] {
              lib = structure("LIB");
              // Explicit sequences, 10 for PART and 20 for CODE, fix the order in which the copied
              // children are expected below.
              part = component(root_of(lib), "PART", 2, 10);
              component(node_of(part), "NO", 1, 10);
              elem = component(root_of(lib), "CODE", 1, 20);
              set(elem, uvo_ss.c_alias, txt(uvo_ss.c_alias, "the code"));
              target = structure("USER");
              sub = component(root_of(target), "LIB", 2);
              uvo_component_set_structure(&sub, &lib, 1);
            }),
            0);
  // While the substructure is linked, its composition belongs to LIB and would not be lost, so the
  // answer is yes without a question.
  EXPECT_EQ(uvo_confirm_composition_loss(&sub), 1);
  EXPECT_TRUE(boxes_.empty());
  // Unlinking copies the composition into the substructure's own node.
  ASSERT_EQ(commit([&] {
              // The copy comes first because the component's link is what leads to LIB. Emptying
              // the link before it would leave nothing to copy from.
              uvo_unlink_structure(&sub);
              set(sub, uvo_ss.c_structure, bd_value_occ(0));
            }),
            0);
  std::vector<bd_value> copied = mod_links(at(node_of(sub)), uvo_ss.n_children);
  ASSERT_EQ(copied.size(), 2u);
  // The copies are named after their new place, under the component of USER. Here LIB is the name
  // of that component, no longer of a linked structure.
  EXPECT_EQ(path(node_of(copied[0])), "USER|2|LIB|2|PART");
  EXPECT_EQ(path(node_of(copied[1])), "USER|2|LIB|1|CODE");
  EXPECT_EQ(text(copied[1], uvo_ss.c_alias), "the code");
  EXPECT_EQ(number(copied[0], uvo_ss.c_sequence), 10);
  // The copy goes all the way down, so PART has its own NO with a node of its own.
  std::vector<bd_value> deep = mod_links(at(node_of(copied[0])), uvo_ss.n_children);
  ASSERT_EQ(deep.size(), 1u);
  EXPECT_EQ(path(node_of(deep[0])), "USER|2|LIB|2|PART|1|NO");
  EXPECT_EQ(mod_links(at(root_of(lib)), uvo_ss.n_children).size(), 2u) << "the source keeps its composition";
  // Losing it asks; Cancel refuses.
  answer_key_ = 0x1B;
  // The code 0x1B is the Escape key, which stands for Cancel. The composition is local by now, so
  // the question is asked.
  EXPECT_EQ(uvo_confirm_composition_loss(&sub), 0);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0], "The composition of this substructure will be lost. Do you still want to pursue this action?");
  answer_key_ = 0x0D;
  // Enter accepts. The function just asks and removes nothing, which is why the same composition
  // can still be moved below.
  EXPECT_EQ(uvo_confirm_composition_loss(&sub), 1);
  // Moving it into a new structure renames the moved nodes.
  ASSERT_EQ(commit([&] {
              bd_value n = txt(uvo_ss.s_nom, "MOVED"), moved;
              // The receiving structure is new in the same transaction, so the move has to work
              // before any commit has seen it.
              bd_call_ajouter(&moved, uvo_ss.structure);
              set(moved, uvo_ss.s_projet, project_);
              set(moved, uvo_ss.s_nom, n);
              holder = moved;
              uvo_composition_move(&sub, &holder);
            }),
            0);
  EXPECT_TRUE(mod_links(at(node_of(sub)), uvo_ss.n_children).empty());
  ASSERT_EQ(mod_links(at(root_of(holder)), uvo_ss.n_children).size(), 2u);
  // The components move together with their nodes and are not copied. The same component that was
  // USER|2|LIB|2|PART|1|NO is now MOVED|2|PART|1|NO.
  EXPECT_EQ(path(node_of(deep[0])), "MOVED|2|PART|1|NO");
  // Deleting a composition removes its children with their nodes, down
  // the tree; the component and its own node stay.
  bd_value no = mod_links(at(node_of(part)), uvo_ss.n_children)[0], no_node = node_of(no);
  int32_t components = count(uvo_ss.sous_struct), nodes = count(uvo_ss.noeud_struct);
  ASSERT_EQ(commit([&] { uvo_composition_delete(&part); }), 0) << violations();
  EXPECT_EQ(bd_occ_state(&no), 0);
  EXPECT_EQ(bd_occ_state(&no_node), 0);
  // LIB's own PART holds one component, NO, so one component and one node go. The copy of NO under
  // MOVED is not affected.
  EXPECT_EQ(count(uvo_ss.sous_struct), components - 1);
  EXPECT_EQ(count(uvo_ss.noeud_struct), nodes - 1);
  // A state of 1 means the occurrence still exists, and 0 that it has been deleted.
  EXPECT_EQ(bd_occ_state(&part), 1);
  EXPECT_TRUE(mod_links(at(node_of(part)), uvo_ss.n_children).empty());
}

}  // namespace
}  // namespace uvo_test
