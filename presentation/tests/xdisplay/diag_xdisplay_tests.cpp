// Opening a model and seeing its diagram on a real X display (Xvfb and
// openbox): a model saved here through the presentation, the editor
// started with its file on the command line, the drawing window's first
// paint read from the screen (a drawing window in the frame, under its own
// caption, the white sheet from its client area's top-left corner), and
// Alt+F4 ending the editor with 0. The screenshot is saved in the working
// directory as xdisplay_diagram_open.png.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "base/fic.h"
#include "base/tab.h"
#include "db/bd.h"
#include "db/schema_set.h"
#include "model/app_doc.h"
#include "platform/harness.h"
#include "platform/kernel.h"
#include "platform/tests/xdisplay/xdisplay.h"
#include "platform/user.h"
#include "presentation/diag_context.h"
#include "presentation/diag_file.h"
#include "presentation/tests/common/diag_fixture.h"

using namespace diag_test;
using namespace xdisplay_test;
namespace fs = std::filesystem;

namespace {

constexpr uint32_t k_white = 0xFFFFFF;

class DiagramOnDisplayTest : public DiagTest {
 protected:
  void SetUp() override {
    DiagTest::SetUp();
    if (HasFatalFailure()) return;
    dir_ = std::string(pf_temp_dir()) + "/diag_xdisplay";
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    doc_.window_handler = app_model_window_handler;
    ASSERT_EQ(err_protect([&] {
                diag_install_methods(&doc_);
                doc_.desktop = desktop();
              }),
              0);
  }
  void TearDown() override {
    err_protect([&] {
      while (!bd_instance_list().empty()) bd_call_db_destroy(bd_instance_list().back());
      diag_uninstall_methods(&doc_);
    });
    DiagTest::TearDown();
    fs::remove_all(dir_);
  }

  // A model of one diagram (project "Proj", represent "Model_1" 1.0),
  // committed, shown in its window and saved as path.
  void save_model(const std::string &path) {
    uint32_t instance = bd_call_db_create(schema_current_handle());
    bd_db_select(instance);
    ASSERT_EQ(err_protect([&] {
                bd_tx_begin();
                make_model();
                bd_tx_end();
                diag_load_model_contexts(instance);
              }),
              0);
    pf_harness_pump();
    ASSERT_GT(tab_count(diag_contexts), 0) << "the model has a context";
    mm_handle ctx = 0;
    tab_read(diag_contexts, 0, &ctx, 1);
    int16_t saved = 0;
    ASSERT_EQ(err_protect([&] {
                diag_model_file_add(instance, fic_new(path.c_str()));
                saved = diag_save_model(ctx, 0);
              }),
              0);
    EXPECT_NE(saved, DIAG_NOT_SAVED);
    ASSERT_TRUE(fs::exists(path)) << "the model file was written";
  }

  std::string dir_;
};

}  // namespace

TEST_F(DiagramOnDisplayTest, TheEditorOpensAModelGivenOnItsCommandLineAndPaintsItsSheet) {
  const std::string model = dir_ + "/SHOWN.ZAV";
  save_model(model);
  if (HasFatalFailure()) return;

  display dpy;
  if (!dpy.start(true)) {
    EXPECT_NE(dpy.why().find("Xvfb"), std::string::npos) << dpy.why();
    GTEST_SKIP() << dpy.why();
  }
  child prog;
  x_window frame;
  ASSERT_EQ(start_editor(dpy, prog, {model}, &frame), "");

  // The drawing window: its caption (the active caption colour) under the
  // frame's menu bar, its client area under that.
  const uint32_t caption = sys_rgb(COLOR_ACTIVECAPTION);
  const int probe_x = frame.rect.left() + 100;
  QRect view;
  auto find_view = [&](const QImage &img) {
    int top = -1, bottom = -1;
    for (int y = frame.rect.top(); y <= std::min(frame.rect.bottom(), 767); ++y) {
      if (rgb(img, probe_x, y) == caption) {
        if (top < 0) top = y;
        bottom = y;
      } else if (top >= 0) {
        break;
      }
    }
    if (top < 0 || bottom - top < 10) return false;
    // The client area: inside the dark lines that edge the caption and the
    // window, down to the frame's border.
    int y0 = bottom + 1;
    while (y0 < 767 && dark(rgb(img, probe_x, y0))) ++y0;
    int left = probe_x, right = probe_x, y1 = y0;
    while (left > frame.rect.left() && !dark(rgb(img, left - 1, y0 + 5))) --left;
    while (right < 1023 && !dark(rgb(img, right + 1, y0 + 5))) ++right;
    while (y1 < 767 && !dark(rgb(img, left, y1 + 1))) ++y1;
    view = QRect(QPoint(left, y0), QPoint(right, y1));
    return view.width() > 200 && view.height() > 200;
  };
  auto white = [](uint32_t c) { return c == k_white; };
  // The first paint: the sheet's top-left corner fills the view (at normal
  // size the sheet is larger than the window, whose scroll bars show); the
  // floating panes open at the view's top left, so the middle is probed.
  bool painted = !dpy.grab_until([&](const QImage &img) {
                      return find_view(img) &&
                             count(img, QRect(view.center().x() - 100, view.center().y() - 100, 200, 200), white) ==
                                 40000;
                    }, 15000).isNull();
  sleep_ms(300);
  QImage first = dpy.grab();
  first.save("xdisplay_diagram_open.png", "PNG");
  find_view(first);
  ASSERT_TRUE(painted) << "the drawing window was not painted (view " << view.x() << "," << view.y() << " "
                       << view.width() << "x" << view.height() << ")";
  EXPECT_TRUE(frame.rect.contains(view)) << "the drawing window lies in the editor's frame";
  EXPECT_EQ(dpy.focus_title(), "ZELMORANT-ZAV");

  // Alt+F4 closes the editor: the unmodified model closes without a
  // question and the program ends with 0.
  dpy.xdotool({"key", "alt+F4"});
  EXPECT_EQ(prog.wait_exit(15000), 0) << "Alt+F4 did not end the editor with 0";
}

// The drawing window's panes and a dialog through its menus, with the
// keyboard: Presentation > Palettes opens the Drawing Tools pane and the
// Colors pane as windows of their own on the screen, beside the sheet;
// Presentation > Preferences > Fonts... opens Select Diagrams in its Fonts
// mode, which Escape closes. The screen with both panes is saved as
// xdisplay_diagram_panes.png.
TEST_F(DiagramOnDisplayTest, ThePanesAndSelectDiagramsOpenFromTheMenus) {
  const std::string model = dir_ + "/PANES.ZAV";
  save_model(model);
  if (HasFatalFailure()) return;

  display dpy;
  if (!dpy.start(true)) {
    EXPECT_NE(dpy.why().find("Xvfb"), std::string::npos) << dpy.why();
    GTEST_SKIP() << dpy.why();
  }
  child prog;
  x_window frame;
  ASSERT_EQ(start_editor(dpy, prog, {model}, &frame), "");
  sleep_ms(1500);  // the model's first layout and paint
  auto keys = [&](std::initializer_list<const char *> ks) {
    for (const char *k : ks) {
      dpy.xdotool({"key", k});
      sleep_ms(200);
    }
  };

  // Palettes: "ZAV Tools", "Drawing Tools", "Colors", ... The Colors pane
  // (made hidden at start) shows where it was made; the Drawing Tools pane,
  // made when it is first opened, goes right of the palettes shown.
  keys({"alt", "p", "e", "Down", "Down", "Return"});
  x_window colors;
  ASSERT_TRUE(dpy.wait_for("Colors", &colors)) << "Presentation > Palettes > Colors";
  keys({"alt", "p", "e", "Down", "Return"});
  x_window tools;
  ASSERT_TRUE(dpy.wait_for("Drawing Tools", &tools)) << "Presentation > Palettes > Drawing Tools";
  sleep_ms(500);
  QImage shot = dpy.grab();
  shot.save("xdisplay_diagram_panes.png", "PNG");
  const QRect screen(0, 0, 1024, 768);
  for (const x_window *w : {&tools, &colors}) {
    EXPECT_TRUE(screen.contains(w->rect)) << "a pane lies on the screen";
    EXPECT_GT(w->rect.width(), 20);
    EXPECT_GT(w->rect.height(), 10);
  }
  EXPECT_FALSE(tools.rect.intersects(colors.rect)) << "the pane made later opens beside the one shown";
  // What each pane shows: the tools' pictograms (dark strokes) and the
  // colour grid (pure red and pure blue cells among the sixteen).
  EXPECT_GT(count(shot, tools.rect, dark), 40) << "the drawing tools' pictures";
  EXPECT_GT(count(shot, colors.rect, [](uint32_t c) { return c == 0xFF0000u; }), 20) << "the red cell";
  EXPECT_GT(count(shot, colors.rect, [](uint32_t c) { return c == 0x0000FFu; }), 20) << "the blue cell";

  // Preferences > Fonts... opens Select Diagrams in its Fonts mode (the
  // fonts of the chosen diagrams); Escape closes it.
  auto closes = [&](const char *title) {
    for (int t = 0; t < 5000; t += 100) {
      x_window w;
      if (!dpy.find(title, &w)) return true;
      sleep_ms(100);
    }
    return false;
  };
  keys({"alt", "p", "p", "f"});
  x_window select;
  ASSERT_TRUE(dpy.wait_for("Select Diagrams", &select)) << "Presentation > Preferences > Fonts...";
  sleep_ms(300);
  dpy.grab().save("xdisplay_diagram_select_fonts.png", "PNG");
  EXPECT_EQ(dpy.focus_title(), "Select Diagrams");
  keys({"Escape"});
  EXPECT_TRUE(closes("Select Diagrams")) << "Escape did not close Select Diagrams";

  dpy.xdotool({"key", "alt+F4"});
  EXPECT_EQ(prog.wait_exit(15000), 0) << "Alt+F4 did not end the editor with 0";
}

// The editor started with a model that the workload generator wrote: two
// shown diagrams side by side, the left one of 120 symbols reduced 4 times
// with its grid and page breaks, the right one of 400 symbols reduced to
// fit its window. A second after the start the editor saves the screen
// (ZAV_SMOKE_PNG, xdisplay_diagram_smoke.png) and ends with 0. On the
// screenshot: the left sheet's grey grid lines and a black page break
// through the sheet, the light grey surround below both sheets, the whole
// right sheet (white, with the symbols' dark outlines) inside its window,
// the tools palette and the desktop's grey between the windows.
TEST(DiagramSmokeOnDisplay, TheEditorShowsAGeneratedModelsTwoDiagrams) {
  display dpy;
  if (!dpy.start(true)) {
    EXPECT_NE(dpy.why().find("Xvfb"), std::string::npos) << dpy.why();
    GTEST_SKIP() << dpy.why();
  }
  std::string gen = built("tools/diagram_workload/zav-diagram-workload");
  ASSERT_FALSE(gen.empty()) << "the workload generator is not built";
  // Screen pixels to the screen's world units (1/100 mm from the bottom
  // left at 96 dpi) for the windows' places.
  auto place = [](const QRect &r) {
    auto w = [](int px) { return std::to_string(int(px * 2540.0 / 96 + 0.5)); };
    return w(r.left()) + "," + w(768 - r.bottom()) + "," + w(r.right()) + "," + w(768 - r.top());
  };
  const QRect left(12, 70, 368, 470), right(388, 70, 368, 470);
  const std::string model = dpy.dir() + "/TWO.ZAV";
  child g;
  ASSERT_TRUE(g.start({gen, "--symbols", "120", "--grid", "--zoom", "4", "--pos", place(left), "--diagram",
                       "--symbols", "400", "--fit", "--pos", place(right), model},
                      {"ASAN_OPTIONS=detect_leaks=0", "QT_QPA_PLATFORM=offscreen"}, dpy.dir() + "/gen.log"));
  ASSERT_EQ(g.wait_exit(60000), 0) << "the generator failed";
  ASSERT_TRUE(fs::exists(model));

  const std::string png = fs::absolute("xdisplay_diagram_smoke.png").string();
  fs::remove(png);
  child prog;
  x_window frame;
  EXPECT_EQ(start_editor(dpy, prog, {model}, &frame, {"ZAV_SMOKE_PNG=" + png}), "");
  EXPECT_EQ(prog.wait_exit(30000), 0) << "the editor did not end after its screenshot";
  QImage shot(QString::fromStdString(png));
  ASSERT_FALSE(shot.isNull()) << "no screenshot";
  ASSERT_EQ(shot.size(), QSize(1024, 768));

  auto is = [](uint32_t colour) { return [colour](uint32_t c) { return c == colour; }; };
  const uint32_t grey = 0xC0C0C0, black = 0, workspace = sys_rgb(COLOR_APPWORKSPACE);
  // Left: the sheet (4 x 1 pages at a quarter, 16 cm of them used) from the
  // client's top left; below it the surround.
  const QRect sheet_l(left.left() + 60, left.top() + 170, 290, 110), below_l(left.left() + 8, left.top() + 300, 350, 140);
  EXPECT_GT(count(shot, sheet_l, is(k_white)), sheet_l.width() * sheet_l.height() / 2) << "the left sheet";
  EXPECT_GT(count(shot, sheet_l, is(grey)), 1000) << "the left sheet's grid";
  int breaks = 0;
  for (int x = sheet_l.left(); x <= sheet_l.right(); ++x)
    if (count(shot, QRect(x, left.top() + 30, 1, 250), is(black)) >= 200) ++breaks;
  EXPECT_GE(breaks, 1) << "a page break down the left sheet";
  EXPECT_GT(count(shot, below_l, is(grey)), below_l.width() * below_l.height() * 95 / 100) << "the surround";
  // Right: 17 x 2 pages reduced to the window's width; the sheet ends
  // inside the window and the surround fills the rest.
  const QRect sheet_r(right.left() + 10, right.top() + 26, 300, 40), below_r(right.left() + 8, right.top() + 90, 350, 360);
  EXPECT_GT(count(shot, sheet_r, is(k_white)), sheet_r.width() * sheet_r.height() / 3) << "the right sheet";
  EXPECT_GT(count(shot, sheet_r, dark), 300) << "the right sheet's symbols";
  EXPECT_GT(count(shot, below_r, is(grey)), below_r.width() * below_r.height() * 95 / 100) << "the surround";
  int sheet_right = right.left() + 10;
  while (sheet_right < right.right() && rgb(shot, sheet_right + 1, right.top() + 40) != grey) ++sheet_right;
  EXPECT_LT(sheet_right, right.right() - 4) << "the whole sheet's width shows";
  EXPECT_GT(sheet_right, right.right() - 80) << "the sheet fills the window's width";
  // The tools palette over the left window, the desktop between the two.
  EXPECT_GT(count(shot, QRect(14, 100, 46, 190), dark), 200) << "the tools palette";
  EXPECT_GT(count(shot, QRect(left.right() + 2, 100, 6, 300), is(workspace)), 1000) << "the desktop";
}
