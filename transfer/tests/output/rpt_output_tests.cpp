// Report generation as saved text: the bytes of forms and tables, long
// texts cut at the line width, nothing to report, and a failed write.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "base/fic.h"
#include "base/tab.h"
#include "db/schema_access.h"
#include "framework/fw_shell.h"
#include "transfer/rpt_output.h"
#include "transfer/rpt_params.h"
#include "transfer/tests/common/rpt_fixture.h"

using namespace rpt_test;
using namespace schema_col;

namespace {

std::vector<std::string> g_boxes;
int16_t record_box(const char *, const char *text, int16_t, int16_t, int16_t) {
  g_boxes.push_back(text);
  return 1;
}
void record_file_box(const char *text) { g_boxes.push_back(text); }

const std::string LB = "\r\n";
std::string lbs(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += LB;
  return s;
}

class OutputTest : public ReportTest {
 protected:
  void SetUp() override {
    ReportTest::SetUp();
    g_boxes.clear();
    rpt_box_proc = record_box;
    fic_error_box = record_file_box;
    ASSERT_EQ(err_protect([&] {
                bd_tx_begin();
                store("S1", 10);
                store("S2", 20);
                process("Order", "Checks stock");
                bd_tx_end();
                rpt_params_create(0, root_, instance_, RPT_UNIT_INCH, &h_);
              }),
              0);
  }
  void TearDown() override {
    if (h_) err_protect([&] { rpt_params_clear_texts(h_, 1); });
    rpt_box_proc = fw_message_box;
    fic_error_box = nullptr;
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
    rpt_params p = rpt_get(h_);
    for (int32_t i = 0, n = tab_count(p.concepts); i < n; ++i) {
      rpt_concept c;
      tab_read(p.concepts, i, &c, 1);
      if (c.comp != rel(relation)) continue;
      c.flags = uint8_t((c.flags & ~RPT_C_TABLE) | RPT_C_PRINTED | (table ? RPT_C_TABLE : 0));
      std::vector<rpt_descriptor> ds(size_t(tab_count(c.descriptors)));
      tab_read(c.descriptors, 0, ds.data(), int32_t(ds.size()));
      std::vector<rpt_descriptor> first, rest;
      for (const char *nm : names)
        for (rpt_descriptor &d : ds)
          if (std::strcmp(sc_str(d.attr, ATTR::nom), nm) == 0 && !d.link) {
            d.flags = RPT_D_PRINTED;
            first.push_back(d);
            d.attr = 0;
          }
      for (rpt_descriptor &d : ds)
        if (d.attr) {
          d.flags = 0;
          rest.push_back(d);
        }
      first.insert(first.end(), rest.begin(), rest.end());
      tab_write(c.descriptors, 0, first.data(), int32_t(first.size()));
      tab_write(p.concepts, i, &c, 1);
    }
  }
  std::string save(int16_t expected = 1) {
    std::string path = dir() + "/rep_txt.TXT";
    fic_ref f = fic_new(path.c_str());
    int16_t r = -1;
    EXPECT_EQ(err_protect([&] { r = rpt_save_text_to(h_, &f); }), 0);
    fic_free(&f);
    EXPECT_EQ(r, expected);
    std::vector<uint8_t> b = file_bytes(path);
    return std::string(b.begin(), b.end());
  }
  mm_handle h_ = 0;
};

const std::string STORE_TABLE = lbs(4) + "Store" + lbs(2) + "Name\tVolume" + lbs(2) + "S1\t10" + lbs(2) + "S2\t20" + LB;
const std::string PROCESS_FORM = lbs(6) + "Process" + lbs(2) + "Name\t:\tOrder" + LB + "Notes\t:\tChecks stock";

TEST_F(OutputTest, TablesAndFormsAreSavedAsTheirTabSeparatedText) {
  print("depot", true, {"nom", "volume"});
  print("processus", false, {"nom", "notice"});
  // The store (report order 100) before the process (250).
  EXPECT_EQ(save(), STORE_TABLE + PROCESS_FORM);
  EXPECT_TRUE(g_boxes.empty());
  // The same store as a form, and the process as a table.
  print("depot", false, {"nom", "volume"});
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
  EXPECT_EQ(rpt_text_pieces("abcd efgh ijkl", false, 10), std::vector<std::string>{"abcd efgh ijkl"});

  bd_tx_begin();
  process("Long", "abcd efgh ijkl\r\nsecond");
  bd_tx_end();
  print("processus", false, {"nom", "notice"});
  rpt_params p = rpt_get(h_);
  p.carriage_return = 1;
  p.line_width = 10;
  rpt_put(h_, p);
  std::string text = save();
  EXPECT_NE(text.find("Name\t:\tLong" + LB + "Notes\t:\tabcd efgh " + LB + "\t\tijkl" + LB + "\t\tsecond"),
            std::string::npos)
      << text;
  p.carriage_return = 0;
  rpt_put(h_, p);
  text = save();
  EXPECT_NE(text.find("Notes\t:\tabcd efgh ijkl" + LB + "\t\tsecond"), std::string::npos) << text;
}

TEST_F(OutputTest, NothingToReportShowsItsMessageAndWritesNothing) {
  EXPECT_EQ(save(0), "");
  ASSERT_EQ(g_boxes.size(), 1u);
  EXPECT_EQ(g_boxes[0], "Nothing has been specified in the report contents.");
  // A printed concept without occurrences.
  print("flux", false, {"nom"});
  g_boxes.clear();
  EXPECT_EQ(save(0), "");
  ASSERT_EQ(g_boxes.size(), 1u);
  EXPECT_EQ(g_boxes[0], "There are no occurrences matching the specified report contents.");
  EXPECT_FALSE(std::filesystem::exists(dir() + "/rep_txt.TXT"));
}

TEST_F(OutputTest, AFullDiskStopsTheReportAndKeepsTheOldText) {
  print("depot", true, {"nom", "volume"});
  std::string old = save();
  print("processus", false, {"nom", "notice"});
  fic_set_fault_hook([](fic_call call, const char *) { return call == fic_call::write ? ENOSPC : 0; });
  std::string after = save(0);
  fic_set_fault_hook(nullptr);
  EXPECT_EQ(after, old) << "the old text stays";
  ASSERT_EQ(g_boxes.size(), 1u) << "one message";
  int files = 0;
  for (const auto &e : std::filesystem::directory_iterator(dir())) files += e.is_regular_file();
  EXPECT_EQ(files, 1) << "no scratch file left";
}

}  // namespace
