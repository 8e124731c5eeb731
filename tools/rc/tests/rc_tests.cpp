// Tests of the resource compiler: every kind of resource compiled from a
// source and read back through the platform's resource functions, the
// exact type-2000 layout, and the messages for bad sources.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "platform/kernel.h"
#include "testsupport/test_util.h"
#include "tools/rc/rc.h"

namespace {

// A temporary file holding the given bytes, removed by the test's end.
struct temp_file {
  std::string path;
  temp_file(const std::string &name, const std::string &bytes) {
    path = std::string(pf_temp_dir()) + "/" + name;
    // The stream is a temporary that closes at the end of this statement, so the bytes are on disk
    // before the test uses the path. Binary mode keeps "\n" as one byte on every platform.
    std::ofstream(path, std::ios::binary) << bytes;
  }
  ~temp_file() { std::remove(path.c_str()); }
};

// Compiles sources (name, text) and installs the result as the program's
// resources. The compiled bytes live as long as the fixture.
class rc_round_trip : public ::testing::Test {
 protected:
  // Ownership runs one way: res holds the bytes, entries points into res, and set points into
  // entries. Changing res or entries after compile would leave the installed set with stale
  // pointers.
  std::vector<rc_resource> res;
  std::vector<pf_resource> entries;
  pf_resource_set set{};

  void compile(const std::vector<std::pair<std::string, std::string>> &sources) {
    rc_state st;
    for (auto &s : sources) rc_parse_text(&st, s.first, s.second);
    // A failed assertion only leaves this helper, not the calling test; the set is then not
    // installed and the test's later checks run without it.
    ASSERT_TRUE(rc_build(&st, &res)) << (st.errors.empty() ? "" : st.errors[0]);
    entries.clear();
    for (auto &r : res) entries.push_back({r.type, r.id, uint32_t(r.bytes.size()), r.bytes.data()});
    set = {entries.data(), uint32_t(entries.size())};
    pf_resources_set(&set);
  }
  void compile(const std::string &text) { compile({{"test.rc", text}}); }

  // The bytes of resource (type, id) as LoadResource gives them.
  std::vector<uint8_t> load(uint16_t type, uint16_t id) {
    // FindResource takes the id before the type, the reverse of this helper's own parameters.
    HRSRC r = FindResource(PF_PROGRAM_INSTANCE, MAKEINTRESOURCE(id), MAKEINTRESOURCE(type));
    // An absent resource gives the same empty vector as one of zero bytes. A test that must tell
    // them apart has to call FindResource itself.
    if (!r) return {};
    HGLOBAL h = LoadResource(PF_PROGRAM_INSTANCE, r);
    const uint8_t *p = static_cast<const uint8_t *>(LockResource(h));
    // The bytes are copied while the handle is still locked, since p may not be used after the
    // unlock and free below.
    std::vector<uint8_t> v(p, p + SizeofResource(PF_PROGRAM_INSTANCE, r));
    GlobalUnlock(h);
    FreeResource(h);
    return v;
  }

  std::string load_string(UINT id) {
    // A string holds at most 255 characters, so 300 bytes leave room for the terminator and
    // nothing is cut off.
    char buf[300];
    int n = LoadString(PF_PROGRAM_INSTANCE, id, buf, sizeof buf);
    // The length comes from LoadString's return value. An absent id gives 0 and so an empty
    // string, the same as a string defined as empty.
    return std::string(buf, size_t(n));
  }

  // Runs before the fixture's members are destroyed, so the platform lets go of the set while its
  // pointers are still valid.
  void TearDown() override { pf_resources_clear(); }
};

uint16_t word_at(const std::vector<uint8_t> &b, size_t at) { return uint16_t(b[at] | (b[at + 1] << 8)); }

// String j of list k in a type-2000 resource, read through the offsets.
std::string list_string(const std::vector<uint8_t> &b, unsigned k, unsigned j) {
  // The resource opens with 16 words, one per list, each the list's offset from the start. A list
  // is a count word, then string offsets counted from the list itself. For k = 1, j = 2 below: the
  // list is at 44, the word at 50 is 15, and the string starts at 59.
  size_t list = word_at(b, 2 * k);
  size_t s = list + word_at(b, list + 2 + 2 * j);
  return std::string(reinterpret_cast<const char *>(&b[s]));
}

TEST_F(rc_round_trip, StringTableEntriesReadBackThroughLoadString) {
  // The raw literal hands the escapes to the resource compiler unchanged. The source also mixes
  // cases on purpose: a missing comma, adjacent strings that join, a lower-case keyword, and
  // [CP850], which affects its own table alone.
  compile(R"(
    // Windows shape: ids grouped 16 to a block.
    STRINGTABLE BEGIN
      0, "zero"
      15 "fifteen"      /* comma optional */
      16, "sixteen"
      60, "%s not found."
      61, "caf\xE9 " "joined" " parts"
      62, "é€ and \"quotes\" \\ tab\t."
      3050, "\r\n"
      65535, "last"
    END
    stringtable [CP850] begin 100 "é" end
  )");
  EXPECT_EQ(load_string(0), "zero");
  // Ids 15 and 16 are neighbours in different blocks: 15 / 16 + 1 = 1, but 16 / 16 + 1 = 2.
  EXPECT_EQ(load_string(15), "fifteen");
  EXPECT_EQ(load_string(16), "sixteen");
  EXPECT_EQ(load_string(60), "%s not found.");
  EXPECT_EQ(load_string(61), "caf\xE9 joined parts");
  EXPECT_EQ(load_string(62), "\xE9\x80 and \"quotes\" \\ tab\t.");
  EXPECT_EQ(load_string(3050), "\r\n");
  EXPECT_EQ(load_string(65535), "last");
  EXPECT_EQ(load_string(100), "\x82");  // é in code page 850
  EXPECT_EQ(load_string(1), "");        // in a block, absent
  EXPECT_EQ(load_string(40), "");       // no block at all

  // Block 191 (3050 / 16 + 1): 16 counted strings, 3050 is the 11th.
  std::vector<uint8_t> b = load(6, 191);
  // Each of the 16 strings has a length byte, even an absent one, and only 3050 adds characters,
  // two of them. Its slot is 3050 % 16 = 10, with ten zero length bytes before it.
  ASSERT_EQ(b.size(), 16u + 2u);
  EXPECT_EQ(b[10], 2);
  EXPECT_EQ(b[11], '\r');
  EXPECT_EQ(b[12], '\n');
}

TEST_F(rc_round_trip, ListsHaveTheExactType2000Layout) {
  // List 31 is defined but empty, while 18 to 30 are not defined at all. The layout tells them
  // apart: the former has an offset to a zero count, the latter have offset 0.
  compile(R"(
    LIST 16 BEGIN "a" "bc" END
    LIST 17 [CP850] BEGIN "first" "" "çé" END
    LIST 31 BEGIN END
    LIST 9010 BEGIN "You" END
  )");
  // Lists 16 to 31 share resource 2.
  std::vector<uint8_t> b = load(2000, 2);
  ASSERT_FALSE(b.empty());
  const std::vector<uint8_t> expect = {
      32, 0, 44, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // lists 16 and 17 at 32 and 44
      0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 62, 0,   // list 31 at 62
      2, 0, 6, 0, 8, 0, 'a', 0, 'b', 'c', 0,             // list 16: 2 strings
      0,                                                 // pad: lists start even
      3, 0, 8, 0, 14, 0, 15, 0,                          // list 17: 3 strings
      'f', 'i', 'r', 's', 't', 0, 0, 0x87, 0x82, 0,      // "first", "", "çé" in 850
      0, 0,                                              // list 31: no strings
  };
  // List 16 takes 2 + 4 + 2 + 3 = 11 bytes and would end at 43, hence the pad that moves list 17
  // to 44. List 17 takes 18 bytes and ends at 62, already even, so list 31 follows without one.
  EXPECT_EQ(b, expect);
  EXPECT_EQ(list_string(b, 1, 2), "\x87\x82");

  // List 9010 lives in resource 564 as its third list.
  std::vector<uint8_t> r = load(2000, 9010 / 16 + 1);
  ASSERT_FALSE(r.empty());
  // List 9008, the first of this resource, was never defined, so its offset is 0.
  EXPECT_EQ(word_at(r, 0), 0);
  EXPECT_NE(word_at(r, 2 * (9010 % 16)), 0);
  EXPECT_EQ(list_string(r, 9010 % 16, 0), "You");
}

TEST_F(rc_round_trip, TextsAndRawResourcesKeepTheirBytes) {
  // The literal is split after \xA7 because a hexadecimal escape takes in every hex digit that
  // follows, and the next letter is an 'a'.
  temp_file text("rc_text.txt", "Ligne un\nca\xC3\xA7" "a\n");
  // \xC3 followed by '(' is not valid UTF-8, so these bytes survive only if a raw file is copied
  // without decoding. The explicit length is needed because the first byte is NUL.
  temp_file blob("rc_blob.bin", std::string("\x00\xFF\xC3(\x01", 5));
  compile({{"test.rc", "TEXT 8601 BEGIN \"one \" \"two\" END\n"
                       "TEXT 8603 BEGIN \"\\0after\" END\n"
                       "TEXT 22600 FILE \"" + text.path + "\"\n"
                       "TEXT 22722 [CP850] FILE \"" + text.path + "\"\n"
                       "RESOURCE 1000 1 FILE \"" + blob.path + "\"\n"
                       "RESOURCE 1000 2 BEGIN \"\\x00\\x7F\" \"é\" END\n"
                       "RESOURCE 1000 3 BEGIN END\n"}});
  auto str = [](std::initializer_list<uint8_t> v) { return std::vector<uint8_t>(v); };
  std::vector<uint8_t> one = load(3000, 8601);
  // TEXT joins its strings and adds one NUL at the end: seven characters and the terminator make 8
  // bytes.
  EXPECT_EQ(std::string(one.begin(), one.end()), std::string("one two\0", 8));
  // A NUL inside the text is kept here, whereas a LIST string with one is refused.
  EXPECT_EQ(load(3000, 8603), str({0, 'a', 'f', 't', 'e', 'r', 0}));
  std::vector<uint8_t> t = load(3000, 22600);
  EXPECT_EQ(std::string(t.begin(), t.end()), std::string("Ligne un\nca\xE7" "a\n\0", 15));
  EXPECT_EQ(load(3000, 22722)[11], 0x87);  // ç in code page 850
  EXPECT_EQ(load(1000, 1), str({0x00, 0xFF, 0xC3, '(', 0x01}));
  // A RESOURCE gets no terminator. Its quoted strings are still converted to code page 1252, so é
  // is the single byte 0xE9.
  EXPECT_EQ(load(1000, 2), str({0x00, 0x7F, 0xE9}));
  // Asked for directly, because load would return an empty vector whether the resource had no
  // bytes or did not exist.
  HRSRC empty = FindResource(PF_PROGRAM_INSTANCE, MAKEINTRESOURCE(3), MAKEINTRESOURCE(1000));
  ASSERT_NE(empty, 0);
  EXPECT_EQ(SizeofResource(PF_PROGRAM_INSTANCE, empty), 0u);
}

// ---- Errors --------------------------------------------------------------

// The messages of one compile of the given sources.
std::vector<std::string> errors_of(const std::vector<std::pair<std::string, std::string>> &sources) {
  rc_state st;
  for (auto &s : sources) rc_parse_text(&st, s.first, s.second);
  std::vector<rc_resource> res;
  // EXPECT rather than ASSERT, since the fatal form cannot be used in a function that returns a
  // value. A build with errors must also leave the result list empty.
  EXPECT_FALSE(rc_build(&st, &res));
  EXPECT_TRUE(res.empty());
  return st.errors;
}

TEST(rc_errors, BadSourcesNameFileAndLine) {
  struct error_case {
    const char *source;
    const char *message;
  };
  const error_case cases[] = {
      {"STRINGTABLE BEGIN\n 5, \"a\"\n 5, \"b\"\nEND", "x.rc:3: STRING 5 is already defined at x.rc:2"},
      {"LIST 3 BEGIN \"a\" END\n\nLIST 3 BEGIN END", "x.rc:3: LIST 3 is already defined at x.rc:1"},
      {"TEXT 7 BEGIN END\nRESOURCE 3000 7 BEGIN END", "x.rc:2: resource 3000 7 is already defined at x.rc:1"},
      {"STRINGTABLE BEGIN\n 1, \"a\"\n", "x.rc:3: expected a string id, found end of file"},
      {"\n\nDIALOGUE 5", "x.rc:3: expected a statement (STRINGTABLE, LIST, TEXT, RESOURCE, MENU, ACCELERATORS, DIALOG, CURSOR, ICON, BITMAP), found 'DIALOGUE'"},
      {"LIST 70000 BEGIN END", "x.rc:1: 70000 is out of range (0 to 65535)"},
      {"LIST 0x1G BEGIN END", "x.rc:1: bad number 0x1G"},
      {"LIST 1 BEGIN\n\"open\nEND", "x.rc:2: unterminated string"},
      {"LIST 1 BEGIN \"a\\q\" END", "x.rc:1: unknown escape \\q"},
      {"LIST 1 BEGIN \"\\x4\" END", "x.rc:1: \\x needs two hexadecimal digits"},
      {"LIST 1 [UTF8] BEGIN END", "x.rc:1: unknown option 'UTF8' (CP850 or CP1252)"},
      {"LIST 1 BEGIN\n\"ok\" \"Ş\" END", "x.rc:2: character Ş (U+015E) cannot be written in code page 1252"},
      {"LIST 1 [CP850] BEGIN \"€\" END", "x.rc:1: character € (U+20AC) cannot be written in code page 850"},
      {"LIST 1 BEGIN \"a\\0b\" END", "x.rc:1: LIST 1 holds a string with a NUL inside"},
      {"RESOURCE 6 1 BEGIN END", "x.rc:1: resource type 6 is built from STRINGTABLE statements"},
      {"\nTEXT 1 FILE \"/nonexistent/t.txt\"", "x.rc:2: cannot read \"/nonexistent/t.txt\": No such file or directory"},
      {"LIST 1 BEGIN END /* open", "x.rc:1: unterminated comment"},
      {"LIST 1 BEGIN END @", "x.rc:1: unexpected character '@'"},
  };
  for (const error_case &c : cases) {
    std::vector<std::string> e = errors_of({{"x.rc", c.source}});
    // Exactly one message is wanted, so a single mistake must not set off follow-up errors. The
    // check is fatal because e[0] is read next.
    ASSERT_EQ(e.size(), 1u) << c.source;
    EXPECT_EQ(e[0], c.message) << c.source;
  }
}

TEST(rc_errors, LongStringsAndOverfullListsAreRefused) {
  // One character over the limit: the length of a table string is stored in one byte, which ends
  // at 255.
  std::string long_string = "STRINGTABLE BEGIN 9, \"" + std::string(256, 'x') + "\" END";
  EXPECT_EQ(errors_of({{"x.rc", long_string}}),
            std::vector<std::string>{"x.rc:1: STRING 9 is longer than 255 characters"});
  // 300 strings of 250 characters: the offsets of list 2 pass 65535.
  std::string big = "LIST 2 BEGIN";
  // Each string takes 251 bytes with its NUL, so 300 of them come to 75300 bytes, more than a word
  // offset can reach.
  for (int i = 0; i < 300; ++i) big += " \"" + std::string(250, 'y') + "\"";
  big += " END";
  std::vector<std::string> e = errors_of({{"x.rc", big}});
  ASSERT_EQ(e.size(), 1u);
  EXPECT_EQ(e[0], "x.rc:1: LIST 2 is longer than 65535 bytes (word offsets)");
}

TEST(rc_errors, DuplicatesAcrossSourcesAndSeveralErrorsInOneRun) {
  std::vector<std::string> e = errors_of({
      {"a.rc", "STRINGTABLE BEGIN\n 60, \"x\"\nEND\nLIST 5 BEGIN \"bad\\z\" END\nLIST 6 BEGIN END\n"
               "LIST 7 BEGIN \"no end\"\nLIST 6 BEGIN END"},
      {"b.rc", "LIST 6 BEGIN END\nSTRINGTABLE BEGIN 60 \"y\" END"},
  });
  // Errors collect across statements and sources in reading order. After the missing END the
  // parser takes up again at the LIST it stumbled on, so that statement is still checked. Both
  // duplicates of LIST 6 name the first definition, not each other.
  EXPECT_EQ(e, (std::vector<std::string>{
                   "a.rc:4: unknown escape \\z",
                   "a.rc:7: expected END, found 'LIST'",
                   "a.rc:7: LIST 6 is already defined at a.rc:5",  // read after the error
                   "b.rc:1: LIST 6 is already defined at a.rc:5",
                   "b.rc:2: STRING 60 is already defined at a.rc:2",
               }));
}

TEST(rc_errors, TextFileWithAnUnwritableCharacterNamesItsOwnLine) {
  // The third line holds √, which code page 850 lacks as well, yet one message is expected: a text
  // file is reported at its first unwritable character only.
  temp_file text("rc_bad.txt", "line one\nline two \xE2\x84\xA2 ok\nthree \xE2\x88\x9A\n");
  std::vector<std::string> e =
      errors_of({{"x.rc", "TEXT 5 [CP850] FILE \"" + text.path + "\""}});
  // ™ exists in 1252 but not in 850.
  ASSERT_EQ(e.size(), 1u);
  // The position is the text file's own path and line, not the x.rc line with the TEXT statement.
  EXPECT_EQ(e[0], text.path + ":2: character \xE2\x84\xA2 (U+2122) cannot be written in code page 850");
}

// ---- The program ---------------------------------------------------------

int run(const std::string &cmd) { return zav_test::run_command(cmd, std::string(pf_temp_dir()) + "/rc_err.txt"); }

using zav_test::read_file;

TEST(rc_program, WritesTheAccessorOrFailsWithoutOutput) {
  std::string dir = pf_temp_dir();
  temp_file good("good.rc", "STRINGTABLE BEGIN 3050, \"\\r\\n\" END\nRESOURCE 1000 1 BEGIN \"\" END\n");
  temp_file bad("bad.rc", "STRINGTABLE BEGIN\n  1, \"a\"\n  1, \"b\"\nEND\n");
  std::string out = dir + "/out.cpp";
  std::string rc = ZAV_RC_PATH;

  // -o names the generated source, -n the accessor function and -d the dependency file; the
  // remaining argument is the resource source.
  ASSERT_EQ(run(rc + " -o " + out + " -n my_res -d " + dir + "/out.d " + good.path), 0);
  std::string cpp = read_file(out);
  EXPECT_NE(cpp.find("const pf_resource_set *my_res() {"), std::string::npos);
  // Type, id, size and data array. The size 18 is the block's 16 length bytes plus "\r\n".
  EXPECT_NE(cpp.find("{6, 191, 18, k_res_0}"), std::string::npos);
  // An empty resource gets a null pointer and size 0, as C++ has no arrays of zero length.
  EXPECT_NE(cpp.find("{1000, 1, 0, nullptr}"), std::string::npos);
  EXPECT_NE(read_file(dir + "/out.d").find(good.path), std::string::npos);

  // The output of the good run has to go first; otherwise the check after the failing run would
  // find the old file.
  std::remove(out.c_str());
  EXPECT_EQ(run(rc + " -o " + out + " -n my_res " + bad.path), 1);
  // Compared as a whole, so the message and a newline must be all that is reported, with the path
  // as it was given on the command line.
  EXPECT_EQ(read_file(dir + "/rc_err.txt"), bad.path + ":3: STRING 1 is already defined at " + bad.path + ":2\n");
  EXPECT_FALSE(std::ifstream(out).good());
  // A name that starts with a digit cannot be a C++ function name. It counts as wrong usage, exit
  // code 2, while errors in the sources or a source that cannot be read give 1.
  EXPECT_EQ(run(rc + " -o " + out + " -n 9bad " + good.path), 2);
  EXPECT_EQ(run(rc + " -o " + out + " -n x " + dir + "/missing.rc"), 1);
  EXPECT_NE(read_file(dir + "/rc_err.txt").find("missing.rc: cannot read"), std::string::npos);
}

}  // namespace
