// The built-in printer drivers' set-up dialog ("Printer Setup"): paper,
// orientation and copies of a DEVMODE, as a modal dialog of the platform
// built from a template in memory and owned by the caller's window. Every
// choice has a mnemonic, so the keyboard reaches all of it.
#include <cstring>

#include "platform/ctl_internal.h"
#include "platform/gdi.h"
#include "platform/user_dialog.h"

namespace {

// The radio buttons take ID_PAPER_FIRST plus their index in kPapers, so the five papers use 101 to
// 105 and a longer table must stay below ID_PORTRAIT.
enum setup_ids {
  ID_PAPER_FIRST = 101,  // A4, Letter, Legal, A3, A5 in this order
  ID_PORTRAIT = 111,
  ID_LANDSCAPE = 112,
  ID_COPIES = 120,
};

struct paper {
  int code;
  const char *label;
  int16_t width, length;  // 1/10 mm, portrait
};
// The sizes are in the units of dmPaperWidth and dmPaperLength and are copied there unconverted. A
// code added here must also pass known_paper in the driver, or merge_devmode will not take it from
// a stored DEVMODE.
constexpr paper kPapers[] = {
    {DMPAPER_A4, "&A4", 2100, 2970},     {DMPAPER_LETTER, "&Letter", 2159, 2794},
    {DMPAPER_LEGAL, "Le&gal", 2159, 3556}, {DMPAPER_A3, "A&3", 2970, 4200},
    {DMPAPER_A5, "A&5", 1480, 2100},
};
constexpr int kPaperCount = int(sizeof kPapers / sizeof kPapers[0]);

// The DEVMODE being edited arrives as the parameter of WM_INITDIALOG and is kept in DWL_USER for
// later messages. It is written only once OK has passed the check of the copies.
BOOL setup_proc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
  auto *dm = reinterpret_cast<DEVMODE *>(GetWindowLongPtr(h, DWL_USER));
  if (m == WM_INITDIALOG) {
    SetWindowLongPtr(h, DWL_USER, lp);
    dm = reinterpret_cast<DEVMODE *>(lp);
    // A custom size (dmPaperSize 0) matches no entry, so no paper button starts checked.
    for (int i = 0; i < kPaperCount; ++i)
      if (kPapers[i].code == dm->dmPaperSize)
        CheckRadioButton(h, ID_PAPER_FIRST, ID_PAPER_FIRST + kPaperCount - 1, ID_PAPER_FIRST + i);
    CheckRadioButton(h, ID_PORTRAIT, ID_LANDSCAPE,
                     dm->dmOrientation == DMORIENT_LANDSCAPE ? ID_LANDSCAPE : ID_PORTRAIT);
    SendDlgItemMessage(h, ID_COPIES, EM_LIMITTEXT, 2, 0);
    SetDlgItemInt(h, ID_COPIES, UINT(dm->dmCopies >= 1 && dm->dmCopies <= 99 ? dm->dmCopies : 1), FALSE);
    return TRUE;
  }
  // Messages can arrive before WM_INITDIALOG has stored the pointer, when dm is still null.
  if (m != WM_COMMAND || !dm) return FALSE;
  int id = int(LOWORD(wp));
  if (id == IDCANCEL) {
    EndDialog(h, IDCANCEL);
    return TRUE;
  }
  if (id != IDOK) return FALSE;
  BOOL ok = FALSE;
  UINT copies = GetDlgItemInt(h, ID_COPIES, &ok, FALSE);
  if (!ok || copies < 1 || copies > 99) {
    // The dialog stays: the copies must be a number from 1 to 99.
    MessageBeep(0);
    SetFocus(GetDlgItem(h, ID_COPIES));
    // Selecting the whole text lets the next key typed replace the rejected number.
    SendDlgItemMessage(h, ID_COPIES, EM_SETSEL, 0, MAKELONG(0, -1));
    return TRUE;
  }
  // With no button checked the paper fields keep their values, so a custom size survives OK.
  for (int i = 0; i < kPaperCount; ++i)
    if (IsDlgButtonChecked(h, ID_PAPER_FIRST + i)) {
      dm->dmPaperSize = int16_t(kPapers[i].code);
      dm->dmPaperWidth = kPapers[i].width;
      dm->dmPaperLength = kPapers[i].length;
      dm->dmFields |= DM_PAPERSIZE | DM_PAPERWIDTH | DM_PAPERLENGTH;
    }
  // Width and length stay portrait whatever the orientation: A4 landscape is still 2100 by 2970,
  // and apply_devmode transposes it.
  dm->dmOrientation = IsDlgButtonChecked(h, ID_LANDSCAPE) ? DMORIENT_LANDSCAPE : DMORIENT_PORTRAIT;
  dm->dmCopies = int16_t(copies);
  dm->dmFields |= DM_ORIENTATION | DM_COPIES;
  EndDialog(h, IDOK);
  return TRUE;
}

}  // namespace

int pf_printer_setup_dialog(HWND owner, DEVMODE *dm) {
  if (!dm) return IDCANCEL;
  pf::dlg_template t(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | WS_VISIBLE, 0, 0, 184,
                     104, "Printer Setup");
  t.item(6, 4, 82, 76, 0xFFFF, BS_GROUPBOX, 0x80, "Paper");
  // WS_GROUP on the first button alone makes the papers one group for the arrow keys, ended by the
  // WS_GROUP of Portrait.
  for (int i = 0; i < kPaperCount; ++i)
    t.item(14, 16 + 12 * i, 66, 10, ID_PAPER_FIRST + i,
           BS_AUTORADIOBUTTON | (i == 0 ? WS_GROUP | WS_TABSTOP : 0), 0x80, kPapers[i].label);
  t.item(96, 4, 82, 40, 0xFFFF, BS_GROUPBOX, 0x80, "Orientation");
  t.item(104, 16, 66, 10, ID_PORTRAIT, BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP, 0x80, "&Portrait");
  t.item(104, 28, 66, 10, ID_LANDSCAPE, BS_AUTORADIOBUTTON, 0x80, "La&ndscape");
  // The label must come directly before the edit field, because its mnemonic moves the focus to
  // the next control.
  t.item(98, 54, 34, 10, 0xFFFF, SS_LEFT | WS_GROUP, 0x82, "&Copies:");
  t.item(134, 52, 22, 12, ID_COPIES, ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 0x81, "");
  t.item(84, 84, 44, 14, IDOK, BS_DEFPUSHBUTTON | WS_GROUP | WS_TABSTOP, 0x80, "OK");
  t.item(134, 84, 44, 14, IDCANCEL, BS_PUSHBUTTON | WS_TABSTOP, 0x80, "Cancel");
  t.centre_on_screen();
  // The dialog edits a copy, so any result but IDOK leaves the caller's DEVMODE as it was.
  DEVMODE work;
  std::memcpy(&work, dm, sizeof work);
  int r = DialogBoxIndirectParam(0, t.bytes.data(), owner, setup_proc, LPARAM(&work));
  if (r != IDOK) return IDCANCEL;
  std::memcpy(dm, &work, sizeof work);
  return IDOK;
}
