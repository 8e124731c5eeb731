// Report generation as saved text: the bytes of forms and tables, long
// texts cut at the line width, nothing to report, and a failed write; and
// printed: pages, page ranges and copies, headers, footers and header
// pages on the PDF printer, Cancel in the progress dialog, tables too
// wide for the page and the job's copy of the record's printer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <functional>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "base/fic.h"
#include "base/gfx_dc.h"
#include "base/prn.h"
#include "base/tab.h"
#include "db/schema_access.h"
#include "framework/fw_shell.h"
#include "platform/gdi.h"
#include "platform/harness.h"
#include "platform/kernel.h"
#include "platform/tests/gdi_pdf.h"
#include "platform/user.h"
#include "base/env.h"
#include "base/chr.h"
#include "base/txt.h"
#include "dictionary/uvo_struct.h"
#include "notation/symb_db.h"
#include "transfer/rpt_header.h"
#include "transfer/rpt_output.h"
#include "transfer/rpt_params.h"
#include "transfer/tests/common/rpt_fixture.h"

using namespace rpt_test;
using namespace schema_col;

namespace {

// The texts of report message boxes and file error boxes since the last clear, in the order shown.
// Both recorders add here, so a size of 1 means one message of either kind.
std::vector<std::string> g_boxes;
// Takes the place of fw_message_box: keeps only the text and answers 1 at once, so no test waits
// for a button.
int16_t record_box(const char *, const char *text, int16_t, int16_t, int16_t) {
  g_boxes.push_back(text);
  return 1;
}
void record_file_box(const char *text) { g_boxes.push_back(text); }

const std::string LB = "\r\n";
// Builds the gaps of the expected texts: lbs(2) ends a line and leaves one empty line after it.
std::string lbs(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += LB;
  return s;
}

// A report record on a small model: the stores S1 (volume 10) and S2 (volume 20) and the process
// Order. Tests choose what is printed with print(), then compare what save() returns.
class OutputTest : public ReportTest {
 protected:
  void SetUp() override {
    ReportTest::SetUp();
    g_boxes.clear();
    // Both boxes are global pointers, so TearDown has to put them back for the tests that follow.
    rpt_box_proc = record_box;
    fic_error_box = record_file_box;
    ASSERT_EQ(err_protect([&] {
                bd_tx_begin();
                store("S1", 10);
                store("S2", 20);
                process("Order", "Checks stock");
                bd_tx_end();
                // Made after the transaction has ended, on a model that already has its
                // occurrences. With the inch as unit, the margins that tests write into the record
                // are inches.
                rpt_params_create(0, root_, instance_, RPT_UNIT_INCH, &h_);
              }),
              0);
  }
  void TearDown() override {
    // Must come before ReportTest::TearDown, which counts the live handles. h_ is still 0 when the
    // set-up failed before the record was made.
    if (h_) err_protect([&] { rpt_params_clear_texts(h_, 1); });
    rpt_box_proc = fw_message_box;
    fic_error_box = nullptr;
    // Cleared here as well as in the test that sets it, so that an early end of that test cannot
    // make the next test's writes fail.
    fic_set_fault_hook(nullptr);
    ReportTest::TearDown();
  }
  bd_value store(const char *name, uint32_t volume) {
    bd_value s;
    bd_call_ajouter(&s, rel("depot"));
    set(s, att("depot", "le_repres_zelmor"), root_);
    set(s, att("depot", "nom"), text_for(att("depot", "nom"), name));
    set(s, att("depot", "volume"), bd_value_u32(type_of(att("depot", "volume")), volume));
    return s;
  }
  bd_value process(const char *name, const char *notice) {
    // Counts on through the whole run, so the numbers ".1", ".2" depend on which tests ran before;
    // an expected text must not contain id_num_hier.
    static int number = 0;
    std::string id = "." + std::to_string(++number);
    bd_value p;
    bd_call_ajouter(&p, rel("processus"));
    set(p, att("processus", "le_repres_zelmor"), root_);
    set(p, att("processus", "nom"), text_for(att("processus", "nom"), name));
    set(p, att("processus", "notice"), text_for(att("processus", "notice"), notice));
    set(p, att("processus", "id_num_hier"), text_for(att("processus", "id_num_hier"), id.c_str()));
    return p;
  }
  // Marks the concept printed (as a table or a form) with only the named
  // descriptors printed, in that order first.
  void print(const char *relation, bool table, std::vector<const char *> names) {
    // p is a copy, but its concepts handle names the record's own table, so the tab_write calls
    // below change the record without rpt_put. Concepts marked by earlier calls stay marked, which
    // is how a test prints several.
    rpt_params p = rpt_get(h_);
    for (int32_t i = 0, n = tab_count(p.concepts); i < n; ++i) {
      rpt_concept c;
      tab_read(p.concepts, i, &c, 1);
      if (c.comp != rel(relation)) continue;
      // The table bit is cleared before it is set again as asked, so a second call can turn a
      // table back into a form; the remaining flag bits are kept.
      c.flags = uint8_t((c.flags & ~RPT_C_TABLE) | RPT_C_PRINTED | (table ? RPT_C_TABLE : 0));
      std::vector<rpt_descriptor> ds(size_t(tab_count(c.descriptors)));
      tab_read(c.descriptors, 0, ds.data(), int32_t(ds.size()));
      // The chosen descriptors go to first in the order of names, the others to rest in their old
      // order: a, b, c, d with the names c, a become c, a, b, d, with b and d unprinted.
      std::vector<rpt_descriptor> first, rest;
      for (const char *nm : names)
        for (rpt_descriptor &d : ds)
          if (std::strcmp(descriptor_name(d), nm) == 0 && (!d.link || d.kind == RPT_K_USER)) {
            // Other descriptor flags are dropped here. Descriptors with link set are passed over
            // unless they are user-defined, so an attribute name alone does not pick one of them.
            d.flags = RPT_D_PRINTED;
            first.push_back(d);
            // Marks the descriptor as taken, after its copy with the true kind went into first;
            // the loop below then leaves it out of rest.
            d.kind = 0;
          }
      for (rpt_descriptor &d : ds)
        if (d.kind) {
          d.flags = 0;
          rest.push_back(d);
        }
      first.insert(first.end(), rest.begin(), rest.end());
      // Both lists together hold as many descriptors as were read, so the table is overwritten in
      // place and keeps its count.
      tab_write(c.descriptors, 0, first.data(), int32_t(first.size()));
      tab_write(p.concepts, i, &c, 1);
    }
  }
  // An attribute's name, or a user-defined field's.
  static const char *descriptor_name(const rpt_descriptor &d) {
    if (d.kind == RPT_K_USER) return static_cast<const char *>(mm_deref(d.field_name, 0));
    return sc_str(d.attr, ATTR::nom);
  }
  // Saves to the same path on each call and returns what the file then holds. When a save is
  // refused this is the text of an earlier save, or "" when there is no file.
  std::string save(int16_t expected = 1) {
    std::string path = dir() + "/rep_txt.TXT";
    fic_ref f = fic_new(path.c_str());
    // Neither of the results 0 and 1, so an error that leaves err_protect early shows as -1.
    int16_t r = -1;
    EXPECT_EQ(err_protect([&] { r = rpt_save_text_to(h_, &f); }), 0);
    fic_free(&f);
    EXPECT_EQ(r, expected);
    std::vector<uint8_t> b = file_bytes(path);
    return std::string(b.begin(), b.end());
  }
  // Lists the pending violations as code, relation and attribute, for the failure message of a
  // transaction that did not end well; attr is 0 where a violation names no attribute.
  static std::string violations() {
    std::string out;
    for (int32_t i = 0; i < bd_violation_count(); ++i) {
      bd_violation v = bd_violation_at(i);
      out += std::to_string(v.code) + " " + sc_str(v.relation, COMP::nom) + " " + (v.attr ? sc_str(v.attr, ATTR::nom) : "") + "; ";
    }
    return out;
  }
  // The occurrence of a relation with that name.
  bd_value occurrence_named(const char *relation, const char *name) {
    // The table's handle may be 0, which is read as no occurrences.
    mm_handle t = *bd_rel_occ_table(rel(relation));
    for (int32_t i = 0, n = t ? tab_count(t) : 0; i < n; ++i) {
      mm_handle occ = 0;
      tab_read(t, i, &occ, 1);
      bd_value o = bd_value_occ(occ);
      char buf[VAL_TEXT_SIZE] = {};
      bd_attr_name_text(buf, &o, att(relation, "nom"), 0, sizeof buf);
      if (std::strcmp(buf, name) == 0) return o;
    }
    // Fails the test without stopping it; the caller goes on with an empty value.
    ADD_FAILURE() << "no " << relation << " " << name;
    return {};
  }
  // The first occurrence of a relation.
  bd_value first_of(const char *relation) {
    // Enough where the set-up made one occurrence, as with Order in OutputTest. PrintTest adds
    // processes, so its tests ask for Order by name instead.
    mm_handle t = *bd_rel_occ_table(rel(relation));
    mm_handle occ = 0;
    if (t && tab_count(t)) tab_read(t, 0, &occ, 1);
    return bd_value_occ(occ);
  }
  // Three qualifiers of the process, each with the rate unit "kg".
  void qualify(const bd_value &process) {
    ASSERT_EQ(err_protect([&] {
                bd_tx_begin();
                // Made out of alphabetical order, so an expected order of names cannot be met
                // merely by listing the links as they were made. The rate itself stays unset and
                // prints as an empty cell.
                for (const char *q : {"Qb", "Qa", "Qc"}) {
                  bd_value ql, qp;
                  bd_call_ajouter(&ql, rel("qualificatif"));
                  set(ql, att("qualificatif", "le_repres_zelmor"), root_);
                  set(ql, att("qualificatif", "nom"), text_for(att("qualificatif", "nom"), q));
                  bd_call_ajouter(&qp, rel("qual_proc"));
                  set(qp, att("qual_proc", "le_repres_zelmor"), root_);
                  set(qp, att("qual_proc", "le_processus"), process);
                  set(qp, att("qual_proc", "le_qualificatif"), ql);
                  set(qp, att("qual_proc", "unite_debit"), text_for(att("qual_proc", "unite_debit"), "kg"));
                }
                bd_tx_end();
              }),
              0);
  }
  // The identifying texts of a process's qualifiers, in qualifier key order.
  std::vector<std::string> qualifier_names(const bd_value &process) {
    // Each pair holds the key text first, so the sort goes by cle_qualificatif and turns to the
    // name only for equal keys. Tests take their expected order from here instead of writing it
    // down.
    std::vector<std::pair<std::string, std::string>> keyed;
    for (const bd_value &qp : symb_db::links(&process, att("processus", "les_qual_proc"))) {
      // Copies, because the calls below take pointers to values that are not const.
      bd_value o = qp, owner = process;
      char name[VAL_TEXT_SIZE] = {}, key[VAL_TEXT_SIZE] = {};
      bd_occ_name_text(name, &o, &owner, 2, sizeof name);
      bd_value stamp = symb_db::read(&o, att("qual_proc", "cle_qualificatif"));
      bd_value_to_text(key, &stamp, 0);
      keyed.emplace_back(key, name);
    }
    std::sort(keyed.begin(), keyed.end());
    std::vector<std::string> out;
    for (const auto &k : keyed) out.push_back(k.second);
    return out;
  }
  // A sub-column's label: its attribute's column label, or the referred
  // concept's, in title case.
  static std::string sub_label(const char *attribute) {
    uint32_t a = att("qual_proc", attribute);
    // A connection attribute has its label in the resource list of the relation it leads to, at
    // entry 8; a plain attribute has it in its own list, at entry 7. An empty entry falls back to
    // entry 0 of the same list.
    bool ref = sc16(sc32(a, ATTR::pmtype), TYPE::define) == VAL_CONN_1;
    uint16_t list = ref ? sc16(sc32(sc32(a, ATTR::pmdir), DIR::pmcomp_dest), COMP::no_ressource) : sc16(a, ATTR::no_ressource);
    char buf[VAL_TEXT_SIZE] = {};
    env_table_string(buf, sizeof buf, list, ref ? 8 : 7);
    if (!buf[0]) env_table_string(buf, sizeof buf, list, 0);
    char cased[VAL_TEXT_SIZE] = {};
    txt_copy_cased(cased, sizeof cased, 0x10, buf);
    return cased;
  }
  // Data structures through the dictionary's own building routines.
  bd_value structure(const char *name) {
    // The name remains this helper's to release after the call, unlike the text values handed to
    // set(), which are not released here.
    bd_value s, n = text_for(uvo_ss.s_nom, name);
    EXPECT_EQ(uvo_structure_create(&project_, &n, &s), 1);
    bd_value_data_release(&n);
    return s;
  }
  // The node that takes a structure's top components. local_node gives the matching node of a
  // component whose substructure is its own, and component() accepts either one.
  bd_value root_of(const bd_value &s) { return symb_db::read(&s, uvo_ss.s_root); }
  bd_value local_node(const bd_value &c) { return symb_db::read(&c, uvo_ss.c_node); }
  // The tests pass category 2 for components that hold a substructure, whether named or local, and
  // 1 for the others. The sequence, not the order of the calls, decides the place in the printed
  // tree.
  bd_value component(const bd_value &node, const char *name, uint16_t category, uint16_t sequence) {
    bd_value c, n = text_for(uvo_ss.c_nom, name);
    EXPECT_EQ(uvo_structure_add_component(&project_, &node, sequence, &n, category, &c), 1) << name;
    bd_value_data_release(&n);
    return c;
  }
  // The record under test, 0 until SetUp has made it.
  mm_handle h_ = 0;
};

// A table starts with four line ends; title, column labels and rows are each set apart by an empty
// line, cells by a tab, and one line end closes the last row.
const std::string STORE_TABLE = lbs(4) + "Store" + lbs(2) + "Name\tVolume" + lbs(2) + "S1\t10" + lbs(2) + "S2\t20" + LB;
// The first form of a concept starts with six line ends, each later form of it with three. Label,
// colon and value are separated by tabs, and no line end follows the last value.
const std::string PROCESS_FORM = lbs(6) + "Process" + lbs(2) + "Name\t:\tOrder" + LB + "Notes\t:\tChecks stock";

TEST_F(OutputTest, TablesAndFormsAreSavedAsTheirTabSeparatedText) {
  print("depot", true, {"nom", "volume"});
  print("processus", false, {"nom", "notice"});
  // The store (report order 100) before the process (250).
  EXPECT_EQ(save(), STORE_TABLE + PROCESS_FORM);
  EXPECT_TRUE(g_boxes.empty());
  // The same store as a form, and the process as a table.
  print("depot", false, {"nom", "volume"});
  // Both concepts were marked the other way before, so this pair of calls also shows that the form
  // and table marks can be changed in a living record.
  print("processus", true, {"nom", "notice"});
  EXPECT_EQ(save(), lbs(6) + "Store" + lbs(2) + "Name\t:\tS1" + LB + "Volume\t:\t10" + lbs(3) + "Store" + lbs(2) +
                        "Name\t:\tS2" + LB + "Volume\t:\t20" + lbs(4) + "Process" + lbs(2) + "Name\tNotes" + lbs(2) +
                        "Order\tChecks stock" + LB);
  // No temporary file beside the saved text.
  int files = 0;
  for (const auto &e : std::filesystem::directory_iterator(dir())) files += e.is_regular_file();
  EXPECT_EQ(files, 1);
}

TEST_F(OutputTest, LongTextsAreCutAtTheLineWidthWithCarriageReturn) {
  // With width 10, "abcd efgh ijkl" has its tenth character at the second space, so the cut falls
  // there. With width 5, "abcd  efgh" gives a first piece of six characters, since the second
  // space stays too. Width 0 takes "a", then "b" with its space, then "c".
  struct piece_case {
    const char *line;
    uint16_t width;
    std::vector<std::string> pieces;
  } cases[] = {
      {"abcd efgh ijkl", 10, {"abcd efgh ", "ijkl"}},
      {"abcdefghijklmno", 10, {"abcdefghij", "klmno"}},  // no space: cut at the width
      {"abcd  efgh", 5, {"abcd  ", "efgh"}},            // spaces at the cut stay with the piece
      {"short", 10, {"short"}},
      {"", 10, {""}},
      // The endless-cut mend: a width of 0 still takes one character a piece.
      {"ab c", 0, {"a", "b ", "c"}},
  };
  for (const piece_case &c : cases) EXPECT_EQ(rpt_text_pieces(c.line, true, c.width), c.pieces) << c.line;
  // Without carriage return the width has no effect and the line stays one piece.
  EXPECT_EQ(rpt_text_pieces("abcd efgh ijkl", false, 10), std::vector<std::string>{"abcd efgh ijkl"});

  bd_tx_begin();
  // The line end inside the text breaks the line in either mode; cutting at the width applies to
  // each of the two lines by itself.
  process("Long", "abcd efgh ijkl\r\nsecond");
  bd_tx_end();
  print("processus", false, {"nom", "notice"});
  rpt_params p = rpt_get(h_);
  p.carriage_return = 1;
  p.line_width = 10;
  // Needed here, unlike in print(): carriage_return and line_width are plain fields of the copy
  // and reach the record only when it is put back.
  rpt_put(h_, p);
  std::string text = save();
  // Later lines start with two tabs, so they stand in the value's column, after the empty places
  // of the label and the colon.
  EXPECT_NE(text.find("Name\t:\tLong" + LB + "Notes\t:\tabcd efgh " + LB + "\t\tijkl" + LB + "\t\tsecond"),
            std::string::npos)
      << text;
  p.carriage_return = 0;
  rpt_put(h_, p);
  text = save();
  EXPECT_NE(text.find("Notes\t:\tabcd efgh ijkl" + LB + "\t\tsecond"), std::string::npos) << text;
}

TEST_F(OutputTest, NothingToReportShowsItsMessageAndWritesNothing) {
  // A new record has no concept marked as printed, which gives the first of the two messages;
  // nothing is written, so the text read back is empty.
  EXPECT_EQ(save(0), "");
  ASSERT_EQ(g_boxes.size(), 1u);
  EXPECT_EQ(g_boxes[0], "Nothing has been specified in the report contents.");
  // A printed concept without occurrences.
  print("flux", false, {"nom"});
  g_boxes.clear();
  // The set-up makes no flux, so the contents are specified this time but match nothing, and the
  // other message comes.
  EXPECT_EQ(save(0), "");
  ASSERT_EQ(g_boxes.size(), 1u);
  EXPECT_EQ(g_boxes[0], "There are no occurrences matching the specified report contents.");
  EXPECT_FALSE(std::filesystem::exists(dir() + "/rep_txt.TXT"));
}

TEST_F(OutputTest, UserFieldValuesArePrintedWithTheirFieldsNames) {
  bd_value order = first_of("processus"), field, unused;
  ASSERT_EQ(err_protect([&] {
              bd_tx_begin();
              // A field belongs to a concept through the concept's numero, not through the
              // relation number that rel() returns.
              field = user_field("Priority", sc32(rel("processus"), COMP::numero));
              user_value(field, order, "High");
              bd_value other = process("Ship", "Sends");
              (void)other;
              // Has no value for any process, so its label must still be printed in each form.
              unused = user_field("Colour", sc32(rel("processus"), COMP::numero));
              bd_tx_end();
              // Fields made while the record lives.
              rpt_user_field_added(h_, field);
              rpt_user_field_added(h_, unused);
            }),
            0) << violations();
  // User fields are found by their own names, because print() accepts them even when link is set.
  print("processus", false, {"nom", "Priority", "Colour"});
  // A field without a value prints empty; the other process has none.
  EXPECT_EQ(save(), lbs(6) + "Process" + lbs(2) + "Name\t:\tOrder" + LB + "Priority\t:\tHigh" + LB + "Colour\t:\t" +
                        lbs(3) + "Process" + lbs(2) + "Name\t:\tShip" + LB + "Priority\t:\t" + LB + "Colour\t:\t");
  print("processus", true, {"nom", "Priority"});
  // The tab after "Ship" stays although the cell is empty, so each row keeps its number of
  // columns.
  EXPECT_EQ(save(), lbs(4) + "Process" + lbs(2) + "Name\tPriority" + lbs(2) + "Order\tHigh" + lbs(2) + "Ship\t" + LB);
}

// Deleting a user defined field's value leaves the occurrence it belongs
// to: the value's choice group asks one owner of each value, not one value
// of each owner.
TEST_F(OutputTest, DeletingAUserFieldValueKeepsTheOccurrenceItBelongsTo) {
  bd_value order = first_of("processus"), field;
  ASSERT_EQ(err_protect([&] {
              bd_tx_begin();
              field = user_field("Priority", sc32(rel("processus"), COMP::numero));
              // Checked at bd_tx_end with the rest of the transaction, so any violation appears in
              // the message below.
              user_value(field, order, "High");
              bd_tx_end();
            }),
            0) << violations();
  std::vector<bd_value> values;
  {
    bd_value v;
    bd_link_cursor c;
    // The values are collected and the cursor closed before anything is deleted, so the link is
    // not changed while it is being walked.
    bd_link_open(&c, 0, &order, att("processus", "les_val_car_cplt"), &v);
    while (bd_link_next(&c)) values.push_back(v);
    bd_link_close(&c);
  }
  ASSERT_EQ(values.size(), 1u);
  ASSERT_EQ(err_protect([&] {
              bd_tx_begin();
              // Only the value is deleted, in a transaction of its own; its owner and its field
              // have to outlive it.
              bd_call_detruire(&values[0]);
              bd_tx_end();
            }),
            0) << violations();
  EXPECT_EQ(bd_occ_state(&order), 1) << "the process is still there";
  // The owner's link must be empty too, not left pointing at the deleted value.
  EXPECT_EQ(bd_link_count(&order, att("processus", "les_val_car_cplt"), nullptr), 0);
  EXPECT_EQ(bd_occ_state(&field), 1) << "and so is the field";
}

TEST_F(OutputTest, MultiValuedLinksAreCellsOfSeveralLinesAndSubTablesOfForms) {
  bd_value order = first_of("processus");
  qualify(order);
  std::vector<std::string> names = qualifier_names(order);
  ASSERT_EQ(names.size(), 3u);
  // A table: the link's cell takes three lines, the other cells of the
  // later lines are empty.
  print("processus", true, {"nom", "les_qual_proc", "notice"});
  // Lines within one row are separated by a single line end, rows by two. A later line is an empty
  // name cell, a tab, the qualifier, a tab and an empty notes cell.
  EXPECT_EQ(save(), lbs(4) + "Process" + lbs(2) + "Name\tProcess qualifiers\tNotes" + lbs(2) + "Order\t" + names[0] +
                        "\tChecks stock" + LB + "\t" + names[1] + "\t" + LB + "\t" + names[2] + "\t" + LB);
  // A form: the sub-table with its label, the sub-columns' labels and one
  // row per linked occurrence, then the next descriptor after an empty
  // line.
  print("processus", false, {"nom", "les_qual_proc", "notice"});
  std::string qualifier = sub_label("le_qualificatif"), rate = sub_label("debit"), unit = sub_label("unite_debit");
  std::string rows;
  // Qualifier, rate and unit. qualify() sets no rate, hence the two tabs in a row before "kg".
  for (const std::string &n : names) rows += LB + n + "\t\tkg";
  // Each row brings its line end in front, which together with the one after the labels leaves an
  // empty line between labels and rows.
  EXPECT_EQ(save(), lbs(6) + "Process" + lbs(2) + "Name\t:\tOrder" + lbs(2) + "Process qualifiers" + lbs(2) +
                        qualifier + "\t" + rate + "\t" + unit + LB + rows + lbs(2) + "Notes\t:\tChecks stock");
}

TEST_F(OutputTest, StructureTreesListComponentsBySequenceAndStopAtACycle) {
  bd_value outer, inner;
  ASSERT_EQ(err_protect([&] {
              // Must run before the first use of uvo_ss, whose attribute numbers structure(),
              // component() and the item's name below read.
              uvo_struct_resolve();
              bd_tx_begin();
              outer = structure("Order_Form");
              inner = structure("Address");
              bd_value amount, item, n = text_for(uvo_ss.i_nom, "Amount");
              uvo_item_create(&project_, &n, &item);
              bd_value_data_release(&n);
              // Made out of sequence order.
              bd_value sub = component(root_of(outer), "Ship_To", 2, 20);
              // Sequence 10, although made after Ship_To with 20, so the tree has to list it
              // first.
              component(root_of(outer), "Number", 1, 10);
              amount = component(root_of(outer), "Total", 1, 30);
              // An item or a structure set on a component appears after its name in the form's
              // tree, behind three tabs: Amount for Total, Address for Ship_To.
              uvo_component_set_item(&amount, &item);
              uvo_component_set_structure(&sub, &inner, 0);
              component(root_of(inner), "Street", 1, 10);
              // A local substructure with a component of its own.
              bd_value local = component(root_of(inner), "Town", 2, 20);
              component(local_node(local), "Zip", 1, 10);
              // Address names Order_Form, which holds Address: a cycle.
              bd_value back = component(root_of(inner), "Again", 2, 30);
              // Closes the circle Order_Form, Ship_To, Address, Again, Order_Form. A walk that did
              // not notice it would have no end.
              uvo_component_set_structure(&back, &outer, 0);
              bd_tx_end();
            }),
            0);
  print("structure", false, {"nom", "le_noeud_struct"});
  std::string text = save();
  // Each level adds four spaces: Ship_To at 4, Address's Street at 8, the local Zip at 12. Again
  // shows the name Order_Form but none of its components, because that structure is already being
  // listed; then the walk returns to Total.
  const std::string tree = "Structure node\t:\t\tCommon Item / Structure" + LB + "    Number" + LB +
                           "    Ship_To\t\t\tAddress" + LB + "        Street" + LB + "        Town" + LB +
                           "            Zip" + LB + "        Again\t\t\tOrder_Form" + LB + "    Total\t\t\tAmount";
  EXPECT_NE(text.find("Name\t:\tOrder_Form" + LB + tree), std::string::npos) << text;
  // In a table cell: one level less.
  print("structure", true, {"nom", "le_noeud_struct"});
  text = save();
  // Address is a row of its own here: Street stands without indent and Zip at four spaces. The
  // names behind components are left out, so Again stands alone. Later lines begin with a tab for
  // the empty name cell.
  EXPECT_NE(text.find(LB + "Address\tStreet" + LB + "\tTown" + LB + "\t    Zip" + LB + "\tAgain" + LB), std::string::npos)
      << text;
}

TEST_F(OutputTest, TheGraphicWindowScopeTakesTheOccurrencesWhoseSymbolIsSelected) {
  // S1's symbol selected, S2's not; the process has no symbol.
  ASSERT_EQ(err_protect([&] {
              bd_tx_begin();
              const uint32_t est = att("rep_graphique", "est_select");
              // Counts the two stores so that only the first, S1, gets est_select 1.
              int i = 0;
              for (const char *name : {"S1", "S2"}) {
                bd_value st = occurrence_named("depot", name), rg, rd;
                // The selection is kept on the rep_graphique; a rg_depot then ties it to the
                // store. A store counts as selected only by way of that pair.
                bd_call_ajouter(&rg, rel("rep_graphique"));
                set(rg, att("rep_graphique", "le_repres_zelmor"), root_);
                set(rg, est, bd_value_u16(type_of(est), uint16_t(i++ == 0)));
                bd_call_ajouter(&rd, rel("rg_depot"));
                set(rd, att("rg_depot", "le_repres_zelmor"), root_);
                set(rd, att("rg_depot", "le_depot"), st);
                set(rd, att("rg_depot", "le_rep_graphique"), rg);
              }
              bd_tx_end();
            }),
            0);
  print("depot", true, {"nom", "volume"});
  print("processus", false, {"nom", "notice"});
  rpt_params p = rpt_get(h_);
  // Limits the report to occurrences whose symbol is selected; the concepts and descriptors marked
  // above stay as they are.
  p.scope = 1;
  rpt_put(h_, p);
  // The process is marked as printed too, but with no occurrence in the scope it leaves no trace,
  // not even its title.
  EXPECT_EQ(save(), lbs(4) + "Store" + lbs(2) + "Name\tVolume" + lbs(2) + "S1\t10" + LB);
  // Nothing selected: no occurrence in the scope.
  ASSERT_EQ(err_protect([&] {
              bd_tx_begin();
              const uint32_t est = att("rep_graphique", "est_select");
              // Goes through all symbols, so S1's selection is taken away as well.
              mm_handle t = *bd_rel_occ_table(rel("rep_graphique"));
              for (int32_t i = 0, n = tab_count(t); i < n; ++i) {
                mm_handle o = 0;
                tab_read(t, i, &o, 1);
                set(bd_value_occ(o), est, bd_value_u16(type_of(est), 0));
              }
              bd_tx_end();
            }),
            0);
  g_boxes.clear();
  // The text returned is not compared, since the file of the save above is still there.
  save(0);
  ASSERT_EQ(g_boxes.size(), 1u);
  EXPECT_EQ(g_boxes[0], "There are no occurrences matching the specified report contents.");
}

TEST_F(OutputTest, AFullDiskStopsTheReportAndKeepsTheOldText) {
  print("depot", true, {"nom", "volume"});
  std::string old = save();
  // A second concept is marked so that a save that succeeded would differ from the old text; equal
  // texts then prove that nothing was replaced.
  print("processus", false, {"nom", "notice"});
  // Fails write calls only. Returning 0 lets the other file calls go ahead, so the failure comes
  // after the output has been opened.
  fic_set_fault_hook([](fic_call call, const char *) { return call == fic_call::write ? ENOSPC : 0; });
  std::string after = save(0);
  fic_set_fault_hook(nullptr);
  EXPECT_EQ(after, old) << "the old text stays";
  // The recorders share one list, so the file layer and the report must not both report the same
  // failure.
  ASSERT_EQ(g_boxes.size(), 1u) << "one message";
  int files = 0;
  for (const auto &e : std::filesystem::directory_iterator(dir())) files += e.is_regular_file();
  EXPECT_EQ(files, 1) << "no scratch file left";
}

// ---- Printed reports --------------------------------------------------------------------------

// A page of a PDF file as pdftotext reads it, and the words of a page with
// their boxes (points from the top left).
std::string pdf_text(const std::string &pdf, int page) {
  std::string out = pdf + "." + std::to_string(page) + ".txt";
  // The same number as first and last page limits the output to one page. The text file is put
  // beside the PDF, in the test's directory, and goes away with it.
  std::string cmd = "pdftotext -layout -f " + std::to_string(page) + " -l " + std::to_string(page) + " '" + pdf +
                    "' '" + out + "'";
  // A failed run gives "", so the searches of the caller fail instead of the test breaking off.
  if (std::system(cmd.c_str()) != 0) return "";
  std::vector<uint8_t> b = file_bytes(out);
  return std::string(b.begin(), b.end());
}

struct pdf_word {
  std::string text;
  double x0, y0, x1, y1;
};

std::vector<pdf_word> pdf_words(const std::string &pdf, int page) {
  std::string out = pdf + "." + std::to_string(page) + ".html";
  std::string cmd = "pdftotext -bbox -f " + std::to_string(page) + " -l " + std::to_string(page) + " '" + pdf +
                    "' '" + out + "'";
  std::vector<pdf_word> words;
  if (std::system(cmd.c_str()) != 0) return words;
  std::vector<uint8_t> b = file_bytes(out);
  std::string html(b.begin(), b.end());
  // Goes from one "<word " tag to the next; starting one character further on keeps the search
  // from finding the same tag again.
  for (size_t at = html.find("<word "); at != std::string::npos; at = html.find("<word ", at + 1)) {
    pdf_word w{};
    // The four attributes must come in this order and all be read; a tag that does not match is
    // skipped.
    if (std::sscanf(html.c_str() + at, "<word xMin=\"%lf\" yMin=\"%lf\" xMax=\"%lf\" yMax=\"%lf\">", &w.x0, &w.y0,
                    &w.x1, &w.y1) != 4)
      continue;
    // The text lies between the end of the tag and "</word>". HTML entities are not decoded, so a
    // test should look for words without such characters.
    size_t open = html.find('>', at), close = html.find("</word>", at);
    w.text = html.substr(open + 1, close - open - 1);
    words.push_back(w);
  }
  return words;
}

// Clicks Cancel of the progress dialog when it first takes messages: the
// printer dialog, as it goes, posts the request.
HWND g_canceller = 0;
// The printer dialog's procedure before it was replaced; messages are passed on to it so that the
// dialog still works as usual.
WNDPROC g_printer_dialog_proc = nullptr;
LRESULT CALLBACK printer_dialog_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  // Posted, not sent: the request waits in the queue while the dialog goes, and is taken when
  // messages are next handled, by which time the progress dialog can exist.
  if (msg == WM_DESTROY) PostMessage(g_canceller, WM_USER + 1, 0, 0);
  return CallWindowProc(g_printer_dialog_proc, hwnd, msg, wp, lp);
}

// Acts only while a progress dialog exists; a request that arrives without one falls to
// DefWindowProc and has no effect.
LRESULT CALLBACK canceller_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_USER + 1 && rpt_progress_dialog) {
    char caption[64] = {};
    GetWindowText(rpt_progress_dialog, caption, sizeof caption);
    // Paints what is still pending, so the saved picture shows the finished dialog.
    UpdateWindow(rpt_progress_dialog);
    pf_harness_save_png(rpt_progress_dialog, mm_stress_flags() ? "report_progress.stress.png" : "report_progress.png");
    // Keeps the caption as this window's own title, because the progress dialog is gone when the
    // test gets to look at it.
    SetWindowText(hwnd, caption);
    // Command 2 is IDCANCEL, the same message a click on Cancel sends. Being posted, it is read
    // when the print job next takes messages.
    PostMessage(rpt_progress_dialog, WM_COMMAND, 2, 0);
    return 0;
  }
  return DefWindowProc(hwnd, msg, wp, lp);
}

// Adds to OutputTest a fixed clock, a printer whose calls are logged, and three more processes, so
// a form report of the processes has four pages.
class PrintTest : public OutputTest {
 protected:
  void SetUp() override {
    OutputTest::SetUp();
    // Year, month, day, hour, minute, second: the dates and times expected on the pages come from
    // here, not from the machine's clock.
    pf_time t{2026, 12, 28, 9, 5, 7, 0};
    pf_clock_set(t);
    pf_printer_capture_clear();
    prn_devices_sync();
    // More processes: with the concept's "N.P." each form is a page.
    ASSERT_EQ(err_protect([&] {
                bd_tx_begin();
                process("Pack", "Packs");
                process("Ship", "Ships");
                process("Bill", "Bills");
                bd_tx_end();
              }),
              0);
  }
  void TearDown() override {
    // The hook holds a pointer to this test object, so it has to go before the object does.
    pf_harness_on_idle(nullptr);
    pf_printer_capture_clear();
    // Without a path, later tests no longer write into this test's PDF file.
    pf_printer_pdf_output(nullptr);
    pf_time t{2000, 1, 1, 12, 0, 0, 0};
    pf_clock_set(t);
    OutputTest::TearDown();
  }
  // The printer dialog answered with its page range and copies (empty
  // texts: as they are), then Return.
  void answer_print_dialog(const char *from, const char *to, const char *copies) {
    // A null argument leaves its control alone, while "" empties it: two empty texts ask for all
    // pages, and "4" with "" for page 4 to the end. The step keeps the pointers, not the texts, so
    // these must last until the printing is over.
    steps_ = {[=] {
      HWND d = GetActiveWindow();
      if (from) SetDlgItemText(d, 7, from);
      if (to) SetDlgItemText(d, 8, to);
      if (copies) SetDlgItemText(d, 9, copies);
      pf_harness_key(VK_RETURN);
    }};
    next_ = 0;
    // Runs one step each time the program is idle, so the answer is given once the dialog is up
    // and waiting for input.
    pf_harness_on_idle([this] {
      if (next_ < steps_.size()) {
        steps_[next_++]();
        return true;
      }
      // With the steps used up, a window still active is asked to close, so an unexpected dialog
      // cannot hold the test for ever. With one step the hook returns true three more times, then
      // false.
      if (HWND w = GetActiveWindow()) PostMessage(w, WM_CLOSE, 0, 0);
      return next_++ < steps_.size() + 3;
    });
  }
  // Returns rpt_print's result, or -1 when an error left it early. The tests expect 1 for a job
  // that was started, even if cancelled during printing, and 0 when nothing was printed.
  int16_t print_report() {
    int16_t r = -1;
    EXPECT_EQ(err_protect([&] { r = rpt_print(h_); }), 0);
    return r;
  }
  // The record's printer becomes the PDF printer, writing to path.
  std::string use_pdf(const char *name) {
    std::string path = dir() + "/" + name;
    // A file of the same name must not be mistaken for this job's output.
    std::filesystem::remove(path);
    // The path is set before a device context is made on the printer below.
    pf_printer_pdf_output(path.c_str());
    int32_t r = prn_from_name("PDF", 0, 1);
    HDC d = prn_create_dc(r, 0);
    if (d) DeleteDC(d);
    rpt_params p = rpt_get(h_);
    // The record owns its printer, so the old one is freed before r takes its place; otherwise its
    // handle would show up in the leak check.
    if (p.printer) prn_free(p.printer);
    p.printer = r;
    rpt_put(h_, p);
    return path;
  }
  int newframes() {
    std::string log = pf_printer_capture_log();
    int n = 0;
    // Each NEWFRAME in the log ends one page, so their number is the number of pages printed.
    for (size_t at = log.find("NEWFRAME"); at != std::string::npos; at = log.find("NEWFRAME", at + 1)) ++n;
    return n;
  }
  std::vector<std::function<void()>> steps_;
  size_t next_ = 0;
};

TEST_F(PrintTest, PagesWithinTheRangeArePrintedAndEveryCopyStartsAgainAtTheFirstPageNumber) {
  print("processus", false, {"nom", "notice"});
  // Four processes, four pages numbered from the first page number; the
  // page range counts in those numbers.
  struct row {
    // The range is compared with printed page numbers: from 5, the four pages are 5 to 8, so 6-7
    // prints two pages and 2-3 none, though the document is still started and ended. Two copies
    // repeat the range within one document: 2-3 twice gives four frames.
    uint16_t first_page;
    const char *from, *to, *copies;
    const char *log;
  } rows[] = {
      {1, "", "", "1", "STARTDOC NEWFRAME NEWFRAME NEWFRAME NEWFRAME ENDDOC "},
      {1, "2", "3", "1", "STARTDOC NEWFRAME NEWFRAME ENDDOC "},
      {1, "2", "3", "2", "STARTDOC NEWFRAME NEWFRAME NEWFRAME NEWFRAME ENDDOC "},
      {1, "4", "", "2", "STARTDOC NEWFRAME NEWFRAME ENDDOC "},
      {5, "", "", "1", "STARTDOC NEWFRAME NEWFRAME NEWFRAME NEWFRAME ENDDOC "},
      {5, "6", "7", "1", "STARTDOC NEWFRAME NEWFRAME ENDDOC "},
      {5, "2", "3", "1", "STARTDOC ENDDOC "},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(std::to_string(r.first_page) + " " + r.from + "-" + r.to + " x" + r.copies);
    rpt_params p = rpt_get(h_);
    p.first_page = r.first_page;
    rpt_put(h_, p);
    // Each row must see only its own job in the log.
    pf_printer_capture_clear();
    answer_print_dialog(r.from, r.to, r.copies);
    // A range that matches no page also counts as a finished job.
    EXPECT_EQ(print_report(), 1);
    EXPECT_STREQ(pf_printer_capture_log(), r.log);
  }
  EXPECT_TRUE(g_boxes.empty());
}

TEST_F(PrintTest, HeadersFootersAndTheHeaderPageOnThePdfPrinter) {
  // The page contents are checked by an external tool; without it the test is skipped, not failed.
  if (std::system("command -v pdftotext >/dev/null 2>&1") != 0) GTEST_SKIP() << "no pdftotext";
  print("depot", true, {"nom", "volume"});
  print("processus", false, {"nom", "notice"});
  const std::string pdf = use_pdf(mm_stress_flags() ? "report.stress.pdf" : "report.pdf");
  // The header page, and a footer of the date on the right, the page
  // number in the middle, the model's name on the left.
  rpt_params p = rpt_get(h_);
  p.header_page = 1;
  // Read from the left: quoted text and m (the model's name) go to the left part, > starts the
  // right part with d (the date), and c the centre with a quoted "Page " and p (the page number).
  mm_handle footer = rpt_text_new("\"Model \"m>dc\"Page \"p");
  // The record owns its footer text: the old one is freed and the new one belongs to the record
  // from here on.
  mm_free(p.footer_code, 0);
  p.footer_code = footer;
  rpt_put(h_, p);
  answer_print_dialog(nullptr, nullptr, nullptr);
  ASSERT_EQ(print_report(), 1);
  // The store table: a header page and one page; the four processes: a
  // header page and four pages.
  ASSERT_EQ(gdi_test::pdf_pages(pdf).size(), 7u);
  // The file's pages are 1 the stores' header page, 2 their table, 3 the processes' header page
  // and 4 to 7 the forms.
  std::string head = pdf_text(pdf, 1);
  for (const char *s : {"Store", "Model:", "Model_1", "Date:", "2026-12-28 09:05:07", "ZELMORANT"})
    EXPECT_NE(head.find(s), std::string::npos) << s << " in\n" << head;
  EXPECT_EQ(head.find("Page"), std::string::npos) << "a header page has no footer";
  std::string table = pdf_text(pdf, 2);
  for (const char *s : {"Name", "Volume", "S1", "10", "S2", "20", "Model Model_1", "Page 1", "2026-12-28"})
    EXPECT_NE(table.find(s), std::string::npos) << s << " in\n" << table;
  // Header pages are not counted, so the fourth page of the file carries the number 2 and the last
  // form the number 5.
  std::string form = pdf_text(pdf, 4);
  for (const char *s : {"Process", "Name", "Notes", "Page 2"})
    EXPECT_NE(form.find(s), std::string::npos) << s << " in\n" << form;
  std::string forms;
  // The four forms are searched as one text, so the test does not depend on which process stands
  // on which page.
  for (int page = 4; page <= 7; ++page) forms += pdf_text(pdf, page);
  for (const char *s : {"Order", "Checks stock", "Bill", "Bills", "Page 5"})
    EXPECT_NE(forms.find(s), std::string::npos) << s << " in\n" << forms;
  // "cr": the report type centred in the header; the footer's date at the
  // right margin, the model's name at the left one (half an inch).
  auto words = pdf_words(pdf, 4);
  double page_width = 0;
  for (const pdf_word &w : words) page_width = std::max(page_width, w.x1);
  const pdf_word *title = nullptr, *date = nullptr, *model = nullptr;
  for (const pdf_word &w : words) {
    // "Process" is also the title within the form, so the highest one on the page is taken, which
    // is the header's.
    if (w.text == "Process" && (!title || w.y0 < title->y0)) title = &w;
    if (w.text == "2026-12-28") date = &w;
    if (w.text == "Model") model = &w;
  }
  ASSERT_TRUE(title && date && model);
  auto pages_box = gdi_test::pdf_pages(pdf);
  // Index 3 is the file's page 4, the one the words were read from.
  const double width = pages_box[3].x1 - pages_box[3].x0;
  EXPECT_NEAR((title->x0 + title->x1) / 2, width / 2, 3) << "centred";
  // The PDF has 72 points to an inch, so half an inch of margin is 36 points; 3 points are allowed
  // for rounding and glyph edges.
  EXPECT_NEAR(date->x1, width - 36, 3) << "right-aligned at the margin";
  EXPECT_NEAR(model->x0, 36, 3) << "left-aligned at the margin";
  EXPECT_LT(title->y0, 60) << "the header at the top";
  EXPECT_GT(date->y0, pages_box[3].y1 - 60) << "the footer at the bottom";
  // Pictures of the pages for looking at, made only where the tool is present and not in stress
  // runs; the checks above do not use them.
  if (!mm_stress_flags() && std::system("command -v pdftoppm >/dev/null 2>&1") == 0) {
    std::string cmd = "pdftoppm -png -r 50 '" + pdf + "' report_page";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
  }
}

TEST_F(PrintTest, SubTablesAndStructureTreesOnThePdfPrinter) {
  if (std::system("command -v pdftotext >/dev/null 2>&1") != 0) GTEST_SKIP() << "no pdftotext";
  bd_value order = occurrence_named("processus", "Order");
  qualify(order);
  const std::vector<std::string> names = qualifier_names(order);
  ASSERT_EQ(err_protect([&] {
              uvo_struct_resolve();
              bd_tx_begin();
              bd_value outer = structure("Order_Form"), inner = structure("Address");
              bd_value sub = component(root_of(outer), "Ship_To", 2, 20);
              // Made after Ship_To but with a lower sequence, so the tree must show Number first.
              component(root_of(outer), "Number", 1, 10);
              uvo_component_set_structure(&sub, &inner, 0);
              component(root_of(inner), "Street", 1, 10);
              bd_tx_end();
            }),
            0);
  print("processus", false, {"nom", "les_qual_proc", "notice"});
  print("structure", false, {"nom", "le_noeud_struct"});
  const std::string pdf = use_pdf(mm_stress_flags() ? "report_sub.stress.pdf" : "report_sub.pdf");
  answer_print_dialog(nullptr, nullptr, nullptr);
  ASSERT_EQ(print_report(), 1);
  // The four processes' pages, then the structures' (Address, Order_Form).
  ASSERT_EQ(gdi_test::pdf_pages(pdf).size(), 6u);
  std::string form = pdf_text(pdf, 1);
  // Each search starts behind the last text found, so the texts must also come in this order. One
  // that is missing fails by itself and leaves the position, and the rest are still looked for.
  size_t at = 0;
  for (const std::string &s : std::vector<std::string>{"Order", "Process qualifiers", sub_label("le_qualificatif"),
                                                       sub_label("debit"), names[0], "kg", names[1], names[2], "Notes",
                                                       "Checks stock"}) {
    size_t found = form.find(s, at);
    EXPECT_NE(found, std::string::npos) << s << " in order in\n" << form;
    if (found != std::string::npos) at = found + s.size();
  }
  std::string tree = pdf_text(pdf, 6);
  at = 0;
  for (const char *s : {"Order_Form", "Structure node", "Common Item / Structure", "Number", "Ship_To", "Address", "Street"}) {
    size_t found = tree.find(s, at);
    EXPECT_NE(found, std::string::npos) << s << " in order in\n" << tree;
    if (found != std::string::npos) at = found + std::strlen(s);
  }
  // The tree's levels step to the right: Street under Ship_To.
  auto words = pdf_words(pdf, 6);
  double ship = -1, street = -1;
  for (const pdf_word &w : words) {
    if (w.text == "Ship_To") ship = w.x0;
    if (w.text == "Street") street = w.x0;
  }
  // More than 5 points apart, so that a mere difference in glyph edges does not pass for a level.
  EXPECT_GT(street, ship + 5);
  if (!mm_stress_flags() && std::system("command -v pdftoppm >/dev/null 2>&1") == 0) {
    std::string cmd = "pdftoppm -png -r 60 -f 1 -l 1 '" + pdf + "' report_sub_table && pdftoppm -png -r 60 -f 6 -l 6 '" +
                      pdf + "' report_tree";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
  }
}

TEST_F(PrintTest, CancelInTheProgressDialogEndsTheJobAfterThePage) {
  print("processus", false, {"nom", "notice"});
  WNDCLASS wc{};
  wc.lpfnWndProc = canceller_proc;
  wc.hInstance = PF_PROGRAM_INSTANCE;
  wc.lpszClassName = "RPTCANCEL";
  RegisterClass(&wc);
  // A window without WS_VISIBLE that is there only to receive the posted request and to keep the
  // caption.
  HWND canceller = CreateWindow("RPTCANCEL", "", WS_POPUP, 0, 0, 10, 10, 0, 0, PF_PROGRAM_INSTANCE, nullptr);
  ASSERT_TRUE(canceller);
  // Two copies, so the log also shows that Cancel stops the copies still to come.
  answer_print_dialog("", "", "2");
  g_canceller = canceller;
  auto answer = steps_[0];
  // Wraps the ready answer: the dialog exists only when the step runs, and its procedure must be
  // replaced before answer() sends Return, which closes it. Its WM_DESTROY then starts the chain
  // that ends in Cancel.
  steps_[0] = [=] {
    HWND d = GetActiveWindow();
    g_printer_dialog_proc = WNDPROC(SetWindowLongPtr(d, GWL_WNDPROC, LONG_PTR(printer_dialog_proc)));
    answer();
  };
  // Cancel during printing still returns 1; only the log shows that the job was cut short.
  ASSERT_EQ(print_report(), 1);
  char caption[64] = {};
  GetWindowText(canceller, caption, sizeof caption);
  EXPECT_STREQ(caption, "Printing in progress...");
  EXPECT_STREQ(pf_printer_capture_log(), "STARTDOC NEWFRAME ") << "one page, the document never ended, no copy";
  // The pointer must be cleared when the dialog goes, since canceller_proc and the report itself
  // judge by it.
  EXPECT_EQ(rpt_progress_dialog, HWND(0));
  DestroyWindow(canceller);
}

TEST_F(PrintTest, ATableTooWideLosesItsLastColumns) {
  // Every plain descriptor of the process printed in a table.
  rpt_params p = rpt_get(h_);
  std::vector<const char *> names;
  for (int32_t i = 0, n = tab_count(p.concepts); i < n; ++i) {
    rpt_concept c;
    tab_read(p.concepts, i, &c, 1);
    if (c.comp != rel("processus")) continue;
    for (int32_t j = 0, nd = tab_count(c.descriptors); j < nd; ++j) {
      rpt_descriptor d;
      tab_read(c.descriptors, j, &d, 1);
      // The same test on link as in print(), so each name collected here is one that print() will
      // find.
      if (!d.link && d.kind == RPT_K_PLAIN) names.push_back(sc_str(d.attr, ATTR::nom));
    }
  }
  // The page below is too narrow only if there are enough columns.
  ASSERT_GT(names.size(), 8u);
  print("processus", true, names);
  // A narrow page: 1.5 inches between the margins, less than the columns'
  // least widths and the gaps between them.
  p = rpt_get(h_);
  // 3.5 inches on each side leave 1.5 of a page 8.5 inches wide.
  p.left = p.right = 3.5f;
  rpt_put(h_, p);
  answer_print_dialog(nullptr, nullptr, nullptr);
  ASSERT_EQ(print_report(), 1);
  // The first columns keep "Pr.", the last ones lost it in the record.
  p = rpt_get(h_);
  std::vector<bool> printed;
  for (int32_t i = 0, n = tab_count(p.concepts); i < n; ++i) {
    rpt_concept c;
    tab_read(p.concepts, i, &c, 1);
    if (c.comp != rel("processus")) continue;
    // print() moved the named descriptors to the front in this order, so the first names.size()
    // entries are the table's columns from left to right.
    for (size_t j = 0; j < names.size(); ++j) {
      rpt_descriptor d;
      tab_read(c.descriptors, int32_t(j), &d, 1);
      printed.push_back(d.flags & RPT_D_PRINTED);
    }
  }
  ASSERT_EQ(printed.size(), names.size());
  EXPECT_TRUE(printed.front());
  EXPECT_FALSE(printed.back());
  // From the first lost column on there must be no printed one, so 1 1 0 0 passes and 1 0 1 0 does
  // not. That at least one is lost is checked by printed.back().
  auto first_lost = std::find(printed.begin(), printed.end(), false);
  EXPECT_TRUE(std::find(first_lost, printed.end(), true) == printed.end()) << "only the last columns are lost";
}

TEST_F(PrintTest, TheJobWorksOnACopyOfTheRecordsPrinter) {
  print("processus", false, {"nom"});
  // A printer that no longer opens: nothing printed, the record's printer
  // still there for the next print.
  rpt_params p = rpt_get(h_);
  const int32_t before = p.printer;
  // The printer's memory begins with its device name. "Nowhere" and "Capture" both take 8 bytes
  // with the closing zero, so one replaces the other exactly. The second argument of mm_deref is 1
  // here, where the memory is written, and 0 where it is only read.
  std::memcpy(mm_deref(mm_handle(p.printer), 1), "Nowhere", 8);
  answer_print_dialog(nullptr, nullptr, nullptr);
  EXPECT_EQ(print_report(), 0);
  // The same handle as before: the failed job released its own copy, not the record's printer.
  EXPECT_EQ(rpt_get(h_).printer, before) << "the record keeps its printer";
  EXPECT_STREQ(static_cast<const char *>(mm_deref(mm_handle(rpt_get(h_).printer), 0)), "Nowhere");
  // The capture printer again: printing replaces the record's printer by
  // the job's.
  std::memcpy(mm_deref(mm_handle(rpt_get(h_).printer), 1), "Capture", 8);
  pf_printer_capture_clear();
  answer_print_dialog(nullptr, nullptr, nullptr);
  EXPECT_EQ(print_report(), 1);
  EXPECT_NE(newframes(), 0);
  // The handle may have changed, so the name is compared and the printer is read from the record
  // anew.
  EXPECT_STREQ(static_cast<const char *>(mm_deref(mm_handle(rpt_get(h_).printer), 0)), "Capture");
  // Cancelled in the printer dialog: nothing printed, the record's printer kept.
  const int32_t kept = rpt_get(h_).printer;
  pf_printer_capture_clear();
  steps_.clear();
  // Replaces the scripted steps: Escape is pressed whenever the program is idle, until the dialog
  // has gone.
  pf_harness_on_idle([] {
    pf_harness_key(VK_ESCAPE);
    return true;
  });
  EXPECT_EQ(print_report(), 0);
  EXPECT_EQ(rpt_get(h_).printer, kept);
  // An empty log: after a cancel in the printer dialog not even STARTDOC is sent.
  EXPECT_STREQ(pf_printer_capture_log(), "");
}

// Needs no modules or record, since the segments are worked out from the code and the values
// alone.
TEST(ReportHeaders, SegmentsOfACodedHeader) {
  // The values all differ, so a letter that fetched the wrong one would show.
  rpt_header_values v;
  v.file_name = "M.ZAV";
  v.model_name = "Model_1";
  v.version = "3";
  v.creator = "Ann";
  v.time = "09:05:07";
  v.date = "2026-12-28";
  v.page = 12;
  v.report_type = "Process";
  using segs = std::vector<std::pair<char, std::string>>;
  // In the long row, < takes the file name, > the quoted v, the version 3 and a plain space, and c
  // the quoted text, in which a doubled quote stands for one, then the creator. In "mhx", m and h
  // are replaced and x, which has no meaning, is kept. A part left empty, as after a lone <, gives
  // no segment.
  struct row {
    const char *code;
    segs expected;
  } rows[] = {
      {"cr", {{'c', "Process"}}},
      {"cd", {{'c', "2026-12-28"}}},
      {"\"Page \"p", {{'<', "Page 12"}}},
      {"<f>\"v\"v c\"a \"\"b\"\"\"a", {{'<', "M.ZAV"}, {'>', "v3 "}, {'c', "a \"b\"Ann"}}},
      {"mhx", {{'<', "Model_109:05:07x"}}},
      {"<", {}},
      {"\"open", {{'<', "open"}}},  // a quote left open ends with the text
      {"\"\"\"", {{'<', "\""}}},
  };
  for (const row &r : rows) EXPECT_EQ(rpt_header_segments(r.code, v), r.expected) << r.code;
  // An empty value counts like no text at all, so its part is dropped, not returned as an empty
  // segment.
  v.file_name.clear();
  EXPECT_TRUE(rpt_header_segments("<f", v).empty()) << "a model never saved prints nothing";
}

}  // namespace
