// The installer in-process: its dialog driven through the harness (boxes
// answered by the test mode's script), a small installation set made by
// each test, HOME and the XDG directories in a temporary directory, and
// the installer's fault hook standing for full or forbidden disks (the
// tests may run as root, where permissions do not stop anything).
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "install/inst.h"
#include "install/inst_internal.h"
#include "platform/harness.h"
#include "platform/kernel.h"
#include "platform/testmode.h"
#include "platform/user.h"
#include "platform/user_dialog.h"
#include "testsupport/test_util.h"

namespace {

using zav_test::read_file;

// The stream is a temporary that closes at the end of its statement, so chmod runs on the finished
// file and gives it exactly mode, whatever the umask took away at creation. The parent directory
// has to exist, and a failure passes silently.
void write_file(const std::string &path, const std::string &text, mode_t mode = 0644) {
  std::ofstream(path, std::ios::binary) << text;
  chmod(path.c_str(), mode);
}

// Makes each prefix that ends before a '/' and then the whole path: "/a/b" gives "/a" and "/a/b".
// The result of mkdir is ignored, so parts that already exist, or a trailing '/', do no harm.
void make_dirs(const std::string &dir) {
  for (size_t i = 1; i <= dir.size(); ++i)
    if (i == dir.size() || dir[i] == '/') mkdir(dir.substr(0, i).c_str(), 0755);
}

bool exists(const std::string &path) { return access(path.c_str(), F_OK) == 0; }

// The permission bits with set-id and sticky included, or 0 for a missing file, which then fails a
// comparison with 0755 or 0644.
mode_t mode_of(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Every file under dir, relative, sorted.
void list_files(const std::string &dir, const std::string &rel, std::set<std::string> *out) {
  // rel is "" or ends with '/', so names can be appended to it directly. A directory that cannot
  // be opened adds nothing to the set.
  DIR *d = opendir((dir + "/" + rel).c_str());
  if (!d) return;
  while (dirent *e = readdir(d)) {
    std::string name = e->d_name;
    // Skips just these two entries, so a dot file that reached the destination would still be
    // listed.
    if (name == "." || name == "..") continue;
    std::string path = dir + "/" + rel + name;
    struct stat st;
    // lstat does not follow links, so a link to a directory is listed as an entry and the walk
    // cannot leave dir or loop.
    lstat(path.c_str(), &st);
    if (S_ISDIR(st.st_mode))
      list_files(dir, rel + name + "/", out);
    else
      out->insert(rel + name);
  }
  closedir(d);
}

// Splits at line feeds: "a\n\nb" gives "a", "" and "b". A last line without a line feed counts,
// and a final line feed adds no empty line.
std::vector<std::string> lines_of(const std::string &text) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < text.size()) {
    size_t j = text.find('\n', i);
    if (j == std::string::npos) j = text.size();
    out.push_back(text.substr(i, j - i));
    i = j + 1;
  }
  return out;
}

// Gives each test its own root with a set and a home, and points the installer at them through the
// environment and the module file name. A test queues user actions with enter(), then run() plays
// them against the real dialog; the checks read the box log, the manifest and the files left
// behind.
class InstallerTest : public ::testing::Test {
 protected:
  std::string root, set, home, program_bytes;
  char saved_cwd[PATH_MAX];
  std::deque<std::function<void(HWND)>> steps;  // what the user does, turn by turn
  // Both are read from the dialog on an idle turn while proposed is empty, so a test that runs the
  // dialog twice must clear proposed to see the second proposal.
  std::string proposed, source_shown;

  void SetUp() override {
    // The installer changes the current directory of the whole process, so it is remembered here
    // for TearDown.
    ASSERT_TRUE(getcwd(saved_cwd, sizeof saved_cwd));
    char tmpl[] = "/tmp/zav-inst-XXXXXX";
    ASSERT_TRUE(mkdtemp(tmpl));
    root = tmpl;
    set = root + "/set";
    home = root + "/home";
    make_dirs(home);
    make_dirs(root + "/nodirs");
    setenv("HOME", home.c_str(), 1);
    // Without XDG_DATA_HOME the user's data directory is HOME/.local/share, inside this test's
    // home.
    unsetenv("XDG_DATA_HOME");
    // An unset or empty XDG_DATA_DIRS would make the installer fall back to the system's share
    // directories, so it names an empty directory instead. The user's data directory is then the
    // one place in the tests' home that the desktop reads.
    setenv("XDG_DATA_DIRS", (root + "/nodirs").c_str(), 1);
    make_set();
    pf_harness_reset();
    pf_msgbox_log_clear();
    pf_resources_set(install_resources());
    // The dialog takes the directory of this path as the installation set, and the file itself as
    // the installer to leave out of the copy.
    pf_set_module_file_name((set + "/zelmorant-zav-install").c_str());
    // Forces the ordinary user's answer even when the tests run as root, where the proposal and
    // the data directory would lie under /usr/local.
    inst_test_as_root(0);
    inst_fault_hook = nullptr;
    // Tests that call the installer's functions without inst_main need a fresh state too, and the
    // instance from which their texts are loaded.
    inst_g = inst_state{};
    inst_g.inst = PF_PROGRAM_INSTANCE;
  }

  void TearDown() override {
    // The idle callback of run() captures this fixture, so it must not outlive it.
    pf_harness_on_idle(nullptr);
    inst_fault_hook = nullptr;
    inst_test_as_root(-1);
    pf_set_module_file_name(nullptr);
    // Leaves root before it is deleted; otherwise the process would stand in a removed directory
    // and getcwd in the next SetUp would fail.
    EXPECT_EQ(chdir(saved_cwd), 0);
    zav_test::run_command("rm -rf '" + root + "'", "/dev/null");
  }

  // The set: the program (three copy blocks long), the desktop entry, the
  // MIME type, one icon, the uninstaller, a dot file and the installer.
  void make_set() {
    make_dirs(set + "/bin");
    make_dirs(set + "/share/applications");
    make_dirs(set + "/share/mime/packages");
    make_dirs(set + "/share/icons/hicolor/32x32/apps");
    make_dirs(set + "/share/zelmorant-zav");
    program_bytes.clear();
    // 150000 bytes make two full blocks of 61440 and a last one of 27120. The bytes vary and
    // include zeros, so a copy that treated them as text would show. The largest product is about
    // 1.19 thousand million and fits an int.
    for (int i = 0; i < 150000; ++i) program_bytes += char((i * 7919) >> 3);
    write_file(set + "/bin/zelmorant-zav", program_bytes, 0755);
    // Exec and TryExec name a program outside the destination, so a test can tell that the
    // installer rewrote both lines.
    write_file(set + "/share/applications/zelmorant-zav.desktop",
               "[Desktop Entry]\nType=Application\nName=ZELMORANT-ZAV\nTryExec=/bin/zelmorant-zav\n"
               "Exec=/bin/zelmorant-zav %F\nMimeType=application/x-zelmorant-zav;\n");
    write_file(set + "/share/mime/packages/zelmorant-zav.xml",
               read_file(std::string(ZAV_SOURCE_DIR) + "/install/zelmorant-zav.xml"));
    // There is no mimetypes icon beside it, so registration in another data directory also meets a
    // listed file that does not exist and has to skip it.
    write_file(set + "/share/icons/hicolor/32x32/apps/zelmorant-zav.png",
               read_file(std::string(ZAV_SOURCE_DIR) + "/resources/icons/app-32.png"));
    write_file(set + "/share/zelmorant-zav/uninstall.sh", "#!/bin/sh\n", 0755);
    write_file(set + "/.hidden", "not copied");
    write_file(set + "/zelmorant-zav-install", "the installer", 0755);
  }

  // Runs the installer's dialog: each idle turn takes the next step (the
  // dialog as argument); with no step left the user presses Escape.
  int run() {
    pf_harness_on_idle([this] {
      // Without an active window no step is used up; it waits for a later turn.
      HWND dlg = GetActiveWindow();
      if (!dlg) return false;
      // Reads the fields before the first step runs, since a step overwrites the destination.
      if (proposed.empty()) {
        char buf[PATH_MAX];
        GetDlgItemText(dlg, INST_ID_DESTINATION, buf, sizeof buf);
        proposed = buf;
        GetDlgItemText(dlg, INST_ID_SOURCE, buf, sizeof buf);
        source_shown = buf;
        // For a person to look at: the dialog as it opens.
        pf_harness_save_png(dlg, (std::string(saved_cwd) + "/install_dialog.png").c_str());
      }
      // Escape arrives as IDCANCEL and ends the dialog with 0, so a run whose destinations were
      // all rejected still comes to an end.
      if (steps.empty()) {
        pf_harness_key(VK_ESCAPE);
      } else {
        // The step is copied and taken off the queue before it runs, so an idle turn nested inside
        // it would find the following step and not this one again.
        auto step = steps.front();
        steps.pop_front();
        step(dlg);
      }
      return true;
    });
    // inst_main starts from an empty state, so values a test put into inst_g beforehand do not
    // reach the dialog.
    int result = inst_main(PF_PROGRAM_INSTANCE);
    pf_harness_on_idle(nullptr);
    return result;
  }

  // The user types a destination and presses Enter (OK, the default).
  void enter(const std::string &dest) {
    // Only queues the action; nothing happens until run(). dest is captured by value because the
    // step runs after enter() has returned.
    steps.push_back([this, dest](HWND dlg) {
      SetDlgItemText(dlg, INST_ID_DESTINATION, dest.c_str());
      pf_harness_key(VK_RETURN);
    });
  }

  std::vector<std::string> box_texts() {
    std::vector<std::string> out;
    for (const pf_msgbox_record &r : pf_msgbox_log()) out.push_back(r.text);
    return out;
  }

  std::set<std::string> manifest_of(const std::string &dest) {
    std::set<std::string> out;
    // Being a set, the result ignores the order of the lines, and a path listed twice counts once.
    for (const std::string &l : lines_of(read_file(dest + "/share/zelmorant-zav/install_manifest.txt")))
      if (!l.empty()) out.insert(l);
    return out;
  }
};

TEST_F(InstallerTest, ProposesTheUsersLocalPrefixOrUsrLocalForRootAndCancelWritesNothing) {
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(proposed, home + "/.local");
  EXPECT_EQ(source_shown, set);
  EXPECT_FALSE(exists(home + "/.local"));
  EXPECT_TRUE(pf_msgbox_log().empty());

  // Lets the second run read its own proposal.
  proposed.clear();
  inst_test_as_root(1);
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(proposed, "/usr/local");
}

TEST_F(InstallerTest, EnteringDirectories) {
  ASSERT_EQ(chdir(root.c_str()), 0);
  write_file(root + "/plain", "a file");
  struct row {
    std::string path;
    std::vector<int> answers;  // scripted answers to the creation question
    int result;
    size_t questions;
    std::string cwd;           // expected current directory afterwards, "" to skip
    std::string absent;        // a directory that must not exist afterwards
  };
  // The two sides of the length limit: 255 bytes are accepted, 256 refused.
  std::string c255(255, 'c'), c256(256, 'c');
  // In "two/levels" both directories are missing, but the first yes covers the second, so one
  // question is expected. "a//b" has an empty component and is refused before "a" could be
  // created. "plain/x" fails because "plain" is a file, which is not offered for creation.
  const row rows[] = {
      {"two/levels", {IDYES}, 1, 1, root + "/two/levels", ""},
      {"no/thanks", {IDNO}, -1, 1, root, root + "/no"},
      {"a//b", {}, 0, 0, "", root + "/a/b"},
      {c256, {}, 0, 0, root, root + "/" + c256},
      {c255, {IDYES}, 1, 1, root + "/" + c255, ""},
      {"plain/x", {}, 0, 0, "", root + "/plain/x"},
      {"bad\x01name", {}, 0, 0, root, root + "/bad\x01name"},
      {"~/x", {IDYES}, 1, 1, home + "/x", ""},
      {root + "/abs/", {IDYES}, 1, 1, root + "/abs", ""},
      {"", {}, 1, 0, root, ""},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.path);
    // A successful row leaves the process in the directory it entered, and the relative paths of
    // the next row start from root.
    ASSERT_EQ(chdir(root.c_str()), 0);
    pf_msgbox_log_clear();
    for (int a : r.answers) pf_msgbox_script(a);
    EXPECT_EQ(inst_enter_directory(r.path.c_str()), r.result);
    EXPECT_EQ(pf_msgbox_log().size(), r.questions);
    for (const pf_msgbox_record &b : pf_msgbox_log()) {
      EXPECT_EQ(b.text, "This directory does not exist.  Do you want to create it?");
      EXPECT_EQ(b.style, UINT(MB_ICONQUESTION | MB_YESNO));
      EXPECT_EQ(b.caption, "");
    }
    char cwd[PATH_MAX];
    ASSERT_TRUE(getcwd(cwd, sizeof cwd));
    if (!r.cwd.empty()) {
      EXPECT_EQ(cwd, r.cwd);
    }
    if (!r.absent.empty()) {
      EXPECT_FALSE(exists(r.absent));
    }
  }
}

TEST_F(InstallerTest, InstallsIntoTheUsersLocalPrefix) {
  // home already exists, so .local is the one missing part and one answer is enough.
  pf_msgbox_script(IDYES);  // create ~/.local
  enter(home + "/.local");
  EXPECT_EQ(run(), 0);
  std::string dest = home + "/.local";
  ASSERT_EQ(box_texts(), (std::vector<std::string>{
                             "This directory does not exist.  Do you want to create it?",
                             "Installation of ZELMORANT-ZAV completed."}));

  // Byte for byte, with the owner-executable bit deciding the mode.
  EXPECT_EQ(read_file(dest + "/bin/zelmorant-zav"), program_bytes);
  EXPECT_EQ(mode_of(dest + "/bin/zelmorant-zav"), 0755u);
  EXPECT_EQ(mode_of(dest + "/share/mime/packages/zelmorant-zav.xml"), 0644u);
  EXPECT_EQ(mode_of(dest + "/share/zelmorant-zav/uninstall.sh"), 0755u);
  // The installer is recognised by device and inode, and dot files are passed over by name.
  EXPECT_FALSE(exists(dest + "/zelmorant-zav-install"));
  EXPECT_FALSE(exists(dest + "/.hidden"));

  // The entry names the installed program.
  std::string entry = read_file(dest + "/share/applications/zelmorant-zav.desktop");
  // The leading line feed keeps the TryExec line from satisfying the search for Exec. The path
  // holds no reserved character, so it appears without quotes.
  EXPECT_NE(entry.find("\nExec=" + dest + "/bin/zelmorant-zav %F\n"), std::string::npos) << entry;
  EXPECT_NE(entry.find("\nTryExec=" + dest + "/bin/zelmorant-zav\n"), std::string::npos) << entry;

  // The manifest lists exactly what was copied (the desktop reads this
  // prefix's share/, so nothing went elsewhere).
  std::set<std::string> expected;
  for (const char *f : {"bin/zelmorant-zav", "share/applications/zelmorant-zav.desktop",
                        "share/mime/packages/zelmorant-zav.xml",
                        "share/icons/hicolor/32x32/apps/zelmorant-zav.png",
                        "share/zelmorant-zav/uninstall.sh"})
    expected.insert(dest + "/" + f);
  // The manifest does not list itself or the databases the desktop tools write, so it is compared
  // with the copied files and not with the whole tree.
  EXPECT_EQ(manifest_of(dest), expected);
  std::set<std::string> files;
  list_files(dest, "", &files);
  for (const std::string &f : files)
    EXPECT_TRUE(f.find(".XXXX") == std::string::npos && f.rfind(".", 0) != 0) << f;

  // The installer skips a tool that is not installed, so the cache can be expected only where the
  // tool is found.
  if (zav_test::run_command("command -v update-mime-database >/dev/null", "/dev/null") == 0) {
    EXPECT_TRUE(exists(dest + "/share/mime/mime.cache"));
  }
}

TEST_F(InstallerTest, TheCaptionNamesTheProductOnceTheSetIsFound) {
  // The dialog is gone once run() returns, so a plain window takes its place as the owner and
  // inst_copy_disks is called directly. A failure would throw past PROCDLG here and fail the test.
  HWND dlg = CreateWindow("Static", "", WS_POPUP, 0, 0, 100, 20, 0, 0, PF_PROGRAM_INSTANCE, nullptr);
  inst_g.dlg = dlg;
  inst_g.set_dir = set;
  // The copy appends relative names to this string, so it must end with '/'.
  inst_g.dest = root + "/dest/";
  make_dirs(inst_g.dest);
  inst_copy_disks();
  char caption[256];
  GetWindowText(dlg, caption, sizeof caption);
  EXPECT_STREQ(caption, "Installation of ZELMORANT-ZAV.");
  DestroyWindow(dlg);
}

TEST_F(InstallerTest, AnotherPrefixRegistersInTheUsersDataDirectory) {
  // The prefix exists beforehand, so no creation question is asked.
  make_dirs(root + "/opt/zav");
  enter(root + "/opt/zav");
  EXPECT_EQ(run(), 0);
  std::string data = home + "/.local/share";
  for (const char *f : {"applications/zelmorant-zav.desktop", "mime/packages/zelmorant-zav.xml",
                        "icons/hicolor/32x32/apps/zelmorant-zav.png"}) {
    SCOPED_TRACE(f);
    // The entry is rewritten before registration copies it, so both copies name the program under
    // the prefix.
    EXPECT_EQ(read_file(data + "/" + f), read_file(root + "/opt/zav/share/" + f));
    // Files placed outside the prefix are listed in the prefix's own manifest, which is what the
    // uninstaller works from.
    EXPECT_TRUE(manifest_of(root + "/opt/zav").count(data + "/" + f));
  }
  EXPECT_NE(read_file(data + "/applications/zelmorant-zav.desktop")
                .find("Exec=" + root + "/opt/zav/bin/zelmorant-zav %F"),
            std::string::npos);
}

TEST_F(InstallerTest, AFullDiskStopsWithTheFileAndItsErrorAndLosesNothing) {
  std::string dest = root + "/dest";
  make_dirs(dest + "/bin");
  write_file(dest + "/bin/zelmorant-zav", "the working program", 0755);
  write_file(dest + "/unrelated", "stays");
  // The program takes three writes: the second fails.
  int writes = 0;
  inst_fault_hook = [&](const char *op, const std::string &path) {
    // The hook gets the target's path, not the temporary one. The counter moves only when
    // operation and path both match, so the fault strikes after the first 61440 bytes are written.
    return std::string(op) == "write" && path == dest + "/bin/zelmorant-zav" && ++writes == 2 ? ENOSPC : 0;
  };
  enter(dest);
  EXPECT_EQ(run(), 1);
  ASSERT_FALSE(pf_msgbox_log().empty());
  const pf_msgbox_record &box = pf_msgbox_log().back();
  // ENOSPC is 28 and goes into the low byte of the code, which leaves 0 for the high byte.
  EXPECT_EQ(box.text, dest + "/bin/zelmorant-zav: No space left on device\nInstallation failed (code 0, 28).");
  EXPECT_EQ(box.style, UINT(MB_ICONSTOP | MB_OK));
  EXPECT_EQ(box.caption, "");
  // The working program is intact, no temporary file is left, and the
  // manifest lists what was installed before the failure (nothing yet:
  // bin/ comes first).
  EXPECT_EQ(read_file(dest + "/bin/zelmorant-zav"), "the working program");
  EXPECT_EQ(read_file(dest + "/unrelated"), "stays");
  std::set<std::string> files;
  list_files(dest, "", &files);
  // Comparing the exact set of files shows a leftover temporary file whatever its suffix. The
  // manifest is there because it is opened before the first file is copied.
  EXPECT_EQ(files, (std::set<std::string>{"bin/zelmorant-zav", "share/zelmorant-zav/install_manifest.txt",
                                          "unrelated"}));
  EXPECT_TRUE(manifest_of(dest).empty());
}

TEST_F(InstallerTest, FailuresNameTheFileTheErrorAndTheCode) {
  std::string dest = root + "/dest";
  make_dirs(dest);
  // A later file fails: what came before is in place and listed.
  inst_fault_hook = [&](const char *op, const std::string &path) {
    return std::string(op) == "create" && path == dest + "/share/mime/packages/zelmorant-zav.xml" ? EACCES : 0;
  };
  enter(dest);
  EXPECT_EQ(run(), 1);
  EXPECT_EQ(pf_msgbox_log().back().text,
            dest + "/share/mime/packages/zelmorant-zav.xml: Permission denied\nInstallation failed (code 0, 13).");
  // Names are copied in sorted order, so applications and icons come before mime, and
  // share/zelmorant-zav is never reached.
  EXPECT_EQ(manifest_of(dest), (std::set<std::string>{dest + "/bin/zelmorant-zav",
                                                      dest + "/share/applications/zelmorant-zav.desktop",
                                                      dest + "/share/icons/hicolor/32x32/apps/zelmorant-zav.png"}));

  // A set without the program.
  unlink((set + "/bin/zelmorant-zav").c_str());
  inst_fault_hook = nullptr;
  pf_msgbox_log_clear();
  enter(dest);
  EXPECT_EQ(run(), 1);
  // The program is looked for before the manifest is opened or anything is copied, and the box
  // names the path in the set, not the destination.
  EXPECT_EQ(box_texts(), (std::vector<std::string>{set + "/bin/zelmorant-zav: No such file or directory\n"
                                                         "Installation failed (code 0, 2)."}));
}

TEST_F(InstallerTest, RejectedDestinationsKeepTheDialogOpen) {
  pf_drive_map(1, nullptr);  // A: is no drive here
  // The drive cannot be selected, the set and its bin can be entered but lie inside the set, and
  // the last path has an empty component.
  for (const std::string &d : {std::string("A:\\"), set, set + "/bin", std::string("a//b")}) enter(d);
  EXPECT_EQ(run(), 0);  // each rejected, then Escape
  // Exactly four boxes also means that none of these paths led to a creation question.
  EXPECT_EQ(box_texts(), std::vector<std::string>(4, "Invalid directory, reenter."));
  for (const pf_msgbox_record &b : pf_msgbox_log()) EXPECT_EQ(b.style, UINT(MB_ICONEXCLAMATION | MB_OK));
}

TEST_F(InstallerTest, ReinstallingMergesTheManifestAndKeepsOtherFiles) {
  std::string dest = root + "/dest";
  make_dirs(dest);
  enter(dest);
  ASSERT_EQ(run(), 0);
  write_file(dest + "/share/zelmorant-zav/notes.txt", "the user's");
  // Stands for a file listed by an earlier installation. The stream closes at the end of the
  // statement, so the line is on disk when the manifest is read next.
  std::ofstream(dest + "/share/zelmorant-zav/install_manifest.txt", std::ios::app) << dest << "/old-file\n";
  std::set<std::string> before = manifest_of(dest);
  steps.clear();
  enter(dest);
  ASSERT_EQ(run(), 0);
  EXPECT_EQ(read_file(dest + "/share/zelmorant-zav/notes.txt"), "the user's");
  // Paths read from the existing manifest are not appended again, and old-file stays listed
  // although the set does not contain it.
  EXPECT_EQ(manifest_of(dest), before);
}

TEST_F(InstallerTest, ExecPathsAreQuotedByTheDesktopEntryRules) {
  // exec is the text as it stands in the entry. In "/opt/$x/zav" the quoting turns $ into \$ and
  // the entry's own escape doubles that backslash; a backslash in the path becomes two and then
  // four. A '%' is doubled but calls for no quotes.
  struct row {
    const char *path, *exec;
  } rows[] = {
      {"/usr/bin/zelmorant-zav", "/usr/bin/zelmorant-zav"},
      {"/opt/my apps/zav", "\"/opt/my apps/zav\""},
      {"/opt/$x/zav", "\"/opt/\\\\$x/zav\""},
      {"/opt/100%/zav", "/opt/100%%/zav"},
      {"/opt/a\"b/zav", "\"/opt/a\\\\\"b/zav\""},
      {"/opt/a\\b/zav", "\"/opt/a\\\\\\\\b/zav\""},
  };
  for (const row &r : rows) EXPECT_EQ(inst_desktop_exec_path(r.path), r.exec) << r.path;

  // What a desktop makes of it: gio launches the entry, the script writes
  // its own path and its argument. (GLib looks the program up before it
  // expands "%%", so a '%' in the path is left to the table above.)
  if (zav_test::run_command("gio help launch >/dev/null", "/dev/null") != 0) GTEST_SKIP() << "no gio launch";
  // A space, a dollar sign, double quotes and a backslash in one name take the quoting and both
  // escapes through a real launcher.
  std::string dir = root + "/odd $dir \"q\" \\b";
  make_dirs(dir);
  std::string script = dir + "/prog";
  std::string out = root + "/out.txt";
  write_file(script, "#!/bin/sh\nprintf '%s|%s\\n' \"$0\" \"$1\" > '" + out + "'\n", 0755);
  write_file(root + "/t.desktop", "[Desktop Entry]\nType=Application\nName=t\nExec=" +
                                      inst_desktop_exec_path(script) + " %F\n");
  // The odd path stands only inside the entry, so the shell that runs this command never has to
  // quote it. m.zav need not exist, since the script just prints its name.
  ASSERT_EQ(zav_test::run_command("gio launch '" + root + "/t.desktop' '" + root + "/m.zav'", "/dev/null"), 0);
  // gio can return before the script has written its output, so the file is polled for up to 5
  // seconds, 50 times 0.1.
  for (int i = 0; i < 50 && read_file(out).empty(); ++i) usleep(100000);
  EXPECT_EQ(read_file(out), script + "|" + root + "/m.zav\n");
}

}  // namespace
