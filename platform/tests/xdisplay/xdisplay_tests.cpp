// The editor and the demo program on a real X display (Xvfb), driven with
// real X input (xdotool) and checked on what the display shows: the menu
// bar's drop-downs, keyboard menu access, the keyboard focus of a window
// just shown, dialogs (typing, Tab, Enter), message boxes, windows without
// a window manager (our own caption and border) and a desktop asking for
// Qt's high-DPI scaling (which stays off). Screenshots are saved in the
// working directory as xdisplay_*.png.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <fstream>
#include <sstream>

#include "platform/tests/xdisplay/xdisplay.h"
#include "platform/user.h"

using namespace xdisplay_test;

namespace {

// The menu layout: items 18 pixels high, text after a 16-pixel check
// column, a 1-pixel border; the bar 18 pixels high under the caption.
constexpr int k_item_h = 18;
constexpr int k_check_w = 16;

int bar_h() { return GetSystemMetrics(SM_CYMENU); }
// Where the frame's menu bar starts below the top of the window rectangle.
int bar_top_in_window() { return GetSystemMetrics(SM_CYFRAME) + GetSystemMetrics(SM_CYCAPTION) - 1; }

void save(const QImage &img, const std::string &name) {
  if (!img.isNull()) img.save(QString::fromStdString("xdisplay_" + name + ".png"), "PNG");
}

// What a drop-down shows in box (its screen rectangle, border included):
// the menu colour inside a black border, dark text, and the first item's
// text in its row after the check column.
void expect_drop_down(const QImage &img, const QRect &box, const std::string &what) {
  SCOPED_TRACE(what);
  ASSERT_TRUE(box.isValid());
  EXPECT_GE(box.width(), 40);
  EXPECT_GE(box.height(), k_item_h + 2);
  uint32_t menu = sys_rgb(COLOR_MENU);
  QRect inside = box.adjusted(1, 1, -1, -1);
  int n = inside.width() * inside.height();
  int menu_px = count(img, inside, [&](uint32_t c) { return c == menu || c == sys_rgb(COLOR_HIGHLIGHT); });
  uint32_t hl = sys_rgb(COLOR_HIGHLIGHT);
  int dark_px = count(img, inside, [&](uint32_t c) { return dark(c) && c != hl; });
  EXPECT_GT(menu_px, n / 2) << "the drop-down is not in the menu colour";
  EXPECT_GT(dark_px, 20) << "no text in the drop-down";
  EXPECT_LT(dark_px, n / 3);
  EXPECT_EQ(count(img, QRect(box.left(), box.top(), box.width(), 1), dark), box.width()) << "top border";
  // The first item: text in its row right of the check column; the check
  // column itself is blank.
  QRect row(inside.left(), inside.top(), inside.width(), k_item_h);
  QRect check(row.left(), row.top(), k_check_w - 1, row.height());
  QRect text(row.left() + k_check_w, row.top(), 40, row.height());
  uint32_t back = rgb(img, check.left() + 2, check.top() + 2);
  EXPECT_EQ(count(img, check, [&](uint32_t c) { return c != back; }), 0) << "something in the check column";
  EXPECT_GT(count(img, text, [&](uint32_t c) { return c != back; }), 10) << "no first item's text";
}

struct editor_run {
  display dpy;
  child prog;
  x_window frame;
  QRect window;  // the frame's window rectangle on the screen
  QRect bar;     // its menu bar
  bool wm = true;

  // Starts the editor on a display with or without openbox; false (and a
  // skip) when the X server cannot start.
  bool start(bool with_wm, const std::vector<std::string> &extra_env = {}) {
    wm = with_wm;
    if (!dpy.start(with_wm)) {
      EXPECT_NE(dpy.why().find("Xvfb"), std::string::npos) << dpy.why();
      return false;
    }
    std::string exe = built("appl/exec/main/zelmorant-zav");
    EXPECT_FALSE(exe.empty()) << "the editor is not built";
    if (exe.empty()) return false;
    // The pointer rests away from every window: the keyboard must reach
    // the editor because its window took the focus, not by the pointer.
    dpy.xdotool({"mousemove", "1020", "760"});
    // A file name that does not exist: the editor skips it and shows its
    // frame alone (without a name it would start with a new model).
    EXPECT_TRUE(dpy.run(prog, {exe, dpy.dir() + "/none.ZAV"}, extra_env, dpy.dir() + "/editor.log"));
    EXPECT_TRUE(dpy.wait_for("ZELMORANT-ZAV", &frame)) << "the editor's window did not show";
    if (!frame.id) return false;
    // Under a window manager the Qt window shows the window inside the
    // manager's frame; with none, all of it, our caption included.
    int inset = with_wm ? bar_top_in_window() : 0;
    window = QRect(frame.rect.left() - (with_wm ? GetSystemMetrics(SM_CXFRAME) : 0), frame.rect.top() - inset,
                   frame.rect.width() + (with_wm ? 2 * GetSystemMetrics(SM_CXFRAME) : 0), frame.rect.height());
    bar = QRect(frame.rect.left() + (with_wm ? 0 : GetSystemMetrics(SM_CXFRAME)),
                window.top() + bar_top_in_window(), 200, bar_h());
    // Painted: the bar in the menu colour with its titles, and the client
    // area under it (the bar may be painted first: a screen taken then
    // would see the client's first paint as a change).
    QImage shown = dpy.grab_until([&](const QImage &img) {
      return rgb(img, bar.left() + 100, bar.top() + 2) == sys_rgb(COLOR_MENU) && count(img, bar, dark) > 20 &&
             rgb(img, bar.left() + 300, bar.bottom() + 200) == sys_rgb(COLOR_APPWORKSPACE);
    });
    EXPECT_FALSE(shown.isNull()) << "the menu bar was not painted";
    return !shown.isNull();
  }

  // The area under the bar where drop-downs open.
  QRect below_bar() const { return QRect(bar.left(), bar.bottom() + 1, 400, 300) & QRect(0, 0, 1024, 768); }

  // Waits until the display under the bar differs from base and holds
  // still; the box of what changed.
  QRect wait_drop_down(const QImage &base, QImage *shot) {
    QRect last;
    int stable = 0;
    *shot = dpy.grab_until([&](const QImage &img) {
      QRect box = changed_box(base, img, below_bar());
      stable = (box.isValid() && box == last) ? stable + 1 : 0;
      last = box;
      return stable >= 2;
    });
    return shot->isNull() ? QRect() : last;
  }

  QImage wait_restored(const QImage &base) {
    return dpy.grab_until([&](const QImage &img) { return same(base, img, window); });
  }
};

}  // namespace

// Every drop-down of the bar, opened with the mouse and walked with the
// arrows, shows its items (also to xwd); Escape closes it and the screen
// under it comes back; Alt then a title's letter, and Alt+letter for a
// title whose letter is no accelerator, open drop-downs; F10, Down and an
// item's letter choose File > Exit and the editor ends with 0.
TEST(XDisplay, EditorDropDownsShowTheirItemsAndTheKeyboardReachesThem) {
  editor_run ed;
  if (!ed.start(true)) {
    if (!testing::Test::HasFailure()) GTEST_SKIP() << ed.dpy.why();
    return;
  }
  QImage base = ed.dpy.grab();
  save(base, "editor");
  // The editor's window is the active one: openbox gave it the focus.
  EXPECT_EQ(ed.dpy.focus_title(), "ZELMORANT-ZAV");

  // File, by a click on its title.
  ed.dpy.xdotool({"mousemove", std::to_string(ed.bar.left() + 12), std::to_string(ed.bar.top() + 9), "click", "1"});
  QImage shot;
  QRect file_box = ed.wait_drop_down(base, &shot);
  save(shot, "file");
  expect_drop_down(shot, file_box, "File, clicked");
  EXPECT_EQ(file_box.left(), ed.bar.left()) << "the drop-down opens under its title";
  EXPECT_EQ(file_box.top(), ed.bar.bottom() + 1);
  // Screen-grab tools read the same pixels.
  QImage xwd = ed.dpy.grab_xwd();
  ASSERT_FALSE(xwd.isNull()) << "xwd failed";
  EXPECT_TRUE(same(shot, xwd, file_box)) << "xwd reads the drop-down differently";
  // The frame keeps the activation while its menu is open.
  EXPECT_EQ(ed.dpy.focus_title(), "ZELMORANT-ZAV");

  // The other drop-downs, with Right from one to the next.
  const char *const names[] = {"edit", "util", "help"};
  QRect prev = file_box;
  for (const char *name : names) {
    ed.dpy.xdotool({"mousemove", "1020", "760"});  // the pointer stays out of the way
    ed.dpy.xdotool({"key", "Right"});
    QImage img = ed.dpy.grab_until([&](const QImage &g) {
      QRect b = changed_box(base, g, ed.below_bar());
      return b.isValid() && b.left() > prev.left();
    });
    ASSERT_FALSE(img.isNull()) << name << ": no drop-down";
    sleep_ms(100);
    img = ed.dpy.grab();
    QRect box = changed_box(base, img, ed.below_bar());
    save(img, name);
    expect_drop_down(img, box, name);
    prev = box;
  }
  ed.dpy.xdotool({"key", "Escape"});
  ed.dpy.xdotool({"key", "Escape"});
  EXPECT_FALSE(ed.wait_restored(base).isNull()) << "the screen under the menus was not restored";

  // Alt, then F: File again, with its first item selected; Down, Down,
  // Escape, Escape close it all.
  ed.dpy.xdotool({"key", "alt"});
  ed.dpy.xdotool({"key", "f"});
  QRect kbd_box = ed.wait_drop_down(base, &shot);
  save(shot, "file_keyboard");
  EXPECT_EQ(kbd_box, file_box);
  expect_drop_down(shot, kbd_box, "File, Alt then F");
  EXPECT_GT(count(shot, QRect(kbd_box.left() + 1, kbd_box.top() + 1, kbd_box.width() - 2, k_item_h),
                  [](uint32_t c) { return c == sys_rgb(COLOR_HIGHLIGHT); }),
            kbd_box.width() * 8)
      << "the first item is not selected";
  for (const char *k : {"Down", "Down", "Escape", "Escape"}) ed.dpy.xdotool({"key", k});
  EXPECT_FALSE(ed.wait_restored(base).isNull()) << "Escape, Escape did not close the drop-down";

  // Alt+E: the Edit drop-down (Alt+F is the Fit command's accelerator).
  ed.dpy.xdotool({"key", "alt+e"});
  QRect edit_box = ed.wait_drop_down(base, &shot);
  expect_drop_down(shot, edit_box, "Edit, Alt+E");
  EXPECT_GT(edit_box.left(), file_box.left());
  ed.dpy.xdotool({"key", "Escape"});
  ed.dpy.xdotool({"key", "Escape"});
  EXPECT_FALSE(ed.wait_restored(base).isNull());

  // File > Exit with the keyboard.
  for (const char *k : {"F10", "Down", "x"}) ed.dpy.xdotool({"key", k});
  EXPECT_EQ(ed.prog.wait_exit(15000), 0) << "File > Exit did not end the editor with 0";
}

// A script replayed by the editor on the real display (--replay, outside
// the test mode): FF finds the desktop shown on the screen, the report is
// written, and the run ends with 0 by itself.
TEST(XDisplay, TheEditorReplaysAScriptAndEndsWithZero) {
  display dpy;
  if (!dpy.start(true)) {
    EXPECT_NE(dpy.why().find("Xvfb"), std::string::npos) << dpy.why();
    if (!testing::Test::HasFailure()) GTEST_SKIP() << dpy.why();
    return;
  }
  std::string exe = built("appl/exec/main/zelmorant-zav");
  ASSERT_FALSE(exe.empty()) << "the editor is not built";
  const std::string dir = dpy.dir() + "/replay";
  ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
  std::ofstream(dir + "/t.txt") << "# The desktop is shown on the display.\nGH W 0\nFF 1 desk\nPRINT found\n";
  // The editor runs in the script's directory, where its report goes.
  char old[PATH_MAX] = {};
  ASSERT_TRUE(getcwd(old, sizeof old));
  ASSERT_EQ(chdir(dir.c_str()), 0);
  child prog;
  bool started = dpy.run(prog, {exe, "--replay=t.txt"}, {}, dir + "/editor.log");
  EXPECT_EQ(chdir(old), 0);
  ASSERT_TRUE(started);
  int status = prog.wait_exit(30000);
  std::ifstream log(dir + "/editor.log"), report(dir + "/ziz_uva.txt");
  std::stringstream l, r;
  l << log.rdbuf();
  r << report.rdbuf();
  EXPECT_EQ(status, 0) << l.str();
  EXPECT_EQ(r.str(), "\nfound \n") << l.str();
}

// With no window manager the editor's window shows our own caption and
// border, takes the keyboard focus when shown (the pointer is elsewhere),
// and a desktop asking for Qt's scaling (factor 2) still gets one display
// pixel per pixel: the bar 18 pixels high, where the layout puts it.
TEST(XDisplay, WithoutAWindowManagerTheEditorDrawsItsCaptionAndTakesTheFocus) {
  editor_run ed;
  if (!ed.start(false, {"QT_SCALE_FACTOR=2", "QT_ENABLE_HIGHDPI_SCALING=1"})) {
    if (!testing::Test::HasFailure()) GTEST_SKIP() << ed.dpy.why();
    return;
  }
  QImage base = ed.dpy.grab();
  save(base, "editor_no_wm");
  EXPECT_EQ(ed.frame.rect.size(), QSize(768, 576)) << "not one display pixel per pixel";
  // The caption: the active caption colour with its title in the caption
  // text colour, inside the frame.
  QRect cap(ed.window.left() + 4, ed.window.top() + 4, ed.window.width() - 8, GetSystemMetrics(SM_CYCAPTION) - 2);
  EXPECT_GT(count(base, cap, [](uint32_t c) { return c == sys_rgb(COLOR_ACTIVECAPTION); }),
            cap.width() * cap.height() / 2);
  EXPECT_GT(count(base, cap, [](uint32_t c) { return c == sys_rgb(COLOR_CAPTIONTEXT); }), 30) << "no title";
  EXPECT_TRUE(dark(rgb(base, ed.window.left(), ed.window.top() + 100))) << "no border";
  // The bar's bottom line, 18 pixels down.
  EXPECT_TRUE(dark(rgb(base, ed.bar.left() + 300, ed.bar.top() + bar_h() - 1)));
  EXPECT_FALSE(dark(rgb(base, ed.bar.left() + 300, ed.bar.top() + bar_h() - 2)));
  EXPECT_EQ(ed.dpy.focus_title(), "ZELMORANT-ZAV");

  // F10, Down: File opens.
  ed.dpy.xdotool({"key", "F10"});
  ed.dpy.xdotool({"key", "Down"});
  QImage shot;
  QRect box = ed.wait_drop_down(base, &shot);
  save(shot, "file_no_wm");
  expect_drop_down(shot, box, "File without a window manager");
  ed.dpy.xdotool({"key", "Escape"});
  ed.dpy.xdotool({"key", "Escape"});
  EXPECT_FALSE(ed.wait_restored(base).isNull());
  ed.dpy.xdotool({"key", "F3"});  // Exit's accelerator
  EXPECT_EQ(ed.prog.wait_exit(15000), 0);
}

namespace {

struct demo_run {
  display dpy;
  child prog;
  x_window frame;
  std::string out;

  bool start(bool with_wm) {
    if (!dpy.start(with_wm)) {
      EXPECT_NE(dpy.why().find("Xvfb"), std::string::npos) << dpy.why();
      return false;
    }
    std::string exe = built("tools/demo/zav-demo");
    EXPECT_FALSE(exe.empty()) << "zav-demo is not built";
    if (exe.empty()) return false;
    out = dpy.dir() + "/demo.out";
    EXPECT_TRUE(dpy.run(prog, {exe}, {}, out));
    EXPECT_TRUE(dpy.wait_for("ZELMORANT-ZAV demo", &frame)) << "the demo's window did not show";
    return frame.id != 0;
  }

  // Opens an item of the File menu with the keyboard (F10, Down, its letter).
  void file_item(const char *letter) {
    for (const char *k : {"F10", "Down", letter}) dpy.xdotool({"key", k});
  }

  std::string output() {
    std::ifstream in(out);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
};

}  // namespace

bool has(const std::vector<std::string> &v, const char *s) { return std::find(v.begin(), v.end(), s) != v.end(); }

// The demo under openbox: the MDI window list's drop-down shows its items;
// the dialog's title is the managed window's, which the manager offers no
// resizing or maximising (it has no sizing border), unlike the frame; a
// double click on the list takes an item as the name, the wheel scrolls
// the list, typing goes into the name field, Tab moves on to the notes
// (what is typed next stays out of the name), Enter is OK.
TEST(XDisplay, DemoWindowListAndDialogTakingTypingTabAndEnter) {
  demo_run demo;
  if (!demo.start(true)) {
    if (!testing::Test::HasFailure()) GTEST_SKIP() << demo.dpy.why();
    return;
  }
  QImage base = demo.dpy.grab_until([&](const QImage &img) {
    return count(img, QRect(demo.frame.rect.topLeft(), QSize(200, bar_h())), dark) > 20;
  });
  ASSERT_FALSE(base.isNull()) << "the demo's menu bar was not painted";
  sleep_ms(200);
  base = demo.dpy.grab();
  for (const char *k : {"F10", "Right", "Down"}) demo.dpy.xdotool({"key", k});
  QRect below(demo.frame.rect.left(), demo.frame.rect.top() + bar_h(), 400, 300);
  QImage list = demo.dpy.grab_until([&](const QImage &img) {
    QRect b = changed_box(base, img, below);
    return b.isValid() && b.height() > 3 * k_item_h;  // Tile, Cascade, a separator, the document
  });
  save(list, "window_list");
  ASSERT_FALSE(list.isNull()) << "the Window drop-down did not open";
  sleep_ms(100);
  list = demo.dpy.grab();
  expect_drop_down(list, changed_box(base, list, below), "the MDI window list");
  demo.dpy.xdotool({"key", "Escape"});
  demo.dpy.xdotool({"key", "Escape"});
  EXPECT_FALSE(demo.dpy.grab_until([&](const QImage &img) { return same(base, img, below); }).isNull());
  std::vector<std::string> frame_actions = demo.dpy.allowed_actions(demo.frame.id);
  EXPECT_TRUE(has(frame_actions, "_NET_WM_ACTION_RESIZE"));
  EXPECT_TRUE(has(frame_actions, "_NET_WM_ACTION_MAXIMIZE_VERT"));

  demo.file_item("d");
  x_window dlg;
  ASSERT_TRUE(demo.dpy.wait_for("Every control", &dlg)) << "the dialog did not open";
  // The manager framed it: its caption sits above the dialog's own area.
  EXPECT_NE(dlg.frame, dlg.id);
  EXPECT_LT(dlg.frame_rect.top(), dlg.rect.top());
  std::vector<std::string> dlg_actions = demo.dpy.allowed_actions(dlg.id);
  EXPECT_TRUE(has(dlg_actions, "_NET_WM_ACTION_MOVE"));
  EXPECT_FALSE(has(dlg_actions, "_NET_WM_ACTION_RESIZE"));
  EXPECT_FALSE(has(dlg_actions, "_NET_WM_ACTION_MAXIMIZE_VERT"));
  QImage before = demo.dpy.grab_until([&](const QImage &) { return demo.dpy.focus_title() == "Every control"; });
  ASSERT_FALSE(before.isNull()) << "the dialog did not take the focus";
  sleep_ms(200);
  before = demo.dpy.grab();
  save(before, "dialog");
  // The sorted list shows its selection (Invoice, the third item) in the
  // highlight colour: the only highlighted pixels of the dialog.
  auto highlight_box = [&](const QImage &img) {
    QRect box;
    for (int y = dlg.rect.top(); y <= dlg.rect.bottom(); ++y)
      for (int x = dlg.rect.left(); x <= dlg.rect.right(); ++x)
        if (rgb(img, x, y) == sys_rgb(COLOR_HIGHLIGHT)) box |= QRect(x, y, 1, 1);
    return box;
  };
  QRect invoice = highlight_box(before);
  ASSERT_TRUE(invoice.isValid() && invoice.height() >= 8) << "no selected list item";
  int row = invoice.height();
  QPoint customer(invoice.center().x(), invoice.top() - row / 2);
  QRect column(invoice.left(), invoice.top() - 2 * row, invoice.width(), 8 * row);
  // A double click on Customer selects it and takes it as the name.
  demo.dpy.xdotool({"mousemove", std::to_string(customer.x()), std::to_string(customer.y()), "click", "--repeat",
                    "2", "--delay", "60", "1"});
  QImage chosen = demo.dpy.grab_until([&](const QImage &img) { return highlight_box(img).top() < invoice.top(); });
  ASSERT_FALSE(chosen.isNull()) << "the click did not select Customer";
  // The wheel: three lines down (Customer scrolls out of sight), then back.
  demo.dpy.xdotool({"click", "5"});
  QImage scrolled = demo.dpy.grab_until([&](const QImage &img) { return !highlight_box(img).isValid(); });
  save(scrolled, "dialog_wheel");
  ASSERT_FALSE(scrolled.isNull()) << "the wheel did not scroll the list";
  EXPECT_FALSE(same(chosen, scrolled, column));
  demo.dpy.xdotool({"click", "4"});
  EXPECT_FALSE(demo.dpy.grab_until([&](const QImage &img) { return same(chosen, img, column); }).isNull())
      << "the wheel did not scroll the list back";
  // Alt+N (the name's label) puts the focus in the name field; End, then
  // typing, adds to it; Tab moves on to the notes, so Z stays out of the
  // name; Enter is OK.
  demo.dpy.xdotool({"key", "alt+n"});
  demo.dpy.xdotool({"key", "End"});
  QImage at_end = demo.dpy.grab();
  demo.dpy.xdotool({"type", "s"});
  EXPECT_FALSE(demo.dpy.grab_until([&](const QImage &img) {
                         QRect b = changed_box(at_end, img, dlg.rect);
                         return b.isValid() && b.width() >= 3;  // the letter, not only the caret
                       }).isNull())
      << "typing changed nothing in the dialog";
  demo.dpy.xdotool({"key", "Tab"});
  demo.dpy.xdotool({"type", "Z"});
  demo.dpy.xdotool({"key", "Return"});
  EXPECT_FALSE(demo.dpy.grab_until([&](const QImage &) {
                         x_window w;
                         return !demo.dpy.find("Every control", &w);
                       }).isNull())
      << "Enter did not close the dialog";
  demo.file_item("x");
  EXPECT_EQ(demo.prog.wait_exit(15000), 0);
  EXPECT_EQ(demo.output(), "dialog 1 Customers\n");
}

// The message box shows its title (the manager's caption with openbox,
// ours without) and its text.
class XDisplayMessageBox : public testing::TestWithParam<bool> {};

TEST_P(XDisplayMessageBox, ShowsItsTitleAndText) {
  bool wm = GetParam();
  demo_run demo;
  if (!demo.start(wm)) {
    if (!testing::Test::HasFailure()) GTEST_SKIP() << demo.dpy.why();
    return;
  }
  demo.file_item("a");
  x_window box;
  ASSERT_TRUE(demo.dpy.wait_for("About the demo", &box)) << "no message box";
  QImage shot = demo.dpy.grab_until([&](const QImage &img) {
    return count(img, box.rect.adjusted(0, box.rect.height() / 4, 0, 0), dark) > 100;
  });
  save(shot, wm ? "msgbox" : "msgbox_no_wm");
  ASSERT_FALSE(shot.isNull()) << "the message box shows no text";
  if (wm) {
    EXPECT_NE(box.frame, box.id);
    EXPECT_LT(box.frame_rect.top(), box.rect.top()) << "no caption from the window manager";
  } else {
    QRect cap(box.rect.left() + 4, box.rect.top() + 4, box.rect.width() - 8, GetSystemMetrics(SM_CYCAPTION) - 2);
    EXPECT_GT(count(shot, cap, [](uint32_t c) { return c == sys_rgb(COLOR_ACTIVECAPTION); }),
              cap.width() * cap.height() / 2)
        << "no caption of our own";
    EXPECT_GT(count(shot, cap, [](uint32_t c) { return c == sys_rgb(COLOR_CAPTIONTEXT); }), 30) << "no title";
  }
  demo.dpy.xdotool({"key", "Return"});
  EXPECT_FALSE(demo.dpy.grab_until([&](const QImage &) {
                         x_window w;
                         return !demo.dpy.find("About the demo", &w);
                       }).isNull())
      << "Enter did not close the message box";
  demo.file_item("x");
  EXPECT_EQ(demo.prog.wait_exit(15000), 0);
}

INSTANTIATE_TEST_SUITE_P(XDisplay, XDisplayMessageBox, testing::Values(true, false),
                         [](const testing::TestParamInfo<bool> &i) {
                           return i.param ? std::string("WithOpenbox") : std::string("WithoutAWindowManager");
                         });
