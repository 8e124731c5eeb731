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

namespace {

// Util. > Import-Export with the mouse: the Util. menu of the frame's menu
// bar, then its third item; the pointer then goes out of the way.
void choose_import_export(display &dpy, const x_window &frame) {
  dpy.xdotool({"mousemove", std::to_string(frame.rect.left() + 294), std::to_string(frame.rect.top() + 9), "click", "1"});
  sleep_ms(500);
  dpy.xdotool({"mousemove", std::to_string(frame.rect.left() + 311), std::to_string(frame.rect.top() + 63), "click", "1"});
  dpy.xdotool({"mousemove", "1020", "760"});
}

}  // namespace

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
  choose_import_export(dpy, frame);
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

namespace {

// Keys typed into the window that has the keyboard, a moment apart.
void keys(display &dpy, const std::vector<std::string> &names) {
  for (const std::string &k : names) {
    dpy.xdotool({"key", k});
    sleep_ms(300);
  }
}

// Waits for a dialog of that caption, for its controls to be painted (a
// dark text or border covering some part of it), saves the screen as name
// and returns the dialog.
x_window shown_dialog(display &dpy, const char *caption, const char *name, int dark_pixels) {
  x_window w;
  EXPECT_TRUE(dpy.wait_for(caption, &w)) << caption << " did not show";
  const QRect inside = w.rect.intersected(QRect(0, 0, 1024, 768));
  QImage shown = dpy.grab_until(
      [&](const QImage &img) { return count(img, inside, [](uint32_t c) { return dark(c); }) > dark_pixels; }, 10000);
  EXPECT_FALSE(shown.isNull()) << caption << ": its controls were not painted";
  sleep_ms(300);
  dpy.grab().save(name, "PNG");
  EXPECT_EQ(dpy.focus_title(), caption);
  return w;
}

}  // namespace

// The Import-Export window's modal dialogs on the real display, reached
// with the keyboard: Space on Concept... (the first control) opens
// "Special Characters" for the concept separator, its token list with the
// Hex. and Dec. columns; Space on Transfer Contents... (twelve Tabs on)
// opens "Transfer Contents", where the fifth concept (component category)
// and its sixth descriptor, a coded one, are chosen with the arrows;
// Domain... (Tabs on) then opens "Descriptor Domain" with that
// descriptor's values; back in Transfer Contents the markers box is
// ticked. Escape closes each; each is saved as xdisplay_transfer_<id>.png.
TEST(TransferOnDisplayTest, ItsDialogsShowOverTheWindow) {
  display dpy;
  if (!dpy.start(true)) {
    EXPECT_NE(dpy.why().find("Xvfb"), std::string::npos) << dpy.why();
    GTEST_SKIP() << dpy.why();
  }
  child prog;
  x_window frame;
  ASSERT_EQ(start_editor(dpy, prog, {}, &frame), "");
  ASSERT_FALSE(settled_sheet(dpy, frame).isNull()) << "the editor did not paint its sheet";
  choose_import_export(dpy, frame);
  x_window w;
  ASSERT_TRUE(dpy.wait_for("Transfer Parameters", &w)) << "the Import-Export window did not show";
  sleep_ms(500);

  keys(dpy, {"space"});
  x_window special = shown_dialog(dpy, "Special Characters", "xdisplay_transfer_2090.png", 800);
  keys(dpy, {"Escape"});
  EXPECT_FALSE(dpy.find("Special Characters", &special)) << "Escape did not close Special Characters";
  EXPECT_EQ(dpy.focus_title(), "Transfer Parameters");

  keys(dpy, std::vector<std::string>(12, "Tab"));
  keys(dpy, {"space"});
  shown_dialog(dpy, "Transfer Contents", "xdisplay_transfer_2010_opened.png", 1500);
  // The concepts have the keyboard: the fifth; then the descriptors
  // (Tab): the sixth; nine Tabs on, Domain... (enabled for a coded one).
  keys(dpy, {"Down", "Down", "Down", "Down", "Tab", "Down", "Down", "Down", "Down", "Down"});
  keys(dpy, std::vector<std::string>(9, "Tab"));
  keys(dpy, {"space"});
  x_window domain = shown_dialog(dpy, "Descriptor Domain", "xdisplay_transfer_2020.png", 800);
  keys(dpy, {"Escape"});
  EXPECT_FALSE(dpy.find("Descriptor Domain", &domain)) << "Escape did not close Descriptor Domain";
  EXPECT_EQ(dpy.focus_title(), "Transfer Contents");
  // The keyboard is back on the concepts: eleven Tabs on, the markers
  // box, ticked.
  keys(dpy, std::vector<std::string>(11, "Tab"));
  keys(dpy, {"space"});
  sleep_ms(300);
  dpy.grab().save("xdisplay_transfer_2010.png", "PNG");
  keys(dpy, {"Escape"});
  x_window contents;
  EXPECT_FALSE(dpy.find("Transfer Contents", &contents)) << "Escape did not close Transfer Contents";
  EXPECT_EQ(dpy.focus_title(), "Transfer Parameters");
  prog.stop();
}
