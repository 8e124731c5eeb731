// Drawing window services.
#include "presentation/diag_services.h"

#include <cstring>
#include <vector>

#include "base/env.h"
#include "base/gfx_dc.h"
#include "base/tab.h"
#include "db/bd_watch.h"
#include "db/modfile.h"
#include "db/schema_access.h"
#include "framework/fw_menu.h"
#include "framework/fw_record.h"
#include "framework/fw_registry.h"
#include "framework/fw_shell.h"
#include "platform/user.h"
#include "presentation/diag_click.h"
#include "presentation/diag_context.h"
#include "presentation/diag_query.h"

using namespace schema_col;

namespace {

uint32_t attr(int i) { return diag_schema.attr[i]; }
diag_context *at(mm_handle h) { return static_cast<diag_context *>(mm_deref(h, 0)); }

// Reads one attribute of an occurrence. The default value comes back unread when the schema has no
// such attribute or when the occurrence is NULL or has no handle, so callers can chain reads
// without testing first.
bd_value rd(const bd_value &occ, int slot) {
  bd_value o = occ, out;
  if (!attr(slot) || o.null1 || !o.h1()) return out;
  bd_call_consulter(&o, attr(slot), &out);
  return out;
}
// NULL counts as false, so an attribute that was not filled in acts like a cleared flag.
int16_t flag_of(const bd_value &v) { return v.null1 ? 0 : int16_t(bd_rd16(v.data1, 0) != 0); }


uint32_t relation_of(const bd_value &occ) {
  mm_handle h = occ.h1();
  return h && !occ.null1 ? bd_occ_relation(&h) : 0;
}

}  // namespace

// ---- A model's unit and window ------------------------------------------------------

void diag_model_unit(const bd_value *root, int32_t *out) {
  // A NULL unit leaves the caller's variable untouched, so it must hold a usable default before
  // the call.
  bd_value v = rd(*root, DIAG_A_ROOT_UNITE_MESURE);
  if (!v.null1) *out = int32_t(bd_rd16(v.data1, 0));
}

HWND diag_find_model_window(const bd_value *root) {
  if (!fw_registry) return 0;
  int32_t n = tab_count(fw_registry);
  std::vector<HWND> windows;
  windows.resize(static_cast<size_t>(n));
  if (n) tab_read(fw_registry, 0, windows.data(), n);
  for (HWND w : windows) {
    // Starting from -1 keeps a window whose kind is not filled in from passing as a document.
    int16_t kind = -1;
    fw_get_kind(w, &kind);
    if (kind != FW_KIND_DOCUMENT) continue;
    mm_handle h = diag_context_of_window(w);
    if (h && bd_value_compare(&at(h)->root, root) == 0) return w;
  }
  return 0;
}

// ---- Hide and Show All --------------------------------------------------------------

void diag_hide_selection(const bd_value *diagram) {
  bd_value d = *diagram, rep, role;
  qp_cursor_guard c(qp_open(diag_query(DIAG_Q_SELECTED_ROLES), &d, &rep, &role));
  while (c.next()) {
    uint32_t rel = relation_of(role);
    diag_action_ref a{DIAG_ACT_MAY_HIDE, rep};
    // A representation whose role has no relation, or whose method refuses, is skipped and stays
    // both visible and selected.
    if (!rel || !diag_call_method(rel, &role, reinterpret_cast<diag_action *>(&a))) continue;
    bd_write_attrs(qp_arg(&rep), {{qp_rec(attr(DIAG_A_REP_EST_SELECT)), qp_arg(&bd_std_values.bool_false)},
                                 {qp_rec(attr(DIAG_A_REP_EST_CACHE)), qp_arg(&bd_std_values.bool_true)}});
  }
  c.close();
}

namespace {

qp_handle g_show_hidden = 0;

}  // namespace

void diag_show_all(const bd_value *diagram) {
  // The program is compiled before the transaction begins and kept for later calls. It joins the
  // diagram to its representations, keeps those whose hidden flag is TRUE, then clears that flag
  // and selects them.
  if (qp_stale(g_show_hidden)) {
    qp_begin(&g_show_hidden);
    qp_op(bd_join, bd_arg(0), qp_rec(attr(DIAG_A_LES_REP_GRAPHIQUE)), bd_tmp(0));
    qp_op(bd_consulter, bd_tmp(0), qp_rec(attr(DIAG_A_REP_EST_CACHE)), bd_tmp(1));
    qp_op(bd_eq, bd_tmp(1), qp_arg(&bd_std_values.bool_true));
    qp_op(bd_modifier, bd_tmp(0), qp_rec(attr(DIAG_A_REP_EST_CACHE)), qp_arg(&bd_std_values.bool_false));
    qp_op(bd_modifier, bd_tmp(0), qp_rec(attr(DIAG_A_REP_EST_SELECT)), qp_arg(&bd_std_values.bool_true));
    qp_end();
  }
  bd_value d = *diagram, f = bd_std_values.bool_false;
  bd_tx_begin();
  // Deselecting must come first: run after the other program, it would also deselect the
  // representations that had just been shown.
  qp_open(diag_query(DIAG_Q_SELECT_ALL), &d, &f);
  qp_open(g_show_hidden, &d);
  bd_tx_end();
}

// ---- Contexts of a load -------------------------------------------------------------

int32_t diag_context_mark() { return diag_contexts ? tab_count(diag_contexts) : 0; }

// The mark is a position in the table, so contexts are taken from the end backwards: with a mark
// of 3 and five contexts, indexes 4 and 3 go and 0 to 2 stay. A negative mark removes them all.
// The list is a copy, so removing entries does not disturb the walk.
void diag_context_rollback(int32_t mark) {
  std::vector<mm_handle> all = diag_context_list();
  for (size_t i = all.size(); i-- > size_t(mark < 0 ? 0 : mark);) {
    mm_handle h = all[i];
    // The model is forgotten: its window closes without writing its place.
    err_protect([&] { diag_context_close_window(h, 1); });
    tab_remove_value(diag_contexts, &h);
    while (mm_lock_count(h)) mm_unlock(h, 1);
    // The destructor is called by hand because the context lives in a memory block that mm_free
    // releases as raw storage. It must run while the handle can still be dereferenced.
    at(h)->~diag_context();
    mm_free(h, 0);
  }
}

void diag_load_errors_reset() { modfile_rejected_db_reset(); }

namespace {

qp_handle g_shown = 0;

}  // namespace

int32_t diag_shown_diagrams() {
  if (qp_stale(g_shown)) {
    qp_begin(&g_shown);
    qp_op(bd_table, qp_rec(diag_schema.entity[DIAG_E_DIAGRAMME]), bd_tmp(0));
    qp_op(bd_consulter, bd_tmp(0), qp_rec(attr(DIAG_A_EST_MONTRE)), bd_tmp(1));
    qp_op(bd_eq, bd_tmp(1), qp_arg(&bd_std_values.bool_true));
    qp_end();
  }
  return int32_t(qp_count_rows(g_shown));
}

int16_t diag_context_if_visible(const bd_watch_event *event, mm_handle *ctx) {
  *ctx = 0;
  // A copy is passed because diag_context_of clears the deletion flag in the value it is given,
  // and the watcher's event must keep its own.
  bd_value occ = event->walk->occurrence;
  mm_handle h = diag_context_of(&occ);
  if (!h) return 1;
  bd_value diagram = at(h)->diagram;
  // A diagram still waiting for its layout counts even when its shown flag is not set. On this
  // path the lock passes to the caller; otherwise it is given back below.
  if (flag_of(rd(diagram, DIAG_A_EST_MONTRE)) || at(h)->layout_pending) {
    *ctx = h;
    return 0;
  }
  diag_context_unlock(h);
  return 1;
}

// ---- Moving the selection -----------------------------------------------------------

void diag_translate_rep(bd_value *role, diag_action_translate *rec) {
  uint32_t rel = relation_of(*role);
  if (!rel || !rec->rect_value || rec->rect_value->null1) return;
  geo_rect r = diag_rect_of(rec->rect_value);
  geo_rect *given = rec->rect;
  // The method works on the local rectangle through the record, and whatever it leaves there and
  // in dx and dy is what gets applied. The caller's pointer is put back straight afterwards, even
  // on a refusal, so the record does not keep the address of a local.
  rec->rect = &r;
  int16_t accepted = diag_call_method(rel, role, reinterpret_cast<diag_action *>(rec));
  rec->rect = given;
  if (!accepted) return;
  // A rectangle spanning 10 to 40 across with dx 5 ends at 15 to 45. The result goes to the row
  // value, to the caller's rectangle if there is one, and to the data base.
  geo_rect_offset(&r, rec->dx, rec->dy);
  bd_value v = *rec->rect_value;
  std::memcpy(v.data1, &r, sizeof r);
  *rec->rect_value = v;
  if (given) *given = r;
  bd_value rep = *rec->rep;
  bd_call_modifier(&rep, attr(DIAG_A_REP_SURF), &v);
}

void diag_move_selection(mm_handle ctx, diag_action_translate *rec, qp_cmp_fn test, void *param) {
  bd_value diagram = at(ctx)->diagram;
  bd_value fn = diag_fn_value(test), pv = diag_ptr_value(param);
  // The cursor fills the record's own buffers, so each step leaves the record describing the
  // current row, ready for diag_translate_rep.
  qp_cursor_guard c(qp_open(diag_query(DIAG_Q_MOVE), &diagram, rec->rep, rec->role, rec->rect_value, &fn, &pv));
  while (c.next()) {
    rec->ctx = at(ctx);
    diag_translate_rep(rec->role, rec);
  }
  c.close();
}

// ---- The edit and open tools ---------------------------------------------------------

namespace {

int16_t act_at(mm_handle ctx, const geo_point *point, int16_t code) {
  bd_value rep, role;
  if (!diag_hit_test(ctx, point, &rep, &role)) {
    env_beep();
    return 0;
  }
  // The method receives the point in both window and desktop coordinates; the conversion works on
  // a copy because it changes its argument.
  geo_point desk = *point;
  gfx_point_to_desktop(int32_t(at(ctx)->dc), &desk);
  diag_action_point a{code, at(ctx)->window, point->x, point->y, desk.x, desk.y, at(ctx)};
  uint32_t rel = diag_role_relation(&role);
  return rel ? diag_call_method(rel, &role, reinterpret_cast<diag_action *>(&a)) : 0;
}

}  // namespace

int16_t diag_edit_at(mm_handle ctx, const geo_point *point, int16_t) { return act_at(ctx, point, DIAG_ACT_EDIT); }
int16_t diag_open_at(mm_handle ctx, const geo_point *point, int16_t) {
  return act_at(ctx, point, DIAG_ACT_OPEN_SCREEN);
}

// ---- The printer layout context -----------------------------------------------------

int16_t diag_printer_layout_active = 0;

int32_t diag_printer_layout_dc(mm_handle ctx) {
  bd_value root = at(ctx)->root;
  // A context that already has a layout context is refused, since a second swap would overwrite
  // the saved window context and lose it.
  if (!flag_of(rd(root, DIAG_A_ROOT_S_CADRE_IMP)) || at(ctx)->layout_dc) return 0;
  bd_value diagram = at(ctx)->diagram, format;
  bd_value a = qp_rec_value(attr(DIAG_A_FORMAT_IMP));
  qp_run_once(qp_std_read, &diagram, &a, &format);
  int32_t printer = format.null1 ? 0 : int32_t(format.h1());
  int32_t dc = 0;
  err_code code = err_protect([&] { gfx_dc_open(&dc, GFX_KIND_PRINTER_INFO, uintptr_t(printer)); });
  if (code) {
    // Codes 0x0B00 to 0x0BFF are graphics errors and mean only that there is no printer to measure
    // with, so the window's context stays in use. Another code, such as 0x0C00, is raised again.
    if (code >= 0x0B00 && code <= 0x0BFF) return 0;
    err_raise(code);
  }
  // The swap is made only after the open has succeeded, so a failure leaves the context as it was.
  diag_context *c = at(ctx);
  c->layout_dc = c->dc;
  c->dc = uint32_t(dc);
  diag_printer_layout_active = 1;
  return dc;
}

void diag_printer_layout_restore(mm_handle ctx) {
  diag_context *c = at(ctx);
  // A non-zero layout context marks a swap in progress, which makes a repeated call harmless.
  if (!c->layout_dc) return;
  int32_t dc = int32_t(c->dc);
  c->dc = c->layout_dc;
  c->layout_dc = 0;
  if (dc) gfx_dc_close(&dc);
}

namespace {

int16_t g_list_first_count = -1;  // the menu's items before the first build
int16_t g_list_start = 0;         // the separator's id
int16_t g_list_count = 0;         // windows counted at the last build

}  // namespace

namespace {

bd_event_fn g_prev_checks = nullptr, g_prev_rollback = nullptr;

// Every context of the current instance's model measures through its
// window again.
void restore_all() {
  // Transactions that did not measure through the printer leave here without walking the contexts.
  if (!diag_printer_layout_active) return;
  uint32_t model = bd_db_current();
  for (mm_handle h : diag_context_list())
    if (at(h)->model == model) diag_printer_layout_restore(h);
  diag_printer_layout_active = 0;
}

void on_commit_checks() {
  // The contexts are put back before the earlier handler is called, so that handler already finds
  // the window's drawing context.
  restore_all();
  if (g_prev_checks) g_prev_checks();
}

// A transaction that rolls back puts the window contexts back too: else
// the window would measure and paint through the printer information
// context until some later commit.
void on_rollback() {
  restore_all();
  if (g_prev_rollback) g_prev_rollback();
}

}  // namespace

void diag_services_install() {
  bd_hook_install_as(BD_HOOK_COMMIT_CHECKS, on_commit_checks, &g_prev_checks);
  bd_hook_install_as(BD_HOOK_ROLLBACK, on_rollback, &g_prev_rollback);
}

void diag_services_remove() {
  bd_hook_remove_as(BD_HOOK_COMMIT_CHECKS, on_commit_checks);
  bd_hook_remove_as(BD_HOOK_ROLLBACK, on_rollback);
  g_prev_checks = g_prev_rollback = nullptr;
  // Back to the state before a first build, so the next build measures the menu afresh instead of
  // using old counts and ids.
  g_list_first_count = -1;
  g_list_start = g_list_count = 0;
  for (qp_handle *h : {&g_shown, &g_show_hidden}) {
    if (!qp_stale(*h)) qp_free(*h);
    *h = 0;
  }
}

// ---- The Window menu's list ---------------------------------------------------------


void diag_window_list_build(HMENU *menu) {
  // The first build records how many items the menu owns and takes the id after the last one for
  // the separator: with a last id of 40, the separator is 41 and windows start at 42.
  if (g_list_first_count < 0) {
    g_list_first_count = menu_get_count(menu);
    int16_t last = g_list_first_count ? menu_get_item_id(menu, int16_t(g_list_first_count - 1)) : 0;
    g_list_start = int16_t(last + 1);
  } else {
    // Walking backwards keeps the remaining positions valid while items are deleted.
    for (int16_t i = menu_get_count(menu); i-- > g_list_first_count;) {
      int16_t id = menu_get_item_id(menu, i);
      if (id >= g_list_start) menu_delete_item(menu, id);
    }
  }
  menu_insert_item(menu, -1, g_list_start, 2, 0, nullptr, nullptr, 0);
  std::vector<HWND> windows;
  if (fw_registry) {
    int32_t n = tab_count(fw_registry);
    windows.resize(size_t(n));
    if (n) tab_read(fw_registry, 0, windows.data(), n);
  }
  int16_t count = 0;
  for (HWND w : windows) {
    // Skipped windows are counted too, so ids can have gaps. With start 41 and a desktop followed
    // by two documents, the documents get 43 and 44 and the count is 3.
    ++count;
    int16_t kind = -1;
    fw_get_kind(w, &kind);
    if (kind == FW_KIND_DESKTOP || kind == FW_KIND_PALETTE) continue;
    char title[241] = {};
    GetWindowText(w, title, sizeof title);
    int16_t id = int16_t(g_list_start + count);
    menu_insert_item(menu, -1, id, 1, 0, title, nullptr, int32_t(uintptr_t(w)));
  }
  g_list_count = count;
}

int16_t diag_window_list_command(HMENU *menu, int16_t id) {
  if (g_list_first_count < 0 || id <= g_list_start || id > g_list_start + g_list_count) return 0;
  HMENU owner = 0;
  // The range test above lets gap ids through, such as 42 in a list that begins with the desktop;
  // looking the item up rejects them.
  if (!menu_find_item(menu, id, &owner)) return 0;
  HWND w = HWND(uintptr_t(menu_get_item_data(menu, id)));
  // The window may have been closed since the list was built, so its stored handle is tested
  // before use.
  if (!w || !IsWindow(w)) return 0;
  fw_activate(0, w);
  return 1;
}
