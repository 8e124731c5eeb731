// Violation reports and messages on the mini schema: the sorted report
// written to a memory stream as golden texts, key texts, and the message
// boxes of every code captured through the framework's box answer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/stream.h"
#include "base/txt.h"
#include "db/bd_report.h"
#include "db/schema_lookup.h"
#include "db/tests/index/index_helpers.h"
#include "framework/fw_shell.h"
#include "platform/kernel.h"

const pf_resource_set *zav_app_resources();
const pf_resource_set *zav_mini_resources();

using namespace schema_col;

namespace {

std::vector<std::string> g_boxes;   // "heading|text" of every box shown

int16_t record_box(const char *heading, const char *text, int16_t, int16_t) {
  g_boxes.push_back(std::string(heading ? heading : "") + "|" + text);
  return 1;
}

// A violation entry's own text, by mode.
void own_text(const bd_violation *, char *out, uint16_t size, uint16_t mode) {
  txt_copy_n(out, mode ? "Own box text" : "    Own report line.$n", size);
}

class report_test : public engine_test {
 protected:
  void SetUp() override {
    engine_test::SetUp();
    if (HasFatalFailure()) return;
    // The program's texts, under the mini schema's display lists.
    pf_resources_add(zav_app_resources());
    pf_resources_add(zav_mini_resources());
    g_boxes.clear();
    fw_journal_box_answer = record_box;
    ASSERT_EQ(tx([&] { p_ = make_projet(); }), 0);
  }
  void TearDown() override {
    fw_journal_box_answer = nullptr;
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) sc_put16(it->rec, it->col, it->v);
    engine_test::TearDown();
  }
  void tweak16(uint32_t rec, uint32_t col, uint16_t v) {
    saved_.push_back({rec, col, sc16(rec, col)});
    sc_put16(rec, col, v);
  }

  // The report of the current list, left_out projet, as text.
  std::string report(std::vector<uint32_t> left_out = {}) {
    stream_record s;
    EXPECT_EQ(stream_open(&s, STREAM_MEMORY, 0, stream_none(), nullptr), 0);
    bd_violation_report_write(&s, left_out);
    mm_handle out = 0;
    s.cls->close(&s, stream_out_handle(&out));
    std::string text;
    if (out) {
      text = static_cast<const char *>(mm_deref(out, 0));
      mm_free(out, 0);
    }
    for (size_t at; (at = text.find("\r\n")) != std::string::npos;) text.replace(at, 2, "\n");
    return text;
  }
  std::vector<uint32_t> projet() { return {rel("projet")}; }

  struct saved_col {
    uint32_t rec, col;
    uint16_t v;
  };
  std::vector<saved_col> saved_;
  mm_handle p_ = 0;
};

TEST_F(report_test, EmptyListWritesNothingAndShowsNoBox) {
  ASSERT_EQ(bd_violation_count(), 0);
  EXPECT_EQ(report(), "");
  bd_violation_show("");
  EXPECT_TRUE(g_boxes.empty());
}

// One transaction with violations on two relations: a heading per
// relation in transfer order, the missing value of an added occurrence,
// the missing value of a modified one with the value before the
// transaction, and a duplicate of a modified occurrence on a key other
// than the identifying key with the key's values before (%3) and as
// captured (%2); the project component of every key text left out.
TEST_F(report_test, SortedReportWithAHeadingPerRelation) {
  mm_handle t1 = 0, t2 = 0;
  ASSERT_EQ(tx([&] {
              t1 = make_t(p_, "alpha", 1);
              t2 = make_t(p_, "beta", 2);
              make_t(p_, "gamma", 5);
            }),
            0);
  ASSERT_EQ(tx([&] {
              put_num(t2, 5);            // 277 on t_num, modified
              put_null(t1, "code");      // 273, modified
              make(rel("projet"));       // 273 on projet, added
            }),
            BD_ERR_VIOLATIONS);
  std::string expected =
      "\nErrors for concept \"Projet\":\n"
      "    No value for descriptor \"Nom\" when\n"
      "        adding \"\".\n"
      "\nErrors for concept \"T\xE2" "che\":\n"
      "    No value for descriptor \"Code\" when\n"
      "        modifying \"\" (previous value was \"alpha\").\n"
      "    Duplicates on descriptor(s) \"Num\" when\n"
      "        modifying \"beta\" from \"2\" to \"5\" (used by \"gamma\").\n";
  EXPECT_EQ(report(projet()), expected);
  // The list stays sorted and is not cleared: a second report is the same.
  EXPECT_EQ(bd_violation_count(), 3);
  EXPECT_EQ(report(projet()), expected);
  // Without the leave-out list the project's name is part of t's keys.
  EXPECT_NE(report().find("modifying \"p, beta\" from \"2\" to \"5\" (used by \"p, gamma\")"), std::string::npos);

  // A relation whose transfer order is 65535 (-1) comes first.
  tweak16(rel("t"), COMP::ordre_transfert, 65535);
  std::string r = report(projet());
  EXPECT_LT(r.find("\"T\xE2" "che\""), r.find("\"Projet\""));
  EXPECT_EQ(r.rfind("\nErrors for concept \"T\xE2" "che\":\n", 0), 0u);
}

// Duplicates on the identifying key: an added occurrence shows its key
// text, a modified one what it was modified to; then the boxes.
TEST_F(report_test, DuplicateOnTheIdentifyingKey) {
  mm_handle t1 = 0, t2 = 0;
  ASSERT_EQ(tx([&] {
              t1 = make_t(p_, "alpha", 1);
              t2 = make_t(p_, "beta", 2);
            }),
            0);
  ASSERT_EQ(tx([&] { make_t(p_, "alpha", 3); }), BD_ERR_VIOLATIONS);
  EXPECT_EQ(report(projet()),
            "\nErrors for concept \"T\xE2" "che\":\n"
            "    Duplicates on descriptor(s) \"Code\" when\n"
            "        adding \"alpha\".\n");
  ASSERT_EQ(tx([&] { put_text(t2, "code", "alpha"); }), BD_ERR_VIOLATIONS);
  EXPECT_EQ(report(projet()),
            "\nErrors for concept \"T\xE2" "che\":\n"
            "    Duplicates on descriptor(s) \"Code\" when\n"
            "        modifying \"alpha\" to \"alpha\".\n");
  // The box: the relation's name and one phrase per sorted component
  // (t's identifying key has one link component only: no multi-link rule).
  bd_violation_show("Conflict");
  EXPECT_EQ(g_boxes, std::vector<std::string>{"Conflict|There is another T\xE2" "che with the same Code."});
}

// Link counts: a missing parent reference (the attribute's direction) and
// too many children.
TEST_F(report_test, LinkCountsInReportAndBoxes) {
  mm_handle t = 0;
  ASSERT_EQ(tx([&] { t = make_t(p_, "a", 1); }), 0);
  ASSERT_EQ(tx([&] { put_null(t, "le_projet"); }), BD_ERR_VIOLATIONS);
  EXPECT_EQ(report(projet()),
            "\nErrors for concept \"T\xE2" "che\":\n"
            "    Missing \"Projet\" when\n"
            "        modifying \"a\".\n");
  bd_violation_show("");
  EXPECT_EQ(g_boxes, std::vector<std::string>{"|The minimum connectivity for Le projet is not respected."});
  g_boxes.clear();
  ASSERT_EQ(tx([&] {
              for (const char *n : {"u1", "u2", "u3"}) {
                mm_handle u = make(rel("u"));
                put_ref(u, "le_t", t);
                put_text(u, "nom", n);
              }
            }),
            BD_ERR_VIOLATIONS);
  // The t itself was not changed (in no log): its link count was, and the
  // line says "modifying", never "deleting".
  ASSERT_EQ(bd_violation_count(), 1);
  EXPECT_EQ(bd_violation_at(0).status, 39);
  std::string r = report(projet());
  EXPECT_NE(r.find("    Too many \"Unit\xE9\" when\n        modifying \"a\".\n"), std::string::npos) << r;
  bd_violation_show("");
  EXPECT_EQ(g_boxes, std::vector<std::string>{"|The maximum connectivity for Les u is not respected."});
}

// Codes without words of their own: the entry's text callback, else the
// unknown-error lines and box.
TEST_F(report_test, OtherCodesUseTheEntryTextOrUnknownError) {
  mm_handle t = 0;
  ASSERT_EQ(tx([&] { t = make_t(p_, "a", 1); }), 0);
  bd_value o = occ(t);
  bd_violations_clear();
  bd_violation_add(300, &o, rel("t"), 0, 0, nullptr, 0, own_text);
  bd_violation_add(301, &o, rel("t"), 0, 0, nullptr, 0, nullptr);
  std::string r = report(projet());
  EXPECT_EQ(r, "\nErrors for concept \"T\xE2" "che\":\n"
               "    Own report line.$n"
               "    Unknown error (code 301) when\n"
               "        adding \"a\".\n")
      << r;
  bd_violation_show("");
  EXPECT_EQ(g_boxes, (std::vector<std::string>{"|Own box text", "|A database error occurred!"}));
  bd_violations_clear();
}

// Key texts: a coded value by its label, an unmatched code adds no text
// and no separator, a NULL gives an empty text after its separator.
TEST_F(report_test, KeyTextLabelsNullsAndSeparators) {
  mm_handle t = 0;
  ASSERT_EQ(tx([&] {
              t = make_t(p_, "a", 1);
              put(t, "etat", u16(1));
              put(t, "prio", u16(4));
            }),
            0);
  // t_prio's components (prio, dt) become (etat, dt): label, then NULL.
  uint32_t prio_key = key("t_prio");
  uint32_t first = sc_list(prio_key, COLL::ppmattr_coll)[0];
  uint32_t prio = sc32(first, ATTR_COLL::pmattr);
  sc_put32(first, ATTR_COLL::pmattr, attr(rel("t"), "etat"));
  bd_value o = occ(t);
  char out[241];
  mm_handle kr = bd_key_record_build(&o, prio_key);
  bd_key_record_text(out, sizeof out, kr, {});
  EXPECT_STREQ(out, "Ouvert, ");
  bd_key_record_free(kr);
  // An unmatched code: no text and no separator for it.
  ASSERT_EQ(tx([&] { put(t, "etat", u16(9)); }), 0);
  kr = bd_key_record_build(&o, prio_key);
  bd_key_record_text(out, sizeof out, kr, {});
  EXPECT_STREQ(out, "");
  bd_key_record_free(kr);
  sc_put32(first, ATTR_COLL::pmattr, prio);
  // The names of t_prio's sorted components.
  bd_key_component_names(out, sizeof out, prio_key);
  EXPECT_STREQ(out, "Prio, Dt");
  // The list stops with one character of room left.
  bd_key_component_names(out, 7, prio_key);
  EXPECT_STREQ(out, "Prio, ");
}

// A role-group attribute's targets: the relations of the group's
// directions that are transferred.
TEST_F(report_test, TargetNamesOfARoleGroup) {
  char out[241];
  bd_attr_target_names(out, sizeof out, attr(rel("v"), "cible"));
  EXPECT_STREQ(out, "T\xE2" "che, Unit\xE9");
  bd_attr_target_names(out, sizeof out, attr(rel("u"), "le_t"));
  EXPECT_STREQ(out, "T\xE2" "che");
}

// The multi-link rule for duplicate boxes: a relation whose identifying
// key has two link components shows all components of the key, each link
// by its target relation's name; an added occurrence's duplicate on
// another key shows no box.
TEST_F(report_test, MultiLinkDuplicateBoxes) {
  EXPECT_EQ(bd_ident_key_multi_link(rel("t")), 0);
  EXPECT_EQ(bd_ident_key_multi_link(rel("projet")), 0);
  // t's identifying key: make its code component a second key link too.
  uint32_t ident = schema_relation_ident_key(rel("t"));
  uint32_t code_ac = sc_list(ident, COLL::ppmattr_coll)[1];
  uint32_t code = sc32(code_ac, ATTR_COLL::pmattr);
  uint32_t parent = sc32(sc_list(ident, COLL::ppmattr_coll)[0], ATTR_COLL::pmattr);
  uint32_t conn = sc32(parent, ATTR::pmconn_cle);
  ASSERT_NE(conn, 0u);
  mm_handle t = 0;
  ASSERT_EQ(tx([&] { t = make_t(p_, "a", 1); }), 0);
  ASSERT_EQ(tx([&] { make_t(p_, "b", 1); }), BD_ERR_VIOLATIONS);   // t_num, added
  ASSERT_EQ(bd_violation_count(), 1);
  // In the report, an added occurrence's duplicate on another key than the
  // identifying one names the key's values and the other occurrence.
  EXPECT_EQ(report(projet()),
            "\nErrors for concept \"T\xE2" "che\":\n"
            "    Duplicates on descriptor(s) \"Num\" when\n"
            "        adding \"b\" on \"1\" (used by \"a\").\n");
  sc_put32(code, ATTR::pmconn_cle, conn);
  EXPECT_EQ(bd_ident_key_multi_link(rel("t")), 1);
  bd_violation_show("");
  EXPECT_TRUE(g_boxes.empty());
  sc_put32(code, ATTR::pmconn_cle, 0);
  bd_violation_show("");
  EXPECT_EQ(g_boxes, std::vector<std::string>{"|There is another T\xE2" "che with the same Num."});
  g_boxes.clear();
  // A duplicate on the identifying key with the rule on: every component,
  // the links by their target's name, joined by "and".
  ASSERT_EQ(tx([&] { make_t(p_, "a", 2); }), BD_ERR_VIOLATIONS);
  sc_put32(code, ATTR::pmconn_cle, conn);
  bd_violation_show("");
  sc_put32(code, ATTR::pmconn_cle, 0);
  EXPECT_EQ(g_boxes, std::vector<std::string>{"|There is another T\xE2" "che with the same Projet and the same Projet."});
}

}  // namespace
