// The desktop frame's handler. The desktop shows the menu without document
// (MENU 1003, the class menu MENU 1 before the presentation's set-up) while
// no document is open. File > Open and the files the desktop is asked to
// open or print go to the presentation. Closing first closes every model
// (with the save question), then asks every framework child of the desktop
// to close and, when all accept, ends the message loop. The other model
// commands (New, About, the Util windows, Help) come with the application's
// documents; until then they are not handled.
#include "model/app_desktop.h"

#include "base/err.h"
#include "framework/fw_registry.h"
#include "framework/fw_shell.h"
#include "framework/hotkey.h"
#include "framework/fw_menu.h"
#include "model/app_error.h"
#include "platform/user.h"
#include "presentation/diag_file.h"

namespace {

int16_t desktop_default(HWND hwnd, fm_message *msg) {
  switch (msg->code) {
    case FM_SETMENU:
      if (diag_doc && diag_doc->menu_no_doc) {
        HMENU old = GetMenu(hwnd);
        if (old == diag_doc->menu_no_doc) return 1;
        menu_set_bar(0, &diag_doc->menu_no_doc);
        // The class menu gives way for good the first time: the desktop
        // destroys only the bar it has when it closes.
        if (old && old != diag_doc->menu_no_doc && old != diag_doc->menu_bar) menu_destroy(&old);
      }
      return 1;
    case FM_FERMER: {
      // Every model first: a cancelled save question keeps the program.
      if (diag_doc && !diag_close_model(0)) return 0;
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
      if (msg->menu.action == APP_CMD_OPEN && diag_doc) {
        diag_open_model_command();
        return 1;
      }
      return 0;
    case FM_CAR:
    case FM_CTRL:
      // Keystrokes relayed by the documents: the hot keys take theirs.
      return hotkey_feed(msg);
    case FM_OUVRIR_APPLICATION:
      return 1;
    case FM_OUVRIR_DOCUMENT:
    case FM_IMPRIMER_DOCUMENT:
      if (diag_doc) diag_open_documents(msg->code, &msg->ouvrir_document.fic, diag_doc);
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
