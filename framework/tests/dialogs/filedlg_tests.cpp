// The file dialog in a temporary tree of long mixed-case names, with a
// hidden file and directory, a FIFO, a name code page 1252 cannot write, a
// link to a directory and a file the fault hook makes read-only: what the
// lists show, what typed texts and list clicks do, the questions and
// refusals, Cancel, and the journal's replay and recording.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/env.h"
#include "base/fic.h"
#include "framework/fw_filedlg.h"
#include "framework/fw_item.h"
#include "framework/jnl.h"
#include "framework/tests/dialogs/dlg_fixture.h"

using namespace dlg_test;
namespace fs = std::filesystem;

namespace {

using names = std::vector<std::string>;

// Runs the Open and Save As dialogs against a real directory tree and checks what they display,
// ask and return. Each test first registers its steps with on_idle and then calls the dialog,
// which returns only when it has ended; the steps run inside its modal loop, one per idle, so the
// effect of injected input is read in the following step. Results are collected in local variables
// and mostly compared after the dialog has closed. The tree, the current directory, the drive map,
// the fault hook and the journal hooks are shared state that the fixture sets up and puts back.
std::string g_locked;  // the path the fault hook refuses to open for writing

// Compares the whole path, so only opens of that one file fail; the other files behave as on disk.
int locked_file(fic_call call, const char *path) {
  return call == fic_call::open && g_locked == path ? EACCES : 0;
}

class FileDialogTest : public DialogTest {
 protected:
  std::string root;  // the tree (ASCII, so its 1252 and UTF-8 forms agree)
  fs::path saved_cwd;

  void SetUp() override {
    DialogTest::SetUp();
    saved_cwd = fs::current_path();
    root = std::string(pf_temp_dir()) + "/fd";
    // A run that broke off may have left its tree, and extra files would change the expected
    // lists.
    fs::remove_all(root);
    for (const char *d : {"Sub Dir", ".cache"}) fs::create_directories(root + "/" + d);
    for (const char *f : {"notes.txt", "A.TXT", "Quarterly Review Minutes 2026.txt",
                          "Project Plan.ZAV", "locked.ZAV", "README", ".secret.txt",
                          "Sub Dir/inner.txt"})
      std::ofstream(root + "/" + f) << "x";
    std::ofstream(root + "/snow\xE2\x98\x83.txt") << "x";
    ::mkfifo((root + "/queue.txt").c_str(), 0600);
    fs::create_symlink(root + "/Sub Dir", root + "/Link To Sub");
    g_locked = root + "/locked.ZAV";
    fic_set_fault_hook(locked_file);
    _chdir(root.c_str());
    env_linebreak_init();
    desktop();
  }
  // The hooks and journal flags are global and would leak into the next test. Drive numbers count
  // from 1 for A, so 3 selects C, and all 26 mappings are dropped. The process has to leave the
  // tree before remove_all deletes it.
  void TearDown() override {
    fic_set_fault_hook(nullptr);
    fw_journal_replaying = 0;
    fw_journal_recording = 0;
    jnl_read_file_choice = nullptr;
    jnl_write_file_choice = nullptr;
    DialogTest::TearDown();
    _chdrive(3);
    for (int d = 1; d <= 26; ++d) pf_drive_map(d, nullptr);
    fs::current_path(saved_cwd);
    fs::remove_all(root);
  }

  static HWND active() { return GetActiveWindow(); }
  // Tells which window is up: 80 is Open File, 81 is Save As and 50 is the message box. A window
  // without a framework record gives 0.
  static int16_t template_of(HWND w) {
    mm_handle r = fw_find_record(w);
    if (!r) return 0;
    fw_record_lock l(r);
    return l->template_id;
  }
  static names items(int16_t id) {
    HWND list = GetDlgItem(active(), id);
    names out;
    char buf[300];
    for (LRESULT i = 0, n = SendMessage(list, LB_GETCOUNT, 0, 0); i < n; ++i) {
      SendMessage(list, LB_GETTEXT, WPARAM(i), LPARAM(buf));
      out.push_back(buf);
    }
    return out;
  }
  // The directory item 4 shows: the path, or its end after "...".
  static bool shows(const std::string &shown, const std::string &path) {
    // For the path /tmp/fd/Sub Dir, the text ".../Sub Dir" fits, because its tail "/Sub Dir" ends
    // the path. A bare "..." is refused, since its empty tail would fit any path, and the tail
    // must be shorter than the path, so that the dots stand for something.
    if (shown == path) return true;
    if (shown.size() < 4 || shown.compare(0, 3, "...") != 0) return false;
    std::string tail = shown.substr(3);
    return path.size() > tail.size() && path.compare(path.size() - tail.size(), tail.size(), tail) == 0;
  }
  static bool has(const names &n, const std::string &s) {
    return std::find(n.begin(), n.end(), s) != n.end();
  }
  static std::string text_of(int16_t id) {
    char buf[600] = {};
    GetWindowText(GetDlgItem(active(), id), buf, sizeof buf);
    return buf;
  }
  // Puts the text into the File field and presses Enter (the default button).
  static void enter(const std::string &text) {
    // The text replaces what the field held, and the key is only injected here; its outcome is
    // seen in the next step.
    SetWindowText(GetDlgItem(active(), 3), text.c_str());
    pf_harness_key(VK_RETURN);
  }
  // The text of the message box that is up, "" when the active window is
  // not the box.
  static std::string box_text() {
    HWND box = active();
    if (template_of(box) != 50) return "";
    fw_message_box_block *b = nullptr;
    fw_get_user_data(box, 0, sizeof b, &b);
    return b ? b->text : "";
  }
  static void click_item(int16_t id) {
    RECT r{};
    GetWindowRect(GetDlgItem(active(), id), &r);
    pf_harness_click((r.left + r.right) / 2, (r.top + r.bottom) / 2);
  }
  // Clicks (twice for a double click) the list item with that text.
  static void click_entry(int16_t id, const std::string &text, bool twice) {
    // The entry is scrolled to the top first, so that its rectangle is in view when it is clicked.
    // A missing entry fails the assertion, which leaves this helper but not the test.
    HWND list = GetDlgItem(active(), id);
    LRESULT i = SendMessage(list, LB_FINDSTRINGEXACT, WPARAM(-1), LPARAM(text.c_str()));
    ASSERT_NE(i, LB_ERR) << text << " in " << ::testing::PrintToString(items(id));
    SendMessage(list, LB_SETTOPINDEX, WPARAM(i), 0);
    RECT r{};
    SendMessage(list, LB_GETITEMRECT, WPARAM(i), LPARAM(&r));
    POINT p{r.left + 5, (r.top + r.bottom) / 2};
    ClientToScreen(list, &p);
    pf_harness_advance(1000);  // not taken as the second click of an earlier one
    pf_harness_click(p.x, p.y);
    if (twice) pf_harness_click(p.x, p.y);
  }

  // What item 4 shows when Open File opens (then cancelled).
  std::string directory_shown() {
    std::string shown;
    on_idle({[&] {
      shown = text_of(4);
      pf_harness_key(VK_ESCAPE);
    }});
    fic_ref f = nullptr;
    open_txt(&f);
    return shown;
  }

  // Returns 1 when a file was chosen and 0 on Cancel. The extension block stays the caller's, so
  // it is freed here after the dialog, as in save_zav.
  int16_t open_txt(fic_ref *out) {
    mm_handle ext = ext_handle("TXT");
    int16_t r = filedlg_open_prefix(out, "", 1, &ext);
    fic_ext_free(ext);
    return r;
  }
  int16_t save_zav(fic_ref *out, const char *name = nullptr) {
    mm_handle ext = ext_handle("ZAV");
    int16_t r = filedlg_save_as(out, "", name, ext);
    fic_ext_free(ext);
    return r;
  }
  static mm_handle ext_handle(const char *text) {
    // Room for three characters and the terminator; longer texts are cut.
    mm_handle h = mm_alloc(1, 4);
    char *p = static_cast<char *>(*mm_lock(h, 0));
    size_t n = std::min<size_t>(std::strlen(text), 3);
    std::memcpy(p, text, n);
    p[n] = 0;
    mm_unlock(h, 1);
    return h;
  }
  static std::string path_of(fic_ref *f) {
    char buf[PATH_MAX];
    fic_path_copy(f, buf, sizeof buf, 1);
    return buf;
  }
};

// The first step reads the lists for the initial *.TXT and then types another pattern; the second
// reads them again. locked.ZAV is listed although it cannot be opened, as the hook affects only
// opens. README appears in neither file list because it matches neither pattern.
TEST_F(FileDialogTest, ListsShowDirectoriesDrivesAndTheFilesOfTheFilter) {
  names dirs, files, typed_files;
  std::string field, shown, caption, typed_field;
  on_idle({[&] {
             dirs = items(5);
             files = items(6);
             field = text_of(3);
             shown = text_of(4);
             char cap[64] = {};
             GetWindowText(active(), cap, sizeof cap);
             caption = cap;
             // Typed key by key, as a user types it.
             SetFocus(GetDlgItem(active(), 3));
             SetWindowText(GetDlgItem(active(), 3), "");
             pf_harness_type("*.ZAV");
             pf_harness_key(VK_RETURN);
           },
           [&] {
             typed_files = items(6);
             typed_field = text_of(3);
             pf_harness_key(VK_ESCAPE);
           }});
  fic_ref f = nullptr;
  EXPECT_EQ(open_txt(&f), 0);
  EXPECT_FALSE(stuck_);
  EXPECT_EQ(caption, "Open File");
  EXPECT_EQ(field, "*.TXT");
  EXPECT_TRUE(shows(shown, root)) << shown;
  // Drives, "..", directories and links to them; no "." and no hidden
  // directory. Files matching without case; no hidden file, no FIFO, no
  // name that 1252 cannot write.
  EXPECT_EQ(dirs, (names{"..", "[-C-]", "Link To Sub", "Sub Dir"}));
  EXPECT_EQ(files, (names{"A.TXT", "notes.txt", "Quarterly Review Minutes 2026.txt"}));
  EXPECT_EQ(typed_field, "*.ZAV");
  EXPECT_EQ(typed_files, (names{"locked.ZAV", "Project Plan.ZAV"}));
  EXPECT_EQ(f, nullptr);
}

// Typing "C:" goes to the directory remembered for C, here "/". A single click on [-D-] does not
// change the drive yet: it writes "D:*.TXT" into the field, and the Enter in the following step
// makes D current.
TEST_F(FileDialogTest, DrivesAreEnteredByTypingOrByTheirEntry) {
  // D: is the tree, C: remembers the root as its directory.
  pf_drive_map(4, root.c_str());
  ASSERT_EQ(_chdrive(4), 0);
  ASSERT_EQ(_chdir("C:\\"), 0);
  names dirs;
  std::string shown, field;
  on_idle({[&] { enter("C:"); },
           [&] {
             shown = text_of(4);
             dirs = items(5);
             click_entry(5, "[-D-]", false);
           },
           [&] {
             field = text_of(3);
             pf_harness_key(VK_RETURN);
           },
           [&] {
             EXPECT_TRUE(shows(text_of(4), root)) << text_of(4);
             EXPECT_EQ(_getdrive(), 4);
             // A drive that is not mapped: nothing happens, no message.
             enter("Q:");
           },
           [&] {
             EXPECT_EQ(box_text(), "");
             EXPECT_TRUE(shows(text_of(4), root)) << text_of(4);
             EXPECT_EQ(text_of(3), "Q:");
             pf_harness_key(VK_ESCAPE);
           }});
  fic_ref f = nullptr;
  EXPECT_EQ(open_txt(&f), 0);
  EXPECT_FALSE(stuck_);
  EXPECT_EQ(shown, "/");
  EXPECT_TRUE(has(dirs, "[-C-]"));
  EXPECT_TRUE(has(dirs, "[-D-]"));
  EXPECT_FALSE(has(dirs, ".."));  // the root has none
  EXPECT_EQ(field, "D:*.TXT");
}

TEST_F(FileDialogTest, DirectoriesAreEnteredByNameByEntryAndByDoubleClick) {
  std::string after_typed, after_entry, field_after_entry, after_double;
  names inner_files;
  on_idle({[&] { enter("Sub Dir"); },
           [&] {
             after_typed = text_of(4);
             inner_files = items(6);
             EXPECT_EQ(text_of(3), "*.TXT");
             click_entry(5, "..", false);
           },
           [&] {
             field_after_entry = text_of(3);
             pf_harness_key(VK_RETURN);
           },
           [&] {
             after_entry = text_of(4);
             click_entry(5, "Link To Sub", true);
           },
           [&] {
             after_double = text_of(4);
             // A double-clicked file is chosen.
             click_entry(6, "inner.txt", true);
           }});
  fic_ref f = nullptr;
  EXPECT_EQ(open_txt(&f), 1);
  EXPECT_FALSE(stuck_);
  EXPECT_TRUE(shows(after_typed, root + "/Sub Dir")) << after_typed;
  EXPECT_EQ(inner_files, (names{"inner.txt"}));
  EXPECT_EQ(field_after_entry, "../*.TXT");
  EXPECT_TRUE(shows(after_entry, root)) << after_entry;
  // A link is entered: the directory shown is the one it leads to.
  EXPECT_TRUE(shows(after_double, root + "/Sub Dir")) << after_double;
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(path_of(&f), root + "/Sub Dir/inner.txt");
  fic_free(&f);
}

// Typed names in Save As with the extension ZAV: the default extension
// goes only to names without '.', case is kept, an existing file is
// replaced only after Yes.
TEST_F(FileDialogTest, SaveAsTakesTypedNamesAsTyped) {
  // "Project Plan" has no dot, becomes Project Plan.ZAV, and that file exists, so the question
  // comes first. "notes.v2" has a dot and stays as it is. In "README." the final dot keeps ZAV
  // away and is itself dropped, which leads to the existing README. Leading blanks and "./"
  // disappear from the last case, its colon stays.
  struct kase {
    const char *typed;
    const char *question;  // STRING 82 expected first, null for none
    const char *chosen;
  } cases[] = {
      {"Budget 2027", nullptr, "Budget 2027.ZAV"},
      {"notes.v2", nullptr, "notes.v2"},
      {"Project Plan", "Replace existing Project Plan.ZAV?", "Project Plan.ZAV"},
      {"README.", "Replace existing README?", "README"},
      {"Sub Dir/Deep Name", nullptr, "Sub Dir/Deep Name.ZAV"},
      {"  ./x:colon", nullptr, "x:colon.ZAV"},
  };
  for (const kase &k : cases) {
    // Each case starts in the root, whatever directory the one before left current.
    _chdir(root.c_str());
    std::string question;
    std::vector<std::function<void()>> steps{[&] { enter(k.typed); }};
    // The second step exists only where a question is due. An unexpected box finds no step left,
    // is closed by on_idle and shows up as stuck_.
    if (k.question) {
      steps.push_back([&] {
        question = box_text();
        pf_harness_key(VK_RETURN);  // Yes is the default
      });
    }
    on_idle(steps);
    fic_ref f = nullptr;
    EXPECT_EQ(save_zav(&f), 1) << k.typed;
    EXPECT_FALSE(stuck_) << k.typed;
    EXPECT_EQ(question, k.question ? k.question : "") << k.typed;
    ASSERT_NE(f, nullptr) << k.typed;
    EXPECT_EQ(path_of(&f), root + "/" + k.chosen) << k.typed;
    fic_free(&f);
  }
}

// After No the field holds the pattern *.ZAV again, not the refused name. Typing the full name
// then asks a second time, and the last step answers Yes with Enter.
TEST_F(FileDialogTest, NoToTheReplaceQuestionKeepsTheDialog) {
  std::string question, field_after_no;
  on_idle({[&] { enter("Project Plan"); },
           [&] {
             question = box_text();
             click_item(4);  // No
           },
           [&] {
             EXPECT_EQ(template_of(active()), 81);
             field_after_no = text_of(3);
             enter("Project Plan.ZAV");
           },
           [&] { pf_harness_key(VK_RETURN); }});
  fic_ref f = nullptr;
  EXPECT_EQ(save_zav(&f), 1);
  EXPECT_FALSE(stuck_);
  EXPECT_EQ(question, "Replace existing Project Plan.ZAV?");
  EXPECT_EQ(field_after_no, "*.ZAV");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(path_of(&f), root + "/Project Plan.ZAV");
  fic_free(&f);
}

// Texts that are refused with a message; the dialog stays open.
TEST_F(FileDialogTest, UnusableTextsAreRefusedAndTheDialogStays) {
  std::string accented(200, '\xE9');  // 200 characters, 400 bytes in UTF-8
  // The message depends on what is wrong: a missing directory makes the text invalid, while a
  // missing file in an existing directory is "not found". "locked" first gets its extension, and
  // the open of locked.ZAV is then refused by the hook. Each case needs three steps: type, read
  // and close the box, then see that the dialog is still up and cancel it.
  struct kase {
    bool save;
    std::string typed;
    std::string message;
  } cases[] = {
      {false, "bad\x01name", "bad\x01name is not a valid filename."},
      {false, "queue.txt", "queue.txt is not a valid filename."},   // a FIFO
      {true, "queue.txt.", "queue.txt. is not a valid filename."},  // the FIFO again
      {false, "nowhere/x.txt", "nowhere/x.txt is not a valid filename."},
      {true, accented, accented + " is not a valid filename."},
      {false, "ghost.txt", "ghost.txt not found."},
      {true, "locked", "locked.ZAV is write-protected or is used by another process, or the "
                       "disk is write-protected."},
  };
  for (const kase &k : cases) {
    _chdir(root.c_str());
    std::string message;
    int16_t still = 0;
    on_idle({[&] { enter(k.typed); },
             [&] {
               message = box_text();
               pf_harness_key(VK_RETURN);
             },
             [&] {
               still = template_of(active());
               pf_harness_key(VK_ESCAPE);
             }});
    fic_ref f = nullptr;
    int16_t r = k.save ? save_zav(&f) : open_txt(&f);
    EXPECT_EQ(r, 0) << k.typed;
    EXPECT_FALSE(stuck_) << k.typed;
    EXPECT_EQ(message, k.message) << k.typed;
    EXPECT_EQ(still, k.save ? 81 : 80) << k.typed;
    EXPECT_EQ(f, nullptr);
  }
}

TEST_F(FileDialogTest, CancelEscapeAndClosingLeaveTheVariableUntouched) {
  // Only the handle's identity matters: after each way of leaving, f must still be this same
  // reference, neither freed nor replaced.
  fic_ref sentinel = fic_new("/kept");
  for (int how = 0; how < 3; ++how) {
    on_idle({[&] {
      if (how == 0) click_item(2);
      if (how == 1) pf_harness_key(VK_ESCAPE);
      if (how == 2) PostMessage(active(), WM_CLOSE, 0, 0);
    }});
    fic_ref f = sentinel;
    EXPECT_EQ(open_txt(&f), 0) << how;
    EXPECT_FALSE(stuck_) << how;
    EXPECT_EQ(f, sentinel) << how;
  }
  EXPECT_EQ(fw_modal_depth, 0);
  fic_free(&sentinel);
}

// The default name has no dot, so the field shows it with .TXT added, and Enter accepts it
// unchanged. The title given replaces the standard caption, which open_txt gets by passing an
// empty one.
TEST_F(FileDialogTest, SaveAsShowsTheDefaultNameWithTheExtension) {
  std::string field, caption;
  on_idle({[&] {
    field = text_of(3);
    char cap[64] = {};
    GetWindowText(active(), cap, sizeof cap);
    caption = cap;
    pf_harness_key(VK_RETURN);
  }});
  mm_handle ext = ext_handle("TXT");
  fic_ref f = nullptr;
  EXPECT_EQ(filedlg_save_as(&f, "Start Recording", "Record of Tuesday", ext), 1);
  fic_ext_free(ext);
  EXPECT_EQ(field, "Record of Tuesday.TXT");
  EXPECT_EQ(caption, "Start Recording");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(path_of(&f), root + "/Record of Tuesday.TXT");
  fic_free(&f);
}

TEST_F(FileDialogTest, AStartingDirectoryThat1252CannotNameGivesWayToHome) {
  std::string odd = root + "/snow\xE2\x98\x83 dir";
  fs::create_directories(odd);
  // The plain call takes the UTF-8 bytes as they are; this name has no code page 1252 form.
  ASSERT_EQ(::chdir(odd.c_str()), 0);
  fs::create_directories(root + "/home");
  // Copied, because setenv may invalidate the pointer getenv returned.
  std::string saved_home = std::getenv("HOME") ? std::getenv("HOME") : "";
  setenv("HOME", (root + "/home").c_str(), 1);
  std::string shown = directory_shown();
  setenv("HOME", saved_home.c_str(), 1);
  EXPECT_TRUE(shows(shown, root + "/home")) << shown;
}

// The visible length depends on the dialog's layout, so the test fixes no width: it asks for
// leading dots, a tail that ends the real path and the last words of the name.
TEST_F(FileDialogTest, ALongDirectoryShowsItsEnd) {
  std::string deep = root + "/A directory with a rather long name/and another long level below it";
  fs::create_directories(deep);
  _chdir(deep.c_str());
  std::string shown = directory_shown();
  ASSERT_GT(shown.size(), 3u);
  EXPECT_EQ(shown.substr(0, 3), "...");
  std::string tail = shown.substr(3);
  EXPECT_EQ(deep.substr(deep.size() - tail.size()), tail);
  EXPECT_NE(tail.find("below it"), std::string::npos);
}

// While the journal replays no dialog is shown; while it records, the
// dialog's own messages are not recorded and its outcome is written.
TEST_F(FileDialogTest, TheJournalReplaysAndRecordsTheOutcome) {
  // Static because the hooks are plain function pointers: a lambda assigned to one cannot capture,
  // so it reaches only static data. The same holds for written below.
  static std::string replayed_path;
  replayed_path = root + "/notes.txt";
  jnl_read_file_choice = [](fic_ref *out) -> int16_t {
    *out = fic_new(replayed_path.c_str());
    return 1;
  };
  fw_journal_replaying = 1;
  int idles = 0;
  // A modal loop would call this handler, so a count of 0 shows that the outcome came from
  // jnl_read_file_choice without a window.
  pf_harness_on_idle([&] {
    ++idles;
    return false;
  });
  fic_ref f = nullptr;
  EXPECT_EQ(open_txt(&f), 1);
  EXPECT_EQ(idles, 0);
  EXPECT_EQ(fw_modal_depth, 0);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(path_of(&f), replayed_path);
  fic_free(&f);
  fw_journal_replaying = 0;

  static std::vector<std::string> written;
  written.clear();
  // Writes a null text as "-": choosing notes.txt gives "1 notes.txt TXT", and the cancelled Save
  // As gives "0 - -".
  jnl_write_file_choice = [](int16_t chosen, const char *name, const char *ext) {
    written.push_back(std::to_string(chosen) + " " + (name ? name : "-") + " " + (ext ? ext : "-"));
  };
  fw_journal_recording = 1;
  // -1 is neither flag value, so the later check for 0 proves that the step ran and saw recording
  // switched off; afterwards the flag must be 1 again.
  int16_t recording_inside = -1;
  on_idle({[&] {
    recording_inside = fw_journal_recording;
    enter("notes.txt");
  }});
  EXPECT_EQ(open_txt(&f), 1);
  fic_free(&f);
  on_idle({[&] { pf_harness_key(VK_ESCAPE); }});
  EXPECT_EQ(save_zav(&f), 0);
  EXPECT_EQ(recording_inside, 0);
  EXPECT_EQ(fw_journal_recording, 1);
  EXPECT_EQ(written, (std::vector<std::string>{"1 notes.txt TXT", "0 - -"}));
}

TEST(FileDialogNames, ValidNamesAndExtensionPatterns) {
  // Separators, control characters, the names "." and ".." and bytes that code page 1252 leaves
  // undefined, such as 0x81 and 0x9D, are invalid. The limit of 255 counts UTF-8 bytes: 128
  // accented letters take two each, which makes 256 and is too long.
  struct name_case {
    const char *text;
    int16_t valid;
  } names_[] = {
      {"LONGFILENAME.TXT", 1}, {"A.B.C", 1}, {".TXT", 1}, {"NAME.TEXT", 1},
      {"Project Plan.zav", 1}, {"caf\xE9", 1}, {"", 0}, {".", 0}, {"..", 0},
      {"a/b", 0}, {"a\\b", 0}, {"tab\there", 0}, {"del\x7F", 0}, {"c1\x81", 0},
      {"c1\x9D", 0},
  };
  for (const name_case &c : names_) EXPECT_EQ(filedlg_valid_name(c.text), c.valid) << c.text;
  std::string longest(255, 'n'), too_long(256, 'n'), accents(128, '\xE9');
  EXPECT_EQ(filedlg_valid_name(longest.c_str()), 1);
  EXPECT_EQ(filedlg_valid_name(too_long.c_str()), 0);
  EXPECT_EQ(filedlg_valid_name(accents.c_str()), 0);  // 256 bytes in UTF-8

  // The pattern is the common start of the extensions, of which three characters count, with "*"
  // added where they differ. ZAV and ZAP share "ZA", giving "ZA*"; TX and TXT give "TX*"; TXT and
  // DOC share nothing, which leaves "*".
  struct pattern_case {
    std::vector<const char *> exts;
    const char *pattern;
  } patterns[] = {
      {{}, "*"},
      {{"TXT"}, "TXT"},
      {{"ZAV", "ZAP"}, "ZA*"},
      {{"ZAV", "ZIP"}, "Z*"},
      {{"TXT", "TXT"}, "TXT"},
      {{"TX", "TXT"}, "TX*"},
      {{"TXT", "DOC", "TXT"}, "*"},
      {{"LONGER"}, "LON"},
  };
  for (const pattern_case &c : patterns) {
    char out[5] = {};
    filedlg_pattern(out, int16_t(c.exts.size()), c.exts.data());
    EXPECT_STREQ(out, c.pattern);
  }
}

// The extra files fill the list for the picture. The image goes to the start directory, outside
// the tree, so it survives TearDown.
TEST_F(FileDialogTest, SaveAsScreenshot) {
  for (const char *f : {"Annual Report Draft.ZAV", "Data Flow Overview.ZAV", "mixedCase Model.zav"})
    std::ofstream(root + "/" + f) << "x";
  std::string png = png_path("filedlg_save_as");
  on_idle({[&] {
    // Handles pending messages first, so that the picture shows the painted dialog.
    pf_harness_pump();
    EXPECT_TRUE(pf_harness_save_screen_png(png.c_str()));
    pf_harness_key(VK_ESCAPE);
  }});
  fic_ref f = nullptr;
  save_zav(&f, "Customer Orders");
  EXPECT_TRUE(fs::exists(png));
}

}  // namespace
