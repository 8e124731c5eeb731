// The Select Diagrams dialog.
#include "model/sel_diagrams.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "base/env.h"
#include "base/gfx_draw.h"
#include "base/gfx_text.h"
#include "base/prn.h"
#include "base/tab.h"
#include "base/val.h"
#include "db/schema_lookup.h"
#include "framework/fw_item.h"
#include "framework/fw_list.h"
#include "framework/fw_record.h"
#include "framework/fw_registry.h"
#include "framework/fw_shell.h"
#include "model/mod_class.h"
#include "notation/symb_db.h"
#include "platform/user.h"
#include "presentation/diag_context.h"
#include "presentation/diag_dlg.h"
#include "presentation/diag_print.h"
#include "presentation/diag_query.h"
#include "presentation/diag_services.h"

using symb_db::read;

namespace {

// Raised when a dialog is created and lowered when its state is freed. At 0 the change
// notifications at the end return at once, so editing a model costs next to nothing while no
// dialog is open.
int16_t g_open = 0;  // Select Diagrams dialogs open now

struct names_t {
  uint32_t set = 0;
  uint32_t processes = 0, d_format = 0, d_page = 0, d_model = 0;
};
names_t g_n;
const names_t &N() {
  // The numbers stay valid while the schema handle is the same; the second test repeats a lookup
  // that found nothing.
  if (g_n.set == schema_current_handle() && g_n.processes) return g_n;
  mod_schema_resolve();
  g_n.processes = schema_relation_attr_by_name(mod_s.repres_zelmor, "les_processus");
  g_n.d_format = schema_relation_attr_by_name(mod_s.diagramme, "format_imp");
  g_n.d_page = schema_relation_attr_by_name(mod_s.diagramme, "page");
  g_n.d_model = mod_s.d_model;
  g_n.set = schema_current_handle();
  return g_n;
}

bool alive(const bd_value &v) {
  // Works on a copy because bd_occ_state takes a pointer that is not const.
  bd_value o = v;
  return !o.null1 && o.h1() && bd_occ_state(&o) == 1;
}
// Two null values do not count as the same.
bool same(const bd_value &a, const bd_value &b) { return !a.null1 && !b.null1 && a.h1() == b.h1(); }

mm_handle state_of(HWND dialog) { return mod_dialog_state(dialog); }
// The code here passes 1 for modified wherever it writes through the pointer, and leaves it at 0
// for reading.
sel_diagrams_state *st(mm_handle h, int16_t modified = 0) { return static_cast<sel_diagrams_state *>(mm_deref(h, modified)); }

// Copies the whole table out, so callers can go on changing lists and tables while they walk the
// copy. A table handle of 0 gives an empty vector.
std::vector<sel_diagrams_entry> entries(mm_handle table) {
  std::vector<sel_diagrams_entry> out(table ? size_t(tab_count(table)) : 0);
  if (!out.empty()) tab_read(table, 0, out.data(), int32_t(out.size()));
  return out;
}
std::vector<uint32_t> selection_of(mm_handle t) {
  std::vector<uint32_t> out(t ? size_t(tab_count(t)) : 0);
  if (!out.empty()) tab_read(t, 0, out.data(), int32_t(out.size()));
  return out;
}

bd_value diagram_value(uint32_t d) { return bd_value_occ(mm_handle(d)); }

// The process a diagram details.
bd_value process_of(uint32_t diagram) {
  // A diagram in the table may have been deleted since the table was built, so it is checked
  // before it is read.
  bd_value d = diagram_value(diagram);
  return alive(d) ? read(&d, mod_s.d_processus) : bd_value_occ(0);
}

// The selection table from the list's selected items; item 5 follows it.
void take_selection(HWND dialog, mm_handle h) {
  const int32_t n = sel_diagrams_take(dialog, SEL_DIAGRAMS_LIST, st(h)->table, st(h)->selection);
  // Apply is enabled just while something is selected, which keeps the button in step with the
  // table filled the line before.
  dlg_enable_item(dialog, SEL_DIAGRAMS_APPLY, n ? 1 : 0);
}

// Sends the dialog the message of a selection made by the user, so that opening, the descendants
// box and a failed operation share one path for updating the state.
void send_select(HWND dialog) {
  fm_message m = fm_make(FM_LISTE_SELECT);
  m.liste_select.item = SEL_DIAGRAMS_LIST;
  fw_send(dialog, &m);
}

// The diagrams' contexts for the operation: found, or loaded and given
// back after.
struct context_ref {
  mm_handle h = 0;
  // h is 0 when no context was obtained, and users of the object test it before use. The
  // destructor gives the context back on every way out, errors included.
  explicit context_ref(uint32_t diagram) {
    bd_value d = diagram_value(diagram);
    h = diag_context_of(&d);
  }
  ~context_ref() {
    if (h) diag_context_unlock(h);
  }
};

// ---- The operations ---------------------------------------------------------------------------

// Page Setup of several diagrams: one printer chosen, a copy of it and its
// page size written to every diagram in one transaction.
int16_t setup_several(const std::vector<uint32_t> &diagrams) {
  const names_t &n = N();
  int32_t def = 0;
  prn_default(&def);
  prn_job job{};
  job.printer = def;
  int16_t cancelled = 1;
  err_code code = err_protect([&] { cancelled = prn_dialog(&job, 0); });
  // A confirmed dialog leaves its working record in the job; the default
  // record stays ours.
  if (def && job.printer != def) prn_free(def);
  // Cancelling and failing both end here. The job's record is freed before the error is raised,
  // and that also covers the default record when the dialog left it in place.
  if (code || cancelled) {
    if (job.printer) prn_free(job.printer);
    if (code) err_raise(code);
    return 0;
  }
  // Protected so that the chosen printer record is freed below even when the transaction fails.
  code = err_protect([&] {
    geo_point size{0, 0};
    prn_page_size(job.printer, &size);
    bd_tx_begin();
    for (uint32_t d : diagrams) {
      bd_value diagram = diagram_value(d);
      // Each diagram gets a record of its own, because the chosen one is freed at the end of this
      // function.
      int32_t copy = prn_new();
      prn_copy(copy, job.printer);
      // Starts from a null value of the attribute's type and then clears the null mark, which
      // gives a typed value ready to be filled.
      bd_value v = bd_value_null(symb_db::type_of(n.d_format));
      v.null1 = 0;
      v.set_h1(uint32_t(copy));
      bd_call_modifier(&diagram, n.d_format, &v);
      bd_value p = bd_value_null(symb_db::type_of(n.d_page));
      p.null1 = 0;
      // The page attribute holds two 32-bit numbers side by side, width first.
      int32_t pair[2] = {size.x, size.y};
      std::memcpy(p.data1, pair, sizeof pair);
      bd_call_modifier(&diagram, n.d_page, &p);
    }
    bd_tx_end();
  });
  prn_free(job.printer);
  if (code) err_raise(code);
  return 1;
}

}  // namespace

// ---- The table --------------------------------------------------------------------------------

uint16_t sel_diagrams_child_count(const bd_value *diagram) {
  bd_value p = read(diagram, mod_s.d_processus);
  if (!alive(p)) return 0;
  uint16_t n = 0;
  for (const bd_value &c : mod_links(&p, mod_s.p_children))
    if (alive(c) && alive(mod_link(&c, mod_s.p_diagramme))) ++n;
  return n;
}

// Fills a new table with one entry for each live process that has a live diagram, sorted by
// hierarchical number. The caller owns the table and must destroy it.
void sel_diagrams_build(const bd_value *model, mm_handle *out) {
  const names_t &n = N();
  struct row {
    bd_value key;
    uint32_t diagram;
  };
  std::vector<row> rows;
  for (const bd_value &p : mod_links(model, n.processes)) {
    if (!alive(p)) continue;
    bd_value d = mod_link(&p, mod_s.p_diagramme);
    if (!alive(d)) continue;
    rows.push_back({read(&p, mod_s.p_id_num_hier), uint32_t(d.h1())});
  }
  // The identifying key's order: the hierarchical numbers level by level.
  std::stable_sort(rows.begin(), rows.end(), [](const row &a, const row &b) {
    // Null numbers come before all others and are equal among themselves, which also keeps
    // cmp_hm_hierar from being given a null key.
    if (a.key.null1 || b.key.null1) return !a.key.null1 && b.key.null1 ? false : a.key.null1 && !b.key.null1;
    return cmp_hm_hierar(a.key.data1, b.key.data1) < 0;
  });
  tab_create(out, 0, uint16_t(sizeof(sel_diagrams_entry)));
  for (const row &r : rows) {
    bd_value d = diagram_value(r.diagram);
    // The count is taken now and stored; sel_diagrams_subtree later uses it as an upper limit.
    sel_diagrams_entry e{sel_diagrams_child_count(&d), r.diagram};
    tab_insert(*out, tab_count(*out), &e, 1);
  }
}

// When the diagram is not in the table the result is 0 and *out is left untouched.
int16_t sel_diagrams_index_of(uint32_t diagram, mm_handle table, int32_t *out) {
  std::vector<sel_diagrams_entry> t = entries(table);
  for (size_t i = 0; i < t.size(); ++i)
    if (t[i].diagram == diagram) {
      *out = int32_t(i);
      return 1;
    }
  return 0;
}

void sel_diagrams_subtree(mm_handle table, int32_t index, std::vector<int32_t> *out) {
  std::vector<sel_diagrams_entry> t = entries(table);
  if (index < 0 || size_t(index) >= t.size()) return;
  // The children are read from the model, not from the table, so one that is missing from the
  // table is passed over below.
  bd_value p = process_of(t[size_t(index)].diagram);
  if (!alive(p)) return;
  std::vector<int32_t> children;
  for (const bd_value &c : mod_links(&p, mod_s.p_children)) {
    if (!alive(c)) continue;
    bd_value d = mod_link(&c, mod_s.p_diagramme);
    int32_t at = 0;
    if (alive(d) && sel_diagrams_index_of(uint32_t(d.h1()), table, &at)) children.push_back(at);
  }
  // In the table's order, as many as the entry counts.
  std::sort(children.begin(), children.end());
  if (children.size() > t[size_t(index)].children) children.resize(t[size_t(index)].children);
  for (int32_t c : children) {
    // An index already collected is not followed again, which prevents doubles and ends the
    // recursion if the children form a loop. For rows 1, 1.1, 1.1.1 and 1.2 at 0 to 3, the subtree
    // of row 0 is 1, 2, 3; the row itself is not included.
    if (std::find(out->begin(), out->end(), c) != out->end()) continue;
    out->push_back(c);
    sel_diagrams_subtree(table, c, out);
  }
}

void sel_diagrams_extend(HWND dialog, int16_t item, mm_handle table, mm_handle previous) {
  std::vector<int32_t> now;
  for (int32_t i = -1; lst_next_selected(dialog, item, i, &i);) now.push_back(i);
  std::vector<sel_diagrams_entry> t = entries(table);
  // The previous selection is kept as diagrams, not rows, and must still be the old one here. The
  // handler therefore calls this before it takes the new selection.
  std::vector<uint32_t> before = selection_of(previous);
  auto selected_now = [&](int32_t i) { return std::find(now.begin(), now.end(), i) != now.end(); };
  for (size_t i = 0; i < t.size(); ++i) {
    // Goes on with the rows that were selected before and are not now; their descendants are
    // deselected with them.
    if (selected_now(int32_t(i)) || std::find(before.begin(), before.end(), t[i].diagram) == before.end()) continue;
    std::vector<int32_t> sub;
    sel_diagrams_subtree(table, int32_t(i), &sub);
    for (int32_t s : sub) lst_select(dialog, item, s, 0);
  }
  // Runs after the deselection, so a row beneath one that is still selected ends up selected:
  // deselecting 1.1 while 1 stays selected brings 1.1 back.
  for (int32_t i : now) {
    std::vector<int32_t> sub;
    sel_diagrams_subtree(table, i, &sub);
    for (int32_t s : sub) lst_select(dialog, item, s, 1);
  }
}

int32_t sel_diagrams_take(HWND dialog, int16_t item, mm_handle table, mm_handle selection) {
  std::vector<sel_diagrams_entry> t = entries(table);
  std::vector<uint32_t> chosen;
  for (int32_t i = -1; lst_next_selected(dialog, item, i, &i);)
    if (size_t(i) < t.size()) chosen.push_back(t[size_t(i)].diagram);
  // The table is emptied and filled again, so its handle in the dialog's state stays the same.
  tab_delete(selection, 0, tab_count(selection));
  if (!chosen.empty()) tab_insert(selection, 0, chosen.data(), int32_t(chosen.size()));
  return int32_t(chosen.size());
}

void sel_diagrams_draw_row(HWND dialog, const fm_f_liste_dessine &m, mm_handle table, int32_t id_left,
                           int32_t id_width, int32_t name_left, int32_t name_width) {
  std::vector<sel_diagrams_entry> t = entries(table);
  // A row drawn beyond the end of the table is left blank.
  if (m.elem >= t.size()) return;
  bd_value p = process_of(t[m.elem].diagram);
  if (!alive(p)) return;
  int32_t dc = 0;
  fw_get_context(dialog, &dc);
  char id[VAL_TEXT_SIZE] = {};
  // Number and name are read from the model at each drawing and are not stored in the table.
  bd_value v = read(&p, mod_s.p_id_alpha_hier);
  if (!v.null1) bd_value_to_text(id, &v, 0);
  gfx_move_to(dc, id_left, m.point.y);
  gfx_text_out_ellipsis(dc, id, int16_t(std::strlen(id)), id_width);
  bd_value name = read(&p, mod_s.p_nom);
  if (!name.null1) {
    std::string text = mod_text_of(name);
    gfx_move_to(dc, name_left, m.point.y);
    gfx_text_out_ellipsis(dc, text.c_str(), int16_t(std::min<size_t>(text.size(), 240)), name_width);
  }
}

// ---- Opening and the handler ------------------------------------------------------------------

void sel_diagrams_open(const bd_value *model, int16_t mode) {
  // The state belongs to the dialog once that exists, and is freed when the dialog is destroyed.
  mm_handle h = mm_alloc(1, sizeof(sel_diagrams_state));
  {
    sel_diagrams_state s{};
    s.model = *model;
    s.mode = mode;
    std::memcpy(st(h, 1), &s, sizeof s);
  }
  // The dialog is owned by the model's window when there is one, else by the desktop.
  HWND owner = diag_find_model_window(model);
  HWND dialog = 0;
  err_code code = err_protect([&] {
    // The parameter is the handle itself, not the address of a variable. This dialog is modeless,
    // so a local of this function would be gone while the dialog still ran.
    fw_open_dialog(&dialog, owner ? owner : fw_desktop, SEL_DIAGRAMS_DIALOG, FW_MODE_MODELESS, sel_diagrams_handler,
                   int16_t(sizeof h), intptr_t(h));
  });
  if (code) {
    // A dialog that never came up leaves its state here.
    if (!dialog) mm_free(h, 0);
    err_raise(code);
  }
}

int16_t sel_diagrams_handler(HWND dialog, fm_message *msg) {
  switch (msg->code) {
    case FM_CREER: {
      // The pointer field carries the handle's value and must not be followed.
      mm_handle h = mm_handle(reinterpret_cast<intptr_t>(msg->creer.params));
      fw_set_user_data(dialog, 0, sizeof h, &h);
      ++g_open;
      mm_handle sel = 0;
      tab_create(&sel, 0, uint16_t(sizeof(uint32_t)));
      geo_rect id{}, name{};
      // Two items of the dialog serve as rulers: their rectangles give the widths of both columns
      // and the left edge of the names.
      dlg_get_item_rect(dialog, SEL_DIAGRAMS_ID_COLUMN, &id);
      dlg_get_item_rect(dialog, SEL_DIAGRAMS_NAME_COLUMN, &name);
      {
        sel_diagrams_state *s = st(h, 1);
        s->skip = 0;
        s->pending = 0;
        s->rebuilds = 0;
        s->selection = sel;
        s->id_width = id.x_max - id.x_min;
        s->name_left = name.x_min;
        s->name_width = name.x_max - name.x_min;
      }
      dlg_enable_item(dialog, SEL_DIAGRAMS_APPLY, 1);
      dlg_show_item(dialog, SEL_DIAGRAMS_REBUILD, 0);
      dlg_set_check(dialog, SEL_DIAGRAMS_DESCENDANTS, 0);
      char text[VAL_TEXT_SIZE] = {};
      // The mode is also the entry number of the button's text in the dialog's string list; entry
      // 0 is the caption that sel_diagrams_find_open compares.
      env_table_string(text, 25, SEL_DIAGRAMS_DIALOG, uint16_t(st(h)->mode));
      dlg_set_text(dialog, SEL_DIAGRAMS_APPLY, text);
      bd_value model = st(h)->model;
      mm_handle table = 0;
      sel_diagrams_build(&model, &table);
      st(h, 1)->table = table;
      lst_set_count(dialog, SEL_DIAGRAMS_LIST, tab_count(table));
      // The diagram of the model's window comes selected.
      HWND owner = diag_find_model_window(&model);
      mm_handle c = owner ? diag_context_of_window(owner) : 0;
      if (c) {
        bd_value d;
        {
          diag_context_hold hold(c);
          d = hold.get()->diagram;
        }
        int32_t at = 0;
        if (sel_diagrams_index_of(uint32_t(d.h1()), table, &at)) lst_select(dialog, SEL_DIAGRAMS_LIST, at, 1);
      }
      // Fills the selection table and sets the state of Apply. The descendants box was cleared
      // above, so no further rows are added.
      send_select(dialog);
      lst_show_selection(dialog, SEL_DIAGRAMS_LIST);
      return 1;
    }
    case FM_LISTE_DESSINE: {
      mm_handle h = state_of(dialog);
      if (msg->liste_dessine.item != SEL_DIAGRAMS_LIST || !h) return 1;
      const sel_diagrams_state s = *st(h);
      sel_diagrams_draw_row(dialog, msg->liste_dessine, s.table, msg->liste_dessine.point.x, s.id_width,
                            s.name_left, s.name_width);
      return 1;
    }
    case FM_LISTE_SELECT: {
      mm_handle h = state_of(dialog);
      if (!h || msg->liste_select.item != SEL_DIAGRAMS_LIST) return 1;
      // Set by sel_diagrams_apply after an unfinished operation. Finished rows were deselected
      // there, and extending now would treat them as deselected by the user and drop their
      // descendants too. It holds for one message.
      if (st(h)->skip) {
        st(h, 1)->skip = 0;
      } else {
        int16_t check = 0;
        dlg_get_check(dialog, SEL_DIAGRAMS_DESCENDANTS, &check);
        // Must come before take_selection, which overwrites the old selection this call compares
        // with.
        if (check) sel_diagrams_extend(dialog, SEL_DIAGRAMS_LIST, st(h)->table, st(h)->selection);
      }
      take_selection(dialog, h);
      return 1;
    }
    case FM_LISTE_EXEC:
      if (msg->liste_exec.item == SEL_DIAGRAMS_LIST) sel_diagrams_apply(dialog);
      return 1;
    case FM_ACTION:
      switch (msg->action.action) {
        case SEL_DIAGRAMS_APPLY:
          sel_diagrams_apply(dialog);
          return 1;
        case SEL_DIAGRAMS_DESCENDANTS:
          send_select(dialog);
          return 1;
        case SEL_DIAGRAMS_CANCEL:
          fw_close_window(dialog);
          return 1;
        case SEL_DIAGRAMS_REBUILD:
          sel_diagrams_rebuild(dialog);
          return 1;
        default:
          return 0;
      }
    case FM_FERMER:
      fw_close_window(dialog);
      return 1;
    case FM_DETRUIRE: {
      mm_handle h = state_of(dialog);
      if (!h) return 0;
      const sel_diagrams_state s = *st(h);
      if (s.table) tab_destroy(s.table);
      if (s.selection) tab_destroy(s.selection);
      mm_free(h, 0);
      // The window is left with a handle of 0, which the handlers test for, so a late message does
      // not reach the freed state.
      h = 0;
      fw_set_user_data(dialog, 0, sizeof h, &h);
      --g_open;
      return 0;
    }
    default:
      return 0;
  }
}

int16_t sel_diagrams_apply(HWND dialog) {
  mm_handle h = state_of(dialog);
  if (!h) return 0;
  // A copy, because each row deselected during the work may change the selection table.
  const std::vector<uint32_t> chosen = selection_of(st(h)->selection);
  if (chosen.empty()) return 0;
  const int16_t mode = st(h)->mode;
  const mm_handle table = st(h)->table;
  {
    bd_value m = st(h)->model;
    // Makes the model's database the current one before any of its diagrams is read or changed.
    if (uint32_t db = diag_context_model_id(&m)) bd_db_select(db);
  }
  // Each diagram is deselected in the list once done.
  auto done = [&](uint32_t d) {
    int32_t at = 0;
    if (sel_diagrams_index_of(d, table, &at)) lst_select(dialog, SEL_DIAGRAMS_LIST, at, 0);
  };
  int16_t ok = 0;
  if (mode == SEL_DIAGRAMS_SETUP) {
    // A single diagram goes through its own page setup; several share one choice of printer.
    if (chosen.size() == 1) {
      context_ref c(chosen[0]);
      ok = c.h && diag_page_setup(c.h, 0) ? 1 : 0;
    } else {
      ok = setup_several(chosen);
    }
    if (ok)
      for (uint32_t d : chosen) done(d);
  } else if (mode == SEL_DIAGRAMS_PRINT) {
    // The first diagram's context starts the job and is held until the job has ended.
    context_ref first(chosen[0]);
    prn_job *job = first.h ? diag_print_begin(first.h) : nullptr;
    if (job) {
      ok = 1;
      err_code code = err_protect([&] {
        // Stops at the first failure. Diagrams already printed have been deselected, so a new
        // Apply goes on with the one that failed and those after it.
        for (size_t i = 0; i < chosen.size() && ok; ++i) {
          context_ref c(chosen[i]);
          // The job prints each diagram with its own format, copied into
          // the job's own printer record, never into a diagram's.
          if (!c.h || diag_print_diagram(job, c.h, i ? 1 : 0)) ok = 0;
          else done(chosen[i]);
        }
      });
      // Runs after a failure as well, so the job is ended before any error is raised.
      diag_print_end(job, 1);
      if (code) err_raise(code);
    }
  } else if (mode == SEL_DIAGRAMS_FONTS) {
    std::vector<bd_value> refs;
    for (uint32_t d : chosen) refs.push_back(diagram_value(d));
    ok = diag_fonts_dialog(dialog, refs.data(), int16_t(refs.size())) ? 1 : 0;
    if (ok)
      for (uint32_t d : chosen) done(d);
  }
  if (ok) {
    // Nothing may use the state after this, since destroying the window frees it.
    fw_close_window(dialog);
    return 1;
  }
  st(h, 1)->skip = 1;
  send_select(dialog);
  lst_show_selection(dialog, SEL_DIAGRAMS_LIST);
  return 0;
}

// ---- Keeping open dialogs in step -------------------------------------------------------------

void sel_diagrams_find_open(const bd_value *model, std::vector<HWND> *out) {
  out->clear();
  if (!g_open || !fw_registry) return;
  char caption[VAL_TEXT_SIZE] = {};
  env_table_string(caption, sizeof caption, SEL_DIAGRAMS_DIALOG, 0);
  // The window list is copied first and each window is checked again as still registered before it
  // is asked anything.
  std::vector<HWND> windows(size_t(tab_count(fw_registry)));
  if (!windows.empty()) tab_read(fw_registry, 0, windows.data(), int32_t(windows.size()));
  for (HWND w : windows) {
    int16_t kind = 0;
    // The comma fills kind before it is compared.
    if (!fw_is_registered(w) || (fw_get_kind(w, &kind), kind) != FW_KIND_DIALOG) continue;
    char text[VAL_TEXT_SIZE] = {};
    fw_get_window_text(w, text, sizeof text);
    // The caption identifies this dialog among the others. It is tested before the state is read,
    // because another dialog may keep something else in its user data.
    if (std::strcmp(text, caption) != 0) continue;
    mm_handle h = state_of(w);
    if (h && same(st(h)->model, *model)) out->push_back(w);
  }
}

void sel_diagrams_refresh(const bd_value *model) {
  std::vector<HWND> open;
  sel_diagrams_find_open(model, &open);
  for (HWND w : open) {
    mm_handle h = state_of(w);
    // One rebuild is enough for a whole series of changes: the first change posts it and the
    // following ones find the mark set.
    if (st(h)->pending) continue;
    st(h, 1)->pending = 1;
    // The hidden button's click, delivered once the notifications are over.
    PostMessage(w, WM_COMMAND, WPARAM(SEL_DIAGRAMS_REBUILD), MAKELONG(0, BN_CLICKED));
  }
}

void sel_diagrams_rebuild(HWND w) {
  mm_handle h = state_of(w);
  // A click without a pending change does nothing, so the table is not replaced needlessly.
  if (!h || !st(h)->pending) return;
  bd_value m = st(h)->model;
  mm_handle fresh = 0;
  // The new table is complete before the old one is destroyed, so an error while building leaves
  // the dialog with a usable table.
  sel_diagrams_build(&m, &fresh);
  const sel_diagrams_state s = *st(h);
  if (s.table) tab_destroy(s.table);
  // The selection is dropped because rows may have moved or gone. Apply is disabled below to
  // match.
  tab_delete(s.selection, 0, tab_count(s.selection));
  {
    sel_diagrams_state *p = st(h, 1);
    p->table = fresh;
    p->pending = 0;
    ++p->rebuilds;
  }
  lst_set_count(w, SEL_DIAGRAMS_LIST, tab_count(fresh));
  dlg_enable_item(w, SEL_DIAGRAMS_APPLY, 0);
}

void sel_diagrams_changed(bd_watch_event *e) {
  if (!g_open) return;
  N();
  bd_value d = mod_event_occ(e);
  // For status 1 the link to the model is read as it was before the change, in the other cases as
  // it is now.
  bd_value model = e->status == 1 ? mod_read_before(&d, mod_s.d_model) : read(&d, mod_s.d_model);
  if (!model.null1) sel_diagrams_refresh(&model);
}

void sel_diagram_id_changed(bd_watch_event *e) {
  if (!g_open) return;
  N();
  bd_value p = mod_event_occ(e);
  // A process that is dead or has no live diagram has no row, so its number cannot affect the
  // list.
  if (!alive(p) || !alive(mod_link(&p, mod_s.p_diagramme))) return;
  bd_value model = read(&p, mod_s.p_model);
  if (!model.null1) sel_diagrams_refresh(&model);
}
