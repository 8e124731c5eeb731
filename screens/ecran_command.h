// Screen commands: when a group operation may run (which also enables or
// disables its button), the veto of the concept's class procedure, the
// five phases of a command around one transaction, violations at commit,
// the silent abandon (2308) and the search of a group's occurrence by its
// key fields, with the offer to add it.
//
// Phases: 0 check (an operation that will write counts itself in the
// instance's pending_writes), 1 write inside the transaction, 2 after the
// commit, 3 after a commit refused with violations, 4 finish when nothing
// announced a write (no transaction).
#pragma once

#include <cstdint>

#include "framework/fw_message.h"
#include "screens/ecran.h"

// The record the class procedure of a concept (COMP.pmdispatch) receives
// with code 100 (may an operation run?): it clears mask to refuse. Kinds:
// 1 add, 2 modify, 4 delete, 0x20 a related screen; on a field 8 attach
// several, 16 detach several, 64 attach one.
struct ecran_veto_record {
  int16_t code = 100;
  bd_value value;  // add: the value of the group's first add field that is a key component
  uint16_t mask = 0;
};
// Code 101: a search by key found an occurrence of the group; a nonzero
// answer refuses it.
struct ecran_take_record {
  int16_t code = 101;
  uint32_t group = 0;
};
// Code 102: may a navigation entry open its page.
struct ecran_navigate_record {
  int16_t code = 102;
  uint32_t page = 0;
};
// Nonzero while a screen command (a button's operations or one group
// operation) is carried out, its commit included; the dictionary's rules
// read it.
extern int16_t ecran_command_running;
// A concept's class procedure.
typedef int16_t (*ecran_class_proc)(bd_value *occ, void *message);
// Calls the class procedure of a concept (0 without one).
int16_t ecran_call_class(uint32_t comp, bd_value *occ, void *message);

int ecran_op_may_run(ecran_instance *inst, uint32_t group, uint32_t operation);
int ecran_field_op_may_run(ecran_instance *inst, uint32_t field, uint32_t operation);

// Runs a button; 2308 in the check phase ends it silently; a commit
// refused with violations runs phase 3 and shows them.
void ecran_run_command(ecran_instance *inst, fm_message *msg, uint32_t action);
// One phase of one operation on a group (the may-run test in phase 0, its
// stored result afterwards).
void ecran_group_op_phase(ecran_instance *inst, fm_message *msg, uint32_t group, uint32_t operation, int16_t phase);
// One phase over every binding of a button.
void ecran_command_phase(ecran_instance *inst, fm_message *msg, uint32_t action, int16_t phase);
// Runs one operation on one group in its own transaction.
void ecran_run_group_op(ecran_instance *inst, uint32_t group, uint32_t operation);
// Finds the group's occurrence by its search fields (in-screen neighbour
// links first) and selects it; not found, offers to add it (prompt) or
// says the command cannot run; 2308 when the user declines or the concept
// refuses.
int ecran_find_by_key(ecran_instance *inst, uint32_t group, int16_t prompt);

// 1 when at least one binding of the button may run; enables or disables
// the button's controls on the open pages.
int fld_action_enabled(ecran_instance *inst, uint32_t action);
void fld_action_update(ecran_instance *inst, uint32_t action);
