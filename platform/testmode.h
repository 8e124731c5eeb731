// The deterministic test mode.
//
// One switch turns it on: the environment variable ZAV_TEST_MODE=1 (read at
// the first question) or pf_test_mode_set(true) from a test fixture. In test
// mode the platform answers from fixed or scripted values wherever a real run
// would ask the machine or the user: the clock, temporary names, message
// boxes and beeps. Later layers add their own parts (the offscreen screen,
// fonts, input injection) behind the same switch.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "platform/win.h"

bool pf_test_mode();
void pf_test_mode_set(bool on);

// One message box or beep seen in test mode.
struct pf_msgbox_record {
  HWND owner;           // owner window passed, 0 for none
  std::string text;     // text as passed (code page 1252)
  std::string caption;  // caption as passed, "" for a null caption
  UINT style;           // MB_ style bits
  int answer;           // what MessageBox returned
};

struct pf_beep_record {
  UINT type;  // the argument of MessageBeep
};

// The log of message boxes and beeps, oldest first.
const std::vector<pf_msgbox_record> &pf_msgbox_log();
const std::vector<pf_beep_record> &pf_beep_log();
void pf_msgbox_log_clear();  // clears both logs and any scripted answers

// Queues the answer of the next message box (IDOK, IDCANCEL, ...). A box
// without a queued answer returns its default button.
void pf_msgbox_script(int answer);
