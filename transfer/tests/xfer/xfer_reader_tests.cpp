// The transfer file reader: files the export wrote read back field by
// field, separators after false starts, over-long and padded fields, the
// framing, validation and conversion of field texts, concept ends and the
// Transfer Log's lines.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/fic.h"
#include "base/tab.h"
#include "base/val_date.h"
#include "db/schema_access.h"
#include "transfer/tests/xfer/xfer_test_util.h"
#include "transfer/xfer_export.h"
#include "transfer/xfer_reader.h"

using namespace rpt_test;
using namespace xfer_test;
using namespace schema_col;

namespace {

// Every record read: per transferred descriptor its text, "-" when absent.
struct collected {
  // Holds one joined line per record, in the order the reader handed them over.
  std::vector<std::string> rows;
};
// Callback given to xfer_read_concept, with the collected list as arg. Field j belongs to
// descriptor j, so untransferred descriptors are skipped by index and do not shift the others. A
// record whose second of two fields is absent becomes "1|-".
void take(void *arg, const xfer_concept &c, const std::vector<xfer_field> &fields) {
  std::string row;
  for (size_t j = 0; j < fields.size(); ++j) {
    if (!xfer_descriptor_at(c.descriptors, int32_t(j)).transferred) continue;
    if (!row.empty()) row += "|";
    row += fields[j].present ? fields[j].text : "-";
  }
  static_cast<collected *>(arg)->rows.push_back(row);
}

class XferReaderTest : public XferTest {
 protected:
  mm_handle params(const std::vector<concept_spec> &spec) {
    mm_handle h = make();
    keep_only(h, spec);
    return h;
  }
  // Replaces only the field and record separators; the concept separator stays as make() set it. p
  // is a copy and set_text gives its slots new handles, so without xfer_put the record would not
  // get them.
  void separators(mm_handle h, const char *field, const char *record) {
    xfer_params p = xfer_get(h);
    set_text(&p.separators[XFER_SEP_FIELD], field);
    set_text(&p.separators[XFER_SEP_RECORD], record);
    xfer_put(h, p);
  }
  // Reads the file's concepts in contents order (single file): rows and
  // the final state of the last concept.
  int16_t read(mm_handle h, const std::string &bytes, std::vector<std::string> *rows, std::string *log = nullptr) {
    write_bytes(path("in.txt"), std::vector<uint8_t>(bytes.begin(), bytes.end()));
    int16_t state = XFER_R_NONE;
    collected got;
    EXPECT_EQ(err_protect([&] {
                fic_ref f = fic_new(path("in.txt").c_str());
                fic_open(&f, FIC_READ);
                xfer_reader r;
                xfer_reader_setup(&r, h);
                xfer_reader_open(&r, f);
                xfer_params p = xfer_get(h);
                xfer_lengths l;
                // The reader is told lengths, not texts. They are measured on the expanded text,
                // because tokens such as <Tab> are longer in the parameters than in the file.
                l.file_footer = uint32_t(xfer_expand(xfer_text(p.file_footer), 1, "").size());
                xfer_reader_skip(&r, uint32_t(xfer_expand(xfer_text(p.file_header), 1, "").size()));
                // Cleared here so that an abort left by an earlier read in the same test cannot
                // end this loop before its first concept.
                xfer_abort = 0;
                for (int32_t i = 0, n = tab_count(p.contents); i < n && !xfer_abort; ++i) {
                  xfer_concept c = xfer_concept_at(p.contents, i);
                  if (!c.transferred) continue;
                  // Header lengths are taken off here, concept by concept, while the footer length
                  // goes to xfer_read_concept in l. The position must therefore stand just before
                  // this concept's header on each pass, and untransferred concepts are passed over
                  // without moving it.
                  xfer_reader_skip(&r, uint32_t(xfer_expand(xfer_text(c.header), 1, "").size()));
                  l.concept_footer = uint32_t(xfer_expand(xfer_text(c.footer), 1, "").size());
                  state = xfer_read_concept(&r, h, c, l, log, take, &got, nullptr);
                }
                fic_close(&f);
                fic_free(&f);
              }),
              0);
    *rows = got.rows;
    return state;
  }
};

TEST_F(XferReaderTest, FilesAsTheExportWritesThemReadBack) {
  struct row {
    const char *what;
    std::vector<concept_spec> spec;
    std::string bytes;
    std::vector<std::string> rows;
  };
  // The literals are split after \x02 and \x1C because a C++ hex escape takes in every hex digit
  // that follows: "\x1C1" would be one escape, not the separator and a 1. In the first row \x02
  // and \x03 enclose the notice, and the empty pair in the second record reads as absent, "-".
  const std::vector<row> rows = {
      {"the worked example", {{"processus", {"id_num", "nom", "notice"}}},
       "1\tOrder\t\x02" "Checks stock\x03\r2\tBill\t\x02\x03", {"1|Order|Checks stock", "2|Bill|-"}},
      {"two concepts, the first empty", {{"depot", {"id", "nom"}}, {"processus", {"id_num", "nom"}}},
       "\x1C" "1\tOrder", {"1|Order"}},
      {"two concepts", {{"depot", {"id", "nom"}}, {"processus", {"id_num", "nom"}}},
       "3\tStock\r4\tShelf\x1C" "1\tOrder", {"3|Stock", "4|Shelf", "1|Order"}},
      {"a record with fewer fields", {{"processus", {"id_num", "nom", "notice"}}}, "1\tOrder\r2", {"1|Order|-", "2|-|-"}},
      {"spaces only are null, texts keep them", {{"processus", {"id_num", "nom", "notice"}}}, "1\t   \t\x02  \x03",
       {"1|-|  "}},
      {"a text holding the field separator", {{"processus", {"notice", "id_num"}}}, "\x02" "a\tb\r\x03\t7",
       {"a\tb\r|7"}},
  };
  for (const row &r : rows) {
    mm_handle h = params(r.spec);
    std::vector<std::string> got;
    // Any final state except invalid passes; what was read is judged by the rows alone.
    EXPECT_NE(read(h, r.bytes, &got), XFER_R_INVALID) << r.what;
    EXPECT_EQ(got, r.rows) << r.what;
  }
}

TEST_F(XferReaderTest, SeparatorsAfterAFalseStartAndOverLongFields) {
  struct row {
    const char *what;
    const char *field, *record;
    std::string bytes;
    std::vector<std::string> rows;
  };
  // With "aab", the input "xaaab1" fails at the third a, and the match must restart one character
  // later: the first a goes back to the field, giving "xa", and the other two open the separator.
  // In the second row three tabs and X split into the field separator (two tabs) and the record
  // separator (tab, X), which leaves the id between them absent.
  const std::vector<row> rows = {
      {"a separator whose start repeats", "aab", "<Carriage Return>", "xaaab1\rzaab2", {"xa|1", "z|2"}},
      {"a separator inside a longer one", "<Tab><Tab>", "<Tab>X", "a\t\t\tXb\t\t5", {"a|-", "b|5"}},
      {"an over-long field is cut, its rest passed over", "<Tab>", "<Carriage Return>",
       std::string(300, 'x') + "\t2", {std::string(240, 'x') + "|2"}},
  };
  for (const row &r : rows) {
    mm_handle h = params({{"depot", {"nom", "id"}}});
    separators(h, r.field, r.record);
    std::vector<std::string> got;
    std::string log;
    read(h, r.bytes, &got, &log);
    EXPECT_EQ(got, r.rows) << r.what;
    // Only the over-long row has more than 300 bytes (300 + 2), so the cut message is looked for
    // there alone.
    if (r.bytes.size() > 300) {
      EXPECT_NE(log.find("Descriptor \"name\" cut to 240 characters."), std::string::npos) << log;
    }
  }
}

TEST_F(XferReaderTest, FixedLengthFraming) {
  mm_handle h = params({{"processus", {"id_num", "nom", "notice"}}});
  xfer_params p = xfer_get(h);
  p.fixed_length = 1;
  xfer_put(h, p);
  for (const char *a : {"id_num", "nom"}) {
    xfer_descriptor d = descriptor_of(h, "processus", a);
    // The length covers prefix, value, suffix and padding together: "[1]  " is 1 + 1 + 1 + 2 = 5
    // characters. The separators still follow each field in the file.
    d.length = 5;
    set_text(&d.prefix, "[");
    set_text(&d.suffix, "]");
    // descriptor_of returned a copy whose prefix and suffix slots now hold new handles, so the
    // entry has to be written back before the record is used again.
    put_descriptor(h, "processus", d);
  }
  xfer_descriptor n = descriptor_of(h, "processus", "notice");
  // Six characters are counted between \x02 and \x03; the two framing bytes come on top.
  n.length = 6;
  put_descriptor(h, "processus", n);
  std::vector<std::string> got;
  // As the export writes them: prefix, value, suffix, padding; prefix and
  // suffix are taken off by their lengths, also where the suffix had no
  // room left ("[Orde" of "Order" gives "Ord").
  EXPECT_NE(read(h, "[1]  \t[Orde\t\x02" "ab    \x03\r[2]  \t[B]  \t\x02      \x03", &got), XFER_R_INVALID);
  // The six spaces of the second notice come back as "-". In the variable-length test above, a
  // notice of two spaces keeps them.
  EXPECT_EQ(got, (std::vector<std::string>{"1|Ord|ab", "2|B|-"}));
  // A fixed length below 1 reads nothing: the file is invalid.
  n.length = 0;
  put_descriptor(h, "processus", n);
  EXPECT_EQ(read(h, "[1]  \t[Orde\t\x02" "ab    \x03", &got), XFER_R_INVALID);
}

TEST_F(XferReaderTest, InvalidFieldsStopWithTheirLogLines) {
  struct row {
    const char *what;
    std::vector<concept_spec> spec;
    std::string bytes;
    std::string log_part;
  };
  // Each row holds one good record followed by a bad one. The wrapping keys are chosen to collide:
  // 90010 - 65536 = 24474 is the counter of the first record, and 2040 - 64 = 1976 is its year. If
  // a wrapped key were accepted, the second record would pass for the first.
  const std::vector<row> rows = {
      {"a number that is none", {{"processus", {"id_num", "nom"}}}, "1\tA\rx\tB",
       "    Concept: \"process\", occurrence number: 2\r\n        Invalid descriptor: \"number\", content: \"x\".\r\n"},
      {"a coded value no mapping names", {{"flux", {"id", "type_choix_bout1"}}}, "F1\tPRO\rF2\tXYZ",
       "occurrence number: 2"},
      // A 19-digit key stands for one key only when it reads back as the
      // same digits: a counter above 65535 or a year past 2033 would wrap
      // onto another record's key.
      {"a key whose counter wraps", {{"processus", {"cle", "nom"}}},
       "2000010112000024474\tA\r2000010112000090010\tB", "content: \"2000010112000090010\"."},
      {"a key whose year wraps", {{"processus", {"cle", "nom"}}},
       "1976010112000000001\tA\r2040010112000000001\tB", "content: \"2040010112000000001\"."},
      {"a key of 19 characters not all digits", {{"processus", {"cle", "nom"}}},
       "2000010112000000001\tA\r20000101120000000x1\tB", "occurrence number: 2"},
  };
  for (const row &r : rows) {
    mm_handle h = params(r.spec);
    std::vector<std::string> got;
    std::string log;
    EXPECT_EQ(read(h, r.bytes, &got, &log), XFER_R_INVALID) << r.what;
    EXPECT_NE(log.find(r.log_part), std::string::npos) << r.what << "\n" << log;
    // Exactly one row shows that the good record was delivered before the stop and that the bad
    // one never reached the callback.
    EXPECT_EQ(got.size(), 1u) << r.what;
  }
  // An HM field with an odd number of spaces.
  mm_handle h = params({{"rg_flux", {"les_points"}}});
  std::vector<std::string> got;
  // "1 2 3 " has three spaces, one after each number. No log is passed here, so only the state is
  // checked.
  EXPECT_EQ(read(h, "\x02" "1 2 3 \x03", &got), XFER_R_INVALID);
}

TEST_F(XferReaderTest, FilteredRecordsVanishAndSingleRecordConcepts) {
  mm_handle h = params({{"flux", {"id", "type_choix_bout1"}}});
  xfer_descriptor d = descriptor_of(h, "flux", "type_choix_bout1");
  for (int32_t k = 0; k < tab_count(d.mappings); ++k) {
    // d is a copy, but its mappings handle names the record's own table. Writing the entries
    // through it changes the record without a put_descriptor.
    xfer_mapping m = xfer_mapping_at(d.mappings, k);
    if (xfer_text(m.text) == "DEP") m.transferred = 0;
    tab_write(d.mappings, k, &m, 1);
  }
  std::vector<std::string> got;
  std::string log;
  EXPECT_NE(read(h, "F1\tPRO\rF2\tDEP\rF3\tNULLE", &got, &log), XFER_R_INVALID);
  // The row shows the raw field text, so the coded null appears as "NULLE" and not as "-", which
  // stands for an absent field.
  EXPECT_EQ(got, (std::vector<std::string>{"F1|PRO", "F3|NULLE"}));
  // The count covers the records that were kept: three were in the file, and F2 was dropped
  // because its DEP mapping is not transferred.
  EXPECT_NE(log.find("   2     occurrence(s) for concept: flow\r\n"), std::string::npos) << log;
  mm_handle k = params({{"projet", {"nom"}}});
  got.clear();
  // Emptied so that the message searched for below can only come from the second read.
  log.clear();
  read(k, "P1\rP2", &got, &log);
  EXPECT_EQ(got, std::vector<std::string>{"P1"});
  EXPECT_NE(log.find("Only the first occurrence for concept \"project\" will be considered."), std::string::npos)
      << log;
}

TEST_F(XferReaderTest, FieldTextsToValues) {
  mm_handle h = params({{"processus", {"id_num", "nom", "cle", "notice"}}, {"diagramme", {"grille_x"}},
                        {"flux", {"type_choix_bout1"}}});
  // Converts a hand-made field without any file. The descriptor is looked up and h consulted on
  // each call, so a change of unit or ratio written to h applies to the next conversion.
  auto value = [&](const char *comp, const char *attr, const char *text) {
    xfer_field f;
    f.present = true;
    f.text = text;
    return xfer_field_value(descriptor_of(h, comp, attr), f, h);
  };
  bd_value v = value("processus", "id_num", " 42 ");
  EXPECT_EQ(v.null1, 0);
  uint16_t u = 0;
  std::memcpy(&u, v.data1, 2);
  EXPECT_EQ(u, 42);
  // Keys: a plain number has a zero first word.
  v = value("processus", "cle", "42");
  // Bytes 2 to 5 hold 42, low byte first.
  const uint8_t plain[6] = {0, 0, 42, 0, 0, 0};
  EXPECT_EQ(std::memcmp(v.data1, plain, 6), 0);
  // 65535 is the highest counter that still fits, the accepted neighbour of the keys refused in
  // the invalid-field test.
  v = value("processus", "cle", "2000010112000065535");
  val_timestamp ts{};
  str_to_ts(&ts, "2000010112000065535");
  EXPECT_EQ(std::memcmp(v.data1, &ts, 6), 0);
  // Positions: the nearest world unit.
  struct pos_row {
    uint16_t unit;
    double ratio;
    const char *text;
    int32_t expected;
  };
  // For pixels the result is text * 1000 / ratio, rounded: 31 * 1000 / 30 = 1033.3 gives 1033. A
  // ratio of 0 gives the same result as 1, so 3 becomes 3000 and nothing is divided by zero.
  for (pos_row r : std::vector<pos_row>{{XFER_UNIT_CM, 30, "0.7", 700},
                                        {XFER_UNIT_CM, 30, "999.99", 999990},
                                        {XFER_UNIT_INCH, 30, "1", 2540},
                                        {XFER_UNIT_PIXEL, 30, "31", 1033},
                                        {XFER_UNIT_PIXEL, 0, "3", 3000}}) {
    xfer_params p = xfer_get(h);
    p.unit = r.unit;
    p.hratio = r.ratio;
    xfer_put(h, p);
    bd_value c = value("diagramme", "grille_x", r.text);
    int32_t got = 0;
    std::memcpy(&got, c.data1, 4);
    EXPECT_EQ(got, r.expected) << r.text;
  }
  // Pixel positions are stable after one round trip.
  for (int32_t world : {1016, 1033, 12345, -777}) {
    double ratio = 30;
    float px = xfer_position_to_unit(world, XFER_UNIT_PIXEL, &ratio);
    int32_t back = xfer_unit_to_position(px, XFER_UNIT_PIXEL, &ratio);
    // The second trip is compared with back, not with world, so the first conversion may lose
    // precision but later ones may not drift. Centimetres are held to more: they must return world
    // itself.
    EXPECT_EQ(xfer_unit_to_position(xfer_position_to_unit(back, XFER_UNIT_PIXEL, &ratio), XFER_UNIT_PIXEL, &ratio),
              back);
    double cm_ratio = 0;
    EXPECT_EQ(xfer_unit_to_position(xfer_position_to_unit(world, XFER_UNIT_CM, &cm_ratio), XFER_UNIT_CM, &cm_ratio),
              world);
  }
  // Coded values by their transferred text; none matching is null.
  bd_value c = value("flux", "type_choix_bout1", "DEP");
  uint32_t code = 0;
  std::memcpy(&code, c.data1, 4);
  EXPECT_EQ(code, 40600u);
  EXPECT_EQ(value("flux", "type_choix_bout1", "NULLE").null1, 1);
  // A notice keeps its double space, while the name below loses its outer spaces and has each
  // inner run reduced to one. Both values carry a text handle, which is released after the
  // comparison.
  bd_value t = value("processus", "notice", "two  spaces");
  EXPECT_EQ(xfer_text(t.h1()), "two  spaces");
  bd_value_data_release(&t);
  bd_value n = value("processus", "nom", "  Bill   Smith ");
  EXPECT_EQ(xfer_text(n.h1()), "Bill Smith");
  bd_value_data_release(&n);
}

}  // namespace
