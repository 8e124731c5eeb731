// The diagram menu commands by role.
#include "presentation/diag_menu.h"
#include "presentation/diag_pane.h"
#include "presentation/diag_browse.h"

#include <vector>

#include "base/tab.h"
#include "db/qp.h"
#include "db/bd_clone.h"
#include "db/modfile.h"
#include "db/schema_access.h"
#include "db/schema_lookup.h"
#include "framework/fw_cursor.h"
#include "framework/fw_fontdlg.h"
#include "framework/fw_item.h"
#include "framework/fw_menu.h"
#include "framework/fw_texte.h"
#include "dictionary/uvo_cleanup.h"
#include "model/app_edit.h"
#include "presentation/diag_access.h"
#include "presentation/diag_box.h"
#include "presentation/diag_click.h"
#include "presentation/diag_clip.h"
#include "presentation/diag_context.h"
#include "presentation/diag_dlg.h"
#include "presentation/diag_file.h"
#include "presentation/diag_method.h"
#include "presentation/diag_print.h"
#include "presentation/diag_query.h"
#include "presentation/diag_services.h"
#include "presentation/diag_text.h"
#include "presentation/diag_zoom.h"

using namespace schema_col;

namespace {

// Turns a menu command into a role and the role into work on the drawing window's model.
// diagram_menu_command looks the id up with app_command_role and switches on the role, handing
// edit commands to diag_edit_command and bulk work to diag_selection_action or diag_set_outline.
// Handlers select the context's model before touching its values and wrap their own writes in a
// transaction. Separately, the document class carries a table of submenus by group:
// diag_build_menu_groups fills it, diag_menu_entry reads it, and diag_free_menu_groups detaches
// the shared palettes popup before destroying it.
uint32_t attr_of(const char *relation, const char *name) { return diag_access::attr(relation, name); }
using diag_access::type_of;

// Records the popups of menu (and theirs) under their groups.
void record_groups(std::vector<HMENU> &groups, HMENU menu) {
  // Walks the menu depth first. The group is the high byte of the popup's id: id 0x4503 belongs to
  // group 0x45 (69), so the table grows to 70 entries and the groups skipped on the way hold 0.
  for (int16_t i = 0, n = menu_get_count(&menu); i < n; ++i) {
    int16_t id = menu_get_item_id(&menu, i);
    if (menu_get_item_kind(&menu, id) != MENU_KIND_POPUP) continue;
    HMENU sub = 0;
    menu_get_submenu(&menu, id, &sub);
    if (!sub) continue;
    // The cast comes first because ids from 0x8000 up are negative as int16_t; shifted directly
    // they would become a huge index.
    size_t group = uint16_t(id) >> 8;
    if (groups.size() <= group) groups.resize(group + 1, HMENU(0));
    // The first popup met keeps the group. A parent is stored before its children are visited, so
    // a nested popup with the same high byte does not replace it.
    if (!groups[group]) groups[group] = sub;
    record_groups(groups, sub);
  }
}

void write_root(diag_context_hold &ctx, uint32_t a, bd_value v) {
  // The root is copied out of the context because the call takes a pointer to it. The transaction
  // covers this single write.
  bd_value root = ctx.get()->root;
  bd_db_select(ctx.get()->model);
  bd_tx_begin();
  bd_call_modifier(&root, a, &v);
  bd_tx_end();
}

// Adapts the callback signature: arg is the address of clone_model's local model variable, so it
// may be used only while modfile_clone is running.
void store_places(void *arg) { diag_store_window_places(*static_cast<uint32_t *>(arg)); }

int16_t clone_model(diag_context_hold &ctx) {
  uint32_t model = ctx.get()->model;
  // Flushed before the clone request is filled in, as Save does before saving, so that texts still
  // held outside the model are not left behind.
  diag_flush_model_texts(model);
  bd_db_select(model);
  static const uint16_t types[] = {22550, 0};
  modfile_clone_request req;
  req.model = ctx.get()->root;
  req.kinds = modfile_model_kinds;
  req.type_lists = types;
  req.store_window_places = store_places;
  req.arg = &model;
  modfile_clone(&req);
  return 1;
}

// Grid: the three values and the model's unit through the grid dialog,
// written in one transaction when confirmed.
int16_t grid_command(diag_context_hold &ctx) {
  bd_db_select(ctx.get()->model);
  bd_value diagram = ctx.get()->diagram, root = ctx.get()->root;
  uint32_t ag = diag_schema.attr[DIAG_A_GRILLE], as = diag_schema.attr[DIAG_A_GRILLE_MONTRE],
           aa = diag_schema.attr[DIAG_A_GRILLE_ACTIVE];
  // A diagram without a stored spacing shows 1000 by 1000 in the dialog, and confirming the dialog
  // stores whatever it then holds.
  int32_t spacing[2] = {1000, 1000};
  bd_value g = diag_access::read(diagram, ag);
  if (!g.null1) std::memcpy(spacing, g.data1, sizeof spacing);
  auto flag = [&](uint32_t a) {
    bd_value v = diag_access::read(diagram, a);
    return int16_t(!v.null1 && bd_rd16(v.data1, 0) ? 1 : 0);
  };
  int16_t shown = flag(as), active = flag(aa);
  int32_t unit = DIAG_UNIT_CM;
  diag_model_unit(&root, &unit);
  // Cancelling still returns 1: the command was handled, and as no transaction has been opened yet
  // the model stays unmodified.
  if (!diag_grid_dialog(ctx.get()->window, spacing, &shown, &active, int16_t(unit))) return 1;
  bd_value v = bd_value_null(type_of(ag));
  v.null1 = 0;
  std::memcpy(v.data1, spacing, sizeof spacing);
  // The model is selected and the diagram read again because other code may have run while the
  // dialog was up; values taken before it are not relied on for the writes.
  bd_db_select(ctx.get()->model);
  diagram = ctx.get()->diagram;
  bd_tx_begin();
  diag_access::write(diagram, ag, v);
  diag_access::write(diagram, as, bd_value_u16(type_of(as), uint16_t(shown)));
  diag_access::write(diagram, aa, bd_value_u16(type_of(aa), uint16_t(active)));
  bd_tx_end();
  return 1;
}

// Drawing Size: pages across and down never fewer than the contents need,
// written with the pages-shown flag in one transaction when confirmed.
int16_t drawing_size_command(diag_context_hold &ctx) {
  mm_handle h = ctx.handle();
  bd_db_select(ctx.get()->model);
  geo_rect extent{0, 0, 0, 0};
  diag_selection_extent(h, &extent, 0);
  bd_value diagram = ctx.get()->diagram, root = ctx.get()->root;
  // The starting values stand for one page by one page at zoom 1/1 in case the settings are NULL.
  // The zoom is read because the call returns the three pairs together; it is not used here.
  int32_t page[2] = {0, 0}, pages[2] = {1, 1}, zoom[2] = {1, 1};
  diag_read_page_settings(&diagram, page, pages, zoom);
  bd_value shown = diag_access::read(diagram, diag_schema.attr[DIAG_A_PAGE_MONTRE]);
  int16_t breaks = !shown.null1 && bd_rd16(shown.data1, 0) ? 1 : 0;
  int32_t unit = DIAG_UNIT_CM;
  diag_model_unit(&root, &unit);
  // The extent of the contents goes to the dialog as the lower bound for pages, which is why it is
  // measured before the dialog opens. Cancelling writes nothing.
  if (!diag_drawing_size_dialog(ctx.get()->window, page, &breaks, pages, &extent, unit)) return 1;
  uint32_t an = diag_schema.attr[DIAG_A_NB_PAGE], am = diag_schema.attr[DIAG_A_PAGE_MONTRE];
  bd_value v = bd_value_null(type_of(an));
  v.null1 = 0;
  std::memcpy(v.data1, pages, sizeof pages);
  bd_db_select(ctx.get()->model);
  diagram = ctx.get()->diagram;
  bd_tx_begin();
  diag_access::write(diagram, an, v);
  diag_access::write(diagram, am, bd_value_u16(type_of(am), uint16_t(breaks ? 1 : 0)));
  bd_tx_end();
  return 1;
}

// Specify: action 13 to the first selected representation's role.
int16_t specify_command(diag_context_hold &ctx) {
  bd_db_select(ctx.get()->model);
  bd_value diagram = ctx.get()->diagram, rep, surf;
  // With nothing selected the query finds no row and the command ends as handled.
  if (!qp_run_once(diag_query(DIAG_Q_SELECTED_RECTS), &diagram, &rep, &surf)) return 1;
  // le_role is kept from the role's side: reached by a join.
  bd_value r = rep, link = qp_rec_value(diag_schema.attr[DIAG_A_REP_LE_ROLE]), role;
  if (!qp_run_once(qp_std_join, &r, &link, &role)) return 1;
  // A relation of 0 means there is no method to call for this role.
  uint32_t rel = diag_role_relation(&role);
  if (!rel) return 1;
  // The context is passed along with the window, so that a method such as the free text's can take
  // its handle from the context without looking it up by window.
  diag_action_specify a{DIAG_ACT_SPECIFY, ctx.get()->window, 0, 0, 0, 0, ctx.get()};
  diag_call_method(rel, &role, reinterpret_cast<diag_action *>(&a));
  return 1;
}

}  // namespace

// Scans up to the -1 end mark or DIAG_ROLE_COUNT entries. The return value has to be tested: an
// unlisted id of 21 leaves 21 in *role, which by itself looks like DIAG_ROLE_GRID.
int16_t app_command_role(const diag_doc_class *doc, int16_t id, int16_t *role) {
  if (doc && doc->command_roles)
    for (int16_t i = 0; i < DIAG_ROLE_COUNT && doc->command_roles[i] != -1; ++i)
      if (doc->command_roles[i] == id) {
        *role = i;
        return 1;
      }
  *role = id;
  return 0;
}

// Checks each entry from 0 up to the role, because a table may end early and nothing behind its -1
// may be read. With the end mark at index 20, asking for role 34 stops there and gives -1. The
// role has to be below DIAG_ROLE_COUNT.
int16_t diag_role_command(const diag_doc_class *doc, int16_t role) {
  if (!doc || !doc->command_roles || role < 0) return -1;
  for (int16_t i = 0; i <= role; ++i)
    if (doc->command_roles[i] == -1) return -1;
  return doc->command_roles[role];
}

// ---- Menu groups -----------------------------------------------------------------------

void diag_build_menu_groups(diag_doc_class *doc) {
  // A rebuild starts by releasing the old table, which also detaches the palettes menu from the
  // old bar before it is attached again.
  diag_free_menu_groups(doc);
  if (!doc->menu_bar) return;
  std::vector<HMENU> groups;
  record_groups(groups, doc->menu_bar);
  // The table has one entry more than the highest group found, so a group id can index it
  // directly; groups without a popup read as 0.
  tab_create(&doc->menu_groups, int32_t(groups.size()), sizeof(HMENU));
  if (!groups.empty()) tab_write(doc->menu_groups, 0, groups.data(), int32_t(groups.size()));
  // This part comes after the table is written because diag_menu_entry reads it. Masking with
  // 0xFF00 turns the command id into its group id, and the item is changed only if it sits
  // directly in that group's submenu, not in a nested one.
  int16_t palettes = diag_role_command(doc, DIAG_ROLE_PALETTES);
  HMENU group = 0, owner = 0;
  int16_t position = 0;
  if (palettes > 0 && diag_palettes_menu && diag_menu_entry(doc, int16_t(palettes & 0xFF00), &group) &&
      menu_locate(group, palettes, &owner, &position) && owner == group)
    menu_set_submenu(&owner, palettes, &diag_palettes_menu);
}

void diag_free_menu_groups(diag_doc_class *doc) {
  // Without a table there is nothing to undo, so a second call does no harm. The table is
  // destroyed last because finding the Palettes item still needs it.
  if (!doc->menu_groups) return;
  int16_t palettes = diag_role_command(doc, DIAG_ROLE_PALETTES);
  HMENU owner = 0, found = 0;
  int16_t position = 0;
  if (palettes > 0 && diag_menu_entry(doc, int16_t(palettes & 0xFF00), &owner) &&
      menu_locate(owner, palettes, &found, &position) && found == owner &&
      menu_get_item_kind(&owner, palettes) == MENU_KIND_POPUP) {
    HMENU sub = 0;
    menu_get_submenu(&owner, palettes, &sub);
    // The palettes menu stays the module's: the item is a command again.
    if (sub == diag_palettes_menu) {
      menu_set_submenu(&owner, palettes, nullptr);
      menu_register(diag_palettes_menu, 1);  // detaching unregistered it
    }
  }
  tab_destroy(doc->menu_groups);
  doc->menu_groups = 0;
}

int16_t diag_menu_entry(const diag_doc_class *doc, int16_t group_id, HMENU *out) {
  // *out is left untouched when the group lies beyond the table, but is set to 0 when the group
  // exists without a popup. The return value is 0 in both cases.
  size_t group = uint16_t(group_id) >> 8;
  if (!doc || !doc->menu_groups || int32_t(group) >= tab_count(doc->menu_groups)) return 0;
  HMENU m = 0;
  tab_read(doc->menu_groups, int32_t(group), &m, 1);
  if (out) *out = m;
  return m ? 1 : 0;
}

// ---- Bulk operations on the selection ------------------------------------------------------

namespace {

using rep_role = diag_rep_role;

// The selected representations of the diagram with their roles, read
// before anything is written (an empty selection writes nothing).
std::vector<rep_role> selection_of(const bd_value &diagram) { return diag_selected_reps(diagram); }

// The wait cursor while a bulk operation runs.
struct wait_cursor {
  HCURSOR before = 0;
  // The cursor in use is saved on construction and put back by the destructor, so the early
  // returns of the functions using it restore it too.
  wait_cursor() {
    cursor_get(&before);
    cursor_set(&fw_cursor_wait);
  }
  ~wait_cursor() { cursor_set(&before); }
};

// Works on a copy because the calls take non-const pointers. A role without a relation gives 0,
// which the delete and outline callers read as a refusal.
int16_t call_role(const bd_value &role, diag_action *a) {
  bd_value r = role;
  uint32_t rel = diag_role_relation(&r);
  return rel ? diag_call_method(rel, &r, a) : 0;
}

}  // namespace

int16_t diag_selection_action(mm_handle h, int16_t code) {
  // The selection is a list made before the loop, so copies created and representations deleted on
  // the way do not change what is visited; a new copy is not duplicated again.
  wait_cursor wait;
  diag_context *c = static_cast<diag_context *>(mm_deref(h, 0));
  bd_db_select(c->model);
  std::vector<rep_role> selection = selection_of(c->diagram);
  // Cleared before anything is deleted, and also with an empty selection, so that the pointer
  // state keeps no hit from before the command.
  if (code == DIAG_ACT_MAY_DELETE) diag_pointer.hit = 0;
  if (selection.empty()) return 1;
  const int colour_slots[4] = {DIAG_A_REP_COULEUR, DIAG_A_REP_COUL_BGD, DIAG_A_REP_COUL_TXT, DIAG_A_REP_EST_EVIDENCE};
  bd_tx_begin();
  for (rep_role &s : selection) {
    // Dereferenced again on each pass, so that the pointer handed to a method is not one taken
    // before earlier method calls.
    diag_context *ctx = static_cast<diag_context *>(mm_deref(h, 0));
    if (code == DIAG_ACT_MAY_DELETE) {
      diag_action_rep a{DIAG_ACT_MAY_DELETE, &s.rep, ctx};
      // The representation is destroyed here, not by the method, which only answers whether it may
      // go. A role without a method keeps its representation.
      if (call_role(s.role, reinterpret_cast<diag_action *>(&a))) bd_call_detruire(&s.rep);
    } else if (code == DIAG_ACT_DUPLICATE) {
      bd_value kept[4];
      // The colours and the outline are read before the method runs, so the source's values are
      // known whatever the method writes.
      for (int i = 0; i < 4; ++i) kept[i] = diag_access::read(s.rep, diag_schema.attr[colour_slots[i]]);
      bd_value copy = s.rep;
      diag_action_rep a{DIAG_ACT_DUPLICATE, &copy, ctx};
      call_role(s.role, reinterpret_cast<diag_action *>(&a));
      // The method reports the new representation by replacing copy. If it is NULL or still the
      // source, nothing was duplicated and the source stays selected.
      if (copy.null1 || copy.h1() == s.rep.h1()) continue;
      diag_access::write(s.rep, diag_schema.attr[DIAG_A_REP_EST_SELECT], bd_std_values.bool_false);
      // A value that was NULL on the source is skipped, so the copy keeps what it was created
      // with.
      for (int i = 0; i < 4; ++i)
        if (!kept[i].null1) diag_access::write(copy, diag_schema.attr[colour_slots[i]], kept[i]);
    } else {
      diag_action_rep a{code, &s.rep, ctx};
      call_role(s.role, reinterpret_cast<diag_action *>(&a));
    }
  }
  bd_tx_end();
  return 1;
}

void diag_set_outline(mm_handle h, int16_t on) {
  // Outlining asks each role's method first; removing an outline asks nobody, so a representation
  // can lose one even if its method would refuse to give it.
  diag_context *c = static_cast<diag_context *>(mm_deref(h, 0));
  bd_db_select(c->model);
  // Nothing selected: no transaction, the model stays unmodified.
  std::vector<rep_role> selection = selection_of(c->diagram);
  if (selection.empty()) return;
  bd_tx_begin();
  for (rep_role &s : selection) {
    if (on) {
      diag_action_ref a{DIAG_ACT_MAY_OUTLINE, s.rep};
      // A refusal skips this representation and the loop goes on with the next.
      if (!call_role(s.role, reinterpret_cast<diag_action *>(&a))) continue;
    }
    diag_access::write(s.rep, diag_schema.attr[DIAG_A_REP_EST_EVIDENCE],
                       on ? bd_std_values.bool_true : bd_std_values.bool_false);
  }
  bd_tx_end();
}

// ---- Commands ----------------------------------------------------------------------------

int16_t diag_edit_command(diag_context_hold &ctx, int16_t role) {
  // An open in-place editor takes the command, so that Undo or Clear acts on the text and not on
  // the drawing behind it. The command counts as handled even when the editor cannot carry it out.
  HWND w = ctx.get()->window;
  if (w && texte_is_open(w)) {
    static const int16_t edit_of_role[] = {5, 1, 3, 2, 4};  // undo, cut, copy, paste, clear
    // The subtraction makes roles 10 to 14 the indexes 0 to 4: DIAG_ROLE_CUT is 11, index 1. The
    // role must lie in that range, and the five roles must stay consecutive in the table's order.
    int16_t command = edit_of_role[role - DIAG_ROLE_UNDO];
    if (dlg_can_edit_command(0, command)) dlg_edit_command(0, command);
    return 1;
  }
  switch (role) {
    case DIAG_ROLE_UNDO:
      bd_db_select(ctx.get()->model);
      app_undo_redo();
      return 1;
    case DIAG_ROLE_CUT:
    case DIAG_ROLE_COPY:
      diag_copy_selection(ctx.handle(), role == DIAG_ROLE_CUT);
      return 1;
    case DIAG_ROLE_PASTE:
      diag_paste(ctx.handle());
      return 1;
    case DIAG_ROLE_CLEAR:
      return diag_selection_action(ctx.handle(), DIAG_ACT_MAY_DELETE);
    default:
      return 0;
  }
}

void diag_toggle_print_option(diag_context_hold &ctx, int16_t option) {
  // Option 4 picks s_couleur_imp and any other value s_cadre_imp. If the schema lacks the
  // attribute the option is left alone.
  uint32_t a = attr_of("repres_zelmor", option == 4 ? "s_couleur_imp" : "s_cadre_imp");
  if (!a) return;
  bd_db_select(ctx.get()->model);
  bd_value root = ctx.get()->root, old;
  bd_call_consulter(&root, a, &old);
  bool was = !old.null1 && bd_rd16(old.data1, 0) != 0;
  write_root(ctx, a, bd_value_u16(type_of(a), was ? 0 : 1));
}

int16_t diagram_menu_command(diag_context_hold &ctx, fm_message *msg) {
  int16_t role = 0;
  // An id without a role can still belong to the palettes group, recognised by its high byte. What
  // remains returns 0 so that the caller can try elsewhere.
  if (!app_command_role(ctx.get()->doc, msg->menu.action, &role)) {
    // The palettes menu's commands show or open their panes.
    if ((uint16_t(msg->menu.action) >> 8) == uint16_t(DIAG_GROUP_PALETTES)) {
      // The components menu is asked first; the general palettes handler sees only what it
      // declines.
      if (diag_components_menu_command(ctx.handle(), msg->menu.action)) return 1;
      return diag_palettes_menu_command(ctx.handle(), msg->menu.action);
    }
    return 0;
  }
  mm_handle h = ctx.handle();
  switch (role) {
    case DIAG_ROLE_CLOSE:
      diag_close_model(h);
      return 1;
    case DIAG_ROLE_SAVE:
    case DIAG_ROLE_SAVE_AS:
      // Texts are flushed before the password check, so this happens even if the save is then
      // refused. A refusal also counts as handled.
      diag_flush_model_texts(ctx.get()->model);
      if (diag_check_save_password(h)) diag_save_model(h, role == DIAG_ROLE_SAVE_AS);
      return 1;
    case DIAG_ROLE_PASSWORDS: {
      bd_db_select(ctx.get()->model);
      bd_value root = ctx.get()->root;
      modfile_passwords_dialog(ctx.get()->desktop, &root, attr_of("repres_zelmor", "mot_passe_lec"),
                               attr_of("repres_zelmor", "mot_passe_maj"), attr_of("repres_zelmor", "mp_prem_sauve"));
      return 1;
    }
    case DIAG_ROLE_UNDO:
    case DIAG_ROLE_CUT:
    case DIAG_ROLE_COPY:
    case DIAG_ROLE_PASTE:
    case DIAG_ROLE_CLEAR:
      return diag_edit_command(ctx, role);
    case DIAG_ROLE_DUPLICATE:
      return diag_selection_action(h, DIAG_ACT_DUPLICATE);
    case DIAG_ROLE_SELECT: {
      bd_db_select(ctx.get()->model);
      bd_value diagram = ctx.get()->diagram;
      diag_select_dialog(ctx.get()->desktop, &diagram);
      return 1;
    }
    case DIAG_ROLE_SELECT_ALL: {
      wait_cursor wait;
      bd_db_select(ctx.get()->model);
      bd_value diagram = ctx.get()->diagram, c = diag_ctx_value(h), yes = bd_std_values.bool_true;
      bd_tx_begin();
      // Opening the query does the selecting and no rows are read from it, which is why the open
      // itself stands inside the transaction.
      qp_open(diag_query(DIAG_Q_SELECT_ALLOWED), &diagram, &c, &yes);
      bd_tx_end();
      return 1;
    }
    case DIAG_ROLE_FONTS: {
      bd_db_select(ctx.get()->model);
      bd_value diagram = ctx.get()->diagram;
      diag_fonts_dialog(ctx.get()->window, &diagram, 1);
      return 1;
    }
    case DIAG_ROLE_FREE_TEXT_FONT:
      diag_text_font_dialog(h);
      return 1;
    case DIAG_ROLE_GRID:
      return grid_command(ctx);
    case DIAG_ROLE_REPOSITION:
      return diag_selection_action(h, DIAG_ACT_REPLACE_LABELS);
    case DIAG_ROLE_STRAIGHTEN:
      return diag_selection_action(h, DIAG_ACT_STRAIGHTEN);
    case DIAG_ROLE_FIT:
      bd_db_select(ctx.get()->model);
      // Has to come before the fit action: fit_text and fit_picture measure through the context's
      // drawing context and give up when it has none.
      diag_printer_layout_dc(h);
      return diag_selection_action(h, DIAG_ACT_FIT);
    case DIAG_ROLE_OUTLINE:
    case DIAG_ROLE_REMOVE_OUTLINE:
      diag_set_outline(h, role == DIAG_ROLE_OUTLINE);
      return 1;
    case DIAG_ROLE_SHOW_ALL: {
      bd_db_select(ctx.get()->model);
      bd_value diagram = ctx.get()->diagram;
      diag_show_all(&diagram);
      return 1;
    }
    case DIAG_ROLE_HIDE: {
      bd_db_select(ctx.get()->model);
      bd_value diagram = ctx.get()->diagram;
      if (selection_of(diagram).empty()) return 1;  // the model stays unmodified
      bd_tx_begin();
      diag_hide_selection(&diagram);
      bd_tx_end();
      return 1;
    }
    case DIAG_ROLE_NORMAL_SIZE:
    case DIAG_ROLE_ENLARGE:
    case DIAG_ROLE_REDUCE:
    case DIAG_ROLE_REDUCE_TO_FIT:
      diag_zoom_command(h, role);
      return 1;
    case DIAG_ROLE_DRAWING_SIZE:
      return drawing_size_command(ctx);
    case DIAG_ROLE_SPECIFY:
      return specify_command(ctx);
    case DIAG_ROLE_COMMENTS_FONT: {
      bd_db_select(ctx.get()->model);
      bd_value represent = ctx.get()->represent;
      font_choose_attribute(ctx.get()->window, &represent, attr_of("represent", "fonte_not"));
      return 1;
    }
    case DIAG_ROLE_CLONE:
      return clone_model(ctx);
    case DIAG_ROLE_PAGE_SETUP:
      diag_page_setup(h, 0);
      return 1;
    case DIAG_ROLE_PRINT:
      diag_print_window(h);
      return 1;
    case DIAG_ROLE_PRINT_COLOUR:
      diag_toggle_print_option(ctx, 4);
      return 1;
    case DIAG_ROLE_PRINTER_FIT:
      diag_toggle_print_option(ctx, 8);
      return 1;
    case DIAG_ROLE_CENTIMETERS:
    case DIAG_ROLE_INCHES: {
      uint32_t a = attr_of("repres_zelmor", "unite_mesure");
      // The unit is stored as 1 for centimetres and 2 for inches, the value diag_model_unit's
      // callers in the grid and size commands work with.
      write_root(ctx, a, bd_value_u16(type_of(a), role == DIAG_ROLE_CENTIMETERS ? 1 : 2));
      return 1;
    }
    case DIAG_ROLE_MODEL_CLEANUP:
    case DIAG_ROLE_PROJECT_CLEANUP: {
      bd_db_select(ctx.get()->model);
      // Both commands run the same cleanup and differ in where it starts: the presentation root
      // for the model, the context's project for the project.
      bd_value root = role == DIAG_ROLE_MODEL_CLEANUP ? ctx.get()->root : ctx.get()->project;
      uvo_cleanup(ctx.get()->window, &root);
      return 1;
    }
    default:
      // Roles 0-2, 9, 34 and 38-41 are the desktop's.
      return 0;
  }
}
