// The screen field API and the active selection (fld_api.h).
#include "screens/fld_api.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "base/stream.h"
#include "base/tab.h"
#include "db/qp.h"
#include "db/schema_access.h"
#include "db/schema_col.h"
#include "framework/fw_list.h"
#include "framework/fw_record.h"
#include "framework/fw_registry.h"
#include "screens/ecran_cache.h"
#include "screens/ecran_internal.h"
#include "screens/ecran_page.h"
#include "screens/ecran_tables.h"

using namespace schema_col;

namespace {

// A page dialog's instance, locked for the scope.
class page_lock {
 public:
  // A lock is taken only when the dialog's user data can be read, holds an instance and names a
  // record inside the PAGE table. Otherwise h_ stays 0, inst() returns null and the destructor
  // unlocks nothing, so callers test inst() before anything else.
  explicit page_lock(HWND dialog) {
    ecran_page_user_data ud{};
    if (!dialog || err_protect([&] { fw_get_user_data(dialog, 0, sizeof ud, &ud); })) return;
    if (!ud.instance || !schema_ptr_in_table(ud.page, T_PAGE)) return;
    h_ = ud.instance;
    page_ = ud.page;
    mm_lock(h_, 1);
  }
  ~page_lock() {
    if (h_) ecran_unlock(h_);
  }
  page_lock(const page_lock &) = delete;
  page_lock &operator=(const page_lock &) = delete;
  // The handle is dereferenced at each call, so callers get the block's present address rather
  // than one remembered from the constructor.
  ecran_instance *inst() const { return h_ ? static_cast<ecran_instance *>(mm_deref(h_, 0)) : nullptr; }
  uint32_t page() const { return page_; }

 private:
  mm_handle h_ = 0;
  uint32_t page_ = 0;
};

// The dialog slot of a control id holds the item record. An id of 0 or less, or a slot that cannot
// be read, gives 0 instead of an error.
uint32_t item_of(HWND dialog, int16_t id) {
  int32_t v = 0;
  if (id <= 0 || err_protect([&] { fw_get_slot(dialog, id, &v); })) return 0;
  return static_cast<uint32_t>(v);
}

// The field an item shows through its class's link offset, 0 none.
uint32_t field_of_control(HWND dialog, int16_t id) {
  uint32_t item = item_of(dialog, id);
  if (!item) return 0;
  const fld_class *c = fld_class_of_item(item);
  uint32_t param = ecran_param_record(item);
  // A negative link offset marks a class without a linked field, so it must be tested before the
  // cast to unsigned.
  if (c->link_offset < 0 || !param) return 0;
  return sc32(param, static_cast<uint32_t>(c->link_offset));
}

// A null that still carries the occurrence domain, used as the default result of the functions
// returning an occurrence.
bd_value null_occ() { return bd_value_null(bd_domain(VAL_CONN_1)); }

// Guards every use of ecran_value below: a field whose type owns no value has no area to read or
// set.
bool has_area(uint32_t field) { return field && fld_type_owns_value(sc_i16(field, ELEMENT::type)); }

void copy_current(ecran_instance *inst, uint32_t field, bd_value *out) {
  if (!inst || !has_area(field)) {
    *out = bd_value();
    out->null1 = 1;
    return;
  }
  // The area is copied to a local first, then duplicated through the data base call rather than
  // assigned straight to out.
  bd_value src = ecran_value(inst, field)->current;
  bd_call_dupl(out, &src);
}

// The list a control shows (its LISTE), 0 none.
uint32_t list_of_control(HWND dialog, int16_t id) {
  uint32_t field = field_of_control(dialog, id);
  return field && sc_i16(field, ELEMENT::type) == FLD_T_LISTE ? ecran_param_record(field) : 0;
}

// Rows outside 0 to count - 1 give 0, which lets the move code ask for the neighbour of the last
// row without a test of its own.
mm_handle row_occurrence(ecran_instance *inst, uint32_t liste, int32_t row) {
  fld_list_private *p = fld_list_of(inst, liste);
  if (row < 0 || row >= p->count || !p->rows) return 0;
  mm_handle h = 0;
  tab_read(p->rows, row, &h, 1);
  return h;
}

uint32_t order_of(mm_handle occ, uint32_t order) {
  bd_value o = bd_value_occ(occ), v;
  bd_call_consulter(&o, order, &v);
  if (v.null1) return 0;
  uint16_t n = 0;
  // The two bytes are read as unsigned, so an order of 40000 stays 40000 and does not turn
  // negative. A null order counts as 0.
  std::memcpy(&n, v.data1, 2);
  return n;
}

void write_order(mm_handle occ, uint32_t order, uint32_t value) {
  bd_value o = bd_value_occ(occ);
  bd_value v = bd_value_u32(sc32(order, ATTR::pmtype), value);
  bd_call_modifier(&o, order, &v);
}

// One value is passed by pointer, several through a table, none through neither: with count 3 the
// pointer is null and the table holds 3 values. The table is handed over to ecran_set_selection
// and is not destroyed here.
void select(ecran_instance *inst, uint32_t group, int32_t count, const bd_value *values) {
  mm_handle table = 0;
  if (count > 1) {
    tab_create(&table, 0, sizeof(bd_value));
    tab_insert(table, 0, values, count);
  }
  ecran_set_selection(inst, group, count, count == 1 ? values : nullptr, table, 1);
}

}  // namespace

// Unlike page_lock, this takes no lock and does not check the page record, so the returned pointer
// is not held in place by this call.
ecran_instance *fld_instance_of_window(HWND dialog) {
  ecran_page_user_data ud{};
  if (!dialog || err_protect([&] { fw_get_user_data(dialog, 0, sizeof ud, &ud); }) || !ud.instance) return nullptr;
  return static_cast<ecran_instance *>(mm_deref(ud.instance, 0));
}

uint32_t fld_page_of_window(HWND dialog) {
  ecran_page_user_data ud{};
  if (!dialog || err_protect([&] { fw_get_user_data(dialog, 0, sizeof ud, &ud); })) return 0;
  return ud.page;
}

uint16_t ecran_page_id_of_window(HWND window) {
  int16_t kind = 0;
  if (!window || !fw_find_record(window) || !fw_get_kind(window, &kind) || kind != FW_KIND_DIALOG) return 0;
  ecran_page_user_data ud{};
  err_code code = err_protect([&] { fw_get_user_data(window, 0, sizeof ud, &ud); });
  // A failed read of the user data means the dialog is not a page, which is an ordinary answer
  // here. Any other error is raised again.
  if (code == FW_ERR_USER_DATA_READ) return 0;
  if (code) err_raise(code);
  // The page reference must lie in the PAGE table before its resource number is read through it.
  if (ud.zero || !ud.instance || !schema_ptr_in_table(ud.page, T_PAGE)) return 0;
  return sc16(ud.page, PAGE::no_ressource);
}

void fld_value_operand(HWND dialog, int16_t control, bd_value *out) {
  page_lock l(dialog);
  copy_current(l.inst(), l.inst() ? field_of_control(dialog, control) : 0, out);
}

void fld_element_operand(HWND dialog, uint32_t field, bd_value *out) {
  page_lock l(dialog);
  copy_current(l.inst(), field, out);
}

void fld_set_control_value(HWND dialog, int16_t control, bd_value *value) {
  page_lock l(dialog);
  uint32_t field = l.inst() ? field_of_control(dialog, control) : 0;
  if (!has_area(field)) return;
  // The last argument is 0 here and 1 in fld_set_element_value, so the two setters are not
  // interchangeable.
  ecran_value_set(l.inst(), ecran_value(l.inst(), field), value, 0);
}

void fld_set_element_value(HWND dialog, uint32_t field, bd_value *value) {
  page_lock l(dialog);
  if (!l.inst() || !has_area(field)) return;
  ecran_value_set(l.inst(), ecran_value(l.inst(), field), value, 1);
}

uint32_t fld_find_element(uint32_t group, int16_t type, uint32_t attr) {
  for (uint32_t f : sc_list(group, TABLE::ppmelement))
    if (sc_i16(f, ELEMENT::type) == type && sc32(f, ELEMENT::pmattr) == attr) return f;
  return 0;
}

void fld_current_occurrence(HWND dialog, bd_value *out) {
  *out = null_occ();
  page_lock l(dialog);
  if (!l.inst()) return;
  for (uint32_t g : sc_list(l.inst()->ecran, ECRAN::ppmtable)) {
    // The first primary group decides alone: when it holds zero or several occurrences the result
    // stays null, and later groups are not tried.
    if (!sc16(g, TABLE::primaire)) continue;
    ecran_group_block *b = ecran_group(l.inst(), g);
    if (b->count == 1) *out = b->one;
    return;
  }
}

void fld_group_occurrence(HWND dialog, uint32_t group, bd_value *out) {
  *out = null_occ();
  page_lock l(dialog);
  if (!l.inst()) return;
  ecran_group_block *b = ecran_group(l.inst(), group);
  if (b->count == 1) *out = b->one;
}

void fld_list_value(HWND dialog, int16_t control, int32_t row, bd_value *out) {
  *out = null_occ();
  page_lock l(dialog);
  uint32_t liste = l.inst() ? list_of_control(dialog, control) : 0;
  if (!liste) return;
  if (mm_handle h = row_occurrence(l.inst(), liste, row)) *out = bd_value_occ(h);
}

void fld_list_reload(HWND dialog, int16_t control) {
  page_lock l(dialog);
  uint32_t liste = l.inst() ? list_of_control(dialog, control) : 0;
  // A list without rows is left as it is; only one that already shows something is filled again.
  if (!liste || !fld_list_of(l.inst(), liste)->count) return;
  fld_list_fill(l.inst(), liste, fld_list_of(l.inst(), liste), fld_list_area(l.inst(), liste));
}

// Gives the moved row an order halfway between its new neighbours, and renumbers its sub-list only
// when no such number exists. An absent row, or a row dropped on itself, changes nothing.
void fld_list_move(HWND dialog, const fld_move_record *move, uint32_t owner, uint32_t order) {
  page_lock l(dialog);
  uint32_t liste = l.inst() ? list_of_control(dialog, move->control) : 0;
  if (!liste) return;
  mm_handle a = row_occurrence(l.inst(), liste, move->moved);
  mm_handle b = row_occurrence(l.inst(), liste, move->drop);
  if (!a || !b || a == b) return;
  int32_t count = fld_list_of(l.inst(), liste)->count;
  bool down = move->moved < move->drop;
  // Orders are 16-bit: the neighbours and their midpoint are computed in
  // 32 bits, and a midpoint that does not fit renumbers.
  uint32_t low, high;
  // Moving down places the row after the drop row, moving up places it before. Dropped downwards
  // on order 30 with 40 next, it gets 35; dropped upwards on a first row of order 10, low is 0 and
  // it gets 5.
  if (down) {
    low = order_of(b, order);
    mm_handle after = row_occurrence(l.inst(), liste, move->drop + 1);
    // After the last row the upper bound is invented: an order of 50 gives high 70 and midpoint
    // 60.
    high = move->drop + 1 < count && after ? order_of(after, order) : low + 20;
  } else {
    high = order_of(b, order);
    mm_handle before = move->drop > 0 ? row_occurrence(l.inst(), liste, move->drop - 1) : 0;
    low = before ? order_of(before, order) : 0;
  }
  uint32_t mid = (low + high) / 2;
  bd_value owner_occ = null_occ();
  if (owner) owner_occ = fld_list_area(l.inst(), liste)->current;
  uint32_t list_group = sc32(sc32(liste, LISTE::pmelement), ELEMENT::pmtable);
  bd_tx_begin();
  // The midpoint must lie strictly above low. Orders 7 and 8 give 7, which equals low, and 20
  // followed by 10 gives 15, below low; both renumber. So does a last row at 65530, whose midpoint
  // is 65540.
  if (low < mid && mid <= 0xFFFF) {
    write_order(a, order, mid);
  } else {
    // The index of the order attribute sorted along the owner's relation
    // (none: nothing is renumbered).
    uint32_t reverse = 0;
    if (owner)
      if (uint32_t dir = sc32(owner, ATTR::pmdir)) reverse = sc32(dir, DIR::pmdir_dest);
    uint32_t coll = 0;
    for (uint32_t ac : sc_list(order, ATTR::ppmattr_coll)) {
      uint32_t c = sc32(ac, ATTR_COLL::pmcoll);
      if (c && sc16(c, COLL::index) && sc32(c, COLL::pmdir_tri) == reverse) {
        coll = c;
        break;
      }
    }
    // With an owner the rows are read by a join from its occurrence, so a null owner leaves the
    // orders untouched.
    if (coll && (!owner || !owner_occ.null1)) {
      // The rows of A's sub-list (the other sort components equal to A's),
      // in the index's order.
      std::vector<uint32_t> others;
      for (uint32_t ac : sc_list(coll, COLL::ppmattr_coll)) {
        uint32_t at = sc32(ac, ATTR_COLL::pmattr);
        if (sc16(ac, ATTR_COLL::ordre_tri) && at != order) others.push_back(at);
      }
      bd_value av = bd_value_occ(a);
      // Two nulls count as equal and a null differs from a value; bd_value_compare is reached only
      // when both sides hold something.
      auto same_sublist = [&](mm_handle o) {
        bd_value ov = bd_value_occ(o);
        for (uint32_t at : others) {
          bd_value x, y;
          bd_call_consulter(&ov, at, &x);
          bd_call_consulter(&av, at, &y);
          if (x.null1 != y.null1 || (!x.null1 && bd_value_compare(&x, &y) != 0)) return false;
        }
        return true;
      };
      std::vector<mm_handle> rows;
      bd_value rec = qp_rec_value(coll), row;
      qp_cursor c = owner ? qp_open(ecran_std_keyed_join, &owner_occ, &rec, &row) : qp_open(ecran_std_keyed_scan, &rec, &row);
      // The rows are gathered before any order is written, so the cursor is not walking an index
      // whose keys are changing. The protection lets the cursor be closed before an error is
      // raised again.
      err_code code = err_protect([&] {
        while (qp_next(c))
          if (!row.null1 && row.h1() != a && same_sublist(row.h1())) rows.push_back(row.h1());
      });
      qp_close(c);
      if (code) err_raise(code);
      // The moved row was left out of the reading and is put back beside the drop row: with A B C
      // D, moving A onto C gives B C A D. If the drop row is not in the same sub-list, the moved
      // row goes last.
      auto at = std::find(rows.begin(), rows.end(), b);
      if (at != rows.end()) rows.insert(down ? at + 1 : at, a);
      else rows.push_back(a);
      // The largest step up to 10 that keeps every order within 16 bits.
      uint32_t step = std::max<uint32_t>(1, std::min<uint32_t>(10, 0xFFFF / static_cast<uint32_t>(rows.size())));
      // Numbering starts at the step, not at 0, which leaves room before the first row. With 10000
      // rows the step is 6 and the last order is 60000.
      uint32_t n = step;
      for (mm_handle r : rows) {
        // Rows that already have the right order are not written again.
        if (order_of(r, order) != n) write_order(r, order, n);
        n += step;
      }
    }
  }
  bd_tx_end();
  // The instance is fetched again after the writes, just before the selection is set.
  ecran_instance *inst = l.inst();
  bd_value chosen = bd_value_occ(a);
  // The moved row becomes the selection of the list's group if its occurrence state is non-zero;
  // otherwise the selection is emptied.
  if (bd_occ_state(&chosen)) select(inst, list_group, 1, &chosen);
  else select(inst, list_group, 0, nullptr);
}

void fld_select_linked(HWND dialog, int16_t control, int32_t count, const bd_value *values) {
  page_lock l(dialog);
  uint32_t field = l.inst() ? field_of_control(dialog, control) : 0;
  if (!field) return;
  select(l.inst(), sc32(field, ELEMENT::pmtable), count, values);
}

void fld_select_group(HWND dialog, uint32_t group, int32_t count, const bd_value *values) {
  page_lock l(dialog);
  if (!l.inst()) return;
  select(l.inst(), group, count, values);
}

void fld_attach_list_provider(uint32_t group, uint32_t attr, fld_list_provider provider) {
  uint32_t field = fld_find_element(group, FLD_T_LISTE, attr);
  if (!field) err_raise(ECRAN_ERR_TABLES);
  // The provider is stored under a generic function type and must be cast back to
  // fld_list_provider before it is called.
  ecran_set_list_provider(field, reinterpret_cast<void (*)()>(provider));
}

// Windows are tried in registry order and those that are not page dialogs are skipped. When 0 is
// returned, the output parameters are left untouched.
int ecran_first_window(HWND *out, uint16_t *template_id) {
  if (!fw_registry) return 0;
  int32_t n = tab_count(fw_registry);
  for (int32_t i = 0; i < n; ++i) {
    HWND w = 0;
    tab_read(fw_registry, i, &w, 1);
    if (uint16_t id = ecran_page_id_of_window(w)) {
      if (out) *out = w;
      if (template_id) *template_id = id;
      return 1;
    }
  }
  return 0;
}

// The result 1 only says that a page window exists; the occurrence itself may still be null.
int ecran_active_occurrence(bd_value *out) {
  HWND w = 0;
  if (!ecran_first_window(&w, nullptr)) return 0;
  fld_current_occurrence(w, out);
  return 1;
}

// On success the caller receives the table and must destroy it, as the dump below does. On an
// error it is destroyed here and out stays 0.
int ecran_active_selection(mm_handle *out) {
  *out = 0;
  HWND w = 0;
  uint16_t id = 0;
  if (!ecran_first_window(&w, &id)) return 0;
  mm_handle table = 0;
  tab_create(&table, 0, sizeof(bd_value));
  err_code code = err_protect([&] {
    bd_value current;
    fld_current_occurrence(w, &current);
    // The current occurrence is inserted even when null, so entry 0 is the parent and selected
    // rows start at entry 1.
    tab_insert(table, -1, &current, 1);
    const schema_table_desc &d = sc_arena().desc[T_PAGE];
    for (uint16_t i = 0; i < d.count; ++i) {
      uint32_t page = d.first + i * d.size;
      if (sc16(page, PAGE::no_ressource) != id) continue;
      for (uint32_t item : sc_list(page, PAGE::ppmitem)) {
        if (sc_i16(item, ITEM::type) != FLD_T_LISTE) continue;
        int16_t control = static_cast<int16_t>(sc16(item, ITEM::no_item));
        // The search starts from -1 so that row 0 can be found; each row found is the starting
        // point of the next search.
        int32_t row = -1;
        while (lst_next_selected(w, control, row, &row)) {
          bd_value v;
          fld_list_value(w, control, row, &v);
          tab_insert(table, -1, &v, 1);
        }
      }
    }
  });
  if (code) {
    tab_destroy(table);
    err_raise(code);
  }
  *out = table;
  return 1;
}

// ---- Dump of the active selection -------------------------------------------------------------

namespace {

// One value of the selection: " Valeur: " and the display text of each
// component of its relation's identifying keys, each after four blanks
// and before a comma.
void dump_value(stream_record *s, const bd_value &v, uint32_t relation) {
  // The label is printed before the test, so a null value still gets its line in the dump.
  stream_printf(s, " Valeur: ");
  if (v.null1 || !relation) return;
  for (uint32_t key : sc_list(relation, COMP::ppmcoll)) {
    if (sc_i16(key, COLL::type) != 1 || sc_i16(key, COLL::ordre) != 2) continue;
    for (uint32_t ac : sc_list(key, COLL::ppmattr_coll)) {
      char text[VAL_TEXT_SIZE];
      bd_attr_name_text(text, &v, sc32(ac, ATTR_COLL::pmattr), 0, VAL_TEXT_SIZE);
      stream_printf(s, "    %0,", static_cast<const char *>(text));
    }
  }
}

}  // namespace

void ecran_active_selection_dump() {
  mm_handle table = 0;
  if (!ecran_active_selection(&table)) return;
  // Two protections are nested: the inner one lets the stream be closed, the outer one lets the
  // table be destroyed, and each error is raised again after its clean-up. A stream that does not
  // open just leaves the outer block.
  err_code code = err_protect([&] {
    stream_record s{};
    if (stream_open(&s, STREAM_WINDOW, 0, stream_none(), nullptr) != STREAM_DONE) return;
    err_code written = err_protect([&] {
      // The literal is split after the first \xE9 because the c that follows is a hexadecimal
      // digit and would be read as part of the escape.
      stream_printf(&s, "Selection active pour \xE9" "crans g\xE9n\xE9riques:$n$n");
      for (int32_t i = 0; i < tab_count(table); ++i) {
        bd_value v;
        tab_read(table, i, &v, 1);
        const mm_handle occ = v.h1();
        // A null value or a zero handle has no relation, which gives an empty name and a value
        // line without keys.
        uint32_t relation = v.null1 || !occ ? 0 : bd_occ_relation(&occ);
        const char *name = relation ? sc_str(relation, COMP::nom) : "";
        if (i == 0) stream_printf(&s, "parent: %0$n", name);
        // The heading for the children is printed once, with the relation of the first selected
        // row.
        if (i == 1) stream_printf(&s, " enfants: %0$n", name);
        dump_value(&s, v, relation);
        stream_printf(&s, "$n");
      }
    });
    s.cls->close(&s, stream_out_none());
    if (written) err_raise(written);
  });
  tab_destroy(table);
  if (code) err_raise(code);
}
