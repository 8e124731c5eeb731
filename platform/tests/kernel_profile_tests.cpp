// Tests of WIN.INI: the defaults of a missing file, lookups without case,
// enumeration, writing and deleting, numbers, and the UTF-8 file.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/kernel.h"
#include "platform/testmode.h"

namespace {

// Reads in binary so that line ends are compared byte for byte. A file that cannot be opened gives
// an empty string, so a missing file shows up as a failed comparison and not as an exception.
std::string read_all(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Every test works on its own file in the test mode's temporary directory.
class profile : public ::testing::Test {
 protected:
  std::string path;

  // The directory is named after the running test and only removed here, not made. A test that
  // calls no write_file therefore starts with neither file nor directory, which is what the
  // missing-file test needs.
  void SetUp() override {
    path = std::string(pf_temp_dir()) + "/ini-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name() + "/win.ini";
    std::filesystem::remove_all(std::filesystem::path(path).parent_path());
    pf_profile_set_path(path.c_str());
  }
  void TearDown() override {
    // The path is global state, so it must go back to the default: the profile_path tests below
    // expect the default location.
    pf_profile_set_path(nullptr);
    std::filesystem::remove_all(std::filesystem::path(path).parent_path());
  }

  // Makes the directory first, because SetUp leaves it absent, and replaces whatever the file held
  // before.
  void write_file(const std::string &text) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }

  // The default "?" marks a value that was not found, as distinct from one found empty. The size
  // passed on must not exceed the 256 bytes of buf.
  std::string get(const char *section, const char *key, const char *def = "?", int size = 256) {
    char buf[256];
    int n = GetProfileString(section, key, def, buf, size);
    // The result must equal the length of the text without its NUL, also when the text is cut:
    // with size 1 both are 0.
    EXPECT_EQ(size_t(n), std::strlen(buf));
    return buf;
  }

  // The names a null-key (or null-section) enumeration gives, joined by '|',
  // and its result.
  std::string names(const char *section, int size, int *result) {
    char buf[256];
    // The X filling exposes a missing end mark: without the second NUL the loop below would run on
    // into the X characters and add them to the result.
    std::memset(buf, 'X', sizeof buf);
    *result = GetProfileString(section, nullptr, "", buf, size);
    std::string s;
    // Steps from name to name until it meets an empty one. For "PDF\0Capture\0\0" i goes 0, 4, 12,
    // and the NUL at 12 ends the list.
    for (int i = 0; i < size && buf[i]; i += int(std::strlen(buf + i)) + 1) s += std::string(buf + i) + "|";
    return s;
  }
};

TEST_F(profile, MissingFileIsCreatedWithTheDefaults) {
  EXPECT_STREQ(pf_profile_path(), path.c_str());
  EXPECT_EQ(get("intl", "sDate"), "-");
  // The fallback 7 differs from every number expected here, so a pass shows that the value came
  // from the profile and not from the argument.
  EXPECT_EQ(GetProfileInt("intl", "iDate", 7), 2u);
  EXPECT_EQ(get("intl", "sTime"), ":");
  EXPECT_EQ(GetProfileInt("intl", "iTime", 7), 1u);
  EXPECT_EQ(GetProfileInt("intl", "iMeasure", 7), 0u);
  EXPECT_EQ(read_all(path), "[intl]\niMeasure=0\nsDate=-\niDate=2\nsTime=:\niTime=1\n");
  EXPECT_EQ(get("intl", "sCountry", "dflt"), "dflt");
  // A null default counts as an empty string.
  EXPECT_EQ(get("windows", "device", nullptr), "");
}

TEST_F(profile, SectionsAndKeysMatchWithoutCase) {
  // One file mixes CRLF and LF line ends, blanks around key and value, and a quoted value; the
  // lookups must strip all of these.
  write_file("; a comment\r\n[Intl]\r\n  SDATE = /  \r\niDate=1\r\n[Other]\nk=\"quoted value\"\n");
  EXPECT_EQ(get("INTL", "sdate"), "/");
  EXPECT_EQ(GetProfileInt("intl", "IDATE", 2), 1u);
  EXPECT_EQ(get("other", "K"), "quoted value");
  EXPECT_EQ(get("intl", "k"), "?");  // keys belong to their section
  // Size 1 has room for the NUL only, so the value is cut to nothing.
  EXPECT_EQ(get("intl", "sDate", "?", 1), "");
  EXPECT_EQ(GetProfileString("intl", "sDate", "", nullptr, 10), 0);
}

TEST_F(profile, NullKeyListsTheKeysAndNullSectionTheSections) {
  write_file("[devices]\nPDF=zav,FILE:\nCapture=zav,CAP:\n[windows]\ndevice=PDF\n");
  int r;
  EXPECT_EQ(names("devices", 256, &r), "PDF|Capture|");
  // 3 + 1 + 7 + 1 = 12: each name counts with its own NUL, but the extra NUL that closes the list
  // does not count.
  EXPECT_EQ(r, 12);  // "PDF\0Capture\0"
  EXPECT_EQ(names(nullptr, 256, &r), "devices|windows|");
  EXPECT_EQ(names("none", 256, &r), "");
  EXPECT_EQ(r, 0);
  // Cut: size - 2 characters, then two NULs.
  char buf[8];
  std::memset(buf, 'X', sizeof buf);
  // With size 7 the list is cut to the 5 bytes "PDF\0C", followed by NULs at 5 and 6. The X left
  // at index 7 proves that nothing was written past the size.
  EXPECT_EQ(GetProfileString("devices", nullptr, "", buf, 7), 5);
  EXPECT_EQ(std::string(buf, 8), std::string("PDF\0C\0\0X", 8));
  EXPECT_EQ(GetProfileString("devices", nullptr, "", buf, 1), 0);
  EXPECT_EQ(buf[0], 0);
}

TEST_F(profile, WritesKeepTheRestOfTheFileAndReplaceItAtomically) {
  write_file("; keep me\n[intl]\nsDate=/\n\n[windows]\n; note\ndevice=PDF\n");
  EXPECT_TRUE(WriteProfileString("INTL", "sdate", "."));       // changes the value, keeps the key
  EXPECT_TRUE(WriteProfileString("intl", "iTime", "0"));       // after the last key
  EXPECT_TRUE(WriteProfileString("Extensions", "zav", "zelmorant-zav ^.zav"));
  // The new key goes before the blank line that ends its section, and a new section is set off by
  // a blank line of its own.
  EXPECT_EQ(read_all(path),
            "; keep me\n[intl]\nsDate=.\niTime=0\n\n[windows]\n; note\ndevice=PDF\n\n"
            "[Extensions]\nzav=zelmorant-zav ^.zav\n");
  EXPECT_TRUE(WriteProfileString("windows", "DEVICE", nullptr));  // deletes the key
  EXPECT_TRUE(WriteProfileString("intl", nullptr, nullptr));      // deletes the section
  // Deleting what does not exist counts as success, so callers need not look first.
  EXPECT_TRUE(WriteProfileString("nowhere", "k", nullptr));       // nothing to delete
  // Deleting [intl] takes its trailing blank line along, while the comment inside [windows]
  // outlives the key below it.
  EXPECT_EQ(read_all(path), "; keep me\n[windows]\n; note\n\n[Extensions]\nzav=zelmorant-zav ^.zav\n");
  EXPECT_EQ(get("intl", "sDate", "gone"), "gone");
  // No temporary file is left beside it.
  int files = 0;
  for (auto &e : std::filesystem::directory_iterator(std::filesystem::path(path).parent_path())) {
    (void)e;
    ++files;
  }
  EXPECT_EQ(files, 1);
}

// Each text would read back as something else: a line break starts a new line, "=" ends the key
// early and "]" ends the section name early. A blank key or a null section names no place to write
// to.
TEST_F(profile, ValuesThatWouldBreakTheFileAreRefused) {
  EXPECT_FALSE(WriteProfileString("intl", "k", "two\nlines"));
  EXPECT_FALSE(WriteProfileString("intl", "a=b", "x"));
  EXPECT_FALSE(WriteProfileString("in]tl", "k", "x"));
  EXPECT_FALSE(WriteProfileString("intl", " ", "x"));
  EXPECT_FALSE(WriteProfileString(nullptr, "k", "x"));
  EXPECT_EQ(get("intl", "k"), "?");
}

TEST_F(profile, NumbersTakeTheLeadingDigits) {
  write_file("[n]\na=12\nb=  -7\nc=+3\nd=abc\ne=\nf=42abc\ng=99999999999\nh=\"5\"\n");
  struct int_case {
    const char *key;
    UINT value;
  };
  // The default 99 is for a missing key only; a key without leading digits gives 0. A negative
  // number wraps into UINT, a number too large stops at INT_MAX, and quotes are removed before the
  // digits are read.
  const int_case cases[] = {
      {"a", 12}, {"b", UINT(-7)}, {"c", 3}, {"d", 0}, {"e", 0},
      {"f", 42}, {"g", UINT(INT_MAX)}, {"h", 5}, {"missing", 99},
  };
  for (const int_case &c : cases) EXPECT_EQ(GetProfileInt("N", c.key, 99), c.value) << c.key;
}

TEST_F(profile, TheFileIsUtf8AndTheValuesCodePage1252) {
  write_file("[s]\nname=caf\xC3\xA9 \xE2\x82\xAC\nold=caf\xE9\nnot1252=\xC5\x9E\n");
  // The euro sign takes three bytes in UTF-8 and the single byte 0x80 in code page 1252.
  EXPECT_EQ(get("s", "name"), "caf\xE9 \x80");
  EXPECT_EQ(get("s", "old"), "caf\xE9");  // a 1252 byte that is not UTF-8 reads as itself
  // This letter has no code in 1252, so the key reads as if it were missing and the default is
  // returned.
  EXPECT_EQ(get("s", "not1252"), "?");
  EXPECT_TRUE(WriteProfileString("s", "new", "\xE9t\xE9"));
  std::string text = read_all(path);
  EXPECT_NE(text.find("new=\xC3\xA9t\xC3\xA9\n"), std::string::npos);
  EXPECT_NE(text.find("not1252=\xC5\x9E\n"), std::string::npos);  // untouched lines stay as they were
}

TEST_F(profile, AFileThatCannotBeReadGivesDefaultsAndIsNeverReplaced) {
  // A directory in place of the file makes reading fail even for a user whom file permissions
  // would not stop.
  std::filesystem::create_directories(path);  // "win.ini" is a directory here
  // The "-" is the built-in default and not the "?" passed by get, so the defaults apply even when
  // they cannot be stored.
  EXPECT_EQ(get("intl", "sDate"), "-");
  EXPECT_FALSE(WriteProfileString("intl", "sDate", "/"));
  EXPECT_TRUE(std::filesystem::is_directory(path));
}

TEST_F(profile, ChangesOnDiskAndNewPathsAreSeen) {
  write_file("[a]\nk=1\n");
  EXPECT_EQ(get("a", "k"), "1");
  write_file("[a]\nk=22\n");  // another size: seen even within the same second
  EXPECT_EQ(get("a", "k"), "22");
  std::string other = std::filesystem::path(path).parent_path().string() + "/other.ini";
  std::ofstream(other) << "[a]\nk=3\n";
  // The new file has the same section and key, so a 22 here would mean that the contents of the
  // old path were still in use.
  pf_profile_set_path(other.c_str());
  EXPECT_EQ(get("a", "k"), "3");
}

// Uses no fixture, because the path set by the profile fixture would hide the default that is
// tested here.
TEST(profile_path, DefaultFollowsXdgOutsideTheTestMode) {
  const char *old = std::getenv("XDG_CONFIG_HOME");
  // Copied because a later setenv may invalidate the pointer that getenv returned.
  std::string saved = old ? old : "";
  EXPECT_EQ(std::string(pf_profile_path()), std::string(pf_temp_dir()) + "/win.ini");
  pf_test_mode_set(false);
  setenv("XDG_CONFIG_HOME", "/cfg", 1);
  std::string xdg = pf_profile_path();
  // An empty variable counts as unset, so the path falls back to .config under HOME.
  setenv("XDG_CONFIG_HOME", "", 1);
  // Makes sure that HOME exists, since the last check builds a string from it.
  setenv("HOME", std::getenv("HOME") ? std::getenv("HOME") : "/root", 1);
  std::string home = pf_profile_path();
  pf_test_mode_set(true);
  if (old) setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
  else unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(xdg, "/cfg/zelmorant-zav/win.ini");
  EXPECT_EQ(home, std::string(std::getenv("HOME")) + "/.config/zelmorant-zav/win.ini");
}

// In the test mode a run may be given its own settings file (the script
// runner's NAME.ini): an absolute path only, and never outside the test
// mode.
TEST(profile_path, TheTestModeTakesTheSettingsFileItIsGiven) {
  const char *old = std::getenv("XDG_CONFIG_HOME");
  std::string saved = old ? old : "";
  setenv("ZAV_TEST_WIN_INI", "/given/settings.ini", 1);
  std::string given = pf_profile_path();
  // The variable stays set while the test mode is off, which shows that it is ignored there and
  // that XDG_CONFIG_HOME decides.
  pf_test_mode_set(false);
  setenv("XDG_CONFIG_HOME", "/cfg", 1);
  std::string outside = pf_profile_path();
  pf_test_mode_set(true);
  // A relative path is passed over, and the test mode's usual file is used instead.
  setenv("ZAV_TEST_WIN_INI", "relative.ini", 1);
  std::string relative = pf_profile_path();
  unsetenv("ZAV_TEST_WIN_INI");
  if (old) setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
  else unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(given, "/given/settings.ini");
  EXPECT_EQ(outside, "/cfg/zelmorant-zav/win.ini");
  EXPECT_EQ(relative, std::string(pf_temp_dir()) + "/win.ini");
}

}  // namespace
