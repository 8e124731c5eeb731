// Transfer parameters: the default contents, the separator encoding, the
// parameter file's bytes and round trip, the older release's files, and
// damaged or foreign files refused with the record left as it was.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "base/fic.h"
#include "base/tab.h"
#include "db/schema_access.h"
#include "db/schema_lookup.h"
#include "transfer/tests/xfer/xfer_test_util.h"
#include "transfer/xfer_params.h"

using namespace rpt_test;
using namespace xfer_test;
using namespace schema_col;

namespace {

// Runs transfer parameter records through their file form and back, and judges the result by exact
// bytes, by text dumps of the record and by the messages that were shown. Expected and damaged
// files are spelled as hex pairs and quoted text, which bytes_of turns into bytes, so a layout can
// be read in the test itself. The tests build their records with make() or small(), change them by
// get and put, then go through write and read below. Messages pile up in boxes, so a loop that
// counts them has to clear it before each read.
class XferParamsTest : public XferTest {
 protected:
  // Hands back the error code instead of failing, so the caller asserts on it. xfer_params_write
  // needs a file already open for writing, unlike xfer_params_read_file and xfer_params_save,
  // which are given a reference that has not been opened.
  err_code write(mm_handle h, const std::string &file) {
    return err_protect([&] {
      fic_ref f = fic_new(file.c_str());
      fic_open(&f, FIC_WRITE);
      xfer_params_write(&f, h);
      fic_close(&f);
      fic_free(&f);
    });
  }
  int16_t read(mm_handle h, const std::string &file) {
    // Neither outcome the tests expect: 1 is a file taken over, 0 one refused. A raised error
    // leaves -1, so the caller's comparison fails too. Refusing a file is a normal return and must
    // not raise.
    int16_t r = -1;
    EXPECT_EQ(err_protect([&] {
                fic_ref f = fic_new(file.c_str());
                r = xfer_params_read_file(&f, h);
                fic_free(&f);
              }),
              0);
    return r;
  }
  // The defaults with processus holding id_num, nom and notice only.
  mm_handle small() {
    mm_handle h = make();
    // One concept with three descriptors keeps the file short enough to spell out in full and to
    // damage at every single byte.
    keep_only(h, {{"processus", {"id_num", "nom", "notice"}}});
    return h;
  }
};

// Each text follows a byte with its length, as in 07 before the seven letters of VERSION. The four
// bytes 2E 00 00 00 hold 46, low byte first, which is the size of this whole block: 8 + 4 + 4 + 6
// + 16 + 4 + 4. Changing a text here means changing that number as well.
const char *k_version =
    "07 \"VERSION\" 2E 00 00 00 03 \"ZAV\" 05 \"2.1.1\" 0F \"PARAM TRANSFERT\" 03 \"2.1\" 03 \"WIN\"";

TEST_F(XferParamsTest, DefaultFileHasTheExactBytes) {
  mm_handle h = small();
  ASSERT_EQ(write(h, path("p.zih")), 0);
  // Numbers are stored as decimal text with a length byte, and an empty text is a lone 00. The
  // \"3\" that ends the concept's line counts the descriptors after it; each of these ends with
  // its own count of mappings, here 0.
  std::string expected = std::string(k_version) +
                         " 01 \"0\" 01 \"1\" 01 \"2\" 02 \"30\" 02 \"30\" 00 00 01 1C 01 0D 01 09 01 02 01 03"
                         " 01 \"1\" 05 \"41600\" 00 00 03 \"PRO\" 01 \"1\" 01 \"3\""
                         " 05 \"41604\" 00 00 02 \"30\" 01 \"1\" 01 \"0\""
                         " 05 \"41606\" 00 00 02 \"30\" 01 \"1\" 01 \"0\""
                         " 05 \"41609\" 00 00 02 \"30\" 01 \"1\" 01 \"0\"";
  // Both sides go through hex so that a mismatch prints as readable digits.
  EXPECT_EQ(hex(file_bytes(path("p.zih"))), hex(bytes_of(expected)));
}

TEST_F(XferParamsTest, DefaultContentsFollowTheSchema) {
  mm_handle h = make();
  xfer_params p = xfer_get(h);
  ASSERT_GT(tab_count(p.contents), 1);
  // The lowest 16-bit value, so the first concept passes whatever its order. Equal orders are
  // allowed between neighbours, a decrease is not.
  int16_t last = -32768;
  bool saw_null_mapping = false, saw_coded = false;
  for (int32_t i = 0, n = tab_count(p.contents); i < n; ++i) {
    xfer_concept c;
    tab_read(p.contents, i, &c, 1);
    EXPECT_TRUE(sc16(c.comp, COMP::transferer)) << sc_str(c.comp, COMP::nom);
    EXPECT_GE(sc_i16(c.comp, COMP::ordre_transfert), last) << "concepts in transfer order";
    last = sc_i16(c.comp, COMP::ordre_transfert);
    for (int32_t j = 0, nd = tab_count(c.descriptors); j < nd; ++j) {
      xfer_descriptor d;
      tab_read(c.descriptors, j, &d, 1);
      EXPECT_TRUE(sc16(d.attr, ATTR::transferer));
      EXPECT_EQ(d.length, 30);
      // No mapping table is right only for an attribute whose list of possible values is empty.
      if (!d.mappings) {
        EXPECT_TRUE(sc_list(d.attr, ATTR::ppmval_possible).empty());
        continue;
      }
      saw_coded = true;
      for (int32_t k = 0, nm = tab_count(d.mappings); k < nm; ++k) {
        xfer_mapping m;
        tab_read(d.mappings, k, &m, 1);
        // A mapping with a zero value stands for the null value. It is allowed only where the
        // attribute's collection type has a minimum of 0, and must be the last of its table;
        // find_coded relies on that place.
        if (m.value) continue;
        saw_null_mapping = true;
        EXPECT_EQ(k, nm - 1) << "the null mapping comes last";
        EXPECT_EQ(xfer_text(m.text), "NULLE");
        uint32_t dir = sc32(d.attr, ATTR::pmcoll_dir_type);
        EXPECT_TRUE(dir && sc16(dir, COLL_DIR::min) == 0) << sc_str(d.attr, ATTR::nom);
      }
    }
  }
  // Guards the loop above: with no coded attribute in the schema, the mapping checks would pass
  // without having run.
  EXPECT_TRUE(saw_coded);
  (void)saw_null_mapping;
  EXPECT_EQ(xfer_text(concept_of(h, "processus").name), "PRO");
}

TEST_F(XferParamsTest, SeparatorEncoding) {
  struct row {
    const char *text;
    uint16_t list;
    std::vector<uint8_t> bytes;
  };
  // Names match by exact case, and an unknown or unclosed name stays plain text. In \"<<Tab>\" the
  // first bracket is kept and the name starts at the second, giving 3C 09. The list number picks
  // the set of names: byte 1F is <Date> in 2010 but <US> in 2020, so decoding needs the same list
  // as encoding. One row encodes to a zero byte, so the result must be handled by its length, not
  // as a C string.
  const std::vector<row> rows = {
      {"<FS>abc<Tab>", 2020, {0x1C, 'a', 'b', 'c', 0x09}},
      {"<tab>", 2020, {'<', 't', 'a', 'b', '>'}},
      {"<Foo>", 2020, {'<', 'F', 'o', 'o', '>'}},
      {"a<b", 2020, {'a', '<', 'b'}},
      {"<<Tab>", 2020, {'<', 0x09}},
      {"", 2020, {}},
      {"<Number of Occurrences>", 2010, {0x00}},
      {"<Date>", 2010, {0x1F}},
      {"<US>", 2020, {0x1F}},
      {"\xE9t\xE9", 2020, {0xE9, 't', 0xE9}},
  };
  for (const row &r : rows) {
    std::string enc = xfer_separator_encode(r.text, r.list);
    EXPECT_EQ(hex(std::vector<uint8_t>(enc.begin(), enc.end())), hex(r.bytes)) << r.text;
    EXPECT_EQ(xfer_separator_decode(enc, r.list), r.text) << r.text;
  }
  // Names of the header list are plain characters among separators.
  std::string plain = xfer_separator_encode("<Number of Occurrences>", 2020);
  // The same text gave the single byte 00 with list 2010 in the rows above.
  EXPECT_EQ(plain, "<Number of Occurrences>");
  // A file's bytes 1C 0D decode to their names.
  EXPECT_EQ(xfer_separator_decode("\x1C\r", 2020), "<FS><Carriage Return>");
}

TEST_F(XferParamsTest, WrittenReadWrittenIsTheSameBytes) {
  mm_handle h = make();
  xfer_params p = xfer_get(h);
  // The values set from here on go into h alone. The receiving record is made afresh with its own
  // contents, so a field lost on the way would not be hidden by h's value already being there.
  set_text(&p.file_header, "<Number of Occurrences><Date>x");
  set_text(&p.separators[XFER_SEP_RECORD], "<Carriage Return><LF>");
  p.fixed_length = 1;
  p.unit = XFER_UNIT_CM;
  p.hratio = 37.5;
  xfer_put(h, p);
  xfer_descriptor d = descriptor_of(h, "processus", "nom");
  set_text(&d.prefix, "[");
  d.length = 12;
  d.transferred = 0;
  put_descriptor(h, "processus", d);
  ASSERT_EQ(write(h, path("a.zih")), 0);
  mm_handle k = make();
  // The file holds all default concepts while k is cut down to one, so the read has to replace k's
  // contents rather than fill in what k already has.
  keep_only(k, {{"processus", {}}});
  ASSERT_EQ(read(k, path("a.zih")), 1);
  // Each dump is compared from its first line break on, leaving out the first line. The file state
  // that a read sets is checked on its own below; the name kept is the bare file name, without the
  // directory.
  EXPECT_EQ(xfer_params_dump(k).substr(xfer_params_dump(k).find('\n')),
            xfer_params_dump(h).substr(xfer_params_dump(h).find('\n')));
  xfer_params q = xfer_get(k);
  EXPECT_EQ(q.has_file, 1);
  EXPECT_EQ(q.modified, 0);
  EXPECT_STREQ(q.name, "a.zih");
  ASSERT_EQ(write(k, path("b.zih")), 0);
  EXPECT_EQ(file_bytes(path("a.zih")), file_bytes(path("b.zih")));
  EXPECT_TRUE(boxes.empty());
}

// The first attribute of processus-like concepts that has coded values:
// its concept, and the file bytes of a 2.1 file holding that concept with
// that descriptor and two mappings (its first coded value by transfer
// number, and the null value).
struct coded_attr {
  uint32_t comp = 0, attr = 0, value = 0;
};
// Takes the first mapping of the first descriptor that has one with a value. Since the null
// mapping comes last, a zero value at index 0 means the table holds nothing else, and the search
// goes on. The result is all zeros when nothing is found, so callers check attr before using it.
coded_attr find_coded(mm_handle h) {
  xfer_params p = xfer_get(h);
  for (int32_t i = 0, n = tab_count(p.contents); i < n; ++i) {
    xfer_concept c;
    tab_read(p.contents, i, &c, 1);
    for (int32_t j = 0, nd = tab_count(c.descriptors); j < nd; ++j) {
      xfer_descriptor d;
      tab_read(c.descriptors, j, &d, 1);
      if (!d.mappings || !tab_count(d.mappings)) continue;
      xfer_mapping m;
      tab_read(d.mappings, 0, &m, 1);
      if (m.value) return {c.comp, d.attr, m.value};
    }
  }
  return {};
}

// Spells a text as the files store it: \"41600\" becomes 05 \"41600\", and an empty text becomes
// 00 alone. The length must fit in one byte, two hex digits, so s may have at most 255 characters.
std::string pq(const std::string &s) {
  char b[4];
  std::snprintf(b, sizeof b, "%02X", unsigned(s.size()));
  return std::string(b) + (s.empty() ? "" : " \"" + s + "\"");
}

TEST_F(XferParamsTest, ReleaseTwoOneFileIsReadAndSavedInTheNewLayout) {
  mm_handle h = make();
  coded_attr ca = find_coded(h);
  ASSERT_NE(ca.attr, 0u);
  const std::string comp = std::to_string(sc32(ca.comp, COMP::numero));
  const std::string attr = std::to_string(sc32(ca.attr, ATTR::numero));
  // The older layout names a coded value by its transfer number; the new one writes
  // DOMAINE::valeur instead. The reader has to find the value through the first and the writer put
  // out the second.
  const std::string no = std::to_string(sc16(ca.value, DOMAINE::no_ress_trans));
  // The size is 2C, 44 bytes: two less than in k_version, because the second text is \"2.1\" and
  // not \"2.1.1\".
  std::string spec = "07 \"VERSION\" 2C 00 00 00 03 \"ZAV\" 03 \"2.1\" 0F \"PARAM TRANSFERT\" 03 \"2.1\" 03 \"WIN\"";
  // The text \"7\" after the two \"30\" exists only in this layout. It is read into old_field and
  // is absent from the file written afterwards.
  spec += " 01 \"0\" 01 \"1\" 01 \"0\" 02 \"30\" 02 \"30\" 01 \"7\" 00 00 01 1C 01 0D 01 09 01 02 01 03";
  spec += " 01 \"1\" " + pq(comp) + " 00 00 03 \"EXT\" 01 \"1\" 01 \"1\"";
  // Two mappings follow the count \"2\": the coded value with the text \"one\", then the null
  // value, marked \"0\" here and \"X\" in the new layout, with the text \"none\".
  spec += " " + pq(attr) + " 00 00 02 \"30\" 01 \"1\" 01 \"2\" " + pq(no) + " 03 \"one\" 01 \"1\" 01 \"0\" 04 \"none\" 01 \"0\"";
  write_bytes(path("old.zih"), bytes_of(spec));
  ASSERT_EQ(read(h, path("old.zih")), 1);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].find("should be saved once more"), std::string::npos);
  xfer_params p = xfer_get(h);
  // The record counts as modified straight after the read, because the file on disk still has the
  // old layout; this goes with the message asking for a new save.
  EXPECT_EQ(p.modified, 1);
  EXPECT_EQ(p.old_field, 7);
  EXPECT_EQ(p.unit, XFER_UNIT_CM);
  ASSERT_EQ(tab_count(p.contents), 1);
  ASSERT_EQ(write(h, path("new.zih")), 0);
  std::string expected = std::string(k_version) +
                         " 01 \"0\" 01 \"1\" 01 \"0\" 02 \"30\" 02 \"30\" 00 00 01 1C 01 0D 01 09 01 02 01 03";
  expected += " 01 \"1\" " + pq(comp) + " 00 00 03 \"EXT\" 01 \"1\" 01 \"1\"";
  expected += " " + pq(attr) + " 00 00 02 \"30\" 01 \"1\" 01 \"2\" " +
              pq(std::to_string(sc32(ca.value, DOMAINE::valeur))) + " 03 \"one\" 01 \"1\" 01 \"X\" 04 \"none\" 01 \"0\"";
  EXPECT_EQ(hex(file_bytes(path("new.zih"))), hex(bytes_of(expected)));
}

TEST_F(XferParamsTest, BadFilesLeaveTheRecordAsItWas) {
  mm_handle h = make();
  coded_attr ca = find_coded(h);
  ASSERT_NE(ca.attr, 0u);
  const std::string proc = pq("41600"), nom = pq("41606");
  // Valid up to the point where the count of concepts is due, so whatever makes a row fail lies in
  // its own body.
  const std::string head =
      std::string(k_version) + " 01 \"0\" 01 \"1\" 01 \"2\" 02 \"30\" 02 \"30\" 00 00 01 1C 01 0D 01 09 01 02 01 03";
  // The count n is written as given and not derived from the descriptors, which lets the \"short
  // file\" row announce one descriptor and supply none.
  auto concept_bytes = [](const std::string &id, const std::string &descriptors, int n) {
    return id + " 00 00 03 \"PRO\" 01 \"1\" " + pq(std::to_string(n)) + " " + descriptors;
  };
  auto descriptor = [](const std::string &id, const std::string &mappings = "01 \"0\"") {
    return id + " 00 00 02 \"30\" 01 \"1\" " + mappings;
  };
  // Another relation's attribute, a value of another attribute.
  uint32_t other_value = 0;
  // The largest coded value plus 1000 cannot belong to the attribute: with values 1, 2 and 5 the
  // file would name 1005.
  for (uint32_t d : sc_list(ca.attr, ATTR::ppmval_possible)) other_value = std::max(other_value, sc32(d, DOMAINE::valeur));
  const std::string bad_value = pq(std::to_string(other_value + 1000));
  // The stored text is within bounds, 240 bytes (F0), but each 0D decodes to the 17 characters of
  // <Carriage Return>, 4080 in all. The limit therefore has to be checked on the decoded text.
  const std::string long_sep = "F0 " + [] {
    std::string s;
    for (int i = 0; i < 240; ++i) s += "0D ";  // 240 x "<Carriage Return>"
    return s;
  }();
  struct row {
    const char *what;
    std::string body;
  };
  // The faults come at different depths, some only after valid parts have been read, as with the
  // second of two equal concepts. The count 4000000000 fits an unsigned 32-bit number but far
  // exceeds what the file holds.
  const std::vector<row> rows = {
      {"unknown concept", "01 \"1\" " + concept_bytes(pq("99999"), descriptor(nom), 1)},
      {"unknown attribute", "01 \"1\" " + concept_bytes(proc, descriptor(pq("99999")), 1)},
      {"attribute of another concept", "01 \"1\" " + concept_bytes(proc, descriptor(pq("2201")), 1)},
      {"descriptor twice", "01 \"1\" " + concept_bytes(proc, descriptor(nom) + " " + descriptor(nom), 2)},
      {"concept twice", "01 \"2\" " + concept_bytes(proc, descriptor(nom), 1) + " " + concept_bytes(proc, descriptor(nom), 1)},
      {"coded value of no attribute",
       "01 \"1\" " + concept_bytes(pq(std::to_string(sc32(ca.comp, COMP::numero))),
                             descriptor(pq(std::to_string(sc32(ca.attr, ATTR::numero))),
                                        "01 \"1\" " + bad_value + " 01 \"a\" 01 \"1\""),
                             1)},
      {"count beyond the file", "0A \"4000000000\" " + concept_bytes(proc, descriptor(nom), 1)},
      {"short file", "01 \"1\" " + concept_bytes(proc, "", 1)},
      {"bytes after the body", "01 \"0\" 01 \"x\""},
      {"not a number", "01 \"a\""},
  };
  // Taken once for all rows: since every refusal must leave h untouched, the same record serves
  // the whole table.
  std::string before = xfer_params_dump(h);
  for (const row &r : rows) {
    boxes.clear();
    write_bytes(path("bad.zih"), bytes_of(head + " " + r.body));
    EXPECT_EQ(read(h, path("bad.zih")), 0) << r.what;
    ASSERT_EQ(boxes.size(), 1u) << r.what;
    EXPECT_EQ(boxes[0], "Error while reading transfer parameters.") << r.what;
    EXPECT_EQ(xfer_params_dump(h), before) << r.what;
  }
  // A separator that decodes to more than 240 characters.
  boxes.clear();
  // The long text takes the place of the first of the two empty ones in head. The concept count is
  // \"0\" and nothing follows it, so the text is the only reason left to refuse the file.
  std::string sep_head = std::string(k_version) + " 01 \"0\" 01 \"1\" 01 \"2\" 02 \"30\" 02 \"30\" " + long_sep +
                         " 00 01 1C 01 0D 01 09 01 02 01 03 01 \"0\"";
  write_bytes(path("sep.zih"), bytes_of(sep_head));
  EXPECT_EQ(read(h, path("sep.zih")), 0);
  EXPECT_EQ(boxes, std::vector<std::string>{"Error while reading transfer parameters."});
  EXPECT_EQ(xfer_params_dump(h), before);
}

TEST_F(XferParamsTest, CutOrFlippedFilesNeverHalfRead) {
  mm_handle h = small();
  xfer_descriptor d = descriptor_of(h, "processus", "nom");
  // Encodes to the two bytes 09 78, so cuts and flips also hit a text that holds a control
  // character.
  set_text(&d.prefix, "<Tab>x");
  put_descriptor(h, "processus", d);
  ASSERT_EQ(write(h, path("good.zih")), 0);
  const std::vector<uint8_t> good = file_bytes(path("good.zih"));
  mm_handle k = small();
  const std::string before = xfer_params_dump(k);
  // Starts with the empty file and stops one byte short of the whole, so every length tried must
  // be refused.
  for (size_t n = 0; n < good.size(); ++n) {
    boxes.clear();
    write_bytes(path("cut.zih"), std::vector<uint8_t>(good.begin(), good.begin() + long(n)));
    EXPECT_EQ(read(k, path("cut.zih")), 0) << n;
    EXPECT_EQ(boxes.size(), 1u) << n;
    EXPECT_EQ(xfer_params_dump(k), before) << n;
  }
  for (size_t i = 0; i < good.size(); ++i) {
    std::vector<uint8_t> b = good;
    b[i] ^= 0xFF;
    write_bytes(path("flip.zih"), b);
    boxes.clear();
    // Taken anew in each round, unlike the dump for the cuts. A flipped byte inside a free text
    // may still give a readable file, which then changes k; only refused files are held to leaving
    // the record alone.
    const std::string was = xfer_params_dump(k);
    if (read(k, path("flip.zih")) == 0) {
      EXPECT_EQ(boxes.size(), 1u) << i;
      EXPECT_EQ(xfer_params_dump(k), was) << i;
    }
  }
}

TEST_F(XferParamsTest, SaveReplacesTheTargetAndKeepsItOnFailure) {
  mm_handle h = small();
  // Older content of another length, so anything left of it after the save would show in the
  // comparison with direct.zih.
  write_bytes(path("t.zih"), {1, 2, 3});
  fic_ref target = fic_new(path("t.zih").c_str());
  ASSERT_EQ(err_protect([&] { xfer_params_save(h, &target); }), 0);
  fic_free(&target);
  xfer_params p = xfer_get(h);
  EXPECT_EQ(p.has_file, 1);
  EXPECT_STREQ(p.name, "t.zih");
  ASSERT_EQ(write(h, path("direct.zih")), 0);
  EXPECT_EQ(file_bytes(path("t.zih")), file_bytes(path("direct.zih")));
  // A failing write leaves the target and no scratch file.
  write_bytes(path("keep.zih"), {9, 9});
  // Lets every call through with 0 except writes, which fail as on a full disk. The hook stays in
  // force until it is set back to nullptr, so that has to happen before other tests write files.
  fic_set_fault_hook([](fic_call call, const char *) { return call == fic_call::write ? ENOSPC : 0; });
  fic_ref t2 = fic_new(path("keep.zih").c_str());
  EXPECT_NE(err_protect([&] { xfer_params_save(h, &t2); }), 0);
  fic_set_fault_hook(nullptr);
  fic_free(&t2);
  EXPECT_EQ(file_bytes(path("keep.zih")), (std::vector<uint8_t>{9, 9}));
  EXPECT_FALSE(std::filesystem::exists(path("SCRATCH.0")));
  // Nothing of the record reached the target, so it must read as modified after the failed save.
  EXPECT_EQ(xfer_get(h).modified, 1);
}

}  // namespace
