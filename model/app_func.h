// The function-number table: the one resolver that binds every numbered
// procedure the meta-dictionary names (value types, screen group
// operations, page handlers, column formatters, class handlers of the
// concepts) to a routine while the schema set loads.
#pragma once

#include <cstdint>

#include "db/bd.h"
#include "db/schema_arena.h"
#include "framework/fw_message.h"
#include "platform/win.h"

struct diag_action;
struct ecran_instance;

// The routine of function number (0 to 213), or null above 213. Numbers
// without a routine of their own give app_no_function. Pass it to
// schema_set_load.
schema_proc app_resolve_function_number(uint16_t number);

// What a numbered procedure is, as its callers call it.
enum class app_function_kind : uint8_t {
  value_type,   // a value type's routine (base/val.h, the engine's two)
  group_op,     // a screen group operation (ecran_group_op)
  page,         // a screen page handler (fw_handler)
  text,         // a column formatter or to-text routine (val_to_str_proc)
  character,    // a per-character filter (val_valid_car_proc)
  class_proc,   // a concept's class handler (diag_method)
  none,         // bound to app_no_function
};

// One entry of the table: the PROC record's name, the kind, the routine.
// An entry of the screen engine's own operations has no routine here: the
// engine gives it (ecran_proc_resolver).
struct app_function_entry {
  const char *name;
  app_function_kind kind;
  schema_proc routine;
};
constexpr uint16_t APP_FUNCTION_COUNT = 214;
extern const app_function_entry app_function_table[APP_FUNCTION_COUNT];

// Ignores its arguments and returns 0.
int16_t app_no_function();

// ---- Least forms of numbered procedures whose pages come later --------------------------

// A group operation that is not available yet: in the check phase (0) it
// shows the not-available message for the button that ran it and leaves
// the page's pending writes alone, so no transaction runs; 0 otherwise.
int16_t app_group_not_available(ecran_instance *inst, fm_message *msg, uint32_t operand, int16_t phase);
// A column formatter that is not available yet: the empty text.
void app_empty_text(char *out, const void *value);
// A concept class handler whose rules come later: it handles nothing (0),
// so the presentation's default method acts.
int16_t app_class_stand_in(bd_value *occurrence, diag_action *action);

// ---- Class handler slots of the data flow model -------------------------------------------
// The table binds these numbers to app_class_stand_in until the model's
// classes are built; each becomes the routine named here (declared so that
// its definition and the table's entry agree on the signature).
//   159 obj_comp_depot, 161 obj_depot, 165 obj_entite_extern,
//   167 obj_flux, 176 obj_processus, 194 obj_rg_cadre_proc,
//   196 obj_rg_depot, 197 obj_rg_ent_ext.
int16_t obj_comp_depot(bd_value *occurrence, diag_action *action);
int16_t obj_depot(bd_value *occurrence, diag_action *action);
int16_t obj_entite_extern(bd_value *occurrence, diag_action *action);
int16_t obj_flux(bd_value *occurrence, diag_action *action);
int16_t obj_processus(bd_value *occurrence, diag_action *action);
int16_t obj_rg_cadre_proc(bd_value *occurrence, diag_action *action);
int16_t obj_rg_depot(bd_value *occurrence, diag_action *action);
int16_t obj_rg_ent_ext(bd_value *occurrence, diag_action *action);
