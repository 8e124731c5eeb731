// The editor's main road on a real X display (Xvfb and openbox): the
// editor started without a file shows a new model's drawing window with
// the ZAV Tools palette beside it while the frame keeps the keyboard, and
// a drawing journal replayed by the editor on the display draws processes,
// a store, an external entity and flows with the palette's tools, saves,
// closes and reopens the model. Screenshots are saved in the working
// directory as xdisplay_model_*.png.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/tests/xdisplay/xdisplay.h"
#include "platform/user.h"

using namespace xdisplay_test;
namespace fs = std::filesystem;

namespace {

std::string read_all(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The cell of the tools palette at column col, row row (two columns of
// eight cells fill the palette's client area): its centre on the screen.
QPoint cell_centre(const x_window &palette, int col, int row) {
  const QRect &r = palette.rect;
  return QPoint(r.left() + r.width() * (2 * col + 1) / 4, r.top() + r.height() * (2 * row + 1) / 16);
}

}  // namespace

// At start the editor shows its new model's drawing window and the ZAV
// Tools palette beside it, painted, while the frame holds the keyboard
// focus (the palette opened without taking it); a click on a palette cell
// gives the focus back to the frame; Alt+F4 then closes the editor (the
// untouched model asks nothing) with 0.
TEST(ModelXDisplay, TheToolsPaletteOpensAtStartAndTheFrameKeepsTheKeyboard) {
  display dpy;
  if (!dpy.start(true)) {
    EXPECT_NE(dpy.why().find("Xvfb"), std::string::npos) << dpy.why();
    GTEST_SKIP() << dpy.why();
  }
  child prog;
  x_window frame, palette;
  ASSERT_EQ(start_editor(dpy, prog, {}, &frame, {}, dpy.dir()), "");
  ASSERT_TRUE(dpy.wait_for("ZAV Tools", &palette)) << "the tools palette did not show at start";
  EXPECT_GE(palette.rect.height(), palette.rect.width() * 3) << "two columns of eight cells";

  // Painted: the cells' pictograms (dark pixels in every row) and, beside
  // the palette, the white sheet of the drawing window.
  auto painted = [&](const QImage &img) {
    for (int row = 0; row < 8; ++row) {
      QPoint c = cell_centre(palette, 0, row);
      if (count(img, QRect(c.x() - 6, c.y() - 6, 12, 12), dark) < 4) return false;
    }
    QRect sheet(frame.rect.center().x() - 50, frame.rect.center().y() - 50, 100, 100);
    return count(img, sheet, [](uint32_t c) { return c == 0xFFFFFF; }) == 10000;
  };
  QImage shot = dpy.grab_until(painted, 15000);
  sleep_ms(500);
  QImage start = dpy.grab();
  start.save("xdisplay_model_start.png", "PNG");
  ASSERT_FALSE(shot.isNull()) << "the palette or the drawing window was not painted";
  // The focus is the frame's, and stays so.
  EXPECT_EQ(dpy.focus_title(), "ZELMORANT-ZAV");
  sleep_ms(1000);
  EXPECT_EQ(dpy.focus_title(), "ZELMORANT-ZAV") << "the focus moved after the start";

  // A click on the pointer cell (column 2, row 1): the frame takes the
  // keyboard back.
  QPoint pointer = cell_centre(palette, 1, 0);
  dpy.xdotool({"mousemove", std::to_string(pointer.x()), std::to_string(pointer.y()), "click", "1"});
  dpy.xdotool({"mousemove", "1020", "760"});
  std::string focus;
  for (int t = 0; t < 3000 && (focus = dpy.focus_title()) != "ZELMORANT-ZAV"; t += 50) sleep_ms(50);
  EXPECT_EQ(focus, "ZELMORANT-ZAV") << "a click on the palette kept the keyboard from the frame";

  dpy.xdotool({"key", "alt+F4"});
  EXPECT_EQ(prog.wait_exit(15000), 0) << "Alt+F4 did not end the editor with 0";
}

// The drawing journal of the main road replayed by the editor on the real
// display (ZAV_SMOKE_JOURNAL): two processes, a store, an external entity
// and three flows drawn with the palette's tools, saved with Save As,
// closed and opened again; the report is the headless story's, the editor
// then saves what it shows (ZAV_SMOKE_PNG) and ends with 0.
TEST(ModelXDisplay, ADrawingJournalDrawsSavesAndReopensOnTheDisplay) {
  display dpy;
  if (!dpy.start(true)) {
    EXPECT_NE(dpy.why().find("Xvfb"), std::string::npos) << dpy.why();
    GTEST_SKIP() << dpy.why();
  }
  const fs::path scripts = fs::path(ZAV_SOURCE_DIR) / "model/tests/scripts";
  const std::string dir = dpy.dir() + "/journal";
  ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
  for (const char *f : {"lib.txt", "draw_save_reopen.txt"}) fs::copy_file(scripts / f, fs::path(dir) / f);
  const std::string png = fs::absolute("xdisplay_model_drawn.png").string();
  fs::remove(png);
  child prog;
  x_window frame;
  EXPECT_EQ(start_editor(dpy, prog, {}, &frame, {"ZAV_SMOKE_JOURNAL=draw_save_reopen.txt", "ZAV_SMOKE_PNG=" + png}, dir),
            "");
  int status = prog.wait_exit(60000);
  const std::string log = read_all(dir + "/editor.log");
  EXPECT_EQ(status, 0) << log;
  EXPECT_EQ(read_all(dir + "/ziz_uva.txt"), read_all((scripts / "draw_save_reopen.expected").string())) << log;
  EXPECT_TRUE(fs::exists(dir + "/drawn.ZAV")) << "Save As wrote no file";
  // The reopened diagram on the screen: beside the palette, the drawn
  // symbols' dark lines on the white sheet.
  QImage shot(QString::fromStdString(png));
  ASSERT_FALSE(shot.isNull()) << "no screenshot";
  EXPECT_EQ(shot.size(), QSize(1024, 768));
  const QRect sheet(frame.rect.left() + 100, frame.rect.top() + 60, 500, 300);
  EXPECT_GT(count(shot, sheet, dark), 400) << "no symbols drawn";
  EXPECT_GT(count(shot, sheet, [](uint32_t c) { return c == 0xFFFFFF; }), sheet.width() * sheet.height() / 2)
      << "no sheet";
}

// Help > Shortcuts from the keyboard on the real display: the Shortcuts
// dialog opens over the drawing window with the rows' pictures and texts
// painted, Down selects the first shortcut row below the title and its
// explanation appears under the list; Escape closes the dialog and the
// frame gets the keyboard back. The screen with the dialog is saved as
// xdisplay_model_shortcuts.png.
TEST(ModelXDisplay, HelpShortcutsOpensTheShortcutsDialogAndEscapeClosesIt) {
  display dpy;
  if (!dpy.start(true)) {
    EXPECT_NE(dpy.why().find("Xvfb"), std::string::npos) << dpy.why();
    GTEST_SKIP() << dpy.why();
  }
  child prog;
  x_window frame, palette;
  ASSERT_EQ(start_editor(dpy, prog, {}, &frame, {}, dpy.dir()), "");
  ASSERT_TRUE(dpy.wait_for("ZAV Tools", &palette)) << "the tools palette did not show at start";
  sleep_ms(1500);  // the new model's first layout and paint
  auto keys = [&](std::initializer_list<const char *> ks) {
    for (const char *k : ks) {
      dpy.xdotool({"key", k});
      sleep_ms(200);
    }
  };
  keys({"alt", "h", "s"});
  x_window dialog;
  ASSERT_TRUE(dpy.wait_for("Shortcuts", &dialog)) << "Help > Shortcuts... opened no dialog";
  EXPECT_EQ(dpy.focus_title(), "Shortcuts");
  // The list in the dialog's upper part: the rows' pictures and texts are
  // dark strokes on white.
  const QRect list(dialog.rect.left() + 10, dialog.rect.top() + 70, dialog.rect.width() - 40,
                   dialog.rect.height() / 2);
  QImage shown = dpy.grab_until([&](const QImage &img) { return count(img, list, dark) > 200; }, 10000);
  ASSERT_FALSE(shown.isNull()) << "the rows were not painted";
  // The explanation area under the list: the hint, then, once Down selects
  // a shortcut row, its explanation, another text.
  const QRect below(dialog.rect.left() + 10, dialog.rect.top() + dialog.rect.height() * 77 / 100,
                    dialog.rect.width() - 20, dialog.rect.height() * 9 / 100);
  const int hint = count(dpy.grab(), below, dark);
  EXPECT_GT(hint, 50) << "the hint under the list";
  keys({"Down", "Down"});
  QImage chosen = dpy.grab_until([&](const QImage &img) { return count(img, below, dark) != hint; }, 5000);
  EXPECT_FALSE(chosen.isNull()) << "selecting a row left the explanation unchanged";
  dpy.grab().save("xdisplay_model_shortcuts.png", "PNG");
  keys({"Escape"});
  bool closed = false;
  for (int t = 0; t < 5000 && !closed; t += 100) {
    x_window w;
    closed = !dpy.find("Shortcuts", &w);
    if (!closed) sleep_ms(100);
  }
  EXPECT_TRUE(closed) << "Escape did not close the Shortcuts dialog";
  std::string focus;
  for (int t = 0; t < 3000 && (focus = dpy.focus_title()) != "ZELMORANT-ZAV"; t += 50) sleep_ms(50);
  EXPECT_EQ(focus, "ZELMORANT-ZAV");
  dpy.xdotool({"key", "alt+F4"});
  EXPECT_EQ(prog.wait_exit(15000), 0) << "Alt+F4 did not end the editor with 0";
}
