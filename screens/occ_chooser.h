// Occurrence lists and occurrence choosers.
//
// An occurrence list is an owner-drawn list box (framework/fw_list.h) bound
// to a query program: its rows are occurrences (or caller records) kept in
// a row table, shown in columns with per-type formatting (a bullet for true
// flags, "+" for present texts, "?" for values without a text form) laid
// out by weight or under header controls. One occ_list block per bound
// control; the dialog's slot of the control id holds its handle.
//
// A chooser is a modal dialog around one occurrence list: DIALOG 5001
// "Choose one:" or DIALOG 5002 "Choose zero, one or more:" (resources/
// screens.rc). It gives back the chosen occurrence, or a table of chosen
// occurrences, and the number chosen.
//
// Program arguments: the list program's values are copied into the list's
// own argument slots (texts get a reference of their own, given back when
// the list is destroyed). The row's occurrence is always the program's
// last argument. Without a program of the caller's, the default one is:
//   with a link key:  bd_sjoin(arg 0 owner, key, arg 1)
//   with a link role: bd_join(arg 0 owner, role seen from the owner, arg 1)
//   otherwise:        a scan of the scan source (a globally indexed key in
//                     key order, else the whole relation) into arg 0.
// Without a column program of the caller's (and for occurrence rows), the
// columns are the identifying key's components of the described relation,
// references followed to the referenced relation's own key components.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "base/geo.h"
#include "base/mm.h"
#include "db/bd.h"
#include "db/qp.h"
#include "framework/fw_message.h"
#include "platform/win.h"

// A schema record given either as its record (arena offset of the current
// set) or by its name; both empty: none.
struct occ_schema_ref {
  uint32_t record = 0;
  const char *name = nullptr;
  occ_schema_ref() = default;
  occ_schema_ref(uint32_t r) : record(r) {}
  occ_schema_ref(const char *n) : name(n) {}
  bool empty() const { return !record && !(name && *name); }
};

struct occ_column;

// The text of a value's data (the format of a column): out holds
// VAL_TEXT_SIZE bytes.
typedef void (*occ_format_fn)(char *out, const void *data);
// Draws one cell at the context's current position (the column's left
// edge, on the row's text line), within cell. value is the column's
// bd_value for occurrence rows, the bytes at the column's offset inside the
// row's record for record rows.
typedef void (*occ_cell_drawer)(int32_t dc, const occ_column *column, const void *value, const geo_rect *cell);
// A row filter: nonzero keeps the row (value: the row's occurrence).
typedef int16_t (*occ_row_filter)(const bd_value *value, const void *data);

// One shown column, the caller's; every field may be 0 and is then filled.
struct occ_column_desc {
  occ_schema_ref attr;           // attribute, unique attribute or attribute name shown
  uint32_t type = 0;             // TYPE of the value
  uint16_t weight = 0;           // width weight
  uint16_t header = 0;           // id of the column's header control in the dialog, 0 none
  occ_format_fn format = nullptr;
  occ_cell_drawer drawer = nullptr;
  uint16_t offset = 0;           // the value's offset inside a record row
};

// Flags of occ_list_params.
constexpr uint16_t OCC_LIST_GROUPED = 0x0001;  // rows come as (occurrence, value) pairs
constexpr uint16_t OCC_LIST_RECORDS = 0x0002;  // rows are the caller's records (its row table)

// The caller's description of a list, zero-filled and then set.
struct occ_list_params {
  occ_schema_ref relation;                   // relation listed
  occ_schema_ref link;                       // link to the owner: role, key, unique attribute or name
  occ_schema_ref scan;                       // scan source: relation, relation name or key
  const occ_schema_ref *exclusions = nullptr;  // left out of the default columns
  uint16_t exclusion_count = 0;
  uint16_t flags = 0;                        // OCC_LIST_*
  qp_handle program = 0;                     // rows, 0: the default program
  occ_row_filter filter = nullptr;           // null keeps every row
  const void *filter_data = nullptr;
  mm_handle rows = 0;                        // the caller's row table (record rows)
  qp_handle column_program = 0;              // 0: the default column program
  const occ_column_desc *columns = nullptr;  // one per shown column, or null
  uint16_t column_count = 0;                 // shown columns when there is no column program
  uint16_t gap = 0;                          // gap weight between columns (0 counts as 1)
  int32_t row_height = 0;                    // item height (world units), 0 keeps the list's
};

// A laid-out column of a bound list (column 0 is the row's occurrence).
struct occ_column {
  uint32_t attr;          // ATTR shown, 0 when none
  uint32_t type;          // TYPE of the value
  uint16_t weight;
  uint16_t header;
  occ_format_fn format;
  occ_cell_drawer drawer;
  uint16_t offset;
  int32_t left, right;    // laid-out edges (world units of the dialog)
  bd_value value;         // the column's value slot (the column program's argument)
};

// Chooser flags.
constexpr uint16_t OCC_CHOOSE_SINGLE = 0x0001;  // choose one
constexpr uint16_t OCC_CHOOSE_INDEX = 0x0004;   // results are row indexes, not occurrences

// The optional parameter record of a chooser (also the first fields of the
// running chooser). A template id of 0 takes the defaults of template,
// mode, list, OK and Cancel: 5001 for a single choice (else 5002), modal,
// 4, 1, 2. A null handler takes occ_chooser_handler.
struct occ_chooser_params {
  uint16_t flags = 0;
  uint16_t template_id = 0;
  uint16_t mode = 0;
  uint16_t list_id = 0;
  uint16_t ok_id = 0;
  uint16_t cancel_id = 0;
  fw_handler handler = nullptr;
  void *data = nullptr;          // the caller's, first in the dialog's user data
};

// A running chooser, one movable block, freed when the chooser returns.
struct occ_chooser {
  occ_chooser_params p;
  const occ_list_params *list;
  const bd_value *args;          // the list program's argument values
  uint32_t arg_count;
  int32_t count;                 // number chosen
  int32_t single;                // single result: occurrence handle or row index
  mm_handle table;               // result table of a multiple choice, 0 none
};

// The chooser dialog's user data: {caller's data, chooser handle}.
struct occ_chooser_user {
  void *data;
  mm_handle chooser;
};

// ---- Choosers ------------------------------------------------------------------

// 1 when exactly one occurrence was chosen (in DIALOG 5001), else 0; *out
// gets the occurrence value type and the chosen handle, or NULL.
int32_t occ_choose_one(bd_value *out, const occ_list_params *params, std::span<const bd_value> args = {});
// The number chosen in DIALOG 5002; *out gets the table of chosen
// occurrence handles (4-byte elements, the caller's) or 0.
int32_t occ_choose_many(mm_handle *out, const occ_list_params *params, std::span<const bd_value> args = {});
// The general form: out is a bd_value (single choice of occurrences), an
// int32_t (single choice of an index: the row or -1) or an mm_handle (a
// multiple choice: the result table or 0) as the chooser's flags say.
// chooser null: a multiple choice with every default.
int32_t occ_choose(void *out, const occ_chooser_params *chooser, const occ_list_params *params,
                   std::span<const bd_value> args = {});
int32_t occ_choose_run(void *out, const occ_chooser_params *chooser, const occ_list_params *params,
                       std::span<const bd_value> args);
// The default handler of chooser dialogs.
int16_t occ_chooser_handler(HWND dialog, fm_message *msg);
// The chooser handle of a chooser dialog.
mm_handle occ_chooser_of(HWND dialog);

// ---- Occurrence lists ----------------------------------------------------------

// Binds an occurrence list to the dialog's list control and fills it;
// returns the row count.
int32_t occ_list_create(HWND dialog, int16_t id, const occ_list_params *params, std::span<const bd_value> args = {});
int32_t occ_list_bind(HWND dialog, int16_t id, const occ_list_params *params, std::span<const bd_value> args);
// The list's block handle, 0 when the control has none.
mm_handle occ_list_of(HWND dialog, int16_t id);
// Copies the values into the list program's argument slots (beyond the
// program's count they are ignored).
void occ_list_set_args(HWND dialog, int16_t id, std::span<const bd_value> args);
// Runs the list program again into a new row table (the previous one
// freed); returns the row count. The list box's count is not changed.
int32_t occ_list_fill(HWND dialog, int16_t id);
// The FM_LISTE_DESSINE of a bound list: lays the columns out again when the
// row width changed, then draws the row.
void occ_list_draw_item(HWND dialog, const fm_message *msg);
// The text that a row shows in a column (1 .. columns - 1) with the
// column's format ("" for NULL); record rows read the record.
void occ_list_cell_text(HWND dialog, int16_t id, int32_t row, uint16_t column, char *out);
// The row table; a row's table element (a 4-byte occurrence handle or the
// caller's record) copied into out.
mm_handle occ_list_table(HWND dialog, int16_t id);
void occ_list_get(HWND dialog, int16_t id, int32_t row, void *out);
// Puts the caller's table in place of the rows (neither table is freed);
// returns the row count.
int32_t occ_list_set_table(HWND dialog, int16_t id, mm_handle table);
// The number of columns and a copy of one (its value slot left out).
uint16_t occ_list_column_count(HWND dialog, int16_t id);
occ_column occ_list_column(HWND dialog, int16_t id, uint16_t column);
// Frees the list of the control: programs compiled here, the argument
// values' references, the row table (unless it is the caller's), the block.
void occ_list_destroy(HWND dialog, int16_t id);

// ---- Texts and links -----------------------------------------------------------

// The bullet followed by NUL when the 16-bit flag is not 0, else "".
void occ_bullet_text(char *out, const void *flag);
// "+" (a present text) and "?" (a value without a text form).
void occ_plus_text(char *out, const void *data);
void occ_question_text(char *out, const void *data);

// Adds one occurrence of the link relation per element of chosen (a table
// of occurrence handles) between owner and that occurrence; returns the
// number added. The updating program is kept in *holder when given (and
// compiled there once), else compiled and freed here.
int32_t occ_add_links(qp_handle *holder, uint32_t link_relation, const bd_value *owner, mm_handle chosen);

// The default column program of a relation: argument 0 the row's
// occurrence, then its identifying key's components in order (references
// followed, unless excluded). 0 when the relation has no identifying key.
// attrs, when given, receives the attribute read into each argument from 1.
qp_handle occ_key_program(uint32_t relation, const occ_schema_ref *exclusions, uint16_t exclusion_count,
                          std::vector<uint32_t> *attrs);

// Errors.
constexpr err_code OCC_ERR_SCREEN = 0x0900;  // 2304: a description is missing or inconsistent
