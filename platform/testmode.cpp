// The deterministic test mode switch and its message-box and beep log.
#include "platform/testmode.h"

#include <cstdlib>
#include <cstring>

namespace {

int g_test_mode = -1;  // -1: not decided yet, read from the environment
std::vector<pf_msgbox_record> g_msgbox_log;
std::vector<pf_beep_record> g_beep_log;
std::deque<int> g_msgbox_answers;

}  // namespace

bool pf_test_mode() {
  if (g_test_mode < 0) {
    const char *v = std::getenv("ZAV_TEST_MODE");
    g_test_mode = (v && std::strcmp(v, "0") != 0 && *v) ? 1 : 0;
  }
  return g_test_mode == 1;
}

void pf_test_mode_set(bool on) { g_test_mode = on ? 1 : 0; }

const std::vector<pf_msgbox_record> &pf_msgbox_log() { return g_msgbox_log; }
const std::vector<pf_beep_record> &pf_beep_log() { return g_beep_log; }

void pf_msgbox_log_clear() {
  g_msgbox_log.clear();
  g_beep_log.clear();
  g_msgbox_answers.clear();
}

void pf_msgbox_script(int answer) { g_msgbox_answers.push_back(answer); }

// Used by MessageBox and MessageBeep in test mode.
int pf_testmode_msgbox(HWND owner, const char *text, const char *caption, UINT style,
                       int default_answer) {
  int answer = default_answer;
  if (!g_msgbox_answers.empty()) {
    answer = g_msgbox_answers.front();
    g_msgbox_answers.pop_front();
  }
  g_msgbox_log.push_back({owner, text ? text : "", caption ? caption : "", style, answer});
  return answer;
}

void pf_testmode_beep(UINT type) { g_beep_log.push_back({type}); }
