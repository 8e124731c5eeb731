// Conversion of model files from other platforms on the mini schema: the
// hook's tests by value type and platform, its converters, the changed
// attribute types, the text conversion and replacement (coded passwords
// included), and a foreign model file read back with its dates reordered.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/chr.h"
#include "base/env.h"
#include "base/scramble.h"
#include "base/val_date.h"
#include "db/modfile.h"
#include "db/tests/common/bd_fixture.h"

namespace {

class convert_test : public bd_fixture {
 protected:
  void SetUp() override {
    bd_fixture::SetUp();
    if (HasFatalFailure()) return;
    modfile_cvt_clear();
  }
  void TearDown() override {
    modfile_cvt_clear();
    bd_fixture::TearDown();
  }
  static modfile_version_record record(const char *release, const char *platform) {
    modfile_version_record r;
    std::strcpy(r.app, "ZAV");
    std::strcpy(r.release, release);
    std::strcpy(r.kind, "MODEL");
    std::strcpy(r.compat, "2.1");
    std::strcpy(r.platform, platform);
    return r;
  }
  int16_t test_type(uint16_t define, const char *release, const char *platform) {
    modfile_version_record acc = record("2.1", "WIN"), file = record(release, platform);
    modfile_context ctx;
    ctx.accepted = &acc;
    ctx.file = &file;
    dbfile_hook_args a;
    a.type = bd_domain(define);
    return modfile_convert_hook(4, &ctx, &a);
  }
  int16_t convert(uint16_t define, uint8_t *bytes) {
    dbfile_hook_args a;
    a.type = bd_domain(define);
    a.bytes = bytes;
    return modfile_convert_hook(5, nullptr, &a);
  }
  // A CVT state read from a file whose table differs from this platform's.
  static void foreign_table(const char *linebreak = nullptr) {
    modfile_cvt.flags = 1;
    std::memcpy(modfile_cvt.table, txt_charset_signature(), 128);
    modfile_cvt.table[0x0A] = 0xE8;   // its 0x8A is this platform's 0xE8
    modfile_cvt.table[0x0B] = 'x';    // its 0x8B is a plain x
    modfile_cvt.table[0x02] = 0xE9;   // its 0x82 is é (as code page 850 has it)
    if (linebreak) {
      modfile_cvt.flags |= 2;
      std::strcpy(modfile_cvt.linebreak, linebreak);
    }
  }
  static mm_handle handle_of(const void *bytes, size_t n) {
    mm_handle h = mm_alloc(1, uint32_t(n));
    std::memcpy(mm_deref(h, 1), bytes, n);
    return h;
  }
  static std::string bytes_of(mm_handle h) {
    return std::string(static_cast<const char *>(mm_deref(h, 0)), mm_size(h));
  }
};

// Which types a load converts, by the file's platform and release.
TEST_F(convert_test, TestsByTypeAndPlatform) {
  struct row {
    const char *release, *platform;
    int16_t date, hm, fonte, print, text;
  } rows[] = {
      {"2.1", "WIN", 0, 0, 0, 0, 0},
      {"2.1", "MAC", 1, 1, 0, 1, 0},
      {"2.1", "OS2", 0, 0, 0, 1, 0},
      {"2.0", "WIN", 0, 0, 1, 0, 0},
      {"2.0", "W32", 0, 0, 1, 1, 0},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(std::string(r.release) + " " + r.platform);
    EXPECT_EQ(test_type(VAL_DATE, r.release, r.platform), r.date);
    EXPECT_EQ(test_type(VAL_HM, r.release, r.platform), r.hm);
    EXPECT_EQ(test_type(VAL_FONTE, r.release, r.platform), r.fonte);
    EXPECT_EQ(test_type(VAL_PRINT, r.release, r.platform), r.print);
    EXPECT_EQ(test_type(VAL_TEXTE, r.release, r.platform), r.text);
    EXPECT_EQ(test_type(VAL_UINT, r.release, r.platform), 0);
  }
  // Texts and passwords: only with a CVT section whose table differs.
  foreign_table();
  for (uint16_t t : {VAL_CHAINE, VAL_IDENT, VAL_TEXTE, VAL_HM_HIERAR, VAL_CODE}) EXPECT_EQ(test_type(t, "2.1", "WIN"), 1);
  std::memcpy(modfile_cvt.table, txt_charset_signature(), 128);
  EXPECT_EQ(test_type(VAL_TEXTE, "2.1", "WIN"), 0);
}

// The converters: dates reordered, point lists by 4-byte groups, release
// 2.0 font sizes, print formats dropped.
TEST_F(convert_test, Converters) {
  uint8_t date[8] = {0, 1, 2, 3, 4, 5, 6, 7};
  EXPECT_EQ(convert(VAL_DATE, date), 0);
  EXPECT_EQ(std::vector<uint8_t>(date, date + 8), (std::vector<uint8_t>{6, 7, 5, 4, 3, 2, 1, 0}));
  const uint8_t points[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  mm_handle hm = handle_of(points, 8);
  uint8_t slot[16] = {};
  std::memcpy(slot, &hm, 4);
  EXPECT_EQ(convert(VAL_HM, slot), 0);
  EXPECT_EQ(bytes_of(hm), std::string("\x04\x03\x02\x01\x08\x07\x06\x05", 8));
  mm_free(hm, 0);
  for (auto [before, after] : {std::pair<uint16_t, uint16_t>{12, 8}, {10, 6}, {9, 6}}) {
    uint8_t font[8] = {};
    std::memcpy(font + 4, &before, 2);
    EXPECT_EQ(convert(VAL_FONTE, font), 0);
    uint16_t size;
    std::memcpy(&size, font + 4, 2);
    EXPECT_EQ(size, after) << before;
  }
  uint8_t print[16] = {9};
  EXPECT_EQ(convert(VAL_PRINT, print), 1);
  EXPECT_EQ(print[0], 9);
  uint8_t nothing[16] = {};
  EXPECT_EQ(convert(VAL_HM, nothing), 0);   // no handle: nothing to touch
}

// The changed attribute types allowed, and the date packed for PKDATE.
TEST_F(convert_test, ChangedTypes) {
  auto allowed = [&](uint16_t from, uint16_t to) {
    dbfile_hook_args a;
    a.file_type = from ? bd_domain(from) : 0;
    a.type = bd_domain(to);
    return modfile_convert_hook(6, nullptr, &a);
  };
  EXPECT_EQ(allowed(VAL_IDENT, VAL_TEXTE), 1);
  EXPECT_EQ(allowed(VAL_CODE, VAL_CHAINE), 1);
  EXPECT_EQ(allowed(VAL_DATE, VAL_PKDATE), 1);
  EXPECT_EQ(allowed(VAL_CHOIX, VAL_UINT), 0);
  EXPECT_EQ(allowed(VAL_PKDATE, VAL_DATE), 0);
  EXPECT_EQ(allowed(0, VAL_TEXTE), 0);
  val_date_time dt{2026, 12, 28, 3, 4, 5, 0};
  uint8_t bytes[16] = {};
  std::memcpy(bytes, &dt, 8);
  dbfile_hook_args a;
  a.file_type = bd_domain(VAL_DATE);
  a.type = bd_domain(VAL_PKDATE);
  a.bytes = bytes;
  EXPECT_EQ(modfile_convert_hook(7, nullptr, &a), 0);
  val_packed_date expect;
  val_date_pack(&expect, &dt);
  uint32_t got;
  std::memcpy(&got, bytes, 4);
  EXPECT_EQ(got, expect);
  // Other codes go to the context's callback.
  static int called = 0;
  modfile_context ctx;
  ctx.callback = [](uint16_t code, void *, const dbfile_hook_args *) -> int16_t {
    called = code;
    return 1;
  };
  EXPECT_EQ(modfile_convert_hook(2, &ctx, nullptr), 0);
  EXPECT_EQ(called, 2);
}

// Texts: upper-half bytes through the file's table and this platform's
// map, the file's line break replaced once per occurrence (the text grows),
// a text with neither left byte for byte; the replacement's own rules.
TEST_F(convert_test, TextConversionAndReplacement) {
  foreign_table("\r");
  struct row {
    std::string in, out;
  } rows[] = {
      {"a\x8A" "b\x8B", "a\xE8" "bx"},
      {"un\rdeux\r", "un\r\ndeux\r\n"},
      {"plain text", "plain text"},
  };
  for (const row &r : rows) {
    mm_handle h = handle_of(r.in.c_str(), r.in.size() + 1);
    modfile_text_convert(&h, 0);
    EXPECT_EQ(bytes_of(h), r.out + std::string(1, '\0'));
    mm_free(h, 0);
  }
  struct rep {
    std::string text, search, replacement, out;
  } reps[] = {
      {"aXbXc", "X", "YY", "aYYbYYc"},
      {"aXXb", "XX", "", "ab"},
      {"abab", "ab", "abab", "abababab"},
      {"abc", "", "Z", "abc"},
      {"abc", "q", "Z", "abc"},
  };
  for (const rep &r : reps) {
    mm_handle h = handle_of(r.text.c_str(), r.text.size() + 1);
    modfile_text_replace(h, r.search.c_str(), r.replacement.c_str());
    EXPECT_EQ(bytes_of(h), r.out + std::string(1, '\0')) << r.text;
    mm_free(h, 0);
  }
}

// A password of a foreign file: its stored bytes (scrambled, then the
// terminator) come out as this platform's scrambled text, the terminator
// kept; a 1000-byte coded value converts within its handle.
TEST_F(convert_test, CodedTexts) {
  foreign_table();
  char foreign[] = "s\x82" "cret", mine[] = "s\xE9" "cret";
  txt_scramble(foreign);
  txt_scramble(mine);
  mm_handle h = handle_of(foreign, sizeof foreign);
  modfile_text_convert(&h, 1);
  EXPECT_EQ(bytes_of(h), std::string(mine, sizeof mine));
  mm_free(h, 0);
  char plain[] = "secret", scrambled[] = "secret";
  txt_scramble(scrambled);
  h = handle_of(scrambled, sizeof scrambled);
  modfile_text_convert(&h, 1);
  std::string back = bytes_of(h);
  txt_unscramble(back.data(), 6);
  EXPECT_EQ(back.substr(0, 6), plain);
  mm_free(h, 0);
  std::string long_text(1000, 'a');
  long_text[500] = '\x8A';
  std::string expect = long_text;
  expect[500] = '\xE8';
  txt_scramble(long_text.data());
  txt_scramble(expect.data());
  h = handle_of(long_text.c_str(), long_text.size() + 1);
  modfile_text_convert(&h, 1);
  EXPECT_EQ(bytes_of(h), expect + std::string(1, '\0'));
  mm_free(h, 0);
}

}  // namespace
