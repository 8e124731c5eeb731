// Tests of the drive table, the path mapping, the current drive and
// directory, OpenFile, the directory search, the clock and temporary names.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <set>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/kernel.h"
#include "platform/testmode.h"

namespace fs = std::filesystem;

namespace {

// Every test runs in a directory of its own and leaves the process's
// current directory and drive table as it found them.
class files : public ::testing::Test {
 protected:
  std::string dir;  // the test's directory (ASCII, so 1252 and UTF-8 agree)
  fs::path saved_cwd;

  void SetUp() override {
    saved_cwd = fs::current_path();
    dir = std::string(pf_temp_dir()) + "/files-" +
          ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override {
    _chdrive(3);
    for (int d = 1; d <= 26; ++d) pf_drive_map(d, nullptr);
    fs::current_path(saved_cwd);
    fs::remove_all(dir);
  }

  std::string native(const char *p) {
    char out[PATH_MAX];
    return pf_native_path(p, out, sizeof out) ? std::string(out) : std::string("<refused>");
  }
};

TEST_F(files, PathsMapDriveLettersAndBothSeparators) {
  pf_drive_map(4, "/mnt/data");  // D:
  struct path_case {
    const char *in, *out;
  };
  const path_case cases[] = {
      {"C:\\a\\b.zav", "/a/b.zav"},
      {"c:/a\\B.Zav", "/a/B.Zav"},  // case kept
      {"C:\\", "/"},
      {"C:", "."},                   // the current drive's current directory
      {"C:rel\\x", "rel/x"},
      {"\\a", "/a"},
      {"/home/u/Long Name.zav", "/home/u/Long Name.zav"},
      {"rel\\x.txt", "rel/x.txt"},
      {"D:\\x", "/mnt/data/x"},
      {"D:x", "/mnt/data/x"},        // D's current directory is its root so far
      {"E:\\x", "<refused>"},        // not mapped
  };
  for (const path_case &c : cases) EXPECT_EQ(native(c.in), c.out) << c.in;
  char small[4];
  EXPECT_FALSE(pf_native_path("C:\\abcdef", small, sizeof small));
  std::string os;
  EXPECT_TRUE(pf_os_path("C:\\caf\xE9", &os));
  EXPECT_EQ(os, "/caf\xC3\xA9");
}

TEST_F(files, DrivesKeepTheirOwnCurrentDirectories) {
  fs::create_directories(dir + "/d/sub");
  fs::create_directories(dir + "/c");
  ASSERT_EQ(_chdir((dir + "/c").c_str()), 0);
  EXPECT_EQ(_getdrive(), 3);
  EXPECT_EQ(_chdrive(4), -1);  // D: not mapped
  EXPECT_EQ(_chdrive(0), -1);
  pf_drive_map(4, (dir + "/d").c_str());

  // _chdir with D's letter sets D's directory only.
  ASSERT_EQ(_chdir("D:\\sub"), 0);
  char buf[PATH_MAX];
  ASSERT_NE(_getcwd(buf, sizeof buf), nullptr);
  EXPECT_EQ(std::string(buf), dir + "/c");
  EXPECT_EQ(native("D:f"), dir + "/d/sub/f");
  EXPECT_EQ(_chdir("D:\\missing"), -1);

  ASSERT_EQ(_chdrive(4), 0);
  EXPECT_EQ(_getdrive(), 4);
  ASSERT_NE(_getcwd(buf, sizeof buf), nullptr);
  EXPECT_EQ(std::string(buf), dir + "/d/sub");
  ASSERT_EQ(_chdrive(3), 0);  // back to C's directory
  ASSERT_NE(_getcwd(buf, sizeof buf), nullptr);
  EXPECT_EQ(std::string(buf), dir + "/c");

  EXPECT_EQ(_getcwd(buf, 3), nullptr);
  EXPECT_EQ(errno, ERANGE);
  char *mine = _getcwd(nullptr, 0);
  ASSERT_NE(mine, nullptr);
  EXPECT_EQ(std::string(mine), dir + "/c");
  std::free(mine);
  EXPECT_EQ(_chdir((dir + "/none").c_str()), -1);
}

TEST_F(files, NamesAreUtf8OnDiskAndRefusedWhen1252CannotWriteThem) {
  std::string name = dir + "/caf\xE9.txt";  // 1252 inside
  FILE *f = pf_fopen(name.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  EXPECT_TRUE(fs::exists(dir + "/caf\xC3\xA9.txt"));  // UTF-8 on disk
  OFSTRUCT of;
  EXPECT_GE(OpenFile(name.c_str(), &of, OF_EXIST), 0);

  // A directory whose UTF-8 name 1252 cannot write: the current directory
  // cannot be told to the system.
  std::string odd = dir + "/\xC5\x9E";  // Ş
  fs::create_directories(odd);
  ASSERT_EQ(::chdir(odd.c_str()), 0);
  char buf[PATH_MAX];
  EXPECT_EQ(_getcwd(buf, sizeof buf), nullptr);
  EXPECT_EQ(errno, EILSEQ);
  EXPECT_EQ(OpenFile("relative.txt", &of, OF_EXIST), HFILE_ERROR);
  std::string back;
  EXPECT_FALSE(pf_path_from_os(odd.c_str(), &back));
  EXPECT_EQ(pf_fopen("Q:\\x", "rb"), nullptr);
  EXPECT_EQ(errno, ENOENT);
}

TEST_F(files, OpenFileQualifiesTestsAndDeletes) {
  std::ofstream(dir + "/A.ZAV") << "x";
  fs::create_directories(dir + "/sub");
  ASSERT_EQ(_chdir((dir + "/sub").c_str()), 0);
  OFSTRUCT of;

  EXPECT_EQ(OpenFile("..\\.\\A.ZAV", &of, OF_EXIST), 1);
  EXPECT_EQ(std::string(of.szPathName), dir + "/A.ZAV");
  EXPECT_EQ(OpenFile(("C:" + dir + "/a.zav").c_str(), &of, OF_EXIST), HFILE_ERROR);  // case counts
  EXPECT_EQ(of.nErrCode, 2);
  EXPECT_EQ(OpenFile(dir.c_str(), &of, OF_EXIST), HFILE_ERROR);  // a directory is no file
  EXPECT_EQ(OpenFile("Q:\\x", &of, OF_EXIST), HFILE_ERROR);
  EXPECT_EQ(of.nErrCode, 15);

  EXPECT_EQ(OpenFile("new//x/../y.txt", &of, OF_PARSE), 0);
  EXPECT_EQ(std::string(of.szPathName), dir + "/sub/new/y.txt");
  EXPECT_EQ(OpenFile("C:\\..\\..", &of, OF_PARSE), 0);
  EXPECT_EQ(std::string(of.szPathName), "/");

  EXPECT_EQ(OpenFile("../A.ZAV", &of, OF_DELETE), 1);
  EXPECT_FALSE(fs::exists(dir + "/A.ZAV"));
  EXPECT_EQ(OpenFile("../A.ZAV", &of, OF_DELETE), HFILE_ERROR);
  EXPECT_EQ(of.nErrCode, 2);
  EXPECT_EQ(OpenFile("x", nullptr, OF_EXIST), HFILE_ERROR);
}

// ---- Clock and temporary names ---------------------------------------------------

TEST(clock, TestModeClockIsFixedUntilSet) {
  pf_time t = pf_now();
  EXPECT_EQ(t.year, 2000);
  EXPECT_EQ(t.month, 1);
  EXPECT_EQ(t.day, 1);
  EXPECT_EQ(t.hour, 12);
  EXPECT_EQ(t.minute, 0);
  EXPECT_EQ(t.second, 0);
  EXPECT_EQ(t.hundredths, 0);
  pf_clock_set({1999, 12, 31, 23, 59, 59, 99});
  EXPECT_EQ(pf_now().year, 1999);
  EXPECT_EQ(pf_now().hundredths, 99);
  pf_clock_set({2000, 1, 1, 12, 0, 0, 0});

  pf_test_mode_set(false);
  pf_time real = pf_now();
  pf_test_mode_set(true);
  EXPECT_GE(real.year, 2024);
  EXPECT_TRUE(real.month >= 1 && real.month <= 12 && real.day >= 1 && real.day <= 31);
  EXPECT_TRUE(real.hundredths >= 0 && real.hundredths <= 99);
}

TEST_F(files, TestModeTemporaryNamesAreSequential) {
  pf_temp_names_reset();
  char out[PATH_MAX];
  ASSERT_TRUE(pf_temp_name(dir.c_str(), out, sizeof out));
  EXPECT_EQ(std::string(out), dir + "/zav00001.tmp");
  EXPECT_TRUE(fs::exists(out));  // created, so the name stays taken
  std::ofstream(dir + "/zav00002.tmp") << "";
  ASSERT_TRUE(pf_temp_name(dir.c_str(), out, sizeof out));
  EXPECT_EQ(std::string(out), dir + "/zav00003.tmp");  // an existing name is skipped
  pf_temp_names_reset();
  ASSERT_TRUE(pf_temp_name(nullptr, out, sizeof out));
  EXPECT_EQ(std::string(out), std::string(pf_temp_dir()) + "/zav00001.tmp");
  std::remove(out);
  EXPECT_FALSE(pf_temp_name(dir.c_str(), out, 5));
  EXPECT_FALSE(pf_temp_name("Q:\\", out, sizeof out));

  // A real run makes unique names.
  pf_test_mode_set(false);
  char a[PATH_MAX], b[PATH_MAX];
  bool made = pf_temp_name(dir.c_str(), a, sizeof a) && pf_temp_name(dir.c_str(), b, sizeof b);
  pf_test_mode_set(true);
  ASSERT_TRUE(made);
  EXPECT_NE(std::string(a), std::string(b));
  EXPECT_EQ(std::string(a).rfind(dir + "/zav", 0), 0u);
}

// Every name a search returns, in the order found, sorted for comparison.
std::set<std::string> find_all(const std::string &pattern, unsigned attrib, unsigned *first) {
  std::set<std::string> names;
  find_t f{};
  *first = _dos_findfirst(pattern.c_str(), attrib, &f);
  if (*first) {
    EXPECT_EQ(f.search, nullptr);
    return names;
  }
  do names.insert(f.name);
  while (_dos_findnext(&f) == 0);
  EXPECT_EQ(f.search, nullptr);  // the last findnext closed it
  return names;
}

TEST_F(files, DirectorySearchFollowsTheDosRules) {
  for (const char *d : {"Sub Dir", ".hidden_dir"}) fs::create_directories(dir + "/" + d);
  for (const char *n : {"notes.txt", "A.TXT", "README", "Long Mixed Name.Txt", "a.b.c", ".profile",
                        "x.tx"})
    std::ofstream(dir + "/" + n) << "x";
  std::ofstream(dir + "/caf\xC3\xA9.txt") << "x";  // UTF-8 on disk: "caf\xE9.txt" inside
  std::ofstream(dir + "/\xE2\x98\x83.txt") << "x";  // a snowman: 1252 cannot write it
  ASSERT_EQ(::mkfifo((dir + "/pipe.txt").c_str(), 0600), 0);
  fs::create_symlink(dir + "/Sub Dir", dir + "/link to sub");
  fs::create_symlink(dir + "/missing", dir + "/broken.txt");
  using names = std::set<std::string>;
  struct kase {
    const char *pattern;
    unsigned attrib;
    unsigned result;
    names expected;
  } cases[] = {
      {"*.TXT", _A_NORMAL, 0, {"notes.txt", "A.TXT", "Long Mixed Name.Txt", "caf\xE9.txt"}},
      {"*.*", _A_NORMAL, 0, {"notes.txt", "A.TXT", "README", "Long Mixed Name.Txt", "a.b.c",
                             "x.tx", "caf\xE9.txt"}},
      {"*.", _A_NORMAL, 0, {"README"}},
      {"?.*", _A_NORMAL, 0, {"A.TXT", "a.b.c", "x.tx"}},  // "*" takes dots too
      {"*.t?", _A_NORMAL, 0, {"x.tx"}},
      {"*.*", _A_SUBDIR, 0, {".", "..", "Sub Dir", "link to sub", "notes.txt", "A.TXT", "README",
                             "Long Mixed Name.Txt", "a.b.c", "x.tx", "caf\xE9.txt"}},
      {"*.*", _A_SUBDIR | _A_HIDDEN, 0, {".", "..", "Sub Dir", "link to sub", ".hidden_dir",
                                         ".profile", "notes.txt", "A.TXT", "README",
                                         "Long Mixed Name.Txt", "a.b.c", "x.tx", "caf\xE9.txt"}},
      {"*.zav", _A_NORMAL, 2, {}},
      {"README", _A_NORMAL, 0, {"README"}},     // one name, exactly
      {"readme", _A_NORMAL, 2, {}},             // ... with its case
      {"pipe.txt", _A_NORMAL, 2, {}},           // a FIFO is never returned
      {"Sub Dir", _A_NORMAL, 2, {}},            // a directory only with _A_SUBDIR
      {"Sub Dir", _A_SUBDIR, 0, {"Sub Dir"}},
      {"nowhere/*.*", _A_NORMAL, 3, {}},
  };
  for (const kase &k : cases) {
    unsigned first = 99;
    names got = find_all(dir + "/" + k.pattern, k.attrib, &first);
    EXPECT_EQ(first, k.result) << k.pattern;
    EXPECT_EQ(got, k.expected) << k.pattern;
  }
  // Attributes of the entries, and a relative pattern with backslashes.
  ASSERT_EQ(_chdir(dir.c_str()), 0);
  find_t f{};
  ASSERT_EQ(_dos_findfirst("Sub Dir\\..", _A_SUBDIR, &f), 0u);
  EXPECT_EQ(f.attrib, _A_SUBDIR);
  _dos_findclose(&f);
  EXPECT_EQ(f.search, nullptr);
  ASSERT_EQ(_dos_findfirst(".profile", _A_HIDDEN, &f), 0u);
  EXPECT_EQ(f.attrib, _A_HIDDEN);
  EXPECT_EQ(f.size, 1u);
  EXPECT_EQ(_dos_findnext(&f), 18u);
  EXPECT_EQ(_dos_findfirst(".profile", _A_NORMAL, &f), 2u);
  // The root shows neither "." nor "..".
  unsigned first = 99;
  names root = find_all("C:\\*.*", _A_SUBDIR, &first);
  EXPECT_EQ(first, 0u);
  EXPECT_EQ(root.count("."), 0u);
  EXPECT_EQ(root.count(".."), 0u);
  EXPECT_EQ(root.count("tmp"), 1u);
  // An unmapped drive cannot be read.
  EXPECT_EQ(_dos_findfirst("Q:*.*", _A_NORMAL, &f), 3u);
}

}  // namespace
