// Renumbering: Model > Renumber renumbers in one go the child processes of
// chosen diagrams (in numerical or graphical order), or every store, or
// every external entity of a model, from a first number by an increment;
// Model > Selective Renumbering sets a running number and an increment
// that palette tool 2006 then gives, click by click, to the processes,
// stores and external entities clicked, swapping numbers with the object
// that had the number. Processes change their id_num (the hierarchical
// identifiers follow by the process rules), stores and entities their id.
#pragma once

#include <cstdint>

#include "base/geo.h"
#include "base/mm.h"
#include "db/bd.h"
#include "framework/fw_message.h"
#include "platform/win.h"

struct diag_context;

constexpr int16_t MOD_RENUMBER_DIALOG = 22166;   // DIALOG, and the LIST of its refusals
constexpr int16_t MOD_SELECTIVE_DIALOG = 22001;  // the running number and increment
constexpr uint16_t MOD_RENUMBER_CONFLICT = 22220;  // "Conflict with an External Process"
constexpr uint32_t MOD_RENUMBER_MAX = 65535;     // id_num and id are 16-bit numbers

// The items of dialog 22166.
enum : int16_t {
  MOD_RENUMBER_PROCESSES = 3,    // radio: processes in the selected diagrams
  MOD_RENUMBER_STORES = 4,       // radio: all stores
  MOD_RENUMBER_ENTITIES = 5,     // radio: all external entities
  MOD_RENUMBER_DESCENDANTS = 6,  // check box
  MOD_RENUMBER_NUMERICAL = 7,    // radio: keep the numerical order
  MOD_RENUMBER_GRAPHICAL = 8,    // radio: keep the graphical order
  MOD_RENUMBER_FIRST = 9,        // edit
  MOD_RENUMBER_INCREMENT = 10,   // edit
  MOD_RENUMBER_ID_COLUMN = 11,   // label over the identifiers
  MOD_RENUMBER_GO = 12,          // default button "Renumber"
  MOD_RENUMBER_NAME_COLUMN = 14, // label over the names
  MOD_RENUMBER_LIST = 15,
};
// The items of dialog 22001.
enum : int16_t { MOD_SELECTIVE_NUMBER = 5, MOD_SELECTIVE_INCREMENT = 7 };

// The Renumber dialog's record, one per open dialog (its user data).
struct mod_renumber_state {
  bd_value model;
  mm_handle table;      // sel_diagrams_entry: the model's diagrams as listed
  mm_handle selection;  // uint32_t: the selected diagrams
  int32_t id_left, name_left, name_width;
  int16_t first_valid, increment_valid;
};

// The running state of selective renumbering, kept for the program run.
struct mod_selective_state {
  uint32_t number;     // given by the next click
  uint16_t increment;  // added after each handled click
  int16_t result;      // of the last dialog: 1 OK, 0 Cancel
};
extern mod_selective_state mod_selective;

// The number text test: 1 when the text is an unsigned number other than
// 0; *value (may be null) then gets it, 65535 when larger.
int16_t mod_renumber_number(const char *text, uint32_t *value);

// Model > Renumber: dialog 22166, modal over the model's window.
void mod_renumber_open(const bd_value *model);
int16_t mod_renumber_handler(HWND dialog, fm_message *msg);

// The children of each diagram's process numbered first, first +
// increment ..., visited in ascending id_num (order 7) or by their symbols
// in that diagram, top first then left first (order 8). One transaction
// for all; a diagram whose last number would pass 65535 is refused with a
// message and the others are done. A clash with an external process lists
// the violations under "Conflict with an External Process" and changes
// nothing.
void mod_renumber_processes(const uint32_t *diagrams, int32_t count, uint32_t first, uint16_t increment,
                            int16_t order);
// Every store (kind 4) or external entity (kind 5) of the model numbered
// in ascending id order, names kept; refused as a whole past 65535.
void mod_renumber_kind(const bd_value *model, uint32_t first, uint16_t increment, int16_t kind);

// Model > Selective Renumbering and the double click on tool 2006: dialog
// 22001; 1 on OK (the number and increment taken), 0 on Cancel.
int16_t mod_selective_renumber_dialog();
// The palette routine of tool 2006: a double click opens the dialog and
// answers its result, a single click 1 (the tool is then chosen).
int16_t mod_selective_renumber_palette(const fm_message *msg);
// Tool 2006 at a point of the context's diagram: the process, store or
// external entity there takes the running number (an object of its kind
// that had it takes its old number), and the number advances. Nothing
// there, a flow or an external process beeps.
void mod_selective_renumber_tool(diag_context *ctx, const geo_point *point);
