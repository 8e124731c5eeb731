// The drawing window's dispatcher: what the presentation does with the
// framework messages of a diagram's window: creation and placement, the
// first layout, size changes written into the diagram, painting, scrolling,
// activation, the model menu bar and its enabling, keys and closing.
// Clicks, palette cells and the pointer's cursor go to the click and tool
// code, the diagram commands to the menu code.
#include <cstring>

#include "base/gfx_font.h"
#include "base/gfx_picture.h"
#include "base/tab.h"
#include "db/schema_access.h"
#include "framework/fw_fontdlg.h"
#include "framework/fw_item.h"
#include "framework/fw_menu.h"
#include "framework/fw_place.h"
#include "framework/fw_registry.h"
#include "framework/fw_texte.h"
#include "platform/kernel.h"
#include "presentation/diag_click.h"
#include "presentation/diag_context.h"
#include "presentation/diag_browse.h"
#include "presentation/diag_file.h"
#include "presentation/diag_menu.h"
#include "presentation/diag_paint.h"
#include "presentation/diag_pane.h"
#include "presentation/diag_text.h"
#include "presentation/diag_tool.h"
#include "presentation/diag_window.h"
#include "presentation/diag_zoom.h"

using namespace schema_col;

namespace {

uint32_t attr(int i) { return diag_schema.attr[i]; }
uint32_t type_of(uint32_t a) { return sc32(a, ATTR::pmtype); }

bd_value read(const bd_value &occ, uint32_t a) {
  bd_value o = occ, out;
  if (!a || occ.null1) return out;
  bd_call_consulter(&o, a, &out);
  return out;
}

// The window's own close: when the model shows other diagrams too, only
// this one is hidden (est_montre := FALSE; the watcher closes the window and
// the context stays in the table, so that showing the diagram again finds
// it); the last shown diagram closes the whole model, with the save
// question (1 closed, 0 cancelled).
int16_t window_close(diag_context_hold &ctx) {
  uint32_t model = ctx.get()->model;
  bd_db_select(model);
  diag_flush_model_texts(model);
  int shown = 0;
  for (mm_handle h : diag_context_list()) {
    auto *c = static_cast<diag_context *>(mm_deref(h, 0));
    if (c->model == model && c->window) ++shown;
  }
  if (shown != 1) {
    bd_value diagram = ctx.get()->diagram;
    uint32_t a = diag_schema.attr[DIAG_A_EST_MONTRE];
    bd_value v = bd_value_u16(sc32(a, ATTR::pmtype), 0);
    bd_tx_begin();
    bd_call_modifier(&diagram, a, &v);
    bd_tx_end();
    return 1;
  }
  return diag_close_model(ctx.handle());
}

// The most recently activated document window other than hwnd, or 0.
HWND other_document(HWND hwnd) {
  if (!fw_registry) return 0;
  int32_t n = tab_count(fw_registry);
  for (int32_t i = 0; i < n; ++i) {
    HWND w = 0;
    tab_read(fw_registry, i, &w, 1);
    int16_t kind = 0;
    fw_get_kind(w, &kind);
    if (w != hwnd && kind == FW_KIND_DOCUMENT) return w;
  }
  return 0;
}

void window_create(diag_context_hold &ctx, HWND hwnd) {
  int32_t dc = 0;
  fw_get_context(hwnd, &dc);
  diag_context *c = ctx.get();
  gfx_font_set(&c->current_font, "Helv", 8);
  c->dc = uint32_t(dc);
  c->client[0] = c->client[1] = 1000;
  bd_value diagram = c->diagram;
  bd_value pos = read(diagram, attr(DIAG_A_POS));
  bd_value st = read(diagram, attr(DIAG_A_POS_ETAT));
  int16_t state = st.null1 ? 0 : int16_t(bd_rd16(st.data1, 0));
  if (!pos.null1) {
    geo_rect r{};
    std::memcpy(&r, pos.data1, sizeof r);
    int16_t flags = FW_PLACE_RECT | FW_PLACE_INSIDE;
    if (state == FW_STATE_MAXIMISED) flags |= FW_PLACE_MAXIMISE;
    if (state == FW_STATE_MINIMISED) flags |= FW_PLACE_MINIMISE;
    fw_set_rect(hwnd, flags, 0, &r);
  } else if (HWND other = other_document(hwnd)) {
    fw_set_rect(hwnd, FW_PLACE_CASCADE | FW_PLACE_INSIDE | FW_PLACE_REFERENCE, other, nullptr);
  }
  // The client as placed, then the first layout (page, pages, zoom and
  // port of a new diagram; the stored ones of a loaded diagram).
  diag_context *x = ctx.get();
  diag_client_size(x, x->client);
  if (ctx.get()->layout_pending) diag_first_layout(ctx.handle());
}

void window_sized(diag_context_hold &ctx) {
  if (bd_replay_mode == 2 || bd_replay_mode == 3) return;  // undo and redo restore places
  diag_context *c = ctx.get();
  if (c->layout_pending) return;  // the first layout measures the window itself
  diag_client_size(c, c->client);
  diag_window_store_place(ctx.handle(), 0);
}

// The command of a role, or 0 when the document kind has none.
int16_t role_command(const diag_doc_class *doc, int16_t role) {
  int16_t id = doc && doc->command_roles ? diag_role_command(doc, role) : -1;
  return id > 0 ? id : 0;
}

void set_state(diag_doc_class *doc, int16_t role, bool enabled) {
  int16_t id = role_command(doc, role);
  if (!id || !doc->menu_bar) return;
  // A document kind whose menus lack the item has nothing to enable.
  err_protect([&] {
    menu_set_item_state(&doc->menu_bar, id, MENU_STATE_GREYED, enabled ? 0 : MENU_STATE_GREYED);
  });
}

void set_check(diag_doc_class *doc, int16_t role, bool checked) {
  int16_t id = role_command(doc, role);
  if (!id || !doc->menu_bar) return;
  err_protect([&] {
    menu_set_item_state(&doc->menu_bar, id, MENU_STATE_CHECKED, checked ? MENU_STATE_CHECKED : 0);
  });
}

bool flag_true(const bd_value &occ, uint32_t a) {
  bd_value v = read(occ, a);
  return !v.null1 && bd_rd16(v.data1, 0) != 0;
}

void window_init_menu(diag_context_hold &ctx, HWND hwnd) {
  diag_context *c = ctx.get();
  diag_doc_class *doc = c->doc;
  HWND active = 0;
  fw_get_active(0, &active);
  const bool is_active = active == hwnd;
  const bool enlarge = !c->enlarge_disabled, reduce = !c->reduce_disabled;
  // File: Save only while the model is modified.
  const int16_t file_roles[] = {DIAG_ROLE_CLOSE, DIAG_ROLE_SAVE_AS,      DIAG_ROLE_PASSWORDS,
                                DIAG_ROLE_PAGE_SETUP, DIAG_ROLE_PRINT, DIAG_ROLE_CLONE,
                                DIAG_ROLE_SAVE_FOR_REPOSITORY};
  for (int16_t role : file_roles)
    set_state(doc, role, true);
  set_state(doc, DIAG_ROLE_SAVE, diag_model_modified(ctx.handle()) != 0);
  // Edit: an open in-place editor decides, else the data base's undo and
  // the clipboard.
  int16_t undo = role_command(doc, DIAG_ROLE_UNDO);
  char text[64] = "";
  if (texte_is_open(hwnd)) {
    LoadString(PF_PROGRAM_INSTANCE, 53, text, sizeof text);
    const int16_t roles[] = {DIAG_ROLE_UNDO, DIAG_ROLE_CUT, DIAG_ROLE_COPY, DIAG_ROLE_PASTE, DIAG_ROLE_CLEAR};
    const int16_t commands[] = {5, 1, 3, 2, 4};
    for (int i = 0; i < 5; ++i) set_state(doc, roles[i], dlg_can_edit_command(0, commands[i]) != 0);
  } else {
    bool redo = !bd_can_undo() && bd_can_redo();
    LoadString(PF_PROGRAM_INSTANCE, redo ? 54 : 53, text, sizeof text);
    set_state(doc, DIAG_ROLE_UNDO, bd_can_undo() || bd_can_redo());
    bool paste = false;
    if (gfx_clipboard_open()) {
      paste = gfx_clipboard_has(GFX_CLIP_PICTURE) || gfx_clipboard_has(GFX_CLIP_TEXT);
      gfx_clipboard_close();
    }
    set_state(doc, DIAG_ROLE_PASTE, paste);
    set_state(doc, DIAG_ROLE_SELECT, true);
    set_state(doc, DIAG_ROLE_SELECT_ALL, true);
  }
  if (undo && doc->menu_bar && text[0]) err_protect([&] { menu_set_item_text(&doc->menu_bar, undo, text); });
  // Zoom.
  set_state(doc, DIAG_ROLE_NORMAL_SIZE, is_active && enlarge);
  set_state(doc, DIAG_ROLE_ENLARGE, is_active && enlarge);
  set_state(doc, DIAG_ROLE_REDUCE, is_active && reduce);
  set_state(doc, DIAG_ROLE_REDUCE_TO_FIT, is_active && reduce);
  // Presentation: Drawing Size and Grid.
  set_state(doc, DIAG_ROLE_DRAWING_SIZE, is_active);
  set_state(doc, DIAG_ROLE_GRID, is_active);
  // Preferences and the unit type follow the presentation root.
  bd_value root = ctx.get()->root;
  set_check(doc, DIAG_ROLE_PRINT_COLOUR, flag_true(root, attr(DIAG_A_ROOT_S_COULEUR_IMP)));
  set_check(doc, DIAG_ROLE_PRINTER_FIT, flag_true(root, attr(DIAG_A_ROOT_S_CADRE_IMP)));
  bd_value unit = read(root, attr(DIAG_A_ROOT_UNITE_MESURE));
  int16_t u = unit.null1 ? 0 : int16_t(bd_rd16(unit.data1, 0));
  diag_palettes_menu_update(ctx.handle());
  set_check(doc, DIAG_ROLE_CENTIMETERS, u == 1);
  set_check(doc, DIAG_ROLE_INCHES, u == 2);
}

void window_set_menu(diag_context_hold &ctx) {
  diag_doc_class *doc = ctx.get()->doc;
  if (doc->menu_bar) menu_set_bar(0, &doc->menu_bar);
  bd_value represent = ctx.get()->represent;
  if (!represent.null1 && attr(DIAG_A_REPRESENT_FONTE_NOT))
    font_load_default(&represent, attr(DIAG_A_REPRESENT_FONTE_NOT));
}

int16_t window_key(diag_context_hold &ctx, HWND hwnd, fm_message *msg) {
  if (msg->ctrl.car == 0x2E) {  // Delete runs Clear
    int16_t id = role_command(ctx.get()->doc, DIAG_ROLE_CLEAR);
    if (!id) return 0;
    fm_message m = fm_make(FM_MENU);
    m.menu.action = id;
    m.menu.etat = msg->ctrl.etat;
    return fw_send(hwnd, &m);
  }
  if (diag_window_arrow_move(ctx.handle(), msg)) return 1;
  // A key nobody handled goes on to the desktop.
  return fw_send(ctx.get()->desktop, msg);
}

void window_activated(diag_context_hold &ctx) {
  diag_pointer.hit = 0;
  bd_db_select(ctx.get()->model);
  diag_zoom_tools_update(ctx.handle());
  // The open panes serve this window; its tools go back into the palettes.
  diag_panes_activate(ctx.handle());
  diag_tool_store(ctx.handle(), DIAG_SEL_PRIMARY, ctx.get()->primary_tool);
  diag_tool_store(ctx.handle(), DIAG_SEL_SECONDARY, ctx.get()->secondary_tool);
  diag_components_menu_activate(ctx.handle());
}

}  // namespace

void diag_window_store_place(mm_handle h, int16_t force) {
  diag_context *c = static_cast<diag_context *>(mm_deref(h, 0));
  if (!c->window) return;
  HWND w = c->window;
  if (force) diag_client_size(c, c->client);
  geo_rect r{};
  int16_t state = 0;
  fw_get_rect(w, 0, &r, &state);
  c = static_cast<diag_context *>(mm_deref(h, 0));
  bd_value diagram = c->diagram;
  uint32_t pos = attr(DIAG_A_POS), pos_state = attr(DIAG_A_POS_ETAT);
  bd_db_select(c->model);
  bd_tx_begin();
  if (force) {
    bd_value none = bd_value_null(type_of(pos));
    bd_call_modifier(&diagram, pos, &none);
  }
  bd_value v = bd_value_null(type_of(pos));
  v.null1 = 0;
  std::memcpy(v.data1, &r, sizeof r);
  bd_call_modifier(&diagram, pos, &v);
  bd_value s = bd_value_u16(type_of(pos_state), uint16_t(state));
  bd_call_modifier(&diagram, pos_state, &s);
  bd_tx_end();
}

int16_t diag_window_handler(diag_context_hold &ctx, HWND hwnd, fm_message *msg) {
  switch (msg->code) {
    case FM_CREER:
      window_create(ctx, hwnd);
      return 1;
    case FM_FERMER:
      return window_close(ctx);
    case FM_CAR:
      fw_send(ctx.get()->desktop, msg);
      return 0;
    case FM_ACTIVER:
      window_activated(ctx);
      return 1;
    case FM_TAILLE:
      window_sized(ctx);
      return 1;
    case FM_DESSINE:
      diag_paint(ctx.handle(), &msg->dessine.rect);
      return 1;
    case FM_INITMENU:
      window_init_menu(ctx, hwnd);
      return 1;
    case FM_SCROLL:
      diag_window_scroll(ctx.handle(), msg);
      return 1;
    case FM_CLICK:
      diag_window_click(ctx.handle(), msg);
      return 1;
    case FM_DOUBLECLICK:
      diag_window_double_click(ctx.handle(), msg);
      return 1;
    case FM_MOUSE_MOVE:
      return diag_window_mouse_move(ctx.handle());
    case FM_PALETTE:
      diag_window_palette(ctx.handle(), msg);
      return 1;
    case FM_SETMENU:
      window_set_menu(ctx);
      return 1;
    case FM_DEPLACER:
      return 1;
    case FM_MENU:
      return diagram_menu_command(ctx, msg);
    case FM_FLUSH_TEXTE:
      diag_text_edit_commit(ctx.handle());
      return 1;
    case FM_CTRL:
      return window_key(ctx, hwnd, msg);
    default:
      return 0;
  }
}
