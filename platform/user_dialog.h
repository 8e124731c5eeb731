// USER: dialog boxes from templates (the Windows 3.x binary DIALOG layout),
// the dialog manager (keyboard interface, focus, default button) and the
// standard controls "Button", "Static", "Edit" and "ListBox".
//
// Control messages carry the Windows numbers of the BM_, EM_, LB_ and STM_
// families (the 32-bit numbering, so that they never collide with a
// program's WM_USER messages); their parameters are those of Windows 3.x:
// EM_SETSEL takes MAKELONG(start, end) in lParam, and WM_COMMAND from a
// control carries the id in wParam and MAKELONG(control, notification) in
// lParam.
#pragma once

#include "platform/user.h"

typedef BOOL (*DLGPROC)(HWND, UINT, WPARAM, LPARAM);

// ---- Dialog template -------------------------------------------------------
// Dialog styles (the low bits of the template's style).
#define DS_ABSALIGN 0x01L
#define DS_SYSMODAL 0x02L
#define DS_LOCALEDIT 0x20L
#define DS_SETFONT 0x40L
#define DS_MODALFRAME 0x80L
#define DS_NOIDLEMSG 0x100L

// The window extra bytes of a dialog class and the words kept there.
#define DLGWINDOWEXTRA 30
#define DWL_MSGRESULT 0
#define DWL_DLGPROC 4
#define DWL_USER 8

// The class of dialogs whose template names none.
#define WC_DIALOG MAKEINTRESOURCE(0x8002)

// Dialog manager messages and WM_GETDLGCODE answers.
#define DM_GETDEFID (WM_USER + 0)
#define DM_SETDEFID (WM_USER + 1)
#define DC_HASDEFID 0x534B
// WM_CTLCOLOR: sent by a control to its parent before it paints, wParam
// the control's DC, lParam MAKELONG(control, CTLCOLOR_x). The answer is
// the brush that paints the control's background; the text and background
// colours set in the DC are the ones the control draws its text with.
// DefWindowProc answers the window-colour brush with the window text and
// window colours. Dialogs send CTLCOLOR_DLG to themselves before erasing.
#define WM_CTLCOLOR 0x0019
#define CTLCOLOR_MSGBOX 0
#define CTLCOLOR_EDIT 1
#define CTLCOLOR_LISTBOX 2
#define CTLCOLOR_BTN 3
#define CTLCOLOR_DLG 4
#define CTLCOLOR_SCROLLBAR 5
#define CTLCOLOR_STATIC 6
#define DLGC_WANTARROWS 0x0001
#define DLGC_WANTTAB 0x0002
#define DLGC_WANTALLKEYS 0x0004
#define DLGC_WANTMESSAGE 0x0004
#define DLGC_HASSETSEL 0x0008
#define DLGC_DEFPUSHBUTTON 0x0010
#define DLGC_UNDEFPUSHBUTTON 0x0020
#define DLGC_RADIOBUTTON 0x0040
#define DLGC_WANTCHARS 0x0080
#define DLGC_STATIC 0x0100
#define DLGC_BUTTON 0x2000

// ---- Owner-drawn controls --------------------------------------------------
#define ODT_MENU 1
#define ODT_LISTBOX 2
#define ODT_COMBOBOX 3
#define ODT_BUTTON 4
#define ODA_DRAWENTIRE 0x0001
#define ODA_SELECT 0x0002
#define ODA_FOCUS 0x0004
#define ODS_SELECTED 0x0001
#define ODS_GRAYED 0x0002
#define ODS_DISABLED 0x0004
#define ODS_CHECKED 0x0008
#define ODS_FOCUS 0x0010

struct MEASUREITEMSTRUCT {
  UINT CtlType;
  UINT CtlID;
  UINT itemID;
  UINT itemWidth;
  UINT itemHeight;
  DWORD itemData;
};

struct DRAWITEMSTRUCT {
  UINT CtlType;
  UINT CtlID;
  UINT itemID;  // (UINT)-1 for an empty list that only shows its focus
  UINT itemAction;
  UINT itemState;
  HWND hwndItem;
  HDC hDC;
  RECT rcItem;
  DWORD itemData;
};

// ---- Button ------------------------------------------------------------------
#define BS_PUSHBUTTON 0x00L
#define BS_DEFPUSHBUTTON 0x01L
#define BS_CHECKBOX 0x02L
#define BS_AUTOCHECKBOX 0x03L
#define BS_RADIOBUTTON 0x04L
#define BS_3STATE 0x05L
#define BS_AUTO3STATE 0x06L
#define BS_GROUPBOX 0x07L
#define BS_USERBUTTON 0x08L
#define BS_AUTORADIOBUTTON 0x09L
#define BS_OWNERDRAW 0x0BL
#define BS_LEFTTEXT 0x20L
#define BS_TYPEMASK 0x0FL

#define BM_GETCHECK 0x00F0
#define BM_SETCHECK 0x00F1
#define BM_GETSTATE 0x00F2
#define BM_SETSTATE 0x00F3
#define BM_SETSTYLE 0x00F4
#define BM_CLICK 0x00F5  // as a mouse click: auto toggles, then BN_CLICKED

#define BST_UNCHECKED 0
#define BST_CHECKED 1
#define BST_INDETERMINATE 2
#define BST_PUSHED 0x0004
#define BST_FOCUS 0x0008

#define BN_CLICKED 0
#define BN_PAINT 1
#define BN_HILITE 2
#define BN_UNHILITE 3
#define BN_DISABLE 4
#define BN_DOUBLECLICKED 5

// ---- Static ------------------------------------------------------------------
#define SS_LEFT 0x00L
#define SS_CENTER 0x01L
#define SS_RIGHT 0x02L
#define SS_ICON 0x03L
#define SS_BLACKRECT 0x04L
#define SS_GRAYRECT 0x05L
#define SS_WHITERECT 0x06L
#define SS_BLACKFRAME 0x07L
#define SS_GRAYFRAME 0x08L
#define SS_WHITEFRAME 0x09L
#define SS_SIMPLE 0x0BL
#define SS_LEFTNOWORDWRAP 0x0CL
#define SS_TYPEMASK 0x1FL
#define SS_NOPREFIX 0x80L

#define STM_SETICON 0x0170
#define STM_GETICON 0x0171

// ---- Edit --------------------------------------------------------------------
#define ES_LEFT 0x0000L
#define ES_CENTER 0x0001L
#define ES_RIGHT 0x0002L
#define ES_MULTILINE 0x0004L
#define ES_UPPERCASE 0x0008L
#define ES_LOWERCASE 0x0010L
#define ES_PASSWORD 0x0020L
#define ES_AUTOVSCROLL 0x0040L
#define ES_AUTOHSCROLL 0x0080L
#define ES_NOHIDESEL 0x0100L
#define ES_OEMCONVERT 0x0400L
#define ES_READONLY 0x0800L

#define EM_GETSEL 0x00B0
#define EM_SETSEL 0x00B1  // lParam MAKELONG(start, end); end 0xFFFF: the text's end
#define EM_GETRECT 0x00B2
#define EM_GETMODIFY 0x00B8
#define EM_SETMODIFY 0x00B9
#define EM_GETLINECOUNT 0x00BA  // the number of lines (wrapped lines count)
#define EM_LINEINDEX 0x00BB     // wParam a line (-1 the caret's): its first character, -1 beyond
#define EM_LINELENGTH 0x00C1    // wParam a character: the length of its line
#define EM_GETLINE 0x00C4       // wParam a line; lParam a buffer whose first word is its room
#define EM_LINEFROMCHAR 0x00C9  // wParam a character (-1 the selection's start): its line
#define EM_REPLACESEL 0x00C2
#define EM_LIMITTEXT 0x00C5
#define EM_CANUNDO 0x00C6
#define EM_UNDO 0x00C7
#define EM_EMPTYUNDOBUFFER 0x00CD
#define EM_SETREADONLY 0x00CF

#define EN_SETFOCUS 0x0100
#define EN_KILLFOCUS 0x0200
#define EN_CHANGE 0x0300
#define EN_UPDATE 0x0400
#define EN_ERRSPACE 0x0500
#define EN_MAXTEXT 0x0501

// ---- ListBox -----------------------------------------------------------------
#define LBS_NOTIFY 0x0001L
#define LBS_SORT 0x0002L
#define LBS_NOREDRAW 0x0004L
#define LBS_MULTIPLESEL 0x0008L
#define LBS_OWNERDRAWFIXED 0x0010L
#define LBS_OWNERDRAWVARIABLE 0x0020L
#define LBS_HASSTRINGS 0x0040L
#define LBS_USETABSTOPS 0x0080L
#define LBS_NOINTEGRALHEIGHT 0x0100L
#define LBS_MULTICOLUMN 0x0200L
#define LBS_WANTKEYBOARDINPUT 0x0400L
#define LBS_EXTENDEDSEL 0x0800L
#define LBS_STANDARD (LBS_NOTIFY | LBS_SORT | WS_VSCROLL | WS_BORDER)

#define LB_ADDSTRING 0x0180
#define LB_INSERTSTRING 0x0181
#define LB_DELETESTRING 0x0182
#define LB_RESETCONTENT 0x0184
#define LB_SETSEL 0x0185
#define LB_SETCURSEL 0x0186
#define LB_GETSEL 0x0187
#define LB_GETCURSEL 0x0188
#define LB_GETTEXT 0x0189
#define LB_GETTEXTLEN 0x018A
#define LB_GETCOUNT 0x018B
#define LB_SELECTSTRING 0x018C
#define LB_GETTOPINDEX 0x018E
#define LB_FINDSTRING 0x018F
#define LB_GETSELCOUNT 0x0190
#define LB_GETSELITEMS 0x0191  // wParam the room, lParam an int array
#define LB_SETTOPINDEX 0x0197
#define LB_GETITEMRECT 0x0198
#define LB_GETITEMDATA 0x0199
#define LB_SETITEMDATA 0x019A
#define LB_SELITEMRANGE 0x019B
#define LB_SETCARETINDEX 0x019E
#define LB_GETCARETINDEX 0x019F
#define LB_SETITEMHEIGHT 0x01A0
#define LB_GETITEMHEIGHT 0x01A1
#define LB_FINDSTRINGEXACT 0x01A2

#define LB_OKAY 0
#define LB_ERR (-1)
#define LB_ERRSPACE (-2)

#define LBN_ERRSPACE (-2)
#define LBN_SELCHANGE 1
#define LBN_DBLCLK 2
#define LBN_SELCANCEL 3
#define LBN_SETFOCUS 4
#define LBN_KILLFOCUS 5

// ---- Dialog functions ----------------------------------------------------------

// Runs a modal dialog from the DIALOG resource name of inst: the owner is
// disabled while the dialog's own message loop runs, and is enabled again
// before the dialog is destroyed. Returns the value given to EndDialog, or
// -1 when the dialog could not be created. A WM_QUIT taken by the loop ends
// the dialog and is posted again.
int DialogBoxParam(HINSTANCE inst, LPCSTR name, HWND owner, DLGPROC proc, LPARAM param);
int DialogBox(HINSTANCE inst, LPCSTR name, HWND owner, DLGPROC proc);
// The same from a template in memory (the Windows 3.x binary layout: the
// header, menu, class and caption, the font when DS_SETFONT, then the items).
int DialogBoxIndirectParam(HINSTANCE inst, const void *tmpl, HWND owner, DLGPROC proc,
                           LPARAM param);
// Creates a modeless dialog and returns it (0 on failure). The dialog is
// created hidden, its controls are created in template order (each gets
// WM_SETFONT when the template has a font; owner-drawn lists send
// WM_MEASUREITEM while they are created), WM_INITDIALOG goes to proc
// (wParam the first WS_TABSTOP control, lParam param; a nonzero answer
// gives that control the focus and selects an edit's text), and the dialog
// is shown when the template has WS_VISIBLE.
HWND CreateDialogParam(HINSTANCE inst, LPCSTR name, HWND owner, DLGPROC proc, LPARAM param);
HWND CreateDialog(HINSTANCE inst, LPCSTR name, HWND owner, DLGPROC proc);
HWND CreateDialogIndirectParam(HINSTANCE inst, const void *tmpl, HWND owner, DLGPROC proc,
                               LPARAM param);
// Ends a modal dialog: its loop returns result once the current message is
// processed; the dialog is hidden. A modeless dialog is only hidden.
BOOL EndDialog(HWND dlg, int result);
// The dialog window procedure's default: calls the dialog procedure, and
// when that answers 0 does the dialog manager's processing (focus, default
// button, WM_NEXTDLGCTL, DM_GETDEFID/DM_SETDEFID, WM_CLOSE as IDCANCEL).
LRESULT DefDlgProc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp);
// The keyboard interface of a dialog: when msg is for the dialog or one of
// its controls, handles Tab and Shift+Tab (WS_TABSTOP controls in template
// order), the arrows (within the WS_GROUP group), Enter (the focused push
// button, else the default button, else IDOK), Escape (WM_COMMAND IDCANCEL
// with control 0) and mnemonics (&x), and translates and dispatches every
// other message of the dialog; returns TRUE then. FALSE for other windows.
BOOL IsDialogMessage(HWND dlg, MSG *msg);

HWND GetDlgItem(HWND dlg, int id);
LRESULT SendDlgItemMessage(HWND dlg, int id, UINT msg, WPARAM wp, LPARAM lp);
BOOL SetDlgItemText(HWND dlg, int id, LPCSTR text);
int GetDlgItemText(HWND dlg, int id, LPSTR buf, int size);
void SetDlgItemInt(HWND dlg, int id, UINT value, BOOL is_signed);
UINT GetDlgItemInt(HWND dlg, int id, BOOL *ok, BOOL is_signed);
BOOL CheckDlgButton(HWND dlg, int id, UINT check);
UINT IsDlgButtonChecked(HWND dlg, int id);
// Checks id and unchecks the other buttons first..last.
BOOL CheckRadioButton(HWND dlg, int first, int last, int id);
// The next (previous) visible, enabled WS_TABSTOP control after ctl,
// cyclically in template order (ctl 0: from the start).
HWND GetNextDlgTabItem(HWND dlg, HWND ctl, BOOL previous);
// The next (previous) visible, enabled control of ctl's group (a group runs
// from a WS_GROUP control to the one before the next WS_GROUP control).
HWND GetNextDlgGroupItem(HWND dlg, HWND ctl, BOOL previous);
// Converts a rectangle from the dialog's units to pixels.
BOOL MapDialogRect(HWND dlg, RECT *r);

namespace pf {
// Registers the built-in control classes and the dialog class once; the
// CreateWindow of a "Button" (...) finds them from the first use on.
bool register_standard_controls();
inline const bool standard_controls_registered = register_standard_controls();
}  // namespace pf
