// The presentation's dialogs driven as a user drives them: the fonts rows
// in display order and a chosen font written into two diagrams, Select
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
#include <tuple>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "framework/fw_grid.h"
#include "framework/fw_list.h"
#include "framework/fw_message.h"
#include "framework/fw_record.h"
#include "framework/fw_shell.h"
#include "framework/fw_texte.h"
#include "presentation/diag_dlg.h"
#include "presentation/diag_file.h"
#include "presentation/diag_text.h"
#include "presentation/diag_menu.h"
#include "presentation/diag_method.h"
#include "presentation/tests/click/click_fixture.h"

namespace {

using namespace click_test;
namespace fs = std::filesystem;

// Gives 0 for a window that has no record, so a comparison with a dialog's number fails cleanly
// instead of locking a null handle. The number is read while the lock is held, and the lock goes
// with the scope.
int16_t template_of(HWND w) {
  mm_handle r = fw_find_record(w);
  if (!r) return 0;
  fw_record_lock l(r);
  return l->template_id;
}
// The window active at the moment of the call. While a modal dialog runs this is that dialog, and
// when a second one opens above it, the second. The idle steps therefore ask again each time and
// don't keep the handle from one step to the next.
HWND dlg() { return GetActiveWindow(); }
// The buffer starts zeroed, so an item that gives no text reads as an empty string. Texts longer
// than 255 characters would be cut.
std::string item_text(int16_t id) {
  char buf[256] = {};
  GetWindowText(GetDlgItem(dlg(), id), buf, sizeof buf);
  return buf;
}
// Clicks 4 pixels inside the item's left edge at half its height, in screen coordinates. The clock
// is moved on first to keep this click apart in time from the one before. The item is looked up in
// whichever dialog is active now.
void press(int16_t id) {
  RECT r{};
  GetWindowRect(GetDlgItem(dlg(), id), &r);
  pf_harness_advance(1000);
  pf_harness_click(r.left + 4, (r.top + r.bottom) / 2);
}

// Adds to the click fixture what the dialog tests share: reading a diagram's font, placing a free
// text and sending a menu command. Its teardown undoes the two things a test may leave behind,
// idle steps and a replaced figure method.
class DialogTest : public ClickTest {
 protected:
  // The idle steps capture the test's locals by reference, so they are dropped before anything
  // else can run them. The figure method is put back here and not at the end of the test that
  // replaces it, because a failed ASSERT leaves that test early.
  void TearDown() override {
    pf_harness_on_idle(nullptr);
    diag_set_method(schema_relation_by_name("rg_figure"), diag_rg_figure_method);
    ClickTest::TearDown();
  }
  // The font value of a diagram's font number.
  gfx_font font_of(const bd_value &diagram, uint16_t number) {
    // Stays zeroed when the diagram has no font of that number, so the size reads as 0 and an
    // expected size such as 14 fails.
    gfx_font f{};
    bd_link_cursor c;
    bd_value font;
    bd_value d = diagram;
    // The cursor writes each linked font into the variable given at opening. It is closed only
    // when the opening succeeded.
    if (bd_link_open(&c, 0, &d, att("diagramme", "les_fonte"), &font)) {
      while (bd_link_next(&c)) {
        bd_value n = diag_test::get(font, att("fonte", "numero"));
        // A null number is skipped before its bytes are read. The walk goes on after a match, so
        // with two fonts of one number the later one would be returned.
        if (!n.null1 && bd_rd16(n.data1, 0) == number) diag_font_of(diag_test::get(font, att("fonte", "fonte")), &f);
      }
      bd_link_close(&c);
    }
    return f;
  }
  // A free text of the text in r, committed.
  bd_value add_text(const geo_rect &r, const char *text) {
    // Three records made in one transaction, each query filling the value the next one needs: the
    // text object, its representation in the diagram with the given area, then the record joining
    // the two. The representation is what the tests select and measure.
    bd_value obj, rep, rg;
    tx([&] {
      bd_value root = c()->root, d = diagram_;
      uint32_t a = att("texte_libre", "texte");
      bd_value v = bd_value_text(type_of(a), text);
      bd_value area = bd_value_null(type_of(att("rep_graphique", "surf")));
      // The value starts as a null of the area's type. It has to be marked as not null before the
      // rectangle copied into it counts.
      area.null1 = 0;
      std::memcpy(area.data1, &r, sizeof r);
      qp_open(creation_query(12), &obj, &root, &v);
      qp_open(creation_query(0), &rep, &root, &d, &area);
      qp_open(creation_query(13), &rg, &root, &rep, &obj);
    });
    return rep;
  }
  // Sends the menu command of a role to the window as the menu would. When the command opens a
  // modal dialog, the send returns after the dialog has closed, so the idle steps must be set
  // before this is called. Pumping afterwards lets queued work finish before the test looks at the
  // result.
  int16_t command(int16_t role) {
    fm_message m = fm_make(FM_MENU);
    m.menu.action = diag_role_command(&doc_, role);
    m.menu.etat = 0;
    int16_t r = fw_send(window_, &m);
    pf_harness_pump();
    return r;
  }
};

TEST_F(DialogTest, FontRowsFollowTheDisplayOrderAndAChosenFontGoesToEveryDiagram) {
  bd_value second;
  // A second diagram of the same root, not shown, so that the dialog has two diagrams to write the
  // font into.
  tx([&] {
    bd_value root = c()->root;
    bd_call_ajouter(&second, diag_test::rel("diagramme"));
    set(second, att("diagramme", "le_repres_zelmor"), root);
    set(second, att("diagramme", "est_montre"), diag_test::bool_value(false));
    set(second, att("diagramme", "numero"), bd_value_u32(type_of(att("diagramme", "numero")), 2));
  });
  std::vector<std::pair<std::string, uint16_t>> rows;
  diag_fonts_rows(&diagram_, &rows);
  ASSERT_EQ(rows.size(), 23u) << "every concept font but the free text font";
  // Both start at 0, so the order check below also fails when the values' row is missing: no index
  // is less than 0.
  size_t labels = 0, values = 0;
  for (size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].first == "Stamp: Labels") labels = i;
    if (rows[i].first == "Stamp: Values") values = i;
    EXPECT_NE(rows[i].second, 22000);
  }
  EXPECT_EQ(rows[0].first, "Process: Alpha-numerical ID");
  EXPECT_LT(labels, values) << "220 before 230";
  // Rows 0 and 1 take size 14 through Change Font..., then OK.
  bool change_disabled = false, change_enabled = false;
  int16_t chooser = 0;
  int32_t count = 0;
  // The steps run one after another as the modal loops go idle: select two rows, open the font
  // chooser, type a size, then OK twice. The first OK goes to the chooser and the second to the
  // fonts dialog, since each press looks up the active window.
  on_idle({[&] {
             lst_get_count(dlg(), 4, &count);
             // Read before the first click, while no row is selected yet. The next step reads the
             // same button again once two rows are.
             change_disabled = !IsWindowEnabled(GetDlgItem(dlg(), 3));
             RECT r{};
             HWND list = GetDlgItem(dlg(), 4);
             // The row's rectangle comes in the list's own coordinates, and the harness clicks on
             // the screen, hence the conversion of the point. Asking the list for the row keeps
             // the test independent of the row height.
             SendMessage(list, LB_GETITEMRECT, 0, LPARAM(&r));
             POINT p{r.left + 8, (r.top + r.bottom) / 2};
             ClientToScreen(list, &p);
             pf_harness_click(p.x, p.y);
             SendMessage(list, LB_GETITEMRECT, 1, LPARAM(&r));
             POINT q{r.left + 8, (r.top + r.bottom) / 2};
             ClientToScreen(list, &q);
             // Shift extends the selection from row 0 to row 1. It is released at once, so that
             // the later clicks and the typing are plain ones.
             pf_harness_key_down(VK_SHIFT);
             pf_harness_advance(1000);
             pf_harness_click(q.x, q.y);
             pf_harness_key_up(VK_SHIFT);
           },
           [&] {
             change_enabled = IsWindowEnabled(GetDlgItem(dlg(), 3));
             // The stress run saves under a name of its own, so that the two runs don't overwrite
             // each other's picture.
             pf_harness_save_screen_png(mm_stress_flags() ? "diagram_fonts_dialog.stress.png"
                                                          : "diagram_fonts_dialog.png");
             press(3);
           },
           [&] {
             chooser = template_of(dlg());
             HWND size = GetDlgItem(dlg(), 8);
             SetFocus(size);
             // Selects the whole old size, from 0 to 0x7FFF, so that the typed digits replace it
             // and aren't added to it.
             SendMessage(size, EM_SETSEL, 0, MAKELONG(0, 0x7FFF));
             pf_harness_type("14");
           },
           [&] { press(1); },
           [&] { press(1); }});
  bd_value both[2] = {diagram_, second};
  int16_t answer = 0;
  // The call returns once the last step has closed the dialog. A result of 0 from the protecting
  // wrapper means that no error was raised on the way, and the dialog's own answer is kept apart
  // from it.
  ASSERT_EQ(err_protect([&] { answer = diag_fonts_dialog(window_, both, 2); }), 0);
  EXPECT_FALSE(stuck_);
  EXPECT_EQ(count, 23);
  EXPECT_TRUE(change_disabled) << "nothing selected at first";
  EXPECT_TRUE(change_enabled);
  EXPECT_EQ(chooser, 9007) << "the font chooser";
  EXPECT_EQ(answer, 1);
  for (const bd_value &d : both) {
    EXPECT_EQ(font_of(d, rows[0].second).size, 14) << rows[0].first;
    EXPECT_EQ(font_of(d, rows[1].second).size, 14) << rows[1].first;
    EXPECT_EQ(font_of(d, rows[2].second).size, 8) << "an unselected row keeps its font";
  }
  // Cancel writes nothing.
  on_idle({[&] { press(2); }});
  EXPECT_EQ(diag_fonts_dialog(window_, both, 2), 0);
  EXPECT_EQ(font_of(second, rows[0].second).size, 14);
  tx([&] { bd_call_detruire(&second); });  // with its context
}

// A font rewritten inside one transaction, committed or rolled back: the
// face-name text it held and those of the values it was given are all
// released once the log is forgotten, whatever the face compares like.
TEST_F(DialogTest, RewritingAFontReleasesEveryFaceNameItDropped) {
  struct step {
    const char *face;
    int size;
  };
  // One run of writes inside a single transaction. The last write gives the expected font when the
  // run is committed; when it is rolled back, the starting font is expected whatever was written.
  struct rewrite_case {
    const char *name;
    std::vector<step> writes;
    bool commit;
  };
  const rewrite_case cases[] = {
      {"the same font again", {{"Helv", 8}}, true},
      {"the same face, another size", {{"Helv", 14}}, true},
      {"another face", {{"Courier", 8}}, true},
      {"another face, then its size", {{"Courier", 8}, {"Courier", 10}}, true},
      {"another face, then a third", {{"Courier", 8}, {"Tms Rmn", 8}}, true},
      {"another face, then back", {{"Courier", 10}, {"Helv", 8}}, true},
      {"the same face twice", {{"Helv", 10}, {"Helv", 12}}, true},
      {"rolled back", {{"Courier", 10}, {"Helv", 12}}, false},
  };
  bd_value font;
  {
    bd_link_cursor cur;
    bd_value d = diagram_, f;
    if (bd_link_open(&cur, 0, &d, att("diagramme", "les_fonte"), &f)) {
      while (bd_link_next(&cur)) {
        bd_value n = diag_test::get(f, att("fonte", "numero"));
        if (!n.null1 && bd_rd16(n.data1, 0) == 22003) font = f;
      }
      bd_link_close(&cur);
    }
  }
  ASSERT_FALSE(font.null1);
  const uint32_t fonte = att("fonte", "fonte");
  for (const rewrite_case &k : cases) {
    SCOPED_TRACE(k.name);
    gfx_font start{};
    gfx_font_set(&start, "Helv", 8);
    // Every case starts from Helv 8 in a committed transaction of its own, so no case depends on
    // the one before.
    tx([&] { set(font, fonte, diag_font_value(start)); });
    // The log is forgotten before the count is taken, so that handles held just for undoing the
    // starting write don't enter the baseline. The same reset comes before the second count, which
    // makes the two comparable.
    bd_call_event(BD_HOOK_LOG_RESET);
    const uint64_t live = mm_stats_get().live_handles;
    ASSERT_EQ(err_protect([&] {
                bd_tx_begin();
                for (const step &w : k.writes) {
                  gfx_font f{};
                  gfx_font_set(&f, w.face, w.size);
                  bd_value v = diag_font_value(f);
                  bd_call_modifier(&font, fonte, &v);
                }
                if (k.commit)
                  bd_tx_end();
                else
                  bd_call_event(BD_HOOK_ROLLBACK);
              }),
              0);
    const gfx_font now = font_of(diagram_, 22003);
    // For Courier 8 followed by Tms Rmn 8, committed, this is Tms Rmn 8. For the rolled back case
    // it is Helv 8, although Helv 12 was written last.
    const step expect = k.commit ? k.writes.back() : step{"Helv", 8};
    EXPECT_STREQ(now.face, expect.face);
    EXPECT_EQ(now.size, expect.size);
    bd_call_event(BD_HOOK_LOG_RESET);
    // The font holds one face name before and after, so the counts must be equal. A higher count
    // means that a dropped name was kept, a lower one that a name still in use was released.
    EXPECT_EQ(mm_stats_get().live_handles, live) << "one face name held, none lost";
  }
}

TEST_F(DialogTest, SelectChoosesEveryVisibleRepresentationOfTheKindAndKeepsOtherSelections) {
  doc_.select_list = 9972;  // "Figure", "Line"
  doc_.select_rows = 2;
  bd_value a = add_figure({2000, -6000, 6000, -2000});
  bd_value b = add_figure({8000, -6000, 12000, -2000});
  bd_value hidden = add_figure({14000, -6000, 18000, -2000});
  bd_value l = add_line({{2000, -9000}, {9000, -9000}});
  // Hidden after it was created with the others, so it differs from the two expected figures in
  // this flag and its place.
  tx([&] { set(hidden, att("rep_graphique", "est_cache"), diag_test::bool_value(true)); });
  deselect_all();
  // Half way along the line, which runs from 2000 to 9000 at this height. The line is thus
  // selected before the dialog adds the figures.
  click(5500, -9000);
  ASSERT_TRUE(selected(l));
  on_idle({[&] {
             // Picks row 0, the figures, and leaves the line's row alone.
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
  // The third case shows how the two sizes combine: 2 x 1 pages come in, the contents need 1 x 2,
  // and the dialog shows 2 x 2, the larger one in each direction.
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
  // One page in thousandths of a centimetre, 21.59 by 27.94, which is 8.5 by 11 inches. Three
  // pages across are 64770, shown as 64.77. Contents 30000 high exceed one page of 27940 and need
  // two.
  const int32_t page[2] = {21590, 27940};
  for (const kase &k : cases) {
    SCOPED_TRACE(k.pages_text);
    int32_t minimum[2];
    // The computed minimum is checked by itself first, then again below as the surface in the
    // dialog holds it.
    diag_drawing_size_minimum(page, &k.extent, minimum);
    EXPECT_EQ(minimum[0], k.minimum[0]);
    EXPECT_EQ(minimum[1], k.minimum[1]);
    std::string pages, size, unit;
    int32_t pair_a[2] = {0, 0};
    on_idle({[&] {
               pages = item_text(10);
               size = item_text(11);
               unit = item_text(8);
               // Pair 1 of the surface is its minimum; pair 2, read after the drag further down,
               // is its current size. Everything is read before Cancel, while the dialog still
               // exists.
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
             // Whole pages that fit: 682000 / 21590 gives 31 columns and 516000 / 27940 gives 18
             // rows. The surface is divided by these to find where a page lies on it.
             int columns = int(682000 / page[0]), rows = int(516000 / page[1]);
             (void)total;
             // The middle of the first page cell, half a column and half a row in.
             POINT from{r.right / (2 * columns), r.bottom / (2 * rows)};
             // Three and a half columns across and one and a half rows down, the middle of the
             // fourth column and second row, hence 4 x 2. Aiming at the middle of a cell keeps
             // rounding to pixels from changing the page hit.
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
  // Contents that fit on one page, so the minimum is 1 x 1 and the size comes from the drag alone.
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
  // The process number in the name keeps test runs going on at the same time out of each other's
  // files.
  const fs::path dir = fs::temp_directory_path() / ("zav-viewer-" + std::to_string(getpid()));
  fs::create_directories(dir);
  // The file dialog makes the chosen file's folder the current one.
  const fs::path here = fs::current_path();
  struct kase {
    const char *name;
    uint64_t size;
    const char *message;  // empty: none
  } cases[] = {
      {"small.txt", 5000, ""},
      {"forty.txt", 40000, "Only 81% of the file will be visible."},
      {"huge.txt", 3ull << 30, "Only 0% of the file will be visible."},
  };
  // The visible part is 32767 bytes at most and the percentage is cut, not rounded: 32767 of 40000
  // is 81.9 and gives 81, and for 3 GB it falls below 1 and gives 0.
  EXPECT_EQ(diag_viewer_percentage(40000), 81);
  EXPECT_EQ(diag_viewer_percentage(3ull << 30), 0);
  EXPECT_EQ(diag_viewer_percentage(32767), 100);
  for (const kase &k : cases) {
    SCOPED_TRACE(k.name);
    const fs::path file = dir / k.name;
    {
      int fd = ::open(file.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
      ASSERT_GE(fd, 0);
      // At most 40000 bytes are really written, and the truncation below extends the file to its
      // full size as a hole. That is still more than the 32767 bytes shown, so the zero bytes of
      // the huge file don't reach the viewer, where they would end the text early.
      std::string head(std::min<uint64_t>(k.size, 40000), 'x');
      // A line feed at 0, 100, 200 and so on. With the letter put at 1, the file starts in a way
      // that can be recognised in the viewer.
      for (size_t i = 0; i < head.size(); i += 100) head[i] = '\n';
      head[1] = 'A';
      ASSERT_EQ(::write(fd, head.data(), head.size()), ssize_t(head.size()));
      ASSERT_EQ(::ftruncate(fd, off_t(k.size)), 0) << "sparse";
      ::close(fd);
    }
    std::vector<std::string> boxes;
    std::vector<std::function<void()>> steps = {[&] {
      HWND d = dlg();
      // The full path goes into the name field and Enter accepts it, so no folder has to be walked
      // through.
      SetWindowText(GetDlgItem(d, 3), file.c_str());
      pf_harness_key(VK_RETURN);
    }};
    // Added just when a message is expected. The step presses button 1 of the active window, which
    // without a box would be some other window.
    if (*k.message)
      steps.push_back([&] {
        HWND box = dlg();
        fw_message_box_block *b = nullptr;
        // The message is taken from the block the box keeps in its window data. The pointer stays
        // null if there is none, and the empty string then fails the comparison.
        fw_get_user_data(box, 0, sizeof b, &b);
        boxes.push_back(b ? b->text : "");
        press(1);
      });
    on_idle(steps);
    const int16_t ids[5] = {769, 771, 772, 773, 774};
    ASSERT_EQ(err_protect([&] { diag_view_text_file(desk_, ids); }), 0);
    // The viewer is modeless, so the call has already returned with it open. The pump lets it show
    // itself and become the active window, which is how it is found next.
    pf_harness_pump();
    HWND viewer = dlg();
    ASSERT_EQ(template_of(viewer), 3025);
    EXPECT_TRUE(IsWindowVisible(viewer)) << "a modeless window shows itself";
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
    // Each line feed is shown with a carriage return before it, so there is one extra character
    // per line. The 5000-byte file has 50 line feeds and shows 5050 characters; less 50, that is
    // its size again.
    for (char ch : shown) newlines += ch == '\n';
    EXPECT_EQ(shown.size() - newlines, want) << "every byte shown, each line feed after a carriage return";
    EXPECT_EQ(shown.substr(0, 3), "\r\nA") << "the file's first bytes, its line feed shown as a line end";
    if (std::string(k.name) == "forty.txt")
      pf_harness_save_screen_png(
          (here / (mm_stress_flags() ? "diagram_text_viewer.stress.png" : "diagram_text_viewer.png")).c_str());
    // Closed before the next case, which finds its own viewer by asking for the active window.
    fw_close_window(viewer);
    pf_harness_pump();
    fs::remove(file);
  }
  // The folder is left before it is removed, since the file dialog may have made it the current
  // one.
  fs::current_path(here);
  fs::remove_all(dir);
}

// ---- Free text fonts and title blocks ------------------------------------------------------

// The font chooser's size typed (the screen saved as shot when given),
// then OK.
std::vector<std::function<void()>> choose_size(const char *size, const char *shot = nullptr) {
  // The size and the picture name are captured by value because the steps run after this function
  // has returned. Just the pointers are copied, so the strings must outlive the dialog, as
  // literals do.
  return {[size, shot] {
            HWND edit = GetDlgItem(dlg(), 8);
            SetFocus(edit);
            SendMessage(edit, EM_SETSEL, 0, MAKELONG(0, 0x7FFF));
            pf_harness_type(size);
            if (shot) pf_harness_save_screen_png(shot);
          },
          [] { press(1); }};
}

TEST_F(DialogTest, TheFreeTextFontRefitsTheSelectedTextsOrSetsTheNextTextsFont) {
  bd_value a = add_text({2000, -4000, 4000, -3000}, "Hello");
  bd_value b = add_text({9000, -7000, 11000, -6000}, "World wide");
  const geo_rect ra = surf(a), rb = surf(b);
  deselect_all();
  click(2100, -3100);
  // Shift adds the second text to the selection. Both clicks land 100 units inside a text's
  // top-left corner, the corner that stays put when the text is fitted again.
  click(9100, -6100, {VK_SHIFT});
  ASSERT_TRUE(selected(a) && selected(b));
  // Both fitted to 8 points, then to 24: three times as wide, each with its
  // top-left corner where it was.
  on_idle(choose_size("8"));
  EXPECT_EQ(command(DIAG_ROLE_FREE_TEXT_FONT), 1);
  const geo_rect a8 = surf(a), b8 = surf(b);
  on_idle(choose_size("24", mm_stress_flags() ? "diagram_free_text_font.stress.png" : "diagram_free_text_font.png"));
  EXPECT_EQ(command(DIAG_ROLE_FREE_TEXT_FONT), 1);
  EXPECT_FALSE(stuck_);
  for (auto [rep, before, small] : {std::tuple{a, ra, a8}, std::tuple{b, rb, b8}}) {
    geo_rect after = surf(rep);
    EXPECT_EQ(after.x_min, before.x_min) << "the top-left corner stays";
    EXPECT_EQ(after.y_max, before.y_max);
    EXPECT_EQ(small.x_min, before.x_min);
    // Asks for more than twice the width where three times is expected, which leaves room for
    // rounding and for glyph widths that don't scale exactly.
    EXPECT_GT(after.x_max - after.x_min, 2 * (small.x_max - small.x_min)) << "re-fitted to the larger font";
    EXPECT_GT(after.y_max - after.y_min, 2 * (small.y_max - small.y_min));
  }
  EXPECT_GT(surf(b).x_max - surf(b).x_min, surf(a).x_max - surf(a).x_min) << "each fitted to its own text";
  // Nothing selected: the diagram's free text font, taken by the next text.
  deselect_all();
  on_idle(choose_size("18"));
  EXPECT_EQ(command(DIAG_ROLE_FREE_TEXT_FONT), 1);
  EXPECT_EQ(c()->current_font.size, 18);
  EXPECT_EQ(font_of(diagram_, 22000).size, 18);
}

TEST_F(DialogTest, ATitleBlockFontChangeRefitsTheBlockAroundItsCentre) {
  bd_value rep;
  ASSERT_EQ(err_protect([&] {
              bd_tx_begin();
              bd_value root = c()->root, title;
              // A root that presents diagrams (a model's).
              set(root, att("repres_zelmor", "est_diagramme"), diag_test::bool_value(true));
              // Only the title object is created here. Its representation isn't returned by the
              // query, so it is looked up among the diagram's representations after the commit and
              // the pump.
              qp_open(creation_query(8), &title, &root);
              bd_tx_end();
            }),
            0);
  pf_harness_pump();
  {
    bd_value d = diagram_, r, s;
    bd_link_cursor cur;
    if (bd_link_open(&cur, 0, &d, att("diagramme", "les_rep_graphique"), &r)) {
      while (bd_link_next(&cur)) rep = r;
      bd_link_close(&cur);
    }
  }
  ASSERT_FALSE(rep.null1) << "the title block got its representation";
  const geo_rect before = surf(rep);
  // The labels' font (22023) four times as large.
  bd_value font;
  {
    bd_value d = diagram_, f;
    bd_link_cursor cur;
    if (bd_link_open(&cur, 0, &d, att("diagramme", "les_fonte"), &f)) {
      while (bd_link_next(&cur)) {
        bd_value n = diag_test::get(f, att("fonte", "numero"));
        if (!n.null1 && bd_rd16(n.data1, 0) == 22023) font = f;
      }
      bd_link_close(&cur);
    }
  }
  ASSERT_FALSE(font.null1);
  gfx_font big{};
  gfx_font_set(&big, "Helv", 32);
  tx([&] { set(font, att("fonte", "fonte"), diag_font_value(big)); });
  const geo_rect after = surf(rep);
  EXPECT_GT(after.x_max - after.x_min, before.x_max - before.x_min) << "wider labels";
  EXPECT_GT(after.y_max - after.y_min, before.y_max - before.y_min);
  // Halving whole coordinates can move the computed centre by one unit, hence the tolerance.
  EXPECT_NEAR((after.x_min + after.x_max) / 2, (before.x_min + before.x_max) / 2, 1) << "the centre stays";
  EXPECT_NEAR((after.y_min + after.y_max) / 2, (before.y_min + before.y_max) / 2, 1);
  // Another font number re-fits nothing.
  const geo_rect kept = after;
  bd_value other;
  {
    bd_value d = diagram_, f;
    bd_link_cursor cur;
    if (bd_link_open(&cur, 0, &d, att("diagramme", "les_fonte"), &f)) {
      while (bd_link_next(&cur)) {
        bd_value n = diag_test::get(f, att("fonte", "numero"));
        if (!n.null1 && bd_rd16(n.data1, 0) == 22003) other = f;
      }
      bd_link_close(&cur);
    }
  }
  ASSERT_FALSE(other.null1);
  gfx_font small{};
  gfx_font_set(&small, "Helv", 6);
  tx([&] { set(other, att("fonte", "fonte"), diag_font_value(small)); });
  const geo_rect same_rect = surf(rep);
  EXPECT_EQ(same_rect.x_max - same_rect.x_min, kept.x_max - kept.x_min);
}

// ---- Commands on the selection ---------------------------------------------------------------

// The figure method refusing deletion and outlining for one representation.
bd_value g_refuse;
// Stands in front of the usual figure method: it answers 0, a refusal, for one chosen
// representation and two questions, and passes everything else on. Figures other than the chosen
// one therefore behave as usual.
int16_t refusing_figure_method(bd_value *occ, diag_action *a) {
  // The code must be checked before the cast, since the two questions carry different structures:
  // here the representation is reached through a pointer, in the outline question it is held
  // directly. Identity is compared by handle, and a null choice refuses nothing.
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
  // The middle of each figure's top edge: 4000 lies between 2000 and 6000, and 10000 between 8000
  // and 12000.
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
  // Both figures are hidden, the refusing one too, because its method refuses just outlining and
  // deletion.
  EXPECT_EQ(command(DIAG_ROLE_HIDE), 1);
  EXPECT_TRUE(flag(a, "est_cache"));
  EXPECT_TRUE(flag(b, "est_cache"));
  EXPECT_FALSE(flag(other, "est_cache"));
  EXPECT_EQ(command(DIAG_ROLE_SHOW_ALL), 1);
  EXPECT_FALSE(flag(a, "est_cache"));
  EXPECT_TRUE(selected(a) && selected(b)) << "shown again selected";
  // Works on the selection that Show All left behind, so the order of these commands matters.
  EXPECT_EQ(command(DIAG_ROLE_CLEAR), 1);
  EXPECT_EQ(bd_occ_state(&a), 0) << "deleted";
  EXPECT_NE(bd_occ_state(&b), 0) << "its method refuses";
  deselect_all();
  EXPECT_EQ(command(DIAG_ROLE_SELECT_ALL), 1);
  EXPECT_TRUE(selected(b));
  EXPECT_TRUE(selected(other));
  // The refusal is global, so it is emptied here and doesn't point at this test's figure
  // afterwards.
  g_refuse = bd_value{};
}

// Each presentation dialog closed with Escape writes nothing: the change
// counter and the model's modified state stay as they were, for the Free
// Text Font with nothing, one or two texts selected or with a text being
// edited, and for Fonts, Select, Grid, Drawing Size and the Comments Font
// (Page Setup's Escape is the printing tests').
TEST_F(DialogTest, EscapeInEachPresentationDialogLeavesTheModelUnchanged) {
  bd_value a = add_text({2000, -4000, 4000, -3000}, "Hello");
  bd_value b = add_text({9000, -7000, 11000, -6000}, "World wide");
  struct row {
    const char *what;
    int16_t role;  // the menu command, or -1: the Fonts dialog opened itself
    int selected;  // texts selected first: 0, 1 (a) or 2 (a and b); 3: a edited
  } rows[] = {
      {"Free Text Font, nothing selected", DIAG_ROLE_FREE_TEXT_FONT, 0},
      {"Free Text Font, one text selected", DIAG_ROLE_FREE_TEXT_FONT, 1},
      {"Free Text Font, two texts selected", DIAG_ROLE_FREE_TEXT_FONT, 2},
      {"Free Text Font, a text being edited", DIAG_ROLE_FREE_TEXT_FONT, 3},
      {"Fonts", -1, 0},
      {"Select", DIAG_ROLE_SELECT, 1},
      {"Grid", DIAG_ROLE_GRID, 0},
      {"Drawing Size", DIAG_ROLE_DRAWING_SIZE, 0},
      {"Comments Font", DIAG_ROLE_COMMENTS_FONT, 2},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.what);
    deselect_all();
    if (r.selected == 1 || r.selected == 2) click(2100, -3100);
    if (r.selected == 2) click(9100, -6100, {VK_SHIFT});
    if (r.selected == 3) {
      geo_point p{2100, -3100};
      ASSERT_EQ(err_protect([&] { diag_text_edit_open(ctx_, &p, 0); }), 0);
      pf_harness_pump();
      ASSERT_TRUE(texte_is_open(window_));
    }
    // Confirms the starting state the row asks for. In the row with the editor open, neither text
    // counts as selected.
    ASSERT_EQ(selected(a), r.selected == 1 || r.selected == 2);
    ASSERT_EQ(selected(b), r.selected == 2);
    pf_harness_pump();
    const uint32_t before = bd_ws.change_counter;
    // Taking the current counter as the saved one makes the model count as unmodified, so a single
    // commit during the dialog would show in both checks below.
    c()->saved_changes = before;
    ASSERT_EQ(diag_model_modified(ctx_), 0);
    HWND shown = 0;
    // The flag belongs to the fixture and is shared by the rows, so a dialog stuck in one row
    // would otherwise fail the later ones too.
    stuck_ = false;
    on_idle({[&] {
      shown = dlg();
      pf_harness_key(VK_ESCAPE);
    }});
    if (r.role < 0) {
      bd_value d = diagram_;
      EXPECT_EQ(diag_fonts_dialog(window_, &d, 1), 0);
    } else {
      // The command answers 1 although its dialog was cancelled, so this result doesn't tell
      // whether anything was chosen. The counter below does.
      EXPECT_EQ(command(r.role), 1);
    }
    EXPECT_FALSE(stuck_) << "Escape closed the dialog";
    EXPECT_NE(shown, HWND(0));
    EXPECT_NE(shown, window_) << "a dialog was shown";
    EXPECT_EQ(bd_ws.change_counter, before) << "no transaction committed";
    EXPECT_EQ(diag_model_modified(ctx_), 0) << "the model is not modified";
    if (r.selected == 3) {
      EXPECT_TRUE(texte_is_open(window_)) << "the editor stays open";
      // Ends the editing so that the next row starts without an open editor. Whatever this commits
      // isn't counted against that row, which reads the counter afresh.
      ASSERT_EQ(err_protect([&] { diag_text_edit_commit(ctx_); }), 0);
      pf_harness_pump();
    }
  }
  // Commands that find nothing selected write nothing either.
  deselect_all();
  for (int16_t role : {DIAG_ROLE_FIT, DIAG_ROLE_DUPLICATE}) {
    SCOPED_TRACE(role);
    const uint32_t before = bd_ws.change_counter;
    EXPECT_EQ(command(role), 1);
    EXPECT_EQ(bd_ws.change_counter, before) << "nothing selected: no transaction";
  }
}

}  // namespace
