// The installer on a real X display (Xvfb with openbox) as a person uses
// it: the installation set staged by `cmake --install` of the set's
// components, the installer started from it, a destination under the
// test's private directory typed over the proposal (never the machine's
// own prefix: tests may run as root), Enter, Enter to create it and Enter
// on the completion box.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/tests/xdisplay/xdisplay.h"
#include "testsupport/test_util.h"

using namespace xdisplay_test;

namespace {

// How many pixels of the screen are not the empty root's black.
int lit(const QImage &img) { return count(img, QRect(0, 0, img.width(), img.height()), [](uint32_t c) { return c != 0; }); }

// Waits until the screen differs from before and holds still.
QImage changed_from(display &dpy, const QImage &before) {
  QImage last;
  return dpy.grab_until([&](const QImage &img) {
    bool settled = !last.isNull() && img == last && img != before;
    last = img;
    return settled;
  });
}

}  // namespace

TEST(InstallerXDisplay, InstallsIntoATypedDirectoryWithTheKeyboard) {
  display dpy;
  if (!dpy.start(true)) GTEST_SKIP() << dpy.why();
  std::string set = dpy.dir() + "/set";
  for (const char *component : {"editor", "desktop", "doc", "uninstall", "installer"}) {
    std::string cmd = "cmake --install '" ZAV_BUILD_DIR "' --prefix '" + set + "' --component " + component;
    ASSERT_EQ(zav_test::run_command(cmd + " >/dev/null", dpy.dir() + "/stage.err"), 0) << component;
  }
  QImage empty = dpy.grab();
  child prog;
  // The desktop of this session reads the destination's share/, so the
  // registration stays there (as root it would go to /usr/local/share).
  std::string dest = dpy.dir() + "/inst";
  ASSERT_TRUE(dpy.run(prog, {set + "/zelmorant-zav-install"}, {"XDG_DATA_DIRS=" + dest + "/share"},
                      dpy.dir() + "/installer.log"));
  QImage shown = changed_from(dpy, empty);
  ASSERT_FALSE(shown.isNull()) << "the installer's dialog did not show";
  EXPECT_GT(lit(shown), 20000);
  shown.save("xdisplay_installer.png", "PNG");

  dpy.xdotool({"type", "--delay", "10", dest});  // the proposal is selected: typing replaces it
  dpy.xdotool({"key", "Return"});  // OK
  QImage question = changed_from(dpy, shown);
  ASSERT_FALSE(question.isNull()) << "no creation question";
  dpy.xdotool({"key", "Return"});  // Yes
  QImage done = changed_from(dpy, question);
  ASSERT_FALSE(done.isNull()) << "no completion box";
  done.save("xdisplay_installer_done.png", "PNG");
  dpy.xdotool({"key", "Return"});  // OK
  EXPECT_EQ(prog.wait_exit(20000), 0);
  EXPECT_TRUE(zav_test::read_file(dest + "/share/mime/mime.cache").size() > 0);

  EXPECT_EQ(access((dest + "/bin/zelmorant-zav").c_str(), X_OK), 0);
  std::string entry = zav_test::read_file(dest + "/share/applications/zelmorant-zav.desktop");
  EXPECT_NE(entry.find("\nExec=" + dest + "/bin/zelmorant-zav %F\n"), std::string::npos) << entry;
  EXPECT_NE(zav_test::read_file(dest + "/share/zelmorant-zav/install_manifest.txt").find(dest + "/bin/zelmorant-zav\n"),
            std::string::npos);
}
