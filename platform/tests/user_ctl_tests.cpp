// The standard controls: Button, Edit, ListBox and Static, driven by
// injected input and by messages, with the notifications their parent gets.
#include <strings.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/tests/dialog_fixture.h"

#include "platform/gdi.h"

using namespace dlg_test;

namespace {

class ControlTest : public DialogTest {
 protected:
  HWND parent = 0;
  void SetUp() override {
    DialogTest::SetUp();
    parent = parent_window(500, 400);
  }
  HWND make(const char *cls, DWORD style, const char *text, int id, int x, int y, int w, int h) {
    HWND c = CreateWindow(cls, text, WS_CHILD | WS_VISIBLE | style, x, y, w, h, parent,
                          HMENU(id), 1, nullptr);
    EXPECT_TRUE(c);
    pf_harness_pump();
    log().clear();
    return c;
  }
  void click(HWND h, int x, int y) {
    pf_harness_click_client(h, x, y);
    pf_harness_pump();
  }
  int count(const std::string &s) { return int(std::count(log().begin(), log().end(), s)); }
};

}  // namespace

TEST_F(ControlTest, ButtonsNotifyCompletedClicksOnly) {
  HWND push = make("Button", BS_PUSHBUTTON, "Push", 1, 10, 10, 80, 24);
  HWND box = make("Button", BS_CHECKBOX, "Plain", 2, 10, 40, 80, 20);
  HWND autobox = make("Button", BS_AUTOCHECKBOX, "Auto", 3, 10, 70, 80, 20);
  click(push, 5, 5);
  EXPECT_EQ(log(), (std::vector<std::string>{"command 1 0"}));
  EXPECT_EQ(GetFocus(), push);
  // Pressed, dragged off and released: no click.
  log().clear();
  pf_harness_mouse_down(0, 0);  // put the pointer somewhere first
  pf_harness_mouse_up(0, 0);
  pf_harness_pump();
  POINT p{5, 5};
  ClientToScreen(push, &p);
  pf_harness_mouse_down(p.x, p.y);
  pf_harness_pump();
  EXPECT_EQ(SendMessage(push, BM_GETSTATE, 0, 0) & BST_PUSHED, BST_PUSHED);
  pf_harness_mouse_move(p.x + 200, p.y);
  pf_harness_mouse_up(p.x + 200, p.y);
  pf_harness_pump();
  EXPECT_EQ(count("command 1 0"), 0);
  EXPECT_EQ(SendMessage(push, BM_GETSTATE, 0, 0) & BST_PUSHED, 0);
  // A plain check box notifies but does not check itself; an automatic one
  // does both; BM_SETCHECK never notifies.
  log().clear();
  pf_harness_advance(1000);
  click(box, 5, 5);
  EXPECT_EQ(SendMessage(box, BM_GETCHECK, 0, 0), 0);
  pf_harness_advance(1000);
  click(autobox, 5, 5);
  EXPECT_EQ(SendMessage(autobox, BM_GETCHECK, 0, 0), 1);
  SendMessage(box, BM_SETCHECK, 1, 0);
  EXPECT_EQ(SendMessage(box, BM_GETCHECK, 0, 0), 1);
  EXPECT_EQ(log(), (std::vector<std::string>{"command 2 0", "command 3 0"}));
  // The space bar clicks the focused button.
  log().clear();
  SetFocus(autobox);
  pf_harness_key(VK_SPACE);
  pf_harness_pump();
  EXPECT_EQ(SendMessage(autobox, BM_GETCHECK, 0, 0), 0);
  EXPECT_EQ(log(), (std::vector<std::string>{"command 3 0"}));
}

TEST_F(ControlTest, DoubleClicksAndRadioGroups) {
  HWND push = make("Button", BS_PUSHBUTTON, "Push", 1, 10, 10, 80, 24);
  HWND r1 = make("Button", BS_AUTORADIOBUTTON | WS_GROUP, "One", 11, 10, 50, 80, 20);
  HWND r2 = make("Button", BS_AUTORADIOBUTTON, "Two", 12, 10, 80, 80, 20);
  HWND other = make("Button", BS_AUTORADIOBUTTON | WS_GROUP, "Other", 13, 10, 110, 80, 20);
  SendMessage(other, BM_SETCHECK, 1, 0);
  // A push button takes a double click as two clicks; a radio button
  // reports it.
  click(push, 5, 5);
  click(push, 5, 5);
  EXPECT_EQ(count("command 1 0"), 2);
  log().clear();
  pf_harness_advance(1000);
  click(r1, 5, 5);
  click(r1, 5, 5);
  EXPECT_EQ(log(), (std::vector<std::string>{"command 11 0", "command 11 5"}));
  EXPECT_EQ(SendMessage(r1, BM_GETCHECK, 0, 0), 1);
  pf_harness_advance(1000);
  click(r2, 5, 5);
  EXPECT_EQ(SendMessage(r2, BM_GETCHECK, 0, 0), 1);
  EXPECT_EQ(SendMessage(r1, BM_GETCHECK, 0, 0), 0);
  EXPECT_EQ(SendMessage(other, BM_GETCHECK, 0, 0), 1);  // another group
}

TEST_F(ControlTest, EditNotifiesUserChangesAndSetText) {
  HWND ed = make("Edit", WS_BORDER | ES_AUTOHSCROLL, "", 7, 10, 10, 200, 24);
  SetFocus(ed);
  pf_harness_pump();
  log().clear();
  pf_harness_type("ab");
  pf_harness_pump();
  char buf[64];
  GetWindowText(ed, buf, sizeof buf);
  EXPECT_STREQ(buf, "ab");
  EXPECT_EQ(count("command 7 768"), 2);  // EN_CHANGE per typed character
  EXPECT_EQ(DWORD(SendMessage(ed, EM_GETSEL, 0, 0)), DWORD(MAKELONG(2, 2)));
  log().clear();
  SetWindowText(ed, "hello");
  EXPECT_EQ(count("command 7 768"), 1);
  EXPECT_EQ(count("command 7 1024"), 1);  // EN_UPDATE comes too
  // Selection: clamped to the text; typing replaces it.
  SendMessage(ed, EM_SETSEL, 0, MAKELONG(1, 0xFFFF));
  EXPECT_EQ(DWORD(SendMessage(ed, EM_GETSEL, 0, 0)), DWORD(MAKELONG(1, 5)));
  SendMessage(ed, EM_SETSEL, 0, MAKELONG(4, 2));
  EXPECT_EQ(DWORD(SendMessage(ed, EM_GETSEL, 0, 0)), DWORD(MAKELONG(2, 4)));
  pf_harness_type("X");
  pf_harness_pump();
  GetWindowText(ed, buf, sizeof buf);
  EXPECT_STREQ(buf, "heXo");
  // Keys: Backspace, Delete, Home, Shift+End.
  pf_harness_key(VK_BACK);
  pf_harness_key(VK_HOME);
  pf_harness_key(VK_DELETE);
  pf_harness_pump();
  GetWindowText(ed, buf, sizeof buf);
  EXPECT_STREQ(buf, "eo");
  pf_harness_key_down(VK_SHIFT);
  pf_harness_key(VK_END);
  pf_harness_key_up(VK_SHIFT);
  pf_harness_pump();
  EXPECT_EQ(DWORD(SendMessage(ed, EM_GETSEL, 0, 0)), DWORD(MAKELONG(0, 2)));
  // A programmatic selection does not notify.
  log().clear();
  SendMessage(ed, EM_SETSEL, 0, MAKELONG(0, 0));
  EXPECT_EQ(count("command 7 768"), 0);
}

TEST_F(ControlTest, EditLimitUndoAndClipboard) {
  HWND ed = make("Edit", WS_BORDER | ES_AUTOHSCROLL, "", 7, 10, 10, 200, 24);
  SetFocus(ed);
  SendMessage(ed, EM_LIMITTEXT, 3, 0);
  pf_harness_type("abcd");
  pf_harness_pump();
  char buf[64];
  GetWindowText(ed, buf, sizeof buf);
  EXPECT_STREQ(buf, "abc");
  EXPECT_GE(at("command 7 1281"), 0);  // EN_MAXTEXT
  // Undo takes back the run of typing; a second undo redoes it.
  EXPECT_TRUE(SendMessage(ed, EM_CANUNDO, 0, 0));
  SendMessage(ed, EM_UNDO, 0, 0);
  GetWindowText(ed, buf, sizeof buf);
  EXPECT_STREQ(buf, "");
  SendMessage(ed, EM_UNDO, 0, 0);
  GetWindowText(ed, buf, sizeof buf);
  EXPECT_STREQ(buf, "abc");
  // Copy, then Shift+Insert pastes: WM_KEYDOWN arrives first, then WM_PASTE,
  // both through the window procedure (a subclass sees them).
  static std::vector<UINT> seen;
  static WNDPROC prev = nullptr;
  seen.clear();
  prev = WNDPROC(SetWindowLongPtr(ed, GWL_WNDPROC, LONG_PTR(+[](HWND h, UINT m, WPARAM w,
                                                                    LPARAM l) -> LRESULT {
    if (m == WM_KEYDOWN || m == WM_PASTE) seen.push_back(m);
    return CallWindowProc(prev, h, m, w, l);
  })));
  SendMessage(ed, EM_SETSEL, 0, MAKELONG(0, 2));
  SendMessage(ed, WM_COPY, 0, 0);
  SendMessage(ed, EM_SETSEL, 0, MAKELONG(3, 3));
  SendMessage(ed, EM_LIMITTEXT, 100, 0);
  pf_harness_key_down(VK_SHIFT);
  pf_harness_key(VK_INSERT);
  pf_harness_key_up(VK_SHIFT);
  pf_harness_pump();
  GetWindowText(ed, buf, sizeof buf);
  EXPECT_STREQ(buf, "abcab");
  ASSERT_GE(seen.size(), 2u);
  EXPECT_EQ(seen[seen.size() - 2], UINT(WM_KEYDOWN));
  EXPECT_EQ(seen.back(), UINT(WM_PASTE));
  // Cut removes the selection, clear without a selection does nothing.
  SendMessage(ed, EM_SETSEL, 0, MAKELONG(0, 3));
  SendMessage(ed, WM_CUT, 0, 0);
  SendMessage(ed, WM_CLEAR, 0, 0);
  GetWindowText(ed, buf, sizeof buf);
  EXPECT_STREQ(buf, "ab");
  SetWindowLongPtr(ed, GWL_WNDPROC, LONG_PTR(prev));
}

TEST_F(ControlTest, EditWithoutAutoScrollKeepsItsTextInsideItsWidth) {
  HWND ed = make("Edit", WS_BORDER, "", 7, 10, 10, 40, 24);
  SetFocus(ed);
  pf_harness_type("wwwwwwwwwwwwwwwwwwww");
  pf_harness_pump();
  int len = GetWindowTextLength(ed);
  EXPECT_GT(len, 0);
  EXPECT_LT(len, 20);
  EXPECT_GE(at("command 7 1281"), 0);  // EN_MAXTEXT
}

TEST_F(ControlTest, MultiLineEditBreaksAtCrLf) {
  HWND ed = make("Edit", WS_BORDER | ES_MULTILINE | ES_AUTOVSCROLL, "", 8, 10, 10, 200, 80);
  SetFocus(ed);
  pf_harness_type("ab");
  pf_harness_key_down(VK_CONTROL);
  pf_harness_key(VK_RETURN);  // Ctrl+Enter: a new line
  pf_harness_key_up(VK_CONTROL);
  pf_harness_type("c");
  pf_harness_key(VK_UP);
  pf_harness_type("Z");
  pf_harness_pump();
  char buf[64];
  GetWindowText(ed, buf, sizeof buf);
  EXPECT_STREQ(buf, "aZb\r\nc");
  // Backspace over a line break removes CR and LF together.
  SendMessage(ed, EM_SETSEL, 0, MAKELONG(5, 5));
  pf_harness_key(VK_BACK);
  pf_harness_pump();
  GetWindowText(ed, buf, sizeof buf);
  EXPECT_STREQ(buf, "aZbc");
}

// A list made with a vertical bar shows it whenever its items overflow,
// hides it when they fit (the style loses WS_VSCROLL then) and shows it
// again when they overflow once more; the wheel scrolls it three lines.
TEST_F(ControlTest, ListBoxBarComesBackWhenItemsOverflowAgain) {
  HWND lb = make("ListBox", WS_BORDER | WS_VSCROLL, "", 9, 10, 10, 150, 100);
  auto fill = [&](int n) {
    for (int i = 0; i < n; ++i) SendMessage(lb, LB_ADDSTRING, 0, LPARAM(std::to_string(i).c_str()));
  };
  auto bar = [&] { return (GetWindowLong(lb, GWL_STYLE) & WS_VSCROLL) != 0; };
  EXPECT_FALSE(bar());  // empty: nothing to scroll
  fill(20);
  EXPECT_TRUE(bar());
  SendMessage(lb, LB_RESETCONTENT, 0, 0);
  EXPECT_FALSE(bar());
  fill(20);
  EXPECT_TRUE(bar());
  POINT p{20, 20};
  ClientToScreen(lb, &p);
  pf_harness_wheel(p.x, p.y, -1);
  pf_harness_pump();
  EXPECT_EQ(SendMessage(lb, LB_GETTOPINDEX, 0, 0), 3);
}

// A sorted list puts each new item after every item that does not sort
// above it without case: the order of a stable sort of the same strings.
TEST_F(ControlTest, ListBoxSortedInsertionKeepsTheOrderOfAStableSort) {
  HWND lb = make("ListBox", WS_BORDER | WS_VSCROLL | LBS_SORT, "", 9, 10, 10, 150, 100);
  std::vector<std::string> in;
  uint32_t seed = 12345;
  for (int i = 0; i < 400; ++i) {
    std::string s;
    for (int k = int(seed % 3) + 1; k > 0; --k) {
      seed = seed * 1103515245u + 12345u;
      s += "aAbB_z"[(seed >> 16) % 6];
    }
    in.push_back(s);
    SendMessage(lb, LB_ADDSTRING, 0, LPARAM(s.c_str()));
  }
  std::vector<std::string> want = in;
  std::stable_sort(want.begin(), want.end(), [](const std::string &a, const std::string &b) {
    return strcasecmp(a.c_str(), b.c_str()) < 0;
  });
  std::vector<std::string> got;
  char buf[16];
  for (int i = 0; i < int(SendMessage(lb, LB_GETCOUNT, 0, 0)); ++i) {
    SendMessage(lb, LB_GETTEXT, i, LPARAM(buf));
    got.push_back(buf);
  }
  EXPECT_EQ(got, want);
}

TEST_F(ControlTest, ListBoxSortsAndNotifiesOnlyUserSelections) {
  HWND lb = make("ListBox", WS_BORDER | WS_VSCROLL | LBS_NOTIFY | LBS_SORT, "", 9, 10, 10, 150,
                 100);
  for (const char *s : {"pear", "Apple", "fig", "banana"}) SendMessage(lb, LB_ADDSTRING, 0, LPARAM(s));
  EXPECT_EQ(SendMessage(lb, LB_INSERTSTRING, 1, LPARAM("zz")), 1);  // not sorted
  EXPECT_EQ(SendMessage(lb, LB_GETCOUNT, 0, 0), 5);
  std::vector<std::string> items;
  char buf[32];
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(SendMessage(lb, LB_GETTEXT, i, LPARAM(buf)), SendMessage(lb, LB_GETTEXTLEN, i, 0));
    items.push_back(buf);
  }
  EXPECT_EQ(items, (std::vector<std::string>{"Apple", "zz", "banana", "fig", "pear"}));
  EXPECT_EQ(SendMessage(lb, LB_FINDSTRING, WPARAM(-1), LPARAM("f")), 3);
  EXPECT_EQ(SendMessage(lb, LB_FINDSTRINGEXACT, WPARAM(-1), LPARAM("FIG")), 3);
  EXPECT_EQ(SendMessage(lb, LB_GETCURSEL, 0, 0), LB_ERR);
  SendMessage(lb, LB_SETCURSEL, 2, 0);
  EXPECT_EQ(SendMessage(lb, LB_GETCURSEL, 0, 0), 2);
  EXPECT_TRUE(log().empty());
  int ih = int(SendMessage(lb, LB_GETITEMHEIGHT, 0, 0));
  RECT r;
  SendMessage(lb, LB_GETITEMRECT, 3, LPARAM(&r));
  EXPECT_EQ(r.top, 3 * ih);
  click(lb, 5, 3 * ih + 2);
  EXPECT_EQ(SendMessage(lb, LB_GETCURSEL, 0, 0), 3);
  EXPECT_EQ(log(), (std::vector<std::string>{"command 9 4", "command 9 1"}));  // focus, change
  log().clear();
  click(lb, 5, 3 * ih + 2);  // the second click of a double click
  EXPECT_EQ(log(), (std::vector<std::string>{"command 9 2"}));
  log().clear();
  pf_harness_key(VK_DOWN);
  pf_harness_pump();
  EXPECT_EQ(SendMessage(lb, LB_GETCURSEL, 0, 0), 4);
  EXPECT_EQ(log(), (std::vector<std::string>{"command 9 1"}));
  SendMessage(lb, LB_DELETESTRING, 4, 0);
  EXPECT_EQ(SendMessage(lb, LB_GETCURSEL, 0, 0), LB_ERR);
  SendMessage(lb, LB_RESETCONTENT, 0, 0);
  EXPECT_EQ(SendMessage(lb, LB_GETCOUNT, 0, 0), 0);
}

TEST_F(ControlTest, ListBoxWithoutNotifyStaysQuiet) {
  HWND lb = make("ListBox", WS_BORDER, "", 9, 10, 10, 150, 100);
  SendMessage(lb, LB_ADDSTRING, 0, LPARAM("a"));
  SendMessage(lb, LB_ADDSTRING, 0, LPARAM("b"));
  click(lb, 5, 2);
  EXPECT_EQ(SendMessage(lb, LB_GETCURSEL, 0, 0), 0);
  EXPECT_TRUE(log().empty());
}

TEST_F(ControlTest, MultipleAndExtendedSelection) {
  HWND multi = make("ListBox", LBS_NOTIFY | LBS_MULTIPLESEL, "", 1, 10, 10, 150, 150);
  HWND ext = make("ListBox", LBS_NOTIFY | LBS_EXTENDEDSEL, "", 2, 200, 10, 150, 150);
  for (HWND lb : {multi, ext})
    for (const char *s : {"a", "b", "c", "d", "e"}) SendMessage(lb, LB_ADDSTRING, 0, LPARAM(s));
  int ih = int(SendMessage(multi, LB_GETITEMHEIGHT, 0, 0));
  auto sel = [](HWND lb) {
    int out[8];
    int n = int(SendMessage(lb, LB_GETSELITEMS, 8, LPARAM(out)));
    EXPECT_EQ(n, SendMessage(lb, LB_GETSELCOUNT, 0, 0));
    return std::vector<int>(out, out + std::max(0, n));
  };
  // Multiple: each click toggles its item.
  click(multi, 5, 1 * ih + 1);
  pf_harness_advance(1000);
  click(multi, 5, 3 * ih + 1);
  pf_harness_advance(1000);
  click(multi, 5, 1 * ih + 1);
  EXPECT_EQ(sel(multi), (std::vector<int>{3}));
  EXPECT_EQ(SendMessage(multi, LB_SETCURSEL, 0, 0), LB_ERR);
  SendMessage(multi, LB_SETSEL, TRUE, -1);
  EXPECT_EQ(sel(multi).size(), 5u);
  // Extended: a click selects one, Shift+click a range, Ctrl+click toggles.
  pf_harness_advance(1000);
  click(ext, 5, 1 * ih + 1);
  pf_harness_advance(1000);
  pf_harness_key_down(VK_SHIFT);
  click(ext, 5, 3 * ih + 1);
  pf_harness_key_up(VK_SHIFT);
  EXPECT_EQ(sel(ext), (std::vector<int>{1, 2, 3}));
  pf_harness_advance(1000);
  pf_harness_key_down(VK_CONTROL);
  click(ext, 5, 2 * ih + 1);
  pf_harness_key_up(VK_CONTROL);
  EXPECT_EQ(sel(ext), (std::vector<int>{1, 3}));
  pf_harness_advance(1000);
  click(ext, 5, 4 * ih + 1);
  EXPECT_EQ(sel(ext), (std::vector<int>{4}));
  // Program selections never notify.
  log().clear();
  SendMessage(ext, LB_SETSEL, TRUE, 0);
  SendMessage(ext, LB_SELITEMRANGE, FALSE, MAKELONG(0, 4));
  EXPECT_TRUE(sel(ext).empty());
  EXPECT_TRUE(log().empty());
}

TEST_F(ControlTest, OwnerDrawnListWithoutStrings) {
  HWND lb = make("ListBox", LBS_NOTIFY | LBS_OWNERDRAWFIXED | WS_BORDER, "", 4, 10, 10, 150, 100);
  // Measured while created (the log was cleared after creation: ask the
  // height instead).
  EXPECT_EQ(SendMessage(lb, LB_GETITEMHEIGHT, 0, 0), 20);
  SendMessage(lb, LB_ADDSTRING, 0, 1001);
  SendMessage(lb, LB_ADDSTRING, 0, 1002);
  SendMessage(lb, LB_INSERTSTRING, 0, 0);
  EXPECT_EQ(SendMessage(lb, LB_GETITEMDATA, 1, 0), 1001);
  EXPECT_EQ(SendMessage(lb, LB_GETITEMDATA, 0, 0), 0);
  DWORD d = 0;
  EXPECT_EQ(SendMessage(lb, LB_GETTEXT, 2, LPARAM(&d)), 4);
  EXPECT_EQ(d, 1002u);
  log().clear();
  SendMessage(lb, LB_SETCURSEL, 2, 0);
  UpdateWindow(lb);
  EXPECT_GE(at("draw 2 data 1002 selected"), 0);
  EXPECT_GE(at("draw 1 data 1001"), 0);
  EXPECT_EQ(at("command 4 1"), -1);
  // WM_SETREDRAW FALSE: nothing is drawn until it is turned on again.
  SendMessage(lb, WM_SETREDRAW, FALSE, 0);
  log().clear();
  SendMessage(lb, LB_ADDSTRING, 0, 1003);
  UpdateWindow(lb);
  pf_harness_pump();
  EXPECT_TRUE(log().empty());
  SendMessage(lb, WM_SETREDRAW, TRUE, 0);
  UpdateWindow(lb);
  EXPECT_GE(at("draw 3 data 1003"), 0);
}

TEST_F(ControlTest, StaticTextAndIcons) {
  HWND icon = make("Static", SS_ICON, "#32513", 5, 10, 10, 5, 5);
  RECT r;
  GetWindowRect(icon, &r);
  EXPECT_EQ(r.right - r.left, GetSystemMetrics(SM_CXICON));
  EXPECT_EQ(r.bottom - r.top, GetSystemMetrics(SM_CYICON));
  HWND text = make("Static", SS_LEFT, "&Hello", 6, 10, 60, 100, 20);
  InvalidateRect(text, nullptr, TRUE);
  pf_harness_pump();
  // The text is drawn dark on white; the '&' only marks the mnemonic.
  bool dark = false;
  for (int x = 0; x < 60 && !dark; ++x)
    for (int y = 0; y < 16 && !dark; ++y) dark = pf_harness_pixel(text, x, y) == 0x000000u;
  EXPECT_TRUE(dark);
  EXPECT_EQ(SendMessage(text, WM_GETDLGCODE, 0, 0), DLGC_STATIC);
  char buf[16];
  GetWindowText(text, buf, sizeof buf);
  EXPECT_STREQ(buf, "&Hello");
}

TEST_F(ControlTest, DialogWithEveryControlKindIsDrawnAndSaved) {
  // Saved as user_dialog_demo.png in the working directory for a person to
  // look at.
  tmpl t(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | WS_VISIBLE, 20, 20, 240, 150,
         "Every control");
  t.item(0x82, 100, SS_LEFT, "&Name:", 6, 8, 30, 8)
      .item(0x81, 10, WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL, "Context diagram", 40, 6, 120, 12)
      .item(0x80, 101, BS_GROUPBOX, "Kind", 6, 24, 90, 50)
      .item(0x80, 31, WS_TABSTOP | WS_GROUP | BS_AUTORADIOBUTTON, "&Process", 12, 36, 70, 10)
      .item(0x80, 32, BS_AUTORADIOBUTTON, "&Store", 12, 48, 70, 10)
      .item(0x80, 33, BS_AUTORADIOBUTTON, "&Terminator", 12, 60, 70, 10)
      .item(0x80, 20, WS_TABSTOP | WS_GROUP | BS_AUTOCHECKBOX, "&Levelled", 6, 80, 80, 10)
      .item(0x83, 11, WS_TABSTOP | WS_BORDER | WS_VSCROLL | LBS_NOTIFY | LBS_SORT, "", 104, 24, 80,
            70)
      .item(0x82, 102, SS_ICON, "#32515", 196, 24, 0, 0)
      .item(0x80, IDOK, WS_TABSTOP | WS_GROUP | BS_DEFPUSHBUTTON, "OK", 140, 128, 44, 14)
      .item(0x80, IDCANCEL, WS_TABSTOP, "Cancel", 190, 128, 44, 14);
  HWND dlg = CreateDialogIndirectParam(1, t.data(), parent, test_dlg_proc, 0);
  ASSERT_TRUE(dlg);
  for (const char *s : {"Customer", "Order", "Invoice", "Stock", "Supplier", "Ledger", "Audit"})
    SendDlgItemMessage(dlg, 11, LB_ADDSTRING, 0, LPARAM(s));
  SendDlgItemMessage(dlg, 11, LB_SETCURSEL, 2, 0);
  CheckRadioButton(dlg, 31, 33, 31);
  CheckDlgButton(dlg, 20, 1);
  pump(dlg);
  pf_harness_key(VK_TAB);  // to the radio group
  pump(dlg);
  // The dialog background is white, the edit keeps its text.
  EXPECT_EQ(pf_harness_pixel(dlg, 2, 2), 0xFFFFFFu);
  EXPECT_EQ(GetDlgCtrlID(GetFocus()), 31);
  // The checked box shows a dark check mark in its indicator.
  HWND box = GetDlgItem(dlg, 20);
  RECT br;
  GetClientRect(box, &br);
  bool mark = false;
  for (int x = 2; x < 12 && !mark; ++x)
    for (int y = 0; y < br.bottom && !mark; ++y) mark = (pf_harness_pixel(box, x, y) & 0xFF) < 0x60;
  EXPECT_TRUE(mark);
  EXPECT_TRUE(pf_harness_save_png(dlg, "user_dialog_demo.png"));
}

// WM_CTLCOLOR: each kind of control asks its parent before painting; the
// brush answered paints its background and the DC's text colour its text.
TEST_F(ControlTest, CtlColorBrushAndTextColourPaintEachKind) {
  tmpl t(WS_POPUP | WS_VISIBLE, 0, 0, 200, 120);
  t.item(0x80, 1, BS_AUTOCHECKBOX, "Check", 4, 4, 60, 10)
      .item(0x82, 2, SS_LEFT, "Label", 4, 20, 60, 10)
      .item(0x81, 3, WS_BORDER | ES_AUTOHSCROLL, "Text", 4, 36, 60, 12)
      .item(0x83, 4, WS_BORDER, "", 80, 4, 60, 40);
  HBRUSH yellow = CreateSolidBrush(RGB(255, 255, 0));
  std::map<int, int> types;  // control id -> CTLCOLOR type received
  dlg_handler() = [&](HWND, UINT m, WPARAM wp, LPARAM lp) -> std::optional<BOOL> {
    if (m != WM_CTLCOLOR || HIWORD(lp) == CTLCOLOR_DLG) return std::nullopt;
    types[GetDlgCtrlID(HWND(LOWORD(lp)))] = HIWORD(lp);
    SetTextColor(HDC(wp), RGB(0, 0, 255));
    return BOOL(LRESULT(yellow));
  };
  HWND dlg = CreateDialogIndirectParam(1, t.data(), parent, test_dlg_proc, 0);
  ASSERT_TRUE(dlg);
  SendDlgItemMessage(dlg, 4, LB_ADDSTRING, 0, LPARAM("Item"));
  for (int id : {1, 2, 3, 4}) InvalidateRect(GetDlgItem(dlg, id), nullptr, TRUE);
  pump(dlg);
  const std::pair<int, int> expected[] = {
      {1, CTLCOLOR_BTN}, {2, CTLCOLOR_STATIC}, {3, CTLCOLOR_EDIT}, {4, CTLCOLOR_LISTBOX}};
  for (auto [id, type] : expected) {
    HWND c = GetDlgItem(dlg, id);
    EXPECT_EQ(types[id], type) << id;
    RECT r;
    GetClientRect(c, &r);
    EXPECT_EQ(pf_harness_pixel(c, r.right - 2, r.bottom - 2), 0xFFFF00u) << id;  // the brush
    bool blue = false;
    for (int x = 0; x < r.right && !blue; ++x)
      for (int y = 0; y < r.bottom && !blue; ++y) blue = pf_harness_pixel(c, x, y) == 0x0000FFu;
    EXPECT_TRUE(blue) << id;  // the text colour set in the DC
  }
  DestroyWindow(dlg);
  DeleteObject(yellow);
}

// A multi-line edit without ES_AUTOHSCROLL wraps words at its width; the
// line messages see the wrapped lines.
TEST_F(ControlTest, MultiLineEditWrapsWordsAndReportsItsLines) {
  const char *text = "the quick brown fox jumps over the lazy dog\r\nand_an_unbreakable_word_longer_than_the_box";
  HWND ed = make("Edit", WS_BORDER | ES_MULTILINE, text, 9, 10, 10, 120, 200);
  RECT fr;
  SendMessage(ed, EM_GETRECT, 0, LPARAM(&fr));
  int width = fr.right - fr.left;
  HDC dc = CreateCompatibleDC(0);
  SelectObject(dc, GetStockObject(SYSTEM_FONT));
  auto extent = [&](const std::string &s) {
    SIZE sz{};
    GetTextExtentPoint(dc, s.c_str(), int(s.size()), &sz);
    return int(sz.cx);
  };
  int n = int(SendMessage(ed, EM_GETLINECOUNT, 0, 0));
  ASSERT_GT(n, 3);
  std::string joined;
  for (int i = 0; i < n; ++i) {
    char buf[128] = {};
    buf[0] = char(sizeof buf - 1);
    int len = int(SendMessage(ed, EM_GETLINE, i, LPARAM(buf)));
    std::string line(buf, size_t(len));
    int start = int(SendMessage(ed, EM_LINEINDEX, i, 0));
    EXPECT_EQ(SendMessage(ed, EM_LINELENGTH, start, 0), len) << i;
    EXPECT_EQ(SendMessage(ed, EM_LINEFROMCHAR, start, 0), i) << i;  // a wrapped line's start is its own
    std::string trimmed = line.substr(0, line.find_last_not_of(' ') + 1);
    EXPECT_LE(extent(trimmed), width) << line;
    // Greedy: the next line's first word would not have fitted here.
    if (i + 1 < n && start + len < int(strlen(text)) && text[start + len] != '\r') {
      char next[128] = {};
      next[0] = char(sizeof next - 1);
      int nl = int(SendMessage(ed, EM_GETLINE, i + 1, LPARAM(next)));
      std::string word(next, size_t(nl));
      word = word.substr(0, word.find(' '));
      EXPECT_GT(extent(line + word), width) << line << "|" << word;
    }
    joined += line;
    if (start + len + 1 < int(strlen(text)) && text[start + len] == '\r') joined += "\r\n";
  }
  EXPECT_EQ(joined, text);
  EXPECT_EQ(SendMessage(ed, EM_LINEINDEX, n, 0), -1);
  // With ES_AUTOHSCROLL the same text only breaks at CR LF.
  HWND wide = make("Edit", WS_BORDER | ES_MULTILINE | ES_AUTOHSCROLL, text, 10, 140, 10, 120, 200);
  EXPECT_EQ(SendMessage(wide, EM_GETLINECOUNT, 0, 0), 2);
  // Narrowing the control rewraps it.
  int before = n;
  SetWindowPos(ed, 0, 0, 0, 70, 200, SWP_NOMOVE | SWP_NOZORDER);
  EXPECT_GT(SendMessage(ed, EM_GETLINECOUNT, 0, 0), before);
  DeleteDC(dc);
}

// LBS_OWNERDRAWVARIABLE: each item is measured as it is added (its index
// and data), and rectangles, hit tests and scrolling follow the heights.
TEST_F(ControlTest, OwnerDrawnVariableListMeasuresEachItem) {
  tmpl t(WS_POPUP | WS_VISIBLE, 0, 0, 200, 120);
  HWND dlg = CreateDialogIndirectParam(1, t.data(), parent, test_dlg_proc, 0);
  ASSERT_TRUE(dlg);
  std::vector<std::string> measured;
  dlg_handler() = [&](HWND, UINT m, WPARAM, LPARAM lp) -> std::optional<BOOL> {
    if (m != WM_MEASUREITEM) return std::nullopt;
    auto *mi = reinterpret_cast<MEASUREITEMSTRUCT *>(lp);
    measured.push_back(std::to_string(mi->itemID) + ":" + std::to_string(mi->itemData));
    mi->itemHeight = mi->itemData;  // each item's data is its height
    return TRUE;
  };
  HWND lb = CreateWindow("ListBox", "", WS_CHILD | WS_VISIBLE | LBS_OWNERDRAWVARIABLE | LBS_NOTIFY, 0, 0,
                         100, 60, dlg, HMENU(5), 1, nullptr);
  ASSERT_TRUE(lb);
  measured.clear();
  for (int hgt : {10, 30, 15, 25}) SendMessage(lb, LB_ADDSTRING, 0, hgt);
  SendMessage(lb, LB_INSERTSTRING, 1, 5);
  EXPECT_EQ(measured, (std::vector<std::string>{"0:10", "1:30", "2:15", "3:25", "1:5"}));
  // Heights now 10, 5, 30, 15, 25: the rectangles stack.
  const int tops[] = {0, 10, 15, 45, 60};
  for (int i = 0; i < 5; ++i) {
    RECT r;
    ASSERT_EQ(SendMessage(lb, LB_GETITEMRECT, i, LPARAM(&r)), 0);
    EXPECT_EQ(r.top, tops[i]) << i;
    EXPECT_EQ(r.bottom - r.top, SendMessage(lb, LB_GETITEMHEIGHT, i, 0)) << i;
  }
  click(lb, 20, 40);  // inside item 2 (15..45)
  EXPECT_EQ(SendMessage(lb, LB_GETCURSEL, 0, 0), 2);
  // Moving the caret to the last item scrolls until it shows whole.
  SendMessage(lb, LB_SETCARETINDEX, 4, 0);
  int top = int(SendMessage(lb, LB_GETTOPINDEX, 0, 0));
  RECT last;
  SendMessage(lb, LB_GETITEMRECT, 4, LPARAM(&last));
  EXPECT_LE(last.bottom, 60);
  EXPECT_GE(last.top, 0);
  EXPECT_EQ(top, 3);  // 15 + 25 fit in 60, 30 + 15 + 25 do not
  DestroyWindow(dlg);
}
