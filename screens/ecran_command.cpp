// Screen commands and transactions (ecran_command.h).
#include "screens/ecran_command.h"

#include <cstdlib>

#include "base/env.h"
#include "base/txt.h"
#include "db/bd_report.h"
#include "db/qp.h"
#include "db/schema_access.h"
#include "db/schema_col.h"
#include "db/schema_lookup.h"
#include "framework/fw_item.h"
#include "framework/fw_shell.h"
#include "screens/ecran_cache.h"
#include "screens/ecran_internal.h"
#include "screens/ecran_ops.h"
#include "screens/ecran_page.h"
#include "screens/ecran_tables.h"

using namespace schema_col;

// Decides whether an operation may run on a group or a field, and carries commands through their
// phases around one database transaction. A button's command walks its bindings once per phase:
// phase 0 stores each verdict as a flag in the group block or value area, and the later phases
// read that flag instead of testing again. The same tests, without the phases, enable or disable
// the button's controls. The search by key first settles the linked groups, then selects what it
// finds or runs the add operation in a transaction of its own.
int16_t ecran_command_running = 0;

namespace {

// Counts one running command for its scope.
struct command_running {
  // A counter rather than a flag, so that a group operation run inside a command takes it from 1
  // to 2 and back to 1, and the outer command still counts as running.
  command_running() { ++ecran_command_running; }
  ~command_running() { --ecran_command_running; }
};

}  // namespace

int16_t ecran_call_class(uint32_t comp, bd_value *occ, void *message) {
  // COMP.pmdispatch names the PROC record; its proc column the function.
  uint32_t proc = comp ? sc32(comp, COMP::pmdispatch) : 0;
  // A concept without a dispatch record, or a record without a function, ends in the same answer 0
  // as a procedure that has nothing to object.
  auto fn = proc ? reinterpret_cast<ecran_class_proc>(sc_proc(proc, PROC::proc)) : nullptr;
  return fn ? fn(occ, message) : 0;
}

namespace {

// Asks the class procedures of the selection's concepts (or the group's
// concept once without a selection) whether the kind may run.
bool not_vetoed(ecran_instance *inst, uint32_t group, uint16_t kind, const bd_value *add_value) {
  // One record serves the whole walk, so a mask cleared for one occurrence refuses the operation
  // for the entire selection.
  ecran_veto_record r;
  r.mask = kind;
  if (add_value) r.value = *add_value;
  ecran_group_block *g = ecran_group(inst, group);
  // Without a selection the procedure gets a null occurrence, so class procedures must accept one
  // for code 100.
  if (g->count == 0) {
    ecran_call_class(sc32(group, TABLE::pmcomp), nullptr, &r);
    return r.mask != 0;
  }
  bd_value occ;
  ecran_sel_iter it;
  ecran_sel_iter_open(g, &it, &occ);
  // The mask is tested before the iterator moves, so the first refusal ends the walk and the
  // remaining occurrences are not asked.
  while (r.mask && ecran_sel_iter_next(&it)) {
    if (occ.null1) continue;
    mm_handle h = occ.h1();
    // The concept comes from the occurrence itself, not from the group, so each occurrence is
    // judged by the procedure of its own concept.
    uint32_t comp = bd_occ_relation(&h);
    ecran_call_class(comp, &occ, &r);
  }
  ecran_sel_iter_close(&it);
  return r.mask != 0;
}

// Both bounds are inclusive: with 1 and 3, counts 1, 2 and 3 pass. The unsigned cast turns a
// negative count into a huge number, which fails the upper bound.
bool in_range(int32_t count, uint32_t operation) {
  uint32_t n = static_cast<uint32_t>(count);
  return sc16(operation, OPERATION::card_min) <= n && n <= sc16(operation, OPERATION::card_max);
}

// The group's flags word holds two sets of bits indexed by the same kinds, one for valid fields
// and one for changed fields; the shift picks the set.
bool valid_bit(uint16_t flags, uint8_t kind) { return flags & (kind << ECRAN_GROUP_VALID_SHIFT); }
bool change_bit(uint16_t flags, uint8_t kind) { return flags & (kind << ECRAN_GROUP_CHANGE_SHIFT); }

// Gives null for an operation without a procedure; the phase functions test for that and do
// nothing.
ecran_group_op op_proc(uint32_t operation) {
  return reinterpret_cast<ecran_group_op>(sc_proc(operation, OPERATION::pmproc));
}

}  // namespace

void ecran_group_op_phase(ecran_instance *inst, fm_message *msg, uint32_t group, uint32_t operation, int16_t phase) {
  bool may = true;
  if (group) {
    ecran_group_block *g = ecran_group(inst, group);
    if (phase == 0) {
      may = ecran_op_may_run(inst, group, operation);
      // The test may call class procedures, so the block is fetched again before the verdict is
      // written to it.
      g = ecran_group(inst, group);
      if (may) g->flags |= ECRAN_GROUP_MAY_RUN;
      else g->flags &= static_cast<uint16_t>(~ECRAN_GROUP_MAY_RUN);
    } else {
      // Later phases rely on the stored verdict because the operation may itself have changed the
      // selection or the flags the test reads.
      may = g->flags & ECRAN_GROUP_MAY_RUN;
    }
  }
  if (!may) return;
  // With group 0 no test is made and no verdict stored, so the procedure runs in each phase it is
  // called for.
  if (ecran_group_op fn = op_proc(operation)) fn(inst, msg, group, phase);
}

namespace {

// Same scheme as for a group, with the verdict kept in the field's value area; phase 0 must
// therefore have run on this field before any other phase.
void element_op_phase(ecran_instance *inst, fm_message *msg, uint32_t field, uint32_t operation, int16_t phase) {
  ecran_value_area *a = ecran_value(inst, field);
  bool may;
  if (phase == 0) {
    may = ecran_field_op_may_run(inst, field, operation);
    a = ecran_value(inst, field);
    if (may) a->flags |= ECRAN_VALUE_MAY_RUN;
    else a->flags &= static_cast<uint8_t>(~ECRAN_VALUE_MAY_RUN);
  } else {
    may = a->flags & ECRAN_VALUE_MAY_RUN;
  }
  if (!may) return;
  if (ecran_group_op fn = op_proc(operation)) fn(inst, msg, field, phase);
}

// Ends the transaction and runs phase 2; a commit refused with violations
// runs phase 3 and shows them.
template <class P> void commit_and_finish(P phase) {
  // Phase 2 shares the protected block with the commit, so it is skipped when bd_tx_end raises.
  err_code code = err_protect([&] {
    bd_tx_end();
    phase(2);
  });
  if (code == BD_ERR_VIOLATIONS) {
    // Phase 3 runs before the violations are shown, so the operations have reacted to the refusal
    // by the time the user reads about it.
    phase(3);
    bd_violation_show("");
  } else if (code) {
    // Any other error goes on to the caller without phase 3.
    err_raise(code);
  }
}

}  // namespace

int ecran_op_may_run(ecran_instance *inst, uint32_t group, uint32_t operation) {
  ecran_group_block *g = ecran_group(inst, group);
  int32_t count = g->count;
  uint16_t flags = g->flags;
  uint16_t kind = 0;
  const bd_value *add_value = nullptr;
  bool may;
  switch (sc16(operation, OPERATION::type)) {
    case 0:
      return 1;
    case 2: {
      // An add looks only at the upper bound, so it may run with nothing selected; card_min is not
      // read here.
      may = valid_bit(flags, ECRAN_KIND_ADD) && static_cast<uint32_t>(count) <= sc16(operation, OPERATION::card_max);
      kind = 1;
      for (uint32_t f : sc_list(group, TABLE::ppmelement)) {
        uint32_t attr = sc32(f, ELEMENT::pmattr);
        if (!sc16(f, ELEMENT::is_add) || !attr || !fld_type_owns_value(sc_i16(f, ELEMENT::type))) continue;
        // An attribute that refers to another through pm_cle is judged by that other one when
        // looking for a key component.
        uint32_t key_ref = sc32(attr, ATTR::pm_cle);
        if (schema_attr_in_ident_key(key_ref ? key_ref : attr)) {
          // Points into the instance; not_vetoed copies the value into its record before calling
          // any procedure.
          add_value = &ecran_value(inst, f)->current;
          break;
        }
      }
      break;
    }
    case 3:
      may = count >= 1 && static_cast<uint32_t>(count) <= sc16(operation, OPERATION::card_max);
      // One selected occurrence needs fields both valid and changed. Several need only the
      // validity bit for modifying many: with 3 selected and card_max 5, the change bit is not
      // looked at.
      if (may && count == 1) may = valid_bit(flags, ECRAN_KIND_MODIFY_ONE) && change_bit(flags, ECRAN_KIND_MODIFY_ONE);
      else if (may) may = valid_bit(flags, ECRAN_KIND_MODIFY_MANY);
      kind = 2;
      break;
    case 4:
    case 10:
      may = count >= 1 && static_cast<uint32_t>(count) <= sc16(operation, OPERATION::card_max);
      // Types 4 and 10 share the count test and differ only in the kind the class procedure sees.
      kind = sc16(operation, OPERATION::type) == 4 ? 4 : 0x20;
      break;
    case 5:
      // A search returns at once, so the class procedures are not asked; the default case below
      // does the same.
      return valid_bit(flags, ECRAN_KIND_SEARCH) && change_bit(flags, ECRAN_KIND_SEARCH);
    default:
      return in_range(count, operation);
  }
  if (!may) return 0;
  return not_vetoed(inst, group, kind, add_value);
}

int ecran_field_op_may_run(ecran_instance *inst, uint32_t field, uint32_t operation) {
  uint32_t group = sc32(field, ELEMENT::pmtable);
  int32_t count = ecran_group(inst, group)->count;
  uint16_t type = sc16(operation, OPERATION::type);
  uint16_t kind = 0;
  bool may;
  if (type == 9) {
    // Type 9 depends on the field's own value being present, not on the number of selected
    // occurrences.
    may = !ecran_value(inst, field)->current.null1;
    kind = 8;
  } else if (type > 9) {
    return in_range(count, operation);
  } else if (type == 0) {
    return 1;
  } else if (type == 7) {
    may = count >= 1 && static_cast<uint32_t>(count) <= sc16(operation, OPERATION::card_max);
    kind = 16;
  } else if (type == 8) {
    may = true;
    kind = 64;
  } else {
    return in_range(count, operation);
  }
  if (!may) return 0;
  // The veto is put to the occurrences selected in the field's group, not to the field's value.
  return not_vetoed(inst, group, kind, nullptr);
}

void ecran_command_phase(ecran_instance *inst, fm_message *msg, uint32_t action, int16_t phase) {
  for (uint32_t b : sc_list(action, ACTION::ppmsous_action)) {
    uint32_t group = sc32(b, SOUS_ACTION::pmtable), field = sc32(b, SOUS_ACTION::pmelement);
    uint32_t operation = sc32(b, SOUS_ACTION::pmoperation);
    if (!operation) continue;
    // The group wins when a binding names both. A binding with neither also goes this way, with
    // group 0, and so runs untested.
    if (group || !field) ecran_group_op_phase(inst, msg, group, operation, phase);
    else element_op_phase(inst, msg, field, operation, phase);
  }
}

void ecran_run_command(ecran_instance *inst, fm_message *msg, uint32_t action) {
  // What an attach-many chose is given back however the command ends (a
  // later binding declining in phase 0, the button no longer allowed, an
  // error), not only in its phases 2 and 3.
  struct choices_guard {
    ecran_instance *inst;
    uint32_t action;
    ~choices_guard() {
      // The instance is reached again through its own handle for each release, and each release is
      // protected separately: a failure neither stops the following ones nor leaves the
      // destructor.
      for (uint32_t b : sc_list(action, ACTION::ppmsous_action))
        if (uint32_t f = sc32(b, SOUS_ACTION::pmelement))
          err_protect([&] { ecran_release_choice(static_cast<ecran_instance *>(mm_deref(inst->own, 0)), f); });
    }
  } guard{inst, action};
  command_running running;
  // Must be cleared before phase 0, where the operations that will write count themselves.
  inst->pending_writes = 0;
  err_code code = err_protect([&] { ecran_command_phase(inst, msg, action, 0); });
  // No transaction is open yet, so a declined command can simply return.
  if (code == ECRAN_ERR_DECLINED) return;
  if (code) err_raise(code);
  // Phase 0 may have changed selections or values, so the button is tested again before anything
  // is written.
  if (!fld_action_enabled(inst, action)) return;
  // Without an announced write, phase 4 replaces phases 1 to 3 and no transaction is opened.
  if (inst->pending_writes == 0) {
    ecran_command_phase(inst, msg, action, 4);
    return;
  }
  ecran_wait_cursor wait;
  bd_tx_begin();
  ecran_command_phase(inst, msg, action, 1);
  commit_and_finish([&](int16_t phase) { ecran_command_phase(inst, msg, action, phase); });
}

// There is no message and no phase 4 here: the transaction is opened whatever phase 0 decided, and
// a refused operation on a group then does nothing in the later phases.
void ecran_run_group_op(ecran_instance *inst, uint32_t group, uint32_t operation) {
  command_running running;
  ecran_group_op_phase(inst, nullptr, group, operation, 0);
  bd_tx_begin();
  ecran_group_op_phase(inst, nullptr, group, operation, 1);
  commit_and_finish([&](int16_t phase) { ecran_group_op_phase(inst, nullptr, group, operation, phase); });
}

int ecran_find_by_key(ecran_instance *inst, uint32_t group, int16_t prompt) {
  for (uint32_t f : sc_list(group, TABLE::ppmelement))
    if (sc_i16(f, ELEMENT::type) == FLD_T_VOISIN_INTRA) {
      uint32_t link = sc32(f, ELEMENT::pmrubrique);
      uint32_t target = sc32(link, VOISIN_INTRA::pmtable);
      // Linked groups are settled first, so their selections are in place before this group's
      // search. A link to the group itself is skipped, as it would recurse without end. The prompt
      // carries over only when the caller allows it and the link has propage set.
      if (target && target != group)
        ecran_find_by_key(inst, target, static_cast<int16_t>(prompt && sc16(link, VOISIN_INTRA::propage)));
    }
  ecran_group_block *g = ecran_group(inst, group);
  bool may_add = valid_bit(g->flags, ECRAN_KIND_ADD);
  bd_value found;
  bool got = false;
  if (may_add) {
    uint32_t number = ecran_record_number(group, T_TABLE);
    // The search is compiled once per table number and then taken from the cache.
    if (!fld_cache_has(ECRAN_SP_SEARCH, number)) fld_compile_search(group);
    qp_handle program = fld_cache_get(ECRAN_SP_SEARCH, number);
    // The first argument receives the found occurrence; the current values of the query fields
    // follow in list order.
    std::vector<bd_value *> args{&found};
    for (uint32_t f : sc_list(group, TABLE::ppmelement))
      if (sc16(f, ELEMENT::is_query) && sc32(f, ELEMENT::pmattr)) args.push_back(&ecran_value(inst, f)->current);
    got = qp_run_once_args(program, args.data(), static_cast<unsigned>(args.size())) != 0;
    if (!got) {
      uint32_t comp = sc32(group, TABLE::pmcomp);
      uint16_t list = sc16(comp, COMP::no_ressource);
      char gender[VAL_TEXT_SIZE] = {}, name[VAL_TEXT_SIZE] = {}, tmpl[VAL_TEXT_SIZE] = {}, text[VAL_TEXT_SIZE] = {};
      // Both strings are optional: a failed load leaves the text empty, and an empty gender reads
      // as 0.
      err_protect([&] { env_table_string(gender, VAL_TEXT_SIZE, list, 7); });
      err_protect([&] { env_table_string(name, VAL_TEXT_SIZE, list, 0); });
      int g7 = std::atoi(gender);
      // Keeps the string number within its group of three: "1" gives 5003 with a prompt and 5006
      // without, while "7" falls back to 0 and gives 5002 or 5005.
      if (g7 < 0 || g7 > 2) g7 = 0;
      if (prompt) {
        env_load_string(tmpl, VAL_TEXT_MAX, static_cast<uint16_t>(5002 + g7));
        txt_format(text, VAL_TEXT_SIZE, tmpl, name);
        if (fw_message_box(nullptr, text, 2, 2, 1) != 1) err_raise(ECRAN_ERR_DECLINED);
        uint32_t add = ecran_op_ajouter();
        if (!add) err_raise(ECRAN_ERR_TABLES);
        ecran_run_group_op(inst, group, add);
        // The selection is left as the add operation made it; ecran_set_selection is not called on
        // this path.
        return 0;
      }
      env_load_string(tmpl, VAL_TEXT_MAX, static_cast<uint16_t>(5005 + g7));
      txt_format(text, VAL_TEXT_SIZE, tmpl, name);
      fw_message_box(nullptr, text, 1, 1, 1);
      err_raise(ECRAN_ERR_DECLINED);
    }
    ecran_take_record take;
    take.group = group;
    mm_handle fh = found.h1();
    // The concept of the found occurrence has the last word; a nonzero answer drops the find
    // before it is selected.
    if (ecran_call_class(bd_occ_relation(&fh), &found, &take)) err_raise(ECRAN_ERR_DECLINED);
  }
  if (got) return ecran_set_selection(inst, group, 1, &found, 0, 0);
  // Reached when the group's add bit is not set: no search is made and the selection is emptied.
  return ecran_set_selection(inst, group, 0, nullptr, 0, 0);
}

// The first binding that may run settles the answer. Bindings without an operation are skipped, so
// a button that has only such bindings is disabled.
int fld_action_enabled(ecran_instance *inst, uint32_t action) {
  for (uint32_t b : sc_list(action, ACTION::ppmsous_action)) {
    uint32_t group = sc32(b, SOUS_ACTION::pmtable), field = sc32(b, SOUS_ACTION::pmelement);
    uint32_t operation = sc32(b, SOUS_ACTION::pmoperation);
    if (!operation) continue;
    if (group ? ecran_op_may_run(inst, group, operation)
              : field ? ecran_field_op_may_run(inst, field, operation) : 1)
      return 1;
  }
  return 0;
}

void fld_action_update(ecran_instance *inst, uint32_t action) {
  if (!action) return;
  int16_t enable = static_cast<int16_t>(fld_action_enabled(inst, action));
  for (uint32_t item : sc_list(action, ACTION::ppmitem)) {
    ecran_page_block *b = ecran_page(inst, sc32(item, ITEM::pmpage));
    // A page that is not open has no dialog to update; action_bind works out the state again when
    // the control is bound.
    if (!(b->flags & ECRAN_PAGE_OPEN)) continue;
    dlg_enable_item(HWND(b->dialog), static_cast<int16_t>(sc16(item, ITEM::no_item)), enable);
  }
}
