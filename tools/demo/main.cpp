// zav-demo: a small program of the platform layer alone, to look at how
// its windows, menus, MDI and dialogs appear on the desktop:
//
//   zav-demo              opens the demo scene; it ends when the frame closes
//                         and prints how its dialog ended last ("dialog 1
//                         NAME": OK and the name field; nothing when it was
//                         never closed)
//   zav-demo --auto PNG   opens the dialog by itself, saves a screenshot of
//                         the display as PNG and leaves (exit status 0 when
//                         all went through); used by the tests under Xvfb
//
// The scene itself is pf_demo_run in the platform (platform/harness.h), so
// that the headless tests drive the same windows.
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/harness.h"
#include "platform/kernel.h"

namespace {

std::string g_auto_png;

int WINAPI demo_main(HINSTANCE inst, HINSTANCE, LPSTR, int) {
  return pf_demo_run(inst, g_auto_png.empty() ? nullptr : g_auto_png.c_str());
}

}  // namespace

int main(int argc, char **argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--auto") == 0 && i + 1 < argc) {
      g_auto_png = argv[++i];
    } else {
      std::fprintf(stderr, "usage: zav-demo [--auto SCREENSHOT.png]\n");
      return 2;
    }
  }
  int code = pf_run_winmain(argc, argv, demo_main);
  if (pf_demo_dialog_result()) std::printf("dialog %d %s\n", pf_demo_dialog_result(), pf_demo_dialog_text());
  return code;
}
