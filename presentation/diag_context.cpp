// Diagram contexts: building, the window that follows est_montre, closing
// with the window's place written back, dropping, and the diagram watcher.
#include "presentation/diag_context.h"
#include "presentation/diag_browse.h"
#include "presentation/diag_pane.h"
#include "presentation/diag_services.h"

#include <cstring>
#include <new>
#include <vector>

#include "base/tab.h"
#include "db/bd_watch.h"
#include "db/schema_access.h"
#include "db/schema_lookup.h"
#include "framework/fw_place.h"
#include "framework/fw_registry.h"
#include "framework/fw_shell.h"
#include "model/app_error.h"

using namespace schema_col;

namespace {

constexpr int32_t LETTER_W = 21590, LETTER_H = 27940;

uint32_t attr(int i) { return diag_schema.attr[i]; }

bd_value read(const bd_value &occ, uint32_t a) {
  bd_value o = occ, out;
  if (!a || occ.null1) return out;
  bd_call_consulter(&o, a, &out);
  return out;
}

// Two 32-bit parts of a POINT value; a NULL value, or one with a part at or
// below 0 (damaged), gives the default.
void read_pair(const bd_value &occ, uint32_t a, int32_t dx, int32_t dy, int32_t out[2]) {
  bd_value v = read(occ, a);
  int32_t p[2] = {dx, dy};
  if (!v.null1) {
    std::memcpy(p, v.data1, 8);
    if (p[0] <= 0 || p[1] <= 0) p[0] = dx, p[1] = dy;
  }
  out[0] = p[0];
  out[1] = p[1];
}

size_t context_size(const diag_doc_class *doc) {
  return sizeof(diag_context) + size_t(doc->font_count) * sizeof(gfx_font) + doc->context_extra;
}

diag_context *at(mm_handle h) { return static_cast<diag_context *>(mm_deref(h, 0)); }

void write_in_tx(const bd_value &occ, uint32_t a, bd_value v) {
  bd_value o = occ;
  bd_call_modifier(&o, a, &v);
}

uint32_t type_of(uint32_t a) { return sc32(a, ATTR::pmtype); }

}  // namespace

std::vector<mm_handle> diag_context_list() {
  std::vector<mm_handle> out;
  if (!diag_contexts) return out;
  int32_t n = tab_count(diag_contexts);
  out.resize(size_t(n));
  if (n) tab_read(diag_contexts, 0, out.data(), n);
  return out;
}

// ---- The holder ---------------------------------------------------------------------

diag_context_hold::diag_context_hold(mm_handle h) : h_(h), slot_(h ? mm_lock(h, 0) : nullptr) {}

diag_context_hold::~diag_context_hold() {
  if (!h_) return;
  diag_context *c = get();
  bool dropped = c->dropped;
  mm_unlock(h_, 1);
  if (dropped && mm_lock_count(h_) == 0) {
    static_cast<diag_context *>(mm_deref(h_, 0))->~diag_context();
    mm_free(h_, 0);
  }
}

diag_context *diag_context_hold::get() const { return static_cast<diag_context *>(*slot_); }

// ---- Building -----------------------------------------------------------------------

mm_handle diag_context_find(const bd_value *diagram) {
  for (mm_handle h : diag_context_list())
    if (at(h)->diagram.h1() == diagram->h1()) return h;
  return 0;
}

mm_handle create_diagram_context(const bd_value *diagram) {
  diag_doc_class *doc = diag_doc;
  uint32_t model = bd_db_current();
  uint16_t flags = 0;
  for (mm_handle h : diag_context_list())
    if (at(h)->model == model) {
      flags = at(h)->flags;
      break;
    }
  mm_handle h = mm_alloc(1, uint32_t(context_size(doc)));
  std::memset(mm_deref(h, 1), 0, context_size(doc));
  new (mm_deref(h, 1)) diag_context{};
  tab_insert(diag_contexts, -1, &h, 1);
  void **slot = mm_lock(h, 0);
  auto c = [&] { return static_cast<diag_context *>(*slot); };
  c()->doc = doc;
  c()->self = h;
  c()->desktop = doc->desktop;
  c()->model = model;
  c()->flags = flags;
  c()->diagram = *diagram;
  c()->layout_pending = 1;
  c()->primary_tool = c()->secondary_tool = c()->previous_tool = doc->default_tool;
  c()->client[0] = c()->client[1] = 1000;
  // The model's references, read through the diagram's root.
  bd_value root = read(*diagram, attr(DIAG_A_LE_REPRES_ZELMOR));
  c()->root = root;
  bd_value represent = read(root, attr(DIAG_A_ROOT_LE_REPRESENT));
  bd_value project = read(root, attr(DIAG_A_ROOT_LE_PROJET));
  c()->represent = represent;
  c()->project = project;
  int32_t page[2], pages[2], grid[2];
  read_pair(*diagram, attr(DIAG_A_PAGE), LETTER_W, LETTER_H, page);
  read_pair(*diagram, attr(DIAG_A_NB_PAGE), 1, 1, pages);
  read_pair(*diagram, attr(DIAG_A_GRILLE), 1000, 1000, grid);
  diag_context *x = c();
  std::memcpy(x->page, page, sizeof page);
  std::memcpy(x->pages, pages, sizeof pages);
  std::memcpy(x->grid, grid, sizeof grid);
  // The zoom read from the diagram is applied at the window's first layout.
  x->zoom[0] = x->zoom[1] = 1;
  x->fit[0] = x->fit[1] = 1;
  x->texts_shown = 1;
  x->enlarge_disabled = 1;
  x->drawing = {0, -(pages[1] * page[1]), pages[0] * page[0], 0};
  diag_category_table_attach(h);
  err_code code = err_protect([&] { diag_context_update_window(h); });
  if (code) {
    mm_unlock(h, 0);
    err_raise(code);
  }
  return h;
}

mm_handle diag_context_ensure(const bd_value *diagram) {
  mm_handle h = diag_context_find(diagram);
  if (h) return h;
  h = create_diagram_context(diagram);
  mm_unlock(h, 1);
  return h;
}

// ---- The window ---------------------------------------------------------------------

namespace {

// Above the document kind's limit of shown diagrams, the model's least
// recently activated window whose diagram is shown is hidden (the window
// list runs from the most recently activated); the diagram watcher closes
// it.
void hide_beyond_limit(mm_handle h) {
  const uint16_t limit = at(h)->doc->shown_limit;
  const uint32_t model = at(h)->model;
  if (!limit || !fw_registry || !model || bd_db_current() != model || diag_shown_diagrams() <= limit) return;
  int32_t n = tab_count(fw_registry);
  std::vector<HWND> windows(static_cast<size_t>(n));
  if (n) tab_read(fw_registry, 0, windows.data(), n);
  for (int32_t i = n - 1; i >= 0; --i) {
    HWND w = windows[size_t(i)];
    int16_t kind = 0;
    if (!fw_find_record(w) || fw_get_kind(w, &kind) != FW_KIND_DOCUMENT) continue;
    mm_handle other = diag_context_of_window(w);
    if (!other || at(other)->model != model) continue;
    bd_value diagram = at(other)->diagram;
    bd_value shown = read(diagram, attr(DIAG_A_EST_MONTRE));
    if (shown.null1 || bd_rd16(shown.data1, 0) == 0) continue;
    bd_tx_begin();
    write_in_tx(diagram, attr(DIAG_A_EST_MONTRE), bd_value_u16(type_of(attr(DIAG_A_EST_MONTRE)), 0));
    bd_tx_end();
    return;
  }
}

}  // namespace

void diag_context_update_window(mm_handle h) {
  diag_context *c = at(h);
  if (c->window) return;
  bd_value shown = read(c->diagram, attr(DIAG_A_EST_MONTRE));
  bool show = shown.null1 || bd_rd16(shown.data1, 0) != 0;
  if (!c->doc->active || !show) return;
  err_code code = err_protect([&] {
    if (fw_free_window_count() > 0) {
      HWND w = 0;
      fw_create_document(&w, at(h)->desktop, at(h)->doc->window_handler, 4, intptr_t(h));
    } else {
      app_warn_too_many_windows();
      bd_value diagram = at(h)->diagram;
      bd_tx_begin();
      write_in_tx(diagram, attr(DIAG_A_EST_MONTRE), bd_value_u16(type_of(attr(DIAG_A_EST_MONTRE)), 0));
      bd_tx_end();
    }
  });
  if (code) err_raise(code);
  hide_beyond_limit(h);
}

namespace {

void close_window(mm_handle h, int16_t forget_model, bool live) {
  diag_context *c = at(h);
  if (!c->window) return;
  uint32_t instance = bd_db_current();
  if (forget_model) c->model = 0;
  geo_rect r{};
  int16_t state = 0;
  fw_get_rect(c->window, 0, &r, &state);
  HWND w = c->window;
  diag_panes_unbind(h);  // the panes serving it are bound to nothing
  fw_destroy_window(w);
  bd_db_select(instance);
  c = at(h);
  c->dc = 0;
  c->window = 0;
  if (forget_model || !live) return;  // a deleted diagram keeps nothing
  bd_value diagram = c->diagram;
  bd_value pos;
  pos.domain = type_of(attr(DIAG_A_POS));
  pos.null1 = 0;
  std::memcpy(pos.data1, &r, sizeof r);
  bd_tx_begin();
  write_in_tx(diagram, attr(DIAG_A_POS), pos);
  write_in_tx(diagram, attr(DIAG_A_POS_ETAT), bd_value_u16(type_of(attr(DIAG_A_POS_ETAT)), uint16_t(state)));
  bd_tx_end();
}

void drop(const bd_value *diagram, bool live) {
  mm_handle h = diag_context_find(diagram);
  if (!h) return;
  if (at(h)->window) close_window(h, 0, live);
  tab_remove_value(diag_contexts, &h);
  if (mm_lock_count(h)) {
    at(h)->dropped = 1;  // the holder of the last lock frees it
    return;
  }
  at(h)->~diag_context();
  mm_free(h, 0);
}

uint32_t g_watch_commit = 0, g_watch_after = 0;

}  // namespace

void diag_context_close_window(mm_handle h, int16_t forget_model) { close_window(h, forget_model, true); }

void diag_context_drop(const bd_value *diagram) { drop(diagram, true); }

// Installed in the commit phase and after the commit; it acts after the
// commit only (also after undo and redo), so that a commit that fails and
// rolls back leaves no context or window of a diagram that is gone. Every
// step finds what is already done and does nothing.
void diag_diagram_watch(bd_watch_event *e) {
  if (e->code & BD_WATCH_COMMIT_PHASE) return;
  bd_value occ = e->walk->occurrence;
  if (e->attribute) {
    if (e->attribute != attr(DIAG_A_EST_MONTRE) || !e->values) return;
    if (e->status == 1) return;  // the deletion drops the context
    const bd_value &v = e->values[0];
    bool show = v.null1 || bd_rd16(v.data1, 0) != 0;
    mm_handle h = diag_context_find(&occ);
    if (!h) return;
    if (show)
      diag_context_update_window(h);
    else
      diag_context_close_window(h, 0);
    return;
  }
  if (e->status == 0)
    diag_context_ensure(&occ);
  else if (e->status == 1)
    drop(&occ, false);
}

void diag_context_watch_install() {
  static uint32_t rel[1], at_list[1];
  rel[0] = diag_schema.entity[0];
  at_list[0] = attr(DIAG_A_EST_MONTRE);
  bd_watch_parts parts;
  parts.relations = rel;
  parts.attributes = at_list;
  g_watch_commit = bd_watch_create(0xF88B, diag_diagram_watch, parts);
  // After the commit also the values of diagrams added in the transaction:
  // the limit of shown diagrams may hide one of them (est_montre written
  // FALSE after the commit), and its window must close.
  g_watch_after = bd_watch_create(0xF80B | BD_WATCH_ADDED_VALUES, diag_diagram_watch, parts);
}

void diag_context_watch_remove() {
  if (g_watch_commit) bd_watch_delete(g_watch_commit);
  if (g_watch_after) bd_watch_delete(g_watch_after);
  g_watch_commit = g_watch_after = 0;
}

mm_handle diag_context_of_window(HWND hwnd) {
  mm_handle h = 0;
  if (hwnd) fw_get_user_data(hwnd, 0, sizeof h, &h);
  return h;
}
