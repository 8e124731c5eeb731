// Flow Preferences.
#include "notation/symb_flow_prefs.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "base/env.h"
#include "base/gfx_draw.h"
#include "base/gfx_text.h"
#include "base/val.h"
#include "db/schema_lookup.h"
#include "framework/fw_item.h"
#include "framework/fw_list.h"
#include "framework/fw_menu.h"
#include "framework/fw_registry.h"
#include "framework/fw_shell.h"
#include "model/mod_flow_labels.h"
#include "notation/symb_db.h"
#include "notation/symb_zones.h"
#include "platform/user.h"

using namespace symb_db;

namespace {

// Edits the model's flow label settings and identifier prefix in a modal dialog. All edits go to
// one plain work record: symb_prefs_flows_read fills it, the handler changes it, and
// symb_prefs_flows_write stores it only when the dialog ends with OK, so the model stays untouched
// while the dialog is open. The handler reaches the record through a pointer kept in the dialog's
// user data. After each change to a flag, descriptor or prefix the matching formalism is worked
// out again, so the popup shows what the settings amount to and not what was last picked.
constexpr int16_t ITEM_NAME_1 = 10, ITEM_ACTIVE_1 = 12, ITEM_TAKE_1 = 14, ITEM_DESCRIPTORS = 19,
                  ITEM_FORMALISM = 21, ITEM_PREFIX = 22;
constexpr uint16_t LIST_FLOW_DESCRIPTORS = 22401;  // number, label pairs
constexpr uint16_t STRING_UNKNOWN = 22100;
// An edit keeps at most 15 characters, while reading the model can load 16; a prefix of 16 stays
// whole as long as the control reports no edit.
constexpr int PREFIX_TYPED = 15;

// Descriptor indexes in the work record, the rows of the list control and the formalisms' label
// values all count from 0 in this list.
const symb_descriptor_list &flow_list() { return symb_descriptor_lists[3]; }

uint32_t model_attr(const char *name) {
  return schema_relation_attr_by_name(schema_relation_by_name("repres_zelmor"), name);
}

// The user data holds a pointer to the caller's record, so edits are visible to the caller once
// the dialog closes. It is valid only after FM_CREER has stored it.
symb_flow_prefs_work *work_of(HWND dialog) {
  symb_flow_prefs_work *w = nullptr;
  fw_get_user_data(dialog, 0, sizeof w, &w);
  return w;
}

// The label of descriptor index i of the flow list, "" for -1.
void descriptor_name(int16_t i, char *out, uint16_t size) {
  out[0] = 0;
  if (i < 0 || i >= flow_list().count) return;
  // The label is the second string of each pair: index 0 reads string 1, index 2 reads string 5.
  env_table_string(out, size, LIST_FLOW_DESCRIPTORS, uint16_t(2 * i + 1));
}

// A number that the list doesn't hold gives -1, the same value as having no descriptor.
int16_t index_of_number(int32_t number) {
  for (int i = 0; i < flow_list().count; ++i)
    if (flow_list().numbers[i] == number) return int16_t(i);
  return -1;
}

void show_name(HWND dialog, int label, int16_t index) {
  char name[VAL_TEXT_SIZE];
  descriptor_name(index, name, sizeof name);
  dlg_set_text(dialog, int16_t(ITEM_NAME_1 + label), name);
}

void show_formalism(HWND dialog, symb_flow_prefs_work *w) {
  symb_prefs_show_formalism(dialog, ITEM_FORMALISM, w->popup, w->formalism);
}

// The label takes the descriptor selected in the list (deselected), or
// none when nothing is selected.
void take_selected(HWND dialog, symb_flow_prefs_work *w, int label) {
  int32_t at = -1;
  int16_t index = -1;
  // The search starts before row 0 and takes the first selected row. Deselecting it afterwards
  // means that a further Take with no new selection clears the label.
  if (lst_next_selected(dialog, ITEM_DESCRIPTORS, -1, &at)) {
    index = int16_t(at);
    lst_select(dialog, ITEM_DESCRIPTORS, at, 0);
  }
  w->descriptor[label] = index;
  show_name(dialog, label, index);
}

void toggle_active(HWND dialog, symb_flow_prefs_work *w, int label) {
  // The flag is kept at exactly 0 or 1 because the formalism match compares it by equality.
  w->active[label] = w->active[label] ? 0 : 1;
  dlg_set_check(dialog, int16_t(ITEM_ACTIVE_1 + label), w->active[label]);
}

// Presets the controls from the formalism's flow settings.
void apply_formalism(HWND dialog, int16_t code, symb_flow_prefs_work *w) {
  if (code < 1 || code > 3) return;
  const symb_formalism_settings &f = symb_formalisms[code - 1];
  // A negative flag in the formalism means it has no say, so the user's setting stays. Toggling
  // only on a difference keeps the record and the check box in step.
  for (int i = 0; i < 2; ++i)
    if (f.label_active[i] >= 0 && f.label_active[i] != w->active[i]) toggle_active(dialog, w, i);
  for (int i = 0; i < 2; ++i) {
    // Unlike the flag above, a negative label is not "leave as is": it removes the descriptor.
    w->descriptor[i] = f.label[i] >= 0 ? f.label[i] : -1;
    show_name(dialog, i, w->descriptor[i]);
  }
  w->formalism = code;
}

// The label zones of the model's flows (NULL when the model lacks one).
bd_value label_zone(const bd_value *model, int label) {
  return symb_zone_find(model, label + 1, SYMB_CONCEPT_FLOW);
}

}  // namespace

void symb_prefs_show_formalism(HWND dialog, int16_t item, HMENU menu, int16_t formalism) {
  char caption[VAL_TEXT_SIZE] = "";
  // Formalism 2 gives item 4610; 0 gives -1, which selects the "Unknown" caption below.
  const int16_t id = formalism > 0 ? int16_t(SYMB_FORMALISM_MENU + formalism) : int16_t(-1);
  if (id > 0 && menu) GetMenuString(menu, UINT(id), caption, sizeof caption, MF_BYCOMMAND);
  else env_load_string(caption, sizeof caption, STRING_UNKNOWN);
  menu_popup_set_checked(dialog, item, id);
  dlg_set_text(dialog, item, caption);
}

void symb_prefs_flows_read(const bd_value *model, symb_flow_prefs_work *work) {
  *work = symb_flow_prefs_work{};
  bd_value prefix = read(model, model_attr("s_flux_prefix"));
  if (!prefix.null1) {
    char text[VAL_TEXT_SIZE];
    bd_value_to_text(text, &prefix, 0);
    // The record was zeroed above, so copying at most 16 of its 17 bytes leaves the terminator in
    // place.
    std::strncpy(work->prefix, text, sizeof work->prefix - 1);
  }
  uint32_t active = schema_relation_attr_by_name(schema_relation_by_name("zone"), "active");
  for (int i = 0; i < 2; ++i) {
    work->descriptor[i] = -1;
    bd_value zone = label_zone(model, i);
    // A label whose zone is missing stays inactive with no descriptor, and the write step skips it
    // too.
    if (zone.null1) continue;
    work->active[i] = read_number(&zone, active, 0) ? 1 : 0;
    int32_t first = symb_zone_first_number(&zone);
    if (first) work->descriptor[i] = index_of_number(first);
  }
}

// Descriptors must agree exactly, with a negative label counting as -1; flags are compared only
// where the formalism sets them. For example, labels {0, -1} with flags {1, -1} match a record
// with descriptors {0, -1} and flags {1, 0}, since the second flag is ignored. The lowest matching
// code wins.
int16_t symb_prefs_flows_matching_formalism(const symb_flow_prefs_work *w) {
  for (int16_t code = 1; code <= 3; ++code) {
    const symb_formalism_settings &f = symb_formalisms[code - 1];
    bool same = true;
    for (int i = 0; i < 2; ++i) {
      if ((f.label[i] >= 0 ? f.label[i] : -1) != w->descriptor[i]) same = false;
      if (f.label_active[i] >= 0 && f.label_active[i] != w->active[i]) same = false;
    }
    if (same) return code;
  }
  return 0;
}

int16_t symb_prefs_flows_handler(HWND dialog, fm_message *msg) {
  switch (msg->code) {
    case FM_CREER: {
      auto *w = static_cast<symb_flow_prefs_work *>(msg->creer.params);
      fw_set_user_data(dialog, 0, sizeof w, &w);
      // The control owns the menu from here and destroys it with itself.
      menu_load(&w->popup, 0, SYMB_FORMALISM_MENU);
      menu_popup_bind(dialog, ITEM_FORMALISM, 2, &w->popup, "", -1);
      for (int i = 0; i < 2; ++i) {
        show_name(dialog, i, w->descriptor[i]);
        dlg_set_check(dialog, int16_t(ITEM_ACTIVE_1 + i), w->active[i]);
      }
      // The list gets only a row count; the names are fetched row by row in FM_LISTE_DESSINE, so a
      // row number is also the descriptor index.
      lst_set_count(dialog, ITEM_DESCRIPTORS, flow_list().count);
      w->formalism = symb_prefs_flows_matching_formalism(w);
      show_formalism(dialog, w);
      dlg_set_text(dialog, ITEM_PREFIX, w->prefix);
      return 1;
    }
    case FM_VALIDCAR: {
      if (msg->validcar.item != ITEM_PREFIX) return 0;
      // The unsigned type matters: isprint is undefined for negative values other than EOF, which
      // accented characters could otherwise produce.
      const unsigned char c = msg->validcar.car;
      return std::isprint(c) ? 0 : 1;
    }
    case FM_ACTION: {
      symb_flow_prefs_work *w = work_of(dialog);
      const int16_t item = msg->action.action;
      switch (item) {
        case 1:
        case 2:
          w->result = item == 1 ? 1 : 0;
          fw_close_window(dialog);
          return 1;
        case ITEM_ACTIVE_1:
        case ITEM_ACTIVE_1 + 1:
          toggle_active(dialog, w, item - ITEM_ACTIVE_1);
          break;
        case ITEM_TAKE_1:
        case ITEM_TAKE_1 + 1:
          take_selected(dialog, w, item - ITEM_TAKE_1);
          break;
        case ITEM_PREFIX: {
          char text[VAL_TEXT_SIZE] = "";
          dlg_get_text(dialog, ITEM_PREFIX, text, sizeof text);
          // strncpy writes only the first 15 bytes, so the rest must be cleared here, or the end
          // of a longer earlier prefix would remain.
          std::memset(w->prefix, 0, sizeof w->prefix);
          std::strncpy(w->prefix, text, PREFIX_TYPED);
          dlg_invalidate_item(dialog, ITEM_PREFIX, nullptr);
          break;
        }
        default:
          return 0;
      }
      w->formalism = symb_prefs_flows_matching_formalism(w);
      show_formalism(dialog, w);
      return 1;
    }
    case FM_LISTE_SELECT: {
      if (msg->liste_select.item != ITEM_DESCRIPTORS) return 0;
      int32_t n = 0;
      lst_get_selected_count(dialog, ITEM_DESCRIPTORS, &n);
      // Take needs an unambiguous row, so it is disabled for several; with none selected it stays
      // enabled because it then clears the label.
      for (int i = 0; i < 2; ++i) dlg_enable_item(dialog, int16_t(ITEM_TAKE_1 + i), n <= 1);
      return 1;
    }
    case FM_LISTE_DESSINE: {
      const fm_f_liste_dessine &m = msg->liste_dessine;
      if (m.item != ITEM_DESCRIPTORS) return 0;
      char name[VAL_TEXT_SIZE];
      descriptor_name(int16_t(m.elem), name, sizeof name);
      int32_t dc = 0;
      fw_get_context(dialog, &dc);
      gfx_move_to(dc, m.rect.x_min + 200, m.point.y);
      gfx_text_out_ellipsis(dc, name, int16_t(std::strlen(name)), m.rect.x_max - m.rect.x_min - 100);
      return 1;
    }
    case FM_POPUP: {
      if (msg->popup.item != ITEM_FORMALISM) return 0;
      symb_flow_prefs_work *w = work_of(dialog);
      apply_formalism(dialog, int16_t(msg->popup.elem - SYMB_FORMALISM_MENU), w);
      // The picked code is checked against the record again, so if two formalisms have the same
      // flow settings the lower code is shown.
      w->formalism = symb_prefs_flows_matching_formalism(w);
      show_formalism(dialog, w);
      return 1;
    }
    // Closing the window leaves result at the 0 set on opening, which counts as Cancel.
    case FM_FERMER:
      fw_close_window(dialog);
      return 1;
    case FM_DETRUIRE:
      return 1;
    default:
      return 0;
  }
}

int16_t symb_prefs_flows_open(HWND owner, symb_flow_prefs_work *work) {
  HWND dialog = 0;
  work->result = 0;
  fw_open_dialog(&dialog, owner, SYMB_FLOW_PREFS_DIALOG, FW_MODE_MODAL, symb_prefs_flows_handler,
                 int16_t(sizeof(symb_flow_prefs_work *)), intptr_t(work));
  return work->result;
}

void symb_prefs_flows_write(const bd_value *model, const symb_flow_prefs_work *work) {
  uint32_t active = schema_relation_attr_by_name(schema_relation_by_name("zone"), "active");
  HCURSOR saved = SetCursor(LoadCursor(0, IDC_WAIT));
  // Errors are held back until the cursor is restored, then raised again for the caller.
  err_code code = err_protect([&] {
    bd_tx_begin();
    write_text(model, model_attr("s_flux_prefix"), work->prefix);
    bd_value last;
    for (int i = 0; i < 2; ++i) {
      bd_value zone = label_zone(model, i);
      if (zone.null1) continue;
      write_number(&zone, active, work->active[i]);
      int16_t d = work->descriptor[i];
      // Descriptor number 0 stands for none, as it does when the zone is read.
      symb_zone_set_descriptor(model, &zone, d >= 0 ? flow_list().numbers[d] : 0);
      // Only whether last is null matters later: it tells that at least one existing zone received
      // a descriptor.
      if (d >= 0) last = zone;
    }
    if (!last.null1) {
      // The settings' zone array is rebuilt before the flows are updated, so that code reading it
      // during the update finds the new descriptors.
      if (mm_handle s = symb_presentation_settings(model)) symb_zones_rebuild_kind(model, s, SYMB_CONCEPT_FLOW);
      for (int i = 0; i < 2; ++i) {
        int16_t d = work->descriptor[i];
        if (d >= 0 && !label_zone(model, i).null1)
          mod_flows_update_all(model, symb_attr_by_number(flow_list().numbers[d]));
      }
    }
    bd_tx_end();
  });
  SetCursor(saved);
  if (code) err_raise(code);
}

void symb_prefs_flows(HWND owner, const bd_value *model) {
  symb_flow_prefs_work work;
  symb_prefs_flows_read(model, &work);
  if (symb_prefs_flows_open(owner, &work)) symb_prefs_flows_write(model, &work);
}
