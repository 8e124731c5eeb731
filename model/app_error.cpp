// The application's error policy (app_report_error) and the
// too-many-windows warning.
#include "model/app_error.h"

#include <cstdio>
#include <string>

#include "base/env.h"
#include "framework/fw_record.h"
#include "framework/fw_shell.h"
#include "platform/user.h"

namespace {

constexpr uint16_t APP_ERROR_LIST = 9010;
constexpr uint16_t APP_STRING_ERROR = 6000;

std::string list_text(uint16_t entry) {
  char buf[256] = {};
  env_table_string(buf, sizeof buf, APP_ERROR_LIST, entry);
  return buf;
}

// 1 while a box of the error policy is up: its modal loop dispatches the
// windows' messages, and a handler that fails on each of them would open
// a box over the box without end.
int g_showing = 0;

// A box without title and with an OK button.
void show(const std::string &text, int16_t icon) {
  struct showing {
    showing() { ++g_showing; }
    ~showing() { --g_showing; }
  } guard;
  fw_message_box(nullptr, text.c_str(), icon, 1, 0);
}

int16_t policy_result(err_code code) {
  return code == 0x0402 || code == 0x0403 || code == FW_ERR_TOO_MANY_WINDOWS ? 1 : 0;
}

}  // namespace

void app_warn_too_many_windows() { show(list_text(0), 3); }

int16_t app_report_error(err_code code) {
  // An error met while one of the policy's boxes is up gets no box of its
  // own: the one shown is answered first.
  if (g_showing) return policy_result(code);
  int16_t result = 0;
  err_code failed = err_protect([&] {
    if (code == 0x0402 || code == 0x0403) {
      show(list_text(1), 3);
      result = 1;
    } else if (code == FW_ERR_TOO_MANY_WINDOWS) {
      app_warn_too_many_windows();
      result = 1;
    } else {
      char first[512] = {};
      env_load_string(first, sizeof first, APP_STRING_ERROR);
      char ref[128] = {};
      std::snprintf(ref, sizeof ref, list_text(2).c_str(), (code >> 8) & 0xFF, code & 0xFF);
      const char *lb = env_linebreak();
      std::string nl = lb && *lb ? lb : "\r\n";
      show(std::string(first) + nl + nl + ref, 1);
      result = 0;
    }
  });
  if (failed) {
    MessageBox(0, fw_low_memory_text, "", MB_SYSTEMMODAL | MB_ICONHAND);
    result = policy_result(code);
  }
  return result;
}
