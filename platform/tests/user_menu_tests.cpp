// Menus and accelerators: the item functions, menus from templates and the
// class menu, the modal menu loop driven by injected mouse and keys (bar
// and TrackPopupMenu), its clean-up when a handler raises, and
// TranslateAccelerator.
#include <deque>
#include <stdexcept>

#include "platform/tests/user_fixture.h"

using namespace user_test;
using Strings = std::vector<std::string>;

namespace {

// Template bytes: words little-endian, texts NUL-terminated.
struct tmpl {
  std::vector<uint8_t> b;
  tmpl &w(unsigned v) {
    b.push_back(uint8_t(v & 0xFF));
    b.push_back(uint8_t(v >> 8));
    return *this;
  }
  tmpl &s(const char *t) {
    for (; *t; ++t) b.push_back(uint8_t(*t));
    b.push_back(0);
    return *this;
  }
  tmpl &item(unsigned flags, unsigned id, const char *t) { return w(flags).w(id).s(t); }
  tmpl &popup(unsigned flags, const char *t) { return w(flags | MF_POPUP).s(t); }
};

// MENU 100: "&File" (New 101, separator, "&Open\tCtrl+O" 102 greyed, "&Recent"
// popup (Last 103)), "&Edit" (Undo 201 checked); then a 5-entry
// accelerator table 10 and a truncated menu 7.
const tmpl &bar_template() {
  static tmpl t = [] {
    tmpl x;
    x.w(0).w(0);
    x.popup(0, "&File").item(0, 101, "&New").item(0, 0, "").item(MF_GRAYED, 102, "&Open\tCtrl+O");
    x.popup(MF_END, "&Recent").item(MF_END, 103, "&Last");
    x.popup(MF_END, "&Edit").item(MF_END | MF_CHECKED, 201, "&Undo");
    return x;
  }();
  return t;
}

std::vector<uint8_t> accel_bytes() {
  return {FVIRTKEY | FCONTROL, 'N', 0, 101, 0,   //
          FVIRTKEY | FCONTROL, 'O', 0, 102, 0,   // greyed in the bar
          FALT, 'x', 0, 0x2C, 1,                 // Alt+x as a character: 300
          0x80 | FVIRTKEY | FSHIFT, VK_F1, 0, 0x2D, 1};
}

class MenuTest : public UserTest {
 protected:
  std::vector<uint8_t> acc = accel_bytes();
  std::vector<uint8_t> bad = {0, 0, 0, 0, 0x10, 0, 'x'};  // a popup title without its end
  std::vector<pf_resource> res;
  pf_resource_set set{};
  std::deque<std::function<void()>> script;
  handler frame_handler;  // the frame's: logs the menu messages

  void SetUp() override {
    UserTest::SetUp();
    const tmpl &t = bar_template();
    res = {{4, 100, uint32_t(t.b.size()), t.b.data()},
           {4, 7, uint32_t(bad.size()), bad.data()},
           {9, 10, uint32_t(acc.size()), acc.data()}};
    set = {res.data(), uint32_t(res.size())};
    pf_resources_set(&set);
    // While a menu loop waits, the next scripted input comes.
    pf_harness_on_idle([this] {
      if (script.empty()) return false;
      auto f = script.front();
      script.pop_front();
      f();
      return true;
    });
  }
  void TearDown() override {
    pf_harness_on_idle(nullptr);
    pf_resources_clear();
    UserTest::TearDown();
  }

  // A frame whose class menu is MENU 100, logging the menu messages.
  HWND frame() {
    WNDCLASS wc{};
    wc.lpfnWndProc = rec_proc;
    wc.hbrBackground = HBRUSH(COLOR_WINDOW + 1);
    wc.lpszClassName = "FRAME";
    wc.lpszMenuName = MAKEINTRESOURCE(100);
    wc.hInstance = PF_PROGRAM_INSTANCE;
    EXPECT_TRUE(RegisterClass(&wc));
    HWND f = top("F", 100, 100, 400, 300, WS_OVERLAPPEDWINDOW, "FRAME");
    handlers()[f] = frame_handler = [](HWND, UINT m, WPARAM wp, LPARAM lp) -> std::optional<LRESULT> {
      if (m == WM_INITMENU) log().push_back("INITMENU");
      if (m == WM_INITMENUPOPUP) log().push_back("INITMENUPOPUP " + std::to_string(LOWORD(lp)));
      if (m == WM_MENUSELECT) log().push_back("MENUSELECT " + std::to_string(long(wp)) + " " + std::to_string(LOWORD(lp)));
      if (m == WM_COMMAND) log().push_back("COMMAND " + std::to_string(long(wp)) + " " + std::to_string(long(lp)));
      return std::nullopt;
    };
    pf_harness_pump();
    logged() = {0xFFFF};  // only the menu messages above
    log().clear();
    return f;
  }
  // Screen point of bar title i (titles are at least 30 pixels wide).
  static POINT title(HWND f, int i) { return at(f, 10 + 36 * i, -9); }
  // Screen point of item i of the popup opened under title 0.
  static POINT item(HWND f, int i) {
    static const int ys[] = {1 + 9, 1 + 18 + 4, 1 + 26 + 9, 1 + 44 + 9};  // item, separator, item, item
    return at(f, 20, ys[i]);
  }
  static std::string class_at(POINT p) {
    char buf[32] = "";
    GetClassName(WindowFromPoint(p), buf, sizeof buf);
    return buf;
  }
  std::vector<std::string> commands() {
    std::vector<std::string> v;
    for (auto &s : log())
      if (s.rfind("COMMAND", 0) == 0) v.push_back(s);
    return v;
  }
};

TEST_F(MenuTest, ItemFunctionsByPositionAndCommand) {
  HMENU bar = CreateMenu(), sub = CreatePopupMenu(), sub2 = CreatePopupMenu();
  ASSERT_TRUE(bar && sub && sub2);
  ASSERT_TRUE(AppendMenu(sub, MF_STRING, 11, "Eleven"));
  ASSERT_TRUE(InsertMenu(sub, 0, MF_BYPOSITION | MF_CHECKED, 10, "Ten"));
  ASSERT_TRUE(InsertMenu(sub, 11, MF_BYCOMMAND | MF_SEPARATOR, 0, nullptr));  // before Eleven
  ASSERT_TRUE(InsertMenu(bar, UINT(-1), MF_BYPOSITION | MF_POPUP, sub, "&A"));
  ASSERT_TRUE(InsertMenu(bar, 5, MF_BYPOSITION | MF_GRAYED, 20, "B"));  // beyond the end: appended
  EXPECT_FALSE(InsertMenu(bar, 99, MF_BYCOMMAND, 21, "C"));             // no command 99
  EXPECT_FALSE(InsertMenu(bar, 0, MF_BYPOSITION | MF_POPUP, 999, "bad"));
  EXPECT_EQ(GetMenuItemCount(bar), 2);
  EXPECT_EQ(GetMenuItemCount(sub), 3);
  EXPECT_EQ(GetMenuItemID(bar, 0), UINT(-1));
  EXPECT_EQ(GetMenuItemID(bar, 1), 20u);
  EXPECT_EQ(GetMenuItemID(sub, 1), 0u);  // the separator
  EXPECT_EQ(GetMenuItemID(sub, 3), UINT(-1));
  EXPECT_EQ(GetSubMenu(bar, 0), sub);
  EXPECT_EQ(GetSubMenu(bar, 1), 0);
  EXPECT_EQ(GetMenuState(bar, 0, MF_BYPOSITION), UINT(3 << 8 | MF_POPUP));
  EXPECT_EQ(GetMenuState(sub, 1, MF_BYPOSITION), UINT(MF_SEPARATOR));
  // By command the search goes into the submenus.
  EXPECT_EQ(GetMenuState(bar, 10, MF_BYCOMMAND), UINT(MF_CHECKED));
  EXPECT_EQ(CheckMenuItem(bar, 10, MF_BYCOMMAND | MF_UNCHECKED), MF_CHECKED);
  EXPECT_EQ(CheckMenuItem(bar, 11, MF_BYCOMMAND | MF_CHECKED), MF_UNCHECKED);
  EXPECT_EQ(EnableMenuItem(bar, 1, MF_BYPOSITION | MF_ENABLED), MF_GRAYED);
  EXPECT_EQ(EnableMenuItem(bar, 11, MF_GRAYED), MF_ENABLED);
  EXPECT_EQ(GetMenuState(sub, 2, MF_BYPOSITION), UINT(MF_CHECKED | MF_GRAYED));
  EXPECT_EQ(CheckMenuItem(bar, 77, MF_CHECKED), -1);
  EXPECT_EQ(GetMenuState(bar, 77, MF_BYCOMMAND), UINT(-1));
  char buf[8];
  EXPECT_EQ(GetMenuString(bar, 11, buf, 4, MF_BYCOMMAND), 3);
  EXPECT_STREQ(buf, "Ele");
  // ModifyMenu replaces the item as described: no bits are kept.
  ASSERT_TRUE(ModifyMenu(bar, 11, MF_BYCOMMAND, 12, "Twelve"));
  EXPECT_EQ(GetMenuState(sub, 2, MF_BYPOSITION), 0u);
  EXPECT_EQ(GetMenuItemID(sub, 2), 12u);
  ASSERT_TRUE(ModifyMenu(bar, 1, MF_BYPOSITION | MF_POPUP, sub2, "P"));
  EXPECT_EQ(GetSubMenu(bar, 1), sub2);
  // RemoveMenu keeps the submenu, DeleteMenu destroys it.
  ASSERT_TRUE(RemoveMenu(bar, 1, MF_BYPOSITION));
  EXPECT_TRUE(IsMenu(sub2));
  ASSERT_TRUE(DeleteMenu(bar, 0, MF_BYPOSITION));
  EXPECT_FALSE(IsMenu(sub));
  EXPECT_EQ(GetMenuItemCount(bar), 0);
  EXPECT_FALSE(DeleteMenu(bar, 0, MF_BYPOSITION));
  // DestroyMenu takes the whole tree.
  ASSERT_TRUE(AppendMenu(bar, MF_POPUP, sub2, "P"));
  ASSERT_TRUE(DestroyMenu(bar));
  EXPECT_FALSE(IsMenu(sub2));
  EXPECT_FALSE(DestroyMenu(bar));
  EXPECT_EQ(GetMenuItemCount(bar), -1);
}

TEST_F(MenuTest, TemplatesResourcesAndTheClassMenu) {
  HMENU m = LoadMenu(PF_PROGRAM_INSTANCE, MAKEINTRESOURCE(100));
  ASSERT_TRUE(m);
  ASSERT_EQ(GetMenuItemCount(m), 2);
  HMENU file = GetSubMenu(m, 0);
  ASSERT_EQ(GetMenuItemCount(file), 4);
  EXPECT_EQ(GetMenuItemID(file, 0), 101u);
  EXPECT_EQ(GetMenuState(file, 1, MF_BYPOSITION), UINT(MF_SEPARATOR));  // flags 0, id 0, no text
  EXPECT_EQ(GetMenuState(file, 2, MF_BYPOSITION), UINT(MF_GRAYED));
  EXPECT_EQ(GetMenuItemID(GetSubMenu(file, 3), 0), 103u);
  EXPECT_EQ(GetMenuState(m, 201, MF_BYCOMMAND), UINT(MF_CHECKED));
  char buf[32];
  GetMenuString(file, 102, buf, sizeof buf, MF_BYCOMMAND);
  EXPECT_STREQ(buf, "&Open\tCtrl+O");
  EXPECT_EQ(LoadMenuIndirect(bar_template().b.data()) != 0, true);
  EXPECT_EQ(LoadMenu(PF_PROGRAM_INSTANCE, MAKEINTRESOURCE(7)), 0);   // truncated
  EXPECT_EQ(LoadMenu(PF_PROGRAM_INSTANCE, MAKEINTRESOURCE(8)), 0);   // absent
  HWND f = frame();
  HMENU cm = GetMenu(f);
  ASSERT_TRUE(cm);
  EXPECT_EQ(GetMenuItemCount(cm), 2);
  // The bar takes SM_CYMENU from the client area and is drawn in COLOR_MENU.
  RECT wr, cr;
  GetWindowRect(f, &wr);
  GetClientRect(f, &cr);
  POINT o{0, 0};
  ClientToScreen(f, &o);
  EXPECT_EQ(o.y - wr.top, GetSystemMetrics(SM_CYCAPTION) + GetSystemMetrics(SM_CYFRAME) + GetSystemMetrics(SM_CYMENU) - 1);
}

TEST_F(MenuTest, ClickingTheBarOpensThePopupAndAClickChoosesACommand) {
  HWND f = frame();
  std::string under_item;
  script = {[&] { pf_harness_mouse_up(title(f, 0).x, title(f, 0).y); },
            [&] { under_item = class_at(item(f, 0)); pf_harness_mouse_move(item(f, 0).x, item(f, 0).y); },
            [&] { pf_harness_click(item(f, 0).x, item(f, 0).y); }};
  pf_harness_mouse_down(title(f, 0).x, title(f, 0).y);
  pf_harness_pump();
  EXPECT_EQ(under_item, "#32768");
  HMENU file = GetSubMenu(GetMenu(f), 0);
  EXPECT_EQ(log(), (Strings{"INITMENU", "MENUSELECT " + std::to_string(file) + " " + std::to_string(MF_POPUP | MF_HILITE),
                            "INITMENUPOPUP 0", "MENUSELECT 101 128", "MENUSELECT 0 65535", "COMMAND 101 0"}));
  EXPECT_EQ(class_at(item(f, 0)), "FRAME") << "the popup is gone";
  EXPECT_EQ(GetCapture(), 0);
}

TEST_F(MenuTest, GreyedItemsSeparatorsAndOutsideClicks) {
  HWND f = frame();
  script = {[&] { pf_harness_click(item(f, 2).x, item(f, 2).y); },   // greyed: nothing
            [&] { pf_harness_click(item(f, 1).x, item(f, 1).y); },   // separator: nothing
            [&] { pf_harness_click(title(f, 1).x, title(f, 1).y); }, // over to Edit
            [&] { pf_harness_click(10, 700); }};                      // outside: cancel
  pf_harness_click(title(f, 0).x, title(f, 0).y);
  pf_harness_pump();
  EXPECT_EQ(commands(), Strings{});
  EXPECT_NE(std::find(log().begin(), log().end(), "INITMENUPOPUP 1"), log().end());
  EXPECT_EQ(log().back(), "MENUSELECT 0 65535");
  EXPECT_EQ(GetCapture(), 0);
}

TEST_F(MenuTest, KeyboardAltArrowsEnterEscapeAndMnemonics) {
  frame();
  // Alt alone selects the first title; Right moves to Edit; Down opens it;
  // Enter chooses Undo.
  script = {[] { pf_harness_key(VK_RIGHT); }, [] { pf_harness_key(VK_DOWN); }, [] { pf_harness_key(VK_RETURN); }};
  pf_harness_key(VK_MENU);
  pf_harness_pump();
  EXPECT_EQ(commands(), Strings{"COMMAND 201 0"});
  // Alt+F opens File; Down skips the separator and the greyed item is
  // passed over by Enter; R opens Recent, L chooses Last.
  log().clear();
  script = {[] { pf_harness_key(VK_DOWN); }, [] { pf_harness_key(VK_DOWN); }, [] { pf_harness_key(VK_RETURN); },
            [] { pf_harness_type("r"); }, [] { pf_harness_type("l"); }};
  pf_harness_key_down(VK_MENU);
  pf_harness_key('F');
  pf_harness_key_up(VK_MENU);
  pf_harness_pump();
  EXPECT_EQ(commands(), Strings{"COMMAND 103 0"});
  // Escape closes the popup, then the bar; a later Alt opens the bar again.
  log().clear();
  script = {[] { pf_harness_key(VK_DOWN); }, [] { pf_harness_key(VK_ESCAPE); }, [] { pf_harness_key(VK_ESCAPE); }};
  pf_harness_key(VK_F10);
  pf_harness_pump();
  EXPECT_EQ(commands(), Strings{});
  EXPECT_EQ(log().back(), "MENUSELECT 0 65535");
  // Alt pressed in the loop ends it, and its release does not reopen.
  log().clear();
  script = {[] { pf_harness_key(VK_MENU); }};
  pf_harness_key(VK_MENU);
  pf_harness_pump();
  EXPECT_EQ(std::count(log().begin(), log().end(), "INITMENU"), 1);
  EXPECT_EQ(GetCapture(), 0);
}

TEST_F(MenuTest, AltReleasedAfterAnotherKeyOrAClickOpensNoMenu) {
  HWND f = frame();
  log().clear();
  // Should a bar open, Escape closes it (and the count below tells).
  script = {[] { pf_harness_key(VK_ESCAPE); }, [] { pf_harness_key(VK_ESCAPE); }};
  // Ctrl+Alt+Right comes as an ordinary key and its Alt opens nothing.
  std::vector<UINT> seen;
  handlers()[f] = [&](HWND h, UINT m, WPARAM wp, LPARAM lp) -> std::optional<LRESULT> {
    if ((m == WM_KEYDOWN || m == WM_SYSKEYDOWN) && wp == VK_RIGHT) seen.push_back(m);
    return frame_handler(h, m, wp, lp);
  };
  pf_harness_key_down(VK_CONTROL);
  pf_harness_key_down(VK_MENU);
  pf_harness_key(VK_RIGHT);
  pf_harness_key_up(VK_MENU);
  pf_harness_key_up(VK_CONTROL);
  pf_harness_pump();
  EXPECT_EQ(seen, std::vector<UINT>{WM_KEYDOWN});
  // Alt+click.
  POINT p = at(f, 20, 20);
  pf_harness_key_down(VK_MENU);
  pf_harness_click(p.x, p.y);
  pf_harness_key_up(VK_MENU);
  pf_harness_pump();
  EXPECT_EQ(std::count(log().begin(), log().end(), "INITMENU"), 0);
  // Alt alone still opens the bar.
  script = {[] { pf_harness_key(VK_ESCAPE); }};
  pf_harness_key(VK_MENU);
  pf_harness_pump();
  EXPECT_EQ(std::count(log().begin(), log().end(), "INITMENU"), 1);
}

TEST_F(MenuTest, HandlersMayChangeTheMenusWhileTheyOpen) {
  HWND f = frame();
  HMENU bar = GetMenu(f);
  int opened = 0;
  handlers()[f] = [&](HWND h, UINT m, WPARAM wp, LPARAM lp) -> std::optional<LRESULT> {
    if (m == WM_INITMENUPOPUP && HMENU(wp) == GetSubMenu(bar, 0) && opened++ == 0) {
      AppendMenu(HMENU(wp), MF_STRING, 150, "&Zed");
      DeleteMenu(bar, 1, MF_BYPOSITION);  // the Edit title goes while File opens
    }
    return frame_handler(h, m, wp, lp);
  };
  // Right wraps to the only title left (File opens again); Z chooses the
  // added item.
  script = {[] { pf_harness_key(VK_RIGHT); }, [] { pf_harness_key(VK_RIGHT); }, [] { pf_harness_type("z"); }};
  pf_harness_key_down(VK_MENU);
  pf_harness_key('F');
  pf_harness_key_up(VK_MENU);
  pf_harness_pump();
  EXPECT_EQ(GetMenuItemCount(bar), 1);
  EXPECT_EQ(opened, 3);
  EXPECT_EQ(commands(), Strings{"COMMAND 150 0"});
}

TEST_F(MenuTest, TrackPopupMenuPostsTheCommandToItsOwner) {
  HWND w = top("W", 0, 0, 300, 200);
  HMENU p = CreatePopupMenu();
  AppendMenu(p, MF_STRING, 1, "One");
  AppendMenu(p, MF_STRING | MF_GRAYED, 2, "Two");
  AppendMenu(p, MF_STRING, 3, "Three");
  std::vector<std::string> got;
  handlers()[w] = [&](HWND, UINT m, WPARAM wp, LPARAM lp) -> std::optional<LRESULT> {
    if (m == WM_COMMAND) got.push_back(std::to_string(long(wp)) + "/" + std::to_string(long(lp)));
    if (m == WM_INITMENUPOPUP) got.push_back("init");
    return std::nullopt;
  };
  // Down selects One, Down Two (greyed but selectable), Down Three.
  script = {[] { pf_harness_key(VK_DOWN); }, [] { pf_harness_key(VK_DOWN); }, [] { pf_harness_key(VK_DOWN); },
            [] { pf_harness_key(VK_RETURN); }};
  EXPECT_TRUE(TrackPopupMenu(p, TPM_LEFTALIGN, 50, 50, 0, w, nullptr));
  pf_harness_pump();
  EXPECT_EQ(got, (Strings{"init", "3/0"}));
  got.clear();
  script = {[] { pf_harness_key(VK_ESCAPE); }};
  EXPECT_TRUE(TrackPopupMenu(p, 0, 50, 50, 0, w, nullptr));
  pf_harness_pump();
  EXPECT_EQ(got, Strings{"init"});
  EXPECT_FALSE(TrackPopupMenu(9999, 0, 0, 0, 0, w, nullptr));
}

TEST_F(MenuTest, AHandlerRaisingInsideTheLoopLeavesNoPopupOrCapture) {
  HWND f = frame();
  handlers()[f] = [](HWND, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (m == WM_INITMENUPOPUP) throw std::runtime_error("raised");
    return std::nullopt;
  };
  pf_harness_key(VK_MENU);
  script = {[] { pf_harness_key(VK_DOWN); }};
  EXPECT_THROW(pf_harness_pump(), std::runtime_error);
  EXPECT_EQ(GetCapture(), 0);
  EXPECT_EQ(class_at(item(f, 0)), "FRAME");
  // The loop can run again afterwards.
  handlers()[f] = frame_handler;
  log().clear();
  script = {[] { pf_harness_key(VK_ESCAPE); }};
  pf_harness_key(VK_F10);
  pf_harness_pump();
  ASSERT_FALSE(log().empty());
  EXPECT_EQ(log().back(), "MENUSELECT 0 65535");
}

TEST_F(MenuTest, AcceleratorsSendCommandsWithTheirModifiers) {
  HWND f = frame();
  HACCEL a = LoadAccelerators(PF_PROGRAM_INSTANCE, MAKEINTRESOURCE(10));
  ASSERT_TRUE(a);
  EXPECT_EQ(LoadAccelerators(PF_PROGRAM_INSTANCE, MAKEINTRESOURCE(11)), 0);
  Strings sent;
  auto run = [&](std::function<void()> keys) {
    log().clear();
    keys();
    MSG m;
    while (PeekMessage(&m, 0, 0, 0, PM_REMOVE))
      if (!TranslateAccelerator(f, a, &m)) {
        TranslateMessage(&m);
        DispatchMessage(&m);
      }
    return commands();
  };
  EXPECT_EQ(run([] { pf_harness_key_down(VK_CONTROL); pf_harness_key('N'); pf_harness_key_up(VK_CONTROL); }),
            Strings{"COMMAND 101 65536"});
  // Ctrl+O names a greyed item of the bar: taken, no command.
  EXPECT_EQ(run([] { pf_harness_key_down(VK_CONTROL); pf_harness_key('O'); pf_harness_key_up(VK_CONTROL); }),
            Strings{});
  EXPECT_EQ(run([] { pf_harness_key('N'); }), Strings{});  // without Ctrl
  EXPECT_EQ(run([] { pf_harness_key_down(VK_SHIFT); pf_harness_key(VK_F1); pf_harness_key_up(VK_SHIFT); }),
            Strings{"COMMAND 301 65536"});
  EXPECT_EQ(run([] { pf_harness_key_down(VK_MENU); pf_harness_key('X'); pf_harness_key_up(VK_MENU); }),
            Strings{"COMMAND 300 65536"});
  EXPECT_TRUE(DestroyAcceleratorTable(a));
  EXPECT_FALSE(DestroyAcceleratorTable(a));
}

}  // namespace
