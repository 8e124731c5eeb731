// Page dialogs, field values and the default screen handler (ecran_page.h).
#include "screens/ecran_page.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "base/env.h"
#include "base/txt.h"
#include "db/schema_access.h"
#include "db/schema_col.h"
#include "db/schema_lookup.h"
#include "framework/fw_item.h"
#include "framework/fw_place.h"
#include "framework/fw_record.h"
#include "framework/fw_registry.h"
#include "framework/fw_shell.h"
#include "platform/user.h"
#include "screens/ecran_command.h"
#include "screens/ecran_internal.h"
#include "screens/ecran_tables.h"
#include "screens/fld_classes.h"

using namespace schema_col;

namespace {

// Runs the page dialogs of a screen and keeps the values and states of its fields. ecran_open_page
// passes a request to the new dialog; ecran_default_handler takes the instance from it, locks the
// instance for the length of each message and lets handle() bind the page, act on a control, run a
// command or close. A changed value goes through ecran_value_set to the field's state, then to the
// group's state, and from there to the commands. The label functions at the end keep captions with
// numbered markers that can be filled again and again.
bool handle_type(uint32_t type) { return type && sc16(type, TYPE::is_handle); }

// The item bound to a control id of a page dialog (0 none).
uint32_t item_of(HWND dialog, int16_t id) {
  int32_t v = 0;
  if (id <= 0) return 0;
  // bind_page puts the item's record in the control's slot. A control whose slot can't be read
  // counts as having no item, so the error stops here.
  if (err_protect([&] { fw_get_slot(dialog, id, &v); })) return 0;
  return static_cast<uint32_t>(v);
}

// The field an item shows (through its parameter record), 0 none.
uint32_t field_of_item(uint32_t item) {
  uint32_t param = sc32(item, ITEM::pm);
  if (!param) return 0;
  // The class gives the place of the field link inside the parameter record; a negative offset
  // means its items show no field.
  int16_t link = fld_class_of_item(item)->link_offset;
  return link < 0 ? 0 : sc32(param, static_cast<uint32_t>(link));
}

// Every other open control of the same field.
template <class F> void each_other_control(ecran_instance *inst, uint32_t field, uint32_t except, F f) {
  // Controls of one field share its parameter record, so comparing ITEM::pm is enough to find them
  // on the open pages.
  uint32_t param = ecran_param_record(field);
  for (uint32_t page : sc_list(inst->ecran, ECRAN::ppmpage)) {
    ecran_page_block *b = ecran_page(inst, page);
    if (!(b->flags & ECRAN_PAGE_OPEN)) continue;
    for (uint32_t item : sc_list(page, PAGE::ppmitem))
      if (item != except && sc32(item, ITEM::pm) == param) f(HWND(b->dialog), item);
  }
}

// One ^digit marker: pos is its place in the text and len the length of what stands there now, 2
// for the bare marker and the filled text's length afterwards.
struct label_marker {
  uint16_t digit, pos, len;
};
// The count markers follow this head directly in the same memory block.
struct label_head {
  char text[VAL_TEXT_SIZE];
  uint16_t count;
};

// The first field of a group a page shows for the focus: the visible edit
// box of an identifying key component used on add or modify-one with the
// lowest id, else the lowest visible long text.
void focus_first_field_on(ecran_instance *inst, HWND dialog, uint32_t page, uint32_t group) {
  // Zero means none found yet. Both are looked for in one pass, and an edit box wins over a long
  // text whatever their ids.
  int16_t edit = 0, text = 0;
  for (uint32_t item : sc_list(page, PAGE::ppmitem)) {
    int16_t type = sc_i16(item, ITEM::type);
    int16_t id = static_cast<int16_t>(sc16(item, ITEM::no_item));
    if (!dlg_is_item_shown(dialog, id)) continue;
    uint32_t field = field_of_item(item);
    if (!field || sc32(field, ELEMENT::pmtable) != group) continue;
    uint32_t attr = sc32(field, ELEMENT::pmattr);
    if (type == FLD_T_BOITE && attr && (sc16(field, ELEMENT::is_add) || sc16(field, ELEMENT::is_mod_1)) &&
        schema_attr_in_ident_key(attr) && (!edit || id < edit))
      edit = id;
    if (type == FLD_T_NOTICE && (!text || id < text)) text = id;
  }
  if (edit) {
    dlg_focus_item(dialog, edit);
    // The end is in the high word and the start in the low one, so this selects from 0 to 0x7FFF,
    // the whole text.
    dlg_select_text(dialog, edit, int32_t(0x7FFF) << 16);
  } else if (text) {
    dlg_focus_item(dialog, text);
    dlg_select_text(dialog, text, 0);
  }
}

// Ties the dialog to its page: slots and class hooks first, then the caption, then the focus. The
// page is marked open and counted before the hooks run.
void bind_page(ecran_instance *inst, HWND dialog, uint32_t page) {
  ecran_page_block *b = ecran_page(inst, page);
  b->dialog = dialog;
  b->flags |= ECRAN_PAGE_OPEN;
  ++inst->open_pages;
  for (uint32_t item : sc_list(page, PAGE::ppmitem)) {
    int32_t v = static_cast<int32_t>(item);
    int16_t id = static_cast<int16_t>(sc16(item, ITEM::no_item));
    int16_t n = 1;
    // A choice owns a run of consecutive control ids, and each one's slot gets the same item. With
    // first id 20 and three choices, 20, 21 and 22 are set; a count of 0 is taken as 1.
    if (sc_i16(item, ITEM::type) == FLD_T_CHOIX) n = static_cast<int16_t>(std::max<uint16_t>(1, sc16(sc32(item, ITEM::pm), CHOIX::nb_choix)));
    for (int16_t k = 0; k < n; ++k) fw_set_slot(dialog, static_cast<int16_t>(id + k), &v);
    const fld_class *c = fld_class_of_item(item);
    if (c->bind) c->bind(inst, ecran_param_record(item), item);
  }
  // The caption, with the page's place when the screen has several.
  char own[VAL_TEXT_SIZE] = {}, caption[VAL_TEXT_SIZE] = {}, tmpl[VAL_TEXT_SIZE] = {};
  GetWindowText(dialog, own, VAL_TEXT_MAX);
  sc_list_view pages = sc_list(inst->ecran, ECRAN::ppmpage);
  if (pages.count == 1) {
    env_load_string(tmpl, VAL_TEXT_MAX, 5200);
    txt_format(caption, VAL_TEXT_SIZE, tmpl, own);
  } else {
    uint16_t position = 0, count = pages.count;
    for (uint16_t i = 0; i < pages.count; ++i)
      if (pages[i] == page) position = static_cast<uint16_t>(i + 1);
    // This template takes the page's own caption, its place counted from 1 and the number of
    // pages.
    env_load_string(tmpl, VAL_TEXT_MAX, 5201);
    txt_format(caption, VAL_TEXT_SIZE, tmpl, own, &position, &count);
  }
  if (!sc16(page, PAGE::no_titre)) {
    // The compiled title stays in the page block so that its markers can be filled later;
    // close_page frees it. Reading the text back gives the caption with its ^ escapes resolved.
    mm_handle t = ecran_label_compile(caption);
    ecran_page(inst, page)->title = t;
    ecran_label_text(t, caption, VAL_TEXT_SIZE);
  }
  SetWindowText(dialog, caption);
  // The titles' texts into the caption's markers.
  fld_title_apply_page(inst, page);
  // The focus: the first bound group of the page's buttons that is not the
  // key group, else the key group.
  uint32_t key = 0, focus = 0;
  for (uint32_t g : sc_list(inst->ecran, ECRAN::ppmtable))
    if (!key && sc16(g, TABLE::primaire)) key = g;
  for (uint32_t item : sc_list(page, PAGE::ppmitem)) {
    // The first button with a sub-action on a group other than the key group decides; later
    // buttons are skipped once focus is set.
    if (focus || sc_i16(item, ITEM::type) != FLD_T_ACTION) continue;
    for (uint32_t sa : sc_list(sc32(item, ITEM::pm), ACTION::ppmsous_action)) {
      uint32_t g = sc32(sa, SOUS_ACTION::pmtable);
      if (g && g != key) {
        focus = g;
        break;
      }
    }
  }
  focus_first_field_on(inst, dialog, page, focus ? focus : key);
}

// Undoes bind_page. The classes' close hooks run while the page still counts as open and its
// dialog is still known.
void close_page(ecran_instance *inst, uint32_t page) {
  ecran_page_block *b = ecran_page(inst, page);
  if (!sc16(page, PAGE::no_titre) && b->title) {
    mm_free(b->title, 1);
    b->title = 0;
  }
  for (uint32_t item : sc_list(page, PAGE::ppmitem)) {
    const fld_class *c = fld_class_of_item(item);
    if (c->close) c->close(inst, ecran_param_record(item), item);
  }
  // The block is looked up again after the hooks instead of trusting the earlier pointer.
  b = ecran_page(inst, page);
  // The flag is tested so that a page that is not open does not lower the count.
  if (b->flags & ECRAN_PAGE_OPEN) --inst->open_pages;
  b->flags &= static_cast<uint16_t>(~ECRAN_PAGE_OPEN);
  b->dialog = 0;
}

// FM_ACTION on a control of a value field.
int16_t control_acted(ecran_instance *inst, HWND dialog, uint32_t item, int16_t control) {
  int16_t type = sc_i16(item, ITEM::type);
  int16_t id = static_cast<int16_t>(sc16(item, ITEM::no_item));
  uint32_t field = field_of_item(item);
  switch (type) {
    case FLD_T_ACTION:
      return -1;  // the caller runs the command
    case FLD_T_BOITE: {
      if (!field) return 0;
      char text[VAL_TEXT_SIZE] = {};
      dlg_get_text(dialog, id, text, VAL_TEXT_SIZE);
      ecran_value_area *a = ecran_value(inst, field);
      auto valid = a->type ? reinterpret_cast<val_valid_str_proc>(bd_type_proc(a->type, TYPE::pmvalid_str)) : nullptr;
      // A type without its own check falls back to the plain string check.
      if (!valid) valid = valid_chaine;
      auto *priv = static_cast<fld_boite_private *>(ecran_private(inst, field));
      ecran_item_block *ib = ecran_item(inst, item);
      // Blank text is accepted even if the type's check refuses it, so a field can be emptied.
      if (valid(text) || txt_is_blank(text)) {
        // priv->text keeps the last accepted text and ib the selection that went with it. The
        // refusal branch below puts both back.
        txt_copy_n(priv->text, text, VAL_TEXT_MAX);
        int16_t s = 0, e = 0;
        dlg_get_selection(dialog, id, &s, &e);
        ib->sel_start = static_cast<uint16_t>(s), ib->sel_end = static_cast<uint16_t>(e);
        ecran_field_show(inst, field);
        each_other_control(inst, field, item, [&](HWND d, uint32_t other) {
          dlg_set_text(d, static_cast<int16_t>(sc16(other, ITEM::no_item)), text);
        });
      } else {
        dlg_set_text(dialog, id, priv->text);
        // Same packing as above: start 2 and end 5 give 0x00050002.
        dlg_select_text(dialog, id, (int32_t(ib->sel_end) << 16) | ib->sel_start);
        MessageBeep(0);
      }
      return 1;
    }
    case FLD_T_CHOIX: {
      if (!field) return 0;
      auto *priv = static_cast<fld_choix_private *>(ecran_private(inst, field));
      uint16_t n = std::max<uint16_t>(1, sc16(sc32(item, ITEM::pm), CHOIX::nb_choix));
      // The choice is the distance from the first control: with first id 20, control 22 gives
      // index 2.
      priv->index = static_cast<uint16_t>(control - id);
      ecran_field_show(inst, field);
      each_other_control(inst, field, item, [&](HWND d, uint32_t other) {
        int16_t first = static_cast<int16_t>(sc16(other, ITEM::no_item));
        // The other page may number its controls differently, so the index is added to that item's
        // own first id.
        dlg_check_one(d, static_cast<int16_t>(first + priv->index), first, static_cast<int16_t>(first + n - 1));
      });
      return 1;
    }
    case FLD_T_PORTE: {
      if (!field) return 0;
      auto *priv = static_cast<fld_porte_private *>(ecran_private(inst, field));
      int16_t state = 0;
      dlg_get_check(dialog, id, &state);
      priv->state = state ? 1 : 0;
      ecran_field_show(inst, field);
      each_other_control(inst, field, item, [&](HWND d, uint32_t other) {
        dlg_set_check(d, static_cast<int16_t>(sc16(other, ITEM::no_item)), priv->state);
      });
      return 1;
    }
    case FLD_T_NOTICE: {
      if (!field) return 0;
      auto *priv = static_cast<fld_notice_private *>(ecran_private(inst, field));
      // The first change alone marks the text as edited and recomputes the state; later ones would
      // change nothing.
      if (!priv->edited) {
        priv->edited = 1;
        ecran_field_state(inst, field);
      }
      return 1;
    }
    default:
      return 0;
  }
}

int16_t handle(ecran_instance *inst, HWND dialog, uint32_t page, fm_message *msg, bool *switched,
               uint32_t *saved_db) {
  // The instance's data base stays selected after an activation, since switched is not set here.
  auto select_instance_db = [&] {
    if (bd_ws.instance != inst->db) bd_db_select(inst->db);
  };
  switch (msg->code) {
    case FM_CREER: {
      auto *req = static_cast<ecran_open_request *>(msg->creer.params);
      geo_rect r = req->reference;
      int16_t flags = static_cast<int16_t>(req->placement);
      // With bit 0x8000 the page keeps its own size and is set against the reference's x_min and
      // y_max. A 300 by 200 page on a reference of x 100 to 500 and y 50 to 400 gets x 100 to 400
      // and y 200 to 400.
      if (req->placement & 0x8000) {
        geo_rect own{};
        fw_get_rect(dialog, 0, &own, nullptr);
        r = {req->reference.x_min, req->reference.y_max - (own.y_max - own.y_min),
             req->reference.x_min + (own.x_max - own.x_min), req->reference.y_max};
        // The bit has a meaning for this handler alone and is removed before the flags go to
        // fw_set_rect.
        flags = static_cast<int16_t>(req->placement & 0x7FFF);
      }
      fw_set_rect(dialog, flags, 0, &r);
      bind_page(inst, dialog, page);
      return 1;
    }
    case FM_ACTION: {
      uint32_t item = item_of(dialog, msg->action.action);
      if (!item) return 1;
      int16_t r = control_acted(inst, dialog, item, msg->action.action);
      if (r < 0) {
        ecran_run_command(inst, msg, sc32(item, ITEM::pm));
        return 1;
      }
      return r;
    }
    case FM_FERMER: {
      // The children first; the first that refuses keeps the page (none:
      // it closes).
      int16_t answer = fw_send_to_children(dialog, msg, 0);
      if (answer) fw_close_window(dialog);
      return answer;
    }
    case FM_DETRUIRE:
      close_page(inst, page);
      return 1;
    case FM_VALIDCAR: {
      uint32_t item = item_of(dialog, msg->validcar.item);
      if (!item) return 0;
      ecran_item_block *ib = ecran_item(inst, item);
      // Without a character check on the item, the character passes. A refused one beeps and
      // answers 1.
      if (ib->valid_car && !ib->valid_car(msg->validcar.car)) {
        MessageBeep(0);
        return 1;
      }
      return 0;
    }
    case FM_LISTE_DESSINE: {
      uint32_t item = item_of(dialog, msg->liste_dessine.item);
      if (!item || !ecran_services.list_draw_row) return 0;
      // A draw can come while another data base is selected. The old one is noted before the
      // switch, so the caller puts it back even if the select or the drawing fails.
      if (bd_ws.instance != inst->db) {
        *saved_db = bd_ws.instance;
        *switched = true;
        bd_db_select(inst->db);
      }
      ecran_services.list_draw_row(inst, ecran_param_record(item), item, msg);
      return 1;
    }
    case FM_LISTE_SELECT:
    case FM_LISTE_EXEC: {
      uint32_t item = item_of(dialog, msg->liste_select.item);
      // Both messages are read through liste_select, so they must have the item at the same place.
      auto fn = msg->code == FM_LISTE_SELECT ? ecran_services.list_selected : ecran_services.list_open_row;
      if (!item || !fn) return 0;
      fn(inst, ecran_param_record(item), item, msg);
      return 1;
    }
    case FM_ITEM_DESSINE: {
      uint32_t item = item_of(dialog, msg->item_dessine.item);
      if (!item || !ecran_services.draw_user_item) return 0;
      ecran_services.draw_user_item(inst, ecran_param_record(item), item, msg);
      return 1;
    }
    case FM_ACTIVER:
      select_instance_db();
      ecran_page_activation(inst, page, 1);
      return 1;
    case FM_DESACTIVER:
      ecran_page_activation(inst, page, 0);
      return 1;
    case FM_INITPOPUP: {
      uint32_t item = item_of(dialog, msg->initpopup.item);
      if (!item || sc_i16(item, ITEM::type) != FLD_T_POPUP || !ecran_services.popup_init) return 0;
      ecran_services.popup_init(inst, ecran_param_record(item), item);
      return 1;
    }
    case FM_POPUP: {
      uint32_t item = item_of(dialog, msg->popup.item);
      if (!item) return 0;
      // On an item that is not a popup the message goes to the value_popup service, if there is
      // one.
      if (sc_i16(item, ITEM::type) != FLD_T_POPUP) {
        if (!ecran_services.value_popup) return 0;
        ecran_services.value_popup(inst, ecran_param_record(item), item, msg);
        return 1;
      }
      uint32_t entry = ecran_popup_entry(ecran_param_record(item), msg->popup.elem);
      if (!entry) return 1;
      inst->owner = fw_get_parent(dialog);
      uint32_t field = sc32(entry, POPUP_ITEM::pmelement);
      uint32_t target = sc32(entry, POPUP_ITEM::pmpage);
      // An entry without a field changes page inside this screen; bit 0 of etat is passed on as
      // keep. Naming the current page does nothing.
      if (!field) {
        if (target && target != inst->current_page) ecran_open_page(inst, target, msg->popup.etat & 1);
        return 1;
      }
      bd_value found;
      // An entry with a field needs an occurrence to go to; if none is found, the message ends
      // here and no screen opens.
      if (!ecran_services.popup_target || !ecran_services.popup_target(inst, entry, nullptr, &found)) return 1;
      uint32_t dst = sc32(entry, POPUP_ITEM::pmtable_dst);
      // The other screen opens with the found occurrence as the one selected in its destination
      // group.
      ecran_group_entry e{dst, 1, found, 0};
      mm_handle opened = 0;
      ecran_open(&opened, inst->owner, sc32(dst, TABLE::pmecran), target, std::span(&e, 1));
      return 1;
    }
    default:
      return 0;
  }
}

}  // namespace

// A null slot means the service is absent, so each call in the handler tests its slot first.
ecran_field_services ecran_services;

void ecran_focus_first_field(ecran_instance *inst, uint32_t group) {
  if (!inst->current_page || !inst->current_dialog || !IsWindow(HWND(inst->current_dialog))) return;
  focus_first_field_on(inst, HWND(inst->current_dialog), inst->current_page, group);
}

// The id is the entry's index, from 0 to count - 1; outside that range the answer is 0.
uint32_t ecran_popup_entry(uint32_t popup, int16_t id) {
  sc_list_view entries = sc_list(popup, POPUP::ppmpopup_item);
  if (id < 0 || id >= entries.count) return 0;
  return entries[static_cast<unsigned>(id)];
}

int16_t ecran_default_handler(HWND dialog, fm_message *msg) {
  ecran_page_user_data ud{};
  // At creation nothing is stored on the dialog yet, so the user data comes from the request and
  // is stored for the messages that follow.
  if (msg->code == FM_CREER) {
    auto *req = static_cast<ecran_open_request *>(msg->creer.params);
    ud = req->user;
    fw_set_user_data(dialog, 0, sizeof ud, &ud);
  } else {
    fw_get_user_data(dialog, 0, sizeof ud, &ud);
  }
  if (!ud.instance) return 0;
  mm_handle h = ud.instance;
  // The lock holds the instance for the whole message, even if the message closes its last page.
  auto *inst = static_cast<ecran_instance *>(*mm_lock(h, 1));
  inst->current_page = ud.page;
  inst->current_dialog = dialog;
  bool switched = false;
  uint32_t saved_db = 0;
  int16_t result = 0;
  // Errors are held back here and raised again at the end, once the lock and the data base have
  // been dealt with.
  err_code code = err_protect([&] { result = handle(inst, dialog, ud.page, msg, &switched, &saved_db); });
  // Whatever happened, the lock is given back and the data base put back.
  inst = static_cast<ecran_instance *>(mm_deref(h, 0));
  // The instance goes when no page is open and this call holds the last lock. In a nested message
  // the count is above 1, so the inner call just unlocks and the outer one decides.
  if (!sc16(inst->ecran, ECRAN::modal) && inst->open_pages == 0 && mm_lock_count(h) == 1) {
    err_code c = err_protect([&] { ecran_release_or_mark(h); });
    // The message's own error takes precedence over one from the release.
    if (!code) code = c;
  } else {
    ecran_unlock(h);
  }
  if (switched) err_protect([&] { bd_db_select(saved_db); });
  if (code) err_raise(code);
  return result;
}

void ecran_open_page(ecran_instance *inst, uint32_t page, int16_t keep) {
  if (sc16(inst->ecran, ECRAN::modal)) keep = 0;
  ecran_page_user_data user{0, inst->own, page};
  HWND active = 0;
  fw_get_active(0, &active);
  if (!active || !IsWindow(active)) active = inst->owner;
  geo_rect rect{};
  int16_t state = 0;
  if (active) fw_get_rect(active, 0x200, &rect, &state);
  uint16_t placement = 0x0015;
  int16_t kind = 0;
  if (active && fw_is_registered(active) && fw_get_kind(active, &kind) && kind == FW_KIND_DIALOG) {
    ecran_page_user_data other{};
    // The active dialog may not be one of these pages. A failed read of its user data just means
    // that; other errors are raised.
    err_code c = err_protect([&] { fw_get_user_data(active, 0, sizeof other, &other); });
    if (c && c != FW_ERR_USER_DATA_READ) err_raise(c);
    // The data counts as a page of this instance if its page is a record of the page table and its
    // handle is ours.
    bool same = !c && schema_ptr_in_table(other.page, T_PAGE) && other.instance == inst->own;
    placement = same && inst->current_page && !keep ? 0x8014 : 0x0016;
  } else if (state == FW_STATE_MINIMISED) {
    placement = 0x0004;
  }
  if (sc16(inst->ecran, ECRAN::modal)) {
    // A modal screen opens nothing here: the request is kept in the instance, reopen is set and
    // the current dialog is closed.
    inst->reopen = 1;
    inst->request = {user, placement, rect};
    if (inst->current_dialog && IsWindow(HWND(inst->current_dialog))) fw_close_window(HWND(inst->current_dialog));
    return;
  }
  HWND replaced = 0;
  if (inst->current_page && !keep && inst->current_page != page) {
    ecran_page_block *cur = ecran_page(inst, inst->current_page);
    if (cur->flags & ECRAN_PAGE_OPEN) replaced = HWND(cur->dialog);
  }
  ecran_page_block *b = ecran_page(inst, page);
  if ((b->flags & ECRAN_PAGE_OPEN) && IsWindow(HWND(b->dialog))) {
    // A page that is already open is brought forward instead of being opened twice.
    fw_activate(0, HWND(b->dialog));
  } else {
    // The request lives on this stack and is passed by address, so the handler must copy what it
    // needs during FM_CREER.
    ecran_open_request req{user, placement, rect};
    auto handler = reinterpret_cast<fw_handler>(sc_proc(page, PAGE::pmexec));
    if (!handler) handler = ecran_default_handler;
    HWND dialog = 0;
    fw_open_dialog(&dialog, inst->owner, static_cast<int16_t>(sc16(page, PAGE::no_ressource)), 0, handler,
                   sizeof(ecran_page_user_data), reinterpret_cast<intptr_t>(&req));
  }
  // The old page closes after the new one is open. In the other order open_pages could reach 0 and
  // the instance be released in between.
  if (replaced && IsWindow(replaced)) fw_close_window(replaced);
}

// ---- Values and states ----------------------------------------------------------------------

void ecran_value_release(ecran_value_area *a) {
  if (handle_type(a->type)) {
    if (!a->current.null1) bd_value_data_release(&a->current);
    if (!a->saved.null1) bd_value_data_release(&a->saved);
  }
  a->current.null1 = a->saved.null1 = 1;
}

bd_value ecran_value_from_text(uint32_t type, const char *text) {
  if (handle_type(type)) return bd_value_text(type, text);
  bd_value v = bd_value_null(type);
  auto from = reinterpret_cast<val_from_str_proc>(bd_type_proc(type, TYPE::pmfrom_str));
  // A type with no converter, or an empty text, gives the null value.
  if (!from || !*text) return v;
  from(v.data1, text);
  v.null1 = 0;
  return v;
}

namespace {
// Copies a value over a stored one, by the type's width.
void copy_value(uint32_t type, bd_value *dst, const bd_value *src) {
  // The stored value keeps its own domain if it has one; otherwise it takes the source's.
  uint32_t domain = dst->domain;
  *dst = *src;
  dst->domain = domain ? domain : src->domain;
  (void)type;
}
}  // namespace

// With notify set, the area adds its own reference to handle data and the caller keeps his.
// Without it, the caller's reference passes to the area.
void ecran_value_set(ecran_instance *inst, ecran_value_area *a, bd_value *value, int16_t notify) {
  value->domain = a->type ? a->type : value->domain;
  bool differs = bd_value_compare(value, &a->current) != 0 || value->null1 != a->current.null1;
  if (handle_type(a->type)) {
    // The new data is referenced before the old is released, so setting a value to the same data
    // does not free it. For the same reason handle values are copied even when they compare equal.
    if (notify && !value->null1) bd_value_data_addref(value);
    if (!a->current.null1) bd_value_data_release(&a->current);
    copy_value(a->type, &a->current, value);
  } else if (differs) {
    copy_value(a->type, &a->current, value);
  }
  if (differs && notify && a->field) {
    const fld_class *c = fld_class_of_field(a->field);
    if (c->changed) c->changed(inst, ecran_param_record(a->field), ecran_private(inst, a->field), a);
  }
  // Done even for an equal value, because ecran_value_load may have changed saved, which the state
  // can depend on.
  if (a->field) ecran_field_state(inst, a->field);
}

// For handle data two references are taken: one here for saved, one in ecran_value_set for
// current. saved is written first, so the state is worked out with both in place.
void ecran_value_load(ecran_instance *inst, ecran_value_area *a, bd_value *value) {
  value->domain = a->type ? a->type : value->domain;
  if (handle_type(a->type)) {
    if (!value->null1) bd_value_data_addref(value);
    if (!a->saved.null1) bd_value_data_release(&a->saved);
  }
  copy_value(a->type, &a->saved, value);
  ecran_value_set(inst, a, value, 1);
}

void ecran_field_state(ecran_instance *inst, uint32_t field) {
  const fld_class *c = fld_class_of_field(field);
  if (!c->state) return;
  uint8_t valid = c->state(inst, field, 1) & 0x0F, changes = c->state(inst, field, 0) & 0x0F;
  ecran_value_area *a = ecran_value(inst, field);
  // The low four bits hold validity and the high four the changes: valid 0x0F with changes 0x01
  // gives 0x1F.
  uint8_t now = static_cast<uint8_t>(valid | (changes << 4));
  // An unchanged state stops here, which spares the group's work and also ends the recursion below
  // once the states settle.
  if (now == a->state) return;
  a->state = now;
  uint32_t group = sc32(field, ELEMENT::pmtable);
  ecran_group_state(inst, group);
  // A query field also affects the link fields that refer to its group, so their states are
  // recomputed too.
  if (sc16(field, ELEMENT::is_query))
    for (uint32_t link : sc_list(group, TABLE::ppmvoisin_intra))
      if (uint32_t other = sc32(link, VOISIN_INTRA::pmelement)) ecran_field_state(inst, other);
}

// Validity must hold for all the value fields, while a change in one is enough. States 0x1F and
// 0x23 give valid 0x0F & 0x03 = 0x03 and changes 1 | 2 = 3.
void ecran_group_state(ecran_instance *inst, uint32_t group) {
  uint8_t valid = 0x0F, changes = 0;
  bool many = false;
  for (uint32_t field : sc_list(group, TABLE::ppmelement)) {
    if (!sc32(field, ELEMENT::pmattr) || !fld_type_owns_value(sc_i16(field, ELEMENT::type))) continue;
    many = many || sc16(field, ELEMENT::is_mod_n);
    ecran_value_area *a = ecran_value(inst, field);
    valid &= a->state & 0x0F;
    changes |= a->state >> 4;
  }
  // Modifying several needs at least one field that takes part in it; otherwise the group would
  // look valid with nothing to write.
  if (!many) valid &= static_cast<uint8_t>(~ECRAN_KIND_MODIFY_MANY);
  ecran_group_block *g = ecran_group(inst, group);
  uint16_t bits = static_cast<uint16_t>((valid << ECRAN_GROUP_VALID_SHIFT) | (changes << ECRAN_GROUP_CHANGE_SHIFT));
  uint16_t mask = 0x1FE;
  // The commands are updated when these bits change, not at each field's call.
  if ((g->flags & mask) == bits) return;
  g->flags = static_cast<uint16_t>((g->flags & ~mask) | bits);
  ecran_update_commands(inst, group);
}

void ecran_field_show(ecran_instance *inst, uint32_t field) {
  const fld_class *c = fld_class_of_field(field);
  if (c->show) c->show(inst, ecran_param_record(field), ecran_private(inst, field), ecran_value(inst, field));
}

void ecran_page_activation(ecran_instance *inst, uint32_t page, int16_t flag) {
  for (uint32_t item : sc_list(page, PAGE::ppmitem)) {
    const fld_class *c = fld_class_of_item(item);
    fld_item_fn fn = flag ? c->activate : c->deactivate;
    if (fn) fn(inst, ecran_param_record(item), item);
  }
}

// ---- Label templates ---------------------------------------------------------------------------

mm_handle ecran_label_compile(const char *text) {
  // A first pass counts the markers, to size the block. The ++p steps over the escaped character,
  // so ^^1 is a plain ^ followed by 1, not a marker.
  uint16_t count = 0;
  for (const char *p = text; *p; ++p)
    if (p[0] == '^' && p[1]) {
      if (std::isdigit(static_cast<unsigned char>(p[1]))) ++count;
      ++p;
    }
  mm_handle h = mm_alloc(1, sizeof(label_head) + count * sizeof(label_marker));
  auto *head = static_cast<label_head *>(*mm_lock(h, 1));
  auto *marks = reinterpret_cast<label_marker *>(head + 1);
  std::memset(head, 0, sizeof(label_head));
  size_t out = 0;
  uint16_t m = 0;
  // "Order ^1: ^^" becomes the text "Order ^1: ^" with one marker of digit 1, pos 6, len 2. A ^ at
  // the very end is copied as it is.
  for (const char *p = text; *p && out < VAL_TEXT_MAX; ++p) {
    if (p[0] == '^' && p[1]) {
      if (std::isdigit(static_cast<unsigned char>(p[1]))) {
        marks[m++] = {static_cast<uint16_t>(p[1] - '0'), static_cast<uint16_t>(out), 2};
        head->text[out++] = '^';
        if (out < VAL_TEXT_MAX) head->text[out++] = p[1];
      } else {
        head->text[out++] = p[1];
      }
      ++p;
      continue;
    }
    head->text[out++] = *p;
  }
  // m, not the first pass's count, is stored, since a text cut at VAL_TEXT_MAX can hold fewer
  // markers.
  head->count = m;
  mm_unlock(h, 1);
  return h;
}

// Replaces what stands at each marker of this digit. Since the marker remembers its new length, a
// later call replaces the earlier text.
void ecran_label_set(mm_handle tmpl, uint16_t digit, const char *text) {
  auto *head = static_cast<label_head *>(*mm_lock(tmpl, 1));
  auto *marks = reinterpret_cast<label_marker *>(head + 1);
  for (uint16_t i = 0; i < head->count; ++i) {
    if (marks[i].digit != digit) continue;
    size_t len = std::strlen(head->text);
    size_t old = marks[i].len;
    // The whole label is held to 240 characters: what the rest of the text leaves free is the
    // room, and a longer text is cut.
    size_t room = 240 - std::min<size_t>(240, len - old);
    size_t add = std::min(std::strlen(text), room);
    char *at = head->text + marks[i].pos;
    // The tail moves with its terminator, hence the + 1, before the new text is written over the
    // gap.
    std::memmove(at + add, at + old, len - marks[i].pos - old + 1);
    std::memcpy(at, text, add);
    long shift = static_cast<long>(add) - static_cast<long>(old);
    marks[i].len = static_cast<uint16_t>(add);
    // Markers are stored in text order, so those after this one move by the same shift. Putting
    // five characters in place of ^1 moves them by 3.
    for (uint16_t k = static_cast<uint16_t>(i + 1); k < head->count; ++k)
      marks[k].pos = static_cast<uint16_t>(marks[k].pos + shift);
  }
  mm_unlock(tmpl, 1);
}

void ecran_label_text(mm_handle tmpl, char *out, uint16_t size) {
  const auto *head = static_cast<const label_head *>(*mm_lock(tmpl, 1));
  // size counts the terminator and must be at least 1, since size - 1 is the length passed on.
  txt_copy_n(out, head->text, size - 1u);
  mm_unlock(tmpl, 0);
}
