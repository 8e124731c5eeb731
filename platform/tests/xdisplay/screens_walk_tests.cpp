// Screens of the editor on a real X display (Xvfb and openbox): the editor
// started on a new model opens screens through its menus by keyboard (the
// Model and Project drop-downs, and an Alt+digit shortcut); each page
// shows under its caption, takes the keyboard focus, is painted whole and
// holds still, and Escape (its Cancel) closes it, giving the focus back to
// the frame. F3 (File > Exit) pressed in a page then ends the untouched
// editor with 0. Screenshots are
// saved in the working directory as xdisplay_screens_walk_<template>.png.
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <string>
#include <vector>

#include "platform/tests/xdisplay/xdisplay.h"

using namespace xdisplay_test;

namespace {

// Runs fn with the working directory dir (the editor writes its files where
// it runs).
template <class Fn>
bool in_directory(const std::string &dir, Fn fn) {
  char old[PATH_MAX] = {};
  if (!getcwd(old, sizeof old) || chdir(dir.c_str()) != 0) return false;
  bool ok = fn();
  return chdir(old) == 0 && ok;
}

struct walk_step {
  const char *how;                  // what the user does
  std::vector<std::string> keys;    // xdotool key names, in turn
  const char *caption;              // the page's caption
  const char *shot;                 // the screenshot's name
};

}  // namespace

TEST(XDisplay, ScreensOpenThroughTheMenusPaintedWithTheFocusAndEscapeClosesThem) {
  display dpy;
  if (!dpy.start(true)) {
    EXPECT_NE(dpy.why().find("Xvfb"), std::string::npos) << dpy.why();
    GTEST_SKIP() << dpy.why();
  }
  std::string exe = built("appl/exec/main/zelmorant-zav");
  ASSERT_FALSE(exe.empty()) << "the editor is not built";
  dpy.xdotool({"mousemove", "1020", "760"});
  child prog;
  ASSERT_TRUE(in_directory(dpy.dir(), [&] { return dpy.run(prog, {exe}, {}, dpy.dir() + "/editor.log"); }));
  x_window frame;
  ASSERT_TRUE(dpy.wait_for("ZELMORANT-ZAV", &frame)) << "the editor's window did not show";
  auto focus_is = [&](const std::string &title, int timeout_ms) {
    std::string f;
    for (int t = 0; t <= timeout_ms && (f = dpy.focus_title()) != title; t += 50) sleep_ms(50);
    return f == title;
  };
  ASSERT_TRUE(focus_is("ZELMORANT-ZAV", 20000)) << "the frame did not take the focus";

  const walk_step steps[] = {
      {"Model > Stores", {"alt+m", "t"}, "Stores", "12060"},
      {"Model > Model Description", {"alt+m", "i"}, "Model Description (1/3)", "12010"},
      {"Project > Common Items", {"alt+j", "i"}, "Common Items", "8200"},
      {"Project > Project Description", {"alt+j", "j"}, "Project Description (1/3)", "8340"},
      {"Alt+4 (Model > Processes)", {"alt+4"}, "Processes", "12100"},
  };
  for (const walk_step &s : steps) {
    SCOPED_TRACE(s.how);
    for (const std::string &k : s.keys) ASSERT_TRUE(dpy.xdotool({"key", k}));
    x_window page;
    ASSERT_TRUE(dpy.wait_for(s.caption, &page, 20000)) << "no page \"" << s.caption << "\"";
    EXPECT_TRUE(focus_is(s.caption, 20000)) << "the page did not take the focus (" << dpy.focus_title() << ")";
    // Painted whole: its captions, fields, lists and buttons (dark on the
    // dialog's colour), the same in two grabs in a row.
    QImage previous;
    QImage shown = dpy.grab_until(
        [&](const QImage &img) {
          bool settled = !previous.isNull() && same(previous, img, page.rect) && count(img, page.rect, dark) > 800;
          previous = img;
          return settled;
        },
        20000);
    ASSERT_FALSE(shown.isNull()) << "the page was not painted";
    sleep_ms(300);
    shown = dpy.grab();
    shown.save(QString("xdisplay_screens_walk_%1.png").arg(s.shot), "PNG");
    EXPECT_TRUE(same(previous, shown, page.rect)) << "the page did not hold still";
    EXPECT_EQ(dpy.focus_title(), s.caption) << "the focus left the page";
    // Escape is the page's Cancel: the page goes, the frame has the keyboard.
    ASSERT_TRUE(dpy.xdotool({"key", "Escape"}));
    bool gone = false;
    for (int t = 0; t <= 20000 && !gone; t += 50) {
      x_window w;
      gone = !dpy.find(s.caption, &w);
      if (!gone) sleep_ms(50);
    }
    EXPECT_TRUE(gone) << "Escape did not close the page";
    EXPECT_TRUE(focus_is("ZELMORANT-ZAV", 20000)) << "the frame did not take the focus back";
  }
  // F3 (File > Exit) from a page: the untouched editor ends with 0.
  ASSERT_TRUE(dpy.xdotool({"key", "alt+2"}));
  x_window stores;
  ASSERT_TRUE(dpy.wait_for("Stores", &stores, 20000)) << "Alt+2 opened no page";
  ASSERT_TRUE(focus_is("Stores", 20000)) << "the page did not take the focus";
  ASSERT_TRUE(dpy.xdotool({"key", "F3"}));
  EXPECT_EQ(prog.wait_exit(20000), 0) << "F3 from a page did not end the editor with 0";
}
