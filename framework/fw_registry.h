// The window registry: the records of the framework windows found by window
// handle, the list of framework windows in activation order, the palette
// list, the framework parent/child links with their FM_FAMILLE notices,
// activation bookkeeping (the FM_SETMENU walk), the relays that send a
// framework message to a parent, along the ancestors or to the children,
// enabling, showing and hiding, control class codes, the framework globals
// and the framework module's start and stop routines.
//
// Operations that need a window's record raise FW_ERR_NOT_FRAMEWORK (0x0816)
// for a window that is not in fw_window_map.
#pragma once

#include <cstdint>

#include "framework/fw_message.h"
#include "framework/fw_record.h"
#include "platform/win.h"

// ---- Framework globals ------------------------------------------------------------
extern fw_map fw_window_map;       // HWND -> record handle (10 initial entries)
extern mm_handle fw_registry;      // table of HWND, most recently active first
extern mm_handle fw_palette_list;  // table of HWND of open palettes, creation order
extern HWND fw_desktop;            // the desktop frame, 0 before it exists
extern HWND fw_mdi_client;         // its MDI client
extern int16_t fw_document_count;
extern int16_t fw_modeless_count;
extern int16_t fw_modal_depth;
extern int16_t fw_palette_count;
extern HWND fw_menu_dialog;        // dialog active when the menu bar opened, 0 none
extern HWND fw_menu_dialog_focus;  // its focused control then
extern int16_t fw_quiet_change;    // set while the framework itself changes a control

// ---- Records ----------------------------------------------------------------------

// The record handle of hwnd (its map entry becomes the most recently used).
mm_handle fw_get_record(HWND hwnd);
// The record handle, or 0 for a window that is not a framework window.
mm_handle fw_find_record(HWND hwnd);
// 1 when hwnd is in fw_registry, else 0.
int16_t fw_is_registered(HWND hwnd);
int16_t fw_get_kind(HWND hwnd, int16_t *out);
fw_handler fw_get_handler(HWND hwnd);
int32_t fw_get_context(HWND hwnd, int32_t *out);
HWND fw_get_parent(HWND hwnd);
mm_handle fw_get_children(HWND hwnd);

// User data: copies length bytes at offset; 0x0805 (read) / 0x0804 (write)
// when offset + length (as a 16-bit unsigned sum) passes the user data size.
void fw_get_user_data(HWND hwnd, int16_t offset, int16_t length, void *dest);
void fw_set_user_data(HWND hwnd, int16_t offset, int16_t length, const void *src);
// Slots: 0x0865 (read) / 0x0864 (write) when n (unsigned) passes the highest
// slot index.
int32_t fw_get_slot(HWND hwnd, int16_t n, int32_t *out);
void fw_set_slot(HWND hwnd, int16_t n, const int32_t *value);

// ---- Registration and links -----------------------------------------------------

// Called by the window procedures once the system window exists and its
// record is in fw_window_map: enters hwnd at the front of fw_registry,
// makes its children table, attaches it to the parent the creator stored
// (FM_FAMILLE 0 to the parent) and sends FM_CREER; returns the handler's
// result.
int16_t fw_register(HWND hwnd);
// Called on WM_DESTROY: FM_DETRUIRE to the window, detaches it from its
// parent, orphans its children (no message), drops its children table and
// its registry entry. The record and map entry stay (the closer drops them).
void fw_unregister(HWND hwnd);
// Changes the framework parent: FM_FAMILLE 1 to the old parent (and, when
// that leaves the desktop without children, the desktop's activation runs
// again), then FM_FAMILLE 0 to the new parent before hwnd enters its
// children table.
void fw_set_parent(HWND hwnd, HWND parent);

// ---- Activation --------------------------------------------------------------------

// Bookkeeping when hwnd became the active framework window: front of the
// registry and of its parent's children, the FM_SETMENU walk up the parents
// (not for modal or exclusive dialogs), FM_ACTIVER, FM_FAMILLE 2 to the
// parent.
void fw_note_activation(HWND hwnd);
// The first window of the kind in fw_registry order, 0 when none.
HWND fw_find_kind(int16_t kind);
// The active framework window: fw_menu_dialog when set; else the system's
// active window, a palette counting as the desktop and the desktop as its
// active document window when it has one; 0 when that is not a framework
// window.
HWND fw_get_active(int16_t unused, HWND *out);
// Activates a framework window (a document window through its MDI client,
// then the desktop).
void fw_activate(int16_t unused, HWND hwnd);

// ---- Relays ---------------------------------------------------------------------------

// The parent handler's result; 0x0876 when hwnd has no parent.
int16_t fw_send_to_parent(HWND hwnd, fm_message *msg);
// To every window of the chain hwnd .. topmost ancestor: order 1 topmost
// first, order 0 hwnd first. Results are ignored.
void fw_send_along_ancestors(HWND hwnd, fm_message *msg, int16_t order);
// To each child, most recent first, each result taken as 0 or 1; stops at
// the first result equal to stop and returns it. No child: 1 for stop 0, 0
// for stop 1; no child meeting stop: the last child's result. Handlers may
// change the children meanwhile: the walk sees the table as it was.
int16_t fw_send_to_children(HWND hwnd, fm_message *msg, int16_t stop);

// ---- Enabling, showing -----------------------------------------------------------------

// EnableWindow on the desktop and every registered dialog (kind 2), except
// the excepted window; palettes are left alone.
void fw_enable_all(HWND except, int16_t enable);
// Shows (FM_MONTRER) or hides (FM_CACHER) a framework window without
// activating it. A palette shown while the desktop is not active or no
// document is open is only marked shown: it appears with the next
// fw_show_palettes(1).
void fw_show(HWND hwnd, int16_t show);
// 0 when hwnd is kept hidden by fw_show, else 1.
int16_t fw_is_shown(HWND hwnd);
// Shows (on top, not activated) or hides every palette not kept hidden.
void fw_show_palettes(int16_t show);
// Palette list bookkeeping (the dialog procedure enters and removes palettes).
void fw_palette_add(HWND hwnd);
void fw_palette_remove(HWND hwnd);
// 1 when hwnd is in fw_palette_list.
int16_t fw_is_palette(HWND hwnd);

// Class code from the first four characters of the class name: 1 Button,
// 2 Edit, 3 ListBox, 4 Static, -1 PALETTE, -2 SURFACE, -3 DESSIN, -4 POPUP,
// -5 CASIER, 0 other.
int16_t fw_control_class(HWND control);

// ---- Module -----------------------------------------------------------------------------

// Module-table entry 7: the registry, the shell's start (fw_init), the three
// shared cursors, the wait cursor made current; the graphics call points
// filled.
void fw_module_init();
// The shell's stop (fw_term), then the registry destroyed.
void fw_module_term();

// The shell's start and stop (maps, palette list, and what the shell adds).
void fw_init();
void fw_term();
