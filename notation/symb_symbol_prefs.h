// The symbol preference dialogs (DIALOGs 22141 processes, 22142 stores,
// 22143 external entities): for one kind of symbol, which of its three
// text zones are shown, their justification, the descriptors each zone
// displays and their order, the separators, the zone orientation, the
// shape, the default size of new symbols and, for stores and external
// entities, the identifier prefix. Each dialog works on a copy of the
// model's settings and writes it back in one transaction on OK; the
// Formalism popup presets the controls and always shows which formalism
// the settings match.
#pragma once

#include <cstdint>

#include "base/geo.h"
#include "db/bd.h"
#include "framework/fw_message.h"
#include "notation/symb_shape.h"
#include "platform/win.h"

struct diag_action_draw;

// The three members, in the order of the formalisms' groups and of the
// descriptor lists.
enum symb_symbol_member : int16_t {
  SYMB_MEMBER_PROCESSES = 0,
  SYMB_MEMBER_STORES = 1,
  SYMB_MEMBER_ENTITIES = 2,
};

// The Preferences menu's commands of the three dialogs.
constexpr int16_t SYMB_COMMAND_STORE_PREFS = 4361;
constexpr int16_t SYMB_COMMAND_ENTITY_PREFS = 4362;
constexpr int16_t SYMB_COMMAND_PROCESS_PREFS = 4364;
// The three Justification popups; their items are base + 1 left, + 2
// centre, + 3 right.
constexpr int16_t SYMB_JUSTIFICATION_MENUS[3] = {2048, 4864, 5120};
// The largest default width or height: 20 inches.
constexpr int32_t SYMB_SIZE_MAX = 50800;

// The working record of one open dialog. Justifications are the dialog's
// codes (1 left, 2 centre, 3 right); descriptors are indexes in the kind's
// descriptor list, -1 none.
struct symb_symbol_prefs_work {
  symb_symbol_member member;
  int16_t active[3];
  int16_t justification[3];
  int16_t separator[3];       // the third is read and written back, never edited
  int16_t zone1;
  uint32_t zone2_count;       // 0 to 7
  int16_t zone2[7];           // -1 past the count
  int16_t zone3;
  symb_shape_type shape;      // 1 to 12
  int16_t orientation;        // 0 rows, 1 left column
  int32_t width, height;      // world units
  int16_t unit;               // unite_mesure: 1 cm, 2 inch
  char prefix[17];            // stores and external entities
  int16_t cproc_shown;        // processes: s_cproc_aff, kept as read
  int16_t formalism;          // the matching formalism, 0 none
  HMENU formalism_menu;       // owned by the popups once bound
  HMENU justification_menu[3];
  geo_rect shape_cell;        // the drawing cell of the shapes list
  int16_t result;             // 1 OK, 0 Cancel
};

// Justification codes: stored (zone.justification: 0 centre, 1 left,
// 2 right) to the dialog's and back; other values pass unchanged.
int16_t symb_justification_to_dialog(int16_t stored);
int16_t symb_justification_to_stored(int16_t dialog);

// Reads the member's preferences and zones of the model into the record.
void symb_prefs_symbol_read(const bd_value *model, symb_symbol_member member, symb_symbol_prefs_work *work);
// The first formalism whose group for the record's kind agrees with it in
// every field the formalism sets, 0 none.
int16_t symb_prefs_matching_formalism(const symb_symbol_prefs_work *work);
// Opens the member's dialog modally over owner; the record's result.
int16_t symb_prefs_dialog_open(HWND owner, symb_symbol_prefs_work *work);
int16_t symb_prefs_symbol_handler(HWND dialog, fm_message *msg);
// Writes the record into the model in one transaction.
void symb_prefs_symbol_write(const bd_value *model, const symb_symbol_prefs_work *work);
// The command of a member: read, dialog, write on OK.
void symb_prefs_symbol(HWND owner, const bd_value *model, symb_symbol_member member);
// Runs the member's command for 4361, 4362 and 4364 and answers 1; 0 for
// any other command.
int16_t symb_prefs_symbol_command(HWND owner, const bd_value *model, int16_t command);

// Draws the sample symbol in rect on the request's context: the shape
// white with a black frame, the separators of zones 1 and 2 when they are
// shown with one, and the text rectangle framed in light grey. An
// orientation other than 0 or 1 draws the shape alone.
void symb_prefs_sample_draw(uint32_t dc, symb_shape_type shape, int16_t orientation, int16_t active1,
                            int16_t active2, int16_t separator1, int16_t separator2, const geo_rect *rect);

// Moving one entry of a word array of count entries: removing at position
// moves the following entries down one and gives the freed last slot -1;
// inserting at position moves the entries from there up one (the last
// falls off).
void symb_list_remove_at(int16_t *words, uint32_t position, uint32_t count);
void symb_list_insert_at(int16_t *words, int16_t value, uint32_t position, uint32_t count);
