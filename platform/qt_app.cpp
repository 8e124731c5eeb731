// The Qt application object and the program entry.
#include <QApplication>

#include <cstdlib>
#include <memory>
#include <string>

#include "platform/gdi_internal.h"
#include "platform/kernel.h"
#include "platform/pf_internal.h"
#include "platform/testmode.h"

namespace {

int g_argc = 0;
char **g_argv = nullptr;
char g_no_arg0[] = "zelmorant-zav";
char *g_default_argv[] = {g_no_arg0, nullptr};
std::unique_ptr<QApplication> g_app;
QApplication *g_kept_at_exit = nullptr;  // see pf_qt_app

}  // namespace

QApplication *pf_qt_app() {
  if (g_app) return g_app.get();
  if (pf_test_mode()) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // The system computes in world units and scales by itself: Qt's own
  // high-DPI scaling stays off, whatever the desktop asks, so that one
  // pixel of a back buffer is one pixel of the display (no blurred or cut
  // text); GetDeviceCaps reports the display's real resolution instead.
  setenv("QT_ENABLE_HIGHDPI_SCALING", "0", 1);
  unsetenv("QT_SCALE_FACTOR");
  unsetenv("QT_SCREEN_SCALE_FACTORS");
  unsetenv("QT_AUTO_SCREEN_SCALE_FACTOR");
  if (!g_argv) {
    g_argc = 1;
    g_argv = g_default_argv;
  }
  g_app = std::make_unique<QApplication>(g_argc, g_argv);
  // The desktop entry that names the program (its icon and window grouping).
  QGuiApplication::setDesktopFileName("zelmorant-zav");
  // A test program exits from main with the application alive; Qt's own
  // globals (some made lazily, after this) are gone by the time this static
  // would destroy it, and destroying it then crashes. At exit it is kept
  // (still reachable) instead of destroyed.
  static bool s_atexit = false;
  if (!s_atexit) {
    s_atexit = true;
    std::atexit([] { g_kept_at_exit = g_app.release(); });
  }
  return g_app.get();
}

int pf_argc() { return g_argc; }
char **pf_argv() { return g_argv; }

int pf_run_winmain(int argc, char **argv,
                   int (*win_main)(HINSTANCE, HINSTANCE, LPSTR, int)) {
  g_argc = argc;
  g_argv = argv;
  std::string cmdline;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) cmdline += ' ';
    cmdline += argv[i];
  }
  int code = win_main(PF_PROGRAM_INSTANCE, 0, cmdline.data(), SW_SHOWNORMAL);
  // What holds Qt objects tied to the application goes before it does, so
  // that a later application (a test harness's) starts clean.
  pf::font_cache_release();
  g_app.reset();
  // The argument vector was the caller's: a later application gets ours.
  g_argc = 1;
  g_argv = g_default_argv;
  // The exit code is the 16-bit code WinMain returned; the shell sees its
  // low byte (-1 becomes 255).
  return code & 0xFF;
}
