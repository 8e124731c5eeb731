// The grid dialog: spacing in the model's display unit, the shown and
// active flags.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/env.h"
#include "framework/fw_item.h"
#include "framework/fw_message.h"
#include "framework/fw_record.h"
#include "framework/fw_registry.h"
#include "framework/fw_shell.h"
#include "presentation/diag_box.h"

namespace {

// Item 1 stores the values and item 2 closes without storing; both are tested by bare number in
// grid_proc.
constexpr int16_t ITEM_X = 5, ITEM_Y = 6, ITEM_UNIT = 10, ITEM_SHOWN = 11, ITEM_ACTIVE = 12;
// Limits in internal units. The maximum is applied while typing, the minimum only on acceptance,
// so that a half-typed small number is not rewritten under the user.
constexpr int32_t MAX_SPACING = 60000, MIN_SPACING = 500;

// Lives on the stack of diag_grid_dialog, and the window holds only its address. The pointers lead
// to the caller's values, which stay untouched until item 1 is chosen.
struct grid_state {
  int32_t *spacing;
  int16_t *shown, *active;
  int16_t unit;
  int16_t result = 0;
};

grid_state *state_of(HWND dlg) {
  grid_state *s = nullptr;
  fw_get_user_data(dlg, 0, sizeof s, &s);
  return s;
}

// A spacing in internal units shown in the display unit.
void show_spacing(HWND dlg, int16_t item, int32_t spacing, int16_t unit) {
  // Written with %g, so at most six significant digits appear, and a large value may take an
  // exponent, whose characters valid_in_number accepts.
  double d = 0;
  diag_from_internal_units(&d, spacing, unit);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%g", d);
  dlg_set_text(dlg, item, buf);
}

// The edit's text as internal units (at most size - 1 characters read).
int32_t read_spacing(HWND dlg, int16_t item, int16_t unit, int16_t size) {
  // The buffer holds 241 bytes, so no caller may pass a larger size. Text that is no number
  // converts to 0.
  char buf[241] = {};
  dlg_get_text(dlg, item, buf, size);
  int32_t v = 0;
  // A conversion beyond the 32-bit range saturates, then the limits apply.
  diag_to_internal_units(&v, std::strtod(buf, nullptr), unit);
  return v;
}

bool valid_in_number(uint8_t c) {
  return (c >= '0' && c <= '9') || c == '+' || c == '.' || c == 'E' || c == 'e';
}

int16_t grid_proc(HWND dlg, fm_message *msg) {
  switch (msg->code) {
    case FM_CREER: {
      grid_state *s = static_cast<grid_state *>(msg->creer.params);
      fw_set_user_data(dlg, 0, sizeof s, &s);
      show_spacing(dlg, ITEM_X, s->spacing[0], s->unit);
      show_spacing(dlg, ITEM_Y, s->spacing[1], s->unit);
      dlg_set_check(dlg, ITEM_SHOWN, *s->shown ? 1 : 0);
      dlg_set_check(dlg, ITEM_ACTIVE, *s->active ? 1 : 0);
      char unit[64] = {};
      env_table_string(unit, sizeof unit, 9006, s->unit == DIAG_UNIT_CM ? 0 : 1);
      dlg_set_text(dlg, ITEM_UNIT, unit);
      // The low word is the start of the selection and the high word its end: 0 to 0x7FFF covers
      // the whole text.
      dlg_select_text(dlg, ITEM_X, int32_t(0x7FFF) << 16);
      return 1;
    }
    case FM_VALIDCAR:
      // Nonzero refuses the character: no sign, only what a real number holds.
      if (msg->validcar.item != ITEM_X && msg->validcar.item != ITEM_Y) return 0;
      return valid_in_number(msg->validcar.car) ? 0 : 1;
    case FM_ACTION: {
      grid_state *s = state_of(dlg);
      int16_t item = msg->action.action;
      if (item == ITEM_X || item == ITEM_Y) {
        if (read_spacing(dlg, item, s->unit, 241) > MAX_SPACING) {
          // Rewritten with the limit; typing goes on after it.
          show_spacing(dlg, item, MAX_SPACING, s->unit);
          char buf[64] = {};
          dlg_get_text(dlg, item, buf, sizeof buf);
          int32_t end = int32_t(std::strlen(buf));
          // Equal start and end place the caret without selecting: a five-character text gives
          // 0x00050005.
          dlg_select_text(dlg, item, end | (end << 16));
        }
        return 1;
      }
      if (item == 1) {
        // Both edits are read before anything is stored. Only the minimum is applied here: an
        // empty edit reads as 0 and is stored as 500.
        int32_t x = read_spacing(dlg, ITEM_X, s->unit, 101), y = read_spacing(dlg, ITEM_Y, s->unit, 101);
        s->spacing[0] = x < MIN_SPACING ? MIN_SPACING : x;
        s->spacing[1] = y < MIN_SPACING ? MIN_SPACING : y;
        int16_t shown = 0, active = 0;
        dlg_get_check(dlg, ITEM_SHOWN, &shown);
        dlg_get_check(dlg, ITEM_ACTIVE, &active);
        *s->shown = shown;
        *s->active = active;
        // Stays 0 on every other way out, which tells the caller that nothing was stored.
        s->result = 1;
        fw_close_window(dlg);
        return 1;
      }
      if (item == 2) {
        fw_close_window(dlg);
        return 1;
      }
      return 0;
    }
    case FM_FERMER:
      fw_close_window(dlg);
      return 1;
    default:
      return 0;
  }
}

}  // namespace

int16_t diag_grid_dialog(HWND parent, int32_t *spacing, int16_t *shown, int16_t *active, int16_t unit) {
  grid_state s{spacing, shown, active, unit};
  HWND dlg = 0;
  // The dialog must be modal: s is a local whose address the window uses until it closes, and its
  // result is read straight afterwards.
  fw_open_dialog(&dlg, parent, 9002, FW_MODE_MODAL, grid_proc, int16_t(sizeof(grid_state *)), intptr_t(&s));
  return s.result;
}
