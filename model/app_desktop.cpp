// The desktop frame's handlers. The application's handler takes File > New
// and Help > Shortcuts and leaves the rest to the desktop's default for the
// model document kind: the bar without document (MENU 1003, the class menu
// MENU 1 before the first FM_SETMENU), the menu state of that bar, the
// commands no document window handled (Open, About, Exit, the Util
// windows, the window list), the files named at start (to open or to
// print), a new model at start when none is named, and the close request
// that closes every model, then every other window, then ends the loop.
// A command of the bar that reaches the desktop and nobody carries out
// answers that it is not available yet.
#include "model/app_desktop.h"

#include <cstring>
#include <string>

#include "base/env.h"
#include "base/err.h"
#include "base/gfx_dc.h"
#include "base/gfx_draw.h"
#include "base/gfx_font.h"
#include "base/gfx_text.h"
#include "base/txt.h"
#include "framework/fw_menu.h"
#include "framework/fw_record.h"
#include "framework/fw_registry.h"
#include "framework/fw_shell.h"
#include "framework/hotkey.h"
#include "model/app_doc.h"
#include "model/app_edit.h"
#include "model/app_error.h"
#include "transfer/xfer_window.h"
#include "model/app_file.h"
#include "model/app_menu.h"
#include "model/app_shortcuts.h"
#include "notation/symb_quals.h"
#include "platform/user.h"
#include "presentation/diag_dlg.h"
#include "presentation/diag_file.h"
#include "presentation/diag_menu.h"
#include "presentation/diag_services.h"
#include "repository/repo_module.h"
#include "screens/dbg_browse.h"
#include "transfer/rpt_window.h"

namespace {

// ---- About ---------------------------------------------------------------------------------

constexpr int16_t ABOUT_DIALOG = 9009;
constexpr uint16_t ABOUT_LIST = 9800;
constexpr uint16_t ABOUT_NOTICE = 9010, ABOUT_COPYRIGHT = 9011;

struct about_texts {
  char title[241];
  char version[15];
  char years[100];
};

std::string about_line(const about_texts &t, int16_t item) {
  char out[256] = "";
  if (item == 3) {
    txt_format(out, sizeof out, "%0 %1", t.title, t.version);
  } else if (item == 4) {
    env_load_string(out, sizeof out, ABOUT_NOTICE);
  } else {
    char tmpl[128] = "";
    env_load_string(tmpl, sizeof tmpl, ABOUT_COPYRIGHT);
    txt_format(out, sizeof out, tmpl, t.years);
  }
  return out;
}

int16_t about_proc(HWND dlg, fm_message *msg) {
  switch (msg->code) {
    case FM_CREER: {
      about_texts *t = static_cast<about_texts *>(msg->creer.params);
      fw_set_user_data(dlg, 0, sizeof t, &t);
      return 1;
    }
    case FM_ITEM_DESSINE: {
      int16_t item = msg->item_dessine.item;
      if (item < 3 || item > 5) return 0;
      about_texts *t = nullptr;
      fw_get_user_data(dlg, 0, sizeof t, &t);
      if (!t) return 0;
      int32_t dc = 0;
      fw_get_context(dlg, &dc);
      if (!dc) return 1;
      // One line in the bold font, centred in the item.
      const geo_rect &r = msg->item_dessine.rect;
      gfx_font font = gfx_font_bold;
      gfx_set_font(dc, &font);
      std::string line = about_line(*t, item);
      int32_t w = 0, h = 0;
      gfx_text_extent(dc, line.c_str(), int16_t(line.size()), &w, &h);
      gfx_move_to(dc, r.x_min + (r.x_max - r.x_min - w) / 2, r.y_max - font.ascent);
      gfx_text_out(dc, line.c_str(), int16_t(line.size()));
      return 1;
    }
    case FM_ACTION:
      if (msg->action.action == 1 || msg->action.action == 2) {
        fw_close_window(dlg);
        return 1;
      }
      return 0;
    case FM_FERMER:
      fw_close_window(dlg);
      return 1;
    default:
      return 0;
  }
}

// ---- Menu state ----------------------------------------------------------------------------

// The popup of the bar that holds the role's command, or 0.
HMENU popup_of_role(HMENU bar, const diag_doc_class *doc, int16_t role) {
  int16_t id = diag_role_command(doc, role);
  HMENU owner = 0;
  int16_t position = 0;
  if (id <= 0 || !bar || !menu_locate(bar, id, &owner, &position)) return 0;
  return owner;
}

void grey(HMENU menu, int16_t id, bool greyed) {
  menu_set_item_state(&menu, id, MENU_STATE_GREYED, greyed ? MENU_STATE_GREYED : 0);
}

void desktop_menu_state(HWND desktop, diag_doc_class *doc) {
  HMENU bar = GetMenu(desktop);
  bd_value current;
  const bool model = diag_current_model(0, &current) != 0;
  // Each popup under its own frame: a bar without it is skipped.
  err_protect([&] {
    HMENU file = popup_of_role(bar, doc, DIAG_ROLE_CLOSE);
    if (!file) return;
    for (int16_t role : {DIAG_ROLE_CLOSE, DIAG_ROLE_SAVE, DIAG_ROLE_SAVE_AS, DIAG_ROLE_CLONE,
                         DIAG_ROLE_SAVE_FOR_REPOSITORY, DIAG_ROLE_PASSWORDS, DIAG_ROLE_PAGE_SETUP, DIAG_ROLE_PRINT})
      err_protect([&] { grey(file, diag_role_command(doc, role), true); });
  });
  err_protect([&] {
    HMENU edit = popup_of_role(bar, doc, DIAG_ROLE_UNDO);
    if (!edit) return;
    app_undo_menu_reset(&edit, diag_role_command(doc, DIAG_ROLE_UNDO));
    menu_set_item_state(&edit, -1, MENU_STATE_GREYED, MENU_STATE_GREYED);
  });
  err_protect([&] {
    HMENU util = popup_of_role(bar, doc, DIAG_ROLE_REPORT);
    if (!util) return;
    menu_set_item_state(&util, -1, MENU_STATE_GREYED, MENU_STATE_GREYED);
    grey(util, diag_role_command(doc, DIAG_ROLE_REPOSITORY), false);
    grey(util, diag_role_command(doc, DIAG_ROLE_REPORT), !model);
    grey(util, diag_role_command(doc, DIAG_ROLE_IMPORT_EXPORT), false);
    grey(util, diag_role_command(doc, DIAG_ROLE_VIEW_TEXT), false);
    // Repository, Report and Import-Export are marked while their windows
    // are open.
    menu_set_item_state(&util, diag_role_command(doc, DIAG_ROLE_REPOSITORY), MENU_STATE_CHECKED,
                        repo_window_exists() ? MENU_STATE_CHECKED : 0);
    menu_set_item_state(&util, diag_role_command(doc, DIAG_ROLE_REPORT), MENU_STATE_CHECKED,
                        rpt_is_open_for_document(desktop, doc) ? MENU_STATE_CHECKED : 0);
    menu_set_item_state(&util, diag_role_command(doc, DIAG_ROLE_IMPORT_EXPORT), MENU_STATE_CHECKED,
                        xfer_window_open_state() ? MENU_STATE_CHECKED : 0);
  });
}

// 1 when the bar on show has the command (so that its text can be named).
bool bar_has(HWND desktop, int16_t id) {
  HMENU bar = GetMenu(desktop), owner = 0;
  int16_t position = 0;
  return bar && id > 0 && menu_locate(bar, id, &owner, &position);
}

int16_t desktop_command(HWND hwnd, fm_message *msg, diag_doc_class *doc) {
  const int16_t id = msg->menu.action;
  if (menu_window_list && diag_window_list_command(&menu_window_list, id)) return 1;
  // Without the presentation (a run without the schema) the model kind's
  // roles still name Exit, About and the Util windows.
  const diag_doc_class *kind = doc ? doc : &app_doc_class;
  int16_t role = 0;
  if (app_command_role(kind, id, &role)) {
    switch (role) {
      case DIAG_ROLE_ABOUT:
        app_about_box();
        return 1;
      case DIAG_ROLE_OPEN:
        if (!doc) return 0;
        diag_open_model_command();
        return 1;
      case DIAG_ROLE_EXIT: {
        fm_message close = fm_make(FM_FERMER);
        return fw_send(hwnd, &close);
      }
      case DIAG_ROLE_IMPORT_EXPORT:
        xfer_open_for_document(hwnd);
        return 1;
      case DIAG_ROLE_REPORT:  // the report window
        rpt_open_for_document(hwnd, doc);
        return 1;
      case DIAG_ROLE_VIEW_TEXT: {  // the text-file viewer, its Edit menu the kind's commands
        const int16_t edit[5] = {diag_role_command(kind, DIAG_ROLE_UNDO), diag_role_command(kind, DIAG_ROLE_CUT),
                                 diag_role_command(kind, DIAG_ROLE_COPY), diag_role_command(kind, DIAG_ROLE_PASTE),
                                 diag_role_command(kind, DIAG_ROLE_CLEAR)};
        diag_view_text_file(hwnd, edit);
        return 1;
      }
      case DIAG_ROLE_REPOSITORY:  // the repository window
        repo_window_command(hwnd);
        return 1;
      default:
        break;
    }
  }
  // A command of the bar that no window carried out comes later.
  if (bar_has(hwnd, id)) {
    app_command_not_available(id);
    return 1;
  }
  return 0;
}

}  // namespace

void app_about_box() {
  about_texts t{};
  env_table_string(t.title, sizeof t.title, ABOUT_LIST, 0);
  env_table_string(t.version, sizeof t.version, ABOUT_LIST, 1);
  env_table_string(t.years, sizeof t.years, ABOUT_LIST, 2);
  HWND dlg = 0;
  fw_open_dialog(&dlg, fw_desktop, ABOUT_DIALOG, FW_MODE_MODAL, about_proc, int16_t(sizeof(about_texts *)),
                 intptr_t(&t));
}

int16_t diag_desktop_handler(HWND hwnd, fm_message *msg, diag_doc_class *doc) {
  switch (msg->code) {
    case FM_CAR:
    case FM_CTRL:
      // Keystrokes relayed by the documents: the hot keys take theirs.
      return hotkey_feed(msg);
    case FM_SETMENU:
      if (doc && doc->menu_no_doc) {
        HMENU old = GetMenu(hwnd);
        if (old == doc->menu_no_doc) return 1;
        menu_set_bar(0, &doc->menu_no_doc);
        // The class menu gives way for good the first time: the desktop
        // destroys only the bar it has when it closes. Any other bar it
        // replaces is another window's (Import-Export, a report window),
        // which that window shows again and frees itself.
        if (old && old == fw_desktop_class_menu) {
          fw_desktop_class_menu = 0;
          menu_destroy(&old);
        }
      }
      return 1;
    case FM_FERMER: {
      // Every model first: a cancelled save question keeps the program.
      if (doc && !diag_close_model(0)) return 0;
      fm_message close = fm_make(FM_FERMER);
      if (!fw_send_to_children(hwnd, &close, 0)) return 0;
      fw_quit(0);
      return 1;
    }
    case FM_INITMENU:
      if (doc) desktop_menu_state(hwnd, doc);
      return 1;
    case FM_MENU:
      return desktop_command(hwnd, msg, doc);
    case FM_OUVRIR_APPLICATION: {
      // No file named: a new model.
      int16_t id = doc ? diag_role_command(doc, DIAG_ROLE_NEW) : -1;
      if (id <= 0 || !doc->menu_bar) return 1;
      fm_message m = fm_make(FM_MENU);
      m.menu.action = id;
      return fw_send(hwnd, &m);
    }
    case FM_OUVRIR_DOCUMENT:
      if (doc) diag_open_documents(FM_OUVRIR_DOCUMENT, &msg->ouvrir_document.fic, doc);
      return 1;
    case FM_IMPRIMER_DOCUMENT:
      if (doc) {
        // Printed without opening windows.
        uint16_t active = doc->active;
        doc->active = 0;
        err_code code = err_protect([&] { diag_open_documents(FM_IMPRIMER_DOCUMENT, &msg->ouvrir_document.fic, doc); });
        doc->active = active;
        if (code) err_raise(code);
      }
      return 1;
    default:
      return 0;
  }
}

int16_t app_desktop_handler(HWND hwnd, fm_message *msg) {
  int16_t result = 0;
  err_code code = err_protect([&] {
    // The qualifier icons live until the desktop goes.
    if (msg->code == FM_DETRUIRE) symb_qualifier_icons_free();
    if (msg->code == FM_MENU && msg->menu.action == APP_CMD_NEW && diag_doc) {
      app_new_model();
      result = 1;
    } else if (msg->code == FM_MENU && msg->menu.action == DBG_CMD_META_BROWSE) {
      dbg_meta_browse(hwnd);
      result = 1;
    } else if (msg->code == FM_MENU && msg->menu.action == DBG_CMD_DB_BROWSE) {
      dbg_db_browse(hwnd);
      result = 1;
    } else if (msg->code == FM_MENU && msg->menu.action == APP_CMD_SHORTCUTS) {
      app_shortcuts_open(APP_SHORTCUTS_ROWS, APP_SHORTCUTS_LEGEND, 1);
      result = 1;
    } else {
      result = diag_desktop_handler(hwnd, msg, diag_doc);
    }
  });
  if (code) return app_report_error(code);
  return result;
}
