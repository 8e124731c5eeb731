// Cleanup of the dictionary and of the model.
#include "dictionary/uvo_cleanup.h"

#include <algorithm>
#include <cstring>

#include "base/chr.h"
#include "base/env.h"
#include "base/err.h"
#include "base/gfx_draw.h"
#include "base/gfx_font.h"
#include "base/gfx_text.h"
#include "base/txt.h"
#include "base/val.h"
#include "db/bd_watch.h"
#include "db/schema_access.h"
#include "db/schema_col.h"
#include "db/schema_lookup.h"
#include "dictionary/uvo_rules.h"
#include "dictionary/uvo_text.h"
#include "framework/fw_cursor.h"
#include "framework/fw_item.h"
#include "framework/fw_list.h"
#include "framework/fw_registry.h"
#include "framework/fw_shell.h"
#include "model/mod_class.h"
#include "model/mod_process.h"
#include "notation/symb_db.h"

using namespace schema_col;

namespace {

// Finds the occurrences under a project or a model that a cleanup rule reports as unused, lists
// them in a modal dialog and deletes the chosen ones. uvo_cleanup_rules turns the schema into
// rules, uvo_cleanup_candidates filters the root's linked occurrences by one rule, and the dialog
// keeps both results in a heap block attached to its window. Show installs watchers and collects
// rows; the watchers mark rows stale or raise g_refresh, which uvo_cleanup_after_commit turns into
// a new Show. The candidates and rows tables run in parallel, so they must be filled and cleared
// together.
constexpr int16_t DIALOG_ID = 4500;
enum : int16_t { I_RULES = 1, I_CANCEL = 2, I_CANDIDATES = 3, I_NON_INTERACTIVE = 4, I_SHOW = 5, I_DELETE = 6,
                 I_DONE = 7, I_TITLE = 8, I_COL_RULE = 9, I_COL_CONCEPT = 10, I_COL_NAME = 11 };
constexpr uint16_t S_EXTERNAL_PROCESSES = 22800;
constexpr size_t TEXT_MAX = 240;

// A null value answers false before its state is asked; any state other than 1 counts as gone. The
// copy is there because bd_occ_state takes a non-const pointer.
bool alive(const bd_value &v) {
  bd_value o = v;
  return !o.null1 && bd_occ_state(&o) == 1;
}
// A zero relation answers false, so an unresolved concept is treated like one outside the AXU
// tool.
bool is_axu(uint32_t relation) { return relation && std::strcmp(sc_str(relation, COMP::outil), "AXU") == 0; }
uint32_t attr(uint32_t relation, const char *name) { return uvo_attr(relation, name); }

// The attribute on the other side of a link attribute, 0 when none.
uint32_t reverse_of(uint32_t a) {
  // Goes attribute, its DIR record, the opposite DIR record, that record's attribute. Each step
  // tests for 0 first, so no column is read from a missing record.
  uint32_t dir = a ? sc32(a, ATTR::pmdir) : 0;
  uint32_t back = dir ? sc32(dir, DIR::pmdir_dest) : 0;
  return back ? sc32(back, DIR::pmattr) : 0;
}

// The root's link slot that holds the concept's occurrences.
uint32_t role_toward(uint32_t root_relation, uint32_t relation) {
  for (uint32_t a : sc_list(root_relation, COMP::ppmattr)) {
    uint32_t dir = sc32(a, ATTR::pmdir);
    // A slot of maximum cardinality 1 is passed over, and the first match in the root's attribute
    // order wins.
    if (dir && sc32(dir, DIR::pmcomp_dest) == relation && sc16(dir, DIR::card_max) > 1) return a;
  }
  return 0;
}

std::vector<bd_value> live_links(const bd_value &o, uint32_t a) {
  std::vector<bd_value> out;
  for (const bd_value &l : mod_links(&o, a))
    if (alive(l)) out.push_back(l);
  return out;
}
// A link whose target has been deleted does not count, so an occurrence can become a candidate as
// soon as its last user is gone.
bool has_link(const bd_value &o, uint32_t a) {
  for (const bd_value &l : mod_links(&o, a))
    if (alive(l)) return true;
  return false;
}

// Folds to upper case without accents, for sorting. The buffer has one extra byte for the
// terminator, and the result is cut to the length really written.
std::string fold(const std::string &t) {
  std::string out(t.size() + 1, '\0');
  txt_copy_cased(out.data(), t.size() + 1, TXT_FOLD_UPPER | TXT_FOLD_ACCENTS, t.c_str());
  out.resize(std::strlen(out.c_str()));
  return out;
}

// Where an occurrence of a "not used" concept can be used: {using
// concept, its single reference}.
struct usage_pair {
  const char *relation, *attribute;
};
struct usage_list {
  const char *concept_name;
  std::vector<usage_pair> pairs;
};
// Built at the first call and constant afterwards; usage_of returns pointers into it. It holds
// names and no schema records, which are looked up at each use.
const std::vector<usage_list> &usage_lists() {
  static const std::vector<usage_list> lists = {
      {"domaine", {{"caract", "le_domaine"}, {"item_commun", "le_domaine"}, {"sous_struct", "le_domaine"}}},
      {"item_commun", {{"caract", "le_item_commun"}, {"sous_struct", "le_item_commun"}}},
      {"structure", {{"composante", "le_structure"}, {"sous_struct", "le_structure"}}},
      {"categ_comp", {{"composante", "le_categ_comp"}}},
      {"categ_corresp", {{"correspond", "le_categ_corresp"}}},
  };
  return lists;
}
const usage_list *usage_of(uint32_t relation) {
  for (const usage_list &u : usage_lists())
    if (uvo_relation(u.concept_name) == relation) return &u;
  return nullptr;
}
// The usage pairs' single references that the schema has.
std::vector<uint32_t> usage_attrs(const usage_list &u) {
  std::vector<uint32_t> out;
  for (const usage_pair &p : u.pairs) {
    uint32_t a = attr(uvo_relation(p.relation), p.attribute);
    // An attribute that the schema lacks, or that is not a single reference, drops out silently,
    // so the callers can take the reverse of each result.
    if (a && sc16(sc32(a, ATTR::pmtype), TYPE::define) == VAL_CONN_1) out.push_back(a);
  }
  return out;
}

// A model representation whose role draws diagrams (NULL counts as TRUE).
bool draws_diagrams(const bd_value &represent) {
  uint32_t rel = uvo_relation_of(represent);
  uint32_t type_role = attr(rel, "type_role"), role = attr(rel, "le_role");
  uint32_t model = uvo_relation("repres_zelmor");
  // A representation of another type, or a schema without the model concept, answers false.
  if (!model || uint32_t(symb_db::read_number(&represent, type_role, 0)) != sc32(model, COMP::numero)) return false;
  bd_value owner = symb_db::linked(&represent, role);
  // A missing or deleted role leaves flag at 0 and v null, which answers true: in doubt the
  // representation counts as drawing and is kept out of the cleanup list.
  uint32_t flag = alive(owner) ? attr(uvo_relation_of(owner), "est_diagramme") : 0;
  bd_value v = flag ? symb_db::read(&owner, flag) : bd_value_occ(0);
  return v.null1 || symb_db::number_of(v) != 0;
}

// Decides whether one occurrence belongs in a rule's list. watch_parts names the data each case
// reads, so a case changed here needs the same change there or the shown list goes out of date.
bool candidate_of(const uvo_cleanup_rule &r, const bd_value &o) {
  switch (r.kind) {
    case UVO_CLEAN_LINK:
      return !has_link(o, sc32(r.dir, DIR::pmattr));
    case UVO_CLEAN_NOT_USED:
      return !uvo_cleanup_is_used(&o);
    case UVO_CLEAN_EMPTY_STRUCT: {
      // A structure without a live root node counts as empty, as does one whose root has no live
      // child.
      bd_value root = symb_db::linked(&o, attr(r.relation, "le_noeud_struct"));
      return !alive(root) || !has_link(root, attr(uvo_relation_of(root), "les_sous_struct_fils"));
    }
    case UVO_CLEAN_REPRESENT:
      return !has_link(o, attr(r.relation, "les_composante")) && !draws_diagrams(o);
    case UVO_CLEAN_COMPONENT: {
      bd_value cat = symb_db::linked(&o, attr(r.relation, "le_categ_comp"));
      // The category must be alive: a component without one is not reported, because whether it
      // belongs to a family cannot be told.
      return alive(cat) && !uvo_category_is_family(cat) && !has_link(o, attr(r.relation, "les_caract")) &&
             !has_link(o, attr(r.relation, "le_structure"));
    }
    case UVO_CLEAN_EXTERNAL_PROC:
      return uvo_is_true(symb_db::read(&o, attr(r.relation, "est_externe"))) &&
             !has_link(o, attr(r.relation, "les_pres_proc_diag"));
  }
  return false;
}

// ---- The dialog's state --------------------------------------------------------------------

struct display_row {
  // Text and concept are taken when the row is collected, so a stale row can still be drawn after
  // its occurrence is deleted.
  std::string text;
  uint32_t relation;
  bool stale;
};
// uvo_cleanup fills a first copy on its stack with the root; create copies that to the heap and
// destroy frees it. candidates[i] is the occurrence behind rows[i], and watchers holds the numbers
// needed to delete them.
struct cleanup_state {
  HWND window = 0;
  bd_value root{};
  std::vector<uvo_cleanup_rule> rules;
  std::vector<bd_value> candidates;
  std::vector<display_row> rows;
  std::vector<uint32_t> watchers;
  geo_rect col_rule{}, col_concept{}, col_name{};
};

// The open dialog (one at a time: it is modal) and the switches the
// after-commit hook reads.
HWND g_window = 0;
// g_refresh is raised by cleanup_changed and consumed after the commit; g_deleting holds that
// refresh back while the dialog commits its own deletions.
int16_t g_refresh = 0, g_deleting = 0;
bd_event_fn g_prev_notify = nullptr;

// The window's user data holds the pointer itself. It is null once destroy has cleared it, so
// callers that may run late test it.
cleanup_state *state_of(HWND d) {
  cleanup_state *s = nullptr;
  fw_get_user_data(d, 0, sizeof s, &s);
  return s;
}

void delete_watchers(cleanup_state &s) {
  for (uint32_t w : s.watchers) bd_watch_delete(w);
  s.watchers.clear();
}
void clear_tables(cleanup_state &s) {
  s.candidates.clear();
  s.rows.clear();
}

// An event of status 0, an added occurrence, just raises g_refresh and leaves the rebuild to
// uvo_cleanup_after_commit. Other events mark the row with the same occurrence handle as stale;
// the row stays in place, so the indexes of the others do not move.
void cleanup_changed(bd_watch_event *e) {
  if (!g_window) return;
  if (e->status == 0) {
    g_refresh = 1;
    return;
  }
  cleanup_state *s = state_of(g_window);
  if (!s) return;
  const bd_value o = mod_event_occ(e);
  for (size_t i = 0; i < s->candidates.size(); ++i)
    if (s->candidates[i].h1() == o.h1() && !s->rows[i].stale) {
      s->rows[i].stale = true;
      lst_redraw_range(g_window, I_CANDIDATES, int32_t(i), int32_t(i));
    }
}

// The concepts and attributes a rule's list depends on.
void watch_parts(const uvo_cleanup_rule &r, std::vector<uint32_t> *rels, std::vector<uint32_t> *attrs) {
  // Zero records and repeats are left out, so the callers can pass whatever a lookup returned.
  auto add_rel = [&](uint32_t x) {
    if (x && std::find(rels->begin(), rels->end(), x) == rels->end()) rels->push_back(x);
  };
  auto add_attr = [&](uint32_t x) {
    if (x && std::find(attrs->begin(), attrs->end(), x) == attrs->end()) attrs->push_back(x);
  };
  auto named = [&](const char *relation, std::initializer_list<const char *> names) {
    uint32_t rel = uvo_relation(relation);
    add_rel(rel);
    for (const char *n : names) add_attr(attr(rel, n));
  };
  switch (r.kind) {
    case UVO_CLEAN_LINK: {
      // Both ends of the link are watched, since a change to either attribute can make an
      // occurrence enter or leave the list.
      uint32_t a = sc32(r.dir, DIR::pmattr), back = reverse_of(a);
      add_rel(r.relation);
      add_rel(sc32(r.dir, DIR::pmcomp_dest));
      add_attr(a);
      add_attr(back);
      add_attr(attr(r.relation, "nom"));
      break;
    }
    case UVO_CLEAN_NOT_USED:
      add_rel(r.relation);
      add_attr(attr(r.relation, "nom"));
      if (const usage_list *u = usage_of(r.relation))
        for (uint32_t a : usage_attrs(*u)) {
          add_rel(sc32(a, ATTR::pmcomp));
          add_attr(a);
        }
      // Follows the same links as the second loop of uvo_cleanup_is_used. A link counted there but
      // not watched here would leave the list unchanged when it is made or cut.
      for (uint32_t dir : sc_list(r.relation, COMP::ppmdir_orig)) {
        uint32_t dest = sc32(dir, DIR::pmcomp_dest);
        if (!dest || is_axu(dest)) continue;
        add_rel(dest);
        // The using side's attribute (for a parent link, the link's own).
        add_attr(sc16(dir, DIR::is_parent) ? sc32(dir, DIR::pmattr) : reverse_of(sc32(dir, DIR::pmattr)));
      }
      break;
    case UVO_CLEAN_EMPTY_STRUCT:
      named("structure", {"nom"});
      named("sous_struct", {"nom", "le_noeud_struct_pere"});
      break;
    case UVO_CLEAN_COMPONENT:
      named("composante", {"nom", "le_structure"});
      named("caract", {"nom", "le_composante"});
      named("structure", {"nom"});
      break;
    case UVO_CLEAN_REPRESENT:
      named("represent", {"nom", "version"});
      named("composante", {"le_represent"});
      break;
    case UVO_CLEAN_EXTERNAL_PROC: {
      uint32_t links = attr(r.relation, "les_pres_proc_diag");
      named("processus", {"nom", "les_pres_proc_diag", "est_externe"});
      add_attr(reverse_of(links));
      if (uint32_t back = reverse_of(links)) add_rel(sc32(back, ATTR::pmcomp));
      break;
    }
  }
}

// Creates one watcher for everything the rule depends on. Its number is stored because
// delete_watchers needs it to end the watch.
void watch_rule(cleanup_state &s, const uvo_cleanup_rule &r) {
  std::vector<uint32_t> rels, attrs;
  watch_parts(r, &rels, &attrs);
  HWND w = s.window;
  bd_watch_parts parts;
  parts.relations = rels;
  parts.attributes = attrs;
  parts.params = &w;
  parts.params_size = sizeof w;
  s.watchers.push_back(bd_watch_create(0xF04B, cleanup_changed, parts));
}

// Two rules can report the same occurrence: a structure that is both unused (8302) and empty
// (8304) gets one row, from the rule that comes first in the list.
void collect_rule(cleanup_state &s, const uvo_cleanup_rule &r) {
  for (const bd_value &o : uvo_cleanup_candidates(&s.root, r)) {
    bool known = false;
    for (const bd_value &c : s.candidates) known |= c.h1() == o.h1();
    if (known) continue;
    s.candidates.push_back(o);
    s.rows.push_back({uvo_occ_key_text(&o), uvo_relation_of(o), false});
  }
}

std::vector<int32_t> selected(HWND d, int16_t list) {
  std::vector<int32_t> out;
  // The search starts from -1, before the first row, and each hit becomes the start of the next
  // search.
  int32_t i = -1;
  while (lst_next_selected(d, list, i, &i)) out.push_back(i);
  return out;
}

// Delete needs at least one selected row that is not stale; both run commands need a selected
// rule. It has to be called after each change of selection or of the stale marks.
void update_buttons(HWND d) {
  cleanup_state *s = state_of(d);
  const bool rules = !selected(d, I_RULES).empty();
  dlg_enable_item(d, I_NON_INTERACTIVE, rules);
  dlg_enable_item(d, I_SHOW, rules);
  bool deletable = false;
  for (int32_t i : selected(d, I_CANDIDATES))
    deletable |= i >= 0 && size_t(i) < s->rows.size() && !s->rows[size_t(i)].stale;
  dlg_enable_item(d, I_DELETE, deletable);
}

// The deleting switch for the end of a deletion's transaction, cleared
// however it ends.
struct deleting {
  deleting() { g_deleting = 1; }
  ~deleting() { g_deleting = 0; }
};

void delete_all(const std::vector<bd_value> &victims) {
  bd_tx_begin();
  for (const bd_value &v : victims) {
    bd_value o = v;
    // Deleting one victim can take a later one with it, so each is tested again just before its
    // own deletion.
    if (alive(o)) bd_call_detruire(&o);
  }
  // Declared here so that the switch covers bd_tx_end, where the after-commit hook would otherwise
  // start a new Show, and is reset when the function leaves.
  deleting d;
  bd_tx_end();
}

void show(HWND d) {
  cleanup_state *s = state_of(d);
  fw_wait_cursor wait;
  // The watchers of an earlier Show go first: one watcher per rule.
  delete_watchers(*s);
  clear_tables(*s);
  for (int32_t i : selected(d, I_RULES)) {
    if (i < 0 || size_t(i) >= s->rules.size()) continue;
    watch_rule(*s, s->rules[size_t(i)]);
    collect_rule(*s, s->rules[size_t(i)]);
  }
  lst_set_count(d, I_CANDIDATES, int32_t(s->rows.size()));
  // Every row starts selected, so Delete right after Show removes the whole list unless the user
  // deselects some rows.
  for (size_t i = 0; i < s->rows.size(); ++i) lst_select(d, I_CANDIDATES, int32_t(i), 1);
}

void delete_selected(HWND d) {
  cleanup_state *s = state_of(d);
  fw_wait_cursor wait;
  std::vector<size_t> rows;
  std::vector<bd_value> victims;
  for (int32_t i : selected(d, I_CANDIDATES)) {
    if (i < 0 || size_t(i) >= s->rows.size() || s->rows[size_t(i)].stale) continue;
    rows.push_back(size_t(i));
    victims.push_back(s->candidates[size_t(i)]);
  }
  delete_all(victims);
  // The state pointer is read again after the commit. The row numbers gathered before it still
  // fit, because g_deleting kept the list from being rebuilt.
  s = state_of(d);
  for (size_t i : rows) s->rows[i].stale = true;
  lst_redraw_range(d, I_CANDIDATES, 0, int32_t(s->rows.size()));
}

void non_interactive(HWND d) {
  cleanup_state *s = state_of(d);
  fw_wait_cursor wait;
  lst_set_count(d, I_CANDIDATES, 0);
  clear_tables(*s);
  for (int32_t i : selected(d, I_RULES))
    if (i >= 0 && size_t(i) < s->rules.size()) collect_rule(*s, s->rules[size_t(i)]);
  // The victims are copied and the tables emptied before the deletion, so change events find no
  // row to mark and the list stays blank.
  std::vector<bd_value> victims = s->candidates;
  clear_tables(*s);
  delete_all(victims);
}

// The text is cut at 240 characters, and a negative width, from columns that overlap, becomes 0.
void draw_clipped(int32_t dc, int32_t x, int32_t y, int32_t width, const std::string &text) {
  gfx_move_to(dc, x, y);
  gfx_text_out_ellipsis(dc, text.c_str(), int16_t(std::min(text.size(), TEXT_MAX)), std::max<int32_t>(width, 0));
}

void draw_row(HWND d, const fm_message *msg) {
  cleanup_state *s = state_of(d);
  int32_t dc = 0;
  fw_get_context(d, &dc);
  if (!dc || !s) return;
  const size_t i = msg->liste_dessine.elem;
  const int32_t y = msg->liste_dessine.point.y;
  if (msg->liste_dessine.item == I_RULES) {
    // The list may ask for a row that the tables no longer hold, so both lists check the index
    // before reading.
    if (i >= s->rules.size()) return;
    char text[VAL_TEXT_SIZE] = {};
    env_load_string(text, sizeof text, s->rules[i].text);
    draw_clipped(dc, s->col_rule.x_min, y, s->col_rule.x_max - s->col_rule.x_min, text);
    return;
  }
  if (i >= s->rows.size()) return;
  const display_row r = s->rows[i];
  char concept_text[VAL_TEXT_SIZE] = {};
  uvo_concept_name_text(concept_text, &r.relation);
  gfx_font was{};
  gfx_get_font(dc, &was);
  if (r.stale) {
    gfx_font italic = was;
    // Toggles italic rather than setting it, so a stale row still stands out when the list's font
    // is italic already.
    italic.style = uint16_t(italic.style ^ GFX_FONT_ITALIC);
    gfx_set_font(dc, &italic);
  }
  draw_clipped(dc, s->col_concept.x_min, y, s->col_name.x_min - s->col_concept.x_min, concept_text);
  draw_clipped(dc, s->col_name.x_min, y, s->col_name.x_max - s->col_name.x_min, r.text);
  if (r.stale) gfx_set_font(dc, &was);
}

// Sets up the heap state before installing the hook, because the hook and the watchers reach the
// dialog through g_window and its user data. The hook found in place is kept in g_prev_notify and
// called from ours.
void create(HWND d, const cleanup_state &block) {
  auto *s = new cleanup_state(block);
  s->window = d;
  fw_set_user_data(d, 0, sizeof s, &s);
  g_window = d;
  g_refresh = 0, g_deleting = 0;
  bd_hook_install_as<bd_event_fn>(BD_HOOK_NOTIFY, uvo_cleanup_after_commit, &g_prev_notify);
  dlg_get_item_rect(d, I_COL_RULE, &s->col_rule);
  dlg_get_item_rect(d, I_COL_CONCEPT, &s->col_concept);
  dlg_get_item_rect(d, I_COL_NAME, &s->col_name);
  // "Project Cleanup ", "Model Cleanup ".
  char tmpl[VAL_TEXT_SIZE] = {}, name[VAL_TEXT_SIZE] = {}, title[VAL_TEXT_SIZE] = {};
  dlg_get_text(d, I_TITLE, tmpl, sizeof tmpl);
  uint32_t root_relation = uvo_relation_of(s->root);
  if (root_relation) uvo_concept_name_text(name, &root_relation);
  // Cuts the concept name at 80 bytes before it goes into the title template.
  name[80] = 0;
  txt_format(title, sizeof title, tmpl, name);
  dlg_set_text(d, I_TITLE, title);
  fw_set_window_text(d, title);
  s->rules = uvo_cleanup_rules(&s->root);
  lst_set_count(d, I_RULES, int32_t(s->rules.size()));
  update_buttons(d);
}

// Undoes create in an order that leaves no callback with a dead state: the hook goes first, then
// g_window, then the watchers, and the block last. The stored pointer is then zeroed.
void destroy(HWND d) {
  cleanup_state *s = state_of(d);
  bd_hook_remove_as<bd_event_fn>(BD_HOOK_NOTIFY, uvo_cleanup_after_commit);
  g_prev_notify = nullptr;
  if (g_window == d) g_window = 0;
  g_refresh = 0, g_deleting = 0;
  if (!s) return;
  delete_watchers(*s);
  delete s;
  s = nullptr;
  fw_set_user_data(d, 0, sizeof s, &s);
}

}  // namespace

// ---- Rules and candidates ---------------------------------------------------------------------

std::vector<uvo_cleanup_rule> uvo_cleanup_rules(const bd_value *root) {
  std::vector<uvo_cleanup_rule> out;
  const uint32_t root_relation = uvo_relation_of(*root);
  const bool project = root_relation && root_relation == uvo_relation("projet");
  std::vector<uint32_t> dirs;
  schema_table_ptrs(schema_current_handle(), T_DIR, &dirs);
  for (uint32_t d : dirs) {
    // Takes links flagged for cleanup, except those that are user fields.
    if (!sc16(d, DIR::epuration) || sc16(d, DIR::is_champ_usager)) continue;
    uint32_t origin = sc32(d, DIR::pmcomp_orig);
    // A project takes the links that start at an AXU concept, a model takes the others.
    if (is_axu(origin) != project) continue;
    out.push_back({UVO_CLEAN_LINK, d, sc16(d, DIR::no_ressource), origin, role_toward(root_relation, origin)});
  }
  // The calls below fix the order of the rules in the list, after the rules drawn from the links.
  auto rule = [&](uvo_cleanup_kind kind, uint16_t text, const char *concept_name) {
    uint32_t rel = uvo_relation(concept_name);
    out.push_back({kind, 0, text, rel, role_toward(root_relation, rel)});
  };
  if (project) {
    rule(UVO_CLEAN_NOT_USED, 8301, "item_commun");
    rule(UVO_CLEAN_NOT_USED, 8302, "structure");
    rule(UVO_CLEAN_EMPTY_STRUCT, 8304, "structure");
    rule(UVO_CLEAN_NOT_USED, 8300, "domaine");
    rule(UVO_CLEAN_REPRESENT, 8307, "represent");
    rule(UVO_CLEAN_COMPONENT, 8306, "composante");
    rule(UVO_CLEAN_NOT_USED, 8305, "categ_comp");
    rule(UVO_CLEAN_NOT_USED, 8303, "categ_corresp");
  } else {
    rule(UVO_CLEAN_EXTERNAL_PROC, S_EXTERNAL_PROCESSES, "processus");
  }
  return out;
}

// Looks in two places: the reverse side of the usage pairs, then the concept's own links to
// concepts outside AXU. One live link in either is enough.
bool uvo_cleanup_is_used(const bd_value *occurrence) {
  const uint32_t rel = uvo_relation_of(*occurrence);
  if (const usage_list *u = usage_of(rel))
    for (uint32_t a : usage_attrs(*u))
      if (has_link(*occurrence, reverse_of(a))) return true;
  for (uint32_t dir : sc_list(rel, COMP::ppmdir_orig)) {
    uint32_t dest = sc32(dir, DIR::pmcomp_dest);
    if (dest && !is_axu(dest) && has_link(*occurrence, sc32(dir, DIR::pmattr))) return true;
  }
  return false;
}

std::vector<bd_value> uvo_cleanup_candidates(const bd_value *root, const uvo_cleanup_rule &rule) {
  std::vector<std::pair<std::string, bd_value>> keyed;
  for (const bd_value &o : live_links(*root, rule.role)) {
    // Occurrences of another concept are dropped before the rule is tested, since candidate_of
    // looks attributes up on the rule's own concept.
    if (uvo_relation_of(o) != rule.relation || !candidate_of(rule, o)) continue;
    keyed.emplace_back(fold(uvo_occ_key_text(&o)), o);
  }
  // Names that differ only in case or accents compare equal and keep the order of the root's
  // links.
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
  std::vector<bd_value> out;
  for (const auto &k : keyed) out.push_back(k.second);
  return out;
}

std::string uvo_occ_key_text(const bd_value *occurrence) {
  const uint32_t rel = uvo_relation_of(*occurrence);
  if (rel && rel == uvo_relation("processus") && uvo_is_true(symb_db::read(occurrence, attr(rel, "est_externe")))) {
    std::string id = mod_process_hier_text(occurrence, attr(rel, "id_alpha_hier"));
    bd_value model = symb_db::linked(occurrence, attr(rel, "le_repres_zelmor"));
    bd_value rep = alive(model) ? symb_db::linked(&model, attr(uvo_relation_of(model), "le_represent")) : bd_value_occ(0);
    std::string nom, version;
    if (alive(rep)) {
      nom = mod_read_text(&rep, attr(uvo_relation_of(rep), "nom"));
      version = mod_read_text(&rep, attr(uvo_relation_of(rep), "version"));
    }
    // With name "Sales", version "2" and identifier "1.3" the text is "Sales, 2, 1.3". Without a
    // live representation it is ", , 1.3": the separators stay.
    std::string out = nom + ", " + version + ", " + id;
    if (out.size() > TEXT_MAX) out.resize(TEXT_MAX);
    return out;
  }
  char out[VAL_TEXT_SIZE] = {};
  bd_occ_name_text(out, occurrence, nullptr, 0, TEXT_MAX + 1);
  return out;
}

// ---- The dialog ------------------------------------------------------------------------------

std::vector<uvo_cleanup_row> uvo_cleanup_shown(HWND dialog) {
  std::vector<uvo_cleanup_row> out;
  cleanup_state *s = state_of(dialog);
  if (!s) return out;
  int32_t count = 0;
  lst_get_count(dialog, I_CANDIDATES, &count);
  // Stops at the list's own count too, so rows the list does not show are not reported.
  for (size_t i = 0; i < s->rows.size() && int32_t(i) < count; ++i) {
    char concept_text[VAL_TEXT_SIZE] = {};
    uvo_concept_name_text(concept_text, &s->rows[i].relation);
    out.push_back({concept_text, s->rows[i].text, s->rows[i].stale});
  }
  return out;
}

void uvo_cleanup_after_commit() {
  // Cleared before the chained hook and tested after it, so a leftover flag does not count, just
  // one raised while that hook runs.
  g_refresh = 0;
  if (g_prev_notify) g_prev_notify();
  if (g_window && !g_deleting && g_refresh) {
    g_refresh = 0;
    // Sent as the Show command, so the rebuild takes the same path as the button and the buttons
    // are updated after it.
    fm_message m = fm_make(FM_ACTION);
    m.action.action = I_SHOW;
    fw_send(g_window, &m);
  }
}

int16_t uvo_cleanup_dialog(HWND d, fm_message *msg) {
  switch (msg->code) {
    case FM_CREER:
      create(d, *static_cast<const cleanup_state *>(msg->creer.params));
      return 1;
    case FM_DETRUIRE:
      destroy(d);
      return 1;
    case FM_LISTE_DESSINE:
      draw_row(d, msg);
      return 1;
    case FM_LISTE_SELECT:
      // Choosing other rules makes the list meaningless: it is emptied and its watchers go until
      // the next Show. The count drops to 0 before the tables are cleared, so the list has no row
      // left to draw.
      if (msg->liste_select.item == I_RULES) {
        cleanup_state *s = state_of(d);
        lst_set_count(d, I_CANDIDATES, 0);
        delete_watchers(*s);
        clear_tables(*s);
      }
      update_buttons(d);
      return 1;
    case FM_LISTE_EXEC:
      return 1;
    case FM_ACTION:
      switch (msg->action.action) {
        case I_SHOW:
          show(d);
          break;
        case I_DELETE:
          delete_selected(d);
          break;
        case I_NON_INTERACTIVE:
          non_interactive(d);
          break;
        case I_DONE:
        case I_CANCEL:
          fw_close_window(d);
          // Returns without update_buttons, which would read the state that closing the window
          // destroys.
          return 1;
        default:
          return 0;
      }
      update_buttons(d);
      return 1;
    case FM_FERMER: {
      // Closing the window is turned into the Done command, so there is one way out.
      fm_message m = fm_make(FM_ACTION);
      m.action.action = I_DONE;
      fw_send(d, &m);
      return 1;
    }
    default:
      return 0;
  }
}

void uvo_cleanup(HWND window, const bd_value *root) {
  // The block can live on the stack because the dialog is modal, and create copies it anyway.
  // Without a window the dialog is owned by the desktop.
  cleanup_state block;
  block.window = window;
  block.root = *root;
  HWND d = 0;
  fw_open_dialog(&d, window ? window : fw_desktop, DIALOG_ID, 1, uvo_cleanup_dialog, int16_t(sizeof(void *)),
                 reinterpret_cast<intptr_t>(&block));
}
