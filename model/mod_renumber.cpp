// Renumbering: the Renumber dialog, the renumbering of processes, stores
// and external entities, and selective renumbering with tool 2006.
#include "model/mod_renumber.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/env.h"
#include "base/gfx_draw.h"
#include "base/gfx_text.h"
#include "base/tab.h"
#include "base/txt.h"
#include "base/val.h"
#include "db/bd_report.h"
#include "db/schema_lookup.h"
#include "framework/fw_cursor.h"
#include "framework/fw_item.h"
#include "framework/fw_list.h"
#include "framework/fw_record.h"
#include "framework/fw_registry.h"
#include "framework/fw_shell.h"
#include "model/mod_class.h"
#include "model/sel_diagrams.h"
#include "notation/symb_db.h"
#include "platform/user.h"
#include "presentation/diag_click.h"
#include "presentation/diag_context.h"
#include "presentation/diag_query.h"
#include "presentation/diag_services.h"

using symb_db::read;

// Shared by the selective dialog, which sets number and increment, and the tool, which uses the
// number and advances it. It outlives the dialog, so reopening it shows the number reached by the
// last click.
mod_selective_state mod_selective = {1, 1, 0};

namespace {

// The refusals of LIST 22166.
enum : uint16_t { TOO_LARGE_KIND = 0, TOO_LARGE_DIAGRAM = 1, TOO_LARGE_CLICK = 2 };

struct names_t {
  // The schema handle the identifiers were resolved for; a different current handle makes N()
  // resolve them again.
  uint32_t set = 0;
  uint32_t processes = 0;
  uint32_t rp_no_dup = 0;
  // depot and entite_extern, rg_depot and rg_ent_ext: index 0 store, 1 entity
  uint32_t kind[2] = {}, k_id[2] = {}, k_model_list[2] = {}, k_rep[2] = {}, k_rep_object[2] = {};
};
names_t g_n;
const names_t &N() {
  if (g_n.set == schema_current_handle() && g_n.processes) return g_n;
  // Has to run first: the lookups below start from the relations in mod_s. Functions that use
  // mod_s directly rely on an earlier call of N() for the same reason.
  mod_schema_resolve();
  auto A = [](uint32_t rel, const char *n) { return rel ? schema_relation_attr_by_name(rel, n) : 0u; };
  g_n.processes = A(mod_s.repres_zelmor, "les_processus");
  g_n.rp_no_dup = A(mod_s.rg_proc, "no_duplicata");
  g_n.kind[0] = mod_s.depot;
  g_n.kind[1] = mod_s.entite_extern;
  g_n.k_model_list[0] = A(mod_s.repres_zelmor, "les_depot");
  g_n.k_model_list[1] = A(mod_s.repres_zelmor, "les_entite_extern");
  g_n.k_rep[0] = mod_s.rg_depot;
  g_n.k_rep[1] = mod_s.rg_ent_ext;
  g_n.k_rep_object[0] = A(mod_s.rg_depot, "le_depot");
  g_n.k_rep_object[1] = A(mod_s.rg_ent_ext, "le_entite_extern");
  for (int k = 0; k < 2; ++k) g_n.k_id[k] = A(g_n.kind[k], "id");
  g_n.set = schema_current_handle();
  return g_n;
}

uint32_t number(const bd_value &occ, uint32_t attr) {
  bd_value v = read(&occ, attr);
  // NULL reads as 0 and the value is cut to its low 16 bits, so a stored -1 compares as 65535.
  // Sorting and the search for a holder both work on this form.
  return v.null1 ? 0 : uint32_t(symb_db::number_of(v)) & 0xFFFFu;
}

// A refusal of LIST 22166 in a box without title: stop icon, OK.
void refuse(uint16_t entry, const char *arg = nullptr) {
  char tmpl[512] = {}, text[512] = {};
  env_table_string(tmpl, sizeof tmpl, uint16_t(MOD_RENUMBER_DIALOG), entry);
  // Without an argument the text is copied as it stands and does not pass through the formatter.
  if (arg) txt_format(text, sizeof text, tmpl, arg);
  else txt_copy_n(text, tmpl, sizeof text);
  fw_message_box(nullptr, text, 1, 1, 1);
}

void show_conflict() {
  char title[256] = {};
  env_load_string(title, sizeof title, MOD_RENUMBER_CONFLICT);
  bd_violation_show(title);
}

// Whether the last of count numbers from first by increment passes the
// limit (in 64 bits: no wrap).
bool too_large(uint32_t first, uint32_t increment, size_t count) {
  // Ten, fifteen, twenty, twenty-five: first 10, increment 5 and count 4 test 25, the last number
  // given, and not the 30 that would follow. A count of 0 is let through before count - 1 could
  // wrap.
  return count && uint64_t(first) + uint64_t(increment) * uint64_t(count - 1) > MOD_RENUMBER_MAX;
}

std::vector<bd_value> children_by_number(const bd_value &process) {
  std::vector<bd_value> out;
  for (const bd_value &c : mod_links(&process, mod_s.p_children))
    if (mod_alive(c)) out.push_back(c);
  // Children without a number sort as 0 and come first; equal numbers keep the order of the
  // parent's list.
  std::stable_sort(out.begin(), out.end(), [](const bd_value &a, const bd_value &b) {
    return number(a, mod_s.p_id_num) < number(b, mod_s.p_id_num);
  });
  return out;
}

// The children shown in the diagram by their first symbol, top edge
// highest first, then left edge leftmost first; ties keep reading order.
std::vector<bd_value> children_by_place(const bd_value &diagram, const std::vector<bd_value> &children) {
  // Children without a suitable symbol in this diagram are missing from the result, so a graphical
  // renumbering leaves their numbers as they are.
  const names_t &n = N();
  struct placed {
    bd_value process;
    geo_rect rect;
  };
  std::vector<placed> rows;
  for (const bd_value &c : children)
    for (const bd_value &rep : mod_links(&c, mod_s.p_rg_proc)) {
      // A process can have several symbols; the one whose no_duplicata is 1 sets its place.
      if (!mod_alive(rep) || number(rep, n.rp_no_dup) != 1) continue;
      bd_value element = read(&rep, mod_s.rp_rep);
      if (!mod_alive(element) || !mod_same(read(&element, mod_s.g_diagramme), diagram)) continue;
      geo_rect r{};
      // A symbol without a rectangle has no place to sort by and is left out.
      if (!mod_surf_of(&element, &r)) continue;
      rows.push_back({c, r});
    }
  std::stable_sort(rows.begin(), rows.end(), [](const placed &a, const placed &b) {
    // The vertical axis grows upwards here, so the larger y_max comes first. With tops and left
    // edges (100, 50), (100, 10) and (120, 90) the order is third, second, first. The tops must be
    // equal for the left edge to count: a symbol one unit higher comes first wherever it stands.
    if (a.rect.y_max != b.rect.y_max) return a.rect.y_max > b.rect.y_max;
    return a.rect.x_min < b.rect.x_min;
  });
  std::vector<bd_value> out;
  for (const placed &p : rows) out.push_back(p.process);
  return out;
}

std::string id_text(const bd_value &process) {
  std::string s = mod_read_text(&process, mod_s.p_id_alpha_hier);
  // Drops one leading period, so ".1.2" is shown as "1.2".
  return !s.empty() && s[0] == '.' ? s.substr(1) : s;
}

}  // namespace

// ---- The numbers -------------------------------------------------------------------------------

int16_t mod_renumber_number(const char *text, uint32_t *value) {
  // Accepts a positive whole number with an optional plus sign: "+12" gives 12, while "0", an
  // empty text and NULL are refused.
  if (!text || !*text || !valid_udint(text)) return 0;
  const char *digits = *text == '+' ? text + 1 : text;
  const unsigned long long v = std::strtoull(digits, nullptr, 10);
  if (v == 0) return 0;
  // A number beyond the limit is accepted and lowered to the limit. Digits too long even for
  // strtoull end there too, since it returns its largest value for them.
  if (value) *value = uint32_t(std::min<unsigned long long>(v, MOD_RENUMBER_MAX));
  return 1;
}

void mod_renumber_processes(const uint32_t *diagrams, int32_t count, uint32_t first, uint16_t increment,
                            int16_t order) {
  // Called for its effect: it makes sure mod_s is resolved before the links below are read.
  N();
  // The numbers of each diagram decided first, the refusals shown on the
  // way; then all written in one transaction.
  struct plan {
    std::vector<bd_value> visit;
  };
  std::vector<plan> plans;
  for (int32_t i = 0; i < count; ++i) {
    bd_value diagram = bd_value_occ(mm_handle(diagrams[i]));
    if (!mod_alive(diagram)) continue;
    bd_value process = read(&diagram, mod_s.d_processus);
    if (!mod_alive(process)) continue;
    std::vector<bd_value> children = children_by_number(process);
    // Counts all live children, also in graphical order, where fewer may be renumbered. A refusal
    // drops this diagram and the others go on.
    if (too_large(first, increment, children.size())) {
      refuse(TOO_LARGE_DIAGRAM, id_text(process).c_str());
      continue;
    }
    // The order is settled now, from the numbers as they were before the first write.
    plans.push_back({order == MOD_RENUMBER_GRAPHICAL ? children_by_place(diagram, children) : children});
  }
  if (plans.empty()) return;
  // Taken before the transaction so that a refused commit can be rolled back to this point.
  const int32_t mark = diag_context_mark();
  err_code code = err_protect([&] {
    bd_tx_begin();
    for (const plan &p : plans) {
      // Numbering starts afresh in each diagram. Children 3, 7 and 9 with first 10 and increment 5
      // become 10, 15 and 20.
      uint32_t n = first;
      for (const bd_value &c : p.visit) {
        // While the loop runs two siblings may hold the same number: moving 1, 2, 3 up by one
        // first makes a second 2. One transaction spans all the writes, so these moments stay
        // inside it.
        mod_write_number_if_changed(&c, mod_s.p_id_num, int32_t(n));
        n += increment;
      }
    }
    bd_tx_end();
  });
  // Violations are expected, for instance through a child that kept its number, and are shown
  // after the rollback. Other errors are passed on to the caller.
  if (code == BD_ERR_VIOLATIONS) {
    diag_context_rollback(mark);
    show_conflict();
    return;
  }
  if (code) err_raise(code);
}

void mod_renumber_kind(const bd_value *model, uint32_t first, uint16_t increment, int16_t kind) {
  const names_t &n = N();
  // A kind other than MOD_RENUMBER_ENTITIES is treated as stores.
  const int k = kind == MOD_RENUMBER_ENTITIES ? 1 : 0;
  std::vector<bd_value> objects;
  for (const bd_value &o : mod_links(model, n.k_model_list[k]))
    if (mod_alive(o)) objects.push_back(o);
  // Checked before the first write, so a refusal leaves the whole model's numbers untouched.
  if (too_large(first, increment, objects.size())) {
    refuse(TOO_LARGE_KIND);
    return;
  }
  // Renumbering keeps the present order and closes gaps: ids 4, NULL and 9 with first 1 and
  // increment 1 become 2, 1 and 3.
  std::stable_sort(objects.begin(), objects.end(),
                   [&](const bd_value &a, const bd_value &b) { return number(a, n.k_id[k]) < number(b, n.k_id[k]); });
  err_code code = err_protect([&] {
    bd_tx_begin();
    uint32_t v = first;
    for (const bd_value &o : objects) {
      mod_write_number_if_changed(&o, n.k_id[k], int32_t(v));
      v += increment;
    }
    bd_tx_end();
  });
  if (code == BD_ERR_VIOLATIONS) {
    bd_violation_show(nullptr);
    return;
  }
  if (code) err_raise(code);
}

// ---- The Renumber dialog -----------------------------------------------------------------------

namespace {

mm_handle state_of(HWND dialog) { return mod_dialog_state(dialog); }
// Callers copy the record or ask for the pointer anew at each use; they do not hold it across
// other calls. A nonzero modified goes with a write to the record.
mod_renumber_state *st(mm_handle h, int16_t modified = 0) {
  return static_cast<mod_renumber_state *>(mm_deref(h, modified));
}

std::vector<uint32_t> table_u32(mm_handle t) {
  // A zero handle gives an empty vector, and an empty table is not read.
  std::vector<uint32_t> out(t ? size_t(tab_count(t)) : 0);
  if (!out.empty()) tab_read(t, 0, out.data(), int32_t(out.size()));
  return out;
}

int16_t checked(HWND dialog, int16_t id) {
  int16_t on = 0;
  dlg_get_check(dialog, id, &on);
  return on;
}

void update_button(HWND dialog, mm_handle h) {
  const mod_renumber_state s = *st(h);
  bool on = s.first_valid && s.increment_valid;
  // The selection matters for processes alone; stores and entities are renumbered over the whole
  // model, so two valid numbers are enough there.
  if (checked(dialog, MOD_RENUMBER_PROCESSES)) on = on && s.selection && tab_count(s.selection) > 0;
  dlg_enable_item(dialog, MOD_RENUMBER_GO, on ? 1 : 0);
}

// The selection table from the list, the descendants first added when
// the check box is set; outside the processes' mode nothing stays
// selected.
void take_selection(HWND dialog, mm_handle h) {
  if (!checked(dialog, MOD_RENUMBER_PROCESSES)) {
    lst_select(dialog, MOD_RENUMBER_LIST, -1, 0);
  } else if (checked(dialog, MOD_RENUMBER_DESCENDANTS)) {
    // Must come before the selection is taken, because the table is filled from what the list then
    // shows as selected.
    sel_diagrams_extend(dialog, MOD_RENUMBER_LIST, st(h)->table, st(h)->selection);
  }
  sel_diagrams_take(dialog, MOD_RENUMBER_LIST, st(h)->table, st(h)->selection);
  update_button(dialog, h);
}

// Descendants and the two orders have a meaning for processes alone, so they are disabled in the
// other modes.
void processes_mode(HWND dialog, int16_t on) {
  for (int16_t id : {MOD_RENUMBER_DESCENDANTS, MOD_RENUMBER_NUMERICAL, MOD_RENUMBER_GRAPHICAL})
    dlg_enable_item(dialog, id, on);
}

// Typing in the two number edits: a character that no unsigned number
// holds beeps and is refused (nonzero).
int16_t refuse_char(const fm_f_validcar &m, int16_t first, int16_t second) {
  // Characters for other items, and valid ones, are let through with 0.
  if ((m.item != first && m.item != second) || valid_uint_car(m.car)) return 0;
  MessageBeep(0);
  return 1;
}

// An invalid text leaves value untouched, so the caller's starting value stands.
int16_t edit_valid(HWND dialog, int16_t id, uint32_t *value = nullptr) {
  char text[VAL_TEXT_SIZE] = {};
  dlg_get_text(dialog, id, text, sizeof text);
  return mod_renumber_number(text, value);
}

void run(HWND dialog, mm_handle h) {
  uint32_t first = 1, increment = 1;
  edit_valid(dialog, MOD_RENUMBER_FIRST, &first);
  edit_valid(dialog, MOD_RENUMBER_INCREMENT, &increment);
  // Model and selection are copied out of the record, so the work below does not depend on it
  // staying in place.
  const bd_value model = st(h)->model;
  const std::vector<uint32_t> chosen = table_u32(st(h)->selection);
  {
    bd_value m = model;
    if (uint32_t db = diag_context_model_id(&m)) bd_db_select(db);
  }
  // Errors are held back until the dialog is closed, then raised again.
  err_code code = err_protect([&] {
    mod_wait_cursor cursor;
    if (checked(dialog, MOD_RENUMBER_PROCESSES)) {
      const int16_t order = checked(dialog, MOD_RENUMBER_NUMERICAL) ? MOD_RENUMBER_NUMERICAL : MOD_RENUMBER_GRAPHICAL;
      mod_renumber_processes(chosen.data(), int32_t(chosen.size()), first, uint16_t(increment), order);
    } else {
      mod_renumber_kind(&model, first, uint16_t(increment),
                        checked(dialog, MOD_RENUMBER_ENTITIES) ? MOD_RENUMBER_ENTITIES : MOD_RENUMBER_STORES);
    }
  });
  // Closing leads to FM_DETRUIRE, which frees the record, so h must not be used after this.
  fw_close_window(dialog);
  if (code) err_raise(code);
}

}  // namespace

void mod_renumber_open(const bd_value *model) {
  mm_handle h = mm_alloc(1, sizeof(mod_renumber_state));
  {
    mod_renumber_state s{};
    s.model = *model;
    // The fresh record is filled as a whole: the model is set and the tables are zero until
    // FM_CREER makes them.
    std::memcpy(st(h, 1), &s, sizeof s);
  }
  // Without a window for the model, the desktop owns the dialog.
  HWND owner = diag_find_model_window(model);
  HWND dialog = 0;
  err_code code = err_protect([&] {
    fw_open_dialog(&dialog, owner ? owner : fw_desktop, MOD_RENUMBER_DIALOG, FW_MODE_MODAL, mod_renumber_handler,
                   int16_t(sizeof h), intptr_t(h));
  });
  // The handler frees the record at FM_DETRUIRE; one never created is ours.
  if (!dialog) mm_free(h, 0);
  if (code) err_raise(code);
}

int16_t mod_renumber_handler(HWND dialog, fm_message *msg) {
  switch (msg->code) {
    case FM_CREER: {
      mm_handle h = mm_handle(reinterpret_cast<intptr_t>(msg->creer.params));
      // From here on state_of finds the record through the dialog; the creation parameter comes
      // with this message alone.
      fw_set_user_data(dialog, 0, sizeof h, &h);
      mm_handle sel = 0;
      tab_create(&sel, 0, uint16_t(sizeof(uint32_t)));
      // The two column items of the dialog template serve as rulers: their rectangles give the
      // list's columns.
      geo_rect id{}, name{};
      dlg_get_item_rect(dialog, MOD_RENUMBER_ID_COLUMN, &id);
      dlg_get_item_rect(dialog, MOD_RENUMBER_NAME_COLUMN, &name);
      bd_value model = st(h)->model;
      mm_handle table = 0;
      sel_diagrams_build(&model, &table);
      {
        // The pointer is taken once the tables are built and is dropped with the block, before the
        // dialog calls below.
        mod_renumber_state *s = st(h, 1);
        s->selection = sel;
        s->table = table;
        s->id_left = id.x_min;
        s->name_left = name.x_min;
        s->name_width = name.x_max - name.x_min;
        // Matches the "1" put into both edits below.
        s->first_valid = s->increment_valid = 1;
      }
      // The list gets a row count and no texts; FM_LISTE_DESSINE draws its rows from the table.
      lst_set_count(dialog, MOD_RENUMBER_LIST, tab_count(table));
      // Processes is the starting mode and nothing is selected yet, so there is nothing to
      // renumber.
      dlg_enable_item(dialog, MOD_RENUMBER_GO, 0);
      dlg_check_one(dialog, MOD_RENUMBER_PROCESSES, MOD_RENUMBER_PROCESSES, MOD_RENUMBER_ENTITIES);
      dlg_set_check(dialog, MOD_RENUMBER_DESCENDANTS, 0);
      dlg_check_one(dialog, MOD_RENUMBER_GRAPHICAL, MOD_RENUMBER_NUMERICAL, MOD_RENUMBER_GRAPHICAL);
      dlg_set_text(dialog, MOD_RENUMBER_FIRST, "1");
      dlg_set_text(dialog, MOD_RENUMBER_INCREMENT, "1");
      dlg_select_text(dialog, MOD_RENUMBER_FIRST, int32_t(0xFFFF0000u));
      return 1;
    }
    case FM_LISTE_DESSINE: {
      mm_handle h = state_of(dialog);
      if (msg->liste_dessine.item != MOD_RENUMBER_LIST || !h) return 1;
      const mod_renumber_state s = *st(h);
      // The identifier column reaches up to the name column: with left edges 10 and 60 it is 50
      // wide.
      sel_diagrams_draw_row(dialog, msg->liste_dessine, s.table, s.id_left, s.name_left - s.id_left, s.name_left,
                            s.name_width);
      return 1;
    }
    case FM_LISTE_SELECT: {
      mm_handle h = state_of(dialog);
      if (!h || msg->liste_select.item != MOD_RENUMBER_LIST) return 1;
      take_selection(dialog, h);
      return 1;
    }
    case FM_VALIDCAR:
      return refuse_char(msg->validcar, MOD_RENUMBER_FIRST, MOD_RENUMBER_INCREMENT);
    case FM_ACTION: {
      mm_handle h = state_of(dialog);
      // Before FM_CREER has stored the record and after FM_DETRUIRE has cleared it there is no
      // state to work on.
      if (!h) return 0;
      switch (msg->action.action) {
        case MOD_RENUMBER_PROCESSES:
          processes_mode(dialog, 1);
          take_selection(dialog, h);
          return 1;
        case MOD_RENUMBER_STORES:
        case MOD_RENUMBER_ENTITIES:
          processes_mode(dialog, 0);
          take_selection(dialog, h);
          return 1;
        case MOD_RENUMBER_DESCENDANTS:
          take_selection(dialog, h);
          return 1;
        case MOD_RENUMBER_FIRST:
          // The verdict is stored so that update_button can combine it with the other edit's
          // without reading the texts again.
          st(h, 1)->first_valid = edit_valid(dialog, MOD_RENUMBER_FIRST);
          update_button(dialog, h);
          return 1;
        case MOD_RENUMBER_INCREMENT:
          st(h, 1)->increment_valid = edit_valid(dialog, MOD_RENUMBER_INCREMENT);
          update_button(dialog, h);
          return 1;
        case MOD_RENUMBER_GO:
          // The enabled state is what vouches for valid numbers and, for processes, a selection;
          // run() does not test them again.
          if (dlg_is_item_enabled(dialog, MOD_RENUMBER_GO)) run(dialog, h);
          return 1;
        case 2:
          fw_close_window(dialog);
          return 1;
        default:
          return 0;
      }
    }
    case FM_FERMER:
      fw_close_window(dialog);
      return 1;
    case FM_DETRUIRE: {
      mm_handle h = state_of(dialog);
      if (!h) return 0;
      // Copied because the tables must be destroyed before the record that holds their handles.
      const mod_renumber_state s = *st(h);
      if (s.table) tab_destroy(s.table);
      if (s.selection) tab_destroy(s.selection);
      mm_free(h, 0);
      h = 0;
      // Zeroes the stored handle so that a later message finds no state instead of a freed record.
      fw_set_user_data(dialog, 0, sizeof h, &h);
      return 0;
    }
    default:
      return 0;
  }
}

// ---- Selective renumbering ---------------------------------------------------------------------

namespace {

void selective_update(HWND dialog) {
  // Both edits must hold a positive number before item 1, which accepts the dialog, is enabled.
  const bool on = edit_valid(dialog, MOD_SELECTIVE_NUMBER) && edit_valid(dialog, MOD_SELECTIVE_INCREMENT);
  dlg_enable_item(dialog, 1, on ? 1 : 0);
}

int16_t selective_handler(HWND dialog, fm_message *msg) {
  switch (msg->code) {
    case FM_CREER: {
      // Clicks may have taken the number past the limit. It is shown as it is, and accepting it
      // lowers it to the limit.
      dlg_set_text(dialog, MOD_SELECTIVE_NUMBER, std::to_string(mod_selective.number).c_str());
      dlg_set_text(dialog, MOD_SELECTIVE_INCREMENT, std::to_string(mod_selective.increment).c_str());
      dlg_select_text(dialog, MOD_SELECTIVE_NUMBER, int32_t(0xFFFF0000u));
      selective_update(dialog);
      return 1;
    }
    case FM_VALIDCAR:
      return refuse_char(msg->validcar, MOD_SELECTIVE_NUMBER, MOD_SELECTIVE_INCREMENT);
    case FM_ACTION:
      switch (msg->action.action) {
        case MOD_SELECTIVE_NUMBER:
        case MOD_SELECTIVE_INCREMENT:
          selective_update(dialog);
          return 1;
        case 1: {
          // Read into locals first, so that an invalid edit leaves the shared state as it was and
          // the dialog open.
          uint32_t number = 0, increment = 0;
          if (!edit_valid(dialog, MOD_SELECTIVE_NUMBER, &number) ||
              !edit_valid(dialog, MOD_SELECTIVE_INCREMENT, &increment))
            return 1;
          mod_selective.number = number;
          mod_selective.increment = uint16_t(increment);
          // Marks acceptance; the other ways of closing leave the 0 set before the dialog opened.
          mod_selective.result = 1;
          fw_close_window(dialog);
          return 1;
        }
        case 2:
          fw_close_window(dialog);
          return 1;
        default:
          return 0;
      }
    case FM_FERMER:
      fw_close_window(dialog);
      return 1;
    default:
      return 0;
  }
}

// The model's object of the kind whose id is n, other than the object.
bd_value holder_of(const bd_value &model, int k, uint32_t n, const bd_value &object) {
  // Gives the first match in the model's list, or NULL when the number is free.
  const names_t &names = N();
  for (const bd_value &o : mod_links(&model, names.k_model_list[k]))
    if (mod_alive(o) && !mod_same(o, object) && number(o, names.k_id[k]) == n) return o;
  return bd_value_occ(0);
}

void give_process(const bd_value &process, uint32_t n) {
  // Read before the writes, because the sibling that gives up n receives it.
  const uint32_t old = number(process, mod_s.p_id_num);
  const int32_t mark = diag_context_mark();
  err_code code = err_protect([&] {
    bd_tx_begin();
    // Numbers are exchanged among the children of one parent. Of siblings 1, 2 and 3, giving 3 to
    // the first turns the third into 1. A process without a live parent just takes the number.
    bd_value parent = read(&process, mod_s.p_parent);
    if (mod_alive(parent))
      for (const bd_value &s : mod_links(&parent, mod_s.p_children))
        if (mod_alive(s) && !mod_same(s, process) && number(s, mod_s.p_id_num) == n) {
          symb_db::write_number(&s, mod_s.p_id_num, int32_t(old));
          break;
        }
    mod_write_number_if_changed(&process, mod_s.p_id_num, int32_t(n));
    bd_tx_end();
  });
  if (code == BD_ERR_VIOLATIONS) {
    // Undoes the exchange as a whole before the conflict is shown, so both processes have their
    // former numbers.
    diag_context_rollback(mark);
    show_conflict();
    return;
  }
  if (code) err_raise(code);
}

// The object takes n; the object of its kind and model that had n takes
// the old number in the same transaction. The holder is looked up before
// the commit: the model's (model, id) key of stores and entities does not
// hold while its model key component is empty, so a commit alone would
// leave two objects with the number.
void give_object(const bd_value &object, int k, uint32_t n) {
  const names_t &names = N();
  const uint32_t old = number(object, names.k_id[k]);
  // The object has the number already, so there is neither a holder to look for nor a transaction
  // to open.
  if (old == n) return;
  const bd_value model = read(&object, schema_relation_attr_by_name(names.kind[k], "le_repres_zelmor"));
  const bd_value other = holder_of(model, k, n, object);
  err_code code = err_protect([&] {
    bd_tx_begin();
    // If store 2 is given 5, the store that had 5 becomes 2. When the number is free, other is
    // NULL and this write is skipped.
    if (mod_alive(other)) symb_db::write_number(&other, names.k_id[k], int32_t(old));
    symb_db::write_number(&object, names.k_id[k], int32_t(n));
    bd_tx_end();
  });
  if (code == BD_ERR_VIOLATIONS) {
    bd_violation_show(nullptr);
    return;
  }
  if (code) err_raise(code);
}

}  // namespace

int16_t mod_selective_renumber_dialog() {
  // Reset first, or cancelling would report the acceptance of an earlier run.
  mod_selective.result = 0;
  HWND dialog = 0;
  fw_open_dialog(&dialog, GetActiveWindow() ? GetActiveWindow() : fw_desktop, MOD_SELECTIVE_DIALOG,
                 FW_MODE_MODAL, selective_handler, 0, 0);
  return mod_selective.result;
}

int16_t mod_selective_renumber_palette(const fm_message *msg) {
  // Action 1 opens the dialog and answers 1 if it was accepted, 0 if not; other actions are
  // answered with 1.
  if (msg->palette.action == 1) return mod_selective_renumber_dialog();
  return 1;
}

void mod_selective_renumber_tool(diag_context *ctx, const geo_point *point) {
  const names_t &n = N();
  bd_value rep, role;
  // A click that hits nothing beeps and leaves the number unadvanced.
  if (!diag_hit_test(ctx->self, point, &rep, &role)) {
    MessageBeep(0);
    return;
  }
  const uint32_t rel = mod_relation_of(role);
  bd_value object = bd_value_occ(0);
  int kind = -1;  // -1 process, 0 store, 1 entity
  if (rel == mod_s.rg_proc) {
    object = read(&role, mod_s.rp_processus);
    // A process marked est_externe cannot be renumbered from here. Clearing the object sends it to
    // the same beep as a symbol of another kind.
    if (!mod_alive(object) || mod_is_true(read(&object, mod_s.p_est_externe))) object = bd_value_occ(0);
  } else {
    // The loop index doubles as the kind passed to give_object; kind stays -1 for a process.
    for (int k = 0; k < 2; ++k)
      if (rel && rel == n.k_rep[k]) {
        object = read(&role, n.k_rep_object[k]);
        kind = k;
      }
  }
  if (!mod_alive(object)) {
    MessageBeep(0);
    return;
  }
  // Tested at the click, since the number grows by the increment after each use and may have
  // passed the limit since the dialog was accepted.
  if (mod_selective.number > MOD_RENUMBER_MAX) {
    refuse(TOO_LARGE_CLICK);
    return;
  }
  // The diagram's own model must be the selected database before the writes below.
  bd_db_select(ctx->model);
  {
    mod_wait_cursor cursor;
    if (kind < 0) give_process(object, mod_selective.number);
    else give_object(object, kind, mod_selective.number);
  }
  // Successive clicks with number 5 and increment 10 give 5, 15 and 25. Clicks that ended in a
  // beep or the limit's refusal do not get here, and neither does one whose error is raised.
  mod_selective.number += mod_selective.increment;
}
