// Component category browsers: the category tables of the open models, the
// category items of the pane submenu, the browser windows with their rows,
// casiers and drops, and the dictionary watchers that keep them current.
#include "presentation/diag_browse.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "base/env.h"
#include "base/gfx_bitmap.h"
#include "base/gfx_dc.h"
#include "base/gfx_draw.h"
#include "base/gfx_text.h"
#include "base/tab.h"
#include "base/txt.h"
#include "db/bd_watch.h"
#include "db/schema_access.h"
#include "framework/fw_grid.h"
#include "framework/fw_item.h"
#include "framework/fw_list.h"
#include "framework/fw_menu.h"
#include "framework/fw_place.h"
#include "framework/fw_record.h"
#include "framework/fw_registry.h"
#include "framework/fw_shell.h"
#include "platform/kernel.h"
#include "platform/user.h"
#include "presentation/diag.h"
#include "presentation/diag_access.h"
#include "presentation/diag_category.h"
#include "presentation/diag_click.h"
#include "presentation/diag_context.h"
#include "presentation/diag_pane.h"

using diag_access::attr;
using diag_access::linked;
using diag_access::read;

namespace {

// Bounds both the items inserted into the submenu and the search that counts them.
constexpr int32_t k_most_items = 256;

diag_context *ctx_at(mm_handle h) { return static_cast<diag_context *>(mm_deref(h, 0)); }

// A zero handle becomes a null value, so callers can pass on a missing occurrence without testing
// it first.
bd_value occ_of(uint32_t handle) {
  bd_value v;
  v.null1 = handle ? 0 : 1;
  v.set_h1(handle);
  return v;
}

uint32_t relation_of(const bd_value &occ) {
  mm_handle h = occ.h1();
  return h && !occ.null1 ? bd_occ_relation(&h) : 0;
}

// A null value gives an empty string; any other is formatted by its own type through the ^0
// placeholder.
std::string text_of(const bd_value &v) {
  if (v.null1) return "";
  char buf[256] = "";
  txt_format(buf, sizeof buf, "^0", &v);
  return buf;
}

// The handle of a link value read from an occurrence: the current half,
// else (when asked) the half before the change.
uint32_t link_of(const bd_value &v, bool before) {
  if (!v.null1 && v.h1()) return v.h1();
  if (before && !v.null2 && v.h2()) return v.h2();
  return 0;
}

// ---- Category tables ---------------------------------------------------------------

struct entry {
  HWND window = 0;
  geo_rect rect{};  // all 0: never placed
  uint32_t category = 0;
};

// One per open model. The flag rebuild asks for the menu items to be made again, and hidden
// records that the browsers were put away because another model became active.
struct table {
  uint32_t model = 0;
  bd_value project;
  std::vector<entry> entries;
  uint16_t rebuild = 1;
  uint16_t hidden = 0;
};

// Adding or erasing a table moves the others in memory, so a table pointer must not be kept across
// a call that may run window handlers. The functions below look the table up again by model
// instead.
std::vector<table> g_tables;

table *table_of(uint32_t model) {
  for (table &t : g_tables)
    if (t.model == model) return &t;
  return nullptr;
}

// The struct_itc a category must have to be listed: 0 when the document
// kind gives cells to browsers of struct_itc 0, else 1 when it gives cells
// to those of struct_itc 1; -1 lists nothing.
int listed_struct_itc() {
  if (!diag_doc) return -1;
  // Two neighbouring groups belong to one browser kind, the left casier's cells and then the
  // right's; either one having cells is enough.
  auto has = [](uint16_t g) { return diag_doc->pane_groups[g].count || diag_doc->pane_groups[g + 1].count; };
  if (has(DIAG_CELLS_BROWSER_0)) return 0;
  if (has(DIAG_CELLS_BROWSER_1)) return 1;
  return -1;
}

// A category without a value counts as 0.
uint16_t struct_itc_of(const bd_value &category) {
  bd_value v = read(category, attr("categ_comp", "struct_itc"));
  return v.null1 ? 0 : bd_rd16(v.data1, 0);
}

// The project's categories of the listed kind, in the project's link order.
std::vector<uint32_t> project_categories(const bd_value &project) {
  std::vector<uint32_t> out;
  const int wanted = listed_struct_itc();
  const uint32_t link = attr("projet", "les_categ_comp");
  // Without a document, a project or the link attribute the list is empty, which makes relist
  // close all the model's browsers.
  if (wanted < 0 || project.null1 || !link) return out;
  bd_value p = project, l = qp_rec_value(link), c;
  qp_cursor_guard cur(qp_open(qp_std_join, &p, &l, &c));
  while (cur.next())
    if (struct_itc_of(c) == wanted) out.push_back(c.h1());
  return out;
}

// The list built again: entries of categories still listed keep their
// window and rectangle; browsers of categories no longer listed close.
void relist(table &t) {
  // With A and B listed before and B and C now, B keeps its window and place, C starts empty and
  // A's browser is destroyed.
  std::vector<entry> old = std::move(t.entries);
  t.entries.clear();
  for (uint32_t c : project_categories(t.project)) {
    entry e;
    e.category = c;
    for (entry &o : old)
      if (o.category == c) {
        e = o;
        // Cleared in the old copy to mark the window as taken over; the last loop destroys
        // whatever old windows are left.
        o.window = 0;
      }
    t.entries.push_back(e);
  }
  for (const entry &o : old)
    if (o.window && IsWindow(o.window)) fw_destroy_window(o.window);
  // Item ids follow the position in the list, so any new list makes the present menu items stale.
  t.rebuild = 1;
  t.hidden = 0;
}

void close_browsers(table &t) {
  for (entry &e : t.entries) {
    HWND w = e.window;
    // Cleared before the destruction, so that the browser's FM_DETRUIRE no longer recognises the
    // entry as its own and leaves it alone.
    e.window = 0;
    if (w && IsWindow(w)) fw_destroy_window(w);
  }
}

void show_browsers(table &t, int16_t show) {
  for (const entry &e : t.entries)
    if (e.window && IsWindow(e.window)) fw_show(e.window, show);
}

// The pane submenu's anchor: the separator after the pane items.
int16_t anchor_id(const diag_context *c) {
  // Moves with the pane count: with 5 panes the separator is the first id plus 5, and the
  // categories start at plus 6.
  return int16_t(DIAG_PALETTES_FIRST_ID + (c->doc ? c->doc->pane_count : 0));
}

// A failing search counts as not found, so callers need no error frame of their own.
bool has_item(int16_t id) {
  if (!diag_palettes_menu) return false;
  int16_t position = -1;
  HMENU owner = 0;
  err_code code = err_protect([&] { position = menu_find_item(&diag_palettes_menu, id, &owner); });
  return !code && position >= 0;
}

// The separator's item data names the model whose categories follow it. 0 stands for no separator,
// a failed read or a model already released.
uint32_t anchor_model(int16_t anchor) {
  int32_t data = 0;
  if (!has_item(anchor) || err_protect([&] { data = menu_get_item_data(&diag_palettes_menu, anchor); })) return 0;
  return uint32_t(data);
}

// The number of category items after the anchor.
int32_t item_count(int16_t anchor) {
  // The ids must run without a gap from the anchor, since counting stops at the first one missing.
  int32_t n = 0;
  while (n < k_most_items && has_item(int16_t(anchor + 1 + n))) ++n;
  return n;
}

}  // namespace

void diag_category_table_attach(mm_handle ctx) {
  const uint32_t model = ctx_at(ctx)->model;
  // Attaching a second context of the same model changes nothing: the contexts share one table.
  if (!model || table_of(model)) return;
  g_tables.emplace_back();
  table &t = g_tables.back();
  t.model = model;
  t.project = ctx_at(ctx)->project;
  relist(t);
}

void diag_category_table_release(uint32_t model) {
  table *t = table_of(model);
  if (!t) return;
  // The menu part under its own frame: a failure there leaves the rest.
  err_protect([&] {
    if (!diag_palettes_menu) return;
    for (mm_handle h : diag_context_list()) {
      if (ctx_at(h)->model != model) continue;
      const int16_t anchor = anchor_id(ctx_at(h));
      // The mark is cleared only if it still names this model; another model may have taken over
      // the submenu since.
      if (anchor_model(anchor) == model) menu_set_item_data(&diag_palettes_menu, anchor, 0);
      break;
    }
  });
  close_browsers(*t);
  // Destroying windows runs their handlers, so the position is found afresh before the erase.
  t = table_of(model);
  if (t) g_tables.erase(g_tables.begin() + (t - g_tables.data()));
}

void diag_category_tables_release_all() {
  while (!g_tables.empty()) diag_category_table_release(g_tables.front().model);
}

// Hands out copies, so the caller may open or close browsers while going through the list.
std::vector<diag_category_listed> diag_category_list(uint32_t model) {
  std::vector<diag_category_listed> out;
  if (const table *t = table_of(model))
    for (const entry &e : t->entries) out.push_back({e.category, e.window});
  return out;
}

// ---- The submenu -------------------------------------------------------------------

void diag_components_menu_build(mm_handle ctx, int16_t first) {
  // Either makes all category items again or, when the list and model are unchanged, only
  // refreshes their check marks. The separator is added on first use and carries the model the
  // items belong to.
  const uint32_t model = ctx_at(ctx)->model;
  table *t = table_of(model);
  if (!t || !diag_palettes_menu) return;
  const int16_t anchor = first;
  if (!has_item(anchor)) menu_insert_item(&diag_palettes_menu, -1, anchor, 2, 0, "", nullptr, 0);
  const uint32_t named = anchor_model(anchor);
  // The submenu shows another model's items. Its browsers are put away as well, so that browsers
  // and items stay with one model.
  if (named != model) {
    t->rebuild = 1;
    if (table *other = table_of(named); other && !other->hidden) {
      show_browsers(*other, 0);
      other->hidden = 1;
    }
    t = table_of(model);
  }
  const int32_t had = item_count(anchor);
  const bool rebuilding = t->rebuild || had == 0;
  if (rebuilding) {
    menu_set_item_data(&diag_palettes_menu, anchor, int32_t(model));
    // Deleted from the last id down, so that a failure part way leaves an unbroken run after the
    // anchor, which item_count can still find.
    for (int32_t i = had; i-- > 0;) menu_delete_item(&diag_palettes_menu, int16_t(anchor + 1 + i));
  }
  const int32_t n = std::min<int32_t>(int32_t(t->entries.size()), k_most_items);
  for (int32_t i = 0; i < n; ++i) {
    // A copy, because the calls below may change the table before the next turn looks it up again.
    const entry e = t->entries[size_t(i)];
    const int16_t id = int16_t(anchor + 1 + i);
    const int16_t open = e.window && IsWindow(e.window) ? 1 : 0;
    if (rebuilding) {
      bd_value name = read(occ_of(e.category), attr("categ_comp", "nom"));
      const std::string title = diag_category_title(text_of(name).c_str());
      menu_insert_item(&diag_palettes_menu, -1, id, 1, open, title.c_str(), nullptr, i);
    } else if (has_item(id)) {
      menu_set_item_state(&diag_palettes_menu, id, 1, open);
    }
    t = table_of(model);
  }
  t->rebuild = 0;
}

// Hiding keeps the windows and their entries, so coming back to a model brings up the same
// browsers at the same places.
void diag_components_menu_activate(mm_handle ctx) {
  const uint32_t model = ctx_at(ctx)->model;
  // The other models' browsers hidden, this model's shown again.
  for (table &other : g_tables)
    if (other.model != model && !other.hidden) {
      show_browsers(other, 0);
      other.hidden = 1;
    }
  table *t = table_of(model);
  if (!t) return;
  if (t->hidden) {
    show_browsers(*t, 1);
    t->hidden = 0;
  }
  // The items follow the pane items once the submenu has them.
  if (diag_palettes_menu && menu_get_count(&diag_palettes_menu) > 0)
    diag_components_menu_build(ctx, anchor_id(ctx_at(ctx)));
}

// Returns 0 for an id that is not a category item of this model, leaving it to other handlers.
int16_t diag_components_menu_command(mm_handle ctx, int16_t id) {
  const uint32_t model = ctx_at(ctx)->model;
  const int16_t anchor = anchor_id(ctx_at(ctx));
  table *t = table_of(model);
  if (!t || !diag_palettes_menu || id <= anchor || anchor_model(anchor) != model) return 0;
  // The ids start one after the anchor: with the anchor at 105, id 107 is entry 1.
  const int32_t index = id - anchor - 1;
  if (index >= item_count(anchor) || index >= int32_t(t->entries.size())) return 0;
  // The model's window is activated before the browser, so the browser ends up in front.
  // Activation may run handlers, hence the second lookup of the table.
  if (HWND w = ctx_at(ctx)->window) fw_activate(0, w);
  t = table_of(model);
  HWND browser = t ? t->entries[size_t(index)].window : 0;
  if (browser && IsWindow(browser)) {
    fw_show(browser, 1);
    fw_activate(0, browser);
  } else {
    diag_category_browser_open(ctx, index);
    t = table_of(model);
    browser = t ? t->entries[size_t(index)].window : 0;
  }
  // The check mark is set only if a window is really there, so a failed opening leaves the item
  // unchecked.
  if (browser && has_item(id)) menu_set_item_state(&diag_palettes_menu, id, 1, 1);
  return 1;
}

// ---- Casiers -------------------------------------------------------------------------

namespace {

int16_t casier_id(int which) { return int16_t(which == 0 ? DIAG_CASIER_LEFT : DIAG_CASIER_RIGHT); }

// Returns a copy of the cells; a change to it has no effect until it is written back with
// tab_write.
std::vector<diag_casier_cell> cells_of(const diag_casier_area *a, int which) {
  std::vector<diag_casier_cell> out;
  if (!a->cells[which]) return out;
  out.resize(size_t(tab_count(a->cells[which])));
  if (!out.empty()) tab_read(a->cells[which], 0, out.data(), int32_t(out.size()));
  return out;
}

}  // namespace

// Fills the area from two neighbouring groups, the left casier at index 0 and the right at index
// 1. The old content is overwritten without being freed, so an area in use must go through
// diag_casier_release first.
void diag_casier_load(HWND dialog, diag_casier_area *a, uint16_t group) {
  *a = diag_casier_area{};
  for (int which = 0; which < 2; ++which) {
    const diag_pane_group g = diag_doc ? diag_doc->pane_groups[group + which] : diag_pane_group{};
    if (!g.count) continue;
    mm_handle cells = 0;
    tab_create(&cells, 0, sizeof(diag_casier_cell), 16, 1);
    // At most 16 cells are taken, one for each bit of the 16-bit masks that carry the lit cells.
    for (uint16_t i = 0; i < g.count && i < 16; ++i) {
      diag_casier_cell c{};
      c.bitmap = gfx_load_bitmap(int16_t(g.pairs[i][0]));
      // The second number of a pair means different things: on the left it tells whether the cell
      // starts lit, on the right it is the concept number that drop compares.
      if (which == 0)
        c.state = g.pairs[i][1] ? 1 : 0;
      else
        c.concept_number = g.pairs[i][1];
      // The first bitmap that loads sets the size for both casiers.
      if (!a->cell_width && c.bitmap) {
        geo_rect size{};
        gfx_bitmap_size(0, c.bitmap, &size);
        a->cell_width = size.x_max - size.x_min;
        a->cell_height = size.y_max - size.y_min;
      }
      tab_insert(cells, -1, &c, 1);
    }
    a->cells[which] = cells;
  }
  const int32_t cell[2] = {a->cell_width + 81, a->cell_height + 81};
  for (int which = 0; which < 2; ++which) {
    const int16_t id = casier_id(which);
    const int32_t n = a->cells[which] ? tab_count(a->cells[which]) : 0;
    // An empty casier is hidden and gets no grid layout; layout and drawing pass over it too.
    if (!n) {
      dlg_show_item(dialog, id, 0);
      continue;
    }
    grid_set_layout(dialog, id, 1, int16_t(n), cell, 1);
    dlg_show_item(dialog, id, 1);
    // Only the left casier's height reserves room under the list; without left cells the band
    // stays 0.
    if (which == 0) {
      geo_rect r{};
      dlg_get_item_rect(dialog, id, &r);
      a->band = r.y_max - r.y_min;
    }
  }
}

void diag_casier_release(diag_casier_area *a) {
  for (mm_handle &cells : a->cells) {
    if (!cells) continue;
    mm_handle t = cells;
    // The handle is detached before the bitmaps and the table go, so a second call finds nothing
    // to free.
    cells = 0;
    diag_casier_area probe{};
    probe.cells[0] = t;
    for (const diag_casier_cell &c : cells_of(&probe, 0))
      if (c.bitmap) gfx_delete_object(c.bitmap);
    tab_destroy(t);
  }
}

void diag_casier_layout(HWND dialog, const diag_casier_area *a) {
  int32_t size[2] = {0, 0};
  // With a band of 300 and a client size of 5000 by 4000 the list spans x 0..4973 and y 354..4000.
  // The casiers stand 27 above the bottom, which leaves another 27 between them and the list.
  fw_get_client_size(dialog, size);
  // The dialog's world: y up from its bottom edge.
  geo_rect list{0, a->band + 54, size[0] - 27, size[1]};
  if (list.y_max < list.y_min) list.y_max = list.y_min;
  dlg_set_item_rect(dialog, int16_t(DIAG_BROWSER_LIST), &list);
  for (int which = 0; which < 2; ++which) {
    if (!a->cells[which] || !tab_count(a->cells[which])) continue;
    const int16_t id = casier_id(which);
    geo_rect r{};
    dlg_get_item_rect(dialog, id, &r);
    const int32_t w = r.x_max - r.x_min, h = r.y_max - r.y_min;
    // The left casier starts at 0 and the right one ends at the list's right edge: 1000 wide in a
    // client width of 5000, it covers 3973..4973.
    geo_rect at = which == 0 ? geo_rect{0, 27, w, 27 + h} : geo_rect{size[0] - 27 - w, 27, size[0] - 27, 27 + h};
    dlg_set_item_rect(dialog, id, &at);
  }
}

// Cell i gives bit i, so the first and third cells lit make 5.
uint16_t diag_casier_bits(const diag_casier_area *a, int which) {
  uint16_t bits = 0;
  const std::vector<diag_casier_cell> cells = cells_of(a, which);
  for (size_t i = 0; i < cells.size() && i < 16; ++i)
    if (cells[i].state) bits = uint16_t(bits | (1u << i));
  return bits;
}

// Returns 0 for an item that is not a casier, and 1 once the message is dealt with, even if there
// was nothing to draw.
int16_t diag_casier_draw(HWND dialog, const diag_casier_area *a, const fm_f_casier_dessine &m) {
  const int which = m.item == DIAG_CASIER_LEFT ? 0 : m.item == DIAG_CASIER_RIGHT ? 1 : -1;
  if (which < 0) return 0;
  const std::vector<diag_casier_cell> cells = cells_of(a, which);
  if (m.casier < 0 || size_t(m.casier) >= cells.size()) return 1;
  int32_t dc = 0;
  fw_get_context(dialog, &dc);
  if (!dc) return 1;
  const diag_casier_cell &c = cells[size_t(m.casier)];
  const geo_rect &r = m.rect;
  // Centres the bitmap: one of 100 in a cell of 181 starts 40 from the left.
  const int32_t x = r.x_min + (r.x_max - r.x_min - a->cell_width) / 2;
  const int32_t y = r.y_min + (r.y_max - r.y_min - a->cell_height) / 2;
  const geo_rect at{x, y, x, y};  // the bitmap's natural size, its bottom-left corner
  if (c.bitmap) gfx_draw_bitmap(dc, c.bitmap, &at);
  // Comes after the bitmap because it inverts what is already drawn; the whole cell changes,
  // margins included.
  if (c.state) gfx_invert_rect(dc, &r);
  return 1;
}

// Proposes the new cell states to the request hook and then stores whatever the hook left in the
// last word. The filter rules below decide there which cells may be lit together.
int16_t diag_casier_toggle(HWND dialog, diag_casier_area *a, const fm_f_casier_action &m, int16_t request,
                           uint16_t pane_kind) {
  const int which = m.item == DIAG_CASIER_LEFT ? 0 : m.item == DIAG_CASIER_RIGHT ? 1 : -1;
  if (which < 0) return 0;
  std::vector<diag_casier_cell> cells = cells_of(a, which);
  if (m.casier < 0 || m.casier >= 16 || size_t(m.casier) >= cells.size()) return 1;
  // A click in one casier clears the other.
  const int other = 1 - which;
  std::vector<diag_casier_cell> others = cells_of(a, other);
  bool cleared = false;
  for (diag_casier_cell &c : others)
    if (c.state) {
      c.state = 0;
      cleared = true;
    }
  if (cleared) {
    // The other casier is stored before the request goes out, so whoever answers it already sees
    // that casier cleared.
    tab_write(a->cells[other], 0, others.data(), int32_t(others.size()));
    dlg_invalidate_item(dialog, casier_id(other), nullptr);
  }
  const uint16_t bit = uint16_t(1u << m.casier);
  // The clicked bit is flipped in the present mask: cells 0 and 2 lit give 5, and a click on cell
  // 2 makes it 1 with on at 0.
  const uint16_t bits = uint16_t(diag_casier_bits(a, which) ^ bit);
  const uint16_t on = (bits & bit) ? 1 : 0;
  app_request q{};
  q.code = request;
  int at = 0;
  q.words[at++] = uint16_t(dialog);
  // The pane request carries one word more, so its later words stand one place further on. Both
  // filter rules read by these fixed positions: the mask is word 4 for a browser and word 5 for a
  // pane.
  if (request == DIAG_REQUEST_PANE_TOGGLE) q.words[at++] = pane_kind;
  q.words[at++] = bit;
  q.words[at++] = on;
  q.words[at++] = which == 0 ? 1 : 0;
  q.words[at] = bits;
  app_hook_request(&q);
  // Read back after the hook, which may have changed the proposed mask.
  const uint16_t wanted = q.words[at];
  bool changed = false;
  for (size_t i = 0; i < cells.size(); ++i) {
    const uint16_t s = (wanted >> i) & 1u;
    if (cells[i].state != s) {
      cells[i].state = s;
      changed = true;
    }
  }
  if (changed) {
    tab_write(a->cells[which], 0, cells.data(), int32_t(cells.size()));
    dlg_invalidate_item(dialog, casier_id(which), nullptr);
  }
  return 1;
}

// Returns 0 for other requests. On the left, cells 0 and 1 lit and a click on cell 2 propose 7,
// which becomes 5. A click on the first cell, or one that turns a left cell off, keeps the
// proposed mask.
int16_t diag_casier_filter_rule(app_request *r) {
  if (!r || r->code != DIAG_REQUEST_BROWSER_TOGGLE) return 0;
  const uint16_t bit = r->words[1], on = r->words[2], left = r->words[3];
  uint16_t &bits = r->words[4];
  if (!left)
    bits = on ? bit : 0;  // CASIER 3: only the clicked cell
  else if (on && bit != 1)
    bits = uint16_t(bit | (bits & 1u));  // another cell on: it, with the first when that was on
  return 1;
}

int16_t diag_pane_filter_rule(app_request *r) {
  if (!r || r->code != DIAG_REQUEST_PANE_TOGGLE) return 0;
  const uint16_t bit = r->words[2], on = r->words[3];
  // At most one cell stays lit, and clicking the lit one turns it off.
  r->words[5] = on ? bit : 0;
  return 1;
}

// ---- Browsers ------------------------------------------------------------------------

namespace {

// The browser's state: one movable block, its handle in the window's user
// data; pinned while a message runs.
struct browser {
  diag_casier_area area;
  mm_handle self;
  HWND window;
  uint32_t dc;
  bd_value category;
  uint32_t model;
  mm_handle rows;  // table of component occurrence handles
  geo_rect rect;   // remembered place, all 0 none
  uint16_t struct_itc;
  uint16_t release;
};

// The block may move while unlocked, so the address is fetched at each use and not kept.
browser *br(mm_handle h) { return static_cast<browser *>(mm_deref(h, 0)); }

int16_t g_browser_keys = 0;  // the key state of a row drag, from its start to its drop

// Tells a browser that was never placed from one with a remembered rectangle.
bool all_zero(const geo_rect &r) { return !r.x_min && !r.y_min && !r.x_max && !r.y_max; }

// The components of the category in name order.
std::vector<uint32_t> components_of(const bd_value &category) {
  struct row {
    std::string name;
    uint32_t occ;
  };
  std::vector<row> rows;
  const uint32_t link = attr("categ_comp", "les_composante"), nom = attr("composante", "nom");
  if (category.null1 || !link) return {};
  bd_value c = category, l = qp_rec_value(link), comp;
  {
    qp_cursor_guard cur(qp_open(qp_std_join, &c, &l, &comp));
    while (cur.next()) rows.push_back({"", comp.h1()});
  }
  // Names are read in a second pass, after the cursor over the link has closed.
  for (row &r : rows) r.name = text_of(read(occ_of(r.occ), nom));
  // Compared byte by byte, so capitals come before small letters; components with equal names keep
  // their link order.
  std::stable_sort(rows.begin(), rows.end(), [](const row &a, const row &b) { return a.name < b.name; });
  std::vector<uint32_t> out;
  for (const row &r : rows) out.push_back(r.occ);
  return out;
}

// The list control gets only a count. Row n is element n of the table, which draw_row and
// selected_rows rely on, so both must change together.
void fill_rows(mm_handle h) {
  const std::vector<uint32_t> rows = components_of(br(h)->category);
  mm_handle t = br(h)->rows;
  tab_delete(t, 0, tab_count(t));
  if (!rows.empty()) tab_insert(t, -1, rows.data(), int32_t(rows.size()));
  lst_set_count(br(h)->window, int16_t(DIAG_BROWSER_LIST), int32_t(rows.size()));
}

void retitle(HWND w, const bd_value &category) {
  const std::string title = diag_category_title(text_of(read(category, attr("categ_comp", "nom"))).c_str());
  SetWindowText(w, title.c_str());
}

void place(mm_handle h) {
  HWND w = br(h)->window;
  geo_rect remembered = br(h)->rect;
  if (!all_zero(remembered)) {
    // A remembered place wins over the default one, so a reopened browser returns to where it was
    // closed.
    fw_set_rect(w, FW_PLACE_RECT, 0, &remembered);
    return;
  }
  geo_rect own{}, c{};
  fw_get_rect(w, 0, &own, nullptr);
  HWND desktop = diag_doc ? diag_doc->desktop : 0;
  if (desktop) fw_get_rect(desktop, FW_PLACE_CLIENT, &c, nullptr);
  const int32_t pw = own.x_max - own.x_min, ph = own.y_max - own.y_min;
  // Places the window 200 from the desktop's right edge and 1000 below its top, with y running up.
  // A window of 6000 by 4000 in a client area ending at 20000, 15000 covers x 13800..19800 and y
  // 10000..14000.
  geo_rect at{c.x_max - 200 - pw, c.y_max - 1000 - ph, c.x_max - 200, c.y_max - 1000};
  fw_set_rect(w, FW_PLACE_RECT, 0, &at);
}

void draw_row(mm_handle h, const fm_f_liste_dessine &m) {
  if (m.item != int16_t(DIAG_BROWSER_LIST)) return;
  mm_handle rows = br(h)->rows;
  // A row beyond the table is skipped, as the list may ask for it before its count has caught up.
  if (!rows || int32_t(m.elem) >= tab_count(rows)) return;
  uint32_t occ = 0;
  tab_read(rows, int32_t(m.elem), &occ, 1);
  const int32_t dc = int32_t(br(h)->dc);
  if (!dc) return;
  const bd_value comp = occ_of(occ);
  const std::string name = text_of(read(comp, attr("composante", "nom")));
  // The name takes the first six tenths of the row and the model the rest: in a width of 1000 the
  // model starts at 600, and a name indented by 20 has 580 before it is cut.
  const int32_t width = m.rect.x_max - m.rect.x_min, split = width * 6 / 10;
  gfx_move_to(dc, m.point.x, m.point.y);
  gfx_text_out_ellipsis(dc, name.c_str(), int16_t(name.size()), split - (m.point.x - m.rect.x_min));
  const bd_value model = linked(comp, attr("composante", "le_represent"));
  // A component without a model shows its name alone.
  if (model.null1) return;
  bd_value mname = read(model, attr("represent", "nom")), version = read(model, attr("represent", "version"));
  char text[256] = "";
  txt_format(text, sizeof text, "^0 ^1", &mname, &version);
  gfx_move_to(dc, m.rect.x_min + split, m.point.y);
  gfx_text_out_ellipsis(dc, text, int16_t(std::strlen(text)), width - split);
}

std::vector<uint32_t> selected_rows(mm_handle h) {
  std::vector<uint32_t> out;
  HWND w = br(h)->window;
  mm_handle rows = br(h)->rows;
  // The search starts before the first row, and each hit becomes the start of the next search.
  int32_t at = -1, next = 0;
  while (lst_next_selected(w, int16_t(DIAG_BROWSER_LIST), at, &next)) {
    at = next;
    if (next < 0 || next >= tab_count(rows)) break;
    uint32_t occ = 0;
    tab_read(rows, next, &occ, 1);
    // The occurrences are collected before anything acts on them, so a refill of the list
    // meanwhile does not disturb the caller.
    out.push_back(occ);
  }
  return out;
}

void open_rows(mm_handle h) {
  HWND active = fw_find_kind(FW_KIND_DOCUMENT);
  for (uint32_t occ : selected_rows(h)) {
    bd_value o = occ_of(occ);
    diag_action_specify a{DIAG_ACT_SPECIFY, active, 0, 0, 0, 0, nullptr};
    // Goes through the method of the component's own relation; an occurrence without a relation is
    // passed over.
    if (uint32_t rel = relation_of(o)) diag_call_method(rel, &o, reinterpret_cast<diag_action *>(&a));
  }
}

// Copies a 32-bit handle into two neighbouring 16-bit words, from at to at + 1. A point takes
// four, so the positions given in drop must leave that room.
void put_handle(app_request &q, int at, uint32_t v) { std::memcpy(&q.words[at], &v, sizeof v); }
void put_point(app_request &q, int at, const geo_point &p) {
  std::memcpy(&q.words[at], &p.x, 4);
  std::memcpy(&q.words[at + 2], &p.y, 4);
}

// Decides from the lit cells and from what lies under the mouse whether the components may land
// there, then sends one request per selected row. Refusals beep, except a drop on the browser
// itself, which is ignored.
void drop(mm_handle h, const fm_f_liste_depl_fin &m) {
  HWND target = m.hf;
  if (target == br(h)->window) return;
  const uint16_t left = diag_casier_bits(&br(h)->area, 0), right = diag_casier_bits(&br(h)->area, 1);
  if (!left && !right) {
    env_beep();
    return;
  }
  HWND active = fw_find_kind(FW_KIND_DOCUMENT);
  // Only the active document window can take the drop; any other target leaves no context.
  mm_handle ctx = target && target == active ? diag_context_of_window(target) : 0;
  if (!ctx) {
    env_beep();
    return;
  }
  geo_point p = m.pt;
  bd_value rep, role;
  const bool hit = diag_hit_test(ctx, &p, &rep, &role) != 0;
  bool accepted = false, with_refs = false;
  if (hit && right) {
    accepted = true;
  } else if (hit && left) {
    // With a left cell lit, the hit object's role must match one of the right casier's concept
    // numbers, lit or not. Only then do the request's references name the object and its role.
    const uint32_t number = sc32(relation_of(role), schema_col::COMP::numero);
    for (const diag_casier_cell &c : cells_of(&br(h)->area, 1))
      if (c.concept_number == number) accepted = with_refs = true;
  } else if (!hit && right) {
    accepted = true;
  }
  if (!accepted) {
    env_beep();
    return;
  }
  const uint16_t struct_itc = br(h)->struct_itc;
  diag_context_pin pin(ctx);
  err_code code = err_protect([&] {
    // All rows go to the same point. A failure ends the loop and is raised again after it.
    for (uint32_t component : selected_rows(h)) {
      app_request q{};
      q.code = DIAG_REQUEST_COMPONENT_DROP;
      // The words are laid out as point 0 to 3, object 4 and 5, role 6 and 7, the masks 8 and 9,
      // component 10 and 11, struct_itc 12.
      put_point(q, 0, p);
      put_handle(q, 4, with_refs ? rep.h1() : 0);
      put_handle(q, 6, with_refs ? role.h1() : 0);
      q.words[8] = left;
      q.words[9] = right;
      put_handle(q, 10, component);
      q.words[12] = struct_itc;
      app_hook_request(&q);
    }
  });
  if (code) err_raise(code);
}

// The entry of the browser's category in its model's table.
entry *entry_of(mm_handle h) {
  table *t = table_of(br(h)->model);
  if (!t) return nullptr;
  for (entry &e : t->entries)
    if (e.category == br(h)->category.h1()) return &e;
  return nullptr;
}

// Runs with the state locked by the handler, so the addresses of area passed on below stay valid
// during the message.
int16_t body(mm_handle h, HWND hwnd, fm_message *msg) {
  switch (msg->code) {
    case FM_CREER: {
      br(h)->window = hwnd;
      int32_t dc = 0;
      fw_get_context(hwnd, &dc);
      br(h)->dc = uint32_t(dc);
      retitle(hwnd, br(h)->category);
      mm_handle rows = 0;
      // The table must exist before fill_rows, which empties and refills it.
      tab_create(&rows, 0, sizeof(uint32_t), 1024, 32);
      br(h)->rows = rows;
      diag_casier_area area{};
      diag_casier_load(hwnd, &area, br(h)->struct_itc ? DIAG_CELLS_BROWSER_1 : DIAG_CELLS_BROWSER_0);
      br(h)->area = area;
      place(h);
      fill_rows(h);
      // Laid out last, when the window has its final size and the casiers their cells.
      diag_casier_layout(hwnd, &br(h)->area);
      return 1;
    }
    case FM_LISTE_DESSINE:
      draw_row(h, msg->liste_dessine);
      return 1;
    case FM_LISTE_EXEC:
      if (msg->liste_exec.item == int16_t(DIAG_BROWSER_LIST)) open_rows(h);
      return 1;
    case FM_LISTE_DEPL_DEBUT:
      if (diag_casier_bits(&br(h)->area, 0)) lst_select(hwnd, int16_t(DIAG_BROWSER_LIST), -1, 0);
      if (msg->liste_depl_debut.etat != 1) {
        msg->liste_depl_debut.desktop = 1;
        g_browser_keys = msg->liste_depl_debut.etat;
        msg->liste_depl_debut.etat = 0;
      }
      return 1;
    case FM_LISTE_DEPL_FIN:
      drop(h, msg->liste_depl_fin);
      return 1;
    case FM_TAILLE:
      // A size message may arrive during creation; until the rows exist there is nothing to lay
      // out.
      if (br(h)->rows) diag_casier_layout(hwnd, &br(h)->area);
      return 1;
    case FM_CASIER_DESSINE:
      return diag_casier_draw(hwnd, &br(h)->area, msg->casier_dessine);
    case FM_CASIER_ACTION:
      return diag_casier_toggle(hwnd, &br(h)->area, msg->casier_action, DIAG_REQUEST_BROWSER_TOGGLE, 0);
    case FM_FERMER: {
      geo_rect r{};
      fw_get_rect(hwnd, 0, &r, nullptr);
      if (entry *e = entry_of(h)) {
        e->rect = r;
        // The place is already saved, and with the window cleared the later FM_DETRUIRE does not
        // write it again.
        e->window = 0;
      }
      fw_close_window(hwnd);
      return 1;
    }
    case FM_DETRUIRE: {
      // Covers a window destroyed without FM_FERMER: its place is saved here instead.
      if (entry *e = entry_of(h); e && e->window == hwnd) {
        fw_get_rect(hwnd, 0, &e->rect, nullptr);
        e->window = 0;
      }
      if (mm_handle rows = br(h)->rows) {
        // Cleared before the table goes, so a refill or size message arriving meanwhile finds no
        // rows.
        br(h)->rows = 0;
        tab_destroy(rows);
      }
      diag_casier_release(&br(h)->area);
      br(h)->window = 0;
      // The block is still locked by the running message, so it is only marked here and the
      // handler frees it.
      br(h)->release = 1;
      const mm_handle none = 0;  // the window no longer has a state
      fw_set_user_data(hwnd, 0, sizeof none, &none);
      return 1;
    }
    default:
      return 0;
  }
}

}  // namespace

void diag_category_browser_open(mm_handle ctx, int32_t index) {
  const uint32_t model = ctx_at(ctx)->model;
  table *t = table_of(model);
  if (!t || index < 0 || index >= int32_t(t->entries.size())) return;
  // Copied, because opening the dialog runs handlers that may change the list; the entry is found
  // again by category afterwards.
  const entry e = t->entries[size_t(index)];
  const bd_value category = occ_of(e.category);
  mm_handle h = mm_alloc(1, sizeof(browser));
  // The block is raw memory, so the object is constructed in place; the handler calls the
  // destructor itself before freeing it.
  auto *b = new (mm_deref(h, 1)) browser{};
  b->self = h;
  b->category = category;
  b->model = model;
  b->rect = e.rect;
  b->struct_itc = struct_itc_of(category);
  HWND w = 0;
  err_code code = err_protect([&] {
    fw_open_dialog(&w, 0, int16_t(DIAG_BROWSER_DIALOG), FW_MODE_PALETTE, diag_category_browser_handler, 4,
                   intptr_t(&h));
  });
  // A browser whose window did not come up frees its state at once.
  if (!w || !IsWindow(w)) {
    if (mm_lock_count(h) == 0 && !br(h)->window) mm_free(h, 0);
  }
  if (code) err_raise(code);
  t = table_of(model);
  if (!t || !w || !IsWindow(w)) return;
  for (entry &x : t->entries)
    if (x.category == e.category) {
      x.window = w;
      // The real rectangle is kept, so the next opening finds a remembered place even if the
      // window is never moved.
      fw_get_rect(w, 0, &x.rect, nullptr);
    }
}

int16_t diag_category_browser_handler(HWND hwnd, fm_message *msg) {
  mm_handle h = 0;
  if (msg->code == FM_CREER) {
    auto *cell = static_cast<mm_handle *>(msg->creer.params);
    if (!cell || !*cell) return 0;
    h = *cell;
    // From here on each message finds the state through the window; the creation parameter is used
    // only this once.
    fw_set_user_data(hwnd, 0, sizeof h, &h);
  } else {
    fw_get_user_data(hwnd, 0, sizeof h, &h);
    if (!h) return 0;
  }
  // Locks count up when messages nest. If FM_DETRUIRE arrives inside another message, its own
  // unlock leaves the count above zero and the outer message frees the block.
  mm_lock(h, 1);
  int16_t result = 0;
  // Errors are held back so that the unlock and the release below still happen, then raised again.
  err_code code = err_protect([&] { result = body(h, hwnd, msg); });
  mm_unlock(h, 1);
  if (br(h)->release && mm_lock_count(h) == 0) {
    br(h)->~browser();
    mm_free(h, 0);
  }
  if (code) err_raise(code);
  return result;
}

// ---- Dictionary watchers -------------------------------------------------------------

namespace {

uint32_t g_watchers[4] = {};

// Watch events carry no model here, so the current database selects the table.
table *current_table() { return table_of(bd_db_current()); }

// Returns 0 for a category with no open browser, which refill accepts and ignores.
HWND browser_of(table *t, uint32_t category) {
  if (!t || !category) return 0;
  for (const entry &e : t->entries)
    if (e.category == category && e.window && IsWindow(e.window)) return e.window;
  return 0;
}

void refill(HWND w) {
  mm_handle h = 0;
  if (!w) return;
  fw_get_user_data(w, 0, sizeof h, &h);
  // No state means the window is already being destroyed, and no rows that its table is not made
  // yet or already gone.
  if (!h || !br(h)->rows) return;
  mm_lock(h, 1);
  err_code code = err_protect([&] { fill_rows(h); });
  mm_unlock(h, 1);
  if (code) err_raise(code);
}

void category_changed(bd_watch_event *e) {
  table *t = current_table();
  if (!t) return;
  const bd_value occ = e->walk->occurrence;
  if (!e->attribute && e->status == 1) {
    // Deleted: its entry goes and its browser closes.
    auto at = std::find_if(t->entries.begin(), t->entries.end(),
                           [&](const entry &x) { return x.category == occ.h1(); });
    if (at == t->entries.end()) return;
    HWND w = at->window;
    // Erased before the window is destroyed, so the browser's own handler finds no entry to
    // update.
    t->entries.erase(at);
    if (w && IsWindow(w)) fw_destroy_window(w);
    if ((t = current_table())) {
      t->rebuild = 1;
      t->hidden = 0;
    }
    return;
  }
  // Added or renamed: only a category of a project.
  const bd_value project = read(occ, attr("categ_comp", "le_projet"));
  if (!link_of(project, false)) return;
  // A full relist keeps the link order, and its rebuild flag makes the submenu pick up a new name.
  relist(*t);
}

void category_name_changed(bd_watch_event *e) {
  const bd_value occ = e->walk->occurrence;
  if (HWND w = browser_of(current_table(), occ.h1())) retitle(w, occ);
}

void refill_all(table *t) {
  if (!t) return;
  // The windows are gathered first, so the entries are not being walked while the refills run.
  std::vector<HWND> open;
  for (const entry &x : t->entries)
    if (x.window && IsWindow(x.window)) open.push_back(x.window);
  for (HWND w : open) refill(w);
}

void component_changed(bd_watch_event *e) {
  table *t = current_table();
  if (!t) return;
  const bd_value occ = e->walk->occurrence;
  if (!e->attribute && e->status == 1) {
    // A deleted component's category is no longer read: every open
    // browser of the model is refilled.
    refill_all(t);
    return;
  }
  const uint32_t link = attr("composante", "le_categ_comp");
  if (e->attribute == link && e->values) {
    // Moved: its new category's browser and its old one's.
    const bd_value &pair = e->values[0];  // current in half 1, old in half 2
    // A move from category 12 to 15 refills both browsers; if only one of the two is open, the
    // other call does nothing.
    const uint32_t now = link_of(pair, false), before = pair.null2 ? 0 : pair.h2();
    refill(browser_of(t, now));
    if (before && before != now) {
      bd_value old = occ_of(before);
      // The old category may itself have gone in the same change, so its state is checked before
      // its browser is refilled.
      if (bd_occ_state(&old) != 0) refill(browser_of(current_table(), before));
    }
    return;
  }
  // An added or renamed component touches one browser, but that one entirely, since the name
  // decides the row's position.
  refill(browser_of(t, link_of(read(occ, link), false)));
}

// Rows show the model's name and version, and nothing leads from a model back to its rows, so
// every open browser is refilled.
void model_name_changed(bd_watch_event *) { refill_all(current_table()); }

}  // namespace

void diag_dict_watch_install() {
  // Removing first keeps a second installation from leaving two sets of watchers, each refilling
  // the browsers.
  diag_dict_watch_remove();
  static uint32_t categories[1], category_name[1], components[1], component_attrs[2], model_attrs[2];
  categories[0] = schema_relation_by_name("categ_comp");
  category_name[0] = attr("categ_comp", "nom");
  components[0] = schema_relation_by_name("composante");
  component_attrs[0] = attr("composante", "nom");
  component_attrs[1] = attr("composante", "le_categ_comp");
  model_attrs[0] = attr("represent", "nom");
  model_attrs[1] = attr("represent", "version");
  // A dictionary without these relations gets no watchers at all.
  if (!categories[0] || !components[0]) return;
  bd_watch_parts p0, p1, p2, p3;
  p0.relations = categories;
  p0.attributes = category_name;
  g_watchers[0] = bd_watch_create(0xF80B, category_changed, p0);
  p1.attributes = category_name;
  g_watchers[1] = bd_watch_create(0x5008, category_name_changed, p1);
  p2.relations = components;
  p2.attributes = component_attrs;
  g_watchers[2] = bd_watch_create(0xF00B, component_changed, p2);
  p3.attributes = model_attrs;
  g_watchers[3] = bd_watch_create(0x5008, model_name_changed, p3);
}

void diag_dict_watch_remove() {
  // Taken by reference so that each slot is zeroed, which lets the function run again or before
  // any installation.
  for (uint32_t &w : g_watchers) {
    if (w) bd_watch_delete(w);
    w = 0;
  }
}
