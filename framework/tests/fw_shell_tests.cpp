// The shell: the main loop's first turn, exit through FM_FERMER, the window
// limit, the modal rules and what an error unwinding a dialog gives back.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "base/err.h"
#include "framework/tests/fw_shell_fixture.h"
#include "model/app_desktop.h"
#include "model/app_error.h"
#include "model/app_run.h"
#include "platform/user_dialog.h"

using namespace fw_shell_test;

namespace {

// Runs the main loop with the inputs: each idle turn of the loop calls the
// next one; when none is left the loop is ended and stuck is set (the
// program did not quit by itself).
struct loop_run {
  std::vector<std::function<void()>> inputs;
  size_t next = 0;
  bool stuck = false;
  void run() {
    pf_harness_on_idle([this] {
      if (next < inputs.size()) {
        inputs[next++]();
        return true;
      }
      stuck = true;
      PostQuitMessage(0);
      return true;
    });
    fw_main_loop();
    pf_harness_on_idle(nullptr);
  }
};

std::vector<std::string> g_names;

int first_turn_with_files(HINSTANCE, HINSTANCE, LPSTR, int) {
  rec().hook = [](HWND h, fm_message *m) -> int16_t {
    if (m->code == FM_OUVRIR_DOCUMENT) {
      for (int i = 0; i < m->ouvrir_document.fic.count; ++i)
        g_names.push_back(m->ouvrir_document.fic.names[i]);
      fw_quit(0);
    }
    return 0;
  };
  HWND d = 0;
  rec().next_name = "desk";
  fw_create_desktop(&d, handler, 0, 0);
  rec().log.clear();
  fw_main_loop();
  fw_close_desktop(d);
  return 0;
}

}  // namespace

TEST_F(ShellTest, FirstTurnOpensTheApplicationAndSetsTheMenuOnce) {
  rec().hook = [](HWND h, fm_message *m) -> int16_t {
    if (m->code == FM_SETMENU) fw_quit(0);
    return 0;
  };
  desktop();
  take_log();
  fw_main_loop();
  log_t first = take_log();
  ASSERT_GE(first.size(), 2u);
  EXPECT_EQ(first[0], "desk:FM_OUVRIR_APPLICATION");
  EXPECT_EQ(first[1], "desk:FM_SETMENU");
  // A later run of the loop does not repeat the first turn.
  rec().hook = nullptr;
  PostQuitMessage(0);
  fw_main_loop();
  for (const std::string &l : take_log()) EXPECT_EQ(l.find("FM_OUVRIR"), std::string::npos) << l;
}

// The argument vector is the program's: the run that keeps it goes in a
// child process (the platform's program entry ends its application object
// when it returns).
TEST_F(ShellTest, FirstTurnSendsTheCommandLineFileNames) {
  std::fflush(nullptr);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    static char a0[] = "zav", a1[] = "/tmp/one.zav", a2[] = "/D", a3[] = "two.zav";
    static char *argv[] = {a0, a2, a1, a3, nullptr};
    g_names.clear();
    pf_run_winmain(4, argv, first_turn_with_files);
    bool ok = g_names == std::vector<std::string>{"/tmp/one.zav", "two.zav"};
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "FM_OUVRIR_DOCUMENT did not carry the two file names";
}

// Exit (F3, the menu's accelerator, also while a modeless dialog has the
// keyboard) and closing the frame both reach the desktop's FM_FERMER, which
// closes the document and ends the loop; a document that refuses keeps the
// program running.
TEST_F(ShellTest, ExitClosesTheDocumentsAndEndsTheLoop) {
  enum how { key, menu, close };
  struct kase {
    const char *name;
    how by;
    bool refuse;
    bool in_dialog;
  } cases[] = {{"F3", key, false, false},
               {"F3 in a modeless dialog", key, false, true},
               {"File > Exit", menu, false, false},
               {"closing the frame", close, false, false},
               {"refused", key, true, false}};
  for (const kase &c : cases) {
    SCOPED_TRACE(c.name);
    HWND d = desktop(app_desktop_handler);
    HWND doc = document("doc");
    if (c.in_dialog) {
      // A page of a screen: a modeless dialog whose framework parent is the
      // desktop, the focus in its edit.
      HWND dlg = 0;
      rec().next_name = "dlg";
      fw_open_dialog(&dlg, d, 7300, FW_MODE_MODELESS, handler, 0, 0);
      ASSERT_EQ(GetActiveWindow(), dlg);
      ASSERT_EQ(GetFocus(), GetDlgItem(dlg, 10));
    }
    if (c.refuse) rec().answers[{"doc", FM_FERMER}] = 0;
    take_log();
    loop_run run;
    run.inputs.push_back([&] {
      if (c.by == key)
        pf_harness_key(VK_F3);
      else if (c.by == menu)
        PostMessage(d, WM_COMMAND, APP_CMD_EXIT, 0);
      else
        PostMessage(d, WM_CLOSE, 0, 0);
    });
    run.run();
    EXPECT_EQ(run.stuck, c.refuse);
    EXPECT_EQ(lines_with("doc:FM_FERMER").size(), 1u);
    EXPECT_EQ(fw_document_count, c.refuse ? 1 : 0);
    EXPECT_EQ(IsWindow(doc) != 0, c.refuse);
    rec().answers.clear();
    fw_close_desktop(d);
    EXPECT_EQ(fw_desktop, 0);
    EXPECT_EQ(fw_document_count, 0);
    fw_main_loop_reset();
    take_log();
  }
}

TEST_F(ShellTest, TenWindowsAtMost) {
  desktop();
  for (int i = 0; i < 6; ++i) document("doc" + std::to_string(i));
  for (int i = 0; i < 4; ++i) dialog("dlg" + std::to_string(i), FW_MODE_MODELESS);
  EXPECT_EQ(fw_free_window_count(), 0);
  EXPECT_EQ(err_protect([&] { document("doc6"); }), FW_ERR_TOO_MANY_WINDOWS);
  EXPECT_EQ(err_protect([&] { dialog("dlg4", FW_MODE_MODELESS); }), FW_ERR_TOO_MANY_WINDOWS);
  EXPECT_EQ(fw_document_count, 6);
  EXPECT_EQ(fw_modeless_count, 4);
  // A palette and a modal dialog still open.
  HWND pal = 0;
  EXPECT_EQ(err_protect([&] { pal = dialog("pal", FW_MODE_PALETTE); }), 0);
  EXPECT_TRUE(fw_is_palette(pal));
  rec().hook = [](HWND h, fm_message *m) -> int16_t {
    if (m->code == FM_CREER && name_of(h) == "modal") PostMessage(h, WM_CLOSE, 0, 0);
    return 0;
  };
  EXPECT_EQ(err_protect([&] { dialog("modal", FW_MODE_MODAL); }), 0);
  EXPECT_EQ(lines_with("modal:FM_FERMER").size(), 1u);
  // One window closed makes room for one more.
  fw_close_window(fw_find_kind(FW_KIND_DIALOG));
  EXPECT_EQ(fw_free_window_count(), 1);
  EXPECT_EQ(err_protect([&] { document("doc6"); }), 0);
}

TEST_F(ShellTest, ModalRules) {
  HWND d = desktop();
  HWND doc = document("doc");
  HWND m1 = dialog("m1", FW_MODE_MODELESS);
  fw_activate(0, doc);
  struct seen {
    err_code modeless = 0;
    int16_t depth = 0;
    bool desktop_enabled = true, m1_enabled = true;
    HWND a = 0, owner_of_a = 0, owner_of_b = 0;
    LRESULT close_result = -1;
  } s;
  rec().hook = [&](HWND h, fm_message *m) -> int16_t {
    if (m->code != FM_CREER) return 0;
    if (name_of(h) == "a") {
      s.a = h;
      s.owner_of_a = GetWindow(h, GW_OWNER);
      s.modeless = err_protect([&] { dialog("x", FW_MODE_MODELESS); });
      s.depth = fw_modal_depth;
      s.desktop_enabled = IsWindowEnabled(d);
      s.m1_enabled = IsWindowEnabled(m1);
      // Closing the desktop does nothing while a modal dialog runs.
      s.close_result = SendMessage(d, WM_CLOSE, 0, 0);
      dialog("b", FW_MODE_MODAL);
      PostMessage(h, WM_CLOSE, 0, 0);
    } else if (name_of(h) == "b") {
      s.owner_of_b = GetWindow(h, GW_OWNER);
      PostMessage(h, WM_CLOSE, 0, 0);
    }
    return 0;
  };
  take_log();
  dialog("a", FW_MODE_MODAL);
  EXPECT_EQ(s.modeless, FW_ERR_MODAL);
  EXPECT_EQ(s.depth, 1);
  EXPECT_FALSE(s.desktop_enabled);
  EXPECT_FALSE(s.m1_enabled);
  EXPECT_EQ(s.close_result, 0);
  EXPECT_TRUE(lines_with("desk:FM_FERMER").empty());
  // Opened from a document window: owned by the desktop; the nested one is
  // owned by the dialog that was active.
  EXPECT_EQ(s.owner_of_a, d);
  EXPECT_EQ(s.owner_of_b, s.a);
  EXPECT_EQ(fw_modal_depth, 0);
  EXPECT_TRUE(IsWindowEnabled(d));
  EXPECT_TRUE(IsWindowEnabled(m1));
  EXPECT_EQ(fw_find_record(s.a), 0u);
}

// An error that leaves a modal dialog's loop, or a dialog that cannot be
// made, gives back the depth, the enabling, the record and the map entry.
TEST_F(ShellTest, AnErrorUnwindingADialogRestoresTheShell) {
  HWND d = desktop();
  HWND m1 = dialog("m1", FW_MODE_MODELESS);
  HWND bad = 0;
  rec().hook = [&](HWND h, fm_message *m) -> int16_t {
    if (name_of(h) != "bad") return 0;
    if (m->code == FM_CREER) {
      bad = h;
      PostMessage(h, WM_CLOSE, 0, 0);
    }
    if (m->code == FM_FERMER) err_raise(0x0C01);
    return 0;
  };
  EXPECT_EQ(err_protect([&] { dialog("bad", FW_MODE_MODAL); }), 0x0C01);
  EXPECT_EQ(fw_modal_depth, 0);
  EXPECT_TRUE(IsWindowEnabled(d));
  EXPECT_TRUE(IsWindowEnabled(m1));
  EXPECT_FALSE(IsWindow(bad));
  EXPECT_EQ(fw_find_record(bad), 0u);
  EXPECT_EQ(fw_send_depth, 0);
  // The same for an exclusive dialog whose creation fails, and a dialog
  // with a control id above 100.
  rec().hook = [&](HWND h, fm_message *m) -> int16_t {
    if (m->code == FM_CREER && name_of(h) == "bad") err_raise(0x0C02);
    return 0;
  };
  EXPECT_EQ(err_protect([&] { dialog("bad", FW_MODE_EXCLUSIVE); }), 0x0C02);
  EXPECT_EQ(fw_modal_depth, 0);
  EXPECT_TRUE(IsWindowEnabled(d));
  EXPECT_TRUE(IsWindowEnabled(m1));
  rec().hook = nullptr;
  int16_t before = fw_modeless_count;
  EXPECT_EQ(err_protect([&] { dialog("high", FW_MODE_MODELESS, 7302); }), FW_ERR_MODAL);
  EXPECT_EQ(fw_modeless_count, before);
  EXPECT_EQ(err_protect([&] { dialog("high", FW_MODE_MODAL, 7302); }), FW_ERR_MODAL);
  EXPECT_EQ(fw_modal_depth, 0);
  EXPECT_TRUE(IsWindowEnabled(d));
}

// Closing the active modeless dialog activates the next dialog of the
// registry; the last document window closed while the desktop is active
// brings FM_SETMENU to the desktop.
TEST_F(ShellTest, ClosingRules) {
  HWND d = desktop();
  HWND a = dialog("a", FW_MODE_MODELESS);
  HWND b = dialog("b", FW_MODE_MODELESS);
  fw_activate(0, a);
  fw_activate(0, b);
  fw_close_window(b);
  EXPECT_EQ(GetActiveWindow(), a);
  HWND doc = document("doc");
  SetActiveWindow(d);
  take_log();
  fw_close_window(doc);
  EXPECT_EQ(fw_document_count, 0);
  EXPECT_GE(lines_with("desk:FM_SETMENU").size(), 1u);
}

// The application's error policy as the loop and the handlers use it: the
// message shown, its icon, and whether the program carries on.
TEST_F(ShellTest, ErrorPolicyMessages) {
  desktop();
  struct kase {
    err_code code;
    const char *text;  // the box's text contains it
    int16_t icon_id;
    int16_t result;
  } cases[] = {{0x0403, "You are nearly out of memory.", 0, 1},
               {0x0402, "You are nearly out of memory.", 0, 1},
               {FW_ERR_TOO_MANY_WINDOWS, "There are too many opened windows.", 0, 1},
               {0x0C01, "An application error has occurred.\r\n\r\nTechnical Support Reference (12,1)", 6, 0}};
  for (const kase &c : cases) {
    SCOPED_TRACE(c.code);
    std::string text;
    int16_t icon = -1;
    pf_harness_on_idle([&] {
      if (icon != -1) return false;
      fw_message_box_block *b = nullptr;
      fw_get_user_data(GetActiveWindow(), 0, sizeof b, &b);
      text = b->text;
      icon = b->icon_id;
      pf_harness_key(VK_RETURN);
      return true;
    });
    EXPECT_EQ(app_report_error(c.code), c.result);
    pf_harness_on_idle(nullptr);
    EXPECT_NE(text.find(c.text), std::string::npos) << text;
    EXPECT_EQ(icon, c.icon_id);
  }
}

// The application run: the desktop opens with its title, File > Exit ends
// the run and the desktop is gone.
TEST_F(ShellTest, TheApplicationRunEndsWithExit) {
  bool seen = false;
  char title[64] = {};
  pf_harness_on_idle([&] {
    if (seen) return false;
    seen = true;
    GetWindowText(fw_desktop, title, sizeof title);
    PostMessage(fw_desktop, WM_COMMAND, APP_CMD_EXIT, 0);
    return true;
  });
  app_run();
  pf_harness_on_idle(nullptr);
  EXPECT_TRUE(seen);
  EXPECT_STREQ(title, "ZAV test");
  EXPECT_EQ(fw_desktop, 0);
  EXPECT_EQ(fw_find_record(fw_desktop), 0u);
}

// A palette opens shown beside the window the user works in without taking
// the activation or the keyboard (its template is a visible dialog with
// buttons): the desktop stays active and the focus stays in the document;
// a modeless dialog of the same template takes both.
TEST_F(ShellTest, APaletteOpensWithoutTakingTheActivationOrTheFocus) {
  HWND d = desktop();
  HWND doc = document("doc");
  fw_activate(0, doc);
  SetFocus(doc);
  ASSERT_EQ(GetActiveWindow(), d);
  HWND pal = dialog("pal", FW_MODE_PALETTE);
  ASSERT_TRUE(pal);
  EXPECT_TRUE(IsWindowVisible(pal)) << "the palette is shown";
  EXPECT_EQ(GetActiveWindow(), d);
  EXPECT_EQ(GetFocus(), doc);
  HWND dlg = dialog("dlg", FW_MODE_MODELESS);
  EXPECT_EQ(GetActiveWindow(), dlg);
  EXPECT_TRUE(IsChild(dlg, GetFocus()));
}

// A palette that became active gives the activation back to the desktop at
// the next turn of the loop, unless the mouse is captured.
TEST_F(ShellTest, PalettesNeverKeepTheActivation) {
  HWND d = desktop();
  document("doc");
  HWND pal = dialog("pal", FW_MODE_PALETTE);
  HWND seen_active = 0;
  for (bool captured : {true, false}) {
    SCOPED_TRACE(captured);
    SetActiveWindow(pal);
    if (captured) SetCapture(pal);
    loop_run run;
    run.inputs.push_back([&] { seen_active = GetActiveWindow(); });
    run.run();
    ReleaseCapture();
    EXPECT_EQ(seen_active, captured ? pal : d);
  }
}
