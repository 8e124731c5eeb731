// The menu records and the pieces of the menu code that the painting and
// the default window procedure call; not for the system's code.
#pragma once

#include <QPainter>
#include <QRect>

#include <string>
#include <vector>

#include "platform/user_internal.h"

namespace pf {

struct menu_item {
  UINT flags = 0;  // MF_ bits (MF_POPUP, MF_SEPARATOR, MF_CHECKED ...)
  UINT id = 0;     // the command id (0 for separators and popups)
  HMENU sub = 0;   // MF_POPUP items
  std::string text;  // code page 1252
  // A picture the bar draws in place of the text: the maximised MDI
  // child's system-menu box or its restore button (set by the MDI code).
  int glyph = 0;
};

enum { MENU_GLYPH_NONE = 0, MENU_GLYPH_CHILD_SYSMENU = 1, MENU_GLYPH_RESTORE = 2 };

struct menu_rec {
  bool popup = false;  // CreatePopupMenu (or a submenu of a template)
  std::vector<menu_item> items;
};

// The record of a menu handle, or null.
menu_rec *menu_of(HMENU h);

// The class menu a top-level window gets when CreateWindow names none: the
// class's lpszMenuName loaded from the class's instance (0 when none).
HMENU menu_class_menu(const WNDCLASS &wc);

// Draws the bar of a top-level window into its buffer; bar is the bar's
// rectangle in window coordinates. The item the menu loop has selected is
// drawn highlighted.
void menu_bar_draw(QPainter &p, window *w, const QRect &bar);

// The default window procedure's part: clicks on the bar (WM_NCLBUTTONDOWN
// with HTMENU), Alt or F10 alone, Alt+letter (WM_SYSCHAR). True when it
// handled msg (the result in *out).
bool menu_defproc(window *w, UINT msg, WPARAM wp, LPARAM lp, LRESULT *out);
// The virtual key of the last key pressed, 0 after a mouse press (the input
// queue keeps it), so that releasing Alt opens the menu bar only when
// nothing was pressed after it (Ctrl+Alt+arrow and Alt+click are no menu
// keys).
extern int g_last_key_down;

}  // namespace pf
