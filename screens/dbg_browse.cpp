// The browser's windows: one modeless dialog per list, its state kept
// behind a pointer in the dialog's user data, its lines drawn by the
// dialog itself; double clicks and right-button drags open further
// windows over the one they come from.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/env.h"
#include "base/err.h"
#include "base/gfx_draw.h"
#include "base/gfx_text.h"
#include "base/scramble.h"
#include "base/tab.h"
#include "base/txt.h"
#include "base/val.h"
#include "db/bd_dump.h"
#include "db/qp.h"
#include "db/schema_access.h"
#include "db/schema_col.h"
#include "framework/fw_item.h"
#include "framework/fw_list.h"
#include "framework/fw_menu.h"
#include "framework/fw_place.h"
#include "framework/fw_registry.h"
#include "framework/fw_shell.h"
#include "platform/user.h"
#include "screens/dbg_browse.h"
#include "screens/dbg_internal.h"
#include "screens/fiche.h"

using namespace schema_col;

namespace {

// Ids repeat because they belong to different dialog templates: 5 is Print in the plain list
// window but the Show popup in the window with a chosen column, where Print moves to 6. Go through
// print_id rather than using ID_PRINT directly when the kind of window is not known.
constexpr int16_t ID_OK = 1, ID_HEADER = 3, ID_LIST = 4, ID_PRINT = 5, ID_SHOW = 5, ID_SHOW_PRINT = 6;
constexpr int16_t ID_EDIT_LABEL = 3, ID_EDIT = 4, ID_EDIT_CANCEL = 2;
constexpr size_t MAX_OCC_LINES = 256;
// Ids run up from 100 over menu items and submenu headings alike. If the first field is a
// reference, its submenu takes 100, the reference itself 101 and the pointed table's first field
// 102.
constexpr int16_t FIRST_CHOICE_ID = 100;

// The field kinds tested by name. The numeric kinds 2 to 7 are also handled as plain numbers in
// define_of_kind and exec_record_field.
enum : uint16_t { KIND_UINT = 3, KIND_STRING = 8, KIND_REF = 9, KIND_LIST = 10, KIND_BOOL = 13, KIND_ROLE = 14 };

// The kind decides what a line's members mean, which columns it shows and what a double click or a
// drop does. A new kind therefore needs a case in line_columns and run_exec, and a decision in
// uses_show, prints and open_single.
enum window_kind {
  W_TABLES, W_RECORDS, W_RECORD, W_ELEMENTS, W_TEXTS,   // meta-dictionary
  W_INSTANCES, W_CONCEPTS, W_KEYS, W_OCCS, W_OCC,       // data bases
};

// How the rows of an occurrence list are found.
enum rows_source { ROWS_TABLE, ROWS_KEY, ROWS_JOIN, ROWS_KEY_FROM_ROLE };

// A choice of the "Show" popup: the field (or attribute) shown in the
// second column and, for the meta-dictionary, the reference it lies behind.
struct choice {
  int16_t id = 0;
  int16_t parent_id = 0;  // the submenu's item, 0 at the top level
  dbg_field field;
  dbg_field_path path;
  uint32_t attr = 0;      // data bases: the attribute shown
};

// The references in value and shown are counted by hand: the code that stores a database value
// here adds one, and release_lines or reread_line gives it back. Overwriting either member without
// a release would leave the count too high.
struct line {
  uint32_t a = 0;       // record, instance, COMP, COLL, ATTR or element
  // Depends on the window: the field number in W_RECORD, the record's place in its own table in
  // W_ELEMENTS, otherwise the line's running number where it is shown in brackets.
  int32_t index = 0;
  std::string text;     // resource texts
  bd_value value;       // occurrences: the row's occurrence; W_OCC: the attribute's value
  bd_value shown;       // occurrences: the shown attribute's value
  uint32_t links = 0;   // W_OCC connectors: the number of linked occurrences
};

// Allocated by the open functions, then handed to open_window. From creation on the window owns it
// and FM_DETRUIRE frees it; before that, a failing open function has to free it itself.
struct browser {
  window_kind kind = W_TABLES;
  // owner is passed on unchanged from one browser window to the next, while from is used just to
  // place the new window over the one it was opened from.
  HWND owner = 0, from = 0, self = 0;
  int32_t width = 0;       // the header's width: the columns' unit
  int32_t dc = 0;
  std::string title;
  // Meta-dictionary.
  uint16_t table = 0;      // the table of the records listed or shown
  uint32_t record = 0;
  // Data bases.
  uint32_t comp = 0;       // the concept listed
  // Holds a counted reference of its own, so this window can still use the occurrence after the
  // window it came from has been closed.
  bd_value occ;            // W_OCC and the occurrence a role starts from
  uint32_t role = 0;       // W_KEYS and W_OCCS from a role
  rows_source source = ROWS_TABLE;
  uint32_t key = 0;
  int32_t row_index = -1;  // W_OCC: its row in the list it came from
  // The "Show" popup.
  HMENU show_menu = 0;
  std::vector<choice> choices;
  // A position in choices, not a menu id; -1 means that nothing is chosen and the second column
  // stays blank.
  int16_t chosen = -1;
  std::vector<line> lines;
  // Points at a local variable of open_window, so it may be written during creation but not
  // afterwards.
  bool *created = nullptr;  // set once the window owns the state
};

// Gives null once FM_DETRUIRE has cleared the slot.
browser *state_of(HWND dlg) {
  browser *b = nullptr;
  fw_get_user_data(dlg, 0, sizeof b, &b);
  return b;
}

void release_lines(browser *b) {
  for (line &l : b->lines) {
    bd_value_data_release(&l.value);
    bd_value_data_release(&l.shown);
  }
  b->lines.clear();
}

// Everything the state holds, then the state.
void free_state(browser *b) {
  release_lines(b);
  bd_value_data_release(&b->occ);
  // A state that failed before reaching a window still has to destroy its own menu. Once self is
  // set the menu must be left alone here, or it would be destroyed twice.
  if (b->show_menu && !b->self) menu_destroy(&b->show_menu);
  delete b;
}

// ---- Schema names --------------------------------------------------------------------------

bool list_string(char *out, uint16_t list, uint16_t entry) {
  // The text is emptied first, so a caller that ignores the result, such as dbg_field_type_name,
  // gets an empty name rather than stale characters. A list that cannot be counted raises an
  // error, which becomes a plain false.
  out[0] = 0;
  uint16_t n = 0;
  if (err_protect([&] { env_table_count(&n, list); })) return false;
  if (entry >= n) return false;
  env_table_string(out, VAL_TEXT_SIZE, list, entry);
  return true;
}

// One entry per table, valid for the schema whose pointer is kept beside it; dbg_table_name_offset
// refills the vector when the current schema is another one.
std::vector<int32_t> g_name_offsets;
const schema_arena *g_name_offsets_of = nullptr;

uint16_t table_count() { return sc_arena().n; }
uint16_t field_count(uint16_t t) { return sc_arena().desc[t].fields; }
uint32_t record_count(uint16_t t) { return sc_arena().desc[t].count; }
// A record is named by its byte offset in the arena, not by a pointer or a number. With a table
// starting at 1000 and records of 40 bytes, record 3 is 1000 + 3 * 40 = 1120.
uint32_t record_at(uint16_t t, uint32_t i) { return sc_arena().desc[t].first + i * sc_arena().desc[t].size; }

std::string table_name(uint16_t t) {
  char s[VAL_TEXT_SIZE];
  dbg_table_name(s, t);
  return s;
}

void beep() { env_beep(); }

}  // namespace

// The name is looked up in list 1 first, then as entry 0 of the table's own list, numbered table +
// 2. The later entries of that list are pairs, a type name then a field name: for table 4 and
// field 3 they are entries 7 and 8 of list 6.
void dbg_table_name(char *out, uint16_t table) {
  if (!list_string(out, 1, table)) list_string(out, uint16_t(table + 2), 0);
}

void dbg_field_type_name(char *out, uint16_t table, uint16_t field) {
  list_string(out, uint16_t(table + 2), uint16_t(2 * field + 1));
}

// A field without a text is shown by its number, as in #3, so that its row and its menu item can
// still be told apart.
void dbg_field_name(char *out, uint16_t table, uint16_t field) {
  if (!list_string(out, uint16_t(table + 2), uint16_t(2 * field + 2))) std::snprintf(out, VAL_TEXT_SIZE, "#%u", field);
}

// Finds the first string field of a table, whose value serves as the record's name in window
// titles. The offsets of the whole schema are worked out together; -1 stands for a table without a
// string field and for a table number past the end.
int32_t dbg_table_name_offset(uint16_t table) {
  if (g_name_offsets_of != schema_current()) {
    g_name_offsets.assign(table_count(), -1);
    for (uint16_t t = 0; t < table_count(); ++t)
      for (uint16_t f = 0; f < field_count(t); ++f)
        if (dbg_field_kind({t, f}) == KIND_STRING) {
          g_name_offsets[t] = int32_t(dbg_field_offset({t, f}));
          break;
        }
    g_name_offsets_of = schema_current();
  }
  return table < g_name_offsets.size() ? g_name_offsets[table] : -1;
}

namespace {

// ---- Drawing ---------------------------------------------------------------------------------

void cell(int32_t dc, const geo_rect &r, int32_t w, int from_pct, int width_pct, const char *text, int32_t y) {
  // Percentages are applied in whole numbers. With w at 400, a start of 25 and a width of 75, the
  // text begins 100 to the right of the rectangle's edge and is cut with an ellipsis at 300.
  gfx_move_to(dc, r.x_min + w * from_pct / 100, y);
  gfx_text_out_ellipsis(dc, text, int16_t(std::strlen(text)), w * width_pct / 100);
}

std::string index_text(int32_t i) {
  char s[24];
  std::snprintf(s, sizeof s, "[%ld]", long(i));
  return s;
}

// The second column of a record or occurrence row.
std::string chosen_text(const browser *b, const line &l) {
  // An occurrence row shows the value that fill_rows fetched earlier, while a record row reads the
  // arena on each call. That is why choose has to refill the former and merely redraw the latter.
  char s[VAL_TEXT_SIZE] = "";
  if (b->chosen < 0) return "";
  const choice &c = b->choices[size_t(b->chosen)];
  if (b->kind == W_OCCS) {
    dbg_db_value_text(s, &l.shown);
  } else {
    dbg_meta_field_text(s, l.a, &c.field, &c.path);
  }
  return s;
}

std::string occ_value_text(const line &l) {
  char s[VAL_TEXT_SIZE];
  uint32_t type = sc32(l.a, ATTR::pmtype);
  // A connector shows a letter and its link count instead of a value, for example E(3), or P(3)
  // when the attribute is link-only.
  if (type && sc16(type, TYPE::is_connecteur)) {
    uint16_t seq = sc16(l.a, ATTR::sequence);
    std::snprintf(s, sizeof s, "%c(%ld)", (seq & BD_SEQ_LINK_ONLY) ? 'P' : 'E', long(l.links));
    return s;
  }
  dbg_db_value_text(s, &l.value);
  return s;
}

// One column of a line: where it starts and how wide it is, in percent
// of the header's width, and its text.
struct column {
  int from, width;
  std::string text;
};

std::vector<column> line_columns(const browser *b, const line &l) {
  char s[VAL_TEXT_SIZE];
  // Both the drawing and dbg_window_line_text take their columns from here, so the text reported
  // for a line agrees with what is painted. Record fields are read anew on each call, which lets
  // an edited field appear after a simple redraw.
  switch (b->kind) {
    case W_TABLES: return {{0, 100, table_name(uint16_t(l.a))}};
    case W_INSTANCES: return {{0, 100, l.text}};
    case W_RECORD: {
      dbg_field f{b->table, uint16_t(l.index)};
      std::vector<column> c;
      dbg_field_type_name(s, f.table, f.field);
      c.push_back({0, 30, s});
      dbg_field_name(s, f.table, f.field);
      c.push_back({30, 35, s});
      dbg_meta_field_text(s, b->record, &f, nullptr);
      c.push_back({65, 35, s});
      return c;
    }
    case W_OCC: {
      uint32_t type = sc32(l.a, ATTR::pmtype);
      return {{0, 30, type ? sc_str(type, TYPE::nom) : ""}, {30, 35, sc_str(l.a, ATTR::nom)}, {65, 35, occ_value_text(l)}};
    }
    case W_CONCEPTS:
      // In this window links carries the concept's number of occurrences, set by open_concepts.
      std::snprintf(s, sizeof s, "(%ld)", long(l.links));
      return {{0, 50, sc_str(l.a, COMP::nom)}, {55, 45, s}};
    case W_KEYS:
    case W_TEXTS: return {{0, 20, index_text(l.index)}, {25, 75, l.text}};
    case W_RECORDS:
    case W_ELEMENTS:
    case W_OCCS: return {{0, 20, index_text(l.index)}, {25, 75, chosen_text(b, l)}};
  }
  return {};
}

void draw_line(HWND dlg, browser *b, const fm_f_liste_dessine &m) {
  // Rows past the end are ignored: fill_rows empties and rebuilds the lines before set_count tells
  // the list its new length.
  if (m.elem >= b->lines.size()) return;
  int32_t dc = 0;
  fw_get_context(dlg, &dc);
  for (const column &c : line_columns(b, b->lines[m.elem]))
    cell(dc, m.rect, b->width, c.from, c.width, c.text.c_str(), m.point.y);
}

// ---- Opening windows -------------------------------------------------------------------------

int16_t browser_proc(HWND dlg, fm_message *msg);

// Lists of records or occurrences have a chosen second column.
bool uses_show(const browser *b) { return b->kind == W_RECORDS || b->kind == W_ELEMENTS || b->kind == W_OCCS; }

void set_count(browser *b) { lst_set_count(b->self, ID_LIST, int32_t(b->lines.size())); }

// Opens a browser window of the state (ownership passes to the window);
// from: the window it is opened from (0: the first).
HWND open_window(browser *b, HWND from) {
  // The state must not be touched by the caller after a failure. If the window had already taken
  // it, its destruction has freed it; otherwise it is freed here. In both cases the error is then
  // raised again.
  b->from = from;
  int16_t tmpl = uses_show(b) ? DBG_SHOW_DIALOG : DBG_LIST_DIALOG;
  HWND dlg = 0;
  bool created = false;
  b->created = &created;
  err_code c = err_protect([&] {
    fw_open_dialog(&dlg, b->owner, tmpl, FW_MODE_MODELESS, browser_proc, int16_t(sizeof(browser *)), intptr_t(b));
  });
  if (c) {
    // Once the window took the state, its destruction freed it.
    if (!created) {
      b->self = 0;
      free_state(b);
    }
    err_raise(c);
  }
  return dlg;
}

void run_exec(HWND dlg, browser *b, int32_t index);

// With exactly one line, the line's double-click action runs at once.
void open_single(HWND dlg) {
  // Each database window calls this after opening, so single lines are followed in a chain: one
  // instance opens its concepts, and a key list with one key opens its rows, until a window has no
  // line or several. An occurrence with a single stored attribute goes straight to its editor.
  // Tables, records, elements and texts wait for a double click.
  browser *b = state_of(dlg);
  if (b->lines.size() == 1 && (b->kind == W_INSTANCES || b->kind == W_CONCEPTS || b->kind == W_KEYS ||
                               b->kind == W_OCCS || b->kind == W_OCC))
    run_exec(dlg, b, 0);
}

// ---- Meta-dictionary windows -----------------------------------------------------------------

void fill_show_menu_meta(browser *b) {
  // Builds the menu and choices side by side, so that an id coming back from the popup can be
  // found in choices. A plain field becomes a direct item; a reference or role field becomes a
  // submenu that leads one step into the table it points to.
  menu_create(&b->show_menu, 2);
  int16_t id = FIRST_CHOICE_ID;
  int16_t first_string = -1;
  for (uint16_t f = 0; f < field_count(b->table); ++f) {
    char name[VAL_TEXT_SIZE];
    dbg_field_name(name, b->table, f);
    uint16_t kind = dbg_field_kind({b->table, f});
    if (kind == KIND_REF || kind == KIND_ROLE) {
      // The submenu: the reference itself, then the fields of its table.
      int16_t parent = id++;
      HMENU sub = 0;
      menu_create(&sub, 2);
      // The reference itself can be shown too. Its item is the field's name with a dot after it,
      // and its path stays empty because nothing has to be followed.
      choice self;
      self.id = id++;
      self.parent_id = parent;
      self.field = {b->table, f};
      std::string dotted = std::string(name) + ".";
      menu_insert_item(&sub, -1, self.id, MENU_KIND_COMMAND, 0, dotted.c_str(), nullptr, 0);
      b->choices.push_back(self);
      // The pointed table: the field's parameter for a plain reference,
      // else the table of the first record any row points to.
      int pointed = -1;
      const schema_table_desc &d = sc_arena().desc[b->table];
      if (kind == KIND_REF) {
        // Each field takes four bytes in kinds and its parameter is the second 16-bit word, so the
        // parameter of field 3 is read at kinds + 14.
        pointed = schema_get16(sc_arena(), d.kinds + 4u * f + 2);
      } else {
        uint32_t off = dbg_field_offset({b->table, f});
        // The search stops at the first row whose target can be assigned to a table. If no row has
        // one, pointed stays -1 and the submenu holds just the dotted item.
        for (uint32_t r = 0; r < d.count && pointed < 0; ++r)
          if (uint32_t target = sc32(record_at(b->table, r), off)) dbg_record_index(target, &pointed);
      }
      if (pointed >= 0 && pointed < table_count()) {
        for (uint16_t g = 0; g < field_count(uint16_t(pointed)); ++g) {
          char sub_name[VAL_TEXT_SIZE];
          dbg_field_name(sub_name, uint16_t(pointed), g);
          choice c;
          c.id = id++;
          c.parent_id = parent;
          c.field = {uint16_t(pointed), g};
          // The path makes the value be read in two steps: the reference field of the listed
          // record first, then field g of the record it leads to.
          c.path.count = 1;
          c.path.refs[0] = {b->table, f};
          menu_insert_item(&sub, -1, c.id, MENU_KIND_COMMAND, 0, sub_name, nullptr, 0);
          b->choices.push_back(c);
        }
      }
      menu_insert_item(&b->show_menu, -1, parent, MENU_KIND_POPUP, 0, name, &sub, 0);
      continue;
    }
    choice c;
    c.id = id++;
    c.field = {b->table, f};
    // Taken before the push, so the size is the position this choice is about to get. Fields
    // inside submenus are not considered for the default, and a table without a direct string
    // field starts with a blank column.
    if (kind == KIND_STRING && first_string < 0) first_string = int16_t(b->choices.size());
    menu_insert_item(&b->show_menu, -1, c.id, MENU_KIND_COMMAND, 0, name, nullptr, 0);
    b->choices.push_back(c);
  }
  b->chosen = first_string;
}

void open_records(HWND from, HWND owner, uint16_t table) {
  auto *b = new browser;
  b->kind = W_RECORDS;
  b->owner = owner;
  b->table = table;
  b->title = table_name(table) + "s";
  for (uint32_t i = 0; i < record_count(table); ++i) {
    line l;
    l.a = record_at(table, i);
    l.index = int32_t(i);
    b->lines.push_back(l);
  }
  open_window(b, from);
}

void open_record(HWND from, HWND owner, uint32_t record) {
  int t = -1;
  int32_t index = dbg_record_index(record, &t);
  // A target that belongs to no table leaves t negative, and no window is opened for it.
  if (t < 0) {
    beep();
    return;
  }
  auto *b = new browser;
  b->kind = W_RECORD;
  b->owner = owner;
  b->table = uint16_t(t);
  b->record = record;
  char s[VAL_TEXT_SIZE];
  std::snprintf(s, sizeof s, " [%d]", int(index));
  b->title = table_name(b->table) + s;
  int32_t name_at = dbg_table_name_offset(b->table);
  if (name_at >= 0) b->title += std::string(" ") + sc_str(record, uint32_t(name_at));
  for (uint16_t f = 0; f < field_count(b->table); ++f) {
    line l;
    l.index = f;
    b->lines.push_back(l);
  }
  open_window(b, from);
}

void open_elements(HWND from, HWND owner, sc_list_view list) {
  int t = -1;
  // The list must not be empty, since its first element decides the table for the title and the
  // Show menu. exec_record_field comes here with two elements or more.
  dbg_record_index(list[0], &t);
  auto *b = new browser;
  b->kind = W_ELEMENTS;
  b->owner = owner;
  b->table = uint16_t(t < 0 ? 0 : t);
  char s[VAL_TEXT_SIZE];
  std::snprintf(s, sizeof s, " [%d]", int(list.count));
  b->title = table_name(b->table) + s;
  for (uint32_t e : list) {
    line l;
    l.a = e;
    l.index = dbg_record_index(e, nullptr);
    b->lines.push_back(l);
  }
  open_window(b, from);
}

// The texts a number names: its type-2000 list, else its STRING.
void open_texts(HWND from, HWND owner, uint16_t number) {
  auto *b = new browser;
  b->kind = W_TEXTS;
  b->owner = owner;
  uint16_t n = 0;
  // err_protect gives zero on success, so this branch is taken when the number names a list; an
  // error means trying it as a single string.
  if (!err_protect([&] { env_table_count(&n, number); })) {
    char s[32];
    // The number is printed signed, as 16 bits: 40000 appears as -25536.
    std::snprintf(s, sizeof s, "STR# %hd", int16_t(number));
    b->title = s;
    for (uint16_t i = 0; i < n; ++i) {
      char t[VAL_TEXT_SIZE];
      env_table_string(t, sizeof t, number, i);
      line l;
      l.index = i;
      l.text = t;
      b->lines.push_back(l);
    }
  } else {
    char t[256];
    if (err_protect([&] { env_load_string(t, sizeof t, number); })) {
      // A plain delete is enough, as this state has neither a menu nor counted values yet.
      delete b;
      beep();
      return;
    }
    b->title = "STR";
    line l;
    l.text = t;
    b->lines.push_back(l);
  }
  open_window(b, from);
}

// ---- The value editors -----------------------------------------------------------------------

struct meta_edit {
  const char *label;
  // An offset, not a pointer; the bytes are looked up in the arena again when the dialog reads or
  // writes them.
  uint32_t at;            // the field's bytes in the arena
  uint16_t define;        // the data base type it is shown through
  const int32_t *point;   // where the editor is centred (screen world)
  bool changed = false;
};

// The kinds given a type here have to match those that exec_record_field sends to the editor. The
// 0 for other kinds is not a usable type, and meta_edit_proc uses what val_type_find returns
// without testing it.
uint16_t define_of_kind(uint16_t kind) {
  switch (kind) {
    case 2: return VAL_INT;
    case 3: return VAL_UINT;
    case 4: return VAL_DINT;
    case 5: return VAL_UDINT;
    case 6: return VAL_REAL;
    case 7: return VAL_DREAL;
    case KIND_BOOL: return VAL_BOOL;
    default: return 0;
  }
}

int16_t meta_edit_proc(HWND dlg, fm_message *msg) {
  meta_edit *e = nullptr;
  // At FM_CREER the slot has not been filled yet, so the pointer is taken from the creation
  // parameters and stored for the messages that follow.
  if (msg->code != FM_CREER) fw_get_user_data(dlg, 0, sizeof e, &e);
  switch (msg->code) {
    case FM_CREER: {
      e = static_cast<meta_edit *>(msg->creer.params);
      fw_set_user_data(dlg, 0, sizeof e, &e);
      dlg_set_text(dlg, ID_EDIT_LABEL, e->label);
      const val_type_procs *p = val_type_find(e->define);
      // The conversion works on a local copy, so the type's length must not exceed these 16 bytes;
      // the same holds when the value is written back.
      uint8_t bytes[16] = {};
      std::memcpy(bytes, &sc_arena().bytes[e->at], p->longueur);
      char text[VAL_TEXT_SIZE] = "";
      if (p->to_str) p->to_str(text, bytes);
      dlg_set_text(dlg, ID_EDIT, text);
      fw_set_rect(dlg, FW_PLACE_POINT | FW_PLACE_CENTRE | FW_PLACE_INSIDE, 0,
                  reinterpret_cast<const geo_rect *>(e->point));
      // The low word 0 and the high word 0x7FFF select from the first character to the end, so
      // that typing replaces the old value.
      dlg_select_text(dlg, ID_EDIT, int32_t(0x7FFF) << 16);
      return 1;
    }
    case FM_ACTION:
      if (msg->action.action == ID_OK) {
        const val_type_procs *p = val_type_find(e->define);
        char text[VAL_TEXT_SIZE];
        dlg_get_text(dlg, ID_EDIT, text, sizeof text);
        // A refused text leaves the dialog open and the arena untouched, with the text selected
        // for another try.
        if (p->valid_str && !p->valid_str(text)) {
          beep();
          dlg_select_text(dlg, ID_EDIT, int32_t(0x7FFF) << 16);
          return 1;
        }
        uint8_t bytes[16] = {};
        p->from_str(bytes, text);
        // The new bytes go straight into the arena in memory, without a transaction, so Cancel
        // cannot take them back after this point.
        std::memcpy(&sc_arena().bytes[e->at], bytes, p->longueur);
        e->changed = true;
        fw_close_window(dlg);
        return 1;
      }
      if (msg->action.action == ID_EDIT_CANCEL) {
        fw_close_window(dlg);
        return 1;
      }
      return 0;
    case FM_FERMER:
      fw_close_window(dlg);
      return 1;
    default:
      return 0;
  }
}

// The point at the middle of the list's width, five lines below the line.
void editor_point(HWND dlg, int32_t index, int32_t out[2]) {
  HWND list = GetDlgItem(dlg, ID_LIST);
  geo_rect r{};
  fw_get_rect(list, 0, &r, nullptr);
  int32_t top = 0, h = 0;
  lst_get_top(dlg, ID_LIST, &top);
  lst_get_item_height(dlg, ID_LIST, &h);
  out[0] = (r.x_min + r.x_max) / 2;
  out[1] = r.y_max - (index - top + 5) * h - h / 2;
}

void edit_meta_field(HWND dlg, browser *b, int32_t index) {
  dbg_field f{b->table, uint16_t(index)};
  char label[VAL_TEXT_SIZE];
  dbg_field_name(label, f.table, f.field);
  int32_t point[2];
  editor_point(dlg, index, point);
  // The dialog works on this local structure, which is possible because it is modal: the call
  // returns after it has closed, and changed can then be read.
  meta_edit e{label, b->record + dbg_field_offset(f), define_of_kind(dbg_field_kind(f)), point};
  HWND ed = 0;
  fw_open_dialog(&ed, dlg, DBG_EDIT_DIALOG, FW_MODE_MODAL, meta_edit_proc, int16_t(sizeof(meta_edit *)), intptr_t(&e));
  if (e.changed && IsWindow(dlg)) lst_redraw_range(dlg, ID_LIST, index, index);
}

// A password: edited masked, stored scrambled.
struct code_edit {
  const char *label;
  bd_value occ;
  uint32_t attr;
  const int32_t *point;
  bool changed = false;
};

int16_t code_edit_proc(HWND dlg, fm_message *msg) {
  code_edit *e = nullptr;
  if (msg->code != FM_CREER) fw_get_user_data(dlg, 0, sizeof e, &e);
  switch (msg->code) {
    case FM_CREER: {
      e = static_cast<code_edit *>(msg->creer.params);
      fw_set_user_data(dlg, 0, sizeof e, &e);
      dlg_set_text(dlg, ID_EDIT_LABEL, e->label);
      HWND edit = GetDlgItem(dlg, ID_EDIT);
      // The template is shared with the plain value editor, so masking is added to the control
      // here, before any text is put in it.
      SetWindowLong(edit, GWL_STYLE, GetWindowLong(edit, GWL_STYLE) | ES_PASSWORD);
      bd_value v;
      bd_value o = e->occ;
      bd_call_consulter(&o, e->attr, &v);
      std::string plain;
      if (!v.null1 && v.h1()) {
        // The handle holds the scrambled bytes and a NUL.
        uint32_t n = mm_size(v.h1());
        const char *p = static_cast<const char *>(mm_deref(v.h1(), 0));
        plain.assign(p, n ? n - 1 : 0);
        txt_unscramble(plain.data(), uint16_t(plain.size()));
      }
      dlg_set_text(dlg, ID_EDIT, plain.c_str());
      // Overwrites the local clear text once the control has received it.
      std::fill(plain.begin(), plain.end(), '\0');
      fw_set_rect(dlg, FW_PLACE_POINT | FW_PLACE_CENTRE | FW_PLACE_INSIDE, 0,
                  reinterpret_cast<const geo_rect *>(e->point));
      dlg_select_text(dlg, ID_EDIT, int32_t(0x7FFF) << 16);
      return 1;
    }
    case FM_ACTION:
      if (msg->action.action == ID_OK) {
        char text[VAL_TEXT_SIZE];
        dlg_get_text(dlg, ID_EDIT, text, sizeof text);
        // Measured before scrambling, because afterwards the buffer may contain a 0 byte and
        // strlen would come out short.
        const size_t len = std::strlen(text);
        txt_scramble(text);
        // A scrambled byte may be 0: the handle keeps the length.
        bd_value v = bd_value_null(sc32(e->attr, ATTR::pmtype));
        // An empty text allocates nothing and leaves the value null, so clearing the field removes
        // the password.
        if (len) {
          mm_handle h = mm_alloc(1, uint32_t(len + 1));
          uint8_t *q = static_cast<uint8_t *>(mm_deref(h, 1));
          std::memcpy(q, text, len);
          q[len] = 0;
          v.null1 = 0;
          v.set_h1(h);
        }
        std::memset(text, 0, sizeof text);
        err_code c = err_protect([&] {
          bd_tx_begin();
          bd_call_modifier(&e->occ, e->attr, &v);
          bd_tx_end();
        });
        // When the write is refused, the new handle is given back here and the dialog stays open.
        if (c) {
          bd_value_data_release(&v);
          beep();
          return 1;
        }
        e->changed = true;
        fw_close_window(dlg);
        return 1;
      }
      if (msg->action.action == ID_EDIT_CANCEL) {
        fw_close_window(dlg);
        return 1;
      }
      return 0;
    case FM_FERMER:
      fw_close_window(dlg);
      return 1;
    default:
      return 0;
  }
}

struct attr_form {
  const char *label;
  uint32_t attr;
};
// Carries the label to attr_form_proc, which gets no pointer of its own through fiche_open. It is
// set just around that call, so one such form can be open at a time.
attr_form *g_attr_form = nullptr;

int16_t attr_form_proc(HWND dlg, fm_message *msg) {
  int16_t r = fiche_default_handler(dlg, msg);
  if (msg->code == FM_CREER && g_attr_form) dlg_set_text(dlg, ID_EDIT_LABEL, g_attr_form->label);
  return r;
}

void reread_line(browser *b, line &l);

void edit_attribute(HWND dlg, browser *b, int32_t index) {
  line &l = b->lines[size_t(index)];
  // Copied out of the line before the modal editor runs; afterwards the line is looked up again by
  // its index instead of being reached through the old reference.
  const uint32_t attr = l.a;
  char label[VAL_TEXT_SIZE];
  std::snprintf(label, sizeof label, "a.%.100s.%.100s", sc_str(b->comp, COMP::nom), sc_str(attr, ATTR::nom));
  int32_t point[2];
  editor_point(dlg, index, point);
  uint32_t type = sc32(attr, ATTR::pmtype);
  // Code values are stored scrambled, so they need the masked editor that converts in both
  // directions. The remaining types share one generic form.
  if (type && sc16(type, TYPE::define) == VAL_CODE) {
    code_edit e{label, b->occ, attr, point};
    HWND ed = 0;
    fw_open_dialog(&ed, dlg, DBG_EDIT_DIALOG, FW_MODE_MODAL, code_edit_proc, int16_t(sizeof(code_edit *)), intptr_t(&e));
  } else {
    // The form writes the value in one transaction and stays open while
    // the value is refused.
    static uint32_t cell_attr, cell_comp;
    // The descriptors below are static and built once, pointing at these two cells. Filling the
    // cells before fiche_open is what turns the same form to the current attribute and concept.
    cell_attr = attr;
    cell_comp = b->comp;
    static const fiche_field_descriptor field{ID_EDIT, &cell_attr};
    static const fiche_group_descriptor group{&field, 1, &cell_comp};
    static const fiche_form_descriptor form{DBG_EDIT_DIALOG, &group, 1};
    attr_form af{label, attr};
    g_attr_form = &af;
    bd_value values[1] = {b->occ};
    err_code c = err_protect([&] {
      fiche_open(dlg, FW_PLACE_POINT | FW_PLACE_CENTRE | FW_PLACE_INSIDE, 0, point, attr_form_proc, &form, values);
    });
    // Cleared before an error is raised again, so the global does not keep the address of a local
    // that is gone.
    g_attr_form = nullptr;
    if (c) err_raise(c);
  }
  // The browser window may have been closed while the editor was open; its state is then freed and
  // b must not be used.
  if (!IsWindow(dlg)) return;
  reread_line(b, b->lines[size_t(index)]);
  lst_redraw_range(dlg, ID_LIST, index, index);
}

// ---- Data base windows --------------------------------------------------------------------------

bool is_connector_type(uint32_t type) { return type && sc16(type, TYPE::is_connecteur); }

void reread_line(browser *b, line &l) {
  // Fills a line according to its attribute: a stored value is read, a connector limited to one
  // link gets the linked occurrence, and another connector gets a null of its type. The link count
  // is taken for connectors of both sorts, as both the display and the double click depend on it.
  bd_value_data_release(&l.value);
  l.value = bd_value();
  l.links = 0;
  const uint16_t seq = sc16(l.a, ATTR::sequence);
  bd_value o = b->occ;
  if ((seq & BD_SEQ_STORED) && !(seq & BD_SEQ_CONNECTOR)) {
    bd_call_consulter(&o, l.a, &l.value);
    bd_value_data_addref(&l.value);
  } else if (seq & BD_SEQ_CONNECTOR) {
    if (seq & BD_SEQ_MAX_1) {
      // An outer join is used so that an occurrence without a link also goes through this path.
      bd_value linked;
      qp_begin(nullptr);
      qp_op(bd_join, &o, qp_rec(l.a), &linked);
      qp_op(bd_outer);
      qp_end_run_once();
      l.value = linked;
      bd_value_data_addref(&l.value);
    } else {
      l.value = bd_value_null(sc32(l.a, ATTR::pmtype));
    }
  }
  if (seq & BD_SEQ_CONNECTOR) bd_link_count(&o, l.a, &l.links);
}

void open_occurrence(HWND from, browser *parent, mm_handle occ, int32_t row_index);

// The rows of an occurrence list, with the shown attribute's value.
void fill_rows(browser *b) {
  // Runs at opening and again after a new choice, because the shown attribute is fetched by the
  // query along with the row. The old lines are released first, so their references are not lost.
  release_lines(b);
  uint32_t attr = b->chosen >= 0 ? b->choices[size_t(b->chosen)].attr : 0;
  bd_value row, shown;
  bd_value from = b->occ;
  // The query is put together in steps joined through row: the source step fills it and the
  // optional reading step takes it to fill shown. Both are bound by address, so they have to live
  // until the cursor is closed.
  qp_begin(nullptr);
  switch (b->source) {
    case ROWS_TABLE: qp_op(bd_table, qp_rec(b->comp), &row); break;
    case ROWS_KEY: qp_op(bd_stable, qp_rec(b->key), &row); break;
    case ROWS_JOIN: qp_op(bd_join, &from, qp_rec(b->role), &row); break;
    case ROWS_KEY_FROM_ROLE: qp_op(bd_sjoin, &from, qp_rec(b->key), &row); break;
  }
  if (attr) qp_op(bd_consulter, &row, qp_rec(attr), &shown);
  qp_cursor_guard c(qp_end());
  int32_t i = 0;
  while (c.next()) {
    line l;
    l.index = i++;
    l.value = row;
    // The next step of the cursor overwrites row, so the line takes a reference of its own to what
    // it keeps.
    bd_value_data_addref(&l.value);
    if (attr) {
      l.shown = shown;
      bd_value_data_addref(&l.shown);
    }
    b->lines.push_back(l);
  }
  c.close();
}

void fill_show_menu_db(browser *b) {
  menu_create(&b->show_menu, 2);
  int16_t id = FIRST_CHOICE_ID;
  // The default: the first attribute of the identifying key whose type
  // keeps its value out of line.
  uint32_t ident = 0;
  for (uint32_t k : sc_list(b->comp, COMP::ppmcoll))
    if (sc16(k, COLL::type) == 1 && sc16(k, COLL::ordre) == 2) {
      ident = k;
      break;
    }
  uint32_t preferred = 0;
  for (uint32_t ac : sc_list(ident, COLL::ppmattr_coll)) {
    uint32_t a = sc32(ac, ATTR_COLL::pmattr);
    uint32_t type = a ? sc32(a, ATTR::pmtype) : 0;
    if (a && (sc16(a, ATTR::sequence) & BD_SEQ_STORED) && type && sc16(type, TYPE::is_handle) &&
        !is_connector_type(type)) {
      preferred = a;
      break;
    }
  }
  // The preferred attribute takes effect if it is met in this loop. When the key offers none,
  // chosen stays -1, and the rows show just their numbers until something is picked.
  for (uint32_t a : sc_list(b->comp, COMP::ppmattr)) {
    uint16_t seq = sc16(a, ATTR::sequence);
    if (!(seq & BD_SEQ_STORED) || (seq & BD_SEQ_CONNECTOR)) continue;
    uint32_t type = sc32(a, ATTR::pmtype);
    char text[64];
    // The name is padded or cut to 20 characters, so the types line up in a fixed-width font: nom
    // is followed by 17 spaces before the gap and the bracket.
    std::snprintf(text, sizeof text, "%-20.20s (%s)", sc_str(a, ATTR::nom), type ? sc_str(type, TYPE::nom) : "");
    choice c;
    c.id = id++;
    c.attr = a;
    if (a == preferred) b->chosen = int16_t(b->choices.size());
    menu_insert_item(&b->show_menu, -1, c.id, MENU_KIND_COMMAND, 0, text, nullptr, 0);
    b->choices.push_back(c);
  }
}

// source says which of the other arguments count: the table rows use comp, the key rows use key,
// and the rows reached from an occurrence use role or key together with the parent's occurrence.
// comp also names the concept in the title and supplies the menu.
void open_occurrences(HWND from, browser *parent, rows_source source, uint32_t comp, uint32_t key, uint32_t role) {
  auto *b = new browser;
  b->kind = W_OCCS;
  b->owner = parent->owner;
  b->comp = comp;
  b->source = source;
  b->key = key;
  b->role = role;
  b->occ = parent->occ;
  bd_value_data_addref(&b->occ);
  // The menu comes before the rows because it sets the default choice, which fill_rows reads to
  // decide what to fetch. The title comes after them, as it shows their number.
  fill_show_menu_db(b);
  err_code c = err_protect([&] { fill_rows(b); });
  if (c) {
    free_state(b);
    err_raise(c);
  }
  char s[VAL_TEXT_SIZE];
  std::snprintf(s, sizeof s, "%.200s (%ld)", comp ? sc_str(comp, COMP::nom) : "???", long(b->lines.size()));
  b->title = s;
  HWND dlg = open_window(b, from);
  open_single(dlg);
}

// The names of the key's attributes that have a sort order.
std::string key_text(uint32_t key) {
  std::string s;
  for (uint32_t ac : sc_list(key, COLL::ppmattr_coll)) {
    if (!sc16(ac, ATTR_COLL::ordre_tri)) continue;
    uint32_t a = sc32(ac, ATTR_COLL::pmattr);
    if (!s.empty()) s += ", ";
    s += a ? sc_str(a, ATTR::nom) : "";
  }
  return s;
}

std::vector<uint32_t> concept_keys(uint32_t comp) {
  std::vector<uint32_t> keys;
  // Collections that sort a direction are left out, since they order the rows of one link; they
  // are reached by a drop on the role in an occurrence window.
  for (uint32_t k : sc_list(comp, COMP::ppmcoll))
    if (sc16(k, COLL::index) && !sc32(k, COLL::pmdir_tri)) keys.push_back(k);
  return keys;
}

// The keys of a concept (role 0) or the sort collections of a role's
// opposite direction.
void open_keys(HWND from, browser *parent, uint32_t comp, uint32_t role, const std::vector<uint32_t> &keys) {
  auto *b = new browser;
  b->kind = W_KEYS;
  b->owner = parent->owner;
  b->comp = comp;
  b->role = role;
  // The occurrence is handed on so that a key picked for a role can start from it.
  b->occ = parent->occ;
  bd_value_data_addref(&b->occ);
  char s[VAL_TEXT_SIZE];
  if (role) {
    std::snprintf(s, sizeof s, "%.100s.%.100s (%ld)", sc_str(sc32(role, ATTR::pmcomp), COMP::nom),
                  sc_str(role, ATTR::nom), long(keys.size()));
  } else {
    std::snprintf(s, sizeof s, "%.200s (%ld)", sc_str(comp, COMP::nom), long(keys.size()));
  }
  b->title = s;
  int32_t i = 0;
  for (uint32_t k : keys) {
    line l;
    l.a = k;
    l.index = i++;
    l.text = key_text(k);
    b->lines.push_back(l);
  }
  HWND dlg = open_window(b, from);
  open_single(dlg);
}

void open_concepts(HWND from, HWND owner) {
  auto *b = new browser;
  b->kind = W_CONCEPTS;
  b->owner = owner;
  const schema_table_desc &d = sc_arena().desc[T_COMP];
  for (uint32_t i = 0; i < d.count; ++i) {
    line l;
    l.a = record_at(T_COMP, i);
    l.index = int32_t(i);
    // These are the counts of the selected data base, which is why run_exec selects the instance
    // before opening this window. A concept without an occurrence table counts as 0.
    mm_handle occs = bd_rel_area ? *bd_rel_occ_table(l.a) : 0;
    l.links = occs ? uint32_t(tab_count(occs)) : 0;
    b->lines.push_back(l);
  }
  char s[64];
  std::snprintf(s, sizeof s, "META_COMP\t(%d)", int(d.count));
  b->title = s;
  HWND dlg = open_window(b, from);
  open_single(dlg);
}

void open_occurrence(HWND from, browser *parent, mm_handle occ, int32_t row_index) {
  auto *b = new browser;
  b->kind = W_OCC;
  b->owner = parent->owner;
  b->occ = bd_value_occ(occ);
  bd_value_data_addref(&b->occ);
  // The concept is read from the occurrence itself, so a linked occurrence of another concept is
  // shown with its own attributes.
  b->comp = bd_occ_relation(&occ);
  b->row_index = row_index;
  char s[VAL_TEXT_SIZE];
  if (row_index >= 0) std::snprintf(s, sizeof s, "%.200s [%ld]", sc_str(b->comp, COMP::nom), long(row_index));
  else std::snprintf(s, sizeof s, "%.200s", sc_str(b->comp, COMP::nom));
  b->title = s;
  err_code c = err_protect([&] {
    for (uint32_t a : sc_list(b->comp, COMP::ppmattr)) {
      uint16_t seq = sc16(a, ATTR::sequence);
      if (!(seq & (BD_SEQ_STORED | BD_SEQ_CONNECTOR))) continue;
      // 256 lines fit; one more attribute raises the error, which frees the half-built state below
      // before it goes on to the caller.
      if (b->lines.size() == MAX_OCC_LINES) err_raise(BD_ERR_GENERAL);
      line l;
      l.a = a;
      l.index = int32_t(b->lines.size());
      // The line joins the vector before its value is read, so free_state also releases this value
      // if a later attribute fails.
      b->lines.push_back(l);
      reread_line(b, b->lines.back());
    }
  });
  if (c) {
    free_state(b);
    err_raise(c);
  }
  HWND dlg = open_window(b, from);
  open_single(dlg);
}

// ---- Actions ------------------------------------------------------------------------------------

void exec_record_field(HWND dlg, browser *b, int32_t index) {
  dbg_field f{b->table, uint16_t(index)};
  uint16_t kind = dbg_field_kind(f);
  uint32_t at = b->record + dbg_field_offset(f);
  // Numbers and booleans are edited in place, a reference opens its record, and a list opens its
  // record when it has one element and a list window when it has more. Null references do nothing;
  // empty lists and the remaining kinds beep.
  if ((kind >= 2 && kind <= 7) || kind == KIND_BOOL) {
    edit_meta_field(dlg, b, index);
  } else if (kind == KIND_REF || kind == KIND_ROLE) {
    uint32_t target = schema_get32(sc_arena(), at);
    if (target) open_record(dlg, b->owner, target);
  } else if (kind == KIND_LIST) {
    sc_list_view l = sc_list(b->record, at - b->record);
    if (l.empty()) beep();
    else if (l.count == 1) open_record(dlg, b->owner, l[0]);
    else open_elements(dlg, b->owner, l);
  } else {
    beep();
  }
}

void exec_occ_line(HWND dlg, browser *b, int32_t index) {
  line &l = b->lines[size_t(index)];
  uint32_t type = sc32(l.a, ATTR::pmtype);
  uint16_t define = type ? sc16(type, TYPE::define) : 0;
  uint16_t seq = sc16(l.a, ATTR::sequence);
  // One link opens the occurrence directly, several open a list. A link-only role goes to the list
  // even with a single link, and a count of 0 beeps. The count comes from the last reread_line, so
  // the join may still find nothing and beep.
  if (define == VAL_CONN_1 || define == VAL_CONN_N || define == VAL_ROLE || define == VAL_CHOIX) {
    if (l.links == 0) {
      beep();
    } else if (l.links == 1 && !(seq & BD_SEQ_LINK_ONLY)) {
      bd_value linked;
      bd_value o = b->occ;
      qp_begin(nullptr);
      qp_op(bd_join, &o, qp_rec(l.a), &linked);
      if (qp_end_run_once()) open_occurrence(dlg, b, linked.h1(), -1);
      else beep();
    } else {
      uint32_t dir = sc32(l.a, ATTR::pmdir);
      open_occurrences(dlg, b, ROWS_JOIN, dir ? sc32(dir, DIR::pmcomp_dest) : 0, 0, l.a);
    }
  } else if (seq & BD_SEQ_STORED) {
    edit_attribute(dlg, b, index);
  } else {
    beep();
  }
}

void run_exec(HWND dlg, browser *b, int32_t index) {
  // The index comes from the list control, so it is checked before it is used on the lines.
  if (index < 0 || size_t(index) >= b->lines.size()) return;
  const line &l = b->lines[size_t(index)];
  switch (b->kind) {
    case W_TABLES: open_records(dlg, b->owner, uint16_t(l.a)); return;
    case W_RECORDS:
    case W_ELEMENTS: open_record(dlg, b->owner, l.a); return;
    case W_RECORD: exec_record_field(dlg, b, index); return;
    case W_TEXTS: return;
    case W_INSTANCES:
      bd_db_select(l.a);
      open_concepts(dlg, b->owner);
      return;
    case W_CONCEPTS: open_occurrences(dlg, b, ROWS_TABLE, l.a, 0, 0); return;
    case W_KEYS:
      // With a role, the rows belong to the concept that owns the key, not to the one this window
      // was opened from.
      if (b->role) open_occurrences(dlg, b, ROWS_KEY_FROM_ROLE, sc32(l.a, COLL::pmcomp), l.a, b->role);
      else open_occurrences(dlg, b, ROWS_KEY, b->comp, l.a, 0);
      return;
    case W_OCCS: open_occurrence(dlg, b, l.value.h1(), index); return;
    case W_OCC: exec_occ_line(dlg, b, index); return;
  }
}

// The right-button drop on a line.
void run_drop(HWND dlg, browser *b, int32_t index) {
  // A drop leads elsewhere than a double click: from a field to the texts its number names, from a
  // concept to its keys, from a role to the orders its links can be read in. The other windows
  // beep.
  if (index < 0 || size_t(index) >= b->lines.size()) return;
  const line &l = b->lines[size_t(index)];
  if (b->kind == W_RECORD) {
    dbg_field f{b->table, uint16_t(index)};
    if (dbg_field_kind(f) != KIND_UINT) {
      beep();
      return;
    }
    open_texts(dlg, b->owner, schema_get16(sc_arena(), b->record + dbg_field_offset(f)));
  } else if (b->kind == W_CONCEPTS) {
    std::vector<uint32_t> keys = concept_keys(l.a);
    if (keys.empty()) beep();
    else open_keys(dlg, b, l.a, 0, keys);
  } else if (b->kind == W_OCC) {
    uint32_t type = sc32(l.a, ATTR::pmtype);
    uint32_t dir = sc32(l.a, ATTR::pmdir);
    // The sort orders of a role hang on the opposite direction: from the role's direction to its
    // counterpart, then to that one's list of collections.
    uint32_t opposite = dir ? sc32(dir, DIR::pmdir_dest) : 0;
    sc_list_view sorts = sc_list(opposite, DIR::ppmcoll_tri);
    if (!type || sc16(type, TYPE::define) != VAL_CONN_N || sorts.empty()) {
      beep();
      return;
    }
    std::vector<uint32_t> keys;
    for (uint32_t k : sorts) keys.push_back(k);
    open_keys(dlg, b, sc32(dir, DIR::pmcomp_dest), l.a, keys);
  } else {
    beep();
  }
}

void print_selected(HWND dlg, browser *b) {
  int32_t sel = -1;
  // Just the first selected line is printed, even when several are selected.
  if (!lst_next_selected(dlg, ID_LIST, -1, &sel) || size_t(sel) >= b->lines.size()) return;
  line &l = b->lines[size_t(sel)];
  if (b->kind == W_INSTANCES) {
    bd_dump_file(nullptr, l.a, BD_DUMP_PROGRESS | BD_DUMP_FILE | BD_DUMP_BASE, nullptr);
  } else if (b->kind == W_CONCEPTS) {
    // Copied into a local because the dump takes its argument by address.
    uint32_t rel = l.a;
    bd_dump_file(nullptr, 0, BD_DUMP_PROGRESS | BD_DUMP_FILE | BD_DUMP_RELATION, &rel);
  } else if (b->kind == W_OCCS) {
    bd_value o = l.value;
    bd_dump_file(nullptr, 0, BD_DUMP_FILE | BD_DUMP_OCCURRENCE, &o);
  }
}

bool prints(const browser *b) { return b->kind == W_INSTANCES || b->kind == W_CONCEPTS || b->kind == W_OCCS; }
int16_t print_id(const browser *b) { return uses_show(b) ? ID_SHOW_PRINT : ID_PRINT; }

void choose(HWND dlg, browser *b, int16_t id) {
  for (size_t i = 0; i < b->choices.size(); ++i) {
    if (b->choices[i].id != id) continue;
    if (b->chosen >= 0) {
      // The old marks go before the new ones are set, since both choices may lie in the same
      // submenu. Going from 102 to 103 under 100 unchecks 100 and then checks it again; the other
      // order would leave it unmarked.
      const choice &old = b->choices[size_t(b->chosen)];
      menu_set_item_state(&b->show_menu, old.id, MENU_STATE_CHECKED, 0);
      if (old.parent_id) menu_set_item_state(&b->show_menu, old.parent_id, MENU_STATE_CHECKED, 0);
    }
    b->chosen = int16_t(i);
    menu_popup_set_checked(dlg, ID_SHOW, id);
    if (b->choices[i].parent_id)
      menu_set_item_state(&b->show_menu, b->choices[i].parent_id, MENU_STATE_CHECKED, MENU_STATE_CHECKED);
    if (b->kind == W_OCCS) {
      fill_rows(b);
      set_count(b);
    }
    lst_redraw_range(dlg, ID_LIST, 0, -1);
    return;
  }
}

int16_t browser_proc(HWND dlg, fm_message *msg) {
  switch (msg->code) {
    case FM_CREER: {
      browser *b = reinterpret_cast<browser *>(msg->creer.params);
      fw_set_user_data(dlg, 0, sizeof b, &b);
      *b->created = true;
      // From here on free_state leaves the menu to the popup control.
      b->self = dlg;
      fw_set_window_text(dlg, b->title.c_str());
      geo_rect r{};
      dlg_get_item_rect(dlg, ID_HEADER, &r);
      b->width = r.x_max - r.x_min;
      dlg_set_text(dlg, ID_HEADER, "");
      // An occurrence list arrives with its menu already made, as its rows depended on the default
      // choice; a record list can wait until the window exists.
      if (b->kind == W_RECORDS || b->kind == W_ELEMENTS) {
        // Records of one table: the fields of that table to choose from.
        fill_show_menu_meta(b);
      }
      if (b->show_menu) {
        HMENU m = b->show_menu;
        int16_t checked = b->chosen >= 0 ? b->choices[size_t(b->chosen)].id : -1;
        menu_popup_bind(dlg, ID_SHOW, 2, &m, "Show", checked);
      }
      // Nothing is selected in a new list, so printing starts disabled. FM_LISTE_SELECT enables it
      // when a line is selected in a window that prints.
      dlg_enable_item(dlg, print_id(b), 0);
      set_count(b);
      if (b->from) fw_set_rect(dlg, FW_PLACE_REFERENCE | FW_PLACE_INSIDE | FW_PLACE_CASCADE, b->from, nullptr);
      return 1;
    }
    case FM_LISTE_DESSINE:
      draw_line(dlg, state_of(dlg), msg->liste_dessine);
      return 1;
    case FM_LISTE_SELECT: {
      browser *b = state_of(dlg);
      if (prints(b)) {
        int32_t n = 0;
        lst_get_selected_count(dlg, ID_LIST, &n);
        dlg_enable_item(dlg, print_id(b), n > 0);
      }
      return 1;
    }
    case FM_LISTE_EXEC: {
      int32_t sel = -1;
      if (lst_next_selected(dlg, ID_LIST, -1, &sel)) run_exec(dlg, state_of(dlg), sel);
      return 1;
    }
    case FM_LISTE_DEPL_DEBUT: {
      browser *b = state_of(dlg);
      // The kinds that may start a drag are the ones run_drop has an action for, so the two have
      // to change together.
      return (b->kind == W_RECORD || b->kind == W_CONCEPTS || b->kind == W_OCC) ? 1 : 0;
    }
    case FM_LISTE_DEPL_VALIDE:
      return 0;
    case FM_LISTE_DEPL_FIN:
      run_drop(dlg, state_of(dlg), int32_t(msg->liste_depl_fin.elem));
      return 1;
    case FM_LISTE_MATCH: {
      browser *b = state_of(dlg);
      if (b->kind != W_CONCEPTS) return 0;
      const char *typed = msg->liste_match.string;
      size_t n = std::strlen(typed);
      for (size_t i = 0; i < b->lines.size(); ++i) {
        // Finds the first concept whose name begins with the typed letters, in either case. An
        // empty text compares equal to the first line and selects it.
        if (strncasecmp(sc_str(b->lines[i].a, COMP::nom), typed, n) != 0) continue;
        lst_select(dlg, ID_LIST, int32_t(i), 1);
        lst_show_selection(dlg, ID_LIST);
        dlg_enable_item(dlg, ID_PRINT, 1);
        break;
      }
      return 1;
    }
    case FM_POPUP:
      if (msg->popup.item == ID_SHOW) choose(dlg, state_of(dlg), msg->popup.elem);
      return 1;
    case FM_ACTION: {
      browser *b = state_of(dlg);
      int16_t id = msg->action.action;
      if (id == ID_OK) {
        fw_close_window(dlg);
        return 1;
      }
      // Comparing with print_id matters because 5 is the Show popup in windows with a chosen
      // column, where Print is 6.
      if (prints(b) && id == print_id(b)) {
        print_selected(dlg, b);
        return 1;
      }
      return 0;
    }
    case FM_FERMER:
      fw_close_window(dlg);
      return 1;
    case FM_DETRUIRE: {
      browser *b = state_of(dlg);
      // The slot may still be empty if the window is destroyed before its creation message stored
      // a state.
      if (!b) return 0;
      // The popup control destroys the menu bound to it.
      free_state(b);
      // Clears the slot so that a later message or dbg_window_line_text finds null instead of the
      // freed state.
      browser *none = nullptr;
      fw_set_user_data(dlg, 0, sizeof none, &none);
      return 1;
    }
    default:
      return 0;
  }
}

}  // namespace

// ---- Entries ------------------------------------------------------------------------------------

std::string dbg_window_line_text(HWND dialog, int32_t index) {
  // The window must be known to the framework before its user data is asked for; otherwise the
  // answer is an empty text.
  browser *b = fw_find_record(dialog) ? state_of(dialog) : nullptr;
  if (!b || index < 0 || size_t(index) >= b->lines.size()) return "";
  std::string out;
  for (const column &c : line_columns(b, b->lines[size_t(index)])) {
    // The bar goes in once something has been written, giving for example [3]|name. An empty first
    // column therefore leaves no leading bar.
    if (!out.empty()) out += "|";
    out += c.text;
  }
  return out;
}

void dbg_meta_browse(HWND owner) {
  dbg_table_name_offset(0);  // the name offsets of the tables, once
  auto *b = new browser;
  b->kind = W_TABLES;
  b->owner = owner;
  b->title = "META_*";
  for (uint16_t t = 0; t < table_count(); ++t) {
    line l;
    l.a = t;
    l.index = t;
    b->lines.push_back(l);
  }
  open_window(b, 0);
}

void dbg_db_browse(HWND owner) {
  const std::vector<uint32_t> &list = bd_instance_list();
  auto *b = new browser;
  b->kind = W_INSTANCES;
  b->owner = owner;
  char s[64];
  std::snprintf(s, sizeof s, "DATA_BASE\t(%ld)", long(list.size()));
  b->title = s;
  for (uint32_t inst : list) {
    line l;
    l.a = inst;
    // The instance's user value is a handle to its name; an instance without one is listed as
    // NULL.
    uint32_t name = bd_db_user_long(inst);
    l.text = name ? static_cast<const char *>(mm_deref(name, 0)) : "NULL";
    b->lines.push_back(l);
  }
  // Remembered before the window opens and selected again after it. open_single comes last,
  // because a lone instance is then selected and its concepts opened.
  uint32_t current = bd_db_current();
  HWND dlg = open_window(b, 0);
  if (current) bd_db_select(current);
  open_single(dlg);
}
