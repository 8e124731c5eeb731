// The demo program's scene, kept in the platform so that the demo program
// (tools/demo) and the headless tests run the same code: a frame window
// with a menu bar, an MDI client holding one document window that draws a
// small diagram, and a modal dialog (File > Dialog...) with every kind of
// standard control. Also the screenshot of the whole screen.
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QScreen>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/gdi.h"
#include "platform/harness.h"
#include "platform/testmode.h"
#include "platform/user.h"
#include "platform/user_internal.h"

namespace {

// Runs a small MDI program whose menu commands reach demo_frame_proc, which opens a modal dialog
// from a template built in memory. The dialog leaves its name text and result in globals, which
// pf_demo_open clears and the accessors return. Given a screenshot path, pf_demo_run drives the
// same code with timers: the frame's timer posts the dialog command, the dialog's first timer
// types and draws a band, and its second saves the picture and posts OK. The frame then closes and
// the message loop ends.
enum : UINT {
  CMD_DIALOG = 101,
  CMD_EXIT = 102,
  CMD_ABOUT = 103,
  CMD_TILE = 201,
  CMD_CASCADE = 202,
  ID_NAME = 10,
  ID_NOTES = 11,
  ID_KIND = 12,
  ID_PROCESS = 13,
  ID_STORE = 14,
  ID_LEVELLED = 15,
  ID_LIST = 16,
  ID_COLOURS = 17,
  ID_ICON = 18,
  ID_LABEL = 19,
};

// Both handles are valid between the frame's creation and its WM_DESTROY, which sets them to 0.
HWND g_frame = 0, g_client = 0;
HINSTANCE g_inst = 0;
// Stays set across pf_demo_open until pf_demo_on_dialog replaces it.
std::function<void(HWND)> g_on_dialog;
std::string g_text;
int g_result = 0;
// Holds the caller's pointer, not a copy, so the string must last until pf_demo_run returns.
const char *g_auto_png = nullptr;  // real runs: screenshot and leave by themselves
HDC g_band_dc = 0;                  // the screen DC of the automatic run's band
const RECT k_band{420, 300, 660, 470};  // screen coordinates, over the dialog and the workspace

// A dialog template in the Windows 3.x binary layout.
struct tmpl_builder {
  std::vector<uint8_t> b;
  void u8(int v) { b.push_back(uint8_t(v)); }
  // Low byte first: 0x1234 is stored as 0x34, 0x12.
  void u16(int v) {
    u8(v & 0xFF);
    u8((v >> 8) & 0xFF);
  }
  void u32(DWORD v) {
    u16(int(v & 0xFFFF));
    u16(int(v >> 16));
  }
  void str(const char *s) {
    for (; *s; ++s) u8(uint8_t(*s));
    u8(0);
  }
  // ord: 0x80 Button, 0x81 Edit, 0x82 Static, 0x83 ListBox.
  void item(int ord, int id, DWORD style, const char *text, int x, int y, int cx, int cy) {
    // Byte 4, right after the 32-bit style, counts the controls. The header must therefore be
    // written before the first item, with this byte at 0.
    ++b[4];
    u16(x);
    u16(y);
    u16(cx);
    u16(cy);
    u16(id);
    u32(style | WS_CHILD | WS_VISIBLE);
    u8(ord);
    // "#32515" is written as 0xFF and then the number 0x7F03, as the bytes 0x03 and 0x7F; other
    // text is stored with its closing zero.
    if (text[0] == '#') {  // an ordinal text
      u8(0xFF);
      u16(std::atoi(text + 1));
    } else {
      str(text);
    }
    // The length of the control's creation data: there is none.
    u8(0);
  }
};

std::vector<uint8_t> dialog_template() {
  tmpl_builder t;
  // DS_SETFONT promises a point size and a face name after the caption, so the two must stay
  // together with this flag.
  t.u32(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT);
  t.u8(0);
  // Position and size in dialog units, not pixels.
  for (int v : {30, 30, 250, 170}) t.u16(v);
  t.u8(0);
  t.str("");
  t.str("Every control");
  t.u16(8);
  t.str("Helv");
  t.item(0x82, ID_LABEL, SS_LEFT, "&Name:", 6, 8, 30, 8);
  t.item(0x81, ID_NAME, WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL, "", 40, 6, 120, 12);
  t.item(0x81, ID_NOTES, WS_TABSTOP | WS_BORDER | ES_MULTILINE | WS_VSCROLL,
         "A multi-line edit control wraps its words at its width.", 6, 22, 154, 30);
  t.item(0x80, ID_KIND, BS_GROUPBOX, "Kind", 6, 56, 80, 38);
  // WS_GROUP here starts the radio group, and the one on the check box below ends it, so Process
  // and Store exclude only each other.
  t.item(0x80, ID_PROCESS, WS_TABSTOP | WS_GROUP | BS_AUTORADIOBUTTON, "&Process", 12, 66, 66, 10);
  t.item(0x80, ID_STORE, BS_AUTORADIOBUTTON, "&Store", 12, 78, 66, 10);
  t.item(0x80, ID_LEVELLED, WS_TABSTOP | WS_GROUP | BS_AUTOCHECKBOX, "&Levelled", 6, 100, 80, 10);
  // LBS_NOTIFY is what makes the list report the double click that demo_dialog_proc handles.
  t.item(0x83, ID_LIST, WS_TABSTOP | WS_BORDER | WS_VSCROLL | LBS_NOTIFY | LBS_SORT, "", 94, 56, 66, 60);
  t.item(0x83, ID_COLOURS, WS_TABSTOP | WS_BORDER | WS_VSCROLL | LBS_OWNERDRAWVARIABLE, "", 168, 30, 74,
         86);
  t.item(0x82, ID_ICON, SS_ICON, "#32515", 196, 4, 0, 0);
  t.item(0x80, IDOK, WS_TABSTOP | WS_GROUP | BS_DEFPUSHBUTTON, "OK", 140, 150, 48, 14);
  t.item(0x80, IDCANCEL, WS_TABSTOP, "Cancel", 194, 150, 48, 14);
  return t.b;
}

const COLORREF k_colours[] = {RGB(200, 30, 30), RGB(30, 150, 30), RGB(30, 60, 200), RGB(220, 180, 0)};
const char *const k_colour_names[] = {"Red", "Green", "Blue", "Yellow"};

BOOL CALLBACK demo_dialog_proc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_INITDIALOG:
      for (const char *s : {"Customer", "Order", "Invoice", "Stock", "Supplier", "Ledger", "Audit", "Payroll",
                            "Tax", "Warehouse"})
        SendDlgItemMessage(dlg, ID_LIST, LB_ADDSTRING, 0, LPARAM(s));
      // The index counts in sorted order: after Audit and Customer, item 2 is Invoice.
      SendDlgItemMessage(dlg, ID_LIST, LB_SETCURSEL, 2, 0);
      // The list is owner-drawn without LBS_HASSTRINGS, so it keeps the number itself as item
      // data, which the measuring and drawing code reads back.
      for (int i = 0; i < 4; ++i) SendDlgItemMessage(dlg, ID_COLOURS, LB_ADDSTRING, 0, LPARAM(i));
      CheckRadioButton(dlg, ID_PROCESS, ID_STORE, ID_PROCESS);
      CheckDlgButton(dlg, ID_LEVELLED, 1);
      // Called once the controls are filled, so the hook can read or change them.
      if (g_on_dialog) g_on_dialog(dlg);
      if (g_auto_png) SetTimer(dlg, 1, 700, nullptr);
      return TRUE;
    case WM_MEASUREITEM: {
      auto *mi = reinterpret_cast<MEASUREITEMSTRUCT *>(lp);
      // Heights vary with the item: 0 to 3 give 16, 22, 28 and 16 pixels.
      if (mi->CtlID == ID_COLOURS) mi->itemHeight = 16 + 6 * (mi->itemData % 3);
      return TRUE;
    }
    case WM_DRAWITEM: {
      auto *di = reinterpret_cast<DRAWITEMSTRUCT *>(lp);
      // An item id of -1 means there is no item to draw, as when an empty list gets the focus.
      if (di->CtlID != ID_COLOURS || di->itemID == UINT(-1)) return TRUE;
      bool sel = di->itemState & ODS_SELECTED;
      HBRUSH back = CreateSolidBrush(GetSysColor(sel ? COLOR_HIGHLIGHT : COLOR_WINDOW));
      FillRect(di->hDC, &di->rcItem, back);
      DeleteObject(back);
      // A swatch 20 pixels wide, inset by 3: with the item's left edge at 0 it spans 3 to 23, and
      // the name starts at 27.
      RECT sw{di->rcItem.left + 3, di->rcItem.top + 3, di->rcItem.left + 23, di->rcItem.bottom - 3};
      HBRUSH b = CreateSolidBrush(k_colours[di->itemData % 4]);
      FillRect(di->hDC, &sw, b);
      DeleteObject(b);
      SetBkMode(di->hDC, TRANSPARENT);
      SetTextColor(di->hDC, GetSysColor(sel ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
      const char *name = k_colour_names[di->itemData % 4];
      TextOut(di->hDC, sw.right + 4, di->rcItem.top + 1, name, int(std::strlen(name)));
      // Drawn last, since the focus rectangle inverts the pixels already there.
      if (di->itemState & ODS_FOCUS) DrawFocusRect(di->hDC, &di->rcItem);
      return TRUE;
    }
    case WM_TIMER:
      // Real runs with a screenshot to take: type (timer 1), then, once the
      // display has shown it, take the picture and leave (timer 2).
      KillTimer(dlg, UINT(wp));
      if (wp == 1) {
        SetDlgItemText(dlg, ID_NAME, "Typed under X");
        // A rubber band through the screen DC (exclusive-or on the
        // overlay), kept until the picture is taken.
        g_band_dc = GetDC(0);
        // R2_NOT inverts the pixels, so drawing the same rectangle a second time restores them.
        // The DC is kept in g_band_dc between the timers so that its mode and brush still apply
        // then.
        SetROP2(g_band_dc, R2_NOT);
        // Without a fill, only the outline is inverted.
        SelectObject(g_band_dc, GetStockObject(NULL_BRUSH));
        Rectangle(g_band_dc, k_band.left, k_band.top, k_band.right, k_band.bottom);
        SetTimer(dlg, 2, 500, nullptr);
        return TRUE;
      }
      if (g_auto_png) pf_harness_save_screen_png(g_auto_png);
      if (g_band_dc) {
        // The second drawing removes the band; it comes after the screenshot so that the picture
        // shows it.
        Rectangle(g_band_dc, k_band.left, k_band.top, k_band.right, k_band.bottom);
        ReleaseDC(0, g_band_dc);
        g_band_dc = 0;
      }
      // Takes the path of a click on OK, so the name and the result are stored as in a manual run.
      PostMessage(dlg, WM_COMMAND, IDOK, 0);
      return TRUE;
    case WM_COMMAND:
      // A double click on the list takes its item as the name.
      if (LOWORD(wp) == ID_LIST && HIWORD(lp) == LBN_DBLCLK) {
        char item[64] = "";
        LRESULT sel = SendDlgItemMessage(dlg, ID_LIST, LB_GETCURSEL, 0, 0);
        // Only a text of up to 63 characters fits with its closing zero; a longer one leaves the
        // name as it was.
        if (sel != LB_ERR && SendDlgItemMessage(dlg, ID_LIST, LB_GETTEXTLEN, WPARAM(sel), 0) < LRESULT(sizeof item)) {
          SendDlgItemMessage(dlg, ID_LIST, LB_GETTEXT, WPARAM(sel), LPARAM(item));
          SetDlgItemText(dlg, ID_NAME, item);
        }
        return TRUE;
      }
      if (LOWORD(wp) == IDOK || LOWORD(wp) == IDCANCEL) {
        char buf[256] = "";
        // The name is read while the edit control still exists, for Cancel as well as OK.
        GetDlgItemText(dlg, ID_NAME, buf, sizeof buf);
        g_text = buf;
        g_result = int(LOWORD(wp));
        EndDialog(dlg, LOWORD(wp));
        return TRUE;
      }
      return FALSE;
    default: return FALSE;
  }
}

LRESULT CALLBACK demo_child_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_PAINT) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(h, &ps);
    // A context diagram: a process bubble, a terminator and a flow.
    HPEN pen = CreatePen(PS_SOLID, 2, RGB(0, 0, 128));
    HGDIOBJ op = SelectObject(dc, pen);
    HBRUSH fill = CreateSolidBrush(RGB(230, 240, 255));
    HGDIOBJ ob = SelectObject(dc, fill);
    Ellipse(dc, 150, 40, 270, 140);
    Rectangle(dc, 20, 70, 100, 110);
    // The flow joins the rectangle's right edge (x 100) to the ellipse's left edge (x 150) at y
    // 90, the middle height of both.
    MoveTo(dc, 100, 90);
    LineTo(dc, 150, 90);
    SetBkMode(dc, TRANSPARENT);
    TextOut(dc, 178, 82, "0 System", 8);
    TextOut(dc, 30, 82, "Client", 6);
    // The DC's earlier pen and brush go back first, because a selected object must not be deleted.
    SelectObject(dc, op);
    SelectObject(dc, ob);
    DeleteObject(pen);
    DeleteObject(fill);
    EndPaint(h, &ps);
    return 0;
  }
  return DefMDIChildProc(h, msg, wp, lp);
}

LRESULT CALLBACK demo_frame_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_CREATE: {
      HMENU bar = GetMenu(h);
      // Submenu 1 is the Window menu, the second one appended in pf_demo_open; the client lists
      // the documents there. Their command ids count up from 32512, clear of the CMD_ values.
      CLIENTCREATESTRUCT ccs{GetSubMenu(bar, 1), 32512};
      g_client = CreateWindow("mdiclient", nullptr, WS_CHILD | WS_CLIPCHILDREN | WS_VISIBLE, 0, 0, 0, 0, h,
                              HMENU(1), g_inst, &ccs);
      // Returning -1 makes the frame's CreateWindow fail, and pf_demo_open then returns 0.
      return g_client ? 0 : -1;
    }
    case WM_COMMAND:
      switch (LOWORD(wp)) {
        case CMD_DIALOG: {
          std::vector<uint8_t> t = dialog_template();
          // Returns only when the dialog has ended, so the template in t lives long enough.
          DialogBoxIndirectParam(g_inst, t.data(), h, demo_dialog_proc, 0);
          if (g_auto_png) PostMessage(h, WM_CLOSE, 0, 0);
          return 0;
        }
        case CMD_ABOUT:
          MessageBox(h, "A frame, a document window and a dialog of the platform layer.", "About the demo",
                     MB_OK | MB_ICONINFORMATION);
          return 0;
        case CMD_EXIT: PostMessage(h, WM_CLOSE, 0, 0); return 0;
        case CMD_TILE: SendMessage(g_client, WM_MDITILE, 0, 0); return 0;
        case CMD_CASCADE: SendMessage(g_client, WM_MDICASCADE, 0, 0); return 0;
        // Other commands, such as choosing a document in the window list, must reach DefFrameProc.
        default: break;
      }
      break;
    case WM_TIMER:
      KillTimer(h, 1);
      PostMessage(h, WM_COMMAND, CMD_DIALOG, 0);
      return 0;
    case WM_DESTROY:
      g_frame = g_client = 0;
      PostQuitMessage(0);
      return 0;
    default: break;
  }
  return DefFrameProc(h, g_client, msg, wp, lp);
}

}  // namespace

HWND pf_demo_open(HINSTANCE inst) {
  g_inst = inst;
  g_text.clear();
  g_result = 0;
  WNDCLASS wc{};
  wc.lpfnWndProc = demo_frame_proc;
  wc.hInstance = inst;
  wc.hbrBackground = HBRUSH(COLOR_APPWORKSPACE + 1);
  wc.lpszClassName = "ZavDemoFrame";
  RegisterClass(&wc);
  wc.lpfnWndProc = demo_child_proc;
  wc.hbrBackground = HBRUSH(COLOR_WINDOW + 1);
  wc.lpszClassName = "ZavDemoChild";
  RegisterClass(&wc);
  HMENU bar = CreateMenu();
  HMENU file = CreatePopupMenu();
  AppendMenu(file, MF_STRING, CMD_DIALOG, "&Dialog...");
  AppendMenu(file, MF_STRING, CMD_ABOUT, "&About...");
  AppendMenu(file, MF_SEPARATOR, 0, nullptr);
  AppendMenu(file, MF_STRING, CMD_EXIT, "E&xit");
  HMENU window_menu = CreatePopupMenu();
  AppendMenu(window_menu, MF_STRING, CMD_TILE, "&Tile");
  AppendMenu(window_menu, MF_STRING, CMD_CASCADE, "&Cascade");
  AppendMenu(bar, MF_POPUP, file, "&File");
  AppendMenu(bar, MF_POPUP, window_menu, "&Window");
  // The menu is passed at creation because WM_CREATE already looks up its Window submenu.
  g_frame = CreateWindow("ZavDemoFrame", "ZELMORANT-ZAV demo", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, 40, 30, 640,
                         480, 0, bar, inst, nullptr);
  if (!g_frame) return 0;
  RECT r;
  GetClientRect(g_frame, &r);
  // The client was created with no size; it must fill the frame before the document window is
  // placed in it.
  MoveWindow(g_client, 0, 0, r.right, r.bottom, TRUE);
  ShowWindow(g_frame, SW_SHOW);
  MDICREATESTRUCT mcs{"ZavDemoChild", "Context diagram", inst, 10, 10, 320, 220, WS_VISIBLE, 0};
  SendMessage(g_client, WM_MDICREATE, 0, LPARAM(&mcs));
  UpdateWindow(g_frame);
  return g_frame;
}

HWND pf_demo_mdi_client() { return g_client; }
void pf_demo_on_dialog(std::function<void(HWND)> hook) { g_on_dialog = std::move(hook); }
const char *pf_demo_dialog_text() { return g_text.c_str(); }
int pf_demo_dialog_result() { return g_result; }

int pf_demo_run(HINSTANCE inst, const char *auto_png) {
  // An empty path counts as none and gives a manual run.
  g_auto_png = auto_png && *auto_png ? auto_png : nullptr;
  HWND frame = pf_demo_open(inst);
  if (!frame) return 1;
  if (g_auto_png) SetTimer(frame, 1, 500, nullptr);
  MSG msg;
  while (GetMessage(&msg, 0, 0, 0) > 0) {
    // The MDI keys are tried first, and a message they use up is not dispatched again. The test of
    // g_client covers messages that arrive after the frame is destroyed.
    if (g_client && TranslateMDISysAccel(g_client, &msg)) continue;
    TranslateMessage(&msg);
    DispatchMessage(&msg);
  }
  // A manual run returns 0 however the dialog ended; an automatic one returns 0 only after OK.
  return g_result == IDOK || !g_auto_png ? 0 : 1;
}

bool pf_harness_save_screen_png(const char *path) {
  if (!path) return false;
  QImage img;
  if (!pf_test_mode() && QGuiApplication::primaryScreen()) {
    // What the display shows (the window manager's frames included).
    img = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
  }
  // Used in test mode, without a primary screen, and when the grab gave no picture.
  if (img.isNull()) img = pf::screen_image();
  return !img.isNull() && img.save(QString::fromLocal8Bit(path), "PNG");
}
