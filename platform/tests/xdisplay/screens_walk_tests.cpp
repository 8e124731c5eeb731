// Screens of the editor on a real X display (Xvfb and openbox): the editor
// started on a new model opens every screen of its Model and Project menus
// through the drop-downs by keyboard (and one through its Alt+digit
// shortcut), and the process screen by a double click on the process
// list's Context row. Each page shows under its caption, takes the keyboard focus,
// is painted whole and holds still; a screen's further pages are reached
// through its "Go to" popup (a click on the popup, then its entry chosen
// with the arrow keys), each replacing the page before it at the same
// place; on the model's description the popup's cascade of the project's
// pages opens beside it. Escape (the page's Cancel) then closes the
// screen and the frame has the keyboard again. F3 (File > Exit) pressed in
// a page ends the untouched editor with 0. Screenshots are saved in the
// working directory as xdisplay_screens_walk_<template>.png (the first
// screen to show a template names it) and the open cascade as
// xdisplay_screens_walk_cascade_<template>.png.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "platform/tests/xdisplay/xdisplay.h"

using namespace xdisplay_test;

namespace {

struct walk_page {
  const char *caption;  // the page's caption
  const char *shot;     // its template (and screen where two share it), naming the screenshot
  int height;           // the template's height in dialog units (all are 300 wide)
};

struct walk_step {
  const char *how;                // what the user does
  std::vector<std::string> keys;  // xdotool key names, in turn
  std::vector<walk_page> pages;   // the screen's pages, in its popup's order
  bool cascade = false;           // its popup ends with a cascade of a related screen
  bool keep_open = false;         // left open for the next step, which opens a row of it
  const char *row_of = nullptr;   // opened by a double click on the first row of this page's list
};

// The "Go to" popup of every page sits at the top right (x 238, y 4 in
// dialog units, 56 x 12); the point of its caption, on the screen, of a
// page of the given height shown at rect.
QPoint popup_point(const QRect &rect, int height) {
  return QPoint(rect.left() + rect.width() * 250 / 300, rect.top() + rect.height() * 10 / height);
}

}  // namespace

TEST(XDisplay, EveryScreenOfTheMenusShowsEachPagePaintedWithTheFocusAndEscapeClosesIt) {
  display dpy;
  if (!dpy.start(true)) {
    EXPECT_NE(dpy.why().find("Xvfb"), std::string::npos) << dpy.why();
    GTEST_SKIP() << dpy.why();
  }
  child prog;
  x_window frame;
  ASSERT_EQ(start_editor(dpy, prog, {}, &frame, {}, dpy.dir()), "");
  auto focus_is = [&](const std::string &title, int timeout_ms) {
    std::string f;
    for (int t = 0; t <= timeout_ms && (f = dpy.focus_title()) != title; t += 50) sleep_ms(50);
    return f == title;
  };
  ASSERT_TRUE(focus_is("ZELMORANT-ZAV", 20000)) << "the frame did not take the focus";
  auto gone = [&](const std::string &title) {
    for (int t = 0; t <= 20000; t += 50) {
      x_window w;
      if (!dpy.find(title, &w)) return true;
      sleep_ms(50);
    }
    return false;
  };

  const walk_step steps[] = {
      {"Model > Diagrams", {"alt+m", "g"}, {{"Diagrams", "12000", 182}}},
      {"Model > Stores", {"alt+m", "t"}, {{"Stores", "12060", 190}}},
      {"Model > External Entities", {"alt+m", "e"}, {{"External Entities", "12080", 190}}},
      {"Model > Processes", {"alt+m", "p"}, {{"Processes", "12100", 190}}},
      {"Model > Flows", {"alt+m", "f"}, {{"Flows", "12090", 190}}},
      {"Model > Resources", {"alt+m", "r"}, {{"Resources", "12120", 204}}},
      {"Model > Qualifiers", {"alt+m", "q"}, {{"Qualifiers", "12070", 208}}},
      {"Model > Model Description",
       {"alt+m", "i"},
       {{"Model Description (1/3)", "12010", 212},
        {"Comment (2/3)", "6000", 144},
        {"User Defined Fields Values (3/3)", "4010", 154}},
       true},
      {"Model > User Defined Fields", {"alt+m", "u"}, {{"Model User Defined Fields", "4000_model", 174}}},
      {"Project > Common Items", {"alt+j", "i"}, {{"Common Items", "8200", 190}}},
      {"Project > Data Structures", {"alt+j", "s"}, {{"Data Structures", "8230", 190}}},
      {"Project > Domains", {"alt+j", "d"}, {{"Domains", "8210", 190}}},
      {"Project > Base Types", {"alt+j", "t"}, {{"Base Types", "8220", 190}}},
      {"Project > Project Description",
       {"alt+j", "j"},
       {{"Project Description (1/3)", "8340", 226},
        {"Comment (2/3)", "6003", 144},
        {"User Defined Fields Values (3/3)", "4010", 154}}},
      {"Project > Representations", {"alt+j", "r"}, {{"Representations", "8290", 168}}},
      {"Project > Components", {"alt+j", "o"}, {{"Components", "8240", 190}}},
      {"Project > Characteristics", {"alt+j", "a"}, {{"Characteristics", "8250", 190}}},
      {"Project > Component Categories", {"alt+j", "e"}, {{"Component Categories", "8260", 162}}},
      {"Project > Correspondence Categories", {"alt+j", "g"}, {{"Correspondence Categories", "8270", 162}}},
      {"Project > User Defined Fields", {"alt+j", "u"}, {{"Project User Defined Fields", "4000_project", 174}}},
      {"Alt+4 (Model > Processes)", {"alt+4"}, {{"Processes", "12100", 190}}, false, true},
      {"A double click on the process list's Context row",
       {},
       {{"Process Description (1/12)", "12101", 196},
        {"Input/Output Flows of a Process (2/12)", "12102", 168},
        {"Resources Linked to a Process (3/12)", "12103", 168},
        {"Qualifiers Linked to a Process (4/12)", "12104", 168},
        {"Child Processes of a Process (5/12)", "12105", 154},
        {"Processes Present in a Process (6/12)", "12106", 154},
        {"Stores Present in a Process (7/12)", "12107", 154},
        {"External Entities Present in a Process (8/12)", "12108", 154},
        {"Child Flows of a Process (9/12)", "12109", 154},
        {"Process Presences in Processes (10/12)", "12110", 168},
        {"Comment (11/12)", "6000", 144},
        {"User Defined Fields Values (12/12)", "4010_process", 154}},
       false,
       false,
       "Processes"},
  };
  std::set<std::string> saved;
  for (const walk_step &s : steps) {
    SCOPED_TRACE(s.how);
    for (const std::string &k : s.keys) ASSERT_TRUE(dpy.xdotool({"key", k}));
    if (s.row_of) {
      // The list of the process list page (12100, 330 x 190 units, list
      // 11 from y 16): its first row, a little below the list's top.
      x_window list_page;
      ASSERT_TRUE(dpy.find(s.row_of, &list_page));
      const QRect &r = list_page.rect;
      QPoint row(r.left() + r.width() * 40 / 330, r.top() + r.height() * 16 / 190 + 6);
      ASSERT_TRUE(dpy.xdotool({"mousemove", std::to_string(row.x()), std::to_string(row.y()), "click", "--repeat", "2",
                               "--delay", "80", "1"}));
      ASSERT_TRUE(dpy.xdotool({"mousemove", "1020", "760"}));
    }
    QRect first;
    for (size_t p = 0; p < s.pages.size(); ++p) {
      const walk_page &pg = s.pages[p];
      SCOPED_TRACE(pg.caption);
      if (p > 0) {
        // The popup of the page shown, then its entry p (the first Down
        // selects the first entry).
        const walk_page &before = s.pages[p - 1];
        x_window shown;
        ASSERT_TRUE(dpy.find(before.caption, &shown));
        QPoint at = popup_point(shown.rect, before.height);
        ASSERT_TRUE(dpy.xdotool({"mousemove", std::to_string(at.x()), std::to_string(at.y()), "click", "1"}));
        sleep_ms(300);
        for (size_t d = 0; d <= p; ++d) ASSERT_TRUE(dpy.xdotool({"key", "Down"}));
        ASSERT_TRUE(dpy.xdotool({"key", "Return"}));
        ASSERT_TRUE(dpy.xdotool({"mousemove", "1020", "760"}));
        EXPECT_TRUE(gone(before.caption)) << "the page \"" << before.caption << "\" was not replaced";
      }
      x_window page;
      ASSERT_TRUE(dpy.wait_for(pg.caption, &page, 20000))
          << "no page \"" << pg.caption << "\" (the focus is on \"" << dpy.focus_title() << "\")";
      if (p == 0) first = page.rect;
      EXPECT_EQ(page.rect.topLeft(), first.topLeft()) << "the page moved";
      EXPECT_TRUE(focus_is(pg.caption, 20000)) << "the page did not take the focus (" << dpy.focus_title() << ")";
      // Painted whole: its captions, fields, lists and buttons (dark on the
      // dialog's colour), the same in two grabs in a row.
      QImage previous;
      QImage shown = dpy.grab_until(
          [&](const QImage &img) {
            bool settled = !previous.isNull() && same(previous, img, page.rect) && count(img, page.rect, dark) > 600;
            previous = img;
            return settled;
          },
          20000);
      ASSERT_FALSE(shown.isNull()) << "the page was not painted";
      sleep_ms(300);
      shown = dpy.grab();
      if (saved.insert(pg.shot).second) shown.save(QString("xdisplay_screens_walk_%1.png").arg(pg.shot), "PNG");
      EXPECT_TRUE(same(previous, shown, page.rect)) << "the page did not hold still";
      EXPECT_EQ(dpy.focus_title(), pg.caption) << "the focus left the page";
      if (p == 0 && s.cascade) {
        // The popup's last entry heads the cascade (Up from no selection
        // selects it); Right opens the cascade beside the popup's menu.
        QPoint at = popup_point(page.rect, pg.height);
        ASSERT_TRUE(dpy.xdotool({"mousemove", std::to_string(at.x()), std::to_string(at.y()), "click", "1"}));
        ASSERT_TRUE(dpy.xdotool({"mousemove", "1020", "760"}));
        ASSERT_TRUE(dpy.xdotool({"key", "Up"}));
        QImage menu = dpy.grab_until([&](const QImage &img) { return !changed_box(shown, img, QRect(0, 0, 1024, 768)).isEmpty(); });
        ASSERT_FALSE(menu.isNull()) << "the popup's menu did not show";
        sleep_ms(300);
        menu = dpy.grab();
        const QRect first_menu = changed_box(shown, menu, QRect(0, 0, 1024, 768));
        ASSERT_TRUE(dpy.xdotool({"key", "Right"}));
        QImage cascade = dpy.grab_until([&](const QImage &img) {
          QRect c = changed_box(menu, img, QRect(0, 0, 1024, 768));
          return !c.isEmpty() && c.right() > first_menu.right();
        });
        ASSERT_FALSE(cascade.isNull()) << "the cascade did not open beside the menu";
        sleep_ms(300);
        dpy.grab().save(QString("xdisplay_screens_walk_cascade_%1.png").arg(pg.shot), "PNG");
        // Escape closes the cascade, then the menu; the page keeps the
        // keyboard.
        ASSERT_TRUE(dpy.xdotool({"key", "Escape"}));
        ASSERT_TRUE(dpy.xdotool({"key", "Escape"}));
        EXPECT_TRUE(focus_is(pg.caption, 20000)) << "the page lost the focus to its popup";
        // Where the menu lay beyond the page, the frame's sheet again.
        const QRect beyond(page.rect.right() + 1, first_menu.top(), first_menu.right() - page.rect.right(),
                           first_menu.height());
        ASSERT_FALSE(beyond.isEmpty()) << "the menu did not reach beyond the page";
        EXPECT_FALSE(dpy.grab_until([&](const QImage &img) { return same(shown, img, beyond); }).isNull())
            << "the menu stayed";
      }
    }
    if (s.keep_open) continue;
    // Escape is the page's Cancel: the screen goes, the frame (or the page
    // whose row opened it, which Escape then closes too) has the keyboard.
    ASSERT_TRUE(dpy.xdotool({"key", "Escape"}));
    EXPECT_TRUE(gone(s.pages.back().caption)) << "Escape did not close the page";
    if (s.row_of) {
      EXPECT_TRUE(focus_is(s.row_of, 20000)) << "the list's page did not take the focus back";
      ASSERT_TRUE(dpy.xdotool({"key", "Escape"}));
      EXPECT_TRUE(gone(s.row_of)) << "Escape did not close the list's page";
    }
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
