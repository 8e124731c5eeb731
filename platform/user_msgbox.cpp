// MessageBox and MessageBeep: a Qt message box in a real run, the log and
// scripted answers in test mode.
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

#include <utility>
#include <vector>

#include "platform/codepage.h"
#include "platform/pf_internal.h"
#include "platform/testmode.h"
#include "platform/user.h"

namespace {

// The buttons of a box type, left to right, as (answer, label).
std::vector<std::pair<int, const char *>> buttons_of(UINT style) {
  switch (style & MB_TYPEMASK) {
    case MB_OKCANCEL: return {{IDOK, "OK"}, {IDCANCEL, "Cancel"}};
    case MB_ABORTRETRYIGNORE: return {{IDABORT, "&Abort"}, {IDRETRY, "&Retry"}, {IDIGNORE, "&Ignore"}};
    case MB_YESNOCANCEL: return {{IDYES, "&Yes"}, {IDNO, "&No"}, {IDCANCEL, "Cancel"}};
    case MB_YESNO: return {{IDYES, "&Yes"}, {IDNO, "&No"}};
    case MB_RETRYCANCEL: return {{IDRETRY, "&Retry"}, {IDCANCEL, "Cancel"}};
    default: return {{IDOK, "OK"}};
  }
}

int default_answer(UINT style) {
  auto b = buttons_of(style);
  size_t k = (style & MB_DEFMASK) >> 8;
  return b[k < b.size() ? k : 0].first;
}

// The answer when the user closes the box without a button: Cancel where
// the box has one, OK for a box with OK alone, else the default button.
int escape_answer(UINT style) {
  for (auto &b : buttons_of(style))
    if (b.first == IDCANCEL) return IDCANCEL;
  return default_answer(style);
}

}  // namespace

int MessageBox(HWND owner, LPCSTR text, LPCSTR caption, UINT style) {
  if (pf_test_mode()) return pf_testmode_msgbox(owner, text, caption, style, default_answer(style));

  pf_qt_app();
  QMessageBox box;
  box.setWindowTitle(QString::fromStdString(pf::ansi_to_utf8(caption ? caption : "Error")));
  box.setText(QString::fromStdString(pf::ansi_to_utf8(text ? text : "")));
  switch (style & MB_ICONMASK) {
    case MB_ICONHAND: box.setIcon(QMessageBox::Critical); break;
    case MB_ICONQUESTION: box.setIcon(QMessageBox::Question); break;
    case MB_ICONEXCLAMATION: box.setIcon(QMessageBox::Warning); break;
    case MB_ICONASTERISK: box.setIcon(QMessageBox::Information); break;
    default: break;
  }
  std::vector<std::pair<QPushButton *, int>> map;
  int def = default_answer(style);
  for (auto &b : buttons_of(style)) {
    QPushButton *p = box.addButton(QString::fromUtf8(b.second), QMessageBox::ActionRole);
    map.emplace_back(p, b.first);
    if (b.first == def) box.setDefaultButton(p);
  }
  box.exec();
  for (auto &m : map)
    if (box.clickedButton() == m.first) return m.second;
  return escape_answer(style);
}

void MessageBeep(UINT type) {
  if (pf_test_mode()) {
    pf_testmode_beep(type);
    return;
  }
  pf_qt_app();
  QApplication::beep();
}
