// The class record of each field type as the layout and the screen field
// API read it: the private data a field of the type gets in an instance
// and where its parameter record names the field, and its operations; the
// command button binds its control enabled as the button may run. The
// default class (every type without a class) ends the program with the
// fatal "ECRAN : meta-dictionnaire" when a field of such a type is built or
// released. The value classes' operations are in screens/fld_classes.cpp.
#include "base/err.h"
#include "db/schema_col.h"
#include "db/schema_access.h"
#include "framework/fw_item.h"
#include "platform/user.h"
#include "screens/ecran_command.h"
#include "screens/ecran_tables.h"
#include "screens/fld_classes.h"
#include "screens/fld_link.h"
#include "screens/fld_list.h"

using namespace schema_col;

namespace {

void meta_dictionary_fault(ecran_instance *, uint32_t, void *) { err_fatal("ECRAN : meta-dictionnaire"); }

// The command button's bind: the control is enabled when the button may
// run (the dialog being bound is its page's).
void action_bind(ecran_instance *inst, uint32_t action, uint32_t item) {
  HWND dialog = HWND(ecran_page(inst, sc32(item, ITEM::pmpage))->dialog);
  if (!dialog || !IsWindow(dialog)) return;
  dlg_enable_item(dialog, static_cast<int16_t>(sc16(item, ITEM::no_item)),
                  static_cast<int16_t>(fld_action_enabled(inst, action)));
}

const fld_class k_default = {.private_size = 0, .link_offset = -1, .init = meta_dictionary_fault,
                             .release = meta_dictionary_fault};

constexpr int16_t link(uint32_t offset) { return static_cast<int16_t>(offset); }

struct typed_class {
  int16_t type;
  fld_class c;
};
const typed_class k_classes[] = {
    {FLD_T_VALUE_ONLY,
     {.private_size = 0, .link_offset = -1, .load = fld_generic_load, .write_add = fld_generic_write,
      .write_modify = fld_generic_write, .state = fld_generic_state}},
    {FLD_T_ACTION, {.private_size = 0, .link_offset = -1, .bind = action_bind}},
    {FLD_T_ATTR_LISTE, {.private_size = 0, .link_offset = link(ATTR_LISTE::pmelement), .bind = fld_list_ops::column}},
    {FLD_T_BOITE,
     {.private_size = sizeof(fld_boite_private), .link_offset = link(BOITE::pmelement), .init = fld_edit_init,
      .bind = fld_edit_bind, .changed = fld_edit_changed, .show = fld_edit_show, .load = fld_generic_load,
      .write_add = fld_generic_write, .write_modify = fld_generic_write, .state = fld_generic_state}},
    {FLD_T_CHOIX,
     {.private_size = sizeof(fld_choix_private), .link_offset = link(CHOIX::pmelement), .init = fld_radio_init,
      .bind = fld_radio_bind, .changed = fld_radio_changed, .show = fld_radio_show, .load = fld_generic_load,
      .write_add = fld_generic_write, .write_modify = fld_generic_write, .state = fld_generic_state}},
    {FLD_T_LIBELLE, {.private_size = 0, .link_offset = -1, .bind = fld_label_bind, .close = fld_label_close}},
    {FLD_T_LISTE,
     {.private_size = sizeof(fld_list_private), .link_offset = link(LISTE::pmelement), .init = fld_list_ops::init,
      .release = fld_list_ops::release, .bind = fld_list_ops::bind, .changed = fld_list_ops::changed,
      .load = fld_list_ops::load}},
    {FLD_T_POPUP, {.private_size = 0, .link_offset = -1, .bind = fld_link_ops::popup_bind, .close = fld_link_ops::popup_close}},
    {FLD_T_POPUP_ITEM, {.private_size = 0, .link_offset = link(POPUP_ITEM::pmelement)}},
    {FLD_T_PORTE,
     {.private_size = sizeof(fld_porte_private), .link_offset = link(PORTE::pmelement), .init = fld_check_init,
      .bind = fld_check_bind, .changed = fld_check_changed, .show = fld_check_show, .load = fld_generic_load,
      .write_add = fld_generic_write, .write_modify = fld_generic_write, .state = fld_generic_state}},
    {FLD_T_TITRE,
     {.private_size = 0, .link_offset = link(TITRE::pmelement), .init = fld_title_init, .changed = fld_title_changed,
      .load = fld_generic_load}},
    {FLD_T_USER_ITEM,
     {.private_size = 0, .link_offset = link(USER_ITEM::pmelement), .init = fld_user_item_init,
      .changed = fld_user_item_changed,
      .load = fld_generic_load}},
    {FLD_T_VOISIN_INTER,
     {.private_size = 0, .link_offset = link(VOISIN_INTER::pmelement), .init = fld_link_ops::inter_init,
      .write_add = fld_generic_write,
      .write_modify = fld_generic_write, .state = fld_generic_state}},
    {FLD_T_VOISIN_INTRA,
     {.private_size = 0, .link_offset = link(VOISIN_INTRA::pmelement), .changed = fld_link_ops::intra_changed,
      .load = fld_generic_load, .write_add = fld_link_ops::intra_write, .write_modify = fld_link_ops::intra_write,
      .state = fld_link_ops::intra_state}},
    {FLD_T_NOTICE,
     {.private_size = sizeof(fld_notice_private), .link_offset = link(NOTICE::pmelement), .init = fld_notice_init,
      .release = fld_notice_release, .bind = fld_notice_bind, .deactivate = fld_notice_deactivate,
      .changed = fld_notice_changed, .load = fld_generic_load, .write_add = fld_notice_write,
      .write_modify = fld_notice_write, .state = fld_notice_state}},
    {FLD_T_SEL_LISTE, {.private_size = 0, .link_offset = link(SEL_LISTE::pmelement), .changed = fld_list_ops::filter}},
    {FLD_T_40,
     {.private_size = sizeof(fld_type40_private), .link_offset = -1, .init = fld_40_init, .release = fld_40_release,
      .changed = fld_40_nothing, .show = fld_40_nothing, .load = fld_generic_load, .write_add = fld_generic_write,
      .write_modify = fld_generic_write, .state = fld_generic_state}},
    {FLD_T_CHOIX_SPEC,
     {.private_size = sizeof(fld_choice_spec_private), .link_offset = 0, .init = fld_choice41_init,
      .bind = fld_choice41_bind, .changed = fld_choice41_changed, .show = fld_choice41_show,
      .load = fld_generic_load, .write_add = fld_generic_write, .write_modify = fld_generic_write,
      .state = fld_generic_state}},
};

}  // namespace

const fld_class *fld_default_class() { return &k_default; }

const fld_class *fld_standard_class(int16_t type) {
  for (auto &t : k_classes)
    if (t.type == type) return &t.c;
  return &k_default;
}
