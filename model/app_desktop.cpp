// The desktop frame's handler. The desktop shows its class menu (MENU 1)
// while no document is open. Closing asks every framework child of the
// desktop to close and, when all accept, ends the message loop. The model
// commands (New, Open, About, the Util windows, Help) come with the
// application's documents; until then they are not handled.
#include "model/app_desktop.h"

#include "base/err.h"
#include "framework/fw_registry.h"
#include "framework/fw_shell.h"
#include "framework/hotkey.h"
#include "model/app_error.h"

namespace {

int16_t desktop_default(HWND hwnd, fm_message *msg) {
  switch (msg->code) {
    case FM_SETMENU:
      // MENU 1, the class menu, is the bar without document.
      return 1;
    case FM_FERMER: {
      fm_message close = fm_make(FM_FERMER);
      if (!fw_send_to_children(hwnd, &close, 0)) return 0;
      fw_quit(0);
      return 1;
    }
    case FM_MENU:
      if (msg->menu.action == APP_CMD_EXIT) {
        fm_message close = fm_make(FM_FERMER);
        return fw_send(hwnd, &close);
      }
      return 0;
    case FM_CAR:
    case FM_CTRL:
      // Keystrokes relayed by the documents: the hot keys take theirs.
      return hotkey_feed(msg);
    case FM_OUVRIR_APPLICATION:
    case FM_OUVRIR_DOCUMENT:
      return 1;
    default:
      return 0;
  }
}

}  // namespace

int16_t app_desktop_handler(HWND hwnd, fm_message *msg) {
  int16_t result = 0;
  err_code code = err_protect([&] { result = desktop_default(hwnd, msg); });
  if (code) return app_report_error(code);
  return result;
}
