// Screen instances: finding an open one to reuse, opening, building and
// destroying them, group selections and loading a group's fields, the
// command buttons' states, and the refresh after every commit, undo and
// redo (data base hook 33).
#include "screens/ecran.h"

#include <cstring>
#include <utility>
#include <vector>

#include "base/env.h"
#include "base/tab.h"
#include "db/qp.h"
#include "db/schema_access.h"
#include "db/schema_col.h"
#include "framework/fw_record.h"
#include "framework/fw_shell.h"
#include "platform/user.h"
#include "screens/ecran_cache.h"
#include "screens/ecran_command.h"
#include "screens/ecran_internal.h"
#include "screens/ecran_page.h"
#include "screens/ecran_tables.h"
#include "screens/fld_list.h"
#include "screens/fld_sub.h"

using namespace schema_col;

// ---- Addressing ---------------------------------------------------------------------

ecran_group_block *ecran_group(ecran_instance *inst, uint32_t group) {
  // The offset comes from the schema record and counts from the start of the instance, header
  // included. The pointer holds only while the instance stays locked; the same goes for the four
  // functions that follow.
  return reinterpret_cast<ecran_group_block *>(ecran_bytes(inst) + sc16(group, TABLE::offset));
}

ecran_value_area *ecran_value(ecran_instance *inst, uint32_t field) {
  return reinterpret_cast<ecran_value_area *>(ecran_bytes(inst) + sc16(field, ELEMENT::offset));
}

void *ecran_private(ecran_instance *inst, uint32_t field) { return ecran_bytes(inst) + sc16(field, ELEMENT::off_rubrique); }

ecran_page_block *ecran_page(ecran_instance *inst, uint32_t page) {
  return reinterpret_cast<ecran_page_block *>(ecran_bytes(inst) + sc16(page, PAGE::offset));
}

ecran_item_block *ecran_item(ecran_instance *inst, uint32_t item) {
  return reinterpret_cast<ecran_item_block *>(ecran_bytes(inst) + sc16(item, ITEM::offset));
}

namespace {

// Key groups decide which instance an entry list matches, and losing their occurrences can close
// the screen after a commit.
bool is_key_group(uint32_t group) { return sc16(group, TABLE::primaire) != 0; }

// Frees a selection table an entry hands over (its groups own them).
void release_table(mm_handle t) {
  if (t) tab_destroy(t);
}

// The not-equal comparison of two occurrence references, run at once.
bool occ_differs(const bd_value &a, const bd_value &b) {
  // The operator takes pointers to values it may change, so it works on copies and the selections
  // compared stay as they were.
  bd_value x = a, y = b;
  return qp_op(bd_ne, &x, &y) != 0;
}


}  // namespace

void ecran_watch_drop(schema_set_handle set) { fld_sub_drop(set); }

// ---- Finding and opening ---------------------------------------------------------------

mm_handle ecran_find_instance(uint32_t screen, std::span<const ecran_group_entry> entries) {
  // Without a table no screen has been registered yet. The handle returned later is no longer
  // locked by this function, so callers lock it again before they use an address in it.
  if (!ecran_open_table) return 0;
  int32_t n = tab_count(ecran_open_table);
  for (int32_t i = 0; i < n; ++i) {
    mm_handle h = 0;
    tab_read(ecran_open_table, i, &h, 1);
    auto *inst = static_cast<ecran_instance *>(*mm_lock(h, 1));
    // An instance marked dead is passed over even if another holder still has it locked, and one
    // built on another data base is never reused for the current one.
    bool match = inst->ecran == screen && !inst->dead && inst->db == bd_ws.instance;
    for (size_t k = 0; match && k < entries.size(); ++k) {
      const ecran_group_entry &e = entries[k];
      // Entries for other groups, or with a count other than 1, do not take part in the match.
      // With no key entry at all, the first live instance of the screen on this data base is
      // taken.
      if (!is_key_group(e.group) || e.count != 1) continue;
      ecran_group_block *g = ecran_group(inst, e.group);
      // An instance whose key group holds no occurrence or several cannot stand for the single one
      // asked for.
      if (g->count != 1 || occ_differs(e.one, g->one)) match = false;
    }
    mm_unlock(h, 0);
    if (match) return h;
  }
  return 0;
}

int ecran_find_open(mm_handle *out, uint32_t screen, uint32_t page, std::span<const ecran_group_entry> entries) {
  mm_handle h = ecran_find_instance(screen, entries);
  if (!h) return 0;
  // Only the first matching instance is looked at: if its page is closed the answer is 0, and *out
  // is left untouched.
  if (page) {
    auto *inst = static_cast<ecran_instance *>(*mm_lock(h, 1));
    bool open = (ecran_page(inst, page)->flags & ECRAN_PAGE_OPEN) != 0;
    mm_unlock(h, 0);
    if (!open) return 0;
  }
  if (out) *out = h;
  return 1;
}

void ecran_open(mm_handle *out, HWND owner, uint32_t screen, uint32_t page,
                std::span<const ecran_group_entry> entries) {
  // Opening runs in three steps: find or build the instance, give the groups their selections,
  // open the page. The lock taken in the first step is held to the end, so inst stays valid and
  // nobody else can free the instance meanwhile.
  ecran_wait_cursor wait;
  mm_handle h = ecran_find_instance(screen, entries);
  bool reused = h != 0;
  ecran_instance *inst = nullptr;
  if (reused) {
    inst = static_cast<ecran_instance *>(*mm_lock(h, 1));
    err_code code = err_protect([&] {
      // The key groups already hold the occurrences that made this instance match, so only the
      // other groups get new selections.
      for (const ecran_group_entry &e : entries)
        if (!is_key_group(e.group)) ecran_set_selection(inst, e.group, e.count, &e.one, e.table, 1);
    });
    if (code) {
      ecran_unlock(h);
      err_raise(code);
    }
  } else {
    uint16_t size = sc16(screen, ECRAN::longueur);
    // A length too small for the header would make the writes below run past the block. The test
    // comes before the allocation, so raising here leaves nothing to free.
    if (size < sizeof(ecran_instance)) err_raise(ECRAN_ERR_TABLES);
    h = mm_alloc(1, size);
    inst = static_cast<ecran_instance *>(*mm_lock(h, 1));
    // The zeroes matter to ecran_destroy: a block whose record number is still 0 was not reached
    // by the build and is skipped.
    std::memset(static_cast<void *>(inst), 0, size);
    inst->own = h;
    size_t consumed = 0;
    err_code code = err_protect([&] {
      ecran_build(inst, screen);
      for (const ecran_group_entry &e : entries) {
        ++consumed;
        ecran_set_selection(inst, e.group, e.count, &e.one, e.table, 1);
      }
    });
    // The cleanup has its own protection and its result is dropped, so an error in it cannot hide
    // the one that stopped the build.
    if (code) {
      // Undo everything the build took (its registration, the groups'
      // selections and the classes' data), then free the instance.
      err_protect([&] { ecran_destroy(inst); });
      mm_unlock(h, 1);
      mm_free(h, 1);
      err_raise(code);
    }
  }
  inst->owner = owner;
  // Page 0 stands for the first page in the screen's list, which must therefore not be empty.
  uint32_t target = page ? page : sc_list(screen, ECRAN::ppmpage)[0];
  inst->request.user = {0, h, target};
  err_code code = err_protect([&] { ecran_open_page(inst, target, reused ? 1 : 0); });
  if (code) {
    // When the window limit is hit and the instance shows no page at all, it is given up. Any
    // other failure leaves it registered and drops only this lock.
    if (code == FW_ERR_TOO_MANY_WINDOWS && inst->open_pages == 0) {
      // This call also gives back the lock, so no ecran_unlock may follow it on this path.
      ecran_release_or_mark(h);
      err_raise(code);
    }
    ecran_unlock(h);
    err_raise(code);
  }
  ecran_unlock(h);
  if (out) *out = h;
}

// ---- Building and destroying -----------------------------------------------------------

void ecran_build(ecran_instance *inst, uint32_t screen) {
  // The build goes from pages and controls to groups, then default values, then registration. inst
  // must be locked and zero-filled, with own already set, since subscriptions and the open table
  // store that handle.
  inst->db = bd_ws.instance;
  inst->ecran = screen;
  inst->flags = 0;
  inst->open_pages = 0;
  inst->current_page = 0;
  inst->reopen = 0;
  for (uint32_t page : sc_list(screen, ECRAN::ppmpage)) {
    ecran_page_block *b = ecran_page(inst, page);
    // Writing the record number marks the block as initialised, which is what lets ecran_destroy
    // undo a build that stopped halfway.
    b->page = page;
    b->flags = 0;
    b->dialog = 0;
    b->title = 0;
    if (uint16_t id = sc16(page, PAGE::no_titre)) {
      char text[VAL_TEXT_SIZE] = {};
      env_load_string(text, VAL_TEXT_MAX, id);
      mm_handle t = ecran_label_compile(text);
      ecran_page(inst, page)->title = t;
    }
    for (uint32_t item : sc_list(page, PAGE::ppmitem)) {
      ecran_item_block *ib = ecran_item(inst, item);
      ib->item = item;
      ib->valid_car = nullptr;
      ib->sel_start = ib->sel_end = 0;
      ib->dc = ib->left = ib->right = 0;
      int16_t type = sc_i16(item, ITEM::type);
      // Only these two control types take typed text. Their character check is looked for first on
      // the field, then on the type of its attribute, and valid_chaine_car is the last resort, so
      // the pointer is never null for them.
      if (type == FLD_T_BOITE || type == FLD_T_NOTICE) {
        uint32_t param = sc32(item, ITEM::pm);
        uint32_t field = param ? sc32(param, BOITE::pmelement) : 0;
        auto fn = field ? reinterpret_cast<val_valid_car_proc>(sc_proc(field, ELEMENT::pmvalid_car)) : nullptr;
        uint32_t attr = field ? sc32(field, ELEMENT::pmattr) : 0;
        uint32_t atype = attr ? sc32(attr, ATTR::pmtype) : 0;
        if (!fn && atype) fn = reinterpret_cast<val_valid_car_proc>(bd_type_proc(atype, TYPE::pmvalid_car));
        ib->valid_car = fn ? fn : valid_chaine_car;
      }
    }
  }
  for (uint32_t group : sc_list(screen, ECRAN::ppmtable)) {
    ecran_group_block *g = ecran_group(inst, group);
    g->group = group;
    g->null_occ = bd_value_null(bd_domain(VAL_CONN_1));
    g->count = 0;
    g->one = g->null_occ;
    g->table = 0;
    // 0x1E is 0xF shifted left by ECRAN_GROUP_VALID_SHIFT: all four kinds of operation start out
    // valid and no change is recorded.
    g->flags = ECRAN_GROUP_INITIAL;
    g->operand = g->null_occ;
    uint32_t number = ecran_record_number(group, T_TABLE);
    // Programs are cached under the group's number, not per instance, so later instances of the
    // same screen find them compiled.
    if (!fld_cache_has(ECRAN_SP_LOAD, number)) fld_compile_load(group);
    if (!fld_cache_has(ECRAN_SP_SEARCH, number)) fld_compile_search(group);
    // The group's change subscription (its slot made by the first
    // instance that shows it).
    if (!fld_sub_has(FLD_SUB_GROUPS, number)) {
      fld_sub_watch_group(group);
      err_code code = err_protect([&] { fld_sub_watch_group_paths(group); });
      // If watching the paths fails, the slot just made is overwritten with zero values before the
      // error goes on, so a half-made watch is not left in it.
      if (code) {
        fld_sub_set(FLD_SUB_GROUPS, number, 0, nullptr, 0, 0);
        err_raise(code);
      }
    }
    // The instance subscribes with a NULL occurrence for now; ecran_load_group puts in the
    // selected one each time the selection changes. The subscription holds the handle rather than
    // an address.
    fld_sub_record sub;
    sub.instance = inst->own;
    sub.record = group;
    sub.occurrence = g->null_occ;
    fld_sub_add(FLD_SUB_GROUPS, number, sub);
    inst = static_cast<ecran_instance *>(mm_deref(inst->own, 0));
    for (uint32_t field : sc_list(group, TABLE::ppmelement)) {
      // Fields of the other types share the header's spare area, so setting it up here would let
      // one field overwrite another's.
      if (!fld_type_owns_value(sc_i16(field, ELEMENT::type))) continue;
      ecran_value_area *a = ecran_value(inst, field);
      a->field = field;
      uint32_t attr = sc32(field, ELEMENT::pmattr);
      a->type = attr ? sc32(attr, ATTR::pmtype) : 0;
      a->current = bd_value_null(a->type);
      a->saved = bd_value_null(a->type);
      // The low nibble sets all four validity bits and the high nibble, the changes, is empty.
      a->state = 0x0F;
      a->flags = ECRAN_VALUE_LIST_FILLED;
      a->chosen = 0;
      if (attr)
        for (uint32_t ac : sc_list(attr, ATTR::ppmattr_coll))
          if (sc32(ac, ATTR_COLL::pmtype)) a->flags |= ECRAN_VALUE_TYPED_KEY;
    }
    // The class hooks run in a second loop, so each value area of the group is filled in before
    // the first hook is called.
    for (uint32_t field : sc_list(group, TABLE::ppmelement)) {
      const fld_class *c = fld_class_of_field(field);
      if (c->init) c->init(inst, ecran_param_record(field), ecran_private(inst, field));
    }
  }
  // Default values wait until the fields of all the groups are initialised. In each group the
  // defaults are set first and the fields shown after, so the first display already has them.
  for (uint32_t group : sc_list(screen, ECRAN::ppmtable)) {
    for (uint32_t field : sc_list(group, TABLE::ppmelement)) {
      int16_t id = sc_i16(field, ELEMENT::no_val_def);
      uint32_t attr = sc32(field, ELEMENT::pmattr);
      // A default needs a text number, an attribute whose type can convert the text, and a value
      // area of the field's own to hold the result.
      if (!id || !attr || !fld_type_owns_value(sc_i16(field, ELEMENT::type))) continue;
      char text[VAL_TEXT_SIZE] = {};
      env_load_string(text, VAL_TEXT_MAX, static_cast<uint16_t>(id));
      ecran_value_area *a = ecran_value(inst, field);
      bd_value v = ecran_value_from_text(a->type, text);
      ecran_value_set(inst, a, &v, 0);
    }
    for (uint32_t field : sc_list(group, TABLE::ppmelement)) ecran_field_show(inst, field);
  }
  // Registration comes last, so ecran_find_instance cannot hand out an instance that is still
  // being built.
  tab_insert(ecran_open_table, tab_count(ecran_open_table), &inst->own, 1);
}

void ecran_close_pages(ecran_instance *inst) {
  // The flag alone is not enough: the window may already have been destroyed, so IsWindow is asked
  // before closing it.
  for (uint32_t page : sc_list(inst->ecran, ECRAN::ppmpage)) {
    ecran_page_block *b = ecran_page(inst, page);
    if ((b->flags & ECRAN_PAGE_OPEN) && IsWindow(HWND(b->dialog))) fw_close_window(HWND(b->dialog));
  }
}

// Releases what a built (or partly built) instance holds: blocks whose
// record is still 0 were never initialised and hold nothing.
void ecran_destroy(ecran_instance *inst) {
  // Leaving the open table first means that nothing called during the teardown can find this
  // instance. The ecran field is zeroed at the very end, so a second call stops at the next test.
  if (ecran_open_table) tab_remove_value(ecran_open_table, &inst->own);
  if (!inst->ecran) return;
  for (uint32_t page : sc_list(inst->ecran, ECRAN::ppmpage)) {
    ecran_page_block *b = ecran_page(inst, page);
    if (b->page && b->title && sc16(page, PAGE::no_titre)) mm_free(b->title, 1);
    if (b->page && sc16(page, PAGE::no_titre)) b->title = 0;
  }
  for (uint32_t group : sc_list(inst->ecran, ECRAN::ppmtable)) {
    ecran_group_block *g = ecran_group(inst, group);
    if (!g->group) continue;
    fld_sub_remove(FLD_SUB_GROUPS, ecran_record_number(group, T_TABLE), inst->own);
    // Emptying the selection the normal way also lets dependent lists and links drop what they
    // show. An error here is swallowed because the teardown must go on; the lines after it free a
    // table that may be left.
    if (g->count) err_protect([&] { ecran_set_selection(inst, group, 0, nullptr, 0, 1); });
    g = ecran_group(inst, group);
    if (g->count > 1) release_table(g->table);
    g->table = 0;
    g->count = 0;
    for (uint32_t field : sc_list(group, TABLE::ppmelement)) {
      const fld_class *c = fld_class_of_field(field);
      // After a build that failed before the init loop, release still runs on private data that is
      // all zero, so each class must accept that state.
      if (c->release) c->release(inst, ecran_param_record(field), ecran_private(inst, field));
      if (!fld_type_owns_value(sc_i16(field, ELEMENT::type))) continue;
      ecran_value_area *a = ecran_value(inst, field);
      // An area that does not name its own field was not reached by the build, and its values must
      // not be released.
      if (a->field != field) continue;
      if (a->chosen) tab_destroy(a->chosen);
      a->chosen = 0;
      ecran_value_release(a);
    }
  }
  ecran_value_release(&inst->spare);
  inst->ecran = 0;
}

void ecran_unlock(mm_handle h) {
  auto *inst = static_cast<ecran_instance *>(mm_deref(h, 0));
  // A count of 1 means that the caller's lock is the last. The instance is torn down while still
  // locked, because ecran_destroy works through addresses into it; only then is the block unlocked
  // and freed.
  if (inst->dead && mm_lock_count(h) == 1) {
    ecran_destroy(inst);
    mm_unlock(h, 1);
    mm_free(h, 1);
    return;
  }
  mm_unlock(h, 1);
}

void ecran_release_or_mark(mm_handle h) {
  auto *inst = static_cast<ecran_instance *>(mm_deref(h, 0));
  // With one lock the instance goes at once. With two, it is marked dead, leaves the open table
  // and drops to one lock; the other holder's ecran_unlock then finds dead set and a count of 1,
  // and frees it.
  if (mm_lock_count(h) == 1) {
    ecran_destroy(inst);
    mm_unlock(h, 1);
    mm_free(h, 1);
    return;
  }
  inst->dead = 1;
  if (ecran_open_table) tab_remove_value(ecran_open_table, &inst->own);
  mm_unlock(h, 1);
}

// ---- Selections -------------------------------------------------------------------------

int ecran_set_selection(ecran_instance *inst, uint32_t group, int32_t count, const bd_value *one, mm_handle table,
                        int16_t refresh) {
  // The instance must be locked, and a count of 1 needs a non-null one. The fields are reloaded
  // before the commands are updated, so button states are worked out from the new values.
  ecran_group_block *g = ecran_group(inst, group);
  // The old table goes before the new one is looked at, so a caller must never pass the table the
  // group already holds.
  if (g->count > 1) release_table(g->table);
  g->table = 0;
  g->count = count < 0 ? 0 : count;
  if (g->count == 1) {
    g->one = *one;
    // The domain is forced to the connector type whatever the caller's value carried, so later
    // comparisons and queries see one type.
    g->one.domain = bd_domain(VAL_CONN_1);
  } else if (g->count > 1) {
    // The table's own length overrides the count given: 2 with a table of 5 becomes 5. A table of
    // one row becomes a single selection and is freed here, and an empty or absent one means no
    // selection.
    int32_t n = table ? tab_count(table) : 0;
    if (n >= 2) {
      g->table = table;
      g->count = n;
    } else {
      g->count = n;
      if (n == 1) tab_read(table, 0, &g->one, 1);
      release_table(table);
    }
  }
  // Outside a single selection one is kept NULL, so no earlier occurrence can be taken for the
  // current one.
  if (g->count != 1) g->one = g->null_occ;
  ecran_load_group(inst, group, refresh);
  return ecran_update_commands(inst, group);
}

void ecran_load_group(ecran_instance *inst, uint32_t group, int16_t refresh) {
  ecran_group_block *g = ecran_group(inst, group);
  fld_sub_record sub;
  sub.instance = inst->own;
  sub.record = group;
  // Changes are followed for one occurrence only; with none or several, the subscription goes back
  // to NULL.
  sub.occurrence = g->count == 1 ? g->one : g->null_occ;
  fld_sub_update(FLD_SUB_GROUPS, ecran_record_number(group, T_TABLE), sub);
  mm_handle block = 0;
  bd_value *const *args = nullptr;
  uint32_t count = 0;
  qp_cursor cursor = nullptr;
  // The argument block receives the address of this copy, so it is declared outside the branch and
  // outlives the field loads below.
  bd_value start = g->one;
  // Only a single occurrence is read from the data base. With none or several, args stays null and
  // each field is loaded with a NULL value.
  if (g->count == 1) {
    uint32_t number = ecran_record_number(group, T_TABLE);
    if (!fld_cache_has(ECRAN_SP_LOAD, number)) fld_compile_load(group);
    qp_handle program = fld_cache_get(ECRAN_SP_LOAD, number);
    count = sc16(group, TABLE::card_max);
    block = fld_arg_block_take();
    void *p = *mm_lock(block, 1);
    args = fld_arg_block_fill(p, &start, count);
    err_code code = err_protect([&] {
      cursor = qp_open_args(program, args, count);
      if (!qp_next(cursor)) {
        // The occurrence is gone: its fields show nothing.
        for (uint32_t i = 1; i < count; ++i) *args[i] = bd_value();
      }
    });
    // The cursor can still be null here if opening it was what failed. The block is freed on this
    // path because the common cleanup further down is not reached.
    if (code) {
      if (cursor) qp_close(cursor);
      mm_unlock(block, 1);
      mm_free(block, 1);
      err_raise(code);
    }
  }
  // The cursor and the argument block stay open through this loop, since the values handed to the
  // fields lie there. Errors are held back until both are released.
  err_code code = err_protect([&] {
    for (uint32_t field : sc_list(group, TABLE::ppmelement)) {
      const fld_class *c = fld_class_of_field(field);
      if (!c->load) continue;
      ecran_value_area *a = ecran_value(inst, field);
      uint16_t n = sc16(field, ELEMENT::numero);
      bd_value nothing = bd_value_null(a->type);
      // With count 5, a field of numero 3 gets args[3], while numero 0 or 7 gets the NULL value of
      // its own type.
      bd_value *value = args && n && n < count ? args[n] : &nothing;
      c->load(inst, field, a, value);
    }
  });
  if (cursor) qp_close(cursor);
  if (block) {
    mm_unlock(block, 1);
    mm_free(block, 1);
  }
  // A failed load stops here, so dependent lists and links are not told of a selection whose
  // fields were not all loaded.
  if (code) err_raise(code);
  // The lists whose source is this group, and the links that show it.
  if (ecran_services.list_source_changed)
    for (uint32_t l : sc_list(group, TABLE::ppmliste_dep)) ecran_services.list_source_changed(inst, l, refresh);
  // Each service is a hook that may be unset, in which case its lists or links are simply passed
  // over.
  if (ecran_services.inter_link_load)
    for (uint32_t l : sc_list(group, TABLE::ppmvoisin_inter)) ecran_services.inter_link_load(inst, l, refresh);
  if (ecran_services.intra_link_load)
    for (uint32_t l : sc_list(group, TABLE::ppmvoisin_intra)) ecran_services.intra_link_load(inst, l, refresh);
}

// Buttons can hang on the group or on one of its fields, so both sets are walked. The result is 0
// in every case.
int ecran_update_commands(ecran_instance *inst, uint32_t group) {
  for (uint32_t b : sc_list(group, TABLE::ppmsous_action)) fld_action_update(inst, sc32(b, SOUS_ACTION::pmaction));
  for (uint32_t field : sc_list(group, TABLE::ppmelement)) ecran_update_field_commands(inst, field);
  return 0;
}

void ecran_update_field_commands(ecran_instance *inst, uint32_t field) {
  for (uint32_t b : sc_list(field, ELEMENT::ppmsaction)) fld_action_update(inst, sc32(b, SOUS_ACTION::pmaction));
}

// ---- Iterating a selection ----------------------------------------------------------------

void ecran_sel_iter_open(const ecran_group_block *g, ecran_sel_iter *it, bd_value *out) {
  // The iterator keeps the group's address and owns nothing: the instance must stay locked and the
  // selection unchanged until the walk ends.
  it->group = g;
  it->next = 0;
  it->out = out;
}

int ecran_sel_iter_next(ecran_sel_iter *it) {
  const ecran_group_block *g = it->group;
  if (g->count == 1) {
    // The counter goes from 0 to 1 on the first call, which delivers the occurrence; the second
    // call finds 1 and ends the walk.
    if (it->next++ > 0) return 0;
    *it->out = g->one;
    return 1;
  }
  // An empty selection is caught by the first test, before its table handle, then 0, could be
  // used.
  if (g->count < 2 || it->next >= tab_count(g->table)) return 0;
  tab_read(g->table, it->next++, it->out, 1);
  return 1;
}

void ecran_sel_iter_close(ecran_sel_iter *it) { it->group = nullptr; }

// ---- Refresh after commit, undo and redo ----------------------------------------------------

namespace {

// True when the group is a key group whose selection fell below card_min.
bool revalidate_group(ecran_instance *inst, uint32_t group) {
  ecran_group_block *g = ecran_group(inst, group);
  // Without the mark nothing is rebuilt, and a key group that was already below its minimum does
  // not close the screen. The mark is cleared before the selection is replaced.
  if (!(g->flags & ECRAN_GROUP_DELETED_SEEN)) return false;
  g->flags &= static_cast<uint16_t>(~ECRAN_GROUP_DELETED_SEEN);
  if (g->count == 1) {
    ecran_set_selection(inst, group, 0, nullptr, 0, 1);
  } else if (g->count > 1) {
    mm_handle kept = 0;
    tab_create(&kept, 0, sizeof(bd_value));
    int32_t n = tab_count(g->table);
    for (int32_t i = 0; i < n; ++i) {
      bd_value v;
      tab_read(g->table, i, &v, 1);
      // Deleted occurrences are recognised by their NULL flag. They are filtered into a new table,
      // because ecran_set_selection frees the old one.
      if (!v.null1) tab_insert(kept, tab_count(kept), &v, 1);
    }
    int32_t left = tab_count(kept);
    // An empty table is destroyed here, since the call that clears the selection is given none to
    // own.
    if (left == 0) {
      tab_destroy(kept);
      ecran_set_selection(inst, group, 0, nullptr, 0, 1);
    } else {
      // The 2 only says "several": ecran_set_selection counts the table itself, so a single
      // survivor becomes a plain single selection.
      ecran_set_selection(inst, group, 2, nullptr, kept, 1);
    }
  }
  g = ecran_group(inst, group);
  // A key group with card_min 1 whose only occurrence was deleted now has 0, and 0 < 1 tells the
  // caller to close the screen.
  return is_key_group(group) && g->count < sc16(group, TABLE::card_min);
}

}  // namespace

void ecran_after_commit() {
  // Other users of the hook must still be told when no screen has ever been opened.
  if (!ecran_open_table) {
    ecran_call_previous_notify();
    return;
  }
  // Pass 1: every instance of the current data base is being refreshed.
  std::vector<mm_handle> all;
  {
    int32_t n = tab_count(ecran_open_table);
    // The handles are copied out because closing an instance in pass 2 removes it from the open
    // table, which would shift the rows under a direct walk.
    all.resize(static_cast<size_t>(n));
    if (n) tab_read(ecran_open_table, 0, all.data(), n);
  }
  std::vector<mm_handle> mine;
  for (mm_handle h : all) {
    auto *inst = static_cast<ecran_instance *>(*mm_lock(h, 1));
    // Instances chosen here keep their lock until pass 2, so a window closed by a watcher cannot
    // free them in between. The others are unlocked at once.
    if (inst->db == bd_ws.instance && !inst->dead) {
      inst->flags |= ECRAN_INST_REFRESHING;
      // Marks left from earlier are cleared before the watchers run, so those found in pass 2 were
      // set by this change.
      for (uint32_t group : sc_list(inst->ecran, ECRAN::ppmtable))
        ecran_group(inst, group)->flags &= static_cast<uint16_t>(~ECRAN_GROUP_DELETED_SEEN);
      fld_list_refresh_begin(inst);
      mine.push_back(h);
    } else {
      mm_unlock(h, 1);
    }
  }
  // The engine's watchers and the subscriptions of the screens run here.
  err_code code = err_protect([] { ecran_call_previous_notify(); });
  // Pass 2: the lists the subscriptions marked are read again or have
  // their changed rows redrawn; groups holding deleted occurrences drop
  // them.
  for (mm_handle h : mine) {
    auto *inst = static_cast<ecran_instance *>(mm_deref(h, 0));
    bool close = false;
    // Each instance is protected on its own: an error in one still lets the rest refresh and give
    // up their locks. The first error met, the watchers' included, is the one kept.
    err_code c = err_protect([&] {
      for (uint32_t group : sc_list(inst->ecran, ECRAN::ppmtable)) {
        fld_list_refresh_group(static_cast<ecran_instance *>(mm_deref(h, 0)), group);
        if (revalidate_group(static_cast<ecran_instance *>(mm_deref(h, 0)), group)) close = true;
      }
    });
    inst = static_cast<ecran_instance *>(mm_deref(h, 0));
    // This is reached after an error too, so the flag does not stay set on an instance whose
    // refresh failed.
    inst->flags &= static_cast<uint16_t>(~ECRAN_INST_REFRESHING);
    if (!code) code = c;
    // The page dialogs are closed while the instance is still locked. The release then gives up
    // the lock from pass 1, and the instance is freed now or by its last holder.
    if (close) {
      ecran_close_pages(inst);
      ecran_release_or_mark(h);
    } else {
      ecran_unlock(h);
    }
  }
  // The error is raised only once all the locks of pass 1 are given back.
  if (code) err_raise(code);
}
