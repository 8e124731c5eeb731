// The framework's message box: arguments, the layout (button order, lines
// wrapped at the wrap width, TAB-centred and empty paragraphs, the
// heading), the answers (Escape in an OK-only box), and the system box as
// the fallback.
#include <cstring>

#include "base/err.h"
#include "base/gfx_dc.h"
#include "base/gfx_text.h"
#include "base/tab.h"
#include "framework/fw_item.h"
#include "framework/tests/fw_shell_fixture.h"
#include "platform/testmode.h"

using namespace fw_shell_test;

namespace {

constexpr int16_t OK = 1, CANCEL = 2, YES = 3, NO = 4;

struct line {
  int16_t offset;
  int16_t length;
};

// What the box showed, read while it runs.
struct shown {
  HWND box = 0;
  std::vector<line> lines;
  int32_t heading_width = -1;
  geo_rect buttons[5] = {};
  bool visible[5] = {};
  int focus_id = 0;
  int32_t text_width = 0;
  bool stuck = false;  // the key did not end the box
  bool text_drawn = false;  // the text area shows something besides white
  int ink_right = -1;       // the rightmost column of the text area with ink
  int area_width = 0;       // the text area's client width
};

// Opens a box; when it waits for the user, reads it and presses key.
int16_t run_box(shown *s, const char *heading, const char *text, int16_t icon, int16_t buttons,
                int16_t def, int key) {
  bool done = false;
  pf_harness_on_idle([&] {
    if (done) {
      if (s->stuck) return false;
      s->stuck = true;
      fw_close_window(s->box);
      return true;
    }
    done = true;
    HWND box = GetActiveWindow();
    s->box = box;
    fw_message_box_block *b = nullptr;
    fw_get_user_data(box, 0, sizeof b, &b);
    for (int32_t i = 0, n = tab_count(b->lines); i < n; ++i) {
      line l{};
      tab_read(b->lines, i, &l, 1);
      s->lines.push_back(l);
    }
    s->heading_width = b->heading_width;
    RECT cr{};
    GetClientRect(box, &cr);
    for (int16_t id = 1; id <= 4; ++id) {
      dlg_get_item_rect(box, id, &s->buttons[id]);
      RECT wr{};
      HWND c = dlg_item(box, id);
      GetWindowRect(c, &wr);
      POINT p{wr.left, wr.top};
      ScreenToClient(box, &p);
      s->visible[id] = p.x >= 0 && p.x < cr.right && p.y >= 0 && p.y < cr.bottom;
    }
    geo_rect tr{};
    dlg_get_item_rect(box, 5, &tr);
    s->text_width = tr.x_max - tr.x_min;
    s->focus_id = GetFocus() ? GetDlgCtrlID(GetFocus()) : 0;
    pf_harness_pump();
    HWND area = dlg_item(box, 5);
    RECT ar{};
    GetClientRect(area, &ar);
    s->area_width = ar.right;
    for (int y = 0; y < ar.bottom; ++y)
      for (int x = 0; x < ar.right; ++x)
        if (pf_harness_pixel(area, x, y) != 0xFFFFFF) {
          s->text_drawn = true;
          if (x > s->ink_right) s->ink_right = x;
        }
    pf_harness_key(key);
    return true;
  });
  int16_t answer = fw_message_box(heading, text, icon, buttons, def);
  pf_harness_on_idle(nullptr);
  return answer;
}

}  // namespace

TEST_F(ShellTest, MessageBoxArguments) {
  struct kase {
    int16_t icon, buttons, def;
  } bad[] = {{0, 1, 0}, {4, 1, 0}, {1, 0, 0}, {1, 5, 0}, {1, 1, 2}, {1, 3, 1}, {3, 4, 5}};
  for (const kase &k : bad)
    EXPECT_EQ(err_protect([&] { fw_message_box(nullptr, "x", k.icon, k.buttons, k.def); }),
              FW_ERR_MSGBOX_ARG)
        << k.icon << " " << k.buttons << " " << k.def;
}

TEST_F(ShellTest, MessageBoxButtonsReadYesNoCancelOkAndTheDefaultHasTheFocus) {
  desktop();
  shown s;
  int16_t answer = run_box(&s, nullptr, "Save the changes?", 2, 4, NO, VK_RETURN);
  EXPECT_FALSE(s.stuck);
  EXPECT_EQ(answer, NO);  // Enter presses the focused button
  EXPECT_FALSE(s.visible[OK]);
  for (int id : {CANCEL, YES, NO}) EXPECT_TRUE(s.visible[id]) << id;
  EXPECT_LT(s.buttons[YES].x_max, s.buttons[NO].x_min);
  EXPECT_LT(s.buttons[NO].x_max, s.buttons[CANCEL].x_min);
  EXPECT_EQ(s.buttons[YES].y_min, s.buttons[CANCEL].y_min);
  EXPECT_EQ(s.focus_id, NO);
  EXPECT_TRUE(s.text_drawn);
  // Escape answers Cancel in a box that has it, OK in an OK-only box.
  shown e;
  EXPECT_EQ(run_box(&e, nullptr, "Go on?", 3, 4, 0, VK_ESCAPE), CANCEL);
  shown o;
  EXPECT_EQ(run_box(&o, nullptr, "Done.", 3, 1, 0, VK_ESCAPE), OK);
  EXPECT_TRUE(o.visible[OK]);
  EXPECT_FALSE(o.visible[CANCEL]);
  // Nothing of the boxes is left.
  EXPECT_EQ(fw_modal_depth, 0);
  EXPECT_EQ(fw_find_record(s.box), 0u);
}

TEST_F(ShellTest, MessageBoxLines) {
  desktop();
  // Paragraphs: plain, empty (two line breaks in a row), TAB-centred.
  const char *text = "First line\r\n\r\n\tCentred";
  shown s;
  run_box(&s, "   ", text, 1, 1, 0, VK_RETURN);
  ASSERT_EQ(s.lines.size(), 3u);
  EXPECT_EQ(s.heading_width, 0);  // blanks only: no heading
  EXPECT_EQ(s.lines[0].offset, 0);
  EXPECT_EQ(s.lines[0].length, 10);
  EXPECT_EQ(s.lines[1].length, 0);
  EXPECT_EQ(s.lines[2].offset, 15);
  EXPECT_EQ(s.lines[2].length, -7);
  // A long paragraph wraps after whole words at the wrap width, no line
  // wider than the text area and no blank at a line's start or end.
  std::string para;
  for (int i = 0; i < 60; ++i) para += "word" + std::to_string(i) + " ";
  para += "end";
  shown w;
  run_box(&w, "Heading", para.c_str(), 3, 1, 0, VK_RETURN);
  EXPECT_GT(w.heading_width, 0);
  EXPECT_TRUE(w.text_drawn);
  // Wrapped lines fill the text area: its right part is painted too (a
  // context that kept its first, smaller device area cut them off).
  EXPECT_GT(w.ink_right, w.area_width * 2 / 3);
  ASSERT_GE(w.lines.size(), 3u);
  int32_t covered = 0;
  for (const line &l : w.lines) {
    ASSERT_GT(l.length, 0);
    EXPECT_NE(para[size_t(l.offset)], ' ');
    EXPECT_NE(para[size_t(l.offset + l.length - 1)], ' ');
    covered += l.length + 1;
  }
  EXPECT_EQ(covered - 1, int32_t(para.size()));
  int32_t screen_w = fix_mul(GetSystemMetrics(SM_CXSCREEN), gfx_screen_scale.world_x);
  EXPECT_LE(w.text_width, screen_w / 2 + 54 + 100);
}

// When the box cannot be made, the system's box shows the low-memory text
// and the answer is Cancel.
TEST_F(ShellTest, MessageBoxFallsBackOnTheSystemBox) {
  desktop();
  pf_msgbox_log_clear();
  pf_resources_clear();  // no DIALOG 50
  int16_t answer = fw_message_box(nullptr, "Lost", 3, 3, 0);
  pf_resources_set(framework_test_resources());
  EXPECT_EQ(answer, CANCEL);
  ASSERT_EQ(pf_msgbox_log().size(), 1u);
  EXPECT_EQ(pf_msgbox_log()[0].text, "Out of resource memory. Close some windows and save your work.");
  EXPECT_EQ(pf_msgbox_log()[0].style, UINT(MB_SYSTEMMODAL | MB_ICONHAND));
}
