// Field classes of the value fields: generic load, write and state; the
// check box, edit box, radio group, long text, user-drawn item, type 40,
// the choice among possible values (type 41); the init of path titles and
// user items;
// the default drawer of a value and the user-drawn item's drawing.
#include "screens/fld_classes.h"

#include <cstring>

#include "base/env.h"
#include "base/err.h"
#include "base/gfx_draw.h"
#include "base/gfx_text.h"
#include "base/txt.h"
#include "db/qp.h"
#include "db/schema_access.h"
#include "db/schema_col.h"
#include "db/schema_set.h"
#include "framework/fw_item.h"
#include "framework/fw_menu.h"
#include "framework/fw_registry.h"
#include "screens/ecran_cache.h"
#include "screens/ecran_page.h"
#include "screens/ecran_tables.h"
#include "screens/occ_chooser.h"

using namespace schema_col;

namespace {

// Type 0 gives false, so a value area without a type is treated as holding plain data.
bool type_holds_handle(uint32_t type) { return type && sc16(type, TYPE::is_handle); }

// The field a parameter record names (its pmelement).
uint32_t param_field(uint32_t param) { return param ? sc32(param, BOITE::pmelement) : 0; }

// A 0 passes straight through these lookups: field 0 gives attribute 0, which gives type 0, for
// which the procedure getters below return null. Callers can chain them without testing each step.
uint32_t field_attr(uint32_t field) { return field ? sc32(field, ELEMENT::pmattr) : 0; }
uint32_t attr_type(uint32_t attr) { return attr ? sc32(attr, ATTR::pmtype) : 0; }

// Calls f(dialog, control id, item) for each control of the list whose
// page (of this instance's screen) has its dialog open.
template <class F>
void each_open_item(ecran_instance *inst, uint32_t param, uint32_t items_col, F &&f) {
  // The list can name items whose page belongs to another screen. Those are skipped before
  // ecran_page is asked for a block, since the blocks belong to this instance's screen. Closed
  // pages are skipped too; their controls get the state from the bind functions when the page
  // opens.
  for (uint32_t item : sc_list(param, items_col)) {
    uint32_t page = sc32(item, ITEM::pmpage);
    if (!page || sc32(page, PAGE::pmecran) != inst->ecran) continue;
    ecran_page_block *b = ecran_page(inst, page);
    if (!(b->flags & ECRAN_PAGE_OPEN) || !b->dialog) continue;
    f(HWND(b->dialog), int16_t(sc16(item, ITEM::no_item)), item);
  }
}

// The dialog of an item's page, 0 when it is not open.
HWND item_dialog(ecran_instance *inst, uint32_t item) {
  // Applies the same tests as each_open_item to a single item. The bind functions treat a 0 result
  // as nothing to show and leave the private state alone.
  uint32_t page = sc32(item, ITEM::pmpage);
  if (!page || sc32(page, PAGE::pmecran) != inst->ecran) return 0;
  ecran_page_block *b = ecran_page(inst, page);
  return (b->flags & ECRAN_PAGE_OPEN) ? HWND(b->dialog) : 0;
}

// Null means that type 0 was given or that the type has no such procedure. The fallback is the
// caller's choice: chaine_to_str in the field classes, occ_question_text in fld_value_text, an
// empty text in fld_title_text.
val_to_str_proc type_to_str(uint32_t type) {
  schema_proc p = type ? bd_type_proc(type, TYPE::pmto_str) : nullptr;
  return p ? reinterpret_cast<val_to_str_proc>(p) : nullptr;
}
val_from_str_proc type_from_str(uint32_t type) {
  schema_proc p = type ? bd_type_proc(type, TYPE::pmfrom_str) : nullptr;
  return p ? reinterpret_cast<val_from_str_proc>(p) : nullptr;
}
val_valid_str_proc type_valid_str(uint32_t type) {
  schema_proc p = type ? bd_type_proc(type, TYPE::pmvalid_str) : nullptr;
  return p ? reinterpret_cast<val_valid_str_proc>(p) : nullptr;
}

// The value of a text in the area's type (not NULL), through the type's
// from-text procedure (str_to_chaine without one).
bd_value value_from_text(uint32_t type, const char *text) {
  // Starting from the NULL value gives the result its type. The flag is cleared only after the
  // conversion and whatever the text was, so an empty text also yields a value that is not NULL.
  // Callers that want NULL for a refused text must validate first, as fld_edit_show does.
  bd_value v = bd_value_null(type);
  val_from_str_proc from = type_from_str(type);
  char buf[VAL_TEXT_SIZE];
  txt_copy_n(buf, text, sizeof buf);
  (from ? from : str_to_chaine)(v.data1, buf);
  v.null1 = 0;
  return v;
}

// The edit box's default text: the field's STRING no_val_def, else "".
void default_text(uint32_t field, char *out, uint16_t size) {
  // String id 0 means that the field has no default, and the text then stays empty.
  out[0] = 0;
  if (uint16_t id = field ? sc16(field, ELEMENT::no_val_def) : 0) env_load_string(out, size, id);
}

// A field counts as changed when its current value differs from the saved one, so typing the old
// value back makes it unchanged again.
bool changes(const ecran_value_area *a) { return bd_value_compare(&a->current, &a->saved) != 0; }

// The operations in which a change of this field counts: add, modify one, and search. The is_mod_n
// flag plays no part here; it is looked at only when fld_generic_state checks for a missing
// mandatory value.
uint8_t change_bits(uint32_t field) {
  uint8_t bits = 0;
  if (sc16(field, ELEMENT::is_add)) bits |= ECRAN_KIND_ADD;
  if (sc16(field, ELEMENT::is_mod_1)) bits |= ECRAN_KIND_MODIFY_ONE;
  if (sc16(field, ELEMENT::is_query)) bits |= ECRAN_KIND_SEARCH;
  return bits;
}

ecran_group_block *field_group(ecran_instance *inst, uint32_t field) {
  return ecran_group(inst, sc32(field, ELEMENT::pmtable));
}

// The radio group's choice text i (entry i of its no_valeur list).
void choice_text(uint32_t choix, uint16_t i, char *out) {
  // Emptied first, so the caller holds a terminated string even if the table lookup writes
  // nothing.
  out[0] = 0;
  env_table_string(out, VAL_TEXT_SIZE, sc16(choix, CHOIX::no_valeur), i);
}

}  // namespace

// ---- Generic load, write, state -----------------------------------------------------------

void fld_generic_load(ecran_instance *inst, uint32_t, ecran_value_area *area, bd_value *value) {
  ecran_value_load(inst, area, value);
}

// The low byte of phase is the step and the high byte is nonzero for a modify. For example 0x0100
// is step 0 of a modify, and 0x0001 is step 1 of an add. Step 0 counts the pending writes, step 1
// puts the value into the query program, and other steps do nothing.
void fld_generic_write(ecran_instance *inst, uint32_t field, ecran_value_area *area, uint16_t phase) {
  const bool modify = (phase >> 8) != 0;
  switch (phase & 0xFF) {
    case 0: {
      // The upper four bits of the state hold one bit per kind of operation: a state of 0x30 gives
      // 3 here. The field is counted only if the bit of the operation under way is set.
      uint8_t changed = uint8_t(area->state >> 4);
      if (changed & (modify ? ECRAN_KIND_MODIFY_ONE : ECRAN_KIND_ADD)) ++inst->pending_writes;
      break;
    }
    case 1: {
      // The area keeps its own reference to the handle, so one more is taken for the value handed
      // to the query. fld_notice_write does the same with its text.
      if (type_holds_handle(area->type) && !area->current.null1) bd_value_data_addref(&area->current);
      ecran_group_block *g = field_group(inst, field);
      // The modify works on the operand of the field's group, so the fields of one group all write
      // to the same occurrence operand.
      qp_op(bd_modifier, &g->operand, qp_rec(field_attr(field)), &area->current);
      break;
    }
    default:
      break;
  }
}

// With which equal to 1 the result says for which kinds of operation the value is acceptable;
// otherwise it says for which kinds the field has changed.
uint8_t fld_generic_state(ecran_instance *inst, uint32_t field, int16_t which) {
  const ecran_value_area *a = ecran_value(inst, field);
  if (which == 1) {
    // All four kinds start as acceptable. A NULL in a mandatory attribute then clears the kinds
    // the field takes part in: with is_add and is_mod_1 set but not is_mod_n, add and modify one
    // are refused and modify many stays allowed. The search bit is not cleared, so a criterion may
    // be left NULL.
    uint8_t bits = 0xF;
    uint32_t attr = field_attr(field);
    if (attr && sc16(attr, ATTR::is_mandatory) && a->current.null1) {
      if (sc16(field, ELEMENT::is_add)) bits &= uint8_t(~ECRAN_KIND_ADD);
      if (sc16(field, ELEMENT::is_mod_1)) bits &= uint8_t(~ECRAN_KIND_MODIFY_ONE);
      if (sc16(field, ELEMENT::is_mod_n)) bits &= uint8_t(~ECRAN_KIND_MODIFY_MANY);
    }
    return bits;
  }
  return changes(a) ? change_bits(field) : 0;
}

// ---- Check box (PORTE) ------------------------------------------------------------------------

void fld_check_init(ecran_instance *, uint32_t param, void *priv) {
  auto *p = static_cast<fld_porte_private *>(priv);
  p->param = param;
  p->state = 0;
}

// A newly opened page takes its check mark from the private state, not from the value area. That
// state is shared by all the controls of the field, so pages opened at different times agree.
void fld_check_bind(ecran_instance *inst, uint32_t param, uint32_t item) {
  uint32_t field = param_field(param);
  auto *p = static_cast<fld_porte_private *>(ecran_private(inst, field));
  if (HWND d = item_dialog(inst, item)) dlg_set_check(d, int16_t(sc16(item, ITEM::no_item)), int16_t(p->state));
}

// Carries a new value from the area to the private state and then to the open controls.
// fld_check_show goes the other way, from the private state to the area.
void fld_check_changed(ecran_instance *inst, uint32_t param, void *priv, ecran_value_area *area) {
  auto *p = static_cast<fld_porte_private *>(priv);
  if (area->current.null1) {
    // A NULL value shows unchecked and becomes 0 at once.
    p->state = 0;
    fld_check_show(inst, param, priv, area);
  } else {
    // The value is read as 16 bits and reduced to 0 or 1 for the control. A stored 5 shows as
    // checked and stays 5 in the area until fld_check_show writes the state back as 1.
    uint16_t v;
    std::memcpy(&v, area->current.data1, 2);
    p->state = v ? 1 : 0;
  }
  const uint16_t state = p->state;
  each_open_item(inst, param, PORTE::ppmitem, [&](HWND d, int16_t id, uint32_t) { dlg_set_check(d, id, int16_t(state)); });
}

void fld_check_show(ecran_instance *inst, uint32_t, void *priv, ecran_value_area *area) {
  auto *p = static_cast<fld_porte_private *>(priv);
  bd_value v = bd_value_u16(area->type, p->state);
  ecran_value_set(inst, area, &v, 0);
}

// ---- Edit box (BOITE) ---------------------------------------------------------------------------

void fld_edit_init(ecran_instance *, uint32_t param, void *priv) {
  auto *p = static_cast<fld_boite_private *>(priv);
  p->param = param;
  // A new field starts with its default text in the private record; the value area is not touched
  // until fld_edit_show runs.
  default_text(param_field(param), p->text, sizeof p->text);
}

void fld_edit_bind(ecran_instance *inst, uint32_t param, uint32_t item) {
  uint32_t field = param_field(param);
  auto *p = static_cast<fld_boite_private *>(ecran_private(inst, field));
  if (HWND d = item_dialog(inst, item)) {
    char text[VAL_TEXT_MAX];
    txt_copy_n(text, p->text, sizeof text);
    dlg_set_text(d, int16_t(sc16(item, ITEM::no_item)), text);
  }
}

// The private text is the common source for all the controls of the field. This function refreshes
// it from the value, writes it to the open controls, and tells each dialog concerned about the
// change.
void fld_edit_changed(ecran_instance *inst, uint32_t param, void *priv, ecran_value_area *area) {
  auto *p = static_cast<fld_boite_private *>(priv);
  uint32_t field = param_field(param);
  if (area->current.null1) {
    // A NULL value is replaced by the default text, and fld_edit_show then turns that text into
    // the stored value. The field therefore stops being NULL if its type accepts the default, and
    // stays NULL if it does not.
    default_text(field, p->text, sizeof p->text);
    fld_edit_show(inst, param, priv, area);
  } else {
    // The type's text form, never the field's own to-text procedure.
    char text[VAL_TEXT_SIZE];
    text[0] = 0;
    val_to_str_proc to = type_to_str(area->type);
    (to ? to : chaine_to_str)(text, area->current.data1);
    txt_copy_n(p->text, text, sizeof p->text);
  }
  char text[VAL_TEXT_MAX];
  txt_copy_n(text, p->text, sizeof text);
  const uint32_t attr = field_attr(field);
  each_open_item(inst, param, BOITE::ppmitem, [&](HWND d, int16_t id, uint32_t) {
    dlg_set_text(d, id, text);
    // The payload is laid over the message from its creer member onwards, and the assertion stops
    // the build if it would run past the end. It carries a pointer to the area's current value,
    // not a copy, so a receiver that needs the value after the message must copy it.
    fm_message m{};
    m.code = ECRAN_MSG_EDIT_CHANGED;
    ecran_edit_changed payload{id, attr, &area->current};
    static_assert(sizeof payload <= sizeof(fm_message) - offsetof(fm_message, creer), "the payload fits");
    std::memcpy(reinterpret_cast<uint8_t *>(&m) + offsetof(fm_message, creer), &payload, sizeof payload);
    fw_send(d, &m);
  });
}

// Converts the private text into the stored value. A text the type's check refuses is stored as
// NULL instead of raising an error; a type without a check uses valid_chaine.
void fld_edit_show(ecran_instance *inst, uint32_t, void *priv, ecran_value_area *area) {
  auto *p = static_cast<fld_boite_private *>(priv);
  char text[VAL_TEXT_SIZE];
  txt_copy_n(text, p->text, sizeof text);
  val_valid_str_proc valid = type_valid_str(area->type);
  bd_value v = bd_value_null(area->type);
  if ((valid ? valid : valid_chaine)(text)) v = value_from_text(area->type, text);
  ecran_value_set(inst, area, &v, 0);
}

// ---- Radio group (CHOIX) --------------------------------------------------------------------------

void fld_radio_init(ecran_instance *, uint32_t param, void *priv) {
  auto *p = static_cast<fld_choix_private *>(priv);
  p->param = param;
  // Index 0 is the first button, which is also what a NULL value selects in fld_radio_changed.
  p->index = 0;
}

void fld_radio_bind(ecran_instance *inst, uint32_t param, uint32_t item) {
  uint32_t field = param_field(param);
  auto *p = static_cast<fld_choix_private *>(ecran_private(inst, field));
  HWND d = item_dialog(inst, item);
  // The buttons have consecutive control ids starting at the item's own. With first id 20, three
  // choices and index 2, button 22 is checked within 20 to 22. With no choices the range would end
  // before it starts, hence the early return.
  uint16_t n = sc16(param, CHOIX::nb_choix);
  if (!d || !n) return;
  int16_t first = int16_t(sc16(item, ITEM::no_item));
  dlg_check_one(d, int16_t(first + p->index), first, int16_t(first + n - 1));
}

void fld_radio_changed(ecran_instance *inst, uint32_t param, void *priv, ecran_value_area *area) {
  auto *p = static_cast<fld_choix_private *>(priv);
  if (area->current.null1) {
    // A NULL value takes the first button's value.
    p->index = 0;
    fld_radio_show(inst, param, priv, area);
  }
  char text[VAL_TEXT_SIZE];
  text[0] = 0;
  val_to_str_proc to = type_to_str(area->type);
  // The NULL flag is tested again because fld_radio_show above may just have stored the first
  // choice's value.
  if (!area->current.null1) (to ? to : chaine_to_str)(text, area->current.data1);
  // The button is found by comparing texts: the value's text form must equal a choice text
  // exactly. The first match wins, so of two equal choice texts the later one is never selected
  // from a value.
  const uint16_t n = sc16(param, CHOIX::nb_choix);
  uint16_t i = 0;
  for (; i < n; ++i) {
    char choice[VAL_TEXT_SIZE];
    choice_text(param, i, choice);
    if (std::strcmp(choice, text) == 0) break;
  }
  // A value that matches no button raises an error before the private index and the controls are
  // updated.
  if (i == n) err_raise(ECRAN_ERR_CHOICE);
  p->index = i;
  each_open_item(inst, param, CHOIX::ppmitem, [&](HWND d, int16_t first, uint32_t) {
    dlg_check_one(d, int16_t(first + i), first, int16_t(first + n - 1));
  });
}

// The reverse of fld_radio_changed: the text of the chosen button is converted to the area's type
// and stored.
void fld_radio_show(ecran_instance *inst, uint32_t param, void *priv, ecran_value_area *area) {
  auto *p = static_cast<fld_choix_private *>(priv);
  char choice[VAL_TEXT_SIZE];
  choice_text(param, p->index, choice);
  bd_value v = value_from_text(area->type, choice);
  ecran_value_set(inst, area, &v, 0);
}

// ---- Long text (NOTICE) -----------------------------------------------------------------------------

namespace {

// The field is cleared before the block is freed, so the record never names a released handle.
// Calling it with no text held does nothing.
void notice_drop(fld_notice_private *p) {
  if (p->text) {
    mm_handle t = p->text;
    p->text = 0;
    mm_free(t, 0);
  }
}

// Reads the control's text into the private handle; an empty text leaves
// no handle.
void notice_read(fld_notice_private *p, HWND d, int16_t id) {
  // The previous text is released first. The handle the dialog returns then belongs to this
  // function, which either keeps it in the record or frees it. No handle means an empty text, and
  // fld_notice_write stores that as NULL.
  notice_drop(p);
  mm_handle h = 0;
  dlg_get_text_handle(d, id, 0, &h);
  if (!h) return;
  const char *s = static_cast<const char *>(mm_deref(h, 0));
  if (!*s) {
    mm_free(h, 0);
    return;
  }
  p->text = h;
}

// Replacing the text would lose the user's selection, so it is read before and put back after.
// Start goes in the low 16 bits and end in the high ones: 3 and 7 give 0x00070003. The casts to
// unsigned keep a negative start from spilling into the end.
void notice_show(HWND d, int16_t id, mm_handle text) {
  int16_t start = 0, end = 0;
  dlg_get_selection(d, id, &start, &end);
  dlg_set_text_handle(d, id, text ? text : ecran_empty_text());
  dlg_select_text(d, id, int32_t(uint16_t(start)) | (int32_t(uint16_t(end)) << 16));
}

}  // namespace

// The parameter record is kept because fld_notice_write receives only the field and has to find
// the controls from it.
void fld_notice_init(ecran_instance *, uint32_t param, void *priv) {
  auto *p = static_cast<fld_notice_private *>(priv);
  p->param = param;
  p->text = 0;
  p->edited = 0;
}

void fld_notice_release(ecran_instance *, uint32_t, void *priv) { notice_drop(static_cast<fld_notice_private *>(priv)); }

void fld_notice_bind(ecran_instance *inst, uint32_t param, uint32_t item) {
  auto *p = static_cast<fld_notice_private *>(ecran_private(inst, param_field(param)));
  if (HWND d = item_dialog(inst, item))
    dlg_set_text_handle(d, int16_t(sc16(item, ITEM::no_item)), p->text ? p->text : ecran_empty_text());
}

// Saves the typed text into the private record while the page's dialog is still there, so another
// page bound later shows it. The edited mark stays set, since the text has still not been written.
void fld_notice_deactivate(ecran_instance *inst, uint32_t param, uint32_t item) {
  auto *p = static_cast<fld_notice_private *>(ecran_private(inst, param_field(param)));
  if (!p->edited) return;
  if (HWND d = item_dialog(inst, item)) notice_read(p, d, int16_t(sc16(item, ITEM::no_item)));
}

// The private record takes its own reference to the value's text, which notice_drop gives back
// later.
void fld_notice_changed(ecran_instance *inst, uint32_t param, void *priv, ecran_value_area *area) {
  auto *p = static_cast<fld_notice_private *>(priv);
  notice_drop(p);
  if (!area->current.null1 && area->current.h1()) {
    mm_addref(area->current.h1());
    p->text = area->current.h1();
  }
  // The value has replaced whatever was typed, so nothing is left to write and fld_notice_state
  // reports no change.
  p->edited = 0;
  const mm_handle text = p->text;
  each_open_item(inst, param, NOTICE::ppmitem, [&](HWND d, int16_t id, uint32_t) { notice_show(d, id, text); });
}

// The text written comes from the private record and not from the area, which typing does not
// update. Step 0 must therefore run before step 1, because it fetches the latest text from the
// control.
void fld_notice_write(ecran_instance *inst, uint32_t field, ecran_value_area *area, uint16_t phase) {
  auto *p = static_cast<fld_notice_private *>(ecran_private(inst, field));
  uint32_t param = p->param;
  switch (phase & 0xFF) {
    case 0:
      if (!p->edited) return;
      // The text as the page handling the command shows it.
      for (uint32_t item : sc_list(param, NOTICE::ppmitem)) {
        // Only the first control on the current page is read. If that page has none, the text
        // saved by fld_notice_deactivate is the one written.
        if (sc32(item, ITEM::pmpage) != inst->current_page) continue;
        if (HWND d = item_dialog(inst, item)) notice_read(p, d, int16_t(sc16(item, ITEM::no_item)));
        break;
      }
      ++inst->pending_writes;
      return;
    case 1: {
      // No text held means that a NULL is written. Otherwise the constant gets its own reference
      // and the private record keeps the one it has.
      bd_value v = bd_value_null(area->type);
      if (p->text) {
        mm_addref(p->text);
        v.null1 = 0;
        v.set_h1(p->text);
      }
      qp_arg c = qp_add_constant(&v);
      ecran_group_block *g = field_group(inst, field);
      qp_op(bd_modifier, &g->operand, qp_rec(field_attr(field)), c);
      return;
    }
    default:
      return;
  }
}

// Any text, even none, is acceptable for every kind of operation. Change is judged by the edited
// mark, because comparing current with saved would miss text that is still only in the control.
uint8_t fld_notice_state(ecran_instance *inst, uint32_t field, int16_t which) {
  if (which == 1) return 0xF;
  auto *p = static_cast<fld_notice_private *>(ecran_private(inst, field));
  return p->edited ? change_bits(field) : 0;
}

// ---- Label (LIBELLE) and title (TITRE) ----------------------------------------------------------

void fld_title_text(char *out, ecran_instance *inst, uint32_t titre) {
  // The text comes from the field's own procedure, else from the attribute's possible values, else
  // from the type's procedure. It stays empty without a field, for a NULL value, or when none of
  // the three applies.
  out[0] = 0;
  uint32_t field = sc32(titre, TITRE::pmelement);
  if (!field) return;
  const bd_value &v = ecran_value(inst, field)->current;
  if (v.null1) return;
  if (schema_proc p = sc_proc(field, ELEMENT::pmtostr)) {
    reinterpret_cast<val_to_str_proc>(p)(out, v.data1);
    return;
  }
  if (fld_coded_text(out, field_attr(field), &v)) return;
  if (val_to_str_proc to = type_to_str(v.domain)) to(out, v.data1);
}

// The control's text serves as the template and is overwritten by the filled-in text at the end.
// The compiled template is therefore kept in the item block, and fld_title_changed fills that one
// instead of reading the control again.
void fld_label_bind(ecran_instance *inst, uint32_t param, uint32_t item) {
  HWND d = item_dialog(inst, item);
  if (!d) return;
  const int16_t id = int16_t(sc16(item, ITEM::no_item));
  char text[VAL_TEXT_SIZE];
  dlg_get_text(d, id, text, VAL_TEXT_MAX);
  if (!text[0]) std::strcpy(text, "^0");
  mm_handle t = ecran_label_compile(text);
  ecran_item_block *b = ecran_item(inst, item);
  // Binding an item a second time would otherwise lose the template compiled before.
  if (b->label) mm_free(b->label, 1);
  b->label = t;
  for (uint32_t titre : sc_list(param, LIBELLE::ppmtitre)) {
    fld_title_text(text, inst, titre);
    ecran_label_set(t, sc16(titre, TITRE::no_item), text);
  }
  ecran_label_text(t, text, VAL_TEXT_SIZE);
  dlg_set_text(d, id, text);
}

void fld_label_close(ecran_instance *inst, uint32_t, uint32_t item) {
  ecran_item_block *b = ecran_item(inst, item);
  if (b->label) mm_free(b->label, 1);
  // Cleared so that fld_title_changed skips this item and a later bind does not free the template
  // twice.
  b->label = 0;
}

namespace {

// The title's text into its page's caption template and, when the page is
// open, the caption.
void title_to_page(ecran_instance *inst, uint32_t titre, const char *text) {
  // A title may belong to no page, or to a page of another screen; there is then no caption to
  // update.
  uint32_t page = sc32(titre, TITRE::pmpage);
  if (!page || sc32(page, PAGE::pmecran) != inst->ecran) return;
  ecran_page_block *b = ecran_page(inst, page);
  if (!b->title) return;
  // The template is updated even while the page is closed, so the caption is right when it is next
  // produced. The window itself is touched only if the page is open.
  ecran_label_set(b->title, sc16(titre, TITRE::no_item), text);
  if (!(b->flags & ECRAN_PAGE_OPEN) || !b->dialog) return;
  char caption[VAL_TEXT_SIZE];
  ecran_label_text(b->title, caption, VAL_TEXT_SIZE);
  fw_set_window_text(HWND(b->dialog), caption);
}

}  // namespace

// The parameter record here is the title itself. Its text can appear in two places, a page caption
// and the controls of a label, and both are refreshed.
void fld_title_changed(ecran_instance *inst, uint32_t param, void *, ecran_value_area *) {
  char text[VAL_TEXT_SIZE];
  fld_title_text(text, inst, param);
  title_to_page(inst, param, text);
  uint32_t label = sc32(param, TITRE::pmlibelle);
  if (!label) return;
  each_open_item(inst, label, LIBELLE::ppmitem, [&](HWND d, int16_t id, uint32_t item) {
    ecran_item_block *b = ecran_item(inst, item);
    // No template exists until fld_label_bind has run for the item, and that function fetches the
    // title texts itself.
    if (!b->label) return;
    ecran_label_set(b->label, sc16(param, TITRE::no_item), text);
    char shown[VAL_TEXT_SIZE];
    ecran_label_text(b->label, shown, VAL_TEXT_SIZE);
    dlg_set_text(d, id, shown);
  });
}

void fld_title_apply_page(ecran_instance *inst, uint32_t page) {
  char text[VAL_TEXT_SIZE];
  for (uint32_t titre : sc_list(page, PAGE::ppmtitre)) {
    fld_title_text(text, inst, titre);
    title_to_page(inst, titre, text);
  }
}

// ---- User-drawn item (USER_ITEM) --------------------------------------------------------------------

void fld_user_item_changed(ecran_instance *inst, uint32_t param, void *, ecran_value_area *) {
  // Nothing is drawn here. The items are only marked for redrawing, and fld_draw_user_item reads
  // the current value when the draw message comes.
  each_open_item(inst, param, USER_ITEM::ppmitem,
                 [&](HWND d, int16_t id, uint32_t) { dlg_invalidate_item(d, id, nullptr); });
}

void fld_draw_user_item(ecran_instance *inst, uint32_t user_item, uint32_t item, fm_message *msg) {
  uint32_t field = sc32(user_item, USER_ITEM::pmelement);
  HWND d = item_dialog(inst, item);
  if (!field || !d) return;
  int32_t dc = 0;
  fw_get_context(d, &dc);
  auto drawer = reinterpret_cast<fld_value_drawer>(sc_proc(user_item, USER_ITEM::pmproc));
  if (!drawer) drawer = fld_draw_value;
  bd_value v = ecran_value(inst, field)->current;
  // The drawer receives no starting point, so the pen must be in place before the call;
  // fld_draw_value writes its text from the current position.
  gfx_move_to(dc, msg->item_dessine.point.x, msg->item_dessine.point.y);
  drawer(dc, field, &v, &msg->item_dessine.rect);
}

// ---- Type 40 ----------------------------------------------------------------------------------------

void fld_40_init(ecran_instance *, uint32_t param, void *priv) {
  auto *p = static_cast<fld_type40_private *>(priv);
  p->param = param;
  p->reference = 0;
}

// The reference is only forgotten; no block is freed here.
void fld_40_release(ecran_instance *, uint32_t, void *priv) { static_cast<fld_type40_private *>(priv)->reference = 0; }

void fld_40_nothing(ecran_instance *, uint32_t, void *, ecran_value_area *) {}

// ---- Values as text -----------------------------------------------------------------------------------

bool fld_coded_text(char *out, uint32_t attr, const bd_value *value) {
  // The result tells whether the attribute has possible values, not whether one matched. An
  // unlisted value gives an empty text and true, so callers do not go on to the type's text form.
  // The NULL flag is not tested here; callers must do that first.
  out[0] = 0;
  sc_list_view coded = sc_list(attr, ATTR::ppmval_possible);
  if (!attr || coded.empty()) return false;
  uint32_t type = attr_type(attr);
  uint32_t n;
  // A two-byte type has only two valid bytes in the value, so both sides are compared on 16 bits.
  // A listed value of -1 is 0xFFFFFFFF, becomes 0xFFFF after the mask, and matches a stored
  // 0xFFFF.
  if (type && sc16(type, TYPE::longueur) == 2) {
    uint16_t v16;
    std::memcpy(&v16, value->data1, 2);
    n = v16;
  } else {
    std::memcpy(&n, value->data1, 4);
  }
  for (uint32_t d : coded) {
    uint32_t v = sc32(d, DOMAINE::valeur);
    if (type && sc16(type, TYPE::longueur) == 2) v &= 0xFFFF;
    if (v == n) {
      env_table_string(out, VAL_TEXT_SIZE, sc16(d, DOMAINE::no_ress_trans), 0);
      break;
    }
  }
  return true;
}

// The order of the tests decides the result. The field's own procedure comes first, VAL_TEXTE is
// settled before the possible values, and VAL_BOOL after them, so a boolean with listed values
// shows their texts instead of the bullet. A NULL value gives an empty text.
void fld_value_text(char *out, uint32_t field, const bd_value *value) {
  out[0] = 0;
  if (value->null1) return;
  if (field) {
    if (schema_proc p = sc_proc(field, ELEMENT::pmtostr)) {
      reinterpret_cast<val_to_str_proc>(p)(out, value->data1);
      return;
    }
  }
  uint32_t type = value->domain;
  uint16_t define = type ? sc16(type, TYPE::define) : 0;
  if (define == VAL_TEXTE) {
    occ_plus_text(out, value->data1);
    return;
  }
  if (fld_coded_text(out, field_attr(field), value)) return;
  if (define == VAL_BOOL) {
    occ_bullet_text(out, value->data1);
    return;
  }
  if (val_to_str_proc to = type_to_str(type)) {
    to(out, value->data1);
    return;
  }
  occ_question_text(out, value->data1);
}

void fld_draw_value(int32_t dc, uint32_t field, const bd_value *value, const geo_rect *rect) {
  char text[VAL_TEXT_SIZE];
  fld_value_text(text, field, value);
  // Guarantees a terminator within the buffer, so the length taken on the next line cannot run
  // past it.
  text[VAL_TEXT_MAX] = 0;
  gfx_text_out_ellipsis(dc, text, int16_t(std::strlen(text)), rect->x_max - rect->x_min);
}

// ---- Choice among possible values (type 41) ---------------------------------------------------------

namespace {

// A type-41 parameter record begins with its field.
uint32_t choice_field(uint32_t param) { return param ? sc32(param, 0) : 0; }

// The menu entry checked while no value is chosen: "None" after the
// possible values and their separator, or none (-1) for a mandatory
// attribute, which offers no "None".
int16_t choice_no_value(uint32_t attr) {
  // Must match the menu built by fld_choice41_bind. With three possible values, entries 0 to 2 are
  // the values, 3 is the separator and 4 is "None", which is the count plus 1.
  if (attr && sc16(attr, ATTR::is_mandatory)) return -1;
  return static_cast<int16_t>(sc_list(attr, ATTR::ppmval_possible).count + 1);
}

// Entry i of a DOMAINE's text list; "" when the list is shorter.
void domain_text(char *out, uint32_t domaine, uint16_t i) {
  out[0] = 0;
  uint16_t list = sc16(domaine, DOMAINE::no_ress_trans), n = 0;
  if (!list) return;
  env_table_count(&n, list);
  if (i < n) env_table_string(out, VAL_TEXT_SIZE, list, i);
}

// The control's caption: the chosen value's text, else "None" when the
// "None" entry is checked, else a blank.
void choice_caption(char *out, uint32_t domaine, int16_t index) {
  // An index of -1 without a chosen value arises for a mandatory attribute, which then shows a
  // blank caption.
  if (domaine) {
    domain_text(out, domaine, 0);
    return;
  }
  out[0] = 0;
  env_load_string(out, VAL_TEXT_SIZE, index != -1 ? FLD_STR_NONE : FLD_STR_BLANK);
}

// Calls f(dialog, control id) for every control of the parameter record
// on an open page of the instance's screen.
template <class F>
void each_open_choice(ecran_instance *inst, uint32_t param, F &&f) {
  // The controls are found by walking the screen's pages and comparing each item's parameter
  // record. The pages come from the instance's own screen, so the screen test of each_open_item is
  // not needed.
  for (uint32_t page : sc_list(inst->ecran, ECRAN::ppmpage)) {
    ecran_page_block *b = ecran_page(inst, page);
    if (!(b->flags & ECRAN_PAGE_OPEN) || !b->dialog) continue;
    for (uint32_t item : sc_list(page, PAGE::ppmitem))
      if (sc32(item, ITEM::pm) == param) f(HWND(b->dialog), int16_t(sc16(item, ITEM::no_item)));
  }
}

void choice_show_everywhere(ecran_instance *inst, uint32_t param, const fld_choice_spec_private *p) {
  // Caption and checked entry are taken from the same record and sent together, so a control's
  // text and its menu mark agree.
  char caption[VAL_TEXT_SIZE];
  choice_caption(caption, p->domaine, p->index);
  const int16_t index = p->index;
  each_open_choice(inst, param, [&](HWND d, int16_t id) {
    dlg_send_text(d, id, caption);
    menu_popup_set_checked(d, id, index);
  });
}

}  // namespace

// Looks for the possible value whose text at entry 3 equals the given text, while entry 0 is the
// one displayed. The position found is also the menu entry, because fld_choice41_bind inserts the
// values in the same list order: the second value gives index 1. Without a match the record is
// left as it was and an error is raised.
void fld_domain_find(void *priv, uint32_t param, const char *text) {
  auto *p = static_cast<fld_choice_spec_private *>(priv);
  uint32_t attr = field_attr(choice_field(param));
  int16_t i = 0;
  for (uint32_t d : sc_list(attr, ATTR::ppmval_possible)) {
    char match[VAL_TEXT_SIZE];
    domain_text(match, d, 3);
    if (std::strcmp(match, text) == 0) {
      p->domaine = d;
      p->index = i;
      return;
    }
    ++i;
  }
  err_raise(ECRAN_ERR_TABLES);
}

void fld_choice41_init(ecran_instance *, uint32_t param, void *priv) {
  auto *p = static_cast<fld_choice_spec_private *>(priv);
  p->param = param;
  p->domaine = 0;
  uint32_t field = choice_field(param);
  p->index = choice_no_value(field_attr(field));
  // The default string is matched like a stored value, so it has to equal the entry 3 text of a
  // possible value; a display text that differs from it raises an error.
  if (uint16_t id = field ? sc16(field, ELEMENT::no_val_def) : 0) {
    char text[VAL_TEXT_SIZE] = {};
    env_load_string(text, VAL_TEXT_SIZE, id);
    fld_domain_find(priv, param, text);
  }
}

void fld_choice41_bind(ecran_instance *inst, uint32_t param, uint32_t item) {
  HWND d = item_dialog(inst, item);
  if (!d) return;
  auto *p = static_cast<fld_choice_spec_private *>(ecran_private(inst, choice_field(param)));
  const uint32_t domaine = p->domaine;
  const int16_t index = p->index;
  uint32_t attr = field_attr(choice_field(param));
  HMENU menu = 0;
  // Until the control takes over the menu, this function owns it. Protecting the whole
  // construction allows a half-built menu to be destroyed before the error is raised again.
  err_code code = err_protect([&] {
    menu_create(&menu, 0);
    int16_t n = 0;
    for (uint32_t v : sc_list(attr, ATTR::ppmval_possible)) {
      char text[VAL_TEXT_SIZE];
      domain_text(text, v, 0);
      // The possible value's record travels as the entry's data, and fld_choice41_chosen reads it
      // back from there. "None" carries 0, which stands for no value.
      menu_insert_item(&menu, -1, n++, MENU_KIND_COMMAND, 0, text, nullptr, static_cast<int32_t>(v));
    }
    if (!(attr && sc16(attr, ATTR::is_mandatory))) {
      char none[VAL_TEXT_SIZE] = {};
      env_load_string(none, VAL_TEXT_SIZE, FLD_STR_NONE);
      menu_insert_item(&menu, -1, n, MENU_KIND_SEPARATOR, 0, "", nullptr, 0);
      menu_insert_item(&menu, -1, static_cast<int16_t>(n + 1), MENU_KIND_COMMAND, 0, none, nullptr, 0);
    }
    char caption[VAL_TEXT_SIZE];
    choice_caption(caption, domaine, index);
    menu_popup_bind(d, static_cast<int16_t>(sc16(item, ITEM::no_item)), 2, &menu, caption, index);
    menu = 0;  // the control owns it now
  });
  if (code) {
    // Destroying is protected as well, so a failure here does not replace the error that is passed
    // on below.
    if (menu) err_protect([&] { menu_destroy(&menu); });
    err_raise(code);
  }
}

// Finds the possible value for the new current value, then updates the controls. A value outside
// the list raises an error in fld_domain_find before any control is touched.
void fld_choice41_changed(ecran_instance *inst, uint32_t param, void *priv, ecran_value_area *area) {
  auto *p = static_cast<fld_choice_spec_private *>(priv);
  if (area->current.null1) {
    p->domaine = 0;
    p->index = choice_no_value(field_attr(choice_field(param)));
  } else {
    char text[VAL_TEXT_SIZE] = {};
    val_to_str_proc to = type_to_str(area->type);
    (to ? to : chaine_to_str)(text, area->current.data1);
    fld_domain_find(priv, param, text);
  }
  choice_show_everywhere(inst, param, static_cast<fld_choice_spec_private *>(priv));
}

// Stores the entry 3 text of the chosen value, the same text fld_domain_find matches, so a stored
// choice is found again when the value is read back. With nothing chosen it stores NULL.
void fld_choice41_show(ecran_instance *inst, uint32_t, void *priv, ecran_value_area *area) {
  auto *p = static_cast<fld_choice_spec_private *>(priv);
  bd_value v = bd_value_null(area->type);
  if (p->domaine) {
    char text[VAL_TEXT_SIZE];
    domain_text(text, p->domaine, 3);
    v = value_from_text(area->type, text);
  }
  ecran_value_set(inst, area, &v, 0);
}

void fld_choice41_chosen(ecran_instance *inst, uint32_t param, uint32_t item, fm_message *msg) {
  HWND d = item_dialog(inst, item);
  uint32_t field = choice_field(param);
  if (!d || !field) return;
  HMENU menu = 0;
  menu_popup_get_menu(d, static_cast<int16_t>(sc16(item, ITEM::no_item)), &menu);
  auto *p = static_cast<fld_choice_spec_private *>(ecran_private(inst, field));
  // The chosen position gives both the index and, through the entry's data, the possible value.
  // For "None" the data is 0, so ecran_field_show leads to a NULL value.
  p->domaine = menu ? static_cast<uint32_t>(menu_get_item_data(&menu, msg->popup.elem)) : 0;
  p->index = msg->popup.elem;
  ecran_field_show(inst, field);
  inst = static_cast<ecran_instance *>(mm_deref(inst->own, 0));
  // The private record is looked up again instead of using p, whose address was taken before
  // ecran_field_show ran.
  choice_show_everywhere(inst, param, static_cast<fld_choice_spec_private *>(ecran_private(inst, field)));
}

// ---- Path titles and user items ---------------------------------------------------------------------

void fld_title_init(ecran_instance *, uint32_t param, void *) {
  // A field without a path list needs no compiled title. Otherwise the title is compiled only if
  // the cache has no entry under its number, so opening the screen again reuses the earlier
  // result.
  if (sc_list(sc32(param, TITRE::pmelement), ELEMENT::ppmch_int_tab).empty()) return;
  uint32_t number = ecran_record_number(param, T_TITRE);
  if (!fld_cache_has(ECRAN_SP_TITLE, number)) fld_compile_title(param);
}

void fld_user_item_init(ecran_instance *, uint32_t param, void *) {
  // Follows the same rule as fld_title_init, with its own cache kind, so a title and a user item
  // with the same number do not collide.
  if (sc_list(sc32(param, USER_ITEM::pmelement), ELEMENT::ppmch_int_tab).empty()) return;
  uint32_t number = ecran_record_number(param, T_USER_ITEM);
  if (!fld_cache_has(ECRAN_SP_USER_ITEM, number)) fld_compile_user_item(param);
}
