// The window procedures, driven by injected input: keys and scroll bars of
// document windows, clicks with the in-place editor open, Escape in
// dialogs, filtered pastes into dialog edits and the menu command walk.
#include <cstring>

#include "base/err.h"
#include "framework/fw_item.h"
#include "framework/fw_scroll.h"
#include "framework/tests/fw_shell_fixture.h"
#include "platform/user_clipboard.h"
#include "platform/user_dialog.h"

using namespace fw_shell_test;

namespace {

// Scroll and key messages as text: "FM_SCROLL bar cmd pos", "FM_CTRL key state".
std::vector<std::string> g_keys;

int16_t key_hook(HWND, fm_message *m) {
  if (m->code == FM_SCROLL)
    g_keys.push_back("FM_SCROLL " + std::to_string(m->scroll.item) + " " +
                     std::to_string(m->scroll.cmd) + " " + std::to_string(m->scroll.pos));
  if (m->code == FM_CTRL)
    g_keys.push_back("FM_CTRL " + std::to_string(m->ctrl.car) + " " + std::to_string(m->ctrl.etat));
  return 0;
}

// Runs the main loop until the inputs are used up.
void run_loop(std::vector<std::function<void()>> inputs) {
  size_t next = 0;
  pf_harness_on_idle([&] {
    if (next < inputs.size())
      inputs[next++]();
    else
      PostQuitMessage(0);
    return true;
  });
  fw_main_loop();
  pf_harness_on_idle(nullptr);
}

}  // namespace

TEST_F(ShellTest, DocumentKeysScrollOrReachTheHandler) {
  struct kase {
    int modifier;  // 0 none
    int key;
    std::vector<std::string> expect;
  } cases[] = {
      {0, VK_NEXT, {"FM_SCROLL 2 3 -1"}},
      {VK_CONTROL, VK_NEXT, {"FM_SCROLL 1 3 -1"}},
      {VK_CONTROL, VK_PRIOR, {"FM_SCROLL 1 2 -1"}},
      {0, VK_UP, {"FM_SCROLL 2 0 -1"}},
      {0, VK_RIGHT, {"FM_SCROLL 1 1 -1"}},
      {VK_SHIFT, VK_NEXT, {"FM_CTRL 34 1"}},
      {VK_CONTROL, VK_UP, {"FM_CTRL 38 2"}},
      {0, VK_HOME, {"FM_CTRL 36 0"}},
      {0, VK_F1, {}},
  };
  desktop();
  HWND doc = document("doc");
  rec().hook = key_hook;
  for (const kase &c : cases) {
    SCOPED_TRACE(c.key);
    SetFocus(doc);
    pf_harness_pump();
    g_keys.clear();
    if (c.modifier) pf_harness_key_down(c.modifier);
    pf_harness_key(c.key);
    if (c.modifier) pf_harness_key_up(c.modifier);
    pf_harness_pump();
    EXPECT_EQ(g_keys, c.expect);
  }
}

TEST_F(ShellTest, ScrollThumbMapsOntoTheLogicalRange) {
  desktop();
  HWND doc = document("doc");
  fw_scroll_state s{0, 2000, 300, 0};
  fw_set_scroll(doc, 1, &s);
  rec().hook = key_hook;
  g_keys.clear();
  SendMessage(doc, WM_HSCROLL, SB_THUMBTRACK, MAKELONG(500, 0));
  SendMessage(doc, WM_HSCROLL, SB_THUMBPOSITION, MAKELONG(1000, 0));
  SendMessage(doc, WM_HSCROLL, SB_LINEDOWN, 0);
  SendMessage(doc, WM_HSCROLL, SB_ENDSCROLL, 0);
  EXPECT_EQ(g_keys, (std::vector<std::string>{"FM_SCROLL 1 4 1000", "FM_SCROLL 1 5 2000",
                                              "FM_SCROLL 1 1 300"}));
}

TEST_F(ShellTest, AClickFlushesTheInPlaceEditorFirst) {
  desktop();
  HWND doc = document("doc");
  pf_harness_pump();
  pf_harness_click_client(doc, 40, 40);
  pf_harness_pump();
  EXPECT_EQ(lines_with("FM_FLUSH_TEXTE").size(), 0u);
  EXPECT_EQ(lines_with("FM_CLICK").size(), 1u);
  CreateWindow("Edit", "", WS_CHILD | WS_VISIBLE, 100, 100, 60, 20, doc, HMENU(3),
               PF_PROGRAM_INSTANCE, nullptr);
  take_log();
  pf_harness_advance(2000);  // not a double click
  pf_harness_click_client(doc, 40, 40);
  pf_harness_pump();
  log_t got;
  for (const std::string &l : take_log())
    if (l == "doc:FM_FLUSH_TEXTE" || l == "doc:FM_CLICK") got.push_back(l);
  EXPECT_EQ(got, (log_t{"doc:FM_FLUSH_TEXTE", "doc:FM_CLICK"}));
  EXPECT_EQ(GetFocus(), doc);
}

// Escape presses the button whose caption reads Cancel in any letter case;
// a dialog without one hears nothing.
TEST_F(ShellTest, EscapeInDialogs) {
  desktop();
  for (int16_t id : {int16_t(7300), int16_t(7301)}) {
    SCOPED_TRACE(id);
    HWND dlg = dialog("dlg", FW_MODE_MODELESS, id);
    SetActiveWindow(dlg);
    dlg_focus_item(dlg, 10);
    take_log();
    run_loop({[] { pf_harness_key(VK_ESCAPE); }});
    EXPECT_EQ(lines_with("dlg:FM_ACTION"), id == 7300 ? log_t{"dlg:FM_ACTION 9"} : log_t{});
    fw_close_window(dlg);
  }
}

TEST_F(ShellTest, PastesAreOfferedCharacterByCharacter) {
  desktop();
  HWND dlg = dialog("dlg", FW_MODE_MODELESS, 7300);
  rec().hook = [](HWND, fm_message *m) -> int16_t {
    return m->code == FM_VALIDCAR && m->validcar.car >= '0' && m->validcar.car <= '9' ? 1 : 0;
  };
  auto paste = [&](const char *text) {
    ASSERT_TRUE(OpenClipboard(dlg));
    EmptyClipboard();
    HGLOBAL g = GlobalAlloc(GMEM_MOVEABLE, DWORD(std::strlen(text) + 1));
    std::strcpy(static_cast<char *>(GlobalLock(g)), text);
    GlobalUnlock(g);
    SetClipboardData(CF_TEXT, g);
    CloseClipboard();
    SendMessage(dlg_item(dlg, 10), WM_PASTE, 0, 0);
  };
  char buf[64] = {};
  paste("ab1");
  GetWindowText(dlg_item(dlg, 10), buf, sizeof buf);
  EXPECT_STREQ(buf, "");
  paste("ab");
  GetWindowText(dlg_item(dlg, 10), buf, sizeof buf);
  EXPECT_STREQ(buf, "ab");
  // Typed characters are offered one by one.
  SetWindowText(dlg_item(dlg, 10), "");
  SetActiveWindow(dlg);
  dlg_focus_item(dlg, 10);
  run_loop({[] { pf_harness_type("c7d"); }});
  GetWindowText(dlg_item(dlg, 10), buf, sizeof buf);
  EXPECT_STREQ(buf, "cd");
}

// A menu command goes to the active framework window, then up its parents
// until one handles it.
TEST_F(ShellTest, MenuCommandsWalkUpFromTheActiveWindow) {
  HWND d = desktop();
  HWND doc = document("doc");
  for (int16_t doc_answer : {int16_t(0), int16_t(1)}) {
    SCOPED_TRACE(doc_answer);
    rec().answers[{"doc", FM_MENU}] = doc_answer;
    SetActiveWindow(d);
    fw_activate(0, doc);
    take_log();
    run_loop({[&] { PostMessage(d, WM_COMMAND, 513, 0); }});
    log_t expect{"doc:FM_MENU 513"};
    if (!doc_answer) expect.push_back("desk:FM_MENU 513");
    EXPECT_EQ(lines_with("FM_MENU"), expect);
  }
}
