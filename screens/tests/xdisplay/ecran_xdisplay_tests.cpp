// A screen on a real X display (Xvfb and openbox): this program started
// again on the display as the scene (ZAV_SCREENS_SCENE names the file it
// reports to) opens the screen e_t of the screens' test schema on a task
// "alpha"; the test sees its first page under the caption "Task alpha
// (1/4)" with the code field holding the focus, types a new code with real
// X input and presses Enter (OK): the scene writes what the data base then
// holds and ends with 0 when the page closed and the screen was destroyed.
// The frame and the page asking for the activation in a row leave it on
// the page, which keeps the focus and its pixels, activated only as often
// as the scene asked and the window system reported.
// The screenshot is saved in the working directory as
// xdisplay_screens_e_t.png.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/env.h"
#include "base/gfx.h"
#include "base/mm.h"
#include "base/tab.h"
#include "base/txt.h"
#include "db/bd.h"
#include "db/bd_group.h"
#include "db/bd_procs.h"
#include "db/schema_access.h"
#include "db/schema_col.h"
#include "db/schema_lookup.h"
#include "db/schema_set.h"
#include "framework/fw_registry.h"
#include "framework/fw_shell.h"
#include "framework/wndproc.h"
#include "platform/kernel.h"
#include "platform/testmode.h"
#include "platform/tests/xdisplay/xdisplay.h"
#include "platform/user.h"
#include "platform/user_dialog.h"
#include "screens/ecran.h"
#include "screens/ecran_module.h"
#include "screens/ecran_page.h"
#include "screens/ecran_tables.h"
#include "screens/tests/common/screens_scene.h"

const pf_resource_set *zav_mini_resources();
const pf_resource_set *zav_app_resources();

using namespace schema_col;
using namespace xdisplay_test;

namespace {

// ---- The scene (the program started again on the display) ---------------------------------

std::string g_report;

int32_t open_screens() {
  mm_handle t = ecran_open_instances();
  return t ? tab_count(t) : 0;
}

WNDPROC g_page_proc = nullptr;
int g_activations = 0;

LRESULT CALLBACK counting_proc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
  if (m == WM_ACTIVATE && LOWORD(wp) != WA_INACTIVE) ++g_activations;
  return CallWindowProc(g_page_proc, h, m, wp, lp);
}

int WINAPI scene_main(HINSTANCE, HINSTANCE, LPSTR, int) {
  std::ofstream out(g_report);
  pf_resources_set(zav_mini_resources());
  pf_resources_add(zav_app_resources());
  mm_handle task = 0;
  uint32_t code_attr = 0;
  err_code e = err_protect([&] {
    HWND desk = screens_scene::start();
    uint32_t T = schema_relation_by_name("t"), P = schema_relation_by_name("projet");
    code_attr = schema_relation_attr_by_name(T, "code");
    bd_tx_begin();
    bd_value p, t, v;
    bd_call_ajouter(&p, P);
    v = bd_value_text(bd_domain(VAL_IDENT), "P1");
    bd_call_modifier(&p, schema_relation_attr_by_name(P, "nom"), &v);
    bd_call_ajouter(&t, T);
    v = bd_value_text(bd_domain(VAL_IDENT), "alpha");
    bd_call_modifier(&t, code_attr, &v);
    v = bd_value_u32(bd_domain(VAL_DINT), 7);
    bd_call_modifier(&t, schema_relation_attr_by_name(T, "num"), &v);
    bd_call_modifier(&t, schema_relation_attr_by_name(T, "le_projet"), &p);
    bd_tx_end();
    task = t.h1();
    uint32_t e_t = 0, et_t = 0;
    const schema_table_desc &ds = sc_arena().desc[T_ECRAN], &dg = sc_arena().desc[T_TABLE];
    for (unsigned i = 0; i < ds.count; ++i)
      if (!std::strcmp(sc_str(ds.first + i * ds.size, ECRAN::nom), "e_t")) e_t = ds.first + i * ds.size;
    for (unsigned i = 0; i < dg.count; ++i)
      if (!std::strcmp(sc_str(dg.first + i * dg.size, TABLE::nom), "et_t")) et_t = dg.first + i * dg.size;
    mm_handle h = 0;
    ecran_group_entry entry{et_t, 1, t, 0};
    ecran_open(&h, desk, e_t, 0, std::span(&entry, 1));
  });
  if (e) {
    out << "error " << e << "\n";
    return 1;
  }
  out << "opened\n" << std::flush;
  // The frame and the page ask for the activation in a row, three times
  // (opening the page did it once already): the page keeps it. The page
  // counts the times it is activated from then on.
  HWND page = GetActiveWindow();
  g_page_proc = WNDPROC(SetWindowLongPtr(page, GWL_WNDPROC, LONG_PTR(counting_proc)));
  for (int i = 0; i < 3; ++i) {
    SetActiveWindow(fw_desktop);
    SetActiveWindow(page);
  }
  // The loop of the editor's dialogs (the active page takes its dialog
  // keys: Enter is its default button), until the screen is gone.
  MSG msg;
  while (open_screens() > 0 && GetMessage(&msg, 0, 0, 0)) {
    HWND active = GetActiveWindow();
    if (active && IsDialogMessage(active, &msg)) continue;
    TranslateMessage(&msg);
    DispatchMessage(&msg);
  }
  bd_value o = bd_value_occ(task), code;
  char text[VAL_TEXT_SIZE] = {};
  if (!err_protect([&] { bd_call_consulter(&o, code_attr, &code); }) && !code.null1) bd_value_to_text(text, &code, 0);
  out << "code " << text << "\n" << g_activations << "\n";
  return 0;
}

// Runs only as the scene: the program started again on the display.
TEST(ScreensScene, OnTheDisplay) {
  const char *report = std::getenv("ZAV_SCREENS_SCENE");
  if (!report) GTEST_SKIP() << "the scene runs when the display test starts it";
  g_report = report;
  pf_test_mode_set(false);
  char self[] = "ecran_xdisplay";
  char *argv[] = {self, nullptr};
  EXPECT_EQ(pf_run_winmain(1, argv, scene_main), 0);
}

// ---- The test ------------------------------------------------------------------------------

std::string read_all(const std::string &path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(XDisplay, AScreenPageTakesTypingAndOkWritesTheDataBase) {
  if (std::getenv("ZAV_SCREENS_SCENE")) GTEST_SKIP() << "inside the scene";
  display dpy;
  if (!dpy.start(true)) {
    if (!testing::Test::HasFailure()) GTEST_SKIP() << dpy.why();
    return;
  }
  char self[4096] = {};
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(n, 0);
  const std::string report = dpy.dir() + "/scene.txt";
  child scene;
  ASSERT_TRUE(dpy.run(scene, {self, "--gtest_filter=ScreensScene.OnTheDisplay"}, {"ZAV_SCREENS_SCENE=" + report},
                      dpy.dir() + "/scene.log"));
  x_window page;
  ASSERT_TRUE(dpy.wait_for("Task alpha (1/4)", &page)) << read_all(dpy.dir() + "/scene.log");
  // The page holds the focus and is painted whole (its labels, fields,
  // radio buttons and buttons: dark on the dialog's colour, the same in
  // two grabs in a row); a loaded machine may take its time.
  ASSERT_FALSE(dpy.grab_until([&](const QImage &) { return dpy.focus_title() == "Task alpha (1/4)"; }, 20000)
                   .isNull())
      << "the page did not take the focus";
  QImage previous;
  QImage shown = dpy.grab_until(
      [&](const QImage &img) {
        bool settled = !previous.isNull() && same(previous, img, page.rect) && count(img, page.rect, dark) > 1500;
        previous = img;
        return settled;
      },
      20000);
  if (shown.isNull()) dpy.grab().save("xdisplay_screens_unpainted.png", "PNG");
  ASSERT_FALSE(shown.isNull()) << "the page was not painted";
  sleep_ms(200);
  shown = dpy.grab();
  shown.save("xdisplay_screens_e_t.png", "PNG");
  // The activation has settled: for a second the page keeps the focus and
  // its pixels (the selection of its code shows only while it has it).
  for (int i = 0; i < 20; ++i) {
    sleep_ms(50);
    ASSERT_EQ(dpy.focus_title(), "Task alpha (1/4)") << "the focus left the page after " << i * 50 << " ms";
    ASSERT_TRUE(same(shown, dpy.grab(), page.rect)) << "the page changed after " << i * 50 << " ms";
  }
  // The focus rule selected the whole code: typing replaces it.
  dpy.xdotool({"type", "--delay", "40", "gamma"});
  QImage typed = dpy.grab_until(
      [&](const QImage &img) {
        QRect b = changed_box(shown, img, page.rect);
        return b.isValid() && b.width() >= 10;
      },
      20000);
  EXPECT_FALSE(typed.isNull()) << "typing changed nothing on the page";
  // The caption follows the code only once the data base holds it: Enter is
  // OK, which writes it and closes the page.
  dpy.xdotool({"key", "Return"});
  int status = scene.wait_exit(30000);
  if (status != 0) dpy.grab().save("xdisplay_screens_after_enter.png", "PNG");
  EXPECT_EQ(status, 0) << read_all(dpy.dir() + "/scene.log");
  std::istringstream said(read_all(report));
  std::string opened, code, word;
  int changes = -1;  // the page's activations
  std::getline(said, opened);
  std::getline(said, code);
  said >> changes;
  EXPECT_EQ(opened, "opened");
  EXPECT_EQ(code, "code gamma");
  // The page was activated three times by the scene, and at most once more
  // for each of the window system's reports of them: a report taken when a
  // later one had already moved the activation, and asked for again, made
  // the frame and the page take it from each other (for as long as the
  // machine was slow, the page never holding still).
  EXPECT_GE(changes, 3);
  EXPECT_LE(changes, 6);
}

}  // namespace
