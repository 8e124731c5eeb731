// The program itself on a real X display (Xvfb): it starts, shows the
// desktop frame with its menu bar, saves what the display shows (the
// unattended start check of ZAV_SMOKE_PNG), is closed as the user closes
// the frame, and exits with code 0.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Width and height from a PNG file's header, or 0, 0.
std::pair<uint32_t, uint32_t> png_size(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<unsigned char> h(24);
  if (!in.read(reinterpret_cast<char *>(h.data()), 24)) return {0, 0};
  static const unsigned char sig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  for (int i = 0; i < 8; ++i)
    if (h[i] != sig[i]) return {0, 0};
  auto be = [&](int at) {
    return uint32_t(h[at]) << 24 | uint32_t(h[at + 1]) << 16 | uint32_t(h[at + 2]) << 8 | h[at + 3];
  };
  return {be(16), be(20)};
}

}  // namespace

TEST(ShellXvfb, TheProgramShowsItsDesktopAndExitsWithZeroWhenClosed) {
  // The program runs as a child process: the stress setting of this test
  // program has nothing to act on, and one display start is enough.
  if (const char *stress = std::getenv("ZAV_MM_STRESS"); stress && *stress)
    GTEST_SKIP() << "the program is started by the normal run only";
  if (std::system("command -v xvfb-run > /dev/null 2>&1") != 0)
    GTEST_SKIP() << "xvfb-run is not installed (scripts/deps.sh installs it): the program was not started";
  char self[4096] = {};
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(n, 0);
  std::string dir(self, size_t(n));
  dir = dir.substr(0, dir.rfind('/'));
  std::string program = dir + "/appl/exec/main/zelmorant-zav";
  if (access(program.c_str(), X_OK) != 0)
    GTEST_SKIP() << program << " is not built: the program was not started";
  char cwd[4096] = {};
  ASSERT_TRUE(getcwd(cwd, sizeof cwd));
  std::string png = std::string(cwd) + "/fw_shell_xvfb.png";
  std::remove(png.c_str());
  // The child leaves the test mode and the offscreen platform behind; leak
  // checking is off there (the X libraries keep memory to exit).
  std::string cmd = "cd /tmp && timeout 120 env -u ZAV_TEST_MODE -u QT_QPA_PLATFORM -u ZAV_MM_STRESS "
                    "ASAN_OPTIONS=detect_leaks=0 ZAV_SMOKE_PNG='" + png + "' xvfb-run -a -n " +
                    std::to_string(100 + getpid() % 400) + " -s '-screen 0 1024x768x24' '" + program + "' > /dev/null 2>&1";
  int status = std::system(cmd.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  auto [w, h] = png_size(png);
  EXPECT_EQ(w, 1024u);
  EXPECT_EQ(h, 768u);
}
