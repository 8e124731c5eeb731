// Floating panes: the state of each pane, its default handling, placement
// and remembered place, the list panes bound to a reference of the active
// drawing window and filled from a query, and the palette panes' handler.
#include "presentation/diag_pane.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "base/env.h"
#include "base/gfx_dc.h"
#include "base/gfx_draw.h"
#include "base/gfx_text.h"
#include "base/tab.h"
#include "base/txt.h"
#include "db/bd_watch.h"
#include "framework/fw_grid.h"
#include "framework/fw_item.h"
#include "framework/fw_list.h"
#include "framework/fw_place.h"
#include "framework/fw_record.h"
#include "framework/fw_registry.h"
#include "framework/fw_shell.h"
#include "framework/fw_cursor.h"
#include "framework/fw_menu.h"
#include "base/env.h"
#include "platform/kernel.h"
#include "presentation/diag.h"
#include "presentation/diag_browse.h"
#include "presentation/diag_context.h"
#include "presentation/diag_query.h"
#include "presentation/diag_tool.h"
#include "model/app_services.h"

namespace {

// The address is good only until something moves the block, such as making a table, so callers
// keep the handle and call st(h) again after each step that may allocate, instead of holding on to
// a pointer.
diag_pane_state *st(mm_handle h) { return static_cast<diag_pane_state *>(mm_deref(h, 0)); }
diag_context *ctx_at(mm_handle h) { return static_cast<diag_context *>(mm_deref(h, 0)); }

// The key state of a list drag, from its start to its drop.
int16_t g_drag_keys = 0;

// Gives one lock of a pane state back; a released state goes at its last.
void unlock_state(mm_handle h) {
  // The flag is read while the lock is still held, because the block must not be touched once the
  // unlock has let it go.
  bool release = st(h)->release;
  mm_unlock(h, 1);
  if (release && mm_lock_count(h) == 0) {
    // The state was built by placement new inside the block, so its destructor is run by hand
    // before the memory is given back.
    st(h)->~diag_pane_state();
    mm_free(h, 0);
  }
}

// All zeros stands for "no remembered place": diag_pane_create writes it and place tests for it.
bool all_zero(const geo_rect &r) { return !r.x_min && !r.y_min && !r.x_max && !r.y_max; }

// Copies the window's present rectangle into the descriptor, which outlives the window, so the
// next opening can return there. Without a window the remembered place is left as it was.
void save_place(diag_pane_state *s) {
  if (!s->window) return;
  diag_pane_descriptor *d = s->descriptor;  // static: read before anything moves the block
  geo_rect r{};
  fw_get_rect(s->window, 0, &r, nullptr);
  d->rect = r;
}

void free_rows(diag_pane_state *s) {
  if (!s->rows) return;
  mm_handle rows = s->rows;
  // The field is cleared before the table is taken apart, so a second call, or a row drawn
  // meanwhile, finds no rows.
  s->rows = 0;
  int32_t n = tab_count(rows);
  for (int32_t i = 0; i < n; ++i) {
    diag_pane_row row{};
    tab_read(rows, i, &row, 1);
    if (row.text) mm_free(row.text, 0);
  }
  tab_destroy(rows);
}

// The row table of the bound reference (0 for NULL).
mm_handle fill(mm_handle h) {
  diag_pane_state *s = st(h);
  if (s->reference.null1) return 0;
  diag_pane_descriptor *d = s->descriptor;
  mm_handle table = 0;
  tab_create(&table, 0, uint16_t(sizeof(diag_pane_row) + d->row_extra), 1024, 32);
  if (d->fill) {
    d->fill(st(h), table);
    return table;
  }
  if (!d->query) return table;
  // The buffer has the full element size, the fixed row plus the descriptor's extra bytes; those
  // extra bytes stay zero for rows that come from a query.
  std::vector<uint8_t> element(sizeof(diag_pane_row) + d->row_extra, 0);
  bd_value reference = st(h)->reference, occ, text;
  qp_cursor_guard cur(qp_open(d->query, &reference, &occ, &text));
  while (cur.next()) {
    diag_pane_row row{occ.h1(), text.null1 ? 0u : text.h1()};
    // The row keeps its own reference to the text, since the table lives on after the cursor has
    // closed; free_rows gives it back.
    if (row.text) mm_addref(row.text);
    std::memcpy(element.data(), &row, sizeof row);
    tab_insert(table, -1, element.data(), 1);
  }
  return table;
}

// The list fitted into the pane: 27 units short of the right and bottom.
void fit_list(diag_pane_state *s) {
  if (!s->has_list || !s->descriptor->fit) return;
  int32_t size[2] = {0, 0};
  fw_get_client_size(s->window, size);
  // For a client area of 1000 by 600 the list gets x from 0 to 973 and y from 27 to 600; as y runs
  // upwards, the free strip is at the bottom.
  geo_rect r{0, 27, size[0] - 27, size[1]};  // the pane's world: y up from its bottom
  dlg_set_item_rect(s->window, int16_t(s->descriptor->list), &r);
}

// The first place of a pane: 200 right of the owner's client left edge,
// 1000 below its top, then right of every other open palette by 500.
void place(mm_handle h) {
  diag_pane_state *s = st(h);
  diag_pane_descriptor *d = s->descriptor;
  HWND w = s->window;
  int32_t dc = 0;
  fw_get_context(w, &dc);
  st(h)->dc = uint32_t(dc);
  s = st(h);
  if (d->list) {
    geo_rect lr{};
    dlg_get_item_rect(w, int16_t(d->list), &lr);
    s = st(h);
    // Set before the return for a remembered place, because fit_list, diag_pane_bind and
    // diag_pane_refill do nothing for a pane without this flag.
    s->has_list = 1;
    s->list_width = lr.x_max - lr.x_min;
  }
  if (!all_zero(d->rect)) {
    fw_set_rect(w, FW_PLACE_RECT, 0, &d->rect);
    return;
  }
  geo_rect own{}, c{};
  fw_get_rect(w, 0, &own, nullptr);
  s = st(h);
  HWND owner = s->owner ? s->owner : fw_desktop;
  if (owner) fw_get_rect(owner, FW_PLACE_CLIENT, &c, nullptr);
  const int32_t pw = own.x_max - own.x_min, ph = own.y_max - own.y_min;
  // With the owner's client left at 0 and top at 10000, a pane 3000 wide and 2000 high gets x from
  // 200 to 3200 and y from 7000 to 9000.
  geo_rect at{c.x_min + 200, c.y_max - 1000 - ph, c.x_min + 200 + pw, c.y_max - 1000};
  fw_set_rect(w, FW_PLACE_RECT, 0, &at);
  // Right of the open palettes.
  geo_rect r{};
  fw_get_rect(w, FW_PLACE_CLIENT, &r, nullptr);
  int32_t width = r.x_max - r.x_min;
  uint16_t control = d->palette ? d->palette : d->list;
  geo_rect item{};
  if (d->fit && control) {
    dlg_get_item_rect(w, int16_t(control), &item);
    // A pane that fits its control takes the size of that control instead of its own client size,
    // so the template's spare room is dropped.
    width = item.x_max - item.x_min;
  }
  int32_t n = fw_registry ? tab_count(fw_registry) : 0;
  for (int32_t i = 0; i < n; ++i) {
    HWND other = 0;
    tab_read(fw_registry, i, &other, 1);
    int16_t kind = 0;
    fw_get_kind(other, &kind);
    // Hidden palettes do not count, nor does the pane itself, which may already be in the
    // registry.
    if (other == w || kind != FW_KIND_PALETTE || !IsWindowVisible(other)) continue;
    geo_rect o{};
    fw_get_rect(other, FW_PLACE_CLIENT, &o, nullptr);
    // The left edge only ever moves right, so the order of the registry does not matter: palettes
    // ending at 4000 and 2500 give 4500 either way. The sum is made in 64 bits so that a far right
    // edge cannot overflow the comparison.
    if (int64_t(o.x_max) + 500 > r.x_min) r.x_min = o.x_max + 500;
  }
  r.x_max = r.x_min + width;
  // The top edge is kept and the bottom follows from the control's height.
  if (d->fit && control) r.y_min = r.y_max - (item.y_max - item.y_min);
  fw_set_rect(w, FW_PLACE_RECT | FW_PLACE_CLIENT, 0, &r);
  save_place(st(h));
}

// The application compiles a list pane's query into its descriptor and
// installs its watchers on its request 6 ({6; the descriptor}); a pane
// the application leaves gets its rows from its fill function or shows an
// empty list.
void request_query(diag_pane_descriptor *d) {
  app_request q{};
  q.code = 6;
  // The request carries the descriptor's address as raw bytes, so the receiver can write the query
  // into the descriptor itself.
  std::memcpy(&q.words[0], &d, sizeof d);
  app_hook_request(&q);
}

// Draws one row on the list's request. A message for another item, or a row number outside the
// present table, is ignored.
void draw_row(mm_handle h, fm_message *msg) {
  diag_pane_state *s = st(h);
  if (!s->has_list || !s->rows) return;
  if (msg->liste_dessine.item != int16_t(s->descriptor->list)) return;
  const int32_t item = int32_t(msg->liste_dessine.elem);
  if (item < 0 || item >= tab_count(s->rows)) return;
  std::vector<uint8_t> element(sizeof(diag_pane_row) + s->descriptor->row_extra, 0);
  tab_read(s->rows, item, element.data(), 1);
  diag_pane_row row{};
  std::memcpy(&row, element.data(), sizeof row);
  s = st(h);
  if (s->descriptor->row_draw) {
    // The row function gets the whole element, so it can read the extra bytes behind the fixed
    // row.
    s->descriptor->row_draw(reinterpret_cast<diag_pane_row *>(element.data()), s, msg);
    return;
  }
  if (!row.text) return;
  int32_t dc = int32_t(st(h)->dc);
  geo_point start = msg->liste_dessine.point;
  // The mark the application gives the row (request 5 {5; the row's
  // occurrence; the mark text, a bullet}), at the text start.
  bd_value occ;
  occ.null1 = 0;
  occ.set_h1(row.occurrence);
  const bd_value *occ_ptr = &occ;
  app_request q{};
  q.code = 5;
  std::memcpy(&q.words[0], &occ_ptr, sizeof occ_ptr);
  char *mark = reinterpret_cast<char *>(&q.words[4]);
  // The bullet is put in before the request, so it is what gets drawn when the application accepts
  // the row without writing another mark. At most 10 characters are drawn, and none when the
  // request returns 0.
  mark[0] = char(txt_bullet_char());
  if (app_hook_request(&q)) gfx_text_out(dc, mark, int16_t(strnlen(mark, 10)));
  geo_point text_at{start.x + 300, start.y};
  gfx_move_to(dc, text_at.x, text_at.y);
  const char *text = static_cast<const char *>(mm_deref(row.text, 0));
  // The text starts 300 to the right of the mark, so the same 300 comes off its width: a row 5000
  // wide leaves 4700 before the text is cut with an ellipsis.
  int32_t width = msg->liste_dessine.rect.x_max - msg->liste_dessine.rect.x_min - 300;
  gfx_text_out_ellipsis(dc, text, int16_t(std::strlen(text)), width);
}

// Double click: action 13 to each selected row's occurrence.
void open_rows(mm_handle h) {
  diag_pane_walker wk;
  diag_pane_selection_begin(&wk, st(h), nullptr, nullptr);
  // The occurrences are collected before any method is called, because a method may change the
  // data base and so refill the list, which would replace the rows under the walker.
  std::vector<uint32_t> rows;
  while (diag_pane_selection_next(&wk)) rows.push_back(wk.row_out->occurrence);
  diag_pane_selection_end(&wk);
  for (uint32_t occ_handle : rows) {
    bd_value occ;
    occ.null1 = 0;
    occ.set_h1(occ_handle);
    mm_handle oh = occ_handle;
    uint32_t rel = bd_occ_relation(&oh);
    diag_action_specify a{DIAG_ACT_SPECIFY, st(h)->served, 0, 0, 0, 0, nullptr};
    if (rel) diag_call_method(rel, &occ, reinterpret_cast<diag_action *>(&a));
  }
}

}  // namespace

// Prepares a descriptor for a new run. The state block is made once and reused if it exists,
// taking only the new owner, while the remembered place and the window are always reset.
void diag_pane_create(HWND owner, diag_pane_descriptor *d) {
  d->rect = geo_rect{0, 0, 0, 0};
  d->window = 0;
  if (!d->state) {
    mm_handle h = mm_alloc(1, uint32_t(sizeof(diag_pane_state) + d->extra));
    auto *s = new (mm_deref(h, 1)) diag_pane_state{};
    s->descriptor = d;
    s->self = h;
    s->owner = owner;
    // The initialisation above covers only the state structure; the descriptor's extra bytes lie
    // directly behind it and are cleared here.
    if (d->extra) std::memset(reinterpret_cast<uint8_t *>(s) + sizeof *s, 0, d->extra);
    d->state = h;
  } else {
    st(d->state)->owner = owner;
  }
  if (d->open_at_start) diag_pane_open(d, 0, nullptr);
}

// The served window and the reference go into the state before the dialog opens, because the
// creation message reads them from there. A null reference pointer keeps the one the state already
// has.
void diag_pane_open(diag_pane_descriptor *d, HWND served, const bd_value *reference) {
  if (!d->state || !d->dialog) return;
  // A pane whose template the program does not hold yet stays closed.
  if (!FindResource(PF_PROGRAM_INSTANCE, MAKEINTRESOURCE(d->dialog), RT_DIALOG)) return;
  diag_pane_state *s = st(d->state);
  s->served = served;
  if (reference) s->reference = *reference;
  HWND w = 0;
  fw_open_dialog(&w, 0, int16_t(d->dialog), FW_MODE_PALETTE, d->handler ? d->handler : diag_pane_handler, 4,
                 intptr_t(&d->state));
  // The state is tested again because messages handled during the opening may have released it.
  if (d->state) st(d->state)->window = w;
  d->window = w;
}

void diag_pane_release(diag_pane_descriptor *d) {
  if (!d->state) return;
  // The window goes first, while the state is still reachable, so that its destroy message can
  // free the query and the watchers. Only then is the state detached from the descriptor and
  // freed.
  if (d->window && IsWindow(d->window)) fw_destroy_window(d->window);
  d->window = 0;
  mm_handle h = d->state;
  d->state = 0;
  free_rows(st(h));
  st(h)->~diag_pane_state();
  mm_free(h, 1);
}

void diag_panes_release(diag_doc_class *doc) {
  if (!doc || !doc->panes) return;
  for (uint16_t i = 0; i < doc->pane_count; ++i) diag_pane_release(&doc->panes[i]);
}

mm_handle diag_pane_state_of(HWND pane) {
  mm_handle h = 0;
  int16_t kind = 0;
  // Windows that are unregistered or not palettes give 0, since their user data need not hold a
  // state handle.
  if (!pane || !fw_is_registered(pane) || (fw_get_kind(pane, &kind), kind) != FW_KIND_PALETTE) return 0;
  fw_get_user_data(pane, 0, sizeof h, &h);
  return h;
}

namespace {

// The wrapper of every pane handler: the state from the creation
// parameter or the user data, locked for the message.
template <class Body> int16_t with_state(HWND hwnd, fm_message *msg, Body body) {
  mm_handle h = 0;
  if (msg->code == FM_CREER) {
    auto *cell = static_cast<mm_handle *>(msg->creer.params);
    if (!cell || !*cell) return 0;
    h = *cell;
    // The creation parameter is there for this one message only; storing the handle in the user
    // data lets every later message find the state.
    fw_set_user_data(hwnd, 0, sizeof h, &h);
    diag_pane_state *s = st(h);
    s->window = hwnd;
    s->release = 0;
  } else {
    fw_get_user_data(hwnd, 0, sizeof h, &h);
    // Messages that arrive before the creation message have no state yet and are left unhandled.
    if (!h) return 0;
  }
  mm_lock(h, 0);
  int16_t result = 0;
  // An error is caught here so that the lock is given back in every case, and is raised again
  // afterwards.
  err_code code = err_protect([&] { result = body(static_cast<diag_pane_state *>(mm_deref(h, 1)), msg); });
  unlock_state(h);
  if (code) err_raise(code);
  return result;
}

}  // namespace

int16_t diag_pane_with_state(HWND hwnd, fm_message *msg, diag_pane_body body) {
  return with_state(hwnd, msg, body);
}

int16_t diag_pane_handler(HWND hwnd, fm_message *msg) {
  return with_state(hwnd, msg, diag_pane_default_handler);
}

int16_t diag_tools_pane_handler(HWND hwnd, fm_message *msg) {
  return with_state(hwnd, msg, diag_palette_pane_handler);
}

// Bodies return 1 for a message they handled and 0 otherwise. The pointer s serves only to get the
// handle, since many of the cases can move the block.
int16_t diag_pane_default_handler(diag_pane_state *s, fm_message *msg) {
  mm_handle h = s->self;
  switch (msg->code) {
    case FM_CREER: {
      diag_pane_descriptor *d = s->descriptor;
      if (d->list) {
        mm_handle watchers = 0;  // made first: the state block may move
        tab_create(&watchers, 0, 4, 4096, 4);
        st(h)->watchers = watchers;
        // Cleared before the request, so a pane the application does not serve is left with no
        // query. The watcher table must exist by then, because diag_pane_watch adds nothing
        // without it.
        d->query = 0;
        request_query(d);
      }
      place(h);
      d->window = st(h)->window;
      if (st(h)->served) {
        bd_value ref = st(h)->reference;
        // diag_pane_bind does nothing when the reference is unchanged. Emptying the state first
        // makes the waiting reference count as new, so the rows get loaded.
        st(h)->reference = bd_value{};
        diag_pane_bind(st(h)->window, st(h)->served, &ref);
      }
      fit_list(st(h));
      return 1;
    }
    case FM_FERMER: {
      // The place must be read while the window still exists. The descriptor then forgets the
      // window, which stops watch_fired from refilling a closing pane, and binding to NULL empties
      // the list. The state itself stays for the next opening.
      save_place(st(h));
      HWND w = st(h)->window;
      st(h)->descriptor->window = 0;
      bd_value none;
      diag_pane_bind(w, st(h)->served, &none);
      fw_close_window(w);
      return 1;
    }
    case FM_DETRUIRE: {
      free_rows(st(h));
      diag_pane_descriptor *d = st(h)->descriptor;
      if (st(h)->has_list || d->list) {
        // A stale program handle is not freed again, only forgotten.
        if (d->query && !qp_stale(d->query)) qp_free(d->query);
        d->query = 0;
        if (mm_handle w = st(h)->watchers) {
          st(h)->watchers = 0;
          int32_t n = tab_count(w);
          for (int32_t i = 0; i < n; ++i) {
            uint32_t watcher = 0;
            tab_read(w, i, &watcher, 1);
            // Each watcher is deleted before the table that lists it, as the table holds the only
            // record of them.
            bd_watch_delete(watcher);
          }
          tab_destroy(w);
        }
      }
      // The descriptor is cleared only if it still names this window.
      if (d->window == st(h)->window) d->window = 0;
      st(h)->window = 0;
      return 1;
    }
    case FM_LISTE_DESSINE:
      draw_row(h, msg);
      return 1;
    case FM_LISTE_EXEC:
      if (st(h)->has_list && msg->liste_exec.item == int16_t(st(h)->descriptor->list)) open_rows(h);
      return 1;
    case FM_LISTE_DEPL_DEBUT:
      if (msg->liste_depl_debut.etat != 1) {
        msg->liste_depl_debut.desktop = 1;
        // The key state is saved before the field is overwritten with 0; the drop message below
        // passes it on to the descriptor's drop function.
        g_drag_keys = msg->liste_depl_debut.etat;
        msg->liste_depl_debut.etat = 0;
      }
      return 1;
    case FM_LISTE_DEPL_FIN: {
      HWND drop = msg->liste_depl_fin.hf;
      if (drop && drop == st(h)->served) {
        if (st(h)->descriptor->drop) {
          geo_point p = msg->liste_depl_fin.pt;
          st(h)->descriptor->drop(st(h), &p, g_drag_keys);
        }
      } else if (drop != st(h)->window) {
        // A drop back on the pane itself is silent, and so is one on the served window without a
        // drop function. Any other target, or none, beeps.
        env_beep();
      }
      return 1;
    }
    case FM_MONTRER:
      // Refills are skipped while a pane is hidden, so showing it catches up with whatever changed
      // in the meantime.
      diag_pane_refill(st(h));
      return 1;
    case FM_TAILLE:
      fit_list(st(h));
      return 1;
    case FM_MOUSE_MOVE:
      cursor_set(&fw_cursor_arrow);
      return 1;
    case FM_PALETTE: {
      // The pane names itself in the message before passing it on, and the served window's answer
      // becomes the result. With no served window the message counts as unhandled.
      msg->palette.info = reinterpret_cast<void *>(uintptr_t(uint16_t(st(h)->window)));
      if (HWND served = st(h)->served) return fw_send(served, msg);
      return 0;
    }
    default:
      return 0;
  }
}

// Handles creation and closing for tool palettes and leaves the rest to the default handler. The
// context used is that of the active document window, not the one the pane serves.
int16_t diag_palette_pane_handler(diag_pane_state *s, fm_message *msg) {
  mm_handle h = s->self;
  diag_pane_descriptor *d = s->descriptor;
  HWND active = fw_find_kind(FW_KIND_DOCUMENT);
  mm_handle ctx = active ? diag_context_of_window(active) : 0;
  if (msg->code == FM_CREER) {
    int16_t result = diag_pane_default_handler(st(h), msg);
    if (ctx && d->palette) {
      // Done after the default creation, when the pane has its window and place; the context's two
      // tools are stored again with their present values.
      diag_tool_store(ctx, DIAG_SEL_PRIMARY, ctx_at(ctx)->primary_tool);
      diag_tool_store(ctx, DIAG_SEL_SECONDARY, ctx_at(ctx)->secondary_tool);
    }
    return result;
  }
  if (msg->code == FM_FERMER && ctx && d->palette) {
    const diag_doc_class *doc = ctx_at(ctx)->doc;
    // The palette that holds the zoom-out tool is only hidden on close, so its window lives on.
    // The counts are checked before they serve as indexes; if a check fails, the pane closes
    // normally.
    if (doc && doc->tools && doc->tool_count > DIAG_TOOL_ZOOM_OUT && doc->panes &&
        doc->tools[DIAG_TOOL_ZOOM_OUT].pane < doc->pane_count &&
        &doc->panes[doc->tools[DIAG_TOOL_ZOOM_OUT].pane] == d) {
      fw_show(st(h)->window, 0);
      return 1;
    }
  }
  return diag_pane_default_handler(st(h), msg);
}

// Every pane takes the new served window, but only a list pane goes on to compare references, and
// it reloads only when the reference differs. A null pointer means NULL.
void diag_pane_bind(HWND pane, HWND served, const bd_value *reference) {
  mm_handle h = diag_pane_state_of(pane);
  if (!h) return;
  st(h)->served = served;
  if (!st(h)->has_list) return;
  bd_value current = st(h)->reference, wanted = reference ? *reference : bd_value{};
  // The NULL flags are compared first, because the handle has meaning only when both values are
  // set.
  bool same = current.null1 == wanted.null1 && (current.null1 || current.h1() == wanted.h1());
  if (same) return;
  st(h)->reference = wanted;
  diag_pane_refill(st(h));
}

void diag_pane_refill(diag_pane_state *s) {
  mm_handle h = s->self;
  if (!s->has_list || !s->window || !fw_is_shown(s->window)) return;
  HWND w = s->window;
  const int16_t list = int16_t(s->descriptor->list);
  int32_t top = 0;
  bool had = st(h)->rows != 0;
  if (had) lst_get_top(w, list, &top);
  // The old rows go before the new ones are read, so if the filling raises an error the pane is
  // left with no rows instead of freed ones. The count is set only after the new table is in
  // place, since drawing reads from it.
  free_rows(st(h));
  mm_handle rows = fill(h);
  st(h)->rows = rows;
  int32_t n = rows ? tab_count(rows) : 0;
  lst_set_count(w, list, n);
  // The scroll position is put back only when the list had rows before, so a refill after a data
  // change does not jump to the top.
  if (n && had) lst_set_top(w, list, top);
}

namespace {

void watch_fired(bd_watch_event *e) {
  diag_pane_descriptor *d = nullptr;
  // The watcher carries the descriptor's address, not the state's handle, so a pane that has since
  // closed or lost its state is recognised by the empty fields tested next.
  if (e->parameters) std::memcpy(&d, e->parameters, sizeof d);
  if (!d || !d->window || !d->state) return;
  bd_value ref = st(d->state)->reference;
  if (ref.null1 || bd_occ_state(&ref) == 0) return;
  // The state is locked for the refill just as with_state does for a message, and unlocked on an
  // error too.
  mm_lock(d->state, 0);
  err_code code = err_protect([&] { diag_pane_refill(st(d->state)); });
  unlock_state(d->state);
  if (code) err_raise(code);
}

}  // namespace

void diag_pane_watch(diag_pane_descriptor *d, int16_t kind, uint32_t what, uint16_t extra) {
  // Watchers can be added only between a list pane's creation and destruction, while the table
  // exists that later deletes them.
  if (!d->state || !st(d->state)->watchers) return;
  static_assert(sizeof(diag_pane_descriptor *) <= 8, "the parameter block holds a pointer");
  uint32_t list[1] = {what};
  bd_watch_parts parts;
  // Kind 1 watches a relation and any other kind an attribute; the flags chosen here must match
  // the list filled in below.
  uint16_t flags = uint16_t((kind == 1 ? 0xA003 : 0x5008) | extra | BD_WATCH_PARAMS);
  if (kind == 1)
    parts.relations = list;
  else
    parts.attributes = list;
  parts.params = &d;
  parts.params_size = sizeof d;
  uint32_t w = bd_watch_create(flags, watch_fired, parts);
  mm_handle table = st(d->state)->watchers;
  tab_insert(table, -1, &w, 1);
}

void diag_pane_selection_begin(diag_pane_walker *wk, diag_pane_state *s, diag_pane_row *row,
                               bd_value *reference) {
  *wk = diag_pane_walker{};
  wk->state = s;
  wk->window = s->window;
  wk->list = s->descriptor->list;
  wk->last = -1;
  // Without a caller's buffer the pointers aim into the walker itself, so a walker must not be
  // copied after this. It also keeps the state's address, so nothing that may move the block
  // should run before the walk ends.
  wk->row_out = row ? row : &wk->row;
  wk->reference_out = reference ? reference : &wk->reference;
}

int16_t diag_pane_selection_next(diag_pane_walker *wk) {
  if (!wk->state || !wk->state->rows || !wk->window) return 0;
  int32_t next = 0;
  if (!lst_next_selected(wk->window, int16_t(wk->list), wk->last, &next)) return 0;
  // The list may still show a row the table no longer has; the walk ends there rather than reading
  // past the table.
  if (next < 0 || next >= tab_count(wk->state->rows)) return 0;
  wk->last = next;
  std::vector<uint8_t> element(sizeof(diag_pane_row) + wk->state->descriptor->row_extra, 0);
  tab_read(wk->state->rows, next, element.data(), 1);
  std::memcpy(wk->row_out, element.data(), sizeof(diag_pane_row));
  wk->reference_out->set_h1(wk->row_out->occurrence);
  wk->reference_out->null1 = 0;
  return 1;
}

// The walker only borrows the state and the window, so there is nothing to give back.
void diag_pane_selection_end(diag_pane_walker *) {}

// ---- The editor loop's panes, the drawing window's bindings, the palettes menu ----

void diag_panes_start(diag_doc_class *doc, HWND desktop) {
  if (!doc->panes) return;
  for (uint16_t i = 0; i < doc->pane_count; ++i) {
    diag_pane_descriptor *d = &doc->panes[i];
    if (d->dialog) diag_pane_create(desktop, d);
    if (!d->reference) d->reference = DIAG_PANE_REF_PROJECT;
  }
  // The default tool in its palette, standing and primary.
  diag_tool t = doc->default_tool;
  // The selection is set only if that palette was opened by the loop above; a closed one has no
  // grid to set.
  if (t.pane < doc->pane_count && doc->panes[t.pane].window && doc->panes[t.pane].palette) {
    HWND w = doc->panes[t.pane].window;
    int16_t id = int16_t(doc->panes[t.pane].palette);
    grid_set_selection(w, id, GRID_SECONDARY, int16_t(t.tool));
    grid_set_selection(w, id, GRID_PRIMARY, int16_t(t.tool));
  }
}

bd_value diag_pane_reference_of(const diag_context *c, uint16_t selector) {
  switch (selector) {
    case DIAG_PANE_REF_PROJECT: return c->project;
    case DIAG_PANE_REF_REPRESENT: return c->represent;
    case DIAG_PANE_REF_ROOT: return c->root;
    case DIAG_PANE_REF_DIAGRAM: return c->diagram;
    // An unknown selector gives NULL, which empties the list of the pane bound to it.
    default: return bd_value{};
  }
}

// Turns all open panes to this context's window. Palettes that are shown also have both selections
// set back to tool 0.
void diag_panes_activate(mm_handle ctx) {
  diag_doc_class *doc = ctx_at(ctx)->doc;
  if (!doc || !doc->panes) return;
  for (uint16_t i = 0; i < doc->pane_count; ++i) {
    diag_pane_descriptor *d = &doc->panes[i];
    if (!d->window) continue;
    bd_value ref = diag_pane_reference_of(ctx_at(ctx), d->reference);
    diag_pane_bind(d->window, ctx_at(ctx)->window, &ref);
    if (d->palette && fw_is_shown(d->window)) {
      grid_set_selection(d->window, int16_t(d->palette), GRID_PRIMARY, 0);
      grid_set_selection(d->window, int16_t(d->palette), GRID_SECONDARY, 0);
    }
  }
}

void diag_panes_unbind(mm_handle ctx) {
  diag_doc_class *doc = ctx_at(ctx)->doc;
  if (!doc || !doc->panes) return;
  HWND window = ctx_at(ctx)->window;
  for (uint16_t i = 0; i < doc->pane_count; ++i) {
    diag_pane_descriptor *d = &doc->panes[i];
    // Only panes still serving this window are emptied; another window may have been activated
    // since and taken them over.
    if (!d->window || !d->state || st(d->state)->served != window) continue;
    bd_value none;
    diag_pane_bind(d->window, window, &none);
  }
}

void diag_palettes_menu_update(mm_handle ctx) {
  diag_doc_class *doc = ctx_at(ctx)->doc;
  if (!diag_palettes_menu || !doc || !doc->panes) return;
  // An empty menu is filled once; later calls only refresh the check marks, so the positions and
  // ids stay fixed.
  const bool filling = menu_get_count(&diag_palettes_menu) == 0;
  for (uint16_t i = 0; i < doc->pane_count; ++i) {
    diag_pane_descriptor *d = &doc->panes[i];
    const int16_t id = int16_t(DIAG_PALETTES_FIRST_ID + i);
    if (!d->dialog) {
      // A pane without a dialog gets an entry with id 0, but its index still counts: if the second
      // of three has none, the others keep the first id plus 0 and plus 2.
      if (filling) menu_insert_item(&diag_palettes_menu, -1, 0, 2, 0, "", nullptr, 0);
      continue;
    }
    const bool shown = d->window && fw_is_shown(d->window);
    if (filling) {
      char text[128] = {};
      env_table_string(text, sizeof text, doc->pane_titles, i);
      menu_insert_item(&diag_palettes_menu, -1, id, 1, shown ? 1 : 0, text, nullptr, i);
    } else {
      menu_set_item_state(&diag_palettes_menu, id, 1, shown ? 1 : 0);
    }
  }
  diag_components_menu_build(ctx, int16_t(DIAG_PALETTES_FIRST_ID + doc->pane_count));
}

int16_t diag_palettes_menu_command(mm_handle ctx, int16_t id) {
  diag_doc_class *doc = ctx_at(ctx)->doc;
  if (!diag_palettes_menu || !doc || !doc->panes) return 0;
  int32_t index = -1;
  // Looking up an id the menu does not hold may raise an error; it is swallowed and 0 is returned,
  // so the command can be tried elsewhere.
  if (err_protect([&] { index = menu_get_item_data(&diag_palettes_menu, id); })) return 0;
  if (index < 0 || index >= doc->pane_count) return 0;
  diag_pane_descriptor *d = &doc->panes[index];
  HWND document = fw_find_kind(FW_KIND_DOCUMENT);
  if (document) fw_activate(0, document);
  if (d->window) {
    fw_show(d->window, 1);
    fw_activate(0, d->window);
    geo_rect r{};
    fw_get_rect(d->window, 0, &r, nullptr);
    // Setting the pane's own rectangle again with the inside flag brings back a pane that has
    // ended up out of view.
    fw_set_rect(d->window, FW_PLACE_RECT | FW_PLACE_INSIDE, 0, &r);
    return 1;
  }
  mm_handle c = document ? diag_context_of_window(document) : 0;
  // Without a document the pane still opens, bound to nothing.
  bd_value ref = c ? diag_pane_reference_of(ctx_at(c), d->reference) : bd_value{};
  diag_pane_open(d, document, &ref);
  // Asked for, it is shown also when its template opens it hidden (the
  // panes created hidden at start and opened again after a close).
  if (d->window) fw_show(d->window, 1);
  return 1;
}
