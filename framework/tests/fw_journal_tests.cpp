// Tests of the journal's recording and its replay: a session of messages
// sent as the message loop sends them is written as the golden journal
// (typing and moves collapsed, list selections as runs, an emptied
// selection, a password never written, an empty text as "", modal marks,
// box answers, thinned mouse records), and replaying that journal sends
// the same messages and leaves the same control texts.
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/fic.h"
#include "base/prn.h"
#include "framework/fw_item.h"
#include "framework/fw_list.h"
#include "framework/jnl.h"
#include "framework/wndproc.h"
#include "framework/hotkey.h"
#include "framework/journal.h"
#include "framework/script.h"
#include "framework/tests/fw_fixture.h"
#include "platform/user_dialog.h"
#include "testsupport/test_util.h"

using namespace fw_test;

namespace {

class Journal : public FwTest {
 protected:
  void SetUp() override {
    FwTest::SetUp();
    char tmpl[] = "/tmp/zav_journal_XXXXXX";
    ASSERT_TRUE(mkdtemp(tmpl));
    dir_ = tmpl;
    ASSERT_TRUE(getcwd(old_cwd_, sizeof old_cwd_));
    ASSERT_EQ(chdir(dir_.c_str()), 0);
  }
  void TearDown() override {
    journal_stop_recording();
    journal_trace_set(0, nullptr);
    EXPECT_EQ(chdir(old_cwd_), 0);
    std::system(("rm -rf " + dir_).c_str());
    FwTest::TearDown();
  }
  void make_dialog() {
    dlg_ = window("dlg", FW_KIND_DIALOG);
    child("Edit", WS_CHILD | WS_VISIBLE, 3);
    child("Button", WS_CHILD | WS_VISIBLE | BS_AUTOCHECKBOX, 4);
    HWND list = child("ListBox", WS_CHILD | WS_VISIBLE | LBS_MULTIPLESEL, 5);
    for (int i = 0; i < 9; ++i) SendMessage(list, LB_ADDSTRING, 0, LPARAM("item"));
    child("Edit", WS_CHILD | WS_VISIBLE | ES_PASSWORD, 6);
    doc_ = window("doc", FW_KIND_DOCUMENT);
  }
  HWND child(const char *cls, DWORD style, int id) {
    return CreateWindow(cls, "", style, 0, 20 * id, 80, 18, dlg_, HMENU(intptr_t(id)), 1, nullptr);
  }
  // Sends as the message loop does (depth 1).
  void send(HWND w, fm_message m) { fw_send(w, &m); }
  fm_message action(int16_t id) {
    fm_message m = fm_make(FM_ACTION);
    m.action.action = id;
    return m;
  }
  fm_message select(int16_t item) {
    fm_message m = fm_make(FM_LISTE_SELECT);
    m.liste_select.item = item;
    return m;
  }
  fm_message move(int32_t x, int32_t y) {
    fm_message m = fm_make(FM_MOUSE_MOVE);
    m.mouse_move.point = geo_point{x, y};
    return m;
  }
  // The user's session, sent as the loop sends it.
  void session() {
    dlg_set_text(dlg_, 3, "a");
    send(dlg_, action(3));
    dlg_set_text(dlg_, 3, "ab c");
    send(dlg_, action(3));  // one record for the typing
    dlg_set_check(dlg_, 4, 1);
    send(dlg_, action(4));
    for (int i : {2, 3, 4, 7}) lst_select(dlg_, 5, i, 1);
    send(dlg_, select(5));
    lst_select(dlg_, 5, -1, 0);
    send(dlg_, select(5));
    dlg_set_text(dlg_, 6, "secret");
    send(dlg_, action(6));
    dlg_set_text(dlg_, 3, "");
    send(dlg_, action(3));
    send(doc_, move(10, 20));
    send(doc_, move(11, 21));
    send(doc_, move(30, 40));  // one record for the run of moves
    fm_message paint = fm_make(FM_ITEM_DESSINE);
    send(dlg_, paint);  // a paint message: not recorded
    // A message a handler sends while handling another is not recorded
    // (nested_sender).
    fm_message click = fm_make(FM_CLICK);
    click.click.point = geo_point{5, 6};
    send(doc_, click);
  }
  // The document's handler activates the dialog on a click.
  void nested_sender() {
    rec().hook = [this](HWND w, fm_message *m) {
      if (w == doc_ && m->code == FM_CLICK) {
        fm_message inner = fm_make(FM_ACTIVER);
        fw_send(dlg_, &inner);
      }
    };
  }
  std::string dir_;
  char old_cwd_[PATH_MAX] = {};
  HWND dlg_ = 0, doc_ = 0;
};

TEST_F(Journal, ASessionIsWrittenAsTheGoldenJournal) {
  make_dialog();
  nested_sender();
  std::string path = dir_ + "/j.txt";
  ASSERT_EQ(journal_start_recording(path.c_str(), 0), 1);
  session();
  // A modal part, a box answer and a tracking with its thinned records.
  jnl_modal_enter();
  send(dlg_, fm_make(FM_FERMER));
  jnl_modal_leave();
  jnl_write_answer(3);
  jnl_modal_enter();
  geo_point p{1, 1};
  jnl_write_mouse(0x44, &p);
  for (int i = 2; i <= 4; ++i) {
    p = geo_point{i, i};
    jnl_write_mouse(1, &p);
    jnl_write_mouse(2, &p);
  }
  fm_message scroll = fm_make(FM_SCROLL);
  send(doc_, scroll);  // an auto-scroll of the tracking
  jnl_write_mouse(-1, nullptr);
  p = geo_point{5, 5};
  jnl_write_mouse(1, &p);
  jnl_write_mouse(2, &p);
  jnl_write_mouse(0x24, &p);
  jnl_write_mouse(0x50, &p);
  jnl_modal_leave();
  journal_stop_recording();
  EXPECT_EQ(zav_test::read_file(path),
            "GH W 0\n"
            "FF 2 0\n"
            "FM 2 $0 3 \"ab c\"\n"
            "FM 2 $0 4 1\n"
            "FM 8 $0 5 2 4 , 7  .\n"
            "FM 8 $0 5 .\n"
            "FM 2 $0 6 \"\"\n"
            "FM 2 $0 3 \"\"\n"
            "FF 3 1\n"
            "FM 26 $1 30 40\n"
            "FM 23 $1 5 6 0\n"
            "DD\n"
            "FM 3 $0\n"
            "DF\n"
            "DA 3\n"
            "DD\n"
            "MM 68 1 1\n"
            "MM 1 2 2\n"
            "MM 2.\n"
            "MM 1 4 4\n"
            "MM 2.\n"
            "FM 22 $1 0 0 0\n"
            "MM 1 5 5\n"
            "MM 2.\n"
            "MM 36.\n"
            "MM 80.\n"
            "DF\n");
}

TEST_F(Journal, ReplayingTheJournalSendsTheSameMessages) {
  make_dialog();
  nested_sender();
  std::string path = dir_ + "/j.txt";
  ASSERT_EQ(journal_start_recording(path.c_str(), 0), 1);
  session();
  journal_stop_recording();
  take_log();
  char text[40];
  dlg_get_text(dlg_, 3, text, sizeof text);
  std::string edit_after = text;
  // Back to the start, then replay.
  dlg_set_text(dlg_, 3, "other");
  dlg_set_check(dlg_, 4, 0);
  lst_select(dlg_, 5, 1, 1);
  take_log();
  EXPECT_EQ(journal_replay(path.c_str(), 0), 0);
  // The messages of the session as written: the typing and the moves
  // once each, no paint, the nested FM_ACTIVER sent again by the handler.
  EXPECT_EQ(take_log(), (log_t{"dlg:FM_ACTION", "dlg:FM_ACTION", "dlg:FM_LISTE_SELECT",
                               "dlg:FM_LISTE_SELECT", "dlg:FM_ACTION", "dlg:FM_ACTION",
                               "doc:FM_MOUSE_MOVE", "doc:FM_CLICK", "dlg:FM_ACTIVER"}));
  dlg_get_text(dlg_, 3, text, sizeof text);
  EXPECT_EQ(text, edit_after);
  int16_t check = 0;
  dlg_get_check(dlg_, 4, &check);
  EXPECT_EQ(check, 1);
  int32_t selected = 0;
  lst_get_selected_count(dlg_, 5, &selected);
  EXPECT_EQ(selected, 0);
  std::string report = zav_test::read_file(dir_ + "/ziz_uva.txt");
  EXPECT_EQ(report, "\n");
}

// A list row dropped within its own window names no window (hf 0): it is
// written 0 and replays as no window; a drop onto another window names it.
TEST_F(Journal, ListDropsWithinTheirWindowAndOntoAnotherReplayAsRecorded) {
  make_dialog();
  auto drop = [](int16_t item, uint32_t a, HWND onto) {
    fm_message m = fm_make(FM_LISTE_DEPL_FIN);
    m.liste_depl_fin.item = item;
    m.liste_depl_fin.elem = 2;
    m.liste_depl_fin.a = a;
    m.liste_depl_fin.hf = onto;
    return m;
  };
  std::string path = dir_ + "/j.txt";
  ASSERT_EQ(journal_start_recording(path.c_str(), 0), 1);
  send(dlg_, drop(5, 4, 0));
  send(dlg_, drop(5, 7, doc_));
  journal_stop_recording();
  EXPECT_EQ(zav_test::read_file(path),
            "GH W 0\n"
            "FF 2 0\n"
            "FM 11 $0 5 2 4 0 0 0 .\n"
            "FF 3 1\n"
            "FM 11 $0 5 2 7 $1 0 0 .\n");
  std::vector<std::pair<uint32_t, HWND>> got;
  rec().hook = [&](HWND w, fm_message *m) {
    if (w == dlg_ && m->code == FM_LISTE_DEPL_FIN) got.push_back({m->liste_depl_fin.a, m->liste_depl_fin.hf});
  };
  EXPECT_EQ(journal_replay(path.c_str(), 0), 0);
  EXPECT_EQ(got, (std::vector<std::pair<uint32_t, HWND>>{{4, HWND(0)}, {7, doc_}}));
  EXPECT_EQ(zav_test::read_file(dir_ + "/ziz_uva.txt"), "\n");
}

TEST_F(Journal, AFileThatCannotBeOpenedAndTheTraceLine) {
  EXPECT_EQ(journal_start_recording("/nonexistent/dir/j.txt", 0), 0);
  EXPECT_EQ(journal_recording(), 0);
  HWND w = window("w", FW_KIND_DOCUMENT);
  static std::vector<std::string> lines;
  lines.clear();
  journal_trace_set(1, [](const char *l) { lines.push_back(l); });
  fm_message m = fm_make(FM_CLICK);
  m.click.point = geo_point{3, -4};
  m.click.etat = 2;
  fw_send(w, &m);
  journal_trace_set(0, nullptr);
  fw_send(w, &m);
  ASSERT_EQ(lines.size(), 1u);
  char head[80];
  std::snprintf(head, sizeof head, " 1 FM_CLICK              hf=%08lx  code=23",
                static_cast<unsigned long>(uintptr_t(w)));
  EXPECT_EQ(lines[0], std::string(head) + "\n    point=xy(3, -4), etat=2");
}

TEST_F(Journal, AFailedWriteStopsTheRecordingWithOneMessage) {
  static std::vector<std::string> shown;
  shown.clear();
  void (*saved)(const char *) = fic_error_box;
  fic_error_box = [](const char *text) { shown.push_back(text); };
  HWND w = window("w", FW_KIND_DOCUMENT);
  ASSERT_EQ(journal_start_recording("/dev/full", 0), 0);  // the GH record fails
  fm_message m = fm_make(FM_CLICK);
  EXPECT_EQ(fw_send(w, &m), 0);  // delivered as usual
  EXPECT_EQ(journal_recording(), 0);
  fic_error_box = saved;
  // The box shows STRING 63 (disk full), which this test's resources do
  // not hold: at most one box came.
  EXPECT_LE(shown.size(), 1u);
  EXPECT_EQ(take_log(), (log_t{"w:FM_CREER", "w:FM_CLICK"}));
}

TEST_F(Journal, CtrlYWhileRecordingSwitchesTiming) {
  jnl_register_hotkeys();
  std::string path = dir_ + "/j.txt";
  ASSERT_EQ(journal_start_recording(path.c_str(), 0), 1);
  auto key = [](uint8_t c, int16_t etat) {
    fm_message m = fm_make(FM_CTRL);
    m.ctrl.car = c;
    m.ctrl.etat = etat;
    return hotkey_feed(&m);
  };
  EXPECT_EQ(key(0x19, 2), 0);  // Ctrl+Y before arming: not the journal's
  EXPECT_EQ(key(0x0B, 2) + key(0x17, 2) + key(0x0A, 2), 3);
  EXPECT_EQ(key(0x19, 2), 1);
  pf_harness_advance(3000);
  HWND w = window("w", FW_KIND_DOCUMENT);
  fm_message m = fm_make(FM_FERMER);
  fw_send(w, &m);
  EXPECT_EQ(key(0x12, 2), 1);  // Ctrl+R stops the recording
  EXPECT_EQ(journal_recording(), 0);
  EXPECT_EQ(zav_test::read_file(path), "GH W 0\nGH W 1\nFF 3 0\nFM 3 $0 3\n");
}

TEST_F(Journal, OutcomeRecordsReadBackAsWritten) {
  HWND doc = window("doc", FW_KIND_DOCUMENT);
  gfx_font font{};
  std::snprintf(font.face, sizeof font.face, "Times New Roman");
  font.size = 12;
  font.style = 3;
  const geo_rect rect{-5, 10, 200, 40};
  // The document's handler stands for the dialogs: on a click it writes
  // (recording) or reads (replaying) the three outcomes.
  struct read_back {
    geo_rect rect{};
    gfx_font font{};
    std::string text, file;
    int16_t chosen = -1, confirmed = -1;
  } got;
  rec().hook = [&](HWND, fm_message *m) {
    if (m->code != FM_CLICK) return;
    if (fw_journal_recording) {
      jnl_write_file_choice(1, "model.mod", "MOD");
      jnl_write_font_choice(1, &font);
      jnl_write_text_edit(&rect, &font, "two\r\nlines \"q\" #");
    } else if (fw_journal_replaying) {
      fic_ref f = 0;
      got.chosen = jnl_read_file_choice(&f);
      if (f) {
        char buf[300];
        fic_path_copy(&f, buf, sizeof buf, 1);
        got.file = buf;
        fic_free(&f);
      }
      jnl_read_font_choice(&got.confirmed, &got.font);
      mm_handle h = 0;
      jnl_read_text_edit(&got.rect, &got.font, &h);
      got.text = static_cast<const char *>(mm_deref(h, 0));
      mm_free(h, 0);
    }
  };
  std::string path = dir_ + "/j.txt";
  ASSERT_EQ(journal_start_recording(path.c_str(), 0), 1);
  fm_message click = fm_make(FM_CLICK);
  fw_send(doc, &click);
  journal_stop_recording();
  EXPECT_EQ(zav_test::read_file(path),
            "GH W 0\nFF 3 0\nFM 23 $0 0 0 0\nFI 1 model.mod \"MOD\\0\"\n"
            "FN 1 \"Times New Roman\" 12 3\nTX -5 10 200 40 \"Times New Roman\" 12 3\n"
            "\"two\nlines \\\"q\\\" \\#\"\n");
  EXPECT_EQ(journal_replay(path.c_str(), 0), 0);
  rec().hook = nullptr;
  EXPECT_EQ(got.chosen, 1);
  EXPECT_EQ(got.file, dir_ + "/model.mod");
  EXPECT_EQ(got.confirmed, 1);
  EXPECT_STREQ(got.font.face, "Times New Roman");
  EXPECT_EQ(got.font.size, 12);
  EXPECT_EQ(got.font.style, 3);
  EXPECT_EQ(got.rect.x_min, -5);
  EXPECT_EQ(got.rect.y_max, 40);
  EXPECT_EQ(got.text, "two\r\nlines \"q\" #");
  EXPECT_EQ(zav_test::read_file(dir_ + "/ziz_uva.txt"), "\n");
}

// PR: the print dialog's outcome written after it while recording (pages,
// copies and the printer's name with its NUL), and read by the dialog
// itself while replaying, which then shows nothing and gives the job a new
// record of that printer.
TEST_F(Journal, ThePrintDialogsOutcomeIsWrittenAndReadBack) {
  HWND doc = window("doc", FW_KIND_DOCUMENT);
  int32_t printer = prn_from_name("Capture", 0, 1);
  ASSERT_NE(printer, 0);
  struct outcome {
    int16_t result;
    int32_t printer;
    int16_t first, last, copies;
    std::string device;
  };
  std::vector<outcome> got;
  rec().hook = [&](HWND, fm_message *m) {
    if (m->code != FM_CLICK) return;
    if (fw_journal_recording) {
      prn_job job{};
      job.printer = printer;
      job.first_page = 2;
      job.last_page = 5;
      job.copies = 3;
      jnl_write_print_setup(1, &job);
      jnl_write_print_setup(0, &job);
    } else if (fw_journal_replaying) {
      for (int i = 0; i < 2; ++i) {
        prn_job job{};
        job.last_page = -1;
        job.copies = 1;
        int16_t r = prn_dialog(&job, 1);
        std::string device;
        if (job.printer) device = static_cast<const char *>(mm_deref(mm_handle(job.printer), 0)) + PRN_DEVICE_AT;
        got.push_back({r, job.printer, job.first_page, job.last_page, job.copies, device});
      }
    }
  };
  std::string path = dir_ + "/j.txt";
  ASSERT_EQ(journal_start_recording(path.c_str(), 0), 1);
  fm_message click = fm_make(FM_CLICK);
  fw_send(doc, &click);
  journal_stop_recording();
  EXPECT_EQ(zav_test::read_file(path), "GH W 0\nFF 3 0\nFM 23 $0 0 0 0\nPR 0 2 5 3\n\"Capture\\0\"\nPR 1\n");
  EXPECT_EQ(journal_replay(path.c_str(), 0), 0);
  rec().hook = nullptr;
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].result, 0);
  EXPECT_NE(got[0].printer, 0);
  EXPECT_NE(got[0].printer, printer);  // a new record
  EXPECT_EQ(got[0].device, "Capture");
  EXPECT_EQ(got[0].first, 2);
  EXPECT_EQ(got[0].last, 5);
  EXPECT_EQ(got[0].copies, 3);
  EXPECT_EQ(got[1].result, 1);
  EXPECT_EQ(got[1].printer, 0);
  if (got[0].printer) prn_free(got[0].printer);
  prn_free(printer);
  EXPECT_EQ(zav_test::read_file(dir_ + "/ziz_uva.txt"), "\n");
}

}  // namespace
