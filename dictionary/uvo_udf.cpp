// The user defined fields pages: definitions per concept and the values of
// one occurrence.
#include "dictionary/uvo_udf.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "base/env.h"
#include "base/err.h"
#include "base/gfx_draw.h"
#include "base/gfx_text.h"
#include "base/mm.h"
#include "base/tab.h"
#include "base/txt.h"
#include "base/val.h"
#include "db/bd_watch.h"
#include "db/qp.h"
#include "db/schema_access.h"
#include "db/schema_col.h"
#include "db/schema_lookup.h"
#include "db/schema_set.h"
#include "dictionary/uvo_class.h"
#include "dictionary/uvo_rules.h"
#include "framework/fw_item.h"
#include "framework/fw_list.h"
#include "framework/fw_registry.h"
#include "framework/fw_shell.h"
#include "model/app_services.h"
#include "model/mod_class.h"
#include "notation/symb_db.h"
#include "platform/user.h"
#include "screens/ecran.h"
#include "screens/ecran_command.h"
#include "screens/ecran_tables.h"
#include "screens/fld_api.h"
#include "screens/fld_link.h"

using namespace schema_col;
using symb_db::read;

namespace {

// ---- Schema names ------------------------------------------------------------------------------

struct udf_names {
  // Identifies the schema set the numbers below were resolved in; names() compares it with the
  // current handle to decide whether they still hold.
  schema_set_handle set = 0;
  uint32_t projet = 0, field = 0, value = 0;
  uint32_t p_fields = 0;                                  // projet.les_caracter_cplt
  uint32_t f_nom = 0, f_concept = 0, f_sequence = 0, f_values = 0;
  uint32_t v_field = 0, v_owner = 0, v_valeur = 0, v_projet = 0;
};
udf_names g_n;

// Resolves the relation and attribute numbers once per schema set. The cache counts only if the
// set is still current and caracter_cplt was found, so a schema without that relation is looked up
// again on every call. The reference is to g_n itself, which a call under another schema set
// overwrites.
const udf_names &names() {
  if (g_n.set == schema_current_handle() && g_n.field) return g_n;
  udf_names n;
  // A missing relation gives 0 for its attributes instead of a lookup by name on relation 0.
  auto A = [](uint32_t r, const char *a) { return r ? schema_relation_attr_by_name(r, a) : 0u; };
  n.projet = schema_relation_by_name("projet");
  n.field = schema_relation_by_name("caracter_cplt");
  n.value = schema_relation_by_name("val_car_cplt");
  n.p_fields = A(n.projet, "les_caracter_cplt");
  n.f_nom = A(n.field, "nom");
  n.f_concept = A(n.field, "no_composante");
  n.f_sequence = A(n.field, "sequence");
  n.f_values = A(n.field, "les_val_car_cplt");
  n.v_field = A(n.value, "le_caracter_cplt");
  n.v_owner = A(n.value, "le_choix");
  n.v_valeur = A(n.value, "valeur");
  n.v_projet = A(n.value, "le_projet");
  n.set = schema_current_handle();
  g_n = n;
  return g_n;
}

// NULL is ruled out before the state is asked for, and state 1 alone counts as alive. The copy
// gives bd_occ_state a pointer to a value that is not the caller's.
bool alive(const bd_value &v) {
  bd_value o = v;
  return !o.null1 && bd_occ_state(&o) == 1;
}
// Gives 0 for a NULL occurrence, which value_create turns into concept number 0.
uint32_t relation_of(const bd_value &occ) {
  if (occ.null1) return 0;
  mm_handle h = occ.h1();
  return bd_occ_relation(&h);
}
std::string item_text(HWND d, int16_t id) {
  char buf[256] = {};
  dlg_get_text(d, id, buf, sizeof buf);
  return buf;
}
void select_all(HWND d, int16_t id) { SendMessage(dlg_item(d, id), EM_SETSEL, 0, MAKELONG(0, 0xFFFF)); }
std::vector<int32_t> selected_rows(HWND d, int16_t id) {
  std::vector<int32_t> out;
  // k is both where the search resumes and where the row found is stored; starting at -1 includes
  // row 0.
  int32_t k = -1;
  while (lst_next_selected(d, id, k, &k)) out.push_back(k);
  return out;
}
// The page's state handle sits at offset 0 of the window's user data; 0 means the page has no
// state. Offset 4 belongs to the screen instance, which neighbours_reload reads.
mm_handle state_handle(HWND d) {
  uint32_t h = 0;
  fw_get_user_data(d, 0, sizeof h, &h);
  return h;
}
void set_state_handle(HWND d, mm_handle h) {
  uint32_t word = h;
  fw_set_user_data(d, 0, sizeof word, &word);
}
// Draws from the column's left edge and cuts with an ellipsis what would pass `right`; at most 240
// bytes of the text are handed over.
void draw_at(int32_t dc, const geo_rect &col, int32_t right, int32_t y, const std::string &text) {
  if (text.empty()) return;
  gfx_move_to(dc, col.x_min, y);
  gfx_text_out_ellipsis(dc, text.c_str(), int16_t(std::min<size_t>(text.size(), 240)), right - col.x_min);
}
// The concept's display name (the to-text routine of function number 97).
std::string concept_name(uint32_t numero) {
  char out[VAL_TEXT_SIZE] = {};
  cc_no_comp_to_str(out, &numero);
  return out;
}

// ---- The definition page ---------------------------------------------------------------------------

enum : int16_t { D_NAME = 3, D_DELETE = 7, D_FIELDS = 9, D_CONCEPTS = 10, D_CONCEPT_NO = 14 };

// State: the table of the listed concepts' numbers (uint32_t).
struct udf_def_state {
  mm_handle concepts;
  int16_t project_part;
};

// Returns a copy, all zero when the page has no state, so callers need only test `concepts` and
// hold no pointer into the handle's memory.
udf_def_state def_state(HWND d) {
  udf_def_state s{};
  if (mm_handle h = state_handle(d)) std::memcpy(&s, mm_deref(h, 0), sizeof s);
  return s;
}

// The caracter_cplt group of the page's screen.
uint32_t fields_group(HWND d) {
  uint32_t page = fld_page_of_window(d);
  uint32_t screen = page ? sc32(page, PAGE::pmecran) : 0;
  for (uint32_t g : sc_list(screen, ECRAN::ppmtable))
    if (sc32(g, TABLE::pmcomp) == names().field) return g;
  // A screen without a caracter_cplt group is an error, so callers can use the result without
  // testing it for 0.
  err_raise(ECRAN_ERR_TABLES);
}

// The number of the concept selected in list 10 as a value of the field's
// concept attribute (NULL when none is selected).
bd_value selected_concept(HWND d) {
  uint32_t type = symb_db::type_of(names().f_concept);
  int32_t row = -1;
  udf_def_state s = def_state(d);
  // The list and the table of numbers are separate, so the row is checked against the table before
  // it is read.
  if (!s.concepts || !lst_next_selected(d, D_CONCEPTS, -1, &row) || row >= tab_count(s.concepts))
    return bd_value_null(type);
  uint32_t numero = 0;
  tab_read(s.concepts, row, &numero, 1);
  return bd_value_u32(type, numero);
}

// The hidden field 14 takes the number, so that Add makes fields of the
// concept.
void concept_to_field(HWND d) {
  // The number goes through the group's element for the concept attribute when there is one,
  // otherwise straight into control 14.
  bd_value v = selected_concept(d);
  if (uint32_t field = fld_find_element(fields_group(d), FLD_T_BOITE, names().f_concept))
    fld_set_element_value(d, field, &v);
  else
    fld_set_control_value(d, D_CONCEPT_NO, &v);
}

// The fields' links to neighbour groups (the project) load again: the
// group's empty selection left them NULL, and Add writes them.
void neighbours_reload(HWND d, uint32_t group) {
  uint32_t handle = 0;
  // The handle at offset 4 is that of the screen instance; while it is 0 there is nothing to load
  // into.
  fw_get_user_data(d, 4, sizeof handle, &handle);
  if (!handle) return;
  auto *inst = static_cast<ecran_instance *>(*mm_lock(handle, 1));
  // An error is caught here so that the instance is unlocked before the error is raised again.
  err_code code = err_protect([&] {
    for (uint32_t f : sc_list(group, TABLE::ppmelement))
      if (sc_i16(f, ELEMENT::type) == FLD_T_VOISIN_INTRA) fld_intra_link_load(inst, ecran_param_record(f), 1);
  });
  mm_unlock(handle, 0);
  if (code) err_raise(code);
}

// The order matters: emptying the group clears its links, so the neighbours are loaded after it,
// and the concept number is written last, into the criterion and then the hidden field. The cursor
// ends in the name field, ready for a new definition.
void concept_selected(HWND d) {
  bd_value v = selected_concept(d);
  uint32_t group = fields_group(d);
  fld_select_group(d, group, 0, nullptr);
  neighbours_reload(d, group);
  if (uint32_t criterion = fld_find_element(group, FLD_T_SEL_LISTE, names().f_concept)) {
    bd_value c = v;
    fld_set_element_value(d, criterion, &c);
  }
  concept_to_field(d);
  select_all(d, D_NAME);
}

// The concepts are fetched before the handle is allocated, so a failure there leaves nothing to
// release. The state is attached to the window before the protected part, because the messages
// sent from inside it read the state back.
void def_create(HWND d, bool project_part) {
  std::vector<uint32_t> concepts = uvo_udf_concepts(project_part);
  mm_handle h = mm_alloc(1, sizeof(udf_def_state));
  udf_def_state s{0, int16_t(project_part)};
  std::memcpy(mm_deref(h, 1), &s, sizeof s);
  set_state_handle(d, h);
  err_code code = err_protect([&] {
    mm_handle table = 0;
    tab_create(&table, 0, sizeof(uint32_t));
    // Stored as soon as it exists, so that the error path below finds the table and destroys it.
    static_cast<udf_def_state *>(mm_deref(h, 1))->concepts = table;
    for (uint32_t c : concepts) {
      uint32_t numero = sc32(c, COMP::numero);
      tab_insert(table, tab_count(table), &numero, 1);
    }
    // List row i stands for record i of the table; selection and drawing both rely on this.
    lst_set_count(d, D_CONCEPTS, int32_t(concepts.size()));
    if (!concepts.empty()) {
      lst_select(d, D_CONCEPTS, 0, 1);
      // Sends the message a user's choice would cause, so the first concept goes through
      // concept_selected like any other.
      fm_message m = fm_make(FM_LISTE_SELECT);
      m.liste_select.item = D_CONCEPTS;
      fw_send(d, &m);
    }
    // The title names the project or the model.
    char title[256] = {};
    // The window's own title serves as the format into which the concept's name is put.
    fw_get_window_text(d, title, sizeof title);
    std::string name = concept_name(sc32(schema_relation_by_name(project_part ? "projet" : "repres_zelmor"), COMP::numero));
    char t[VAL_TEXT_SIZE] = {};
    txt_format(t, sizeof t, title, name.c_str());
    fw_set_window_text(d, t);
  });
  // After a failure the window's handle is reset to 0, so the later FM_DETRUIRE finds nothing to
  // free a second time.
  if (code) {
    udf_def_state st = def_state(d);
    if (st.concepts) tab_destroy(st.concepts);
    mm_free(h, 1);
    set_state_handle(d, 0);
    err_raise(code);
  }
}

void def_free(HWND d) {
  mm_handle h = state_handle(d);
  if (!h) return;
  udf_def_state s = def_state(d);
  if (s.concepts) tab_destroy(s.concepts);
  mm_free(h, 1);
  set_state_handle(d, 0);
}

void def_draw(HWND d, const fm_message *msg) {
  udf_def_state s = def_state(d);
  int32_t row = int32_t(msg->liste_dessine.elem);
  if (!s.concepts || row < 0 || row >= tab_count(s.concepts)) return;
  uint32_t numero = 0;
  tab_read(s.concepts, row, &numero, 1);
  int32_t dc = 0;
  fw_get_context(d, &dc);
  if (!dc) return;
  geo_rect r{};
  dlg_get_item_rect(d, D_CONCEPTS, &r);
  std::string text = concept_name(numero);
  gfx_move_to(dc, msg->liste_dessine.rect.x_min, msg->liste_dessine.point.y);
  gfx_text_out_ellipsis(dc, text.c_str(), int16_t(std::min<size_t>(text.size(), 240)),
                        msg->liste_dessine.rect.x_max - msg->liste_dessine.rect.x_min);
}

// On creation the screen's page procedure runs before def_create, which needs the page's group and
// fields; on destruction the state goes first. Messages of the concepts list are answered here
// without the page procedure, since that list is filled from the state's table and not from the
// screen's groups.
int16_t definition_exec(HWND d, fm_message *msg, bool project_part) {
  switch (msg->code) {
    case FM_CREER: {
      int16_t result = ecran_page_exec(d, msg);
      def_create(d, project_part);
      return result;
    }
    case FM_DETRUIRE:
      def_free(d);
      return ecran_page_exec(d, msg);
    case FM_LISTE_SELECT:
      if (msg->liste_select.item == D_CONCEPTS) {
        concept_selected(d);
        return 1;
      } else {
        int16_t r = ecran_page_exec(d, msg);
        // The page procedure may have changed the fields, so the concept number is written again
        // after it; otherwise a following Add could miss its concept.
        concept_to_field(d);
        return r;
      }
    case FM_ACTION:
      if (msg->action.action == D_DELETE) {
        int16_t r = ecran_page_exec(d, msg);
        concept_to_field(d);
        return r;
      }
      break;
    case FM_LISTE_DEPL_DEBUT:
      if (msg->liste_depl_debut.item == D_FIELDS) return 1;
      break;
    case FM_LISTE_DEPL_FIN:
      // Only a drop with hf zero is treated as a reordering of the definitions; with hf set the
      // message goes on to the page procedure.
      if (msg->liste_depl_fin.item == D_FIELDS && !msg->liste_depl_fin.hf) {
        fld_move_record move{0, D_FIELDS, int32_t(msg->liste_depl_fin.elem), int32_t(msg->liste_depl_fin.a)};
        fld_list_move(d, &move, names().p_fields, names().f_sequence);
        return 1;
      }
      break;
    case FM_LISTE_EXEC:
      if (msg->liste_exec.item == D_CONCEPTS) return 1;
      break;
    case FM_LISTE_DESSINE:
      if (msg->liste_dessine.item == D_CONCEPTS) {
        def_draw(d, msg);
        return 1;
      }
      break;
    default: break;
  }
  return ecran_page_exec(d, msg);
}

// ---- The value page ---------------------------------------------------------------------------------

enum : int16_t { V_VALUE = 3, V_MODIFY = 4, V_LIST = 7, V_FIELD_COL = 10, V_VALUE_COL = 11 };

// Kept in the memory of the window's state handle. The state owns `rows`, `selected` and `shown`,
// which value_free releases. `rows` runs parallel to the list, and `selected` holds row numbers
// into it.
struct udf_value_state {
  bd_value occurrence;  // the occurrence whose values are shown
  uint32_t relation;    // its COMP
  uint32_t number;      // the concept's number
  int16_t may_change;
  bd_value project;
  mm_handle rows;       // table of uvo_udf_row
  mm_handle selected;   // table of int32_t rows
  mm_handle shown;      // text of the value shown in field 3, 0 none
};

// The open value pages, which share one set of watchers: the first page installs it and the last
// one to go clears it.
std::vector<HWND> g_value_pages;
mod_watch_set g_value_watch;

// Does not test for a missing state, so callers must know there is one. The pointer is fetched
// afresh rather than kept across calls that may allocate.
udf_value_state *vs(HWND d) { return static_cast<udf_value_state *>(mm_deref(state_handle(d), 1)); }

// An index out of range gives a row of zeros, which value_draw skips and uvo_value_set treats as a
// field that is not alive.
uvo_udf_row row_at(mm_handle rows, int32_t i) {
  uvo_udf_row r{};
  if (rows && i >= 0 && i < tab_count(rows)) tab_read(rows, i, &r, 1);
  return r;
}

// The value of the field for the occurrence (NULL none): the field's values
// compared by the occurrence they belong to.
bd_value value_of(const bd_value &field, const bd_value &occurrence) {
  const udf_names &n = names();
  for (const bd_value &v : mod_links(&field, n.f_values)) {
    if (!alive(v)) continue;
    bd_value owner = symb_db::linked(&v, n.v_owner);
    // Owners are compared by occurrence handle, and the first live value that matches wins.
    if (!owner.null1 && owner.h1() == occurrence.h1()) return v;
  }
  return bd_value_occ(0);
}

// Refills the table and the list from the data base. It needs project, occurrence, number and
// `rows` already set in the state, and leaves it to its callers to restore the selection.
void rows_build(HWND d) {
  const udf_names &n = names();
  bd_value project = vs(d)->project, occurrence = vs(d)->occurrence;
  const uint32_t number = vs(d)->number;
  std::vector<bd_value> fields;
  // A field without a concept number reads as -1, or 0xFFFFFFFF once unsigned, so it does not
  // match an ordinary concept number.
  for (const bd_value &f : mod_links(&project, n.p_fields))
    if (alive(f) && uint32_t(symb_db::read_number(&f, n.f_concept, -1)) == number) fields.push_back(f);
  // A missing sequence counts as 0x10000, above any 16-bit number, so such fields come last:
  // sequences 2, NULL, 1 are listed as 1, 2, NULL. Equal sequences keep the order of the project's
  // links.
  std::stable_sort(fields.begin(), fields.end(), [&](const bd_value &a, const bd_value &b) {
    return uint32_t(symb_db::read_number(&a, n.f_sequence, 0x10000)) <
           uint32_t(symb_db::read_number(&b, n.f_sequence, 0x10000));
  });
  mm_handle rows = vs(d)->rows;
  tab_delete(rows, 0, tab_count(rows));
  for (const bd_value &f : fields) {
    // Without a live occurrence the fields are still listed, each with value 0.
    bd_value v = alive(occurrence) ? value_of(f, occurrence) : bd_value_occ(0);
    uvo_udf_row r{f.h1(), v.null1 ? 0u : v.h1()};
    tab_insert(rows, tab_count(rows), &r, 1);
  }
  lst_set_count(d, V_LIST, tab_count(rows));
}

// Empty both for a row without a value and for one whose value occurrence has been deleted since
// the rows were built.
std::string value_text(mm_handle value) {
  if (!value) return "";
  bd_value v = bd_value_occ(value);
  if (!alive(v)) return "";
  return mod_read_text(&v, names().v_valeur);
}

void set_shown(HWND d, const std::string &text) {
  mm_handle old = vs(d)->shown;
  if (old) mm_free(old, 1);
  // Cleared before the new text is made, so that a failure there does not leave a freed handle for
  // value_free to free again.
  vs(d)->shown = 0;
  mm_handle h = 0;
  str_to_chaine(&h, text.c_str());
  vs(d)->shown = h;
}
std::string shown_text(HWND d) {
  mm_handle h = vs(d)->shown;
  return h ? static_cast<const char *>(mm_deref(h, 0)) : "";
}

// Copies the list's selection into the state, where value_modify reads it, and brings field 3 and
// the Modify button into line with it.
void value_select(HWND d) {
  std::vector<int32_t> sel = selected_rows(d, V_LIST);
  mm_handle table = vs(d)->selected;
  tab_delete(table, 0, tab_count(table));
  for (int32_t r : sel) tab_insert(table, tab_count(table), &r, 1);
  // A text is shown for a single selected row only; with two or more rows the field starts empty,
  // whatever their values are.
  std::string text = sel.size() == 1 ? value_text(row_at(vs(d)->rows, sel[0]).value) : "";
  set_shown(d, text);
  dlg_set_text(d, V_VALUE, text.c_str());
  select_all(d, V_VALUE);
  dlg_enable_item(d, V_MODIFY, !sel.empty() && vs(d)->may_change ? 1 : 0);
}

void send_select(HWND d) {
  fm_message m = fm_make(FM_LISTE_SELECT);
  m.liste_select.item = V_LIST;
  fw_send(d, &m);
}

// Writes one row's value (in the caller's transaction): a new value
// occurrence unless the value is NULL; an existing one deleted for NULL,
// left alone when exactly one row is changed to the text it shows, else
// rewritten.
void uvo_value_set(HWND d, const uvo_udf_row &r, bool null, const std::string &text, bool single) {
  const udf_names &n = names();
  bd_value field = bd_value_occ(r.field);
  // The definition may have been deleted since the rows were built; nothing is written then.
  if (!alive(field)) return;
  bd_value value = bd_value_occ(r.value);
  // A value deleted in the meantime is treated like one that was not there, so a text makes a new
  // occurrence and NULL does nothing.
  if (!r.value || !alive(value)) {
    if (null) return;
    bd_value v, occurrence = vs(d)->occurrence, project = vs(d)->project;
    bd_call_ajouter(&v, n.value);
    symb_db::write_value(&v, n.v_field, field);
    symb_db::write_value(&v, n.v_owner, occurrence);
    symb_db::write_text(&v, n.v_valeur, text.c_str());
    symb_db::write_value(&v, n.v_projet, project);
    return;
  }
  // The comparison is with the text put in field 3 at selection. With several rows that text is
  // empty and says nothing about their values, so the test is limited to one.
  if (single && !null && text == shown_text(d)) return;
  if (null) {
    bd_call_detruire(&value);
    return;
  }
  mod_write_text_if_changed(&value, n.v_valeur, text);
}

// An empty text, or one of spaces and tabs only, counts as NULL, so clearing the field deletes the
// value. A text such as " a" is kept with its leading space.
bool blank(const std::string &t) { return t.find_first_not_of(" \t") == std::string::npos; }

// Applies the text of field 3 to all selected rows in one transaction. Selection and rows are
// copied first, because the commit can run refresh_value_pages, which refills both tables in the
// state.
void value_modify(HWND d) {
  std::string text = item_text(d, V_VALUE);
  const bool null = blank(text);
  std::vector<int32_t> sel;
  {
    mm_handle table = vs(d)->selected;
    sel.resize(size_t(tab_count(table)));
    if (!sel.empty()) tab_read(table, 0, sel.data(), int32_t(sel.size()));
  }
  std::vector<uvo_udf_row> rows;
  for (int32_t i : sel) rows.push_back(row_at(vs(d)->rows, i));
  bd_tx_begin();
  for (const uvo_udf_row &r : rows) uvo_value_set(d, r, null, text, rows.size() == 1);
  bd_tx_end();
  // Rebuilt so that the rows carry the handles of values just created. A change of values leaves
  // the order of the fields as it was, so the same row numbers can be selected again.
  rows_build(d);
  for (int32_t i : sel) lst_select(d, V_LIST, i, 1);
  send_select(d);
  select_all(d, V_VALUE);
}

void value_draw(HWND d, const fm_message *msg) {
  uvo_udf_row r = row_at(vs(d)->rows, int32_t(msg->liste_dessine.elem));
  if (!r.field) return;
  int32_t dc = 0;
  fw_get_context(d, &dc);
  if (!dc) return;
  geo_rect a{}, b{}, list{};
  dlg_get_item_rect(d, V_FIELD_COL, &a);
  dlg_get_item_rect(d, V_VALUE_COL, &b);
  dlg_get_item_rect(d, V_LIST, &list);
  bd_value f = bd_value_occ(r.field);
  const int32_t y = msg->liste_dessine.point.y;
  // The name stops 100 units before the value column: with the columns starting at 20 and 400 it
  // may take 300 - 20 = 280 units. The value runs on to the right edge of the list.
  draw_at(dc, a, b.x_min - 100, y, alive(f) ? mod_read_text(&f, names().f_nom) : "");
  draw_at(dc, b, list.x_max, y, value_text(r.value));
}

// ---- The value pages' watcher -------------------------------------------------------------------------

void refresh_value_pages(bd_watch_event *) {
  // Works on a copy, so a page opened or closed during the refresh does not disturb the loop.
  std::vector<HWND> pages = g_value_pages;
  for (HWND d : pages) {
    if (!IsWindow(d) || !state_handle(d)) continue;
    // Rows by field: the selection stays on the fields that remain.
    std::vector<mm_handle> kept;
    // Field handles are remembered because row numbers shift: with B selected in row 1, deleting
    // the field in row 0 moves B to row 0, where it is selected again.
    for (int32_t i : selected_rows(d, V_LIST)) kept.push_back(row_at(vs(d)->rows, i).field);
    rows_build(d);
    mm_handle rows = vs(d)->rows;
    for (int32_t i = 0; i < tab_count(rows); ++i)
      if (std::find(kept.begin(), kept.end(), row_at(rows, i).field) != kept.end()) lst_select(d, V_LIST, i, 1);
    // Called even when no row stayed selected, so that field 3 and the Modify button follow the
    // new rows.
    value_select(d);
  }
}

void watch_install() {
  // Handles already present mean that an earlier page installed the watchers; a second set would
  // refresh the pages twice.
  if (!g_value_watch.handles.empty()) return;
  const udf_names &n = names();
  const uint16_t after = BD_WATCH_AFTER_COMMIT;
  g_value_watch.add(BD_WATCH_ADDED | BD_WATCH_DELETED | after, refresh_value_pages, {n.field, n.value}, {});
  // These are the attributes the list shows or is sorted by: the field's name and sequence, and
  // the value's text.
  g_value_watch.add(BD_WATCH_VALUE | after, refresh_value_pages, {}, {n.f_nom, n.f_sequence, n.v_valeur});
}

void value_free(HWND d) {
  mm_handle h = state_handle(d);
  if (!h) return;
  // The state is copied out before its memory is freed. Each part is tested, since a creation that
  // failed halfway leaves some of them 0.
  udf_value_state s = *static_cast<udf_value_state *>(mm_deref(h, 0));
  if (s.rows) tab_destroy(s.rows);
  if (s.selected) tab_destroy(s.selected);
  if (s.shown) mm_free(s.shown, 1);
  mm_free(h, 1);
  set_state_handle(d, 0);
  g_value_pages.erase(std::remove(g_value_pages.begin(), g_value_pages.end(), d), g_value_pages.end());
  // The watchers go with the last page; the next page to open installs them again.
  if (g_value_pages.empty()) g_value_watch.clear();
}

// Takes the first occurrence the scan of `projet` delivers, or NULL when there is none.
bd_value the_project() {
  bd_value rec = qp_rec_value(names().projet), out;
  if (!qp_run_once(qp_std_scan, &rec, &out)) return bd_value_occ(0);
  return out;
}

void value_create(HWND d) {
  mm_handle h = mm_alloc(1, sizeof(udf_value_state));
  // Zeroed at once, so that value_free can run after a failure at any point of the protected part.
  std::memset(mm_deref(h, 1), 0, sizeof(udf_value_state));
  set_state_handle(d, h);
  g_value_pages.push_back(d);
  err_code code = err_protect([&] {
    bd_value occ;
    fld_current_occurrence(d, &occ);
    uint32_t page = fld_page_of_window(d);
    uint32_t screen = page ? sc32(page, PAGE::pmecran) : 0;
    if (screen && sc_i16(screen, ECRAN::categorie) != -1 && alive(occ)) {
      // A link concept's screen: the values belong to the occurrence the
      // link's role leads to.
      if (uint32_t role = schema_relation_attr_by_name(relation_of(occ), "le_role")) occ = symb_db::linked(&occ, role);
    }
    uint32_t comp = relation_of(occ);
    ecran_veto_record veto;
    // The mask goes in with the modify bit set, and the class procedure can take it away; what is
    // left decides may_change.
    veto.mask = UVO_CMD_MODIFY;
    if (alive(occ)) ecran_call_class(comp, &occ, &veto);
    mm_handle rows = 0, sel = 0;
    tab_create(&rows, 0, sizeof(uvo_udf_row));
    tab_create(&sel, 0, sizeof(int32_t));
    udf_value_state *s = vs(d);
    s->occurrence = occ;
    s->relation = comp;
    // rows_build matches this number against each definition's no_composante to find the fields of
    // the concept.
    s->number = comp ? sc32(comp, COMP::numero) : 0;
    s->may_change = (veto.mask & UVO_CMD_MODIFY) ? 1 : 0;
    s->rows = rows;
    s->selected = sel;
    bd_value project = the_project();
    vs(d)->project = project;
    rows_build(d);
    watch_install();
    if (tab_count(vs(d)->rows)) lst_select(d, V_LIST, 0, 1);
    send_select(d);
    // The message just sent may have enabled Modify for row 0; it is switched off again, so the
    // page opens with it disabled until the next selection.
    dlg_enable_item(d, V_MODIFY, 0);
  });
  if (code) {
    value_free(d);
    err_raise(code);
  }
}

}  // namespace

// ---- Interface ------------------------------------------------------------------------------------------

std::vector<uint32_t> uvo_udf_concepts(bool project_part) {
  std::vector<uint32_t> all, out;
  schema_table_ptrs(schema_current_handle(), T_COMP, &all);
  for (uint32_t c : all) {
    if (!sc16(c, COMP::transferer) || !sc16(c, COMP::is_ch_usager)) continue;
    bool axu = std::strcmp(sc_str(c, COMP::outil), "AXU") == 0;
    if (axu == project_part) out.push_back(c);
  }
  // Ordered by ordre_transfert; concepts with equal numbers keep their order in the schema table.
  std::stable_sort(out.begin(), out.end(),
                   [](uint32_t a, uint32_t b) { return sc16(a, COMP::ordre_transfert) < sc16(b, COMP::ordre_transfert); });
  return out;
}

// The two definition pages differ only in the half of the concepts they list and in the concept
// named in the title.
int16_t cc_definition_exec(HWND d, fm_message *msg) { return definition_exec(d, msg, true); }
int16_t cc_def_xxx_exec(HWND d, fm_message *msg) { return definition_exec(d, msg, false); }

int16_t cc_saisie_exec(HWND d, fm_message *msg) {
  switch (msg->code) {
    case FM_CREER: {
      int16_t result = ecran_page_exec(d, msg);
      value_create(d);
      return result;
    }
    case FM_DETRUIRE:
      value_free(d);
      return ecran_page_exec(d, msg);
    default: break;
  }
  // Messages can arrive before the state is made or after it is freed. The handlers below use
  // vs(), which needs a state, so the page procedure takes such messages alone.
  if (!state_handle(d)) return ecran_page_exec(d, msg);
  switch (msg->code) {
    case FM_LISTE_SELECT:
      if (msg->liste_select.item != V_LIST) break;
      value_select(d);
      return 1;
    case FM_VALIDCAR:
      if (msg->validcar.item != V_VALUE) break;
      // A character that may stand in a text gives 0; any other is answered here with a beep and
      // 1.
      if (valid_chaine_car(msg->validcar.car)) return 0;
      env_beep();
      return 1;
    case FM_ACTION:
      if (msg->action.action != V_MODIFY) break;
      value_modify(d);
      return 1;
    case FM_LISTE_DESSINE:
      if (msg->liste_dessine.item != V_LIST) break;
      value_draw(d, msg);
      return 1;
    default: break;
  }
  return ecran_page_exec(d, msg);
}

// Returns copies of the rows in list order, and an empty vector for a window without a state.
std::vector<uvo_udf_row> uvo_udf_page_rows(HWND page) {
  std::vector<uvo_udf_row> out;
  if (!state_handle(page)) return out;
  mm_handle rows = vs(page)->rows;
  for (int32_t i = 0; i < tab_count(rows); ++i) out.push_back(row_at(rows, i));
  return out;
}
int32_t uvo_udf_value_pages() { return int32_t(g_value_pages.size()); }
// True from the moment the first value page has installed the watchers until the last one is
// freed.
bool uvo_udf_watching() { return !g_value_watch.handles.empty(); }
