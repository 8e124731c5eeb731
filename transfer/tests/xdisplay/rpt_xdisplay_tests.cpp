// The report window on a real X display (Xvfb and openbox): the editor
// started on its new model, Util > Report (the Util. menu and its item
// clicked in the frame's menu bar) opens "Report Parameters : Model_1
// (Report)" in front of the drawing window, painted with its controls and
// holding the keyboard; Escape closes it and the
// drawing window shows again what it showed; Alt+F4 ends the editor with
// 0. The screenshot is saved as xdisplay_report_window.png.
#include <gtest/gtest.h>

#include <string>

#include "platform/tests/xdisplay/xdisplay.h"
#include "platform/user.h"

using namespace xdisplay_test;

namespace {

const char *const k_title = "Report Parameters : Model_1 (Report)";

TEST(ReportWindowOnDisplayTest, UtilReportOpensTheReportWindowAndEscapeClosesIt) {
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
  QImage before = settled_sheet(dpy, frame);
  ASSERT_FALSE(before.isNull()) << "the editor did not paint its sheet";

  // The Util. menu of the frame's menu bar, then its Report item.
  dpy.xdotool({"mousemove", std::to_string(frame.rect.left() + 294), std::to_string(frame.rect.top() + 9), "click", "1"});
  sleep_ms(500);
  dpy.xdotool({"mousemove", std::to_string(frame.rect.left() + 311), std::to_string(frame.rect.top() + 45), "click", "1"});
  dpy.xdotool({"mousemove", "1020", "760"});
  x_window report;
  const bool shown = dpy.wait_for(k_title, &report);
  sleep_ms(500);
  QImage open = dpy.grab();
  open.save("xdisplay_report_window.png", "PNG");
  ASSERT_TRUE(shown) << "no window titled " << k_title;
  EXPECT_TRUE(frame.rect.intersects(report.rect)) << "in front of the editor";
  EXPECT_EQ(dpy.focus_title(), k_title) << "the report window takes the keyboard";
  // Painted over the drawing window's white sheet: the window's face and
  // the texts of its labels, edits and buttons.
  const QRect inside = report.rect.intersected(QRect(0, 0, 1024, 768));
  const QRect painted = changed_box(before, open, inside);
  EXPECT_GT(painted.width() * painted.height(), inside.width() * inside.height() * 3 / 4) << "the window is not painted";
  EXPECT_GT(count(open, inside, [](uint32_t c) { return dark(c); }), 2000) << "no texts in the window";

  // Escape is Cancel: the window closes and what lay under it shows again.
  dpy.xdotool({"key", "Escape"});
  x_window gone;
  for (int t = 0; t < 60 && dpy.find(k_title, &gone); ++t) sleep_ms(100);
  EXPECT_FALSE(dpy.find(k_title, &gone)) << "Escape did not close the report window";
  QImage after = dpy.grab_until([&](const QImage &img) { return same(before, img, inside); }, 8000);
  if (after.isNull()) {
    QImage now = dpy.grab();
    now.save("xdisplay_report_closed.png", "PNG");
    const QRect left = changed_box(before, now, inside);
    ADD_FAILURE() << "the drawing window did not show again under the closed report window: " << left.x() << ","
                  << left.y() << " " << left.width() << "x" << left.height();
  }

  dpy.xdotool({"key", "alt+F4"});
  EXPECT_EQ(prog.wait_exit(15000), 0) << "Alt+F4 did not end the editor with 0";
}

}  // namespace
