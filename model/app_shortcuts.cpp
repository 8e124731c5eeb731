// The Shortcuts dialog.
#include "model/app_shortcuts.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/env.h"
#include "base/err.h"
#include "base/gfx_bitmap.h"
#include "base/gfx_draw.h"
#include "base/gfx_font.h"
#include "base/gfx_text.h"
#include "base/tab.h"
#include "framework/fw_cursor_drag.h"
#include "framework/fw_item.h"
#include "framework/fw_list.h"
#include "framework/fw_menu.h"
#include "framework/fw_record.h"
#include "framework/fw_registry.h"
#include "framework/fw_shell.h"
#include "model/app_edit.h"
#include "model/app_services.h"
#include "model/mod_class.h"
#include "platform/kernel.h"
#include "platform/user.h"

namespace {

// The tables and counts handed to the dialog's creation; taken over by
// the dialog's state at FM_CREER.
struct open_params {
  // Ownership of the three tables follows the taken flag: app_shortcuts_open frees them while it
  // is false, the dialog's FM_DETRUIRE once it is true.
  mm_handle rows, titles, legend;
  int32_t count;
  bool taken;
};

mm_handle state_of(HWND dialog) { return mod_dialog_state(dialog); }
// The pointer leads into a movable block, so use it at once, or copy the state out before calling
// anything that may allocate. Writers pass modified as 1.
app_shortcuts_state *st(mm_handle h, int16_t modified = 0) {
  return static_cast<app_shortcuts_state *>(mm_deref(h, modified));
}

// A missing table or an index out of range gives an all-zero row. Its kind 0 is none of the three
// kinds, so such a row draws nothing and explains nothing.
app_shortcut_row row_at(mm_handle rows, int32_t i) {
  app_shortcut_row r{};
  if (rows && i >= 0 && i < tab_count(rows)) tab_read(rows, i, &r, 1);
  return r;
}

// Cuts the text to size - 1 characters and ends it with a NUL. The size must be at least 1, or the
// subtraction wraps.
void copy_text(char *out, size_t size, const std::string &s) {
  const size_t n = std::min(s.size(), size - 1);
  std::memcpy(out, s.data(), n);
  out[n] = 0;
}

// The next field of the entry from pos up to a ";" (or the end).
std::string field(const std::string &entry, size_t *pos) {
  // A position of size + 1 means that the fields are used up, while size itself is still an empty
  // last field. With "S;30" the position goes from 0 to 2 and then to 5, and further calls give
  // empty strings.
  if (*pos > entry.size()) return std::string();
  const size_t end = entry.find(';', *pos);
  std::string f = entry.substr(*pos, end == std::string::npos ? std::string::npos : end - *pos);
  *pos = end == std::string::npos ? entry.size() + 1 : end + 1;
  return f;
}
// Unlike field, this does not stop at a ";", so the last part of an entry may contain semicolons.
std::string rest(const std::string &entry, size_t pos) { return pos < entry.size() ? entry.substr(pos) : std::string(); }

// A text without leading digits gives 0.
uint32_t number_of(const std::string &s) { return uint32_t(std::strtoul(s.c_str(), nullptr, 10)); }

// The picture of a symbol: a BITMAP, a cursor's drag picture, or what the
// request hook gives for a symbol kind; 0 when there is none.
HANDLE load_picture(char letter, uint32_t number) {
  switch (letter) {
    case 'B':
      return gfx_load_bitmap(int16_t(number));
    case 'C': {
      HCURSOR cursor = LoadCursor(PF_PROGRAM_INSTANCE, MAKEINTRESOURCE(number));
      if (!cursor) return 0;
      HBITMAP picture = 0;
      // The row keeps this picture and not the cursor, so only the picture is deleted with the
      // row.
      cursor_drag_bitmap(&picture, cursor);
      return picture;
    }
    case 'S': {
      // The hook gets the symbol kind in word 0 and leaves the picture's handle in word 2, which
      // is read only when the hook answers nonzero.
      app_request r{};
      r.code = 9;
      r.words[0] = uint16_t(number);
      r.words[1] = 0;
      return app_hook_request(&r) ? HANDLE(r.words[2]) : HANDLE(0);
    }
    default:
      return 0;
  }
}

// Parses "B128 B9902 C2004": at most five letter-and-number items.
void parse_symbols(const std::string &items, app_shortcut_row *r) {
  size_t at = 0;
  while (at < items.size() && r->count < APP_SHORTCUTS_MAX_SYMBOLS) {
    while (at < items.size() && items[at] == ' ') ++at;
    // Only spaces were left, so there is no further item.
    if (at >= items.size()) break;
    size_t end = items.find(' ', at);
    if (end == std::string::npos) end = items.size();
    const std::string item = items.substr(at, end - at);
    at = end;
    // A lone letter has no number and is dropped without using one of the five places: "B128 X
    // C2004" gives two symbols.
    if (item.size() < 2) continue;
    app_shortcut_symbol &s = r->symbols[r->count++];
    s.letter = item[0];
    s.number = number_of(item.substr(1));
    s.picture = 0;
  }
}

// The row of one entry (pictures not loaded yet).
app_shortcut_row parse_row(const std::string &entry) {
  // For example "R;20;B128 C2004;Select; then drag" gives order 20, two symbols and the text
  // "Select; then drag". A letter other than T or S is taken as a shortcut row. Fields that are
  // absent come out empty or 0.
  app_shortcut_row r{};
  size_t pos = 0;
  const std::string letter = field(entry, &pos);
  r.order = uint16_t(number_of(field(entry, &pos)));
  if (letter == "T") {
    r.kind = APP_SHORTCUT_TITLE;
    r.marker = field(entry, &pos) == "=" ? 1 : 0;
    copy_text(r.text, sizeof r.text, field(entry, &pos));
    copy_text(r.short_title, sizeof r.short_title, field(entry, &pos));
  } else if (letter == "S") {
    r.kind = APP_SHORTCUT_EMPTY;
  } else {
    r.kind = APP_SHORTCUT_ROW;
    parse_symbols(field(entry, &pos), &r);
    copy_text(r.text, sizeof r.text, rest(entry, pos));
  }
  return r;
}

// The open dialog is recognised by its handler in the window registry, so there is no global
// handle to keep in step with its closing.
int16_t dialog_open_now(HWND *out) {
  if (!fw_registry) return 0;
  std::vector<HWND> windows(size_t(tab_count(fw_registry)));
  if (!windows.empty()) tab_read(fw_registry, 0, windows.data(), int32_t(windows.size()));
  for (HWND w : windows)
    if (fw_is_registered(w) && fw_get_handler(w) == app_shortcuts_handler) {
      *out = w;
      return 1;
    }
  return 0;
}

// Each handle may be 0, which lets a set whose creation stopped half way be freed. The pictures go
// before the rows, since only the rows hold their handles.
void free_tables(mm_handle rows, mm_handle titles, mm_handle legend) {
  if (rows) {
    app_shortcuts_free_pictures(rows);
    tab_destroy(rows);
  }
  if (titles) tab_destroy(titles);
  if (legend) tab_destroy(legend);
}

// ---- Drawing ----------------------------------------------------------------------------------

void rule(int32_t dc, int32_t x0, int32_t x1, int32_t y) {
  gfx_move_to(dc, x0, y);
  gfx_line_to(dc, x1, y);
}

void draw_title(int32_t dc, const geo_rect &item, const app_shortcut_row &r) {
  // The y axis grows upward, so the layout starts at the top edge and subtracts. With y_max 1500 a
  // marked title has rules at 1400 and 1300 and its text starts at 900; an unmarked one starts at
  // 1100.
  int32_t top = item.y_max;
  if (r.marker) {
    rule(dc, item.x_min, item.x_max, top - 100);
    rule(dc, item.x_min, item.x_max, top - 200);
    top -= 200;
  }
  gfx_font bold = gfx_font_bold;
  gfx_set_font(dc, &bold);
  const int32_t title_top = top - 400;
  // The text is placed by its baseline, one ascent below the top of the title.
  gfx_move_to(dc, item.x_min + 100, title_top - bold.ascent);
  gfx_text_out(dc, r.text, int16_t(std::strlen(r.text)));
  rule(dc, item.x_min, item.x_max, title_top - bold.line_height - 81);
}

void draw_shortcut(int32_t dc, const geo_rect &item, const app_shortcut_row &r, int32_t picture_left,
                   int32_t text_left) {
  gfx_font font = gfx_font_default;
  gfx_set_font(dc, &font);
  // The text runs from its column to 100 units short of the right edge, and starts 100 below the
  // top like the pictures.
  geo_rect box{text_left, item.y_min, item.x_max - 100, item.y_max - 100};
  int32_t next = 0;
  gfx_text_box(dc, &box, r.text, &font, &next, GFX_TEXT_ZOOMED, 1);
  int32_t x = picture_left;
  for (int16_t j = 0; j < r.count; ++j) {
    const app_shortcut_symbol &s = r.symbols[j];
    // A symbol without a picture takes no room, not even the gap.
    if (!s.picture) continue;
    geo_rect size{};
    gfx_bitmap_size(dc, HBITMAP(s.picture), &size);
    // Each picture has a gap of 200 before it. From a left of 1000, pictures 300 and 500 wide
    // stand at 1200 and 1700.
    x += 200;
    // Natural size, the rectangle's (x_min, y_min) its bottom-left corner.
    geo_rect at{x, item.y_max - 100 - size.y_max, x, item.y_max - 100 - size.y_max};
    gfx_draw_bitmap(dc, HBITMAP(s.picture), &at);
    x += size.x_max;
  }
}

void draw_explanation(HWND dialog, const fm_f_item_dessine &m) {
  mm_handle h = state_of(dialog);
  if (!h) return;
  int32_t dc = 0;
  fw_get_context(dialog, &dc);
  if (!dc) return;
  char text[4 * APP_SHORTCUTS_TEXT] = {};
  int32_t selected = -1;
  // A copy rather than a pointer, because the list and text calls that follow could move the
  // block.
  const app_shortcuts_state s = *st(h);
  if (!lst_next_selected(dialog, APP_SHORTCUTS_LIST, -1, &selected)) selected = -1;
  const app_shortcut_row r = row_at(s.rows, selected);
  // Titles and empty rows can be selected too, and they show the hint just as no selection does.
  if (selected < 0 || r.kind != APP_SHORTCUT_ROW)
    env_load_string(text, sizeof text, APP_SHORTCUTS_HINT);
  else
    app_shortcuts_legend_text(text, sizeof text, &r, s.legend);
  gfx_font font = gfx_font_default;
  gfx_set_font(dc, &font);
  geo_rect box = m.rect;
  int32_t next = 0;
  gfx_text_box(dc, &box, text, &font, &next, GFX_TEXT_ZOOMED, 1);
}

// The explanation depends on the list's selection but is a separate item, so code that changes the
// selection must call this.
void invalidate_explanation(HWND dialog) { dlg_invalidate_item(dialog, APP_SHORTCUTS_EXPLANATION, nullptr); }

// The Topics command 100 + j: the title row j scrolled to the top (as far
// as the list goes) and selected.
void show_topic(HWND dialog, int16_t command) {
  mm_handle h = state_of(dialog);
  if (!h) return;
  const mm_handle titles = st(h)->titles;
  const int32_t j = command - APP_SHORTCUTS_TOPIC_FIRST;
  // Command 103 is title 3. A command outside the titles is ignored, which keeps the read below
  // within the table.
  if (j < 0 || j >= tab_count(titles)) return;
  app_shortcut_title t{};
  tab_read(titles, j, &t, 1);
  // The title's row is its index in the sorted rows, which is also its index in the list.
  lst_set_top(dialog, APP_SHORTCUTS_LIST, t.row);
  lst_select(dialog, APP_SHORTCUTS_LIST, t.row, 1);
  invalidate_explanation(dialog);
}

}  // namespace

// ---- Loading ----------------------------------------------------------------------------------

int16_t app_shortcuts_compare(const void *a, const void *b) {
  // The result must be 0 for equal orders: the sort then leaves such rows in the order they were
  // loaded.
  const uint16_t x = static_cast<const app_shortcut_row *>(a)->order;
  const uint16_t y = static_cast<const app_shortcut_row *>(b)->order;
  return x < y ? -1 : x > y ? 1 : 0;
}

// Rows are added after those already in the table, but *count covers this list only. With two
// lists loaded, the total comes from the table itself.
void app_shortcuts_load_rows(mm_handle rows, uint16_t list, int32_t *count) {
  uint16_t n = 0;
  env_table_count(&n, list);
  *count = 0;
  for (uint16_t i = 0; i < n; ++i) {
    char entry[APP_SHORTCUTS_TEXT] = {};
    env_table_string(entry, sizeof entry, list, i);
    app_shortcut_row r = parse_row(entry);
    // Each picture enters the table with its row, so that the table's end
    // deletes every one loaded.
    const int16_t symbols = r.count;
    r.count = 0;
    // The call's result less one is the index of the new row, which the loop below rewrites.
    const int32_t at = tab_insert(rows, -1, &r, 1) - 1;
    for (int16_t j = 0; j < symbols; ++j) {
      r.symbols[j].picture = load_picture(r.symbols[j].letter, r.symbols[j].number);
      // The count covers only symbols whose load has finished. If the third of three loads raises
      // an error, the stored row says two, and freeing the table deletes exactly those two
      // pictures.
      r.count = int16_t(j + 1);
      tab_write(rows, at, &r, 1);
    }
    ++*count;
  }
}

void app_shortcuts_load_legend(mm_handle legend, uint16_t list, int32_t *count) {
  uint16_t n = 0;
  env_table_count(&n, list);
  *count = 0;
  for (uint16_t i = 0; i < n; ++i) {
    // Twice the usual size, since the symbol and its ";" stand before a meaning that may itself
    // fill a whole text.
    char entry[2 * APP_SHORTCUTS_TEXT] = {};
    env_table_string(entry, sizeof entry, list, i);
    const std::string e = entry;
    size_t pos = 0;
    const std::string symbol = field(e, &pos);
    // An entry without both a letter and a number is left out of the table and of the count.
    if (symbol.size() < 2) continue;
    app_shortcut_legend l{};
    l.letter = symbol[0];
    l.number = number_of(symbol.substr(1));
    copy_text(l.meaning, sizeof l.meaning, rest(e, pos));
    tab_insert(legend, -1, &l, 1);
    ++*count;
  }
}

// The search goes from the start and the first match wins, so the order in which legends are
// loaded decides between two meanings of one symbol. Without a match, out is left as it was.
int16_t app_shortcuts_find_meaning(mm_handle legend, char letter, uint32_t number, char *out, size_t size) {
  const int32_t n = legend ? tab_count(legend) : 0;
  for (int32_t i = 0; i < n; ++i) {
    app_shortcut_legend l{};
    tab_read(legend, i, &l, 1);
    if (l.letter == letter && l.number == number) {
      copy_text(out, size, l.meaning);
      return 1;
    }
  }
  return 0;
}

void app_shortcuts_legend_text(char *out, size_t size, const app_shortcut_row *row, mm_handle legend) {
  char plus[16] = {}, na[APP_SHORTCUTS_TEXT] = {};
  env_load_string(plus, sizeof plus, APP_SHORTCUTS_PLUS);
  env_load_string(na, sizeof na, APP_SHORTCUTS_NA);
  // Built at full length and cut only when copied out, so a long explanation loses its end and
  // never overruns the buffer.
  std::string text;
  for (int16_t j = 0; j < row->count; ++j) {
    const app_shortcut_symbol &s = row->symbols[j];
    if (!s.picture) {
      text += ", ";
      continue;
    }
    char meaning[APP_SHORTCUTS_TEXT] = {};
    text += app_shortcuts_find_meaning(legend, s.letter, s.number, meaning, sizeof meaning) ? meaning : na;
    // The joint follows a symbol only when another comes after it: two symbols meaning "Ctrl" and
    // "Click" give "Ctrl + Click".
    if (j + 1 < row->count) text += plus;
  }
  copy_text(out, size, text);
}

// The table must exist. Each deleted handle is set to 0 and the row written back, so a second call
// deletes nothing twice.
void app_shortcuts_free_pictures(mm_handle rows) {
  const int32_t n = tab_count(rows);
  for (int32_t i = 0; i < n; ++i) {
    app_shortcut_row r = row_at(rows, i);
    bool any = false;
    for (int16_t j = 0; j < r.count; ++j)
      if (r.symbols[j].picture) {
        gfx_delete_object(r.symbols[j].picture);
        r.symbols[j].picture = 0;
        any = true;
      }
    if (any) tab_write(rows, i, &r, 1);
  }
}

// ---- Opening and the handler ------------------------------------------------------------------

void app_shortcuts_open(uint16_t row_list, uint16_t legend_list, int16_t general) {
  app_set_arrow_cursor();
  HWND open = 0;
  // There is one dialog at a time: when it is already open, it keeps its content and the lists
  // given here are not read.
  if (dialog_open_now(&open)) {
    fw_activate(0, open);
    return;
  }
  // All handles start at 0, so after an error the cleanup can tell which tables were created.
  open_params p{};
  err_code code = err_protect([&] {
    tab_create(&p.rows, 0, uint16_t(sizeof(app_shortcut_row)));
    tab_create(&p.titles, 0, uint16_t(sizeof(app_shortcut_title)));
    tab_create(&p.legend, 0, uint16_t(sizeof(app_shortcut_legend)));
    int32_t n = 0;
    if (general) app_shortcuts_load_rows(p.rows, APP_SHORTCUTS_GENERAL_ROWS, &n);
    app_shortcuts_load_rows(p.rows, row_list, &n);
    // Stable: equal orders keep their lists' order, the general rows first.
    tab_sort(p.rows, app_shortcuts_compare);
    p.count = tab_count(p.rows);
    // The titles are collected only after the sort, because they store row indexes. Sorting again
    // later would send the Topics commands to the wrong rows.
    for (int32_t i = 0; i < p.count; ++i) {
      const app_shortcut_row r = row_at(p.rows, i);
      if (r.kind != APP_SHORTCUT_TITLE) continue;
      app_shortcut_title t{};
      t.row = i;
      copy_text(t.short_title, sizeof t.short_title, r.short_title);
      tab_insert(p.titles, -1, &t, 1);
    }
    // A symbol named in several legends takes its meaning from the general one first, then the
    // program's, then the mouse legend.
    if (general) app_shortcuts_load_legend(p.legend, APP_SHORTCUTS_GENERAL_LEGEND, &n);
    app_shortcuts_load_legend(p.legend, legend_list, &n);
    app_shortcuts_load_legend(p.legend, APP_SHORTCUTS_MOUSE_LEGEND, &n);
    HWND dialog = 0;
    // The parameters live on this function's stack, so the dialog must copy what it needs while it
    // handles FM_CREER and keep no pointer to them.
    fw_open_dialog(&dialog, fw_desktop, APP_SHORTCUTS_DIALOG, FW_MODE_MODELESS, app_shortcuts_handler,
                   int16_t(sizeof(mm_handle)), intptr_t(&p));
  });
  // Tables the dialog never took are ours to free.
  if (!p.taken) free_tables(p.rows, p.titles, p.legend);
  // Raised only after the cleanup, so a failed opening does not leak the tables.
  if (code) err_raise(code);
}

// FM_CREER builds the state that the drawing and topic messages read, FM_FERMER decides whether
// the dialog may close, and FM_DETRUIRE frees everything. The other cases allow for a missing
// state.
int16_t app_shortcuts_handler(HWND dialog, fm_message *msg) {
  switch (msg->code) {
    case FM_CREER: {
      auto *p = static_cast<open_params *>(msg->creer.params);
      mm_handle h = mm_alloc(1, sizeof(app_shortcuts_state));
      {
        app_shortcuts_state s{};
        s.rows = p->rows;
        s.titles = p->titles;
        s.legend = p->legend;
        s.count = p->count;
        std::memcpy(st(h, 1), &s, sizeof s);
      }
      // Set only once the state holds the handles. An error before this point leaves the tables to
      // app_shortcuts_open, and setting it earlier would lose them.
      p->taken = true;
      fw_set_user_data(dialog, 0, sizeof h, &h);
      // The two columns come from static items of the dialog, so moving those items in the
      // resource moves the drawn pictures and texts.
      geo_rect pictures{}, texts{};
      dlg_get_item_rect(dialog, APP_SHORTCUTS_PICTURE_COLUMN, &pictures);
      dlg_get_item_rect(dialog, APP_SHORTCUTS_TEXT_COLUMN, &texts);
      {
        // Fetched anew after the calls above, since the block may have moved.
        app_shortcuts_state *s = st(h, 1);
        s->picture_left = pictures.x_min;
        s->text_left = texts.x_min;
      }
      // The Topics popup: one command per section title, in row order.
      const mm_handle titles = st(h)->titles;
      HMENU topics = 0;
      menu_create(&topics, 0);
      for (int32_t j = 0; j < tab_count(titles); ++j) {
        app_shortcut_title t{};
        tab_read(titles, j, &t, 1);
        // The command number carries the title's index, which show_topic takes back out, so the
        // two must use the same base.
        menu_insert_item(&topics, -1, int16_t(APP_SHORTCUTS_TOPIC_FIRST + j), 1, 0, t.short_title, nullptr, 0);
      }
      char caption[APP_SHORTCUTS_TEXT] = {};
      env_load_string(caption, sizeof caption, APP_SHORTCUTS_TOPICS);
      // The control owns the menu from here and destroys it with itself.
      menu_popup_bind(dialog, APP_SHORTCUTS_TOPICS_POPUP, 1, &topics, caption, -1);
      lst_set_item_height(dialog, APP_SHORTCUTS_LIST, APP_SHORTCUTS_ITEM_HEIGHT);
      // Given last, when the state, the columns and the item height that drawing a row depends on
      // are in place.
      lst_set_count(dialog, APP_SHORTCUTS_LIST, st(h)->count);
      return 1;
    }
    case FM_LISTE_DESSINE: {
      mm_handle h = state_of(dialog);
      if (!h || msg->liste_dessine.item != APP_SHORTCUTS_LIST) return 1;
      const app_shortcuts_state s = *st(h);
      const app_shortcut_row r = row_at(s.rows, int32_t(msg->liste_dessine.elem));
      int32_t dc = 0;
      fw_get_context(dialog, &dc);
      if (!dc) return 1;
      // An empty row matches neither kind and stays blank, which makes it a spacer between
      // sections.
      if (r.kind == APP_SHORTCUT_TITLE)
        draw_title(dc, msg->liste_dessine.rect, r);
      else if (r.kind == APP_SHORTCUT_ROW)
        draw_shortcut(dc, msg->liste_dessine.rect, r, s.picture_left, s.text_left);
      return 1;
    }
    case FM_LISTE_SELECT:
      if (msg->liste_select.item == APP_SHORTCUTS_LIST) invalidate_explanation(dialog);
      return 1;
    case FM_ITEM_DESSINE:
      if (msg->item_dessine.item != APP_SHORTCUTS_EXPLANATION) return 0;
      draw_explanation(dialog, msg->item_dessine);
      return 1;
    case FM_POPUP:
      if (msg->popup.item != APP_SHORTCUTS_TOPICS_POPUP) return 0;
      show_topic(dialog, msg->popup.elem);
      return 1;
    case FM_ACTION:
      // OK and Cancel do the same, as there is nothing to save. Both go through FM_FERMER, so the
      // children are asked here too.
      if (msg->action.action == APP_SHORTCUTS_OK || msg->action.action == APP_SHORTCUTS_CANCEL) {
        fm_message close = fm_make(FM_FERMER);
        fw_send(dialog, &close);
        return 1;
      }
      return 0;
    case FM_FERMER: {
      mm_handle h = state_of(dialog);
      // Set while the children are being asked: a second FM_FERMER arriving in that time is
      // refused instead of starting the closing again.
      if (h && st(h)->closing) return 0;
      if (h) st(h, 1)->closing = 1;
      // The children first: one that refuses keeps the dialog.
      fm_message close = fm_make(FM_FERMER);
      const int16_t all = fw_send_to_children(dialog, &close, 0);
      // Cleared before the answer is looked at, so that after a child's refusal the dialog can
      // still be closed later.
      if (h) st(h, 1)->closing = 0;
      if (!all) return 0;
      fw_close_window(dialog);
      return 1;
    }
    case FM_DETRUIRE: {
      mm_handle h = state_of(dialog);
      if (!h) return 0;
      // The handles are copied out first, as the state's own block is freed after the tables.
      const app_shortcuts_state s = *st(h);
      free_tables(s.rows, s.titles, s.legend);
      mm_free(h, 0);
      h = 0;
      // The stored handle is cleared so that a message arriving after this does not reach the
      // freed block.
      fw_set_user_data(dialog, 0, sizeof h, &h);
      return 0;
    }
    default:
      return 0;
  }
}
