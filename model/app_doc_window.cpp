// The model document window: its framework handler and the hooks the
// presentation calls through the document kind (tool cursor, tool action,
// selection move), the Parent Diagram cell, the bookkeeping of a closing
// window and the check before Edit > Clear.
#include <vector>

#include "base/tab.h"
#include "db/bd.h"
#include "db/qp.h"
#include "db/schema_lookup.h"
#include "base/env.h"
#include "framework/fw_item.h"
#include "framework/fw_record.h"
#include "framework/fw_registry.h"
#include "framework/fw_shell.h"
#include "model/app_doc.h"
#include "model/app_error.h"
#include "model/app_menu.h"
#include "model/app_services.h"
#include "platform/kernel.h"
#include "platform/user.h"
#include "presentation/diag_click.h"
#include "presentation/diag_context.h"
#include "presentation/diag_query.h"
#include "presentation/diag_services.h"
#include "presentation/diag_tool.h"
#include "screens/ecran.h"
#include "model/mod_explode.h"
#include "model/mod_flow.h"
#include "model/mod_process.h"
#include "model/mod_renumber.h"
#include "model/mod_store.h"
#include "notation/symb_commands.h"
#include "notation/symb_flow.h"
#include "notation/symb_flow_prefs.h"
#include "notation/symb_move.h"
#include "notation/symb_palette.h"
#include "notation/symb_prefs_dlg.h"
#include "notation/symb_quals.h"
#include "notation/symb_symbol_prefs.h"

namespace {

// Looks the attribute up within its relation, so one attribute name can serve several relations. A
// 0 answer is what read takes as "no such attribute".
uint32_t attr_of(const char *relation, const char *attribute) {
  return schema_relation_attr_by_name(schema_relation_by_name(relation), attribute);
}

// Gives the empty occurrence value, without asking the data base, when the occurrence is null, has
// no handle, or the attribute is not found. Reads can therefore be chained, as from a diagram to
// its process to the parent, with one test of null1 and h1() at the end.
bd_value read(bd_value occ, const char *relation, const char *attribute) {
  bd_value out = bd_value_occ(0);
  uint32_t a = attr_of(relation, attribute);
  if (occ.null1 || !occ.h1() || !a) return out;
  bd_call_consulter(&occ, a, &out);
  return out;
}

// Identity is equality of handles. A null on either side is no match, even against another null,
// so a missing parent does not pass for a found one.
bool same(const bd_value &a, const bd_value &b) { return !a.null1 && !b.null1 && a.h1() == b.h1(); }

// The one occurrence a link slot reaches (NULL value when none).
bd_value link(bd_value occ, const char *relation, const char *attribute) {
  bd_value out = bd_value_occ(0);
  bd_link_cursor c;
  if (occ.null1 || !occ.h1()) return out;
  if (bd_link_open(&c, 0, &occ, attr_of(relation, attribute), &out)) {
    // The cursor was opened on out itself, so a first step that finds nothing must put the empty
    // value back. The cursor is closed only when its opening succeeded.
    if (!bd_link_next(&c)) out = bd_value_occ(0);
    bd_link_close(&c);
  }
  return out;
}

// Opens no transaction of its own: app_parent_diagram calls it between bd_tx_begin and bd_tx_end.
void write_flag(bd_value occ, const char *relation, const char *attribute, bool on) {
  bd_value v = on ? bd_std_values.bool_true : bd_std_values.bool_false;
  bd_call_modifier(&occ, attr_of(relation, attribute), &v);
}

}  // namespace

// ---- The hooks --------------------------------------------------------------------------------

HCURSOR app_tool_cursor(diag_context *ctx, uint16_t pane, uint16_t tool, HCURSOR cursor) {
  // Each cursor is loaded at its first use and kept for all windows. A load that gave 0 is tried
  // again at the next call.
  static HCURSOR arrow = 0, flow = 0;
  if (tool == 2008) {
    if (!arrow) arrow = LoadCursor(0, IDC_ARROW);
    return arrow;
  }
  if (tool >= 2012 && tool <= 2014) {
    if (!flow) flow = LoadCursor(PF_PROGRAM_INSTANCE, MAKEINTRESOURCE(9000));
    return flow;
  }
  return diag_tool_cursor(ctx->doc, pane, tool, cursor);
}

void app_palette_tool_action(diag_context *ctx, const geo_point *point, int16_t keys, diag_tool tool) {
  switch (tool.tool) {
    case 2009:
      mod_process_tool(ctx, point);
      return;
    case 2010:
      mod_ext_entity_tool(ctx, point);
      return;
    case 2011:
      mod_store_tool(ctx, point);
      return;
    case 2012:
    case 2013:
    case 2014:
      // Line modes: 1 orthogonal, 0 free, 2 curved.
      mod_flow_tool(ctx, point, keys, tool.tool == 2012 ? 1 : tool.tool == 2013 ? 0 : 2);
      return;
    case 2003:
      mod_explode_tool(ctx, point, keys);
      return;
    case 2002:
      symb_tool_merge_duplicates(ctx->self, point, keys);
      return;
    case 2005:
      symb_tool_move_into_process(ctx->self, point, keys);
      return;
    // The three qualifier cells share one tool, which tells them apart by the cell number passed
    // last.
    case 2017:
    case 2018:
    case 2019:
      symb_qualifier_tool(ctx->window, point, keys, int16_t(tool.tool));
      return;
    case 2006:
      mod_selective_renumber_tool(ctx, point);
      return;
    // Only here does the pane matter; the cases above go by the tool number alone.
    default:
      diag_apply_tool(ctx, point, keys, tool.pane, tool.tool);
  }
}

namespace {

// Every selected representation but the flows' (they moved with their
// symbols already).
int16_t not_a_flow(const bd_value *role, const bd_value *) {
  bd_value r = *role;
  return diag_role_relation(&r) != schema_relation_by_name("rg_flux");
}

}  // namespace

int16_t app_move_selection(diag_context *ctx, void *record, int16_t count) {
  if (count == 1) return 1;
  // The record comes untyped through the hook. It is read as a translation for the move and as a
  // plain action for the flows.
  auto *t = static_cast<diag_action_translate *>(record);
  // The context stays in place: its address is in the record, and moving
  // the flows allocates.
  const mm_handle self = ctx->self;
  diag_context_pin pinned(self);
  symb_move_attached_flows(ctx, reinterpret_cast<diag_action *>(t));
  // The filter drops each selected flow, because the step above has already dealt with them;
  // without it a flow moved there would be shifted a second time.
  diag_move_selection(self, t, not_a_flow, nullptr);
  return 0;
}

// ---- Parent Diagram ----------------------------------------------------------------------------

void app_parent_diagram(diag_context *ctx, int16_t keys) {
  // keys is a bit set: 1 is Shift, 2 is Ctrl. With 3, the context process's diagram is shown and
  // this one hidden.
  const bd_value current = ctx->diagram;
  const bd_value process = read(current, "diagramme", "le_processus");
  bd_value target = bd_value_occ(0);
  if (keys & 1) target = read(ctx->root, "repres_zelmor", "le_processus_contex");
  // Also the fallback for Shift when the model has no context process set.
  if (target.null1 || !target.h1()) target = read(process, "processus", "le_processus_parent");
  bd_value diagram = bd_value_occ(0);
  if (target.null1 || !target.h1()) {
    // The root diagram: a parent for the root is offered.
    bd_value model = ctx->root;
    // diagram stays empty on this path, so the block that shows and hides is skipped and only the
    // log reset follows.
    mod_create_root_parent(&model);
  } else {
    diagram = link(target, "processus", "le_diagramme");
  }
  if (!diagram.null1 && diagram.h1()) {
    // A diagram that already has a window needs no change of its flag; its window is activated
    // after the transaction instead.
    mm_handle h = diag_context_find(&diagram);
    HWND window = 0;
    if (h) {
      diag_context_hold other(h);
      window = other.get()->window;
    }
    bd_tx_begin();
    if (!window) write_flag(diagram, "diagramme", "est_montre", true);
    // Hiding goes in the same transaction as showing, so the two flags change together. When the
    // target is this diagram's own process, as with Shift on the context diagram, nothing is
    // hidden.
    if ((keys & 2) && !same(target, process)) write_flag(current, "diagramme", "est_montre", false);
    bd_tx_end();
    // The handle was noted before the transaction, so it is checked again before use.
    if (window && IsWindow(window)) fw_activate(0, window);
  }
  bd_call_event(BD_HOOK_LOG_RESET);
}

// ---- Closing -------------------------------------------------------------------------------------

void app_close_bookkeeping(HWND window) {
  // Runs for both the close and the destroy message. Once the first run has handed everything to
  // an heir, the second finds nothing left that names this window.
  mm_handle mine = diag_context_of_window(window);
  if (!mine || !fw_registry) return;
  bd_value root;
  {
    // The root is copied out under a short hold, so this context is not kept locked by this
    // function during the search.
    diag_context_hold c(mine);
    root = c.get()->root;
  }
  std::vector<HWND> windows(size_t(tab_count(fw_registry)));
  if (!windows.empty()) tab_read(fw_registry, 0, windows.data(), int32_t(windows.size()));
  HWND heir = 0;
  for (HWND w : windows) {
    int16_t kind = 0;
    // The comma expression fills kind before comparing it, and only for a window still registered.
    // Other kinds of window and the closing one cannot be heirs.
    if (w == window || !fw_is_registered(w) || (fw_get_kind(w, &kind), kind) != FW_KIND_DOCUMENT) continue;
    mm_handle h = diag_context_of_window(w);
    if (!h) continue;
    diag_context_hold c(h);
    // The first other diagram window with the same root wins, in registry order.
    if (same(c.get()->root, root)) {
      heir = w;
      break;
    }
  }
  // This was the model's last diagram window: its children and screens keep the owner they have.
  if (!heir) return;
  mm_handle children = fw_get_children(window);
  // The children are copied to a vector first, so giving them a new parent cannot disturb the list
  // being walked.
  std::vector<HWND> kids(children ? size_t(tab_count(children)) : 0);
  if (!kids.empty()) tab_read(children, 0, kids.data(), int32_t(kids.size()));
  for (HWND k : kids) fw_set_parent(k, heir);
  // The screens opened from the closing window open their next pages
  // from the heir: the window they remember goes now.
  if (mm_handle open = ecran_open_instances()) {
    std::vector<mm_handle> instances(size_t(tab_count(open)));
    if (!instances.empty()) tab_read(open, 0, instances.data(), int32_t(instances.size()));
    for (mm_handle h : instances) {
      auto *inst = static_cast<ecran_instance *>(mm_deref(h, 0));
      if (inst && inst->owner == window) inst->owner = heir;
    }
  }
}

// ---- Edit > Clear ----------------------------------------------------------------------------------

int16_t app_clear_check(diag_context *ctx, int16_t *warned) {
  *warned = 0;
  // Only children of this diagram's process count below; a selected process with another parent
  // does not cause a warning.
  const bd_value p = read(ctx->diagram, "diagramme", "le_processus");
  const uint32_t rg_proc = schema_relation_by_name("rg_proc");
  bool found = false;
  // Read without a transaction: with nothing selected, or when the answer
  // is No, the model stays as it was.
  std::vector<bd_value> roles;
  for (const diag_rep_role &s : diag_selected_reps(ctx->diagram)) roles.push_back(s.role);
  for (bd_value r : roles) {
    if (found) break;
    if (diag_role_relation(&r) != rg_proc) continue;
    bd_value process = read(r, "rg_proc", "le_processus");
    bd_value exploded = read(process, "processus", "est_eclate");
    // A null flag counts as not exploded, and such a process has no diagram to warn about.
    if (exploded.null1 || !bd_rd16(exploded.data1, 0)) continue;
    if (!same(read(process, "processus", "le_processus_parent"), p)) continue;
    bd_value dup = read(r, "rg_proc", "nb_duplicata");
    // A null count means a single representation. With 1, its selection alone is enough to warn;
    // with 3, two selected give 2 against 3 and no warning, while all three do.
    const int32_t copies = dup.null1 ? 1 : int32_t(bd_rd16(dup.data1, 0));
    if (copies <= 1) {
      found = true;
      break;
    }
    // The selected representations of the process in this diagram.
    int32_t selected = 0;
    // The count runs over the whole selection and so includes r itself.
    for (bd_value o : roles) {
      if (diag_role_relation(&o) != rg_proc) continue;
      if (same(read(o, "rg_proc", "le_processus"), process)) ++selected;
    }
    found = selected == copies;
  }
  if (!found) return 1;
  char text[512] = {};
  env_table_string(text, sizeof text, 22710, 6);
  *warned = 1;
  // Only answer 3 lets the Clear run. warned is already 1 by then, whatever the answer, so the
  // caller can tell that the question was put.
  return fw_message_box(nullptr, text, 2, 3, 4) == 3 ? 1 : 0;
}

// ---- The handler -----------------------------------------------------------------------------------

namespace {

// Returning 1 here ends the message before the presentation sees it, so the cell is not chosen as
// the current tool. Breaking out of the switch passes it on and the choice goes ahead.
int16_t on_palette(diag_context_hold &ctx, HWND hwnd, fm_message *msg) {
  const uint16_t tool = uint16_t(msg->palette.no_curs);
  const int16_t keys = msg->palette.etat;
  switch (tool) {
    case 2004:
      app_parent_diagram(ctx.get(), keys);
      return 1;
    case 2006:
      // A double click opens the running number's dialog; its Cancel
      // leaves the tool unchosen.
      if (!mod_selective_renumber_palette(msg)) return 1;
      break;
    case 2009:
    case 2010:
    case 2011:
    case 2012:
    case 2013:
    case 2014:
      if (keys & 2) {
        // Ctrl opens the kind's preferences (Ctrl+Shift on the process: its
        // identifiers' preferences) without choosing the tool.
        const int16_t command = tool == 2009 ? ((keys & 1) ? 4363 : 4364)
                                : tool == 2010 ? 4362
                                : tool == 2011 ? 4361
                                               : 4365;
        // The window's model need not be the current data base, so it is selected before a dialog
        // works on its root.
        bd_db_select(ctx.get()->model);
        bd_value model = ctx.get()->root;
        if (command == SYMB_COMMAND_FLOW_PREFS) symb_prefs_flows(hwnd, &model);
        else if (command == SYMB_COMMAND_PROCESS_ID) symb_prefs_process_id(hwnd, &model);
        else symb_prefs_symbol_command(hwnd, &model, command);
        return 1;
      }
      break;
    default:
      break;
  }
  return diag_window_handler(ctx, hwnd, msg);
}

// The window's title from its model and its diagram's process.
void set_title(diag_context *c, HWND hwnd) {
  // Room for 240 characters and the terminator; the size is passed on so that the title is built
  // within it.
  char title[241] = {};
  bd_value process = read(c->diagram, "diagramme", "le_processus");
  bd_value root = c->root;
  mod_window_title(title, sizeof title, &root, &process);
  fw_set_window_text(hwnd, title);
}

// Runs inside the hold and the err_protect of app_model_window_handler, so an error raised in any
// case ends there.
int16_t dispatch(diag_context_hold &ctx, HWND hwnd, fm_message *msg) {
  switch (msg->code) {
    case FM_CREER:
      diag_window_handler(ctx, hwnd, msg);
      set_title(ctx.get(), hwnd);
      return 1;
    case FM_FERMER: {
      // Must come before the presentation handles the message, while the window's context can
      // still be found from the window.
      app_close_bookkeeping(hwnd);
      int16_t r = diag_window_handler(ctx, hwnd, msg);
      bd_call_event(BD_HOOK_LOG_RESET);
      return r;
    }
    case FM_DETRUIRE:
      app_close_bookkeeping(hwnd);
      return diag_window_handler(ctx, hwnd, msg);
    case FM_ACTIVER: {
      // The palette's symbol pictures follow the active window's model.
      diag_context *c = ctx.get();
      if (!c->layout_pending) {
        bd_value model = c->root;
        // Activation may switch models, so the data base is selected before the pictures and the
        // qualifier bin are read from it. Both are skipped while the layout is pending.
        bd_db_select(c->model);
        symb_palette_images_sync(&model);
        symb_qualifier_bin_refresh(symb_bin.window, &model, 1, nullptr, 0);
      }
      return diag_window_handler(ctx, hwnd, msg);
    }
    case FM_CLICK:
    case FM_DOUBLECLICK: {
      const int16_t keys = msg->code == FM_CLICK ? msg->click.etat : msg->doubleclick.etat;
      // The test is for exactly 6, Ctrl (2) plus Alt (4); with Shift added the value is 7 and the
      // flag stays 0.
      mod_ext_set_click(ctx.get(), keys == 6 ? 1 : 0);
      int16_t r = 1;
      if (msg->code == FM_DOUBLECLICK && keys == 6)
        mod_explode_tool(ctx.get(), &msg->doubleclick.point, 6);
      else
        r = diag_window_handler(ctx, hwnd, msg);
      mod_ext_set_click(ctx.get(), 0);
      // A single click always counts as handled; only a double click passes on the presentation's
      // answer.
      return msg->code == FM_CLICK ? 1 : r;
    }
    case FM_PALETTE:
      return on_palette(ctx, hwnd, msg);
    case FM_INITMENU:
      diag_window_handler(ctx, hwnd, msg);
      // Comes after the presentation's own pass, so the application's menu states have the last
      // word.
      app_update_model_menu(ctx, hwnd);
      return 1;
    case FM_MENU: {
      int16_t warned = 0;
      int16_t r = app_model_menu_command(ctx, msg->menu.action, &warned);
      // A 0 from the application means the command is not its own, and the presentation gets it.
      if (!r) r = diag_window_handler(ctx, hwnd, msg);
      if (warned) bd_call_event(BD_HOOK_LOG_RESET);
      return r;
    }
    default:
      return diag_window_handler(ctx, hwnd, msg);
  }
}

}  // namespace

int16_t app_model_window_handler(HWND hwnd, fm_message *msg) {
  mm_handle h = 0;
  if (msg->code == FM_CREER) {
    h = mm_handle(reinterpret_cast<intptr_t>(msg->creer.params));
    if (!h) return 0;
    // The handle is stored before dispatch, so messages sent to the window while it is being
    // created already find their context.
    fw_set_user_data(hwnd, 0, sizeof h, &h);
    diag_context *c = static_cast<diag_context *>(mm_deref(h, 1));
    c->window = hwnd;
    c->dropped = 0;
    mod_ext_set_click(c, 0);
  } else {
    h = diag_context_of_window(hwnd);
    if (!h) return 0;
  }
  int16_t result = 0;
  err_code code = 0;
  {
    // One lock for the message; a context dropped meanwhile is freed at
    // this last unlock.
    diag_context_hold ctx(h);
    code = err_protect([&] { result = dispatch(ctx, hwnd, msg); });
  }
  // Reported once the hold's scope has ended, so this message's lock is released before the box's
  // modal loop runs.
  if (code) return app_report_error(code);
  return result;
}
