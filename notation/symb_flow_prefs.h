// Flow Preferences (DIALOG 22144): which of the two flow labels are shown,
// the descriptor each one displays, the flow identifier prefix, and the
// formalism these settings match, written into the model in one
// transaction on OK.
#pragma once

#include <cstdint>

#include "db/bd.h"
#include "framework/fw_message.h"
#include "platform/win.h"

constexpr int16_t SYMB_FLOW_PREFS_DIALOG = 22144;
constexpr int16_t SYMB_COMMAND_FLOW_PREFS = 4365;
// The Formalism popup of the preference dialogs; its items are 4609 +
// formalism code - 1.
constexpr int16_t SYMB_FORMALISM_MENU = 4608;

// The Formalism popup item of a preference dialog shows formalism's item,
// marked, or "Unknown" with no item marked (formalism 0).
void symb_prefs_show_formalism(HWND dialog, int16_t item, HMENU menu, int16_t formalism);

// The working record of one open dialog.
struct symb_flow_prefs_work {
  int16_t active[2];      // label zones 1 and 2 shown
  int16_t descriptor[2];  // index in the flow descriptor list, -1 none
  char prefix[17];        // s_flux_prefix, at most 16 characters
  int16_t formalism;      // the matching formalism, 0 none
  HMENU popup;            // MENU 4608 bound to the popup control
  int16_t result;         // 1 OK, 0 Cancel
};

// Reads the model's flow prefix and label zones into the record.
void symb_prefs_flows_read(const bd_value *model, symb_flow_prefs_work *work);
// The first formalism whose flow settings agree with the record, 0 none.
int16_t symb_prefs_flows_matching_formalism(const symb_flow_prefs_work *work);
// Opens the dialog modally over owner; the record's result.
int16_t symb_prefs_flows_open(HWND owner, symb_flow_prefs_work *work);
int16_t symb_prefs_flows_handler(HWND dialog, fm_message *msg);
// Writes the record into the model in one transaction: the prefix, each
// label zone's flag and descriptor; the flows' labels that show a new
// descriptor are laid out again.
void symb_prefs_flows_write(const bd_value *model, const symb_flow_prefs_work *work);
// The command: read, dialog, write on OK.
void symb_prefs_flows(HWND owner, const bd_value *model);
