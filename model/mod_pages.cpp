// The model screens' page handlers.
#include "model/mod_pages.h"

#include <cstring>

#include "base/env.h"
#include "base/gfx_bitmap.h"
#include "base/tab.h"
#include "db/bd.h"
#include "db/bd_watch.h"
#include "db/schema_lookup.h"
#include "framework/fw_item.h"
#include "framework/fw_list.h"
#include "framework/fw_menu.h"
#include "framework/fw_message.h"
#include "framework/fw_registry.h"
#include "framework/fw_shell.h"
#include "model/mod_class.h"
#include "notation/symb_db.h"
#include "model/app_services.h"
#include "model/mod_screens.h"
#include "notation/symb_quals.h"
#include "screens/fld_api.h"
#include "screens/occ_chooser.h"

namespace {

// flow_rows compares this with the item of each draw message, so a draw of another list on the
// same page leaves the row state as it was.
constexpr int16_t FLOW_LIST = 8;
constexpr int16_t QUALIFIER_LIST = 18;

// The row state is set before ecran_page_exec gets the draw message; set afterwards, the columns
// would be drawn with the previous row's object and flow.
int16_t flow_rows(HWND d, fm_message *msg) {
  if (msg->code == FM_LISTE_DESSINE && msg->liste_dessine.item == FLOW_LIST) {
    bd_value object, flow;
    fld_current_occurrence(d, &object);
    fld_list_value(d, FLOW_LIST, int32_t(msg->liste_dessine.elem), &flow);
    mod_flow_row_set(object, flow);
  }
  return ecran_page_exec(d, msg);
}

int16_t qualifier_rows(HWND d, fm_message *msg) {
  if (msg->code == FM_CREER) lst_set_item_height(d, QUALIFIER_LIST, mod_icon_row_height());
  return ecran_page_exec(d, msg);
}

// Gives 0 when the relation or the attribute is unknown. is_true tests for that 0; the other
// callers pass the result on as it is.
uint32_t att(const char *relation, const char *name) {
  uint32_t r = schema_relation_by_name(relation);
  return r ? schema_relation_attr_by_name(r, name) : 0;
}
// An unknown attribute or an occurrence that is not alive counts as false, so callers may pass the
// null process that popup_process can return. Any nonzero number counts as true.
bool is_true(const bd_value &occ, const char *relation, const char *name) {
  uint32_t a = att(relation, name);
  return a && mod_alive(occ) && symb_db::read_number(&occ, a, 0) != 0;
}

// The rules' texts (list 22710), boxes without a title.
int16_t rule_box(uint16_t entry, int16_t icon, int16_t buttons, int16_t def) {
  char text[512] = {};
  env_table_string(text, sizeof text, 22710, entry);
  return fw_message_box(nullptr, text, icon, buttons, def);
}

// A list whose rows a drag reorders: accepts the drag and moves the
// dropped row's occurrence in the order attribute under its owner. 1 when
// the message was the list's.
int16_t drag_reorder(HWND d, fm_message *msg, int16_t list, uint32_t owner, uint32_t order) {
  // A drag starting in another list gives 0 here, and the caller then hands the message to its
  // default handling.
  if (msg->code == FM_LISTE_DEPL_DEBUT) return msg->liste_depl_debut.item == list;
  // A drop whose hf is set is not taken as a reorder either; it is left to the caller's default
  // handling.
  if (msg->code != FM_LISTE_DEPL_FIN || msg->liste_depl_fin.item != list || msg->liste_depl_fin.hf) return 0;
  fld_move_record move{0, list, int32_t(msg->liste_depl_fin.elem), int32_t(msg->liste_depl_fin.a)};
  fld_list_move(d, &move, owner, order);
  return 1;
}

// ---- External processes ------------------------------------------------------------------------

uint32_t g_external_watcher = 0;
// Raised after each successful creation of a Process Description page and lowered when one is
// destroyed. The pages share one watcher, which is created on the step from 0 to 1 and deleted on
// the step back to 0.
int32_t g_description_pages = 0;

// Only a page showing the changed process is touched, and only the first one found; with none open
// the event has no effect.
void on_external_changed(bd_watch_event *e) {
  bd_value process = mod_event_occ(e);
  if (HWND d = mod_find_open_page(12101, &process)) mod_process_page_states(d, &process);
}

// Where a page's process popups find their process: the screen's own, or
// a link attribute of the single selected row of a list.
struct process_popup {
  // The dialog template id, as ecran_page_id_of_window returns it.
  uint16_t page;
  int16_t popup;
  int16_t list;             // 0: the screen's process
  const char *relation;     // the rows' relation
  const char *link;         // the rows' link to the process, null: the row itself
};
// A page can have two popups: on 12106, popup 8 concerns the process linked to the selected row of
// list 7, popup 12 the screen's own process. The search must therefore match both page and popup.
const process_popup k_process_popups[] = {
    {12101, 19, 0, nullptr, nullptr},
    {12102, 21, 0, nullptr, nullptr},
    {12103, 25, 0, nullptr, nullptr},
    {12104, 24, 0, nullptr, nullptr},
    {12106, 8, 7, "pres_proc", "le_processus_pres"},
    {12106, 12, 0, nullptr, nullptr},
    {12110, 8, 7, "pres_proc", "le_processus_dudiag"},
    {12110, 13, 0, nullptr, nullptr},
    {12072, 18, 17, "qual_proc", "le_processus"},
    {12122, 17, 16, "ress_proc", "le_processus"},
    {12100, 12, 11, nullptr, nullptr},
};

// The process a popup concerns; NULL unless exactly one row is selected.
bd_value popup_process(HWND d, const process_popup &p) {
  bd_value occ = bd_value_occ(0);
  if (!p.list) {
    fld_current_occurrence(d, &occ);
    return occ;
  }
  int32_t n = 0, row = -1;
  lst_get_selected_count(d, p.list, &n);
  // Searching on from row -1 yields the first selected row, which is the only one because the
  // count is 1.
  if (n != 1 || !lst_next_selected(d, p.list, -1, &row)) return bd_value_occ(0);
  fld_list_value(d, p.list, row, &occ);
  // Without a link the row is itself the process. A row that is not alive is returned unfollowed,
  // and is_true then answers false for it.
  if (!p.link || !mod_alive(occ)) return occ;
  return symb_db::linked(&occ, att(p.relation, p.link));
}

// After the default handling of a popup's opening: greys the process
// entries when its process is external.
int16_t process_popups(HWND d, fm_message *msg) {
  int16_t r = ecran_page_exec(d, msg);
  if (msg->code != FM_INITPOPUP) return r;
  uint16_t page = ecran_page_id_of_window(d);
  for (const process_popup &p : k_process_popups) {
    if (p.page != page || p.popup != msg->initpopup.item) continue;
    bd_value process = popup_process(d, p);
    // With no row or several rows selected the process is null, so the entries stay as the default
    // handling left them.
    if (is_true(process, "processus", "est_externe")) {
      HMENU menu = 0;
      mod_grey_process_popup(d, p.popup, &menu);
    }
  }
  return r;
}

// After a successful creation, the page's copy of "External" is read-only.
int16_t external_copy(HWND d, fm_message *msg, int16_t control) {
  // Messages other than the creation take the popup path, so a page using this function needs no
  // separate call to process_popups.
  if (msg->code != FM_CREER) return process_popups(d, msg);
  int16_t r = ecran_page_exec(d, msg);
  if (r) dlg_enable_item(d, control, 0);
  return r;
}

}  // namespace

// Walks the registered windows in order and returns the first match. The template is compared
// first, so windows of other pages are never asked for their occurrence.
HWND mod_find_open_page(uint16_t template_id, const bd_value *occurrence) {
  if (!fw_registry || !occurrence || occurrence->null1) return 0;
  int32_t n = tab_count(fw_registry);
  for (int32_t i = 0; i < n; ++i) {
    HWND w = 0;
    tab_read(fw_registry, i, &w, 1);
    if (ecran_page_id_of_window(w) != template_id) continue;
    bd_value current;
    fld_current_occurrence(w, &current);
    if (mod_same(current, *occurrence)) return w;
  }
  return 0;
}

// An exploded process that is neither external nor the context gets control 15 disabled, 4 and 6
// shown, 3 and 5 hidden. Once it is external, 15 is disabled as well, but 3 and 5 replace 4 and 6.
void mod_process_page_states(HWND d, const bd_value *process) {
  const bool external = is_true(*process, "processus", "est_externe");
  const bool exploded = is_true(*process, "processus", "est_eclate");
  dlg_enable_item(d, 15, !external && !exploded);
  // The context process is recognised by its non-null le_repres_zelmor_con link; a process that is
  // not alive counts as neither context nor external.
  const bool context = mod_alive(*process) && !symb_db::linked(process, att("processus", "le_repres_zelmor_con")).null1;
  const bool labels = !external && !context;
  dlg_show_item(d, 4, labels);
  dlg_show_item(d, 6, labels);
  dlg_show_item(d, 3, !labels);
  dlg_show_item(d, 5, !labels);
  dlg_show_item(d, 7, 1);
  dlg_show_item(d, 9, 1);
  dlg_show_item(d, 8, 0);
  dlg_show_item(d, 10, 0);
}

void mod_grey_process_popup(HWND d, int16_t popup, HMENU *menu) {
  // Without a menu bound to the control nothing is changed; otherwise the handle is also left in
  // the caller's variable.
  if (!menu_popup_get_menu(d, popup, menu) || !*menu) return;
  for (int16_t id = 4; id <= 8; ++id) menu_set_item_state(menu, id, 2, 2);
}

uint32_t mod_external_watcher() { return g_external_watcher; }

int16_t p11_desc_proc_exe(HWND d, fm_message *msg) {
  switch (msg->code) {
    case FM_CREER: {
      int16_t r = ecran_page_exec(d, msg);
      // A failed creation leaves before the count is raised, so it neither creates the watcher nor
      // keeps it alive.
      if (!r) return r;
      if (g_description_pages++ == 0) {
        // The span in parts only refers to this array; static storage keeps it valid after the
        // handler returns.
        static uint32_t attrs[1];
        attrs[0] = att("processus", "est_externe");
        bd_watch_parts parts;
        parts.attributes = std::span<const uint32_t>(attrs, 1);
        g_external_watcher = bd_watch_create(BD_WATCH_VALUE | BD_WATCH_AFTER_COMMIT | BD_WATCH_ATTR_LIST |
                                                 BD_WATCH_INSERT_ATTRS,
                                             on_external_changed, parts);
      }
      // mod_process_page_states does not touch control 16, so the watcher's later refreshes leave
      // it disabled.
      dlg_enable_item(d, 16, 0);
      bd_value process;
      fld_current_occurrence(d, &process);
      mod_process_page_states(d, &process);
      return r;
    }
    case FM_ACTION:
      if (msg->action.action == 1 || msg->action.action == 17) {
        int16_t checked = 0;
        dlg_get_check(d, 15, &checked);
        // The box is enabled only while the process is neither external nor exploded, so the
        // question comes up for a newly set check and not again for a process already external.
        // Any answer but 1 returns before the default handler sees the action.
        if (checked && IsWindowEnabled(dlg_item(d, 15)) && rule_box(5, 2, 2, 2) != 1) return 0;
      }
      return process_popups(d, msg);
    case FM_DETRUIRE:
      // With two pages open, closing one takes the count from 2 to 1 and keeps the watcher;
      // closing the other reaches 0 and deletes it.
      if (g_description_pages > 0 && --g_description_pages == 0 && g_external_watcher) {
        bd_watch_delete(g_external_watcher);
        g_external_watcher = 0;
      }
      return ecran_page_exec(d, msg);
    default:
      return process_popups(d, msg);
  }
}

int16_t p11_ressources_exe(HWND d, fm_message *msg) {
  constexpr int16_t RESOURCES = 14;
  if (drag_reorder(d, msg, RESOURCES, att("processus", "les_ress_proc"), att("ress_proc", "sequence"))) return 1;
  return external_copy(d, msg, 23);
}

int16_t p11_proc_present_exe(HWND d, fm_message *msg) { return process_popups(d, msg); }
int16_t p11_proc_ou_pres_exe(HWND d, fm_message *msg) { return external_copy(d, msg, 11); }
int16_t p6_processus_exe(HWND d, fm_message *msg) {
  // The message goes on to the default handling whether or not an icon was chosen.
  if (msg->code == FM_ACTION && msg->action.action == 22) mod_choose_icon(d, 28, 21);
  return process_popups(d, msg);
}
int16_t p18_processus_exe(HWND d, fm_message *msg) { return process_popups(d, msg); }

// ---- Qualifiers ------------------------------------------------------------------------------

namespace {

constexpr int16_t QUALIFIERS = 12, AVAILABLE = 7, ADD = 8, MODIFY = 10, ICON = 5, ICON_NUMBER = 19, ICON_BUTTON = 6;
// Inclusive: 16 available qualifiers are accepted, a 17th is refused.
constexpr int32_t MAX_AVAILABLE = 16;

void icon_cell(int32_t dc, const occ_column *, const void *value, const geo_rect *cell) {
  uint16_t n = 0;
  // The cell value is the two-byte record built by mod_icon_number_table; copying it makes no
  // assumption about its alignment.
  std::memcpy(&n, value, 2);
  mod_draw_qualifier_icon(dc, n, cell);
}

bool available(const bd_value &q) { return is_true(q, "qualificatif", "est_dispon"); }

// Whether the qualifiers counted with the page's would be more than 16
// available: count starts the count; the list's rows are added, selected
// rows counted whatever they hold when count_selected is set, the others
// when available. Stops as soon as the count passes 16.
bool too_many_available(HWND d, int32_t count, bool count_selected) {
  int32_t rows = int32_t(SendDlgItemMessage(d, QUALIFIERS, LB_GETCOUNT, 0, 0));
  // For an Add the count starts at 1 for the new qualifier: 15 available rows give 16 and pass, 16
  // give 17 and are refused.
  for (int32_t r = 0; r < rows && count <= MAX_AVAILABLE; ++r) {
    bool selected = count_selected && SendDlgItemMessage(d, QUALIFIERS, LB_GETSEL, WPARAM(r), 0) > 0;
    // A modification gives the selected rows the page's checked state, so their stored state does
    // not matter. With 16 other rows available, a selected unavailable row makes 17; if the
    // selected row is itself one of the 16, the total stays 16.
    if (selected) {
      ++count;
      continue;
    }
    bd_value q;
    fld_list_value(d, QUALIFIERS, r, &q);
    if (available(q)) ++count;
  }
  return count > MAX_AVAILABLE;
}

bool checked(HWND d, int16_t id) {
  int16_t on = 0;
  dlg_get_check(d, id, &on);
  return on != 0;
}

// The icon button of a qualifier link page, then the default handling.
int16_t icon_page(HWND d, fm_message *msg, int16_t button, int16_t number_field, int16_t icon_field) {
  if (msg->code == FM_ACTION && msg->action.action == button) mod_choose_icon(d, number_field, icon_field);
  return process_popups(d, msg);
}

}  // namespace

// Numbers are appended in order, so a row's index equals the number it holds; mod_choose_icon
// relies on this. The caller destroys the table.
mm_handle mod_icon_number_table(int32_t count) {
  if (count <= 0) return 0;
  mm_handle t = 0;
  tab_create(&t, 0, 2, 4096, 2);
  for (int32_t i = 0; i < count; ++i) {
    uint16_t n = uint16_t(i);
    tab_insert(t, -1, &n, 1);
  }
  return t;
}

int16_t mod_choose_icon(HWND d, int16_t number_field, int16_t icon_field) {
  mm_handle table = mod_icon_number_table(symb_qualifier_icon_count());
  if (!table) return 0;
  // Destroys the table on every way out below, whether the user chooses or cancels.
  struct table_guard {
    mm_handle t;
    ~table_guard() { tab_destroy(t); }
  } guard{table};
  occ_column_desc column{};
  column.drawer = icon_cell;
  column.weight = 1;
  occ_list_params list{};
  list.flags = OCC_LIST_RECORDS;
  list.rows = table;
  list.columns = &column;
  list.column_count = 1;
  list.row_height = mod_icon_row_height();
  occ_chooser_params chooser{};
  chooser.flags = OCC_CHOOSE_SINGLE | OCC_CHOOSE_INDEX;
  int32_t row = -1;
  // A cancelled choice leaves both fields unchanged.
  if (occ_choose(&row, &chooser, &list) != 1 || row < 0) return 0;
  // The chosen row index is the icon number itself, given the type of the no_icon attribute.
  bd_value v = bd_value_u16(symb_db::type_of(att("qualificatif", "no_icon")), uint16_t(row));
  fld_set_control_value(d, number_field, &v);
  fld_set_control_value(d, icon_field, &v);
  InvalidateRect(dlg_item(d, icon_field), nullptr, TRUE);
  return 1;
}

int16_t p5_qualifs_exe(HWND d, fm_message *msg) {
  switch (msg->code) {
    case FM_CREER:
      lst_set_item_height(d, QUALIFIERS, mod_icon_row_height());
      break;
    case FM_LISTE_DEPL_DEBUT:
    case FM_LISTE_DEPL_FIN:
      if (drag_reorder(d, msg, QUALIFIERS, att("repres_zelmor", "les_qualificatif"), att("qualificatif", "sequence")))
        return 1;
      break;
    case FM_ACTION: {
      const int16_t a = msg->action.action;
      if (a == ICON_BUTTON) {
        mod_choose_icon(d, ICON_NUMBER, ICON);
        // Answers 1 even when the choice was cancelled, so the default handler does not see this
        // action, unlike on the link pages.
        return 1;
      }
      if (a == ADD && checked(d, AVAILABLE) && too_many_available(d, 1, false)) {
        rule_box(3, 1, 1, 1);
        return 1;
      }
      // Action 1 gets the same check as Modify while the Modify button is enabled. The count
      // starts at 0 because the selected rows are counted in the loop; an unchecked box cannot
      // raise the total, so it skips the check.
      if ((a == 1 || a == MODIFY) && IsWindowEnabled(dlg_item(d, MODIFY)) && checked(d, AVAILABLE) &&
          too_many_available(d, 0, true)) {
        rule_box(3, 1, 1, 1);
        return 1;
      }
      break;
    }
    default:
      break;
  }
  return ecran_page_exec(d, msg);
}

// Control 26 is the button, 32 the number field and 25 the icon field.
int16_t p6_flux_exe(HWND d, fm_message *msg) { return icon_page(d, msg, 26, 32, 25); }
int16_t p6_depots_exe(HWND d, fm_message *msg) { return icon_page(d, msg, 23, 29, 22); }
int16_t p6_ent_ext_exe(HWND d, fm_message *msg) { return icon_page(d, msg, 23, 29, 22); }

int32_t mod_icon_row_height() {
  // An icon 200 units high gives rows of 254; without a bitmap the zeroed rectangle leaves 54.
  geo_rect size{};
  if (HBITMAP bm = symb_qualifier_icon(0)) gfx_bitmap_size(0, bm, &size);
  return size.y_max - size.y_min + 54;
}

int16_t p3_flux_exe(HWND d, fm_message *msg) { return flow_rows(d, msg); }
int16_t p8_flux_exe(HWND d, fm_message *msg) { return flow_rows(d, msg); }
// Each message takes one path, since all three helpers end in ecran_page_exec and chaining them
// would run the default handling twice.
int16_t p11_flux_exe(HWND d, fm_message *msg) {
  if (msg->code == FM_CREER) return external_copy(d, msg, 19);
  if (msg->code == FM_INITPOPUP) return process_popups(d, msg);
  return flow_rows(d, msg);
}
int16_t p3_qualifs_exe(HWND d, fm_message *msg) { return qualifier_rows(d, msg); }
int16_t p8_qualifs_exe(HWND d, fm_message *msg) { return qualifier_rows(d, msg); }
int16_t p10_qualifs_exe(HWND d, fm_message *msg) { return qualifier_rows(d, msg); }
int16_t p11_qualifs_exe(HWND d, fm_message *msg) {
  if (msg->code == FM_CREER) {
    // The height is set here rather than through qualifier_rows, which would run the default
    // creation itself before external_copy ran it again.
    lst_set_item_height(d, QUALIFIER_LIST, mod_icon_row_height());
    return external_copy(d, msg, 22);
  }
  return process_popups(d, msg);
}
