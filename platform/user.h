// USER: windows and window classes, the message queue, painting, scroll
// bars, timers, capture, focus and activation, system metrics and colours,
// message boxes and beeps, cursors and icons.
//
// The names and numbers are those of Windows 3.x. Message parameters and
// window slots that hold pointers are pointer-sized (GetWindowLongPtr); the
// 4 extra bytes the system declares in its classes hold 32-bit values.
// Handles are 16-bit ids; window ids 1 (HWND_BOTTOM) and 0xFFFE/0xFFFF
// (HWND_NOTOPMOST/HWND_TOPMOST) never name a window.
#pragma once

#include "platform/kernel.h"
#include "platform/win.h"

typedef HANDLE HDC;      // a GDI device context (the same typedef as gdi.h)
typedef DWORD COLORREF;  // 0x00BBGGRR
typedef intptr_t LONG_PTR;

struct POINT {
  LONG x;
  LONG y;
};

struct RECT {
  LONG left;
  LONG top;
  LONG right;   // exclusive
  LONG bottom;  // exclusive
};

struct MSG {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD time;  // the platform clock in milliseconds when it was queued
  POINT pt;    // the cursor position (screen) when it was queued
};

struct CREATESTRUCT {
  LPVOID lpCreateParams;  // the last argument of CreateWindow (pointer-sized)
  HINSTANCE hInstance;
  HMENU hMenu;  // the child id for a child window
  HWND hwndParent;
  int cy;
  int cx;
  int y;
  int x;
  LONG style;
  LPCSTR lpszName;
  LPCSTR lpszClass;
  DWORD dwExStyle;
};

struct PAINTSTRUCT {
  HDC hdc;
  BOOL fErase;   // TRUE when the background still needs erasing
  RECT rcPaint;  // the bounding rectangle of the update region (client)
  BOOL fRestore;
  BOOL fIncUpdate;
  BYTE rgbReserved[16];
};

typedef void (*TIMERPROC)(HWND, UINT, UINT, DWORD);
typedef BOOL (*WNDENUMPROC)(HWND, LPARAM);

// ---- Window styles -------------------------------------------------------
#define WS_OVERLAPPED 0x00000000L
#define WS_POPUP 0x80000000L
#define WS_CHILD 0x40000000L
#define WS_MINIMIZE 0x20000000L
#define WS_VISIBLE 0x10000000L
#define WS_DISABLED 0x08000000L
#define WS_CLIPSIBLINGS 0x04000000L
#define WS_CLIPCHILDREN 0x02000000L
#define WS_MAXIMIZE 0x01000000L
#define WS_CAPTION 0x00C00000L
#define WS_BORDER 0x00800000L
#define WS_DLGFRAME 0x00400000L
#define WS_VSCROLL 0x00200000L
#define WS_HSCROLL 0x00100000L
#define WS_SYSMENU 0x00080000L
#define WS_THICKFRAME 0x00040000L
#define WS_GROUP 0x00020000L
#define WS_TABSTOP 0x00010000L
#define WS_MINIMIZEBOX 0x00020000L
#define WS_MAXIMIZEBOX 0x00010000L
#define WS_ICONIC WS_MINIMIZE
#define WS_SIZEBOX WS_THICKFRAME
#define WS_OVERLAPPEDWINDOW \
  (WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX)
#define WS_POPUPWINDOW (WS_POPUP | WS_BORDER | WS_SYSMENU)
#define WS_CHILDWINDOW WS_CHILD
// A top-level window that never takes the activation from the user: a
// click on it does not activate it, showing it does not either, and on the
// real display it never takes the keyboard focus (a tool palette).
#define WS_EX_NOACTIVATE 0x08000000L

#define CW_USEDEFAULT ((int)0x80000000)

// ---- Messages ------------------------------------------------------------
#define WM_NULL 0x0000
#define WM_CREATE 0x0001
#define WM_DESTROY 0x0002
#define WM_MOVE 0x0003
#define WM_SIZE 0x0005
#define WM_ACTIVATE 0x0006
#define WM_SETFOCUS 0x0007
#define WM_KILLFOCUS 0x0008
#define WM_ENABLE 0x000A
#define WM_SETREDRAW 0x000B
#define WM_SETTEXT 0x000C
#define WM_GETTEXT 0x000D
#define WM_GETTEXTLENGTH 0x000E
#define WM_PAINT 0x000F
#define WM_CLOSE 0x0010
#define WM_QUERYENDSESSION 0x0011
#define WM_QUIT 0x0012
#define WM_ERASEBKGND 0x0014
#define WM_SYSCOLORCHANGE 0x0015
#define WM_ENDSESSION 0x0016
#define WM_SHOWWINDOW 0x0018
#define WM_ACTIVATEAPP 0x001C
#define WM_CANCELMODE 0x001F
#define WM_SETCURSOR 0x0020
#define WM_MOUSEACTIVATE 0x0021
#define WM_CHILDACTIVATE 0x0022
#define WM_GETMINMAXINFO 0x0024
#define WM_NEXTDLGCTL 0x0028
#define WM_DRAWITEM 0x002B
#define WM_MEASUREITEM 0x002C
#define WM_SETFONT 0x0030
#define WM_GETFONT 0x0031
#define WM_WINDOWPOSCHANGING 0x0046
#define WM_WINDOWPOSCHANGED 0x0047
#define WM_NCCREATE 0x0081
#define WM_NCDESTROY 0x0082
#define WM_NCCALCSIZE 0x0083
#define WM_NCHITTEST 0x0084
#define WM_NCPAINT 0x0085
#define WM_NCACTIVATE 0x0086
#define WM_GETDLGCODE 0x0087
#define WM_NCMOUSEMOVE 0x00A0
#define WM_NCLBUTTONDOWN 0x00A1
#define WM_NCLBUTTONUP 0x00A2
#define WM_NCLBUTTONDBLCLK 0x00A3
#define WM_NCRBUTTONDOWN 0x00A4
#define WM_NCRBUTTONUP 0x00A5
#define WM_NCRBUTTONDBLCLK 0x00A6
#define WM_KEYFIRST 0x0100
#define WM_KEYDOWN 0x0100
#define WM_KEYUP 0x0101
#define WM_CHAR 0x0102
#define WM_DEADCHAR 0x0103
#define WM_SYSKEYDOWN 0x0104
#define WM_SYSKEYUP 0x0105
#define WM_SYSCHAR 0x0106
#define WM_KEYLAST 0x0108
#define WM_INITDIALOG 0x0110
#define WM_COMMAND 0x0111
#define WM_SYSCOMMAND 0x0112
#define WM_TIMER 0x0113
#define WM_HSCROLL 0x0114
#define WM_VSCROLL 0x0115
#define WM_INITMENU 0x0116
#define WM_INITMENUPOPUP 0x0117
#define WM_MENUSELECT 0x011F
#define WM_MENUCHAR 0x0120
#define WM_ENTERIDLE 0x0121
#define WM_MOUSEFIRST 0x0200
#define WM_MOUSEMOVE 0x0200
#define WM_LBUTTONDOWN 0x0201
#define WM_LBUTTONUP 0x0202
#define WM_LBUTTONDBLCLK 0x0203
#define WM_RBUTTONDOWN 0x0204
#define WM_RBUTTONUP 0x0205
#define WM_RBUTTONDBLCLK 0x0206
#define WM_MBUTTONDOWN 0x0207
#define WM_MBUTTONUP 0x0208
#define WM_MBUTTONDBLCLK 0x0209
#define WM_MOUSELAST 0x0209
#define WM_PARENTNOTIFY 0x0210
#define WM_MDICREATE 0x0220
#define WM_MDIDESTROY 0x0221
#define WM_MDIACTIVATE 0x0222
#define WM_MDIRESTORE 0x0223
#define WM_MDINEXT 0x0224
#define WM_MDIMAXIMIZE 0x0225
#define WM_MDITILE 0x0226
#define WM_MDICASCADE 0x0227
#define WM_MDIICONARRANGE 0x0228
#define WM_MDIGETACTIVE 0x0229
#define WM_MDISETMENU 0x0230
#define WM_CUT 0x0300
#define WM_COPY 0x0301
#define WM_PASTE 0x0302
#define WM_CLEAR 0x0303
#define WM_UNDO 0x0304
#define WM_USER 0x0400

// WM_ACTIVATE codes, WM_SIZE kinds, WM_MOUSEACTIVATE answers.
#define WA_INACTIVE 0
#define WA_ACTIVE 1
#define WA_CLICKACTIVE 2
#define SIZE_RESTORED 0
#define SIZE_MINIMIZED 1
#define SIZE_MAXIMIZED 2
#define MA_ACTIVATE 1
#define MA_ACTIVATEANDEAT 2
#define MA_NOACTIVATE 3
#define MA_NOACTIVATEANDEAT 4

// WM_NCHITTEST results.
#define HTERROR (-2)
#define HTTRANSPARENT (-1)
#define HTNOWHERE 0
#define HTCLIENT 1
#define HTCAPTION 2
#define HTSYSMENU 3
#define HTSIZE 4
#define HTMENU 5
#define HTHSCROLL 6
#define HTVSCROLL 7
#define HTMINBUTTON 8
#define HTMAXBUTTON 9
#define HTLEFT 10
#define HTRIGHT 11
#define HTTOP 12
#define HTTOPLEFT 13
#define HTTOPRIGHT 14
#define HTBOTTOM 15
#define HTBOTTOMLEFT 16
#define HTBOTTOMRIGHT 17
#define HTBORDER 18

// WM_SYSCOMMAND commands.
#define SC_SIZE 0xF000
#define SC_MOVE 0xF010
#define SC_MINIMIZE 0xF020
#define SC_MAXIMIZE 0xF030
#define SC_NEXTWINDOW 0xF040
#define SC_PREVWINDOW 0xF050
#define SC_CLOSE 0xF060
#define SC_RESTORE 0xF120

// Mouse-message key flags (wParam).
#define MK_LBUTTON 0x0001
#define MK_RBUTTON 0x0002
#define MK_SHIFT 0x0004
#define MK_CONTROL 0x0008
#define MK_MBUTTON 0x0010

// ---- Virtual keys ----------------------------------------------------------
#define VK_LBUTTON 0x01
#define VK_RBUTTON 0x02
#define VK_CANCEL 0x03
#define VK_MBUTTON 0x04
#define VK_BACK 0x08
#define VK_TAB 0x09
#define VK_CLEAR 0x0C
#define VK_RETURN 0x0D
#define VK_SHIFT 0x10
#define VK_CONTROL 0x11
#define VK_MENU 0x12
#define VK_PAUSE 0x13
#define VK_CAPITAL 0x14
#define VK_ESCAPE 0x1B
#define VK_SPACE 0x20
#define VK_PRIOR 0x21
#define VK_NEXT 0x22
#define VK_END 0x23
#define VK_HOME 0x24
#define VK_LEFT 0x25
#define VK_UP 0x26
#define VK_RIGHT 0x27
#define VK_DOWN 0x28
#define VK_SELECT 0x29
#define VK_PRINT 0x2A
#define VK_EXECUTE 0x2B
#define VK_SNAPSHOT 0x2C
#define VK_INSERT 0x2D
#define VK_DELETE 0x2E
#define VK_HELP 0x2F
// '0'..'9' and 'A'..'Z' are their ASCII codes.
#define VK_NUMPAD0 0x60
#define VK_MULTIPLY 0x6A
#define VK_ADD 0x6B
#define VK_SEPARATOR 0x6C
#define VK_SUBTRACT 0x6D
#define VK_DECIMAL 0x6E
#define VK_DIVIDE 0x6F
#define VK_F1 0x70
#define VK_F2 0x71
#define VK_F3 0x72
#define VK_F4 0x73
#define VK_F5 0x74
#define VK_F6 0x75
#define VK_F7 0x76
#define VK_F8 0x77
#define VK_F9 0x78
#define VK_F10 0x79
#define VK_F11 0x7A
#define VK_F12 0x7B
#define VK_NUMLOCK 0x90
#define VK_SCROLL 0x91
#define VK_OEM_1 0xBA       // ;:
#define VK_OEM_PLUS 0xBB    // =+
#define VK_OEM_COMMA 0xBC   // ,<
#define VK_OEM_MINUS 0xBD   // -_
#define VK_OEM_PERIOD 0xBE  // .>
#define VK_OEM_2 0xBF       // /?
#define VK_OEM_3 0xC0       // `~
#define VK_OEM_4 0xDB       // [{
#define VK_OEM_5 0xDC       // \|
#define VK_OEM_6 0xDD       // ]}
#define VK_OEM_7 0xDE       // '"

// ---- ShowWindow, SetWindowPos, GetWindow, GetWindowLong ------------------
#ifndef SW_SHOWNOACTIVATE
#define SW_NORMAL 1
#define SW_MAXIMIZE 3
#define SW_SHOWNOACTIVATE 4
#define SW_SHOWMINNOACTIVE 7
#endif

#define SWP_NOSIZE 0x0001
#define SWP_NOMOVE 0x0002
#define SWP_NOZORDER 0x0004
#define SWP_NOREDRAW 0x0008
#define SWP_NOACTIVATE 0x0010
#define SWP_FRAMECHANGED 0x0020
#define SWP_DRAWFRAME SWP_FRAMECHANGED
#define SWP_SHOWWINDOW 0x0040
#define SWP_HIDEWINDOW 0x0080
#define SWP_NOCOPYBITS 0x0100
#define SWP_NOOWNERZORDER 0x0200

#define HWND_TOP ((HWND)0)
#define HWND_BOTTOM ((HWND)1)
#define HWND_TOPMOST ((HWND)0xFFFF)
#define HWND_NOTOPMOST ((HWND)0xFFFE)

#define GW_HWNDFIRST 0
#define GW_HWNDLAST 1
#define GW_HWNDNEXT 2
#define GW_HWNDPREV 3
#define GW_OWNER 4
#define GW_CHILD 5

#define GWL_WNDPROC (-4)
#define GWL_HINSTANCE (-6)
#define GWL_HWNDPARENT (-8)
#define GWL_STYLE (-16)
#define GWL_EXSTYLE (-20)
#define GWL_USERDATA (-21)
#define GWL_ID (-12)
#define GCL_MENUNAME (-8)
#define GCL_HBRBACKGROUND (-10)
#define GCL_HCURSOR (-12)
#define GCL_HICON (-14)
#define GCL_WNDPROC (-24)
#define GCL_STYLE (-26)

// ---- Queue ---------------------------------------------------------------
#define PM_NOREMOVE 0x0000
#define PM_REMOVE 0x0001
#define PM_NOYIELD 0x0002

// ---- Scroll bars -----------------------------------------------------------
#define SB_HORZ 0
#define SB_VERT 1
#define SB_CTL 2
#define SB_BOTH 3
#define SB_LINEUP 0
#define SB_LINELEFT 0
#define SB_LINEDOWN 1
#define SB_LINERIGHT 1
#define SB_PAGEUP 2
#define SB_PAGELEFT 2
#define SB_PAGEDOWN 3
#define SB_PAGERIGHT 3
#define SB_THUMBPOSITION 4
#define SB_THUMBTRACK 5
#define SB_TOP 6
#define SB_LEFT 6
#define SB_BOTTOM 7
#define SB_RIGHT 7
#define SB_ENDSCROLL 8

// ---- System metrics --------------------------------------------------------
// GetSystemMetrics answers fixed values (the Windows 3.1 VGA figures) except
// the screen size, which is the real screen's in a normal run and 1024 x 768
// in test mode:
//   SM_CXVSCROLL/SM_CYHSCROLL/SM_CYVSCROLL/SM_CXHSCROLL 17, thumbs 17,
//   SM_CYCAPTION 20 (the caption bar of a WS_CAPTION window, in its window
//   rectangle), SM_CXBORDER/SM_CYBORDER 1, SM_CXDLGFRAME/SM_CYDLGFRAME 4,
//   SM_CXFRAME/SM_CYFRAME 4, SM_CXICON/SM_CYICON/SM_CXCURSOR/SM_CYCURSOR 32,
//   SM_CYMENU 18, SM_CXSIZE/SM_CYSIZE 18, SM_CXMIN 100, SM_CYMIN 28,
//   SM_CXDOUBLECLK/SM_CYDOUBLECLK 4 (the double-click square),
//   SM_CXICONSPACING/SM_CYICONSPACING 64, SM_MOUSEPRESENT 1.
// The non-client area of a window is built from them: a WS_THICKFRAME window
// has a frame of SM_CXFRAME, else a window with WS_DLGFRAME but not WS_BORDER
// one of SM_CXDLGFRAME, else a WS_BORDER (or WS_CAPTION) window one of
// SM_CXBORDER, and a top-level window at least that; inside the frame
// come the caption (SM_CYCAPTION, WS_CAPTION windows), the menu bar
// (SM_CYMENU, top-level windows with a menu), and the scroll bars.
#define SM_CXSCREEN 0
#define SM_CYSCREEN 1
#define SM_CXVSCROLL 2
#define SM_CYHSCROLL 3
#define SM_CYCAPTION 4
#define SM_CXBORDER 5
#define SM_CYBORDER 6
#define SM_CXDLGFRAME 7
#define SM_CYDLGFRAME 8
#define SM_CYVTHUMB 9
#define SM_CXHTHUMB 10
#define SM_CXICON 11
#define SM_CYICON 12
#define SM_CXCURSOR 13
#define SM_CYCURSOR 14
#define SM_CYMENU 15
#define SM_CXFULLSCREEN 16
#define SM_CYFULLSCREEN 17
#define SM_CYKANJIWINDOW 18
#define SM_MOUSEPRESENT 19
#define SM_CYVSCROLL 20
#define SM_CXHSCROLL 21
#define SM_DEBUG 22
#define SM_SWAPBUTTON 23
#define SM_CXMIN 28
#define SM_CYMIN 29
#define SM_CXSIZE 30
#define SM_CYSIZE 31
#define SM_CXFRAME 32
#define SM_CYFRAME 33
#define SM_CXMINTRACK 34
#define SM_CYMINTRACK 35
#define SM_CXDOUBLECLK 36
#define SM_CYDOUBLECLK 37
#define SM_CXICONSPACING 38
#define SM_CYICONSPACING 39
#define SM_MENUDROPALIGNMENT 40
#define SM_PENWINDOWS 41
#define SM_DBCSENABLED 42
#define SM_CMETRICS 43

// Class styles.
#define CS_VREDRAW 0x0001
#define CS_HREDRAW 0x0002
#define CS_DBLCLKS 0x0008
#define CS_OWNDC 0x0020
#define CS_CLASSDC 0x0040
#define CS_PARENTDC 0x0080
#define CS_SAVEBITS 0x0800

// System colours used as class backgrounds (COLOR_WINDOW + 1).
#define COLOR_SCROLLBAR 0
#define COLOR_BACKGROUND 1
#define COLOR_ACTIVECAPTION 2
#define COLOR_INACTIVECAPTION 3
#define COLOR_MENU 4
#define COLOR_WINDOW 5
#define COLOR_WINDOWFRAME 6
#define COLOR_MENUTEXT 7
#define COLOR_WINDOWTEXT 8
#define COLOR_CAPTIONTEXT 9
#define COLOR_ACTIVEBORDER 10
#define COLOR_INACTIVEBORDER 11
#define COLOR_APPWORKSPACE 12
#define COLOR_HIGHLIGHT 13
#define COLOR_HIGHLIGHTTEXT 14
#define COLOR_BTNFACE 15
#define COLOR_BTNSHADOW 16
#define COLOR_GRAYTEXT 17
#define COLOR_BTNTEXT 18
#define COLOR_INACTIVECAPTIONTEXT 19
#define COLOR_BTNHIGHLIGHT 20
#define COLOR_ENDCOLORS COLOR_BTNHIGHLIGHT

struct WNDCLASS {
  UINT style;
  WNDPROC lpfnWndProc;
  int cbClsExtra;
  int cbWndExtra;
  HINSTANCE hInstance;
  HICON hIcon;
  HCURSOR hCursor;
  HBRUSH hbrBackground;  // a brush handle, or a system colour + 1
  LPCSTR lpszMenuName;   // name or MAKEINTRESOURCE id
  LPCSTR lpszClassName;
};

// Registers a class; returns its atom, 0 when a class of that name (compared
// without case) exists already or the record is unusable.
ATOM RegisterClass(const WNDCLASS *wc);
BOOL UnregisterClass(LPCSTR name, HINSTANCE inst);
// Copies the registered record of a class; FALSE when there is none. The
// name fields of the copy point into the class table.
BOOL GetClassInfo(HINSTANCE inst, LPCSTR name, WNDCLASS *out);
// Removes every class the program registered (tests and the end of a run);
// the built-in classes stay.
void pf_classes_reset();

// Message boxes.
#define MB_OK 0x0000
#define MB_OKCANCEL 0x0001
#define MB_ABORTRETRYIGNORE 0x0002
#define MB_YESNOCANCEL 0x0003
#define MB_YESNO 0x0004
#define MB_RETRYCANCEL 0x0005
#define MB_TYPEMASK 0x000F
#define MB_ICONHAND 0x0010
#define MB_ICONSTOP MB_ICONHAND
#define MB_ICONQUESTION 0x0020
#define MB_ICONEXCLAMATION 0x0030
#define MB_ICONASTERISK 0x0040
#define MB_ICONINFORMATION MB_ICONASTERISK
#define MB_ICONMASK 0x00F0
#define MB_DEFBUTTON1 0x0000
#define MB_DEFBUTTON2 0x0100
#define MB_DEFBUTTON3 0x0200
#define MB_DEFMASK 0x0F00
#define MB_APPLMODAL 0x0000
#define MB_SYSTEMMODAL 0x1000
#define MB_TASKMODAL 0x2000

#define IDOK 1
#define IDCANCEL 2
#define IDABORT 3
#define IDRETRY 4
#define IDIGNORE 5
#define IDYES 6
#define IDNO 7

// Shows a modal box with the text and caption (code page 1252; a null
// caption shows "Error", as Windows does) and returns the button pressed.
int MessageBox(HWND owner, LPCSTR text, LPCSTR caption, UINT style);
void MessageBeep(UINT type);

// System cursors and icons (LoadCursor and LoadIcon with a null instance).
#define IDC_ARROW MAKEINTRESOURCE(32512)
#define IDC_IBEAM MAKEINTRESOURCE(32513)
#define IDC_WAIT MAKEINTRESOURCE(32514)
#define IDC_CROSS MAKEINTRESOURCE(32515)
#define IDC_UPARROW MAKEINTRESOURCE(32516)
#define IDC_SIZE MAKEINTRESOURCE(32640)
#define IDC_ICON MAKEINTRESOURCE(32641)
#define IDC_SIZENWSE MAKEINTRESOURCE(32642)
#define IDC_SIZENESW MAKEINTRESOURCE(32643)
#define IDC_SIZEWE MAKEINTRESOURCE(32644)
#define IDC_SIZENS MAKEINTRESOURCE(32645)
#define IDI_APPLICATION MAKEINTRESOURCE(32512)

// Returns the cursor (icon) handle for a system id (null instance) or for a
// CURSOR (ICON) resource of the program (RT_CURSOR / RT_ICON in the layout
// the resource compiler writes); 0 when there is none or it is malformed. The same
// cursor is returned for the same name: loading shares it.
HCURSOR LoadCursor(HINSTANCE inst, LPCSTR name);
HICON LoadIcon(HINSTANCE inst, LPCSTR name);

// Inverts the pixels of the rectangle (logical, right and bottom
// exclusive). DrawFocusRect inverts a dotted frame one pixel wide (every
// other pixel, from the top-left corner), so that drawing it again takes it
// away. FALSE for a bad DC or one without pixels (a metafile).
BOOL InvertRect(HDC dc, const RECT *r);
BOOL DrawFocusRect(HDC dc, const RECT *r);

// Draws a cursor or icon (either kind of handle) unscaled with its top-left
// corner at the logical point (x, y) of the DC, its transparent pixels
// leaving the DC's pixels alone. FALSE for a bad handle or DC.
BOOL DrawIcon(HDC dc, int x, int y, HICON icon);

// Sets the shape shown over the windows; returns the previous cursor. 0
// hides the pointer.
HCURSOR SetCursor(HCURSOR cursor);
// The cursor position in screen coordinates (a virtual pointer in test
// mode, which the harness's injected moves also set).
BOOL GetCursorPos(POINT *pt);
// Moves the pointer; the window under it gets a WM_MOUSEMOVE.
BOOL SetCursorPos(int x, int y);

// ---- Window classes and windows --------------------------------------------

// Creates a window of a registered class. A child (WS_CHILD) needs a parent
// and takes menu as its id; a top-level window takes parent as its owner and
// menu as its menu (0: the class menu). WM_NCCREATE and WM_CREATE carry a
// CREATESTRUCT whose lpCreateParams is param; WM_SIZE and WM_MOVE follow;
// WS_VISIBLE shows it. Returns 0 when the class is unknown, the parent is
// not a window, or WM_NCCREATE answers 0 or WM_CREATE answers -1.
// CW_USEDEFAULT in x (or in cx) gives a default position (size) for a
// top-level window.
HWND CreateWindow(LPCSTR class_name, LPCSTR title, DWORD style, int x, int y, int cx, int cy,
                  HWND parent, HMENU menu, HINSTANCE inst, LPVOID param);
HWND CreateWindowEx(DWORD ex_style, LPCSTR class_name, LPCSTR title, DWORD style, int x, int y,
                    int cx, int cy, HWND parent, HMENU menu, HINSTANCE inst, LPVOID param);
// Destroys the window, its owned windows (first) and its children: WM_DESTROY
// goes to the window and then to its children, each before its own children,
// in creation order; WM_NCDESTROY then goes bottom-up. Activation, focus and
// capture leave the destroyed windows first.
BOOL DestroyWindow(HWND hwnd);
BOOL IsWindow(HWND hwnd);
// The window procedure's default processing.
LRESULT DefWindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
// Calls proc (a window procedure saved when subclassing).
LRESULT CallWindowProc(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);

// Window words: GWL_STYLE, GWL_ID, GWL_EXSTYLE, GWL_HINSTANCE and
// nonnegative offsets into the class's extra bytes (a 32-bit value at offset
// k..k+3). Pointers (GWL_WNDPROC, GWL_HWNDPARENT, GWL_USERDATA, or a
// pointer kept in the extra bytes) go through the Ptr forms: a pointer slot
// at offset k is pointer-sized and separate from the 32-bit bytes, so both
// can be used at offset 0. Set returns the previous value; a bad offset
// returns 0 and changes nothing. Setting GWL_STYLE does not redraw.
LONG GetWindowLong(HWND hwnd, int index);
LONG SetWindowLong(HWND hwnd, int index, LONG value);
LONG_PTR GetWindowLongPtr(HWND hwnd, int index);
LONG_PTR SetWindowLongPtr(HWND hwnd, int index, LONG_PTR value);
WORD GetWindowWord(HWND hwnd, int index);
WORD SetWindowWord(HWND hwnd, int index, WORD value);
// Class words: GCL_HBRBACKGROUND, GCL_HCURSOR, GCL_HICON, GCL_STYLE (the
// class record of the window).
LONG GetClassLong(HWND hwnd, int index);
// Copies the class name (at most size - 1 characters and a NUL); returns its
// length. The built-in classes are "Button", "Edit", "ListBox", "Static",
// "ComboBox", "ScrollBar" and "mdiclient".
int GetClassName(HWND hwnd, LPSTR buf, int size);

// Window text (code page 1252), through WM_SETTEXT / WM_GETTEXT.
BOOL SetWindowText(HWND hwnd, LPCSTR text);
int GetWindowText(HWND hwnd, LPSTR buf, int size);
int GetWindowTextLength(HWND hwnd);

// Showing and the Z-order. ShowWindow returns whether the window was
// visible. SW_SHOW, SW_SHOWNORMAL and SW_RESTORE activate a top-level
// window; SW_SHOWNA and SW_SHOWNOACTIVATE do not; SW_HIDE of the active
// window activates the next visible top-level window (its owner first).
BOOL ShowWindow(HWND hwnd, int cmd);
// Moves, sizes and places a window in its siblings' Z-order (after =
// HWND_TOP, HWND_BOTTOM or the sibling to place it under). WM_MOVE and
// WM_SIZE are sent when the position or client size changes; exposed areas
// are invalidated. SWP_SHOWWINDOW/SWP_HIDEWINDOW show or hide; a top-level
// window is activated unless SWP_NOACTIVATE or hidden.
BOOL SetWindowPos(HWND hwnd, HWND after, int x, int y, int cx, int cy, UINT flags);
BOOL MoveWindow(HWND hwnd, int x, int y, int cx, int cy, BOOL repaint);
BOOL BringWindowToTop(HWND hwnd);
// Window rectangle in screen coordinates; client rectangle from (0, 0).
BOOL GetWindowRect(HWND hwnd, RECT *r);
BOOL GetClientRect(HWND hwnd, RECT *r);
BOOL ClientToScreen(HWND hwnd, POINT *pt);
BOOL ScreenToClient(HWND hwnd, POINT *pt);
// The desktop window: the whole screen, parent of the top-level windows.
HWND GetDesktopWindow();
// The parent of a child, the owner of a WS_POPUP window, 0 for an
// overlapped window (GetWindow(GW_OWNER) gives its owner).
HWND GetParent(HWND hwnd);
HWND SetParent(HWND hwnd, HWND parent);
BOOL IsChild(HWND parent, HWND hwnd);
// Relatives: GW_CHILD the topmost child, GW_HWNDNEXT the sibling below,
// GW_HWNDFIRST/LAST the top/bottom sibling, GW_OWNER the owner.
HWND GetWindow(HWND hwnd, UINT cmd);
HWND GetTopWindow(HWND hwnd);
// Calls proc for every descendant of parent, each child before its own
// children, children in creation order; stops when proc returns FALSE.
BOOL EnumChildWindows(HWND parent, WNDENUMPROC proc, LPARAM data);
// The deepest visible, enabled window at the screen point (a disabled child
// gives its parent); 0 over no window of ours.
HWND WindowFromPoint(POINT pt);
HWND ChildWindowFromPoint(HWND parent, POINT client_pt);
// Enabling: WM_ENABLE goes to the window; disabling the window with the
// focus (or an ancestor of it) takes the focus away. Returns whether it was
// disabled before.
BOOL EnableWindow(HWND hwnd, BOOL enable);
BOOL IsWindowEnabled(HWND hwnd);
// Visible: the window and all its ancestors have WS_VISIBLE.
BOOL IsWindowVisible(HWND hwnd);
BOOL IsIconic(HWND hwnd);
BOOL IsZoomed(HWND hwnd);
HMENU GetMenu(HWND hwnd);
// Sets a top-level window's menu; the client area shrinks or grows by the
// menu bar (WM_SIZE follows).
BOOL SetMenu(HWND hwnd, HMENU menu);
int GetDlgCtrlID(HWND hwnd);

int GetSystemMetrics(int index);
// The colours of the fixed Windows 3.1 default scheme (0x00BBGGRR):
// window and menu white, texts black, button face and scroll bar light grey
// (C0C0C0), shadows and grey text 808080, highlight and active caption navy
// (800000 as BBGGRR), application workspace 808080, desktop C0C0C0.
COLORREF GetSysColor(int index);
// The dialog base units of the system font: LOWORD the average character
// width (8), HIWORD the height (16); a dialog unit is a quarter of the
// width horizontally and an eighth of the height vertically.
LONG GetDialogBaseUnits();

// ---- Messages --------------------------------------------------------------

// Calls the window procedure now (nesting freely) and returns its result; 0
// for a window that does not exist. hwnd 0xFFFF (HWND_BROADCAST) sends to
// every top-level window.
LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
// Queues the message (hwnd 0: a message of the queue itself, as
// PostAppMessage); FALSE when hwnd is not a window.
BOOL PostMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
// Asks the queue to deliver WM_QUIT (wParam = code) once the posted
// messages are taken.
void PostQuitMessage(int code);
// Takes the next message for hwnd (0: any window of the queue) with a
// number in first..last (both 0: any), waiting inside Qt's event processing
// when there is none. The order is that of Windows 3.x: posted messages,
// then input, then WM_QUIT, then WM_PAINT for a window with an update
// region, then WM_TIMER of a due timer. Returns 0 for WM_QUIT, else 1.
BOOL GetMessage(MSG *msg, HWND hwnd, UINT first, UINT last);
// As GetMessage without waiting: FALSE when no message matches. PM_REMOVE
// takes it; PM_NOREMOVE leaves it queued (a WM_PAINT or WM_TIMER it reports
// stays due).
BOOL PeekMessage(MSG *msg, HWND hwnd, UINT first, UINT last, UINT flags);
// Queues WM_CHAR (WM_SYSCHAR) for a WM_KEYDOWN (WM_SYSKEYDOWN) of a key that
// types a character: letters with Ctrl give 1..26, Ctrl+Enter 10; TRUE when
// a character was queued.
BOOL TranslateMessage(const MSG *msg);
// Calls the procedure of msg->hwnd (a WM_TIMER with a timer procedure in
// lParam calls that) and returns its result.
LRESULT DispatchMessage(const MSG *msg);
BOOL WaitMessage();
// The time and cursor position of the message last taken from the queue.
LONG GetMessageTime();
DWORD GetMessagePos();
// Milliseconds of the platform clock (the fake clock in test mode).
DWORD GetCurrentTime();
BOOL InSendMessage();

// Timers: WM_TIMER (wParam = id, lParam = proc) when the queue has nothing
// else, at most one pending per timer. hwnd 0 makes a new id; an existing
// (hwnd, id) is reset. Returns the id, 0 on failure.
UINT SetTimer(HWND hwnd, UINT id, UINT elapse_ms, TIMERPROC proc);
BOOL KillTimer(HWND hwnd, UINT id);

// ---- Keyboard and mouse state ------------------------------------------------

// The state of a key as of the message last taken from the queue: bit 15
// (the value is negative) when down, bit 0 when toggled. VK_LBUTTON,
// VK_RBUTTON and VK_MBUTTON give the mouse buttons.
short GetKeyState(int vk);
// The state of the key now (bit 15 when down).
short GetAsyncKeyState(int vk);

// Mouse messages go to the capturing window, in its client coordinates even
// outside it (negative values included), until ReleaseCapture. Returns the
// previous capture.
HWND SetCapture(HWND hwnd);
void ReleaseCapture();
HWND GetCapture();

// Focus: WM_KILLFOCUS (wParam = the new focus) to the old window, then
// WM_SETFOCUS (wParam = the old one) to the new; the top-level window of
// the new one is activated first. Returns the previous focus. 0 removes the
// focus; a disabled window cannot take it (0 is returned).
HWND SetFocus(HWND hwnd);
HWND GetFocus();
// Activation of top-level windows: the old one gets WM_NCACTIVATE(FALSE)
// then WM_ACTIVATE(WA_INACTIVE); when the program had no active window,
// every top-level window gets WM_ACTIVATEAPP(TRUE); the new one then gets
// WM_NCACTIVATE(TRUE) and WM_ACTIVATE(WA_ACTIVE), lParam's low word being the
// other window (and its high word whether it is minimised), and comes to
// the top; DefWindowProc's WM_ACTIVATE gives it the focus. Returns the
// previous active window.
HWND SetActiveWindow(HWND hwnd);
HWND GetActiveWindow();

// ---- Painting --------------------------------------------------------------

// Adds the rectangle (client coordinates; null: the whole client area) to
// the window's update region; erase asks for WM_ERASEBKGND at BeginPaint.
// Children are invalidated with it unless the window has WS_CLIPCHILDREN.
// hwnd 0 invalidates every window.
BOOL InvalidateRect(HWND hwnd, const RECT *r, BOOL erase);
BOOL ValidateRect(HWND hwnd, const RECT *r);
// The bounding rectangle of the update region (client); FALSE when it is
// empty. erase: WM_ERASEBKGND is sent now when an erase is pending.
BOOL GetUpdateRect(HWND hwnd, RECT *r, BOOL erase);
// Sends WM_PAINT now (not through the queue) to the window and to its
// descendants that have an update region.
BOOL UpdateWindow(HWND hwnd);
// Takes the update region: the returned DC draws in the client area clipped
// to it, the region is validated, and WM_ERASEBKGND is sent when an erase
// is pending (fErase TRUE when it answered 0). Pair with EndPaint.
HDC BeginPaint(HWND hwnd, PAINTSTRUCT *ps);
BOOL EndPaint(HWND hwnd, const PAINTSTRUCT *ps);
// A DC over the client area (clipped to the visible part, and to the
// children with WS_CLIPCHILDREN). CS_OWNDC windows get their one DC, which
// keeps its attributes between calls. Drawing shows at once. GetDC(0) is the
// screen DC.
HDC GetDC(HWND hwnd);
HDC GetWindowDC(HWND hwnd);
int ReleaseDC(HWND hwnd, HDC dc);
// Scrolls the client area (or the part in scroll_r) by dx, dy: the pixels
// move in the back buffer, the uncovered strip is invalidated (erased at
// BeginPaint), child windows move with it when scroll_r is null.
BOOL ScrollWindow(HWND hwnd, int dx, int dy, const RECT *scroll_r, const RECT *clip_r);

// Scroll bars of a window (SB_HORZ, SB_VERT). Setting a range with
// min == max hides the bar, another range shows it; either change alters the
// client size and sends WM_SIZE before SetScrollRange returns. The position
// is kept inside the range. redraw repaints the bar at once.
BOOL SetScrollRange(HWND hwnd, int bar, int min, int max, BOOL redraw);
BOOL GetScrollRange(HWND hwnd, int bar, int *min, int *max);
int SetScrollPos(HWND hwnd, int bar, int pos, BOOL redraw);
int GetScrollPos(HWND hwnd, int bar);
BOOL ShowScrollBar(HWND hwnd, int bar, BOOL show);

// ---- Rectangles (USER helpers) ----------------------------------------------
BOOL SetRect(RECT *r, int left, int top, int right, int bottom);
BOOL SetRectEmpty(RECT *r);
BOOL IsRectEmpty(const RECT *r);
BOOL PtInRect(const RECT *r, POINT pt);
BOOL OffsetRect(RECT *r, int dx, int dy);
BOOL InflateRect(RECT *r, int dx, int dy);
BOOL IntersectRect(RECT *out, const RECT *a, const RECT *b);
BOOL UnionRect(RECT *out, const RECT *a, const RECT *b);
BOOL EqualRect(const RECT *a, const RECT *b);
BOOL CopyRect(RECT *out, const RECT *in);
#include "platform/user_dialog.h"
#include "platform/user_menu.h"
#include "platform/user_clipboard.h"
#include "platform/user_mdi.h"
