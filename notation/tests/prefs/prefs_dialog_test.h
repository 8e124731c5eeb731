// The preference dialogs' fixture: steps run one at a time while a modal
// dialog waits for input, and the dialog's controls read and pressed.
#pragma once

#include <deque>
#include <functional>
#include <string>

#include "framework/fw_item.h"
#include "framework/fw_message.h"
#include "notation/tests/common/symb_fixture.h"
#include "platform/harness.h"

namespace symb_test {

class PrefsDialogTest : public SymbTest {
 protected:
  void SetUp() override {
    SymbTest::SetUp();
    pf_harness_on_idle([&] {
      if (steps_.empty()) return false;
      auto step = std::move(steps_.front());
      steps_.pop_front();
      step();
      return true;
    });
  }
  void TearDown() override {
    pf_harness_on_idle(nullptr);
    SymbTest::TearDown();
  }
  std::string item_text(int16_t id) {
    char t[256] = "";
    dlg_get_text(dialog_, id, t, sizeof t);
    return t;
  }
  int16_t checked(int16_t id) {
    int16_t on = -1;
    dlg_get_check(dialog_, id, &on);
    return on;
  }
  // The dialog's action of a control, as its click sends it.
  void press(int16_t id) {
    fm_message m = fm_make(FM_ACTION);
    m.action.action = id;
    fw_send(dialog_, &m);
  }
  std::deque<std::function<void()>> steps_;
  HWND dialog_ = 0;
};

}  // namespace symb_test
