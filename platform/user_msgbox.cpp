// MessageBox and MessageBeep: a dialog of ours in a real run, the log and
// scripted answers in test mode.
#include <QApplication>

#include <utility>
#include <vector>

#include "platform/ctl_internal.h"
#include "platform/pf_internal.h"
#include "platform/testmode.h"
#include "platform/user.h"

namespace {


int default_answer(UINT style) {
  auto b = pf::msgbox_buttons(style);
  size_t k = (style & MB_DEFMASK) >> 8;
  return b[k < b.size() ? k : 0].first;
}

}  // namespace

int MessageBox(HWND owner, LPCSTR text, LPCSTR caption, UINT style) {
  if (pf_test_mode()) return pf_testmode_msgbox(owner, text, caption, style, default_answer(style));

  return pf::msgbox_dialog(owner, text, caption, style);
}

void MessageBeep(UINT type) {
  if (pf_test_mode()) {
    pf_testmode_beep(type);
    return;
  }
  pf_qt_app();
  QApplication::beep();
}
