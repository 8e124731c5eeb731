// The journal's hot keys through the file dialog, typed as a user types
// them into a document window: Ctrl+K Ctrl+W Ctrl+J arm them, Ctrl+P asks
// for a journal in Open File and replays it, Ctrl+R asks for a new one in
// Save As (proposing "record.TXT") and records until Ctrl+R again.
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "framework/hotkey.h"
#include "framework/journal.h"
#include "framework/tests/dialogs/dlg_fixture.h"

using namespace dlg_test;

namespace {

std::string read_all(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class JournalKeysTest : public DialogTest {
 protected:
  void SetUp() override {
    DialogTest::SetUp();
    char tmpl[] = "/tmp/zav_jkeys_XXXXXX";
    ASSERT_TRUE(mkdtemp(tmpl));
    dir_ = tmpl;
    ASSERT_TRUE(getcwd(old_cwd_, sizeof old_cwd_));
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    jnl_register_hotkeys();
    desktop();
    doc_ = document("doc");
    // The document relays keystrokes to the hot keys, as the desktop does.
    rec().hook = [](HWND, fm_message *m) -> int16_t {
      return m->code == FM_CAR || m->code == FM_CTRL ? hotkey_feed(m) : 0;
    };
  }
  void TearDown() override {
    journal_stop_recording();
    rec().hook = nullptr;
    EXPECT_EQ(chdir(old_cwd_), 0);
    std::system(("rm -rf " + dir_).c_str());
    DialogTest::TearDown();
  }
  // Ctrl+ each letter, typed into the document.
  void ctrl(const char *letters, bool shift = false) {
    SetFocus(doc_);
    pf_harness_pump();
    pf_harness_key_down(VK_CONTROL);
    for (const char *c = letters; *c; ++c) {
      bool up = shift && c[1] == 0;  // Shift only with the last key
      if (up) pf_harness_key_down(VK_SHIFT);
      pf_harness_key(*c);
      if (up) pf_harness_key_up(VK_SHIFT);
    }
    pf_harness_key_up(VK_CONTROL);
    pf_harness_pump();
  }
  std::string dialog_caption() {
    char buf[80] = {};
    GetWindowText(GetActiveWindow(), buf, sizeof buf);
    return buf;
  }
  std::string field_text() {
    char buf[300] = {};
    GetWindowText(GetFocus(), buf, sizeof buf);
    return buf;
  }

  std::string dir_;
  char old_cwd_[PATH_MAX] = {};
  HWND doc_ = 0;
};

TEST_F(JournalKeysTest, CtrlPReplaysTheFileChosenInOpenFile) {
  { std::ofstream(dir_ + "/t.txt") << "PRINT hello\n"; }
  std::string caption;
  on_idle({[&] {
    caption = dialog_caption();
    pf_harness_type("t.txt");
    pf_harness_key(VK_RETURN);
  }});
  ctrl("KWJP");
  EXPECT_FALSE(stuck_);
  EXPECT_EQ(caption, "Open File");
  EXPECT_EQ(read_all(dir_ + "/ziz_uva.txt"), "\nhello \n");
  EXPECT_EQ(fw_journal_replaying, 0);
}

TEST_F(JournalKeysTest, CtrlRRecordsIntoTheFileNamedInSaveAs) {
  std::string proposed;
  on_idle({[&] {
    proposed = field_text();
    pf_harness_key(VK_RETURN);
  }});
  ctrl("KWJR");
  EXPECT_FALSE(stuck_);
  EXPECT_EQ(proposed, "record.TXT");
  ASSERT_EQ(journal_recording(), 1);
  ctrl("KWJR");  // the key that stops is itself recorded
  EXPECT_EQ(journal_recording(), 0);
  std::string j = read_all(dir_ + "/record.TXT");
  EXPECT_EQ(j.rfind("GH W 0\n", 0), 0u) << j;
  EXPECT_NE(j.find("FM "), std::string::npos) << j;
}

TEST_F(JournalKeysTest, CancelledChoicesDoNothing) {
  on_idle({[&] { pf_harness_key(VK_ESCAPE); }});
  ctrl("KWJP");
  EXPECT_FALSE(stuck_);
  on_idle({[&] { pf_harness_key(VK_ESCAPE); }});
  ctrl("KWJR");
  EXPECT_FALSE(stuck_);
  EXPECT_EQ(journal_recording(), 0);
  EXPECT_FALSE(std::ifstream(dir_ + "/ziz_uva.txt").good());
  EXPECT_FALSE(std::ifstream(dir_ + "/record.TXT").good());
}

// Space pauses until a second Space; the time the pause took does not
// count in a timed recording.
TEST_F(JournalKeysTest, SpacePausesAndThePauseDoesNotCount) {
  on_idle({[&] { pf_harness_key(VK_RETURN); }});
  ctrl("KWJR", true);  // Ctrl+Shift+R: a timed recording
  ASSERT_EQ(journal_recording(), 1);
  int16_t paused_inside = 0;
  on_idle({[&] {
    paused_inside = jnl_paused();
    pf_harness_advance(5000);
    pf_harness_key(VK_SPACE);
  }});
  SetFocus(doc_);
  pf_harness_key(VK_SPACE);
  pf_harness_pump();
  EXPECT_FALSE(stuck_);
  EXPECT_EQ(paused_inside, 1);
  EXPECT_EQ(jnl_paused(), 0);
  pf_harness_advance(1000);
  pf_harness_click_client(doc_, 20, 20);
  pf_harness_pump();
  ctrl("KWJR", true);
  EXPECT_EQ(journal_recording(), 0);
  std::string j = read_all(dir_ + "/record.TXT");
  // The click's record: "FM 23 $0", its time, its fields.
  size_t click = j.find("FM 23 $0 ");
  ASSERT_NE(click, std::string::npos) << j;
  EXPECT_EQ(j.substr(click + 9, 2), "1 ") << j;  // one second, the pause left out
}

}  // namespace
