// The MDI client: children created through WM_MDICREATE with their ids and
// creation data, the window list, activation messages in order, destruction,
// the keyboard interface, and the maximised child whose menu is item 0 of
// the frame's bar.
#include "platform/tests/user_fixture.h"

using namespace user_test;
using Strings = std::vector<std::string>;

namespace {

HWND g_client = 0;
const MDICREATESTRUCT *g_seen_mcs = nullptr;  // a child's creation data
LPARAM g_seen_lparam = 0;

LRESULT frame_proc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
  return DefFrameProc(h, g_client, m, wp, lp);
}

// Logs "name:MSG wParam[ lParam words]" for the messages MDI sends.
LRESULT doc_proc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
  switch (m) {
    case WM_NCCREATE: names()[h] = next_name(); break;
    case WM_CREATE: {
      auto *cs = reinterpret_cast<CREATESTRUCT *>(lp);
      g_seen_mcs = static_cast<const MDICREATESTRUCT *>(cs->lpCreateParams);
      g_seen_lparam = g_seen_mcs ? g_seen_mcs->lParam : 0;
      break;
    }
    case WM_MDIACTIVATE:
      log().push_back(names()[h] + ":MDIACTIVATE " + std::to_string(long(wp)) + " " +
                      names()[HWND(LOWORD(lp))] + "," + names()[HWND(HIWORD(lp))]);
      break;
    case WM_NCACTIVATE: log().push_back(names()[h] + ":NCACTIVATE " + std::to_string(long(wp))); break;
    case WM_DESTROY: log().push_back(names()[h] + ":DESTROY"); break;
    case WM_SIZE:
      if (wp == SIZE_MAXIMIZED) log().push_back(names()[h] + ":SIZE max");
      break;
    default: break;
  }
  return DefMDIChildProc(h, m, wp, lp);
}

class MdiTest : public UserTest {
 protected:
  void SetUp() override {
    UserTest::SetUp();
    g_client = 0;
    WNDCLASS wc{};
    wc.lpfnWndProc = frame_proc;
    wc.hbrBackground = HBRUSH(COLOR_WINDOW + 1);
    wc.lpszClassName = "FRAME";
    ASSERT_TRUE(RegisterClass(&wc));
    wc.lpfnWndProc = doc_proc;
    wc.lpszClassName = "DOC";
    ASSERT_TRUE(RegisterClass(&wc));
    bar = CreateMenu();
    AppendMenu(bar, MF_POPUP, CreatePopupMenu(), "&File");
    AppendMenu(bar, MF_POPUP, CreatePopupMenu(), "&Edit");
    window_menu = CreatePopupMenu();
    frame = CreateWindow("FRAME", "Frame", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN | WS_VISIBLE, 0, 0, 640,
                         480, 0, bar, 1, nullptr);
    ASSERT_TRUE(frame);
    CLIENTCREATESTRUCT ccs{window_menu, 32512};
    g_client = CreateWindow("mdiclient", nullptr, WS_CHILD | WS_CLIPCHILDREN | WS_VISIBLE, 0, 0, 0, 0, frame,
                            HMENU(1), 1, &ccs);
    ASSERT_TRUE(g_client);
    RECT r;
    GetClientRect(frame, &r);
    SendMessage(frame, WM_SIZE, SIZE_RESTORED, MAKELONG(r.right, r.bottom));
  }
  void TearDown() override {
    if (IsWindow(frame)) DestroyWindow(frame);
    if (IsMenu(window_menu)) DestroyMenu(window_menu);
    g_client = 0;
    UserTest::TearDown();
  }
  HWND doc(const std::string &name, LPARAM data = 0, DWORD style = WS_VISIBLE) {
    next_name() = name;
    MDICREATESTRUCT mcs{"DOC", name.c_str(), 1, CW_USEDEFAULT, CW_USEDEFAULT, 200, 150, style, data};
    HWND h = HWND(SendMessage(g_client, WM_MDICREATE, 0, reinterpret_cast<LPARAM>(&mcs)));
    EXPECT_TRUE(h);
    EXPECT_EQ(g_seen_mcs, &mcs);
    return h;
  }
  HWND active() { return HWND(LOWORD(SendMessage(g_client, WM_MDIGETACTIVE, 0, 0))); }
  bool active_maximised() { return HIWORD(SendMessage(g_client, WM_MDIGETACTIVE, 0, 0)) != 0; }
  // The window menu's items: "text id [checked]".
  Strings window_list() {
    Strings out;
    for (int i = 0; i < GetMenuItemCount(window_menu); ++i) {
      char buf[64] = "";
      GetMenuString(window_menu, UINT(i), buf, sizeof buf, MF_BYPOSITION);
      UINT st = GetMenuState(window_menu, UINT(i), MF_BYPOSITION);
      out.push_back((st & MF_SEPARATOR) ? std::string("-")
                                        : std::string(buf) + " " + std::to_string(GetMenuItemID(window_menu, i)) +
                                              ((st & MF_CHECKED) ? " *" : ""));
    }
    return out;
  }
  HMENU bar = 0, window_menu = 0;
  HWND frame = 0;
};

TEST_F(MdiTest, CreationGivesIdsFrom32512CreationDataAndTheWindowList) {
  char cls[32] = "";
  GetClassName(g_client, cls, sizeof cls);
  EXPECT_STREQ(cls, "mdiclient");
  RECT fr, cr;
  GetClientRect(frame, &fr);
  GetClientRect(g_client, &cr);
  EXPECT_EQ(cr.right, fr.right);
  EXPECT_EQ(cr.bottom, fr.bottom);

  HWND a = doc("A", 0x12345678), b = doc("B"), c = doc("C");
  EXPECT_EQ(g_seen_lparam, 0);  // C's
  EXPECT_EQ(GetParent(a), g_client);
  EXPECT_EQ(GetDlgCtrlID(a), 32512);
  EXPECT_EQ(GetDlgCtrlID(b), 32513);
  EXPECT_EQ(GetDlgCtrlID(c), 32514);
  EXPECT_EQ(active(), c);
  EXPECT_EQ(window_list(), (Strings{"&1 A 32512", "&2 B 32513", "&3 C 32514 *"}));

  // Destroying the middle one: the ids stay contiguous, the list follows.
  log().clear();
  SendMessage(g_client, WM_MDIDESTROY, b, 0);
  EXPECT_FALSE(IsWindow(b));
  EXPECT_EQ(log(), (Strings{"B:DESTROY"}));
  EXPECT_EQ(GetDlgCtrlID(c), 32513);
  EXPECT_EQ(window_list(), (Strings{"&1 A 32512", "&2 C 32513 *"}));

  // A window-list command reaches the client through DefFrameProc.
  SendMessage(frame, WM_COMMAND, 32512, 0);
  EXPECT_EQ(active(), a);
  EXPECT_EQ(window_list(), (Strings{"&1 A 32512 *", "&2 C 32513"}));
  // WM_CLOSE of a child destroys it through WM_MDIDESTROY; the next one
  // becomes active; the last one leaves none and an empty list.
  SendMessage(a, WM_CLOSE, 0, 0);
  EXPECT_FALSE(IsWindow(a));
  EXPECT_EQ(active(), c);
  // DestroyWindow without WM_MDIDESTROY: the client forgets it all the same.
  HWND d = doc("D");
  EXPECT_EQ(GetDlgCtrlID(d), 32513);
  DestroyWindow(c);
  EXPECT_EQ(active(), d);
  EXPECT_EQ(GetDlgCtrlID(d), 32512);
  SendMessage(g_client, WM_MDIDESTROY, d, 0);
  EXPECT_EQ(active(), 0);
  EXPECT_TRUE(window_list().empty());

  // A new window menu takes the list over from the old one.
  doc("E");
  HMENU other = CreatePopupMenu();
  AppendMenu(other, MF_STRING, 7, "&Tile");
  SendMessage(g_client, WM_MDISETMENU, FALSE, MAKELONG(0, other));
  EXPECT_EQ(GetMenuItemCount(window_menu), 0);
  EXPECT_EQ(GetMenuItemCount(other), 3);  // Tile, separator, "&1 E"
  EXPECT_EQ(GetMenuItemID(other, 2), 32512u);
  DestroyMenu(other);
}

TEST_F(MdiTest, ActivationSendsToTheLosingChildThenToTheGainingOne) {
  HWND a = doc("A"), b = doc("B");
  ASSERT_EQ(active(), b);
  log().clear();
  SendMessage(g_client, WM_MDIACTIVATE, a, 0);
  EXPECT_EQ(log(), (Strings{"B:NCACTIVATE 0", "B:MDIACTIVATE 0 A,B", "A:NCACTIVATE 1", "A:MDIACTIVATE 1 A,B"}));
  EXPECT_EQ(active(), a);
  EXPECT_EQ(GetFocus(), a);
  // Activating the active child again sends nothing.
  log().clear();
  SendMessage(g_client, WM_MDIACTIVATE, a, 0);
  EXPECT_TRUE(log().empty());
  // Destroying the active child activates the next one first.
  log().clear();
  SendMessage(g_client, WM_MDIDESTROY, a, 0);
  EXPECT_EQ(log(), (Strings{"A:NCACTIVATE 0", "A:MDIACTIVATE 0 B,A", "B:NCACTIVATE 1", "B:MDIACTIVATE 1 B,A",
                            "A:DESTROY"}));
  EXPECT_EQ(active(), b);
}

TEST_F(MdiTest, ClickingAnInactiveChildActivatesIt) {
  HWND a = doc("A"), b = doc("B");
  ASSERT_EQ(active(), b);
  RECT ra;
  GetWindowRect(a, &ra);
  pf_harness_click(ra.left + 40, ra.top + GetSystemMetrics(SM_CYFRAME) + 4);
  pf_harness_pump();
  EXPECT_EQ(active(), a);
  EXPECT_EQ(GetFocus(), a);
  // A button pressed inside a child's client area reaches the client as
  // WM_PARENTNOTIFY, which activates the child.
  RECT rb;
  GetWindowRect(b, &rb);
  pf_harness_click(rb.right - 10, rb.bottom - 10);
  pf_harness_pump();
  EXPECT_EQ(active(), b);
}

TEST_F(MdiTest, CtrlF6AndCtrlF4ThroughTranslateMDISysAccel) {
  HWND a = doc("A"), b = doc("B");
  (void)b;
  auto run = [] {
    MSG msg;
    while (PeekMessage(&msg, 0, 0, 0, PM_REMOVE))
      if (!TranslateMDISysAccel(g_client, &msg)) {
        TranslateMessage(&msg);
        DispatchMessage(&msg);
      }
  };
  pf_harness_key_down(VK_CONTROL);
  pf_harness_key(VK_F6);
  run();
  EXPECT_EQ(active(), a);
  pf_harness_key(VK_F4);
  run();
  pf_harness_key_up(VK_CONTROL);
  run();
  EXPECT_FALSE(IsWindow(a));
  EXPECT_EQ(active(), b);
  // Without Ctrl, F4 is an ordinary key.
  pf_harness_key(VK_F4);
  run();
  EXPECT_TRUE(IsWindow(b));
}

TEST_F(MdiTest, MaximisedChildsMenuIsItemZeroOfTheFrameBar) {
  HWND a = doc("A"), b = doc("B");
  RECT before;
  GetWindowRect(b, &before);
  ASSERT_EQ(GetMenuItemCount(bar), 2);
  log().clear();
  SendMessage(b, WM_SYSCOMMAND, SC_MAXIMIZE, 0);
  EXPECT_TRUE(IsZoomed(b));
  EXPECT_TRUE(active_maximised());
  EXPECT_NE(std::find(log().begin(), log().end(), "B:SIZE max"), log().end());
  ASSERT_EQ(GetMenuItemCount(bar), 4);
  // Its restore button is the last item: a command on the bar.
  EXPECT_EQ(GetMenuItemID(bar, 3), UINT(SC_RESTORE));
  HMENU sys = GetSubMenu(bar, 0);
  ASSERT_TRUE(sys);
  EXPECT_NE(GetMenuState(sys, SC_CLOSE, MF_BYCOMMAND), UINT(-1));
  char text[16] = "";
  GetMenuString(bar, 1, text, sizeof text, MF_BYPOSITION);
  EXPECT_STREQ(text, "&File");
  // The child's client area covers the MDI client's.
  RECT cr, mr;
  GetClientRect(g_client, &cr);
  GetClientRect(b, &mr);
  EXPECT_EQ(mr.right, cr.right);
  EXPECT_EQ(mr.bottom, cr.bottom);
  POINT o{0, 0}, co{0, 0};
  ClientToScreen(b, &o);
  ClientToScreen(g_client, &co);
  EXPECT_EQ(o.x, co.x);
  EXPECT_EQ(o.y, co.y);

  // Activating another child passes the maximised state to it; the bar
  // still has the two extra items.
  SendMessage(g_client, WM_MDIACTIVATE, a, 0);
  EXPECT_TRUE(IsZoomed(a));
  EXPECT_FALSE(IsZoomed(b));
  EXPECT_EQ(GetMenuItemCount(bar), 4);
  RECT b_now;
  GetWindowRect(b, &b_now);
  EXPECT_EQ(b_now.right - b_now.left, before.right - before.left);

  // The bar item's Restore (through DefFrameProc) restores it.
  SendMessage(frame, WM_COMMAND, SC_RESTORE, 0);
  EXPECT_FALSE(IsZoomed(a));
  EXPECT_FALSE(active_maximised());
  EXPECT_EQ(GetMenuItemCount(bar), 2);
  GetMenuString(bar, 0, text, sizeof text, MF_BYPOSITION);
  EXPECT_STREQ(text, "&File");

  // Destroying a maximised child takes its menu off the bar.
  SendMessage(a, WM_SYSCOMMAND, SC_MAXIMIZE, 0);
  ASSERT_EQ(GetMenuItemCount(bar), 4);
  SendMessage(g_client, WM_MDIDESTROY, b, 0);  // not the maximised one
  EXPECT_EQ(GetMenuItemCount(bar), 4);
  SendMessage(g_client, WM_MDIDESTROY, a, 0);
  EXPECT_EQ(GetMenuItemCount(bar), 2);
}

TEST_F(MdiTest, SetMenuReplacesTheBarKeepingTheMaximisedItem) {
  HWND a = doc("A");
  SendMessage(a, WM_SYSCOMMAND, SC_MAXIMIZE, 0);
  HMENU other = CreateMenu();
  AppendMenu(other, MF_POPUP, CreatePopupMenu(), "&Tools");
  LRESULT old = SendMessage(g_client, WM_MDISETMENU, FALSE, MAKELONG(other, 0));
  EXPECT_EQ(HMENU(old), bar);
  EXPECT_EQ(GetMenu(frame), other);
  EXPECT_EQ(GetMenuItemCount(bar), 2);
  EXPECT_EQ(GetMenuItemCount(other), 3);
  EXPECT_TRUE(GetSubMenu(other, 0));
  SendMessage(a, WM_SYSCOMMAND, SC_RESTORE, 0);
  EXPECT_EQ(GetMenuItemCount(other), 1);
  DestroyMenu(bar);
}

TEST_F(MdiTest, MaximisedChildMergesItsTitleAndItsRestoreButtonRestores) {
  HWND a = doc("Doc A");
  SendMessage(g_client, WM_MDIMAXIMIZE, a, 0);
  char text[64] = "";
  GetWindowText(frame, text, sizeof text);
  EXPECT_STREQ(text, "Frame - [Doc A]");
  // Renaming either side keeps the merged form; the frame keeps its own part.
  SetWindowText(a, "Renamed");
  SetWindowText(frame, "Tool");
  GetWindowText(frame, text, sizeof text);
  EXPECT_STREQ(text, "Tool - [Renamed]");
  pf_harness_pump();

  // The bar shows the restore button at its right end and the system-menu
  // box at its left; clicking the button (real input) restores the child.
  RECT cr;
  POINT c0{0, 0};
  ClientToScreen(frame, &c0);
  int bar_y = c0.y - GetSystemMetrics(SM_CYMENU) / 2;
  GetClientRect(frame, &cr);
  int right_x = c0.x + cr.right - GetSystemMetrics(SM_CXSIZE) / 2 - 1;
  EXPECT_EQ(pf_harness_pixel(frame, 3, -GetSystemMetrics(SM_CYMENU) + 2), 0xC0C0C0u);  // a button face
  pf_harness_click(right_x, bar_y);
  pf_harness_pump();
  EXPECT_FALSE(IsZoomed(a));
  EXPECT_EQ(GetMenuItemCount(bar), 2);
  GetWindowText(frame, text, sizeof text);
  EXPECT_STREQ(text, "Tool");
}

TEST_F(MdiTest, TileAndCascadePlaceTheVisibleChildren) {
  HWND a = doc("A"), b = doc("B");
  SendMessage(g_client, WM_MDITILE, MDITILE_VERTICAL, 0);
  RECT cr, ra, rb;
  GetClientRect(g_client, &cr);
  GetWindowRect(a, &ra);
  GetWindowRect(b, &rb);
  EXPECT_EQ(ra.right - ra.left, cr.right);
  EXPECT_EQ(ra.bottom - ra.top + rb.bottom - rb.top, cr.bottom / 2 * 2);
  EXPECT_EQ(rb.top, ra.bottom);
  SendMessage(g_client, WM_MDICASCADE, 0, 0);
  GetWindowRect(a, &ra);
  GetWindowRect(b, &rb);
  EXPECT_GT(rb.left, ra.left);
  EXPECT_GT(rb.top, ra.top);
  EXPECT_EQ(active(), b);
}

}  // namespace
