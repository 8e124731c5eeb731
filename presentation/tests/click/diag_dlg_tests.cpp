// The presentation's dialogs driven as a user drives them: Select
// choosing a kind, the drawing size surface never offering fewer pages than
// the contents need (in inches too), and the text file viewer's message and
// visible part for a 40000-byte file and a sparse 3 GB one. Then the menu
// commands that act on the selection: Outline, Remove Outline, Hide, Show
// All, Clear and Select All, each where the method agrees.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <utility>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "framework/fw_grid.h"
#include "framework/fw_list.h"
#include "framework/fw_message.h"
#include "framework/fw_record.h"
#include "framework/fw_shell.h"
#include "presentation/diag_dlg.h"
#include "presentation/diag_menu.h"
#include "presentation/diag_method.h"
#include "presentation/tests/click/click_fixture.h"

namespace {

using namespace click_test;
namespace fs = std::filesystem;

int16_t template_of(HWND w) {
  mm_handle r = fw_find_record(w);
  if (!r) return 0;
  fw_record_lock l(r);
  return l->template_id;
}
HWND dlg() { return GetActiveWindow(); }
std::string item_text(int16_t id) {
  char buf[256] = {};
  GetWindowText(GetDlgItem(dlg(), id), buf, sizeof buf);
  return buf;
}
void press(int16_t id) {
  RECT r{};
  GetWindowRect(GetDlgItem(dlg(), id), &r);
  pf_harness_advance(1000);
  pf_harness_click(r.left + 4, (r.top + r.bottom) / 2);
}

class DialogTest : public ClickTest {
 protected:
  void TearDown() override {
    pf_harness_on_idle(nullptr);
    diag_set_method(schema_relation_by_name("rg_figure"), diag_rg_figure_method);
    ClickTest::TearDown();
  }
  int16_t command(int16_t role) {
    fm_message m = fm_make(FM_MENU);
    m.menu.action = diag_role_command(&doc_, role);
    m.menu.etat = 0;
    int16_t r = fw_send(window_, &m);
    pf_harness_pump();
    return r;
  }
};

TEST_F(DialogTest, SelectChoosesEveryVisibleRepresentationOfTheKindAndKeepsOtherSelections) {
  doc_.select_list = 9972;  // "Figure", "Line"
  doc_.select_rows = 2;
  bd_value a = add_figure({2000, -6000, 6000, -2000});
  bd_value b = add_figure({8000, -6000, 12000, -2000});
  bd_value hidden = add_figure({14000, -6000, 18000, -2000});
  bd_value l = add_line({{2000, -9000}, {9000, -9000}});
  tx([&] { set(hidden, att("rep_graphique", "est_cache"), diag_test::bool_value(true)); });
  deselect_all();
  click(5500, -9000);
  ASSERT_TRUE(selected(l));
  on_idle({[&] {
             HWND list = GetDlgItem(dlg(), 6);
             RECT r{};
             SendMessage(list, LB_GETITEMRECT, 0, LPARAM(&r));
             POINT p{r.left + 8, (r.top + r.bottom) / 2};
             ClientToScreen(list, &p);
             pf_harness_click(p.x, p.y);
           },
           [&] {
             pf_harness_save_screen_png(mm_stress_flags() ? "diagram_select_dialog.stress.png"
                                                          : "diagram_select_dialog.png");
             press(1);
           }});
  bd_value d = diagram_;
  int16_t answer = 0;
  ASSERT_EQ(err_protect([&] { answer = diag_select_dialog(desk_, &d); }), 0);
  EXPECT_EQ(answer, 1);
  EXPECT_TRUE(selected(a));
  EXPECT_TRUE(selected(b));
  EXPECT_FALSE(selected(hidden)) << "hidden ones are left out";
  EXPECT_TRUE(selected(l)) << "another kind's selection is kept";
}

TEST_F(DialogTest, TheDrawingSizeHoldsTheContentsAndShowsInches) {
  struct kase {
    geo_rect extent;
    int32_t unit;
    int32_t pages_in[2];
    int32_t minimum[2];
    const char *pages_text, *size_text, *unit_text;
  } cases[] = {
      // Contents reaching 2.5 pages to the right: at least 3 across.
      {{0, -5000, 53975, 0}, 1, {1, 1}, {3, 1}, "3 x 1", "64.77 x 27.94", "Unit (CM)"},
      {{0, -100, 100, 0}, 2, {1, 1}, {1, 1}, "1 x 1", "8.50 x 11.00", "Unit (Inch)"},
      {{0, -30000, 100, 0}, 2, {2, 1}, {1, 2}, "2 x 2", "17.00 x 22.00", "Unit (Inch)"},
  };
  const int32_t page[2] = {21590, 27940};
  for (const kase &k : cases) {
    SCOPED_TRACE(k.pages_text);
    int32_t minimum[2];
    diag_drawing_size_minimum(page, &k.extent, minimum);
    EXPECT_EQ(minimum[0], k.minimum[0]);
    EXPECT_EQ(minimum[1], k.minimum[1]);
    std::string pages, size, unit;
    int32_t pair_a[2] = {0, 0};
    on_idle({[&] {
               pages = item_text(10);
               size = item_text(11);
               unit = item_text(8);
               grid_get_pair(dlg(), 4, 1, pair_a);
               press(2);
             }});
    int32_t chosen[2] = {k.pages_in[0], k.pages_in[1]};
    int16_t shown = 0;
    EXPECT_EQ(diag_drawing_size_dialog(desk_, page, &shown, chosen, &k.extent, k.unit), 0);
    EXPECT_EQ(pages, k.pages_text);
    EXPECT_EQ(size, k.size_text);
    EXPECT_EQ(unit, k.unit_text);
    EXPECT_EQ(pair_a[0], k.minimum[0]) << "the surface's minimum";
    EXPECT_EQ(pair_a[1], k.minimum[1]);
    EXPECT_EQ(chosen[0], k.pages_in[0]) << "Cancel changes nothing";
  }
  // A drag on the surface to 4 x 2 pages, the check box, OK.
  std::string after;
  int32_t dragged[2] = {0, 0};
  on_idle({[&] {
             HWND s = GetDlgItem(dlg(), 4);
             RECT r{};
             GetClientRect(s, &r);
             int32_t total[2] = {0, 0};
             int columns = int(682000 / page[0]), rows = int(516000 / page[1]);
             (void)total;
             POINT from{r.right / (2 * columns), r.bottom / (2 * rows)};
             POINT to{(7 * r.right) / (2 * columns), (3 * r.bottom) / (2 * rows)};
             ClientToScreen(s, &from);
             ClientToScreen(s, &to);
             pf_harness_mouse_down(from.x, from.y);
             pf_harness_mouse_move(to.x, to.y);
             pf_harness_mouse_up(to.x, to.y);
           },
           [&] {
             after = item_text(10);
             grid_get_pair(dlg(), 4, 2, dragged);
             pf_harness_save_screen_png(mm_stress_flags() ? "diagram_drawing_size.stress.png"
                                                          : "diagram_drawing_size.png");
             press(12);
           },
           [&] { press(1); }});
  geo_rect small{0, -100, 100, 0};
  int32_t chosen[2] = {1, 1};
  int16_t shown = 0;
  EXPECT_EQ(diag_drawing_size_dialog(desk_, page, &shown, chosen, &small, 1), 1);
  EXPECT_EQ(after, "4 x 2") << "refreshed while the surface is dragged";
  EXPECT_EQ(dragged[0], 4) << "the surface keeps (and shows) the size dragged";
  EXPECT_EQ(dragged[1], 2);
  EXPECT_EQ(chosen[0], 4);
  EXPECT_EQ(chosen[1], 2);
  EXPECT_EQ(shown, 1);
}

TEST_F(DialogTest, TheViewerShowsTheVisiblePartAndSaysHowMuchOfABigFileThatIs) {
  const fs::path dir = fs::temp_directory_path() / ("zav-viewer-" + std::to_string(getpid()));
  fs::create_directories(dir);
  struct kase {
    const char *name;
    uint64_t size;
    const char *message;  // empty: none
  } cases[] = {
      {"small.txt", 5000, ""},
      {"forty.txt", 40000, "Only 81% of the file will be visible."},
      {"huge.txt", 3ull << 30, "Only 0% of the file will be visible."},
  };
  EXPECT_EQ(diag_viewer_percentage(40000), 81);
  EXPECT_EQ(diag_viewer_percentage(3ull << 30), 0);
  EXPECT_EQ(diag_viewer_percentage(32767), 100);
  for (const kase &k : cases) {
    SCOPED_TRACE(k.name);
    const fs::path file = dir / k.name;
    {
      int fd = ::open(file.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
      ASSERT_GE(fd, 0);
      std::string head(std::min<uint64_t>(k.size, 40000), 'x');
      for (size_t i = 0; i < head.size(); i += 100) head[i] = '\n';
      head[1] = 'A';
      ASSERT_EQ(::write(fd, head.data(), head.size()), ssize_t(head.size()));
      ASSERT_EQ(::ftruncate(fd, off_t(k.size)), 0) << "sparse";
      ::close(fd);
    }
    std::vector<std::string> boxes;
    std::vector<std::function<void()>> steps = {[&] {
      HWND d = dlg();
      SetWindowText(GetDlgItem(d, 3), file.c_str());
      pf_harness_key(VK_RETURN);
    }};
    if (*k.message)
      steps.push_back([&] {
        HWND box = dlg();
        fw_message_box_block *b = nullptr;
        fw_get_user_data(box, 0, sizeof b, &b);
        boxes.push_back(b ? b->text : "");
        press(1);
      });
    on_idle(steps);
    const int16_t ids[5] = {769, 771, 772, 773, 774};
    ASSERT_EQ(err_protect([&] { diag_view_text_file(desk_, ids); }), 0);
    pf_harness_pump();
    HWND viewer = dlg();
    ASSERT_EQ(template_of(viewer), 3025);
    if (*k.message) {
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_EQ(boxes[0], k.message);
    }
    char title[64] = {};
    GetWindowText(viewer, title, sizeof title);
    EXPECT_EQ(std::string(title), k.name);
    HWND edit = GetDlgItem(viewer, 3);
    const int length = GetWindowTextLength(edit);
    std::vector<char> text(size_t(length) + 1);
    GetWindowText(edit, text.data(), length + 1);
    const size_t want = size_t(std::min<uint64_t>(k.size, 32767));
    std::string shown(text.data());
    size_t newlines = 0;
    for (char ch : shown) newlines += ch == '\n';
    EXPECT_GE(shown.size(), want) << "the edit may show line ends as CR LF";
    EXPECT_LE(shown.size() - newlines, want);
    EXPECT_EQ(shown.substr(0, 3).find('A'), 1u) << "the file's first bytes";
    if (std::string(k.name) == "forty.txt")
      pf_harness_save_screen_png(mm_stress_flags() ? "diagram_text_viewer.stress.png" : "diagram_text_viewer.png");
    fw_close_window(viewer);
    pf_harness_pump();
    fs::remove(file);
  }
  fs::remove_all(dir);
}

// ---- Commands on the selection ---------------------------------------------------------------

// The figure method refusing deletion and outlining for one representation.
bd_value g_refuse;
int16_t refusing_figure_method(bd_value *occ, diag_action *a) {
  if (a->code == DIAG_ACT_MAY_DELETE && !g_refuse.null1 &&
      reinterpret_cast<diag_action_rep *>(a)->rep->h1() == g_refuse.h1())
    return 0;
  if (a->code == DIAG_ACT_MAY_OUTLINE && !g_refuse.null1 &&
      reinterpret_cast<diag_action_ref *>(a)->rep.h1() == g_refuse.h1())
    return 0;
  return diag_rg_figure_method(occ, a);
}

TEST_F(DialogTest, SelectionCommandsActWhereTheMethodAgrees) {
  bd_value a = add_figure({2000, -6000, 6000, -2000});
  bd_value b = add_figure({8000, -6000, 12000, -2000});
  bd_value other = add_figure({14000, -6000, 18000, -2000});
  g_refuse = b;
  diag_set_method(schema_relation_by_name("rg_figure"), refusing_figure_method);
  deselect_all();
  click(4000, -2000);
  click(10000, -2000, {VK_SHIFT});
  ASSERT_TRUE(selected(a) && selected(b) && !selected(other));
  auto flag = [&](const bd_value &r, const char *name) {
    return diag_test::flag_of(diag_test::get(r, att("rep_graphique", name))) != 0;
  };
  EXPECT_EQ(command(DIAG_ROLE_OUTLINE), 1);
  EXPECT_TRUE(flag(a, "est_evidence"));
  EXPECT_FALSE(flag(b, "est_evidence")) << "its method refuses";
  EXPECT_EQ(command(DIAG_ROLE_REMOVE_OUTLINE), 1);
  EXPECT_FALSE(flag(a, "est_evidence"));
  EXPECT_EQ(command(DIAG_ROLE_HIDE), 1);
  EXPECT_TRUE(flag(a, "est_cache"));
  EXPECT_TRUE(flag(b, "est_cache"));
  EXPECT_FALSE(flag(other, "est_cache"));
  EXPECT_EQ(command(DIAG_ROLE_SHOW_ALL), 1);
  EXPECT_FALSE(flag(a, "est_cache"));
  EXPECT_TRUE(selected(a) && selected(b)) << "shown again selected";
  EXPECT_EQ(command(DIAG_ROLE_CLEAR), 1);
  EXPECT_EQ(bd_occ_state(&a), 0) << "deleted";
  EXPECT_NE(bd_occ_state(&b), 0) << "its method refuses";
  deselect_all();
  EXPECT_EQ(command(DIAG_ROLE_SELECT_ALL), 1);
  EXPECT_TRUE(selected(b));
  EXPECT_TRUE(selected(other));
  g_refuse = bd_value{};
}

}  // namespace
