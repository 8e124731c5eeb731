// Related list fields (fld_list.h): the list (type 18), column (type 3)
// and filter (type 39) classes' operations, the standard row provider,
// filling and showing the list boxes, the selection, row drawing and the
// double click that opens a row's screen, and the list's part of the
// refresh after a commit.
#include "screens/fld_list.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "base/env.h"
#include "base/gfx_draw.h"
#include "base/tab.h"
#include "db/schema_access.h"
#include "db/schema_col.h"
#include "db/schema_lookup.h"
#include "framework/fw_item.h"
#include "framework/fw_list.h"
#include "framework/fw_registry.h"
#include "platform/user.h"
#include "screens/ecran_cache.h"
#include "screens/ecran_internal.h"
#include "screens/ecran_page.h"
#include "screens/ecran_tables.h"
#include "screens/fld_classes.h"
#include "screens/fld_sub.h"

using namespace schema_col;

namespace {

// The private data and the value area hang on the ELEMENT field, not on the LISTE record, so
// fld_list_of and fld_list_area go through this step. The field's pmtable is the group whose
// selection the boxes show.
uint32_t list_field(uint32_t liste) { return sc32(liste, LISTE::pmelement); }
uint32_t list_group(uint32_t liste) { return sc32(list_field(liste), ELEMENT::pmtable); }

bool refreshing(const ecran_instance *inst) { return (inst->flags & ECRAN_INST_REFRESHING) != 0; }

// The flag is set at the first bind and cleared by release. Before that bind, p->provider has not
// been set by prepare and no subscription exists, so the change, load and refresh functions test
// this first and leave an unfilled list alone.
bool filled(ecran_instance *inst, uint32_t liste) {
  return (fld_list_area(inst, liste)->flags & ECRAN_VALUE_LIST_FILLED) != 0;
}

// A list box of the list whose page dialog is open (0 otherwise).
HWND box_dialog(ecran_instance *inst, uint32_t item) {
  ecran_page_block *b = ecran_page(inst, sc32(item, ITEM::pmpage));
  if (!(b->flags & ECRAN_PAGE_OPEN) || !IsWindow(HWND(b->dialog))) return 0;
  return HWND(b->dialog);
}

int16_t box_id(uint32_t item) { return static_cast<int16_t>(sc16(item, ITEM::no_item)); }

// Out-of-range rows give handle 0, including the -1 that callers use for "no row". The bound is
// p->count, so count and rows have to be changed together, as fld_list_fill does.
mm_handle row_at(const fld_list_private *p, int32_t row) {
  if (row < 0 || row >= p->count || !p->rows) return 0;
  mm_handle h = 0;
  tab_read(p->rows, row, &h, 1);
  return h;
}

// The direction of a list's link attribute (with a source group), else 0.
uint32_t link_direction(uint32_t liste) {
  // 0 has three causes: no source group, a field without attribute, or an attribute without a
  // direction. The last is a choice, which source_argument resolves through the role group
  // instead.
  if (!sc32(liste, LISTE::pmtable_src)) return 0;
  uint32_t attr = sc32(list_field(liste), ELEMENT::pmattr);
  return attr ? sc32(attr, ATTR::pmdir) : 0;
}

// The row program's argument 1 by the list's source kind.
uint32_t source_argument(uint32_t liste) {
  uint32_t sort = sc32(liste, LISTE::pmcoll_tri);
  bool source = sc32(liste, LISTE::pmtable_src) != 0;
  // The kind adds 2 for a source group and 1 for a sort key that is an index. With a source and a
  // non-index key it is 2, and the link attribute is returned; kinds 1 and 3 both return the key,
  // so the index itself supplies the order.
  int kind = (source ? 2 : 0) + (sort && sc16(sort, COLL::index) ? 1 : 0);
  switch (kind) {
    case 0: return sc32(list_group(liste), TABLE::pmcomp);
    case 2: {
      uint32_t dir = link_direction(liste);
      uint32_t opposite = dir ? sc32(dir, DIR::pmdir_dest) : 0;
      // The rows are reached from the source occurrence, so the attribute of the opposite
      // direction is needed, not the link attribute that the rows carry.
      if (opposite) return sc32(opposite, DIR::pmattr);
      // A choice: the source concept's direction of the choice's role
      // group (depot.les_flux_bout1 for flux.le_choix_bout1 from a store).
      uint32_t attr = sc32(list_field(liste), ELEMENT::pmattr);
      uint32_t role = attr ? sc32(attr, ATTR::pmcoll_dir_role) : 0;
      uint32_t from = sc32(sc32(liste, LISTE::pmtable_src), TABLE::pmcomp);
      if (role)
        for (uint32_t d : sc_list(role, COLL_DIR::ppmdir))
          if (sc32(d, DIR::pmcomp_orig) == from) return sc32(d, DIR::pmattr);
      return 0;
    }
    default: return sort;
  }
}

// Runs at the first bind of a list in an instance. The sort key is settled first, because
// fld_compile_rows, fld_sub_watch_list and source_argument depend on pmcoll_tri; choosing it later
// would leave them working from different keys.
void prepare(ecran_instance *inst, uint32_t liste) {
  uint32_t number = ecran_record_number(liste, T_LISTE);
  // The key is chosen and written into the LISTE record only while the set has no row program for
  // this list. Other instances then find the program in the cache and use the key already stored.
  if (!fld_cache_has(ECRAN_SP_ROWS, number)) {
    uint32_t dir = link_direction(liste);
    uint32_t sort = sc32(liste, LISTE::pmcoll_tri);
    // A sort key of another direction than the list's link is dropped for
    // the set's lifetime; without one the link's order key, or the
    // concept's identifying key, orders the rows.
    if (sort && sc32(sort, COLL::pmdir_tri) != dir) sc_put32(liste, LISTE::pmcoll_tri, sort = 0);
    if (!sort) {
      if (dir) {
        for (uint32_t c : sc_list(dir, DIR::ppmcoll_tri))
          if (sc16(c, COLL::type) == 1 && sc16(c, COLL::ordre) == 2) {
            sort = c;
            break;
          }
      } else if (!sc32(liste, LISTE::pmtable_src)) {
        // Only a list without a source falls back to the identifying key. A choice list has a
        // source but no direction, so without a key of its own it keeps 0 and its rows stay in the
        // order the program returns them.
        sort = schema_relation_ident_key(sc32(list_group(liste), TABLE::pmcomp));
      }
      sc_put32(liste, LISTE::pmcoll_tri, sort);
    }
    fld_compile_rows(liste);
    fld_compile_columns(liste);
  }
  if (!fld_sub_has(FLD_SUB_LISTS, number)) {
    // The list's slot has to be defined before its path slots. fld_sub_set resets the whole slot,
    // so in the other order it would lose its children and the subscriber vector they share with
    // it. Later instances find the slot and only add their record.
    fld_sub_watch_list(liste);
    fld_sub_watch_list_paths(liste);
  }
  fld_sub_record r;
  r.instance = inst->own;
  r.record = liste;
  // List subscribers carry no occurrence. Their callbacks compare a notification with the rows and
  // with the current source value in the instance, so this record needs no update when the source
  // changes.
  r.occurrence = bd_value_null(bd_domain(VAL_CONN_1));
  fld_sub_add(FLD_SUB_LISTS, number, r);
  fld_list_private *p = fld_list_of(inst, liste);
  p->liste = liste;
  p->source = source_argument(liste);
  p->count = 0;
  p->rows = 0;
  p->handled_item = 0;
  // A provider registered for the field replaces the standard one. fld_list_fill calls p->provider
  // without testing it, so it has to be set here before the first fill.
  auto provider = reinterpret_cast<fld_list_provider>(ecran_list_provider(list_field(liste)));
  p->provider = provider ? provider : fld_list_standard_provider;
}

// Selects in one box the rows of the group's selection; with drop, an
// occurrence that is no row leaves the selection and the group is marked.
// Returns the last selected row (-1 none).
int32_t select_rows(ecran_instance *inst, uint32_t liste, HWND d, int16_t id, bool drop) {
  fld_list_private *p = fld_list_of(inst, liste);
  ecran_group_block *g = ecran_group(inst, list_group(liste));
  int32_t shown = -1;
  // Returns true only when it has nulled the value, which tells the table loop to write its copy
  // back. A single selection is passed by reference from the group block, so its change needs no
  // write.
  auto one = [&](bd_value &v) -> bool {
    if (v.null1) return false;
    int32_t row = fld_list_row_of(p, v.h1());
    if (row >= 0) {
      lst_select(d, id, row, 1);
      shown = row;
      return false;
    }
    if (!drop) return false;
    // The entry becomes NULL but stays in place, so the group's count still includes it.
    // ECRAN_GROUP_DELETED_SEEN records that the selection holds something that is no longer a row.
    v.null1 = 1;
    g->flags |= ECRAN_GROUP_DELETED_SEEN;
    return true;
  };
  // A selection of one lives in g->one and larger ones in g->table. Each entry costs a linear
  // search in fld_list_row_of, so the work grows with selected entries times rows.
  if (g->count == 1) {
    one(g->one);
  } else if (g->count > 1) {
    int32_t n = tab_count(g->table);
    for (int32_t k = 0; k < n; ++k) {
      bd_value v;
      tab_read(g->table, k, &v, 1);
      if (one(v)) tab_write(g->table, k, &v, 1);
    }
  }
  return shown;
}

// Brings the shown row into view when it lies outside [top, top + page).
void make_visible(HWND d, int16_t id, int32_t shown, int32_t top, int32_t page, int32_t count) {
  if (shown < 0 || (shown >= top && shown < top + page)) return;
  // One row of context is left above the shown row, and the result is capped so that the last page
  // stays full. With 100 rows and a page of 10, row 50 gives top 49, while row 99 gives 98, cut to
  // 90.
  int32_t t = shown == 0 ? 0 : shown - 1;
  t = std::min(t, std::max(0, count - page));
  lst_set_top(d, id, t);
}

// Step 2 of a fill for one box: its count and first visible row.
int32_t show_count(HWND d, int16_t id, int32_t old, int32_t now, int32_t *page) {
  int32_t top = 0;
  lst_get_page_rows(d, id, page);
  // An equal count does not mean equal rows, so the rows are redrawn, but the count is not set
  // again and the user keeps the scroll position.
  if (now == old) {
    lst_redraw_range(d, id, 0, now);
    lst_get_top(d, id, &top);
    return top;
  }
  // The old position is kept only if the box had rows and the new ones exceed a page. Going from
  // 50 rows to 30 with a page of 10 and top 40 gives min(40, 20) = 20; a first fill or a list that
  // fits starts at row 0.
  if (old != 0 && *page < now) {
    lst_get_top(d, id, &top);
    top = std::min(top, now - *page);
  }
  lst_set_count(d, id, now);
  if (now) lst_set_top(d, id, top);
  return top;
}

// The list box's bind: the rows shown, the dialog's context kept.
void list_bind(ecran_instance *inst, uint32_t liste, uint32_t item) {
  HWND d = box_dialog(inst, item);
  // box_dialog answers only for a page flagged open. A bind also accepts a page that already has
  // its dialog but not that flag, so the handle is read directly from the page block.
  if (!d) d = HWND(ecran_page(inst, sc32(item, ITEM::pmpage))->dialog);
  if (!d || !IsWindow(d)) return;
  int16_t id = box_id(item);
  // A further box of a filled list shows the rows already read, with no new query. It passes drop
  // as false: binding a box must not change the group's selection.
  if (filled(inst, liste)) {
    fld_list_private *p = fld_list_of(inst, liste);
    int32_t old = 0, page = 0;
    lst_get_count(d, id, &old);
    int32_t top = show_count(d, id, old, p->count, &page);
    lst_select(d, id, -1, 0);
    if (p->count) make_visible(d, id, select_rows(inst, liste, d, id, false), top, page, p->count);
  } else {
    prepare(inst, liste);
    inst = static_cast<ecran_instance *>(mm_deref(inst->own, 0));
    // The flag is set before the rows are read. If the fill raises an error, list_release still
    // finds the list filled and removes the subscription that prepare added.
    fld_list_area(inst, liste)->flags |= ECRAN_VALUE_LIST_FILLED;
    fld_list_fill(inst, liste, fld_list_of(inst, liste), fld_list_area(inst, liste));
  }
  inst = static_cast<ecran_instance *>(mm_deref(inst->own, 0));
  int32_t dc = 0;
  fw_get_context(d, &dc);
  // The drawing context is kept on the item so that draw_row need not ask for it for each row.
  ecran_item(inst, item)->dc = dc;
}

void list_init(ecran_instance *inst, uint32_t liste, void *) {
  fld_list_area(inst, liste)->flags &= static_cast<uint8_t>(~ECRAN_VALUE_LIST_FILLED);
  fld_list_private *p = fld_list_of(inst, liste);
  p->liste = liste;
  p->count = 0;
  p->rows = 0;
  p->flags = 0;
  // -1 marks an empty range; 0 would be a valid first row. fld_list_widen and
  // fld_list_refresh_group both test the sign.
  p->first_changed = -1;
  p->last_changed = 0;
}

void list_release(ecran_instance *inst, uint32_t liste, void *) {
  // An unfilled list has no subscription and no row table, so there is nothing to undo. Clearing
  // the flag at the end makes a later bind go through prepare again.
  if (!filled(inst, liste)) return;
  fld_sub_remove(FLD_SUB_LISTS, ecran_record_number(liste, T_LISTE), inst->own);
  fld_list_private *p = fld_list_of(inst, liste);
  if (p->rows) tab_destroy(p->rows);
  p->rows = 0;
  p->count = 0;
  fld_list_area(inst, liste)->flags &= static_cast<uint8_t>(~ECRAN_VALUE_LIST_FILLED);
}

void list_changed(ecran_instance *inst, uint32_t liste, void *, ecran_value_area *area) {
  if (!filled(inst, liste)) return;
  // While a commit is being refreshed, the list is only marked. Several changes then cost one read
  // in fld_list_refresh_group instead of a fill for each of them.
  if (refreshing(inst)) fld_list_mark_stale(fld_list_of(inst, liste));
  else fld_list_fill(inst, liste, fld_list_of(inst, liste), area);
}

// The list's group was loaded: every box but the one being handled shows
// the group's selection.
void list_load(ecran_instance *inst, uint32_t field, ecran_value_area *, bd_value *) {
  uint32_t liste = ecran_param_record(field);
  if (!filled(inst, liste)) return;
  for (uint32_t item : sc_list(liste, LISTE::ppmitem)) {
    // The box the user has just clicked already shows the new selection. Without this test it
    // would be cleared and selected again while its own message is being handled.
    if (item == fld_list_of(inst, liste)->handled_item) continue;
    HWND d = box_dialog(inst, item);
    if (!d) continue;
    int16_t id = box_id(item);
    fld_list_private *p = fld_list_of(inst, liste);
    int32_t top = 0, page = 0;
    if (p->count) lst_get_top(d, id, &top);
    lst_get_page_rows(d, id, &page);
    lst_select(d, id, -1, 0);
    make_visible(d, id, select_rows(inst, liste, d, id, false), top, page, p->count);
  }
}

void column_bind(ecran_instance *inst, uint32_t, uint32_t item) {
  HWND d = HWND(ecran_page(inst, sc32(item, ITEM::pmpage))->dialog);
  if (!d || !IsWindow(d)) return;
  geo_rect r{};
  dlg_get_item_rect(d, box_id(item), &r);
  ecran_item_block *ib = ecran_item(inst, item);
  // draw_row takes the horizontal limits of the column's cells from these two fields, so cells
  // line up under the header control.
  ib->left = r.x_min;
  ib->right = r.x_max;
}

void filter_changed(ecran_instance *inst, uint32_t filter, void *, ecran_value_area *) {
  uint32_t liste = sc32(filter, SEL_LISTE::pmliste);
  if (!liste || !filled(inst, liste)) return;
  if (refreshing(inst)) fld_list_mark_stale(fld_list_of(inst, liste));
  else fld_list_fill(inst, liste, fld_list_of(inst, liste), fld_list_area(inst, liste));
}

void source_changed(ecran_instance *inst, uint32_t liste, int16_t notify) {
  uint32_t src = sc32(liste, LISTE::pmtable_src);
  ecran_group_block *s = ecran_group(inst, src);
  // A list can follow only one source occurrence. With none or several selected in the source
  // group the value is NULL, and the standard provider then returns no rows.
  bd_value v = s->count == 1 ? s->one : bd_value_null(bd_domain(VAL_CONN_1));
  ecran_value_area *a = fld_list_area(inst, liste);
  // The value takes the type of the list's own area where it has one; the group's occurrence may
  // carry another domain.
  if (s->count == 1 && !v.null1) v.domain = a->type ? a->type : v.domain;
  ecran_value_set(inst, a, &v, notify);
}

void selected(ecran_instance *inst, uint32_t liste, uint32_t item, fm_message *) {
  HWND d = box_dialog(inst, item);
  if (!d) return;
  int16_t id = box_id(item);
  int32_t n = 0;
  lst_get_selected_count(d, id, &n);
  fld_list_private *p = fld_list_of(inst, liste);
  bd_value one = bd_value_null(bd_domain(VAL_CONN_1));
  mm_handle table = 0;
  // The selection goes on in three forms: a NULL value for none, a single value for one row, and a
  // table of values for more. Only the last creates a table.
  if (n == 1) {
    int32_t row = -1;
    if (lst_next_selected(d, id, -1, &row)) one = bd_value_occ(row_at(p, row));
  } else if (n > 1) {
    tab_create(&table, 0, sizeof(bd_value), 910);
    int32_t row = -1;
    while (lst_next_selected(d, id, row, &row)) {
      bd_value v = bd_value_occ(row_at(fld_list_of(inst, liste), row));
      tab_insert(table, -1, &v, 1);
    }
  }
  uint32_t group = list_group(liste);
  // Set for the length of the selection change so that list_load skips this box. Errors are caught
  // because the mark must be cleared before they go on; a leftover item would keep this box out of
  // later loads.
  fld_list_of(inst, liste)->handled_item = item;
  err_code code = err_protect([&] {
    ecran_set_selection(inst, group, n, &one, table, 1);
    if (n < 2) ecran_focus_first_field(inst, group);
  });
  fld_list_of(static_cast<ecran_instance *>(mm_deref(inst->own, 0)), liste)->handled_item = 0;
  if (code) err_raise(code);
}

// The header of a column on a page, 0 none.
uint32_t header_on(uint32_t column, uint32_t page) {
  for (uint32_t it : sc_list(column, ATTR_LISTE::ppmitem))
    if (sc32(it, ITEM::pmpage) == page) return it;
  return 0;
}

void draw_row(ecran_instance *inst, uint32_t liste, uint32_t item, fm_message *msg) {
  const fm_f_liste_dessine &m = msg->liste_dessine;
  fld_list_private *p = fld_list_of(inst, liste);
  mm_handle h = row_at(p, static_cast<int32_t>(m.elem));
  if (!h) return;
  bd_value row = bd_value_occ(h);
  // A row can outlive its occurrence until the list is filled again, so its state is checked and
  // nothing is drawn when that is 0.
  if (!bd_occ_state(&row)) return;
  int32_t dc = ecran_item(inst, item)->dc;
  if (!dc) fw_get_context(box_dialog(inst, item), &dc);
  uint32_t number = ecran_record_number(liste, T_LISTE);
  if (!fld_cache_has(ECRAN_SP_COLUMNS, number)) fld_compile_columns(liste);
  qp_handle program = fld_cache_get(ECRAN_SP_COLUMNS, number);
  sc_list_view cols = sc_list(liste, LISTE::ppmattr_liste);
  // Argument 0 is the row and argument i + 1 is the value of column i. With three columns the
  // program takes four arguments and the last column is args[3].
  uint32_t count = uint32_t(cols.count) + 1;
  mm_handle block = fld_arg_block_take();
  void *b = *mm_lock(block, 1);
  bd_value *const *args = fld_arg_block_fill(b, &row, count);
  err_code code = err_protect([&] {
    qp_run_once_args(program, args, count);
    uint32_t page = sc32(item, ITEM::pmpage);
    for (uint32_t i = 0; i < cols.count; ++i) {
      uint32_t c = cols[i];
      uint32_t header = header_on(c, page);
      // A page shows just the columns that have a header on it. Values are computed for all
      // columns in one run, so skipping one does not shift the index of the others.
      if (!header) continue;
      ecran_instance *now = static_cast<ecran_instance *>(mm_deref(inst->own, 0));
      const ecran_item_block *hb = ecran_item(now, header);
      geo_rect r{hb->left, m.rect.y_min, hb->right, m.rect.y_max};
      gfx_move_to(dc, r.x_min, m.point.y);
      auto drawer = reinterpret_cast<fld_value_drawer>(sc_proc(c, ATTR_LISTE::pmdraw));
      (drawer ? drawer : fld_draw_value)(dc, sc32(c, ATTR_LISTE::pmelement), args[i + 1], &r);
    }
  });
  // The argument block is unlocked and freed before an error is raised again, so a failing program
  // or drawer does not leave it locked.
  mm_unlock(block, 1);
  mm_free(block, 1);
  if (code) err_raise(code);
}

void open_row(ecran_instance *inst, uint32_t liste, uint32_t item, fm_message *) {
  HWND d = box_dialog(inst, item);
  int32_t n = 0, row = -1;
  if (d) lst_get_selected_count(d, box_id(item), &n);
  uint32_t nav = sc32(liste, LISTE::pmpop_item);
  bd_value target;
  // Needs exactly one selected row, a navigation record and the popup_target service, which
  // fld_list_install does not set. If one is absent, or the service finds no target, the double
  // click ends in a beep.
  if (n == 1 && nav && lst_next_selected(d, box_id(item), -1, &row) && ecran_services.popup_target) {
    bd_value start = bd_value_occ(row_at(fld_list_of(inst, liste), row));
    if (ecran_services.popup_target(inst, nav, &start, &target)) {
      inst->owner = fw_get_parent(HWND(inst->current_dialog));
      uint32_t dst = sc32(nav, POPUP_ITEM::pmtable_dst);
      // The screen opens with the target as the single selected occurrence of its destination
      // group.
      ecran_group_entry e{dst, 1, target, 0};
      mm_handle opened = 0;
      ecran_open(&opened, inst->owner, sc32(dst, TABLE::pmecran), sc32(nav, POPUP_ITEM::pmpage), std::span(&e, 1));
      return;
    }
  }
  env_beep();
}

}  // namespace

// ---- Private data ------------------------------------------------------------------------

fld_list_private *fld_list_of(ecran_instance *inst, uint32_t liste) {
  return static_cast<fld_list_private *>(ecran_private(inst, list_field(liste)));
}

ecran_value_area *fld_list_area(ecran_instance *inst, uint32_t liste) { return ecran_value(inst, list_field(liste)); }

void fld_list_mark_stale(fld_list_private *p) { p->flags |= FLD_LIST_STALE; }

void fld_list_widen(fld_list_private *p, int32_t row) {
  if (p->first_changed < 0) {
    p->first_changed = p->last_changed = row;
  } else {
    p->first_changed = std::min(p->first_changed, row);
    p->last_changed = std::max(p->last_changed, row);
  }
  // Once the range reaches from row 0 to the last row, the list is read again instead of redrawn.
  // In a list of 10, changes in rows 3 and 7 redraw 3 to 7, but rows 0 and 9 alone mark it stale.
  if (p->first_changed == 0 && p->last_changed >= p->count - 1) fld_list_mark_stale(p);
}

int32_t fld_list_row_of(const fld_list_private *p, mm_handle occurrence) {
  if (!p->count || !p->rows || !occurrence) return -1;
  int32_t n = 0;
  auto *rows = static_cast<const mm_handle *>(tab_lock_data(p->rows, &n));
  int32_t found = -1;
  for (int32_t i = 0; i < n; ++i)
    if (rows[i] == occurrence) {
      found = i;
      break;
    }
  mm_unlock(p->rows, 1);
  return found;
}

void fld_list_cell_text(ecran_instance *inst, uint32_t liste, int32_t row, uint32_t column, char *out) {
  // The text is emptied first, so an unknown row or column returns "". No size is passed, so the
  // caller has to provide a buffer long enough for what fld_value_text writes.
  out[0] = 0;
  sc_list_view cols = sc_list(liste, LISTE::ppmattr_liste);
  mm_handle h = row_at(fld_list_of(inst, liste), row);
  if (!h || column >= cols.count) return;
  bd_value start = bd_value_occ(h);
  uint32_t number = ecran_record_number(liste, T_LISTE);
  if (!fld_cache_has(ECRAN_SP_COLUMNS, number)) fld_compile_columns(liste);
  uint32_t count = uint32_t(cols.count) + 1;
  mm_handle block = fld_arg_block_take();
  void *b = *mm_lock(block, 1);
  bd_value *const *args = fld_arg_block_fill(b, &start, count);
  err_code code = err_protect([&] {
    qp_run_once_args(fld_cache_get(ECRAN_SP_COLUMNS, number), args, count);
    fld_value_text(out, sc32(cols[column], ATTR_LISTE::pmelement), args[column + 1]);
  });
  mm_unlock(block, 1);
  mm_free(block, 1);
  if (code) err_raise(code);
}

// ---- Rows -----------------------------------------------------------------------------------

mm_handle fld_list_standard_provider(ecran_instance *inst, uint32_t liste, fld_list_private *priv,
                                     ecran_value_area *area) {
  if (sc32(liste, LISTE::pmtable_src)) {
    if (area->current.null1) return 0;
    bd_value src = area->current;
    if (!bd_occ_state(&src)) return 0;
  }
  uint32_t number = ecran_record_number(liste, T_LISTE);
  if (!fld_cache_has(ECRAN_SP_ROWS, number)) fld_compile_rows(liste);
  qp_handle program = fld_cache_get(ECRAN_SP_ROWS, number);
  // Arguments: the source, the source argument, the row, then the filter
  // fields' values.
  std::vector<bd_value> values;
  // The order has to match the parameters of the compiled row program. Position 2 is the output:
  // each qp_next leaves the found occurrence there, which is why the loop reads values[2].
  values.push_back(area->current);
  values.push_back(qp_rec_value(priv->source));
  values.push_back(bd_value());
  for (uint32_t f : sc_list(liste, LISTE::ppmsel_liste)) {
    // Such filters add no argument. The values that follow are matched by position, so this test
    // has to agree with the parameters fld_compile_rows gives the program.
    if (sc16(f, SEL_LISTE::condition) > 6 || sc16(f, SEL_LISTE::no_valeur)) continue;
    uint32_t field = sc32(f, SEL_LISTE::pmelement);
    values.push_back(ecran_value(inst, field)->current);
  }
  std::vector<bd_value *> args;
  // Addresses are taken only after the last push_back, since a growing vector moves its elements
  // and would leave earlier pointers dangling.
  for (bd_value &v : values) args.push_back(&v);
  mm_handle rows = 0;
  std::vector<mm_handle> found;
  qp_cursor c = nullptr;
  err_code code = err_protect([&] {
    c = qp_open_args(program, args.data(), static_cast<unsigned>(args.size()));
    while (qp_next(c))
      if (!values[2].null1) found.push_back(values[2].h1());
  });
  if (c) qp_close(c);
  if (code) err_raise(code);
  if (found.empty()) return 0;
  uint32_t sort = sc32(liste, LISTE::pmcoll_tri);
  // An index key was already handed to the program by source_argument and orders the rows there.
  // Other keys are applied here, and rows with equal keys keep the program's order.
  if (sort && !sc16(sort, COLL::index)) {
    std::stable_sort(found.begin(), found.end(), [&](mm_handle a, mm_handle b) {
      bd_value x = bd_value_occ(a), y = bd_value_occ(b);
      return bd_occ_keys_compare(&x, &y, sort) < 0;
    });
  }
  tab_create(&rows, 0, sizeof(mm_handle), 4096);
  tab_insert(rows, 0, found.data(), static_cast<int32_t>(found.size()));
  return rows;
}

void fld_list_fill(ecran_instance *inst, uint32_t liste, fld_list_private *priv, ecran_value_area *area) {
  mm_handle own = inst->own;
  // The old count is saved before the provider runs, because show_count needs it to decide between
  // a redraw and a new count for each box.
  int32_t old = priv->count;
  mm_handle table = priv->provider(inst, liste, priv, area);
  inst = static_cast<ecran_instance *>(mm_deref(own, 0));
  priv = fld_list_of(inst, liste);
  int32_t now = table ? tab_count(table) : 0;
  // The old table is destroyed only after the provider has returned, so an error while reading
  // leaves the previous rows and count in place. An empty table is stored as 0, which keeps rows
  // at 0 whenever count is 0.
  if (priv->rows) tab_destroy(priv->rows);
  priv->rows = now ? table : 0;
  if (table && !now) tab_destroy(table);
  priv->count = now;
  ecran_group_block *g = ecran_group(inst, list_group(liste));
  bool dropped = false;
  for (uint32_t item : sc_list(liste, LISTE::ppmitem)) {
    HWND d = box_dialog(inst, item);
    if (!d) continue;
    int16_t id = box_id(item);
    int32_t page = 0;
    int32_t top = show_count(d, id, old, now, &page);
    lst_select(d, id, -1, 0);
    if (now) {
      // Only the first open box removes vanished occurrences from the selection. The selection
      // belongs to the group, so the other boxes just show what is left.
      make_visible(d, id, select_rows(inst, liste, d, id, !dropped), top, page, now);
      dropped = true;
    } else if (g->count) {
      // With no rows left there is nothing to match, so the group is marked without looking at its
      // entries.
      g->flags |= ECRAN_GROUP_DELETED_SEEN;
    }
  }
}

// ---- Refresh --------------------------------------------------------------------------------

void fld_list_refresh_begin(ecran_instance *inst) {
  for (uint32_t group : sc_list(inst->ecran, ECRAN::ppmtable))
    for (uint32_t field : sc_list(group, TABLE::ppmelement)) {
      if (sc_i16(field, ELEMENT::type) != FLD_T_LISTE) continue;
      uint32_t liste = ecran_param_record(field);
      if (!filled(inst, liste)) continue;
      fld_list_private *p = fld_list_of(inst, liste);
      // Marks left from an earlier pass are cleared before the notifications of this refresh
      // arrive; otherwise fld_list_refresh_group would act on old changes.
      p->flags &= static_cast<uint16_t>(~FLD_LIST_STALE);
      p->first_changed = -1;
      p->last_changed = 0;
    }
}

void fld_list_refresh_group(ecran_instance *inst, uint32_t group) {
  mm_handle own = inst->own;
  for (uint32_t field : sc_list(group, TABLE::ppmelement)) {
    if (sc_i16(field, ELEMENT::type) != FLD_T_LISTE) continue;
    inst = static_cast<ecran_instance *>(mm_deref(own, 0));
    uint32_t liste = ecran_param_record(field);
    if (!filled(inst, liste)) continue;
    fld_list_private *p = fld_list_of(inst, liste);
    if (p->flags & FLD_LIST_STALE) {
      // Mark and range are both reset before the fill: reading all the rows again makes the
      // collected range meaningless.
      p->flags &= static_cast<uint16_t>(~FLD_LIST_STALE);
      p->first_changed = -1;
      fld_list_fill(inst, liste, p, fld_list_area(inst, liste));
    } else if (p->first_changed >= 0) {
      for (uint32_t item : sc_list(liste, LISTE::ppmitem))
        if (HWND d = box_dialog(inst, item)) lst_redraw_range(d, box_id(item), p->first_changed, p->last_changed);
      p->first_changed = -1;
    }
  }
}

// ---- Class operations -----------------------------------------------------------------------

namespace fld_list_ops {
// These wrappers make the file-local functions above reachable from the class tables; the work and
// the checks are in the functions they call.
void init(ecran_instance *inst, uint32_t liste, void *priv) { list_init(inst, liste, priv); }
void release(ecran_instance *inst, uint32_t liste, void *priv) { list_release(inst, liste, priv); }
void bind(ecran_instance *inst, uint32_t liste, uint32_t item) { list_bind(inst, liste, item); }
void changed(ecran_instance *inst, uint32_t liste, void *priv, ecran_value_area *a) { list_changed(inst, liste, priv, a); }
void load(ecran_instance *inst, uint32_t field, ecran_value_area *a, bd_value *v) { list_load(inst, field, a, v); }
void column(ecran_instance *inst, uint32_t param, uint32_t item) { column_bind(inst, param, item); }
void filter(ecran_instance *inst, uint32_t f, void *priv, ecran_value_area *a) { filter_changed(inst, f, priv, a); }
}  // namespace fld_list_ops

// The page handler and the instances reach the list code only through these pointers, so this has
// to run before a screen with a list is used.
void fld_list_install() {
  ecran_services.list_source_changed = source_changed;
  ecran_services.list_selected = selected;
  ecran_services.list_draw_row = draw_row;
  ecran_services.list_open_row = open_row;
}
