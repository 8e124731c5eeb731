// The dialog manager: templates, creation order, the WM_INITDIALOG focus
// rule, the modal loop, the keyboard interface and the item helpers.
#include "platform/tests/dialog_fixture.h"

#include <cstring>

#include "platform/gdi.h"
#include "platform/kernel.h"
#include "platform/ctl_internal.h"

using namespace dlg_test;

namespace {

// WS_VISIBLE is left out, so a modeless dialog built from this style stays hidden; the focus test
// adds the flag, and the modal test expects DialogBoxIndirectParam to show the window by itself.
const DWORD kDlgStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;

std::string g_casier_name;  // the creation text the custom control saw

// Records the creation text while WM_NCCREATE is handled, then lets DefWindowProc answer, so
// creation goes on as for a plain window.
LRESULT casier_proc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
  if (m == WM_NCCREATE) {
    auto *cs = reinterpret_cast<CREATESTRUCT *>(lp);
    // An ordinal text is a 0xFF byte and a 16-bit number, not a string to be measured, so exactly
    // three bytes are copied. Any window of this class therefore needs a name with at least three
    // readable bytes.
    g_casier_name.assign(cs->lpszName, 3);
  }
  return DefWindowProc(h, m, wp, lp);
}

// A dialog with a label, an edit, an owner-drawn list, a custom control
// with an ordinal text and two push buttons.
tmpl form(DWORD style = kDlgStyle) {
  tmpl t(style, 10, 10, 200, 120, "Form");
  // The first argument is the predefined class ordinal, the next the control id. The edit is the
  // first item with WS_TABSTOP, which makes it the control WM_INITDIALOG proposes for the focus;
  // moving another tab stop before it would change what the tests expect.
  t.item(0x82, 100, SS_LEFT, "&Name:", 4, 4, 40, 8)
      .item(0x81, 10, WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL, "hello", 50, 4, 100, 12)
      .item(0x83, 11, WS_TABSTOP | WS_BORDER | LBS_OWNERDRAWFIXED | LBS_NOTIFY, "", 4, 20, 100, 60)
      .item_named("Casier", 12, 0, 0x1234, 110, 20, 40, 40)
      .item(0x80, IDOK, WS_TABSTOP | WS_GROUP | BS_DEFPUSHBUTTON, "OK", 150, 90, 40, 12)
      .item(0x80, IDCANCEL, WS_TABSTOP | BS_PUSHBUTTON, "Cancel", 100, 90, 40, 12);
  return t;
}

// Adds the custom class that form() names to the base fixture. The class has to be registered
// before a template with "Casier" in it is built, or the dialog fails like the one with
// "NoSuchClass".
class DialogManagerTest : public DialogTest {
 protected:
  void SetUp() override {
    DialogTest::SetUp();
    WNDCLASS wc{};
    wc.lpfnWndProc = casier_proc;
    wc.lpszClassName = "Casier";
    // RegisterClass refuses a name that is already registered, so this also requires that each
    // test starts without the class of the test before.
    ASSERT_TRUE(RegisterClass(&wc));
    // The string is global and outlives a test; cleared here, it cannot satisfy a check with the
    // text of an earlier dialog.
    g_casier_name.clear();
  }
};

std::string class_of(HWND h) {
  char buf[32];
  GetClassName(h, buf, sizeof buf);
  return buf;
}

}  // namespace

TEST_F(DialogManagerTest, ControlsAreCreatedFromTheTemplateBeforeInitDialog) {
  HWND owner = parent_window();
  tmpl t = form();
  WPARAM proposed = 0;
  LPARAM param = 0;
  // The handler refers to proposed and param by reference, so no dialog message may reach it once
  // they are out of scope; DestroyWindow at the end of the test comes before that.
  dlg_handler() = [&](HWND, UINT m, WPARAM wp, LPARAM lp) -> std::optional<BOOL> {
    if (m == WM_INITDIALOG) proposed = wp, param = lp;
    return std::nullopt;
  };
  HWND dlg = CreateDialogIndirectParam(1, t.data(), owner, test_dlg_proc, 77);
  ASSERT_TRUE(dlg);
  // The font goes to the dialog first; the owner-drawn list measures while
  // it is created; WM_INITDIALOG comes last.
  ASSERT_GE(at("setfont"), 0);
  // at() gives the position of a log entry and -1 for a missing one. The check for "setfont" above
  // has to come first, since -1 would pass as smaller than every real position.
  EXPECT_LT(at("setfont"), at("measure 11"));
  EXPECT_LT(at("measure 11"), at("init"));
  // wParam carries the control the system would focus: the label before the edit has no
  // WS_TABSTOP, so the edit is the first candidate.
  EXPECT_EQ(proposed, WPARAM(GetDlgItem(dlg, 10)));
  EXPECT_EQ(param, 77);
  EXPECT_EQ(class_of(dlg), "#32770");
  EXPECT_EQ(class_of(GetDlgItem(dlg, 100)), "Static");
  EXPECT_EQ(class_of(GetDlgItem(dlg, 10)), "Edit");
  EXPECT_EQ(class_of(GetDlgItem(dlg, 11)), "ListBox");
  EXPECT_EQ(class_of(GetDlgItem(dlg, 12)), "Casier");
  EXPECT_EQ(class_of(GetDlgItem(dlg, IDOK)), "Button");
  // The template's 0x1234 arrives low byte first, as FF 34 12. The length is given explicitly so
  // that the comparison does not depend on a terminating zero.
  EXPECT_EQ(g_casier_name, std::string("\xFF\x34\x12", 3));
  EXPECT_EQ(GetDlgCtrlID(GetDlgItem(dlg, 11)), 11);
  EXPECT_EQ(GetDlgItem(dlg, 99), 0);
  // Every control got the dialog's font.
  HFONT font = HFONT(SendMessage(dlg, WM_GETFONT, 0, 0));
  EXPECT_NE(font, 0);
  EXPECT_EQ(HFONT(SendMessage(GetDlgItem(dlg, 10), WM_GETFONT, 0, 0)), font);
  // Dialog units: the control's rectangle and the client size follow the
  // font's base units.
  RECT want{50, 4, 150, 16};
  ASSERT_TRUE(MapDialogRect(dlg, &want));
  RECT got;
  GetWindowRect(GetDlgItem(dlg, 10), &got);
  // GetWindowRect answers in screen coordinates and MapDialogRect in client ones, so the client
  // origin is taken off before the two are compared.
  POINT o{0, 0};
  ClientToScreen(dlg, &o);
  EXPECT_EQ(got.left - o.x, want.left);
  EXPECT_EQ(got.top - o.y, want.top);
  EXPECT_EQ(got.right - got.left, want.right - want.left);
  RECT client, dunits{0, 0, 200, 120};
  GetClientRect(dlg, &client);
  MapDialogRect(dlg, &dunits);
  EXPECT_EQ(client.right, dunits.right);
  EXPECT_EQ(client.bottom, dunits.bottom);
  // A horizontal dialog unit is a quarter of the base width, so more than 200 pixels means a base
  // width above 4; a base of 6, for instance, would give 300.
  EXPECT_GT(dunits.right, 200);  // Helv 8 units are several pixels wide
  DestroyWindow(dlg);
}

TEST_F(DialogManagerTest, TemplatesThatCannotBeBuiltGiveNoDialog) {
  HWND owner = parent_window();
  tmpl bad(kDlgStyle, 0, 0, 100, 50);
  bad.item_named("NoSuchClass", 5, 0, 1, 0, 0, 10, 10);
  // The same template fails in two ways: the modeless call returns 0, the modal one -1, because 0
  // could also be a result passed to EndDialog.
  EXPECT_EQ(CreateDialogIndirectParam(1, bad.data(), owner, test_dlg_proc, 0), 0);
  EXPECT_EQ(DialogBoxIndirectParam(1, bad.data(), owner, test_dlg_proc, 0), -1);
  EXPECT_TRUE(IsWindowEnabled(owner));
  EXPECT_EQ(DialogBoxParam(1, MAKEINTRESOURCE(4242), owner, test_dlg_proc, 0), -1);
  EXPECT_EQ(CreateDialogParam(1, MAKEINTRESOURCE(4242), owner, test_dlg_proc, 0), 0);
  // Holds for all four calls above: a dialog that cannot be completed must fail before its
  // procedure sees WM_INITDIALOG.
  EXPECT_EQ(at("init"), -1);
}

TEST_F(DialogManagerTest, InitDialogAnswerDecidesTheFocus) {
  HWND owner = parent_window();
  struct row {
    const char *name;
    int answer;         // what the handler returns
    bool set_cancel;    // the handler focuses Cancel itself
    int focus_id;       // expected focus (0: none of the controls)
    bool text_selected; // the edit's text is selected
  } rows[] = {
      {"system focuses the proposed edit", TRUE, false, 10, true},
      {"zero leaves the focus alone", FALSE, false, 0, false},
      {"handler's own focus stays", FALSE, true, IDCANCEL, false},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.name);
    tmpl t = form(kDlgStyle | WS_VISIBLE);
    dlg_handler() = [&](HWND h, UINT m, WPARAM, LPARAM) -> std::optional<BOOL> {
      if (m != WM_INITDIALOG) return std::nullopt;
      // The focus moves before the answer is given. This goes with FALSE, since TRUE would tell
      // the dialog manager to put the focus on the proposed edit.
      if (r.set_cancel) SetFocus(GetDlgItem(h, IDCANCEL));
      return r.answer;
    };
    HWND dlg = CreateDialogIndirectParam(1, t.data(), owner, test_dlg_proc, 0);
    ASSERT_TRUE(dlg);
    HWND f = GetFocus();
    if (r.focus_id) {
      EXPECT_EQ(f, GetDlgItem(dlg, r.focus_id));
    } else {
      // A focus_id of 0 asks only that the edit was not focused; the focus may be on another
      // window or on none.
      EXPECT_NE(f, GetDlgItem(dlg, 10));
    }
    DWORD sel = DWORD(SendDlgItemMessage(dlg, 10, EM_GETSEL, 0, 0));
    // EM_GETSEL packs the start in the low word and the end in the high word. All of "hello" is 0
    // to 5, so 0x00050000; an edit that was never focused by the dialog manager gives 0.
    EXPECT_EQ(sel, r.text_selected ? DWORD(MAKELONG(0, 5)) : DWORD(0));
    DestroyWindow(dlg);
  }
}

TEST_F(DialogManagerTest, ModalLoopDisablesTheOwnerAndReturnsTheResult) {
  HWND owner = parent_window();
  tmpl t = form();
  // Starts as true, so the EXPECT_FALSE below also fails if WM_INITDIALOG never ran.
  bool owner_enabled_inside = true;
  HWND seen = 0;
  dlg_handler() = [&](HWND h, UINT m, WPARAM wp, LPARAM) -> std::optional<BOOL> {
    if (m == WM_INITDIALOG) {
      owner_enabled_inside = IsWindowEnabled(owner);
      seen = h;
    }
    if (m == WM_COMMAND && wp == IDOK) {
      EndDialog(h, 42);
      return TRUE;
    }
    return std::nullopt;
  };
  // The "user" presses Enter once the dialog waits for input.
  int turns = 0;
  // The modal call blocks, so input has to come from inside its loop. The callback returns true on
  // the turn that injects the key and false afterwards, when it has nothing more to offer.
  pf_harness_on_idle([&] {
    if (turns++) return false;
    EXPECT_TRUE(IsWindowVisible(seen));
    EXPECT_EQ(GetActiveWindow(), seen);
    pf_harness_key(VK_RETURN);
    return true;
  });
  EXPECT_EQ(DialogBoxIndirectParam(1, t.data(), owner, test_dlg_proc, 0), 42);
  EXPECT_FALSE(owner_enabled_inside);
  EXPECT_TRUE(IsWindowEnabled(owner));
  EXPECT_FALSE(IsWindow(seen));
  // The entry reads id, then notification code: 1 is IDOK and 0 is BN_CLICKED.
  EXPECT_GE(at("command 1 0"), 0);  // Enter: the default button, BN_CLICKED
  EXPECT_EQ(GetActiveWindow(), owner);
}

TEST_F(DialogManagerTest, ModalDialogEndedDuringInitDialogReturnsAtOnce) {
  HWND owner = parent_window();
  tmpl t = form();
  dlg_handler() = [&](HWND h, UINT m, WPARAM, LPARAM) -> std::optional<BOOL> {
    // No idle callback supplies input in this test, so the modal loop has to notice the ended
    // state before it waits for a first message.
    if (m == WM_INITDIALOG) EndDialog(h, 7);
    return std::nullopt;
  };
  EXPECT_EQ(DialogBoxIndirectParam(1, t.data(), owner, test_dlg_proc, 0), 7);
  EXPECT_TRUE(IsWindowEnabled(owner));
}

TEST_F(DialogManagerTest, ModalLoopUnwindsCleanlyWhenAHandlerThrows) {
  HWND owner = parent_window();
  tmpl t = form();
  HWND seen = 0;
  dlg_handler() = [&](HWND h, UINT m, WPARAM wp, LPARAM) -> std::optional<BOOL> {
    if (m == WM_INITDIALOG) seen = h;
    // Escape becomes a WM_COMMAND with IDCANCEL, and the int thrown here travels out through the
    // modal loop to the caller. The owner must be enabled and the dialog destroyed on that path
    // too, not only after EndDialog.
    if (m == WM_COMMAND && wp == IDCANCEL) throw 5;
    return std::nullopt;
  };
  int turns = 0;
  pf_harness_on_idle([&] {
    if (turns++) return false;
    pf_harness_key(VK_ESCAPE);
    return true;
  });
  EXPECT_THROW(DialogBoxIndirectParam(1, t.data(), owner, test_dlg_proc, 0), int);
  EXPECT_TRUE(IsWindowEnabled(owner));
  EXPECT_FALSE(IsWindow(seen));
}

// The keyboard interface on a dialog with every kind of stop.
class KeyboardTest : public DialogTest {
 protected:
  HWND dlg = 0;
  void SetUp() override {
    DialogTest::SetUp();
    HWND owner = parent_window();
    tmpl t(WS_POPUP | WS_CAPTION | WS_VISIBLE, 10, 10, 220, 140, "Keys");
    // WS_GROUP opens a group that lasts until the next item with WS_GROUP, so radios 31 to 33 form
    // one group, closed by Apply. Only radio 31 is a tab stop. Order and flags here are what the
    // tests below count on.
    t.item(0x82, 100, 0, "&Label:", 4, 4, 30, 8)
        .item(0x81, 10, WS_TABSTOP | WS_GROUP | WS_BORDER, "text", 40, 4, 80, 12)
        .item(0x80, 20, WS_TABSTOP | WS_GROUP | BS_AUTOCHECKBOX, "&Check", 4, 20, 60, 10)
        .item(0x80, 31, WS_TABSTOP | WS_GROUP | BS_AUTORADIOBUTTON, "One", 4, 34, 60, 10)
        .item(0x80, 32, BS_AUTORADIOBUTTON, "Two", 4, 46, 60, 10)
        .item(0x80, 33, BS_AUTORADIOBUTTON, "Three", 4, 58, 60, 10)
        .item(0x80, 5, WS_TABSTOP | WS_GROUP, "&Apply", 4, 80, 40, 12)
        .item(0x80, 6, WS_TABSTOP | WS_DISABLED, "Off", 50, 80, 40, 12)
        .item(0x80, IDOK, WS_TABSTOP | BS_DEFPUSHBUTTON, "OK", 100, 80, 40, 12)
        .item(0x80, IDCANCEL, WS_TABSTOP, "Cancel", 150, 80, 40, 12);
    dlg = CreateDialogIndirectParam(1, t.data(), owner, test_dlg_proc, 0);
    ASSERT_TRUE(dlg);
    CheckRadioButton(dlg, 31, 33, 31);
    pump(dlg);
    // Creation and the first focus leave entries too; cleared after the pump, the log holds only
    // what the test itself causes.
    log().clear();
  }
  int focus_id() { return GetDlgCtrlID(GetFocus()); }
  // Shift is pressed before the key and released after it, and the pump comes last, so focus and
  // log are settled when the caller looks at them.
  void key(int vk, bool shift = false) {
    if (shift) pf_harness_key_down(VK_SHIFT);
    pf_harness_key(vk);
    if (shift) pf_harness_key_up(VK_SHIFT);
    pump(dlg);
  }
};

TEST_F(KeyboardTest, TabVisitsTheTabStopsInTemplateOrder) {
  EXPECT_EQ(focus_id(), 10);
  std::vector<int> order;
  // Six presses cover the six enabled tab stops once and end on the edit where they started, which
  // checks the wrap as well.
  for (int i = 0; i < 6; ++i) {
    key(VK_TAB);
    order.push_back(focus_id());
  }
  // The label has no tab stop, the disabled button is skipped, radio Two
  // and Three lack WS_TABSTOP.
  EXPECT_EQ(order, (std::vector<int>{20, 31, 5, IDOK, IDCANCEL, 10}));
  key(VK_TAB, true);
  EXPECT_EQ(focus_id(), IDCANCEL);
  // Tab into the edit selects its text.
  key(VK_TAB);
  EXPECT_EQ(DWORD(SendDlgItemMessage(dlg, 10, EM_GETSEL, 0, 0)), DWORD(MAKELONG(0, 4)));
}

TEST_F(KeyboardTest, ArrowsMoveInsideTheGroupAndCheckAutoRadios) {
  // With TRUE as lParam, wParam is the handle of the control to focus; with FALSE it is a
  // direction.
  SendMessage(dlg, WM_NEXTDLGCTL, WPARAM(GetDlgItem(dlg, 31)), TRUE);
  key(VK_DOWN);
  EXPECT_EQ(focus_id(), 32);
  EXPECT_EQ(IsDlgButtonChecked(dlg, 32), 1u);
  EXPECT_EQ(IsDlgButtonChecked(dlg, 31), 0u);
  EXPECT_GE(at("command 32 0"), 0);
  key(VK_DOWN);
  // From 32 the two presses go to 33 and then round to 31.
  key(VK_DOWN);  // wraps inside the group, never to the Apply button
  EXPECT_EQ(focus_id(), 31);
  key(VK_UP);
  EXPECT_EQ(focus_id(), 33);
  EXPECT_EQ(IsDlgButtonChecked(dlg, 33), 1u);
  EXPECT_EQ(IsDlgButtonChecked(dlg, 31) + IsDlgButtonChecked(dlg, 32), 0u);
}

TEST_F(KeyboardTest, EnterEscapeAndMnemonics) {
  struct row {
    const char *name;
    int focus;        // control focused first
    int vk;           // key pressed (0: the character below)
    char ch;
    const char *want; // log entry expected
    int focus_after;
  } rows[] = {
      {"Enter in the edit: the default button", 10, VK_RETURN, 0, "command 1 0", 10},
      {"Enter on a push button: that button", 5, VK_RETURN, 0, "command 5 0", 5},
      {"Escape: IDCANCEL with control 0", 20, VK_ESCAPE, 0, "command 2 0 nul", 20},
      {"mnemonic of a check box: focus and click", 5, 0, 'c', "command 20 0", 20},
      {"mnemonic of a push button: click", 20, 0, 'a', "command 5 0", 20},
      {"mnemonic of a label: the next control", 20, 0, 'l', "command 10 256", 10},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.name);
    // Focus first, pump, then clear: moving to the edit sends a notification of its own, which
    // would otherwise look like the result of the key.
    SendMessage(dlg, WM_NEXTDLGCTL, WPARAM(GetDlgItem(dlg, r.focus)), TRUE);
    pump(dlg);
    log().clear();
    // Kept because a mnemonic toggles the check box, so the state expected afterwards depends on
    // the rows before.
    UINT before = IsDlgButtonChecked(dlg, 20);
    if (r.vk) key(r.vk);
    else {
      char s[2] = {r.ch, 0};
      pf_harness_type(s);
      pump(dlg);
    }
    if (*r.want) {
      EXPECT_GE(at(r.want), 0) << (log().empty() ? "" : log()[0]);
    } else {
      EXPECT_TRUE(log().empty());
    }
    EXPECT_EQ(focus_id(), r.focus_after);
    if (r.ch == 'c') {
      EXPECT_NE(IsDlgButtonChecked(dlg, 20), before);
    }
  }
}

TEST_F(KeyboardTest, NextDlgCtlAndTheItemHelpers) {
  // With lParam FALSE, a zero wParam means the next tab stop and a non-zero one the previous: from
  // the edit to 20 and back to 10.
  SendMessage(dlg, WM_NEXTDLGCTL, 0, FALSE);
  EXPECT_EQ(focus_id(), 20);
  SendMessage(dlg, WM_NEXTDLGCTL, 1, FALSE);
  EXPECT_EQ(focus_id(), 10);
  // The disabled button 6 stands between Apply and OK and is passed over.
  EXPECT_EQ(GetNextDlgTabItem(dlg, GetDlgItem(dlg, 5), FALSE), GetDlgItem(dlg, IDOK));
  EXPECT_EQ(GetNextDlgGroupItem(dlg, GetDlgItem(dlg, 33), FALSE), GetDlgItem(dlg, 31));

  EXPECT_TRUE(SetDlgItemText(dlg, 10, "abc"));
  char buf[8];
  EXPECT_EQ(GetDlgItemText(dlg, 10, buf, sizeof buf), 3);
  EXPECT_STREQ(buf, "abc");
  // An unknown id gives length 0 and also empties the buffer, which still held "abc".
  EXPECT_EQ(GetDlgItemText(dlg, 99, buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "");
  struct num {
    const char *text;
    BOOL is_signed;
    bool ok;
    UINT value;
  } nums[] = {{"123", FALSE, true, 123}, {"-5", TRUE, true, UINT(-5)}, {"-5", FALSE, false, 0},
              {"12x", FALSE, false, 0},  {"", TRUE, false, 0},         {"70000", FALSE, false, 0}};
  // The whole text has to be a number in range: "12x" fails on its tail, "-5" fails when read as
  // unsigned, and "70000" is beyond the 16-bit limit of 65535. A failure gives the value 0.
  for (const num &n : nums) {
    SCOPED_TRACE(n.text);
    SetDlgItemText(dlg, 10, n.text);
    // Preset to non-zero, so the failing rows pass only if GetDlgItemInt itself writes FALSE.
    BOOL ok = -1;
    EXPECT_EQ(GetDlgItemInt(dlg, 10, &ok, n.is_signed), n.value);
    EXPECT_EQ(bool(ok), n.ok);
  }
  SetDlgItemInt(dlg, 10, UINT(-12), TRUE);
  GetDlgItemText(dlg, 10, buf, sizeof buf);
  EXPECT_STREQ(buf, "-12");

  CheckRadioButton(dlg, 31, 33, 33);
  EXPECT_EQ(IsDlgButtonChecked(dlg, 31) + IsDlgButtonChecked(dlg, 32), 0u);
  EXPECT_EQ(IsDlgButtonChecked(dlg, 33), 1u);
  CheckDlgButton(dlg, 20, 1);
  EXPECT_EQ(IsDlgButtonChecked(dlg, 20), 1u);
  // Set by the program: no notification.
  EXPECT_EQ(at("command 20 0"), -1);
  EXPECT_EQ(LOWORD(SendMessage(dlg, DM_GETDEFID, 0, 0)), IDOK);
  EXPECT_EQ(HIWORD(SendMessage(dlg, DM_GETDEFID, 0, 0)), DC_HASDEFID);
}

TEST_F(KeyboardTest, CloseSendsCancel) {
  SendMessage(dlg, WM_CLOSE, 0, 0);
  pump(dlg);
  // Closing is turned into a Cancel command and no more; the window stays until a handler ends or
  // destroys it, and this one does neither.
  EXPECT_GE(at("command 2 0"), 0);
  EXPECT_TRUE(IsWindow(dlg));
}

const pf_resource_set *platform_test_resources();

TEST_F(DialogManagerTest, DialogsFromADialogResource) {
  // The resources must be in place before a dialog is looked up by number, and they are global, so
  // they are taken away again at the end.
  pf_resources_set(platform_test_resources());
  HWND owner = parent_window();
  HWND dlg = CreateDialogParam(PF_PROGRAM_INSTANCE, MAKEINTRESOURCE(300), owner, test_dlg_proc, 0);
  ASSERT_TRUE(dlg);
  char buf[32];
  GetWindowText(dlg, buf, sizeof buf);
  EXPECT_STREQ(buf, "From a resource");
  GetDlgItemText(dlg, 10, buf, sizeof buf);
  EXPECT_STREQ(buf, "typed");
  DestroyWindow(dlg);
  // Modal: Enter goes to the default button, which ends the dialog.
  dlg_handler() = [&](HWND h, UINT m, WPARAM wp, LPARAM) -> std::optional<BOOL> {
    // Set only after the modeless dialog is gone, since EndDialog belongs to the modal one that
    // follows.
    if (m == WM_COMMAND && wp == IDOK) EndDialog(h, 9);
    return std::nullopt;
  };
  int turns = 0;
  pf_harness_on_idle([&] {
    if (turns++) return false;
    pf_harness_key(VK_RETURN);
    return true;
  });
  EXPECT_EQ(DialogBoxParam(PF_PROGRAM_INSTANCE, MAKEINTRESOURCE(300), owner, test_dlg_proc, 0), 9);
  pf_resources_clear();
}

TEST_F(DialogManagerTest, MessageBoxDialogAnswersAsMessageBox) {
  struct row {
    const char *name;
    UINT style;
    std::vector<int> keys;  // pressed one per idle turn (a letter types it)
    int answer;
  } rows[] = {
      {"Enter: the first button", MB_OK, {VK_RETURN}, IDOK},
      {"Escape with OK alone: OK", MB_OK | MB_ICONHAND, {VK_ESCAPE}, IDOK},
      {"Escape: Cancel", MB_OKCANCEL, {VK_ESCAPE}, IDCANCEL},
      {"default button 2", MB_YESNO | MB_DEFBUTTON2, {VK_RETURN}, IDNO},
      {"Escape does nothing without Cancel; then a mnemonic", MB_YESNO | MB_ICONQUESTION,
       {VK_ESCAPE, 'y'}, IDYES},
      {"Tab moves the focus to the next button", MB_ABORTRETRYIGNORE, {VK_TAB, VK_RETURN},
       IDRETRY},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.name);
    size_t turn = 0;
    std::string text_seen;
    pf_harness_on_idle([&] {
      // The text is read on the first idle turn, before a key is sent, because that key may
      // already close the box.
      if (turn == 0) {
        // The text shows in a static control of the active box.
        HWND box = GetActiveWindow();
        for (HWND c = GetWindow(box, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
          char buf[64];
          GetWindowText(c, buf, sizeof buf);
          // Buttons are children too, so the message is recognised by a word that no button
          // caption contains.
          if (std::string(buf).find("line") != std::string::npos) text_seen = buf;
        }
        // One box is saved for a person to look at.
        if (r.style == (MB_YESNO | MB_ICONQUESTION)) pf_harness_save_png(box, "user_msgbox_demo.png");
      }
      if (turn >= r.keys.size()) return false;
      int k = r.keys[turn++];
      // Lower-case letters are typed as characters, other values pressed as virtual keys. Some
      // virtual keys share the letters' range, VK_F1 being 0x70 like 'p', so such a key cannot be
      // used in a row.
      if (k >= 'a' && k <= 'z') {
        char s[2] = {char(k), 0};
        pf_harness_type(s);
      } else {
        pf_harness_key(k);
      }
      return true;
    });
    EXPECT_EQ(pf::msgbox_dialog(0, "first line\nsecond line", "Title", r.style), r.answer);
    // The line break has to survive in the control's text, not only in what is drawn.
    EXPECT_EQ(text_seen, "first line\nsecond line");
  }
}
