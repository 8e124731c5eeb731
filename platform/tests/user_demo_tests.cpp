// A small scene drawn headless and saved as user_demo.png in the working
// directory (the build directory under CTest) for a person to look at: a
// frame with a caption, a grey child and a child with both scroll bars;
// the demo program's scene driven by injected input; and the demo program
// itself on a real X display under Xvfb.
#include <QImage>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/kernel.h"
#include "platform/tests/user_fixture.h"

using namespace user_test;

TEST_F(UserTest, DemoSceneIsDrawnAndSaved) {
  HWND frame = top("Frame", 40, 40, 600, 400, WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN);
  WNDCLASS wc{};
  wc.lpfnWndProc = rec_proc;
  wc.hbrBackground = HBRUSH(COLOR_BTNFACE + 1);
  wc.lpszClassName = "GREYBOX";
  ASSERT_TRUE(RegisterClass(&wc));
  HWND grey = child("Grey", frame, 10, 10, 200, 100, 1, WS_VISIBLE | WS_BORDER, "GREYBOX");
  HWND list = child("List", frame, 230, 10, 300, 250, 2, WS_VISIBLE | WS_BORDER | WS_VSCROLL | WS_HSCROLL);
  SetScrollRange(list, SB_VERT, 0, 100, FALSE);
  SetScrollPos(list, SB_VERT, 30, TRUE);
  for (HWND h : {frame, grey, list})
    handlers()[h] = [](HWND w, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
      if (m != WM_PAINT) return std::nullopt;
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(w, &ps);
      RECT mark{4, 4, 24, 14};
      FillRect(dc, &mark, HBRUSH(GetStockObject(GRAY_BRUSH)));
      EndPaint(w, &ps);
      return 0;
    };
  InvalidateRect(frame, nullptr, TRUE);
  pf_harness_pump();
  // The caption is drawn active, the children keep their borders.
  EXPECT_EQ(pf_harness_pixel(list, -1, 100), 0x000000u);
  EXPECT_EQ(pf_harness_pixel(grey, 150, 80), 0xC0C0C0u);
  EXPECT_EQ(pf_harness_pixel(grey, 5, 5), 0x808080u);
  EXPECT_TRUE(pf_harness_save_png(frame, "user_demo.png"));
}

// The demo program headless: the menu command (Alt, F, D) opens the modal
// dialog, typing reaches the focused edit, Tab moves the focus on, a
// screenshot of the screen is saved as user_demo_screen.png in the working
// directory (the build directory under CTest), and Enter ends the dialog
// with OK.
TEST_F(UserTest, DemoDialogIsDrivenByInjectedInput) {
  HWND frame = pf_demo_open(PF_PROGRAM_INSTANCE);
  ASSERT_TRUE(frame);
  pf_harness_pump();
  EXPECT_NE(pf_harness_tree().find("ZavDemoChild \"Context diagram\""), std::string::npos) << pf_harness_tree();
  HWND dlg = 0;
  pf_demo_on_dialog([&](HWND d) { dlg = d; });
  std::vector<std::string> focus;  // the focused control's class at each step
  auto focused = [] {
    char cls[32] = "";
    GetClassName(GetFocus(), cls, sizeof cls);
    return std::to_string(GetDlgCtrlID(GetFocus())) + " " + cls;
  };
  int step = 0;
  pf_harness_on_idle([&]() {
    if (!IsWindow(dlg)) return false;
    switch (step++) {
      case 0:
        focus.push_back(focused());
        pf_harness_type("Hello");
        return true;
      case 1:
        pf_harness_key(VK_TAB);
        return true;
      case 2:
        focus.push_back(focused());
        EXPECT_TRUE(pf_harness_save_screen_png("user_demo_screen.png"));
        pf_harness_key(VK_RETURN);
        return true;
      default: return false;
    }
  });
  pf_harness_key_down(VK_MENU);
  pf_harness_key('F');
  pf_harness_key_up(VK_MENU);
  pf_harness_key('D');
  pf_harness_pump();
  pf_harness_on_idle(nullptr);
  pf_demo_on_dialog(nullptr);
  EXPECT_EQ(step, 3);
  EXPECT_EQ(focus, (std::vector<std::string>{"10 Edit", "11 Edit"}));  // the name, then the notes
  EXPECT_EQ(pf_demo_dialog_result(), IDOK);
  EXPECT_STREQ(pf_demo_dialog_text(), "Hello");
  EXPECT_FALSE(IsWindow(dlg));
  EXPECT_TRUE(IsWindowEnabled(frame));  // the owner is enabled again
  DestroyWindow(frame);
}

// The same demo on a real X display (Xvfb): the program runs with the xcb
// platform, opens its dialog by itself and saves what the display shows as
// user_demo_xvfb.png in the working directory. The MDI client's workspace
// colour on the display proves that our buffers reach the real windows,
// and its rubber band that the screen DC's overlay shows above them.
TEST(UserDemoXvfb, DemoRunsOnARealXDisplay) {
  if (std::system("command -v xvfb-run > /dev/null 2>&1") != 0)
    GTEST_SKIP() << "xvfb-run is not installed (scripts/deps.sh installs it): the real Qt window path was not tried";
  char self[4096] = {};
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(n, 0);
  std::string dir(self, size_t(n));
  dir = dir.substr(0, dir.rfind('/'));
  std::string demo = dir + "/tools/demo/zav-demo";
  if (access(demo.c_str(), X_OK) != 0) GTEST_SKIP() << demo << " is not built: the real Qt window path was not tried";
  std::string png = "user_demo_xvfb.png";
  std::remove(png.c_str());
  // The child leaves the test mode and the offscreen platform behind; leak
  // checking is off there (the X and D-Bus libraries keep memory to exit).
  std::string cmd = "timeout 120 env -u ZAV_TEST_MODE -u QT_QPA_PLATFORM -u ZAV_MM_STRESS ASAN_OPTIONS=detect_leaks=0 "
                    "xvfb-run -a -n " + std::to_string(500 + getpid() % 400) +
                    " -s '-screen 0 1024x768x24' '" + demo + "' --auto " + png + " > /dev/null 2>&1";
  int status = std::system(cmd.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  QImage shot(QString::fromStdString(png));
  ASSERT_FALSE(shot.isNull());
  EXPECT_EQ(shot.size(), QSize(1024, 768));
  // The frame stands at (40, 30), 640 x 480; its MDI client's workspace
  // shows below the dialog, right of the document window.
  COLORREF ws = GetSysColor(COLOR_APPWORKSPACE);
  QRgb expect = qRgb(int(ws & 0xFF), int((ws >> 8) & 0xFF), int((ws >> 16) & 0xFF));
  EXPECT_EQ(shot.pixel(600, 420) & 0xFFFFFFu, expect & 0xFFFFFFu);
  // The rubber band drawn through the screen DC shows inverted over it.
  EXPECT_EQ(shot.pixel(659, 420) & 0xFFFFFFu, ~expect & 0xFFFFFFu);
  EXPECT_EQ(shot.pixel(600, 469) & 0xFFFFFFu, ~expect & 0xFFFFFFu);
  EXPECT_EQ(shot.pixel(440, 300) & 0xFFFFFFu, 0u);  // across the dialog's white: black
}
