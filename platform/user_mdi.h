// USER: the multiple-document interface: the "mdiclient" class that holds
// the document windows of a frame, the frame's and the children's default
// procedures, and the keyboard interface (Ctrl+F4, Ctrl+F6).
//
// Message parameters follow Windows 3.x: WM_MDIACTIVATE to the client has
// the child in wParam; to a child it has TRUE (gaining) or FALSE (losing) in
// wParam and MAKELONG(gaining, losing) in lParam. WM_MDIGETACTIVE answers
// MAKELONG(active child, 1 when it is maximised). WM_MDISETMENU has
// MAKELONG(frame menu, window menu) in lParam (0 keeps each) and answers
// the previous frame menu. While the active child is maximised, as in
// Windows 3.1: its system-menu popup is item 0 of the frame's menu bar
// (drawn as the child's system-menu box), its restore button is the bar's
// last item (an MF_HELP command SC_RESTORE at the right end), and the
// frame's title reads "Frame - [Child]" (GetWindowText of the frame gives
// that text; a WM_SETTEXT to the frame meanwhile changes its own part).
#pragma once

#include "platform/user.h"

// The creation data of an "mdiclient" window (CreateWindow's last argument).
struct CLIENTCREATESTRUCT {
  HMENU hWindowMenu;  // popup that receives the window list (0: none)
  UINT idFirstChild;  // id of the first child; the window-list commands
};

// WM_MDICREATE's lParam; the child's CREATESTRUCT.lpCreateParams points to it.
struct MDICREATESTRUCT {
  LPCSTR szClass;
  LPCSTR szTitle;
  HANDLE hOwner;  // the instance
  int x;          // CW_USEDEFAULT: cascaded
  int y;
  int cx;  // CW_USEDEFAULT: a default size
  int cy;
  DWORD style;
  LPARAM lParam;
};

#define MDITILE_VERTICAL 0x0000
#define MDITILE_HORIZONTAL 0x0001

// The default procedure of a frame window: WM_COMMAND of a window-list id
// activates that child; system commands of the maximised child's menu go to
// it; WM_SIZE fits the client to the frame's client area; WM_SETFOCUS
// passes the focus to the client (and so to the active child);
// WM_NCACTIVATE repaints the active child's caption. Everything else goes
// to DefWindowProc. client may be 0.
LRESULT DefFrameProc(HWND frame, HWND client, UINT msg, WPARAM wp, LPARAM lp);
// The default procedure of an MDI child: WM_CHILDACTIVATE, WM_SETFOCUS
// activate it within its client; WM_SYSCOMMAND SC_MAXIMIZE, SC_RESTORE,
// SC_MINIMIZE, SC_NEXTWINDOW, SC_PREVWINDOW and SC_CLOSE act as MDI does;
// WM_CLOSE destroys it through WM_MDIDESTROY. Else DefWindowProc.
LRESULT DefMDIChildProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
// Ctrl+F4 (close) and Ctrl+F6 / Ctrl+Shift+F6 (next / previous child) as
// WM_SYSCOMMAND to the active child; TRUE when msg was one of them.
BOOL TranslateMDISysAccel(HWND client, const MSG *msg);

namespace pf {
// Registers the "mdiclient" class (once; run at start-up below).
bool register_mdi_class();
inline const bool mdi_class_registered = register_mdi_class();
}  // namespace pf
