// Page dialogs of screen instances, field values and states, the default
// screen handler and the label templates.
//
// Each page of an instance is a modeless framework dialog made from the
// page's DIALOG template; its 12 bytes of user data are {0, the instance's
// handle, the PAGE}. Every page handler ends in ecran_default_handler,
// which locks the instance for the message, serves the page's controls
// through the field classes and destroys the instance when its last page
// has closed and nothing else holds it.
#pragma once

#include <cstdint>

#include "framework/fw_message.h"
#include "platform/win.h"
#include "screens/ecran.h"

// The message a changed edit box sends to its page's handler (code 1000):
// the control, the attribute and the new value. The default handler
// ignores it.
constexpr int16_t ECRAN_MSG_EDIT_CHANGED = 1000;
struct ecran_edit_changed {
  int16_t control;
  uint32_t attribute;
  const bd_value *value;
};

// The default handler of every page dialog: 0 for a message it does not
// handle, else its result.
int16_t ecran_default_handler(HWND dialog, fm_message *msg);

// Opens (or activates) a page of a locked instance; without keep the new
// page takes the place of the instance's current page.
void ecran_open_page(ecran_instance *inst, uint32_t page, int16_t keep);

// Stores a new current value. With notify the caller keeps its reference
// to a handle-typed value (the area takes one more) and the class's changed
// operation runs when the value changed; without, the area takes over the
// caller's reference. Ends with ecran_field_state.
void ecran_value_set(ecran_instance *inst, ecran_value_area *area, bd_value *value, int16_t notify);
// Stores the value as the saved value, then as the current value with
// notification.
void ecran_value_load(ecran_instance *inst, ecran_value_area *area, bd_value *value);
// Drops the references an area's values hold; both become NULL.
void ecran_value_release(ecran_value_area *area);
// A value of the type from a text (the type's from-text procedure; a text
// handle for handle types); NULL for an empty text of a non-text type.
bd_value ecran_value_from_text(uint32_t type, const char *text);

// Puts the focus on the first field of a group on the current page.
void ecran_focus_first_field(ecran_instance *inst, uint32_t group);
// Recomputes a field's nibbles (and its group's state when they changed).
void ecran_field_state(ecran_instance *inst, uint32_t field);
// Recomputes a group's validity and change bits; updates its buttons when
// they changed.
void ecran_group_state(ecran_instance *inst, uint32_t group);
// The class's show operation of a field.
void ecran_field_show(ecran_instance *inst, uint32_t field);
// The activate (flag 1) or deactivate (0) operation of every item of a page.
void ecran_page_activation(ecran_instance *inst, uint32_t page, int16_t flag);

// Label templates: a text with caret-digit markers ("^1") whose current
// texts ecran_label_set replaces ("^^" is a caret; a caret before any other
// character is that character). The whole text stays within 240 characters.
mm_handle ecran_label_compile(const char *text);
void ecran_label_set(mm_handle tmpl, uint16_t digit, const char *text);
// The template's current text.
void ecran_label_text(mm_handle tmpl, char *out, uint16_t size);
