// Processes: the hierarchical identifiers the rules keep, checked against
// an oracle that computes them from the tree and the separator after
// every commit of random tool clicks and edits; the numbering rules'
// cases in one table; the process tool's numbering, its retry on a taken number only,
// and its stop at the end of the numbers.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "db/bd_watch.h"
#include "db/schema_lookup.h"
#include "model/mod_process.h"
#include "model/tests/objects/mod_fixture.h"
#include "platform/harness.h"
#include "platform/testmode.h"
#include "presentation/diag_context.h"

namespace {

using namespace mod_test;

// Runs the process tool and direct edits on a fresh model and compares the stored hierarchical
// identifiers with strings rebuilt from the tree. The put helpers write one attribute and are
// called inside a commit, while click runs the tool itself and returns its result. After a change,
// check_tree reads numbers, alphanumeric ids and the separator back from the data base and walks
// down from the root process. It takes the numbers as given, so which number the tool assigns is
// asserted in the tests themselves.
class ProcessTest : public ModTest {
 protected:
  void SetUp() override {
    ModTest::SetUp();
    make_new_model();
  }
  uint32_t A(const char *name) { return att("processus", name); }
  void put_number(const bd_value &p, const char *a, int32_t n) { set(p, A(a), bd_value_u16(type_of(A(a)), uint16_t(n))); }
  // A null pointer stores a null value, which is how an alphanumeric id is taken away; the oracle
  // then falls back on the number.
  void put_text(const bd_value &p, const char *a, const char *t) {
    if (t) set(p, A(a), bd_value_text(type_of(A(a)), t));
    else set(p, A(a), bd_value_null(type_of(A(a))));
  }
  // The separator is kept as a character code in a numeric attribute. Going through uint8_t keeps
  // a negative char from widening to a large 16-bit value.
  void put_separator(char c) {
    uint32_t a = att("repres_zelmor", "s_sep_niveau");
    set(m_.presentation, a, bd_value_u16(type_of(a), uint8_t(c)));
  }
  char separator() { return char(number(m_.presentation, att("repres_zelmor", "s_sep_niveau"))); }
  std::vector<bd_value> children(const bd_value &p) { return mod_links(&p, A("les_processus_enfant")); }
  bd_value diagram_of(const bd_value &p) { return mod_link(&p, A("le_diagramme")); }
  // A click of the process tool in the diagram of the process (its
  // context must exist); 1 when a process was made.
  int16_t click(const bd_value &diagram, int32_t x = 5000, int32_t y = -5000) {
    return run_tool(mod_process_tool, diagram, x, y);
  }
  // Looks among the direct children and gives a null occurrence when none has the number, so tests
  // read null1 to learn whether a child exists.
  bd_value child_numbered(const bd_value &parent, int32_t n) {
    for (const bd_value &c : children(parent))
      if (number(c, A("id_num")) == n) return c;
    return bd_value_occ(0);
  }

  // The oracle: every process's identifiers from the tree, the numbers
  // and the separator; mismatches are reported with the path.
  void check_tree() {
    char s = separator();
    std::string root_num = std::to_string(number(m_.process, A("id_num")));
    // text() gives the string NULL for an empty alphanumeric id; the number then stands in for it
    // in the alphanumeric identifier.
    std::string alnum = text(m_.process, A("id_alphanum"));
    EXPECT_EQ(hier(m_.process, "id_num_hier"), root_num);
    EXPECT_EQ(hier(m_.process, "id_alpha_hier"), alnum == "NULL" ? root_num : alnum);
    // A root numbered 0 adds nothing to its children: child 1 is expected as 1, not 0.1. With root
    // number 3 and a dot it would be 3.1.
    bool zero = root_num == "0";
    for (const bd_value &c : children(m_.process))
      check_below(c, zero ? "" : root_num + s, zero ? "" : hier(m_.process, "id_alpha_hier") + s, s);
  }
  void check_below(const bd_value &p, const std::string &num_prefix, const std::string &alpha_prefix, char s) {
    std::string n = std::to_string(number(p, A("id_num")));
    std::string alnum = text(p, A("id_alphanum"));
    // The two identifiers grow side by side. Under process 1, number 2 with alphanumeric id B
    // gives 1.2 and 1.B, and a child 1 below it gives 1.2.1 and 1.B.1.
    std::string want_num = num_prefix + n, want_alpha = alpha_prefix + (alnum == "NULL" ? n : alnum);
    EXPECT_EQ(hier(p, "id_num_hier"), want_num);
    EXPECT_EQ(hier(p, "id_alpha_hier"), want_alpha);
    bool exploded = number(p, A("est_eclate")) == 1;
    EXPECT_EQ(!diagram_of(p).null1, exploded) << want_num << ": exploded exactly when it has a child diagram";
    // no_proc holds the next number for a child, so a process without a child diagram must have 0
    // there; exploding it sets 1.
    if (!exploded) {
      EXPECT_EQ(number(p, A("no_proc")), 0) << want_num;
    }
    for (const bd_value &c : children(p)) check_below(c, want_num + s, want_alpha + s, s);
  }
  // Every process below the root, depth first.
  void collect(const bd_value &p, std::vector<bd_value> *out) {
    for (const bd_value &c : children(p)) {
      out->push_back(c);
      collect(c, out);
    }
  }
};

TEST_F(ProcessTest, TwoClicksNumberOneAndTwo) {
  EXPECT_EQ(click(m_.diagram), 1);
  EXPECT_EQ(click(m_.diagram, 9000, -9000), 1);
  std::vector<bd_value> c = children(m_.process);
  ASSERT_EQ(c.size(), 2u);
  EXPECT_EQ(hier(child_numbered(m_.process, 1), "id_num_hier"), "1");
  EXPECT_EQ(hier(child_numbered(m_.process, 2), "id_alpha_hier"), "2");
  EXPECT_EQ(number(m_.process, A("no_proc")), 3);
  // Each new symbol is selected alone, centred on its click.
  bd_value second = child_numbered(m_.process, 2), first = child_numbered(m_.process, 1);
  auto element = [&](const bd_value &p) {
    return get(mod_link(&p, A("les_rg_proc")), att("rg_proc", "le_rep_graphique"));
  };
  EXPECT_EQ(number(element(second), att("rep_graphique", "est_select")), 1);
  EXPECT_EQ(number(element(first), att("rep_graphique", "est_select")), 0);
  geo_rect r{};
  bd_value e2 = element(second);
  mod_surf_of(&e2, &r);
  EXPECT_EQ((r.x_min + r.x_max) / 2, 9000);
  EXPECT_EQ((r.y_min + r.y_max) / 2, -9000);
  check_tree();
}

TEST_F(ProcessTest, ATakenSiblingNumberRetriesWithTheNext) {
  // This child gets number 1 without the tool, so the parent's counter is not moved on and still
  // offers 1. The click then collides on 1, takes 2 and leaves the counter at 3, with no message
  // box for the collision.
  ASSERT_EQ(commit([&] {
              bd_value p;
              bd_call_ajouter(&p, rel("processus"));
              set(p, A("le_repres_zelmor"), m_.presentation);
              set(p, A("le_processus_parent"), m_.process);
              put_number(p, "id_num", 1);
            }),
            0);
  EXPECT_EQ(number(m_.process, A("no_proc")), 1) << "an import left the counter behind";
  EXPECT_EQ(click(m_.diagram), 1);
  EXPECT_FALSE(child_numbered(m_.process, 2).null1);
  EXPECT_EQ(children(m_.process).size(), 2u);
  EXPECT_EQ(number(m_.process, A("no_proc")), 3);
  EXPECT_EQ(boxes_.size(), 0u);
  check_tree();
}

// Adds a violation of another kind (a mandatory value) to every process
// the commit adds.
void refuse_new_processes(bd_watch_event *e) {
  // The violation is charged to nom whatever value it holds, so processes are refused for as long
  // as the watch exists.
  bd_value p = e->walk->occurrence;
  bd_violation_add(BD_VIOL_MANDATORY, &p, e->relation, schema_relation_attr_by_name(e->relation, "nom"), 0, nullptr, 0, nullptr);
}

TEST_F(ProcessTest, AViolationOfAnotherKindStopsAtOnceWithItsMessage) {
  static const uint32_t rels[1] = {rel("processus")};
  bd_watch_parts parts;
  parts.relations = rels;
  uint32_t w = bd_watch_create(BD_WATCH_ADDED | BD_WATCH_COMMIT_PHASE | BD_WATCH_REL_LIST | BD_WATCH_INSERT_RELS,
                               refuse_new_processes, parts);
  boxes_.clear();
  EXPECT_EQ(click(m_.diagram), 0);
  bd_watch_delete(w);
  EXPECT_TRUE(children(m_.process).empty()) << "nothing created";
  EXPECT_EQ(number(m_.process, A("no_proc")), 1);
  EXPECT_EQ(boxes_.size(), 1u) << "the violation shown once";
}

TEST_F(ProcessTest, TheNumbersEndAt65535) {
  // With the counter at the largest 16-bit value, the first click gets 65535 and the counter stays
  // there. The second finds that number taken and, having no higher one to try, returns 0 and
  // shows one message.
  ASSERT_EQ(commit([&] { put_number(m_.process, "no_proc", 65535); }), 0);
  EXPECT_EQ(click(m_.diagram), 1);
  EXPECT_FALSE(child_numbered(m_.process, 65535).null1);
  EXPECT_EQ(number(m_.process, A("no_proc")), 65535) << "no wrap to 0";
  boxes_.clear();
  EXPECT_EQ(click(m_.diagram), 0) << "65535 is taken and there is no next number";
  EXPECT_EQ(children(m_.process).size(), 1u);
  EXPECT_EQ(boxes_.size(), 1u);
  check_tree();
}

// The numbering rules' cases, each on a fresh model: 1 and 2 under the root, 1.1
// and 1.2 under 1 (exploded), 1.2.1 and 1.2.2 under 1.2.
TEST_F(ProcessTest, TheRulesCases) {
  ASSERT_EQ(click(m_.diagram), 1);
  ASSERT_EQ(click(m_.diagram), 1);
  bd_value p1 = child_numbered(m_.process, 1);
  ASSERT_EQ(commit([&] { set(p1, A("est_eclate"), bd_std_values.bool_true); }), 0);
  bd_value d1 = diagram_of(p1);
  ASSERT_FALSE(d1.null1) << "checking Exploded makes the child diagram";
  EXPECT_EQ(number(p1, A("no_proc")), 1);
  ASSERT_EQ(click(d1), 1);
  ASSERT_EQ(click(d1), 1);
  // p12 goes on naming the same process when its number changes, so the rows below still use it
  // after it has become 1.7.
  bd_value p12 = child_numbered(p1, 2);
  ASSERT_EQ(commit([&] { set(p12, A("est_eclate"), bd_std_values.bool_true); }), 0);
  ASSERT_EQ(click(diagram_of(p12)), 1);
  ASSERT_EQ(click(diagram_of(p12)), 1);
  check_tree();
  EXPECT_EQ(hier(child_numbered(p12, 2), "id_num_hier"), "1.2.2");

  // The rows share this one model and run in order, so a row starts from what the previous ones
  // left. The hyphen row expects 1-7 because the row before it renumbered 1.2 to 1.7; moving a row
  // changes what later ones must expect.
  struct row {
    const char *name;
    std::function<void()> change;
    std::function<void()> expect;
  } rows[] = {
      {"alphanumeric id B of 1.2",
       [&] { put_text(p12, "id_alphanum", "B"); },
       [&] {
         EXPECT_EQ(hier(p12, "id_alpha_hier"), "1.B");
         EXPECT_EQ(hier(child_numbered(p12, 1), "id_alpha_hier"), "1.B.1");
         EXPECT_EQ(hier(child_numbered(p12, 2), "id_num_hier"), "1.2.2");
       }},
      {"numeric identifier edited to 1.7",
       [&] {
         // The new text has an extra dot ahead of the identifier itself. Its last part, 7, becomes
         // id_num, and since the alphanumeric text ends in 7 too, the id B set by the row before
         // is dropped.
         put_text(p12, "id_num_hier", ".1.7");
         put_text(p12, "id_alpha_hier", ".1.7");
       },
       [&] {
         EXPECT_EQ(number(p12, A("id_num")), 7);
         EXPECT_EQ(text(p12, A("id_alphanum")), "NULL") << "both identifiers end alike";
         EXPECT_EQ(hier(child_numbered(p12, 2), "id_alpha_hier"), "1.7.2");
       }},
      {"separator a hyphen",
       [&] { put_separator('-'); },
       [&] {
         EXPECT_EQ(hier(p12, "id_num_hier"), "1-7");
         EXPECT_EQ(hier(child_numbered(p12, 1), "id_num_hier"), "1-7-1");
         EXPECT_EQ(hier(m_.process, "id_alpha_hier"), "Context");
       }},
      {"1.1 external",
       [&] { set(child_numbered(p1, 1), A("est_externe"), bd_std_values.bool_true); },
       [&] {
         EXPECT_TRUE(child_numbered(p1, 1).null1) << "out of the tree";
         EXPECT_EQ(children(p1).size(), 1u);
       }},
      {"1.7's child diagram deleted",
       [&] {
         bd_value d = diagram_of(p12);
         bd_call_detruire(&d);
       },
       [&] {
         EXPECT_EQ(number(p12, A("est_eclate")), 0);
         EXPECT_EQ(number(p12, A("no_proc")), 0);
       }},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.name);
    ASSERT_EQ(commit(r.change), 0);
    r.expect();
    check_tree();
  }
}

TEST_F(ProcessTest, AnExternalProcessStaysAsAPresentationInItsFormerParentsDiagram) {
  ASSERT_EQ(click(m_.diagram), 1);
  bd_value p = child_numbered(m_.process, 1);
  // Setting the flag alone must clear the parent link and leave one presentation tied to the
  // former parent, here the root.
  ASSERT_EQ(commit([&] { set(p, A("est_externe"), bd_std_values.bool_true); }), 0);
  EXPECT_TRUE(get(p, A("le_processus_parent")).null1);
  std::vector<bd_value> pres = mod_links(&p, A("les_pres_proc_diag"));
  ASSERT_EQ(pres.size(), 1u);
  EXPECT_EQ(get(pres[0], att("pres_proc", "le_processus_dudiag")).h1(), m_.process.h1());
  bd_value rep = mod_link(&p, A("les_rg_proc"));
  EXPECT_EQ(get(rep, att("rg_proc", "le_pres_proc")).h1(), pres[0].h1()) << "its symbol shows the presentation";
  // Back in the tree: the presentation goes.
  ASSERT_EQ(commit([&] {
              set(p, A("le_processus_parent"), m_.process);
              set(p, A("est_externe"), bd_std_values.bool_false);
            }),
            0);
  EXPECT_TRUE(mod_links(&p, A("les_pres_proc_diag")).empty());
  check_tree();
}

// Random tool clicks and plain transactions; after every commit (or
// refusal) the data base equals the oracle.
TEST_F(ProcessTest, RandomEditsKeepEveryIdentifierAsTheTreeSays) {
  const char separators[] = {'.', '-', '/'};
  const char *alnums[] = {nullptr, "A", "B", "X1"};
  for (unsigned seed : {1u, 2u, 3u}) {
    SCOPED_TRACE(seed);
    // The model is not rebuilt between seeds, so seeds 2 and 3 go on from the tree left by the one
    // before.
    std::mt19937 rng(seed);
    auto pick = [&](size_t n) { return size_t(rng() % n); };
    for (int step = 0; step < 30; ++step) {
      std::vector<bd_value> all;
      collect(m_.process, &all);
      std::vector<bd_value> exploded = {m_.process};
      for (const bd_value &p : all)
        if (number(p, A("est_eclate")) == 1 && !diagram_of(p).null1) exploded.push_back(p);
      // Clicks four times in ten, each edit once in ten.
      int op = int(pick(all.empty() ? 1 : 10));
      // Draws 0 to 3 become 0, the click, and draws 4 to 9 become edits 1 to 6, so a 7 is edit 4,
      // exploding. An empty tree has nothing to edit and forces the click.
      op = op < 4 ? 0 : op - 3;
      if (op == 0) {
        const bd_value &p = exploded[pick(exploded.size())];
        bd_value d = diagram_of(p);
        if (diag_context_find(&d)) click(d, int32_t(1000 + pick(15000)), -int32_t(1000 + pick(20000)));
      } else {
        const bd_value p = all[pick(all.size())];
        // The result is not asserted: an edit may be refused, for instance a number already held
        // by a sibling, and the tree must then still agree with the oracle.
        commit([&] {
          switch (op) {
            case 1: put_number(p, "id_num", int32_t(1 + pick(6))); break;
            case 2: put_text(p, "id_alphanum", alnums[pick(4)]); break;
            case 3: put_separator(separators[pick(3)]); break;
            case 4: set(p, A("est_eclate"), bd_std_values.bool_true); break;
            case 5: {
              std::string h = hier(p, "id_num_hier");
              size_t cut = h.rfind(separator());
              // Replaces the last part and keeps the rest. With 1-2 and a hyphen, cut is 1, the
              // kept prefix is 1- and a drawn 5 gives .1-5; an identifier without a separator
              // becomes just .5.
              std::string edited = "." + (cut == std::string::npos ? "" : h.substr(0, cut + 1)) +
                                   std::to_string(1 + pick(9));
              put_text(p, "id_num_hier", edited.c_str());
              break;
            }
            case 6:
              if (!diagram_of(p).null1 && children(p).empty()) {
                bd_value d = diagram_of(p);
                bd_call_detruire(&d);
              }
              break;
          }
        });
      }
      check_tree();
      // EXPECT failures inside check_tree do not leave this loop by themselves, so the test stops
      // here at the first step that disagrees.
      if (HasFailure()) return;
    }
    std::vector<bd_value> all;
    collect(m_.process, &all);
    EXPECT_GE(all.size(), 4u) << "the clicks made processes";
  }
}

}  // namespace
