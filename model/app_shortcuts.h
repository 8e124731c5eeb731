// The Shortcuts dialog (Help > Shortcuts): a modeless dialog listing the
// editor's keyboard and mouse shortcuts under titled sections, each
// shortcut a row of small pictures (keys, mouse actions, cursors, tool
// pictures) and its meaning; selecting a row explains its pictures in
// words. Its content comes from numbered string lists: rows
// ("R;order;symbols;text", "T;order;marker;title;short title",
// "S;order") and legends ("symbol;meaning"), where a symbol is B<n> a
// BITMAP, C<n> a cursor's drag picture or S<n> a symbol kind whose picture
// the application's request hook gives (request 9). A program built on the
// framework gives its own two lists; the general ones (9910, 9911) and the
// mouse legend (256) come with the framework.
#pragma once

#include <cstdint>

#include "base/mm.h"
#include "framework/fw_message.h"
#include "platform/win.h"

constexpr int16_t APP_SHORTCUTS_DIALOG = 9910;  // DIALOG, STRING "Topics", general rows
constexpr uint16_t APP_SHORTCUTS_GENERAL_ROWS = 9910;
constexpr uint16_t APP_SHORTCUTS_GENERAL_LEGEND = 9911;
constexpr uint16_t APP_SHORTCUTS_MOUSE_LEGEND = 256;
constexpr uint16_t APP_SHORTCUTS_ROWS = 22080;    // the editor's rows
constexpr uint16_t APP_SHORTCUTS_LEGEND = 22081;  // the editor's legend
// STRINGs: the popup's caption, the joint between meanings, the meaning
// of a symbol no legend names, the explanation without a shortcut.
constexpr uint16_t APP_SHORTCUTS_TOPICS = 9910, APP_SHORTCUTS_PLUS = 9911, APP_SHORTCUTS_NA = 9912,
                   APP_SHORTCUTS_HINT = 9913;
enum : int16_t {
  APP_SHORTCUTS_OK = 1,
  APP_SHORTCUTS_CANCEL = 2,
  APP_SHORTCUTS_PICTURE_COLUMN = 4,  // static: the pictures start at its left
  APP_SHORTCUTS_TEXT_COLUMN = 5,     // static: the texts start at its left
  APP_SHORTCUTS_TOPICS_POPUP = 6,    // one command 100 + j per section title
  APP_SHORTCUTS_EXPLANATION = 7,     // drawn item
  APP_SHORTCUTS_LIST = 8,            // owner-drawn fixed list of the rows
};
constexpr int16_t APP_SHORTCUTS_TOPIC_FIRST = 100;
constexpr int32_t APP_SHORTCUTS_ITEM_HEIGHT = 1500;  // world units
constexpr int16_t APP_SHORTCUTS_MAX_SYMBOLS = 5;
constexpr size_t APP_SHORTCUTS_TEXT = 241;  // 240 characters and the NUL

enum : int16_t { APP_SHORTCUT_TITLE = 1, APP_SHORTCUT_EMPTY = 2, APP_SHORTCUT_ROW = 3 };

struct app_shortcut_symbol {
  char letter;      // 'B', 'C' or 'S'
  uint32_t number;  // the resource or symbol kind
  HANDLE picture;   // a bitmap the dialog owns, 0 when there is none
};
struct app_shortcut_row {
  int16_t kind;
  uint16_t order;
  int16_t marker;  // a title drawn under two rules
  char text[APP_SHORTCUTS_TEXT];
  char short_title[APP_SHORTCUTS_TEXT];
  int16_t count;  // symbols
  app_shortcut_symbol symbols[APP_SHORTCUTS_MAX_SYMBOLS];
};
struct app_shortcut_title {
  int32_t row;  // its index among the sorted rows
  char short_title[APP_SHORTCUTS_TEXT];
};
struct app_shortcut_legend {
  char letter;
  uint32_t number;
  char meaning[APP_SHORTCUTS_TEXT];
};

// The dialog's state, in one movable handle (the window's 4-byte user data).
struct app_shortcuts_state {
  mm_handle rows, titles, legend;  // tables of the records above
  int32_t count;                   // rows
  int32_t picture_left, text_left;
  int16_t closing;
};

// Opens the dialog with the row and legend lists (and the general lists
// when general is nonzero), modeless and owned by the desktop, or
// activates the one already open.
void app_shortcuts_open(uint16_t row_list, uint16_t legend_list, int16_t general);
int16_t app_shortcuts_handler(HWND dialog, fm_message *msg);

// Appends the rows of the list to the table (pictures loaded); *count
// receives how many.
void app_shortcuts_load_rows(mm_handle rows, uint16_t list, int32_t *count);
// Appends the legend entries of the list; *count receives how many.
void app_shortcuts_load_legend(mm_handle legend, uint16_t list, int32_t *count);
// The explanation of a row: for each symbol its meaning (", " for a symbol
// without a picture, "N/A" for one no legend names), " + " between them.
void app_shortcuts_legend_text(char *out, size_t size, const app_shortcut_row *row, mm_handle legend);
// 1 and the meaning of the symbol when a legend entry names it, else 0.
int16_t app_shortcuts_find_meaning(mm_handle legend, char letter, uint32_t number, char *out, size_t size);
// By order: -1, 0, 1.
int16_t app_shortcuts_compare(const void *a, const void *b);
// Deletes the pictures of the rows of the table.
void app_shortcuts_free_pictures(mm_handle rows);
