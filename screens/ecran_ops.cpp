// The screen engine's own group operations (add, modify, delete, OK,
// Cancel, detach several, and the two that do nothing) and their resolver
// by procedure number. The attach operations (52, 53), which choose
// occurrences in the choosers, are not among them yet: their numbers
// resolve to nothing, so their buttons do nothing.
#include "db/qp.h"
#include "db/schema_access.h"
#include "db/schema_col.h"
#include "screens/ecran_command.h"
#include "screens/ecran_internal.h"
#include "screens/ecran_page.h"
#include "screens/ecran_tables.h"

using namespace schema_col;

namespace {

bool live(const bd_value &v) {
  if (v.null1) return false;
  bd_value x = v;
  return bd_occ_state(&x) == 1;
}

// The fields of a group that take part in an add (phase words 0, 1) or a
// modify (256, 257) and their class's write slot.
template <class F> void each_writer(uint32_t group, bool add, int32_t count, F f) {
  for (uint32_t field : sc_list(group, TABLE::ppmelement)) {
    const fld_class *c = fld_class_of_field(field);
    fld_write_fn w = add ? c->write_add : c->write_modify;
    if (!w) continue;
    bool part = add ? sc16(field, ELEMENT::is_add) != 0
                    : count == 1 ? sc16(field, ELEMENT::is_mod_1) != 0
                                 : count > 1 && sc16(field, ELEMENT::is_mod_n) != 0;
    if (part) f(field, w);
  }
}

int16_t op_ajouter(ecran_instance *inst, fm_message *, uint32_t group, int16_t phase) {
  uint32_t comp = sc32(group, TABLE::pmcomp);
  switch (phase) {
    case 0:
      ++inst->pending_writes;
      each_writer(group, true, 0, [&](uint32_t f, fld_write_fn w) { w(inst, f, ecran_value(inst, f), 0); });
      break;
    case 1: {
      ecran_group_block *g = ecran_group(inst, group);
      qp_begin(nullptr);
      qp_op(bd_ajouter, &g->operand, qp_rec(comp));
      each_writer(group, true, 0, [&](uint32_t f, fld_write_fn w) { w(inst, f, ecran_value(inst, f), 1); });
      qp_end();
      break;
    }
    case 2: {
      ecran_group_block *g = ecran_group(inst, group);
      bd_value added = g->operand;
      g->operand = g->null_occ;
      if (live(added)) {
        ecran_set_selection(inst, group, 1, &added, 0, 1);
        ecran_focus_first_field(inst, group);
      }
      break;
    }
    default:
      ecran_group(inst, group)->operand = ecran_group(inst, group)->null_occ;
      break;
  }
  return 0;
}

int16_t op_modifier(ecran_instance *inst, fm_message *, uint32_t group, int16_t phase) {
  int32_t n = ecran_group(inst, group)->count;
  switch (phase) {
    case 0:
      if (n > 1) ++inst->pending_writes;
      each_writer(group, false, n, [&](uint32_t f, fld_write_fn w) { w(inst, f, ecran_value(inst, f), 256); });
      break;
    case 1: {
      if (n == 0) break;
      bd_value occ;
      ecran_sel_iter it;
      ecran_sel_iter_open(ecran_group(inst, group), &it, &occ);
      while (ecran_sel_iter_next(&it)) {
        ecran_group(inst, group)->operand = occ;
        qp_begin(nullptr);
        each_writer(group, false, n, [&](uint32_t f, fld_write_fn w) { w(inst, f, ecran_value(inst, f), 257); });
        qp_end();
      }
      ecran_sel_iter_close(&it);
      ecran_group(inst, group)->operand = ecran_group(inst, group)->null_occ;
      break;
    }
    case 2:
      if (n == 1) {
        bd_value one = ecran_group(inst, group)->one;
        ecran_set_selection(inst, group, 1, &one, 0, 1);
      }
      break;
    default:
      break;
  }
  return 0;
}

int16_t op_detruire(ecran_instance *inst, fm_message *, uint32_t group, int16_t phase) {
  if (phase == 0) {
    ++inst->pending_writes;
  } else if (phase == 1) {
    bd_value occ;
    ecran_sel_iter it;
    ecran_sel_iter_open(ecran_group(inst, group), &it, &occ);
    while (ecran_sel_iter_next(&it))
      if (live(occ)) bd_call_detruire(&occ);
    ecran_sel_iter_close(&it);
  } else if (phase == 2) {
    ecran_set_selection(inst, group, 0, nullptr, 0, 1);
  }
  return 0;
}

int16_t op_fermer(ecran_instance *inst, fm_message *msg, uint32_t, int16_t phase) {
  for (uint32_t group : sc_list(inst->ecran, ECRAN::ppmtable)) {
    uint32_t op = sc32(group, TABLE::pmop_defaut);
    if (op && ecran_group(inst, group)->count <= 1) ecran_group_op_phase(inst, msg, group, op, phase);
  }
  if (phase == 2 || phase == 4) ecran_close_pages(inst);
  return 0;
}

int16_t op_annuler(ecran_instance *inst, fm_message *, uint32_t, int16_t phase) {
  if (phase == 2 || phase == 4) ecran_close_pages(inst);
  return 0;
}

int16_t op_detacher_n(ecran_instance *inst, fm_message *, uint32_t field, int16_t phase) {
  uint32_t group = sc32(field, ELEMENT::pmtable);
  if (phase == 0) {
    ++inst->pending_writes;
  } else if (phase == 1) {
    uint32_t attr = sc32(field, ELEMENT::pmattr);
    bd_value occ;
    ecran_sel_iter it;
    ecran_sel_iter_open(ecran_group(inst, group), &it, &occ);
    while (ecran_sel_iter_next(&it)) {
      if (!live(occ)) continue;
      bd_value none = bd_value_null(sc32(attr, ATTR::pmtype));
      bd_call_modifier(&occ, attr, &none);
    }
    ecran_sel_iter_close(&it);
  } else if (phase == 2) {
    ecran_set_selection(inst, group, 0, nullptr, 0, 1);
  }
  return 0;
}

int16_t op_nothing(ecran_instance *, fm_message *, uint32_t, int16_t) { return 0; }

}  // namespace

ecran_group_op ecran_proc_resolver(uint16_t number) {
  switch (number) {
    case 0: return op_ajouter;
    case 1: return op_modifier;
    case 2: return op_detruire;
    case 3: return op_fermer;
    case 51: return op_annuler;
    case 54: return op_detacher_n;
    case 55:
    case 61: return op_nothing;
    default: return nullptr;
  }
}
