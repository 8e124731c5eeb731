// Tools of a drawing window: tool codes, the context's three selections
// shown in the panes' palettes, palette cells, cursors and the dispatcher
// of the presentation's own tools.
#include "presentation/diag_tool.h"

#include "framework/fw_cursor.h"
#include "framework/fw_grid.h"
#include "framework/fw_registry.h"
#include "presentation/diag_click.h"
#include "presentation/diag_context.h"
#include "presentation/diag_create.h"
#include "presentation/diag_menu.h"
#include "presentation/diag_pane.h"
#include "presentation/diag_services.h"
#include "presentation/diag_style.h"

namespace {

// Ties the palette cells shown in the panes to the tools a diagram context has selected, and runs
// the chosen tool at a click. A palette message enters at diag_window_palette, which either sends
// a menu command to the diagram's window or selects the cell's tool. Selecting clears the old cell
// and then stores the new pair, which marks its cell. diag_tool_current goes the other way and
// reads the tool back from the palette, so while a pane is open its grid decides, not the stored
// pair. Behaviour hangs on the tool code, the pair's index in the document kind's table.
diag_context *at(mm_handle h) { return static_cast<diag_context *>(mm_deref(h, 0)); }

// Answers a pointer into the context, so callers can read or overwrite the selection. A selection
// other than primary or secondary gives the previous one.
diag_tool *field(diag_context *c, int16_t selection) {
  return selection == DIAG_SEL_PRIMARY ? &c->primary_tool
         : selection == DIAG_SEL_SECONDARY ? &c->secondary_tool
                                           : &c->previous_tool;
}

diag_pane_descriptor *pane_of(const diag_doc_class *doc, uint16_t pane) {
  if (!doc || !doc->panes || pane >= doc->pane_count) return nullptr;
  return &doc->panes[pane];
}

// The application's cursor hook, or the presentation's own answer.
HCURSOR ask_cursor(mm_handle h, uint16_t pane, uint16_t tool, HCURSOR cursor) {
  diag_context *c = at(h);
  // The hook's answer is final, even 0. diag_window_palette takes 0 as a refusal, while
  // diag_tool_current then keeps the cursor it has.
  if (c->doc->tool_cursor) return c->doc->tool_cursor(c, pane, tool, cursor);
  return diag_tool_cursor(c->doc, pane, tool, cursor);
}

}  // namespace

int16_t diag_tool_code_of(const diag_doc_class *doc, uint16_t pane, uint16_t tool) {
  if (!doc || !doc->tools) return DIAG_TOOL_NONE;
  // The index itself is the code, so the table's order must follow the DIAG_TOOL_ values: entry 5
  // is the free text tool. Of duplicate pairs the first counts.
  for (uint16_t i = 0; i < doc->tool_count; ++i)
    if (doc->tools[i].pane == pane && doc->tools[i].tool == tool) return int16_t(i);
  return DIAG_TOOL_NONE;
}

HWND diag_tool_pane_window(const diag_doc_class *doc, uint16_t pane) {
  diag_pane_descriptor *d = pane_of(doc, pane);
  return d ? d->window : 0;
}

uint16_t diag_tool_pane_palette(const diag_doc_class *doc, uint16_t pane) {
  diag_pane_descriptor *d = pane_of(doc, pane);
  return d ? d->palette : 0;
}

diag_tool diag_tool_pair(mm_handle h, int16_t selection) { return *field(at(h), selection); }

void diag_tool_select(mm_handle h, int16_t selection, diag_tool pair) {
  // Copied, since the store below may overwrite the field.
  diag_tool old = *field(at(h), selection);
  const diag_doc_class *doc = at(h)->doc;
  HWND w = diag_tool_pane_window(doc, old.pane);
  uint16_t palette = diag_tool_pane_palette(doc, old.pane);
  // Cell 0 means no selection. Clearing comes before storing, or choosing the same cell again
  // would leave it unmarked.
  if (w && palette && selection != DIAG_SEL_PREVIOUS) grid_set_selection(w, int16_t(palette), selection, 0);
  diag_tool_store(h, selection, pair);
}

void diag_tool_store(mm_handle h, int16_t selection, diag_tool pair) {
  diag_context *c = at(h);
  const diag_doc_class *doc = c->doc;
  if (selection == DIAG_SEL_PRIMARY && pair.tool != c->secondary_tool.tool) {
    // Done before the window check, so it also happens with the pane closed. If the secondary tool
    // is 3 and the primary becomes 6, the previous is 6, and it stays 6 when the primary returns
    // to 3.
    c->previous_tool = pair;
    if (diag_pane_descriptor *d = pane_of(doc, pair.pane)) c->primary_pane = d;
  }
  HWND w = diag_tool_pane_window(doc, pair.pane);
  if (!w) return;
  *field(c, selection) = pair;
  uint16_t palette = diag_tool_pane_palette(doc, pair.pane);
  if (palette && selection != DIAG_SEL_PREVIOUS)
    grid_set_selection(w, int16_t(palette), selection, int16_t(pair.tool));
}

diag_tool diag_tool_current(mm_handle h, int16_t selection) {
  diag_context *c = at(h);
  const diag_doc_class *doc = c->doc;
  diag_tool pair = *field(c, selection);
  HWND w = diag_tool_pane_window(doc, pair.pane);
  uint16_t palette = diag_tool_pane_palette(doc, pair.pane);
  int16_t cell = 0, value = 0;
  if (w && palette) {
    // The cell stays 0 when the pane is closed, has no palette or shows no selection, and the
    // fallback below then applies.
    grid_get_selection(w, int16_t(palette), selection, &cell);
    if (cell) grid_get_cell_value(w, int16_t(palette), cell, &value);
  }
  HCURSOR cursor = 0;
  if (!w || !cell) {
    // Entry 0 of the table is the pointer; a document kind without a table supplies its default
    // tool.
    pair = doc->tools && doc->tool_count ? doc->tools[0] : doc->default_tool;
    cursor = fw_cursor_arrow;
  } else {
    // A palette's cell number is the tool number, and the cell's value is its cursor handle. The
    // cast through uint16_t keeps a handle above 0x7FFF from being sign-extended.
    pair.tool = uint16_t(cell);
    cursor = HCURSOR(uintptr_t(uint16_t(value)));
  }
  if (HCURSOR asked = ask_cursor(h, pair.pane, pair.tool, cursor)) cursor = asked;
  // Reading the secondary selection thus has an effect: the standing tool becomes the next
  // click's.
  if (selection == DIAG_SEL_SECONDARY) diag_tool_select(h, DIAG_SEL_PRIMARY, pair);
  cursor_set(&cursor);
  return pair;
}

int16_t diag_window_palette(mm_handle h, fm_message *msg) {
  diag_context *c = at(h);
  const diag_doc_class *doc = c->doc;
  // The low word of info identifies the sending pane's window.
  HWND pane_window = HWND(uintptr_t(msg->palette.info) & 0xFFFF);
  int32_t pane = -1;
  // The primary pane is tried first, its index being its distance from the start of the pane
  // array. The loop below runs only if that fails, and skips closed panes.
  if (c->primary_pane && c->primary_pane->window == pane_window && doc->panes)
    pane = int32_t(c->primary_pane - doc->panes);
  for (uint16_t i = 0; pane < 0 && doc->panes && i < doc->pane_count; ++i)
    if (doc->panes[i].window && doc->panes[i].window == pane_window) pane = i;
  if (pane < 0) return 0;
  const uint16_t tool = uint16_t(msg->palette.no_curs);
  const int16_t code = diag_tool_code_of(doc, uint16_t(pane), tool);
  const int16_t keys = msg->palette.etat;
  // Action 1 is the double click: on a zoom cell it goes straight to the fitted or normal size, on
  // a tool it makes the selection secondary.
  const bool twice = msg->palette.action == 1;
  int16_t role = -1;
  if (code == DIAG_TOOL_ZOOM_OUT) role = twice ? DIAG_ROLE_REDUCE_TO_FIT : DIAG_ROLE_REDUCE;
  if (code == DIAG_TOOL_ZOOM_IN) role = twice ? DIAG_ROLE_NORMAL_SIZE : DIAG_ROLE_ENLARGE;
  // The key state must be exactly 2, so Ctrl together with another key bit selects the tool as
  // usual.
  if (keys == 2 && code == DIAG_TOOL_OPEN) role = DIAG_ROLE_COMMENTS_FONT;
  if (keys == 2 && code == DIAG_TOOL_FREE_TEXT) role = DIAG_ROLE_FREE_TEXT_FONT;
  if (keys == 2 && code == DIAG_TOOL_TITLE) role = DIAG_ROLE_FONTS;
  if (role >= 0) {
    int16_t id = diag_role_command(doc, role);
    if (id <= 0) return 0;
    // Sent to the window as a menu choice, so the cell and the menu item run the same command
    // code.
    fm_message m = fm_make(FM_MENU);
    m.menu.action = id;
    m.menu.etat = 0;
    int16_t answer = fw_send(at(h)->window, &m);
    // Ctrl on a zoom cell: label texts stay drawn at the new zoom until the
    // next geometry update.
    if ((code == DIAG_TOOL_ZOOM_OUT || code == DIAG_TOOL_ZOOM_IN) && keys == 2) at(h)->texts_shown = 1;
    return answer;
  }
  // The 1 is only a nonzero marker: diag_tool_cursor hands it back for a tool without a special
  // cursor, so the tool is accepted unless the answer is 0.
  if (!ask_cursor(h, uint16_t(pane), tool, HCURSOR(1))) return 0;
  diag_tool_select(h, twice ? DIAG_SEL_SECONDARY : DIAG_SEL_PRIMARY, diag_tool{uint16_t(pane), tool});
  return 1;
}

int16_t diag_apply_tool(diag_context *ctx, const geo_point *point, int16_t keys, uint16_t pane,
                        uint16_t tool) {
  mm_handle h = ctx->self;
  int16_t code = diag_tool_code_of(ctx->doc, pane, tool);
  switch (code) {
    case DIAG_TOOL_POINTER:
      diag_pointer_tool(h, point, keys);
      return 1;
    case DIAG_TOOL_EDIT:
      return diag_edit_at(h, point, keys);
    case DIAG_TOOL_OPEN:
      return diag_open_at(h, point, keys);
    case DIAG_TOOL_STYLE_APPLY:
      diag_style_apply_at(h, point);
      return 1;
    case DIAG_TOOL_STYLE_PICK:
      diag_style_pick(h, point, keys, nullptr, 0);
      return 1;
    default:
      // Codes 5 to 12, free text, lines, boxes and title, form one unbroken range. A new code
      // placed inside it would be sent to the creation code as well.
      if (code >= DIAG_TOOL_FREE_TEXT && code <= DIAG_TOOL_TITLE) return diag_create_with_tool(h, point, keys, code);
      return 0;
  }
}

HCURSOR diag_tool_cursor(const diag_doc_class *doc, uint16_t pane, uint16_t tool, HCURSOR cursor) {
  int16_t code = diag_tool_code_of(doc, pane, tool);
  if (code == DIAG_TOOL_FREE_TEXT) return diag_cursor_text;
  // Lines (6 to 8) and boxes (9 to 11) adjoin, so one range test covers both.
  if (code >= DIAG_TOOL_LINE_FIRST && code <= DIAG_TOOL_BOX_LAST) return diag_cursor_draw;
  return cursor;
}

int16_t diag_window_mouse_move(mm_handle h) {
  HWND active = 0;
  fw_get_active(0, &active);
  if (!active || active != at(h)->window) return 0;
  // Called for its effect of setting the cursor; the pair it answers is not needed.
  diag_tool_current(h, DIAG_SEL_PRIMARY);
  return 1;
}
