// The dictionary's generators and Cleanup on a real X display (Xvfb and
// openbox): the editor started with a new model, each dialog chosen from
// the Project menu with the keyboard (Alt+J and the items' letters), shown
// over the editor with its controls and texts painted and the keyboard
// focus, saved in the working directory as a PNG, and closed by Escape
// without changing the model, so that Alt+F4 then ends the editor with 0.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/tests/xdisplay/xdisplay.h"

using namespace xdisplay_test;

TEST(DictionaryOnDisplayTest, TheProjectMenusGeneratorsAndCleanupOpenAndCancel) {
  display dpy;
  if (!dpy.start(true)) {
    EXPECT_NE(dpy.why().find("Xvfb"), std::string::npos) << dpy.why();
    GTEST_SKIP() << dpy.why();
  }
  child prog;
  x_window frame;
  ASSERT_EQ(start_editor(dpy, prog, {}, &frame), "");
  // The editor painted its drawing window's white sheet and settled.
  QImage settled = settled_sheet(dpy, frame);
  ASSERT_FALSE(settled.isNull()) << "the editor did not paint its sheet";
  const struct {
    std::vector<const char *> letters;
    const char *title, *png;
  } dialogs[] = {
      {{"y"}, "Generate Base Types", "xdisplay_dict_base_types.png"},
      {{"m"}, "Coded Names Generation", "xdisplay_dict_coded_names.png"},
      {{"n", "d"}, "Common Items Generation", "xdisplay_dict_common_items.png"},
      {{"c"}, "Project Cleanup ", "xdisplay_dict_cleanup.png"},
  };
  for (const auto &d : dialogs) {
    SCOPED_TRACE(d.title);
    dpy.xdotool({"key", "alt+j"});
    sleep_ms(400);
    for (const char *letter : d.letters) {
      dpy.xdotool({"key", letter});
      sleep_ms(300);
    }
    x_window w;
    ASSERT_TRUE(dpy.wait_for(d.title, &w)) << "the dialog did not show";
    const QRect inside = w.rect.intersected(QRect(0, 0, 1024, 768)).adjusted(4, 24, -4, -4);
    // Painted and settled: its texts drawn, and two grabs a moment apart
    // agree.
    QImage before;
    QImage shown = dpy.grab_until(
        [&](const QImage &img) {
          bool settled_twice = !before.isNull() && same(before, img, w.rect) &&
                               count(img, inside, [](uint32_t c) { return dark(c); }) > 300;
          before = img;
          return settled_twice;
        },
        10000);
    dpy.grab().save(d.png, "PNG");
    ASSERT_FALSE(shown.isNull()) << "the dialog's controls were not painted";
    EXPECT_EQ(dpy.focus_title(), d.title);
    if (d.png == std::string("xdisplay_dict_base_types.png")) {
      // A click on the DBMS popup drops its list of systems below it;
      // Escape closes the list and leaves the dialog.
      const QPoint at = w.rect.topLeft() + QPoint(135, 29);
      dpy.xdotool({"mousemove", std::to_string(at.x()), std::to_string(at.y()), "click", "1"});
      const QRect below(at.x() - 20, at.y() + 12, 120, 150);
      QImage open = dpy.grab_until([&](const QImage &img) { return !same(shown, img, below); }, 5000);
      dpy.grab().save("xdisplay_dict_base_types_popup.png", "PNG");
      EXPECT_FALSE(open.isNull()) << "the popup's list did not drop";
      dpy.xdotool({"key", "Escape"});
      sleep_ms(400);
      EXPECT_TRUE(dpy.find(d.title, &w)) << "Escape on the list closed the dialog too";
    }
    dpy.xdotool({"key", "Escape"});
    for (int t = 0; t < 5000 && dpy.find(d.title, &w); t += 100) sleep_ms(100);
    EXPECT_FALSE(dpy.find(d.title, &w)) << "Escape left the dialog open";
    sleep_ms(300);
  }
  // Nothing was generated: the editor ends without asking to save.
  dpy.xdotool({"key", "alt+F4"});
  EXPECT_EQ(prog.wait_exit(15000), 0) << "the editor did not end with 0";
}
