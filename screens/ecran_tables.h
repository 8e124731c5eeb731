// The screen tables as the screen engine reads them, and the screen
// module's services around them: the field class of each field type, the
// instance layout computed at every load of a schema set, the "_ajouter"
// operation of the selected set, the side tables that hold what a 32-bit
// column cannot (a field's parameter record given by the caller, a list's
// row provider), the hook through which the application rebinds fields
// when a schema set is loaded, and the resolver of the engine's own group
// operations.
//
// Screen records are arena offsets of the current schema set
// (db/schema_access.h), columns those of db/schema_col.h: ECRAN, PAGE,
// TABLE (a group), ELEMENT (a field), ITEM (a control), ACTION (a button),
// SOUS_ACTION (a binding of a button to a group or field and an
// OPERATION), and the parameter tables named by ELEMENT.pmrubrique and
// ITEM.pm, whose table number is the field or control type.
#pragma once

#include <cstdint>

#include "db/schema_set.h"
#include "screens/ecran.h"

struct fm_message;

// ---- Field types -------------------------------------------------------------------
enum : int16_t {
  FLD_T_VALUE_ONLY = -1,
  FLD_T_ACTION = 0,
  FLD_T_ATTR_LISTE = 3,
  FLD_T_BOITE = 5,
  FLD_T_CHOIX = 6,
  FLD_T_LIBELLE = 17,
  FLD_T_LISTE = 18,
  FLD_T_POPUP = 21,
  FLD_T_POPUP_ITEM = 22,
  FLD_T_PORTE = 23,
  FLD_T_TITRE = 26,
  FLD_T_USER_ITEM = 28,
  FLD_T_VOISIN_INTER = 29,
  FLD_T_VOISIN_INTRA = 30,
  FLD_T_NOTICE = 32,
  FLD_T_SEL_LISTE = 39,
  FLD_T_40 = 40,
  FLD_T_CHOIX_SPEC = 41,
  FLD_T_COUNT = 42,
};

// 1 when fields of the type get a value area of their own (the others
// share the instance's spare area).
bool fld_type_owns_value(int16_t type);

// ---- Field classes -------------------------------------------------------------------
// Slot arguments: the locked instance; a parameter record (the field's
// pmrubrique for field slots, the item's pm for item slots) or the
// ELEMENT; the field's private data (at its off_rubrique) or the ITEM; the
// field's value area.
typedef void (*fld_data_fn)(ecran_instance *inst, uint32_t param, void *priv);
typedef void (*fld_item_fn)(ecran_instance *inst, uint32_t param, uint32_t item);
typedef void (*fld_value_fn)(ecran_instance *inst, uint32_t param, void *priv, ecran_value_area *area);
typedef void (*fld_load_fn)(ecran_instance *inst, uint32_t field, ecran_value_area *area, bd_value *value);
typedef void (*fld_write_fn)(ecran_instance *inst, uint32_t field, ecran_value_area *area, uint16_t phase);
typedef uint8_t (*fld_state_fn)(ecran_instance *inst, uint32_t field, int16_t which);

// The class of a field type: the private data each field of the type gets,
// where its parameter record names the field (-1 none), and its operations
// (null: the class has none).
struct fld_class {
  uint16_t private_size = 0;
  int16_t link_offset = -1;
  fld_data_fn init = nullptr;
  fld_data_fn release = nullptr;
  fld_item_fn bind = nullptr;
  fld_item_fn close = nullptr;
  void (*spare)() = nullptr;  // never called
  fld_item_fn activate = nullptr;
  fld_item_fn deactivate = nullptr;
  fld_value_fn changed = nullptr;
  fld_value_fn show = nullptr;
  fld_load_fn load = nullptr;
  fld_write_fn write_add = nullptr;
  fld_write_fn write_modify = nullptr;
  fld_state_fn state = nullptr;
};

// The private data of the value classes (at a field's off_rubrique): the
// parameter record first, then the class's state.
struct fld_boite_private {   // edit box
  uint32_t param;
  char text[VAL_TEXT_SIZE - 1];  // 241 bytes, NUL-terminated
};
struct fld_choix_private {   // radio group
  uint32_t param;
  uint16_t index;            // the chosen button, 0-based
};
struct fld_porte_private {   // check box
  uint32_t param;
  uint16_t state;            // 0 or 1
};
struct fld_notice_private {  // long text
  uint32_t param;
  mm_handle text;            // 0: no text
  uint16_t edited;           // the control's text may differ from the handle
};
struct fld_type40_private {
  uint32_t param;
  uint32_t reference;
};
struct fld_choice_spec_private {  // type 41
  uint32_t param;
  uint32_t domaine;          // the DOMAINE of the chosen value, 0 none
  int16_t index;             // the chosen menu entry, -1 none
};

// The services of the list, link, popup and user-item fields that the
// default page handler and the instances call; each is absent (null)
// until the field code that provides it sets it.
struct ecran_field_services {
  void (*list_draw_row)(ecran_instance *, uint32_t param, uint32_t item, fm_message *) = nullptr;
  void (*list_selected)(ecran_instance *, uint32_t param, uint32_t item, fm_message *) = nullptr;
  void (*list_open_row)(ecran_instance *, uint32_t param, uint32_t item, fm_message *) = nullptr;
  void (*draw_user_item)(ecran_instance *, uint32_t param, uint32_t item, fm_message *) = nullptr;
  void (*value_popup)(ecran_instance *, uint32_t param, uint32_t item, fm_message *) = nullptr;
  void (*popup_init)(ecran_instance *, uint32_t popup, uint32_t item) = nullptr;
  int (*popup_target)(ecran_instance *, uint32_t popup_item, const bd_value *start, bd_value *out) = nullptr;
  // Called by ecran_load_group for the group's dependent lists and links.
  void (*list_source_changed)(ecran_instance *, uint32_t liste, int16_t refresh) = nullptr;
  void (*inter_link_load)(ecran_instance *, uint32_t voisin_inter, int16_t refresh) = nullptr;
  void (*intra_link_load)(ecran_instance *, uint32_t voisin_intra, int16_t refresh) = nullptr;
};
extern ecran_field_services ecran_services;
// The entry of a popup at a menu position (0 none).
uint32_t ecran_popup_entry(uint32_t popup, int16_t id);

// The class shipped for a field type (-1 .. 41); the default class, whose
// init and release end the program with "ECRAN : meta-dictionnaire", for
// every type without one.
const fld_class *fld_standard_class(int16_t type);
const fld_class *fld_default_class();

// The class table filled at each load of a schema set (index type + 1),
// and the class of a type through it (the default class outside -1 .. 41).
extern const fld_class *fld_class_table[FLD_T_COUNT + 1];
const fld_class *fld_class_of(int16_t type);
inline const fld_class *fld_class_of_field(uint32_t field) {
  return fld_class_of(static_cast<int16_t>(sc16(field, schema_col::ELEMENT::type)));
}
inline const fld_class *fld_class_of_item(uint32_t item) {
  return fld_class_of(static_cast<int16_t>(sc16(item, schema_col::ITEM::type)));
}

// ---- Layout ---------------------------------------------------------------------------

// Lays out the instances of every screen of the current set (the offsets
// of groups, fields, pages and items, ECRAN.longueur). Raises 2304 when an
// instance would not fit one memory block; ecran_layout_fault() then names
// the screen.
void ecran_layout_all();
const char *ecran_layout_fault();

// The "_ajouter" operation of the selected set, 0 when none.
uint32_t ecran_op_ajouter();

// The empty text handle shared by the field classes.
mm_handle ecran_empty_text();

// ---- Side tables of the loaded set ----------------------------------------------------------
// A parameter record the caller gives a field or item (record: the ELEMENT
// or ITEM; type: the field type it now has), kept for the current set; the
// classes reach parameter records only through ecran_param_record, which
// looks here first and otherwise answers the record's own pmrubrique or pm.
void ecran_set_param_record(uint32_t record, int16_t type, const void *param);
const void *ecran_param_side(uint32_t record);
uint32_t ecran_param_record(uint32_t record);
// A list field's row provider (any function, cast by its user).
void ecran_set_list_provider(uint32_t field, void (*provider)());
void (*ecran_list_provider(uint32_t field))();
// Drops the side tables of a set (at its unload).
void ecran_side_tables_drop(schema_set_handle set);

// ---- Schema-load hook -------------------------------------------------------------------------
// Called by ecran_bind_schema with the new set current, after the previous
// load callback and before the class table is filled and the screens laid
// out, so that a field it rebinds is laid out with its new class.
typedef void (*ecran_load_hook_fn)(schema_set_handle set);
void ecran_set_load_hook(ecran_load_hook_fn fn, ecran_load_hook_fn *previous);

// ---- Group operations ---------------------------------------------------------------------------
// A group operation, called in each phase of a command (0 check, 1 write in
// the transaction, 2 after the commit, 3 after a commit refused with
// violations, 4 finish without a transaction) with the button's message
// (or null), the group or field it acts on and the phase.
typedef int16_t (*ecran_group_op)(ecran_instance *inst, fm_message *msg, uint32_t operand, int16_t phase);

// The engine's own group operations by procedure number (0 add, 1 modify,
// 2 delete, 3 OK, 51 Cancel, 54 detach several, 55 and 61 nothing); null
// for any other number. The application's function-number table calls it.
ecran_group_op ecran_proc_resolver(uint16_t number);

// ---- Module callbacks (installed by ecran_module_init) --------------------------------------------
schema_set_handle ecran_bind_schema(uint16_t id, schema_resolver resolver, const schema_ptr_array *list);
schema_set_handle ecran_select_schema(schema_set_handle set);
void ecran_on_db_destroyed(uint32_t db);
void ecran_after_commit();
