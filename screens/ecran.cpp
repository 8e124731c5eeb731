// Screen instances: addressing their blocks, destroying them, closing
// their pages, and the refresh after every commit, undo and redo.
#include "screens/ecran.h"

#include "base/tab.h"
#include "db/schema_access.h"
#include "db/schema_col.h"
#include "framework/fw_shell.h"
#include "platform/user.h"
#include "screens/ecran_internal.h"
#include "screens/ecran_tables.h"

using namespace schema_col;

ecran_group_block *ecran_group(ecran_instance *inst, uint32_t group) {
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

void ecran_close_pages(ecran_instance *inst) {
  for (uint32_t page : sc_list(inst->ecran, ECRAN::ppmpage)) {
    ecran_page_block *b = ecran_page(inst, page);
    if ((b->flags & ECRAN_PAGE_OPEN) && IsWindow(HWND(b->dialog))) fw_close_window(HWND(b->dialog));
  }
}

void ecran_destroy(ecran_instance *inst) {
  tab_remove_value(ecran_open_table, &inst->own);
  for (uint32_t page : sc_list(inst->ecran, ECRAN::ppmpage)) {
    ecran_page_block *b = ecran_page(inst, page);
    if (b->title && sc16(page, PAGE::no_titre)) mm_free(b->title, 1);
    b->title = 0;
  }
  for (uint32_t group : sc_list(inst->ecran, ECRAN::ppmtable)) {
    for (uint32_t field : sc_list(group, TABLE::ppmelement)) {
      const fld_class *c = fld_class_of_field(field);
      if (c->release) c->release(inst, ecran_param_record(field), ecran_private(inst, field));
      ecran_value_area *a = ecran_value(inst, field);
      if (a->field != field) continue;  // the shared spare area
      if (a->chosen) tab_destroy(a->chosen);
      a->chosen = 0;
      if (a->type && sc16(a->type, TYPE::is_handle)) {
        if (!a->current.null1) bd_value_data_release(&a->current);
        if (!a->saved.null1) bd_value_data_release(&a->saved);
      }
      a->current.null1 = a->saved.null1 = 1;
    }
    ecran_group_block *g = ecran_group(inst, group);
    if (g->count > 1 && g->table) tab_destroy(g->table);
    g->table = 0;
    g->count = 0;
  }
}

void ecran_release_or_mark(mm_handle h) {
  auto *inst = static_cast<ecran_instance *>(*mm_lock(h, 1));
  if (mm_lock_count(h) == 2) {
    ecran_destroy(inst);
    mm_unlock(h, 1);
    mm_unlock(h, 1);
    mm_free(h, 1);
    return;
  }
  inst->dead = 1;
  mm_unlock(h, 1);
  mm_unlock(h, 1);
}

void ecran_after_commit() { ecran_call_previous_notify(); }
