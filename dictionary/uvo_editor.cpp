// The data structure editor: the composition page (8285), the structure's
// description page (8281), the component page (8361), the component
// screen's modify command and the refresh of open composition pages.
#include "dictionary/uvo_editor.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "base/chr.h"
#include "base/env.h"
#include "base/err.h"
#include "base/gfx_dc.h"
#include "base/gfx_draw.h"
#include "base/gfx_font.h"
#include "base/gfx_text.h"
#include "base/mm.h"
#include "base/tab.h"
#include "base/val.h"
#include "db/bd_watch.h"
#include "db/schema_access.h"
#include "db/schema_col.h"
#include "db/schema_lookup.h"
#include "db/schema_set.h"
#include "dictionary/uvo_rules.h"
#include "dictionary/uvo_screens.h"
#include "dictionary/uvo_state.h"
#include "dictionary/uvo_struct.h"
#include "framework/fw_cursor.h"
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
#include "screens/ecran_page.h"
#include "screens/ecran_tables.h"
#include "screens/fld_api.h"
#include "screens/occ_chooser.h"

using symb_db::read;
using symb_db::write_value;

// Edits the composition of a data structure as an indented list and carries the edits into the
// dictionary. uvo_rows_build walks the component tree into a table of rows, and
// selection_normalize turns the list's selection into a current row and field contents. Add,
// modify, delete and drop write first and then rebuild the rows. Each page's state is a block
// found through its window, and g_pages lists the open pages so that the refresh functions can
// rebuild those a change concerns. The component screen's modify command shares
// uvo_modify_transition but does its follow-up work in temporary watchers.
int16_t uvo_auto_creation = 0;
// Numbers of open pages of each kind, raised when a page is created and lowered when it is
// destroyed.
int16_t uvo_open_8285 = 0, uvo_open_8281 = 0, uvo_open_8361 = 0;

namespace {

// ---- Controls of 8285 ---------------------------------------------------------------------------
enum : int16_t {
  C_OK = 1, C_HEADING = 3, C_ELEMENT = 5, C_SUBSTRUCT = 6, C_NAME = 7, C_ARROW = 8, C_FRAME = 9, C_LINK = 10,
  C_CHOOSE = 11, C_ITEMS = 12, C_STRUCTURES = 13, C_ADD = 14, C_MODIFY = 16, C_DELETE = 17, C_AFTER = 18,
  C_WITHIN = 19, C_AUTO = 20, C_LIST = 21, C_M25 = 25, C_M26 = 26, C_M27 = 27, C_M28 = 28, C_AUTO_LINK = 29,
  C_INFO = 30,
};
constexpr uint16_t LIST_MESSAGES = 8285;
constexpr uint16_t MSG_DUP_ELEMENT = 0, MSG_DUP_STRUCTURE = 1, MSG_RECURSIVE = 2, MSG_LINK_STRUCTURE = 3,
                   MSG_LINK_ITEM = 4, MSG_NEW_STRUCTURE = 5, MSG_NEW_ITEM = 6;
constexpr int32_t LEVEL_INDENT = 500, INFO_GAP = 200;
constexpr int16_t NAME_SIZE = 242;

// The page state, one movable block: plain fields only.
struct uvo_editor_state {
  bd_value structure;        // the structure shown
  bd_value project;          // its project
  mm_handle rows;            // table of uvo_row
  mm_handle selection;       // table of mm_handle: the selected components outside inherited blocks
  int32_t m25_x, m25_w, m26_x, m26_w, m27_w, m28_w, c3_x, c3_w;  // world units of the dialog
  int16_t has_current;       // the current row is set
  int32_t current;           // index of the row of the last selected component
  int16_t shown;             // the fields show the current row
  char shown_name[NAME_SIZE];
  char shown_link[NAME_SIZE];
  int16_t shown_sub;
  int16_t fields_valid;
  int16_t name_typed, link_typed, kind_chosen;
  int32_t drag_start, drag_count;
  int16_t filling;           // the page writes its own fields (no typing flags)
};

std::vector<HWND> g_pages;      // open composition pages
std::vector<HWND> g_component_pages;  // open 8361 pages

// Answers 0 before page_create has stored the block and after state_free has cleared it; the page
// procedure relies on this to recognise a page without state.
mm_handle state_handle(HWND d) {
  uint32_t h = 0;
  fw_get_user_data(d, 0, sizeof h, &h);
  return h;
}
// The block is movable, so the pointer should not be kept across calls that may allocate. draw_row
// and uvo_modify copy the fields they need in a short scope for this reason.
uvo_editor_state *st(HWND d) { return static_cast<uvo_editor_state *>(mm_deref(state_handle(d), 1)); }

bool alive(const bd_value &v) {
  bd_value o = v;
  return !o.null1 && bd_occ_state(&o) == 1;
}
// The fallback is what a null attribute reads as, so a caller can tell "no value" from 0 by
// passing a number outside the range.
int32_t num(const bd_value &occ, uint32_t attr, int32_t fallback = 0) {
  return symb_db::read_number(&occ, attr, fallback);
}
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

// Trimmed, inner blanks collapsed (the form names are stored in).
std::string ident_of(const std::string &text) {
  std::string out;
  bool blank = false;
  for (char ch : text) {
    if (ch == ' ' || ch == '\t') {
      // A run of blanks is remembered and written as one space when the next character arrives.
      // Leading blanks find out empty and are dropped; trailing ones are never written: "  a   b "
      // gives "a b".
      blank = !out.empty();
      continue;
    }
    if (blank) out += ' ';
    blank = false;
    out += ch;
  }
  return out;
}
// Tests the cleaned form, so surrounding blanks do not make a name invalid, while a name of blanks
// alone fails.
bool valid_name(const std::string &t) { return !ident_of(t).empty() && valid_ident(ident_of(t).c_str()); }

int16_t message(uint16_t entry, int16_t icon, int16_t buttons) {
  char text[256] = {};
  env_table_string(text, sizeof text, LIST_MESSAGES, entry);
  return fw_message_box(nullptr, text, icon, buttons, buttons == 2 ? 1 : 0);
}
void refuse(uint16_t entry) { message(entry, 1, 1); }
// True when the message box answers 1; any other answer is a refusal.
bool ask(uint16_t entry) { return message(entry, 2, 2) == 1; }

// Runs fn (true: done) in one transaction: committed when it succeeds,
// rolled back when it refuses or raises (the error then goes on).
template <class F> bool in_transaction(F fn) {
  bool ok = false;
  bd_tx_begin();
  // Errors are caught here so that the rollback runs before they are raised again. A false from fn
  // is a plain refusal: it rolls back too, but the caller just gets false.
  err_code code = err_protect([&] { ok = fn(); });
  if (code || !ok) {
    bd_call_event(BD_HOOK_ROLLBACK);
    if (code) err_raise(code);
    return false;
  }
  bd_tx_end();
  return true;
}


// ---- Rows ---------------------------------------------------------------------------------------

std::vector<bd_value> children_in_order(const bd_value &node) {
  std::vector<bd_value> kids;
  for (const bd_value &c : mod_links(&node, uvo_ss.n_children))
    if (alive(c)) kids.push_back(c);
  std::stable_sort(kids.begin(), kids.end(), [](const bd_value &a, const bd_value &b) {
    // A component without a sequence reads as 65536, one above the largest stored number, and so
    // sorts last. Equal numbers keep the order of the links.
    return uint32_t(num(a, uvo_ss.c_sequence, 0x10000)) < uint32_t(num(b, uvo_ss.c_sequence, 0x10000));
  });
  return kids;
}

// Appends the rows below a node, parents before children. Depth starts at 1, and inherited becomes
// 1 below a linked structure and stays so further down. path holds the linked structures now open
// above the node, and count grows with each row.
void build_below(const bd_value &node, int16_t depth, int16_t inherited, mm_handle rows,
                 std::vector<mm_handle> &path, int32_t *count) {
  for (const bd_value &child : children_in_order(node)) {
    int16_t kind = uvo_component_kind(&child);
    bd_value link = kind == UVO_KIND_LINKED_STRUCTURE ? read(&child, uvo_ss.c_structure)
                    : kind == UVO_KIND_LINKED_ITEM    ? read(&child, uvo_ss.c_item)
                                                      : bd_value_occ(0);
    uvo_row row{child.h1(), depth, inherited, link.null1 ? 0u : link.h1()};
    tab_insert(rows, tab_count(rows), &row, 1);
    ++*count;
    if (kind == UVO_KIND_LOCAL_STRUCTURE) {
      build_below(read(&child, uvo_ss.c_node), int16_t(depth + 1), inherited, rows, path, count);
    } else if (kind == UVO_KIND_LINKED_STRUCTURE && alive(link)) {
      // The linking row is already in the table; it just gets no children. If A contains B and B
      // contains A, the page of A shows B at depth 1 and A at depth 2, then stops. The pop below
      // lets the same structure be expanded again under another component.
      if (std::find(path.begin(), path.end(), link.h1()) != path.end()) continue;  // a cycle ends here
      path.push_back(link.h1());
      build_below(read(&link, uvo_ss.s_root), int16_t(depth + 1), 1, rows, path, count);
      path.pop_back();
    }
  }
}

// An index outside the table gives a row of zeros, so callers may ask for the row after the last
// one and then test it.
uvo_row row_at(mm_handle rows, int32_t i) {
  uvo_row r{};
  if (i >= 0 && i < tab_count(rows)) tab_read(rows, i, &r, 1);
  return r;
}
bd_value occ(mm_handle h) { return bd_value_occ(h); }

// The index after the row's subtree.
int32_t after_subtree(mm_handle rows, int32_t i) {
  // Rows are in tree order, so the subtree is the run of deeper rows that follows. For depths 1,
  // 2, 3, 2, 1 the subtree of row 0 ends at index 4.
  int32_t n = tab_count(rows);
  int16_t depth = row_at(rows, i).depth;
  int32_t k = i + 1;
  while (k < n && row_at(rows, k).depth > depth) ++k;
  return k;
}

// ---- Sequences ----------------------------------------------------------------------------------

uint32_t sequence_of(const bd_value &c) { return uint32_t(num(c, uvo_ss.c_sequence, 0)); }

}  // namespace

// Numbers the children again in their present order and returns the step used. It writes to the
// data base, so it belongs inside the caller's transaction.
uint16_t uvo_resequence(const bd_value *node) {
  std::vector<bd_value> kids = children_in_order(*node);
  // The step is 10 unless the numbers would pass 65535. Three children get 10, 20, 30; 9999
  // children give 65535 / 10000 = 6, and the last one gets 59994.
  uint32_t step = std::min<uint32_t>(10, uint32_t(65535) / uint32_t(kids.size() + 1));
  if (step == 0) step = 1;
  uint32_t value = 0;
  for (const bd_value &c : kids) {
    value += step;
    symb_db::write_number(&c, uvo_ss.c_sequence, int32_t(std::min<uint32_t>(value, 65535)));
  }
  return uint16_t(step);
}

// Returns a number strictly between the two, or 0 when there is no room and the caller has to
// renumber. 10 and 20 give 15; 10 and 11 give 0.
uint32_t uvo_sequence_between(uint32_t low, uint32_t high) {
  // A high of 0 means that nothing follows. After 30 the bound becomes 50 and the result 40; near
  // the top the bound is 65536, so 65535 can still be given out once.
  if (high == 0) high = std::min<uint32_t>(low + 20, 65536);
  uint32_t mid = (low + high) / 2;
  if (mid <= low || mid > 65535) return 0;
  return mid;
}

int32_t uvo_rows_build(const bd_value *structure, mm_handle rows) {
  int32_t count = 0;
  if (!alive(*structure)) return 0;
  // The structure shown is on the path from the start, so a link back to it ends the walk like any
  // other cycle.
  std::vector<mm_handle> path{structure->h1()};
  build_below(read(structure, uvo_ss.s_root), 1, 0, rows, path, &count);
  return count;
}

// Reduces a modification to one code that apply_code and modify_reset act on. The code depends on
// whether the component was and becomes a substructure, and on whether the link was added,
// removed, replaced or kept. A renaming alone gives 14, since the names take no part.
int16_t uvo_modify_transition(const char *old_name, const char *old_link, int16_t old_sub, const char *new_name,
                              const char *new_link, int16_t new_sub) {
  const bool changed = std::strcmp(old_link, new_link) != 0;
  const bool added = changed && !*old_link, removed = changed && !*new_link;
  (void)old_name, (void)new_name;
  // Same kind with a link before and after, or none at both times: 0 for a substructure given
  // another link, 5 for an element given another, 14 when the link is the same.
  if (old_sub == new_sub && !added && !removed) return changed ? (old_sub ? 0 : 5) : 14;
  // An element becoming a substructure: 11 with a new link, 6 when the link goes. Otherwise 4 when
  // it had a link, even if the text is unchanged: an element linked to "X" that becomes a
  // substructure linked to "X" must move from the item to the structure.
  if (!old_sub && new_sub) {
    if (added) return 11;
    if (removed) return 6;
    return *old_link ? 4 : 13;
  }
  // The opposite change: 9 with a new link, 3 when the link goes, 1 when a link stays or is
  // replaced, 10 when there was none.
  if (old_sub && !new_sub) {
    if (added) return 9;
    if (removed) return 3;
    return *old_link ? 1 : 10;
  }
  // The kind is the same here and the link was added or removed: 8 and 2 for a substructure, 12
  // and 7 for an element.
  if (added) return new_sub ? 8 : 12;
  return new_sub ? 2 : 7;
}

namespace {

// ---- Screen names -----------------------------------------------------------------------------------

struct screen_names {
  // The schema these records were looked up in; names() compares it with the current one.
  schema_set_handle set = 0;
  uint32_t component_screen = 0, component_group = 0, selection_group = 0;
};
screen_names g_names;

// Searches the whole table by name and raises an error when nothing matches, so callers get a
// usable record or do not come back.
uint32_t find_record(unsigned table, uint32_t name_col, const char *name) {
  std::vector<uint32_t> all;
  schema_table_ptrs(schema_current_handle(), table, &all);
  for (uint32_t r : all)
    if (std::strcmp(sc_str(r, name_col), name) == 0) return r;
  err_raise(ECRAN_ERR_TABLES);
}

const screen_names &names() {
  // Looked up again whenever the current schema changes, since the records belong to one schema.
  // The new set is stored after all three lookups succeed, so a failed one leaves the cache as it
  // was.
  if (g_names.set != schema_current_handle()) {
    screen_names n;
    n.component_screen = find_record(schema_col::T_ECRAN, schema_col::ECRAN::nom, "eaxu_sous_struct");
    n.component_group = find_record(schema_col::T_TABLE, schema_col::TABLE::nom, "tepiso_sous_struct");
    n.selection_group = find_record(schema_col::T_TABLE, schema_col::TABLE::nom, "tepist_sous_struct");
    n.set = schema_current_handle();
    g_names = n;
  }
  return g_names;
}

// ---- Fields -------------------------------------------------------------------------------------------

void swap_link_controls(HWND d) {
  // With automatic creation the link equals the name, so the link field and its chooser give way
  // to the second link field.
  const int16_t on = uvo_auto_creation;
  for (int16_t id : {C_LINK, C_CHOOSE, C_ARROW, C_FRAME}) dlg_show_item(d, id, on ? 0 : 1);
  dlg_show_item(d, C_AUTO_LINK, on ? 1 : 0);
}

// The filling mark makes typed() ignore the change this causes. Without it, text written by the
// page would count as typed by the user and survive later selections.
void set_field(HWND d, int16_t id, const char *text) {
  st(d)->filling = 1;
  dlg_set_text(d, id, text);
  st(d)->filling = 0;
}

// Both link fields get the same text, so switching automatic creation swaps controls without
// losing the link.
void set_link_fields(HWND d, const char *text) {
  set_field(d, C_LINK, text);
  set_field(d, C_AUTO_LINK, text);
}

void check_kind(HWND d, int16_t id) { dlg_check_one(d, id, C_ELEMENT, C_SUBSTRUCT); }
void check_mode(HWND d, int16_t id) { dlg_check_one(d, id, C_AFTER, C_WITHIN); }
int16_t checked(HWND d, int16_t id) {
  int16_t v = 0;
  dlg_get_check(d, id, &v);
  return v;
}

// Empties the fields for a state without a single current row. What the user typed or chose for a
// new component is kept, as the three flags tell. allow_add is false when several rows are
// selected, which leaves no clear insertion point.
void fields_reset(HWND d, bool allow_add) {
  dlg_enable_item(d, C_MODIFY, 0);
  st(d)->shown = 0;
  if (!st(d)->name_typed) {
    set_field(d, C_NAME, "");
    dlg_enable_item(d, C_ADD, 0);
  }
  if (!st(d)->link_typed) set_link_fields(d, "");
  if (!st(d)->kind_chosen) check_kind(d, C_ELEMENT);
  if (allow_add) {
    check_mode(d, C_AFTER);
    dlg_enable_item(d, C_WITHIN, 0);
    dlg_enable_item(d, C_STRUCTURES, 1);
    dlg_enable_item(d, C_ITEMS, 1);
    std::string name = item_text(d, C_NAME), link = item_text(d, C_LINK);
    // Add was switched off above for an empty name; a name that was typed earlier and is still
    // valid turns it on again.
    if (valid_name(name) && (ident_of(link).empty() || valid_name(link))) dlg_enable_item(d, C_ADD, 1);
  } else {
    for (int16_t id : {C_ADD, C_STRUCTURES, C_ITEMS}) dlg_enable_item(d, id, 0);
  }
}

// An empty link is valid, an empty name is not. fields_valid is stored for the OK button, which
// uses it to decide whether a pending change can be applied.
void buttons_update(HWND d) {
  std::string name = item_text(d, C_NAME), link = item_text(d, C_LINK);
  bool valid = valid_name(name) && (ident_of(link).empty() || valid_name(link));
  st(d)->fields_valid = valid;
  if (!valid) {
    dlg_enable_item(d, C_ADD, 0);
    dlg_enable_item(d, C_MODIFY, 0);
    return;
  }
  if (st(d)->shown) {
    dlg_enable_item(d, C_ADD, 1);
    uvo_editor_state *s = st(d);
    // Compared with the values row_show remembered, in cleaned form, so an added blank alone does
    // not enable Modify.
    bool differs = ident_of(name) != s->shown_name || ident_of(link) != s->shown_link ||
                   checked(d, C_SUBSTRUCT) != s->shown_sub;
    dlg_enable_item(d, C_MODIFY, differs ? 1 : 0);
    return;
  }
  // No row is shown: either nothing is selected and Add is possible, or several rows are and it is
  // not.
  int32_t selected = 0;
  lst_get_selected_count(d, C_LIST, &selected);
  dlg_enable_item(d, C_ADD, selected ? 0 : 1);
}

std::string link_name_of(const uvo_row &r) {
  if (!r.link) return "";
  bd_value l = occ(r.link);
  uint32_t rel = relation_of(l);
  return mod_read_text(&l, rel == uvo_ss.structure ? uvo_ss.s_nom : uvo_ss.i_nom);
}

// Fills the fields from a row and remembers those values in the state, where buttons_update and
// uvo_modify use them as the old side of a comparison.
void row_show(HWND d, int32_t index) {
  uvo_row r = row_at(st(d)->rows, index);
  bd_value c = occ(r.component);
  std::string name = mod_read_text(&c, uvo_ss.c_nom);
  bool sub = num(c, uvo_ss.c_categorie) == UVO_CATEGORY_STRUCTURE;
  int16_t kind = uvo_component_kind(&c);
  set_field(d, C_NAME, name.c_str());
  check_kind(d, sub ? C_SUBSTRUCT : C_ELEMENT);
  std::string link = (kind == UVO_KIND_LINKED_STRUCTURE || kind == UVO_KIND_LINKED_ITEM) ? link_name_of(r) : "";
  const bool typed = st(d)->link_typed;
  // A link typed beforehand is kept when the row has none, so the user can type a link and then
  // pick the component to give it to.
  if (!link.empty() || !typed) set_link_fields(d, link.c_str());
  {
    uvo_editor_state *s = st(d);
    s->shown = 1;
    std::snprintf(s->shown_name, NAME_SIZE, "%s", name.c_str());
    std::snprintf(s->shown_link, NAME_SIZE, "%s", link.c_str());
    s->shown_sub = sub ? 1 : 0;
  }
  dlg_enable_item(d, C_MODIFY, 0);
  dlg_enable_item(d, C_ADD, 1);
  // The typed link that was kept now differs from the row's, so the buttons are worked out again
  // and Modify may become available.
  if (typed) {
    buttons_update(d);
  }
  // Inserting within is offered for a local substructure alone: a linked one shows another
  // structure's composition, and an element has none.
  if (kind == UVO_KIND_LOCAL_STRUCTURE) {
    dlg_enable_item(d, C_WITHIN, 1);
    check_mode(d, C_WITHIN);
  } else {
    check_mode(d, C_AFTER);
    dlg_enable_item(d, C_WITHIN, 0);
  }
}

// ---- Selection ----------------------------------------------------------------------------------------

bool in_selection(HWND d, mm_handle component) {
  int32_t at = 0;
  return tab_find(st(d)->selection, &component, &at);
}

std::vector<int32_t> selected_rows(HWND d) {
  std::vector<int32_t> out;
  int32_t k = -1;
  while (lst_next_selected(d, C_LIST, k, &k)) out.push_back(k);
  return out;
}

// The first row of the inherited block of row i (itself when not inherited).
int32_t block_start(mm_handle rows, int32_t i) {
  while (i > 0 && row_at(rows, i).inherited) --i;
  return i;
}
// A block is the linking row followed by the inherited rows below it. block_start stops at that
// linking row, which is not inherited itself; the end is the first row that is not inherited or
// not deeper than it.
int32_t block_end(mm_handle rows, int32_t start) {
  int32_t n = tab_count(rows), k = start + 1;
  while (k < n && row_at(rows, k).inherited && row_at(rows, k).depth > row_at(rows, start).depth) ++k;
  return k;
}

// Brings the list, the selection table, the screen's group and the fields into agreement after a
// change of selection. The table must keep its old content through step 1, which asks whether a
// block was selected before, and is rewritten in step 2.
void selection_normalize(HWND d) {
  mm_handle rows = st(d)->rows;
  std::vector<int32_t> sel = selected_rows(d);
  std::vector<char> on(size_t(tab_count(rows)), 0);
  for (int32_t i : sel) on[size_t(i)] = 1;
  // 1. Inherited rows go by blocks.
  for (int32_t i : sel) {
    if (!row_at(rows, i).inherited) continue;
    int32_t b = block_start(rows, i), e = block_end(rows, b);
    bool all = true;
    for (int32_t k = b; k < e; ++k) all = all && on[size_t(k)];
    if (all) continue;
    // A block partly selected goes one way as a whole: off if its linking row was selected before,
    // on if not. With row 4 linking and rows 5 to 7 inherited, a click on 6 selects 4 to 7; taking
    // 6 out of the full block clears all four.
    bool was = in_selection(d, row_at(rows, b).component);
    for (int32_t k = b; k < e; ++k) {
      on[size_t(k)] = was ? 0 : 1;
      lst_select(d, C_LIST, k, was ? 0 : 1);
    }
  }
  // 2. The selection table and the screen's group.
  mm_handle table = st(d)->selection;
  tab_delete(table, 0, tab_count(table));
  std::vector<bd_value> values;
  int32_t last = -1;
  for (int32_t i = 0; i < int32_t(on.size()); ++i) {
    if (!on[size_t(i)]) continue;
    uvo_row r = row_at(rows, i);
    // Inherited rows belong to another structure, so they are left out of the table and cannot be
    // deleted or modified from this page.
    if (r.inherited) continue;
    tab_insert(table, tab_count(table), &r.component, 1);
    values.push_back(occ(r.component));
    last = i;
  }
  // Hands the same components to the screen's group, so the screen's commands work on what the
  // list shows as selected.
  fld_select_group(d, names().selection_group, int32_t(values.size()), values.data());
  // 3. Buttons and fields.
  if (!values.empty()) {
    st(d)->has_current = 1;
    st(d)->current = last;
    dlg_enable_item(d, C_DELETE, 1);
    // One component fills the fields; with several, the last one is still the current row but the
    // fields are emptied and adding is off.
    if (values.size() == 1) {
      row_show(d, last);
      dlg_enable_item(d, C_ITEMS, 1);
      dlg_enable_item(d, C_STRUCTURES, 1);
      select_all(d, C_NAME);
    } else {
      fields_reset(d, false);
    }
  } else {
    bool any = std::find(on.begin(), on.end(), 1) != on.end();
    if (any) {
      // Only inherited rows: their block's substructure is the current row.
      int32_t first = int32_t(std::find(on.begin(), on.end(), 1) - on.begin());
      st(d)->has_current = 1;
      st(d)->current = block_start(rows, first) > 0 ? block_start(rows, first) - 1 : 0;
      dlg_enable_item(d, C_DELETE, 1);
      fields_reset(d, false);
    } else {
      st(d)->has_current = 0;
      dlg_enable_item(d, C_DELETE, 0);
      fields_reset(d, true);
    }
  }
}

void select_only(HWND d, int32_t index) {
  lst_select(d, C_LIST, -1, 0);
  if (index >= 0) lst_select(d, C_LIST, index, 1);
  // Selecting from code is followed by the message a click would send, so selection_normalize
  // runs. An index of -1 leaves the list with nothing selected.
  fm_message m = fm_make(FM_LISTE_SELECT);
  m.liste_select.item = C_LIST;
  fw_send(d, &m);
  lst_show_selection(d, C_LIST);
}

// Builds the rows again, keeps the selection of the components that still
// have rows (with their blocks), else empties it.
void rows_rebuild(HWND d) {
  mm_handle rows = st(d)->rows;
  tab_delete(rows, 0, tab_count(rows));
  bd_value s = st(d)->structure;
  uvo_rows_build(&s, rows);
  int32_t n = tab_count(rows);
  // The selected components are noted by handle, because row numbers change with the rebuild.
  std::vector<mm_handle> keep;
  {
    mm_handle sel = st(d)->selection;
    for (int32_t i = 0; i < tab_count(sel); ++i) {
      mm_handle h = 0;
      tab_read(sel, i, &h, 1);
      keep.push_back(h);
    }
  }
  lst_set_count(d, C_LIST, n);
  bool lost = false;
  for (mm_handle h : keep) {
    int32_t found = -1;
    for (int32_t i = 0; i < n && found < 0; ++i)
      if (row_at(rows, i).component == h && !row_at(rows, i).inherited) found = i;
    if (found < 0) {
      lost = true;
      continue;
    }
    lst_select(d, C_LIST, found, 1);
    uvo_row r = row_at(rows, found);
    bd_value c = occ(r.component);
    // The rows below a linked structure are selected with it, so selection_normalize finds its
    // block complete.
    if (r.link && uvo_component_kind(&c) == UVO_KIND_LINKED_STRUCTURE) {
      int32_t e = after_subtree(rows, found);
      for (int32_t k = found + 1; k < e; ++k) lst_select(d, C_LIST, k, 1);
    }
  }
  // One component missing is enough to drop the whole selection, rather than leave a smaller one
  // the user did not choose.
  if (lost || keep.empty()) {
    lst_select(d, C_LIST, -1, 0);
    mm_handle sel = st(d)->selection;
    tab_delete(sel, 0, tab_count(sel));
    st(d)->has_current = 0;
    dlg_enable_item(d, C_DELETE, 0);
    fields_reset(d, true);
  } else {
    selection_normalize(d);
  }
}

}  // namespace

namespace {

// ---- Insertion point ------------------------------------------------------------------------------

struct insert_point {
  bd_value parent;
  uint16_t sequence = 0;
  int32_t index = 0;
};

// The parent node, and (inside the caller's transaction, which a
// renumbering writes in) the sequence of a new component.
insert_point insert_point_of(HWND d, bool with_sequence) {
  insert_point p;
  mm_handle rows = st(d)->rows;
  bd_value s = st(d)->structure;
  // With no current row the component goes to the end of the shown structure, directly under its
  // root node, with sequence 0.
  if (!st(d)->has_current) {
    p.parent = read(&s, uvo_ss.s_root);
    p.index = tab_count(rows);
    return p;
  }
  int32_t cur = st(d)->current;
  p.index = after_subtree(rows, cur);
  bd_value c = occ(row_at(rows, cur).component);
  // Within the current substructure: its own node becomes the parent and the sequence stays 0.
  if (checked(d, C_WITHIN)) {
    p.parent = read(&c, uvo_ss.c_node);
    return p;
  }
  p.parent = read(&c, uvo_ss.c_parent);
  uvo_row next = row_at(rows, p.index);
  // The row after the subtree is the next sibling when its depth is equal; a smaller depth means
  // the current component is the last child. Just the first case needs a number between two
  // others.
  bool sibling = p.index < tab_count(rows) && next.depth == row_at(rows, cur).depth;
  if (!sibling || !with_sequence) return p;
  bd_value n = occ(next.component);
  uint32_t mid = uvo_sequence_between(sequence_of(c), sequence_of(n));
  if (!mid) {
    uint16_t step = uvo_resequence(&p.parent);
    // No free number: the siblings are numbered again and the current one's new number is read
    // back. With step 10 and the current one at 20, the result is 25. A step of 1 leaves no gap
    // and gives 0.
    mid = step >= 2 ? sequence_of(c) + step / 2 : 0;
  }
  p.sequence = uint16_t(mid);
  return p;
}

// ---- Add, modify, delete -------------------------------------------------------------------------------

bd_value name_value(const std::string &text) { return bd_value_text(symb_db::type_of(uvo_ss.c_nom), text.c_str()); }

void select_component(HWND d, mm_handle component) {
  mm_handle rows = st(d)->rows;
  int32_t found = -1;
  // A component can have several rows when its structure is linked more than once; the first is
  // taken.
  for (int32_t i = 0; i < tab_count(rows) && found < 0; ++i)
    if (row_at(rows, i).component == component) found = i;
  select_only(d, found);
}

void uvo_add(HWND d) {
  uvo_auto_creation = checked(d, C_AUTO);
  const std::string name = ident_of(item_text(d, C_NAME));
  // Automatic creation uses the component's name as the link and ignores the link field.
  const std::string link = uvo_auto_creation ? name : ident_of(item_text(d, C_LINK));
  const bool linked = !link.empty() || uvo_auto_creation;
  const uint16_t category = checked(d, C_SUBSTRUCT) ? UVO_CATEGORY_STRUCTURE : UVO_CATEGORY_ELEMENT;
  // 0 and 1 are a substructure and an element with a link, 2 and 3 the same without; the last two
  // need nothing beyond adding the component.
  const int16_t mode = category == UVO_CATEGORY_STRUCTURE ? (linked ? 0 : 2) : (linked ? 1 : 3);
  set_field(d, C_NAME, name.c_str());
  const bool automatic = uvo_auto_creation;
  bd_value project = st(d)->project, created{};
  bool ok = in_transaction([&] {
    // Taken inside the transaction because finding a sequence may renumber the siblings, which has
    // to be undone if the addition is refused.
    insert_point p = insert_point_of(d, true);
    bd_value n = name_value(name);
    int16_t added = uvo_structure_add_component(&project, &p.parent, p.sequence, &n, category, &created);
    bd_value_data_release(&n);
    if (!added) {
      refuse(category == UVO_CATEGORY_ELEMENT ? MSG_DUP_ELEMENT : MSG_DUP_STRUCTURE);
      return false;
    }
    bd_value l = name_value(link), target{};
    // Releases the link text on each way out of the lambda, including the early refusals.
    struct release_guard {
      bd_value *v;
      ~release_guard() { bd_value_data_release(v); }
    } guard{&l};
    if (mode == 0) {
      if (uvo_structure_create(&project, &l, &target)) {
        // The structure already exists when the question is asked; a "no" returns false and the
        // rollback removes it together with the new component. Automatic creation asks in the
        // opposite case, when the name belongs to an existing structure.
        if (!automatic && !ask(MSG_NEW_STRUCTURE)) return false;
        uvo_component_set_structure(&created, &target, 0);
      } else {
        if (automatic && !ask(MSG_LINK_STRUCTURE)) return false;
        // The last argument asks for the recursion test. The new structure above passes 0, as it
        // is still empty and cannot contain the component's own structure.
        if (!uvo_component_set_structure(&created, &target, 1)) {
          refuse(MSG_RECURSIVE);
          return false;
        }
        uvo_copy_properties(&target, &created, 20);
      }
    } else if (mode == 1) {
      if (uvo_item_create(&project, &l, &target)) {
        if (!automatic && !ask(MSG_NEW_ITEM)) return false;
        uvo_component_set_item(&created, &target);
      } else {
        if (automatic && !ask(MSG_LINK_ITEM)) return false;
        uvo_component_set_item(&created, &target);
        uvo_copy_properties(&target, &created, 21);
      }
    }
    return true;
  });
  if (!ok) return;
  rows_rebuild(d);
  select_component(d, created.h1());
  select_all(d, C_NAME);
}

// A sibling under the component's parent with that name and category
// (without regard to case and accents), other than the component.
bool sibling_named(const bd_value &component, const std::string &name, uint16_t category) {
  bd_value parent = read(&component, uvo_ss.c_parent);
  for (const bd_value &c : mod_links(&parent, uvo_ss.n_children)) {
    // The component itself is skipped, so changing just the case of its name is not refused. An
    // element and a substructure may share a name.
    if (!alive(c) || c.h1() == component.h1() || num(c, uvo_ss.c_categorie) != category) continue;
    if (val_collate_compare(mod_read_text(&c, uvo_ss.c_nom).c_str(), name.c_str(), TXT_FOLD_UPPER | TXT_FOLD_ACCENTS,
                            0) == 0)
      return true;
  }
  return false;
}

// Links the component to the data structure of that name: a missing one is
// created after the question (then code 22 copies the component's notice
// into it); an existing one is linked with the recursion test. 0 refused.
int16_t uvo_link_structure_by_name(const bd_value &c, const std::string &name, bool *created) {
  bd_value project = read(&c, uvo_ss.c_projet), s{}, n = bd_value_text(symb_db::type_of(uvo_ss.s_nom), name.c_str());
  *created = uvo_structure_create(&project, &n, &s) != 0;
  bd_value_data_release(&n);
  if (*created) {
    // Asked after the creation: the 0 makes the caller roll back, which takes the new structure
    // away again.
    if (!ask(MSG_NEW_STRUCTURE)) return 0;
    uvo_component_set_structure(&c, &s, 0);
    uvo_copy_properties(&s, &c, 22);
    return 1;
  }
  if (!uvo_component_set_structure(&c, &s, 1)) {
    refuse(MSG_RECURSIVE);
    return 0;
  }
  return 1;
}

// Links the component to the common item of that name, created after a question if missing, with
// code 23 run for a new one. An existing item needs no recursion test, so a declined question is
// the one refusal here.
int16_t uvo_link_item_by_name(const bd_value &c, const std::string &name) {
  bd_value project = read(&c, uvo_ss.c_projet), i{}, n = bd_value_text(symb_db::type_of(uvo_ss.i_nom), name.c_str());
  bool created = uvo_item_create(&project, &n, &i) != 0;
  bd_value_data_release(&n);
  if (created) {
    if (!ask(MSG_NEW_ITEM)) return 0;
    uvo_component_set_item(&c, &i);
    uvo_copy_properties(&i, &c, 23);
    return 1;
  }
  uvo_component_set_item(&c, &i);
  return 1;
}

// False when the user keeps the composition; the caller passes it on, so the whole modification is
// rolled back.
bool lose_composition(const bd_value &c) {
  if (!uvo_confirm_composition_loss(&c)) return false;
  uvo_composition_delete(&c);
  return true;
}

// Applies a transition code to the component (inside the transaction).
bool apply_code(const bd_value &c, int16_t code, const std::string &link) {
  // Each case links the new target before clearing the old reference or the composition. A false
  // at any point leaves the undoing to in_transaction.
  bool created = false;
  switch (code) {
    case 0: case 11: return uvo_link_structure_by_name(c, link, &created);
    case 4:
      // The element linked to an item becomes a linked substructure, so once the structure is set
      // the item reference has to go. Case 1 does the reverse.
      if (!uvo_link_structure_by_name(c, link, &created)) return false;
      symb_db::write_null(&c, uvo_ss.c_item);
      return true;
    case 1:
      if (!uvo_link_item_by_name(c, link)) return false;
      symb_db::write_null(&c, uvo_ss.c_structure);
      return true;
    case 5: case 12: return uvo_link_item_by_name(c, link);
    case 8: {
      bd_value before = read(&c, uvo_ss.c_structure);
      (void)before;
      if (!uvo_link_structure_by_name(c, link, &created)) return false;
      // A local substructure receives a link. A structure just created takes over its composition,
      // so nothing is lost; an existing one has its own, so the local one is deleted after a
      // confirmation.
      if (created) {
        bd_value s = read(&c, uvo_ss.c_structure);
        uvo_composition_move(&c, &s);
        return true;
      }
      return lose_composition(c);
    }
    // Refusing the loss also undoes the item link just made, through the rollback.
    case 9: return uvo_link_item_by_name(c, link) && lose_composition(c);
    case 10: return lose_composition(c);
    case 2:
      // Runs while the component still refers to the structure; the reference is cleared
      // afterwards.
      uvo_unlink_structure(&c);
      symb_db::write_null(&c, uvo_ss.c_structure);
      return true;
    case 3: symb_db::write_null(&c, uvo_ss.c_structure); return true;
    case 6: case 7: symb_db::write_null(&c, uvo_ss.c_item); return true;
    default: return true;
  }
}

// Clears attributes after a change: the suffix and choice ranges and the dependency for codes 0,
// 2, 8 and 9, and the length, decimals and domain for 3, 5, 10 and 12. Other codes leave them
// alone.
void modify_reset(const bd_value &c, int16_t code) {
  if (code == 0 || code == 2 || code == 8 || code == 9) {
    for (uint32_t a : {uvo_ss.c_suffix_min, uvo_ss.c_suffix_max, uvo_ss.c_cho_spe_min, uvo_ss.c_cho_spe_max})
      symb_db::write_null(&c, a);
    write_value(&c, uvo_ss.c_suffix_dep, bd_std_values.bool_false);
  } else if (code == 3 || code == 5 || code == 10 || code == 12) {
    for (uint32_t a : {uvo_ss.c_longueur, uvo_ss.c_nb_decimale, uvo_ss.c_domaine}) symb_db::write_null(&c, a);
  }
}

void uvo_modify(HWND d) {
  fw_wait_cursor wait;
  if (!st(d)->shown || !st(d)->has_current) return;
  std::string old_name, old_link;
  int16_t old_sub = 0;
  {
    uvo_editor_state *s = st(d);
    old_name = s->shown_name;
    old_link = s->shown_link;
    old_sub = s->shown_sub;
  }
  const std::string name = ident_of(item_text(d, C_NAME)), link = ident_of(item_text(d, C_LINK));
  const int16_t sub = checked(d, C_SUBSTRUCT);
  const int16_t code = uvo_modify_transition(old_name.c_str(), old_link.c_str(), old_sub, name.c_str(), link.c_str(), sub);
  const bd_value c = occ(row_at(st(d)->rows, st(d)->current).component);
  const uint16_t category = sub ? UVO_CATEGORY_STRUCTURE : UVO_CATEGORY_ELEMENT;
  // Tested when the name or the kind changes, because names are compared among siblings of one
  // kind: a change of kind alone can cause a clash.
  if ((name != old_name || sub != old_sub) && sibling_named(c, name, category)) {
    refuse(category == UVO_CATEGORY_ELEMENT ? MSG_DUP_ELEMENT : MSG_DUP_STRUCTURE);
    return;
  }
  bool ok = in_transaction([&] {
    // The new category is written before apply_code runs, so the link functions find the component
    // in its new kind.
    symb_db::write_number(&c, uvo_ss.c_categorie, category);
    if (!apply_code(c, code, link)) return false;
    bd_value n = name_value(name);
    bd_value current = read(&c, uvo_ss.c_nom);
    // An unchanged name is not written again, which spares the watchers a change; that branch
    // releases the text itself.
    if (current.null1 || mod_text_of(current) != name) write_value(&c, uvo_ss.c_nom, n);
    else bd_value_data_release(&n);
    modify_reset(c, code);
    return true;
  });
  if (!ok) return;
  rows_rebuild(d);
  select_component(d, c.h1());
}

// Deletes a component with its composition and its own node.
void delete_component(bd_value c) {
  // The node is read before the component is destroyed, while the reference can still be followed.
  // The composition goes first, then the component, then its node.
  bd_value own = read(&c, uvo_ss.c_node);
  if (alive(own)) uvo_composition_delete(&c);
  bd_call_detruire(&c);
  if (alive(own)) bd_call_detruire(&own);
}

void uvo_delete(HWND d) {
  int32_t top = 0;
  lst_get_top(d, C_LIST, &top);
  // The handles are copied out because rows_rebuild rewrites the selection table.
  std::vector<mm_handle> chosen;
  mm_handle sel = st(d)->selection;
  for (int32_t i = 0; i < tab_count(sel); ++i) {
    mm_handle h = 0;
    tab_read(sel, i, &h, 1);
    chosen.push_back(h);
  }
  in_transaction([&] {
    // A component nested in one deleted just before may be gone already, hence the test for each.
    for (mm_handle h : chosen)
      if (alive(occ(h))) delete_component(occ(h));
    return true;
  });
  rows_rebuild(d);
  // Rebuilding may scroll the list; the old top row is set again so the user stays at the same
  // place.
  lst_set_top(d, C_LIST, top);
}

// ---- Choosers ----------------------------------------------------------------------------------------

occ_list_params project_list(bool structures) {
  occ_list_params p{};
  p.relation = occ_schema_ref(structures ? uvo_ss.structure : uvo_ss.item_commun);
  p.link = occ_schema_ref(structures ? "les_structure" : "les_item_commun");
  return p;
}

void choose_link(HWND d) {
  const bool structures = checked(d, C_SUBSTRUCT);
  occ_list_params p = project_list(structures);
  bd_value project = st(d)->project, chosen{};
  if (occ_choose_one(&chosen, &p, std::span(&project, 1)) != 1) return;
  std::string name = mod_read_text(&chosen, structures ? uvo_ss.s_nom : uvo_ss.i_nom);
  set_link_fields(d, name.c_str());
  // A chosen link counts as typed, so it is kept when the user then selects a row without a link.
  st(d)->link_typed = 1;
  buttons_update(d);
}

void insert_chosen(HWND d, bool structures) {
  occ_list_params p = project_list(structures);
  bd_value project = st(d)->project;
  mm_handle table = 0;
  // Leaves when the user chooses nothing. The table belongs to this function from here, so its
  // handles are copied out and it is destroyed before the insertions.
  if (occ_choose_many(&table, &p, std::span(&project, 1)) <= 0 || !table) return;
  std::vector<mm_handle> chosen(size_t(tab_count(table)));
  if (!chosen.empty()) tab_read(table, 0, chosen.data(), int32_t(chosen.size()));
  tab_destroy(table);
  // Asked without a sequence: this is outside a transaction, and finding a number could renumber
  // the siblings. Just the parent is used.
  insert_point ip = insert_point_of(d, false);
  for (mm_handle h : chosen) {
    bd_value target = occ(h);
    uvo_insert_existing(&ip.parent, &target);
  }
  rows_rebuild(d);
}

// ---- Drawing ------------------------------------------------------------------------------------------

std::string attr_text(const bd_value &c, uint32_t attr) {
  if (!attr) return "";
  bd_value v = read(&c, attr);
  if (v.null1) return "";
  // Types that hold a handle are read as text, others as a number; a missing attribute or a null
  // value gives an empty text.
  if (symb_db::type_of(attr) && sc16(symb_db::type_of(attr), schema_col::TYPE::is_handle)) return mod_text_of(v);
  return std::to_string(symb_db::number_of(v));
}

// The extra texts of a row: prefix "min..max" with "!" when it
// identifies, suffix "min..max" with "*" when dependent, the choice.
std::vector<std::string> extra_texts(const bd_value &c) {
  std::vector<std::string> out;
  auto range = [&](uint32_t lo, uint32_t hi) {
    std::string a = attr_text(c, lo), b = attr_text(c, hi);
    // One bound is enough to show the range: a minimum of 2 without a maximum gives "2..". With
    // neither, the text is empty and the row skips it.
    return a.empty() && b.empty() ? std::string() : a + ".." + b;
  };
  std::string prefix = range(uvo_ss.c_prefix_min, uvo_ss.c_prefix_max);
  if (!prefix.empty() && uvo_is_true(read(&c, uvo_ss.c_prefix_ident))) prefix += "!";
  std::string suffix = range(uvo_ss.c_suffix_min, uvo_ss.c_suffix_max);
  if (!suffix.empty() && uvo_is_true(read(&c, uvo_ss.c_suffix_dep))) suffix += "*";
  std::string choice = range(uvo_ss.c_cho_spe_min, uvo_ss.c_cho_spe_max);
  for (std::string *t : {&prefix, &suffix, &choice})
    if (!t->empty()) out.push_back(*t);
  return out;
}

void draw_clipped(int32_t dc, int32_t x, int32_t y, int32_t width, const std::string &text) {
  if (text.empty() || width <= 0) return;
  gfx_move_to(dc, x, y);
  gfx_text_out_ellipsis(dc, text.c_str(), int16_t(std::min<size_t>(text.size(), 240)), width);
}

void draw_row(HWND d, const fm_message *msg) {
  const int32_t i = int32_t(msg->liste_dessine.elem);
  uvo_row r = row_at(st(d)->rows, i);
  // A zero component means the index is past the table, so nothing is drawn.
  if (!r.component) return;
  int32_t dc = 0;
  fw_get_context(d, &dc);
  if (!dc) return;
  int32_t m25_x, m26_x, c3_x, c3_w, m25_w;
  {
    uvo_editor_state *s = st(d);
    m25_x = s->m25_x, m25_w = s->m25_w, m26_x = s->m26_x, c3_x = s->c3_x, c3_w = s->c3_w;
  }
  bd_value c = occ(r.component);
  const int32_t y = msg->liste_dessine.point.y;
  // A missing sequence reads as -1 and is drawn as blank instead of 0.
  const int32_t sequence = num(c, uvo_ss.c_sequence, -1);
  draw_clipped(dc, m25_x, y, m25_w, sequence < 0 ? std::string() : std::to_string(sequence));
  // Depth 1 starts at the column's left edge and each further level moves 500 units right, so
  // depth 3 starts at 1000.
  const int32_t x = m26_x + LEVEL_INDENT * (r.depth - 1);
  const int32_t name_right = c3_x - INFO_GAP;
  std::string name = mod_read_text(&c, uvo_ss.c_nom);
  const bool sub = num(c, uvo_ss.c_categorie) == UVO_CATEGORY_STRUCTURE;
  gfx_font was{}, bold{};
  gfx_get_font(dc, &was);
  bold = was;
  bold.style = uint16_t(bold.style | GFX_FONT_BOLD);
  if (sub) gfx_set_font(dc, &bold);
  int32_t w = 0, h = 0;
  // Measured while the bold font is still set, because the extra texts start where the name really
  // ends.
  gfx_text_extent(dc, name.c_str(), int16_t(std::min<size_t>(name.size(), 240)), &w, &h);
  draw_clipped(dc, x, y, std::max<int32_t>(name_right - x, 0), name);
  if (sub) gfx_set_font(dc, &was);
  if (uvo_additional_info) {
    int32_t ex = x + w + INFO_GAP;
    for (const std::string &t : extra_texts(c)) {
      // Extra texts stop at the right limit of the name column, so they do not run into the link.
      if (ex >= name_right) break;
      int32_t tw = 0, th = 0;
      gfx_text_extent(dc, t.c_str(), int16_t(t.size()), &tw, &th);
      draw_clipped(dc, ex, y, name_right - ex, t);
      ex += tw + INFO_GAP;
    }
  }
  draw_clipped(dc, c3_x, y, c3_w, link_name_of(r));
}

// ---- Dragging -----------------------------------------------------------------------------------------

bd_value parent_of_row(mm_handle rows, int32_t i) {
  bd_value c = occ(row_at(rows, i).component);
  return read(&c, uvo_ss.c_parent);
}
bool same_parent(mm_handle rows, int32_t a, int32_t b) {
  // A null parent on either side answers false, so two components without a parent are not taken
  // for siblings.
  bd_value pa = parent_of_row(rows, a), pb = parent_of_row(rows, b);
  return !pa.null1 && !pb.null1 && pa.h1() == pb.h1();
}

// The full-list index of a drop position given without the dragged rows.
int32_t full_target(HWND d, uint32_t a) {
  int32_t start = st(d)->drag_start, count = st(d)->drag_count;
  // With rows 3 and 4 dragged, position 3 is where they already are and stays 3. Position 4 lies
  // one row beyond them and becomes 6 in the full list.
  return int32_t(a) > start ? int32_t(a) + count : int32_t(a);
}

// The sibling row of the dragged one just above the target, -1 none.
int32_t sibling_above(mm_handle rows, int32_t target, int32_t start, int32_t count) {
  // Climbs from the target past the dragged rows and past deeper rows, which belong to a sibling's
  // subtree. A shallower row is the parent or an ancestor, so there is no sibling above.
  const int16_t depth = row_at(rows, start).depth;
  for (int32_t k = target - 1; k >= 0; --k) {
    if (k >= start && k < start + count) continue;
    int16_t dk = row_at(rows, k).depth;
    if (dk < depth) return -1;
    if (dk == depth) return same_parent(rows, k, start) ? k : -1;
  }
  return -1;
}

// A component may move among its siblings alone. Before a row of equal depth both must share a
// parent; before a deeper row is refused; before a shallower row or at the end is allowed when a
// sibling lies above, making the dragged one last.
bool drop_valid(HWND d, int32_t target) {
  mm_handle rows = st(d)->rows;
  int32_t start = st(d)->drag_start, count = st(d)->drag_count, n = tab_count(rows);
  const int16_t depth = row_at(rows, start).depth;
  if (target < n) {
    int16_t dt = row_at(rows, target).depth;
    if (dt == depth) return same_parent(rows, target, start);
    if (dt > depth) return false;
  }
  return sibling_above(rows, target, start, count) >= 0;
}

void drop(HWND d, uint32_t a) {
  mm_handle rows = st(d)->rows;
  int32_t start = st(d)->drag_start, count = st(d)->drag_count, target = full_target(d, a);
  // A single selected entry is removed so that rows_rebuild starts without it; the dragged
  // component is selected at the end in any case.
  if (tab_count(st(d)->selection) == 1) {
    mm_handle sel = st(d)->selection;
    tab_delete(sel, 0, 1);
  }
  const bd_value dragged = occ(row_at(rows, start).component);
  const int32_t above = sibling_above(rows, target, start, count);
  const bool below = target < tab_count(rows) && row_at(rows, target).depth == row_at(rows, start).depth;
  const bd_value low_c = above >= 0 ? occ(row_at(rows, above).component) : bd_value_occ(0);
  const bd_value high_c = below ? occ(row_at(rows, target).component) : bd_value_occ(0);
  bd_value parent = read(&dragged, uvo_ss.c_parent);
  in_transaction([&] {
    // A missing neighbour gives 0. For low that is the start of the range, and for high
    // uvo_sequence_between reads it as an open end: dropping after 30 in last place gives 40.
    uint32_t low = low_c.null1 ? 0 : sequence_of(low_c), high = high_c.null1 ? 0 : sequence_of(high_c);
    uint32_t value = uvo_sequence_between(low, high);
    if (!value) {
      // No room between the neighbours: all siblings are renumbered, the upper one's number is
      // read again and half a step is added. With the upper one at 20 and step 10 this gives 25,
      // before the next at 30.
      uint16_t step = uvo_resequence(&parent);
      low = low_c.null1 ? 0 : sequence_of(low_c);
      value = low + std::max<uint32_t>(step / 2, 1);
    }
    symb_db::write_number(&dragged, uvo_ss.c_sequence, int32_t(std::min<uint32_t>(value, 65535)));
    return true;
  });
  rows_rebuild(d);
  select_component(d, dragged.h1());
}

// ---- The page -----------------------------------------------------------------------------------------

void state_free(HWND d) {
  // Safe to call twice: the user data is zeroed at the end, and a page without state returns here.
  // The tables go before the block that holds their handles.
  mm_handle h = state_handle(d);
  if (!h) return;
  auto *s = static_cast<uvo_editor_state *>(mm_deref(h, 0));
  if (s->rows) tab_destroy(s->rows);
  if (s->selection) tab_destroy(s->selection);
  mm_free(h, 1);
  uint32_t zero = 0;
  fw_set_user_data(d, 0, sizeof zero, &zero);
}

void page_create(HWND d) {
  uvo_struct_resolve();
  mm_handle h = mm_alloc(1, sizeof(uvo_editor_state));
  // Zeroes every field, so state_free can tell a table that was not created yet from a real one.
  std::memset(mm_deref(h, 1), 0, sizeof(uvo_editor_state));
  uint32_t word = h;
  fw_set_user_data(d, 0, sizeof word, &word);
  err_code code = err_protect([&] {
    bd_value s;
    fld_current_occurrence(d, &s);
    bd_value project = alive(s) ? read(&s, uvo_ss.s_projet) : bd_value_occ(0);
    mm_handle rows = 0, sel = 0;
    tab_create(&rows, 0, sizeof(uvo_row));
    // Each table is stored in the state as soon as it exists, so that an error in a later step
    // still lets state_free destroy it.
    st(d)->rows = rows;
    tab_create(&sel, 0, sizeof(mm_handle));
    st(d)->selection = sel;
    geo_rect r25{}, r26{}, r27{}, r28{}, r3{};
    dlg_get_item_rect(d, C_M25, &r25);
    dlg_get_item_rect(d, C_M26, &r26);
    dlg_get_item_rect(d, C_M27, &r27);
    dlg_get_item_rect(d, C_M28, &r28);
    dlg_get_item_rect(d, C_HEADING, &r3);
    {
      uvo_editor_state *p = st(d);
      p->structure = s;
      p->project = project;
      p->m25_x = r25.x_min, p->m25_w = r25.x_max - r25.x_min;
      p->m26_x = r26.x_min, p->m26_w = r26.x_max - r26.x_min;
      p->m27_w = r27.x_max - r27.x_min, p->m28_w = r28.x_max - r28.x_min;
      p->c3_x = r3.x_min, p->c3_w = r3.x_max - r3.x_min;
    }
    // Both switches are shared by all pages and outlive them, so a new page takes over their
    // present values.
    dlg_set_check(d, C_INFO, uvo_additional_info);
    dlg_set_check(d, C_AUTO, uvo_auto_creation);
    swap_link_controls(d);
    check_kind(d, C_ELEMENT);
    check_mode(d, C_AFTER);
    for (int16_t id : {C_AFTER, C_ELEMENT, C_SUBSTRUCT, C_ITEMS, C_STRUCTURES}) dlg_enable_item(d, id, 1);
    for (int16_t id : {C_WITHIN, C_ADD, C_MODIFY, C_DELETE}) dlg_enable_item(d, id, 0);
    int32_t n = uvo_rows_build(&s, rows);
    lst_set_count(d, C_LIST, n);
    dlg_select_text(d, C_NAME, 0);
  });
  // The half-built state is freed before the error goes on; the page then has no state at all.
  if (code) {
    state_free(d);
    err_raise(code);
  }
}

void typed(HWND d, int16_t id) {
  if (st(d)->filling) return;
  uvo_editor_state *s = st(d);
  // Typing over a shown component is an edit of it and sets no flag. Typed with no component
  // shown, the name belongs to a new one and must survive a change of selection. The link also
  // counts when the shown component has none.
  if (id == C_NAME && !s->shown) s->name_typed = 1;
  if (id == C_LINK && (!s->shown || !*s->shown_link)) s->link_typed = 1;
  // With automatic creation the link is the name itself.
  if (id == C_NAME && uvo_auto_creation) set_field(d, C_AUTO_LINK, ident_of(item_text(d, C_NAME)).c_str());
  buttons_update(d);
}

// False with no component shown, so OK does not try to modify when the fields hold a new name.
bool differs_from_shown(HWND d) {
  uvo_editor_state *s = st(d);
  return s->shown && (ident_of(item_text(d, C_NAME)) != s->shown_name || ident_of(item_text(d, C_LINK)) != s->shown_link ||
                      checked(d, C_SUBSTRUCT) != s->shown_sub);
}

void open_component(HWND d) {
  if (!st(d)->shown || !st(d)->has_current) return;
  const screen_names &n = names();
  // Opens the component screen on the current component, passed as the single entry of its group,
  // with the page's parent window as owner.
  ecran_group_entry e{n.component_group, 1, occ(row_at(st(d)->rows, st(d)->current).component), 0};
  mm_handle h = 0;
  ecran_open(&h, fw_get_parent(d), n.component_screen, 0, std::span(&e, 1));
}

int16_t page_action(HWND d, fm_message *msg) {
  switch (msg->action.action) {
    case C_NAME: case C_LINK: typed(d, msg->action.action); return 1;
    case C_ELEMENT: case C_SUBSTRUCT:
      // A kind chosen while no component is shown is meant for the next new one, so fields_reset
      // keeps it.
      if (!st(d)->filling && !st(d)->shown) st(d)->kind_chosen = 1;
      buttons_update(d);
      return 1;
    case C_CHOOSE: choose_link(d); return 1;
    case C_ITEMS: insert_chosen(d, false); return 1;
    case C_STRUCTURES: insert_chosen(d, true); return 1;
    case C_ADD: uvo_add(d); return 1;
    case C_MODIFY: uvo_modify(d); return 1;
    case C_DELETE: uvo_delete(d); return 1;
    case C_AUTO:
      uvo_auto_creation = checked(d, C_AUTO);
      swap_link_controls(d);
      return 1;
    case C_INFO:
      uvo_additional_info = checked(d, C_INFO);
      lst_redraw_range(d, C_LIST, 0, INT32_MAX);
      return 1;
    case C_OK:
      // A valid change still pending is applied before the page closes with OK; an invalid one is
      // left out.
      if (st(d)->fields_valid && differs_from_shown(d)) uvo_modify(d);
      return ecran_page_exec(d, msg);
    default:
      return ecran_page_exec(d, msg);
  }
}

}  // namespace

int16_t p8285_struc_exec(HWND d, fm_message *msg) {
  switch (msg->code) {
    case FM_CREER: {
      ++uvo_open_8285;
      int16_t result = 0;
      // The screen's own creation runs first because page_create asks it for the current
      // occurrence. On an error the counter is taken back before the error goes on.
      err_code code = err_protect([&] {
        result = ecran_page_exec(d, msg);
        page_create(d);
      });
      if (code) {
        --uvo_open_8285;
        err_raise(code);
      }
      // Listed after the state is complete, so a refresh does not reach a page still being built.
      g_pages.push_back(d);
      return result;
    }
    case FM_DETRUIRE:
      --uvo_open_8285;
      // Taken out of the list before its state is freed, for the same reason in reverse.
      g_pages.erase(std::remove(g_pages.begin(), g_pages.end(), d), g_pages.end());
      state_free(d);
      return ecran_page_exec(d, msg);
    default: break;
  }
  // Messages can arrive before the state exists; they go straight to the screen's page procedure,
  // because the cases below dereference the state.
  if (!state_handle(d)) return ecran_page_exec(d, msg);
  switch (msg->code) {
    case FM_LISTE_DESSINE:
      if (msg->liste_dessine.item != C_LIST) break;
      draw_row(d, msg);
      return 1;
    case FM_LISTE_SELECT:
      if (msg->liste_select.item != C_LIST) break;
      selection_normalize(d);
      return 1;
    case FM_LISTE_EXEC:
      if (msg->liste_exec.item != C_LIST) break;
      open_component(d);
      return 1;
    case FM_VALIDCAR:
      if (msg->validcar.item != C_NAME && msg->validcar.item != C_LINK) break;
      // Answers 0 to let the character through; a refused one beeps and answers 1.
      if (valid_ident_car(msg->validcar.car)) return 0;
      env_beep();
      return 1;
    case FM_ACTION: return page_action(d, msg);
    case FM_LISTE_DEPL_DEBUT: {
      if (msg->liste_depl_debut.item != C_LIST) break;
      mm_handle rows = st(d)->rows;
      int32_t start = int32_t(msg->liste_depl_debut.elem);
      // An inherited row cannot move alone, so the drag takes its linking component. The start and
      // the size of the whole subtree are written back into the message, so the list drags all of
      // it.
      if (row_at(rows, start).inherited) start = block_start(rows, start);
      int32_t count = after_subtree(rows, start) - start;
      st(d)->drag_start = start;
      st(d)->drag_count = count;
      msg->liste_depl_debut.elem = uint32_t(start);
      msg->liste_depl_debut.nb_elem = uint32_t(count);
      return 1;
    }
    case FM_LISTE_DEPL_VALIDE:
      if (msg->liste_depl_valide.item != C_LIST) break;
      // The message expects 0 for an allowed position and 1 for a refused one, the reverse of
      // drop_valid.
      return drop_valid(d, full_target(d, msg->liste_depl_valide.a)) ? 0 : 1;
    case FM_LISTE_DEPL_FIN:
      if (msg->liste_depl_fin.item != C_LIST || msg->liste_depl_fin.hf) break;
      drop(d, msg->liste_depl_fin.a);
      return 1;
    default: break;
  }
  return ecran_page_exec(d, msg);
}

int16_t p8281_struc_exec(HWND d, fm_message *msg) {
  if (msg->code == FM_CREER) {
    ++uvo_open_8281;
    int16_t result = ecran_page_exec(d, msg);
    // Done after the page procedure has handled the creation.
    for (int16_t id = 12; id <= 17; ++id) dlg_show_item(d, id, 0);
    return result;
  }
  if (msg->code == FM_DETRUIRE) --uvo_open_8281;
  return ecran_page_exec(d, msg);
}

// ---- The component page -----------------------------------------------------------------------------------

namespace {

constexpr uint16_t LIST_COMPONENT_TEXTS = 8286;

std::string list_text(uint16_t list, uint16_t entry) {
  char text[256] = {};
  env_table_string(text, sizeof text, list, entry);
  return text;
}

}  // namespace

int16_t p8361_s_str_exec(HWND d, fm_message *msg) {
  if (msg->code == FM_DETRUIRE) {
    --uvo_open_8361;
    g_component_pages.erase(std::remove(g_component_pages.begin(), g_component_pages.end(), d), g_component_pages.end());
    return ecran_page_exec(d, msg);
  }
  if (msg->code != FM_CREER) return ecran_page_exec(d, msg);
  uvo_struct_resolve();
  int16_t result = ecran_page_exec(d, msg);
  ++uvo_open_8361;
  g_component_pages.push_back(d);
  bd_value c;
  fld_current_occurrence(d, &c);
  const bool sub = alive(c) && num(c, uvo_ss.c_categorie) == UVO_CATEGORY_STRUCTURE;
  static const int16_t element_only[] = {8, 6, 14, 37, 13, 12, 15, 16, 38, 17, 39};
  static const int16_t structure_only[] = {9, 7, 23, 44, 24, 45, 25, 26, 48, 27, 49};
  // Hides the controls of the other kind: a substructure loses the element's and an element the
  // structure's. The choice is made once, here, which is why uvo_on_category_changed closes the
  // page.
  for (int16_t id : sub ? std::span<const int16_t>(element_only) : std::span<const int16_t>(structure_only))
    dlg_show_item(d, id, 0);
  dlg_set_text(d, 30, list_text(LIST_COMPONENT_TEXTS, sub ? 4 : 5).c_str());
  std::string entry = list_text(LIST_COMPONENT_TEXTS, sub ? 6 : 7);
  char title[256] = {};
  fw_get_window_text(d, title, sizeof title);
  // A title starting with "(" keeps its first four characters: "(2) Name" becomes "(2) " and the
  // new text.
  std::string t = title[0] == '(' ? std::string(title).substr(0, 4) + entry : entry;
  fw_set_window_text(d, t.c_str());
  for (int16_t id = 50; id <= 59; ++id) dlg_show_item(d, id, 0);
  return result;
}

// ---- Refresh ------------------------------------------------------------------------------------------------

namespace {

// Looks through inherited rows as well, so a page also counts as showing a component it displays
// through a linked structure.
bool page_has_component(HWND d, mm_handle component) {
  mm_handle rows = st(d)->rows;
  for (int32_t i = 0; i < tab_count(rows); ++i)
    if (row_at(rows, i).component == component) return true;
  return false;
}
bool page_has_link(HWND d, mm_handle link) {
  mm_handle rows = st(d)->rows;
  for (int32_t i = 0; i < tab_count(rows); ++i)
    if (row_at(rows, i).link == link) return true;
  return false;
}
// Handles of the two projects are compared; a null on either side is no match.
bool same_project(HWND d, const bd_value &project) {
  bd_value p = st(d)->project;
  return !p.null1 && !project.null1 && p.h1() == project.h1();
}

// Rebuilds the concerned pages (a copy of the list: a rebuild may close none,
// but keeps the iteration safe).
template <class F> void refresh_pages(F concerned) {
  std::vector<HWND> pages = g_pages;
  for (HWND d : pages) {
    // Skips windows already gone, pages without state and, below, pages whose structure was
    // deleted, which have nothing left to rebuild from.
    if (!IsWindow(d) || !state_handle(d)) continue;
    bd_value s = st(d)->structure;
    if (!alive(s)) continue;
    if (!concerned(d)) continue;
    rows_rebuild(d);
  }
}

}  // namespace

void uvo_on_component_added_refresh(bd_watch_event *e) {
  if (g_pages.empty()) return;
  bd_value c = mod_event_occ(e);
  if (!alive(c)) return;
  bd_value project = read(&c, uvo_ss.c_projet), parent = read(&c, uvo_ss.c_parent);
  if (parent.null1) return;
  // The parent is a node; its role leads to what owns it, a data structure or a local substructure
  // component.
  bd_value owner = symb_db::linked(&parent, uvo_ss.n_role);
  refresh_pages([&](HWND d) {
    if (!same_project(d, project)) return false;
    // Owned by a structure, the new component concerns the page of that structure and the pages
    // that link to it. Owned by a component, it concerns the pages that have a row for that
    // component.
    if (!owner.null1 && relation_of(owner) == uvo_ss.structure)
      return st(d)->structure.h1() == owner.h1() || page_has_link(d, owner.h1());
    return !owner.null1 && page_has_component(d, owner.h1());
  });
}

void uvo_on_name_changed_refresh(bd_watch_event *e) {
  if (g_pages.empty()) return;
  bd_value o = mod_event_occ(e);
  if (!alive(o)) return;
  uint32_t rel = relation_of(o);
  bd_value project = read(&o, rel == uvo_ss.structure ? uvo_ss.s_projet : uvo_ss.i_projet);
  refresh_pages([&](HWND d) {
    // The page of the renamed structure itself is left alone: its rows show the names of
    // components and links, not its own.
    if (!same_project(d, project) || st(d)->structure.h1() == o.h1()) return false;
    return page_has_link(d, o.h1());
  });
}

void uvo_on_component_changed_refresh(bd_watch_event *e) {
  if (g_pages.empty()) return;
  const bool deleted = e->status == 1;
  // These attributes appear in the rows just as additional information. While that is switched
  // off, a change to one of them alters nothing visible and the rebuild is spared.
  if (!deleted && e->attribute && !uvo_additional_info) {
    const uint32_t a = e->attribute;
    for (uint32_t info : {uvo_ss.c_prefixe, uvo_ss.c_prefix_min, uvo_ss.c_prefix_max, uvo_ss.c_prefix_ident,
                          uvo_ss.c_suffixe, uvo_ss.c_suffix_min, uvo_ss.c_suffix_max, uvo_ss.c_suffix_dep})
      if (a == info) return;
  }
  bd_value c = mod_event_occ(e);
  // A deleted component has no current values, so its project is read from those before the
  // deletion.
  bd_value project = deleted ? mod_read_before(&c, uvo_ss.c_projet) : read(&c, uvo_ss.c_projet);
  refresh_pages([&](HWND d) { return same_project(d, project) && page_has_component(d, c.h1()); });
}

void uvo_on_category_changed(bd_watch_event *e) {
  if (g_component_pages.empty()) return;
  bd_value c = mod_event_occ(e);
  // Works on a copy, because closing a window sends the page its destruction message, which
  // removes it from g_component_pages.
  std::vector<HWND> pages = g_component_pages;
  for (HWND d : pages) {
    if (!IsWindow(d)) continue;
    bd_value shown;
    fld_current_occurrence(d, &shown);
    if (!shown.null1 && shown.h1() == c.h1()) fw_close_window(d);
  }
}

// ---- The component screen's modify ----------------------------------------------------------------------

namespace {

enum : int16_t { SS_MOVE_COMPOSITION = 1, SS_COPY_TO_ITEM = 2, SS_DELETE_COMPOSITION = 3, SS_COPY_OLD = 4 };

// The parameter block of a one-shot watcher: the component it was made for.
struct ss_params {
  // Tested when the watcher fires, since the watched attribute can change on other components too.
  mm_handle component;
  int16_t action;
  mm_handle old_structure;
};

std::vector<uint32_t> g_ss_watchers;

// Ends all the temporary watchers; it may be called with none installed.
void ss_remove() {
  for (uint32_t w : g_ss_watchers) bd_watch_delete(w);
  g_ss_watchers.clear();
}

void on_ss_link(bd_watch_event *e) {
  if (!e->parameters) return;
  ss_params params;
  std::memcpy(&params, e->parameters, sizeof params);  // the block may be unaligned
  const ss_params *p = &params;
  bd_value c = mod_event_occ(e);
  // Ignores changes to other components and a component that is gone.
  if (!alive(c) || c.h1() != p->component) return;
  bd_tx_begin();
  switch (p->action) {
    case SS_MOVE_COMPOSITION: {
      bd_value s = read(&c, uvo_ss.c_structure);
      // The structure is missing when the change cleared the reference; then there is nothing to
      // move to.
      if (alive(s)) {
        uvo_composition_move(&c, &s);
        uvo_copy_properties(&s, &c, 22);
      }
      break;
    }
    case SS_COPY_TO_ITEM: {
      bd_value i = read(&c, uvo_ss.c_item);
      if (alive(i)) uvo_copy_properties(&i, &c, 23);
      break;
    }
    case SS_DELETE_COMPOSITION: uvo_composition_delete(&c); break;
    case SS_COPY_OLD: {
      // The structure comes from the parameters because the component no longer refers to it at
      // this point. Its composition is copied under the component's own node, so removing the link
      // keeps the content.
      bd_value old = occ(p->old_structure);
      if (alive(old)) {
        bd_value root = read(&old, uvo_ss.s_root), node = read(&c, uvo_ss.c_node);
        uvo_composition_copy(&root, &node);
      }
      break;
    }
    default: break;
  }
  bd_tx_end();
}

// Sets a watcher on one attribute, carrying the component and what to do with it. The number is
// stored so that ss_remove can end it.
void ss_install(uint32_t attr, int16_t action, const bd_value &c, mm_handle old_structure) {
  ss_params p{c.h1(), action, old_structure};
  bd_watch_parts parts;
  parts.attributes = std::span(&attr, 1);
  parts.params = &p;
  parts.params_size = sizeof p;
  g_ss_watchers.push_back(bd_watch_create(BD_WATCH_VALUE | BD_WATCH_COMMIT_PHASE | BD_WATCH_ATTR_LIST |
                                              BD_WATCH_INSERT_ATTRS | BD_WATCH_PARAMS,
                                          on_ss_link, parts));
}

// The current value of the group's field bound to the attribute.
bd_value field_value(ecran_instance *inst, uint32_t group, uint32_t attr) {
  std::vector<uint32_t> elements;
  schema_table_ptrs(schema_current_handle(), schema_col::T_ELEMENT, &elements);
  for (uint32_t el : elements) {
    if (sc32(el, schema_col::ELEMENT::pmtable) != group || sc32(el, schema_col::ELEMENT::pmattr) != attr) continue;
    // The first element of the group on this attribute that has a value area in the screen is
    // taken; without one the result is a null of the attribute's type.
    if (ecran_value_area *a = ecran_value(inst, el)) return a->current;
  }
  return bd_value_null(symb_db::type_of(attr));
}

// Compares without regard to case and accents, like sibling_named, and answers a null occurrence
// when no live member has the name.
bd_value member_named(const bd_value &project, const char *list, uint32_t name_attr, const std::string &name) {
  uint32_t members = schema_relation_attr_by_name(relation_of(project), list);
  for (const bd_value &m : mod_links(&project, members))
    if (alive(m) && val_collate_compare(mod_read_text(&m, name_attr).c_str(), name.c_str(),
                                        TXT_FOLD_UPPER | TXT_FOLD_ACCENTS, 0) == 0)
      return m;
  return bd_value_occ(0);
}

// Does not return: the raised error ends the command after the user has seen the reason.
void declined(uint16_t entry) {
  refuse(entry);
  err_raise(ECRAN_ERR_DECLINED);
}

// Works out before the command writes anything what the new link will mean, refuses what is not
// allowed and installs the watchers for the follow-up work. It acts on a group holding exactly one
// live component.
void ss_check(ecran_instance *inst, uint32_t group) {
  ecran_group_block *g = ecran_group(inst, group);
  if (!g || g->count != 1) return;
  const bd_value c = g->one;
  if (!alive(c)) return;
  const int16_t sub = num(c, uvo_ss.c_categorie) == UVO_CATEGORY_STRUCTURE;
  const int16_t kind = uvo_component_kind(&c);
  std::string old_name = mod_read_text(&c, uvo_ss.c_nom), old_link;
  if (kind == UVO_KIND_LINKED_STRUCTURE) {
    bd_value s = read(&c, uvo_ss.c_structure);
    old_link = mod_read_text(&s, uvo_ss.s_nom);
  } else if (kind == UVO_KIND_LINKED_ITEM) {
    bd_value i = read(&c, uvo_ss.c_item);
    old_link = mod_read_text(&i, uvo_ss.i_nom);
  }
  bd_value nv = field_value(inst, group, uvo_ss.c_nom);
  // A null name field falls back to the stored name, so it is not taken for a renaming.
  std::string new_name = nv.null1 ? old_name : ident_of(mod_text_of(nv));
  bd_value lv = field_value(inst, group, sub ? uvo_ss.s_nom : uvo_ss.i_nom);
  std::string new_link = lv.null1 ? std::string() : ident_of(mod_text_of(lv));
  // The kind is the same on both sides, as this check passes the stored category twice. So just
  // the codes 0, 2, 5, 7, 8, 12 and 14 can come out.
  const int16_t code =
      uvo_modify_transition(old_name.c_str(), old_link.c_str(), sub, new_name.c_str(), new_link.c_str(), sub);
  const uint16_t category = sub ? UVO_CATEGORY_STRUCTURE : UVO_CATEGORY_ELEMENT;
  if (new_name != old_name && sibling_named(c, new_name, category))
    declined(category == UVO_CATEGORY_ELEMENT ? MSG_DUP_ELEMENT : MSG_DUP_STRUCTURE);
  const bd_value project = read(&c, uvo_ss.c_projet);
  bool announced = false;
  if (code == 0 || code == 8) {
    bd_value s = member_named(project, "les_structure", uvo_ss.s_nom, new_link);
    if (!s.null1) {
      bd_value root = read(&s, uvo_ss.s_root);
      // Refused when linking the found structure would put the component's own structure inside
      // itself.
      if (!root.null1 && uvo_recursion_test(&root, &c)) declined(MSG_RECURSIVE);
    } else {
      announced = true;
    }
    if (code == 8 && !uvo_confirm_composition_loss(&c)) err_raise(ECRAN_ERR_DECLINED);
  } else if (code == 5 || code == 12) {
    announced = member_named(project, "les_item_commun", uvo_ss.i_nom, new_link).null1;
  }
  // The name is new to the project. Both watchers are set and each acts when its own reference
  // leads to a live occurrence, so the one for the unused kind does nothing.
  if (announced) {
    ss_install(uvo_ss.c_structure, SS_MOVE_COMPOSITION, c, 0);
    ss_install(uvo_ss.c_item, SS_COPY_TO_ITEM, c, 0);
  }
  if (code == 8) ss_install(uvo_ss.c_structure, SS_DELETE_COMPOSITION, c, 0);
  if (code == 2) {
    // The reference is still set at this moment; its handle goes into the watcher, which runs
    // after it has been cleared.
    bd_value old = read(&c, uvo_ss.c_structure);
    ss_install(uvo_ss.c_structure, SS_COPY_OLD, c, old.null1 ? 0 : old.h1());
  }
}

}  // namespace

size_t uvo_modify_ss_watcher_count() { return g_ss_watchers.size(); }

int16_t ecran_modifier_ss(ecran_instance *inst, fm_message *msg, uint32_t group, int16_t phase) {
  // The general modify operation does the real work in each phase; this function surrounds it with
  // the check and the watchers.
  ecran_group_op modify = ecran_proc_resolver(1);
  if (phase == 0) {
    uvo_struct_resolve();
    // What an earlier command left (it ended without phase 2 or 3) goes now.
    ss_remove();
    int16_t result = 0;
    err_code code = err_protect([&] {
      // The check comes first, so a refusal leaves the general operation unstarted.
      ss_check(inst, group);
      result = modify(inst, msg, group, 0);
    });
    if (code) {
      ss_remove();
      err_raise(code);
    }
    return result;
  }
  int16_t result = 0;
  err_code code = err_protect([&] { result = modify(inst, msg, group, phase); });
  // The watchers have to survive from phase 0 through phase 1 and go when phase 2 or a later one
  // is over.
  if (phase >= 2) ss_remove();
  if (code) {
    // An error in any phase ends the command, so the watchers go at once and cannot fire on a
    // later change.
    ss_remove();
    err_raise(code);
  }
  return result;
}

// A page without state has 0 rows, and uvo_editor_row answers a row of zeros for it or for an
// index out of range.
int32_t uvo_editor_row_count(HWND page) { return state_handle(page) ? tab_count(st(page)->rows) : 0; }
uvo_row uvo_editor_row(HWND page, int32_t index) {
  return state_handle(page) ? row_at(st(page)->rows, index) : uvo_row{};
}
