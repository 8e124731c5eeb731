// Code-described forms: small modal dialogs that edit attributes of one or
// a few occurrences, described by tables in the program itself rather than
// by the meta-dictionary's screen tables. A form descriptor names the
// DIALOG template and its groups (one occurrence each); a group names its
// fields: which control shows which attribute, through which conversion
// and validation procedures.
//
// The form's instance is one memory handle kept in the dialog's 4 bytes of
// user data. It holds a copy of the descriptor, one offset per group, the
// group blocks each followed by the field blocks of its fields, and after
// them the private data of the control classes. The dialog's slot of a
// field's control id holds the field block's offset.
//
// Control classes by dialog item kind: edit (1), check box (2), push
// button (7), static text (4), multi-line edit (11); a control of any other
// kind has no class and is neither shown nor stored.
//
// On OK every mandatory value is checked (STRING 5008 per missing value,
// the first such edit focused), then every group is written in one
// transaction; a commit refused with violations shows them, focuses the
// edit of the first attribute concerned and keeps the dialog open.
#pragma once

#include <cstdint>
#include <span>

#include "base/mm.h"
#include "base/val.h"
#include "db/bd.h"
#include "framework/fw_message.h"
#include "framework/fw_record.h"
#include "platform/win.h"

// ---- Descriptors (static, given by the caller) ---------------------------------

// One field. The attribute is named by a cell holding an ATTR record or a
// unique attribute name record (ATTR_UNIQ), or else by a text; both null:
// a field without attribute. A null procedure takes the type's, else the
// string procedures.
struct fiche_field_descriptor {
  int16_t control = 0;
  const uint32_t *attr = nullptr;     // cell: ATTR or ATTR_UNIQ record
  const char *attr_name = nullptr;    // text naming the attribute (attr null)
  const uint32_t *type = nullptr;     // cell: a TYPE replacing the attribute's
  val_valid_car_proc valid_car = nullptr;
  val_valid_str_proc valid_str = nullptr;
  val_to_str_proc to_str = nullptr;
  val_from_str_proc from_str = nullptr;
};

// One group: its fields and its concept (a cell holding a COMP record), or
// null: the concept of the group's occurrence.
struct fiche_group_descriptor {
  const fiche_field_descriptor *fields = nullptr;
  uint16_t count = 0;
  const uint32_t *comp = nullptr;
  uint32_t word = 0;  // the caller's, not read
};

struct fiche_form_descriptor {
  int16_t template_id = 0;
  const fiche_group_descriptor *groups = nullptr;
  uint16_t count = 0;
  uint32_t word = 0;  // the caller's, not read
};

// ---- Instance blocks --------------------------------------------------------------

struct fiche_control_class;

// Field flags.
constexpr uint16_t FICHE_CHANGED = 0x0001;  // content not yet stored into the new value
constexpr uint16_t FICHE_INVALID = 0x0002;  // content not valid

struct fiche_field_block {
  int16_t control;
  uint32_t attr;  // resolved ATTR record, 0 when unresolved or none
  uint32_t type;  // the type used
  val_valid_car_proc valid_car;
  val_valid_str_proc valid_str;
  val_to_str_proc to_str;
  val_from_str_proc from_str;
  const fiche_control_class *cls;  // null: no class
  uint16_t flags;
  bd_value current;   // read from the data base
  bd_value next;      // to write
  uint16_t priv;      // offset of the class's private data in the instance
};

struct fiche_group_block {
  fiche_group_descriptor desc;
  uint32_t comp;  // the concept itself, 0 when unknown
  uint16_t zero;
  bd_value occ;      // the group's occurrence (CONN_1), NULL without values
};

struct fiche_instance {
  fiche_form_descriptor form;
  uint16_t zero;
  HWND dialog;
  uint32_t user;
  uint16_t group_offsets[1];  // form.count entries; the blocks follow
};

// A control class: kind, private data size and five operations.
struct fiche_control_class {
  int16_t kind;
  uint16_t priv_size;
  void (*init)(mm_handle inst, uint16_t field);
  void (*release)(mm_handle inst, uint16_t field);
  void (*action)(mm_handle inst, uint16_t field, fm_message *msg);
  void (*show)(mm_handle inst, uint16_t field, const bd_value *value);
  void (*store)(mm_handle inst, uint16_t field);
};

// The class of a dialog item kind, null for a kind without class.
const fiche_control_class *fiche_class_of_kind(int16_t kind);

// ---- Interfaces ----------------------------------------------------------------------

// Opens the form as a modal dialog over parent: flags and placement as
// fw_set_rect takes them (0x10: placement is a geo_rect; 0x20: a position
// of two 32-bit coordinates), flags 0 standing for 13 on the parent;
// handler null: fiche_default_handler. values: one occurrence (CONN_1) per
// group of the descriptor, in group order, or empty: opened without values.
void fiche_open(HWND parent, int16_t flags, HWND reference, const void *placement,
                fw_handler handler, const fiche_form_descriptor *form,
                std::span<const bd_value> values);

// The creation block fiche_open hands to FM_CREER.
struct fiche_creation_block {
  HWND parent;
  int16_t flags;
  HWND reference;
  const void *placement;
  const fiche_form_descriptor *form;
  std::span<const bd_value> values;
};

int16_t fiche_default_handler(HWND dialog, fm_message *msg);
// Builds the instance (its handle is also stored in the dialog's user data).
mm_handle fiche_build(HWND dialog, const fiche_form_descriptor *form,
                      std::span<const bd_value> values);
void fiche_destroy(HWND dialog);
// Reads every field's value from the data base and shows it.
void fiche_show_all(HWND dialog);
// Makes every field's current value NULL and shows it.
void fiche_clear_all(mm_handle inst);
// The field's value as the control holds it (bd_dupl; a text handle gets a
// reference of its own, which the caller gives back); nothing for a field
// whose class does not store.
void fiche_get_value(HWND dialog, int16_t control, bd_value *out);
// Makes value (copied, one more reference) the field's new value and shows it.
void fiche_put_value(HWND dialog, int16_t control, const bd_value *value);
// 1 when every mandatory value is present and every group was written.
int16_t fiche_validate_store(HWND dialog);
void fiche_set_user(HWND dialog, uint32_t value);
void fiche_get_user(HWND dialog, uint32_t *out);
// The control id of the first edit field (with an attribute when flag is
// set), 0 when none.
int16_t fiche_first_edit(mm_handle inst, int16_t flag);
// The instance handle of a form dialog.
mm_handle fiche_instance_of(HWND dialog);
