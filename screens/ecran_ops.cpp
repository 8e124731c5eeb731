// The screen engine's own group operations (add, modify, delete, OK,
// Cancel, attach one and several through the occurrence choosers, detach
// several, and the two that do nothing), their resolver by procedure
// number, and the candidate program of the choices.
#include "screens/ecran_ops.h"

#include <algorithm>
#include <vector>

#include "base/tab.h"
#include "db/qp.h"
#include "db/schema_lookup.h"
#include "db/schema_access.h"
#include "db/schema_col.h"
#include "screens/ecran_command.h"
#include "screens/ecran_internal.h"
#include "screens/ecran_page.h"
#include "screens/ecran_tables.h"
#include "screens/ecran_cache.h"
#include "screens/occ_chooser.h"

using namespace schema_col;

namespace {

// The group operations run by phase: phase 0 prepares and counts pending writes, phase 1 calls the
// data base and phase 2 puts the selection right, while OK and Cancel close the pages.
// ecran_proc_resolver hands them out by number, and OK passes its own phase on to the groups'
// default operations. The add and modify share the group block's operand, which names the
// occurrence being written; attach-several keeps its chosen table in the field's value area from
// one phase to the next. Occurrences that are null or no longer live are skipped before a delete,
// attach or detach.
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
    // For a modify the count picks the flag: 1 tests is_mod_1, 2 or more tests is_mod_n, and 0
    // gives false, so an empty selection calls no writer.
    bool part = add ? sc16(field, ELEMENT::is_add) != 0
                    : count == 1 ? sc16(field, ELEMENT::is_mod_1) != 0
                                 : count > 1 && sc16(field, ELEMENT::is_mod_n) != 0;
    if (part) f(field, w);
  }
}

// Phase 1 hands the address of operand to bd_ajouter, and phase 2 reads the new occurrence from
// the same place, so nothing may reset operand between the two.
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
      // The occurrence has been copied out, so operand can go back to null whether or not the add
      // gave a live one. Without a live one the selection stays as it was.
      g->operand = g->null_occ;
      if (live(added)) {
        ecran_set_selection(inst, group, 1, &added, 0, 1);
        ecran_focus_first_field(inst, group);
      }
      break;
    }
    // The other phases drop the operand and leave the selection alone.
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
      // An empty selection leaves before the iterator is opened, so there is nothing to close.
      if (n == 0) break;
      bd_value occ;
      ecran_sel_iter it;
      ecran_sel_iter_open(ecran_group(inst, group), &it, &occ);
      while (ecran_sel_iter_next(&it)) {
        // The iterator puts its current occurrence in occ, and operand must hold it before the
        // writers run. Three selected occurrences give three programs, one after the other.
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
        // A copy is passed, so the argument does not point into the group block that the call
        // works on.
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
    // An occurrence that is null or already gone is passed over, so the rest of the selection is
    // still deleted.
    while (ecran_sel_iter_next(&it))
      if (live(occ)) bd_call_detruire(&occ);
    ecran_sel_iter_close(&it);
  } else if (phase == 2) {
    ecran_set_selection(inst, group, 0, nullptr, 0, 1);
  }
  return 0;
}

// Runs the default operation of the groups at the phase received. A group with two or more
// selected occurrences is left out.
int16_t op_fermer(ecran_instance *inst, fm_message *msg, uint32_t, int16_t phase) {
  for (uint32_t group : sc_list(inst->ecran, ECRAN::ppmtable)) {
    uint32_t op = sc32(group, TABLE::pmop_defaut);
    if (op && ecran_group(inst, group)->count <= 1) ecran_group_op_phase(inst, msg, group, op, phase);
  }
  // The pages close after the loop, so the default operations of phase 2 run before that.
  if (phase == 2 || phase == 4) ecran_close_pages(inst);
  return 0;
}

// Unlike OK it calls no group operation, so closing the pages is its whole effect.
int16_t op_annuler(ecran_instance *inst, fm_message *, uint32_t, int16_t phase) {
  if (phase == 2 || phase == 4) ecran_close_pages(inst);
  return 0;
}

// The third argument is a field here, not a group; the group comes from the field's own record.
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
      // A null of the attribute's type empties the link; the occurrence itself stays in the data
      // base.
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

// A row filter of attach-many: keeps the occurrences whose link is empty.
int16_t fld_attr_is_null(const bd_value *row, const void *attr) {
  bd_value o = *row, v;
  // The attribute's record number travels inside the pointer; op_rattacher_n packs it the same way
  // in filter_data.
  bd_call_consulter(&o, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(attr)), &v);
  return v.null1 ? 1 : 0;
}

namespace {

// The group an attach names through the field's parameter record: a link's
// group, or a related list's source group.
uint32_t attach_target(uint32_t field) {
  uint32_t param = ecran_param_record(field);
  if (sc_i16(field, ELEMENT::type) == FLD_T_LISTE) return sc32(param, LISTE::pmtable_src);
  return sc32(param, VOISIN_INTER::pmtable);  // VOISIN_INTRA has the same layout
}

// All the work is in phase 0: the chosen occurrence becomes the target group's selection. Nothing
// is written and pending_writes is not raised.
int16_t op_rattacher(ecran_instance *inst, fm_message *, uint32_t field, int16_t phase) {
  if (phase != 0) return 0;
  uint32_t target = attach_target(field);
  occ_list_params p{};
  occ_schema_ref excluded;
  p.exclusions = &excluded;
  const bd_value *known = nullptr;
  fld_choice_program(inst, target, &p, &known);
  bd_value chosen;
  std::vector<bd_value> args;
  if (known) args.push_back(*known);
  if (occ_choose_one(&chosen, &p, args) == 1) {
    // The instance is taken again from its handle after the chooser returns, since the old pointer
    // may no longer hold.
    inst = static_cast<ecran_instance *>(mm_deref(inst->own, 0));
    ecran_set_selection(inst, target, 1, &chosen, 0, 0);
  }
  return 0;
}

int16_t op_rattacher_n(ecran_instance *inst, fm_message *, uint32_t field, int16_t phase) {
  uint32_t group = sc32(field, ELEMENT::pmtable);
  uint32_t attr = sc32(field, ELEMENT::pmattr);
  switch (phase) {
    case 0: {
      // An earlier choice is destroyed first, otherwise the assignment to chosen below would lose
      // its table.
      ecran_release_choice(inst, field);
      occ_list_params p{};
      occ_schema_ref excluded;
      p.exclusions = &excluded;
      const bd_value *known = nullptr;
      fld_choice_program(inst, group, &p, &known);
      p.filter = fld_attr_is_null;
      p.filter_data = reinterpret_cast<const void *>(static_cast<uintptr_t>(attr));
      std::vector<bd_value> args;
      if (known) args.push_back(*known);
      mm_handle table = 0;
      int32_t n = occ_choose_many(&table, &p, args);
      inst = static_cast<ecran_instance *>(mm_deref(inst->own, 0));
      // The table is kept even when nothing was chosen; phases 2 and 3 release it. A count of zero
      // adds no pending write.
      ecran_value(inst, field)->chosen = table;
      if (n > 0) ++inst->pending_writes;
      break;
    }
    case 1: {
      mm_handle table = ecran_value(inst, field)->chosen;
      if (!table) break;
      ecran_group_block *x = ecran_group(inst, attach_target(field));
      // The link gets the target group's single occurrence; with none or several selected, owner
      // is the null occurrence.
      bd_value owner = x->count == 1 ? x->one : x->null_occ;
      int32_t n = tab_count(table);
      for (int32_t i = 0; i < n; ++i) {
        mm_handle h = 0;
        tab_read(table, i, &h, 1);
        bd_value occ = bd_value_occ(h);
        if (!live(occ)) continue;
        bd_value v = owner;
        // The value must carry the link attribute's type, not the domain the occurrence came with.
        v.domain = sc32(attr, ATTR::pmtype);
        bd_call_modifier(&occ, attr, &v);
      }
      break;
    }
    case 2:
    case 3:
      ecran_release_choice(inst, field);
      break;
    default:
      break;
  }
  return 0;
}

}  // namespace

qp_handle fld_choice_program(ecran_instance *inst, uint32_t group, occ_list_params *params, const bd_value **known) {
  uint32_t c0 = sc32(group, TABLE::pmcomp);
  // The key path: the connecting attributes of the identifying keys from
  // the group's concept up, then the concept owning the last key. A
  // hierarchy (a key that leads back to a concept already on the path)
  // is not followed into itself.
  std::vector<uint32_t> steps, seen{c0};
  uint32_t c = c0;
  // At most four links are followed, so steps holds at most five entries with the final concept.
  while (steps.size() < 4) {
    uint32_t key = schema_relation_ident_key(c);
    uint32_t conn = 0;
    if (key)
      for (uint32_t ac : sc_list(key, COLL::ppmattr_coll)) {
        uint32_t a = sc32(ac, ATTR_COLL::pmattr);
        if (a && (conn = sc32(a, ATTR::pmconn_cle))) break;
      }
    uint32_t dir = conn ? sc32(conn, ATTR::pmdir) : 0;
    uint32_t next = dir ? sc32(dir, DIR::pmcomp_dest) : 0;
    if (!next || std::find(seen.begin(), seen.end(), next) != seen.end()) break;
    steps.push_back(conn);
    seen.push_back(next);
    c = next;
  }
  // The last step is a concept and the ones before it are links. If concept A's key links to B and
  // B's key has no link, steps is {link, B}. A link field that knows B gives a cut of 1 and the
  // program gets {link} alone; otherwise the cut is 2.
  steps.push_back(c);
  params->scan = occ_schema_ref(c0);
  // A value the screen already knows along the path.
  size_t cut = steps.size();
  uint32_t in = group;
  auto *cell = const_cast<occ_schema_ref *>(params->exclusions);
  for (size_t i = 0; i + 1 < steps.size() && in; ++i) {
    uint32_t next_group = 0;
    for (uint32_t f : sc_list(in, TABLE::ppmelement)) {
      if (sc32(f, ELEMENT::pmattr) != steps[i]) continue;
      int16_t type = sc_i16(f, ELEMENT::type);
      if (type == FLD_T_VOISIN_INTER) {
        ecran_value_area *a = ecran_value(inst, f);
        if (known) *known = &a->current;
        if (cell) cell->record = steps[i];
        cut = i + 1;
        break;
      }
      // The search continues after this match, because a VOISIN_INTER on the same attribute takes
      // precedence. Without one, the walk goes on in this group with the next step.
      if (type == FLD_T_VOISIN_INTRA && !next_group) next_group = sc32(ecran_param_record(f), VOISIN_INTRA::pmtable);
    }
    if (cut != steps.size()) break;
    in = next_group;
  }
  params->exclusion_count = cell && cell->record ? 1 : 0;
  qp_handle program = fld_path_program_cached(1, std::span(steps.data(), cut));
  params->program = program;
  return program;
}


void ecran_release_choice(ecran_instance *inst, uint32_t field) {
  ecran_value_area *a = ecran_value(inst, field);
  // The value area must be the field's own; one that belongs to another field keeps its table.
  if (a->field != field || !a->chosen) return;
  tab_destroy(a->chosen);
  a->chosen = 0;
}

// Operations 0 to 2 expect a group as third argument, 52 to 54 a field. An unknown number gives
// null, while 55 and 61 give a callable that does nothing.
ecran_group_op ecran_proc_resolver(uint16_t number) {
  switch (number) {
    case 0: return op_ajouter;
    case 1: return op_modifier;
    case 2: return op_detruire;
    case 3: return op_fermer;
    case 51: return op_annuler;
    case 52: return op_rattacher;
    case 53: return op_rattacher_n;
    case 54: return op_detacher_n;
    case 55:
    case 61: return op_nothing;
    default: return nullptr;
  }
}
