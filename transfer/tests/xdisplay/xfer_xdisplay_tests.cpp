// The Import-Export window on a real X display (Xvfb and openbox): the
// editor started with a new model, Util. > Import-Export chosen with the
// mouse, the window "Transfer Parameters" shown over the editor, its
// controls and texts painted, saved in the working directory as
// xdisplay_transfer.png; Alt+F4 closes it and then the editor, which ends
// with 0.
#include <gtest/gtest.h>

#include <string>

#include "platform/tests/xdisplay/xdisplay.h"
#include "platform/user.h"

using namespace xdisplay_test;

TEST(TransferOnDisplayTest, UtilImportExportShowsTheTransferParametersWindow) {
  display dpy;
  if (!dpy.start(true)) {
    EXPECT_NE(dpy.why().find("Xvfb"), std::string::npos) << dpy.why();
    GTEST_SKIP() << dpy.why();
  }
  child prog;
  x_window frame;
  ASSERT_EQ(start_editor(dpy, prog, {}, &frame), "");
  // The editor painted its drawing window's white sheet and settled: two
  // grabs a moment apart agree.
  QImage settled = settled_sheet(dpy, frame);
  ASSERT_FALSE(settled.isNull()) << "the editor did not paint its sheet";
  // The Util. menu of the frame's menu bar, then its third item,
  // Import-Export.
  dpy.xdotool({"mousemove", std::to_string(frame.rect.left() + 294), std::to_string(frame.rect.top() + 9), "click", "1"});
  sleep_ms(500);
  dpy.xdotool({"mousemove", std::to_string(frame.rect.left() + 311), std::to_string(frame.rect.top() + 63), "click", "1"});
  dpy.xdotool({"mousemove", "1020", "760"});
  x_window w;
  ASSERT_TRUE(dpy.wait_for("Transfer Parameters", &w)) << "the Import-Export window did not show";
  // Painted over the white sheet: its group boxes, buttons, edits and
  // their texts.
  const QRect inside = w.rect.intersected(QRect(0, 0, 1024, 768)).adjusted(4, 24, -4, -4);
  QImage shown = dpy.grab_until(
      [&](const QImage &img) { return count(img, inside, [](uint32_t c) { return dark(c); }) > 1500; }, 10000);
  dpy.grab().save("xdisplay_transfer.png", "PNG");
  ASSERT_FALSE(shown.isNull()) << "the window's controls were not painted";
  const QRect painted = changed_box(settled, shown, inside);
  EXPECT_GT(painted.width() * painted.height(), inside.width() * inside.height() / 2) << "the window is not painted";
  EXPECT_TRUE(frame.rect.intersects(w.rect));
  EXPECT_EQ(dpy.focus_title(), "Transfer Parameters");
  // Alt+F4 closes the window (nothing to save), then the editor.
  dpy.xdotool({"key", "alt+F4"});
  sleep_ms(500);
  EXPECT_FALSE(dpy.find("Transfer Parameters", &w)) << "the window stayed open";
  dpy.xdotool({"key", "alt+F4"});
  EXPECT_EQ(prog.wait_exit(15000), 0) << "the editor did not end with 0";
}
