// The Shortcuts dialog: Help > Shortcuts opens it with the general and the
// editor's rows merged by order, a second command activates it; the Topics
// popup scrolls to a section title and selects it; each picture is drawn
// at its place in the picture column; a row's explanation names its
// symbols from the legends; symbol pictures the request hook does not give
// are left out; every picture is deleted with the dialog; the shipped
// content only names pictures that exist and symbols the legends explain.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "base/env.h"
#include "base/gfx_bitmap.h"
#include "base/gfx_dc.h"
#include "base/tab.h"
#include "framework/fw_item.h"
#include "framework/fw_list.h"
#include "framework/fw_menu.h"
#include "framework/fw_registry.h"
#include "framework/fw_shell.h"
#include "model/app_run.h"
#include "model/app_services.h"
#include "model/app_shortcuts.h"
#include "model/tests/levels/levels_fixture.h"
#include "platform/gdi.h"
#include "platform/harness.h"
#include "platform/user.h"

namespace levels_test {
namespace {

class ShortcutsTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    answer_ = 4;
  }
  void TearDown() override {
    app_request_cell = nullptr;
    AppTest::TearDown();
  }
};

void shortcuts_command() {
  fm_message m = fm_make(FM_MENU);
  m.menu.action = 32001;
  fw_send(fw_desktop, &m);
}

std::vector<HWND> shortcut_dialogs() {
  std::vector<HWND> out;
  std::vector<HWND> all(size_t(tab_count(fw_registry)));
  if (!all.empty()) tab_read(fw_registry, 0, all.data(), int32_t(all.size()));
  for (HWND w : all)
    if (fw_is_registered(w) && fw_get_handler(w) == app_shortcuts_handler) out.push_back(w);
  return out;
}

app_shortcuts_state state(HWND dlg) {
  mm_handle h = 0;
  fw_get_user_data(dlg, 0, sizeof h, &h);
  return *static_cast<app_shortcuts_state *>(mm_deref(h, 0));
}

std::vector<app_shortcut_row> rows_of(mm_handle t) {
  std::vector<app_shortcut_row> out(size_t(tab_count(t)));
  if (!out.empty()) tab_read(t, 0, out.data(), int32_t(out.size()));
  return out;
}

int32_t row_index(const std::vector<app_shortcut_row> &rows, const char *text) {
  for (size_t i = 0; i < rows.size(); ++i)
    if (std::strcmp(rows[i].text, text) == 0) return int32_t(i);
  return -1;
}

std::string entry(uint16_t list, uint16_t i) {
  char t[512] = {};
  env_table_string(t, sizeof t, list, i);
  return t;
}

// A request hook that gives a picture for symbol kind 1 only.
HBITMAP g_process_picture = 0;
int16_t process_only(app_request *r) {
  if (r->code != 9 || r->words[0] != 1) return 0;
  r->words[2] = uint16_t(gfx_load_bitmap(9903));
  g_process_picture = HBITMAP(r->words[2]);
  return 1;
}

// The opening: the rows of both lists in order (the general palette row
// among the editor's palette rows), the Topics popup naming the sections
// in order, the explanation area's hint; a second command activates the
// same dialog; OK closes it and leaves no picture behind.
TEST_F(ShortcutsTest, OpensMergedAndASecondCommandActivatesIt) {
  size_t objects_before = 0, objects_after = 0;
  std::vector<app_shortcut_row> rows;
  std::vector<std::string> topics;
  size_t opened = 0, after_second = 0;
  bool same_active = false;
  size_t objects_open = 0;
  uint16_t general = 0, editor = 0;
  env_table_count(&general, APP_SHORTCUTS_GENERAL_ROWS);
  env_table_count(&editor, APP_SHORTCUTS_ROWS);
  on_idle({[&] {
             objects_before = pf_gdi_object_count();
             shortcuts_command();
           },
           [&] {
             std::vector<HWND> d = shortcut_dialogs();
             opened = d.size();
             ASSERT_EQ(d.size(), 1u);
             rows = rows_of(state(d[0]).rows);
             HMENU popup = 0;
             menu_popup_get_menu(d[0], APP_SHORTCUTS_TOPICS_POPUP, &popup);
             for (int i = 0; i < GetMenuItemCount(popup); ++i) {
               char t[256] = {};
               GetMenuString(popup, UINT(APP_SHORTCUTS_TOPIC_FIRST + i), t, sizeof t, MF_BYCOMMAND);
               topics.push_back(t);
             }
             // The fourth row selected: its explanation below the list.
             lst_select(d[0], APP_SHORTCUTS_LIST, 3, 1);
             fm_message sel = fm_make(FM_LISTE_SELECT);
             sel.liste_select.item = APP_SHORTCUTS_LIST;
             fw_send(d[0], &sel);
             pf_harness_pump();
             pf_harness_save_screen_png(mm_stress_flags() ? "levels_shortcuts.stress.png" : "levels_shortcuts.png");
             objects_open = pf_gdi_object_count();
             fw_activate(0, fw_desktop);
             shortcuts_command();
             after_second = shortcut_dialogs().size();
             same_active = GetActiveWindow() == d[0];
             click_item(d[0], APP_SHORTCUTS_OK);
           },
           [&] {
             objects_after = pf_gdi_object_count();
             PostMessage(fw_desktop, WM_CLOSE, 0, 0);
           }});
  app_run();
  EXPECT_EQ(opened, 1u);
  EXPECT_EQ(after_second, 1u) << "a second command opens no second dialog";
  EXPECT_TRUE(same_active);
  ASSERT_EQ(rows.size(), size_t(general + editor));
  EXPECT_TRUE(std::is_sorted(rows.begin(), rows.end(),
                             [](const app_shortcut_row &a, const app_shortcut_row &b) { return a.order < b.order; }));
  ASSERT_GE(rows.size(), 4u);
  EXPECT_STREQ(rows[0].text, "ZAV Tools Palette");
  EXPECT_EQ(rows[0].kind, APP_SHORTCUT_TITLE);
  EXPECT_EQ(rows[0].marker, 0);
  EXPECT_STREQ(rows[1].text, "Select a tool of the palette") << "the general row at 100";
  EXPECT_STREQ(rows[2].text, "Activate the parent diagram");
  EXPECT_STREQ(rows[3].text, "Activate the parent diagram and close the child");
  ASSERT_EQ(rows[3].count, 3);
  EXPECT_EQ(rows[3].symbols[0].letter, 'B');
  EXPECT_EQ(rows[3].symbols[0].number, 9903u);
  EXPECT_EQ(rows[3].symbols[2].letter, 'C');
  EXPECT_EQ(rows[3].symbols[2].number, 2004u);
  std::vector<std::string> want;
  for (const app_shortcut_row &r : rows)
    if (r.kind == APP_SHORTCUT_TITLE) want.push_back(r.short_title);
  EXPECT_EQ(topics, want);
  EXPECT_EQ(topics.front(), "ZAV Tools");
  EXPECT_GT(objects_open, objects_before) << "the pictures are loaded";
  EXPECT_EQ(objects_after, objects_before) << "every picture deleted with the dialog";
}

// The explanation of a row from its symbols and the legends.
TEST_F(ShortcutsTest, TheExplanationNamesEachSymbol) {
  mm_handle legend = 0;
  tab_create(&legend, 0, uint16_t(sizeof(app_shortcut_legend)));
  int32_t n = 0;
  app_shortcuts_load_legend(legend, APP_SHORTCUTS_GENERAL_LEGEND, &n);
  app_shortcuts_load_legend(legend, APP_SHORTCUTS_LEGEND, &n);
  app_shortcuts_load_legend(legend, APP_SHORTCUTS_MOUSE_LEGEND, &n);
  struct sym {
    char letter;
    uint32_t number;
    bool picture;
  };
  struct cas {
    std::vector<sym> symbols;
    const char *want;
  } cases[] = {
      {{{'B', 9903, true}, {'B', 128, true}, {'C', 2004, true}}, "Click + Ctrl key + Parent Diagram Tool"},
      {{{'S', 1, false}, {'B', 9902, true}}, ", Shift key"},
      {{{'B', 128, true}, {'S', 2, false}}, "Ctrl key + , "},
      {{{'B', 4242, true}, {'S', 1, true}}, "N/A + Process Tool"},
      {{{'C', 2003, true}}, "Explode Tool"},
      {{}, ""},
  };
  for (const cas &c : cases) {
    app_shortcut_row r{};
    r.kind = APP_SHORTCUT_ROW;
    for (const sym &s : c.symbols) r.symbols[r.count++] = {s.letter, s.number, HANDLE(s.picture ? 1 : 0)};
    char out[1024] = {};
    app_shortcuts_legend_text(out, sizeof out, &r, legend);
    EXPECT_STREQ(out, c.want);
  }
  char meaning[256] = {};
  EXPECT_EQ(app_shortcuts_find_meaning(legend, 'B', 9904, meaning, sizeof meaning), 1);
  EXPECT_STREQ(meaning, "Double click");
  EXPECT_EQ(app_shortcuts_find_meaning(legend, 'C', 128, meaning, sizeof meaning), 0) << "the letter counts";
  tab_destroy(legend);
}

// A topic near the end scrolls as far as the list goes and selects its
// title; a topic at the start puts its title at the top. The pictures of a
// row start 200 world units into the picture column, each 200 after the
// one before, their tops 100 below the row's top; the explanation follows
// the selection.
TEST_F(ShortcutsTest, TopicsScrollAndPicturesSitInTheirColumn) {
  struct topic_seen {
    int32_t title, top, selected, count, page;
  };
  std::vector<topic_seen> seen;
  std::vector<uint32_t> frame_pixels, gap_pixels;
  bool hint_drawn = false;
  on_idle({[&] { shortcuts_command(); },
           [&] {
             HWND dlg = shortcut_dialogs().at(0);
             const app_shortcuts_state s = state(dlg);
             const mm_handle titles = s.titles;
             const int32_t nt = tab_count(titles);
             for (int32_t j : {nt - 1, 0}) {
               app_shortcut_title t{};
               tab_read(titles, j, &t, 1);
               fm_message m = fm_make(FM_POPUP);
               m.popup.item = APP_SHORTCUTS_TOPICS_POPUP;
               m.popup.elem = int16_t(APP_SHORTCUTS_TOPIC_FIRST + j);
               fw_send(dlg, &m);
               topic_seen v{t.row, 0, -1, 0, 0};
               lst_get_top(dlg, APP_SHORTCUTS_LIST, &v.top);
               lst_next_selected(dlg, APP_SHORTCUTS_LIST, -1, &v.selected);
               lst_get_count(dlg, APP_SHORTCUTS_LIST, &v.count);
               lst_get_page_rows(dlg, APP_SHORTCUTS_LIST, &v.page);
               seen.push_back(v);
             }
             // The row "Ctrl + Ins" at the top of the list, nothing
             // selected: its two key caps, and the hint below the list.
             std::vector<app_shortcut_row> rows = rows_of(s.rows);
             const int32_t at = row_index(rows, "Copy the selection");
             ASSERT_GE(at, 0);
             lst_select(dlg, APP_SHORTCUTS_LIST, at, 0);
             lst_set_top(dlg, APP_SHORTCUTS_LIST, at);
             fm_message sel = fm_make(FM_LISTE_SELECT);
             sel.liste_select.item = APP_SHORTCUTS_LIST;
             fw_send(dlg, &sel);
             pf_harness_pump();
             pf_harness_save_screen_png(mm_stress_flags() ? "levels_shortcuts_keys.stress.png"
                                                          : "levels_shortcuts_keys.png");
             geo_rect list{};
             dlg_get_item_rect(dlg, APP_SHORTCUTS_LIST, &list);
             int32_t dc = 0;
             fw_get_context(dlg, &dc);
             geo_rect first{};
             gfx_bitmap_size(dc, HBITMAP(rows[size_t(at)].symbols[0].picture), &first);
             gfx_dc_lock l(dc);
             auto px = [&](int32_t wx, int32_t wy) {
               geo_point p{wx, wy};
               int16_t x = 0, y = 0;
               gfx_point_to_device(l.dc, &p, &x, &y);
               return pf_harness_pixel(dlg, x, y) & 0xFFFFFF;
             };
             // The first item's top is the list's top inside its border.
             const int32_t row_top = list.y_max - 30;
             const int32_t x1 = s.picture_left + 200, x2 = x1 + first.x_max + 200;
             const int32_t y = row_top - 100 - first.y_max / 2;
             frame_pixels = {px(x1 + 10, y), px(x2 + 10, y)};
             gap_pixels = {px(x1 - 80, y), px(x2 - 80, y)};
             geo_rect hint{};
             dlg_get_item_rect(dlg, APP_SHORTCUTS_EXPLANATION, &hint);
             for (int32_t x = hint.x_min; x < hint.x_max && !hint_drawn; x += 20)
               for (int32_t yy = hint.y_max - 40; yy > hint.y_max - 400 && !hint_drawn; yy -= 20)
                 if (px(x, yy) == 0) hint_drawn = true;
             PostMessage(fw_desktop, WM_CLOSE, 0, 0);
           }});
  app_run();
  ASSERT_EQ(seen.size(), 2u);
  const topic_seen &last = seen[0], &start = seen[1];
  EXPECT_EQ(last.selected, last.title);
  EXPECT_EQ(last.top, std::max(0, last.count - last.page)) << "as far as the list goes";
  EXPECT_LT(last.top, last.title);
  EXPECT_EQ(start.selected, start.title);
  EXPECT_EQ(start.top, start.title);
  EXPECT_EQ(frame_pixels, (std::vector<uint32_t>{0, 0})) << "each cap's frame at its place";
  EXPECT_EQ(gap_pixels, (std::vector<uint32_t>{0xFFFFFF, 0xFFFFFF})) << "the gaps before them";
  EXPECT_TRUE(hint_drawn) << "the hint is drawn in the explanation area";
}

// Symbol pictures come from the request hook: a kind it answers is drawn,
// one it does not is left out and explained as ", "; the hook's pictures
// are the dialog's and go with it.
TEST_F(ShortcutsTest, SymbolPicturesComeFromTheRequestHook) {
  g_process_picture = 0;
  size_t objects_before = 0, objects_after = 0;
  app_shortcut_row process{}, entity{};
  char explained[512] = {};
  on_idle({[&] {
             // The program's set-up installs the notation's handler: the
             // test's hook replaces it once the editor runs.
             app_request_cell = process_only;
             objects_before = pf_gdi_object_count();
             shortcuts_command();
           },
           [&] {
             HWND dlg = shortcut_dialogs().at(0);
             const app_shortcuts_state s = state(dlg);
             std::vector<app_shortcut_row> rows = rows_of(s.rows);
             process = rows.at(size_t(row_index(rows, "Process preferences")));
             entity = rows.at(size_t(row_index(rows, "External entity preferences")));
             app_shortcuts_legend_text(explained, sizeof explained, &entity, s.legend);
             click_item(dlg, APP_SHORTCUTS_CANCEL);
           },
           [&] {
             objects_after = pf_gdi_object_count();
             PostMessage(fw_desktop, WM_CLOSE, 0, 0);
           }});
  app_run();
  ASSERT_EQ(process.count, 3);
  EXPECT_EQ(process.symbols[2].letter, 'S');
  EXPECT_NE(g_process_picture, HBITMAP(0));
  EXPECT_NE(process.symbols[2].picture, HANDLE(0)) << "a picture of the hook's";
  ASSERT_EQ(entity.count, 3);
  EXPECT_EQ(entity.symbols[2].picture, HANDLE(0));
  EXPECT_STREQ(explained, "Click + Ctrl key + , ");
  EXPECT_EQ(objects_after, objects_before) << "the hook's pictures go with the dialog";
}

// The shipped content: every row parses into a known kind, every B and C
// symbol names a picture that exists, every symbol has a legend entry,
// every section title has a short title.
TEST_F(ShortcutsTest, TheShippedContentNamesWhatExists) {
  mm_handle rows = 0, legend = 0;
  tab_create(&rows, 0, uint16_t(sizeof(app_shortcut_row)));
  tab_create(&legend, 0, uint16_t(sizeof(app_shortcut_legend)));
  int32_t n = 0, general = 0, editor = 0;
  app_shortcuts_load_rows(rows, APP_SHORTCUTS_GENERAL_ROWS, &general);
  app_shortcuts_load_rows(rows, APP_SHORTCUTS_ROWS, &editor);
  app_shortcuts_load_legend(legend, APP_SHORTCUTS_GENERAL_LEGEND, &n);
  app_shortcuts_load_legend(legend, APP_SHORTCUTS_LEGEND, &n);
  app_shortcuts_load_legend(legend, APP_SHORTCUTS_MOUSE_LEGEND, &n);
  EXPECT_EQ(entry(APP_SHORTCUTS_ROWS, 0), "T;1;;ZAV Tools Palette;ZAV Tools");
  std::vector<std::string> bad;
  std::vector<app_shortcut_row> all = rows_of(rows);
  for (const app_shortcut_row &r : all) {
    const std::string where = std::to_string(r.order) + " " + r.text;
    if (r.kind == APP_SHORTCUT_TITLE && !r.short_title[0]) bad.push_back("no short title: " + where);
    if (r.kind == APP_SHORTCUT_ROW && (r.count == 0 || !r.text[0])) bad.push_back("empty: " + where);
    for (int16_t j = 0; j < r.count; ++j) {
      const app_shortcut_symbol &s = r.symbols[j];
      char meaning[256] = {};
      if (s.letter != 'S' && !s.picture) bad.push_back("no picture " + std::to_string(s.number) + ": " + where);
      if (!app_shortcuts_find_meaning(legend, s.letter, s.number, meaning, sizeof meaning))
        bad.push_back(std::string("no legend ") + s.letter + std::to_string(s.number) + ": " + where);
    }
  }
  EXPECT_TRUE(bad.empty()) << bad.front();
  EXPECT_EQ(general + editor, int32_t(all.size()));
  app_shortcuts_free_pictures(rows);
  tab_destroy(rows);
  tab_destroy(legend);
}

}  // namespace
}  // namespace levels_test
