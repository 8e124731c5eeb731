// Tests of the file objects: open modes, reads, writes and seeks,
// length-prefixed strings and values, rename, delete, replace, scratch
// names, path parts and extensions, the mapping of every error number with
// its message (failures injected through the test hook: the tests may run
// as root, where permissions cannot make them), the first existing file of
// a list and the command-line options.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "base/fic.h"
#include "base/mm.h"
#include "platform/kernel.h"
#include "platform/testmode.h"
#include "platform/user.h"

// Works fic_ref objects mostly against real files in a temporary directory made for each test, and
// checks both the disk content and the object's state. Raised codes are caught with err_protect.
// Failures that a disk will not give on request are set up by inject, which fills g_inject, and
// delivered by inject_hook when the module asks. Message tests need a fixed order: a call must
// fail first, because fic_show_error reports the failure the module remembers, and the text is
// then read from the message box log.
const pf_resource_set *base_test_resources();

namespace fs = std::filesystem;

namespace {

// The failure the hook injects: the call, an optional part of the path it
// must hold, and the error number.
struct injected {
  fic_call call;
  // An empty part matches every path, as find returns 0 for it.
  std::string path_part;
  // Zero switches the injection off.
  int error;
} g_inject{fic_call::open, "", 0};

// A number other than zero makes the module treat the call as failed with that error; zero lets
// the call go ahead.
int inject_hook(fic_call call, const char *path) {
  if (g_inject.error && call == g_inject.call && std::string(path).find(g_inject.path_part) != std::string::npos)
    return g_inject.error;
  return 0;
}

class FicTest : public ::testing::Test {
 protected:
  // The directory name is kept after mkdtemp has replaced the six X characters in place. The
  // injection is reset before the hook is installed, so a failure set by an earlier test cannot
  // strike here.
  void SetUp() override {
    mm_module_init();
    pf_resources_set(base_test_resources());
    pf_msgbox_log_clear();
    char tmpl[PATH_MAX];
    std::snprintf(tmpl, sizeof tmpl, "%s/fic_XXXXXX", pf_temp_dir());
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    old_cwd_ = fs::current_path();
    g_inject = {fic_call::open, "", 0};
    fic_set_fault_hook(inject_hook);
  }
  // Tests may leave the process inside dir_, so the old current directory is restored before the
  // tree is removed. Drives count from 1 for A:, so 3 is C: and 4 is the D: mapping that the
  // command-line test makes.
  void TearDown() override {
    fic_set_fault_hook(nullptr);
    _chdrive(3);
    pf_drive_map(4, nullptr);
    fs::current_path(old_cwd_);
    fs::remove_all(dir_);
    pf_resources_clear();
    mm_module_term();
  }

  std::string path(const std::string &name) const { return dir_ + "/" + name; }
  // Replaces any earlier content, so a test can call it again to reset a file.
  void put(const std::string &name, const std::string &content) {
    std::ofstream(path(name), std::ios::binary) << content;
  }
  // A missing file gives an empty string just as an empty file does; use exists to tell them
  // apart.
  std::string get(const std::string &name) {
    std::ifstream in(path(name), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  bool exists(const std::string &name) { return fs::exists(path(name)); }
  // The last argument 1 asks for the whole path; 0 would stop after the directory's final
  // separator.
  static std::string path_of(fic_ref *f) {
    char buf[PATH_MAX];
    fic_path_copy(f, buf, sizeof buf, 1);
    return buf;
  }
  // The failure stays in force for every matching call until the next inject or the end of the
  // test. It replaces the one before, so only one kind of call fails at a time.
  static void inject(fic_call call, int error, const std::string &part = "") {
    g_inject = {call, part, error};
  }
  static std::string last_box() {
    return pf_msgbox_log().empty() ? "<none>" : pf_msgbox_log().back().text;
  }

  std::string dir_;
  fs::path old_cwd_;
};

// ---- Open modes ---------------------------------------------------------

TEST_F(FicTest, OpenModesOnMissingAndExistingFiles) {
  const struct {
    uint16_t mode;
    // Zero marks the modes that create the file: FIC_WRITE and FIC_CREATE_RW. These two also empty
    // an existing file.
    err_code on_missing;
    const char *content_after_open;  // of a file holding "abc"
    bool can_read;
  } cases[] = {
      {FIC_READ, FIC_ERR_NOT_FOUND, "abc", true},
      {FIC_WRITE, 0, "", false},
      {FIC_UPDATE, FIC_ERR_NOT_FOUND, "abc", true},
      {FIC_CREATE_RW, 0, "", true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.mode);
    // The previous round leaves the file behind, so it is removed to make the first open meet a
    // missing one.
    fs::remove(path("m"));
    fic_ref f = fic_new(path("m").c_str());
    EXPECT_EQ(err_protect([&] { fic_open(&f, c.mode); }), c.on_missing);
    // A failed open leaves the stream null, which lets the fic_close that follows run in both
    // cases without effect on an unopened object.
    EXPECT_EQ(fic_obj(&f)->stream != nullptr, c.on_missing == 0);
    fic_close(&f);
    EXPECT_EQ(exists("m"), c.on_missing == 0);

    put("m", "abc");
    fic_open(&f, c.mode);
    // Read through a second stream while the object is still open, so the emptying is seen to
    // happen at the open and not at the close.
    EXPECT_EQ(get("m"), c.content_after_open);
    char buf[8] = {};
    if (c.can_read) {
      EXPECT_EQ(fic_read(&f, buf, sizeof buf), std::strlen(c.content_after_open));
    }
    fic_close(&f);
    EXPECT_EQ(fic_obj(&f)->stream, nullptr);
    fic_free(&f);
    // Freeing also clears the caller's reference.
    EXPECT_EQ(f, nullptr);
  }
  fic_ref f = fic_new(path("m").c_str());
  // The file exists at this point, so the failure comes from the mode number, which is none of the
  // four.
  EXPECT_EQ(err_protect([&] { fic_open(&f, 4); }), FIC_ERR_FAILED);
  fic_free(&f);
}

TEST_F(FicTest, ReadWriteSeekUseTheLow16BitsOfCounts) {
  fic_ref f = fic_new(path("rw").c_str());
  fic_open(&f, FIC_CREATE_RW);
  fic_write(&f, "abcdef", 0x10003);  // 3 bytes
  // A seek returns the new position, so seeking to the end gives the file's length: 0x10003 keeps
  // 3 in its low 16 bits, and only "abc" was written.
  EXPECT_EQ(fic_seek(&f, 0, FIC_SEEK_END), 3);
  EXPECT_EQ(fic_seek(&f, 1, FIC_SEEK_SET), 1);
  char buf[8] = {};
  EXPECT_EQ(fic_read(&f, buf, 0x10001), 1u);
  EXPECT_STREQ(buf, "b");
  // One byte read from position 1 leaves the file at 2, as 0x10001 counts as 1.
  EXPECT_EQ(fic_seek(&f, 0, FIC_SEEK_CUR), 2);
  EXPECT_EQ(fic_read(&f, buf, 8), 1u);  // short at the end: no error
  EXPECT_EQ(err_protect([&] { fic_seek(&f, -10, FIC_SEEK_SET); }), FIC_ERR_FAILED);
  fic_close(&f);
  fic_close(&f);  // closed: no effect
  // Closing twice is harmless, but reading a closed object raises.
  EXPECT_EQ(err_protect([&] { fic_read(&f, buf, 1); }), FIC_ERR_FAILED);
  fic_free(&f);
  EXPECT_EQ(get("rw"), "abc");
}

// ---- Length-prefixed strings and values --------------------------------

TEST_F(FicTest, LengthPrefixedStrings) {
  fic_ref f = fic_new(path("ps").c_str());
  fic_open(&f, FIC_WRITE);
  fic_write_pstring(&f, "");
  fic_write_pstring(&f, "hello");
  fic_write_pstring(&f, std::string(300, 'z').c_str());  // cut to 255
  int16_t v = -1234;
  // The value is stored as text: int_to_str makes "-1234", which is written with a length byte
  // like the strings before it.
  fic_write_value(&f, &v, int_to_str);
  fic_close(&f);
  std::string bytes = get("ps");
  // The length 7 is given explicitly because the expected bytes begin with a NUL, the length of
  // the empty string.
  EXPECT_EQ(bytes.substr(0, 7), std::string("\0\5hello", 7));
  EXPECT_EQ(uint8_t(bytes[7]), 255);
  // The empty string and "hello" take 1 + 6 = 7 bytes, the cut string 1 + 255, and "-1234" 1 + 5.
  EXPECT_EQ(bytes.size(), 7u + 256u + 6u);

  // The longest string is 255 characters, so 256 bytes hold any of them with the NUL.
  char buf[256];
  fic_open(&f, FIC_READ);
  EXPECT_EQ(fic_read_pstring(&f, buf), 0);
  EXPECT_STREQ(buf, "");
  EXPECT_EQ(fic_read_pstring(&f, buf), 5);
  EXPECT_STREQ(buf, "hello");
  EXPECT_EQ(fic_read_pstring(&f, buf), 255);
  int16_t back = 0;
  fic_read_value(&f, &back, str_to_int);
  EXPECT_EQ(back, -1234);
  EXPECT_EQ(err_protect([&] { fic_read_pstring(&f, buf); }), FIC_ERR_PSTRING);  // at the end
  fic_close(&f);
  fic_free(&f);
}

// A cut-short string raises 0x0C06 and leaves the remembered failure alone.
TEST_F(FicTest, ShortPstringKeepsTheLastFileFailure) {
  // The length byte promises nine characters and only three follow. The literal is split because a
  // and b are hexadecimal digits and would otherwise join the escape.
  put("short", std::string("\x09" "abc", 4));
  fic_ref missing = fic_new(path("nothere.zav").c_str());
  EXPECT_EQ(err_protect([&] { fic_open(&missing, FIC_READ); }), FIC_ERR_NOT_FOUND);
  fic_ref f = fic_new(path("short").c_str());
  fic_open(&f, FIC_READ);
  char buf[256];
  EXPECT_EQ(err_protect([&] { fic_read_pstring(&f, buf); }), FIC_ERR_PSTRING);
  fic_close(&f);
  fic_show_error();
  EXPECT_EQ(last_box(), "nothere.zav not found.");
  fic_free(&f);
  fic_free(&missing);
}

// ---- Rename, delete, replace ------------------------------------------

TEST_F(FicTest, RenameStaysInTheDirectoryAndNeverReplaces) {
  put("a.zav", "A");
  put("taken.zav", "T");
  fic_ref f = fic_new(path("a.zav").c_str());
  // The new name is a bare one and is taken in the directory of the object's own path.
  fic_rename(&f, "b.zav");
  EXPECT_FALSE(exists("a.zav"));
  EXPECT_EQ(get("b.zav"), "A");
  EXPECT_EQ(path_of(&f), path("a.zav"));  // the object keeps its old path
  fic_ref g = fic_new(path("b.zav").c_str());
  // A name already in use raises the access code, and both files keep their content.
  EXPECT_EQ(err_protect([&] { fic_rename(&g, "taken.zav"); }), FIC_ERR_ACCESS);
  EXPECT_EQ(get("taken.zav"), "T");
  EXPECT_EQ(get("b.zav"), "A");
  // The object f still names a.zav, which the first rename took away, so there is nothing left to
  // rename.
  EXPECT_EQ(err_protect([&] { fic_rename(&f, "c.zav"); }), FIC_ERR_NOT_FOUND);
  fic_free(&f);
  fic_free(&g);
}

TEST_F(FicTest, DeleteIgnoresAMissingFile) {
  put("d", "x");
  fic_ref f = fic_new(path("d").c_str());
  fic_delete(&f);
  EXPECT_FALSE(exists("d"));
  // The file is already gone, and this second call must pass without raising.
  fic_delete(&f);
  put("d", "x");
  // Only a missing file is forgiven; another failure raises and leaves the file there.
  inject(fic_call::remove, EROFS);
  EXPECT_EQ(err_protect([&] { fic_delete(&f); }), FIC_ERR_ACCESS);
  EXPECT_TRUE(exists("d"));
  fic_free(&f);
}

TEST_F(FicTest, ReplaceMovesTheScratchOverTheTarget) {
  put("model.zav", "old");
  put("SCRATCH.0", "new");
  fic_ref target = fic_new(path("model.zav").c_str());
  fic_ref scratch = fic_new(path("SCRATCH.0").c_str());
  fic_replace(&target, &scratch);
  EXPECT_EQ(get("model.zav"), "new");
  EXPECT_FALSE(exists("SCRATCH.0"));
  // Only the content moves on disk; both objects keep the paths they were made with.
  EXPECT_EQ(path_of(&target), path("model.zav"));
  EXPECT_EQ(path_of(&scratch), path("SCRATCH.0"));
  fic_free(&target);
  fic_free(&scratch);
}

// A failure at either step leaves the target's old content in place and
// the scratch file for another try.
TEST_F(FicTest, FailedReplaceLosesNothing) {
  for (fic_call step : {fic_call::sync, fic_call::rename}) {
    put("model.zav", "old");
    put("SCRATCH.0", "new");
    fic_ref target = fic_new(path("model.zav").c_str());
    fic_ref scratch = fic_new(path("SCRATCH.0").c_str());
    // Kept to show that a failed replace does not exchange the target's reference for another
    // object.
    fic_ref before = target;
    inject(step, ENOSPC);
    EXPECT_EQ(err_protect([&] { fic_replace(&target, &scratch); }), FIC_ERR_DISK_FULL);
    EXPECT_EQ(get("model.zav"), "old");
    EXPECT_EQ(get("SCRATCH.0"), "new");
    EXPECT_EQ(target, before);
    EXPECT_EQ(path_of(&target), path("model.zav"));
    // Error 0 disarms the hook before the next round.
    inject(step, 0);
    fic_free(&target);
    fic_free(&scratch);
  }
}

// ---- Scratch names -----------------------------------------------------

TEST_F(FicTest, ScratchNameIsTheFirstFreeNumber) {
  // The second argument need not name a directory or an existing file: the scratch name goes into
  // the directory part of its path.
  fic_ref dir = fic_new(path("model.zav").c_str());
  fic_ref s = nullptr;
  fic_scratch_name(&s, &dir);
  EXPECT_EQ(path_of(&s), path("SCRATCH.0"));
  EXPECT_FALSE(exists("SCRATCH.0"));  // no file is created
  fic_free(&s);

  // Numbers 0 to 10 are taken, so the search has to pass from one digit to two and stop at 11.
  for (int i = 0; i <= 10; ++i) put("SCRATCH." + std::to_string(i), "");
  fic_scratch_name(&s, &dir);
  EXPECT_EQ(path_of(&s), path("SCRATCH.11"));
  // The result is only a name: the object comes back closed, and the caller opens and frees it.
  EXPECT_EQ(fic_obj(&s)->stream, nullptr);
  fic_free(&s);
  fic_free(&dir);
}

// A probe that fails for another reason than a missing file reports the
// failure instead of probing the same name for ever.
TEST_F(FicTest, ScratchProbeFailureIsReported) {
  put("SCRATCH.0", "");
  put("SCRATCH.1", "");
  fic_ref dir = fic_new(path("x").c_str());
  fic_ref s = nullptr;
  // SCRATCH.0 exists, so the search moves on and meets the failure at SCRATCH.1.
  inject(fic_call::open, EACCES, "SCRATCH.1");
  EXPECT_EQ(err_protect([&] { fic_scratch_name(&s, &dir); }), FIC_ERR_ACCESS);
  // When the search raises, the reference stays null and there is nothing to free.
  EXPECT_EQ(s, nullptr);
  // Without a path part the very first probe fails.
  inject(fic_call::open, EMFILE);
  EXPECT_EQ(err_protect([&] { fic_scratch_name(&s, &dir); }), FIC_ERR_TOO_MANY);
  EXPECT_EQ(s, nullptr);
  fic_free(&dir);
}

// ---- Error numbers, codes and messages --------------------------------

TEST_F(FicTest, EveryErrorNumberMapsToItsCodeAndMessage) {
  const char *not_found = "f.zav not found.";
  const char *protect = "f.zav is write-protected or is used by another process, or the disk is write-protected.";
  const struct {
    int error;
    err_code code;
    const char *message;  // null: no message
  } cases[] = {
      {ENOENT, FIC_ERR_NOT_FOUND, not_found},   {ENOTDIR, FIC_ERR_NOT_FOUND, not_found},
      {EACCES, FIC_ERR_ACCESS, protect},        {EPERM, FIC_ERR_ACCESS, protect},
      {EROFS, FIC_ERR_ACCESS, protect},         {ETXTBSY, FIC_ERR_ACCESS, protect},
      {EMFILE, FIC_ERR_TOO_MANY, "Too many open files."},
      {ENFILE, FIC_ERR_TOO_MANY, "Too many open files."},
      {ENOSPC, FIC_ERR_DISK_FULL, "Insufficient disk space."},
      {EDQUOT, FIC_ERR_DISK_FULL, "Insufficient disk space."},
      {EIO, FIC_ERR_FAILED, nullptr},           {EINVAL, FIC_ERR_FAILED, nullptr},
  };
  fic_ref f = fic_new(path("f.zav").c_str());
  for (const auto &c : cases) {
    SCOPED_TRACE(c.error);
    EXPECT_EQ(fic_code_of_errno(c.error), c.code);
    inject(fic_call::open, c.error);
    // Emptied for each row, so the box counted below belongs to this row's failure.
    pf_msgbox_log_clear();
    // FIC_WRITE would create the file and succeed by itself, so the code can only come from the
    // injected number.
    EXPECT_EQ(err_protect([&] { fic_open(&f, FIC_WRITE); }), c.code);
    fic_show_error();
    if (!c.message) {
      // The general failure code shows no box at all.
      EXPECT_TRUE(pf_msgbox_log().empty());
      continue;
    }
    ASSERT_EQ(pf_msgbox_log().size(), 1u);
    const pf_msgbox_record &box = pf_msgbox_log()[0];
    EXPECT_EQ(box.text, c.message);
    EXPECT_EQ(box.caption, "");
    EXPECT_EQ(box.style & (MB_ICONMASK | MB_TYPEMASK), UINT(MB_ICONSTOP | MB_OK));
  }
  fic_free(&f);
}

// Failures of the other calls travel the same way.
TEST_F(FicTest, FailuresOfEachCallRaiseTheirCode) {
  fic_ref f = fic_new(path("c").c_str());
  // Opened before anything is injected, so the later calls work on a real stream.
  fic_open(&f, FIC_CREATE_RW);
  char buf[4] = "abc";
  inject(fic_call::write, ENOSPC);
  EXPECT_EQ(err_protect([&] { fic_write(&f, buf, 3); }), FIC_ERR_DISK_FULL);
  inject(fic_call::read, EIO);
  EXPECT_EQ(err_protect([&] { fic_read(&f, buf, 3); }), FIC_ERR_FAILED);
  inject(fic_call::seek, EINVAL);
  EXPECT_EQ(err_protect([&] { fic_seek(&f, 0, FIC_SEEK_SET); }), FIC_ERR_FAILED);
  inject(fic_call::close, ENOSPC);
  EXPECT_EQ(err_protect([&] { fic_close(&f); }), FIC_ERR_DISK_FULL);
  EXPECT_EQ(fic_obj(&f)->stream, nullptr);  // cleared before the close
  fic_free(&f);
}

TEST_F(FicTest, MessagesStayWithinOneHundredCharacters) {
  // With " not found." the text would be 200 + 11 = 211 characters, so both messages have to be
  // cut, and the cut falls inside the name.
  std::string name(200, 'n');
  fic_ref f = fic_new(path(name).c_str());
  for (int e : {ENOENT, EACCES}) {
    inject(fic_call::open, e);
    EXPECT_NE(err_protect([&] { fic_open(&f, FIC_READ); }), 0);
    pf_msgbox_log_clear();
    fic_show_error();
    ASSERT_EQ(pf_msgbox_log().size(), 1u);
    const std::string &text = pf_msgbox_log()[0].text;
    EXPECT_EQ(text.size(), 100u);
    EXPECT_EQ(text.substr(0, 5), "nnnnn");
  }
  fic_free(&f);
  // The message names the file even after its object is gone.
  pf_msgbox_log_clear();
  // The object is freed by now, so the module must hold its own copy of the name.
  fic_show_error();
  EXPECT_EQ(pf_msgbox_log().size(), 1u);
}

// ---- Path parts and extensions -----------------------------------------

TEST_F(FicTest, PathPartsAndCuts) {
  fic_ref f = fic_new("C:\\MODELS\\A.ZAV");
  char buf[64];
  fic_path_copy(&f, buf, sizeof buf, 0);
  EXPECT_STREQ(buf, "C:\\MODELS\\");
  fic_path_copy(&f, buf, sizeof buf, 1);
  EXPECT_STREQ(buf, "C:\\MODELS\\A.ZAV");
  // The size counts the NUL: 6 leaves five characters of the path, and 3 below leaves two of the
  // name.
  fic_path_copy(&f, buf, 6, 1);
  EXPECT_STREQ(buf, "C:\\MO");
  fic_name_part(&f, buf, sizeof buf);
  EXPECT_STREQ(buf, "A.ZAV");
  fic_name_part(&f, buf, 3);
  EXPECT_STREQ(buf, "A.");
  fic_ref g = nullptr;
  // Joins the directory of f to another name and makes a separate object, which has to be freed
  // too.
  fic_new_in_dir(&g, &f, "b.zav");
  fic_path_copy(&g, buf, sizeof buf, 1);
  EXPECT_STREQ(buf, "C:\\MODELS\\b.zav");
  fic_free(&g);
  fic_free(&f);

  // Forward slashes separate parts as well, and neither the space nor the extra dot disturbs the
  // split.
  f = fic_new("/home/u/My Models/flow.v2.zav");
  fic_name_part(&f, buf, sizeof buf);
  EXPECT_STREQ(buf, "flow.v2.zav");
  fic_path_copy(&f, buf, sizeof buf, 0);
  EXPECT_STREQ(buf, "/home/u/My Models/");
  fic_free(&f);
  // Without a separator the whole text is the name, and the directory part is empty.
  f = fic_new("bare");
  fic_path_copy(&f, buf, sizeof buf, 0);
  EXPECT_STREQ(buf, "");
  fic_free(&f);
}

TEST_F(FicTest, ExtensionTexts) {
  // The extension follows the last dot of the name, keeps its case and is cut to three characters,
  // so json gives jso. A dot in a directory name does not count, and a final dot gives an empty
  // text.
  const struct {
    const char *path;
    const char *ext;
  } cases[] = {
      {"C:\\X\\NAME", ""},         {"C:\\X\\NAME.ZAV", "ZAV"}, {"/a/flow.v2.zav", "zav"},
      {"/a/data.json", "jso"},     {"/a.b/name", ""},          {"/a/name.", ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.path);
    fic_ref f = fic_new(c.path);
    mm_handle e = fic_extension(&f);
    // The block is four bytes, three characters and a NUL, even when the extension is shorter.
    EXPECT_EQ(mm_size(e), 4u);
    EXPECT_STREQ(static_cast<const char *>(*mm_lock(e, 0)), c.ext);
    mm_unlock(e, 0);
    fic_ext_free(e);
    fic_free(&f);
  }
  for (auto [list, ext] : {std::pair<uint16_t, const char *>{3025, "TXT"}, {60002, "ZAV"}}) {
    mm_handle e = fic_default_ext(list);
    EXPECT_STREQ(static_cast<const char *>(*mm_lock(e, 0)), ext);
    mm_unlock(e, 0);
    fic_ext_free(e);
  }
  // Starts at 7 so that the zero is seen to be written. The file is never created, and the call
  // does not raise for that.
  uint32_t attributes = 7;
  fic_ref f = fic_new(path("x").c_str());
  fic_attributes(&f, &attributes);
  EXPECT_EQ(attributes, 0u);
  fic_free(&f);
}

// ---- Existence, the first existing file, command line -----------------

TEST_F(FicTest, ExistsAndFirstExistingFile) {
  put("two.zav", "2");
  put("three.zav", "3");
  fic_ref f = fic_new(path("two.zav").c_str());
  EXPECT_EQ(fic_exists(&f), 1);
  fic_free(&f);
  f = fic_new(path("one.zav").c_str());
  EXPECT_EQ(fic_exists(&f), 0);
  fic_free(&f);

  std::string names[] = {path("one.zav"), path("two.zav"), path("three.zav")};
  const char *ptrs[] = {names[0].c_str(), names[1].c_str(), names[2].c_str()};
  // The search consumes the list: it skips one.zav, finds two.zav, and leaves count at 3 - 2 = 1
  // with names moved on by two. The next call therefore goes on with three.zav, and the one after
  // that finds the list used up and returns 0.
  fic_name_list list{3, ptrs};
  fic_ref found = nullptr;
  ASSERT_EQ(fic_open_first_existing(&list, &found), 1);
  EXPECT_EQ(path_of(&found), path("two.zav"));
  EXPECT_EQ(list.count, 1);
  EXPECT_EQ(list.names, ptrs + 2);
  // Finding a file also makes its directory the current one, while the drive stays C:.
  EXPECT_TRUE(fs::equivalent(fs::current_path(), dir_));
  EXPECT_EQ(_getdrive(), 3);
  // Each found object belongs to the caller and is freed before the reference is used again.
  fic_free(&found);
  ASSERT_EQ(fic_open_first_existing(&list, &found), 1);
  fic_free(&found);
  EXPECT_EQ(fic_open_first_existing(&list, &found), 0);
}

TEST_F(FicTest, CommandLineOptions) {
  fs::create_directory(path("sub"));
  // Maps D: to the test directory, so D:\sub in the first row means the sub directory made above.
  pf_drive_map(4, dir_.c_str());
  put("model.zav", "");
  std::string d_dir = "-D" + path("sub");
  std::string slash_model = path("model.zav");
  const struct {
    std::vector<std::string> args;
    // Index of the first argument that is not an option. When all are options it equals the number
    // of arguments, as in the last row, where it is 3.
    int first;
    int drive;                 // current drive afterwards
    std::string cwd;           // current directory afterwards, "" unchanged
  } cases[] = {
      {{"zav", "/DD:\\sub", "-x", "A.ZAV"}, 3, 4, path("sub")},
      {{"zav", "/DC:\\WORK", "-x", "A.ZAV"}, 3, 3, ""},     // no such directory: ignored
      {{"zav", "d:\\x", "-x"}, 1, 3, ""},
      {{"zav", d_dir, "m.zav"}, 2, 3, path("sub")},          // a Linux directory
      {{"zav", "-dC:\\x", "/q", slash_model, "-x"}, 3, 3, ""},  // a Linux path ends the options
      {{"zav", "-x", "/y"}, 3, 3, ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.args[1]);
    // An earlier row may have changed the drive and the directory, so both are put back before
    // each parse.
    _chdrive(3);
    fs::current_path(old_cwd_);
    std::vector<char *> argv;
    // The pointers refer to the strings held in the row, which outlive the call; the cast only
    // fits them to the char ** parameter.
    for (const std::string &a : c.args) argv.push_back(const_cast<char *>(a.c_str()));
    EXPECT_EQ(fic_parse_options_of(int(argv.size()), argv.data()), c.first);
    EXPECT_EQ(_getdrive(), c.drive);
    // Compares the directories themselves and not their spelling, so a symbolic link in the
    // temporary path does no harm.
    EXPECT_TRUE(fs::equivalent(fs::current_path(), c.cwd.empty() ? old_cwd_ : fs::path(c.cwd)));
  }
}

}  // namespace
