// Menus of the framework: every menu bar and popup menu the program shows is
// registered here with an item table (command id and one long of caller
// data per item), and every operation addresses an item by its command id,
// searching submenus depth first, never by position. The module hides the
// MDI habit of putting a maximised document window's system menu at
// position 0 of the desktop's bar: registered positions never count it.
// It also binds popup menus to POPUP dialog controls and keeps their check
// mark (fw_menu_popup.cpp).
//
// Menus are passed as a pointer to the cell holding the handle, except
// menu_register and menu_locate, which take the handle itself. Errors are
// raised with err_raise.
#pragma once

#include <cstdint>

#include "base/err.h"
#include "base/mm.h"
#include "framework/fw_record.h"
#include "platform/win.h"

constexpr err_code FW_ERR_NO_MENU_ITEM = 0x0856;  // no item with that id in the menu tree
constexpr err_code FW_ERR_NO_DLG_ITEM = 0x08C9;   // the dialog has no control with that id

// Item kinds of menu_insert_item and menu_get_item_kind.
constexpr int16_t MENU_KIND_COMMAND = 1;
constexpr int16_t MENU_KIND_SEPARATOR = 2;
constexpr int16_t MENU_KIND_POPUP = 4;

// Item state bits.
constexpr int16_t MENU_STATE_CHECKED = 0x01;
constexpr int16_t MENU_STATE_GREYED = 0x02;

// Reserved ids: the window-list popup of the desktop bar, and the MDI
// client's first child id (commands from it up are window-list commands).
constexpr int16_t MENU_WINDOW_LIST_ID = 32000;
constexpr int16_t MENU_FIRST_CHILD_ID = 32512;

// One entry of a registered menu's item table (entry i: registered item i).
struct menu_item_entry {
  int16_t id;
  int32_t data;
};

// Registered menus: menu handle -> mm_handle of its item table. Created by
// the shell's start with 20 entries (menu_map_init); registration creates it
// when it is still missing.
extern fw_map menu_map;

// The window-list popup appended to the desktop bar (id 32000), 0 when the
// resources have none (the program's have none).
extern HMENU menu_window_list;

// The map with 20 entries (the shell's start), and its end: every
// registered menu destroyed (menu_free_all), then the map freed.
void menu_map_init();
void menu_map_term();

// Kind 1: an empty menu bar; any other kind: an empty popup menu. Registers
// it and stores it in *out.
void menu_create(HMENU *out, int16_t kind);
// Loads MENU resource id. Kind 1 keeps the whole bar; any other kind takes
// its first popup, detached from the loaded bar, which is destroyed.
// Registers the result and stores it in *out.
void menu_load(HMENU *out, int16_t kind, int16_t id);
// Unregisters the menu with its submenu tree, then destroys it; a menu that
// is not registered is left alone.
void menu_destroy(HMENU *menu);

// Inserts an item at registered position (-1: at the end): kind 1 command,
// 2 separator, 4 popup opening *submenu (not registered by this call);
// state bit 0 checked, bit 1 greyed. Redraws the desktop's bar when the
// menu is that bar. Returns the registered position.
int16_t menu_insert_item(HMENU *menu, int16_t position, int16_t id, int16_t kind, int16_t state,
                         const char *text, const HMENU *submenu, int32_t data);
// Deletes the item with that id: its submenu tree is unregistered and
// destroyed. 0x0856 when no item has the id.
void menu_delete_item(HMENU *menu, int16_t id);
// As menu_delete_item, but the submenu survives and stays registered.
void menu_remove_item(HMENU *menu, int16_t id);

// Registered item count (a maximised document's system menu not counted).
int16_t menu_get_count(const HMENU *menu);
// Registered position of the item and, in *owner, the (sub)menu holding
// it; 0x0856 when absent.
int16_t menu_find_item(const HMENU *menu, int16_t id, HMENU *owner);
// Id of the entry at a registered position of this menu (no search into
// submenus); 0 for a position that has no entry.
int16_t menu_get_item_id(const HMENU *menu, int16_t position);
// 4 for an item opening a submenu, 2 for a separator, else 1; 0x0856.
int16_t menu_get_item_kind(const HMENU *menu, int16_t id);
// Bit 0 checked, bit 1 greyed; 0 for an item opening a submenu; 0x0856.
int16_t menu_get_item_state(const HMENU *menu, int16_t id);
// For the item (id -1: every item of this menu, not of its submenus): sets
// the check when which bit 0 is set, the grey when which bit 1 is set, to
// the matching bits of state. 0x0856 for an id no item has.
void menu_set_item_state(HMENU *menu, int16_t id, int16_t which, int16_t state);
// Inverts the selected bits of the item's state; returns the new state.
int16_t menu_toggle_item_state(HMENU *menu, int16_t id, int16_t which);
// The item's text into buf (at most size - 1 characters); 0x0856.
void menu_get_item_text(const HMENU *menu, int16_t id, char *buf, int16_t size);
// Changes the item's text, keeping its check and grey state (a popup item
// keeps its submenu); 0x0856.
void menu_set_item_text(HMENU *menu, int16_t id, const char *text);
// The submenu of the item, 0 for a command, stored and returned; 0x0856.
HMENU menu_get_submenu(const HMENU *menu, int16_t id, HMENU *out);
// Unregisters the item's current submenu tree (without destroying it) and
// makes the item open *submenu (not registered here), or with null a plain
// command with the item's id. The bar is not redrawn. 0x0856.
void menu_set_submenu(HMENU *menu, int16_t id, const HMENU *submenu);
// The long of the item's entry; 0x0856.
int32_t menu_get_item_data(const HMENU *menu, int16_t id);
void menu_set_item_data(HMENU *menu, int16_t id, int32_t data);

// GetMenu(hwnd), stored and returned.
HMENU menu_of_window(HWND hwnd, HMENU *out);
// Installs *menu as the desktop's bar through the MDI client, carrying the
// window-list popup over when there is one, and redraws the bar.
void menu_set_bar(int16_t unused, HMENU *menu);

// Flag 1 registers the menu and its submenu tree (a popup item gets the id
// of its submenu's first item AND 0xFF00); flag 0 unregisters the tree
// (0 at once when the menu was not registered). Returns 1 otherwise.
int16_t menu_register(HMENU menu, int16_t flag);
// 1 and the owner and registered position when the id is found in the menu
// or any submenu (depth first), else 0.
int16_t menu_locate(HMENU menu, int16_t id, HMENU *owner, int16_t *position);
// 1 when the menu is registered.
int16_t menu_is_registered(HMENU menu);
// Destroys every registered menu (popup items are detached first so that
// no menu is destroyed twice); the map stays, empty.
void menu_free_all();

// ---- POPUP controls (fw_menu_popup.cpp) ---------------------------------------

// The head of a POPUP control's data block (a memory handle kept in the
// control's window long 0); the control's own caption data follows.
struct popup_control_record {
  HMENU menu;       // bound menu, 0 none
  int16_t checked;  // checked command id, -1 none
};

// For the POPUP control's procedure: makes the control's block (menu 0,
// checked -1, extra bytes of its own after the head) on creation, and on
// destruction destroys the bound menu and frees the block.
void menu_popup_record_create(HWND control, uint16_t extra);
void menu_popup_record_destroy(HWND control);

// Binds *menu to the dialog's control id. A control that is not a POPUP
// control is replaced by one of the same id, position and size. A menu bound
// before is destroyed. Kind 2 keeps a check mark on command checked. The
// caption becomes the control's text. 0x08C9 when the dialog has no such
// control.
void menu_popup_bind(HWND dialog, int16_t item, int16_t kind, const HMENU *menu,
                     const char *caption, int16_t checked);
// The bound menu (0 none), stored and returned; 0x08C9.
HMENU menu_popup_get_menu(HWND dialog, int16_t item, HMENU *out);
// The checked id (-1 none), stored and returned; 0x08C9.
int16_t menu_popup_get_checked(HWND dialog, int16_t item, int16_t *out);
// Unchecks the previous checked command, checks id unless it is -1; 0x08C9.
void menu_popup_set_checked(HWND dialog, int16_t item, int16_t id);

// WM_GETTEXT / WM_SETTEXT sent to the control: unlike dlg_set_text, the
// control reports the change as a user's change. 0x08C9.
void dlg_send_get_text(HWND dialog, int16_t item, char *buf, int16_t size);
void dlg_send_text(HWND dialog, int16_t item, const char *text);
