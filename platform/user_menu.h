// USER: menus (menu bars, popup menus, the modal menu loop of the bar and of
// TrackPopupMenu) and accelerator tables.
//
// Menus are 16-bit handles of their own table. A menu resource (RT_MENU) is
// the Windows 3.x binary template: two header words, then the items, each a
// flags word, an id word (not for MF_POPUP items) and a NUL-terminated text
// in code page 1252, a popup's own items following it, MF_END on the last
// item of each level. An accelerator resource (RT_ACCELERATOR) is a list of
// 5-byte entries: flags byte (0x80 on the last), key word, command word.
#pragma once

#include "platform/user.h"

typedef HANDLE HACCEL;

// Item flags (InsertMenu, ModifyMenu, GetMenuState ...).
#define MF_INSERT 0x0000
#define MF_CHANGE 0x0080
#define MF_APPEND 0x0100
#define MF_DELETE 0x0200
#define MF_REMOVE 0x1000
#define MF_BYCOMMAND 0x0000
#define MF_BYPOSITION 0x0400
#define MF_SEPARATOR 0x0800
#define MF_ENABLED 0x0000
#define MF_GRAYED 0x0001
#define MF_DISABLED 0x0002
#define MF_UNCHECKED 0x0000
#define MF_CHECKED 0x0008
#define MF_STRING 0x0000
#define MF_BITMAP 0x0004
#define MF_OWNERDRAW 0x0100
#define MF_POPUP 0x0010
#define MF_MENUBARBREAK 0x0020
#define MF_MENUBREAK 0x0040
#define MF_UNHILITE 0x0000
#define MF_HILITE 0x0080
#define MF_SYSMENU 0x2000
#define MF_HELP 0x4000
#define MF_MOUSESELECT 0x8000
#define MF_END 0x0080

// TrackPopupMenu flags.
#define TPM_LEFTBUTTON 0x0000
#define TPM_RIGHTBUTTON 0x0002
#define TPM_LEFTALIGN 0x0000
#define TPM_CENTERALIGN 0x0004
#define TPM_RIGHTALIGN 0x0008

// Accelerator flags.
#define FVIRTKEY 0x01
#define FNOINVERT 0x02
#define FSHIFT 0x04
#define FCONTROL 0x08
#define FALT 0x10

// ---- Menus -------------------------------------------------------------------

// An empty menu bar / popup menu; 0 when the table is full.
HMENU CreateMenu();
HMENU CreatePopupMenu();
// Loads a MENU resource (by MAKEINTRESOURCE id or name) of the instance;
// 0 when there is none or its template is malformed.
HMENU LoadMenu(HINSTANCE inst, LPCSTR name);
// Builds a menu from a template in memory (the layout above).
HMENU LoadMenuIndirect(const void *tmpl);
// Destroys the menu and every submenu it holds. FALSE for a bad handle.
BOOL DestroyMenu(HMENU menu);
BOOL IsMenu(HMENU menu);

// Inserts an item before the item at (MF_BYPOSITION) or with the command
// (MF_BYCOMMAND, searched depth first through submenus) `where`; position
// -1 or beyond the end appends. With MF_POPUP, id is the submenu handle;
// with MF_SEPARATOR the text is ignored. FALSE when the place is not found.
BOOL InsertMenu(HMENU menu, UINT where, UINT flags, UINT id, LPCSTR text);
BOOL AppendMenu(HMENU menu, UINT flags, UINT id, LPCSTR text);
// Replaces an item wholly by the one flags, id and text describe (no bits
// are kept: callers pass the check and grey bits they want). A submenu the
// item held is not destroyed: it stays valid for whoever still holds it.
BOOL ModifyMenu(HMENU menu, UINT where, UINT flags, UINT id, LPCSTR text);
// Deletes an item; DeleteMenu also destroys the submenu of a popup item,
// RemoveMenu keeps it alive.
BOOL DeleteMenu(HMENU menu, UINT where, UINT flags);
BOOL RemoveMenu(HMENU menu, UINT where, UINT flags);
// Set the check mark (MF_CHECKED/MF_UNCHECKED) or the grey state
// (MF_ENABLED, MF_GRAYED, MF_DISABLED); they return the previous state of
// those bits, or -1 when the item is not found.
int CheckMenuItem(HMENU menu, UINT where, UINT flags);
int EnableMenuItem(HMENU menu, UINT where, UINT flags);
// The item's flags (MF_CHECKED, MF_GRAYED, MF_DISABLED, MF_SEPARATOR,
// MF_POPUP, MF_MENUBREAK ...); for a popup item the high byte holds its
// submenu's item count. (UINT)-1 when not found.
UINT GetMenuState(HMENU menu, UINT where, UINT flags);
// The number of items; -1 for a bad handle.
int GetMenuItemCount(HMENU menu);
// The command id of the item at a position; (UINT)-1 for a popup item or a
// bad position; 0 for a separator.
UINT GetMenuItemID(HMENU menu, int pos);
// The submenu of the popup item at pos, else 0.
HMENU GetSubMenu(HMENU menu, int pos);
// Copies the item's text (at most size - 1 bytes, NUL-terminated);
// returns the bytes copied, 0 when not found.
int GetMenuString(HMENU menu, UINT where, LPSTR buf, int size, UINT flags);
// Redraws the menu bar of a top-level window.
BOOL DrawMenuBar(HWND hwnd);

// Opens the popup menu at screen (x, y) and runs the modal menu loop until
// the user chooses a command (posted to owner as WM_COMMAND, id in wParam,
// lParam 0) or cancels. WM_INITMENUPOPUP and WM_MENUSELECT go to owner as
// for the bar. FALSE for a bad menu or owner.
BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int reserved, HWND owner, const RECT *r);

// ---- Accelerators --------------------------------------------------------------

// Loads an ACCELERATORS resource; 0 when there is none.
HACCEL LoadAccelerators(HINSTANCE inst, LPCSTR name);
BOOL DestroyAcceleratorTable(HACCEL accel);
// When msg is a key (WM_KEYDOWN/WM_SYSKEYDOWN for FVIRTKEY entries, WM_CHAR/
// WM_SYSCHAR for character entries) matching an entry with the current
// Shift, Ctrl and Alt state, sends WM_COMMAND (id, MAKELONG(0, 1)) to hwnd
// (WM_INITMENU first when the command is in the window's menu bar, and
// nothing when that item is greyed) and returns TRUE.
int TranslateAccelerator(HWND hwnd, HACCEL accel, const MSG *msg);
