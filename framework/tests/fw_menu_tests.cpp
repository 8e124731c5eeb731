// Registered menus: ids of popup items, by-id operations over submenus and
// their error, the maximised document's offset on the desktop bar (also
// through the keyboard), removal versus deletion, submenus and data,
// installing bars, and POPUP controls with their check mark.
#include <cstring>
#include <string>

#include "base/err.h"
#include "framework/fw_menu.h"
#include "framework/tests/fw_item_fixture.h"
#include "platform/user.h"

using namespace fw_item_test;

namespace {

class MenuTest : public ItemTest {
 protected:
  HMENU load_bar() {
    HMENU bar = 0;
    menu_load(&bar, 1, 7168);
    EXPECT_TRUE(IsMenu(bar));
    return bar;
  }
  static std::string system_text(HMENU m, int pos) {
    char buf[64] = "";
    GetMenuString(m, UINT(pos), buf, sizeof buf, MF_BYPOSITION);
    return buf;
  }
};

TEST_F(MenuTest, PopupItemsCarryTheirMenuNumberAndIdsAreFoundDepthFirst) {
  HMENU bar = load_bar();
  HMENU file = GetSubMenu(bar, 0), recent = GetSubMenu(file, 3);
  EXPECT_EQ(menu_get_count(&bar), 2);
  EXPECT_EQ(menu_get_item_id(&bar, 0), 7168);
  EXPECT_EQ(menu_get_item_id(&bar, 1), 7680);
  EXPECT_EQ(menu_get_item_id(&file, 3), 7424);
  struct { int16_t id; HMENU owner; int16_t pos; int16_t kind; } cases[] = {
      {7168, bar, 0, 4}, {7424, file, 3, 4}, {7425, recent, 0, 1},
      {7172, file, 4, 1}, {0, file, 2, 2},    {7682, GetSubMenu(bar, 1), 1, 1},
  };
  for (auto &c : cases) {
    HMENU owner = 0;
    EXPECT_EQ(menu_find_item(&bar, c.id, &owner), c.pos) << c.id;
    EXPECT_EQ(owner, c.owner) << c.id;
    EXPECT_EQ(menu_get_item_kind(&bar, c.id), c.kind) << c.id;
  }
  EXPECT_EQ(menu_get_item_state(&bar, 7172), MENU_STATE_CHECKED);
  EXPECT_EQ(menu_get_item_state(&bar, 7682), MENU_STATE_GREYED);
  EXPECT_EQ(menu_get_item_state(&bar, 7424), 0);

  // Every by-id operation raises 0x0856 for an id no item has.
  char buf[16];
  HMENU out = 0;
  const std::function<void()> ops[] = {
      [&] { menu_find_item(&bar, 999, &out); },       [&] { menu_get_item_kind(&bar, 999); },
      [&] { menu_get_item_state(&bar, 999); },        [&] { menu_set_item_state(&bar, 999, 1, 1); },
      [&] { menu_get_item_text(&bar, 999, buf, 16); }, [&] { menu_set_item_text(&bar, 999, "x"); },
      [&] { menu_get_submenu(&bar, 999, &out); },     [&] { menu_set_submenu(&bar, 999, nullptr); },
      [&] { menu_get_item_data(&bar, 999); },         [&] { menu_delete_item(&bar, 999); },
      [&] { menu_remove_item(&bar, 999); },
  };
  for (auto &op : ops) EXPECT_EQ(err_protect(op), FW_ERR_NO_MENU_ITEM);
}

TEST_F(MenuTest, StatesTextsAndDataByIdAndEveryItemOfOneMenu) {
  HMENU bar = load_bar();
  HMENU file = GetSubMenu(bar, 0), recent = GetSubMenu(file, 3);
  // Id -1 greys every item of File and none of Recent's.
  menu_set_item_state(&file, -1, 2, 2);
  EXPECT_TRUE(GetMenuState(file, 0, MF_BYPOSITION) & MF_GRAYED);
  EXPECT_TRUE(GetMenuState(file, 4, MF_BYPOSITION) & MF_GRAYED);
  EXPECT_FALSE(GetMenuState(recent, 0, MF_BYPOSITION) & MF_GRAYED);
  // Only the selected bits change; toggling inverts them.
  menu_set_item_state(&bar, 7172, 2, 0);
  EXPECT_EQ(menu_get_item_state(&bar, 7172), MENU_STATE_CHECKED);
  EXPECT_EQ(menu_toggle_item_state(&bar, 7172, 3), MENU_STATE_GREYED);
  EXPECT_EQ(menu_get_item_state(&bar, 7172), MENU_STATE_GREYED);
  // A new text keeps the check and grey bits.
  menu_set_item_state(&bar, 7170, 3, 3);
  menu_set_item_text(&bar, 7170, "&Load");
  EXPECT_EQ(system_text(file, 1), "&Load");
  EXPECT_EQ(menu_get_item_state(&bar, 7170), 3);
  menu_set_item_text(&bar, 7424, "&History");  // a popup keeps its submenu
  EXPECT_EQ(GetSubMenu(file, 3), recent);
  char buf[5];
  menu_get_item_text(&bar, 7424, buf, sizeof buf);
  EXPECT_STREQ(buf, "&His");
  menu_set_item_data(&bar, 7426, 0x12345678);
  EXPECT_EQ(menu_get_item_data(&bar, 7426), 0x12345678);
  EXPECT_EQ(menu_get_item_data(&bar, 7425), 0);
}

TEST_F(MenuTest, AMaximisedDocumentDoesNotShiftTheDesktopBarsPositions) {
  HMENU bar = load_bar();
  HMENU file = GetSubMenu(bar, 0), edit = GetSubMenu(bar, 1);
  mdi_desktop(bar);
  maximise_child(true);
  ASSERT_TRUE(IsZoomed(child_));
  ASSERT_EQ(GetMenuItemCount(bar), 4);  // the child's system menu, File, Edit, restore
  HMENU owner = 0;
  EXPECT_EQ(menu_get_count(&bar), 2);
  EXPECT_EQ(menu_find_item(&bar, 7680, &owner), 1);
  EXPECT_EQ(menu_get_item_kind(&bar, 7680), 4);
  HMENU sub = 0;
  EXPECT_EQ(menu_get_submenu(&bar, 7168, &sub), file);
  char buf[16];
  menu_get_item_text(&bar, 7680, buf, sizeof buf);
  EXPECT_STREQ(buf, "&Edit");
  menu_set_item_text(&bar, 7680, "&Modifier");
  EXPECT_EQ(system_text(bar, 2), "&Modifier");
  EXPECT_EQ(GetSubMenu(bar, 2), edit);
  // An item inserted at registered position 1 lands between File and Edit.
  EXPECT_EQ(menu_insert_item(&bar, 1, 7777, 1, 0, "&View", nullptr, 5), 1);
  EXPECT_EQ(system_text(bar, 2), "&View");
  EXPECT_EQ(menu_get_item_data(&bar, 7777), 5);
  menu_delete_item(&bar, 7777);
  EXPECT_EQ(system_text(bar, 2), "&Modifier");
  EXPECT_EQ(menu_get_count(&bar), 2);

  // The user sees the changes on the items they were made for: Alt+M opens
  // the renamed popup and C chooses Copy, enabled by id meanwhile.
  menu_set_item_state(&bar, 7682, 2, 0);
  script() = {[] { pf_harness_type("c"); }};
  pf_harness_key_down(VK_MENU);
  pf_harness_key('M');
  pf_harness_key_up(VK_MENU);
  pf_harness_pump();
  EXPECT_EQ(commands(), std::vector<int>{7682});

  // Unregistering with the offset reaches the submenus, not the neighbours.
  maximise_child(false);
  EXPECT_EQ(GetMenuItemCount(bar), 2);
  EXPECT_EQ(menu_find_item(&bar, 7680, &owner), 1);
}

TEST_F(MenuTest, RemovingKeepsTheSubmenuRegisteredDeletingDestroysIt) {
  HMENU bar = load_bar();
  HMENU file = GetSubMenu(bar, 0), recent = GetSubMenu(file, 3), edit = GetSubMenu(bar, 1);
  menu_remove_item(&bar, 7424);
  EXPECT_EQ(menu_get_count(&file), 4);
  EXPECT_EQ(GetMenuItemCount(file), 4);
  EXPECT_EQ(menu_get_item_id(&file, 3), 7172);
  ASSERT_TRUE(menu_is_registered(recent));
  HMENU owner = 0;
  EXPECT_EQ(menu_find_item(&recent, 7426, &owner), 1);
  EXPECT_EQ(err_protect([&] { menu_find_item(&bar, 7425, &owner); }), FW_ERR_NO_MENU_ITEM);
  // Put back elsewhere through insertion (not registered by it: it is).
  menu_insert_item(&edit, -1, 7424, 4, 0, "&Recent", &recent, 0);
  EXPECT_EQ(menu_find_item(&bar, 7425, &owner), 0);
  EXPECT_EQ(owner, recent);
  // Deleting Edit destroys it with Recent, and their tables go (the
  // fixture's handle count checks it).
  menu_delete_item(&bar, 7680);
  EXPECT_FALSE(IsMenu(edit));
  EXPECT_FALSE(IsMenu(recent));
  EXPECT_FALSE(menu_is_registered(edit));
  EXPECT_FALSE(menu_is_registered(recent));
  EXPECT_EQ(menu_get_count(&bar), 1);
}

TEST_F(MenuTest, InsertionKindsSubmenusCreationAndDestruction) {
  HMENU bar = 0, popup = 0;
  menu_create(&bar, 1);
  menu_load(&popup, 0, 7936);  // the first popup of the resource
  EXPECT_EQ(menu_get_count(&popup), 3);
  EXPECT_EQ(menu_get_item_id(&popup, 0), 7937);
  EXPECT_EQ(menu_insert_item(&bar, -1, 10, 1, 1, "Ten", nullptr, 0), 0);
  EXPECT_EQ(menu_insert_item(&bar, -1, 11, 2, 0, nullptr, nullptr, 0), 1);
  EXPECT_EQ(menu_insert_item(&bar, 0, 12, 4, 2, "Twelve", &popup, 0), 0);
  EXPECT_EQ(menu_get_item_kind(&bar, 12), 4);  // the id the caller gave
  EXPECT_EQ(menu_get_item_kind(&bar, 11), 2);
  EXPECT_EQ(menu_get_item_state(&bar, 10), MENU_STATE_CHECKED);
  HMENU owner = 0;
  EXPECT_EQ(menu_find_item(&bar, 7938, &owner), 1);
  EXPECT_EQ(owner, popup);

  // A command becomes a popup and back; the old submenu is only unregistered.
  HMENU other = 0;
  menu_create(&other, 0);
  menu_set_submenu(&bar, 10, &other);
  EXPECT_EQ(GetSubMenu(bar, 1), other);
  menu_set_submenu(&bar, 10, nullptr);
  EXPECT_EQ(GetSubMenu(bar, 1), 0);
  EXPECT_EQ(GetMenuItemID(bar, 1), 10u);
  EXPECT_EQ(system_text(bar, 1), "Ten");
  EXPECT_TRUE(IsMenu(other));
  EXPECT_FALSE(menu_is_registered(other));
  DestroyMenu(other);

  // menu_destroy leaves unregistered menus alone.
  HMENU plain = CreatePopupMenu();
  menu_destroy(&plain);
  EXPECT_TRUE(IsMenu(plain));
  DestroyMenu(plain);
  menu_destroy(&bar);
  EXPECT_FALSE(IsMenu(bar));
  EXPECT_FALSE(IsMenu(popup));
  EXPECT_FALSE(menu_is_registered(popup));
}

TEST_F(MenuTest, InstallingABarSwapsBarsAndCarriesTheWindowList) {
  HMENU one = load_bar(), two = 0;
  menu_create(&two, 1);
  menu_insert_item(&two, -1, 50, 1, 0, "Fifty", nullptr, 0);
  mdi_desktop(one);
  menu_set_bar(0, &two);
  EXPECT_EQ(GetMenu(fw_desktop), two);
  EXPECT_EQ(GetMenuItemCount(two), 1);  // no window list: only the bars swap
  EXPECT_EQ(GetMenuItemCount(one), 2);

  // With a window list it follows the bar, at its end, with its title.
  menu_window_list = CreatePopupMenu();
  menu_register(menu_window_list, 1);
  menu_insert_item(&two, -1, MENU_WINDOW_LIST_ID, 4, 0, "&Window", &menu_window_list, 0);
  menu_set_bar(0, &one);
  EXPECT_EQ(GetMenu(fw_desktop), one);
  EXPECT_EQ(menu_get_count(&two), 1);
  EXPECT_EQ(menu_get_count(&one), 3);
  EXPECT_EQ(GetSubMenu(one, 2), menu_window_list);
  EXPECT_EQ(system_text(one, 2), "&Window");
  menu_window_list = 0;  // freed with every registered menu
}

TEST_F(MenuTest, PopupControlsReplaceButtonsAndKeepOneCheckMark) {
  HWND d = dialog();
  RECT before;
  GetWindowRect(GetDlgItem(d, 60), &before);
  ASSERT_EQ(fw_control_class(GetDlgItem(d, 60)), 1);
  HMENU first = 0, second = 0;
  menu_load(&first, 0, 7936);
  menu_popup_bind(d, 60, 2, &first, "Left", 7937);
  HWND popup = GetDlgItem(d, 60);
  ASSERT_TRUE(popup);
  EXPECT_EQ(fw_control_class(popup), -4);
  RECT after;
  GetWindowRect(popup, &after);
  EXPECT_TRUE(EqualRect(&before, &after));
  char text[16];
  GetWindowText(popup, text, sizeof text);
  EXPECT_STREQ(text, "Left");
  int16_t checked = 0;
  EXPECT_EQ(menu_popup_get_checked(d, 60, &checked), 7937);
  EXPECT_TRUE(GetMenuState(first, 7937, MF_BYCOMMAND) & MF_CHECKED);
  menu_popup_set_checked(d, 60, 7939);
  EXPECT_FALSE(GetMenuState(first, 7937, MF_BYCOMMAND) & MF_CHECKED);
  EXPECT_TRUE(GetMenuState(first, 7939, MF_BYCOMMAND) & MF_CHECKED);
  menu_popup_set_checked(d, 60, -1);
  for (UINT id = 7937; id <= 7939; ++id) EXPECT_FALSE(GetMenuState(first, id, MF_BYCOMMAND) & MF_CHECKED);
  EXPECT_EQ(menu_popup_get_checked(d, 60, &checked), -1);

  // Binding again destroys the first menu; the same control stays.
  menu_load(&second, 0, 7936);
  menu_popup_bind(d, 60, 1, &second, "Other", 7938);
  EXPECT_EQ(GetDlgItem(d, 60), popup);
  EXPECT_FALSE(IsMenu(first));
  HMENU bound = 0;
  EXPECT_EQ(menu_popup_get_menu(d, 60, &bound), second);
  EXPECT_EQ(menu_popup_get_checked(d, 60, &checked), -1);  // kind 1: no check mark
  EXPECT_EQ(err_protect([&] { menu_popup_get_menu(d, 61, &bound); }), FW_ERR_NO_DLG_ITEM);
  // The control destroys its menu with itself.
  DestroyWindow(popup);
  EXPECT_FALSE(IsMenu(second));
}

TEST_F(MenuTest, FreeingEveryMenuDestroysEachOnceAndEmptiesTheMap) {
  HMENU bar = load_bar(), extra = 0;
  HMENU file = GetSubMenu(bar, 0), recent = GetSubMenu(file, 3);
  menu_create(&extra, 0);
  menu_insert_item(&extra, -1, 1, 1, 0, "One", nullptr, 0);
  menu_free_all();
  for (HMENU m : {bar, file, recent, extra}) EXPECT_FALSE(IsMenu(m));
  EXPECT_EQ(fw_map_lookup(menu_map, -1), 0u);
  // The map is still there for later registrations.
  menu_create(&extra, 1);
  EXPECT_TRUE(menu_is_registered(extra));
}

TEST_F(MenuTest, TextsSentToAControlAreReportedAsTyped) {
  HWND d = dialog();
  dlg_send_text(d, 10, "typed");
  EXPECT_EQ(got().actions, 1);
  char buf[16];
  dlg_send_get_text(d, 10, buf, sizeof buf);
  EXPECT_STREQ(buf, "typed");
  EXPECT_EQ(err_protect([&] { dlg_send_text(d, 99, "x"); }), FW_ERR_NO_DLG_ITEM);
}

}  // namespace
