// Dialog items by id: quiet texts versus typed ones, string handles and
// value types, edit selections, check and radio groups driven by clicks,
// enabling and focus, item kinds, rectangles in world units, edit commands
// and their availability, text copies in slots, and centred text.
#include <cstdlib>
#include <string>

#include "base/err.h"
#include "base/gfx_draw.h"
#include "base/gfx_text.h"
#include "base/val.h"
#include "framework/fw_item.h"
#include "platform/gdi.h"
#include "framework/tests/fw_item_fixture.h"
#include "platform/user.h"

using namespace fw_item_test;

namespace {

class DlgItemTest : public ItemTest {
 protected:
  static std::string text(HWND d, int16_t id) {
    char buf[256];
    dlg_get_text(d, id, buf, sizeof buf);
    return buf;
  }
  static void click(HWND control) {
    POINT p = centre(control);
    pf_harness_click(int(p.x), int(p.y));
    pf_harness_pump();
  }
};

TEST_F(DlgItemTest, TextsSetByTheProgramAreQuietTypedOnesAreActions) {
  HWND d = dialog();
  dlg_set_text(d, 10, "hello");
  EXPECT_EQ(got().actions, 0);
  EXPECT_EQ(fw_quiet_change, 0);
  EXPECT_EQ(text(d, 10), "hello");
  char small[4];
  dlg_get_text(d, 10, small, sizeof small);  // size - 2 characters
  EXPECT_STREQ(small, "he");
  dlg_focus_item(d, 10);
  pf_harness_type("ab");  // replaces the text, which the focus selected
  pf_harness_pump();
  EXPECT_EQ(got().actions, 2);
  EXPECT_EQ(text(d, 10), "ab");
  // A string handle of the whole text, new or resized, and back.
  mm_handle h = 0;
  dlg_get_text_handle(d, 10, 0, &h);
  ASSERT_TRUE(h);
  EXPECT_EQ(mm_size(h), 3u);
  dlg_set_text(d, 10, "a much longer text than before");
  dlg_get_text_handle(d, 10, 1, &h);
  EXPECT_STREQ(static_cast<const char *>(*mm_lock(h, 1)), "a much longer text than before");
  mm_unlock(h, 0);
  dlg_set_text_handle(d, 11, h);
  EXPECT_EQ(text(d, 11), "a much longer text than before");
  mm_free(h, 1);
  // Values through their type's text procedures.
  int32_t v = 0;
  dlg_set_text(d, 10, "-1234");
  dlg_item_to_value(&v, val_type_find(VAL_DINT), d, 10);
  EXPECT_EQ(v, -1234);
  v = 987654;
  dlg_value_to_item(d, 11, &v, val_type_find(VAL_DINT));
  EXPECT_EQ(text(d, 11), "987654");
  EXPECT_EQ(got().actions, 2);
  EXPECT_EQ(err_protect([&] { dlg_set_text(d, 99, "x"); }), FW_ERR_NO_DLG_ITEM);
  // An error raised by a handler meanwhile leaves the flag cleared.
  got().raise_on_change = 0x0123;
  EXPECT_EQ(err_protect([&] { dlg_set_text(d, 10, "boom"); }), 0x0123);
  EXPECT_EQ(fw_quiet_change, 0);
}

TEST_F(DlgItemTest, SelectionsAreLimitedToTheTextAndShowWithTheFocus) {
  HWND d = dialog();
  dlg_set_text(d, 10, "abc");
  dlg_focus_item(d, 20);
  dlg_select_text(d, 10, MAKELONG(5, 100));
  EXPECT_EQ(GetFocus(), GetDlgItem(d, 10));
  int16_t s = -1, e = -1;
  dlg_get_selection(d, 10, &s, &e);
  EXPECT_EQ(s, 3);
  EXPECT_EQ(e, 3);
  dlg_select_text(d, 10, MAKELONG(2, 1));
  dlg_get_selection(d, 10, &s, &e);
  EXPECT_EQ(s, 1);
  EXPECT_EQ(e, 1);
}

TEST_F(DlgItemTest, CheckAndRadioGroupsFollowClicksAndWsGroup) {
  HWND d = dialog();
  int16_t id = 0;
  EXPECT_EQ(err_protect([&] { dlg_get_checked(d, &id, 30, 32); }), FW_ERR_NONE_CHECKED);
  click(GetDlgItem(d, 31));
  EXPECT_EQ(dlg_get_checked(d, &id, 30, 32), 31);
  EXPECT_EQ(got().actions, 1);
  dlg_check_one(d, 32, 30, 32);
  EXPECT_EQ(dlg_get_checked(d, &id, 30, 32), 32);
  int16_t state = -1;
  EXPECT_EQ(dlg_get_check(d, 31, &state), 0);
  dlg_set_check(d, 21, 1);
  EXPECT_EQ(dlg_get_check(d, 21, &state), 1);
  click(GetDlgItem(d, 20));  // an auto check box
  EXPECT_EQ(dlg_get_check(d, 20, &state), 1);
  // Groups by id: from the nearest WS_GROUP at or below to the id before
  // the next WS_GROUP above (the list 40 has none, the label 50 has).
  struct { int16_t id, first, last; } groups[] = {{30, 30, 32}, {31, 30, 32}, {32, 30, 32},
                                                  {34, 34, 40}, {35, 34, 40}};
  for (auto &g : groups) {
    int16_t first = 0, last = 0;
    dlg_radio_group(d, g.id, &first, &last);
    EXPECT_EQ(first, g.first) << g.id;
    EXPECT_EQ(last, g.last) << g.id;
  }
}

TEST_F(DlgItemTest, DisablingTheFocusedControlMovesTheFocusOn) {
  HWND d = dialog();
  dlg_focus_item(d, 10);
  int16_t id = 0;
  EXPECT_EQ(dlg_get_focus_item(d, &id), 1);
  EXPECT_EQ(id, 10);
  dlg_enable_item(d, 10, 0);
  EXPECT_EQ(dlg_is_item_enabled(d, 10), 0);
  HWND f = GetFocus();
  EXPECT_TRUE(f && f != GetDlgItem(d, 10) && GetParent(f) == d);
  dlg_enable_item(d, 10, 1);
  EXPECT_EQ(dlg_is_item_enabled(d, 10), 1);
  dlg_show_item(d, 50, 0);
  EXPECT_EQ(dlg_is_item_shown(d, 50), 0);
  dlg_show_item(d, 50, 1);
  EXPECT_EQ(dlg_is_item_shown(d, 50), 1);
  // The control remembered when the menu bar opened counts as focused.
  fw_menu_dialog = d;
  fw_menu_dialog_focus = GetDlgItem(d, 40);
  EXPECT_EQ(dlg_get_focus_item(d, &id), 1);
  EXPECT_EQ(id, 40);
  fw_menu_dialog = fw_menu_dialog_focus = 0;
  HWND other = document(100, 100);
  EXPECT_EQ(dlg_get_focus_item(other, &id), 0);
}

TEST_F(DlgItemTest, ItemKindsByClassAndStyle) {
  HWND d = dialog();
  HMENU m = 0;
  menu_load(&m, 0, 7936);
  menu_popup_bind(d, 60, 1, &m, "", -1);
  struct { int16_t id, kind; } kinds[] = {{10, 1}, {11, 11}, {20, 2}, {21, 2}, {30, 3}, {34, 3},
                                          {40, 5}, {50, 4},  {60, 8}, {1, 7},  {99, 0}};
  for (auto &k : kinds) {
    int16_t out = -1;
    EXPECT_EQ(dlg_get_item_kind(d, k.id, &out), k.kind) << k.id;
    EXPECT_EQ(out, k.kind);
  }
}

TEST_F(DlgItemTest, AControlGetsItsOwnFontAndTheDialogsFontSurvives) {
  HWND d = dialog();
  HGDIOBJ shared = HGDIOBJ(SendMessage(d, WM_GETFONT, 0, 0));
  ASSERT_TRUE(shared);
  gfx_font big{};
  gfx_font_set(&big, "Courier", 24);
  dlg_set_item_font(d, 11, &big);
  HGDIOBJ first = HGDIOBJ(SendMessage(GetDlgItem(d, 11), WM_GETFONT, 0, 0));
  ASSERT_TRUE(first);
  EXPECT_NE(first, shared);
  LOGFONT lf{};
  ASSERT_GT(GetObject(first, sizeof lf, &lf), 0);
  EXPECT_GT(std::abs(int(lf.lfHeight)), 20);
  gfx_font_set(&big, "Courier", 10);
  dlg_set_item_font(d, 11, &big);  // the previous own font is deleted
  HGDIOBJ second = HGDIOBJ(SendMessage(GetDlgItem(d, 11), WM_GETFONT, 0, 0));
  EXPECT_NE(second, first);
  EXPECT_GT(GetObject(shared, sizeof lf, &lf), 0);  // the shared one is kept
  SendMessage(GetDlgItem(d, 11), WM_SETFONT, WPARAM(shared), FALSE);
  DeleteObject(second);
}

TEST_F(DlgItemTest, ItemRectanglesInWorldUnitsRoundTripAndMove) {
  HWND d = dialog();
  HWND c = GetDlgItem(d, 60);
  RECT before;
  GetWindowRect(c, &before);
  geo_rect w{};
  dlg_get_item_rect(d, 60, &w);
  // 96 dpi: 2540 / 96 world units a pixel, y up from the client's bottom.
  EXPECT_NEAR(w.x_max - w.x_min, (before.right - before.left - 1) * 2540 / 96, 30);
  EXPECT_GT(w.y_max, w.y_min);
  dlg_set_item_rect(d, 60, &w);
  RECT same;
  GetWindowRect(c, &same);
  EXPECT_TRUE(EqualRect(&before, &same));
  geo_rect moved{w.x_min + 2540, w.y_min - 2540, w.x_max + 2540, w.y_max - 2540};  // 1 inch
  dlg_set_item_rect(d, 60, &moved);
  RECT after;
  GetWindowRect(c, &after);
  EXPECT_EQ(after.left - before.left, 96);
  EXPECT_EQ(after.top - before.top, 96);
  EXPECT_EQ(after.right - after.left, before.right - before.left);
  // Invalidating the left half of it in world units.
  pf_harness_pump();
  geo_rect half{moved.x_min, moved.y_min, (moved.x_min + moved.x_max) / 2, moved.y_max};
  dlg_invalidate_item(d, 60, &half);
  RECT u;
  ASSERT_TRUE(GetUpdateRect(c, &u, FALSE));
  EXPECT_EQ(u.left, 0);
  EXPECT_NEAR(u.right, (after.right - after.left) / 2 + 1, 2);
  EXPECT_EQ(u.top, 0);
}

TEST_F(DlgItemTest, EditCommandsRunOnTheFocusedEditWhenTheyCan) {
  HWND d = dialog();
  dlg_set_text(d, 10, "hello");
  dlg_select_text(d, 10, MAKELONG(5, 5));
  OpenClipboard(d);
  EmptyClipboard();
  CloseClipboard();
  struct { int16_t cmd, can; } empty[] = {{1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 0}};
  for (auto &c : empty) EXPECT_EQ(dlg_can_edit_command(0, c.cmd), c.can) << c.cmd;
  dlg_select_text(d, 10, MAKELONG(0, 2));
  EXPECT_EQ(dlg_can_edit_command(0, DLG_EDIT_CUT), 1);
  EXPECT_EQ(dlg_can_edit_command(0, DLG_EDIT_COPY), 1);
  dlg_edit_command(0, DLG_EDIT_CUT);
  EXPECT_EQ(text(d, 10), "llo");
  EXPECT_EQ(dlg_can_edit_command(0, DLG_EDIT_PASTE), 1);
  EXPECT_EQ(dlg_can_edit_command(0, DLG_EDIT_UNDO), 1);
  dlg_edit_command(0, DLG_EDIT_UNDO);
  EXPECT_EQ(text(d, 10), "hello");
  dlg_select_text(d, 10, MAKELONG(5, 5));
  dlg_edit_command(0, DLG_EDIT_PASTE);
  EXPECT_EQ(text(d, 10), "hellohe");
  dlg_edit_command(0, 9);  // not a command: nothing
  EXPECT_EQ(text(d, 10), "hellohe");
  // With the focus on a list nothing can run.
  dlg_focus_item(d, 40);
  for (int16_t cmd = 1; cmd <= 5; ++cmd) EXPECT_EQ(dlg_can_edit_command(0, cmd), 0) << cmd;
}

TEST_F(DlgItemTest, TextCopiesInSlots) {
  HWND d = dialog();
  EXPECT_EQ(err_protect([&] { dlg_item_text_unchanged(d, 10); }), FW_ERR_NO_TEXT_COPY);
  dlg_set_text(d, 10, "first");
  dlg_store_item_text(d, 10);
  dlg_set_text(d, 10, "second");
  dlg_store_item_text(d, 10);  // only the latest copy is kept (no handle leaks)
  EXPECT_EQ(dlg_item_text_unchanged(d, 10), 1);
  dlg_set_text(d, 10, "third");
  EXPECT_EQ(dlg_item_text_unchanged(d, 10), 0);
  dlg_restore_item_text(d, 10);
  EXPECT_EQ(text(d, 10), "second");
  EXPECT_EQ(got().actions, 0);
  dlg_free_item_text(d, 10);
  int32_t slot = -1;
  EXPECT_EQ(fw_get_slot(d, 10, &slot), 0);
  EXPECT_EQ(err_protect([&] { dlg_item_text_unchanged(d, 10); }), FW_ERR_NO_TEXT_COPY);
  dlg_restore_item_text(d, 10);  // no copy: nothing
  EXPECT_EQ(text(d, 10), "second");
  dlg_store_item_text(d, 10);
  EXPECT_EQ(dlg_item_text_unchanged(d, 10), 1);
  // A copy holds at most 254 characters, as the text is read.
  std::string longer(300, 'x');
  dlg_set_text(d, 11, longer.c_str());
  dlg_store_item_text(d, 11);
  EXPECT_EQ(dlg_item_text_unchanged(d, 11), 1);
  dlg_free_item_text(d, 10);
  dlg_free_item_text(d, 11);
  EXPECT_EQ(err_protect([&] { dlg_store_item_text(d, 99); }), FW_ERR_NO_DLG_ITEM);
}

TEST_F(DlgItemTest, CentredTextIsCentredOrCutWithAnEllipsis) {
  HWND w = document(300, 100);
  int32_t ctx = 0;
  fw_get_context(w, &ctx);
  // The dark pixels of the text row: first and last column.
  auto extent = [&](int &first, int &last) {
    first = -1;
    last = -1;
    for (int x = 0; x < 300; ++x)
      for (int y = 0; y < 100; ++y)
        if ((pf_harness_pixel(w, x, y) & 0xFFFFFF) < 0x808080) {
          if (first < 0) first = x;
          last = x;
          break;
        }
  };
  geo_rect r{0, 0, 300 * 2540 / 96, 100 * 2540 / 96};
  gfx_move_to(ctx, 0, 50 * 2540 / 96);
  gfx_text_out_centred(ctx, "Hi", &r);
  int first = 0, last = 0;
  extent(first, last);
  ASSERT_GE(first, 0);
  EXPECT_NEAR((first + last) / 2, 150, 3);
  // A text wider than a narrow rectangle starts at its left edge and ends
  // inside it.
  InvalidateRect(w, nullptr, TRUE);
  UpdateWindow(w);
  HDC hdc = GetDC(w);
  PatBlt(hdc, 0, 0, 300, 100, WHITENESS);
  ReleaseDC(w, hdc);
  geo_rect narrow{10 * 2540 / 96, 0, 110 * 2540 / 96, 100 * 2540 / 96};
  gfx_move_to(ctx, 0, 50 * 2540 / 96);
  gfx_text_out_centred(ctx, "A long text that cannot fit in the rectangle", &narrow);
  extent(first, last);
  EXPECT_NEAR(first, 10, 3);
  EXPECT_LE(last, 110);
  EXPECT_GE(last, 90);
}

}  // namespace
