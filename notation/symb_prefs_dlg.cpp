// Process ID Preferences.
#include "notation/symb_prefs_dlg.h"

#include <cstring>

#include "db/schema_lookup.h"
#include "framework/fw_item.h"
#include "framework/fw_registry.h"
#include "framework/fw_shell.h"
#include "notation/symb_db.h"

using namespace symb_db;

namespace {

// Lets the user choose between hierarchical and simple process identifiers and stores the choice
// in the model. The command reads the current values into a record on its stack, hands the
// record's address to the modal dialog, and writes both attributes back when the result is 1. The
// handler keeps that address in the dialog's user data, so the OK and Cancel actions reach the
// same record, which must outlive the dialog.
constexpr int16_t ITEM_SEPARATOR_LABEL = 5, ITEM_SEPARATOR = 6, ITEM_PREFIX_SHOWN = 7, ITEM_HIERARCHICAL = 8,
                  ITEM_SIMPLE = 9;

uint32_t model_attr(const char *name) {
  return schema_relation_attr_by_name(schema_relation_by_name("repres_zelmor"), name);
}

symb_process_id_work *work_of(HWND dialog) {
  symb_process_id_work *w = nullptr;
  fw_get_user_data(dialog, 0, sizeof w, &w);
  return w;
}

}  // namespace

void symb_prefs_process_id_read(const bd_value *model, symb_process_id_work *work) {
  *work = symb_process_id_work{};
  work->separator[0] = char(read_number(model, model_attr("s_sep_niveau"), 0) & 0xFF);
  work->separator[1] = 0;
  work->hierarchical = read_number(model, model_attr("s_idhier_aff"), 0) ? 1 : 0;
}

int16_t symb_prefs_process_id_handler(HWND dialog, fm_message *msg) {
  switch (msg->code) {
    case FM_CREER: {
      auto *w = static_cast<symb_process_id_work *>(msg->creer.params);
      fw_set_user_data(dialog, 0, sizeof w, &w);
      dlg_set_text(dialog, ITEM_SEPARATOR, w->separator);
      dlg_set_check(dialog, ITEM_HIERARCHICAL, w->hierarchical == 1 ? 1 : 0);
      dlg_set_check(dialog, ITEM_SIMPLE, w->hierarchical == 1 ? 0 : 1);
      // The separator controls are hidden but were filled above, so OK can still read the
      // separator back from its field.
      dlg_show_item(dialog, ITEM_SEPARATOR_LABEL, 0);
      dlg_show_item(dialog, ITEM_SEPARATOR, 0);
      dlg_show_item(dialog, ITEM_PREFIX_SHOWN, 0);
      return 1;
    }
    case FM_VALIDCAR: {
      if (msg->validcar.item != ITEM_SEPARATOR) return 0;
      char held[8] = "";
      dlg_get_text(dialog, ITEM_SEPARATOR, held, sizeof held);
      return msg->validcar.car >= 128 || held[0] ? 1 : 0;
    }
    case FM_ACTION: {
      symb_process_id_work *w = work_of(dialog);
      switch (msg->action.action) {
        case 1: {
          char text[8] = "";
          dlg_get_text(dialog, ITEM_SEPARATOR, text, sizeof text);
          // An empty field stores 0, one character replaces the separator, and longer text leaves
          // the separator as it was read.
          if (std::strlen(text) <= 1) w->separator[0] = text[0];
          int16_t on = 0;
          dlg_get_check(dialog, ITEM_HIERARCHICAL, &on);
          w->hierarchical = on ? 1 : 0;
          w->result = 1;
          fw_close_window(dialog);
          return 1;
        }
        case 2:
          w->result = 0;
          fw_close_window(dialog);
          return 1;
        default:
          return 0;
      }
    }
    case FM_FERMER:
      fw_close_window(dialog);
      return 1;
    default:
      return 0;
  }
}

int16_t symb_prefs_process_id_open(HWND owner, symb_process_id_work *work) {
  HWND dialog = 0;
  // Cleared before opening, so a dialog closed through FM_FERMER, which sets no result, counts as
  // Cancel.
  work->result = 0;
  fw_open_dialog(&dialog, owner, SYMB_PROCESS_ID_DIALOG, FW_MODE_MODAL, symb_prefs_process_id_handler,
                 int16_t(sizeof(symb_process_id_work *)), intptr_t(work));
  return work->result;
}

void symb_prefs_process_id(HWND owner, const bd_value *model) {
  symb_process_id_work work;
  symb_prefs_process_id_read(model, &work);
  if (!symb_prefs_process_id_open(owner, &work)) return;
  bd_tx_begin();
  // The cast keeps the number in 0 to 255 where char is signed: a separator byte 0xB7 is written
  // as 183, not -73.
  write_number(model, model_attr("s_sep_niveau"), uint8_t(work.separator[0]));
  write_value(model, model_attr("s_idhier_aff"), work.hierarchical ? bd_std_values.bool_true : bd_std_values.bool_false);
  bd_tx_end();
}
