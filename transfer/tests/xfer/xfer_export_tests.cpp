// Export to transfer files: the exact bytes of small models, headers and
// their counts, separators and tokens, fixed-length fields, positions,
// coded values translated and filtered, one file per concept and the
// names it makes, Cancel, and values that hold a separator.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/fic.h"
#include "base/tab.h"
#include "db/qp.h"
#include "db/schema_access.h"
#include "db/schema_lookup.h"
#include "transfer/tests/xfer/xfer_test_util.h"
#include "transfer/xfer_export.h"

using namespace rpt_test;
using namespace xfer_test;
using namespace schema_col;

namespace {

// Checks the export by building a tiny model, running the writer on it and comparing the produced
// files byte for byte. A test adds occurrences under root_, gets a parameter block from make(),
// and narrows it with keep_only to the concepts and descriptors it wants. Settings are changed on
// a copy: it is read through the handle, edited and put back, and without the put the export does
// not see the edit. run() then fills in the model and writes. Problems met while writing mostly
// show up in boxes while run() still returns 0, so tests check both.
class XferExportTest : public XferTest {
 protected:
  bd_value add(const char *relation, const std::vector<std::pair<const char *, std::string>> &values) {
    return add_occurrence(root_, relation, values);
  }
  // The second process has no notice, so the example also covers an empty text field. The
  // hierarchical numbers are stored but not exported by example_params().
  void example_model() {
    add("processus", {{"id_num", "1"}, {"id_num_hier", ".1"}, {"nom", "Order"}, {"notice", "Checks stock"}});
    add("processus", {{"id_num", "2"}, {"id_num_hier", ".2"}, {"nom", "Bill"}});
  }
  mm_handle example_params() {
    mm_handle h = make();
    keep_only(h, {{"processus", {"id_num", "nom", "notice"}}});
    return h;
  }
  // Exports into the chosen file; the error code of the writer.
  err_code run(mm_handle h, const std::string &name) {
    // The parameters must name the model and project before the writer starts, so every run puts
    // them in again, whatever the test edited before.
    xfer_params p = xfer_get(h);
    p.model = root_;
    p.project = project_;
    xfer_put(h, p);
    // Two nested protections: the inner one catches an error of the writer so that fic_free still
    // runs, then the error is raised again and the outer one turns it into the return value. An
    // error from fic_new goes straight to the outer one.
    return err_protect([&] {
      fic_ref f = fic_new(path(name).c_str());
      // Cleared for each run, since the flag is global and a cancelled or failed export leaves it
      // at 1.
      xfer_abort = 0;
      err_code c = err_protect([&] { xfer_export_write(h, &f); });
      fic_free(&f);
      if (c) err_raise(c);
    });
  }
  std::string out(const std::string &name) {
    std::vector<uint8_t> b = file_bytes(path(name));
    return std::string(b.begin(), b.end());
  }
};

// Tab between fields, carriage return between records and none after the last; the notice stands
// between 02 and 03 even when empty. The literal is split after \x02 because a hex escape takes
// every hex digit that follows, and the C of Checks is one.
const std::string k_example = "1\tOrder\t\x02" "Checks stock\x03\r2\tBill\t\x02\x03";

TEST_F(XferExportTest, WorkedExampleHasTheExactBytes) {
  example_model();
  mm_handle h = example_params();
  ASSERT_EQ(run(h, "x.txt"), 0);
  // The bytes are spelled out here independently of k_example, which the other tests use as their
  // expected text.
  EXPECT_EQ(hex(file_bytes(path("x.txt"))),
            hex(bytes_of("31 09 4F 72 64 65 72 09 02 43 68 65 63 6B 73 20 73 74 6F 63 6B 03 0D 32 09 42 69 6C 6C 09 02 03")));
  EXPECT_TRUE(boxes.empty());
}

TEST_F(XferExportTest, HeadersCountsAndConceptSeparators) {
  example_model();
  add("depot", {{"id", "7"}, {"nom", "Stock"}});
  struct row {
    const char *what;
    std::string file_header, file_footer, concept_header, concept_footer;
    bool with_store;
    std::string expected;
  };
  // Counts are left-aligned in six characters, so 2 becomes "2" and five spaces. In the third row
  // the file header and footer count both concepts, 1 store + 2 processes = 3, while each concept
  // header counts its own. A concept footer comes before the 1C that separates concepts, and text
  // that is no known token is copied as it stands.
  const std::vector<row> rows = {
      {"count header", "<Number of Occurrences><Carriage Return>", "", "", "", false, "2     \r" + k_example},
      {"second concept after FS", "", "", "", "", true, "7\tStock\x1C" + k_example},
      {"concept headers count their own", "<Number of Occurrences>|", "!<Number of Occurrences>", "<Number of Occurrences>:",
       "", true, "3     |1     :7\tStock\x1C" "2     :" + k_example + "!3     "},
      {"footers", "", "", "", "<End of Text><Escape>", true, "7\tStock\x03\x1B\x1C" + k_example + "\x03\x1B"},
      {"unknown token and lone bracket", "<Foo>a<b", "", "", "", false, "<Foo>a<b" + k_example},
  };
  for (const row &r : rows) {
    mm_handle h = make();
    if (r.with_store) keep_only(h, {{"depot", {"id", "nom"}}, {"processus", {"id_num", "nom", "notice"}}});
    else keep_only(h, {{"processus", {"id_num", "nom", "notice"}}});
    xfer_params p = xfer_get(h);
    set_text(&p.file_header, r.file_header);
    set_text(&p.file_footer, r.file_footer);
    xfer_put(h, p);
    for (const char *c : {"depot", "processus"}) {
      if (!r.with_store && std::string(c) == "depot") continue;
      xfer_concept e = concept_of(h, c);
      // The store's footer is left as make() gave it when the concept header holds a colon; the
      // row that does so has an empty footer.
      if (std::string(c) == "processus" || r.concept_header.find(':') == std::string::npos) {
        set_text(&e.header, r.concept_header);
        set_text(&e.footer, r.concept_footer);
      } else {
        set_text(&e.header, r.concept_header);
      }
      put_concept(h, e);
    }
    ASSERT_EQ(run(h, "h.txt"), 0) << r.what;
    // Compared as hex so that control characters can be read when a row fails.
    EXPECT_EQ(hex(file_bytes(path("h.txt"))), hex(std::vector<uint8_t>(r.expected.begin(), r.expected.end())))
        << r.what;
  }
}

TEST_F(XferExportTest, SeparatorsFieldsAndPositions) {
  add("processus", {{"id_num", "1"}, {"id_num_hier", ".1"}, {"nom", "Order"}});
  add("depot", {{"id", "3"}, {"nom", "Stock"}});
  struct row {
    const char *what;
    std::function<void(mm_handle)> edit;
    std::string expected;
  };
  auto seps = [](const char *record, const char *field) {
    // Captures the two pointers by value, so the texts must outlive the closure; string literals
    // do.
    return [=](mm_handle h) {
      xfer_params p = xfer_get(h);
      set_text(&p.separators[XFER_SEP_RECORD], record);
      set_text(&p.separators[XFER_SEP_FIELD], field);
      xfer_put(h, p);
    };
  };
  // Each concept has a single record here, so the 1C between store and process and the field
  // separators are what shape the expected text.
  const std::vector<row> rows = {
      {"<Null> writes nothing, <Date> is no separator token", seps("<Date>", "<Null>"),
       "3Stock\x1C" "1Order\x02\x03"},
      {"<US> in the field separator", seps("", "<US>"), "3\x1FStock\x1C" "1\x1FOrder\x1F\x02\x03"},
      {"fixed length 5 with prefix and suffix",
       [](mm_handle h) {
         xfer_params p = xfer_get(h);
         p.fixed_length = 1;
         xfer_put(h, p);
         for (const char *a : {"id_num", "nom"}) {
           xfer_descriptor d = descriptor_of(h, "processus", a);
           // Prefix and suffix count within the length: "[1]" is padded to "[1]  ", and "[Order]"
           // is cut to "[Orde", losing its suffix.
           d.length = 5;
           set_text(&d.prefix, "[");
           set_text(&d.suffix, "]");
           put_descriptor(h, "processus", d);
         }
         xfer_descriptor n = descriptor_of(h, "processus", "notice");
         // The 02 and 03 around a notice are outside its length: an empty one of length 2 gives
         // two spaces between them.
         n.length = 2;
         put_descriptor(h, "processus", n);
         xfer_descriptor s = descriptor_of(h, "depot", "nom");
         // Length 0 writes no characters of the value, but the field separator before it stays.
         s.length = 0;
         put_descriptor(h, "depot", s);
       },
       std::string("3                             \t\x1C") + "[1]  \t[Orde\t\x02  \x03"},
      {"an empty concept keeps its place",
       [](mm_handle h) {
         xfer_concept c = concept_of(h, "processus");
         // With the process concept not transferred the output ends after the store, without a
         // trailing 1C.
         c.transferred = 0;
         put_concept(h, c);
       },
       "3\tStock"},
  };
  for (const row &r : rows) {
    mm_handle h = make();
    keep_only(h, {{"depot", {"id", "nom"}}, {"processus", {"id_num", "nom", "notice"}}});
    r.edit(h);
    ASSERT_EQ(run(h, "s.txt"), 0) << r.what;
    EXPECT_EQ(hex(file_bytes(path("s.txt"))), hex(std::vector<uint8_t>(r.expected.begin(), r.expected.end())))
        << r.what;
  }
}

TEST_F(XferExportTest, PositionUnits) {
  struct row {
    uint16_t unit;
    double ratio;
    int32_t v;
    float expected;
    double ratio_after;
  };
  // Positions are in thousandths of a centimetre: 2540 is 2.54 cm, one inch. For pixels the ratio
  // is pixels per centimetre, so 1020 gives 1.02 * 30 = 30.6, rounded to 31. With the ratio 0
  // taken as 1, 2500 gives 2.5, which rounds to 3.
  const std::vector<row> rows = {
      {XFER_UNIT_CM, 30, 700, 0.7f, 30},
      {XFER_UNIT_INCH, 30, 2540, 1.0f, 30},
      {XFER_UNIT_PIXEL, 30, 1000, 30.0f, 30},
      {XFER_UNIT_PIXEL, 30, 1016, 30.0f, 30},   // 30.48 pixels: the nearest whole one
      {XFER_UNIT_PIXEL, 30, 1020, 31.0f, 30},   // 30.6
      {XFER_UNIT_PIXEL, 0, 2500, 3.0f, 1},      // a ratio of 0 becomes 1
      {XFER_UNIT_PIXEL, 30, -1000, -30.0f, 30},
  };
  for (const row &r : rows) {
    // A copy, because the function may replace the ratio through the pointer.
    double ratio = r.ratio;
    EXPECT_FLOAT_EQ(xfer_position_to_unit(r.v, r.unit, &ratio), r.expected) << r.unit << " " << r.v;
    EXPECT_EQ(ratio, r.ratio_after);
  }
  // A pixel ratio of 0 is stored back before the export converts.
  mm_handle h = make();
  keep_only(h, {{"processus", {"id_num"}}});
  xfer_params p = xfer_get(h);
  // Only the horizontal ratio is zeroed; the vertical one must keep its 30. No position is
  // exported here, so the correction does not depend on one being written.
  p.hratio = 0;
  xfer_put(h, p);
  ASSERT_EQ(run(h, "r.txt"), 0);
  EXPECT_EQ(xfer_get(h).hratio, 1.0);
  EXPECT_EQ(xfer_get(h).vratio, 30.0);
}

TEST_F(XferExportTest, OneFilePerConceptNamesAndCounts) {
  example_model();
  add("depot", {{"id", "3"}, {"nom", "Stock"}});
  mm_handle h = make();
  keep_only(h, {{"depot", {"id", "nom"}}, {"processus", {"id_num", "nom", "notice"}}});
  xfer_params p = xfer_get(h);
  // Each concept now goes to its own file, named from the chosen name with its extension replaced
  // by the concept's external name. The chosen file itself must not appear, and the occurrence
  // count in each file header covers that file's concept alone.
  p.single_file = 0;
  set_text(&p.file_header, "<Number of Occurrences>|");
  xfer_put(h, p);
  xfer_concept s = concept_of(h, "depot");
  set_text(&s.name, "STO");
  put_concept(h, s);
  ASSERT_EQ(run(h, "DATA.EXP"), 0);
  EXPECT_FALSE(std::filesystem::exists(path("DATA.EXP")));
  EXPECT_EQ(out("DATA.STO"), "1     |3\tStock");
  EXPECT_EQ(out("DATA.PRO"), "2     |" + k_example);

  struct row {
    std::string chosen, external, expected;  // expected "" when refused
  };
  // Only the part after the last dot is replaced, and a name without a dot gets an extension.
  // Separators of paths, control characters and empty results are refused. Length is measured in
  // UTF-8, where E9 takes two bytes: 5 + 120 * 2 = 245 fits, 5 + 126 * 2 = 257 does not.
  const std::vector<row> names = {
      {"orders.2024.txt", "PRO", "orders.2024.PRO"},
      {"DATA", "PRO", "DATA.PRO"},
      {"DATA.EXP", "a/b", ""},
      {"DATA.EXP", "a\\b", ""},
      {"DATA.EXP", "", ""},
      {"", ".", ""},
      {"DATA.EXP", "x\ty", ""},
      {"DATA.EXP", std::string(300, 'x'), ""},
      {"DATA.EXP", std::string(120, '\xE9'), "DATA." + std::string(120, '\xE9')},
      {"DATA.EXP", std::string(126, '\xE9'), ""},  // 257 bytes in UTF-8
  };
  for (const row &r : names) {
    std::string got;
    err_code c = err_protect([&] { got = xfer_concept_file_name(r.chosen, r.external); });
    if (r.expected.empty()) EXPECT_EQ(c, XFER_ERR_BAD_NAME) << r.external;
    else EXPECT_EQ(got, r.expected);
  }
  // A name that cannot be made: STRING 2118, no file touched.
  std::filesystem::remove(path("DATA.PRO"));
  // The files of the first run are removed, so that finding one later would mean the refused
  // export wrote it.
  std::filesystem::remove(path("DATA.STO"));
  xfer_concept pro = concept_of(h, "processus");
  set_text(&pro.name, "../PRO");
  put_concept(h, pro);
  boxes.clear();
  ASSERT_EQ(run(h, "DATA.EXP"), 0);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], "The file name made from the external name \"../PRO\" of concept process is not valid.");
  // The store comes first and its own name is valid, yet its file is missing too: names are
  // checked for all concepts before any file is written.
  EXPECT_FALSE(std::filesystem::exists(path("DATA.STO")));
  EXPECT_FALSE(std::filesystem::exists(dir() + "/../PRO"));
}

TEST_F(XferExportTest, CodedValuesTranslatedAndFiltered) {
  // flux.type_choix_bout1: process 41600 "PRO", store 40600 "DEP",
  // external entity 40700 "EEX", and NULLE when the end may be missing.
  add("flux", {{"id", "F1"}, {"type_choix_bout1", "41600"}});
  add("flux", {{"id", "F2"}, {"type_choix_bout1", "40600"}});
  add("flux", {{"id", "F3"}});
  struct row {
    const char *what;
    std::vector<std::string> excluded;   // transferred texts set to 0
    bool none_transferred;
    std::string expected;
  };
  // A filtered value drops the whole record, not just the field. Excluding DEP also drops F3,
  // which has no value, although NULLE itself is still marked as transferred.
  const std::vector<row> rows = {
      {"all transferred: no filter", {}, false, "F1\tPRO\rF2\tDEP\rF3\tNULLE"},
      {"one excluded: that value and the null value go", {"DEP"}, false, "F1\tPRO"},
      {"the null value excluded", {"NULLE"}, false, "F1\tPRO\rF2\tDEP"},
      {"no mapping transferred: every value filtered", {}, true, ""},
  };
  for (const row &r : rows) {
    mm_handle h = make();
    keep_only(h, {{"flux", {"id", "type_choix_bout1"}}});
    xfer_descriptor d = descriptor_of(h, "flux", "type_choix_bout1");
    ASSERT_NE(d.mappings, 0u);
    ASSERT_EQ(tab_count(d.mappings), 4);
    // The four mappings are PRO, DEP, EEX and NULLE. Each is read out, marked by its text and
    // written back, since m is only a copy.
    for (int32_t k = 0; k < 4; ++k) {
      xfer_mapping m;
      tab_read(d.mappings, k, &m, 1);
      bool off = r.none_transferred;
      for (const std::string &e : r.excluded) off = off || xfer_text(m.text) == e;
      m.transferred = off ? 0 : 1;
      tab_write(d.mappings, k, &m, 1);
    }
    ASSERT_EQ(run(h, "v.txt"), 0) << r.what;
    EXPECT_EQ(out("v.txt"), r.expected) << r.what;
  }
}

TEST_F(XferExportTest, CancelIsSeenEveryTwentyFirstRecord) {
  // Thirty processes leave nine unwritten when the export stops at the twenty-first, and the store
  // after them shows whether later concepts are skipped.
  for (int i = 1; i <= 30; ++i) add("processus", {{"id_num", std::to_string(i)}, {"id_num_hier", "." + std::to_string(i)}, {"nom", "P" + std::to_string(i)}});
  add("depot", {{"id", "1"}, {"nom", "S"}});
  mm_handle h = make();
  keep_only(h, {{"processus", {"id_num"}}, {"depot", {"id"}}});
  xfer_params p = xfer_get(h);
  set_text(&p.file_header, "<Number of Occurrences>|");
  set_text(&p.file_footer, "|end");
  xfer_put(h, p);
  xfer_concept c = concept_of(h, "processus");
  set_text(&c.header, "<Number of Occurrences>:");
  set_text(&c.footer, "!");
  put_concept(h, c);
  // A Cancel already waiting is taken at the first pump: after record 21.
  static int pumps;
  // Static so that the lambda can count without a capture, and therefore reset here in case the
  // test runs again in the same process.
  pumps = 0;
  xfer_export_pump = [](mm_handle) {
    ++pumps;
    // The flags are set from inside the pump because run() clears xfer_abort just before writing.
    xfer_abort = 1;
    xfer_user_cancel = 1;
  };
  ASSERT_EQ(run(h, "c.txt"), 0);
  EXPECT_EQ(pumps, 1);
  // After a Cancel both counts read 0, not 21 or 30. The file footer is still written, but the
  // concept's "!" and the store are not.
  std::string expected = "0     |0     :";
  for (int i = 1; i <= 21; ++i) expected += (i > 1 ? "\r" : "") + std::to_string(i);
  expected += "|end";
  EXPECT_EQ(out("c.txt"), expected);
}

TEST_F(XferExportTest, ValueHoldingASeparatorIsNamed) {
  add("processus", {{"id_num", "1"}, {"id_num_hier", ".1"}, {"nom", "Or\tder"}});
  mm_handle h = example_params();
  ASSERT_EQ(run(h, "t.txt"), 0);
  // The tab inside the name is written unchanged, so the record seems to have one field more; the
  // export only warns, once.
  EXPECT_EQ(out("t.txt"), "1\tOr\tder\t\x02\x03");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].find("cannot be read back"), std::string::npos) << boxes[0];
  EXPECT_NE(boxes[0].find("of process"), std::string::npos) << boxes[0];
}

TEST_F(XferExportTest, FileErrorIsShownOnceAndStops) {
  example_model();
  mm_handle h = example_params();
  // Every write fails as on a full disk while the other calls succeed. The hook is global and is
  // removed right after the run, before any check.
  fic_set_fault_hook([](fic_call call, const char *) { return call == fic_call::write ? ENOSPC : 0; });
  err_code c = run(h, "full.txt");
  fic_set_fault_hook(nullptr);
  // The writer handles the file error itself: it shows one box, sets xfer_abort and returns
  // normally, so no error code reaches the caller.
  EXPECT_EQ(c, 0);
  EXPECT_EQ(xfer_abort, 1);
  EXPECT_EQ(boxes.size(), 1u);
}

}  // namespace
