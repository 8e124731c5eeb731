// Registered menus: the menu map, registration of menu trees, by-id item
// operations with the maximised-document offset, installing the desktop's
// bar and freeing every menu at the end.
#include "framework/fw_menu.h"

#include <vector>

#include "base/tab.h"
#include "framework/fw_registry.h"
#include "platform/user.h"

// The desktop, its MDI client and this map are the state behind most operations here. The map
// links a menu handle to its item table, whose entries stand in registered order. Item ids,
// positions and data come from the table, while text, state and submenus are asked of the system
// menu.
fw_map menu_map = nullptr;
HMENU menu_window_list = 0;

namespace {

constexpr uint16_t MENU_MAP_ENTRIES = 20;

// The item table of a registered menu, 0 when it is not registered.
mm_handle table_of(HMENU menu) {
  // The null test matters because fw_map_lookup takes key 0 as a search for a free entry and
  // answers 1, which would pass for a table handle. A successful lookup may also reorder the map's
  // entries, so even this query changes the map.
  if (!menu_map || !menu) return 0;
  return fw_map_lookup(menu_map, int16_t(menu));
}

// Copies the table, so menu_locate can recurse without holding on to it. No table or an empty one
// gives an empty vector.
std::vector<menu_item_entry> entries_of(mm_handle t) {
  std::vector<menu_item_entry> v;
  int32_t n = t ? tab_count(t) : 0;
  if (n > 0) {
    v.resize(size_t(n));
    tab_read(t, 0, v.data(), n);
  }
  return v;
}

// 1 when menu is the desktop's current bar and the active document window
// is maximised: its system menu is then item 0 of the bar.
int offset_of(HMENU menu) {
  // The shift applies to the bar alone, so a submenu gets 0 even while a document is maximised.
  if (!fw_desktop || !menu || GetMenu(fw_desktop) != menu || !fw_mdi_client) return 0;
  HWND active = HWND(LOWORD(SendMessage(fw_mdi_client, WM_MDIGETACTIVE, 0, 0)));
  if (!active || !IsWindow(active)) return 0;
  return (GetWindowLong(active, GWL_STYLE) & WS_MAXIMIZE) ? 1 : 0;
}

bool is_desktop_bar(HMENU menu) { return fw_desktop && menu && GetMenu(fw_desktop) == menu; }

// Windows does not repaint a changed bar by itself; a popup is drawn when it opens and needs no
// call.
void redraw_if_bar(HMENU menu) {
  if (is_desktop_bar(menu)) DrawMenuBar(fw_desktop);
}

// The owner and registered position of id, or error 0x0856.
struct located {
  HMENU owner;
  int16_t position;
  UINT system;  // the system position
};

// The offset is taken from the owner found, not from the menu searched, since the item may lie in
// a submenu. With a maximised document, registered position 2 of the bar is system position 3; in
// a submenu both are 2.
located locate_or_raise(HMENU menu, int16_t id) {
  located l{0, 0, 0};
  if (!menu_locate(menu, id, &l.owner, &l.position)) err_raise(FW_ERR_NO_MENU_ITEM);
  l.system = UINT(l.position + offset_of(l.owner));
  return l;
}

void ensure_map() {
  if (!menu_map) menu_map = fw_map_create(MENU_MAP_ENTRIES);
}

}  // namespace

void menu_map_init() { ensure_map(); }

void menu_map_term() {
  if (!menu_map) return;
  // Must come before the map is freed, because the map is the list of menus to destroy.
  menu_free_all();
  fw_map_free(&menu_map);
}

int16_t menu_is_registered(HMENU menu) { return table_of(menu) ? 1 : 0; }

int16_t menu_register(HMENU menu, int16_t flag) {
  if (flag) {
    ensure_map();
    // A menu registered again gets a fresh table (the old one would leak).
    if (table_of(menu)) menu_register(menu, 0);
    // GetMenuItemCount answers -1 for a bad handle, which then counts as an empty menu.
    int n = GetMenuItemCount(menu);
    if (n < 0) n = 0;
    mm_handle t = 0;
    tab_create(&t, n, sizeof(menu_item_entry));
    fw_map_insert(menu_map, int16_t(menu), t);
    for (int i = 0; i < n; ++i) {
      UINT id = GetMenuItemID(menu, i);
      if (id == UINT(-1)) {
        HMENU sub = GetSubMenu(menu, i);
        // GetMenuItemID gives -1 for an item that opens a popup, so an id is derived from the
        // submenu: a first command of 0x0312 makes the popup item 0x0300.
        id = sub ? (GetMenuItemID(sub, 0) & 0xFF00) : 0;
      }
      menu_item_entry e{int16_t(id), 0};
      tab_write(t, i, &e, 1);
    }
    for (int i = 0; i < n; ++i)
      if (HMENU sub = GetSubMenu(menu, i)) menu_register(sub, 1);
    return 1;
  }
  int off = offset_of(menu);
  mm_handle t = table_of(menu);
  if (!t) return 0;
  fw_map_remove(menu_map, int16_t(menu));
  // The count is read before the table goes, as it bounds the walk over the submenus. Adding the
  // offset skips a document's system menu: 3 items on a shifted bar are system positions 1 to 3.
  // The walk stops at a submenu that is not registered.
  int32_t n = tab_count(t);
  tab_destroy(t);
  for (int32_t i = 0; i < n; ++i)
    if (HMENU sub = GetSubMenu(menu, int(i + off))) menu_register(sub, 0);
  return 1;
}

// This menu's own entries are compared before any submenu is entered, so an id present in both is
// found here. An unregistered submenu is skipped with all below it. The outputs stay untouched
// when the result is 0.
int16_t menu_locate(HMENU menu, int16_t id, HMENU *owner, int16_t *position) {
  mm_handle t = table_of(menu);
  if (!t) return 0;
  std::vector<menu_item_entry> v = entries_of(t);
  for (size_t i = 0; i < v.size(); ++i)
    if (v[i].id == id) {
      *owner = menu;
      *position = int16_t(i);
      return 1;
    }
  int off = offset_of(menu);
  for (size_t i = 0; i < v.size(); ++i)
    if (HMENU sub = GetSubMenu(menu, int(i) + off))
      if (menu_locate(sub, id, owner, position)) return 1;
  return 0;
}

void menu_create(HMENU *out, int16_t kind) {
  HMENU m = kind == 1 ? CreateMenu() : CreatePopupMenu();
  menu_register(m, 1);
  *out = m;
}

void menu_load(HMENU *out, int16_t kind, int16_t id) {
  HMENU m = LoadMenu(PF_PROGRAM_INSTANCE, MAKEINTRESOURCE(uint16_t(id)));
  if (kind != 1) {
    HMENU bar = m;
    m = GetSubMenu(bar, 0);
    // DestroyMenu also destroys attached submenus, so the popup must be detached from the bar
    // first.
    RemoveMenu(bar, 0, MF_BYPOSITION);
    DestroyMenu(bar);
  }
  menu_register(m, 1);
  *out = m;
}

void menu_destroy(HMENU *menu) {
  if (!menu_register(*menu, 0)) return;
  DestroyMenu(*menu);
}

int16_t menu_insert_item(HMENU *menu, int16_t position, int16_t id, int16_t kind, int16_t state,
                         const char *text, const HMENU *submenu, int32_t data) {
  mm_handle t = table_of(*menu);
  int32_t count = t ? tab_count(t) : 0;
  // Any position outside 0..count means the end: with 5 items, both -1 and 9 give 5, which is
  // system position 6 on a shifted bar.
  int32_t at = (position < 0 || position > count) ? count : position;
  UINT flags = MF_BYPOSITION;
  UINT system_id = UINT(uint16_t(id));
  if (kind == MENU_KIND_SEPARATOR) {
    flags |= MF_SEPARATOR;
  } else if (kind == MENU_KIND_POPUP) {
    flags |= MF_POPUP;
    // The system wants the popup's handle in place of the id; the table entry below still records
    // the id, which is how the item is found later.
    system_id = submenu ? *submenu : 0;
  }
  if (state & MENU_STATE_CHECKED) flags |= MF_CHECKED;
  if (state & MENU_STATE_GREYED) flags |= MF_GRAYED;
  // The table follows the system menu only: a refused insertion (a popup
  // without a submenu, a bad menu) would otherwise shift every later entry.
  if (!InsertMenu(*menu, UINT(at + offset_of(*menu)), flags, system_id, text)) return int16_t(at);
  redraw_if_bar(*menu);
  if (t) {
    menu_item_entry e{id, data};
    tab_insert(t, at, &e, 1);
  }
  return int16_t(at);
}

namespace {

void delete_or_remove(HMENU menu, int16_t id, bool destroy) {
  located l = locate_or_raise(menu, id);
  if (destroy) {
    // DeleteMenu destroys the submenu, so its tree must be unregistered while GetSubMenu can still
    // reach it.
    if (HMENU sub = GetSubMenu(l.owner, int(l.system))) menu_register(sub, 0);
    DeleteMenu(l.owner, l.system, MF_BYPOSITION);
  } else {
    RemoveMenu(l.owner, l.system, MF_BYPOSITION);
  }
  redraw_if_bar(l.owner);
  // The table is indexed by registered position, not by the system position used above.
  tab_delete(table_of(l.owner), l.position, 1);
}

}  // namespace

void menu_delete_item(HMENU *menu, int16_t id) { delete_or_remove(*menu, id, true); }
void menu_remove_item(HMENU *menu, int16_t id) { delete_or_remove(*menu, id, false); }

int16_t menu_get_count(const HMENU *menu) {
  mm_handle t = table_of(*menu);
  return t ? int16_t(tab_count(t)) : 0;
}

int16_t menu_find_item(const HMENU *menu, int16_t id, HMENU *owner) {
  located l = locate_or_raise(*menu, id);
  *owner = l.owner;
  return l.position;
}

int16_t menu_get_item_id(const HMENU *menu, int16_t position) {
  mm_handle t = table_of(*menu);
  if (!t || position < 0 || position >= tab_count(t)) return 0;
  menu_item_entry e{};
  tab_read(t, position, &e, 1);
  return e.id;
}

int16_t menu_get_item_kind(const HMENU *menu, int16_t id) {
  located l = locate_or_raise(*menu, id);
  // The submenu test must come first: for a popup item GetMenuState returns the number of items in
  // the high byte, so a popup of 8 items would show the MF_SEPARATOR bit (0x0800).
  if (GetSubMenu(l.owner, int(l.system))) return MENU_KIND_POPUP;
  UINT s = GetMenuState(l.owner, l.system, MF_BYPOSITION);
  return (s != UINT(-1) && (s & MF_SEPARATOR)) ? MENU_KIND_SEPARATOR : MENU_KIND_COMMAND;
}

int16_t menu_get_item_state(const HMENU *menu, int16_t id) {
  located l = locate_or_raise(*menu, id);
  if (GetSubMenu(l.owner, int(l.system))) return 0;
  UINT s = GetMenuState(l.owner, l.system, MF_BYPOSITION);
  if (s == UINT(-1)) return 0;
  return int16_t(((s & MF_CHECKED) ? MENU_STATE_CHECKED : 0) |
                 ((s & MF_GRAYED) ? MENU_STATE_GREYED : 0));
}

namespace {

void apply_state(HMENU owner, UINT system, int16_t which, int16_t state) {
  if (which & 1)
    CheckMenuItem(owner, system,
                  MF_BYPOSITION | ((state & MENU_STATE_CHECKED) ? MF_CHECKED : MF_UNCHECKED));
  if (which & 2)
    EnableMenuItem(owner, system,
                   MF_BYPOSITION | ((state & MENU_STATE_GREYED) ? MF_GRAYED : MF_ENABLED));
}

}  // namespace

void menu_set_item_state(HMENU *menu, int16_t id, int16_t which, int16_t state) {
  if (id == -1) {
    int16_t n = menu_get_count(menu);
    // Starting at the offset leaves a maximised document's system menu unchanged.
    int off = offset_of(*menu);
    for (int16_t i = 0; i < n; ++i) apply_state(*menu, UINT(i + off), which, state);
    redraw_if_bar(*menu);
    return;
  }
  located l = locate_or_raise(*menu, id);
  apply_state(l.owner, l.system, which, state);
  redraw_if_bar(l.owner);
}

int16_t menu_toggle_item_state(HMENU *menu, int16_t id, int16_t which) {
  // Only bits 0 and 1 of which are flipped: state 1 with which 2 gives 3, and with which 3 gives
  // 2.
  int16_t s = int16_t(menu_get_item_state(menu, id) ^ (which & 3));
  menu_set_item_state(menu, id, which, s);
  return s;
}

void menu_get_item_text(const HMENU *menu, int16_t id, char *buf, int16_t size) {
  located l = locate_or_raise(*menu, id);
  // Leaves an empty string when GetMenuString copies nothing.
  if (size > 0) buf[0] = 0;
  GetMenuString(l.owner, l.system, buf, size, MF_BYPOSITION);
}

void menu_set_item_text(HMENU *menu, int16_t id, const char *text) {
  located l = locate_or_raise(*menu, id);
  // ModifyMenu replaces the whole item, so the submenu handle, or the check and grey flags with
  // the id, must be passed again to survive a change of text.
  if (HMENU sub = GetSubMenu(l.owner, int(l.system))) {
    ModifyMenu(l.owner, l.system, MF_BYPOSITION | MF_POPUP, sub, text);
  } else {
    UINT s = GetMenuState(l.owner, l.system, MF_BYPOSITION);
    UINT keep = s == UINT(-1) ? 0 : (s & (MF_CHECKED | MF_GRAYED));
    ModifyMenu(l.owner, l.system, MF_BYPOSITION | MF_STRING | keep, UINT(uint16_t(id)), text);
  }
  redraw_if_bar(l.owner);
}

HMENU menu_get_submenu(const HMENU *menu, int16_t id, HMENU *out) {
  located l = locate_or_raise(*menu, id);
  *out = GetSubMenu(l.owner, int(l.system));
  return *out;
}

void menu_set_submenu(HMENU *menu, int16_t id, const HMENU *submenu) {
  located l = locate_or_raise(*menu, id);
  if (HMENU old = GetSubMenu(l.owner, int(l.system))) menu_register(old, 0);
  char text[50] = "";
  // The text is read back because ModifyMenu would otherwise lose it; up to 49 characters are
  // carried over. The table entry is not touched, so the item keeps its id and data.
  GetMenuString(l.owner, l.system, text, sizeof text, MF_BYPOSITION);
  if (submenu && *submenu)
    ModifyMenu(l.owner, l.system, MF_BYPOSITION | MF_POPUP, *submenu, text);
  else
    ModifyMenu(l.owner, l.system, MF_BYPOSITION | MF_STRING, UINT(uint16_t(id)), text);
}

int32_t menu_get_item_data(const HMENU *menu, int16_t id) {
  located l = locate_or_raise(*menu, id);
  menu_item_entry e{};
  tab_read(table_of(l.owner), l.position, &e, 1);
  return e.data;
}

void menu_set_item_data(HMENU *menu, int16_t id, int32_t data) {
  located l = locate_or_raise(*menu, id);
  // The whole entry is written, so the id goes in again with the new data.
  menu_item_entry e{id, data};
  tab_write(table_of(l.owner), l.position, &e, 1);
}

HMENU menu_of_window(HWND hwnd, HMENU *out) {
  *out = GetMenu(hwnd);
  return *out;
}

void menu_set_bar(int16_t, HMENU *menu) {
  if (!fw_desktop) return;
  // Read before the new bar is installed, as the window-list popup has to be fetched from the old
  // one.
  HMENU old = GetMenu(fw_desktop);
  if (fw_mdi_client)
    SendMessage(fw_mdi_client, WM_MDISETMENU, 0, MAKELONG(*menu, 0));
  else
    SetMenu(fw_desktop, *menu);
  HMENU owner = 0;
  int16_t pos = 0;
  // The popup is moved only when it sits directly on the old bar, not inside one of its submenus.
  // Its title is read before the item is removed, and removal rather than deletion keeps the popup
  // alive for the new bar.
  if (menu_window_list && old && old != *menu &&
      menu_locate(old, MENU_WINDOW_LIST_ID, &owner, &pos) && owner == old) {
    char title[17] = "";
    menu_get_item_text(&old, MENU_WINDOW_LIST_ID, title, sizeof title);
    menu_remove_item(&old, MENU_WINDOW_LIST_ID);
    menu_insert_item(menu, -1, MENU_WINDOW_LIST_ID, MENU_KIND_POPUP, 0, title, &menu_window_list, 0);
  }
  DrawMenuBar(fw_desktop);
}

void menu_free_all() {
  if (!menu_map) return;
  // Empty the map, keeping each menu with its table.
  std::vector<std::pair<HMENU, mm_handle>> all;
  for (;;) {
    // Key -1 matches any used entry and returns its key, or 0 once none is left. Removing that
    // same key each time makes the loop end.
    uint32_t key = fw_map_lookup(menu_map, -1);
    if (!key) break;
    HMENU m = HMENU(uint16_t(key));
    all.emplace_back(m, fw_map_remove(menu_map, int16_t(m)));
  }
  // Detach every popup first, so that no menu is destroyed twice.
  for (auto &[m, t] : all)
    for (int i = GetMenuItemCount(m) - 1; i >= 0; --i)
      if (GetSubMenu(m, i)) RemoveMenu(m, UINT(i), MF_BYPOSITION);
  for (auto &[m, t] : all) {
    DestroyMenu(m);
    if (t) tab_destroy(t);
  }
}
