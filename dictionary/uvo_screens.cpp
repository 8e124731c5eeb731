// The dictionary's screen procedures: formatters, the project, component
// and characteristics pages, the representation list provider and the
// filtered attaches.
#include "dictionary/uvo_screens.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "base/chr.h"
#include "base/env.h"
#include "base/err.h"
#include "base/gfx_draw.h"
#include "base/gfx_text.h"
#include "base/tab.h"
#include "base/val.h"
#include "db/bd_watch.h"
#include "db/schema_access.h"
#include "db/schema_col.h"
#include "db/schema_lookup.h"
#include "db/schema_set.h"
#include "dictionary/uvo_rules.h"
#include "dictionary/uvo_state.h"
#include "dictionary/uvo_struct.h"
#include "framework/fw_item.h"
#include "framework/fw_list.h"
#include "framework/fw_registry.h"
#include "model/app_services.h"
#include "model/mod_class.h"
#include "notation/symb_db.h"
#include "screens/ecran.h"
#include "screens/ecran_ops.h"
#include "screens/ecran_page.h"
#include "screens/ecran_tables.h"
#include "screens/fld_api.h"
#include "screens/occ_chooser.h"

using namespace schema_col;
using symb_db::read;

namespace {

// Entry of a type-2000 list, cut to 240 characters.
void list_entry(char *out, uint16_t list, uint16_t entry) {
  char text[VAL_TEXT_SIZE] = {};
  env_table_string(text, sizeof text, list, entry);
  // Cutting at index 240 leaves at most 240 characters plus the terminator, which is the 241 bytes
  // a formatter's caller provides. The copy below takes strlen + 1 bytes so that the terminator
  // goes along.
  text[240] = 0;
  std::memcpy(out, text, std::strlen(text) + 1);
}
// The bytes are copied out rather than read through a cast pointer, so the value may lie at any
// address.
uint16_t u16_at(const void *v) {
  uint16_t x = 0;
  std::memcpy(&x, v, 2);
  return x;
}
uint32_t u32_at(const void *v) {
  uint32_t x = 0;
  std::memcpy(&x, v, 4);
  return x;
}
// The number of a relation as type_role stores it; 0 when the schema has no relation of that name.
uint32_t numero_of(const char *relation) {
  uint32_t r = schema_relation_by_name(relation);
  return r ? sc32(r, COMP::numero) : 0;
}
// True for an occurrence in state 1; a NULL value is false without asking for its state. The local
// copy is there because bd_occ_state takes a pointer to a value it may change.
bool alive(const bd_value &v) {
  bd_value o = v;
  return !o.null1 && bd_occ_state(&o) == 1;
}
// NULL has no handle to look up, so it is answered with 0 first.
uint32_t relation_of(const bd_value &occ) {
  if (occ.null1) return 0;
  mm_handle h = occ.h1();
  return bd_occ_relation(&h);
}

}  // namespace

// ---- Formatters -----------------------------------------------------------------------------

void categ_struc_to_str(char *out, const void *mode) { list_entry(out, 8023, u16_at(mode) == 1 ? 1 : 0); }
// A role type equal to the number of autre_repres picks entry 0, every other value entry 1.
void cat_rep_to_str(char *out, const void *type_role) {
  list_entry(out, 8021, u32_at(type_role) == numero_of("autre_repres") ? 0 : 1);
}
void type_rep_to_str(char *out, const void *type_role) {
  list_entry(out, 8022, u32_at(type_role) == numero_of("autre_repres") ? 0 : 1);
}
// Any nonzero flag picks entry 1, so the flag need not be exactly 1.
void cat_comp_to_str_l(char *out, const void *flag) { list_entry(out, 8021, u16_at(flag) ? 1 : 0); }
void cat_comp_to_str_p(char *out, const void *flag) { list_entry(out, 8022, u16_at(flag) ? 1 : 0); }
void n_cat_to_str_itc(char *out, const void *category) { list_entry(out, 8286, u16_at(category) == 2 ? 1 : 0); }
// Category 2 picks entry 2 and every other value entry 3, while n_cat_to_str_itc uses entries 1
// and 0 of the same list.
void n_cat_to_ss_don(char *out, const void *category) { list_entry(out, 8286, u16_at(category) == 2 ? 2 : 3); }
// A zero path handle gives an empty string. The text is cut like a list entry, to 240 characters
// and the terminator.
void n_sous_struct_to_str(char *out, const void *path) {
  mm_handle h = u32_at(path);
  char text[VAL_TEXT_SIZE] = {};
  if (h) uvo_path_text(text, h);
  text[240] = 0;
  std::memcpy(out, text, std::strlen(text) + 1);
}

// ---- The project page: concept_rel statistics --------------------------------------------------------

namespace {

// Items 21 and 22 are never filled as controls here: stats_setup takes their rectangles as the
// places of the label and number columns in list 10.
constexpr int16_t STATS_LIST = 10, STATS_COL1 = 21, STATS_COL2 = 22;
// Must equal the number of names in stats_rows_fill. With a larger value the last names would be
// null pointers handed to the schema lookup.
constexpr int16_t STATS_ROWS = 9;

// One line of the statistics list. A zero concept_rel means the schema lacks the concept, and the
// line then stays blank; a zero role makes its count 0.
struct stats_row {
  uint32_t concept_rel;       // COMP
  uint32_t project_attr;  // its le_projet
  uint32_t role;          // the project's attribute toward it
};
// Shared by all open project pages: each record holds a pointer to this table, not a copy, so it
// has to stay at a fixed address.
stats_row g_stats_rows[STATS_ROWS];
// The schema set for which the rows were resolved. Relation and attribute ids belong to one set,
// so another current set makes them stale.
schema_set_handle g_stats_set = 0;

// Resolves the rows once for each schema set: from the concept to its le_projet link, from there
// to the link's direction, and from the opposite direction to the project's own attribute.
void stats_rows_fill() {
  if (g_stats_set == schema_current_handle()) return;
  static const char *const concepts[STATS_ROWS] = {"item_commun", "domaine",   "type_base", "structure", "represent",
                                                   "categ_comp",  "composante", "caract",   "categ_corresp"};
  for (int i = 0; i < STATS_ROWS; ++i) {
    stats_row &r = g_stats_rows[i];
    r.concept_rel = schema_relation_by_name(concepts[i]);
    r.project_attr = r.concept_rel ? schema_relation_attr_by_name(r.concept_rel, "le_projet") : 0;
    // Cleared first because the row may still hold the role of an earlier schema set and the tests
    // below assign it only when both directions are found.
    r.role = 0;
    // The reverse link's attribute: the project's side of the direction.
    if (uint32_t dir = r.project_attr ? sc32(r.project_attr, ATTR::pmdir) : 0)
      if (uint32_t back = sc32(dir, DIR::pmdir_dest)) r.role = sc32(back, DIR::pmattr);
  }
  // Remembered after the loop, so that rows left half filled by an error are resolved again at the
  // next call.
  g_stats_set = schema_current_handle();
}

// The statistics record of a page (in the list control's window slot) and
// the watcher's copy of its first part.
struct stats_head {
  bd_value project;
  // The window and control tell the watcher which list to redraw. They must be set in the copy
  // given to bd_watch_create as well as in the page's record.
  HWND window;
  int16_t control;
  int16_t count;
  const stats_row *rows;
};
struct stats_record {
  stats_head head;
  // Id of the page's watcher, kept here so that stats_free can delete it when the page closes.
  uint32_t watcher;
  int32_t dc;
  // Left edge and width of the two columns, measured once when the page is created.
  int32_t col1_left, col1_width, col2_left, col2_width;
};

// Ids of the live watchers: one is added when a project page is created and removed by stats_free,
// or at once when the page's setup fails.
std::vector<uint32_t> g_stats_watchers;

// The record's handle lives in the dialog's slot numbered like the list.
mm_handle stats_handle(HWND d) {
  int32_t h = 0;
  fw_get_slot(d, STATS_LIST, &h);
  return mm_handle(h);
}
void stats_set_handle(HWND d, mm_handle h) {
  int32_t v = int32_t(h);
  fw_set_slot(d, STATS_LIST, &v);
}

void stats_changed(bd_watch_event *e) {
  if (!e->parameters) return;
  stats_head copy;
  std::memcpy(static_cast<void *>(&copy), e->parameters, sizeof copy);  // the block may be unaligned
  const stats_head *head = &copy;
  // The change can be notified when the page's window no longer exists.
  if (!IsWindow(head->window)) return;
  for (int16_t i = 0; i < head->count; ++i) {
    if (head->rows[i].concept_rel != e->relation) continue;
    bd_value o = mod_event_occ(e);
    // With status 1 the project is read from the state before the change, otherwise from the
    // present one.
    bd_value project = e->status == 1 ? mod_read_before(&o, head->rows[i].project_attr)
                                      : read(&o, head->rows[i].project_attr);
    // Both projects must be set: a NULL has no handle to compare, and an occurrence without a
    // project counts on no page.
    if (!project.null1 && !head->project.null1 && project.h1() == head->project.h1())
      lst_redraw_range(head->window, head->control, i, i);
  }
}

// Completes the record and hands it to the dialog. It runs under err_protect in the page
// procedure, which deletes the watcher if anything here raises an error.
void stats_setup(HWND d, stats_record *rec) {
  rec->head.window = d;
  rec->head.control = STATS_LIST;
  fw_get_context(d, &rec->dc);
  geo_rect a{}, b{};
  dlg_get_item_rect(d, STATS_COL1, &a);
  dlg_get_item_rect(d, STATS_COL2, &b);
  rec->col1_left = a.x_min, rec->col1_width = a.x_max - a.x_min;
  rec->col2_left = b.x_min, rec->col2_width = b.x_max - b.x_min;
  mm_handle h = mm_alloc(1, sizeof *rec);
  std::memcpy(mm_deref(h, 1), rec, sizeof *rec);
  // The record goes into the slot before the list gets its count, so any drawing that the count
  // sets off already finds it.
  stats_set_handle(d, h);
  lst_set_count(d, STATS_LIST, rec->head.count);
}

// Draws one line of the list. The count is asked for at each drawing and not stored, so redrawing
// the line is enough to bring it up to date.
void stats_draw(HWND d, const fm_message *msg) {
  mm_handle h = stats_handle(d);
  if (!h) return;
  // Works on a copy, so the calls below do not depend on the block staying where it is.
  stats_record rec = *static_cast<stats_record *>(mm_deref(h, 0));
  int32_t i = int32_t(msg->liste_dessine.elem);
  if (i < 0 || i >= rec.head.count || !rec.head.rows[i].concept_rel) return;
  const stats_row &row = rec.head.rows[i];
  // Stays 0 when the project is dead or the concept has no link to it, and 0 is then what the line
  // shows.
  uint32_t count = 0;
  bd_value project = rec.head.project;
  if (alive(project) && row.role) bd_link_count(&project, row.role, &count);
  char label[VAL_TEXT_SIZE] = {};
  // The label is entry 0 of the concept's own string list, whose number stands in no_ressource.
  env_table_string(label, sizeof label, sc16(row.concept_rel, COMP::no_ressource), 0);
  int32_t dc = 0;
  fw_get_context(d, &dc);
  if (!dc) return;
  const int32_t y = msg->liste_dessine.point.y;
  gfx_move_to(dc, rec.col1_left, y);
  gfx_text_out_ellipsis(dc, label, int16_t(std::strlen(label)), rec.col1_width);
  char number[16];
  // A 32-bit count has at most 10 digits (4294967295), so 16 bytes are enough.
  std::snprintf(number, sizeof number, "%u", unsigned(count));
  gfx_move_to(dc, rec.col2_left, y);
  gfx_text_out_ellipsis(dc, number, int16_t(std::strlen(number)), rec.col2_width);
}

void stats_free(HWND d) {
  mm_handle h = stats_handle(d);
  if (!h) return;
  // The watcher's id is taken out before the block that holds it is freed.
  uint32_t w = static_cast<stats_record *>(mm_deref(h, 0))->watcher;
  if (w) {
    bd_watch_delete(w);
    g_stats_watchers.erase(std::remove(g_stats_watchers.begin(), g_stats_watchers.end(), w), g_stats_watchers.end());
  }
  mm_free(h, 1);
  // With the slot back at 0, a second call or a late drawing finds no record and does nothing.
  stats_set_handle(d, 0);
}

}  // namespace

int32_t uvo_project_stats_watchers() { return int32_t(g_stats_watchers.size()); }

int16_t p8340_projet_exec(HWND d, fm_message *msg) {
  switch (msg->code) {
    case FM_CREER: {
      // The common page procedure runs first; the current occurrence is asked for only afterwards.
      // Its result is what the creation returns.
      int16_t result = ecran_page_exec(d, msg);
      stats_rows_fill();
      stats_record rec{};
      fld_current_occurrence(d, &rec.head.project);
      rec.head.count = STATS_ROWS;
      rec.head.rows = g_stats_rows;
      std::vector<uint32_t> concepts;
      // Concepts the schema lacks are left out of the watched relations; their lines remain in the
      // table and draw nothing.
      for (const stats_row &r : g_stats_rows)
        if (r.concept_rel) concepts.push_back(r.concept_rel);
      stats_head copy = rec.head;
      // stats_setup fills these two in the page's record only, and it runs after the watcher has
      // been created, so the watcher's parameters need them here.
      copy.window = d;
      copy.control = STATS_LIST;
      bd_watch_parts parts;
      parts.relations = concepts;
      parts.params = &copy;
      parts.params_size = sizeof copy;
      rec.watcher = bd_watch_create(0xA043 | BD_WATCH_REL_LIST | BD_WATCH_INSERT_RELS, stats_changed, parts);
      g_stats_watchers.push_back(rec.watcher);
      // If the setup fails, no record is in the slot for stats_free to work from, so the watcher
      // has to be deleted here. pop_back is right because this watcher was the last one added. The
      // error then goes on to the caller.
      err_code code = err_protect([&] { stats_setup(d, &rec); });
      if (code) {
        bd_watch_delete(rec.watcher);
        g_stats_watchers.pop_back();
        err_raise(code);
      }
      return result;
    }
    case FM_LISTE_DESSINE:
      if (msg->liste_dessine.item != STATS_LIST) break;
      stats_draw(d, msg);
      return 1;
    // Selecting or executing a line has no effect: answering 1 keeps both messages from the common
    // page procedure. Messages of other lists go on to it.
    case FM_LISTE_SELECT:
      if (msg->liste_select.item != STATS_LIST) break;
      return 1;
    case FM_LISTE_EXEC:
      if (msg->liste_exec.item != STATS_LIST) break;
      return 1;
    case FM_DETRUIRE:
      // Frees the record, then lets the common page procedure handle the destruction too.
      stats_free(d);
      break;
    default: break;
  }
  return ecran_page_exec(d, msg);
}

// ---- The component pages ------------------------------------------------------------------------

int16_t p8331_comp_desc_exec(HWND d, fm_message *msg) {
  if (msg->code != FM_CREER) return ecran_page_exec(d, msg);
  int16_t result = ecran_page_exec(d, msg);
  bd_value component;
  fld_current_occurrence(d, &component);
  // Stays false when the component or its category is dead or missing, or when struct_itc is NULL,
  // so the items are hidden in each of these cases.
  bool shown = false;
  if (alive(component)) {
    uint32_t comp = relation_of(component);
    uint32_t cat_attr = schema_relation_attr_by_name(comp, "le_categ_comp");
    bd_value category = cat_attr ? symb_db::linked(&component, cat_attr) : bd_value_occ(0);
    if (alive(category)) {
      uint32_t itc = schema_relation_attr_by_name(relation_of(category), "struct_itc");
      bd_value v = itc ? read(&category, itc) : bd_value_occ(0);
      // A NULL is tested separately because only a struct_itc that is set and equal to 0 shows the
      // data structure row.
      shown = !v.null1 && symb_db::number_of(v) == 0;
    }
  }
  // The five items appear and disappear together, according to the category found when the page is
  // created.
  for (int16_t id : {24, 10, 11, 12, 13}) dlg_show_item(d, id, shown ? 1 : 0);
  return result;
}

// Lets the user reorder the component's characteristics by dragging; everything else goes to the
// common page procedure.
int16_t p8335_comp_exec(HWND d, fm_message *msg) {
  switch (msg->code) {
    case FM_LISTE_DEPL_DEBUT: return 1;
    case FM_LISTE_DEPL_FIN: {
      // A drop with a nonzero hf is not a move within this page and is left to the common
      // procedure.
      if (msg->liste_depl_fin.hf) break;
      uint32_t caract = schema_relation_by_name("caract");
      uint32_t composante = schema_relation_by_name("composante");
      fld_move_record move{0, msg->liste_depl_fin.item, int32_t(msg->liste_depl_fin.elem),
                           int32_t(msg->liste_depl_fin.a)};
      // The move goes along the les_caract link and is recorded in the characteristics' sequence
      // attribute.
      fld_list_move(d, &move, schema_relation_attr_by_name(composante, "les_caract"),
                    schema_relation_attr_by_name(caract, "sequence"));
      return 1;
    }
    default: break;
  }
  return ecran_page_exec(d, msg);
}

// ---- The representation list ---------------------------------------------------------------------

mm_handle uvo_project_representations(ecran_instance *, uint32_t, fld_list_private *, ecran_value_area *area) {
  // Without a value area the project is NULL, which the next test turns into an empty result.
  bd_value project = area ? area->current : bd_value_occ(0);
  if (!alive(project)) return 0;
  uint32_t represent = schema_relation_by_name("represent");
  uint32_t list = schema_relation_attr_by_name(relation_of(project), "les_represent");
  uint32_t nom = schema_relation_attr_by_name(represent, "nom");
  uint32_t version = schema_relation_attr_by_name(represent, "version");
  uint32_t type_role = schema_relation_attr_by_name(represent, "type_role");
  uint32_t role = schema_relation_attr_by_name(represent, "le_role");
  // type_role holds the number of the role's relation, so a model is recognized by comparing it
  // with the number of repres_zelmor.
  const uint32_t model = numero_of("repres_zelmor");
  std::vector<bd_value> kept;
  for (const bd_value &r : mod_links(&project, list)) {
    if (!alive(r)) continue;
    if (uint32_t(symb_db::read_number(&r, type_role, 0)) == model) {
      // For a model, a dead role or a role relation without est_diagramme also ends in a NULL
      // value, so the model is left out. Representations of other types skip this test.
      bd_value owner = symb_db::linked(&r, role);
      uint32_t flag = alive(owner) ? schema_relation_attr_by_name(relation_of(owner), "est_diagramme") : 0;
      bd_value v = flag ? read(&owner, flag) : bd_value_occ(0);
      if (v.null1 || symb_db::number_of(v) != 0) continue;  // NULL counts as TRUE
    }
    kept.push_back(r);
  }
  if (kept.empty()) return 0;
  auto key = [&](const bd_value &r) { return std::make_pair(mod_read_text(&r, nom), mod_read_text(&r, version)); };
  // Sorts by name, then by version: two representations named "A" with versions "1" and "2" come
  // in that order. Equal pairs keep the order of the project's links.
  std::stable_sort(kept.begin(), kept.end(), [&](const bd_value &a, const bd_value &b) {
    auto ka = key(a), kb = key(b);
    int c = val_collate_compare(ka.first.c_str(), kb.first.c_str(), 0, 0);
    if (c) return c < 0;
    return val_collate_compare(ka.second.c_str(), kb.second.c_str(), 0, 0) < 0;
  });
  mm_handle table = 0;
  tab_create(&table, 0, sizeof(mm_handle));
  // The rows are bare occurrence handles, each inserted at the current count and so appended in
  // sorted order. The table is not freed here; it passes to the caller.
  for (const bd_value &r : kept) {
    mm_handle h = r.h1();
    tab_insert(table, tab_count(table), &h, 1);
  }
  return table;
}

// ---- Filtered attaches --------------------------------------------------------------------------

namespace {

uint32_t screen_of_group(uint32_t group) { return sc32(group, TABLE::pmecran); }
// False for a group without a screen, which the filter then treats like any screen other than
// eaxu_structure.
bool group_on_structure_screen(uint32_t group) {
  uint32_t s = screen_of_group(group);
  return s && std::strcmp(sc_str(s, ECRAN::nom), "eaxu_structure") == 0;
}
// The default fallback of -1 equals neither 0 nor 1, so a candidate whose relation lacks
// struct_itc fails a test for either value.
int32_t attr_number(const bd_value &o, const char *name, int32_t fallback = -1) {
  uint32_t a = schema_relation_attr_by_name(relation_of(o), name);
  return a ? symb_db::read_number(&o, a, fallback) : fallback;
}
bd_value attr_link(const bd_value &o, const char *name) {
  uint32_t a = schema_relation_attr_by_name(relation_of(o), name);
  return a ? symb_db::linked(&o, a) : bd_value_occ(0);
}

// What the chooser hands back to filter_row for each candidate. It lives on the stack of the
// attaching procedure, so it is valid only while the chooser runs.
struct filter_data {
  uint32_t group;
  int16_t mode;
  uint32_t attr;  // the field's attribute: candidates where it is set are left out (attach several)
};

int16_t filter_row(const bd_value *row, const void *data) {
  const auto *f = static_cast<const filter_data *>(data);
  // A zero attr skips this test, as in the single attach. fld_attr_is_null takes the attribute id
  // in the place of a pointer, hence the cast.
  if (f->attr && !fld_attr_is_null(row, reinterpret_cast<const void *>(uintptr_t(f->attr)))) return 0;
  return uvo_attach_filter_keeps(f->group, f->mode, row) ? 1 : 0;
}

// The group whose occurrences are offered. The field's parameter record is read as LISTE for a
// list field and as VOISIN_INTER for every other type.
uint32_t attach_group(uint32_t field) {
  uint32_t param = ecran_param_record(field);
  if (sc_i16(field, ELEMENT::type) == FLD_T_LISTE) return sc32(param, LISTE::pmtable_src);
  return sc32(param, VOISIN_INTER::pmtable);
}

// The display column of modes 1 and 2: the candidate's node's qualified
// name with "/" between the components.
void path_cell(int32_t dc, const occ_column *, const void *value, const geo_rect *cell) {
  bd_value c = *static_cast<const bd_value *>(value);
  if (!alive(c)) return;
  // Needs the attribute ids in uvo_ss; attach_many resolves them before it installs this drawer.
  bd_value node = read(&c, uvo_ss.c_node);
  bd_value path = alive(node) ? read(&node, uvo_ss.n_nom_hierar) : bd_value_occ(0);
  // A candidate without a node or a name leaves its cell empty.
  if (path.null1) return;
  char text[VAL_TEXT_SIZE] = {};
  uvo_path_text(text, path.h1());
  gfx_text_out_ellipsis(dc, text, int16_t(std::strlen(text)), cell->x_max - cell->x_min);
}

int16_t attach_many(ecran_instance *inst, fm_message *msg, uint32_t field, int16_t phase, int16_t mode) {
  // The filter concerns phase 0 alone; the other phases go to procedure 53 unchanged.
  if (phase != 0) return ecran_proc_resolver(53)(inst, msg, field, phase);
  uint32_t group = sc32(field, ELEMENT::pmtable);
  // The field's earlier choice is released before the new table replaces it below.
  ecran_release_choice(inst, field);
  occ_list_params p{};
  occ_schema_ref excluded;
  p.exclusions = &excluded;
  const bd_value *known = nullptr;
  fld_choice_program(inst, group, &p, &known);
  // Passing the field's own attribute leaves out candidates that already have that link set, so a
  // choice here cannot take an occurrence away from another owner.
  filter_data f{group, mode, sc32(field, ELEMENT::pmattr)};
  p.filter = filter_row;
  p.filter_data = &f;
  // Declared outside the test because p keeps a pointer to it until the chooser returns.
  occ_column_desc path{};
  if (mode == 1 || mode == 2) {
    uvo_struct_resolve();
    path.drawer = path_cell;
    path.weight = 1;
    p.columns = &path;
    p.column_count = 1;
  }
  std::vector<bd_value> args;
  if (known) args.push_back(*known);
  mm_handle table = 0;
  int32_t n = occ_choose_many(&table, &p, args);
  inst = static_cast<ecran_instance *>(mm_deref(inst->own, 0));
  ecran_value(inst, field)->chosen = table;
  // Only a choice of at least one occurrence counts as something still to be written.
  if (n > 0) ++inst->pending_writes;
  return 0;
}

}  // namespace

// Picks the test by the name of the group's relation. Dead candidates are refused for every
// concept, and a concept without a test of its own keeps all live ones.
bool uvo_attach_filter_keeps(uint32_t group, int16_t mode, const bd_value *candidate) {
  const bd_value &c = *candidate;
  if (!alive(c)) return false;
  const char *concept_rel = sc_str(sc32(group, TABLE::pmcomp), COMP::nom);
  auto not_family = [](const bd_value &cat) { return !uvo_category_is_family(cat); };
  // A missing type_role reads as -1, which becomes 4294967295 here and so differs from an ordinary
  // relation number.
  if (!std::strcmp(concept_rel, "represent")) return uint32_t(attr_number(c, "type_role")) == numero_of("autre_repres");
  if (!std::strcmp(concept_rel, "composante")) {
    bd_value cat = attr_link(c, "le_categ_comp");
    if (!alive(cat) || !not_family(cat)) return false;
    // The structure screen takes components whose category has struct_itc 0, the other screens
    // those with 1. An unknown value (-1) passes on neither.
    return attr_number(cat, "struct_itc") == (group_on_structure_screen(group) ? 0 : 1);
  }
  if (!std::strcmp(concept_rel, "caract")) {
    bd_value comp = attr_link(c, "le_composante");
    // A characteristic has no category of its own: it is judged by that of its component, and a
    // break in this chain refuses it.
    bd_value cat = alive(comp) ? attr_link(comp, "le_categ_comp") : bd_value_occ(0);
    return alive(cat) && not_family(cat);
  }
  if (!std::strcmp(concept_rel, "categ_comp"))
    return not_family(c) && (!group_on_structure_screen(group) || attr_number(c, "struct_itc") == 0);
  if (!std::strcmp(concept_rel, "categ_corresp")) return not_family(c);
  // The mode is compared directly with the category: mode 1 keeps substructures of category 1,
  // mode 2 those of category 2.
  if (!std::strcmp(concept_rel, "sous_struct")) return attr_number(c, "categorie") == mode;
  return true;
}

int16_t ratt1_avec_filtre(ecran_instance *inst, fm_message *, uint32_t field, int16_t phase) {
  if (phase != 0) return 0;
  uint32_t target = attach_group(field);
  occ_list_params p{};
  occ_schema_ref excluded;
  p.exclusions = &excluded;
  const bd_value *known = nullptr;
  fld_choice_program(inst, target, &p, &known);
  // Mode 0 and no attribute: a candidate whose link is already set is still offered, unlike in the
  // attaches of several.
  filter_data f{target, 0, 0};
  p.filter = filter_row;
  p.filter_data = &f;
  std::vector<bd_value> args;
  if (known) args.push_back(*known);
  bd_value chosen;
  // Any result other than 1 leaves the target group's selection as it was.
  if (occ_choose_one(&chosen, &p, args) == 1) {
    inst = static_cast<ecran_instance *>(mm_deref(inst->own, 0));
    ecran_set_selection(inst, target, 1, &chosen, 0, 1);
  }
  return 0;
}

// Mode 0 applies the concept's plain filter and shows no column of qualified names.
int16_t rattn_avec_filtre(ecran_instance *inst, fm_message *msg, uint32_t field, int16_t phase) {
  return attach_many(inst, msg, field, phase, 0);
}
int16_t rattacher_n_don(ecran_instance *inst, fm_message *msg, uint32_t field, int16_t phase) {
  return attach_many(inst, msg, field, phase, 1);
}
int16_t rattacher_n_ss(ecran_instance *inst, fm_message *msg, uint32_t field, int16_t phase) {
  return attach_many(inst, msg, field, phase, 2);
}
